/* Whole sessions over the transports without a stream socket, against
   the test peer in-process and in the zqpeer program: shared-memory IPC
   (login, a command and the header-only logout, a refused handshake, a
   server killed in the middle of the login) and reliable UDP (the
   negotiation answered from a new port, then the same transfer code on both
   sides, and a refused negotiation) and RDMA on the stand-in libraries (a
   client listener in-process). */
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
#include "net/vioudp.h"
#include "peer.h"
#include "peer_child.h"
#include "rdma_stand_in.h"
#include "temp_dir.h"
#include "wait.h"
#include <zizorevu/zpi.h>

namespace {

constexpr char kTransportUser[] = "ALICE";
constexpr char kTransportPassword[] = "Secret#2026";

/* Whether the first private segment (project 5) is attached by both
   sides. */
bool private_attached(const std::string& home)
{
    const int id = shmget(ftok(home.c_str(), 5), 0, 0);
    shmid_ds ds{};
    return id >= 0 && shmctl(id, IPC_STAT, &ds) == 0 && ds.shm_nattch == 2;
}

/* A connection of the module's environment that logs in with
   zpi_login2 and the protocol asked for, as an application does. */
class Session : public ::testing::Test {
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
    }
    zpi_con* con() { return static_cast<zpi_con*>(hcon_); }

    zreturn login_low(uint16_t protocol, const std::string& server)
    {
        auto opts = std::make_unique<zpi_login_opts>();
        opts->protocol = protocol;
        return zpi_login2(hcon_, const_cast<char*>(server.c_str()), const_cast<char*>(kTransportUser),
                          const_cast<char*>(kTransportPassword), opts.get());
    }

    zreturn login_with(uint16_t protocol, const std::string& server)
    {
        zreturn rc = -3;
        ziz_test::finishes("the login", [&] { rc = login_low(protocol, server); });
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

    zhenv env_ = nullptr;
    zhcon hcon_ = nullptr;
};

/* IPC keys come from ZQ_HOME: a folder of the test's own. */
class IpcSession : public Session {
protected:
    void TearDown() override
    {
        Session::TearDown();
        ziz_test::remove_ipc_objects(home_.path());
    }
    zreturn login_ipc() { return login_low(2, "localhost"); }
    zreturn login() { return login_with(2, "localhost"); }

    ziz_test::TempDir home_;
    ziz_test::ScopedEnv env_home_{"ZQ_HOME", home_.path().c_str()};
};

class UdpSession : public Session {
protected:
    zreturn login(uint16_t port) { return login_with(1, "127.0.0.1:" + std::to_string(port)); }
};

ziz_peer::Script ipc_server()
{
    ziz_peer::Script s;
    s.users = {{kTransportUser, kTransportPassword}};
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
    // The peer counts once its answer is out, after the client has it.
    EXPECT_TRUE(ziz_test::wait_until([&] { return peer.logins() == 1; }, 2000));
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

ziz_peer::Script udp_server()
{
    ziz_peer::Script s;
    s.users = {{kTransportUser, kTransportPassword}};
    s.server_status = 4;
    s.udp = 1;
    return s;
}

TEST_F(UdpSession, LogsInCommitsAndLogsOut)
{
    ziz_peer::Peer peer(udp_server());
    std::string error;
    ASSERT_TRUE(peer.start(&error)) << error;
    ASSERT_EQ(login(peer.port()), 0) << diag();
    EXPECT_EQ(con()->logged_in, 1);
    comm_port* port = &con()->primary->port->port;
    EXPECT_EQ(zq_vio_type(&port->vio), COMM_VIO_UDP);
    EXPECT_NE(port->vio.udp_ctx, nullptr);
    // The module's detect thread runs from the first UDP login on.
    EXPECT_EQ(__atomic_load_n(&zpi_mdl_get_udp_sys()->state, __ATOMIC_ACQUIRE), VIOUDP_THREAD_RUNNING);
    EXPECT_EQ(zpi_end_tran(ZSQL_HANDLE_DBC, hcon_, ZSQL_COMMIT), 0) << diag();
    // The peer counts once its answer is out, after the client has it.
    EXPECT_TRUE(ziz_test::wait_until([&] { return peer.logins() == 1; }, 2000));
    EXPECT_EQ(zpi_logout(hcon_), 0) << diag();
    EXPECT_EQ(con()->logged_in, 0);
}

TEST_F(UdpSession, ARefusedNegotiationFailsTheLogin)
{
    ziz_peer::Script s = udp_server();
    s.refuse_connections = 1;
    ziz_peer::Peer peer(std::move(s));
    std::string error;
    ASSERT_TRUE(peer.start(&error)) << error;
    EXPECT_EQ(login(peer.port()), -1);
    EXPECT_EQ(peer.logins(), 0u);
    EXPECT_EQ(peer.log_lines(), std::vector<std::string>{"udp=1 refused"});
}

TEST_F(UdpSession, ZqpeerServesUdp)
{
    ziz_test::PeerChild child(ZIZ_ZQPEER, {"user=ALICE:Secret#2026", "status=4", "udp=1"});
    ASSERT_NE(child.port(), 0);
    ASSERT_EQ(login(child.port()), 0) << diag();
    EXPECT_EQ(zpi_end_tran(ZSQL_HANDLE_DBC, hcon_, ZSQL_COMMIT), 0) << diag();
    EXPECT_EQ(zpi_logout(hcon_), 0) << diag();
    EXPECT_EQ(child.stop(), 0);
}

class RdmaSession : public Session {
protected:
    zreturn login(uint16_t port) { return login_with(3, "127.0.0.1:" + std::to_string(port)); }
    ziz_test::RdmaStandIn rdma_;
};

ziz_peer::Script rdma_server()
{
    ziz_peer::Script s;
    s.users = {{kTransportUser, kTransportPassword}};
    s.server_status = 4;
    s.rdma = 1;
    return s;
}

TEST_F(RdmaSession, LogsInCommitsAndLogsOut)
{
    ziz_peer::Peer peer(rdma_server());
    std::string error;
    ASSERT_TRUE(peer.start(&error)) << error;
    ASSERT_EQ(login(peer.port()), 0) << diag();
    EXPECT_EQ(con()->logged_in, 1);
    comm_port* port = &con()->primary->port->port;
    EXPECT_EQ(zq_vio_type(&port->vio), COMM_VIO_RDMA);
    EXPECT_NE(port->vio.rdma_res, nullptr);
    EXPECT_EQ(zpi_end_tran(ZSQL_HANDLE_DBC, hcon_, ZSQL_COMMIT), 0) << diag();
    EXPECT_TRUE(ziz_test::wait_until([&] { return peer.logins() == 1; }, 2000));
    EXPECT_EQ(zpi_logout(hcon_), 0) << diag();
    EXPECT_EQ(con()->logged_in, 0);
    // STARTUP and LOGIN, each way, crossed as blocks; on client-protocol
    // connections every send waits for its own completion.
    const ziz_test::RdmaStats s = rdma_.stats();
    EXPECT_GE(s.sends, 4);
    EXPECT_EQ(s.signalled, s.sends);
    EXPECT_EQ(rdma_.stats().accepted, 1);
    peer.stop();
    EXPECT_EQ(rdma_.stats().live_qps, 0);
}

TEST_F(RdmaSession, ARefusedConnectionFailsTheLogin)
{
    ziz_peer::Script s = rdma_server();
    s.refuse_connections = 1;
    ziz_peer::Peer peer(std::move(s));
    std::string error;
    ASSERT_TRUE(peer.start(&error)) << error;
    EXPECT_EQ(login(peer.port()), -1);
    EXPECT_EQ(con()->logged_in, 0);
    EXPECT_EQ(peer.logins(), 0u);
    EXPECT_EQ(peer.log_lines(), std::vector<std::string>{"rdma=1 refused"});
}

}  // namespace
