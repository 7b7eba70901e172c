/*
 * Tests of the decimal conversions: the text reader in its three modes with
 * every code it answers, against stored bytes written by hand from the field
 * table and against Python's decimal module on random texts (seed printed on
 * failure); the scientific text and the size it is given; integers and
 * scaled integers at the 32- and 64-bit edges; floating point by
 * DOUBLE_TO_DEC_MASK and back, and the precision checks.
 */
#include "scalar/xdec_conv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "command.h"
#include "common/err_catalog.h"
#include "scalar/calc_var.h"
#include "temp_dir.h"
#include "text_ref.h"
#include "xdec_ref.h"

namespace {

// Each random test adds its own offset to this base (0 or 7 for the reader, 1 and 2 for the round
// trips), so the streams differ from one another and yet repeat exactly from run to run.
constexpr uint64_t kConvSeed = 61040;

/* Puts the decimal limits and the calculation settings back after a test. */
class XdecConv : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The three globals are copied before a test touches them, because use_38_digits() and the
        // mask tests write them directly and never undo it themselves.
        calcing_ = g_xdec_calcing_len;
        max_len_ = g_xdec_max_len;
        vars_ = global_calc_var;
    }
    void TearDown() override
    {
        // This also runs after a failed ASSERT has ended a test early, so a 38-digit limit or a
        // changed mask can't leak into the next test.
        g_xdec_calcing_len = calcing_;
        g_xdec_max_len = max_len_;
        global_calc_var = vars_;
    }
    // Both lengths have to move together, since the reader is tested against the pair. There is no
    // way back inside a test: what follows the call runs with 38 digits until TearDown.
    static void use_38_digits()
    {
        g_xdec_calcing_len = XDEC_CALCING_LEN_PLAIN;
        g_xdec_max_len = XDEC_MAX_LEN_PLAIN;
    }

private:
    int32_t calcing_ = 0;
    int32_t max_len_ = 0;
    calc_var_t vars_{};
};

std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

// Only the first len bytes are shown, so whatever lies in value past the end of the number doesn't
// take part in a comparison.
std::string record_hex(const xdec& x)
{
    return xdec_ref::hex(x.value, x.len);
}

/* "rc" for a failure, else the stored bytes of a record that is whole. */
std::string read(const std::string& text, int32_t mode = XDEC_FROM_CHAR_PLAIN, char point = '.',
                 int32_t* rc_out = nullptr)
{
    xdec x;
    // The fill makes a field that the reader forgets to set hold 0xCD, which xdec_ref::whole or
    // the byte comparison can then notice, instead of a zero that happens to look right.
    std::memset(&x, 0xCD, sizeof x);
    const int32_t rc = xdec_from_char_with_nls_low(&x, text.data(),
                                                   static_cast<uint32_t>(text.size()), point, mode);
    // The code is handed out separately because the returned text hides it for an empty input,
    // which reads as "80" just like a real zero.
    if (rc_out != nullptr) {
        *rc_out = rc;
    }
    // An empty or blank text answers a nonzero code but still stores a zero, so it is checked as a
    // record and not reported as a failure.
    if (rc != 0 && rc != ZQERR_TRY_CONVERT_EMPTY_STRING) {
        return std::to_string(rc);
    }
    // A damaged record comes back as a sentence that can match no expected bytes, so the caller's
    // comparison fails and prints the reason.
    const std::string bad = xdec_ref::whole(x);
    return bad.empty() ? record_hex(x) : "broken record: " + bad;
}

std::string sci(const xdec& x)
{
    char buf[XDEC_TO_CHAR_SIZE];
    uint32_t n = 0;
    // EXPECT is used here and in parsed() because the ASSERT macros return without a value and so
    // don't compile in a function that returns one.
    EXPECT_EQ(xdec_to_char(&x, buf, sizeof buf, &n), 0);
    EXPECT_EQ(n, std::strlen(buf));
    return buf;
}

xdec parsed(const std::string& text)
{
    xdec x;
    EXPECT_EQ(xdec_from_char(&x, text.data(), static_cast<uint32_t>(text.size())), 0) << text;
    return x;
}

// The range isn't symmetric. The first byte is 193 + w for a positive number and 62 - w for a
// negative one, w being the weight of the first base-100 group. 9.99E125 has w = 62 and gets FF,
// while -9.99E125 would need 0 and is refused; -9.99E123 has w = 61 and gets 01. At the low end
// 1E-128 has w = -64 and gets 81, and 1E-129 falls below it.
TEST_F(XdecConv, ReaderTable)
{
    // Used twice: with an "x" after it, to show that characters beyond the forty digits kept are
    // still checked, and alone at the end, to check the rounding.
    const std::string sixty = "0." + std::string("123456789123456789123456789123456789123456789123456789123456");
    struct Case {
        std::string text;
        // The modes differ only outside the range. For 1E-129 modes 0 and 2 store a zero and mode
        // 1 answers -6102. For 1E126 mode 0 answers -6102, and mode 2 answers -6164, or -6165 when
        // the number is negative.
        int32_t mode;
        char point;
        std::string want; /* stored bytes, or the code */
    };
    // A positive group g is stored as g + 1 and a negative one as 101 - g, with 102 (66) closing a
    // negative number of fewer than twenty groups. So -12.50 has groups 12 and 50 and becomes 3E,
    // 101 - 12 = 59, 101 - 50 = 33, 66. Groups pair digits from the decimal point, so 100 is the
    // single group 01 one weight higher, C2 02.
    const Case cases[] = {
        {"  -12.50  ", 0, '.', "3E 59 33 66"},
        {"1.5", 0, '.', "C1 02 33"},
        {"-1.5", 0, '.', "3E 64 33 66"},
        {"12.5", 0, '.', "C1 0D 33"},
        {"0.05", 0, '.', "C0 06"},
        {"100", 0, '.', "C2 02"},
        {"-1", 0, '.', "3E 64 66"},
        {"+.5", 0, '.', "C0 33"},
        {"1,5", 0, ',', "C1 02 33"},
        {"1.5", 0, ',', "-6128"},
        {"-9223372036854775808", 0, '.', "35 5C 4F 44 1D 62 21 2F 18 2B 5D 66"},
        {"18446744073709551615", 0, '.', "CA 13 2D 44 2D 08 26 0A 38 11 10"},
        /* empty, blank and zero texts */
        {"", 0, '.', "80"},
        {"    ", 0, '.', "80"},
        {"000", 0, '.', "80"},
        {"-0", 0, '.', "80"},
        {"-00.000", 0, '.', "80"},
        {"0e5", 0, '.', "80"},
        {"0.e5", 0, '.', "80"},
        {"0e99999", 2, '.', "80"},
        /* refusals */
        {"1e", 0, '.', "-6128"},
        {"e5", 0, '.', "-6128"},
        {".e5", 0, '.', "-6128"},
        {"1.2.3", 0, '.', "-6128"},
        {"0-1", 0, '.', "-6128"},
        {"12a", 0, '.', "-6128"},
        {"-", 0, '.', "-6128"},
        {"+", 0, '.', "-6128"},
        {".", 0, '.', "-6128"},
        {"1 2", 0, '.', "-6128"},
        {"1e5e3", 0, '.', "-6128"},
        {"1e+-5", 0, '.', "-6128"},
        {"\t1", 0, '.', "-6128"},
        {"1e+", 0, '.', "C1 02"},
        {"1E-", 0, '.', "C1 02"},
        {"2.5E+3", 0, '.', "C2 1A"},
        {"25e-1", 0, '.', "C1 03 33"},
        /* the weight range */
        {"1E126", 0, '.', "-6102"},
        {"1E126", 2, '.', "-6164"},
        {"-1E126", 2, '.', "-6165"},
        {"9.99E125", 0, '.', "FF 64 5B"},
        {"9.99E125", 2, '.', "FF 64 5B"},
        {"-9.99E125", 0, '.', "-6102"},
        {"-9.99E125", 2, '.', "-6165"},
        {"-9.99E123", 0, '.', "01 02 0B 66"},
        {"1E-128", 0, '.', "81 02"},
        {"1E-128", 1, '.', "81 02"},
        {"1E-129", 0, '.', "80"},
        {"1E-129", 2, '.', "80"},
        {"1E-129", 1, '.', "-6102"},
        {"1E99999", 0, '.', "-6102"},
        {"1E99999", 1, '.', "-6102"},
        {"1E99999", 2, '.', "-6164"},
        {"-1E99999", 2, '.', "-6165"},
        {"1E-99999", 0, '.', "80"},
        {"1E-99999", 1, '.', "-6102"},
        {"1x5E99999", 0, '.', "-6128"},
        /* rounding into the range and out of it */
        {"9." + std::string(41, '9') + "E125", 0, '.', "-6102"},
        {"9." + std::string(41, '9') + "E125", 2, '.', "-6164"},
        {"9." + std::string(39, '9') + "4E125", 0, '.', "FF" + repeat(" 64", 20)},
        /* length limits */
        {std::string(41, '7'), 0, '.', "-6122"},
        {std::string(41, '7') + ".0", 0, '.', "-6122"},
        {std::string(40, '7') + ".5", 0, '.', "D4" + repeat(" 4E", 19) + " 4F"},
        {std::string(40, '7') + ".49", 0, '.', "D4" + repeat(" 4E", 20)},
        {"1" + std::string(60, '0'), 0, '.', "DF 02"},
        {"0." + std::string(44, '0') + "1", 0, '.', "AA 0B"},
        {"0." + std::string(43, '0') + "1", 0, '.', "AB 02"},
        {sixty + "x", 0, '.', "-6128"},
        {std::string(32768, '1'), 0, '.', "-6102"},
    };
    // In the length rows forty-one sevens are refused but a 1 with sixty zeros is stored, as its
    // trailing zeros take no groups. Rounding looks at the first dropped group: .5 after forty
    // sevens drops 50 and raises the last group to 78 (4F), .49 drops 49 and leaves 77 (4E). Nines
    // carry the same way, so 9.99...E125 with forty-two nines becomes 1E126 and leaves the range.
    for (const Case& c : cases) {
        EXPECT_EQ(read(c.text, c.mode, c.point), c.want)
            << "'" << c.text << "' mode " << c.mode << " point " << c.point;
    }
    // The table can't tell an empty text from a zero, since both give "80". Only the code
    // separates them: blanks count as empty, while "000" is an ordinary zero with code 0.
    int32_t rc = 0;
    read("", 0, '.', &rc);
    EXPECT_EQ(rc, ZQERR_TRY_CONVERT_EMPTY_STRING);
    read("   ", 0, '.', &rc);
    EXPECT_EQ(rc, ZQERR_TRY_CONVERT_EMPTY_STRING);
    read("000", 0, '.', &rc);
    EXPECT_EQ(rc, 0);
    /* Sixty fraction digits round to forty significant ones. */
    EXPECT_EQ(sci(parsed(sixty)), "1.234567891234567891234567891234567891235E-1");
}

TEST_F(XdecConv, EntriesChooseCharacterAndMode)
{
    xdec x;
    // The plain entry takes only a point as the decimal character, so the comma is an invalid
    // number here and is accepted by the next call, which is given the comma.
    EXPECT_EQ(xdec_from_char(&x, "1,5", 3), ZQERR_INVALID_NUMBER);
    EXPECT_EQ(xdec_from_char_with_nls(&x, "1,5", 3, ','), 0);
    EXPECT_EQ(record_hex(x), "C1 02 33");
    // The same text tells two entries apart: the plain one lets 1E-129 become zero as mode 0 does,
    // the checking one reports it as mode 1 does. The direct entry below answers by sign, as mode
    // 2 does.
    EXPECT_EQ(xdec_from_char(&x, "1E-129", 6), 0);
    EXPECT_EQ(xdec_from_char_with_check(&x, "1E-129", 6), ZQERR_DATA_OVERFLOW);
    EXPECT_EQ(xdec_from_char_with_nls_direct(&x, "-1e200", 6, '.'), ZQERR_DATA_OVERFLOW_NEG);
    EXPECT_EQ(xdec_from_char_with_nls_direct(&x, "2,5", 3, ','), 0);
    EXPECT_EQ(record_hex(x), "C1 03 33");
    /* The length bounds the text. */
    EXPECT_EQ(xdec_from_char(&x, "12x", 2), 0);
    EXPECT_EQ(record_hex(x), "C1 0D");

    int32_t e = 0;
    struct Eeee {
        const char* text;
        int32_t rc;
        int32_t e;
    };
    // A sign alone or an empty text is exponent 0, in line with "1e+" reading as 1 in the table
    // above. An exponent too long for 32 bits doesn't wrap: it is answered as the maximum plus
    // one, which still compares as too large.
    const Eeee eeee[] = {{"+12", 0, 12}, {"-7", 0, -7}, {"-", 0, 0}, {"", 0, 0},
                         {"1a", ZQERR_INVALID_NUMBER, 0}, {"--1", ZQERR_INVALID_NUMBER, 0},
                         {"999999999999", 0, XDEC_FROM_CHAR_MAX_EXP + 1},
                         {"-32767", 0, -32767}};
    for (const Eeee& c : eeee) {
        e = 0;
        EXPECT_EQ(xdec_from_char_get_eeee(c.text, static_cast<uint32_t>(std::strlen(c.text)), &e), c.rc)
            << c.text;
        // After a failure the exponent isn't checked, so callers can't count on its value.
        if (c.rc == 0) {
            EXPECT_EQ(e, c.e) << c.text;
        }
    }
}

TEST_F(XdecConv, ThirtyEightDigitMode)
{
    use_38_digits();
    // The length limit follows the mode: thirty-nine digits are refused here, though the 40-digit
    // mode takes forty.
    EXPECT_EQ(read(std::string(39, '1')), "-6122");
    EXPECT_NE(read(std::string(38, '1')), "-6122");
    /* A one-digit first group keeps the tens digit of a twentieth group. */
    EXPECT_EQ(sci(parsed("0." + std::string(45, '3'))), "3." + std::string(37, '3') + "E-1");
    // The first group is 66, so nineteen full groups give exactly 38 digits and the next group,
    // again 66, rounds the last digit up to 7.
    EXPECT_EQ(sci(parsed("0." + std::string(44, '6'))), "6." + std::string(36, '6') + "7E-1");
    EXPECT_EQ(sci(parsed("3." + std::string(50, '3'))), "3." + std::string(37, '3'));
    // The first group is the single digit 6, so nineteen groups hold only 37 digits. The tens
    // digit of the twentieth group makes the 38th, and its units digit 6 rounds it up to 7.
    EXPECT_EQ(sci(parsed("6." + std::string(50, '6'))), "6." + std::string(36, '6') + "7");
    // The twentieth group is 64: its tens digit stays and the units digit 4 is dropped without
    // rounding up. The sign plays no part in this.
    EXPECT_EQ(sci(parsed("-6." + std::string(36, '6') + "64")), "-6." + std::string(36, '6') + "6");
}

/* Random texts against Python's decimal module: the value rounded on the
   first dropped base-100 group (half away from zero), the weight limits,
   the stored bytes written by the script from the field table, the
   scientific text and the nearest double. */
void check_reader_against_python(uint64_t seed, int32_t max_len, bool plain)
{
    std::mt19937_64 rng(seed);
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i) {
        std::string t;
        if (rng() % 8 == 0) {
            t += ' ';
        }
        const uint64_t s = rng() % 3;
        t += s == 0 ? "" : (s == 1 ? "-" : "+");
        // At most max_len integer digits are made, so the length refusal never comes up; the
        // script has no rule for it.
        const int int_digits = static_cast<int>(rng() % static_cast<uint64_t>(max_len + 1));
        const int frac_digits = static_cast<int>(rng() % 50);
        for (int k = 0; k < int_digits; ++k) {
            /* Runs of nines and zeros reach the carries and trailing groups. */
            const uint64_t r = rng() % 10;
            t += static_cast<char>(r < 2 ? '9' : (r < 4 ? '0' : '0' + rng() % 10));
        }
        if (frac_digits > 0 || int_digits == 0) {
            t += '.';
            for (int k = 0; k < frac_digits; ++k) {
                const uint64_t r = rng() % 10;
                t += static_cast<char>(r < 2 ? '9' : (r < 4 ? '0' : '0' + rng() % 10));
            }
        }
        // Without this the text would be a lone point, which the reader refuses as an invalid
        // number; it becomes ".7" instead.
        if (int_digits == 0 && frac_digits == 0) {
            t += '7';
        }
        if (rng() % 2 == 0) {
            // Exponents run from -150 to 149, which passes both ends of the range, so overflow,
            // underflow to zero and ordinary values all occur.
            t += (rng() % 2 == 0 ? 'e' : 'E') + std::to_string(static_cast<int>(rng() % 300) - 150);
        }
        texts.push_back(t);
    }
    ziz_test::TempDir dir;
    std::string input;
    for (const std::string& t : texts) {
        input += t + "\n";
    }
    const std::string in = dir.write("texts", input);
    // Each output line holds the code, the bytes, the text and the bits of the double, or the code
    // alone for an overflow. The weight is tested before and after quantize, because rounding can
    // carry into a higher group. The precision of 400 leaves room for quantize to work exactly.
    // For -12.5 the digits 125 are padded to 1250, split into 12 and 50, and written as 62, 89,
    // 51, 102 with the text -1.25E1.
    const std::string script = dir.write("ref.py",
        "import sys, struct\n"
        "from decimal import Decimal, getcontext, ROUND_HALF_UP\n"
        "getcontext().prec = 400\n"
        "getcontext().Emax = 999999\n"
        "getcontext().Emin = -999999\n"
        "out = []\n"
        "for line in open(sys.argv[1]).read().split('\\n')[:-1]:\n"
        "    d = Decimal(line.strip())\n"
        "    if d == 0:\n"
        "        out.append('0 80 0 0000000000000000'); continue\n"
        "    neg = d < 0; m = abs(d)\n"
        "    w = m.adjusted() // 2\n"
        "    top = 61 if neg else 62\n"
        "    if w < -64:\n"
        "        out.append('0 80 0 0000000000000000'); continue\n"
        "    if w > top:\n"
        "        out.append('-6102'); continue\n"
        "    plain = sys.argv[3] == '38'\n"
        "    # 20 groups, or 19 and the tens digit of a twentieth after a one-digit first group\n"
        "    q = (2 * (w - 19) + 1 if m.adjusted() % 2 == 0 else 2 * (w - 18)) if plain else 2 * (w - 19)\n"
        "    r = m.quantize(Decimal(1).scaleb(q), rounding=ROUND_HALF_UP)\n"
        "    e = r.adjusted(); w = e // 2\n"
        "    if w > top:\n"
        "        out.append('-6102'); continue\n"
        "    digits = ''.join(map(str, r.normalize().as_tuple().digits))\n"
        "    s = ('0' if e % 2 == 0 else '') + digits\n"
        "    if len(s) % 2: s += '0'\n"
        "    groups = [int(s[i:i + 2]) for i in range(0, len(s), 2)]\n"
        "    if neg:\n"
        "        b = [62 - w] + [101 - g for g in groups] + ([102] if len(groups) < 20 else [])\n"
        "    else:\n"
        "        b = [193 + w] + [g + 1 for g in groups]\n"
        "    txt = digits + ('0' if e % 2 == 1 and len(digits) == 1 else '')\n"
        "    txt = ('-' if neg else '') + txt[0] + ('.' + txt[1:] if len(txt) > 1 else '') + ('E%d' % e if e else '')\n"
        "    dbl = struct.pack('>d', float(-r if neg else r)).hex()\n"
        "    out.append('0 ' + ' '.join('%02X' % v for v in b) + ' ' + txt + ' ' + dbl)\n"
        "open(sys.argv[2], 'w').write('\\n'.join(out) + '\\n')\n");
    const std::string out = dir.file("want");
    // The third argument chooses the script's rounding position and has to match the limits in
    // force when the reader is called below.
    ziz_test::run_command("python3 " + script + " " + in + " " + out + (plain ? " 38" : " 40"));
    const std::vector<std::string> lines = ziz_test::split_lines(ziz_test::read_file(out));
    // The loop indexes both lists by the same i, so a missing or short result must stop here,
    // before lines[i] could run past the end.
    ASSERT_EQ(lines.size(), texts.size()) << "python3 is needed for this test";
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string& t = texts[i];
        xdec x;
        const int32_t rc = xdec_from_char(&x, t.data(), static_cast<uint32_t>(t.size()));
        std::string got;
        if (rc != 0) {
            got = std::to_string(rc);
        } else {
            const std::string bad = xdec_ref::whole(x);
            ASSERT_TRUE(bad.empty()) << t << ": " << bad;
            int32_t err = -1;
            // The double is taken from the rounded record, not from the text, and the script
            // likewise converts its rounded value.
            const double d = xdec_get_double(nullptr, &x, &err, 1);
            EXPECT_EQ(err, 0);
            uint64_t bits;
            // The bits are compared and not the values, so a difference in the last place or in
            // the sign of a zero counts as a mismatch.
            std::memcpy(&bits, &d, sizeof bits);
            char hexbits[17];
            std::snprintf(hexbits, sizeof hexbits, "%016llx", static_cast<unsigned long long>(bits));
            // The four fields are joined in the order the script writes them. Zero is given its
            // text directly, like the script's fixed line for it.
            got = "0 " + record_hex(x) + (x.sign == XDEC_SIGN_ZERO ? " 0" : " " + sci(x)) + " " +
                  hexbits;
        }
        ASSERT_EQ(got, lines[i]) << "seed " << seed << " text '" << t << "'";
    }
}

TEST_F(XdecConv, ReaderAgreesWithPythonDecimal)
{
    // The order matters: the 40-digit pass relies on the limits being untouched, and the switch to
    // 38 digits isn't undone between passes.
    for (const bool plain : {false, true}) {
        if (plain) {
            use_38_digits();
        }
        SCOPED_TRACE(plain ? "38-digit mode" : "40-digit mode");
        // g_xdec_max_len is read after the switch, so the longest integer part generated follows
        // the mode.
        check_reader_against_python(kConvSeed + (plain ? 7 : 0), g_xdec_max_len, plain);
    }
}

TEST_F(XdecConv, ScientificText)
{
    struct Case {
        const char* value;
        const char* text;
    };
    // The first group is printed with both its digits when it is 10 or more. So 10 is group 10 and
    // gives "1.0E1", and 0.5 is group 50 and gives "5.0E-1", while 100 is group 01 and gives
    // "1E2", and 0.05 is group 05 and gives "5E-2". Zeros at the end of later groups are dropped,
    // as in "1.05E1".
    const Case cases[] = {
        {"0", "0"},         {"1", "1"},           {"-1", "-1"},       {"1.5", "1.5"},
        {"-1.5", "-1.5"},   {"12.5", "1.25E1"},   {"100", "1E2"},     {"0.05", "5E-2"},
        {"10", "1.0E1"},    {"-10", "-1.0E1"},    {"10.5", "1.05E1"}, {"0.1", "1.0E-1"},
        {"0.5", "5.0E-1"},  {"0.05", "5E-2"},     {"-0.123", "-1.23E-1"},
        {"1E-128", "1E-128"}, {"9.99E125", "9.99E125"},
        {"-12345678901234567890123456789012345678.91", "-1.234567890123456789012345678901234567891E37"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sci(xdec_ref::from_text(c.value)), c.text) << c.value;
    }
}

/* The size is honoured: the text is cut and terminated, nothing is written
   past it, and the cut is reported. */
TEST_F(XdecConv, ScientificTextHonoursItsSize)
{
    /* The longest text there is: a sign, forty digits, the point and a
       three-digit negative exponent. */
    const xdec x = xdec_ref::from_text("-12345678901234567890123456789012345678.91E-164");
    char full[XDEC_TO_CHAR_SIZE];
    uint32_t n = 0;
    ASSERT_EQ(xdec_to_char(&x, full, sizeof full, &n), 0);
    // A sign, forty digits, a point and the five characters of "E-127" make 47. The terminator
    // isn't counted, so 48 is the smallest size that holds it all.
    EXPECT_EQ(n, 47u);
    EXPECT_EQ(std::string(full), "-1.234567890123456789012345678901234567891E-127");
    // The sizes cover no room at all, room for the terminator only, a cut after the sign, a cut in
    // the digits, and one byte either side of 47, where only 48 is enough.
    for (uint32_t size : {0u, 1u, 2u, 10u, 46u, 47u, 48u}) {
        char buf[64];
        std::memset(buf, 0x5A, sizeof buf);
        uint32_t len = 99;
        const int32_t rc = xdec_to_char(&x, buf, size, &len);
        EXPECT_EQ(rc, size > n ? 0 : ZQERR_STR_TRUNCATED) << size;
        // Size 0 is treated apart because size - 1 would wrap to the largest unsigned value and
        // make kept equal to n.
        const uint32_t kept = size == 0 ? 0 : std::min(n, size - 1);
        EXPECT_EQ(len, kept) << size;
        if (size > 0) {
            EXPECT_EQ(std::string(buf, kept), std::string(full, kept)) << size;
            EXPECT_EQ(buf[kept], '\0') << size;
        }
        // The buffer is larger than the largest size tried, so there are always bytes left to
        // check. With size 0 the whole buffer has to be untouched, terminator included.
        for (uint32_t i = size; i < sizeof buf; ++i) {
            ASSERT_EQ(buf[i], 0x5A) << "byte " << i << " written with size " << size;
        }
    }
}

TEST_F(XdecConv, IntegersAtTheEdges)
{
    const int64_t min64 = std::numeric_limits<int64_t>::min();
    const int64_t max64 = std::numeric_limits<int64_t>::max();
    struct Case {
        int64_t v;
        int32_t precision;
        int32_t rc;
        const char* bytes;
    };
    // A precision too short for the digits answers ZQERR_DATA_LOSE, yet the full value is stored:
    // 100 at precision 2 still gives C2 02. As an example of the bytes, 2147483647 has the groups
    // 21, 47, 48, 36, 47, so its weight is 4 and the record is C5 16 30 31 25 30.
    const Case cases[] = {
        {0, 255, 0, "80"},
        {1, 255, 0, "C1 02"},
        {-1, 255, 0, "3E 64 66"},
        {100, 3, 0, "C2 02"},
        {100, 2, ZQERR_DATA_LOSE, "C2 02"},
        {-12, 1, ZQERR_DATA_LOSE, "3E 59 66"},
        {max64, 255, 0, "CA 0A 17 22 49 04 45 37 4E 3B 08"},
        {max64, 19, 0, "CA 0A 17 22 49 04 45 37 4E 3B 08"},
        {min64, 255, 0, "35 5C 4F 44 1D 62 21 2F 18 2B 5D 66"},
        {min64, 19, 0, "35 5C 4F 44 1D 62 21 2F 18 2B 5D 66"},
        {2147483647, 255, 0, "C5 16 30 31 25 30"},
        {-2147483648LL, 10, 0, "3A 50 36 35 41 35 66"},
    };
    for (const Case& c : cases) {
        xdec x;
        EXPECT_EQ(xdec_from_int64(&x, c.v, c.precision), c.rc) << c.v;
        EXPECT_EQ(record_hex(x), c.bytes) << c.v;
        EXPECT_EQ(xdec_ref::whole(x), "") << c.v;
    }
    /* The smallest integer with a short precision leaves x as it was. */
    xdec x = xdec_ref::from_text("7");
    // It has nineteen digits, one more than allowed. Unlike the other short precisions in the
    // table above, this one returns before storing, so a caller finds the old value.
    EXPECT_EQ(xdec_from_int64(&x, min64, 18), ZQERR_DATA_LOSE);
    EXPECT_EQ(record_hex(x), "C1 08");

    ASSERT_EQ(xdec_from_ulint64(&x, std::numeric_limits<uint64_t>::max()), 0);
    EXPECT_EQ(record_hex(x), "CA 13 2D 44 2D 08 26 0A 38 11 10");
    ASSERT_EQ(xdec_from_ulint64(&x, 0), 0);
    EXPECT_EQ(record_hex(x), "80");

    struct Scaled {
        int64_t v;
        uint16_t scale;
        const char* value;
    };
    // An odd scale pairs the digits differently from the integer itself, which min64 at scales 1
    // and 19 exercises; scale 128 puts 7 at the lowest weight there is.
    const Scaled scaled[] = {
        {12345, 2, "123.45"},     {-5, 2, "-0.05"},       {0, 7, "0"},
        {1200, 2, "12"},          {1, 0, "1"},            {max64, 18, "9.223372036854775807"},
        {min64, 0, "-9223372036854775808"}, {min64, 1, "-922337203685477580.8"},
        {min64, 19, "-0.9223372036854775808"}, {7, 128, "7E-128"}, {-3, 60, "-3E-60"},
    };
    for (const Scaled& c : scaled) {
        ASSERT_EQ(xdec_from_dec_int64(&x, c.v, c.scale), 0) << c.v << " scale " << c.scale;
        EXPECT_EQ(xdec_ref::canon(x), xdec_ref::canon_text(c.value)) << c.v << " scale " << c.scale;
        EXPECT_EQ(xdec_ref::whole(x), "");
    }
    // 1E-200 lies below the range and is reported as an overflow here, where the plain text reader
    // would have made it zero.
    EXPECT_EQ(xdec_from_dec_int64(&x, 1, 200), ZQERR_DATA_OVERFLOW);
    // The smallest 32-bit integer is written as a difference because 2147483648 doesn't fit an int
    // before the minus sign is applied.
    ASSERT_EQ(xdec_from_dec_int(&x, -2147483647 - 1, 3), 0);
    EXPECT_EQ(xdec_ref::canon(x), xdec_ref::canon_text("-2147483.648"));
}

TEST_F(XdecConv, ScaledAndUnsignedIntegersOut)
{
    struct Case {
        const char* value;
        int32_t precision;
        int32_t scale;
        int32_t rc;
        int64_t out;
    };
    // The value is shifted by the scale, rounded half away from zero, and only then checked.
    // 999.996 becomes 99999.6, then 100000, which has six digits and exceeds precision 5, while
    // 999.994 stops at 99999. Likewise 922337203685477580.75 at scale 1 rounds to one above the
    // largest 64-bit integer, but its negative lands exactly on the smallest.
    const Case cases[] = {
        {"123.456", 5, 2, 0, 12346},
        {"-123.455", 5, 2, 0, -12346},
        {"123.454", 5, 2, 0, 12345},
        {"999.996", 5, 2, ZQERR_DATA_OVERFLOW, 0},
        {"999.994", 5, 2, 0, 99999},
        {"1000", 5, 2, ZQERR_DATA_OVERFLOW, 0},
        {"0", 5, 2, 0, 0},
        {"0.005", 5, 2, 0, 1},
        {"0.0049", 5, 2, 0, 0},
        {"9223372036854775807", 19, 0, 0, std::numeric_limits<int64_t>::max()},
        {"-9223372036854775808", 19, 0, 0, std::numeric_limits<int64_t>::min()},
        {"9223372036854775808", 19, 0, ZQERR_DATA_OVERFLOW, 0},
        {"922337203685477580.75", 19, 1, ZQERR_DATA_OVERFLOW, 0},
        {"-922337203685477580.75", 19, 1, 0, std::numeric_limits<int64_t>::min()},
        {"12345678901234567890", 38, 0, ZQERR_DATA_OVERFLOW, 0},
    };
    for (const Case& c : cases) {
        const xdec x = xdec_ref::from_text(c.value);
        // The odd starting value proves that the output is written on every path: a failure leaves
        // 0 in it, not the caller's old number.
        int64_t out = 77;
        EXPECT_EQ(xdec_get_dec_int64(&x, c.precision, c.scale, &out), c.rc) << c.value;
        EXPECT_EQ(out, c.out) << c.value;
    }
    int32_t out32 = 0;
    // At scale 2 this is 2147483648, one too many for a positive 32-bit integer; the negative
    // below is exactly the smallest one.
    const xdec big = xdec_ref::from_text("21474836.48");
    EXPECT_EQ(xdec_get_dec_int(&big, 10, 2, &out32), ZQERR_DATA_OVERFLOW);
    const xdec low = xdec_ref::from_text("-21474836.48");
    EXPECT_EQ(xdec_get_dec_int(&low, 10, 2, &out32), 0);
    EXPECT_EQ(out32, std::numeric_limits<int32_t>::min());

    struct Unsigned {
        const char* value;
        int32_t rc;
        uint64_t out;
    };
    // A negative value is refused even where rounding would give zero, as -0.4 shows. At the top
    // the fraction decides: .4 rounds down to the largest value, .5 rounds up past it.
    const Unsigned unsigned_cases[] = {
        {"-1", ZQERR_DATA_OVERFLOW, 0},
        {"-0.4", ZQERR_DATA_OVERFLOW, 0},
        {"0", 0, 0},
        {"0.5", 0, 1},
        {"0.49", 0, 0},
        {"18446744073709551615.4", 0, std::numeric_limits<uint64_t>::max()},
        {"18446744073709551615.5", ZQERR_DATA_OVERFLOW, 0},
        {"18446744073709551616", ZQERR_DATA_OVERFLOW, 0},
        {"1E30", ZQERR_DATA_OVERFLOW, 0},
        {"12.5", 0, 13},
    };
    for (const Unsigned& c : unsigned_cases) {
        const xdec x = xdec_ref::from_text(c.value);
        uint64_t out = 77;
        EXPECT_EQ(xdec_get_ulint64(&x, &out), c.rc) << c.value;
        EXPECT_EQ(out, c.out) << c.value;
    }
}

/* Random 64-bit integers and scales make a round trip through both
   directions. */
TEST_F(XdecConv, ScaledIntegersRoundTrip)
{
    std::mt19937_64 rng(kConvSeed + 1);
    for (int i = 0; i < 100000; ++i) {
        // The random shift spreads the values over all lengths; without it nearly all would have
        // eighteen or more digits.
        const auto v = static_cast<int64_t>(rng() >> (rng() % 64));
        const int64_t signed_v = rng() % 2 == 0 ? v : -v;
        const auto scale = static_cast<uint16_t>(rng() % 19);
        xdec x;
        ASSERT_EQ(xdec_from_dec_int64(&x, signed_v, scale), 0);
        int64_t back = 0;
        // Precision 19 holds the digits of any 64-bit integer, so the precision check can't
        // interfere with the round trip.
        ASSERT_EQ(xdec_get_dec_int64(&x, 19, scale, &back), 0)
            << "seed " << kConvSeed + 1 << " " << signed_v << " scale " << scale;
        ASSERT_EQ(back, signed_v);
        xdec y;
        ASSERT_EQ(xdec_from_int64(&y, signed_v, XDEC_PREC_UNCHECKED), 0);
        char text[32];
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(signed_v));
        // The integer conversion and the text reader must arrive at the same bytes for the same
        // number, not merely at equal values.
        ASSERT_EQ(record_hex(y), record_hex(parsed(text))) << text;
    }
}

TEST_F(XdecConv, FromDoubleByMask)
{
    struct Case {
        int32_t mask;
        double v;
        bool is_float;
        int32_t rc;
        const char* value;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // For a double, mask 0 keeps fifteen digits and masks 2 and 7 the shortest text that reads
    // back, so 1/3 has fifteen or sixteen threes. Mask 1 gives fifteen for 1/3 but sixteen for 1/3
    // * 1e-5. For a float, mask 0 keeps six digits, turning 16777216 into 16777200, and mask 1
    // shows nine for 0.1f. NaN becomes zero without an error, infinity is an invalid number, 1e300
    // overflows and 1e-300 becomes zero.
    const Case cases[] = {
        {0, 0.1, false, 0, "0.1"},
        {1, 0.1, false, 0, "0.1"},
        {2, 0.1, false, 0, "0.1"},
        {0, 1.0 / 3, false, 0, "0.333333333333333"},
        {1, 1.0 / 3, false, 0, "0.333333333333333"},
        {2, 1.0 / 3, false, 0, "0.3333333333333333"},
        {7, 1.0 / 3, false, 0, "0.3333333333333333"},
        {1, 1.0 / 3 * 1e-5, false, 0, "3.333333333333333E-6"},
        {0, 1.0 / 3 * 1e-5, false, 0, "3.33333333333333E-6"},
        {1, 2.0 / 3 * 1e20, false, 0, "66666666666666660000"},
        {0, 123456789.125, false, 0, "123456789.125"},
        {0, -2.5e-7, false, 0, "-0.00000025"},
        {0, 0.0, false, 0, "0"},
        {2, -0.0, false, 0, "0"},
        {0, nan, false, 0, "0"},
        {0, inf, false, ZQERR_INVALID_NUMBER, nullptr},
        {2, -inf, false, ZQERR_INVALID_NUMBER, nullptr},
        {0, 1e300, false, ZQERR_DATA_OVERFLOW, nullptr},
        {1, 1e300, false, ZQERR_DATA_OVERFLOW, nullptr},
        {2, 1e300, false, ZQERR_DATA_OVERFLOW, nullptr},
        {2, 9.99e125, false, 0, "9.99E125"},
        {2, 1e-300, false, 0, "0"},
        {0, 0.1f, true, 0, "0.1"},
        {1, 0.1f, true, 0, "0.100000001"},
        {2, 0.1f, true, 0, "0.1"},
        {0, 16777217.0f, true, 0, "16777200"},
        {2, 16777216.0f, true, 0, "16777216"},
        {2, nan, true, 0, "0"},
    };
    for (const Case& c : cases) {
        // The conversion takes the mask from this global and not from an argument, so it has to be
        // set before each call.
        global_calc_var.double_to_dec_mask = c.mask;
        xdec x;
        std::memset(&x, 0xCD, sizeof x);
        const int32_t rc = c.is_float ? xdec_from_float(nullptr, &x, static_cast<float>(c.v))
                                      : xdec_from_double(nullptr, &x, c.v);
        EXPECT_EQ(rc, c.rc) << c.v << " mask " << c.mask;
        // The refused rows have no expected value, and after a failure the record still may hold
        // the fill, so it isn't read.
        if (c.value != nullptr && rc == 0) {
            EXPECT_EQ(xdec_ref::canon(x), xdec_ref::canon_text(c.value)) << c.v << " mask " << c.mask;
        }
    }
}

/* With the shortest text (mask 2) every double in range comes back exactly. */
TEST_F(XdecConv, ShortestMaskRoundTripsDoubles)
{
    global_calc_var.double_to_dec_mask = 2;
    std::mt19937_64 rng(kConvSeed + 2);
    for (int i = 0; i < 50000; ++i) {
        // The shift leaves 53 random bits, which a double holds exactly. With exponents from -380
        // to 219 the nonzero values lie between about 4E-115 and 8E81, well inside the decimal
        // range, so no conversion may overflow or fall to zero.
        const double v = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 600) - 380);
        const double s = rng() % 2 == 0 ? v : -v;
        xdec x;
        ASSERT_EQ(xdec_from_double(nullptr, &x, s), 0) << s;
        int32_t err = -1;
        // Exact equality is intended: the shortest text must read back as the very same double,
        // with no tolerance.
        ASSERT_EQ(xdec_get_double(nullptr, &x, &err, 1), s) << "seed " << kConvSeed + 2 << " " << s;
        ASSERT_EQ(err, 0);
    }
}

TEST_F(XdecConv, ToDouble)
{
    int32_t err = -1;
    const xdec zero = xdec_ref::from_text("0");
    EXPECT_EQ(xdec_get_double(nullptr, &zero, &err, 1), 0.0);
    EXPECT_EQ(err, 0);
    const xdec max = xdec_ref::from_text("9.999999999999999999999999999999999999999E125");
    // The nearest double to the largest decimal is 1e126, which the decimal itself can't hold, so
    // this value wouldn't survive the way back.
    EXPECT_EQ(xdec_get_double_org(&max, &err, 1), 1e126);
    EXPECT_EQ(err, 0);
    const xdec tiny = xdec_ref::from_text("-1E-128");
    // The error pointer may be null, and the smallest magnitude, 1E-128, still comes out as a
    // nonzero double.
    EXPECT_EQ(xdec_get_double(nullptr, &tiny, nullptr, 0), -1e-128);
}

TEST_F(XdecConv, PrecisionChecks)
{
    struct Case {
        const char* value;
        int32_t precision;
        int32_t scale;
        int32_t fits;
        int32_t err;
    };
    // Two kinds of misfit are told apart. Too many fraction digits give fits 0 with no error, as
    // 123.45 does in (5, 1). Too many integer digits also give ZQERR_DATA_OVERFLOW, as in (4, 2),
    // which leaves room for two before the point. Precision 0 drops the integer check. With
    // XDEC_SCALE_FLOAT only significant digits count: precision 10 takes four but not five, and
    // precision 1 takes 1000000 but not 11.
    const Case cases[] = {
        {"123.45", 5, 2, 1, 0},
        {"123.45", 5, 1, 0, 0},
        {"123.45", 4, 2, 0, ZQERR_DATA_OVERFLOW},
        {"123.45", 0, 0, 1, 0},
        {"123.45", 0, 3, 1, 0},
        {"123.45", 0, 1, 0, 0},
        {"0", 1, 0, 1, 0},
        {"0.05", 2, 2, 1, 0},
        {"0.05", 1, 1, 0, 0},
        {"-99", 2, 0, 1, 0},
        {"-100", 2, 0, 0, ZQERR_DATA_OVERFLOW},
        {"12", 2, 5, 1, 0},
        {"123.45", 10, XDEC_SCALE_FLOAT, 0, 0},
        {"123.4", 10, XDEC_SCALE_FLOAT, 1, 0},
        {"123.45", 20, XDEC_SCALE_FLOAT, 1, 0},
        {"1000000", 1, XDEC_SCALE_FLOAT, 1, 0},
        {"11", 1, XDEC_SCALE_FLOAT, 0, 0},
    };
    for (const Case& c : cases) {
        xdec x = xdec_ref::from_text(c.value);
        // The starting value isn't a possible answer, so each case also proves that err is set, to
        // 0 when the number fits.
        int32_t err = 77;
        EXPECT_EQ(xdec_check_format(nullptr, &x, c.precision, c.scale, &err), c.fits)
            << c.value << " (" << c.precision << ", " << c.scale << ")";
        EXPECT_EQ(err, c.err) << c.value << " (" << c.precision << ", " << c.scale << ")";
    }
}

}  // namespace
