/* Cost of the diagnostic area on its per-call path: every interface call
   clears its handle's area and a failing one adds records. The area's clear
   and add of 0 to 64 records runs beside a call that does nothing (the
   floor of any entry) and beside std::vector's clear and push of records
   of the same shape. */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/zpi_diag.h"
#include <zizorevu/zpi.h>

namespace {

constexpr const char* kText = "Network communication failure";

__attribute__((noinline)) void noop_call(zpi_diag* diag)
{
    benchmark::DoNotOptimize(diag);
}

void BM_NoopCall(benchmark::State& state)
{
    zpi_diag diag;
    zpi_init_diag(&diag, ZSQL_HANDLE_STMT, nullptr);
    for (auto _ : state)
        noop_call(&diag);
    zpi_deinit_diag(&diag);
}
BENCHMARK(BM_NoopCall);

void BM_DiagClearAdd(benchmark::State& state)
{
    const auto n = static_cast<int>(state.range(0));
    zpi_diag diag;
    zpi_init_diag(&diag, ZSQL_HANDLE_STMT, nullptr);
    for (auto _ : state) {
        zpi_diag_clear(&diag);
        for (int i = 0; i < n; i++)
            zpi_diag_add_rec(&diag, -70019, i, i, kText, ZPI_LANG_EN, 1);
        benchmark::DoNotOptimize(diag.count);
    }
    zpi_diag_clear(&diag);
    zpi_deinit_diag(&diag);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DiagClearAdd)->Arg(0)->Arg(1)->Arg(4)->Arg(5)->Arg(16)->Arg(64);

/* Records without a text: the table lookup in English. */
void BM_DiagClearAddTableText(benchmark::State& state)
{
    const auto n = static_cast<int>(state.range(0));
    zpi_diag diag;
    zpi_init_diag(&diag, ZSQL_HANDLE_STMT, nullptr);
    for (auto _ : state) {
        zpi_diag_clear(&diag);
        for (int i = 0; i < n; i++)
            zpi_diag_add_rec(&diag, -70019, i, i, nullptr, ZPI_LANG_EN, 1);
        benchmark::DoNotOptimize(diag.count);
    }
    zpi_diag_clear(&diag);
    zpi_deinit_diag(&diag);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DiagClearAddTableText)->Arg(1)->Arg(64);

struct VecRec {
    int32_t code;
    std::string text;
    int32_t column;
    int64_t row;
};

/* The vector keeps its capacity across clear, as a long-lived handle's
   vector would; the strings are longer than the small-string buffer. */
void BM_VectorClearPush(benchmark::State& state)
{
    const auto n = static_cast<int>(state.range(0));
    std::vector<VecRec> recs;
    for (auto _ : state) {
        recs.clear();
        for (int i = 0; i < n; i++)
            recs.push_back(VecRec{-70019, kText, i, i});
        benchmark::DoNotOptimize(recs.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_VectorClearPush)->Arg(0)->Arg(1)->Arg(4)->Arg(5)->Arg(16)->Arg(64);

}  // namespace
