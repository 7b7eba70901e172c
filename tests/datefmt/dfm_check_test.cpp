/* Defaults of the format-driven parser by mode, the zone of zoned results,
   and the day-of-year, seconds-of-day and weekday checks against the fields
   given beside them. */
#include <gtest/gtest.h>

#include <cstring>

#include "datefmt/dfm_check.h"
#include "datefmt/dfm_parse.h"
#include "scalar/zqtime.h"
#include "zqtime_support.h"

namespace {

using ziz_scalar_test::FixedClock;

/* 2024-05-17 12:34:56 UTC, a Friday. */
constexpr int64_t kFriday = 1715949296;

// Zero-fills the info and sets only what these tests vary or need. The zone is in minutes east of
// UTC, so the default 480 is +08:00.
zqtime_info settings(int32_t mode, uint16_t dtype = NTYPE_DATETIME, int16_t tz = 480)
{
    zqtime_info info{};
    info.compatible_mode = mode;
    info.dtype = dtype;
    info.tz = tz;
    info.op = 1;
    info.inv = -1;
    return info;
}

TEST(DfmCheck, DefaultsTakeTheBaseValueOfTheMode)
{
    FixedClock clock(kFriday, 0, 0);
    // Modes 2, 4 and 6 take year and month from the clock, here 2024-05, while modes 3 and 7 start
    // from 1900-01. The day is 1 in every mode, so the 17th of the clock must not come through.
    const struct {
        int32_t mode;
        int32_t year, month;
    } cases[] = {{2, 2024, 5}, {4, 2024, 5}, {6, 2024, 5}, {3, 1900, 1}, {7, 1900, 1}};
    for (const auto& c : cases) {
        dfm_date_fields f;
        // A non-zero fill makes a field that the defaults forget to write show up, which a zeroed
        // struct would hide.
        std::memset(&f, 0x5a, sizeof f);
        const zqtime_info info = settings(c.mode);
        ASSERT_EQ(zqtime_dfm_default(nullptr, &f, &info), 0) << c.mode;
        EXPECT_EQ(f.year, c.year) << c.mode;
        EXPECT_EQ(f.month, c.month) << c.mode;
        EXPECT_EQ(f.day, 1);
        // The fields are summed to keep the check short; one field left at the fill pattern is
        // enough to make the sum non-zero.
        EXPECT_EQ(f.hour + f.minute + f.second + f.fraction, 0);
        EXPECT_EQ(f.tzh_sign, DFM_TZ_NONE);
        EXPECT_EQ(f.tzm_given + f.month_given + f.day_given + f.minute_given + f.second_given +
                      f.weekday_given + f.day_of_year_given + f.sec_of_day_given,
                  0);
        EXPECT_EQ(f.year_elem + f.era + f.hour_elem + f.meridian, 0);
    }
    /* A zoned default validates the session zone it takes. */
    dfm_date_fields f;
    // 900 minutes is +15:00, beyond the +14:00 that the zone test below accepts as its upper end.
    // Only a zoned type looks at it: the same settings pass once the type is NTYPE_DATETIME.
    zqtime_info bad = settings(2, NTYPE_DATETIME_TZ, 900);
    EXPECT_EQ(zqtime_dfm_default(nullptr, &f, &bad), ZQTIME_ERR_ZONE);
    bad.dtype = NTYPE_DATETIME;
    EXPECT_EQ(zqtime_dfm_default(nullptr, &f, &bad), 0);
    /* Mode 3 takes zone 0 for zoned types, mode 7 the session zone. */
    bad = settings(3, NTYPE_TIME_TZ, 900);
    EXPECT_EQ(zqtime_dfm_default(nullptr, &f, &bad), 0);
    bad = settings(7, NTYPE_DATETIME2_TZ, 900);
    EXPECT_EQ(zqtime_dfm_default(nullptr, &f, &bad), ZQTIME_ERR_ZONE);
}

/* Counts the clock reads of the defaults; the time stays the fixed one. */
int clock_reads = 0;
// Stands in for clock_gettime, so it must keep that signature and return 0 for success. The clock
// id is ignored.
int counting_clock(clockid_t, timespec* now)
{
    ++clock_reads;
    now->tv_sec = static_cast<time_t>(kFriday);
    now->tv_nsec = 0;
    return 0;
}

TEST(DfmCheck, DefaultsReadTheClockOnceAndNotInModesThreeAndSeven)
{
    FixedClock clock(kFriday, 0, 0);
    ziz_test::ScopedSeam seam;
    // The seam is declared after the fixed clock, so C++ destroys it first. From here on the
    // defaults read the time through the counting function.
    seam.set<&ziz_sys_table::clock_gettime>(&counting_clock);
    for (const int32_t mode : {2, 3, 4, 7}) {
        // The counter is a global and has to start again for each mode, otherwise the reads of
        // earlier modes would add up.
        clock_reads = 0;
        dfm_date_fields f;
        const zqtime_info info = settings(mode);
        ASSERT_EQ(zqtime_dfm_default(nullptr, &f, &info), 0);
        // Year and month must come from a single read: two reads on either side of a month's end
        // could pair the old year with the new month.
        EXPECT_EQ(clock_reads, mode == 3 || mode == 7 ? 0 : 1) << mode;
    }
}

TEST(DfmCheck, ZoneFromTzhAndTzm)
{
    // TZH replaces the hours and TZM the minutes of the incoming zone, or of the session zone when
    // that is ZQTIME_TZ_NONE. With -330 (-5 h, -30 min), TZM 15 gives -300 - 15 = -315, and TZH +3
    // gives 180 - 30 = 150, the old minutes keeping their sign. The accepted range runs from -779
    // (-12:59) to 840 (+14:00), so 841 and -780 fail.
    const struct {
        int32_t zone_in;
        int tzh_sign, tzh, tzm_given, tzm;
        int32_t rc, zone_out;
    } cases[] = {
        {ZQTIME_TZ_NONE, DFM_TZ_NONE, 0, 0, 0, 0, 480},
        {-330, DFM_TZ_NONE, 0, 0, 0, 0, -330},
        {ZQTIME_TZ_NONE, DFM_TZ_MINUS, 5, 0, 0, 0, -300},
        {ZQTIME_TZ_NONE, DFM_TZ_NONE, 0, 1, 30, 0, 510},
        {-330, DFM_TZ_NONE, 0, 1, 15, 0, -315},
        {0, DFM_TZ_NONE, 0, 1, 45, 0, 45},
        {-330, DFM_TZ_PLUS, 3, 0, 0, 0, 150},
        {ZQTIME_TZ_NONE, DFM_TZ_MINUS, 5, 1, 30, 0, -330},
        {ZQTIME_TZ_NONE, DFM_TZ_PLUS, 14, 1, 0, 0, 840},
        {ZQTIME_TZ_NONE, DFM_TZ_PLUS, 14, 1, 1, ZQTIME_ERR_ZONE, 77},
        {ZQTIME_TZ_NONE, DFM_TZ_MINUS, 12, 1, 59, 0, -779},
        {ZQTIME_TZ_NONE, DFM_TZ_MINUS, 13, 0, 0, ZQTIME_ERR_ZONE, 77},
    };
    const zqtime_info info = settings(2, NTYPE_DATETIME_TZ, 480);
    for (const auto& c : cases) {
        dfm_date_fields f{};
        f.tzh_sign = static_cast<uint8_t>(c.tzh_sign);
        f.tzh = static_cast<uint8_t>(c.tzh);
        f.tzm_given = static_cast<uint8_t>(c.tzm_given);
        f.tzm = static_cast<uint8_t>(c.tzm);
        int32_t zone = c.zone_in;
        const int32_t rc = dfm_date_set_tz(&info, &zone, &f);
        EXPECT_EQ(rc, c.rc) << c.tzh << ":" << c.tzm;
        // A failed call must leave the caller's zone as it was. The 77 in the failing rows is
        // therefore never compared.
        EXPECT_EQ(zone, rc == 0 ? c.zone_out : c.zone_in) << c.tzh << ":" << c.tzm;
    }
}

TEST(DfmCheck, DayOfYearByCalendar)
{
    // Day 60 less the 31 days of January leaves 29: February 29 in a leap year, otherwise 29 - 28
    // = March 1. Mode 2 counts 1500 as a leap year, as the Julian calendar does, and mode 4 does
    // not. Year 0 in mode 4 and -4712 in mode 2 are common years here. Day 0, and day 366 of a
    // common year, are refused.
    const struct {
        int32_t mode, doy, year;
        int32_t rc, month, day;
    } cases[] = {
        {2, 1, 2023, 0, 1, 1},        {2, 31, 2023, 0, 1, 31},
        {2, 32, 2023, 0, 2, 1},       {2, 60, 2024, 0, 2, 29},
        {2, 60, 2023, 0, 3, 1},       {2, 365, 2023, 0, 12, 31},
        {2, 366, 2024, 0, 12, 31},    {2, 366, 2023, DFM_ERR_DAY_OF_YEAR, 0, 0},
        {2, 60, 1500, 0, 2, 29},      {4, 60, 1500, 0, 3, 1},
        {3, 366, 1900, DFM_ERR_DAY_OF_YEAR, 0, 0}, {2, 366, 1900, DFM_ERR_DAY_OF_YEAR, 0, 0},
        {4, 60, 0, 0, 3, 1},          {2, 60, -4712, 0, 3, 1},
        {2, 0, 2024, DFM_ERR_DAY_OF_YEAR, 0, 0},
    };
    for (const auto& c : cases) {
        int32_t month = 0, day = 0;
        EXPECT_EQ(zqtime_info_from_day_of_year(c.mode, c.doy, c.year, &month, &day), c.rc)
            << c.mode << " " << c.doy << " " << c.year;
        // Month and day are compared on success only, so the zeros in the failing rows are mere
        // fillers.
        if (c.rc == 0) {
            EXPECT_EQ(month, c.month) << c.doy << " " << c.year;
            EXPECT_EQ(day, c.day) << c.doy << " " << c.year;
        }
    }
}

TEST(DfmCheck, DayOfYearAgainstMonthAndDay)
{
    // The all-zero rows depend on this clock: January to April of 2024 have 31 + 29 + 31 + 30 =
    // 121 days, and 17 more make day 138.
    FixedClock clock(kFriday, 0, 0);
    // What is missing is derived from the day of the year, and what is given must agree with it:
    // day 32 is February 1, so a given day 2 fails. A date invalid in itself gets its own error
    // before the comparison, as 2023-02-29 does with ZQTIME_ERR_DAY.
    const struct {
        int32_t year, doy, month_given, month, day_given, day;
        int32_t rc, month_out, day_out;
    } cases[] = {
        {2024, 60, 0, 0, 0, 0, 0, 2, 29},
        {2023, 60, 0, 0, 0, 0, 0, 3, 1},
        {2023, 366, 0, 0, 0, 0, DFM_ERR_DAY_OF_YEAR, 0, 0},
        {2024, 32, 1, 2, 1, 1, 0, 2, 1},
        {2024, 32, 1, 2, 1, 2, ZQTIME_ERR_DAY_CHECK, 0, 0},
        {2024, 60, 1, 2, 0, 0, 0, 2, 29},
        {2024, 60, 1, 3, 0, 0, ZQTIME_ERR_DAY_CHECK, 0, 0},
        {2024, 60, 0, 0, 1, 29, 0, 2, 29},
        {2024, 60, 0, 0, 1, 1, ZQTIME_ERR_DAY_CHECK, 0, 0},
        {2023, 59, 1, 2, 1, 29, ZQTIME_ERR_DAY, 0, 0},
        {2023, 59, 1, 13, 1, 1, ZQTIME_ERR_MONTH, 0, 0},
        {10000, 59, 1, 2, 1, 28, ZQTIME_ERR_YEAR, 0, 0},
        /* The all-zero date is today, 2024-05-17: day 138. */
        {0, 138, 1, 0, 1, 0, 0, 5, 17},
        {0, 139, 1, 0, 1, 0, ZQTIME_ERR_DAY_CHECK, 0, 0},
    };
    for (const auto& c : cases) {
        dfm_date_fields f{};
        f.year = c.year;
        f.day_of_year = c.doy;
        f.day_of_year_given = 1;
        f.month_given = c.month_given;
        // A month or day not given holds 1, which disagrees with day 60 yet still passes. That
        // shows the given flags decide, not the values.
        f.month = c.month_given ? c.month : 1;
        f.day_given = c.day_given;
        f.day = c.day_given ? c.day : 1;
        EXPECT_EQ(dfm_day_of_year_adjust_month_day(2, &f), c.rc) << c.year << " " << c.doy;
        if (c.rc == 0) {
            EXPECT_EQ(f.month, c.month_out) << c.doy;
            EXPECT_EQ(f.day, c.day_out) << c.doy;
            // Success raises both flags, even where the month and day were derived and neither
            // flag was set before.
            EXPECT_EQ(f.month_given, 1);
            EXPECT_EQ(f.day_given, 1);
        }
    }
    /* Month and day given: the time is checked with the date. */
    dfm_date_fields f{};
    f.year = 2024, f.month = 1, f.day = 1, f.month_given = f.day_given = 1;
    // Day 1 agrees with January 1, which leaves the minute 60 as the one thing to report.
    f.day_of_year = 1, f.minute = 60;
    EXPECT_EQ(dfm_day_of_year_adjust_month_day(2, &f), ZQTIME_ERR_MINUTE);
}

TEST(DfmCheck, SecondsOfDayAgainstTheTime)
{
    // 3661 splits into 3600 + 60 + 1, that is 01:01:01. Each part given beside it has to match:
    // hour 2 fails, and so does 3662 against 01:01:01, because its second is 2. The last second of
    // the day, 86399, gives 23:59:59.
    const struct {
        int32_t sssss;
        int16_t hour_elem;
        int32_t hour, minute_given, minute, second_given, second;
        int32_t rc, h, m, s;
    } cases[] = {
        {3661, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1},
        {3661, DFM_HH24, 2, 0, 0, 0, 0, ZQTIME_ERR_DAY_CHECK, 0, 0, 0},
        {3661, DFM_HH24, 1, 0, 0, 0, 0, 0, 1, 1, 1},
        {3661, DFM_HH24, 1, 1, 1, 1, 1, 0, 1, 1, 1},
        {3662, DFM_HH24, 1, 1, 1, 1, 1, ZQTIME_ERR_DAY_CHECK, 0, 0, 0},
        {3661, 0, 0, 1, 2, 0, 0, ZQTIME_ERR_DAY_CHECK, 0, 0, 0},
        {3661, 0, 0, 0, 0, 1, 2, ZQTIME_ERR_DAY_CHECK, 0, 0, 0},
        {86399, 0, 0, 1, 59, 0, 0, 0, 23, 59, 59},
        {0, DFM_HH12, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        dfm_date_fields f{};
        f.sec_of_day = c.sssss;
        f.sec_of_day_given = 1;
        // The hour has no given flag of its own; a non-zero hour_elem plays that part. The first
        // row passes with hour 0 against a derived 1 because its hour_elem is 0.
        f.hour_elem = c.hour_elem;
        f.hour = c.hour;
        f.minute_given = c.minute_given;
        f.minute = c.minute;
        f.second_given = c.second_given;
        f.second = c.second;
        EXPECT_EQ(dfm_sec_of_day_adjust_time(&f), c.rc) << c.sssss << " " << c.hour;
        if (c.rc == 0) {
            EXPECT_EQ(f.hour, c.h);
            EXPECT_EQ(f.minute, c.m);
            EXPECT_EQ(f.second, c.s);
            // An hour element already present is kept. Without one, the derived hour counts from 0
            // to 23 and is marked DFM_HH24.
            EXPECT_EQ(f.hour_elem, c.hour_elem ? c.hour_elem : DFM_HH24);
        }
    }
}

TEST(DfmCheck, WeekdayAgainstTheDate)
{
    // The row with year, month and day all 0 stands for today, so the fixed Friday supplies its
    // weekday 6 and day 17.
    FixedClock clock(kFriday, 0, 0);
    /* Weekdays from Python's datetime (proleptic Gregorian) and, before
       1582, the Julian day number of the Julian calendar. */
    const struct {
        // Weekdays run from 1 for Sunday to 7 for Saturday; 2000-01-01 was a Saturday, hence 7.
        // October 10, 1582 lies in the calendar gap and is moved to the 15th, a Friday, before the
        // comparison, in mode 4 as well. October 4, a Thursday, stays where it is.
        int32_t mode, year, month, day, weekday;
        int32_t rc, day_out;
    } cases[] = {
        {2, 2000, 1, 1, 7, 0, 1},
        {2, 2000, 1, 1, 1, DFM_ERR_WEEKDAY, 1},
        {2, 1500, 2, 29, 7, 0, 29},
        {4, 1500, 2, 29, 7, ZQTIME_ERR_DAY, 29},
        {2, 1582, 10, 10, 6, 0, 15},
        {4, 1582, 10, 10, 6, 0, 15},
        {2, 1582, 10, 4, 5, 0, 4},
        {2, 0, 0, 0, 6, 0, 17},
        {2, 2023, 2, 29, 4, ZQTIME_ERR_DAY, 29},
        {2, 2023, 13, 1, 4, ZQTIME_ERR_MONTH, 1},
        {2, -4713, 1, 1, 4, ZQTIME_ERR_YEAR, 1},
    };
    for (const auto& c : cases) {
        dfm_date_fields f{};
        f.year = c.year, f.month = c.month, f.day = c.day;
        f.weekday = c.weekday, f.weekday_given = 1;
        EXPECT_EQ(dfm_day_of_week_check(c.mode, &f), c.rc)
            << c.mode << " " << c.year << "-" << c.month << "-" << c.day;
        if (c.rc == 0) {
            // The check may rewrite the date it is given, as with day 10 becoming 15, so callers
            // must not expect the fields to be untouched.
            EXPECT_EQ(f.day, c.day_out);
        }
    }
    dfm_date_fields f{};
    // The weekday is right for this date, so the error can come only from hour 24: the time is
    // validated too, even with weekday_given at 0.
    f.year = 2000, f.month = 1, f.day = 1, f.weekday = 7, f.hour = 24;
    EXPECT_EQ(dfm_day_of_week_check(2, &f), ZQTIME_ERR_HOUR);
}

}  // namespace
