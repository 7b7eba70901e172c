/* UTF-16 conversion of the code pages and the GBK/GB18030 bridge: fixed
   cases, random texts of every code page against glibc's iconv, the
   estimators against the converters, and every output capacity with guard
   bytes behind the buffer. */
#include "scalar/code_utf16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/err_catalog.h"
#include "scalar/code_page.h"
#include "text_ref.h"

namespace {

using ziz_test::iconv_text;

// Each int is cut down to one byte, so values above 0x7F can be written without narrowing errors,
// and zero bytes are kept because the string carries its own length.
std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list) {
        s.push_back(static_cast<char>(b));
    }
    return s;
}

/* UTF-16 units in host byte order, as the converters read and write them. */
std::string units(const std::vector<uint16_t>& u)
{
    // Two bytes per unit, copied as they lie in memory, so the result has the byte order of the
    // machine that runs the test.
    std::string s(u.size() * 2, '\0');
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!s.empty()) {
        std::memcpy(s.data(), u.data(), s.size());
    }
    return s;
}

// The inverse of units(). The division drops an odd last byte, so a caller that cares about a
// half-written unit has to check the length itself, as ToUtf16 does.
std::vector<uint16_t> to_units(const std::string& s)
{
    std::vector<uint16_t> u(s.size() / 2);
    if (!u.empty()) {
        std::memcpy(u.data(), s.data(), u.size() * 2);
    }
    return u;
}

// Naming the byte order explicitly keeps iconv from putting a byte order mark in front of its
// output, which plain "UTF-16" would do. The reference can then be compared byte for byte with
// what the converters write.
const char* const kHostUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

/* Every converter as one shape; the code page is bound where it applies. */
using Converter =
    std::function<int32_t(const char*, int64_t, char*, int64_t, uint64_t*, int64_t*, int64_t*)>;
using Estimator = std::function<int32_t(const char*, int64_t, int64_t*)>;

// Captures the code by value, so the returned function outlives this call, and puts it into third
// place, where the converter expects it. The result has the same shape as the GBK/GB18030
// functions, which take no code page, so run() can drive them all.
Converter local_to_utf16(int32_t code)
{
    return [code](const char* s, int64_t n, char* d, int64_t c, uint64_t* ch, int64_t* u,
                  int64_t* w) { return zq_LocalToUtf16(s, n, code, d, c, ch, u, w); };
}

// The same binding for the opposite direction: the source is UTF-16 bytes and the output is text
// in the code page.
Converter utf16_to_local(int32_t code)
{
    return [code](const char* s, int64_t n, char* d, int64_t c, uint64_t* ch, int64_t* u,
                  int64_t* w) { return zq_Utf16ToLocal(s, n, code, d, c, ch, u, w); };
}

// What one conversion reported: its return code, the characters converted, the source bytes
// consumed, and the output cut to the length that the converter claims to have written.
struct Outcome {
    int32_t rc;
    uint64_t chars;
    int64_t used;
    std::string out;
};

// Sixteen extra bytes follow the buffer handed to a converter. They are filled with a known value
// and compared afterwards, so an overrun shows even where no memory checker is running.
constexpr size_t kGuard = 16;
constexpr char kGuardByte = '\xCC';

/* Converts into a buffer of exactly `cap` bytes followed by guard bytes,
   and checks that nothing was written past the capacity. */
Outcome run(const Converter& f, const std::string& src, int64_t cap)
{
    // The converter is told only about the first cap bytes. The whole buffer starts out as guard
    // bytes, so output that is claimed but was not written also stands out in the comparison with
    // the expected text.
    std::string buf(static_cast<size_t>(cap) + kGuard, kGuardByte);
    /* The source in a block of its own size, so that a read past its end
       is caught. */
    const std::unique_ptr<char[]> exact(new char[src.size() + (src.empty() ? 1 : 0)]);
    // For an empty source the block still has one byte, so the converter gets a valid pointer with
    // length 0, and this copy moves nothing.
    std::memcpy(exact.get(), src.data(), src.size());
    // The counters start at values that the cases do not expect, so a converter that returns
    // without setting one of them is noticed. The checks below reject a written count that is
    // still -1.
    uint64_t chars = 99;
    int64_t used = -1;
    int64_t written = -1;
    const int32_t rc = f(exact.get(), static_cast<int64_t>(src.size()), buf.data(), cap, &chars,
                         &used, &written);
    // These are EXPECT checks because a function that returns a value cannot use the ASSERT forms.
    // Execution therefore goes on after a failure, and the code below must cope with a bad count.
    EXPECT_GE(written, 0);
    EXPECT_LE(written, cap);
    EXPECT_EQ(buf.substr(static_cast<size_t>(cap)), std::string(kGuard, kGuardByte))
        << "bytes written past a capacity of " << cap;
    // A negative count turned into size_t would be huge and would keep the guard bytes in the
    // output, so it is raised to 0 first.
    const auto kept = static_cast<size_t>(std::max<int64_t>(written, 0));
    return Outcome{rc, chars, used, buf.substr(0, kept)};
}

Outcome run(const Converter& f, const std::string& src)
{
    // Four times the source leaves ample room: the widest growth among these conversions is
    // double, such as one Latin-1 byte to a two-byte unit, or one two-byte unit to a four-byte
    // GB18030 code. The extra 8 keeps the capacity above zero for an empty source.
    return run(f, src, static_cast<int64_t>(src.size()) * 4 + 8);
}

/* --------------------------------------------------------- code page ids */

TEST(CodeUtf16, CodePagesWithoutUtf16AnswerCharCodeErrorAndConvertNothing)
{
    // Two bytes are valid both as ASCII text and as one whole UTF-16 unit, so an error can only
    // come from the code page and not from a cut character.
    const std::string text = "AB";
    for (int32_t code : {PG_BIG5, PG_EUC_JP, PG_KOI8R, PG_SQL_ASCII, PG_UTF16, 0, 13, -1, 1000}) {
        SCOPED_TRACE(code);
        // Both directions must refuse the code page before they touch the text: nothing consumed,
        // nothing counted and nothing written.
        for (const Converter& f : {local_to_utf16(code), utf16_to_local(code)}) {
            const Outcome o = run(f, text);
            EXPECT_EQ(o.rc, ZQERR_CHAR_CODE);
            EXPECT_EQ(o.chars, 0u);
            EXPECT_EQ(o.used, 0);
            EXPECT_EQ(o.out, "");
        }
        int64_t n = -1;
        EXPECT_EQ(zq_get_local_to_utf16_byte_num(text.data(), 2, code, &n), ZQERR_CHAR_CODE);
        EXPECT_EQ(zq_get_utf16_to_local_byte_num(text.data(), 2, code, &n), ZQERR_CHAR_CODE);
        uint32_t vals[4];
        int64_t count = -1;
        EXPECT_EQ(zq_get_char_unicode_vals(text.data(), 2, code, vals, 4, &count),
                  ZQERR_CHAR_CODE);
        EXPECT_EQ(count, 0);
    }
    /* The table entry points take only the table code pages. */
    const Outcome o = run(
        [](const char* s, int64_t n, char* d, int64_t c, uint64_t* ch, int64_t* u, int64_t* w) {
            // Called directly, without the dispatch on the code page. PG_UTF8 is accepted by
            // zq_LocalToUtf16 but is not a table code page, so here it has to be refused.
            return LocalToUtf16_convert_code_with_map(s, n, PG_UTF8, d, c, ch, u, w);
        },
        text);
    EXPECT_EQ(o.rc, ZQERR_CHAR_CODE);
}

TEST(CodeUtf16, EmptyOrAbsentTextConvertsToNothing)
{
    for (int32_t code : {PG_UTF8, PG_GBK, PG_ISO_8859_1, PG_GB18030, PG_ISO_8859_11}) {
        SCOPED_TRACE(code);
        for (const Converter& f : {local_to_utf16(code), utf16_to_local(code)}) {
            const Outcome o = run(f, "");
            EXPECT_EQ(o.rc, ZQ_CVT_OK);
            EXPECT_EQ(o.chars, 0u);
            EXPECT_EQ(o.used, 0);
        }
        int64_t n = -1;
        // A null pointer counts as empty text even when the length says 5. The next call checks
        // the other form of empty, a valid pointer with length 0. The estimate starts at -1 to
        // show that it is set to 0 and not merely left alone.
        EXPECT_EQ(zq_get_local_to_utf16_byte_num(nullptr, 5, code, &n), ZQ_CVT_OK);
        EXPECT_EQ(n, 0);
        n = -1;
        EXPECT_EQ(zq_get_utf16_to_local_byte_num("ab", 0, code, &n), ZQ_CVT_OK);
        EXPECT_EQ(n, 0);
    }
    int64_t n = -1;
    EXPECT_EQ(zq_get_gbk_to_gb18030_byte_num(nullptr, 3, &n), ZQ_CVT_OK);
    EXPECT_EQ(n, 0);
    n = -1;
    EXPECT_EQ(zq_get_gb18030_to_gbk_byte_num_ex("", 0, &n), ZQ_CVT_OK);
    EXPECT_EQ(n, 0);
    char out[4];
    // All three counters start at 9, so each has to be reset by the call even though there is
    // nothing to convert.
    uint64_t chars = 9;
    int64_t used = 9;
    int64_t written = 9;
    EXPECT_EQ(zq_LocalToUtf16(nullptr, 5, PG_GBK, out, 4, &chars, &used, &written), ZQ_CVT_OK);
    // One check for three counters: as none of them should be negative, a sum of zero means that
    // each is zero. The two signed ones are added first and then cast to match chars.
    EXPECT_EQ(chars + static_cast<uint64_t>(used + written), 0u);
    EXPECT_EQ(zq_Gb18030ToGbk(nullptr, 5, out, 4, &chars, &used, &written), ZQ_CVT_OK);
    EXPECT_EQ(chars + static_cast<uint64_t>(used + written), 0u);
}

/* ----------------------------------------------------- towards UTF-16 */

struct ToCase {
    // A source in a code page and its expected UTF-16 units. On an error, out, used and chars
    // describe the whole characters before the bad one: "A\xC1\x81" gives the unit 0x41, used 1
    // and chars 1, so a caller knows where the bad bytes begin.
    const char* name;
    int32_t code;
    std::string src;
    std::vector<uint16_t> out;
    int32_t rc;
    int64_t used;
    uint64_t chars;
};

// GoogleTest finds this overload by argument lookup and prints the case name in its messages
// instead of a dump of the object's bytes.
void PrintTo(const ToCase& c, std::ostream* os) { *os << c.name; }

class ToUtf16 : public testing::TestWithParam<ToCase> {};

// Runs the converter with ample room, then the estimator on the same text. The estimator must
// return the same code and the same size on failing input too, where the size covers just the part
// before the error.
TEST_P(ToUtf16, ConvertsAndCounts)
{
    const ToCase& c = GetParam();
    const Outcome o = run(local_to_utf16(c.code), c.src);
    EXPECT_EQ(o.rc, c.rc);
    EXPECT_EQ(to_units(o.out), c.out);
    // Needed beside the comparison above, because to_units() silently drops an odd last byte.
    EXPECT_EQ(o.out.size() % 2, 0u);
    EXPECT_EQ(o.used, c.used);
    EXPECT_EQ(o.chars, c.chars);
    int64_t estimate = -1;
    EXPECT_EQ(zq_get_local_to_utf16_byte_num(c.src.data(), static_cast<int64_t>(c.src.size()),
                                             c.code, &estimate),
              c.rc);
    EXPECT_EQ(estimate, static_cast<int64_t>(o.out.size()));
}

// The code for a cut or invalid character, as distinct from ZQERR_CHAR_CODE for a code page that
// is not supported.
constexpr int32_t kBad = ZQERR_STR_NOT_INTEGRATED;

// F0 9F 98 80 is U+1F600. Less 0x10000 that is 0xF600, whose upper ten bits 0x3D and lower ten
// bits 0x200 give the pair D83D DE00, counted as one character. A well-formed sequence beyond
// U+10FFFF becomes FFFD and conversion goes on, while an overlong form fails: E0 9F BF would be
// U+07FF, which fits in two bytes. The fallback for unmapped codes depends on the page: FF1F for
// GBK and GB18030, 3F for EUC-KR. Literals such as "\x80" "A" are split because A would otherwise
// be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToUtf16,
    testing::Values(
        ToCase{"utf8_ascii_and_bmp", PG_UTF8, "A\xC3\xA9\xE4\xB8\x80", {0x41, 0xE9, 0x4E00}, 0, 6, 3},
        ToCase{"utf8_supplementary_becomes_pair", PG_UTF8, "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}, 0, 4, 1},
        ToCase{"utf8_highest_code_point", PG_UTF8, "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}, 0, 4, 1},
        ToCase{"utf8_encoded_surrogates_stay_units", PG_UTF8, "\xED\xA0\x80\xED\xB0\x80", {0xD800, 0xDC00}, 0, 6, 2},
        ToCase{"utf8_beyond_unicode_is_replacement", PG_UTF8, "\xF4\x90\x80\x80", {0xFFFD}, 0, 4, 1},
        ToCase{"utf8_five_bytes", PG_UTF8, "\xF8\x88\x80\x80\x80" "A", {0xFFFD, 0x41}, 0, 6, 2},
        ToCase{"utf8_six_bytes", PG_UTF8, "\xFD\xBF\xBF\xBF\xBF\xBF", {0xFFFD}, 0, 6, 1},
        ToCase{"utf8_lowest_two_byte", PG_UTF8, "\xC2\x80", {0x80}, 0, 2, 1},
        ToCase{"utf8_lead_c1", PG_UTF8, "A\xC1\x81", {0x41}, kBad, 1, 1},
        ToCase{"utf8_lone_continuation", PG_UTF8, "AB\x80", {0x41, 0x42}, kBad, 2, 2},
        ToCase{"utf8_lead_fe", PG_UTF8, "\xFE\x80", {}, kBad, 0, 0},
        ToCase{"utf8_lead_ff", PG_UTF8, "\xFF", {}, kBad, 0, 0},
        ToCase{"utf8_overlong_three", PG_UTF8, "\xE0\x9F\xBF", {}, kBad, 0, 0},
        ToCase{"utf8_overlong_four", PG_UTF8, "\xF0\x8F\xBF\xBF", {}, kBad, 0, 0},
        ToCase{"utf8_overlong_five", PG_UTF8, "\xF8\x87\xBF\xBF\xBF", {}, kBad, 0, 0},
        ToCase{"utf8_overlong_six", PG_UTF8, "\xFC\x83\xBF\xBF\xBF\xBF", {}, kBad, 0, 0},
        ToCase{"utf8_bad_continuation", PG_UTF8, "\xC3\xA9\xE4\x41\x80", {0xE9}, kBad, 2, 1},
        ToCase{"utf8_continuation_past_bf", PG_UTF8, "\xC3\xC0", {}, kBad, 0, 0},
        ToCase{"utf8_cut_last_character", PG_UTF8, "A\xE4\xB8", {0x41}, kBad, 1, 1},
        ToCase{"latin1_every_byte_is_its_unit", PG_ISO_8859_1, "A\x80\xE9\xFF", {0x41, 0x80, 0xE9, 0xFF}, 0, 4, 4},
        ToCase{"tis620_thai_ranges", PG_ISO_8859_11, "\xA1\xDA\xDF\xFB" "A", {0x0E01, 0x0E3A, 0x0E3F, 0x0E5B, 0x41}, 0, 5, 5},
        ToCase{"tis620_a0", PG_ISO_8859_11, "A\xA0", {0x41}, kBad, 1, 1},
        ToCase{"tis620_gap", PG_ISO_8859_11, "\xDB", {}, kBad, 0, 0},
        ToCase{"tis620_above_range", PG_ISO_8859_11, "\xFC", {}, kBad, 0, 0},
        ToCase{"tis620_euro_byte", PG_ISO_8859_11, "\x80", {}, kBad, 0, 0},
        ToCase{"gb18030_first_supplementary", PG_GB18030, "\x90\x30\x81\x30", {0xD800, 0xDC00}, 0, 4, 1},
        ToCase{"gb18030_last_supplementary", PG_GB18030, "\xE3\x32\x9A\x35", {0xDBFF, 0xDFFF}, 0, 4, 1},
        ToCase{"gb18030_past_planes", PG_GB18030, "\xE3\x32\x9A\x36", {0xFFFD}, 0, 4, 1},
        ToCase{"gb18030_fe_row_stays_private_use", PG_GB18030, "\xFE\x51\xFE\x91", {0xE816, 0xE855}, 0, 4, 2},
        ToCase{"gb18030_euro_and_hanzi", PG_GB18030, "\xA2\xE3\xB0\xA1", {0x20AC, 0x554A}, 0, 4, 2},
        ToCase{"gb18030_single_bytes_80_ff", PG_GB18030, "\x80\xFF", {0xFF1F, 0xFF1F}, 0, 2, 2},
        ToCase{"gb18030_cut_two_byte", PG_GB18030, "A\xB0", {0x41}, kBad, 1, 1},
        ToCase{"gb18030_cut_four_byte", PG_GB18030, "A\x81\x30\x81", {0x41}, kBad, 1, 1},
        ToCase{"gbk_euro_byte", PG_GBK, "\x80", {0x20AC}, 0, 1, 1},
        ToCase{"gbk_private_use_row", PG_GBK, "\xFE\x50\xFE\xA0", {0xE815, 0xE864}, 0, 4, 2},
        ToCase{"gbk_unmapped_is_full_width_question", PG_GBK, "\xFF\x81\x20", {0xFF1F, 0xFF1F}, 0, 3, 2},
        ToCase{"gbk_cut_lead", PG_GBK, "\xB0\xA1\xB0", {0x554A}, kBad, 2, 1},
        ToCase{"euckr_hangul", PG_EUC_KR, "\xB0\xA1" "A", {0xAC00, 0x41}, 0, 3, 2},
        ToCase{"euckr_unmapped_is_question", PG_EUC_KR, "\xFF\xFF", {0x3F}, 0, 2, 1},
        ToCase{"iso8859_9_turkish", PG_ISO_8859_9, "\xD0\xDD\xFD\xFE", {0x011E, 0x0130, 0x0131, 0x015F}, 0, 4, 4}),
    [](const testing::TestParamInfo<ToCase>& i) { return std::string(i.param.name); });

/* ------------------------------------------------------- from UTF-16 */

struct FromCase {
    // The mirror image of ToCase: src holds UTF-16 bytes and out holds code page bytes. The used
    // count is in bytes and not in units, so one consumed unit adds 2 and a surrogate pair adds 4.
    const char* name;
    int32_t code;
    std::string src; /* host-order units, possibly with a stray byte */
    std::string out;
    int32_t rc;
    int64_t used;
    uint64_t chars;
};

void PrintTo(const FromCase& c, std::ostream* os) { *os << c.name; }

class FromUtf16 : public testing::TestWithParam<FromCase> {};

// Since src is kept as bytes, a case can end in the middle of a unit. As above, the estimator has
// to agree with the converter on the return code and on the size, for failing text as well.
TEST_P(FromUtf16, ConvertsAndCounts)
{
    const FromCase& c = GetParam();
    const Outcome o = run(utf16_to_local(c.code), c.src);
    EXPECT_EQ(o.rc, c.rc);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.used, c.used);
    EXPECT_EQ(o.chars, c.chars);
    int64_t estimate = -1;
    EXPECT_EQ(zq_get_utf16_to_local_byte_num(c.src.data(), static_cast<int64_t>(c.src.size()),
                                             c.code, &estimate),
              c.rc);
    EXPECT_EQ(estimate, static_cast<int64_t>(o.out.size()));
}

// The byte is a plain letter, so what makes it invalid is only that it is half a unit. Placed
// after a high surrogate, it also checks that one leftover byte is not taken for the second half
// of a pair.
const std::string kStray = "\x41"; /* a lone byte after the whole units */

// Surrogates are treated differently by page. UTF-8 joins a pair and refuses either half alone.
// GB18030 joins a pair and refuses an unpaired high half, but writes A3 BF for a lone low half and
// succeeds. GBK looks up each half by itself, so a pair gives A3 BF twice and counts as two
// characters. The UTF-8 row also covers the length limits: 7FF is the last two-byte value, DF BF,
// and 800 the first three-byte one, E0 A0 80. Texts with a zero byte need an explicit length, or
// the literal would end there.
INSTANTIATE_TEST_SUITE_P(
    Cases, FromUtf16,
    testing::Values(
        FromCase{"utf8_per_unit", PG_UTF8, units({0x41, 0xE9, 0x7FF, 0x800, 0xFFFF}),
                 "A\xC3\xA9\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF", 0, 10, 5},
        FromCase{"utf8_pair_is_one_character", PG_UTF8, units({0xD83D, 0xDE00, 0x41}), "\xF0\x9F\x98\x80" "A", 0, 6, 2},
        FromCase{"utf8_last_pair", PG_UTF8, units({0xDBFF, 0xDFFF}), "\xF4\x8F\xBF\xBF", 0, 4, 1},
        FromCase{"utf8_high_surrogate_last", PG_UTF8, units({0x41, 0xD83D}), "A", kBad, 2, 1},
        FromCase{"utf8_high_surrogate_then_other", PG_UTF8, units({0xD83D, 0x41}), "", kBad, 0, 0},
        FromCase{"utf8_high_surrogate_then_byte", PG_UTF8, units({0xD83D}) + kStray, "", kBad, 0, 0},
        FromCase{"utf8_lone_low_surrogate", PG_UTF8, units({0x41, 0xDE00, 0x42}), "A", kBad, 2, 1},
        FromCase{"utf8_two_low_surrogates", PG_UTF8, units({0x41, 0xDC00, 0xDC00}), "A", kBad, 2, 1},
        FromCase{"utf8_zero_unit", PG_UTF8, units({0, 0x41}), std::string("\0A", 2), 0, 4, 2},
        FromCase{"utf8_odd_length", PG_UTF8, units({0x41, 0x4E00}) + kStray, "A\xE4\xB8\x80", kBad, 4, 2},
        FromCase{"utf8_single_byte", PG_UTF8, kStray, "", kBad, 0, 0},
        FromCase{"latin1", PG_ISO_8859_1, units({0x41, 0xFF, 0x80}), "A\xFF\x80", 0, 6, 3},
        FromCase{"latin1_unit_above_ff", PG_ISO_8859_1, units({0x41, 0x100, 0x42}), "A", kBad, 2, 1},
        FromCase{"latin1_odd_length", PG_ISO_8859_1, units({0xE9}) + kStray, "\xE9", kBad, 2, 1},
        FromCase{"tis620", PG_ISO_8859_11, units({0x0E01, 0x0E3A, 0x0E3F, 0x0E5B, 0x7F}), "\xA1\xDA\xDF\xFB\x7F", 0, 10, 5},
        FromCase{"tis620_gap_unit", PG_ISO_8859_11, units({0x41, 0x0E3B}), "A", kBad, 2, 1},
        FromCase{"tis620_below_thai", PG_ISO_8859_11, units({0x0E00}), "", kBad, 0, 0},
        FromCase{"tis620_latin_unit", PG_ISO_8859_11, units({0xA0}), "", kBad, 0, 0},
        FromCase{"tis620_odd_length", PG_ISO_8859_11, units({0x0E01}) + kStray, "\xA1", kBad, 2, 1},
        FromCase{"gb18030_pair", PG_GB18030, units({0xD800, 0xDC00, 0xDBFF, 0xDFFF}), "\x90\x30\x81\x30\xE3\x32\x9A\x35", 0, 8, 2},
        FromCase{"gb18030_euro", PG_GB18030, units({0x20AC, 0x554A}), "\xA2\xE3\xB0\xA1", 0, 4, 2},
        FromCase{"gb18030_high_surrogate_last", PG_GB18030, units({0x41, 0xD800}), "A", kBad, 2, 1},
        FromCase{"gb18030_high_surrogate_then_other", PG_GB18030, units({0xD800, 0x41}), "", kBad, 0, 0},
        FromCase{"gb18030_high_surrogate_then_byte", PG_GB18030, units({0xD800}) + kStray, "", kBad, 0, 0},
        FromCase{"gb18030_two_high_surrogates", PG_GB18030, units({0xDBFF, 0xDBFF}), "", kBad, 0, 0},
        FromCase{"gb18030_lone_low_surrogate", PG_GB18030, units({0xDC00}), "\xA3\xBF", 0, 2, 1},
        FromCase{"gb18030_zero_unit", PG_GB18030, units({0}), std::string(1, '\0'), 0, 2, 1},
        FromCase{"gb18030_odd_length", PG_GB18030, units({0x554A}) + kStray, "\xB0\xA1", kBad, 2, 1},
        FromCase{"gb18030_single_byte", PG_GB18030, kStray, "", kBad, 0, 0},
        FromCase{"gbk_euro", PG_GBK, units({0x20AC}), "\x80", 0, 2, 1},
        FromCase{"gbk_private_use_row", PG_GBK, units({0xE815, 0xE864}), "\xFE\x50\xFE\xA0", 0, 4, 2},
        FromCase{"gbk_surrogates_looked_up_alone", PG_GBK, units({0xD800, 0xDC00}), "\xA3\xBF\xA3\xBF", 0, 4, 2},
        FromCase{"gbk_unmapped", PG_GBK, units({0x0100}), "\xA3\xBF", 0, 2, 1},
        FromCase{"euckr_hangul", PG_EUC_KR, units({0xAC00}), "\xB0\xA1", 0, 2, 1},
        FromCase{"euckr_unmapped", PG_EUC_KR, units({0x20AC + 1, 0xD800}), "??", 0, 4, 2},
        FromCase{"iso8859_9", PG_ISO_8859_9, units({0x011E, 0x00D0, 0x0131}), "\xD0?\xFD", 0, 6, 3}),
    [](const testing::TestParamInfo<FromCase>& i) { return std::string(i.param.name); });

/* ------------------------------------------------------ GBK and GB18030 */

Converter gb_converter(int which)
{
    // The numbers are those of the enum below. gb_estimator() must keep the same order, since the
    // tests use one number to pick a converter together with its estimator.
    switch (which) {
    case 0: return zq_GbkToGb18030;
    case 1: return zq_GbkToGb18030_ex;
    case 2: return zq_Gb18030ToGbk;
    default: return zq_Gb18030ToGbk_ex;
    }
}

// Returns the estimator that belongs to gb_converter(which). As there, every value outside 0 to 2
// falls to the last function, so a wrong number is not reported.
Estimator gb_estimator(int which)
{
    switch (which) {
    case 0: return zq_get_gbk_to_gb18030_byte_num;
    case 1: return zq_get_gbk_to_gb18030_byte_num_ex;
    case 2: return zq_get_gb18030_to_gbk_byte_num;
    default: return zq_get_gb18030_to_gbk_byte_num_ex;
    }
}

// The values double as the case labels in the two functions above, and the random test loops over
// 0 to 3, so they have to stay contiguous from zero.
enum { kGbkToGb = 0, kGbkToGbEx = 1, kGbToGbk = 2, kGbToGbkEx = 3 };

// There is no return code here, because these conversions succeed on each listed text, even on one
// that ends inside a character. How much was taken shows in used: the plain forms copy the cut
// piece, and the _ex forms stop in front of it.
struct GbCase {
    const char* name;
    int which;
    std::string src;
    std::string out;
    int64_t used;
    uint64_t chars;
};

void PrintTo(const GbCase& c, std::ostream* os) { *os << c.name; }

class GbkGb18030 : public testing::TestWithParam<GbCase> {};

// The estimate is compared with the expected text and not with the converter's output, so a
// converter and an estimator that are wrong in the same way still fail.
TEST_P(GbkGb18030, ConvertsCopiesAndCounts)
{
    const GbCase& c = GetParam();
    const Outcome o = run(gb_converter(c.which), c.src);
    EXPECT_EQ(o.rc, ZQ_CVT_OK);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.used, c.used);
    EXPECT_EQ(o.chars, c.chars);
    int64_t estimate = -1;
    EXPECT_EQ(gb_estimator(c.which)(c.src.data(), static_cast<int64_t>(c.src.size()), &estimate),
              ZQ_CVT_OK);
    EXPECT_EQ(estimate, static_cast<int64_t>(c.out.size()));
}

// In 81 80 80 the first two bytes are one character, kept as it is, and only the last 80 is the
// euro byte that becomes A2 E3: used 3, chars 2. A cut piece that is copied counts as one
// character whatever its length, so A 83 36 C9 has used 4 and chars 2. The codes 83 36 C9 33 and
// 83 36 D0 30 lie just outside the moved range on either side and must come through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, GbkGb18030,
    testing::Values(
        GbCase{"gbk_euro_byte", kGbkToGb, "A\x80\xB0\xA1", "A\xA2\xE3\xB0\xA1", 4, 3},
        GbCase{"gbk_fe50_moves_to_four_bytes", kGbkToGb, "\xFE\x50", "\x83\x36\xC9\x34", 2, 1},
        GbCase{"gbk_fe9f_last_four_byte", kGbkToGb, "\xFE\x9F", "\x83\x36\xCF\x39", 2, 1},
        GbCase{"gbk_fe5a_after_kept_fe59", kGbkToGb, "\xFE\x59\xFE\x5A", "\xFE\x59\x83\x36\xCA\x30", 4, 2},
        GbCase{"gbk_kept_codes", kGbkToGb, "\xFE\x51\xFE\x91\xFE\xA0\xFE\x7F", "\xFE\x51\xFE\x91\xFE\xA0\xFE\x7F", 8, 4},
        GbCase{"gbk_ff_and_controls", kGbkToGb, std::string("\xFF\x00\x7F", 3), std::string("\xFF\x00\x7F", 3), 3, 3},
        GbCase{"gbk_trail_is_not_a_lead", kGbkToGb, "\x81\x80\x80", "\x81\x80\xA2\xE3", 3, 2},
        GbCase{"gbk_cut_lead_copied", kGbkToGb, "A\xB0", "A\xB0", 2, 2},
        GbCase{"gbk_cut_fe_copied", kGbkToGb, "\xFE", "\xFE", 1, 1},
        GbCase{"gbk_ex_stops_before_cut_lead", kGbkToGbEx, "A\x80\xB0", "A\xA2\xE3", 2, 2},
        GbCase{"gbk_ex_whole_text", kGbkToGbEx, "\xFE\x50" "A", "\x83\x36\xC9\x34" "A", 3, 2},
        GbCase{"gb_euro_code", kGbToGbk, "A\xA2\xE3\xB0\xA1", "A\x80\xB0\xA1", 5, 3},
        GbCase{"gb_first_four_byte", kGbToGbk, "\x83\x36\xC9\x34", "\xFE\x50", 4, 1},
        GbCase{"gb_last_four_byte", kGbToGbk, "\x83\x36\xCF\x39", "\xFE\x9F", 4, 1},
        GbCase{"gb_four_byte_before_table", kGbToGbk, "\x83\x36\xC9\x33", "\x83\x36\xC9\x33", 4, 1},
        GbCase{"gb_four_byte_after_table", kGbToGbk, "\x83\x36\xD0\x30", "\x83\x36\xD0\x30", 4, 1},
        GbCase{"gb_supplementary_copied", kGbToGbk, "\x90\x30\x81\x30", "\x90\x30\x81\x30", 4, 1},
        GbCase{"gb_kept_two_byte", kGbToGbk, "\xFE\x51\xA2\xE4", "\xFE\x51\xA2\xE4", 4, 2},
        GbCase{"gb_single_80_ff", kGbToGbk, "\x80\xFF", "\x80\xFF", 2, 2},
        GbCase{"gb_cut_four_byte_copied", kGbToGbk, "A\x83\x36\xC9", "A\x83\x36\xC9", 4, 2},
        GbCase{"gb_cut_lead_copied", kGbToGbk, "A\xA2", "A\xA2", 2, 2},
        GbCase{"gb_ex_stops_before_cut_four_byte", kGbToGbkEx, "A\x83\x36\xC9", "A", 1, 1},
        GbCase{"gb_ex_stops_before_cut_lead", kGbToGbkEx, "\xA2\xE3\xA2", "\x80", 2, 1},
        GbCase{"gb_ex_whole_text", kGbToGbkEx, "\x83\x36\xCF\x39" "A", "\xFE\x9F" "A", 5, 2}),
    [](const testing::TestParamInfo<GbCase>& i) { return std::string(i.param.name); });

/* The two small tables follow their rule; glibc's GB18030 confirms that
   each four-byte code is the private-use character that the GBK code
   stands for (U+E815 + its place in the row). glibc's GBK lacks the row,
   and its GB18030 gives the fourteen kept codes their standard characters
   (U+9FB4..U+9FBB and six ideographs beyond the BMP), so for those the
   kept bytes name a different character on each side. */
TEST(CodeUtf16, GbkGb18030TablesFollowTheirRuleAndIconv)
{
    // The row FE50 to FEA0 spans 81 codes, less FE7F makes 80, and the 14 kept ones leave 66 that
    // move. ASSERT is used because the loop below indexes both tables on the strength of these
    // counts.
    ASSERT_EQ(GBKmapGB18030.count, 80u);
    ASSERT_EQ(GB18030mapGBK.count, 66u);
    // The codes of the row that have the same bytes in GBK and GB18030. They appear in the first
    // table mapped to themselves and are absent from the reverse table.
    const std::vector<uint32_t> kept = {0xFE51, 0xFE52, 0xFE53, 0xFE59, 0xFE61, 0xFE66, 0xFE67,
                                        0xFE6C, 0xFE6D, 0xFE76, 0xFE7E, 0xFE90, 0xFE91, 0xFEA0};
    // k is the place in the GBK table and moves for each code of the row. The other counter moves
    // only for codes with a four-byte form, and so is the place in the reverse table.
    uint32_t k = 0;
    uint32_t moved = 0;
    for (uint32_t gbk = 0xFE50; gbk <= 0xFEA0; ++gbk) {
        // 7F is not a valid GBK trail byte. It is skipped without raising k, so the private-use
        // values run on without a hole: FE7E is the 47th code and stands for U+E843, and FE80
        // follows with U+E844.
        if (gbk == 0xFE7F) {
            continue;
        }
        SCOPED_TRACE(gbk);
        const code_map_pair& p = GBKmapGB18030.pairs[k];
        ASSERT_EQ(p.key, gbk);
        // FE50 gives U+E815, and the last code, FEA0, with k at 79 (0x4F), gives U+E864, the same
        // ends as in the fixed GBK cases.
        const uint32_t pua = 0xE815 + k;
        ++k;
        if (std::find(kept.begin(), kept.end(), gbk) != kept.end()) {
            EXPECT_EQ(p.value, gbk);
            const auto std_char = iconv_text("UTF-32LE", "GB18030", bytes({0xFE, int(gbk & 0xFF)}));
            ASSERT_TRUE(std_char.has_value());
            uint32_t cp;
            std::memcpy(&cp, std_char->data(), 4);
            EXPECT_NE(cp, pua);
            continue;
        }
        // The table packs a four-byte code into one integer with the first byte on top. For FE50
        // the value 0x8336C934 unpacks to 83 36 C9 34, which iconv can decode.
        const std::string four = bytes({int(p.value >> 24), int((p.value >> 16) & 0xFF),
                                        int((p.value >> 8) & 0xFF), int(p.value & 0xFF)});
        const auto u = iconv_text("UTF-32LE", "GB18030", four);
        ASSERT_TRUE(u.has_value());
        uint32_t cp;
        std::memcpy(&cp, u->data(), 4);
        EXPECT_EQ(cp, pua);
        // The reverse table is expected to list its pairs in the order of the GBK codes, with key
        // and value exchanged. A moved code added to one table therefore needs its pair at the
        // matching place in the other.
        const code_map_pair& back = GB18030mapGBK.pairs[moved++];
        EXPECT_EQ(back.key, p.value);
        EXPECT_EQ(back.value, gbk);
    }
    EXPECT_EQ(moved, 66u);
    // The four-byte keys must rise strictly, which also rules out duplicates.
    for (uint32_t i = 1; i < GB18030mapGBK.count; ++i) {
        EXPECT_LT(GB18030mapGBK.pairs[i - 1].key, GB18030mapGBK.pairs[i].key);
    }
    /* The GBK byte 0x80 and the GB18030 code A2 E3 are both the euro sign. */
    EXPECT_EQ(iconv_text("UTF-8", "GBK", "\x80"), std::optional<std::string>("\xE2\x82\xAC"));
    EXPECT_EQ(iconv_text("UTF-8", "GB18030", "\xA2\xE3"),
              std::optional<std::string>("\xE2\x82\xAC"));
}

/* --------------------------------------------------- output capacity */

struct SweepCase {
    // A converter with a text that it can convert completely. The name serves as the trace in
    // failure messages.
    const char* name;
    Converter f;
    std::string src;
};

/* Every capacity from 0 to past the full size: never a byte past the
   capacity, 101 while it is short, and the rest converted from the
   consumed count completes the same output. */
TEST(CodeUtf16, EveryOutputCapacityStopsOnACharacterBoundary)
{
    // Each text has to convert to its end without error, which is asserted below. That is why the
    // plain GBK and GB18030 forms have a cut character at the end, which they copy, while the
    // texts for the _ex forms end in a whole one. The texts mix characters of different output
    // sizes, so that some capacities fall inside a character.
    const std::vector<SweepCase> cases = {
        {"utf8", local_to_utf16(PG_UTF8), "A\xC3\xA9\xE4\xB8\x80\xF0\x9F\x98\x80Z"},
        {"gb18030", local_to_utf16(PG_GB18030), "A\xA2\xE3\x90\x30\x81\x30\xB0\xA1Z"},
        {"gbk", local_to_utf16(PG_GBK), "A\x80\xFE\x50\xB0\xA1Z"},
        {"latin1", local_to_utf16(PG_ISO_8859_1), "A\xE9\xFFZ"},
        {"tis620", local_to_utf16(PG_ISO_8859_11), "A\xA1\xFBZ"},
        {"to_utf8", utf16_to_local(PG_UTF8), units({0x41, 0xE9, 0x4E00, 0xD83D, 0xDE00, 0x5A})},
        {"to_gb18030", utf16_to_local(PG_GB18030),
         units({0x41, 0x20AC, 0xD800, 0xDC00, 0x554A, 0x5A})},
        {"to_gbk", utf16_to_local(PG_GBK), units({0x41, 0x20AC, 0x0100, 0x554A, 0x5A})},
        {"to_euckr", utf16_to_local(PG_EUC_KR), units({0x41, 0xAC00, 0x0100, 0x5A})},
        {"to_latin1", utf16_to_local(PG_ISO_8859_1), units({0x41, 0xE9, 0x5A})},
        {"to_tis620", utf16_to_local(PG_ISO_8859_11), units({0x41, 0x0E01, 0x5A})},
        {"gbk_to_gb18030", zq_GbkToGb18030, "A\x80\xFE\x50\xFE\x51\xB0\xA1Z\xB0"},
        {"gbk_to_gb18030_ex", zq_GbkToGb18030_ex, "A\x80\xFE\x50\xFE\x51\xB0\xA1Z"},
        {"gb18030_to_gbk", zq_Gb18030ToGbk, "A\xA2\xE3\x83\x36\xC9\x34\x90\x30\x81\x30Z\x83\x36"},
        {"gb18030_to_gbk_ex", zq_Gb18030ToGbk_ex, "A\xA2\xE3\x83\x36\xC9\x34\x90\x30\x81\x30Z"},
    };
    for (const SweepCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The reference run with ample room. If it did not consume the whole text, the comparison
        // of the two parts below would prove nothing, hence the ASSERT.
        const Outcome full = run(c.f, c.src);
        ASSERT_EQ(full.rc, ZQ_CVT_OK);
        ASSERT_EQ(full.used, static_cast<int64_t>(c.src.size()));
        const auto size = static_cast<int64_t>(full.out.size());
        // Goes two bytes beyond the exact size, so an exact fit and a little spare room are both
        // checked to succeed.
        for (int64_t cap = 0; cap <= size + 2; ++cap) {
            SCOPED_TRACE(cap);
            const Outcome o = run(c.f, c.src, cap);
            if (cap >= size) {
                EXPECT_EQ(o.rc, ZQ_CVT_OK);
                EXPECT_EQ(o.out, full.out);
                continue;
            }
            EXPECT_EQ(o.rc, ZQ_CVT_OUTPUT_FULL);
            // Some text must be left over when the output is full. The ASSERT also guards the
            // substr below, which throws if its start lies past the end.
            ASSERT_LT(o.used, static_cast<int64_t>(c.src.size()));
            // For the utf8 text a capacity of 9 holds three units, 6 bytes, but not the 4-byte
            // pair that follows. The first run then stops at used 6 and chars 3, and the rest adds
            // the pair and Z, 2 characters and 6 bytes, to reach the full 5 and 12. Half a pair
            // written, or a character counted as consumed but not written, would break these sums.
            const Outcome rest = run(c.f, c.src.substr(static_cast<size_t>(o.used)));
            EXPECT_EQ(rest.rc, ZQ_CVT_OK);
            EXPECT_EQ(o.out + rest.out, full.out);
            EXPECT_EQ(o.chars + rest.chars, full.chars);
        }
    }
}

TEST(CodeUtf16, AbsentOutputBufferActsAsFull)
{
    uint64_t chars = 9;
    int64_t used = 9;
    int64_t written = 9;
    // A null buffer is treated as having no room, even though the capacity given is 100. The call
    // must report a full output and not write through the pointer.
    EXPECT_EQ(zq_LocalToUtf16("AB", 2, PG_UTF8, nullptr, 100, &chars, &used, &written),
              ZQ_CVT_OUTPUT_FULL);
    EXPECT_EQ(written, 0);
    // The two bytes form one whole unit in either byte order, so there is something to write. The
    // capacity is negative as well, and still the answer is a full output with nothing consumed.
    EXPECT_EQ(zq_Utf16ToLocal("A\0", 2, PG_GBK, nullptr, -5, &chars, &used, &written),
              ZQ_CVT_OUTPUT_FULL);
    EXPECT_EQ(used, 0);
    /* Counters are optional. */
    char out[8];
    EXPECT_EQ(zq_GbkToGb18030("\x80", 1, out, 8, nullptr, nullptr, nullptr), ZQ_CVT_OK);
    // Only two bytes were written and no terminator is added, so the length is given here.
    EXPECT_EQ(std::string(out, 2), "\xA2\xE3");
}

/* --------------------------------------------- random texts and iconv */

struct Page {
    // A code page and the iconv name under which its reference is found.
    int32_t code;
    const char* iconv_name;
};

// The pages that convert by table. UTF-8, ISO-8859-1 and TIS-620 have their own tests below.
// PG_EUC_KR is compared with CP949, the larger set that contains EUC-KR.
const std::vector<Page> kTablePages = {
    {PG_GBK, "GBK"}, {PG_ISO_8859_9, "ISO-8859-9"}, {PG_EUC_KR, "CP949"}, {PG_GB18030, "GB18030"}};

/* glibc gives six GB18030 codes of the FE row (FE51, FE52, FE53, FE6C,
   FE76, FE91) ideographs beyond the BMP; GB18030-2022, which the tables
   follow, keeps them at U+E816, U+E817, U+E818, U+E831, U+E83B and U+E855. */
constexpr std::array<uint32_t, 6> kGlibcGb18030Ideographs = {0x20087, 0x20089, 0x200CC,
                                                             0x215D7, 0x2298F, 0x241FE};

/* A text of characters that iconv encodes in the code page and decodes
   back to the same character, with ASCII between them. */
std::string random_utf16_text(const Page& page, std::mt19937& rng, size_t count)
{
    // Starts above ASCII, which has its own branch in the loop.
    std::uniform_int_distribution<uint32_t> bmp(0x80, 0xFFFF);
    std::uniform_int_distribution<uint32_t> astral(0x10000, 0x10FFFF);
    std::uniform_int_distribution<int> pick(0, 9);
    // The text is collected in the bytes of the given code page and not in UTF-16. The callers
    // convert it to UTF-16 themselves.
    std::string text;
    size_t made = 0;
    while (made < count) {
        const int p = pick(rng);
        if (p < 2) {
            // Printable ASCII, 0x20 to 0x7E. Mixing it in makes single-byte and multi-byte
            // characters follow each other.
            text.push_back(static_cast<char>(0x20 + rng() % 0x5F));
            ++made;
            continue;
        }
        // Only GB18030 can encode characters beyond the BMP, so for the other pages such draws
        // would all be rejected.
        uint32_t cp = page.code == PG_GB18030 && p == 9 ? astral(rng) : bmp(rng);
        if ((cp >= 0xD800 && cp <= 0xDFFF) ||
            std::find(kGlibcGb18030Ideographs.begin(), kGlibcGb18030Ideographs.end(), cp) !=
                kGlibcGb18030Ideographs.end()) {
            // A rejected draw does not raise the count, so the text ends up with exactly count
            // characters however sparse the code page is.
            continue;
        }
        std::string u32(4, '\0');
        std::memcpy(u32.data(), &cp, 4);
        const auto enc = iconv_text(page.iconv_name, "UTF-32LE", u32);
        // Keeps only characters that survive the round trip in iconv. Without this, a character
        // that shares its code with another would make the way back differ from the original text.
        // A failed decoding is an empty optional, which compares unequal to the string and is
        // rejected too.
        if (!enc || iconv_text("UTF-32LE", page.iconv_name, *enc) != u32) {
            continue;
        }
        text += *enc;
        ++made;
    }
    return text;
}

TEST(CodeUtf16, RandomTableTextsMatchIconvBothWays)
{
    // A fixed seed, so a failure can be repeated with the same build.
    std::mt19937 rng(20260416);
    for (const Page& page : kTablePages) {
        SCOPED_TRACE(page.iconv_name);
        for (int round = 0; round < 20; ++round) {
            const std::string text = random_utf16_text(page, rng, 200);
            const auto ref = iconv_text(kHostUtf16, page.iconv_name, text);
            ASSERT_TRUE(ref.has_value());
            const Outcome to = run(local_to_utf16(page.code), text);
            ASSERT_EQ(to.rc, ZQ_CVT_OK);
            ASSERT_EQ(to.out, *ref);
            // The way back starts from the converter's own output, which has just been shown equal
            // to the reference. Because the text holds only round-trip characters, it must come
            // back byte for byte.
            const Outcome back = run(utf16_to_local(page.code), to.out);
            ASSERT_EQ(back.rc, ZQ_CVT_OK);
            ASSERT_EQ(back.out, text);
            // Both directions must count alike. A supplementary character in GB18030 is one
            // four-byte code on one side and a pair of units on the other, and counts as one on
            // both.
            EXPECT_EQ(back.chars, to.chars);
            int64_t est = -1;
            EXPECT_EQ(zq_get_local_to_utf16_byte_num(text.data(), static_cast<int64_t>(text.size()),
                                                     page.code, &est),
                      ZQ_CVT_OK);
            EXPECT_EQ(est, static_cast<int64_t>(to.out.size()));
            EXPECT_EQ(zq_get_utf16_to_local_byte_num(to.out.data(),
                                                     static_cast<int64_t>(to.out.size()), page.code,
                                                     &est),
                      ZQ_CVT_OK);
            EXPECT_EQ(est, static_cast<int64_t>(text.size()));
        }
    }
}

/* Random code points as UTF-8 (all planes) and as ISO-8859-1 and TIS-620
   bytes against iconv. UTF-16 goes back to UTF-8 unit by unit, so only
   texts within the BMP come back as iconv writes them. */
TEST(CodeUtf16, RandomArithmeticTextsMatchIconv)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<uint32_t> any(1, 0x10FFFF);
    for (int round = 0; round < 50; ++round) {
        std::u32string cps;
        std::u32string bmp_cps;
        for (int i = 0; i < 100; ++i) {
            // An even draw over all planes would nearly always give four-byte sequences. Shifting
            // right by 0 to 16 bits spreads the values over all lengths: 0x10FFFF shifted by 16 is
            // 0x10, a single byte.
            uint32_t cp = any(rng) >> (rng() % 17);
            // The shift can produce zero, and surrogates are not characters that iconv would
            // encode. Skipped draws are not replaced, so a text can have fewer than 100
            // characters.
            if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) {
                continue;
            }
            cps.push_back(cp);
            // The second list is the BMP part of the same draws, in the same order.
            if (cp <= 0xFFFF) {
                bmp_cps.push_back(cp);
            }
        }
        for (const bool bmp_only : {false, true}) {
            const std::u32string& s = bmp_only ? bmp_cps : cps;
            std::string u32(s.size() * 4, '\0');
            std::memcpy(u32.data(), s.data(), u32.size());
            const auto utf8 = iconv_text("UTF-8", "UTF-32LE", u32);
            ASSERT_TRUE(utf8.has_value());
            const Outcome to = run(local_to_utf16(PG_UTF8), *utf8);
            ASSERT_EQ(to.rc, ZQ_CVT_OK);
            // One per code point, so a character that became a surrogate pair is counted once.
            EXPECT_EQ(to.chars, s.size());
            EXPECT_EQ(std::optional<std::string>(to.out), iconv_text(kHostUtf16, "UTF-8", *utf8));
            const Outcome back = run(utf16_to_local(PG_UTF8), to.out);
            ASSERT_EQ(back.rc, ZQ_CVT_OK);
            // The bytes are compared with the original only in the BMP pass. The pass over all
            // planes relies on the check below, which converts back to UTF-16.
            if (bmp_only) {
                EXPECT_EQ(back.out, *utf8);
            }
            /* UTF-16 -> UTF-8 -> UTF-16 is lossless, surrogates included. */
            EXPECT_EQ(run(local_to_utf16(PG_UTF8), back.out).out, to.out);
        }
    }
}

/* ISO-8859-1 and TIS-620 against iconv for every byte and every unit: the
   same characters convert, to the same values, and the rest fail. */
TEST(CodeUtf16, SingleBytePagesMatchIconvExhaustively)
{
    for (const auto& [code, name] :
         {std::pair{PG_ISO_8859_1, "ISO-8859-1"}, std::pair{PG_ISO_8859_11, "TIS-620"}}) {
        SCOPED_TRACE(name);
        for (int b = 0; b < 256; ++b) {
            const std::string byte(1, static_cast<char>(b));
            // The reference is empty where iconv refuses the byte, and that decides what is
            // expected: success with the same unit, or kBad with no output.
            const auto ref = iconv_text(kHostUtf16, name, byte);
            const Outcome o = run(local_to_utf16(code), byte);
            EXPECT_EQ(o.rc, ref ? ZQ_CVT_OK : kBad) << b;
            EXPECT_EQ(o.out, ref.value_or("")) << b;
        }
        // The counter is wider than the unit. A uint16_t would wrap from 0xFFFF to 0 and the loop
        // would never end.
        for (uint32_t u = 0; u <= 0xFFFF; ++u) {
            // Lone surrogates are not characters, so iconv is not asked about them.
            if (u >= 0xD800 && u <= 0xDFFF) {
                continue;
            }
            const std::string unit = units({static_cast<uint16_t>(u)});
            const auto ref = iconv_text(name, kHostUtf16, unit);
            const Outcome o = run(utf16_to_local(code), unit);
            // ASSERT here, unlike in the byte loop, so that a broken range stops at its first unit
            // and does not report up to 63488 failures.
            ASSERT_EQ(o.rc, ref ? ZQ_CVT_OK : kBad) << u;
            ASSERT_EQ(o.out, ref.value_or("")) << u;
        }
    }
}

/* Random bytes, valid or not: each estimate equals the bytes its converter
   writes into a large buffer and fails where the converter fails. */
TEST(CodeUtf16, EstimatesMatchConvertersOnRandomBytes)
{
    std::mt19937 rng(99);
    const std::vector<int32_t> codes = {PG_UTF8, PG_GBK, PG_ISO_8859_9, PG_EUC_KR,
                                        PG_ISO_8859_1, PG_GB18030, PG_ISO_8859_11};
    for (int round = 0; round < 300; ++round) {
        // Lengths run from 0 to 39, so empty texts and odd lengths, which end inside a UTF-16
        // unit, both occur.
        std::string text(rng() % 40, '\0');
        for (char& ch : text) {
            // About a third of the bytes are forced into the ASCII range. With bytes drawn evenly,
            // a valid text would seldom get past its first few characters in the stricter code
            // pages.
            ch = static_cast<char>(rng() % 3 == 0 ? rng() % 0x80 : rng());
        }
        const auto n = static_cast<int64_t>(text.size());
        int64_t est = -1;
        for (int32_t code : codes) {
            SCOPED_TRACE(code);
            // The same bytes are read first as code page text and then as UTF-16, whether or not
            // they make sense as either. The converter's result is the reference, and its return
            // code may be an error.
            const Outcome to = run(local_to_utf16(code), text);
            EXPECT_EQ(zq_get_local_to_utf16_byte_num(text.data(), n, code, &est), to.rc);
            EXPECT_EQ(est, static_cast<int64_t>(to.out.size()));
            const Outcome from = run(utf16_to_local(code), text);
            EXPECT_EQ(zq_get_utf16_to_local_byte_num(text.data(), n, code, &est), from.rc);
            EXPECT_EQ(est, static_cast<int64_t>(from.out.size()));
        }
        for (int which = 0; which < 4; ++which) {
            const Outcome o = run(gb_converter(which), text);
            // The GBK and GB18030 conversions accept any bytes: what they do not map is copied, so
            // random input must succeed as well.
            EXPECT_EQ(o.rc, ZQ_CVT_OK);
            EXPECT_EQ(gb_estimator(which)(text.data(), n, &est), ZQ_CVT_OK);
            EXPECT_EQ(est, static_cast<int64_t>(o.out.size()));
            /* The plain forms take the whole text, the _ex forms stop only
               before a cut last character. */
            if (which == kGbkToGb || which == kGbToGbk) {
                EXPECT_EQ(o.used, n);
            } else {
                // The longest cut piece is three bytes of a four-byte GB18030 code. For A 83 36
                // C9, n is 4 and used is 1, exactly n - 3.
                EXPECT_GE(o.used, n - 3);
            }
        }
    }
}

/* Any GBK text of whole characters, the euro byte and the moved row among
   them, comes back unchanged from GB18030 (A2 E3, which GBK leaves
   unassigned, is the one code that does not). */
TEST(CodeUtf16, GbkThroughGb18030ComesBack)
{
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        std::string text;
        while (text.size() < 64) {
            // Picks the kind of character: 0 and 1 a single byte from 00 to 80, the euro byte
            // included, 2 the byte FF, 3 a code with lead FE, so that the moved row comes up
            // often, and 4 to 7 any lead.
            const uint32_t r = rng() % 8;
            if (r < 2) {
                text.push_back(static_cast<char>(rng() % 0x81));
            } else if (r == 2) {
                text.push_back('\xFF');
            } else {
                // Leads run from 81 to FE and trails from 40 to FE. GB18030 four-byte codes have a
                // digit, 30 to 39, as their second byte, so no two-byte code made here can be
                // taken for the start of one on the way back.
                const int lead = r == 3 ? 0xFE : 0x81 + static_cast<int>(rng() % 0x7E);
                int trail = 0x40 + static_cast<int>(rng() % 0xBF);
                // 7F is not a trail byte. A2 E3 passes through the first step unchanged, but the
                // second step turns it into the byte 80, so the text would not come back.
                if (trail == 0x7F || (lead == 0xA2 && trail == 0xE3)) {
                    continue;
                }
                text += bytes({lead, trail});
            }
        }
        const Outcome there = run(zq_GbkToGb18030, text);
        ASSERT_EQ(there.rc, ZQ_CVT_OK);
        const Outcome back = run(zq_Gb18030ToGbk, there.out);
        ASSERT_EQ(back.rc, ZQ_CVT_OK);
        EXPECT_EQ(back.out, text);
        // The character count must agree even though the byte lengths differ, for example 2 bytes
        // against 4 for the moved codes.
        EXPECT_EQ(back.chars, there.chars);
    }
}

/* ------------------------------------------------------- code points */

TEST(CodeUtf16, CodePointsFollowTheUtf16Conversion)
{
    std::mt19937 rng(5);
    for (const Page& page : kTablePages) {
        SCOPED_TRACE(page.iconv_name);
        const std::string text = random_utf16_text(page, rng, 300);
        // One slot per byte of text is enough, since a character takes at least one byte.
        std::vector<uint32_t> vals(text.size());
        int64_t count = -1;
        ASSERT_EQ(zq_get_char_unicode_vals(text.data(), static_cast<int64_t>(text.size()),
                                           page.code, vals.data(),
                                           static_cast<int64_t>(vals.size()), &count),
                  ZQ_CVT_OK);
        // Cuts the array to the values actually reported, so the comparison with iconv also checks
        // their number.
        vals.resize(static_cast<size_t>(count));
        const auto u32 = iconv_text("UTF-32LE", page.iconv_name, text);
        ASSERT_TRUE(u32.has_value());
        std::vector<uint32_t> ref(u32->size() / 4);
        std::memcpy(ref.data(), u32->data(), u32->size());
        // The reference is UTF-32, so a supplementary character must appear as one value and not
        // as two surrogates.
        EXPECT_EQ(vals, ref);
    }
}

// A text and one expected value per character. On an error, vals holds the values found before the
// bad character.
struct ValsCase {
    const char* name;
    int32_t code;
    std::string text;
    std::vector<uint32_t> vals;
    int32_t rc;
};

void PrintTo(const ValsCase& c, std::ostream* os) { *os << c.name; }

class CodePoints : public testing::TestWithParam<ValsCase> {};

TEST_P(CodePoints, OnePerCharacter)
{
    const ValsCase& c = GetParam();
    // One slot more than there are bytes, so that capacity cannot be what ends the run. The filler
    // differs from the values expected in the cases, so a slot that is counted but not written
    // shows up.
    std::vector<uint32_t> vals(c.text.size() + 1, 0xDEADBEEF);
    int64_t count = -1;
    EXPECT_EQ(zq_get_char_unicode_vals(c.text.data(), static_cast<int64_t>(c.text.size()), c.code,
                                       vals.data(), static_cast<int64_t>(vals.size()), &count),
              c.rc);
    // ASSERT, because a negative count cast to size_t would ask resize for an impossible size.
    ASSERT_GE(count, 0);
    vals.resize(static_cast<size_t>(count));
    EXPECT_EQ(vals, c.vals);
}

// Invalid UTF-8 is treated differently here than by the converters. A byte that cannot start a
// character, such as 80 or FF, becomes its own value and the call succeeds, where zq_LocalToUtf16
// stops with an error. A valid lead whose character is cut, E4 B8, still fails. For the table
// pages the fallback values match the conversion: FF1F for the GB18030 byte 80, 3F for EUC-KR FF
// FF.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodePoints,
    testing::Values(
        ValsCase{"utf8", PG_UTF8, "A\xC3\xA9\xE4\xB8\x80\xF0\x9F\x98\x80", {0x41, 0xE9, 0x4E00, 0x1F600}, 0},
        ValsCase{"utf8_stray_bytes_are_their_own_value", PG_UTF8, "\x80\xBF\xF8\xFF", {0x80, 0xBF, 0xF8, 0xFF}, 0},
        ValsCase{"utf8_cut", PG_UTF8, "A\xE4\xB8", {0x41}, kBad},
        ValsCase{"gb18030", PG_GB18030, "\x90\x30\x81\x30\xA2\xE3\x80" "A", {0x10000, 0x20AC, 0xFF1F, 0x41}, 0},
        ValsCase{"gb18030_cut_four_byte", PG_GB18030, "\x81\x30\x81", {}, kBad},
        ValsCase{"gbk", PG_GBK, "\x80\xFE\x50\xFF", {0x20AC, 0xE815, 0xFF1F}, 0},
        ValsCase{"iso8859_9_single_bytes", PG_ISO_8859_9, "\xDD" "a\xFD", {0x0130, 0x61, 0x0131}, 0},
        ValsCase{"euckr_unmapped", PG_EUC_KR, "\xB0\xA1\xFF\xFF", {0xAC00, 0x3F}, 0},
        ValsCase{"tis620", PG_ISO_8859_11, "\xA1" "A", {0x0E01, 0x41}, 0},
        ValsCase{"tis620_bad_byte", PG_ISO_8859_11, "A\xFC", {0x41}, kBad},
        ValsCase{"latin1", PG_ISO_8859_1, "\xFF", {0xFF}, 0}),
    [](const testing::TestParamInfo<ValsCase>& i) { return std::string(i.param.name); });

TEST(CodeUtf16, CodePointArrayIsBounded)
{
    // The array has three slots but the calls are told of two at most, so the third works as a
    // guard: of the four characters two are stored, and vals[2] must still be zero.
    uint32_t vals[3] = {0, 0, 0};
    int64_t count = -1;
    EXPECT_EQ(zq_get_char_unicode_vals("ABCD", 4, PG_UTF8, vals, 2, &count), ZQ_CVT_OUTPUT_FULL);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(vals[2], 0u);
    // As many characters as slots is an exact fit and must not be reported as full.
    EXPECT_EQ(zq_get_char_unicode_vals("AB", 2, PG_UTF8, vals, 2, &count), ZQ_CVT_OK);
    // Without an array nothing can be stored, so the stated capacity of 5 does not matter and the
    // count is 0.
    EXPECT_EQ(zq_get_char_unicode_vals("A", 1, PG_UTF8, nullptr, 5, &count), ZQ_CVT_OUTPUT_FULL);
    EXPECT_EQ(count, 0);
}

} // namespace
