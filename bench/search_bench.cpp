/* Substring search beside glibc's memmem on the same bytes: shift-or with a
   pattern of 8 bytes and Boyer-Moore with one of 64, at the end of 4 KiB and
   16 MiB texts of ASCII and of GB18030, and one worst case for each engine
   (every window a match; every match inside a character). */
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <random>
#include <string>

#include "scalar/calc_var.h"
#include "scalar/mb_search.h"
#include "scalar/mb_string.h"

namespace {

enum Kind : int64_t { kAscii = 0, kGb18030 = 1 };

/* Random text of the kind, built of two-byte units (two letters or one
   GB18030 character) so that every even offset is a character start; the
   pattern is the last bytes of the searched prefix, so that every search
   runs over all of it. */
const std::string& text(Kind kind)
{
    static const std::array<std::string, 2> texts = [] {
        std::array<std::string, 2> out;
        std::mt19937 gen(7);
        const size_t size = 16u << 20;
        out[0].reserve(size);
        while (out[0].size() < size) {
            uint32_t r = gen();
            out[0] += r % 7 == 0 ? ' ' : static_cast<char>('a' + r % 26);
        }
        out[1].reserve(size);
        while (out[1].size() < size) {
            uint32_t r = gen();
            if (r % 5 == 0) {
                out[1] += static_cast<char>('a' + r % 26);
                out[1] += static_cast<char>('a' + (r >> 8) % 26);
            } else {
                out[1] += static_cast<char>(0xB0 + (r >> 8) % 0x48);
                out[1] += static_cast<char>(0xA1 + (r >> 16) % 0x5E);
            }
        }
        return out;
    }();
    return texts[kind];
}

void exact_gb18030()
{
    global_calc_var.char_code = CALC_CHAR_CODE_GB18030;
    global_calc_var.case_sensitive = 1;
    zq_init_mb_char_fun(nullptr);
    zq_init_mb_char_fun_ex();
}

/* range(0): kind, range(1): text bytes, range(2): pattern bytes. */
struct Setup {
    explicit Setup(const benchmark::State& state)
        : length(static_cast<uint32_t>(state.range(1))), m(static_cast<uint32_t>(state.range(2)))
    {
        exact_gb18030();
        const std::string& t = text(static_cast<Kind>(state.range(0)));
        data = t.data();
        pattern.assign(data + length - m, m);
    }
    const char* data;
    uint32_t length;
    uint32_t m;
    std::string pattern;
};

void BM_Memmem(benchmark::State& state)
{
    Setup s(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(memmem(s.data, s.length, s.pattern.data(), s.m));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * s.length);
}

using SearchFun = int32_t (*)(void*, const char*, uint32_t, const char*, uint32_t, uint32_t*,
                              int32_t, int32_t);

/* The first occurrence with exact case. */
template <SearchFun F>
void BM_Ours(benchmark::State& state)
{
    Setup s(state);
    uint32_t position = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            F(nullptr, s.data, s.length, s.pattern.data(), s.m, &position, 1, 1));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * s.length);
}

template <int64_t... Patterns>
void Searches(benchmark::internal::Benchmark* b)
{
    for (int64_t kind : {kAscii, kGb18030}) {
        for (int64_t size : {int64_t{4096}, int64_t{16} << 20}) {
            for (int64_t m : {Patterns...}) {
                b->Args({kind, size, m});
            }
        }
    }
}

/* Worst cases over 16 MiB of one repeated unit, pattern from the same unit:
   with "a" and 64 bytes every window matches (Boyer-Moore's classic worst
   case; the occurrence count takes them all); with GB18030 "\x81\x41" and
   "A" every match lies on a trail byte (the character walk refuses each). */
std::string repeated(const char* unit, size_t size)
{
    std::string t;
    t.reserve(size);
    while (t.size() < size) {
        t += unit;
    }
    return t;
}

void BM_WorstCount(benchmark::State& state)
{
    exact_gb18030();
    static const std::string as = repeated("a", 16u << 20);
    static const std::string trails = repeated("\x81\x41", 16u << 20);
    const bool bm = state.range(0) != 0;
    const std::string& t = bm ? as : trails;
    const std::string pattern = bm ? std::string(64, 'a') : std::string("A");
    for (auto _ : state) {
        benchmark::DoNotOptimize(zq_get_occur_num(nullptr, t.data(),
                                                  static_cast<uint32_t>(t.size()), pattern.data(),
                                                  static_cast<uint32_t>(pattern.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(t.size()));
}

/* memmem on the same worst-case texts, counting overlapping matches. */
void BM_WorstCountMemmem(benchmark::State& state)
{
    static const std::string as = repeated("a", 16u << 20);
    static const std::string trails = repeated("\x81\x41", 16u << 20);
    const bool bm = state.range(0) != 0;
    const std::string& t = bm ? as : trails;
    const std::string pattern = bm ? std::string(64, 'a') : std::string("A");
    for (auto _ : state) {
        int64_t count = 0;
        const char* p = t.data();
        const char* end = t.data() + t.size();
        while (const void* hit =
                   memmem(p, static_cast<size_t>(end - p), pattern.data(), pattern.size())) {
            ++count;
            p = static_cast<const char*>(hit) + 1;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(t.size()));
}

}  // namespace

BENCHMARK(BM_Memmem)->Apply(Searches<8, 64>);
BENCHMARK_TEMPLATE(BM_Ours, zq_mbshiftor_ncmp)->Name("BM_ShiftOr")->Apply(Searches<8>);
BENCHMARK_TEMPLATE(BM_Ours, zq_strbmncmp)->Name("BM_BoyerMoore")->Apply(Searches<8, 64>);
BENCHMARK(BM_WorstCount)->Arg(1)->Arg(0);
BENCHMARK(BM_WorstCountMemmem)->Arg(1)->Arg(0);
