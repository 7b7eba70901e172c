/*
 * Tests of exact decimals in memory and stored: golden stored forms written
 * by hand from the byte rules, the byte order of random stored forms against
 * the numeric order, the checks of stored bytes, negation, digit counts,
 * truncation, the special values and the moves to and from records.
 */
#include "scalar/xdec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/err_catalog.h"
#include "log_capture.h"
#include "scalar/calc_var.h"
#include "xdec_ref.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The copy stops at len, so the zero byte behind the form is left out and the result compares
// directly with a table entry or with xdec_ref::stored().
Bytes xdec_bytes_of(const xdec& x)
{
    return Bytes(x.value, x.value + x.len);
}

xdec read_xdec(const Bytes& b)
{
    xdec x;
    // The fill puts a known non-zero pattern in the record, so a count or a closing zero byte that
    // the move fails to write shows up in the later checks.
    std::memset(&x, 0xAB, sizeof x);
    // EXPECT is needed here because the fatal ASSERT macros return without a value and so fit only
    // functions returning void. A failed move is reported and the test goes on with the record it
    // got.
    EXPECT_EQ(xdec_move_from_nrec(nullptr, &x, b.data(), static_cast<uint32_t>(b.size())), 0);
    return x;
}

// One number, its stored bytes and the counts its record must carry. For "-12.5" the weight is 0,
// so the exponent byte is 62 = 0x3E; group 12 gives 101 - 12 = 0x59, group 50 gives 101 - 50 =
// 0x33, and 0x66 closes the short negative.
struct Golden {
    const char* text;
    Bytes stored;
    // Fraction zeros after the point count, a lone zero before it does not: "0.05" has 2, "0.5"
    // has 1, "100" has 3 and "1E-128" has 128.
    uint8_t ndigits;
    uint8_t rscale;
    // Power of 100 of the first group: 0 for "12.5", 1 for "100", -1 for "0.05".
    int16_t weight;
};

/* Each form worked out by hand: exponent byte 193 + w or 62 - w, groups
   g + 1 or 101 - g, 102 after a negative shorter than 21 bytes. */
const Golden kGolden[] = {
    {"0", {0x80}, 0, 0, 0},
    {"1", {0xC1, 0x02}, 1, 0, 0},
    {"-1", {0x3E, 0x64, 0x66}, 1, 0, 0},
    {"1.5", {0xC1, 0x02, 0x33}, 2, 1, 0},
    {"-1.5", {0x3E, 0x64, 0x33, 0x66}, 2, 1, 0},
    {"12.5", {0xC1, 0x0D, 0x33}, 3, 1, 0},
    {"0.05", {0xC0, 0x06}, 2, 2, -1},
    {"0.5", {0xC0, 0x33}, 1, 1, -1},
    {"100", {0xC2, 0x02}, 3, 0, 1},
    {"-12", {0x3E, 0x59, 0x66}, 2, 0, 0},
    {"-12.5", {0x3E, 0x59, 0x33, 0x66}, 3, 1, 0},
    {"-9223372036854775808",
     {0x35, 0x5C, 0x4F, 0x44, 0x1D, 0x62, 0x21, 0x2F, 0x18, 0x2B, 0x5D, 0x66}, 19, 0, 9},
    {"9223372036854775808", {0xCA, 0x0A, 0x17, 0x22, 0x49, 0x04, 0x45, 0x37, 0x4E, 0x3B, 0x09}, 19, 0, 9},
    {"18446744073709551615", {0xCA, 0x13, 0x2D, 0x44, 0x2D, 0x08, 0x26, 0x0A, 0x38, 0x11, 0x10}, 20, 0, 9},
    {"1E124", {0xFF, 0x02}, 125, 0, 62},
    {"1E-128", {0x81, 0x02}, 128, 128, -64},
    {"-1E122", {0x01, 0x64, 0x66}, 123, 0, 61},
    /* 20 groups: a positive of 21 bytes and its negation without the 102. */
    {"1234567890123456789012345678901234567890",
     {0xD4, 0x0D, 0x23, 0x39, 0x4F, 0x5B, 0x0D, 0x23, 0x39, 0x4F, 0x5B,
      0x0D, 0x23, 0x39, 0x4F, 0x5B, 0x0D, 0x23, 0x39, 0x4F, 0x5B}, 40, 0, 19},
    {"-1234567890123456789012345678901234567890",
     {0x2B, 0x59, 0x43, 0x2D, 0x17, 0x0B, 0x59, 0x43, 0x2D, 0x17, 0x0B,
      0x59, 0x43, 0x2D, 0x17, 0x0B, 0x59, 0x43, 0x2D, 0x17, 0x0B}, 40, 0, 19},
    /* 19 groups of a negative: 21 bytes with the 102. */
    {"-1.000000000000000000000000000000000001",
     {0x3E, 0x64, 0x65, 0x65, 0x65, 0x65, 0x65, 0x65, 0x65, 0x65, 0x65,
      0x65, 0x65, 0x65, 0x65, 0x65, 0x65, 0x65, 0x65, 0x64, 0x66}, 37, 36, 0},
};

// Each row goes through table against helper, reading, negation against the helper's form of the
// negated text, and negation back. The first two checks are ASSERTs because the later ones mean
// nothing when the row itself is wrong.
TEST(XdecStored, GoldenFormsReadWithTheirCountsAndNegateIntoEachOther)
{
    for (const Golden& g : kGolden) {
        SCOPED_TRACE(g.text);
        ASSERT_EQ(xdec_ref::stored(g.text), g.stored) << "the table and the helper disagree";
        ASSERT_EQ(xdec_validate(g.stored.data(), static_cast<uint32_t>(g.stored.size())), 0);
        const xdec x = read_xdec(g.stored);
        EXPECT_EQ(x.ndigits, g.ndigits);
        EXPECT_EQ(x.rscale, g.rscale);
        EXPECT_EQ(x.weight, g.weight);
        EXPECT_EQ(x.len, g.stored.size());
        // The closing zero lets a stored form be compared as a C string; a valid form has no zero
        // byte inside it.
        EXPECT_EQ(x.value[x.len], 0);
        EXPECT_EQ(xdec_ref::whole(x), "");

        xdec back;
        // Exponent byte 0xFF is 193 + 62. The negative of that weight would need 62 - 62 = 0,
        // which is not a valid exponent byte, so the negation must refuse and leaves no result to
        // check further.
        if (g.stored[0] == 0xFF) {
            EXPECT_EQ(xdec_neg(&x, &back), ZQERR_DATA_OVERFLOW);
            continue;
        }
        ASSERT_EQ(xdec_neg(&x, &back), 0);
        const std::string text = g.text;
        // Zero has a single form without a sign, so it must negate to itself rather than to "-0".
        const std::string negated = text == "0" ? "0" : (text[0] == '-' ? text.substr(1) : "-" + text);
        EXPECT_EQ(xdec_bytes_of(back), xdec_ref::stored(negated));
        EXPECT_EQ(xdec_ref::whole(back), "");
        // Source and target are the same record, so this also checks negation in place.
        ASSERT_EQ(xdec_neg(&back, &back), 0);
        EXPECT_EQ(xdec_bytes_of(back), g.stored);
        // The whole record is compared, including the bytes behind the form. Going to the other
        // sign and back must leave no trace of the 102 that a short negative has and a positive
        // lacks.
        EXPECT_EQ(std::memcmp(&back, &x, sizeof x), 0);
    }
}

TEST(XdecStored, ConstantsAndFillsHoldTheirForms)
{
    struct Case {
        const xdec* x;
        const char* text;
    } cases[] = {
        {&xdec_const_zero, "0"},
        {&xdec_const_int64_min, "-9223372036854775808"},
        {&xdec_const_8000000000000000, "9223372036854775808"},
        {&xdec_const_ulint64_max, "18446744073709551615"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(xdec_bytes_of(*c.x), xdec_ref::stored(c.text));
        EXPECT_EQ(xdec_ref::whole(*c.x), "");
    }
    xdec x;
    std::memset(&x, 0xEE, sizeof x);
    xdec_fill_one(&x);
    EXPECT_EQ(xdec_bytes_of(x), (Bytes{0xC1, 0x02}));
    EXPECT_EQ(xdec_ref::whole(x), "");
    // The record still holds the form of one, C1 02. The new form is a single byte, so the fill
    // must also clear the second one, or whole() finds no zero byte after the form.
    xdec_fill_zero(&x);
    EXPECT_EQ(xdec_bytes_of(x), (Bytes{0x80}));
    EXPECT_EQ(xdec_ref::whole(x), "");
}

TEST(XdecStored, FillMaxGivesTheLargestValueOfPrecisionAndScale)
{
    // p counts all digits and s those after the point: (5, 3) leaves two integer digits, 99.999,
    // held in groups 99, 99 and 90. An odd count of integer digits puts a single digit in the
    // first group, as 999 does with 9 and 99.
    const struct {
        int32_t p, s;
        const char* text;
    } cases[] = {
        {1, 0, "9"},
        {2, 0, "99"},
        {3, 0, "999"},
        {5, 2, "999.99"},
        {5, 3, "99.999"},
        {2, 2, "0.99"},
        {3, 3, "0.999"},
        {38, 0, "99999999999999999999999999999999999999"},
        {38, 38, "0.99999999999999999999999999999999999999"},
        {40, 0, "9999999999999999999999999999999999999999"},
        {39, 1, "99999999999999999999999999999999999999.9"},
        /* 39 integer digits and one fraction digit need 21 groups: the
           fraction group cannot be kept. */
        {40, 1, "999999999999999999999999999999999999999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.p) + "," + std::to_string(c.s));
        xdec x;
        xdec_fill_max_with_len_prec(&x, c.p, c.s);
        EXPECT_EQ(xdec_ref::canon(x), xdec_ref::canon_text(c.text));
        EXPECT_EQ(xdec_ref::whole(x), "");
    }
}

/* Numeric order from the canonical texts alone. */
int numeric_cmp(const std::string& a, const std::string& b)
{
    // Splits a canonical text into sign, digits and the decimal exponent of the first digit.
    // "-125E-1" gives -1, "125" and -1 + 3 - 1 = 1, since 12.5 is 1.25E1.
    auto split = [](const std::string& s, int* sign, std::string* digits, int* adj) {
        // Zero has no E part to search for. Its digits and exponent are left untouched, so the
        // caller must settle zeros by sign alone before it looks at them.
        if (s == "0") {
            *sign = 0;
            return;
        }
        const bool neg = s[0] == '-';
        const size_t e = s.find('E');
        *digits = s.substr(neg ? 1 : 0, e - (neg ? 1 : 0));
        *sign = neg ? -1 : 1;
        *adj = std::stoi(s.substr(e + 1)) + static_cast<int>(digits->size()) - 1;
    };
    int sa = 0, sb = 0, ea = 0, eb = 0;
    std::string da, db;
    split(a, &sa, &da, &ea);
    split(b, &sb, &db, &eb);
    if (sa != sb) {
        return sa < sb ? -1 : 1;
    }
    if (sa == 0) {
        return 0;
    }
    // The larger first-digit exponent wins. At equal exponents both strings start in the same
    // decimal place, so text order is numeric order: "125" sorts before "13" as 1.25 is below 1.3,
    // and a prefix sorts before the longer string.
    int mag = ea != eb ? (ea < eb ? -1 : 1) : (da == db ? 0 : (da < db ? -1 : 1));
    // For two negatives the sign turns the order round: the larger magnitude is the smaller
    // number.
    return sa * mag;
}

// Draws a sign, 2 to 40 digits and a weight, and starts again when stored() refuses the text with
// std::invalid_argument. A returned text therefore has a stored form.
std::string random_xdec_text(std::mt19937_64& rng)
{
    std::uniform_int_distribution<int> nd(2, 40);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> weight(-64, 62);
    for (;;) {
        const int n = nd(rng);
        // The first digit must not be zero, or the exponent computed below would belong to a later
        // digit. Draws 0 and 9 both give '1'.
        std::string d(1, static_cast<char>('1' + digit(rng) % 9));
        for (int i = 1; i < n; i++) {
            d += static_cast<char>('0' + digit(rng));
        }
        // adj is the decimal exponent of the first digit; 2w and 2w + 1 both fall in the group of
        // weight w. The text's exponent belongs to the last digit, hence the n - 1: digits 125
        // with adj 1 become 125E-1, which is 12.5.
        const int adj = 2 * weight(rng) + digit(rng) % 2;
        const std::string text = (digit(rng) < 5 ? "-" : "") + d + "E" + std::to_string(adj - (n - 1));
        try {
            (void)xdec_ref::stored(text);
            return text;
        } catch (const std::invalid_argument&) {
        }
    }
}

TEST(XdecStored, ByteOrderOfRandomFormsIsTheNumericOrder)
{
    const unsigned seed = 61021;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);
    // The fixed neighbours show what the closing 102 is for. -1 is 3E 64 66 and -1.01 is 3E 64 64
    // 66: at the third byte 66 is above 64, so -1 ranks higher. Without the 102 it would be a
    // prefix and rank lower.
    std::vector<std::string> texts = {"0", "1", "-1", "-1.01", "1.01", "-1.5", "-1.55", "1.5"};
    for (int i = 0; i < 3000; i++) {
        texts.push_back(random_xdec_text(rng));
        if (i % 10 == 0) {
            /* A neighbour sharing the leading groups, longer or shorter. */
            const std::string& t = texts.back();
            texts.push_back(t.substr(0, t.find('E')) + "7" + t.substr(t.find('E')));
        }
    }
    for (size_t i = 0; i + 1 < texts.size(); i++) {
        // Each text meets its successor and a partner scattered over the list. For i = 0 that
        // partner is the text itself, which checks that equal forms compare equal.
        for (size_t j : {i + 1, (i * 7919) % texts.size()}) {
            const std::string& a = texts[i];
            const std::string& b = texts[j];
            Bytes ba, bb;
            // The neighbours with an added digit did not go through stored() when they were made,
            // so one may still be refused here; its pairs are skipped.
            try {
                ba = xdec_ref::stored(a);
                bb = xdec_ref::stored(b);
            } catch (const std::invalid_argument&) {
                continue;
            }
            const int want = numeric_cmp(xdec_ref::canon_text(a), xdec_ref::canon_text(b));
            // strcmp needs the terminator that stored() does not supply. It compares bytes as
            // unsigned, so 0xC1 ranks above 0x80, and 0x80 above 0x3E.
            ba.push_back(0);
            bb.push_back(0);
            const int bytes = std::strcmp(reinterpret_cast<const char*>(ba.data()),
                                          reinterpret_cast<const char*>(bb.data()));
            // strcmp promises only the sign of its result, so it is reduced to -1, 0 or 1 before
            // the comparison with want.
            ASSERT_EQ((bytes > 0) - (bytes < 0), want) << a << " against " << b;
            const xdec xa = read_xdec(Bytes(ba.begin(), ba.end() - 1));
            const xdec xb = read_xdec(Bytes(bb.begin(), bb.end() - 1));
            ASSERT_EQ(xdec_cmp(&xa, &xb), want) << a << " against " << b;
        }
    }
}

TEST(XdecStored, ValidateRefusesEveryMalformedForm)
{
    // Apart from the first three rows, each breaks a rule of the form. Group bytes run from 2 to
    // 101 minus one for positives past the first, 1 standing for a zero group, and mirrored for
    // negatives; a zero group may not come first or last.
    const struct {
        Bytes b;
        int32_t rc;
        const char* why;
    } cases[] = {
        {{0x80}, 0, "zero"},
        {{0xC1, 0x02}, 0, "one"},
        {{0x3E, 0x64, 0x66}, 0, "minus one"},
        {{}, ZQERR_INVALID_DECIMAL, "empty"},
        {{0x80, 0x02}, ZQERR_INVALID_DECIMAL, "zero with a digit"},
        {{0x80, 0x80}, ZQERR_INVALID_DECIMAL, "zero twice"},
        {{0xC1}, ZQERR_INVALID_DECIMAL, "exponent alone"},
        {{0x3E}, ZQERR_INVALID_DECIMAL, "negative exponent alone"},
        {{0x7F, 0x64, 0x66}, ZQERR_INVALID_DECIMAL, "exponent 127"},
        {{0x00, 0x64, 0x66}, ZQERR_INVALID_DECIMAL, "exponent 0"},
        {{0xC1, 0x01, 0x02}, ZQERR_INVALID_DECIMAL, "leading zero group"},
        {{0xC1, 0x02, 0x01}, ZQERR_INVALID_DECIMAL, "positive ending in 01"},
        {{0xC1, 0x65}, ZQERR_INVALID_DECIMAL, "positive digit byte 101"},
        {{0xC1, 0x02, 0x00, 0x02}, ZQERR_INVALID_DECIMAL, "zero byte inside"},
        {{0x3E, 0x65, 0x64, 0x66}, ZQERR_INVALID_DECIMAL, "negative leading zero group"},
        {{0x3E, 0x64, 0x65}, ZQERR_INVALID_DECIMAL, "negative ending in 101"},
        {{0x3E, 0x64, 0x65, 0x66}, ZQERR_INVALID_DECIMAL, "negative trailing zero group before 102"},
        {{0x3E, 0x64}, ZQERR_INVALID_DECIMAL, "negative without 102"},
        {{0x3E, 0x66}, ZQERR_INVALID_DECIMAL, "negative without digits"},
        {{0x3E, 0x01, 0x66}, ZQERR_INVALID_DECIMAL, "negative digit byte 1"},
        {{0x3E, 0x64, 0x66, 0x66}, ZQERR_INVALID_DECIMAL, "102 inside"},
        {Bytes(22, 0x02), ZQERR_INVALID_DECIMAL, "22 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(xdec_validate(c.b.data(), static_cast<uint32_t>(c.b.size())), c.rc);
    }
    /* A negative of 20 bytes must end in 102; one of 21 may end in a digit. */
    Bytes neg20(20, 0x20);
    // The 19 bytes of 0x20 after the exponent are valid negative groups (101 - 32 = 69), so the
    // lack of the closing 102 is what gets the form refused.
    neg20[0] = 0x3E;
    EXPECT_EQ(xdec_validate(neg20.data(), 20), ZQERR_INVALID_DECIMAL);
    Bytes neg21(21, 0x20);
    neg21[0] = 0x3E;
    EXPECT_EQ(xdec_validate(neg21.data(), 21), 0);
    // Now 19 groups and the 102 fill the 21 bytes. Before this line the same length held 20
    // groups, which leave no room for the 102.
    neg21[20] = XDEC_NEG_END;
    EXPECT_EQ(xdec_validate(neg21.data(), 21), 0);
}

TEST(XdecStored, ValidateAcceptsExactlyTheFormsThatDecodeBackToThemselves)
{
    const unsigned seed = 6151;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const uint8_t interesting[] = {0, 1, 2, 50, 100, 101, 102, 103, 126, 127, 128, 129, 193, 255};
    int valid = 0;
    for (int i = 0; i < 200000; i++) {
        Bytes b(1 + rng() % 6);
        for (auto& v : b) {
            // About a third of the bytes come from the edges of the rules, such as 1, 100, 101,
            // 102 and 128, which uniform bytes would hit rarely.
            v = rng() % 3 == 0 ? interesting[rng() % sizeof interesting] : static_cast<uint8_t>(rng());
        }
        // A quarter of the forms get a usable exponent byte, and negatives their ending, so that
        // enough valid forms turn up. With a single byte the ending replaces the exponent.
        if (rng() % 4 == 0) {
            b[0] = rng() % 2 ? 0xC1 : 0x3E;
            if (b[0] == 0x3E) {
                b.back() = XDEC_NEG_END;
            }
        }
        const int32_t rc = xdec_validate(b.data(), static_cast<uint32_t>(b.size()));
        // The reference verdict: a form is valid when decoding and encoding again gives the same
        // bytes. C1 02 01 has a trailing zero group and can at best come back as C1 02, so it must
        // be refused. An exception from the helpers also counts as no round trip.
        bool round_trip = false;
        try {
            const std::string text = xdec_ref::canon_bytes(b.data(), static_cast<uint32_t>(b.size()));
            round_trip = xdec_ref::stored(text) == b;
        } catch (const std::exception&) {
        }
        ASSERT_EQ(rc == 0, round_trip) << xdec_ref::hex(b.data(), static_cast<uint32_t>(b.size()));
        valid += rc == 0;
    }
    // Guards against a run in which nearly all forms are refused and the equivalence is hardly
    // tested on valid ones.
    EXPECT_GT(valid, 1000);
}

TEST(XdecStored, NegationOfTheLargestWeightOverflows)
{
    // 9.9E125 is 99E124, a single group of weight 62, so its exponent byte is 193 + 62 = 255. Its
    // absolute value is itself and must not fail, while its negation must.
    const Bytes big = xdec_ref::stored("9.9E125");
    ASSERT_EQ(big[0], 0xFF);
    xdec x = read_xdec(big);
    xdec out;
    EXPECT_EQ(xdec_neg(&x, &out), ZQERR_DATA_OVERFLOW);
    EXPECT_EQ(xdec_abs(&x, &out), 0);
    EXPECT_EQ(xdec_bytes_of(out), big);
    // Weight 61 is the largest a negative can have: 62 - 61 = 1. The absolute value moves to 193 +
    // 61 = 254 and drops the 102.
    x = read_xdec(xdec_ref::stored("-9.9E123"));
    ASSERT_EQ(xdec_abs(&x, &out), 0);
    EXPECT_EQ(xdec_ref::canon(out), "99E122");
    EXPECT_EQ(xdec_ref::whole(out), "");
}

TEST(XdecStored, TruncScaleKeepsTheIntegerPart)
{
    // Cutting the fraction can uncover more to drop. 100.01 has groups 1, 0 and 1, and after the
    // cut the zero group must go too. The long negative fills 20 groups without a 102; its 15
    // integer groups are short enough to need one again.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"0.5", "0"},
        {"-0.5", "0"},
        {"-12.5", "-12"},
        {"12345.678", "12345"},
        {"100.01", "100"},
        {"7", "7"},
        {"0", "0"},
        {"-123456789012345678901234567890.1234567891", "-123456789012345678901234567890"},
        {"123456789012345678901234567890123456.891", "123456789012345678901234567890123456"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        xdec x = xdec_ref::from_text(c.in);
        xdec_trunc_scale(&x);
        EXPECT_EQ(xdec_ref::canon(x), xdec_ref::canon_text(c.out));
        EXPECT_EQ(xdec_ref::whole(x), "");
    }
    xdec x = xdec_ref::from_text("-12.5");
    xdec_trunc_scale(&x);
    EXPECT_EQ(xdec_bytes_of(x), (Bytes{0x3E, 0x59, 0x66}));
}

TEST(XdecStored, DigitCountsAndTextLength)
{
    // char_len is not the exact text length for integers: "100" gives 4 and "-100" gives 5, one
    // more than their characters, while "1.5" gives 3 and "0" gives 1.
    const struct {
        const char* text;
        int32_t is_integer;
        int32_t char_len;
    } cases[] = {
        {"0", 1, 1},
        {"1.5", 0, 3},
        {"-1.5", 0, 4},
        {"0.05", 0, 4},
        {"-0.05", 0, 5},
        {"100", 1, 4},
        {"-100", 1, 5},
        {"12.5", 0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        xdec x = xdec_ref::from_text(c.text);
        EXPECT_EQ(xdec_is_integer(&x), c.is_integer);
        EXPECT_EQ(xdec_to_char_len(&x), c.char_len);
        const uint8_t nd = x.ndigits;
        const uint8_t rs = x.rscale;
        // Wrong counts are planted so that xdec_set_len_prec has to work them out again from the
        // stored bytes.
        x.ndigits = 99;
        x.rscale = 77;
        xdec_set_len_prec(&x);
        EXPECT_EQ(x.ndigits, nd);
        EXPECT_EQ(x.rscale, rs);
    }
}

TEST(XdecStored, OverflowBoundsOfTheWeight)
{
    // The limits follow from the exponent byte. A positive spans 193 - 64 = 129 to 193 + 62 = 255;
    // at -65 it would meet 128, the byte of zero. A negative spans 62 - 61 = 1 to 62 + 64 = 126.
    // Zero has no weight to overflow.
    const struct {
        uint8_t sign;
        int32_t weight;
        int32_t over;
    } cases[] = {
        {0xC1, 62, 0}, {0xC1, 63, 1}, {0xC1, -64, 0}, {0xC1, -65, 1}, {0x3E, 61, 0},
        {0x3E, 62, 1}, {0x3E, -64, 0}, {0x3E, -65, 1}, {0x80, 1000, 0}, {0xC1, -1000, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xdec_is_overflow(c.sign, c.weight), c.over) << int(c.sign) << " " << c.weight;
    }
}

TEST(XdecStored, LargeIntegerChecks)
{
    // -9223372036854775808 has the digits of 2^63 but must fail both checks on its sign. The
    // unsigned check refuses any value above 18446744073709551615, even by a fraction, and it
    // answers 0 for zero but 1 for 0.5.
    const struct {
        const char* text;
        int32_t is_8000;
        int32_t in_ulint64;
    } cases[] = {
        {"9223372036854775808", 1, 1},
        {"9223372036854775807", 0, 1},
        {"-9223372036854775808", 0, 0},
        {"18446744073709551615", 0, 1},
        {"18446744073709551616", 0, 0},
        {"18446744073709551615.5", 0, 0},
        {"99999999999999999", 0, 1},
        {"100000000000000000000", 0, 0},
        {"0", 0, 0},
        {"0.5", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const xdec x = xdec_ref::from_text(c.text);
        EXPECT_EQ(xdec_is_8000000000000000(&x), c.is_8000);
        EXPECT_EQ(xdec_in_ulint64(&x), c.in_ulint64);
    }
}

TEST(XdecStored, RemoveZeroDropsZeroGroupsAtBothEnds)
{
    // Dropping a leading zero group lowers the weight by one. C3 is weight 2 with groups 0, 0, 12,
    // 50, 0; without the two leading zeros it becomes C1 0D 33. For the negative the exponent byte
    // rises instead, from 3C to 3E. A form of zero groups alone becomes 0x80.
    const struct {
        Bytes in;
        const char* out;
    } cases[] = {
        {{0xC3, 0x01, 0x01, 0x0D, 0x33, 0x01}, "12.5"},
        {{0x3C, 0x65, 0x65, 0x59, 0x33, 0x65, 0x66}, "-12.5"},
        {{0xC1, 0x01, 0x01}, "0"},
        {{0x3E, 0x65, 0x66}, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        xdec x;
        // The move must take these forms as they are, although xdec_validate refuses zero groups
        // at the ends.
        ASSERT_EQ(xdec_move_from_nrec(nullptr, &x, c.in.data(), static_cast<uint32_t>(c.in.size())), 0);
        xdec_remove_zero(&x);
        EXPECT_EQ(xdec_ref::canon(x), xdec_ref::canon_text(c.out));
        EXPECT_EQ(xdec_ref::whole(x), "");
    }
}

TEST(XdecStored, CompressCopiesTheStoredForm)
{
    const Bytes b = xdec_ref::stored("-1234.5678");
    uint8_t out[32] = {0};
    uint32_t n = 0;
    EXPECT_EQ(xdec_compress(b.data(), static_cast<uint32_t>(b.size()), out, &n), 0);
    EXPECT_EQ(Bytes(out, out + n), b);
    // Cleared so that the bytes left by the compression cannot pass for the output of the
    // decompression.
    std::memset(out, 0, sizeof out);
    EXPECT_EQ(xdec_decompress(nullptr, nullptr, b.data(), static_cast<uint32_t>(b.size()), out, &n), 0);
    EXPECT_EQ(Bytes(out, out + n), b);
}

TEST(XdecStored, DumpTexts)
{
    const xdec x = xdec_ref::from_text("-1.5");
    char buf[XDEC_DUMP_SIZE];
    EXPECT_STREQ(xdec_dump(&x, buf), "sign:62, ndigits:2, rscale:1, weight:0, len:4, value:{62, 100, 51, 102, 0}");
    // Bytes are printed as signed: 0xC1 is 193 - 256 = -63. The text ends in a 0 that is not among
    // the three bytes given.
    const uint8_t raw[] = {0xC1, 0x02, 0x80};
    EXPECT_STREQ(xdec_value_dump(raw, 3, buf), "len:3, value:{-63, 2, -128, 0}");
    Bytes long_raw(30, 0xFF);
    std::string want = "len:30, value:{";
    // The dump prints at most 21 bytes, the longest stored form, and marks the rest with "...",
    // while len still shows the 30 it was given.
    for (int i = 0; i < 21; i++) {
        want += "-1, ";
    }
    EXPECT_STREQ(xdec_value_dump(long_raw.data(), 30, buf), (want + "...}").c_str());
}

/* DATA_VALIDATE is put back after each test. */
class XdecRecord : public ::testing::Test {
protected:
    void SetUp() override { saved_ = global_calc_var.data_validate; }
    void TearDown() override { global_calc_var.data_validate = saved_; }
    int32_t saved_ = 0;
};

TEST_F(XdecRecord, MoveAndWriteRoundTrip)
{
    for (const Golden& g : kGolden) {
        SCOPED_TRACE(g.text);
        const xdec x = read_xdec(g.stored);
        uint8_t out[XDEC_REC_MAX_LEN + 2];
        // The filler shows that exactly n bytes are written: the zero byte that closes the form in
        // memory must not reach the record.
        std::memset(out, 0xEE, sizeof out);
        uint32_t n = 0;
        ASSERT_EQ(xdec_write_to_rec(nullptr, &x, out, &n), 0);
        EXPECT_EQ(Bytes(out, out + n), g.stored);
        EXPECT_EQ(out[n], 0xEE) << "wrote past the stored form";
    }
}

TEST_F(XdecRecord, BadLengthsGiveZeroAndAreLogged)
{
    ziz_test::LogCapture log;
    // 24 bytes keep a read of the 22 asked for below inside the array.
    const uint8_t src[24] = {0xC1, 0x02};
    for (int32_t dv : {0, 1}) {
        global_calc_var.data_validate = dv;
        // The lengths just outside the allowed 1 to 21. The caller gets an error code and also a
        // whole zero record, so no filler byte stays in x.
        for (uint32_t len : {0u, 22u}) {
            xdec x;
            std::memset(&x, 0x55, sizeof x);
            EXPECT_EQ(xdec_move_from_nrec(nullptr, &x, src, len), ZQERR_DEC_PREC_OUT_OF_LEN);
            EXPECT_EQ(xdec_bytes_of(x), (Bytes{0x80}));
            EXPECT_EQ(xdec_ref::whole(x), "");
        }
    }
    // Two lines for each length, one from each DATA_VALIDATE setting.
    EXPECT_EQ(log.lines_with("xdec_move_from_nrec error. len:22, value:{").size(), 2u);
    EXPECT_EQ(log.lines_with("xdec_move_from_nrec error. len:0, value:{0}").size(), 2u);

    xdec bad = xdec_ref::from_text("1.5");
    // Only the length is damaged; sign and counts stay, and the log line below shows them. The
    // write reports success but stores zero.
    bad.len = 0;
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    uint32_t n = 99;
    EXPECT_EQ(xdec_write_to_rec(nullptr, &bad, out, &n), 0);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(out[0], 0x80);
    EXPECT_EQ(log.lines_with("xdec_write_to_rec error. sign:193, ndigits:2, rscale:1, weight:0, len:0, value:{0}")
                  .size(),
              1u);

    /* With DATA_VALIDATE 0 the record is left alone; with 1 it becomes zero. */
    global_calc_var.data_validate = 0;
    // The two calls pass different names so that their log lines can be told apart.
    xdec_validate_for_calc(nullptr, &bad, "xdec_sub");
    EXPECT_EQ(bad.len, 0);
    EXPECT_TRUE(log.lines_with("xdec_sub error").empty());
    global_calc_var.data_validate = 1;
    xdec_validate_for_calc(nullptr, &bad, "xdec_add");
    EXPECT_EQ(bad.len, 1);
    EXPECT_EQ(xdec_bytes_of(bad), (Bytes{0x80}));
    EXPECT_EQ(log.lines_with("xdec_add error. sign:193").size(), 1u);
}

/* The action stops the process with the text as its FATAL line; the ERROR
   line before it may carry the same words. */
void expect_stop(const ziz_test::LogCapture& log, const std::function<void()>& action, const std::string& text)
{
    // The fast style forks at this point, so the child runs the action with the captured variables
    // as they are now.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The output of the child is not matched; the text is looked for in the log instead.
    EXPECT_EXIT(action(), testing::ExitedWithCode(255), "");
    int fatal = 0;
    for (const std::string& line : log.lines_with(text)) {
        // One FATAL line must hold the text. Calls that share a log therefore need texts that do
        // not occur in each other's FATAL lines.
        fatal += line.find("[FATAL]") != std::string::npos;
    }
    EXPECT_EQ(fatal, 1) << text;
}

TEST_F(XdecRecord, DataValidateTwoStopsTheProcess)
{
    ziz_test::LogCapture log;
    global_calc_var.data_validate = 2;
    const uint8_t src[24] = {0xC1, 0x02};
    expect_stop(
        log,
        [&] {
            xdec x;
            xdec_move_from_nrec(nullptr, &x, src, 22);
        },
        "xdec_move_from_nrec error");
    xdec bad = xdec_ref::from_text("1.5");
    bad.len = 30;
    expect_stop(
        log,
        [&] {
            uint8_t out[32];
            xdec_write_to_rec(nullptr, &bad, out, nullptr);
        },
        "xdec_check_format error");
    // Changes made to bad in the earlier children do not come back to this process, so the record
    // still has length 30 here.
    expect_stop(log, [&] { xdec_validate_for_calc(nullptr, &bad, "xdec_mul"); }, "xdec_mul");
}

}  // namespace
