/* Cost of date-time arithmetic with intervals beside C++20 std::chrono, per
   million values: a year-month interval added to a timestamp (with the
   month-end clamp) beside year_month_day plus months; a day-time interval
   added beside sys_time plus a duration, each taken from and back into
   calendar fields; and the difference of two timestamps as DAY TO SECOND
   beside the difference of two time points split into days and hh_mm_ss. */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "scalar/calc_var.h"
#include "scalar/datetime_interval.h"
#include "scalar/interval.h"
#include "scalar/zqtime.h"

namespace {

using namespace std::chrono;

// Times three date-time operations, each in a zqtime form and a std::chrono form, over one shared
// set of random timestamps and intervals. input() builds the set once and also sets the global
// calendar mode, so each benchmark calls it before its timed loop. The chrono versions start from
// the same zqtime values: the day-time and difference ones convert them with instant_of(), and the
// day-time sum goes back to calendar fields through fields_of(). Each pass adds parts of the
// results into a sum that is kept alive, so the work cannot be optimised away.
constexpr size_t kValues = 1000000;

// The vectors run in parallel: index i holds one timestamp, as a zqtime and as a chrono instant,
// and the two intervals that are added to it.
struct Input {
    std::vector<zqtime> values;
    std::vector<sys_time<microseconds>> instants;
    std::vector<interval_ym> ym;
    std::vector<interval_dt> dt;
};

/* The same million timestamps (1900 .. 9000) and intervals for each side. */
const Input& input()
{
    static const Input in = [] {
        // Set before the first value is encoded, and left set for the rest of the process, so
        // encoding and the later arithmetic run under the same mode.
        global_calc_var.compatible_mode = 3; /* proleptic, as std::chrono */
        std::mt19937_64 rng(6129);
        Input v;
        for (size_t i = 0; i < kValues; ++i) {
            // The largest offset, 2,499,999 days, is about 6,844 years, so dates end in 8744. With
            // up to 100 years taken off or nearly 100 added below, results stay between 1800 and
            // about 8844, inside four-digit years.
            const sys_days d = sys_days{year{1900} / 1 / 1} + days{static_cast<int>(rng() % 2500000)};
            // Below 86,400,000,000 microseconds, one day, so adding it never moves the value to
            // the next date.
            const microseconds tod{static_cast<int64_t>(rng() % 86400000000ull)};
            const year_month_day ymd{d};
            const hh_mm_ss<microseconds> hms{tod};
            zqtime z;
            // The fields come from chrono types and so form a real date and time, which matters as
            // this encoder is the one without checks. The last field is in nanoseconds: 123456
            // microseconds go in as 123456000.
            zqtime_encode_without_check(&z, static_cast<int>(ymd.year()), static_cast<int>(unsigned(ymd.month())),
                                        static_cast<int>(unsigned(ymd.day())), static_cast<int>(hms.hours().count()),
                                        static_cast<int>(hms.minutes().count()),
                                        static_cast<int>(hms.seconds().count()),
                                        static_cast<int>(hms.subseconds().count() * 1000), ZQTIME_TZ_NONE);
            v.values.push_back(z);
            v.instants.push_back(d + tod);
            const int32_t months = static_cast<int32_t>(rng() % 2400) - 1200;
            // months is -1200 to 1199. Division and remainder both truncate toward zero, so the
            // two parts never have opposite signs: -13 becomes -1 year and -1 month, and years *
            // 12 + months gives -13 back.
            v.ym.push_back(interval_ym{months / 12, months % 12, iv_qua_make(IV_YEAR_TO_MONTH, 9, 0)});
            const int sign = rng() % 2 ? 1 : -1;
            // One sign is shared by all the fields, so no interval mixes directions. Elements in
            // braces are evaluated left to right, which fixes the order of the rng() calls; as
            // arguments in parentheses their order would be unspecified and the data could differ
            // between compilers.
            v.dt.push_back(interval_dt{sign * static_cast<int32_t>(rng() % 10000), sign * static_cast<int32_t>(rng() % 24),
                                       sign * static_cast<int32_t>(rng() % 60), sign * static_cast<int32_t>(rng() % 60),
                                       sign * static_cast<int32_t>(rng() % 1000000),
                                       iv_qua_make(IV_DAY_TO_SECOND, 9, 6)});
        }
        return v;
    }();
    return in;
}

// Calendar fields of an instant, with the fraction in microseconds rather than the nanoseconds
// zqtime uses.
struct Fields {
    int y, mo, d, h, mi, s, us;
};

Fields fields_of(sys_time<microseconds> t)
{
    // floor rounds toward the past, which instants before 1970 need: 1969-12-31 18:00 is -6 hours,
    // floor gives day -1 and the rest is +18 hours. Truncation would give day 0 and a negative
    // time.
    const sys_days day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss<microseconds> hms{t - day};
    return {static_cast<int>(ymd.year()), static_cast<int>(unsigned(ymd.month())),
            static_cast<int>(unsigned(ymd.day())), static_cast<int>(hms.hours().count()),
            static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()),
            static_cast<int>(hms.subseconds().count())};
}

sys_time<microseconds> instant_of(const zqtime& z)
{
    int32_t y, mo, d, h, mi, s, ns;
    zqtime_decode_date(&z, &y, &mo, &d);
    zqtime_decode_time(&z, &h, &mi, &s, &ns);
    // sys_days needs a valid date, which input() ensures. Adding the smaller units widens the
    // result to microseconds, hence the nanoseconds divided by 1000.
    return sys_days{year{y} / month{static_cast<unsigned>(mo)} / day{static_cast<unsigned>(d)}} + hours{h} +
           minutes{mi} + seconds{s} + microseconds{ns / 1000};
}

void BM_AddYearMonth_Zqtime(benchmark::State& state)
{
    const Input& in = input();
    for (auto _ : state) {
        int64_t sum = 0;
        zqtime out;
        for (size_t i = 0; i < kValues; ++i) {
            // Both the returned value and a field of out go into the sum, so the call and its
            // output both count as used.
            sum += datetime_add_interval_ym(nullptr, &in.values[i], &in.ym[i], &out);
            sum += out.day;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}

void BM_AddYearMonth_Chrono(benchmark::State& state)
{
    const Input& in = input();
    for (auto _ : state) {
        int64_t sum = 0;
        for (size_t i = 0; i < kValues; ++i) {
            const zqtime& z = in.values[i];
            // Adding months to a year_month carries into the year and leaves the day out of it, so
            // no invalid date such as 31 February arises on the way.
            const year_month to = year{z.year} / month{z.month} +
                                  months{in.ym[i].years * 12 + in.ym[i].months};
            const unsigned end_day = unsigned((to / last).day());
            // The month-end clamp: 31 January 2023 plus one month has end_day 28, and min(31, 28)
            // gives 28 February.
            const year_month_day r = to / std::min(static_cast<unsigned>(z.day), end_day);
            sum += r.ok() + static_cast<int>(unsigned(r.day()));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}

void BM_AddDayTime_Zqtime(benchmark::State& state)
{
    const Input& in = input();
    for (auto _ : state) {
        int64_t sum = 0;
        zqtime out;
        for (size_t i = 0; i < kValues; ++i) {
            sum += datetime_add_interval_dt(nullptr, &in.values[i], &in.dt[i], &out);
            sum += out.second;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}

void BM_AddDayTime_Chrono(benchmark::State& state)
{
    const Input& in = input();
    for (auto _ : state) {
        int64_t sum = 0;
        for (size_t i = 0; i < kValues; ++i) {
            const interval_dt& iv = in.dt[i];
            // Every unit is added to one microsecond count, so negative fields and carries need no
            // special care: 23:59:59 plus 2 seconds becomes 00:00:01 of the next day once
            // fields_of() splits it.
            const auto t = instant_of(in.values[i]) + days{iv.days} + hours{iv.hours} +
                           minutes{iv.minutes} + seconds{iv.seconds} + microseconds{iv.fraction};
            sum += fields_of(t).s;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}

void BM_Difference_Zqtime(benchmark::State& state)
{
    const Input& in = input();
    for (auto _ : state) {
        int64_t sum = 0;
        interval_dt out;
        for (size_t i = 0; i + 1 < kValues; ++i) {
            // Set again before each call, so every subtraction starts from the same qualifier
            // whatever the previous one left in out.
            out.interval_qua = iv_qua_make(IV_DAY_TO_SECOND, 9, 6);
            sum += datetime_sub_datetime_into_ivdt(nullptr, &in.values[i + 1], &in.values[i], &out);
            sum += out.seconds;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (kValues - 1)));
}

void BM_Difference_Chrono(benchmark::State& state)
{
    const Input& in = input();
    for (auto _ : state) {
        int64_t sum = 0;
        for (size_t i = 0; i + 1 < kValues; ++i) {
            const microseconds u = instant_of(in.values[i + 1]) - instant_of(in.values[i]);
            // duration_cast truncates toward zero, so the rest has the sign of u: -36 hours gives
            // -1 day and -12 hours. hh_mm_ss then keeps the sign apart in is_negative(), and
            // seconds() is not negative.
            const days d = duration_cast<days>(u);
            const hh_mm_ss<microseconds> hms{u - d};
            sum += d.count() + hms.seconds().count();
        }
        benchmark::DoNotOptimize(sum);
    }
    // Neighbouring values are paired, so a pass makes one difference fewer than there are values:
    // 999,999.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (kValues - 1)));
}

}  // namespace

// Each zqtime benchmark is registered next to its chrono counterpart, so the pairs are reported
// together; 1 ms per pass is about 1 ns per value.
BENCHMARK(BM_AddYearMonth_Zqtime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddYearMonth_Chrono)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddDayTime_Zqtime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddDayTime_Chrono)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Difference_Zqtime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Difference_Chrono)->Unit(benchmark::kMillisecond);
