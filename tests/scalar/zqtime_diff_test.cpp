/* Date differences and the SQL date functions: day differences through the
   1582 switch, the rounded difference, DATEDIFF with and without full units
   against Python's datetime, months between, last day and extract. */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "datefmt/dfm_model.h"
#include "os/mem_heap.h"
#include "scalar/xdec.h"
#include "scalar/xdec_conv.h"
#include "scalar/zqtime.h"
#include "scalar/zqtime_diff.h"
#include "scalar/zqtime_week.h"
#include "zqtime_support.h"

namespace {

using ziz_scalar_test::FixedClock;
using ziz_scalar_test::ModeScope;

// The encoder does not check the date, so fixtures can hold a day inside the 1582 gap. The zone is
// left unset.
zqtime tv(int32_t y, int32_t mo, int32_t d, int32_t h = 0, int32_t mi = 0, int32_t s = 0,
          int32_t ns = 0)
{
    zqtime v;
    zqtime_encode_without_check(&v, y, mo, d, h, mi, s, ns, ZQTIME_TZ_NONE);
    return v;
}

// Used for failure messages only. It prints the stored fields as they are, so a gap date shows up
// unchanged.
std::string text(const zqtime& v)
{
    char out[64];
    snprintf(out, sizeof out, "%d-%02d-%02d %02d:%02d:%02d.%09d", v.year, v.month, v.day, v.hour,
             v.minute, v.second, zqtime_get_msec(&v));
    return out;
}

/* ---- Day differences ---- */

TEST(ZqtimeDiff, DayDifferencesAcrossTheSwitch)
{
    struct Case {
        int32_t mode;
        zqtime a, b;
        int32_t days;
    };
    // In mode 0 the 4th and the 15th are neighbours, while modes 3 and 7 count the 11 days between
    // the numbers. From year 1 to 2000 the plain Gregorian count is 730,119 days; twelve extra
    // Julian leap days make 730,131, and the switch modes take off ten to get 730,121.
    const Case cases[] = {
        {0, tv(1582, 10, 15), tv(1582, 10, 4), 1},   {3, tv(1582, 10, 15), tv(1582, 10, 4), 11},
        {0, tv(1582, 10, 4), tv(1582, 10, 15), -1},  {7, tv(1582, 10, 4), tv(1582, 10, 15), -11},
        /* A gap date is 1582-10-15 in a switch mode. */
        {1, tv(1582, 10, 10), tv(1582, 10, 4), 1},   {3, tv(1582, 10, 10), tv(1582, 10, 4), 6},
        {0, tv(2024, 3, 1), tv(2024, 2, 28), 2},     {0, tv(1500, 3, 1), tv(1500, 2, 28), 2},
        /* The day count keeps the Julian leap years up to 1600 in every
           mode; only the switch modes take the ten lost days out. */
        {0, tv(2000, 1, 1), tv(1, 1, 1), 730121}, {3, tv(2000, 1, 1), tv(1, 1, 1), 730131},
        {0, tv(-4712, 1, 1), tv(-4712, 1, 1), 0},
    };
    for (const Case& c : cases) {
        // The calls may rewrite their arguments, as the check on a.day below shows, so each one
        // gets fresh copies and the table stays intact for the messages.
        zqtime a = c.a, b = c.b;
        EXPECT_EQ(zqtime_diff_day_low(c.mode, &a, &b), c.days) << text(c.a) << " - " << text(c.b);
        // The second function has no mode parameter; with a null first argument it works in the
        // mode set by this scope.
        ModeScope m(c.mode);
        a = c.a;
        b = c.b;
        EXPECT_EQ(zqtime_diff_day(nullptr, &a, &b), c.days) << text(c.a) << " - " << text(c.b);
        // In mode 1 the gap date is moved to the 15th in the caller's own variable; mode 3 leaves
        // the 10th alone.
        EXPECT_EQ(a.day, c.mode == 1 && c.a.day == 10 ? 15 : c.a.day);
    }
}

TEST(ZqtimeDiff, FractionalDayDifference)
{
    struct Case {
        zqtime a, b;
        double days;
    };
    // The time of day counts as a part of a day: in the last row one day across the switch less 12
    // hours is 0.5. The half-second row expects about 5.8e-6 days, far above the tolerance of
    // 1e-12.
    const Case cases[] = {
        {tv(2024, 1, 2, 12), tv(2024, 1, 1), 1.5},
        {tv(2024, 1, 1), tv(2024, 1, 2, 18), -1.75},
        {tv(2024, 1, 1, 0, 0, 0, 500000000), tv(2024, 1, 1), 0.5 / 86400},
        {tv(1582, 10, 15, 6), tv(1582, 10, 4, 18), 0.5},
    };
    for (const Case& c : cases) {
        zqtime a = c.a, b = c.b;
        EXPECT_NEAR(zqtime_diff_day_double_low(0, &a, &b), c.days, 1e-12) << text(c.a);
        ModeScope m(0);
        a = c.a;
        b = c.b;
        EXPECT_NEAR(zqtime_diff_day_double(nullptr, &a, &b), c.days, 1e-12) << text(c.a);
    }
}

/* ---- The rounded difference ---- */

TEST(ZqtimeDiff, RoundedDifferenceByTheNextField)
{
    ModeScope m(0);
    // Both counts run from a to b, so they are negative when b is earlier. The unrounded count is
    // checked for the second rows only and is a plain 0 elsewhere.
    struct Case {
        int32_t code;
        zqtime a, b;
        int64_t rounded, unrounded_seconds;
    };
    // The next lower field decides the rounding, and halves go away from zero. Six months round a
    // year up and five do not; 15 days do it for a month, 12 hours for a day and 30 minutes for an
    // hour. From 10:50 to 11:10 one hour boundary is crossed, but the minutes are 40 short, so the
    // result is 0. For weeks the days are rounded first: 13 days 12 hours gives 2 weeks, 13 days
    // 11 hours gives 1.
    const Case cases[] = {
        {ZQTIME_DIFF_YEAR, tv(2020, 1, 15), tv(2021, 7, 15), 2, 0},
        {ZQTIME_DIFF_YEAR, tv(2020, 1, 15), tv(2021, 6, 15), 1, 0},
        {ZQTIME_DIFF_YEAR, tv(2021, 7, 15), tv(2020, 1, 15), -2, 0},
        {ZQTIME_DIFF_YEAR, tv(2021, 6, 15), tv(2020, 1, 15), -1, 0},
        {ZQTIME_DIFF_MONTH, tv(2024, 1, 1), tv(2024, 2, 16), 2, 0},
        {ZQTIME_DIFF_MONTH, tv(2024, 1, 1), tv(2024, 2, 15), 1, 0},
        {ZQTIME_DIFF_MONTH, tv(2024, 2, 16), tv(2024, 1, 1), -2, 0},
        {ZQTIME_DIFF_MONTH, tv(2024, 2, 15), tv(2024, 1, 1), -1, 0},
        {ZQTIME_DIFF_DAY, tv(2024, 1, 1, 0), tv(2024, 1, 2, 12), 2, 0},
        {ZQTIME_DIFF_DAY, tv(2024, 1, 1, 0), tv(2024, 1, 2, 11), 1, 0},
        {ZQTIME_DIFF_DAY, tv(2024, 1, 2, 12), tv(2024, 1, 1, 0), -2, 0},
        {ZQTIME_DIFF_DAY, tv(1582, 10, 4), tv(1582, 10, 15), 1, 0},
        {ZQTIME_DIFF_WEEK, tv(2024, 1, 1), tv(2024, 1, 14, 12), 2, 0},
        {ZQTIME_DIFF_WEEK, tv(2024, 1, 1), tv(2024, 1, 14, 11), 1, 0},
        {ZQTIME_DIFF_HOUR, tv(2024, 1, 1, 10, 10), tv(2024, 1, 1, 11, 40), 2, 0},
        {ZQTIME_DIFF_HOUR, tv(2024, 1, 1, 10, 50), tv(2024, 1, 1, 11, 10), 0, 0},
        {ZQTIME_DIFF_HOUR, tv(2024, 1, 2, 0, 30), tv(2024, 1, 1, 23, 0), -2, 0},
        {ZQTIME_DIFF_MINUTE, tv(2024, 1, 1, 0, 0, 29), tv(2024, 1, 1, 0, 1, 59), 2, 0},
        {ZQTIME_DIFF_MINUTE, tv(2024, 1, 1, 0, 1, 59), tv(2024, 1, 1, 0, 0, 29), -2, 0},
        {ZQTIME_DIFF_MINUTE, tv(2024, 1, 1, 0, 1, 59), tv(2024, 1, 1, 0, 0, 30), -1, 0},
        {ZQTIME_DIFF_SECOND, tv(2024, 1, 1), tv(2024, 1, 1, 0, 0, 1, 500000000), 2, 1},
        {ZQTIME_DIFF_SECOND, tv(2024, 1, 1), tv(2024, 1, 1, 0, 0, 1, 499999999), 1, 1},
        {ZQTIME_DIFF_SECOND, tv(2024, 1, 1, 0, 0, 1, 500000000), tv(2024, 1, 1), -2, -1},
        {ZQTIME_DIFF_SECOND, tv(2024, 1, 1, 0, 0, 1, 499999999), tv(2024, 1, 1), -1, -1},
        {ZQTIME_DIFF_MICROSECOND, tv(2024, 1, 1), tv(2024, 1, 1, 0, 0, 1, 2500), 1000003, 1},
        {ZQTIME_DIFF_MICROSECOND, tv(2024, 1, 1), tv(2024, 1, 1, 0, 0, 1, 2499), 1000002, 1},
        {ZQTIME_DIFF_MICROSECOND, tv(2024, 1, 1, 0, 0, 0, 2500), tv(2024, 1, 1), -3, 0},
        {ZQTIME_DIFF_MICROSECOND, tv(2024, 1, 1, 0, 0, 0, 2499), tv(2024, 1, 1), -2, 0},
        {ZQTIME_DIFF_MICROSECOND, tv(2024, 1, 1, 0, 0, 0, 2400), tv(2024, 1, 1), -2, 0},
        {ZQTIME_DIFF_MICROSECOND, tv(2024, 1, 1, 0, 0, 0, 2600), tv(2024, 1, 1), -3, 0},
    };
    for (const Case& c : cases) {
        zqtime a = c.a, b = c.b;
        EXPECT_EQ(zqtime_datediff(nullptr, c.code, &a, &b), c.rounded)
            << "code " << c.code << " from " << text(c.a) << " to " << text(c.b);
        // With the last argument 0 the same pair is not rounded: 1.5 seconds gives 1, and -1.5
        // gives -1.
        if (c.code == ZQTIME_DIFF_SECOND) {
            a = c.a;
            b = c.b;
            EXPECT_EQ(zqtime_datediff_low(nullptr, c.code, &a, &b, 0), c.unrounded_seconds)
                << text(c.a) << " to " << text(c.b);
        }
    }
    // An unsupported code gives 2^32 - 1, that is -1 as an unsigned 32-bit number. It arrives as a
    // positive 64-bit value, so a caller cannot find it by testing for a negative result.
    for (int32_t bad : {0, 8, 9, 11, 14, -1}) {
        zqtime a = tv(2024, 1, 1), b = tv(2025, 1, 1);
        EXPECT_EQ(zqtime_datediff(nullptr, bad, &a, &b), INT64_C(4294967295)) << bad;
    }
}

/* ---- DATEDIFF ---- */

struct DiffCase {
    int32_t code;
    zqtime a, b;
    // The plain count is the number of unit boundaries between a and b; the full count is the
    // whole units elapsed. Both are negative when b is earlier.
    int64_t plain, full;
};

TEST(ZqtimeDiff, DatediffCountsBoundariesOrWholeUnits)
{
    // From 2024-03-30 to 2024-01-31 two month boundaries are crossed, but day 31 is not back to
    // day 30, so one full month is left. January 31 to February 29 is no full month either: the
    // end of a month gets no special treatment. Quarters are the same in both columns. For
    // milliseconds 0.9998 s to 1 s is 1000 for the second plus -999.8 cut to -999, which makes 1.
    const DiffCase cases[] = {
        {ZQTIME_DP_YEAR, tv(2023, 12, 31), tv(2024, 1, 1), 1, 0},
        {ZQTIME_DP_YEAR, tv(2024, 1, 1), tv(2023, 12, 31), -1, 0},
        {ZQTIME_DP_YEAR, tv(2023, 3, 1, 10), tv(2024, 3, 1, 10), 1, 1},
        {ZQTIME_DP_YEAR, tv(2023, 3, 1, 10), tv(2024, 3, 1, 9, 59, 59, 999999999), 1, 0},
        {ZQTIME_DP_MONTH, tv(2024, 1, 31), tv(2024, 2, 1), 1, 0},
        {ZQTIME_DP_MONTH, tv(2024, 1, 31), tv(2024, 2, 29), 1, 0},
        {ZQTIME_DP_MONTH, tv(2024, 3, 31), tv(2024, 1, 31), -2, -2},
        {ZQTIME_DP_MONTH, tv(2024, 3, 30), tv(2024, 1, 31), -2, -1},
        {ZQTIME_DP_QUARTER, tv(2024, 3, 31), tv(2024, 4, 1), 1, 1},
        {ZQTIME_DP_QUARTER, tv(2024, 12, 31), tv(2025, 1, 1), 1, 1},
        {ZQTIME_DP_QUARTER, tv(2024, 4, 1), tv(2024, 3, 31), -1, -1},
        {ZQTIME_DP_QUARTER, tv(2023, 2, 1), tv(2024, 1, 31), 4, 4},
        {ZQTIME_DP_QUARTER, tv(2023, 3, 31), tv(2024, 1, 1), 4, 4},
        {ZQTIME_DP_DAY, tv(2024, 1, 1, 23), tv(2024, 1, 2, 1), 1, 0},
        {ZQTIME_DP_DAYOFYEAR, tv(2024, 1, 1, 23), tv(2024, 1, 3, 1), 2, 1},
        {ZQTIME_DP_WEEKDAY, tv(2024, 1, 3), tv(2024, 1, 1), -2, -2},
        {ZQTIME_DP_DAY, tv(1582, 10, 4), tv(1582, 10, 15), 1, 1},
        {ZQTIME_DP_HOUR, tv(2024, 1, 1, 10, 59), tv(2024, 1, 1, 11, 0), 1, 0},
        {ZQTIME_DP_HOUR, tv(2024, 1, 1, 23, 30), tv(2024, 1, 2, 1, 30), 2, 2},
        {ZQTIME_DP_MINUTE, tv(2024, 1, 1, 10, 0, 59), tv(2024, 1, 1, 10, 1, 0), 1, 0},
        {ZQTIME_DP_SECOND, tv(2024, 1, 1, 0, 0, 0, 900000000), tv(2024, 1, 1, 0, 0, 1, 1), 1, 0},
        {ZQTIME_DP_SECOND, tv(2024, 1, 1, 0, 0, 1, 1), tv(2024, 1, 1, 0, 0, 0, 900000000), -1, 0},
        /* Milliseconds and microseconds: the seconds and the fraction's
           difference cut toward zero; never adjusted. */
        {ZQTIME_DP_MILLISECOND, tv(2024, 1, 1, 0, 0, 0, 999800000), tv(2024, 1, 1, 0, 0, 1), 1, 1},
        {ZQTIME_DP_MILLISECOND, tv(2024, 1, 1), tv(2024, 1, 1, 0, 0, 2, 345678901), 2345, 2345},
        {ZQTIME_DP_MICROSECOND, tv(2024, 1, 1), tv(2024, 1, 1, 0, 0, 2, 345678901), 2345678,
         2345678},
        {ZQTIME_DP_MICROSECOND, tv(2024, 1, 1, 0, 0, 2, 345678901), tv(2024, 1, 1), -2345678,
         -2345678},
        /* Weeks: Sunday boundaries crossed. */
        {ZQTIME_DP_WEEK, tv(2024, 1, 6), tv(2024, 1, 7), 1, 1},
        {ZQTIME_DP_WEEK, tv(2024, 1, 7), tv(2024, 1, 13), 0, 0},
        {ZQTIME_DP_WEEK, tv(2024, 1, 7), tv(2024, 1, 6), -1, -1},
        {ZQTIME_DP_WEEK, tv(2024, 1, 6, 12), tv(2024, 1, 7, 11), 1, 0},
        {ZQTIME_DP_WEEK, tv(2024, 1, 6, 12), tv(2024, 1, 6, 13), 0, 0},
        /* Saturday plus 1252 weeks and two days: 1253 Sundays. */
        {ZQTIME_DP_WEEK, tv(2000, 1, 1), tv(2024, 1, 1), 1253, 1253},
    };
    ModeScope m(0);
    for (const DiffCase& c : cases) {
        for (int32_t full : {0, 1}) {
            // The copies are renewed for each call because the arguments are passed by non-const
            // pointer and may be changed.
            zqtime a = c.a, b = c.b;
            int64_t out = 77;
            ASSERT_EQ(zqtime_parse_bigdatediff(nullptr, 0, c.code, &a, &b, full, &out), 0);
            EXPECT_EQ(out, full ? c.full : c.plain)
                << "code " << c.code << (full ? " in full units" : "") << " from " << text(c.a)
                << " to " << text(c.b);
        }
        // This variant has no switch for full units, so it is held to the plain count.
        zqtime a = c.a, b = c.b;
        int32_t out32 = 77;
        ASSERT_EQ(zqtime_parse_datediff(nullptr, 0, c.code, &a, &b, &out32), 0);
        EXPECT_EQ(out32, c.plain) << "code " << c.code;
    }
}

/* Across the switch the week count takes the corrections of the older
   calendar; on one side of it, and in the proleptic modes, it counts
   plainly. */
TEST(ZqtimeDiff, DatediffWeeksAroundTheSwitch)
{
    struct Case {
        int32_t mode;
        zqtime a, b;
        int64_t weeks;
    };
    // September 1582 has Sundays on the 2nd, 9th, 16th, 23rd and 30th, which gives the five of the
    // fourth row. In the last row 1583-01-02 is itself a Sunday, so one day is enough for a count
    // of 1.
    const Case cases[] = {
        /* Monday 1582-10-01 to Wednesday 1582-10-20: D 9, L 7: (1 + 7) / 7 + 2. */
        {0, tv(1582, 10, 1), tv(1582, 10, 20), 3},
        {0, tv(1582, 10, 20), tv(1582, 10, 1), -3},
        /* Mode 3: Friday to Wednesday, the Sundays of the 3rd, 10th and 17th. */
        {3, tv(1582, 10, 1), tv(1582, 10, 20), 3},
        /* Saturday 1582-09-01 to Monday 1582-10-01, both Julian: five Sundays. */
        {0, tv(1582, 9, 1), tv(1582, 10, 1), 5},
        {0, tv(1583, 1, 1), tv(1583, 1, 2), 1},
    };
    for (const Case& c : cases) {
        zqtime a = c.a, b = c.b;
        int64_t out = 77;
        // The mode goes in as an argument here, so the test needs no ModeScope.
        ASSERT_EQ(zqtime_parse_bigdatediff(nullptr, c.mode, ZQTIME_DP_WEEK, &a, &b, 0, &out), 0);
        EXPECT_EQ(out, c.weeks) << "mode " << c.mode << " " << text(c.a) << " to " << text(c.b);
    }
}

TEST(ZqtimeDiff, DatediffRefusals)
{
    ModeScope m(0);
    // A refused code must leave the output alone; the 77 set beforehand shows that nothing was
    // written.
    for (int32_t bad : {0, 12, 13, 15, -1}) {
        zqtime a = tv(2024, 1, 1), b = tv(2025, 1, 1);
        int64_t out = 77;
        int32_t out32 = 77;
        EXPECT_EQ(zqtime_parse_bigdatediff(nullptr, 0, bad, &a, &b, 1, &out), -6803) << bad;
        EXPECT_EQ(zqtime_parse_datediff(nullptr, 0, bad, &a, &b, &out32), -6803) << bad;
        EXPECT_EQ(out, 77);
        EXPECT_EQ(out32, 77);
    }
    /* Seconds over a hundred years pass 32 bits: refused there, kept in 64. */
    struct Case {
        int32_t code;
        zqtime a, b;
        int64_t count;
        int32_t rc32;
    };
    // The 32-bit limits are not symmetric: 2^31 seconds are refused going forward, while -2^31
    // still fits and returns 0. 1900 to 2000 is 36,524 days, or 3,155,673,600 seconds. In the last
    // row the 5,373,483 days are followed by one day less a microsecond.
    const Case cases[] = {
        {ZQTIME_DP_SECOND, tv(1900, 1, 1), tv(2000, 1, 1), INT64_C(3155673600), -6102},
        {ZQTIME_DP_SECOND, tv(2000, 1, 1), tv(1900, 1, 1), -INT64_C(3155673600), -6102},
        /* 2^31 - 1 seconds fit, one more does not. */
        {ZQTIME_DP_SECOND, tv(1970, 1, 1), tv(2038, 1, 19, 3, 14, 7), INT64_C(2147483647), 0},
        {ZQTIME_DP_SECOND, tv(1970, 1, 1), tv(2038, 1, 19, 3, 14, 8), INT64_C(2147483648), -6102},
        {ZQTIME_DP_SECOND, tv(2038, 1, 19, 3, 14, 8), tv(1970, 1, 1), -INT64_C(2147483648), 0},
        /* 5,373,483 days: the first year has no 29 February. */
        {ZQTIME_DP_MICROSECOND, tv(-4712, 1, 1), tv(9999, 12, 31, 23, 59, 59, 999999999),
         INT64_C(464269017599999999), -6102},
    };
    for (const Case& c : cases) {
        zqtime a = c.a, b = c.b;
        int64_t out = 0;
        ASSERT_EQ(zqtime_parse_bigdatediff(nullptr, 0, c.code, &a, &b, 0, &out), 0);
        EXPECT_EQ(out, c.count) << text(c.a) << " to " << text(c.b);
        int32_t out32 = 77;
        EXPECT_EQ(zqtime_parse_datediff(nullptr, 0, c.code, &a, &b, &out32), c.rc32);
        // When the 32-bit variant refuses, its output keeps the 77, while the 64-bit variant has
        // delivered the full count.
        EXPECT_EQ(out32, c.rc32 == 0 ? static_cast<int32_t>(c.count) : 77);
    }
}

/* Python's datetime: random pairs of instants from 1583 on, to the
   microsecond, with the boundaries crossed and the whole units elapsed. */
struct PyPair {
    // Year, month, day, hour, minute, second and microsecond, in the order the script prints them.
    int32_t a[7], b[7];
    int64_t years, months, quarters, days, weeks, hours, minutes, seconds, micros;
    // There is no whole count for quarters and weeks: quarters are not adjusted, and whole weeks
    // are not computed on the Python side.
    int64_t full_years, full_months, full_days, full_hours, full_minutes, full_seconds;
};

// The script prints 29 numbers for a pair: seven for either instant, nine boundary counts and six
// whole counts. The order of its print call and of the reads below must be changed together.
std::vector<PyPair> python_pairs()
{
    // Half of the second instants lie within about 41 days of the first, so that small counts of
    // both signs occur. Python's // rounds down, hence tdiv, which cuts toward zero like the code
    // under test. Ordinals divisible by 7 are Sundays, so bo//7-ao//7 counts the Sundays crossed.
    // Years are compared after moving both dates to 2000, a leap year in which 29 February stays
    // valid. The max keeps the second instant from falling before 1583.
    const std::string out = ziz_test::run_command(
        "python3 -c 'import datetime,random\n"
        "r=random.Random(6147)\n"
        "lo=datetime.datetime(1583,1,1); span=(datetime.datetime(9999,12,31)-lo).days\n"
        "def tdiv(x,n): return abs(x)//n*(1 if x>=0 else -1)\n"
        "def whole(n,a,b):\n"
        " if n>0 and b<a: return n-1\n"
        " if n<0 and b>a: return n+1\n"
        " return n\n"
        "def near(a):\n"
        " day=86400*10**6\n"
        " return a+datetime.timedelta(days=r.randint(-40,40),microseconds=r.randint(-day,day))\n"
        "def anywhere():\n"
        " day=86400*10**6\n"
        " return lo+datetime.timedelta(days=r.randrange(span),microseconds=r.randrange(day))\n"
        "for i in range(4000):\n"
        " a=anywhere()\n"
        " b=max(lo,near(a) if r.random()<0.5 else anywhere())\n"
        " us=(b-a)//datetime.timedelta(microseconds=1)\n"
        " ao,bo=a.toordinal(),b.toordinal()\n"
        " sa=(ao*24+a.hour)*3600+a.minute*60+a.second\n"
        " sb=(bo*24+b.hour)*3600+b.minute*60+b.second\n"
        " y=b.year-a.year; mo=y*12+b.month-a.month\n"
        " print(a.year,a.month,a.day,a.hour,a.minute,a.second,a.microsecond,\n"
        "  b.year,b.month,b.day,b.hour,b.minute,b.second,b.microsecond,\n"
        "  y,mo,(b.month-1)//3-(a.month-1)//3+4*y,bo-ao,bo//7-ao//7,\n"
        "  sb//3600-sa//3600,sb//60-sa//60,sb-sa,us,\n"
        "  whole(y,a.replace(year=2000),b.replace(year=2000)),\n"
        "  whole(mo,(a.day,a.time()),(b.day,b.time())),\n"
        "  tdiv(us,86400*10**6),tdiv(us,3600*10**6),tdiv(us,60*10**6),tdiv(us,10**6))'");
    std::vector<PyPair> rows;
    std::istringstream in(out);
    PyPair p;
    while (true) {
        for (int32_t& f : p.a)
            in >> f;
        for (int32_t& f : p.b)
            in >> f;
        in >> p.years >> p.months >> p.quarters >> p.days >> p.weeks >> p.hours >> p.minutes >>
            p.seconds >> p.micros >> p.full_years >> p.full_months >> p.full_days >>
            p.full_hours >> p.full_minutes >> p.full_seconds;
        // The stream is tested after a whole record, so an incomplete one at the end is dropped.
        // Output without numbers gives an empty vector, which the caller notices by the row count.
        if (!in)
            break;
        rows.push_back(p);
    }
    return rows;
}

TEST(ZqtimeDiff, DatediffAgreesWithPython)
{
    const std::vector<PyPair> rows = python_pairs();
    ASSERT_EQ(rows.size(), 4000u) << "python3 is needed for this test";
    // The pairs start in 1583, after the switch, so the switch mode 0 and the proleptic mode 3
    // must give the same counts.
    for (int32_t mode : {0, 3}) {
        ModeScope m(mode);
        for (const PyPair& p : rows) {
            // Python's microseconds become nanoseconds; 999,999 * 1000 still fits in 32 bits.
            const zqtime a0 = tv(p.a[0], p.a[1], p.a[2], p.a[3], p.a[4], p.a[5], p.a[6] * 1000);
            const zqtime b0 = tv(p.b[0], p.b[1], p.b[2], p.b[3], p.b[4], p.b[5], p.b[6] * 1000);
            struct Want {
                int32_t code;
                int64_t plain, full;
            };
            // The 99999 marks a count for which there is nothing to compare with; the loop below
            // skips it.
            const Want wants[] = {
                {ZQTIME_DP_YEAR, p.years, p.full_years},
                {ZQTIME_DP_MONTH, p.months, p.full_months},
                {ZQTIME_DP_QUARTER, p.quarters, p.quarters},
                {ZQTIME_DP_DAY, p.days, p.full_days},
                {ZQTIME_DP_WEEK, p.weeks, 99999},
                {ZQTIME_DP_HOUR, p.hours, p.full_hours},
                {ZQTIME_DP_MINUTE, p.minutes, p.full_minutes},
                {ZQTIME_DP_SECOND, p.seconds, p.full_seconds},
                {ZQTIME_DP_MICROSECOND, p.micros, p.micros},
            };
            /* The week boundaries of the format elements count the same. */
            int32_t between = 77;
            // The arguments are swapped here: this function takes the end first and the start
            // second, yet gives the same sign as the count from a to b.
            ASSERT_EQ(zqtime_parse_weeks_between(nullptr, &b0, &a0, &between), 0);
            ASSERT_EQ(between, p.weeks) << text(b0) << " and " << text(a0);
            for (const Want& w : wants) {
                for (int32_t full : {0, 1}) {
                    const int64_t want = full ? w.full : w.plain;
                    if (want == 99999)
                        continue;
                    zqtime a = a0, b = b0;
                    int64_t out = 0;
                    ASSERT_EQ(
                        zqtime_parse_bigdatediff(nullptr, mode, w.code, &a, &b, full, &out), 0);
                    ASSERT_EQ(out, want) << "mode " << mode << " code " << w.code
                                         << (full ? " in full units" : "") << " from " << text(a0)
                                         << " to " << text(b0);
                }
            }
        }
    }
}

/* ---- Months between, last day ---- */

TEST(ZqtimeDiff, MonthsBetween)
{
    ModeScope m(0);
    struct Case {
        zqtime a, b;
        const char* months;
    };
    // Equal day numbers, or two month ends, give a whole number and the time of day is ignored:
    // 23:59 on the 15th still gives 12. Otherwise the day difference is divided by 31: March 30
    // against February 29 is 1 + 1/31, and the two sides of the 1582 switch give 11/31.
    const Case cases[] = {
        {tv(2024, 3, 31), tv(2024, 2, 29), "1"},
        {tv(2024, 2, 29), tv(2024, 3, 31), "-1"},
        {tv(2024, 3, 30), tv(2024, 2, 29), "1.03225806451613"},
        {tv(2024, 4, 30), tv(2024, 1, 31), "3"},
        {tv(2024, 1, 15, 23, 59), tv(2023, 1, 15), "1.2E1"},
        {tv(2024, 1, 1), tv(2024, 1, 31), "-9.67741935483871E-1"},
        {tv(2023, 2, 28), tv(2024, 2, 28), "-1.2E1"},
        {tv(2023, 2, 28), tv(2024, 2, 29), "-1.2E1"},
        {tv(1582, 10, 15), tv(1582, 10, 4), "3.54838709677419E-1"},
    };
    for (const Case& c : cases) {
        xdec x;
        ASSERT_EQ(zqtime_parse_months_between(nullptr, &c.a, &c.b, &x), 0);
        char out[XDEC_TO_CHAR_SIZE];
        uint32_t length = 0;
        ASSERT_EQ(xdec_to_char(&x, out, sizeof out, &length), 0);
        // Comparing the text checks the digits exactly, down to the fifteenth, and the exponent
        // form used for 12 and for values below 1.
        EXPECT_STREQ(out, c.months) << text(c.a) << " and " << text(c.b);
    }
}

TEST(ZqtimeDiff, LastDayOfTheMonth)
{
    struct Case {
        int32_t mode;
        zqtime value;
        int32_t last;
    };
    // The mode decides on February: 1500 is a leap year in mode 0 but not in mode 3, and year 0
    // has 29 days in mode 0 and 28 in mode 4.
    const Case cases[] = {
        {0, tv(2024, 2, 10, 13, 14, 15, 16), 29}, {0, tv(2023, 2, 1), 28}, {0, tv(1900, 2, 1), 28},
        {0, tv(1500, 2, 1), 29},                  {3, tv(1500, 2, 1), 28}, {0, tv(2024, 4, 30), 30},
        {0, tv(2024, 12, 1), 31},                 {4, tv(0, 2, 1), 28},   {0, tv(0, 2, 1), 29},
    };
    for (const Case& c : cases) {
        ModeScope m(c.mode);
        zqtime out;
        zqtime with_zone = c.value;
        // A zone that differs from the unset default shows whether it survives the call.
        with_zone.tz = -330;
        ASSERT_EQ(zqtime_parse_last_day(nullptr, &with_zone, &out), 0);
        zqtime want = with_zone;
        want.day = static_cast<uint8_t>(c.last);
        // All bytes are compared, so the time, the fraction and the zone must come through
        // unchanged and the day alone may differ.
        EXPECT_EQ(std::memcmp(&out, &want, sizeof out), 0) << text(c.value);
        EXPECT_EQ(zqtime_is_month_end_day(nullptr, &out), 1) << text(c.value);
        // The untouched input is tested as well, which covers the answer 0 for the rows that do
        // not start on a last day.
        EXPECT_EQ(zqtime_is_month_end_day(nullptr, &c.value), c.value.day == c.last ? 1 : 0);
        zqtime moved = with_zone;
        ASSERT_EQ(zqtime_set_month_end_day(nullptr, &moved), 0);
        EXPECT_EQ(std::memcmp(&moved, &want, sizeof moved), 0) << text(c.value);
    }
    /* The rebuilt value is checked: a bad zone is refused and nothing changes. */
    ModeScope m(0);
    zqtime bad = tv(2024, 2, 1);
    // 900 minutes is beyond +14:00, which is 840.
    bad.tz = 900;
    const zqtime before = bad;
    EXPECT_EQ(zqtime_set_month_end_day(nullptr, &bad), -6146);
    EXPECT_EQ(std::memcmp(&bad, &before, sizeof bad), 0);
}

/* ---- Extract ---- */

TEST(ZqtimeDiff, ExtractFieldsByTypeAndMode)
{
    const zqtime v = tv(2021, 1, 2, 13, 45, 56, 123456789);
    struct Case {
        int32_t mode, kind, code;
        int32_t rc, value;
    };
    /* kind 0 DATE, 1 TIME, 2 TIMESTAMP. */
    const Case cases[] = {
        {0, 0, ZQTIME_EXTRACT_YEAR, 0, 2021},   {0, 0, ZQTIME_EXTRACT_MONTH, 0, 1},
        {0, 0, ZQTIME_EXTRACT_DAY, 0, 2},       {0, 0, ZQTIME_EXTRACT_HOUR, -6803, 0},
        {0, 0, ZQTIME_EXTRACT_WEEK, -6803, 0},  {4, 0, ZQTIME_EXTRACT_WEEK, 0, 0},
        {0, 1, ZQTIME_EXTRACT_HOUR, 0, 13},     {0, 1, ZQTIME_EXTRACT_MINUTE, 0, 45},
        {0, 1, ZQTIME_EXTRACT_SECOND, -6803, 0}, {0, 1, ZQTIME_EXTRACT_YEAR, -6803, 0},
        {0, 1, ZQTIME_EXTRACT_WEEK, -6803, 0},
        {0, 2, ZQTIME_EXTRACT_YEAR, 0, 2021},   {0, 2, ZQTIME_EXTRACT_DAY, 0, 2},
        {0, 2, ZQTIME_EXTRACT_HOUR, 0, 13},     {0, 2, ZQTIME_EXTRACT_MINUTE, 0, 45},
        {0, 2, ZQTIME_EXTRACT_SECOND, -6803, 0}, {0, 2, ZQTIME_EXTRACT_MICROSECOND, -6803, 0},
        {3, 2, ZQTIME_EXTRACT_MICROSECOND, -6803, 0}, {4, 2, ZQTIME_EXTRACT_MICROSECOND, 0, 123456},
        {4, 2, ZQTIME_EXTRACT_WEEK, 0, 0},      {0, 2, ZQTIME_EXTRACT_FRACTION, -6803, 0},
        {0, 2, 0, -6803, 0},
    };
    for (const Case& c : cases) {
        ModeScope m(c.mode);
        int32_t out = 77;
        int32_t rc = 0;
        if (c.kind == 0)
            rc = zqtime_parse_extract_date(nullptr, c.code, &v, 0, &out);
        else if (c.kind == 1)
            rc = zqtime_parse_extract_time(nullptr, c.code, &v, 0, &out);
        else
            rc = zqtime_parse_extract_datetime(nullptr, c.code, &v, 0, &out);
        EXPECT_EQ(rc, c.rc) << "mode " << c.mode << " kind " << c.kind << " code " << c.code;
        // A refusal leaves the output at 77.
        EXPECT_EQ(out, c.rc == 0 ? c.value : 77) << "mode " << c.mode << " kind " << c.kind
                                                 << " code " << c.code;
    }
    /* The week takes the week mode; a bad one passes its code on. */
    ModeScope m(4);
    int32_t out = 0;
    // Week mode 3 counts ISO weeks, in which 2021-01-02 still belongs to week 53 of 2020.
    ASSERT_EQ(zqtime_parse_extract_date(nullptr, ZQTIME_EXTRACT_WEEK, &v, 3, &out), 0);
    EXPECT_EQ(out, 53);
    EXPECT_EQ(zqtime_parse_extract_datetime(nullptr, ZQTIME_EXTRACT_WEEK, &v, 9, &out), -3503);
}

TEST(ZqtimeDiff, ExtractFromTextReadsALiteral)
{
    ModeScope m(2);
    struct Case {
        const char* text;
        int32_t code, rc, value;
    };
    // A literal without a time gives hour 0 instead of a refusal. An impossible date fails with
    // its own code, and empty or blank text returns the positive code 109, so a test for negative
    // results would miss it. In these cases the output is not written.
    const Case cases[] = {
        {"2021-01-02 13:45:56.123456789", ZQTIME_EXTRACT_YEAR, 0, 2021},
        {"2021-01-02 13:45:56.123456789", ZQTIME_EXTRACT_MINUTE, 0, 45},
        {"TIMESTAMP '2021-01-02 13:45:56'", ZQTIME_EXTRACT_DAY, 0, 2},
        {"2021-01-02", ZQTIME_EXTRACT_HOUR, 0, 0},
        {"2021-01-02", ZQTIME_EXTRACT_SECOND, -6803, 77},
        {"2021-02-30", ZQTIME_EXTRACT_DAY, -6118, 77},
        {"", ZQTIME_EXTRACT_DAY, 109, 77},
        {"  ", ZQTIME_EXTRACT_DAY, 109, 77},
    };
    for (const Case& c : cases) {
        int32_t out = 77;
        EXPECT_EQ(zqtime_parse_extract_str(nullptr, c.code, c.text,
                                           static_cast<uint32_t>(std::strlen(c.text)), 0, &out),
                  c.rc)
            << c.text;
        EXPECT_EQ(out, c.value) << c.text;
    }
}

TEST(ZqtimeDiff, FormatModelsForDecimalsAndDates)
{
    // The models below are allocated from this heap and go away with it at the end, so none of
    // them is freed singly.
    mem_heap* heap = mem_heap_create_low(nullptr, nullptr, nullptr, DFM_HEAP_SIZE, nullptr,
                                         __FILE__, __LINE__, 0);
    ASSERT_NE(heap, nullptr);
    // Indexed by the function code itself, so the codes in the loop have to stay below 8; a new
    // code needs a larger table.
    const int32_t want[8] = {0, 1, 1, 0, 0, 0, 0, 0};
    for (uint16_t fun = DFM_FUN_TO_CHAR; fun <= DFM_FUN_TIME_TZ; ++fun) {
        dfm* model = dfm_create(nullptr, heap, fun, DFM_ORIGIN_CLIENT);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(zqtime_dt_fmt_is_for_xdec_and_date(model), want[fun]) << fun;
    }
    struct Compiled {
        const char* text;
        int32_t data_type;
        int32_t want;
    };
    // The answer also depends on the data type a model was compiled for: of these three, only type
    // 14 gives 1.
    for (const Compiled c : {Compiled{"YYYY-MM-DD", 14, 1},
                             Compiled{"YYYY-MM-DD HH24:MI:SS", 16, 0},
                             Compiled{"HH24:MI:SS", 15, 0}}) {
        dfm* model = nullptr;
        ASSERT_EQ(parse_date_fmt(nullptr, c.text, heap, c.data_type, 0, DFM_ORIGIN_CLIENT, &model),
                  0)
            << c.text;
        EXPECT_EQ(zqtime_dt_fmt_is_for_xdec_and_date(model), c.want) << c.data_type;
    }
    mem_heap_free(nullptr, heap);
}

TEST(ZqtimeDiff, ExtractWeekOfATimeCountsToday)
{
    ModeScope m(4);
    /* 2024-12-30 12:00 UTC, a Monday: ISO week 1 of 2025. */
    FixedClock clock(1735560000, 0, 0);
    // The date stored in the value must not count. ISO week 1 would also come out for 1900-01-01,
    // a Monday, so the first check cannot tell the two apart. The second can: week mode 0 gives 52
    // for the clock's day but 0 for 1900-01-01.
    const zqtime t = tv(1900, 1, 1, 8, 30);
    int32_t out = 0;
    ASSERT_EQ(zqtime_parse_extract_time(nullptr, ZQTIME_EXTRACT_WEEK, &t, 3, &out), 0);
    EXPECT_EQ(out, 1);
    ASSERT_EQ(zqtime_parse_extract_time(nullptr, ZQTIME_EXTRACT_WEEK, &t, 0, &out), 0);
    EXPECT_EQ(out, 52);
}

TEST(ZqtimeDiff, SecondsWithTheirFraction)
{
    double out = -1;
    const zqtime v = tv(2024, 1, 1, 0, 0, 59, 999999999);
    ASSERT_EQ(zqtime_parse_extract_msec(ZQTIME_EXTRACT_SECOND, &v, &out), 0);
    // 59.999999999 has no exact binary form, so a few units in the last place are allowed; 7.25 is
    // exact and is compared for equality.
    EXPECT_DOUBLE_EQ(out, 59.999999999);
    const zqtime w = tv(2024, 1, 1, 0, 0, 7, 250000000);
    ASSERT_EQ(zqtime_parse_extract_msec(ZQTIME_EXTRACT_SECOND, &w, &out), 0);
    EXPECT_EQ(out, 7.25);
    out = -1;
    // Only the second has a fractional form here; another field is refused and the output stays at
    // -1.
    EXPECT_EQ(zqtime_parse_extract_msec(ZQTIME_EXTRACT_MINUTE, &w, &out), -6803);
    EXPECT_EQ(out, -1);
}

TEST(ZqtimeDiff, ExtractFromIntervals)
{
    /* INTERVAL '-1-6' YEAR TO MONTH and INTERVAL '-3 04:05:06.789' DAY TO SECOND(3). */
    const interval_ym ym{-1, -6, iv_qua_make(1, 2, 0)};
    // A negative interval carries the sign in every field, and the fraction is in microseconds:
    // -789000 is -0.789 s.
    const interval_dt dt{-3, -4, -5, -6, -789000, iv_qua_make(6, 2, 3)};
    struct Case {
        int32_t code;
        int32_t ym_rc, ym_value, dt_rc, dt_value;
    };
    // Either kind of interval refuses the fields of the other, and both refuse week, microsecond
    // and code 0. The values come back with their sign.
    const Case cases[] = {
        {ZQTIME_EXTRACT_YEAR, 0, -1, -6803, 0},     {ZQTIME_EXTRACT_MONTH, 0, -6, -6803, 0},
        {ZQTIME_EXTRACT_DAY, -6803, 0, 0, -3},      {ZQTIME_EXTRACT_HOUR, -6803, 0, 0, -4},
        {ZQTIME_EXTRACT_MINUTE, -6803, 0, 0, -5},   {ZQTIME_EXTRACT_SECOND, -6803, 0, 0, -6},
        {ZQTIME_EXTRACT_FRACTION, -6803, 0, 0, -789000}, {ZQTIME_EXTRACT_WEEK, -6803, 0, -6803, 0},
        {ZQTIME_EXTRACT_MICROSECOND, -6803, 0, -6803, 0}, {0, -6803, 0, -6803, 0},
    };
    for (const Case& c : cases) {
        int32_t out = 77;
        EXPECT_EQ(zqtime_parse_extract_iv_ym(c.code, &ym, &out), c.ym_rc) << c.code;
        EXPECT_EQ(out, c.ym_rc == 0 ? c.ym_value : 77) << c.code;
        out = 77;
        EXPECT_EQ(zqtime_parse_extract_iv_dt(c.code, &dt, &out), c.dt_rc) << c.code;
        EXPECT_EQ(out, c.dt_rc == 0 ? c.dt_value : 77) << c.code;
    }
    double seconds = 0;
    ASSERT_EQ(zqtime_parse_extract_ivdt_msec(ZQTIME_EXTRACT_SECOND, &dt, &seconds), 0);
    // -6 seconds and -789000 microseconds add up to -6.789; the days, hours and minutes are left
    // out.
    EXPECT_DOUBLE_EQ(seconds, -6.789);
    const interval_dt half{0, 0, 0, 59, 500000, iv_qua_make(12, 2, 6)};
    ASSERT_EQ(zqtime_parse_extract_ivdt_msec(ZQTIME_EXTRACT_SECOND, &half, &seconds), 0);
    EXPECT_EQ(seconds, 59.5);
    seconds = 1;
    // The integer function above accepts the fraction, this one does not, and it leaves the output
    // at 1.
    EXPECT_EQ(zqtime_parse_extract_ivdt_msec(ZQTIME_EXTRACT_FRACTION, &half, &seconds), -6803);
    EXPECT_EQ(seconds, 1);
}

TEST(ZqtimeDiff, DateText)
{
    struct Case {
        zqtime value;
        const char* text;
    };
    // The year is padded with zeros to four characters with the sign included: -1 becomes -001,
    // while -4712 needs five. The time of day is dropped.
    const Case cases[] = {
        {tv(2024, 1, 2, 13), "2024-01-02"}, {tv(1, 12, 31), "0001-12-31"},
        {tv(-4712, 1, 1), "-4712-01-01"},   {tv(9999, 12, 31), "9999-12-31"},
        {tv(-1, 3, 4), "-001-03-04"},
    };
    for (const Case& c : cases) {
        char out[ZQTIME_DATE_TEXT_SIZE];
        // Filling the buffer first means the string comparison succeeds only if the function
        // writes the terminator itself. The length it reports does not count that terminator.
        std::memset(out, 'x', sizeof out);
        int32_t length = -1;
        zqtime_parse_date_to_char(&c.value, out, &length);
        EXPECT_STREQ(out, c.text);
        EXPECT_EQ(length, static_cast<int32_t>(std::strlen(c.text)));
    }
}

}  // namespace
