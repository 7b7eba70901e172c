/* Failover and redirect against test peers: a primary that dies in the
   middle of an exchange (a zqpeer process), the attempt budget and pauses
   of the walk, a SWITCH block in an answer and the -613 redirect, with the
   refusal of targets outside the connection's own server list. */
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/sys_calls.h"
#include "client/zpi_failover.h"
#include "peer_child.h"
#include "rt_fixture.h"
#include "seam.h"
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
   after each full pass but the last, then the connection is given up. */
TEST(ZpiFailover, AttemptBudgetAndPauses)
{
    RtPeer first(with_rule(on_first_probe(Rule::Act::Drop)));
    ziz_peer::Script refusing = ziz_test::rt_script();
    refusing.refuse_connections = -1;
    RtPeer a(refusing);
    RtPeer b(refusing);
    RtSession s;
    s.con->conf.auto_reconnect = 1;
    s.con->conf.switch_times = 3;
    s.con->conf.switch_interval = 7;
    ASSERT_EQ(s.login(first.addr()), 0);
    s.set_list({a.addr(), b.addr()});

    static std::mutex seen_lock;
    static std::vector<uint32_t> seen;
    static RtPeer* pa;
    static RtPeer* pb;
    seen.clear();
    pa = &a;
    pb = &b;
    ziz_test::ScopedSeam seam;
    seam.replace<&ziz_sys_table::nanosleep>([&](const timespec* t, timespec* left) {
        if (t->tv_sec == 0 && t->tv_nsec == 7000000L) {
            std::lock_guard<std::mutex> g(seen_lock);
            seen.push_back(pa->peer.connections() + pb->peer.connections());
        }
        return seam.real<&ziz_sys_table::nanosleep>()(t, left);
    });
    EXPECT_EQ(s.probe(), -70066);
    seam.restore();
    EXPECT_EQ(a.peer.connections() + b.peer.connections(), 6u);
    EXPECT_EQ(a.peer.connections(), 3u);
    EXPECT_EQ(seen, (std::vector<uint32_t>{2, 4}));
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

}  // namespace
