/* libpq's side of the benchmarks that need a server: a connection to the
   PostgreSQL that scripts/bench starts, named by ZIZ_BENCH_PG_CONNINFO. */
#ifndef ZIZ_BENCH_PG_CONNECT_H
#define ZIZ_BENCH_PG_CONNECT_H

#include <libpq-fe.h>

#include <cstdlib>

namespace ziz_bench {

/* The connection, or null with *why set (a benchmark skips with it). */
inline PGconn* pg_connect(const char** why)
{
    const char* conninfo = std::getenv("ZIZ_BENCH_PG_CONNINFO");
    if (conninfo == nullptr || conninfo[0] == '\0') {
        *why = "ZIZ_BENCH_PG_CONNINFO is not set";
        return nullptr;
    }
    PGconn* pg = PQconnectdb(conninfo);
    if (PQstatus(pg) != CONNECTION_OK) {
        PQfinish(pg);
        *why = "no PostgreSQL connection";
        return nullptr;
    }
    return pg;
}

}  // namespace ziz_bench

#endif
