/* Connection attributes that act on a logged-in session, against the
   protocol test peer: the isolation level goes out as the session
   isolation request, autocommit commits the open work first and stays off
   when that commit fails, and the dead-connection probe. The peer's
   request log shows what went out. */
#include <gtest/gtest.h>

#include <algorithm>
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

zpointer ival(int64_t v) { return reinterpret_cast<zpointer>(static_cast<intptr_t>(v)); }

std::vector<int32_t> codes(const zpi_con* con)
{
    std::vector<int32_t> out;
    auto* diag = const_cast<zpi_diag*>(&con->diag);
    for (int32_t i = 1; i <= diag->count; ++i)
        out.push_back(zpi_get_diag_nth_rec(diag, i)->code);
    return out;
}

class AttrPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(zpi_module_init(), 0);
        lang_ = zpi_mdl_get_langid();
        code_ = zpi_mdl_get_local_coding();
        zpi_mdl_set_langid(ZPI_LANG_EN);
        zpi_mdl_set_local_coding(1);
        ASSERT_EQ(zpi_alloc_env(&env_), 0);
        ASSERT_EQ(zpi_alloc_con(env_, &con_), 0);
        c()->conf.switch_interval = 0;
    }
    void TearDown() override
    {
        zpi_free_con_svr(c(), 1);
        if (c()->logged_in)
            zpi_set_con_logout(c());
        EXPECT_EQ(zpi_free_con(con_), 0);
        EXPECT_EQ(zpi_free_env(env_), 0);
        zpi_mdl_set_langid(lang_);
        zpi_mdl_set_local_coding(code_);
    }

    zpi_con* c() const { return static_cast<zpi_con*>(con_); }

    /* A single open server that knows the user, with the given faults. */
    void start(std::vector<Rule> rules = {})
    {
        Script s;
        s.server_status = 4;
        s.users = {{kUser, kPassword}};
        s.rules = std::move(rules);
        peer_ = std::make_unique<Peer>(std::move(s));
        std::string error;
        ASSERT_TRUE(peer_->start(&error)) << error;
    }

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
    std::vector<std::string> lines(const std::string& part) const
    {
        std::vector<std::string> out;
        for (const std::string& l : peer_->log_lines())
            if (l.find(part) != std::string::npos)
                out.push_back(l);
        return out;
    }

    zreturn set(szint4 id, int64_t v)
    {
        zreturn rc = -3;
        ziz_test::finishes("the attribute call", [&] { rc = zpi_set_con_attr(con_, id, ival(v), 0); });
        return rc;
    }
    int32_t get4(szint4 id)
    {
        int32_t v = -1;
        EXPECT_EQ(zpi_get_con_attr(con_, id, &v, 4, nullptr), ZSQL_SUCCESS) << id;
        return v;
    }

    zhenv env_ = nullptr;
    zhcon con_ = nullptr;
    std::unique_ptr<Peer> peer_;
    int32_t lang_ = 0;
    int32_t code_ = 0;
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
