/* The fast loader's insert beside libpq's COPY: the same text rows (an
   integer, a tab, 40 characters and a new line each) in batches of 64 KiB
   and 1 MiB, sent by zpi_fldr_insert to the test peer, which reads and
   acknowledges each batch, and by PQputCopyData into a table of
   PostgreSQL (ZIZ_BENCH_PG_CONNINFO), which parses and stores them. Each
   side sends one batch an iteration and waits for its answer. */
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "client_ext/zpi_bcp.h"
#include "peer_login.h"
#include "pg_connect.h"

namespace {

constexpr char kFldrUser[] = "BENCH";
constexpr char kFldrPassword[] = "Bench#2026";

/* Whole rows making up about n bytes. */
std::string fldr_rows(size_t n)
{
    std::string out;
    out.reserve(n + 64);
    for (int i = 0; out.size() < n; i++) {
        char row[64];
        std::snprintf(row, sizeof row, "%d\t%040d\n", i, i * 7919);
        out += row;
    }
    return out;
}

ziz_bench::PeerLogin* fldr_login()
{
    static std::unique_ptr<ziz_bench::PeerLogin> login;
    if (!login)
        login = std::make_unique<ziz_bench::PeerLogin>(ziz_peer::Script{}, kFldrUser, kFldrPassword);
    return login.get();
}

void BM_FldrInsert(benchmark::State& state)
{
    ziz_bench::PeerLogin* login = fldr_login();
    if (!login->error.empty()) {
        state.SkipWithError(login->error.c_str());
        return;
    }
    const std::string rows = fldr_rows(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        if (zpi_fldr_insert(login->con, 1, reinterpret_cast<const uzbyte*>(rows.data()),
                            static_cast<uzint4>(rows.size())) != 0) {
            state.SkipWithError("the insert failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rows.size()));
}
BENCHMARK(BM_FldrInsert)->Arg(64 << 10)->Arg(1 << 20)->UseRealTime();

void BM_PgPutCopyData(benchmark::State& state)
{
    const char* why = nullptr;
    PGconn* pg = ziz_bench::pg_connect(&why);
    if (pg == nullptr) {
        state.SkipWithError(why);
        return;
    }
    PQclear(PQexec(pg, "CREATE TEMP TABLE fldr_rows(n integer, t text)"));
    const std::string rows = fldr_rows(static_cast<size_t>(state.range(0)));
    int batches = 0;
    for (auto _ : state) {
        PGresult* r = PQexec(pg, "COPY fldr_rows FROM STDIN");
        const bool in_copy = PQresultStatus(r) == PGRES_COPY_IN;
        PQclear(r);
        if (!in_copy || PQputCopyData(pg, rows.data(), static_cast<int>(rows.size())) != 1 ||
            PQputCopyEnd(pg, nullptr) != 1) {
            state.SkipWithError("COPY failed");
            break;
        }
        bool ok = true;
        while ((r = PQgetResult(pg)) != nullptr) {
            ok = ok && PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
        }
        if (!ok) {
            state.SkipWithError("COPY was refused");
            break;
        }
        /* The table is emptied now and then outside the timing. */
        if (++batches % 64 == 0) {
            state.PauseTiming();
            PQclear(PQexec(pg, "TRUNCATE fldr_rows"));
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rows.size()));
    PQfinish(pg);
}
BENCHMARK(BM_PgPutCopyData)->Arg(64 << 10)->Arg(1 << 20)->UseRealTime();

}  // namespace
