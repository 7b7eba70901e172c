/* Shared files on HDFS against the stand-in libhdfs, which keeps the
   "default" file system in a temporary folder: handles, reads that follow
   writes, the failure paths with their log lines, listings, tree copies and
   the loader's refusal of a missing or incomplete library. */
#include "os/file_hdfs.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/console.h"
#include "common/hash_table.h"
#include "fake_os_host.h"
#include "log_capture.h"
#include "os/file_aio.h"
#include "os/mutex.h"
#include "os/os_memory.h"
#include "seam.h"
#include "temp_dir.h"
#include "test_paths.h"
#include "wait.h"

namespace {

using ziz_test::FakeOsHost;
using ziz_test::LogCapture;
using ziz_test::read_file;
using ziz_test::ScopedEnv;
using ziz_test::TempDir;

// Looks a counter function up in the library that the code under test has bound, so it reads that
// same copy's state. A missing symbol gives -100, a value none of the tests expects, so the check
// fails instead of the call crashing.
int fake_counter(const char* name)
{
    auto fn = reinterpret_cast<int (*)(void)>(dlsym(hdfs_func.handle, name));
    return fn == nullptr ? -100 : fn();
}

/* The library installed as ZQ_HOME/bin/libhdfs.so, the "default" file
   system in hdfs/, and the share-file part of the I/O system set up as the
   I/O system's start does. */
class HdfsTest : public ::testing::Test {
protected:
    // The environment is set in the initialisers, before a test can call os_file_init_share. The
    // home and root paths come from tmp_, which is therefore declared ahead of them.
    HdfsTest()
        : home_(tmp_.path() + "/home"),
          root_(tmp_.path() + "/hdfs"),
          zq_home_("ZQ_HOME", home_.c_str()),
          hdfs_root_("ZIZ_FAKE_HDFS_ROOT", root_.c_str()),
          fail_("ZIZ_FAKE_HDFS_FAIL", nullptr)
    {
        mkdir(home_.c_str(), 0755);
        mkdir((home_ + "/bin").c_str(), 0755);
        mkdir(root_.c_str(), 0755);
        // The table and its mutex have to exist before the first share call. Resetting the counter
        // makes the first handle of each test 0, which several tests check literally.
        os_sys.share_table = hash_create_from_os(OS_IO_SHARE_TABLE_CELLS);
        os_mutex2_create(&os_sys.share_mutex);
        os_sys.share_counter = 0;
        // Answers the share buffer size parameter from buffer_mib_ and other parameters with 0.
        // The field is read at each call, so a test can change the size between two opens.
        host_.set_handler(6, [this](const FakeOsHost::Call& c) {
            return c.args.at(2) == OS_SHARE_PARA_BUF_SIZE ? buffer_mib_ : 0;
        });
    }

    // The order matters: open handles are closed while the table and the connection still exist,
    // then the connection goes, and the table and mutex are freed last.
    ~HdfsTest() override
    {
        close_leftovers();
        os_file_destroy_share();
        unsetenv("ZIZ_FAKE_HDFS_FAIL");
        hash_table_free_from_os(os_sys.share_table);
        os_sys.share_table = nullptr;
        os_mutex2_free(&os_sys.share_mutex);
    }

    /* Handles a test left open; a record starts with its u32 handle. */
    static void close_leftovers()
    {
        // Each close takes its record out of the table, so the head of the cell moves on until the
        // cell is empty. The loop relies on that removal to end.
        zq_hash_table* t = os_sys.share_table;
        for (uint32_t i = 0; i < t->n_cells; ++i)
            while (t->cells[i].head != nullptr)
                os_file_close_share(*static_cast<int32_t*>(t->cells[i].head));
    }

    /* A copy, not a link: the loader refuses a library that is a link. */
    void install(const char* library)
    {
        // copy_file without an overwrite option reports an error when the target exists, so a
        // second install in one test needs an unlink first. The assertion leaves this helper, not
        // the calling test.
        std::error_code error;
        std::filesystem::copy_file(library, installed(), error);
        ASSERT_FALSE(error) << error.message();
        ::chmod(installed().c_str(), 0755);
    }

    std::string installed() const { return home_ + "/bin/libhdfs.so"; }

    void connect()
    {
        install(ZIZ_FAKE_LIBHDFS);
        ASSERT_EQ(os_file_init_share(), 1);
    }

    static void fail(const char* operations) { setenv("ZIZ_FAKE_HDFS_FAIL", operations, 1); }

    std::string in_hdfs(const std::string& name) const { return root_ + name; }
    bool logged(const std::string& text) const { return !log_.lines_with(text).empty(); }

    // Reads up to 4096 bytes from offset 0. A failed read and an empty file both come back as an
    // empty string, so a test that must tell them apart needs a second check.
    std::string read_all(int32_t handle)
    {
        std::string out(4096, '\0');
        int32_t n = os_file_read_share(nullptr, handle, 0, out.data(), 4096);
        out.resize(n < 0 ? 0 : static_cast<size_t>(n));
        return out;
    }

    // Declared first, so the folder is created before the paths built from it and removed after
    // the other members are destroyed.
    TempDir tmp_;
    std::string home_;
    std::string root_;
    ScopedEnv zq_home_;
    ScopedEnv hdfs_root_;
    ScopedEnv fail_;
    FakeOsHost host_;
    LogCapture log_;
    int64_t buffer_mib_ = 4;
};

TEST_F(HdfsTest, InitBindsAndConnectsOnlyWithACompleteReachableLibrary)
{
    struct Case {
        const char* name;
        const char* library; /* nullptr: none installed */
        const char* failing;
        int32_t expected;
    };
    // Three ways to fail come before the success: no file, a file lacking one required function,
    // and a good file whose connection is refused. A rejected library must leave no handle behind.
    const Case cases[] = {
        {"missing library", nullptr, nullptr, 0},
        {"library without hdfsExists", ZIZ_FAKE_LIBHDFS_INCOMPLETE, nullptr, 0},
        {"connection refused", ZIZ_FAKE_LIBHDFS, "connect", 0},
        {"complete library", ZIZ_FAKE_LIBHDFS, nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's copy, since install does not overwrite. On the first pass
        // there is nothing to remove and the result is ignored.
        unlink(installed().c_str());
        if (c.library != nullptr)
            install(c.library);
        if (c.failing != nullptr)
            fail(c.failing);
        else
            unsetenv("ZIZ_FAKE_HDFS_FAIL");
        EXPECT_EQ(os_file_init_share(), c.expected);
        EXPECT_EQ(os_file_check_init_share(), c.expected);
        EXPECT_EQ(hdfs_func.handle != nullptr, c.expected == 1);
        // After a failed init this yields a negative handle, and the close below is still called
        // with it. Destroy likewise runs after failed inits, so both must tolerate that state.
        int32_t h = os_file_create_share("/x");
        EXPECT_EQ(h >= 0, c.expected == 1);
        os_file_close_share(h);
        os_file_destroy_share();
        EXPECT_EQ(os_file_check_init_share(), 0);
    }
}

TEST_F(HdfsTest, ConnectFailurePrintsOnTheConsole)
{
    install(ZIZ_FAKE_LIBHDFS);
    fail("connect");
    // Console output depends on this global, so it is switched on for the one call and put back
    // before the comparison.
    int32_t saved = enable_aq_print;
    enable_aq_print = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(os_file_init_share(), 0);
    std::string err = testing::internal::GetCapturedStderr();
    enable_aq_print = saved;
    // Compares the whole captured text, so any additional output on stderr during init would fail
    // the test too.
    EXPECT_EQ(err, "connect hdfs fail.\n");
}

TEST_F(HdfsTest, DestroyDisconnectsAndOpenHandlesCanStillBeReleased)
{
    connect();
    int32_t h = os_file_create_share("/a");
    ASSERT_GE(h, 0);
    // RTLD_NOLOAD yields a handle just when the library is already loaded, and takes a reference
    // of its own. That keeps the two counter functions callable after destroy has let go of the
    // library.
    void* lib = dlopen(installed().c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    auto connections = reinterpret_cast<int (*)(void)>(dlsym(lib, "fake_hdfs_live_connections"));
    auto streams = reinterpret_cast<int (*)(void)>(dlsym(lib, "fake_hdfs_live_streams"));
    EXPECT_EQ(connections(), 1);
    EXPECT_EQ(streams(), 1);
    // Destroy closes the open stream as well as the connection, but leaves the record of the
    // handle in the table.
    os_file_destroy_share();
    EXPECT_EQ(connections(), 0);
    EXPECT_EQ(streams(), 0);
    // The test's own reference is dropped before the handle is released. The first close still
    // finds the record and returns 1; the second finds nothing and returns 0.
    dlclose(lib);
    EXPECT_EQ(os_file_close_share(h), 1);
    EXPECT_EQ(os_file_close_share(h), 0);
}

TEST_F(HdfsTest, HandlesCountUpFromZeroAndAreLogged)
{
    connect();
    tmp_.write("hdfs/one", "1");
    tmp_.write("hdfs/two", "2");
    // Opening and creating draw from the same counter, hence 0, 1 and then 2. The last two
    // arguments are the caller's file and line, which reappear in the log line.
    EXPECT_EQ(os_file_open_real_share(nullptr, "/one", 0, "caller.c", 17), 0);
    EXPECT_EQ(os_file_open_real_share(nullptr, "/two", 0, "caller.c", 18), 1);
    EXPECT_EQ(os_file_create_share("/three"), 2);
    EXPECT_TRUE(logged(
        "os_file_open_real_share at (caller.c: 17) success! path: /one handle: 0"));
    EXPECT_TRUE(logged(
        "os_file_open_real_share at (caller.c: 18) success! path: /two handle: 1"));
}

TEST_F(HdfsTest, HandleNumberingWrapsAndPassesOverOpenHandles)
{
    connect();
    ASSERT_EQ(os_file_create_share("/zero"), 0);
    // Trace: /a takes 0xFFFFFFFE and the counter moves to 0xFFFFFFFF, which is skipped. It wraps
    // to 0, held by /zero, so /b gets 1 and the counter ends at 2. The handle of /a is -2 as a
    // signed number, yet valid, so a negative value alone does not prove failure at this point.
    os_sys.share_counter = 0xFFFFFFFEu;
    EXPECT_EQ(os_file_create_share("/a"), static_cast<int32_t>(0xFFFFFFFEu));
    /* 0xFFFFFFFF is never handed out, and 0 is still open. */
    EXPECT_EQ(os_file_create_share("/b"), 1);
    EXPECT_EQ(os_sys.share_counter, 2u);
}

TEST_F(HdfsTest, ReadAfterWriteSeesTheWrittenBytes)
{
    connect();
    tmp_.write("hdfs/data", "hello");
    int32_t h = os_file_open_real_share(nullptr, "/data", 0, "t.c", 1);
    ASSERT_GE(h, 0);
    EXPECT_EQ(os_file_size_in_bytes_share(nullptr, h), 5);
    EXPECT_EQ(read_all(h), "hello");
    // The offset passed is 0, yet the bytes land at the end: writes append. The size goes from 5
    // to 5 + 6 = 11, and the next write makes it 12.
    EXPECT_EQ(os_file_write_share(h, 0, " world", 6), 6);
    EXPECT_EQ(read_file(in_hdfs("/data")), "hello world");
    // The size and the read after a write must reflect the new bytes, although the handle was
    // opened for reading before they existed.
    EXPECT_EQ(os_file_size_in_bytes_share(nullptr, h), 11);
    EXPECT_EQ(os_file_write_share(h, 0, "!", 1), 1);
    EXPECT_EQ(read_all(h), "hello world!");

    std::string part(3, '\0');
    // Reads do honour the offset: byte 6 of "hello world!" starts "wor". An offset of 100, beyond
    // the 12 bytes, gives 0 bytes and not the -1 of an error.
    EXPECT_EQ(os_file_read_share(nullptr, h, 6, part.data(), 3), 3);
    EXPECT_EQ(part, "wor");
    EXPECT_EQ(os_file_read_share(nullptr, h, 100, part.data(), 3), 0);

    EXPECT_TRUE(logged("os_file_write_share  success! handle: " + std::to_string(h)));
    // One line exactly, because the other write of this test had length 1.
    EXPECT_EQ(log_.lines_with("length: 6 write_size 6").size(), 1u);
    EXPECT_EQ(os_file_close_share(h), 1);
    EXPECT_TRUE(logged("os_file_close_normal_share success! handle: " + std::to_string(h)));
    EXPECT_EQ(fake_counter("fake_hdfs_live_streams"), 0);
}

TEST_F(HdfsTest, CreatedFileIsWrittenAndReadThroughItsHandle)
{
    connect();
    tmp_.write("hdfs/old", "previous contents");
    int32_t h = os_file_create_share("/old");
    ASSERT_GE(h, 0);
    // Creating over an existing file empties it at once, before anything is written.
    EXPECT_EQ(read_file(in_hdfs("/old")), "");
    // The handle from a create can also be read, and a file without bytes reads as empty.
    EXPECT_EQ(read_all(h), "");
    EXPECT_EQ(os_file_write_share(h, 0, "page", 4), 4);
    EXPECT_EQ(read_all(h), "page");
    EXPECT_EQ(os_file_flush_share(h), 1);
    EXPECT_EQ(os_file_close_normal_share(h), 1);
    EXPECT_EQ(read_file(in_hdfs("/old")), "page");
    EXPECT_EQ(fake_counter("fake_hdfs_live_streams"), 0);
}

TEST_F(HdfsTest, StreamsUseTheConfiguredBufferSize)
{
    connect();
    tmp_.write("hdfs/f", "x");
    struct Case {
        int64_t mib;
        int expected;
    };
    // MiB are turned into bytes, 4 giving 4194304. Zero and negative settings give 0. Large ones
    // are capped at 2047 MiB, or 2146435072 bytes, since 2048 << 20 would no longer fit a signed
    // 32-bit int.
    const Case cases[] = {{4, 4 << 20}, {0, 0}, {-3, 0}, {1 << 20, 2047 << 20}};
    for (const Case& c : cases) {
        buffer_mib_ = c.mib;
        // Each case opens the file again because the buffer size is chosen when the stream is
        // opened.
        int32_t h = os_file_open_real_share(nullptr, "/f", 0, "t.c", 1);
        ASSERT_GE(h, 0);
        EXPECT_EQ(fake_counter("fake_hdfs_last_buffer_size"), c.expected) << c.mib;
        os_file_close_share(h);
    }
}

TEST_F(HdfsTest, UnregisteredHandlesAreRefused)
{
    connect();
    char buf[8];
    // Nothing has been opened, so even 0, normally the first handle, is unknown here. Read, size
    // and write answer -1, while flush and both closes answer 0, so callers must not test them all
    // alike.
    for (int32_t h : {-1, 0, 5, 0x7FFFFFFF}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(os_file_read_share(nullptr, h, 0, buf, sizeof(buf)), -1);
        EXPECT_EQ(os_file_size_in_bytes_share(nullptr, h), -1);
        EXPECT_EQ(os_file_write_share(h, 0, "x", 1), -1);
        EXPECT_EQ(os_file_flush_share(h), 0);
        EXPECT_EQ(os_file_close_normal_share(h), 0);
        EXPECT_EQ(os_file_close_share(h), 0);
    }
    EXPECT_TRUE(log_.lines_with("os_file_write_share").empty());
}

TEST_F(HdfsTest, OpenFailuresAreLoggedAndLeaveNoStreamOpen)
{
    connect();
    tmp_.write("hdfs/f", "x");
    struct Case {
        const char* failing;
        const char* path;
        std::string message;
    };
    // Code 5 is EIO, with the text strerror gives for it; the missing file below yields code 2,
    // ENOENT.
    const std::string tail = "path : /f, file_name: src.c, file_line: 42, code: 5, desc: "
                             "Input/output error";
    // Number 1 in the message is the read stream and 2 the append stream. In the second case the
    // read stream is already open when the append fails, so a live count of 0 shows that it was
    // closed again.
    const Case cases[] = {
        {"open_read", "/f", "os_file_open_real_share hdfs_func.hdfsOpenFile[1] error! " + tail},
        {"open_append", "/f", "os_file_open_real_share hdfs_func.hdfsOpenFile[2] error! " + tail},
        {"", "/missing",
         "os_file_open_real_share hdfs_func.hdfsOpenFile[1] error! path : /missing, "
         "file_name: src.c, file_line: 42, code: 2, desc: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        fail(c.failing);
        EXPECT_EQ(os_file_open_real_share(nullptr, c.path, 0, "src.c", 42), -1);
        EXPECT_TRUE(logged(c.message));
        EXPECT_EQ(fake_counter("fake_hdfs_live_streams"), 0);
    }
    unsetenv("ZIZ_FAKE_HDFS_FAIL");
    // The handle is 0: the failed opens before it used up no numbers.
    EXPECT_EQ(os_file_open_real_share(nullptr, "/f", 0, "src.c", 43), 0);
}

TEST_F(HdfsTest, PathsLongerThanARecordHoldsAreRefused)
{
    connect();
    // The length is 1 + 200 + 1 + (OS_SHARE_PATH_MAX - 202), exactly the limit. The slash in the
    // middle keeps the path from being one single file name, which common Linux file systems limit
    // to 255 bytes.
    std::string fits =
        "/" + std::string(200, 'd') + "/" + std::string(OS_SHARE_PATH_MAX - 202, 'p');
    ASSERT_EQ(fits.size(), static_cast<size_t>(OS_SHARE_PATH_MAX));
    std::string longer = fits + "q";
    EXPECT_GE(os_file_create_share(fits.c_str()), 0);
    EXPECT_EQ(os_file_create_share(longer.c_str()), -1);
    EXPECT_EQ(os_file_open_real_share(nullptr, longer.c_str(), 0, "src.c", 9), -1);
    EXPECT_TRUE(logged("hdfsOpenFile[1] error!"));
    // One live stream, that of the path that fitted; the two refused calls left none.
    EXPECT_EQ(fake_counter("fake_hdfs_live_streams"), 1);
}

// Takes the place of malloc in the system table, so that allocating a handle record fails.
void* failing_malloc(size_t) { return nullptr; }

TEST_F(HdfsTest, NoRecordMemoryUndoesTheOpen)
{
    connect();
    tmp_.write("hdfs/f", "x");
    int32_t opened = 0;
    int32_t created = 0;
    {
        // The seam is confined to this block and the results are kept outside it, so the checks do
        // not run with a failing malloc.
        ziz_test::ScopedSeam seam;
        seam.set<&ziz_sys_table::malloc>(failing_malloc);
        opened = os_file_open_real_share(nullptr, "/f", 0, "src.c", 7);
        created = os_file_create_share("/new");
    }
    EXPECT_EQ(opened, -1);
    EXPECT_EQ(created, -1);
    EXPECT_TRUE(logged("os_file_open_real_share os_malloc error! path : /f, file_name: src.c, "
                       "file_line: 7, code: 12, desc: Cannot allocate memory"));
    // Undoing a create also removes the new file, whereas undoing an open leaves the existing file
    // and its contents alone.
    EXPECT_EQ(access(in_hdfs("/new").c_str(), F_OK), -1);
    EXPECT_EQ(read_file(in_hdfs("/f")), "x");
    EXPECT_EQ(fake_counter("fake_hdfs_live_streams"), 0);
}

TEST_F(HdfsTest, WriteAndCloseFailuresAreReported)
{
    connect();
    tmp_.write("hdfs/f", "x");
    int32_t h = os_file_open_real_share(nullptr, "/f", 0, "t.c", 1);
    ASSERT_GE(h, 0);
    // A write counts as done when its flush has succeeded too: a failing hflush turns the result
    // into -1 just as a failing write does.
    for (const char* op : {"write", "hflush"}) {
        SCOPED_TRACE(op);
        fail(op);
        EXPECT_EQ(os_file_write_share(h, 0, "y", 1), -1);
    }
    fail("hflush");
    EXPECT_EQ(os_file_flush_share(h), 0);
    fail("close");
    EXPECT_EQ(os_file_close_normal_share(h), 0);
    unsetenv("ZIZ_FAKE_HDFS_FAIL");
    /* The record is gone even though HDFS refused the close. */
    EXPECT_EQ(os_file_close_normal_share(h), 0);
    // Both streams are gone as well, despite the refused close, so a failed close leaks nothing
    // and must not be retried.
    EXPECT_EQ(fake_counter("fake_hdfs_live_streams"), 0);
}

TEST_F(HdfsTest, ReadFailsWhenTheStaleStreamCannotBeReopened)
{
    connect();
    tmp_.write("hdfs/f", "abc");
    int32_t h = os_file_open_real_share(nullptr, "/f", 0, "t.c", 1);
    // The write makes the handle's read stream stale, so the next read or size query has to open a
    // new one, which the failure set below prevents.
    ASSERT_EQ(os_file_write_share(h, 0, "d", 1), 1);
    fail("open_read");
    EXPECT_EQ(read_all(h), "");
    // Confirms an actual error, which the empty string from read_all cannot show by itself.
    EXPECT_EQ(os_file_size_in_bytes_share(nullptr, h), -1);
    unsetenv("ZIZ_FAKE_HDFS_FAIL");
    // The failed reopening did not spoil the handle: once opening works again, the same handle
    // reads "abc" plus the appended "d".
    EXPECT_EQ(read_all(h), "abcd");
    os_file_close_share(h);
}

TEST_F(HdfsTest, DeleteAndExistence)
{
    connect();
    tmp_.write("hdfs/f", "x");
    mkdir(in_hdfs("/d").c_str(), 0755);
    tmp_.write("hdfs/d/inner", "y");
    EXPECT_EQ(os_file_is_exist_share("/f"), 1);
    EXPECT_EQ(os_file_is_exist_share("/d"), 1);
    EXPECT_EQ(os_file_is_exist_share("/none"), 0);
    // A null path counts as a file that does not exist.
    EXPECT_EQ(os_file_is_exist_share(nullptr), 0);
    EXPECT_EQ(os_file_delete_share("/f"), 1);
    EXPECT_EQ(os_file_delete_share("/f"), 0);
    // The directory still holds a file, so this delete has to be recursive.
    EXPECT_EQ(os_dir_delete_share("/d"), 1);
    EXPECT_EQ(access(in_hdfs("/d").c_str(), F_OK), -1);
    EXPECT_EQ(os_file_is_exist_share("/d"), 0);
    tmp_.write("hdfs/g", "x");
    fail("delete");
    EXPECT_EQ(os_file_delete_share("/g"), 0);
    // A refused delete must leave the file where it was.
    EXPECT_EQ(os_file_is_exist_share("/g"), 1);
}

TEST_F(HdfsTest, ListingGivesNamesAndKinds)
{
    connect();
    mkdir(in_hdfs("/d").c_str(), 0755);
    mkdir(in_hdfs("/d/sub").c_str(), 0755);
    tmp_.write("hdfs/d/file", "x");
    // Starts at -1 so that a count left unset by the call would show.
    int32_t n = -1;
    hdfsFileInfo* entries = os_dir_get_list_share("/d", &n);
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(n, 2);
    struct Expected {
        const char* name;
        uint8_t kind;
    };
    // The names are full paths, not bare entry names, and the comparison depends on the file being
    // listed before the subdirectory.
    const Expected expected[] = {{"/d/file", 'F'}, {"/d/sub", 'D'}};
    for (int i = 0; i < 2; ++i) {
        char name[OS_SHARE_NAME_BUF_SIZE];
        uint8_t kind = 0;
        os_dir_file_info_share(entries, i, name, &kind);
        EXPECT_STREQ(name, expected[i].name);
        EXPECT_EQ(kind, expected[i].kind);
        kind = 0;
        // Either output may be null: here the name is left out, and the next test leaves out the
        // kind.
        os_dir_file_info_share(entries, i, nullptr, &kind);
        EXPECT_EQ(kind, expected[i].kind);
    }
    os_dir_free_list_share(entries, n);

    // A failed listing gives null and sets the count to 0, so a loop over the count does nothing.
    // Freeing a null list is allowed.
    n = -1;
    EXPECT_EQ(os_dir_get_list_share("/none", &n), nullptr);
    EXPECT_EQ(n, 0);
    fail("list");
    EXPECT_EQ(os_dir_get_list_share("/d", &n), nullptr);
    os_dir_free_list_share(nullptr, 0);
}

TEST_F(HdfsTest, EntryNamesAreCutToTheNameBuffer)
{
    connect();
    std::string dir = "/" + std::string(200, 'd');
    std::string file(200, 'f');
    ASSERT_EQ(mkdir(in_hdfs(dir).c_str(), 0755), 0);
    tmp_.write("hdfs" + dir + "/" + file, "x");
    int32_t n = 0;
    hdfsFileInfo* entries = os_dir_get_list_share(dir.c_str(), &n);
    ASSERT_EQ(n, 1);
    // The full name has 201 + 1 + 200 = 402 characters. The 16 extra '#' bytes lie behind the real
    // buffer size, and the first of them must survive, which shows that the copy stopped in time.
    std::string name(OS_SHARE_NAME_BUF_SIZE + 16, '#');
    os_dir_file_info_share(entries, 0, name.data(), nullptr);
    EXPECT_EQ(std::string(name.c_str()), (dir + "/" + file).substr(0, OS_SHARE_PATH_MAX));
    EXPECT_EQ(name[OS_SHARE_NAME_BUF_SIZE], '#');
    os_dir_free_list_share(entries, n);
}

TEST_F(HdfsTest, TreesCopyBothWays)
{
    connect();
    mkdir(in_hdfs("/tree").c_str(), 0755);
    mkdir(in_hdfs("/tree/sub").c_str(), 0755);
    tmp_.write("hdfs/tree/a", "alpha");
    tmp_.write("hdfs/tree/sub/b", "beta");
    std::string local = tmp_.path() + "/local";
    // The local folder does not exist yet, so the contents of the tree land directly in it,
    // subdirectories included.
    EXPECT_EQ(os_dir_copy_from_share("/tree", local.c_str(), 0), 1);
    EXPECT_EQ(read_file(local + "/a"), "alpha");
    EXPECT_EQ(read_file(local + "/sub/b"), "beta");

    // A file added locally shows that the way back copies the folder as it is now, and not merely
    // what came from HDFS.
    tmp_.write("local/c", "gamma");
    EXPECT_EQ(os_dir_copy_to_share(local.c_str(), "/back", 0), 1);
    EXPECT_EQ(read_file(in_hdfs("/back/c")), "gamma");
    EXPECT_EQ(read_file(in_hdfs("/back/sub/b")), "beta");
    // Each copy needs a second connection for the local side. A count of 1 means those were closed
    // and the shared connection is still up.
    EXPECT_EQ(fake_counter("fake_hdfs_live_connections"), 1);
}

TEST_F(HdfsTest, CopyFailuresAreLoggedAndDisconnectTheLocalSide)
{
    connect();
    std::string local = tmp_.path() + "/out";
    struct Case {
        const char* failing;
        bool from_share;
        std::string message;
    };
    const std::string args = "source: /src, dest: " + local + ", flag: 7, code: 5, desc: "
                             "Input/output error";
    // The connection for the local side has its own failure name, so it can be refused while the
    // shared connection stays up. Both directions are tried with each failure, as each has its own
    // log text.
    const Case cases[] = {
        {"connect_local", true, "os_dir_copy_from_share hdfs_func.hdfsConnect error! " + args},
        {"connect_local", false, "os_dir_copy_to_share hdfs_func.hdfsConnect error! " + args},
        {"copy", true, "os_dir_copy_from_share hdfs_func.hdfsCopy error! " + args},
        {"copy", false, "os_dir_copy_to_share hdfs_func.hdfsCopy error! " + args},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        fail(c.failing);
        int32_t rc = c.from_share ? os_dir_copy_from_share("/src", local.c_str(), 7)
                                  : os_dir_copy_to_share("/src", local.c_str(), 7);
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(logged(c.message));
        // Checked after every case: a failed copy must drop its local connection without touching
        // the shared one.
        EXPECT_EQ(fake_counter("fake_hdfs_live_connections"), 1);
    }
}

TEST_F(HdfsTest, OperationsWithoutAConnectionFail)
{
    // connect() is left out on purpose: each call has to return its usual failure value without a
    // bound library. The listing still sets its count to 0.
    char buf[4];
    int32_t n = -1;
    EXPECT_EQ(os_file_create_share("/a"), -1);
    EXPECT_EQ(os_file_open_real_share(nullptr, "/a", 0, "t.c", 1), -1);
    EXPECT_EQ(os_file_read_share(nullptr, 0, 0, buf, 4), -1);
    EXPECT_EQ(os_file_is_exist_share("/a"), 0);
    EXPECT_EQ(os_file_delete_share("/a"), 0);
    EXPECT_EQ(os_dir_get_list_share("/", &n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(os_dir_copy_from_share("/a", "/b", 0), 0);
    EXPECT_EQ(os_file_flush_inner_share(nullptr), 0);
}

/* Writers and readers of one handle while others use their own: every read
   sees a prefix of what was written, never bytes of a closed stream. */
TEST_F(HdfsTest, ConcurrentReadersAndWritersKeepTheirHandlesApart)
{
    connect();
    // Each of the 3 handles gets one writer and two readers, 9 threads in all. A writer appends 40
    // single letters, so a file ends at 40 bytes.
    constexpr int kHandles = 3;
    constexpr int kWrites = 40;
    std::vector<int32_t> handles;
    for (int i = 0; i < kHandles; ++i) {
        std::string name = "/c" + std::to_string(i);
        handles.push_back(os_file_create_share(name.c_str()));
        ASSERT_GE(handles.back(), 0);
    }
    // The threads count mismatches here instead of asserting themselves; the total is checked once
    // they have been joined.
    std::atomic<int> bad{0};
    std::vector<ziz_test::Thread> threads;
    for (int i = 0; i < kHandles; ++i) {
        int32_t h = handles[static_cast<size_t>(i)];
        char letter = static_cast<char>('a' + i);
        // The handle and letter are captured by value because they are locals of this loop pass.
        // The counter can be taken by reference since it outlives the joined threads.
        threads.emplace_back("writer " + std::to_string(i), [h, letter, &bad] {
            for (int k = 0; k < kWrites; ++k)
                if (os_file_write_share(h, 0, &letter, 1) != 1)
                    ++bad;
        });
        for (int r = 0; r < 2; ++r) {
            const std::string name = "reader " + std::to_string(i) + "." + std::to_string(r);
            threads.emplace_back(name, [h, letter, &bad] {
                for (int k = 0; k < kWrites; ++k) {
                    char buf[kWrites + 1];
                    int32_t n = os_file_read_share(nullptr, h, 0, buf, kWrites);
                    // A negative count is caught first, before it could be cast to a huge size_t.
                    // Any length from 0 to 40 is accepted, but each byte must be this handle's
                    // letter; another letter would mean that two handles got mixed up.
                    if (n < 0 || std::string(buf, static_cast<size_t>(n)) !=
                                     std::string(static_cast<size_t>(n), letter))
                        ++bad;
                }
            });
        }
    }
    for (ziz_test::Thread& t : threads)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    for (int i = 0; i < kHandles; ++i) {
        int32_t h = handles[static_cast<size_t>(i)];
        // With the writers finished, all 40 letters must be there, so no append was lost among the
        // concurrent reads.
        EXPECT_EQ(read_all(h), std::string(kWrites, static_cast<char>('a' + i)));
        EXPECT_EQ(os_file_close_share(h), 1);
    }
}

}  // namespace
