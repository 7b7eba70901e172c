/* Result types of binary operators: numeric widening and decimal
   precision, strings, binaries, date-time and interval arithmetic,
   concatenation and VECTORs, each against results worked by hand. */
#include <gtest/gtest.h>

#include <string>

#include "typ_fixture.h"
#include "types/dta_hook.h"
#include "types/dta_var.h"
#include "types/typ_result.h"

namespace {

using ziz_test::set_live;
using ziz_test::typ_desc;

// Works out the type of "l op r" with ntype_match and compares the code, length and scale with
// rows computed by hand. TypResult::check runs a table of such rows; tests that look at aux, at
// the rank hook or at a single helper call the functions directly. Results also depend on session
// parameters set with set_live and on global settings passed to dta_dll_var_init, so a test must
// put these in place before it runs its rows. The last test replaces fixed rows with exact 128-bit
// arithmetic on the largest operands.
constexpr uint16_t kCat = NTYPE_OP_CONCAT;
constexpr uint16_t kShl = NTYPE_OP_SHIFT_LEFT;

// op is wide enough for both plain characters such as '+' and the named operator codes. exact asks
// for a computed decimal precision: INT + DEC(10,2) gives DEC(13,2) with 1, but a decimal of
// length and scale 0 with 0. When rc is not 0 the last three members are mere fillers.
struct TypResCase {
    ntype l, r;
    uint16_t op;
    int32_t exact;
    int32_t rc;
    uint16_t code, len, scale;
};

class TypResult : public ziz_test::TypTest {
protected:
    // Runs each row through ntype_match with the same str_plus. aux is passed but not compared, so
    // tests that care about it make their own calls.
    void check(const TypResCase* cases, size_t n, int32_t str_plus = 0)
    {
        for (size_t i = 0; i < n; ++i) {
            const auto& c = cases[i];
            ntype res, aux;
            const int32_t rc =
                ntype_match(s(), &c.l, &c.r, c.op, &res, &aux, nullptr, str_plus, c.exact);
            // The operator is printed as a number, so '+' shows up as 43 in a failure message.
            const std::string what = "case " + std::to_string(i) + ": " +
                                     std::to_string(c.l.code) + " " + std::to_string(c.op) +
                                     " " + std::to_string(c.r.code);
            EXPECT_EQ(rc, c.rc) << what;
            // After a failure res has no agreed content, so the type is compared only when success
            // was both expected and returned.
            if (rc == 0 && c.rc == 0) {
                EXPECT_EQ(res.code, c.code) << what;
                EXPECT_EQ(res.len, c.len) << what;
                EXPECT_EQ(res.scale, c.scale) << what;
            }
        }
    }
};

const ntype kInt = typ_desc(7, 4), kBig = typ_desc(8, 8), kTiny = typ_desc(5, 1);
const ntype kBit = typ_desc(3, 1), kReal = typ_desc(10, 4), kDbl = typ_desc(11, 8);
// Length 0 means a decimal without a declared precision. It makes the result undeclared too: with
// DEC(10,2) it adds up to length 0 and scale 0.
const ntype kDec = typ_desc(9, 0, 0);

// A scale of 129 is the FLOAT marker and not a count of places; such an operand also gives a
// decimal of length and scale 0.
ntype dec(uint16_t p, uint16_t s) { return typ_desc(9, p, s); }

// INT counts as 10 digits and BIGINT as 19. A sum takes the larger integer part, one digit for the
// carry and the larger scale: INT + DEC(10,2) is 10 + 1 + 2 = 13, scale 2. A product adds
// precisions and scales: DEC(10,2) * BIGINT is 29, scale 2. Bitwise operators accept a decimal
// only with scale 0 and then give BIGINT.
TEST_F(TypResult, NumericResults)
{
    // Dividing two decimals takes scale s1 + p2 + 1, at least 6, and precision p1 - s1 + s2 +
    // scale: DEC(10,2) / DEC(12,5) has scale 15 and precision 8 + 5 + 15 = 28. An integer divisor
    // adds only 1 to the scale, so DEC(10,6) / INT is 4 + 7 = 11, scale 7. Operand order matters
    // for floats as well: INT + REAL gives DOUBLE, but REAL - BIGINT stays REAL.
    const TypResCase cases[] = {
        {kInt, dec(10, 2), '+', 1, 0, 9, 13, 2},
        {kInt, dec(10, 2), '+', 0, 0, 9, 0, 0},
        {kInt, dec(20, 2), '-', 1, 0, 9, 21, 2},
        {kBig, dec(10, 2), '+', 1, 0, 9, 22, 2},
        {kInt, dec(10, 2), '*', 1, 0, 9, 20, 2},
        {kInt, dec(10, 2), '/', 1, 0, 9, 23, 11},
        {kInt, dec(3, 1), '/', 1, 0, 9, 17, 6},
        {kInt, dec(10, 2), '%', 1, 0, 9, 10, 2},
        {kInt, dec(10, 0), '&', 1, 0, 8, 8, 0},
        {kInt, dec(10, 2), '&', 1, -6105, 0, 0, 0},
        {kInt, dec(10, 2), kShl, 1, 0, 8, 8, 0},
        {kInt, dec(10, 129), '+', 1, 0, 9, 0, 0},
        {dec(10, 2), kInt, '+', 1, 0, 9, 13, 2},
        {dec(30, 2), kInt, '+', 1, 0, 9, 31, 2},
        {dec(10, 2), kBig, '*', 1, 0, 9, 29, 2},
        {dec(10, 2), kInt, '/', 1, 0, 9, 14, 6},
        {dec(10, 6), kInt, '/', 1, 0, 9, 11, 7},
        {dec(10, 2), kTiny, '%', 1, 0, 9, 10, 2},
        {dec(10, 2), dec(10, 2), '*', 1, 0, 9, 20, 4},
        {dec(30, 10), dec(30, 10), '*', 1, 0, 9, 38, 6},
        {dec(38, 0), dec(38, 0), '+', 1, 0, 9, 38, 0},
        {dec(38, 0), dec(38, 10), '-', 1, 0, 9, 38, 0},
        {dec(10, 2), dec(12, 5), '+', 1, 0, 9, 14, 5},
        {dec(10, 2), dec(12, 5), '%', 1, 0, 9, 14, 5},
        {dec(10, 2), dec(12, 5), '/', 1, 0, 9, 28, 15},
        {dec(30, 2), dec(30, 20), '/', 1, 0, 9, 38, 6},
        {dec(10, 0), dec(12, 0), '|', 1, 0, 8, 8, 0},
        {dec(10, 1), dec(12, 0), '|', 1, -6105, 0, 0, 0},
        {dec(10, 129), dec(10, 2), '+', 1, 0, 9, 0, 0},
        {kDec, dec(10, 2), '+', 1, 0, 9, 0, 0},
        {dec(10, 2), kDbl, '+', 1, 0, 11, 8, 0},
        {dec(10, 129), kReal, '*', 1, 0, 9, 0, 0},
        {kInt, kTiny, '+', 0, 0, 7, 4, 0},
        {kTiny, kTiny, '*', 0, 0, 7, 4, 0},
        {kInt, kBig, '-', 0, 0, 8, 8, 0},
        {kBig, kInt, '%', 0, 0, 8, 8, 0},
        {kInt, kReal, '%', 0, 0, 10, 4, 0},
        {kInt, kReal, '+', 0, 0, 11, 8, 0},
        {kBig, kDbl, '/', 0, 0, 11, 8, 0},
        {kReal, kReal, '+', 0, 0, 10, 4, 0},
        {kReal, kDbl, '+', 0, 0, 11, 8, 0},
        {kReal, kBig, '-', 0, 0, 10, 4, 0},
        {kDbl, kInt, '%', 0, 0, 11, 8, 0},
        {kReal, kInt, '&', 0, -6105, 0, 0, 0},
        {kInt, kDbl, kShl, 0, -6105, 0, 0, 0},
        {kInt, kTiny, '~', 0, 0, 7, 4, 0},
        {kInt, dec(5, 0), '~', 0, -6105, 0, 0, 0},
        // BIT operands: bitwise and shifts give BIT, arithmetic is refused
        {kBit, kInt, '&', 0, 0, 3, 1, 0},
        {kInt, kBit, kShl, 0, 0, 3, 1, 0},
        {kBit, kInt, '+', 0, -6105, 0, 0, 0},
    };
    check(cases, std::size(cases));
}

TEST_F(TypResult, NumberModeTurnsDoubleIntoDecimal)
{
    // In this mode DEC + DOUBLE no longer yields DOUBLE but a decimal without precision. The
    // VARBINARY products lose their computed precision too; the same operands give DEC(22,2) and
    // DEC(13,2) when the mode is off.
    set_live(INI_PARA_NUMBER_MODE, 1);
    const TypResCase cases[] = {
        {dec(10, 2), kDbl, '+', 1, 0, 9, 0, 0},
        {typ_desc(18, 10), dec(8, 2), '*', 1, 0, 9, 0, 0},
        {dec(8, 2), typ_desc(18, 2), '*', 1, 0, 9, 0, 0},
    };
    check(cases, std::size(cases));
}

TEST_F(TypResult, DecimalPrecisionHelper)
{
    // a is the number of integer digits and s the wanted scale. If a + s exceeds 38, the integer
    // digits go first: 30 and 20 leave scale 8, 35 and 20 leave 3. A division keeps at least 6
    // places, so 35 and 20 then give 6. With more than 38 integer digits the scale drops to 6, or
    // stays at 4 if it was 4 and this is no division.
    struct Case {
        int32_t a, s, div;
        uint16_t len, scale;
    } cases[] = {
        {10, 2, 0, 12, 2}, {36, 2, 0, 38, 2}, {40, 20, 0, 38, 6}, {40, 4, 0, 38, 4},
        {40, 4, 1, 38, 6}, {30, 20, 0, 38, 8}, {35, 20, 0, 38, 3}, {35, 20, 1, 38, 6},
        {38, 0, 1, 38, 0},
    };
    for (const auto& c : cases) {
        uint16_t len = 0, scale = 0;
        ntype_adjust_dec_define(c.a, c.s, &len, &scale, c.div);
        EXPECT_EQ(len, c.len) << c.a << "," << c.s << "," << c.div;
        EXPECT_EQ(scale, c.scale) << c.a << "," << c.s << "," << c.div;
    }
    // The second lowest hex digit holds the leading precision and is raised to 9: 0x0326 becomes
    // 0x0396. A value already above 9, as in 0x03A6, is kept.
    EXPECT_EQ(ntype_interval_expand_prec(0x0326), 0x0396);
    EXPECT_EQ(ntype_interval_expand_prec(0x03A6), 0x03A6);
    const ntype a = dec(10, 3), b = dec(4, 7);
    EXPECT_EQ(ntype_get_max_prec(&a, &b), 7);
}

TEST_F(TypResult, StringsBinariesAndOtherOperands)
{
    // Two strings under '+' are added as numbers here, not joined, which gives a decimal without
    // precision.
    const ntype v1 = typ_desc(2, 1), v2 = typ_desc(2, 2), text = typ_desc(19, 32630);
    // Next to INT the length of the string decides how wide the result is: VARCHAR(12) gives
    // BIGINT, VARCHAR(20) a decimal. Two binaries under '+' are joined, 3 + 4 = 7 bytes, and other
    // arithmetic on them is refused. Code 12 is refused as a plain BLOB, but with the JSONB flag
    // 0x4000 it computes as DOUBLE, or as BIGINT for a shift.
    const TypResCase cases[] = {
        {v1, v2, '+', 0, 0, 9, 0, 0},
        {v1, v2, '*', 0, 0, 9, 0, 0},
        {v1, v2, '&', 0, -6105, 0, 0, 0},
        {text, v2, '+', 0, 0, 19, 32630, 0},
        {text, v2, '-', 0, -6105, 0, 0, 0},
        {typ_desc(18, 10), dec(8, 2), '*', 1, 0, 9, 22, 2},
        {dec(8, 2), typ_desc(18, 2), '*', 1, 0, 9, 13, 2},
        {dec(8, 2), typ_desc(18, 2), '+', 1, 0, 9, 8, 2},
        {dec(30, 20), typ_desc(17, 8), '*', 1, 0, 9, 38, 20},
        {kDec, typ_desc(17, 8), '*', 1, 0, 9, 0, 0},
        {kInt, typ_desc(17, 8), '+', 1, 0, 7, 4, 0},
        {typ_desc(17, 3), typ_desc(18, 4), '+', 0, 0, 18, 7, 0},
        {typ_desc(17, 3), typ_desc(18, 4), '-', 0, -6105, 0, 0, 0},
        {kInt, typ_desc(2, 20), '+', 0, 0, 9, 0, 0},
        {kInt, typ_desc(2, 12), '+', 0, 0, 8, 8, 0},
        {kBig, typ_desc(2, 2), '-', 0, 0, 8, 8, 0},
        {kTiny, typ_desc(2, 2), '*', 0, 0, 5, 1, 0},
        {typ_desc(25, 10), typ_desc(2, 2), '*', 0, 0, 9, 0, 0},
        {kReal, typ_desc(2, 2), '*', 0, 0, 10, 4, 0},
        {kInt, typ_desc(2, 2), '%', 0, 0, 8, 8, 0},
        {kInt, typ_desc(2, 2), '&', 0, 0, 7, 4, 0},
        {dec(5, 0), typ_desc(2, 2), '^', 0, 0, 8, 8, 0},
        {kReal, typ_desc(2, 2), '|', 0, -6105, 0, 0, 0},
        {kInt, text, '+', 0, -6105, 0, 0, 0},
        {kInt, typ_desc(12, 0, 0), '+', 0, -6105, 0, 0, 0},
        {typ_desc(12, 0, 0x4000), kInt, '+', 0, 0, 11, 8, 0},
        {typ_desc(12, 0, 0x4000), kInt, kShl, 0, 0, 8, 8, 0},
        {typ_desc(28, 12), kInt, '+', 0, -6105, 0, 0, 0},
        {typ_desc(13, 4), typ_desc(13, 4), '+', 0, -6105, 0, 0, 0},
        {typ_desc(54), kInt, '+', 0, 0, 54, 0, 0},
    };
    check(cases, std::size(cases));
}

TEST_F(TypResult, StringPlusStringByMode)
{
    const ntype v1 = typ_desc(2, 1), v2 = typ_desc(2, 2), unknown = typ_desc(0, 0, 0);
    // The ninth argument, 3 here, makes '+' on two strings a concatenation, and the fourth caps
    // its length: 400 + 300 = 700 is cut to 600. An operand of unknown length, 0, gives the full
    // 600.
    dta_dll_var_init(1000, 0, 0, 600, 1, 0, 0, 0, 3, 0, 0, 0, 0);
    const TypResCase mode3[] = {
        {v1, v2, '+', 0, 0, 2, 3, 0},
        {typ_desc(2, 400), typ_desc(2, 300), '+', 0, 0, 2, 600, 0},
        {v1, unknown, '+', 0, 0, 2, 600, 0},
    };
    check(mode3, std::size(mode3));
    // The ninth argument goes back to 0, so that the last case is joined because of str_plus
    // alone.
    dta_dll_var_init(1000, 0, 0, 600, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    const TypResCase forced[] = {{v1, v2, '+', 0, 0, 2, 3, 0}};
    check(forced, std::size(forced), 1);
}

TEST_F(TypResult, DateTimeArithmetic)
{
    const ntype date = typ_desc(14, 3), ts = typ_desc(16, 8, 3), ts2 = typ_desc(26, 9, 8);
    const ntype time = typ_desc(15, 5, 2), ttz = typ_desc(22, 7, 2), tstz = typ_desc(23, 10, 4);
    // The two day-time intervals differ only in the high byte of the qualifier, and that byte
    // decides which partner they fit: DATE takes the day one and refuses the hour one, TIME the
    // other way round.
    const ntype hour = typ_desc(21, 24, 0x0726), day = typ_desc(21, 24, 0x0326);
    const ntype ym = typ_desc(20, 12, 0x0126);
    // Differences change type: two DATEs give INT, a TIMESTAMP with a DATE or TIMESTAMP gives
    // DOUBLE, and two TIMEs or a side with a time zone give an interval with qualifier 0x696. Only
    // '-' depends on the order: DATE - INT is a DATE, while INT - DATE is refused.
    const TypResCase cases[] = {
        {date, date, '-', 0, 0, 7, 4, 0},
        {ts, ts2, '-', 0, 0, 11, 8, 0},
        {date, ts, '-', 0, 0, 11, 8, 0},
        {date, hour, '+', 0, -6105, 0, 0, 0},
        {date, day, '+', 0, 0, 14, 3, 0},
        {date, ym, '+', 0, 0, 14, 3, 0},
        {day, date, '+', 0, 0, 14, 3, 0},
        {hour, date, '+', 0, -6105, 0, 0, 0},
        {time, hour, '+', 0, 0, 15, 5, 2},
        {time, day, '+', 0, -6105, 0, 0, 0},
        {time, ym, '+', 0, -6105, 0, 0, 0},
        {ts, ym, '+', 0, 0, 16, 8, 3},
        {ts, kInt, '+', 0, 0, 16, 8, 3},
        {typ_desc(2, 10), ts, '+', 0, 0, 16, 8, 3},
        {ts, ts, '+', 0, -6105, 0, 0, 0},
        {ts, kInt, '*', 0, -6105, 0, 0, 0},
        {time, time, '-', 0, 0, 21, 24, 0x696},
        {ttz, ttz, '-', 0, 0, 21, 24, 0x696},
        {ttz, hour, '-', 0, 0, 22, 7, 2},
        {date, tstz, '-', 0, 0, 21, 24, 0x696},
        {date, kInt, '-', 0, 0, 14, 3, 0},
        {ts, tstz, '-', 0, 0, 21, 24, 0x696},
        {tstz, date, '-', 0, 0, 21, 24, 0x696},
        {tstz, typ_desc(2, 5), '-', 0, 0, 23, 10, 4},
        {tstz, day, '-', 0, 0, 23, 10, 4},
        {kInt, date, '-', 0, -6105, 0, 0, 0},
    };
    check(cases, std::size(cases));
}

TEST_F(TypResult, TimestampDifferenceUnderOracleDateFormats)
{
    // With both parameters set, a difference of timestamps becomes an interval and no longer a
    // DOUBLE. The lowest digit of its qualifier is the larger fraction precision: 3 against 8
    // gives 0x698, and 3 against a DATE gives 0x693. Only when both sides carry the 0x2000 flag
    // does DOUBLE remain.
    set_live(INI_PARA_COMPATIBLE_MODE, 2);
    set_live(INI_PARA_ORA_DATE_FMT, 1);
    const ntype ts3 = typ_desc(16, 8, 3), ts8 = typ_desc(26, 9, 8);
    const ntype ora_a = typ_desc(16, 8, 0x2000), ora_b = typ_desc(16, 8, 0x2000);
    const TypResCase cases[] = {
        {ts3, ts8, '-', 0, 0, 21, 24, 0x698},
        {ts3, typ_desc(14, 3), '-', 0, 0, 21, 24, 0x693},
        {ora_a, ora_b, '-', 0, 0, 11, 8, 0},
        {ora_a, ts3, '-', 0, 0, 21, 24, 0x693},
    };
    check(cases, std::size(cases));
}

TEST_F(TypResult, IntervalArithmetic)
{
    const ntype d2 = typ_desc(21, 24, 0x0326), d5 = typ_desc(21, 24, 0x0356);
    const ntype ym = typ_desc(20, 12, 0x0126), hour = typ_desc(21, 24, 0x0726);
    ntype res;
    ASSERT_EQ(ntype_match_for_interval(&d2, &d5, '+', &res), 0);
    EXPECT_EQ(res.code, 21);
    // Only the low byte is compared: precisions 2 and 5 both give way to 9. The field range in the
    // high byte is left open here.
    EXPECT_EQ(res.scale & 0xFF, 0x96);
    EXPECT_EQ(ntype_match_for_interval(&d2, &ym, '+', &res), -6105);
    // Scaling by a number widens the leading precision as well, 0x0726 to 0x0796. The number may
    // stand on either side of '*', but under '/' only on the right.
    ASSERT_EQ(ntype_match_for_interval(&kInt, &hour, '*', &res), 0);
    EXPECT_EQ(res.scale, 0x0796);
    ASSERT_EQ(ntype_match_for_interval(&hour, &kDbl, '/', &res), 0);
    EXPECT_EQ(res.scale, 0x0796);
    EXPECT_EQ(ntype_match_for_interval(&kInt, &hour, '/', &res), -6105);
    EXPECT_EQ(ntype_match_for_interval(&hour, &kInt, '%', &res), -6105);
}

TEST_F(TypResult, ConcatenationLengths)
{
    // Code 29 is the bare NULL. Under '+' it takes the type of an INT partner, and only for
    // concatenation may both sides be NULL.
    const ntype null = typ_desc(29), c5 = typ_desc(0, 5), c10 = typ_desc(0, 10);
    const ntype v5 = typ_desc(2, 5), text = typ_desc(19, 100), blob = typ_desc(12, 0);
    const ntype unknown = typ_desc(0, 0, 0);
    // Numbers count with their longest text: 4 for TINYINT (-128), 11 for INT and 20 for BIGINT,
    // so CHAR(5) with INT gives 5 + 11 = 16 and INT with BIGINT 31. An unknown length or a BLOB
    // gives 32767, which also caps 30000 + 30000.
    const TypResCase cases[] = {
        {null, kTiny, kCat, 0, 0, 2, 4, 0},
        {null, null, kCat, 0, 0, 2, 0, 0},
        {null, null, '+', 0, -6105, 0, 0, 0},
        {null, kInt, '+', 0, 0, 7, 4, 0},
        {null, text, kCat, 0, 0, 2, 32767, 0},
        {null, typ_desc(13, 4), kCat, 0, -6105, 0, 0, 0},
        {null, typ_desc(28, 12), '+', 0, -6105, 0, 0, 0},
        {null, typ_desc(2, 30), '-', 0, -6105, 0, 0, 0},
        {c5, v5, kCat, 0, 0, 2, 10, 0},
        {c5, c10, kCat, 0, 0, 2, 15, 0},
        {c5, unknown, kCat, 0, 0, 2, 32767, 0},
        {c5, kInt, kCat, 0, 0, 2, 16, 0},
        {unknown, kInt, kCat, 0, 0, 2, 32767, 0},
        {kInt, c5, kCat, 0, 0, 2, 16, 0},
        {c5, blob, kCat, 0, 0, 2, 32767, 0},
        {c5, text, kCat, 0, 0, 19, 32630, 0},
        {text, kInt, kCat, 0, 0, 2, 111, 0},
        {text, blob, kCat, 0, 0, 2, 32767, 0},
        {kInt, kBig, kCat, 0, 0, 2, 31, 0},
        {kInt, blob, kCat, 0, 0, 2, 32767, 0},
        {typ_desc(2, 30000), typ_desc(2, 30000), kCat, 0, 0, 2, 32767, 0},
        {typ_desc(13, 4), c5, kCat, 0, -6105, 0, 0, 0},
        {typ_desc(119), c5, kCat, 0, -6105, 0, 0, 0},
    };
    check(cases, std::size(cases));
}

TEST_F(TypResult, CharConcatenationUnderBlankSemantics)
{
    const ntype c3 = typ_desc(0, 3), c4 = typ_desc(0, 4), c5 = typ_desc(0, 5);
    // With the eleventh argument at 1, CHAR joined to CHAR stays fixed-length. The code follows
    // the summed length as in declarations: 3 + 4 = 7 keeps code 0, 3 + 5 = 8 moves to code 1. A
    // VARCHAR on one side still makes the result VARCHAR.
    dta_dll_var_init(1000, 0, 0, 1024, 1, 0, 0, 0, 0, 0, 1, 0, 0);
    const TypResCase cases[] = {
        {c3, c4, kCat, 0, 0, 0, 7, 0},
        {c3, c5, kCat, 0, 0, 1, 8, 0},
        {c3, typ_desc(0, 0, 0), kCat, 0, 0, 0, 0, 0},
        {c3, typ_desc(2, 4), kCat, 0, 0, 2, 7, 0},
    };
    check(cases, std::size(cases));
    // A ninth argument of 2 overrides the blank setting, and the same pair becomes VARCHAR at the
    // full 32767.
    dta_dll_var_init(1000, 0, 0, 1024, 1, 0, 0, 0, 2, 0, 1, 0, 0);
    const TypResCase oracle[] = {{c3, c4, kCat, 0, 0, 2, 32767, 0}};
    check(oracle, std::size(oracle));
    // This bit in the session brings the CHAR result back although the global settings are
    // unchanged. host_ belongs to the fixture object, so the bit ends with this test.
    host_.blk.option_word = 0x40000000u;
    const TypResCase opted[] = {{c3, c4, kCat, 0, 0, 0, 7, 0}};
    check(opted, std::size(opted));
}

// Indexed by element type. Type 2 ranks above type 3, so a choice by rank can be told from a
// choice by the larger number.
uint16_t typ_res_ranks[4] = {0, 5, 9, 3};
int32_t typ_res_rank_answer = 0;
int typ_res_rank_calls = 0;

// Stands in for the rank hook. Calls are counted even when they fail, rank is written only on
// success, and the mask keeps the index within the four entries.
int32_t typ_res_rank(void*, uint32_t elem, uint16_t* rank)
{
    ++typ_res_rank_calls;
    if (typ_res_rank_answer < 0)
        return typ_res_rank_answer;
    *rank = typ_res_ranks[elem & 3];
    return 0;
}

TEST_F(TypResult, VectorOperands)
{
    // The hook table is global, so the earlier entry is kept here and put back at the end of the
    // test.
    void* saved = global_dta_hook[DTA_HOOK_VECTOR_RANK];
    global_dta_hook[DTA_HOOK_VECTOR_RANK] = reinterpret_cast<void*>(&typ_res_rank);
    // The low byte 0x15 marks a VECTOR and the high byte is its element type; bare has 0 there,
    // meaning no type was declared.
    const ntype v1 = typ_desc(12, 3, 0x0115), v2 = typ_desc(12, 3, 0x0215);
    const ntype v3 = typ_desc(12, 3, 0x0315), bare = typ_desc(12, 3, 0x0015);
    const ntype str = typ_desc(2, 40);
    ntype res, aux;
    // Next to a string the VECTOR alone sets the result, and aux describes the string side.
    ASSERT_EQ(ntype_match(s(), &v1, &str, '+', &res, &aux, nullptr, 0, 0), 0);
    EXPECT_EQ(res.scale, 0x0115);
    EXPECT_EQ(aux.code, 2);
    ASSERT_EQ(ntype_match(s(), &v1, &v2, '-', &res, &aux, nullptr, 0, 0), 0);
    EXPECT_EQ(res.scale, 0x0215) << "the higher rank wins";
    EXPECT_EQ(aux.scale, 0x0215);
    ASSERT_EQ(ntype_match(s(), &v2, &v3, '*', &res, &aux, nullptr, 0, 0), 0);
    EXPECT_EQ(res.scale, 0x0215);
    // Reset so that the count covers only the next call, which must take the one declared element
    // type without asking for ranks.
    typ_res_rank_calls = 0;
    ASSERT_EQ(ntype_match(s(), &v2, &bare, '*', &res, &aux, nullptr, 0, 0), 0);
    EXPECT_EQ(res.scale, 0x0215);
    EXPECT_EQ(aux.code, 0) << "aux untouched when one side has no element type";
    EXPECT_EQ(typ_res_rank_calls, 0);
    // An operator that VECTORs do not support has its own code, -4554; an unfit partner such as a
    // plain BLOB gives the general -6105.
    EXPECT_EQ(ntype_match(s(), &v1, &v2, '/', &res, &aux, nullptr, 0, 0), -4554);
    const ntype blob = typ_desc(12, 0);
    EXPECT_EQ(ntype_match(s(), &v1, &blob, '+', &res, &aux, nullptr, 0, 0), -6105);
    // From here the hook fails, and its code must come back from ntype_match unaltered.
    typ_res_rank_answer = -7001;
    EXPECT_EQ(ntype_match(s(), &v1, &v2, '+', &res, &aux, nullptr, 0, 0), -7001);
    EXPECT_EQ(top(), -7001) << "the slot's failure is pushed";
    typ_res_rank_answer = 0;
    const ntype null = typ_desc(29);
    ASSERT_EQ(ntype_match(s(), &null, &v1, '+', &res, &aux, nullptr, 0, 0), 0);
    EXPECT_EQ(res.scale, 0x0115);
    global_dta_hook[DTA_HOOK_VECTOR_RANK] = saved;
}

TEST_F(TypResult, TypedNullResultNeedsAFittingOperator)
{
    // A single type is tested against the operator, without a second operand. VARCHAR passes '+'
    // and concatenation but not '-', a VECTOR passes '*' but not '%', and code 54 passes even '%'.
    struct Case {
        ntype d;
        uint16_t op;
        int32_t rc;
    } cases[] = {
        {typ_desc(54), '%', 0},       {kInt, '%', 0},           {typ_desc(2, 3), '%', -6105},
        {kInt, '&', 0},               {kDbl, '&', -6105},       {typ_desc(2, 3), '+', 0},
        {typ_desc(14, 3), '+', 0},    {typ_desc(14, 3), '-', 0}, {typ_desc(2, 3), '-', -6105},
        {typ_desc(2, 3), kCat, 0},    {kInt, kCat, -6105},      {typ_desc(12, 3, 0x15), '*', 0},
        {typ_desc(12, 3, 0x15), '%', -6105},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ntype_match_check_with_op(s(), &c.d, c.op), c.rc) << c.d.code << " " << c.op;
}

}  // namespace

namespace {

/* Decimal digits of a non-negative 128-bit integer. */
int typ_res_digits(__int128 v)
{
    // Zero has no digits by this count, because the loop does not run for it.
    int n = 0;
    for (; v > 0; v /= 10)
        ++n;
    return n;
}

__int128 typ_res_pow10(int k)
{
    // For k of 0 or less the result is 1. The largest value formed in the test below stays under
    // 10^34, well within 128 bits.
    __int128 v = 1;
    while (k-- > 0)
        v *= 10;
    return v;
}

}  // namespace

/* The largest operands of two decimals, added, subtracted and multiplied
   exactly: wherever the result type is not capped at 38 digits, the exact
   result fits its precision and scale. */
TEST_F(TypResult, MaximalDecimalOperandsFitUncappedResults)
{
    // The loops make 30 * 18 pairs of operands and three operators, 1620 cases in all. Each scale
    // is at most its precision, so the marker 129 never occurs.
    int checked = 0;
    for (int p1 = 1; p1 <= 18; p1 += 3)
        for (int s1 = 0; s1 <= p1; s1 += 2)
            for (int p2 = 1; p2 <= 18; p2 += 4)
                for (int s2 = 0; s2 <= p2; s2 += 3)
                    for (uint16_t op : {uint16_t('+'), uint16_t('-'), uint16_t('*')}) {
                        const ntype l = dec(uint16_t(p1), uint16_t(s1));
                        const ntype r = dec(uint16_t(p2), uint16_t(s2));
                        ntype res;
                        ASSERT_EQ(ntype_match(s(), &l, &r, op, &res, nullptr, nullptr, 0, 1), 0);
                        ASSERT_EQ(res.code, NTYPE_DEC);
                        // At the 38-digit cap places may have been given up, so an exact fit is no
                        // longer promised.
                        if (res.len >= 38)
                            continue;
                        // |a| <= (10^p1 - 1) / 10^s1 and |b| likewise
                        const __int128 a = typ_res_pow10(p1) - 1, b = typ_res_pow10(p2) - 1;
                        __int128 exact;
                        int scale;
                        if (op == '*') {
                            exact = a * b;
                            scale = s1 + s2;
                        } else {
                            // Addition first brings both operands to the common scale. The same
                            // sum serves for '-', whose largest magnitude arises from opposite
                            // signs. For DEC(4,2) and DEC(1,0) that is 9999 + 9 * 100 = 10899,
                            // three integer digits at scale 2, which just fits the result
                            // DEC(5,2).
                            scale = std::max(s1, s2);
                            exact = a * typ_res_pow10(scale - s1) + b * typ_res_pow10(scale - s2);
                        }
                        const int int_digits = std::max(0, typ_res_digits(exact) - scale);
                        const std::string what = "DEC(" + std::to_string(p1) + "," +
                                                 std::to_string(s1) + ") " + char(op) + " DEC(" +
                                                 std::to_string(p2) + "," + std::to_string(s2) + ")";
                        EXPECT_GE(res.scale, scale) << what;
                        // Integer digits are checked apart from the scale, since a sufficient
                        // total length could hide too few of them. The subtraction is done in int,
                        // so a scale above the length would turn negative and fail rather than
                        // wrap.
                        EXPECT_GE(res.len - res.scale, int_digits) << what;
                        ++checked;
                    }
    // Keeps the test from passing with nothing compared, should the skip above ever take most
    // cases.
    EXPECT_GT(checked, 300);
}
