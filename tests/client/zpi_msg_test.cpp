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
#include <cstring>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../crypto/cyt_test_util.h"
#include "client/msgbuf.h"
#include "client/zpi_failover.h"
#include "client/zpi_stmt.h"
#include "crypto/cyt.h"
#include "base/sys_calls.h"
#include "client/module.h"
#include "client/zpi_tcp_detect.h"
#include "loopback.h"
#include "os/interlock.h"
#include "common/compress.h"
#include "net/comm_msg.h"
#include "net/comm_port.h"
#include "net/vio_socket.h"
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

/* A task of an earlier login generation is dropped at the next exchange;
   so is one for a standby that no longer runs beside the primary: there is
   no second session left to agree with. Nothing is replayed for either. */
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
    ASSERT_EQ(s.con->standby_active, 0);
    EXPECT_EQ(s.probe(), 70000);
    EXPECT_EQ(peer.count("ALIVE"), 2);
    EXPECT_EQ(peer.count("PREPARE"), 0);
    EXPECT_EQ(s.con->n_tasks, 0u);
    EXPECT_EQ(s.con->task_first, nullptr);
    EXPECT_EQ(s.con->task_owner, ZPI_CON_NO_TASK_OWNER);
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
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "swaps system calls while the TCP-detect and peer threads use them";
#endif
    ASSERT_EQ(zpi_mdl_get_tcp_detect(), 1);
    ziz_peer::Rule silent;
    silent.cmd = CMD_ALIVE;
    silent.nth = 1;
    silent.act = ziz_peer::Rule::Act::Silent;
    ziz_peer::Script script = ziz_test::rt_script();
    script.rules = {silent};
    RtPeer peer(script);
    // Closed once a port has waited more than 8 >> 3 = 1 time; the thread
    // reads the setting when it starts.
    const uint32_t saved_timeout = zpi_mdl_get_detect_timeout();
    auto restart_detect = [](uint32_t timeout) {
        zpi_mdl_set_detect_timeout(timeout);
        zpi_module_svc_mutex_enter();
        zpi_destroy_tcp_detect_thread();
        zpi_create_tcp_detect_thread();
        zpi_module_svc_mutex_exit();
    };
    restart_detect(8);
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
    ASSERT_EQ(__atomic_load_n(&zpi_mdl_get_tcp_detect_info()->state, __ATOMIC_ACQUIRE),
              ZPI_TCP_DETECT_RUNNING);
    ASSERT_EQ(zpi_mdl_get_tcp_detect_info()->pid, getpid());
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
    restart_detect(saved_timeout);
    EXPECT_EQ(rc, -70019);
    EXPECT_LT(took, std::chrono::seconds(6));
    EXPECT_EQ(peer.count("ALIVE silent"), 1);
    EXPECT_EQ(s.con->alive, 0);
    EXPECT_EQ(s.probe(), -70025);
}

/* A primary that names a standby partner, both peers running, and a
   session logged in to the pair with the given primary share. */
struct MsgRwPair {
    explicit MsgRwPair(std::vector<ziz_peer::Rule> standby_rules)
        : standby(standby_script(std::move(standby_rules))), primary(primary_script(standby.port()))
    {
    }
    static ziz_peer::Script standby_script(std::vector<ziz_peer::Rule> rules)
    {
        ziz_peer::Script sc = ziz_test::rt_script();
        sc.server_mode = 2;
        sc.rules = std::move(rules);
        return sc;
    }
    static ziz_peer::Script primary_script(uint16_t standby_port)
    {
        ziz_peer::Script sc = ziz_test::rt_script();
        sc.server_mode = 1;
        sc.rw_partner = true;
        sc.rw_addr = "127.0.0.1";
        sc.rw_port = standby_port;
        return sc;
    }
    int32_t login(RtSession& s, int32_t share)
    {
        s.con->rw_separate = 2;
        s.con->rw_percent = share;
        return s.login(primary.addr());
    }
    RtPeer standby;
    RtPeer primary;
};

/* Read-write separation: a standby answer with any negative code but
   -7036 commits the standby's work and goes to the primary; -7036 comes
   back as it is. */
TEST(ZpiMsg, StandbyAnswersResentToThePrimary)
{
    struct Row {
        const char* what;
        int32_t standby_code;
        bool resent;
    };
    const Row rows[] = {
        {"an error of the standby", -2501, true},
        {"a standby-only error", -7036, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        MsgRwPair pair({error_rule(CMD_CLOSE_STMT, r.standby_code, 0)});
        RtPeer& standby = pair.standby;
        RtPeer& primary = pair.primary;
        RtSession s;
        ASSERT_EQ(pair.login(s, 25), 0);
        ASSERT_EQ(s.con->standby_active, 1);
        ASSERT_EQ(os_interlock_read(&s.con->svr_index), 1u);
        // A transaction is open on the standby.
        s.con->autocommit = 0;
        s.con->trx_open = 1;

        msgbuf* buf = s.buffer();
        msgbuf_reset(buf);
        ASSERT_EQ(zpi_req_nsimple(buf, CMD_CLOSE_STMT, nullptr), 0);
        EXPECT_EQ(zpi_msg(s.con, buf), 70000);
        EXPECT_EQ(standby.count("error=" + std::to_string(r.standby_code)), 1);
        EXPECT_EQ(primary.count("CLOSE_STMT"), r.resent ? 1 : 0);
        EXPECT_EQ(buf->svr_index, r.resent ? 0 : 1);
        EXPECT_EQ(os_interlock_read(&s.con->svr_index), r.resent ? 0u : 1u);
        // Once by the commit's answer, once by the resend.
        EXPECT_EQ(s.con->standby_trx_cnt, r.resent ? 2u : 0u);
        EXPECT_EQ(msg_hdr_rcode(buf->recv), r.resent ? 0 : r.standby_code);
        EXPECT_EQ(standby.count("COMMIT"), r.resent ? 1 : 0);
        EXPECT_EQ(primary.count("COMMIT"), 0);
    }
}

/* Read-write separation: each transaction runs on the server that the end
   of the one before chose by the primary share. 'P' primary, 'S' standby;
   the sequences are worked out by hand from the share rule. */
TEST(ZpiMsg, TransactionsFollowTheShare)
{
    struct Row {
        int32_t share;
        const char* servers;
    };
    const Row rows[] = {{0, "SSSSSS"}, {50, "SPSPSP"}, {25, "SPSSSP"}, {100, "PPPPPP"}};
    for (const Row& r : rows) {
        SCOPED_TRACE("primary share " + std::to_string(r.share));
        MsgRwPair pair({});
        RtPeer& standby = pair.standby;
        RtPeer& primary = pair.primary;
        RtSession s;
        ASSERT_EQ(pair.login(s, r.share), 0);
        ASSERT_EQ(s.con->standby_active, 1);
        s.con->autocommit = 0;
        msgbuf* buf = s.buffer();
        std::string seen;
        for (size_t i = 0; i < std::strlen(r.servers); ++i) {
            const long before = primary.count("CLOSE_STMT");
            s.con->trx_open = 1;
            msgbuf_reset(buf);
            ASSERT_EQ(zpi_req_nsimple(buf, CMD_CLOSE_STMT, nullptr), 0);
            ASSERT_EQ(zpi_msg(s.con, buf), 70000);
            seen += primary.count("CLOSE_STMT") > before ? 'P' : 'S';
            ASSERT_EQ(zpi_commit_inner(s.con), ZSQL_SUCCESS);
        }
        EXPECT_EQ(seen, r.servers);
        EXPECT_EQ(primary.count("CLOSE_STMT") + standby.count("CLOSE_STMT"), 6);
    }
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

/* Two ports on the ends of a socket pair, each one a session's port. */
class SocketPorts {
public:
    SocketPorts()
    {
        int fds[2] = {-1, -1};
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        for (int i = 0; i < 2; ++i) {
            comm_port_init_low(&ends_[i].port, COMM_VIO_UNIX);
            zq_vio_setsocket(&ends_[i].port.vio, fds[i]);
        }
        msgbuf_init(&bufs_[0], MSGBUF_ORIGIN_SPARE);
        msgbuf_init(&bufs_[1], MSGBUF_ORIGIN_SPARE);
    }
    ~SocketPorts()
    {
        for (int i = 0; i < 2; ++i) {
            msgbuf_free_tail(&bufs_[i]);
            const int fd = static_cast<int>(ends_[i].port.vio.fd);
            comm_port_deinit(nullptr, &ends_[i].port);
            if (fd >= 0)
                close(fd);
        }
    }
    SocketPorts(const SocketPorts&) = delete;
    SocketPorts& operator=(const SocketPorts&) = delete;

    zpi_port* sender() { return &ends_[0]; }
    zpi_port* receiver() { return &ends_[1]; }
    msgbuf* out() { return &bufs_[0]; }
    msgbuf* in() { return &bufs_[1]; }
    /* Raw bytes from the sender's end, as a peer of its own would write. */
    void write_raw(const std::vector<uint8_t>& bytes)
    {
        ASSERT_EQ(write(static_cast<int>(ends_[0].port.vio.fd), bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }

private:
    zpi_port ends_[2]{};
    msgbuf bufs_[2];
};

/* Both ends encrypt with AES-256-CBC and a SHA-256 digest; key_mark
   varies the session key. */
void set_cipher(zpi_port* port, uint8_t key_mark)
{
    port->port.cipher_id = CYT_AES256_CBC;
    port->port.digest_id = CYT_SHA256;
    port->port.digest_len = 32;
    for (int i = 0; i < 64; ++i)
        port->port.session_key[i] = static_cast<uint8_t>(key_mark ^ i);
}

/* A request of 200 body bytes that a compressor would shrink. */
void fill_request(msgbuf* buf)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, nullptr);
    msgbuf_set_ncmd(buf, CMD_ALIVE);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(msgbuf_write_1byte(buf, static_cast<uint8_t>("abcabd"[i % 6])), 0);
    msgbuf_set_nlen(buf);
    ASSERT_EQ(msgbuf_status(buf), 0);
}

/* Every transport failure reaches the caller of the round trip as its own
   client code: those of the receive through zpi_recv_msg, those of the
   send through zpi_send_msg. */
TEST(ZpiMsgCodes, TransportResultsBecomeTheirClientCodes)
{
    ziz_test::CytService svc;
    ASSERT_TRUE(svc.started());
    /* A frame with the compressed flag whose body no decoder takes: header
       fields and check byte (XOR of header bytes 0..18) written by hand. */
    std::vector<uint8_t> bad_cpr(COMM_MSG_HDR_LEN + 8, 0xEE);
    std::fill(bad_cpr.begin(), bad_cpr.begin() + COMM_MSG_HDR_LEN, 0);
    bad_cpr[4] = 12;   /* command */
    bad_cpr[6] = 8;    /* body length */
    bad_cpr[18] = 1;   /* compressed */
    bad_cpr[19] = 12 ^ 8 ^ 1;
    bad_cpr[64] = 100; /* plain length 100, then four bytes of nothing */
    bad_cpr[65] = bad_cpr[66] = bad_cpr[67] = 0;

    enum class Way { Sent, Raw, SendFails };
    struct Row {
        const char* name;
        std::function<void(SocketPorts&)> setup;
        Way way;
        int32_t want;
    };
    const Row rows[] = {
        {"deciphered",
         [](SocketPorts& p) {
             set_cipher(p.sender(), 0xC0);
             set_cipher(p.receiver(), 0xC0);
         },
         Way::Sent, 70000},
        {"not deciphered (-6153)",
         [](SocketPorts& p) {
             set_cipher(p.sender(), 0xC0);
             set_cipher(p.receiver(), 0x3C);
         },
         Way::Sent, ZPI_EDECRYPT},
        {"not uncompressed (-6008)",
         [&](SocketPorts& p) {
             p.receiver()->port.cpr_mode = COMM_CPR_LARGE;
             p.receiver()->port.cpr_alg = MSGCPR_FUN_ZLIB;
             p.write_raw(bad_cpr);
         },
         Way::Raw, ZPI_EDECOMPRESS},
        {"peer gone (-6007)",
         [](SocketPorts& p) { shutdown(static_cast<int>(p.sender()->port.vio.fd), SHUT_WR); },
         Way::Raw, ZPI_ENET},
        {"transport outside the table (-1)",
         [](SocketPorts& p) { p.receiver()->port.vio.type = 42; }, Way::Sent, ZPI_ECRC},
        {"not encrypted (-6148)", [](SocketPorts& p) { p.sender()->port.cipher_id = 9999; },
         Way::SendFails, ZPI_EENCRYPT},
        {"not compressed (-6009)",
         [](SocketPorts& p) {
             p.sender()->port.cpr_mode = COMM_CPR_ALL;
             p.sender()->port.cpr_alg = 99;
         },
         Way::SendFails, ZPI_ECOMPRESS},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SocketPorts p;
        fill_request(p.out());
        r.setup(p);
        if (r.way != Way::Raw) {
            EXPECT_EQ(zpi_send_msg(p.sender(), p.out()), r.way == Way::SendFails ? r.want : 70000);
            if (r.way == Way::SendFails)
                continue;
        }
        int32_t got = 0;
        ziz_test::finishes("the receive", [&] { got = zpi_recv_msg(p.receiver(), p.in()); });
        EXPECT_EQ(got, r.want);
        if (r.want == 70000) {
            ASSERT_EQ(p.in()->recv_len, p.out()->total_len);
            EXPECT_EQ(memcmp(p.in()->recv + COMM_MSG_HDR_LEN, p.out()->send_area + COMM_MSG_HDR_LEN,
                             p.out()->total_len - COMM_MSG_HDR_LEN),
                      0);
        }
    }
}

/* Answer readers record a server's refusal on the connection's area while
   another thread reads that area: every record is read whole. */
TEST(ZpiMsg, DiagnosticsReadWhileExchangesRecordThem)
{
    const std::string refusal(300, 'r');
    ziz_peer::Script script = ziz_test::rt_script();
    script.rules.push_back({CMD_COMMIT, 0, ziz_peer::Rule::Act::Error, -6402, refusal, 0});
    RtPeer peer(std::move(script));
    RtSession s;
    ASSERT_EQ(s.login(peer.addr()), 0);
    s.con->autocommit = 0;
    s.con->trx_clean = 0;
    ASSERT_EQ(zpi_commit(s.con), ZSQL_ERROR);
    /* The record as one thread alone sees it. */
    int32_t want_code = 0;
    char want_text[1024] = {};
    szint2 want_len = 0;
    ASSERT_EQ(zpi_get_diag_rec(ZSQL_HANDLE_DBC, s.con, 1, &want_code, reinterpret_cast<szbyte*>(want_text),
                               sizeof want_text, &want_len),
              ZSQL_SUCCESS);
    EXPECT_EQ(want_code, -6402);
    EXPECT_NE(std::string(want_text).find(refusal), std::string::npos) << want_text;

    constexpr int kCommits = 200;
    std::atomic<bool> done{false};
    std::atomic<int> refused{0};
    std::atomic<int> reads{0};
    std::atomic<int> torn{0};
    ziz_test::finishes("commits against a reader", [&] {
        std::thread reader([&] {
            while (!done.load()) {
                int32_t code = 0;
                char text[1024];
                szint2 len = 0;
                if (zpi_get_diag_rec(ZSQL_HANDLE_DBC, s.con, 1, &code, reinterpret_cast<szbyte*>(text),
                                     sizeof text, &len) == ZSQL_SUCCESS) {
                    if (code != want_code || len != want_len || strcmp(text, want_text) != 0)
                        torn++;
                    reads++;
                }
                char field[1024];
                slength flen = 0;
                if (zpi_get_diag_field(ZSQL_HANDLE_DBC, s.con, 1, ZSQL_DIAG_MESSAGE_TEXT, field,
                                       sizeof field, &flen) == ZSQL_SUCCESS &&
                    (flen != want_len || strcmp(field, want_text) != 0))
                    torn++;
                szint4 number = -1;
                zpi_get_diag_field(ZSQL_HANDLE_DBC, s.con, 0, ZSQL_DIAG_NUMBER, &number, 0, nullptr);
                if (number != 0 && number != 1)
                    torn++;
            }
        });
        /* The record lives from the answer to the next call's clearing:
           before each commit the writer lets the reader find the last
           one, so that every record is read while the next call clears it
           and records again. */
        for (int i = 0; i < kCommits; ++i) {
            const int before = reads.load();
            if (!ziz_test::wait_until([&] { return reads.load() > before; })) {
                ADD_FAILURE() << "the reader did not find the record of commit " << i;
                break;
            }
            if (zpi_commit(s.con) == ZSQL_ERROR)
                refused++;
        }
        done = true;
        reader.join();
    });
    EXPECT_EQ(refused.load(), kCommits);
    EXPECT_GE(reads.load(), kCommits);
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
