/* What the round-trip and failover tests share: a connection logged in to
   a test peer through the library's own login, the peers' scripts, the
   connection's server list set to a chosen set of peers, and liveness
   probes sent through the round trip. */
#ifndef ZIZ_TESTS_CLIENT_RT_FIXTURE_H
#define ZIZ_TESTS_CLIENT_RT_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client/module.h"
#include "client/msgbuf.h"
#include "client/zpi_con.h"
#include "client/zpi_init.h"
#include "client/zpi_login.h"
#include "client/zpi_msg.h"
#include "client/zpi_svr_list.h"
#include "client/zpi_tcp_detect.h"
#include "peer.h"
#include "protocol/msg_hdr.h"
#include "protocol/simple_cmds.h"
#include <zizorevu/zpi.h>

namespace ziz_test {

inline constexpr char kRtUser[] = "SYSDBA";
inline constexpr char kRtPassword[] = "Rt#Secret2026";

/* A single server, open: the best level under every login mode that
   accepts it. */
inline ziz_peer::Script rt_script()
{
    ziz_peer::Script s;
    s.users = {{kRtUser, kRtPassword}};
    s.server_mode = 0;
    s.server_status = 4;
    return s;
}

struct RtPeer {
    explicit RtPeer(ziz_peer::Script s = rt_script()) : peer(std::move(s))
    {
        std::string error;
        EXPECT_TRUE(peer.start(&error)) << error;
    }
    uint16_t port() const { return peer.port(); }
    std::string addr() const { return "127.0.0.1:" + std::to_string(peer.port()); }
    /* Log lines that contain the text. */
    long count(const std::string& text) const
    {
        const auto lines = peer.log_lines();
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(text) != std::string::npos;
        });
    }
    ziz_peer::Peer peer;
};

/* An environment and a connection of the running library, freed at the
   end; settings are set on the record before the login. */
class RtSession {
public:
    RtSession()
    {
        zpi_module_init();
        EXPECT_EQ(zpi_alloc_handle(ZSQL_HANDLE_ENV, nullptr, &env_), ZSQL_SUCCESS);
        EXPECT_EQ(zpi_alloc_handle(ZSQL_HANDLE_DBC, env_, &hcon_), ZSQL_SUCCESS);
        con = static_cast<zpi_con*>(hcon_);
        con->conf.auto_reconnect = 0;
        con->conf.switch_times = 1;
        con->conf.switch_interval = 0;
        con->conf.ep_selector = 1;
    }
    ~RtSession()
    {
        for (msgbuf* b : bufs_)
            zpi_release_con_msgbuf(con, b);
        con->logged_in = 0;
        EXPECT_EQ(zpi_free_handle(ZSQL_HANDLE_DBC, hcon_), ZSQL_SUCCESS);
        EXPECT_EQ(zpi_free_handle(ZSQL_HANDLE_ENV, env_), ZSQL_SUCCESS);
        /* The first environment started the TCP-detect thread: stop it, so
           that no thread outlives the test for tests that reset the module
           record. */
        zpi_destroy_tcp_detect_thread();
    }
    RtSession(const RtSession&) = delete;
    RtSession& operator=(const RtSession&) = delete;

    int32_t login(const std::string& server)
    {
        return zpi_login_inner(con, server.c_str(), kRtUser, kRtPassword);
    }

    /* The connection's server list becomes these servers, in order. */
    void set_list(const std::vector<std::string>& servers)
    {
        zpi_reset_con_svc(&con->svr_lst);
        snprintf(con->svr_lst.name, sizeof con->svr_lst.name, "rt_list_%p",
                 static_cast<void*>(con));
        for (const std::string& s : servers) {
            const size_t colon = s.rfind(':');
            const std::string host = s.substr(0, colon);
            const auto port = static_cast<uint16_t>(std::stoi(s.substr(colon + 1)));
            EXPECT_EQ(zpi_set_ip_info(&con->svr_lst, host.c_str(), port, port), 70000);
        }
    }

    /* A buffer of the connection's pool, released at the end. */
    msgbuf* buffer()
    {
        msgbuf* b = zpi_alloc_con_msgbuf(con);
        bufs_.push_back(b);
        return b;
    }

    /* A liveness probe through the round trip on a fresh request. */
    int32_t probe(msgbuf* buf)
    {
        msgbuf_reset(buf);
        EXPECT_EQ(zpi_req_nsimple(buf, CMD_ALIVE, nullptr), 0);
        return zpi_msg(con, buf);
    }
    int32_t probe() { return probe(buffer()); }

    zpi_con* con = nullptr;

private:
    zhenv env_ = nullptr;
    zhcon hcon_ = nullptr;
    std::vector<msgbuf*> bufs_;
};

}  // namespace ziz_test

#endif
