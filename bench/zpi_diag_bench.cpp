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

/* Argument 1: 1 when the caller gives the text, 0 when the English table
   supplies it. */
void BM_DiagClearAdd(benchmark::State& state)
{
    const auto n = static_cast<int>(state.range(0));
    const char* text = state.range(1) != 0 ? kText : nullptr;
    zpi_diag diag;
    zpi_init_diag(&diag, ZSQL_HANDLE_STMT, nullptr);
    for (auto _ : state) {
        zpi_diag_clear(&diag);
        for (int i = 0; i < n; i++)
            zpi_diag_add_rec(&diag, -70019, i, i, text, ZPI_LANG_EN, 1);
        benchmark::DoNotOptimize(diag.count);
    }
    zpi_diag_clear(&diag);
    zpi_deinit_diag(&diag);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DiagClearAdd)
    ->ArgsProduct({{0, 1, 4, 5, 16, 64}, {1}})
    ->Args({1, 0})
    ->Args({64, 0});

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
