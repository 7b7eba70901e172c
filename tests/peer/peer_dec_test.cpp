/* The peer's exact decimals: the stored forms of the documented examples
   written and read back, rounding to a column's precision and scale, and
   the texts and bytes it refuses. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peer_dec.h"

namespace {

using ziz_peer::PeerDec;

// Checks the peer's decimal code through two helpers that turn a text into stored bytes shown as
// hex, and stored bytes back into text. Both give the word refused when a step fails, so one
// string comparison covers success and failure alike. The tests walk tables of cases for the
// stored form, the text form, column fitting and bad bytes, and print the input with a failed
// check.
std::string peer_dec_hex_of(const std::string& text)
{
    PeerDec d;
    std::string out;
    if (!ziz_peer::peer_dec_parse(text, &d) || !ziz_peer::peer_dec_to_stored(d, &out))
        return "refused";
    static const char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (const char c : out) {
        if (!hex.empty())
            hex += ' ';
        hex += kHex[static_cast<uint8_t>(c) >> 4];
        hex += kHex[static_cast<uint8_t>(c) & 15];
    }
    return hex;
}

std::string peer_dec_text_of_bytes(const std::vector<uint8_t>& bytes)
{
    PeerDec d;
    return ziz_peer::peer_dec_from_stored(bytes.data(), bytes.size(), &d) ? ziz_peer::peer_dec_text(d) : "refused";
}

TEST(PeerDec, StoredFormsOfTheDocumentedValuesGoBothWays)
{
    // The bytes repeat the hex so that reading is tested against fixed input, not against what the
    // writer just produced.
    struct Case {
        const char* text;
        const char* hex;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"0", "80", {0x80}},
        {"1", "C1 02", {0xC1, 0x02}},
        {"-1", "3E 64 66", {0x3E, 0x64, 0x66}},
        {"1.5", "C1 02 33", {0xC1, 0x02, 0x33}},
        {"-1.5", "3E 64 33 66", {0x3E, 0x64, 0x33, 0x66}},
        {"-1.55", "3E 64 2E 66", {0x3E, 0x64, 0x2E, 0x66}},
        {"-1.01", "3E 64 64 66", {0x3E, 0x64, 0x64, 0x66}},
        {"12.5", "C1 0D 33", {0xC1, 0x0D, 0x33}},
        {"0.05", "C0 06", {0xC0, 0x06}},
        {"100", "C2 02", {0xC2, 0x02}},
        {"-9223372036854775808", "35 5C 4F 44 1D 62 21 2F 18 2B 5D 66",
         {0x35, 0x5C, 0x4F, 0x44, 0x1D, 0x62, 0x21, 0x2F, 0x18, 0x2B, 0x5D, 0x66}},
        {"9223372036854775808", "CA 0A 17 22 49 04 45 37 4E 3B 09",
         {0xCA, 0x0A, 0x17, 0x22, 0x49, 0x04, 0x45, 0x37, 0x4E, 0x3B, 0x09}},
        {"18446744073709551615", "CA 13 2D 44 2D 08 26 0A 38 11 10",
         {0xCA, 0x13, 0x2D, 0x44, 0x2D, 0x08, 0x26, 0x0A, 0x38, 0x11, 0x10}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(peer_dec_hex_of(c.text), c.hex) << c.text;
        EXPECT_EQ(peer_dec_text_of_bytes(c.bytes), c.text) << c.hex;
    }
    /* 38 digits of a negative value end in 102 at byte 21; forty digits
       fill the 21 bytes, and a negative one then has no end byte. */
    EXPECT_EQ(peer_dec_hex_of("-1234567890123456789012345678.0123456789"),
              "31 59 43 2D 17 0B 59 43 2D 17 0B 59 43 2D 17 64 4E 38 22 0C 66");
    EXPECT_EQ(peer_dec_text_of_bytes({0x31, 0x59, 0x43, 0x2D, 0x17, 0x0B, 0x59, 0x43, 0x2D, 0x17, 0x0B, 0x59,
                                      0x43, 0x2D, 0x17, 0x64, 0x4E, 0x38, 0x22, 0x0C, 0x66}),
              "-1234567890123456789012345678.0123456789");
    const std::string forty = "1234567890123456789012345678.901234567891";
    // Forty digits make 20 groups, and with the exponent byte 21 bytes: two hex characters each
    // plus 20 spaces is 62.
    EXPECT_EQ(peer_dec_hex_of(forty).size(), 21u * 3 - 1);
    PeerDec d;
    std::string s;
    // The negative value goes through the raw bytes because the check concerns the last one: it
    // must be a digit group, not the end mark, and reading must still accept a form without that
    // mark.
    ASSERT_TRUE(ziz_peer::peer_dec_parse("-" + forty, &d));
    ASSERT_TRUE(ziz_peer::peer_dec_to_stored(d, &s));
    ASSERT_EQ(s.size(), 21u);
    EXPECT_NE(static_cast<uint8_t>(s.back()), 102);
    EXPECT_EQ(peer_dec_text_of_bytes(std::vector<uint8_t>(s.begin(), s.end())), "-" + forty);
}

TEST(PeerDec, TextsAreReadExactlyAndWrittenPlainly)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Every result is the shortest plain text, so signs of zero, padding zeros and exponents
    // disappear.
    for (const Case& c : {Case{"4180.00", "4180"}, Case{"+007.50", "7.5"}, Case{"-0.000", "0"},
                          Case{"1e+20", "100000000000000000000"}, Case{"1.25E-3", "0.00125"},
                          Case{".5", "0.5"}, Case{"5.", "5"}}) {
        PeerDec d;
        ASSERT_TRUE(ziz_peer::peer_dec_parse(c.in, &d)) << c.in;
        EXPECT_EQ(ziz_peer::peer_dec_text(d), c.out) << c.in;
    }
    // Covers missing digits before or after the exponent mark, a second sign or point, and
    // leftovers such as the trailing space, which fail because the whole text must be used up.
    for (const char* bad : {"", "-", ".", "1.2.3", "abc", "1e", "--1", "1 ", "0x10"}) {
        PeerDec d;
        EXPECT_FALSE(ziz_peer::peer_dec_parse(bad, &d)) << bad;
    }
}

TEST(PeerDec, ValuesAreFittedToTheColumnHalfAwayFromZero)
{
    struct Case {
        const char* in;
        uint32_t precision;
        uint32_t scale;
        const char* out; /* nullptr: too many integer digits */
    };
    // 1.0049 must give 1: only the first dropped digit, 4, decides, whereas rounding one digit at
    // a time would reach 1.01. The last case has precision 0 and 42 digits, so four are dropped,
    // the 9 among them rounds up and four zeros take their place.
    const Case cases[] = {
        {"1.005", 10, 2, "1.01"},
        {"-1.005", 10, 2, "-1.01"},
        {"1.0049", 10, 2, "1"},
        {"99.995", 5, 2, "100"},
        {"999.995", 5, 2, nullptr},
        {"0.004", 10, 2, "0"},
        {"-0.006", 10, 2, "-0.01"},
        {"1234567890123456.78915", 20, 4, "1234567890123456.7892"},
        {"12345678901234567.1", 20, 4, nullptr},
        {"123456789012345678901234567890123456789012", 0, 0, "123456789012345678901234567890123456790000"},
    };
    for (const Case& c : cases) {
        PeerDec d;
        ASSERT_TRUE(ziz_peer::peer_dec_parse(c.in, &d)) << c.in;
        const bool fits = ziz_peer::peer_dec_fit(&d, c.precision, c.scale);
        EXPECT_EQ(fits, c.out != nullptr) << c.in;
        // The text is compared only after a fit, as a refused value has no expected text.
        if (fits && c.out != nullptr) {
            EXPECT_EQ(ziz_peer::peer_dec_text(d), c.out) << c.in;
        }
    }
}

TEST(PeerDec, BytesThatAreNoStoredFormAreRefused)
{
    // In order: no bytes, 22 bytes, a zero with a tail, no group, a group byte too low (0 - 1 =
    // -1) and too high (102 - 1 = 101), a negative form without its end byte, one with nothing but
    // the end byte, and a negative group of 101 - 1 = 100.
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        std::vector<uint8_t>(22, 0xC1),
        {0x80, 0x01},
        {0xC1},
        {0xC1, 0x00},
        {0xC1, 0x66},
        {0x3E, 0x64},
        {0x3E, 0x66},
        {0x3E, 0x01, 0x66},
    };
    for (const std::vector<uint8_t>& b : bad)
        EXPECT_EQ(peer_dec_text_of_bytes(b), "refused") << b.size();
}

}  // namespace
