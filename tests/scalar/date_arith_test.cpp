/*
 * Tests of day numbers and date arithmetic. The references are independent
 * of the code under test: C++20's proleptic Gregorian calendar (sys_days,
 * whose day counts agree with Python's date.toordinal), the published
 * integer conversions between Julian-calendar dates and Julian Day Numbers
 * (checked against Python and ncal figures written below), and the edge
 * cases of the calendar switch of 1582 written by hand.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "scalar/zqtime.h"
#include "zqtime_support.h"

namespace {

using namespace std::chrono;
using ziz_scalar_test::Fields;
using ziz_scalar_test::fields_of;
using ziz_scalar_test::ModeScope;
using ziz_scalar_test::value_of;

// A bare calendar date with no validity check, so it can also carry month 13, the 99-99-99 of a
// refused conversion, or a date inside the gap of 1582.
struct Date {
    int32_t y, m, d;
    bool operator==(const Date&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Date& x)
{
    return os << x.y << '-' << x.m << '-' << x.d;
}

/* Julian Day Number of 1970-01-01, the epoch of sys_days. */
constexpr int64_t kJdnOfEpoch = 2440588;
/* Julian Day Numbers on either side of the switch. */
constexpr int64_t kJdnLastJulian = 2299160;  // 1582-10-04, Julian calendar

// Counts years from March, so that the leap day falls at the end: January and February get a = 1
// and belong to the year before. Adding 4800 keeps the divisions on positive numbers back to
// -4712. For 1582-10-04, y is 6382 and m is 7, and 4 + 214 + 2329430 + 1595 - 32083 gives 2299160.
int64_t jdn_julian(const Date& x)
{
    const int64_t a = (14 - x.m) / 12;
    const int64_t y = x.y + 4800 - a;
    const int64_t m = x.m + 12 * a - 3;
    return x.d + (153 * m + 2) / 5 + 365 * y + y / 4 - 32083;
}

// Undoes jdn_julian by way of the 1461 days in four Julian years. For 2299160, c is 2331242, d is
// 6382, e is 217 and m is 7, which gives day 4, month 10, year 1582. For January and February m /
// 10 is 1, which brings back the year that the March count took away.
Date julian_from_jdn(int64_t j)
{
    const int64_t c = j + 32082;
    const int64_t d = (4 * c + 3) / 1461;
    const int64_t e = c - 1461 * d / 4;
    const int64_t m = (5 * e + 2) / 153;
    return {static_cast<int32_t>(d - 4800 + m / 10), static_cast<int32_t>(m + 3 - 12 * (m / 10)),
            static_cast<int32_t>(e - (153 * m + 2) / 5 + 1)};
}

// The library counts days from 1970-01-01, so adding the epoch's number gives a Julian Day Number:
// 2000-01-01 is day 10957, and 10957 + 2440588 is 2451545. The date must exist in the Gregorian
// calendar.
int64_t jdn_gregorian(const Date& x)
{
    const sys_days s{year_month_day{year{x.y}, month{static_cast<unsigned>(x.m)},
                                    day{static_cast<unsigned>(x.d)}}};
    return s.time_since_epoch().count() + kJdnOfEpoch;
}

Date gregorian_from_jdn(int64_t j)
{
    const year_month_day ymd{sys_days{days{j - kJdnOfEpoch}}};
    return {static_cast<int>(ymd.year()), static_cast<int32_t>(static_cast<unsigned>(ymd.month())),
            static_cast<int32_t>(static_cast<unsigned>(ymd.day()))};
}

/* The calendar of the switch modes as one continuous count. */
bool before_switch(const Date& x)
{
    // The ten missing dates, 5 to 14 October 1582, fall on the later side of this test. The walks
    // below do not produce them.
    return x.y < 1582 || (x.y == 1582 && (x.m < 10 || (x.m == 10 && x.d <= 4)));
}
// Number 2299160 gives 1582-10-04 and 2299161 gives 1582-10-15, so stepping the number by one
// crosses the switch without meeting a missing date.
Date switch_from_jdn(int64_t j) { return j <= kJdnLastJulian ? julian_from_jdn(j) : gregorian_from_jdn(j); }

int32_t n_of(const Date& x) { return zqtime_calc_n_days_from_zero(x.y, x.m, x.d); }

// The fields start at zero, so a conversion that wrote nothing would show up as 0-0-0. Callers
// that care about the return code pass a pointer for it.
Date date_of(int32_t n, int32_t* rc = nullptr)
{
    Date x{};
    const int32_t r = zqtime_get_date_by_ndays_from_zero(nullptr, n, &x.y, &x.m, &x.d);
    if (rc != nullptr)
        *rc = r;
    return x;
}

// The function under test changes its arguments in place, so it works on a copy. When it refuses,
// the copy must still equal the start date, and callers can check that from the result.
Date added(const Date& x, int32_t k, int32_t* rc)
{
    Date r = x;
    *rc = zqtime_date_add(nullptr, &r.y, &r.m, &r.d, k);
    return r;
}

// Modes in which 1582-10-04 is followed by 1582-10-15.
const int32_t kSwitchModes[] = {0, 2, 5};
// Modes in which the ten days between them exist, so that 1582-10-04 is followed by 1582-10-05.
const int32_t kProlepticModes[] = {3, 4, 7};

TEST(DayNumber, FixedPointsAndPythonOrdinals)
{
    // The references themselves, against figures from Python and ncal -J:
    // JDN 0 is Julian -4712-01-01, the switch runs from JDN 2,299,160 to
    // 2,299,161, and 2000-01-01 is JDN 2,451,545.
    ASSERT_EQ(jdn_julian({-4712, 1, 1}), 0);
    // The references are asserted first: if one of them is off, the test stops here and no error
    // is blamed on the code under test.
    ASSERT_EQ(jdn_julian({1582, 10, 4}), kJdnLastJulian);
    ASSERT_EQ(jdn_gregorian({1582, 10, 15}), kJdnLastJulian + 1);
    ASSERT_EQ(jdn_gregorian({2000, 1, 1}), 2451545);
    ASSERT_EQ(julian_from_jdn(kJdnLastJulian), (Date{1582, 10, 4}));

    struct Case {
        Date date;
        int32_t n;
    };
    // Day 1 is 0000-01-01. Up to 1582-10-04 the number is the Julian Day Number less 1,721,057,
    // and from 1582-10-15 on it is less 1,721,047, so two neighbouring days have the numbers
    // 578103 and 578114. A month or day out of range gives 0, which is also the number of the day
    // before 0000-01-01.
    const Case cases[] = {
        {{0, 1, 1}, 1},
        {{1582, 10, 15}, 578114},
        {{1582, 10, 4}, 578103},
        {{9999, 12, 31}, 3652437},
        {{-4712, 1, 1}, -1721056},
        {{-4712, 3, 1}, -1721056 + 59},
        // Python: date(y, m, d).toordinal() + 378 from 1582-10-15 on.
        {{1600, 2, 29}, 584082 + 378},
        {{1970, 1, 1}, 719163 + 378},
        {{2000, 2, 29}, 730179 + 378},
        {{2024, 2, 29}, 738945 + 378},
        // Julian 0001-01-01 is JDN 1,721,424; N runs 1,721,057 below the JDN.
        {{1, 1, 1}, 367},
        {{2024, 13, 1}, 0},
        {{2024, 0, 1}, 0},
        {{2024, 1, 32}, 0},
        {{2024, 1, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.date);
        EXPECT_EQ(n_of(c.date), c.n);
    }
    EXPECT_EQ(n_of({1582, 10, 15}), n_days_of_1582_10_15);
    // ncal -Jj 1500 ends on day 366: a Julian leap year, counted as such.
    EXPECT_EQ(n_of({1501, 1, 1}) - n_of({1500, 1, 1}), 366);
    EXPECT_EQ(n_of({1501, 1, 1}) - n_of({1500, 1, 1}), jdn_julian({1501, 1, 1}) - jdn_julian({1500, 1, 1}));
    // 1700 is a leap year in the Julian calendar but not in the Gregorian one, so after the switch
    // 1 March follows 28 February directly.
    EXPECT_EQ(n_of({1700, 3, 1}) - n_of({1700, 2, 28}), 1);
}

/* Every date of the switch calendar from -4712-01-01 to 9999-12-31. */
template <typename F>
void for_each_switch_date(F&& f)
{
    // Year -4712 has no 29 February here, though the Julian calendar has one.
    for (int32_t d = 1; d <= 31; ++d)
        f(Date{-4712, 1, d});
    // These two months are written out by hand because julian_from_jdn would put a 29 February
    // between them and March.
    for (int32_t d = 1; d <= 28; ++d)
        f(Date{-4712, 2, d});
    for (int64_t j = jdn_julian({-4712, 3, 1}); j <= jdn_gregorian({9999, 12, 31}); ++j)
        f(switch_from_jdn(j));
}

TEST(DayNumber, DifferencesFollowTheJulianAndGregorianCalendars)
{
    // Each calendar is tied to its own side of the switch, and dates are checked by their distance
    // from that point. One common anchor would not do, since the numbers jump by 11 between the
    // two neighbouring days.
    const int32_t n_switch = n_of({1582, 10, 15});
    const int64_t g_switch = jdn_gregorian({1582, 10, 15});
    const int32_t n_julian = n_of({1582, 10, 4});
    const int64_t j_julian = jdn_julian({1582, 10, 4});
    int64_t checked = 0;
    int64_t wrong = 0;
    for_each_switch_date([&](const Date& x) {
        int64_t want;
        // January and February of -4712 need one day more than the reference distance, because the
        // code counts no 29 February in that year. For example -4712-01-01 has Julian Day Number 0
        // and would be -1721057, but its number is -1721056.
        if (!before_switch(x))
            want = n_switch + (jdn_gregorian(x) - g_switch);
        else if (x.y == -4712 && x.m <= 2)
            want = n_julian + (jdn_julian(x) - j_julian) + 1;
        else
            want = n_julian + (jdn_julian(x) - j_julian);
        ++checked;
        if (n_of(x) != want && ++wrong <= 5)
            ADD_FAILURE() << x << ": N " << n_of(x) << ", want " << want;
    });
    EXPECT_EQ(wrong, 0);
    // The numbers run from -1721056 to 3652437 with ten of them unused at the switch, which leaves
    // 5,373,484 dates. The count proves that the walk itself left nothing out.
    EXPECT_EQ(checked, 3652437 + 1721056 + 1 - 10);
}

TEST(DayNumber, TheInverseRoundTripsEveryDateOfTheSwitchModes)
{
    for (int32_t mode : kSwitchModes) {
        SCOPED_TRACE(mode);
        ModeScope scope(mode);
        int64_t wrong = 0;
        // Goes from date to number and back for each date of the walk, so two dates that shared a
        // number could not both pass.
        for_each_switch_date([&](const Date& x) {
            int32_t rc = -1;
            const Date back = date_of(n_of(x), &rc);
            if ((rc != 0 || back != x) && ++wrong <= 5)
                ADD_FAILURE() << x << " came back as " << back << " rc " << rc;
        });
        EXPECT_EQ(wrong, 0);
    }
}

TEST(DayNumber, TheInverseRoundTripsFrom1600InTheProlepticModes)
{
    for (int32_t mode : kProlepticModes) {
        SCOPED_TRACE(mode);
        ModeScope scope(mode);
        int64_t wrong = 0;
        // The walk starts in 1600, clear of the switch. Of the earlier dates, just the switch day
        // itself is checked in these modes, after the loop.
        for (int64_t j = jdn_gregorian({1600, 1, 1}); j <= jdn_gregorian({9999, 12, 31}); ++j) {
            const Date x = gregorian_from_jdn(j);
            int32_t rc = -1;
            const Date back = date_of(n_of(x), &rc);
            if ((rc != 0 || back != x) && ++wrong <= 5)
                ADD_FAILURE() << x << " came back as " << back << " rc " << rc;
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(date_of(n_days_of_1582_10_15), (Date{1582, 10, 15}));
    }
}

TEST(DayNumber, NumbersOutsideTheRangeAreRefusedWith99s)
{
    ModeScope scope(0);
    struct Case {
        int32_t n;
        int32_t rc;
        Date date;
    };
    // The upper limit is exact, at 9999-12-31. The lower one leaves two days of slack below
    // -4712-01-01, so a return code of 0 does not by itself mean that the date fits a value. A
    // refusal writes 99 into all three fields instead of leaving them alone.
    const Case cases[] = {
        {3652437, 0, {9999, 12, 31}},
        {3652438, -6112, {99, 99, 99}},
        {std::numeric_limits<int32_t>::max(), -6112, {99, 99, 99}},
        {-1721056, 0, {-4712, 1, 1}},
        // Two days before -4712 stay convertible; what they give is a year
        // the value cannot hold, which the builders refuse.
        {-1721058, 0, {-4713, 12, 30}},
        {-1721059, -6112, {99, 99, 99}},
        {std::numeric_limits<int32_t>::min(), -6112, {99, 99, 99}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        int32_t rc = 1;
        EXPECT_EQ(date_of(c.n, &rc), c.date);
        EXPECT_EQ(rc, c.rc);
    }
}

TEST(DateAdd, EveryDayStepsToItsNeighboursAcrossTheSwitch)
{
    for (int32_t mode : {0, 3}) {
        SCOPED_TRACE(mode);
        ModeScope scope(mode);
        const bool proleptic = mode == 3;
        // The switch walk begins on 2 March because the day before it must be right in the
        // reference too. Starting on 1 March would ask julian_from_jdn for a 29 February that the
        // code does not have.
        const int64_t first = proleptic ? jdn_gregorian({1600, 1, 1}) : jdn_julian({-4712, 3, 2});
        // Stops one day short of the end, so that adding a day still has a valid answer.
        const int64_t last = jdn_gregorian({9999, 12, 30});
        int64_t wrong = 0;
        for (int64_t j = first; j <= last; ++j) {
            const Date x = proleptic ? gregorian_from_jdn(j) : switch_from_jdn(j);
            const Date next = proleptic ? gregorian_from_jdn(j + 1) : switch_from_jdn(j + 1);
            const Date prev = proleptic ? gregorian_from_jdn(j - 1) : switch_from_jdn(j - 1);
            int32_t rc1 = -1, rc2 = -1;
            // Both neighbours are computed from the same date, so a step that is right in one
            // direction alone is still counted as wrong.
            const Date up = added(x, 1, &rc1);
            const Date down = added(x, -1, &rc2);
            if ((rc1 != 0 || rc2 != 0 || up != next || down != prev) && ++wrong <= 5)
                ADD_FAILURE() << x << " +1 " << up << " -1 " << down;
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(DateAdd, LargeStepsAgreeWithTheReferenceCalendar)
{
    // A fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937_64 rng(20240229);
    const int64_t lo = jdn_julian({-4712, 3, 1});
    const int64_t hi = jdn_gregorian({9999, 12, 31});
    std::uniform_int_distribution<int64_t> pick(lo, hi);
    for (int32_t mode : {0, 3}) {
        SCOPED_TRACE(mode);
        ModeScope scope(mode);
        const bool proleptic = mode == 3;
        const int64_t first = proleptic ? jdn_gregorian({1600, 1, 1}) : lo;
        int64_t wrong = 0;
        for (int i = 0; i < 200000; ++i) {
            // In the proleptic mode a pick before 1600 is pulled up to 1600-01-01. That happens to
            // about 43 of 100 picks, so many steps there start or end on that very day.
            const int64_t a = std::max(first, pick(rng));
            const int64_t b = std::max(first, pick(rng));
            const Date x = proleptic ? gregorian_from_jdn(a) : switch_from_jdn(a);
            const Date want = proleptic ? gregorian_from_jdn(b) : switch_from_jdn(b);
            int32_t rc = -1;
            // Both numbers lie between 60 and 5373484, so their difference fits 32 bits easily.
            const Date got = added(x, static_cast<int32_t>(b - a), &rc);
            if ((rc != 0 || got != want) && ++wrong <= 5)
                ADD_FAILURE() << x << " + " << (b - a) << " gave " << got << ", want " << want;
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(DateAdd, TheSwitchLimitsAndRefusals)
{
    struct Case {
        int32_t mode;
        Date from;
        int32_t k;
        int32_t rc;
        Date to;
    };
    // In mode 0 a date inside the gap acts as 15 October once days are added: the 10th plus 1 is
    // the 16th, and minus 1 is the 4th, while adding 0 leaves it as it stands. A step of 5373484
    // is refused from either end, since 5,373,484 dates allow at most 5373483 steps. In mode 3
    // that largest step ends on 9999-12-21, ten days early, as no days are skipped.
    const Case cases[] = {
        {0, {1582, 10, 4}, 1, 0, {1582, 10, 15}},
        {0, {1582, 10, 15}, -1, 0, {1582, 10, 4}},
        {0, {1582, 10, 10}, 0, 0, {1582, 10, 10}},
        {0, {1582, 10, 10}, 1, 0, {1582, 10, 16}},
        {0, {1582, 10, 10}, -1, 0, {1582, 10, 4}},
        {3, {1582, 10, 4}, 1, 0, {1582, 10, 5}},
        {3, {1582, 10, 10}, 1, 0, {1582, 10, 11}},
        {2, {1582, 10, 1}, 20, 0, {1582, 10, 31}},
        {0, {1582, 10, 31}, -20, 0, {1582, 10, 1}},
        {0, {9999, 12, 31}, 1, -6112, {9999, 12, 31}},
        {0, {-4712, 1, 1}, -3, -6112, {-4712, 1, 1}},
        {0, {2000, 1, 1}, 5373484, -6112, {2000, 1, 1}},
        {0, {2000, 1, 1}, -5373484, -6112, {2000, 1, 1}},
        // The largest step spans the whole range, the lost days skipped.
        {0, {-4712, 1, 1}, 5373483, 0, {9999, 12, 31}},
        {0, {9999, 12, 31}, -5373483, 0, {-4712, 1, 1}},
        {3, {-4712, 1, 1}, 5373483, 0, {9999, 12, 21}},
        {3, {-4712, 1, 1}, 5373484, -6112, {-4712, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ' ' << c.from << " + " << c.k);
        ModeScope scope(c.mode);
        int32_t rc = 1;
        // For refused steps the expected date is the start date, so this also checks that a failed
        // call leaves its arguments unchanged.
        EXPECT_EQ(added(c.from, c.k, &rc), c.to);
        EXPECT_EQ(rc, c.rc);
    }
}

TEST(DateAdd, DifferencesCountTheLostDaysBackIn)
{
    struct Case {
        int32_t mode;
        Date a, b;
        int32_t diff;
    };
    // In mode 0 the numbers 578114 and 578103 differ by 11, and the ten lost days come off to give
    // 1; mode 3 keeps the 11. From 1500-01-01 to 1600-01-01 the numbers differ by 36525, so the
    // result is 36515. The correction is left out when one of the dates lies inside the gap.
    const Case cases[] = {
        {0, {1582, 10, 15}, {1582, 10, 4}, 1},
        {0, {1582, 10, 4}, {1582, 10, 15}, -1},
        {3, {1582, 10, 15}, {1582, 10, 4}, 11},
        {0, {1582, 10, 10}, {1582, 10, 4}, 6},  // gap dates are not adjusted
        {0, {1582, 10, 15}, {1582, 10, 10}, 5},
        {0, {2024, 3, 1}, {2024, 2, 28}, 2},
        {0, {1600, 1, 1}, {1500, 1, 1}, 36525 - 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ' ' << c.a << " - " << c.b);
        ModeScope scope(c.mode);
        const zqtime a = value_of({c.a.y, c.a.m, c.a.d, 0, 0, 0, 0, 1000});
        const zqtime b = value_of({c.b.y, c.b.m, c.b.d, 0, 0, 0, 0, 1000});
        EXPECT_EQ(zqtime_diff_day_without_glgl_adjust(nullptr, &a, &b), c.diff);
    }
}

// The zone is not handed to the function, so it comes back as it went in. The other fields are
// changed in a copy, which lets the caller compare the whole result, also after a refusal.
Fields add_fmt(const Fields& in, int32_t datepart, int64_t amount, int32_t* rc)
{
    Fields f = in;
    *rc = zqtime_add_by_fmt_inl(nullptr, &f.year, &f.month, &f.day, &f.hour, &f.minute,
                                &f.second, &f.fraction, datepart, amount);
    return f;
}

TEST(AddByDatePart, EachPartCarriesAndClampsAsSpecified)
{
    // Held in 64 bits so that the rows below can go one past the 32-bit limits without
    // overflowing.
    constexpr int64_t kI32Max = std::numeric_limits<int32_t>::max();
    constexpr int64_t kI32Min = std::numeric_limits<int32_t>::min();
    struct Case {
        int32_t mode;
        Fields in;
        int32_t part;
        int64_t amount;
        int32_t rc;
        Fields out;
    };
    // The 31st does not exist in February, so adding a month has to clamp the day: to the 28th in
    // 2019, to the 29th in 2020.
    const Fields jan31{2019, 1, 31, 10, 0, 0, 0, 1000};
    // Taking one unit from this instant borrows through every larger field back to 1999-12-31.
    const Fields midnight{2000, 1, 1, 0, 0, 0, 0, 1000};
    // The refusals depend on where the amount fails. More months than 32 bits hold give -6133,
    // while a month count that fits but leads to a year out of range gives -6132. Quarters are
    // multiplied by 3 first: 715827883 quarters are 2147483649 months, just too many. Likewise
    // 767641 weeks are 5373487 days, over the limit of 5373483, hence -6112. Clamping follows the
    // calendar of the mode: February 1500 has 29 days in mode 0 and 28 in mode 3.
    const Case cases[] = {
        {0, jan31, ZQTIME_DP_MONTH, 1, 0, {2019, 2, 28, 10, 0, 0, 0, 1000}},
        {0, {2020, 1, 31, 10}, ZQTIME_DP_MONTH, 1, 0, {2020, 2, 29, 10}},
        {0, {2020, 1, 31}, ZQTIME_DP_MONTH, -1, 0, {2019, 12, 31}},
        {0, {2020, 3, 31}, ZQTIME_DP_MONTH, -13, 0, {2019, 2, 28}},
        {0, {2020, 12, 15}, ZQTIME_DP_MONTH, 12, 0, {2021, 12, 15}},
        {0, {2020, 1, 15}, ZQTIME_DP_MONTH, -12, 0, {2019, 1, 15}},
        {0, {2020, 5, 31}, ZQTIME_DP_QUARTER, 1, 0, {2020, 8, 31}},
        {0, {2020, 5, 31}, ZQTIME_DP_QUARTER, -1, 0, {2020, 2, 29}},
        {0, {1500, 1, 31}, ZQTIME_DP_MONTH, 1, 0, {1500, 2, 29}},
        {3, {1500, 1, 31}, ZQTIME_DP_MONTH, 1, 0, {1500, 2, 28}},
        {0, {2020, 2, 29}, ZQTIME_DP_YEAR, 1, 0, {2021, 2, 28}},
        {0, {2020, 2, 29}, ZQTIME_DP_YEAR, 4, 0, {2024, 2, 29}},
        {0, {2020, 2, 29}, ZQTIME_DP_YEAR, -420, 0, {1600, 2, 29}},
        {0, {2020, 2, 29}, ZQTIME_DP_YEAR, -520, 0, {1500, 2, 29}},
        {3, {2020, 2, 29}, ZQTIME_DP_YEAR, -520, 0, {1500, 2, 28}},
        // The gap adjustment closes every addition.
        {0, {1582, 9, 10}, ZQTIME_DP_MONTH, 1, 0, {1582, 10, 15}},
        {0, {1581, 10, 7}, ZQTIME_DP_YEAR, 1, 0, {1582, 10, 15}},
        {3, {1581, 10, 7}, ZQTIME_DP_YEAR, 1, 0, {1582, 10, 7}},
        {0, {1582, 10, 4}, ZQTIME_DP_DAY, 1, 0, {1582, 10, 15}},
        {3, {1582, 10, 4}, ZQTIME_DP_DAYOFYEAR, 1, 0, {1582, 10, 5}},
        {0, {2024, 2, 28}, ZQTIME_DP_WEEKDAY, 2, 0, {2024, 3, 1}},
        {0, {2024, 2, 28}, ZQTIME_DP_WEEK, -2, 0, {2024, 2, 14}},
        {0, midnight, ZQTIME_DP_SECOND, -1, 0, {1999, 12, 31, 23, 59, 59, 0, 1000}},
        {0, midnight, ZQTIME_DP_MINUTE, -1441, 0, {1999, 12, 30, 23, 59, 0, 0, 1000}},
        {0, midnight, ZQTIME_DP_HOUR, 49, 0, {2000, 1, 3, 1, 0, 0, 0, 1000}},
        {0, midnight, ZQTIME_DP_HOUR, -25, 0, {1999, 12, 30, 23, 0, 0, 0, 1000}},
        {0, {2000, 1, 1, 10, 0, 0, 600000000}, ZQTIME_DP_MILLISECOND, 1500, 0,
         {2000, 1, 1, 10, 0, 2, 100000000}},
        {0, midnight, ZQTIME_DP_MILLISECOND, -1, 0, {1999, 12, 31, 23, 59, 59, 999000000, 1000}},
        {0, {2000, 1, 1, 0, 0, 0, 999999}, ZQTIME_DP_MICROSECOND, -1, 0,
         {2000, 1, 1, 0, 0, 0, 998999}},
        {0, midnight, ZQTIME_DP_MICROSECOND, -1000001, 0, {1999, 12, 31, 23, 59, 58, 999999000, 1000}},
        {0, {2000, 1, 1, 23, 59, 59, 999999999}, ZQTIME_DP_MICROSECOND, 1, 0,
         {2000, 1, 2, 0, 0, 0, 999, 0}},
        {0, midnight, ZQTIME_DP_SECOND, 86400LL * 366, 0, {2001, 1, 1, 0, 0, 0, 0, 1000}},
        // An unknown part changes no field, but the closing checks still run.
        {0, {1582, 10, 7}, 12, 5, 0, {1582, 10, 15}},
        {0, {2000, 1, 1}, 12, 5, 0, {2000, 1, 1}},
        // Limits and their codes; a refused call changes nothing.
        {0, {9999, 1, 1}, ZQTIME_DP_YEAR, 1, -6132, {9999, 1, 1}},
        {0, {2000, 1, 1}, ZQTIME_DP_YEAR, kI32Max + 1, -6132, {2000, 1, 1}},
        {0, {2000, 1, 1}, ZQTIME_DP_YEAR, kI32Max, -6132, {2000, 1, 1}},
        {0, {2000, 1, 1}, ZQTIME_DP_MONTH, kI32Min - 1, -6133, {2000, 1, 1}},
        {0, {2000, 1, 1}, ZQTIME_DP_MONTH, kI32Min, -6132, {2000, 1, 1}},
        {0, {9999, 12, 1}, ZQTIME_DP_MONTH, 1, -6132, {9999, 12, 1}},
        {0, {2000, 1, 1}, ZQTIME_DP_QUARTER, kI32Max / 3 + 1, -6133, {2000, 1, 1}},
        {0, {2000, 1, 1}, ZQTIME_DP_DAY, kI32Max + 1, -6134, {2000, 1, 1}},
        {0, {2000, 1, 1}, ZQTIME_DP_DAY, 5373484, -6112, {2000, 1, 1}},
        {0, {2000, 1, 1}, ZQTIME_DP_WEEK, kI32Max / 7 + 1, -6118, {2000, 1, 1}},
        {0, {2000, 1, 1}, ZQTIME_DP_WEEK, 767641, -6112, {2000, 1, 1}},
        {0, {2000, 1, 1}, ZQTIME_DP_HOUR, 24 * (kI32Max + 1), -6134, {2000, 1, 1}},
        {0, {9999, 12, 31, 23, 59, 59}, ZQTIME_DP_SECOND, 1, -6112, {9999, 12, 31, 23, 59, 59}},
        {0, {2000, 1, 1}, ZQTIME_DP_SECOND, std::numeric_limits<int64_t>::max(), -6134, {2000, 1, 1}},
        {0, {2000, 1, 1}, ZQTIME_DP_MICROSECOND, std::numeric_limits<int64_t>::min(), -6112,
         {2000, 1, 1}},
        {0, {2000, 1, 1}, ZQTIME_DP_MONTH, 0, 0, {2000, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ' ' << c.in << " part " << c.part
                                        << " + " << c.amount);
        // The mode is set anew for each row, since rows for the same date expect different results
        // under modes 0 and 3.
        ModeScope scope(c.mode);
        int32_t rc = 1;
        const Fields out = add_fmt(c.in, c.part, c.amount, &rc);
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(out, c.out);
    }
}

TEST(AddByDatePart, MonthsAgreeWithTheGregorianCalendarClampedToTheMonthEnd)
{
    ModeScope scope(0);
    std::mt19937 rng(7);
    // The latest start is in 9899, and 1200 months are 100 years, so the upper end stays within
    // year 9999 and no row should be refused.
    std::uniform_int_distribution<int64_t> pick_day(jdn_gregorian({1600, 1, 1}),
                                                    jdn_gregorian({9899, 12, 31}));
    std::uniform_int_distribution<int32_t> pick_months(-1200, 1200);
    for (int i = 0; i < 50000; ++i) {
        const Date x = gregorian_from_jdn(pick_day(rng));
        const int32_t k = pick_months(rng);
        // Adding months in the library keeps the day number even where the month is too short, as
        // in 31 February, so the result may be no real date.
        year_month_day want = year_month_day{year{x.y}, month{static_cast<unsigned>(x.m)},
                                             day{static_cast<unsigned>(x.d)}} + months{k};
        // Such a date is replaced by the last day of its month, which is the clamping expected of
        // the code under test.
        if (!want.ok())
            want = year_month_day{year_month_day_last{want.year(), month_day_last{want.month()}}};
        int32_t rc = -1;
        const Fields got = add_fmt({x.y, x.m, x.d}, ZQTIME_DP_MONTH, k, &rc);
        ASSERT_EQ(rc, 0) << x << " + " << k;
        ASSERT_EQ((Date{got.year, got.month, got.day}),
                  (Date{static_cast<int>(want.year()), static_cast<int32_t>(static_cast<unsigned>(want.month())),
                        static_cast<int32_t>(static_cast<unsigned>(want.day()))}))
            << x << " + " << k << " months";
    }
}

TEST(AddByDatePart, ValuesAreRebuiltWithTheirZone)
{
    ModeScope scope(0);
    zqtime v, out;
    zqtime_encode_without_check(&v, 2024, 1, 31, 23, 30, 0, 5, -300);
    // 23:30 plus 45 minutes is 00:15 on the next day, here also in the next month. The fraction of
    // 5 ns and the zone of -300 must come through untouched.
    ASSERT_EQ(zqtime_add_by_fmt(nullptr, &v, ZQTIME_DP_MINUTE, 45, &out), 0);
    EXPECT_EQ(fields_of(out), (Fields{2024, 2, 1, 0, 15, 0, 5, -300}));
    // Amount 0 copies the value as it stands, invalid or not.
    zqtime odd;
    // The unchecked encoder is needed to build month 13 and day 40 at all.
    zqtime_encode_without_check(&odd, 2024, 13, 40, 0, 0, 0, 0, 1000);
    ASSERT_EQ(zqtime_add_by_fmt(nullptr, &odd, ZQTIME_DP_DAY, 0, &out), 0);
    EXPECT_EQ(fields_of(out), fields_of(odd));
    // The rebuild's checks reach the caller, which keeps its output.
    zqtime_encode_without_check(&odd, 2024, 1, 1, 0, 0, 0, 0, 2000);
    // The output still holds the odd value copied above, so an unwanted write by the refused call
    // would be noticed.
    zqtime before = out;
    // The date and the step are fine here; it is the zone of 2000 that the rebuild refuses.
    EXPECT_EQ(zqtime_add_by_fmt(nullptr, &odd, ZQTIME_DP_DAY, 1, &out), -6146);
    EXPECT_EQ(fields_of(out), fields_of(before));
}

TEST(AddNumber, DaysWithAFractionOfADay)
{
    ModeScope scope(0);
    struct Case {
        const char* what;
        int32_t (*fn)(void*, const zqtime*, zqtime*, double);
        Fields in;
        double x;
        int32_t rc;
        Fields out;
    };
    const Fields midnight{2000, 1, 1, 0, 0, 0, 0, 1000};
    // The whole part moves the date and the rest moves the time: 1.5 days is one day and 12 hours.
    // 1.0 / 86400 has no exact binary form, yet it must give a whole second.
    // zqtime_date_add_number drops the fraction towards zero, so 31.9 adds 31 days and -0.9 adds
    // none. It still refuses -5373483.5, although its whole part is within the limit. NaN is
    // refused by both kinds of function.
    const Case cases[] = {
        {"add 1.5", datetime_add_number, midnight, 1.5, 0, {2000, 1, 2, 12, 0, 0, 0, 1000}},
        {"add -0.25", datetime_add_number, midnight, -0.25, 0, {1999, 12, 31, 18, 0, 0, 0, 1000}},
        {"sub 0.25", datetime_sub_number, midnight, 0.25, 0, {1999, 12, 31, 18, 0, 0, 0, 1000}},
        {"sub -1.5", datetime_sub_number, midnight, -1.5, 0, {2000, 1, 2, 12, 0, 0, 0, 1000}},
        {"add a second", datetime_add_number, {2000, 1, 1, 23, 59, 59, 0, 480}, 1.0 / 86400, 0,
         {2000, 1, 2, 0, 0, 0, 0, 480}},
        {"add 1 ms", datetime_add_number, midnight, 0.001 / 86400, 0,
         {2000, 1, 1, 0, 0, 0, 1000000, 1000}},
        {"add across the switch", datetime_add_number, {1582, 10, 4, 12}, 0.5, 0,
         {1582, 10, 15, 0, 0, 0, 0, 1000}},
        {"sub across the switch", datetime_sub_number, {1582, 10, 15, 6}, 1.5, 0,
         {1582, 10, 3, 18, 0, 0, 0, 1000}},
        {"add too many", datetime_add_number, midnight, 5373484, -6112, {}},
        {"sub too many", datetime_sub_number, midnight, -5373483.5, -6112, {}},
        {"add NaN", datetime_add_number, midnight, std::numeric_limits<double>::quiet_NaN(),
         -6112, {}},
        {"past 9999", datetime_add_number, {9999, 12, 31, 23}, 0.5, -6112, {}},
        {"whole days keep the time", zqtime_date_add_number, {2000, 1, 1, 7, 8, 9, 10, 60}, 31.9,
         0, {2000, 2, 1, 7, 8, 9, 10, 60}},
        {"whole days down", zqtime_date_add_number, {2000, 1, 1, 7}, -0.9, 0,
         {2000, 1, 1, 7, 0, 0, 0, 1000}},
        {"whole days, limit", zqtime_date_add_number, midnight, -5373483.5, -6112, {}},
        {"whole days, NaN", zqtime_date_add_number, midnight,
         std::numeric_limits<double>::quiet_NaN(), -6112, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fields in = c.in;
        // The short rows leave their zone at 0, which is read here as not given and becomes 1000.
        // A row therefore cannot ask for a zone of 0.
        in.zone = in.zone == 0 ? 1000 : in.zone;
        const zqtime v = value_of(in);
        zqtime out;
        // Gives refused calls a known output to leave alone, which the last check of the loop
        // relies on.
        zqtime_fill_empty(nullptr, &out);
        EXPECT_EQ(c.fn(nullptr, &v, &out, c.x), c.rc);
        if (c.rc == 0)
            EXPECT_EQ(fields_of(out), c.out);
        else
            EXPECT_EQ(zqtime_is_empty(&out), 1) << "a refused call wrote its output";
    }
}

TEST(FromLong, IntegersCountedFrom1900)
{
    struct Case {
        const char* what;
        int32_t (*fn)(void*, int64_t, zqtime*);
        int32_t mode;
        int64_t n;
        int32_t rc;
        Fields out;
    };
    // Dates count days from 1900-01-01, and the other two count seconds: 3661 is 01:01:01. In mode
    // 3 date_from_long and time_from_long refuse with -6120, while datetime_from_long takes its
    // number as days, so 86400 lands on 2136-07-22. One day back over the switch is 4 October in
    // mode 0 and 14 October in mode 7.
    const Case cases[] = {
        {"date 0", date_from_long, 0, 0, 0, {1900, 1, 1, 0, 0, 0, 0, 1000}},
        {"date -1", date_from_long, 0, -1, 0, {1899, 12, 31, 0, 0, 0, 0, 1000}},
        // Python: date(1900, 1, 1).toordinal() - date(1582, 10, 15).toordinal() = 115,860.
        {"date at the switch", date_from_long, 0, -115860, 0, {1582, 10, 15, 0, 0, 0, 0, 1000}},
        {"date back over the switch", date_from_long, 0, -115861, 0, {1582, 10, 4, 0, 0, 0, 0, 1000}},
        {"date, mode 7", date_from_long, 7, -115861, 0, {1582, 10, 14, 0, 0, 0, 0, 1000}},
        {"date, mode 3", date_from_long, 3, 0, -6120, {}},
        {"date past 32 bits", date_from_long, 0, int64_t{1} << 31, -6102, {}},
        {"date past the days", date_from_long, 0, 5373484, -6112, {}},
        {"datetime 86400", datetime_from_long, 0, 86400, 0, {1900, 1, 2, 0, 0, 0, 0, 1000}},
        {"datetime 86400, mode 3", datetime_from_long, 3, 86400, 0, {2136, 7, 22, 0, 0, 0, 0, 1000}},
        {"datetime -1", datetime_from_long, 0, -1, 0, {1899, 12, 31, 23, 59, 59, 0, 1000}},
        {"datetime past 32 bits", datetime_from_long, 0, -(int64_t{1} << 31) - 1, -6102, {}},
        {"time 3661", time_from_long, 0, 3661, 0, {1900, 1, 1, 1, 1, 1, 0, 1000}},
        {"time, mode 3", time_from_long, 3, 1, -6120, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Must be in force before the conversion runs, as the same number gives different results,
        // or a refusal, from one mode to another.
        ModeScope scope(c.mode);
        zqtime out;
        zqtime_fill_empty(nullptr, &out);
        EXPECT_EQ(c.fn(nullptr, c.n, &out), c.rc);
        if (c.rc == 0)
            EXPECT_EQ(fields_of(out), c.out);
        else
            EXPECT_EQ(zqtime_is_empty(&out), 1);
    }
}

TEST(Carries, TimeOfDayAndMonthNormalisation)
{
    struct Time {
        int32_t h, mi, s, ns;
        int32_t days;
        int32_t oh, omi, os, ons;
    };
    // The return value is the number of days carried, and it goes down for negative input so that
    // the time left over is positive: -1 ns is day -1 at 23:59:59.999999999, and -61 minutes is
    // day -1 at 22:59. Exactly -48 hours is day -2 at midnight, with no extra day borrowed.
    const Time times[] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0},
        {23, 59, 59, 1000000000, 1, 0, 0, 0, 0},
        {0, 0, 0, -1, -1, 23, 59, 59, 999999999},
        {-6, 0, 0, 0, -1, 18, 0, 0, 0},
        {49, 0, 0, 0, 2, 1, 0, 0, 0},
        {0, -61, 0, 0, -1, 22, 59, 0, 0},
        {0, 0, 3600 * 25, 0, 1, 1, 0, 0, 0},
        {-48, 0, 0, 0, -2, 0, 0, 0, 0},
    };
    for (const Time& t : times) {
        SCOPED_TRACE(testing::Message() << t.h << ':' << t.mi << ':' << t.s << '.' << t.ns);
        // The function works in place, so the row is copied first and stays intact for the checks.
        int32_t h = t.h, mi = t.mi, s = t.s, ns = t.ns;
        EXPECT_EQ(format_time(&h, &mi, &s, &ns), t.days);
        EXPECT_EQ(h, t.oh);
        EXPECT_EQ(mi, t.omi);
        EXPECT_EQ(s, t.os);
        EXPECT_EQ(ns, t.ons);
    }
    struct Months {
        int32_t y, m, flag;
        int32_t oy, om;
    };
    // With flag 0 the month is a calendar month from 1 to 12, so month 0 of 2000 is December 1999
    // and month -12 is December 1998. With flag 1 the pair is a span: whole years move over and
    // the rest keeps the sign of the months, so 1 year and -14 months become 0 years and -2
    // months.
    const Months months[] = {
        {2000, 1, 0, 2000, 1},   {2000, 12, 0, 2000, 12}, {2000, 13, 0, 2001, 1},
        {2000, 24, 0, 2001, 12}, {2000, 0, 0, 1999, 12},  {2000, -1, 0, 1999, 11},
        {2000, -11, 0, 1999, 1}, {2000, -12, 0, 1998, 12}, {2000, -13, 0, 1998, 11},
        {1, 14, 1, 2, 2},        {1, -14, 1, 0, -2},      {-1, -25, 1, -3, -1},
    };
    for (const Months& m : months) {
        SCOPED_TRACE(testing::Message() << m.y << " years " << m.m << " months flag " << m.flag);
        int32_t y = m.y, mo = m.m;
        zqtime_format_date(&y, &mo, m.flag);
        EXPECT_EQ(y, m.oy);
        EXPECT_EQ(mo, m.om);
    }
    struct Sign {
        int32_t y, m, oy, om;
    };
    // Years and months must end with the same sign while the total stays the same: 2 years and -25
    // months are 24 - 25 = -1 month, and 1 year less 1 month is 11 months. Pairs that already
    // agree are left as they are.
    const Sign signs[] = {
        {1, -1, 0, 11}, {-1, 1, 0, -11}, {2, -25, 0, -1}, {1, 1, 1, 1}, {-1, -1, -1, -1}, {0, -5, 0, -5},
    };
    for (const Sign& s : signs) {
        SCOPED_TRACE(testing::Message() << s.y << " years " << s.m << " months");
        int32_t y = s.y, mo = s.m;
        zqtime_format_date_sign(&y, &mo);
        EXPECT_EQ(y, s.oy);
        EXPECT_EQ(mo, s.om);
    }
}

}  // namespace
