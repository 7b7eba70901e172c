/* Batch sorts of 65,535 INT rows (uniform, 100 distinct, already sorted):
   the comparison path and the bucket path of one and two keys, beside
   std::sort and std::stable_sort of the same values with the same
   comparator; and duplicate removal, where the bucket path reads equality
   from its bitmap instead of comparing. Then one key's sort over a million
   items of INT, BIGINT, VARCHAR(20) and DEC(18,2) values in four shapes
   beside the standard sorts; groups beside a memcmp pass, the scatter copy
   beside a memcpy gather, and the distinct-count registers beside bare
   MurmurHash64A. */
#include <benchmark/benchmark.h>
#include <boost/sort/pdqsort/pdqsort.hpp>
#include <boost/sort/spreadsort/integer_sort.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <numeric>
#include <random>
#include <vector>

#include "base/checksum.h"
#include "batch/bdta3.h"
#include "batch/bdta3_scatter.h"
#include "rows/bdta3_row_cmp.h"
#include "rows/bdta3_sort.h"
#include "scalar/xdec_conv.h"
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

constexpr uint32_t kItems = 1000000;

/* Key i of a shape: 0 uniform, 1 Zipf (s = 1 over 10,000 ranks), 2 a
   hundred distinct values, 3 ascending. */
std::vector<int64_t> sort_bench_shape(int shape)
{
    std::mt19937_64 rng(7);
    std::vector<int64_t> v(kItems);
    std::vector<double> cdf;
    if (shape == 1) {
        double sum = 0;
        for (int r = 1; r <= 10000; ++r)
            cdf.push_back(sum += 1.0 / r);
        for (double& c : cdf)
            c /= sum;
    }
    std::uniform_real_distribution<double> unit(0, 1);
    for (uint32_t i = 0; i < kItems; ++i) {
        switch (shape) {
        case 0: v[i] = int64_t(rng() >> 2) - (int64_t(1) << 61); break;
        case 1: v[i] = std::lower_bound(cdf.begin(), cdf.end(), unit(rng)) - cdf.begin(); break;
        case 2: v[i] = int64_t(rng() % 100); break;
        default: v[i] = i; break;
        }
    }
    return v;
}

/* The cells of one key type, made from the shape's numbers: INT keeps the
   low 32 bits, VARCHAR(20) is the number's digits, DEC(18,2) the number
   modulo 10^16 with two decimals. */
struct SortBenchCells {
    SortBenchCells(int type, int shape)
    {
        const auto keys = sort_bench_shape(shape);
        switch (type) {
        case 0:
            i32.resize(kItems);
            for (uint32_t i = 0; i < kItems; ++i)
                i32[i] = int32_t(shape == 0 ? keys[i] >> 30 : keys[i]);
            cmp = sort2_cmp_simple_int;
            code = NTYPE_INT;
            break;
        case 1:
            i64 = keys;
            cmp = sort2_cmp_simple_int64;
            code = NTYPE_BIGINT;
            break;
        case 2:
            texts.resize(kItems);
            strs.resize(kItems);
            for (uint32_t i = 0; i < kItems; ++i) {
                texts[i] = std::to_string(keys[i] < 0 ? -keys[i] : keys[i]).substr(0, 20);
                if (shape == 3)
                    texts[i] = std::string(20 - texts[i].size(), '0') + texts[i];
                strs[i] = colstr{uint32_t(texts[i].size()), 0,
                                 reinterpret_cast<const uint8_t*>(texts[i].data())};
            }
            cmp = sort2_cmp_simple_str;
            code = NTYPE_VARCHAR;
            break;
        default:
            decs.resize(kItems);
            for (uint32_t i = 0; i < kItems; ++i)
                xdec_from_dec_int64(&decs[i], keys[i] % 10000000000000000LL, 2);
            cmp = sort2_cmp_simple_dec;
            code = NTYPE_DEC;
            break;
        }
    }
    const void* cell(uint32_t i) const
    {
        return !i32.empty()   ? static_cast<const void*>(&i32[i])
               : !i64.empty() ? static_cast<const void*>(&i64[i])
               : !strs.empty() ? static_cast<const void*>(&strs[i])
                               : static_cast<const void*>(&decs[i]);
    }
    std::vector<int32_t> i32;
    std::vector<int64_t> i64;
    std::vector<std::string> texts;
    std::vector<colstr> strs;
    std::vector<xdec> decs;
    sort2_cmp_fun cmp = nullptr;
    uint16_t code = 0;
};

/* An item's integer key with the sign bit flipped, so that unsigned order
   is the key's order. */
uint64_t sort_bench_ukey(const SortBenchCells& cells, const sort_item& it)
{
    if (!cells.i32.empty())
        return uint64_t(uint32_t(*static_cast<const int32_t*>(it.value)) ^ 0x80000000u);
    return uint64_t(*static_cast<const int64_t*>(it.value)) ^ 0x8000000000000000ull;
}

void sort_bench_spread(const SortBenchCells& cells, std::vector<sort_item>& items)
{
    boost::sort::spreadsort::integer_sort(
        items.begin(), items.end(),
        [&](const sort_item& it, unsigned shift) { return sort_bench_ukey(cells, it) >> shift; },
        [&](const sort_item& a, const sort_item& b) {
            return sort_bench_ukey(cells, a) < sort_bench_ukey(cells, b);
        });
}

/* A plain least-significant-digit radix sort, a byte a pass. */
void sort_bench_lsd(const SortBenchCells& cells, std::vector<sort_item>& items)
{
    const int passes = cells.i32.empty() ? 8 : 4;
    std::vector<sort_item> tmp(items.size());
    for (int p = 0; p < passes; ++p) {
        size_t count[257] = {};
        for (const sort_item& it : items)
            ++count[((sort_bench_ukey(cells, it) >> (8 * p)) & 0xFF) + 1];
        for (int b = 0; b < 256; ++b)
            count[b + 1] += count[b];
        for (const sort_item& it : items)
            tmp[count[(sort_bench_ukey(cells, it) >> (8 * p)) & 0xFF]++] = it;
        items.swap(tmp);
    }
}

/* range(0): type (INT, BIGINT, VARCHAR, DEC); range(1): shape; range(2):
   0 the library's item sort, 1 std::sort, 2 std::stable_sort, 3 pdqsort,
   all with the same comparator; for the integer types also 4 spreadsort
   and 5 a plain LSD radix sort on the keys. Every iteration starts from the items in
   input order. */
void BM_ItemSort(benchmark::State& state)
{
    sort_init_global_sort_buf(4096);
    rt_memobj mem = sort_bench_memobj();
    mem.target = &mem;
    const SortBenchCells cells(int(state.range(0)), int(state.range(1)));
    std::vector<sort_item> fresh(kItems), items(kItems);
    for (uint32_t i = 0; i < kItems; ++i)
        fresh[i] = sort_item{cells.cell(i), i, 1};
    const sort2_cmp_fun cmp = cells.cmp;
    auto less = [cmp](const sort_item& a, const sort_item& b) {
        return cmp(nullptr, a.value, b.value, 0) < 0;
    };
    for (auto _ : state) {
        std::memcpy(items.data(), fresh.data(), sizeof(sort_item) * kItems);
        switch (state.range(2)) {
        case 0:
            bdta3_sort_col(nullptr, &mem, cells.code, kItems, items.data(), 0, cmp, 'A', 0);
            break;
        case 1: std::sort(items.begin(), items.end(), less); break;
        case 2: std::stable_sort(items.begin(), items.end(), less); break;
        case 3: boost::sort::pdqsort(items.begin(), items.end(), less); break;
        case 4: sort_bench_spread(cells, items); break;
        default: sort_bench_lsd(cells, items); break;
        }
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kItems);
    sort_deinit_global_sort_buf();
}
BENCHMARK(BM_ItemSort)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}, {0, 1, 2, 3, 4, 5}})
    ->ArgsProduct({{2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);

/* Groups of a sorted two-key batch (100 distinct first keys): the
   library's group list beside a pass that compares neighbouring rows'
   bytes with memcmp. range(0): 0 library, 1 memcmp. */
void BM_Groups(benchmark::State& state)
{
    SortBenchBatch bt(1);
    auto* k0 = static_cast<int32_t*>(bt.b->cols[0].data->values);
    auto* k1 = static_cast<int32_t*>(bt.b->cols[1].data->values);
    std::vector<std::pair<int32_t, int32_t>> rows(kRows);
    for (uint32_t r = 0; r < kRows; ++r)
        rows[r] = {k0[r], k1[r]};
    std::sort(rows.begin(), rows.end());
    for (uint32_t r = 0; r < kRows; ++r) {
        k0[r] = rows[r].first;
        k1[r] = rows[r].second;
    }
    bt.b->cols[0].all_present = bt.b->cols[1].all_present = 1;
    const uint16_t cols[] = {0, 1};
    const sort2_equ_fun equs[] = {sort2_equ_normal_cmp, sort2_equ_normal_cmp};
    std::vector<uint32_t> groups(kRows + 1);
    for (auto _ : state) {
        uint32_t count = 0;
        if (state.range(0) == 0) {
            if (bdta3_gen_group(nullptr, bt.b, equs, cols, 2, 0, groups.data(), &count, 0) < 0)
                state.SkipWithError("groups failed");
        } else {
            for (uint32_t r = 1; r < kRows; ++r)
                if (std::memcmp(&k0[r], &k0[r - 1], 4) != 0 || std::memcmp(&k1[r], &k1[r - 1], 4) != 0)
                    groups[count++] = r;
        }
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(groups.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}
BENCHMARK(BM_Groups)->Arg(0)->Arg(1);

/* Scatter copy of an INT column by a random selector beside a plain
   gather of the same values and state bytes. range(0): 0 library, 1 gather. */
void BM_Scatter(benchmark::State& state)
{
    SortBenchBatch src(0), dst(2);
    std::mt19937 rng(3);
    std::vector<uint32_t> sel(kRows);
    for (uint32_t& s : sel)
        s = rng() % kRows;
    src.b->cols[0].all_present = 0;
    const auto* sv = static_cast<const int32_t*>(src.b->cols[0].data->values);
    const uint8_t* ss = src.b->cols[0].data->states;
    auto* dv = static_cast<int32_t*>(dst.b->cols[0].data->values);
    uint8_t* ds = dst.b->cols[0].data->states;
    for (auto _ : state) {
        if (state.range(0) == 0) {
            bdta3_col_scatter_copy(nullptr, &dst.mem, &dst.b->cols[0], &src.b->cols[0], sel.data(),
                                   kRows, NTYPE_INT);
        } else {
            for (uint32_t i = 0; i < kRows; ++i) {
                ds[i] = ss[sel[i]];
                std::memcpy(&dv[i], &sv[sel[i]], 4);
            }
        }
        benchmark::DoNotOptimize(dv);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}
BENCHMARK(BM_Scatter)->Arg(0)->Arg(1);

/* The distinct-count registers of an INT column beside hashing the same
   cells with MurmurHash64A alone. range(0): 0 registers, 1 bare hash. */
void BM_HllRegisters(benchmark::State& state)
{
    SortBenchBatch bt(0);
    uint8_t regs[BDTA3_HLL_REGISTERS] = {};
    const auto* v = static_cast<const int32_t*>(bt.b->cols[0].data->values);
    for (auto _ : state) {
        if (state.range(0) == 0) {
            bdta3_calc_stat_hll_register_low(regs, &bt.b->cols[0], NTYPE_INT, kRows);
            benchmark::DoNotOptimize(regs);
        } else {
            uint64_t acc = 0;
            for (uint32_t r = 0; r < kRows; ++r)
                acc ^= utl_murmurhash64a(&v[r], 4, BDTA3_HLL_SEED);
            benchmark::DoNotOptimize(acc);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}
BENCHMARK(BM_HllRegisters)->Arg(0)->Arg(1);

}  // namespace
