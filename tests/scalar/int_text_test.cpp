/* Tests of the integer text readers: hand-worked cases of the scanner, the
   decimal route and the blank-trimming entry, the limits of 64 bits on
   both sides, and a sweep of generated texts against Python's decimal
   module (rounded half away from zero), the independent reference. */
#include "scalar/int_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "common/err_catalog.h"
#include "scalar/calc_var.h"
#include "temp_dir.h"

namespace {

// Picks the entry that run_int calls, because the same text may read differently through each:
// "1e3" stops with INT_TEXT_EXPONENT in Low but gives 1000 in Plain, and "  42  " is kInvalid in
// Plain but 42 in Blank.
enum class Reader { Low, Nls, Plain, Blank };

// One row of the table. The value is checked on failing rows too, so a row with an error code also
// states what the reader must leave in the output. The point has no effect on Plain rows, since
// str2int64 takes no such argument.
struct Case {
    Reader reader;
    std::string text;
    char point;
    int32_t code;
    int64_t value;
};

// Passes the length taken from the string object, so an embedded NUL reaches the reader as a byte
// of the text. The final return serves no enumerator; a new one without a case would end there
// with *v untouched.
int32_t run_int(Reader reader, const std::string& text, char point, int64_t* v)
{
    const auto n = static_cast<uint32_t>(text.size());
    switch (reader) {
    case Reader::Low: return str2int64_low(text.data(), n, point, v);
    case Reader::Nls: return str2int64_with_nls(text.data(), n, point, v);
    case Reader::Plain: return str2int64(text.data(), n, v);
    case Reader::Blank: return str2int64_with_blank(text.data(), n, point, v);
    }
    return 0;
}

constexpr int64_t kMin = INT64_MIN;
constexpr int64_t kMax = INT64_MAX;
constexpr int32_t kOverflow = ZQERR_DATA_OVERFLOW;
constexpr int32_t kInvalid = ZQERR_INVALID_NUMBER;

TEST(IntText, HandWorkedCases)
{
    // Near the limits the sign decides: "-9223372036854775807.5" rounds away from zero to exactly
    // kMin, while the same text without the minus needs one more than kMax and overflows. "93"
    // with 17 zeros has 19 digits like kMax, so counting digits alone would not catch it, whereas
    // 20 zeros before a 1 must not count towards the size. "2.49999" gives 2 because rounding
    // looks at the first fraction digit and does not carry up from the later ones. The "5\0" row
    // needs its explicit length, as a plain literal would end at the NUL.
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
        // The reader is printed as its position in the enum, 0 for Low up to 3 for Blank.
        SCOPED_TRACE("text \"" + c.text + "\" reader " +
                     std::to_string(static_cast<int>(c.reader)));
        // No row expects 77, so a reader that returns without storing a result fails the value
        // check.
        int64_t v = 77;
        EXPECT_EQ(run_int(c.reader, c.text, c.point, &v), c.code);
        /* A failed or unfinished read leaves 0. */
        EXPECT_EQ(v, c.value);
    }
}

TEST(IntText, ReadsOnlyTheGivenBytes)
{
    /* Texts need not end in a NUL: what follows the length is not read. */
    const char text[] = "123456789";
    int64_t v = 0;
    EXPECT_EQ(str2int64_low(text, 3, '.', &v), 0);
    EXPECT_EQ(v, 123);
    // Five bytes cover " 12.5"; reading the x as well would make the text invalid.
    EXPECT_EQ(str2int64_with_blank(" 12.5x", 5, '.', &v), 0);
    EXPECT_EQ(v, 13);
    EXPECT_EQ(str2int64("2e1x", 3, &v), 0);
    EXPECT_EQ(v, 20);
}

TEST(IntText, LongExponentTextIsNotReadShort)
{
    /* 65,539 bytes: a 16-bit length would leave "1e1" and read 10. */
    const std::string text = "1e1" + std::string(65536, '0');
    int64_t v = 5;
    // The checks below accept any negative code but not a positive notice, and v starts at 5 so
    // that the 0 must have been written.
    const int32_t rc = str2int64(text.data(), static_cast<uint32_t>(text.size()), &v);
    EXPECT_LT(rc, 0);
    EXPECT_EQ(v, 0);
}

TEST(IntText, DecimalRouteCodes)
{
    // This entry returns the number and reports the code through the pointer. Starting from 5
    // shows that success really stores 0.
    int32_t code = 5;
    EXPECT_EQ(nstr_to_lint64_with_nls("1.5e1", 5, '.', &code), 15);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(nstr_to_lint64_with_nls("-2,5", 4, ',', &code), -3);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(nstr_to_lint64_with_nls("1e19", 4, '.', &code), 0);
    EXPECT_EQ(code, kOverflow);
    EXPECT_EQ(nstr_to_lint64_with_nls("1x", 2, '.', &code), 0);
    EXPECT_EQ(code, kInvalid);

    /* Blank text is the empty notice, or a plain zero in the modes that
       take empty text as zero. */
    const int32_t saved = global_calc_var.compatible_mode;
    for (const auto& [mode, expect] : std::vector<std::pair<int32_t, int32_t>>{
             {0, ZQERR_TRY_CONVERT_EMPTY_STRING}, {2, ZQERR_TRY_CONVERT_EMPTY_STRING},
             {3, 0}, {4, 0}}) {
        global_calc_var.compatible_mode = mode;
        // Reset on each pass, otherwise the 0 stored for mode 3 could pass for the result of mode
        // 4.
        code = 5;
        EXPECT_EQ(nstr_to_lint64_with_nls("   ", 3, '.', &code), 0);
        EXPECT_EQ(code, expect) << "mode " << mode;
    }
    global_calc_var.compatible_mode = saved;
}

/* Generated texts: plain integers, fractions and exponent forms around the
   64-bit limits; Python's decimal gives each one's integer rounded half
   away from zero, or "X" where it leaves the signed 64-bit range. */
TEST(IntText, AgreesWithPythonDecimal)
{
    // The fixed seed makes a failure repeatable with the same build. Another compiler may evaluate
    // the operands of + in a different order and so draw other texts.
    std::mt19937_64 rng(20261216);
    std::vector<std::string> texts;
    // Yields 0 to below - 1, so below must be positive. A count of 0 makes digits return an empty
    // string, which gives texts such as "12." with nothing after the point.
    auto count = [&](int below) { return static_cast<int>(rng() % below); };
    auto digits = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += static_cast<char>('0' + rng() % 10);
        return s;
    };
    for (int i = 0; i < 400; ++i) {
        std::string t;
        const int sign = static_cast<int>(rng() % 3);
        if (sign == 1)
            t += '-';
        else if (sign == 2)
            t += '+';
        // Kinds 3 and 4 both take the last branch, so exponent forms are drawn twice as often as
        // each other kind. Their exponents run from -20 to 19. Kind 2 extends the leading digits
        // of the limit to 18, 19 or 20 digits, landing on both sides of it.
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
    // Edges that random drawing would hardly hit: the lowest value itself, a fraction that rounds
    // down to kMax, a half that becomes -1, and an exponent form that rounds to 0.
    texts.push_back("-9223372036854775808");
    texts.push_back("9223372036854775807.49");
    texts.push_back("-0.5");
    texts.push_back("0.49e0");

    ziz_test::TempDir dir;
    std::string input;
    for (const std::string& t : texts)
        input += t + "\n";
    const std::string path = dir.write("texts", input);
    // quantize raises an error when the result has more digits than the precision, hence the
    // generous 200. ROUND_HALF_UP sends halves away from zero for negative numbers too. The range
    // is tested after rounding, and int() turns a negative zero into plain 0.
    const std::string script =
        "import decimal,sys\n"
        "decimal.getcontext().prec=200\n"
        "for t in open(sys.argv[1]).read().split():\n"
        "  v=decimal.Decimal(t).quantize(decimal.Decimal(1),rounding=decimal.ROUND_HALF_UP)\n"
        "  print(int(v) if -2**63<=v<2**63 else 'X')\n";
    const std::string script_path = dir.write("ref.py", script);
    std::istringstream expected(
        ziz_test::run_command("python3 " + script_path + " " + path));
    for (const std::string& t : texts) {
        std::string want;
        // Answers are matched to texts by order alone, one word per text, so once one is missing
        // the rest cannot be paired and the test stops.
        ASSERT_TRUE(static_cast<bool>(expected >> want)) << "no reference for " << t;
        int64_t v = 0;
        const int32_t rc = str2int64(t.data(), static_cast<uint32_t>(t.size()), &v);
        SCOPED_TRACE(t);
        if (want == "X") {
            EXPECT_EQ(rc, kOverflow);
        } else {
            EXPECT_EQ(rc, 0);
            // Comparing as text avoids parsing the reference with another integer reader; both
            // sides print a bare decimal with only a minus sign.
            EXPECT_EQ(std::to_string(v), want);
        }
    }
}

}  // namespace
