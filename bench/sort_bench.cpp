/* Batch sorts of 65,535 INT rows (uniform, 100 distinct, already sorted):
   the comparison path and the bucket path of one and two keys, beside
   std::sort and std::stable_sort of the same values with the same
   comparator; and duplicate removal, where the bucket path reads equality
   from its bitmap instead of comparing. */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <random>
#include <vector>

#include "batch/bdta3.h"
#include "os/mem_obj.h"
#include "rows/bdta3_sort_keys.h"
#include "rows/sort2_cmp.h"
#include "rows/sort_quota.h"
#include "types/ntype.h"

namespace {

constexpr uint32_t kRows = 65535;

void* sort_bench_alloc(mem_ctx*, void*, uint64_t n, const char*, uint32_t)
{
    return std::malloc(n ? n : 1);
}
void sort_bench_free(mem_ctx*, void*, void* p) { std::free(p); }

rt_memobj sort_bench_memobj()
{
    rt_memobj m{};
    m.alloc = &sort_bench_alloc;
    m.free = &sort_bench_free;
    m.target = &m;
    m.kind = RT_MEMOBJ_POOL;
    return m;
}

/* Shape 0 uniform, 1 a hundred distinct values, 2 ascending. */
std::vector<int32_t> sort_bench_keys(int shape, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<int32_t> v(kRows);
    for (uint32_t i = 0; i < kRows; ++i)
        v[i] = shape == 0 ? int32_t(rng()) : shape == 1 ? int32_t(rng() % 100) : int32_t(i);
    return v;
}

struct SortBenchBatch {
    explicit SortBenchBatch(int shape) : mem(sort_bench_memobj())
    {
        mem.target = &mem;
        const uint16_t types[] = {NTYPE_INT, NTYPE_INT};
        b = bdta3_create_with_col_data(nullptr, &mem, 2, types, kRows);
        b->n_rows = kRows;
        const auto k0 = sort_bench_keys(shape, 1), k1 = sort_bench_keys(1, 2);
        for (uint32_t r = 0; r < kRows; ++r) {
            static_cast<int32_t*>(b->cols[0].data->values)[r] = k0[r];
            static_cast<int32_t*>(b->cols[1].data->values)[r] = k1[r];
            b->cols[0].data->states[r] = 1;
            b->cols[1].data->states[r] = 1;
        }
    }
    ~SortBenchBatch() { bdta3_free2(nullptr, &mem, b); }
    rt_memobj mem;
    bdta* b = nullptr;
};

/* range(0): shape; range(1): keys; range(2): 1 bucket path; range(3):
   distinct mode. */
void BM_BatchSort(benchmark::State& state)
{
    sort_init_global_sort_buf(4096);
    SortBenchBatch bt(int(state.range(0)));
    const uint16_t keys = uint16_t(state.range(1));
    const uint32_t options = state.range(2) ? BDTA3_SORT_OPT_BUCKET : 0;
    const uint32_t mode = uint32_t(state.range(3));
    const uint16_t cols[] = {0, 1};
    const uint8_t orders[] = {'A', 'A'};
    const sort2_cmp_fun cmps[] = {sort2_cmp_simple_int, sort2_cmp_simple_int};
    std::vector<uint32_t> rows(kRows);
    for (auto _ : state) {
        std::iota(rows.begin(), rows.end(), 0u);
        uint32_t out = 0;
        if (bdta3_sort_low(nullptr, &bt.mem, bt.b, kRows, rows.data(), kRows, 1, 0, keys, cols,
                           orders, nullptr, mode, cmps, &out, options) != 0)
            state.SkipWithError("sort failed");
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
    sort_deinit_global_sort_buf();
}
BENCHMARK(BM_BatchSort)
    ->ArgsProduct({{0, 1, 2}, {1, 2}, {0, 1}, {0}})
    ->ArgsProduct({{0, 1}, {2}, {0, 1}, {2}});

/* The same keys sorted as row numbers by std::sort / std::stable_sort
   through the same comparator. */
void BM_StdSort(benchmark::State& state)
{
    const auto k0 = sort_bench_keys(int(state.range(0)), 1), k1 = sort_bench_keys(1, 2);
    const bool stable = state.range(1) != 0;
    const bool two = state.range(2) == 2;
    std::vector<uint32_t> rows(kRows);
    auto less = [&](uint32_t a, uint32_t b) {
        const int32_t c = sort2_cmp_simple_int(nullptr, &k0[a], &k0[b], 0);
        if (c != 0 || !two)
            return c < 0;
        return sort2_cmp_simple_int(nullptr, &k1[a], &k1[b], 0) < 0;
    };
    for (auto _ : state) {
        std::iota(rows.begin(), rows.end(), 0u);
        if (stable)
            std::stable_sort(rows.begin(), rows.end(), less);
        else
            std::sort(rows.begin(), rows.end(), less);
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}
BENCHMARK(BM_StdSort)->ArgsProduct({{0, 1, 2}, {0, 1}, {1, 2}});

}  // namespace
