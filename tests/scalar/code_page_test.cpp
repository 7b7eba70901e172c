/* Tests of the code-page converters, estimators and helpers: hand-written
   cases for the replacements, cut characters and full outputs, random texts
   of every code page converted both ways against glibc's iconv, estimates
   against written counts, and the output cut at every capacity. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "scalar/code_page.h"
#include "text_ref.h"

namespace {

using ziz_test::bytes_of;
using ziz_test::iconv_convert;

/* Bytes apart, so that a differing byte stands out in a failure. */
std::string spaced_hex(const std::string& s)
{
    return ziz_test::hex(s, " ");
}

enum class Dir { ToUtf8, FromUtf8 };

// What one converter call reported: its return code, the bytes it wrote, the characters it counted
// and the source bytes it consumed. In these tests 0 is success, 101 means the output was full,
// and -6819 means the source ended inside a character.
struct Result {
    int32_t rc;
    std::string out;
    uint64_t chars;
    int64_t used;
};

/* Converts into a buffer of `cap` bytes followed by guard bytes that must
   stay untouched. */
Result convert(Dir dir, bool ex, const std::string& in, int32_t code, int64_t cap)
{
    // The counters start at 99 and the buffer is filled with 0x5A, so an output argument the
    // converter forgets to set, or a byte written past `cap`, shows up. The 16 extra bytes also
    // keep the buffer from being empty when `cap` is 0.
    std::vector<char> buf(static_cast<size_t>(cap) + 16, '\x5A');
    uint64_t chars = 99;
    int64_t used = 99, written = 99;
    int32_t rc;
    if (dir == Dir::ToUtf8) {
        rc = (ex ? zq_LocalToUtf_ex : zq_LocalToUtf)(in.data(), static_cast<int64_t>(in.size()),
                                                     code, buf.data(), cap, &chars, &used,
                                                     &written);
    } else {
        rc = (ex ? zq_UtfToLocal_ex : zq_UtfToLocal)(in.data(), static_cast<int64_t>(in.size()),
                                                     code, buf.data(), cap, &chars, &used,
                                                     &written);
    }
    // This scan starts at the capacity, not at `written`, so bytes between the two are not looked
    // at here; the double-byte pair test at the end checks that stretch.
    for (size_t i = static_cast<size_t>(cap); i < buf.size(); ++i) {
        EXPECT_EQ(buf[i], '\x5A') << "written past the capacity " << cap;
    }
    EXPECT_LE(written, cap);
    // A negative `written` is clamped to 0 first, because the cast to size_t would otherwise turn
    // it into a huge length.
    return Result{rc, std::string(buf.data(), static_cast<size_t>(std::max<int64_t>(written, 0))),
                  chars, used};
}

// One conversion run through both the plain and the _ex converter. Only the return code may differ
// between them, hence `rc` and `rc_ex`; output, character count and consumed bytes are shared
// expectations.
struct EdgeCase {
    const char* what;
    Dir dir;
    int32_t code;
    std::string in;
    int64_t cap;
    int32_t rc;
    int32_t rc_ex;
    std::string out;
    uint64_t chars;
    int64_t used;
};

// Each `what` also becomes a test name, so it must stay unique after its punctuation and blanks
// are turned into underscores. The texts are built from literals and would end at a zero byte. The
// capacity cases work as follows: two GBK characters need six bytes of UTF-8, so a capacity of 6
// gives 0 with 4 bytes used, while 5 gives 101 with only the first character written and 2 bytes
// used. A character is never split to fill the room.
const EdgeCase kEdgeCases[] = {
    {"empty", Dir::ToUtf8, PG_GBK, "", 16, 0, 0, "", 0, 0},
    {"empty back", Dir::FromUtf8, PG_GBK, "", 16, 0, 0, "", 0, 0},
    {"GBK euro byte", Dir::ToUtf8, PG_GBK, "a\x80", 16, 0, 0, "a\xE2\x82\xAC", 2, 2},
    {"GBK FF", Dir::ToUtf8, PG_GBK, "\xFF", 16, 0, 0, "\xEF\xBF\xBD", 1, 1},
    {"GB18030 FF", Dir::ToUtf8, PG_GB18030, "\xFF", 16, 0, 0, "\xEF\xBF\xBD", 1, 1},
    {"GB18030 80 copied", Dir::ToUtf8, PG_GB18030, "\x80", 16, 0, 0, "\x80", 1, 1},
    {"GBK FE50", Dir::ToUtf8, PG_GBK, "\xFE\x50", 16, 0, 0, "\xEE\xA0\x95", 1, 2},
    {"GBK unmapped", Dir::ToUtf8, PG_GBK, "\xAA\xA1", 16, 0, 0, "\xEF\xBC\x9F", 1, 2},
    {"GB18030 U+10000", Dir::ToUtf8, PG_GB18030, "\x90\x30\x81\x30", 16, 0, 0,
     "\xF0\x90\x80\x80", 1, 4},
    {"GB18030 U+10FFFF", Dir::ToUtf8, PG_GB18030, "\xE3\x32\x9A\x35", 16, 0, 0,
     "\xF4\x8F\xBF\xBF", 1, 4},
    {"GB18030 above U+10FFFF", Dir::ToUtf8, PG_GB18030, "\xE3\x32\x9A\x36", 16, 0, 0,
     "\xEF\xBF\xBD", 1, 4},
    {"GB18030 unassigned four bytes", Dir::ToUtf8, PG_GB18030, "\x84\x31\xA5\x30", 16, 0, 0,
     "\xEF\xBF\xBD", 1, 4},
    {"GB18030 bad third byte", Dir::ToUtf8, PG_GB18030, "\x90\x31\x80\x30", 16, 0, 0,
     "\xEF\xBF\xBD", 1, 4},
    {"GB18030 2022 FE51", Dir::ToUtf8, PG_GB18030, "\xFE\x51", 16, 0, 0, "\xEE\xA0\x96", 1, 2},
    {"GB18030 2022 A6D9", Dir::ToUtf8, PG_GB18030, "\xA6\xD9", 16, 0, 0, "\xEF\xB8\x90", 1, 2},
    {"EUC-KR unmapped", Dir::ToUtf8, PG_EUC_KR, "\xFF\xFF", 16, 0, 0, "?", 1, 2},
    {"EUC-KR 80 copied", Dir::ToUtf8, PG_EUC_KR, "\x80", 16, 0, 0, "\x80", 1, 1},
    {"EUC-JP three bytes", Dir::ToUtf8, PG_EUC_JP, "\x8F\xA2\xC3", 16, 0, 0, "\xEF\xBF\xA4", 1,
     3},
    {"EUC-JP kana", Dir::ToUtf8, PG_EUC_JP, "\x8E\xB1", 16, 0, 0, "\xEF\xBD\xB1", 1, 2},
    {"Big5 composed", Dir::ToUtf8, PG_BIG5, "\x88\x62", 16, 0, 0, "\xC3\x8A\xCC\x84", 1, 2},
    {"ISO-8859-11 unmapped", Dir::ToUtf8, PG_ISO_8859_11, "\xDB", 16, 0, 0, "?", 1, 1},
    {"ISO-8859-11 Thai", Dir::ToUtf8, PG_ISO_8859_11, "\xA1", 16, 0, 0, "\xE0\xB8\x81", 1, 1},
    {"KOI8R Ukrainian", Dir::ToUtf8, PG_KOI8R, "\xA4", 16, 0, 0, "\xD1\x94", 1, 1},
    {"Latin-1", Dir::ToUtf8, PG_ISO_8859_1, "\xE9\x41", 16, 0, 0, "\xC3\xA9\x41", 2, 2},
    {"Latin-1 full", Dir::ToUtf8, PG_ISO_8859_1, "a\xE9", 2, 101, 101, "a", 1, 1},
    {"SQL_ASCII copies", Dir::ToUtf8, PG_SQL_ASCII, "\xE9\xFF", 16, 0, 0, "\xE9\xFF", 2, 2},
    {"UTF-8 as code page copies", Dir::ToUtf8, PG_UTF8, "\xE4\xB8\x80", 16, 0, 0,
     "\xE4\xB8\x80", 1, 3},
    {"UTF-16 id", Dir::ToUtf8, PG_UTF16, "ab", 16, 0, 0, "", 0, 0},
    {"unknown id", Dir::ToUtf8, 13, "ab", 16, 0, 0, "", 0, 0},
    {"unknown id back", Dir::FromUtf8, 0, "ab", 16, 0, 0, "", 0, 0},
    {"cut GBK", Dir::ToUtf8, PG_GBK, "a\xD2", 16, -6819, 0, "a", 1, 1},
    {"cut GB18030 lead", Dir::ToUtf8, PG_GB18030, "a\x81", 16, -6819, 0, "a", 1, 1},
    {"cut GB18030 four", Dir::ToUtf8, PG_GB18030, "\x81\x30\x81", 16, -6819, 0, "", 0, 0},
    {"cut EUC-JP three", Dir::ToUtf8, PG_EUC_JP, "\x8F\xA2", 16, -6819, 0, "", 0, 0},
    {"full before two-byte", Dir::ToUtf8, PG_GBK, "\xD2\xBB\xD2\xBB", 5, 101, 101,
     "\xE4\xB8\x80", 1, 2},
    {"exactly full", Dir::ToUtf8, PG_GBK, "\xD2\xBB\xD2\xBB", 6, 0, 0,
     "\xE4\xB8\x80\xE4\xB8\x80", 2, 4},
    {"full with ASCII left", Dir::ToUtf8, PG_GBK, "abc", 2, 101, 101, "ab", 2, 2},
    {"to GBK", Dir::FromUtf8, PG_GBK, "\xE4\xB8\x80", 16, 0, 0, "\xD2\xBB", 1, 3},
    {"euro to GBK", Dir::FromUtf8, PG_GBK, "\xE2\x82\xAC", 16, 0, 0, "\x80", 1, 3},
    {"euro to GB18030", Dir::FromUtf8, PG_GB18030, "\xE2\x82\xAC", 16, 0, 0, "\xA2\xE3", 1, 3},
    {"unmapped to GBK", Dir::FromUtf8, PG_GBK, "\xE0\xB8\x81", 16, 0, 0, "\xA3\xBF", 1, 3},
    {"unmapped to EUC-KR", Dir::FromUtf8, PG_EUC_KR, "\xE0\xB8\x81", 16, 0, 0, "?", 1, 3},
    {"stray 80 and 81", Dir::FromUtf8, PG_GBK, "\x80\x81\xFF", 16, 0, 0, "\x80??", 3, 3},
    {"U+10000 to GB18030", Dir::FromUtf8, PG_GB18030, "\xF0\x90\x80\x80", 16, 0, 0,
     "\x90\x30\x81\x30", 1, 4},
    {"U+10FFFF to GB18030", Dir::FromUtf8, PG_GB18030, "\xF4\x8F\xBF\xBF", 16, 0, 0,
     "\xE3\x32\x9A\x35", 1, 4},
    {"beyond U+10FFFF to GB18030", Dir::FromUtf8, PG_GB18030, "\xF7\xBF\xBF\xBF", 16, 0, 0,
     "\xA3\xBF", 1, 4},
    {"overlong to GB18030", Dir::FromUtf8, PG_GB18030, "\xF0\x80\x80\x80", 16, 0, 0, "\xA3\xBF",
     1, 4},
    {"bad continuation to GB18030", Dir::FromUtf8, PG_GB18030, "\xF0\x90\x41\x80", 16, 0, 0,
     "\xA3\xBF", 1, 4},
    {"surrogate to GB18030", Dir::FromUtf8, PG_GB18030, "\xED\xA0\x80", 16, 0, 0, "\xA3\xBF", 1,
     3},
    {"PUA E816 to GB18030", Dir::FromUtf8, PG_GB18030, "\xEE\xA0\x96", 16, 0, 0, "\xFE\x51", 1,
     3},
    {"box drawing to Big5", Dir::FromUtf8, PG_BIG5, "\xE2\x95\x90", 16, 0, 0, "\xF9\xF9", 1, 3},
    {"cut three-byte", Dir::FromUtf8, PG_GBK, "a\xE4\xB8", 16, -6819, 0, "a", 1, 1},
    {"cut four-byte", Dir::FromUtf8, PG_GB18030, "\xF0\x90\x80", 16, -6819, 0, "", 0, 0},
    {"full before two bytes", Dir::FromUtf8, PG_GBK, "a\xE4\xB8\x80", 2, 101, 101, "a", 1, 1},
    {"to Latin-1", Dir::FromUtf8, PG_ISO_8859_1, "\xC3\xA9\xE4\xB8\x80", 16, 0, 0,
     "\xE9\xE4\xB8\x80", 4, 5},
    {"Latin-1 fold of any next byte", Dir::FromUtf8, PG_ISO_8859_1, "\xC3\x41\xDF\xFF", 16, 0, 0,
     "\xC1\xFF", 2, 4},
    {"cut to Latin-1", Dir::FromUtf8, PG_ISO_8859_1, "a\xC3", 16, -6819, -6819, "a", 1, 1},
    {"to ISO-8859-11", Dir::FromUtf8, PG_ISO_8859_11, "\xE0\xB8\x81\xE2\x82\xAC", 16, 0, 0,
     "\xA1\x80", 2, 6},
    {"to SQL_ASCII copies", Dir::FromUtf8, PG_SQL_ASCII, "\xC3\xA9", 16, 0, 0, "\xC3\xA9", 1, 2},
};

class EdgeCases : public testing::TestWithParam<EdgeCase> {};

TEST_P(EdgeCases, ConvertAsDescribed)
{
    const EdgeCase& c = GetParam();
    for (bool ex : {false, true}) {
        // The same case goes through both converters in turn. A cut GBK character, "a\xD2", must
        // give -6819 from the plain one and 0 from the _ex one, yet both stop after "a" with one
        // byte used.
        Result r = convert(c.dir, ex, c.in, c.code, c.cap);
        EXPECT_EQ(r.rc, ex ? c.rc_ex : c.rc) << c.what << (ex ? " (_ex)" : "");
        EXPECT_EQ(spaced_hex(r.out), spaced_hex(c.out)) << c.what;
        EXPECT_EQ(r.chars, c.chars) << c.what;
        EXPECT_EQ(r.used, c.used) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(CodePage, EdgeCases, testing::ValuesIn(kEdgeCases),
                         [](const testing::TestParamInfo<EdgeCase>& i) {
                             // Test names may hold only letters, digits and underscores, so "GBK
                             // FF" becomes "GBK_FF". Two descriptions that become equal this way
                             // would clash as test names.
                             std::string n = i.param.what;
                             std::replace_if(n.begin(), n.end(),
                                             [](char c) { return !isalnum(c); }, '_');
                             return n;
                         });

TEST(CodePage, NullArgumentsConvertNothing)
{
    // The counters start at a nonzero value to prove that they are reset even when nothing is
    // converted. A null source with length 10 counts as empty and gives 0, whereas a null
    // destination with real input counts as full and gives 101, although a capacity of 10 is
    // passed.
    uint64_t chars = 5;
    int64_t used = 5, written = 5;
    EXPECT_EQ(zq_LocalToUtf(nullptr, 10, PG_GBK, nullptr, 0, &chars, &used, &written), 0);
    EXPECT_EQ(chars, 0u);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(zq_UtfToLocal("ab", 2, PG_GBK, nullptr, 10, &chars, &used, &written), 101);
    EXPECT_EQ(written, 0);
    int64_t bytes = 5;
    EXPECT_EQ(zq_get_local_to_utf8_byte_num(nullptr, 4, PG_GBK, &bytes), 0);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(zq_get_utf8_to_local_byte_num("", 0, PG_GBK, &bytes), 0);
    EXPECT_EQ(bytes, 0);
}

/* Code pages compared with iconv, and the codes whose entries deliberately
   differ from iconv (left out of the random texts). */
struct PageCase {
    // `charset` is the name iconv knows the page by, `table` supplies the keys that random texts
    // are drawn from, and `skip` lists the keys never drawn.
    int32_t code;
    const char* charset;
    const code_map_table* table;  /* null: every byte 0x80..0xFF */
    std::set<uint32_t> skip;
};

std::set<uint32_t> gb18030_2022_changes()
{
    // The four-byte codes are listed in runs because the last byte only goes from 0x30 to 0x39
    // before the third byte moves on. 0x82359039 is therefore followed by 0x82359130, and the
    // first two loops cover eight consecutive codes, the last two ten.
    std::set<uint32_t> s = {0xFE51, 0xFE52, 0xFE53, 0xFE6C, 0xFE76, 0xFE91};
    for (uint32_t c = 0x82359037; c <= 0x82359039; ++c) s.insert(c);
    for (uint32_t c = 0x82359130; c <= 0x82359134; ++c) s.insert(c);
    for (uint32_t c = 0x84318236; c <= 0x84318239; ++c) s.insert(c);
    for (uint32_t c = 0x84318330; c <= 0x84318335; ++c) s.insert(c);
    return s;
}

std::set<uint32_t> gbk_user_codes()
{
    std::set<uint32_t> s;
    // The range is inserted whole, whether or not each value is a key of the table. Extra values
    // do no harm, since the set is only asked about keys that were drawn from the table.
    for (uint32_t c = 0xFE50; c <= 0xFEA0; ++c) s.insert(c);
    return s;
}

const std::vector<PageCase>& pages()
{
    // Built on the first call and shared afterwards. A new page needs a charset whose iconv
    // mapping agrees with the table for every key outside `skip`, in both directions, or the
    // random texts will fail. Among the skipped Big5 codes is 0x8862, which turns into two code
    // points.
    static const std::vector<PageCase> p = {
        {PG_GBK, "CP936", &LUmapGBK, gbk_user_codes()},
        {PG_BIG5, "BIG5-HKSCS", &LUmapBIG5, {0x8862, 0x8864, 0x88A3, 0x88A5}},
        {PG_ISO_8859_9, "ISO-8859-9", &LUmapISO8859_9, {}},
        {PG_EUC_JP, "EUC-JP-MS", &LUmapEUC_JP, {}},
        {PG_EUC_KR, "CP949", &LUmapEUC_KR, {}},
        {PG_KOI8R, "KOI8-U", &LUmapKOI8R, {}},
        {PG_ISO_8859_1, "ISO-8859-1", nullptr, {}},
        {PG_GB18030, "GB18030", &LUmapGB18030_2022, gb18030_2022_changes()},
        {PG_ISO_8859_11, "CP874", &LUmapISO8859_11, {}},
    };
    return p;
}

/* A random text of `n` characters of the code page: ASCII runs and mapped
   characters, plus (for GB18030) supplementary-plane codes beyond the table. */
std::string random_text(const PageCase& p, std::mt19937& rng, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) {
        // Three draws in ten give ASCII. For GB18030 one more in ten gives a supplementary code,
        // and on the other pages that draw falls through to the page's own characters.
        uint32_t pick = rng() % 10;
        if (pick < 3) {
            // The remainder is 0 to 0x5E, so the byte lies in 0x20..0x7E: printable ASCII without
            // the control codes and 0x7F.
            s.push_back(static_cast<char>(0x20 + rng() % 0x5F));
        } else if (p.code == PG_GB18030 && pick == 3) {
            // The four bytes are the digits of the offset from U+10000, where the last byte has 10
            // values, the third 126 and the second 10, hence the weights 10, 1260 and 12600. For
            // 0x323B0 the offset is 140208 = 11 * 12600 + 1 * 1260 + 34 * 10 + 8, which gives 9B
            // 31 A3 38. The largest code point, 0x10FFFF, gives E3 32 9A 35.
            uint32_t cp = 0x323B0 + rng() % (0x110000 - 0x323B0);
            uint32_t v = cp - 0x10000;
            s += {static_cast<char>(0x90 + v / 12600), static_cast<char>(0x30 + v % 12600 / 1260),
                  static_cast<char>(0x81 + v % 1260 / 10), static_cast<char>(0x30 + v % 10)};
        } else if (p.table == nullptr) {
            s.push_back(static_cast<char>(0x80 + rng() % 0x80));
        } else {
            uint32_t key;
            // Draws again until the key is not a skipped one, so a page must have at least one key
            // outside its `skip` set or this never ends.
            do {
                key = p.table->pairs[rng() % p.table->count].key;
            } while (p.skip.count(key));
            s += bytes_of(key);
        }
    }
    return s;
}

class RandomTexts : public testing::TestWithParam<PageCase> {};

TEST_P(RandomTexts, ConvertBothWaysAsIconvDoes)
{
    const PageCase& p = GetParam();
    // The seed depends only on the page, and numbers are reduced with % rather than through a
    // distribution, whose results may vary between standard libraries. A failing text therefore
    // comes back on every run.
    std::mt19937 rng(p.code * 7919u);
    for (int round = 0; round < 50; ++round) {
        std::string text = random_text(p, rng, 1 + static_cast<int>(rng() % 300));
        std::string want_utf8, want_back;
        // A text iconv refuses stops the test here. That is why random_text() draws mapped
        // characters only and never raw bytes on pages that have a table.
        ASSERT_TRUE(iconv_convert("UTF-8", p.charset, text, &want_utf8)) << spaced_hex(text);
        // Four output bytes for each source byte are more than any of these pages needs, so a 101
        // here would be an error and not a lack of room.
        Result r = convert(Dir::ToUtf8, false, text, p.code, 4 * static_cast<int64_t>(text.size()));
        ASSERT_EQ(r.rc, 0);
        ASSERT_EQ(r.used, static_cast<int64_t>(text.size()));
        ASSERT_EQ(spaced_hex(r.out), spaced_hex(want_utf8)) << zq_get_code_str_by_id(p.code);

        ASSERT_TRUE(iconv_convert(p.charset, "UTF-8", want_utf8, &want_back));
        // The way back gets exactly as many bytes as iconv produced. This also proves that a
        // converter accepts an output that ends up completely full and does not ask for spare
        // room.
        Result b = convert(Dir::FromUtf8, false, want_utf8, p.code,
                           static_cast<int64_t>(want_back.size()));
        ASSERT_EQ(b.rc, 0);
        // Both directions must count the same characters. This holds only while each drawn code
        // becomes one code point; a Big5 code such as 0x8862 counts as one character on the way to
        // UTF-8 but leaves two code points to convert back.
        ASSERT_EQ(b.chars, r.chars);
        ASSERT_EQ(spaced_hex(b.out), spaced_hex(want_back)) << zq_get_code_str_by_id(p.code);
    }
}

INSTANTIATE_TEST_SUITE_P(CodePage, RandomTexts, testing::ValuesIn(pages()),
                         [](const testing::TestParamInfo<PageCase>& i) {
                             return std::string(zq_get_code_str_by_id(i.param.code));
                         });

/* Random bytes, valid or not, for every id. */
std::string random_bytes(std::mt19937& rng, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) {
        // About one byte in three is forced to be printable ASCII, the others may be anything. The
        // mix makes valid characters, stray bytes, broken trail bytes and characters cut at the
        // end all turn up in short texts.
        s.push_back(static_cast<char>(rng() % 3 == 0 ? 0x20 + rng() % 0x5F : rng() % 256));
    }
    return s;
}

// The parameter is an encoding id, not a page with a table, so the tests below also cover ids that
// have no conversion at all.
class AnyId : public testing::TestWithParam<int32_t> {};

/* The estimators walk as the converters do: the estimate is the written
   count, the plain result the converter's, _ex2 the _ex converter's count. */
TEST_P(AnyId, EstimatesEqualWrittenCounts)
{
    const int32_t code = GetParam();
    std::mt19937 rng(static_cast<uint32_t>(code) + 11);
    for (int round = 0; round < 300; ++round) {
        std::string text = random_bytes(rng, static_cast<int>(rng() % 40));
        for (Dir dir : {Dir::ToUtf8, Dir::FromUtf8}) {
            // Four times the length is enough for any conversion, and the extra 4 keep the
            // capacity above zero for an empty text. The converters thus never run out of room,
            // and their results can be held against estimators that take no capacity.
            int64_t big = 4 * static_cast<int64_t>(text.size()) + 4;
            Result plain = convert(dir, false, text, code, big);
            Result ex = convert(dir, true, text, code, big);
            int64_t bytes = -1, bytes_ex = -1, used_ex = -1, bytes_ex2 = -1;
            int32_t rc, rc_ex, rc_ex2;
            const auto len = static_cast<int64_t>(text.size());
            if (dir == Dir::ToUtf8) {
                rc = zq_get_local_to_utf8_byte_num(text.data(), len, code, &bytes);
                rc_ex = zq_get_local_to_utf8_byte_num_ex(text.data(), len, code, &bytes_ex, &used_ex);
                rc_ex2 = zq_get_local_to_utf8_byte_num_ex2(text.data(), len, code, &bytes_ex2);
            } else {
                rc = zq_get_utf8_to_local_byte_num(text.data(), len, code, &bytes);
                rc_ex = zq_get_utf8_to_local_byte_num_ex(text.data(), len, code, &bytes_ex, &used_ex);
                rc_ex2 = zq_get_utf8_to_local_byte_num_ex2(text.data(), len, code, &bytes_ex2);
            }
            ASSERT_EQ(rc, plain.rc) << spaced_hex(text);
            ASSERT_EQ(rc_ex, plain.rc);
            ASSERT_EQ(bytes, static_cast<int64_t>(plain.out.size())) << spaced_hex(text);
            ASSERT_EQ(bytes_ex, bytes);
            ASSERT_EQ(used_ex, plain.used);
            // The expected value is a plain 0 and not `ex.rc`. The two are not interchangeable:
            // the _ex converter from UTF-8 to Latin-1 still answers -6819 for a cut character, as
            // the "cut to Latin-1" case shows.
            ASSERT_EQ(rc_ex2, 0);
            ASSERT_EQ(bytes_ex2, static_cast<int64_t>(ex.out.size())) << spaced_hex(text);
        }
    }
}

/* Every capacity from 0 to the full length: 101 below it (and at it while
   source bytes, a cut character, remain), a prefix of the full output ending
   on a character, and the consumed bytes converting to exactly the written
   ones. */
TEST_P(AnyId, OutputCutAtEveryCapacity)
{
    const int32_t code = GetParam();
    std::mt19937 rng(static_cast<uint32_t>(code) + 3);
    for (int round = 0; round < 20; ++round) {
        std::string text = random_bytes(rng, 24);
        for (Dir dir : {Dir::ToUtf8, Dir::FromUtf8}) {
            // 24 source bytes need at most 96 bytes of output, so 200 gives the complete result
            // that each smaller capacity is measured against.
            Result full = convert(dir, true, text, code, 200);
            const auto n = static_cast<int64_t>(full.out.size());
            for (int64_t cap = 0; cap <= n; ++cap) {
                Result r = convert(dir, true, text, code, cap);
                /* Ids without a conversion consume nothing and answer 0. */
                bool left = full.used < static_cast<int64_t>(text.size()) && code >= PG_UTF8 &&
                            code < PG_UTF16;
                // The condition groups as (cap < n || left). Take GBK "a\xD2": the full run writes
                // one byte and stops before the cut character with 0. Capacity 0 must give 101
                // because "a" does not fit, and capacity 1 must give 101 as well because D2 is
                // still unread when the output is full.
                ASSERT_EQ(r.rc, cap < n || left ? 101 : full.rc) << cap << " " << spaced_hex(text);
                ASSERT_EQ(full.out.compare(0, r.out.size(), r.out), 0);
                // Converting only the consumed bytes with ample room must give the same output and
                // count. This fails if `used` points into the middle of a character, or runs ahead
                // of what was really written.
                Result part = convert(dir, true, text.substr(0, static_cast<size_t>(r.used)),
                                      code, 200);
                ASSERT_EQ(part.out, r.out) << cap << " " << spaced_hex(text);
                ASSERT_EQ(part.chars, r.chars);
            }
        }
    }
}

// The end of the range is not included, so the ids are 0 to 13: the known ones, 1 to 12, and one
// unknown id on either side.
INSTANTIATE_TEST_SUITE_P(CodePage, AnyId, testing::Range(0, 14),
                         [](const testing::TestParamInfo<int32_t>& i) {
                             return "id" + std::to_string(i.param);
                         });

/* Every proper prefix of a multibyte character is a cut character. */
TEST(CodePage, CutCharactersAtEveryLength)
{
    struct Case {
        Dir dir;
        int32_t code;
        std::string ch;
    } cases[] = {
        {Dir::ToUtf8, PG_GBK, "\xD2\xBB"},           {Dir::ToUtf8, PG_BIG5, "\xA4\x40"},
        {Dir::ToUtf8, PG_EUC_JP, "\x8F\xB0\xA1"},     {Dir::ToUtf8, PG_EUC_KR, "\xB0\xA1"},
        {Dir::ToUtf8, PG_GB18030, "\x81\x30\x81\x30"}, {Dir::ToUtf8, PG_GB18030, "\xD2\xBB"},
        {Dir::FromUtf8, PG_GBK, "\xC3\xA9"},          {Dir::FromUtf8, PG_GBK, "\xE4\xB8\x80"},
        {Dir::FromUtf8, PG_GB18030, "\xF0\x90\x80\x80"},
    };
    for (const Case& c : cases) {
        // The cut runs from one byte to one less than the whole character. The GB18030 character
        // 81 30 81 30 is tried as 81, as 81 30 and as 81 30 81. With only 81 present even the
        // length is undecided, since the second byte tells two-byte and four-byte codes apart, and
        // that too must count as cut.
        for (size_t cut = 1; cut < c.ch.size(); ++cut) {
            std::string text = "ab" + c.ch.substr(0, cut);
            Result plain = convert(c.dir, false, text, c.code, 64);
            Result ex = convert(c.dir, true, text, c.code, 64);
            EXPECT_EQ(plain.rc, -6819) << spaced_hex(text);
            EXPECT_EQ(ex.rc, 0) << spaced_hex(text);
            for (const Result& r : {plain, ex}) {
                EXPECT_EQ(r.used, 2);
                EXPECT_EQ(r.out, "ab");
                EXPECT_EQ(r.chars, 2u);
            }
            int64_t bytes = 0, used = 0;
            // The length passed is that of the whole text, "ab" plus the cut bytes. The estimator
            // has to stop where the converters do, reporting the two ASCII bytes as both needed
            // and consumed along with the error.
            int32_t rc = c.dir == Dir::ToUtf8
                             ? zq_get_local_to_utf8_byte_num_ex(text.data(), 2 + cut, c.code,
                                                                &bytes, &used)
                             : zq_get_utf8_to_local_byte_num_ex(text.data(), 2 + cut, c.code,
                                                                &bytes, &used);
            EXPECT_EQ(rc, -6819);
            EXPECT_EQ(bytes, 2);
            EXPECT_EQ(used, 2);
        }
    }
}

TEST(CodePageHelpers, IdsNamesAndFixedLengths)
{
    // The position in this list is the id, so the order matters and the list must cover 0 to 13,
    // the bounds of the loop below.
    const char* names[] = {"UNKNOWN",      "PG_UTF8",      "PG_GBK",       "PG_BIG5",
                           "PG_ISO_8859_9", "PG_EUC_JP",   "PG_EUC_KR",    "PG_KOI8R",
                           "PG_ISO_8859_1", "PG_SQL_ASCII", "PG_GB18030",  "PG_ISO_8859_11",
                           "PG_UTF16",     "UNKNOWN"};
    for (int32_t id = 0; id <= 13; ++id) {
        EXPECT_STREQ(zq_get_code_str_by_id(id), names[id]);
        EXPECT_EQ(pg_check_encoding(id), id >= 1 && id <= 12 ? 1 : 0);
    }
    EXPECT_STREQ(zq_get_code_str_by_id(-1), "UNKNOWN");
    // Indexed by id: 1 stands for the pages whose characters are all one byte long, such as ids 4
    // and 7 to 9, and 0 for the multibyte ones and for id 0. The list has 13 entries, which is why
    // its loop stops at 12.
    const int32_t fixed[] = {0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 0};
    for (int32_t id = 0; id <= 12; ++id) {
        EXPECT_EQ(pg_mblen_arr[id], fixed[id]) << id;
    }
}

TEST(CodePageHelpers, CharacterLengths)
{
    // The expected length is what the first byte announces, not what is present: a lone E4 gives
    // 3. Only GB18030 needs the second byte as well, where 0x30, 0x7F and 0xFF after 0x81 give 4
    // but 0x40 gives 2.
    struct Case {
        int32_t code;
        const char* text;
        int32_t len;
    } cases[] = {
        {PG_UTF8, "a", 1},         {PG_UTF8, "\xC3\xA9", 2},   {PG_UTF8, "\xE4", 3},
        {PG_UTF8, "\xF0", 4},      {PG_UTF8, "\xF8", 1},       {PG_UTF8, "\x80", 1},
        {PG_GBK, "\x80", 1},       {PG_GBK, "\x81\x40", 2},    {PG_GBK, "\xFF", 1},
        {PG_BIG5, "\x80\x40", 2},  {PG_BIG5, "\x7F", 1},       {PG_EUC_JP, "\x8F", 3},
        {PG_EUC_JP, "\x8E", 2},    {PG_EUC_JP, "\x80", 1},     {PG_EUC_KR, "\xFF\xA1", 2},
        {PG_EUC_KR, "\x80", 1},    {PG_GB18030, "\x81\x30", 4}, {PG_GB18030, "\x81\x7F", 4},
        {PG_GB18030, "\x81\xFF", 4}, {PG_GB18030, "\x81\x40", 2}, {PG_GB18030, "\xFF\x30", 1},
        {PG_GB18030, "\x80", 1},   {PG_ISO_8859_9, "\xE9", 1}, {PG_KOI8R, "\xE9", 1},
        {PG_ISO_8859_1, "\xE9", 1}, {PG_SQL_ASCII, "\xE9", 1}, {PG_ISO_8859_11, "\xE9", 1},
        {PG_UTF16, "a", 2},        {0, "a", 0},                {13, "a", 0},
    };
    for (const Case& c : cases) {
        // Two filler bytes go in front so that the offset argument is tested too. A function that
        // ignored it would see "x" and answer 1 for most pages.
        std::string padded = std::string("xx") + c.text;
        EXPECT_EQ(encoding_mblen(c.code, padded.c_str(), 2), c.len)
            << zq_get_code_str_by_id(c.code) << " " << spaced_hex(c.text);
    }
}

TEST(CodePageHelpers, ValidCharsAndUtf8Counts)
{
    // `chars` and `bytes` cover whole characters only: 81 30 81 30 81 30 in GB18030 is one
    // character of 4 bytes followed by a cut one. An unknown id such as 99 counts every byte as a
    // character. The first text is written as two literals because "b" is a hex digit and would
    // otherwise be read as part of the \xBB escape.
    struct Case {
        int32_t code;
        std::string text;
        int32_t rc;
        uint32_t chars;
        uint32_t bytes;
    } cases[] = {
        {PG_GBK, "a\xD2\xBB" "b", 0, 3, 4},
        {PG_GBK, "a\xD2\xBB\xD2", -6819, 2, 3},
        {PG_GB18030, "\x81\x30\x81\x30\x81\x30", -6819, 1, 4},
        {PG_GB18030, "a\x81", -6819, 1, 1},
        {PG_EUC_JP, "\x8F\xB0\xA1\x8E\xB1", 0, 2, 5},
        {PG_UTF8, "\xE4\xB8\x80\xE4", -6819, 1, 3},
        {PG_ISO_8859_1, "\xE9\xE9", 0, 2, 2},
        {PG_GBK, "", 0, 0, 0},
        {99, "abc", 0, 3, 3},
    };
    for (const Case& c : cases) {
        uint32_t chars = 77, bytes = 77;
        EXPECT_EQ(zq_get_valid_chars(c.text.data(), static_cast<int32_t>(c.text.size()), c.code,
                                     &chars, &bytes),
                  c.rc)
            << spaced_hex(c.text);
        EXPECT_EQ(chars, c.chars) << spaced_hex(c.text);
        EXPECT_EQ(bytes, c.bytes) << spaced_hex(c.text);
    }
    // The third text has characters of 1, 2, 3 and 4 bytes, 10 in all. Stray bytes like 80 and FF
    // count as one character each and are no error; only an incomplete character at the end is.
    struct Utf8Case {
        std::string text;
        int32_t rc;
        uint64_t chars;
        int64_t bytes;
    } utf8[] = {
        {"", 0, 0, 0},
        {"abc", 0, 3, 3},
        {"a\xC3\xA9\xE4\xB8\x80\xF0\x90\x80\x80", 0, 4, 10},
        {"a\xC3\xA9\xE4\xB8", -6819, 2, 3},
        {"\x80\xFF", 0, 2, 2},
    };
    for (const Utf8Case& c : utf8) {
        uint64_t chars = 77;
        int64_t bytes = 77;
        EXPECT_EQ(zq_utf8_char_number(c.text.data(), static_cast<int64_t>(c.text.size()), &chars,
                                      &bytes),
                  c.rc);
        EXPECT_EQ(chars, c.chars) << spaced_hex(c.text);
        EXPECT_EQ(bytes, c.bytes) << spaced_hex(c.text);
    }
}

TEST(CodePageHelpers, FullWidthSpace)
{
    // The same bytes are a space or not depending on the page: A1 A1 counts in GBK, EUC-KR and
    // GB18030 but not in Big5 or UTF-8. The "x" after the UTF-8 space shows that the text may go
    // on, since only its start is judged. A refusal must leave the length at 0.
    struct Case {
        int32_t code;
        std::string text;
        int32_t is_space;
        int32_t len;
    } cases[] = {
        {PG_UTF8, "\xE3\x80\x80x", 1, 3}, {PG_UTF8, "\xE3\x80", 0, 0},
        {PG_UTF8, "\xA1\xA1", 0, 0},      {PG_GBK, "\xA1\xA1", 1, 2},
        {PG_EUC_KR, "\xA1\xA1", 1, 2},    {PG_GB18030, "\xA1\xA1", 1, 2},
        {PG_GB18030, "\xA1", 0, 0},       {PG_BIG5, "\xA1\xA1", 0, 0},
        {PG_GBK, "\xE3\x80\x80", 0, 0},   {PG_GBK, " ", 0, 0},
    };
    for (const Case& c : cases) {
        int32_t len = 0;
        EXPECT_EQ(zq_is_space_SBC_case(c.text.data(), static_cast<int64_t>(c.text.size()), &len,
                                       c.code),
                  c.is_space)
            << spaced_hex(c.text);
        EXPECT_EQ(len, c.len) << spaced_hex(c.text);
    }
}

TEST(CodePageHelpers, Utf8ArithmeticAgreesWithIconv)
{
    // Every code point below 0x30000 is tried and a sample of those above it, to keep the run
    // short. Surrogates are left out because they are not characters iconv would convert; the
    // checks after the loop cover them.
    for (uint32_t cp = 0; cp <= 0x10FFFF; cp += (cp < 0x30000 ? 1 : 97)) {
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            continue;
        }
        // The code point's own memory is handed to iconv as UTF-32LE, so this relies on a
        // little-endian machine.
        std::string u32(reinterpret_cast<const char*>(&cp), 4), want;
        ASSERT_TRUE(iconv_convert("UTF-8", "UTF-32LE", u32, &want));
        uint32_t packed = zq_unicode2utf8(cp);
        // U+0000 is packed as 0, so its single zero byte is spelled out here instead of being
        // taken from bytes_of().
        ASSERT_EQ(spaced_hex(cp == 0 ? std::string(1, '\0') : bytes_of(packed)), spaced_hex(want)) << cp;
        ASSERT_EQ(zq_utf82unicode(packed), cp);
    }
    // A surrogate is still given its plain three-byte form and not replaced, while anything above
    // U+10FFFF becomes EF BF BD, the form of U+FFFD.
    EXPECT_EQ(zq_unicode2utf8(0xD800), 0xEDA080u);
    EXPECT_EQ(zq_unicode2utf8(0x110000), 0xEFBFBDu);
    EXPECT_EQ(zq_unicode2utf8(0xFFFFFFFF), 0xEFBFBDu);
}

TEST(CodePageHelpers, Gb18030SupplementaryArithmeticAgreesWithIconv)
{
    // 37 shares no factor with 12600, the number of codes under one lead byte, so the steps pass
    // through every combination of the last three bytes as well as every lead byte.
    for (uint32_t cp = 0x10000; cp <= 0x10FFFF; cp += 37) {
        std::string u32(reinterpret_cast<const char*>(&cp), 4), gb;
        ASSERT_TRUE(iconv_convert("GB18030", "UTF-32LE", u32, &gb));
        ASSERT_EQ(gb.size(), 4u);
        // The first byte is widened before the shift because 0x90 << 24 does not fit a signed int.
        // The casts to unsigned char stop bytes above 0x7F from spreading their sign bit over the
        // rest of the code.
        uint32_t code = static_cast<uint32_t>(static_cast<unsigned char>(gb[0])) << 24 |
                        static_cast<unsigned char>(gb[1]) << 16 |
                        static_cast<unsigned char>(gb[2]) << 8 | static_cast<unsigned char>(gb[3]);
        ASSERT_EQ(zq_gb18030_to_unicode(code), cp);
        ASSERT_EQ(zq_gb18030_utf8_ex(code), zq_unicode2utf8(cp));
        ASSERT_EQ(zq_utf8_gb18030_ex(zq_unicode2utf8(cp)), code);
    }
    // Codes just outside what the arithmetic accepts must give U+FFFD: 0xE3329A36 is one past
    // U+10FFFF, 0x8F39FE39 has a lead below 0x90, 0x90308030 has a third byte below 0x81 and
    // 0x903A8130 a second byte above 0x39. 0x81308130 is refused too, as the four-byte codes of
    // the BMP lie outside this arithmetic.
    struct Case {
        uint32_t code;
        uint32_t cp;
    } cases[] = {
        {0x90308130, 0x10000}, {0xE3329A35, 0x10FFFF}, {0xE3329A36, 0xFFFD},
        {0x8F39FE39, 0xFFFD},  {0x81308130, 0xFFFD},   {0x90308030, 0xFFFD},
        {0x90318030, 0xFFFD},  {0x903A8130, 0xFFFD},   {0xFE39FE39, 0xFFFD},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zq_gb18030_to_unicode(c.code), c.cp) << std::hex << c.code;
    }
    EXPECT_EQ(zq_utf8_gb18030_ex(0xF0808080), 0u);   /* overlong */
    EXPECT_EQ(zq_utf8_gb18030_ex(0xF4908080), 0u);   /* beyond U+10FFFF */
    EXPECT_EQ(zq_utf8_gb18030_ex(0xF0904180), 0u);   /* bad continuation */
    EXPECT_EQ(zq_utf8_gb18030_ex(0xE4B880), 0u);     /* not four bytes */
}

}  // namespace

/* The double-byte pages take a fast walk when there is room for 8 more
   bytes and the general one otherwise: every lead and trail pair converts
   alike both ways, and the fast walk leaves the buffer untouched past what
   it wrote. */
TEST(CodePage, EveryDoubleBytePairAlikeWithAndWithoutRoom)
{
    struct Out {
        int32_t rc;
        std::string bytes;
        uint64_t chars;
        int64_t used;
    };
    const auto run_pair = [](const char pair[2], int32_t code, int64_t cap) {
        char buf[64];
        std::memset(buf, 0x5A, sizeof buf);
        uint64_t chars = 0;
        int64_t used = 0, written = 0;
        const int32_t rc = zq_LocalToUtf(pair, 2, code, buf, cap, &chars, &used, &written);
        // Starts at `written`, not at the capacity, so a walk that stores whole words and leaves
        // extra bytes behind its output is caught even when those bytes lie within the capacity.
        for (size_t i = static_cast<size_t>(std::max<int64_t>(written, 0)); i < sizeof buf; ++i) {
            EXPECT_EQ(buf[i], '\x5A') << "byte " << i << " past the written " << written;
        }
        return Out{rc, std::string(buf, static_cast<size_t>(std::max<int64_t>(written, 0))), chars,
                   used};
    };
    for (int32_t code : {PG_GBK, PG_GB18030, PG_BIG5}) {
        // The counters are wider than a byte on purpose, as an unsigned char could never exceed
        // 0xFF and the loop would not end.
        for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
            for (unsigned trail = 0; trail <= 0xFF; ++trail) {
                const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                // A capacity of 7 is just too small for the fast walk but still holds any result:
                // even 80 80 in GBK, two euro signs, takes only 6 bytes. A difference between the
                // two runs thus comes from the walks and not from a full output.
                const Out slow = run_pair(pair, code, 7);
                const Out fast = run_pair(pair, code, 64);
                ASSERT_EQ(fast.rc, slow.rc) << code << " " << spaced_hex(std::string(pair, 2));
                ASSERT_EQ(fast.bytes, slow.bytes) << code << " " << spaced_hex(std::string(pair, 2));
                ASSERT_EQ(fast.chars, slow.chars) << code << " " << spaced_hex(std::string(pair, 2));
                ASSERT_EQ(fast.used, slow.used) << code << " " << spaced_hex(std::string(pair, 2));
            }
        }
    }
}
