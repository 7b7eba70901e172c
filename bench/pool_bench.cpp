/* Allocation and free through os_malloc, through a thread-safe memory pool
   and through eight share pools taken in turn, beside glibc's malloc and
   free, from 16 bytes to 1 MiB and from 1 to 8 threads. Each iteration takes one block,
   touches its ends and gives it back. */
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "os/mem_pool.h"
#include "os/os_memory.h"
#include "os/share_pool.h"

namespace {

mem2_pool* shared_pool()
{
    static mem2_pool* pool = mem2_pool_create_low(nullptr, nullptr, "BENCH POOL", 64u << 20,
                                                  1u << 20, 0, 1, 0, 0, nullptr, "pool_bench", 1);
    return pool;
}

void touch(void* p, size_t n)
{
    auto* b = static_cast<volatile char*>(p);
    b[0] = 1;
    b[n - 1] = 1;
}

void BM_Mem2Pool(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    mem2_pool* pool = shared_pool();
    for (auto _ : state) {
        void* p = mem2_malloc_ex(nullptr, pool, n, 0, "pool_bench", 1);
        touch(p, n);
        mem2_free(nullptr, p);
    }
    state.SetItemsProcessed(state.iterations());
}

/* Eight share pools of 32 MiB, the way general allocations spread. */
void BM_SharePools(benchmark::State& state)
{
    static mem2_pool* first = mem2_share_pool_create_2(nullptr, 256, 0, 1, 0, 8);
    if (first == nullptr) {
        state.SkipWithError("share pools not created");
        return;
    }
    const auto n = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* p = mem2_malloc_ex(nullptr, mem2_share_pool_get(nullptr, n), n, 0, "pool_bench", 1);
        touch(p, n);
        mem2_free(nullptr, p);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_OsMalloc(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* p = os_malloc(n);
        touch(p, n);
        os_free(p);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_GlibcMalloc(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* p = malloc(n);
        touch(p, n);
        free(p);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Mem2Pool)->RangeMultiplier(16)->Range(16, 1 << 20)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_SharePools)->RangeMultiplier(16)->Range(16, 1 << 20)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_OsMalloc)->RangeMultiplier(16)->Range(16, 1 << 20)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_GlibcMalloc)->RangeMultiplier(16)->Range(16, 1 << 20)->ThreadRange(1, 8)->UseRealTime();

}  // namespace
