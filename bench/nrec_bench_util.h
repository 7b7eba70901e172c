/* What the stored-record benchmarks share: the reference side, a memcpy
   of every record of a set into one buffer. */
#ifndef ZIZ_BENCH_NREC_BENCH_UTIL_H
#define ZIZ_BENCH_NREC_BENCH_UTIL_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

inline void nrec_bench_memcpy(benchmark::State& state, const std::vector<std::vector<uint8_t>>& recs)
{
    static uint8_t out[32768];
    uint64_t bytes = 0;
    for (auto _ : state) {
        for (const auto& rec : recs) {
            std::memcpy(out, rec.data(), rec.size());
            benchmark::DoNotOptimize(out);
            benchmark::ClobberMemory();
            bytes += rec.size();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

#endif
