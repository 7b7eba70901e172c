/* Whole sessions over shared-memory IPC: zpi_login, a command and
   zpi_logout against the test peer's IPC listener in-process and in the
   zqpeer program, a refused handshake, and a server killed in the middle of
   the login. */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "client/module.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_init.h"
#include "client/zpi_login.h"
#include "ipc_listener.h"
#include "peer.h"
#include "peer_child.h"
#include "temp_dir.h"
#include "wait.h"
#include <zizorevu/zpi.h>

namespace {

constexpr char kUser[] = "ALICE";
constexpr char kPassword[] = "Secret#2026";

/* Whether the first private segment (project 5) is attached by both
   sides. */
bool private_attached(const std::string& home)
{
    const int id = shmget(ftok(home.c_str(), 5), 0, 0);
    shmid_ds ds{};
    return id >= 0 && shmctl(id, IPC_STAT, &ds) == 0 && ds.shm_nattch == 2;
}

class IpcSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        zpi_module_init();
        ASSERT_EQ(zpi_alloc_env(&env_), 0);
        ASSERT_EQ(zpi_alloc_con(env_, &hcon_), 0);
        con()->conf.switch_interval = 0;
    }
    void TearDown() override
    {
        if (con()->logged_in)
            zpi_logout(hcon_);
        zpi_free_con(hcon_);
        zpi_free_env(env_);
        ziz_test::remove_ipc_objects(home_.path());
    }
    zpi_con* con() { return static_cast<zpi_con*>(hcon_); }

    /* zpi_login2 with the IPC protocol, as an application asks for it. */
    zreturn login_ipc()
    {
        auto opts = std::make_unique<zpi_login_opts>();
        opts->protocol = 2;
        return zpi_login2(hcon_, const_cast<char*>("localhost"), const_cast<char*>(kUser),
                          const_cast<char*>(kPassword), opts.get());
    }

    zreturn login()
    {
        zreturn rc = -3;
        ziz_test::finishes("the IPC login", [&] { rc = login_ipc(); });
        return rc;
    }

    std::string diag()
    {
        std::string s;
        for (int32_t i = 1; i <= con()->diag.count; ++i) {
            const zpi_diag_rec* r = zpi_get_diag_nth_rec(&con()->diag, i);
            s += std::to_string(r->code) + " " + (r->text != nullptr ? r->text : "") + "; ";
        }
        return s;
    }

    ziz_test::TempDir home_;
    ziz_test::ScopedEnv env_home_{"ZQ_HOME", home_.path().c_str()};
    zhenv env_ = nullptr;
    zhcon hcon_ = nullptr;
};

ziz_peer::Script ipc_server()
{
    ziz_peer::Script s;
    s.users = {{kUser, kPassword}};
    s.server_status = 4;
    s.ipc = 1;
    return s;
}

TEST_F(IpcSession, LogsInWorksAndLogsOutInProcess)
{
    ziz_peer::Peer peer(ipc_server());
    std::string error;
    ASSERT_TRUE(peer.start(&error)) << error;
    ASSERT_EQ(login(), 0) << diag();
    EXPECT_EQ(con()->logged_in, 1);
    EXPECT_EQ(zpi_end_tran(ZSQL_HANDLE_DBC, hcon_, ZSQL_COMMIT), 0) << diag();
    // Nothing crossed TCP: the one session is the IPC listener's.
    EXPECT_EQ(peer.logins(), 1u);
    EXPECT_TRUE(private_attached(home_.path()));

    // The header-only LOGOUT ends the server's session, which removes its
    // private objects.
    EXPECT_EQ(zpi_logout(hcon_), 0) << diag();
    EXPECT_EQ(con()->logged_in, 0);
    EXPECT_TRUE(ziz_test::wait_until(
        [&] { return shmget(ftok(home_.path().c_str(), 5), 0, 0) < 0; }, ziz_test::kWaitMs));
}

TEST_F(IpcSession, ARefusedHandshakeFailsTheLogin)
{
    ziz_peer::Script s = ipc_server();
    s.refuse_connections = 1;
    ziz_peer::Peer peer(std::move(s));
    std::string error;
    ASSERT_TRUE(peer.start(&error)) << error;
    EXPECT_EQ(login(), -1);
    EXPECT_EQ(con()->logged_in, 0);
    EXPECT_EQ(peer.logins(), 0u);
    EXPECT_EQ(peer.connections(), 1u);
    EXPECT_EQ(peer.log_lines(), std::vector<std::string>{"ipc=1 refused"});
}

TEST_F(IpcSession, ZqpeerServesIpcAndItsDeathEndsAWaitingLogin)
{
    {
        ziz_test::PeerChild child(ZIZ_ZQPEER, {"user=ALICE:Secret#2026", "status=4", "ipc=1"});
        ASSERT_NE(child.port(), 0);
        ASSERT_EQ(login(), 0) << diag();
        EXPECT_EQ(zpi_logout(hcon_), 0) << diag();
        EXPECT_EQ(child.stop(), 0);
    }
    // A server that takes the STARTUP request and dies before it answers.
    ziz_test::PeerChild child(ZIZ_ZQPEER, {"user=ALICE:Secret#2026", "status=4", "ipc=1", "rule=200:1:silent"});
    ASSERT_NE(child.port(), 0);
    std::atomic<zreturn> rc{-3};
    std::thread t([&] { rc = login_ipc(); });
    ziz_test::await("the client attached to its private segment",
                    [&] { return private_attached(home_.path()); });
    kill(child.pid(), SIGKILL);
    child.stop();
    ziz_test::await("the login to fail", [&] { return rc.load() != -3; });
    t.join();
    EXPECT_EQ(rc.load(), -1);
    EXPECT_EQ(con()->logged_in, 0);
}

}  // namespace
