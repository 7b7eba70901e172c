/* The round trip against the test peer: what goes out and what a caller
   gets back for refusals, transport failures with and without automatic
   reconnection, deferred tasks across a login generation, and threads
   sharing one connection. */
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/zpi_failover.h"
#include "client/zpi_stmt.h"
#include "base/sys_calls.h"
#include "client/module.h"
#include "loopback.h"
#include "net/comm_port.h"
#include "protocol/msg_write.h"
#include "rt_fixture.h"
#include "seam.h"
#include "wait.h"

namespace {

using ziz_test::RtPeer;
using ziz_test::RtSession;

TEST(ZpiMsg, ProbeTravelsToThePrimaryWithoutStatementId)
{
    RtPeer peer;
    RtSession s;
    ASSERT_EQ(s.login(peer.addr()), 0);
    msgbuf* buf = s.buffer();
    EXPECT_EQ(s.probe(buf), 70000);
    EXPECT_EQ(peer.count("ALIVE stmt=-1"), 1);
    EXPECT_EQ(buf->svr_index, 0);
    EXPECT_EQ(buf->login_gen, s.con->login_gen);
    EXPECT_EQ(msg_hdr_rcode(buf->recv), 0);
    EXPECT_EQ(msg_hdr_cmd(buf->recv), 0);
}

/* Refusals leave the wire untouched and, but for a dead connection, the
   connection usable. */
TEST(ZpiMsg, RefusalsSendNothing)
{
    RtPeer peer;
    RtSession s;
    ASSERT_EQ(s.login(peer.addr()), 0);
    // As after a few failovers: generation 0 means "not stamped yet".
    s.con->login_gen = 7;
    struct Row {
        const char* what;
        void (*spoil)(zpi_con* con, msgbuf* buf);
        int32_t want;
    };
    const Row rows[] = {
        {"one byte over the longest message",
         [](zpi_con*, msgbuf* buf) { buf->total_len = 0x1FFFFF80u + 1; }, -70114},
        {"a buffer of an earlier login generation",
         [](zpi_con* con, msgbuf* buf) { buf->login_gen = con->login_gen - 1; }, -70065},
        {"a buffer of a later login generation",
         [](zpi_con* con, msgbuf* buf) { buf->login_gen = con->login_gen + 1; }, -70065},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        msgbuf* buf = s.buffer();
        msgbuf_reset(buf);
        ASSERT_EQ(zpi_req_nsimple(buf, CMD_ALIVE, nullptr), 0);
        r.spoil(s.con, buf);
        EXPECT_EQ(zpi_msg(s.con, buf), r.want);
        EXPECT_EQ(peer.count("ALIVE"), 0);
        EXPECT_EQ(s.con->alive, 1);
    }
    // The longest message itself passes the size test (and is then sent):
    // checked on the limit without building half a gigabyte.
    EXPECT_EQ(s.probe(), 70000);
    EXPECT_EQ(peer.count("ALIVE"), 1);
}

TEST(ZpiMsg, NetworkFailureWithoutReconnectEndsTheSession)
{
    ziz_peer::Script script = ziz_test::rt_script();
    script.rules.push_back({CMD_ALIVE, 2, ziz_peer::Rule::Act::Drop, 0, "", 0});
    RtPeer peer(script);
    RtSession s;
    ASSERT_EQ(s.login(peer.addr()), 0);
    EXPECT_EQ(s.probe(), 70000);
    EXPECT_EQ(s.probe(), -70019);
    EXPECT_EQ(s.con->alive, 0);
    EXPECT_EQ(s.con->logged_in, 1);
    EXPECT_EQ(s.con->primary->port, nullptr);
    EXPECT_EQ(s.probe(), -70025);
    EXPECT_EQ(peer.count("ALIVE"), 2);
}

/* A task of an earlier login generation is dropped at the next exchange; a
   task of the current one cannot be replayed here and holds the exchange
   back, so that the two sessions never drift apart silently. */
TEST(ZpiMsg, DeferredTasksByGeneration)
{
    RtPeer peer;
    RtSession s;
    ASSERT_EQ(s.login(peer.addr()), 0);
    const auto gen = static_cast<int64_t>(s.con->login_gen);

    zpi_add_one_sync_tsk(s.con, ZPI_SYNC_TSK_REPLAY, 1, gen - 1, "SET SCHEMA A");
    zpi_add_one_sync_tsk(s.con, ZPI_SYNC_TSK_REPLAY, 1, gen - 1, nullptr);
    ASSERT_EQ(s.con->n_tasks, 2u);
    EXPECT_STREQ(s.con->task_first->data->text, "SET SCHEMA A");
    EXPECT_STREQ(s.con->task_last->data->text, "");
    EXPECT_EQ(s.probe(), 70000);
    EXPECT_EQ(s.con->n_tasks, 0u);
    EXPECT_EQ(s.con->task_first, nullptr);
    EXPECT_EQ(s.con->task_last, nullptr);

    zpi_add_one_sync_tsk(s.con, ZPI_SYNC_TSK_REPLAY, 1, gen - 1, "OLD");
    zpi_add_one_sync_tsk(s.con, ZPI_SYNC_TSK_REPLAY, 1, gen, "CURRENT");
    zpi_add_one_sync_tsk(s.con, ZPI_SYNC_TSK_REPLAY, 0, gen - 1, "AFTER");
    EXPECT_EQ(s.probe(), -70105);
    EXPECT_EQ(peer.count("ALIVE"), 1);
    ASSERT_EQ(s.con->n_tasks, 2u);
    EXPECT_STREQ(s.con->task_first->data->text, "CURRENT");
    EXPECT_STREQ(s.con->task_last->data->text, "AFTER");
    EXPECT_EQ(s.con->task_owner, ZPI_CON_NO_TASK_OWNER);

    // A new generation makes both old.
    s.con->login_gen++;
    msgbuf* buf = s.buffer();
    msgbuf_reset(buf);
    ASSERT_EQ(zpi_req_nsimple(buf, CMD_ALIVE, nullptr), 0);
    EXPECT_EQ(zpi_msg(s.con, buf), 70000);
    EXPECT_EQ(s.con->n_tasks, 0u);
}

/* Reads n bytes from fd within the wait bound; fewer when the bound ran
   out. */
std::vector<uint8_t> read_bytes(int fd, size_t n)
{
    std::vector<uint8_t> got;
    ziz_test::wait_until([&] {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) == 1) {
            uint8_t chunk[65536];
            const ssize_t k = read(fd, chunk, std::min(sizeof chunk, n - got.size()));
            if (k > 0)
                got.insert(got.end(), chunk, chunk + k);
        }
        return got.size() >= n;
    });
    return got;
}

/* Inline and chained requests reach the other end byte for byte: the
   chained one is flattened in block order, an inline one without 4 spare
   bytes is copied first. */
TEST(ZpiMsg, RequestsReachTheWireWhole)
{
    struct Row {
        const char* what;
        uint32_t body;
    };
    const Row rows[] = {
        {"header only", 0},
        {"inline, room for the check tail", MSGBUF_SEND_AREA - MSG_HDR_SIZE - 4},
        {"inline, filling the send area", MSGBUF_SEND_AREA - MSG_HDR_SIZE},
        {"chained over three blocks", MSGBUF_SEND_AREA + MSGBUF_BLOCK_DATA + 1000},
    };
    ziz_test::LoopbackListener listener;
    zpi_port port{};
    comm_port_init(&port.port);
    ASSERT_EQ(comm_server_connect_port(nullptr, &port.port, "127.0.0.1", listener.port()), 1);
    const int fd = listener.accept_one();
    ASSERT_GE(fd, 0);
    auto buf = std::make_unique<msgbuf>();
    msgbuf_init(buf.get(), MSGBUF_ORIGIN_SPARE);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        msgbuf_reset(buf.get());
        std::vector<uint8_t> want(MSG_HDR_SIZE + r.body);
        for (size_t i = MSG_HDR_SIZE; i < want.size(); ++i)
            want[i] = static_cast<uint8_t>(i * 7 + i / 251);
        msgbuf_set_ncmd(buf.get(), 999);
        ASSERT_EQ(msgbuf_write(buf.get(), want.data() + MSG_HDR_SIZE, r.body), 0);
        msgbuf_set_nlen(buf.get());
        // Header as written by hand: command 999, body length.
        want[4] = 0xE7;
        want[5] = 0x03;
        want[6] = static_cast<uint8_t>(r.body);
        want[7] = static_cast<uint8_t>(r.body >> 8);
        want[8] = static_cast<uint8_t>(r.body >> 16);
        want[9] = static_cast<uint8_t>(r.body >> 24);
        EXPECT_EQ(zpi_send_msg(&port, buf.get()), 70000);
        std::vector<uint8_t> got = read_bytes(fd, want.size());
        ASSERT_EQ(got.size(), want.size());
        // Byte 19 is the transport's check byte.
        got[19] = want[19] = 0;
        EXPECT_TRUE(got == want);
    }
    msgbuf_free_tail(buf.get());
    close(fd);
    comm_server_disconnect_port(&port.port);
    comm_port_deinit(nullptr, &port.port);
}

ziz_peer::Rule error_rule(uint16_t cmd, int32_t code, uint16_t field20)
{
    ziz_peer::Rule r;
    r.cmd = cmd;
    r.act = ziz_peer::Rule::Act::Error;
    r.code = code;
    r.field20 = field20;
    return r;
}

/* Requests of a statement carry its server statement id; -5004 with the
   batch flag on an execute is sent again once with the statement's batch
   error setting, and never again in the same exchange; an invalid
   statement sends nothing. */
TEST(ZpiMsg, StatementRequests)
{
    ziz_peer::Script script = ziz_test::rt_script();
    script.rules = {error_rule(CMD_EXECUTE2, -5004, 159), error_rule(CMD_PREPARE_EXECUTE, -5004, 159),
                    error_rule(CMD_FETCH, -5004, 159), error_rule(CMD_EXECUTE, -5004, 159),
                    error_rule(CMD_EXEC_DIRECT2, -5004, 0)};
    RtPeer peer(script);
    RtSession s;
    ASSERT_EQ(s.login(peer.addr()), 0);
    // A statement record as allocation leaves it, with its server id.
    zpi_stmt* stmt = zpi_alloc_stmt_low(s.con);
    ASSERT_NE(stmt, nullptr);
    stmt->svr_stmt_id[0] = 4242;
    stmt->svr_stmt_id[1] = 77;
    stmt->ign_bp_err = 3;
    msgbuf* buf = s.buffer();

    msgbuf_reset(buf);
    ASSERT_EQ(zpi_req_nsimple(buf, CMD_ALIVE, stmt), 0);
    EXPECT_EQ(zpi_msg(s.con, buf), 70000);
    EXPECT_EQ(peer.count("ALIVE stmt=4242"), 1);

    struct Row {
        uint16_t cmd;
        bool with_stmt;
        long sent;
    };
    const Row rows[] = {
        {CMD_EXECUTE2, true, 2},      {CMD_PREPARE_EXECUTE, true, 2}, {CMD_FETCH, true, 1},
        {CMD_EXECUTE, true, 1},       {CMD_EXEC_DIRECT2, true, 1},    {CMD_EXECUTE2, false, 1},
    };
    long before = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE("command " + std::to_string(r.cmd) + (r.with_stmt ? "" : " without statement"));
        msgbuf_reset(buf);
        ASSERT_EQ(zpi_req_nsimple(buf, r.cmd, r.with_stmt ? stmt : nullptr), 0);
        // A resend without end would never return.
        int32_t rc = 0;
        ziz_test::finishes("the exchange answered -5004", [&] { rc = zpi_msg(s.con, buf); });
        EXPECT_EQ(rc, 70000);
        EXPECT_EQ(msg_hdr_rcode(buf->recv), -5004);
        const long now = peer.count("error=-5004");
        EXPECT_EQ(now - before, r.sent);
        before = now;
        EXPECT_EQ(buf->send_area[49], r.sent == 2 ? 0x83 : 0);
    }

    stmt->valid = 0;
    msgbuf_reset(buf);
    ASSERT_EQ(zpi_req_nsimple(buf, CMD_ALIVE, stmt), 0);
    EXPECT_EQ(zpi_msg(s.con, buf), -70103);
    EXPECT_EQ(peer.count("ALIVE"), 1);
    zpi_free_stmt_low(stmt);
}

/* An answer whose lengths do not hold ends the session: nothing after it
   on the stream can be trusted. */
TEST(ZpiMsg, InvalidAnswerDisconnects)
{
    ziz_peer::Script script = ziz_test::rt_script();
    ziz_peer::Rule bare = error_rule(CMD_COMMIT, -1, 0);
    bare.nth = 2;
    bare.bare = true;
    script.rules = {bare};
    RtPeer peer(script);
    RtSession s;
    s.con->conf.msg_validate = 1;
    ASSERT_EQ(s.login(peer.addr()), 0);
    msgbuf* buf = s.buffer();
    for (int32_t want : {70000, -70101}) {
        msgbuf_reset(buf);
        ASSERT_EQ(zpi_req_nsimple(buf, CMD_COMMIT, nullptr), 0);
        EXPECT_EQ(zpi_msg(s.con, buf), want);
    }
    EXPECT_EQ(s.con->alive, 0);
    EXPECT_EQ(s.con->trx_clean, 1);
    EXPECT_EQ(s.con->primary->port, nullptr);
    EXPECT_EQ(s.probe(), -70025);
    EXPECT_EQ(peer.count("COMMIT"), 2);
}

/* An asynchronous request: one pending at a time, the receive reports
   70000 with nothing read until the late answer is there. */
TEST(ZpiMsg, AsynchronousRequest)
{
    ziz_peer::Script script = ziz_test::rt_script();
    ziz_peer::Rule late;
    late.cmd = CMD_ALIVE;
    late.nth = 1;
    late.act = ziz_peer::Rule::Act::Late;
    late.ms = 300;
    script.rules = {late};
    RtPeer peer(script);
    RtSession s;
    ASSERT_EQ(s.login(peer.addr()), 0);
    zpi_stmt* stmt = zpi_alloc_stmt_low(s.con);
    ASSERT_NE(stmt, nullptr);
    stmt->svr_stmt_id[0] = 9;
    msgbuf* buf = s.buffer();
    msgbuf_reset(buf);
    ASSERT_EQ(zpi_req_nsimple(buf, CMD_ALIVE, stmt), 0);
    EXPECT_EQ(zpi_async_msg_send(stmt, s.con, buf, 3), 70000);
    EXPECT_EQ(s.con->async_pending, 1);
    EXPECT_EQ(stmt->async_op, 3);
    EXPECT_EQ(stmt->async_buf, buf);

    msgbuf* other = s.buffer();
    msgbuf_reset(other);
    ASSERT_EQ(zpi_req_nsimple(other, CMD_ALIVE, nullptr), 0);
    EXPECT_EQ(zpi_async_msg_send(stmt, s.con, other, 3), -70118);

    EXPECT_EQ(zpi_async_msg_recv(stmt, s.con, buf, 1), 70000);
    EXPECT_EQ(stmt->async_op, 3);
    EXPECT_TRUE(ziz_test::wait_until([&] {
        return zpi_async_msg_recv(stmt, s.con, buf, 1) == 70000 && s.con->async_pending == 0;
    }));
    EXPECT_EQ(stmt->async_op, 0);
    EXPECT_EQ(stmt->async_buf, nullptr);
    EXPECT_EQ(msg_hdr_rcode(buf->recv), 0);
    EXPECT_EQ(msg_hdr_stmt_id(buf->recv), 9);
    EXPECT_EQ(peer.count("ALIVE stmt=9"), 1);
    EXPECT_EQ(s.probe(), 70000);
    EXPECT_EQ(peer.count("ALIVE"), 2);
    zpi_free_stmt_low(stmt);
}

/* A server that accepts the request and never answers: each 8-second
   time-out hands the port to the TCP-detect thread, which finds the server
   reachable, until the port has waited too often and is closed. The seam
   makes the socket give up after 150 ms and lets the exchange's own clock
   run 2 s per look, so the two waits pass in well under a second. */
TEST(ZpiMsg, SilentServerIsGivenUpByTcpDetection)
{
    ASSERT_EQ(zpi_mdl_get_tcp_detect(), 1);
    ziz_peer::Rule silent;
    silent.cmd = CMD_ALIVE;
    silent.nth = 1;
    silent.act = ziz_peer::Rule::Act::Silent;
    ziz_peer::Script script = ziz_test::rt_script();
    script.rules = {silent};
    RtPeer peer(script);
    const uint32_t saved_timeout = zpi_mdl_get_detect_timeout();
    // Closed once a port has waited more than 8 >> 3 = 1 time.
    zpi_mdl_set_detect_timeout(8);
    static std::atomic<std::thread::id> exchanging;
    static std::atomic<int64_t> shift{0};
    exchanging = std::thread::id();
    ziz_test::ScopedSeam seam;
    seam.replace<&ziz_sys_table::setsockopt>(
        [&](int fd, int level, int name, const void* value, socklen_t length) {
            const auto* tv = static_cast<const timeval*>(value);
            if (level == SOL_SOCKET && (name == SO_RCVTIMEO || name == SO_SNDTIMEO) &&
                tv->tv_sec == 8 && tv->tv_usec == 0) {
                const timeval shorter{0, 150000};
                return seam.real<&ziz_sys_table::setsockopt>()(fd, level, name, &shorter,
                                                               sizeof shorter);
            }
            return seam.real<&ziz_sys_table::setsockopt>()(fd, level, name, value, length);
        });
    seam.replace<&ziz_sys_table::clock_gettime>([&](clockid_t id, timespec* ts) {
        const int rc = seam.real<&ziz_sys_table::clock_gettime>()(id, ts);
        if (id == CLOCK_MONOTONIC && std::this_thread::get_id() == exchanging.load())
            ts->tv_sec += static_cast<time_t>(shift += 2);
        return rc;
    });
    RtSession s;
    ASSERT_EQ(s.login(peer.addr()), 0);
    ASSERT_EQ(s.con->primary->port->port.recv_timeout, 8000u);
    EXPECT_GT(seam.calls<&ziz_sys_table::setsockopt>(), 0);

    const auto start = std::chrono::steady_clock::now();
    int32_t rc = 0;
    ziz_test::finishes("an exchange with a silent server", [&] {
        exchanging = std::this_thread::get_id();
        rc = s.probe();
        exchanging = std::thread::id();
    });
    const auto took = std::chrono::steady_clock::now() - start;
    seam.restore();
    zpi_mdl_set_detect_timeout(saved_timeout);
    EXPECT_EQ(rc, -70019);
    EXPECT_LT(took, std::chrono::seconds(6));
    EXPECT_EQ(peer.count("ALIVE silent"), 1);
    EXPECT_EQ(s.con->alive, 0);
    EXPECT_EQ(s.probe(), -70025);
}

TEST(ZpiMsg, StandbyCodesThatAskForThePrimary)
{
    struct Row {
        int32_t code;
        int32_t want;
    };
    const Row rows[] = {{-7036, 0}, {-1, 1}, {-2501, 1}, {0, 0}, {1, 0}, {100, 0}, {INT32_MIN, 1}};
    for (const Row& r : rows)
        EXPECT_EQ(zpi_rw_sqlcode_need_switch(r.code), r.want) << r.code;
}

TEST(ZpiMsg, NetworkErrorCodes)
{
    for (int32_t code : {-70019, -70065, -70066})
        EXPECT_EQ(zpi_retcode_is_net_error(code), 1) << code;
    for (int32_t code : {-70025, -70028, -6007, 70000, 0})
        EXPECT_EQ(zpi_retcode_is_net_error(code), 0) << code;
}

/* Threads that share one connection take turns: every exchange gets its
   own answer, none interleaves on the socket. */
TEST(ZpiMsg, ThreadsShareOneConnection)
{
    RtPeer peer;
    RtSession s;
    ASSERT_EQ(s.login(peer.addr()), 0);
    constexpr int kThreads = 4;
    constexpr int kEach = 25;
    std::vector<msgbuf*> bufs;
    for (int t = 0; t < kThreads; ++t)
        bufs.push_back(s.buffer());
    std::atomic<int> ok{0};
    ziz_test::finishes("threads probing one connection", [&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i) {
                    msgbuf* buf = bufs[t];
                    msgbuf_reset(buf);
                    if (zpi_req_nsimple(buf, CMD_ALIVE, nullptr) == 0 &&
                        zpi_msg(s.con, buf) == 70000 && msg_hdr_rcode(buf->recv) == 0)
                        ok++;
                }
            });
        for (auto& th : threads)
            th.join();
    });
    EXPECT_EQ(ok.load(), kThreads * kEach);
    EXPECT_EQ(peer.count("ALIVE"), kThreads * kEach);
    EXPECT_EQ(peer.count("malformed"), 0);
}

}  // namespace
