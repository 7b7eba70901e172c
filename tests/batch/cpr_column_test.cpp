/* Compact stored forms of compressed columns: hand-written golden bytes for
   the 6-bit packing, the word dictionary, DOUBLE, DATE, decimal and bitmap
   forms; round trips of every byte and of random texts; zlib itself as the
   independent reader of binary streams; malformed stored bytes refused. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "batch/dta_cpr.h"
#include "common/compress.h"
#include "scalar/zqdt.h"
#include "seam.h"
#include "test_paths.h"
#include "batch_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Packs values into their compact stored forms, compares the bytes with literal ones and unpacks
// them again. pack6 and unpack wrap the text codec, where form 1 is the six-bit packing and form 2
// the word codes; float_form does the same for DOUBLE. The word dictionary and the zlib adapter
// are global state, so their tests run in fixtures that set them up before and release them after.
// Malformed input must give an error status, not a partial success.
Bytes pack6(const Bytes& text)
{
    // A byte takes at most two six-bit codes and 8 full bits, 20 bits or 2.5 bytes, so three bytes
    // each are enough. The extra one keeps the buffer from being empty for an empty text.
    Bytes out(text.size() * 3 + 1);
    // Both results start at values that no case expects, so a packer that forgets to write them is
    // noticed.
    uint16_t len = 0xAAAA;
    uint16_t form = 9;
    dta_compress(text.data(), static_cast<uint16_t>(text.size()), out.data(), &len, &form);
    EXPECT_EQ(form, 1);
    out.resize(len);
    return out;
}

// With rc given, the caller judges the status, as the tests of refused input do; without it, any
// status but 0 fails the test.
Bytes unpack(const Bytes& in, uint16_t form, uint32_t room = 0xFFFF, int32_t* rc = nullptr)
{
    // The buffer has at least one byte so that its pointer is valid, while the codec is still told
    // the real room.
    Bytes out(room == 0 ? 1 : room);
    uint16_t len = 0;
    const int32_t r = dta_decompress_ex(in.data(), static_cast<uint16_t>(in.size()), out.data(),
                                        room, &len, form);
    if (rc != nullptr)
        *rc = r;
    else
        EXPECT_EQ(r, 0);
    out.resize(len);
    return out;
}

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Codes are laid down from the low bits upward. "abc" gives the codes 38, 39 and 40, which make
// 0x0289E6 and are stored as E6 89 02. Code 0 is an escape: 0x01 becomes 0 and 33, and 0x7F
// becomes 0, 0 and its 8 bits.
TEST(CprColumn, SixBitGoldenForms)
{
    const struct {
        Bytes text;
        Bytes packed;
    } cases[] = {
        {bytes_of("Ab 1"), {0xCC, 0x19, 0x0C}},
        {bytes_of("a.b"), {0x26, 0xE0, 0x9C}},
        {{'a', 0xE9}, {0x26, 0x00, 0xA4, 0x03}},
        {bytes_of("abc"), {0xE6, 0x89, 0x02}},
        {{}, {}},
        /* Control byte 0x01 escapes to code 33; 0x7F goes in full. */
        {{0x01}, {0x40, 0x08}},
        {{0x7F}, {0x00, 0xF0, 0x07}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pack6(c.text), c.packed);
        // "abc" uses 18 of its 24 bits, so six zero bits are left that look like an escape code.
        // The reader has to take them as padding for the text to come back as three characters.
        EXPECT_EQ(unpack(c.packed, 1), c.text);
    }
}

TEST(CprColumn, SixBitRoundTripsEveryByteAndRandomTexts)
{
    Bytes all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<uint8_t>(i);
    // All bytes in one text also check that a character is read correctly after every shift its
    // predecessors cause; the loop below tests each byte alone.
    EXPECT_EQ(unpack(pack6(all), 1), all);
    for (int i = 0; i < 256; ++i) {
        const Bytes one{static_cast<uint8_t>(i)};
        EXPECT_EQ(unpack(pack6(one), 1), one) << i;
    }
    // The seed is fixed, so a failing text comes up again in the next run.
    std::mt19937 rng(50);
    for (int round = 0; round < 300; ++round) {
        Bytes text(rng() % 64);
        // Even rounds draw from all byte values, odd rounds from eight common characters, so both
        // long and short codes are exercised.
        for (auto& b : text)
            b = round % 2 == 0 ? static_cast<uint8_t>(rng()) : "ab Z09,."[rng() % 8];
        const Bytes packed = pack6(text);
        // This is the bound of 2.5 bytes per character, rounded up: 3 characters need at most 60
        // bits, so 8 bytes, and 16 <= 16 holds.
        EXPECT_LE(packed.size() * 2, text.size() * 5 + 1);
        EXPECT_EQ(unpack(packed, 1), text);
    }
}

/* Cases packed by the Python packer from the code tables. */
TEST(CprColumn, SixBitEqualsThePythonPacker)
{
    std::ifstream in(std::string(ZIZ_FIXTURES) + "/batch/sixbit_cases.txt");
    ASSERT_TRUE(in.good());
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string text_hex, packed_hex;
        s >> text_hex >> packed_hex;
        // A dash stands for an empty text, because reading by blanks could not see an empty field.
        const Bytes text = text_hex == "-" ? Bytes{} : ziz_test::hex(text_hex);
        const Bytes packed = packed_hex == "-" ? Bytes{} : ziz_test::hex(packed_hex);
        EXPECT_EQ(pack6(text), packed) << line;
        EXPECT_EQ(unpack(packed, 1), text) << line;
        ++cases;
    }
    // Without a minimum, an empty file would pass with nothing compared.
    EXPECT_GT(cases, 60);
}

TEST(CprColumn, SixBitRefusesTruncatedEscapeAndSmallRoom)
{
    int32_t rc = 0;
    /* Two zero codes then only 4 bits: the full byte cannot follow. */
    unpack({0x00, 0x00}, 1, 64, &rc);
    EXPECT_EQ(rc, DTA_CPR_ERR_CONVERSION);
    // The packed bytes hold four characters, so room for three must be refused, and room for
    // exactly four is enough below.
    unpack({0xCC, 0x19, 0x0C}, 1, 3, &rc);
    EXPECT_EQ(rc, DTA_CPR_ERR_CONVERSION);
    EXPECT_EQ(unpack({0xCC, 0x19, 0x0C}, 1, 4), bytes_of("Ab 1"));
}

// The dictionary is global and a second creation changes nothing, so each test must free it or the
// next one would run with the words left behind.
class CprWords : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(dta_cpr_words_create(nullptr, 1021), 0); }
    void TearDown() override { dta_cpr_words_free(nullptr); }
};

// Word codes run from 1 to 239 and go on at 256, leaving out 240 to 255 because those byte values
// are the markers. Up to 239 a word's code is its list index plus 1; from 256 on it is the index
// plus 17, so index 239 has code 256.
TEST_F(CprWords, CodesSkipTheMarkers)
{
    EXPECT_EQ(dta_cpr_next_word_code, 614u);
    EXPECT_STREQ(dta_cpr_words_array[1]->text, "Supplier#00000000");
    EXPECT_STREQ(dta_cpr_words_array[239]->text, dta_cpr_tpch_strs[238]);
    EXPECT_STREQ(dta_cpr_words_array[256]->text, dta_cpr_tpch_strs[239]);
    EXPECT_STREQ(dta_cpr_words_array[613]->text, "special");
    for (uint32_t c = 240; c < 256; ++c)
        EXPECT_EQ(dta_cpr_words_array[c], nullptr);
    EXPECT_EQ(dta_cpr_words_array[614], nullptr);
    EXPECT_STREQ(dta_cpr_words_array[409]->text, "packages");
    EXPECT_STREQ(dta_cpr_words_array[67]->text, "pending");
    /* Words with blanks and repeated words are found by the hash table. */
    const dta_cpr_word* w = dta_cpr_words_find("PROMO BRUSHED COPPER", 20);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(dta_cpr_words_array[w->code]->text, "PROMO BRUSHED COPPER");
    ASSERT_NE(dta_cpr_words_find("FURNITURE", 9), nullptr);
    EXPECT_EQ(dta_cpr_words_find("FURNITURE", 9)->code, 48u);
    // The lookup tells upper from lower case.
    EXPECT_EQ(dta_cpr_words_find("furniture", 9), nullptr);
    /* A second creation changes nothing. */
    EXPECT_EQ(dta_cpr_words_create(nullptr, 7), 0);
    EXPECT_EQ(dta_cpr_next_word_code, 614u);
}

// A marker is followed by a word code. After F0 and F4 it has two bytes, high byte first: 01 99 is
// 409, "packages". After F8, F9, FA and FC it has one: 43 is 67, "pending". F4 and FC add a blank,
// F9 writes capitals and FA a capital first letter. A zero byte ends the run, and F3 followed by
// zero gives the byte F3 itself.
TEST_F(CprWords, ExpandsWordRuns)
{
    const struct {
        Bytes in;
        std::string out;
    } cases[] = {
        {{0xF4, 0x01, 0x99, 0x00}, "packages "},
        {{0xF9, 0x43, 0x00}, "PENDING"},
        {{0xFA, 0x43, 0x00}, "Pending"},
        {{0xF3, 0x00}, "\xF3"},
        {{'x', 0xFC, 0x43, 0xF8, 0x43, 0x00, 'y'}, "xpending pendingy"},
        {{0xF8, 0x01, 0xF0, 0x01, 0x00, 0x00}, "Supplier#00000000LARGE PLATED COPPER"},
        {{0xF8, 0x43}, "pending"},
    };
    for (const auto& c : cases) {
        // In the case with F0 01 00 00 the first zero belongs to code 256 and only the second ends
        // the run. The last case shows that a run may also end with the input.
        const Bytes got = unpack(c.in, 2);
        EXPECT_EQ(std::string(got.begin(), got.end()), c.out);
    }
}

TEST_F(CprWords, RefusesBadCodesAndRunsPastTheRoom)
{
    const Bytes bad[] = {
        {0xF4},                   /* a marker as the last byte */
        {'a', 0xF0, 0x13, 0x88},  /* code 5000 */
        {0xF0, 0x02, 0x66, 0x00}, /* code 614 has no word */
        {0xF0, 0x01},             /* half a two-byte code */
    };
    int32_t rc = 0;
    for (const auto& b : bad) {
        unpack(b, 2, 64, &rc);
        EXPECT_EQ(rc, DTA_CPR_ERR_CONVERSION);
    }
    // "packages " is nine characters with its blank, so room for eight fails and room for nine
    // succeeds.
    unpack({0xF4, 0x01, 0x99, 0x00}, 2, 8, &rc);
    EXPECT_EQ(rc, DTA_CPR_ERR_CONVERSION);
    EXPECT_EQ(unpack({0xF4, 0x01, 0x99, 0x00}, 2, 9).size(), 9u);
}

// After the release the next code is 1 again and code 67 has no word, so stored text that uses it
// can no longer be read. A second release does no harm.
TEST(CprWordsGone, FreeForgetsTheWords)
{
    ASSERT_EQ(dta_cpr_words_create(nullptr, 101), 0);
    dta_cpr_words_free(nullptr);
    EXPECT_EQ(dta_cpr_next_word_code, 1u);
    EXPECT_EQ(dta_cpr_words_array[67], nullptr);
    int32_t rc = 0;
    unpack({0xF9, 0x43, 0x00}, 2, 64, &rc);
    EXPECT_EQ(rc, DTA_CPR_ERR_CONVERSION);
    dta_cpr_words_free(nullptr);
}

// The codec works on raw bytes, so the value is copied in and not cast. Eight bytes of output are
// needed because the plain form keeps the whole value.
Bytes float_form(double v, uint16_t* form)
{
    uint8_t in[8];
    std::memcpy(in, &v, 8);
    Bytes out(8);
    uint16_t len = 0;
    *form = dta_compress_float(in, out.data(), &len);
    out.resize(len);
    return out;
}

// One byte holds a whole number from 0 to 127, or hundredths with the high bit set: 0.25 is 0x80 +
// 25 = 0x99. Three bytes hold hundredths, low byte first: 1.5 is 150, stored as 96 00 00. The
// largest is 0xFFFFFF, or 167772.15.
TEST(CprColumn, DoubleForms)
{
    const struct {
        double v;
        uint16_t form;
        Bytes out;
    } cases[] = {
        {100.0, 1, {0x64}}, {0.25, 1, {0x99}},         {1.5, 2, {0x96, 0x00, 0x00}},
        {0.0, 1, {0x00}},   {127.0, 1, {0x7F}},        {128.0, 2, {0x00, 0x32, 0x00}},
        {167772.15, 2, {0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        uint16_t form = 9;
        EXPECT_EQ(float_form(c.v, &form), c.out) << c.v;
        EXPECT_EQ(form, c.form) << c.v;
        double back = -1;
        // No form is passed in; the length alone tells the reader which one it has.
        ASSERT_EQ(dta_decompress_float(c.out.data(), &back, static_cast<uint16_t>(c.out.size())),
                  0);
        EXPECT_EQ(back, c.v);
    }
    // These must stay in the plain form. 167772.16 is one hundredth past the three-byte limit,
    // -0.0 would lose its sign, and 0.29 * 100 gives 28.999999999999996 in doubles, not 29.
    const double plain[] = {-1.0,     -0.0,    0.29,     167772.16, 1e300, NAN, INFINITY,
                            -INFINITY, 1.0 / 3, 2147483648.0, 0.001};
    for (double v : plain) {
        uint16_t form = 9;
        EXPECT_EQ(float_form(v, &form).size(), 8u) << v;
        EXPECT_EQ(form, 0) << v;
    }
    /* Every compact form reads back as the very same value. */
    std::mt19937 rng(7);
    // The values reach 199999.99, past the compact limit, so both outcomes occur; plain results
    // are skipped because only the compact ones could lose something.
    for (int i = 0; i < 20000; ++i) {
        const double v = static_cast<double>(rng() % 20000000) / 100.0;
        uint16_t form = 0;
        const Bytes out = float_form(v, &form);
        if (form == 0)
            continue;
        double back = -1;
        ASSERT_EQ(dta_decompress_float(out.data(), &back, static_cast<uint16_t>(out.size())), 0);
        ASSERT_EQ(back, v);
    }
    double back = 0;
    const uint8_t two[2] = {1, 2};
    // Two bytes is the length of no form, so it is refused.
    EXPECT_EQ(dta_decompress_float(two, &back, 2), DTA_CPR_ERR_CONVERSION);
}

// The two-byte form covers the years 1970 to 2097. These 128 years fit 7 bits, and with 4 for the
// month and 5 for the day that makes 16. The dates on either side of the range answer 0 and stay
// as they are.
TEST(CprColumn, DateForm)
{
    const struct {
        int y, m, d;
        int32_t has;
    } cases[] = {{2097, 12, 31, 1}, {1970, 1, 1, 1}, {2026, 7, 15, 1},
                 {2098, 1, 1, 0},   {1969, 12, 31, 0}, {1, 1, 1, 0}};
    for (const auto& c : cases) {
        uint8_t date[3] = {};
        zq_date_set_year(date, c.y);
        zq_date_set_month(date, c.m);
        zq_date_set_day(date, c.d);
        uint8_t small[2] = {0xEE, 0xEE};
        EXPECT_EQ(dta_compress_date(date, small), c.has) << c.y;
        if (c.has == 0)
            continue;
        uint8_t back[3] = {};
        dta_decompress_date(small, back);
        // The comparison covers all 24 bits, so both buffers start zeroed to keep unset bits from
        // differing.
        EXPECT_EQ(std::memcmp(back, date, 3), 0) << c.y;
        EXPECT_EQ(zq_date_get_year(back), c.y);
        EXPECT_EQ(zq_date_get_month(back), c.m);
        EXPECT_EQ(zq_date_get_day(back), c.d);
    }
}

// Reading rebuilds a field from its first byte, zeros and the stored tail: for n = 7 that is C1,
// two zeros, then 12 34, five bytes in all.
TEST(CprColumn, ShortenedDecimal)
{
    EXPECT_EQ(dta_compress_dec(), 0);
    const uint8_t stored[2] = {0x12, 0x34};
    uint8_t out[8];
    // The filler makes a write past the fifth byte visible in out[5].
    std::memset(out, 0xEE, sizeof out);
    uint16_t len = 0;
    ASSERT_EQ(dta_decompress_dec(0xC1, 7, stored, 2, out, &len), 0);
    const uint8_t want[5] = {0xC1, 0x00, 0x00, 0x12, 0x34};
    ASSERT_EQ(len, 5);
    EXPECT_EQ(std::memcmp(out, want, 5), 0);
    EXPECT_EQ(out[5], 0xEE);
    /* n must leave room for the first byte; the room must hold the field. */
    EXPECT_EQ(dta_decompress_dec(0xC1, 1, stored, 2, out, &len), DTA_CPR_ERR_CONVERSION);
    // The field needs five bytes and is offered four; the length is then reported as 0.
    EXPECT_EQ(dta_decompress_dec_ex(0xC1, 7, stored, 2, out, 4, &len), DTA_CPR_ERR_CONVERSION);
    EXPECT_EQ(len, 0);
}

// Initialising and releasing the adapter are counted, so each test pairs the two. SetUp stops the
// test if zlib did not load.
class CprZlib : public testing::Test {
protected:
    void SetUp() override
    {
        cpr_dll_init(CPR_LOAD_ZLIB);
        ASSERT_EQ(cpr_zlib_loaded(), 1);
    }
    void TearDown() override { cpr_dll_deinit(); }
};

TEST_F(CprZlib, BinaryStreamsInflateWithZlib)
{
    Bytes in(600);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<uint8_t>(i % 7);
    Bytes out(in.size());
    uint16_t len = 0;
    ASSERT_EQ(dta_compress_binary(in.data(), 600, out.data(), &len, 0, 0), 1);
    ASSERT_GT(len, 0);
    ASSERT_LT(len, 600);
    /* zlib's own inflate is the independent reader. */
    Bytes back(600);
    // Goes in as the size of the buffer and comes back as the number of bytes inflated.
    uint32_t room = 600;
    ASSERT_EQ(cpr_uncompress(back.data(), &room, out.data(), len), 0);
    EXPECT_EQ(room, 600u);
    EXPECT_EQ(back, in);
    uint16_t got = 0;
    Bytes back2(700);
    ASSERT_EQ(dta_decompress_binary(out.data(), len, back2.data(), 700, &got, 1), 0);
    ASSERT_EQ(got, 600);
    EXPECT_TRUE(std::equal(in.begin(), in.end(), back2.begin()));
    /* Too little room and a damaged stream keep the inflate status. */
    EXPECT_EQ(dta_decompress_binary_normal(out.data(), len, back2.data(), 599, &got),
              DTA_CPR_ERR_CONVERSION);
    // The middle byte lies in the stream's body and the last one in the checksum that ends a zlib
    // stream, so damage that still inflates would be caught there.
    out[len / 2] ^= 0x55;
    out[len - 1] ^= 0x55;
    EXPECT_EQ(dta_decompress_binary_normal(out.data(), len, back2.data(), 700, &got),
              DTA_CPR_ERR_CONVERSION);
    /* Random bytes cannot be shortened: the plain form stays. */
    std::mt19937 rng(3);
    for (auto& b : in)
        b = static_cast<uint8_t>(rng());
    EXPECT_EQ(dta_compress_binary_normal(in.data(), 600, out.data(), &len), 0);
    EXPECT_EQ(dta_compress_binary_normal(in.data(), 0, out.data(), &len), 0);
}

TEST_F(CprZlib, BitmapForms)
{
    Bytes bitmap(DTA_BMJ_BITMAP_LEN, 0);
    // Bits are counted from the high end of each byte: bit 9 is the second bit of byte 1, 0x80 >>
    // 1 = 0x40. Setting it twice is reported as a duplicate, and 16384 is the first bit past 2048
    // bytes.
    ASSERT_EQ(dta_bitmap_info_set_nth_bit_in_str(bitmap.data(), 9), 0);
    EXPECT_EQ(dta_bitmap_info_set_nth_bit_in_str(bitmap.data(), 9), DTA_CPR_ERR_BMJ_UNIQUE);
    EXPECT_EQ(bitmap[1], 0x40);
    EXPECT_EQ(dta_bitmap_info_set_nth_bit_in_str(bitmap.data(), 16384), DTA_CPR_ERR_CONVERSION);

    // One byte more than the bitmap, for the form byte in front.
    Bytes stored(DTA_BMJ_BITMAP_LEN + 1);
    uint16_t len = 0;
    ASSERT_EQ(dta_compress_binary(bitmap.data(), DTA_BMJ_BITMAP_LEN, stored.data(), &len, 0, 1),
              0);
    EXPECT_EQ(stored[0], DTA_BMJ_FORM_ZLIB);
    EXPECT_LT(len, 100);
    Bytes out(DTA_BMJ_BITMAP_LEN);
    uint16_t out_len = 0;
    const uint8_t* got =
        dta_decompress_bmj_bitmap_info(stored.data(), len, out.data(), 2048, &out_len);
    ASSERT_EQ(got, out.data());
    ASSERT_EQ(out_len, 2048);
    EXPECT_EQ(out, bitmap);

    /* A list of set bits: 0, 9, 16383. */
    const uint8_t list[6] = {0x00, 0x00, 0x09, 0x00, 0xFF, 0x3F};
    // Six bytes, not a full bitmap, are taken as a list of two-byte bit numbers with the low byte
    // first; FF 3F is 16383. The stored form is the form byte followed by the list.
    ASSERT_EQ(dta_compress_bmj_bitmap_info(list, 6, stored.data(), &len), 0);
    ASSERT_EQ(len, 7);
    EXPECT_EQ(stored[0], DTA_BMJ_FORM_LIST);
    EXPECT_EQ(std::memcmp(stored.data() + 1, list, 6), 0);
    got = dta_decompress_bmj_bitmap_info(stored.data(), len, out.data(), 2048, &out_len);
    ASSERT_EQ(got, out.data());
    EXPECT_EQ(out[0], 0x80);
    EXPECT_EQ(out[1], 0x40);
    EXPECT_EQ(out[2047], 0x01);
    // Three bits in three different bytes leave 2048 - 3 zero bytes, so nothing from the earlier
    // bitmap is left in the buffer.
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 2045);

    /* Form 0 hands back the stored payload itself. */
    const uint8_t plain[4] = {0, 1, 2, 3};
    got = dta_decompress_bmj_bitmap_info(plain, 4, out.data(), 2048, &out_len);
    // The result points into the input and not into out, so it is valid only as long as the stored
    // bytes are.
    EXPECT_EQ(got, plain + 1);
    EXPECT_EQ(out_len, 3);

    const Bytes bad[] = {
        {},                         /* no form byte */
        {2, 0x00},                  /* odd list */
        {2, 0x00, 0x40},            /* bit 16384 */
        {3, 0x00, 0x00},            /* unknown form */
        {1, 0x78, 0x9C, 0x01},      /* broken stream */
    };
    for (const auto& b : bad) {
        // Starts as a real pointer, so the null expected below must have been written by the call.
        const uint8_t* bitmap_out = out.data();
        EXPECT_EQ(dta_decompress_bmj_bitmap_info_ex(b.data(), static_cast<uint16_t>(b.size()),
                                                    out.data(), 2048, &bitmap_out, &out_len),
                  DTA_CPR_ERR_CONVERSION);
        EXPECT_EQ(bitmap_out, nullptr);
    }
    /* A list needs the full bitmap as room. */
    EXPECT_EQ(dta_decompress_bmj_bitmap_info(stored.data(), 7, out.data(), 2047, &out_len),
              nullptr);
}

// Stands in for the library loader and answers every name with null, as if no library could be
// found.
void* refuse_every_library(const char*) { return nullptr; }

/* The loader refuses libz: the adapter stays without zlib. */
class CprNoZlib : public testing::Test {
protected:
    void SetUp() override
    {
        // The adapter counts its users and could still hold zlib from before. The count is brought
        // to 0 first so that the next initialisation has to ask the refusing loader.
        while (cpr_dll_init_cnt > 0)
            cpr_dll_deinit();
        seam_.loader({refuse_every_library, nullptr, nullptr});
        cpr_dll_init(CPR_LOAD_ZLIB);
        ASSERT_EQ(cpr_zlib_loaded(), 0);
    }
    // The adapter is released while the replaced loader is still in place; only then are the real
    // functions put back.
    void TearDown() override
    {
        cpr_dll_deinit();
        seam_.restore();
    }
    ziz_test::ScopedSeam seam_;
};

TEST_F(CprNoZlib, EveryPathFallsBackToThePlainForm)
{
    // 600 equal bytes would shrink well with zlib, so the plain answer here comes from the missing
    // library and not from the data.
    Bytes in(600, 'x');
    Bytes out(DTA_BMJ_BITMAP_LEN + 1);
    uint16_t len = 7;
    EXPECT_EQ(dta_compress_binary_normal(in.data(), 600, out.data(), &len), 0);
    EXPECT_EQ(len, 0);
    Bytes bitmap(DTA_BMJ_BITMAP_LEN, 0);
    bitmap[5] = 0x10;
    // The missing library is no error for a bitmap: the call succeeds and stores form byte plus
    // 2048 bytes unchanged, 2049 in all.
    ASSERT_EQ(dta_compress_bmj_bitmap_info(bitmap.data(), 2048, out.data(), &len), 0);
    EXPECT_EQ(out[0], DTA_BMJ_FORM_PLAIN);
    EXPECT_EQ(len, 2049);
    EXPECT_TRUE(std::equal(bitmap.begin(), bitmap.end(), out.begin() + 1));
}

}  // namespace
