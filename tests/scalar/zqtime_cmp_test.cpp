/* Tests of the date-time comparators and hash folds: tables of orderings,
   zoned values compared and folded as instants in UTC (equal instants in
   random zones compare 0 and share both folds, and the order agrees with
   the instants'), the folds' exact sums checked by hand, field-wise
   comparison from a field down, and byte equality by data type. */
#include "scalar/zqtime_cmp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "zqtime_bytes.h"

namespace {

using ziz_test::make_zqtime;
using ziz_test::zqtime_text;

/* N(2000-01-01): Python's date(2000, 1, 1).toordinal() is 730,120, and N
   runs 378 ahead of the ordinal from 1582-10-15 on (578,114 - 577,736). */
constexpr uint32_t kN20000101 = 730498;

// The three signs state a against b for the date part, the time part and the whole value. They
// have to be exactly -1, 0 or 1, because the test compares them for equality and negates them for
// the swapped call.
struct CmpCase {
    zqtime a;
    zqtime b;
    int32_t date, time, whole;
};

TEST(ZqtimeCmp, FieldComparatorsIgnoreZonesAndOrderSignedYears)
{
    // A year of -1 is stored as 0xFFFF, so an unsigned comparison would put it after year 1. In
    // the fourth row the date says 1 and the time says -1, and the whole follows the date.
    // 16,777,216 is 2^24: it sets byte 12 and leaves bytes 7-9 zero, while 16,777,215 does the
    // reverse, so a comparison of the low three bytes alone would turn that row around.
    const CmpCase cases[] = {
        {make_zqtime(-1, 1, 1), make_zqtime(1, 1, 1), -1, 0, -1},
        {make_zqtime(-4712, 1, 1), make_zqtime(-4711, 12, 31), -1, 0, -1},
        {make_zqtime(2000, 1, 1, 8, 0, 0, 0, 480), make_zqtime(2000, 1, 1, 8, 0, 0, 0, 0), 0, 0, 0},
        {make_zqtime(2000, 2, 1), make_zqtime(2000, 1, 31, 23), 1, -1, 1},
        {make_zqtime(2000, 1, 1, 0, 0, 0, 2), make_zqtime(2000, 1, 1, 0, 0, 0, 1), 0, 1, 1},
        /* The fraction compares as a whole 32-bit count. */
        {make_zqtime(2000, 1, 1, 0, 0, 0, 16777216), make_zqtime(2000, 1, 1, 0, 0, 0, 16777215), 0,
         1, 1},
        {make_zqtime(2000, 1, 1, 12, 59, 59), make_zqtime(2000, 1, 1, 13, 0, 0), 0, -1, -1},
        {make_zqtime(1999, 12, 31, 23, 59, 59, 999999999), make_zqtime(2000, 1, 1), -1, 1, -1},
    };
    for (const CmpCase& c : cases) {
        SCOPED_TRACE(zqtime_text(c.a) + " vs " + zqtime_text(c.b));
        EXPECT_EQ(zqtime_date_cmp(&c.a, &c.b), c.date);
        EXPECT_EQ(zqtime_time_cmp(&c.a, &c.b), c.time);
        EXPECT_EQ(zqtime_cmp(&c.a, &c.b), c.whole);
        // The swapped call must give the exact opposite, which catches a comparator that is right
        // in one direction only.
        EXPECT_EQ(zqtime_date_cmp(&c.b, &c.a), -c.date);
        EXPECT_EQ(zqtime_time_cmp(&c.b, &c.a), -c.time);
        EXPECT_EQ(zqtime_cmp(&c.b, &c.a), -c.whole);
    }
}

TEST(ZqtimeCmp, TimestampsWithZonesCompareAsInstants)
{
    struct TzCase {
        zqtime a;
        zqtime b;
        int32_t expect;
    };
    // The instant is the local minute less the zone. In the second row 0 - 840 = -840 is 10:00 the
    // day before the 3rd, and 1439 + 779 = 2218 is 778 minutes (12:58) into the day after the 1st.
    // Both fall on the 2nd, so the result is the reverse of what the local dates suggest.
    const TzCase cases[] = {
        {make_zqtime(2000, 1, 1, 8, 0, 0, 0, 480), make_zqtime(2000, 1, 1, 0, 0, 0, 0, 0), 0},
        /* 2000-01-02 10:00 UTC against 2000-01-02 12:58 UTC. */
        {make_zqtime(2000, 1, 3, 0, 0, 0, 0, 840), make_zqtime(2000, 1, 1, 23, 59, 0, 0, -779), -1},
        /* No zone counts as +08:00. */
        {make_zqtime(2000, 1, 1, 8, 0, 0, 0, 1000), make_zqtime(2000, 1, 1, 0, 0, 0, 0, 0), 0},
        {make_zqtime(2000, 1, 1, 8, 0, 0, 0, 1000), make_zqtime(2000, 1, 1, 8, 0, 0, 0, 480), 0},
        /* Same minute in UTC: the second, then the fraction decide. */
        {make_zqtime(2000, 1, 1, 8, 0, 1, 0, 480), make_zqtime(2000, 1, 1, 0, 0, 0, 999999999, 0), 1},
        {make_zqtime(2000, 1, 1, 8, 0, 1, 5, 480), make_zqtime(2000, 1, 1, 0, 0, 1, 6, 0), -1},
        /* Equal zones: fields as they stand. */
        {make_zqtime(2000, 1, 1, 8, 0, 0, 0, 60), make_zqtime(2000, 1, 1, 7, 59, 59, 0, 60), 1},
        /* Across the year: 1999-12-31 23:30 UTC against 23:29. */
        {make_zqtime(2000, 1, 1, 0, 30, 0, 0, 60), make_zqtime(1999, 12, 31, 23, 29, 0, 0, 0), 1},
        {make_zqtime(2000, 1, 1, 0, 30, 0, 0, 60), make_zqtime(1999, 12, 31, 23, 30, 0, 0, 0), 0},
    };
    for (const TzCase& c : cases) {
        SCOPED_TRACE(zqtime_text(c.a) + " vs " + zqtime_text(c.b));
        EXPECT_EQ(zqtime_datetime_tz_cmp(&c.a, &c.b), c.expect);
        EXPECT_EQ(zqtime_datetime_tz_cmp(&c.b, &c.a), -c.expect);
    }
}

/* Proleptic Gregorian date of a count of days since 2000-01-01 (from 1600
   on N and this calendar agree). */
void civil_from_days(int64_t z, int32_t* y, int32_t* m, int32_t* d)
{
    // Counting from 1 March puts the leap day at the end of the counted year, so the month
    // arithmetic below needs no leap-year case. For z = 0 the steps give era 4, doe 146037, yoe
    // 399, doy 306 and mp 10, which is 2000-01-01.
    z += 730425; /* days from 0000-03-01 to 2000-01-01 */
    // Division in C++ cuts toward zero, so a negative count is lowered by 146096 first to get the
    // floor. That keeps doe within 0..146096.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Taking out the leap days before dividing by 365 keeps the last day of a leap year from
    // spilling into the next year. The result is 0..399.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and 153 is the number of days in five months from March on.
    // January and February come out as 10 and 11 and belong to the next civil year, hence the 1
    // added to the year.
    const int64_t mp = (5 * doy + 2) / 153;
    *d = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
    *y = static_cast<int32_t>(yoe + era * 400 + (*m <= 2 ? 1 : 0));
}

/* The value of a UTC minute (counted from 2000-01-01 00:00) written in a zone. */
zqtime in_zone(int64_t utc_minute, int32_t second, uint32_t fraction, int32_t zone)
{
    // A value without a zone is read as +08:00 by the comparator, so its local time has to be
    // written with the same 480 minutes.
    const int32_t offset = zone == 1000 ? 480 : zone;
    const int64_t local = utc_minute + offset;
    // The day is rounded down, not toward zero: local minute -1 gives day -1 and minute 1439, that
    // is 23:59 of the day before.
    const int64_t day = local >= 0 ? local / 1440 : (local - 1439) / 1440;
    const int64_t minute = local - day * 1440;
    int32_t y, m, d;
    civil_from_days(day, &y, &m, &d);
    return make_zqtime(y, m, d, static_cast<int32_t>(minute / 60), static_cast<int32_t>(minute % 60),
                       second, fraction, zone);
}

TEST(ZqtimeCmp, EqualInstantsInRandomZonesCompareEqualAndShareBothFolds)
{
    // The seed is fixed so that a failing pair comes up again on the next run.
    std::mt19937_64 rng(1582);
    auto pick = [&rng](int64_t lo, int64_t hi) {
        return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
    };
    // About one draw in eight has no zone; the others cover the range from -12:59 to +14:00.
    auto zone = [&pick]() { return pick(0, 7) == 0 ? int32_t{1000} : static_cast<int32_t>(pick(-779, 840)); };
    /* 1601-01-02 .. 9999-12-30 in minutes from 2000-01-01. */
    const int64_t lo = -145730LL * 1440;
    // A zone moves the local time by at most 14 hours, so the bounds keep local dates inside the
    // years 1601 to 9999.
    const int64_t hi = 2921937LL * 1440;
    for (int i = 0; i < 50000; ++i) {
        const int64_t t = pick(lo, hi);
        const auto sec = static_cast<int32_t>(pick(0, 59));
        const auto f = static_cast<uint32_t>(pick(0, 999999999));
        // Both values are the same instant, but their zones are drawn separately, so the local
        // fields and even the date may differ.
        const zqtime a = in_zone(t, sec, f, zone());
        const zqtime b = in_zone(t, sec, f, zone());
        ASSERT_EQ(zqtime_datetime_tz_cmp(&a, &b), 0) << zqtime_text(a) << " vs " << zqtime_text(b);
        // Values that compare equal have to fold equal, or a hash lookup would miss a match that
        // the comparator accepts.
        ASSERT_EQ(zqtime_datetime_tz_get_hash_fold(&a), zqtime_datetime_tz_get_hash_fold(&b))
            << zqtime_text(a) << " vs " << zqtime_text(b);
        ASSERT_EQ(zqtime_datetime_tz_get_hash_fold_fnv1a(&a),
                  zqtime_datetime_tz_get_hash_fold_fnv1a(&b));

        /* A second instant: the order follows the instants. */
        const int64_t t2 = pick(0, 1) ? t + pick(-3, 3) : pick(lo, hi);
        const auto sec2 = static_cast<int32_t>(pick(0, 59));
        // Half of the draws reuse the first fraction. Together with the close minutes above, this
        // makes the runs reach the later steps of the comparison, which independent draws would
        // hardly ever do.
        const auto f2 = static_cast<uint32_t>(pick(0, 1) ? f : pick(0, 999999999));
        const zqtime c = in_zone(t2, sec2, f2, zone());
        // The minute decides first, then the second, then the fraction, and a later part counts
        // only when the earlier ones are equal.
        const int32_t expect = t != t2 ? (t < t2 ? -1 : 1)
                                       : (sec != sec2 ? (sec < sec2 ? -1 : 1)
                                                      : (f != f2 ? (f < f2 ? -1 : 1) : 0));
        ASSERT_EQ(zqtime_datetime_tz_cmp(&a, &c), expect) << zqtime_text(a) << " vs " << zqtime_text(c);
        ASSERT_EQ(zqtime_datetime_tz_cmp(&c, &a), -expect);
    }
}

TEST(ZqtimeCmp, TimesWithZonesOfOneUtcMinuteCompareEqualAndShareBothFolds)
{
    std::mt19937 rng(2218);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    /* A minute of day in UTC (no wrap) written in a random zone whose local
       time falls within the day. */
    auto in_zone = [&pick](int u, int second, uint32_t f) {
        // Without a zone the local time is u + 480, so that form is possible only when the sum
        // stays within 0..1439.
        const bool none_fits = u + 480 >= 0 && u + 480 < 1440;
        // The local minute u + zone must lie in 0..1439 and the zone in -779..840. At the ends a
        // single zone is left: 840 for u = -840 and -779 for u = 2218. A u outside that range
        // would cross the bounds, which the distribution does not allow.
        int zone = pick(std::max(-779, -u), std::min(840, 1439 - u));
        if (none_fits && pick(0, 7) == 0)
            zone = 1000;
        const int local = u + (zone == 1000 ? 480 : zone);
        return make_zqtime(1900, 1, 1, local / 60, local % 60, second, f, zone);
    };
    for (int i = 0; i < 20000; ++i) {
        const int u = pick(-840, 2218);
        const int sec = pick(0, 59);
        const auto f = static_cast<uint32_t>(pick(0, 999999999));
        const zqtime a = in_zone(u, sec, f);
        const zqtime b = in_zone(u, sec, f);
        // The folds take no default zone and count a missing one as +08:00, so the comparator gets
        // 480 here to agree with them.
        ASSERT_EQ(zqtime_time_tz_cmp(&a, &b, 480), 0) << zqtime_text(a) << " vs " << zqtime_text(b);
        ASSERT_EQ(zqtime_time_tz_get_hash_fold(&a), zqtime_time_tz_get_hash_fold(&b));
        ASSERT_EQ(zqtime_time_tz_get_hash_fold_fnv1a(&a), zqtime_time_tz_get_hash_fold_fnv1a(&b));

        // The clamp keeps a neighbouring minute inside the range for which in_zone can find a
        // zone.
        const int u2 = pick(0, 1) ? std::clamp(u + pick(-2, 2), -840, 2218) : pick(-840, 2218);
        const int sec2 = pick(0, 1) ? sec : pick(0, 59);
        const zqtime c = in_zone(u2, sec2, f);
        const int32_t expect = u != u2 ? (u < u2 ? -1 : 1) : (sec != sec2 ? (sec < sec2 ? -1 : 1) : 0);
        ASSERT_EQ(zqtime_time_tz_cmp(&a, &c, 480), expect) << zqtime_text(a) << " vs " << zqtime_text(c);
    }
}

TEST(ZqtimeCmp, TimestampFoldsAreTheUtcDayMinuteSecondAndMicroseconds)
{
    struct FoldCase {
        zqtime value;
        uint32_t fold;
        uint32_t fnv1a;
    };
    // The plain fold is day + minute + second + microseconds. The other is day + 3 * minute + 59 *
    // second + microseconds - 1, in 32 bits. A fraction of 999 ns adds nothing, since it is less
    // than one microsecond.
    const FoldCase cases[] = {
        {make_zqtime(2000, 1, 1, 0, 0, 0, 0, 0), kN20000101, kN20000101 - 1},
        {make_zqtime(2000, 1, 1, 8, 0, 0, 0, 480), kN20000101, kN20000101 - 1},
        {make_zqtime(2000, 1, 1, 8, 0, 0, 0, 1000), kN20000101, kN20000101 - 1},
        /* 08:00:30.123456789 +08:00 is 00:00:30 UTC; the fold sees whole
           microseconds. */
        {make_zqtime(2000, 1, 1, 8, 0, 30, 123456789, 480), kN20000101 + 30 + 123456,
         kN20000101 + 59 * 30 + 123456 - 1},
        /* 05:00 +08:00 is 21:00 UTC the day before: D - 1, minute 1260. */
        {make_zqtime(2000, 1, 1, 5, 0, 0, 0, 480), kN20000101 - 1 + 1260,
         kN20000101 - 1 + 3 * 1260 - 1},
        /* 23:59 -12:59 is 12:58 UTC the next day. */
        {make_zqtime(2000, 1, 1, 23, 59, 1, 999, -779), kN20000101 + 1 + 778 + 1 + 0,
         kN20000101 + 1 + 3 * 778 + 59 - 1},
    };
    for (const FoldCase& c : cases) {
        SCOPED_TRACE(zqtime_text(c.value));
        EXPECT_EQ(zqtime_datetime_tz_get_hash_fold(&c.value), c.fold);
        EXPECT_EQ(zqtime_datetime_tz_get_hash_fold_fnv1a(&c.value), c.fnv1a);
    }
}

TEST(ZqtimeCmp, TimeWithZoneComparesWithoutWrapWhileItsFoldsWrapNegativeMinutes)
{
    // 01:00 at +02:00 is minute -60. The comparator keeps it below 1380, while the folds add 1440
    // and get 1380 as well. Two unequal values may share a fold, so this does not break hashing.
    const zqtime late = make_zqtime(1900, 1, 1, 23, 0, 0, 0, 0);   /* 1380 */
    const zqtime early = make_zqtime(1900, 1, 1, 1, 0, 0, 0, 120); /* -60 */
    EXPECT_EQ(zqtime_time_tz_cmp(&late, &early, 480), 1);
    EXPECT_EQ(zqtime_time_tz_cmp(&early, &late, 480), -1);
    EXPECT_EQ(zqtime_time_tz_get_hash_fold(&late), 1380u);
    EXPECT_EQ(zqtime_time_tz_get_hash_fold(&early), 1380u);
    EXPECT_EQ(zqtime_time_tz_get_hash_fold_fnv1a(&late), 3u * 1380 - 1);
    EXPECT_EQ(zqtime_time_tz_get_hash_fold_fnv1a(&early), 3u * 1380 - 1);

    struct TimeCase {
        zqtime a;
        zqtime b;
        int32_t default_zone;
        int32_t expect;
    };
    const TimeCase cases[] = {
        /* The extremes: 00:00 +14:00 is -840, 23:59 -12:59 is 2218. */
        {make_zqtime(1900, 1, 1, 0, 0, 0, 0, 840), make_zqtime(1900, 1, 1, 23, 59, 0, 0, -779), 480, -1},
        {make_zqtime(1900, 1, 1, 8, 0, 0, 0, 480), make_zqtime(1900, 1, 1, 0, 0, 0, 0, 0), 480, 0},
        /* No zone counts as the default passed in, and as +08:00 when that
           is unset too. */
        {make_zqtime(1900, 1, 1, 8, 0, 0, 0, 1000), make_zqtime(1900, 1, 1, 8, 0, 0, 0, 0), 0, 0},
        {make_zqtime(1900, 1, 1, 8, 0, 0, 0, 1000), make_zqtime(1900, 1, 1, 0, 0, 0, 0, 0), 1000, 0},
        {make_zqtime(1900, 1, 1, 8, 0, 0, 0, 1000), make_zqtime(1900, 1, 1, 0, 0, 0, 0, 0), 0, 1},
        /* The date never counts. */
        {make_zqtime(2024, 5, 5, 8, 0, 0, 0, 0), make_zqtime(1900, 1, 1, 8, 0, 0, 0, 0), 480, 0},
        {make_zqtime(1900, 1, 1, 8, 0, 2, 0, 0), make_zqtime(1900, 1, 1, 8, 0, 1, 9, 0), 480, 1},
        {make_zqtime(1900, 1, 1, 8, 0, 1, 8, 0), make_zqtime(1900, 1, 1, 8, 0, 1, 9, 0), 480, -1},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(zqtime_text(c.a) + " vs " + zqtime_text(c.b));
        EXPECT_EQ(zqtime_time_tz_cmp(&c.a, &c.b, c.default_zone), c.expect);
        EXPECT_EQ(zqtime_time_tz_cmp(&c.b, &c.a, c.default_zone), -c.expect);
        // With a default zone of 0, 08:00 without a zone equals 08:00 at +00:00, but the folds
        // still read it as +08:00 and get 0 against 480. Equal folds are therefore expected only
        // for the other defaults.
        if (c.expect == 0 && c.default_zone != 0) {
            EXPECT_EQ(zqtime_time_tz_get_hash_fold(&c.a), zqtime_time_tz_get_hash_fold(&c.b));
            EXPECT_EQ(zqtime_time_tz_get_hash_fold_fnv1a(&c.a),
                      zqtime_time_tz_get_hash_fold_fnv1a(&c.b));
        }
    }

    /* Minutes of 1440 and more are not reduced: 23:59 -12:59 is 2218. */
    const zqtime west = make_zqtime(1900, 1, 1, 23, 59, 7, 3000, -779);
    EXPECT_EQ(zqtime_time_tz_get_hash_fold(&west), 2218u + 7 + 3);
    // 3 * 2218 + 59 * 7 + 3 - 1 is 7069; the 3000 ns count as 3 microseconds.
    EXPECT_EQ(zqtime_time_tz_get_hash_fold_fnv1a(&west), 3u * 2218 + 59 * 7 + 3 - 1);
}

TEST(ZqtimeCmp, CompareFromAFieldDownAndAdjustCounts)
{
    const zqtime a = make_zqtime(2020, 3, 15, 10, 30, 20, 500);
    struct FieldCase {
        zqtime second;
        int32_t field;
        int32_t expect;
    };
    // Fields above the starting one are ignored: from the minute down, hour 11 against 10 still
    // gives 0. Field numbers 1 and 8 compare nothing and give 0.
    const FieldCase cases[] = {
        /* The year is never compared. */
        {make_zqtime(1990, 3, 15, 10, 30, 20, 500), ZQTIME_FIELD_MONTH, 0},
        {make_zqtime(2020, 2, 28, 23, 59, 59, 999), ZQTIME_FIELD_MONTH, -1},
        {make_zqtime(2020, 2, 28, 23, 59, 59, 999), ZQTIME_FIELD_DAY, 1},
        {make_zqtime(2020, 4, 15, 10, 30, 20, 499), ZQTIME_FIELD_DAY, -1},
        {make_zqtime(2020, 4, 15, 10, 30, 20, 499), ZQTIME_FIELD_FRACTION, -1},
        {make_zqtime(2020, 4, 15, 10, 31, 0, 0), ZQTIME_FIELD_HOUR, 1},
        {make_zqtime(2020, 4, 15, 10, 31, 0, 0), ZQTIME_FIELD_SECOND, -1},
        {make_zqtime(2020, 4, 15, 11, 30, 20, 500), ZQTIME_FIELD_MINUTE, 0},
        {make_zqtime(2020, 4, 15, 11, 30, 20, 500), 1, 0},
        {make_zqtime(2020, 4, 15, 11, 30, 20, 500), 8, 0},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(zqtime_text(c.second) + " from field " + std::to_string(c.field));
        // The sign is that of the second argument against the first, the reverse of the
        // comparators above: February against March gives -1.
        EXPECT_EQ(zqtime_compare(&a, &c.second, c.field), c.expect);
    }

    /* Whole months from a: to 2020-04-15 10:30:20.000000499 is not quite one. */
    struct AdjustCase {
        zqtime b;
        int64_t count;
        int64_t adjusted;
    };
    // A count moves one step toward zero when the lower fields fall short of a whole unit: 1
    // becomes 0 at 499 ns against 500, and -1 becomes 0 at 501. A count of 0 stays as it is.
    const AdjustCase adjust[] = {
        {make_zqtime(2020, 4, 15, 10, 30, 20, 499), 1, 0},
        {make_zqtime(2020, 4, 15, 10, 30, 20, 500), 1, 1},
        {make_zqtime(2020, 2, 15, 10, 30, 20, 501), -1, 0},
        {make_zqtime(2020, 2, 15, 10, 30, 20, 499), -1, -1},
        {make_zqtime(2020, 3, 14), 0, 0},
    };
    for (const AdjustCase& c : adjust) {
        SCOPED_TRACE(zqtime_text(c.b));
        int64_t count = c.count;
        zqtime_datediff_adjust(&a, &c.b, ZQTIME_FIELD_DAY, &count);
        EXPECT_EQ(count, c.adjusted);
    }
}

TEST(ZqtimeCmp, EqualityByTypeComparesTheStoredBytes)
{
    const zqtime base = make_zqtime(2000, 1, 1, 8, 0, 0, 0, 480);
    struct EquCase {
        const char* what;
        zqtime other;
        /* DATE, TIME, TIMESTAMP, TIME TZ, TIMESTAMP TZ */
        int32_t expect[5];
    };
    // Types without a zone ignore a zone change, and the time types ignore the date. The fraction
    // 2^24 row needs byte 12, which lies after the zone, to be part of the comparison.
    const EquCase cases[] = {
        {"same", base, {1, 1, 1, 1, 1}},
        /* 0 and 16,777,216 ns differ only in byte 12. */
        {"fraction 2^24", make_zqtime(2000, 1, 1, 8, 0, 0, 16777216, 480), {1, 0, 0, 0, 0}},
        {"fraction 1", make_zqtime(2000, 1, 1, 8, 0, 0, 1, 480), {1, 0, 0, 0, 0}},
        /* The same instant in another zone is not equal here. */
        {"same instant at +00:00", make_zqtime(2000, 1, 1, 0, 0, 0, 0, 0), {1, 0, 0, 0, 0}},
        {"other zone", make_zqtime(2000, 1, 1, 8, 0, 0, 0, 481), {1, 1, 1, 0, 0}},
        {"other day", make_zqtime(2000, 1, 2, 8, 0, 0, 0, 480), {0, 1, 0, 1, 0}},
        {"other year", make_zqtime(2001, 1, 1, 8, 0, 0, 0, 480), {0, 1, 0, 1, 0}},
    };
    // The order must match the columns of expect, because k indexes both arrays.
    const int32_t types[5] = {NTYPE_DATE, NTYPE_TIME, NTYPE_DATETIME, NTYPE_TIME_TZ,
                              NTYPE_DATETIME_TZ};
    for (const EquCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(zqtime_is_equ_low(&base, &c.other, types[k]), c.expect[k]) << types[k];
            EXPECT_EQ(zqtime_is_equ_low(&c.other, &base, types[k]), c.expect[k]) << types[k];
        }
        EXPECT_EQ(zqtime_is_equ_low(&base, &c.other, NTYPE_DATETIME2), c.expect[2]);
        EXPECT_EQ(zqtime_is_equ_low(&base, &c.other, NTYPE_DATETIME2_TZ), c.expect[4]);
        // For type 0 and the unknown type the answer is 1 even when the values differ, so a 1
        // means equality only for the types listed above.
        EXPECT_EQ(zqtime_is_equ_low(&base, &c.other, 0), 1);
        EXPECT_EQ(zqtime_is_equ_low(&base, &c.other, NTYPE_UNKNOWN), 1);
    }
}

}  // namespace
