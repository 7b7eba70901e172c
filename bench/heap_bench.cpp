/* Cost of the region heap on its typical use: a burst of small allocations
   of mixed sizes given back all at once. The same size mix runs through
   the heap (blocks from the OS path, as in a client, or from share pools,
   as in a server), through glibc malloc and free one by one, and through
   std::pmr::monotonic_buffer_resource with release(). */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory_resource>
#include <random>
#include <vector>

#include "os/mem_heap.h"
#include "os/mem_obj.h"
#include "os/share_pool.h"

namespace {

constexpr size_t kBurst = 1024;
constexpr uint32_t kFirstBig = 1 << 20;

/* 70% of 8 to 64 bytes, 25% up to 512, 5% up to 4,096: the spread of the
   small records that statements, batches and format models build. */
const std::vector<uint32_t>& size_mix()
{
    static const std::vector<uint32_t> sizes = [] {
        std::mt19937 rng(42);
        std::vector<uint32_t> v(kBurst);
        for (uint32_t& s : v) {
            uint32_t pick = rng() % 100;
            s = pick < 70 ? 8 + rng() % 57 : pick < 95 ? 65 + rng() % 448 : 513 + rng() % 3584;
        }
        return v;
    }();
    return sizes;
}

/* Share pools live for one benchmark run. */
struct MaybeSharePools {
    bool on;
    explicit MaybeSharePools(bool wanted) : on(wanted)
    {
        if (on)
            mem2_share_pool_create_2(nullptr, 64, 0, 16, 0, 1);
    }
    ~MaybeSharePools()
    {
        if (on)
            mem_pools_free(nullptr);
    }
};

/* Arguments: first block size (0: smallest, the heap grows every burst),
   share pools (0: OS path). */
void BM_RegionHeap(benchmark::State& state)
{
    MaybeSharePools pools(state.range(1) != 0);
    const auto& sizes = size_mix();
    mem_heap* heap = mem_heap_create_low2(nullptr, nullptr, nullptr,
                                          static_cast<uint32_t>(state.range(0)), nullptr,
                                          "bench", 1, 0, 0);
    for (auto _ : state) {
        for (uint32_t n : sizes) {
            auto* p = static_cast<uint8_t*>(mem_heap_alloc_low(nullptr, heap, n, 0, "bench", 2));
            p[0] = 1;
            benchmark::DoNotOptimize(p);
        }
        mem_heap_empty(nullptr, heap);
    }
    mem_heap_free(nullptr, heap);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBurst));
}

void BM_Malloc(benchmark::State& state)
{
    const auto& sizes = size_mix();
    std::vector<void*> live(kBurst);
    for (auto _ : state) {
        for (size_t i = 0; i < kBurst; ++i) {
            auto* p = static_cast<uint8_t*>(malloc(sizes[i]));
            p[0] = 1;
            live[i] = p;
        }
        benchmark::DoNotOptimize(live.data());
        for (void* p : live)
            free(p);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBurst));
}

/* Argument: initial buffer size (0: none, chunks from operator new). */
void BM_Monotonic(benchmark::State& state)
{
    const auto& sizes = size_mix();
    std::vector<std::byte> initial(static_cast<size_t>(state.range(0)));
    std::pmr::monotonic_buffer_resource res =
        initial.empty() ? std::pmr::monotonic_buffer_resource()
                        : std::pmr::monotonic_buffer_resource(initial.data(), initial.size());
    for (auto _ : state) {
        for (uint32_t n : sizes) {
            auto* p = static_cast<uint8_t*>(res.allocate(n, 8));
            p[0] = 1;
            benchmark::DoNotOptimize(p);
        }
        res.release();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBurst));
}

}  // namespace

BENCHMARK(BM_RegionHeap)
    ->ArgNames({"first", "share"})
    ->Args({0, 0})
    ->Args({kFirstBig, 0})
    ->Args({0, 1})
    ->Args({kFirstBig, 1});
BENCHMARK(BM_Malloc);
BENCHMARK(BM_Monotonic)->ArgName("initial")->Arg(0)->Arg(kFirstBig);
