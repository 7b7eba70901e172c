/* TO_CHAR through number format models: hand-written cases for each body
   kind and assembly rule, the work-area and length limits, and a table of
   PostgreSQL 15's answers with the places where this system differs. */
#include "scalar/num_fmt_print.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "command.h"
#include "scalar/num_fmt_parse.h"

#include "pg_numfmt_cases.h"
#include "xdec_literal.h"

namespace {

using ziz_scalar_test::xdec_literal;

// Prints decimal values through number format models and compares the exact text, blanks and '#'
// marks included, with written-out answers. A value starts as a literal, becomes an xdec, is
// printed into a local buffer and comes back as a return code with a text. Most tests hand a table
// of rows to one shared loop. The PostgreSQL test instead walks the common case table and takes
// its exceptions from the list of differences. Tests that replace the process-wide currency symbol
// must put it back, because later tests in the same process read it.
struct NumPrinted {
    int32_t rc;
    // Empty whenever rc is not 0. An empty text can also be a correct answer, as for 0 under
    // "FMB999", so the table loops check rc before they look at the text.
    std::string text;
};

// Runs without a session, so a refusal is seen only in the return code. When characters is given,
// its first character is the decimal mark and its second the group mark: ",." prints 1234.5 under
// "9G999D9" as " 1.234,5".
NumPrinted to_char(const std::string& value, const std::string& format,
                const char* characters = nullptr)
{
    const xdec x = xdec_literal(value);
    char out[XDEC_TO_CHAR_FMT_OUT_SIZE];
    // The filler makes the terminating NUL the printer's own work: on a zeroed buffer a text
    // without one would still compare equal.
    std::memset(out, 'Z', sizeof out);
    const int32_t rc = xdec_to_char_with_fmt(nullptr, &x, out, format.data(),
                                             static_cast<uint32_t>(format.size()), characters);
    return {rc, rc == 0 ? std::string(out) : std::string()};
}


/* Where this system's TO_CHAR answers differently from PostgreSQL's, and
   why; every row must meet its case in the table. */
const ziz_scalar_test::PgNumfmtDifference kPgDifferences[] = {
    {"1000", "999", "####", "overflow fills every position and the sign's"},
    {"1000", "$999", "#####", "overflow: one more '#' for the dollar sign"},
    {"1000", "999.99", "#######", "overflow hides the decimal point too"},
    {"12345", "9,999.99", "#########", "overflow hides separators too"},
    {"99.999", "99.99", "######", "rounding overflows: the whole field is '#'"},
    {"-99.999", "99.99", "######", "overflow has no sign"},
    {"-0.04", "9.9", " -.0", "the sign follows the value, not its rounded print"},
    {"-123", "$999", "-$123", "the dollar sign stands right before the digits"},
    {"123", "$999", " $123", "the dollar sign stands right before the digits"},
    {"7", "$9,999.99", "     $7.00", "the dollar sign stands right before the digits"},
    {"-7", "$9,999.99", "    -$7.00", "the dollar sign stands right before the digits"},
    {"123456", "9.99EEEE", "  1.23E+05", "upper-case E; a blank for a two-digit exponent"},
    {"-123456", "9.99EEEE", " -1.23E+05", "upper-case E; a blank for a two-digit exponent"},
    {"0", "9.99EEEE", "  0.00E+00", "upper-case E; a blank for a two-digit exponent"},
    {"9.996", "9.99EEEE", "  1.00E+01", "a mantissa rounded to ten is renormalised"},
    {"0.000123", "9.99EEEE", "  1.23E-04", "upper-case E; a blank for a two-digit exponent"},
    {"1", "9EEEE", "  1E+00", "upper-case E; a blank for a two-digit exponent"},
    {"12345", "9.9EEEE", "  1.2E+04", "upper-case E; a blank for a two-digit exponent"},
    {"1E100", "9.99EEEE", " 1.00E+100", "upper-case E"},
    {"1E-100", "9.99EEEE", " 1.00E-100", "upper-case E"},
    {"-0.0001", "9.9EEEE", " -1.0E-04", "upper-case E; a blank for a two-digit exponent"},
    {"0", "B999", "    ", "B blanks a zero value"},
    {"0", "FMB999", "", "B blanks a zero value, FM trims the blanks"},
    {"0.001", "B9.99", "     ", "B blanks a value that prints without a non-zero digit"},
    {"0", "9V99", "  00", "V prints the fraction digits of zero"},
    {"1.5", "FM9.990", "1.50", "FM drops one trailing zero for each 9 in the zero run"},
    {"-5", "FM9.99PR", "<5.00>", "FM keeps the zeros of a text that ends in '>'"},
    {"-0.2633", "999", "  -0", "the sign follows the value, not its rounded print"},
    {"-0.2633", "9999PR", "   <0>", "the sign follows the value, not its rounded print"},
    {"-0.0334", "0999.9", "-0000.0", "the sign follows the value, not its rounded print"},
    {"0.0937", "99V99", "   09", "V prints the fraction digits as they stand"},
    {"0", "FMS999.9", "+.", "a zero keeps its '9' blank unless FM stands alone"},
    {"-0.0334", "FMS999.9", "-.", "a zero keeps its '9' blank unless FM stands alone"},
    {"0.9", ".999", " .900", "a value below one needs no integer position"},
    {"-0.613", ".999", "-.613", "a value below one needs no integer position"},
};

// Each case of the shared table is printed here and compared with the text the helper passes in,
// which can differ from c.result, PostgreSQL's own answer. That is why a failure message shows
// both.
TEST(NumFmtPrint, AgreesWithPostgreSql)
{
    const size_t unused = ziz_scalar_test::pg_numfmt_check(
        "to_char", kPgDifferences,
        [](const ziz_scalar_test::PgNumfmtCase& c, const std::string& expected) {
            const NumPrinted p = to_char(c.value, c.format);
            // Inside the lambda a failed ASSERT returns from the lambda alone, so one refused
            // format does not end the test itself.
            ASSERT_EQ(p.rc, 0) << c.value << " '" << c.format << "'";
            EXPECT_EQ(p.text, expected) << c.value << " '" << c.format << "' PostgreSQL: '"
                                        << c.result << "'";
        });
    // A row that matches no case would document a difference nobody checks. After the case table
    // is regenerated, this is what reveals rows whose value or format has gone.
    EXPECT_EQ(unused, 0u) << "a difference names no PostgreSQL case";
}

TEST(NumFmtPrint, CaseTableIsPostgreSqlsAnswer)
{
    const std::string script = ZIZ_SCALAR_TEST_DIR "/pg_numfmt_cases.py";
    const std::string table = ZIZ_SCALAR_TEST_DIR "/pg_numfmt_cases.inc";
    // The script's own output is thrown away, so the only text left to read is the exit status
    // that echo prints.
    const std::string rc = ziz_test::run_command("python3 '" + script + "' --check '" + table +
                                                 "' >/dev/null 2>&1; echo $?");
    // Status 77 is the script's way of saying it has no PostgreSQL to ask. The skip returns at
    // once, so the comparison with "0" below is not reached.
    if (rc == "77")
        GTEST_SKIP() << "PostgreSQL is not installed: the committed case table still runs";
    EXPECT_EQ(rc, "0") << "PostgreSQL answers differently from pg_numfmt_cases.inc; "
                          "regenerate it with pg_numfmt_cases.py";
}

struct PrintCase {
    const char* value;
    const char* format;
    // The complete expected text. Leading and trailing blanks count, since the width of the field
    // is part of what is tested.
    const char* text;
};

// A wrong text is reported and the loop goes on, but a refused format ends this call. The ASSERT
// returns from this helper only, so a test that calls it twice still runs its second table.
void expect_cases(const PrintCase* cases, size_t n, const char* characters = nullptr)
{
    for (size_t i = 0; i < n; ++i) {
        const PrintCase& c = cases[i];
        const NumPrinted p = to_char(c.value, c.format, characters);
        ASSERT_EQ(p.rc, 0) << c.value << " '" << c.format << "'";
        EXPECT_EQ(p.text, c.text) << c.value << " '" << c.format << "'";
    }
}

TEST(NumFmtPrint, CommonFormats)
{
    // Without FM the field has one position per format element plus one for the sign: 5 under
    // "999" gives three blanks and the digit. Overflow fills that same width, where C counts as 7
    // and L as 10, so "C999" gives 1 + 7 + 3 = 11 marks. FM does not shorten the marks. Rounding
    // comes before the overflow test: 9.95 under "9.9" becomes 10.0, needs two integer positions
    // and prints "####". V shifts by its fraction digits first: 12.345 under "99V99" becomes
    // 1234.5 and then 1235.
    const PrintCase cases[] = {
        {"1000", "999", "####"},
        {"1000", "$999", "#####"},
        {"1000", "999.99", "#######"},
        {"1000", "C999", "###########"},
        {"1000", "999L", "##############"},
        {"1000", "FM999", "####"},
        {"5", "999", "   5"},
        {"-5", "999", "  -5"},
        {"5", "FM999", "5"},
        {"-5", "FM999", "-5"},
        {"0", "999", "   0"},
        {"0", "999.99", "    .00"},
        {"0", "FM999.99", "0."},
        {"0", "FM9,999.99", "0."},
        {"0", "9,999", "     0"},
        {"0", "0,999", " 0,000"},
        {"0", "9,099", "   000"},
        {"0.5", "9", " 1"},
        {"-0.5", "9", "-1"},
        {"0.4", "9", " 0"},
        {"-0.4", "9", "-0"},
        {"-0.04", "9.9", " -.0"},
        {"1.1", "FM9.99", "1.1"},
        {"1.1", "FM9.90", "1.10"},
        {"1", "FM9.99", "1."},
        {"1", "FM9.09", "1.0"},
        {"10", "FM99.99", "10."},
        {"9.95", "9.9", "####"},
        {"9.95", "99.9", " 10.0"},
        {"99.95", "99.9", "#####"},
        {"12", "0999", " 0012"},
        {"12", "9099", "  012"},
        {"1234567.891", "9G999G999D99", " 1,234,567.89"},
        {"1234", "99,99", " 12,34"},
        {"1", "9,,9", "    1"},
        {"12345678", "99,999,999", " 12,345,678"},
        {"5", "9,999", "     5"},
        {"12.345", "99V99", " 1235"},
        {"12.345", "99V9", " 123"},
        {"0", "9V99", "  00"},
        {"0", "0V99", " 000"},
        {"99.5", "99V", "###"},
        {"0.0000000001", "9.99", "  .00"},
        {"-0.0000000001", "9.99", " -.00"},
        {"99999999999999999999999999999999999999.5", "9", "##"},
        {"1E-128", "9.9", "  .0"},
        {"9.9E125", "9", "##"},
        {"-9.9E125", "9.99EEEE", "-9.90E+125"},
        {"1E-128", "9.99EEEE", " 1.00E-128"},
    };
    expect_cases(cases, std::size(cases));
    /* The widest integer a format can show, and one digit more. */
    const std::string nines = "FM" + std::string(73, '9');
    // FM takes two of the 75 characters a format may have, which leaves 73 digit positions. 1E72
    // is a one with 72 zeros, exactly 73 digits.
    EXPECT_EQ(to_char("1E72", nines).text, "1" + std::string(72, '0'));
    // 74 digits do not fit, and the answer is 73 marks for the positions plus one for the sign.
    EXPECT_EQ(to_char("1E73", nines).text, std::string(74, '#'));
}

TEST(NumFmtPrint, CommonFormatsOfSmallValues)
{
    // A '9' before the point stays blank for a value below one, while a '0' prints its zero.
    // Halves round away from zero, so -0.005 under "9.99" gives -.01.
    const PrintCase cases[] = {
        {"0.05", "9.99", "  .05"},
        {"-0.005", "9.99", " -.01"},
        {"0.000001", "0.999999", " 0.000001"},
    };
    expect_cases(cases, std::size(cases));
}

TEST(NumFmtPrint, SignsDollarAndBlank)
{
    // A trailing S or MI takes the sign's position with it, so 123 under "999MI" ends in a blank
    // and has none in front. PR reserves both bracket positions and leaves them blank for a value
    // that is not negative. The dollar sign prints right before the first digit wherever it stands
    // in the format. B blanks the whole width, even over a '0' element: 0 under "B0.99" gives five
    // blanks.
    const PrintCase cases[] = {
        {"123", "S999", "+123"},
        {"-123", "S999", "-123"},
        {"123", "999S", "123+"},
        {"-123", "999S", "123-"},
        {"123", "999MI", "123 "},
        {"-123", "999MI", "123-"},
        {"-123", "999PR", "<123>"},
        {"123", "999PR", " 123 "},
        {"0", "999PR", "   0 "},
        {"-5", "999PR", "  <5>"},
        {"-123", "$999", "-$123"},
        {"123", "$999", " $123"},
        {"123", "99$9", " $123"},
        {"123", "999$", " $123"},
        {"-5", "S$999", "  -$5"},
        {"0", "B999", "    "},
        {"0", "FMB999", ""},
        {"5", "B999", "   5"},
        {"0", "B999MI", "    "},
        {"0", "B999PR", "     "},
        {"0", "SB999", "    "},
        {"0.001", "B9.99", "     "},
        {"0", "B0.99", "     "},
        {"0", "$B999", "     "},
    };
    expect_cases(cases, std::size(cases));
}

TEST(NumFmtPrint, ScientificNotation)
{
    // The mantissa has one digit before the point however many integer elements there are. It is
    // rounded first and scaled again if it reaches ten: 9.996 becomes 10.00, then 1.00 with the
    // exponent raised to +01. The exponent field has room for three digits, so a two-digit
    // exponent leaves one more blank in front and the width stays the same. V drops the point but
    // not the exponent: 120000 under "9V99EEEE" has mantissa 1.20, printed as 120.
    const PrintCase cases[] = {
        {"123456", "9.99EEEE", "  1.23E+05"},
        {"9.996", "9.99EEEE", "  1.00E+01"},
        {"-9.996", "9.99EEEE", " -1.00E+01"},
        {"0", "9.99EEEE", "  0.00E+00"},
        {"1E100", "9.99EEEE", " 1.00E+100"},
        {"1E-100", "9.99EEEE", " 1.00E-100"},
        {"1E-5", "9EEEE", "  1E-05"},
        {"5", "9.EEEE", "  5.E+00"},
        {"120000", "9V99EEEE", "  120E+05"},
        {"123456", "9,9.9EEEE", "  1,.2E+05"},
        {"123456", "9,99.9EEEE", "   1.2E+05"},
        {"123456", "99.9EEEE", "  1.2E+05"},
        {"123456", "S9.9EEEE", " +1.2E+05"},
        {"-123456", "9.9EEEES", " 1.2E+05-"},
        {"123456", "9.9EEEEMI", " 1.2E+05 "},
    };
    expect_cases(cases, std::size(cases));
}

TEST(NumFmtPrint, TextMinimum)
{
    // TM9 writes the plain form up to 64 characters and changes to the exponent form beyond that.
    // 1.234E-59 needs "0." and 62 decimals, exactly 64. One more decimal, as in 1.234E-60, or a
    // minus sign makes 65 and changes the form. TME takes the exponent form at any length and
    // drops trailing zeros from the mantissa, so 100 is 1E+02.
    const PrintCase cases[] = {
        {"12.5", "TM9", "12.5"},
        {"-12.5", "TM9", "-12.5"},
        {"0.05", "TM9", "0.05"},
        {"-0.05", "TM9", "-0.05"},
        {"0", "TM9", "0"},
        {"100", "TM9", "100"},
        {"1234567890123456789012345678901234567890", "TM9",
         "1234567890123456789012345678901234567890"},
        {"1.234E-59", "TM9",
         "0.00000000000000000000000000000000000000000000000000000000001234"},
        {"1.234E-60", "TM9", "1.234E-60"},
        {"-1.234E-59", "TM9", "-1.234E-59"},
        {"1E124", "TM9", "1E+124"},
        {"12.5", "TME", "1.25E+01"},
        {"-0.05", "TME", "-5E-02"},
        {"0", "TME", "0E+00"},
        {"100", "TME", "1E+02"},
        {"12.5", "STM9", "+12.5"},
        {"12.5", "FMTM9", "12.5"},
    };
    expect_cases(cases, std::size(cases));
    // The decimal mark given by the caller must reach both forms, including the mantissa of TME.
    const PrintCase comma[] = {{"12.5", "TM9", "12,5"}, {"12.5", "TME", "1,25E+01"}};
    expect_cases(comma, std::size(comma), ",.");
}

TEST(NumFmtPrint, Hexadecimal)
{
    // The value is rounded to an integer first, so -0.4 becomes 0 and prints without a sign, while
    // -1 has no hexadecimal text and fills the field. Leading zeros in the format pad with zeros,
    // and a dollar sign widens the field by one blank without being printed. 18446744073709551616
    // is 2 to the 64th and needs 17 digits, so it fills sixteen X with marks. The last row needs
    // 33 digits, more than a 128-bit integer can hold.
    const PrintCase cases[] = {
        {"255", "XX", " FF"},
        {"255", "xx", " ff"},
        {"255", "0XXX", " 00FF"},
        {"255", "xxXX", "   ff"},
        {"256", "XX", "###"},
        {"-1", "XX", "###"},
        {"-0.4", "XX", "  0"},
        {"0", "0X", " 00"},
        {"2.5", "XX", "  3"},
        {"10", "FMXX", "A"},
        {"255", "$0XX", "  0FF"},
        {"18446744073709551616", "XXXXXXXXXXXXXXXXX", " 10000000000000000"},
        {"18446744073709551615", "XXXXXXXXXXXXXXXX", " FFFFFFFFFFFFFFFF"},
        {"18446744073709551616", "XXXXXXXXXXXXXXXX", "#################"},
        {"1234567890123456789012345678901234567890", "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX",
         "  3A0C92075C0DBF3B8ACBC5F96CE3F0AD2"},
    };
    expect_cases(cases, std::size(cases));
}

TEST(NumFmtPrint, RomanNumerals)
{
    // The field is 15 wide because the longest numeral, 3888, has 15 letters. The value is rounded
    // before the range 1 to 3999 is tested: 0.5 becomes I, while 3999.5 becomes 4000 and fills the
    // field.
    const PrintCase cases[] = {
        {"4", "RN", "             IV"},
        {"4", "FMrn", "iv"},
        {"3888", "RN", "MMMDCCCLXXXVIII"},
        {"1994", "rn", "        mcmxciv"},
        {"3999", "FMRN", "MMMCMXCIX"},
        {"0", "RN", "###############"},
        {"4000", "RN", "###############"},
        {"-1", "RN", "###############"},
        {"0.5", "RN", "              I"},
        {"3999.5", "RN", "###############"},
        {"2147483647", "RN", "###############"},
        {"-2147483648", "RN", "###############"},
        {"4", "SRN", "             IV"},
    };
    expect_cases(cases, std::size(cases));
    // One step outside the 32-bit integers the call fails with a code instead of printing marks.
    // The limits themselves are in the table above and still print marks.
    EXPECT_EQ(to_char("2147483648", "RN").rc, -6128);
    EXPECT_EQ(to_char("-2147483649", "FMRN").rc, -6128);
}

/* The text of xdec_to_char_with_nls. */
NumPrinted to_char_nls(const std::string& value, const std::string& format, const std::string& nls,
                    const char* characters = nullptr)
{
    const xdec x = xdec_literal(value);
    char out[XDEC_TO_CHAR_FMT_OUT_SIZE];
    const int32_t rc = xdec_to_char_with_nls(
        nullptr, &x, out, format.data(), static_cast<uint32_t>(format.size()), nls.data(),
        static_cast<uint32_t>(nls.size()), characters);
    return {rc, rc == 0 ? std::string(out) : std::string()};
}

TEST(NumFmtPrint, CurrenciesAndNlsCharacters)
{
    // C and L keep a fixed width, 7 and 10, but the symbol stands against the digits and the
    // unused room becomes blanks on the left. Before EEEE the symbol lands between mantissa and
    // exponent. Hexadecimal output keeps the room for C and leaves the symbol out. G and D print
    // the marks from the NLS text, whereas ',' and '.' in a format print themselves.
    const PrintCase cases[] = {
        {"5", "C999", "       CNY5"},
        {"-5", "C999", "      -CNY5"},
        {"-5", "999C", "      -5CNY"},
        {"5", "L999", "           ab5"},
        {"5", "999L", "           5ab"},
        {"-5", "FML999", "-ab5"},
        {"12345", "9.9LEEEE", "          1.2abE+04"},
        {"255", "C0XX", "        0FF"},
        {"1234.5", "9G999D99", " 1.234,50"},
        {"1234.5", "9,999.99", " 1,234.50"},
    };
    const std::string nls = "NLS_NUMERIC_CHARACTERS=',.' NLS_CURRENCY='ab'";
    for (const PrintCase& c : cases) {
        const NumPrinted p = to_char_nls(c.value, c.format, nls);
        ASSERT_EQ(p.rc, 0) << c.value << " '" << c.format << "'";
        EXPECT_EQ(p.text, c.text) << c.value << " '" << c.format << "'";
    }
    EXPECT_EQ(to_char_nls("5", "C999", "NLS_ISO_CURRENCY=JAPAN").text, "       JPY5");
    /* The NLS text wins over the characters argument. */
    EXPECT_EQ(to_char_nls("1.5", "9D9", "NLS_NUMERIC_CHARACTERS=';:'", ",.").text, " 1;5");
    EXPECT_EQ(to_char("1234.5", "9G999D9", ",.").text, " 1.234,5");
    /* Printing accepts what reading refuses. */
    EXPECT_EQ(to_char_nls("1.5", "9D9", "NLS_NUMERIC_CHARACTERS='+-'").text, " 1+5");
}

TEST(NumFmtPrint, ProcessLocalCurrency)
{
    /* The symbol the decimal module sets up for a UTF-8 database, three
       bytes in a field of ten. */
    char saved[sizeof local_currency];
    // The symbol is process-wide. The checks up to the restoring copy are EXPECTs, which do not
    // return, so a failed one cannot leave the changed symbol behind for other tests.
    std::memcpy(saved, local_currency, sizeof saved);
    // Copies the three bytes of the symbol and the NUL after them.
    std::memcpy(local_currency, "\xEF\xBF\xA5", 4);
    // Width is counted in bytes: sign 1, currency 10 and digit 1 make 12, of which the symbol and
    // the digit use four. The literal is split because "\xA55" would be read as one hexadecimal
    // escape.
    EXPECT_EQ(to_char("5", "L9").text, std::string(8, ' ') + "\xEF\xBF\xA5" "5");
    EXPECT_EQ(to_char("-5", "FML9").text, "-\xEF\xBF\xA5" "5");
    xdec v;
    // The same symbol must also be accepted on the way back in. The length 4 counts its three
    // bytes and the digit.
    EXPECT_EQ(char_to_dec_with_fmt(nullptr, "\xEF\xBF\xA5" "5", 4, "L9", 2, &v, nullptr), 0);
    EXPECT_EQ(std::memcmp(v.value, xdec_literal("5").value, 2), 0);
    std::memcpy(local_currency, saved, sizeof saved);
}

TEST(NumFmtPrint, LimitsAndErrors)
{
    const std::string longest = "FM" + std::string(73, '9');
    EXPECT_EQ(to_char("123", longest).text, "123");
    const std::string wide(75, '0');
    // Each '0' prints a digit, so 75 positions and the sign make 76 characters, one more than the
    // longest format.
    EXPECT_EQ(to_char("1", wide).text, " " + std::string(74, '0') + "1");
    EXPECT_EQ(to_char("-1", wide).text, "-" + std::string(74, '0') + "1");
    EXPECT_EQ(to_char("1", std::string(76, '9')).rc, -6129);
    EXPECT_EQ(to_char("1", "9X").rc, -6129);
    EXPECT_EQ(to_char("1", "FM").rc, -6129);
    // The NLS text has its own limit and its own code. Blanks alone are valid, so only the length
    // can cause this refusal.
    EXPECT_EQ(to_char_nls("1", "9", std::string(129, ' ')).rc, -4038);
    EXPECT_EQ(to_char_nls("1", "9", std::string(128, ' ')).text, " 1");
    EXPECT_EQ(to_char_nls("1", "9", "NLS_CURRENCY=a NLS_CURRENCY=b").rc, -4038);

    /* The longest texts fit well inside the documented buffer. */
    const std::string lpr = "L" + std::string(70, '9') + "PR";
    // The format asks for 70 digit positions, 10 bytes of currency and 2 brackets, 82 characters
    // in all. The value fills 40 of the positions, and the 30 left over stand as blanks before the
    // bracket.
    const NumPrinted p = to_char_nls("-" + std::string(40, '9'), lpr, "NLS_CURRENCY='abcdefghij'");
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(p.text.size(), 70u + 10u + 2u);
    EXPECT_EQ(p.text.substr(0, 30), std::string(30, ' '));
    EXPECT_EQ(p.text.substr(30, 12), "<abcdefghij9");
    EXPECT_EQ(p.text.back(), '>');
}

TEST(NumFmtPrint, CallerValueIsNotChanged)
{
    const xdec x = xdec_literal("-9.996");
    xdec copy = x;
    char out[XDEC_TO_CHAR_FMT_OUT_SIZE];
    // Rounding -9.996 to two decimals carries into a new integer digit. If the printer rounded its
    // argument in place, the byte comparison below would show it.
    ASSERT_EQ(xdec_to_char_with_fmt(nullptr, &copy, out, "99.99", 5, nullptr), 0);
    EXPECT_STREQ(out, "-10.00");
    EXPECT_EQ(std::memcmp(&copy, &x, sizeof x), 0);
}

}  // namespace
