/*
 * Tests of interval arithmetic: sums and differences with their result
 * words, carries and checks; products and quotients by a number along the
 * fraction flow of each field; quotients of two intervals; the fractions of
 * a month beside a year-month value; and random sums and integer products
 * against plain 64-bit totals.
 */
#include "scalar/interval_arith.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "common/err_catalog.h"
#include "interval_arith_support.h"
#include "xdec_ref.h"

namespace {

using ziz_scalar_test::dt;

using ziz_scalar_test::W;
using ziz_scalar_test::micros;
using ziz_scalar_test::show_word;

// The fields are stored as given, with no carry and no sign check, so a case can hold mixed signs
// such as -2 years with +3 months, which stand for -21 months.
interval_ym ym(int32_t y, int32_t m, uint32_t qua)
{
    return interval_ym{y, m, qua};
}


/* Every field of one sign and the non-leading ones inside their unit. */
bool normalised(const interval_dt& v)
{
    // The fields are widened to 64 bits so that one loop can look at the signs. A zero field sets
    // neither flag, so 0 days -5 hours passes while 1 day -5 hours fails.
    const int64_t f[5] = {v.days, v.hours, v.minutes, v.seconds, v.fraction};
    bool pos = false, neg = false;
    for (const int64_t x : f) {
        pos |= x > 0;
        neg |= x < 0;
    }
    // Days have no limit here because they are the leading field. Hours, minutes, seconds and
    // microseconds must stay below 24, 60, 60 and 1000000 in magnitude, so 0 days 25 hours is
    // rejected although its total is a valid one.
    return !(pos && neg) && std::abs(v.hours) < 24 && std::abs(v.minutes) < 60 &&
           std::abs(v.seconds) < 60 && std::abs(v.fraction) < 1000000;
}

// Compares the result fields and the result word in one string. In the first row 1-6 plus 0-7
// gives 13 months, one year is carried, and 2-1 remains. In the mixed-sign row 12 months and -21
// months leave -9, printed as 0 -9.
TEST(IntervalArith, YearMonthSumsAndDifferences)
{
    struct Case {
        interval_ym a, b;
        bool add;
        // On success this holds the fields and then the word in hexadecimal: the kind, the leading
        // precision, and the fraction precision in the last digit. On failure it holds the error
        // code alone.
        const char* want;
    };
    // Subtracting YEAR(4) from YEAR(2) stays in YEAR, while mixing YEAR with MONTH widens the kind
    // to YEAR TO MONTH. The overflow rows end at 1000000000 years, which needs ten digits, and at
    // INT32_MAX + 1, which leaves the 32-bit field.
    const Case cases[] = {
        /* Words: YEAR(2) TO MONTH with YEAR(2) TO MONTH is YEAR(9) TO MONTH. */
        {ym(1, 6, W(IV_YEAR_TO_MONTH, 2)), ym(0, 7, W(IV_YEAR_TO_MONTH, 2)), true, "2 1 0x190"},
        {ym(-1, -6, W(IV_YEAR_TO_MONTH, 2)), ym(0, -7, W(IV_MONTH, 2)), true, "-2 -1 0x190"},
        /* Two MONTH values do not carry into years. */
        {ym(0, 7, W(IV_MONTH, 2)), ym(0, 8, W(IV_MONTH, 2)), true, "0 15 0x290"},
        {ym(0, -7, W(IV_MONTH, 2)), ym(0, 8, W(IV_MONTH, 2)), false, "0 -15 0x290"},
        {ym(1, 0, W(IV_YEAR, 2)), ym(0, 1, W(IV_MONTH, 2)), false, "0 11 0x190"},
        {ym(5, 0, W(IV_YEAR, 2)), ym(7, 0, W(IV_YEAR, 4)), false, "-2 0 0x90"},
        {ym(1, 0, W(IV_YEAR, 2)), ym(-2, 3, W(IV_YEAR_TO_MONTH, 2)), true, "0 -9 0x190"},
        {ym(999999999, 0, W(IV_YEAR, 9)), ym(1, 0, W(IV_YEAR, 9)), true, "-6117"},
        /* The carry of the months raises the years past the precision. */
        {ym(999999999, 11, W(IV_YEAR_TO_MONTH, 9)), ym(0, 1, W(IV_MONTH, 9)), true, "-6117"},
        {ym(INT32_MAX, 0, W(IV_YEAR, 10)), ym(1, 0, W(IV_YEAR, 10)), true, "-6117"},
    };
    for (const Case& c : cases) {
        interval_ym out{};
        // The status goes into show_word together with the output, so a refused sum and a wrong
        // sum are caught by the same comparison.
        const int32_t rc = c.add ? interval_ym_add(&c.a, &c.b, &out) : interval_ym_sub(&c.a, &c.b, &out);
        EXPECT_EQ(show_word(rc, out), c.want) << show_word(0, c.a) << (c.add ? " + " : " - ") << show_word(0, c.b);
    }
    /* The output may be an operand. */
    interval_ym a = ym(1, 6, W(IV_YEAR_TO_MONTH, 2));
    const interval_ym b = ym(0, 7, W(IV_YEAR_TO_MONTH, 2));
    // Here a is both the first operand and the output, so the sum must not depend on a field that
    // has already been overwritten. Callers may rely on this to accumulate in place.
    ASSERT_EQ(interval_ym_add(&a, &b, &a), 0);
    EXPECT_EQ(show_word(0, a), "2 1 0x190");
}

// Checks carries and borrows between the fields. 1 day 12 hours plus 13 hours makes 25 hours, so a
// day is carried and 2 days 1 hour remains. One day minus one hour borrows the day and leaves 23
// hours, with the kind widened to DAY TO HOUR.
TEST(IntervalArith, DayTimeSumsAndDifferences)
{
    struct Case {
        interval_dt a, b;
        bool add;
        const char* want;
    };
    // The fraction is in microseconds: 600000 + 700000 is 1300000, which becomes 1 second and
    // 300000. The minute row adds 30 and 90 seconds, and the 120 seconds become 2 minutes because
    // its result kind has a minute field. A leading SECOND(9) that reaches 1000000000 is refused.
    const Case cases[] = {
        /* DAY(2) TO SECOND(3) with HOUR(4): DAY(9) TO SECOND(3). */
        {dt(1, 12, 0, 0, 0, W(IV_DAY_TO_SECOND, 2, 3)), dt(0, 13, 0, 0, 0, W(IV_HOUR, 4)), true,
         "2 1:0:0.0 0x693"},
        {dt(1, 0, 0, 0, 0, W(IV_DAY, 2)), dt(0, 1, 0, 0, 0, W(IV_HOUR, 2)), false,
         "0 23:0:0.0 0x490"},
        {dt(0, 0, 0, 30, 0, W(IV_MINUTE_TO_SECOND, 2, 6)), dt(0, 0, 0, 90, 0, W(IV_SECOND, 2, 6)),
         true, "0 0:2:0.0 0xb96"},
        {dt(0, 0, 0, 0, 600000, W(IV_SECOND, 2, 6)), dt(0, 0, 0, 0, 700000, W(IV_SECOND, 2, 6)),
         true, "0 0:0:1.300000 0xc96"},
        {dt(0, 0, 0, 1, 0, W(IV_SECOND, 2, 6)), dt(0, 0, 0, 0, 700000, W(IV_SECOND, 2, 6)),
         false, "0 0:0:0.300000 0xc96"},
        {dt(0, 0, 0, 999999999, 0, W(IV_SECOND, 9)), dt(0, 0, 0, 1, 0, W(IV_SECOND, 9)), true,
         "-6117"},
        /* 999,999,999 days 23 hours plus 1 hour carries past DAY(9). */
        {dt(999999999, 23, 0, 0, 0, W(IV_DAY_TO_HOUR, 9)), dt(0, 1, 0, 0, 0, W(IV_HOUR, 9)), true,
         "-6117"},
    };
    for (const Case& c : cases) {
        interval_dt out{};
        const int32_t rc = c.add ? interval_dt_add(&c.a, &c.b, &out) : interval_dt_sub(&c.a, &c.b, &out);
        EXPECT_EQ(show_word(rc, out), c.want) << show_word(0, c.a) << (c.add ? " + " : " - ") << show_word(0, c.b);
    }
}

/* Random DAY TO SECOND values, normalised, summed and subtracted: the result
   is the sum of the totals, normalised. */
TEST(IntervalArith, RandomDayTimeSumsMatchTotals)
{
    // The seed is fixed, so a failing pair comes back on the next run of the same build.
    std::mt19937_64 rng(61290);
    const uint32_t w = W(IV_DAY_TO_SECOND, 9, 6);
    // One sign is drawn first and applied to the five fields, since independent signs would give
    // operands that are not normalised.
    auto random_value = [&] {
        const int sign = rng() % 2 ? 1 : -1;
        // The cast comes before the multiplication because the generator yields unsigned 64-bit
        // numbers. Days stay below 40000000, so a sum stays below 80000000 days: that fits DAY(9),
        // and its roughly 6.9e18 microseconds still fit a signed 64-bit total. A larger bound
        // could overflow the reference total itself.
        return dt(sign * static_cast<int32_t>(rng() % 40000000), sign * static_cast<int32_t>(rng() % 24),
                  sign * static_cast<int32_t>(rng() % 60), sign * static_cast<int32_t>(rng() % 60),
                  sign * static_cast<int32_t>(rng() % 1000000), w);
    };
    for (int i = 0; i < 20000; ++i) {
        const interval_dt a = random_value();
        const interval_dt b = random_value();
        interval_dt sum{}, diff{};
        // A failed call ends the test here, because the checks below need a computed result.
        ASSERT_EQ(interval_dt_add(&a, &b, &sum), 0) << show_word(0, a) << " + " << show_word(0, b);
        ASSERT_EQ(interval_dt_sub(&a, &b, &diff), 0);
        // The reference adds plain microsecond totals and uses no field carries, so a carry error
        // in the tested code cannot hide in the expected value.
        EXPECT_EQ(micros(sum), micros(a) + micros(b)) << show_word(0, a) << " + " << show_word(0, b);
        EXPECT_EQ(micros(diff), micros(a) - micros(b)) << show_word(0, a) << " - " << show_word(0, b);
        // The totals alone would accept 0 days 25 hours in place of 1 day 1 hour; this check pins
        // the split into fields.
        EXPECT_TRUE(normalised(sum)) << show_word(0, sum);
        EXPECT_TRUE(normalised(diff)) << show_word(0, diff);
    }
}

TEST(IntervalArith, DayTimeProductsAndQuotients)
{
    // This is 36 hours in all, and its word prints as 0x620. By 1.5 it gives 54 hours, or 2 days 6
    // hours; divided by 2 it gives 18 hours.
    const interval_dt d1h12 = dt(1, 12, 0, 0, 0, W(IV_DAY_TO_SECOND, 2, 0));
    struct Case {
        interval_dt a;
        double x;
        bool div;
        const char* want;
    };
    // Factors 1 and -1 leave the word at 0x620, while the other factors raise the leading
    // precision to 9. In the half row, half a day becomes 12 hours, half an hour 30 minutes, half
    // a minute 30 seconds and half a second 500000 microseconds. The last rows cover a result too
    // wide for its field, a factor beyond 2^63 and a factor that is not a number; each must give
    // an error and no value.
    const Case cases[] = {
        {d1h12, 1.5, false, "2 6:0:0.0 0x690"},
        {d1h12, -1, false, "-1 -12:0:0.0 0x620"}, /* the word is kept */
        {d1h12, 1, false, "1 12:0:0.0 0x620"},
        {d1h12, 2, true, "0 18:0:0.0 0x690"},
        {d1h12, 0, true, "-6117"},
        {dt(0, 0, 0, 0, 0, W(IV_DAY_TO_SECOND, 2, 0)), 0, true, "-6117"},
        /* Each field's fraction flows into the next: half of 1 01:01:01. */
        {dt(1, 1, 1, 1, 0, W(IV_DAY_TO_SECOND, 2, 6)), 0.5, false, "0 12:30:30.500000 0x696"},
        {dt(1, 1, 1, 1, 0, W(IV_DAY_TO_SECOND, 2, 6)), -0.5, false, "0 -12:-30:-30.-500000 0x696"},
        /* The cast into HOUR cuts the minutes without rounding. */
        {dt(0, 3, 0, 0, 0, W(IV_HOUR, 2)), 0.5, false, "0 1:0:0.0 0x790"},
        {dt(0, 25, 0, 0, 0, W(IV_HOUR, 2)), 2, false, "0 50:0:0.0 0x790"},
        {dt(0, 0, 0, 1, 0, W(IV_SECOND, 2, 6)), 1e13, false, "-6117"},
        {dt(1, 0, 0, 0, 0, W(IV_DAY, 2)), 1e19, false, "-6117"},
        {dt(1, 0, 0, 0, 0, W(IV_DAY, 2)), std::nan(""), false, "-6117"},
    };
    for (const Case& c : cases) {
        interval_dt out{};
        // The output pointer comes before the number in these calls, unlike the sums, where it is
        // last.
        const int32_t rc = c.div ? interval_dt_div(&c.a, &out, c.x) : interval_dt_mul(&c.a, &out, c.x);
        EXPECT_EQ(show_word(rc, out), c.want) << show_word(0, c.a) << (c.div ? " / " : " x ") << c.x;
    }
}

/* Integer products are exact: the total of k x a is k times a's total. */
TEST(IntervalArith, RandomIntegerProductsMatchTotals)
{
    std::mt19937_64 rng(61291);
    for (int i = 0; i < 20000; ++i) {
        const int sign = rng() % 2 ? 1 : -1;
        // With fewer than 10000 days and a factor of at most 1000 in magnitude, the product stays
        // below 10000000 days. It fits DAY(9), so an error from the call is a real failure, and
        // the reference total fits 64 bits.
        const interval_dt a = dt(sign * static_cast<int32_t>(rng() % 10000), sign * static_cast<int32_t>(rng() % 24),
                                 sign * static_cast<int32_t>(rng() % 60), sign * static_cast<int32_t>(rng() % 60),
                                 sign * static_cast<int32_t>(rng() % 1000000), W(IV_DAY_TO_SECOND, 9, 6));
        // The remainder is cast to int before 1000 is taken off, since the unsigned value would
        // wrap below zero. The range is -1000 to 1000, zero included.
        const int k = static_cast<int>(rng() % 2001) - 1000;
        interval_dt out{};
        ASSERT_EQ(interval_dt_mul(&a, &out, k), 0) << show_word(0, a) << " x " << k;
        // Equality is exact, with no tolerance: field times factor stays below 1e9 in magnitude,
        // which a double holds without loss.
        EXPECT_EQ(micros(out), k * micros(a)) << show_word(0, a) << " x " << k;
        EXPECT_TRUE(normalised(out)) << show_word(0, out);
    }
}

// Works on the count of months. Ten years are 120 months, and 0.05 of that is 6: YEAR TO MONTH
// keeps them, while YEAR has no place for them and gives 0. Seven months divided by 2 is 3.5 and
// is cut to 3.
TEST(IntervalArith, YearMonthProductsAndQuotients)
{
    struct Case {
        interval_ym a;
        double x;
        bool div;
        const char* want;
    };
    // The large rows pass different limits. 200000000 years are 2400000000 months, more than 32
    // bits hold, yet the result must survive. Times 5, 300000000 years become 1500000000, which
    // fits 32 bits but has ten digits. Times 10 they become 3000000000, which does not fit the
    // years field and gives a different code.
    const Case cases[] = {
        /* 6 months cut to the operand's kind without rounding. */
        {ym(10, 0, W(IV_YEAR, 2)), 0.05, false, "0 0 0x90"},
        {ym(10, 0, W(IV_YEAR_TO_MONTH, 2)), 0.05, false, "0 6 0x190"},
        {ym(1, 6, W(IV_YEAR_TO_MONTH, 2)), 2, false, "3 0 0x190"},
        {ym(1, 6, W(IV_YEAR_TO_MONTH, 2)), -1, false, "-1 -6 0x190"},
        {ym(0, 7, W(IV_MONTH, 2)), 3, false, "0 21 0x290"},
        {ym(0, 7, W(IV_MONTH, 2)), 2, true, "0 3 0x290"},
        {ym(1, 0, W(IV_YEAR, 2)), 0, true, "-6117"},
        {ym(1, 0, W(IV_YEAR, 2)), 1e18, false, "-6117"}, /* beyond 2^63 months */
        /* Beyond 32-bit months the intermediate is YEAR TO MONTH. */
        {ym(200000000, 0, W(IV_YEAR, 9)), 1, false, "200000000 0 0x90"},
        {ym(300000000, 0, W(IV_YEAR, 9)), 3, false, "900000000 0 0x90"},
        {ym(300000000, 0, W(IV_YEAR, 9)), 5, false, "-6117"}, /* past YEAR(9) */
        {ym(300000000, 0, W(IV_YEAR, 9)), 10, false, "-6102"}, /* years past 32 bits */
    };
    for (const Case& c : cases) {
        interval_ym out{};
        const int32_t rc = c.div ? interval_ym_div(&c.a, &out, c.x) : interval_ym_mul(&c.a, &out, c.x);
        EXPECT_EQ(show_word(rc, out), c.want) << show_word(0, c.a) << (c.div ? " / " : " x ") << c.x;
    }
}

TEST(IntervalArith, QuotientsOfTwoIntervals)
{
    int32_t q = 0;
    const interval_dt day = dt(1, 0, 0, 0, 0, W(IV_DAY, 2));
    const interval_dt seven_hours = dt(0, 7, 0, 0, 0, W(IV_HOUR, 2));
    const interval_dt minus_day = dt(-1, 0, 0, 0, 0, W(IV_DAY, 2));
    const interval_dt zero = dt(0, 0, 0, 0, 999999, W(IV_SECOND, 2, 6)); /* no whole second */
    const interval_dt second = dt(0, 0, 0, 1, 0, W(IV_SECOND, 2));
    const interval_dt minus_second = dt(0, 0, 0, -1, 0, W(IV_SECOND, 2));
    ASSERT_EQ(interval_dt_division(&day, &seven_hours, &q), 0);
    // 24 hours divided by 7 is about 3.43. The quotient is cut toward zero, which the next pair
    // confirms with -3 for the negative day.
    EXPECT_EQ(q, 3);
    ASSERT_EQ(interval_dt_division(&minus_day, &seven_hours, &q), 0);
    EXPECT_EQ(q, -3);
    ASSERT_EQ(interval_dt_division(&day, &minus_second, &q), 0);
    EXPECT_EQ(q, -86400);
    // The divisor is counted in whole seconds, so 999999 microseconds count as zero.
    EXPECT_EQ(interval_dt_division(&day, &zero, &q), ZQERR_DIVIDE_ZERO);
    /* 100,000 days in seconds do not fit the 32-bit quotient. */
    const interval_dt many = dt(100000, 0, 0, 0, 0, W(IV_DAY, 6));
    // The quotient would be 100000 x 86400 = 8640000000, above the limit of 2147483647.
    EXPECT_EQ(interval_dt_division(&many, &second, &q), ZQERR_DATA_OVERFLOW);

    const interval_ym a = ym(2, 6, W(IV_YEAR_TO_MONTH, 2));
    const interval_ym five = ym(0, 5, W(IV_MONTH, 2));
    const interval_ym none = ym(0, 0, W(IV_MONTH, 2));
    ASSERT_EQ(interval_ym_division(&a, &five, &q), 0);
    // Both operands are reduced to months first: 2-6 is 30 months, and 30 / 5 is 6. Against -7
    // months, 30 / -7 is about -4.29 and is cut to -4.
    EXPECT_EQ(q, 6);
    const interval_ym minus_seven = ym(0, -7, W(IV_MONTH, 2));
    ASSERT_EQ(interval_ym_division(&a, &minus_seven, &q), 0);
    EXPECT_EQ(q, -4);
    EXPECT_EQ(interval_ym_division(&a, &none, &q), ZQERR_DIVIDE_ZERO);
}

TEST(IntervalArith, FractionsOfAMonth)
{
    const uint32_t w = W(IV_MONTH, 2);
    struct Case {
        interval_ym a;
        const char* a_frac;
        interval_ym b;
        const char* b_frac;
        bool add;
        const char* want;
        const char* want_frac;
    };
    // The last row carries twice: 23.5 months plus 0.5 fills the month, and the resulting 24
    // months fill the second year.
    const Case cases[] = {
        {ym(0, 1, w), "0.2", ym(0, 0, w), "0.5", false, "0 0 0x290", "0.7"},
        {ym(0, 1, w), "0.6", ym(0, 0, w), "0.5", true, "0 2 0x290", "0.1"},
        {ym(0, 1, w), "0.25", ym(0, 0, w), "0.5", true, "0 1 0x290", "0.75"},
        {ym(0, 3, w), "0.5", ym(0, 1, w), "0.25", false, "0 2 0x290", "0.25"},
        {ym(1, 11, W(IV_YEAR_TO_MONTH, 2)), "0.5", ym(0, 0, w), "0.5", true, "2 0 0x190", "0"},
    };
    for (const Case& c : cases) {
        const xdec af = xdec_ref::from_text(c.a_frac);
        const xdec bf = xdec_ref::from_text(c.b_frac);
        interval_ym out{};
        xdec of;
        const int32_t rc = c.add ? interval_ym_add_with_pointpart(&c.a, &af, &c.b, &bf, &out, &of)
                                 : interval_ym_sub_with_pointpart(&c.a, &af, &c.b, &bf, &out, &of);
        const std::string what = show_word(0, c.a) + " + " + c.a_frac + (c.add ? " plus " : " minus ") +
                                 show_word(0, c.b) + " + " + c.b_frac;
        EXPECT_EQ(show_word(rc, out), c.want) << what;
        // Both sides go through the same canonical form, so the comparison does not depend on how
        // the decimal was built.
        EXPECT_EQ(xdec_ref::canon(of), xdec_ref::canon_text(c.want_frac)) << what;
        // The input fraction must still hold its own value after the call, because callers may use
        // it again.
        EXPECT_EQ(xdec_ref::canon(af), xdec_ref::canon_text(c.a_frac)) << "operand changed";
    }

    struct MulCase {
        interval_ym a;
        const char* frac;
        double x;
        bool div;
        const char* want;
        const char* want_frac;
    };
    // The fraction is scaled together with the months: 1.5 x 3 is 4.5, 1 / 2 is 0.5, and 12.5 x 2
    // is 25 months, or 2 years 1 month.
    const MulCase muls[] = {
        {ym(0, 1, w), "0.5", 3, false, "0 4 0x290", "0.5"},
        {ym(0, 1, w), "0", 2, true, "0 0 0x290", "0.5"},
        {ym(1, 0, W(IV_YEAR_TO_MONTH, 2)), "0.5", 2, false, "2 1 0x190", "0"},
        {ym(0, 1, w), "0.5", 0, true, "-6117", nullptr},
    };
    for (const MulCase& c : muls) {
        const xdec af = xdec_ref::from_text(c.frac);
        interval_ym out{};
        xdec of;
        const int32_t rc = c.div ? interval_ym_div_with_pointpart(nullptr, &c.a, &af, &out, &of, c.x)
                                 : interval_ym_mul_with_pointpart(nullptr, &c.a, &af, &out, &of, c.x);
        EXPECT_EQ(show_word(rc, out), c.want) << show_word(0, c.a) << " + " << c.frac << " by " << c.x;
        // The failing row has a null expected fraction, so the text must not be converted unless
        // the call succeeded.
        if (rc == 0) {
            EXPECT_EQ(xdec_ref::canon(of), xdec_ref::canon_text(c.want_frac)) << c.frac << " by " << c.x;
        }
    }
}

}  // namespace
