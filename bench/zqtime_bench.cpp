/* Cost of the date-time arithmetic and of the cached current time beside
   their references: day numbers of a million dates and the dates of a
   million day numbers beside C++20's year_month_day/sys_days and
   timegm/gmtime_r; month additions with the month-end clamp beside
   year_month_day plus months; and the lock-free reader of the cached
   current time, by 1 to 16 threads, beside clock_gettime's coarse clock and
   a copy under a mutex. */
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "scalar/calc_var.h"
#include "scalar/cur_time.h"
#include "scalar/zqtime.h"

namespace {

using namespace std::chrono;

// Input lists are built once, in function-local statics: random dates, the day numbers derived
// from them, and those numbers moved to the 1970 epoch, with month amounts drawn separately. The
// date benchmarks fetch their lists before the timed loop, so building them is not measured, and
// add up the results of a whole pass so that the work has a visible outcome. The current-time
// benchmarks read one shared value per iteration and run on several threads at once; they use
// either the cache filled during static initialisation, the system clock, or a value guarded by a
// mutex.
constexpr size_t kValues = 1 << 20;

struct Ymd {
    int32_t y, m, d;
};

/* The same million Gregorian dates (1600 .. 9999) for every side. */
const std::vector<Ymd>& dates()
{
    // The lambda runs on the first call and later calls return the same vector. The fixed seed
    // repeats the same dates from run to run.
    static const std::vector<Ymd> v = [] {
        std::mt19937_64 rng(42);
        // Both bounds count days from 1970-01-01 and are included in the draw: 1600-01-01 is
        // -135140 and 9999-12-31 is 2932896. Drawing one day number instead of three fields yields
        // real dates, with 29 February as frequent as in the calendar.
        const int64_t lo = sys_days{year{1600} / 1 / 1}.time_since_epoch().count();
        const int64_t hi = sys_days{year{9999} / 12 / 31}.time_since_epoch().count();
        std::uniform_int_distribution<int64_t> pick(lo, hi);
        std::vector<Ymd> out(kValues);
        for (auto& x : out) {
            const year_month_day ymd{sys_days{days{pick(rng)}}};
            // Month and day convert to unsigned, and the braces would reject that as a narrowing
            // to int32_t without the casts.
            x = {static_cast<int>(ymd.year()), static_cast<int32_t>(unsigned(ymd.month())),
                 static_cast<int32_t>(unsigned(ymd.day()))};
        }
        return out;
    }();
    return v;
}

const std::vector<int32_t>& day_numbers()
{
    static const std::vector<int32_t> v = [] {
        std::vector<int32_t> out;
        out.reserve(kValues);
        // Calling dates() here builds the dates first if nothing has asked for them yet, and entry
        // i of this list belongs to date i.
        for (const Ymd& x : dates())
            out.push_back(zqtime_calc_n_days_from_zero(x.y, x.m, x.d));
        return out;
    }();
    return v;
}

/* Day numbers of the references, as days since 1970 and seconds since 1970. */
const std::vector<int64_t>& epoch_days()
{
    static const std::vector<int64_t> v = [] {
        std::vector<int64_t> out;
        // Day number 719541 becomes 0, which sys_days and time_t both read as 1970-01-01, and
        // 719542 becomes 1. Earlier dates come out negative.
        for (int32_t n : day_numbers())
            out.push_back(n - 719541);
        return out;
    }();
    return v;
}

void BM_DayNumber_Zqtime(benchmark::State& state)
{
    const auto& in = dates();
    for (auto _ : state) {
        // The sum needs 64 bits: a million day numbers of up to about 3.6 million can reach some
        // 3.8e12.
        int64_t sum = 0;
        for (const Ymd& x : in)
            sum += zqtime_calc_n_days_from_zero(x.y, x.m, x.d);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_DayNumber_Chrono(benchmark::State& state)
{
    const auto& in = dates();
    for (auto _ : state) {
        int64_t sum = 0;
        for (const Ymd& x : in)
            sum += sys_days{year{x.y} / month{unsigned(x.m)} / day{unsigned(x.d)}}
                       .time_since_epoch()
                       .count();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_DayNumber_Timegm(benchmark::State& state)
{
    const auto& in = dates();
    for (auto _ : state) {
        int64_t sum = 0;
        for (const Ymd& x : in) {
            // A zeroed structure per date gives midnight, and timegm may rewrite the fields it is
            // given, so none is reused. 2024-03-01 goes in as year 124, month 2, day 1. The sum is
            // in seconds, so it cannot be compared with the sums of the other two sides.
            tm t{};
            t.tm_year = x.y - 1900;
            t.tm_mon = x.m - 1;
            t.tm_mday = x.d;
            sum += timegm(&t);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_DateOfDayNumber_Zqtime(benchmark::State& state)
{
    // This is a process-wide setting that is not put back afterwards. Setting it here keeps the
    // result the same whichever benchmarks are selected or run earlier.
    global_calc_var.compatible_mode = 0;
    const auto& in = day_numbers();
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t n : in) {
            int32_t y, m, d;
            zqtime_get_date_by_ndays_from_zero(nullptr, n, &y, &m, &d);
            sum += y + m + d;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_DateOfDayNumber_Chrono(benchmark::State& state)
{
    const auto& in = epoch_days();
    for (auto _ : state) {
        int64_t sum = 0;
        for (int64_t n : in) {
            const year_month_day ymd{sys_days{days{n}}};
            // The addition is done in unsigned, which is harmless because the years are positive:
            // 2024-02-29 adds 2055.
            sum += int(ymd.year()) + unsigned(ymd.month()) + unsigned(ymd.day());
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_DateOfDayNumber_Gmtime(benchmark::State& state)
{
    const auto& in = epoch_days();
    for (auto _ : state) {
        int64_t sum = 0;
        for (int64_t n : in) {
            // The last date gives 253402214400 seconds, so time_t must be 64 bits wide.
            const time_t t = static_cast<time_t>(n * 86400);
            tm f;
            gmtime_r(&t, &f);
            // These fields count years from 1900 and months from 0, so each date adds 1901 less
            // here than on the chrono side.
            sum += f.tm_year + f.tm_mon + f.tm_mday;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

/* Month amounts of -120 .. 120, the same for both sides. */
const std::vector<int32_t>& month_amounts()
{
    static const std::vector<int32_t> v = [] {
        std::mt19937 rng(9);
        std::uniform_int_distribution<int32_t> pick(-120, 120);
        std::vector<int32_t> out(kValues);
        for (auto& k : out)
            k = pick(rng);
        return out;
    }();
    return v;
}

void BM_AddMonths_Zqtime(benchmark::State& state)
{
    global_calc_var.compatible_mode = 0;
    const auto& in = dates();
    const auto& k = month_amounts();
    for (auto _ : state) {
        int64_t sum = 0;
        for (size_t i = 0; i < kValues; ++i) {
            // The call works on the fields in place, so it gets copies and the shared dates stay
            // unchanged for the next pass. The time of day is zero.
            int32_t y = in[i].y, m = in[i].m, d = in[i].d, h = 0, mi = 0, s = 0, ns = 0;
            zqtime_add_by_fmt_inl(nullptr, &y, &m, &d, &h, &mi, &s, &ns, ZQTIME_DP_MONTH, k[i]);
            sum += y + m + d;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_AddMonths_Chrono(benchmark::State& state)
{
    const auto& in = dates();
    const auto& k = month_amounts();
    for (auto _ : state) {
        int64_t sum = 0;
        for (size_t i = 0; i < kValues; ++i) {
            // Adding months keeps the day even where the month is too short: 2023-01-31 plus one
            // month is 2023-02-31, which is not ok() and is replaced below by the last day,
            // 2023-02-28. Amounts of up to ten years keep the year within 1590 .. 10009, well
            // inside chrono's range.
            year_month_day r =
                year{in[i].y} / month{unsigned(in[i].m)} / day{unsigned(in[i].d)} + months{k[i]};
            if (!r.ok())
                r = r.year() / r.month() / last;
            sum += int(r.year()) + unsigned(r.month()) + unsigned(r.day());
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

/* The cached current time, written once before the readers start. */
const bool g_cache_written = [] {
    // Runs during static initialisation, before main and so before a benchmark thread exists. No
    // code here writes the cache again, so the readers are timed without a competing writer.
    zq_set_current_time(nullptr, 0);
    return true;
}();

void BM_CurrentTime_Cached(benchmark::State& state)
{
    benchmark::DoNotOptimize(g_cache_written);
    for (auto _ : state) {
        zqtime v = zq_get_current_time_with_check();
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_CurrentTime_ClockCoarse(benchmark::State& state)
{
    for (auto _ : state) {
        timespec ts;
        clock_gettime(CLOCK_REALTIME_COARSE, &ts);
        benchmark::DoNotOptimize(ts);
    }
    state.SetItemsProcessed(state.iterations());
}

// The static initialiser makes the mutex usable without an init call. The value beside it stays
// zero, as the threads only copy it out.
pthread_mutex_t g_copy_lock = PTHREAD_MUTEX_INITIALIZER;
zqtime g_copy_value;

void BM_CurrentTime_MutexCopy(benchmark::State& state)
{
    for (auto _ : state) {
        zqtime v;
        // The lock covers just the copy into a local, so with several threads the time is mainly
        // that of passing the mutex around.
        pthread_mutex_lock(&g_copy_lock);
        std::memcpy(&v, &g_copy_value, sizeof v);
        pthread_mutex_unlock(&g_copy_lock);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_DayNumber_Zqtime);
BENCHMARK(BM_DayNumber_Chrono);
BENCHMARK(BM_DayNumber_Timegm);
BENCHMARK(BM_DateOfDayNumber_Zqtime);
BENCHMARK(BM_DateOfDayNumber_Chrono);
BENCHMARK(BM_DateOfDayNumber_Gmtime);
BENCHMARK(BM_AddMonths_Zqtime);
BENCHMARK(BM_AddMonths_Chrono);
// Runs with 1, 2, 4, 8 and 16 threads. Rates are taken from wall-clock time, since the CPU time
// would hide the time threads spend waiting.
BENCHMARK(BM_CurrentTime_Cached)->ThreadRange(1, 16)->UseRealTime();
BENCHMARK(BM_CurrentTime_ClockCoarse)->ThreadRange(1, 16)->UseRealTime();
BENCHMARK(BM_CurrentTime_MutexCopy)->ThreadRange(1, 16)->UseRealTime();
