/* The crash-safe rewrite of a host file: each failing step leaves the old
   bytes whole and no file beside them; a process killed in the middle
   leaves the old or the new bytes, never a mix. */
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "os/file_rewrite.h"
#include "seam.h"
#include "temp_dir.h"

namespace ziz_test {
namespace {

std::set<std::string> names_in(const std::string& folder)
{
    std::set<std::string> out;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr)
        return out;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..")
            out.insert(n);
    }
    closedir(d);
    return out;
}

const std::string kOld = "KEY = 1\nOTHER = old\n";
const std::string kNew = "KEY = 2\nOTHER = the new and longer text\nTHIRD = 3\n";

/* Writes of at most `piece` bytes each; the write that would pass byte
   `stop` of the new file fails with ENOSPC (stop < 0: none fails). */
void short_writes(ScopedSeam& seam, size_t piece, long stop)
{
    auto written = std::make_shared<long>(0);
    seam.replace<&ziz_sys_table::write>([&seam, written, piece, stop](int fd, const void* b, size_t n) {
        n = std::min(n, piece);
        if (stop >= 0 && *written + static_cast<long>(n) > stop) {
            const size_t room = static_cast<size_t>(stop - *written);
            if (room == 0) {
                errno = ENOSPC;
                return static_cast<ssize_t>(-1);
            }
            n = room;
        }
        const ssize_t r = seam.real<&ziz_sys_table::write>()(fd, b, n);
        if (r > 0)
            *written += r;
        return r;
    });
}

TEST(RewriteTest, ReplacesTheBytesKeepsTheModeAndFollowsALink)
{
    TempDir dir;
    const std::string path = dir.write("zq.ini", kOld);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(symlink("zq.ini", dir.file("link.ini").c_str()), 0);
    ASSERT_EQ(os_file_rewrite_safe(dir.file("link.ini").c_str(), kNew.data(), kNew.size(), 0600), 0);
    EXPECT_EQ(read_file(path), kNew);
    struct stat st {};
    ASSERT_EQ(lstat(dir.file("link.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"zq.ini", "link.ini"}));
    // A file that did not exist takes the mode asked for, umask or not.
    const std::string fresh = dir.file("fresh.ini");
    ASSERT_EQ(os_file_rewrite_safe(fresh.c_str(), "", 0, 0604), 0);
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(st.st_size, 0);
}

TEST(RewriteTest, EveryFailingStepLeavesTheOldBytesAndNoStrayFile)
{
    const long half = static_cast<long>(kNew.size() / 2);
    const long last = static_cast<long>(kNew.size() - 1);
    struct Case {
        const char* what;
        std::function<void(ScopedSeam&)> fault;
        int32_t code;
    } cases[] = {
        {"open", [](ScopedSeam& s) { s.fail<&ziz_sys_table::open>(EACCES); }, OS_REWRITE_CREATE},
        {"write at byte 0", [](ScopedSeam& s) { short_writes(s, 1000, 0); }, OS_REWRITE_WRITE},
        {"write at byte 1", [](ScopedSeam& s) { short_writes(s, 1, 1); }, OS_REWRITE_WRITE},
        {"write at half", [half](ScopedSeam& s) { short_writes(s, 5, half); }, OS_REWRITE_WRITE},
        {"write at the last byte", [last](ScopedSeam& s) { short_writes(s, 1000, last); },
         OS_REWRITE_WRITE},
        {"fsync", [](ScopedSeam& s) { s.fail<&ziz_sys_table::fsync>(EIO); }, OS_REWRITE_WRITE},
        {"close", [](ScopedSeam& s) { s.fail<&ziz_sys_table::close>(EIO, 0, 1); }, OS_REWRITE_WRITE},
        {"rename", [](ScopedSeam& s) { s.fail<&ziz_sys_table::rename>(EXDEV); }, OS_REWRITE_WRITE},
        {"folder fsync", [](ScopedSeam& s) { s.fail<&ziz_sys_table::fsync>(EIO, 1); },
         OS_REWRITE_WRITE},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.write("zq.ini", kOld);
        {
            ScopedSeam seam;
            c.fault(seam);
            EXPECT_EQ(os_file_rewrite_safe(path.c_str(), kNew.data(), kNew.size(), 0600), c.code)
                << c.what;
        }
        EXPECT_EQ(read_file(path), kOld) << c.what;
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"zq.ini"}) << c.what;
    }
    // Without an old file a failed last step leaves no file at all.
    TempDir dir;
    ScopedSeam seam;
    seam.fail<&ziz_sys_table::fsync>(EIO, 1);
    EXPECT_EQ(os_file_rewrite_safe(dir.file("zq.ini").c_str(), "x", 1, 0600), OS_REWRITE_WRITE);
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(RewriteTest, AKilledWriterLeavesTheOldOrTheNewBytesWhole)
{
    // Writes of 4 bytes each; the child dies at its k-th write call.
    const long writes = static_cast<long>((kNew.size() + 3) / 4);
    for (long k = 1; k <= writes + 1; k++) {
        TempDir dir;
        const std::string path = dir.write("zq.ini", kOld);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ScopedSeam seam;
            auto n = std::make_shared<long>(0);
            seam.replace<&ziz_sys_table::write>([&seam, n, k](int fd, const void* b, size_t len) {
                if (++*n == k)
                    raise(SIGKILL);
                return seam.real<&ziz_sys_table::write>()(fd, b, std::min<size_t>(len, 4));
            });
            os_file_rewrite_safe(path.c_str(), kNew.data(), kNew.size(), 0600);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        const std::string now = read_file(path);
        EXPECT_TRUE(now == kOld || now == kNew) << "killed at write " << k << ": " << now;
        EXPECT_EQ(now == kNew, k > writes) << k;
    }
}

TEST(RewriteTest, TheNewFileKeepsTheOwnerOfTheOld)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file away needs root";
    TempDir dir;
    const std::string path = dir.write("zq.ini", kOld);
    ASSERT_EQ(chown(path.c_str(), 4321, 4322), 0);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(os_file_rewrite_safe(path.c_str(), kNew.data(), kNew.size(), 0600), 0);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

/* What writers killed in the middle left beside a file: the next rewrite
   of that file removes it, and nothing else. */
TEST(RewriteTest, TheNextRewriteRemovesWhatKilledWritersLeft)
{
    TempDir dir;
    const std::string path = dir.write("zq.ctl", kOld);
    // Two writers die, one after creating its new file, one after linking
    // the old content to its second name.
    for (const char* at : {"write", "rename"}) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ScopedSeam seam;
            if (strcmp(at, "write") == 0)
                seam.replace<&ziz_sys_table::write>([](int, const void*, size_t) -> ssize_t {
                    raise(SIGKILL);
                    return -1;
                });
            else
                seam.replace<&ziz_sys_table::rename>([](const char*, const char*) {
                    raise(SIGKILL);
                    return -1;
                });
            os_file_rewrite_safe(path.c_str(), kNew.data(), kNew.size(), 0600);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << at;
    }
    std::set<std::string> left = names_in(dir.path());
    size_t litter = 0;
    for (const std::string& n : left)
        litter += n.rfind("zq.ctl.new", 0) == 0 || n.rfind("zq.ctl.old", 0) == 0 ? 1 : 0;
    ASSERT_EQ(litter, 3u);  // two new files and one second name
    // Names that are not litter of zq.ctl, and the litter of a writer that
    // still runs (this process's parent), stay.
    const std::string running = "zq.ctl.new" + std::to_string(getppid()) + ".7";
    for (const std::string& keep : {std::string("zq_20240102030405_000006.ctl"),
                                    std::string("zq.ctl.newer"), std::string("zq.ctl.new12x.3"),
                                    std::string("other.ctl.new999999.1"), running})
        dir.write(keep, "keep");
    ASSERT_EQ(os_file_rewrite_safe(path.c_str(), kNew.data(), kNew.size(), 0600), 0);
    EXPECT_EQ(read_file(path), kNew);
    EXPECT_EQ(names_in(dir.path()),
              (std::set<std::string>{"zq.ctl", "zq_20240102030405_000006.ctl", "zq.ctl.newer",
                                     "zq.ctl.new12x.3", "other.ctl.new999999.1", running}));
}

}  // namespace
}  // namespace ziz_test
