/* A service of the connection's own service file against test peers, as
   an application sets it up: which single server each LOGIN_MODE takes at
   once and which only after every round, and where the reads of a session
   go with and without read-write separation when the primary has a
   standby. */
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "english_con.h"
#include "peer.h"
#include "temp_dir.h"
#include "wait.h"
#include <zizorevu/zpi.h>

namespace {

constexpr char kRwUser[] = "ALICE";
constexpr char kRwPassword[] = "Secret#2026";

int64_t mono_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

size_t peer_lines_with(const ziz_peer::Peer& p, const std::string& part)
{
    const auto lines = p.log_lines();
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(part) != std::string::npos;
    }));
}

class ServiceFile : public ziz_test::EnglishCon {
protected:
    std::unique_ptr<ziz_peer::Peer> start(uint16_t mode, uint16_t status, uint8_t lag = 0,
                                          const ziz_peer::Peer* standby = nullptr)
    {
        ziz_peer::Script s;
        s.server_mode = mode;
        s.server_status = status;
        s.lag_flag = lag;
        s.users = {{kRwUser, kRwPassword}};
        if (standby != nullptr) {
            s.rw_partner = true;
            s.rw_addr = "127.0.0.1";
            s.rw_port = standby->port();
        }
        auto p = std::make_unique<ziz_peer::Peer>(std::move(s));
        std::string error;
        EXPECT_TRUE(p->start(&error)) << error;
        return p;
    }

    /* The service "svc" of one server with the section's settings, in a
       service file of the connection's own folder. */
    void service(const ziz_peer::Peer& server, const std::string& settings)
    {
        dir_.write("zi_vir.conf", "svc=(127.0.0.1:" + std::to_string(server.port()) + ")\n[svc]\n" + settings);
        ASSERT_EQ(zpi_set_con_attr(con_, ZSQL_ATTR_SVC_CONF_DIR, const_cast<char*>(dir_.path().c_str()),
                                   ZSQL_NTS),
                  ZSQL_SUCCESS);
    }

    zreturn login()
    {
        zreturn rc = -3;
        ziz_test::finishes("the login", [&] {
            rc = zpi_login(con_, const_cast<char*>("svc"), const_cast<char*>(kRwUser),
                           const_cast<char*>(kRwPassword));
        });
        return rc;
    }

    std::string first_diag()
    {
        szint4 code = 0;
        char text[512] = "";
        if (zpi_get_diag_rec(ZSQL_HANDLE_DBC, con_, 1, &code, text, static_cast<szint2>(sizeof text), nullptr) !=
            ZSQL_SUCCESS)
            return "";
        return std::to_string(code) + " " + text;
    }

    ziz_test::TempDir dir_;
};

/* With SWITCH_TIMES=(3) a login takes a server of level 0 at once, one of
   level 1 or 2 after the first round, and goes through every round,
   logging in to the server once a round, for one of a higher level; a
   server the mode never takes fails the login after every round. */
TEST_F(ServiceFile, LoginModeDecidesHowManyRoundsASingleServerTakes)
{
    constexpr int kInterval = 150;
    const struct {
        const char* what;
        uint16_t mode, status;
        uint8_t lag;
        const char* login_mode;  /* nullptr: the default */
        zreturn rc;
        size_t logins;
        const char* diag;  /* the first record's code and text, "" for none */
    } cases[] = {
        {"an open primary, default mode", 1, 4, 0, nullptr, ZSQL_SUCCESS, 3, ""},
        {"an open primary, mode 1", 1, 4, 0, "1", ZSQL_SUCCESS, 1, ""},
        {"an open primary, mode 0", 1, 4, 0, "0", ZSQL_SUCCESS, 1, ""},
        {"a mounted primary, mode 1", 1, 3, 0, "1", ZSQL_SUCCESS_WITH_INFO, 1, "70009 "},
        {"an open single server, default mode", 0, 4, 0, nullptr, ZSQL_SUCCESS, 1, ""},
        {"an open single server, mode 0", 0, 4, 0, "0", ZSQL_SUCCESS, 3, ""},
        {"an open single server, mode 1", 0, 4, 0, "1", ZSQL_ERROR, 3,
         "-70019 No matching server to login"},
        {"an open standby, default mode", 2, 4, 0, nullptr, ZSQL_SUCCESS_WITH_INFO, 3, "70011 "},
        {"an open standby, mode 2", 2, 4, 0, "2", ZSQL_SUCCESS_WITH_INFO, 1, "70011 "},
        {"an open standby that lags, mode 2", 2, 4, 1, "2", ZSQL_SUCCESS_WITH_INFO, 1, "70011 "},
        {"an open standby, mode 3", 2, 4, 0, "3", ZSQL_SUCCESS_WITH_INFO, 1, "70011 "},
        {"a server that reports no state", 1, 0, 0, "1", ZSQL_ERROR, 3, "-70019 No matching server to login"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto server = start(c.mode, c.status, c.lag);
        std::string settings = "SWITCH_TIMES=(3)\nSWITCH_INTERVAL=(" + std::to_string(kInterval) + ")\n";
        if (c.login_mode != nullptr)
            settings += "LOGIN_MODE=(" + std::string(c.login_mode) + ")\n";
        service(*server, settings);
        const int64_t t0 = mono_ms();
        EXPECT_EQ(login(), c.rc) << first_diag();
        const int64_t took = mono_ms() - t0;
        EXPECT_EQ(peer_lines_with(*server, "LOGIN user=ALICE"), c.logins);
        const std::string diag = first_diag();
        EXPECT_EQ(diag.substr(0, std::strlen(c.diag)), c.diag);
        if (c.diag[0] == '\0') {
            EXPECT_EQ(diag, "");
        }
        /* Every round after the first begins with the pause. */
        if (c.logins == 3) {
            EXPECT_GE(took, 2 * kInterval);
        }
        if (c.rc != ZSQL_ERROR) {
            EXPECT_EQ(zpi_logout(con_), ZSQL_SUCCESS);
        }
        server->stop();
    }
}

/* A primary that has a standby names it only to a session that asks for
   read-write separation: RW_SEPARATE=(0) keeps every read on the primary,
   RW_SEPARATE=(1) sends most of them (RW_PERCENT=(25) on the primary) to
   the standby. */
TEST_F(ServiceFile, ReadsGoToTheStandbyOnlyUnderSeparation)
{
    constexpr int kReads = 20;
    const struct {
        const char* rw_separate;
        bool split;
    } cases[] = {{"0", false}, {"1", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("RW_SEPARATE=(") + c.rw_separate + ")");
        auto standby = start(2, 4);
        auto primary = start(1, 4, 0, standby.get());
        service(*primary, std::string("RW_SEPARATE=(") + c.rw_separate + ")\nRW_PERCENT=(25)\n");
        ASSERT_EQ(login(), ZSQL_SUCCESS) << first_diag();
        for (int i = 0; i < kReads; ++i) {
            zhstmt stmt = nullptr;
            ASSERT_EQ(zpi_alloc_stmt(con_, &stmt), ZSQL_SUCCESS);
            EXPECT_EQ(zpi_exec_direct(stmt, const_cast<char*>("SELECT 'read' AS what")), ZSQL_SUCCESS) << i;
            EXPECT_EQ(zpi_fetch(stmt, nullptr), ZSQL_SUCCESS) << i;
            EXPECT_EQ(zpi_free_stmt(stmt), ZSQL_SUCCESS);
        }
        const size_t at_standby = peer_lines_with(*standby, "sql=SELECT 'read'");
        const size_t at_primary = peer_lines_with(*primary, "sql=SELECT 'read'");
        EXPECT_EQ(at_primary + at_standby, static_cast<size_t>(kReads));
        if (c.split) {
            EXPECT_EQ(peer_lines_with(*standby, "LOGIN user=ALICE"), 1u);
            EXPECT_GT(at_primary, 0u);
            EXPECT_GT(at_standby, at_primary);
        } else {
            EXPECT_EQ(standby->connections(), 0u) << "no session on the standby";
            EXPECT_EQ(at_standby, 0u);
        }
        EXPECT_EQ(peer_lines_with(*primary, " rw_separate=" + std::string(c.rw_separate) + " "), 1u);
        EXPECT_EQ(zpi_logout(con_), ZSQL_SUCCESS);
        primary->stop();
        standby->stop();
    }
}

}  // namespace
