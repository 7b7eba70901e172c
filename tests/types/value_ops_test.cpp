/* Values against their types: fitting under the fault-tolerance,
   compatibility and strictness settings, the key types a bulk B-tree fill
   fits, equality per code, and the in-place arithmetic with its overflow,
   division and concatenation rules. */
#include "types/dop_value_ops.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fake_dta_host.h"
#include "value_node.h"
#include "scalar/xdec_conv.h"
#include "scalar/zqtime.h"
#include "types/dta_var.h"
#include "types/nstr.h"

namespace {




// Sets just the flag and the 32-bit body. The node's members are views of the same storage, so the
// tests later pass n.d to the operations and read the result back through n.i.
ziz_test::ValueNode val_ops_int(int32_t v)
{
    ziz_test::ValueNode n;
    n.i.flag = DOP_FLAG_VALUE;
    n.i.val = v;
    return n;
}

// The flag and value go through the 64-bit view. A node holds no type code, so the caller must
// pass a BIGINT ntype with it or the body is read at the wrong width.
ziz_test::ValueNode val_ops_big(int64_t v)
{
    ziz_test::ValueNode n;
    n.b.flag = DOP_FLAG_VALUE;
    n.b.val = v;
    return n;
}

ziz_test::ValueNode val_ops_real(float v)
{
    ziz_test::ValueNode n;
    n.r.flag = DOP_FLAG_VALUE;
    n.r.val = v;
    return n;
}

ziz_test::ValueNode val_ops_dbl(double v)
{
    ziz_test::ValueNode n;
    n.f.flag = DOP_FLAG_VALUE;
    n.f.val = v;
    return n;
}

// The decimal is parsed from text, so "1.255" reaches the test as exactly that number, with no
// binary rounding on the way. A parse failure is recorded as a test failure, but the node is still
// returned and the caller goes on.
ziz_test::ValueNode val_ops_dec(const char* text)
{
    ziz_test::ValueNode n;
    n.x.flag = DOP_FLAG_VALUE;
    EXPECT_EQ(xdec_from_char(&n.x.val, text, static_cast<uint32_t>(std::strlen(text))), 0);
    return n;
}

// Gives the stored bytes, a bar, and the count of trailing blanks that are kept as a number and
// not as bytes: "ab" with three blanks reads "ab|3". The length is taken from s.len, so zero bytes
// inside a binary value survive into the comparison.
std::string val_ops_text(const dop_nstr& s)
{
    return std::string(reinterpret_cast<const char*>(s.data), s.len) + "|" +
        std::to_string(s.n_blank);
}

// Compares decimals by their printed form, which shows the value after rounding. The length comes
// back in n, so the buffer is not assumed to end in a zero byte.
std::string val_ops_dec_text(const xdec& x)
{
    char buf[XDEC_TO_CHAR_SIZE];
    uint32_t n = 0;
    EXPECT_EQ(xdec_to_char(&x, buf, sizeof buf, &n), 0);
    return std::string(buf, n);
}

// The fixture starts each test with fault tolerance off and compatibility mode 0, because both are
// globals that an earlier test may have changed. Tests that depend on other settings call
// settings() before each operation.
class ValueOps : public ziz_test::ValueTest {
protected:
    void SetUp() override
    {
        ValueTest::SetUp();
        global_dta_var.my_fault_tolerant = 0;
        global_dta_var.compatible_mode = 0;
    }
    /* Fault tolerance, COMPATIBLE_MODE and the two strictness switches. */
    void settings(bool tolerant, uint32_t mode, bool a, bool b)
    {
        global_dta_var.my_fault_tolerant = tolerant ? 1 : 0;
        // The mode is written both to the global and to the live parameter, so code that reads
        // either one sees the same value. Setting one alone could leave the two in disagreement.
        global_dta_var.compatible_mode = mode;
        ziz_test::set_live(INI_PARA_COMPATIBLE_MODE, mode);
        blk().strict_a = a ? 1 : 0;
        blk().strict_b = b ? 1 : 0;
    }
};

// One fitting of a string. The text and its blank count go in separately, a and b become the
// block's strict_a and strict_b, and rc is the expected return code. After a refusal, want repeats
// the input, since a refused value must keep its bytes and blanks.
struct ValOpsFitCase {
    const char* what;
    ntype type;
    std::string text;
    uint32_t blanks;
    bool tolerant;
    uint32_t mode;
    bool a, b;
    int32_t rc;
    std::string want;  /* bytes|blanks after fitting */
};

TEST_F(ValueOps, FitsStringsAndBinaries)
{
    const ntype vc5 = ziz_test::value_type(NTYPE_VARCHAR, 5);
    const ntype bin4 = ziz_test::value_type(NTYPE_BINARY, 4);
    const ntype bin2 = ziz_test::value_type(NTYPE_BINARY, 2);
    const ntype vbin2 = ziz_test::value_type(NTYPE_VARBINARY, 2);
    const ntype ch5 = ziz_test::value_type(NTYPE_CHAR, 5);
    // Scale 6 turns this VARCHAR into the BFILE form, whose values end in a colon and a ten-digit
    // id. Fitting cuts those 11 bytes, and a shorter id such as ":42" is refused with -2255.
    const ntype bfile = ziz_test::value_type(NTYPE_VARCHAR, 512, 6);
    // Blanks count towards the length: "abc" with 4 blanks makes 7 against a limit of 5, so two
    // blanks go and "abc|2" remains, while mode 2 refuses the same value. Under tolerance the
    // byte-counted VARCHAR is still cut with switch B on but refused with switch A, VARBINARY is
    // refused with switch B, and BINARY is cut with both on. Expected values that contain zero
    // bytes are built with an explicit length, as a plain literal would end at the first zero.
    const std::vector<ValOpsFitCase> cases = {
        {"too long, strict", vc5, "abcdef", 0, false, 0, false, false, ZQERR_STR_TRUNCATED,
         "abcdef|0"},
        {"too long, tolerant", vc5, "abcdef", 0, true, 0, false, false, 0, "abcde|0"},
        {"too long, tolerant, switch B only", vc5, "abcdef", 0, true, 0, false, true, 0,
         "abcde|0"},
        {"too long, tolerant, switch A", vc5, "abcdef", 0, true, 0, true, false,
         ZQERR_STR_TRUNCATED, "abcdef|0"},
        {"surplus blanks", vc5, "abc", 4, false, 0, false, false, 0, "abc|2"},
        {"surplus blanks, Oracle", vc5, "abc", 4, false, 2, false, false, ZQERR_STR_TRUNCATED,
         "abc|4"},
        {"blanks that fit", vc5, "abc", 2, false, 2, false, false, 0, "abc|2"},
        {"CHAR pads its blanks", ch5, "ab", 0, false, 0, false, false, 0, "ab|3"},
        {"BINARY pads zeros", bin4, std::string("\x01", 1), 0, false, 0, false, false, 0,
         std::string("\x01\0\0\0|0", 6)},
        {"BINARY too long", bin2, "\x01\x02\x03", 0, false, 0, false, false,
         ZQERR_STR_TRUNCATED, "\x01\x02\x03|0"},
        {"BINARY too long, tolerant, switches ignored", bin2, "\x01\x02\x03", 0, true, 0, true,
         true, 0, "\x01\x02|0"},
        {"VARBINARY too long, tolerant", vbin2, "\x01\x02\x03", 0, true, 0, false, false, 0,
         "\x01\x02|0"},
        {"VARBINARY too long, switch B", vbin2, "\x01\x02\x03", 0, true, 0, false, true,
         ZQERR_STR_TRUNCATED, "\x01\x02\x03|0"},
        {"VARBINARY short stays", vbin2, "\x01", 0, false, 0, false, false, 0, "\x01|0"},
        {"BFILE id suffix cut", bfile, "DIR:a.txt:0000000042", 0, false, 0, false, false, 0,
         "DIR:a.txt|0"},
        {"BFILE malformed", bfile, "DIR:a.txt:42", 0, false, 0, false, false, -2255,
         "DIR:a.txt:42|0"},
    };
    for (const ValOpsFitCase& c : cases) {
        SCOPED_TRACE(c.what);
        settings(c.tolerant, c.mode, c.a, c.b);
        // Empties the error stack, so that top_code() below reports an error raised by this case
        // and not one left by an earlier case.
        stk_->count = 0;
        ziz_test::ValueNode n = ziz_test::value_str(c.text, c.blanks);
        EXPECT_EQ(dop_adjust_value(s(), mem_.get(), &c.type, &n.d), c.rc);
        EXPECT_EQ(val_ops_text(n.s), c.want);
        // A refusal must both return its code and leave the same code on top of the error stack.
        // Successful cases make no claim about the stack.
        if (c.rc < 0) {
            EXPECT_EQ(top_code(), c.rc);
        }
        // Fitting may have given the string a payload of its own, so it is released before the
        // node goes out of scope.
        nstr_clear(s(), mem_.get(), &n.s);
    }

    /* A BINARY beyond the inline area is padded through a fresh payload. */
    settings(false, 0, false, false);
    // The three bytes of "xyz" need 57 zero bytes to reach 60. BINARY padding is stored as real
    // bytes, so the blank count stays 0, whereas CHAR padding only raises that count.
    const ntype bin60 = ziz_test::value_type(NTYPE_BINARY, 60);
    ziz_test::ValueNode n = ziz_test::value_str("xyz");
    ASSERT_EQ(dop_adjust_value(s(), mem_.get(), &bin60, &n.d), 0);
    EXPECT_EQ(val_ops_text(n.s), std::string("xyz") + std::string(57, '\0') + "|0");
    nstr_clear(s(), mem_.get(), &n.s);
}

TEST_F(ValueOps, FitsCharacterLengths)
{
    // Here the length is counted in characters. The case states the number of whole characters,
    // the bytes of an unfinished character at the end (tail) and the limit, and these must agree
    // with the text because they are handed to the function as they are.
    struct Case {
        const char* what;
        std::string text;
        uint32_t chars, tail, limit, blanks;
        bool tolerant, a, b;
        uint32_t mode;
        int32_t rc;
        std::string want;
    };
    // Each byte of an incomplete tail counts as one character: 3 characters and 2 tail bytes make
    // 5 against a limit of 4, so a tolerant cut keeps one tail byte. Blanks count too: 2
    // characters and 5 blanks make 7, so three blanks are dropped. Unlike the byte-counted VARCHAR
    // above, either switch alone is enough to refuse the cut.
    const std::vector<Case> cases = {
        {"more characters, strict", "abcdef", 6, 0, 4, 0, false, false, false, 0,
         ZQERR_STR_TRUNCATED, "abcdef|0"},
        {"more characters, tolerant", "abcdef", 6, 0, 4, 0, true, false, false, 0, 0, "abcd|0"},
        {"more characters, switch A", "abcdef", 6, 0, 4, 0, true, true, false, 0,
         ZQERR_STR_TRUNCATED, "abcdef|0"},
        {"more characters, switch B", "abcdef", 6, 0, 4, 0, true, false, true, 0,
         ZQERR_STR_TRUNCATED, "abcdef|0"},
        {"incomplete tail over, tolerant", "abc\xE4\xB8", 3, 2, 4, 0, true, false, false, 0, 0,
         "abc\xE4|0"},
        {"incomplete tail over, strict", "abc\xE4\xB8", 3, 2, 4, 0, false, false, false, 0,
         ZQERR_STR_TRUNCATED, "abc\xE4\xB8|0"},
        {"blanks over", "ab", 2, 0, 4, 5, false, false, false, 0, 0, "ab|2"},
        {"blanks over, Oracle", "ab", 2, 0, 4, 5, false, false, false, 2, ZQERR_STR_TRUNCATED,
         "ab|5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings(c.tolerant, c.mode, c.a, c.b);
        ziz_test::ValueNode n = ziz_test::value_str(c.text, c.blanks);
        // Calls the character fitting directly, so the counts come from the table. The part after
        // the loop goes through dop_adjust_value, which gets only the type and the value and has
        // to find the counts itself.
        EXPECT_EQ(dop_adjust_clen_value(s(), mem_.get(), &n.s, c.chars, c.tail, c.limit), c.rc);
        EXPECT_EQ(val_ops_text(n.s), c.want);
    }

    /* Through the fitting of a VARCHAR counted in characters. */
    settings(true, 0, false, false);
    // The byte length of 20 has ample room for "abcde", so the cut to "abc" can only come from the
    // limit of 3 characters given as the last argument.
    const ntype clen = ziz_test::value_type(NTYPE_VARCHAR, 20, 7, 3);
    ziz_test::ValueNode n = ziz_test::value_str("abcde");
    ASSERT_EQ(dop_adjust_value(s(), mem_.get(), &clen, &n.d), 0);
    EXPECT_EQ(val_ops_text(n.s), "abc|0");
    // The same value and type with tolerance off must be refused, which shows that the general
    // entry passes the setting on to the character fitting.
    settings(false, 0, false, false);
    n = ziz_test::value_str("abcde");
    EXPECT_EQ(dop_adjust_value(s(), mem_.get(), &clen, &n.d), ZQERR_STR_TRUNCATED);
}

// Shared by the hook function and the test because a plain function pointer cannot carry state.
// The test sets it back to 0 before use.
int32_t val_ops_vector_calls = 0;
// Returns a code that the other cases here do not use, so finding -7777 as the result of a fitting
// proves that the answer of this function was passed on unchanged.
int32_t val_ops_vector_fit(void*, dop_data*, const ntype*)
{
    ++val_ops_vector_calls;
    return -7777;
}

TEST_F(ValueOps, FitsNumbersAndAsksTheHostForLobs)
{
    // A BIT is normalised and not range-checked: the nonzero value 7 becomes 1 and the call
    // succeeds.
    ziz_test::ValueNode bit = val_ops_int(7);
    const ntype bt = ziz_test::value_type(NTYPE_BIT);
    ASSERT_EQ(dop_adjust_value(s(), mem_.get(), &bt, &bit.d), 0);
    EXPECT_EQ(bit.i.val, 1);

    const ntype tiny = ziz_test::value_type(NTYPE_TINYINT);
    // TINYINT is signed and ends at 127, so 300 overflows while the lower bound -128 still fits.
    // SMALLINT is tried one past its upper bound of 32767.
    ziz_test::ValueNode v = val_ops_int(300);
    EXPECT_EQ(dop_adjust_value(s(), mem_.get(), &tiny, &v.d), ZQERR_DATA_OVERFLOW);
    v = val_ops_int(-128);
    EXPECT_EQ(dop_adjust_value(s(), mem_.get(), &tiny, &v.d), 0);
    const ntype small = ziz_test::value_type(NTYPE_SMALLINT);
    v = val_ops_int(32768);
    EXPECT_EQ(dop_adjust_value(s(), mem_.get(), &small, &v.d), ZQERR_DATA_OVERFLOW);

    // Precision 5 with scale 2 leaves three digits before the point. 1.255 is rounded to two
    // decimals, half away from zero, and gives 1.26, while 1234.5 needs four leading digits and
    // overflows.
    const ntype dec52 = ziz_test::value_type(NTYPE_DEC, 5, 2);
    ziz_test::ValueNode d = val_ops_dec("1.255");
    ASSERT_EQ(dop_adjust_value(s(), mem_.get(), &dec52, &d.d), 0);
    EXPECT_EQ(val_ops_dec_text(d.x.val), "1.26");
    d = val_ops_dec("1234.5");
    EXPECT_EQ(dop_adjust_value(s(), mem_.get(), &dec52, &d.d), ZQERR_DATA_OVERFLOW);

    /* Nulls, state 3 and codes past 27 are left alone. */
    v = val_ops_int(300);
    // The body still holds the 300 that was refused above, so success here shows that the flag is
    // looked at before the range.
    v.d.flag = DOP_FLAG_NULL;
    EXPECT_EQ(dop_adjust_value(s(), mem_.get(), &tiny, &v.d), 0);
    v.d.flag = DOP_FLAG_SPECIAL_NULL;
    EXPECT_EQ(dop_adjust_value(s(), mem_.get(), &tiny, &v.d), 0);

    /* Slot 24 checks every LOB; a VECTOR then goes to slot 35. */
    ziz_test::FakeDtaHost host;
    // The slot holds an untyped pointer, so the compiler does not check the signature. The
    // function must take the parameters and return the type that the caller of this slot uses.
    global_dta_hook[DTA_HOOK_VECTOR_FIT] = reinterpret_cast<void*>(&val_ops_vector_fit);
    val_ops_vector_calls = 0;
    ziz_test::ValueNode lob = ziz_test::value_str(std::string(47, '\0'));
    const ntype blob = ziz_test::value_type(NTYPE_BLOB);
    EXPECT_EQ(dop_adjust_value(s(), mem_.get(), &blob, &lob.d), 0);
    // An ordinary BLOB passes the LOB check exactly once and must not reach the vector function,
    // so that counter stays at 0.
    EXPECT_EQ(host.calls(DTA_HOOK_LOB_CHECK), 1);
    EXPECT_EQ(host.lob_check_const, 0);
    EXPECT_EQ(val_ops_vector_calls, 0);
    // A VECTOR has the code of a BLOB and is told apart by its scale alone. It therefore passes
    // the LOB check first and only then reaches the vector function, whose -7777 becomes the
    // result.
    const ntype vector = ziz_test::value_type(NTYPE_BLOB, 0, NTYPE_SCALE_VECTOR);
    EXPECT_EQ(dop_adjust_value(s(), mem_.get(), &vector, &lob.d), -7777);
    EXPECT_EQ(val_ops_vector_calls, 1);
    // With the LOB check now refusing, its own code must come back and the vector count must stay
    // at 1. Calling the vector function first would break both expectations.
    host.lob_check_answer = -9114;
    EXPECT_EQ(dop_adjust_value(s(), mem_.get(), &vector, &lob.d), -9114);
    EXPECT_EQ(val_ops_vector_calls, 1) << "no vector fitting after a refused LOB";
}

TEST_F(ValueOps, TypesFittedBeforeABulkTreeFill)
{
    // An answer of 1 means values must be fitted before the fill. The type's own limits decide:
    // CHAR(5) needs padding and DEC(10,0) a precision check, while DEC without precision and scale
    // needs nothing. TIME and DATETIME need no fitting at 6 fraction digits, DATETIME2 at 9. The
    // scale 0x1000 | 6 must be treated like 6, so the extra bit may not count as part of the
    // precision.
    const struct {
        ntype type;
        int32_t want;
    } cases[] = {
        {ziz_test::value_type(NTYPE_CHAR, 5), 1},
        {ziz_test::value_type(NTYPE_BIT), 1},
        {ziz_test::value_type(NTYPE_INT), 0},
        {ziz_test::value_type(NTYPE_DEC, 0, 0), 0},
        {ziz_test::value_type(NTYPE_DEC, 10, 0), 1},
        {ziz_test::value_type(NTYPE_DEC_INT64, 0, 2), 1},
        {ziz_test::value_type(NTYPE_TIME, 0, 6), 0},
        {ziz_test::value_type(NTYPE_TIME, 0, 3), 1},
        {ziz_test::value_type(NTYPE_DATETIME, 0, 0x1000 | 6), 0},
        {ziz_test::value_type(NTYPE_DATETIME2, 0, 9), 0},
        {ziz_test::value_type(NTYPE_DATETIME2, 0, 6), 1},
        {ziz_test::value_type(NTYPE_DATE), 0},
        {ziz_test::value_type(NTYPE_VARBINARY, 4), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dop_should_adjust_value_for_fbtr(&c.type), c.want)
            << c.type.code << " " << c.type.len << " " << c.type.scale;
}

TEST_F(ValueOps, Equality)
{
    const float nan_f = std::numeric_limits<float>::quiet_NaN();
    const double nan_d = std::numeric_limits<double>::quiet_NaN();
    // A node built without setting anything is null; the tests below use such nodes as null
    // operands.
    ziz_test::ValueNode null_int;
    struct Case {
        const char* what;
        uint32_t code;
        ziz_test::ValueNode a, b;
        int32_t same;
    };
    // Equality here departs from the language: NaN equals NaN, which == would deny. It is also not
    // a byte comparison, since 0.0 equals -0.0 and decimal 1.0 equals 1. Two nulls are the same,
    // but null never equals 0. A code with no comparison answers 0 even for identical values.
    const std::vector<Case> cases = {
        {"REAL NaN and NaN", NTYPE_REAL, val_ops_real(nan_f), val_ops_real(nan_f), 1},
        {"REAL NaN and 0", NTYPE_REAL, val_ops_real(nan_f), val_ops_real(0), 0},
        {"DOUBLE zero and minus zero", NTYPE_DOUBLE, val_ops_dbl(0.0), val_ops_dbl(-0.0), 1},
        {"DOUBLE NaN", NTYPE_DOUBLE, val_ops_dbl(nan_d), val_ops_dbl(nan_d), 1},
        {"NULL and 0", NTYPE_INT, null_int, val_ops_int(0), 0},
        {"0 and NULL", NTYPE_INT, val_ops_int(0), null_int, 0},
        {"NULL and NULL", NTYPE_INT, null_int, null_int, 1},
        {"INTEGER", NTYPE_INT, val_ops_int(5), val_ops_int(5), 1},
        {"BIGINT", NTYPE_BIGINT, val_ops_big(1LL << 40), val_ops_big((1LL << 40) + 1), 0},
        {"DEC 1.0 and 1", NTYPE_DEC, val_ops_dec("1.0"), val_ops_dec("1"), 1},
        {"CHAR counts trailing blanks", NTYPE_CHAR, ziz_test::value_str("ab", 1), ziz_test::value_str("ab"), 0},
        {"CHAR same blanks", NTYPE_CHAR, ziz_test::value_str("ab", 1), ziz_test::value_str("ab", 1), 1},
        {"VARCHAR ignores trailing blanks", NTYPE_VARCHAR, ziz_test::value_str("ab", 1),
         ziz_test::value_str("ab"), 1},
        {"VARCHAR differs", NTYPE_VARCHAR, ziz_test::value_str("ab"), ziz_test::value_str("ac"), 0},
        {"BINARY", NTYPE_BINARY, ziz_test::value_str("\x01\x02"), ziz_test::value_str("\x01\x02"), 1},
        {"no comparison for this code", NTYPE_MVCC, val_ops_int(1), val_ops_int(1), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        blk().flag_word = 0;
        EXPECT_EQ(dop_is_same(s(), c.code, &c.a.d, &c.b.d), c.same);
        // The operands are swapped and tried again, because the answer must not depend on their
        // order, notably when just one side is null or has trailing blanks.
        EXPECT_EQ(dop_is_same(s(), c.code, &c.b.d, &c.a.d), c.same);
    }
    /* Only VARCHAR notes an equality that rests on trailing blanks. */
    blk().flag_word = 0;
    const ziz_test::ValueNode a = ziz_test::value_str("ab", 1);
    const ziz_test::ValueNode b = ziz_test::value_str("ab");
    EXPECT_EQ(dop_is_same(s(), NTYPE_VARCHAR, &a.d, &b.d), 1);
    // Bit 0x400 of the block's flag word records that the two values were equal only when blanks
    // were ignored. CHAR treats the same pair as different and must leave the bit clear, so the
    // word is reset between the two calls.
    EXPECT_NE(blk().flag_word & 0x400, 0u);
    blk().flag_word = 0;
    EXPECT_EQ(dop_is_same(s(), NTYPE_CHAR, &a.d, &b.d), 0);
    EXPECT_EQ(blk().flag_word & 0x400, 0u);
}

TEST_F(ValueOps, IntegerAndDecimalArithmetic)
{
    const ntype in = ziz_test::value_type(NTYPE_INT);
    ziz_test::ValueNode l = val_ops_int(2147483647);
    ziz_test::ValueNode r = val_ops_int(1);
    // The result goes into the left operand, so an overflow has to be found before anything is
    // stored. The next two checks confirm that value and flag are untouched.
    EXPECT_EQ(dop_data_add(s(), &l.d, &in, &r.d, &in), ZQERR_DATA_OVERFLOW);
    EXPECT_EQ(l.i.val, 2147483647);
    EXPECT_EQ(l.i.flag, DOP_FLAG_VALUE);
    // The smallest 32-bit integer is written as a subtraction because 2147483648 does not fit an
    // int, so negating it would be done in a wider type.
    l = val_ops_int(-2147483647 - 1);
    EXPECT_EQ(dop_data_sub(s(), &l.d, &in, &r.d, &in), ZQERR_DATA_OVERFLOW);
    l = val_ops_int(40);
    ASSERT_EQ(dop_data_sub(s(), &l.d, &in, &r.d, &in), 0);
    EXPECT_EQ(l.i.val, 39);

    // The quotient is always a 32-bit dop_int, whatever the operand type. In rows with an error
    // code q is a filler and is not compared.
    struct Div {
        const char* what;
        uint16_t code;
        ziz_test::ValueNode a, b;
        int32_t rc;
        int32_t q;
    };
    // Rounding depends on the type: integers truncate towards zero, so -7 / 2 is -3, while DEC and
    // DOUBLE round down and give -4. A 64-bit division is judged by its quotient: 2^40 / 1
    // overflows the 32-bit result, but 2^40 / 2^20 gives 1048576. The minimum divided by -1
    // overflows because its positive counterpart does not exist. A NaN divisor is reported with
    // the same code as zero.
    const std::vector<Div> divs = {
        {"INTEGER -7 / 2", NTYPE_INT, val_ops_int(-7), val_ops_int(2), 0, -3},
        {"INTEGER 7 / -2", NTYPE_INT, val_ops_int(7), val_ops_int(-2), 0, -3},
        {"INTEGER / 0", NTYPE_INT, val_ops_int(7), val_ops_int(0), -6103, 0},
        {"INTEGER min / -1", NTYPE_INT, val_ops_int(INT32_MIN), val_ops_int(-1),
         ZQERR_DATA_OVERFLOW, 0},
        {"BIGINT 2^40 / 1", NTYPE_BIGINT, val_ops_big(1LL << 40), val_ops_big(1),
         ZQERR_DATA_OVERFLOW, 0},
        {"BIGINT 2^40 / 2^20", NTYPE_BIGINT, val_ops_big(1LL << 40), val_ops_big(1LL << 20), 0,
         1 << 20},
        {"BIGINT -9 / -1", NTYPE_BIGINT, val_ops_big(-9), val_ops_big(-1), 0, 9},
        {"BIGINT min / -1", NTYPE_BIGINT, val_ops_big(INT64_MIN), val_ops_big(-1),
         ZQERR_DATA_OVERFLOW, 0},
        {"BIGINT / 0", NTYPE_BIGINT, val_ops_big(5), val_ops_big(0), -6103, 0},
        {"DEC -7 / 2", NTYPE_DEC, val_ops_dec("-7"), val_ops_dec("2"), 0, -4},
        {"DEC 7 / 2", NTYPE_DEC, val_ops_dec("7"), val_ops_dec("2"), 0, 3},
        {"DOUBLE -7 / 2", NTYPE_DOUBLE, val_ops_dbl(-7), val_ops_dbl(2), 0, -4},
        {"DOUBLE / NaN", NTYPE_DOUBLE, val_ops_dbl(1),
         val_ops_dbl(std::numeric_limits<double>::quiet_NaN()), -6103, 0},
        {"DOUBLE 1e12 / 1", NTYPE_DOUBLE, val_ops_dbl(1e12), val_ops_dbl(1),
         ZQERR_DATA_OVERFLOW, 0},
        {"REAL / 0", NTYPE_REAL, val_ops_real(1), val_ops_real(0), -6103, 0},
        {"REAL 9 / 4", NTYPE_REAL, val_ops_real(9), val_ops_real(4), 0, 2},
    };
    for (const Div& c : divs) {
        SCOPED_TRACE(c.what);
        const ntype t = ziz_test::value_type(c.code);
        ziz_test::ValueNode a = c.a;
        // Starts from values that no case expects, so a division that returned 0 without writing
        // its result would be noticed.
        dop_int q{77, 77};
        EXPECT_EQ(dop_data_div(s(), &a.d, &t, &c.b.d, &t, &q), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(q.flag, DOP_FLAG_VALUE);
            EXPECT_EQ(q.val, c.q);
        }
    }

    const ntype big = ziz_test::value_type(NTYPE_BIGINT);
    ziz_test::ValueNode b = val_ops_big(INT64_MAX);
    ziz_test::ValueNode one = val_ops_big(1);
    EXPECT_EQ(dop_data_add(s(), &b.d, &big, &one.d, &big), ZQERR_DATA_OVERFLOW);
    EXPECT_EQ(b.b.val, INT64_MAX);
    ziz_test::ValueNode small = val_ops_int(-5);
    // Adds a 32-bit right operand to a 64-bit left one, without session or types. The maximum less
    // 5 fits, and the 6 added next would pass the maximum by one and is refused.
    EXPECT_EQ(dop_data_add_int64_int(&b.d, &small.d), 0);
    EXPECT_EQ(b.b.val, INT64_MAX - 5);
    small = val_ops_int(6);
    EXPECT_EQ(dop_data_add_int64_int(&b.d, &small.d), ZQERR_DATA_OVERFLOW);

    const ntype dec = ziz_test::value_type(NTYPE_DEC);
    ziz_test::ValueNode x = val_ops_dec("1.25");
    ziz_test::ValueNode y = val_ops_dec("-3.5");
    ASSERT_EQ(dop_data_add(s(), &x.d, &dec, &y.d, &dec), 0);
    EXPECT_EQ(val_ops_dec_text(x.x.val), "-2.25");

    /* A null on either side makes the left null; nothing is computed. */
    ziz_test::ValueNode n = val_ops_int(3);
    // Left unset, so it is null. The left operand's value 3 must then end up null, and for a
    // division it is the separate quotient that becomes null.
    ziz_test::ValueNode nul;
    EXPECT_EQ(dop_data_add(s(), &n.d, &in, &nul.d, &in), 0);
    EXPECT_EQ(n.d.flag, DOP_FLAG_NULL);
    n = val_ops_int(3);
    dop_int q{1, 5};
    EXPECT_EQ(dop_data_div(s(), &n.d, &in, &nul.d, &in, &q), 0);
    EXPECT_EQ(q.flag, DOP_FLAG_NULL);

    /* Unsupported pairs and the NULL type. */
    const ntype date = ziz_test::value_type(NTYPE_DATE);
    n = val_ops_int(3);
    // The node really holds an integer, so the refusal follows from the type codes passed in and
    // not from the stored value.
    EXPECT_EQ(dop_data_div(s(), &n.d, &date, &r.d, &in, &q), -2004);
    const ntype vc = ziz_test::value_type(NTYPE_VARCHAR, 10);
    ziz_test::ValueNode str = ziz_test::value_str("ab");
    // Addition concatenates strings, but subtraction has no meaning for them and returns -2004.
    // The same node can serve on both sides because nothing is written.
    EXPECT_EQ(dop_data_sub(s(), &str.d, &vc, &str.d, &vc), -2004);
    const ntype null_type = ziz_test::value_type(NTYPE_NULL);
    n = val_ops_int(3);
    // The NULL type is treated differently by the two operations: addition refuses it with -2004,
    // while subtraction succeeds and makes the left operand null. A change that unifies the two
    // paths would break one of these checks.
    EXPECT_EQ(dop_data_add(s(), &n.d, &null_type, &r.d, &in), -2004);
    EXPECT_EQ(dop_data_sub(s(), &n.d, &null_type, &r.d, &in), 0);
    EXPECT_EQ(n.d.flag, DOP_FLAG_NULL);
}

TEST_F(ValueOps, FloatingPointRanges)
{
    const ntype real = ziz_test::value_type(NTYPE_REAL);
    const ntype dbl = ziz_test::value_type(NTYPE_DOUBLE);
    for (uint32_t mode : {0u, 1u}) {
        SCOPED_TRACE(mode);
        ziz_test::set_live(INI_PARA_FLOAT_MODE, mode);
        // Each operand is below the largest float, about 3.4e38, but the sum 6e38 is not. Mode 0
        // reports an overflow and keeps the left value; mode 1 succeeds and stores infinity.
        ziz_test::ValueNode a = val_ops_real(3e38f);
        ziz_test::ValueNode b = val_ops_real(3e38f);
        EXPECT_EQ(dop_data_add(s(), &a.d, &real, &b.d, &real), mode == 0 ? ZQERR_DATA_OVERFLOW : 0);
        if (mode == 0)
            EXPECT_EQ(a.r.val, 3e38f) << "left unchanged";
        else
            EXPECT_TRUE(std::isinf(a.r.val));
        ziz_test::ValueNode c = val_ops_dbl(DBL_MAX);
        // Subtracting the negative maximum doubles the value, so the DOUBLE path of the
        // subtraction also leaves its range.
        ziz_test::ValueNode d = val_ops_dbl(-DBL_MAX);
        EXPECT_EQ(dop_data_sub(s(), &c.d, &dbl, &d.d, &dbl), mode == 0 ? ZQERR_DATA_OVERFLOW : 0);
    }
    ziz_test::set_live(INI_PARA_FLOAT_MODE, 0);
    // 1.5, 2.25 and their sum 3.75 are exact in binary, so comparing floats for equality is sound
    // here.
    ziz_test::ValueNode a = val_ops_real(1.5f);
    ziz_test::ValueNode b = val_ops_real(2.25f);
    ASSERT_EQ(dop_data_add(s(), &a.d, &real, &b.d, &real), 0);
    EXPECT_EQ(a.r.val, 3.75f);
}

TEST_F(ValueOps, Concatenation)
{
    const ntype vc = ziz_test::value_type(NTYPE_VARCHAR, 100);
    ziz_test::ValueNode l = ziz_test::value_str("ab", 1);
    ziz_test::ValueNode r = ziz_test::value_str("cd", 2);
    ASSERT_EQ(dop_data_add(s(), &l.d, &vc, &r.d, &vc), 0);
    // The left operand's blank stands between the two texts and has to become a real byte, while
    // the right operand's two blanks stay at the end and remain a count.
    EXPECT_EQ(val_ops_text(l.s), "ab cd|2");
    EXPECT_EQ(l.s.flag, DOP_FLAG_VALUE);

    /* 48 bytes is the most; beyond, nothing changes. */
    l = ziz_test::value_str(std::string(40, 'x'), 2);
    // The left blanks count as bytes once they are inside the text: 40 + 2 + 6 is exactly 48. One
    // byte more makes 49 and is refused, with the left value still in its first form.
    r = ziz_test::value_str("123456");
    ASSERT_EQ(dop_data_add(s(), &l.d, &vc, &r.d, &vc), 0);
    EXPECT_EQ(l.s.len, 48u);
    l = ziz_test::value_str(std::string(40, 'x'), 2);
    r = ziz_test::value_str("1234567");
    EXPECT_EQ(dop_data_add(s(), &l.d, &vc, &r.d, &vc), ZQERR_STR_TRUNCATED);
    EXPECT_EQ(val_ops_text(l.s), std::string(40, 'x') + "|2");
    l = ziz_test::value_str("a");
    // The joined text is just two bytes long, so this refusal comes from the blank count alone.
    r = ziz_test::value_str("b", 32768);
    EXPECT_EQ(dop_data_add(s(), &l.d, &vc, &r.d, &vc), ZQERR_STR_TRUNCATED);

    /* A borrowed short left value moves into the node. */
    const std::string outside = "hi";
    ziz_test::ValueNode borrowed;
    borrowed.s.flag = DOP_FLAG_VALUE;
    borrowed.s.len = 2;
    // The data pointer refers to a string the node does not own. The cast only satisfies the
    // field's type; the addition must not write there.
    borrowed.s.data = reinterpret_cast<uint8_t*>(const_cast<char*>(outside.data()));
    r = ziz_test::value_str("!");
    ASSERT_EQ(dop_data_add(s(), &borrowed.d, &vc, &r.d, &vc), 0);
    // The bytes were copied into the node before "!" was appended. Appending in place would have
    // written past the two borrowed characters, and the last check shows that they are still "hi".
    EXPECT_EQ(borrowed.s.data, borrowed.s.inline_data);
    EXPECT_EQ(val_ops_text(borrowed.s), "hi!|0");
    EXPECT_EQ(outside, "hi");
}

/* A date-time node of fields (fraction in nanoseconds); the zone 1000 is
   none. */
ziz_test::ValueNode val_ops_time(int32_t y, int32_t mo, int32_t d, int32_t h = 0, int32_t mi = 0,
                                 int32_t sec = 0, int32_t ns = 0, int32_t zone = ZQTIME_TZ_NONE)
{
    ziz_test::ValueNode n;
    n.t.flag = DOP_FLAG_VALUE;
    // No field is checked here, so callers must pass a real calendar date and time.
    zqtime_encode_without_check(&n.t.val, y, mo, d, h, mi, sec, ns, zone);
    return n;
}

ziz_test::ValueNode val_ops_ym(int32_t years, int32_t months)
{
    ziz_test::ValueNode n;
    n.ym.flag = DOP_FLAG_VALUE;
    n.ym.val.years = years;
    n.ym.val.months = months;
    return n;
}

/* Day-time interval; fraction in microseconds. */
ziz_test::ValueNode val_ops_dt(int32_t days, int32_t hours, int32_t minutes = 0,
                               int32_t seconds = 0, int32_t micros = 0)
{
    ziz_test::ValueNode n;
    // The day-time interval is written by viewing the start of the node as a dop_ivdt, so its flag
    // falls where the operations read it through n.d.
    auto* iv = reinterpret_cast<dop_ivdt*>(&n.d);
    iv->flag = DOP_FLAG_VALUE;
    iv->val.days = days;
    iv->val.hours = hours;
    iv->val.minutes = minutes;
    iv->val.seconds = seconds;
    iv->val.fraction = micros;
    return n;
}

/* "YYYY-MM-DD HH:MI:SS.fffffffff", with " +hh:mm" when a zone is set. */
std::string val_ops_time_text(const zqtime& v)
{
    int32_t y, mo, d, h, mi, sec, ns;
    int16_t zone;
    zqtime_decode(&v, &y, &mo, &d, &h, &mi, &sec, &ns, &zone);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%09d", y, mo, d, h, mi, sec, ns);
    std::string out = buf;
    if (zone != ZQTIME_TZ_NONE) {
        // The zone is a number of minutes, so 480 prints as +08:00. The sign is printed on its own
        // because the hours of a zone such as -30 are 0 and would lose it.
        std::snprintf(buf, sizeof buf, " %c%02d:%02d", zone < 0 ? '-' : '+', std::abs(zone) / 60,
                      std::abs(zone) % 60);
        out += buf;
    }
    return out;
}

enum class ValOpsOp { add, sub, div };

// The result replaces the left operand even when that was an interval, as in 1 month + Jan 31, so
// a success is read back as a date-time in each row. Refused rows have no text to compare and hold
// a null pointer.
struct ValOpsTimeCase {
    const char* what;
    ValOpsOp op;
    uint16_t left_code;
    ziz_test::ValueNode left;
    uint16_t right_code;
    ziz_test::ValueNode right;
    int32_t rc;
    const char* want; /* the left node's body as a date-time after success */
};

// Picks the operation and builds both types from their bare codes. In this function rc is the code
// of the right operand's type, not a result. The quotient is dropped, because the division rows
// only expect refusals.
int32_t val_ops_apply(void* session, ValOpsOp op, ziz_test::ValueNode& l, uint16_t lc,
                      const ziz_test::ValueNode& r, uint16_t rc)
{
    const ntype lt = ziz_test::value_type(lc);
    const ntype rt = ziz_test::value_type(rc);
    dop_int q{};
    return op == ValOpsOp::add ? dop_data_add(session, &l.d, &lt, &r.d, &rt)
        : op == ValOpsOp::sub  ? dop_data_sub(session, &l.d, &lt, &r.d, &rt)
                               : dop_data_div(session, &l.d, &lt, &r.d, &rt, &q);
}

// Month steps keep the day unless the target month is shorter: Jan 31 becomes Feb 28 or 29, yet
// Apr 30 becomes May 30, not 31. Months carry into years: December 2019 plus 13 is month 25, which
// is January 2021. A TIME wraps at midnight and keeps its date of 1900-01-01. Interval fractions
// are microseconds, so one added to 999999999 ns carries into the next second and leaves 999 ns.
TEST_F(ValueOps, DateTimeMovedByIntervalsAndNumbers)
{
    using ziz_test::ValueNode;
    constexpr auto add = ValOpsOp::add;
    constexpr auto sub = ValOpsOp::sub;
    constexpr auto div = ValOpsOp::div;
    // Leaving the calendar has two codes: adding a day to 9999-12-31 gives this one, while adding
    // a month to December 9999 gives ZQTIME_ERR_YEAR. A month sum beyond 32 bits, such as 6 +
    // INT32_MAX, also gives this one and must not wrap round to a plausible date.
    const int32_t overflow = ZQTIME_ERR_DATETIME_OVERFLOW;
    /* Expected results computed by hand from the calendar. */
    const std::vector<ValOpsTimeCase> cases = {
        {"Jan 31 + 1 month: Feb 28 of a common year", add, NTYPE_DATE, val_ops_time(2019, 1, 31),
         NTYPE_INTERVAL_YM, val_ops_ym(0, 1), 0, "2019-02-28 00:00:00.000000000"},
        {"Jan 31 + 1 month: Feb 29 of a leap year", add, NTYPE_DATE, val_ops_time(2020, 1, 31),
         NTYPE_INTERVAL_YM, val_ops_ym(0, 1), 0, "2020-02-29 00:00:00.000000000"},
        {"Feb 29 + 1 year: Feb 28", add, NTYPE_DATETIME, val_ops_time(2020, 2, 29, 10),
         NTYPE_INTERVAL_YM, val_ops_ym(1, 0), 0, "2021-02-28 10:00:00.000000000"},
        {"Apr 30 + 1 month keeps day 30", add, NTYPE_DATE, val_ops_time(2019, 4, 30),
         NTYPE_INTERVAL_YM, val_ops_ym(0, 1), 0, "2019-05-30 00:00:00.000000000"},
        {"Mar 31 - 1 month", sub, NTYPE_DATE, val_ops_time(2020, 3, 31), NTYPE_INTERVAL_YM,
         val_ops_ym(0, 1), 0, "2020-02-29 00:00:00.000000000"},
        {"Mar 31 + -1 month", add, NTYPE_DATE, val_ops_time(2020, 3, 31), NTYPE_INTERVAL_YM,
         val_ops_ym(0, -1), 0, "2020-02-29 00:00:00.000000000"},
        {"13 months carry into the year", add, NTYPE_DATE, val_ops_time(2019, 12, 15),
         NTYPE_INTERVAL_YM, val_ops_ym(0, 13), 0, "2021-01-15 00:00:00.000000000"},
        {"minus 1 year 2 months borrows a year", sub, NTYPE_DATE, val_ops_time(2019, 1, 15),
         NTYPE_INTERVAL_YM, val_ops_ym(1, 2), 0, "2017-11-15 00:00:00.000000000"},
        {"+ 1.5 days", add, NTYPE_DATETIME, val_ops_time(2000, 1, 1), NTYPE_DOUBLE,
         val_ops_dbl(1.5), 0, "2000-01-02 12:00:00.000000000"},
        {"- 0.25 days crosses the year", sub, NTYPE_DATETIME, val_ops_time(2000, 1, 1),
         NTYPE_DOUBLE, val_ops_dbl(0.25), 0, "1999-12-31 18:00:00.000000000"},
        {"+ -1 day reaches a leap day", add, NTYPE_DATETIME, val_ops_time(2000, 3, 1),
         NTYPE_DOUBLE, val_ops_dbl(-1.0), 0, "2000-02-29 00:00:00.000000000"},
        {"- -1 day on Feb 28 of a century common year", sub, NTYPE_DATE,
         val_ops_time(1900, 2, 28), NTYPE_DOUBLE, val_ops_dbl(-1.0), 0,
         "1900-03-01 00:00:00.000000000"},
        {"+ 1 hour into a leap day", add, NTYPE_DATETIME, val_ops_time(2020, 2, 28, 23, 30),
         NTYPE_INTERVAL_DT, val_ops_dt(0, 1), 0, "2020-02-29 00:30:00.000000000"},
        {"- half a second borrows the day", sub, NTYPE_DATETIME, val_ops_time(2021, 3, 1),
         NTYPE_INTERVAL_DT, val_ops_dt(0, 0, 0, 0, 500000), 0,
         "2021-02-28 23:59:59.500000000"},
        {"+ a negative day-time interval", add, NTYPE_DATETIME, val_ops_time(2020, 3, 1, 12),
         NTYPE_INTERVAL_DT, val_ops_dt(-1, -13), 0, "2020-02-28 23:00:00.000000000"},
        {"TIME wraps around midnight", add, NTYPE_TIME, val_ops_time(1900, 1, 1, 23, 30),
         NTYPE_INTERVAL_DT, val_ops_dt(0, 1), 0, "1900-01-01 00:30:00.000000000"},
        {"nanosecond form + 1 microsecond", add, NTYPE_DATETIME2,
         val_ops_time(2024, 2, 29, 23, 59, 59, 999999999), NTYPE_INTERVAL_DT,
         val_ops_dt(0, 0, 0, 0, 1), 0, "2024-03-01 00:00:00.000000999"},
        {"zoned nanosecond form - 1 day keeps its zone", sub, NTYPE_DATETIME2_TZ,
         val_ops_time(2024, 3, 1, 8, 0, 0, 0, 480), NTYPE_INTERVAL_DT, val_ops_dt(1, 0), 0,
         "2024-02-29 08:00:00.000000000 +08:00"},
        {"past 9999-12-31 by a day", add, NTYPE_DATE, val_ops_time(9999, 12, 31),
         NTYPE_INTERVAL_DT, val_ops_dt(1, 0), overflow, nullptr},
        {"past 9999 by a month: year out of range", add, NTYPE_DATE, val_ops_time(9999, 12, 1),
         NTYPE_INTERVAL_YM, val_ops_ym(0, 1), ZQTIME_ERR_YEAR, nullptr},
        {"months beyond 32 bits", add, NTYPE_DATE, val_ops_time(2000, 6, 1), NTYPE_INTERVAL_YM,
         val_ops_ym(0, INT32_MAX), overflow, nullptr},
        {"1e10 days", add, NTYPE_DATETIME, val_ops_time(2000, 1, 1), NTYPE_DOUBLE,
         val_ops_dbl(1e10), overflow, nullptr},
        {"a date plus an INTEGER", add, NTYPE_DATE, val_ops_time(2000, 1, 1), NTYPE_INT,
         val_ops_int(1), -2004, nullptr},
        {"a date minus a date", sub, NTYPE_DATE, val_ops_time(2000, 1, 1), NTYPE_DATE,
         val_ops_time(1999, 1, 1), -2004, nullptr},
        {"a date divided", div, NTYPE_DATE, val_ops_time(2000, 1, 1), NTYPE_DOUBLE,
         val_ops_dbl(2), -2004, nullptr},
        {"DATETIME WITH TIME ZONE + interval", add, NTYPE_DATETIME_TZ,
         val_ops_time(2000, 1, 1, 0, 0, 0, 0, 60), NTYPE_INTERVAL_DT, val_ops_dt(1, 0), -2004,
         nullptr},
        {"zoned nanosecond form is only subtracted from", add, NTYPE_DATETIME2_TZ,
         val_ops_time(2000, 1, 1, 0, 0, 0, 0, 60), NTYPE_INTERVAL_DT, val_ops_dt(1, 0), -2004,
         nullptr},
        {"1 month + Jan 31", add, NTYPE_INTERVAL_YM, val_ops_ym(0, 1), NTYPE_DATE,
         val_ops_time(2019, 1, 31), 0, "2019-02-28 00:00:00.000000000"},
        {"1 hour + TIME 23:30 wraps", add, NTYPE_INTERVAL_DT, val_ops_dt(0, 1), NTYPE_TIME,
         val_ops_time(1900, 1, 1, 23, 30), 0, "1900-01-01 00:30:00.000000000"},
        {"1 day + TIMESTAMP Feb 28", add, NTYPE_INTERVAL_DT, val_ops_dt(1, 0), NTYPE_DATETIME,
         val_ops_time(2023, 2, 28, 6), 0, "2023-03-01 06:00:00.000000000"},
        {"an interval minus a date", sub, NTYPE_INTERVAL_YM, val_ops_ym(0, 1), NTYPE_DATE,
         val_ops_time(2019, 1, 31), -2004, nullptr},
        {"an interval plus a zoned date-time", add, NTYPE_INTERVAL_DT, val_ops_dt(0, 1),
         NTYPE_DATETIME_TZ, val_ops_time(2000, 1, 1, 0, 0, 0, 0, 60), -2004, nullptr},
        {"an interval divided by a date", div, NTYPE_INTERVAL_DT, val_ops_dt(0, 1), NTYPE_DATE,
         val_ops_time(2000, 1, 1), -2004, nullptr},
    };
    for (const ValOpsTimeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Works on a copy, because the operation writes into its left operand and the untouched
        // original is needed for the comparison after a refusal.
        ValueNode l = c.left;
        // A wrong return code ends the whole test here, since the checks below choose by the
        // expected code and would read a body that does not match it.
        ASSERT_EQ(val_ops_apply(s(), c.op, l, c.left_code, c.right, c.right_code), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(l.d.flag, DOP_FLAG_VALUE);
            EXPECT_EQ(val_ops_time_text(l.t.val), c.want);
        } else {
            // Compares the complete storage of the node, flag included, so a half-finished change
            // is caught even where it would not show in the printed date.
            EXPECT_EQ(std::memcmp(l.raw, c.left.raw, sizeof l.raw), 0) << "left unchanged";
        }
    }
}

TEST_F(ValueOps, DateTimeArithmeticStates)
{
    /* Either side null: the left becomes null and keeps its value bytes. */
    ziz_test::ValueNode l = val_ops_time(2000, 1, 1);
    ziz_test::ValueNode r = val_ops_ym(0, 1);
    // The extended null state on the right must arrive on the left as the plain DOP_FLAG_NULL, not
    // be copied over. The month stays 1, which shows that the interval was not applied.
    r.ym.flag = DOP_FLAG_NULL_EX;
    ASSERT_EQ(val_ops_apply(s(), ValOpsOp::add, l, NTYPE_DATE, r, NTYPE_INTERVAL_YM), 0);
    EXPECT_EQ(l.d.flag, DOP_FLAG_NULL);
    EXPECT_EQ(zqtime_get_month(&l.t.val), 1);

    /* The result state is the AND of the two states. */
    l = val_ops_time(2000, 1, 1);
    // This state does not stop date-time arithmetic: one month is really taken from 2000-01-01 and
    // gives 1999-12-01. As both sides have the same state, their AND is that state again.
    l.t.flag = DOP_FLAG_SPECIAL_NULL;
    r = val_ops_ym(0, 1);
    r.ym.flag = DOP_FLAG_SPECIAL_NULL;
    ASSERT_EQ(val_ops_apply(s(), ValOpsOp::sub, l, NTYPE_DATE, r, NTYPE_INTERVAL_YM), 0);
    EXPECT_EQ(l.d.flag, DOP_FLAG_SPECIAL_NULL);
    EXPECT_EQ(val_ops_time_text(l.t.val), "1999-12-01 00:00:00.000000000");

    /* A NaN number of days is refused and changes nothing. */
    l = val_ops_time(2000, 1, 1);
    // Comparisons with NaN are false, so a range test that only asks whether the number is too
    // large or too small would let it through. The copy taken here proves that nothing was written
    // before the refusal.
    const ziz_test::ValueNode before = l;
    EXPECT_EQ(val_ops_apply(s(), ValOpsOp::add, l, NTYPE_DATETIME,
                            val_ops_dbl(std::numeric_limits<double>::quiet_NaN()), NTYPE_DOUBLE),
              ZQTIME_ERR_DATETIME_OVERFLOW);
    EXPECT_EQ(std::memcmp(l.raw, before.raw, sizeof l.raw), 0);
}

}  // namespace
