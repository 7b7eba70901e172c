/* Interval text parsing: field readers, bodies of every kind with their
   limits and codes, whole literals with their qualifiers and signs, and the
   converters' entry points with the session error stack. */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/err_catalog.h"
#include "scalar/interval_parse.h"

#include "interval_arith_support.h"

namespace {

using ziz_scalar_test::W;


// Expected day, hour, minute, second and microsecond values. Rows that expect a failure leave them
// zero, and those zeros are not compared.
struct IntervalFields {
    int32_t d, h, m, s, f;
};

/* The fields and word of a value read successfully, or the sentinel day
   count 7 left by a failure. */
void expect_read(bool success, const interval_dt& v, const IntervalFields& want, uint32_t qua)
{
    // Callers fill the value with sevens before the read, so a day count other than 7 after a
    // failure shows that the reader stored a partial result.
    if (!success) {
        EXPECT_EQ(v.days, 7) << "written on failure";
        return;
    }
    EXPECT_EQ(v.days, want.d);
    EXPECT_EQ(v.hours, want.h);
    EXPECT_EQ(v.minutes, want.m);
    EXPECT_EQ(v.seconds, want.s);
    EXPECT_EQ(v.fraction, want.f);
    // The word must be the one that was asked for, even when the text has fewer fields than its
    // kind.
    EXPECT_EQ(v.interval_qua, qua);
}

// Covers the three lowest readers, which return how much text they used. For optok this is the
// length of the sign run, blanks included: "- -+ 5" has five characters before the digit.
TEST(IntervalLex, SignsAndFields)
{
    int32_t sign = 1;
    EXPECT_EQ(optok("- -+ 5", &sign), 5);
    // The sign is read and written: two minus signs cancel, so the 1 passed in comes back as 1.
    // Text without a sign leaves the incoming -1 as it was.
    EXPECT_EQ(sign, 1);
    sign = 1;
    EXPECT_EQ(optok("-5", &sign), 1);
    EXPECT_EQ(sign, -1);
    sign = -1;
    EXPECT_EQ(optok("x", &sign), 0);
    EXPECT_EQ(sign, -1);

    struct Case {
        const char* text;
        char sep;
        int32_t answer, value;
    };
    // The answer counts leading blanks, digits and blanks before the separator, but not the
    // separator: "  12 :30" gives 5. In "12  30" the last blank stands in for the missing '-', so
    // the answer is 3. The number 4294967301 is 2^32 + 5; it is held at 2147483647, because
    // wrapping would turn it into a plausible 5.
    const Case cases[] = {
        {"12:30", ':', 2, 12},     {"  12 :30", ':', 5, 12},  {"12", ':', 2, 12},
        {"12  30", '-', 3, 12},    {"", ':', 0, 0},           {":5", ':', 0, 0},
        {"1x", ':', -1, 0},        {"4294967301", ' ', 10, 2147483647},
        {"2147483647", ' ', 10, 2147483647},                  {"2147483648", ' ', 10, 2147483647},
        {"007", '.', 3, 7},
    };
    for (const Case& c : cases) {
        int32_t value = -99;
        EXPECT_EQ(separate_one_from_dtstr(c.text, &value, c.sep), c.answer) << c.text;
        // A negative answer means a bad character, and the value is then not compared.
        if (c.answer >= 0) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }

    struct FracCase {
        const char* text;
        int32_t digits, value, round;
    };
    // At most six digits are kept, scaled to microseconds: "5" becomes 500000 and "12345" becomes
    // 123450. The seventh digit is handed back separately for rounding, 5 in "1234565". In
    // "123456789x" the x is not an error, while in "1a" the letter falls within the first six
    // places and the read fails. A blank between digits is passed over.
    const FracCase fracs[] = {
        {"5", 1, 500000, 0},          {"12345", 5, 123450, 0},   {"1234565", 6, 123456, 5},
        {"123456789x", 6, 123456, 7}, {"", 0, 0, 0},             {"1 2", 2, 120000, 0},
        {"1a", -1, 0, 0},
    };
    for (const FracCase& c : fracs) {
        int32_t value = -1, round = -1;
        EXPECT_EQ(separate_fraction_from_dtstr(c.text, &value, '\0', &round), c.digits) << c.text;
        if (c.digits >= 0) {
            EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ(round, c.round) << c.text;
        }
    }
}

TEST(IntervalBody, DayTimeBodiesByKind)
{
    struct Case {
        const char* text;
        uint32_t qua;
        int32_t rc;
        IntervalFields want;
    };
    const uint32_t ds26 = W(IV_DAY_TO_SECOND, 2, 6);
    // A field after the leading one must stay inside its unit, so hour 24 has its own code, but a
    // leading 75 minutes is accepted. With three fraction digits .9995 rounds to a full second,
    // and 23:59:59.9995 carries up to one day. From 99 days the same carry gives 100, past two
    // digits, which is reported differently from a leading field typed too long. Missing trailing
    // fields read as zero.
    const Case cases[] = {
        {"1 02:03:04.5", ds26, 0, {1, 2, 3, 4, 500000}},
        {"-1 02:03:04", ds26, 0, {-1, -2, -3, -4, 0}},
        {"100 0:0:0", ds26, IV_ERR_INVALID, {}},
        {"1 24:00:00", ds26, IV_ERR_HOUR, {}},
        {"1 00:60:00", ds26, IV_ERR_MINUTE, {}},
        {"1 00:00:60", ds26, IV_ERR_SECOND, {}},
        {"0 00:00:00.9995", W(IV_DAY_TO_SECOND, 2, 3), 0, {0, 0, 0, 1, 0}},
        {"0 23:59:59.9995", W(IV_DAY_TO_SECOND, 2, 3), 0, {1, 0, 0, 0, 0}},
        {"99 23:59:59.9995", W(IV_DAY_TO_SECOND, 2, 3), IV_ERR_LEAD_OVERFLOW, {}},
        {"0 0:0:0.1234565", ds26, 0, {0, 0, 0, 0, 123457}},
        {"1", ds26, 0, {1, 0, 0, 0, 0}},
        {"1 5", ds26, 0, {1, 5, 0, 0, 0}},
        {"", ds26, IV_ERR_INVALID, {}},
        {" - ", ds26, IV_ERR_INVALID, {}},
        {"1 02:0x:00", ds26, IV_ERR_INVALID, {}},
        {"1 02:03:04.5x", ds26, IV_ERR_INVALID, {}},
        {"4294967301", W(IV_DAY, 9, 6), IV_ERR_INVALID, {}},
        {"999999999", W(IV_DAY, 9, 6), 0, {999999999, 0, 0, 0, 0}},
        {"1", W(IV_DAY, 0, 6), 0, {1, 0, 0, 0, 0}},
        {"2", W(IV_DAY, 0, 6), IV_ERR_INVALID, {}},
        {"3 4", W(IV_DAY_TO_HOUR, 2, 6), 0, {3, 4, 0, 0, 0}},
        {"3 4:5", W(IV_DAY_TO_MINUTE, 2, 6), 0, {3, 4, 5, 0, 0}},
        {"-30:15", W(IV_HOUR_TO_MINUTE, 2, 6), 0, {0, -30, -15, 0, 0}},
        {"30:15:10.25", W(IV_HOUR_TO_SECOND, 2, 2), 0, {0, 30, 15, 10, 250000}},
        {"75", W(IV_MINUTE, 2, 6), 0, {0, 0, 75, 0, 0}},
        {"75:59.5", W(IV_MINUTE_TO_SECOND, 2, 6), 0, {0, 0, 75, 59, 500000}},
        {"3600.000001", W(IV_SECOND, 4, 6), 0, {0, 0, 0, 3600, 1}},
        {"3600.000001", W(IV_SECOND, 4, 0), 0, {0, 0, 0, 3600, 0}},
        /* characters after the last field of the kind are not examined */
        {"5 xyz", W(IV_DAY, 2, 6), 0, {5, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The seven in the days field is the sentinel that expect_read looks for when the read
        // fails.
        interval_dt v{7, 7, 7, 7, 7, 7};
        const int32_t rc = zq_dt_from_char_ex(c.text, &v, c.qua);
        // The text and word are attached to the failures of both checks below, including those
        // raised inside expect_read.
        SCOPED_TRACE(testing::Message() << "'" << c.text << "' 0x" << std::hex << c.qua);
        EXPECT_EQ(rc, c.rc);
        expect_read(c.rc == 0, v, c.want, c.qua);
    }
}

TEST(IntervalBody, YearMonthBodiesAndFamilies)
{
    struct Case {
        const char* text;
        uint32_t qua;
        int32_t rc, years, months;
    };
    const uint32_t ym2 = W(IV_YEAR_TO_MONTH, 2, 6);
    // A blank may stand for the '-' between years and months. Months after a year run from 0 to
    // 11, so 12 is refused, but as the leading field 14 is accepted and is not carried into a
    // year. A minus sign applies to both fields: -1-2 is -1 year and -2 months.
    const Case cases[] = {
        {"1-2", ym2, 0, 1, 2},         {"1 2", ym2, 0, 1, 2},        {"1-12", ym2, IV_ERR_MONTH, 0, 0},
        {"-1-2", ym2, 0, -1, -2},      {"1", ym2, 0, 1, 0},          {"100-0", ym2, IV_ERR_INVALID, 0, 0},
        {"1-x", ym2, IV_ERR_INVALID, 0, 0},
        {"14", W(IV_MONTH, 2, 6), 0, 0, 14},
        {"-3", W(IV_YEAR, 1, 6), 0, -3, 0},
    };
    for (const Case& c : cases) {
        interval_ym v{5, 5, 5};
        EXPECT_EQ(zq_ym_from_char_ex(c.text, &v, c.qua), c.rc) << c.text;
        // Failing rows hold zeros as placeholders, so the fields are compared after a success
        // alone.
        if (c.rc == 0) {
            EXPECT_EQ(v.years, c.years) << c.text;
            EXPECT_EQ(v.months, c.months) << c.text;
        }
    }
    /* Kinds of the other family: refused by the bare readers, zero fields
       from the readers that a literal uses; kind 13 refused by both. */
    interval_ym ym{5, 5, 5};
    interval_dt dtv{5, 5, 5, 5, 5, 5};
    // The direct readers treat a kind of the other family as an error, so a caller that mixes up
    // the two value types gets a code and not a zero interval.
    EXPECT_EQ(zq_ym_from_char_ex("1", &ym, W(IV_DAY, 2, 6)), IV_ERR_INVALID);
    EXPECT_EQ(zq_dt_from_char_ex("1", &dtv, W(IV_YEAR, 2, 6)), IV_ERR_INVALID);
    int32_t sign = -1;
    // Success with zero fields means that the kind does not belong to this reader, not that the
    // text was zero. A caller must look at the kind to tell the two apart.
    EXPECT_EQ(zq_get_ym_from_str("1", W(IV_DAY, 2, 6), &ym, &sign), 0);
    // The fields started at 5, so a zero shows that the reader stored it.
    EXPECT_EQ(ym.years, 0);
    EXPECT_EQ(ym.months, 0);
    EXPECT_EQ(zq_get_dt_from_str("1", W(IV_MONTH, 2, 6), &dtv, &sign), 0);
    EXPECT_EQ(dtv.days, 0);
    EXPECT_EQ(zq_get_ym_from_str("1", W(13, 2, 6), &ym, &sign), IV_ERR_INVALID);
    EXPECT_EQ(zq_get_dt_from_str("1", W(13, 2, 6), &dtv, &sign), IV_ERR_INVALID);
    /* a sign handed in multiplies with the one in the text */
    sign = -1;
    ASSERT_EQ(zq_get_dt_from_str("-4", W(IV_DAY, 2, 6), &dtv, &sign), 0);
    // The reader returns the magnitude, 4, and leaves the sign in its own variable; -1 passed in
    // times the minus in the text gives 1. The caller has to apply the sign to the fields.
    EXPECT_EQ(dtv.days, 4);
    EXPECT_EQ(sign, 1);
}

// Runs the literal path from start to end: keyword, optional sign, quoted body, qualifier, then
// the cast into the target word. The result is 1 for success and 0 for failure, unlike the body
// readers, which return 0 or an error code.
TEST(IntervalLiteral, QualifiersPrecisionsAndSigns)
{
    struct Case {
        const char* text;
        uint32_t target;
        int32_t ok;
        IntervalFields want;
    };
    const uint32_t day9 = W(IV_DAY, 9, 6);
    // The cast rounds where the target drops fields: 1 day 12 hours becomes 2 days, while 11:59:59
    // stays at 1. The fraction is rounded to the literal's own precision first, so .5678 becomes
    // .568 for SECOND(3), and then .57 for a target with two digits. Fields move between units
    // without loss: 90 minutes fill 1 hour 30, and 3:30 becomes 210 minutes.
    const Case cases[] = {
        {"INTERVAL -'1' DAY", day9, 1, {-1, 0, 0, 0, 0}},
        {"INTERVAL '-1' DAY", day9, 1, {-1, 0, 0, 0, 0}},
        {"INTERVAL -'-1' DAY", day9, 1, {1, 0, 0, 0, 0}},
        {"interval '5' day(3) to hour", W(IV_DAY_TO_HOUR, 3, 6), 1, {5, 0, 0, 0, 0}},
        {"  INTERVAL  '5'   DAY ( 3 )  TO   HOUR  ", W(IV_DAY_TO_HOUR, 3, 6), 1, {5, 0, 0, 0, 0}},
        {"INTERVAL '5' DAY(0)", day9, 0, {}},
        {"INTERVAL '5' DAY(10)", day9, 0, {}},
        {"INTERVAL '5' DAY", W(IV_DAY, 0, 6), 0, {}},
        {"INTERVAL '5'", day9, 0, {}},
        {"INTERVAL '5' DAY junk", day9, 0, {}},
        {"INTERVAL '5' DAYS", day9, 0, {}},
        {"INTERVALS '5' DAY", day9, 0, {}},
        {"INTERVAL '5 DAY", day9, 0, {}},
        {"INTERVAL '1 12:00:00' DAY TO SECOND", day9, 1, {2, 0, 0, 0, 0}},
        {"INTERVAL '1 11:59:59' DAY TO SECOND", day9, 1, {1, 0, 0, 0, 0}},
        {"INTERVAL '1 2:3:4.5678' DAY TO SECOND(3)", W(IV_DAY_TO_SECOND, 9, 6), 1,
         {1, 2, 3, 4, 568000}},
        {"INTERVAL '1 2:3:4.5678' DAY TO SECOND(3)", W(IV_DAY_TO_SECOND, 9, 2), 1,
         {1, 2, 3, 4, 570000}},
        {"INTERVAL '1 2:3:4.5' DAY TO SECOND(7)", W(IV_DAY_TO_SECOND, 9, 6), 0, {}},
        {"INTERVAL '90' MINUTE", W(IV_HOUR_TO_MINUTE, 9, 6), 1, {0, 1, 30, 0, 0}},
        {"INTERVAL '3:30' HOUR TO MINUTE", W(IV_MINUTE, 9, 6), 1, {0, 0, 210, 0, 0}},
        {"INTERVAL '12.5' SECOND(2, 1)", W(IV_SECOND, 9, 6), 1, {0, 0, 0, 12, 500000}},
        /* half a second rounds up when the literal keeps no fraction digit */
        {"INTERVAL '12.5' SECOND(2,0)", W(IV_SECOND, 9, 6), 1, {0, 0, 0, 13, 0}},
        {"INTERVAL '12.5' SECOND(0, 1)", W(IV_SECOND, 9, 6), 0, {}},
        {"INTERVAL '12.5' SECOND(2, 7)", W(IV_SECOND, 9, 6), 0, {}},
        {"INTERVAL '1:2:3' MINUTE TO SECOND", W(IV_MINUTE_TO_SECOND, 9, 6), 0, {}},
        {"INTERVAL '1:2:3' HOUR TO SECOND", W(IV_MINUTE_TO_SECOND, 9, 6), 1, {0, 0, 62, 3, 0}},
        {"INTERVAL '1' YEAR", day9, 0, {}},
    };
    for (const Case& c : cases) {
        interval_dt v{7, 7, 7, 7, 7, 7};
        // The target here is a day-time kind, so the year-month output is null; the next table
        // does the reverse.
        const int32_t ok = zq_interval_cast_string(nullptr, c.text, c.target, nullptr, &v);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ok, c.ok);
        expect_read(c.ok == 1, v, c.want, c.target);
    }

    struct YmCase {
        const char* text;
        uint32_t target;
        int32_t ok, years, months;
    };
    // Half a year rounds up, so 1-6 into YEAR gives 2 while 1-2 gives 1. Into MONTH the same 1-6
    // gives 18. The literal's own precision also counts: '10-6' fails under YEAR(1) although the
    // target would hold ten years. A reversed qualifier and a day literal are refused.
    const YmCase ym[] = {
        {"INTERVAL '1-2' YEAR TO MONTH", W(IV_YEAR, 9, 6), 1, 1, 0},
        {"INTERVAL '1-6' YEAR TO MONTH", W(IV_YEAR, 9, 6), 1, 2, 0},
        {"INTERVAL '1-6' YEAR TO MONTH", W(IV_MONTH, 9, 6), 1, 0, 18},
        {"INTERVAL '-1-6' YEAR(1) TO MONTH", W(IV_YEAR_TO_MONTH, 3, 6), 1, -1, -6},
        {"INTERVAL '10-6' YEAR(1) TO MONTH", W(IV_YEAR_TO_MONTH, 3, 6), 0, 0, 0},
        {"INTERVAL '30' MONTH(2)", W(IV_YEAR_TO_MONTH, 9, 6), 1, 2, 6},
        {"INTERVAL '5' MONTH TO YEAR", W(IV_MONTH, 9, 6), 0, 0, 0},
        {"INTERVAL '5' DAY", W(IV_MONTH, 9, 6), 0, 0, 0},
    };
    for (const YmCase& c : ym) {
        interval_ym v{7, 7, 7};
        EXPECT_EQ(zq_interval_cast_string(nullptr, c.text, c.target, &v, nullptr), c.ok) << c.text;
        if (c.ok == 1) {
            EXPECT_EQ(v.years, c.years) << c.text;
            EXPECT_EQ(v.months, c.months) << c.text;
        }
    }
}

TEST(IntervalLiteral, PrecisionHelpers)
{
    const char* rest = nullptr;
    int32_t p = -1, f = -1;
    // The rest pointer must land just after the closing bracket, because the next step reads the
    // remaining qualifier from there.
    EXPECT_EQ(zq_process_precison_cast_string(nullptr, " ( 4 ) TO HOUR", &rest, &p, 9, 9, nullptr), 1);
    EXPECT_EQ(p, 4);
    EXPECT_STREQ(rest, " TO HOUR");
    EXPECT_EQ(zq_process_precison_cast_string(nullptr, " TO HOUR", &rest, &p, 9, 9, nullptr), 1);
    // Without a bracket the precision becomes the 9 passed in, and the text is left unread from
    // its first blank.
    EXPECT_EQ(p, 9);
    EXPECT_STREQ(rest, " TO HOUR");
    // Zero is accepted with the limits 6 and 6, but the loop below refuses the same text with 9
    // and 9.
    EXPECT_EQ(zq_process_precison_cast_string(nullptr, "(0)", &rest, &p, 6, 6, nullptr), 1);
    EXPECT_EQ(p, 0);
    // These are zero, an empty bracket, a missing close, a stray character, a missing open and a
    // number above 9.
    for (const char* bad : {"(0)", "()", "(4", "(4x)", ")", "(12)"})
        EXPECT_EQ(zq_process_precison_cast_string(nullptr, bad, &rest, &p, 9, 9, nullptr), 0) << bad;
    EXPECT_EQ(zq_process_precison_second_cast_string(nullptr, "( 3 , 2 )", &rest, &p, 9, 9, &f, 6,
                                                     6, nullptr),
              1);
    // One number checks both precisions: 3 x 10 + 2 is 32. In the next call "(5)" gives no
    // fraction precision, so the default 6 fills it and the number is 56.
    EXPECT_EQ(p * 10 + f, 32);
    EXPECT_EQ(zq_process_precison_second_cast_string(nullptr, "(5)", &rest, &p, 9, 9, &f, 6, 6,
                                                     nullptr),
              1);
    EXPECT_EQ(p * 10 + f, 56);

    // Leading blanks are skipped, then the word must follow directly and end there. "DAYS" is not
    // DAY, and a later DAY after other text is not searched for.
    EXPECT_EQ(zq_process_sub_cast_string("  DAY(", "DAY", &rest), 1);
    EXPECT_STREQ(rest, "(");
    EXPECT_EQ(zq_process_sub_cast_string("DAYS", "DAY", &rest), 0);
    EXPECT_EQ(zq_process_sub_cast_string("X DAY", "DAY", &rest), 0);
    EXPECT_EQ(zq_process_sub_cast_string("TO(", "TO(", &rest), 1);
}

// Checks the entry points that converters call. They take a whole literal or a bare body, and a
// failure both returns its code and leaves one entry on the session's stack.
TEST(IntervalEntry, FailuresArePushedOnTheSessionStack)
{
    ASSERT_EQ(zqerr_sys_init(1, 1), 0);
    auto stk = std::make_unique<zqerr_stk>();
    zqerr_sess sess{};
    // The session is tied to the stack before the first call, so the count read below is the one
    // that the entry points raise.
    zqerr_stk_init_ex(&sess, stk.get(), 1);

    interval_dt v{};
    EXPECT_EQ(zq_interval_dt_from_char(&sess, "INTERVAL -'-1' DAY", &v, W(IV_DAY, 9, 6)), 0);
    EXPECT_EQ(v.days, 1);
    EXPECT_EQ(zq_interval_dt_from_char(&sess, " -1 12", &v, W(IV_DAY_TO_HOUR, 9, 6)), 0);
    // Both fields are checked in one number: -1 day and -12 hours give -100 - 12 = -112.
    EXPECT_EQ(v.days * 100 + v.hours, -112);
    // Two successful reads, one of them a literal and one a body, must leave no entry behind.
    EXPECT_EQ(stk->count, 0);

    struct Bad {
        const char* text;
        uint32_t qua;
        int32_t rc;
    };
    const Bad dt_bad[] = {
        {"4294967301", W(IV_DAY, 9, 6), IV_ERR_INVALID},
        {"1 25", W(IV_DAY_TO_HOUR, 9, 6), IV_ERR_HOUR},
        /* a literal whose cast fails is then read as a body, which decides */
        {"INTERVAL '100' DAY", W(IV_DAY, 2, 6), IV_ERR_INVALID},
    };
    for (const Bad& b : dt_bad) {
        // The stack is emptied before each text so that a count of 1 means this call pushed
        // exactly one error.
        zqerr_stk_clear(&sess);
        EXPECT_EQ(zq_interval_dt_from_char(&sess, b.text, &v, b.qua), b.rc) << b.text;
        // This stops the test when the stack is empty, before the first entry is read.
        ASSERT_EQ(stk->count, 1) << b.text;
        EXPECT_EQ(stk->entries[0].code, b.rc);
        // The entry names the converter's entry point and not the inner reader that found the
        // error.
        EXPECT_STREQ(stk->entries[0].func, "zq_interval_dt_from_char");
    }
    zqerr_stk_clear(&sess);
    interval_ym y{};
    EXPECT_EQ(zq_interval_ym_from_char(&sess, "1-12", &y, W(IV_YEAR_TO_MONTH, 2, 6)), IV_ERR_MONTH);
    ASSERT_EQ(stk->count, 1);
    EXPECT_EQ(stk->entries[0].code, IV_ERR_MONTH);
    EXPECT_STREQ(stk->entries[0].func, "zq_interval_ym_from_char");
    EXPECT_EQ(stk->entries[0].type, ZQERR_TYPE_ZQ);
    zqerr_stk_clear(&sess);
    // A success through the literal path leaves the stack empty; 1 year 6 months rounds up to 2
    // years on the way.
    EXPECT_EQ(zq_interval_ym_from_char(&sess, "INTERVAL '1-6' YEAR TO MONTH", &y, W(IV_YEAR, 9, 6)), 0);
    EXPECT_EQ(y.years, 2);
    EXPECT_EQ(stk->count, 0);
    /* no session: the code alone */
    EXPECT_EQ(zq_interval_ym_from_char(nullptr, "x", &y, W(IV_YEAR, 9, 6)), IV_ERR_INVALID);
    zqerr_stk_clear(&sess);
    zqerr_sys_deinit();
}

}  // namespace
