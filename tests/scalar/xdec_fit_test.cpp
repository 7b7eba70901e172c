/*
 * Tests of fitting decimals to DEC(p, s) and FLOAT(p): the fitting step with
 * its rounding and overflow, FLOAT rounding against Python's decimal module
 * on random values, every constructor's check before fitting with the code
 * it answers, the two binary forms against stored bytes written by hand, and
 * that a failed conversion leaves the caller's value alone.
 */
#include "scalar/xdec_fit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "command.h"
#include "common/err_catalog.h"
#include "scalar/xdec_conv.h"
#include "temp_dir.h"
#include "text_ref.h"
#include "xdec_ref.h"

namespace {

// Given as the scale, this makes the precision count binary digits: 10 bits keep floor(10 x
// 0.30103) + 1 = 4 decimal digits.
constexpr int32_t kFloat = XDEC_SCALE_FLOAT;

/* The canonical text of a good result, else the code. */
std::string outcome(int32_t rc, const xdec& x)
{
    // The record is read only after a code of zero or above, so a caller may pass one that a
    // failed call never filled in.
    if (rc < 0) {
        return std::to_string(rc);
    }
    // A record whose sign, weight or digit counts disagree with its stored bytes becomes a text
    // that no table expects, so the test fails and names the field.
    const std::string bad = xdec_ref::whole(x);
    return bad.empty() ? xdec_ref::canon(x) : "broken record: " + bad;
}

// Turns a table entry into the text that outcome gives. Codes are told from values by shape alone:
// "-6102" stays as it is, while "123.46" becomes "12346E-2". An expected value of the same shape,
// such as -6.25, would be taken for a code, so the tables must not use one.
std::string fit_want(const std::string& s)
{
    return s[0] == '-' && s.size() == 5 && s[1] == '6' ? s : xdec_ref::canon_text(s);
}

/* A marker value that a failed call must leave in place. */
xdec marker()
{
    // No table expects this value, so a result that equals it can only be one the call did not
    // write.
    return xdec_ref::from_text("-7.77");
}

// The text here must stay the same as in marker(). The comparison reads the digits and exponent
// out of the stored bytes.
void expect_untouched(const xdec& x, const std::string& what)
{
    EXPECT_EQ(xdec_ref::canon(x), xdec_ref::canon_text("-7.77")) << what;
}

// The value is fitted in place, so x is both the source and the result of each case.
TEST(XdecFit, FormatRoundsAndRefuses)
{
    struct Case {
        const char* value;
        int32_t precision;
        int32_t scale;
        const char* result; /* the fitted value, or the code */
    };
    // The limit is precision minus scale integer digits, counted after rounding. At (5, 2) that is
    // three: 999.994 becomes 999.99 and fits, 999.996 becomes 1000.00 and is refused. Precision 0
    // lifts the limit, and with scale 0 as well the value stays as it is.
    const Case cases[] = {
        {"123.456", 5, 2, "123.46"},
        {"123.456", 4, 2, "-6102"},
        {"123.456", 0, 1, "123.5"},
        {"123.456", 0, 0, "123.456"},
        {"123.456", 3, 0, "123"},
        {"-123.455", 5, 2, "-123.46"}, /* half away from zero */
        {"-123.454", 5, 2, "-123.45"},
        {"999.994", 5, 2, "999.99"},
        {"999.996", 5, 2, "-6102"}, /* the carry makes a fourth integer digit */
        {"999.996", 6, 2, "1000"},
        {"0.0005", 3, 3, "0.001"},
        {"0.0004", 3, 3, "0"},
        {"12345", 5, 0, "12345"},
        {"123456", 5, 0, "-6102"},
        {"0", 1, 0, "0"},
        {"1.25", 3, 2, "1.25"}, /* fits unchanged */
        {"1.25E30", 0, 0, "1.25E30"},
        {"5E-40", 0, 38, "0"},
    };
    for (const Case& c : cases) {
        xdec x = xdec_ref::from_text(c.value);
        const int32_t rc = xdec_format(nullptr, &x, c.precision, c.scale);
        const std::string what = std::string(c.value) + " to (" + std::to_string(c.precision) +
                                 ", " + std::to_string(c.scale) + ")";
        EXPECT_EQ(outcome(rc, x), fit_want(c.result)) << what;
        if (rc < 0) {
            // With one record for input and output, a refusal has to leave the input value itself,
            // so the check is against the case's own text and not the marker.
            EXPECT_EQ(xdec_ref::canon(x), xdec_ref::canon_text(c.value)) << what << " changed";
        }
    }
}

TEST(XdecFit, FloatKeepsTheDigitsOfItsBinaryPrecision)
{
    struct Case {
        const char* value;
        int32_t bits;
        const char* result;
    };
    // Digits kept are floor(bits x 0.30103) + 1: 53 bits give 15.95, so 16 digits; 126 give 37.9,
    // so 38; 1 gives 0.3, so 1. With 10 bits 99.995 keeps four digits and rounds to 100.0, which
    // moves the leading group from weight 0 to weight 1.
    const Case cases[] = {
        {"0.3333333333333333333333333333333333333333", 53, "0.3333333333333333"},
        {"0.6666666666666666666666666666666666666666", 53, "0.6666666666666667"},
        {"12.345", 10, "12.35"},
        {"-12.345", 10, "-12.35"},
        {"99.995", 10, "100"}, /* the carry raises the weight */
        {"123456789", 10, "123500000"},
        {"1.234", 1, "1"}, /* FLOAT(1): one digit */
        {"0.3333333333333333333333333333333333333333", 126, "0.33333333333333333333333333333333333333"},
        {"0", 53, "0"},
    };
    for (const Case& c : cases) {
        const xdec x = xdec_ref::from_text(c.value);
        xdec out;
        const int32_t rc = xdec_to_float_xdec(&x, c.bits, &out);
        EXPECT_EQ(outcome(rc, out), fit_want(c.result)) << c.value << " FLOAT(" << c.bits << ")";
        /* The fitting step takes the same way through the FLOAT marker. */
        xdec y = x;
        // The call changes y while the arguments are being evaluated. This works because outcome
        // takes the record by reference and reads it afterwards; by value, the copy could be made
        // before the fitting.
        EXPECT_EQ(outcome(xdec_format(nullptr, &y, c.bits, kFloat), y), fit_want(c.result)) << c.value;
    }
}

/* Random values and binary precisions against Python's decimal module,
   rounding half up to floor(p x 0.30103) + 1 significant digits. */
TEST(XdecFit, FloatAgreesWithPythonDecimal)
{
    // The fixed seed gives the same 2000 cases on each run, so a failure can be repeated.
    std::mt19937_64 rng(61460);
    std::vector<std::string> values;
    std::vector<int32_t> bits;
    for (int i = 0; i < 2000; ++i) {
        std::string t = rng() % 2 ? "-" : "";
        // At most 38 digits, because the stored form holds 20 groups of two: a zero added on each
        // side to align 38 digits on the point makes 40, which just fits.
        const int n = 1 + static_cast<int>(rng() % 38);
        for (int k = 0; k < n; ++k) {
            // Nines are drawn more often than other digits, so that rounding often carries through
            // several places. The first digit is 1 to 9, which keeps the value from being zero.
            const uint64_t r = rng() % 10;
            t += static_cast<char>(k == 0 ? '1' + rng() % 9 : (r < 3 ? '9' : '0' + rng() % 10));
        }
        // Exponents run from -70 to 49, so with 38 digits the values stay below 1E87, inside the
        // weights that from_text accepts.
        t += "E" + std::to_string(static_cast<int>(rng() % 120) - 70);
        values.push_back(t);
        bits.push_back(1 + static_cast<int32_t>(rng() % 126));
    }
    ziz_test::TempDir dir;
    std::string input;
    for (size_t i = 0; i < values.size(); ++i) {
        // Every line ends in a newline, so the script's split yields one empty last item, which
        // its [:-1] drops.
        input += values[i] + " " + std::to_string(bits[i]) + "\n";
    }
    const std::string in = dir.write("values", input);
    // The quantum is the place of the last digit kept. For 123.456 and 10 bits, adjusted() is 2
    // and k is 4, so it is 10^(2 - 4 + 1) = 0.1 and the result is 123.5. A context precision of
    // 200 leaves room for every digit, so quantize is the only rounding. ROUND_HALF_UP takes ties
    // away from zero, as the fitting does.
    const std::string script = dir.write("ref.py",
        "import sys\n"
        "from decimal import Decimal, getcontext, ROUND_HALF_UP\n"
        "getcontext().prec = 200\n"
        "out = []\n"
        "for line in open(sys.argv[1]).read().split('\\n')[:-1]:\n"
        "    v, p = line.split()\n"
        "    d = Decimal(v); k = int(p) * 30103 // 100000 + 1\n"
        "    r = d.quantize(Decimal(1).scaleb(d.adjusted() - k + 1), rounding=ROUND_HALF_UP)\n"
        "    t = r.normalize().as_tuple()\n"
        "    out.append(('-' if t.sign else '') + ''.join(map(str, t.digits)) + 'E' + str(t.exponent))\n"
        "open(sys.argv[2], 'w').write('\\n'.join(out) + '\\n')\n");
    const std::string out = dir.file("want");
    ziz_test::run_command("python3 " + script + " " + in + " " + out);
    const std::vector<std::string> lines = ziz_test::split_lines(ziz_test::read_file(out));
    // This has to stop the test, since the loop below indexes lines by the position of the value.
    ASSERT_EQ(lines.size(), values.size()) << "python3 is needed for this test";
    for (size_t i = 0; i < values.size(); ++i) {
        const xdec x = xdec_ref::from_text(values[i]);
        xdec r;
        ASSERT_EQ(xdec_to_float_xdec(&x, bits[i], &r), 0) << values[i];
        EXPECT_EQ(xdec_ref::canon(r), xdec_ref::canon_text(lines[i]))
            << values[i] << " FLOAT(" << bits[i] << ")";
    }
}

TEST(XdecFit, TextConstructors)
{
    struct Case {
        const char* text;
        int32_t precision;
        int32_t scale;
        const char* plain;  /* xdec_from_char_with_len_prec and _prec2 */
        const char* direct; /* xdec_from_char_with_len_prec3 */
    };
    // The code tells which step refused. At (4, 2) two integer digits are allowed, so 123.456
    // fails the plain entries' check before fitting with -6108, while the third entry answers
    // -6164 or, for a negative, -6165. 9.995 at (3, 2) has the one integer digit allowed and
    // passes that check, then rounds to 10.00 and gets -6102 from the fitting.
    const Case cases[] = {
        {"123.456", 5, 2, "123.46", "123.46"},
        {"123.456", 4, 2, "-6108", "-6164"},
        {"-123.456", 4, 2, "-6108", "-6165"},
        {"12.3", 2, 1, "-6108", "-6102"}, /* weight 0: below 100 */
        {"123.456", 2, 0, "-6102", "-6102"}, /* no check with scale 0: the fitting refuses */
        {"123.456", 4, 0, "123", "123"},
        {"123.456", 0, 2, "123.46", "123.46"},
        {"1.5E200", 0, 0, "-6102", "-6164"}, /* the reader's own overflow */
        {"12a", 5, 2, "-6128", "-6128"},
        {"  9.995  ", 3, 2, "-6102", "-6102"}, /* rounding carries past the precision */
        {"  9.995  ", 4, 2, "10", "10"},
        {"123456789.123", 10, kFloat, "123500000", "123500000"},
    };
    for (const Case& c : cases) {
        const uint32_t n = static_cast<uint32_t>(std::strlen(c.text));
        const std::string what =
            std::string("'") + c.text + "' (" + std::to_string(c.precision) + ", " + std::to_string(c.scale) + ")";
        xdec x = marker();
        int32_t rc = xdec_from_char_with_len_prec(nullptr, c.text, n, c.precision, c.scale, '.', &x);
        EXPECT_EQ(outcome(rc, x), fit_want(c.plain)) << what;
        if (rc < 0) {
            expect_untouched(x, what);
        }
        // The marker is set again before each entry, so that a value left by the call before
        // cannot pass for this one's result.
        x = marker();
        rc = xdec_from_char_with_len_prec2(nullptr, c.text, n, c.precision, c.scale, '.', &x);
        EXPECT_EQ(outcome(rc, x), fit_want(c.plain)) << what << " prec2";
        x = marker();
        rc = xdec_from_char_with_len_prec3(nullptr, c.text, n, c.precision, c.scale, '.', &x);
        EXPECT_EQ(outcome(rc, x), fit_want(c.direct)) << what << " prec3";
        if (rc < 0) {
            expect_untouched(x, what);
        }
    }
    /* The comma of NLS settings as the decimal character. */
    xdec x;
    // 1.25 at scale 1 is a tie and goes to 1.3, so the case shows both that the comma was read as
    // the point and that the fitting ran.
    EXPECT_EQ(xdec_from_char_with_len_prec(nullptr, "1,25", 4, 3, 1, ',', &x), 0);
    EXPECT_EQ(xdec_ref::canon(x), xdec_ref::canon_text("1.3"));
}

TEST(XdecFit, EmptyTextNoticeOnlyThroughTheSecondEntry)
{
    // Blanks alone count as empty. Both entries write zero over the marker; the second also
    // returns its notice, so there a nonzero code does not mean that the output was left alone.
    for (const char* text : {"", "   "}) {
        const uint32_t n = static_cast<uint32_t>(std::strlen(text));
        xdec x = marker();
        EXPECT_EQ(xdec_from_char_with_len_prec(nullptr, text, n, 5, 2, '.', &x), 0);
        EXPECT_EQ(x.sign, XDEC_SIGN_ZERO);
        x = marker();
        EXPECT_EQ(xdec_from_char_with_len_prec2(nullptr, text, n, 5, 2, '.', &x),
                  ZQERR_TRY_CONVERT_EMPTY_STRING);
        EXPECT_EQ(x.sign, XDEC_SIGN_ZERO);
    }
}

TEST(XdecFit, NumberConstructors)
{
    struct Case {
        int64_t integer;
        double real;
        int32_t precision;
        int32_t scale;
        const char* from_int;
        const char* from_double; /* also the float and the decimal constructors */
    };
    // -6149 comes from the check before fitting and -6102 from the fitting. 12345 has five integer
    // digits: (7, 2) allows five, (6, 2) only four. The fractions 1.5 and 0.125 are exact in
    // binary, so 0.125 is a true tie at scale 2 and gives 0.13.
    const Case cases[] = {
        {12345, 12345.0, 7, 2, "12345", "12345"},
        {12345, 12345.0, 6, 2, "-6149", "-6149"},
        {-12345, -12345.0, 6, 2, "-6149", "-6149"},
        {12345, 12345.0, 4, 0, "-6102", "-6102"}, /* scale 0: only the fitting checks */
        /* Ten integer digits or more: the integer constructor does not check,
           the fitting does. */
        {123456789012, 123456789012.0, 11, 1, "-6102", "-6149"},
        {12345678901, 12345678901.0, 12, 1, "12345678901", "12345678901"},
        {0, 0.0, 1, 1, "0", "0"},
        {1234567, 1234567.0, 10, kFloat, "1235000", "1235000"},
        {5, 1.5, 2, 1, "5", "1.5"},
        {5, 0.125, 0, 2, "5", "0.13"},
    };
    for (const Case& c : cases) {
        const std::string what = "(" + std::to_string(c.precision) + ", " + std::to_string(c.scale) + ")";
        xdec x = marker();
        int32_t rc = xdec_from_int64_with_len_prec(c.integer, c.precision, c.scale, &x);
        EXPECT_EQ(outcome(rc, x), fit_want(c.from_int)) << c.integer << " " << what;
        if (rc < 0) {
            expect_untouched(x, what);
        }
        x = marker();
        rc = xdec_from_double_with_len_prec(nullptr, c.precision, c.scale, &x, c.real);
        EXPECT_EQ(outcome(rc, x), fit_want(c.from_double)) << c.real << " " << what;
        if (rc < 0) {
            expect_untouched(x, what);
        }
        x = marker();
        rc = xdec_from_float_with_len_prec(nullptr, c.precision, c.scale, &x,
                                           static_cast<float>(c.real));
        // A float has 24 significant bits, so 1234567 survives the cast but 12345678901 and
        // 123456789012 do not. For those rows the call still runs, but its result is not compared.
        if (c.real == static_cast<double>(static_cast<float>(c.real))) {
            EXPECT_EQ(outcome(rc, x), fit_want(c.from_double)) << c.real << " float " << what;
        }
        // The decimal source is built from the same double, which is why it shares the from_double
        // column.
        xdec src;
        ASSERT_EQ(xdec_from_double(nullptr, &src, c.real), 0);
        x = marker();
        rc = xdec_from_xdec_with_len_prec(nullptr, &src, c.precision, c.scale, &x);
        EXPECT_EQ(outcome(rc, x), fit_want(c.from_double)) << c.real << " decimal " << what;
    }
    /* The smallest integer comes from its constant: nineteen digits pass
       (19, 0), and fail the integer constructor's check below ten digits. */
    xdec x;
    EXPECT_EQ(xdec_from_int64_with_len_prec(INT64_MIN, 19, 0, &x), 0);
    EXPECT_EQ(xdec_ref::canon(x), xdec_ref::canon_text("-9223372036854775808"));
    // (11, 2) leaves nine integer digits, so the constructor's own check applies and answers. (20,
    // 2) leaves eighteen, where that check is skipped, and the fitting refuses the nineteen digits
    // with the other code.
    EXPECT_EQ(xdec_from_int64_with_len_prec(INT64_MIN, 11, 2, &x), ZQERR_DATA_LOSE);
    EXPECT_EQ(xdec_from_int64_with_len_prec(INT64_MIN, 20, 2, &x), ZQERR_DATA_OVERFLOW);
}

TEST(XdecFit, BinaryForms)
{
    xdec x;
    /* Old form: a big-endian integer of up to eight bytes. */
    const uint8_t n12345[] = {0x00, 0x00, 0x30, 0x39};
    // 0x3039 is 12345, whose five integer digits just fit (7, 2) and are one too many for the (6,
    // 2) below.
    EXPECT_EQ(outcome(xdec_from_binary_old(n12345, 4, 7, 2, &x), x), fit_want("12345"));
    EXPECT_EQ(xdec_from_binary_old(n12345, 4, 6, 2, &x), ZQERR_DATA_LOSE);
    const uint8_t minus_one[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Eight bytes of 0xFF read as -1, so the integer is signed in two's complement.
    EXPECT_EQ(outcome(xdec_from_binary_old(minus_one, 8, 0, 0, &x), x), fit_want("-1"));
    const uint8_t nine[] = {0x01, 0, 0, 0, 0, 0, 0, 0, 0x05};
    // Nine bytes are more than a 64-bit integer holds, and the call refuses them even with
    // precision 0, which sets no limit on digits.
    EXPECT_EQ(xdec_from_binary_old(nine, 9, 0, 0, &x), ZQERR_DATA_OVERFLOW);

    /* New form: the stored decimal 123.45 (weight 1, groups 1 23 45). */
    const uint8_t d12345[] = {0xC2, 0x02, 0x18, 0x2E};
    // 0xC2 is 193 + 1, so weight 1; the positive groups are stored one higher, 2, 24 and 46 for 1,
    // 23 and 45.
    EXPECT_EQ(outcome(xdec_from_binary_new(nullptr, d12345, 4, 5, 2, &x), x), fit_want("123.45"));
    EXPECT_EQ(outcome(xdec_from_binary_new(nullptr, d12345, 4, 0, 0, &x), x), fit_want("123.45"));
    x = marker();
    // Stored bytes are checked against the type and not rounded into it: (4, 2) has room for two
    // integer digits of the three, and (5, 1) for one decimal place of the two.
    EXPECT_EQ(xdec_from_binary_new(nullptr, d12345, 4, 4, 2, &x), ZQERR_INVALID_DECIMAL);
    EXPECT_EQ(xdec_from_binary_new(nullptr, d12345, 4, 5, 1, &x), ZQERR_INVALID_DECIMAL);
    const uint8_t broken[] = {0xC2, 0x00, 0x18};
    // A positive group is stored as its value plus one, so a byte of 0 cannot be a group.
    EXPECT_EQ(xdec_from_binary_new(nullptr, broken, 3, 5, 2, &x), ZQERR_INVALID_DECIMAL);
    // The marker is not set again between the three refused calls, so this one check covers them
    // all.
    expect_untouched(x, "refused stored forms");
}

TEST(XdecFit, MoveToRecordFieldWritesTheFittedForm)
{
    const xdec x = xdec_ref::from_text("123.456");
    uint8_t field[XDEC_REC_MAX_LEN + 1] = {};
    uint32_t len = 0;
    // The fitting works on a copy: the field gets 123.46, and x must still read 123.456
    // afterwards.
    ASSERT_EQ(xdec_move_to_nrec_fld(nullptr, field, &x, 5, 2, &len), 0);
    /* 123.46: weight 1, groups 1 23 46. */
    EXPECT_EQ(xdec_ref::hex(field, len), "C2 02 18 2F");
    EXPECT_EQ(xdec_ref::canon(x), xdec_ref::canon_text("123.456")) << "the source changed";
    const xdec neg = xdec_ref::from_text("-1.5");
    // -1.5 at scale 0 is a tie and goes away from zero to -2.
    ASSERT_EQ(xdec_move_to_nrec_fld(nullptr, field, &neg, 2, 0, &len), 0);
    /* -2: weight 0, group 2 stored as 101 - 2, then the terminator 102. */
    EXPECT_EQ(xdec_ref::hex(field, len), "3E 63 66");
    // 123.46 needs three integer digits and (4, 2) leaves two.
    EXPECT_EQ(xdec_move_to_nrec_fld(nullptr, field, &x, 4, 2, &len), ZQERR_DATA_OVERFLOW);
}

}  // namespace
