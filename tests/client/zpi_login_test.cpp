/* Logging in to the protocol test peer through zpi_login and zpi_login2:
   one server, lists of servers with the status table's bad-server marks,
   the login mode's choice between primary, standby and single servers, a
   challenge answered by a second call, the standby session of read-write
   separation, transport protection that cannot be had, a login
   certificate that another user could have put in place, and secrets kept
   out of the trace and the peer's log. */
#include "client/zpi_login.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <netdb.h>
#include <unistd.h>
#include <time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/api_trace.h"
#include "client/module.h"
#include "client/svc_conf.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_init.h"
#include "peer.h"
#include <dlfcn.h>

#include "net/comm_port.h"
#include "net/vio_gmssl.h"
#include "net/vio_ssl.h"
#include "base/dlload.h"
#include "base/sys_calls.h"
#include "command.h"
#include "conv_builders.h"
#include "mkstore_writer.h"
#include "temp_dir.h"
#include "test_paths.h"
#include "text_ref.h"
#include "krb_fixture.h"
#include "ldap_fixture.h"
#include "tls_fixture.h"
#include "wait.h"
#include <zizorevu/zpi.h>

namespace {

using ziz_peer::Peer;
using ziz_peer::Script;

constexpr char kLoginUser[] = "ALICE";
constexpr char kLoginPassword[] = "Secret#2026";
constexpr char kNoMatch[] = "No matching server to login";

struct LoginRec {
    int32_t code;
    std::string text;
};

std::vector<LoginRec> records(zhcon con)
{
    std::vector<LoginRec> out;
    auto* c = static_cast<zpi_con*>(con);
    for (int32_t i = 1; i <= c->diag.count; ++i) {
        const zpi_diag_rec* r = zpi_get_diag_nth_rec(&c->diag, i);
        out.push_back({r->code, r->text != nullptr ? r->text : ""});
    }
    return out;
}

std::string describe_login(zhcon con)
{
    std::string s;
    for (const LoginRec& r : records(con))
        s += std::to_string(r.code) + " '" + r.text + "'; ";
    return s;
}

int64_t now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

/* A server of the given mode and state that knows the one user. */
Script server(uint16_t mode, uint16_t status)
{
    Script s;
    s.server_mode = mode;
    s.server_status = status;
    s.users = {{kLoginUser, kLoginPassword}};
    return s;
}

/* The peer counts on its own threads, after the client has its answer:
   a count is read once it reaches the wanted value or a short while
   passed. */
uint32_t logins(const Peer& p, uint32_t want)
{
    ziz_test::wait_until([&] { return p.logins() >= want; }, 2000);
    return p.logins();
}

uint32_t connections(const Peer& p, uint32_t want)
{
    ziz_test::wait_until([&] { return p.connections() >= want; }, 2000);
    return p.connections();
}

/* A server that asks the question before it lets the user in. */
Script challenging(const std::string& question, const std::string& answer)
{
    Script s = server(0, 4);
    s.radius_challenge = question;
    s.radius_response = answer;
    return s;
}

std::string addr(const Peer& p) { return "127.0.0.1:" + std::to_string(p.port()); }

size_t count_lines(const Peer& p, const std::string& part)
{
    const auto lines = p.log_lines();
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(part) != std::string::npos;
    }));
}

/* Service definitions in the module for the test's lifetime; the list the
   module held before comes back afterwards. */
class Services {
public:
    explicit Services(const std::vector<std::pair<std::string, std::string>>& defs)
    {
        zpi_mdl_get_svc_name_lst(&saved_count_, &saved_first_, &saved_last_);
        conf_svc_node* prev = nullptr;
        for (const auto& [name, servers] : defs) {
            conf_svc_node* n =
                conf_svc_node_create(name.c_str(), static_cast<uint32_t>(name.size()),
                                     servers.c_str(), static_cast<uint32_t>(servers.size()));
            n->prev = prev;
            if (prev != nullptr)
                prev->next = n;
            else
                first_ = n;
            prev = n;
            nodes_.push_back(n);
        }
        zpi_mdl_set_svc_name_lst(static_cast<uint32_t>(nodes_.size()), first_, prev);
    }
    ~Services()
    {
        zpi_mdl_set_svc_name_lst(saved_count_, saved_first_, saved_last_);
        for (conf_svc_node* n : nodes_)
            conf_svc_node_free(n);
    }

private:
    std::vector<conf_svc_node*> nodes_;
    conf_svc_node* first_ = nullptr;
    uint32_t saved_count_ = 0;
    conf_svc_node* saved_first_ = nullptr;
    conf_svc_node* saved_last_ = nullptr;
};

class Login : public ::testing::Test {
protected:
    void SetUp() override
    {
        zpi_module_init();
        lang_ = zpi_mdl_get_langid();
        code_ = zpi_mdl_get_local_coding();
        zpi_mdl_set_langid(ZPI_LANG_EN);
        zpi_mdl_set_local_coding(1);
        ASSERT_EQ(zpi_alloc_env(&env_), 0);
    }
    void TearDown() override
    {
        for (zhcon c : cons_) {
            // Logged-in connections are let go the way logout does here:
            // the ports closed, the state back to logged out.
            auto* con = static_cast<zpi_con*>(c);
            zpi_free_con_svr(con, 1);
            if (con->logged_in)
                zpi_set_con_logout(con);
            zpi_free_con(c);
        }
        zpi_free_env(env_);
        zpi_mdl_set_langid(lang_);
        zpi_mdl_set_local_coding(code_);
    }

    zpi_con* new_con()
    {
        zhcon c = nullptr;
        EXPECT_EQ(zpi_alloc_con(env_, &c), 0);
        cons_.push_back(c);
        auto* con = static_cast<zpi_con*>(c);
        con->conf.switch_interval = 0;
        return con;
    }

    std::unique_ptr<Peer> start(Script s)
    {
        auto p = std::make_unique<Peer>(std::move(s));
        std::string error;
        EXPECT_TRUE(p->start(&error)) << error;
        return p;
    }

    zreturn login(zpi_con* con, const std::string& target, const char* pwd = kLoginPassword)
    {
        zreturn rc = -3;
        ziz_test::finishes("the login", [&] {
            rc = zpi_login(con, const_cast<char*>(target.c_str()), const_cast<char*>(kLoginUser),
                           const_cast<char*>(pwd));
        });
        return rc;
    }

    zhenv env_ = nullptr;
    std::vector<zhcon> cons_;
    int32_t lang_ = 0;
    int32_t code_ = 0;
};

TEST_F(Login, UserAndPasswordLogIn)
{
    auto peer = start(server(0, 4));
    zpi_con* con = new_con();
    EXPECT_EQ(login(con, addr(*peer)), 0) << describe_login(con);
    EXPECT_TRUE(records(con).empty()) << describe_login(con);
    EXPECT_EQ(con->logged_in, 1);
    EXPECT_EQ(logins(*peer, 1), 1u);
    EXPECT_EQ(count_lines(*peer, "LOGIN user=ALICE"), 1u);

    // A connection in use refuses a second login and keeps its session.
    EXPECT_EQ(login(con, addr(*peer)), -1);
    ASSERT_EQ(records(con).size(), 1u);
    EXPECT_EQ(records(con)[0].code, -70024);
    EXPECT_EQ(records(con)[0].text, "Connection in use");
    EXPECT_EQ(con->logged_in, 1);
    EXPECT_EQ(connections(*peer, 1), 1u);
}

/* Empty user and password with a wallet folder set: the wallet's entry for
   the server name logs in; an unknown service or an unreadable wallet
   refuses the login before any server is reached. */
TEST_F(Login, EmptyCredentialsComeFromTheWallet)
{
    auto peer = start(server(0, 4));
    const std::string target = addr(*peer);
    ziz_test::TempDir keys;
    ziz_test::TempDir folder;
    const std::string pem = keys.file("key.pem");
    ziz_test::run_command("openssl genrsa -out " + pem + " 2048 2>/dev/null");
    const std::string writer = keys.write("writer.py", ziz_test::kMksWalletWriter);
    auto hex = [](const std::string& text) {
        std::string out;
        char two[3];
        for (unsigned char c : text) {
            std::snprintf(two, sizeof two, "%02x", c);
            out += two;
        }
        return out;
    };
    const std::string entries = keys.write(
        "entries.txt", "1\t" + hex(target) + "\t" + hex(kLoginUser) + "\t" +
                           hex(kLoginPassword) + "\n2\t" + hex("other") + "\t" + hex("BOB") +
                           "\t" + hex("x") + "\n");
    ziz_test::run_command("python3 " + writer + " " + folder.path() + " " + pem +
                          " 2 1 260 4608 pw none " + entries);

    char saved[ZPI_MDL_PATH_SIZE];
    zpi_mdl_get_wallet_dir(saved);
    zpi_mdl_set_wallet_dir(folder.path().c_str());
    auto empty_login = [&](const std::string& service) {
        zpi_con* con = new_con();
        zreturn rc = -3;
        ziz_test::finishes("the login", [&] {
            rc = zpi_login(con, const_cast<char*>(service.c_str()), const_cast<char*>(""),
                           const_cast<char*>(""));
        });
        return std::make_pair(rc, con);
    };
    auto [rc, con] = empty_login(target);
    EXPECT_EQ(rc, 0) << describe_login(con);
    EXPECT_EQ(con->logged_in, 1);
    EXPECT_EQ(count_lines(*peer, "LOGIN user=ALICE"), 1u);

    // Known to the peer but absent from the wallet, then a wallet that
    // others may read: both refused with no new connection.
    const uint32_t before = peer->connections();
    const std::string absent = "localhost:" + std::to_string(peer->port());
    auto [rc2, con2] = empty_login(absent);
    EXPECT_EQ(rc2, -1);
    ASSERT_EQ(records(con2).size(), 1u);
    EXPECT_EQ(records(con2)[0].code, -70023);
    ::chmod(folder.file("zuzeviro.prikey").c_str(), 0644);
    auto [rc3, con3] = empty_login(target);
    EXPECT_EQ(rc3, -1);
    ASSERT_EQ(records(con3).size(), 1u);
    EXPECT_EQ(records(con3)[0].code, -70023);
    EXPECT_EQ(peer->connections(), before);
    zpi_mdl_set_wallet_dir(saved);
}

TEST_F(Login, RefusesMissingOrLongArguments)
{
    auto peer = start(server(0, 4));
    const std::string target = addr(*peer);
    const std::string long129(129, 'u');
    const std::string long128(128, 'u');
    const struct {
        const char* what;
        const char* server;
        const char* user;
        const char* pwd;
    } cases[] = {
        {"no server", nullptr, kLoginUser, kLoginPassword},
        {"no user", target.c_str(), nullptr, kLoginPassword},
        {"no password", target.c_str(), kLoginUser, nullptr},
        {"user of 129 bytes", target.c_str(), long129.c_str(), kLoginPassword},
        {"password of 129 bytes", target.c_str(), kLoginUser, long129.c_str()},
        {"server of 129 bytes", long129.c_str(), kLoginUser, kLoginPassword},
    };
    for (const auto& c : cases) {
        zpi_con* con = new_con();
        EXPECT_EQ(zpi_login(con, const_cast<char*>(c.server), const_cast<char*>(c.user),
                            const_cast<char*>(c.pwd)),
                  -1)
            << c.what;
        ASSERT_EQ(records(con).size(), 1u) << c.what;
        EXPECT_EQ(records(con)[0].code, -70023) << c.what;
        EXPECT_EQ(con->logged_in, 0) << c.what;
    }
    EXPECT_EQ(connections(*peer, 0), 0u) << "nothing refused reaches a server";

    // 128 bytes pass the check and reach the server, which refuses the user.
    zpi_con* con = new_con();
    EXPECT_EQ(zpi_login(con, const_cast<char*>(target.c_str()), const_cast<char*>(long128.c_str()),
                        const_cast<char*>(kLoginPassword)),
              -1);
    EXPECT_EQ(connections(*peer, 1), 1u);

    EXPECT_EQ(zpi_login(nullptr, const_cast<char*>(target.c_str()), const_cast<char*>(kLoginUser),
                        const_cast<char*>(kLoginPassword)),
              -2);
    EXPECT_EQ(zpi_login(env_, const_cast<char*>(target.c_str()), const_cast<char*>(kLoginUser),
                        const_cast<char*>(kLoginPassword)),
              -2)
        << "an environment handle is no connection";
}

TEST_F(Login, WrongPasswordReportsTheServersErrorAfterAPause)
{
    Script s = server(0, 4);
    s.bad_login_code = -2501;
    s.bad_login_text = "Invalid user name or password";
    auto peer = start(s);
    zpi_con* con = new_con();
    const int64_t begin = now_ms();
    EXPECT_EQ(login(con, addr(*peer), "wrong"), -1);
    const int64_t took = now_ms() - begin;
    EXPECT_GE(took, 950) << "the walk pauses a second before it reports";
    EXPECT_LT(took, 5000);
    const auto recs = records(con);
    ASSERT_EQ(recs.size(), 1u) << describe_login(con);
    EXPECT_EQ(recs[0].code, -2501);
    EXPECT_EQ(recs[0].text, "Invalid user name or password");
    EXPECT_EQ(con->logged_in, 0);
    EXPECT_EQ(connections(*peer, 1), 1u) << "an error outside RECONNECTERRORS ends the walk";
}

TEST_F(Login, NoAcceptableServerAmongSeveralReportsNoMatch)
{
    // Both servers refuse the password: with two servers the last error is
    // not reported but the walk's own text.
    auto a = start(server(0, 4));
    auto b = start(server(0, 4));
    Services svc({{"lgn_nomatch", addr(*a) + "," + addr(*b)}});
    zpi_con* con = new_con();
    static int32_t retry[] = {-2501};
    con->conf.reconnect_errors = retry;
    con->conf.n_reconnect_errors = 1;
    EXPECT_EQ(login(con, "lgn_nomatch", "wrong"), -1);
    const auto recs = records(con);
    ASSERT_EQ(recs.size(), 1u) << describe_login(con);
    EXPECT_EQ(recs[0].code, -70019);
    EXPECT_EQ(recs[0].text, kNoMatch);
    EXPECT_EQ(a->connections() + b->connections(), 2u) << "a listed error moves to the next";
    con->conf.reconnect_errors = nullptr;
    con->conf.n_reconnect_errors = 0;
}

TEST_F(Login, RefusingServerIsSkippedWhileItsMarkIsFresh)
{
    Script bad = server(0, 4);
    bad.refuse_connections = -1;
    auto a = start(bad);
    auto b = start(server(0, 4));
    auto c = start(server(0, 4));
    const std::string name = "lgn_skip";
    Services svc({{name, addr(*a) + "," + addr(*b) + "," + addr(*c)}});

    // The rotating seed's next value, 3, starts each walk at the first
    // server, the one that refuses.
    const int32_t seed = g_zpi_module.ip_seed;
    zpi_con* first = new_con();
    g_zpi_module.ip_seed = 2;
    EXPECT_EQ(login(first, name), 0) << describe_login(first);
    EXPECT_EQ(connections(*a, 1), 1u);
    EXPECT_EQ(logins(*b, 1), 1u) << "the next server after the refusing one";

    // A second login inside 20 s starts past the marked server.
    zpi_con* second = new_con();
    g_zpi_module.ip_seed = 2;
    EXPECT_EQ(login(second, name), 0) << describe_login(second);
    EXPECT_EQ(connections(*a, 1), 1u) << "the marked server is not tried again";
    EXPECT_EQ(logins(*b, 2), 2u);

    // Once the mark is older than 20 s the server is tried again.
    zpi_mdl_svc_enter();
    zpi_svc_ele* e = zpi_mdl_find_svc_ele(name.c_str());
    if (e != nullptr)
        e->created -= ZPI_SVC_ELE_MAX_AGE + 1;
    zpi_mdl_svc_exit();
    ASSERT_NE(e, nullptr) << "the list has its status element";
    zpi_con* third = new_con();
    g_zpi_module.ip_seed = 2;
    EXPECT_EQ(login(third, name), 0) << describe_login(third);
    g_zpi_module.ip_seed = seed;
    EXPECT_EQ(connections(*a, 2), 2u);
    EXPECT_EQ(logins(*b, 3), 3u);
    EXPECT_EQ(connections(*c, 0), 0u);
}

TEST_F(Login, LoginModeChoosesTheServerRole)
{
    auto standby = start(server(2, 4));
    auto primary = start(server(1, 4));
    auto single = start(server(0, 4));
    Services svc({{"lgn_roles", addr(*standby) + "," + addr(*primary) + "," + addr(*single)}});
    // The walk starts at the standby; each case names the server it ends on.
    const struct {
        uint16_t mode;
        const Peer* kept;
        int32_t svr_mode;
        uint32_t tried;  /* servers that saw a connection */
        zreturn rc;
    } cases[] = {
        {1, primary.get(), 1, 2, 0},  // the standby logs in but is not used
        {2, standby.get(), 2, 1, 1},  // the standby is level 0 at once, with its warning
        {4, single.get(), 0, 3, 0},   // the single server is level 0, found last
        {0, primary.get(), 1, 2, 0},  // the primary is level 0, found second
    };
    for (const auto& c : cases) {
        zpi_con* con = new_con();
        con->conf.ep_selector = 1;
        con->conf.login_mode = c.mode;
        const uint32_t before[] = {standby->connections(), primary->connections(),
                                   single->connections()};
        EXPECT_EQ(login(con, "lgn_roles"), c.rc) << "mode " << c.mode << ": " << describe_login(con);
        EXPECT_EQ(con->primary->key.port, c.kept->port()) << "mode " << c.mode;
        EXPECT_EQ(con->primary->key.svr_mode, c.svr_mode) << "mode " << c.mode;
        const uint32_t tried = (standby->connections() != before[0]) +
                               (primary->connections() != before[1]) +
                               (single->connections() != before[2]);
        EXPECT_EQ(tried, c.tried) << "mode " << c.mode;
    }
}

TEST_F(Login, LevelTable)
{
    // Modes and states as the server reports them: R 1 primary, 0 single,
    // 2 standby; S 4 open, 3 mount, 5 suspend; F the standby lag.
    constexpr uint32_t kNone = ZPI_LOGIN_LEVEL_NONE;
    const struct {
        uint32_t m;
        int32_t r, s, f;
        uint32_t level;
    } cases[] = {
        {0, 1, 4, 0, 0},     {0, 1, 5, 0, 2},     {0, 0, 3, 0, 4},     {0, 2, 4, 0, 6},
        {0, 2, 4, 1, 7},     {0, 2, 5, 1, 11},    {1, 1, 3, 0, 1},     {1, 0, 4, 0, kNone},
        {1, 2, 4, 0, kNone}, {2, 1, 4, 0, kNone}, {2, 2, 3, 1, 3},     {2, 0, 4, 0, kNone},
        {3, 1, 4, 0, 6},     {3, 0, 5, 0, 11},    {3, 2, 5, 0, 4},     {4, 1, 3, 0, 4},
        {4, 0, 4, 0, 0},     {4, 2, 3, 1, 9},     {5, 1, 4, 0, kNone}, {0, 3, 4, 0, kNone},
        {0, 1, 2, 0, kNone}, {4, 0, 6, 0, kNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zpi_adjust_switch_level(c.m, c.r, c.s, c.f), c.level)
            << "M " << c.m << " R " << c.r << " S " << c.s << " F " << c.f;
}

TEST_F(Login, OnlyMountedPrimaryIsKeptAfterEveryRoundWithItsWarning)
{
    // Level 4 is not below 3: every round logs in again, the last stays.
    auto peer = start(server(1, 3));
    zpi_con* con = new_con();
    con->conf.switch_times = 3;
    EXPECT_EQ(login(con, addr(*peer)), 1) << describe_login(con);
    EXPECT_EQ(logins(*peer, 3), 3u);
    const auto recs = records(con);
    ASSERT_EQ(recs.size(), 1u) << describe_login(con);
    EXPECT_EQ(recs[0].code, 70009);
    EXPECT_EQ(con->logged_in, 1);
}

TEST_F(Login, ChallengeThenAnswerSendsLoginOnly)
{
    auto peer = start(challenging("Enter the code from your token", "424242"));
    zpi_con* con = new_con();
    EXPECT_EQ(login(con, addr(*peer)), 99) << describe_login(con);
    auto recs = records(con);
    ASSERT_EQ(recs.size(), 1u) << describe_login(con);
    EXPECT_EQ(recs[0].code, 70016);
    EXPECT_EQ(recs[0].text, "Enter the code from your token");
    EXPECT_EQ(con->logged_in, 0);
    EXPECT_EQ(count_lines(*peer, "STARTUP"), 1u);

    EXPECT_EQ(login(con, addr(*peer), "424242"), 0) << describe_login(con);
    EXPECT_EQ(con->logged_in, 1);
    EXPECT_EQ(count_lines(*peer, "STARTUP"), 1u) << "the answer goes on the same session";
    EXPECT_EQ(connections(*peer, 1), 1u);
    EXPECT_EQ(logins(*peer, 1), 1u);
    for (const std::string& line : peer->log_lines())
        EXPECT_EQ(line.find("424242"), std::string::npos) << line;
    EXPECT_EQ(con->primary->key.challenge_ans[0], '\0') << "the answer is wiped once used";
}

TEST_F(Login, WrongChallengeAnswerFails)
{
    auto peer = start(challenging("code?", "1111"));
    zpi_con* con = new_con();
    EXPECT_EQ(login(con, addr(*peer)), 99) << describe_login(con);
    EXPECT_EQ(login(con, addr(*peer), "2222"), -1) << describe_login(con);
    EXPECT_EQ(con->logged_in, 0);
    EXPECT_EQ(con->challenge_pending, 0);
    EXPECT_EQ(logins(*peer, 0), 0u);
}

TEST_F(Login, ReadWritePartnerGetsItsStandbySession)
{
    auto standby = start(server(2, 4));
    Script s = server(1, 4);
    s.rw_partner = true;
    s.rw_addr = "127.0.0.1";
    s.rw_port = standby->port();
    auto primary = start(s);

    zpi_con* con = new_con();
    con->rw_separate = 1;
    con->rw_percent = 25;
    EXPECT_EQ(login(con, addr(*primary)), 0) << describe_login(con);
    EXPECT_EQ(logins(*standby, 1), 1u);
    EXPECT_EQ(con->standby_active, 1);
    ASSERT_NE(con->standby, nullptr);
    EXPECT_EQ(con->standby->key.port, standby->port());
    EXPECT_EQ(con->primary_share, 25);
    EXPECT_EQ(con->svr_index, 1u);
    EXPECT_EQ(count_lines(*standby, "LOGIN user=ALICE"), 1u);
}

TEST_F(Login, UnreachableStandbyLeavesThePrimaryAlone)
{
    // A port that nothing listens on: the peer is stopped after start.
    auto gone = start(server(2, 4));
    const uint16_t dead = gone->port();
    gone->stop();
    Script s = server(1, 4);
    s.rw_partner = true;
    s.rw_addr = "127.0.0.1";
    s.rw_port = dead;
    auto primary = start(s);
    zpi_con* con = new_con();
    con->rw_separate = 1;
    con->rw_percent = 25;
    const zreturn rc = login(con, addr(*primary));
    EXPECT_TRUE(ZSQL_SUCCEEDED(rc)) << describe_login(con);
    EXPECT_EQ(con->logged_in, 1);
    EXPECT_EQ(con->standby_active, 0);
    EXPECT_EQ(con->standby, nullptr);
    EXPECT_EQ(con->primary_share, 100);
    EXPECT_EQ(con->svr_index, 0u);
}

TEST_F(Login, RefusedBeforeLogin)
{
    // Each case fails the only server's try; the server never sees LOGIN.
    const struct {
        const char* what;
        uint32_t tls_mode;
        const char* ssl_path;
        const char* ssl_config;
        const char* user;
        uint8_t zsc_ctrl;
        int32_t code;
    } cases[] = {
        {"a certificate folder and a plain answer", 0, "/tmp/certs", nullptr, kLoginUser, 0, -70070},
        {"an SSL_CONFIG entry and a plain answer", 0, nullptr,
         "(USER=(ALICE))(SSL_PATH=(/tmp/certs))(SSL_PWD=(pw))", kLoginUser, 0, -70070},
        {"an answer asking for TLS", 1, nullptr, nullptr, kLoginUser, 0, -70070},
        {"an answer asking for TLCP without a key password", 3, nullptr, nullptr, kLoginUser, 0, -70070},
        {"an answer asking for an unknown protection", 5, nullptr, nullptr, kLoginUser, 0, -70070},
        {"a certificate folder and an encryption-only answer", 4, "/tmp/certs", nullptr, kLoginUser, 0,
         -70070},
        {"a Kerberos user", 0, nullptr, nullptr, "///", 0, -70073},
    };
    for (const auto& c : cases) {
        Script s = server(0, 4);
        s.tls_mode = c.tls_mode;
        auto peer = start(s);
        zpi_mdl_set_ssl(c.ssl_config);
        zpi_con* con = new_con();
        con->conf.login_zsc_ctrl = c.zsc_ctrl;
        zpi_login_opts* opts = new zpi_login_opts();
        if (c.ssl_path != nullptr)
            strcpy(opts->ssl_path, c.ssl_path);
        zreturn rc = -3;
        const std::string target = addr(*peer);
        ziz_test::finishes(c.what, [&] {
            rc = zpi_login2(con, const_cast<char*>(target.c_str()), const_cast<char*>(c.user),
                            const_cast<char*>(kLoginPassword), opts);
        });
        delete opts;
        zpi_mdl_set_ssl(nullptr);
        EXPECT_EQ(rc, -1) << c.what;
        const auto recs = records(con);
        ASSERT_EQ(recs.size(), 1u) << c.what << ": " << describe_login(con);
        EXPECT_EQ(recs[0].code, c.code) << c.what;
        EXPECT_EQ(count_lines(*peer, "LOGIN"), 0u) << c.what;
        EXPECT_EQ(logins(*peer, 0), 0u) << c.what;
        EXPECT_EQ(con->logged_in, 0) << c.what;
    }
}

TEST_F(Login, ControlNodesOnly)
{
    Script s = server(0, 4);
    s.ctrl_node = 0;
    auto peer = start(s);
    zpi_con* con = new_con();
    con->conf.login_zsc_ctrl = 1;
    EXPECT_EQ(login(con, addr(*peer)), -1);
    const auto recs = records(con);
    ASSERT_EQ(recs.size(), 1u) << describe_login(con);
    EXPECT_EQ(recs[0].code, -70019);
    EXPECT_EQ(recs[0].text, "Only login control nodes are allowed");
}

TEST_F(Login, TraceShowsTheServerButNoSecret)
{
    ziz_test::TempDir dir;
    const std::string path = dir.file("trace.log");
    zpi_trace_init(path.c_str());
    auto peer = start(challenging("code?", "98765"));
    zpi_con* con = new_con();
    const std::string target = addr(*peer);
    EXPECT_EQ(login(con, target), 99);
    EXPECT_EQ(login(con, target, "98765"), 0) << describe_login(con);
    zpi_login_opts* opts = new zpi_login_opts();
    zpi_con* other = new_con();
    strcpy(opts->ssl_pwd, "certpass");
    EXPECT_EQ(zpi_login2(other, const_cast<char*>(target.c_str()), const_cast<char*>(kLoginUser),
                         const_cast<char*>(kLoginPassword), opts),
              99);
    delete opts;
    zpi_trace_init("0");

    const std::string trace = ziz_test::read_file(path);
    EXPECT_NE(trace.find("ENTER zpi_login"), std::string::npos);
    EXPECT_NE(trace.find("EXIT zpi_login with return code (99)"), std::string::npos);
    EXPECT_NE(trace.find("(" + target + ")"), std::string::npos);
    EXPECT_NE(trace.find("(****)"), std::string::npos);
    for (const char* secret : {kLoginPassword, "98765", kLoginUser, "certpass"})
        EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
    for (const std::string& line : peer->log_lines())
        for (const char* secret : {kLoginPassword, "98765", "certpass"})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
    // zpi_login2's argument lines are one blank shorter.
    EXPECT_NE(trace.find("\n                  \t\t\tzpointer\t"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(Login, Login2AppliesItsOptions)
{
    const struct {
        int16_t mpp;
        uint16_t protocol;
        int16_t auth;
        uint8_t mpp_flag;
        int32_t protocol_type;
        int32_t auth_kind;
    } cases[] = {
        {0, 0, 3, 0, ZPI_PROTOCOL_TCP, 3},
        {-1, 0xFFFF, -1, 0, ZPI_PROTOCOL_TCP, 0},
        {5, 4, 7, 1, ZPI_PROTOCOL_UNIX, 2},   // 7 leaves the kind as it was
        {1, 9, 0, 1, ZPI_PROTOCOL_RDMA, 2},   // 9 leaves the protocol as it was
    };
    for (const auto& c : cases) {
        zpi_con* con = new_con();
        con->protocol_type = ZPI_PROTOCOL_RDMA;
        con->auth_kind = 2;
        auto opts = std::make_unique<zpi_login_opts>();
        opts->mpp_login = c.mpp;
        opts->protocol = c.protocol;
        opts->auth_kind = c.auth;
        // No server: the options are applied, then the login is refused.
        EXPECT_EQ(zpi_login2(con, nullptr, const_cast<char*>(kLoginUser), const_cast<char*>(kLoginPassword),
                             opts.get()),
                  -1);
        EXPECT_EQ(con->primary->key.mpp_login, c.mpp_flag) << c.mpp;
        EXPECT_EQ(con->protocol_type, c.protocol_type) << c.protocol;
        EXPECT_EQ(con->auth_kind, c.auth_kind) << c.auth;
    }

    // The option text: beyond the inline area it gets an area of its own.
    zpi_con* con = new_con();
    auto opts = std::make_unique<zpi_login_opts>();
    const std::string text(300, 'o');
    memcpy(opts->login_opt, text.data(), text.size());
    opts->login_opt_len = static_cast<uint32_t>(text.size());
    opts->fe_mode = 7;
    strcpy(opts->ukey_name, "key-lib");
    EXPECT_EQ(zpi_login2(con, nullptr, const_cast<char*>(kLoginUser), const_cast<char*>(kLoginPassword),
                         opts.get()),
              -1);
    ASSERT_NE(con->login_opt, nullptr);
    EXPECT_EQ(std::string(con->login_opt), text);
    EXPECT_EQ(con->login_opt_len, 300u);
    EXPECT_EQ(con->fe_mode, 1);
    EXPECT_STREQ(con->primary->key.ukey_name, "key-lib");

    // An empty text leaves the value that the connection had.
    auto empty = std::make_unique<zpi_login_opts>();
    EXPECT_EQ(zpi_login2(con, nullptr, const_cast<char*>(kLoginUser), const_cast<char*>(kLoginPassword),
                         empty.get()),
              -1);
    EXPECT_STREQ(con->primary->key.ukey_name, "key-lib");
    EXPECT_EQ(con->fe_mode, 0);
}

TEST_F(Login, NewPasswordThatCannotBeSetFailsTheLogin)
{
    auto peer = start(server(0, 4));
    zpi_con* con = new_con();
    auto opts = std::make_unique<zpi_login_opts>();
    strcpy(opts->new_pwd, "Newer#2027");
    const std::string target = addr(*peer);
    EXPECT_EQ(zpi_login2(con, const_cast<char*>(target.c_str()), const_cast<char*>(kLoginUser),
                         const_cast<char*>(kLoginPassword), opts.get()),
              -1);
    const auto recs = records(con);
    ASSERT_EQ(recs.size(), 1u) << describe_login(con);
    EXPECT_EQ(recs[0].code, 70014);
    EXPECT_EQ(recs[0].text, "Change password failure");
    EXPECT_EQ(con->logged_in, 0);
    EXPECT_EQ(connections(*peer, 0), 0u);
}

TEST_F(Login, ThreadsLoggingInAtOnceShareTheStatusTable)
{
    Script bad = server(0, 4);
    bad.refuse_connections = -1;
    auto a = start(bad);
    auto b = start(server(0, 4));
    Services svc({{"lgn_threads", addr(*a) + "," + addr(*b)}});
    constexpr int kThreads = 4;
    std::vector<zpi_con*> cons;
    for (int i = 0; i < kThreads; ++i)
        cons.push_back(new_con());
    std::vector<zreturn> rcs(kThreads, -3);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            rcs[i] = zpi_login(cons[i], const_cast<char*>("lgn_threads"), const_cast<char*>(kLoginUser),
                               const_cast<char*>(kLoginPassword));
        });
    ziz_test::finishes("the logins", [&] {
        for (auto& t : threads)
            t.join();
    });
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(rcs[i], 0) << describe_login(cons[i]);
        EXPECT_EQ(cons[i]->primary->key.port, b->port());
    }
    EXPECT_EQ(logins(*b, kThreads), static_cast<uint32_t>(kThreads));
}

}  // namespace

namespace {

TEST_F(Login, ServiceOfTheConnectionsOwnFile)
{
    auto standby = start(server(2, 4));
    auto primary = start(server(1, 4));
    ziz_test::TempDir dir;
    dir.write("zi_vir.conf", "lgn_own=(" + addr(*standby) + "," + addr(*primary) +
                                 ")\n[lgn_own]\nLOGIN_MODE=(1)\nEP_SELECTOR=(1)\n"
                                 "KEYWORDS=(user,level)\n");
    zpi_con* con = new_con();
    ASSERT_LT(dir.path().size(), sizeof con->svc_conf_dir);
    strcpy(con->svc_conf_dir, dir.path().c_str());
    EXPECT_EQ(login(con, "LGN_OWN"), 0) << describe_login(con);
    EXPECT_EQ(con->conf.login_mode, 1) << "the service's own settings apply";
    EXPECT_EQ(con->primary->key.port, primary->port());
    ASSERT_NE(con->svc_info, nullptr);
    ASSERT_NE(con->svc_info->node, nullptr);
    EXPECT_STREQ(con->svc_info->node->name, "lgn_own");
    EXPECT_EQ(con->svc_info->node->next, nullptr) << "detached from the file's list";
    EXPECT_NE(con->svc_info->key_words, nullptr);

    // A target the file does not name goes to the module's definitions.
    zpi_con* other = new_con();
    strcpy(other->svc_conf_dir, dir.path().c_str());
    EXPECT_EQ(login(other, addr(*primary)), 0) << describe_login(other);
    EXPECT_EQ(other->svc_info, nullptr);
}

/* TLS after STARTUP against the peer's server side, with the certificates of
   the openssl command line under the home folder's bin folder: the
   server's in server_ssl, ALICE's in client_ssl/ALICE. */
class TlsLogin : public Login {
protected:
    void SetUp() override
    {
        Login::SetUp();
        ASSERT_FALSE(ziz_test::tls_cert_dir().empty());
        ziz_test::tls_server_folder(home_.file("bin"));
        ziz_test::tls_client_folder(home_.file("bin/client_ssl/ALICE"), "ALICE-cert.pem");
    }
    static Script tls_server(uint32_t mode, uint8_t case_flag = 0)
    {
        Script s = server(0, 4);
        s.tls_mode = mode;
        s.tls_option = case_flag;
        return s;
    }
    void TearDown() override
    {
        // The connections go before a GmSSL the test loaded.
        Login::TearDown();
        if (gmssl_loaded_) {
            vio_gmssl_client_destroy();
            ziz_loader = saved_loader_;
        }
    }
    /* GmSSL is not packaged here: the stand-in of tests/support speaks its
       interface over OpenSSL, for the client and the peer alike. Only the
       loader changes: the system-call table stays untouched while the
       library's own threads read it. */
    void load_gmssl_stand_in()
    {
        saved_loader_ = ziz_loader;
        ziz_loader.open = [](const char* name) -> void* {
            return std::strcmp(name, "libgmssl.so") == 0 ? dlopen(ZIZ_FAKE_GMSSL, RTLD_NOW)
                                                         : nullptr;
        };
        gmssl_loaded_ = true;
        ASSERT_EQ(vio_gmssl_client_init(), 1);
    }
    /* The TLCP server's folder with the certificate as its double one. */
    void serve_tlcp(const std::string& cert)
    {
        ziz_test::tls_folder(home_.file("bin/server_gmssl"),
                             {{cert, "double_certs.pem"},
                              {"server-key-sign.pem", "signkey.pem"},
                              {"server-key-enc.pem", "enckey.pem"},
                              {"ca-cert.pem", "cacert.pem"}});
    }
    /* The files of ALICE's TLCP client folder, its CA issued by ca. */
    static std::vector<std::pair<std::string, std::string>> tlcp_files(
        const std::string& ca = "ca-cert.pem")
    {
        return {{ca, "rootcacert.pem"},
                {"ALICE-cert.pem", "clientcert.pem"},
                {"client-key-enc.pem", "clientkey.pem"}};
    }
    static Script tlcp_server()
    {
        Script s = tls_server(3);
        s.gmssl_sign_password = "sign-secret";
        s.gmssl_enc_password = "enc-secret";
        return s;
    }
    /* zpi_login2 with a certificate folder (none: "") and key password. */
    zreturn login_with(zpi_con* con, const std::string& target, const std::string& folder,
                       const char* password)
    {
        auto opts = std::make_unique<zpi_login_opts>();
        snprintf(opts->ssl_path, sizeof opts->ssl_path, "%s", folder.c_str());
        snprintf(opts->ssl_pwd, sizeof opts->ssl_pwd, "%s", password);
        zreturn rc = -3;
        ziz_test::finishes("the login", [&] {
            rc = zpi_login2(con, const_cast<char*>(target.c_str()), const_cast<char*>(kLoginUser),
                            const_cast<char*>(kLoginPassword), opts.get());
        });
        return rc;
    }
    static comm_vio_type transport(zpi_con* con) { return con->primary->port->port.vio.type; }

    bool gmssl_loaded_ = false;
    ziz_loader_calls saved_loader_{};
    ziz_test::TempDir home_;
    ziz_test::ScopedEnv zq_home_{"ZQ_HOME", home_.path().c_str()};
};

TEST_F(TlsLogin, EveryModeLogsIn)
{
    const struct {
        uint32_t mode;
        comm_vio_type transport;
    } cases[] = {{1, COMM_VIO_SSL}, {2, COMM_VIO_TCP}, {4, COMM_VIO_SSL}};
    for (const auto& c : cases) {
        auto peer = start(tls_server(c.mode));
        zpi_con* con = new_con();
        EXPECT_EQ(login(con, addr(*peer)), 0) << c.mode << ": " << describe_login(con);
        EXPECT_EQ(con->logged_in, 1) << c.mode;
        EXPECT_EQ(transport(con), c.transport) << c.mode;
        EXPECT_EQ(count_lines(*peer, "TLS mode=" + std::to_string(c.mode) + " accepted"), 1u);
        EXPECT_EQ(logins(*peer, 1), 1u) << c.mode;
    }
}

TEST_F(TlsLogin, ConcurrentLoginsShareTheClientSide)
{
    // The libraries and their tables are the process's; each login builds
    // its own context and connection object.
    auto peer = start(tls_server(1));
    std::vector<zpi_con*> cons;
    for (int i = 0; i < 4; ++i)
        cons.push_back(new_con());
    std::vector<zreturn> rcs(cons.size(), -3);
    const std::string target = addr(*peer);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < cons.size(); ++i)
        threads.emplace_back([&, i] {
            rcs[i] = zpi_login(cons[i], const_cast<char*>(target.c_str()),
                               const_cast<char*>(kLoginUser), const_cast<char*>(kLoginPassword));
        });
    for (auto& t : threads)
        t.join();
    for (size_t i = 0; i < cons.size(); ++i) {
        EXPECT_EQ(rcs[i], 0) << describe_login(cons[i]);
        EXPECT_EQ(transport(cons[i]), COMM_VIO_SSL);
    }
    EXPECT_EQ(logins(*peer, 4), 4u);
}

TEST_F(TlsLogin, CertificateFolderGivenWithTheLogin)
{
    ziz_test::tls_client_folder(home_.file("certs"), "ALICE-cert.pem", "client-key-enc.pem");
    auto peer = start(tls_server(1));
    zpi_con* con = new_con();
    auto opts = std::make_unique<zpi_login_opts>();
    strcpy(opts->ssl_path, home_.file("certs").c_str());
    strcpy(opts->ssl_pwd, "key-secret");
    zreturn rc = -3;
    const std::string target = addr(*peer);
    ziz_test::finishes("the login", [&] {
        rc = zpi_login2(con, const_cast<char*>(target.c_str()), const_cast<char*>(kLoginUser),
                        const_cast<char*>(kLoginPassword), opts.get());
    });
    EXPECT_EQ(rc, 0) << describe_login(con);
    EXPECT_EQ(transport(con), COMM_VIO_SSL);
}

TEST_F(TlsLogin, RefusedChannels)
{
    // Each fails before LOGIN: the password never reaches the server.
    const struct {
        const char* what;
        const char* server_cert;
        const char* client_cert;
        uint8_t case_flag;
        int32_t code;
    } cases[] = {
        {"an expired server certificate", "server-expired-cert.pem", "ALICE-cert.pem", 0, -70116},
        {"a server certificate not yet valid", "server-future-cert.pem", "ALICE-cert.pem", 0,
         -70117},
        {"a server certificate of another CA", "server-untrusted-cert.pem", "ALICE-cert.pem", 0,
         -70019},
        {"a client certificate whose name differs in case", "server-cert.pem", "alice-cert.pem", 1,
         -70070},
    };
    for (const auto& c : cases) {
        ziz_test::tls_server_folder(home_.file("bin"), c.server_cert);
        ziz_test::tls_client_folder(home_.file("bin/client_ssl/ALICE"), c.client_cert);
        auto peer = start(tls_server(1, c.case_flag));
        zpi_con* con = new_con();
        EXPECT_EQ(login(con, addr(*peer)), -1) << c.what;
        const auto recs = records(con);
        ASSERT_EQ(recs.size(), 1u) << c.what << ": " << describe_login(con);
        EXPECT_EQ(recs[0].code, c.code) << c.what << ": " << describe_login(con);
        EXPECT_EQ(count_lines(*peer, "LOGIN"), 0u) << c.what;
        EXPECT_EQ(con->logged_in, 0) << c.what;
    }
}

TEST_F(TlsLogin, HandshakeOnlyModeDoesNotProtectThePassword)
{
    // Without a key exchange only a channel that stays encrypted keeps the
    // password off the wire; the handshake-only mode goes on in the clear.
    for (uint32_t mode : {1u, 2u}) {
        Script s = tls_server(mode);
        s.kex = 0;
        auto peer = start(s);
        zpi_con* con = new_con();
        con->conf.login_encrypt = 1;
        const zreturn rc = login(con, addr(*peer));
        if (mode == 1) {
            EXPECT_EQ(rc, 0) << describe_login(con);
        } else {
            EXPECT_EQ(rc, -1);
            ASSERT_FALSE(records(con).empty());
            EXPECT_EQ(records(con)[0].code, -70029) << describe_login(con);
            EXPECT_EQ(count_lines(*peer, "LOGIN"), 0u);
        }
    }
}

TEST_F(TlsLogin, TlcpOnTheGmsslStandIn)
{
    load_gmssl_stand_in();
    serve_tlcp("server-cert.pem");
    ziz_test::tls_folder(home_.file("bin/client_gmssl/ALICE"), tlcp_files());
    auto peer = start(tlcp_server());
    for (const char* password : {"key-secret", ""}) {
        zpi_con* con = new_con();
        const zreturn rc = login_with(con, addr(*peer), "", password);
        if (password[0] != '\0') {
            EXPECT_EQ(rc, 0) << describe_login(con);
            EXPECT_EQ(transport(con), COMM_VIO_GMSSL);
        } else {
            // The key's password is asked for before anything else.
            EXPECT_EQ(rc, -1);
            ASSERT_FALSE(records(con).empty());
            EXPECT_EQ(records(con)[0].code, -70070);
        }
    }
    EXPECT_EQ(logins(*peer, 1), 1u);
}

TEST_F(Login, KerberosTicketLogsIn)
{
    ziz_test::KerberosRealm realm;
    if (!realm.why_not().empty())
        GTEST_SKIP() << realm.why_not();
    // The ticket is for this host's name, which must reach the peer.
    addrinfo* found = nullptr;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    if (getaddrinfo(realm.host().c_str(), nullptr, &hints, &found) != 0)
        GTEST_SKIP() << realm.host() << " does not resolve";
    const bool loopback = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr ==
                          htonl(INADDR_LOOPBACK);
    freeaddrinfo(found);
    if (!loopback)
        GTEST_SKIP() << realm.host() << " is not the loopback address";

    auto peer = start(server(0, 4));
    const std::string target = realm.host() + ":" + std::to_string(peer->port());
    for (const char* user : {"///", "///bob"}) {
        zpi_con* con = new_con();
        zreturn rc = -3;
        ziz_test::finishes("the login", [&] {
            rc = zpi_login(con, const_cast<char*>(target.c_str()), const_cast<char*>(user),
                           const_cast<char*>(""));
        });
        // The credential's user name takes the place of what followed "///".
        EXPECT_EQ(rc, 0) << user << ": " << describe_login(con);
        EXPECT_STREQ(con->primary->key.user, "///alice");
    }
    EXPECT_EQ(count_lines(*peer, "KERBEROS alice"), 2u);
    EXPECT_EQ(count_lines(*peer, "LOGIN user=///alice"), 2u);
    EXPECT_EQ(count_lines(*peer, "token=yes"), 2u);
}

TEST_F(Login, PasswordsCheckedByADirectory)
{
    ziz_test::Directory directory(kLoginUser, kLoginPassword);
    if (!directory.why_not().empty())
        GTEST_SKIP() << directory.why_not();
    Script s = server(0, 4);
    s.users.clear();  // the table knows no one: the directory decides
    std::string error;
    ASSERT_TRUE(ziz_peer::apply_option("ldap=" + directory.host() + ",uid=%s,dc=zq,dc=test", &s, &error))
        << error;
    auto peer = start(s);
    zpi_con* con = new_con();
    EXPECT_EQ(login(con, addr(*peer)), 0) << describe_login(con);
    zpi_con* other = new_con();
    EXPECT_EQ(login(other, addr(*peer), "not the password"), -1);
    ASSERT_FALSE(records(other).empty());
    EXPECT_EQ(records(other)[0].code, -2501) << describe_login(other);
    EXPECT_EQ(logins(*peer, 1), 1u);
}

}  // namespace

/* What a login that verifies the server accepts as the server it asked
   for, what a configured login certificate lets through, and the oldest
   protocol a client speaks: each against the peer's TLS server, with
   certificates that the openssl command line issues from the test CA. */
namespace {

/* A certificate of the test CA for the key (a file of the certificates'
   folder), with the subject's common name and the extension lines; its
   file name in that folder. */
std::string issue_cert(const std::string& name, const std::string& cn, const std::string& ext,
                       const std::string& key = "server-key.pem")
{
    static int serial = 1000;
    const std::string dir = ziz_test::tls_cert_dir();
    std::ofstream(dir + "/" + name + ".ext") << "[v]\nbasicConstraints = CA:FALSE\n" << ext;
    const std::string cert = name + "-cert.pem";
    ziz_test::run_command("cd '" + dir + "' && openssl req -new -key " + key + " -subj '/CN=" + cn +
                          "' -out " + name + ".csr 2>/dev/null && openssl x509 -req -in " + name +
                          ".csr -CA ca-cert.pem -CAkey ca-key.pem -set_serial " +
                          std::to_string(++serial) + " -days 30 -extfile " + name +
                          ".ext -extensions v -out " + cert + " 2>/dev/null");
    EXPECT_FALSE(ziz_test::read_file(dir + "/" + cert).empty()) << cert;
    return cert;
}

class VerifiedLogin : public TlsLogin {
protected:
    /* The server's folder with the certificate and its key. */
    void serve(const std::string& cert, const std::string& key = "server-key.pem")
    {
        ziz_test::tls_folder(home_.file("bin/server_ssl"), {{"ca-cert.pem", "ca-cert.pem"},
                                                            {cert, "server-cert.pem"},
                                                            {key, "server-key.pem"}});
    }
    /* One login that is refused before LOGIN with the code and the text. */
    void expect_refused(zpi_con* con, const Peer& peer, zreturn rc, int32_t code,
                        const std::string& text, const std::string& what)
    {
        EXPECT_EQ(rc, -1) << what;
        const auto recs = records(con);
        ASSERT_EQ(recs.size(), 1u) << what << ": " << describe_login(con);
        EXPECT_EQ(recs[0].code, code) << what;
        if (!text.empty()) {
            EXPECT_EQ(recs[0].text, text) << what;
        }
        EXPECT_EQ(count_lines(peer, "STARTUP"), 1u) << what;
        EXPECT_EQ(count_lines(peer, "LOGIN"), 0u) << what << ": the server got the password";
        EXPECT_EQ(con->logged_in, 0) << what;
    }
    /* The walk's pause before it reports a refused server passes at once.
       Only the sleep entry changes, and not through a whole-table seam:
       the TCP-detect thread, which outlives tests, reads the others. */
    struct NoPause {
        decltype(ziz_sys.nanosleep) saved = ziz_sys.nanosleep;
        NoPause() { ziz_sys.nanosleep = [](const timespec*, timespec*) { return 0; }; }
        ~NoPause() { ziz_sys.nanosleep = saved; }
        NoPause(const NoPause&) = delete;
        NoPause& operator=(const NoPause&) = delete;
    } no_pause_;
};

TEST_F(VerifiedLogin, ServerCertificateNamesTheServerAskedFor)
{
    constexpr char kNames[] = "subjectAltName = DNS:localhost, IP:127.0.0.1\n";
    const std::string other = issue_cert("other-host", "other.zq.test",
                                         "subjectAltName = DNS:other.zq.test\n");
    const std::string cn_only = issue_cert("cn-only", "localhost", "");
    const std::string svc = issue_cert("svc-name", "db.zq.test", "subjectAltName = DNS:db.zq.test\n");
    const std::string wild = issue_cert("svc-wild", "zq.test", "subjectAltName = DNS:*.zq.test\n");
    const std::string partial = issue_cert("svc-partial", "zq.test", "subjectAltName = DNS:d*.zq.test\n");
    const std::string server_eku = issue_cert(
        "server-eku", "localhost", std::string(kNames) + "extendedKeyUsage = serverAuth\n");
    const std::string client_eku = issue_cert(
        "client-eku", "localhost", std::string(kNames) + "extendedKeyUsage = clientAuth\n");
    // A user's certificate as many CAs issue it: the user's name as the
    // common name, no alternative names, no extended key usage.
    const std::string user_cn = issue_cert("user-orders", "ORDERS", "");
    const std::string orders = issue_cert("svc-orders", "orders", "subjectAltName = DNS:orders\n");
    const std::string sub = issue_cert("sub-domain", "not-this-host.example",
                                       "subjectAltName = DNS:not-this-host.example\n");
    // Common names that the resolver reads as 127.0.0.1, no other names.
    const std::string cn_short = issue_cert("cn-short-address", "127.1", "");
    const std::string cn_hex = issue_cert("cn-hex-address", "0x7f.1", "");
    const std::string dir = ziz_test::tls_cert_dir();
    ziz_test::run_command("cd '" + dir + "' && openssl req -x509 -new -key server-key.pem "
                          "-subj /CN=localhost -addext 'subjectAltName=DNS:localhost,IP:127.0.0.1' "
                          "-days 30 -out self-signed-cert.pem 2>/dev/null");

    enum Target { kAddress, kHost, kService };
    constexpr char kNoName[] = "The peer SSL cert does not name the server: ";
    const struct {
        const char* what;
        std::string cert;
        const char* key;
        Target target;
        uint32_t mode;
        int32_t code;  // 0: logs in
        std::string text;
        const char* service = "db.zq.test";
        const char* address = "127.0.0.1"; // the address as the target writes it
    } cases[] = {
        {"the address", "server-cert.pem", "server-key.pem", kAddress, 1, 0, ""},
        {"the host name", "server-cert.pem", "server-key.pem", kHost, 1, 0, ""},
        {"the server purpose", server_eku, "server-key.pem", kAddress, 1, 0, ""},
        {"another host's certificate", other, "server-key.pem", kAddress, 1, -70019,
         std::string(kNoName) + "127.0.0.1"},
        {"another host's certificate by host name", other, "server-key.pem", kHost, 1, -70019,
         std::string(kNoName) + "localhost"},
        {"another host's certificate, handshake only", other, "server-key.pem", kAddress, 2,
         -70019, std::string(kNoName) + "127.0.0.1"},
        {"a common name without alternative names", cn_only, "server-key.pem", kHost, 1, 0, ""},
        {"a common name never names an address", cn_only, "server-key.pem", kAddress, 1, -70019,
         std::string(kNoName) + "127.0.0.1"},
        {"the service's name", svc, "server-key.pem", kService, 1, 0, ""},
        {"the service's certificate at a bare address", svc, "server-key.pem", kAddress, 1,
         -70019, std::string(kNoName) + "127.0.0.1"},
        {"a wildcard of whole labels", wild, "server-key.pem", kService, 1, 0, ""},
        {"a partial wildcard", partial, "server-key.pem", kService, 1, -70019,
         std::string(kNoName) + "127.0.0.1, db.zq.test"},
        {"a user's certificate of the same CA", "alice-cert.pem", "client-key.pem", kAddress, 1,
         -70019, std::string(kNoName) + "127.0.0.1"},
        {"a client certificate with the server's names", client_eku, "server-key.pem", kAddress,
         1, -70019, "The peer SSL cert is not a TLS server's certificate"},
        {"a self-signed certificate", "self-signed-cert.pem", "server-key.pem", kAddress, 1, -70019,
         "The peer SSL cert is not trusted: self-signed certificate"},
        // A service's name is never matched against the common name.
        {"a user's certificate named like the service", user_cn, "server-key.pem", kService, 1,
         -70019, std::string(kNoName) + "127.0.0.1, orders", "orders"},
        {"the service's name in a DNS name", orders, "server-key.pem", kService, 1, 0, "",
         "orders"},
        // A leading "." is no "any sub-domain".
        {"a service named by a leading dot", sub, "server-key.pem", kService, 1, -70019,
         std::string(kNoName) + "127.0.0.1, .example", ".example"},
        // An address that the connect's resolver takes in another form is
        // that address for the name check too: matched against the IP
        // names, never against the common name.
        {"the address written short", "server-cert.pem", "server-key.pem", kAddress, 1, 0, "",
         "db.zq.test", "127.1"},
        {"the address in hexadecimal", "server-cert.pem", "server-key.pem", kAddress, 1, 0, "",
         "db.zq.test", "0x7f.1"},
        {"the address with a part in octal", "server-cert.pem", "server-key.pem", kAddress, 1, 0,
         "", "db.zq.test", "127.0.0.01"},
        {"a common name never names an address written short", cn_short, "server-key.pem",
         kAddress, 1, -70019, std::string(kNoName) + "127.1", "db.zq.test", "127.1"},
        {"a common name never names an address in hexadecimal", cn_hex, "server-key.pem",
         kAddress, 1, -70019, std::string(kNoName) + "0x7f.1", "db.zq.test", "0x7f.1"},
    };
    for (const auto& c : cases) {
        serve(c.cert, c.key);
        auto peer = start(tls_server(c.mode));
        zpi_con* con = new_con();
        ziz_test::TempDir conf;
        std::string target = std::string(c.address) + ":" + std::to_string(peer->port());
        if (c.target == kHost) {
            target = "localhost:" + std::to_string(peer->port());
        } else if (c.target == kService) {
            // A service named like the certificate lists the address.
            conf.write("zi_vir.conf", std::string(c.service) + "=(" + addr(*peer) + ")\n");
            ASSERT_LT(conf.path().size(), sizeof con->svc_conf_dir);
            strcpy(con->svc_conf_dir, conf.path().c_str());
            target = c.service;
        }
        const zreturn rc = login(con, target);
        if (c.code == 0) {
            EXPECT_EQ(rc, 0) << c.what << ": " << describe_login(con);
            EXPECT_EQ(count_lines(*peer, "LOGIN user=ALICE"), 1u) << c.what;
        } else {
            expect_refused(con, *peer, rc, c.code, c.text, c.what);
        }
    }
}

/* A server cannot choose TLCP to skip the checks that TLS would make:
   GmSSL checks the chain alone, so a certificate folder that could verify
   a TLS server refuses TLCP; one made for TLCP alone keeps it, chain
   only. */
TEST_F(VerifiedLogin, TlcpNeverSkipsTheNameCheck)
{
    load_gmssl_stand_in();
    const std::string other = issue_cert("tlcp-other", "other.zq.test",
                                         "subjectAltName = DNS:other.zq.test\n");
    const std::vector<std::pair<std::string, std::string>> tls_files = {
        {"ca-cert.pem", "ca-cert.pem"},
        {"ALICE-cert.pem", "client-cert.pem"},
        {"client-key.pem", "client-key.pem"}};
    ziz_test::tls_folder(home_.file("both"), tls_files);
    ziz_test::tls_folder(home_.file("both"), tlcp_files());
    ziz_test::tls_folder(home_.file("tlcp"), tlcp_files());
    serve_tlcp(other);
    serve(other);
    constexpr char kTlcpRefused[] = "TLCP cannot check the server's name, and the certificate "
                                    "folder holds TLS files: the password is not sent";
    const struct {
        const char* what;
        const char* folder;
        uint32_t mode;
        int32_t code;  // 0: logs in
        const char* text;
    } cases[] = {
        {"TLCP with the TLS files at hand", "both", 3, -70019, kTlcpRefused},
        {"TLS with the same folder", "both", 1, -70019,
         "The peer SSL cert does not name the server: 127.0.0.1"},
        {"a folder for TLCP alone", "tlcp", 3, 0, ""},
        {"TLS with a folder for TLCP alone", "tlcp", 1, -70070, "Init SSL context error"},
    };
    for (const auto& c : cases) {
        auto peer = start(c.mode == 3 ? tlcp_server() : tls_server(c.mode));
        zpi_con* con = new_con();
        const zreturn rc = login_with(con, addr(*peer), home_.file(c.folder), "key-secret");
        if (c.code == 0) {
            EXPECT_EQ(rc, 0) << c.what << ": " << describe_login(con);
            EXPECT_EQ(transport(con), COMM_VIO_GMSSL) << c.what;
        } else {
            expect_refused(con, *peer, rc, c.code, c.text, c.what);
        }
    }
}

/* A certificate folder that another user could have planted: in a
   working folder that all may write (mode 1777, as /tmp), another user
   puts a whole folder with his own CA under the name the login looks for
   first, and his server passes every check against that CA. The folder
   is refused before anything is sent, with the folder and the reason, and
   the installation's own folder is not taken in its place; this user's
   own folder there still serves. */
TEST_F(VerifiedLogin, FolderAnotherUserPlantedIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a folder away needs root";
    load_gmssl_stand_in();
    serve_tlcp("server-untrusted-cert.pem");
    ziz_test::TempDir shared;
    ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
    const std::vector<std::pair<std::string, std::string>> tls_files = {
        {"other-ca-cert.pem", "ca-cert.pem"},
        {"ALICE-cert.pem", "client-cert.pem"},
        {"client-key.pem", "client-key.pem"}};
    ziz_test::tls_folder(shared.file("client_ssl/ALICE"), tls_files);
    ziz_test::tls_folder(shared.file("certs"), tls_files);
    ziz_test::tls_folder(shared.file("client_gmssl/ALICE"), tlcp_files("other-ca-cert.pem"));
    ziz_test::run_command("cd '" + shared.path() +
                          "' && chown -R 65534 client_ssl certs client_gmssl");
    // This user's own folder in the same working folder.
    ziz_test::tls_client_folder(shared.file("mine"), "ALICE-cert.pem");
    ziz_test::ScopedCwd cwd(shared.path());
    constexpr char kNotTrusted[] = "The certificate folder is not trusted: ";
    const struct {
        const char* what;
        uint32_t mode;
        const char* folder;
        const char* server_cert;
        std::string text; // "": logs in
    } cases[] = {
        {"TLS, the default folder", 1, "", "server-untrusted-cert.pem",
         std::string(kNotTrusted) + "'./client_ssl/ALICE' is owned by another user (uid 65534)"},
        {"TLCP, the default folder", 3, "", "server-untrusted-cert.pem",
         std::string(kNotTrusted) + "'./client_gmssl/ALICE' is owned by another user (uid 65534)"},
        {"TLS, a relative certificate folder", 1, "certs", "server-untrusted-cert.pem",
         std::string(kNotTrusted) + "'certs' is owned by another user (uid 65534)"},
        {"TLS, this user's own folder", 1, "mine", "server-cert.pem", ""},
    };
    for (const auto& c : cases) {
        serve(c.server_cert);
        auto peer = start(c.mode == 3 ? tlcp_server() : tls_server(c.mode));
        zpi_con* con = new_con();
        const zreturn rc = login_with(con, addr(*peer), c.folder, "key-secret");
        if (c.text.empty()) {
            EXPECT_EQ(rc, 0) << c.what << ": " << describe_login(con);
            EXPECT_EQ(transport(con), COMM_VIO_SSL) << c.what;
        } else {
            expect_refused(con, *peer, rc, -70070, c.text, c.what);
        }
    }
}

/* A folder that is there for the first open of its name and gone at once:
   that open renames it away. Only the open entry of the system-call table
   changes, before the peer's threads start and back after they end. */
class GoneAfterFirstOpen {
public:
    GoneAfterFirstOpen(const std::string& name, const std::string& away)
    {
        name_ = name;
        away_ = away;
        gone_ = false;
        saved_ = ziz_sys.open;
        ziz_sys.open = open;
    }
    ~GoneAfterFirstOpen() { ziz_sys.open = saved_; }
    GoneAfterFirstOpen(const GoneAfterFirstOpen&) = delete;
    GoneAfterFirstOpen& operator=(const GoneAfterFirstOpen&) = delete;
    static bool gone() { return gone_; }

private:
    static int open(const char* path, int flags, mode_t mode)
    {
        const int fd = saved_(path, flags, mode);
        if (fd >= 0 && !gone_ && name_ == path)
            gone_ = ::rename(name_.c_str(), away_.c_str()) == 0;
        return fd;
    }
    static inline std::string name_;
    static inline std::string away_;
    static inline bool gone_ = false;
    static inline decltype(ziz_sys.open) saved_ = nullptr;
};

/* The certificate folder is looked up once per login try. A relative one
   is planted in a working folder that all may write, where the login
   looks first; it is refused there and vanishes right after. The
   installation's folder of that name holds TLS files, so a second look
   would find it, answer that it cannot verify TLS for the planted folder
   and then build TLCP from the installation's folder, chain only: the
   password would go to a server of the same CA with a certificate for
   another name. The refusal of the one folder found stops the login. */
TEST_F(VerifiedLogin, FolderIsLookedUpOncePerTry)
{
    load_gmssl_stand_in();
    const std::string other = issue_cert("once-other", "other.zq.test",
                                         "subjectAltName = DNS:other.zq.test\n");
    ziz_test::tls_folder(home_.file("bin/certs"), tlcp_files());
    ziz_test::tls_client_folder(home_.file("bin/certs"), "ALICE-cert.pem");
    serve_tlcp(other);
    serve(other);
    ziz_test::TempDir shared;
    ziz_test::ScopedCwd cwd(shared.path());
    const struct {
        const char* what;
        uint32_t mode;
    } cases[] = {{"TLCP", 3}, {"TLS", 1}};
    for (const auto& c : cases) {
        ziz_test::run_command("rm -rf '" + shared.file("certs") + "' '" + shared.file("gone") + "'");
        ziz_test::tls_folder(shared.file("certs"), tlcp_files("other-ca-cert.pem"));
        ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
        ASSERT_EQ(::chmod(shared.file("certs").c_str(), 0775), 0);
        GoneAfterFirstOpen vanish("certs", shared.file("gone"));
        auto peer = start(c.mode == 3 ? tlcp_server() : tls_server(c.mode));
        zpi_con* con = new_con();
        const zreturn rc = login_with(con, addr(*peer), "certs", "key-secret");
        EXPECT_TRUE(GoneAfterFirstOpen::gone()) << c.what << ": the planted folder was not opened";
        expect_refused(con, *peer, rc, -70070,
                       "The certificate folder is not trusted: 'certs' is writable by group or "
                       "others",
                       c.what);
    }
}

/* An OpenSSL without one of the functions the checks of a verified server
   need refuses the login, with nothing sent: the check is never skipped. */
TEST_F(VerifiedLogin, MissingCheckFunctionRefuses)
{
    static std::vector<std::string> hidden;
    const ziz_loader_calls saved = ziz_loader;
    struct Reload {
        ziz_loader_calls calls;
        ~Reload()
        {
            vio_ssl_client_destroy();
            ziz_loader = calls;
            vio_ssl_client_init(nullptr);
        }
    } reload{saved};
    const std::vector<std::string> cases[] = {
        {"X509_check_host"},
        {"X509_check_ip_asc"},
        {"X509_check_purpose"},
        {"SSL_get1_peer_certificate", "SSL_get_peer_certificate"},
    };
    for (const auto& names : cases) {
        const std::string what = "without " + names[0];
        // The libraries are bound again, without the names.
        vio_ssl_client_destroy();
        hidden = names;
        ziz_loader.sym = [](void* handle, const char* symbol) -> void* {
            for (const std::string& h : hidden)
                if (h == symbol)
                    return nullptr;
            return ziz_loader_default.sym(handle, symbol);
        };
        ASSERT_EQ(vio_ssl_client_init(nullptr), 1) << what;
        auto peer = start(tls_server(1));
        zpi_con* con = new_con();
        expect_refused(con, *peer, login(con, addr(*peer)), -70019,
                       "The peer SSL cert cannot be checked: OpenSSL lacks a function the checks "
                       "need",
                       what);
        ziz_loader.sym = saved.sym;
    }
}

TEST_F(VerifiedLogin, ProtocolsBelowTls12Refused)
{
    // The plain RSA key exchange needs an RSA key: its signatures would be
    // refused before the version is.
    const std::string rsa = issue_cert("server-rsa", "localhost",
                                       "subjectAltName = DNS:localhost, IP:127.0.0.1\n",
                                       "other-key.pem");
    serve(rsa, "other-key.pem");
    for (const uint32_t mode : {1u, 4u}) {
        for (const uint32_t version : {0x0301u, 0x0302u, 0x0303u}) {
            const std::string what =
                "TLS mode " + std::to_string(mode) + ", server up to " + std::to_string(version);
            Script s = tls_server(mode);
            s.tls_max_version = version;
            auto peer = start(s);
            zpi_con* con = new_con();
            const zreturn rc = login(con, addr(*peer));
            if (version == 0x0303) {
                EXPECT_EQ(rc, 0) << what << ": " << describe_login(con);
                EXPECT_EQ(transport(con), COMM_VIO_SSL) << what;
            } else {
                expect_refused(con, *peer, rc, -70019, "Network communication failure", what);
            }
        }
    }
}

TEST_F(VerifiedLogin, LoginCertificateIsNeverSkipped)
{
    ziz_test::TempDir keys;
    const std::string pub = keys.file("login.pub");
    ziz_test::run_command("openssl genrsa -out '" + keys.file("login.pem") +
                          "' 2048 2>/dev/null && openssl rsa -in '" + keys.file("login.pem") +
                          "' -pubout -out '" + pub + "' 2>/dev/null");
    const struct {
        const char* what;
        uint8_t kex;
        int32_t cipher;
        uint32_t tls;
        bool sealed;
    } cases[] = {
        {"a message cipher under the exchanged key", 1, 2052, 0, false},
        {"TLS without a key exchange", 0, -1, 4, false},
        {"TLS with certificates and a message cipher", 1, 2052, 1, false},
        {"the exchange that seals the login fields", 1, -1, 0, true},
        {"TLS over the exchange that seals the login fields", 1, -1, 4, true},
    };
    for (const auto& c : cases) {
        Script s = tls_server(c.tls);
        s.kex = c.kex;
        s.cipher_id = c.cipher;
        auto peer = start(s);
        zpi_con* con = new_con();
        ASSERT_EQ(zpi_set_con_attr(con, ZSQL_ATTR_LOGIN_CERTIFICATE, const_cast<char*>(pub.c_str()),
                                   ZSQL_NTS),
                  0);
        const zreturn rc = login(con, addr(*peer));
        if (c.sealed) {
            // The fields go sealed with the certificate's key, which this
            // peer cannot open: it sees a LOGIN, never the password.
            EXPECT_EQ(count_lines(*peer, "LOGIN"), 1u) << c.what << ": " << describe_login(con);
            for (const std::string& line : peer->log_lines())
                EXPECT_EQ(line.find(kLoginPassword), std::string::npos) << line;
            ASSERT_FALSE(records(con).empty()) << c.what;
            EXPECT_NE(records(con)[0].code, -70029) << c.what;
        } else {
            expect_refused(con, *peer, rc, -70029,
                           "The server did not seal the login with LOGIN_CERTIFICATE: the "
                           "password is not sent",
                           c.what);
        }
    }
}

/* The LOGIN_CERTIFICATE key file is used only when no other user can have
   put it in place; the LOGIN the peer logs byte for byte shows which key
   sealed its fields. */
class LoginKeyFile : public VerifiedLogin {
protected:
    using Fields = std::vector<std::pair<std::string, std::string>>;

    /* This user's pair and another one in a folder of this user's. */
    void SetUp() override
    {
        VerifiedLogin::SetUp();
        key_pair("mine");
        key_pair("other");
    }
    /* A 2048-bit pair: name.pem, and name.pub readable by all and writable
       by this user alone, whatever the umask. */
    void key_pair(const std::string& name)
    {
        const std::string base = keys_.file(name);
        ziz_test::run_command("openssl genrsa -out '" + base + ".pem' 2048 2>/dev/null && " +
                              "openssl rsa -in '" + base + ".pem' -pubout -out '" + base +
                              ".pub' 2>/dev/null");
        ASSERT_EQ(::chmod((base + ".pub").c_str(), 0644), 0) << base;
    }
    /* The server logs each LOGIN whole and, when given, runs what the test
       wants done as the STARTUP arrives (before it is answered). */
    static Script logging_server(std::function<void()> at_startup = {},
                                 Script s = server(0, 4))
    {
        s.hex_cmds = {kCmdLoginHex};
        if (at_startup)
            s.on_log = [at_startup](const std::string& line) {
                if (line.find(" STARTUP ") != std::string::npos)
                    at_startup();
            };
        return s;
    }
    zreturn login_cert(zpi_con* con, const Peer& peer, const std::string& cert)
    {
        EXPECT_EQ(zpi_set_con_attr(con, ZSQL_ATTR_LOGIN_CERTIFICATE,
                                   const_cast<char*>(cert.c_str()), ZSQL_NTS),
                  0);
        return login(con, addr(peer));
    }
    /* The user and password fields of every LOGIN the peer logged, each
       opened with this user's private key ("" for a field it does not
       open). */
    Fields opened(const Peer& peer)
    {
        Fields out;
        for (const std::string& line : peer.log_lines()) {
            const size_t at = line.find(" LOGIN hex=");
            if (at == std::string::npos)
                continue;
            const std::vector<uint8_t> msg = ziz_test::from_hex(line.substr(at + 11));
            size_t off = 64;
            std::string fields[2];
            for (std::string& f : fields) {
                if (off + 4 > msg.size())
                    break;
                const uint32_t n = msg[off] | msg[off + 1] << 8 | msg[off + 2] << 16 |
                                   static_cast<uint32_t>(msg[off + 3]) << 24;
                if (off + 4 + n > msg.size())
                    break;
                const std::string sealed(msg.begin() + static_cast<long>(off + 4),
                                         msg.begin() + static_cast<long>(off + 4 + n));
                off += 4 + n;
                const std::string in = work_.write("sealed.bin", sealed);
                f = ziz_test::run_command("openssl pkeyutl -decrypt -inkey '" + k_ +
                                          "/mine.pem' -in '" + in +
                                          "' -pkeyopt rsa_padding_mode:pkcs1 2>/dev/null");
            }
            out.emplace_back(fields[0], fields[1]);
        }
        return out;
    }
    /* Logged LOGIN requests, whole or not. */
    static size_t login_requests(const Peer& peer) { return count_lines(peer, " LOGIN hex="); }

    /* fstat shows another owner for one file, as for a file another user
       put there; only that entry of the table changes, and only for that
       file's device and inode. */
    struct OtherOwner {
        static inline std::atomic<dev_t> dev{0};
        static inline std::atomic<ino_t> ino{0};
        decltype(ziz_sys.fstat) saved = ziz_sys.fstat;
        explicit OtherOwner(const std::string& path)
        {
            struct stat st {};
            EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
            dev = st.st_dev;
            ino = st.st_ino;
            ziz_sys.fstat = [](int fd, struct stat* out) {
                const int rc = ziz_sys_default.fstat(fd, out);
                if (rc == 0 && out->st_dev == dev && out->st_ino == ino)
                    out->st_uid = kOtherUid;
                return rc;
            };
        }
        ~OtherOwner() { ziz_sys.fstat = saved; }
        OtherOwner(const OtherOwner&) = delete;
        OtherOwner& operator=(const OtherOwner&) = delete;
    };

    static constexpr uint16_t kCmdLoginHex = 1;
    static constexpr uid_t kOtherUid = 65534;
    /* The fields as this user's key seals them. */
    const Fields sealed_for_me_ = {{kLoginUser, kLoginPassword}};
    ziz_test::TempDir keys_;
    const std::string& k_ = keys_.path();
    ziz_test::TempDir work_;
};

TEST_F(LoginKeyFile, KeyAnotherUserCouldHavePutInPlaceIsRefusedBeforeAnythingIsSent)
{
    const std::string mine = ziz_test::read_file(k_ + "/mine.pub");
    // A sticky folder open to all, where another user planted a link to
    // his own key under the name the login gives.
    ASSERT_EQ(::mkdir((k_ + "/shared").c_str(), 0700), 0);
    ASSERT_EQ(::chmod((k_ + "/shared").c_str(), 01777), 0);
    ASSERT_EQ(::symlink((k_ + "/other.pub").c_str(), (k_ + "/shared/login.pub").c_str()), 0);
    // This user's own key in that same folder.
    keys_.write("shared/own.pub", mine);
    ASSERT_EQ(::chmod((k_ + "/shared/own.pub").c_str(), 0644), 0);
    // A folder that group members may write to, without the sticky bit.
    ASSERT_EQ(::mkdir((k_ + "/team").c_str(), 0700), 0);
    keys_.write("team/login.pub", mine);
    ASSERT_EQ(::chmod((k_ + "/team/login.pub").c_str(), 0644), 0);
    ASSERT_EQ(::chmod((k_ + "/team").c_str(), 0770), 0);
    for (const auto& [name, mode] : {std::pair<const char*, mode_t>{"group.pub", 0664},
                                     {"others.pub", 0646},
                                     {"given.pub", 0644}}) {
        keys_.write(name, mine);
        ASSERT_EQ(::chmod((k_ + "/" + name).c_str(), mode), 0) << name;
    }
    OtherOwner given(k_ + "/given.pub");
    ziz_test::ScopedCwd cwd(k_);

    const std::string lead = "The login certificate is not trusted: '";
    const struct {
        const char* what;
        std::string cert;
        std::string text;  // "": sealed with this user's key
    } cases[] = {
        {"a planted symbolic link", k_ + "/shared/login.pub",
         lead + k_ + "/shared/login.pub' is a symbolic link"},
        {"a file of another owner", k_ + "/given.pub",
         lead + k_ + "/given.pub' is owned by another user (uid 65534)"},
        {"a file group members may write", k_ + "/group.pub",
         lead + k_ + "/group.pub' is writable by group or others"},
        {"a file others may write", "others.pub", lead + "others.pub' is writable by group or others"},
        {"a file in a folder group members may write", k_ + "/team/login.pub",
         "The login certificate is not trusted: the folder that holds '" + k_ +
             "/team/login.pub' is writable by group or others and is not sticky"},
        {"this user's key by an absolute name", k_ + "/mine.pub", ""},
        {"this user's key by a relative name", "mine.pub", ""},
        {"this user's key in a sticky folder", "shared/own.pub", ""},
    };
    for (const auto& c : cases) {
        auto peer = start(logging_server());
        zpi_con* con = new_con();
        const zreturn rc = login_cert(con, *peer, c.cert);
        if (c.text.empty()) {
            // The peer cannot open the sealed fields, so it refuses the
            // login; the private key opens them.
            EXPECT_EQ(login_requests(*peer), 1u) << c.what << ": " << describe_login(con);
            EXPECT_EQ(opened(*peer), sealed_for_me_) << c.what;
            continue;
        }
        EXPECT_EQ(rc, -1) << c.what;
        EXPECT_EQ(describe_login(con), "-70082 '" + c.text + "'; ") << c.what;
        // Refused before the connect: the server saw nothing at all.
        EXPECT_EQ(peer->connections(), 0u) << c.what;
        EXPECT_EQ(login_requests(*peer), 0u) << c.what;
        EXPECT_EQ(con->logged_in, 0) << c.what;
    }
}

TEST_F(LoginKeyFile, KeyChangedAfterTheCheckIsNotRead)
{
    const std::string other = ziz_test::read_file(k_ + "/other.pub");
    // The name gets the other key once the login has judged and read the
    // file, before it seals anything.
    std::atomic<bool> swapped{false};
    auto peer = start(logging_server([&] {
        if (!swapped.exchange(true))
            std::rename((k_ + "/other.pub").c_str(), (k_ + "/mine.pub").c_str());
    }));
    zpi_con* con = new_con();
    login_cert(con, *peer, k_ + "/mine.pub");
    ASSERT_TRUE(swapped.load());
    ASSERT_EQ(ziz_test::read_file(k_ + "/mine.pub"), other);
    EXPECT_EQ(opened(*peer), sealed_for_me_) << describe_login(con);
}

TEST_F(LoginKeyFile, ChallengesAnswerJudgesTheKeyFileAgain)
{
    auto peer = start(logging_server({}, challenging("code?", "424242")));
    zpi_con* con = new_con();
    ASSERT_EQ(login_cert(con, *peer, k_ + "/mine.pub"), 99) << describe_login(con);
    ASSERT_EQ(::chmod((k_ + "/mine.pub").c_str(), 0666), 0);
    EXPECT_EQ(login(con, addr(*peer), "424242"), -1);
    EXPECT_EQ(describe_login(con), "-70082 'The login certificate is not trusted: '" + k_ +
                                       "/mine.pub' is writable by group or others'; ");
    // Only the first LOGIN, before the file changed, went out.
    EXPECT_EQ(opened(*peer), sealed_for_me_);
    EXPECT_EQ(con->challenge_pending, 0);
    EXPECT_EQ(con->logged_in, 0);
}

}  // namespace
