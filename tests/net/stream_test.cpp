// Stream send and receive: the retry policy, batches of whole messages,
// split reads, long messages under a stretched time-out, statistics, peeks
// and the closed-port check. Reads are split by capping what each read of
// the system-call table may take; a writer thread feeds long messages.
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.h"
#include "log_capture.h"
#include "net/comm_port.h"
#include "net/comm_stream.h"
#include "net/vio_socket.h"
#include "net_fixture.h"
#include "seam.h"
#include "wait.h"

namespace {

using net_test::CountingMemobj;
using net_test::header;
using net_test::message;
using net_test::PairPort;
using net_test::write_all;
using ziz_test::ScopedSeam;

constexpr uint32_t kHeader = 64;
// Offset of the body length in the header, four bytes with the lowest first: the hand-written
// header further down has 01 00 00 20 there for 0x20000001. The length leaves out the 64 header
// bytes.
constexpr uint32_t kLengthAt = 6;
// The first read asks for a header less than this, 32640 - 64 = 32576 bytes, which leaves room to
// complete the header of a message cut off at the end.
constexpr uint32_t kCapacity = 32640;

/* Each read of the table takes at most the next cap of the list (the rest
   unlimited) and records the length it was asked for. */
class SplitReads {
public:
    // The replacement keeps references to this object and to the seam, so both must be there for
    // as long as reads go through the table. A call uses up one cap, so the list fixes where the
    // stream is cut.
    SplitReads(ScopedSeam& seam, std::vector<size_t> caps) : caps_(caps.begin(), caps.end())
    {
        seam.replace<&ziz_sys_table::read>([this, &seam](int fd, void* b, size_t n) {
            size_t cap = n;
            {
                std::lock_guard<std::mutex> hold(lock_);
                asked_.push_back(n);
                if (!caps_.empty()) {
                    cap = std::min(n, caps_.front());
                    caps_.pop_front();
                }
            }
            return seam.real<&ziz_sys_table::read>()(fd, b, cap);
        });
    }
    std::vector<size_t> asked()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return asked_;
    }

private:
    std::mutex lock_;
    std::deque<size_t> caps_;
    std::vector<size_t> asked_;
};

/* The receive time-outs set on the socket, in milliseconds, in order. */
class RecvTimeouts {
public:
    // Each setsockopt still reaches the kernel, so the socket behaves as the code set it. A
    // time-out that is not set leaves no entry, which lets a test check that the option was left
    // alone.
    explicit RecvTimeouts(ScopedSeam& seam)
    {
        seam.replace<&ziz_sys_table::setsockopt>(
            [this, &seam](int fd, int level, int name, const void* v, socklen_t n) {
                if (level == SOL_SOCKET && name == SO_RCVTIMEO) {
                    const auto* tv = static_cast<const timeval*>(v);
                    std::lock_guard<std::mutex> hold(lock_);
                    set_.push_back(static_cast<uint32_t>(tv->tv_sec * 1000 + tv->tv_usec / 1000));
                }
                return seam.real<&ziz_sys_table::setsockopt>()(fd, level, name, v, n);
            });
    }
    std::vector<uint32_t> set()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return set_;
    }

private:
    std::mutex lock_;
    std::vector<uint32_t> set_;
};

struct StreamReceived {
    int32_t ok = 0;
    uint32_t length = 0;
    std::string bytes;
};

// The receive may swap buf for a larger buffer that the caller then owns, and the changed pointer
// is the sign of it. The bytes are copied out before that buffer goes back, through memobj if one
// was given and through mem_free otherwise.
StreamReceived stream_receive(comm_port* port, std::vector<uint8_t>* buffer, rt_memobj* memobj = nullptr)
{
    StreamReceived r;
    uint8_t* buf = buffer->data();
    r.ok = comm_inet_msg_recv(nullptr, memobj, port, &r.length, &buf,
                              static_cast<uint32_t>(buffer->size()), kLengthAt, kHeader);
    if (r.ok == 1)
        r.bytes.assign(reinterpret_cast<char*>(buf), r.length);
    if (buf != buffer->data()) {
        if (memobj != nullptr)
            memobj->free(nullptr, memobj->target, buf);
        else
            mem_free(nullptr, buf);
    }
    return r;
}

TEST(NetRetryPolicy, ByErrorDirectionAndTimeOut)
{
    struct Case {
        int32_t type;
        int32_t result;
        int32_t error;
        int32_t direction;
        uint32_t recv_timeout;   // as set on the socket
        uint32_t send_timeout;
        uint32_t retries;
        uint32_t elapsed;
        int32_t retry;
        // The policy also rewrites the port's error: when it gives up for lack of time, an EAGAIN
        // or EINTR becomes ETIMEDOUT, so callers see one code for a time-out whichever way the
        // kernel reported it.
        int32_t error_after;
    };
    // Each direction looks at its own time-out, and the limit itself is already too late: 499 of
    // 500 ms is repeated, 500 is not. A time-out of 0 means no limit for EINTR. ETIMEDOUT is
    // repeated on receive alone, with no time-out set, at most five times.
    const Case cases[] = {
        {COMM_VIO_TCP, 5, EINTR, 1, 0, 0, 0, 0, 0, EINTR},            // not a failure
        {COMM_VIO_CLOSED, -1, EINTR, 1, 0, 0, 0, 0, 0, EINTR},        // closed port
        {COMM_VIO_TCP, -1, EINTR, 1, 0, 0, 0, 99999, 1, EINTR},       // no receive time-out
        {COMM_VIO_TCP, -1, EAGAIN, 1, 500, 0, 0, 499, 1, EAGAIN},     // within it
        {COMM_VIO_TCP, -1, EAGAIN, 1, 500, 0, 0, 500, 0, ETIMEDOUT},  // past it
        {COMM_VIO_TCP, -1, EINTR, 0, 500, 0, 0, 600, 1, EINTR},       // send: no send time-out
        {COMM_VIO_TCP, -1, EINTR, 0, 0, 100, 0, 100, 0, ETIMEDOUT},   // send: past it
        {COMM_VIO_TCP, -1, EINTR, 2, 0, 0, 0, 0, 0, ETIMEDOUT},       // no such direction
        {COMM_VIO_TCP, -1, ETIMEDOUT, 1, 0, 0, 4, 0, 1, ETIMEDOUT},   // fifth try
        {COMM_VIO_TCP, -1, ETIMEDOUT, 1, 0, 0, 5, 0, 0, ETIMEDOUT},   // sixth: no
        {COMM_VIO_TCP, -1, ETIMEDOUT, 1, 300, 0, 0, 0, 0, ETIMEDOUT}, // time-out set
        {COMM_VIO_TCP, -1, ETIMEDOUT, 0, 0, 0, 0, 0, 0, ETIMEDOUT},   // send
        {COMM_VIO_TCP, -1, 0, 1, 0, 0, 0, 0, 0, 0},
        {COMM_VIO_TCP, -1, ENOENT, 1, 0, 0, 0, 0, 0, ENOENT},
        {COMM_VIO_TCP, -1, ECONNRESET, 1, 0, 0, 0, 0, 0, ECONNRESET},
    };
    for (const Case& c : cases) {
        comm_port port;
        comm_port_init_low(&port, c.type);
        port.err_no = c.error;
        port.vio.sock_recv_timeout = c.recv_timeout;
        port.vio.sock_send_timeout = c.send_timeout;
        EXPECT_EQ(socket_err_should_retry(c.result, &port, c.retries, c.direction, c.elapsed),
                  c.retry)
            << "error " << c.error << " direction " << c.direction << " elapsed " << c.elapsed;
        EXPECT_EQ(port.err_no, c.error_after) << "error " << c.error;
    }
}

TEST(NetRetryPolicy, RefusalsAreLogged)
{
    ziz_test::LogCapture log;
    comm_port port;
    comm_port_init(&port);
    port.err_no = EAGAIN;
    port.vio.sock_recv_timeout = 10;
    EXPECT_EQ(socket_err_should_retry(-1, &port, 0, 1, 20), 0);
    EXPECT_EQ(log.lines_with("socket_err_should_retry false errno:11, adjust to 110").size(), 1u);
    port.err_no = ETIMEDOUT;
    port.vio.sock_recv_timeout = 0;
    EXPECT_EQ(socket_err_should_retry(-1, &port, 0, 1, 0), 1);
    EXPECT_EQ(log.lines_with("socket_err_should_retry true errno:110").size(), 1u);
    port.err_no = ECONNRESET;
    EXPECT_EQ(socket_err_should_retry(-1, &port, 0, 1, 0), 0);
    EXPECT_EQ(log.lines_with("socket_err_should_retry false errno:104").size(), 1u);
}

TEST(NetStreamSend, InterruptedSendCompletesAndIsCounted)
{
    PairPort pair;
    comm_port* port = pair.port();
    port->timing = 1;
    const std::string bytes = message(5, 1000);
    {
        ScopedSeam seam;
        seam.fail<&ziz_sys_table::write>(EINTR, 0, 3);
        EXPECT_EQ(comm_inet_msg_send(port, reinterpret_cast<const uint8_t*>(bytes.data()),
                                     static_cast<uint32_t>(bytes.size())),
                  1);
        EXPECT_EQ(seam.calls<&ziz_sys_table::write>(), 4);
    }
    std::string got(bytes.size(), '\0');
    size_t have = 0;
    while (have < got.size()) {
        const ssize_t n = ziz_test::read_within(pair.peer(), &got[have], got.size() - have,
                                                "the sent message");
        ASSERT_GT(n, 0);
        have += static_cast<size_t>(n);
    }
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(port->n_send, 1u);
    EXPECT_EQ(port->send_bytes, bytes.size());

    // A send that cannot be retried fails and counts 100.
    ScopedSeam seam;
    // EPIPE, 32 on Linux, is not repeated. The failure takes n_send from 1 to 101, and send_bytes
    // stays at the one message that went out.
    seam.fail<&ziz_sys_table::write>(EPIPE);
    EXPECT_EQ(comm_inet_msg_send(port, reinterpret_cast<const uint8_t*>(bytes.data()), 10), 0);
    EXPECT_EQ(port->n_send, 101u);
    EXPECT_EQ(port->send_bytes, bytes.size());
    EXPECT_EQ(port->err_no, EPIPE);
    EXPECT_STREQ(port->err_text, "Error occurs in data_send_inet, code 32");
}

TEST(NetStreamSend, OneCallSendMustTakeEverything)
{
    PairPort pair;
    comm_port* port = pair.port();
    port->send_timeout = 250;
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(data_send_inet_ex(port, bytes, sizeof bytes), 1);
    EXPECT_EQ(port->vio.sock_send_timeout, 250u);
    ScopedSeam seam;
    // The write claims 2 of the 6 bytes each time. A loop would reach 6 after three calls and
    // answer 1; the 0 shows that a short write is a failure here. No errno is set, so the text is
    // compared up to the code.
    seam.replace<&ziz_sys_table::write>([](int, const void*, size_t) -> ssize_t { return 2; });
    EXPECT_EQ(data_send_inet_ex(port, bytes, sizeof bytes), 0);
    EXPECT_EQ(std::string(port->err_text).rfind("Error occurs in data_send_inet_ex, code ", 0),
              0u);
}

// EAGAIN after the socket's receive time-out has passed fails with 110.
TEST(NetStreamRecv, TimedOutReadFailsWithEtimedout)
{
    PairPort pair;
    comm_port* port = pair.port();
    // With SO_RCVTIMEO at 50 ms the kernel ends the blocked read with EAGAIN. By then the limit
    // has passed, so the policy refuses and sets err_no to 110, while the text keeps the 11 that
    // the read reported.
    ASSERT_EQ(viosocket_settimeout(&port->vio, COMM_VIO_TIMEOUT_RECV, 50), 0);
    uint8_t b[8];
    const uint32_t start = zq_get_tick_count();
    EXPECT_EQ(data_recv_inet(port, b, sizeof b), 0);
    EXPECT_GE(zq_get_tick_count() - start, 50u);
    EXPECT_EQ(port->err_no, ETIMEDOUT);
    EXPECT_STREQ(port->err_text, "Error occurs in data_recv_inet, code 11");
}

TEST(NetStreamRecv, EtimedoutWithoutATimeOutIsRetriedFiveTimes)
{
    PairPort pair;
    ScopedSeam seam;
    // One read and five repeats make 6 calls. The socket has no receive time-out here; with one
    // set, the first ETIMEDOUT would have been final.
    seam.fail<&ziz_sys_table::read>(ETIMEDOUT);
    uint8_t b[8];
    EXPECT_EQ(data_recv_inet(pair.port(), b, sizeof b), 0);
    EXPECT_EQ(seam.calls<&ziz_sys_table::read>(), 6);
    EXPECT_EQ(pair.port()->err_no, ETIMEDOUT);
}

TEST(NetStreamRecv, EndOfStreamIsNotRetried)
{
    PairPort pair;
    pair.close_peer();
    ScopedSeam seam;
    seam.count<&ziz_sys_table::read>();
    errno = EINTR;  // a stale errno must not make the end look retryable
    uint8_t b[8];
    // The 7 shows that the callee writes the length also when it fails. A read of 0 bytes leaves
    // errno as it was, so the end cannot be judged from errno.
    uint32_t got = 7;
    EXPECT_EQ(data_recv_inet_once(pair.port(), b, &got, sizeof b), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(pair.port()->err_no, 0);
    EXPECT_STREQ(pair.port()->err_text, "Failure occurs in data_recv_inet_once, code(0) len(8, 0)");
    EXPECT_EQ(seam.calls<&ziz_sys_table::read>(), 1);
}

TEST(NetStreamRecv, TwoWholeMessagesArriveAsOneBatch)
{
    PairPort pair;
    // 64 + 3 and 64 + 100 bytes, 231 together, fit into the first read and end on a message
    // boundary, so both are answered as one batch. n_recv counts that batch as 1, not 2.
    const std::string batch = message(5, 3, 'a') + message(6, 100, 'b');
    ASSERT_TRUE(write_all(pair.peer(), batch));
    std::vector<uint8_t> buffer(kCapacity);
    ScopedSeam seam;
    seam.count<&ziz_sys_table::read>();
    const StreamReceived r = stream_receive(pair.port(), &buffer);
    ASSERT_EQ(r.ok, 1) << pair.port()->err_text;
    EXPECT_EQ(r.length, batch.size());
    EXPECT_EQ(r.bytes, batch);
    EXPECT_EQ(seam.calls<&ziz_sys_table::read>(), 1) << "one system call for the batch";
    EXPECT_EQ(pair.port()->n_recv, 1u);
    EXPECT_EQ(pair.port()->recv_bytes, batch.size());
}

// A message followed by the first 10 bytes of the next: the missing header
// bytes, then the rest of the second message are read.
TEST(NetStreamRecv, SplitHeaderOfTheSecondMessageIsCompleted)
{
    PairPort pair;
    const std::string first = message(5, 30, 'a');
    const std::string second = message(7, 500, 'b');
    const std::string third = message(9, 8, 'c');
    ASSERT_TRUE(write_all(pair.peer(), first + second + third));
    std::vector<uint8_t> buffer(kCapacity);
    ScopedSeam seam;
    // The first read stops after 94 + 10 = 104 bytes. The second asks for the 54 missing header
    // bytes, the third for the 500 body bytes. Asking for more would pull in the start of the
    // third message, and the batch would again end inside one.
    SplitReads reads(seam, {first.size() + 10});
    const StreamReceived r = stream_receive(pair.port(), &buffer);
    ASSERT_EQ(r.ok, 1) << pair.port()->err_text;
    EXPECT_EQ(r.bytes, first + second) << "the batch ends with the second message";
    const std::vector<size_t> asked = reads.asked();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0], kCapacity - kHeader);
    EXPECT_EQ(asked[1], kHeader - 10);
    EXPECT_EQ(asked[2], 500u);
    // The third message is still in the socket, whole.
    const StreamReceived next = stream_receive(pair.port(), &buffer);
    EXPECT_EQ(next.bytes, third);
}

// A writer that sends a batch in pieces, each once the reader is blocked
// waiting for it, with reads interrupted on the way: the receive still
// answers the two messages whole.
TEST(NetStreamRecv, ReceiveWaitsForTheRestOfASplitWrite)
{
    PairPort pair;
    const std::string first = message(5, 30, 'a');
    const std::string second = message(7, 500, 'b');
    const std::string batch = first + second;
    // In the 658-byte batch the cuts fall at 104, 134 and 294: twice inside the second header,
    // after 10 and 40 of its bytes, and once 136 bytes into the second body. The last write brings
    // the rest.
    const size_t cuts[] = {first.size() + 10, first.size() + 40, first.size() + 200};
    ScopedSeam seam;
    int interrupted = 0;
    seam.replace<&ziz_sys_table::read>([&](int fd, void* b, size_t n) -> ssize_t {
        if (interrupted < 3) {
            ++interrupted;
            errno = EINTR;
            return -1;
        }
        return seam.real<&ziz_sys_table::read>()(fd, b, n);
    });
    std::vector<uint8_t> buffer(kCapacity);
    StreamReceived r;
    ziz_test::Thread reader("the receive of the split batch",
                            [&] { r = stream_receive(pair.port(), &buffer); });
    size_t sent = 0;
    for (size_t cut : cuts) {
        // Waiting until the reader sleeps keeps the pieces apart. Written at once they could merge
        // in the socket, and a single read would take the batch whole without the case under test.
        ziz_test::await("the reader to wait for more bytes", [&] { return reader.sleeping(); });
        ASSERT_TRUE(write_all(pair.peer(), batch.substr(sent, cut - sent)));
        sent = cut;
    }
    ziz_test::await("the reader to wait for the last bytes", [&] { return reader.sleeping(); });
    ASSERT_TRUE(write_all(pair.peer(), batch.substr(sent)));
    reader.join();
    ASSERT_EQ(r.ok, 1) << pair.port()->err_text;
    EXPECT_EQ(r.bytes, batch);
    EXPECT_EQ(interrupted, 3);
}

TEST(NetStreamRecv, HeaderArrivingInPieces)
{
    PairPort pair;
    const std::string m = message(5, 3, 'x');
    ASSERT_TRUE(write_all(pair.peer(), m));
    std::vector<uint8_t> buffer(kCapacity);
    ScopedSeam seam;
    SplitReads reads(seam, {1, 20, 30, 13});
    const StreamReceived r = stream_receive(pair.port(), &buffer);
    ASSERT_EQ(r.ok, 1) << pair.port()->err_text;
    EXPECT_EQ(r.bytes, m);
    EXPECT_EQ(reads.asked().size(), 5u);
}

// A 20 MiB message under a 5,000 ms receive time-out is read with 20,000
// ms, then the time-out is 5,000 ms again; a 100-byte one under 3,000 ms
// is read with 10,000 ms.
TEST(NetStreamRecv, LongMessagesStretchTheReceiveTimeOut)
{
    struct Case {
        uint32_t body;
        uint32_t setting;
        std::vector<uint32_t> expected;
    };
    // The stretch works in one direction: a setting of 12000 or 30000 is already long enough and
    // the socket option is not touched, and 0, no time-out, stays as it is. The first body is a
    // header short of 20 MiB, so that the whole message is 20 MiB.
    const Case cases[] = {
        {20u * 1048576u - kHeader, 5000, {20000, 5000}},
        {36, 3000, {10000, 3000}},
        {36, 12000, {}},
        {11u * 1048576u, 30000, {}},
        {36, 0, {}},
    };
    for (const Case& c : cases) {
        PairPort pair;
        comm_port* port = pair.port();
        port->recv_timeout = c.setting;
        const std::string m = message(5, c.body, 'z');
        CountingMemobj mem;
        std::vector<uint8_t> buffer(kCapacity);
        ScopedSeam seam;
        RecvTimeouts timeouts(seam);
        // Only the header comes with the first read.
        SplitReads reads(seam, {kHeader});
        ziz_test::Thread writer("the writer of the long message",
                                [&] { EXPECT_TRUE(write_all(pair.peer(), m)); });
        const StreamReceived r = stream_receive(port, &buffer, &mem.obj);
        // The join comes before the first ASSERT, which may leave the function: the writer uses
        // pair and m by reference and must be done with them.
        writer.join();
        ASSERT_EQ(r.ok, 1) << port->err_text;
        EXPECT_EQ(r.length, m.size());
        EXPECT_TRUE(r.bytes == m) << "the long message arrived changed";
        EXPECT_EQ(timeouts.set(), c.expected) << "body " << c.body << " setting " << c.setting;
        if (m.size() > kCapacity) {
            EXPECT_EQ(mem.sizes, std::vector<uint64_t>{m.size()}) << "a buffer of the exact size";
            EXPECT_EQ(mem.frees, 1);
        } else {
            EXPECT_TRUE(mem.sizes.empty()) << "read into the caller's buffer";
        }
    }
}

TEST(NetStreamRecv, TooLongABodyIsRefusedBeforeAllocating)
{
    PairPort pair;
    // Body length 0x20000001, written by hand.
    ASSERT_TRUE(write_all(pair.peer(), std::string(4, '\0') + std::string{5, 0, 1, 0, 0, 0x20} +
                                           std::string(54, '\0')));
    CountingMemobj mem;
    std::vector<uint8_t> buffer(kCapacity);
    const StreamReceived r = stream_receive(pair.port(), &buffer, &mem.obj);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(pair.port()->err_no, 2019);
    // The length field gives 0x20000001 = 536870913, and with the 64 header bytes the message
    // comes to 536870977. The length comes from the peer, so it has to be checked before a buffer
    // of that size is asked for.
    EXPECT_STREQ(pair.port()->err_text, "msg too long to 536870977");
    EXPECT_TRUE(mem.sizes.empty());

    // The largest message is allowed: its buffer is asked for.
    PairPort largest;
    ASSERT_TRUE(write_all(largest.peer(), header(5, COMM_MSG_MAX_LEN - kHeader) + std::string(136, 'y')));
    // Refusing the allocation lets the test see the requested size without using 512 MiB. The
    // total is exactly the limit, so the receive fails with 2008, no memory, and not with 2019,
    // too long.
    mem.refuse = true;
    const StreamReceived r2 = stream_receive(largest.port(), &buffer, &mem.obj);
    EXPECT_EQ(r2.ok, 0);
    EXPECT_EQ(mem.sizes, std::vector<uint64_t>{COMM_MSG_MAX_LEN});
    EXPECT_EQ(largest.port()->err_no, 2008);
    EXPECT_STREQ(largest.port()->err_text, "comm_inet_msg_recv_more msg mem alloc failed to 536870912");
}

// A grown buffer that is not filled goes back, and the caller keeps its
// own.
TEST(NetStreamRecv, FailedCompletionGivesBackTheGrownBuffer)
{
    PairPort pair;
    const std::string m = message(5, 40000, 'q');
    ASSERT_TRUE(write_all(pair.peer(), m.substr(0, 1000)));
    pair.close_peer();
    CountingMemobj mem;
    std::vector<uint8_t> buffer(kCapacity);
    uint8_t* buf = buffer.data();
    uint32_t length = 0;
    // The low-level function is called directly because stream_receive would hide the pointer.
    // After a failure buf must point at the caller's buffer again: left on the freed one, the
    // caller would read or free memory that is gone.
    EXPECT_EQ(comm_inet_msg_recv_low(nullptr, &mem.obj, pair.port(), &length, &buf, kCapacity,
                                     kLengthAt, kHeader),
              0);
    EXPECT_EQ(buf, buffer.data());
    EXPECT_EQ(mem.allocs, 1);
    EXPECT_EQ(mem.frees, 1);
    EXPECT_EQ(pair.port()->n_recv, 0u);
}

// A batch whose last message is cut off fails and closes the port rather
// than hand back part of it and leave the rest to be taken for the next
// answer.
TEST(NetStreamRecv, CutBatchFailsAndClosesThePort)
{
    struct Case {
        size_t keep;   // bytes of the second message sent
    };
    const std::string first = message(5, 20, 'a');
    const std::string second = message(6, 300, 'b');
    // 10 bytes cut the second message inside its header, 100 bytes inside its body, 36 of 300 in.
    // The first message is whole both times and still is not handed over.
    for (const Case c : {Case{10}, Case{100}}) {
        PairPort pair;
        pair.port()->recv_timeout = 5000;
        ASSERT_TRUE(write_all(pair.peer(), first + second.substr(0, c.keep)));
        pair.close_peer();
        std::vector<uint8_t> buffer(kCapacity);
        ziz_test::LogCapture log;
        const StreamReceived r = stream_receive(pair.port(), &buffer);
        EXPECT_EQ(r.ok, 0) << c.keep;
        EXPECT_EQ(pair.port()->vio.type, COMM_VIO_CLOSED);
        EXPECT_EQ(pair.port()->vio.fd, 0);
        EXPECT_EQ(log.lines_with("comm_inet_msg_recv_low->comm_inet_msg_recv_more got error").size(),
                  1u);
    }
}

// A startup request with more bytes behind it comes from a client of the
// older protocol generation.
TEST(NetStreamRecv, StartupFollowedByMoreBytesIsRefused)
{
    net_test::Listener listener;
    comm_port port;
    comm_port_init(&port);
    ASSERT_EQ(comm_server_connect_port(nullptr, &port, "127.0.0.1", listener.port()), 1);
    const int server = listener.accept_one();
    ASSERT_TRUE(write_all(server, message(200, 16) + "more"));
    std::vector<uint8_t> buffer(kCapacity);
    ziz_test::LogCapture log;
    // The server side reads here: wait until all bytes are there.
    ASSERT_EQ(viosocket_poll(&port.vio, 0, ziz_test::kWaitMs), 0);
    // 80 bytes of request and the 4 of "more" make 84. A read that got the 80 alone would accept
    // the request, so the extra bytes must be there first. MSG_PEEK leaves them in place during
    // the wait.
    ASSERT_TRUE(ziz_test::wait_until([&] {
        uint8_t probe[128];
        return recv(static_cast<int>(port.vio.fd), probe, sizeof probe, MSG_PEEK) == 84;
    }));
    const StreamReceived r = stream_receive(&port, &buffer);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(log.lines_with("receive DU6 connection from 127.0.0.1").size(), 1u);

    // A startup request alone is a message like any other.
    ASSERT_TRUE(write_all(server, message(200, 16)));
    const StreamReceived alone = stream_receive(&port, &buffer);
    EXPECT_EQ(alone.ok, 1);
    EXPECT_EQ(alone.length, 80u);
    comm_server_disconnect_port(&port);
    close(server);
}

TEST(NetStreamRecv, ZeroCapacityReadsNothing)
{
    PairPort pair;
    ASSERT_TRUE(write_all(pair.peer(), "abc"));
    uint8_t b = 0;
    uint8_t* buf = &b;
    uint32_t length = 9;
    // A buffer without room is not an error: the call answers 1 with a length of 0, overwriting
    // the 9. The non-blocking recv at the end still finds the 3 bytes, so nothing was taken from
    // the socket.
    EXPECT_EQ(comm_inet_msg_recv_low(nullptr, nullptr, pair.port(), &length, &buf, 0, kLengthAt,
                                     kHeader),
              1);
    EXPECT_EQ(length, 0u);
    uint8_t rest[3];
    EXPECT_EQ(recv(static_cast<int>(pair.port()->vio.fd), rest, 3, MSG_DONTWAIT), 3);
}

TEST(NetStreamRecv, SingleAndFixedReads)
{
    PairPort pair;
    comm_port* port = pair.port();
    ASSERT_TRUE(write_all(pair.peer(), "hello world"));
    uint8_t text[16];
    port->recv_timeout = 700;
    // text is not initialised, so the string comparison also shows that data_recv_inet_ex puts a
    // terminator behind the 5 bytes. The buffer must therefore have room for one byte more than
    // the length asked for.
    EXPECT_EQ(data_recv_inet_ex(port, text, 5), 1);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "hello");
    EXPECT_EQ(port->vio.sock_recv_timeout, 700u);
    EXPECT_EQ(data_recv_inet_ex(port, text, 0), 0);
    {
        ScopedSeam seam;
        SplitReads reads(seam, {1, 1, 1});
        EXPECT_EQ(comm_inet_msg_recv_fixed(port, text, 4), 1);
        EXPECT_EQ(memcmp(text, " wor", 4), 0);
        EXPECT_EQ(reads.asked(), (std::vector<size_t>{4, 3, 2, 1}));
    }
    uint32_t got = 0;
    // data_recv_inet_ex2 answers 0 for success, the reverse of the calls above, and 0 again at the
    // end of the stream, so a caller has to look at got to tell the two apart.
    EXPECT_EQ(data_recv_inet_ex2(nullptr, port, text, 2, &got), 0);
    EXPECT_EQ(got, 2u);
    // Answered 0 also when the peer has ended the stream.
    pair.close_peer();
    EXPECT_EQ(data_recv_inet_ex2(nullptr, port, text, 2, &got), 0);
    EXPECT_EQ(got, 0u);

    port->vio.sock_recv_timeout = 0;
    ScopedSeam seam;
    seam.fail<&ziz_sys_table::read>(ETIMEDOUT);
    EXPECT_EQ(data_recv_inet_ex2(nullptr, port, text, 2, &got), -6029);
    seam.fail<&ziz_sys_table::read>(ECONNRESET);
    EXPECT_EQ(data_recv_inet_ex2(nullptr, port, text, 2, &got), -6007);
    EXPECT_STREQ(port->err_text, "Error occurs in data_recv_inet, code 104");
}

TEST(NetStreamRecv, OneMessageWithItsLengthFirst)
{
    PairPort pair;
    comm_port* port = pair.port();
    std::vector<uint8_t> buffer(256);
    uint32_t sum = 9;
    // Nothing within the poll: answered with nothing received.
    EXPECT_EQ(comm_inet_msg_recv_one_mlet(port, buffer.data(), 256, 16, 1, &sum), 1);
    EXPECT_EQ(sum, 0u);
    EXPECT_EQ(port->recv_timeout, 0u);
    EXPECT_EQ(port->vio.sock_recv_timeout, 0u);

    std::string m(40, 'k');
    // The message starts with its own length in four bytes, lowest first, and that length includes
    // the 16-byte header: 40 here is the full size, as sum confirms.
    m[0] = 40;
    m[1] = m[2] = m[3] = 0;
    ASSERT_TRUE(write_all(pair.peer(), m));
    {
        ScopedSeam seam;
        SplitReads reads(seam, {5});
        EXPECT_EQ(comm_inet_msg_recv_one_mlet(port, buffer.data(), 256, 16, 0, &sum), 1);
    }
    EXPECT_EQ(sum, 40u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), 40), m);

    // 200 + 1 * 256 = 456. The header alone is sent, so the refusal comes without waiting for a
    // body. Below, 8 is less than the 16 header bytes, which would leave a body of negative
    // length.
    m[0] = static_cast<char>(200);
    m[1] = 1;  // 456 bytes: more than the buffer
    ASSERT_TRUE(write_all(pair.peer(), m.substr(0, 16)));
    EXPECT_EQ(comm_inet_msg_recv_one_mlet(port, buffer.data(), 256, 16, 0, &sum), 0);
    EXPECT_EQ(port->err_no, 2019);
    m[0] = 8;
    m[1] = 0;  // shorter than its own header
    ASSERT_TRUE(write_all(pair.peer(), m.substr(0, 16)));
    EXPECT_EQ(comm_inet_msg_recv_one_mlet(port, buffer.data(), 256, 16, 0, &sum), 0);
}

TEST(NetStreamPeek, PeeksAndTheClosedCheck)
{
    PairPort pair;
    comm_port* port = pair.port();
    uint8_t b[8];
    uint32_t got = 9;
    // The peek does not block. An empty socket counts as success with got set to 0, although
    // err_no and the text record the EAGAIN, so callers must look at the result first.
    EXPECT_EQ(comm_inet_msg_peek(port, &got, b, sizeof b), 1) << "nothing to read yet";
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(port->err_no, EAGAIN);
    EXPECT_STREQ(port->err_text, "Error occurs when msg peek, code 11");
    EXPECT_EQ(comm_check_port_closed(port), 0);

    ASSERT_TRUE(write_all(pair.peer(), "abc"));
    // comm_msg_peek answers 0 when bytes are there, where comm_inet_msg_peek answers 1; the two
    // must not be mixed up. The closed check in between leaves the 3 bytes in the socket.
    EXPECT_EQ(comm_msg_peek(port, &got, b, sizeof b, 1), 0);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(comm_check_port_closed(port), 0);
    EXPECT_EQ(comm_msg_peek(port, &got, b, sizeof b, 0), 0);
    EXPECT_EQ(got, 3u) << "a peek consumes nothing";

    uint8_t all[3];
    EXPECT_EQ(data_recv_inet(port, all, 3), 1);
    pair.close_peer();
    EXPECT_EQ(comm_msg_peek(port, &got, b, sizeof b, 0), -6007);
    // On finding the end of the stream, the check closes the port itself, so asking changes the
    // port. Asking again still answers 1.
    EXPECT_EQ(comm_check_port_closed(port), 1);
    EXPECT_EQ(port->vio.type, COMM_VIO_CLOSED);
    EXPECT_EQ(comm_check_port_closed(port), 1);
    EXPECT_EQ(comm_msg_peek(port, &got, b, sizeof b, 0), -6007);

    comm_port ipc;
    comm_port_init_low(&ipc, COMM_VIO_IPC);
    EXPECT_EQ(comm_msg_peek(&ipc, &got, b, sizeof b, 0), -1);
}

// A peek that keeps finding nothing gives up at the socket's receive
// time-out.
TEST(NetStreamPeek, RetriedPeekGivesUpAtTheTimeOut)
{
    PairPort pair;
    comm_port* port = pair.port();
    // The limit is set in the record alone, not on the socket. The peek returns at once when
    // nothing is there, so it is the policy's comparison of elapsed time that ends the repeats
    // after 30 ms.
    port->vio.sock_recv_timeout = 30;
    uint8_t b[8];
    uint32_t got = 0;
    EXPECT_EQ(comm_inet_msg_peek_retry(port, &got, b, sizeof b), 0);
    EXPECT_EQ(port->err_no, ETIMEDOUT);
    EXPECT_STREQ(port->err_text, "Error occurs when msg peek, code 11");
}

}  // namespace
