/* Cost of DATEDIFF beside C++20's std::chrono doing the same work from the
   same fields: a million pairs of timestamps (1600 .. 9999) counted in days,
   weeks (Sunday boundaries), months and seconds, and their ISO weeks, each
   side starting from year, month, day and time of day. */
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include "scalar/zqtime.h"
#include "scalar/zqtime_diff.h"
#include "scalar/zqtime_week.h"

namespace {

using namespace std::chrono;

// Times two implementations of the same counts over one shared list of random timestamp pairs. The
// list is built on first use, before the timed loop of whichever benchmark runs first, and is
// read-only afterwards. One driver passes a date-part code to the library's difference function;
// the other takes a callable that works on chrono types built from the same fields. Both add up
// the counts of a whole pass and report pairs per second, so their figures can be set side by
// side. The ISO week benchmarks look at the first value of each pair alone.
constexpr size_t kPairs = 1 << 20;

struct Pair {
    zqtime a, b;
};

/* The same million pairs for every side. */
const std::vector<Pair>& pairs()
{
    // The fixed seed makes the pairs the same from run to run.
    static const std::vector<Pair> v = [] {
        std::mt19937_64 rng(6147);
        const int64_t lo = sys_days{year{1600} / 1 / 1}.time_since_epoch().count();
        const int64_t hi = sys_days{year{9999} / 12 / 31}.time_since_epoch().count();
        std::uniform_int_distribution<int64_t> pick(lo, hi);
        std::uniform_int_distribution<int64_t> second_of_day(0, 86399);
        // Each call draws a day and then a second of that day from the shared generator, so the
        // order of the calls decides the data.
        auto one = [&] {
            const year_month_day ymd{sys_days{days{pick(rng)}}};
            const int64_t s = second_of_day(rng);
            zqtime v;
            // The second of the day is split into fields: 86399 becomes 23:59:59 and 3661 becomes
            // 01:01:01. The fraction is zero and there is no zone, which is why the chrono side
            // can leave both out.
            zqtime_encode_without_check(&v, static_cast<int>(ymd.year()),
                                        static_cast<int32_t>(unsigned(ymd.month())),
                                        static_cast<int32_t>(unsigned(ymd.day())),
                                        static_cast<int32_t>(s / 3600),
                                        static_cast<int32_t>(s / 60 % 60),
                                        static_cast<int32_t>(s % 60), 0, ZQTIME_TZ_NONE);
            return v;
        };
        std::vector<Pair> out(kPairs);
        // Braces evaluate from left to right, so a is drawn before b. The two are not sorted, and
        // b is often the earlier one, so negative counts are part of the load.
        for (auto& p : out)
            p = {one(), one()};
        return out;
    }();
    return v;
}

// The fields must form a real date, which the generator ensures, because the conversion to
// sys_days does not check them.
sys_days chrono_day(const zqtime& v)
{
    return sys_days{year{v.year} / month{v.month} / day{v.day}};
}

sys_seconds chrono_instant(const zqtime& v)
{
    return chrono_day(v) + hours{v.hour} + minutes{v.minute} + seconds{v.second};
}

void run_ours(benchmark::State& state, int32_t code)
{
    const auto& in = pairs();
    for (auto _ : state) {
        int64_t sum = 0;
        for (const Pair& p : in) {
            // The call takes pointers to non-const values, so it works on copies and the shared
            // pairs stay intact. The copying is part of the measured time.
            zqtime a = p.a, b = p.b;
            int64_t n = 0;
            zqtime_parse_bigdatediff(nullptr, 0, code, &a, &b, 0, &n);
            sum += n;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPairs));
}

// The callable is a template parameter, so the compiler can inline each count into the loop
// instead of calling through a pointer. It returns b minus a.
template <typename Count>
void run_chrono(benchmark::State& state, Count count)
{
    const auto& in = pairs();
    for (auto _ : state) {
        int64_t sum = 0;
        for (const Pair& p : in)
            sum += count(p.a, p.b);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPairs));
}

void BM_Days_Zqtime(benchmark::State& state) { run_ours(state, ZQTIME_DP_DAY); }
void BM_Days_Chrono(benchmark::State& state)
{
    // The time of day is ignored: 23:59:59 to 00:00:01 on the next day counts as one day.
    run_chrono(state, [](const zqtime& a, const zqtime& b) {
        return static_cast<int64_t>((chrono_day(b) - chrono_day(a)).count());
    });
}

void BM_Weeks_Zqtime(benchmark::State& state) { run_ours(state, ZQTIME_DP_WEEK); }
void BM_Weeks_Chrono(benchmark::State& state)
{
    /* Sunday boundaries: weeks counted from a Sunday (1970-01-04). */
    run_chrono(state, [](const zqtime& a, const zqtime& b) {
        const sys_days sunday{year{1970} / 1 / 4};
        // floor rounds towards the past, which matters for dates before the reference Sunday.
        // Saturday 1970-01-03 is day -1 and falls in week -1, so going from it to Sunday counts 0
        // - (-1) = 1; plain division would give 0 for both.
        return static_cast<int64_t>(floor<weeks>(chrono_day(b) - sunday).count() -
                                    floor<weeks>(chrono_day(a) - sunday).count());
    });
}

void BM_Months_Zqtime(benchmark::State& state) { run_ours(state, ZQTIME_DP_MONTH); }
void BM_Months_Chrono(benchmark::State& state)
{
    run_chrono(state, [](const zqtime& a, const zqtime& b) {
        // The day is left out, so 2024-01-31 to 2024-02-01 counts as one month.
        const year_month ya{year{a.year} / month{a.month}};
        const year_month yb{year{b.year} / month{b.month}};
        return static_cast<int64_t>((yb - ya).count());
    });
}

void BM_Seconds_Zqtime(benchmark::State& state) { run_ours(state, ZQTIME_DP_SECOND); }
void BM_Seconds_Chrono(benchmark::State& state)
{
    run_chrono(state, [](const zqtime& a, const zqtime& b) {
        // The widest span, about 2.65e11 seconds, does not fit 32 bits, while the sum of a million
        // of them still fits 64.
        return static_cast<int64_t>((chrono_instant(b) - chrono_instant(a)).count());
    });
}

void BM_IsoWeek_Zqtime(benchmark::State& state)
{
    const auto& in = pairs();
    for (auto _ : state) {
        int64_t sum = 0;
        for (const Pair& p : in)
            sum += zqtime_week(nullptr, &p.a);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPairs));
}

void BM_IsoWeek_Chrono(benchmark::State& state)
{
    /* The week of the Thursday of the date's Monday-started week. */
    run_chrono(state, [](const zqtime& a, const zqtime&) {
        const sys_days d = chrono_day(a);
        const sys_days thursday = d - (weekday{d} - Thursday);
        const sys_days jan1{year_month_day{thursday}.year() / 1 / 1};
        return static_cast<int64_t>((thursday - jan1).count() / 7 + 1);
    });
}

}  // namespace

BENCHMARK(BM_Days_Zqtime);
BENCHMARK(BM_Days_Chrono);
BENCHMARK(BM_Weeks_Zqtime);
BENCHMARK(BM_Weeks_Chrono);
BENCHMARK(BM_Months_Zqtime);
BENCHMARK(BM_Months_Chrono);
BENCHMARK(BM_Seconds_Zqtime);
BENCHMARK(BM_Seconds_Chrono);
BENCHMARK(BM_IsoWeek_Zqtime);
BENCHMARK(BM_IsoWeek_Chrono);
