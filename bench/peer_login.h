/* What the benchmarks against the test peer share: the peer started on a
   script of the caller's, a login of one user and one statement, all let
   go at the end; error says why when any step failed. */
#ifndef ZIZ_BENCH_PEER_LOGIN_H
#define ZIZ_BENCH_PEER_LOGIN_H

#include <memory>
#include <string>
#include <utility>

#include "client/zpi_init.h"
#include "peer.h"
#include <zizorevu/zpi.h>

namespace ziz_bench {

struct PeerLogin {
    std::unique_ptr<ziz_peer::Peer> peer;
    zhenv env = nullptr;
    zhcon con = nullptr;
    zhstmt stmt = nullptr;
    std::string error;

    /* The script gets the user (and server status 4) added. */
    PeerLogin(ziz_peer::Script script, const char* user, const char* password)
    {
        script.server_status = 4;
        script.users = {{user, password}};
        peer = std::make_unique<ziz_peer::Peer>(std::move(script));
        if (!peer->start(&error))
            return;
        zpi_module_init();
        if (zpi_alloc_env(&env) != 0 || zpi_alloc_con(env, &con) != 0) {
            error = "no connection handle";
            return;
        }
        std::string target = "127.0.0.1:" + std::to_string(peer->port());
        std::string u = user;
        std::string p = password;
        if (zpi_login(con, target.data(), u.data(), p.data()) != 0 || zpi_alloc_stmt(con, &stmt) != 0) {
            error = "the login failed";
            stmt = nullptr;
        }
    }
    ~PeerLogin()
    {
        if (stmt != nullptr)
            zpi_free_stmt(stmt);
        if (con != nullptr) {
            zpi_logout(con);
            zpi_free_con(con);
        }
        if (env != nullptr)
            zpi_free_env(env);
    }
    PeerLogin(const PeerLogin&) = delete;
    PeerLogin& operator=(const PeerLogin&) = delete;
};

}  // namespace ziz_bench

#endif
