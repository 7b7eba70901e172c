/* Connection attributes that act on a logged-in session, against the
   protocol test peer: the isolation level goes out as the session
   isolation request, autocommit commits the open work first and stays off
   when that commit fails, and the dead-connection probe. The peer's
   request log shows what went out. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/module.h"
#include "client/zpi_attr.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_init.h"
#include "client/zpi_login.h"
#include "english_con.h"
#include "peer.h"
#include "wait.h"
#include <zizorevu/zpi.h>

namespace {

using ziz_peer::Peer;
using ziz_peer::Rule;
using ziz_peer::Script;

constexpr char kUser[] = "ALICE";
constexpr char kPassword[] = "Secret#2026";
constexpr int32_t kPeerCode = -6001;

zpointer peer_ival(int64_t v) { return reinterpret_cast<zpointer>(static_cast<intptr_t>(v)); }

std::vector<int32_t> codes(const zpi_con* con)
{
    std::vector<int32_t> out;
    auto* diag = const_cast<zpi_diag*>(&con->diag);
    for (int32_t i = 1; i <= diag->count; ++i)
        out.push_back(zpi_get_diag_nth_rec(diag, i)->code);
    return out;
}

class AttrPeer : public ziz_test::EnglishCon {
protected:
    void SetUp() override
    {
        EnglishCon::SetUp();
        c()->conf.switch_interval = 0;
    }


    /* A single open server that knows the user, with the given faults. */
    static Script server(std::vector<Rule> rules = {}, uint16_t mode = 0)
    {
        Script s;
        s.server_mode = mode;
        s.server_status = 4;
        s.users = {{kUser, kPassword}};
        s.rules = std::move(rules);
        return s;
    }
    static std::unique_ptr<Peer> run(Script s)
    {
        auto p = std::make_unique<Peer>(std::move(s));
        std::string error;
        EXPECT_TRUE(p->start(&error)) << error;
        return p;
    }
    void start(std::vector<Rule> rules = {}) { peer_ = run(server(std::move(rules))); }

    void login()
    {
        const std::string target = "127.0.0.1:" + std::to_string(peer_->port());
        zreturn rc = -3;
        ziz_test::finishes("the login", [&] {
            rc = zpi_login(con_, const_cast<char*>(target.c_str()), const_cast<char*>(kUser),
                           const_cast<char*>(kPassword));
        });
        ASSERT_EQ(rc, 0);
    }

    /* Requests of a kind the peer logged; the log is written on the peer's
       thread before the answer leaves, so it is complete once the client
       has its answer. */
    std::vector<std::string> lines(const std::string& part) const { return lines(*peer_, part); }
    static std::vector<std::string> lines(const Peer& p, const std::string& part)
    {
        std::vector<std::string> out;
        for (const std::string& l : p.log_lines())
            if (l.find(part) != std::string::npos)
                out.push_back(l);
        return out;
    }

    zreturn set(szint4 id, int64_t v)
    {
        zreturn rc = -3;
        ziz_test::finishes("the attribute call", [&] { rc = zpi_set_con_attr(con_, id, peer_ival(v), 0); });
        return rc;
    }
    int32_t get4(szint4 id)
    {
        int32_t v = -1;
        EXPECT_EQ(zpi_get_con_attr(con_, id, &v, 4, nullptr), ZSQL_SUCCESS) << id;
        return v;
    }

    std::unique_ptr<Peer> peer_;
};

TEST_F(AttrPeer, IsolationGoesOutAsTheSessionIsolationRequest)
{
    start({Rule{52, 2, Rule::Act::Error, kPeerCode, "isolation refused", 0}});
    /* Before the login the level is only kept. */
    ASSERT_EQ(set(ZSQL_ATTR_TXN_ISOLATION, 0), ZSQL_SUCCESS);
    EXPECT_EQ(peer_->connections(), 0u);
    ASSERT_EQ(set(ZSQL_ATTR_TXN_ISOLATION, 1), ZSQL_SUCCESS);
    login();

    EXPECT_EQ(set(ZSQL_ATTR_TXN_ISOLATION, 3), ZSQL_SUCCESS);
    EXPECT_TRUE(codes(c()).empty());
    const auto sent = lines("SET_SESS_ISO");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("level=3"), std::string::npos) << sent[0];
    EXPECT_EQ(get4(ZSQL_ATTR_TXN_ISOLATION), 3);

    /* The level the session has sends nothing. */
    EXPECT_EQ(set(ZSQL_ATTR_TXN_ISOLATION, 3), ZSQL_SUCCESS);
    EXPECT_EQ(lines("SET_SESS_ISO").size(), 1u);

    /* The server's refusal reaches the application; the level stays. */
    EXPECT_EQ(set(ZSQL_ATTR_TXN_ISOLATION, 1), ZSQL_ERROR);
    EXPECT_EQ(codes(c()), std::vector<int32_t>{kPeerCode});
    EXPECT_EQ(lines("SET_SESS_ISO").size(), 2u);
    EXPECT_EQ(get4(ZSQL_ATTR_TXN_ISOLATION), 3);

    EXPECT_EQ(set(ZSQL_ATTR_TXN_ISOLATION, 1), ZSQL_SUCCESS);
    EXPECT_EQ(get4(ZSQL_ATTR_TXN_ISOLATION), 1);
    EXPECT_EQ(lines("SET_SESS_ISO").size(), 3u);
    EXPECT_EQ(lines("level=1").size(), 1u);
}

TEST_F(AttrPeer, IsolationReachesTheStandbyOfAReadWriteSeparatedConnection)
{
    auto standby = run(server({Rule{52, 1, Rule::Act::Error, kPeerCode, "not here", 0}}, 2));
    Script s = server({}, 1);
    s.rw_partner = true;
    s.rw_addr = "127.0.0.1";
    s.rw_port = standby->port();
    peer_ = run(std::move(s));
    ASSERT_EQ(set(ZSQL_ATTR_RWSEPARATE, 1), ZSQL_SUCCESS);
    ASSERT_EQ(set(ZSQL_ATTR_RWSEPARATE_PERCENT, 25), ZSQL_SUCCESS);
    login();
    ASSERT_EQ(c()->standby_active, 1);
    EXPECT_EQ(get4(ZSQL_ATTR_RWSEPARATE), 1);

    /* The standby refuses: the call still succeeds and the connection
       keeps its requests on the primary. */
    EXPECT_EQ(set(ZSQL_ATTR_TXN_ISOLATION, 0), ZSQL_SUCCESS);
    EXPECT_TRUE(codes(c()).empty());
    EXPECT_EQ(lines("level=0").size(), 1u);
    EXPECT_EQ(lines(*standby, "SET_SESS_ISO").size(), 1u);
    EXPECT_EQ(c()->primary_pinned, 1);

    /* The standby takes the next level: the mark goes. */
    EXPECT_EQ(set(ZSQL_ATTR_TXN_ISOLATION, 1), ZSQL_SUCCESS);
    EXPECT_EQ(lines(*standby, "level=1").size(), 1u);
    EXPECT_EQ(c()->primary_pinned, 0);

    /* Serializable goes to the primary alone and brings the connection
       back to it. */
    EXPECT_EQ(set(ZSQL_ATTR_TXN_ISOLATION, 3), ZSQL_SUCCESS);
    EXPECT_EQ(lines("level=3").size(), 1u);
    EXPECT_EQ(lines(*standby, "SET_SESS_ISO").size(), 2u);
    EXPECT_EQ(c()->svr_index, static_cast<uint32_t>(ZPI_SVR_PRIMARY));
    EXPECT_EQ(get4(ZSQL_ATTR_TXN_ISOLATION), 3);
    peer_->stop();
    standby->stop();
}

TEST_F(AttrPeer, AutocommitCommitsTheOpenWorkAndStaysOffWhenThatFails)
{
    start({Rule{8, 1, Rule::Act::Error, kPeerCode, "commit refused", 0}});
    login();

    /* Already on: nothing goes out. */
    EXPECT_EQ(set(ZSQL_ATTR_AUTOCOMMIT, 1), ZSQL_SUCCESS);
    EXPECT_TRUE(lines("COMMIT").empty());

    ASSERT_EQ(set(ZSQL_ATTR_AUTOCOMMIT, 0), ZSQL_SUCCESS);
    EXPECT_EQ(get4(ZSQL_ATTR_TRX_STATE), 0);
    /* Work in manual-commit mode leaves the transaction open (statement
       execution clears this flag). */
    c()->trx_clean = 0;
    EXPECT_EQ(get4(ZSQL_ATTR_TRX_STATE), 1);

    EXPECT_EQ(set(ZSQL_ATTR_AUTOCOMMIT, 1), ZSQL_ERROR);
    const std::vector<int32_t> got = codes(c());
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), kPeerCode);
    EXPECT_EQ(got.back(), -70022);
    EXPECT_EQ(lines("COMMIT").size(), 1u);
    EXPECT_EQ(get4(ZSQL_ATTR_AUTOCOMMIT), 0);
    EXPECT_EQ(get4(ZSQL_ATTR_TRX_STATE), 1);

    /* The next try commits and switches. */
    EXPECT_EQ(set(ZSQL_ATTR_AUTOCOMMIT, 1), ZSQL_SUCCESS);
    EXPECT_TRUE(codes(c()).empty());
    EXPECT_EQ(lines("COMMIT").size(), 2u);
    EXPECT_EQ(get4(ZSQL_ATTR_AUTOCOMMIT), 1);
    EXPECT_EQ(get4(ZSQL_ATTR_TRX_STATE), 0);
}

TEST_F(AttrPeer, SessionTextsAfterALogin)
{
    start();
    char buf[64];
    szint4 len = 0;
    EXPECT_EQ(zpi_get_con_attr(con_, ZSQL_ATTR_LOGIN_USER, buf, 4, &len), ZSQL_ERROR);
    EXPECT_EQ(codes(c()), std::vector<int32_t>{-70025});
    login();

    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(zpi_get_con_attr(con_, ZSQL_ATTR_LOGIN_USER, buf, 4, &len), ZSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::string(buf, 5), std::string("ALI\0x", 5));
    EXPECT_EQ(len, 5);
    EXPECT_EQ(codes(c()), std::vector<int32_t>{70004});

    /* The peer's LOGIN answer names the instance and the catalog. */
    EXPECT_EQ(zpi_get_con_attr(con_, ZSQL_ATTR_INSTANCE_NAME, buf, sizeof buf, &len), ZSQL_SUCCESS);
    EXPECT_STREQ(buf, "ZQSVR");
    EXPECT_EQ(zpi_get_con_attr(con_, ZSQL_ATTR_CURRENT_CATALOG, buf, sizeof buf, &len), ZSQL_SUCCESS);
    EXPECT_STREQ(buf, "ZQ");
    EXPECT_EQ(zpi_get_con_attr(con_, ZSQL_ATTR_SERVER_VERSION, buf, sizeof buf, &len), ZSQL_SUCCESS);
    EXPECT_NE(std::string(buf).find("8.1.3.100"), std::string::npos) << buf;

    /* Settings for the login are refused while logged in. */
    char app[] = "late";
    EXPECT_EQ(zpi_set_con_attr(con_, ZSQL_ATTR_APP_NAME, app, ZSQL_NTS), ZSQL_ERROR);
    EXPECT_EQ(codes(c()), std::vector<int32_t>{-70024});
}

TEST_F(AttrPeer, DeadConnectionProbesTheSession)
{
    start();
    EXPECT_EQ(get4(ZSQL_ATTR_CONNECTION_DEAD), 1);
    login();
    EXPECT_EQ(get4(ZSQL_ATTR_CONNECTION_DEAD), 0);
    EXPECT_EQ(lines("ALIVE").size(), 1u);

    /* A server too old for the probe is not asked. */
    const uint32_t version = c()->primary->key.svr_version_no;
    c()->primary->key.svr_version_no = ZPI_ATTR_DEAD_CHECK_MIN_VERSION - 1;
    int32_t v = -1;
    EXPECT_EQ(zpi_get_con_attr(con_, ZSQL_ATTR_CONNECTION_DEAD, &v, 4, nullptr), ZSQL_ERROR);
    EXPECT_EQ(codes(c()), std::vector<int32_t>{-70054});
    EXPECT_EQ(lines("ALIVE").size(), 1u);
    c()->primary->key.svr_version_no = version;

    peer_->stop();
    EXPECT_EQ(get4(ZSQL_ATTR_CONNECTION_DEAD), 1);
}

}  // namespace
