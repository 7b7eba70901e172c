/* The heapsorts beside std::sort, std::make_heap + std::sort_heap and a
   std::priority_queue drained in order, on the same random 64-bit entries
   keyed on their high word (10^3 to 10^7); the binary search beside
   std::lower_bound calling the same comparator pointer; the partition
   lookup beside std::upper_bound over the bound values. */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <queue>
#include <random>
#include <vector>

#include "batch/bdta3.h"
#include "os/mem_obj.h"
#include "rows/part_lookup.h"
#include "rows/sort2_heap.h"
#include "rows/sort2_search.h"
#include "types/ntype.h"

namespace {

// Times sorts, binary searches and partition lookups against their standard library counterparts
// on data made from fixed seeds, so both sides of a comparison see the same input. The sorts take
// a prefix of one shared random array, and run_sort restores it before each pass. The searches
// share search_data and call one comparator through a pointer from opaque_int_cmp. The partition
// lookups build a Bounds, which holds the same numbers as a table and as a plain vector. entries
// and search_data return static storage that their next call overwrites.
const std::vector<uint64_t>& entries(size_t n)
{
    // Generated once, on the first call. A request for n entries copies the first n, so n may not
    // exceed the 10,000,000 made here.
    static std::vector<uint64_t> all = [] {
        std::vector<uint64_t> v(10'000'000);
        std::mt19937_64 gen(56);
        for (auto& x : v)
            x = gen();
        return v;
    }();
    static std::vector<uint64_t> cut;
    cut.assign(all.begin(), all.begin() + long(n));
    return cut;
}

// Entries with equal high words count as equal, so their low words may end up in either order.
bool by_high(uint64_t a, uint64_t b) { return uint32_t(a >> 32) < uint32_t(b >> 32); }

// Each pass sorts a fresh copy, made while the clock is stopped; without it every pass after the
// first would be given data that is already sorted.
template <typename Sort>
void run_sort(benchmark::State& state, Sort sort)
{
    const std::vector<uint64_t> src = entries(size_t(state.range(0)));
    std::vector<uint64_t> v;
    for (auto _ : state) {
        state.PauseTiming();
        v = src;
        state.ResumeTiming();
        sort(v);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_sort2_heap_ulint(benchmark::State& state)
{
    run_sort(state, [](std::vector<uint64_t>& v) { sort2_heap_ulint(uint32_t(v.size()), v.data()); });
}
void BM_std_sort(benchmark::State& state)
{
    run_sort(state, [](std::vector<uint64_t>& v) { std::sort(v.begin(), v.end(), by_high); });
}
void BM_std_sort_heap(benchmark::State& state)
{
    run_sort(state, [](std::vector<uint64_t>& v) {
        std::make_heap(v.begin(), v.end(), by_high);
        std::sort_heap(v.begin(), v.end(), by_high);
    });
}
void BM_std_priority_queue(benchmark::State& state)
{
    run_sort(state, [](std::vector<uint64_t>& v) {
        // A priority_queue hands out its greatest element first, so the arguments are swapped to
        // make the smallest high word come out first and v fill in ascending order.
        auto later = [](uint64_t a, uint64_t b) { return by_high(b, a); };
        std::priority_queue<uint64_t, std::vector<uint64_t>, decltype(later)> q(
            later, std::move(v));
        // The vector's storage has moved into the queue; clear gives v a known empty state before
        // it is refilled, and its regrowth is part of the measured time.
        v.clear();
        while (!q.empty()) {
            v.push_back(q.top());
            q.pop();
        }
    });
}
// Sorts two parallel arrays in place of whole entries: the high words as keys, and beside them the
// index each came from. Both are rebuilt with the clock stopped, since the sort works on them in
// place.
void BM_sort2_heap_ulint_ex2(benchmark::State& state)
{
    const std::vector<uint64_t> src = entries(size_t(state.range(0)));
    std::vector<uint32_t> k(src.size());
    std::vector<int32_t> p(src.size());
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < src.size(); ++i)
            k[i] = uint32_t(src[i] >> 32), p[i] = int32_t(i);
        state.ResumeTiming();
        sort2_heap_ulint_ex2(uint32_t(k.size()), k.data(), p.data());
        benchmark::DoNotOptimize(k.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
void BM_sort2_heap_lint64(benchmark::State& state)
{
    // The same 64 bits are read as signed numbers here, so entries with the top bit set become
    // negative, and the whole value is the key.
    run_sort(state, [](std::vector<uint64_t>& v) {
        sort2_heap_lint64(uint32_t(v.size()), reinterpret_cast<int64_t*>(v.data()));
    });
}
void BM_std_sort_heap_lint64(benchmark::State& state)
{
    run_sort(state, [](std::vector<uint64_t>& v) {
        auto* b = reinterpret_cast<int64_t*>(v.data());
        // With std::greater the smallest value sits on top of the heap and sort_heap leaves
        // descending order: 3, 1, 2 becomes 3, 2, 1.
        std::make_heap(b, b + v.size(), std::greater<int64_t>());
        std::sort_heap(b, b + v.size(), std::greater<int64_t>());
    });
}

// The multiplier has to be set before Range, which expands the sizes at once: 1,000, 10,000 and so
// on to 10,000,000, the full length of the array in entries.
#define SORT_SIZES ->RangeMultiplier(10)->Range(1000, 10'000'000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_sort2_heap_ulint) SORT_SIZES;
BENCHMARK(BM_std_sort) SORT_SIZES;
BENCHMARK(BM_std_sort_heap) SORT_SIZES;
BENCHMARK(BM_std_priority_queue) SORT_SIZES;
BENCHMARK(BM_sort2_heap_ulint_ex2) SORT_SIZES;
BENCHMARK(BM_sort2_heap_lint64) SORT_SIZES;
BENCHMARK(BM_std_sort_heap_lint64) SORT_SIZES;

/* Sorted INT array and keys to look up, half of them present. */
struct SearchData {
    std::vector<int32_t> arr;
    std::vector<int32_t> keys;
};

// The array holds the even numbers from 0 to 2n - 2 and the keys are drawn from 0 to 2n - 1, so an
// odd key is absent. With n = 100, key 58 is at index 29 and key 57 is missing.
const SearchData& search_data(size_t n)
{
    static SearchData d;
    d.arr.resize(n);
    std::mt19937 gen(7);
    for (size_t i = 0; i < n; ++i)
        d.arr[i] = int32_t(2 * i);
    // The loops pick keys with i & 4095, which wraps correctly only because this count is 4096, a
    // power of two.
    d.keys.resize(4096);
    for (auto& k : d.keys)
        k = int32_t(gen() % (2 * n));
    return d;
}

/* The comparator pointer both sides call, kept opaque to the optimiser. */
sort2_cmp_fun opaque_int_cmp()
{
    sort2_cmp_fun f = sort2_cmp_simple_int;
    // Handing over f as a modifiable variable makes the compiler assume it may have changed, so
    // calls through it cannot be resolved to the known function and inlined.
    benchmark::DoNotOptimize(f);
    return f;
}

void BM_search_binary_generic(benchmark::State& state)
{
    const SearchData& d = search_data(size_t(state.range(0)));
    const search_binary_desc desc{opaque_int_cmp(), 4, 0};
    size_t i = 0;
    for (auto _ : state) {
        int32_t found;
        benchmark::DoNotOptimize(search_binary_generic(nullptr, d.arr.data(), &d.keys[i++ & 4095],
                                                       d.arr.size(), &found, &desc));
    }
}
void BM_std_lower_bound(benchmark::State& state)
{
    const SearchData& d = search_data(size_t(state.range(0)));
    const sort2_cmp_fun cmp = opaque_int_cmp();
    size_t i = 0;
    for (auto _ : state) {
        const int32_t key = d.keys[i++ & 4095];
        // Finds the first element not less than the key: in 0, 2, 4, ... both 57 and 58 give index
        // 29.
        benchmark::DoNotOptimize(std::lower_bound(
            d.arr.begin(), d.arr.end(), key,
            [cmp](const int32_t& e, const int32_t& k) { return cmp(nullptr, &e, &k, 0) < 0; }));
    }
}
void BM_search_binary_generic_pnt_arr(benchmark::State& state)
{
    const SearchData& d = search_data(size_t(state.range(0)));
    // Holds addresses of the elements of d.arr, so that array must not be resized while the loop
    // runs.
    std::vector<void*> ptrs;
    for (const int32_t& v : d.arr)
        ptrs.push_back(const_cast<int32_t*>(&v));
    const sort2_cmp_holder holder{opaque_int_cmp()};
    size_t i = 0;
    for (auto _ : state) {
        int32_t found;
        benchmark::DoNotOptimize(search_binary_generic_pnt_arr(
            nullptr, ptrs.data(), &d.keys[i++ & 4095], ptrs.size(), &found, &holder));
    }
}
/* std::lower_bound behind a call, as a library entry point is reached:
   the inlined form above also overlaps one search's tail with the next. */
__attribute__((noinline)) const int32_t* lower_bound_call(const int32_t* first,
                                                          const int32_t* last, int32_t key,
                                                          sort2_cmp_fun cmp)
{
    return std::lower_bound(first, last, key, [cmp](const int32_t& e, const int32_t& k) {
        return cmp(nullptr, &e, &k, 0) < 0;
    });
}
void BM_std_lower_bound_call(benchmark::State& state)
{
    const SearchData& d = search_data(size_t(state.range(0)));
    const sort2_cmp_fun cmp = opaque_int_cmp();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(lower_bound_call(d.arr.data(), d.arr.data() + d.arr.size(),
                                                  d.keys[i++ & 4095], cmp));
}
// Range also adds its upper limit, so a multiplier of 100 gives 100, 10,000, 1,000,000 and
// 10,000,000.
BENCHMARK(BM_std_lower_bound_call)->RangeMultiplier(100)->Range(100, 10'000'000);
BENCHMARK(BM_search_binary_generic)->RangeMultiplier(100)->Range(100, 10'000'000);
BENCHMARK(BM_search_binary_generic_pnt_arr)->RangeMultiplier(100)->Range(100, 10'000'000);
BENCHMARK(BM_std_lower_bound)->RangeMultiplier(100)->Range(100, 10'000'000);

/* Range bounds 0, 10, 20, ... with bound kind 0 and MAXVALUE last. */
struct Bounds {
    explicit Bounds(uint32_t n)
    {
        // These two callbacks are a pair: the destructor releases the table through the same mem,
        // so memory from malloc must go back to free.
        mem.alloc = [](mem_ctx*, void*, uint64_t size, const char*, uint32_t) {
            return std::malloc(size);
        };
        mem.free = [](mem_ctx*, void*, void* p) { std::free(p); };
        // mem keeps this object's address, so a Bounds has to stay where it was built.
        mem.target = this;
        mem.kind = RT_MEMOBJ_POOL;
        const uint16_t types[] = {NTYPE_INT, NTYPE_SMALLINT, NTYPE_INT};
        b = bdta3_create_with_col_data(nullptr, &mem, 3, types, n);
        // The rows are written straight into the column arrays below, so the row count is set by
        // hand.
        b->n_rows = n;
        for (uint32_t r = 0; r < n; ++r) {
            static_cast<int32_t*>(b->cols[0].data->values)[r] = int32_t(10 * r);
            // Only the last row is open. With n = 10 the closed bounds are 0 to 80, and row 9
            // still stores 90 as its number.
            b->cols[0].data->states[r] = r + 1 == n ? PART_BOUND_OPEN : 1;
            static_cast<int32_t*>(b->cols[1].data->values)[r] = int32_t(r);
            static_cast<int32_t*>(b->cols[2].data->values)[r] = 0;
            b->cols[1].data->states[r] = b->cols[2].data->states[r] = 1;
            bounds.push_back(int32_t(10 * r));
        }
        // The last row's state in column 0 differs from 1, so this column cannot be marked as all
        // present.
        b->cols[0].all_present = 0;
    }
    ~Bounds() { bdta3_free2(nullptr, &mem, b); }
    rt_memobj mem{};
    bdta* b = nullptr;
    std::vector<int32_t> bounds;
};

void BM_part_lookup(benchmark::State& state)
{
    Bounds bd(uint32_t(state.range(0)));
    std::mt19937 gen(3);
    std::vector<dop_int> keys(4096);
    for (auto& k : keys)
        k = dop_int{DOP_FLAG_VALUE, int32_t(gen() % (10 * state.range(0)))};
    size_t i = 0;
    for (auto _ : state) {
        // The lookup takes the address of a key pointer, so the dop_int is viewed as dop_data and
        // &key is passed.
        dop_data* key = reinterpret_cast<dop_data*>(&keys[i++ & 4095]);
        uint16_t index;
        benchmark::DoNotOptimize(tuple4_calc_sub_r_l_tab(nullptr, &key, bd.b, 0, &index, 1, 5));
    }
}
void BM_std_upper_bound(benchmark::State& state)
{
    Bounds bd(uint32_t(state.range(0)));
    // The same seed and range as in BM_part_lookup give the same keys in the same order.
    std::mt19937 gen(3);
    std::vector<int32_t> keys(4096);
    for (auto& k : keys)
        k = int32_t(gen() % (10 * state.range(0)));
    const sort2_cmp_fun cmp = opaque_int_cmp();
    size_t i = 0;
    for (auto _ : state) {
        const int32_t key = keys[i++ & 4095];
        // upper_bound passes the key first and the element second, the reverse of lower_bound. The
        // open last bound is left out of the range, so a key past the closed ones lands on it:
        // with n = 10, key 10 gives index 2 and key 85 gives index 9.
        benchmark::DoNotOptimize(std::upper_bound(
            bd.bounds.begin(), bd.bounds.end() - 1, key,
            [cmp](const int32_t& k, const int32_t& e) { return cmp(nullptr, &k, &e, 0) < 0; }));
    }
}
BENCHMARK(BM_part_lookup)->RangeMultiplier(10)->Range(10, 100'000);
BENCHMARK(BM_std_upper_bound)->RangeMultiplier(10)->Range(10, 100'000);

}  // namespace
