/* Checks every entry of every code-page table against glibc's iconv, called
   in process, and the GB18030 table against ICU's uconv as well; the only
   differences allowed are the deliberate ones listed in kDeviations. Also
   checks that no code iconv knows is missing beyond those listed. */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "command.h"
#include "scalar/code_tables.h"
#include "temp_dir.h"
#include "text_ref.h"

namespace {

using ziz_test::bytes_of;
using ziz_test::iconv_convert;
using ziz_test::utf8_encode;

uint32_t code_point_of(const std::string& utf8)
{
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    switch (utf8.size()) {
    case 1: return p[0];
    case 2: return (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu);
    case 3: return (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    default: return (p[0] & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
    }
}

/* How a table's UTF side is written: packed UTF-8 or a code point. */
enum class Side { Utf8, CodePoint };

std::string utf_side(Side side, uint32_t v)
{
    return side == Side::Utf8 ? bytes_of(v) : utf8_encode(v);
}

/* A text of up to seven bytes as one number: its length above its bytes,
   so that no two texts share one. */
constexpr size_t kMaxPackedText = 7;

uint64_t packed_text(const std::string& text)
{
    uint64_t v = static_cast<uint64_t>(text.size()) << 56;
    for (size_t i = 0; i < text.size() && i < kMaxPackedText; ++i)
        v |= static_cast<uint64_t>(static_cast<unsigned char>(text[i])) << (8 * i);
    return v;
}

struct TableCase {
    const char* name;
    const code_map_table* to_utf;    /* code-page key */
    const code_map_table* from_utf;  /* UTF key */
    Side side;
    const char* charset;             /* iconv name */
};

void PrintTo(const TableCase& t, std::ostream* os)
{
    *os << t.name;
}

const TableCase kCodeTables[] = {
    {"GBK", &LUmapGBK, &ULmapGBK, Side::Utf8, "CP936"},
    {"GBK16", &LU16mapGBK, &U16LmapGBK, Side::CodePoint, "CP936"},
    {"BIG5", &LUmapBIG5, &ULmapBIG5, Side::Utf8, "BIG5-HKSCS"},
    {"ISO8859_9", &LUmapISO8859_9, &ULmapISO8859_9, Side::Utf8, "ISO-8859-9"},
    {"ISO8859_9_16", &LU16mapISO8859_9, &U16LmapISO8859_9, Side::CodePoint, "ISO-8859-9"},
    {"EUC_JP", &LUmapEUC_JP, &ULmapEUC_JP, Side::Utf8, "EUC-JP-MS"},
    {"EUC_KR", &LUmapEUC_KR, &ULmapEUC_KR, Side::Utf8, "CP949"},
    {"EUC_KR16", &LU16mapEUCKR, &U16LmapEUCKR, Side::CodePoint, "CP949"},
    {"KOI8R", &LUmapKOI8R, &ULmap_KOI8R, Side::Utf8, "KOI8-U"},
    {"GB18030", &LUmapGB18030_2022, &ULmapGB18030_2022, Side::Utf8, "GB18030"},
    {"GB18030_16", &LU16mapGB18030_2022, &U16LmapGB18030_2022, Side::CodePoint, "GB18030"},
    {"ISO8859_11", &LUmapISO8859_11, &ULmapISO8859_11, Side::Utf8, "CP874"},
};

/* The deliberate differences from iconv, by table family: code-page codes
   whose entry differs from iconv's answer (or that iconv lacks), and code
   points whose way back differs. */
struct Deviations {
    std::set<uint32_t> codes;
    std::set<uint32_t> code_points;
};

Deviations deviations_of(const std::string& family)
{
    Deviations d;
    if (family == "GBK") {
        /* FE50..FEA0 but FE7F: user-defined codes onto U+E815..U+E864. */
        uint32_t cp = 0xE815;
        for (uint32_t c = 0xFE50; c <= 0xFEA0; ++c) {
            if (c != 0xFE7F) {
                d.codes.insert(c);
                d.code_points.insert(cp++);
            }
        }
    } else if (family == "GB18030") {
        /* GB18030-2022: six two-byte codes keep their private-use code
           points (glibc 2.36 gives CJK Extension B) ... */
        const uint32_t two[][2] = {{0xFE51, 0xE816}, {0xFE52, 0xE817}, {0xFE53, 0xE818},
                                   {0xFE6C, 0xE831}, {0xFE76, 0xE83B}, {0xFE91, 0xE855}};
        const uint32_t ext_b[] = {0x20087, 0x20089, 0x200CC, 0x215D7, 0x2298F, 0x241FE};
        for (const auto& p : two) {
            d.codes.insert(p[0]);
            d.code_points.insert(p[1]);
        }
        d.code_points.insert(std::begin(ext_b), std::end(ext_b));
        /* ... and eighteen four-byte codes take the private-use code points
           that 2022 freed (glibc leaves them unmapped). */
        const uint32_t four[][2] = {
            {0x82359037, 0xE81E}, {0x82359038, 0xE826}, {0x82359039, 0xE82B},
            {0x82359130, 0xE82C}, {0x82359131, 0xE832}, {0x82359132, 0xE843},
            {0x82359133, 0xE854}, {0x82359134, 0xE864}, {0x84318236, 0xE78D},
            {0x84318237, 0xE78F}, {0x84318238, 0xE78E}, {0x84318239, 0xE790},
            {0x84318330, 0xE791}, {0x84318331, 0xE792}, {0x84318332, 0xE793},
            {0x84318333, 0xE794}, {0x84318334, 0xE795}, {0x84318335, 0xE796}};
        for (const auto& p : four) {
            d.codes.insert(p[0]);
            d.code_points.insert(p[1]);
        }
    } else if (family == "EUC_JP") {
        /* The user-defined rows of eucJP-ms (private use) are left out. */
        for (uint32_t r = 0xF5; r <= 0xFE; ++r) {
            for (uint32_t c = 0xA1; c <= 0xFE; ++c) {
                d.codes.insert(r << 8 | c);
                d.codes.insert(0x8F0000 | r << 8 | c);
            }
        }
        for (uint32_t cp = 0xE000; cp < 0xE000 + 2 * 940; ++cp) {
            d.code_points.insert(cp);
        }
        /* iconv writes C1 controls as single bytes, which are lead bytes here. */
        for (uint32_t cp = 0x80; cp <= 0x9F; ++cp) {
            if (cp != 0x8E && cp != 0x8F) {
                d.code_points.insert(cp);
            }
        }
    } else if (family == "BIG5") {
        d.code_points.insert(0x80);  /* the same: 0x80 is a lead byte here */
    }
    /* Big5-HKSCS has no other: its four letters with a combining mark decode
       to two code points as iconv does and are simply not kept on the way
       back, where the converter reads one code point at a time. */
    return d;
}

std::string family_of(const TableCase& t)
{
    std::string n = t.name;
    for (const char* f : {"GB18030", "GBK", "BIG5", "ISO8859_9", "EUC_JP", "EUC_KR", "KOI8R",
                          "ISO8859_11"}) {
        if (n.rfind(f, 0) == 0) {
            return f;
        }
    }
    return n;
}

/* Every code of a code page's code space (packed): the single bytes of the
   single-byte code pages and GBK's 0x80, and the codes the lead bytes start
   in the multibyte ones. */
std::vector<uint32_t> code_space(const std::string& family)
{
    std::vector<uint32_t> codes;
    if (family == "ISO8859_9" || family == "KOI8R" || family == "ISO8859_11") {
        for (uint32_t b = 0x80; b <= 0xFF; ++b) {
            codes.push_back(b);
        }
        return codes;
    }
    if (family == "GBK") {
        codes.push_back(0x80);
    }
    for (uint32_t a = 0x81; a <= 0xFE; ++a) {
        for (uint32_t b = 0x40; b <= 0xFE; ++b) {
            codes.push_back(a << 8 | b);
            if (family == "EUC_JP" && a == 0x8F && b >= 0xA1) {
                for (uint32_t c = 0xA1; c <= 0xFE; ++c) {
                    codes.push_back(0x8F0000 | b << 8 | c);
                }
            }
        }
    }
    if (family == "GB18030") {
        for (uint32_t a = 0x81; a <= 0x9B; ++a)
            for (uint32_t b = 0x30; b <= 0x39; ++b)
                for (uint32_t c = 0x81; c <= 0xFE; ++c)
                    for (uint32_t d = 0x30; d <= 0x39; ++d) {
                        uint32_t code = a << 24 | b << 16 | c << 8 | d;
                        if (code <= 0x9B31A337) {
                            codes.push_back(code);
                        }
                    }
    }
    return codes;
}

std::string hex_list(const std::set<uint32_t>& s)
{
    std::ostringstream o;
    int n = 0;
    for (uint32_t v : s) {
        if (n++ == 40) {
            o << " ...";
            break;
        }
        o << ' ' << std::hex << std::uppercase << v;
    }
    return o.str();
}

TEST(BinSearch2, StopsAtTheFirstKeyNotBelow)
{
    const code_map_pair map[] = {{2, 0}, {4, 1}, {4, 2}, {4, 3}, {9, 4}, {12, 5}};
    struct Case {
        uint32_t count;
        uint32_t key;
        uint32_t index;
    } cases[] = {
        {0, 5, 0},  {6, 1, 0},  {6, 2, 0}, {6, 3, 1},  {6, 4, 1},  {6, 5, 4},
        {6, 9, 4},  {6, 12, 5}, {6, 13, 6}, {1, 2, 0}, {1, 3, 1},  {5, 12, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bin_search2(map, c.count, c.key), c.index) << c.count << " " << c.key;
    }
    uint32_t value = 77;
    code_map_table table{map, 6};
    EXPECT_EQ(code_map_lookup(&table, 4, &value), 1);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(code_map_lookup(&table, 5, &value), 0);
    EXPECT_EQ(value, 1u);
    code_map_table empty{map, 0};
    EXPECT_EQ(code_map_lookup(&empty, 2, &value), 0);
}

class CodeTable : public testing::TestWithParam<TableCase> {};

TEST_P(CodeTable, IsSortedWithUniqueCodeKeys)
{
    const TableCase& t = GetParam();
    for (const code_map_table* m : {t.to_utf, t.from_utf}) {
        for (uint32_t i = 1; i < m->count; ++i) {
            ASSERT_LE(m->pairs[i - 1].key, m->pairs[i].key) << t.name << " at " << i;
        }
    }
    for (uint32_t i = 1; i < t.to_utf->count; ++i) {
        ASSERT_LT(t.to_utf->pairs[i - 1].key, t.to_utf->pairs[i].key) << t.name;
    }
}

/* Code page towards UTF: each entry is iconv's answer, and every code that
   iconv decodes is in the table, except the listed deviations. */
TEST_P(CodeTable, TowardsUtfMatchesIconv)
{
    const TableCase& t = GetParam();
    const Deviations dev = deviations_of(family_of(t));
    std::set<uint32_t> differ;
    std::unordered_set<uint32_t> in_table;
    for (uint32_t i = 0; i < t.to_utf->count; ++i) {
        const code_map_pair& p = t.to_utf->pairs[i];
        in_table.insert(p.key);
        std::string want;
        if (!iconv_convert("UTF-8", t.charset, bytes_of(p.key), &want) ||
            want != utf_side(t.side, p.value)) {
            differ.insert(p.key);
        }
    }
    for (uint32_t code : code_space(family_of(t))) {
        /* Counts when iconv reads it as one character (not a C1 control and
           a letter, say). */
        std::string got;
        if (!in_table.count(code) && iconv_convert("UTF-8", t.charset, bytes_of(code), &got) &&
            std::count_if(got.begin(), got.end(), [](char c) { return (c & 0xC0) != 0x80; }) == 1) {
            differ.insert(code);
        }
    }
    std::set<uint32_t> unexpected, missing;
    for (uint32_t c : differ) {
        if (!dev.codes.count(c)) unexpected.insert(c);
    }
    for (uint32_t c : dev.codes) {
        if (!differ.count(c)) missing.insert(c);
    }
    EXPECT_TRUE(unexpected.empty()) << t.name << " differs from iconv on" << hex_list(unexpected);
    EXPECT_TRUE(missing.empty()) << t.name << " agrees with iconv on listed" << hex_list(missing);
}

/* UTF towards the code page: the first entry of each key is iconv's answer,
   any further entry decodes back to the key, and every code point iconv
   encodes is in the table, except the listed deviations. */
TEST_P(CodeTable, FromUtfMatchesIconv)
{
    const TableCase& t = GetParam();
    const Deviations dev = deviations_of(family_of(t));
    std::set<uint32_t> differ;
    /* Asked for every code point there is: a hashed set of the texts
       packed into numbers, not a tree of string comparisons. */
    std::unordered_set<uint64_t> in_table;
    for (uint32_t i = 0; i < t.from_utf->count; ++i) {
        const code_map_pair& p = t.from_utf->pairs[i];
        const std::string utf = utf_side(t.side, p.key);
        std::string want;
        ASSERT_LE(utf.size(), kMaxPackedText) << t.name;
        bool first = in_table.insert(packed_text(utf)).second;
        bool same = first ? iconv_convert(t.charset, "UTF-8", utf, &want) &&
                                want == bytes_of(p.value)
                          : iconv_convert("UTF-8", t.charset, bytes_of(p.value), &want) &&
                                want == utf;
        if (!same) {
            differ.insert(code_point_of(utf));
        }
    }
    for (uint32_t cp = 0x80; cp <= 0x323AF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            continue;
        }
        /* Only code points iconv takes there and back: its one-way
           fallbacks (U+00A2 to the full-width cent of EUC-JP) do not count. */
        const std::string utf = utf8_encode(cp);
        std::string code, back;
        if (!in_table.count(packed_text(utf)) && iconv_convert(t.charset, "UTF-8", utf, &code) &&
            iconv_convert("UTF-8", t.charset, code, &back) && back == utf) {
            differ.insert(cp);
        }
    }
    std::set<uint32_t> unexpected, missing;
    for (uint32_t c : differ) {
        if (!dev.code_points.count(c)) unexpected.insert(c);
    }
    for (uint32_t c : dev.code_points) {
        if (!differ.count(c)) missing.insert(c);
    }
    EXPECT_TRUE(unexpected.empty()) << t.name << " differs from iconv on" << hex_list(unexpected);
    EXPECT_TRUE(missing.empty()) << t.name << " agrees with iconv on listed" << hex_list(missing);
}

/* ICU as a second opinion on the code-page side, read through uconv. Its
   converters differ from these tables only where listed. */
struct IcuCase {
    const char* name;
    const code_map_table* table;
    const char* converter;
    std::vector<uint32_t> differ;
};

std::vector<uint32_t> range_codes(uint32_t first, uint32_t last)
{
    std::vector<uint32_t> v;
    for (uint32_t c = first; c <= last; ++c) {
        if ((c & 0xFF) >= 0xA1 && (c & 0xFF) <= 0xFE) {
            v.push_back(c);
        }
    }
    return v;
}

const IcuCase* icu_cases()
{
    static const IcuCase cases[] = {
        {"GBK", &LUmapGBK, "windows-936", {}},
        {"EUC_KR", &LUmapEUC_KR, "windows-949", {}},
        {"KOI8R", &LUmapKOI8R, "KOI8-U", {}},
        {"ISO8859_9", &LUmapISO8859_9, "ISO-8859-9", {}},
        {"ISO8859_11", &LUmapISO8859_11, "windows-874", {}},
        /* ICU 72's gb18030 is the 2005 mapping: the 36 codes that 2022 swapped
           between two-byte and four-byte codes. */
        {"GB18030",
         &LUmapGB18030_2022,
         "gb18030",
         {0xA6D9, 0xA6DA, 0xA6DB, 0xA6DC, 0xA6DD, 0xA6DE, 0xA6DF, 0xA6EC, 0xA6ED, 0xA6F3,
          0xFE59, 0xFE61, 0xFE66, 0xFE67, 0xFE6D, 0xFE7E, 0xFE90, 0xFEA0,
          0x82359037, 0x82359038, 0x82359039, 0x82359130, 0x82359131, 0x82359132,
          0x82359133, 0x82359134, 0x84318236, 0x84318237, 0x84318238, 0x84318239,
          0x84318330, 0x84318331, 0x84318332, 0x84318333, 0x84318334, 0x84318335}},
        /* ICU's EUC-JP is not eucJP-ms: it lacks the IBM extension rows and
           reads 8FA2C3 otherwise. */
        {"EUC_JP", &LUmapEUC_JP, "EUC-JP", [] {
             std::vector<uint32_t> v = range_codes(0x8FF3F3, 0x8FF4FE);
             v.insert(v.begin(), 0x8FA2C3);
             return v;
         }()},
        /* ICU's Big5-HKSCS is HKSCS-2004: private use for the characters
           encoded since, and the Microsoft forms of some punctuation. */
        {"BIG5",
         &LUmapBIG5,
         "Big5-HKSCS",
         {0x87A4, 0x87AC, 0x8840, 0x8841, 0x8842, 0x8843, 0x8844, 0x8846, 0x8849, 0x884A,
          0x884D, 0x884F, 0x8850, 0x8851, 0x8852, 0x8854, 0x8855, 0x8862, 0x8864, 0x88A3,
          0x88A5, 0x88A9, 0x88AA, 0x8C43, 0x8C6D, 0x8C74, 0x8CB7, 0x8CB9, 0x8CBB, 0x8CC0,
          0x8CD7, 0x8CD8, 0x8CDA, 0x8CED, 0x8D48, 0xA145, 0xA14E, 0xA1C2, 0xA1E3, 0xA1F2,
          0xA1F3, 0xA241, 0xA242, 0xA244, 0xA246, 0xA247, 0xC879, 0xC8A1, 0xC8A3}},
        {nullptr, nullptr, nullptr, {}},
    };
    return cases;
}

TEST(CodeTableIcu, DiffersFromIcuOnlyWhereListed)
{
    if (ziz_test::run_command("command -v uconv").empty()) {
        GTEST_SKIP() << "uconv (ICU) is not installed";
    }
    ziz_test::TempDir dir;
    for (const IcuCase* c = icu_cases(); c->name != nullptr; ++c) {
        std::string input;
        for (uint32_t i = 0; i < c->table->count; ++i) {
            input += bytes_of(c->table->pairs[i].key) + "\n";
        }
        std::string path = dir.write(c->name, input);
        std::string out = ziz_test::run_command(std::string("uconv -f ") + c->converter +
                                                " -t utf-8 --callback substitute " + path);
        const std::vector<std::string> lines = ziz_test::split_lines(out);
        ASSERT_EQ(lines.size(), c->table->count) << c->name;
        std::set<uint32_t> differ;
        for (uint32_t i = 0; i < c->table->count; ++i) {
            if (lines[i] != bytes_of(c->table->pairs[i].value)) {
                differ.insert(c->table->pairs[i].key);
            }
        }
        EXPECT_EQ(differ, std::set<uint32_t>(c->differ.begin(), c->differ.end()))
            << c->name << " against ICU " << c->converter << ":" << hex_list(differ);
    }
}

INSTANTIATE_TEST_SUITE_P(AllTables, CodeTable, testing::ValuesIn(kCodeTables),
                         [](const testing::TestParamInfo<TableCase>& i) { return i.param.name; });

}  // namespace
