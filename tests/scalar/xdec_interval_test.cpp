/*
 * Tests of numbers to intervals: each unit with whole and fractional
 * counts, the unit names in any letter case and their refusals, the 32-bit
 * and leading-precision limits, and random counts against exact totals.
 */
#include "scalar/xdec_interval.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "scalar/xdec_conv.h"
#include "interval_arith_support.h"
#include "xdec_ref.h"

namespace {

using ziz_scalar_test::micros;
using ziz_scalar_test::show;

// The unit is passed with its length, without the terminating zero. from_text throws on bad number
// text, so a mistyped table entry does not show up as a conversion code.
int32_t to_dt(const char* number, const char* unit, interval_dt* out)
{
    const xdec x = xdec_ref::from_text(number);
    return xdec_to_ivdt(nullptr, &x, unit, static_cast<uint32_t>(std::strlen(unit)), out);
}

int32_t to_ym(const char* number, const char* unit, interval_ym* out)
{
    const xdec x = xdec_ref::from_text(number);
    return xdec_to_ivym(nullptr, &x, unit, static_cast<uint32_t>(std::strlen(unit)), out);
}

TEST(XdecInterval, DayTime)
{
    struct Case {
        const char* number;
        const char* unit;
        const char* want;
    };
    // A negative count gives every nonzero field its sign: -90 minutes are -1 hour and -30
    // minutes. 90061.25 seconds split into 86400 + 3600 + 60 + 1.25. The count must fit a signed
    // 32-bit integer, so -2147483648 passes while 2147483648 fails, and even half a second past
    // 2147483647 is refused. For days the leading precision of nine digits is the tighter limit,
    // and it looks at whole days only.
    const Case cases[] = {
        {"1.5", "DAY", "1 12:0:0.0"},
        {"-1.5", "day", "-1 -12:0:0.0"},
        {"0.75", "Day", "0 18:0:0.0"},
        {"1.25", "HOUR", "0 1:15:0.0"},
        {"25.5", "hour", "1 1:30:0.0"},
        {"-90", "MINUTE", "0 -1:-30:0.0"},
        {"1441.5", "minute", "1 0:1:30.0"},
        {"90061.25", "SECOND", "1 1:1:1.250000"},
        {"-90061.25", "second", "-1 -1:-1:-1.-250000"},
        {"2147483647", "SECOND", "24855 3:14:7.0"},
        {"-2147483648", "SECOND", "-24855 -3:-14:-8.0"},
        {"0", "DAY", "0 0:0:0.0"},
        {"3E9", "SECOND", "-6117"},
        {"2147483648", "SECOND", "-6117"},
        {"2147483647.5", "SECOND", "-6117"},
        {"1000000000", "DAY", "-6117"}, /* past DAY(9) */
        {"999999999.5", "DAY", "999999999 12:0:0.0"},
        {"1", "WEEK", "-6803"},
        {"1", "DAYS", "-6803"},
        {"1", "YEAR", "-6803"},
        {"1", "", "-6803"},
    };
    for (const Case& c : cases) {
        // Every field starts as 7, so a refused call that writes to the output shows up below.
        interval_dt out{7, 7, 7, 7, 7, 7};
        const int32_t rc = to_dt(c.number, c.unit, &out);
        EXPECT_EQ(show(rc, out), c.want) << c.number << " " << c.unit;
        if (rc == 0) {
            EXPECT_EQ(out.interval_qua, XDEC_IVDT_QUA);
        } else {
            // Passing 0 as the code makes show print the fields, where the real code would be
            // printed in their place.
            EXPECT_EQ(show(0, out), "7 7:7:7.7") << "output written on " << rc;
        }
    }
    /* Only the given length of the unit counts. */
    const xdec one = xdec_ref::from_text("1");
    interval_dt out{};
    // With length 3, "DAYS" is read as DAY and accepted. "SECONDS" becomes SEC, which is refused,
    // so names cannot be abbreviated.
    EXPECT_EQ(xdec_to_ivdt(nullptr, &one, "DAYS", 3, &out), 0);
    EXPECT_EQ(xdec_to_ivdt(nullptr, &one, "SECONDS", 3, &out), -6803);
}

TEST(XdecInterval, YearMonth)
{
    struct Case {
        const char* number;
        const char* unit;
        const char* want;
    };
    // The fraction of a year is turned into months and rounded: 0.5 gives 6, while 0.04 gives 0.48
    // and so 0. Months are rounded before they are split: 13.5 becomes 14, which is 1 year and 2
    // months, and -13.4 becomes -13.
    const Case cases[] = {
        {"1.5", "YEAR", "1 6"},
        {"-1.5", "year", "-1 -6"},
        {"14", "MONTH", "1 2"},
        {"-14", "Month", "-1 -2"},
        {"13.5", "MONTH", "1 2"}, /* months round half up */
        {"-13.4", "MONTH", "-1 -1"},
        {"2.04", "YEAR", "2 0"},
        /* 0.96 of a year rounds to 12 months; the check looks at the years only. */
        {"1.96", "YEAR", "1 12"},
        {"999999999", "YEAR", "999999999 0"},
        {"1000000000", "YEAR", "-6117"},
        {"3E9", "MONTH", "-6117"},
        {"0", "YEAR", "0 0"},
        {"1", "DAY", "-6803"},
        {"1", "MONTHS", "-6803"},
    };
    for (const Case& c : cases) {
        interval_ym out{7, 7, 7};
        const int32_t rc = to_ym(c.number, c.unit, &out);
        EXPECT_EQ(show(rc, out), c.want) << c.number << " " << c.unit;
        if (rc == 0) {
            EXPECT_EQ(out.interval_qua, XDEC_IVYM_QUA);
        } else {
            EXPECT_EQ(show(0, out), "7 7") << "output written on " << rc;
        }
    }
}

/* Random whole counts of each unit and seconds with six decimal places:
   the interval's total is the count exactly, its fields of one sign. */
TEST(XdecInterval, RandomCountsKeepTheirTotal)
{
    std::mt19937_64 rng(61460);
    // The limits keep n * u.micros below 2^63, about 9.22E18: 99999999 days are about 8.64E18
    // microseconds and 2147483647 hours about 7.73E18. The day limit is therefore lower than the
    // nine digits the conversion accepts.
    const struct {
        const char* unit;
        int64_t micros;
        int64_t limit; /* counts whose microseconds fit 64 bits */
    } units[] = {{"DAY", 86400000000LL, 99999999}, {"HOUR", 3600000000LL, 2147483647},
                 {"MINUTE", 60000000LL, 2147483647}, {"SECOND", 1000000LL, 2147483647}};
    for (int i = 0; i < 20000; ++i) {
        const auto& u = units[rng() % 4];
        const int64_t n = static_cast<int64_t>(rng() % static_cast<uint64_t>(u.limit + 1)) *
                          (rng() % 2 ? 1 : -1);
        xdec x;
        ASSERT_EQ(xdec_from_int64(&x, n, XDEC_PREC_UNCHECKED), 0);
        interval_dt out{};
        ASSERT_EQ(xdec_to_ivdt(nullptr, &x, u.unit, static_cast<uint32_t>(std::strlen(u.unit)), &out), 0);
        ASSERT_EQ(micros(out), n * u.micros) << n << " " << u.unit;
        // The total alone would let 1 day and -1 hour pass for 23 hours, so the signs are checked
        // too. Zero fields agree with either sign.
        ASSERT_TRUE((out.days >= 0 && out.hours >= 0 && out.minutes >= 0 && out.seconds >= 0) ||
                    (out.days <= 0 && out.hours <= 0 && out.minutes <= 0 && out.seconds <= 0))
            << show(0, out);

        // The largest remainder is 2147483646.999999 seconds, just under the whole count of
        // 2147483647 past which a fraction is refused.
        const int64_t us = static_cast<int64_t>(rng() % 2147483647000000ull) * (rng() % 2 ? 1 : -1);
        char text[40];
        // The sign is written apart from the digits because the whole seconds can be 0: -250000
        // microseconds must become "-0.250000", and 0 cannot carry the minus.
        std::snprintf(text, sizeof text, "%s%lld.%06lld", us < 0 ? "-" : "",
                      static_cast<long long>(std::llabs(us) / 1000000),
                      static_cast<long long>(std::llabs(us) % 1000000));
        const xdec s = xdec_ref::from_text(text);
        ASSERT_EQ(xdec_to_ivdt(nullptr, &s, "SECOND", 6, &out), 0) << text;
        ASSERT_EQ(micros(out), us) << text;
    }
}

}  // namespace
