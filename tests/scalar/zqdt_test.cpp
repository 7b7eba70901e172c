/* Tests of the packed date-time values: bit access against hand-written
   bytes, field getters and setters that keep their neighbours, the
   validators by calendar mode, builders, comparisons, day and second counts
   against Python's datetime (and a Julian day count before 1582), weekdays,
   the text forms within their buffer, the conversion-style table, and the
   clock builders with the clock and the local zone fixed through the seam. */
#include "scalar/zqdt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "scalar/cur_time.h"
#include "scalar/zqtime_rec.h"
#include "seam.h"
#include "zqtime_bytes.h"
#include "zqtime_support.h"

namespace {

using ziz_test::hex_bytes;
using ziz_scalar_test::FixedClock;
using ziz_scalar_test::ModeScope;

using Form = std::vector<uint8_t>;

/* 2024-02-29 13:45:30.123456 in the 8-byte form and 13:45:30.123456000 in
   the 9-byte form, from the bit tables. */
const Form kTs = {0xe8, 0x07, 0xe9, 0xad, 0xf5, 0x80, 0xc4, 0x03};
// Both forms share the first 41 bits and differ only in the fraction, which starts at bit 41, the
// second bit of byte 5. It is therefore stored doubled in the bytes from there on: 123456 * 2 is
// 0x03C480, giving 80 c4 03, and 123456000 * 2 is 0x0EB79400, giving 00 94 b7 0e.
const Form kTs2 = {0xe8, 0x07, 0xe9, 0xad, 0xf5, 0x00, 0x94, 0xb7, 0x0e};

// Builds an 8-byte value from its fields. The encoder packs without checking and its return code
// is dropped here, so the validator tests can use this helper for impossible dates too, as long as
// each field fits its bits.
Form ts(int32_t y, int32_t mo, int32_t d, int32_t h = 0, int32_t mi = 0, int32_t s = 0,
        int32_t us = 0)
{
    Form f(ZQDT_LEN);
    zqdt_encode(nullptr, f.data(), y, mo, d, h, mi, s, us);
    return f;
}

// Builds the 3-byte date alone. Like ts() it stores what it is given, so 2023-02-29 or month 13
// reaches the function under test unchanged.
Form date(int32_t y, int32_t mo, int32_t d)
{
    Form f(ZQDT_DATE_LEN);
    zqdt_date_encode(f.data(), y, mo, d);
    return f;
}

TEST(Zqdt, BitFieldsSpanBytesAndSettersKeepEveryOtherBit)
{
    const uint8_t bytes[] = {0xe8, 0x07, 0xe9, 0xad, 0xf5, 0x80, 0xc4, 0x03};
    struct BitCase {
        int32_t first, width;
        uint32_t value;
    };
    // Bit 0 is the lowest bit of byte 0, and a field that crosses a byte edge continues in the low
    // bits of the next byte. The minute at bits 29..34 takes the top three bits of 0xad (5) and
    // the low three of 0xf5 (5), so it is 5 + 5 * 8 = 45.
    const BitCase cases[] = {
        {0, 15, 2024},
        {15, 4, 2},
        {19, 5, 29},
        {24, 5, 13},
        {29, 6, 45},
        {35, 6, 30},
        {41, 20, 123456},
        {41, 23, 123456},      /* the padding bits above are 0 */
        {7, 30, 0x2B5BD20F},   /* four bytes: bits 7..36 */
        {0, 1, 0},
        {63, 1, 0},
    };
    for (const BitCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "+" + std::to_string(c.width));
        EXPECT_EQ(zqdt_getbit(bytes, c.first, c.width), c.value);
        /* Clearing the field in all-ones bytes clears exactly its bits. */
        uint8_t ones[8];
        std::memset(ones, 0xFF, sizeof ones);
        zqdt_setbit(ones, c.first, c.width, 0);
        for (int32_t bit = 0; bit < 64; ++bit) {
            const bool inside = bit >= c.first && bit < c.first + c.width;
            EXPECT_EQ((ones[bit / 8] >> (bit % 8)) & 1, inside ? 0 : 1) << "bit " << bit;
        }
        /* Setting the value back into cleared bytes gives it again; a value
           wider than the field loses its high bits. */
        uint8_t zeros[8] = {};
        // Fields narrower than 30 bits get one extra bit just above the field. For the month this
        // passes 2 | 16 = 18, and the setter has to store 2 and let nothing leak into the day.
        zqdt_setbit(zeros, c.first, c.width, c.value | (c.width < 30 ? 1u << c.width : 0u));
        EXPECT_EQ(zqdt_getbit(zeros, c.first, c.width), c.value);
        // The field that ends at bit 63 has no neighbour above it, and asking for bit 64 would
        // read past the eight bytes.
        if (c.first + c.width < 64) {
            EXPECT_EQ(zqdt_getbit(zeros, c.first + c.width, 1), 0u);
        }
    }
}

TEST(Zqdt, FieldsOfBothTimestampForms)
{
    EXPECT_EQ(zqdt_get_year(kTs.data()), 2024);
    EXPECT_EQ(zqdt_get_month(kTs.data()), 2);
    EXPECT_EQ(zqdt_get_day(kTs.data()), 29);
    EXPECT_EQ(zqdt_get_hour(kTs.data()), 13);
    EXPECT_EQ(zqdt_get_min(kTs.data()), 45);
    EXPECT_EQ(zqdt_get_sec(kTs.data()), 30);
    EXPECT_EQ(zqdt_get_msec(kTs.data()), 123456);
    EXPECT_EQ(zqdt2_get_year(kTs2.data()), 2024);
    EXPECT_EQ(zqdt2_get_month(kTs2.data()), 2);
    EXPECT_EQ(zqdt2_get_day(kTs2.data()), 29);
    EXPECT_EQ(zqdt2_get_hour(kTs2.data()), 13);
    EXPECT_EQ(zqdt2_get_min(kTs2.data()), 45);
    EXPECT_EQ(zqdt2_get_sec(kTs2.data()), 30);
    EXPECT_EQ(zqdt2_get_msec(kTs2.data()), 123456000);
    EXPECT_EQ(zqdt_get_date_from_datetime(kTs.data()), kTs.data());
    // Year, month and day fill 15 + 4 + 5 = 24 bits, so the time part begins exactly at byte 3.
    // The later tests rely on this when they pass data() + 3 to the time functions.
    EXPECT_EQ(zqdt_get_time_from_datetime(kTs.data()), kTs.data() + 3);

    int32_t f[7];
    zqdt_decode(kTs.data(), &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]);
    EXPECT_EQ(std::vector<int32_t>(f, f + 7), (std::vector<int32_t>{2024, 2, 29, 13, 45, 30, 123456}));
    zqdt2_decode(kTs2.data(), &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]);
    EXPECT_EQ(std::vector<int32_t>(f, f + 7),
              (std::vector<int32_t>{2024, 2, 29, 13, 45, 30, 123456000}));

    /* The builders write the same bits. */
    Form built(ZQDT2_LEN, 0xEE);
    // The buffer has nine bytes filled with 0xEE. The 8-byte builder must leave the ninth alone,
    // which the check of built[ZQDT_LEN] proves before the 9-byte builder overwrites it.
    EXPECT_EQ(zqdt_encode(nullptr, built.data(), 2024, 2, 29, 13, 45, 30, 123456), 0);
    EXPECT_EQ(hex_bytes(built.data(), ZQDT_LEN), hex_bytes(kTs.data(), ZQDT_LEN));
    EXPECT_EQ(built[ZQDT_LEN], 0xEE);
    EXPECT_EQ(zqdt2_encode(nullptr, built.data(), 2024, 2, 29, 13, 45, 30, 123456000), 0);
    EXPECT_EQ(built, kTs2);
    /* Fields wider than their bits are cut: month 17 is 1, hour 33 is 1. */
    zqdt_encode(nullptr, built.data(), 2024, 17, 29, 33, 45, 30, 123456);
    EXPECT_EQ(zqdt_get_month(built.data()), 1);
    EXPECT_EQ(zqdt_get_hour(built.data()), 1);
    // The bits cut from month 17 and hour 33 would land in the lowest bit of the day and of the
    // minute. Both of those are already odd, so these checks show that the neighbours keep their
    // whole values.
    EXPECT_EQ(zqdt_get_day(built.data()), 29);
    EXPECT_EQ(zqdt_get_min(built.data()), 45);
}

TEST(Zqdt, SettersChangeOneFieldOnly)
{
    // Nearly every field holds a large value, so a setter that cleared or overwrote a bit of its
    // neighbour would make the result differ from the freshly built form.
    Form v = ts(1999, 11, 30, 23, 59, 58, 999999);
    zqdt_set_year(v.data(), 2000);
    EXPECT_EQ(v, ts(2000, 11, 30, 23, 59, 58, 999999));
    /* Year -1 is stored as 32,767 and read back as -1. */
    zqdt_set_year(v.data(), -1);
    EXPECT_EQ(v, ts(-1, 11, 30, 23, 59, 58, 999999));
    EXPECT_EQ(zqdt_getbit(v.data(), 0, 15), 32767u);
    EXPECT_EQ(zqdt_get_year(v.data()), -1);
    zqdt_set_month(v.data(), 2);
    zqdt_set_day(v.data(), 1);
    zqdt_set_hour(v.data(), 0);
    zqdt_set_min(v.data(), 7);
    zqdt_set_sec(v.data(), 0);
    zqdt_set_msec(v.data(), 5);
    // The fields were set one by one over old contents, so equality with a new value shows that
    // each setter clears its field before writing. Merely OR-ing month 2 into 11 would have left
    // 11.
    EXPECT_EQ(v, ts(-1, 2, 1, 0, 7, 0, 5));

    Form v2 = kTs2;
    zqdt2_set_msec(v2.data(), 999999999);
    EXPECT_EQ(zqdt2_get_msec(v2.data()), 999999999);
    EXPECT_EQ(zqdt2_get_sec(v2.data()), 30);
    EXPECT_EQ(zqdt2_get_day(v2.data()), 29);

    // The time part on its own has the hour at bit 0, the minute at 5, the second at 11 and the
    // fraction at 17. The first three give 23 + 59 * 32 + 59 * 2048 = 0x1DF77, hence 77 df and the
    // low bit of the third byte. The rest is 999999 * 2 = 0x1E847E.
    uint8_t time[ZQDT_TIME_LEN] = {};
    zq_time_set_hour(time, 23);
    zq_time_set_min(time, 59);
    zq_time_set_sec(time, 59);
    zq_time_set_msec(time, 999999);
    EXPECT_EQ(hex_bytes(time, 5), "77 df 7f 84 1e");
    int32_t h, mi, s, us;
    zq_time_decode(time, &h, &mi, &s, &us);
    EXPECT_EQ(std::vector<int32_t>({h, mi, s, us}), std::vector<int32_t>({23, 59, 59, 999999}));

    // A negative year is stored plus 32,768: -4712 becomes 28056 = 0x6D98. Month 1 adds 0x8000,
    // which makes the first two bytes 98 ed, and day 1 sits three bits up in the third byte as 08.
    uint8_t d[ZQDT_DATE_LEN] = {};
    zq_date_set_year(d, -4712);
    zq_date_set_month(d, 1);
    zq_date_set_day(d, 1);
    EXPECT_EQ(hex_bytes(d, 3), "98 ed 08");
    int32_t y, mo, dd;
    zq_date_decode(d, &y, &mo, &dd);
    EXPECT_EQ(std::vector<int32_t>({y, mo, dd}), std::vector<int32_t>({-4712, 1, 1}));

    Form cleared = kTs2;
    // The flag chooses the length: 1 clears all nine bytes, 0 clears the eight of the shorter form
    // and leaves the last byte, 0x0e, as it was.
    zqdt_clear_dt_info(cleared.data(), 1);
    EXPECT_EQ(cleared, Form(ZQDT2_LEN, 0));
    cleared = kTs2;
    zqdt_clear_dt_info(cleared.data(), 0);
    EXPECT_EQ(cleared, Form({0, 0, 0, 0, 0, 0, 0, 0, 0x0e}));
    zqdt_clear_date_info(cleared.data());
}

TEST(Zqdt, ValidatorsFollowTheCalendarOfTheMode)
{
    struct DateCase {
        int32_t y, m, d;
        int32_t mode;
        int32_t expect;
    };
    // Modes 0 and 2 take every fourth year before the switch as a leap year, so 1500-02-29 passes,
    // while modes 3, 4 and 7 apply the century rule to it. Year 0 is a leap year in modes 0 and 3
    // but not in 4. Year -4712 is the lowest accepted, and its February has 28 days in mode 0. The
    // bad months and days fit their 4 and 5 bits, so they arrive uncut.
    const DateCase dates[] = {
        {0, 0, 0, 0, 0}, /* the empty date */
        {2024, 2, 29, 0, 0},
        {2023, 2, 29, 0, ZQDT_ERR_INVALID_DATE},
        {1500, 2, 29, 0, 0},
        {1500, 2, 29, 2, 0},
        {1500, 2, 29, 3, ZQDT_ERR_INVALID_DATE},
        {1500, 2, 29, 4, ZQDT_ERR_INVALID_DATE},
        {1500, 2, 29, 7, ZQDT_ERR_INVALID_DATE},
        {1900, 2, 29, 0, ZQDT_ERR_INVALID_DATE},
        {0, 2, 29, 0, 0},
        {0, 2, 29, 3, 0},
        {0, 2, 29, 4, ZQDT_ERR_INVALID_DATE},
        {-4712, 2, 29, 0, ZQDT_ERR_INVALID_DATE},
        {-4712, 1, 1, 3, 0},
        {-4713, 12, 31, 0, ZQDT_ERR_INVALID_DATE},
        {9999, 12, 31, 0, 0},
        {10000, 1, 1, 0, ZQDT_ERR_INVALID_DATE}, /* reads back as -22768 */
        {2024, 0, 1, 0, ZQDT_ERR_INVALID_DATE},
        {2024, 13, 1, 0, ZQDT_ERR_INVALID_DATE},
        {2024, 4, 31, 0, ZQDT_ERR_INVALID_DATE},
        {2024, 4, 0, 0, ZQDT_ERR_INVALID_DATE},
        {0, 0, 1, 0, ZQDT_ERR_INVALID_DATE},
        {1582, 10, 10, 0, 0}, /* the gap is not refused here */
    };
    for (const DateCase& c : dates) {
        SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d) +
                     " mode " + std::to_string(c.mode));
        // The mode holds for this row only and is put back when the scope ends, so rows do not
        // depend on their order.
        ModeScope mode(c.mode);
        const Form d = date(c.y, c.m, c.d);
        EXPECT_EQ(zqdt_date_validate(nullptr, d.data()), c.expect);
        // The same date is checked in all three forms. The time parts are valid extremes, so the
        // outcome rests on the date alone.
        const Form t = ts(c.y, c.m, c.d, 23, 59, 59, 999999);
        EXPECT_EQ(zqdt_datetime_validate(nullptr, t.data()), c.expect);
        Form t2(ZQDT2_LEN);
        zqdt2_encode(nullptr, t2.data(), c.y, c.m, c.d, 0, 0, 0, 999999999);
        EXPECT_EQ(zqdt2_datetime_validate(nullptr, t2.data()), c.expect);
    }

    // The columns micro and nano are the results expected from the validator of the 20-bit
    // microsecond fraction and from that of the 30-bit nanosecond fraction.
    struct TimeCase {
        int32_t h, mi, s, f;
        int32_t micro, nano;
    };
    // Each bad value still fits its field, otherwise it would be cut before the validator saw it:
    // 24 in 5 bits, 60 in 6, 1000000 in 20 (up to 1048575) and 1000000000 in 30 (up to
    // 1073741823).
    const TimeCase times[] = {
        {23, 59, 59, 999999, 0, 0},
        {24, 0, 0, 0, ZQDT_ERR_INVALID_DATE, ZQDT_ERR_INVALID_DATE},
        {0, 60, 0, 0, ZQDT_ERR_INVALID_DATE, ZQDT_ERR_INVALID_DATE},
        {0, 0, 60, 0, ZQDT_ERR_INVALID_DATE, ZQDT_ERR_INVALID_DATE},
        {0, 0, 0, 1000000, ZQDT_ERR_INVALID_DATE, 0},
        {0, 0, 0, 999999999, ZQDT_ERR_INVALID_DATE, 0},
        {0, 0, 0, 1000000000, ZQDT_ERR_INVALID_DATE, ZQDT_ERR_INVALID_DATE},
    };
    for (const TimeCase& c : times) {
        SCOPED_TRACE(std::to_string(c.h) + ":" + std::to_string(c.mi) + ":" + std::to_string(c.s) +
                     "." + std::to_string(c.f));
        uint8_t t[8] = {};
        zq_time_set_hour(t, c.h);
        zq_time_set_min(t, c.mi);
        zq_time_set_sec(t, c.s);
        // A fraction of 2^20 or more cannot be stored in the microsecond field, so the microsecond
        // validator is asked only about rows whose fraction survives storing.
        if (c.f < (1 << 20)) {
            zq_time_set_msec(t, c.f);
            EXPECT_EQ(zqdt_time_validate(t), c.micro);
        }
        uint8_t t2[8] = {};
        zq_time_set_hour(t2, c.h);
        zq_time_set_min(t2, c.mi);
        zq_time_set_sec(t2, c.s);
        // The flag 1 selects the 30-bit nanosecond fraction and 0 the 20-bit microsecond one.
        // Reading the value back first makes sure that the validator sees the number meant by the
        // row.
        zq_time_set_msec_low(t2, 1, c.f);
        EXPECT_EQ(zq_time_get_msec_low(t2, 1), c.f);
        EXPECT_EQ(zqdt2_time_validate(t2), c.nano);
        /* A bad time part fails the whole TIMESTAMP after a good date. */
        Form whole = ts(2000, 1, 1);
        std::memcpy(whole.data() + 3, t2, 5);
        // The five copied bytes carry the low 20 bits of a nanosecond fraction, which mean nothing
        // as microseconds. With the fraction set to 0, the result depends on hour, minute and
        // second only.
        zq_time_set_msec_low(whole.data() + 3, 0, 0);
        EXPECT_EQ(zqdt_datetime_validate(nullptr, whole.data()),
                  c.h >= 24 || c.mi >= 60 || c.s >= 60 ? ZQDT_ERR_INVALID_DATE : 0);
    }
}

TEST(Zqdt, ComparisonsOrderFieldsAsSignedNumbers)
{
    struct CmpCase {
        Form a, b;
        int32_t expect;
    };
    // The order is decided by the first field that differs, from the year down. In the third row,
    // February beats January although its day and time are smaller. The result is exactly -1, 0 or
    // 1, so swapping the arguments must negate it.
    const CmpCase cases[] = {
        {ts(-1, 1, 1), ts(1, 1, 1), -1}, /* -1 is stored as 32,767 */
        {ts(-4712, 1, 1), ts(9999, 12, 31), -1},
        {ts(2000, 2, 1), ts(2000, 1, 31, 23, 59, 59, 999999), 1},
        {ts(2000, 1, 1, 0, 0, 0, 2), ts(2000, 1, 1, 0, 0, 0, 1), 1},
        {ts(2000, 1, 1, 12, 0, 0), ts(2000, 1, 1, 12, 0, 0), 0},
        {ts(2000, 1, 1, 11, 59, 59), ts(2000, 1, 1, 12, 0, 0), -1},
    };
    for (const CmpCase& c : cases) {
        EXPECT_EQ(zqdt_cmp(nullptr, c.a.data(), c.b.data()), c.expect);
        EXPECT_EQ(zqdt_cmp(nullptr, c.b.data(), c.a.data()), -c.expect);
    }
    // The date comparison ignores the hour, and the time comparison below ignores the year: 1900
    // against 2024 still gives -1, because its fraction is one microsecond larger.
    EXPECT_EQ(zqdt_date_cmp(nullptr, ts(2000, 1, 1, 5).data(), ts(2000, 1, 1, 6).data()), 0);
    EXPECT_EQ(zqdt_time_cmp(kTs.data() + 3, ts(1900, 1, 1, 13, 45, 30, 123457).data() + 3), -1);
    Form later = kTs2;
    zqdt2_set_msec(later.data(), 123456001);
    EXPECT_EQ(zqdt2_time_cmp(kTs2.data() + 3, later.data() + 3), -1);
    // With the flag 1 the fraction is compared at nanosecond width, so a difference of a single
    // nanosecond decides.
    EXPECT_EQ(zqdt_time_cmp_low(later.data() + 3, kTs2.data() + 3, 1), 1);
}

TEST(Zqdt, DayAndSecondCounts)
{
    struct DiffCase {
        Form a, b;
        int32_t days;
    };
    // The result is the first date minus the second. From 2020-01-01 to 2021-01-01 it is 366
    // because the leap day lies between them, and swapping the two changes only the sign.
    const DiffCase cases[] = {
        {date(2020, 3, 1), date(2020, 2, 29), 1},
        {date(2020, 2, 29), date(2020, 2, 28), 1},
        {date(2021, 1, 1), date(2020, 1, 1), 366},
        {date(2020, 1, 1), date(2021, 1, 1), -366},
        {date(2000, 1, 1), date(2000, 1, 1), 0},
        /* No gap here: the count runs by the month lengths. */
        {date(1582, 10, 15), date(1582, 10, 4), 11},
    };
    for (const DiffCase& c : cases) {
        EXPECT_EQ(zq_date_diff_day(nullptr, c.a.data(), c.b.data()), c.days);
    }
    // Days are counted from 1 January of the given year, which is day 0. Earlier dates are
    // negative, and for 2021-03-01 the whole leap year 2020 (366) is added to January and February
    // (31 + 28 = 59).
    EXPECT_EQ(zq_date_n_days_from_year(nullptr, date(2020, 1, 1).data(), 2020), 0);
    EXPECT_EQ(zq_date_n_days_from_year(nullptr, date(2019, 12, 31).data(), 2020), -1);
    EXPECT_EQ(zq_date_n_days_from_year(nullptr, date(2021, 3, 1).data(), 2020), 366 + 59);
    {
        /* 1500 is a leap year only in the switch modes. */
        ModeScope mode(3);
        EXPECT_EQ(zq_date_diff_day(nullptr, date(1500, 3, 1).data(), date(1500, 2, 28).data()), 1);
    }
    // Outside the scope the earlier mode is back, February 1500 has 29 days again, and the same
    // two dates are 2 days apart instead of 1.
    EXPECT_EQ(zq_date_diff_day(nullptr, date(1500, 3, 1).data(), date(1500, 2, 28).data()), 2);

    EXPECT_EQ(zq_time_nsecs_from_midnight(kTs.data() + 3), 13 * 3600 + 45 * 60 + 30);
    // The difference is signed and does not wrap at midnight: 1 - 49530 = -49529.
    EXPECT_EQ(zq_time_diff_sec(ts(1900, 1, 1, 0, 0, 1).data() + 3, kTs.data() + 3),
              1 - (13 * 3600 + 45 * 60 + 30));

    struct SecCase {
        Form a, b;
        int32_t seconds;
    };
    // Results beyond 32 bits are held at INT32_MAX or INT32_MIN. In the last row the true
    // difference, 24,856 * 86,400 - 86,399 = 2,147,472,001, would fit, yet the maximum is
    // expected: the day count alone decides that case. On the negative side -2147483648 is still
    // an exact result, and one second further gives the same number by saturation.
    const SecCase secs[] = {
        {ts(2000, 1, 2, 0, 0, 0), ts(2000, 1, 1, 23, 59, 59, 999999), 1},
        {ts(2000, 1, 1, 0, 0, 1, 0), ts(2000, 1, 1, 0, 0, 0, 999999), 1}, /* fraction ignored */
        /* 30,000 days apart. */
        {ts(2082, 2, 19), ts(2000, 1, 1), INT32_MAX},
        {ts(2000, 1, 1), ts(2082, 2, 19), INT32_MIN},
        /* 24,855 days is 2,147,472,000 seconds; 11,647 more still fit and
           one after that does not. */
        {ts(2068, 1, 19, 3, 14, 7), ts(2000, 1, 1), 2147483647},
        {ts(2068, 1, 19, 3, 14, 8), ts(2000, 1, 1), INT32_MAX},
        {ts(2068, 1, 19, 23, 59, 59), ts(2000, 1, 1), INT32_MAX},
        {ts(2000, 1, 1), ts(2068, 1, 19, 3, 14, 8), -2147483648},
        {ts(2000, 1, 1), ts(2068, 1, 19, 3, 14, 9), INT32_MIN},
        {ts(2068, 1, 19), ts(2000, 1, 1), 2147472000},
        /* 24,856 days saturates whatever the seconds. */
        {ts(2068, 1, 20, 0, 0, 0), ts(2000, 1, 1, 23, 59, 59), INT32_MAX},
    };
    for (const SecCase& c : secs) {
        SCOPED_TRACE(hex_bytes(c.a.data(), 8) + " - " + hex_bytes(c.b.data(), 8));
        EXPECT_EQ(zqdt_diff_sec(nullptr, c.a.data(), c.b.data()), c.seconds);
    }
}

/* Python's datetime: random date pairs from 1583 on with their ordinal
   difference and the first one's weekday (0 Sunday). */
struct PyRow {
    int32_t y1, m1, d1, y2, m2, d2, diff, weekday;
};

// The seed is fixed, so the pairs repeat from run to run. Python counts weekdays from Monday as 0,
// and (weekday + 1) % 7 turns that into Sunday as 0, for example Sunday 6 into 0. The range starts
// in 1583 because the day count under test has no gap in October 1582, while Python extends the
// Gregorian rules backwards.
std::vector<PyRow> python_rows()
{
    const std::string out = ziz_test::run_command(
        "python3 -c 'import datetime,random\n"
        "r=random.Random(1583)\n"
        "lo=datetime.date(1583,1,1).toordinal(); hi=datetime.date(9999,12,31).toordinal()\n"
        "for i in range(3000):\n"
        " a=datetime.date.fromordinal(r.randint(lo,hi)); b=datetime.date.fromordinal(r.randint(lo,hi))\n"
        " print(a.year,a.month,a.day,b.year,b.month,b.day,a.toordinal()-b.toordinal(),(a.weekday()+1)%7)'");
    std::vector<PyRow> rows;
    std::istringstream in(out);
    PyRow r;
    // Reading stops at the first line that does not parse, so a missing interpreter or an error
    // message gives too few rows. The caller must check the count, or its loop would pass without
    // testing anything.
    while (in >> r.y1 >> r.m1 >> r.d1 >> r.y2 >> r.m2 >> r.d2 >> r.diff >> r.weekday)
        rows.push_back(r);
    return rows;
}

TEST(Zqdt, DayDifferencesAndWeekdaysAgreeWithPython)
{
    const std::vector<PyRow> rows = python_rows();
    ASSERT_EQ(rows.size(), 3000u) << "python3 is needed for this test";
    // The modes differ on leap years before the switch. These dates all lie after it, so both must
    // give the same answers.
    for (int32_t mode : {0, 3}) {
        ModeScope m(mode);
        for (const PyRow& r : rows) {
            // The hours must not affect the day count. If the first date is the day before the
            // second, 12:00 to 06:00 is only 18 hours, but the result still has to be -1.
            const Form a = ts(r.y1, r.m1, r.d1, 12);
            const Form b = ts(r.y2, r.m2, r.d2, 6);
            ASSERT_EQ(zqdt_diff_day(nullptr, a.data(), b.data()), r.diff)
                << r.y1 << "-" << r.m1 << "-" << r.d1 << " minus " << r.y2 << "-" << r.m2 << "-" << r.d2;
            ASSERT_EQ(zqdt_day_of_week(nullptr, a.data()), r.weekday)
                << r.y1 << "-" << r.m1 << "-" << r.d1;
        }
    }
    EXPECT_EQ(zq_date_day_of_week(nullptr, date(2024, 1, 1).data()), 1);
    EXPECT_EQ(zq_date_day_of_week(nullptr, date(2000, 1, 1).data()), 6);
}

/* Julian Day Number of a Julian-calendar date (valid from year -4799). */
int64_t julian_day(int64_t y, int64_t m, int64_t d)
{
    // The year is taken to begin in March, so the leap day falls at its end: a is 1 for January
    // and February, and mm is 0 for March and 11 for February. (153 * mm + 2) / 5 then gives the
    // days before the month, 31 for April and 306 for January. Adding 4800 keeps yy from going
    // negative, where division would round the wrong way. For -4712-01-01 the sum is 1 + 306 +
    // 31755 + 21 - 32083 = 0.
    const int64_t a = (14 - m) / 12;
    const int64_t yy = y + 4800 - a;
    const int64_t mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - 32083;
}

TEST(Zqdt, DayDifferencesBeforeTheSwitchCountJulianDays)
{
    std::mt19937 rng(4711);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // In C++ the remainder of a negative year is zero or negative: -4711 % 4 is -3. Adding 4 and
    // reducing again brings it into 0..3, and the leap test then follows the Julian rule of every
    // fourth year.
    auto month_len = [](int y, int m) {
        static const int len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        return m == 2 && ((y % 4) + 4) % 4 == 0 ? 29 : len[m - 1];
    };
    /* -4712 itself has no 29 February here, unlike the Julian calendar. */
    for (int i = 0; i < 2000; ++i) {
        // The month must be drawn before the day, whose upper limit depends on it. The years end
        // at 1581, so no pair touches the year of the switch.
        const int y1 = pick(-4711, 1581), m1 = pick(1, 12), d1 = pick(1, month_len(y1, m1));
        const int y2 = pick(-4711, 1581), m2 = pick(1, 12), d2 = pick(1, month_len(y2, m2));
        ASSERT_EQ(zq_date_diff_day(nullptr, date(y1, m1, d1).data(), date(y2, m2, d2).data()),
                  julian_day(y1, m1, d1) - julian_day(y2, m2, d2))
            << y1 << "-" << m1 << "-" << d1 << " minus " << y2 << "-" << m2 << "-" << d2;
    }
}

TEST(Zqdt, WeekdaysStepByOneEveryDayAndStayInRange)
{
    /* From 1583 the weekday of each day follows the one before, on every day
       to 9999-12-31 (the Python rows anchor the start). */
    auto month_len = [](int y, int m) {
        static const int len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        return m == 2 && leap ? 29 : len[m - 1];
    };
    // One buffer serves the whole walk of about three million days, so no vector is allocated for
    // each of them.
    uint8_t d[ZQDT_DATE_LEN];
    zqdt_date_encode(d, 1583, 1, 1);
    int32_t previous = zq_date_day_of_week(nullptr, d);
    EXPECT_EQ(previous, 6); /* 1583-01-01 was a Saturday */
    for (int y = 1583; y <= 9999; ++y) {
        for (int m = 1; m <= 12; ++m) {
            for (int day = 1; day <= month_len(y, m); ++day) {
                // This day already supplied the starting weekday. Checked again, it would be
                // expected to follow itself.
                if (y == 1583 && m == 1 && day == 1)
                    continue;
                zqdt_date_encode(d, y, m, day);
                const int32_t w = zq_date_day_of_week(nullptr, d);
                // Six is followed by 0. An assertion that stops is used because one wrong step
                // could otherwise be reported for a great many days.
                ASSERT_EQ(w, (previous + 1) % 7) << y << "-" << m << "-" << day;
                previous = w;
            }
        }
    }
    /* Years before 1 give a negative sum; the answer stays a weekday. */
    for (int y = -4712; y <= 1; ++y) {
        zqdt_date_encode(d, y, 3, 1);
        const int32_t w = zq_date_day_of_week(nullptr, d);
        ASSERT_GE(w, 0) << y;
        ASSERT_LE(w, 6) << y;
    }
}

TEST(Zqdt, TextFormsTrimTheFractionAndStayInTheirBuffer)
{
    struct TextCase {
        Form value;
        bool nano;
        const char* text;
    };
    // With all bits set the fields read as month 15, day 31, hour 31, minute and second 63, and
    // fraction 1073741823. Only the year is replaced afterwards. The expected text has 30
    // characters, so the last two of the ten fraction digits are lost.
    Form ns1(ZQDT2_LEN), ns12(ZQDT2_LEN), wide(ZQDT2_LEN, 0xFF);
    zqdt2_encode(nullptr, ns1.data(), 2024, 5, 6, 7, 8, 9, 1);
    zqdt2_encode(nullptr, ns12.data(), 2024, 5, 6, 7, 8, 9, 120000000);
    zq_date_set_year(wide.data(), 10000); /* read back as -22768 */
    // The fraction is padded with zeros on the left to six or nine digits and then loses its
    // trailing zeros: 120000 becomes .12, and 1 becomes .000001 or .000000001. A fraction of 0
    // drops the point as well. The year is not padded, so year 0 is a single digit.
    const TextCase cases[] = {
        {ts(2024, 5, 6, 7, 8, 9, 120000), false, "2024-05-06 07:08:09.12"},
        {ts(2024, 5, 6, 7, 8, 9, 0), false, "2024-05-06 07:08:09"},
        {ts(2024, 5, 6, 7, 8, 9, 1), false, "2024-05-06 07:08:09.000001"},
        {ts(-1, 11, 30, 23, 59, 59, 999999), false, "-1-11-30 23:59:59.999999"},
        {ts(0, 0, 0), false, "0-00-00 00:00:00"},
        {ns1, true, "2024-05-06 07:08:09.000000001"},
        {ns12, true, "2024-05-06 07:08:09.12"},
        {kTs2, true, "2024-02-29 13:45:30.123456"},
        /* Unchecked fields wider than any valid value: the text is cut at
           the buffer's size. */
        {wide, true, "-22768-15-31 31:63:63.10737418"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Eight marked bytes follow the space the text may use, so a write past the end shows up
        // as a changed '#' instead of damaging the stack.
        char text[ZQDT_TEXT_SIZE + 8];
        std::memset(text, '#', sizeof text);
        // The timestamp forms return 1 even for fields no validator would accept, as the all-ones
        // row shows. The date and time forms further down return 0 for such values.
        EXPECT_EQ(c.nano ? zqdt2_to_char(nullptr, c.value.data(), text)
                         : zqdt_to_char(nullptr, c.value.data(), text),
                  1);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(text[ZQDT_TEXT_SIZE], '#');
    }

    char text[ZQDT_TEXT_SIZE];
    // The all-zero date counts as valid, being the empty date, and so gets a text.
    EXPECT_EQ(zq_date_to_char(nullptr, date(0, 0, 0).data(), text), 1);
    EXPECT_STREQ(text, "0-00-00");
    EXPECT_EQ(zq_date_to_char(nullptr, date(-4712, 1, 1).data(), text), 1);
    EXPECT_STREQ(text, "-4712-01-01");
    std::strcpy(text, "kept");
    // A refused value must leave the caller's buffer as it was, hence the word placed there
    // beforehand.
    EXPECT_EQ(zq_date_to_char(nullptr, date(2023, 2, 29).data(), text), 0);
    EXPECT_STREQ(text, "kept");

    EXPECT_EQ(zq_time_to_char(ts(1900, 1, 1, 7, 8, 9, 120000).data() + 3, text), 1);
    EXPECT_STREQ(text, "07:08:09.12");
    EXPECT_EQ(zq_time_to_char(ts(1900, 1, 1, 0, 0, 0, 0).data() + 3, text), 1);
    EXPECT_STREQ(text, "00:00:00");
    std::strcpy(text, "kept");
    EXPECT_EQ(zq_time_to_char(ts(1900, 1, 1, 24, 0, 0).data() + 3, text), 0);
    EXPECT_STREQ(text, "kept");
}

TEST(Zqdt, ConversionStylesNameTheirFormatModels)
{
    struct StyleCase {
        int32_t style;
        const char* zoned;
        const char* plain;
    };
    // Kind 3 gives the model with the zone and the other kinds tried here give the plain one.
    // Models without a time of day, such as style 1 or 112, are the same in both columns.
    const StyleCase cases[] = {
        {0, "mon dd yyyy hh:mi AM TZH:TZM", "mon dd yyyy hh:mi AM"},
        {100, "mon dd yyyy hh:mi AM TZH:TZM", "mon dd yyyy hh:mi AM"},
        {1, "mm/dd/yy", "mm/dd/yy"},
        {7, "Mon dd, yy", "Mon dd, yy"},
        {8, "hh24:mi:ss TZH:TZM", "hh24:mi:ss"},
        {24, "hh24:mi:ss TZH:TZM", "hh24:mi:ss"},
        {108, "hh24:mi:ss TZH:TZM", "hh24:mi:ss"},
        {12, "yymmdd", "yymmdd"},
        {25, "yyyy-mm-dd hh24:mi:ss.ms TZH:TZM", "yyyy-mm-dd hh24:mi:ss.ms"},
        {23, "yyyy-mm-dd", "yyyy-mm-dd"},
        {112, "yyyymmdd", "yyyymmdd"},
        {126, "yyyy-mm-dd\"T\"hh24:mi:ss.ff\"tzh:tzm\"", "yyyy-mm-dd\"T\"hh24:mi:ss.fftzh:tzm"},
        {127, "yyyy-mm-dd\"T\"hh24:mi:ss.ff\"Z\"", "yyyy-mm-dd\"T\"hh24:mi:ss.ff"},
        {131, "dd/mm/yyyy hh:mi:ss.ms AM TZH:TZM", "dd/mm/yyyy hh:mi:ss.ms AM"},
    };
    for (const StyleCase& c : cases) {
        SCOPED_TRACE(c.style);
        EXPECT_STREQ(zqdt_fmt_str_by_style(c.style, 3), c.zoned);
        for (int32_t kind : {0, 1, 2, 4})
            EXPECT_STREQ(zqdt_fmt_str_by_style(c.style, kind), c.plain);
    }
    /* Exactly these styles have a model. */
    const std::vector<int32_t> listed = {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,
                                         11,  12,  13,  14,  20,  21,  22,  23,  24,  25,  100,
                                         101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
                                         112, 113, 114, 120, 121, 126, 127, 130, 131};
    // The range runs past both ends of the list and through its gaps, such as 15 to 19. A style
    // added to or dropped from the table fails here until the list is changed too.
    for (int32_t style = -2; style <= 140; ++style) {
        const bool has = std::find(listed.begin(), listed.end(), style) != listed.end();
        EXPECT_EQ(zqdt_fmt_str_by_style(style, 0) != nullptr, has) << style;
        EXPECT_EQ(zqdt_fmt_str_by_style(style, 3) != nullptr, has) << style;
    }
    EXPECT_EQ(zqdt_fmt_str_by_style(15, 0), nullptr);
}

/* A local zone at a fixed offset with daylight saving said to be in force. */
void fix_summer_zone(ziz_test::ScopedSeam& seam, long offset)
{
    // gmtime_r does not depend on the machine's zone, so shifting the instant first gives the same
    // local fields everywhere. It also fills in the zone members for UTC, so the offset and the
    // daylight flag must be set after the call. The offset is captured by value because the
    // replacement runs after this function has returned.
    seam.replace<&ziz_sys_table::localtime_r>([offset](const time_t* t, struct tm* out) {
        const time_t shifted = *t + offset;
        gmtime_r(&shifted, out);
        out->tm_gmtoff = offset;
        out->tm_isdst = 1;
        return out;
    });
}

Form form_of(int64_t word)
{
    Form f(ZQDT_LEN);
    // The word holds byte 0 of the packed form in its lowest eight bits. Taking the bytes out by
    // shifting gives the same form on a machine of either byte order.
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = static_cast<uint8_t>(static_cast<uint64_t>(word) >> (8 * i));
    return f;
}

TEST(Zqdt, SecondsOfTheEpochAgreeWithPythonBothWays)
{
    /* Random instants from 1583 to 9999 with their UTC fields. */
    const std::string out = ziz_test::run_command(
        "python3 -c 'import calendar,random\n"
        "r=random.Random(1970)\n"
        "lo=calendar.timegm((1583,1,1,0,0,0)); hi=calendar.timegm((9999,12,31,23,59,59))\n"
        "for i in range(2000):\n"
        " t=r.randint(lo,hi); g=__import__(\"time\").gmtime(t)\n"
        " print(t,g.tm_year,g.tm_mon,g.tm_mday,g.tm_hour,g.tm_min,g.tm_sec)'");
    std::istringstream in(out);
    int64_t t;
    int32_t f[6];
    int rows = 0;
    // With offset 0 the local fields are the UTC fields that Python printed, so each row can be
    // checked in both directions without a correction.
    FixedClock clock(0, 0, 0);
    while (in >> t >> f[0] >> f[1] >> f[2] >> f[3] >> f[4] >> f[5]) {
        ++rows;
        const Form expect = ts(f[0], f[1], f[2], f[3], f[4], f[5], 0);
        ASSERT_EQ(zqdt_to_time(nullptr, expect.data()), t) << hex_bytes(expect.data(), 8);
        Form got(ZQDT_LEN);
        zqdt_from_time(nullptr, t, got.data());
        ASSERT_EQ(got, expect) << t;
    }
    ASSERT_EQ(rows, 2000) << "python3 is needed for this test";
}

TEST(Zqdt, ClockBuildersUseTheLocalCalendar)
{
    /* 2001-09-09 01:46:40 UTC is 07:16:40 at +05:30. */
    FixedClock clock(1000000000, 250000999, 330);
    EXPECT_EQ(form_of(zqdt_now(nullptr)), ts(2001, 9, 9, 7, 16, 40, 0));
    EXPECT_EQ(form_of(zqdt_now_ex(nullptr)), ts(2001, 9, 9, 7, 16, 40, 250000));

    Form out(ZQDT_LEN, 0xEE);
    zqdt_from_time(nullptr, 0, out.data());
    EXPECT_EQ(out, ts(1970, 1, 1, 5, 30, 0, 0));
    zqdt_from_time_ex(nullptr, 951782400, 999999, out.data()); /* 2000-02-29 00:00 UTC */
    EXPECT_EQ(out, ts(2000, 2, 29, 5, 30, 0, 999999));

    char text[ZQDT_TEXT_SIZE];
    // The time word holds seconds above the low 20 bits and microseconds in them, which is enough
    // because 999999 is below 1048576. The constant has to be 64 bits wide before the shift, as
    // 1000000000 << 20 does not fit in 32.
    EXPECT_EQ(time_to_char(nullptr, (int64_t{1000000000} << 20) | 250000, text), 1);
    EXPECT_STREQ(text, "2001-09-09 07:16:40.25");
}

TEST(Zqdt, TextIsReadAsALiteral)
{
    /* 2001-09-09 01:46:40 UTC is 07:16:40 at +05:30. */
    FixedClock clock(1000000000, 0, 330);
    ModeScope mode(2);
    struct Case {
        const char* text;
        int32_t rc;
        Form want;
    };
    // A day that does not exist gives -6118, and blank or null text gives 109. In these cases the
    // output must still hold its 0xEE filling, which is why that is the wanted form.
    const Case cases[] = {
        {"2001-09-09 07:16:40.25", 0, ts(2001, 9, 9, 7, 16, 40, 250000)},
        {"DATE '2020-02-29'", 0, ts(2020, 2, 29)},
        /* microseconds of the 8-byte form: nanoseconds are cut, not rounded */
        {"2020-01-31 10:20:30.123456789", 0, ts(2020, 1, 31, 10, 20, 30, 123456)},
        {"2020-02-30", -6118, Form(ZQDT_LEN, 0xEE)},
        {"   ", 109, Form(ZQDT_LEN, 0xEE)},
        {nullptr, 109, Form(ZQDT_LEN, 0xEE)},
    };
    for (const Case& c : cases) {
        Form out(ZQDT_LEN, 0xEE);
        EXPECT_EQ(zqdt_from_char(nullptr, c.text, out.data()), c.rc) << (c.text ? c.text : "null");
        EXPECT_EQ(out, c.want) << (c.text ? c.text : "null");
    }

    int64_t word = -1;
    // The text is local time, so 07:16:40 at +05:30 goes back to 01:46:40 UTC, which is 1000000000
    // seconds, and .25 becomes 250000 in the low bits. The reverse call has to give the same text.
    ASSERT_EQ(char_to_time(nullptr, "2001-09-09 07:16:40.25", &word), 0);
    EXPECT_EQ(word, (int64_t{1000000000} << 20) | 250000);
    char text[ZQDT_TEXT_SIZE];
    ASSERT_EQ(time_to_char(nullptr, word, text), 1);
    EXPECT_STREQ(text, "2001-09-09 07:16:40.25");
    word = -1;
    // Second 61 is refused and the word keeps the -1 set just before.
    EXPECT_EQ(char_to_time(nullptr, "2001-09-09 07:16:61", &word), -6118);
    EXPECT_EQ(word, -1);
}

TEST(Zqdt, ToTimeReadsFieldsAsLocalStandardTime)
{
    struct ToTimeCase {
        int32_t offset_minutes;
        Form value;
        int64_t seconds;
    };
    // The offset is subtracted from the fields and the fraction is ignored. At -779 minutes,
    // 12:47:40 on the 8th plus 12:59 is 01:46:40 on the 9th, so the day has to carry over. The
    // last two rows need more than 32 bits.
    const ToTimeCase cases[] = {
        {0, ts(1970, 1, 1, 0, 0, 0, 999999), 0},
        {330, ts(1970, 1, 1, 5, 30, 0), 0},
        {-779, ts(2001, 9, 8, 12, 47, 40), 1000000000},
        {0, ts(9999, 12, 31, 23, 59, 59), 253402300799},
        {0, ts(1583, 1, 1), -12212553600},
    };
    for (const ToTimeCase& c : cases) {
        SCOPED_TRACE(hex_bytes(c.value.data(), 8));
        FixedClock clock(0, 0, c.offset_minutes);
        EXPECT_EQ(zqdt_to_time(nullptr, c.value.data()), c.seconds);
    }
    {
        /* A zone at +02:00 with daylight saving in force: standard time is
           +01:00. */
        ziz_test::ScopedSeam seam;
        fix_summer_zone(seam, 7200);
        // Only the standard offset of one hour is taken off, leading to 01:46:40 UTC. Using the
        // full two hours from the zone would give 999996400.
        EXPECT_EQ(zqdt_to_time(nullptr, ts(2001, 9, 9, 2, 46, 40).data()), 1000000000);
    }
    /* Forth and back in a fixed zone. */
    FixedClock clock(0, 0, -300);
    // Whole seconds come back unchanged because the offset is constant. At -05:00, second 0 is
    // stored as 1969-12-31 19:00:00, so the trip crosses into the previous year, and the last
    // value lies beyond the signed 32-bit range.
    for (int64_t s : {int64_t{0}, int64_t{86399}, int64_t{951782400}, int64_t{4102444800}}) {
        Form f(ZQDT_LEN);
        zqdt_from_time(nullptr, s, f.data());
        EXPECT_EQ(zqdt_to_time(nullptr, f.data()), s);
    }
}

}  // namespace
