/* Throughput of the CRCs on the page and message paths: CRC-32 and CRC-32C
   in the instruction and table forms, beside zlib's crc32 and a memcpy of
   the same bytes, at 64 B, 4 KiB, 1 MiB and 16 MiB. */
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/checksum.h"

namespace {

// Times each checksum over a prefix of one shared pseudo-random buffer, so all rows read the same
// bytes. Each benchmark takes its length from state.range(0), which sizes() supplies at
// registration, and reports throughput as iterations times that length. The buffer is filled on
// the first call to data(), before the timed loop starts.
const std::vector<uint8_t>& data()
{
    static const std::vector<uint8_t> bytes = [] {
        // 16 MiB, equal to the largest length in sizes(); a longer one there would read past the
        // end.
        std::vector<uint8_t> b(16u << 20);
        std::mt19937 gen(42);
        for (uint8_t& x : b) {
            x = static_cast<uint8_t>(gen());
        }
        return b;
    }();
    return bytes;
}

template <uint32_t (*F)(const void*, uint32_t)>
void BM_Ours(benchmark::State& state)
{
    const uint8_t* p = data().data();
    const auto n = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        // Uses the result, so the compiler cannot drop the call as dead code.
        benchmark::DoNotOptimize(F(p, n));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void BM_Zlib(benchmark::State& state)
{
    const uint8_t* p = data().data();
    const auto n = static_cast<uInt>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(crc32(0, p, n));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void BM_Memcpy(benchmark::State& state)
{
    const uint8_t* p = data().data();
    const auto n = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> out(n);
    for (auto _ : state) {
        std::memcpy(out.data(), p, n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void sizes(benchmark::internal::Benchmark* b)
{
    // Each element is an int64_t because the braced list must deduce one type; mixing in a plain
    // int would not compile.
    for (int64_t n : {int64_t{64}, int64_t{4} << 10, int64_t{1} << 20, int64_t{16} << 20}) {
        b->Arg(n);
    }
}

} // namespace

BENCHMARK(BM_Ours<utl_calc_crc32>)->Name("crc32_fast")->Apply(sizes);
BENCHMARK(BM_Ours<utl_calc_crc32_soft>)->Name("crc32_table")->Apply(sizes);
BENCHMARK(BM_Ours<utl_calc_crc32c_fast>)->Name("crc32c_fast")->Apply(sizes);
BENCHMARK(BM_Ours<utl_calc_crc32c_soft>)->Name("crc32c_table")->Apply(sizes);
BENCHMARK(BM_Zlib)->Name("zlib_crc32")->Apply(sizes);
BENCHMARK(BM_Memcpy)->Name("memcpy")->Apply(sizes);
