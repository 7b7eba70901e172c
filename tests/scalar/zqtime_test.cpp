/*
 * Tests of the date-time value: its fixed bytes against hand-written golden
 * bytes, the leap-year and month rules of the switch and proleptic modes,
 * the order and codes of the checks, what each data type keeps, the setters
 * that refuse without writing, resets and the empty value.
 */
#include "scalar/zqtime.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "zqtime_support.h"

namespace {

using ziz_scalar_test::Fields;
using ziz_scalar_test::fields_of;
using ziz_scalar_test::FixedClock;
using ziz_scalar_test::ModeScope;
using ziz_scalar_test::value_of;

using ZqBytes = std::array<uint8_t, ZQTIME_SIZE>;

// Copies the stored representation rather than the decoded fields, so a comparison also catches a
// misplaced or stray byte that decoding would hide.
ZqBytes zqtime_bytes_of(const zqtime& v)
{
    ZqBytes b{};
    std::memcpy(b.data(), &v, b.size());
    return b;
}

// The inverse of zqtime_bytes_of. It yields a value that no encoder has touched, which lets the
// readers be tested apart from zqtime_encode.
zqtime from_bytes(const ZqBytes& b)
{
    zqtime v;
    std::memcpy(&v, b.data(), b.size());
    return v;
}

/* A value of recognisable garbage, to tell that a refused call wrote nothing. */
zqtime poisoned()
{
    zqtime v;
    // Tests compare a refused target with a fresh poisoned() value byte for byte, so even a
    // partial write shows, unless the byte written happens to be 0xAB itself.
    std::memset(&v, 0xAB, sizeof v);
    return v;
}

// The second list is the part of the first in which a date in the gap moves to 1582-10-15. Modes
// 3, 4 and 7 leave such a date alone, and mode 4 differs from the other two in its leap years.
const int32_t kModes[] = {0, 1, 2, 3, 4, 5, 7};
const int32_t kTimeSwitchModes[] = {0, 1, 2, 5};

TEST(Zqtime, BytesSitAtTheirFixedPositions)
{
    struct Case {
        Fields f;
        ZqBytes bytes;
    };
    // The rows show the layout: year in bytes 0-1, low byte first, then one byte each for month,
    // day, hour, minute and second. The fraction is split: its low three bytes sit at 7-9 and its
    // high byte at 12, after the zone in 10-11. So 075bcd15 is stored as 15 cd 5b, and its 07
    // comes last.
    const Case cases[] = {
        // 2024 = 07e8, 123456789 ns = 075bcd15, +08:00 = 480 = 01e0.
        {{2024, 2, 29, 13, 45, 30, 123456789, 480},
         {0xe8, 0x07, 0x02, 0x1d, 0x0d, 0x2d, 0x1e, 0x15, 0xcd, 0x5b, 0xe0, 0x01, 0x07}},
        // -4712 = ed98, 999999999 ns = 3b9ac9ff, -779 = fcf5.
        {{-4712, 1, 1, 23, 59, 59, 999999999, -779},
         {0x98, 0xed, 0x01, 0x01, 0x17, 0x3b, 0x3b, 0xff, 0xc9, 0x9a, 0xf5, 0xfc, 0x3b}},
        // The empty value: 1900 = 076c, no zone = 1000 = 03e8.
        {{1900, 1, 1, 0, 0, 0, 0, 1000},
         {0x6c, 0x07, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xe8, 0x03, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.f);
        zqtime v;
        // This has to be ASSERT: v starts uninitialised, and after a refused encode the byte
        // comparison below would read indeterminate memory.
        ASSERT_EQ(zqtime_encode(nullptr, &v, c.f.year, c.f.month, c.f.day, c.f.hour, c.f.minute,
                                c.f.second, c.f.fraction, c.f.zone),
                  0);
        EXPECT_EQ(zqtime_bytes_of(v), c.bytes);
        // Decoding starts from the golden bytes and not from v, so an encoder and a decoder that
        // share the same wrong layout cannot agree their way past the test.
        const zqtime back = from_bytes(c.bytes);
        EXPECT_EQ(fields_of(back), c.f);
        EXPECT_EQ(zqtime_get_year(&back), c.f.year);
        EXPECT_EQ(zqtime_get_msec(&back), c.f.fraction);
        ZqBytes assigned{};
        zqtime_assign(assigned.data(), back);
        EXPECT_EQ(assigned, c.bytes);
    }
    // Starting from garbage proves that zqtime_fill_empty sets each byte itself and does not rely
    // on a zeroed target.
    zqtime empty = poisoned();
    zqtime_fill_empty(nullptr, &empty);
    EXPECT_EQ(zqtime_bytes_of(empty), cases[2].bytes);
}

TEST(Zqtime, LeapYearsFollowTheCalendarOfTheMode)
{
    struct Case {
        int32_t year;
        bool in_switch_modes;
        bool in_mode_3_7;
        bool in_mode_4;
    };
    // In the switch modes the years before the switch follow the plain rule of four, so 1500, 1000
    // and -100 are leap there, while 1700 and 1900 fall under the century rule. Modes 3, 7 and 4
    // apply the century rule throughout: 1600 and -400 pass, 1500 and -100 fail. Two rows stand
    // apart: year 0 is not leap in mode 4 alone, and -4712 is not leap in any mode tested, though
    // it divides by 4.
    const Case cases[] = {
        {1500, true, false, false}, {1600, true, true, true},   {2000, true, true, true},
        {1900, false, false, false}, {1700, false, false, false}, {1584, true, true, true},
        {1582, false, false, false}, {0, true, true, false},      {-4712, false, false, false},
        {-4708, true, true, true},   {-400, true, true, true},    {-100, true, false, false},
        {-4, true, true, true},      {-1, false, false, false},   {1000, true, false, false},
        {9996, true, true, true},    {9999, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        for (int32_t mode : kTimeSwitchModes)
            EXPECT_EQ(zqtime_is_leap_year(mode, c.year), c.in_switch_modes ? 1 : 0) << mode;
        EXPECT_EQ(zqtime_is_leap_year(3, c.year), c.in_mode_3_7 ? 1 : 0);
        EXPECT_EQ(zqtime_is_leap_year(7, c.year), c.in_mode_3_7 ? 1 : 0);
        EXPECT_EQ(zqtime_is_leap_year(4, c.year), c.in_mode_4 ? 1 : 0);
        // The length of February must agree with the leap-year answer, and mode 4 is the one where
        // year 0 tells the two apart from the other modes: 28 days and not 29.
        EXPECT_EQ(zqtime_get_february_days_by_year(4, c.year), c.in_mode_4 ? 29 : 28);
    }
}

TEST(Zqtime, DatesAreCheckedYearMonthDayUnderTheMode)
{
    struct Case {
        int32_t year, month, day;
        int32_t switch_code;    // modes 0, 1, 2, 5
        int32_t proleptic_code; // modes 3, 7
        int32_t mode4_code;
    };
    // The code names the first part that fails: -6132 for the year, -6133 for the month, -6134 for
    // the day. 10000-13-32 is wrong in all three and answers -6132. The month is judged before the
    // day because the day's limit depends on it.
    const Case cases[] = {
        {1500, 2, 29, 0, -6134, -6134},   {1600, 2, 29, 0, 0, 0},
        {2000, 2, 29, 0, 0, 0},           {1900, 2, 29, -6134, -6134, -6134},
        {0, 2, 29, 0, 0, -6134},          {-4712, 2, 29, -6134, -6134, -6134},
        {-4712, 1, 1, 0, 0, 0},           {9999, 12, 31, 0, 0, 0},
        {-4713, 12, 31, -6132, -6132, -6132}, {10000, 1, 1, -6132, -6132, -6132},
        {10000, 13, 32, -6132, -6132, -6132}, {2024, 13, 1, -6133, -6133, -6133},
        {2024, 0, 1, -6133, -6133, -6133}, {2024, 4, 31, -6134, -6134, -6134},
        {2024, 4, 0, -6134, -6134, -6134}, {2024, 1, -1, -6134, -6134, -6134},
        // The gap is not refused by the checks.
        {1582, 10, 10, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << '-' << c.month << '-' << c.day);
        for (int32_t mode : kModes) {
            // The calls below pass a null session, so the mode reaches them through the global
            // mode word. The scope puts the old word back at the end of each pass, which keeps one
            // mode from leaking into the next.
            ModeScope scope(mode);
            const int32_t want =
                mode == 4 ? c.mode4_code : (mode == 3 || mode == 7) ? c.proleptic_code : c.switch_code;
            EXPECT_EQ(zqtime_date_validate(nullptr, c.year, c.month, c.day), want) << mode;
            zqtime v = poisoned();
            // Midnight and the no-zone value 1000 are valid, so the date alone can make this call
            // fail, and its code must equal that of zqtime_date_validate.
            EXPECT_EQ(zqtime_encode(nullptr, &v, c.year, c.month, c.day, 0, 0, 0, 0, 1000), want)
                << mode;
            if (want != 0) {
                EXPECT_EQ(zqtime_bytes_of(v), zqtime_bytes_of(poisoned()));
            }
        }
    }
}

TEST(Zqtime, EncodeAnswersTheFirstFailingCheckAndWritesNothing)
{
    struct Case {
        Fields f;
        int32_t code;
    };
    // The order is year, month, day, hour, minute, second, fraction, zone. Rows carry later errors
    // too, to show that the earlier one wins: 23:60:60 answers -6136 for the minute, not -6137 for
    // the second. A zone passes from -779 to 840, or as 1000 for none. The row 0, 0, 5 has a
    // nonzero day, so it does not count as the all-zero date and its month 0 is refused. No row
    // depends on the mode, so none is set.
    const Case cases[] = {
        {{10000, 13, 1, 24, 60, 60, 1000000000, 2000}, -6132},
        {{2024, 13, 40, 24, 0, 0, 0, 1000}, -6133},
        {{0, 0, 5, 10, 0, 0, 0, 1000}, -6133},
        {{2024, 2, 30, 24, 0, 0, 0, 2000}, -6134},
        {{2024, 1, 1, 24, 60, 0, 0, 1000}, -6135},
        {{2024, 1, 1, -1, 0, 0, 0, 1000}, -6135},
        {{2024, 1, 1, 23, 60, 60, 0, 1000}, -6136},
        {{2024, 1, 1, 23, 59, 60, 1000000000, 1000}, -6137},
        {{2024, 1, 1, 23, 59, 59, 1000000000, 1000}, -6138},
        {{2024, 1, 1, 23, 59, 59, -1, 1000}, -6138},
        {{2024, 1, 1, 0, 0, 0, 0, 841}, -6146},
        {{2024, 1, 1, 0, 0, 0, 0, -780}, -6146},
        {{2024, 1, 1, 0, 0, 0, 0, 999}, -6146},
        {{2024, 1, 1, 0, 0, 0, 0, 840}, 0},
        {{2024, 1, 1, 0, 0, 0, 0, -779}, 0},
        {{2024, 1, 1, 23, 59, 59, 999999999, 1000}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.f);
        zqtime v = poisoned();
        EXPECT_EQ(zqtime_encode(nullptr, &v, c.f.year, c.f.month, c.f.day, c.f.hour, c.f.minute,
                                c.f.second, c.f.fraction, c.f.zone),
                  c.code);
        if (c.code == 0)
            EXPECT_EQ(fields_of(v), c.f);
        else
            EXPECT_EQ(zqtime_bytes_of(v), zqtime_bytes_of(poisoned()));
    }
}

TEST(Zqtime, AnAllZeroDateIsTodayOnTheLocalCalendar)
{
    // 2024-03-10 22:00:00 UTC is already 2024-03-11 at +05:30.
    FixedClock clock(1710108000, 0, 330);
    zqtime v;
    // Only the date comes from the clock. The local time at that instant is 03:30, yet the value
    // keeps the 10:20:30 and fraction 5 that were passed in.
    ASSERT_EQ(zqtime_encode(nullptr, &v, 0, 0, 0, 10, 20, 30, 5, 1000), 0);
    EXPECT_EQ(fields_of(v), (Fields{2024, 3, 11, 10, 20, 30, 5, 1000}));
    // The time and zone of such a value are still checked.
    zqtime w = poisoned();
    // One garbage value serves all the refusals, since none of them may write to it. The zone 900
    // lies above 840 and is not 1000.
    EXPECT_EQ(zqtime_encode(nullptr, &w, 0, 0, 0, 24, 0, 0, 0, 1000), -6135);
    EXPECT_EQ(zqtime_encode(nullptr, &w, 0, 0, 0, 0, 0, 0, 0, 900), -6146);
    EXPECT_EQ(zqtime_bytes_of(w), zqtime_bytes_of(poisoned()));
    // So is a date the conversion cannot give or the value cannot hold.
    clock.set(int64_t{253402300800}, 0);  // 10000-01-01 UTC
    // The offset of 330 minutes still holds after set(), so the local date is 10000-01-01, one day
    // past the last year a value accepts. The test asks only for some nonzero code, not for a
    // particular one.
    EXPECT_NE(zqtime_encode(nullptr, &w, 0, 0, 0, 0, 0, 0, 0, 1000), 0);
    EXPECT_EQ(zqtime_bytes_of(w), zqtime_bytes_of(poisoned()));
}

TEST(Zqtime, AValueInMemoryIsCheckedDateFirstAndNotForItsZone)
{
    ModeScope scope(0);
    struct Case {
        Fields f;
        int32_t code;
    };
    // Here zone 5000 passes, unlike in zqtime_encode. A stored all-zero date is not read as today
    // either: year 0 is in range, so month 0 fails with -6133. The fraction 0x7fffffff is
    // 2147483647, above the limit of 999999999.
    const Case cases[] = {
        {{2024, 2, 29, 23, 59, 59, 999999999, 5000}, 0},
        {{2023, 2, 29, 24, 0, 0, 0, 1000}, -6134},
        {{2023, 2, 28, 24, 0, 0, 0, 1000}, -6135},
        {{2023, 2, 28, 0, 0, 0, 0x7fffffff, 1000}, -6138},
        {{1582, 10, 10, 0, 0, 0, 0, 1000}, 0},
        {{0, 0, 0, 0, 0, 0, 0, 1000}, -6133},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.f);
        const zqtime v = value_of(c.f);
        // Confirms that the unchecked encoder stored the invalid fields unaltered, so the code
        // below is an answer to exactly these values.
        EXPECT_EQ(fields_of(v), c.f);
        EXPECT_EQ(zqtime_datetime_validate(nullptr, &v), c.code);
    }
    // Time fields are compared as unsigned: every negative one fails.
    EXPECT_EQ(zqtime_time_validate(0, -1, 0, 0), -6136);
    EXPECT_EQ(zqtime_time_validate(0, 0, -1, 0), -6137);
    EXPECT_EQ(zqtime_time_validate(23, 59, 59, 999999999), 0);
}

TEST(Zqtime, EachDataTypeKeepsWhatItCarries)
{
    // The instant is 22:00 UTC, and with offset 0 the local date is still the 10th. Rows with an
    // all-zero date depend on it.
    FixedClock clock(1710108000, 0, 0);  // 2024-03-10
    struct Case {
        int32_t mode;
        int32_t dtype;
        Fields in;
        int32_t code;
        Fields out;
    };
    // A part the type drops is not checked: TIME accepts month 77 and day 99, and the DATE row
    // accepts hour 25 and zone 5000. A part it keeps is checked as usual. A dropped date becomes
    // 1900-01-01 and a dropped zone 1000. Types that keep the date also move a gap date to the
    // 15th in mode 0, but not in modes 3 and 7.
    const Case cases[] = {
        {0, NTYPE_DATE, {1582, 10, 10, 11, 12, 13, 14, 60}, 0, {1582, 10, 15, 0, 0, 0, 0, 1000}},
        {3, NTYPE_DATE, {1582, 10, 10, 11, 12, 13, 14, 60}, 0, {1582, 10, 10, 0, 0, 0, 0, 1000}},
        // A DATE does not check the time it drops.
        {0, NTYPE_DATE, {2024, 5, 6, 25, 61, 61, -5, 5000}, 0, {2024, 5, 6, 0, 0, 0, 0, 1000}},
        {0, NTYPE_DATE, {0, 0, 0, 1, 2, 3, 4, 1000}, 0, {2024, 3, 10, 0, 0, 0, 0, 1000}},
        {0, NTYPE_DATE, {2023, 2, 29, 0, 0, 0, 0, 1000}, -6134, {}},
        {0, NTYPE_TIME, {0, 77, 99, 7, 8, 9, 10, 60}, 0, {1900, 1, 1, 7, 8, 9, 10, 1000}},
        {0, NTYPE_TIME, {2024, 1, 1, 7, 60, 9, 10, 1000}, -6136, {}},
        {0, NTYPE_DATETIME, {1582, 10, 5, 1, 2, 3, 4, 60}, 0, {1582, 10, 15, 1, 2, 3, 4, 1000}},
        {7, NTYPE_DATETIME2, {1582, 10, 5, 1, 2, 3, 4, 60}, 0, {1582, 10, 5, 1, 2, 3, 4, 1000}},
        {0, NTYPE_DATETIME, {2024, 1, 1, 1, 2, 60, 4, 60}, -6137, {}},
        {0, NTYPE_TIME_TZ, {2024, 5, 6, 7, 8, 9, 10, -60}, 0, {1900, 1, 1, 7, 8, 9, 10, -60}},
        {0, NTYPE_TIME_TZ, {2024, 5, 6, 7, 8, 9, 10, 850}, -6146, {}},
        {0, NTYPE_DATETIME_TZ, {1582, 10, 14, 7, 8, 9, 10, 840}, 0, {1582, 10, 15, 7, 8, 9, 10, 840}},
        {0, NTYPE_DATETIME2_TZ, {2024, 5, 6, 7, 8, 9, 10, 1000}, 0, {2024, 5, 6, 7, 8, 9, 10, 1000}},
        {0, NTYPE_DATETIME2_TZ, {2024, 5, 6, 7, 8, 9, 10, -800}, -6146, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " type " << c.dtype << ' ' << c.in);
        ModeScope scope(c.mode);
        zqtime v = poisoned();
        // The out column is compared only when the code is 0. Refused rows leave it empty and must
        // find the garbage intact instead.
        EXPECT_EQ(zqtime_encode_with_dtype(nullptr, &v, c.in.year, c.in.month, c.in.day, c.in.hour,
                                           c.in.minute, c.in.second, c.in.fraction, c.in.zone,
                                           c.dtype),
                  c.code);
        if (c.code == 0)
            EXPECT_EQ(fields_of(v), c.out);
        else
            EXPECT_EQ(zqtime_bytes_of(v), zqtime_bytes_of(poisoned()));
    }
    // Another type writes nothing, and plain encode makes no gap adjustment.
    zqtime v = poisoned();
    // The answer is 0 although nothing was stored, so a caller cannot take 0 as proof that the
    // value was filled when the type may be some other one.
    EXPECT_EQ(zqtime_encode_with_dtype(nullptr, &v, 2024, 1, 1, 0, 0, 0, 0, 1000, 2), 0);
    EXPECT_EQ(zqtime_bytes_of(v), zqtime_bytes_of(poisoned()));
    ModeScope scope(0);
    // Mode 0 would move this date to the 15th through zqtime_encode_with_dtype with a DATETIME
    // type. The plain encoder keeps the 10th.
    ASSERT_EQ(zqtime_encode(nullptr, &v, 1582, 10, 10, 0, 0, 0, 0, 1000), 0);
    EXPECT_EQ(zqtime_get_day(&v), 10);
}

TEST(Zqtime, RefusedSettersLeaveTheValueAsItWas)
{
    ModeScope scope(0);
    zqtime base;
    // April has 30 days and the value stands on its last one, so day 31 is refused for the month's
    // length and not merely for being out of range.
    zqtime_encode_without_check(&base, 2024, 4, 30, 10, 20, 30, 400, 60);
    struct Case {
        const char* what;
        // Lambdas without captures convert to this plain function pointer, which lets
        // zqtime_set_day, with its extra session argument, share the table with the other setters.
        int32_t (*set)(zqtime*);
        int32_t code;
        Fields after;
    };
    const Case cases[] = {
        {"year -4713", [](zqtime* v) { return zqtime_set_year(v, -4713); }, -6132, {}},
        {"year 10000", [](zqtime* v) { return zqtime_set_year(v, 10000); }, -6132, {}},
        {"year -4712", [](zqtime* v) { return zqtime_set_year(v, -4712); }, 0,
         {-4712, 4, 30, 10, 20, 30, 400, 60}},
        {"month 0", [](zqtime* v) { return zqtime_set_month(v, 0); }, -6133, {}},
        {"month 12", [](zqtime* v) { return zqtime_set_month(v, 12); }, 0,
         {2024, 12, 30, 10, 20, 30, 400, 60}},
        {"day 31 of April", [](zqtime* v) { return zqtime_set_day(nullptr, v, 31); }, -6134, {}},
        {"day 0", [](zqtime* v) { return zqtime_set_day(nullptr, v, 0); }, -6134, {}},
        {"day 1", [](zqtime* v) { return zqtime_set_day(nullptr, v, 1); }, 0,
         {2024, 4, 1, 10, 20, 30, 400, 60}},
        {"hour 24", [](zqtime* v) { return zqtime_set_hour(v, 24); }, -6135, {}},
        {"hour -1", [](zqtime* v) { return zqtime_set_hour(v, -1); }, -6135, {}},
        {"minute 60", [](zqtime* v) { return zqtime_set_min(v, 60); }, -6136, {}},
        {"second 60", [](zqtime* v) { return zqtime_set_sec(v, 60); }, -6137, {}},
        {"second 59", [](zqtime* v) { return zqtime_set_sec(v, 59); }, 0,
         {2024, 4, 30, 10, 20, 59, 400, 60}},
        {"fraction 1e9", [](zqtime* v) { return zqtime_set_msec(v, 1000000000); }, -6138, {}},
        {"fraction max", [](zqtime* v) { return zqtime_set_msec(v, 999999999); }, 0,
         {2024, 4, 30, 10, 20, 30, 999999999, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zqtime v = base;
        EXPECT_EQ(c.set(&v), c.code);
        // A refusal must leave all the fields equal to base, not just the one being set. The after
        // column is empty in those rows and goes unused.
        EXPECT_EQ(fields_of(v), c.code == 0 ? c.after : fields_of(base));
    }
    // The day is checked against a stored month that is itself invalid.
    zqtime bad;
    // Month 13 has an end day of 0, as zqtime_month_end_day answers further down, so even day 1 is
    // too large. The fast setter makes no such check and stores 31.
    zqtime_encode_without_check(&bad, 2024, 13, 1, 0, 0, 0, 0, 1000);
    EXPECT_EQ(zqtime_set_day(nullptr, &bad, 1), -6134);
    zqtime_set_day_fast(&bad, 31);
    EXPECT_EQ(zqtime_get_day(&bad), 31);
    // The fraction setter writes bytes 7-9 and 12 only.
    zqtime f = base;
    // 0x12345678 is 305419896, below the limit, so it is accepted. Its four bytes all differ,
    // which makes any swap of position visible.
    ASSERT_EQ(zqtime_set_msec(&f, 0x12345678), 0);
    const ZqBytes b = zqtime_bytes_of(f);
    EXPECT_EQ(b[7], 0x78);
    EXPECT_EQ(b[8], 0x56);
    EXPECT_EQ(b[9], 0x34);
    EXPECT_EQ(b[12], 0x12);
    // The neighbours on both sides of the low three bytes must survive: the second, 30, at byte 6
    // and the low byte of the zone, 60, at byte 10.
    EXPECT_EQ(b[6], 30);
    EXPECT_EQ(b[10], 60);
}

TEST(Zqtime, TheSwitchAndTheDayOfTheYear)
{
    struct Glgl {
        int32_t year, month, day, place;
    };
    // The place is -1 up to 1582-10-04, 0 from the 5th to the 14th, and 1 from the 15th on. Both
    // edges of the gap are listed with their outer neighbours.
    const Glgl places[] = {
        {1582, 10, 4, -1}, {1582, 10, 5, 0},  {1582, 10, 14, 0}, {1582, 10, 15, 1},
        {1582, 9, 30, -1}, {1582, 11, 1, 1},  {1581, 12, 31, -1}, {1583, 1, 1, 1},
        {-4712, 1, 1, -1}, {9999, 12, 31, 1},
    };
    for (const Glgl& g : places) {
        SCOPED_TRACE(testing::Message() << g.year << '-' << g.month << '-' << g.day);
        EXPECT_EQ(zqtime_cmp_with_glgl(g.year, g.month, g.day), g.place);
        for (int32_t mode : kModes) {
            // The call changes the day through the pointer, so each mode needs its own copy of the
            // original.
            int32_t day = g.day;
            const bool moves = g.place == 0 && !(mode == 3 || mode == 4 || mode == 7);
            // The answer tells whether the day was moved: 1 with the day set to 15, or 0 with the
            // day untouched. The 15th itself answers 0.
            EXPECT_EQ(zqtime_glgl_adjust_day(mode, g.year, g.month, &day), moves ? 1 : 0);
            EXPECT_EQ(day, moves ? 15 : g.day);
        }
    }
    struct Doy {
        int32_t mode;
        Fields date;
        int32_t day_of_year;
    };
    // The ten skipped days are not subtracted. January to September 1582 make 273 days, so the
    // 15th is 273 + 15 = 288. In mode 0 the 10th counts as the 15th and gives 288 too, while mode
    // 3 gives 273 + 10 = 283. For 1 March 1500 the leap day decides: 31 + 29 + 1 = 61 in mode 0,
    // 60 in mode 3.
    const Doy doys[] = {
        {0, {1582, 10, 10}, 288}, {0, {1582, 10, 15}, 288}, {3, {1582, 10, 10}, 283},
        {0, {1500, 3, 1}, 61},    {3, {1500, 3, 1}, 60},    {0, {2024, 12, 31}, 366},
        {0, {2023, 12, 31}, 365}, {4, {0, 12, 31}, 365},    {3, {0, 12, 31}, 366},
        {0, {1, 1, 1}, 1},
    };
    for (const Doy& d : doys) {
        SCOPED_TRACE(testing::Message() << "mode " << d.mode << ' ' << d.date);
        ModeScope scope(d.mode);
        zqtime v;
        zqtime_encode_without_check(&v, d.date.year, d.date.month, d.date.day, 0, 0, 0, 0, 1000);
        EXPECT_EQ(zqtime_day_of_year(nullptr, &v), d.day_of_year);
    }
    ModeScope scope(0);
    EXPECT_EQ(zqtime_month_end_day(nullptr, 1500, 2), 29);
    EXPECT_EQ(zqtime_month_end_day(nullptr, 2023, 2), 28);
    EXPECT_EQ(zqtime_month_end_day(nullptr, 2023, 12), 31);
    EXPECT_EQ(zqtime_month_end_day(nullptr, 2023, 11), 30);
    // Months outside 1 to 12 do not share one answer: 0 gives 31 and 13 gives 0. A zero result
    // therefore does not single out all invalid months.
    EXPECT_EQ(zqtime_month_end_day(nullptr, 2023, 0), 31);
    EXPECT_EQ(zqtime_month_end_day(nullptr, 2023, 13), 0);
    // This check reports a bad month and a bad day alike as -6131, not with the -6133 and -6134 of
    // zqtime_date_validate. 1500-02-29 again depends on the mode passed in.
    EXPECT_EQ(dfm_day_check_by_month(0, 2023, 13, 1), -6131);
    EXPECT_EQ(dfm_day_check_by_month(0, 2023, -1, 1), -6131);
    EXPECT_EQ(dfm_day_check_by_month(3, 1500, 2, 29), -6131);
    EXPECT_EQ(dfm_day_check_by_month(0, 1500, 2, 29), 0);
}

TEST(Zqtime, ResetsKeepOnlyWhatTheTypeCarries)
{
    FixedClock clock(1710108000, 0, 0);  // 2024-03-10
    struct Case {
        int32_t mode;
        int32_t dtype;
        bool today;
        Fields out;
    };
    // All the fields are nonzero and the zone is a real one, so any part that a reset drops is
    // visible in the result.
    const Fields in{2001, 2, 3, 4, 5, 6, 7, 480};
    // For the TIME types, zqtime_reset_ex puts in today's date in modes 2 and 4 but 1900-01-01 in
    // modes 0 and 3. Plain zqtime_reset gives 1900-01-01 even in mode 2. DATETIME loses just its
    // zone, and type 2 leaves the value as it was.
    const Case cases[] = {
        {0, NTYPE_DATE, false, {2001, 2, 3, 0, 0, 0, 0, 1000}},
        {2, NTYPE_TIME, true, {2024, 3, 10, 4, 5, 6, 7, 1000}},
        {4, NTYPE_TIME, true, {2024, 3, 10, 4, 5, 6, 7, 1000}},
        {2, NTYPE_TIME, false, {1900, 1, 1, 4, 5, 6, 7, 1000}},
        {0, NTYPE_TIME, true, {1900, 1, 1, 4, 5, 6, 7, 1000}},
        {3, NTYPE_TIME, true, {1900, 1, 1, 4, 5, 6, 7, 1000}},
        {0, NTYPE_DATETIME, true, {2001, 2, 3, 4, 5, 6, 7, 1000}},
        {0, NTYPE_DATETIME2, false, {2001, 2, 3, 4, 5, 6, 7, 1000}},
        {2, NTYPE_TIME_TZ, true, {2024, 3, 10, 4, 5, 6, 7, 480}},
        {2, NTYPE_TIME_TZ, false, {1900, 1, 1, 4, 5, 6, 7, 480}},
        {0, NTYPE_DATETIME_TZ, true, in},
        {0, 2, true, in},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " type " << c.dtype << " today "
                                        << c.today);
        ModeScope scope(c.mode);
        zqtime v = value_of(in);
        if (c.today)
            zqtime_reset_ex(nullptr, &v, c.dtype);
        else
            zqtime_reset(nullptr, &v, c.dtype);
        EXPECT_EQ(fields_of(v), c.out);
    }
}

TEST(Zqtime, TheEmptyValueAndTheDefaultZone)
{
    zqtime v;
    zqtime_fill_empty(nullptr, &v);
    EXPECT_EQ(zqtime_is_empty(&v), 1);
    // Each value differs from the empty one in a single field. The last fraction, 1 << 24, has its
    // low three bytes zero and only the high byte set, so it catches a test for emptiness that
    // overlooks byte 12.
    const Fields near_misses[] = {
        {1900, 1, 1, 0, 0, 0, 0, 480}, {1900, 1, 1, 0, 0, 0, 1, 1000},
        {1900, 1, 2, 0, 0, 0, 0, 1000}, {1901, 1, 1, 0, 0, 0, 0, 1000},
        {1900, 1, 1, 0, 0, 1, 0, 1000}, {1900, 1, 1, 0, 0, 0, 1 << 24, 1000},
    };
    for (const Fields& f : near_misses) {
        SCOPED_TRACE(testing::Message() << f);
        v = value_of(f);
        EXPECT_EQ(zqtime_is_empty(&v), 0);
    }
    const int16_t saved = global_calc_var.default_tz;
    // With the marker for an unset default the answer is 480. Any other value tried here comes
    // back as it is, as -300 does.
    global_calc_var.default_tz = CALC_DEFAULT_TZ_UNSET;
    EXPECT_EQ(zqtime_get_timezone(nullptr), 480);
    global_calc_var.default_tz = -300;
    EXPECT_EQ(zqtime_get_timezone(nullptr), -300);
    // The checks above are EXPECT, which carries on after a failure, so this line is reached. An
    // ASSERT would return early and leave -300 for the tests that follow.
    global_calc_var.default_tz = saved;
}

}  // namespace
