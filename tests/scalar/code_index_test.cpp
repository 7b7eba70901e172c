/* Checks the direct indexes of the code-page tables against the binary
   search: every key of every table and every key of the indexed ranges
   (with their neighbours just outside) must get the same answer, the
   storage must hold every index, and converters started from eight threads
   at once in a fresh process must build the indexes once and convert right. */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "command.h"
#include "scalar/code_page.h"
#include "scalar/code_tables.h"
#include "scalar/code_utf16.h"
#include "text_ref.h"
#include "wait.h"

namespace {

struct NamedTable {
    const char* name;
    const code_map_table* table;
};

const NamedTable kTables[] = {
    {"LUmapGBK", &LUmapGBK},
    {"ULmapGBK", &ULmapGBK},
    {"LUmapBIG5", &LUmapBIG5},
    {"ULmapBIG5", &ULmapBIG5},
    {"LUmapISO8859_9", &LUmapISO8859_9},
    {"ULmapISO8859_9", &ULmapISO8859_9},
    {"LUmapEUC_JP", &LUmapEUC_JP},
    {"ULmapEUC_JP", &ULmapEUC_JP},
    {"LUmapEUC_KR", &LUmapEUC_KR},
    {"ULmapEUC_KR", &ULmapEUC_KR},
    {"LUmapKOI8R", &LUmapKOI8R},
    {"ULmap_KOI8R", &ULmap_KOI8R},
    {"LUmapGB18030_2022", &LUmapGB18030_2022},
    {"ULmapGB18030_2022", &ULmapGB18030_2022},
    {"LUmapISO8859_11", &LUmapISO8859_11},
    {"ULmapISO8859_11", &ULmapISO8859_11},
    {"LU16mapGBK", &LU16mapGBK},
    {"U16LmapGBK", &U16LmapGBK},
    {"LU16mapISO8859_9", &LU16mapISO8859_9},
    {"U16LmapISO8859_9", &U16LmapISO8859_9},
    {"LU16mapEUCKR", &LU16mapEUCKR},
    {"U16LmapEUCKR", &U16LmapEUCKR},
    {"LU16mapGB18030_2022", &LU16mapGB18030_2022},
    {"U16LmapGB18030_2022", &U16LmapGB18030_2022},
    {"GBKmapGB18030", &GBKmapGB18030},
    {"GB18030mapGBK", &GB18030mapGBK},
};

void add_range(std::vector<uint32_t>& keys, uint32_t first, uint32_t last)
{
    for (uint64_t k = first; k <= last; ++k) {
        keys.push_back(static_cast<uint32_t>(k));
    }
}

/* The keys worth asking every table: its own keys and their neighbours,
   all keys up to 0x1FFFF (every one- and two-byte key, the first code
   points past the BMP), every key after the leads 0x8E..0x90 (the three-byte
   EUC-JP region and around it), every key after E0, ED and EF (overlong,
   surrogate and last three-byte UTF-8 forms), every canonical UTF-8 form of
   the BMP with each continuation byte broken, and every four-byte code with
   bytes from one below to one above the GB18030 ranges, leads 0x80..0x85
   (the BMP codes and past them). */
std::vector<uint32_t> keys_for(const code_map_table& t)
{
    std::vector<uint32_t> keys;
    keys.reserve(1u << 20);
    for (uint32_t i = 0; i < t.count; ++i) {
        keys.push_back(t.pairs[i].key - 1);
        keys.push_back(t.pairs[i].key);
        keys.push_back(t.pairs[i].key + 1);
    }
    add_range(keys, 0, 0x1FFFF);
    add_range(keys, 0x8E0000, 0x90FFFF);
    add_range(keys, 0xE00000, 0xE0FFFF);
    add_range(keys, 0xED0000, 0xEDFFFF);
    add_range(keys, 0xEF0000, 0xEFFFFF);
    for (uint32_t cp = 0x800; cp <= 0xFFFF; ++cp) {
        const uint32_t k = (0xE0u | cp >> 12) << 16 | (0x80u | (cp >> 6 & 0x3Fu)) << 8 |
                           (0x80u | (cp & 0x3Fu));
        keys.push_back(k);
        keys.push_back(k ^ 0x0000C0u);  /* last byte 0x40..0x7F */
        keys.push_back(k ^ 0x00C000u);
        keys.push_back(k ^ 0x000040u);  /* last byte 0xC0..0xFF */
    }
    for (uint32_t b1 = 0x80; b1 <= 0x85; ++b1) {
        for (uint32_t b2 = 0x2F; b2 <= 0x3A; ++b2) {
            for (uint32_t b3 = 0x80; b3 <= 0xFF; ++b3) {
                for (uint32_t b4 = 0x2F; b4 <= 0x3A; ++b4) {
                    keys.push_back(b1 << 24 | b2 << 16 | b3 << 8 | b4);
                }
            }
        }
    }
    /* Four-byte UTF-8 and GB18030 codes of the other planes. */
    for (uint32_t cp = 0x10000; cp <= 0x10FFFF; cp += 0x3F1) {
        keys.push_back(0xF0808080u | (cp >> 18) << 24 | (cp >> 12 & 0x3Fu) << 16 |
                       (cp >> 6 & 0x3Fu) << 8 | (cp & 0x3Fu));
    }
    add_range(keys, 0x90308130, 0x90308139);
    add_range(keys, 0xFFFFFFF0, 0xFFFFFFFF);
    return keys;
}

/* Number of keys whose answer differs from the binary search's; the first
   few are reported. */
size_t count_mismatches(const NamedTable& nt, const std::vector<uint32_t>& keys)
{
    const code_map_index ix = code_map_index_of(nt.table);
    size_t bad = 0;
    for (uint32_t key : keys) {
        uint32_t fast = 0xDEADBEEF, slow = 0xDEADBEEF;
        const int32_t rf = code_map_find(ix, key, &fast);
        const int32_t rs = code_map_lookup(nt.table, key, &slow);
        if (rf != rs || fast != slow) {
            if (++bad <= 5) {
                ADD_FAILURE() << nt.name << std::hex << " key 0x" << key << ": index " << rf
                              << " 0x" << fast << ", search " << rs << " 0x" << slow;
            }
        }
    }
    return bad;
}

TEST(CodeIndex, EveryKeyAnswersAsTheBinarySearch)
{
    for (const NamedTable& nt : kTables) {
        EXPECT_EQ(count_mismatches(nt, keys_for(*nt.table)), 0u) << nt.name;
    }
}

TEST(CodeIndex, EveryTableHasACompleteIndexWithinItsStorage)
{
    for (const NamedTable& nt : kTables) {
        const code_map_index ix = code_map_index_of(nt.table);
        EXPECT_NE(ix.shape, CODE_MAP_SEARCH) << nt.name << " fell back to the binary search";
        EXPECT_EQ(ix.table, nt.table) << nt.name;
    }
    const code_map_index_usage u = code_map_index_storage();
    EXPECT_LE(u.narrow_pages, u.narrow_capacity);
    EXPECT_LE(u.wide_pages, u.wide_capacity);
    EXPECT_LE(u.dir_entries, u.dir_capacity);
    EXPECT_LT(u.bytes, 2u << 20);
}

/* Answers written down from the published mappings, one per index region
   and slot kind, and the entries that must leave the index. */
TEST(CodeIndex, KnownAnswers)
{
    struct Case {
        const code_map_table* table;
        uint32_t key;
        int32_t found;
        uint32_t value;
    };
    const Case cases[] = {
        {&LUmapGBK, 0xB0A1, 1, 0xE5958A},             /* U+554A */
        {&LUmapGBK, 0x80, 1, 0xE282AC},               /* the euro sign */
        {&LUmapGBK, 0xB07F, 0, 0},                    /* no trail byte 0x7F */
        {&ULmapGBK, 0xE5958A, 1, 0xB0A1},
        {&LU16mapGBK, 0xB0A1, 1, 0x554A},
        {&U16LmapGBK, 0x554A, 1, 0xB0A1},
        {&LUmapISO8859_9, 0xD0, 1, 0xC49E},           /* U+011E */
        {&LUmapEUC_JP, 0x8FA2C3, 1, 0xEFBFA4},        /* three-byte lead, U+FFE4 */
        {&LUmapEUC_JP, 0x8EA1, 1, 0xEFBDA1},          /* half-width katakana */
        {&ULmapEUC_JP, 0xEFBDA1, 1, 0x8EA1},
        {&LUmapGB18030_2022, 0x8139EE39, 1, 0xE39080},  /* U+3400, four bytes */
        {&LU16mapGB18030_2022, 0x8139EE39, 1, 0x3400},
        {&U16LmapGB18030_2022, 0x3400, 1, 0x8139EE39},
        {&ULmapGB18030_2022, 0xE39080, 1, 0x8139EE39},
        {&LU16mapGB18030_2022, 0x8431A439, 1, 0xFFFF},  /* U+FFFF: not a 16-bit slot */
        {&LUmapGB18030_2022, 0x8431A439, 1, 0xEFBFBF},
        {&LU16mapGB18030_2022, 0x90308130, 1, 0x10000}, /* past the BMP: searched */
        {&ULmapBIG5, 0xE29590, 1, 0xF9F9},            /* U+2550 twice: the first entry */
        {&ULmapBIG5, 0xE295B0, 1, 0xF9FC},
        {&LUmapBIG5, 0x8862, 1, 0xC38ACC84},          /* a letter and a combining mark */
        {&GBKmapGB18030, 0xFE50, 1, 0x8336C934},
        {&GBKmapGB18030, 0xFE51, 1, 0xFE51},
        {&GB18030mapGBK, 0x8336C934, 1, 0xFE50},
        {&GB18030mapGBK, 0x8336C933, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t v = 0;
        EXPECT_EQ(code_map_find(code_map_index_of(c.table), c.key, &v), c.found)
            << std::hex << c.key;
        EXPECT_EQ(v, c.value) << std::hex << c.key;
    }
}

TEST(CodeIndex, OtherTablesAreSearched)
{
    const code_map_pair pairs[] = {{1, 10}, {3, 30}, {3, 31}, {0x10000, 7}};
    const code_map_table own{pairs, 4};
    const code_map_index ix = code_map_index_of(&own);
    EXPECT_EQ(ix.shape, CODE_MAP_SEARCH);
    const uint32_t keys[] = {0, 1, 2, 3, 0x10000, 0x10001};
    for (uint32_t key : keys) {
        uint32_t fast = 99, slow = 99;
        EXPECT_EQ(code_map_find(ix, key, &fast), code_map_lookup(&own, key, &slow)) << key;
        EXPECT_EQ(fast, slow) << key;
    }
    EXPECT_EQ(code_map_index_of(nullptr).table, nullptr);
}

/* The bytes of a text made of every key of a table, and what a converter
   must make of it: the table's values, packed UTF-8 or UTF-16 units. */
struct TableText {
    int32_t code;
    const code_map_table* table;
    bool utf16;
    std::string text;
    std::string expected;
};

std::string units_of(uint32_t cp)
{
    std::string s;
    auto put = [&s](uint16_t u) { s.append(reinterpret_cast<const char*>(&u), 2); };
    if (cp > 0xFFFF) {
        put(static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
        put(static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
        put(static_cast<uint16_t>(cp));
    }
    return s;
}

TableText table_text(int32_t code, const code_map_table* table, bool utf16)
{
    TableText t{code, table, utf16, {}, {}};
    for (uint32_t i = 0; i < table->count; ++i) {
        t.text += ziz_test::bytes_of(table->pairs[i].key);
        const uint32_t v = table->pairs[i].value;
        t.expected += utf16 ? units_of(v) : ziz_test::bytes_of(v);
    }
    return t;
}

bool converts_right(const TableText& t)
{
    std::string out(t.expected.size() + 16, '\0');
    uint64_t chars = 0;
    int64_t used = 0, written = 0;
    const auto len = static_cast<int64_t>(t.text.size());
    const auto cap = static_cast<int64_t>(out.size());
    const int32_t rc = t.utf16 ? zq_LocalToUtf16(t.text.data(), len, t.code, out.data(), cap,
                                                 &chars, &used, &written)
                               : zq_LocalToUtf(t.text.data(), len, t.code, out.data(), cap,
                                               &chars, &used, &written);
    out.resize(static_cast<size_t>(written));
    return rc == 0 && used == len && chars == t.table->count && out == t.expected;
}

/* Eight threads start converting together, each through every table in its
   own order, in a process where no index exists yet: the indexes are built
   while others wait for them or build their own. */
int convert_from_eight_threads()
{
    const std::vector<TableText> texts = {
        table_text(PG_GBK, &LUmapGBK, false),
        table_text(PG_BIG5, &LUmapBIG5, false),
        table_text(PG_ISO_8859_9, &LUmapISO8859_9, false),
        table_text(PG_EUC_JP, &LUmapEUC_JP, false),
        table_text(PG_EUC_KR, &LUmapEUC_KR, false),
        table_text(PG_KOI8R, &LUmapKOI8R, false),
        table_text(PG_GB18030, &LUmapGB18030_2022, false),
        table_text(PG_ISO_8859_11, &LUmapISO8859_11, false),
        table_text(PG_GBK, &LU16mapGBK, true),
        table_text(PG_ISO_8859_9, &LU16mapISO8859_9, true),
        table_text(PG_EUC_KR, &LU16mapEUCKR, true),
        table_text(PG_GB18030, &LU16mapGB18030_2022, true),
    };
    if (code_map_index_storage().wide_pages != 1 || code_map_index_storage().narrow_pages != 1) {
        return 2;  /* not a first use */
    }
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<int> failures(kThreads, 0);
    std::vector<ziz_test::Thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back("converter " + std::to_string(t), [&, t] {
            start.arrive_and_wait();
            for (size_t k = 0; k < texts.size(); ++k) {
                const TableText& text = texts[(k + static_cast<size_t>(t) * 5) % texts.size()];
                failures[static_cast<size_t>(t)] += converts_right(text) ? 0 : 1;
            }
        });
    }
    for (ziz_test::Thread& th : threads) {
        th.join();
    }
    for (int f : failures) {
        if (f != 0) {
            return 1;
        }
    }
    return 0;
}

constexpr const char* kChildVariable = "ZIZ_CODE_INDEX_FIRST_USE";

TEST(CodeIndexFirstUse, EightThreadsConvertAtOnce)
{
    if (std::getenv(kChildVariable) != nullptr) {
        EXPECT_EQ(convert_from_eight_threads(), 0);
        return;
    }
    /* The indexes of this process may exist already: run this test alone in
       a fresh copy of the program. */
    const int status = ziz_test::run_child([] {
        setenv(kChildVariable, "1", 1);
        execl("/proc/self/exe", "test_scalar", "--gtest_filter=CodeIndexFirstUse.*",
              static_cast<char*>(nullptr));
        return 127;
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
