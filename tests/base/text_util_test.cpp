/* Tests of the text and number utilities: wide and narrow comparisons,
   trimming, the integer tests at their limits, integer-to-text against the
   C library's own formatting, doubling, array dumps, lookups and the ROWID
   bit widths. */
#include "base/text_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

/* A wide text in the native unit order, as the client's wide entry points
   hand it over, ending in a zero unit. */
std::vector<char> wide(const std::u16string& text)
{
    // One unit more than the text, at two bytes each: "abc" takes 8 bytes.
    std::vector<char> bytes((text.size() + 1) * 2, '\0');
    std::memcpy(bytes.data(), text.c_str(), bytes.size());
    return bytes;
}

/* ----- 8-bit or 16-bit text ----- */

TEST(MbText, LengthCountsBytesUpToTheTerminator)
{
    // The last argument selects the width: 0 for 8-bit text, 1 for 16-bit units. Null counts as
    // empty in both.
    EXPECT_EQ(zq_mb_len(nullptr, 0), 0u);
    EXPECT_EQ(zq_mb_len(nullptr, 1), 0u);
    EXPECT_EQ(zq_mb_len("abc", 0), 3u);
    // The answer is in bytes, so three units give 6.
    EXPECT_EQ(zq_mb_len(wide(u"abc").data(), 1), 6u);
    EXPECT_EQ(zq_mb_len(wide(u"").data(), 1), 0u);
    /* A unit whose one byte is zero does not end the text. */
    EXPECT_EQ(zq_mb_len(wide(u"\u0100\u0041x").data(), 1), 6u);

    /* Odd start address: wide text need not be aligned. */
    std::vector<char> shifted(1, 'z');
    auto w = wide(u"hello");
    shifted.insert(shifted.end(), w.begin(), w.end());
    // Five units of two bytes, read from one byte past the start of the vector.
    EXPECT_EQ(zq_mb_len(shifted.data() + 1, 1), 10u);
}

TEST(MbText, WideCaseInsensitiveCompareFoldsOnlyAsciiLetters)
{
    struct Case {
        std::u16string a, b;
        int32_t expected;
    };
    // The expected values are exactly -1, 0 or 1. A text that is a prefix of the other sorts
    // first, whatever the case of its letters.
    const Case cases[] = {
        {u"AB", u"ab", 0},
        {u"A", u"AB", -1},
        {u"AB", u"a", 1},
        {u"", u"", 0},
        {u"abc", u"abd", -1},
        {u"ABD", u"abc", 1},
        {u"[", u"a", -1},              /* '[' (91) is not folded: 91 < 97 */
        {u"\u00C4", u"\u00E4", -1},    /* no folding outside 'A' to 'Z' */
        {u"Z\u4E2D", u"z\u4E2D", 0},
    };
    for (const Case& c : cases) {
        // The temporary vectors live until the end of the whole expression, so their pointers stay
        // valid during the call.
        EXPECT_EQ(zq_mb_stricmp(wide(c.a).data(), wide(c.b).data(), 1), c.expected)
            << std::string(c.a.begin(), c.a.end()) << " vs " << std::string(c.b.begin(), c.b.end());
    }
}

TEST(MbText, NarrowFormsFollowTheCLibrary)
{
    EXPECT_EQ(zq_mb_stricmp("Hello", "hELLO", 0), 0);
    // Only the sign is checked, because the C library promises no particular value for unequal
    // texts.
    EXPECT_LT(zq_mb_stricmp("abc", "ABD", 0), 0);
    EXPECT_EQ(zq_mb_strnicmp("abcX", "ABCy", 3, 0), 0);
    EXPECT_NE(zq_mb_strnicmp("abcX", "ABCy", 4, 0), 0);
    // With a count of zero nothing is compared, so different texts are equal.
    EXPECT_EQ(zq_mb_strnicmp("a", "b", 0, 0), 0);
    EXPECT_EQ(zq_mb_strcmp("abc", "abc", 0), 0);
    EXPECT_LT(zq_mb_strcmp("ab", "abc", 0), 0);
    EXPECT_GT(zq_mb_strcmp("b", "a", 0), 0);
}

TEST(MbText, WideCountedCompareReadsPastTerminators)
{
    auto a = wide(u"AbC");
    auto b = wide(u"aBc");
    EXPECT_EQ(zq_mb_strnicmp(a.data(), b.data(), 6, 1), 0);
    EXPECT_EQ(zq_mb_strnicmp(a.data(), b.data(), 7, 1), 0);  /* odd count: 3 units */

    /* Equal up to a terminator, different after it: the count decides. */
    std::u16string x(u"ab\0x", 4);
    // The explicit length of 4 keeps the zero in the middle; built from the literal alone, the
    // string would end after "AB".
    std::u16string y(u"AB\0y", 4);
    auto wx = wide(x);
    auto wy = wide(y);
    EXPECT_EQ(zq_mb_strnicmp(wx.data(), wy.data(), 6, 1), 0);
    // The count is in bytes. Six bytes cover "ab" and the zero unit, which are equal; eight reach
    // 'x' against 'y' and give -1, or 1 with the texts swapped.
    EXPECT_EQ(zq_mb_strnicmp(wx.data(), wy.data(), 8, 1), -1);
    EXPECT_EQ(zq_mb_strnicmp(wy.data(), wx.data(), 8, 1), 1);
    EXPECT_EQ(zq_mb_strnicmp(wx.data(), wy.data(), 0, 1), 0);
}

TEST(MbText, WideExactCompareIsBytewiseThenShorterFirst)
{
    EXPECT_EQ(zq_mb_strcmp(wide(u"abc").data(), wide(u"abc").data(), 1), 0);
    // Every unit of "ab" matches, so the length decides and the shorter text comes first.
    EXPECT_EQ(zq_mb_strcmp(wide(u"ab").data(), wide(u"abc").data(), 1), -1);
    EXPECT_EQ(zq_mb_strcmp(wide(u"abc").data(), wide(u"ab").data(), 1), 1);
    EXPECT_EQ(zq_mb_strcmp(wide(u"abc").data(), wide(u"abd").data(), 1), -1);
    EXPECT_EQ(zq_mb_strcmp(wide(u"A").data(), wide(u"a").data(), 1), -1);  /* case counts */
}

TEST(MbText, SetEndAndCopyWriteTheRightTerminator)
{
    char narrow[8] = "abcdefg";
    zq_mb_set_end(narrow, 3, 0);
    EXPECT_STREQ(narrow, "abc");
    // Only the byte at position 3 is overwritten; the text behind it stays.
    EXPECT_EQ(narrow[4], 'e');

    auto w = wide(u"abcd");
    // The position is in bytes here too: 4 keeps two units, clears bytes 4 and 5 and leaves the
    // 'd' at byte 6.
    zq_mb_set_end(w.data(), 4, 1);
    EXPECT_EQ(zq_mb_len(w.data(), 1), 4u);
    EXPECT_EQ(w[6], 'd');

    char copy[16];
    // The filler makes a write past the terminator visible. "hey" needs 4 bytes and wide "hi!"
    // needs 8, so bytes 4 and 8 must still hold 'x'.
    std::memset(copy, 'x', sizeof copy);
    zq_mb_strcpy(copy, "hey", 0);
    EXPECT_STREQ(copy, "hey");
    EXPECT_EQ(copy[4], 'x');

    std::memset(copy, 'x', sizeof copy);
    auto src = wide(u"hi!");
    zq_mb_strcpy(copy, src.data(), 1);
    EXPECT_EQ(std::memcmp(copy, src.data(), 8), 0);
    EXPECT_EQ(copy[8], 'x');
}

TEST(CaseHelpers, UpperAndCaseInsensitivePrefixCompare)
{
    EXPECT_EQ(zqupper('a'), 'A');
    EXPECT_EQ(zqupper('z'), 'Z');
    EXPECT_EQ(zqupper('A'), 'A');
    EXPECT_EQ(zqupper('{'), '{');
    // Only 'a' to 'z' are raised; bytes above ASCII pass through whatever the locale would say.
    EXPECT_EQ(zqupper(0xE4), 0xE4);

    char text[] = "MiXed 1-z\xE4";
    // The text is changed in place and the same pointer is returned, so the argument must be
    // writable.
    EXPECT_EQ(zq_strupr(text), text);
    EXPECT_STREQ(text, "MIXED 1-Z\xE4");
    EXPECT_EQ(zq_strupr(nullptr), nullptr);

    EXPECT_EQ(zq_strncmp_ncs(nullptr, "abc", "xyz", 0), 0);
    EXPECT_EQ(zq_strncmp_ncs(nullptr, "abcQ", "ABCr", 3), 0);
    // The first three letters match without regard to case; the fourth compares Q with R and
    // decides.
    EXPECT_LT(zq_strncmp_ncs(nullptr, "abcQ", "ABCr", 4), 0);
}

/* ----- bounded formatting ----- */

TEST(BoundedFormat, AnswersWhatWasWrittenNeverTheWouldBeLength)
{
    struct Case {
        uint32_t size;
        int32_t expected;
        const char* text;
    };
    // The whole text has 10 characters and the size includes the terminator: size 4 leaves room
    // for 3, size 10 cuts off the last digit, and 11 is the first that fits. Plain snprintf would
    // answer 10 in each of these cases.
    const Case cases[] = {
        {4, 3, "012"},
        {10, 9, "012345678"},
        {11, 10, "0123456789"},
        {64, 10, "0123456789"},
        {1, 0, ""},
    };
    for (const Case& c : cases) {
        char buffer[80];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(zq_snprintf(buffer, c.size, "%s%d", "01234", 56789), c.expected) << c.size;
        EXPECT_STREQ(buffer, c.text);
        // The first byte beyond the allowed size must keep its filler, even where the text was
        // cut.
        EXPECT_EQ(buffer[c.size], '#') << "wrote past the size " << c.size;
    }

    char untouched[4] = {'#', '#', '#', '#'};
    // With size 0 there is no room even for a terminator, so the buffer stays as it was.
    EXPECT_EQ(zq_snprintf(untouched, 0, "%s", "abc"), 0);
    EXPECT_EQ(untouched[0], '#');
}

/* ----- trimming ----- */

TEST(Trimming, TruncStrDropsOnlyOuterBlanks)
{
    struct Case {
        const char* source;
        const char* expected;
    };
    // Only the blank is trimmed here. Tabs stay, unlike in the space-set functions tested below.
    const Case cases[] = {
        {"  a b  ", "a b"}, {"abc", "abc"}, {"   ", ""}, {"", ""}, {"\ta\t", "\ta\t"},
    };
    for (const Case& c : cases) {
        char out[32];
        // Starts at a wrong value to show that the length is written on every call, also when the
        // result is empty.
        uint32_t length = 99;
        utl_trunc_str(c.source, out, &length);
        EXPECT_STREQ(out, c.expected) << '"' << c.source << '"';
        EXPECT_EQ(length, std::strlen(c.expected));
    }

    char out[32];
    uint32_t length = 99;
    utl_trunc_str_ex("  ab  cd  ", out, 6, &length);   /* only "  ab  " */
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(length, 2u);
    // A length of 0 still ends the output, which held "ab" from the call before.
    utl_trunc_str_ex("abc", out, 0, &length);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(length, 0u);
}

TEST(Trimming, SpaceSetOnTheLeftRightAndBoth)
{
    char right[] = "ab \t\r\n \n";
    // The second argument points at the last character, not past it; trimming walks back from
    // there over blanks, tabs and line ends.
    utl_trim_space_right(right, right + std::strlen(right) - 1);
    EXPECT_STREQ(right, "ab");

    char stop_early[] = "ab  cd  ";
    // Starting inside the text cuts it there: the walk stops at 'b', the terminator goes to index
    // 2, and "cd" is lost although it is not blank.
    utl_trim_space_right(stop_early, stop_early + 3);   /* walk back from the second blank */
    EXPECT_STREQ(stop_early, "ab");

    char all_blank[] = " \t\n";
    // With nothing but space characters the walk must stop at the first one and leave an empty
    // text.
    utl_trim_space_right(all_blank, all_blank + 2);
    EXPECT_STREQ(all_blank, "");

    char left[] = " \t\r\nxy";
    EXPECT_EQ(utl_trim_space_left(left, 6), left + 4);
    // Both characters within the length are space, so the answer points just past them, still on a
    // space character.
    EXPECT_EQ(utl_trim_space_left(left, 2), left + 2);   /* none within the length */
    // This form takes no length and stops at the first character outside the space set.
    EXPECT_EQ(utl_trim_space_left_2(left), left + 4);

    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {" \t key = v \r\n", "key = v"}, {"x", "x"}, {"", ""}, {" \n\t ", ""},
    };
    for (const Case& c : cases) {
        std::string buffer(c.input);
        char* cursor = buffer.data();
        // The left side is trimmed by moving the cursor and the right side by cutting the buffer,
        // so the caller must keep the original start if it needs to free it.
        utl_trim_lr_space(&cursor);
        EXPECT_STREQ(cursor, c.expected) << '"' << c.input << '"';
    }
}

TEST(Trimming, UserNameSpacesAndLineBreaks)
{
    char name[] = "scott   ";
    EXPECT_EQ(utl_trim_username(name), 1);
    // The result tells whether a name is left after trimming: 1 for "scott", 0 for blanks alone or
    // an empty text.
    EXPECT_STREQ(name, "scott");
    char blanks[] = "   ";
    EXPECT_EQ(utl_trim_username(blanks), 0);
    char empty[] = "";
    EXPECT_EQ(utl_trim_username(empty), 0);
    char tab[] = "a\t";
    // Only blanks are trimmed from a user name, so a trailing tab stays part of it.
    EXPECT_EQ(utl_trim_username(tab), 1);
    EXPECT_STREQ(tab, "a\t");

    struct Case {
        const char* input;
        const char* expected;
    };
    // Outer blanks go and each inner run shrinks to one blank: "a   b   c" becomes "a b c". Tabs
    // are neither removed nor joined.
    const Case cases[] = {
        {"  a  b ", "a b"}, {"a", "a"}, {"   ", ""}, {"", ""}, {"a   b   c", "a b c"}, {"a\t\tb", "a\t\tb"},
    };
    for (const Case& c : cases) {
        std::string buffer(c.input);
        // The text only gets shorter, so it is rewritten in place and the same pointer comes back.
        EXPECT_EQ(utl_process_space(buffer.data()), buffer.data());
        EXPECT_STREQ(buffer.c_str(), c.expected) << '"' << c.input << '"';
    }

    // The second argument is a position: 3 is the newline, 4 is the 'd'. In the last two calls it
    // lands on the terminator, which counts as a break as well.
    EXPECT_EQ(utl_check_line_break("abc\ndef", 3), 1);
    EXPECT_EQ(utl_check_line_break("abc\ndef", 4), 0);
    EXPECT_EQ(utl_check_line_break("", 0), 1);
    EXPECT_EQ(utl_check_line_break("a\rb", 3), 1);
}

/* ----- digit and integer tests ----- */

TEST(DigitTests, AcceptExactlyTheirAlphabet)
{
    EXPECT_EQ(utl_str_is_digit("12a", 2), 1);
    EXPECT_EQ(utl_str_is_digit("12a", 3), 0);
    // No character is looked at with a length of 0, so the answer is yes even for "x"; an empty
    // text passes for the same reason.
    EXPECT_EQ(utl_str_is_digit("x", 0), 1);
    EXPECT_EQ(utl_str_is_digit_ex("0123456789"), 1);
    EXPECT_EQ(utl_str_is_digit_ex(""), 1);
    EXPECT_EQ(utl_str_is_digit_ex("1 "), 0);
    EXPECT_EQ(utl_str_is_digit_ex("-1"), 0);

    struct Case {
        const char* text;
        int32_t include;
        int32_t include_and_sign;
    };
    // At most one point is allowed and no digit is required, so "" and "." pass. A sign counts
    // only as the first character and only in the signed form: "-." passes there, "1-" and "+-1"
    // do not.
    const Case cases[] = {
        {"12.5", 1, 1},  {"", 1, 1},     {".", 1, 1},     {".5", 1, 1},  {"5.", 1, 1},
        {"1.2.3", 0, 0}, {"+1.5", 0, 1}, {"-12", 0, 1},   {"+", 0, 1},   {"-.", 0, 1},
        {"--1", 0, 0},   {"1-", 0, 0},   {"1e5", 0, 0},   {"+-1", 0, 0}, {" 1", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utl_str_is_digit_include(c.text), c.include) << '"' << c.text << '"';
        EXPECT_EQ(utl_str_is_digit_include_and_sign(c.text), c.include_and_sign)
            << '"' << c.text << '"';
    }
}

TEST(IntegerTest, AcceptsWhatStrtolReadsAndTrimsTrailingBlanks)
{
    struct Case {
        const char* text;
        int32_t expected;
        const char* after;   /* the text after the call */
    };
    // The first character after a sign must be a digit, but hex letters may follow without a
    // prefix: "12AB" passes and "ABC" does not. "0x" needs at least one digit behind it. Trailing
    // blanks are removed even when the text is refused, so "+ " comes back as "+"; a leading blank
    // or a trailing tab is not removed.
    const Case cases[] = {
        {"0", 1, "0"},         {"-12", 1, "-12"},   {"+7", 1, "+7"},       {"0x1F", 1, "0x1F"},
        {"0X1f", 1, "0X1f"},   {"017", 1, "017"},   {"12AB", 1, "12AB"},   {"-0x10", 1, "-0x10"},
        {"12  ", 1, "12"},     {"ABC", 0, "ABC"},   {"", 0, ""},           {"   ", 0, ""},
        {"-", 0, "-"},         {"+ ", 0, "+"},      {"0x", 0, "0x"},       {"-0X", 0, "-0X"},
        {"12G", 0, "12G"},     {" 12", 0, " 12"},   {"1 2", 0, "1 2"},     {"0x0x1", 0, "0x0x1"},
        {"1.5", 0, "1.5"},     {"--1", 0, "--1"},   {"12\t", 0, "12\t"},
    };
    for (const Case& c : cases) {
        // The call may shorten its argument, so the literal is copied into a writable buffer.
        std::string buffer(c.text);
        EXPECT_EQ(utl_is_integer(buffer.data()), c.expected) << '"' << c.text << '"';
        EXPECT_STREQ(buffer.c_str(), c.after) << '"' << c.text << '"';
    }
    EXPECT_EQ(utl_is_integer(nullptr), 0);
}

TEST(IntegerLimits, SixteenBitLimitIs65534ByLengthAndComparison)
{
    struct Case {
        const char* text;
        int32_t expected;
    };
    // Length is compared before characters. "065534" is longer than "65534" and fails although its
    // value fits, while "12AB" is shorter and passes. At equal length the characters decide: in
    // "6553A" the 'A' sorts above the '4', so it is refused. Hex texts are measured against 0xFFFE
    // in the same way.
    const Case cases[] = {
        {"65534", 1},  {"65535", 0},   {"0xfffe", 1},  {"0xFFFE", 1}, {"0XFFFF", 0},
        {"0xffff", 0}, {"065534", 0},  {"1", 1},       {"0", 1},      {"9999", 1},
        {"99999", 0},  {"0xFFF", 1},   {"0x0FFFE", 0}, {"-1", 0},     {"-", 0},
        {"ABC", 0},    {"12AB", 1},    {"65534  ", 1}, {"6553A", 0},  {"0x1G", 0},
        {"", 0},       {"100000", 0},
    };
    for (const Case& c : cases) {
        std::string buffer(c.text);
        EXPECT_EQ(utl_is_valid_usint(buffer.data()), c.expected) << '"' << c.text << '"';
    }
}

TEST(IntegerLimits, SixteenBitDecimalsAgreeWithNumericComparison)
{
    /* Without leading zeros the text rule must match plain arithmetic. */
    for (uint32_t v = 0; v <= 70000; v += (v > 65000 && v < 66000) ? 1 : 97) {
        // The sweep moves by 97 until it passes 65,000 at 65,087, then by 1 up to 66,000, so both
        // 65,534 and 65,535 are tried without testing every smaller value.
        std::string text = std::to_string(v);
        EXPECT_EQ(utl_is_valid_usint(text.data()), v <= 65534 ? 1 : 0) << v;
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%X", v);
        // Values up to 70,000 reach five hex digits, so the hex rule is also tested where the
        // length alone refuses the text.
        EXPECT_EQ(utl_is_valid_usint(hex), v <= 0xFFFE ? 1 : 0) << hex;
    }
}

TEST(IntegerLimits, SixtyFourBitLimitIsTwoToTheSixtyThreeMinusOne)
{
    struct Case {
        const char* text;
        int32_t expected;
    };
    // The same rule as for 16 bits with longer limits. A leading zero makes the largest value 20
    // characters long instead of 19 and so too long, while 0x8000000000000000 has the permitted
    // length and fails at '8' against '7'.
    const Case cases[] = {
        {"9223372036854775807", 1},  {"9223372036854775808", 0}, {"0x7fffffffffffffff", 1},
        {"0x7FFFFFFFFFFFFFFF", 1},   {"0x8000000000000000", 0},  {"18446744073709551615", 0},
        {"922337203685477580", 1},   {"09223372036854775807", 0}, {"0x1", 1},
        {"-1", 0},                   {"5", 1},                   {"0xFFFFFFFFFFFFFFFFF", 0},
    };
    for (const Case& c : cases) {
        std::string buffer(c.text);
        EXPECT_EQ(utl_is_valid_ulint64(buffer.data()), c.expected) << '"' << c.text << '"';
    }
}

TEST(TextToNumber, ConvertsAcceptedTextsInTheirBase)
{
    struct Case {
        const char* text;
        int32_t ok;
        uint64_t value;
    };
    // A refused text gives the value 0, which is also the value of "0"; only the flag tells them
    // apart.
    const Case cases[] = {
        {"9223372036854775807", 1, 9223372036854775807ull},
        {"0x7FFFFFFFFFFFFFFF", 1, 0x7FFFFFFFFFFFFFFFull},
        {"0xabcDEF", 1, 0xABCDEFull},
        {"0X10", 1, 16},
        {"0", 1, 0},
        {"017", 1, 17},    /* base 10: a leading zero is not octal here */
        {"+12", 1, 12},
        {"42   ", 1, 42},
        {"9223372036854775808", 0, 0},
        {"0x8000000000000000", 0, 0},
        {"-5", 0, 0},
        {"12AB", 0, 0},    /* passes the validity test but is not a whole number */
        {"FF", 0, 0},
        {"", 0, 0},
        {"x", 0, 0},
    };
    for (const Case& c : cases) {
        int32_t ok = -1;
        // The text is a literal passed as const, so "42   " must be accepted without cutting its
        // blanks in place.
        EXPECT_EQ(utl_str_to_ulint64(c.text, &ok), c.value) << '"' << c.text << '"';
        EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
    }
    int32_t ok = -1;
    EXPECT_EQ(utl_str_to_ulint64(nullptr, &ok), 0u);
    // The flag must be written for a null text too; it was -1 before the call.
    EXPECT_EQ(ok, 0);
}

/* ----- number to text ----- */

TEST(NumberToText, StrFromIntTable)
{
    struct Case {
        int32_t value;
        uint32_t size;
        int32_t rc;
        const char* text;
    };
    // The size counts characters, sign included and no terminator: -5 fits in 2, -50 does not.
    // INT32_MIN needs all 11, and its magnitude 2,147,483,648 does not fit in a signed 32-bit
    // value, so it cannot simply be negated.
    const Case cases[] = {
        {-5, 2, 0, "-5"},
        {-50, 2, -6149, nullptr},
        {123, 3, 0, "123"},
        {1234, 3, -6149, nullptr},
        {0, 1, 0, "0"},
        {0, 0, -6149, nullptr},
        {INT32_MIN, 11, 0, "-2147483648"},
        {INT32_MIN, 10, -6149, nullptr},
        {INT32_MAX, 10, 0, "2147483647"},
        {INT32_MAX, 1000, 0, "2147483647"},
        {-1, 100, 0, "-1"},
    };
    for (const Case& c : cases) {
        char out[16];
        std::memset(out, '#', sizeof out);
        uint32_t length = 77;
        EXPECT_EQ(str_from_int(c.value, c.size, out, &length), c.rc) << c.value << "/" << c.size;
        if (c.text != nullptr) {
            // The string is built from the returned length, because no zero byte ends the output.
            EXPECT_EQ(std::string(out, length), c.text);
            EXPECT_EQ(out[length], '#') << "no terminator is written";
        } else {
            // The size is checked before the first byte is stored, so a refused call leaves no
            // partial number behind.
            EXPECT_EQ(out[0], '#') << "nothing is written on -6149";
        }
    }
}

TEST(NumberToText, StrFromIntAgreesWithPrintfAtEverySize)
{
    // A fixed seed makes a failing value come up again in the next run.
    std::mt19937 rng(20240611);
    std::vector<int32_t> values = {0, 1, -1, 9, -9, 10, -10, 99999, INT32_MIN, INT32_MAX,
                                   INT32_MIN + 1};
    for (int i = 0; i < 2000; ++i) {
        // The generator gives 32 unsigned bits; the cast spreads them over the whole signed range,
        // so about half the values are negative.
        values.push_back(static_cast<int32_t>(rng()));
    }
    for (int32_t v : values) {
        char expected[16];
        int n = std::snprintf(expected, sizeof expected, "%d", v);
        // The longest text has 11 characters, so sizes 0 to 12 cover refusal, the exact fit and
        // spare room.
        for (uint32_t size = 0; size <= 12; ++size) {
            char out[16];
            uint32_t length = 0;
            int32_t rc = str_from_int(v, size, out, &length);
            // A size equal to the length is enough, since no byte is needed for a terminator.
            if (static_cast<uint32_t>(n) <= size) {
                ASSERT_EQ(rc, 0) << v << "/" << size;
                ASSERT_EQ(std::string(out, length), expected);
            } else {
                ASSERT_EQ(rc, -6149) << v << "/" << size;
            }
        }
    }
}

TEST(NumberToText, FixedWidthDigits)
{
    struct Case {
        uint32_t value, width;
        const char* text;
    };
    // The number is filled up with zeros on the left to the given width: 42 in 5 becomes 00042.
    // Unlike str_from_int, this form ends its text.
    const Case cases[] = {
        {7, 3, "007"}, {0, 1, "0"}, {9, 1, "9"}, {59, 2, "59"}, {99999, 5, "99999"}, {42, 5, "00042"},
    };
    for (const Case& c : cases) {
        char out[8];
        std::memset(out, '#', sizeof out);
        zq_itoa_with_len(out, c.value, c.width);
        EXPECT_STREQ(out, c.text);
    }
    // Widths 0 and 6 lie just outside the accepted range of 1 to 5 and must leave the buffer as it
    // was.
    for (uint32_t width : {0u, 6u}) {
        char out[8] = "#######";
        zq_itoa_with_len(out, 1, width);
        EXPECT_STREQ(out, "#######") << width;
    }
}

TEST(NumberToText, BinToCharMatchesPrintfHex)
{
    uint8_t all[256];
    std::string expected;
    for (int i = 0; i < 256; ++i) {
        all[i] = static_cast<uint8_t>(i);
        char two[3];
        std::snprintf(two, sizeof two, "%02X", i);
        expected += two;
    }
    // Two digits for each of the 256 bytes plus the terminator make 513.
    std::vector<char> out(513, '#');
    utl_bin_to_char(all, 256, out.data());
    EXPECT_EQ(std::string(out.data()), expected);

    char none[2] = "#";
    // An empty input still writes the terminator, so the result is always a valid text.
    utl_bin_to_char(all, 0, none);
    EXPECT_STREQ(none, "");
}

/* ----- doubling ----- */

TEST(Doubling, EveryFormCopiesAndEscapes)
{
    struct Case {
        const char* source;
        char c;
        const char* doubled;
    };
    const Case cases[] = {
        {"it's", '\'', "it''s"},
        {"''", '\'', "''''"},
        {"none", '\'', "none"},
        {"", '\'', ""},
        {"a\"b\"", '"', "a\"\"b\"\""},
    };
    for (const Case& c : cases) {
        char out[32];
        // The answer is the length after doubling, without the terminator: "it's" gives 5.
        EXPECT_EQ(dup_chr(c.source, out, c.c), std::strlen(c.doubled));
        EXPECT_STREQ(out, c.doubled);
        // Cleared so that the text left by dup_chr cannot make dup_chr2 appear to work.
        std::memset(out, 0, sizeof out);
        EXPECT_EQ(dup_chr2(c.source, out, 999, c.c), std::strlen(c.doubled));
        EXPECT_STREQ(out, c.doubled);
    }

    char out[32];
    // Here the character put in front differs from the one looked for: two percent signs in 8
    // characters each gain a backslash, giving 10.
    EXPECT_EQ(dup_chr_ex("50%_off%", out, 0, '%', '\\'), 10u);
    EXPECT_STREQ(out, "50\\%_off\\%");

    std::memset(out, '#', sizeof out);
    EXPECT_EQ(dup_chr_with_length("a'b'c", 3, out, 0, '\''), 4u);   /* "a'b" only */
    // The fifth byte keeps its filler: the counted form writes no terminator, so the caller must
    // use the returned length.
    EXPECT_EQ(std::string(out, 5), "a''b#");

    // The length decides, not a zero byte: the zero is copied like any other character and the
    // quote after it is still doubled, which gives 4.
    std::string embedded("x\0'", 3);
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(dup_chr_with_length(embedded.data(), 3, out, 0, '\''), 4u);
    EXPECT_EQ(std::string(out, 4), std::string("x\0''", 4));
}

TEST(Doubling, QuoteProcessingInPlace)
{
    // The text grows where it stands, so the array needs one spare byte for each quote; here 8
    // characters become 10.
    char single[32] = "O'Neil's";
    utl_process_string_with_single_quotes(single);
    EXPECT_STREQ(single, "O''Neil''s");

    char dbl[32] = "say \"hi\" 'x'";
    utl_process_string_with_double_quotes(dbl);
    // Only the chosen quote is doubled; the single quotes stay as they are.
    EXPECT_STREQ(dbl, "say \"\"hi\"\" 'x'");

    char none[8] = "plain";
    utl_process_string_using_quote(none, '\'');
    EXPECT_STREQ(none, "plain");

    // The shortest text that grows: the terminator has to move along with the quote.
    char edge[8] = "'";
    utl_process_string_using_quote(edge, '\'');
    EXPECT_STREQ(edge, "''");

    char zero_q[8] = "abc";
    // A quote character of zero must not match the terminator; the text stays as it is.
    utl_process_string_using_quote(zero_q, '\0');
    EXPECT_STREQ(zero_q, "abc");
}

/* ----- arrays to text ----- */

TEST(ArrayDump, EveryElementTypeAndTheEmptyCase)
{
    char buffer[256];
    const int32_t ints[] = {1, -2, 3};
    EXPECT_STREQ(utl_get_int_arr_str(buffer, 3, ints), "[1, -2, 3]");
    // A count of 0 gives "(NULL)" and not "[]", whatever the array holds.
    EXPECT_STREQ(utl_get_int_arr_str(buffer, 0, ints), "(NULL)");
    EXPECT_STREQ(utl_get_int_arr_str(buffer, 1, ints), "[1]");

    const int64_t longs[] = {INT64_MIN, 0, INT64_MAX};
    EXPECT_STREQ(utl_get_int64_arr_str(buffer, 3, longs),
                 "[-9223372036854775808, 0, 9223372036854775807]");
    EXPECT_STREQ(utl_get_int64_arr_str(buffer, 0, longs), "(NULL)");

    const uint8_t bytes[] = {0, 127, 255};
    // Bytes are shown as unsigned numbers, so 255 does not turn into -1 or a character.
    EXPECT_STREQ(utl_get_byte_arr_str(buffer, 3, bytes), "[0, 127, 255]");

    const uint16_t shorts[] = {65535, 7};
    // The last argument is the element size in bytes: 2 reads unsigned 16-bit values, 4 reads
    // signed 32-bit ones.
    EXPECT_STREQ(utl_get_num_arr_str(buffer, 2, shorts, 2), "[65535, 7]");
    const int32_t wide_ints[] = {-70000, 65536};
    EXPECT_STREQ(utl_get_num_arr_str(buffer, 2, wide_ints, 4), "[-70000, 65536]");
    EXPECT_STREQ(utl_get_num_arr_str(buffer, 0, wide_ints, 2), "(NULL)");

    // Names lie in slots of fixed size, so the function gets the first character and steps by
    // UTL_NAME_SLOT_SIZE. An empty name keeps its place between the commas.
    char names[3][UTL_NAME_SLOT_SIZE] = {"SYSDBA", "", "T1"};
    EXPECT_STREQ(utl_get_name_arr_str(buffer, 0, 3, &names[0][0]), "[SYSDBA, , T1]");
    EXPECT_STREQ(utl_get_name_arr_str(buffer, 0, 0, &names[0][0]), "(NULL)");
}

/* ----- lists and lookups ----- */

TEST(Lookups, IdsAndSequenceNumbers)
{
    const uint16_t ids16[] = {5, 9, 5, 65535};
    EXPECT_EQ(utl_is_id_in(4, ids16, 65535), 1);
    EXPECT_EQ(utl_is_id_in(3, ids16, 65535), 0);   /* beyond the count */
    EXPECT_EQ(utl_is_id_in(0, ids16, 5), 0);
    // 5 occurs at 0 and at 2; the first position is returned.
    EXPECT_EQ(utl_get_seq_in_arr(4, ids16, 5), 0);
    EXPECT_EQ(utl_get_seq_in_arr(4, ids16, 9), 1);
    EXPECT_EQ(utl_get_seq_in_arr(4, ids16, 65535), 3);
    // 0xFFFF means not found, so it can never stand for a real position.
    EXPECT_EQ(utl_get_seq_in_arr(4, ids16, 1), 0xFFFF);
    EXPECT_EQ(utl_get_seq_in_arr(0, ids16, 5), 0xFFFF);

    const int32_t ids32[] = {-1, 70000};
    EXPECT_EQ(utl_is_id_in_ex(2, ids32, 70000), 1);
    // 70000 - 65536 = 4464 equals the low 16 bits of 70000; it would be found if the ids were cut
    // to 16 bits.
    EXPECT_EQ(utl_is_id_in_ex(2, ids32, 70000 - 65536), 0);   /* no 16-bit truncation */
    EXPECT_EQ(utl_is_id_in_ex(0, ids32, -1), 0);
    const uint32_t idsu[] = {4000000000u};
    EXPECT_EQ(utl_is_id_in_ulint(1, idsu, 4000000000u), 1);
    EXPECT_EQ(utl_is_id_in_ulint(1, idsu, 1), 0);
}

TEST(Lookups, NumberListStopsAtTheFirstBadPiece)
{
    struct Case {
        const char* text;
        uint32_t maximum;
        std::vector<int32_t> expected;
    };
    // The numbers before a bad piece are kept and everything after it is dropped, even if valid.
    // An empty piece and a value beyond 32 bits count as bad, and so does -2 in this list, while
    // blanks after a number do not.
    const Case cases[] = {
        {"1,2,3", 8, {1, 2, 3}},
        {"1,2,3", 2, {1, 2}},
        {"10,-2,3", 8, {10}},
        {"4,x,5", 8, {4}},
        {"7,,8", 8, {7}},
        {"12AB,3", 8, {12, 3}},     /* strtol reads 12 */
        {"2147483647,2147483648", 8, {2147483647}},
        {"5  ,6", 8, {5, 6}},
        {"", 8, {}},
        {"1,2", 0, {}},
    };
    for (const Case& c : cases) {
        // The list is passed as writable text, so each case works on its own copy.
        std::string buffer(c.text);
        int32_t values[8] = {};
        uint32_t n = utl_str_to_num_arr(buffer.data(), c.maximum, values);
        EXPECT_EQ(std::vector<int32_t>(values, values + n), c.expected) << '"' << c.text << '"';
    }
    // With a null list nothing is stored, so a null output array is accepted.
    EXPECT_EQ(utl_str_to_num_arr(nullptr, 4, nullptr), 0u);
}

TEST(Lookups, NameListSkipsEmptyPiecesAndKeepsToTheSlot)
{
    char names[4][UTL_NAME_SLOT_SIZE];
    // Empty pieces neither use a slot nor end the list, unlike in the number list above.
    EXPECT_EQ(utl_str_to_name_arr(",a,,bb,", 4, &names[0][0]), 2u);
    EXPECT_STREQ(names[0], "a");
    EXPECT_STREQ(names[1], "bb");

    // The count is limited to the maximum given; the names after the third are ignored.
    EXPECT_EQ(utl_str_to_name_arr("a,b,c,d,e", 3, &names[0][0]), 3u);
    EXPECT_STREQ(names[2], "c");
    EXPECT_EQ(utl_str_to_name_arr("", 3, &names[0][0]), 0u);
    EXPECT_EQ(utl_str_to_name_arr(",,", 3, &names[0][0]), 0u);

    std::string longest(128, 'n');
    std::string too_long(200, 'm');
    std::string list = longest + "," + too_long + ",z";
    EXPECT_EQ(utl_str_to_name_arr(list.c_str(), 4, &names[0][0]), 3u);
    EXPECT_EQ(std::string(names[0]), longest);
    // A slot keeps 128 characters of a name. The other 72 of the 200 are dropped, not carried into
    // the next slot, which must hold "z".
    EXPECT_EQ(std::string(names[1]), std::string(128, 'm'));
    EXPECT_STREQ(names[2], "z");
}

TEST(Lookups, SubstringsCountsAndSuffixes)
{
    const char* text = "abcabc";
    // The result points into the searched text, at the first match.
    EXPECT_EQ(utl_string_is_sub_string(text, "ca"), text + 2);
    EXPECT_EQ(utl_string_is_sub_string(text, "x"), nullptr);
    // Nothing is found for an empty search text; strstr would return the start of the text
    // instead.
    EXPECT_EQ(utl_string_is_sub_string(text, ""), nullptr);
    EXPECT_EQ(utl_string_is_sub_string("", "a"), nullptr);

    EXPECT_EQ(utl_get_chr_count("a,b,,c", 6, ','), 3u);
    // The length bounds the count: the first three characters "a,b" hold one comma of the three.
    EXPECT_EQ(utl_get_chr_count("a,b,,c", 3, ','), 1u);
    EXPECT_EQ(utl_get_chr_count("a,b", 0, ','), 0u);

    std::string text256(252, 'a');
    text256 += ".log";
    struct Case {
        std::string text, suffix;
        int32_t suffix_rule, postfix_rule;
    };
    // The two functions part in two places. An empty suffix matches only under the postfix rule,
    // and a text of 252 + 4 + 5 = 261 characters is refused only by the suffix rule, which still
    // accepts 256. Both compare case exactly.
    const Case cases[] = {
        {"trace.log", ".log", 1, 1},   {"trace.LOG", ".log", 0, 0}, {"log", "trace.log", 0, 0},
        {"", "", 0, 1},                {"a.log", "", 0, 1},         {".log", ".log", 1, 1},
        {text256, ".log", 1, 1},       {text256 + "x.log", ".log", 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utl_check_string_suffix(c.text.c_str(), c.suffix.c_str()), c.suffix_rule)
            << c.text.size() << " " << c.suffix;
        EXPECT_EQ(utl_judge_file_postfix_name(c.text.c_str(), c.suffix.c_str()), c.postfix_rule)
            << c.text.size() << " " << c.suffix;
    }
    EXPECT_EQ(utl_judge_file_postfix_name(nullptr, ".log"), 0);
    EXPECT_EQ(utl_judge_file_postfix_name("a.log", nullptr), 0);
}

/* ----- old ROWID layout ----- */

TEST(RowidLayout, BitWidthsByClusterMode)
{
    struct Case {
        uint32_t sites;
        int32_t mpp, zpc;
        uint32_t bits, max_ep, max_hp, real_bits;
    };
    // The site number takes the fewest bits that can tell the sites apart: 5 sites need 3, so the
    // largest is 2^3 - 1 = 7. These bits come out of 16, or out of 20 when zpc is set, which
    // leaves 2^13 - 1 = 8,191 or 2^17 - 1 = 131,071. zpc decides when both flags are set. 100,000
    // sites need 17 bits, more than the 16 there are, and the answer must then be 0 and not come
    // from a negative shift.
    const Case cases[] = {
        {5, 0, 0, 0, 0, 65534, 48},
        {5, 1, 0, 3, 7, 8191, 48},
        {5, 0, 1, 3, 7, 131071, 44},
        {5, 1, 1, 3, 7, 131071, 44},
        {1, 1, 0, 0, 0, 65535, 48},
        {2, 1, 0, 1, 1, 32767, 48},
        {4, 1, 0, 2, 3, 16383, 48},
        {1024, 1, 0, 10, 1023, 63, 48},
        {1025, 0, 1, 11, 2047, 511, 44},
        {65536, 1, 0, 16, 65535, 0, 48},
        {100000, 1, 0, 17, 131071, 0, 48},
    };
    for (const Case& c : cases) {
        uint32_t bits = utl_rowid_get_n_bits_for_epno_org(c.sites, c.mpp, c.zpc);
        EXPECT_EQ(bits, c.bits) << c.sites;
        // The largest site number is derived from the width found just above, whereas the next two
        // functions start again from the number of sites.
        EXPECT_EQ(utl_rowid_get_max_epno_org(bits, c.mpp, c.zpc), c.max_ep) << c.sites;
        EXPECT_EQ(utl_rowid_get_max_hpno_org(c.sites, c.mpp, c.zpc), c.max_hp) << c.sites;
        EXPECT_EQ(utl_rowid_get_n_bits_for_real_org(c.sites, c.mpp, c.zpc), c.real_bits);
    }
    // The first argument is a width in bits, and 5 bits would allow 31; with neither flag set the
    // answer is 0 all the same.
    EXPECT_EQ(utl_rowid_get_max_epno_org(5, 0, 0), 0u);
}

}  // namespace
