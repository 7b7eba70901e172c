/* Tests of the local pipe pair, the process helpers and the no-echo password
   prompt. Pipes are made in a temporary working folder; the prompt runs in a
   child whose controlling terminal is a pseudo-terminal the test drives. */
#include "os/pipe_proc.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "command.h"
#include "base/clock.h"
#include "base/console.h"
#include "log_capture.h"
#include "seam.h"
#include "temp_dir.h"
#include "wait.h"

namespace {

using ziz_test::LogCapture;
using ziz_test::ScopedCwd;
using ziz_test::ScopedSeam;
using ziz_test::TempDir;

// Uses lstat, so a symbolic link counts as present even when its target is missing.
bool proc_exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// All fields stay -1 when a name does not have the expected form, so a caller's check on the
// counter also catches a malformed name.
struct NameParts {
    long counter = -1;
    long pid = -1;
    long long tick = -1;
};

NameParts parse_name(const std::string& name)
{
    NameParts parts;
    long counter = 0, pid = 0;
    long long tick = 0;
    int end = 0;
    // %n stores how many characters were consumed and is not counted in the result, hence 3 for
    // four conversions. Comparing it with the length refuses names with something after the tick,
    // such as a trailing "_RD".
    if (sscanf(name.c_str(), "ZQ_PIPE_NUMBER_%ld_p%ld_%lld%n", &counter, &pid, &tick, &end) == 3 &&
        (size_t)end == name.size()) {
        parts.counter = counter;
        parts.pid = pid;
        parts.tick = tick;
    }
    return parts;
}

class PipeTest : public ::testing::Test {
protected:
    // The order of the members matters: cwd_ is built from dir_, and destruction runs the other
    // way round, so the folder is removed last. Pipe names carry no folder, so the FIFOs are
    // created in this working folder.
    TempDir dir_;
    ScopedCwd cwd_{dir_.path()};
    ScopedSeam seam_;
};

TEST_F(PipeTest, NamesCarryCounterPidAndTickAndNeverRepeat)
{
    char first[OS_PIPE_PATH_SIZE];
    char second[OS_PIPE_PATH_SIZE];
    // Read before the first name is made, so the tick in that name cannot be smaller. The upper
    // bound of 1000 leaves room for a slow machine.
    uint32_t before = zq_get_tick_count();
    ASSERT_EQ(os_pipe_gen_name_with_pid(4321, first), 1);
    ASSERT_EQ(os_pipe_gen_name_with_pid(4321, second), 1);
    NameParts a = parse_name(first);
    NameParts b = parse_name(second);
    ASSERT_GE(a.counter, 1) << first;
    EXPECT_EQ(b.counter, a.counter + 1);
    EXPECT_EQ(a.pid, 4321);
    EXPECT_GE(a.tick, (long long)before);
    EXPECT_LE(a.tick - (long long)before, 1000);

    /* Servers started concurrently in one process get distinct names. */
    constexpr int kThreads = 4, kEach = 200;
    // Sized before the threads start, and each thread appends only to its own inner vector, so no
    // lock is needed. The counters are merged once all threads have been joined.
    std::vector<std::vector<long>> seen(kThreads);
    std::vector<ziz_test::Thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back("namer " + std::to_string(t), [&seen, t] {
            char name[OS_PIPE_PATH_SIZE];
            for (int i = 0; i < kEach; i++) {
                os_pipe_gen_name_with_pid(1, name);
                seen[t].push_back(parse_name(name).counter);
            }
        });
    for (auto& th : threads)
        th.join();
    std::set<long> all;
    for (auto& v : seen)
        all.insert(v.begin(), v.end());
    // A set drops duplicates, so 4 x 200 names give 800 entries only if no counter was handed out
    // twice. Names that fail to parse would all collapse into a single -1 and be noticed too.
    EXPECT_EQ(all.size(), size_t(kThreads * kEach));
}

TEST_F(PipeTest, ServerAndClientExchangeMessagesAndCleanUp)
{
    os_pipe server{};
    ASSERT_EQ(os_pipe_create_server(getpid(), &server), 1);
    char name[OS_PIPE_PATH_SIZE];
    ASSERT_EQ(os_pipe_get_name(name, &server), 1);
    EXPECT_EQ(parse_name(name).pid, getpid());
    EXPECT_EQ(std::string(server.rd_path), std::string(name) + "_RD");
    EXPECT_EQ(std::string(server.wr_path), std::string(name) + "_WR");

    // The umask can only be read by setting it, so it is set to 0 and put back at once. The
    // expected mode follows from it: with a umask of 022, 0660 becomes 0640.
    mode_t mask = umask(0);
    umask(mask);
    for (const char* path : {server.rd_path, server.wr_path}) {
        struct stat st;
        ASSERT_EQ(stat(path, &st), 0) << path;
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0660 & ~mask) << path;
    }

    // The server opens its ends before a client exists, and on the same thread, so opening must
    // not wait for the other side to arrive.
    ASSERT_EQ(os_pipe_open_server(&server, 2000), 1);
    os_pipe client{};
    ASSERT_EQ(os_pipe_open_client(name, &client, 2000), 1);
    /* Opened descriptors are blocking again. */
    EXPECT_EQ(fcntl(server.rd_fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(fcntl(client.wr_fd, F_GETFL) & O_NONBLOCK, 0);

    const std::string hello = "hello server";
    ASSERT_EQ(os_pipe_send(&client, hello.data(), hello.size()), 1);
    char got[64] = {};
    ASSERT_EQ(os_pipe_recv(&server, got, hello.size(), 2000), 1);
    EXPECT_EQ(std::string(got, hello.size()), hello);

    std::string big(10000, '\0');
    for (size_t i = 0; i < big.size(); i++)
        big[i] = char('a' + i % 26);
    // The 10000 bytes are sent from a second thread while this one receives, so the exchange does
    // not depend on how much a pipe can hold before a write blocks.
    ziz_test::Thread writer("the server's send",
                            [&] { EXPECT_EQ(os_pipe_send(&server, big.data(), big.size()), 1); });
    std::string back(big.size(), '\0');
    EXPECT_EQ(os_pipe_recv(&client, back.data(), back.size(), 5000), 1);
    writer.join();
    EXPECT_EQ(back, big);

    // The return values differ: closing a client answers 0 for success and -1 for failure, while
    // disconnect and destroy answer 1 and 0.
    EXPECT_EQ(os_pipe_close_client(&client), 0);
    EXPECT_EQ(os_pipe_disconnect(&server), 1);
    // Destroying removes both FIFO files, yet the paths stay in the record, which is why they can
    // still be looked up below and a second call can be made.
    EXPECT_EQ(os_pipe_destroy(&server), 1);
    EXPECT_FALSE(proc_exists(server.rd_path));
    EXPECT_FALSE(proc_exists(server.wr_path));
    /* A second removal finds nothing. */
    EXPECT_EQ(os_pipe_destroy(&server), 0);
}

TEST_F(PipeTest, ClientInAnotherProcessEchoesReversed)
{
    os_pipe server{};
    ASSERT_EQ(os_pipe_create_server(getpid(), &server), 1);
    // Opened before the fork, so the child finds a server that is ready and does not depend on how
    // the two processes are scheduled.
    ASSERT_EQ(os_pipe_open_server(&server, 2000), 1);
    char name[OS_PIPE_PATH_SIZE];
    ASSERT_EQ(os_pipe_get_name(name, &server), 1);

    constexpr uint32_t kSize = 5000;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit code: 1 for a failed open or receive, 2 for a failed
    // send. It leaves with _exit so that the fixture's destructors, which would remove the shared
    // folder, do not run there.
    if (child == 0) {
        os_pipe client{};
        std::string data(kSize, '\0');
        if (os_pipe_open_client(name, &client, 5000) != 1 ||
            os_pipe_recv(&client, data.data(), kSize, 5000) != 1)
            _exit(1);
        std::string reversed(data.rbegin(), data.rend());
        _exit(os_pipe_send(&client, reversed.data(), kSize) == 1 ? 0 : 2);
    }
    std::string data(kSize, '\0');
    // The pattern runs through all byte values, zero included, so a transfer that stopped at a
    // terminator would be caught. At 5000 bytes the message also exceeds one 4096-byte piece.
    for (uint32_t i = 0; i < kSize; i++)
        data[i] = char(i * 7);
    ASSERT_EQ(os_pipe_send(&server, data.data(), kSize), 1);
    std::string back(kSize, '\0');
    EXPECT_EQ(os_pipe_recv(&server, back.data(), kSize, 5000), 1);
    EXPECT_EQ(back, std::string(data.rbegin(), data.rend()));
    int status = 0;
    ASSERT_EQ(ziz_test::wait_child(child, &status, "the echoing client"), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    os_pipe_disconnect(&server);
    os_pipe_destroy(&server);
}

TEST_F(PipeTest, CreateServerSkipsAnOccupiedNameAndLeavesItAlone)
{
    /* The monotonic clock stands still, so the name the next counter value
       takes is known: occupy it, and the server must move on to the value
       after it. A running clock made the test chase it, one file per
       millisecond, which a loaded machine never caught up with. */
    timespec frozen{};
    ASSERT_EQ(clock_gettime(CLOCK_MONOTONIC, &frozen), 0);
    // Only CLOCK_MONOTONIC stands still; requests for other clocks go on to the real function.
    seam_.replace<&ziz_sys_table::clock_gettime>([&](clockid_t id, timespec* ts) {
        if (id != CLOCK_MONOTONIC)
            return seam_.real<&ziz_sys_table::clock_gettime>()(id, ts);
        *ts = frozen;
        return 0;
    });
    char probe[OS_PIPE_PATH_SIZE];
    // Generating a name uses up one counter value. If the probe got 5, the server would try 6
    // next, which is occupied below, and has to end up with 7.
    ASSERT_EQ(os_pipe_gen_name_with_pid(getpid(), probe), 1);
    NameParts now = parse_name(probe);
    // An ordinary file is enough, since creating a FIFO fails with EEXIST whatever kind of file
    // holds the name. Only the "_RD" half is occupied.
    std::string occupied = dir_.write("ZQ_PIPE_NUMBER_" + std::to_string(now.counter + 1) + "_p" +
                                          std::to_string(getpid()) + "_" +
                                          std::to_string(now.tick) + "_RD",
                                      "x");
    os_pipe server{};
    // The time is measured with the standard library's steady clock, which does not go through the
    // replaced table entry. The lower bound shows that the server pauses for at least 10 ms before
    // it tries another name.
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(os_pipe_create_server(getpid(), &server), 1);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(10));
    char name[OS_PIPE_PATH_SIZE];
    ASSERT_EQ(os_pipe_get_name(name, &server), 1);
    EXPECT_EQ(parse_name(name).counter, now.counter + 2);
    // An unchanged tick shows that the name differs through the counter alone.
    EXPECT_EQ(parse_name(name).tick, now.tick);
    EXPECT_TRUE(proc_exists(occupied)) << occupied;
    EXPECT_EQ(os_pipe_destroy(&server), 1);
}

TEST_F(PipeTest, CreateServerLowReportsWhyItFailed)
{
    os_pipe pipe{};
    /* The "_WR" FIFO exists: the flag is set, the "_RD" just made is gone
       and the existing one survives. */
    dir_.write("ZQ_PIPE_A_WR", "x");
    int32_t flag = 0;
    EXPECT_EQ(os_pipe_create_server_low(&pipe, "ZQ_PIPE_A", &flag), 0);
    // errno must be that of the failed creation, even though the "_RD" file is removed after it.
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(flag, 1);
    EXPECT_FALSE(proc_exists(dir_.file("ZQ_PIPE_A_RD")));
    EXPECT_TRUE(proc_exists(dir_.file("ZQ_PIPE_A_WR")));

    /* A folder that does not exist is no clash; NULL flag is allowed. */
    flag = 0;
    EXPECT_EQ(os_pipe_create_server_low(&pipe, "missing/ZQ_PIPE_B", &flag), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(os_pipe_create_server_low(&pipe, "missing/ZQ_PIPE_B", nullptr), 0);

    /* A name whose paths would not fit is refused, not cut. */
    std::string long_name = "ZQ_PIPE_" + std::string(OS_PIPE_PATH_SIZE - 11, 'n');
    // Eight characters of prefix and OS_PIPE_PATH_SIZE - 11 letters make a name of size - 3. With
    // "_RD" the path fills the array completely and leaves no room for the terminator.
    EXPECT_EQ(os_pipe_create_server_low(&pipe, long_name.c_str(), &flag), 0);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(os_pipe_open_client(long_name.c_str(), &pipe, 0), 0);
    EXPECT_EQ(errno, ENAMETOOLONG);
    // One letter fewer: the path is then OS_PIPE_PATH_SIZE - 1 characters long, the longest that
    // fits with its terminator.
    std::string fits = "ZQ_PIPE_" + std::string(OS_PIPE_PATH_SIZE - 12, 'n');
    EXPECT_EQ(os_pipe_create_server_low(&pipe, fits.c_str(), &flag), 1);
    EXPECT_EQ(strlen(pipe.rd_path), size_t(OS_PIPE_PATH_SIZE - 1));
    EXPECT_EQ(os_pipe_destroy(&pipe), 1);
}

TEST_F(PipeTest, OpeningRefusesForeignPathsAndTimesOut)
{
    os_pipe pipe{};
    // Only the read path lacks the "ZQ_PIPE_" prefix, so one foreign path is enough to refuse the
    // pair, both for opening and for getting the name.
    snprintf(pipe.rd_path, sizeof(pipe.rd_path), "other_RD");
    snprintf(pipe.wr_path, sizeof(pipe.wr_path), "ZQ_PIPE_x_WR");
    EXPECT_EQ(os_pipe_open_server(&pipe, 1000), 0);
    char name[OS_PIPE_PATH_SIZE];
    EXPECT_EQ(os_pipe_get_name(name, &pipe), 0);

    /* Nothing to open: the client gives up once the limit has passed. */
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(os_pipe_open_client("ZQ_PIPE_NONE", &pipe, 0), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ziz_test::kPromptMs));
    // The failed open has to mark both descriptors as closed. A 0 left over from the zeroed record
    // would look like standard input.
    EXPECT_EQ(pipe.rd_fd, -1);
    EXPECT_EQ(pipe.wr_fd, -1);
}

std::vector<size_t> g_writes;
size_t g_short_at = SIZE_MAX;
// Stands in for write: it notes the length and sends nothing. The call numbered g_short_at,
// counted from 1, claims one byte less than asked. SIZE_MAX means that no call is short.
ssize_t recording_write(int, const void*, size_t length)
{
    g_writes.push_back(length);
    if (g_writes.size() == g_short_at)
        return (ssize_t)length - 1;
    return (ssize_t)length;
}

TEST_F(PipeTest, SendSplitsIntoPiecesAndStopsAtAShortWrite)
{
    struct Case {
        uint32_t length;
        size_t short_at;
        int32_t result;
        std::vector<size_t> writes;
    };
    // 10000 splits into 4096 + 4096 + 1808. A length of 0 succeeds without a write. In the last
    // case the second write reports 4095 bytes, so the send fails and the third piece is not
    // attempted.
    const Case cases[] = {
        {10000, SIZE_MAX, 1, {4096, 4096, 1808}},
        {4096, SIZE_MAX, 1, {4096}},
        {4097, SIZE_MAX, 1, {4096, 1}},
        {0, SIZE_MAX, 1, {}},
        {10000, 2, 0, {4096, 4096}},
    };
    seam_.set<&ziz_sys_table::write>(recording_write);
    std::string data(10000, 'd');
    os_pipe pipe{};
    for (const auto& c : cases) {
        g_writes.clear();
        g_short_at = c.short_at;
        EXPECT_EQ(os_pipe_send(&pipe, data.data(), c.length), c.result) << c.length;
        EXPECT_EQ(g_writes, c.writes) << c.length;
    }
}

// Owns both ends of an anonymous pipe and closes them at the end of the test, so the timed reads
// can be tried without FIFO files.
class RawPipe {
public:
    RawPipe() { EXPECT_EQ(::pipe(fds_), 0); }
    ~RawPipe()
    {
        close(fds_[0]);
        if (fds_[1] >= 0)
            close(fds_[1]);
    }
    // Returns a plain copy of the descriptor numbers, and ownership stays with RawPipe. Both
    // numbers belong to the same pipe, so bytes written to wr_fd come back on rd_fd. A copy taken
    // before close_wr keeps the old number.
    os_pipe as_os_pipe() const
    {
        os_pipe p{};
        p.rd_fd = fds_[0];
        p.wr_fd = fds_[1];
        return p;
    }
    int rd() const { return fds_[0]; }
    int wr() const { return fds_[1]; }
    void close_wr()
    {
        close(fds_[1]);
        // The -1 keeps the destructor from closing the number a second time, when it might already
        // belong to another file.
        fds_[1] = -1;
    }

private:
    int fds_[2] = {-1, -1};
};

TEST_F(PipeTest, ReceiveNeedsTheWholeLength)
{
    RawPipe raw;
    os_pipe p = raw.as_os_pipe();
    char buffer[8000];
    /* Small message: one read, which brought only 60 of 100 bytes. */
    ASSERT_EQ(write(raw.wr(), std::string(60, 's').data(), 60), 60);
    // The failed receive has still taken the 60 bytes out of the pipe, so the large message below
    // starts with an empty one.
    EXPECT_EQ(os_pipe_recv(&p, buffer, 100, 2000), 0);

    /* Large message: pieces arriving apart are gathered. The second
       comes once the receiver has read the whole first. */
    ziz_test::Thread writer("the writer of two pieces", [&] {
        std::string first(3000, 'x'), second(5000, 'y');
        EXPECT_EQ(write(raw.wr(), first.data(), first.size()), 3000);
        // FIONREAD tells how many bytes are still unread. Waiting for 0 makes sure that the two
        // pieces cannot be picked up together, so the receiver really has to carry on after a
        // partial read.
        ziz_test::await("the receiver to read the first piece", [&] {
            int unread = -1;
            return ioctl(raw.rd(), FIONREAD, &unread) == 0 && unread == 0;
        });
        EXPECT_EQ(write(raw.wr(), second.data(), second.size()), 5000);
    });
    EXPECT_EQ(os_pipe_recv(&p, buffer, 8000, 3000), 1);
    writer.join();
    EXPECT_EQ(std::string(buffer, 3000), std::string(3000, 'x'));
    EXPECT_EQ(std::string(buffer + 3000, 5000), std::string(5000, 'y'));

    /* Large message whose sender goes away half-way. */
    ASSERT_EQ(write(raw.wr(), buffer, 5000), 5000);
    // With the last write end closed, a read on the emptied pipe reports end of file. The 5000
    // bytes received so far do not count as a message of 8000.
    raw.close_wr();
    EXPECT_EQ(os_pipe_recv(&p, buffer, 8000, 3000), 0);
}

TEST_F(PipeTest, TimedReadRules)
{
    RawPipe raw;
    char buffer[16];
    /* Below one second the limit has passed at once, data or not. */
    ASSERT_EQ(write(raw.wr(), "abc", 3), 3);
    auto start = std::chrono::steady_clock::now();
    errno = 0;
    // The refused call leaves "abc" in the pipe, and the next read, with a limit of 1000, gets it.
    EXPECT_EQ(readtimed(raw.rd(), buffer, sizeof(buffer), 500), -1);
    EXPECT_EQ(errno, ETIME);
    /* Well short of the 500 ms a wait for the limit would take. */
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));

    // A timed read returns what is there, 3 bytes, and does not wait for the 16 the buffer could
    // take.
    EXPECT_EQ(readtimed(raw.rd(), buffer, sizeof(buffer), 1000), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    os_pipe p = raw.as_os_pipe();
    // Starts at a value that neither outcome produces, so both the 2 after a success and the -1
    // after a failure must have been written by the call.
    int32_t count = -7;
    ASSERT_EQ(write(raw.wr(), "de", 2), 2);
    EXPECT_EQ(os_pipe_read(&p, buffer, sizeof(buffer), &count, 1000), 1);
    EXPECT_EQ(count, 2);

    /* Nothing arrives: the poll runs out and answers ETIME. */
    start = std::chrono::steady_clock::now();
    errno = 0;
    EXPECT_EQ(waitfdtimed(raw.rd(), time(nullptr), 1200), -1);
    EXPECT_EQ(errno, ETIME);
    // The start time is handed over in whole seconds, so the check asks for at least 1000 ms and
    // not for the full 1200.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(os_pipe_read(&p, buffer, sizeof(buffer), &count, 500), 0);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(waitfdtimed(-1, time(nullptr), 5000), -1);
}

TEST_F(PipeTest, TimedWaitReportsHangUpAndClosedDescriptor)
{
    // The messages expected below appear only with printing switched on. The old value is put back
    // at the end for the tests that follow.
    int32_t saved = enable_aq_print;
    enable_aq_print = 1;
    {
        RawPipe raw;
        // With no writer left and no data waiting, poll reports a hang-up, and the wait ends with
        // -1 instead of using up its time.
        raw.close_wr();
        testing::internal::CaptureStdout();
        EXPECT_EQ(waitfdtimed(raw.rd(), time(nullptr), 2000), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "fifo: hang up\n");
    }
    /* A number far above what the capture file may take. */
    int fd = 900;
    // Makes sure that the number really is unused; otherwise the wait would watch some open file.
    ASSERT_EQ(fcntl(fd, F_GETFD), -1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(waitfdtimed(fd, time(nullptr), 2000), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "fifo: fp not open\n");
    enable_aq_print = saved;
}

TEST_F(PipeTest, FlagsChangeOnBothDescriptors)
{
    RawPipe raw;
    os_pipe p = raw.as_os_pipe();
    // The two ends of a pipe keep separate status flags, so the call has to change each of them,
    // and both are checked.
    EXPECT_EQ(set_os_pipe_flag(&p, O_NONBLOCK), 1);
    EXPECT_NE(fcntl(raw.rd(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(raw.wr(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(clr_os_pipe_flag(&p, O_NONBLOCK), 1);
    EXPECT_EQ(fcntl(raw.rd(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(fcntl(raw.wr(), F_GETFL) & O_NONBLOCK, 0);
    os_pipe closed{};
    closed.rd_fd = -1;
    closed.wr_fd = -1;
    // Invalid descriptors must be reported by every one of these calls; only os_pipe_close_client
    // uses -1 for it.
    EXPECT_EQ(set_os_pipe_flag(&closed, O_NONBLOCK), 0);
    EXPECT_EQ(os_pipe_disconnect(&closed), 0);
    EXPECT_EQ(os_pipe_close_client(&closed), -1);
}

/* ---- processes ---- */

class ProcessTest : public ::testing::Test {
protected:
    TempDir dir_;
    ScopedSeam seam_;
};

/* The exit code once the process has ended; 0 while it still runs. */
int32_t wait_exit_code(pid_t pid)
{
    int32_t code = 0;
    // Since 0 means "still running", this suits only children that end with another code. A child
    // that exits with 0 would be waited for until the limit, and the answer would be 0 as well.
    ziz_test::wait_until([&] { return (code = os_prcs_get_exit_code(pid)) != 0; });
    return code;
}

std::string basename_of(const std::string& path)
{
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is returned.
    return path.substr(path.rfind('/') + 1);
}

TEST_F(ProcessTest, StartWaitAndKill)
{
    // Writable arrays, because the argument vector takes char* and string literals are const.
    char sh[] = "/bin/sh", c[] = "-c", exit7[] = "exit 7";
    char* argv_exit[] = {sh, c, exit7, nullptr};
    pid_t pid = os_prcs_create("/bin/sh", argv_exit);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_exit_code(pid), 7);

    char sleep30[] = "sleep 30";
    char* argv_sleep[] = {sh, c, sleep30, nullptr};
    struct Case {
        int32_t signal_number;  /* 0: os_prcs_kill */
    };
    for (Case k : {Case{0}, Case{SIGTERM}}) {
        pid = os_prcs_create("/bin/sh", argv_sleep);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(os_prcs_get_exit_code(pid), 0);  /* still running */
        int32_t sent = k.signal_number == 0 ? os_prcs_kill(pid)
                                            : os_prcs_kill_use_signal(pid, k.signal_number);
        EXPECT_EQ(sent, 0);
        // A child ended by a signal has no exit code of its own; both ways of killing it are
        // reported as -1.
        EXPECT_EQ(wait_exit_code(pid), -1);
    }
    EXPECT_EQ(os_prcs_get_cur_id(), getpid());
}

TEST_F(ProcessTest, FailedStartIsLoggedByTheChild)
{
    LogCapture log;
    char prog[] = "/nonexistent/program";
    char* argv[] = {prog, nullptr};
    // Starting succeeds even for a program that does not exist: the process is created first, and
    // only the child finds out that it cannot run the program. Its exit status is 0, so the log
    // line is the only sign of the failure.
    pid_t pid = os_prcs_create(prog, argv);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(ziz_test::wait_child(pid, &status, "the child that fails to start"), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    char expected[160];
    // The pid is padded to ten digits, so 4321 appears as 0000004321. An errno of 2 is ENOENT, in
    // line with the text that follows.
    snprintf(expected, sizeof(expected),
             "os_prcs_create failed, pid %010u, errno = 2, desc = No such file or directory",
             (unsigned)pid);
    EXPECT_EQ(log.lines_with(expected).size(), 1u);
}

// Set only while the next test runs: the path an exit handler writes to.
std::string g_exit_marker;

void write_exit_marker()
{
    // The handler stays registered until the test program ends, so an empty path has to turn it
    // into a no-op outside the one test that needs it.
    if (!g_exit_marker.empty()) {
        int fd = open(g_exit_marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0)
            close(fd);
    }
}

TEST_F(ProcessTest, FailedChildDoesNotRunTheParentsExitHandlers)
{
    // Static, so the handler is registered once even if the test is repeated in the same process.
    static const int registered = atexit(write_exit_marker);
    ASSERT_EQ(registered, 0);
    ziz_test::TempDir dir;
    // Set before the child is created, because the child works with the memory as it was at the
    // fork.
    g_exit_marker = dir.path() + "/exit-handler-ran";
    char prog[] = "/nonexistent/program";
    char* argv[] = {prog, nullptr};
    pid_t pid = os_prcs_create(prog, argv);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(ziz_test::wait_child(pid, &status, "the child that fails to start"), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st;
    // A forked child inherits the registered handlers, and a normal exit would run them. The
    // missing file shows that the child ended without doing so.
    EXPECT_NE(stat(g_exit_marker.c_str(), &st), 0) << "the child ran the parent's exit handler";
    g_exit_marker.clear();
}

TEST_F(ProcessTest, NameAndPathOfTheOwnProcessMatchProc)
{
    // Asks the system through a separate command, so the expected value does not come from the
    // code being tested.
    std::string exe = ziz_test::run_command("readlink /proc/" + std::to_string(getpid()) + "/exe");
    ASSERT_FALSE(exe.empty());
    char name[OS_PRCS_NAME_SIZE] = "junk";
    EXPECT_EQ(os_prcs_get_name(getpid(), name, 1), 0);
    EXPECT_EQ(std::string(name), basename_of(exe));
    char path[OS_PRCS_PATH_SIZE];
    // A longer path would not fit the buffer with its terminator, so the comparison is left out
    // for it.
    if (exe.size() <= OS_PRCS_PATH_SIZE - 1) {
        EXPECT_EQ(os_prcs_get_real_path(path), 1);
        EXPECT_EQ(std::string(path), exe);
    }
}

ssize_t failing_readlink(const char*, char*, size_t)
{
    errno = EACCES;
    return -1;
}

const char* g_link_text = "";
// Behaves like the real readlink: it cuts a long target without an error and adds no terminator.
// The caller has to end the string itself and to notice a result that fills the buffer.
ssize_t fixed_readlink(const char*, char* buffer, size_t size)
{
    size_t n = strlen(g_link_text);
    if (n > size)
        n = size;
    memcpy(buffer, g_link_text, n);
    return (ssize_t)n;
}

TEST_F(ProcessTest, NameFallsBackToCommandLine)
{
    seam_.set<&ziz_sys_table::readlink>(failing_readlink);
    // Arguments in cmdline are separated by zero bytes, so tr turns them into lines and the first
    // one is the program as it was started. Which branch applies depends on that: with a slash the
    // last part is the name, without one the answer is 100.
    std::string first = ziz_test::run_command("tr '\\0' '\\n' < /proc/" +
                                              std::to_string(getpid()) + "/cmdline | head -n 1");
    char name[OS_PRCS_NAME_SIZE];
    if (first.find('/') == std::string::npos) {
        EXPECT_EQ(os_prcs_get_name(getpid(), name, 0), 100);
    } else {
        EXPECT_EQ(os_prcs_get_name(getpid(), name, 0), 0);
        EXPECT_EQ(std::string(name), basename_of(first));
    }
    char path[OS_PRCS_PATH_SIZE];
    // The real path has no such fallback and fails when the link cannot be read.
    EXPECT_EQ(os_prcs_get_real_path(path), 0);
}

TEST_F(ProcessTest, RealPathAndLogFolder)
{
    struct Case {
        const char* link;
        int32_t real_path_result;
        const char* log_path;
    };
    // This target is OS_PRCS_PATH_SIZE characters long and leaves no room for a terminator;
    // just_fits, with 3 + size - 4, is one shorter and passes.
    const std::string too_long = "/" + std::string(OS_PRCS_PATH_SIZE - 1, 'p');
    const std::string just_fits = "/a/" + std::string(OS_PRCS_PATH_SIZE - 4, 'p');
    // The log folder is found by dropping the last two parts of the path and adding "/log/". From
    // "/opt/db/bin/server" that leaves "/opt/db", and from "/server" nothing. When the path cannot
    // be had, the current folder "./" is used.
    const Case cases[] = {
        {"/opt/db/bin/server", 1, "/opt/db/log/"},
        {"/server", 1, "/log/"},
        {"", 0, "./"},
        {too_long.c_str(), 0, "./"},
        {just_fits.c_str(), 1, "/log/"},
    };
    seam_.set<&ziz_sys_table::readlink>(fixed_readlink);
    for (const auto& c : cases) {
        g_link_text = c.link;
        char path[OS_PRCS_PATH_SIZE];
        EXPECT_EQ(os_prcs_get_real_path(path), c.real_path_result) << c.link;
        if (c.real_path_result == 1) {
            EXPECT_STREQ(path, c.link);
        }
        char log_path[OS_PRCS_LOG_PATH_SIZE];
        EXPECT_STREQ(os_prcs_get_log_path(log_path), c.log_path) << c.link;
    }
    seam_.set<&ziz_sys_table::readlink>(failing_readlink);
    char log_path[OS_PRCS_LOG_PATH_SIZE];
    EXPECT_STREQ(os_prcs_get_log_path(log_path), "./");
}

TEST_F(ProcessTest, ServerCheckByExecutableName)
{
    LogCapture log;
    /* A copy of sleep under a server's name counts as a server. */
    std::string server = dir_.file("zqServer_main");
    // It has to be a copy, because the exe entry of a process started through a symbolic link
    // names the link's target.
    ASSERT_EQ(ziz_test::run_command("cp \"$(command -v sleep)\" " + server + " && echo ok"), "ok");
    char* prog = const_cast<char*>(server.c_str());
    char seconds[] = "30";
    char* argv[] = {prog, seconds, nullptr};
    pid_t pid = os_prcs_create(prog, argv);
    ASSERT_GT(pid, 0);
    char name[OS_PRCS_NAME_SIZE] = "";
    // Right after the fork the child is still a copy of the test program and carries its name. The
    // new name shows only once the program has been replaced.
    ziz_test::wait_until([&] {
        os_prcs_get_name(pid, name, 0);
        return std::string(name) == "zqServer_main";
    });
    EXPECT_EQ(os_prcs_is_zqsvr_prcs(pid, 1), 0);
    os_prcs_kill(pid);
    // This call also reaps the child, so its pid no longer names a process, which the checks at
    // the end need.
    EXPECT_EQ(wait_exit_code(pid), -1);

    /* The test program itself is not one. */
    EXPECT_EQ(os_prcs_is_zqsvr_prcs(getpid(), 1), 100);
    char own[OS_PRCS_NAME_SIZE];
    ASSERT_EQ(os_prcs_get_name(getpid(), own, 0), 0);
    char expected[400];
    snprintf(expected, sizeof(expected),
             "os_prcs_is_zqsvr_prcs failed, progress(pid:%d) name(%s) is not ZQSERVER.",
             (int)getpid(), own);
    EXPECT_EQ(log.lines_with(expected).size(), 1u);

    /* A process that does not exist: warnings with the flag, none without. */
    pid_t gone = pid;  /* reaped above */
    // The call without the flag comes first, so the single lines counted at the end must come from
    // the second call.
    EXPECT_EQ(os_prcs_is_zqsvr_prcs(gone, 0), 100);
    EXPECT_EQ(log.lines_with("os_prcs_get_name failed").size(), 0u);
    EXPECT_EQ(os_prcs_is_zqsvr_prcs(gone, 1), 100);
    std::string fopen_text = "os_prcs_get_name failed, execute fopen(/proc/" +
                             std::to_string(gone) + "/cmdline) failed, code: 2";
    EXPECT_EQ(log.lines_with(fopen_text).size(), 1u);
    std::string check_text = "os_prcs_is_zqsvr_prcs failed, os_prcs_get_name failed, pid: " +
                             std::to_string(gone) + ".";
    EXPECT_EQ(log.lines_with(check_text).size(), 1u);
}

/* ---- password prompt ---- */

struct PromptRun {
    std::vector<std::string> results;  /* what each call read */
    std::vector<int> echo_after;       /* ECHO restored after each call */
    std::string screen;                /* everything the terminal showed */
};

/* Everything the child writes to fd until it closes, then the child's
   normal exit with status 0 is checked. */
std::string drain_and_reap(int fd, pid_t child)
{
    std::string text;
    // Reads up to the end of the stream before waiting for the child, so a child with much to
    // report is not stuck on a full pipe while the parent waits for it.
    ziz_test::read_to_end(fd, &text, "the child's report");
    close(fd);
    int status = 0;
    EXPECT_EQ(ziz_test::wait_child(child, &status, "the prompting child"), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return text;
}

/* Runs calls of os_get_client_passwd in a child whose controlling terminal is
   a fresh pseudo-terminal; each line is typed once that call's prompt shows. */
PromptRun run_prompt(const char* prompt, int32_t size, const std::vector<std::string>& lines)
{
    PromptRun run;
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test program
    // itself.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    EXPECT_EQ(grantpt(master), 0);
    EXPECT_EQ(unlockpt(master), 0);
    std::string slave_name = ptsname(master);
    int results[2];
    // The results travel through their own pipe; written to the terminal, they would mix with the
    // screen text being checked.
    EXPECT_EQ(pipe(results), 0);
    pid_t child = fork();
    if (child == 0) {
        close(master);
        close(results[0]);
        // A new session starts without a controlling terminal, and on Linux the first terminal its
        // leader opens takes that place. The call therefore has to come before the open.
        setsid();
        int slave = open(slave_name.c_str(), O_RDWR);  /* becomes the controlling terminal */
        if (slave < 0)
            _exit(3);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        std::string report;
        for (size_t i = 0; i < lines.size(); i++) {
            // Filled with '#' so that a missing terminator or an untouched buffer shows up in the
            // report.
            std::vector<char> buffer((size_t)size, '#');
            os_get_client_passwd(prompt, buffer.data(), size);
            // The terminal is examined after every call. A line of the report looks like "1|next",
            // where 1 means that echo is on again.
            struct termios now;
            tcgetattr(0, &now);
            report += std::to_string((now.c_lflag & ECHO) ? 1 : 0) + "|" + buffer.data() + "\n";
        }
        (void)!write(results[1], report.data(), report.size());
        _exit(0);
    }
    // As long as the parent held this end open, reading the report would never reach the end of
    // the stream.
    close(results[1]);
    // Collects terminal output in run.screen until the wanted text appears at or after from. Text
    // that arrived with an earlier chunk is found without another read.
    auto read_until = [&](const std::string& wanted, size_t from) {
        while (run.screen.find(wanted, from) == std::string::npos) {
            char chunk[256];
            ssize_t n = ziz_test::read_within(master, chunk, sizeof(chunk), "\"" + wanted + "\" on the terminal");
            if (n <= 0)
                return false;
            run.screen.append(chunk, (size_t)n);
        }
        return true;
    };
    size_t from = 0;
    for (const auto& line : lines) {
        EXPECT_TRUE(read_until(prompt, from)) << run.screen;
        // Moves past the prompt just seen, so the next round waits for a new one. Typing earlier
        // would risk a line arriving while echo is still on, and the terminal would then show it.
        from = run.screen.find(prompt, from) + strlen(prompt);
        EXPECT_EQ(write(master, line.data(), line.size()), (ssize_t)line.size());
    }
    std::string report = drain_and_reap(results[0], child);
    read_until("\n", from);  /* the final newline */
    close(master);
    size_t start = 0;
    for (size_t end; (end = report.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string entry = report.substr(start, end - start);
        run.echo_after.push_back(entry[0] - '0');
        // Skips the echo digit and the separator, which leaves the text that was read.
        run.results.push_back(entry.substr(2));
    }
    return run;
}

TEST(PasswordPrompt, ReadsWithoutEchoAndRestoresTheTerminal)
{
    PromptRun run = run_prompt("Password: ", 64, {"s3cret pass\n"});
    ASSERT_EQ(run.results.size(), 1u);
    EXPECT_EQ(run.results[0], "s3cret pass");
    EXPECT_EQ(run.echo_after[0], 1);
    EXPECT_NE(run.screen.find("Password: "), std::string::npos);
    EXPECT_EQ(run.screen.find("s3cret"), std::string::npos) << run.screen;
    /* The newline after the hidden input, as the terminal maps it. */
    EXPECT_NE(run.screen.find("Password: \r\n"), std::string::npos) << run.screen;
}

TEST(PasswordPrompt, LongLineFillsTheBufferAndTheRestIsDropped)
{
    // A buffer of 8 takes seven letters and the terminator. The other 293 have to be discarded up
    // to the newline, or the second call would return them instead of "next".
    std::string long_line(300, 'L');
    PromptRun run = run_prompt("pw> ", 8, {long_line + "\n", "next\n"});
    ASSERT_EQ(run.results.size(), 2u);
    EXPECT_EQ(run.results[0], "LLLLLLL");
    EXPECT_EQ(run.results[1], "next");
    EXPECT_EQ(run.echo_after, (std::vector<int>{1, 1}));
    EXPECT_EQ(run.screen.find("LL"), std::string::npos);
}

TEST(PasswordPrompt, WithoutATerminalReadsStandardInput)
{
    int input[2], output[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(output), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setsid();  /* no controlling terminal: /dev/tty cannot open */
        dup2(input[0], 0);
        close(input[1]);
        char buffer[32];
        char* got = os_get_client_passwd(nullptr, buffer, sizeof(buffer));
        // Success is reported by returning the caller's own buffer. The null prompt passed above
        // must be accepted as well.
        std::string answer = got == buffer ? std::string(buffer) : "NULL";
        (void)!write(output[1], answer.data(), answer.size());
        _exit(0);
    }
    close(input[0]);
    close(output[1]);
    // Both lines, 11 + 5 = 16 bytes, are waiting before they are asked for, and only the first one
    // may be returned.
    ASSERT_EQ(write(input[1], "from-stdin\nmore\n", 16), 16);
    close(input[1]);
    EXPECT_EQ(drain_and_reap(output[0], child), "from-stdin");
    char buffer[4];
    // A null buffer or a size of 0 leaves no room even for a terminator, so the answer is a null
    // pointer. These two calls run in the test process itself.
    EXPECT_EQ(os_get_client_passwd("x", nullptr, 4), nullptr);
    EXPECT_EQ(os_get_client_passwd("x", buffer, 0), nullptr);
}

}  // namespace
