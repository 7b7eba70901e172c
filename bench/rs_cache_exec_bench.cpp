/* A repeated execution of one prepared query with one bound parameter,
   through the test peer: answered from the client's result-set cache (the
   statement prepared again, which the cache answers, so that its
   executions are looked up there), beside the same execution sent to the
   peer (no cache), and beside
   libpq's PQexecPrepared against PostgreSQL (ZIZ_BENCH_PG_CONNINFO). Each
   iteration executes, reads the one row's value and closes the result. */
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstring>
#include <string>

#include "client/zpi_rs_cache.h"
#include "client/zpi_stmt.h"
#include "pg_connect.h"
#include "peer_login.h"
#include <zizorevu/zpi.h>

namespace {

constexpr char kCacheUser[] = "BENCH";
constexpr char kCachePassword[] = "Bench#2026";
constexpr int kCacheRows = 1000;

/* A peer whose table t holds kCacheRows rows, the query prepared and its
   parameter bound to id 500. */
struct CacheSession : ziz_bench::PeerLogin {
    int32_t id = 500;
    slength id_ind = 4;

    explicit CacheSession(bool cached) : PeerLogin(script(cached), kCacheUser, kCachePassword)
    {
        if (stmt == nullptr)
            return;
        std::string create = "CREATE TABLE t(id INT, name VARCHAR(20))";
        std::string fill = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                           std::to_string(kCacheRows) + ") INSERT INTO t SELECT i, 'name' || i FROM n";
        std::string query = "SELECT name FROM t WHERE id = ?";
        if (zpi_exec_direct(stmt, create.data()) != 0)
            error = "the table could not be made";
        else if (zpi_exec_direct(stmt, fill.data()) != 0)
            error = "the rows could not be inserted";
        /* The filling text is a query to the peer: its empty result is
           closed. */
        else if (zpi_close_cursor(stmt), zpi_prepare(stmt, query.data()) != 0)
            error = "the query could not be prepared: " + first_error();
        else if (zpi_bind_param(stmt, 1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, ZSQL_INT, 10, 0, &id, 4, &id_ind) != 0)
            error = "the parameter could not be bound";
    }
    std::string first_error()
    {
        char text[256] = {};
        szint4 code = 0;
        szint2 len = 0;
        zpi_get_diag_rec(ZSQL_HANDLE_STMT, stmt, 1, &code, text, sizeof text, &len);
        return std::to_string(code) + " " + text;
    }
    static ziz_peer::Script script(bool cached)
    {
        ziz_peer::Script s;
        s.sql_cache = cached ? 1 : 0;
        return s;
    }
    /* One execution with its row read: false when anything failed. */
    bool once()
    {
        char name[24];
        slength ind = 0;
        const bool ok = zpi_exec(stmt) == ZSQL_SUCCESS && zpi_fetch(stmt, nullptr) == ZSQL_SUCCESS &&
                        zpi_get_data(stmt, 1, ZSQL_C_NCHAR, name, sizeof name, &ind) == ZSQL_SUCCESS &&
                        std::strcmp(name, "name500") == 0;
        return zpi_close_cursor(stmt) == ZSQL_SUCCESS && ok;
    }
};

void run_peer(benchmark::State& state, bool cached)
{
    zpi_mdl_set_enable_rs_cache(nullptr, cached ? 1 : 0, 20, 0, 1);
    {
        CacheSession s(cached);
        if (!s.error.empty()) {
            state.SkipWithError(s.error.c_str());
        } else if (!s.once()) {
            state.SkipWithError("the first execution failed");
        } else if (cached && (zpi_prepare(s.stmt, const_cast<char*>("SELECT name FROM t WHERE id = ?")) != 0 ||
                              !static_cast<zpi_stmt*>(s.stmt)->cache_candidate)) {
            /* Executions of a statement prepared from the cache are the
               ones looked up there. */
            state.SkipWithError("the second prepare was not answered from the cache");
        } else {
            for (auto _ : state) {
                if (!s.once()) {
                    state.SkipWithError("an execution failed");
                    break;
                }
            }
        }
    }
    zpi_free_cached_rs(nullptr, 1);
}

void BM_CachedExecution(benchmark::State& state) { run_peer(state, true); }
BENCHMARK(BM_CachedExecution)->Unit(benchmark::kMicrosecond);

void BM_PeerExecution(benchmark::State& state) { run_peer(state, false); }
BENCHMARK(BM_PeerExecution)->Unit(benchmark::kMicrosecond);

void BM_PgExecPrepared(benchmark::State& state)
{
    const char* why = nullptr;
    PGconn* pg = ziz_bench::pg_connect(&why);
    if (pg == nullptr) {
        state.SkipWithError(why);
        return;
    }
    const std::string setup = "CREATE TEMP TABLE t(id INT, name VARCHAR(20));"
                              "INSERT INTO t SELECT i, 'name' || i FROM generate_series(1, " +
                              std::to_string(kCacheRows) + ") i";
    PGresult* r = PQexec(pg, setup.c_str());
    const bool made = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    r = PQprepare(pg, "q", "SELECT name FROM t WHERE id = $1", 1, nullptr);
    const bool prepared = made && PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (!prepared) {
        state.SkipWithError("the query could not be prepared");
        PQfinish(pg);
        return;
    }
    const char* values[] = {"500"};
    for (auto _ : state) {
        r = PQexecPrepared(pg, "q", 1, values, nullptr, nullptr, 0);
        const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 &&
                        std::strcmp(PQgetvalue(r, 0, 0), "name500") == 0;
        PQclear(r);
        if (!ok) {
            state.SkipWithError("an execution failed");
            break;
        }
    }
    PQfinish(pg);
}
BENCHMARK(BM_PgExecPrepared)->Unit(benchmark::kMicrosecond);

}  // namespace
