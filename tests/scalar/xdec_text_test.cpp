/*
 * Tests of the decimal text forms, integer conversions and powers: the
 * fixed-point text in a width and padded to a scale (against Python's
 * decimal module on random values, seed printed on failure), the bare
 * digits, rounded and truncated integers at the 32- and 64-bit edges,
 * powers against exact 128-bit and Python results, the extended sequence
 * words and the unit added in a decimal place.
 */
#include "scalar/xdec_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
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

using xdec_ref::canon;
using xdec_ref::canon_text;
using xdec_ref::from_text;

// Fixed, so that a failing value can be produced again from the seed in the message.
constexpr uint64_t kTextSeed = 61430;

/* "rc" or the text. */
std::string char2(const std::string& value, int32_t width, char point = '.', int32_t trailing = 0,
                  int32_t* frac = nullptr)
{
    const xdec x = from_text(value);
    // width characters and the closing zero may be written, so the guard bytes start at index
    // width + 1.
    std::vector<char> buf(static_cast<size_t>(width) + 8, '\x5A');
    int32_t len = -1;
    const int32_t rc = xdec_to_char2_low(&x, buf.data(), width, point, trailing, &len, frac);
    // An error comes back as its number in text, which lets one table column hold either a result
    // or a code.
    if (rc != 0) {
        return std::to_string(rc);
    }
    EXPECT_EQ(static_cast<size_t>(len), std::strlen(buf.data()));
    EXPECT_LE(len, width);
    for (size_t i = static_cast<size_t>(width) + 1; i < buf.size(); ++i) {
        EXPECT_EQ(buf[i], '\x5A') << "written past the width";
    }
    return buf.data();
}

TEST(XdecText, PlainTextInAWidth)
{
    // The sign, the integer digits and the point all use up the width. 123.456 in 5 leaves one
    // fraction digit and gives 123.5; in 4 the point would have nothing after it, so the text is
    // 123. 99.96 in 4 rounds to 100.0 and, with its zero dropped, still fits.
    struct Case {
        const char* value;
        int32_t width;
        const char* text;
    };
    const Case cases[] = {
        {"123.456", 5, "123.5"},
        {"123.456", 7, "123.456"},
        {"123.456", 4, "123"},
        {"123.456", 3, "123"},
        {"123.456", 2, "-6111"},
        {"-123.456", 4, "-123"},
        {"-123.456", 3, "-6111"},
        {"-0.05", 10, "-0.05"},
        {"0.05", 3, "0.1"},
        {"0.04", 3, "0"},
        {"100", 3, "100"},
        {"12.5", 10, "12.5"},
        {"0", 1, "0"},
        {"1E20", 30, "100000000000000000000"},
        {"1E-20", 30, "0.00000000000000000001"},
        {"99.96", 4, "100"},
        {"99.6", 2, "-6111"},  /* rounding up adds a digit the width lacks */
        {"9.5", 1, "-6111"},
        {"1.25", 3, "1.3"},
        {"-1.25", 4, "-1.3"},
        {"12.50", 4, "12.5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(char2(c.value, c.width), c.text) << c.value << " width " << c.width;
    }
    // frac receives the count of fraction digits written. With trailing set, an integer keeps its
    // point, "5." with a count of 0, and a value with a fraction is unchanged.
    int32_t frac = -1;
    EXPECT_EQ(char2("12.5", 10, ',', 0, &frac), "12,5");
    EXPECT_EQ(frac, 1);
    EXPECT_EQ(char2("5", 10, '.', 1, &frac), "5.");
    EXPECT_EQ(frac, 0);
    EXPECT_EQ(char2("-0.5", 10, '.', 1, &frac), "-0.5");
    EXPECT_EQ(frac, 1);

    // xdec_to_char3 gives the integer its point without being asked, as trailing does above.
    const xdec five = from_text("5");
    char buf[16];
    int32_t len = 0;
    ASSERT_EQ(xdec_to_char3(&five, buf, 10, &len), 0);
    EXPECT_STREQ(buf, "5.");
    EXPECT_EQ(len, 2);
    const xdec v = from_text("-1234.5");
    ASSERT_EQ(xdec_to_char2(&v, buf, 10, &len), 0);
    EXPECT_STREQ(buf, "-1234.5");
    ASSERT_EQ(xdec_to_char2_with_nls(&v, buf, 10, ',', &len), 0);
    EXPECT_STREQ(buf, "-1234,5");
}

TEST(XdecText, PaddedToAScale)
{
    // size is the whole buffer with the closing zero, unlike the width of the plain text: "1.500"
    // needs 6 and fails with 5.
    struct Case {
        const char* value;
        uint32_t size;
        int32_t precision;
        int32_t scale;
        const char* text;
    };
    // Rounding comes before the check of the integer digits: 999.996 at (5, 2) becomes 1000.00,
    // four digits where 5 - 2 = 3 are allowed. A value that is or rounds to zero prints as "0"
    // without padding. Precision 0 with scale 0, and XDEC_SCALE_FLOAT, give the unpadded text.
    const Case cases[] = {
        {"1.5", 32, 10, 3, "1.500"},
        {"0", 32, 10, 3, "0"},
        {"0.001", 32, 5, 2, "0"},
        {"5", 32, 5, 2, "5.00"},
        {"-5", 32, 5, 2, "-5.00"},
        {"12.345", 32, 5, 2, "12.35"},
        {"-12.345", 32, 5, 2, "-12.35"},
        {"999.996", 32, 5, 2, "-6102"},
        {"1000", 32, 5, 2, "-6102"},
        {"0.5", 32, 3, 2, "0.50"},
        {"12.5", 32, 0, 0, "12.5"},
        {"12.5", 32, 10, XDEC_SCALE_FLOAT, "12.5"},
        {"1.5", 6, 10, 3, "1.500"},
        {"1.5", 5, 10, 3, "-6111"},
        {"1.5", 0, 10, 3, "-6111"},
    };
    for (const Case& c : cases) {
        const xdec x = from_text(c.value);
        std::vector<char> buf(c.size + 8, '\x5A');
        int32_t len = -1;
        const int32_t rc = xdec_to_char_with_zero(nullptr, &x, buf.data(), c.size, c.precision,
                                                  c.scale, '.', &len);
        const std::string got = rc != 0 ? std::to_string(rc) : std::string(buf.data());
        EXPECT_EQ(got, c.text) << c.value << " (" << c.precision << ", " << c.scale << ")";
        // The closing zero lies within size, so the guard starts at size itself.
        for (size_t i = c.size; i < buf.size(); ++i) {
            EXPECT_EQ(buf[i], '\x5A') << "written past the size " << c.size;
        }
    }
    const xdec x = from_text("1.5");
    char buf[16];
    int32_t len = 0;
    ASSERT_EQ(xdec_to_char_with_zero(nullptr, &x, buf, sizeof buf, 4, 2, ',', &len), 0);
    EXPECT_STREQ(buf, "1,50");
    // The length leaves out the closing zero.
    EXPECT_EQ(len, 4);
}

TEST(XdecText, DigitsWithoutThePoint)
{
    // frac fixes the number of fraction digits, with rounding or zeros as needed. 0.05 with 2
    // gives "005", keeping the zero of the integer part; 1.5 with 0 gives "2"; -0.004 with 2
    // rounds to zero and loses its sign.
    struct Case {
        const char* value;
        int32_t frac;
        const char* digits;
    };
    const Case cases[] = {
        {"0.05", 2, "005"},  {"-12.5", 3, "-12500"}, {"1.5", 0, "2"},
        {"0", 2, "0"},       {"123", 1, "1230"},     {"-0.004", 2, "0"},
    };
    for (const Case& c : cases) {
        const xdec x = from_text(c.value);
        char buf[64];
        // Receives the index of the last character rather than the length, hence the minus one in
        // the check below.
        int32_t last = -9;
        ASSERT_EQ(xdec_to_char2_without_dot(nullptr, &x, buf, c.frac, &last), 0) << c.value;
        EXPECT_STREQ(buf, c.digits) << c.value;
        EXPECT_EQ(last, static_cast<int32_t>(std::strlen(c.digits)) - 1) << c.value;
    }
}

/* Random values printed in random widths and padded to random scales,
   against Python's decimal module. */
TEST(XdecText, WidthsAndScalesAgreeWithPythonDecimal)
{
    std::mt19937_64 rng(kTextSeed);
    struct Run {
        std::string value;
        int32_t width;
        int32_t precision;
        int32_t scale;
    };
    std::vector<Run> runs;
    std::string input;
    for (int i = 0; i < 2000; ++i) {
        std::string digits;
        const int n = 1 + static_cast<int>(rng() % 30);
        for (int k = 0; k < n; ++k) {
            // Three draws in ten force a 9, which makes runs of nines, and so carries that add an
            // integer digit, far more common.
            const uint64_t r = rng() % 10;
            digits += static_cast<char>(r < 3 ? '9' : '0' + rng() % 10);
        }
        const int exp = static_cast<int>(rng() % 40) - 25;
        // Initializers in braces are evaluated from left to right, so the seed fixes which draw
        // goes to which field.
        Run r{(rng() % 2 ? "-" : "") + digits + "E" + std::to_string(exp),
              1 + static_cast<int32_t>(rng() % 40), 1 + static_cast<int32_t>(rng() % 38),
              static_cast<int32_t>(rng() % 12)};
        // The precision must cover the scale, or p - s in the reference script would be a negative
        // count of integer digits.
        if (r.scale > r.precision) {
            r.scale = r.precision;
        }
        runs.push_back(r);
        input += r.value + " " + std::to_string(r.width) + " " + std::to_string(r.precision) + " " +
                 std::to_string(r.scale) + "\n";
    }
    ziz_test::TempDir dir;
    const std::string in = dir.write("runs", input);
    /* The reference of the width: the integer part must fit, then the value
       is rounded to the fraction digits that fit and must still fit. */
    const std::string script = dir.write("ref.py",
        "import sys\n"
        "from decimal import Decimal, getcontext, ROUND_HALF_UP\n"
        "getcontext().prec = 200\n"
        "def plain(d):\n"
        "    if d == 0: return '0'\n"
        "    s = format(d.normalize(), 'f')\n"
        "    if s.startswith('-0.') or s.startswith('0.'): return s\n"
        "    return s\n"
        "def width_text(d, w):\n"
        "    full = plain(d)\n"
        "    if len(full) <= w: return full\n"
        "    ip = len(full.split('.')[0])\n"
        "    if '.' not in full: ip = len(full)\n"
        "    if w < ip: return '-6111'\n"
        "    keep = max(w - ip - 1, 0)\n"
        "    t = plain(d.quantize(Decimal(1).scaleb(-keep), rounding=ROUND_HALF_UP))\n"
        "    return t if len(t) <= w else '-6111'\n"
        "def padded(d, p, s):\n"
        "    r = d.quantize(Decimal(1).scaleb(-s), rounding=ROUND_HALF_UP)\n"
        "    if d != 0 and len(str(abs(r).to_integral_value(rounding='ROUND_DOWN')).lstrip('0')) > p - s: return '-6102'\n"
        "    if r == 0: return '0'\n"
        "    return format(r, 'f')\n"
        "out = []\n"
        "for line in open(sys.argv[1]):\n"
        "    v, w, p, s = line.split()\n"
        "    d = Decimal(v)\n"
        "    out.append(width_text(d, int(w)) + ' ' + padded(d, int(p), int(s)))\n"
        "open(sys.argv[2], 'w').write('\\n'.join(out) + '\\n')\n");
    const std::string out = dir.file("want");
    ziz_test::run_command("python3 " + script + " " + in + " " + out);
    const std::vector<std::string> lines = ziz_test::split_lines(ziz_test::read_file(out));
    // Must stop the test here: the loop below indexes lines by run, and without output from the
    // script there is nothing to index.
    ASSERT_EQ(lines.size(), runs.size()) << "python3 is needed for this test";
    for (size_t i = 0; i < runs.size(); ++i) {
        const Run& r = runs[i];
        // Through char2 each random value also gets the checks on length and guard bytes.
        const std::string width_text = char2(r.value, r.width);
        const xdec x = from_text(r.value);
        char buf[128];
        int32_t len = 0;
        const int32_t rc = xdec_to_char_with_zero(nullptr, &x, buf, sizeof buf, r.precision,
                                                  r.scale, '.', &len);
        const std::string padded = rc != 0 ? std::to_string(rc) : std::string(buf);
        ASSERT_EQ(width_text + " " + padded, lines[i])
            << "seed " << kTextSeed << " value " << r.value << " width " << r.width << " ("
            << r.precision << ", " << r.scale << ")";
    }
}

TEST(XdecText, RoundedIntegers)
{
    const int64_t min64 = std::numeric_limits<int64_t>::min();
    const int64_t max64 = std::numeric_limits<int64_t>::max();
    struct Case {
        const char* value;
        int32_t rc;
        int64_t out;
    };
    // Ties go away from zero and the range is checked after rounding. 9223372036854775807.5 would
    // become 2^63 and overflows, while -9223372036854775807.5 becomes -2^63, which still fits. A
    // fraction of .49 rounds down: it is not first rounded to .5.
    const Case cases[] = {
        {"0", 0, 0},
        {"0.5", 0, 1},
        {"-0.5", 0, -1},
        {"0.49", 0, 0},
        {"-0.49999", 0, 0},
        {"2.5", 0, 3},
        {"-2.5", 0, -3},
        {"123.45", 0, 123},
        {"9223372036854775807", 0, max64},
        {"9223372036854775807.4", 0, max64},
        {"9223372036854775807.49", 0, max64},
        {"9223372036854775807.5", ZQERR_DATA_OVERFLOW, 0},
        {"9223372036854775808", ZQERR_DATA_OVERFLOW, 0},
        {"-9223372036854775808.4", 0, min64},
        {"-9223372036854775808.5", ZQERR_DATA_OVERFLOW, 0},
        {"-9223372036854775807.5", 0, min64},
        {"12345678901234567890", ZQERR_DATA_OVERFLOW, 0},
        {"1E100", ZQERR_DATA_OVERFLOW, 0},
    };
    for (const Case& c : cases) {
        const xdec x = from_text(c.value);
        // 77 is not an expected result, so a call that leaves out alone is noticed. An overflow
        // must set it to 0.
        int64_t out = 77;
        EXPECT_EQ(xdec_get_int64(&x, &out), c.rc) << c.value;
        EXPECT_EQ(out, c.out) << c.value;
    }
    struct Case32 {
        const char* value;
        int32_t rc;
        int32_t out;
    };
    // The same edges at 32 bits: 2147483647.4 rounds back into range, while -2147483648.5 would
    // become -2147483649.
    const Case32 cases32[] = {
        {"2147483647", 0, 2147483647},
        {"2147483647.4", 0, 2147483647},
        {"2147483647.5", ZQERR_DATA_OVERFLOW, 0},
        {"2147483648", ZQERR_DATA_OVERFLOW, 0},
        {"-2147483648", 0, std::numeric_limits<int32_t>::min()},
        {"-2147483648.5", ZQERR_DATA_OVERFLOW, 0},
        {"-7.5", 0, -8},
    };
    for (const Case32& c : cases32) {
        const xdec x = from_text(c.value);
        int32_t out = 77;
        EXPECT_EQ(xdec_get_int(&x, &out), c.rc) << c.value;
        EXPECT_EQ(out, c.out) << c.value;
    }
}

TEST(XdecText, TruncatedIntegers)
{
    struct Case {
        const char* value;
        int32_t rc;
        int64_t out;
        char sign;
    };
    // ZQERR_SCALE_TRUNCATED comes with a usable result: -3.9 gives -3. The fraction is cut, not
    // rounded, so 9223372036854775807.9 still fits here. The overflow codes differ by sign and set
    // the result to 0. The sign is that of the input, so -0.2 gives 0 with '-'.
    const Case cases[] = {
        {"-3.9", ZQERR_SCALE_TRUNCATED, -3, '-'},
        {"7", 0, 7, '+'},
        {"-0.2", ZQERR_SCALE_TRUNCATED, 0, '-'},
        {"0.2", ZQERR_SCALE_TRUNCATED, 0, '+'},
        {"0", 0, 0, '+'},
        {"1E18", 0, 1000000000000000000, '+'},
        {"9223372036854775807", 0, std::numeric_limits<int64_t>::max(), '+'},
        {"9223372036854775807.9", ZQERR_SCALE_TRUNCATED, std::numeric_limits<int64_t>::max(), '+'},
        {"9223372036854775808", ZQERR_DATA_OVERFLOW_POS, 0, '+'},
        {"-9223372036854775808", 0, std::numeric_limits<int64_t>::min(), '-'},
        {"-9223372036854775808.7", ZQERR_SCALE_TRUNCATED, std::numeric_limits<int64_t>::min(), '-'},
        {"-9223372036854775809", ZQERR_DATA_OVERFLOW_NEG, 0, '-'},
        {"1E20", ZQERR_DATA_OVERFLOW_POS, 0, '+'},
        {"-1E40", ZQERR_DATA_OVERFLOW_NEG, 0, '-'},
    };
    for (const Case& c : cases) {
        const xdec x = from_text(c.value);
        int64_t out = 77;
        char sign = '?';
        EXPECT_EQ(xdec_get_int64_directly(&x, &out, &sign), c.rc) << c.value;
        EXPECT_EQ(out, c.out) << c.value;
        EXPECT_EQ(sign, c.sign) << c.value;
    }
}

std::string power(const std::string& base, int32_t n)
{
    const xdec x = from_text(base);
    xdec out;
    // The filler makes a part of the result that was not written show up in the check by whole().
    std::memset(&out, 0xCD, sizeof out);
    const int32_t rc = xdec_pow(&x, n, &out);
    if (rc != 0) {
        // The E keeps error codes apart from numbers, since a canonical text starts with a digit
        // or a minus.
        return "E" + std::to_string(rc);
    }
    const std::string bad = xdec_ref::whole(out);
    return bad.empty() ? canon(out) : "broken record: " + bad;
}

TEST(XdecText, Powers)
{
    struct Case {
        const char* base;
        int32_t n;
        const char* want;
    };
    // The rows from 10 to the 124 on sit at the range limits. 1E125 still has weight 62, but 1E126
    // has 63, and a negative of weight 62 has no form. At the small end 1E-128 has weight -64 and
    // 1E-130 would need -65. Power 0 gives 1 even for base 0.
    const Case cases[] = {
        {"100000000", 3, "1E24"},
        {"-2", 3, "-8"},
        {"-2", 4, "16"},
        {"0", 0, "1"},
        {"0", 5, "0"},
        {"-7.5", 0, "1"},
        {"-7.5", 1, "-7.5"},
        {"1.5", 2, "2.25"},
        {"-0.1", 3, "-0.001"},
        {"2", 100, "1267650600228229401496703205376"},
        {"134217728", 2, "18014398509481984"},
        {"-3", 41, "-36472996377170786403"},
        {"10", 124, "1E124"},
        {"10", 125, "1E125"},
        {"10", 126, "E-6102"},
        {"-10", 125, "E-6102"},
        {"1E-2", 64, "1E-128"},
        {"1E-2", 65, "E-6102"},
        {"1", 2147483647, "1"},
        {"2", -1, "E-6128"},
    };
    for (const Case& c : cases) {
        // Only numbers are brought to canonical text; an expected error is compared as it stands.
        const std::string want = c.want[0] == 'E' ? std::string(c.want) : canon_text(c.want);
        EXPECT_EQ(power(c.base, c.n), want) << c.base << " ^ " << c.n;
    }
    /* Small integer powers against 128-bit arithmetic. */
    for (int64_t b = -40; b <= 40; ++b) {
        // Holds b to the power n through the inner loop. The largest value reached is 40^21, about
        // 4.4E33, well inside 128 bits.
        __int128 p = 1;
        for (int32_t n = 0; n <= 20; ++n) {
            std::string digits;
            unsigned __int128 m = p < 0 ? static_cast<unsigned __int128>(-p) : static_cast<unsigned __int128>(p);
            // Digits come out lowest first and are put in front. The do loop runs at least once,
            // so zero gives "0" rather than an empty text. The standard to_string has no 128-bit
            // form.
            do {
                digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
                m /= 10;
            } while (m != 0);
            if (p < 0) {
                digits.insert(0, "-");
            }
            ASSERT_EQ(power(std::to_string(b), n), canon_text(digits)) << b << " ^ " << n;
            p *= b;
        }
    }
}

TEST(XdecText, ExtendedSequenceWords)
{
    struct Case {
        const char* value;
        uint64_t w0;
        uint64_t w1;
        const char* back;
    };
    // The magnitude is w0 * 10^18 + w1, with bit 63 of w0 as the sign: 2000000000000000005 splits
    // into 2 and 5. The value is rounded to an integer first, so 999999999999999999.5 carries into
    // w0 and gives 1 and 0. The last row has w0 at 2^60 - 1, its largest value.
    const Case cases[] = {
        {"-2000000000000000005", (1ull << 63) | 2, 5, "-2000000000000000005"},
        {"2000000000000000005", 2, 5, "2000000000000000005"},
        {"0", 0, 0, "0"},
        {"999999999999999999", 0, 999999999999999999ull, "999999999999999999"},
        {"999999999999999999.5", 1, 0, "1000000000000000000"},
        {"-12.4", 1ull << 63, 12, "-12"},
        {"1152921504606846975999999999999999999", (1ull << 60) - 1, 999999999999999999ull,
         "1152921504606846975999999999999999999"},
    };
    for (const Case& c : cases) {
        const xdec x = from_text(c.value);
        uint64_t words[2] = {7, 7};
        ASSERT_EQ(xdec_to_extd_seq(&x, words), 0) << c.value;
        EXPECT_EQ(words[0], c.w0) << c.value;
        EXPECT_EQ(words[1], c.w1) << c.value;
        xdec back;
        ASSERT_EQ(xdec_from_extd_seq(words[0], words[1], &back), 0) << c.value;
        EXPECT_EQ(canon(back), canon_text(c.back)) << c.value;
    }
    uint64_t words[2];
    // This is 2^60 * 10^18, one more than the largest value in the table.
    const xdec too_big = from_text("1152921504606846976000000000000000000");
    EXPECT_EQ(xdec_to_extd_seq(&too_big, words), ZQERR_DATA_OVERFLOW);

    xdec v;
    // With the marker as first word, the second is read as a signed 64-bit integer by itself.
    ASSERT_EQ(xdec_from_extd_seq(XDEC_EXTD_SEQ_MARKER, static_cast<uint64_t>(-5), &v), 0);
    EXPECT_EQ(canon(v), canon_text("-5"));
    /* Bits 60 to 62 are ignored on reading. */
    ASSERT_EQ(xdec_from_extd_seq((7ull << 60) | 3, 4, &v), 0);
    EXPECT_EQ(canon(v), canon_text("3000000000000000004"));
    // The sign bit counts even when the rest of the first word is zero.
    ASSERT_EQ(xdec_from_extd_seq(1ull << 63, 9, &v), 0);
    EXPECT_EQ(canon(v), canon_text("-9"));
}

TEST(XdecText, OneUnitInADecimalPlace)
{
    struct Case {
        const char* value;
        int32_t place;
        char sign;
        const char* want;
    };
    // The place is not simply a number of fraction digits: with place 2, 1.23 grows by 0.01,
    // 123.45 by 0.0001 and 0.05 by 0.1. The sign argument decides the sign of the result: '<'
    // keeps 1.24 positive, '>' makes it negative, and 'x' turns -1.23 into 1.24.
    const Case cases[] = {
        {"1.23", 2, '<', "1.24"},
        {"1.23", 2, '>', "-1.24"},
        {"-1.23", 2, 'x', "1.24"},
        {"123.45", 2, '<', "123.4501"},
        {"12.5", 1, '<', "12.6"},
        {"99", 1, '<', "99.1"},
        {"0.05", 2, '<', "0.15"},
        {"0", 1, '<', "0.1"},
    };
    for (const Case& c : cases) {
        const xdec x = from_text(c.value);
        xdec out;
        ASSERT_EQ(xdec_add_one_to_lowest_digit(&x, 0, c.place, c.sign, &out), 0) << c.value;
        EXPECT_EQ(canon(out), canon_text(c.want)) << c.value << " place " << c.place;
    }
}

TEST(XdecText, SmallHelpers)
{
    struct Case {
        const char* in;
        char c;
        const char* out;
    };
    // Only the first point is replaced, as 1.2.3 shows; a text without a point and an empty one
    // stay as they are.
    const Case cases[] = {{"12.5", ',', "12,5"}, {"12.5", '.', "12.5"}, {"125", ',', "125"},
                          {"1.2.3", ',', "1,2.3"}, {"", ',', ""}};
    for (const Case& c : cases) {
        // The replacement works in place, so the literal is copied to a writable buffer first.
        char buf[16];
        std::strcpy(buf, c.in);
        num_str_replace_decimal_char(buf, c.c);
        EXPECT_STREQ(buf, c.out);
    }
    // The limit is global to the process. The checks between here and the last line are EXPECTs,
    // so a failure among them does not skip putting the old value back.
    const int32_t saved = g_xdec_max_len;
    EXPECT_EQ(xdec_get_max_def_len(), XDEC_MAX_LEN_ENHANCED);
    g_xdec_max_len = XDEC_MAX_LEN_PLAIN;
    EXPECT_EQ(xdec_get_max_def_len(), XDEC_MAX_LEN_PLAIN);
    g_xdec_max_len = saved;
}

}  // namespace
