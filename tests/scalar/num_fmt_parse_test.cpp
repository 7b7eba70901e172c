/* TO_NUMBER with format models: the text check that reduces a number text
   to the plain text the decimal reader takes, in the default, Oracle (2)
   and PostgreSQL (7) compatible modes. */
#include "scalar/num_fmt_parse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "charset_state.h"
#include "common/err_catalog.h"
#include "scalar/calc_var.h"
#include "scalar/xdec_text.h"
#include "temp_dir.h"
#include "pg_numfmt_cases.h"
#include "xdec_literal.h"

namespace {

struct Checked {
    int32_t rc;
    std::string plain;
};

/* The text check as the entry points run it: the format compiled with the
   NLS text in reading mode, the group character chosen by the format's
   decimal element. */
Checked check(const std::string& text, const std::string& format, const char* nls = nullptr)
{
    // model is created on this heap, so the heap is freed only after the last use of model.
    mem_heap* heap = num_fmt_heap_create();
    num_fmt* model = num_to_char_fmt_create(heap);
    num_fmt_ctx* ctx = nullptr;
    Checked out{0, ""};
    if (nls != nullptr) {
        // The NLS text has to go into model before the format is compiled, because the group
        // character is read from it in between.
        out.rc = num_to_char_nls_str_parse(nls, static_cast<uint32_t>(std::strlen(nls)), model, 0);
        EXPECT_EQ(out.rc, 0) << nls;
    }
    const char remembered = model->group_char;
    out.rc = xdec_to_char_fmt_parse(nullptr, format.data(), static_cast<uint32_t>(format.size()),
                                    &model, &ctx, heap, nullptr);
    EXPECT_EQ(out.rc, 0) << format;
    // A format with a literal '.' groups with ',' whatever the NLS text says; otherwise the NLS
    // group character counts. Under NLS_NUMERIC_CHARACTERS=',.' the format 9,999.9 therefore reads
    // 1,234.5, while 9G999D9 reads 1.234,5.
    const char group = model->decimal_kind == NUM_FMT_SEP_LITERAL ? ',' : remembered;
    char work[NUM_FMT_PARSE_WORK];
    // The check rewrites its input in place, so it works on a copy. text must be shorter than
    // NUM_FMT_PARSE_WORK to leave room for the NUL.
    std::memcpy(work, text.data(), text.size());
    work[text.size()] = '\0';
    uint32_t n = static_cast<uint32_t>(text.size());
    // n carries the input length in and the length of the reduced text out.
    out.rc = char_to_dec_process_prefix_postfix(nullptr, work, &n, model, group);
    if (out.rc == 0) {
        out.plain.assign(work, n);
        EXPECT_EQ(work[n], '\0');
    }
    num_fmt_heap_free(heap);
    return out;
}

struct ParseCase {
    const char* text;
    const char* format;
    const char* plain; /* nullptr: refused with -6128 */
};

class NumFmtParse : public ziz_scalar_test::CharsetState {
protected:
    // Sets the mode once and runs the cases in order; nls applies to the whole list. A wrongly
    // refused text is fatal and ends the list, since there is no plain text to compare.
    void expect(const ParseCase* cases, size_t n, int32_t mode, const char* nls = nullptr)
    {
        global_calc_var.compatible_mode = mode;
        for (size_t i = 0; i < n; ++i) {
            const ParseCase& c = cases[i];
            const Checked r = check(c.text, c.format, nls);
            if (c.plain == nullptr) {
                EXPECT_EQ(r.rc, -6128) << "mode " << mode << " '" << c.text << "' '" << c.format
                                       << "' gave '" << r.plain << "'";
            } else {
                ASSERT_EQ(r.rc, 0) << "mode " << mode << " '" << c.text << "' '" << c.format << "'";
                EXPECT_EQ(r.plain, c.plain) << "mode " << mode << " '" << c.text << "' '"
                                            << c.format << "'";
            }
        }
    }
};

/* What every compatible mode reads alike. */
const ParseCase kEveryMode[] = {
    {" 1,234.50", "9,999.99", "1234.50"},
    {"1,234.50 ", "9,999.99", nullptr},
    {"-123", "999", "-123"},
    {"+123", "999", "123"},
    {"123-", "999", nullptr},
    {"123-", "999MI", "-123"},
    {"123+", "999MI", "123"},
    {"123-", "999S", "-123"},
    {"<123>", "999PR", "-123"},
    {"<123>", "999", nullptr},
    {"<123", "999PR", nullptr},
    {"$12", "$99", "12"},
    {"12", "$99", nullptr},
    {"$$12", "$99", nullptr},
    {"-$12", "$99", "-12"},
    {"$-12", "$99", nullptr},
    {"$12", "99", nullptr},
    {"1.5E+03", "9.9EEEE", "1.5E+03"},
    {"1.5e-3", "9.9EEEE", "1.5e-3"},
    {"1.5E+03", "9.9", nullptr},
    {"1.5", "9.9EEEE", nullptr},
    {"1.5E+-3", "9.9EEEE", nullptr},
    {"1.5EE3", "9.9EEEE", nullptr},
    {"E3", "9.9EEEE", nullptr},
    {"12.345", "99.99", nullptr},
    {"12.34", "99.99", "12.34"},
    {".5", "9.9", ".5"},
    {"5.", "9.9", "5."},
    {"1.5", "99", nullptr},
    {"123", "99", nullptr},
    {"1.2.3", "9.999", nullptr},
    {"1,234", "9G999", "1234"},
    {"1,2,3", "9,9,9", "123"},
    {"   ", "999", nullptr},
    {"", "999", nullptr},
    {"1 2", "999", nullptr},
    {"12a", "999", nullptr},
    {"ff", "XX", "ff"},
    {"FF", "XX", "FF"},
    {"F", "0X", nullptr},
    {"0F", "0X", "0F"},
    {"FFF", "XX", nullptr},
    {"-F", "XX", nullptr},
    {"G", "XX", nullptr},
    {"1.5", "XX", nullptr},
    {"12", "9999", "12"},
    {"1234", "9999", "1234"},
    {"12345678901234567890123456789012345678901", "99999999999999999999999999999999999999999",
     nullptr},
};

// Some rows decide borderline cases: blanks are skipped in front but refused behind; a sign may
// precede the dollar sign but not follow it; hexadecimal digits keep their letter case; 0X demands
// two digits, so F is refused and 0F read.
TEST_F(NumFmtParse, EveryModeAgrees)
{
    for (int32_t mode : {0, 2, 7})
        expect(kEveryMode, std::size(kEveryMode), mode);
}

TEST_F(NumFmtParse, GroupsAndRequiredZeros)
{
    // Separators are checked at their places from the right, so 12,34 does not fit 9,999, yet a
    // leading one without digits, as in ,123, is dropped. A '0' demands digits from its place on:
    // in 9099 it is the third place from the right, so 012 passes and 12 does not.
    const ParseCase plain_mode[] = {
        {"1234", "9,999", nullptr},
        {"12,34", "9,999", nullptr},
        {"1,234", "9,999", "1234"},
        {"12", "0999", nullptr},
        {"0012", "0999", "0012"},
        {"012", "9099", "012"},
        {"12", "9099", nullptr},
        {"1,,2", "9,,9", "12"},
        {"123", "0,999", nullptr},
        {"0,123", "0,999", "0123"},
        {",123", "9,999", "123"},
        {"1,234,567", "9,999,999", "1234567"},
        {"1,234,56", "9,999,999", nullptr},
    };
    expect(plain_mode, std::size(plain_mode), 0);
    /* PostgreSQL's mode passes separators over and needs no '0' digits. */
    const ParseCase pg_mode[] = {
        {"1234", "9,999", "1234"},
        {"12", "0999", "12"},
        {"12,34", "9,999", "1234"},
        {"1,234,56", "9,999,999", "123456"},
        {"12345", "9,999", nullptr},
    };
    // The number of digits still limits the text here: 1,234,56 has six for seven places and
    // passes, 12345 has five for four and fails.
    expect(pg_mode, std::size(pg_mode), 7);
}

TEST_F(NumFmtParse, OracleModeChecksTheSigns)
{
    // In this mode a trailing S demands a sign, and MI or PR refuse a leading minus, while MI
    // without a sign still reads as positive. The next list shows two of the same texts accepted
    // by mode 0.
    const ParseCase oracle[] = {
        {"-123", "999MI", nullptr},
        {"-123", "999PR", nullptr},
        {"123", "999S", nullptr},
        {"123+", "999S", "123"},
        {"123-", "999MI", "-123"},
        {"123", "999MI", "123"},
        {"+123", "S999", "123"},
    };
    expect(oracle, std::size(oracle), 2);
    const ParseCase plain[] = {
        {"-123", "999MI", "-123"},
        {"123", "999S", "123"},
    };
    expect(plain, std::size(plain), 0);
}

TEST_F(NumFmtParse, Currencies)
{
    // L stands for the text ab and C for the code USD that belongs to AMERICA. Letter case does
    // not matter in the match, but the currency must stand exactly once and where the format puts
    // it, which for 9.9LEEEE is before the exponent.
    const char* nls = "NLS_CURRENCY='ab' NLS_ISO_CURRENCY=AMERICA";
    const ParseCase cases[] = {
        {"ab12", "L99", "12"},
        {"AB12", "L99", "12"},
        {"12", "L99", nullptr},
        {"12ab", "99L", "12"},
        {"12ab3", "99L", nullptr},
        {"12abab", "99L", nullptr},
        {"12", "99L", nullptr},
        {"USD12", "C99", "12"},
        {"12usd", "99C", "12"},
        {"-USD12", "C99", "-12"},
        {"CNY12", "C99", nullptr},
        {"1.2abE+01", "9.9LEEEE", "1.2E+01"},
        {"1.2E+01ab", "9.9LEEEE", nullptr},
    };
    expect(cases, std::size(cases), 0, nls);
}

TEST_F(NumFmtParse, NlsCharacters)
{
    const char* nls = "NLS_NUMERIC_CHARACTERS=',.'";
    // Group characters are dropped, but the decimal ',' stays in the plain text, so whatever reads
    // that text has to know the decimal character.
    const ParseCase cases[] = {
        {"1.234,5", "9G999D9", "1234,5"},
        {"1,234.5", "9G999D9", nullptr},
        /* A '.' in the format reads '.' and ','. */
        {"1,234.5", "9,999.9", "1234.5"},
    };
    expect(cases, std::size(cases), 0, nls);
}

TEST_F(NumFmtParse, NumberTextLimit)
{
    global_calc_var.compatible_mode = 0;
    /* Forty characters reach the reader; the forty-first is refused. */
    const std::string forty(40, '9');
    EXPECT_EQ(check(forty, "FM" + std::string(40, '9')).plain, forty);
    // The limit counts the decimal point but not leading blanks: 38 digits, the point and one
    // digit make 40 and pass; with 39 digits in front they make 41 and fail, although the format
    // has room.
    EXPECT_EQ(check(forty + ".", std::string(40, '9') + ".9").rc, -6128);
    EXPECT_EQ(check(std::string(38, '1') + ".5", std::string(38, '9') + ".9").plain,
              std::string(38, '1') + ".5");
    EXPECT_EQ(check(std::string(39, '1') + ".5", std::string(39, '9') + ".9").rc, -6128);
    EXPECT_EQ(check(std::string(41, '1'), std::string(60, '9')).rc, -6128);
    /* The longest input text is read to its end. */
    const std::string blanks(NUM_FMT_PARSE_TEXT_MAX - 3, ' ');
    EXPECT_EQ(check(blanks + "123", "999").plain, "123");
}

struct Read {
    int32_t rc;
    xdec value;
};

Read to_number(const std::string& text, const std::string& format, const char* nls = nullptr,
               const char* characters = nullptr)
{
    Read r{};
    // Fills the output with a recognisable pattern, so that a test can tell whether a refused call
    // wrote to it.
    std::memset(&r.value, 0x5A, sizeof r.value);
    r.rc = char_to_dec_with_fmt_nls(nullptr, text.data(), static_cast<uint32_t>(text.size()),
                                    format.data(), static_cast<uint32_t>(format.size()), nls,
                                    nls != nullptr ? static_cast<uint32_t>(std::strlen(nls)) : 0,
                                    characters, &r.value);
    return r;
}

/* Equal values with equal stored forms. */
void expect_value(const Read& r, const std::string& expected, const std::string& what)
{
    ASSERT_EQ(r.rc, 0) << what;
    const xdec want = ziz_scalar_test::xdec_literal(expected);
    EXPECT_EQ(r.value.sign, want.sign) << what;
    // Fatal, because the comparison below reads want.len bytes and would mean nothing with another
    // length.
    ASSERT_EQ(r.value.len, want.len) << what;
    EXPECT_EQ(std::memcmp(r.value.value, want.value, want.len), 0) << what;
}

struct ParseValueCase {
    const char* text;
    const char* format;
    const char* value; /* nullptr: refused with code */
    int32_t code;
};

TEST_F(NumFmtParse, ReadsValues)
{
    global_calc_var.compatible_mode = 0;
    // Code -6128 answers a text that does not fit its format, -6129 a format that cannot be used
    // for reading, such as RN, TM9 or an empty one. The long hexadecimal rows climb from 15 to 20
    // digits: 16 F digits are 2^64 - 1, and 20 give 2^80 - 1, more than a 64-bit integer holds.
    const ParseValueCase cases[] = {
        {" 1,234.50", "9,999.99", "1234.5", 0},
        {"1,234.50 ", "9,999.99", nullptr, -6128},
        {"12,34", "9,999", nullptr, -6128},
        {"-123", "999", "-123", 0},
        {"123-", "999", nullptr, -6128},
        {"123-", "999MI", "-123", 0},
        {"<123>", "999PR", "-123", 0},
        {"<123>", "999", nullptr, -6128},
        {"$12", "$99", "12", 0},
        {"12", "$99", nullptr, -6128},
        {"12", "0999", nullptr, -6128},
        {"0012", "0999", "12", 0},
        {"1.5E+03", "9.9EEEE", "1500", 0},
        {"-1.5e-3", "9.9EEEE", "-0.0015", 0},
        {"1.5E+03", "9.9", nullptr, -6128},
        {"ff", "XX", "255", 0},
        {"FF", "XX", "255", 0},
        {"F", "0X", nullptr, -6128},
        {"FFF", "XX", nullptr, -6128},
        {"FFFFFFFFFFFFFFF", "XXXXXXXXXXXXXXX", "1152921504606846975", 0},
        {"FFFFFFFFFFFFFFFF", "XXXXXXXXXXXXXXXX", "18446744073709551615", 0},
        {"FFFFFFFFFFFFFFFFFFFF", "XXXXXXXXXXXXXXXXXXXX", "1208925819614629174706175", 0},
        {"12345678901234567890123456789012345678901", "99999999999999999999999999999999999999999",
         nullptr, -6128},
        {"1234567890123456789012345678901234567890", "9999999999999999999999999999999999999999",
         "1234567890123456789012345678901234567890", 0},
        {"12.345", "99.99", nullptr, -6128},
        {"0.5", "9.9", "0.5", 0},
        {"-0", "9", "0", 0},
        {"123", "RN", nullptr, -6129},
        {"123", "TM9", nullptr, -6129},
        {"123", "9V99", nullptr, -6129},
        {"123", "9X", nullptr, -6129},
        {"123", "", nullptr, -6129},
    };
    for (const ParseValueCase& c : cases) {
        const Read r = to_number(c.text, c.format);
        const std::string what = std::string("'") + c.text + "' '" + c.format + "'";
        if (c.value != nullptr) {
            expect_value(r, c.value, what);
        } else {
            EXPECT_EQ(r.rc, c.code) << what;
            /* The output is set only on success. */
            EXPECT_EQ(r.value.sign, 0x5A) << what;
        }
    }
}

TEST_F(NumFmtParse, ReadsWithNlsAndCharacters)
{
    global_calc_var.compatible_mode = 0;
    expect_value(to_number("1.234,5", "9G999D9", "NLS_NUMERIC_CHARACTERS=',.'"), "1234.5", "nls");
    // The characters argument names the decimal character first and the group character second,
    // and gives the same result as the NLS text above.
    expect_value(to_number("1.234,5", "9G999D9", nullptr, ",."), "1234.5", "characters");
    expect_value(to_number("ab12", "L99", "NLS_CURRENCY=ab"), "12", "local currency");
    expect_value(to_number("USD12", "C99", "NLS_ISO_CURRENCY=AMERICA"), "12", "iso currency");
    /* Reading refuses what printing allows. */
    EXPECT_EQ(to_number("1+5", "9D9", "NLS_NUMERIC_CHARACTERS='+-'").rc, -4038);
    // -4038 stands for an invalid NLS text, not for the number or the format, which would fit
    // without it.
    EXPECT_EQ(to_number("1", "9", "NLS_CURRENCY=e").rc, -4038);
}

TEST_F(NumFmtParse, LengthLimits)
{
    global_calc_var.compatible_mode = 0;
    const std::string longest = std::string(NUM_FMT_PARSE_TEXT_MAX - 3, ' ') + "123";
    expect_value(to_number(longest, "999"), "123", "1014 bytes");
    // The limit applies to the raw text, leading blanks included, so one more blank is refused
    // although the number is unchanged.
    EXPECT_EQ(to_number(" " + longest, "999").rc, -6128);
    EXPECT_EQ(to_number("1", std::string(76, '9')).rc, -6129);
    EXPECT_EQ(to_number("1", std::string(75, '9')).rc, 0);
    // 128 bytes of NLS text are accepted and 129 refused, even if blank. The format limit above is
    // 75 bytes.
    EXPECT_EQ(to_number("1", "9", std::string(129, ' ').c_str()).rc, -4038);
    EXPECT_EQ(to_number("1", "9", std::string(128, ' ').c_str()).rc, 0);
}


TEST_F(NumFmtParse, AgreesWithPostgreSqlInItsMode)
{
    /* PostgreSQL's own mode (7), where this system is the stricter. */
    const ziz_scalar_test::PgNumfmtDifference differences[] = {
        {"1.5E+03", "9.9EEEE", "1500", "EEEE reads an exponent"},
        {"12 ", "9999.99", "ERROR", "a trailing blank is no part of a number"},
        {"1.2.3", "9999.99", "ERROR", "a second decimal point is refused, not skipped"},
        {"123.456", "9999.99", "ERROR", "extra fraction digits are refused, not cut"},
        {"99999", "S9999", "ERROR", "extra integer digits are refused, not cut"},
        {"-$5", "$9,999.99", "-5", "the sign before the dollar sign counts"},
        {"1 2", "9999", "ERROR", "a blank inside the digits is refused, not skipped"},
        {"12", "$9,999.99", "ERROR", "the format's dollar sign must stand in the text"},
    };
    global_calc_var.compatible_mode = 7;
    // Runs the lambda on the collected to_number cases and returns how many listed differences
    // matched none of them. Requiring 0 keeps a misspelt or outdated entry from staying unnoticed.
    const size_t unused = ziz_scalar_test::pg_numfmt_check(
        "to_number", differences,
        [](const ziz_scalar_test::PgNumfmtCase& c, const std::string& expected) {
            const std::string what = std::string("'") + c.value + "' '" + c.format + "'";
            const Read r = to_number(c.value, c.format);
            // The word ERROR marks a text that must be refused, and the refusal has to be -6128,
            // not a format error.
            if (expected == "ERROR")
                EXPECT_EQ(r.rc, -6128) << what;
            else
                expect_value(r, expected, what);
        });
    EXPECT_EQ(unused, 0u) << "a difference names no PostgreSQL case";
}

/* A session context with an error stack and the catalogue loaded. */
class NumFmtReadErrors : public ziz_scalar_test::CharsetState {
protected:
    // Both variables are set during construction, so they are in place when SetUp loads the
    // catalogue.
    NumFmtReadErrors() : lang_("LANG", "en_US.UTF-8"), svc_("ZI_VIR_PATH", dir_.path().c_str())
    {
        stk_ = std::make_unique<zqerr_stk>();
        zqerr_stk_init_ex(&sess_, stk_.get(), 1);
    }
    void SetUp() override
    {
        CharsetState::SetUp();
        ASSERT_EQ(zqerr_sys_init(1, 1), 0);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order: the catalogue goes first, the charset state last.
        zqerr_sys_deinit();
        CharsetState::TearDown();
    }

    // Has to be declared before svc_: members are initialised in declaration order and svc_ takes
    // the path of this directory. In the same way svc_ is destroyed first, while the directory
    // still exists.
    ziz_test::TempDir dir_;
    ziz_test::ScopedEnv lang_;
    ziz_test::ScopedEnv svc_;
    std::unique_ptr<zqerr_stk> stk_;
    zqerr_sess sess_{};
};

TEST_F(NumFmtReadErrors, EntryPointsPushTheirCode)
{
    xdec v;
    EXPECT_EQ(char_to_dec_with_fmt(&sess_, "12a", 3, "999", 3, &v, nullptr), -6128);
    // The stack is not cleared between calls, so the counts 1, 2 and 4 build on each other and new
    // checks must keep the order. The assertion is fatal because entries is read right after.
    ASSERT_EQ(stk_->count, 1);
    EXPECT_EQ(stk_->entries[0].code, -6128);
    EXPECT_STREQ(stk_->entries[0].func, "char_to_dec_with_fmt");
    EXPECT_STREQ(stk_->entries[0].text, "Invalid number");
    EXPECT_EQ(char_to_dec_with_fmt_nls(&sess_, "1", 1, "9", 1, "X=1", 3, nullptr, &v), -4038);
    ASSERT_EQ(stk_->count, 2);
    EXPECT_STREQ(stk_->entries[1].func, "char_to_dec_with_fmt_nls");
    EXPECT_STREQ(stk_->entries[1].text, "Invalid NLS parameter string");
    /* The format's own refusal comes first, then the entry's. */
    EXPECT_EQ(char_to_dec_with_fmt(&sess_, "1", 1, "EEEE9", 5, &v, nullptr), -6129);
    ASSERT_EQ(stk_->count, 4);
    EXPECT_STREQ(stk_->entries[2].func, "xdec_to_char_fmt_parse");
    EXPECT_STREQ(stk_->entries[3].func, "char_to_dec_with_fmt");
}

}  // namespace
