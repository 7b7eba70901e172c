/* Whole messages through the framing and the stream transport together:
   round trips over socket pairs and loopback for every CRC, compression
   and cipher setting, and the receive cases a peer brings about by how it
   writes (batches, split headers, long messages under a time-out, an
   oversize length, an older client's startup, a cut batch). */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>

#include "../crypto/cyt_test_util.h"
#include "common/compress.h"
#include "crypto/cyt.h"
#include "log_capture.h"
#include "msg_test_util.h"
#include "seam.h"
#include "wait.h"

namespace ziz_test {
namespace {

// One combination of port settings for the round trips. The last field picks a loopback TCP
// connection over a socket pair.
struct Setting {
    uint8_t crc_mode;
    uint16_t cpr_mode;
    uint8_t alg;
    bool cipher;
    bool tcp;
};

// Builds the parameter part of the test name, which gtest requires to be unique and made of
// letters, digits and underscores. CRC mode 1, compression mode 2, snappy, no cipher and TCP give
// "crc1_cpr2_snappy_plain_tcp".
std::string name_of(const Setting& s)
{
    return "crc" + std::to_string(s.crc_mode) + "_cpr" + std::to_string(s.cpr_mode) +
           (s.alg == MSGCPR_FUN_ZLIB ? "_zlib" : "_snappy") + (s.cipher ? "_aes" : "_plain") +
           (s.tcp ? "_tcp" : "_pair");
}

class CommMsgRoundTrip : public testing::TestWithParam<Setting> {};

/* One message of the round trips, with what its body is. */
struct RoundTripMsg {
    Bytes msg;
    size_t body_size;
    bool text;
};

/* The messages are the same for every setting: they are made once, since
   under ThreadSanitizer making them cost more than sending them. */
const std::vector<RoundTripMsg>& round_trip_msgs()
{
    // A function-local static is initialised once, on first use, and callers get a reference to
    // it, so no test may alter the messages.
    static const std::vector<RoundTripMsg> all = [] {
        std::vector<RoundTripMsg> out;
        // With the 64-byte header, 8128 and 8129 make messages of 8192 and 8193 bytes, the two
        // sides of the large-only compression threshold. The others cover a bare header, a tiny
        // body and bodies that outgrow the usual buffers.
        const size_t sizes[] = {0, 1, 8128, 8129, 40000, 3 << 20};
        int n = 0;
        for (size_t size : sizes)
            for (bool text : {true, false}) {
                // Just one branch is evaluated, so n rises by one per message. It runs from 1 to
                // 12 and serves as seed and statement id, while the commands run from 371 to 382.
                // Noise stands for bodies that compression does not shrink.
                const Bytes body = text ? words(size, ++n) : noise(size, ++n);
                out.push_back({make_msg(static_cast<uint32_t>(n),
                                        static_cast<uint16_t>(370 + n % 20), body),
                               size, text});
            }
        return out;
    }();
    return all;
}

TEST_P(CommMsgRoundTrip, EveryMessageArrivesAsSent)
{
    const Setting& s = GetParam();
    CprLibs libs;
    CytService svc;
    ASSERT_TRUE(svc.started());
    PortLink link(s.tcp);
    // Both ends need the same compression, cipher, digest and key, since the receiver undoes the
    // transformations by its own port's settings.
    for (comm_port* p : {&link.a(), &link.b()}) {
        p->cpr_mode = s.cpr_mode;
        p->cpr_alg = s.alg;
        if (s.cipher) {
            p->cipher_id = CYT_AES128_CBC;
            p->digest_id = CYT_SHA1;
            p->digest_len = 20;
            for (int i = 0; i < 64; ++i)
                p->session_key[i] = static_cast<uint8_t>(i * 3);
        }
    }
    link.a().crc_mode = s.crc_mode;
    for (const RoundTripMsg& m : round_trip_msgs()) {
        SCOPED_TRACE(testing::Message() << m.body_size << (m.text ? " text" : " noise"));
        /* A pending CRC mode sends its first message without a tail. */
        link.b().crc_mode = link.a().crc_mode == COMM_CRC_PENDING ? COMM_CRC_OFF
                                                                  : link.a().crc_mode;
        const Bytes& msg = m.msg;
        // A private copy with 4 spare bytes: the send may write a tail and header fields into its
        // buffer, and the messages are shared by all settings.
        Bytes sendbuf = msg;
        sendbuf.resize(msg.size() + 4);
        int32_t rc = -1;
        // A body of 3 MiB can exceed the socket buffers, so sending and receiving have to run at
        // the same time or the send would never return.
        Thread sender("the send", [&] {
            rc = comm_msg_send(nullptr, &link.a(), sendbuf.data(),
                               static_cast<uint32_t>(msg.size()));
        });
        const Received r = recv_one(link.b());
        sender.join();
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(r.rc, 0);
        ASSERT_EQ(r.msg.size(), msg.size());
        // The comparison starts behind the header, whose flag and check byte the framing may
        // change; the body length is checked on its own below.
        EXPECT_TRUE(std::equal(msg.begin() + 64, msg.end(), r.msg.begin() + 64));
        EXPECT_EQ(le32(&r.msg[6]), m.body_size);
        EXPECT_EQ(le32(&sendbuf[6]), m.body_size);
        /* The receiving side keeps no large work buffer. */
        EXPECT_LE(link.b().cpr_cap, COMM_MSG_BUF_KEEP_MAX);
        EXPECT_LE(link.b().encrypt_cap, COMM_MSG_BUF_KEEP_MAX);
    }
    EXPECT_EQ(link.a().crc_mode, s.crc_mode == COMM_CRC_PENDING ? COMM_CRC_ON : s.crc_mode);
}

// With compression off the algorithm makes no difference, so one of the two is left out. That
// gives 3 * (2 + 4 + 4) = 30 settings over socket pairs, and three more run over loopback.
std::vector<Setting> all_settings()
{
    std::vector<Setting> out;
    for (uint8_t crc : {0, 1, 2})
        for (uint16_t cpr : {0, 1, 2})
            for (uint8_t alg : {MSGCPR_FUN_ZLIB, MSGCPR_FUN_SNAPPY})
                for (bool cipher : {false, true}) {
                    if (cpr == COMM_CPR_OFF && alg == MSGCPR_FUN_SNAPPY)
                        continue;
                    out.push_back({crc, cpr, alg, cipher, false});
                }
    out.push_back({1, 1, MSGCPR_FUN_ZLIB, true, true});
    out.push_back({1, 2, MSGCPR_FUN_SNAPPY, false, true});
    out.push_back({0, 0, MSGCPR_FUN_ZLIB, false, true});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Settings, CommMsgRoundTrip, testing::ValuesIn(all_settings()),
                         [](const testing::TestParamInfo<Setting>& i) { return name_of(i.param); });

// Asks the kernel for the time-out in force on the socket, rather than the port's own field, so a
// test sees what really applies to a read.
uint32_t socket_recv_timeout_ms(int fd)
{
    timeval tv{};
    socklen_t len = sizeof tv;
    getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &len);
    return static_cast<uint32_t>(tv.tv_sec * 1000 + tv.tv_usec / 1000);
}

// The batch receive hands over whatever whole messages one read brought, here 64 + 300 + 64 + 500
// = 928 bytes, back to back. A caller that expects a single message must get an error instead of
// silently losing the second one.
TEST(CommMsgStream, TwoMessagesInOneReadAreOneBatch)
{
    LogCapture log;
    const Bytes one = with_check(make_msg(1, 12, words(300)));
    const Bytes two = with_check(make_msg(2, 12, words(500)));
    PortPair pp;
    Bytes both = one;
    both.insert(both.end(), two.begin(), two.end());
    pp.peer_write(both);
    Bytes own(32768);
    uint8_t* buf = own.data();
    uint32_t len = 0;
    ASSERT_EQ(comm_msg_mutil_recv(nullptr, &pp.port(), &len, &buf, 32768), 0);
    EXPECT_EQ(len, both.size());
    // Compared through buf and not own, because the receive is free to point buf at another
    // buffer.
    EXPECT_EQ(Bytes(buf, buf + len), both);
    /* The one-message receive refuses the same batch. */
    pp.peer_write(both);
    EXPECT_EQ(recv_one(pp.port()).rc, COMM_ERR_NET);
    EXPECT_EQ(log.lines_with("comm msg recv empty msg! length " + std::to_string(both.size())).size(),
              1u);
}

// The first write ends 10 bytes into the second header, so the receiver has to complete that
// header and then the long body before it can deliver the batch.
TEST(CommMsgStream, SplitHeaderOfTheSecondMessageIsCompleted)
{
    const Bytes one = with_tail(make_msg(1, 12, words(300)));
    const Bytes two = with_tail(make_msg(2, 12, words(70000)));
    PortPair pp;
    pp.port().crc_mode = COMM_CRC_ON;
    Bytes first = one;
    first.insert(first.end(), two.begin(), two.begin() + 10);
    pp.peer_write(first);
    Bytes own(32768);
    uint8_t* buf = own.data();
    uint32_t len = 0, count = 0;
    int32_t rc = -1;
    Thread reader("the batch receive", [&] {
        rc = comm_msg_recv_with_memobj(nullptr, nullptr, &pp.port(), &len, &buf, 32768, &count);
    });
    await("the first part to be read", [&] { return pp.peer_pending() == 0; });
    pp.peer_write(Bytes(two.begin() + 10, two.end()));
    reader.join();
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(count, 2u);
    // The length still counts both tails, 368 + 70068 = 70436, while the body length in the second
    // header is back at 70000. Each message keeps its place, so the second begins behind the first
    // one's tail.
    ASSERT_EQ(len, one.size() + two.size());
    EXPECT_EQ(le32(buf + one.size() + 6), 70000u);
    EXPECT_TRUE(std::equal(two.begin() + 64, two.end() - 4, buf + one.size() + 64));
    // The batch does not fit into 32768 bytes, so the receive replaces the buffer. Such a buffer
    // belongs to the caller, whereas the vector frees its own.
    if (buf != own.data())
        mem_free(nullptr, buf);
}

// The first 1000 bytes hold the header, enough for the receiver to learn the length and lengthen
// the time-out. The writer keeps the rest back until it has seen 20000 ms on the socket, so the
// change cannot slip by unseen. Afterwards the 5000 ms must be in force again.
TEST(CommMsgStream, LongMessageStretchesTheReceiveTimeOutForItsRead)
{
    const size_t total = 20u << 20;
    const Bytes msg = with_check(make_msg(1, 12, words(total - 64)));
    PortPair pp;
    pp.port().recv_timeout = 5000;
    ASSERT_EQ(pp.port().vio.ops.settimeout(&pp.port().vio, COMM_VIO_TIMEOUT_RECV, 5000), 0);
    ASSERT_EQ(socket_recv_timeout_ms(pp.port_fd()), 5000u);
    std::atomic<uint32_t> seen{0};
    Thread writer("the peer's write", [&] {
        pp.peer_write(Bytes(msg.begin(), msg.begin() + 1000));
        ziz_test::await("the stretched time-out", [&] {
            seen = socket_recv_timeout_ms(pp.port_fd());
            return seen == 20000;
        });
        pp.peer_write(Bytes(msg.begin() + 1000, msg.end()));
    });
    const Received r = recv_one(pp.port());
    writer.join();
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(seen.load(), 20000u);
    EXPECT_TRUE(r.replaced);
    EXPECT_EQ(r.msg.size(), total);
    EXPECT_EQ(socket_recv_timeout_ms(pp.port_fd()), 5000u);
}

// Only a header is sent, and the allocation hook records the largest request made, so the test
// shows that an announced length is checked before memory is reserved for it.
TEST(CommMsgStream, BodyOver512MiBIsRefusedBeforeAllocating)
{
    std::atomic<size_t> largest{0};
    ScopedSeam seam;
    auto real = seam.real<&ziz_sys_table::malloc>();
    seam.replace<&ziz_sys_table::malloc>([&largest, real](size_t n) -> void* {
        size_t seen = largest.load();
        // A failed exchange reloads seen, so the loop ends once this size is stored or another
        // thread has recorded one at least as large.
        while (n > seen && !largest.compare_exchange_weak(seen, n)) {
        }
        return real(n);
    });
    PortPair pp;
    Bytes hdr = make_msg(1, 12, {});
    // One byte over the limit: the header's 64 bytes and this body length add up to 536870913, the
    // number quoted in the error text.
    set_le32(&hdr[6], COMM_MSG_MAX_LEN - 64 + 1);
    pp.peer_write(with_check(hdr));
    EXPECT_EQ(recv_one(pp.port()).rc, COMM_ERR_NET);
    EXPECT_EQ(pp.port().err_no, 2019);
    EXPECT_STREQ(pp.port().err_text, "msg too long to 536870913");
    EXPECT_LT(largest.load(), size_t{1} << 20);
}

TEST(CommMsgStream, StartupWithMoreBytesBehindItIsAnOlderClient)
{
    LogCapture log;
    // The port uses a loopback connection here because the log line must name the peer's address.
    PortPair pp(true);
    Bytes startup = with_check(make_msg(0, COMM_CMD_STARTUP, words(40)));
    // The header announces 64 + 40 = 104 bytes and this makes 105, so the message itself is valid
    // and just the surplus byte gives the older client away.
    startup.push_back(0x11);
    pp.peer_write(startup);
    EXPECT_EQ(recv_one(pp.port()).rc, COMM_ERR_NET);
    EXPECT_EQ(log.lines_with("receive DU6 connection from 127.0.0.1").size(), 1u);
}

TEST(CommMsgStream, CutBatchFailsTheReceiveAndClosesThePort)
{
    const Bytes one = with_check(make_msg(1, 12, words(300)));
    const Bytes two = with_check(make_msg(2, 12, words(300)));
    // Runs without and with a receive time-out, as the end of the stream must be noticed in both
    // cases.
    for (uint32_t timeout : {0u, 3000u}) {
        SCOPED_TRACE(timeout);
        PortPair pp;
        pp.port().recv_timeout = timeout;
        Bytes cut = one;
        // Of the second message 100 bytes arrive, its header and 36 of 300 body bytes. Closing the
        // write side then ends the stream, so the missing bytes can never come and the port must
        // not be used further.
        cut.insert(cut.end(), two.begin(), two.begin() + 100);
        pp.peer_write(cut);
        pp.peer_close_write();
        EXPECT_EQ(recv_one(pp.port()).rc, COMM_ERR_NET);
        EXPECT_EQ(pp.port().vio.type, COMM_VIO_CLOSED);
    }
}

}  // namespace
}  // namespace ziz_test
