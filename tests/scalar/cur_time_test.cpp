/*
 * Tests of the values made from the clock, with the instant and the local
 * zone fixed through the system-call table: precision of the fraction, the
 * zones of the three current values, calendar fields against gmtime_r, the
 * fatal stop on a clock before the epoch, the rounding of a fraction to its
 * data type, and the cached current time, which a reader must never see
 * half-written.
 */
#include "scalar/cur_time.h"

#include <gtest/gtest.h>
#include <time.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "wait.h"
#include "zqtime_support.h"

namespace {

using ziz_scalar_test::Fields;
using ziz_scalar_test::fields_of;
using ziz_scalar_test::FixedClock;
using ziz_scalar_test::ModeScope;

/* 2024-03-10 22:00:00 UTC: 2024-03-11 03:30 at +05:30. */
constexpr int64_t kInstant = 1710108000;
// Nine different digits show where each precision cuts: three digits give 123000000, six give
// 123456000, and the last three, 789, are lost as soon as a reading is taken in microseconds.
constexpr int64_t kNanos = 123456789;

// Compares every byte, padding included, so the expected value is cleared with memset before its
// zone is set. A value with the right fields but a stray byte between them does not match.
bool all_zero_with_no_zone(const zqtime& v)
{
    zqtime want;
    std::memset(&want, 0, sizeof want);
    want.tz = ZQTIME_TZ_NONE;
    return std::memcmp(&v, &want, sizeof v) == 0;
}

TEST(CurTime, ClockPrimitivesReadTheSeam)
{
    FixedClock clock(kInstant, kNanos, 0);
    EXPECT_EQ(zq_local_time(), kInstant);
    EXPECT_EQ(zq_get_millisec(), 123);
    int64_t seconds = 0;
    EXPECT_EQ(zq_get_micro_sec(&seconds), 123456);
    EXPECT_EQ(seconds, kInstant);
    // The packed word holds the seconds above bit 20 and the microseconds in the low 20 bits. 2^20
    // is 1,048,576, so 999,999 fits without touching the seconds, and the split below must return
    // both parts unchanged.
    const int64_t word = zq_get_time_with_micro();
    EXPECT_EQ(word, (kInstant << 20) | 123456);
    int32_t micro = 0;
    zq_time_with_micro_split(word, &seconds, &micro);
    EXPECT_EQ(seconds, kInstant);
    EXPECT_EQ(micro, 123456);
}

TEST(CurTimeDeathTest, AClockBeforeTheEpochStopsTheProcess)
{
    // The threadsafe style runs the test binary again for the child process instead of going on
    // from a bare fork, which matters in a program that also starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The clock is fixed inside the statement, so the reading of -1 exists in the child alone and
    // the parent goes on with its own clock.
    EXPECT_EXIT(
        {
            FixedClock clock(-1, 0, 0);
            zq_local_time();
        },
        testing::ExitedWithCode(255), "");
    // An all-zero date asks for today through the same reading.
    EXPECT_EXIT(
        {
            FixedClock clock(-86400, 0, 0);
            zqtime v;
            zqtime_encode(nullptr, &v, 0, 0, 0, 0, 0, 0, 0, 1000);
        },
        testing::ExitedWithCode(255), "");
}

TEST(CurTime, TheFractionIsCutToThePrecision)
{
    struct Case {
        int32_t precision;
        int32_t micro;
        int32_t nanos;
    };
    // Digits are cut, not rounded: 999,999 microseconds at precision 2 gives 990,000,000 ns and
    // not a full second. Precision 9 and precision -1 both keep all six digits that a microsecond
    // reading has.
    const Case micro_cases[] = {
        {0, 123456, 0},          {1, 123456, 100000000}, {3, 123456, 123000000},
        {5, 123456, 123450000},  {6, 123456, 123456000}, {9, 123456, 123456000},
        {-1, 123456, 123456000}, {2, 999999, 990000000},
    };
    for (const Case& c : micro_cases) {
        SCOPED_TRACE(c.precision);
        EXPECT_EQ(zqtime_get_prec_nanosec2(c.precision, c.micro), c.nanos);
    }
    // The same struct is used again, but here its micro field carries milliseconds. 987 at
    // precision 1 gives 900,000,000 ns, and -1 again keeps everything there is.
    const Case milli_cases[] = {
        {0, 987, 0}, {1, 987, 900000000}, {2, 987, 980000000}, {3, 987, 987000000},
        {-1, 987, 987000000},
    };
    for (const Case& c : milli_cases) {
        SCOPED_TRACE(c.precision);
        EXPECT_EQ(zqtime_get_prec_nanosec1(c.precision, c.micro), c.nanos);
    }
}

TEST(CurTime, CurrentValuesByPrecisionAndZone)
{
    // An offset of 330 minutes moves 22:00 on the 10th to 03:30 on the 11th, so a conversion that
    // left out the zone would fail on the day as well as on the time.
    FixedClock clock(kInstant, kNanos, 330);
    struct Case {
        int32_t precision;
        int32_t fraction;
    };
    // Precision 9 still ends in 456000, because these values are built from microseconds and the
    // 789 ns of the fixed clock do not reach them.
    const Case cases[] = {{0, 0}, {3, 123000000}, {6, 123456000}, {9, 123456000}, {-1, 123456000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.precision);
        zqtime v = zqtime_now(nullptr, c.precision);
        // Both calls give the same local fields and differ in the zone they record: 1000 for the
        // first, the 330 minutes of the system zone for the second.
        EXPECT_EQ(fields_of(v), (Fields{2024, 3, 11, 3, 30, 0, c.fraction, 1000}));
        v = zqtime_now_os_tz(nullptr, c.precision);
        EXPECT_EQ(fields_of(v), (Fields{2024, 3, 11, 3, 30, 0, c.fraction, 330}));
    }
    struct Ltz {
        int32_t precision;
        int32_t zone;
        Fields want;
    };
    // Here the zone comes from the argument and the clock's 330 plays no part: at -300 the instant
    // is 17:00 on the 10th, at 840 it is 12:00 on the 11th. Precision -1 gives a fraction of 0,
    // unlike in zqtime_now, where it keeps six digits.
    const Ltz ltz[] = {
        {6, -300, {2024, 3, 10, 17, 0, 0, 123456000, -300}},
        {12, 840, {2024, 3, 11, 12, 0, 0, 123456000, 840}},
        {3, 0, {2024, 3, 10, 22, 0, 0, 123000000, 0}},
        {-1, 60, {2024, 3, 10, 23, 0, 0, 0, 60}},
        {0, 120, {2024, 3, 11, 0, 0, 0, 0, 120}},
    };
    for (const Ltz& c : ltz) {
        SCOPED_TRACE(testing::Message() << c.precision << " at " << c.zone);
        EXPECT_EQ(fields_of(zqtime_now_ltz(nullptr, c.precision, c.zone)), c.want);
    }
    // A zone the value cannot hold, or a clock past 9999, gives the failed value.
    EXPECT_TRUE(all_zero_with_no_zone(zqtime_now_ltz(nullptr, 6, 900)));
    clock.set(int64_t{253402300800}, 0);  // 10000-01-01 UTC
    EXPECT_TRUE(all_zero_with_no_zone(zqtime_now(nullptr, 6)));
}

TEST(CurTime, ValuesFromAClockReading)
{
    // The clock itself stands at 0, since the calls below take their seconds from an argument.
    // What counts here is the local zone of 330 minutes, which turns 01:46:40 into 07:16:40.
    FixedClock clock(0, 0, 330);
    // 1,000,000,000 s is 2001-09-09 01:46:40 UTC.
    const int64_t word = (int64_t{1000000000} << 20) | 250000;
    EXPECT_EQ(fields_of(zqtime_cvt_rrec_time(nullptr, word)),
              (Fields{2001, 9, 9, 7, 16, 40, 250000000, 1000}));
    // The low 20 bits hold 1,048,575, which fits the packed word but is more than 999,999
    // microseconds, so the reading is refused and the failed value comes back.
    EXPECT_TRUE(all_zero_with_no_zone(
        zqtime_cvt_rrec_time(nullptr, (int64_t{1000000000} << 20) | 0xFFFFF)));
    EXPECT_EQ(fields_of(zqtime_from_unix_time_2(nullptr, 1000000000, 987654, 3)),
              (Fields{2001, 9, 9, 7, 16, 40, 987000000, 1000}));
    EXPECT_EQ(fields_of(zqtime_from_unix_time_2(nullptr, 1000000000, 987654, 0)),
              (Fields{2001, 9, 9, 7, 16, 40, 0, 1000}));
}

TEST(CurTime, FastSecondsToDateEqualsGmtimeEveryDayFrom1970To2400)
{
    tm first{};
    zqtime_fast_second_to_date(0, &first, 0);
    EXPECT_EQ(first.tm_year, 70);
    EXPECT_EQ(first.tm_mon, 0);
    EXPECT_EQ(first.tm_mday, 1);
    EXPECT_EQ(first.tm_hour, 0);
    zqtime_fast_second_to_date(0, &first, 330);
    EXPECT_EQ(first.tm_hour, 5);
    EXPECT_EQ(first.tm_min, 30);

    const int64_t end = 13569465600;  // 2400-01-01 00:00:00 UTC
    // Second offsets within a day, so that every field turns over somewhere.
    const int64_t offsets[] = {0, 59, 3599, 43261, 86399};
    int64_t wrong = 0;
    for (int16_t zone : {0, 330, -779, 840}) {
        // The western zone starts a day early: the instant before the epoch
        // in that zone still gives the right fields.
        for (int64_t day = -1; day * 86400 < end; ++day) {
            for (int64_t off : offsets) {
                const int64_t s = day * 86400 + off;
                // gmtime_r knows no zone, so the offset in minutes is added to the seconds first
                // and the UTC fields of the shifted instant serve as the local ones.
                const time_t shifted = static_cast<time_t>(s + zone * 60);
                tm want{};
                ASSERT_NE(gmtime_r(&shifted, &want), nullptr);
                tm got{};
                zqtime_fast_second_to_date(s, &got, zone);
                // The counter stands last in the condition, so it moves on a mismatch alone. The
                // first five are printed and the rest just counted, which keeps the log readable
                // over 157,055 days times 5 offsets times 4 zones, or 3,141,100 comparisons.
                if ((got.tm_sec != want.tm_sec || got.tm_min != want.tm_min ||
                     got.tm_hour != want.tm_hour || got.tm_mday != want.tm_mday ||
                     got.tm_mon != want.tm_mon || got.tm_year != want.tm_year) &&
                    ++wrong <= 5)
                    ADD_FAILURE() << s << " at " << zone << ": " << got.tm_year << '/'
                                  << got.tm_mon << '/' << got.tm_mday << ' ' << got.tm_hour
                                  << ':' << got.tm_min << ':' << got.tm_sec;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(CurTime, FractionsRoundHalfUpToTheDigits)
{
    struct Case {
        int32_t nanos, digits, want;
    };
    // At six digits half a unit is 500 ns, so 999999499 goes down and 999999500 goes up to
    // 1000000000. That result is a whole second, not a valid fraction, so a caller has to carry
    // it. Nine digits or more leave the value alone, and -1 gives 0.
    const Case cases[] = {
        {123456789, 6, 123457000}, {999999500, 6, 1000000000}, {999999499, 6, 999999000},
        {123456789, 9, 123456789}, {123456789, 12, 123456789}, {123456789, 0, 0},
        {500000000, 0, 1000000000}, {123456789, 3, 123000000}, {123500000, 3, 124000000},
        {123456789, -1, 0},        {0, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nanos << " to " << c.digits);
        EXPECT_EQ(zqtime_trunc_msec(c.nanos, c.digits), c.want);
    }
}

TEST(CurTime, ValuesRoundToTheirDataType)
{
    // Mode 0 uses the calendar with the switch of 1582, which the row starting on 1582-10-04
    // needs: its carry must land on 15 October.
    ModeScope scope(0);
    struct Case {
        int32_t dtype;
        int32_t precision;
        Fields in;
        int32_t rc;
        Fields out;
    };
    // Rounding up can carry through every field, as from 2023-12-31 to 2024-01-01. The
    // ZQTIME_PREC_ORA_DATE row drops 0.9 s without rounding up. A date rounds first and then loses
    // its time, so the last instant of 29 February becomes 1 March; a time value ends on
    // 1900-01-01 whatever its date was.
    const Case cases[] = {
        {NTYPE_DATETIME, 6, {2023, 12, 31, 23, 59, 59, 999999500, 1000}, 0,
         {2024, 1, 1, 0, 0, 0, 0, 1000}},
        {NTYPE_DATETIME, 6, {2023, 12, 31, 23, 59, 59, 999999499, 1000}, 0,
         {2023, 12, 31, 23, 59, 59, 999999000, 1000}},
        {NTYPE_DATETIME, ZQTIME_PREC_ORA_DATE | 6, {2024, 1, 1, 10, 0, 0, 900000000, 1000}, 0,
         {2024, 1, 1, 10, 0, 0, 0, 1000}},
        {NTYPE_DATETIME_TZ, 0, {1582, 10, 4, 23, 59, 59, 500000000, -60}, 0,
         {1582, 10, 15, 0, 0, 0, 0, -60}},
        {NTYPE_DATE, 6, {2024, 2, 29, 23, 59, 59, 999999999, 1000}, 0,
         {2024, 3, 1, 0, 0, 0, 0, 1000}},
        {NTYPE_TIME, 3, {2024, 2, 29, 23, 59, 59, 999999999, 1000}, 0,
         {1900, 1, 1, 0, 0, 0, 0, 1000}},
        {NTYPE_UNKNOWN, 2, {2024, 2, 29, 1, 2, 3, 456000000, 480}, 0,
         {2024, 2, 29, 1, 2, 3, 460000000, 480}},
        {NTYPE_DATETIME, 6, {9999, 12, 31, 23, 59, 59, 999999999, 1000}, -6112, {}},
        {NTYPE_UNKNOWN, 6, {2024, 1, 1, 0, 0, 0, 0, 2000}, -6146, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.dtype << " precision " << c.precision
                                        << ' ' << c.in);
        const zqtime v = ziz_scalar_test::value_of(c.in);
        zqtime out;
        // The output starts as the empty value, so a refused call that wrote anything into it
        // would show in the check at the end of the loop.
        zqtime_fill_empty(nullptr, &out);
        // NTYPE_UNKNOWN is no type under test here. It marks the rows that go to the function
        // taking a precision without a data type.
        const int32_t rc = c.dtype == NTYPE_UNKNOWN
                               ? zqtime_round_by_prec(nullptr, &v, c.precision, &out)
                               : zqtime_round_by_dtype_prec(nullptr, &v, c.dtype, c.precision, &out);
        EXPECT_EQ(rc, c.rc);
        if (c.rc == 0)
            EXPECT_EQ(fields_of(out), c.out);
        else
            EXPECT_EQ(zqtime_is_empty(&out), 1);
    }
}

TEST(CurrentTimeCache, TheWriterStoresAndReadersCopy)
{
    FixedClock clock(kInstant, kNanos, 330);
    // Other tests in this process may have written the cache already, so the counters are compared
    // with their values from before the call and not with fixed numbers.
    const uint32_t start = __atomic_load_n(&global_cur_zqtime_start_word, __ATOMIC_SEQ_CST);
    const uint32_t end = __atomic_load_n(&global_cur_zqtime_end_word, __ATOMIC_SEQ_CST);
    const zqtime stored = zq_set_current_time(nullptr, 77);
    // The fraction is 0 although the clock shows 123456789 ns: the cached time holds whole
    // seconds.
    const Fields want{2024, 3, 11, 3, 30, 0, 0, 1000};
    EXPECT_EQ(fields_of(stored), want);
    EXPECT_EQ(fields_of(zq_get_current_time_with_check()), want);
    EXPECT_EQ(fields_of(*zq_get_current_time()), want);
    EXPECT_EQ(zq_get_current_local_time(), 77);
    EXPECT_STREQ(global_cur_dt_str, "2024-03-11 03:30:00");
    // One write moves each counter by exactly one.
    EXPECT_EQ(global_cur_zqtime_start_word, start + 1);
    EXPECT_EQ(global_cur_zqtime_end_word, end + 1);
}

/* The writer held between its two counters by a local-time conversion that
   waits for the test's word. */
std::atomic<bool> g_hold_writer{false};
// Raised by held_local on entry. It tells the test that the writer has reached the conversion and
// is now held there.
std::atomic<bool> g_writer_inside{false};

tm* held_local(const time_t* t, tm* out)
{
    g_writer_inside = true;
    ziz_test::await("the test to let the writer go", [] { return !g_hold_writer.load(); });
    return gmtime_r(t, out);
}

TEST(CurrentTimeCache, AReaderWaitsOutAWriteInProgress)
{
    FixedClock clock(kInstant, 0, 0);
    zq_set_current_time(nullptr, 1);
    ziz_test::ScopedSeam seam;
    seam.set<&ziz_sys_table::localtime_r>(held_local);
    // 400 days and 01:01:01 after 2024-03-10 22:00:00 is 2025-04-14 23:01:01, the value the reader
    // must return in the end.
    clock.set(kInstant + 400LL * 86400 + 3661, 0);  // every field of the new value differs
    // Set before the writer starts. Otherwise held_local would find the flag down and return at
    // once, and the write could be over before the reader began.
    g_hold_writer = true;
    g_writer_inside = false;
    ziz_test::Thread writer("the writer", [] { zq_set_current_time(nullptr, 2); });
    ziz_test::await("the writer to be between its counters", [] { return g_writer_inside.load(); });
    std::atomic<bool> read{false};
    // A plain variable is enough: the reader thread fills it, and the test looks at it after the
    // join.
    zqtime seen{};
    ziz_test::Thread reader("the reader", [&] {
        seen = zq_get_current_time_with_check();
        read = true;
    });
    // While the write is open the reader must not come back with anything.
    EXPECT_FALSE(ziz_test::wait_until([&] { return read.load(); }, 200));
    // The writer has to be let go before the joins, since both threads are waiting on this flag,
    // the reader through the unfinished write.
    g_hold_writer = false;
    writer.join();
    reader.join();
    EXPECT_EQ(fields_of(seen), (Fields{2025, 4, 14, 23, 1, 1, 0, 1000}));
}

/* Sixteen instants whose values differ from one another in every field of
   the date and time, so that no mix of two is among them. */
std::array<int64_t, 16> stress_instants()
{
    std::array<int64_t, 16> t{};
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = kInstant + static_cast<int64_t>(i) * (400LL * 86400 + 3661);
    return t;
}

std::atomic<uint32_t> g_stress_index{0};

int stress_clock(clockid_t, timespec* now)
{
    // Built once, on the first call. C++ makes the initialisation of a local static safe even when
    // several threads arrive together.
    static const std::array<int64_t, 16> instants = stress_instants();
    now->tv_sec = static_cast<time_t>(instants[g_stress_index.load() % instants.size()]);
    now->tv_nsec = 0;
    return 0;
}

TEST(CurrentTimeCache, EightReadersNeverSeeATornValueWhileTheWriterRunsAt10kHz)
{
    // This fixes the local zone at UTC, so the values that gmtime_r yields below are the ones the
    // writer must store. Its clock reading is then replaced by stress_clock.
    FixedClock clock(0, 0, 0);
    ziz_test::ScopedSeam seam;
    seam.set<&ziz_sys_table::clock_gettime>(stress_clock);
    // Readers compare raw bytes against these images, so even a mix of two values that forms a
    // plausible date is caught.
    std::vector<std::array<uint8_t, ZQTIME_SIZE>> valid;
    for (int64_t s : stress_instants()) {
        tm f{};
        const time_t t = static_cast<time_t>(s);
        gmtime_r(&t, &f);
        zqtime v;
        ASSERT_EQ(zqtime_encode(nullptr, &v, f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour,
                                f.tm_min, f.tm_sec, 0, 1000),
                  0);
        std::array<uint8_t, ZQTIME_SIZE> b{};
        std::memcpy(b.data(), &v, b.size());
        valid.push_back(b);
    }
    g_stress_index = 0;
    // One of the sixteen values must be in the cache before a reader starts. What an earlier test
    // left there is not in the list and would count as torn.
    zq_set_current_time(nullptr, 0);

    constexpr int kWrites = 3000;
    constexpr int kReaders = 8;
    std::atomic<bool> done{false};
    std::atomic<long> torn{0};
    std::atomic<long> reads{0};
    std::atomic<int> readers_started{0};
    std::vector<ziz_test::Thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back("a reader", [&] {
            readers_started.fetch_add(1);
            while (!done.load()) {
                const zqtime v = zq_get_current_time_with_check();
                std::array<uint8_t, ZQTIME_SIZE> b{};
                std::memcpy(b.data(), &v, b.size());
                bool found = false;
                for (const auto& ok : valid)
                    found = found || ok == b;
                if (!found)
                    torn.fetch_add(1);
                reads.fetch_add(1);
            }
        });
    }
    // Without this wait the writer could finish its 3000 writes before some readers had started,
    // and they would test nothing.
    ziz_test::await("every reader to run", [&] { return readers_started.load() == kReaders; });
    ziz_test::Thread writer("the writer", [&] {
        auto next = std::chrono::steady_clock::now();
        for (int i = 1; i <= kWrites; ++i) {
            g_stress_index = static_cast<uint32_t>(i);
            zq_set_current_time(nullptr, i);
            // The deadline moves on from the previous deadline, not from the current time, so one
            // late wake-up does not slow the whole run. 3000 steps of 100 microseconds take about
            // 0.3 s.
            next += std::chrono::microseconds(100);
            std::this_thread::sleep_until(next);
        }
    });
    writer.join();
    // Raised after the writer has ended, so the readers stay busy through the last write.
    done = true;
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), kReaders);
    EXPECT_EQ(zq_get_current_local_time(), kWrites);
    // 3000 % 16 is 8, so the cache must end with the ninth image, byte for byte.
    EXPECT_EQ(std::memcmp(&valid[kWrites % 16][0], zq_get_current_time(), ZQTIME_SIZE), 0);
}

}  // namespace
