/* Failover and redirect against test peers: a primary that dies in the
   middle of an exchange (a zqpeer process), the attempt budget and pauses
   of the walk, a SWITCH block in an answer and the -613 redirect, with the
   refusal of targets outside the connection's own server list, and the
   statements rebuilt on a second zqpeer process after a switch. */
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "client/zpi_failover.h"
#include "client/zpi_stmt.h"
#include "fetch_ids.h"
#include "peer_child.h"
#include "rt_fixture.h"
#include "temp_dir.h"
#include "wait.h"

namespace {

using ziz_peer::Rule;
using ziz_test::RtPeer;
using ziz_test::RtSession;

ziz_peer::Script with_rule(Rule rule)
{
    ziz_peer::Script s = ziz_test::rt_script();
    s.rules.push_back(std::move(rule));
    return s;
}

Rule on_first_probe(Rule::Act act, int32_t code = 0, std::string text = "")
{
    Rule r;
    r.cmd = CMD_ALIVE;
    r.nth = 1;
    r.act = act;
    r.code = code;
    r.text = std::move(text);
    return r;
}

bool file_has(const std::string& path, const std::string& text)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

/* The primary dies while the client waits for its answer: the call gets
   -70065, buffers stamped before are refused, deferred tasks of the old
   session are dropped, and the next call runs on the other server. */
TEST(ZpiFailover, PrimaryKilledMidExchange)
{
    ziz_test::TempDir dir;
    const std::string log = dir.path() + "/primary.log";
    ziz_test::PeerChild primary(
        ZIZ_ZQPEER, {"user=" + std::string(ziz_test::kRtUser) + ":" + ziz_test::kRtPassword,
                     "mode=0", "status=4", "rule=70:2:silent", "log=" + log});
    ASSERT_NE(primary.port(), 0);
    RtPeer other;
    RtSession s;
    s.con->conf.auto_reconnect = 1;
    const std::string primary_addr = "127.0.0.1:" + std::to_string(primary.port());
    ASSERT_EQ(s.login(primary_addr), 0);
    s.set_list({primary_addr, other.addr()});
    const uint64_t gen = s.con->login_gen;

    msgbuf* stamped = s.buffer();
    ASSERT_EQ(s.probe(stamped), 70000);

    std::atomic<int32_t> rc{0};
    std::thread call([&] { rc = s.probe(); });
    ASSERT_TRUE(ziz_test::wait_until([&] { return file_has(log, "ALIVE silent"); }))
        << "the primary never saw the second probe";
    zpi_add_one_sync_tsk(s.con, ZPI_SYNC_TSK_REPLAY, 1, static_cast<int64_t>(gen), "SET X");
    primary.stop();
    ziz_test::finishes("the exchange on the killed primary", [&] { call.join(); });
    EXPECT_EQ(rc.load(), -70065);
    EXPECT_EQ(s.con->login_gen, gen + 1);
    EXPECT_EQ(s.con->alive, 1);
    EXPECT_EQ(s.con->in_failover, 0);
    // The peer counts a login once its answer is sent, so the client may
    // be back before the count is.
    EXPECT_TRUE(ziz_test::wait_until([&] { return other.peer.logins() >= 1; }));
    EXPECT_EQ(other.peer.logins(), 1u);

    // The old buffer, sent again as it is, belongs to the lost session; the
    // task of that session goes without being replayed.
    EXPECT_EQ(s.con->n_tasks, 1u);
    EXPECT_EQ(zpi_msg(s.con, stamped), -70065);
    EXPECT_EQ(s.con->n_tasks, 0u);
    EXPECT_EQ(other.count("ALIVE"), 0);

    EXPECT_EQ(s.probe(), 70000);
    EXPECT_EQ(other.count("ALIVE"), 1);
}

/* SWITCH_TIMES 3 over two servers that both fail: six attempts, a pause
   after each full pass but the last, then the connection is given up. The
   attempts are watched from another thread: during a pause of 300 ms the
   count of tries stands still. */
TEST(ZpiFailover, AttemptBudgetAndPauses)
{
    constexpr int kPauseMs = 300;
    RtPeer first(with_rule(on_first_probe(Rule::Act::Drop)));
    ziz_peer::Script refusing = ziz_test::rt_script();
    refusing.refuse_connections = -1;
    RtPeer a(refusing);
    RtPeer b(refusing);
    RtSession s;
    s.con->conf.auto_reconnect = 1;
    s.con->conf.switch_times = 3;
    s.con->conf.switch_interval = kPauseMs;
    ASSERT_EQ(s.login(first.addr()), 0);
    s.set_list({a.addr(), b.addr()});

    // (attempts so far, how long that count stood) for each count seen.
    std::vector<std::pair<uint32_t, std::chrono::milliseconds>> stood;
    std::atomic<bool> done{false};
    std::thread watch([&] {
        using clock = std::chrono::steady_clock;
        uint32_t last = 0;
        auto since = clock::now();
        for (;;) {
            const bool end = done.load();
            const uint32_t now = a.peer.connections() + b.peer.connections();
            if (now != last || end) {
                stood.emplace_back(last, std::chrono::duration_cast<std::chrono::milliseconds>(
                                             clock::now() - since));
                last = now;
                since = clock::now();
            }
            if (end)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    int32_t rc = 0;
    ziz_test::finishes("the failover walk", [&] { rc = s.probe(); });
    done = true;
    watch.join();
    EXPECT_EQ(rc, -70066);
    EXPECT_EQ(a.peer.connections() + b.peer.connections(), 6u);
    EXPECT_EQ(a.peer.connections(), 3u);
    std::vector<uint32_t> paused_at;
    for (const auto& [count, ms] : stood)
        if (count != 0 && ms.count() >= kPauseMs * 9 / 10)
            paused_at.push_back(count);
    EXPECT_EQ(paused_at, (std::vector<uint32_t>{2, 4}));
    EXPECT_EQ(s.con->alive, 0);
    EXPECT_EQ(s.probe(), -70025);
}

TEST(ZpiFailover, SwitchBlock)
{
    struct Row {
        const char* what;
        int target;       /* 0 the first server, 1 the second, 2 one outside the list, -1 none */
        int32_t want;     /* of the call after the answer with the block */
        uint32_t logins[3];
        long probes[3];
    };
    const Row rows[] = {
        {"to the second server", 1, 70015, {1, 1, 0}, {1, 1, 0}},
        {"to a server outside the list", 2, 70000, {1, 0, 0}, {2, 0, 0}},
        {"without a target: the failover walk", -1, 70015, {1, 1, 0}, {1, 1, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        RtPeer second;
        RtPeer outside;
        std::string target;
        if (r.target == 1)
            target = second.addr();
        else if (r.target == 2)
            target = outside.addr();
        RtPeer first(with_rule(on_first_probe(Rule::Act::Switch, 0, target)));
        RtSession s;
        // A walk starts at the second server.
        s.con->conf.ep_selector = 2;
        ASSERT_EQ(s.login(first.addr()), 0);
        s.set_list({first.addr(), second.addr()});
        EXPECT_EQ(s.probe(), 70000);
        EXPECT_EQ(s.con->switch_requested, r.target == 2 ? 0 : 1);
        EXPECT_EQ(s.probe(), r.want);
        EXPECT_EQ(s.con->switch_requested, 0);
        EXPECT_EQ(s.con->switch_lock_held, 0);
        EXPECT_EQ(s.con->alive, 1);
        const RtPeer* peers[3] = {&first, &second, &outside};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(peers[i]->peer.logins(), r.logins[i]) << "server " << i;
            EXPECT_EQ(peers[i]->count("ALIVE"), r.probes[i]) << "server " << i;
        }
    }
}

TEST(ZpiFailover, RedirectByError)
{
    struct Row {
        const char* what;
        int32_t auto_reconnect;
        std::string (*tail)(const RtPeer& second, const RtPeer& outside);
        int32_t want;
        int32_t then;     /* the next probe */
        long second_probes;
    };
    const Row rows[] = {
        {"index of the second server", 1, [](const RtPeer&, const RtPeer&) { return std::string("1"); },
         -70065, 70000, 1},
        {"index past the list", 1, [](const RtPeer&, const RtPeer&) { return std::string("9"); },
         -70019, -70025, 0},
        {"listed host and port", 1, [](const RtPeer& sec, const RtPeer&) { return sec.addr(); },
         -70065, 70000, 1},
        {"host and port outside the list", 1,
         [](const RtPeer&, const RtPeer& out) { return out.addr(); }, -70019, -70025, 0},
        {"not a number", 1, [](const RtPeer&, const RtPeer&) { return std::string("x1"); },
         -70019, -70025, 0},
        {"without automatic reconnection", 0,
         [](const RtPeer&, const RtPeer&) { return std::string("1"); }, 70000, 70000, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        RtPeer second;
        RtPeer outside;
        const std::string text = "session moved to node_" + r.tail(second, outside);
        RtPeer first(with_rule(on_first_probe(Rule::Act::Error, -613, text)));
        RtSession s;
        s.con->conf.auto_reconnect = r.auto_reconnect;
        ASSERT_EQ(s.login(first.addr()), 0);
        s.set_list({first.addr(), second.addr()});
        EXPECT_EQ(s.probe(), r.want);
        EXPECT_EQ(s.con->redirect_by_err, 0);
        EXPECT_EQ(s.probe(), r.then);
        EXPECT_EQ(second.count("ALIVE"), r.second_probes);
        EXPECT_EQ(outside.peer.connections(), 0u);
    }
}

long lines_with(const std::string& path, const std::string& text)
{
    std::ifstream in(path);
    std::string line;
    long n = 0;
    while (std::getline(in, line))
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

/* Two zqpeer processes on one data file. The first answers the second
   PREPARE with a switch to the second and is then killed; the next call
   moves the connection: every statement gets a server statement on the
   second process, the one with a name of its own sends that name there,
   the prepared ones are prepared there again, and all run there. */
TEST(ZpiFailover, SwitchRebuildsStatementsOnTheOtherProcess)
{
    ziz_test::TempDir dir;
    const std::string db = dir.path() + "/data.db";
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(h,
                           "CREATE TABLE t(id INT);"
                           "INSERT INTO t VALUES(1), (2), (3), (4);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(h);
    const std::string user = "user=" + std::string(ziz_test::kRtUser) + ":" + ziz_test::kRtPassword;
    const std::string second_log = dir.path() + "/second.log";
    ziz_test::PeerChild second(ZIZ_ZQPEER, {user, "status=4", "sql_db=" + db, "log=" + second_log});
    ASSERT_NE(second.port(), 0);
    const std::string first_log = dir.path() + "/first.log";
    ziz_test::PeerChild first(
        ZIZ_ZQPEER, {user, "status=4", "sql_db=" + db, "log=" + first_log,
                     "rule=" + std::to_string(CMD_PREPARE) + ":2:switch:127.0.0.1:" +
                         std::to_string(second.port())});
    ASSERT_NE(first.port(), 0);
    RtSession s;
    s.con->conf.auto_reconnect = 1;
    const std::string first_addr = "127.0.0.1:" + std::to_string(first.port());
    const std::string second_addr = "127.0.0.1:" + std::to_string(second.port());
    ASSERT_EQ(s.login(first_addr), 0);
    s.set_list({first_addr, second_addr});

    zhstmt named = nullptr;
    zhstmt prepared = nullptr;
    zhstmt plain = nullptr;
    for (zhstmt* p : {&named, &prepared, &plain})
        ASSERT_EQ(zpi_alloc_stmt(s.con, p), ZSQL_SUCCESS);
    // The application's own cursor name, as setting it leaves the record.
    auto* named_rec = static_cast<zpi_stmt*>(named);
    snprintf(named_rec->cursor_name, sizeof named_rec->cursor_name, "%s", "PAYROLL_CUR");
    named_rec->cursor_name_set = 1;

    zreturn rc = -3;
    ziz_test::finishes("the prepares", [&] {
        rc = zpi_prepare2(named, const_cast<char*>("SELECT id FROM t WHERE id < 3 ORDER BY id"));
        if (rc == ZSQL_SUCCESS)
            rc = zpi_prepare2(prepared, const_cast<char*>("SELECT id FROM t WHERE id > 2 ORDER BY id DESC"));
    });
    ASSERT_EQ(rc, ZSQL_SUCCESS);
    EXPECT_EQ(s.con->switch_requested, 1);
    first.stop();

    ziz_test::finishes("the execution that moves", [&] { rc = zpi_exec(prepared); });
    EXPECT_TRUE(rc == ZSQL_SUCCESS || rc == ZSQL_SUCCESS_WITH_INFO) << rc;
    EXPECT_EQ(s.con->switch_requested, 0);
    EXPECT_EQ(ziz_test::fetch_ids(prepared), (std::vector<int32_t>{4, 3}));
    ziz_test::finishes("the named statement", [&] { rc = zpi_exec(named); });
    EXPECT_EQ(rc, ZSQL_SUCCESS);
    EXPECT_EQ(ziz_test::fetch_ids(named), (std::vector<int32_t>{1, 2}));
    ziz_test::finishes("the plain statement", [&] {
        rc = zpi_exec_direct(plain, const_cast<char*>("SELECT id FROM t WHERE id = 3"));
    });
    EXPECT_EQ(rc, ZSQL_SUCCESS);
    EXPECT_EQ(ziz_test::fetch_ids(plain), (std::vector<int32_t>{3}));

    EXPECT_EQ(lines_with(second_log, "LOGIN user="), 1);
    EXPECT_EQ(lines_with(second_log, "STMT_ALLOCATE"), 3);
    EXPECT_EQ(lines_with(second_log, "CURSOR_SET_NAME"), 1);
    EXPECT_EQ(lines_with(second_log, "name=PAYROLL_CUR"), 1);
    // Prepared again by the move itself, not by the application; the
    // plain statement's direct execution is the third PREPARE there.
    EXPECT_EQ(lines_with(second_log, "CMD_PREPARE"), 3);
    EXPECT_EQ(lines_with(second_log, "sql=SELECT id FROM t WHERE id < 3 ORDER BY id"), 1);
    EXPECT_EQ(lines_with(second_log, "sql=SELECT id FROM t WHERE id > 2 ORDER BY id DESC"), 1);
    EXPECT_EQ(lines_with(first_log, "CMD_PREPARE"), 2);
    EXPECT_EQ(lines_with(first_log, "EXEC"), 0);
    for (zhstmt p : {named, prepared, plain})
        EXPECT_EQ(zpi_free_stmt(p), ZSQL_SUCCESS);
    second.stop();
}

}  // namespace
