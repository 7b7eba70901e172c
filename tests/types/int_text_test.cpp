/* Tests of the integer text readers: hand-worked cases of the scanner, the
   decimal route, the direct readers and the blank-trimming entry, the
   limits of 64 bits on both sides, the MySQL leniency, the text-to-double
   reader, and sweeps of generated texts against Python (decimal rounded
   half away from zero, and a transcription of the double reader). */
#include "types/int_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../params/params_fixture.h"
#include "command.h"
#include "common/err_catalog.h"
#include "temp_dir.h"

namespace {

/* Every test starts from the parameters' defaults (COMPATIBLE_MODE 0). */
class IntText : public ziz_test::ParamsTest {};

// Picks the entry point that run_int calls, so one table can mix cases for the bare scanner, the
// two readers that also take exponents, and the blank-trimming one.
enum class Reader { Low, Nls, Plain, Blank };

// One row of HandWorkedCases. The value is compared even when the code is an error or
// INT_TEXT_EXPONENT, so those rows hold 0.
struct Case {
    Reader reader;
    std::string text;
    char point;
    int32_t code;
    int64_t value;
};

// Returns the reader's code and leaves the number in v. Reader::Plain ignores the point, because
// str2int64 takes none.
int32_t run_int(Reader reader, const std::string& text, char point, int64_t* v)
{
    // The size counts embedded NULs, so the row std::string("5\0", 2) really passes two bytes and
    // tests that a trailing NUL is refused.
    const auto n = static_cast<uint32_t>(text.size());
    switch (reader) {
    case Reader::Low: return str2int64_low(text.data(), n, point, v);
    case Reader::Nls: return str2int64_with_nls(text.data(), n, point, v);
    case Reader::Plain: return str2int64(text.data(), n, v);
    case Reader::Blank: return str2int64_with_blank(text.data(), n, point, v);
    }
    // Reached only if reader holds none of the four enumerators; v is then left untouched.
    return 0;
}

constexpr int64_t kMin = INT64_MIN;
constexpr int64_t kMax = INT64_MAX;
constexpr int32_t kOverflow = ZQERR_DATA_OVERFLOW;
constexpr int32_t kInvalid = ZQERR_INVALID_NUMBER;

TEST_F(IntText, HandWorkedCases)
{
    // Rows near the limits come in pairs. 9223372036854775807.5 rounds away from zero to ...808
    // and overflows, while -9223372036854775807.5 rounds to -...808, which still fits. Twenty
    // zeros and a 1 make 21 characters yet read as 1, so leading zeros must not count towards the
    // length of the number, whereas a 1 followed by 19 zeros has 20 digits that do count and
    // overflows.
    const std::vector<Case> cases = {
        {Reader::Low, "12", '.', 0, 12},
        {Reader::Low, "+12", '.', 0, 12},
        {Reader::Low, "  -0012", '.', 0, -12},
        {Reader::Low, "12.4", '.', 0, 12},
        {Reader::Low, "12.5", '.', 0, 13},
        {Reader::Low, "-12.5", '.', 0, -13},
        {Reader::Low, "2.49999", '.', 0, 2},
        {Reader::Low, "2.5", '.', 0, 3},
        {Reader::Low, "2.5x", '.', kInvalid, 0},
        {Reader::Low, "2.5.", '.', kInvalid, 0},
        {Reader::Low, "1.2.3", '.', kInvalid, 0},
        {Reader::Low, ".", '.', 0, 0},
        {Reader::Low, "-.", '.', 0, 0},
        {Reader::Low, ".5", '.', 0, 1},
        {Reader::Low, "12.", '.', 0, 12},
        {Reader::Low, "12 ", '.', kInvalid, 0},
        {Reader::Low, "1,2", '.', kInvalid, 0},
        {Reader::Low, "1,5", ',', 0, 2},
        {Reader::Low, "1.5", ',', kInvalid, 0},
        {Reader::Low, "-", '.', kInvalid, 0},
        {Reader::Low, "+", '.', kInvalid, 0},
        {Reader::Low, "- 5", '.', kInvalid, 0},
        {Reader::Low, "--5", '.', kInvalid, 0},
        {Reader::Low, "5-", '.', kInvalid, 0},
        {Reader::Low, "\t5", '.', kInvalid, 0},
        {Reader::Low, std::string("5\0", 2), '.', kInvalid, 0},
        {Reader::Low, "", '.', kInvalid, 0},
        {Reader::Low, "          ", '.', 0, 0},
        {Reader::Low, "-0000000000000000", '.', 0, 0},
        {Reader::Low, "1e3", '.', INT_TEXT_EXPONENT, 0},
        {Reader::Low, "1.5E1", '.', INT_TEXT_EXPONENT, 0},
        {Reader::Low, "9223372036854775807", '.', 0, kMax},
        {Reader::Low, "9223372036854775808", '.', kOverflow, 0},
        {Reader::Low, "-9223372036854775808", '.', 0, kMin},
        {Reader::Low, "-9223372036854775809", '.', kOverflow, 0},
        {Reader::Low, "93" + std::string(17, '0'), '.', kOverflow, 0},
        {Reader::Low, "1" + std::string(19, '0'), '.', kOverflow, 0},
        {Reader::Low, std::string(20, '0') + "1", '.', 0, 1},
        {Reader::Low, std::string(40, ' ') + std::string(40, '0') + "7", '.', 0, 7},
        {Reader::Low, "9223372036854775807.5", '.', kOverflow, 0},
        {Reader::Low, "9223372036854775807.4", '.', 0, kMax},
        {Reader::Low, "-9223372036854775807.5", '.', 0, kMin},
        {Reader::Low, "-9223372036854775808.5", '.', kOverflow, 0},
        {Reader::Low, "0.9" + std::string(30, '9'), '.', 0, 1},
        {Reader::Plain, "1e3", '.', 0, 1000},
        {Reader::Plain, "1.5E1", '.', 0, 15},
        {Reader::Plain, "-2.5e0", '.', 0, -3},
        {Reader::Plain, "25e-1", '.', 0, 3},
        {Reader::Plain, "249e-2", '.', 0, 2},
        {Reader::Plain, "9.3e18", '.', kOverflow, 0},
        {Reader::Plain, "-9.223372036854775808e18", '.', 0, kMin},
        {Reader::Plain, "1e", '.', kInvalid, 0},
        {Reader::Plain, "e5", '.', kInvalid, 0},
        {Reader::Plain, "  42  ", '.', kInvalid, 0},
        {Reader::Nls, "1,5e1", ',', 0, 15},
        {Reader::Nls, "12", ',', 0, 12},
        {Reader::Blank, "  42  ", '.', 0, 42},
        {Reader::Blank, "\t 42\t ", '.', 0, 42},
        {Reader::Blank, " \t \t", '.', ZQERR_TRY_CONVERT_EMPTY_STRING, 0},
        {Reader::Blank, "", '.', ZQERR_TRY_CONVERT_EMPTY_STRING, 0},
        {Reader::Blank, " 12.5 ", '.', 0, 13},
        {Reader::Blank, " 1e3 ", '.', 0, 1000},
        {Reader::Blank, "12x", '.', kInvalid, 0},
        {Reader::Blank, "4 2", '.', kInvalid, 0},
        {Reader::Blank, "\n42", '.', kInvalid, 0},
        {Reader::Blank, " 1,5 ", ',', 0, 2},
        {Reader::Blank, "- 1", '.', kInvalid, 0},
    };
    for (const Case& c : cases) {
        // The reader shows up in a failure message as its position in the enum: 0 Low, 1 Nls, 2
        // Plain, 3 Blank.
        SCOPED_TRACE("text \"" + c.text + "\" reader " +
                     std::to_string(static_cast<int>(c.reader)));
        // 77 is expected by no row, so a reader that returns without writing its output fails the
        // value check.
        int64_t v = 77;
        EXPECT_EQ(run_int(c.reader, c.text, c.point, &v), c.code);
        /* A failed or unfinished read leaves 0. */
        EXPECT_EQ(v, c.value);
    }
}

TEST_F(IntText, ReadsOnlyTheGivenBytes)
{
    /* Texts need not end in a NUL: what follows the length is not read. */
    const char text[] = "123456789";
    int64_t v = 0;
    EXPECT_EQ(str2int64_low(text, 3, '.', &v), 0);
    EXPECT_EQ(v, 123);
    // Five bytes are " 12.5", which trims and rounds to 13. Reading the sixth byte, the x, would
    // make the text invalid.
    EXPECT_EQ(str2int64_with_blank(" 12.5x", 5, '.', &v), 0);
    EXPECT_EQ(v, 13);
    // Three bytes are "2e1", so the length limit must also hold on the exponent path.
    EXPECT_EQ(str2int64("2e1x", 3, &v), 0);
    EXPECT_EQ(v, 20);
}

TEST_F(IntText, LongExponentTextIsNotReadShort)
{
    /* 65,539 bytes: a 16-bit length would leave "1e1" and read 10. */
    const std::string text = "1e1" + std::string(65536, '0');
    int64_t v = 5;
    // The length is 3 + 65,536, and 65,539 modulo 65,536 is 3, which is how a narrowed length
    // would see just "1e1".
    const int32_t rc = str2int64(text.data(), static_cast<uint32_t>(text.size()), &v);
    // Only a negative code is demanded, not a particular one, so the reader may refuse the text
    // for its length or for its size.
    EXPECT_LT(rc, 0);
    EXPECT_EQ(v, 0);
}

TEST_F(IntText, DecimalRouteCodes)
{
    // Here the number is the return value and the code goes through the pointer, the reverse of
    // the str2int64 family. Starting at 5 shows that a success writes 0 instead of leaving the
    // code alone.
    int32_t code = 5;
    EXPECT_EQ(nstr_to_lint64_with_nls("1.5e1", 5, '.', &code), 15);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(nstr_to_lint64_with_nls("-2,5", 4, ',', &code), -3);
    EXPECT_EQ(code, 0);
    // 1e19 lies above the signed limit of about 9.22e18. The returned 0 is the same as for a real
    // zero, so a caller has to look at the code to tell them apart.
    EXPECT_EQ(nstr_to_lint64_with_nls("1e19", 4, '.', &code), 0);
    EXPECT_EQ(code, kOverflow);
    EXPECT_EQ(nstr_to_lint64_with_nls("1x", 2, '.', &code), 0);
    EXPECT_EQ(code, kInvalid);

    /* Blank text is the empty notice, or a plain zero in the modes that
       take empty text as zero. */
    for (const auto& [mode, expect] : std::vector<std::pair<uint32_t, int32_t>>{
             {0, ZQERR_TRY_CONVERT_EMPTY_STRING}, {2, ZQERR_TRY_CONVERT_EMPTY_STRING},
             {3, 0}, {4, 0}}) {
        // Each pass sets the mode itself, so the result does not depend on the mode left by the
        // pass before.
        ziz_test::set_live(INI_PARA_COMPATIBLE_MODE, mode);
        code = 5;
        EXPECT_EQ(nstr_to_lint64_with_nls("   ", 3, '.', &code), 0);
        EXPECT_EQ(code, expect) << "mode " << mode;
        // Reset between the two calls; otherwise the second check could pass on the code left by
        // the first.
        code = 5;
        EXPECT_EQ(nstr_to_lint64_for_cmp("   ", 3, '.', &code), 0);
        EXPECT_EQ(code, expect) << "mode " << mode;
    }
}

/* Generated texts: plain integers, fractions and exponent forms around the
   64-bit limits; Python's decimal gives each one's integer rounded half
   away from zero, or "X" where it leaves the signed 64-bit range. */
TEST_F(IntText, AgreesWithPythonDecimal)
{
    // A constant seed makes runs repeatable. The order in which the operands of + draw numbers is
    // left open by C++, so another compiler may build other texts; the test still holds, because
    // the reference is computed from the very texts it reads.
    std::mt19937_64 rng(20261216);
    std::vector<std::string> texts;
    // Gives 0 to below - 1; below must be positive, since it is the divisor.
    auto count = [&](int below) { return static_cast<int>(rng() % below); };
    // With n of 0 this gives an empty string, which is how kind 1 also produces texts such as
    // "12." with nothing after the point.
    auto digits = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += static_cast<char>('0' + rng() % 10);
        return s;
    };
    for (int i = 0; i < 400; ++i) {
        std::string t;
        // One third each: no sign, a minus, a plus.
        const int sign = static_cast<int>(rng() % 3);
        if (sign == 1)
            t += '-';
        else if (sign == 2)
            t += '+';
        // Kind 0 is a plain integer of 1 to 19 digits and kind 1 a fraction. Kind 2 puts one or
        // two random digits after the leading 17 or 18 digits of the 64-bit limit, so it lands
        // just below or just above it: 922337203685477580 plus 7 fits, plus 8 fits only with a
        // minus. Kinds 3 and 4 share the last branch, so about two fifths of the texts carry an
        // exponent, from -20 to 19.
        const int kind = static_cast<int>(rng() % 5);
        if (kind == 0)
            t += digits(1 + static_cast<int>(rng() % 19));
        else if (kind == 1)
            t += digits(1 + count(18)) + "." + digits(count(6));
        else if (kind == 2)
            t += (rng() % 2 ? "922337203685477580" : "92233720368547758") +
                 digits(1 + static_cast<int>(rng() % 2)) + (rng() % 2 ? "." + digits(2) : "");
        else
            t += digits(1 + count(6)) + "." + digits(1 + count(4)) + (rng() % 2 ? "e" : "E") +
                 std::to_string(count(40) - 20);
        texts.push_back(t);
    }
    // Edges that random draws would hardly hit: the exact minimum, a fraction just under one half
    // at the maximum, and halves around zero, where -0.5 rounds to -1 but is cut to 0.
    texts.push_back("-9223372036854775808");
    texts.push_back("9223372036854775807.49");
    texts.push_back("-0.5");
    texts.push_back("0.49e0");

    ziz_test::TempDir dir;
    std::string input;
    // One text per line. The script splits on white space and no text is empty or holds a blank,
    // so its output lines match the texts one to one and in order.
    for (const std::string& t : texts)
        input += t + "\n";
    const std::string path = dir.write("texts", input);
    // Prints three fields per text: the rounded value or X, the value cut toward zero or P or N
    // when that overflows, and 1 if a fraction was cut. The two ranges are tested separately:
    // 9223372036854775807.5 gives X, yet its cut value is still the maximum. quantize raises an
    // error when the result needs more digits than the precision, hence the generous 200.
    const std::string script =
        "import decimal,sys\n"
        "decimal.getcontext().prec=200\n"
        "for t in open(sys.argv[1]).read().split():\n"
        "  d=decimal.Decimal(t)\n"
        "  v=d.quantize(decimal.Decimal(1),rounding=decimal.ROUND_HALF_UP)\n"
        "  w=d.quantize(decimal.Decimal(1),rounding=decimal.ROUND_DOWN)\n"
        "  ok=-2**63<=w<2**63\n"
        "  print(int(v) if -2**63<=v<2**63 else 'X',\n"
        "        int(w) if ok else ('N' if d<0 else 'P'), int(d!=w))\n";
    const std::string script_path = dir.write("ref.py", script);
    std::istringstream expected(
        ziz_test::run_command("python3 " + script_path + " " + path));
    for (const std::string& t : texts) {
        std::string want;
        std::string want_direct;
        int fraction = 0;
        // If Python is missing or the script stops early, the output runs out and the test ends
        // here instead of comparing against empty strings.
        ASSERT_TRUE(static_cast<bool>(expected >> want >> want_direct >> fraction))
            << "no reference for " << t;
        int64_t v = 0;
        const int32_t rc = str2int64(t.data(), static_cast<uint32_t>(t.size()), &v);
        SCOPED_TRACE(t);
        if (want == "X") {
            EXPECT_EQ(rc, kOverflow);
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(std::to_string(v), want);
        }

        /* The direct readers cut toward zero and report the cut fraction. */
        char sign = 0;
        // Runs on the same text as the rounding reader above and reuses v, so v must have been
        // checked before this call.
        const int32_t drc =
            str2int64_directly(t.data(), static_cast<uint32_t>(t.size()), '.', &v, &sign);
        if (want_direct == "P" || want_direct == "N") {
            EXPECT_EQ(drc, want_direct == "P" ? ZQERR_DATA_OVERFLOW_POS : ZQERR_DATA_OVERFLOW_NEG);
            EXPECT_EQ(v, 0);
        } else {
            // Any non-zero fraction sets the notice, however small: "12.30" does, "12.00" does
            // not.
            EXPECT_EQ(drc, fraction ? INT_TEXT_FRACTION_DROPPED : 0);
            EXPECT_EQ(std::to_string(v), want_direct);
            // The value shows the sign only when it is not zero. "-0.5" is cut to 0 but still
            // reports a minus; DirectReaders covers such texts.
            if (v != 0) {
                EXPECT_EQ(sign, v < 0 ? '-' : '+');
            }
        }
    }
}

// One row of DirectReaders. The sign is a separate output because a cut value of 0 cannot carry
// it; it is compared only when the code is not negative.
struct IntTextDirectCase {
    bool low;  /* the scanner alone, or with its decimal route */
    std::string text;
    int32_t code;
    int64_t value;
    char sign;
};

TEST_F(IntText, DirectReaders)
{
    // Differs from the rounding scanner in more than the cut: empty text and a lone sign read as 0
    // here, while str2int64_low calls both invalid. Since nothing is rounded,
    // 9223372036854775807.9 still fits. With the decimal route the exponent is applied before the
    // cut: 1.55e1 is 15.5 and gives 15.
    const std::vector<IntTextDirectCase> cases = {
        {true, "", 0, 0, '+'},
        {true, "    ", 0, 0, '+'},
        {true, "-", 0, 0, '-'},
        {true, "  +", 0, 0, '+'},
        {true, "-000", 0, 0, '-'},
        {true, "12.30", INT_TEXT_FRACTION_DROPPED, 12, '+'},
        {true, "12.00", 0, 12, '+'},
        {true, "-12.9", INT_TEXT_FRACTION_DROPPED, -12, '-'},
        {true, "-0.5", INT_TEXT_FRACTION_DROPPED, 0, '-'},
        {true, "  007", 0, 7, '+'},
        {true, "9223372036854775807.9", INT_TEXT_FRACTION_DROPPED, kMax, '+'},
        {true, "9223372036854775808", ZQERR_DATA_OVERFLOW_POS, 0, '+'},
        {true, "-9223372036854775808", 0, kMin, '-'},
        {true, "-9223372036854775809", ZQERR_DATA_OVERFLOW_NEG, 0, '-'},
        {true, "1" + std::string(19, '0'), ZQERR_DATA_OVERFLOW_POS, 0, '+'},
        {true, "-1" + std::string(19, '0'), ZQERR_DATA_OVERFLOW_NEG, 0, '-'},
        {true, std::string(30, '0') + "5", 0, 5, '+'},
        {true, "12.3.4", kInvalid, 0, '+'},
        {true, "12.3x", kInvalid, 0, '+'},
        {true, "- 5", kInvalid, 0, '-'},
        {true, "5 ", kInvalid, 0, '+'},
        {true, "1e2", INT_TEXT_EXPONENT, 0, '+'},
        {true, "1.5E1", INT_TEXT_EXPONENT, 0, '+'},
        {false, "1e2", 0, 100, '+'},
        {false, "1.5e1", 0, 15, '+'},
        {false, "1.55e1", INT_TEXT_FRACTION_DROPPED, 15, '+'},
        {false, "-2.5e0", INT_TEXT_FRACTION_DROPPED, -2, '-'},
        {false, "9.3e18", ZQERR_DATA_OVERFLOW_POS, 0, '+'},
        {false, "-9.3e18", ZQERR_DATA_OVERFLOW_NEG, 0, '-'},
        {false, "1ex", kInvalid, 0, '+'},
        {false, "12.30", INT_TEXT_FRACTION_DROPPED, 12, '+'},
    };
    for (const IntTextDirectCase& c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"" + (c.low ? " low" : ""));
        const auto n = static_cast<uint32_t>(c.text.size());
        int64_t v = 77;
        char sign = 0;
        const int32_t rc = c.low ? str2int64_directly_low(c.text.data(), n, '.', &v, &sign)
                                 : str2int64_directly(c.text.data(), n, '.', &v, &sign);
        EXPECT_EQ(rc, c.code);
        EXPECT_EQ(v, c.value);
        // On failure the sign is not checked, so the sign in the error rows is not a promise of
        // the readers.
        if (rc >= 0) {
            EXPECT_EQ(sign, c.sign);
        }
    }

    /* The direct decimal route on its own: blank text is a plain zero. */
    int64_t v = 9;
    char sign = 0;
    // The default mode is in force here, in which nstr_to_lint64_with_nls answers the same blank
    // text with the empty notice.
    EXPECT_EQ(nstr_to_lint64_with_e_direct("   ", 3, '.', &v, &sign), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(sign, '+');
    EXPECT_EQ(nstr_to_lint64_with_e_direct("-7,9e0", 6, ',', &v, &sign), INT_TEXT_FRACTION_DROPPED);
    EXPECT_EQ(v, -7);
    EXPECT_EQ(sign, '-');
}

TEST_F(IntText, ComparisonRouteMarksFractions)
{
    // The notice depends on whether a fraction was there, not on the direction of rounding: 2.4
    // goes down to 2 and is marked, 2.000 is not. For a comparison this tells that the text is not
    // exactly equal to the integer returned. The exponent counts first, so 25e-1 is 2.5 and is
    // marked.
    const struct {
        std::string text;
        char point;
        int64_t value;
        int32_t code;
    } cases[] = {
        {"2.5", '.', 3, INT_TEXT_ROUNDED},
        {"-2.5", '.', -3, INT_TEXT_ROUNDED},
        {"2.4", '.', 2, INT_TEXT_ROUNDED},
        {"2,4", ',', 2, INT_TEXT_ROUNDED},
        {"2.000", '.', 2, 0},
        {"25e-1", '.', 3, INT_TEXT_ROUNDED},
        {"1e1", '.', 10, 0},
        {" 7 ", '.', 7, 0},
        {"1x", '.', 0, kInvalid},
        {"1e19", '.', 0, kOverflow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t code = 55;
        EXPECT_EQ(nstr_to_lint64_for_cmp(c.text.data(), static_cast<uint32_t>(c.text.size()),
                                         c.point, &code),
                  c.value);
        EXPECT_EQ(code, c.code);
        /* The plain route rounds alike but says nothing of the fraction. */
        if (c.code == INT_TEXT_ROUNDED && c.point == '.') {
            // This overload takes no decimal point, which is why rows with a comma are kept out.
            EXPECT_EQ(nstr_to_lint64(c.text.data(), static_cast<uint32_t>(c.text.size()), &code),
                      c.value);
            EXPECT_EQ(code, 0);
        }
    }
}

/* COMPATIBLE_MODE 4 with the bit of value 2 of MY_STRICT_TABLES clear turns
   failures of the decimal route and of the direct reader into 0; the
   scanners and the comparison route stay strict. */
TEST_F(IntText, MysqlLeniency)
{
    // The lenient flag is the expected outcome, written out by hand instead of computed from the
    // other two.
    struct Setting {
        uint32_t mode;
        uint32_t strict;
        bool lenient;
    };
    // Strict value 1 has the bit of value 2 clear, so it is as lenient as 0; 7 is 1 + 2 + 4 and
    // has it set. The last two rows show that a clear bit alone is not enough without mode 4.
    for (const Setting& m : {Setting{4, 0, true}, Setting{4, 1, true}, Setting{4, 2, false},
                             Setting{4, 7, false}, Setting{0, 0, false}, Setting{3, 0, false}}) {
        SCOPED_TRACE("mode " + std::to_string(m.mode) + " strict " + std::to_string(m.strict));
        ziz_test::set_live(INI_PARA_COMPATIBLE_MODE, m.mode);
        ziz_test::set_live(INI_PARA_MY_STRICT_TABLES, m.strict);

        int32_t code = 5;
        EXPECT_EQ(nstr_to_lint64("1x", 2, &code), 0);
        EXPECT_EQ(code, m.lenient ? 0 : kInvalid);
        EXPECT_EQ(nstr_to_lint64("1e19", 4, &code), 0);
        EXPECT_EQ(code, m.lenient ? 0 : kOverflow);
        // A comparison must still learn that the text was no number, whatever the mode.
        EXPECT_EQ(nstr_to_lint64_for_cmp("1x", 2, '.', &code), 0);
        EXPECT_EQ(code, kInvalid);
        /* A good text is read alike in every mode. */
        EXPECT_EQ(nstr_to_lint64("-4.5", 4, &code), -5);
        EXPECT_EQ(code, 0);

        int64_t v = 3;
        // The exponent sends this text to the decimal route, where leniency applies; the output is
        // 0 either way, so only the code differs.
        EXPECT_EQ(str2int64("1e99", 4, &v), m.lenient ? 0 : kOverflow);
        EXPECT_EQ(v, 0);
        /* The scanner's own refusal does not reach the decimal route. */
        EXPECT_EQ(str2int64("1x", 2, &v), kInvalid);

        char sign = 0;
        // The first two fail in the scanner and the last two have an exponent and fail in the
        // decimal route. The direct reader forgives both kinds, unlike str2int64, which forgives
        // only the second.
        const std::pair<std::string, int32_t> direct[] = {
            {"12x", kInvalid},
            {"99999999999999999999", ZQERR_DATA_OVERFLOW_POS},
            {"-1e30", ZQERR_DATA_OVERFLOW_NEG},
            {"1ex", kInvalid},
        };
        for (const auto& [t, strict] : direct) {
            // Set again for each text, so the 0 checked below must come from this call.
            v = 3;
            EXPECT_EQ(str2int64_directly(t.data(), static_cast<uint32_t>(t.size()), '.', &v, &sign),
                      m.lenient ? 0 : strict)
                << t;
            EXPECT_EQ(v, 0) << t;
        }
        // Expected in all six settings: the leniency sits in str2int64_directly, not in the
        // scanner it is built on.
        EXPECT_EQ(str2int64_directly_low("12x", 3, '.', &v, &sign), kInvalid);
    }
}

struct IntTextDigitCase {
    std::string text;
    int32_t code;
    double value;
};

TEST_F(IntText, TextToDouble)
{
    // Values are compared exactly. -1.25e-2 works out as 125 / 10^4, one correctly rounded
    // division, so it equals the literal. A NUL ends the text early: "12\0junk" reads as 12, and
    // blanks before a NUL count as empty. An exponent of 1000 is still evaluated and overflows,
    // but 1001 is refused as invalid, while 1e-400 quietly becomes 0.
    const std::vector<IntTextDigitCase> cases = {
        {"1.5e+2", 0, 150.0},
        {"1.5E2", 0, 150.0},
        {"-1.25e-2", 0, -0.0125},
        {"  42", 0, 42.0},
        {"1.5   ", 0, 1.5},
        {".5", 0, 0.5},
        {"5.", 0, 5.0},
        {"+7", 0, 7.0},
        {std::string("12\0junk", 7), 0, 12.0},
        {"1e1000", kOverflow, 0.0},
        {"1" + std::string(309, '0'), kOverflow, 0.0},
        {"0e1000", 0, 0.0},
        {"1e-400", 0, 0.0},
        {"1e1001", kInvalid, 0.0},
        {"1 2", kInvalid, 0.0},
        {"1.2.3", kInvalid, 0.0},
        {"1e2e3", kInvalid, 0.0},
        {"1e2.5", kInvalid, 0.0},
        {"1e--2", kInvalid, 0.0},
        {"1-2", kInvalid, 0.0},
        {"1e 2", kInvalid, 0.0},
        {"abc", kInvalid, 0.0},
        {"\t1", kInvalid, 0.0},
        {"", ZQERR_TRY_CONVERT_EMPTY_STRING, 0.0},
        {"    ", ZQERR_TRY_CONVERT_EMPTY_STRING, 0.0},
        {std::string("  \0 9", 5), ZQERR_TRY_CONVERT_EMPTY_STRING, 0.0},
    };
    for (const IntTextDigitCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Every failing row expects 0.0, so a reader that leaves the 99 in place is caught.
        double d = 99;
        EXPECT_EQ(nstr_to_digit(c.text.data(), static_cast<uint32_t>(c.text.size()), &d), c.code);
        EXPECT_EQ(d, c.value);
        // 0.0 and -0.0 compare equal, so the check above cannot see the sign of a zero.
        if (d == 0) {
            EXPECT_FALSE(std::signbit(d)) << "only a lone minus gives minus zero";
        }
    }
    double d = 1;
    // A lone sign is accepted as zero here, although the rounding integer scanner refuses it.
    EXPECT_EQ(nstr_to_digit("-", 1, &d), 0);
    EXPECT_TRUE(d == 0 && std::signbit(d));
    // d still holds minus zero from the call before, so the plus sign has to overwrite it.
    EXPECT_EQ(nstr_to_digit("+", 1, &d), 0);
    EXPECT_TRUE(d == 0 && !std::signbit(d));
}

/* nstr_to_digit bit for bit against a Python transcription of its steps
   (accumulate by tens, scale by a constant power up to 9, else by pow);
   the largest distance in units of the last place from Python's correctly
   rounded float() is recorded. */
TEST_F(IntText, TextToDoubleAgreesWithTranscription)
{
    std::mt19937_64 rng(20261217);
    auto digits = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += static_cast<char>('0' + rng() % 10);
        return s;
    };
    std::vector<std::string> texts;
    for (int i = 0; i < 500; ++i) {
        // Only a minus is ever put in front, because the script strips no leading plus.
        std::string t = rng() % 2 ? "-" : "";
        t += digits(1 + static_cast<int>(rng() % 20));
        if (rng() % 2)
            t += "." + digits(static_cast<int>(rng() % 12));
        if (rng() % 2) {
            t += rng() % 2 ? "e" : "E";
            // From -300 to 299. With up to 20 digits in front, some texts pass the double range of
            // about 1.8e308 and exercise the overflow code too.
            const int e = static_cast<int>(rng() % 600) - 300;
            t += (e >= 0 && rng() % 2 ? "+" : "") + std::to_string(e);
        }
        texts.push_back(t);
    }
    ziz_test::TempDir dir;
    std::string input;
    for (const std::string& t : texts)
        input += t + "\n";
    const std::string path = dir.write("texts", input);
    // Must follow the same order of floating-point steps as the reader, since a mathematically
    // equal formula can round differently. The scale is the number of fraction digits minus the
    // exponent: "1.25e-2" accumulates 125 and divides by ten(4). The result is printed as a hex
    // float, which loses no bits. The bit patterns of two non-negative doubles, taken as integers,
    // differ by the number of representable steps between them, which is the second field.
    const std::string script =
        "import sys,math,struct\n"
        "def bits(x): return struct.unpack('<q',struct.pack('<d',x))[0]\n"
        "P=[1e0,1e1,1e2,1e3,1e4,1e5,1e6,1e7,1e8,1e9]\n"
        "def ten(n): return P[n] if n<10 else math.pow(10.0,n)\n"
        "for t in open(sys.argv[1]).read().split():\n"
        "  neg=t[0]=='-'; s=t.lstrip('-'); m,_,e=s.lower().partition('e')\n"
        "  ip,_,fp=m.partition('.')\n"
        "  acc=0.0\n"
        "  for c in ip+fp: acc=acc*10+int(c)\n"
        "  sc=len(fp)-int(e or '0')\n"
        "  d=acc if acc==0 or sc==0 else (acc/ten(sc) if sc>0 else acc*ten(-sc))\n"
        "  if math.isinf(d): print('X',0); continue\n"
        "  d=-d if neg else d\n"
        "  f=float(t)\n"
        "  ulp=abs(bits(abs(d))-bits(abs(f))) if not math.isinf(f) else 0\n"
        "  print(d.hex(),ulp)\n";
    const std::string script_path = dir.write("digit.py", script);
    std::istringstream expected(ziz_test::run_command("python3 " + script_path + " " + path));
    long long worst = 0;
    for (const std::string& t : texts) {
        std::string want;
        long long ulp = 0;
        ASSERT_TRUE(static_cast<bool>(expected >> want >> ulp)) << "no reference for " << t;
        SCOPED_TRACE(t);
        double d = 7;
        const int32_t rc = nstr_to_digit(t.data(), static_cast<uint32_t>(t.size()), &d);
        // Overflow has no value to compare and its distance is printed as 0, so only the code is
        // checked.
        if (want == "X") {
            EXPECT_EQ(rc, kOverflow);
            continue;
        }
        ASSERT_EQ(rc, 0);
        // strtod reads the hex form back exactly. The comparison is by value, so a zero matches
        // whichever sign the script gave it.
        EXPECT_EQ(d, std::strtod(want.c_str(), nullptr));
        worst = std::max(worst, ulp);
    }
    // Goes into the test report only. No bound is asserted, as accumulating by tens can stray from
    // the correctly rounded result.
    RecordProperty("max_ulp_from_float", std::to_string(worst));
}

}  // namespace
