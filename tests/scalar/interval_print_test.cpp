/* Interval text printing: literals of both families with the sign outside
   and inside the quotes, the Oracle-style body and the type names; texts
   written by hand from the printing rules. */
#include <gtest/gtest.h>

#include <string>

#include "scalar/interval_print.h"

#include "interval_arith_support.h"

namespace {

using ziz_scalar_test::W;


// One day-time value printed by three functions. plain and ora are full literals that differ in
// where the minus stands, before the quote (-'3 4') or inside it ('-3 4'); oracle is the bare
// body, with a sign on positive values too.
struct Printed {
    std::string plain, ora, oracle;
};

// A qua of 0 leaves kind and precisions to the value's own interval_qua; a nonzero word replaces
// them for this printing only, since v is const. The three calls use separate buffers, so a form
// that writes nothing cannot pass on the text of the one before.
Printed print(const interval_dt& v, uint32_t qua = 0)
{
    char a[IV_TEXT_SIZE], b[IV_TEXT_SIZE], c[IV_TEXT_SIZE];
    EXPECT_EQ(zq_interval_dt_to_char(&v, a, qua), 1);
    EXPECT_EQ(zq_interval_dt_to_char_ora_fmt(&v, b, qua), 1);
    EXPECT_EQ(zq_interval_dt_to_char_oracle(&v, c, qua), 1);
    return {a, b, c};
}

TEST(IntervalPrint, DayTimeInAllThreeForms)
{
    struct Case {
        interval_dt v;
        const char* plain;
        const char* ora;
        const char* oracle;
    };
    // The last digit of W sets the number of fraction digits: 500000 prints as .500 at 3, loses
    // its point at 0, and 123456 at 9 still prints six digits. In the Oracle body the leading
    // field is zero-filled to its own precision and later fields to two, so -3 days 4 hours at
    // DAY(3) gives -003 04. A value wider than its precision, such as 2147483648 at DAY(9), is
    // printed whole.
    const Case cases[] = {
        {{1, 2, 3, 4, 500000, W(IV_DAY_TO_SECOND, 2, 3)},
         "INTERVAL '1 2:3:4.500' DAY(2) TO SECOND(3)",
         "INTERVAL '1 2:3:4.500' DAY(2) TO SECOND(3)", "+01 02:03:04.500"},
        {{1, 2, 3, 4, 500000, W(IV_DAY_TO_SECOND, 2, 0)}, "INTERVAL '1 2:3:4' DAY(2) TO SECOND(0)",
         "INTERVAL '1 2:3:4' DAY(2) TO SECOND(0)", "+01 02:03:04"},
        {{0, 0, 0, 0, -500000, W(IV_SECOND, 2, 6)}, "INTERVAL -'0.500000' SECOND(2, 6)",
         "INTERVAL '-0.500000' SECOND(2, 6)", "-00.500000"},
        {{-3, -4, 0, 0, 0, W(IV_DAY_TO_HOUR, 3, 6)}, "INTERVAL -'3 4' DAY(3) TO HOUR",
         "INTERVAL '-3 4' DAY(3) TO HOUR", "-003 04"},
        {{0, 7, 5, 0, 0, W(IV_HOUR_TO_MINUTE, 1, 6)}, "INTERVAL '7:5' HOUR(1) TO MINUTE",
         "INTERVAL '7:5' HOUR(1) TO MINUTE", "+7:05"},
        {{0, 0, 61, 2, 30, W(IV_MINUTE_TO_SECOND, 9, 4)},
         "INTERVAL '61:2.0000' MINUTE(9) TO SECOND(4)",
         "INTERVAL '61:2.0000' MINUTE(9) TO SECOND(4)", "+000000061:02.0000"},
        {{5, 0, 0, 0, 0, W(IV_DAY, 2, 6)}, "INTERVAL '5' DAY(2)", "INTERVAL '5' DAY(2)", "+05"},
        {{0, 26, 0, 0, 0, W(IV_HOUR, 2, 6)}, "INTERVAL '26' HOUR(2)", "INTERVAL '26' HOUR(2)",
         "+26"},
        {{0, 0, 9, 0, 0, W(IV_MINUTE, 2, 6)}, "INTERVAL '9' MINUTE(2)", "INTERVAL '9' MINUTE(2)",
         "+09"},
        {{0, 1, 2, 3, 123456, W(IV_HOUR_TO_SECOND, 2, 9)},
         "INTERVAL '1:2:3.123456' HOUR(2) TO SECOND(9)",
         "INTERVAL '1:2:3.123456' HOUR(2) TO SECOND(9)", "+01:02:03.123456"},
        {{1, 2, 3, 0, 0, W(IV_DAY_TO_MINUTE, 1, 6)}, "INTERVAL '1 2:3' DAY(1) TO MINUTE",
         "INTERVAL '1 2:3' DAY(1) TO MINUTE", "+1 02:03"},
        /* the most negative field prints its magnitude */
        {{-2147483647 - 1, 0, 0, 0, 0, W(IV_DAY, 9, 6)}, "INTERVAL -'2147483648' DAY(9)",
         "INTERVAL '-2147483648' DAY(9)", "-2147483648"},
        /* a kind of the other family: keyword, quote and the name */
        {{1, 1, 1, 1, 1, W(IV_YEAR, 9, 6)}, "INTERVAL ' YEAR(9)", "INTERVAL ' YEAR(9)", ""},
    };
    for (const Case& c : cases) {
        const Printed p = print(c.v);
        EXPECT_EQ(p.plain, c.plain);
        EXPECT_EQ(p.ora, c.ora);
        EXPECT_EQ(p.oracle, c.oracle);
    }
    /* a given word wins over the value's own */
    const interval_dt v{1, 2, 3, 4, 500000, W(IV_DAY_TO_SECOND, 2, 3)};
    // The value says DAY(2) and three fraction digits; the given word turns the same 500000 into
    // .500000 and the name into DAY(4) TO SECOND(6).
    EXPECT_EQ(print(v, W(IV_DAY_TO_SECOND, 4, 6)).plain,
              "INTERVAL '1 2:3:4.500000' DAY(4) TO SECOND(6)");
}

// With 0 years and -2 months the sign has to come from the months, because the leading field
// prints as a plain 0: -'0-2' and '-0-2'.
TEST(IntervalPrint, YearMonthLiterals)
{
    struct Case {
        interval_ym v;
        const char* plain;
        const char* ora;
    };
    const Case cases[] = {
        {{1, 2, W(IV_YEAR_TO_MONTH, 9, 6)}, "INTERVAL '1-2' YEAR(9) TO MONTH",
         "INTERVAL '1-2' YEAR(9) TO MONTH"},
        {{-1, -2, W(IV_YEAR_TO_MONTH, 9, 6)}, "INTERVAL -'1-2' YEAR(9) TO MONTH",
         "INTERVAL '-1-2' YEAR(9) TO MONTH"},
        {{0, -2, W(IV_YEAR_TO_MONTH, 2, 6)}, "INTERVAL -'0-2' YEAR(2) TO MONTH",
         "INTERVAL '-0-2' YEAR(2) TO MONTH"},
        {{3, 0, W(IV_YEAR, 4, 6)}, "INTERVAL '3' YEAR(4)", "INTERVAL '3' YEAR(4)"},
        {{0, 15, W(IV_MONTH, 2, 6)}, "INTERVAL '15' MONTH(2)", "INTERVAL '15' MONTH(2)"},
    };
    for (const Case& c : cases) {
        char a[IV_TEXT_SIZE], b[IV_TEXT_SIZE];
        EXPECT_EQ(zq_interval_ym_to_char(&c.v, a, 0), 1);
        EXPECT_EQ(zq_interval_ym_to_char_ora_fmt(&c.v, b, 0), 1);
        EXPECT_STREQ(a, c.plain);
        EXPECT_STREQ(b, c.ora);
    }
}

TEST(IntervalPrint, TypeNames)
{
    // The position in this array is the kind code, so the order must follow the codes 0 to 12. The
    // 5 shows up only in kinds that end in seconds; elsewhere the second precision leaves no trace
    // in the name.
    const char* const names[13] = {
        "INTERVAL YEAR(3)",           "INTERVAL YEAR(3) TO MONTH",     "INTERVAL MONTH(3)",
        "INTERVAL DAY(3)",            "INTERVAL DAY(3) TO HOUR",       "INTERVAL DAY(3) TO MINUTE",
        "INTERVAL DAY(3) TO SECOND(5)", "INTERVAL HOUR(3)",            "INTERVAL HOUR(3) TO MINUTE",
        "INTERVAL HOUR(3) TO SECOND(5)", "INTERVAL MINUTE(3)",         "INTERVAL MINUTE(3) TO SECOND(5)",
        "INTERVAL SECOND(3, 5)",
    };
    for (uint32_t k = 0; k < 13; ++k) {
        char out[IV_TEXT_SIZE];
        interval_ntype_to_name(W(k, 3, 5), out);
        EXPECT_STREQ(out, names[k]);
    }
    char out[IV_TEXT_SIZE] = "x";
    interval_ntype_to_name(W(IV_SECOND, 9, 6), out);
    EXPECT_STREQ(out, "INTERVAL SECOND(9, 6)");
    // out still holds the SECOND name here, so an empty result shows that the unknown kind 13
    // clears the buffer instead of leaving it alone.
    interval_ntype_to_name(W(13, 9, 6), out);
    EXPECT_STREQ(out, "");
}

}  // namespace
