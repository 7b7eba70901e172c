/* Logins per second over loopback: zpi_login against the protocol test
   peer (connect, STARTUP, LOGIN, then the session closed), beside libpq's
   PQconnectdb and PQfinish against the PostgreSQL server that scripts/bench
   starts (its connection text in ZIZ_BENCH_PG_CONNINFO; without it that
   half is skipped). peer_bench gives the same peer's raw login. */
#include <benchmark/benchmark.h>

#include <libpq-fe.h>

#include <cstdlib>
#include <string>

#include "client/zpi_con.h"
#include "client/zpi_init.h"
#include "client/zpi_login.h"
#include "peer.h"
#include <zizorevu/zpi.h>

namespace {

constexpr char kUser[] = "SYSDBA";
constexpr char kPassword[] = "Secret#2026";

void BM_ZpiLogin(benchmark::State& state)
{
    ziz_peer::Script script;
    script.server_status = 4;
    script.users = {{kUser, kPassword}};
    ziz_peer::Peer peer(std::move(script));
    std::string error;
    if (!peer.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    zpi_module_init();
    zhenv env = nullptr;
    zhcon con = nullptr;
    if (zpi_alloc_env(&env) != 0 || zpi_alloc_con(env, &con) != 0) {
        state.SkipWithError("no connection handle");
        return;
    }
    auto* c = static_cast<zpi_con*>(con);
    std::string target = "127.0.0.1:" + std::to_string(peer.port());
    for (auto _ : state) {
        const zreturn rc = zpi_login(con, target.data(), const_cast<char*>(kUser),
                                     const_cast<char*>(kPassword));
        if (!ZSQL_SUCCEEDED(rc)) {
            state.SkipWithError("a login failed");
            break;
        }
        zpi_free_con_svr(c, 1);
        zpi_set_con_logout(c);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    zpi_free_con(con);
    zpi_free_env(env);
}
BENCHMARK(BM_ZpiLogin)->UseRealTime();

/* The reference: a libpq connection made and closed. */
void BM_PqConnectFinish(benchmark::State& state)
{
    const char* conninfo = std::getenv("ZIZ_BENCH_PG_CONNINFO");
    if (conninfo == nullptr || conninfo[0] == '\0') {
        state.SkipWithError("ZIZ_BENCH_PG_CONNINFO is not set");
        return;
    }
    for (auto _ : state) {
        PGconn* pg = PQconnectdb(conninfo);
        const bool ok = PQstatus(pg) == CONNECTION_OK;
        PQfinish(pg);
        if (!ok) {
            state.SkipWithError("a PostgreSQL connection failed");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_PqConnectFinish)->UseRealTime();

}  // namespace
