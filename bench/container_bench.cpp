/* Cost of the common containers beside their standard counterparts, on the
   same keys in one process: the chained hash table against
   std::unordered_map, the red-black tree against std::map, the string
   builder against std::string appends, and the bounded priority queue
   against std::partial_sort. Sizes run from 10^3 to 10^7 items. Fitting a
   table into given space runs beside the count-by-count descent. */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/hash_table.h"
#include "common/prio_queue.h"
#include "common/rbtree.h"
#include "common/str_builder.h"
#include "os/mem_obj.h"

namespace {

constexpr uint32_t kTopN = 100;

/* Distinct keys in random order, the same for every container. */
const std::vector<uint64_t>& keys(size_t n)
{
    static std::map<size_t, std::vector<uint64_t>> cache;
    auto& v = cache[n];
    if (v.empty()) {
        v.resize(n);
        std::iota(v.begin(), v.end(), uint64_t{1});
        std::mt19937_64 rng(n);
        for (uint64_t& k : v)
            k = k * 0x9E3779B97F4A7C15ull; /* distinct, spread over the range */
        std::shuffle(v.begin(), v.end(), rng);
    }
    return v;
}

/* Big-endian bytes so that byte order is numeric order. */
void to_bytes(uint64_t k, char* out)
{
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<char>(k & 0xff);
        k >>= 8;
    }
}

int32_t cmp8(const char* node_key, const char* key, uint32_t)
{
    return memcmp(node_key, key, 8);
}

void BM_RbTreeInsertFind(benchmark::State& state)
{
    const auto& ks = keys(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        rt_memobj* obj = rt_memobj_heap_create_fast_ex(nullptr, nullptr, 1 << 16, nullptr, 0,
                                                       "bench", 1);
        zqrbt* tree = zqrbt_create(nullptr, obj, nullptr, cmp8);
        char b[8];
        for (uint64_t k : ks) {
            to_bytes(k, b);
            zqrbt_insert(nullptr, tree, b, 8, reinterpret_cast<void*>(k), nullptr);
        }
        for (uint64_t k : ks) {
            to_bytes(k, b);
            void** slot;
            zqrbt_search(nullptr, tree, b, 8, &slot);
            benchmark::DoNotOptimize(*slot);
        }
        rt_memobj_destroy(nullptr, obj);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ks.size()));
}

void BM_StdMapInsertFind(benchmark::State& state)
{
    const auto& ks = keys(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        std::map<uint64_t, void*> m;
        for (uint64_t k : ks)
            m.emplace(k, reinterpret_cast<void*>(k));
        for (uint64_t k : ks)
            benchmark::DoNotOptimize(m.find(k)->second);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ks.size()));
}

/* Owners link their own records; the table only holds the chain heads. */
struct Rec {
    Rec* next;
    uint64_t key;
};

/* The byte-sum fold suits names; integer keys fold their own two halves,
   as std::hash passes integers through. */
uint32_t cell_of(uint64_t k, uint32_t n_cells)
{
    return zq_hash_cell_of(static_cast<uint32_t>(k ^ (k >> 32)), n_cells);
}

void BM_HashTableInsertFind(benchmark::State& state)
{
    const auto& ks = keys(static_cast<size_t>(state.range(0)));
    std::vector<Rec> recs(ks.size());
    for (auto _ : state) {
        zq_hash_table* t = zq_hash_create(nullptr, static_cast<uint32_t>(ks.size()), "bench", 2);
        for (size_t i = 0; i < ks.size(); ++i) {
            zq_hash_cell& c = t->cells[cell_of(ks[i], t->n_cells)];
            recs[i] = Rec{static_cast<Rec*>(c.head), ks[i]};
            c.head = &recs[i];
        }
        for (uint64_t k : ks) {
            auto* r = static_cast<Rec*>(t->cells[cell_of(k, t->n_cells)].head);
            while (r->key != k)
                r = r->next;
            benchmark::DoNotOptimize(r);
        }
        zq_hash_table_free(nullptr, t);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ks.size()));
}

void BM_UnorderedMapInsertFind(benchmark::State& state)
{
    const auto& ks = keys(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        std::unordered_map<uint64_t, uint64_t> m;
        m.reserve(ks.size());
        for (uint64_t k : ks)
            m.emplace(k, k);
        for (uint64_t k : ks)
            benchmark::DoNotOptimize(m.find(k)->second);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ks.size()));
}

/* Pieces of 1 to 31 bytes, the shape of generated statement text. */
void BM_StrBuilderAppend(benchmark::State& state)
{
    const auto& ks = keys(static_cast<size_t>(state.range(0)));
    static const char kText[] = "select column_name from table ";
    for (auto _ : state) {
        zqstr* s = zqstr_create(nullptr, nullptr, 1024);
        for (uint64_t k : ks)
            zqstr_append_with_length(nullptr, nullptr, s, kText, 1 + static_cast<uint32_t>(k % 31));
        benchmark::DoNotOptimize(s->len);
        zqstr_free(nullptr, nullptr, s);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ks.size()));
}

void BM_StdStringAppend(benchmark::State& state)
{
    const auto& ks = keys(static_cast<size_t>(state.range(0)));
    static const char kText[] = "select column_name from table ";
    for (auto _ : state) {
        std::string s;
        for (uint64_t k : ks)
            s.append(kText, 1 + k % 31);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ks.size()));
}

int32_t cmp_u64(const void* a, const void* b)
{
    uint64_t x;
    uint64_t y;
    memcpy(&x, a, 8);
    memcpy(&y, b, 8);
    return x > y ? 1 : x < y ? -1 : 0;
}

/* The greatest 100 of N, in descending order. */
void BM_PrioQueueTopN(benchmark::State& state)
{
    const auto& ks = keys(static_cast<size_t>(state.range(0)));
    std::vector<uint64_t> cells(kTopN);
    for (auto _ : state) {
        utl_pq q;
        utl_pq_init(&q, kTopN, 8, cmp_u64, cells.data());
        for (const uint64_t& k : ks)
            utl_pq_enqueue(&q, &k);
        utl_pq_sort(&q);
        benchmark::DoNotOptimize(cells[0]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ks.size()));
}

void BM_PartialSortTopN(benchmark::State& state)
{
    const auto& ks = keys(static_cast<size_t>(state.range(0)));
    std::vector<uint64_t> work(ks.size());
    for (auto _ : state) {
        std::copy(ks.begin(), ks.end(), work.begin());
        size_t n = std::min<size_t>(kTopN, work.size());
        std::partial_sort(work.begin(), work.begin() + n, work.end(), std::greater<>());
        benchmark::DoNotOptimize(work[0]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ks.size()));
}

}  // namespace

/* Spaces of 0.98 times a power of two cells: the counts whose cell count is
   scaled up most sit right below the space's own count, so the descent
   walks through all of them before one fits. */
uint64_t fit_space_bytes(int64_t log2_cells)
{
    return static_cast<uint64_t>(0.98 * static_cast<double>(uint64_t{1} << log2_cells)) * 16 + 80;
}

void BM_HashFitSpace(benchmark::State& state)
{
    const uint64_t bytes = fit_space_bytes(state.range(0));
    std::vector<uint64_t> space(bytes / 8 + 1);
    for (auto _ : state) {
        zq_hash_table* t = hash_create_with_space2(space.data(), UINT32_MAX, bytes);
        benchmark::DoNotOptimize(t);
        state.counters["cells"] = t != nullptr ? t->n_cells : 0;
    }
}

/* The reference: every count from the top until one fits. */
void BM_HashFitSpaceDescent(benchmark::State& state)
{
    const uint64_t bytes = fit_space_bytes(state.range(0));
    std::vector<uint64_t> space(bytes / 8 + 1);
    for (auto _ : state) {
        zq_hash_table* t = nullptr;
        for (uint32_t k = static_cast<uint32_t>((bytes - 80) / 16 - 100); k >= 1 && t == nullptr;
             --k) {
            uint64_t cells = zq_hash_find_prime(k);
            if (cells != 0 && cells * 16 + 80 <= bytes)
                t = hash_create_with_space(space.data(), static_cast<uint32_t>(cells));
        }
        benchmark::DoNotOptimize(t);
        state.counters["cells"] = t != nullptr ? t->n_cells : 0;
    }
}

BENCHMARK(BM_HashFitSpace)->DenseRange(12, 24, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashFitSpaceDescent)->DenseRange(12, 24, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashTableInsertFind)->RangeMultiplier(10)->Range(1000, 10000000);
BENCHMARK(BM_UnorderedMapInsertFind)->RangeMultiplier(10)->Range(1000, 10000000);
BENCHMARK(BM_RbTreeInsertFind)->RangeMultiplier(10)->Range(1000, 10000000);
BENCHMARK(BM_StdMapInsertFind)->RangeMultiplier(10)->Range(1000, 10000000);
BENCHMARK(BM_StrBuilderAppend)->RangeMultiplier(10)->Range(1000, 10000000);
BENCHMARK(BM_StdStringAppend)->RangeMultiplier(10)->Range(1000, 10000000);
BENCHMARK(BM_PrioQueueTopN)->RangeMultiplier(10)->Range(1000, 10000000);
BENCHMARK(BM_PartialSortTopN)->RangeMultiplier(10)->Range(1000, 10000000);
