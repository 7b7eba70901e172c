/* Cost of interval text and zone-name look-ups beside their references:
   a million DAY TO SECOND bodies parsed by the interval reader beside
   sscanf of the same five fields, the same values printed as literals and
   Oracle-style bodies beside snprintf of the same fields, and region names
   looked up through the hash index beside the scan of the table. */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/hash_table.h"
#include "scalar/calc_var.h"
#include "scalar/interval_parse.h"
#include "scalar/interval_print.h"
#include "scalar/time_zone.h"

namespace {

// Times reading and printing of day-time intervals against sscanf and snprintf, and zone-name
// look-ups through an index against a table scan. values() produces the intervals, and bodies()
// prints them into the texts that both parse benchmarks read, so those depend on the Oracle-style
// printer working. The data sets are built once from fixed seeds, outside the timed loops. The
// indexed look-up also needs its hash hooks and its init and deinit calls around the loop.
constexpr size_t kValues = 1 << 20;
// Day precision 9 and fraction precision 6, the same qualifier that BM_Print_Snprintf spells out
// in its text.
const uint32_t kQua = iv_qua_make(IV_DAY_TO_SECOND, 9, 6);

const std::vector<interval_dt>& values()
{
    static const std::vector<interval_dt> v = [] {
        std::mt19937 rng(7);
        std::vector<interval_dt> out(kValues);
        for (auto& x : out) {
            // One sign for the whole interval: the printers write a single sign, and
            // BM_Print_Snprintf relies on no field having the opposite one.
            const int32_t sign = rng() % 2 == 0 ? 1 : -1;
            x = {sign * static_cast<int32_t>(rng() % 100000), sign * static_cast<int32_t>(rng() % 24),
                 sign * static_cast<int32_t>(rng() % 60),     sign * static_cast<int32_t>(rng() % 60),
                 sign * static_cast<int32_t>(rng() % 1000000), kQua};
        }
        return out;
    }();
    return v;
}

/* The bodies as the Oracle-style printer writes them: -00001234 05:06:07.000123. */
const std::vector<std::string>& bodies()
{
    static const std::vector<std::string> v = [] {
        std::vector<std::string> out;
        out.reserve(kValues);
        char text[IV_TEXT_SIZE];
        for (const interval_dt& x : values()) {
            zq_interval_dt_to_char_oracle(&x, text, 0);
            // The buffer is reused for each value; emplace_back copies the text up to its
            // terminator.
            out.emplace_back(text);
        }
        return out;
    }();
    return v;
}

void BM_ParseBody_Interval(benchmark::State& state)
{
    const auto& in = bodies();
    for (auto _ : state) {
        int64_t sum = 0;
        for (const std::string& s : in) {
            interval_dt v;
            // v is not initialised, so its fields are read only after the parser has returned 0
            // for success.
            if (zq_dt_from_char_ex(s.c_str(), &v, kQua) == 0)
                sum += v.days + v.fraction;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_ParseBody_Sscanf(benchmark::State& state)
{
    const auto& in = bodies();
    for (auto _ : state) {
        int64_t sum = 0;
        for (const std::string& s : in) {
            char sign;
            int d, h, m, sec, f;
            // %c takes the sign on its own because %d would lose it when the days are zero, as in
            // "-00000000 05:06:07.000123". Each body must therefore start with a sign character,
            // or %c would swallow a digit. %d reads "000123" as 123, which equals microseconds
            // only because the fraction has six digits. All 6 conversions must succeed before the
            // fields are used.
            if (std::sscanf(s.c_str(), "%c%d %d:%d:%d.%d", &sign, &d, &h, &m, &sec, &f) == 6)
                sum += (sign == '-' ? -d : d) + (sign == '-' ? -f : f);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_PrintLiteral_Interval(benchmark::State& state)
{
    const auto& in = values();
    char text[IV_TEXT_SIZE];
    for (auto _ : state) {
        size_t sum = 0;
        for (const interval_dt& x : in) {
            zq_interval_dt_to_char(&x, text, 0);
            // Reading one character back ties the sum to the buffer; the cast keeps a char with
            // its high bit set from becoming a huge size_t.
            sum += static_cast<unsigned char>(text[12]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_PrintOracle_Interval(benchmark::State& state)
{
    const auto& in = values();
    char text[IV_TEXT_SIZE];
    for (auto _ : state) {
        size_t sum = 0;
        for (const interval_dt& x : in) {
            zq_interval_dt_to_char_oracle(&x, text, 0);
            sum += static_cast<unsigned char>(text[3]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

/* The same fields in one snprintf: the floor for the literal's text. */
void BM_Print_Snprintf(benchmark::State& state)
{
    const auto& in = values();
    char text[IV_TEXT_SIZE];
    for (auto _ : state) {
        size_t sum = 0;
        for (const interval_dt& x : in) {
            // Leading fields may be zero, so the sign can show first in a later one: 0 days and -5
            // hours is negative. Multiplying by k then turns every field into its magnitude, and
            // {0, -5, -6, -7, -123} prints as INTERVAL -'0 5:6:7.000123' DAY(9) TO SECOND(6).
            const bool neg = x.days < 0 || x.hours < 0 || x.minutes < 0 || x.seconds < 0 ||
                             x.fraction < 0;
            const int k = neg ? -1 : 1;
            std::snprintf(text, sizeof text, "INTERVAL %s'%d %d:%d:%d.%06d' DAY(9) TO SECOND(6)",
                          neg ? "-" : "", k * x.days, k * x.hours, k * x.minutes, k * x.seconds,
                          k * x.fraction);
            // The text before the number is 10 characters, or 11 with a minus, so position 12 is
            // always written and lies within the value.
            sum += static_cast<unsigned char>(text[12]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

/* Names in mixed case, one in eight unknown. */
const std::vector<std::string>& zone_names()
{
    static const std::vector<std::string> v = [] {
        std::mt19937 rng(11);
        std::vector<std::string> out;
        for (size_t i = 0; i < 4096; ++i) {
            std::string name = global_time_zone[rng() % global_time_zone_count].name;
            for (char& c : name) {
                // rng() is called before the letter test, so one number is drawn for every
                // character, whether or not it can change case.
                if (rng() % 2 == 0 && c >= 'a' && c <= 'z')
                    c = static_cast<char>(c - 'a' + 'A');
            }
            // Indexes 0, 8, 16 and so on, 512 of the 4096 names, get a suffix meant to make the
            // look-up miss.
            if (i % 8 == 0)
                name += "/Nowhere";
            out.push_back(name);
        }
        return out;
    }();
    return v;
}

// Adapts the create hook's signature to hash_create_from_os; only the bucket count is passed on.
// Tables made here must go back through bench_hash_free, which uses the matching free function.
void* bench_hash_create(void*, uint32_t buckets, const char*, int32_t)
{
    return hash_create_from_os(buckets);
}

void bench_hash_free(void*, void* table, void*)
{
    hash_table_free_from_os(static_cast<zq_hash_table*>(table));
}

void BM_ZoneLookup_Index(benchmark::State& state)
{
    // The hooks are installed before the init call, so that a table created there comes from these
    // functions and deinit can return it through the same pair. They stay installed after the
    // benchmark ends.
    global_calc_hook.hash_create = bench_hash_create;
    global_calc_hook.hash_free = bench_hash_free;
    zqtime_time_zone_init(nullptr);
    const auto& names = zone_names();
    for (auto _ : state) {
        int32_t found = 0;
        char offset[ZQTIME_TZ_TEXT_SIZE];
        for (const std::string& n : names)
            found += zqtime_time_zone_is_valid(n.c_str(), offset);
        benchmark::DoNotOptimize(found);
    }
    // Pairs with the init above on each call of this function, which the library may run several
    // times.
    zqtime_time_zone_deinit(nullptr);
    state.SetItemsProcessed(state.iterations() * names.size());
}

void BM_ZoneLookup_Scan(benchmark::State& state)
{
    // The same names, misses included, as for the index, but with no hooks or init call
    // beforehand.
    const auto& names = zone_names();
    for (auto _ : state) {
        int32_t found = 0;
        char offset[ZQTIME_TZ_TEXT_SIZE];
        for (const std::string& n : names)
            found += zqtime_time_zone_scan(n.c_str(), offset);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * names.size());
}

}  // namespace

BENCHMARK(BM_ParseBody_Interval)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBody_Sscanf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintLiteral_Interval)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintOracle_Interval)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Print_Snprintf)->Unit(benchmark::kMillisecond);
// A pass here covers only 4096 names instead of 1,048,576 values, hence the finer unit: 41
// microseconds is about 10 ns per name.
BENCHMARK(BM_ZoneLookup_Index)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZoneLookup_Scan)->Unit(benchmark::kMicrosecond);
