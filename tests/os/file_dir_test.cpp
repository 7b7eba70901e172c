/* Directories on real trees in a private folder: listings and their name
   rules, creation with parents, emptiness, and the deletes, which must
   remove a symbolic link without touching what it points to. Failures come
   through the system-call table; the storage-server and DFS
   branches run against the fake back-ends. */
#include "os/file_dir.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "fake_backends.h"
#include "fake_devices.h"
#include "seam.h"
#include "log_capture.h"
#include "os/os_settings.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;
using ziz_test::FakeBackends;
using ziz_test::LogCapture;
using ziz_test::ScopedSeam;
using ziz_test::TempDir;

void mkdirs(const std::string& path)
{
    fs::create_directories(path);
}

// Replaces any earlier content. The parent folder must already exist, because a stream that cannot
// open the file drops the bytes without an error.
void touch(const std::string& path, const std::string& bytes = "x")
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Despite the name, true for an entry of any kind, files and links included. It uses lstat, so a
// link counts by itself even when its target is gone, which is how the delete tests tell a removed
// link from a removed target.
bool dir_exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Counts the entries of /proc/self/fd. The iterator's own descriptor is part of the count, so one
// value alone means little; tests compare a count from before a call with one from after it, and
// both carry the same extra entry.
size_t dir_open_fd_count()
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

/* fstatat of one entry name fails with EIO. */
void fail_fstatat_of(ScopedSeam& sys, const std::string& failing)
{
    // The real call is fetched first and captured by value together with the name, since the
    // replacement runs long after this helper has returned.
    auto real = sys.real<&ziz_sys_table::fstatat>();
    // Only the entry name is compared, not the folder, so an entry of that name fails wherever the
    // walk meets it. All other names go to the real call.
    sys.replace<&ziz_sys_table::fstatat>(
        [real, failing](int dir_fd, const char* name, struct stat* st, int flags) {
            if (failing == name) {
                errno = EIO;
                return -1;
            }
            return real(dir_fd, name, st, flags);
        });
}

// Drives the first, next, close sequence to its end. A null handle means no entry or a failure
// alike, so both come back as an empty set, and nothing is left to close then. The set also makes
// the result independent of the order in which the folder is read.
Names list_sub_dirs(const std::string& path)
{
    Names names;
    // The listing calls take no buffer length, so the array itself has to be large enough for
    // whatever name they write.
    char name[257];
    void* h = os_dir_get_first_sub_dir(path.c_str(), name);
    if (h == nullptr)
        return names;
    // Starts at a value that is not success, so the check after the loop proves that the step
    // which ended the listing really stored 0.
    int32_t code = -1;
    do {
        names.insert(name);
    } while (os_dir_get_next_sub_dir(h, path.c_str(), name, &code));
    EXPECT_EQ(code, 0);
    os_dir_close(h);
    return names;
}

// Same sequence as list_sub_dirs, but the suffix has to be handed in again at each step, and this
// variant of the next call gives no code, so an error in mid-listing looks like the end.
Names list_files(const std::string& path, const char* suffix)
{
    Names names;
    char name[257];
    void* h = os_dir_get_first_file(path.c_str(), suffix, name);
    if (h == nullptr)
        return names;
    do {
        names.insert(name);
    } while (os_dir_get_next_file(h, path.c_str(), suffix, name));
    os_dir_close(h);
    return names;
}

/* A tree with files, folders, a hidden folder and links in and out. */
class DirTree : public testing::Test {
protected:
    // The names are picked to separate the rules: a.LOG differs in case, .log is nothing but the
    // suffix, x.log is a folder with a file's name, and a/link.log is a link to a folder that
    // looks like a log file.
    void SetUp() override
    {
        root = tmp.file("root");
        outside = tmp.file("outside");
        mkdirs(root + "/a/deep/er");
        mkdirs(root + "/b");
        mkdirs(root + "/.cache");
        mkdirs(outside + "/kept");
        touch(outside + "/kept/q.log", "outside");
        touch(outside + "/file.log", "outside file");
        touch(root + "/a.LOG");
        touch(root + "/b.log");
        touch(root + "/.log");
        touch(root + "/c.txt");
        touch(root + "/a/deep/er/d.log");
        touch(root + "/a/e.txt");
        mkdirs(root + "/x.log");
        fs::create_directory_symlink(outside + "/kept", root + "/link_dir");
        fs::create_directory_symlink(outside + "/kept", root + "/a/link.log");
        fs::create_symlink(outside + "/file.log", root + "/link_file.log");
    }

    // Compares the bytes instead of mere existence, so a target that was emptied or overwritten
    // through a link is caught as well as one that was deleted.
    void expect_outside_intact()
    {
        EXPECT_EQ(ziz_test::read_file(outside + "/kept/q.log"), "outside");
        EXPECT_EQ(ziz_test::read_file(outside + "/file.log"), "outside file");
    }

    TempDir tmp;
    // The tree the calls work on. The folder outside is its sibling and not below it, so a walk
    // from root can reach it only by following a link.
    std::string root;
    std::string outside;
};

TEST_F(DirTree, SubDirListingSkipsDotNamesAndFiles)
{
    const size_t fds = dir_open_fd_count();
    /* A link to a folder is listed: the listing follows links. */
    EXPECT_EQ(list_sub_dirs(root), (Names{"a", "b", "x.log", "link_dir"}));
    // This folder holds just d.log, so the walk opens it, finds no folder and returns null. The
    // missing path gives the same empty result, and the descriptor count below shows that the
    // first case left nothing open.
    EXPECT_EQ(list_sub_dirs(root + "/a/deep/er"), Names{});
    EXPECT_EQ(list_sub_dirs(tmp.file("missing")), Names{});
    EXPECT_EQ(dir_open_fd_count(), fds) << "a listing without entries must close its stream";
}

// Files with a leading dot are not hidden here, unlike in the folder listing: .log appears as soon
// as the suffix is empty or null. The folders x.log and link_dir stay out whatever the suffix,
// while a link to a file is listed like a file.
TEST_F(DirTree, FileListingMatchesSuffixIgnoringCase)
{
    struct Case {
        const char* suffix;
        Names expected;
    };
    const Case cases[] = {
        {".log", {"a.LOG", "b.log", "link_file.log"}},   /* not ".log" itself */
        {".LOG", {"a.LOG", "b.log", "link_file.log"}},
        {"", {"a.LOG", "b.log", ".log", "c.txt", "link_file.log"}},
        {nullptr, {"a.LOG", "b.log", ".log", "c.txt", "link_file.log"}},
        {"c.txt", {}},                                   /* must be longer than the suffix */
        {".dat", {}},
    };
    const size_t fds = dir_open_fd_count();
    for (const auto& c : cases)
        EXPECT_EQ(list_files(root, c.suffix), c.expected) << (c.suffix ? c.suffix : "NULL");
    // The rows for c.txt and .dat match nothing, so the caller never gets a handle for them; the
    // first call has to close the stream by itself.
    EXPECT_EQ(dir_open_fd_count(), fds);
}

TEST(DirListing, EntriesWhoseFullPathPasses256BytesAreSkipped)
{
    TempDir tmp;
    std::string dir = tmp.file("d");
    mkdirs(dir);
    /* dir + "/" + name of exactly 256 bytes is kept, 257 skipped. */
    const size_t room = 256 - dir.size() - 1;
    // Keeps room + 1 at 255 or less, the longest name the usual Linux file systems accept, so the
    // longer entry can be created at all. With a folder path of 40 bytes, room is 215: 40 + 1 +
    // 215 is 256, and the longer name gives 257. A folder path of 256 bytes or more would wrap the
    // unsigned subtraction and fail here too.
    ASSERT_LT(room, 255u) << "the temporary folder's path is too short for this test";
    const std::string kept(room, 'k');
    const std::string long_name(room + 1, 'l');
    touch(dir + "/" + kept);
    touch(dir + "/" + long_name);
    // Upper case keeps the folders from clashing with the files of the same length made just
    // above.
    mkdirs(dir + "/" + std::string(room, 'K'));
    mkdirs(dir + "/" + std::string(room + 1, 'L'));
    EXPECT_EQ(list_files(dir, ""), Names{kept});
    EXPECT_EQ(list_sub_dirs(dir), Names{std::string(room, 'K')});

    /* The delete skips the same entries, so the folder stays. */
    EXPECT_EQ(os_dir_delete_low(dir.c_str()), 1);
    // The call above returned 1 although the folder is still there: entries passed over for their
    // length do not count as a failure, so a result of 1 does not prove that the folder is gone.
    EXPECT_TRUE(dir_exists(dir + "/" + long_name));
    EXPECT_FALSE(dir_exists(dir + "/" + kept));
    EXPECT_FALSE(dir_exists(dir + "/" + std::string(room, 'K')));
}

// A single hidden file is enough to make a folder non-empty. The link to a folder is judged by its
// target, both for being a folder and for its content. A path that cannot be listed reports 1 for
// empty, so emptiness alone does not show that a folder exists.
TEST_F(DirTree, ExistenceAndEmptiness)
{
    struct Case {
        std::string path;
        int32_t is_dir;
        int32_t is_empty;
    };
    mkdirs(root + "/empty");
    mkdirs(root + "/hidden_only");
    touch(root + "/hidden_only/.x");
    const Case cases[] = {
        {root, 1, 0},
        {root + "/empty", 1, 1},
        {root + "/hidden_only", 1, 0},
        {root + "/c.txt", 0, 1},          /* cannot be listed: counts as empty */
        {root + "/link_dir", 1, 0},
        {tmp.file("missing"), 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(os_dir_is_exist(c.path.c_str()), c.is_dir) << c.path;
        EXPECT_EQ(os_path_is_dir(c.path.c_str()), c.is_dir) << c.path;
        EXPECT_EQ(os_dir_is_empty(c.path.c_str()), c.is_empty) << c.path;
    }
}

// Mode 0 asks for no access and so passes even for a missing path, while 1 and 2 each fail on it.
// No back-end is set up in this test, so the + and $ paths are accepted without a connection.
TEST(DirAccess, LocalPathsNeedTheAskedAccessAndBackEndPathsPass)
{
    TempDir tmp;
    const std::string missing = tmp.file("missing");
    struct Case {
        std::string path;
        uint32_t mode;
        int32_t expected;
    };
    const Case cases[] = {
        {tmp.path(), 3, 1},  {missing, 0, 1},     {missing, 1, 0},
        {missing, 2, 0},     {"+DATA/x", 3, 1},    {"$/dfs/x", 3, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(os_dir_is_accessible(c.path.c_str(), c.mode), c.expected)
            << c.path << " mode " << c.mode;
}

TEST(DirCreate, CreatesEveryMissingParent)
{
    TempDir tmp;
    // With the mask at 0, the permission bits given to mkdir reach the folder unchanged. Under a
    // common mask of 022 the expected 0775 would show up as 0755. The mask belongs to the whole
    // process, hence the saved value.
    const mode_t old_mask = umask(0);
    struct Case {
        std::string path;
        std::string check;
    };
    const Case cases[] = {
        {tmp.file("a/b/c"), tmp.file("a/b/c")},
        {tmp.file("a/b/c"), tmp.file("a/b/c")},            /* already there */
        {tmp.file("p//q/"), tmp.file("p/q")},              /* doubled and trailing '/' */
        {tmp.file("r/s/t/u/v/w"), tmp.file("r/s/t/u/v/w")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(os_dir_create(c.path.c_str()), 1) << c.path;
        struct stat st;
        ASSERT_EQ(stat(c.check.c_str(), &st), 0) << c.check;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0775u) << c.check;
    }
    // A folder made on the way to a deeper one gets the same bits as the last one.
    struct stat st;
    ASSERT_EQ(stat(tmp.file("r/s").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0775u);
    umask(old_mask);
}

TEST(DirCreate, FailuresAreLoggedOnlyWithTheLogFlag)
{
    LogCapture log;
    TempDir tmp;
    touch(tmp.file("file"));
    /* A file where a parent should be: mkdir answers EEXIST and the path
       is no folder, a quiet failure. */
    EXPECT_EQ(os_dir_create(tmp.file("file/sub/leaf").c_str()), 0);
    // The flag is set here and the log still stays empty, so the quiet treatment of EEXIST does
    // not depend on it.
    EXPECT_EQ(os_dir_create_low(tmp.file("file").c_str(), 1), 0);
    EXPECT_TRUE(log.lines_with("os_dir_create_low failed!").empty());

    /* Below a file: ENOTDIR (20), logged only with the flag. */
    const std::string below = tmp.file("file/sub");
    EXPECT_EQ(os_dir_create_low(below.c_str(), 0), 0);
    EXPECT_TRUE(log.lines_with("os_dir_create_low failed!").empty());
    EXPECT_EQ(os_dir_create_low(below.c_str(), 1), 0);
    const auto lines = log.lines_with("os_dir_create_low failed! path: " + below +
                                      ", code: 20, desc: " + strerror(ENOTDIR));
    // The same path failed twice, first without the flag and then with it, so exactly one line
    // shows that only the second call wrote.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[ERROR]"), std::string::npos) << lines[0];
}

// The first folder is still made and the failure hits the second one, so the folder one remains
// after the call returns 0: parents already created are not rolled back. The line names the full
// path with code 13, which is EACCES.
TEST(DirCreate, MkdirFailureThroughTheSeam)
{
    LogCapture log;
    TempDir tmp;
    ScopedSeam sys;
    sys.fail<&ziz_sys_table::mkdir>(EACCES, 1);
    const std::string path = tmp.file("one/two");
    EXPECT_EQ(os_dir_create(path.c_str()), 0);
    EXPECT_TRUE(dir_exists(tmp.file("one")));
    EXPECT_EQ(log.lines_with("os_dir_create_low failed! path: " + path + ", code: 13").size(), 1u);
}

// An existing folder is accepted only while it is empty. For a new path the missing parents are
// made too, as new/sub shows.
TEST(DirCreate, CreateExWantsAnEmptyOrNewFolder)
{
    TempDir tmp;
    mkdirs(tmp.file("empty"));
    mkdirs(tmp.file("full"));
    touch(tmp.file("full/f"));
    struct Case {
        std::string path;
        int32_t expected;
    };
    const Case cases[] = {
        {tmp.file("empty"), 1},
        {tmp.file("full"), 0},
        {tmp.file("new/sub"), 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(os_dir_create_ex(c.path.c_str()), c.expected) << c.path;
    EXPECT_TRUE(fs::is_directory(tmp.file("new/sub")));
}

TEST_F(DirTree, DeleteRemovesTheTreeAndLinksButNotTheirTargets)
{
    const size_t fds = dir_open_fd_count();
    EXPECT_EQ(os_dir_delete_ex(root.c_str(), __FILE__, __LINE__), 1);
    EXPECT_FALSE(dir_exists(root));
    expect_outside_intact();
    EXPECT_TRUE(dir_exists(outside + "/kept"));
    EXPECT_EQ(dir_open_fd_count(), fds);
    // A repeated delete is not treated as success: once the folder is gone, the call returns 0.
    EXPECT_EQ(os_dir_delete_ex(root.c_str(), __FILE__, __LINE__), 0) << "missing folder";
}

// Here the path given to the call is itself the link, so no walk entry is involved; the start of
// the delete has to make the same distinction as the walk does for entries.
TEST_F(DirTree, DeleteOfALinkToAFolderRemovesOnlyTheLink)
{
    const std::string link = tmp.file("top_link");
    fs::create_directory_symlink(outside, link);
    EXPECT_EQ(os_dir_delete_ex(link.c_str(), __FILE__, __LINE__), 1);
    EXPECT_FALSE(dir_exists(link));
    expect_outside_intact();
}

/* A folder swapped for a link between the check and the descent is not
   followed: the descent opens it relative to its parent without links. */
TEST_F(DirTree, FolderSwappedForALinkDuringTheWalkIsNotFollowed)
{
    ScopedSeam sys;
    bool swapped = false;
    // The swap happens inside the call that opens b, after the walk has already taken it for a
    // folder. The walk opens entries by their bare name relative to the parent, which is why the
    // comparison is with b and not with a path.
    sys.replace<&ziz_sys_table::openat>(
        [&](int dir_fd, const char* name, int flags, mode_t mode) {
            if (!swapped && strcmp(name, "b") == 0) {
                swapped = true;
                // This works because b is empty in the fixture; fs::remove does not delete a
                // folder that has entries.
                fs::remove(root + "/b");
                fs::create_directory_symlink(outside + "/kept", root + "/b");
            }
            return sys.real<&ziz_sys_table::openat>()(dir_fd, name, flags, mode);
        });
    // Meeting the link makes the delete fail instead of passing it over, so the result is 0.
    EXPECT_EQ(os_dir_delete_low(root.c_str()), 0);
    // Without this check the test would also pass if the walk never opened b through the table and
    // the swap never took place.
    EXPECT_TRUE(swapped);
    expect_outside_intact();
}

TEST_F(DirTree, UnstatableEntriesAreSkippedAndReported)
{
    LogCapture log;
    ScopedSeam sys;
    fail_fstatat_of(sys, "c.txt");
    // The result is 1 although c.txt, and with it root, remains. An entry that cannot be examined
    // is passed over and the rest is still deleted, whereas a file whose deletion fails turns the
    // result to 0, as FailedFileDeletionStopsTheWalk shows.
    EXPECT_EQ(os_dir_delete_low(root.c_str()), 1);
    EXPECT_TRUE(dir_exists(root + "/c.txt"));
    EXPECT_FALSE(dir_exists(root + "/a"));
    EXPECT_FALSE(dir_exists(root + "/b.log"));
    expect_outside_intact();
}

TEST_F(DirTree, FailedFileDeletionStopsTheWalk)
{
    LogCapture log;
    ScopedSeam sys;
    sys.replace<&ziz_sys_table::unlinkat>([&](int dir_fd, const char* name, int flags) {
        if (strcmp(name, "d.log") == 0) {
            errno = EPERM;
            return -1;
        }
        return sys.real<&ziz_sys_table::unlinkat>()(dir_fd, name, flags);
    });
    EXPECT_EQ(os_dir_delete_ex(root.c_str(), __FILE__, __LINE__), 0);
    // What else was deleted before the stop depends on the order in which the folders are read, so
    // nothing is claimed about the other entries of the tree.
    EXPECT_TRUE(dir_exists(root + "/a/deep/er/d.log"));
    // The deletion itself gets only the entry name, yet the log line carries the whole path from
    // root down. Code 1 is EPERM.
    const auto lines = log.lines_with("os_file_delete file error! name: " + root +
                                      "/a/deep/er/d.log, code: 1, desc: " + strerror(EPERM));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[ERROR]"), std::string::npos);
    expect_outside_intact();
}

/* With zero fill on, a file's bytes are cleared before it goes: a hard
   link kept outside shows it. A link's target is never cleared. */
TEST_F(DirTree, ZeroFillClearsFilesButNotLinkTargets)
{
    // The setting is global to the process, so it is saved and put back right after the call,
    // ahead of the checks.
    const int32_t saved = global_os_var.zero_fill;
    global_os_var.zero_fill = 1;
    touch(root + "/a/secret", "top secret bytes");
    // The hard link is a second name for the same file data, so the bytes can still be read after
    // the name in the tree is gone.
    ASSERT_EQ(link((root + "/a/secret").c_str(), tmp.file("hard").c_str()), 0);
    const int32_t ok = os_dir_delete_low(root.c_str());
    global_os_var.zero_fill = saved;
    EXPECT_EQ(ok, 1);
    EXPECT_FALSE(dir_exists(root));
    // The text is 16 bytes long and 16 zero bytes are expected, so the clearing overwrites the
    // content in place and keeps the file's length.
    EXPECT_EQ(ziz_test::read_file(tmp.file("hard")), std::string(16, '\0'));
    expect_outside_intact();
}

/* A raw device inside the tree is left in place, so its folder stays. */
TEST(DirDelete, RawDevicesAreKept)
{
    TempDir tmp;
    const std::string dir = tmp.file("devs");
    mkdirs(dir);
    touch(dir + "/plain");
    ziz_test::FakeDevices devices;
    devices.add(dir + "/blk", S_IFBLK, 7, 200);
    devices.add(dir + "/raw162", S_IFCHR, 162, 1);
    devices.add(dir + "/chr162_0", S_IFCHR, 162, 0);
    LogCapture log;
    // Leaving devices behind counts as success, just like the overlong names: the result is 1
    // while the folder and two of its entries stay.
    EXPECT_EQ(os_dir_delete_low(dir.c_str()), 1);
    EXPECT_TRUE(dir_exists(dir + "/blk"));
    EXPECT_TRUE(dir_exists(dir + "/raw162"));
    EXPECT_FALSE(dir_exists(dir + "/chr162_0")) << "minor 0 is an ordinary file";
    EXPECT_FALSE(dir_exists(dir + "/plain"));
    EXPECT_EQ(log.lines_with("os_file_delete file: " + dir + "/blk is raw").size(), 1u);
}

// The matching differs from the listing in two ways: case matters here, and a file named exactly
// .log is taken although the listing leaves it out. The folder x.log stays because folders are
// walked but not deleted, and link_dir stays because its name lacks the suffix.
TEST_F(DirTree, SuffixDeleteWalksTheTreeWithoutFollowingLinks)
{
    EXPECT_EQ(os_file_delete_with_suffix(root.c_str(), ".log"), 1);
    /* Case kept: a.LOG stays; links named *.log are removed as links. */
    for (const char* gone : {"/b.log", "/.log", "/a/deep/er/d.log", "/link_file.log",
                             "/a/link.log"})
        EXPECT_FALSE(dir_exists(root + gone)) << gone;
    for (const char* kept : {"/a.LOG", "/c.txt", "/a/e.txt", "/x.log", "/link_dir", "/a/deep/er"})
        EXPECT_TRUE(dir_exists(root + kept)) << kept;
    expect_outside_intact();
}

TEST_F(DirTree, SuffixDeleteWithEmptySuffixTakesEveryFileAndKeepsFolders)
{
    EXPECT_EQ(os_file_delete_with_suffix(root.c_str(), ""), 1);
    size_t files = 0;
    // The iterator does not descend into linked folders by default, but is_directory follows
    // links. The extra test for a link therefore makes a leftover link to a folder count as a file
    // that should have gone.
    for (const auto& e : fs::recursive_directory_iterator(root))
        files += e.is_directory() && !e.is_symlink() ? 0 : 1;
    EXPECT_EQ(files, 0u);
    EXPECT_TRUE(fs::is_directory(root + "/a/deep/er"));
    EXPECT_TRUE(fs::is_directory(root + "/.cache"));
    expect_outside_intact();
}

TEST_F(DirTree, SuffixDeleteLowStaysInItsFolder)
{
    EXPECT_EQ(os_file_delete_with_suffix_low(root.c_str(), ".log"), 1);
    EXPECT_FALSE(dir_exists(root + "/b.log"));
    EXPECT_TRUE(dir_exists(root + "/a/deep/er/d.log"));
}

TEST_F(DirTree, SuffixDeleteFailsOnAnUnstatableEntry)
{
    ScopedSeam sys;
    fail_fstatat_of(sys, "e.txt");
    // The name e.txt does not end in .log, yet failing to examine it is enough to turn the whole
    // result to 0. This is stricter than os_dir_delete_low, which passes over such an entry and
    // returns 1.
    EXPECT_EQ(os_file_delete_with_suffix(root.c_str(), ".log"), 0);
    EXPECT_EQ(os_file_delete_with_suffix(tmp.file("missing").c_str(), ".log"), 0);
}

/* The storage-server and DFS branches over the fake back-ends. */
class BackEndDirs : public testing::Test {
protected:
    // Both stores get the same content, so their tests can expect the same names. Neither back-end
    // is started here; each test does that itself, which leaves room to check the calls without a
    // connection first.
    void SetUp() override
    {
        for (const std::string& base : {fake.asm_path("+DATA/d"), fake.dfs_path("$/d")}) {
            mkdirs(base + "/s1");
            mkdirs(base + "/s2");
            touch(base + "/f1.log");
            touch(base + "/f2.txt");
        }
        // A folder holding nothing but folders forces a file listing to step past each entry
        // before it can report that there is none.
        mkdirs(fake.asm_path("+DATA/only_dirs/x"));
        mkdirs(fake.asm_path("+DATA/only_dirs/y"));
        mkdirs(fake.asm_path("+DATA/empty"));
        mkdirs(fake.dfs_path("$/empty"));
    }

    // Must be declared before fake, whose initializer uses its path. Members are destroyed in
    // reverse, so the folder also outlives the back-ends that work in it.
    TempDir tmp;
    FakeBackends fake{tmp.path()};
};

TEST_F(BackEndDirs, StorageServerListings)
{
    char name[257];
    EXPECT_EQ(os_dir_get_first_sub_dir("+DATA/d", name), nullptr) << "no connection";
    EXPECT_EQ(os_dir_get_first_file("+DATA/d", "", name), nullptr);
    // The missing connection is noticed before the back-end is asked, so the count stays at 0.
    EXPECT_EQ(fake.calls("os_asm_dir_get_first"), 0);
    ASSERT_EQ(fake.start_asm(), 0);

    EXPECT_EQ(list_sub_dirs("+DATA/d"), (Names{"s1", "s2"}));
    EXPECT_EQ(list_files("+DATA/d", ""), (Names{"f1.log", "f2.txt"}));
    EXPECT_EQ(list_files("+DATA/d", ".log"), Names{"f1.log"});
    // The suffix is passed on to the server call along with the path.
    EXPECT_EQ(fake.last("os_asm_dir_get_first").texts,
              (std::vector<std::string>{"+DATA/d", ".log"}));
    EXPECT_EQ(list_files("+DATA/only_dirs", ""), Names{});
    EXPECT_EQ(list_sub_dirs("+DATA/empty"), Names{});
    EXPECT_EQ(fake.open_dirs(), 0u) << "every listing closed its handle";
}

TEST_F(BackEndDirs, StorageServerWalkLogsOnlyFailedSteps)
{
    LogCapture log;
    ASSERT_EQ(fake.start_asm(), 0);
    char name[257];
    /* Passing over folders is quiet. */
    EXPECT_EQ(os_dir_get_first_file("+DATA/only_dirs", "", name), nullptr);
    EXPECT_TRUE(log.lines_with("os_dir_get_first_file_asm").empty());

    // The first entry is a folder, so the file walk has to ask for the next one and runs into the
    // failure inside the first call. No count is given, so the failure stays in force until it is
    // cleared.
    fake.fail("os_asm_dir_get_next", -7100);
    EXPECT_EQ(os_dir_get_first_file("+DATA/only_dirs", "", name), nullptr);
    EXPECT_EQ(log.lines_with("os_dir_get_first_file_asm->os_asm_dir_get_next: "
                             "[path: +DATA/only_dirs]: [CODE:-7100] injected failure")
                  .size(),
              1u);
    EXPECT_EQ(fake.open_dirs(), 0u) << "a walk that failed closes its handle";
    fake.clear_failures();

    fake.fail("os_asm_dir_get_first", -7101);
    EXPECT_EQ(os_dir_get_first_file("+DATA/d", "", name), nullptr);
    EXPECT_TRUE(log.lines_with("CODE:-7101").empty()) << "the file walk's first step is quiet";
    // The same failure at the same step is logged by the folder listing, though the file listing
    // just above kept quiet about it.
    EXPECT_EQ(os_dir_get_first_sub_dir("+DATA/d", name), nullptr);
    EXPECT_EQ(log.lines_with("os_dir_get_first_sub_dir_asm->os_asm_dir_get_first: "
                             "[path: +DATA/d]: [CODE:-7101] injected failure")
                  .size(),
              1u);
}

TEST_F(BackEndDirs, StorageServerNextReportsItsCode)
{
    LogCapture log;
    ASSERT_EQ(fake.start_asm(), 0);
    char name[257];
    void* h = os_dir_get_first_sub_dir("+DATA/d", name);
    ASSERT_NE(h, nullptr);
    fake.fail("os_asm_dir_get_next", -7200, 1);
    int32_t code = 0;
    // The return value is 0 both at the end and on an error; only the code tells them apart, being
    // 0 at a normal end as list_sub_dirs checks.
    EXPECT_EQ(os_dir_get_next_sub_dir(h, "+DATA/d", name, &code), 0);
    EXPECT_EQ(code, -7200);
    EXPECT_EQ(log.lines_with("os_dir_get_next_sub_dir_asm->os_asm_dir_get_next: "
                             "[path: +DATA/d]: [CODE:-7200] injected failure")
                  .size(),
              1u);
    // After a failed step the handle still belongs to the caller and has to be closed. This
    // differs from a failed first call, which returns null and closes its handle itself.
    os_dir_close(h);
    EXPECT_EQ(fake.open_dirs(), 0u);

    h = os_dir_get_first_file("+DATA/d", "", name);
    ASSERT_NE(h, nullptr);
    fake.fail("os_asm_dir_get_next", -7201, 1);
    EXPECT_EQ(os_dir_get_next_file_with_code(h, "+DATA/d", "", name, &code), 0);
    EXPECT_EQ(code, -7201);
    EXPECT_EQ(log.lines_with("os_dir_get_next_file_asm->os_asm_dir_get_next: "
                             "[path: +DATA/d]: [CODE:-7201] injected failure")
                  .size(),
              1u);
    os_dir_close(h);
}

TEST_F(BackEndDirs, StorageServerTestsCreationAndDeletion)
{
    LogCapture log;
    EXPECT_EQ(os_dir_is_exist("+DATA/d"), 0) << "no connection";
    EXPECT_EQ(os_dir_create("+DATA/new"), 0);
    ASSERT_EQ(fake.start_asm(), 0);

    struct Case {
        const char* path;
        int32_t is_dir;
        int32_t is_empty;
    };
    // An is_empty of -1 marks a path that is no folder; the loop leaves out the emptiness check
    // for it.
    const Case cases[] = {
        {"+DATA/d", 1, 0}, {"+DATA/empty", 1, 1}, {"+DATA/d/f1.log", 0, -1}, {"+DATA/none", 0, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(os_dir_is_exist(c.path), c.is_dir) << c.path;
        EXPECT_EQ(os_path_is_dir(c.path), c.is_dir) << c.path;
        if (c.is_empty >= 0) {
            EXPECT_EQ(os_dir_is_empty(c.path), c.is_empty) << c.path;
        }
    }
    EXPECT_EQ(fake.open_dirs(), 0u);

    EXPECT_EQ(os_dir_create("+DATA/new"), 1);
    EXPECT_TRUE(fs::is_directory(fake.asm_path("+DATA/new")));
    EXPECT_EQ(fake.last("os_asm_dir_create").args.at(1), 1);
    EXPECT_EQ(os_dir_create_ex("+DATA/d"), 0) << "exists and is not empty";

    fake.fail("os_asm_dir_create", -7300);
    EXPECT_EQ(os_dir_create_without_log("+DATA/other"), 0);
    EXPECT_TRUE(log.lines_with("os_dir_create_low2").empty());
    // The failure is still in force from the silent call above, so a single line afterwards shows
    // that only this variant logs.
    EXPECT_EQ(os_dir_create("+DATA/other"), 0);
    EXPECT_EQ(log.lines_with("os_dir_create_low2->os_asm_dir_create: [path: +DATA/other]: "
                             "[CODE:-7300] injected failure")
                  .size(),
              1u);

    fake.fail("os_asm_dir_get_first", -7301);
    EXPECT_EQ(os_dir_is_empty("+DATA/d"), 1) << "a failed look counts as empty";
    const auto info = log.lines_with("os_dir_is_empty_asm->os_asm_dir_get_first: "
                                     "[path: +DATA/d]: [code:-7301] injected failure");
    ASSERT_EQ(info.size(), 1u);
    EXPECT_NE(info[0].find("[INFO]"), std::string::npos);

    // The failure is set for one call, so the first delete leaves the folder in place and the next
    // one removes it.
    fake.fail("os_asm_dir_delete", -7302, 1);
    EXPECT_EQ(os_dir_delete_ex("+DATA/d", __FILE__, __LINE__), 0);
    EXPECT_EQ(log.lines_with("os_dir_delete->os_asm_dir_delete error.path:+DATA/d, "
                             "[CODE:-7302] injected failure")
                  .size(),
              1u);
    EXPECT_EQ(os_dir_delete_ex("+DATA/d", __FILE__, __LINE__), 1);
    EXPECT_FALSE(dir_exists(fake.asm_path("+DATA/d")));
    EXPECT_EQ(os_dir_delete_ex("+DATA/d", __FILE__, __LINE__), 0) << "gone";

    // The folder is there, but when its attributes cannot be read it is reported as not existing,
    // so a 0 can also mean that the lookup failed.
    fake.fail("os_asm_file_attributes_get", -7303);
    EXPECT_EQ(os_dir_is_exist("+DATA/empty"), 0);
}

TEST_F(BackEndDirs, DfsListingsGetThePathWithoutDollar)
{
    char name[257];
    ASSERT_EQ(fake.start_dfs(), 0);
    EXPECT_EQ(list_sub_dirs("$/d"), (Names{"s1", "s2"}));
    // The dollar sign is cut off before the back-end is called, while the log lines further down
    // still show the path as the caller gave it.
    EXPECT_EQ(fake.last("os_dfs_dir_get_first").texts.at(0), "/d");
    EXPECT_EQ(fake.last("os_dfs_dir_get_first").args.at(2), 1) << "directories";
    EXPECT_EQ(list_files("$/d", ".log"), Names{"f1.log"});
    EXPECT_EQ(fake.last("os_dfs_dir_get_first").args.at(2), 0) << "files";
    EXPECT_EQ(list_files("$/d", ""), (Names{"f1.log", "f2.txt"}));
    EXPECT_EQ(os_dir_get_first_sub_dir("$/empty", name), nullptr) << "no entry";
    EXPECT_EQ(fake.open_dirs(), 0u);

    LogCapture log;
    fake.fail("os_dfs_dir_get_first", -7400);
    EXPECT_EQ(os_dir_get_first_sub_dir("$/d", name), nullptr);
    EXPECT_EQ(log.lines_with("os_dir_get_first_sub_dir_dfs->os_dfs_dir_get_first: "
                             "[path: $/d]: [CODE:-7400]")
                  .size(),
              1u);
    // As with the storage server, the file listing does not log a failed first step and the folder
    // listing does.
    EXPECT_EQ(os_dir_get_first_file("$/d", "", name), nullptr);
    EXPECT_TRUE(log.lines_with("os_dir_get_first_file_dfs").empty());
    fake.clear_failures();

    void* h = os_dir_get_first_file("$/d", "", name);
    ASSERT_NE(h, nullptr);
    fake.fail("os_dfs_dir_get_next", -7401);
    // Starts at 5 so that the 0 below must have been written by the call. A DFS caller therefore
    // cannot tell a failed step from the end by the code; only the log line shows it.
    int32_t code = 5;
    EXPECT_EQ(os_dir_get_next_file_with_code(h, "$/d", "", name, &code), 0);
    EXPECT_EQ(code, 0) << "DFS steps report no code";
    EXPECT_EQ(log.lines_with("os_dir_get_next_file_dfs->os_dfs_dir_get_next: "
                             "[path: $/d]: [CODE:-7401]")
                  .size(),
              1u);
    os_dir_close(h);
    EXPECT_EQ(fake.open_dirs(), 0u);
}

TEST_F(BackEndDirs, DfsTestsCreationAndDeletion)
{
    LogCapture log;
    EXPECT_EQ(os_dir_is_exist("$/d"), 0);
    EXPECT_EQ(log.lines_with("ZDFS connection not exist, please check startup arguments").size(),
              1u);
    ASSERT_EQ(fake.start_dfs(), 0);

    EXPECT_EQ(os_dir_is_exist("$/d"), 1);
    EXPECT_EQ(os_dir_is_exist("$/d/f1.log"), 0);
    EXPECT_EQ(os_dir_is_empty("$/d"), 0);
    EXPECT_EQ(os_dir_is_empty("$/empty"), 1);
    EXPECT_EQ(fake.last("os_dfs_dir_is_empty").texts.at(0), "/empty");

    EXPECT_EQ(os_dir_create("$/made"), 1);
    EXPECT_TRUE(fs::is_directory(fake.dfs_path("$/made")));
    EXPECT_EQ(fake.last("os_dfs_dir_create").texts.at(0), "/made");

    // Each row names the back-end call that is made to fail, the operation that reaches it, and
    // the line it must log.
    struct Failure {
        const char* slot;
        std::function<int32_t()> action;
        std::string message;
    };
    const Failure failures[] = {
        {"os_dfs_dir_create", [] { return os_dir_create("$/made2"); },
         "os_dir_create_low2->os_dfs_dir_create: [path: $/made2]: [CODE:-7500]"},
        {"os_dfs_dir_is_empty", [] { return os_dir_is_empty("$/empty"); },
         "os_dir_is_empty_dfs->dfs_dir_is_empty: [path: $/empty]: [CODE:-7500]"},
        {"os_dfs_file_delete", [] { return os_dir_delete_ex("$/d", __FILE__, __LINE__); },
         "os_dir_delete->os_dfs_dir_delete error.path:$/d, [CODE:-7500]"},
    };
    for (const auto& f : failures) {
        fake.fail(f.slot, -7500, 1);
        // All three return 0, but for os_dir_is_empty that means not empty, although the folder is
        // empty. The storage-server branch answers a failed look with 1 instead.
        EXPECT_EQ(f.action(), 0) << f.slot;
        EXPECT_EQ(log.lines_with(f.message).size(), 1u) << f.message;
    }
    EXPECT_EQ(os_dir_delete_ex("$/d", __FILE__, __LINE__), 1);
    // The whole tree goes in a single back-end call with -r through the file delete, with no walk
    // over the entries on this side.
    EXPECT_EQ(fake.last("os_dfs_file_delete").texts, (std::vector<std::string>{"-r", "/d"}));
    EXPECT_FALSE(dir_exists(fake.dfs_path("$/d")));
}

// All three handles are open at once with both back-ends running, and os_dir_close gets nothing
// but the pointer, so it has to tell the owner from the handle itself. The counts are checked
// after each close to show that no handle reaches a wrong owner.
TEST_F(BackEndDirs, CloseRoutesEachHandleToItsOwner)
{
    ASSERT_EQ(fake.start_asm(), 0);
    ASSERT_EQ(fake.start_dfs(), 0);
    ScopedSeam sys;
    sys.count<&ziz_sys_table::closedir>();
    char name[257];
    void* asm_handle = os_dir_get_first_sub_dir("+DATA/d", name);
    void* dfs_handle = os_dir_get_first_sub_dir("$/d", name);
    // This is the plain path of the folder behind +DATA/d, so the same content is opened through
    // the local branch.
    void* local = os_dir_get_first_sub_dir(fake.asm_path("+DATA/d").c_str(), name);
    ASSERT_NE(asm_handle, nullptr);
    ASSERT_NE(dfs_handle, nullptr);
    ASSERT_NE(local, nullptr);
    os_dir_close(asm_handle);
    EXPECT_EQ(fake.calls("os_asm_dir_close"), 1);
    os_dir_close(dfs_handle);
    EXPECT_EQ(fake.calls("os_dfs_dir_close"), 1);
    EXPECT_EQ(sys.calls<&ziz_sys_table::closedir>(), 0);
    os_dir_close(local);
    EXPECT_EQ(sys.calls<&ziz_sys_table::closedir>(), 1);
    // Closing a null handle must be harmless, since a listing without entries returns null.
    os_dir_close(nullptr);
    EXPECT_EQ(fake.open_dirs(), 0u);
}

}  // namespace
