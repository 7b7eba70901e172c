/*
 * The compression adapter beside direct calls into zlib and snappy, on the
 * same compressible payloads from 1 KiB to 8 MiB: the wrappers should cost
 * nothing measurable over the libraries they call.
 */
#include <benchmark/benchmark.h>
#include <snappy-c.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "common/compress.h"

namespace {

// Text-like bytes: words from a small vocabulary with random choices, so
// that both libraries find matches without the input being trivial.
std::vector<uint8_t> payload(size_t size)
{
    static const char* words[] = {"select ", "from ", "where ", "value ", "name ", "42 ", "order ",
                                  "by ", "table_", "id, ", "'text' ", "and ", "0x7f ", "\n"};
    // The seed is fixed, so every call with the same size returns the same bytes. This makes an
    // adapter benchmark and its direct partner comparable, as each builds its own payload.
    std::mt19937 gen(11);
    std::vector<uint8_t> out;
    out.reserve(size + 16);
    while (out.size() < size) {
        const char* w = words[gen() % (sizeof words / sizeof words[0])];
        // The size is tested per character, so the last word is cut short and the result holds
        // exactly the bytes asked for.
        while (*w != '\0' && out.size() < size)
            out.push_back(static_cast<uint8_t>(*w++));
    }
    return out;
}

// Ties the libraries' load and release to the lifetime of one object. The adapter calls depend on
// this initialisation, while the direct calls are linked against zlib and snappy themselves.
struct Loaded {
    Loaded() { cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY); }
    ~Loaded() { cpr_dll_deinit(); }
};
// A namespace-scope object: its constructor runs during static initialisation, outside any timed
// loop, and its destructor at normal program exit.
const Loaded loaded;

// Both directions pass the uncompressed size, so compress and uncompress rates share one unit and
// do not depend on the ratio reached.
void set_bytes(benchmark::State& state, size_t size)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void BM_zlib_compress_adapter(benchmark::State& state)
{
    auto in = payload(static_cast<size_t>(state.range(0)));
    // compressBound gives zlib's worst-case output size, so lack of room cannot be the reason a
    // compression fails.
    std::vector<uint8_t> out(compressBound(in.size()));
    for (auto _ : state) {
        // The length goes in as the room available and is passed by pointer, so it is set afresh
        // on each pass. The adapter takes 32-bit lengths; the largest payload, 8388608 bytes, fits
        // easily.
        uint32_t n = static_cast<uint32_t>(out.size());
        // Level 6 has to stay equal to the level in the direct benchmark, or the two would time
        // different work.
        if (cpr_compress2(out.data(), &n, in.data(), static_cast<uint32_t>(in.size()), 6) != 0)
            state.SkipWithError("cpr_compress2");
        benchmark::DoNotOptimize(n);
    }
    set_bytes(state, in.size());
}

void BM_zlib_compress_direct(benchmark::State& state)
{
    auto in = payload(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> out(compressBound(in.size()));
    for (auto _ : state) {
        // compress2 overwrites n with the compressed length. Without the reset, the next pass
        // would offer that smaller figure as the buffer's capacity.
        uLongf n = out.size();
        if (compress2(out.data(), &n, in.data(), in.size(), 6) != Z_OK)
            state.SkipWithError("compress2");
        benchmark::DoNotOptimize(n);
    }
    set_bytes(state, in.size());
}

// Prepares input for both uncompress benchmarks before their timing starts. It calls zlib
// directly, so adapter and direct runs decode the same stream.
std::vector<uint8_t> zlib_packed(const std::vector<uint8_t>& in)
{
    std::vector<uint8_t> packed(compressBound(in.size()));
    uLongf n = packed.size();
    compress2(packed.data(), &n, in.data(), in.size(), 6);
    // Drops the unused tail of the worst-case buffer, so that packed.size() is the true stream
    // length the callers pass on.
    packed.resize(n);
    return packed;
}

void BM_zlib_uncompress_adapter(benchmark::State& state)
{
    auto in = payload(static_cast<size_t>(state.range(0)));
    auto packed = zlib_packed(in);
    // A zlib stream does not tell its unpacked size up front, so the room comes from the original
    // input, which is still at hand.
    std::vector<uint8_t> out(in.size());
    for (auto _ : state) {
        uint32_t n = static_cast<uint32_t>(out.size());
        if (cpr_uncompress(out.data(), &n, packed.data(), static_cast<uint32_t>(packed.size())) != 0)
            state.SkipWithError("cpr_uncompress");
        benchmark::DoNotOptimize(n);
    }
    set_bytes(state, in.size());
}

void BM_zlib_uncompress_direct(benchmark::State& state)
{
    auto in = payload(static_cast<size_t>(state.range(0)));
    auto packed = zlib_packed(in);
    std::vector<uint8_t> out(in.size());
    for (auto _ : state) {
        uLongf n = out.size();
        if (uncompress(out.data(), &n, packed.data(), packed.size()) != Z_OK)
            state.SkipWithError("uncompress");
        benchmark::DoNotOptimize(n);
    }
    set_bytes(state, in.size());
}

void BM_snappy_compress_adapter(benchmark::State& state)
{
    auto in = payload(static_cast<size_t>(state.range(0)));
    // snappy_compress refuses an output buffer smaller than this bound, even when the actual
    // result would have fitted.
    std::vector<char> out(snappy_max_compressed_length(in.size()));
    for (auto _ : state) {
        uint32_t n = static_cast<uint32_t>(out.size());
        if (cpr_snpy_compress(reinterpret_cast<const char*>(in.data()), static_cast<uint32_t>(in.size()),
                              out.data(), &n) != 0)
            state.SkipWithError("cpr_snpy_compress");
        benchmark::DoNotOptimize(n);
    }
    set_bytes(state, in.size());
}

void BM_snappy_compress_direct(benchmark::State& state)
{
    auto in = payload(static_cast<size_t>(state.range(0)));
    std::vector<char> out(snappy_max_compressed_length(in.size()));
    for (auto _ : state) {
        // Capacity on entry and compressed length on return, hence the reset inside the loop.
        size_t n = out.size();
        if (snappy_compress(reinterpret_cast<const char*>(in.data()), in.size(), out.data(), &n) != SNAPPY_OK)
            state.SkipWithError("snappy_compress");
        benchmark::DoNotOptimize(n);
    }
    set_bytes(state, in.size());
}

// The snappy counterpart of zlib_packed: packs once, untimed, with the library itself, and trims
// to the length written.
std::vector<char> snappy_packed(const std::vector<uint8_t>& in)
{
    std::vector<char> packed(snappy_max_compressed_length(in.size()));
    size_t n = packed.size();
    snappy_compress(reinterpret_cast<const char*>(in.data()), in.size(), packed.data(), &n);
    packed.resize(n);
    return packed;
}

void BM_snappy_uncompress_adapter(benchmark::State& state)
{
    auto in = payload(static_cast<size_t>(state.range(0)));
    auto packed = snappy_packed(in);
    std::vector<char> out(in.size());
    for (auto _ : state) {
        uint32_t n = static_cast<uint32_t>(out.size());
        if (cpr_snpy_uncompress(packed.data(), static_cast<uint32_t>(packed.size()), out.data(), &n) != 0)
            state.SkipWithError("cpr_snpy_uncompress");
        benchmark::DoNotOptimize(n);
    }
    set_bytes(state, in.size());
}

void BM_snappy_uncompress_direct(benchmark::State& state)
{
    auto in = payload(static_cast<size_t>(state.range(0)));
    auto packed = snappy_packed(in);
    std::vector<char> out(in.size());
    for (auto _ : state) {
        // snappy_uncompress needs room for the whole unpacked text, which in.size() gives exactly,
        // and then stores the length produced in n.
        size_t n = out.size();
        if (snappy_uncompress(packed.data(), packed.size(), out.data(), &n) != SNAPPY_OK)
            state.SkipWithError("snappy_uncompress");
        benchmark::DoNotOptimize(n);
    }
    set_bytes(state, in.size());
}

// Each Arg becomes state.range(0) of one run: 1024, 16384, 262144, 1048576 and 8388608 bytes. The
// elements are spelled int64_t so that the braced list has a single type.
void sizes(benchmark::internal::Benchmark* b)
{
    for (int64_t size : {int64_t{1} << 10, int64_t{16} << 10, int64_t{256} << 10, int64_t{1} << 20,
                         int64_t{8} << 20})
        b->Arg(size);
}

// Adapter and direct versions are registered in pairs with the same sizes, so their results stand
// next to each other in the report.
BENCHMARK(BM_zlib_compress_adapter)->Apply(sizes);
BENCHMARK(BM_zlib_compress_direct)->Apply(sizes);
BENCHMARK(BM_zlib_uncompress_adapter)->Apply(sizes);
BENCHMARK(BM_zlib_uncompress_direct)->Apply(sizes);
BENCHMARK(BM_snappy_compress_adapter)->Apply(sizes);
BENCHMARK(BM_snappy_compress_direct)->Apply(sizes);
BENCHMARK(BM_snappy_uncompress_adapter)->Apply(sizes);
BENCHMARK(BM_snappy_uncompress_direct)->Apply(sizes);

}  // namespace
