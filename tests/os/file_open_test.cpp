/* Tests of opening, creating, closing, locking and deleting files: local
   files in a private folder, a file shown as a block device as the raw
   device, and the fake
   storage-server and DFS back-ends for the dispatch to them. */
#include "os/file_open.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command.h"
#include "fake_backends.h"
#include "fake_devices.h"
#include "fake_os_host.h"
#include "seam.h"
#include "base/console.h"
#include "base/path.h"
#include "log_capture.h"
#include "os/file_rw.h"
#include "os/os_settings.h"
#include "temp_dir.h"
#include "wait.h"

namespace {

using ziz_test::FakeBackends;
using ziz_test::FakeOsHost;
using ziz_test::LogCapture;
using ziz_test::run_child;
using ziz_test::run_command;
using ziz_test::ScopedSeam;
using ziz_test::TempDir;

// Counts the entries of /proc/self/fd, which include "." and ".." and the descriptor that opendir
// itself uses. The figure is therefore higher than the number of files the test holds, and only
// the difference between two calls means anything. The tests take it before and after a failing
// call to show that no descriptor was left open.
int open_descriptor_count()
{
    int n = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dir != nullptr && readdir(dir) != nullptr)
        ++n;
    if (dir != nullptr)
        closedir(dir);
    return n;
}

// F_GETFD fails with EBADF on a number that is not open. The answer is about the number and not
// about the file: if another open has taken the number meanwhile, this answers true again.
bool fd_is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

int status_flags(int fd) { return fcntl(fd, F_GETFL); }

/* Permissions do not bind root: the seam refuses read-write opens instead. */
void refuse_write_opens(ScopedSeam& sys)
{
    // The lambda keeps a reference to the seam, so it works only while that ScopedSeam lives.
    // Creations are refused too when they ask for read-write access, which the permission test
    // below relies on.
    sys.replace<&ziz_sys_table::open>([&sys](const char* p, int flags, mode_t mode) {
        // The access mode is a field of values and not a set of separate bits, as O_RDONLY is 0 on
        // Linux. It has to be cut out with O_ACCMODE before it is compared. Read-only opens go on
        // to the real call, which is what lets a fallback succeed.
        if ((flags & O_ACCMODE) == O_RDWR) {
            // The code under test builds its message and its number 13 from errno, so errno has to
            // be set along with the -1.
            errno = EACCES;
            return -1;
        }
        return sys.real<&ziz_sys_table::open>()(p, flags, mode);
    });
}

/* Each test starts from the default settings and leaves them as found. */
class FileOpenTest : public testing::Test {
protected:
    // The whole settings structure is saved, but only four fields are set to zero. Other fields,
    // such as page_size and region_mode, start with whatever the process holds, and a test that
    // depends on one sets it itself.
    void SetUp() override
    {
        saved_ = global_os_var;
        global_os_var.direct_io = 0;
        global_os_var.zero_fill = 0;
        global_os_var.trace_flag = 0;
        global_os_var.fast_extend = 0;
    }
    // Runs after a failed ASSERT as well, so a test may change any field of global_os_var and
    // return early without passing the change on to the next test.
    void TearDown() override { global_os_var = saved_; }

    std::string make_file(const std::string& name, const std::string& bytes = "abc")
    {
        return dir_.write(name, bytes);
    }

    // googletest builds a new fixture object for each test, so every test has its own folder and
    // names like "data" can be used again. As the first member it is also destroyed last, after
    // the log capture.
    TempDir dir_;
    LogCapture log_;

private:
    os_var saved_{};
};

/* ---- Opening local files ---- */

TEST_F(FileOpenTest, LowRealOpensWithTheAskedAccessAndDirectFlags)
{
    std::string path = make_file("data", std::string(4096, 'x'));
    struct Case {
        uint32_t option_bits;
        int32_t direct_io;
        int32_t read_only;
        int access;
        bool direct;
    };
    // Direct access is expected when either the option bit or the setting asks for it, whatever
    // the access mode. The last row passes another option bit, 0x01, which must leave the flags
    // alone.
    const Case cases[] = {
        {0, 0, 0, O_RDWR, false},
        {0, 0, 1, O_RDONLY, false},
        {OS_FILE_OPT_DIRECT, 0, 0, O_RDWR, true},
        {0, 1, 1, O_RDONLY, true},
        {0x01, 0, 0, O_RDWR, false},
    };
    for (const Case& c : cases) {
        // Set for each row and not only where it is 1, because the last row follows one with the
        // setting on and expects it off again.
        global_os_var.direct_io = c.direct_io;
        int fd = os_file_open_low_real(path.c_str(), c.option_bits, 0, c.read_only, __FILE__,
                                       __LINE__);
        ASSERT_GE(fd, 0) << c.option_bits << " " << c.direct_io;
        int flags = status_flags(fd);
        EXPECT_EQ(flags & O_ACCMODE, c.access);
        EXPECT_EQ((flags & O_DIRECT) != 0, c.direct) << c.option_bits << " " << c.direct_io;
        // On Linux O_SYNC consists of several bits and includes O_DSYNC. Comparing with the whole
        // mask makes sure that O_DSYNC alone does not pass for it, which a test for non-zero would
        // allow.
        EXPECT_EQ((flags & O_SYNC) == O_SYNC, c.direct);
        close(fd);
    }
}

TEST_F(FileOpenTest, LowRealRefusesDirectoriesSocketsAndLinks)
{
    std::string target = make_file("target");
    std::string link = dir_.file("link");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    std::string sub = dir_.file("sub");
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    int before = open_descriptor_count();
    // Both paths are opened read-only. A read-write open of a directory is refused by the kernel
    // with EISDIR, so only a read-only one gets as far as the type check. The link leads to a
    // regular file that opens by itself, as shown below, so its refusal is about the link.
    for (const std::string& path : {link, sub}) {
        EXPECT_EQ(os_file_open_low_real(path.c_str(), 0, 0, 1, __FILE__, __LINE__), -1) << path;
        EXPECT_EQ(log_.lines_with("os_file_open_low_real type error! path : " + path).size(), 1u)
            << path;
    }
    EXPECT_EQ(open_descriptor_count(), before);
    /* The link's target itself opens. */
    int fd = os_file_open_low_real(target.c_str(), 0, 0, 0, __FILE__, __LINE__);
    EXPECT_GE(fd, 0);
    close(fd);
}

TEST_F(FileOpenTest, LowRealLogsFailuresExceptUnderDev)
{
    std::string missing = dir_.file("missing");
    EXPECT_EQ(os_file_open_low_real(missing.c_str(), 0, 0, 0, __FILE__, __LINE__), -1);
    auto lines = log_.lines_with("os_file_open_low_real error! desc: No such file or directory, path: " +
                                 missing + ", code: 2");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[ERROR]"), std::string::npos);

    // The same kind of failure as above, a name that does not exist, but under /dev it must answer
    // -1 without any log line that holds the path.
    EXPECT_EQ(os_file_open_low_real("/dev/zq_no_such_device", 0, 0, 0, __FILE__, __LINE__), -1);
    EXPECT_TRUE(log_.lines_with("/dev/zq_no_such_device").empty());
}

TEST_F(FileOpenTest, OpenRealFallsBackToReadOnly)
{
    std::string path = make_file("data");
    ScopedSeam sys;
    refuse_write_opens(sys);
    int fd = os_file_open_real(path.c_str(), 0, 0, __FILE__, __LINE__);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(status_flags(fd) & O_ACCMODE, O_RDONLY);
    // One call asks for read-write access and is refused by the seam, the second asks for
    // read-only access and succeeds. The count is taken before the read-only function below adds
    // its own call.
    EXPECT_EQ(sys.calls<&ziz_sys_table::open>(), 2);
    EXPECT_EQ(log_.lines_with("os_file_open_low_real error! desc: Permission denied, path: " + path +
                              ", code: 13")
                  .size(),
              1u);
    close(fd);

    int ro = os_file_open_readonly_real(path.c_str(), 0, __FILE__, __LINE__);
    ASSERT_GE(ro, 0);
    EXPECT_EQ(status_flags(ro) & O_ACCMODE, O_RDONLY);
    close(ro);
}

TEST_F(FileOpenTest, NormalOpensTakeRegularFilesOnly)
{
    std::string regular = make_file("regular");
    std::string link = dir_.file("link");
    ASSERT_EQ(symlink(regular.c_str(), link.c_str()), 0);
    std::string fifo = dir_.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string sub = dir_.file("sub");
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    std::string missing = dir_.file("missing");

    struct Case {
        const char* name;
        os_file_handle (*open)(const char*, int32_t);
        std::string path;
        int32_t log_flag;
        bool opens;
        std::string line;  /* expected log line, empty for none */
    };
    // The number in ISREG() is the decimal st_mode. A FIFO made with 0600 gives 4096 + 384 = 4480,
    // and a directory made with 0700 gives 16384 + 448 = 16832. A read-write open of a directory
    // never gets that far, since the kernel answers EISDIR, hence code 21. The FIFO rows use the
    // read-write function because a blocking read-only open would wait for a writer.
    const Case cases[] = {
        {"rw regular", os_file_open_normal_rw, regular, 1, true, ""},
        {"rw link to regular", os_file_open_normal_rw, link, 1, true, ""},
        {"rd regular", os_file_open_normal_rd, regular, 1, true, ""},
        {"rw fifo", os_file_open_normal_rw, fifo, 1, false,
         "os_file_open_normal_rw error! path: '" + fifo + "', ISREG(4480)"},
        {"rw fifo quiet", os_file_open_normal_rw, fifo, 0, false, ""},
        {"rd directory", os_file_open_normal_rd, sub, 1, false,
         "os_file_open_normal_rd error! path: '" + sub + "', ISREG(16832)"},
        {"rw directory", os_file_open_normal_rw, sub, 1, false,
         "os_file_open_normal_rw error! path: '" + sub + "', code: 21, desc: Is a directory"},
        {"rd missing", os_file_open_normal_rd, missing, 1, false,
         "os_file_open_normal_rd error! path: '" + missing +
             "', code: 2, desc: No such file or directory"},
        {"rd missing quiet", os_file_open_normal_rd, missing, 0, false, ""},
    };
    int before = open_descriptor_count();
    for (const Case& c : cases) {
        // A capture for each row, so that the counts of one and none below concern this row alone
        // and not what earlier rows logged.
        LogCapture log;
        int fd = c.open(c.path.c_str(), c.log_flag);
        EXPECT_EQ(fd >= 0, c.opens) << c.name;
        if (fd >= 0)
            close(fd);
        if (c.line.empty()) {
            EXPECT_TRUE(log.lines_with("os_file_open_normal").empty()) << c.name;
        } else {
            EXPECT_EQ(log.lines_with(c.line).size(), 1u) << c.name;
        }
    }
    // Covers the whole table: a file that was opened, examined and then refused for its type must
    // have been closed again, or the count would have grown.
    EXPECT_EQ(open_descriptor_count(), before);
}

TEST_F(FileOpenTest, NormalOpenRefusesAFileItCannotExamine)
{
    std::string path = make_file("data");
    ScopedSeam sys;
    // The open itself succeeds and only the examination of the descriptor fails, so the function
    // has a descriptor to give back before it answers -1. Code 5 in the expected line is EIO, the
    // error set here.
    sys.fail<&ziz_sys_table::fstat>(EIO);
    int before = open_descriptor_count();
    EXPECT_EQ(os_file_open_normal_rw(path.c_str(), 1), -1);
    EXPECT_EQ(open_descriptor_count(), before);
    EXPECT_EQ(log_.lines_with("os_file_open_normal_rw error! path: '" + path +
                              "', code: 5, desc: Input/output error")
                  .size(),
              1u);
}

TEST_F(FileOpenTest, NormalOpenVariantsChooseAccessAndLogging)
{
    std::string path = make_file("data");
    std::string missing = dir_.file("missing");
    ScopedSeam sys;
    refuse_write_opens(sys);
    struct Case {
        const char* name;
        os_file_handle (*open)(const char*);
        // A reference to the strings of the test body, which outlive the table. No copy is made
        // for the rows.
        const std::string& path;
        bool opens;
        bool logs;
    };
    // The first two rows succeed through the fallback to read-only access, and still "normal" logs
    // the refused read-write attempt. The log is thus expected to speak even though the open
    // worked. The last two rows use a missing file, which fails for both kinds of access.
    const Case cases[] = {
        {"normal", os_file_open_normal, path, true, true},
        {"normal_noerr", os_file_open_normal_noerr, path, true, false},
        {"normal_ex", os_file_open_normal_ex, missing, false, true},
        {"normal_ex_noerr", os_file_open_normal_ex_noerr, missing, false, false},
    };
    for (const Case& c : cases) {
        LogCapture log;
        int fd = c.open(c.path.c_str());
        EXPECT_EQ(fd >= 0, c.opens) << c.name;
        if (fd >= 0) {
            EXPECT_EQ(status_flags(fd) & O_ACCMODE, O_RDONLY) << c.name;
            close(fd);
        }
        // The prefix stops after the "r" so that it finds the lines of both os_file_open_normal_rw
        // and os_file_open_normal_rd.
        EXPECT_EQ(!log.lines_with("os_file_open_normal_r").empty(), c.logs) << c.name;
    }
}

/* Standard error hears of refused permissions only, once printing is on. */
TEST_F(FileOpenTest, RefusedPermissionsArePrinted)
{
    std::string existing = make_file("existing");
    std::string missing = dir_.file("missing");
    ScopedSeam sys;
    refuse_write_opens(sys);
    struct Case {
        std::function<int32_t()> call;
        std::string printed;  /* empty: nothing */
    };
    // Five of the rows meet the seam's EACCES, and four of those print. The missing file opened
    // read-only fails with another error and prints nothing, and a log flag of 0 keeps even a
    // refused permission off standard error. The creations are refused because they ask for
    // read-write access, not because of the folder.
    const Case cases[] = {
        {[&] { return os_file_open_low_real(existing.c_str(), 0, 0, 0, __FILE__, __LINE__); },
         "os_file_open_low_real error! desc: Permission denied, path: " + existing + ", code: 13\n"},
        {[&] { return os_file_open_low_real(missing.c_str(), 0, 0, 1, __FILE__, __LINE__); }, ""},
        {[&] { return os_file_open_normal_rw(existing.c_str(), 1); },
         "os_file_open_normal_rw error! path: '" + existing + "', code: 13, desc: Permission denied\n"},
        {[&] { return os_file_open_normal_rw(existing.c_str(), 0); }, ""},
        {[&] { return os_file_create_normal(missing.c_str()); },
         "os_file_create_normal error! desc: Permission denied, code: 13, path: " + missing + "\n"},
        {[&] { return os_file_create_ex(nullptr, missing.c_str(), 0, 0, 0, 0, 0, 1); },
         "os_file_create_ex error! desc: Permission denied, code: 13, path: " + missing + "\n"},
    };
    // This switch is not part of global_os_var, so the fixture does not restore it. The loop uses
    // EXPECT only, since an ASSERT would return before the line that puts the old value back.
    int32_t saved = enable_aq_print;
    enable_aq_print = 1;
    for (const Case& c : cases) {
        // Each capture has to be collected before the next one starts, so the call runs between
        // the two and its output is compared for this row alone.
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.call(), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed);
    }
    enable_aq_print = saved;
}

/* Descriptors 0 to 2 closed in a forked child: the opens still answer a
   descriptor above 2, say which low ones they skipped, and leave 0 to 2
   closed again. */
TEST_F(FileOpenTest, LowDescriptorsAreNeverHandedOut)
{
    std::string existing = make_file("existing");
    struct Case {
        const char* message;
        std::function<int()> open;
        std::string path;
    };
    // The messages are held as printf formats. Both functions are called by their short names, but
    // the creation logs the skipped descriptors under the name of the function with copies.
    const Case cases[] = {
        {"os_file_open_normal, handle = %d, file_path: ",
         [&] { return os_file_open_normal(existing.c_str()); }, existing},
        {"os_file_create_normal_with_copy, handle = %d, file_path: ",
         [&] { return os_file_create_normal(dir_.file("created").c_str()); },
         dir_.file("created")},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // Closing 0 to 2 in the test process itself would take away its own output, so the child
        // does it. Expectations that fail in a child are not counted by the parent, so each check
        // has its own exit status: 1 for a low descriptor handed out, 2 for a low one left open, 3
        // for a handle that does not exist.
        int status = run_child([&] {
            close(0);
            close(1);
            close(2);
            int fd = c.open();
            if (fd <= 2)
                return 1;
            if (fd_is_open(0) || fd_is_open(1) || fd_is_open(2))
                return 2;
            return os_file_handle_is_exist(fd) ? 0 : 3;
        });
        EXPECT_EQ(status, 0) << c.message;
        // Cuts "%d, file_path: " off the end of the format, which leaves for example
        // "os_file_open_normal, handle = ". The loop then adds 0, 1 or 2 and the path. The child
        // wrote these lines and the parent looks for them, so the capture has to work across the
        // fork.
        std::string prefix(c.message, std::strlen(c.message) - std::strlen("%d, file_path: "));
        for (int low = 0; low <= 2; ++low)
            EXPECT_EQ(log.lines_with(prefix + std::to_string(low) + ", file_path: " + c.path).size(),
                      1u)
                << c.message << low;
    }
    /* The created file exists and is the regular file the child made. */
    struct stat st;
    // Looks at the result from the parent, after the child has ended. Skipping three low
    // descriptors must not have led to a creation that fails on its own file, so the name has to
    // be there.
    ASSERT_EQ(stat(dir_.file("created").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

/* ---- Exclusive opens and locks ---- */

/* A child process that holds a write lock on [offset, offset + length)
   until it is told to go. */
class LockHolder {
public:
    // The lock has to be held by another process, as POSIX record locks of one process never
    // conflict with each other. The constructor returns only after the child has reported the
    // result, so a caller that finds locked() true can rely on the lock being in place. If a pipe
    // cannot be made there is no child and locked() stays false.
    LockHolder(const std::string& path, short type, off_t offset, off_t length)
    {
        if (pipe(ready_) != 0 || pipe(go_) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            int fd = open(path.c_str(), O_RDWR);
            struct flock lock {};
            lock.l_type = type;
            lock.l_whence = SEEK_SET;
            lock.l_start = offset;
            lock.l_len = length;
            // F_SETLK does not wait. If the range is taken, the child reports 'n' at once and does
            // not leave the parent waiting for an answer.
            char byte = fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
            (void)!write(ready_[1], &byte, 1);
            (void)!read(go_[0], &byte, 1);
            // _exit skips the exit handlers and the flushing of stdio buffers that the child has
            // inherited from the test process. The end of the process also drops the lock.
            _exit(0);
        }
        char byte = 0;
        locked_ = ziz_test::read_within(ready_[0], &byte, 1, "the holder to take its lock") == 1 &&
                  byte == 'y';
    }
    // The release comes first because it writes to go_[1], which the loop then closes. The child
    // has a copy of that write end, so closing ours would not wake it: it needs the byte. Where a
    // pipe was never made, close gets -1 and merely fails.
    ~LockHolder()
    {
        release();
        for (int fd : {ready_[0], ready_[1], go_[0], go_[1]})
            close(fd);
    }
    bool locked() const { return locked_; }
    // Waits for the child to end, so the lock is gone when this returns. pid_ is then -1, which
    // makes a second call do nothing. The destructor depends on that after a test has released the
    // lock itself.
    void release()
    {
        if (pid_ <= 0)
            return;
        (void)!write(go_[1], "g", 1);
        ziz_test::wait_child(pid_, nullptr, "the lock holder");
        pid_ = -1;
    }

private:
    int ready_[2] = {-1, -1};
    int go_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool locked_ = false;
};

/* Asks from another process whether a lock of the type could be taken. */
bool lock_conflicts(const std::string& path, short type, off_t offset, off_t length)
{
    // A child has to ask, for two reasons: locks held by this process would not stand in its own
    // way, and closing a second descriptor of the file here would drop all the record locks this
    // process has on it. Whatever the child manages to lock is freed when it ends, so the question
    // changes nothing.
    int status = run_child([&] {
        int fd = open(path.c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        lock.l_start = offset;
        lock.l_len = length;
        return fcntl(fd, F_SETLK, &lock) == 0 ? 0 : 1;
    });
    return status == 1;
}

/* True while the kernel lists a lock request on the file as waiting. */
bool lock_request_waits(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    /* Lines of waiting requests read "n: -> POSIX ADVISORY WRITE pid
       maj:min:inode start end", the device numbers in hex. */
    char file[64];
    // The inode is decimal while the device numbers are hex with at least two digits. Major 259,
    // minor 3 and inode 77 give "103:03:77", for example.
    snprintf(file, sizeof file, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
             static_cast<unsigned long long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string field;
        bool waiting = false;
        while (fields >> field) {
            // The arrow comes before the file in the line, so the flag is already set when the
            // file's field is read. Lines of locks that are held have no arrow and never match,
            // even when they are for the same file.
            waiting = waiting || field == "->";
            if (waiting && field == file)
                return true;
        }
    }
    return false;
}

TEST_F(FileOpenTest, ExclusiveOpenWaitsForAnotherProcessLock)
{
    std::string path = make_file("locked", std::string(4096, 'a'));
    // The holder takes bytes 100 to 109 and the open below asks for 105 to 114. The two overlap in
    // 105 to 109 only, which is enough to make it wait.
    LockHolder holder(path, F_WRLCK, 100, 10);
    ASSERT_TRUE(holder.locked());
    /* Released once the open waits on the lock in the kernel, and no
       sooner than 300 ms after the start, so that the wait is measured. */
    const auto start = std::chrono::steady_clock::now();
    // Set once the open has returned. Without it, an open that did not wait would leave the
    // releaser looking for a waiting request that never appears.
    std::atomic<bool> opened{false};
    ziz_test::Thread releaser("the releaser", [&] {
        ziz_test::await("the open to wait for the other process's lock", [&] {
            return opened.load() ||
                   (lock_request_waits(path) &&
                    std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(300));
        });
        holder.release();
    });
    // A value the function is not expected to store, so that the 0 checked below must have been
    // written by the call.
    int32_t code = 99;
    os_file_handle h = os_file_open_exclusive(path.c_str(), 105, 10, &code);
    // Measured from the same start as the releaser's 300 ms. The bound checked below is 250 ms, so
    // it leaves some room and still tells a wait from an immediate return.
    auto waited = std::chrono::steady_clock::now() - start;
    // Has to come before the join, as the releaser may still be waiting on this flag.
    opened = true;
    releaser.join();
    ASSERT_GE(h, 3);
    EXPECT_EQ(code, 0);
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    /* Now this process holds the range against others, until it closes. */
    EXPECT_TRUE(lock_conflicts(path, F_RDLCK, 110, 1));
    EXPECT_EQ(os_file_close_exclusive(h, 105, 10), 1);
    EXPECT_FALSE(fd_is_open(h));
    // Bytes 100 to 119 cover the ranges of both processes, so one question shows that neither lock
    // is left.
    EXPECT_FALSE(lock_conflicts(path, F_WRLCK, 100, 20));
}

TEST_F(FileOpenTest, ExclusiveOpenReportsWhyItFailed)
{
    int32_t code = 0;
    EXPECT_EQ(os_file_open_exclusive(dir_.file("missing").c_str(), 0, 1, &code), -1);
    EXPECT_EQ(code, OS_FILE_EXCL_OPEN_FAILED);

    std::string path = make_file("data");
    ScopedSeam sys;
    // The open succeeds here and the lock fails, which separates this case from the missing file
    // above: the code must change from OS_FILE_EXCL_OPEN_FAILED to OS_FILE_EXCL_LOCK_FAILED.
    // EDEADLK is the 35 in the log line on Linux.
    sys.fail<&ziz_sys_table::fcntl_lock>(EDEADLK);
    int before = open_descriptor_count();
    EXPECT_EQ(os_file_open_exclusive(path.c_str(), 100, 10, &code), -1);
    EXPECT_EQ(code, OS_FILE_EXCL_LOCK_FAILED);
    /* The lock failure closed the descriptor. */
    EXPECT_EQ(open_descriptor_count(), before);
    auto lines = log_.lines_with("os_file_lock_file error! desc: Resource deadlock avoided, code: 35, handle: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(", offset: 100, len: 10"), std::string::npos);

    EXPECT_EQ(os_file_close_exclusive(-1, 0, 1), 0);
}

TEST_F(FileOpenTest, LocksAreSeenByOtherProcesses)
{
    std::string path = make_file("data", std::string(100, 'a'));
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct Case {
        const char* name;
        int32_t (*lock)(os_file_handle, uint64_t, int32_t);
        int32_t (*unlock)(os_file_handle, uint64_t, int32_t);
        bool read_conflicts;
    };
    // Another process may still take a read lock beside a shared lock but not beside a write lock.
    // A foreign write lock is refused in both rows.
    const Case cases[] = {
        {"write", os_file_lock_file, os_file_unlock_file, true},
        {"share", os_file_lock_file_share, os_file_unlock_file_share, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.lock(fd, 10, 5), 1) << c.name;
        EXPECT_TRUE(lock_conflicts(path, F_WRLCK, 12, 1)) << c.name;
        EXPECT_EQ(lock_conflicts(path, F_RDLCK, 12, 1), c.read_conflicts) << c.name;
        // The lock covers bytes 10 to 14, so a range starting at 15 has to be free. This catches
        // an end that is off by one.
        EXPECT_FALSE(lock_conflicts(path, F_WRLCK, 15, 10)) << c.name;
        ASSERT_EQ(c.unlock(fd, 10, 5), 1) << c.name;
        EXPECT_FALSE(lock_conflicts(path, F_WRLCK, 12, 1)) << c.name;
    }
    close(fd);
}

TEST_F(FileOpenTest, LockFailuresCloseButUnlockFailuresKeep)
{
    std::string path = make_file("data");
    ScopedSeam sys;
    sys.fail<&ziz_sys_table::fcntl_lock>(ENOLCK);
    struct Case {
        const char* name;
        int32_t (*call)(os_file_handle, uint64_t, int32_t);
        bool closes;
    };
    // Both unlock functions log under the name os_file_unlock_file, so the last row's name differs
    // from the function it calls. A failed lock takes the descriptor away from the caller, while a
    // failed unlock leaves it with them.
    const Case cases[] = {
        {"os_file_lock_file", os_file_lock_file, true},
        {"os_file_lock_file_share", os_file_lock_file_share, true},
        {"os_file_unlock_file", os_file_unlock_file, false},
        {"os_file_unlock_file", os_file_unlock_file_share, false},
    };
    for (const Case& c : cases) {
        LogCapture log;
        int fd = open(path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(c.call(fd, 7, 3), 0) << c.name;
        EXPECT_EQ(fd_is_open(fd), !c.closes) << c.name;
        EXPECT_EQ(log.lines_with(std::string(c.name) + " error! desc: No locks available, code: 37, handle: " +
                                 std::to_string(fd) + ", offset: 7, len: 3")
                      .size(),
                  1u)
            << c.name;
        // Only a descriptor that is still open is closed here. Closing the others again would
        // fail, or hit a file that has since been given the same number.
        if (!c.closes)
            close(fd);
    }
    /* Handles that are not local descriptors are not locked at all. */
    long before = sys.calls<&ziz_sys_table::fcntl_lock>();
    for (os_file_handle h : {-1, -2, OS_FILE_HANDLE_DFS_BIT}) {
        EXPECT_EQ(os_file_lock_file(h, 0, 1), 1);
        EXPECT_EQ(os_file_lock_file_share(h, 0, 1), 1);
        EXPECT_EQ(os_file_unlock_file(h, 0, 1), 1);
    }
    EXPECT_EQ(sys.calls<&ziz_sys_table::fcntl_lock>(), before);
}

/* ---- Creating local files ---- */

TEST_F(FileOpenTest, CreateNormalMakesANewEmptyFileOnce)
{
    std::string path = dir_.file("new");
    // With the usual mask of 022 a file asked for as 664 would end up as 644. The mask is cleared
    // so that the mode on disk is the one requested, and put back before the first ASSERT because
    // it belongs to the whole process.
    mode_t old_mask = umask(0);
    int fd = os_file_create_normal(path.c_str());
    umask(old_mask);
    ASSERT_GE(fd, 3);
    EXPECT_EQ(status_flags(fd) & (O_ACCMODE | O_DIRECT), O_RDWR);
    close(fd);
    EXPECT_EQ(run_command("stat -c '%s %a %F' " + path), "0 664 regular empty file");

    EXPECT_EQ(os_file_create_normal(path.c_str()), -1);
    EXPECT_EQ(log_.lines_with("os_file_create_normal error! desc: File exists, code: 17, path: " + path)
                  .size(),
              1u);
}

TEST_F(FileOpenTest, SizedCreateChoosesDirectFlags)
{
    struct Case {
        const char* name;
        int32_t direct_io;
        bool ex;  /* os_file_create_ex1 instead of os_file_create_with_copy */
        uint32_t option_bits;
        uint32_t no_direct;
        bool direct;
    };
    // The "kept off" row has both the option bit and the setting asking for direct access, and
    // no_direct wins over the two. The ex function is given no option bits, so only the setting
    // can turn direct access on there. All files have size zero, so nothing is written to them.
    const Case cases[] = {
        {"plain", 0, false, 0, 0, false},
        {"option bit", 0, false, OS_FILE_OPT_DIRECT, 0, true},
        {"setting", 1, false, 0, 0, true},
        {"kept off", 1, false, OS_FILE_OPT_DIRECT, 1, false},
        {"ex plain", 0, true, 0, 0, false},
        {"ex setting", 1, true, 0, 0, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        global_os_var.direct_io = c.direct_io;
        std::string path = dir_.file("f" + std::to_string(n++));
        int fd = c.ex ? os_file_create_ex1(nullptr, path.c_str(), 0, 0, 0, 0, 0, 0, 0, 1)
                      : os_file_create_with_copy(nullptr, path.c_str(), 0, c.option_bits, 1, 0,
                                                 c.no_direct, 1, 0);
        ASSERT_GE(fd, 0) << c.name;
        EXPECT_EQ((status_flags(fd) & O_DIRECT) != 0, c.direct) << c.name;
        close(fd);
    }
}

TEST_F(FileOpenTest, SizedCreateOfSizeZeroDoesNotExtend)
{
    std::string path = dir_.file("empty");
    ScopedSeam sys;
    sys.count<&ziz_sys_table::pwrite>();
    sys.count<&ziz_sys_table::posix_fallocate>();
    sys.count<&ziz_sys_table::fdatasync>();
    int fd = os_file_create(nullptr, path.c_str(), 0, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sys.calls<&ziz_sys_table::pwrite>(), 0);
    EXPECT_EQ(sys.calls<&ziz_sys_table::posix_fallocate>(), 0);
    // Has to be read before os_file_close, which flushes and would add a call of its own.
    EXPECT_EQ(sys.calls<&ziz_sys_table::fdatasync>(), 0);
    EXPECT_EQ(os_file_close(fd), 1);
    EXPECT_EQ(run_command("stat -c '%s %F' " + path), "0 regular empty file");
}

TEST_F(FileOpenTest, SizedCreateGrowsTheFileWithZeros)
{
    struct Case {
        const char* name;
        uint64_t size;
        bool ex;
    };
    const Case cases[] = {
        {"with_copy", 10000, false},
        {"with_copy small", 100, false},
        {"ex", 20480, true},
    };
    // The file names contain a space in one row, which is why the shell commands below put the
    // path in quotes.
    for (const Case& c : cases) {
        std::string path = dir_.file(c.name);
        int fd = c.ex ? os_file_create_ex(nullptr, path.c_str(), c.size, 1, 2, 3, 0, 1)
                      : os_file_create_with_init(nullptr, path.c_str(), c.size, 0, 1);
        ASSERT_GE(fd, 0) << c.name;
        EXPECT_EQ(os_file_close(fd), 1);
        /* The fast extension writes 8 KiB of zeros at the end, at least. */
        uint64_t expect = c.size < 8192 ? 8192 : c.size;
        EXPECT_EQ(run_command("stat -c %s '" + path + "'"), std::to_string(expect)) << c.name;
        // /dev/zero has no end, so cmp needs the limit: without it, it would run into the end of
        // the file and report a difference.
        EXPECT_EQ(run_command("cmp -n " + std::to_string(expect) + " '" + path +
                              "' /dev/zero && echo same"),
                  "same")
            << c.name;
    }
}

TEST_F(FileOpenTest, SizedCreateRemovesAFileThatCannotGrow)
{
    std::string path = dir_.file("full");
    ScopedSeam sys;
    // The file has already been created when its growth fails, so both the descriptor and the new
    // name have to be taken back. The checks below look for each.
    sys.fail<&ziz_sys_table::pwrite>(ENOSPC);
    int before = open_descriptor_count();
    EXPECT_EQ(os_file_create(nullptr, path.c_str(), 65536, 0), -1);
    EXPECT_EQ(open_descriptor_count(), before);
    struct stat st;
    EXPECT_NE(stat(path.c_str(), &st), 0);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(FileOpenTest, SizedCreateRefusesAnExistingPath)
{
    std::string path = make_file("there", "keep");
    struct Case {
        const char* line;
        std::function<os_file_handle()> create;
    };
    // Both functions remove a file they could not grow, as the previous test shows for
    // os_file_create. That clean-up must not run when the creation itself was refused, because the
    // file then belongs to someone else.
    const Case cases[] = {
        {"os_file_create error! desc: File exists, code: 17, path: ",
         [&] { return os_file_create(nullptr, path.c_str(), 4096, 0); }},
        {"os_file_create_ex error! desc: File exists, code: 17, path: ",
         [&] { return os_file_create_ex(nullptr, path.c_str(), 4096, 0, 0, 0, 0, 1); }},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(c.create(), -1) << c.line;
        EXPECT_EQ(log.lines_with(c.line + path).size(), 1u) << c.line;
    }
    /* A failed creation never deletes what was there. */
    EXPECT_EQ(ziz_test::read_file(path), "keep");
}

/* ---- Raw devices ---- */

/* A block device over a file of the test folder, shown as one through the
   system-call seam. */
class FileOpenRawTest : public FileOpenTest {
protected:
    void SetUp() override
    {
        // The base part comes first, as it saves the settings. TearDown is inherited and would
        // otherwise write back an empty structure.
        FileOpenTest::SetUp();
        /* A recognisable pattern, so that any write shows. */
        std::string pattern;
        // The letters repeat every 23 bytes, which does not divide 512 or 8192. Blocks that were
        // moved or swapped would therefore show up as well as blocks that were overwritten.
        for (int i = 0; i < kDeviceSize; ++i)
            pattern.push_back(static_cast<char>('a' + i % 23));
        device_ = dir_.write("device", pattern);
        devices_.add(device_, S_IFBLK, 7, 1);
    }

    std::string device_content() { return ziz_test::read_file(device_); }

    static constexpr int kDeviceSize = 1 << 20;
    // Destroyed before the folder of the base class, so the file is no longer shown as a device by
    // the time the folder is cleared away.
    ziz_test::FakeDevices devices_;
    std::string device_;
};

TEST_F(FileOpenRawTest, CreateOnASmallerDeviceFailsAndLeavesItAlone)
{
    std::string before = device_content();
    ASSERT_EQ(before.size(), static_cast<size_t>(kDeviceSize));
    struct Case {
        const char* line;
        std::function<os_file_handle()> create;
    };
    // 2 << 20 is 2097152 bytes, twice the 1048576 of the device. The path is known only at run
    // time, so the line carries "%s" and the loop puts the path in before it searches.
    const Case cases[] = {
        {"os_file_create_low error! desc: file %s is raw and parameter 2097152 is bigger than file size 1048576",
         [&] { return os_file_create(nullptr, device_.c_str(), 2 << 20, 0); }},
        {"os_file_create_ex error! desc: file %s is raw and parameter 2097152 is bigger than file size 1048576",
         [&] { return os_file_create_ex(nullptr, device_.c_str(), 2 << 20, 0, 0, 0, 0, 1); }},
    };
    for (const Case& c : cases) {
        LogCapture log;
        int count = open_descriptor_count();
        EXPECT_EQ(c.create(), -1);
        EXPECT_EQ(open_descriptor_count(), count);
        std::string line = c.line;
        line.replace(line.find("%s"), 2, device_);
        EXPECT_EQ(log.lines_with(line).size(), 1u) << line;
        EXPECT_EQ(device_content(), before);
    }
}

TEST_F(FileOpenRawTest, CreateWritesTheHeaderPage)
{
    /* A raw device is opened for direct transfers, which the folder under
       the device's file must take. */
    int probe = open(device_.c_str(), O_RDONLY | O_DIRECT);
    if (probe < 0)
        GTEST_SKIP() << "the temporary folder refuses O_DIRECT (" << strerror(errno) << ")";
    close(probe);
    // The header holds a number of pages, so the page size has to be known before the creation.
    // The fixture restores the old value afterwards.
    global_os_var.page_size = 8192;
    int fd = os_file_create(nullptr, device_.c_str(), 512 * 1024 + 100, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(log_.lines_with("os_file_create_low file: " + device_ + " is raw").size(), 1u);
    EXPECT_EQ(os_file_close(fd), 1);
    std::string content = device_content();
    ASSERT_EQ(content.size(), static_cast<size_t>(kDeviceSize));
    /* 524,388 bytes / 8,192 = 64 pages, little-endian at byte 140. */
    std::string header(8192, '\0');
    header[140] = '\x40';
    EXPECT_EQ(content.substr(0, 8192), header);
    // The first byte after the header page still has its pattern letter: 8192 % 23 is 4, so 'e'.
    // The creation wrote one page and did not clear the rest of the requested size.
    EXPECT_EQ(content[8192], static_cast<char>('a' + 8192 % 23));

    /* The size written there is what the file layer reads back. */
    int again = os_file_open_normal_noerr(device_.c_str());
    EXPECT_EQ(again, -1);
    int raw = os_file_open_real(device_.c_str(), 0, 0, __FILE__, __LINE__);
    ASSERT_GE(raw, 0);
    EXPECT_NE(status_flags(raw) & O_DIRECT, 0);
    // Answers 524,288 and not the 524,388 bytes asked for at creation: only whole pages are
    // recorded, and the odd 100 bytes are lost.
    EXPECT_EQ(os_file_size_in_bytes(raw), 64u * 8192u);
    EXPECT_EQ(os_file_close(raw), 1);
}

TEST_F(FileOpenRawTest, DeleteNeverRemovesTheDevice)
{
    std::string before = device_content();
    // With zero filling on, a regular file would be overwritten before its removal. On a device
    // neither may happen, so the content is compared in both passes.
    for (int32_t zero_fill : {0, 1}) {
        global_os_var.zero_fill = zero_fill;
        EXPECT_EQ(os_file_delete(device_.c_str()), 1);
        EXPECT_EQ(access(device_.c_str(), F_OK), 0);
        EXPECT_EQ(device_content(), before) << zero_fill;
    }
    EXPECT_EQ(log_.lines_with("os_file_delete file: " + device_ + " is raw").size(), 2u);
    EXPECT_EQ(os_file_is_valid(device_.c_str()), 1);
}

/* ---- Closing ---- */

TEST_F(FileOpenTest, ClosesFlushAsTheirNamesSay)
{
    std::string path = make_file("data");
    struct Case {
        const char* name;
        int32_t (*close)(os_file_handle);
        long flushes;
    };
    // Only os_file_close_normal_ex leaves the flush out. The flag variant after the loop does the
    // same when it is given 0.
    const Case cases[] = {
        {"os_file_close", os_file_close, 1},
        {"os_file_close_real", os_file_close_real, 1},
        {"os_file_close_normal", os_file_close_normal, 1},
        {"os_file_close_normal_ex", os_file_close_normal_ex, 0},
    };
    for (const Case& c : cases) {
        // A new seam for each row, so the counter starts at zero. The file is opened with the
        // plain system call to keep the functions that open files out of this test.
        ScopedSeam sys;
        sys.count<&ziz_sys_table::fdatasync>();
        int fd = open(path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(c.close(fd), 1) << c.name;
        EXPECT_FALSE(fd_is_open(fd)) << c.name;
        EXPECT_EQ(sys.calls<&ziz_sys_table::fdatasync>(), c.flushes) << c.name;
    }
    ScopedSeam sys;
    sys.count<&ziz_sys_table::fdatasync>();
    int fd = open(path.c_str(), O_RDWR);
    EXPECT_EQ(os_file_close_with_flush_flag(fd, 0), 1);
    EXPECT_EQ(sys.calls<&ziz_sys_table::fdatasync>(), 0);
}

TEST_F(FileOpenTest, CloseFailuresAreLoggedAndAnswered)
{
    struct Case {
        const char* name;
        int32_t (*close)(os_file_handle);
        const char* line;
    };
    // os_file_close_low reports its failure under the name os_file_close, so the first two rows
    // expect the same line.
    const Case cases[] = {
        {"os_file_close", os_file_close, "os_file_close error! code: 5, handle: "},
        {"os_file_close_low", os_file_close_low, "os_file_close error! code: 5, handle: "},
        {"os_file_close_normal", os_file_close_normal, "os_file_close_normal error! code: 5, handle: "},
        {"os_file_close_normal_ex", os_file_close_normal_ex,
         "os_file_close_normal_ex error! code: 5, handle: "},
    };
    std::string path = make_file("data");
    for (const Case& c : cases) {
        LogCapture log;
        int fd = open(path.c_str(), O_RDWR);
        {
            ScopedSeam sys;
            // The injected failure stands in for the real close, so the descriptor stays open. The
            // test closes it itself once the seam is gone.
            sys.fail<&ziz_sys_table::close>(EIO);
            EXPECT_EQ(c.close(fd), 0) << c.name;
        }
        EXPECT_EQ(log.lines_with(c.line + std::to_string(fd)).size(), 1u) << c.name;
        close(fd);
    }
    for (auto close_fn : {os_file_close, os_file_close_real, os_file_close_normal,
                          os_file_close_normal_ex})
        EXPECT_EQ(close_fn(-1), 0);
}

/* -1 names no file of any kind: the closes answer 0 and the locks 1 without
   a system call or a log line, as for a file without locks. */
TEST_F(FileOpenTest, InvalidHandleReachesNoSystemCall)
{
    // With tracing on, closes and locks that succeed write a line each. An answer of 1 from the
    // lock functions therefore must not come with the usual trace line.
    global_os_var.trace_flag = 1;
    ScopedSeam sys;
    sys.count<&ziz_sys_table::close>();
    sys.count<&ziz_sys_table::fdatasync>();
    sys.count<&ziz_sys_table::fcntl_lock>();
    for (auto close_fn : {os_file_close, os_file_close_real, os_file_close_normal,
                          os_file_close_normal_ex})
        EXPECT_EQ(close_fn(-1), 0);
    EXPECT_EQ(os_file_close_with_flush_flag(-1, 1), 0);
    EXPECT_EQ(os_file_close_exclusive(-1, 0, 1), 0);
    for (auto lock_fn : {os_file_lock_file, os_file_lock_file_share, os_file_unlock_file,
                         os_file_unlock_file_share})
        EXPECT_EQ(lock_fn(-1, 0, 1), 1);
    EXPECT_EQ(sys.calls<&ziz_sys_table::close>(), 0);
    EXPECT_EQ(sys.calls<&ziz_sys_table::fdatasync>(), 0);
    EXPECT_EQ(sys.calls<&ziz_sys_table::fcntl_lock>(), 0);
    EXPECT_EQ(log_.lines_with("").size(), 0u);
}

/* Under the trace flag the successful operations say what they did; a
   flag of 2 traces deletions only. */
TEST_F(FileOpenTest, TraceLinesFollowTheFlag)
{
    for (int32_t flag : {0, 1, 2}) {
        LogCapture log;
        global_os_var.trace_flag = flag;
        std::string path = dir_.file("traced" + std::to_string(flag));
        int created = os_file_create_normal(path.c_str());
        ASSERT_GE(created, 0);
        os_file_close_normal(created);
        int fd = os_file_open_normal(path.c_str());
        ASSERT_GE(fd, 0);
        os_file_lock_file(fd, 4, 2);
        os_file_unlock_file(fd, 4, 2);
        os_file_close_normal_ex(fd);
        // Needs a name of its own, as a sized creation refuses a path that exists. The file stays
        // open together with the next one, so the two handles differ and their close lines can be
        // told apart.
        int sized = os_file_create(nullptr, (path + ".sized").c_str(), 0, 0);
        int low = os_file_open_low(path.c_str(), 0, 0, 1, __FILE__, __LINE__);
        os_file_close_low(sized);
        os_file_close(low);
        os_file_delete(path.c_str());

        char hex[16];
        // The creation logs its handle in hex while all the other lines use decimal, so this one
        // is formatted separately.
        snprintf(hex, sizeof hex, "0x%x", created);
        // Some names differ from the functions called above: os_file_open_normal logs as
        // os_file_open_normal_rw, os_file_open_low as os_file_open_low_real, and os_file_close_low
        // as os_file_close.
        const std::vector<std::string> opens = {
            std::string("os_file_create_normal : handle : ") + hex + ", path: " + path,
            "os_file_close_normal : handle: " + std::to_string(created),
            "os_file_open_normal_rw handle : " + std::to_string(fd) + " path : " + path,
            "os_file_lock_file handle : " + std::to_string(fd) + " offset : 4 len: 2",
            "os_file_unlock_file handle : " + std::to_string(fd) + " offset : 4 len: 2",
            "os_file_close_normal_ex : handle: " + std::to_string(fd),
            "os_file_create : path: " + path + ".sized, handle: " + std::to_string(sized),
            "os_file_close : handle: " + std::to_string(sized),
            "os_file_open_low_real handle : " + std::to_string(low) + " path : " + path,
            "os_file_close : handle: " + std::to_string(low),
        };
        for (const std::string& line : opens)
            EXPECT_EQ(log.lines_with(line).size(), flag == 1 ? 1u : 0u) << flag << ": " << line;
        EXPECT_EQ(log.lines_with("os_file_delete file: " + path).size(), flag != 0 ? 1u : 0u);
    }
}

/* ---- Deleting and testing ---- */

TEST_F(FileOpenTest, DeleteRemovesFilesAndAcceptsMissingOnes)
{
    std::string path = make_file("gone");
    EXPECT_EQ(os_file_delete(path.c_str()), 1);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    EXPECT_EQ(os_file_delete(path.c_str()), 1);
    // With zero filling on, a file has to be written before it is removed. A missing one must
    // still count as deleted, without an error for the content that could not be cleared.
    global_os_var.zero_fill = 1;
    EXPECT_EQ(os_file_delete(dir_.file("never").c_str()), 1);
    EXPECT_TRUE(log_.lines_with("[ERROR]").empty());

    std::string sub = dir_.file("sub");
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    global_os_var.zero_fill = 0;
    // A directory is not removed. On Linux unlink answers EISDIR for one, which is the 21 in the
    // expected line.
    EXPECT_EQ(os_file_delete(sub.c_str()), 0);
    EXPECT_EQ(log_.lines_with("os_file_delete file error! name: " + sub +
                              ", code: 21, desc: Is a directory")
                  .size(),
              1u);
}

/* A second hard link keeps the inode, so the zeros written before the
   removal stay visible through it. */
TEST_F(FileOpenTest, ZeroFillClearsTheFileBeforeRemovingIt)
{
    // The length is no multiple of 4096 or 8192: 20000 is 2 x 8192 + 3616. The remainder at the
    // end has to be cleared too, and the comparison below also fails if the file has grown.
    const std::string secret(20000, 's');
    for (int32_t zero_fill : {0, 1}) {
        global_os_var.zero_fill = zero_fill;
        std::string path = make_file("secret", secret);
        std::string keeper = dir_.file("keeper");
        ASSERT_EQ(link(path.c_str(), keeper.c_str()), 0);
        EXPECT_EQ(os_file_delete(path.c_str()), 1);
        EXPECT_NE(access(path.c_str(), F_OK), 0);
        std::string left = ziz_test::read_file(keeper);
        EXPECT_EQ(left, zero_fill ? std::string(secret.size(), '\0') : secret) << zero_fill;
        // Removes the second name so that the next pass can create the link again. link() fails
        // when its new name exists.
        unlink(keeper.c_str());
    }
}

TEST_F(FileOpenTest, ZeroFillLeavesTheTargetOfALinkAlone)
{
    global_os_var.zero_fill = 1;
    std::string target = make_file("target", "precious");
    std::string link = dir_.file("link");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(os_file_delete(link.c_str()), 1);
    struct stat st;
    // lstat looks at the link itself. stat would follow it and so could not tell a removed link
    // from one whose target is gone.
    EXPECT_NE(lstat(link.c_str(), &st), 0);
    EXPECT_EQ(ziz_test::read_file(target), "precious");
}

TEST_F(FileOpenTest, ZeroFillFailureKeepsTheFile)
{
    global_os_var.zero_fill = 1;
    std::string path = make_file("stuck", std::string(5000, 'x'));
    ScopedSeam sys;
    // The zeros cannot be written, so the delete has to stop before the unlink. The content is
    // then still on disk and under its name, and the caller learns of it through the 0.
    sys.fail<&ziz_sys_table::pwrite>(EIO);
    sys.count<&ziz_sys_table::unlink>();
    EXPECT_EQ(os_file_delete(path.c_str()), 0);
    EXPECT_EQ(sys.calls<&ziz_sys_table::unlink>(), 0);
    EXPECT_EQ(ziz_test::read_file(path), std::string(5000, 'x'));
}

TEST_F(FileOpenTest, ExistenceAndValidityOfLocalPaths)
{
    std::string regular = make_file("regular");
    std::string fifo = dir_.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        int32_t exists;
        int32_t valid;
    };
    // Existing is not enough to be valid: a folder and a FIFO exist, but only regular files and
    // devices count. A '$' makes a back-end path only with a '/' after it, so "$" and "$x" are not
    // valid here while "$/x" below is.
    const Case cases[] = {
        {regular, 1, 1},
        {dir_.path(), 1, 0},
        {fifo, 1, 0},
        {"/dev/null", 1, 1},
        {dir_.file("missing"), 0, 0},
        {"$", 0, 0},
        {"$x", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(os_file_is_exist(c.path.c_str()), c.exists) << c.path;
        EXPECT_EQ(os_file_is_valid(c.path.c_str()), c.valid) << c.path;
    }
    /* Back-end paths are valid without asking anyone. */
    EXPECT_EQ(os_file_is_valid("+DATA/x"), 1);
    EXPECT_EQ(os_file_is_valid("$/x"), 1);
    EXPECT_EQ(os_file_get_page_size(), 4096);
}

TEST_F(FileOpenTest, HandleExistsUntilTheFileIsRemoved)
{
    std::string path = make_file("data");
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(os_file_handle_is_exist(fd), 1);
    // The descriptor is still open after this, but the file has no name any more, and the function
    // then answers 0. An open descriptor alone does not make a file exist.
    unlink(path.c_str());
    EXPECT_EQ(os_file_handle_is_exist(fd), 0);
    close(fd);
    EXPECT_EQ(os_file_handle_is_exist(fd), 0);
    EXPECT_EQ(os_file_handle_is_exist(-1), 0);
}

TEST_F(FileOpenTest, ValidFileNameLooksInTheHomeBinFolder)
{
    std::string home = dir_.path();
    ASSERT_EQ(mkdir((home + "/bin").c_str(), 0700), 0);
    dir_.write("bin/tool.ini", "x");
    std::string here = make_file("here.ini");
    struct Case {
        const char* home;  /* nullptr: ZQ_HOME unset */
        std::string path;
        int32_t found;
        std::string out;
    };
    const std::string slash = home + "/";
    const std::string long_name(250, 'n');
    // The home and slash rows must give the same result, so a '/' at the end of ZQ_HOME is not
    // doubled. The pointers lead into strings of the test body, which have to outlive the table.
    const Case cases[] = {
        {home.c_str(), here, 1, here},
        {home.c_str(), "tool.ini", 1, home + "/bin/tool.ini"},
        {slash.c_str(), "tool.ini", 1, home + "/bin/tool.ini"},
        {home.c_str(), "other.ini", 0, ""},
        {nullptr, "tool.ini", 0, ""},
        {home.c_str(), long_name, 0, ""},
    };
    for (const Case& c : cases) {
        ziz_test::ScopedEnv env("ZQ_HOME", c.home);
        std::vector<char> out(ZQ_PATH_BUF_LEN, '\0');
        EXPECT_EQ(zq_get_valid_file_name(c.path.c_str(), out.data()), c.found) << c.path;
        // The output is compared only for names that were found. Nothing is asked of the buffer
        // after a failure.
        if (c.found) {
            EXPECT_EQ(std::string(out.data()), c.out);
        }
    }
    /* The same buffer on both sides is left as it is. */
    ziz_test::ScopedEnv env("ZQ_HOME", home.c_str());
    std::vector<char> inout(ZQ_PATH_BUF_LEN, '\0');
    // The extra byte is the terminating zero of the string.
    std::memcpy(inout.data(), here.c_str(), here.size() + 1);
    EXPECT_EQ(zq_get_valid_file_name(inout.data(), inout.data()), 1);
    EXPECT_EQ(std::string(inout.data()), here);
}

/* ---- Storage-server and DFS files ---- */

class FileOpenBackendTest : public FileOpenTest {
protected:
    void SetUp() override
    {
        // Creates the folder's settings before the fake back-ends are built on top of the folder.
        // Nothing is connected yet: a test calls start_both or starts one back-end itself.
        FileOpenTest::SetUp();
        fake_ = std::make_unique<FakeBackends>(dir_.path());
    }
    void TearDown() override
    {
        // Held by pointer so that the back-ends can be taken down here, before the settings are
        // restored and while the folder under them still exists.
        fake_.reset();
        FileOpenTest::TearDown();
    }
    void start_both()
    {
        ASSERT_EQ(fake_->start_asm(), 0);
        ASSERT_EQ(fake_->start_dfs(2), 0);
        // Forgets the calls made while connecting, so that a test counts only its own. A failed
        // ASSERT in this helper ends the helper and not the test that called it.
        fake_->reset_calls();
    }
    /* A file that exists on the back-end of the path. */
    void put(const std::string& path, const std::string& bytes = "abc")
    {
        std::string local = path[0] == '+' ? fake_->asm_path(path) : fake_->dfs_path(path);
        // Writes the file behind the back-end's back, so the list of calls stays untouched. The
        // bytes serve as a printf format inside single quotes, so they must not contain '%',
        // backslashes or quotes.
        ASSERT_EQ(run_command("printf '" + bytes + "' > '" + local + "' && echo ok"), "ok");
    }
    bool exists_behind(const std::string& path)
    {
        // Looks at the file on disk and not through os_file_is_exist, which would add a call to
        // the fake. Any path that does not begin with '+' is taken as a DFS path.
        std::string local = path[0] == '+' ? fake_->asm_path(path) : fake_->dfs_path(path);
        return access(local.c_str(), F_OK) == 0;
    }

    std::unique_ptr<FakeBackends> fake_;
};

TEST_F(FileOpenBackendTest, OpensReachTheBackEndOfThePath)
{
    start_both();
    put("+DATA/f");
    put("$/f");
    struct Opener {
        const char* name;
        std::function<os_file_handle(const char*)> open;
    };
    const Opener openers[] = {
        {"open_low", [](const char* p) { return os_file_open_low(p, 0, 0, 0, __FILE__, __LINE__); }},
        {"open_real", [](const char* p) { return os_file_open_real(p, 0, 0, __FILE__, __LINE__); }},
        {"open_readonly_real",
         [](const char* p) { return os_file_open_readonly_real(p, 0, __FILE__, __LINE__); }},
        {"open_normal_rd", [](const char* p) { return os_file_open_normal_rd(p, 1); }},
        {"open_normal_ex_noerr", os_file_open_normal_ex_noerr},
        {"open_normal", os_file_open_normal},
    };
    struct Target {
        std::string path;
        const char* slot;
        std::string seen;  /* the path the back-end gets */
        bool dfs;
    };
    // The storage server gets the path as it is, while the DFS gets it without the leading '$'.
    const Target targets[] = {
        {"+DATA/f", "os_asm_file_open", "+DATA/f", false},
        {"$/f", "os_dfs_file_open", "/f", true},
    };
    for (const Opener& o : openers) {
        for (const Target& t : targets) {
            os_file_handle h = o.open(t.path.c_str());
            EXPECT_EQ(t.dfs ? os_handle_is_dfs(h) : os_handle_is_asm(h), 1) << o.name << t.path;
            // Has to be an ASSERT, as the next line reads the first text without checking that
            // there is one.
            ASSERT_EQ(fake_->last(t.slot).texts.size(), 1u);
            EXPECT_EQ(fake_->last(t.slot).texts[0], t.seen) << o.name;
            EXPECT_EQ(os_file_close(h), 1) << o.name << t.path;
        }
    }
    // Every handle was closed inside the loops, so a back-end that still counts an open file was
    // not reached by one of the closes.
    EXPECT_EQ(fake_->open_files(), 0u);
    EXPECT_TRUE(log_.lines_with("[ERROR]").empty());
}

TEST_F(FileOpenBackendTest, OpenFailuresNameTheCaller)
{
    start_both();
    // Without a count the failure stays in force for all the rows below. The two back-ends get
    // different codes, so an error reported by the wrong one would show.
    fake_->fail("os_asm_file_open", -6101);
    fake_->fail("os_dfs_file_open", -6102);
    struct Case {
        std::function<os_file_handle(const char*)> open;
        std::string path;
        std::string line;  /* empty: nothing logged */
    };
    const Case cases[] = {
        {[](const char* p) { return os_file_open_low(p, 0, 0, 0, __FILE__, __LINE__); }, "+DATA/f",
         "os_file_open_low->os_asm_file_open: [path: +DATA/f]: [CODE:-6101] injected failure"},
        {[](const char* p) { return os_file_open_low(p, 0, 0, 1, __FILE__, __LINE__); }, "$/f",
         "os_file_open_low->os_dfs_file_open: [path: $/f]: [CODE:-6102]"},
        {os_file_open_normal, "+DATA/f",
         "os_file_open_normal->os_asm_file_open: [path: +DATA/f]: [CODE:-6101] injected failure"},
        {os_file_open_normal, "$/f", "os_file_open_normal->os_dfs_file_open: [path: $/f]: [CODE:-6102]"},
        {os_file_open_normal_ex, "+DATA/f",
         "os_file_open_low->os_asm_file_open: [path: +DATA/f]: [CODE:-6101] injected failure"},
        {os_file_open_normal_ex_noerr, "+DATA/f", ""},
        {os_file_open_normal_noerr, "$/f", ""},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(c.open(c.path.c_str()), -1) << c.path;
        if (c.line.empty()) {
            EXPECT_TRUE(log.lines_with("[ERROR]").empty()) << c.path;
        } else {
            auto lines = log.lines_with(c.line);
            ASSERT_EQ(lines.size(), 1u) << c.line;
            EXPECT_NE(lines[0].find("[ERROR]"), std::string::npos);
        }
    }
}

/* Without a connection nothing reaches a back-end: the storage-server
   paths fail silently, the DFS paths say that the connection is missing. */
TEST_F(FileOpenBackendTest, NothingHappensWithoutAConnection)
{
    struct Case {
        const char* name;
        std::function<int32_t()> call;
        int32_t answer;
    };
    // The fake back-ends exist but neither was started. The handles in the close rows are made up:
    // -2 belongs to the storage server, and the one with OS_FILE_HANDLE_DFS_BIT to the DFS.
    const Case cases[] = {
        {"open asm", [] { return os_file_open_normal("+DATA/f"); }, -1},
        {"create asm", [] { return os_file_create_normal("+DATA/f"); }, -1},
        {"sized asm", [] { return os_file_create(nullptr, "+DATA/f", 10, 0); }, -1},
        {"delete asm", [] { return os_file_delete("+DATA/f"); }, 0},
        {"exist asm", [] { return os_file_is_exist("+DATA/f"); }, 0},
        {"close asm", [] { return os_file_close(-2); }, 0},
        {"open dfs", [] { return os_file_open_low("$/f", 0, 0, 0, __FILE__, __LINE__); }, -1},
        {"create dfs", [] { return os_file_create_normal("$/f"); }, -1},
        {"sized dfs", [] { return os_file_create_ex(nullptr, "$/f", 10, 0, 0, 0, 0, 1); }, -1},
        {"delete dfs", [] { return os_file_delete("$/f"); }, 0},
        {"exist dfs", [] { return os_file_is_exist("$/f"); }, 0},
        {"close dfs", [] { return os_file_close_normal(OS_FILE_HANDLE_DFS_BIT | 1); }, 0},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(c.call(), c.answer) << c.name;
        // The expected message is chosen by the row's name, so the name of a new row has to
        // contain "dfs" exactly when it uses a DFS path or handle.
        bool dfs = std::string(c.name).find("dfs") != std::string::npos;
        EXPECT_EQ(log.lines_with("ZDFS connection not exist, please check startup arguments").size(),
                  dfs ? 1u : 0u)
            << c.name;
    }
    EXPECT_EQ(fake_->calls("os_asm_file_open") + fake_->calls("os_asm_file_create") +
                  fake_->calls("os_asm_file_delete") + fake_->calls("os_asm_file_is_exist") +
                  fake_->calls("os_asm_file_close") + fake_->calls("os_dfs_file_open") +
                  fake_->calls("os_dfs_file_create") + fake_->calls("os_dfs_file_delete") +
                  fake_->calls("os_dfs_file_is_exist") + fake_->calls("os_dfs_file_close"),
              0);
}

TEST_F(FileOpenBackendTest, NormalCreatePassesCopiesAndPlacement)
{
    start_both();
    struct Case {
        const char* name;
        std::function<os_file_handle()> create;
        const char* slot;
        std::vector<int64_t> args;  /* after the connection */
        std::string seen;
    };
    // The arguments 3, 2, 7 reach the back-ends differently. The storage server gets the last two
    // in reverse order, 7 and then 2, and not the number of copies. The DFS gets the copies only,
    // and 2 when none were given.
    const Case cases[] = {
        {"asm", [] { return os_file_create_normal_with_copy("+DATA/a", 3, 2, 7); },
         "os_asm_file_create", {1, 0, 1, 7, 2}, "+DATA/a"},
        {"asm default", [] { return os_file_create_normal("+DATA/b"); }, "os_asm_file_create",
         {1, 0, 1, 0, 1}, "+DATA/b"},
        {"dfs", [] { return os_file_create_normal_with_copy("$/a", 3, 2, 7); },
         "os_dfs_file_create", {0, 3, 0}, "/a"},
        {"dfs default copies", [] { return os_file_create_normal("$/b"); }, "os_dfs_file_create",
         {0, 2, 0}, "/b"},
    };
    for (const Case& c : cases) {
        os_file_handle h = c.create();
        ASSERT_NE(h, -1) << c.name;
        FakeBackends::Call call = fake_->last(c.slot);
        ASSERT_FALSE(call.args.empty());
        EXPECT_EQ(std::vector<int64_t>(call.args.begin() + 1, call.args.end()), c.args) << c.name;
        EXPECT_EQ(call.texts.at(0), c.seen) << c.name;
        // The DFS path was recorded without its '$', so it is put back for the helper to pick the
        // right back-end.
        EXPECT_TRUE(exists_behind(c.seen[0] == '/' ? "$" + c.seen : c.seen)) << c.name;
        EXPECT_EQ(os_file_close(h), 1);
    }
    /* A second creation finds the file there. */
    EXPECT_EQ(os_file_create_normal("+DATA/a"), -1);
    EXPECT_EQ(os_file_create_normal("$/a"), -1);
    EXPECT_EQ(log_.lines_with("os_file_create_normal->os_asm_file_create: [path: +DATA/a]: [CODE:-4558] ")
                  .size(),
              1u);
    EXPECT_EQ(log_.lines_with("os_file_create_normal->os_dfs_file_create: [path: $/a]: [CODE:-4558]").size(),
              1u);
}

/* Server parameter 679 decides whether a storage-server creation asks for
   initialised space; the size goes to the back-end and nothing is extended
   afterwards. */
TEST_F(FileOpenBackendTest, SizedCreateOnTheStorageServer)
{
    start_both();
    FakeOsHost host;
    struct Case {
        int64_t parameter;
        int32_t init_flag;
        bool ex;
        int64_t passed;
    };
    // Space is asked for only when the parameter is exactly 1: the row with 2 passes 0.
    // os_file_create_with_copy also needs its own flag, while the ex function goes by the
    // parameter alone, as the last two rows show.
    const Case cases[] = {
        {1, 1, false, 1}, {1, 0, false, 0}, {0, 1, false, 0}, {2, 1, false, 0},
        {1, 0, true, 1},  {0, 1, true, 0},
    };
    int n = 0;
    int context = 0;
    for (const Case& c : cases) {
        host.set_answer(6, c.parameter);
        std::string path = "+DATA/s" + std::to_string(n++);
        // The two functions take their last two arguments in opposite order, 5, 3 and 3, 5. Both
        // must reach the back-end as 5 and then 3.
        os_file_handle h =
            c.ex ? os_file_create_ex1(&context, path.c_str(), 65536, 0, 0, 0, 0, 0, 5, 3)
                 : os_file_create_with_copy(&context, path.c_str(), 65536, 0, c.init_flag, 0, 0,
                                            3, 5);
        ASSERT_TRUE(os_handle_is_asm(h)) << n;
        FakeBackends::Call call = fake_->last("os_asm_file_create");
        EXPECT_EQ(std::vector<int64_t>(call.args.begin() + 1, call.args.end()),
                  (std::vector<int64_t>{1, 65536, c.passed, 5, 3}))
            << n;
        FakeOsHost::Call asked = host.last(6);
        // The caller's context has to arrive at the host unchanged, so its address is compared.
        // The test uses it as nothing but an address.
        EXPECT_EQ(asked.args, (std::vector<uint64_t>{reinterpret_cast<uintptr_t>(&context), 0,
                                                     OS_FILE_PARA_ASM_INIT}));
        EXPECT_EQ(os_file_close(h), 1);
    }
    EXPECT_EQ(fake_->calls("os_asm_file_extend"), 0);

    fake_->fail("os_asm_file_create", -6150);
    EXPECT_EQ(os_file_create(nullptr, "+DATA/x", 100, 0), -1);
    EXPECT_EQ(os_file_create_ex(nullptr, "+DATA/x", 100, 0, 0, 0, 0, 1), -1);
    EXPECT_EQ(log_.lines_with("os_file_create_with_init->os_asm_file_create: [path: +DATA/x]: "
                              "[CODE:-6150] injected failure")
                  .size(),
              1u);
    EXPECT_EQ(log_.lines_with("os_file_create_ex->os_asm_file_create: [path: +DATA/x]: [CODE:-6150] "
                              "injected failure")
                  .size(),
              1u);
}

TEST_F(FileOpenBackendTest, SizedCreateOnTheDfsExtendsTheNewFile)
{
    start_both();
    // Only the ex function without a region mode of its own picks this up. The expected 0 in the
    // first two rows shows that os_file_create_with_copy ignores the setting, and ex1 passes its
    // given 9.
    global_os_var.region_mode = 6;
    struct Case {
        const char* name;
        std::function<os_file_handle(const char*)> create;
        std::vector<int64_t> args;  /* zero, copies, region mode */
    };
    const Case cases[] = {
        {"default copies",
         [](const char* p) { return os_file_create_with_copy(nullptr, p, 4096, 0, 1, 0, 0, 1, 0); },
         {0, 2, 0}},
        {"given copies",
         [](const char* p) { return os_file_create_with_copy(nullptr, p, 4096, 0, 1, 5, 0, 1, 0); },
         {0, 5, 0}},
        {"ex settings",
         [](const char* p) { return os_file_create_ex(nullptr, p, 4096, 0, 0, 0, 0, 1); },
         {0, 2, 6}},
        {"ex1 given",
         [](const char* p) { return os_file_create_ex1(nullptr, p, 4096, 0, 0, 0, 4, 9, 0, 1); },
         {0, 4, 9}},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string path = "$/d" + std::to_string(n++);
        os_file_handle h = c.create(path.c_str());
        ASSERT_TRUE(os_handle_is_dfs(h)) << c.name;
        FakeBackends::Call call = fake_->last("os_dfs_file_create");
        EXPECT_EQ(std::vector<int64_t>(call.args.begin() + 1, call.args.end()), c.args) << c.name;
        FakeBackends::Call extend = fake_->last("os_dfs_file_extend");
        // The DFS is given no size at creation, so the extension has to carry the whole 4096
        // bytes, on the handle that the creation returned.
        EXPECT_EQ(extend.args.at(1), h);
        EXPECT_EQ(extend.args.at(2), 4096);
        EXPECT_EQ(os_file_close(h), 1);
        EXPECT_EQ(run_command("stat -c %s '" + fake_->dfs_path(path) + "'"), "4096") << c.name;
    }

    /* A file that cannot grow is closed and removed again. */
    fake_->fail("os_dfs_file_extend", -6160);
    // Clears the calls of the rows above, so that the single close below is the one that follows
    // the failed extension. The injected failure stays in force.
    fake_->reset_calls();
    EXPECT_EQ(os_file_create(nullptr, "$/grow", 4096, 0), -1);
    EXPECT_EQ(fake_->calls("os_dfs_file_close"), 1);
    EXPECT_EQ(fake_->last("os_dfs_file_delete").texts.at(1), "/grow");
    EXPECT_FALSE(exists_behind("$/grow"));
    EXPECT_EQ(fake_->open_files(), 0u);

    // "$/d0" is left from the first row, so the creation is refused before any extension is tried.
    EXPECT_EQ(os_file_create(nullptr, "$/d0", 4096, 0), -1);
    EXPECT_EQ(os_file_create_ex(nullptr, "$/d0", 4096, 0, 0, 0, 0, 1), -1);
    EXPECT_EQ(log_.lines_with("os_file_create_with_init->os_dfs_file_create: [path: $/d0]: [CODE:-4558]")
                  .size(),
              1u);
    EXPECT_EQ(log_.lines_with("os_file_create_ex->os_dfs_file_create: [path: $/d0]: [CODE:-4558]").size(),
              1u);
}

TEST_F(FileOpenBackendTest, ClosesReachTheBackEnds)
{
    start_both();
    put("+DATA/c");
    put("$/c");
    os_file_handle a = os_file_open_normal("+DATA/c");
    os_file_handle d = os_file_open_normal("$/c");
    ASSERT_TRUE(os_handle_is_asm(a));
    ASSERT_TRUE(os_handle_is_dfs(d));

    EXPECT_EQ(os_file_close_with_flush_flag(a, 0), 1);
    EXPECT_EQ(fake_->calls("os_asm_file_flush"), 0);
    EXPECT_EQ(fake_->last("os_asm_file_close").args.at(1), a);

    // Fails one time only. The handle is still open at the back-end after that, so the second
    // close below can succeed and bring the open files to zero.
    fake_->fail("os_dfs_file_close", -6170, 1);
    EXPECT_EQ(os_file_close_normal(d), 0);
    EXPECT_EQ(log_.lines_with("os_dfs_file_close [CODE:-6170]").size(), 1u);
    EXPECT_EQ(os_file_close_normal_ex(d), 1);
    EXPECT_EQ(fake_->open_files(), 0u);

    os_file_handle again = os_file_open_normal("+DATA/c");
    EXPECT_EQ(os_file_close(again), 1);
    // The earlier close with flag 0 did not flush, so this one call comes from os_file_close.
    EXPECT_EQ(fake_->calls("os_asm_file_flush"), 1);
    fake_->fail("os_asm_file_close", -6171);
    EXPECT_EQ(os_file_close(-5), 0);

    /* An exclusive open of a back-end file needs no lock. */
    int32_t code = 99;
    os_file_handle excl = os_file_open_exclusive("$/c", 0, 10, &code);
    EXPECT_TRUE(os_handle_is_dfs(excl));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(os_file_close_exclusive(excl, 0, 10), 1);
}

TEST_F(FileOpenBackendTest, DeleteAndExistenceReachTheBackEnds)
{
    start_both();
    struct Case {
        std::string path;
        const char* slot;
        std::string failure;
    };
    const Case cases[] = {
        {"+DATA/del", "os_asm_file_delete",
         "os_file_delete->os_asm_file_delete error.path: +DATA/del, [CODE:-6180] injected failure"},
        {"$/del", "os_dfs_file_delete", "os_file_delete->os_dfs_file_delete error.path: $/del, [CODE:-6180]"},
    };
    for (const Case& c : cases) {
        put(c.path);
        EXPECT_EQ(os_file_is_exist(c.path.c_str()), 1) << c.path;
        // The failure applies to the first delete only. The file has to survive that one, and the
        // same call must then remove it.
        fake_->fail(c.slot, -6180, 1);
        EXPECT_EQ(os_file_delete(c.path.c_str()), 0) << c.path;
        EXPECT_EQ(log_.lines_with(c.failure).size(), 1u) << c.failure;
        EXPECT_TRUE(exists_behind(c.path));
        EXPECT_EQ(os_file_delete(c.path.c_str()), 1) << c.path;
        EXPECT_FALSE(exists_behind(c.path)) << c.path;
        EXPECT_EQ(os_file_is_exist(c.path.c_str()), 0) << c.path;
    }
    /* The DFS delete names a file, not a tree, without the '$'. */
    FakeBackends::Call call = fake_->last("os_dfs_file_delete");
    EXPECT_EQ(call.args.at(1), 0);
    EXPECT_EQ(call.texts.at(1), "/del");
    EXPECT_EQ(fake_->last("os_dfs_file_is_exist").texts.at(0), "/del");
}

/* Only a local storage server of the version-3 interface initialises
   space, and only in whole 512-byte sectors. */
TEST_F(FileOpenBackendTest, DataInitAsksOnlyALocalVersion3Server)
{
    struct Case {
        uint32_t version;
        int32_t local;
        bool asm_handle;
        uint64_t offset;
        uint64_t length;
        bool asks;
    };
    // Each row that must not ask breaks one condition: offset 100 and length 1000 are no multiples
    // of 512, then come a server that is not local, version 0x3000, and the handle of a local
    // file.
    const Case cases[] = {
        {0x3001, 1, true, 0, 4096, true},     {0x3001, 1, true, 512, 1024, true},
        {0x3001, 1, true, 100, 4096, false},  {0x3001, 1, true, 0, 1000, false},
        {0x3001, 0, true, 0, 4096, false},    {0x3000, 1, true, 0, 4096, false},
        {0x3001, 1, false, 0, 4096, false},
    };
    for (const Case& c : cases) {
        fake_->set_asm_local(c.local);
        ASSERT_EQ(fake_->start_asm(c.version), 0);
        os_file_handle h = -1;
        if (c.asm_handle) {
            h = os_file_create(nullptr, "+DATA/init", 8192, 0);
            ASSERT_TRUE(os_handle_is_asm(h));
        } else {
            h = open(dir_.write("local", "x").c_str(), O_RDWR);
        }
        // Drops what the setup recorded, so the count below concerns os_file_data_init alone.
        fake_->reset_calls();
        // Answers 1 in every row, even when the back-end is not asked. The caller cannot tell from
        // the answer whether any space was initialised.
        EXPECT_EQ(os_file_data_init(h, c.offset, c.length), 1);
        EXPECT_EQ(fake_->calls("os_asm_file_data_init"), c.asks ? 1 : 0)
            << c.version << " " << c.local << " " << c.offset << " " << c.length;
        if (c.asks) {
            FakeBackends::Call call = fake_->last("os_asm_file_data_init");
            EXPECT_EQ(std::vector<int64_t>(call.args.begin() + 1, call.args.end()),
                      (std::vector<int64_t>{h, static_cast<int64_t>(c.offset),
                                            static_cast<int64_t>(c.length)}));
        }
        os_file_close(h);
        // Comes before the connection is ended, since a delete needs one. If the file stayed, the
        // next creation under this name would be refused.
        os_file_delete("+DATA/init");
        // Ends the connection so that the next row can start one with its own version and
        // locality.
        os_asm_env_deinit();
    }
    fake_->set_asm_local(1);
    ASSERT_EQ(fake_->start_asm(0x3001), 0);
    os_file_handle h = os_file_create(nullptr, "+DATA/init", 8192, 0);
    fake_->fail("os_asm_file_data_init", -6190);
    EXPECT_EQ(os_file_data_init(h, 0, 8192), 0);
    char line[128];
    // The handle is printed as an unsigned hex number, so a negative one appears in two's
    // complement: -2 would be 0xfffffffe. The failure is logged as a warning and not as an error.
    snprintf(line, sizeof line, "os_file_data_init error! handle: 0x%x, [CODE: -6190]: injected failure",
             static_cast<unsigned>(h));
    auto lines = log_.lines_with(line);
    ASSERT_EQ(lines.size(), 1u) << line;
    EXPECT_NE(lines[0].find("[WARNING]"), std::string::npos);
    // The injected failure is still in force and neither 1 is a multiple of 512, yet this variant
    // answers 1.
    EXPECT_EQ(os_file_data_init_normal(h, 1, 1), 1);
    os_file_close(h);
}

}  // namespace
