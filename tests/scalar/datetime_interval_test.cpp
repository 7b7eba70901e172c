/*
 * Tests of date-time values with intervals: the two month-end rules and
 * day-time additions against C++20 std::chrono on random values, TIME values
 * wrapping at midnight, differences into every qualifier with the rounding
 * of fractional precision 0, and the zoned differences.
 */
#include "scalar/datetime_interval.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>

#include "interval_arith_support.h"
#include "scalar/interval_parse.h"

namespace {

using namespace std::chrono;
using ziz_scalar_test::Fields;
using ziz_scalar_test::ModeScope;
using ziz_scalar_test::W;
using ziz_scalar_test::at;
using ziz_scalar_test::fields_of;
using ziz_scalar_test::fields_of_instant;
using ziz_scalar_test::show;
using ziz_scalar_test::value_of;

// Marks a value without a zone, which is not the same as zone 0, UTC. Zones in these tables are
// offsets in minutes, so 480 is +08:00 and -330 is -05:30.
constexpr int32_t kNoZone = ZQTIME_TZ_NONE;

// Each row goes through both functions, since the rules part only when the start is the last day
// of its month. The plain rule keeps the day number and cuts it to the length of the target month,
// while the other moves a month end to a month end.
TEST(DatetimeInterval, MonthEndRules)
{
    struct Case {
        Fields value;
        int32_t years, months;
        Fields keep_end; /* zqtime_date_add_iv_ym */
        Fields plain;    /* datetime_add_interval_ym */
    };
    // Months may lie outside 0 to 11, because years and months act as one total: -1 year and -15
    // months is -27 months, which takes March 2019 to December 2016. That row also checks that
    // time, fraction and zone pass through unchanged.
    const Case cases[] = {
        {at(2019, 4, 30), 0, 1, at(2019, 5, 31), at(2019, 5, 30)},
        {at(2019, 2, 28), 0, 1, at(2019, 3, 31), at(2019, 3, 28)},
        {at(2020, 2, 28), 0, 1, at(2020, 3, 28), at(2020, 3, 28)}, /* not the end in a leap year */
        {at(2020, 1, 31), 0, 1, at(2020, 2, 29), at(2020, 2, 29)},
        {at(2019, 1, 31), 0, 1, at(2019, 2, 28), at(2019, 2, 28)},
        {at(2020, 2, 29), 1, 0, at(2021, 2, 28), at(2021, 2, 28)},
        {at(2019, 2, 28), 1, 0, at(2020, 2, 29), at(2020, 2, 28)},
        {at(2019, 4, 30), 0, -2, at(2019, 2, 28), at(2019, 2, 28)},
        {at(2019, 3, 15, 10, 20, 30, 123456789, 480), -1, -15, at(2016, 12, 15, 10, 20, 30, 123456789, 480),
         at(2016, 12, 15, 10, 20, 30, 123456789, 480)},
        {at(2019, 1, 31), 0, 13, at(2020, 2, 29), at(2020, 2, 29)},
    };
    for (const Case& c : cases) {
        const zqtime v = value_of(c.value);
        const interval_ym iv{c.years, c.months, W(IV_YEAR_TO_MONTH, 9)};
        zqtime out;
        ASSERT_EQ(zqtime_date_add_iv_ym(nullptr, &v, &iv, &out), 0) << c.value;
        EXPECT_EQ(fields_of(out), c.keep_end) << c.value << " + " << c.years << " " << c.months;
        ASSERT_EQ(datetime_add_interval_ym(nullptr, &v, &iv, &out), 0) << c.value;
        EXPECT_EQ(fields_of(out), c.plain) << c.value << " + " << c.years << " " << c.months;
        /* Subtracting the negated interval is the same operation. */
        const interval_ym neg{-c.years, -c.months, iv.interval_qua};
        ASSERT_EQ(datetime_sub_interval_ym(nullptr, &v, &neg, &out), 0);
        EXPECT_EQ(fields_of(out), c.plain) << c.value << " - " << -c.years << " " << -c.months;
    }
    /* Past the last year the building refuses. */
    const zqtime last = value_of(at(9999, 12, 1));
    const interval_ym month{0, 1, W(IV_MONTH, 2)};
    zqtime out;
    EXPECT_EQ(datetime_add_interval_ym(nullptr, &last, &month, &out), ZQTIME_ERR_YEAR);
}

/* Random dates and month counts against std::chrono's year_month_day. */
TEST(DatetimeInterval, MonthsAgreeWithChrono)
{
    ModeScope scope(3);
    std::mt19937_64 rng(61292);
    for (int i = 0; i < 20000; ++i) {
        // Years run from 1700 to 9699 and n moves them by at most 100 years, so results stay
        // within 1600 to 9799 and no call should fail for its range.
        const int y = 1700 + static_cast<int>(rng() % 8000);
        const unsigned mo = 1 + static_cast<unsigned>(rng() % 12);
        const unsigned last_day = static_cast<unsigned>(
            year_month_day_last(year{y}, month_day_last(month{mo})).day());
        // A quarter of the draws are forced to the last day of the month. Uniform days alone would
        // hit it about once in thirty, leaving the month-end rule thinly tested.
        const unsigned d = rng() % 4 == 0 ? last_day : 1 + static_cast<unsigned>(rng() % last_day);
        const int n = static_cast<int>(rng() % 2401) - 1200;
        const year_month ym_to = year_month{year{y}, month{mo}} + months{n};
        const unsigned new_last = static_cast<unsigned>(
            year_month_day_last(ym_to.year(), month_day_last(ym_to.month())).day());
        const unsigned plain_day = std::min(d, new_last);
        // The expected days restate the two rules: 2019-02-28 plus one month gives plain_day 28
        // but end_day 31, because d equals last_day.
        const unsigned end_day = d == last_day ? new_last : plain_day;
        // Hour 12 is in both the input and the expected value, so a change to the time of day
        // would show up as well.
        const Fields want_plain = at(static_cast<int>(ym_to.year()), static_cast<unsigned>(ym_to.month()),
                                     static_cast<int32_t>(plain_day), 12);
        Fields want_end = want_plain;
        want_end.day = static_cast<int32_t>(end_day);

        const zqtime v = value_of(at(y, static_cast<int32_t>(mo), static_cast<int32_t>(d), 12));
        // Division and remainder both truncate toward zero, so the two fields share the sign of n:
        // -14 months becomes -1 year and -2 months.
        const interval_ym iv{n / 12, n % 12, W(IV_YEAR_TO_MONTH, 9)};
        zqtime out;
        ASSERT_EQ(datetime_add_interval_ym(nullptr, &v, &iv, &out), 0);
        ASSERT_EQ(fields_of(out), want_plain) << fields_of(v) << " + " << n << " months";
        ASSERT_EQ(zqtime_date_add_iv_ym(nullptr, &v, &iv, &out), 0);
        ASSERT_EQ(fields_of(out), want_end) << fields_of(v) << " + " << n << " months, month end";
    }
}

/* Random timestamps plus and minus random DAY TO SECOND intervals against
   std::chrono's time points; the same as TIME values wrap at midnight. */
TEST(DatetimeInterval, DayTimeAgreesWithChrono)
{
    ModeScope scope(3);
    std::mt19937_64 rng(61293);
    for (int i = 0; i < 20000; ++i) {
        /* From 1900 on, so that no span reaches back before 1600. */
        const sys_days day = sys_days{year{1900} / 1 / 1} + days{static_cast<int>(rng() % 2900000)};
        const sys_time<microseconds> t = day + microseconds{static_cast<int64_t>(rng() % 86400000000ull)};
        // One sign serves all five fields, so an interval here never mixes positive and negative
        // parts.
        const int sign = rng() % 2 ? 1 : -1;
        const interval_dt iv{sign * static_cast<int32_t>(rng() % 100000), sign * static_cast<int32_t>(rng() % 24),
                             sign * static_cast<int32_t>(rng() % 60), sign * static_cast<int32_t>(rng() % 60),
                             sign * static_cast<int32_t>(rng() % 1000000), W(IV_DAY_TO_SECOND, 9, 6)};
        // The interval's fraction counts microseconds, unlike the fraction given to at(), where
        // half a second is 500000000.
        const microseconds span = days{iv.days} + hours{iv.hours} + minutes{iv.minutes} +
                                 seconds{iv.seconds} + microseconds{iv.fraction};
        const Fields f = fields_of_instant(t, 330);
        const zqtime v = value_of(f);
        zqtime out;
        // Both directions are tested because a negative sign makes t - span the later one. Such a
        // draw is skipped because the calls below are expected to return 0.
        if (year_month_day{floor<days>(t + span)}.year() > year{9999} ||
            year_month_day{floor<days>(t - span)}.year() > year{9999}) {
            continue;
        }
        ASSERT_EQ(datetime_add_interval_dt(nullptr, &v, &iv, &out), 0);
        ASSERT_EQ(fields_of(out), fields_of_instant(t + span, 330)) << f << " + " << show(0, iv);
        ASSERT_EQ(datetime_sub_interval_dt(nullptr, &v, &iv, &out), 0);
        ASSERT_EQ(fields_of(out), fields_of_instant(t - span, 330)) << f << " - " << show(0, iv);

        /* As a TIME the date stays 1900-01-01 and the time wraps. */
        Fields tf = f;
        // The zone is dropped as well as the date. The comparison with want below therefore needs
        // fields_of_instant to give the same time of day for zone 330 as for no zone.
        tf.year = 1900, tf.month = 1, tf.day = 1, tf.zone = kNoZone;
        const zqtime tv = value_of(tf);
        ASSERT_EQ(zqtime_add_interval_dt(nullptr, &tv, &iv, &out, NTYPE_TIME), 0);
        Fields want = fields_of_instant(t + span, kNoZone);
        // The span may cross thousands of days, but a TIME keeps only the time of day, so the
        // expected date is put back to 1900-01-01.
        want.year = 1900, want.month = 1, want.day = 1;
        ASSERT_EQ(fields_of(out), want) << tf << " + " << show(0, iv) << " as TIME";
    }
}

TEST(DatetimeInterval, TimeWrapsAndDatesCarry)
{
    zqtime out;
    const interval_dt hour{0, 1, 0, 0, 0, W(IV_HOUR, 2)};
    const zqtime t2330 = value_of(at(1900, 1, 1, 23, 30));
    ASSERT_EQ(zqtime_add_interval_dt(nullptr, &t2330, &hour, &out, NTYPE_TIME), 0);
    EXPECT_EQ(fields_of(out), at(1900, 1, 1, 0, 30));
    // The same value and interval as above, but the type argument now lets the carry reach the
    // date: 23:30 plus an hour is 00:30 on January 2.
    ASSERT_EQ(zqtime_add_interval_dt(nullptr, &t2330, &hour, &out, NTYPE_DATETIME), 0);
    EXPECT_EQ(fields_of(out), at(1900, 1, 2, 0, 30));
    /* TIME WITH TIME ZONE keeps its zone. */
    const zqtime tz = value_of(at(1900, 1, 1, 0, 15, 0, 0, -300));
    // The wrap works backwards too: 00:15 less an hour is 23:15 on the same date, not on the day
    // before.
    ASSERT_EQ(zqtime_sub_interval_dt(nullptr, &tz, &hour, &out, NTYPE_TIME_TZ), 0);
    EXPECT_EQ(fields_of(out), at(1900, 1, 1, 23, 15, 0, 0, -300));
    /* The ten lost days of 1582 are skipped in the switch modes. */
    {
        ModeScope scope(0);
        // An hour after 23:00 on October 4 is midnight on October 15, the next day that exists in
        // this mode.
        const zqtime oct4 = value_of(at(1582, 10, 4, 23));
        ASSERT_EQ(datetime_add_interval_dt(nullptr, &oct4, &hour, &out), 0);
        EXPECT_EQ(fields_of(out), at(1582, 10, 15, 0));
    }
    // Four million days is about 10,950 years, far past 9999. Day-time addition reports this with
    // a different code from the one for month addition.
    const interval_dt far{4000000, 0, 0, 0, 0, W(IV_DAY, 9)};
    const zqtime y2000 = value_of(at(2000, 1, 1));
    EXPECT_EQ(datetime_add_interval_dt(nullptr, &y2000, &far, &out), ZQTIME_ERR_DATETIME_OVERFLOW);
}

// One difference, 11:59:59 or 43,199 seconds, is put into each qualifier. Rounding looks only at
// the field just below the last one kept and does not cascade: DAY sees 11 hours and gives 0,
// although rounding to hours first would give 12.
TEST(DatetimeInterval, DifferencesIntoEachKind)
{
    const zqtime a = value_of(at(2000, 1, 2));
    const zqtime b = value_of(at(2000, 1, 1, 12, 0, 1));
    struct Case {
        uint32_t qua;
        // Either the fields as days, hours:minutes:seconds.fraction, or the error code when the
        // call fails.
        const char* want;
    };
    // The last digits of precision decide the overflow: 12 hours fits HOUR(2) but not HOUR(1). A
    // year or month qualifier belongs to the other kind of interval and gives -6115.
    const Case cases[] = {
        {W(IV_DAY_TO_SECOND, 2, 6), "0 11:59:59.0"},
        {W(IV_DAY, 2), "0 0:0:0.0"},                  /* 11 hours round down */
        {W(IV_DAY_TO_HOUR, 2), "0 12:0:0.0"},         /* by the minutes: 11:59 rounds up */
        {W(IV_DAY_TO_MINUTE, 2), "0 12:0:0.0"},       /* 59 seconds round up */
        {W(IV_HOUR, 2), "0 12:0:0.0"},
        {W(IV_HOUR_TO_MINUTE, 2), "0 12:0:0.0"},
        {W(IV_HOUR_TO_SECOND, 2, 6), "0 11:59:59.0"},
        {W(IV_MINUTE, 3), "0 0:720:0.0"},
        {W(IV_MINUTE_TO_SECOND, 3, 6), "0 0:719:59.0"},
        {W(IV_SECOND, 5, 6), "0 0:0:43199.0"},
        {W(IV_HOUR, 1), "-6117"},  /* 12 hours past HOUR(1) */
        {W(IV_YEAR, 2), "-6115"},
        {W(IV_MONTH, 2), "-6115"},
    };
    for (const Case& c : cases) {
        interval_dt out{};
        const int32_t rc = datetime_sub_datetime_into_interval_dt(nullptr, &a, &b, &out, c.qua);
        EXPECT_EQ(show(rc, out), c.want) << std::hex << c.qua;
        // The qualifier is checked only on success; nothing is asserted about the output after an
        // error.
        if (rc == 0) {
            EXPECT_EQ(out.interval_qua, c.qua);
        }
    }
    /* Fractional precision 0 rounds the seconds half away from zero and
       carries to the leading field. */
    struct Round {
        Fields a, b;
        uint32_t qua;
        const char* want;
    };
    // The carry stops at the leading field of the qualifier. 59:59.5 becomes 1:0:0 as HOUR TO
    // SECOND, but 60 minutes and 0 seconds as MINUTE TO SECOND, which has no hours to carry into.
    // With precision 3 the half second is kept, shown as 500000 microseconds.
    const Round rounds[] = {
        {at(2000, 1, 1, 0, 0, 1, 500000000), at(2000, 1, 1), W(IV_SECOND, 2, 0), "0 0:0:2.0"},
        {at(2000, 1, 1, 0, 0, 1, 499999000), at(2000, 1, 1), W(IV_SECOND, 2, 0), "0 0:0:1.0"},
        {at(2000, 1, 1), at(2000, 1, 1, 0, 0, 1, 500000000), W(IV_SECOND, 2, 0), "0 0:0:-2.0"},
        {at(2000, 1, 1, 0, 0, 1, 500000000), at(2000, 1, 1), W(IV_SECOND, 2, 3), "0 0:0:1.500000"},
        {at(2000, 1, 1, 23, 59, 59, 600000000), at(2000, 1, 1), W(IV_DAY_TO_SECOND, 2, 0), "1 0:0:0.0"},
        {at(2000, 1, 1), at(2000, 1, 1, 23, 59, 59, 600000000), W(IV_DAY_TO_SECOND, 2, 0), "-1 0:0:0.0"},
        {at(2000, 1, 1, 0, 59, 59, 500000000), at(2000, 1, 1), W(IV_HOUR_TO_SECOND, 2, 0), "0 1:0:0.0"},
        {at(2000, 1, 1, 0, 59, 59, 500000000), at(2000, 1, 1), W(IV_MINUTE_TO_SECOND, 2, 0), "0 0:60:0.0"},
        /* A century in seconds leaves 32 bits. */
        {at(2100, 1, 1), at(2000, 1, 1), W(IV_SECOND, 9, 0), "-6117"},
        {at(9000, 1, 1), at(1000, 1, 1), W(IV_MINUTE, 9), "-6117"},
    };
    for (const Round& c : rounds) {
        const zqtime x = value_of(c.a);
        const zqtime y = value_of(c.b);
        interval_dt out{};
        EXPECT_EQ(show(datetime_sub_datetime_into_interval_dt(nullptr, &x, &y, &out, c.qua), out), c.want)
            << c.a << " - " << c.b << " as " << std::hex << c.qua;
    }
    /* The DAY TO SECOND form that takes its word from the output. */
    interval_dt out{};
    // The qualifier must be set before the call, since it is input here. The difference is 1 day
    // 12:00:00.5, and precision 0 rounds it up to 12:00:01.
    out.interval_qua = W(IV_DAY_TO_SECOND, 2, 0);
    const zqtime x = value_of(at(2000, 1, 3, 0, 0, 0, 500000000));
    const zqtime y = value_of(at(2000, 1, 1, 12));
    EXPECT_EQ(show(datetime_sub_datetime_into_ivdt(nullptr, &x, &y, &out), out), "1 12:0:1.0");
    EXPECT_EQ(out.interval_qua, W(IV_DAY_TO_SECOND, 2, 0));
}

TEST(DatetimeInterval, YearMonthDifferences)
{
    struct Case {
        Fields a, b;
        uint32_t qua;
        const char* want;
    };
    // July 2021 less January 2020 is 18 months: 1 year 6 months, or 2 when rounded to YEAR, while
    // 17 months rounds down to 1. MONTH holds the whole total in the months field, so years stays
    // 0.
    const Case cases[] = {
        {at(2021, 7, 15), at(2020, 1, 15), W(IV_YEAR, 2), "2 0"}, /* six months round up */
        {at(2021, 6, 15), at(2020, 1, 15), W(IV_YEAR, 2), "1 0"},
        {at(2021, 7, 15), at(2020, 1, 15), W(IV_YEAR_TO_MONTH, 2), "1 6"},
        {at(2020, 1, 15), at(2021, 7, 15), W(IV_YEAR_TO_MONTH, 2), "-1 -6"},
        {at(2021, 7, 30), at(2020, 1, 15), W(IV_MONTH, 2), "0 19"}, /* 15 days round up */
        {at(2021, 7, 15), at(2020, 1, 15), W(IV_DAY, 2), "-6115"},
    };
    for (const Case& c : cases) {
        const zqtime x = value_of(c.a);
        const zqtime y = value_of(c.b);
        interval_ym out{};
        EXPECT_EQ(show(datetime_sub_datetime_into_interval_ym(nullptr, &x, &y, &out, c.qua), out), c.want)
            << c.a << " - " << c.b;
    }
}

/* Random pairs as DAY TO SECOND: the microseconds between them. */
TEST(DatetimeInterval, DifferencesAgreeWithChrono)
{
    ModeScope scope(3);
    std::mt19937_64 rng(61294);
    for (int i = 0; i < 20000; ++i) {
        sys_time<microseconds> t[2];
        for (auto& x : t) {
            // Starting at 1600, the latest day falls near the year 9540, so no pair has to be
            // skipped.
            x = sys_days{year{1600} / 1 / 1} + days{static_cast<int>(rng() % 2900000)} +
                microseconds{static_cast<int64_t>(rng() % 86400000000ull)};
        }
        const zqtime a = value_of(fields_of_instant(t[0], kNoZone));
        const zqtime b = value_of(fields_of_instant(t[1], kNoZone));
        const int64_t u = (t[0] - t[1]).count();
        interval_dt out{};
        ASSERT_EQ(datetime_sub_datetime_into_interval_dt(nullptr, &a, &b, &out, W(IV_DAY_TO_SECOND, 9, 6)), 0);
        // Folding the fields back works for negative differences only if they all carry the same
        // sign. The 64-bit start matters because the total in microseconds is far beyond 32 bits.
        const int64_t got = (((int64_t{out.days} * 24 + out.hours) * 60 + out.minutes) * 60 + out.seconds) *
                                1000000 + out.fraction;
        ASSERT_EQ(got, u) << fields_of(a) << " - " << fields_of(b);
        // Nine digits hold up to 999,999,999 seconds, about 31.7 years, so pairs further apart
        // must overflow in either direction. Only the return code is checked here.
        ASSERT_EQ(datetime_sub_datetime_into_interval_dt(nullptr, &a, &b, &out, W(IV_SECOND, 9, 0)),
                  std::abs(u) / 1000000 >= 1000000000 ? IV_ERR_OVERFLOW : 0);
    }
}

TEST(DatetimeInterval, ZonedDifferences)
{
    struct Case {
        Fields a, b;
        bool time;
        const char* want;
    };
    // Both sides are moved to UTC before subtracting: 12:00 at -05:30 is 17:30 and 12:00 at +05:30
    // is 06:30, hence 11 hours. In the second row the missing zone counts as +08:00, so 16:00 is
    // 08:00 UTC and the result is 8 hours. As a time of day, 01:00 at +08:00 wraps to 17:00 and
    // equals 17:00 UTC; without the wrap the difference would be a whole day.
    const Case cases[] = {
        {at(2000, 1, 1, 0, 0, 0, 0, 480), at(1999, 12, 31, 16, 0, 0, 0, 0), false, "0 0:0:0.0"},
        {at(2000, 1, 1, 0, 0, 0, 0, 480), at(1999, 12, 31, 16, 0, 0, 0, kNoZone), false, "0 8:0:0.0"},
        /* No zone stands for the session's zone, +08:00 by default. */
        {at(2000, 1, 1, 8, 0, 0, 0, kNoZone), at(2000, 1, 1, 0, 0, 0, 0, 0), false, "0 0:0:0.0"},
        {at(2000, 1, 1, 12, 0, 0, 0, -330), at(2000, 1, 1, 12, 0, 0, 0, 330), false, "0 11:0:0.0"},
        /* Times of day: each moved to UTC on its own date. */
        {at(1900, 1, 1, 1, 0, 0, 0, 480), at(1900, 1, 1, 17, 0, 0, 0, 0), true, "0 0:0:0.0"},
        {at(1900, 1, 1, 23, 0, 0, 0, -300), at(1900, 1, 1, 4, 0, 0, 0, 0), true, "0 0:0:0.0"},
        {at(1900, 1, 1, 5, 45, 0, 0, 330), at(1900, 1, 1, 0, 15, 0, 0, 0), true, "0 0:0:0.0"},
        {at(1900, 1, 1, 10, 0, 0, 0, 60), at(1900, 1, 1, 8, 0, 0, 0, 0), true, "0 1:0:0.0"},
    };
    for (const Case& c : cases) {
        const zqtime a = value_of(c.a);
        const zqtime b = value_of(c.b);
        interval_dt out{};
        const uint32_t w = W(IV_DAY_TO_SECOND, 2, 6);
        // The flag picks the function under test, since times of day wrap within their date and
        // full timestamps do not.
        const int32_t rc = c.time ? time_sub_time_into_interval_dttz(nullptr, &a, &b, &out, w)
                                  : datetime_sub_datetime_into_interval_dttz(nullptr, &a, &b, &out, w);
        EXPECT_EQ(show(rc, out), c.want) << c.a << " - " << c.b;
    }
}

}  // namespace
