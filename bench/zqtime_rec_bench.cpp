/* Date-time record forms and comparisons per million values: writing and
   reading each record form and the older 12-byte layout beside a memcpy of
   the same bytes, and the zoned comparators and hash folds beside a memcmp
   of the two values' 13 bytes. */
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "scalar/zqtime.h"
#include "scalar/zqtime_cmp.h"
#include "scalar/zqtime_rec.h"

namespace {

// Each pass handles a million values, so the milliseconds reported per pass read directly as
// nanoseconds per value. The values come from one list that is built on first use and shared by
// the benchmarks. Record functions are passed as template arguments together with their record
// length, and the loops pack records end to end in a buffer allocated before timing starts.
// Comparators and hash folds have their own loops, which add up the results to keep the calls
// alive. The registrations at the end pair each function with its length and give it a readable
// name.
constexpr size_t kValues = 1000000;

/* Valid values in random zones (one in eight without a zone). */
const std::vector<zqtime>& values()
{
    static const std::vector<zqtime> v = [] {
        std::vector<zqtime> out(kValues);
        std::mt19937 rng(2024);
        // The bounds are inclusive, and the generator is captured by reference so that successive
        // draws differ.
        auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        for (zqtime& z : out) {
            // Days stop at 28 so that they are valid in whichever month is drawn. The draws are
            // arguments of a single call, whose order C++ leaves open, so another compiler may put
            // them in other fields, though one build repeats its values. The zone 1000 lies
            // outside the drawn range -779 .. 840 and so cannot be confused with a real one.
            zqtime_encode_without_check(&z, pick(1, 9999), pick(1, 12), pick(1, 28), pick(0, 23),
                                        pick(0, 59), pick(0, 59), pick(0, 999999999),
                                        pick(0, 7) == 0 ? 1000 : pick(-779, 840));
        }
        return out;
    }();
    return v;
}

// Taking the function as a template argument makes the call direct, with no pointer loaded at run
// time. Length must be the number of bytes Encode writes: with a smaller one, records would
// overlap and the last would run past the buffer.
template <void (*Encode)(const zqtime*, uint8_t*), size_t Length>
void BM_Encode(benchmark::State& state)
{
    const std::vector<zqtime>& v = values();
    std::vector<uint8_t> out(kValues * Length);
    for (auto _ : state) {
        uint8_t* p = out.data();
        for (const zqtime& z : v) {
            Encode(&z, p);
            p += Length;
        }
        // Acts as a compiler barrier between passes.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}

// Encode serves only to prepare the input and must be the counterpart of Decode with the same
// Length. The two take their arguments in opposite order, source first in both cases.
template <void (*Encode)(const zqtime*, uint8_t*), void (*Decode)(const uint8_t*, zqtime*),
          size_t Length>
void BM_Decode(benchmark::State& state)
{
    const std::vector<zqtime>& v = values();
    std::vector<uint8_t> in(kValues * Length);
    // Record i starts at i * Length, so with 8-byte records the third one starts at byte 16. This
    // happens before the timed loop.
    for (size_t i = 0; i < kValues; ++i)
        Encode(&v[i], in.data() + i * Length);
    std::vector<zqtime> out(kValues);
    for (auto _ : state) {
        const uint8_t* p = in.data();
        // The results overwrite the same vector on each pass, so the time includes storing full
        // values in memory, not just parsing the record.
        for (zqtime& z : out) {
            Decode(p, &z);
            p += Length;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}

/* The same count of bytes moved value by value. */
template <size_t Length>
void BM_Memcpy(benchmark::State& state)
{
    const std::vector<zqtime>& v = values();
    std::vector<uint8_t> out(kValues * Length);
    for (auto _ : state) {
        uint8_t* p = out.data();
        for (const zqtime& z : v) {
            // Copies the leading bytes of the value in memory, which are not a record form, so
            // only the cost can be compared. Length must not exceed the size of zqtime, and being
            // a constant it lets the compiler replace the call with a few moves.
            std::memcpy(p, &z, Length);
            p += Length;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}

void BM_WriteToRec4(benchmark::State& state)
{
    // The type code comes from the Arg given at registration.
    const auto dtype = static_cast<int32_t>(state.range(0));
    const std::vector<zqtime>& v = values();
    // The record length depends on a run-time type here, so there is room for the longest form per
    // value.
    std::vector<uint8_t> out(kValues * ZQTIME_REC_MAX_LEN);
    for (auto _ : state) {
        uint8_t* p = out.data();
        // The returned length moves the position on, so records are packed by their actual size.
        for (const zqtime& z : v)
            p += zqtime_write_to_rec4(nullptr, &z, dtype, p, 0, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}

// These wrappers give the 12-byte functions the exact signatures that the template parameters ask
// for, dropping a result if there is one.
void to_org(const zqtime* v, uint8_t* out) { zqtime_to_org_fmt(v, out); }
void from_org(const uint8_t* in, zqtime* v) { zqtime_from_org_fmt(in, v); }

/* Pairs of neighbouring values. */
template <typename F>
void compare_pairs(benchmark::State& state, F f)
{
    const std::vector<zqtime>& v = values();
    for (auto _ : state) {
        int64_t sum = 0;
        // Starting at 1 gives 999999 pairs, which is also the count reported below. Neighbours are
        // independent draws and practically never equal, so this times the unequal case.
        for (size_t i = 1; i < kValues; ++i)
            sum += f(&v[i - 1], &v[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (kValues - 1)));
}

void BM_CmpDatetimeTz(benchmark::State& state) { compare_pairs(state, zqtime_datetime_tz_cmp); }
void BM_CmpTimeTz(benchmark::State& state)
{
    // The comparator takes a third argument, so a lambda supplies it to fit the two-argument loop.
    compare_pairs(state, [](const zqtime* a, const zqtime* b) { return zqtime_time_tz_cmp(a, b, 480); });
}
void BM_CmpFields(benchmark::State& state) { compare_pairs(state, zqtime_cmp); }
void BM_IsEquLow(benchmark::State& state)
{
    compare_pairs(state, [](const zqtime* a, const zqtime* b) {
        return zqtime_is_equ_low(a, b, NTYPE_DATETIME_TZ);
    });
}
void BM_Memcmp13(benchmark::State& state)
{
    // Yields the order of the bytes, which need not be the order of the dates; it serves as a
    // measure of cost.
    compare_pairs(state, [](const zqtime* a, const zqtime* b) { return std::memcmp(a, b, ZQTIME_SIZE); });
}

template <uint32_t (*Fold)(const zqtime*)>
void BM_Fold(benchmark::State& state)
{
    const std::vector<zqtime>& v = values();
    for (auto _ : state) {
        // The unsigned sum may wrap around, which is well defined and does not matter, as it only
        // keeps the folds from being removed.
        uint32_t sum = 0;
        for (const zqtime& z : v)
            sum += Fold(&z);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}

}  // namespace

BENCHMARK(BM_Encode<zqdt_date_encode_fast, 3>)->Name("encode/DATE_3")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode<zqdt_time_encode_fast, 5>)->Name("encode/TIME_5")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode<zqdt_time_tz_encode_fast, 7>)->Name("encode/TIME_TZ_7")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode<zqdt_encode_fast, 8>)->Name("encode/TIMESTAMP_8")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode<zqdt2_encode_fast, 9>)->Name("encode/TIMESTAMP_9")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode<zqdt_tz_encode_fast, 10>)->Name("encode/TIMESTAMP_TZ_10")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode<zqdt2_tz_encode_fast, 11>)->Name("encode/TIMESTAMP_TZ_11")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode<to_org, 12>)->Name("encode/ORG_12")->Unit(benchmark::kMillisecond);
// The library appends the argument to the name, so a filter that matches the end of this name must
// allow for it.
BENCHMARK(BM_WriteToRec4)->Name("encode/write_to_rec4_TIMESTAMP_8")->Arg(NTYPE_DATETIME)->Unit(benchmark::kMillisecond);

// Encoder, decoder and length have to belong to the same form; the compiler checks the signatures
// but not that they match.
BENCHMARK(BM_Decode<zqdt_date_encode_fast, zq_date_decode_fast, 3>)->Name("decode/DATE_3")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode<zqdt_time_encode_fast, zq_time_decode_fast, 5>)->Name("decode/TIME_5")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode<zqdt_time_tz_encode_fast, zq_time_tz_decode_fast, 7>)->Name("decode/TIME_TZ_7")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode<zqdt_encode_fast, zqdt_decode_fast, 8>)->Name("decode/TIMESTAMP_8")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode<zqdt2_encode_fast, zqdt2_decode_fast, 9>)->Name("decode/TIMESTAMP_9")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode<zqdt_tz_encode_fast, zqdt_tz_decode_fast, 10>)->Name("decode/TIMESTAMP_TZ_10")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode<zqdt2_tz_encode_fast, zqdt2_tz_decode_fast, 11>)->Name("decode/TIMESTAMP_TZ_11")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode<to_org, from_org, 12>)->Name("decode/ORG_12")->Unit(benchmark::kMillisecond);

// One copy for each record length used above, to be read beside the encode and decode of that
// length.
BENCHMARK(BM_Memcpy<3>)->Name("memcpy/3")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy<5>)->Name("memcpy/5")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy<7>)->Name("memcpy/7")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy<8>)->Name("memcpy/8")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy<9>)->Name("memcpy/9")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy<10>)->Name("memcpy/10")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy<11>)->Name("memcpy/11")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy<12>)->Name("memcpy/12")->Unit(benchmark::kMillisecond);

BENCHMARK(BM_CmpDatetimeTz)->Name("compare/datetime_tz_cmp")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CmpTimeTz)->Name("compare/time_tz_cmp")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CmpFields)->Name("compare/zqtime_cmp")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsEquLow)->Name("compare/is_equ_low_TZ")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcmp13)->Name("compare/memcmp_13")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fold<zqtime_datetime_tz_get_hash_fold>)->Name("fold/datetime_tz")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fold<zqtime_datetime_tz_get_hash_fold_fnv1a>)->Name("fold/datetime_tz_fnv1a")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fold<zqtime_time_tz_get_hash_fold>)->Name("fold/time_tz")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fold<zqtime_time_tz_get_hash_fold_fnv1a>)->Name("fold/time_tz_fnv1a")->Unit(benchmark::kMillisecond);
