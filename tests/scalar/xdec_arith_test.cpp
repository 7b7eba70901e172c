/*
 * Tests of decimal arithmetic: hand-made tables of the rounding rules in both
 * calculation lengths, the documented shortcuts of addition and subtraction,
 * overflow and division by zero, the three division paths against each
 * other, powers against 128-bit integers, and a differential run against
 * Python's decimal module (gen_xdec_cases.py) with a fixed seed.
 */
#include "scalar/xdec_arith.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "common/err_catalog.h"
#include "text_ref.h"
#include "xdec_ref.h"

namespace {

using xdec_ref::canon;
using xdec_ref::canon_text;
using xdec_ref::from_text;

/* Puts the calculation length back after each test. */
class XdecArith : public ::testing::Test {
protected:
    void SetUp() override { saved_ = g_xdec_calcing_len; }
    // GoogleTest runs this even when a fatal assertion has left the test body early, so a test
    // that stops at length 20 does not hand that length to the next one.
    void TearDown() override { g_xdec_calcing_len = saved_; }
    int32_t saved_ = 0;
};

using binary_op = int32_t (*)(const xdec*, const xdec*, xdec*);

/* "E-6102" for a failure, else the canonical result, checked whole. */
std::string apply(binary_op op, const std::string& a, const std::string& b)
{
    const xdec xa = from_text(a);
    const xdec xb = from_text(b);
    xdec out;
    // The filler keeps a byte that the operation failed to write from passing for a proper zero in
    // the check of the whole record.
    std::memset(&out, 0xCD, sizeof out);
    const int32_t rc = op(&xa, &xb, &out);
    if (rc != 0) {
        return "E" + std::to_string(rc);
    }
    const std::string bad = xdec_ref::whole(out);
    // A damaged record turns into a text that no expected number equals, so the tables report it
    // without a check of their own.
    return bad.empty() ? canon(out) : "broken record: " + bad;
}

// Brings the expected text into the form that apply returns. Numbers go through canon_text, so
// 1E40 may also be written with forty zeros; a text starting with E is an error code and stays as
// it is.
std::string want(const char* text)
{
    return text[0] == 'E' ? std::string(text) : canon_text(text);
}

struct BinCase {
    // Goes into g_xdec_calcing_len before the row runs. At 21 a result keeps twenty base-100
    // groups, at 20 it keeps 38 decimal digits.
    int32_t calc_len;
    const char* a;
    const char* b;
    const char* want;
};

void run_table(binary_op op, const char* name, const std::vector<BinCase>& cases)
{
    for (const BinCase& c : cases) {
        // Set for each row, as one table may mix both lengths. It is the fixture's TearDown, not
        // this function, that puts the old value back.
        g_xdec_calcing_len = c.calc_len;
        EXPECT_EQ(apply(op, c.a, c.b), want(c.want))
            << name << "(" << c.a << ", " << c.b << ") at length " << c.calc_len;
    }
}

// The tables hold bare pointers into these strings, so the strings must outlive the calls. A
// temporary such as "-" + k39sixes7 also lasts long enough, because it lives to the end of the
// full run_table expression.
const std::string k40threes = "0." + std::string(40, '3');
const std::string k39sixes7 = "0." + std::string(39, '6') + "7";
const std::string k38threes = "0." + std::string(38, '3');
const std::string k37sixes7 = "0." + std::string(37, '6') + "7";

TEST_F(XdecArith, ThirdsInBothLengths)
{
    // Twenty groups give 40 digits when the first group has two digits, as in 0.33..., but 39 when
    // it has one, as in 3.33.... Two thirds shows the last digit rounded up to 7. A zero divisor
    // is refused before a zero dividend can answer 0.
    run_table(xdec_div, "div",
              {{21, "1", "3", k40threes.c_str()},
               {21, "2", "3", k39sixes7.c_str()},
               {20, "1", "3", k38threes.c_str()},
               {20, "2", "3", k37sixes7.c_str()},
               {21, "-2", "3", ("-" + k39sixes7).c_str()},
               {21, "10", "3", "3.33333333333333333333333333333333333333"},
               {20, "10", "3", "3.3333333333333333333333333333333333333"},
               {21, "1", "7", "0.1428571428571428571428571428571428571429"},
               {21, "1", "-8", "-0.125"},
               {21, "0", "7", "0"},
               {21, "7", "0", "E-6103"},
               {21, "0", "0", "E-6103"}});
}

TEST_F(XdecArith, AdditionRoundsOnTheFirstDroppedGroupOnly)
{
    // At length 21 the groups beside 1 reach down to 1E-38. 5E-39 is then a first dropped group of
    // 50 and rounds up, while 4.9E-39 is 49 and is dropped. Forty nines plus 0.5 carry through
    // every group to 1E40. Negative results end earlier than positive ones: a sum of -1E124 is
    // refused, though 9.9E125 is a valid operand.
    run_table(xdec_add, "add",
              {{21, "1", "5E-41", "1"},
               {21, "1", "4.9E-39", "1"},
               {21, "1", "5E-39", "1.00000000000000000000000000000000000001"},
               {21, "10", "5E-39", "10.00000000000000000000000000000000000001"},
               {21, "10", "4.99999999E-39", "10"},
               {21, "-1", "-5E-39", "-1.00000000000000000000000000000000000001"},
               {21, "9999999999999999999999999999999999999999", "1", "1E40"},
               {21, "9999999999999999999999999999999999999999", "0.5", "1E40"},
               {21, "9999999999999999999999999999999999999999", "0.49", "9999999999999999999999999999999999999999"},
               {21, "1.5", "-1.5", "0"},
               {21, "0", "-1.5", "-1.5"},
               {21, "-1.5", "0", "-1.5"},
               {21, "9.9E125", "1E124", "E-6102"},
               {21, "-9.8E123", "-1E122", "-9.9E123"},
               {21, "-9.9E123", "-1E122", "E-6102"},
               /* 38 digits: a one-digit first group keeps the tens digit of
                  the twentieth group, rounded on its units digit. */
               {20, "1", "5E-38", "1.0000000000000000000000000000000000001"},
               {20, "1", "4E-38", "1"},
               {20, "1", "9.5E-37", "1.000000000000000000000000000000000001"},
               {20, "10", "5E-37", "10.000000000000000000000000000000000001"},
               {20, "10", "4.9E-37", "10"},
               {20, "99999999999999999999999999999999999999", "0.5", "1E38"}});
}

TEST_F(XdecArith, SubtractionAndItsSigns)
{
    // Taking 1E-40 from 1 empties the first group, so the twenty kept groups start one weight
    // lower and hold all forty nines exactly. 1E-41 lies 21 groups below 1 and leaves it
    // unchanged.
    run_table(xdec_sub, "sub",
              {{21, "5", "7", "-2"},
               {21, "-5", "7", "-12"},
               {21, "5", "-7", "12"},
               {21, "-5", "-7", "2"},
               {21, "-7", "-5", "-2"},
               {21, "1.01", "1.01", "0"},
               {21, "0", "3", "-3"},
               {21, "3", "0", "3"},
               {21, "100", "0.0001", "99.9999"},
               {21, "1", "1E-40", "0.9999999999999999999999999999999999999999"},
               {21, "1", "1E-41", "1"},
               {21, "1E40", "1", "9999999999999999999999999999999999999999"},
               {21, "1E-128", "1E-128", "0"},
               {21, "2E-128", "1E-128", "1E-128"},
               {21, "-9.8E123", "1E122", "-9.9E123"},
               {21, "-9.9E123", "1E122", "E-6102"}});
}

/* The two shortcuts against the exact answer that Python's decimal module
   gives at the same precision (beside each case). */
TEST_F(XdecArith, ShortcutsOfAdditionAndSubtraction)
{
    // In the length 20 rows the expected last digit is one unit larger in magnitude than Python's,
    // for instance 45 against 44. The tables pin the shortcut's own answer, so a change that made
    // these sums exact would fail here.
    run_table(xdec_add, "add",
              {/* 21 groups below: the operand does not take part. */
               {21, "1", "9.9E-41", "1"},
               {21, "-1", "9.9E-41", "-1"},
               /* Python: -1.0000000000009999999999999999999999944E106; the
                  smaller operand is cut to two groups first. */
               {20, "-1000000000001E94", "55555555E63", "-10000000000009999999999999999999999945E69"},
               /* Python: -99999999999999908414216055714449384728E-88. */
               {20, "-1000000000000000000000000000000000001E-86", "9158578394428555061537196572347255E-99",
                "-99999999999999908414216055714449384729E-88"}});
    // The same holds for subtraction: both rows end one unit higher in magnitude than the exact
    // answer. In the second, subtracting a negative number still takes one magnitude from the
    // other.
    run_table(xdec_sub, "sub",
              {/* Python: 51549848132014699999999999999999444444E-39. */
               {20, "515498481320147E-16", "55555555555555555555555555555555555E-68",
                "51549848132014699999999999999999444445E-39"},
               /* Python: -76099999999999999999999999999999999994E-61. */
               {20, "-761E-26", "-55555555555E-71", "-76099999999999999999999999999999999995E-61"}});
}

TEST_F(XdecArith, MultiplicationRangeAndRounding)
{
    // A product below 1E-128 is refused with the same code as one that is too large; it does not
    // become 0. The rows with 33...34 times 3 give 1 followed by zeros and a 2, which has one
    // digit too many for the length, so the 2 is rounded away.
    run_table(xdec_mul, "mul",
              {{21, "1E124", "100", "E-6102"},
               {21, "1E-120", "1E-20", "E-6102"},
               {21, "1E124", "1", "1E124"},
               {21, "-1E122", "-1", "1E122"},
               {21, "1E122", "-100", "E-6102"},
               {21, "1E-64", "1E-64", "1E-128"},
               {21, "1E-64", "1E-65", "E-6102"},
               /* Weights -33 and -32 add to -65, but the product's top group
                  brings it back to -64: a result, not an overflow. */
               {21, "9.9E-65", "9.9E-63", "9.801E-127"},
               {21, "1.1E-65", "1.1E-63", "1.21E-128"},
               {21, "1.1E-65", "1.1E-64", "E-6102"},
               {21, "0", "-5", "0"},
               {21, "-1.5", "2", "-3"},
               {21, "-1.5", "-1.5", "2.25"},
               {21, "99999999999999999999", "99999999999999999999", "9999999999999999999800000000000000000001"},
               {21, "11111111111111111111111111111111111111", "9", "99999999999999999999999999999999999999"},
               {21, "3333333333333333333333333333333333333333", "3", "9999999999999999999999999999999999999999"},
               {21, "3333333333333333333333333333333333333334", "3", "1.000000000000000000000000000000000000000E40"},
               {21, "1234567890123456789012345678901234567890", "1234567890123456789012345678901234567890",
                "1.52415787532388367504953515625666819450E78"},
               {20, "1234567890123456789012345678901234567890", "1.0000000000000000000000000000000000001",
                "1.2345678901234567890123456789012345680E39"},
               {20, "33333333333333333333333333333333333333", "3", "99999999999999999999999999999999999999"},
               {20, "33333333333333333333333333333333333334", "3", "1E38"}});
}

TEST_F(XdecArith, RemainderIsExactWithTheSignOfTheDividend)
{
    // The remainder must not be worked out from a rounded quotient. 1E120 over 7 has far more
    // digits than the calculation length holds, yet the remainder is exactly 1, since 1E6 leaves 1
    // and 120 is a multiple of 6. The divisor's sign has no effect: 7 by -2 gives 1, -7 by 2 gives
    // -1.
    run_table(xdec_mod, "mod",
              {{21, "7", "0", "E-6103"},
               {21, "0", "5", "0"},
               {21, "5", "5", "0"},
               {21, "3", "5", "3"},
               {21, "-3", "-5", "-3"},
               {21, "3", "-5", "3"},
               {21, "7", "-2", "1"},
               {21, "-7", "2", "-1"},
               {21, "-7", "-2", "-1"},
               {21, "7.5", "2", "1.5"},
               {21, "1", "0.3", "0.1"},
               {21, "1E120", "7", "1"},
               {21, "1E120", "1E-100", "0"},
               /* The remainder falls below the smallest weight. */
               {21, "1.01E-128", "1E-128", "E-6102"},
               {21, "123456789012345678901234567890", "0.0000000000000000000000000000000000000013", "0"},
               /* The quotient 2.99...9666.. rounds up to 3 at 39 digits; the
                  remainder still comes from the exact division. */
               {21, "8.99999999999999999999999999999999999999", "3", "2.99999999999999999999999999999999999999"},
               {21, "1E100", "99999999999999999999999999999999999999.99", "1E20"}});
}

TEST_F(XdecArith, RoundToAPosition)
{
    // d is the position after the point, or before it when negative, and p limits the digits of a
    // rounded result, with 0 for no limit in these rows. 99.96 at one place becomes 100.0, which
    // needs four digits: p 3 refuses it and p 4 takes it. Halves go away from zero on both sides.
    // Rounding 9.9E125 up at its first digit leaves the range.
    const struct {
        const char* x;
        int32_t p;
        int32_t d;
        const char* want;
    } cases[] = {
        {"2.5", 0, 0, "3"},
        {"-2.5", 0, 0, "-3"},
        {"2.49", 0, 0, "2"},
        {"0.45", 0, 1, "0.5"},
        {"-0.45", 0, 1, "-0.5"},
        {"1234.5", 0, -2, "1200"},
        {"1250", 0, -2, "1300"},
        {"1249.999", 0, -2, "1200"},
        {"60", 0, -2, "100"},
        {"40", 0, -2, "0"},
        {"0.6", 0, 0, "1"},
        {"0.06", 0, 0, "0"},
        {"0.006", 0, 2, "0.01"},
        {"0.006", 0, 0, "0"},
        {"6", 0, -1, "10"},
        {"4", 0, -1, "0"},
        {"400", 0, -4, "0"},
        {"9999.5", 0, 0, "10000"},
        {"-999.95", 0, 1, "-1000"},
        {"1.2345", 0, 10, "1.2345"},
        {"12345", 3, 0, "12345"},
        {"99.96", 3, 1, "E-6102"},
        {"99.94", 3, 1, "99.9"},
        {"99.96", 4, 1, "100"},
        {"9.9E125", 0, -125, "E-6102"},
        {"9.9E125", 0, -124, "9.9E125"},
        {"0", 5, -3, "0"},
    };
    for (const auto& c : cases) {
        xdec x = from_text(c.x);
        xdec out;
        // This call must come before the one in place, which overwrites x.
        const int32_t rc = xdec_round(&x, c.p, c.d, &out);
        const std::string got = rc != 0 ? "E" + std::to_string(rc) : canon(out);
        EXPECT_EQ(got, want(c.want)) << "round(" << c.x << ", p " << c.p << ", d " << c.d << ")";
        if (rc == 0) {
            EXPECT_EQ(xdec_ref::whole(out), "");
        }
        /* In place gives the same. */
        if (xdec_round(&x, c.p, c.d, &x) == 0) {
            // If the first call was refused, got holds its error text, so a call in place that
            // succeeded where the other failed is caught here too.
            EXPECT_EQ(canon(x), got);
        }
    }
}

TEST_F(XdecArith, TruncateToAPositionAndTheDroppedDigits)
{
    // trunc keeps the sign of x, below is the magnitude of what was cut, so the size of x is the
    // size of trunc plus below: -1234.5678 at -1 gives -1230 and 4.5678. An odd position splits a
    // base-100 group, which is why neighbouring positions are tried.
    const struct {
        const char* x;
        int32_t d;
        const char* trunc;
        const char* below;
    } cases[] = {
        {"1234.5678", 2, "1234.56", "0.0078"},
        {"1234.5678", 3, "1234.567", "0.0008"},
        {"1234.5678", 0, "1234", "0.5678"},
        {"1234.5678", -1, "1230", "4.5678"},
        {"1234.5678", -2, "1200", "34.5678"},
        {"1234.5678", -4, "0", "1234.5678"},
        {"1234.5678", -5, "0", "1234.5678"},
        {"1234.5678", 9, "1234.5678", "0"},
        {"-1234.5678", -1, "-1230", "4.5678"},
        {"-1234.5678", 1, "-1234.5", "0.0678"},
        {"-12.5", 0, "-12", "0.5"},
        {"0.0999", 1, "0", "0.0999"},
        {"0.0999", 3, "0.099", "0.0009"},
        {"-0.5", 0, "0", "0.5"},
        {"0", 3, "0", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.x) + " at " + std::to_string(c.d));
        const xdec x = from_text(c.x);
        xdec out;
        ASSERT_EQ(xdec_trunc_scale_with_pos(&x, c.d, &out), 0);
        EXPECT_EQ(canon(out), canon_text(c.trunc));
        EXPECT_EQ(xdec_ref::whole(out), "");
        ASSERT_EQ(xdec_round_subtmp(&x, c.d, &out), 0);
        EXPECT_EQ(canon(out), canon_text(c.below));
        EXPECT_EQ(xdec_ref::whole(out), "");
    }
    /* A negative result keeps its terminating 102. */
    const xdec x = from_text("-1234.5678");
    xdec out;
    ASSERT_EQ(xdec_trunc_scale_with_pos_n(&x, -1, &out), 0);
    // -1230 has the groups 12 and 30. A negative number holds each as 101 less the group, 89 and
    // 71, or 59 and 47 in hex, and the closing 66 is 102.
    EXPECT_EQ(xdec_ref::hex(out.value, out.len), "3D 59 47 66");
}

TEST_F(XdecArith, MagnitudeOperationsAndCalcOver)
{
    // These expected texts are compared as they stand, so they must be in canon's own form, a
    // whole number with a power of ten. Both signs are dropped first, and only the subtraction can
    // give a negative answer: 2 - 3 = -1.
    EXPECT_EQ(apply(xdec_add_abs, "-2", "-3"), "5E0");
    EXPECT_EQ(apply(xdec_add_abs, "0", "-3"), "3E0");
    EXPECT_EQ(apply(xdec_sub_abs, "-2", "3"), "-1E0");
    EXPECT_EQ(apply(xdec_sub_abs, "0", "3"), "-3E0");
    EXPECT_EQ(apply(xdec_mul_abs, "-2", "3"), "6E0");
    EXPECT_EQ(apply(xdec_div_abs, "-3", "-4"), "75E-2");

    xdec x = from_text("-12.3456");
    xdec out;
    // The second argument is the number of base-100 groups to keep, counted from the first. Two
    // groups of 12.3456 are 12.34, cut and not rounded, and the sign is gone.
    ASSERT_EQ(xdec_abs_move_over(&x, 2, &out), 0);
    EXPECT_EQ(canon(out), canon_text("12.34"));
    ASSERT_EQ(xdec_abs_move_over(&x, 1, &out), 0);
    EXPECT_EQ(canon(out), canon_text("12"));
    x = from_text("10.0001");
    // The two kept groups are 10 and 00. The zero group at the end has to go as well, or the
    // record would not be in its one proper form.
    ASSERT_EQ(xdec_abs_move_over(&x, 2, &out), 0);
    EXPECT_EQ(canon(out), canon_text("10"));
    EXPECT_EQ(xdec_ref::whole(out), "");

    /* All groups 99 and a rounding group of 50: one group 1 a weight up. */
    g_xdec_calcing_len = 21;
    uint8_t buf[XDEC_WORK_SIZE];
    // Groups in the work buffer are stored plus one and start at index 1, so 100 stands for 99 and
    // the 51 below for 50. The carry out of twenty such groups leaves a single group 1, stored as
    // 2, and raises the weight from 3 to 4.
    std::memset(buf, 100, sizeof buf);
    buf[21] = 51;
    int32_t w = 3;
    EXPECT_EQ(xdec_abs_calc_over(buf, 21, &w), 1);
    EXPECT_EQ(buf[1], 2);
    EXPECT_EQ(w, 4);
    /* Rounding group 49: dropped, later groups never matter. */
    std::memset(buf, 100, sizeof buf);
    buf[21] = 50;
    w = 3;
    EXPECT_EQ(xdec_abs_calc_over(buf, 25, &w), 20);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(buf[20], 100);
    /* Too few groups to round: only the trailing zero groups go. */
    const uint8_t short_groups[] = {0, 2, 3, 1, 1, 1};
    // Stored plus one, these are the groups 1, 2, 0, 0, 0 from index 1 on. The three zeros are
    // dropped and two groups remain.
    std::memcpy(buf, short_groups, sizeof short_groups);
    EXPECT_EQ(xdec_abs_calc_over(buf, 5, &w), 2);
    /* 38 digits with a one-digit first group: 5.99..9 with a twentieth
       group 95 rounds its tens digit up, and the carry runs to the top. */
    g_xdec_calcing_len = 20;
    std::memset(buf, 100, sizeof buf);
    // The first group is 5, stored as 6, and becomes 6 when the carry arrives. It does not
    // overflow, so the weight stays 0 and a single group is left.
    buf[1] = 6;
    buf[20] = 96;
    w = 0;
    EXPECT_EQ(xdec_abs_calc_over(buf, 20, &w), 1);
    EXPECT_EQ(buf[1], 7);
    EXPECT_EQ(w, 0);
    /* Group 94 keeps 90 and the twenty groups. */
    std::memset(buf, 100, sizeof buf);
    buf[1] = 6;
    buf[20] = 95;
    EXPECT_EQ(xdec_abs_calc_over(buf, 20, &w), 20);
    EXPECT_EQ(buf[20], 91);
}

TEST_F(XdecArith, DigitTables)
{
    // Indexes and results are groups plus one, with the low group first and the carry second. 49 +
    // 59 = 108 gives 8, stored as 9, and a carry of 1, stored as 2.
    EXPECT_EQ(xdec_add_arr[50][60][0], 9);
    EXPECT_EQ(xdec_add_arr[50][60][1], 2);
    EXPECT_EQ(xdec_add_arr[3][4][0], 6);
    EXPECT_EQ(xdec_add_arr[3][4][1], 1);
    // Index 0 stands below the stored form of zero, and the other operand comes back unchanged.
    // Index 101 is a group of 99 with a carry already added, so 100 + 0 gives 0 and a new carry.
    EXPECT_EQ(xdec_add_arr[0][37][0], 37);
    EXPECT_EQ(xdec_add_arr[101][1][0], 1);
    EXPECT_EQ(xdec_add_arr[101][1][1], 2);
    // 0 - 1 borrows: the group becomes 99, stored as 100, and the second entry, 2, marks the
    // borrow. 39 - 7 = 32 needs none and leaves a 1 there.
    EXPECT_EQ(xdec_sub_arr[1][2][0], 100);
    EXPECT_EQ(xdec_sub_arr[1][2][1], 2);
    EXPECT_EQ(xdec_sub_arr[40][8][0], 33);
    EXPECT_EQ(xdec_sub_arr[40][8][1], 1);
    // 99 * 99 = 9801 splits into the low group 1 and the high group 98, stored as 2 and 99. The
    // next pair is 12 * 8 = 96 with nothing in the high group.
    EXPECT_EQ(xdec_mul_arr[100][100][0], 2);
    EXPECT_EQ(xdec_mul_arr[100][100][1], 99);
    EXPECT_EQ(xdec_mul_arr[13][9][0], 97);
    EXPECT_EQ(xdec_mul_arr[13][9][1], 1);
}

/* A random decimal of up to max_groups groups at a weight near w. */
std::string random_arith_text(std::mt19937_64& rng, int max_groups, int w)
{
    const int n = 1 + static_cast<int>(rng() % static_cast<unsigned>(max_groups));
    // The first group is at least 1. A zero there would move the number to a lower weight than the
    // caller asked for.
    std::string d = std::to_string(1 + rng() % 99);
    if (d.size() == 1) {
        d = "0" + d;
    }
    for (int i = 1; i < n; i++) {
        const unsigned g = rng() % 100;
        d += static_cast<char>('0' + g / 10);
        d += static_cast<char>('0' + g % 10);
    }
    // The exponent puts the first group at weight w whatever the length. With w = 0 and three
    // groups, the digits 012345 get E-4 and read 1.2345.
    return d + "E" + std::to_string(2 * (w - n + 1));
}

TEST_F(XdecArith, TheThreeDivisionPathsGiveTheSameDigits)
{
    const unsigned seed = 6103;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);
    // Both lengths are run because they round at different places, and the paths have to agree on
    // the rounded groups, not only on the leading ones.
    for (int32_t len : {21, 20}) {
        g_xdec_calcing_len = len;
        for (int i = 0; i < 3000; i++) {
            const xdec a = from_text(random_arith_text(rng, 20, static_cast<int>(rng() % 40) - 20));
            // These are upper limits for the divisor's groups, used in turn, so that short, middle
            // and long divisors all come up often.
            const int nb = i % 3 == 0 ? 3 : (i % 3 == 1 ? 8 : 12);
            const xdec b = from_text(random_arith_text(rng, nb, static_cast<int>(rng() % 40) - 20));
            /* Every way answers for every divisor: the machine-integer ways
               hand a divisor too long for them to the general one. */
            uint8_t q_ex[XDEC_WORK_SIZE];
            int32_t w_ex = 0;
            // The general way serves as the reference. It returns the number of groups, writes
            // them from index 1 on and gives the weight separately.
            const int32_t n_ex = xdec_div_get_quotient_ex(&a, &b, q_ex, &w_ex);
            for (auto way : {xdec_div_get_quotient_int, xdec_div_get_quotient_int64}) {
                uint8_t q[XDEC_WORK_SIZE];
                int32_t w = 0;
                const int32_t n = way(&a, &b, q, &w);
                ASSERT_EQ(n, n_ex) << canon(a) << " / " << canon(b);
                ASSERT_EQ(w, w_ex) << canon(a) << " / " << canon(b);
                // The comparison starts at index 1, where the quotient's groups begin, and covers
                // just the n groups returned. The bytes before and after them may differ between
                // the ways.
                ASSERT_EQ(0, std::memcmp(q + 1, q_ex + 1, static_cast<size_t>(n))) << canon(a) << " / " << canon(b);
            }
        }
    }
}

TEST_F(XdecArith, DivisorsOfThreeEightAndTwelveGroupsGiveOneQuotient)
{
    /* a / b = (a c) / (b c): c = 1 + 100^-k stretches a divisor of up to
       three groups to eight or twelve, through the other paths. */
    const unsigned seed = 3812;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);
    // 1.00000001 has the groups 1, 0, 0, 0, 1, so multiplying by it adds four groups to a number.
    const xdec c8 = from_text("1.00000001");
    const xdec c12 = from_text("1.000000000000000001");
    for (int i = 0; i < 2000; i++) {
        const xdec a = from_text(random_arith_text(rng, 8, static_cast<int>(rng() % 20) - 10));
        std::string bt = std::to_string(1 + rng() % 999999);
        const xdec b = from_text(bt + "E" + std::to_string(static_cast<int>(rng() % 20) - 10));
        xdec q, a8, b8, q8, a12, b12, q12;
        ASSERT_EQ(xdec_div(&a, &b, &q), 0);
        // The products must be exact or the three quotients could differ. a has at most eight
        // groups, and the longer factor adds nine, which makes 17 and stays within the calculation
        // length.
        ASSERT_EQ(xdec_mul(&a, &c8, &a8), 0);
        ASSERT_EQ(xdec_mul(&b, &c8, &b8), 0);
        ASSERT_EQ(xdec_mul(&a, &c12, &a12), 0);
        ASSERT_EQ(xdec_mul(&b, &c12, &b12), 0);
        // len counts the leading byte of the record as well as the groups. A divisor of one group
        // times c8 has five groups and so a length of 6. These bounds make sure that the stretched
        // divisors really have the lengths the test is about.
        ASSERT_GE(b8.len, 6);
        ASSERT_LE(b8.len, 9);
        ASSERT_GE(b12.len, 10);
        ASSERT_EQ(xdec_div(&a8, &b8, &q8), 0);
        ASSERT_EQ(xdec_div(&a12, &b12, &q12), 0);
        ASSERT_EQ(canon(q8), canon(q)) << canon(a) << " / " << canon(b);
        ASSERT_EQ(canon(q12), canon(q)) << canon(a) << " / " << canon(b);
    }
}

std::string int128_text(__int128 v)
{
    // Zero needs its own answer, because the digit loop below would not run and would leave an
    // empty text.
    if (v == 0) {
        return "0";
    }
    const bool neg = v < 0;
    // The sign is turned in unsigned arithmetic. Negating the smallest 128-bit value as a signed
    // number would overflow.
    unsigned __int128 m = neg ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
    std::string s;
    while (m != 0) {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    }
    return (neg ? "-" : "") + s;
}

TEST_F(XdecArith, PowersOfIntegersAreExact)
{
    // The rows stand around the limits of the integer type. (-2)^63 still fits in 64 bits while
    // 2^63 is one too large, and the square of INT64_MIN starts from a number whose magnitude has
    // no 64-bit form. 10^125 is within the decimal range and 10^126 is not. An exponent of 0 gives
    // 1 even for base 0.
    const struct {
        int64_t a;
        int32_t n;
        const char* want;
    } cases[] = {
        {2, 10, "1024"},
        {-2, 3, "-8"},
        {0, 0, "1"},
        {0, 5, "0"},
        {1, 1000000, "1"},
        {-1, 1000001, "-1"},
        {100000000, 3, "1E24"},
        {-2, 63, "-9223372036854775808"},
        {2, 63, "9223372036854775808"},
        {3, 40, "12157665459056928801"},
        {134217728, 2, "18014398509481984"},
        {-134217728, 3, "-2417851639229258349412352"},
        {INT64_MIN, 1, "-9223372036854775808"},
        {INT64_MIN, 2, "85070591730234615865843651857942052864"},
        {10, 124, "1E124"},
        {10, 125, "1E125"},
        {10, 126, "E-6102"},
        {99, 80, "E-6102"},
    };
    for (const auto& c : cases) {
        xdec out;
        const int32_t rc = xdec_pow_int64(c.a, c.n, &out);
        const std::string got = rc != 0 ? "E" + std::to_string(rc) : canon(out);
        EXPECT_EQ(got, want(c.want)) << c.a << "^" << c.n;
        if (rc == 0) {
            EXPECT_EQ(xdec_ref::whole(out), "");
        }
    }
    // The recursive form has two places for its answer, and is_int tells which one counts. 7^22
    // fits in 64 bits and comes back in iv; 7^23 does not and comes back as a decimal in out.
    int32_t is_int = 0;
    int64_t iv = 0;
    xdec out;
    ASSERT_EQ(xdec_pow_int64_recursive(7, 22, &is_int, &iv, &out), 0);
    EXPECT_EQ(is_int, 1);
    EXPECT_EQ(iv, 3909821048582988049);
    ASSERT_EQ(xdec_pow_int64_recursive(7, 23, &is_int, &iv, &out), 0);
    EXPECT_EQ(is_int, 0);
    EXPECT_EQ(canon(out), canon_text("27368747340080916343"));
    EXPECT_EQ(xdec_pow_int64_recursive(7, -1, &is_int, &iv, &out), ZQERR_FAIL);

    const xdec x = from_text("1.5");
    ASSERT_EQ(xdec_pow_abs_recursive(&x, 3, &out), 0);
    EXPECT_EQ(canon(out), canon_text("3.375"));
    ASSERT_EQ(xdec_pow_abs_recursive(&x, 1, &out), 0);
    EXPECT_EQ(canon(out), canon_text("1.5"));

    /* Random bases and exponents whose power fits 38 digits, against
       128-bit integer arithmetic. */
    const unsigned seed = 6143;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);
    for (int i = 0; i < 3000; i++) {
        const int64_t a = static_cast<int64_t>(rng() % 2000001) - 1000000;
        __int128 p = 1;
        int32_t n = 0;
        const int32_t target = static_cast<int32_t>(rng() % 30);
        __int128 next;
        // n rises only together with p, so p is a^n whenever the loop stops. The overflow check
        // has to stand before the comparisons, as it is what fills next. The limit near 1E37 keeps
        // each power short enough to be exact as a decimal at either length.
        while (n < target && !__builtin_mul_overflow(p, static_cast<__int128>(a), &next) &&
               next < static_cast<__int128>(1e37) && next > -static_cast<__int128>(1e37)) {
            p = next;
            n++;
        }
        ASSERT_EQ(xdec_pow_int64(a, n, &out), 0);
        ASSERT_EQ(canon(out), canon_text(int128_text(p))) << a << "^" << n;
    }
}

TEST_F(XdecArith, IntegerPartDividedBySixteen)
{
    // The sign and the fraction are both ignored: -33.7 counts as 33, which is 2 * 16 + 1. The
    // long rows have no machine integer that could hold x, so the quotient must be built group by
    // group and stay exact, as in 1E124 / 16 = 6.25E122.
    const struct {
        const char* x;
        const char* q;
        int32_t r;
    } cases[] = {
        {"255", "15", 15},
        {"256", "16", 0},
        {"15.9", "0", 15},
        {"0.5", "0", 0},
        {"0", "0", 0},
        {"-33.7", "2", 1},
        {"18446744073709551615", "1152921504606846975", 15},
        {"1E40", "625000000000000000000000000000000000000", 0},
        {"1E124", "6.25E122", 0},
        {"9.9E125", "6.1875E124", 0},
        {"-123456789012345678901234567890123456789E85", "7.716049313271604931327160493132716049313E121", 0},
    };
    for (const auto& c : cases) {
        const xdec x = from_text(c.x);
        xdec out;
        // A remainder is between 0 and 15, so -1 shows a call that did not set it.
        int32_t r = -1;
        ASSERT_EQ(xdec_div_get_quotient_int_by_16(&x, &out, &r), 0);
        EXPECT_EQ(canon(out), canon_text(c.q)) << c.x;
        EXPECT_EQ(r, c.r) << c.x;
    }
}

TEST_F(XdecArith, HighLowBoundsHoldTheQuotientGroup)
{
    /* R = q B + r with r < B, as nb + 1 groups against nb: the bounds from
       the leading groups hold q, and only q itself subtracts. */
    const unsigned seed = 4455;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);
    for (int i = 0; i < 20000; i++) {
        // With at most eight groups b stays below 1E16, and the largest q * b + r is below 1E18,
        // which 64 bits hold.
        const int nb = 3 + static_cast<int>(rng() % 6);
        uint64_t limit = 1;
        for (int k = 0; k < nb; k++) {
            limit *= 100;
        }
        // b is at least 100^(nb - 1), so its first group is not zero. The estimate from the
        // leading groups needs that to be sharp.
        const uint64_t b = limit / 100 + rng() % (limit - limit / 100);
        const uint64_t q = rng() % 100;
        const uint64_t r = rng() % b;
        uint64_t big = q * b + r;
        uint8_t rem[12] = {0};
        uint8_t div[12] = {0};
        uint64_t bb = b;
        // Fills both arrays from the last group upward with plain values, not plus one. As b is
        // below 100^nb, div[0] becomes 0 and the two line up: for b = 123456, q = 7 and r = 5 the
        // groups are 0, 86, 41, 97 over 0, 12, 34, 56.
        for (int k = nb; k >= 0; k--) {
            rem[k] = static_cast<uint8_t>(big % 100);
            big /= 100;
            div[k] = static_cast<uint8_t>(bb % 100);
            bb /= 100;
        }
        // Four groups of the remainder stand over three of the divisor because rem has one group
        // more in front. In the example above this is 864197 over 123456, which is a little over
        // 7.
        const uint64_t rem_top = rem[0] * 1000000ull + rem[1] * 10000ull + rem[2] * 100ull + rem[3];
        const uint32_t div_top = div[1] * 10000u + div[2] * 100u + div[3];
        int32_t low = -1;
        int32_t high = -1;
        xdec_div_get_high_low(rem_top, div_top, &low, &high);
        ASSERT_LE(low, static_cast<int32_t>(q)) << b << " " << q << " " << r;
        ASSERT_GE(high, static_cast<int32_t>(q)) << b << " " << q << " " << r;
        // The bounds may leave three candidates at the most, so few trial subtractions are needed.
        // high can be 100 although q itself ends at 99.
        ASSERT_LE(high - low, 2);
        ASSERT_LE(high, 100);
        uint8_t copy[12];
        std::memcpy(copy, rem, sizeof rem);
        // One more than q is too many, and the call says so with 1. The unchanged remainder lets a
        // caller go on with the next lower candidate without a copy.
        ASSERT_EQ(xdec_div_get_sub_count(copy, div, nb + 1, static_cast<int32_t>(q) + 1), 1);
        ASSERT_EQ(0, std::memcmp(copy, rem, sizeof rem)) << "a failed subtraction leaves the remainder";
        ASSERT_EQ(xdec_div_get_sub_count(copy, div, nb + 1, static_cast<int32_t>(q)), 0);
        uint64_t left = 0;
        // Joins the groups again. What is left after taking q times b away must be r.
        for (int k = 0; k <= nb; k++) {
            left = left * 100 + copy[k];
        }
        ASSERT_EQ(left, r);
    }
}

/* The differential run: every case of gen_xdec_cases.py at a fixed seed. */
TEST_F(XdecArith, AgreesWithPythonDecimal)
{
    const int seed = 20261216;
    // The script path is joined to the text by the preprocessor, so the macro has to expand to a
    // string literal.
    const std::string cmd =
        "python3 " ZIZ_XDEC_CASE_SCRIPT " --seed " + std::to_string(seed) + " --count 400";
    const std::string out = ziz_test::run_command(cmd);
    // Without this check a machine without python3 would go on with an empty stream and no
    // comparisons.
    ASSERT_FALSE(out.empty()) << "python3 did not run: " << cmd;
    std::istringstream in(out);
    std::string op, a, b, expect;
    int calc_len = 0;
    int shortcut = 0;
    int cases = 0;
    int failures = 0;
    int shortcuts = 0;
    // Each case is six fields split by blanks. Reading ends quietly at the first field that does
    // not parse, so the count after the loop is what reveals a cut or broken output.
    while (in >> op >> calc_len >> a >> b >> expect >> shortcut) {
        cases++;
        shortcuts += shortcut;
        g_xdec_calcing_len = calc_len;
        std::string got;
        if (op == "round" || op == "trunc") {
            const xdec x = from_text(a);
            xdec r;
            // For these two operations the second field is a position, not a decimal, and round
            // runs with p 0, without a limit on the digits.
            const int32_t d = std::stoi(b);
            const int32_t rc = op == "round" ? xdec_round(&x, 0, d, &r) : xdec_trunc_scale_with_pos(&x, d, &r);
            got = rc != 0 ? "E" + std::to_string(rc) : canon(r);
        } else {
            // The last branch takes every name not matched above as mod, so a new operation in the
            // script needs its own branch here.
            const binary_op f = op == "add"   ? xdec_add
                                : op == "sub" ? xdec_sub
                                : op == "mul" ? xdec_mul
                                : op == "div" ? xdec_div
                                              : xdec_mod;
            got = apply(f, a, b);
            /* The result may overwrite either operand. */
            if (got[0] != 'E') {
                // The operands are built anew because each call below destroys one of them. After
                // the first call only a has to be restored; b is still whole.
                xdec xa = from_text(a);
                xdec xb = from_text(b);
                ASSERT_EQ(f(&xa, &xb, &xa), 0);
                EXPECT_EQ(canon(xa), got) << op << " into the first operand";
                xa = from_text(a);
                ASSERT_EQ(f(&xa, &xb, &xb), 0);
                EXPECT_EQ(canon(xb), got) << op << " into the second operand";
            }
        }
        // The texts are compared directly, so the script has to print its numbers in canon's form
        // and its failures as E with the code.
        if (got != expect) {
            failures++;
            ADD_FAILURE() << "seed " << seed << ": " << op << " " << calc_len << " " << a << " " << b
                          << " gave " << got << ", Python " << expect;
            // Stops the run once 20 cases differ, so that a basic mistake does not bury the
            // output.
            ASSERT_LT(failures, 20) << "stopping after 20 differences";
        }
    }
    // Two calculation lengths, seven operations and 400 cases of each make 5600.
    EXPECT_EQ(cases, 2 * 7 * 400) << "the case script stopped early";
    EXPECT_GT(shortcuts, 0) << "no case exercised a shortcut";
}

}  // namespace
