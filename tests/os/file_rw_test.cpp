/* Reading, writing, growing, clearing and truncating files: real files in a
   private folder checked from outside (stat, cmp, read back), failures and
   partial transfers injected through the system-call table, fake
   back-ends for storage-server and DFS handles, and a file shown as a block
   device for the raw-device rules. */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "base/event_log.h"
#include "fake_backends.h"
#include "fake_devices.h"
#include "fake_os_host.h"
#include "seam.h"
#include "log_capture.h"
#include "os/file_base.h"
#include "os/file_rw.h"
#include "os/os_settings.h"
#include "temp_dir.h"
#include "virtual_clock.h"

namespace {

using ziz_test::FakeBackends;
using ziz_test::FakeOsHost;
using ziz_test::LogCapture;
using ziz_test::read_file;
using ziz_test::run_command;
using ziz_test::ScopedSeam;
using ziz_test::TempDir;
using ziz_test::VirtualClock;
using Sys = ziz_sys_table;

/* One positional call seen by the call table. */
struct Piece {
    // Holds what the caller asked for, not what the call then moved: the recorders store the pair
    // before passing the call on, so a transfer that is cut short still shows its full requested
    // length.
    off_t offset;
    size_t length;
    // Lets gtest compare whole vectors of pieces, so one EXPECT_EQ checks the number of calls,
    // their order, their offsets and their lengths together.
    bool operator==(const Piece& o) const { return offset == o.offset && length == o.length; }
};

// Found by gtest when a comparison of pieces fails, so the report shows offsets and lengths
// instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Piece& p)
{
    return os << "{" << p.offset << ", " << p.length << "}";
}

// Asks the stat command rather than the functions under test, so an error in their own size logic
// can't hide itself. stoull throws when the command prints no number, for example because the file
// is missing.
uint64_t stat_size(const std::string& path)
{
    return std::stoull(run_command("stat -c %s '" + path + "'"));
}

// Checks the half-open range from..to and indexes without a bounds check, so `to` must not exceed
// the size of the string. An empty range answers true, which the cases with no existing data rely
// on.
bool all_bytes(const std::string& s, size_t from, size_t to, char byte)
{
    for (size_t i = from; i < to; i++) {
        if (s[i] != byte)
            return false;
    }
    return true;
}

// Base for the tests on local files. Each test gets its own folder and log capture, and
// global_os_var is copied before the test and put back after it, so a test may change fast_extend,
// zero_fill or page_size without affecting the next one.
class FileRwTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = global_os_var; }
    void TearDown() override
    {
        // Runs before the members are destroyed, so the descriptors are closed while the folder
        // still exists.
        for (int fd : fds_)
            close(fd);
        global_os_var = saved_;
    }

    /* A file of the folder with that content, opened read-write. */
    int open_file(const std::string& name, const std::string& content = "", int flags = 0)
    {
        // The content is written through the folder helper and the file is then opened afresh, so
        // the descriptor starts at position 0 whatever the content is. The sequential read and
        // write test depends on that.
        std::string path = dir_.write(name, content);
        int fd = open(path.c_str(), O_RDWR | flags);
        // A failed open is handed back but not recorded, so the caller must check it. The O_DIRECT
        // test uses the negative result to skip itself.
        if (fd >= 0)
            fds_.push_back(fd);
        return fd;
    }
    std::string path(const std::string& name) const { return dir_.file(name); }

    /* Records every pwrite and passes it on. */
    void record_pwrites(ScopedSeam& sys, std::vector<Piece>& pieces)
    {
        // The real function has to be fetched before the replacement is installed, because the
        // replacement calls it to do the write. `pieces` is captured by reference and must stay
        // alive while writes go through the seam.
        auto real = sys.real<&Sys::pwrite>();
        sys.replace<&Sys::pwrite>([&pieces, real](int fd, const void* b, size_t n, off_t o) {
            pieces.push_back({o, n});
            return real(fd, b, n, o);
        });
    }

    TempDir dir_;
    LogCapture log_;
    os_var saved_{};
    std::vector<int> fds_;
};

TEST_F(FileRwTest, PositionalTransfersReachTheFileAndStopAtItsEnd)
{
    int fd = open_file("f");
    ASSERT_GE(fd, 0);
    // The letters repeat every 26 bytes, so data that lands a few bytes off or in the wrong order
    // doesn't compare equal.
    std::string data(3000, '\0');
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<char>('a' + i % 26);
    // Both modes write the same bytes at the same place, so the checks after the loop hold for
    // either. Starting at 100 in an empty file leaves a gap that must read as zeros: 100 + 3000
    // gives the size 3100.
    for (int32_t normal : {0, 1}) {
        ASSERT_EQ(os_pwrite(fd, data.data(), data.size(), 100, normal), 3000);
    }
    EXPECT_EQ(stat_size(path("f")), 3100u);
    std::string expected = std::string(100, '\0') + data;
    dir_.write("expected", expected);
    EXPECT_EQ(run_command("cmp '" + path("f") + "' '" + path("expected") + "' && echo same"),
              "same");

    // Asks for more than the file holds. 5000 bytes from offset 0 give 3100, a read that starts
    // exactly at the end gives 0, and 10 bytes from 3095 give the 5 that are left; none of these
    // is an error.
    std::vector<char> back(5000);
    EXPECT_EQ(os_pread(fd, back.data(), back.size(), 0), 3100) << "short at end is success";
    EXPECT_EQ(std::string(back.data(), 3100), expected);
    EXPECT_EQ(os_pread_low(fd, back.data(), 10, 3100), 0);
    EXPECT_EQ(os_pread_err(fd, back.data(), 10, 3095), 5);
}

TEST_F(FileRwTest, PreadRetriesFailuresThreeMillisecondsApart)
{
    struct Case {
        // Number of failing calls before the real one is let through; -1 makes every call fail.
        int failures;
        int64_t expected_calls;
        bool succeeds;
    };
    // Three failures take four calls, the fourth being the one that succeeds. A lasting failure
    // takes 101: the first attempt and 100 retries, after which -1 is returned.
    const Case cases[] = {{0, 1, true}, {3, 4, true}, {-1, 101, false}};
    int fd = open_file("f", "0123456789");
    for (const Case& c : cases) {
        ScopedSeam sys;
        sys.fail<&Sys::pread>(EIO, 0, c.failures);
        char buf[10];
        // The pauses are real here, so a steady clock measures them; a change of the system time
        // can't disturb the result.
        auto start = std::chrono::steady_clock::now();
        int64_t r = os_pread(fd, buf, sizeof buf, 0);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
        EXPECT_EQ(sys.calls<&Sys::pread>(), c.expected_calls) << c.failures;
        EXPECT_EQ(r, c.succeeds ? 10 : -1) << c.failures;
        if (!c.succeeds) {
            // 100 pauses of 3 ms come to 300 ms; the lower limit of 250 leaves some room. There is
            // no upper limit, since a busy machine may take longer.
            EXPECT_GE(ms, 250) << "100 pauses of 3 ms";
        }
    }
}

TEST_F(FileRwTest, PartialWriteKeepsDirectPiecesAligned)
{
    struct Case {
        int32_t normal;
        std::vector<Piece> pieces;
        size_t part_lines;
    };
    // The first call moves 4100 of 8192 bytes. Without the normal flag the next piece starts at
    // 4096, the last multiple of 512 that was reached, so 4 bytes are written twice and 4096
    // remain. With the flag it resumes exactly at 4100 with 4092 left, and no part line is logged.
    const Case cases[] = {
        {0, {{0, 8192}, {4096, 4096}}, 1},
        {1, {{0, 8192}, {4100, 4092}}, 0},
    };
    for (const Case& c : cases) {
        int fd = open_file("f" + std::to_string(c.normal));
        ScopedSeam sys;
        std::vector<Piece> pieces;
        auto real = sys.real<&Sys::pwrite>();
        // The piece is recorded before its size is tested, so a size of 1 means this is the first
        // call. Only that one is cut to 4100 bytes; later calls go through whole.
        sys.replace<&Sys::pwrite>([&pieces, real](int f, const void* b, size_t n, off_t o) {
            pieces.push_back({o, n});
            return real(f, b, pieces.size() == 1 ? std::min<size_t>(n, 4100) : n, o);
        });
        std::string data(8192, 'w');
        // The log keeps the lines of earlier cases, so the count is taken as a difference.
        const size_t before = log_.lines_with("pwrite part!").size();
        EXPECT_EQ(os_pwrite(fd, data.data(), data.size(), 0, c.normal), 8192);
        EXPECT_EQ(pieces, c.pieces);
        // The bytes that are written twice must come from the matching place in the buffer;
        // reading the whole file back shows that source and offset were moved back together.
        EXPECT_EQ(read_file(path("f" + std::to_string(c.normal))), data);
        EXPECT_EQ(log_.lines_with("pwrite part!").size() - before, c.part_lines);
    }
}

TEST_F(FileRwTest, PwriteRetriesUnlessTheDiskIsFullForNormalWrites)
{
    struct Case {
        int32_t normal;
        int error;
        int failures;
        int64_t expected_calls;
        bool succeeds;
        size_t unmounted_lines;
    };
    // ENOSPC ends a normal write after one call, while the other mode goes through all 101
    // attempts. EIO is repeated in both modes, and the normal write adds a line about the storage
    // when it gives up. Two failures followed by a success take three calls and log no such line.
    const Case cases[] = {
        {1, ENOSPC, -1, 1, false, 0},
        {0, ENOSPC, -1, 101, false, 0},
        {1, EIO, -1, 101, false, 1},
        {0, EIO, 2, 3, true, 0},
    };
    int fd = open_file("f");
    std::string data(1024, 'd');
    // Running total over the cases, because the captured log is not emptied between them.
    size_t unmounted = 0;
    for (const Case& c : cases) {
        ScopedSeam sys;
        sys.fail<&Sys::pwrite>(c.error, 0, c.failures);
        int64_t r = os_pwrite(fd, data.data(), data.size(), 0, c.normal);
        EXPECT_EQ(sys.calls<&Sys::pwrite>(), c.expected_calls);
        EXPECT_EQ(r, c.succeeds ? 1024 : -1);
        // Callers learn the reason from errno, so the logging and the pauses on the way out must
        // not overwrite it.
        if (!c.succeeds) {
            EXPECT_EQ(errno, c.error);
        }
        unmounted += c.unmounted_lines;
        EXPECT_EQ(log_.lines_with("disk may be not mounted, suggest to check shared storage").size(),
                  unmounted);
    }
}

TEST_F(FileRwTest, PwriteLowRefusesImpossibleCounts)
{
    int fd = open_file("f");
    // For a request of 512 bytes, 0 means no progress and 600 is more than was asked for. Treating
    // 0 as a partial write would loop for ever, and subtracting 600 from 512 would wrap an
    // unsigned remainder. Both answers come back unchanged after one call, with one error line
    // each.
    for (ssize_t answer : {ssize_t{0}, ssize_t{600}}) {
        ScopedSeam sys;
        sys.replace<&Sys::pwrite>([answer](int, const void*, size_t, off_t) { return answer; });
        char data[512] = {};
        EXPECT_EQ(os_pwrite_low(fd, data, sizeof data, 0, 0), answer);
        EXPECT_EQ(sys.calls<&Sys::pwrite>(), 1) << "no endless loop on " << answer;
    }
    EXPECT_EQ(log_.lines_with("pwrite error! err no:").size(), 2u);
}

TEST_F(FileRwTest, PreadErrKeepsPiecesAlignedAndEndsAtAnUnalignedEnd)
{
    std::string content(2048, 'r');
    int fd = open_file("f", content);
    {
        // The first read delivers 700 of 1024 bytes. Progress is rounded down to 512, so the
        // second piece is {512, 512} and reads 188 bytes again; the total is still reported as
        // 1024.
        ScopedSeam sys;
        std::vector<Piece> pieces;
        auto real = sys.real<&Sys::pread>();
        sys.replace<&Sys::pread>([&pieces, real](int f, void* b, size_t n, off_t o) {
            pieces.push_back({o, n});
            return real(f, b, pieces.size() == 1 ? 700 : n, o);
        });
        std::vector<char> buf(1024);
        EXPECT_EQ(os_pread_err(fd, buf.data(), buf.size(), 0), 1024);
        EXPECT_EQ(pieces, (std::vector<Piece>{{0, 1024}, {512, 512}}));
        EXPECT_EQ(log_.lines_with("pread part!").size(), 1u);
    }
    {
        // 1000 is not a multiple of 512, so rounding down and asking again could go on for ever at
        // the end of the file. The read has to notice the end, answer 1000 and do so within three
        // calls.
        int tail = open_file("tail", std::string(1000, 't'));
        ScopedSeam sys;
        sys.count<&Sys::pread>();
        std::vector<char> buf(1024);
        EXPECT_EQ(os_pread_err(tail, buf.data(), buf.size(), 0), 1000);
        EXPECT_LE(sys.calls<&Sys::pread>(), 3);
    }
    {
        // Unlike os_pread, which repeats a failure up to 100 times, this function hands the first
        // error straight back. Code 5 in the log line is EIO.
        ScopedSeam sys;
        sys.fail<&Sys::pread>(EIO);
        char buf[512];
        EXPECT_EQ(os_pread_err(fd, buf, sizeof buf, 0), -1);
        EXPECT_EQ(sys.calls<&Sys::pread>(), 1) << "no retries";
        EXPECT_EQ(log_.lines_with("pread error! err no: 5, ret: -1").size(), 1u);
    }
}

TEST_F(FileRwTest, PageIoMovesWholePages)
{
    // The sixth argument of os_io_low picks the direction: 0 writes and 1 reads. The page goes to
    // offset 4096 in a file of two zero pages, so the final check also shows that the first page
    // stayed as it was.
    int fd = open_file("f", std::string(8192, '\0'));
    std::string page(4096, 'p');
    EXPECT_EQ(os_io_low(nullptr, fd, 4096, page.data(), 4096, 0, 0), 1);
    std::string back(4096, '\0');
    EXPECT_EQ(os_io_low(nullptr, fd, 4096, back.data(), 4096, 1, 0), 1);
    EXPECT_EQ(back, page);
    EXPECT_EQ(read_file(path("f")), std::string(4096, '\0') + page);
}

TEST_F(FileRwTest, PageIoFailureStopsTheProcessAfterTellingTheHost)
{
    struct Case {
        // Passed as the direction, so the first case halts on a read and the second on a write.
        uint32_t flags;
        const char* halt_text;
        const char* message;
        int notice;
    };
    const Case cases[] = {
        {1, "os_io_low read error! disk may be not mounted, suggest to check shared storage",
         "os_io_low_real read error! cause sys halt. errno: 5", OS_IO_NOTICE_READ_FAIL},
        {0, "os_io_low write error! disk may be not mounted, suggest to check shared storage",
         "os_io_low_real write error! cause sys halt. errno: 5", OS_IO_NOTICE_WRITE_FAIL},
    };
    int fd = open_file("f", std::string(4096, 'x'));
    FakeOsHost host;
    // The handler turns the notice into a log line, which is what the checks after the halt look
    // for. The notice number is the second argument of the host call.
    host.set_handler(28, [](const FakeOsHost::Call& call) {
        elog_report_ex(ELOG_INFO, "host notice %d", static_cast<int>(call.args.at(1)));
        return int64_t{0};
    });
    for (const Case& c : cases) {
        log_.expect_halt(
            [&] {
                /* The retries and the host's wait for shared storage pass
                   on the clock instead of in real time. */
                VirtualClock clock;
                // Both calls are made to fail, so the same body serves both cases and `flags`
                // alone decides which failure is met.
                ScopedSeam sys;
                sys.fail<&Sys::pread>(EIO);
                sys.fail<&Sys::pwrite>(EIO);
                char buf[4096] = {};
                os_io_low(nullptr, fd, 0, buf, sizeof buf, c.flags, 0);
            },
            c.halt_text);
        // The halt text differs from this message, which carries the errno. Each must appear
        // exactly once, so neither the retries nor the halt may repeat it.
        EXPECT_EQ(log_.lines_with(c.message).size(), 1u) << c.message;
        EXPECT_EQ(log_.lines_with("host notice " + std::to_string(c.notice)).size(), 1u);
    }
    // The log holds the output of both cases by now, so a count of one means that the write case
    // added no such line.
    EXPECT_EQ(log_.lines_with("os_io_low read error! handle: ").size(), 1u)
        << "EIO on a read also names the handle";
}

// The file has 150 bytes, so 100 bytes from offset 100 can only yield 50. The variants differ in
// how they answer that: the plain and normal reads return 0, while the one ending in _ex returns 1
// and leaves the caller to compare the count.
TEST_F(FileRwTest, ReadByOffsetWantsTheWholeLength)
{
    int fd = open_file("f", std::string(150, 'q'));
    std::vector<char> buf(100);
    EXPECT_EQ(os_file_read_by_offset(fd, 0, buf.data(), 100), 1);
    EXPECT_EQ(os_file_read_by_offset_real(fd, 100, buf.data(), 100), 0) << "past the end";
    EXPECT_EQ(log_.lines_with("bytes_to_read: [100], bytes_read: 50").size(), 1u);

    // Starts at a value that no read can produce, so the check for 50 proves that the count was
    // written.
    int64_t got = -7;
    EXPECT_EQ(os_file_read_by_offset_normal_ex(fd, 100, buf.data(), 100, &got), 1);
    EXPECT_EQ(got, 50);
    EXPECT_EQ(os_file_read_by_offset_normal(fd, 100, buf.data(), 100), 0);
    EXPECT_EQ(os_file_read_by_offset_normal(fd, 0, buf.data(), 100), 1);
    // One line in total: the short normal read is logged, while the _ex read and the full read add
    // nothing.
    EXPECT_EQ(log_.lines_with("os_file_read_by_offset_normal error! handle: " + std::to_string(fd))
                  .size(),
              1u);
}

TEST_F(FileRwTest, NoHaltWriteAnswersACodeAndCountsAShortWriteAsFailure)
{
    struct Case {
        const char* name;
        int error;     /* 0: the call writes only half */
        // 0 keeps the failure out of the log; the returned code stays the same.
        int32_t log_flag;
        int32_t expected;
        size_t lines;
    };
    // A half write sets no errno of its own, so the function answers EIO for it, whereas a real
    // failure answers its own errno. In each case a single call is made, without retries.
    const Case cases[] = {
        {"short", 0, 1, EIO, 1},
        {"short, quiet", 0, 0, EIO, 0},
        {"full disk", ENOSPC, 1, ENOSPC, 1},
    };
    int fd = open_file("f");
    size_t lines = 0;
    for (const Case& c : cases) {
        ScopedSeam sys;
        // Fetched outside the branch but used only by the short write, where 1000 requested bytes
        // become 500 through the real call.
        auto real = sys.real<&Sys::pwrite>();
        if (c.error == 0)
            sys.replace<&Sys::pwrite>(
                [real](int f, const void* b, size_t n, off_t o) { return real(f, b, n / 2, o); });
        else
            sys.fail<&Sys::pwrite>(c.error);
        char data[1000] = {};
        EXPECT_EQ(os_file_write_by_offset_low_no_halt(fd, 0, data, sizeof data, c.log_flag, 1),
                  c.expected)
            << c.name;
        EXPECT_EQ(sys.calls<&Sys::pwrite>(), 1) << c.name;
        lines += c.lines;
        EXPECT_EQ(log_.lines_with("os_file_write_by_offset [pwrite] error!").size(), lines)
            << c.name;
    }
    char data[1000] = {};
    // The no-halt functions answer 0 for success and a code otherwise, the reverse of the 1 and 0
    // of the other writers. Mixing the two conventions up would turn a success into a failure.
    EXPECT_EQ(os_file_write_by_offset_no_halt(fd, 0, data, sizeof data, 1), 0);
    EXPECT_EQ(stat_size(path("f")), 1000u);
}

TEST_F(FileRwTest, PositionalWriteFailuresAnswerFalse)
{
    struct Case {
        // Both writers have the same signature, so a function pointer lets one loop test them.
        int32_t (*write)(os_file_handle, uint64_t, const void*, uint32_t);
        int64_t calls;
        const char* line;
    };
    // On a full disk the plain writer goes through all 101 attempts and the normal one gives up
    // after the first. Both answer 0 and log one line.
    const Case cases[] = {
        {os_file_write_by_offset, 101, "os_file_write_by_offset [pwrite] error!"},
        {os_file_write_by_offset_normal, 1, "os_file_write_by_offset_normal [pwrite] error!"},
    };
    int fd = open_file("f");
    for (const Case& c : cases) {
        char data[64] = {};
        {
            // The seam lives only in this block, so the write after it reaches the real file. It
            // goes to offset 64 with 64 bytes, which gives the 128 checked at the end.
            ScopedSeam sys;
            sys.fail<&Sys::pwrite>(ENOSPC);
            EXPECT_EQ(c.write(fd, 0, data, sizeof data), 0);
            EXPECT_EQ(sys.calls<&Sys::pwrite>(), c.calls) << c.line;
        }
        EXPECT_EQ(log_.lines_with(c.line).size(), 1u) << c.line;
        EXPECT_EQ(c.write(fd, 64, data, sizeof data), 1);
    }
    EXPECT_EQ(stat_size(path("f")), 128u);
}

TEST_F(FileRwTest, SequentialTransfersServeLocalDescriptorsOnly)
{
    int fd = open_file("f", "abc");
    char buf[8];
    int32_t n = -1;
    // Negative values and a handle with the DFS bit are refused by the sequential functions, which
    // have no offset to hand to a back-end.
    for (os_file_handle h : {-1, -5, OS_FILE_HANDLE_DFS_BIT}) {
        // Set again for each handle, so the 0 checked below must have been stored by the refused
        // read and is not left over from the previous round.
        n = -1;
        EXPECT_EQ(os_file_read_normal(h, buf, sizeof buf, &n), 0) << h;
        EXPECT_EQ(n, 0);
        EXPECT_EQ(os_file_write_normal(h, buf, 1, &n), 0) << h;
    }
    {
        ScopedSeam sys;
        // Two interrupted calls are followed by a real one, hence three calls. A signal must not
        // look like an error or an end of file to the caller.
        sys.fail<&Sys::read>(EINTR, 0, 2);
        EXPECT_EQ(os_file_read_normal(fd, buf, sizeof buf, &n), 1);
        EXPECT_EQ(sys.calls<&Sys::read>(), 3) << "EINTR is repeated";
    }
    EXPECT_EQ(n, 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    // The position now stands at 3, the end of "abc". Reading there is a success with a count of
    // 0, so callers have to look at the count to find the end.
    EXPECT_EQ(os_file_read_normal(fd, buf, sizeof buf, &n), 1);
    EXPECT_EQ(n, 0) << "end of file";
    // Continues at the position the reads left, so the bytes are appended to "abc". With a write
    // at offset 0 the file would hold "dec".
    EXPECT_EQ(os_file_write_normal(fd, "de", 2, &n), 1);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(read_file(path("f")), "abcde");
    {
        ScopedSeam sys;
        sys.fail<&Sys::write>(EBADF);
        EXPECT_EQ(os_file_write_normal(fd, "x", 1, &n), 0);
        sys.fail<&Sys::read>(EIO);
        EXPECT_EQ(os_file_read_normal(fd, buf, 1, &n), 0);
    }
    // Code 9 is EBADF. Only the two injected failures may be logged: the refused handles, the
    // repeated EINTR and the end of file leave no error line behind.
    EXPECT_EQ(log_.lines_with("os_file_write_normal error! handle: " + std::to_string(fd) +
                              ", code: 9")
                  .size(),
              1u);
    EXPECT_EQ(log_.lines_with("os_file_read_normal error!").size(), 1u);
}

TEST_F(FileRwTest, FlushAndSizeOfLocalFiles)
{
    int fd = open_file("f", std::string(1234, 's'));
    EXPECT_EQ(os_file_flush(fd), 1);
    EXPECT_EQ(os_file_size_in_bytes(fd), 1234u);
    // Set up only after the good calls, so the same descriptor shows both outcomes. A size of 0 is
    // also the answer when fstat fails, so it doesn't prove that a file is empty.
    ScopedSeam sys;
    sys.fail<&Sys::fdatasync>(EIO);
    sys.fail<&Sys::fstat>(EIO);
    EXPECT_EQ(os_file_flush(fd), 0);
    EXPECT_EQ(log_.lines_with("os_file_flush error! handle: " + std::to_string(fd) +
                              ", ret: -1, code: 5")
                  .size(),
              1u);
    EXPECT_EQ(os_file_size_in_bytes(fd), 0u);
}

TEST_F(FileRwTest, FallocateGivesBackWhatItCouldNotAllocate)
{
    int fd = open_file("f", std::string(4096, 'a'));
    int32_t err = 0;
    EXPECT_EQ(os_file_zq_fallocate(fd, 4096, 1 << 20, &err), 1);
    EXPECT_EQ(stat_size(path("f")), 4096u + (1 << 20));

    // Cuts the file back to its first page, so the failing attempt starts from the same size as
    // the good one.
    ASSERT_EQ(ftruncate(fd, 4096), 0);
    ScopedSeam sys;
    // posix_fallocate returns its error instead of setting errno, and the fake does the same. It
    // first grows the file to 9000 bytes, as an allocation that runs out of space midway would.
    sys.replace<&Sys::posix_fallocate>([](int f, off_t, off_t) {
        EXPECT_EQ(ftruncate(f, 9000), 0) << "part of the space was taken";
        return ENOSPC;
    });
    // Counts only calls made through the table. The ftruncate in the fake goes directly to the
    // system, so the single call is the function's own cut back to offset 4096.
    sys.count<&Sys::ftruncate>();
    EXPECT_EQ(os_file_zq_fallocate(fd, 4096, 1 << 20, &err), 0);
    EXPECT_EQ(err, ENOSPC);
    EXPECT_EQ(sys.calls<&Sys::ftruncate>(), 1);
    EXPECT_EQ(stat_size(path("f")), 4096u);
    EXPECT_EQ(log_.lines_with("os_file_zq_fallocate error! handle: " + std::to_string(fd) +
                              ", offset: 4096, len: 1048576, code: 28")
                  .size(),
              1u);
}

TEST_F(FileRwTest, FastExtensionReachesTheEndWithoutTouchingData)
{
    struct Case {
        const char* name;
        // Copied to global_os_var.fast_extend: 0 grows the file by writing near the new end, 1
        // allocates the space, and 2 stands for a value the function refuses.
        int32_t fast;
        size_t existing;
        uint64_t offset, length;
        int fallocate_error;  /* -1: real call */
        bool ok;
        uint64_t size;
        std::vector<Piece> pieces;
    };
    // Without allocation at most 8192 zero bytes are written, ending at the new end: 20000 gives
    // an offset of 11808, and a growth of 4096 at 100000 writes just those 4096. A new file gets
    // at least 8192 bytes even when 4096 are asked for. EOPNOTSUPP and EINVAL from the allocation
    // fall back to this write; EIO fails without writing anything.
    const Case cases[] = {
        {"small new file", 0, 0, 0, 4096, -1, true, 8192, {{0, 8192}}},
        {"tail", 0, 0, 0, 20000, -1, true, 20000, {{20000 - 8192, 8192}}},
        {"short growth", 0, 100000, 100000, 4096, -1, true, 104096, {{100000, 4096}}},
        {"allocated", 1, 5000, 5000, 1 << 20, -1, true, 5000 + (1 << 20), {}},
        {"no fallocate support", 1, 0, 0, 65536, EOPNOTSUPP, true, 65536, {{65536 - 8192, 8192}}},
        {"fallocate refused", 1, 0, 0, 65536, EINVAL, true, 65536, {{65536 - 8192, 8192}}},
        {"fallocate failed", 1, 0, 0, 65536, EIO, false, 0, {}},
        {"unknown setting", 2, 0, 0, 65536, -1, false, 0, {}},
    };
    // Running total of the expected error lines, since the log is shared by all cases. Successful
    // cases, including the two that fall back, must not add to it.
    size_t failures = 0;
    for (const Case& c : cases) {
        // The loop variable is a reference into the array, so the pointer difference is its index
        // and each case gets a file of its own.
        std::string name = std::string("x") + std::to_string(&c - cases);
        int fd = open_file(name, std::string(c.existing, 'D'));
        global_os_var.fast_extend = c.fast;
        ScopedSeam sys;
        std::vector<Piece> pieces;
        record_pwrites(sys, pieces);
        if (c.fallocate_error > 0)
            sys.fail<&Sys::posix_fallocate>(c.fallocate_error);
        EXPECT_EQ(os_file_extend_fast(nullptr, fd, c.offset, c.length), c.ok ? 1 : 0) << c.name;
        EXPECT_EQ(pieces, c.pieces) << c.name;
        failures += c.ok ? 0 : 1;
        EXPECT_EQ(log_.lines_with("os_file_extend error! handle:").size(), failures) << c.name;
        if (!c.ok)
            continue;
        std::string content = read_file(path(name));
        EXPECT_EQ(content.size(), c.size) << c.name;
        // The old bytes must survive next to the zeros. Most of the new range was never written in
        // the larger cases; the file system supplies those zeros.
        EXPECT_TRUE(all_bytes(content, 0, c.existing, 'D')) << c.name;
        EXPECT_TRUE(all_bytes(content, c.existing, content.size(), '\0')) << c.name;
    }
    global_os_var.fast_extend = 0;
    // The longer signature with its extra arguments gives the same result as the fast path: 100
    // bytes at offset 0 of an empty file still grow it to 8192.
    EXPECT_EQ(os_file_extend(nullptr, open_file("y"), 0, 100, 7, 8, 9), 1);
    EXPECT_EQ(stat_size(path("y")), 8192u);
}

TEST_F(FileRwTest, FastExtensionExWritesAtMostOneSectorOfZeros)
{
    struct Case {
        uint64_t offset, length;
        std::vector<Piece> pieces;
        uint64_t size;
    };
    // Each file starts with 1000 bytes. A length of 0 writes nothing, and 100 bytes fit into one
    // write. For a new end of 2000 only the last 512 bytes are written, from 1488, and the stretch
    // from 1000 to 1488 is left as a gap.
    const Case cases[] = {
        {1000, 0, {}, 1000},
        {1000, 100, {{1000, 100}}, 1100},
        {0, 2000, {{1488, 512}}, 2000},
    };
    for (const Case& c : cases) {
        std::string name = "e" + std::to_string(c.length);
        int fd = open_file(name, std::string(1000, 'k'));
        ScopedSeam sys;
        std::vector<Piece> pieces;
        record_pwrites(sys, pieces);
        EXPECT_EQ(os_file_extend_fast_ex(fd, c.offset, c.length), 1);
        EXPECT_EQ(pieces, c.pieces);
        EXPECT_EQ(stat_size(path(name)), c.size);
    }
    ScopedSeam sys;
    sys.fail<&Sys::pwrite>(ENOSPC);
    EXPECT_EQ(os_file_extend_fast_ex(open_file("z"), 0, 10), 0);
    EXPECT_EQ(log_.lines_with("os_file_extend [pwrite] error! handle:").size(), 1u);
}

TEST_F(FileRwTest, FillingExtensionWritesFillBytesInChunksOnTheGrid)
{
    // Writes are cut at multiples of 32768 in the file, not at multiples counted from the start
    // offset. From 1000 the first piece has 31768 bytes and reaches the grid, the second is a full
    // chunk, and the last holds the 5464 that remain up to 71000.
    const std::vector<Piece> grid = {{1000, 31768}, {32768, 32768}, {65536, 5464}};
    for (uint32_t kind : {uint32_t{OS_FILE_EXTEND_KIND_BY_OFFSET}, uint32_t{0}}) {
        std::string name = "n" + std::to_string(kind);
        int fd = open_file(name, std::string(1000, 'o'));
        ScopedSeam sys;
        std::vector<Piece> pieces;
        record_pwrites(sys, pieces);
        // One flush is expected for the whole extension, not one for each chunk.
        sys.count<&Sys::fdatasync>();
        EXPECT_EQ(os_file_extend_normal(nullptr, fd, 1000, 70000, kind), 1);
        EXPECT_EQ(pieces, grid) << kind;
        EXPECT_EQ(sys.calls<&Sys::fdatasync>(), 1);
        std::string content = read_file(path(name));
        ASSERT_EQ(content.size(), 71000u);
        EXPECT_TRUE(all_bytes(content, 0, 1000, 'o'));
        // The new space must be filled with 0xFA rather than zeros, which also sets it apart from
        // a gap the file system would show as zeros.
        EXPECT_TRUE(all_bytes(content, 1000, 71000, '\xFA'));
    }
    ScopedSeam sys;
    // Lets the first chunk through and fails from the second on. The result has to be 0 even
    // though part of the range was already written.
    sys.fail<&Sys::pwrite>(ENOSPC, 1);
    EXPECT_EQ(os_file_extend_normal(nullptr, open_file("bad"), 0, 70000,
                                    OS_FILE_EXTEND_KIND_BY_OFFSET),
              0);
}

TEST_F(FileRwTest, ClearOverwritesTheRangeWithZerosMegabyteByMegabyte)
{
    const uint64_t mib = 1 << 20;
    std::string content(3 * mib, 'c');
    int fd = open_file("f", content);
    {
        ScopedSeam sys;
        sys.count<&Sys::pwrite>();
        // The range is given by start and end, not by start and length, so 500 to 500 is empty: a
        // success without a single write.
        EXPECT_EQ(os_file_clear(fd, 500, 500, 0), 1);
        EXPECT_EQ(sys.calls<&Sys::pwrite>(), 0);
    }
    for (int32_t normal : {0, 1}) {
        // Puts the content back before each mode. It calls the system directly, so it doesn't show
        // up among the recorded pieces.
        ASSERT_EQ(pwrite(fd, content.data(), content.size(), 0), static_cast<ssize_t>(content.size()));
        ScopedSeam sys;
        std::vector<Piece> pieces;
        record_pwrites(sys, pieces);
        EXPECT_EQ(os_file_clear(fd, 100, 100 + 2 * mib + 10, normal), 1);
        // Chunks are counted from the start of the range, so they begin at 100 and at 100 + 1 MiB,
        // and the last one carries the 10 bytes that are left. The extension above differs in that
        // it aligns its pieces to the file.
        EXPECT_EQ(pieces, (std::vector<Piece>{{100, mib}, {static_cast<off_t>(100 + mib), mib},
                                              {static_cast<off_t>(100 + 2 * mib), 10}}));
        std::string after = read_file(path("f"));
        // The bytes on both sides of the range must keep their old value; an end that is off by
        // one shows up here.
        EXPECT_TRUE(all_bytes(after, 0, 100, 'c'));
        EXPECT_TRUE(all_bytes(after, 100, 100 + 2 * mib + 10, '\0'));
        EXPECT_TRUE(all_bytes(after, 100 + 2 * mib + 10, after.size(), 'c'));
    }
    ScopedSeam sys;
    // The first chunk passes and the second fails, so two calls for a range of three chunks mean
    // that the third was not tried.
    sys.fail<&Sys::pwrite>(ENOSPC, 1);
    EXPECT_EQ(os_file_clear(fd, 0, 3 * mib, 1), 0);
    EXPECT_EQ(sys.calls<&Sys::pwrite>(), 2) << "stops at the first failed chunk";
}

TEST_F(FileRwTest, TruncationCutsClearsFirstWhenAskedAndReportsFailures)
{
    struct Case {
        int32_t zero_fill;
        int32_t (*trunc)(os_file_handle, uint64_t);
        std::vector<Piece> pieces;
    };
    // Adapts the function, which also takes the caller's file and line, to the two-argument
    // signature of the table. It captures nothing, so it converts to a plain function pointer.
    auto plain = [](os_file_handle h, uint64_t n) { return os_file_trunc(__FILE__, h, n, __LINE__); };
    // With zero_fill set, the part to be cut off, 5000 - 1000 = 4000 bytes from offset 1000, is
    // overwritten first. Both truncation functions follow the setting.
    const Case cases[] = {
        {0, plain, {}},
        {1, plain, {{1000, 4000}}},
        {1, os_file_trunc_normal, {{1000, 4000}}},
    };
    for (const Case& c : cases) {
        std::string name = "t" + std::to_string(&c - cases);
        int fd = open_file(name, std::string(5000, 'T'));
        global_os_var.zero_fill = c.zero_fill;
        ScopedSeam sys;
        std::vector<Piece> pieces;
        record_pwrites(sys, pieces);
        EXPECT_EQ(c.trunc(fd, 1000), 1);
        EXPECT_EQ(pieces, c.pieces);
        // This also proves the order: zeros written after the cut would have grown the file to
        // 5000 bytes again.
        EXPECT_EQ(read_file(path(name)), std::string(1000, 'T'));
    }
    global_os_var.zero_fill = 0;
    int fd = open_file("bad", "abc");
    ScopedSeam sys;
    // Code 1 in both expected lines is EPERM. The two functions log different texts, so each must
    // appear once, and a refused cut must leave the content whole.
    sys.fail<&Sys::ftruncate>(EPERM);
    EXPECT_EQ(os_file_trunc(__FILE__, fd, 1, __LINE__), 0);
    EXPECT_EQ(os_file_trunc_normal(fd, 1), 0);
    EXPECT_EQ(log_.lines_with("os_file_trunc [ftruncate] error! handle: " + std::to_string(fd) +
                              ", offset: 1, code: 1")
                  .size(),
              1u);
    EXPECT_EQ(log_.lines_with("os_file_trunc_normal [SetEndOfFile] error! handle: " +
                              std::to_string(fd) + ", offset: 1, code: 1")
                  .size(),
              1u);
    EXPECT_EQ(read_file(path("bad")), "abc");
}

/* Direct transfers need a file system that accepts O_DIRECT. */
TEST_F(FileRwTest, DirectTransfersWithAlignedBuffers)
{
    // Not every file system accepts this flag, and one may accept it at open and refuse it later.
    // The test skips itself in both situations rather than reporting a failure of the code.
    int fd = open_file("direct", "", O_DIRECT);
    if (fd < 0)
        GTEST_SKIP() << "the temporary folder refuses O_DIRECT (" << strerror(errno) << ")";
    void* raw = nullptr;
    // O_DIRECT wants the buffer address aligned as well as offset and length, which a std::vector
    // doesn't promise. The unique_ptr pairs the memory with free, the release that posix_memalign
    // requires.
    ASSERT_EQ(posix_memalign(&raw, 4096, 1 << 20), 0);
    std::unique_ptr<void, decltype(&free)> block(raw, free);
    auto* bytes = static_cast<unsigned char*>(raw);
    for (size_t i = 0; i < (1 << 20); i++)
        bytes[i] = static_cast<unsigned char>(i * 7);
    char probe[512] __attribute__((aligned(512)));
    if (pwrite(fd, probe, 0, 0) < 0 && errno == EINVAL)
        GTEST_SKIP() << "O_DIRECT writes are refused here";
    ASSERT_EQ(os_pwrite(fd, bytes, 1 << 20, 4096, 0), 1 << 20);
    // A copy is kept and the buffer is then zeroed, so the comparison can succeed only if the read
    // really filled the buffer again.
    std::vector<unsigned char> expected(bytes, bytes + (1 << 20));
    memset(bytes, 0, 1 << 20);
    ASSERT_EQ(os_pread(fd, bytes, 1 << 20, 4096), 1 << 20);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes));
    EXPECT_EQ(os_file_read_by_offset(fd, 4096, bytes, 8192), 1);

    global_os_var.fast_extend = 0;
    // The data ends at 4096 + 1 MiB, so both extensions start and end on multiples of 4096. The
    // functions must use aligned buffers of their own here, since the caller passes none.
    EXPECT_EQ(os_file_extend_fast(nullptr, fd, 4096 + (1 << 20), 16384), 1);
    EXPECT_EQ(stat_size(path("direct")), 4096u + (1 << 20) + 16384);
    EXPECT_EQ(os_file_extend_normal(nullptr, fd, 4096 + (1 << 20) + 16384, 65536,
                                    OS_FILE_EXTEND_KIND_BY_OFFSET),
              1);
    EXPECT_EQ(os_file_clear(fd, 0, 4096, 0), 1);
    EXPECT_EQ(os_file_trunc(__FILE__, fd, 8192, __LINE__), 1);
    std::string content = read_file(path("direct"));
    // Must hold before the next lines index into the string.
    ASSERT_EQ(content.size(), 8192u);
    EXPECT_TRUE(all_bytes(content, 0, 4096, '\0'));
    // The block was written at offset 4096, so file byte 4097 is its byte 1 with the value 1 * 7.
    // It shows that clearing the first page and cutting the file left the second page alone.
    EXPECT_EQ(static_cast<unsigned char>(content[4097]), 7);
}

/* A file shown as a block device: the raw-device rules. */
class RwRawDeviceTest : public FileRwTest {
protected:
    void SetUp() override
    {
        // Saves global_os_var, which the size test changes; without this call the base TearDown
        // would put back a default value.
        FileRwTest::SetUp();
        device_ = dir_.write("device", std::string(1 << 20, '\0'));
        devices_.add(device_, S_IFBLK, 7, 2);
        fd_ = open(device_.c_str(), O_RDWR);
        ASSERT_GE(fd_, 0) << device_;
    }
    void TearDown() override
    {
        // This descriptor is opened here and not through open_file, so the base class doesn't know
        // it and won't close it.
        if (fd_ >= 0)
            close(fd_);
        FileRwTest::TearDown();
    }

    ziz_test::FakeDevices devices_;
    std::string device_;
    // Stays -1 if SetUp stops before the open, which tells TearDown that there is nothing to
    // close.
    int fd_ = -1;
};

TEST_F(RwRawDeviceTest, SizeComesFromTheHeaderPageAndTheDeviceKeepsItsShape)
{
    ASSERT_EQ(os_file_type_via_id(fd_), OS_FILE_TYPE_RAW);
    unsigned char header[8192] = {};
    const uint32_t pages = 100;
    // The page count is stored low byte first: 100 gives 100 and 0.
    header[140] = pages & 0xFF;
    header[141] = pages >> 8;
    ASSERT_EQ(pwrite(fd_, header, sizeof header, 0), 8192);
    global_os_var.page_size = 8192;
    // 100 pages of 8192 bytes are 819200, while the file behind the device has 1048576, so the two
    // sources can't be confused. The _low variant takes the page size as an argument and gives
    // 409600 for 4096, whatever the global setting is.
    EXPECT_EQ(os_file_size_in_bytes(fd_), 100u * 8192);
    EXPECT_EQ(os_file_size_in_bytes_low(fd_, 4096), 100u * 4096);

    ScopedSeam sys;
    sys.count<&Sys::pwrite>();
    sys.count<&Sys::ftruncate>();
    // A device can't grow or shrink. An extension to 1 GiB, far beyond its end, is answered with
    // success and does nothing, while a cut is answered with 0. The counters prove that neither
    // reaches the system.
    EXPECT_EQ(os_file_extend_fast(nullptr, fd_, 0, 1 << 30), 1);
    EXPECT_EQ(os_file_trunc(__FILE__, fd_, 0, __LINE__), 0);
    EXPECT_EQ(os_file_trunc_normal(fd_, 0), 0);
    EXPECT_EQ(sys.calls<&Sys::pwrite>(), 0);
    EXPECT_EQ(sys.calls<&Sys::ftruncate>(), 0);
    EXPECT_EQ(run_command("stat -c %s '" + device_ + "'"), std::to_string(1 << 20));
    // The header page must be intact too, since the size is read from it.
    EXPECT_EQ(os_file_size_in_bytes(fd_), 100u * 8192);
}

/* Storage-server and DFS handles over the fake back-ends. */
class RwBackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = global_os_var;
        // The back-ends keep their files below the test's folder, so the tests can prepare and
        // inspect them as ordinary local files.
        fb_ = std::make_unique<FakeBackends>(dir_.path());
        ASSERT_EQ(fb_->start_asm(), 0) << fb_->start_error();
        ASSERT_EQ(fb_->start_dfs(), 0);
    }
    void TearDown() override
    {
        // Takes the back-ends down before the settings are put back.
        fb_.reset();
        global_os_var = saved_;
    }

    /* Opens "+DATA/<name>" or "$/<name>" holding the content. */
    os_file_handle open_asm(const std::string& name, const std::string& content = "")
    {
        // The file is created locally first and then opened by its back-end name, so the handle
        // comes from the same open call that other code uses.
        write_local(fb_->asm_path("+DATA/" + name), content);
        // Has to be initialised before use, as the open call receives both its text and its
        // length.
        os_asm_err_buf err;
        os_asm_err_buf_init(&err);
        int32_t h = -1;
        EXPECT_GE(os_asm_file_open(os_asm_con_get(), ("+DATA/" + name).c_str(), &h, err.text,
                                   &err.len),
                  0);
        return h;
    }
    os_file_handle open_dfs(const std::string& name, const std::string& content = "")
    {
        // Same pattern as for the storage server, but this open call takes no error buffer.
        write_local(fb_->dfs_path("/" + name), content);
        int32_t h = -1;
        EXPECT_GE(os_dfs_file_open(os_dfs_con_get(), ("/" + name).c_str(), &h), 0);
        return h;
    }
    static void write_local(const std::string& file, const std::string& content)
    {
        FILE* f = fopen(file.c_str(), "wb");
        // ASSERT leaves only this helper, not the calling test, and it needs a function that
        // returns void.
        ASSERT_NE(f, nullptr) << file;
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
    }

    /* Runs the action in a child that must stop the process; the log then
       holds one more FATAL line that ends with the text. */
    static void expect_stop(const LogCapture& log, const std::function<void()>& action,
                            const std::string& text)
    {
        // Counts only lines that carry the FATAL mark and end with the text. Some expected texts
        // are also the beginning of an ordinary error line with more details, which must not be
        // counted.
        auto fatal_lines = [&] {
            size_t n = 0;
            for (const std::string& line : log.lines_with(text)) {
                n += line.find("[FATAL]") != std::string::npos && line.size() >= text.size() &&
                     line.compare(line.size() - text.size(), text.size(), text) == 0;
            }
            return n;
        };
        // The same halt text is expected several times in one test, once for each code, so only
        // the increase counts.
        const size_t before = fatal_lines();
        // If the action returns, the child ends with 0. The expected 255 therefore shows that the
        // process was stopped inside the action.
        EXPECT_EQ(ziz_test::run_child([&] {
                      action();
                      return 0;
                  }),
                  255)
            << text;
        EXPECT_EQ(fatal_lines(), before + 1) << text;
    }

    TempDir dir_;
    std::unique_ptr<FakeBackends> fb_;
    os_var saved_{};
};

TEST_F(RwBackendTest, TransfersSizesGrowthAndCutsReachTheBackEndFiles)
{
    // The same steps run over both kinds of handle, with the result checked in the local file
    // behind it.
    for (bool dfs : {false, true}) {
        std::string name = dfs ? "d" : "a";
        os_file_handle h = dfs ? open_dfs(name, "0123456789") : open_asm(name, "0123456789");
        std::string local = dfs ? fb_->dfs_path("/" + name) : fb_->asm_path("+DATA/" + name);
        // Three writers append in turn: "hello" at 10, "world" at 15 and "!" at 20, which makes 21
        // bytes. The no-halt writer reports success as 0, the other two as 1.
        EXPECT_EQ(os_file_write_by_offset(h, 10, "hello", 5), 1);
        EXPECT_EQ(os_file_write_by_offset_normal(h, 15, "world", 5), 1);
        EXPECT_EQ(os_file_write_by_offset_no_halt(h, 20, "!", 1, 1), 0);
        char buf[11] = {};
        EXPECT_EQ(os_file_read_by_offset(h, 10, buf, 11), 1);
        EXPECT_EQ(std::string(buf, 11), "helloworld!");
        // Starts inside the original digits and ends inside the appended text, so the read crosses
        // the border between old and new data.
        EXPECT_EQ(os_file_read_by_offset_normal(h, 5, buf, 10), 1);
        EXPECT_EQ(std::string(buf, 10), "56789hello");
        EXPECT_EQ(os_file_size_in_bytes(h), 21u);
        EXPECT_EQ(os_file_extend_fast(nullptr, h, 21, 100), 1);
        EXPECT_EQ(stat_size(local), 121u);
        // Clears the first five bytes, then the cut at 7 keeps "56" of the original digits behind
        // the zeros.
        EXPECT_EQ(os_file_clear(h, 0, 5, 0), 1);
        EXPECT_EQ(os_file_trunc(__FILE__, h, 7, __LINE__), 1);
        EXPECT_EQ(read_file(local), std::string(5, '\0') + "56");
    }
    // For a growth of 100 bytes at offset 21 the DFS call receives 121, not 100.
    EXPECT_EQ(fb_->last("os_dfs_file_extend").args.at(2), 121) << "the new end";
    EXPECT_EQ(os_file_flush(open_dfs("f")), 1);
}

TEST_F(RwBackendTest, LostStorageServerConnectionStopsEveryHaltingPath)
{
    struct Case {
        // Name of the back-end function that is made to fail for this case.
        const char* slot;
        std::function<int32_t(os_file_handle)> op;
        const char* halt;
        const char* log;
    };
    // Captured by reference in the table below, so it has to outlive the cases.
    char buf[16] = {};
    const Case cases[] = {
        {"os_asm_file_read_by_offset",
         [&](os_file_handle h) { return os_file_read_by_offset(h, 0, buf, 4); },
         "os_file_read_by_offset->os_asm_file_read_by_offset error!",
         "os_file_read_by_offset->os_asm_file_read_by_offset error! handle: 0x"},
        {"os_asm_file_write_by_offset",
         [&](os_file_handle h) { return os_file_write_by_offset(h, 0, buf, 4); },
         "os_file_write_by_offset->os_asm_file_write_by_offset error!",
         "os_file_write_by_offset->os_asm_file_write_by_offset error! handle: 0x"},
        {"os_asm_file_read_by_offset_normal",
         [&](os_file_handle h) { return os_file_read_by_offset_normal(h, 0, buf, 4); },
         "os_file_read_by_offset_normal->os_asm_file_read_by_offset error!",
         "os_file_read_by_offset_normal->os_asm_file_read_by_offset error! handle: 0x"},
        {"os_asm_file_write_by_offset_normal",
         [&](os_file_handle h) { return os_file_write_by_offset_normal(h, 0, buf, 4); },
         "os_file_write_by_offset_normal->os_asm_file_write_by_offset error!",
         "os_file_write_by_offset_normal->os_asm_file_write_by_offset error! handle: 0x"},
        {"os_asm_file_get_info",
         [](os_file_handle h) { return static_cast<int32_t>(os_file_size_in_bytes(h)); },
         "os_file_size_in_bytes->os_asm_file_get_info error!",
         "os_file_size_in_bytes->os_asm_file_get_info error,handle: 0x"},
        {"os_asm_file_extend",
         [](os_file_handle h) { return os_file_extend_fast(nullptr, h, 0, 8192); },
         "os_file_extend_fast->os_asm_file_extend error!",
         "os_file_extend_fast->os_asm_file_extend len:8192 [CODE:-4601] injected failure"},
        {"os_asm_file_trunc",
         [](os_file_handle h) { return os_file_trunc(__FILE__, h, 0, __LINE__); },
         "os_file_trunc->os_asm_file_trunc error!", "os_file_trunc->os_asm_file_trunc error.handle: 0x"},
        {"os_asm_file_trunc", [](os_file_handle h) { return os_file_trunc_normal(h, 0); },
         "os_file_trunc_normal->os_asm_file_trunc error!",
         "os_file_trunc_normal->os_asm_file_trunc error.handle: 0x"},
        {"os_asm_file_nth_copy_read_by_offset",
         [&](os_file_handle h) { return os_file_nth_copy_read_by_offset(nullptr, h, 1, 0, buf, 4); },
         "os_file_nth_copy_read_by_offset error!", nullptr},
    };
    os_file_handle h = open_asm("f", std::string(64, 'x'));
    LogCapture log;
    for (const Case& c : cases) {
        // These two codes stop the process in each of the listed operations. The action runs in a
        // child, so the test itself goes on with the same handle.
        for (int32_t code : {-6007, -6010}) {
            fb_->fail(c.slot, code);
            expect_stop(log, [&] { c.op(h); }, c.halt);
        }
        // With any other code the caller gets 0 and the process lives on. This call runs in the
        // test process itself, so a halt here would end the whole run.
        fb_->fail(c.slot, -4601);
        EXPECT_EQ(c.op(h), 0) << c.slot << ": other codes are answers";
        if (c.log != nullptr) {
            EXPECT_FALSE(log.lines_with(c.log).empty()) << c.log;
        }
        // An injected failure stays in force until it is cleared, and two cases share the
        // truncation slot.
        fb_->clear_failures();
    }
    // The same code that halts the ordinary write must come back as it is from the no-halt write,
    // with one log line because the log flag is 1.
    fb_->fail("os_asm_file_write_by_offset", -6007);
    const size_t before = log.lines_with("[CODE: -6007]: injected failure").size();
    EXPECT_EQ(os_file_write_by_offset_low_no_halt(h, 0, buf, 4, 1, 0), -6007) << "never halts";
    EXPECT_EQ(log.lines_with("[CODE: -6007]: injected failure").size(), before + 1);
}

TEST_F(RwBackendTest, EveryDfsFailureOnTheHaltingPathsStops)
{
    os_file_handle h = open_dfs("f", std::string(64, 'y'));
    char hex[16];
    // Some halt texts contain the handle in hexadecimal, so the file is opened before the table is
    // built.
    snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(h));
    char buf[16] = {};
    struct Case {
        const char* slot;
        std::function<void()> op;
        std::string halt;
    };
    const Case cases[] = {
        {"os_dfs_file_read_by_offset", [&] { os_file_read_by_offset(h, 0, buf, 4); },
         "os_file_read_by_offset failed"},
        {"os_dfs_file_bulk_read_by_offset", [&] { os_file_bulk_read_by_offset(h, 0, buf, 4); },
         "os_file_bulk_read_by_offset failed"},
        {"os_dfs_file_write_by_offset", [&] { os_file_write_by_offset(h, 8, buf, 4); },
         std::string("os_file_write_by_offset->os_dfs_file_write_by_offset error! handle: ") + hex +
             ", offset: 8, [CODE: -4601]"},
        {"os_dfs_file_write_by_offset_normal", [&] { os_file_write_by_offset_normal(h, 8, buf, 4); },
         std::string("os_file_write_by_offset_normal->os_dfs_file_write_by_offset error! handle: ") +
             hex + ", offset: 8, [CODE: -4601]"},
        {"os_dfs_file_read_by_offset_normal", [&] { os_file_read_by_offset_normal(h, 0, buf, 4); },
         "os_file_read_by_offset_normal->os_dfs_file_read_by_offset error! code=-6007, "
         "zq_sys_halt!!!"},
        {"os_dfs_file_get_info", [&] { os_file_size_in_bytes(h); },
         "os_file_size_in_bytes->os_dfs_file_get_info error! code=-6007, zq_sys_halt!!!"},
        {"os_dfs_file_trunc", [&] { os_file_trunc(__FILE__, h, 0, __LINE__); },
         std::string("os_file_trunc->os_dfs_file_trunc error.handle: ") + hex + ", [CODE:-4601]"},
        {"os_dfs_file_trunc", [&] { os_file_trunc_normal(h, 0); },
         std::string("os_file_trunc_normal->os_dfs_file_trunc error.handle: ") + hex +
             ", [CODE:-4601]"},
    };
    LogCapture log;
    for (const Case& c : cases) {
        // The storage-server paths treat this code as an ordinary answer; on the DFS paths it has
        // to stop the process.
        fb_->fail(c.slot, -4601);
        expect_stop(log, c.op, c.halt);
        fb_->clear_failures();
    }
    // The two exceptions: an extension answers 0, and the no-halt write hands back the code
    // itself. Both run in the test process, so they must not halt.
    fb_->fail("os_dfs_file_extend", -4601);
    fb_->fail("os_dfs_file_write_by_offset", -4601);
    EXPECT_EQ(os_file_extend_fast(nullptr, h, 0, 100), 0) << "a failed DFS extension is an answer";
    EXPECT_EQ(os_file_write_by_offset_no_halt(h, 0, buf, 4, 7), -4601);
    EXPECT_EQ(fb_->last("os_dfs_file_write_by_offset").args.back(), 7) << "the caller's DFS flag";
}

TEST_F(RwBackendTest, BulkAndCopyReadsChooseTheirBackEnd)
{
    os_file_handle a = open_asm("a", "storage");
    os_file_handle d = open_dfs("d", "distributed");
    char buf[8] = {};
    // The storage server has no bulk slot of its own here and serves the request with its plain
    // read, while the DFS has a separate function. Reading 7 bytes into 8 zeroed ones leaves the
    // terminator that EXPECT_STREQ needs.
    EXPECT_EQ(os_file_bulk_read_by_offset(a, 0, buf, 7), 1);
    EXPECT_STREQ(buf, "storage");
    EXPECT_EQ(fb_->calls("os_asm_file_read_by_offset"), 1);
    EXPECT_EQ(fb_->calls("os_dfs_file_bulk_read_by_offset"), 0);
    EXPECT_EQ(os_file_bulk_read_by_offset(d, 0, buf, 7), 1);
    EXPECT_EQ(std::string(buf, 7), "distrib");
    EXPECT_EQ(fb_->last("os_dfs_file_bulk_read_by_offset").args.back(), -1);

    // The next read fills only 6 bytes; without this the last letter of "distrib" would still
    // follow them.
    memset(buf, 0, sizeof buf);
    EXPECT_EQ(os_file_nth_copy_read_by_offset(nullptr, a, 2, 1, buf, 6), 1);
    EXPECT_STREQ(buf, "torage");
    EXPECT_EQ(fb_->last("os_asm_file_nth_copy_read_by_offset").args.at(3), 2) << "copy number";
    // The slot is emptied by hand and put back right after the call. The copy read then falls back
    // to the plain read, whose count goes to 2 together with the bulk read above.
    auto saved = os_asm_file_nth_copy_read_by_offset;
    os_asm_file_nth_copy_read_by_offset = nullptr;
    EXPECT_EQ(os_file_nth_copy_read_by_offset(nullptr, a, 2, 0, buf, 7), 1);
    os_asm_file_nth_copy_read_by_offset = saved;
    EXPECT_EQ(fb_->calls("os_asm_file_read_by_offset"), 2) << "without the slot: a plain read";
}

TEST_F(RwBackendTest, StorageServerFlushAndExtensionOptions)
{
    os_file_handle h = open_asm("f", "x");
    global_os_var.direct_io = 1;
    EXPECT_EQ(os_file_flush(h), 1);
    EXPECT_EQ(fb_->calls("os_asm_file_flush"), 0) << "version 3 with direct I/O needs no flush";
    global_os_var.direct_io = 0;
    // Flush doesn't turn the result into 0 or 1, so a caller may see other values.
    fb_->fail("os_asm_file_flush", 7);
    EXPECT_EQ(os_file_flush(h), 7) << "the back-end's answer unchanged";

    FakeOsHost host;
    // The extension asks the host for parameter 679 through host function 6 and passes 1 on only
    // if the answer is exactly 1; an answer of 2 becomes 0, as 0 does.
    for (int64_t para : {int64_t{1}, int64_t{0}, int64_t{2}}) {
        host.set_answer(6, para);
        EXPECT_EQ(os_file_extend_fast(nullptr, h, 0, 512), 1);
        EXPECT_EQ(host.last(6).args.at(2), 679u);
        EXPECT_EQ(fb_->last("os_asm_file_extend").args.at(4), para == 1 ? 1 : 0) << para;
    }
    // Without a connection the operations answer 0 and don't halt. The pointer is kept and set
    // again, so the teardown finds the connection it started with.
    void* con = os_asm_con_get();
    os_asm_conn_set(nullptr);
    char buf[1];
    EXPECT_EQ(os_file_flush(h), 0);
    EXPECT_EQ(os_file_read_by_offset(h, 0, buf, 1), 0);
    EXPECT_EQ(os_file_size_in_bytes(h), 0u);
    os_asm_conn_set(con);
}

TEST_F(RwBackendTest, FillingExtensionKeepsStorageServerChunksWithinTheUnit)
{
    // The old back-ends are destroyed first; assigning directly would build the new object while
    // the old one still exists. The extent sizes are set before the server is started.
    fb_.reset();
    fb_ = std::make_unique<FakeBackends>(dir_.path());
    fb_->set_ext_units(1000, 50);
    ASSERT_EQ(fb_->start_asm(0x3000), 0);
    struct Case {
        uint32_t kind;
        const char* slot;
        int64_t writes;
        // Index of the length among the arguments of the slot, which differs between the two
        // functions.
        size_t length_arg;
    };
    /* Kind 8 writes page I/O through the asynchronous slot, kind 4 through
       the positional one. */
    const Case cases[] = {
        {OS_FILE_EXTEND_KIND_ASM_UNIT, "os_asm_file_async_write_by_offset", 5, 5},
        {OS_FILE_EXTEND_KIND_BY_OFFSET, "os_asm_file_write_by_offset", 4, 4},
    };
    for (const Case& c : cases) {
        os_file_handle h = open_asm("k" + std::to_string(c.kind));
        // Drops the calls made while opening the file, so the counts belong to the extension
        // alone.
        fb_->reset_calls();
        EXPECT_EQ(os_file_extend_normal(nullptr, h, 0, 100000, c.kind), 1);
        EXPECT_EQ(fb_->calls(c.slot), c.writes) << "unit of 50000 bytes";
        EXPECT_EQ(fb_->last("os_asm_file_extend").args.at(3), 100000);
        EXPECT_EQ(fb_->last(c.slot).args.at(c.length_arg), 100000 - 98304);
        std::string content = read_file(fb_->asm_path("+DATA/k" + std::to_string(c.kind)));
        ASSERT_EQ(content.size(), 100000u);
        EXPECT_TRUE(all_bytes(content, 0, content.size(), '\xFA'));
    }
}

TEST_F(RwBackendTest, StorageServerPageIoStopsOnAShortTransfer)
{
    os_file_handle h = open_asm("p", std::string(8192, 'z'));
    char page[4096];
    EXPECT_EQ(os_io_low(nullptr, h, 4096, page, sizeof page, 1, 0), 1);
    EXPECT_EQ(page[0], 'z');
    // The last argument of os_io_low reaches the back-end inverted: 0 arrives as 1, and 1 arrives
    // as 0.
    EXPECT_EQ(fb_->last("os_asm_file_async_read_by_offset").args.back(), 1) << "option byte 0";
    EXPECT_EQ(os_io_low(nullptr, h, 0, page, sizeof page, 1, 1), 1);
    EXPECT_EQ(fb_->last("os_asm_file_async_read_by_offset").args.back(), 0) << "option byte 1";

    LogCapture log;
    fb_->fail("os_asm_file_async_write_by_offset", -11003);
    // The child would end with 0 if the write returned, so 255 shows the halt. The log must then
    // hold the failing handle, the code with the errno, and a hint about space, each once.
    EXPECT_EQ(ziz_test::run_child([&] {
                  os_io_low(nullptr, h, 0, page, sizeof page, 0, 0);
                  return 0;
              }),
              255);
    EXPECT_EQ(log.lines_with("os_asm_io_low write error! handle: 0x").size(), 1u);
    EXPECT_EQ(log.lines_with("read bytes: 0, code: -11003, last_errno: 5").size(), 1u);
    EXPECT_EQ(log.lines_with("ASM disk may be out of space, please check and try again.").size(), 1u);
}

}  // namespace
