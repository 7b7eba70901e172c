/* Tests of whole-file copies, renames and the path utilities. Local copies
   run on real files in a private folder and are compared with cmp; the
   storage-server and DFS branches run against the fake back-ends with their
   injected codes; system-call failures come through the file layer's call
   table. */
#include "os/file_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "command.h"
#include "base/path.h"
#include "fake_backends.h"
#include "fake_devices.h"
#include "seam.h"
#include "log_capture.h"
#include "os/file_rw.h"
#include "base/sys_calls.h"
#include "os/os_settings.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ziz_test::FakeBackends;
using ziz_test::LogCapture;
using ziz_test::run_command;
using ziz_test::ScopedSeam;
using ziz_test::TempDir;

// The type is 64-bit so that products such as size_mb * kMiB are worked out in 64 bits. The tests
// also use it as the piece size they expect from several of the DFS copies.
constexpr uint64_t kMiB = 1024 * 1024;

/* Bytes that differ from block to block, so that a misplaced block shows. */
std::string pattern(size_t size, unsigned seed = 7)
{
    std::string s(size, '\0');
    // The arithmetic wraps at 32 bits, which is well defined for unsigned values. The same seed
    // gives the same bytes, so tests call pattern again for the expected contents. A shorter
    // pattern is a prefix of a longer one with the same seed, so a test that replaces one file by
    // another needs two seeds to see a partial overwrite.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; i++) {
        x = x * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator have short cycles: the
        // lowest byte would repeat after 256 steps, all 8192-byte blocks would be equal, and a
        // swapped block would pass unseen.
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file when
// the function returns. It makes no folders; dfs_file creates the parent first for that reason.
void write_bytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// cmp exits with 0 only for equal files, and the echo runs only then, so a missing file also
// answers false. The paths stand in single quotes for the shell and must not contain one
// themselves. The comparison needs run_command to drop the final newline.
bool same_bytes(const std::string& a, const std::string& b)
{
    return run_command("cmp -s '" + a + "' '" + b + "' && echo same") == "same";
}

std::string size_of(const std::string& path) { return run_command("stat -c %s '" + path + "'"); }

// lstat looks at the name itself, so a dangling link counts as existing.
bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The listing opens a descriptor of its own and counts it too, so a result means something only
// when compared with another result of this function.
size_t open_fd_count()
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

/* Every test starts from the default settings and leaves them as found. */
class FileCopyTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The whole record is copied before any field is changed. Tests may therefore alter
        // further fields, such as io_thread_count or zss_env, and TearDown puts them back.
        saved_ = global_os_var;
        global_os_var.direct_io = 0;
        global_os_var.zero_fill = 0;
        global_os_var.trace_flag = 0;
        global_os_var.fast_extend = 0;
    }
    void TearDown() override { global_os_var = saved_; }

    // No test clears log_, so a line from an earlier case of the same test still matches. A table
    // test therefore needs messages that hold the paths or names of their own case.
    bool logged(const std::string& text) const { return !log_.lines_with(text).empty(); }

    TempDir dir_;
    LogCapture log_;

private:
    os_var saved_{};
};

/* ---- Local copies ---- */

TEST_F(FileCopyTest, LocalCopiesEverySizeAroundTheBlock)
{
    struct Case {
        size_t size;
        long blocks;
    };
    // The expected number of writes is the size divided by 8192, rounded up: 20000 bytes are two
    // full blocks and 3616 bytes, so 3, and 3 MiB + 17 is 384 full blocks and 17 bytes, so 385. An
    // empty source gives an empty destination without a single pwrite.
    const Case cases[] = {
        {0, 0}, {1, 1}, {8191, 1}, {8192, 1}, {8193, 2}, {20000, 3}, {3 * kMiB + 17, 385},
    };
    for (const Case& c : cases) {
        std::string src = dir_.write("src" + std::to_string(c.size), pattern(c.size, c.size));
        std::string dst = dir_.file("dst" + std::to_string(c.size));
        // The seam lives for one case, so each count starts anew and belongs to one copy.
        ScopedSeam sys;
        sys.count<&ziz_sys_table::pwrite>();
        ASSERT_EQ(os_file_copy(src.c_str(), dst.c_str(), 0), 1) << c.size;
        EXPECT_TRUE(same_bytes(src, dst)) << c.size;
        EXPECT_EQ(size_of(dst), std::to_string(c.size));
        EXPECT_EQ(sys.calls<&ziz_sys_table::pwrite>(), c.blocks) << c.size;
    }
}

TEST_F(FileCopyTest, LocalCopyWritesFullBlocksAndAShortLastOne)
{
    std::string src = dir_.write("src", pattern(20000));
    std::string dst = dir_.file("dst");
    std::vector<std::pair<size_t, off_t>> writes;
    ScopedSeam sys;
    // The hook notes length and offset and then makes the real call, because the bytes must reach
    // the disk for the comparison at the end.
    sys.replace<&ziz_sys_table::pwrite>(
        [&](int fd, const void* buffer, size_t length, off_t offset) {
            writes.emplace_back(length, offset);
            return sys.real<&ziz_sys_table::pwrite>()(fd, buffer, length, offset);
        });
    ASSERT_EQ(os_file_copy(src.c_str(), dst.c_str(), 0), 1);
    // The vector compares order as well as values: 8192 + 8192 + 3616 = 20000, each offset being
    // the sum of the lengths before it.
    const std::vector<std::pair<size_t, off_t>> expected = {{8192, 0}, {8192, 8192}, {3616, 16384}};
    EXPECT_EQ(writes, expected);
    EXPECT_TRUE(same_bytes(src, dst));
}

TEST_F(FileCopyTest, ExistingDestinationIsKeptOnlyWithTheFlag)
{
    std::string src = dir_.write("src", pattern(100));
    std::string dst = dir_.write("dst", pattern(30000, 3));
    std::string before = ziz_test::read_file(dst);

    // With flag 1 an existing destination makes the copy answer 0, and neither file may change.
    // The destination has another seed and is longer than the source, so even a partial write
    // would show.
    EXPECT_EQ(os_file_copy(src.c_str(), dst.c_str(), 1), 0);
    EXPECT_EQ(ziz_test::read_file(dst), before);
    EXPECT_EQ(ziz_test::read_file(src), pattern(100));

    // Without the flag a longer destination is replaced, not patched.
    EXPECT_EQ(os_file_copy(src.c_str(), dst.c_str(), 0), 1);
    EXPECT_TRUE(same_bytes(src, dst));
    EXPECT_EQ(size_of(dst), "100");

    // A new destination is made with the flag as well.
    std::string fresh = dir_.file("fresh");
    EXPECT_EQ(os_file_copy(src.c_str(), fresh.c_str(), 1), 1);
    EXPECT_TRUE(same_bytes(src, fresh));
}

TEST_F(FileCopyTest, DestinationThatAppearsAfterTheCheckIsNotOverwritten)
{
    std::string src = dir_.write("src", "new");
    std::string dst = dir_.file("dst");
    // The file turns up between the existence test and the opens.
    ScopedSeam sys;
    bool planted = false;
    // The open of the source serves as the signal, as it comes after the existence test and before
    // the destination is made. The planted latch keeps the file from being written a second time,
    // and write_bytes uses a stream, not the call table, so the hook does not call itself.
    sys.replace<&ziz_sys_table::open>([&](const char* p, int flags, mode_t mode) {
        if (!planted && std::string(p) == src) {
            planted = true;
            write_bytes(dst, "old");
        }
        return sys.real<&ziz_sys_table::open>()(p, flags, mode);
    });
    EXPECT_EQ(os_file_copy(src.c_str(), dst.c_str(), 1), 0);
    EXPECT_EQ(ziz_test::read_file(dst), "old");
    // Code 17 is EEXIST: the last step must itself refuse a name that is already taken, since the
    // earlier existence test can be out of date by then. The label open[1] goes with flag 1; the
    // flag 0 messages in the other tests carry open[2].
    EXPECT_TRUE(logged("os_file_copy dest open[1] error! path: '" + dst + "', flag: 1, code: 17"));
}

TEST_F(FileCopyTest, LocalCopyNeverWritesThroughASymbolicLink)
{
    std::string src = dir_.write("src", "payload");
    std::string victim = dir_.write("victim", "keep me");
    std::string link = dir_.file("link");
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    std::string dangling = dir_.file("dangling");
    std::string nowhere = dir_.file("nowhere");
    ASSERT_EQ(symlink(nowhere.c_str(), dangling.c_str()), 0);

    // The link leads to a real file here. The copy must fail with ELOOP in the log, not follow the
    // link and replace what the victim holds.
    EXPECT_EQ(os_file_copy(src.c_str(), link.c_str(), 0), 0);
    EXPECT_EQ(ziz_test::read_file(victim), "keep me");
    EXPECT_TRUE(logged("os_file_copy dest open[2] error! path: '" + link + "', flag: 0, code: " +
                       std::to_string(ELOOP)));

    // A dangling link is tried with both flags. An existence test that followed the link would
    // find nothing, and a create that followed it would make the file "nowhere", so the absence of
    // that file is what is checked.
    EXPECT_EQ(os_file_copy(src.c_str(), dangling.c_str(), 0), 0);
    EXPECT_FALSE(exists(nowhere));
    EXPECT_EQ(os_file_copy(src.c_str(), dangling.c_str(), 1), 0);
    EXPECT_FALSE(exists(nowhere));
}

TEST_F(FileCopyTest, CopyOntoItselfKeepsTheFile)
{
    std::string src = dir_.write("src", pattern(20000));
    std::string hard = dir_.file("hard");
    // A hard link is a second name for the same inode, and "/./src" is a second spelling of the
    // same path. Comparing path strings would miss both, and emptying the destination would then
    // destroy the source before it is read.
    ASSERT_EQ(link(src.c_str(), hard.c_str()), 0);
    for (const std::string& dst : {src, hard, dir_.path() + "/./src"}) {
        EXPECT_EQ(os_file_copy(src.c_str(), dst.c_str(), 0), 0) << dst;
        EXPECT_EQ(ziz_test::read_file(src), pattern(20000)) << dst;
    }
}

TEST_F(FileCopyTest, LocalFailuresAnswerZeroAndNameTheStep)
{
    struct Case {
        const char* name;
        std::function<void(ScopedSeam&)> fault;
        bool missing_source;
        bool dest_in_missing_folder;
        std::string message;
    };
    // The close of the destination's new file: the one whose name begins
    // with a "dst" path.
    auto fail_dest_close = [](ScopedSeam& sys) {
        // The name has to be read from /proc/self/fd before the real close, as the entry is gone
        // afterwards. The hook holds the seam by reference, which works because the seam that owns
        // the hook outlives it.
        sys.replace<&ziz_sys_table::close>([&sys](int fd) {
            char link[64];
            char target[4096] = {};
            snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
            // readlink adds no terminator. The buffer is zeroed and one byte is held back, so
            // strstr finds an end even when the target fills the rest.
            const ssize_t n = readlink(link, target, sizeof target - 1);
            const bool dest = n > 0 && strstr(target, "/dst") != nullptr;
            // The descriptor is really closed even when a failure is reported, so none is left
            // open. errno is set after this call, which could otherwise change it.
            int r = sys.real<&ziz_sys_table::close>()(fd);
            if (dest) {
                errno = EIO;
                return -1;
            }
            return r;
        });
    };
    // The placeholders %S and %D stand for the source and destination paths, which are known only
    // once the case runs. The codes are plain errno values: 2 is ENOENT, 5 is EIO and 28 is
    // ENOSPC. Where fail is given a 1 after the code, the first call passes and the second fails,
    // so the 20000-byte copy breaks off after its first block.
    const std::vector<Case> cases = {
        {"missing source", nullptr, true, false,
         "os_file_copy source open error! path: '%S', code: 2, desc: No such file or directory"},
        {"no folder", nullptr, false, true,
         "os_file_copy dest open[2] error! path: '%D', flag: 0, code: 2, desc: No such file or "
         "directory"},
        {"read error",
         [](ScopedSeam& sys) { sys.fail<&ziz_sys_table::pread>(EIO, 1); }, false, false,
         "os_file_copy pread source error! path: '%S', flag: 0, code: 5, desc: Input/output error"},
        {"disk full",
         [](ScopedSeam& sys) { sys.fail<&ziz_sys_table::pwrite>(ENOSPC, 1); }, false,
         false,
         "os_file_copy pwrite dest error! path: '%D', flag: 0, code: 28, desc: No space left on "
         "device"},
        {"nothing written",
         [](ScopedSeam& sys) {
             // A pwrite that returns 0 makes no progress and sets no errno. The copy has to stop
             // instead of trying for ever, and is expected to log code 5, EIO.
             sys.replace<&ziz_sys_table::pwrite>(
                 [](int, const void*, size_t, off_t) -> ssize_t { return 0; });
         },
         false, false, "os_file_copy pwrite dest error! path: '%D', flag: 0, code: 5"},
        {"close error", fail_dest_close, false, false,
         "os_file_copy close dest error! path: '%D', code: 5, desc: Input/output error"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case has its own file names, so nothing a failed copy leaves can affect the next
        // one, and the logged path tells the cases apart.
        std::string tag = std::to_string(n++);
        std::string src = c.missing_source ? dir_.file("absent" + tag)
                                           : dir_.write("src" + tag, pattern(20000));
        std::string dst = c.dest_in_missing_folder ? dir_.file("no/such/" + tag)
                                                   : dir_.file("dst" + tag);
        std::string message = c.message;
        for (auto [key, value] : {std::pair<std::string, std::string>{"%S", src}, {"%D", dst}}) {
            // A message holds one of the two keys, so the search for the other finds nothing and
            // changes nothing.
            size_t at = message.find(key);
            if (at != std::string::npos)
                message.replace(at, key.size(), value);
        }
        // The seam comes after the source is written, so an injected failure can hit only the
        // copy. The first two cases have no fault to install: their paths alone make the copy
        // fail.
        ScopedSeam sys;
        if (c.fault)
            c.fault(sys);
        EXPECT_EQ(os_file_copy(src.c_str(), dst.c_str(), 0), 0) << c.name;
        EXPECT_TRUE(logged(message)) << c.name << ": " << message;
    }
}

TEST_F(FileCopyTest, ACopyShowsItsBytesToNoMoreReadersThanTheSourceAndFailsWhole)
{
    const std::string secret = pattern(20000, 3);
    const std::string src = dir_.write("key.ini", secret);
    ASSERT_EQ(chmod(src.c_str(), 0600), 0);
    // Only root may give a file to another user, so the checks of owner and group run for root
    // alone. The mode is checked for everyone.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(src.c_str(), 4321, 4322), 0);
    }
    // An earlier copy that anyone could read takes the source's mode and owner.
    const std::string dst = dir_.write("key.ini.bak", "old backup");
    // The old backup starts with the wider mode 0644. A copy that merely rewrote its contents
    // would keep that mode and leave the secret readable by all.
    ASSERT_EQ(chmod(dst.c_str(), 0644), 0);
    ASSERT_EQ(os_file_copy(src.c_str(), dst.c_str(), 0), 1);
    EXPECT_EQ(ziz_test::read_file(dst), secret);
    struct stat st {};
    ASSERT_EQ(stat(dst.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (root) {
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
    }
    // A new copy too, whatever the umask lets through.
    const std::string fresh = dir_.file("fresh.bak");
    // With a umask of 0 nothing is masked out, so the 0600 seen below can come only from the copy.
    // The next check is an EXPECT, which lets the test go on and restore the old mask; an ASSERT
    // that failed there would leave the process with 0.
    const mode_t old_mask = umask(0);
    EXPECT_EQ(os_file_copy(src.c_str(), fresh.c_str(), 1), 1);
    umask(old_mask);
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // A copy that fails half-way leaves the old destination whole and
    // nothing beside it.
    ASSERT_EQ(chmod(dst.c_str(), 0640), 0);
    dir_.write("key.ini.bak", "old backup");
    {
        ScopedSeam sys;
        // The first block is written and the second fails, so the copy stops half-way with bytes
        // already on disk.
        sys.fail<&ziz_sys_table::pwrite>(ENOSPC, 1);
        EXPECT_EQ(os_file_copy(src.c_str(), dst.c_str(), 0), 0);
    }
    EXPECT_EQ(ziz_test::read_file(dst), "old backup");
    // A set is used because a folder listing has no fixed order. Comparing the full list of names
    // would reveal a temporary file left behind by the failed copy.
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"key.ini", "key.ini.bak", "fresh.bak"}));
}

/* ---- Copies through the back-ends ---- */

class FileCopyBackEndTest : public FileCopyTest {
protected:
    void SetUp() override
    {
        // The base saves the settings first, because starting a back-end changes the global
        // record, for example dfs_con. TearDown runs the other way round: the fake goes first, and
        // the saved record is put back last.
        FileCopyTest::SetUp();
        fake_ = std::make_unique<FakeBackends>(dir_.file("root"));
    }
    void TearDown() override
    {
        fake_.reset();
        FileCopyTest::TearDown();
    }

    /* A DFS file of the fake (path "/x") with its type. */
    std::string dfs_file(const std::string& path, const std::string& bytes, uint32_t type = 4)
    {
        std::string local = fake_->dfs_path(path);
        fs::create_directories(fs::path(local).parent_path());
        write_bytes(local, bytes);
        fake_->set_dfs_type(path, type);
        return local;
    }

    std::unique_ptr<FakeBackends> fake_;
};

TEST_F(FileCopyBackEndTest, StorageServerCopyGoesToItsBackEnd)
{
    std::string local = dir_.file("out");
    // Without a connection nothing is asked.
    EXPECT_EQ(os_file_copy("+DATA/a", local.c_str(), 0), 0);
    EXPECT_EQ(fake_->calls("os_asm_file_copy"), 0);

    ASSERT_EQ(fake_->start_asm(), 0);
    write_bytes(fake_->asm_path("+DATA/a"), pattern(9000));
    ASSERT_EQ(os_file_copy("+DATA/a", local.c_str(), 0), 1);
    EXPECT_TRUE(same_bytes(fake_->asm_path("+DATA/a"), local));
    EXPECT_EQ(fake_->last("os_asm_file_copy").texts,
              (std::vector<std::string>{"+DATA/a", local}));

    // The injected code must not reach the caller, who sees 0. It appears in the log line together
    // with both paths, the flag and the text of the back-end.
    fake_->fail("os_asm_file_copy", -6007);
    EXPECT_EQ(os_file_copy(local.c_str(), "+DATA/b", 0), 0);
    EXPECT_TRUE(logged("os_file_copy->os_asm_file_copy error.source: " + local +
                       ", dest:+DATA/b, bFailIfExists:0, [CODE:-6007] injected failure"));
}

/* Between the storage server and the DFS, in either direction, the storage
   server is asked to copy: the DFS copies never see a storage-server path. */
TEST_F(FileCopyBackEndTest, StorageServerCopiesToAndFromTheDfs)
{
    ASSERT_EQ(fake_->start_asm(), 0);
    ASSERT_EQ(fake_->start_dfs(), 0);
    dfs_file("/b", pattern(5000));
    const std::vector<std::string> pairs[] = {{"+DATA/a", "$/b"}, {"$/b", "+DATA/c"}};
    for (const auto& pair : pairs) {
        // The answer is left unchecked on purpose of the routing: what counts is that the storage
        // server gets both paths unchanged, the "$" included, and that no DFS slot is called.
        os_file_copy(pair[0].c_str(), pair[1].c_str(), 0);
        EXPECT_EQ(fake_->last("os_asm_file_copy").texts, pair);
    }
    EXPECT_EQ(fake_->calls("os_asm_file_copy"), 2);
    for (const char* slot : {"os_dfs_file_open", "os_dfs_file_create", "os_dfs_file_is_exist"})
        EXPECT_EQ(fake_->calls(slot), 0) << slot;
}

TEST_F(FileCopyBackEndTest, DfsToDfsCopiesInMiBPiecesAndClosesEveryFile)
{
    ASSERT_EQ(fake_->start_dfs(), 0);
    void* dcon = global_os_var.dfs_con;
    // The sizes lie on both sides of the piece limit. Reads are the size over 1 MiB, rounded up: 0
    // needs none, 1 MiB - 1 and 1 MiB need one, 1 MiB + 1 needs two and 3 MiB + 5 needs four.
    const uint64_t sizes[] = {0, 1, kMiB - 1, kMiB, kMiB + 1, 3 * kMiB + 5};
    for (uint64_t size : sizes) {
        std::string src = dfs_file("/s" + std::to_string(size), pattern(size, size));
        std::string dst_name = "/d" + std::to_string(size);
        fake_->reset_calls();
        // This function takes DFS paths without the "$" that the local-to-DFS and DFS-to-local
        // copies expect. The 3 is the copy count, which must arrive as the third argument of the
        // create; the final 0 forbids replacing a target.
        ASSERT_EQ(os_file_copy_dfs_to_dfs(dcon, ("/s" + std::to_string(size)).c_str(),
                                          dst_name.c_str(), 3, 0),
                  0)
            << size;
        EXPECT_TRUE(same_bytes(src, fake_->dfs_path(dst_name))) << size;
        EXPECT_EQ(fake_->calls("os_dfs_file_read_by_offset"),
                  static_cast<int64_t>((size + kMiB - 1) / kMiB))
            << size;
        EXPECT_EQ(fake_->last("os_dfs_file_create").args.at(2), 3);
        EXPECT_EQ(fake_->open_files(), 0u);
    }
}

TEST_F(FileCopyBackEndTest, DfsToDfsExistingTargetAndFailures)
{
    ASSERT_EQ(fake_->start_dfs(), 0);
    void* dcon = global_os_var.dfs_con;
    std::string src = dfs_file("/src", pattern(3 * kMiB));
    std::string dst = dfs_file("/dst", pattern(5 * kMiB, 9));

    // With overwrite 0 the target keeps its 5 MiB; with 1 it is replaced. It is longer than the 3
    // MiB source and has other bytes, so a tail left from before would make the comparison fail.
    EXPECT_EQ(os_file_copy_dfs_to_dfs(dcon, "/src", "/dst", 2, 0), OS_FILE_COPY_CODE_EXISTS);
    EXPECT_EQ(size_of(dst), std::to_string(5 * kMiB));
    EXPECT_EQ(os_file_copy_dfs_to_dfs(dcon, "/src", "/dst", 2, 1), 0);
    EXPECT_TRUE(same_bytes(src, dst));

    EXPECT_EQ(os_file_copy_dfs_to_dfs(dcon, "/missing", "/x", 2, 1), OS_FILE_COPY_CODE_NO_SOURCE);
    // A file copied onto itself would lose its bytes.
    EXPECT_EQ(os_file_copy_dfs_to_dfs(dcon, "/src", "//src", 2, 1), OS_FILE_COPY_CODE_EXISTS);
    EXPECT_EQ(ziz_test::read_file(src), pattern(3 * kMiB));

    // The skip is the number of calls that succeed before the failure. The 3 MiB source takes
    // three pieces, so a skip of 1 breaks the second read and a skip of 2 breaks the third and
    // last write.
    struct Fault {
        const char* slot;
        int32_t code;
        int skip;
    };
    const Fault faults[] = {
        {"os_dfs_file_open", -7001, 0},
        {"os_dfs_file_get_info", -7002, 0},
        {"os_dfs_file_create", -7003, 0},
        {"os_dfs_file_read_by_offset", -7004, 1},
        {"os_dfs_file_write_by_offset", -6010, 2},
    };
    int n = 0;
    for (const Fault& f : faults) {
        fake_->clear_failures();
        fake_->fail(f.slot, f.code, 1, f.skip);
        // Each fault gets a new target name: overwrite is 0, so a target left by an earlier fault
        // would answer EXISTS and hide the code under test. The code of the back-end must come
        // back unchanged, with both files closed.
        std::string target = "/t" + std::to_string(n++);
        EXPECT_EQ(os_file_copy_dfs_to_dfs(dcon, "/src", target.c_str(), 2, 0), f.code) << f.slot;
        EXPECT_EQ(fake_->open_files(), 0u) << f.slot;
    }
}

TEST_F(FileCopyBackEndTest, DfsToLocalPieceSizeFollowsTheType)
{
    ASSERT_EQ(fake_->start_dfs(), 0);
    void* dcon = global_os_var.dfs_con;
    struct Case {
        uint32_t type;
        int32_t other_types;
        uint64_t size;
        int32_t code;
        int64_t reads;
    };
    // Type 4 is read in pieces of 135168 bytes: that size takes one read, and 300000 bytes take
    // three, as two pieces cover only 270336. Type 3 is read in one go whatever its length, and an
    // empty file needs no read. Type 5 is refused unless other_types is set, and is then read in
    // pieces of 1 MiB, so 1 MiB + 1 takes two.
    const Case cases[] = {
        {4, 0, 135168, 0, 1},
        {4, 0, 300000, 0, 3},
        {3, 0, 3 * kMiB + 1, 0, 1},
        {3, 0, 0, 0, 0},
        {5, 0, 100, OS_FILE_COPY_CODE_TYPE_OPT, 0},
        {5, 1, kMiB + 1, 0, 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string name = "/f" + std::to_string(n);
        std::string src = dfs_file(name, pattern(c.size, n), c.type);
        std::string dst = dir_.file("local" + std::to_string(n++));
        fake_->reset_calls();
        EXPECT_EQ(os_file_copy_dfs_to_local(dcon, ("$" + name).c_str(), dst.c_str(), 3, 0,
                                            c.other_types),
                  c.code)
            << c.type << " " << c.size;
        EXPECT_EQ(fake_->calls("os_dfs_file_bulk_read_by_offset"), c.reads)
            << c.type << " " << c.size;
        if (c.code == 0) {
            EXPECT_TRUE(same_bytes(src, dst));
            if (c.reads > 0) {
                // The 3 passed to the copy must reach the bulk read as its fifth argument. With no
                // read there is no record to look at, hence the test on c.reads.
                EXPECT_EQ(fake_->last("os_dfs_file_bulk_read_by_offset").args.at(4), 3);
            }
        } else {
            // A refusal because of the type has to come before the local file is created, or an
            // empty target would be left.
            EXPECT_FALSE(exists(dst));
        }
        EXPECT_EQ(fake_->open_files(), 0u);
    }
}

TEST_F(FileCopyBackEndTest, DfsToLocalExistingTargetAndFailures)
{
    ASSERT_EQ(fake_->start_dfs(), 0);
    void* dcon = global_os_var.dfs_con;
    // This file has the default type 4, so its 200000 bytes are read in two pieces, of 135168 and
    // 64832 bytes. The injected read failure further down depends on there being a second read.
    std::string src = dfs_file("/src", pattern(200000));
    std::string dst = dir_.write("dst", pattern(500000, 4));

    EXPECT_EQ(os_file_copy_dfs_to_local(dcon, "$/src", dst.c_str(), 1, 0, 1),
              OS_FILE_COPY_CODE_EXISTS);
    EXPECT_EQ(size_of(dst), "500000");
    // An existing longer file is cut to the copied length.
    EXPECT_EQ(os_file_copy_dfs_to_local(dcon, "$/src", dst.c_str(), 1, 1, 1), 0);
    EXPECT_TRUE(same_bytes(src, dst));

    // A link at the target is refused, and what it names kept.
    std::string victim = dir_.write("victim", "keep");
    std::string link = dir_.file("link");
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    EXPECT_EQ(os_file_copy_dfs_to_local(dcon, "$/src", link.c_str(), 1, 1, 1),
              OS_FILE_COPY_CODE_OPEN);
    EXPECT_EQ(ziz_test::read_file(victim), "keep");

    // A local target is checked as a path name first: a semicolon is refused, and so is a
    // storage-server path, which is not a local file.
    EXPECT_EQ(os_file_copy_dfs_to_local(dcon, "$/src", "bad;name", 1, 1, 1),
              OS_FILE_COPY_CODE_BAD_PATH);
    EXPECT_EQ(os_file_copy_dfs_to_local(dcon, "$/src", "+DATA/x", 1, 1, 1),
              OS_FILE_COPY_CODE_BAD_PATH);
    EXPECT_EQ(os_file_copy_dfs_to_local(dcon, "$/none", dir_.file("n").c_str(), 1, 1, 1),
              OS_FILE_COPY_CODE_NO_SOURCE);
    EXPECT_EQ(os_file_copy_dfs_to_local(dcon, "$/src", dir_.file("no/dir/x").c_str(), 1, 1, 1),
              OS_FILE_COPY_CODE_OPEN);

    fake_->fail("os_dfs_file_bulk_read_by_offset", -7020, 1, 1);
    // The two counts cover the two ends of the copy: this one the descriptors of the process,
    // open_files the handles of the fake DFS. After a read that fails on the second piece, neither
    // may have grown.
    size_t fds = open_fd_count();
    EXPECT_EQ(os_file_copy_dfs_to_local(dcon, "$/src", dir_.file("partial").c_str(), 1, 0, 1),
              -7020);
    EXPECT_EQ(open_fd_count(), fds);
    EXPECT_EQ(fake_->open_files(), 0u);

    fake_->clear_failures();
    ScopedSeam sys;
    sys.fail<&ziz_sys_table::pwrite>(ENOSPC);
    EXPECT_EQ(os_file_copy_dfs_to_local(dcon, "$/src", dir_.file("full").c_str(), 1, 0, 1),
              OS_FILE_COPY_CODE_WRITE);
    EXPECT_EQ(fake_->open_files(), 0u);
}

TEST_F(FileCopyBackEndTest, LocalToDfsByTheTargetsState)
{
    ASSERT_EQ(fake_->start_dfs(4), 0);
    void* dcon = global_os_var.dfs_con;
    struct Case {
        int existing_type;  // 0: no target
        int32_t other_types;
        int32_t overwrite;
        uint64_t size;
        int32_t code;
        int64_t writes;
        bool recreated;
    };
    // A new target needs other_types, and here so does a type 5 target, which is deleted and
    // created again. In those cases the accepted sizes are multiples of 8192, while 20000 and 100
    // answer MISMATCH. Types 3 and 4 are overwritten in place and take odd sizes: type 3 in a
    // single write, type 4 in pieces of 1 MiB, so 1 MiB + 1 takes two.
    const Case cases[] = {
        {0, 1, 0, 16384, 0, 1, false},
        {0, 1, 0, 3 * kMiB, 0, 3, false},
        {0, 0, 0, 16384, OS_FILE_COPY_CODE_TYPE_OPT, 0, false},
        {0, 1, 0, 20000, OS_FILE_COPY_CODE_MISMATCH, 0, false},
        {3, 0, 0, 20000, OS_FILE_COPY_CODE_EXISTS, 0, false},
        {3, 0, 1, 2 * kMiB + 3, 0, 1, false},
        {4, 0, 1, kMiB + 1, 0, 2, false},
        {4, 0, 0, 8192, OS_FILE_COPY_CODE_EXISTS, 0, false},
        {5, 1, 1, 8192, 0, 1, true},
        {5, 0, 1, 8192, OS_FILE_COPY_CODE_TYPE_OPT, 0, false},
        {5, 1, 1, 100, OS_FILE_COPY_CODE_MISMATCH, 0, false},
        {5, 1, 0, 8192, OS_FILE_COPY_CODE_EXISTS, 0, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string tag = std::to_string(n++);
        std::string src = dir_.write("src" + tag, pattern(c.size, n));
        std::string name = "/t" + tag;
        // The old contents are 3 MiB, longer than any source that replaces them in this table. A
        // target that was not cut to the new length would fail the comparison.
        std::string old = pattern(3 * kMiB, 99);
        if (c.existing_type != 0)
            dfs_file(name, old, static_cast<uint32_t>(c.existing_type));
        fake_->reset_calls();
        // The -1 asks for the default copy count, which is the 4 given to start_dfs above. That
        // number shows up in the create call when the target is new or recreated.
        EXPECT_EQ(os_file_copy_local_to_dfs(dcon, src.c_str(), ("$" + name).c_str(), -1,
                                            c.overwrite, c.other_types),
                  c.code)
            << tag;
        EXPECT_EQ(fake_->calls("os_dfs_file_write_by_offset"), c.writes) << tag;
        EXPECT_EQ(fake_->calls("os_dfs_file_delete"), c.recreated ? 1 : 0) << tag;
        if (c.code == 0) {
            EXPECT_TRUE(same_bytes(src, fake_->dfs_path(name))) << tag;
            if (c.existing_type == 0 || c.recreated) {
                EXPECT_EQ(fake_->last("os_dfs_file_create").args.at(2), 4) << tag;
            }
        } else if (c.existing_type != 0) {
            // Whatever the reason for a refusal, the old target must keep its bytes. For type 5
            // this means that the size is checked before the old file is deleted.
            EXPECT_EQ(ziz_test::read_file(fake_->dfs_path(name)), old) << tag;
        } else {
            EXPECT_FALSE(exists(fake_->dfs_path(name))) << tag;
        }
        EXPECT_EQ(fake_->open_files(), 0u) << tag;
    }
}

TEST_F(FileCopyBackEndTest, LocalToDfsArgumentsAndFailures)
{
    ASSERT_EQ(fake_->start_dfs(), 0);
    void* dcon = global_os_var.dfs_con;
    std::string src = dir_.write("src", pattern(16384));

    EXPECT_EQ(os_file_copy_local_to_dfs(dcon, src.c_str(), "$/c", 7, 0, 1), 0);
    EXPECT_EQ(fake_->last("os_dfs_file_create").args.at(2), 7);
    // The "$" marks the path as a DFS one and is taken off before the back-end sees it. The next
    // call has no such mark and is refused as a bad path.
    EXPECT_EQ(fake_->last("os_dfs_file_create").texts, std::vector<std::string>{"/c"});

    EXPECT_EQ(os_file_copy_local_to_dfs(dcon, src.c_str(), "/plain", 7, 0, 1),
              OS_FILE_COPY_CODE_BAD_PATH);
    // The injected 0 is no error code here but the answer "not valid" of the path check, given
    // once.
    fake_->fail("os_dfs_path_is_valid", 0, 1);
    EXPECT_EQ(os_file_copy_local_to_dfs(dcon, src.c_str(), "$/v", 7, 0, 1),
              OS_FILE_COPY_CODE_BAD_PATH);
    EXPECT_EQ(os_file_copy_local_to_dfs(dcon, dir_.file("none").c_str(), "$/v", 7, 0, 1),
              OS_FILE_COPY_CODE_NO_SOURCE);
    {
        ScopedSeam sys;
        sys.fail<&ziz_sys_table::open>(EACCES);
        EXPECT_EQ(os_file_copy_local_to_dfs(dcon, src.c_str(), "$/v", 7, 0, 1),
                  OS_FILE_COPY_CODE_OPEN);
    }
    {
        ScopedSeam sys;
        // The source has been opened by the time a read fails, so this case checks that the copy
        // closes what it opened in the DFS as well.
        sys.fail<&ziz_sys_table::pread>(EIO);
        EXPECT_EQ(os_file_copy_local_to_dfs(dcon, src.c_str(), "$/r", 7, 0, 1),
                  OS_FILE_COPY_CODE_READ);
        EXPECT_EQ(fake_->open_files(), 0u);
    }
    fake_->fail("os_dfs_file_write_by_offset", -7030, 1);
    size_t fds = open_fd_count();
    EXPECT_EQ(os_file_copy_local_to_dfs(dcon, src.c_str(), "$/w", 7, 0, 1), -7030);
    EXPECT_EQ(open_fd_count(), fds);
    EXPECT_EQ(fake_->open_files(), 0u);
}

TEST_F(FileCopyBackEndTest, DfsCopyDispatchByPathKinds)
{
    ASSERT_EQ(fake_->start_dfs(), 0);
    void* dcon = global_os_var.dfs_con;
    std::string src = dir_.write("src", pattern(8192));
    dfs_file("/d", pattern(8192, 2));

    // The casts give -32767 and -32768. Both copy counts are refused, although the same kinds of
    // paths are accepted with a count of 2 below.
    EXPECT_EQ(os_dfs_file_copy(dcon, src.c_str(), "$/x", static_cast<int16_t>(0x8001), 1),
              OS_FILE_COPY_CODE_COPIES);
    EXPECT_EQ(os_dfs_file_copy(dcon, "$/d", "$/y", static_cast<int16_t>(0x8000), 1),
              OS_FILE_COPY_CODE_COPIES);
    EXPECT_EQ(os_dfs_file_copy(dcon, src.c_str(), dir_.file("z").c_str(), 1, 1),
              OS_FILE_COPY_CODE_NO_DFS);

    // Overwrite is 0 here, so success also shows that the refused call above did not create "/y".
    // The three copies that follow cover each direction: DFS to DFS, DFS to local and local to
    // DFS.
    EXPECT_EQ(os_dfs_file_copy(dcon, "$/d", "$/y", 2, 0), 0);
    EXPECT_EQ(fake_->last("os_dfs_file_create").texts, std::vector<std::string>{"/y"});
    EXPECT_TRUE(same_bytes(fake_->dfs_path("/d"), fake_->dfs_path("/y")));
    EXPECT_EQ(os_dfs_file_copy(dcon, "$/d", dir_.file("back").c_str(), 2, 0), 0);
    EXPECT_TRUE(same_bytes(fake_->dfs_path("/d"), dir_.file("back")));
    EXPECT_EQ(os_dfs_file_copy(dcon, src.c_str(), "$/up", 2, 0), 0);
    EXPECT_TRUE(same_bytes(src, fake_->dfs_path("/up")));
}

TEST_F(FileCopyBackEndTest, FileCopyThroughTheDfsHonoursTheFlag)
{
    std::string src = dir_.write("src", pattern(16384));
    // Without a connection the copy fails and the log says why.
    EXPECT_EQ(os_file_copy(src.c_str(), "$/a", 0), 0);
    EXPECT_TRUE(logged("ZDFS connection not exist, please check startup arguments"));

    ASSERT_EQ(fake_->start_dfs(3), 0);
    std::string old = dfs_file("/a", pattern(8192, 5));
    // The flag of os_file_copy means "fail if it exists", the reverse of the overwrite argument of
    // the DFS copies, so it has to be inverted on the way. Flag 1 must leave the 8192 old bytes
    // alone.
    EXPECT_EQ(os_file_copy(src.c_str(), "$/a", 1), 0);
    EXPECT_EQ(ziz_test::read_file(old), pattern(8192, 5));
    // Flag 0 replaces an existing DFS file, as it does a local one.
    EXPECT_EQ(os_file_copy(src.c_str(), "$/a", 0), 1);
    EXPECT_TRUE(same_bytes(src, old));
    EXPECT_EQ(os_file_copy(src.c_str(), "$/new", 0), 1);
    EXPECT_EQ(fake_->last("os_dfs_file_create").args.at(2), 3);

    EXPECT_EQ(os_file_copy("$/absent", dir_.file("x").c_str(), 0), 0);
    EXPECT_TRUE(logged("os_file_copy->os_dfs_file_copy error.source: $/absent, dest:" +
                       dir_.file("x") + ", bFailIfExists:0, [CODE:-7153]"));
}

/* ---- Renames ---- */

TEST_F(FileCopyBackEndTest, RenameStaysWithinOneBackEnd)
{
    ASSERT_EQ(fake_->start_asm(), 0);
    ASSERT_EQ(fake_->start_dfs(), 0);
    std::string local = dir_.write("a", "x");
    dfs_file("/d1", "d");
    write_bytes(fake_->asm_path("+DATA/s1"), "s");

    struct Case {
        std::string from, to;
        int32_t answer;
        std::string message;  // empty: nothing logged
    };
    // The order matters. The refused renames across back-ends come first and must leave their
    // sources in place, because the renames that succeed later use the same three sources. Code
    // -2206 stands for paths of different kinds; a failed local rename logs the errno, here 2.
    const std::vector<Case> cases = {
        {local, "$/b", 0,
         "os_file_rename failed! src_name: " + local + ", dest_name: $/b, err_code[-2206]different "
         "path type"},
        {"$/d1", local, 0,
         "os_file_rename failed! src_name: $/d1, dest_name: " + local +
             ", err_code[-2206]different path type"},
        {"+DATA/s1", local, 0, "dest_name: " + local + ", err_code[-2206]different path type"},
        {"+DATA/s1", "$/d9", 0, "src_name: +DATA/s1, dest_name: $/d9, err_code[-2206]"},
        {"$/d1", "$/d2", 1, ""},
        {"+DATA/s1", "+DATA/s2", 1, ""},
        {local, dir_.file("b"), 1, ""},
        {dir_.file("gone"), dir_.file("c"), 0,
         "src_name: " + dir_.file("gone") + ", dest_name: " + dir_.file("c") +
             ", err_code[2]No such file or directory"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(os_file_rename(c.from.c_str(), c.to.c_str()), c.answer) << c.from << " " << c.to;
        if (!c.message.empty()) {
            EXPECT_TRUE(logged(c.message)) << c.message;
        }
    }
    EXPECT_EQ(fake_->last("os_dfs_rename").texts, (std::vector<std::string>{"/d1", "/d2"}));
    EXPECT_TRUE(exists(fake_->dfs_path("/d2")));
    EXPECT_TRUE(exists(fake_->asm_path("+DATA/s2")));
    EXPECT_EQ(ziz_test::read_file(dir_.file("b")), "x");

    // A failure of the back-end becomes the answer 0, and its code goes into the log with the
    // names as the caller gave them, "$" or "+" included.
    fake_->fail("os_dfs_rename", -7777);
    EXPECT_EQ(os_file_rename("$/d2", "$/d3"), 0);
    EXPECT_TRUE(logged("src_name: $/d2, dest_name: $/d3, err_code[-7777] "));
    fake_->fail("os_asm_file_rename", -6007);
    EXPECT_EQ(os_file_rename("+DATA/s2", "+DATA/s3"), 0);
    EXPECT_TRUE(logged("src_name: +DATA/s2, dest_name: +DATA/s3, err_code[-6007] "));
}

/* ---- Swapping directory names ---- */

class FileCopyExchangeTest : public FileCopyTest {
protected:
    void SetUp() override
    {
        FileCopyTest::SetUp();
        first_ = dir_.file("one");
        second_ = dir_.file("two");
        fs::create_directories(first_);
        fs::create_directories(second_);
        // Each directory holds a file with its own digit, so a test can tell which directory has
        // which name after the swap.
        write_bytes(first_ + "/mark", "1");
        write_bytes(second_ + "/mark", "2");
    }
    std::string mark(const std::string& d) const { return ziz_test::read_file(d + "/mark"); }

    std::string first_, second_;
};

TEST_F(FileCopyExchangeTest, SwapsTheNamesAndLeavesNoTemporaryBehind)
{
    ASSERT_EQ(os_dir_exchange_name(first_.c_str(), second_.c_str()), 1);
    EXPECT_EQ(mark(first_), "2");
    EXPECT_EQ(mark(second_), "1");
    // Exactly two entries may remain in the parent folder. A temporary name left over would make
    // it three.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);

    // Trailing separators name the same directories.
    ASSERT_EQ(os_dir_exchange_name((first_ + "/").c_str(), (second_ + "/").c_str()), 1);
    EXPECT_EQ(mark(first_), "1");
}

TEST_F(FileCopyExchangeTest, TakenTemporaryNamesAreSkipped)
{
    // A file, a directory and a dangling link hold the first three names.
    write_bytes(dir_.file("tmpABCDEFGXYZPQfilename0"), "f");
    fs::create_directories(dir_.file("tmpABCDEFGXYZPQfilename1"));
    ASSERT_EQ(symlink("nowhere", dir_.file("tmpABCDEFGXYZPQfilename2").c_str()), 0);
    std::vector<std::string> renames;
    ScopedSeam sys;
    // The hook records the target of each rename and then does the real one. A swap takes three:
    // first to temporary, second to first, temporary to second, so the temporary name is the
    // target of the first.
    sys.replace<&ziz_sys_table::rename>([&](const char* from, const char* to) {
        renames.emplace_back(to);
        return sys.real<&ziz_sys_table::rename>()(from, to);
    });
    ASSERT_EQ(os_dir_exchange_name(first_.c_str(), second_.c_str()), 1);
    ASSERT_EQ(renames.size(), 3u);
    // The numbers 0 to 2 are taken, so 3 is the first free one. The link at number 2 leads
    // nowhere, so a test that followed links would call the name free and replace the link.
    EXPECT_EQ(renames[0], dir_.file("tmpABCDEFGXYZPQfilename3"));
    EXPECT_EQ(ziz_test::read_file(dir_.file("tmpABCDEFGXYZPQfilename0")), "f");
    EXPECT_EQ(mark(first_), "2");
}

TEST_F(FileCopyExchangeTest, AFailedStepUndoesTheStepsBefore)
{
    struct Case {
        int failing_step;  // 0, 1 or 2
        std::string src, dst;
    };
    const std::string temp = dir_.file("tmpABCDEFGXYZPQfilename0");
    // These are the paths of the step that fails, which is what the log must name, not the two
    // arguments of the call.
    const Case cases[] = {
        {0, first_, temp},
        {1, second_, first_},
        {2, temp, second_},
    };
    for (const Case& c : cases) {
        ScopedSeam sys;
        // failing_step renames succeed, then exactly one fails. The limit of 1 is needed because
        // the steps already done are undone by further renames, which must work. Each case leaves
        // both directories as they were, so the next can start from them.
        sys.fail<&ziz_sys_table::rename>(EACCES, c.failing_step, 1);
        EXPECT_EQ(os_dir_exchange_name(first_.c_str(), second_.c_str()), 0) << c.failing_step;
        EXPECT_EQ(mark(first_), "1") << c.failing_step;
        EXPECT_EQ(mark(second_), "2") << c.failing_step;
        EXPECT_FALSE(exists(temp)) << c.failing_step;
        EXPECT_TRUE(logged("huge exchange dir name failed! src_path: [" + c.src +
                           "];  dst_path: [" + c.dst + "]"))
            << c.failing_step;
    }
}

TEST_F(FileCopyExchangeTest, RefusedArguments)
{
    std::string long_path = dir_.path() + "/" + std::string(520, 'a');
    // Refused are a null on either side, a relative path and a path that is too long, again on
    // either side. All of it has to be settled before the first rename, which the call count of 0
    // confirms.
    const std::pair<const char*, const char*> cases[] = {
        {nullptr, second_.c_str()},
        {first_.c_str(), nullptr},
        {"one", second_.c_str()},
        {long_path.c_str(), second_.c_str()},
        {first_.c_str(), long_path.c_str()},
    };
    for (auto [a, b] : cases) {
        ScopedSeam sys;
        sys.count<&ziz_sys_table::rename>();
        EXPECT_EQ(os_dir_exchange_name(a, b), 0);
        EXPECT_EQ(sys.calls<&ziz_sys_table::rename>(), 0);
    }
    EXPECT_EQ(mark(first_), "1");
}

/* ---- Raw-device listings ---- */

class FileCopyRawDevTest : public FileCopyTest {
protected:
    void SetUp() override
    {
        FileCopyTest::SetUp();
        folder_ = dir_.file("dev");
        fs::create_directories(folder_);
        // The names to be listed are the two block devices and the character device 162:1. The
        // other two character devices, 162:0 and 5:0, must be left out, and so must the plain file
        // and the subfolder made below.
        const struct {
            const char* name;
            mode_t kind;
            unsigned major, minor;
        } nodes[] = {
            {"blk_a", S_IFBLK, 7, 201}, {"blk_b", S_IFBLK, 7, 202}, {"raw1", S_IFCHR, 162, 1},
            {"raw0", S_IFCHR, 162, 0},  {"tty", S_IFCHR, 5, 0},
        };
        for (const auto& node : nodes)
            devices_.add(folder_ + "/" + node.name, node.kind, node.major, node.minor);
        write_bytes(folder_ + "/plain", "x");
        fs::create_directories(folder_ + "/sub");
    }
    ziz_test::FakeDevices devices_;
    std::string folder_;
};

TEST_F(FileCopyRawDevTest, ListsBlockDevicesAndRawCharacterDevices)
{
    const std::set<std::string> raw = {"blk_a", "blk_b", "raw1"};
    struct Case {
        uint32_t count;
        int32_t answer;
    };
    // The number found is 3 in each case, even when the slots do not suffice, so a caller can
    // learn how many it needs. The answer is 1 only if all of them fit: 8 and 3 slots do, 2 and 0
    // do not.
    for (Case c : {Case{8, 1}, Case{3, 1}, Case{2, 0}, Case{0, 0}}) {
        // The filler shows what was written: the first byte after the last slot in use must still
        // be '#'. There is room for 8 slots whatever count is passed on, so that byte lies inside
        // the buffer.
        std::vector<char> slots(8 * OS_RAW_DEV_SLOT_SIZE, '#');
        uint32_t found = 99;
        EXPECT_EQ(os_dir_get_raw_dev(folder_.c_str(), slots.data(), c.count, &found), c.answer)
            << c.count;
        EXPECT_EQ(found, 3u);
        std::set<std::string> names;
        for (uint32_t i = 0; i < std::min(c.count, found); i++)
            names.insert(std::string(&slots[i * OS_RAW_DEV_SLOT_SIZE]));
        EXPECT_EQ(names.size(), std::min(c.count, 3u)) << c.count;
        for (const std::string& name : names)
            EXPECT_TRUE(raw.count(name)) << name;
        // Nothing is written past the slots it may fill.
        EXPECT_EQ(slots[std::min(c.count, 3u) * OS_RAW_DEV_SLOT_SIZE], '#') << c.count;
    }
    uint32_t found = 99;
    // No buffer is needed when the count is 0. A folder that cannot be listed answers 0 and sets
    // the number found to 0, replacing the 99.
    EXPECT_EQ(os_dir_get_raw_dev(dir_.file("nowhere").c_str(), nullptr, 0, &found), 0);
    EXPECT_EQ(found, 0u);
}

TEST_F(FileCopyRawDevTest, EntriesWhosePathPasses256BytesAreLeftOut)
{
    // folder + "/" + name of exactly 256 bytes counts; one more does not.
    size_t room = ZQ_PATH_MAX_LEN - folder_.size() - 1;
    ASSERT_GT(room, 1u);
    // The longer name has room + 1 characters and must itself stay within the 255 that Linux file
    // systems commonly allow for one name. Otherwise the length of the name, not of the path,
    // would be tested.
    ASSERT_LT(room, 255u);
    std::string fits = folder_ + "/" + std::string(room, 'f');
    devices_.add(fits, S_IFBLK, 7, 203);
    std::string too_long = folder_ + "/" + std::string(room + 1, 'g');
    devices_.add(too_long, S_IFBLK, 7, 204);
    std::vector<char> slots(8 * OS_RAW_DEV_SLOT_SIZE);
    uint32_t found = 0;
    // The answer stays 1: an entry left out for its length is not an error. The 4 are the three
    // devices of the fixture and the one that just fits.
    EXPECT_EQ(os_dir_get_raw_dev(folder_.c_str(), slots.data(), 8, &found), 1);
    EXPECT_EQ(found, 4u);
}

/* ---- Path utilities ---- */

TEST(FileCopyPaths, ValidPathnameByBackEnd)
{
    struct Case {
        const char* path;
        int32_t flag;
        int32_t answer;
    };
    // Flag 1 is the stricter check: a reserved name such as com1 and a trailing separator are
    // refused with it and accepted with 0. A semicolon, an empty path and a double separator are
    // refused even with 0.
    const Case local[] = {
        {"/data/a.dbf", 1, 1}, {"/data/com1.txt", 1, 0}, {"/data/com1.txt", 0, 1},
        {"/data/a;b", 0, 0},   {"", 0, 0},               {"/data//a", 0, 0},
        {"/data/", 1, 0},      {"/data/", 0, 1},
    };
    for (const Case& c : local)
        EXPECT_EQ(is_valid_pathname(c.path, c.flag), c.answer) << c.path << " " << c.flag;
    EXPECT_EQ(is_valid_pathname(nullptr, 0), 0);
    // Without back-ends a storage-server path is taken as valid, a DFS one not.
    EXPECT_EQ(is_valid_pathname("+DATA/a", 1), 1);
    EXPECT_EQ(is_valid_pathname("$/a", 1), 0);
}

TEST_F(FileCopyBackEndTest, ValidPathnameAsksTheBackEnds)
{
    EXPECT_EQ(is_valid_pathname("+DATA/a", 1), 1);
    EXPECT_EQ(fake_->last("os_asm_path_is_valid").texts, std::vector<std::string>{"+DATA/a"});
    // An injected 0 means "not valid". For the DFS below a negative code is injected instead, and
    // it too must come out as a plain 0, not as the code.
    fake_->fail("os_asm_path_is_valid", 0, 1);
    EXPECT_EQ(is_valid_pathname("+DATA/a", 1), 0);

    EXPECT_EQ(is_valid_pathname("$/d/f", 1), 1);
    EXPECT_EQ(fake_->last("os_dfs_path_is_valid").texts, std::vector<std::string>{"/d/f"});
    fake_->fail("os_dfs_path_is_valid", -5, 1);
    EXPECT_EQ(is_valid_pathname("$/d/f", 1), 0);
}

TEST(FileCopyPaths, PathCompareNormalisesSeparatorsInPlace)
{
    struct Case {
        const char* a;
        const char* b;
        int32_t flag;
        int32_t answer;
        const char* a_after;
    };
    // Equal strings are not enough for the answer 1, as both must be valid names too: "/data/a;b"
    // answers 0 against itself, and "/data/nul" does so under flag 1. The comparison respects
    // case, and the trailing separator removed in the first row is gone from the caller's buffer
    // afterwards.
    const Case cases[] = {
        {"/data/x/", "/data/x", 0, 1, "/data/x"},
        {"/data/x", "/data/x", 1, 1, "/data/x"},
        {"/data/x", "/data/y", 0, 0, "/data/x"},
        {"/data/X", "/data/x", 0, 0, "/data/X"},
        {"/data/a;b", "/data/a;b", 0, 0, "/data/a;b"},
        {"/data/nul", "/data/nul", 1, 0, "/data/nul"},
        {"/data/nul", "/data/nul", 0, 1, "/data/nul"},
    };
    for (const Case& c : cases) {
        // The paths are copied into full-size writable buffers because the function changes its
        // arguments; passing the string literals would not do.
        char a[ZQ_PATH_BUF_LEN];
        char b[ZQ_PATH_BUF_LEN];
        strcpy(a, c.a);
        strcpy(b, c.b);
        EXPECT_EQ(os_fil_path_cmp(a, b, c.flag), c.answer) << c.a << " " << c.b;
        EXPECT_STREQ(a, c.a_after) << c.a;
    }
}

TEST(FileCopyPaths, PostfixIsOneOfThreeExactSuffixes)
{
    // The whole ending from the last dot counts, in lower case. So "a.b.log" and the bare ".log"
    // pass, while "log" has no dot, "a.txt.bak" ends in something else and "dir.log/x" has the
    // suffix on a folder.
    const std::pair<const char*, int32_t> cases[] = {
        {"a.b.log", 1}, {"log", 0},     {"x.LOG", 0},      {"notes.txt", 1}, {"zq.ini", 1},
        {".log", 1},    {"a.txt.bak", 0}, {"a.", 0},       {"a.logs", 0},    {"dir.log/x", 0},
        {"", 0},
    };
    for (auto [name, answer] : cases)
        EXPECT_EQ(os_file_check_postfix(name), answer) << name;
    EXPECT_EQ(os_file_check_postfix(nullptr), 0);
}

/* ---- Mapped and temporary files ---- */

TEST(FileCopyMemMap, MapsAPrivateWritableCopy)
{
    TempDir dir;
    std::string bytes = pattern(2 * kMiB);
    std::string path = dir.write("map", bytes);
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    int32_t code = 99;
    void* map = os_create_mem_map_file(fd, 2, &code);
    // The size is given in MiB, so 2 covers the whole 2 MiB file. The caller must unmap with the
    // length in bytes, as done below.
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(memcmp(map, bytes.data(), bytes.size()), 0);
    // Writing to the mapping would crash the test if it were read-only. One page is enough to show
    // that the change does not reach the file.
    memset(map, 0, 4096);
    // Private: the file keeps its bytes.
    EXPECT_EQ(ziz_test::read_file(path), bytes);
    munmap(map, 2 * kMiB);
    close(fd);
}

TEST(FileCopyMemMap, RefusalsAnswerNullWithTheirCodes)
{
    TempDir dir;
    std::string path = dir.write("map", pattern(kMiB));
    int write_only = open(path.c_str(), O_WRONLY);
    ASSERT_GE(write_only, 0);
    struct Case {
        int32_t fd;
        uint16_t size_mb;
        int32_t code;
    };
    // A size of 0 is refused as a bad argument before mapping is tried. A descriptor open for
    // writing only fails because mmap needs read access even for a private mapping. The numbers -1
    // and 12345 are not open descriptors.
    const Case cases[] = {
        {-1, 1, OS_FILE_CODE_MAP_FAILED},
        {write_only, 0, OS_FILE_CODE_BAD_ARG},
        {write_only, 1, OS_FILE_CODE_MAP_FAILED},
        {12345, 1, OS_FILE_CODE_MAP_FAILED},
    };
    for (const Case& c : cases) {
        int32_t code = 0;
        EXPECT_EQ(os_create_mem_map_file(c.fd, c.size_mb, &code), nullptr) << c.fd;
        EXPECT_EQ(code, c.code) << c.fd << " " << c.size_mb;
    }
    close(write_only);
}

TEST_F(FileCopyTest, TemporaryFileIsNamelessAndSized)
{
    for (uint16_t size_mb : {1, 3}) {
        int fd = os_linux_tmp_file_create(nullptr, size_mb);
        ASSERT_GE(fd, 0);
        struct stat st;
        ASSERT_EQ(fstat(fd, &st), 0);
        EXPECT_EQ(static_cast<uint64_t>(st.st_size), size_mb * kMiB);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // A link count of 0 means that no folder entry names the file, so the system frees it when
        // its last descriptor is closed.
        EXPECT_EQ(st.st_nlink, 0u);
        char c = 1;
        // Reading the very last byte proves that the file reaches its full size. The variable
        // starts at 1, so the 0 must have come from the file.
        EXPECT_EQ(pread(fd, &c, 1, static_cast<off_t>(size_mb * kMiB - 1)), 1);
        EXPECT_EQ(c, 0);
        close(fd);
    }
}

TEST_F(FileCopyTest, TemporaryFileIsClosedWhenItCannotGrow)
{
    size_t fds = open_fd_count();
    {
        ScopedSeam sys;
        // The file is already open when it is grown by pwrite, so this failure has to close it
        // again, which the descriptor count shows. In the second block the open itself fails and
        // there is nothing to close.
        sys.fail<&ziz_sys_table::pwrite>(ENOSPC);
        EXPECT_EQ(os_linux_tmp_file_create(nullptr, 1), -1);
    }
    EXPECT_EQ(open_fd_count(), fds);
    {
        ScopedSeam sys;
        sys.fail<&ziz_sys_table::open>(EMFILE);
        EXPECT_EQ(os_linux_tmp_file_create(nullptr, 1), -1);
    }
}

/* ---- Settings ---- */

TEST_F(FileCopyTest, SettingsReadTheLayerRecord)
{
    EXPECT_EQ(os_get_n_io_thread(), global_os_var.io_thread_count);
    EXPECT_EQ(os_io_timeout_get(), global_os_var.io_timeout);
    // Only the exact value 1 counts as set; 2 and -1 answer 0, so this is not a test for non-zero.
    const std::pair<int32_t, int32_t> zss[] = {{0, 0}, {1, 1}, {2, 0}, {-1, 0}};
    for (auto [value, answer] : zss) {
        global_os_var.zss_env = value;
        EXPECT_EQ(is_zss_env(), answer) << value;
    }
    // New values must show at once, so the getters have to read the record on each call and keep
    // no copy.
    global_os_var.io_thread_count = 6;
    global_os_var.io_timeout = 15;
    EXPECT_EQ(os_get_n_io_thread(), 6);
    EXPECT_EQ(os_io_timeout_get(), 15);
}

/* ---- Further storage-server operations ---- */

TEST_F(FileCopyBackEndTest, StorageServerCopyCountByHandleAndVersion)
{
    struct Case {
        uint32_t version;  // 0: no connection started
        bool connected;
        os_file_handle handle;
        int32_t code;
        int16_t copies;
        uint8_t flag;
    };
    // The back-end is asked for the count in one row only: connected, version 0x3001 and the
    // negative handle, which gives 2 copies and flag 0. The two other handles and version 0x3000
    // succeed with the defaults 0 and 1. The row without a connection comes last because it shuts
    // the storage server down for whatever follows.
    const Case cases[] = {
        {0x3001, true, 5, 0, 0, 1},
        {0x3001, true, 0x40000001, 0, 0, 1},
        {0x3000, true, -5, 0, 0, 1},
        {0x3001, true, -5, 0, 2, 0},
        {0x3001, false, -5, OS_ASM3_CODE_NOT_INIT, 0, 1},
    };
    for (const Case& c : cases) {
        if (c.connected)
            ASSERT_EQ(fake_->start_asm(c.version), 0);
        else
            os_asm_env_deinit();
        // The value 77 is none of the expected results, so it shows that both outputs are written
        // even when the call answers NOT_INIT.
        int16_t copies = 77;
        uint8_t flag = 77;
        EXPECT_EQ(os_asm3_get_file_n_copy(c.handle, &copies, &flag), c.code) << c.version;
        EXPECT_EQ(copies, c.copies) << c.version << " " << c.handle;
        EXPECT_EQ(flag, c.flag) << c.version << " " << c.handle;
    }
    ASSERT_EQ(fake_->start_asm(0x3001), 0);
    // Version 0 counts as not initialised although the connection stands. The call passes null for
    // both outputs, so it must answer without writing through them.
    os_asm_sys_ver_set(0);
    EXPECT_EQ(os_asm3_get_file_n_copy(-5, nullptr, nullptr), OS_ASM3_CODE_NOT_INIT);
    os_asm_sys_ver_set(0x3001);
    fake_->fail("os_asm_get_file_n_copy", -6010);
    int16_t copies = 77;
    uint8_t flag = 77;
    // A failing back-end gives its own code, and the outputs hold the defaults 0 and 1, not the
    // 77.
    EXPECT_EQ(os_asm3_get_file_n_copy(-5, &copies, &flag), -6010);
    EXPECT_EQ(copies, 0);
    EXPECT_EQ(flag, 1);
}

TEST_F(FileCopyBackEndTest, StorageServerRepairAndHistoryGetTheConnection)
{
    EXPECT_EQ(os_asm3_file_au_repair("+DATA/f", 1, 2), OS_ASM3_CODE_NOT_INIT);
    uint32_t count = 9;
    EXPECT_EQ(os_asm3_get_au_rbl_history("+DATA/f", 1, nullptr, 0, &count),
              OS_ASM3_CODE_NOT_INIT);
    EXPECT_EQ(fake_->calls("os_asm_file_au_repair") + fake_->calls("os_asm_get_au_rbl_history"), 0);

    ASSERT_EQ(fake_->start_asm(), 0);
    // The fake records arguments as 64-bit integers, pointers included, so the connection is cast
    // for the comparison.
    const auto con = reinterpret_cast<int64_t>(global_os_var.asm_con);
    EXPECT_EQ(os_asm3_file_au_repair("+DATA/f", 11, 12), 0);
    auto repair = fake_->last("os_asm_file_au_repair");
    EXPECT_EQ(repair.texts, std::vector<std::string>{"+DATA/f"});
    EXPECT_EQ(repair.args.at(0), con);
    EXPECT_EQ(repair.args.at(1), 11);
    EXPECT_EQ(repair.args.at(2), 12);
    EXPECT_NE(repair.args.at(3), 0);  // a message buffer

    char history[64];
    EXPECT_EQ(os_asm3_get_au_rbl_history("+DATA/g", 4, history, 64, &count), 0);
    EXPECT_EQ(count, 0u);
    auto rbl = fake_->last("os_asm_get_au_rbl_history");
    // The list shows the order in which the wrapper passes its values, with the connection added
    // in front. The count pointer is not part of the record; its effect is the 0 checked above, in
    // place of the 9 set before.
    EXPECT_EQ(rbl.args, (std::vector<int64_t>{con, 4, reinterpret_cast<int64_t>(history), 64}));
    fake_->fail("os_asm_file_au_repair", -11);
    EXPECT_EQ(os_asm3_file_au_repair("+DATA/f", 1, 2), -11);
}

/* ---- Further DFS operations ---- */

TEST_F(FileCopyBackEndTest, DfsForwardingAddsTheConnectionAndAdjustsValues)
{
    ASSERT_EQ(fake_->start_dfs(6), 0);
    const auto dcon = reinterpret_cast<int64_t>(global_os_var.dfs_con);
    fake_->set_ep(7, 1000, 2000);

    EXPECT_EQ(os_dfs_add_database("db", 1, 2, 3, 4, 5), 0);
    EXPECT_EQ(fake_->last("os_dfs_add_db").args, (std::vector<int64_t>{dcon, 1, 2, 3, 4, 5}));
    EXPECT_EQ(fake_->last("os_dfs_add_db").texts, std::vector<std::string>{"db"});
    EXPECT_EQ(os_dfs_add_db_file_map(1, 2, 3, 4), 0);
    // The last value arrives as 5 although 4 was passed: the wrapper adds one. The other three go
    // through unchanged.
    EXPECT_EQ(fake_->last("os_dfs_add_dbf_map").args, (std::vector<int64_t>{dcon, 1, 2, 3, 5}));

    // 0xFFFF stands for the current endpoint and is replaced by the 7 set with set_ep. Any other
    // number, such as the 3 below, is passed on as it is.
    EXPECT_EQ(os_dfs_ep_flush(0xFFFF, 42), 0);
    EXPECT_EQ(fake_->last("os_dfs_flush_ep").args, (std::vector<int64_t>{dcon, 7, 42}));
    EXPECT_EQ(os_dfs_ep_flush(3, 43), 0);
    EXPECT_EQ(fake_->last("os_dfs_flush_ep").args, (std::vector<int64_t>{dcon, 3, 43}));

    EXPECT_EQ(os_dfs_set_dfi_page_size(16384), 0);
    // The two setters share one back-end call and differ in the attribute number, 0 for the page
    // size and 1 for the check flag. No connection is passed to it.
    EXPECT_EQ(fake_->last("os_dfs_set_sys_attr").args, (std::vector<int64_t>{0, 16384}));
    EXPECT_EQ(os_dfs_set_dfi_read_extra_check_flag(1), 0);
    EXPECT_EQ(fake_->last("os_dfs_set_sys_attr").args, (std::vector<int64_t>{1, 1}));

    EXPECT_EQ(os_dfs_reset_res_info(1, 2, 3), 0);
    // The third value, 6, is not an argument of the call: the wrapper inserts the number that
    // start_dfs was given.
    EXPECT_EQ(fake_->last("os_dfs_reset_res_info_fun").args, (std::vector<int64_t>{1, 2, 6, 3}));
    uint8_t byte = 0;
    EXPECT_EQ(os_dfs_reg_res_info(9, &byte), 0);
    EXPECT_EQ(byte, 1);
    // The output is optional, so null must be accepted and the registration still made.
    EXPECT_EQ(os_dfs_reg_res_info(9, nullptr), 0);
    EXPECT_EQ(fake_->last("os_dfs_reg_res_info_fun").args, (std::vector<int64_t>{dcon, 9}));

    uint32_t answer = 0;
    EXPECT_EQ(os_dfs_check_log(5, 6, &answer), 0);
    EXPECT_EQ(answer, 1u);
    EXPECT_EQ(fake_->last("os_dfs_check_log_from_zrs").args, (std::vector<int64_t>{dcon, 5, 6}));
    uint32_t length = 9;
    uint64_t next = 0;
    char buffer[16];
    EXPECT_EQ(os_dfs_read_log(8, 2, 3, buffer, sizeof buffer, &length, &next), 0);
    EXPECT_EQ(next, 8u);
    EXPECT_EQ(os_dfs_restore("/bak", 4, 5), 0);
    EXPECT_EQ(fake_->last("os_dfs_restore_fun").texts, std::vector<std::string>{"/bak"});
    EXPECT_EQ(os_dfs_recover(1, 2, 3, 4, nullptr), 0);
    EXPECT_EQ(fake_->last("os_dfs_recover_fun").args, (std::vector<int64_t>{dcon, 1, 2, 3, 4, 0}));

    fake_->fail("os_dfs_restore_fun", -3);
    EXPECT_EQ(os_dfs_restore("/bak", 4, 5), -3);
}

TEST_F(FileCopyBackEndTest, EndpointLsnFillsOnlyTheGivenOutputs)
{
    ASSERT_EQ(fake_->start_dfs(), 0);
    fake_->set_ep(7, 1000, 2000);
    uint64_t lsn1 = 0, lsn2 = 0;
    uint16_t v1 = 0, v2 = 9;
    uint32_t w1 = 0, w2 = 0, w3 = 0;
    EXPECT_EQ(os_get_dfs_ep_lsn(2, 5, &lsn1, &lsn2, &v1, &v2, &w1, &w2, &w3), 0);
    EXPECT_EQ(fake_->last("os_dfs_get_ep_lsn").args.at(1), 2);
    EXPECT_EQ(fake_->last("os_dfs_get_ep_lsn").args.at(2), 5);
    EXPECT_EQ(lsn1, 1000u);
    EXPECT_EQ(lsn2, 2000u);
    EXPECT_EQ(v1, 7);
    EXPECT_EQ(v2, 0);
    // One sum checks three outputs: 1 + 20 + 300 = 321, so w1, w2 and w3 should be 1, 2 and 3. If
    // two of them were exchanged, the sum would differ.
    EXPECT_EQ(w1 + 10 * w2 + 100 * w3, 321u);
    EXPECT_EQ(os_get_dfs_ep_lsn(2, 5, nullptr, &lsn2, nullptr, nullptr, nullptr, nullptr, &w3), 0);

    fake_->fail("os_dfs_get_ep_lsn", -12);
    // The outputs are preset to 5 to show that a failed call leaves them alone, unlike the
    // copy-count query above, which writes defaults.
    lsn1 = 5;
    w3 = 5;
    EXPECT_EQ(os_get_dfs_ep_lsn(2, 5, &lsn1, &lsn2, &v1, &v2, &w1, &w2, &w3), -12);
    EXPECT_EQ(lsn1, 5u);
    EXPECT_EQ(w3, 5u);
}

TEST_F(FileCopyBackEndTest, OpenWithFormatCreatesWithTheMappedCopyCount)
{
    ASSERT_EQ(fake_->start_dfs(), 0);
    // The formats -3 and -4 become -6 and -7; all others here are passed through, -5 included. The
    // expected values are unsigned 16-bit because the create call is recorded that way, -6 as
    // 65530.
    const std::pair<int16_t, uint16_t> cases[] = {
        {-3, static_cast<uint16_t>(-6)}, {-6, static_cast<uint16_t>(-6)},
        {-4, static_cast<uint16_t>(-7)}, {-7, static_cast<uint16_t>(-7)},
        {2, 2},                          {-5, static_cast<uint16_t>(-5)},
    };
    int n = 0;
    for (auto [format, copies] : cases) {
        std::string path = "$/fmt" + std::to_string(n++);
        os_file_handle h = os_dfs_file_open_with_format(path.c_str(), format);
        ASSERT_NE(h, -1) << format;
        EXPECT_TRUE(os_handle_is_dfs(h));
        EXPECT_EQ(fake_->last("os_dfs_file_create").args.at(2), copies) << format;
        os_dfs_file_close(global_os_var.dfs_con, h);
    }
    // A path that is not a DFS one is refused with -1, and the function must not fall back to
    // creating a local file.
    EXPECT_EQ(os_dfs_file_open_with_format(dir_.file("local").c_str(), 2), -1);
    EXPECT_EQ(os_dfs_file_open_with_format("+DATA/x", 2), -1);
    EXPECT_FALSE(exists(dir_.file("local")));
}

TEST_F(FileCopyBackEndTest, HfsReadByHandleKind)
{
    std::string bytes = pattern(10000);
    std::string path = dir_.write("hfs", bytes);
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::vector<char> buffer(4000);
    EXPECT_EQ(os_hfs_file_read(fd, 5000, buffer.data(), 4000), 0);
    EXPECT_EQ(std::string(buffer.data(), 4000), bytes.substr(5000, 4000));
    // From offset 8000 the 10000-byte file has just 2000 bytes left. A read that cannot fill the
    // buffer is an error, not a short success.
    EXPECT_EQ(os_hfs_file_read(fd, 8000, buffer.data(), 4000), OS_FILE_COPY_CODE_READ);
    close(fd);

    ASSERT_EQ(fake_->start_dfs(), 0);
    dfs_file("/h", bytes);
    int32_t h = -1;
    ASSERT_EQ(os_dfs_file_open(global_os_var.dfs_con, "/h", &h), 0);
    // The same function serves both kinds of handle. This one came from the DFS open, so the read
    // must go to os_dfs_file_read_for_hfs and not to the local pread.
    EXPECT_EQ(os_hfs_file_read(h, 100, buffer.data(), 4000), 0);
    EXPECT_EQ(std::string(buffer.data(), 4000), bytes.substr(100, 4000));
    EXPECT_EQ(fake_->last("os_dfs_file_read_for_hfs").args.at(4), -1);
    // A region the DFS does not know.
    EXPECT_EQ(os_hfs_file_read(0x40000999, 0, buffer.data(), 10), OS_HFS_NO_REGION);
    fake_->fail("os_dfs_file_read_for_hfs", -9);
    EXPECT_EQ(os_hfs_file_read(h, 0, buffer.data(), 10), -9);
    os_dfs_file_close(global_os_var.dfs_con, h);
}

}  // namespace
