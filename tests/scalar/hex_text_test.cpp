/* Tests of hexadecimal, base64 and ROWID text: published and hand-made
   vectors, Python's base64 and binascii as the independent reference, a
   108-bit formulation of the ROWID text, refusals with their codes and
   writes that stay inside the given sizes. */
#include "scalar/hex_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/err_catalog.h"
#include "command.h"
#include "base/text_util.h"
#include "text_ref.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The position of a character is its six-bit value: A is 0, a is 26, the digit 0 is 52 and the
// slash is 63.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Filling for output buffers. A byte that still holds it after a call was not written, which shows
// where the output ended.
constexpr char kHexGuard = '\x5A';

/* The ROWID text as one 108-bit number, six bits per character. */
std::string rowid_text_reference(uint16_t epno, uint32_t hpno, uint64_t row48)
{
    // The row number takes bits 0 to 47, hpno bits 48 to 79 and epno bits 84 to 99. Bits 80 to 83
    // stay zero so that each part begins on a character boundary: 4 characters for epno, 6 for
    // hpno and 8 for the row. The values 1, 2, 3 thus read AAAB, AAAAAC, AAAAAAAD.
    unsigned __int128 n = (static_cast<unsigned __int128>(epno) << 84) |
                          (static_cast<unsigned __int128>(hpno) << 48) |
                          (row48 & 0xFFFFFFFFFFFFull);
    std::string s(18, '?');
    // Works from the last character to the first, since the lowest six bits belong at the end.
    for (int i = 17; i >= 0; --i) {
        s[i] = kAlphabet[static_cast<unsigned>(n & 63)];
        n >>= 6;
    }
    return s;
}

/* Python's lines, each opened with '>' so that an empty one still counts. */
std::vector<std::string> python_lines(const std::string& text)
{
    std::vector<std::string> lines = ziz_test::split_lines(text);
    for (std::string& line : lines) {
        // Drops the opening mark. The guard keeps erase away from a line with nothing in it.
        if (!line.empty()) {
            line.erase(0, 1);
        }
    }
    return lines;
}

// One ROWID in its three forms: the parts, the 18 characters and the 12 big-endian bytes, with 2
// for epno, 4 for hpno and 6 for the row number.
struct RowidCase {
    uint16_t epno;
    uint32_t hpno;
    int64_t rowno;
    const char* text;
    Bytes bin;
};

TEST(RowidText, KnownValuesEncodeDecodeAndBinary)
{
    // Worked example: 0x1234 in groups of six bits is 0, 1, 8, 52, which gives the first four
    // characters ABI0. The row with all bits set shows the unused bits, because its first
    // character stays A and its fifth is only D.
    const RowidCase cases[] = {
        {1, 2, 3, "AAABAAAAACAAAAAAAD", {0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 3}},
        {0, 0, 0, "AAAAAAAAAAAAAAAAAA", Bytes(12, 0)},
        {0xFFFF, 0xFFFFFFFFu, -1, "AP//D/////////////", Bytes(12, 0xFF)},
        {0x1234,
         0x89ABCDEFu,
         0x0000BADC0FFEE0DDll,
         "ABI0CJq83vutwP/uDd",
         {0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF, 0xBA, 0xDC, 0x0F, 0xFE, 0xE0, 0xDD}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Checks the reference function against the hand-made text first, so that the random test
        // may rely on it.
        ASSERT_EQ(rowid_text_reference(c.epno, c.hpno, static_cast<uint64_t>(c.rowno)), c.text);

        char text[20];
        std::memset(text, kHexGuard, sizeof text);
        // This encoder returns 0 for success and ends the text with a NUL, so it needs 19 bytes.
        ASSERT_EQ(zqrd_base64_encode(text, sizeof text, c.epno, c.hpno, c.rowno), 0);
        EXPECT_STREQ(text, c.text);

        zqrd rd{c.epno, c.hpno, c.rowno};
        std::memset(text, kHexGuard, sizeof text);
        // Here the result is the number of characters and no terminator is added: 18 bytes are
        // enough, and the byte after them must keep the guard.
        ASSERT_EQ(zqrd_base64_from_zqrd(&rd, text, 18), 18);
        EXPECT_EQ(std::string(text, 18), c.text);
        EXPECT_EQ(text[18], kHexGuard);

        std::memset(text, kHexGuard, sizeof text);
        ASSERT_EQ(zqrd_base64_from_zqrd_bin(c.bin.data(), 12, text, 18), 18);
        EXPECT_EQ(std::string(text, 18), c.text);

        uint8_t bin[13];
        std::memset(bin, kHexGuard, sizeof bin);
        // The result counts the 12 bytes written; the thirteenth proves that nothing follows them.
        ASSERT_EQ(zqrd_base64_to_zqrd_bin(c.text, 18, bin, 12), 12);
        EXPECT_EQ(Bytes(bin, bin + 12), c.bin);
        EXPECT_EQ(bin[12], static_cast<uint8_t>(kHexGuard));

        zqrd back{};
        // The result is 12 here too, although the target is the struct with its wider row number.
        ASSERT_EQ(zqrd_base64_to_zqrd(c.text, 18, &back), 12);
        EXPECT_EQ(back.epno, c.epno);
        EXPECT_EQ(back.hpno, c.hpno);
        EXPECT_EQ(back.rowno, c.rowno);
        EXPECT_EQ(zqrd_base64_is_valid(c.text, 18, 0), 2);
    }
}

TEST(RowidText, SpecialValues)
{
    zqrd undef = zqrd_undef_create();
    EXPECT_EQ(undef.epno, 0xFFFF);
    EXPECT_EQ(undef.hpno, 0xFFFFFFFFu);
    EXPECT_EQ(undef.rowno, -1);
    zqrd zero = zqrd_zero_create();
    EXPECT_EQ(zero.epno, 0);
    EXPECT_EQ(zero.hpno, 0u);
    EXPECT_EQ(zero.rowno, 0);
    EXPECT_EQ(zqrd_dop_check_valid(), 1);

    /* Only twelve bytes of 0xFF read back as row number -1; one bit less is
       an ordinary 48-bit row number. */
    zqrd rd{};
    ASSERT_EQ(zqrd_base64_to_zqrd("AP//D/////////////", 18, &rd), 12);
    EXPECT_EQ(rd.rowno, -1);
    ASSERT_EQ(zqrd_base64_to_zqrd("AP//D////////////+", 18, &rd), 12);
    EXPECT_EQ(rd.rowno, 0xFFFFFFFFFFFEll);
    // The row bits are all ones again, but epno is 0xFFFE. The special reading as -1 does not
    // apply, and the row number is 0xFFFFFFFFFFFF.
    ASSERT_EQ(zqrd_base64_to_zqrd("AP/+D/////////////", 18, &rd), 12);
    EXPECT_EQ(rd.epno, 0xFFFE);
    EXPECT_EQ(rd.rowno, 0xFFFFFFFFFFFFll);
}

TEST(RowidText, RandomValuesRoundTripAndMatchTheBitLayout)
{
    std::mt19937_64 rng(20240611);
    for (int i = 0; i < 2000; ++i) {
        uint64_t r = rng();
        // The low 16 bits of r become epno and the next 32 hpno. The row number uses all 64 bits
        // of a second draw, so its upper 16 bits are usually set, although the text has no room
        // for them.
        zqrd rd{static_cast<uint16_t>(r), static_cast<uint32_t>(r >> 16),
                static_cast<int64_t>(rng())};
        // Exactly 18 bytes without a terminator, which is why the comparison below gives the
        // length.
        char text[18];
        ASSERT_EQ(zqrd_base64_from_zqrd(&rd, text, sizeof text), 18);
        std::string expected =
            rowid_text_reference(rd.epno, rd.hpno, static_cast<uint64_t>(rd.rowno));
        ASSERT_EQ(std::string(text, 18), expected);
        zqrd back{};
        ASSERT_EQ(zqrd_base64_to_zqrd(text, 18, &back), 12);
        // Equality looks at the low 48 bits of the row number, so the pair counts as equal
        // although the upper 16 bits were lost on the way through the text.
        EXPECT_EQ(zqrd_is_equal(&rd, &back), 1);
        EXPECT_EQ(back.rowno, rd.rowno & 0xFFFFFFFFFFFFll);
    }
}

TEST(RowidText, RefusesBadText)
{
    struct Bad {
        std::string text;
        uint32_t length;
        const char* why;
    };
    // The first three refusals come from bits that must be zero: the first character holds none of
    // the value, the second only four bits of epno, so at most 15, and the fifth only two bits of
    // hpno, so at most 3. The literal with the high byte is split because a D right behind \x80
    // would be read as a further hex digit.
    const Bad cases[] = {
        {"BAABAAAAACAAAAAAAD", 18, "first character not A"},
        {"AQABAAAAACAAAAAAAD", 18, "second character of value 16"},
        {"AAABEAAAACAAAAAAAD", 18, "fifth character of value 4"},
        {"AAABAAAAACAAAAAA=D", 18, "padding character"},
        {"AAABAAAAACAAAAAAA-", 18, "character outside the alphabet"},
        {std::string("AAABAAAA\0CAAAAAAAD", 18), 18, "NUL inside"},
        {"AAABAAAAACAAAAAA\x80"
         "D",
         18, "high byte"},
        {"AAABAAAAACAAAAAAA", 17, "17 characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        uint8_t bin[12];
        std::memset(bin, kHexGuard, sizeof bin);
        EXPECT_EQ(zqrd_base64_to_zqrd_bin(c.text.data(), c.length, bin, sizeof bin), -1);
        zqrd rd{};
        EXPECT_EQ(zqrd_base64_to_zqrd(c.text.data(), c.length, &rd), -1);
    }
}

TEST(RowidText, ValidityTestChecksLengthFlagAndAlphabetOnly)
{
    struct Case {
        const char* text;
        uint32_t length;
        int32_t flag;
        int32_t expected;
    };
    // A flag of 1 gives 0 even for a good text. The result 2 does not promise that decoding works,
    // so a caller still has to check the decoder's own result.
    const Case cases[] = {
        {"AAABAAAAACAAAAAAAD", 18, 0, 2},
        {"BAABAAAAACAAAAAAAD", 18, 0, 2}, /* alphabet only: decoding refuses it */
        {"AAABAAAAACAAAAAAAD", 18, 1, 0},
        {"AAABAAAAACAAAAAAA", 17, 0, 0},
        {"AAABAAAAACAAAAAAADA", 19, 0, 0},
        {"AAABAAAAACAAAA=AAD", 18, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zqrd_base64_is_valid(c.text, c.length, c.flag), c.expected);
    }
}

TEST(RowidText, EncodersStayInsideTheirCapacity)
{
    zqrd rd{1, 2, 3};
    char text[20];
    std::memset(text, kHexGuard, sizeof text);
    // The two encoders refuse differently: one returns 0 characters for 17 bytes of room, the
    // other -1 for 18, because its terminator needs a nineteenth.
    EXPECT_EQ(zqrd_base64_from_zqrd(&rd, text, 17), 0);
    EXPECT_EQ(zqrd_base64_encode(text, 18, 1, 2, 3), -1);
    for (char c : text) {
        ASSERT_EQ(c, kHexGuard);
    }
    uint8_t bin[12];
    std::memset(bin, kHexGuard, sizeof bin);
    // One byte short of 12 must be refused before anything is written, as the loop below confirms.
    EXPECT_EQ(zqrd_base64_to_zqrd_bin("AAABAAAAACAAAAAAAD", 18, bin, 11), -1);
    for (uint8_t b : bin) {
        ASSERT_EQ(b, static_cast<uint8_t>(kHexGuard));
    }
}

TEST(RowidOrder, ComparesPartsUnsignedWithUndefinedLast)
{
    const zqrd undef = zqrd_undef_create();
    struct Case {
        zqrd a;
        zqrd b;
        int32_t cmp;
        int32_t equal;
    };
    // Order and equality do not use the same bits. zqrd_cmp takes the whole 64-bit row number,
    // while zqrd_is_equal takes 48 bits, so 0x0001000000000005 and 5 are equal yet compare as 1.
    // Code that needs both must not derive one from the other. The undefined row number -1 sorts
    // last because it is compared as unsigned.
    const Case cases[] = {
        {{1, 2, 3}, {1, 2, 3}, 0, 1},
        {{1, 2, 3}, {1, 2, 4}, -1, 0},
        {{1, 3, 0}, {1, 2, 9}, 1, 0},
        {{0, 0xFFFFFFFFu, 0}, {1, 0, 0}, -1, 0},
        {{0xFFFF, 0xFFFFFFFFu, 0xFFFFFFFFFFFFll}, undef, -1, 1}, /* equal in 48 bits */
        {{0xFFFE, 0, 0}, undef, -1, 0},
        {{0, 0, 0x0001000000000005ll}, {0, 0, 5}, 1, 1},
        {undef, undef, 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zqrd_cmp(&c.a, &c.b), c.cmp);
        // Swapping the arguments must flip the sign, or sorting with this function would be
        // inconsistent.
        EXPECT_EQ(zqrd_cmp(&c.b, &c.a), -c.cmp);
        EXPECT_EQ(zqrd_is_equal(&c.a, &c.b), c.equal);
    }
}

// The four layout numbers, the parts and the packed 64-bit word that must come from them.
// epno_bits counts from the top of the word and real_bits from the bottom; hpno gets what is left
// between.
struct OldCase {
    uint32_t epno_bits;
    uint32_t real_bits;
    uint32_t max_hpno;
    uint32_t max_epno;
    zqrd rd;
    uint64_t word;
};

TEST(OldRowid, PacksAndUnpacksByTheLayoutNumbers)
{
    // With 4 and 44 bits, 16 remain for hpno: 3, 0xBEEF and 7 pack to 0x3 BEEF 00000000007. With 2
    // and 44 bits, hpno has 18 bits, and epno 2 is binary 10, so the word is all ones except for
    // its second-highest bit.
    const OldCase cases[] = {
        {0, 48, 0xFFFE, 0, {0, 0x1234, 5}, 0x1234000000000005ull},
        {0, 48, 0xFFFE, 0, {0, 0xFFFE, 0xFFFFFFFFFFFFll}, 0xFFFEFFFFFFFFFFFFull},
        {4, 48, 0x0FFF, 0x0F, {0xA, 0x123, 7}, 0xA123000000000007ull},
        {4, 44, 0xFFFF, 0x0F, {0x3, 0xBEEF, 7}, 0x3BEEF00000000007ull},
        {2, 44, 0x3FFFF, 0x3, {0x2, 0x3FFFF, 0xFFFFFFFFFFFll}, 0xBFFFFFFFFFFFFFFFull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        uint64_t word = 0;
        ASSERT_EQ(zqrd_to_old_rowid(c.epno_bits, c.real_bits, c.max_hpno, c.max_epno, &c.rd, &word),
                  0);
        EXPECT_EQ(word, c.word);

        uint8_t bin[12];
        // Takes the 12 bytes from the reference text, so the binary packer gets input that did not
        // pass through the struct packer.
        zqrd_base64_to_zqrd_bin(rowid_text_reference(c.rd.epno, c.rd.hpno, c.rd.rowno).c_str(), 18,
                                bin, 12);
        // Cleared again, so that the second packer cannot pass on the result of the first.
        word = 0;
        ASSERT_EQ(
            zqrd_bin_to_old_rowid(c.epno_bits, c.real_bits, c.max_hpno, c.max_epno, bin, &word), 0);
        EXPECT_EQ(word, c.word);

        // The nines differ from the expected parts, so a field left unset would be seen.
        zqrd back{9, 9, 9};
        ASSERT_EQ(
            zqrd_from_old_rowid(c.epno_bits, c.real_bits, c.max_hpno, c.max_epno, c.word, &back),
            0);
        EXPECT_EQ(back.epno, c.rd.epno);
        EXPECT_EQ(back.hpno, c.rd.hpno);
        EXPECT_EQ(back.rowno, c.rd.rowno);

        uint8_t out[13];
        std::memset(out, kHexGuard, sizeof out);
        ASSERT_EQ(
            zqrd_bin_from_old_rowid(c.epno_bits, c.real_bits, c.max_hpno, c.max_epno, c.word, out),
            0);
        EXPECT_EQ(Bytes(out, out + 12), Bytes(bin, bin + 12));
        EXPECT_EQ(out[12], static_cast<uint8_t>(kHexGuard));
    }
}

TEST(OldRowid, LayoutOfAPlainServer)
{
    /* Neither MPP nor the 44-bit mode: no first part, 16 bits of second part. */
    uint32_t b1 = utl_rowid_get_n_bits_for_epno_org(16, 0, 0);
    uint32_t r = utl_rowid_get_n_bits_for_real_org(0, 0, 0);
    uint32_t max_h = utl_rowid_get_max_hpno_org(16, 0, 0);
    uint32_t max_e = utl_rowid_get_max_epno_org(b1, 0, 0);
    zqrd rd{0, 0xABCD, 0x123456789ABCll};
    uint64_t word = 0;
    ASSERT_EQ(zqrd_to_old_rowid(b1, r, max_h, max_e, &rd, &word), 0);
    // No bits for epno, 16 for hpno and 48 for the row number: 0xABCD stands directly before
    // 123456789ABC.
    EXPECT_EQ(word, 0xABCD123456789ABCull);
}

TEST(OldRowid, OutOfRange)
{
    /* Packing refuses a part above its largest value. */
    const zqrd too_big[] = {{0, 0x1000, 1}, {0x10, 0, 1}, zqrd_undef_create()};
    for (const auto& rd : too_big) {
        uint64_t word = 77;
        EXPECT_EQ(zqrd_to_old_rowid(4, 48, 0x0FFF, 0x0F, &rd, &word), ZQERR_ROWID_OUT_OF_RANGE);
        // A refusal leaves the word as it was, so callers have to look at the code and not at the
        // word.
        EXPECT_EQ(word, 77u);
    }
    uint8_t undef_bin[12];
    std::memset(undef_bin, 0xFF, sizeof undef_bin);
    uint64_t word = 77;
    // Twelve bytes of 0xFF are the undefined ROWID in binary. Its hpno of 0xFFFFFFFF is above the
    // limit 0xFFFE, so it cannot be packed either.
    EXPECT_EQ(zqrd_bin_to_old_rowid(0, 48, 0xFFFE, 0, undef_bin, &word),
              ZQERR_ROWID_OUT_OF_RANGE);

    /* Unpacking a part above its largest value gives the zero ROWID. */
    const uint64_t words[] = {0xFFFF000000000001ull, 0xF000000000000001ull};
    // The three arrays run in parallel. The first word has no epno bits and an hpno of 0xFFFF, one
    // above the limit; the second has hpno 0 but an epno of 15, above the limit 7.
    const uint32_t max_e[] = {0, 0x7};
    const uint32_t bits[] = {0, 4};
    for (int i = 0; i < 2; ++i) {
        zqrd rd{5, 5, 5};
        // Unlike packing, unpacking reports success here, so a caller cannot tell such a word from
        // one that really holds zeros.
        ASSERT_EQ(zqrd_from_old_rowid(bits[i], 48, 0xFFFE, max_e[i], words[i], &rd), 0);
        EXPECT_EQ(rd.epno, 0);
        EXPECT_EQ(rd.hpno, 0u);
        EXPECT_EQ(rd.rowno, 0);
        uint8_t bin[12];
        ASSERT_EQ(zqrd_bin_from_old_rowid(bits[i], 48, 0xFFFE, max_e[i], words[i], bin), 0);
        EXPECT_EQ(Bytes(bin, bin + 12), Bytes(12, 0));
    }
}

TEST(HexText, WritesUpperCaseDigitsWithOrWithoutPrefix)
{
    struct Case {
        Bytes bytes;
        const char* with;
        const char* without;
    };
    // The empty value still gets its prefix when one is asked for, and input bytes of zero are
    // written as 00 instead of being dropped.
    const Case cases[] = {
        {{0xAB, 0x01}, "0xAB01", "AB01"},
        {{}, "0x", ""},
        {{0x00, 0xFF, 0x7F, 0x80, 0x0a}, "0x00FF7F800A", "00FF7F800A"},
    };
    for (const auto& c : cases) {
        char text[16];
        std::memset(text, kHexGuard, sizeof text);
        ASSERT_EQ(nbin_to_char(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), text), 0);
        EXPECT_STREQ(text, c.with);
        // The byte behind the terminator must be untouched, so the function needs two characters
        // for each byte, the terminator and two more for the prefix.
        EXPECT_EQ(text[std::strlen(c.with) + 1], kHexGuard);
        std::memset(text, kHexGuard, sizeof text);
        ASSERT_EQ(
            nbin_to_char_without_ox(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), text),
            0);
        EXPECT_STREQ(text, c.without);
        EXPECT_EQ(text[std::strlen(c.without) + 1], kHexGuard);
    }
}

TEST(HexText, DigitFunctionsOverEveryByte)
{
    for (int b = 0; b < 256; ++b) {
        char two[2];
        // Writes exactly two characters and no terminator, so the comparison gives the length.
        convert_str(static_cast<uint8_t>(b), two);
        char ref[3];
        std::snprintf(ref, sizeof ref, "%02X", b);
        ASSERT_EQ(std::string(two, 2), ref);

        char c = static_cast<char>(b);
        char digit[2] = {c, '\0'};
        char* end = nullptr;
        long v = std::strtol(digit, &end, 16);
        // strtol stands in as the judge of what a digit is. With a single character it moves end
        // forward only if that character is a hex digit; a sign or a space alone leaves end at the
        // start.
        bool is_digit = b != 0 && end == digit + 1 && std::isxdigit(b);
        // 0xFFFF marks a character that is no digit. It cannot be mistaken for a result, since
        // those run from 0 to 15.
        ASSERT_EQ(convert_hex(c), is_digit ? static_cast<uint16_t>(v) : 0xFFFF) << b;
    }
}

TEST(HexText, PairDecoder)
{
    struct Case {
        const char* text;
        uint32_t length;
        int32_t rc;
        Bytes bytes;
    };
    // This decoder works on whole pairs from the left and expects no prefix. A null text succeeds
    // with no bytes.
    const Case cases[] = {
        {"abCD", 4, 0, {0xAB, 0xCD}},
        {"abcd", 0, 0, {0xAB, 0xCD}}, /* 0: up to the NUL */
        {"abc", 3, 0, {0xAB}},        /* odd last digit ignored */
        {"abcz", 3, 0, {0xAB}},       /* the ignored digit is not read */
        {"a", 1, 0, {}},
        {"ab12", 2, 0, {0xAB}},
        {"zz", 2, ZQERR_INVALID_HEX_DIGITS, {}},
        {"0x12", 4, ZQERR_INVALID_HEX_DIGITS, {}}, /* no prefix here */
        {nullptr, 4, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text == nullptr ? "null" : c.text);
        uint8_t out[8];
        std::memset(out, kHexGuard, sizeof out);
        // The 99 shows whether the count is really stored, also for inputs that give no bytes.
        uint32_t count = 99;
        ASSERT_EQ(nbin_from_char_low_with_len(c.text, c.length, out, &count), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(Bytes(out, out + count), c.bytes);
            EXPECT_EQ(out[count], static_cast<uint8_t>(kHexGuard));
        }
    }
    uint8_t out[4];
    uint32_t count = 0;
    // The variant without a length reads up to the terminator.
    ASSERT_EQ(nbin_from_char_low("0102", out, &count), 0);
    EXPECT_EQ(Bytes(out, out + count), (Bytes{1, 2}));
}

// A text, whether a leading 0x may be skipped (prefix 1), the expected code and the decoded bytes.
struct ValueCase {
    std::string text;
    int32_t prefix;
    int32_t rc;
    Bytes bytes;
};

std::vector<ValueCase> value_cases()
{
    // Shared by the copying and the in-place decoder, which must agree. An odd number of digits is
    // completed on the left, so ABC gives 0A BC, whereas the pair decoder drops the last digit.
    // Prefix 1 permits 0x but does not demand it; with prefix 0 the x is an invalid digit. Nothing
    // after 0x counts as empty, and trailing spaces are refused.
    return {
        {"ABC", 1, 0, {0x0A, 0xBC}},
        {"0xab01", 1, 0, {0xAB, 0x01}},
        {"0XFF", 1, 0, {0xFF}},
        {"0x1", 1, 0, {0x01}},
        {"0x", 1, ZQERR_TRY_CONVERT_EMPTY_STRING, {}},
        {"", 1, ZQERR_TRY_CONVERT_EMPTY_STRING, {}},
        {"", 0, ZQERR_TRY_CONVERT_EMPTY_STRING, {}},
        {"0x12", 0, ZQERR_INVALID_HEX_DIGITS, {}},
        {"0012", 1, 0, {0x00, 0x12}},
        {"1G", 1, ZQERR_INVALID_HEX_DIGITS, {}},
        {"G12", 1, ZQERR_INVALID_HEX_DIGITS, {}},
        {"12 ", 1, ZQERR_INVALID_HEX_DIGITS, {}},
    };
}

TEST(HexText, ValueDecoder)
{
    for (const auto& c : value_cases()) {
        SCOPED_TRACE(c.text + " prefix " + std::to_string(c.prefix));
        // Room for a 4-byte count followed by the decoded bytes, the form in which this decoder
        // stores its result.
        uint8_t value[16];
        std::memset(value, kHexGuard, sizeof value);
        ASSERT_EQ(
            nbin_from_char_ex(c.text.data(), static_cast<uint32_t>(c.text.size()), value, c.prefix),
            c.rc);
        if (c.rc < 0) {
            for (uint8_t b : value) {
                ASSERT_EQ(b, static_cast<uint8_t>(kHexGuard)); /* left as it was */
            }
            continue;
        }
        uint32_t count = 0;
        // The count is copied out bytewise because a byte array need not be aligned for a 32-bit
        // read.
        std::memcpy(&count, value, 4);
        ASSERT_EQ(count, c.bytes.size());
        EXPECT_EQ(Bytes(value + 4, value + 4 + count), c.bytes);
        EXPECT_EQ(value[4 + count], static_cast<uint8_t>(kHexGuard));
        if (c.prefix == 1) {
            uint8_t again[16];
            // The short form takes a NUL-terminated text and allows the prefix, so it must store
            // the same count and bytes as the long form with prefix 1.
            EXPECT_EQ(nbin_from_char(c.text.c_str(), again), c.rc);
            EXPECT_EQ(std::memcmp(again, value, 4 + count), 0);
        }
    }
}

TEST(HexText, ValueDecoderLengthLimit)
{
    // Four bytes of count, the longest value of 32767 bytes and one more byte that must still be 0
    // afterwards.
    std::vector<uint8_t> value(4 + 32767 + 1, 0);
    std::string digits(NBIN_MAX_DIGITS, 'f');
    ASSERT_EQ(
        nbin_from_char_ex(digits.data(), static_cast<uint32_t>(digits.size()), value.data(), 0), 0);
    uint32_t count = 0;
    std::memcpy(&count, value.data(), 4);
    EXPECT_EQ(count, 32767u);
    EXPECT_EQ(value[4 + 32766], 0xFF);
    EXPECT_EQ(value[4 + 32767], 0);

    // One digit above the limit is refused as too long, even though every digit is valid.
    digits.push_back('f');
    EXPECT_EQ(
        nbin_from_char_ex(digits.data(), static_cast<uint32_t>(digits.size()), value.data(), 0),
        ZQERR_TOO_LONG_STRING);
    // The limit counts digits only: with 0x in front the text is two characters longer and is
    // still accepted.
    std::string prefixed = "0x" + std::string(NBIN_MAX_DIGITS, '1');
    EXPECT_EQ(nbin_from_char(prefixed.c_str(), value.data()), 0);
}

TEST(HexText, InPlaceDecoder)
{
    for (const auto& c : value_cases()) {
        SCOPED_TRACE(c.text + " prefix " + std::to_string(c.prefix));
        std::vector<uint8_t> out(16, static_cast<uint8_t>(kHexGuard));
        uint32_t count = 99;
        // This decoder stores the bare bytes and returns their number through the pointer, with no
        // 4-byte count in front.
        ASSERT_EQ(nbin_from_char_ex2(c.text.data(), static_cast<uint32_t>(c.text.size()), c.prefix,
                                     out.data(), 0, &count),
                  c.rc);
        if (c.rc >= 0) {
            EXPECT_EQ(Bytes(out.begin(), out.begin() + count), c.bytes);
            EXPECT_EQ(out[count], static_cast<uint8_t>(kHexGuard));
        }
    }
    /* Decoding into the text itself, odd and even, with and without prefix;
       a long text is beyond the limit of the copying decoder. */
    std::mt19937 rng(7);
    for (size_t digits : {size_t{1}, size_t{2}, size_t{7}, size_t{64}, size_t{70001}}) {
        for (int prefix = 0; prefix < 2; ++prefix) {
            std::string text = prefix != 0 ? "0x" : "";
            for (size_t i = 0; i < digits; ++i) {
                // The 22 characters hold the letters in both cases, so mixed case is tested as
                // well.
                text.push_back("0123456789abcdefABCDEF"[rng() % 22]);
            }
            std::string work = text;
            // Builds the expected bytes from the digits without the prefix and, for an odd number,
            // with a zero in front: 7 digits become 8 and give 4 bytes.
            std::string odd = (digits % 2 != 0 ? "0" : "") + text.substr(prefix != 0 ? 2 : 0);
            Bytes expected;
            for (size_t i = 0; i < odd.size(); i += 2) {
                expected.push_back(static_cast<uint8_t>(std::stoul(odd.substr(i, 2), nullptr, 16)));
            }
            uint32_t count = 0;
            // Output and input share the same memory. This can work from front to back because a
            // byte never lands beyond the digits it comes from: without a prefix, byte i of an
            // even text comes from positions 2i and 2i + 1. The expected bytes were therefore
            // taken from the separate copy in text.
            ASSERT_EQ(nbin_from_char_ex2(work.data(), static_cast<uint32_t>(work.size()), prefix,
                                         reinterpret_cast<uint8_t*>(work.data()), 0, &count),
                      0);
            ASSERT_EQ(count, expected.size());
            EXPECT_EQ(Bytes(work.begin(), work.begin() + count), expected);
        }
    }
}

TEST(HexText, RandomRoundTripsAgainstBinascii)
{
    std::mt19937 rng(11);
    std::vector<Bytes> samples;
    std::string args;
    for (int i = 0; i < 60; ++i) {
        Bytes b(rng() % 40);
        for (auto& x : b) {
            x = static_cast<uint8_t>(rng());
        }
        // The x in front keeps an empty sample visible as an argument; the script cuts it off
        // again with a[1:].
        args += " x" + ziz_test::hex(b);
        samples.push_back(b);
    }
    std::string out = ziz_test::run_command(
        "python3 -c 'import sys,binascii\nfor a in sys.argv[1:]: "
        "print(\">\" + binascii.hexlify(bytes.fromhex(a[1:])).decode().upper())'" +
        args);
    std::vector<std::string> lines = python_lines(out);
    ASSERT_EQ(lines.size(), samples.size()) << "python3 is needed for this test";
    for (size_t i = 0; i < samples.size(); ++i) {
        const Bytes& b = samples[i];
        // Two digits for each byte, two characters for the prefix and one for the terminator.
        std::vector<char> text(2 * b.size() + 3);
        ASSERT_EQ(nbin_to_char(b.data(), static_cast<uint32_t>(b.size()), text.data()), 0);
        ASSERT_EQ(std::string(text.data()), "0x" + lines[i]);
        uint8_t value[4 + 40];
        // An empty sample prints as a bare 0x, which reads back with the code for an empty string.
        // The value must still hold a count of 0, as the comparison below expects.
        ASSERT_EQ(nbin_from_char(text.data(), value), b.empty() ? ZQERR_TRY_CONVERT_EMPTY_STRING : 0);
        uint32_t count = 0;
        std::memcpy(&count, value, 4);
        EXPECT_EQ(Bytes(value + 4, value + 4 + count), b);
    }
}

TEST(BinaryIntegers, BigEndianTailWithZeroLeadingBytes)
{
    struct Case {
        Bytes bytes;
        uint32_t width;
        int32_t rc;
        uint64_t value;
    };
    // Bytes in front of the last width bytes must be zero, or the number overflows. A shorter
    // value counts as padded with zeros in front, an empty one is 0, and a width of 0 accepts
    // nothing but zero. Widths above 8 are allowed as long as the number itself fits in 64 bits.
    const Case cases[] = {
        {{0x01, 0x02}, 4, 0, 0x0102},
        {{0x00, 0x00, 0x01, 0x02}, 2, 0, 0x0102},
        {{0x01, 0x00, 0x01, 0x02}, 2, ZQERR_DATA_OVERFLOW, 0},
        {{0xFF}, 1, 0, 0xFF},
        {{}, 4, 0, 0},
        {{0x00, 0x80, 0, 0, 0, 0, 0, 0, 0x01}, 8, 0, 0x8000000000000001ull},
        {{0x00, 0x80, 0, 0, 0, 0, 0, 0, 0x01}, 12, 0, 0x8000000000000001ull},
        {{0x01, 0x80, 0, 0, 0, 0, 0, 0, 0x01}, 8, ZQERR_DATA_OVERFLOW, 0},
        {{0x00}, 0, 0, 0},
        {{0x05}, 0, ZQERR_DATA_OVERFLOW, 0},
    };
    for (const auto& c : cases) {
        uint64_t v = 12345;
        ASSERT_EQ(nbin_to_int_by_ntype_len(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()),
                                           c.width, &v),
                  c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(v, c.value);
        }
    }
}

TEST(BinaryIntegers, SignedSixtyFourBits)
{
    struct Case {
        Bytes bytes;
        int32_t rc;
        int64_t value;
    };
    // Eight bytes are taken as the bit pattern of the signed number, so eight times 0xFF is -1.
    // Fewer bytes are not extended by their sign: FF FE is 65534, not -2.
    const Case cases[] = {
        {{0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}, 0, 0x123456789ABCDEF0ll},
        {{0x01, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}, ZQERR_DATA_OVERFLOW, 0},
        {Bytes(8, 0xFF), 0, -1},
        {{0x80, 0, 0, 0, 0, 0, 0, 0}, 0, INT64_MIN},
        {{0xFF, 0xFE}, 0, 0xFFFE},
        {{}, 0, 0},
    };
    for (const auto& c : cases) {
        int64_t v = 12345;
        ASSERT_EQ(nbin_to_lint64(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &v), c.rc);
        // On overflow the output must keep the value it had before the call.
        EXPECT_EQ(v, c.rc == 0 ? c.value : 12345);
    }
}

TEST(Base64, PublishedVectors)
{
    struct Case {
        std::string in;
        const char* out;
    };
    // The last row reaches the end of the alphabet: FF FF FE splits into 63, 63, 63 and 62. The
    // single NUL is built with a length, because a plain literal would end before it.
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"abc", "YWJj"},
        {std::string(1, '\0'), "AA=="},
        {"\xFF\xFF\xFE", "///+"},
    };
    for (const auto& c : cases) {
        char text[16];
        std::memset(text, kHexGuard, sizeof text);
        int32_t n = base64_encode(reinterpret_cast<const uint8_t*>(c.in.data()),
                                  static_cast<uint32_t>(c.in.size()), text, sizeof text);
        // The result counts the characters, padding included and terminator left out.
        EXPECT_EQ(n, static_cast<int32_t>(std::strlen(c.out)));
        EXPECT_STREQ(text, c.out);
    }
}

TEST(Base64, CapacityMustHoldTheWholeText)
{
    const uint8_t data[] = {'f', 'o', 'o', 'b'};
    for (uint32_t len = 0; len <= 4; ++len) {
        // Every started group of three bytes takes four characters, plus the terminator: 4 bytes
        // make two groups and need 9.
        uint32_t needed = 4 * ((len + 2) / 3) + 1;
        char text[16];
        std::memset(text, kHexGuard, sizeof text);
        // One byte too few gives 0 and writes nothing, not even a shortened text.
        EXPECT_EQ(base64_encode(data, len, text, needed - 1), 0);
        for (char c : text) {
            ASSERT_EQ(c, kHexGuard);
        }
        // For empty data the result is 0 as well, the same as a refusal. Only the terminator in
        // the buffer tells the two apart.
        EXPECT_EQ(base64_encode(data, len, text, needed), static_cast<int32_t>(needed - 1));
        EXPECT_EQ(text[needed - 1], '\0');
        EXPECT_EQ(text[needed], kHexGuard);
    }
}

TEST(Base64, RandomDataAgainstPython)
{
    std::mt19937 rng(3);
    std::vector<Bytes> samples;
    std::string args;
    for (int i = 0; i < 80; ++i) {
        // Lengths from 0 to 69 cover all three remainders by three, and with them each kind of
        // padding.
        Bytes b(rng() % 70);
        for (auto& x : b) {
            x = static_cast<uint8_t>(rng());
        }
        args += " x" + ziz_test::hex(b);
        samples.push_back(b);
    }
    std::string out = ziz_test::run_command(
        "python3 -c 'import sys,base64\nfor a in sys.argv[1:]: "
        "print(\">\" + base64.b64encode(bytes.fromhex(a[1:])).decode())'" +
        args);
    std::vector<std::string> lines = python_lines(out);
    ASSERT_EQ(lines.size(), samples.size()) << "python3 is needed for this test";
    for (size_t i = 0; i < samples.size(); ++i) {
        // Exactly the size needed, so this also shows that the encoder asks for no spare room.
        std::vector<char> text(4 * ((samples[i].size() + 2) / 3) + 1);
        int32_t n = base64_encode(samples[i].data(), static_cast<uint32_t>(samples[i].size()),
                                  text.data(), static_cast<uint32_t>(text.size()));
        // The string is built from the returned length, so a wrong count fails here just like a
        // wrong character.
        EXPECT_EQ(std::string(text.data(), n), lines[i]);
    }
}

}  // namespace
