/* Interval values: the stored records byte for byte, the precision check,
   sign normalisation and carries, the result kinds and precisions of an
   operation, the casts with and without rounding, the unit-wise addition
   and fraction rounding, and the order of normalised values. */
#include <gtest/gtest.h>

#include <cstring>

#include "scalar/interval.h"
#include "scalar/zqtime.h"

#include "interval_arith_support.h"

namespace {

using ziz_scalar_test::dt;
using ziz_scalar_test::W;



// Compares the five fields one by one, so a failure names the field. The type word is left out:
// expected values in the tables below carry a word of 0, and a test that cares about interval_qua
// checks it separately.
void expect_dt(const interval_dt& v, int32_t d, int32_t h, int32_t m, int32_t s, int32_t f)
{
    EXPECT_EQ(v.days, d);
    EXPECT_EQ(v.hours, h);
    EXPECT_EQ(v.minutes, m);
    EXPECT_EQ(v.seconds, s);
    EXPECT_EQ(v.fraction, f);
}

TEST(IntervalRecord, StoredFormsAreLittleEndianWordsWithTheTypeWordLast)
{
    /* -2 years 11 months, YEAR(2) TO MONTH: word 0x0126. */
    const interval_ym ym{-2, 11, 0x0126};
    // Negative fields are stored as two's complement, low byte first: -2 becomes FE FF FF FF, and
    // the word 0x0126 becomes 26 01 00 00. The word packs kind 1, leading precision 2 and second
    // precision 6 in its hexadecimal digits.
    const uint8_t ym_bytes[12] = {0xFE, 0xFF, 0xFF, 0xFF, 0x0B, 0x00, 0x00, 0x00,
                                  0x26, 0x01, 0x00, 0x00};
    uint8_t out[24];
    // The buffer has room for the larger record. The filler makes an overrun visible: the
    // year-month write must stop after 12 bytes, so byte 12 still reads 0xAA.
    std::memset(out, 0xAA, sizeof out);
    zq_interval_ym_write_to_rec(&ym, out);
    EXPECT_EQ(std::memcmp(out, ym_bytes, 12), 0);
    EXPECT_EQ(out[12], 0xAA);
    const interval_ym back = zq_interval_ym_read_from_rec(ym_bytes);
    EXPECT_EQ(back.years, -2);
    EXPECT_EQ(back.months, 11);
    EXPECT_EQ(back.interval_qua, 0x0126u);

    /* 1 day 02:03:04.500000, DAY(2) TO SECOND(3): word 0x0623. */
    const interval_dt v = dt(1, 2, 3, 4, 500000, 0x0623);
    // The fraction counts microseconds: 500000 is 0x07A120, stored as 20 A1 07 00. The word 0x0623
    // follows as 23 06 00 00.
    const uint8_t dt_bytes[24] = {0x01, 0, 0, 0, 0x02, 0, 0, 0, 0x03, 0,    0, 0,
                                  0x04, 0, 0, 0, 0x20, 0xA1, 0x07, 0, 0x23, 0x06, 0, 0};
    zq_interval_dt_write_to_rec(&v, out);
    EXPECT_EQ(std::memcmp(out, dt_bytes, 24), 0);
    const interval_dt r = zq_interval_dt_read_from_rec(dt_bytes);
    expect_dt(r, 1, 2, 3, 4, 500000);
    EXPECT_EQ(r.interval_qua, 0x0623u);
    // The structs in memory have the same size as their stored records, so a field added to either
    // struct breaks this check before it can break stored data.
    EXPECT_EQ(sizeof(interval_ym), static_cast<size_t>(IV_YM_REC_SIZE));
    EXPECT_EQ(sizeof(interval_dt), static_cast<size_t>(IV_DT_REC_SIZE));

    interval_dt c = v;
    // Clearing also wipes the type word. A cleared value therefore has kind 0, which is the code
    // of YEAR, and needs a new word before it is used as a day-time value again.
    zqdt_clear_interval_dt_info(&c);
    expect_dt(c, 0, 0, 0, 0, 0);
    EXPECT_EQ(c.interval_qua, 0u);
}

TEST(IntervalRecord, UselessFieldsAreZeroedByKind)
{
    // d to f are what should remain of 1, 2, 3, 4, 5. The five inputs differ from each other and
    // from zero, so a field kept, dropped or moved by mistake shows up.
    struct Case {
        int32_t kind;
        int32_t d, h, m, s, f;
    };
    const Case cases[] = {
        {IV_DAY, 1, 0, 0, 0, 0},         {IV_DAY_TO_HOUR, 1, 2, 0, 0, 0},
        {IV_DAY_TO_MINUTE, 1, 2, 3, 0, 0}, {IV_DAY_TO_SECOND, 1, 2, 3, 4, 5},
        {IV_HOUR, 0, 2, 0, 0, 0},        {IV_HOUR_TO_MINUTE, 0, 2, 3, 0, 0},
        {IV_HOUR_TO_SECOND, 0, 2, 3, 4, 5}, {IV_MINUTE, 0, 0, 3, 0, 0},
        {IV_MINUTE_TO_SECOND, 0, 0, 3, 4, 5}, {IV_SECOND, 0, 0, 0, 4, 5},
    };
    for (const Case& c : cases) {
        interval_dt v = dt(1, 2, 3, 4, 5, 0);
        // The kind comes from the argument; the value's own word is 0 here and plays no part. What
        // survives runs from the kind's first field to its last, and the fraction stays only
        // together with the seconds.
        interval_set_useless_field_zero(c.kind, &v);
        SCOPED_TRACE(c.kind);
        expect_dt(v, c.d, c.h, c.m, c.s, c.f);
    }
    interval_ym y{7, 5, 0};
    interval_set_useless_field_zero(IV_YEAR, &y);
    EXPECT_EQ(y.months, 0);
    EXPECT_EQ(y.years, 7);
    y = {7, 5, 0};
    interval_set_useless_field_zero(IV_MONTH, &y);
    EXPECT_EQ(y.years, 0);
    y = {7, 5, 0};
    interval_set_useless_field_zero(IV_YEAR_TO_MONTH, &y);
    // Both fields are checked in one number: 7 * 100 + 5 is 705 only when neither was zeroed.
    EXPECT_EQ(y.years * 100 + y.months, 705);
}

TEST(IntervalValidate, OnlyTheLeadingFieldIsCheckedAgainstItsPrecision)
{
    // own is the word inside the value and given the word it is checked against; IV_OWN_WORD as
    // given asks for a check against the value's own precision alone.
    struct Case {
        int32_t years, months;
        uint32_t own, given;
        int32_t rc;
    };
    // The limit works on the magnitude: precision 2 admits 99 and -99 but neither 100 nor -100.
    // Precision 0 admits only the value 0, and precision 10 admits 2147483647, the largest 32-bit
    // number.
    const Case ym[] = {
        {100, 0, W(IV_YEAR, 2, 6), IV_OWN_WORD, IV_ERR_OVERFLOW},
        {99, 0, W(IV_YEAR, 2, 6), IV_OWN_WORD, 0},
        {-99, -11, W(IV_YEAR_TO_MONTH, 2, 6), IV_OWN_WORD, 0},
        {-100, 0, W(IV_YEAR_TO_MONTH, 2, 6), IV_OWN_WORD, IV_ERR_OVERFLOW},
        {2147483647, 0, W(IV_YEAR, 10, 0), IV_OWN_WORD, 0},
        {1, 0, W(IV_YEAR, 0, 6), IV_OWN_WORD, IV_ERR_OVERFLOW},
        {0, 0, W(IV_YEAR, 0, 6), IV_OWN_WORD, 0},
        /* months of a YEAR TO MONTH value are not the leading field */
        {0, 5000, W(IV_YEAR_TO_MONTH, 1, 6), IV_OWN_WORD, 0},
        {0, 100, W(IV_MONTH, 2, 6), IV_OWN_WORD, IV_ERR_OVERFLOW},
        /* a given word: same kind and at least the value's precisions */
        {5, 0, W(IV_YEAR, 2, 6), W(IV_YEAR, 3, 6), 0},
        {5, 0, W(IV_YEAR, 2, 6), W(IV_YEAR, 1, 6), IV_ERR_OVERFLOW},
        {5, 0, W(IV_YEAR, 2, 6), W(IV_MONTH, 9, 6), IV_ERR_OVERFLOW},
    };
    for (const Case& c : ym) {
        const interval_ym v{c.years, c.months, c.own};
        EXPECT_EQ(interval_ym_validate(&v, c.given), c.rc) << c.years << " " << c.own;
    }
    const uint32_t own = W(IV_DAY_TO_SECOND, 2, 3);
    // The value carries second precision 3. A given word with 6 accepts it, one with 2 is too
    // narrow, and one of another kind is refused even though its precisions of 9 and 6 are larger.
    const interval_dt v = dt(99, 23, 59, 59, 999000, own);
    EXPECT_EQ(interval_dt_validate(&v, W(IV_DAY_TO_SECOND, 2, 6)), 0);
    EXPECT_EQ(interval_dt_validate(&v, W(IV_DAY_TO_SECOND, 2, 2)), IV_ERR_OVERFLOW);
    EXPECT_EQ(interval_dt_validate(&v, W(IV_HOUR_TO_SECOND, 9, 6)), IV_ERR_OVERFLOW);
    const interval_dt big = dt(100, 0, 0, 0, 0, own);
    EXPECT_EQ(interval_dt_validate(&big, IV_OWN_WORD), IV_ERR_OVERFLOW);
    /* hours lead HOUR TO SECOND; days of such a value are not looked at */
    const interval_dt hours = dt(5000, -99, 0, 0, 0, W(IV_HOUR_TO_SECOND, 2, 6));
    EXPECT_EQ(interval_dt_validate(&hours, IV_OWN_WORD), 0);
    // Precision 3 lets seconds run to 999 either way, so -1000 is one step too far.
    const interval_dt secs = dt(0, 0, 0, -1000, 0, W(IV_SECOND, 3, 6));
    EXPECT_EQ(interval_dt_validate(&secs, IV_OWN_WORD), IV_ERR_OVERFLOW);
}

TEST(IntervalNormalise, MixedSignsAreRebuiltFromTheTotal)
{
    // The word in the input matters, because its kind decides into which fields the total is put
    // back. The word of out stays 0 and is not compared.
    struct Case {
        interval_dt in;
        interval_dt out;
    };
    // One day less one hour is 86400 - 3600 = 82800 seconds, which gives 23 hours. 30000 days are
    // 2592000000 seconds, more than a signed 32-bit number holds. When the total is negative the
    // fields all turn negative: -1 day plus a quarter second is -23:59:59.75. A narrower kind
    // collects the total in its leading field, so one day less one minute becomes 1439 in a MINUTE
    // value.
    const Case cases[] = {
        {dt(1, -1, 0, 0, 0, W(IV_DAY_TO_HOUR, 9, 0)), dt(0, 23, 0, 0, 0, 0)},
        {dt(0, 1, 0, -30, 0, W(IV_HOUR_TO_SECOND, 9, 6)), dt(0, 0, 59, 30, 0, 0)},
        /* the total passes 32-bit seconds */
        {dt(30000, -1, 0, 0, 0, W(IV_DAY_TO_HOUR, 9, 0)), dt(29999, 23, 0, 0, 0, 0)},
        {dt(0, 0, 0, 1, -250000, W(IV_SECOND, 9, 6)), dt(0, 0, 0, 0, 750000, 0)},
        {dt(-1, 0, 0, 0, 250000, W(IV_DAY_TO_SECOND, 9, 6)), dt(0, -23, -59, -59, -750000, 0)},
        {dt(1, -1, 0, 0, 0, W(IV_HOUR, 9, 0)), dt(0, 23, 0, 0, 0, 0)},
        {dt(1, 0, -1, 0, 0, W(IV_MINUTE, 9, 0)), dt(0, 0, 1439, 0, 0, 0)},
        {dt(1, 0, 0, -1, 0, W(IV_SECOND, 9, 0)), dt(0, 0, 0, 86399, 0, 0)},
        /* one sign throughout: untouched, carries included */
        {dt(0, 30, 0, 0, 0, W(IV_DAY_TO_HOUR, 9, 0)), dt(0, 30, 0, 0, 0, 0)},
        {dt(-1, -30, 0, 0, 0, W(IV_DAY_TO_HOUR, 9, 0)), dt(-1, -30, 0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        interval_dt v = c.in;
        // The function rewrites the value in place, hence the copy; the table row stays intact for
        // the trace below.
        zqtime_format_time_sign(&v);
        SCOPED_TRACE(testing::Message() << c.in.days << " " << c.in.hours << " " << c.in.seconds);
        expect_dt(v, c.out.days, c.out.hours, c.out.minutes, c.out.seconds, c.out.fraction);
    }
}

TEST(IntervalNormalise, CarriesStayWithinTheKind)
{
    // Unlike the sign step tested above, zqtime_format_time_ex does carry values whose fields
    // share one sign.
    struct Case {
        interval_dt in;
        interval_dt out;
    };
    // Each carry stops at the kind's leading field: 5 minutes and 3600 seconds become 65 minutes
    // in MINUTE TO SECOND, not 1 hour 5. A full microsecond count starts the chain, so 23:59:59
    // with a fraction of 1000000 ends as exactly one day, and 30:59:59 with 2500000 ends as
    // 31:00:01.5. Negative values carry towards a more negative lead.
    const Case cases[] = {
        {dt(0, 49, 0, 0, 0, W(IV_DAY_TO_HOUR, 9, 0)), dt(2, 1, 0, 0, 0, 0)},
        {dt(0, 23, 61, 0, 0, W(IV_DAY_TO_MINUTE, 9, 0)), dt(1, 0, 1, 0, 0, 0)},
        {dt(0, 23, 59, 59, 1000000, W(IV_DAY_TO_SECOND, 9, 6)), dt(1, 0, 0, 0, 0, 0)},
        {dt(0, -23, -59, -60, 0, W(IV_DAY_TO_SECOND, 9, 6)), dt(-1, 0, 0, 0, 0, 0)},
        {dt(0, 30, 125, 0, 0, W(IV_HOUR_TO_MINUTE, 9, 0)), dt(0, 32, 5, 0, 0, 0)},
        {dt(0, 30, 59, 59, 2500000, W(IV_HOUR_TO_SECOND, 9, 6)), dt(0, 31, 0, 1, 500000, 0)},
        {dt(0, 0, 5, 3600, 0, W(IV_MINUTE_TO_SECOND, 9, 6)), dt(0, 0, 65, 0, 0, 0)},
        /* kinds of one field are left alone */
        {dt(0, 0, 0, 3600, 0, W(IV_SECOND, 9, 6)), dt(0, 0, 0, 3600, 0, 0)},
        {dt(0, 48, 0, 0, 0, W(IV_HOUR, 9, 0)), dt(0, 48, 0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        interval_dt v = c.in;
        zqtime_format_time_ex(&v);
        SCOPED_TRACE(iv_qua_kind(c.in.interval_qua));
        expect_dt(v, c.out.days, c.out.hours, c.out.minutes, c.out.seconds, c.out.fraction);
    }
}

TEST(IntervalSums, TotalsInMonthsAndWholeSeconds)
{
    // -3 * 12 - 5 = -41; both fields carry the sign, so they are simply added.
    const interval_ym ym{-3, -5, 0};
    EXPECT_EQ(zqtime_iv_ym_sum(&ym), -41);
    // The fraction adds only its whole seconds: 1999999 microseconds count as 1. The hour, minute
    // and second make 3661, and the days need 64-bit arithmetic, which is why the expected product
    // has an LL factor.
    const interval_dt v = dt(30000, 1, 1, 1, 1999999, 0);
    EXPECT_EQ(zqtime_iv_dt_sum(&v), 30000LL * 86400 + 3661 + 1);
    // Minus one and a half seconds gives -1: the part below a second is cut towards zero, while
    // rounding down would give -2.
    const interval_dt n = dt(0, 0, 0, -1, -500000, 0);
    EXPECT_EQ(zqtime_iv_dt_sum(&n), -1);
}

TEST(IntervalOpMap, ResultKindsRunFromTheHigherLeadToTheLowerLast)
{
    /* Written from the field spans of the kinds:
       Y YM M | D DH DM DS H HM HS MI MIS S */
    constexpr int Y = 0, YM = 1, M = 2, D = 3, DH = 4, DM = 5, DS = 6, H = 7, HM = 8, HS = 9,
                  MI = 10, MIS = 11, S = 12;
    // The result starts at the higher of the two leading fields and ends at the lower of the two
    // last ones: DAY with SECOND gives DAY TO SECOND, and HOUR with MINUTE gives HOUR TO MINUTE.
    // Pairs across the two families hold 0, the same number as YEAR, so the table alone cannot
    // tell a refused pair from YEAR with YEAR; that takes a look at the operand kinds.
    const int expected[13][13] = {
        /* Y   */ {Y, YM, YM, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        /* YM  */ {YM, YM, YM, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        /* M   */ {YM, YM, M, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        /* D   */ {0, 0, 0, D, DH, DM, DS, DH, DM, DS, DM, DS, DS},
        /* DH  */ {0, 0, 0, DH, DH, DM, DS, DH, DM, DS, DM, DS, DS},
        /* DM  */ {0, 0, 0, DM, DM, DM, DS, DM, DM, DS, DM, DS, DS},
        /* DS  */ {0, 0, 0, DS, DS, DS, DS, DS, DS, DS, DS, DS, DS},
        /* H   */ {0, 0, 0, DH, DH, DM, DS, H, HM, HS, HM, HS, HS},
        /* HM  */ {0, 0, 0, DM, DM, DM, DS, HM, HM, HS, HM, HS, HS},
        /* HS  */ {0, 0, 0, DS, DS, DS, DS, HS, HS, HS, HS, HS, HS},
        /* MI  */ {0, 0, 0, DM, DM, DM, DS, HM, HM, HS, MI, MIS, MIS},
        /* MIS */ {0, 0, 0, DS, DS, DS, DS, HS, HS, HS, MIS, MIS, MIS},
        /* S   */ {0, 0, 0, DS, DS, DS, DS, HS, HS, HS, MIS, MIS, S},
    };
    for (int a = 0; a < 13; ++a) {
        for (int b = 0; b < 13; ++b)
            EXPECT_EQ(zqtime_interval_op_map[a][b], expected[a][b]) << a << " " << b;
    }
    // get_lead_qua answers the code of the single-field kind that names the first field: 3 for the
    // four kinds led by days, 7 for those led by hours. Code 13 and the far larger 200 both answer
    // 13, so input past the last kind does not read outside a table.
    const int lead[14] = {0, 0, 2, 3, 3, 3, 3, 7, 7, 7, 10, 10, 12, 13};
    for (int k = 0; k < 14; ++k)
        EXPECT_EQ(get_lead_qua(k), lead[k]) << k;
    EXPECT_EQ(get_lead_qua(200), 13);
}

TEST(IntervalOpMap, ResultPrecisions)
{
    struct Case {
        uint32_t a, b, out;
    };
    // The leading precision comes from the operand that owns the result's leading field, whichever
    // side it stands on: HOUR(4) with DAY(2) gives DAY(2) TO HOUR, and the 4 is dropped. The
    // second precision is the larger of the two, so 0 and 2 give 2, and 6 and 3 give 6.
    const Case cases[] = {
        {W(IV_DAY_TO_HOUR, 3, 0), W(IV_MINUTE_TO_SECOND, 5, 2), W(IV_DAY_TO_SECOND, 3, 2)},
        {W(IV_HOUR, 4, 0), W(IV_DAY, 2, 0), W(IV_DAY_TO_HOUR, 2, 0)},
        /* same leading field: the larger leading precision */
        {W(IV_DAY, 2, 6), W(IV_DAY_TO_SECOND, 7, 3), W(IV_DAY_TO_SECOND, 7, 6)},
        {W(IV_YEAR, 4, 6), W(IV_MONTH, 8, 6), W(IV_YEAR_TO_MONTH, 4, 6)},
        {W(IV_MONTH, 8, 6), W(IV_YEAR, 4, 6), W(IV_YEAR_TO_MONTH, 4, 6)},
        /* across the families: kind 0, whose leading field is a's */
        {W(IV_YEAR, 4, 6), W(IV_DAY, 8, 6), W(IV_YEAR, 4, 6)},
    };
    for (const Case& c : cases) {
        // Reset for each row, so a call that writes nothing cannot pass with the previous result.
        uint32_t out = 0;
        get_interval_op_prec(c.a, c.b, &out);
        EXPECT_EQ(out, c.out) << std::hex << c.a << " " << c.b;
    }
    // Widening raises the leading precision to 9 and keeps the kind and second precision; a word
    // already at 9 comes back unchanged.
    EXPECT_EQ(interval_expand_prec(W(IV_DAY_TO_SECOND, 2, 3)), W(IV_DAY_TO_SECOND, 9, 3));
    EXPECT_EQ(interval_expand_prec(W(IV_SECOND, 9, 1)), W(IV_SECOND, 9, 1));
}

TEST(IntervalCast, DayTimeTargetsWithAndWithoutRounding)
{
    // target is put into the output's word before the cast, which reads it as the wanted type.
    // rounding chooses between rounding at the last kept field and dropping what lies below it.
    struct Case {
        interval_dt src;
        uint32_t target;
        int32_t rounding;
        interval_dt want;
        int32_t rc;
    };
    const uint32_t ds6 = W(IV_DAY_TO_SECOND, 9, 6);
    const uint32_t day = W(IV_DAY, 9, 6);
    // Half a unit rounds away from zero: 1 day 12 hours becomes 2 days and its negative -2, while
    // 11:59:59 stays below the half. Rounding 23:59:59.999999 to two digits carries up to a full
    // day; without rounding all six digits stay, though the target has second precision 2. Fields
    // above the target's lead are folded in: 2 days 3 hours are 51 hours, with 4 minutes 3064
    // minutes, and 1:02:03 is 3723 seconds.
    const Case cases[] = {
        {dt(1, 11, 59, 59, 0, ds6), day, 1, dt(1, 0, 0, 0, 0, 0), 0},
        {dt(1, 12, 0, 0, 0, ds6), day, 1, dt(2, 0, 0, 0, 0, 0), 0},
        {dt(-1, -12, 0, 0, 0, ds6), day, 1, dt(-2, 0, 0, 0, 0, 0), 0},
        {dt(1, 11, 59, 59, 0, ds6), day, 0, dt(1, 0, 0, 0, 0, 0), 0},
        {dt(1, 12, 0, 0, 0, ds6), day, 0, dt(1, 0, 0, 0, 0, 0), 0},
        {dt(-1, -12, 0, 0, 0, ds6), day, 0, dt(-1, 0, 0, 0, 0, 0), 0},
        {dt(0, 23, 59, 59, 999999, ds6), W(IV_DAY_TO_SECOND, 9, 2), 1, dt(1, 0, 0, 0, 0, 0), 0},
        {dt(0, 23, 59, 59, 999999, ds6), W(IV_DAY_TO_SECOND, 9, 2), 0,
         dt(0, 23, 59, 59, 999999, 0), 0},
        {dt(0, 23, 30, 0, 0, ds6), W(IV_DAY_TO_HOUR, 9, 6), 1, dt(1, 0, 0, 0, 0, 0), 0},
        {dt(0, 23, 59, 30, 0, ds6), W(IV_DAY_TO_MINUTE, 9, 6), 1, dt(1, 0, 0, 0, 0, 0), 0},
        {dt(2, 3, 4, 5, 6, ds6), W(IV_HOUR_TO_SECOND, 9, 6), 0, dt(0, 51, 4, 5, 6, 0), 0},
        {dt(2, 3, 4, 5, 6, ds6), W(IV_MINUTE_TO_SECOND, 9, 6), 0, dt(0, 0, 3064, 5, 6, 0), 0},
        {dt(0, 1, 2, 3, 0, ds6), W(IV_SECOND, 9, 6), 0, dt(0, 0, 0, 3723, 0, 0), 0},
        {dt(0, 1, 2, 30, 0, ds6), W(IV_MINUTE, 9, 6), 1, dt(0, 0, 63, 0, 0, 0), 0},
        {dt(0, 1, 29, 0, 0, ds6), W(IV_HOUR, 9, 6), 1, dt(0, 1, 0, 0, 0, 0), 0},
        {dt(0, 1, 30, 0, 0, ds6), W(IV_HOUR, 9, 6), 1, dt(0, 2, 0, 0, 0, 0), 0},
        /* leading precision too small; a leading total beyond 32 bits */
        {dt(100, 0, 0, 0, 0, ds6), W(IV_DAY, 2, 6), 0, dt(100, 0, 0, 0, 0, 0), IV_ERR_OVERFLOW},
        {dt(999999999, 0, 0, 0, 0, ds6), W(IV_SECOND, 9, 6), 0, dt(0, 0, 0, 0, 0, 0),
         IV_ERR_OVERFLOW},
    };
    for (const Case& c : cases) {
        interval_dt out{};
        out.interval_qua = c.target;
        // src stays const and the result goes to out, whose word must be set first: it is input as
        // well as output.
        const int32_t rc = cast_interval_dt(&out, &c.src, c.rounding);
        SCOPED_TRACE(testing::Message() << std::hex << c.target << " from " << std::dec
                                        << c.src.days << " " << c.src.hours << ":"
                                        << c.src.minutes << ":" << c.src.seconds << " r"
                                        << c.rounding);
        EXPECT_EQ(rc, c.rc);
        // Fields are compared only after success, so the wanted fields in the overflow rows have
        // no effect.
        if (rc == 0 && c.rc == 0) {
            expect_dt(out, c.want.days, c.want.hours, c.want.minutes, c.want.seconds,
                      c.want.fraction);
            EXPECT_EQ(out.interval_qua, c.target);
        }
    }
    /* An output word of kind 0 takes the source's word. */
    interval_dt out{};
    // out starts with a zero word. Kind 0 is YEAR, which a day-time value cannot have, so it
    // stands for no target given: the value passes through whole and takes over the source's word.
    const interval_dt src = dt(1, 2, 3, 4, 5, ds6);
    ASSERT_EQ(cast_interval_dt(&out, &src, 1), 0);
    expect_dt(out, 1, 2, 3, 4, 5);
    EXPECT_EQ(out.interval_qua, ds6);
}

TEST(IntervalCast, YearMonthTargets)
{
    struct Case {
        int32_t years, months;
        uint32_t target;
        int32_t rounding;
        int32_t want_years, want_months, rc;
    };
    // Six months is half a year and rounds away from zero, so 1-6 becomes 2 and -1-6 becomes -2,
    // while 1-5 stays 1. Months of 12 and more are carried, 30 giving 2-6. 200000000 years make
    // 2400000000 months, beyond 32 bits. The precision is checked after rounding: 99-6 fits
    // YEAR(2) until it is rounded to 100.
    const Case cases[] = {
        {1, 6, W(IV_YEAR, 9, 6), 1, 2, 0, 0},
        {1, 6, W(IV_YEAR, 9, 6), 0, 1, 0, 0},
        {1, 5, W(IV_YEAR, 9, 6), 1, 1, 0, 0},
        {-1, -6, W(IV_YEAR, 9, 6), 1, -2, 0, 0},
        {1, 6, W(IV_MONTH, 9, 6), 1, 0, 18, 0},
        {0, 30, W(IV_YEAR_TO_MONTH, 9, 6), 0, 2, 6, 0},
        {0, -30, W(IV_YEAR_TO_MONTH, 9, 6), 0, -2, -6, 0},
        {200000000, 0, W(IV_MONTH, 9, 6), 0, 0, 0, IV_ERR_OVERFLOW},
        {99, 6, W(IV_YEAR, 2, 6), 1, 100, 0, IV_ERR_OVERFLOW},
    };
    for (const Case& c : cases) {
        // The source has the widest leading precision, so an overflow reported here is due to the
        // target.
        const interval_ym src{c.years, c.months, W(IV_YEAR_TO_MONTH, 9, 6)};
        interval_ym out{0, 0, c.target};
        const int32_t rc = cast_interval_ym(&out, &src, c.rounding);
        SCOPED_TRACE(testing::Message() << c.years << "-" << c.months << " to " << std::hex
                                        << c.target);
        EXPECT_EQ(rc, c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(out.years, c.want_years);
            EXPECT_EQ(out.months, c.want_months);
        }
    }
}

TEST(IntervalAdd, UnitWiseCarriesStopAtTheLeadingField)
{
    // amount is 64 bits wide so that a day count beyond 32 bits reaches the function and can be
    // refused there. lead_max is the largest leading value still allowed, itself included.
    struct Case {
        int32_t kind, datepart;
        int64_t amount;
        int32_t lead_max;
        interval_dt in, out;
        int32_t rc;
    };
    // Sums carry upward: 30 + 90 seconds become 2 minutes. The limit is inclusive, so 70 + 29
    // hours passes at 99 and 70 + 30 does not. Under the millisecond date part the amount counts
    // microseconds: 700000 + 1500000 gives 2.2 seconds. 3000000000 days get an error code of their
    // own. Adding 0 succeeds even though the 5 days already exceed the lead_max of 0.
    const Case cases[] = {
        {IV_MINUTE_TO_SECOND, ZQTIME_DP_SECOND, 90, 999999999, dt(0, 0, 0, 30, 0, 0),
         dt(0, 0, 2, 0, 0, 0), 0},
        {IV_SECOND, ZQTIME_DP_SECOND, 1, 999999999, dt(0, 0, 0, 999999999, 0, 0),
         dt(0, 0, 0, 999999999, 0, 0), IV_ERR_LEAD_OVERFLOW},
        {IV_DAY_TO_SECOND, ZQTIME_DP_SECOND, 1, 99, dt(0, 23, 59, 59, 0, 0),
         dt(1, 0, 0, 0, 0, 0), 0},
        {IV_DAY_TO_SECOND, ZQTIME_DP_SECOND, 1, 99, dt(99, 23, 59, 59, 0, 0),
         dt(99, 23, 59, 59, 0, 0), IV_ERR_LEAD_OVERFLOW},
        /* floor division: taking a second off 0 borrows from the days */
        {IV_DAY_TO_SECOND, ZQTIME_DP_SECOND, -1, 99, dt(1, 0, 0, 0, 0, 0),
         dt(0, 23, 59, 59, 0, 0), 0},
        {IV_HOUR_TO_MINUTE, ZQTIME_DP_MINUTE, 150, 99, dt(0, 1, 45, 0, 0, 0),
         dt(0, 4, 15, 0, 0, 0), 0},
        {IV_HOUR, ZQTIME_DP_HOUR, 30, 99, dt(0, 70, 0, 0, 0, 0), dt(0, 70, 0, 0, 0, 0),
         IV_ERR_LEAD_OVERFLOW},
        {IV_HOUR, ZQTIME_DP_HOUR, 29, 99, dt(0, 70, 0, 0, 0, 0), dt(0, 99, 0, 0, 0, 0), 0},
        {IV_DAY_TO_SECOND, ZQTIME_DP_MILLISECOND, 1500000, 99, dt(0, 0, 0, 0, 700000, 0),
         dt(0, 0, 0, 2, 200000, 0), 0},
        {IV_DAY_TO_SECOND, ZQTIME_DP_MILLISECOND, -800000, 99, dt(0, 0, 0, 1, 700000, 0),
         dt(0, 0, 0, 0, 900000, 0), 0},
        {IV_DAY, ZQTIME_DP_DAY, 3000000000LL, 999999999, dt(0, 0, 0, 0, 0, 0),
         dt(0, 0, 0, 0, 0, 0), IV_ERR_DAY_AMOUNT},
        {IV_DAY, ZQTIME_DP_DAY, 0, 0, dt(5, 0, 0, 0, 0, 0), dt(5, 0, 0, 0, 0, 0), 0},
    };
    for (const Case& c : cases) {
        interval_dt v = c.in;
        // The fields go in as five separate pointers, so the function sees no type word; the kind
        // that limits the carries is the last argument.
        const int32_t rc = zq_interval_add_by_fmt_inl(&v.days, &v.hours, &v.minutes, &v.seconds,
                                                      &v.fraction, c.datepart, c.amount,
                                                      c.lead_max, c.kind);
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " + " << c.amount);
        EXPECT_EQ(rc, c.rc);
        /* fields are written only on success */
        expect_dt(v, c.out.days, c.out.hours, c.out.minutes, c.out.seconds, c.out.fraction);
    }
}

TEST(IntervalRound, FractionsRoundHalfUpAndCarryWithTheirSign)
{
    // src_digits is the number of fraction digits the source had, target the number to keep.
    // round_digit is the digit that followed the source's last one, used when there is nothing
    // left to cut.
    struct Case {
        interval_dt in;
        int32_t src_digits, round_digit, target, lead_max, kind;
        interval_dt out;
        int32_t rc;
    };
    // Three branches are covered. With equal counts at precision 6, a round digit of 5 lifts
    // 123456 to 123457 and a 4 does not; at precision 2 even a 9 is ignored. With more source
    // digits, 999500 at three digits becomes a full second while 999499 falls to 999000. Negative
    // values round away from zero, -5.45 to -5.5. The last row would need 100 seconds where 99 is
    // the limit.
    const Case cases[] = {
        /* fewer source digits than the target: untouched */
        {dt(0, 0, 0, 1, 120000, 0), 2, 0, 6, 99, IV_SECOND, dt(0, 0, 0, 1, 120000, 0), 0},
        /* as many: only the round digit, only at precision 6 */
        {dt(0, 0, 0, 1, 123456, 0), 6, 5, 6, 99, IV_SECOND, dt(0, 0, 0, 1, 123457, 0), 0},
        {dt(0, 0, 0, 1, 123456, 0), 6, 4, 6, 99, IV_SECOND, dt(0, 0, 0, 1, 123456, 0), 0},
        {dt(0, 0, 0, 1, 120000, 0), 2, 9, 2, 99, IV_SECOND, dt(0, 0, 0, 1, 120000, 0), 0},
        /* more: half up at the target, carrying into the seconds */
        {dt(0, 0, 0, 0, 999500, 0), 4, 0, 3, 99, IV_DAY_TO_SECOND, dt(0, 0, 0, 1, 0, 0), 0},
        {dt(0, 0, 0, 0, 999499, 0), 6, 0, 3, 99, IV_DAY_TO_SECOND, dt(0, 0, 0, 0, 999000, 0), 0},
        {dt(0, -23, -59, -59, -999999, 0), 6, 0, 2, 99, IV_DAY_TO_SECOND,
         dt(-1, 0, 0, 0, 0, 0), 0},
        {dt(0, 0, 0, -5, -450000, 0), 6, 0, 1, 99, IV_SECOND, dt(0, 0, 0, -5, -500000, 0), 0},
        {dt(0, 0, 0, 99, 999999, 0), 6, 0, 0, 99, IV_SECOND, dt(0, 0, 0, 99, 999999, 0),
         IV_ERR_LEAD_OVERFLOW},
    };
    for (const Case& c : cases) {
        interval_dt v = c.in;
        const int32_t rc = zq_interval_round(&v.days, &v.hours, &v.minutes, &v.seconds,
                                             &v.fraction, c.src_digits, c.round_digit, c.target,
                                             c.lead_max, c.kind);
        SCOPED_TRACE(testing::Message() << c.in.seconds << "." << c.in.fraction << " to "
                                        << c.target);
        EXPECT_EQ(rc, c.rc);
        // After an error only the code is checked, not the fields.
        if (rc == 0)
            expect_dt(v, c.out.days, c.out.hours, c.out.minutes, c.out.seconds, c.out.fraction);
    }
}

TEST(IntervalCompare, FieldsInOrderNotDurations)
{
    // The first differing field decides, so 1 day is greater than 24 hours although both last
    // equally long. Values have to be brought to one form first if durations are to be compared.
    const interval_dt day = dt(1, 0, 0, 0, 0, W(IV_DAY, 2, 0));
    const interval_dt hours = dt(0, 24, 0, 0, 0, W(IV_HOUR, 2, 0));
    EXPECT_EQ(interval_dt_cmp(&day, &hours), 1);
    EXPECT_EQ(interval_dt_cmp(&hours, &day), -1);
    const interval_dt a = dt(-1, -2, -3, -4, -5, W(IV_DAY_TO_SECOND, 2, 6));
    interval_dt b = a;
    // Words with other precisions do not make two values differ; only the fields count.
    b.interval_qua = W(IV_DAY_TO_SECOND, 9, 3);
    EXPECT_EQ(interval_dt_cmp(&a, &b), 0);
    // -4 is greater than -5, so a now sorts below b: fields are compared as signed numbers, not by
    // magnitude.
    b.fraction = -4;
    EXPECT_EQ(interval_dt_cmp(&a, &b), -1);
    // The year is looked at before the months, so 1-0 is greater than 0-13. The odd word 7 in y3
    // has no influence on its comparison.
    const interval_ym y1{1, 0, 0}, y2{0, 13, 0}, y3{1, 1, 7};
    EXPECT_EQ(interval_ym_cmp(&y1, &y2), 1);
    EXPECT_EQ(interval_ym_cmp(&y3, &y1), 1);
    EXPECT_EQ(interval_ym_cmp(&y1, &y1), 0);
    const interval_ym n{-1, -11, 0};
    EXPECT_EQ(interval_ym_cmp(&n, &y1), -1);
}

}  // namespace
