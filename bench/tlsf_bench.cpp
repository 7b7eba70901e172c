/* Cost of the pools' block allocator beside glibc malloc and free: one
   sequence of frees and allocations, sizes from 16 bytes to 1 MiB weighted
   toward small blocks, replayed on both at live sets of 10^2 to 10^6 blocks.
   The time per operation should stay flat as the live set grows. */
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <vector>

#include "os/tlsf.h"

namespace {

constexpr size_t kSequence = size_t{1} << 20;
/* Large enough for 10^6 live blocks of the mix (about 760 bytes on
   average); pages are reserved without backing and touched as used. */
constexpr uint64_t kArena = uint64_t{4} << 30;

/* 90% of 16..256 bytes, 9% up to 4 KiB, 0.9% up to 64 KiB, 0.1% up to
   1 MiB, log-uniform within each band. */
uint64_t draw_size(std::mt19937_64& rng)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double band = unit(rng);
    double lo = 16;
    double hi = 256;
    if (band >= 0.999) {
        lo = 65536;
        hi = 1048576;
    } else if (band >= 0.99) {
        lo = 4096;
        hi = 65536;
    } else if (band >= 0.9) {
        lo = 256;
        hi = 4096;
    }
    const double x = std::log(lo) + unit(rng) * (std::log(hi) - std::log(lo));
    return static_cast<uint64_t>(std::exp(x));
}

/* The operations of one run: which live slot is freed and the size of the
   block that replaces it, the same for both allocators. */
struct Workload {
    std::vector<uint64_t> initial;
    std::vector<uint64_t> sizes;
    std::vector<uint32_t> slots;

    explicit Workload(size_t live)
    {
        std::mt19937_64 rng(live);
        initial.resize(live);
        for (uint64_t& s : initial) {
            s = draw_size(rng);
        }
        sizes.resize(kSequence);
        slots.resize(kSequence);
        for (size_t i = 0; i < kSequence; ++i) {
            sizes[i] = draw_size(rng);
            slots[i] = static_cast<uint32_t>(rng() % live);
        }
    }
};

const Workload& workload(size_t live)
{
    static std::map<size_t, Workload> made;
    return made.try_emplace(live, live).first->second;
}

/* What a pool asks of the allocator for n bytes: a multiple of 8, at least
   40, searched in the rounded-up list. */
inline void* tlsf_get(mem3_tlsf_control* c, uint64_t n)
{
    uint64_t z = (n + 7) & ~uint64_t{7};
    if (z < MEM3_TLSF_MIN_BLOCK) {
        z = MEM3_TLSF_MIN_BLOCK;
    }
    int32_t f;
    int32_t s;
    mem3_mapping_search(z, &f, &s);
    return mem3_tlsf_malloc(nullptr, c, z, f, s);
}

void set_counters(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * 2);
    state.counters["per_op"] = benchmark::Counter(static_cast<double>(state.iterations() * 2),
                                                  benchmark::Counter::kIsRate |
                                                      benchmark::Counter::kInvert);
}

void BM_Tlsf(benchmark::State& state)
{
    const size_t live = static_cast<size_t>(state.range(0));
    const Workload& w = workload(live);
    void* arena = mmap(nullptr, kArena, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (arena == MAP_FAILED) {
        state.SkipWithError("no address space for the arena");
        return;
    }
    mem3_tlsf_control* c = mem3_tlsf_create(nullptr, arena, kArena, nullptr, 0, 0);
    std::vector<void*> blocks(live);
    for (size_t i = 0; i < live; ++i) {
        blocks[i] = tlsf_get(c, w.initial[i]);
    }
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i++ & (kSequence - 1);
        void*& slot = blocks[w.slots[k]];
        mem3_tlsf_free(nullptr, c, slot);
        slot = tlsf_get(c, w.sizes[k]);
        benchmark::DoNotOptimize(slot);
    }
    for (void* p : blocks) {
        if (p == nullptr) {
            state.SkipWithError("the arena ran out");
        }
        mem3_tlsf_free(nullptr, c, p);
    }
    munmap(arena, kArena);
    set_counters(state);
}

void BM_Glibc(benchmark::State& state)
{
    const size_t live = static_cast<size_t>(state.range(0));
    const Workload& w = workload(live);
    std::vector<void*> blocks(live);
    for (size_t i = 0; i < live; ++i) {
        blocks[i] = std::malloc(w.initial[i]);
    }
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i++ & (kSequence - 1);
        void*& slot = blocks[w.slots[k]];
        std::free(slot);
        slot = std::malloc(w.sizes[k]);
        benchmark::DoNotOptimize(slot);
    }
    for (void* p : blocks) {
        std::free(p);
    }
    set_counters(state);
}

BENCHMARK(BM_Tlsf)->RangeMultiplier(10)->Range(100, 1000000);
BENCHMARK(BM_Glibc)->RangeMultiplier(10)->Range(100, 1000000);

} // namespace
