/* The mapping tables of the code pages, embedded into the library from the
   data files of code_tables.tar.xz (written by scripts/gen-code-tables,
   unpacked when the build is configured) with the assembler's .incbin;
   configuring refuses a data file whose size does not match its pair count
   (src/scalar/CMakeLists.txt reads the counts from the list below).
   Beside them, the direct indexes, each built once on first use. */
#include "scalar/code_tables.h"

#include <array>
#include <atomic>
#include <utility>

#include "scalar/code_utf16.h"

#ifndef ZIZ_CODE_TABLE_DIR
#error "ZIZ_CODE_TABLE_DIR must name the folder of the table data files"
#endif

/* Every table: its name (also the data file's) and its number of pairs,
   one table a line as configuring reads them. */
#define ZIZ_CODE_TABLES(X)                                                                       \
    X(LUmapGBK, 21872)                                                                           \
    X(ULmapGBK, 21872)                                                                           \
    X(LUmapBIG5, 18463)                                                                          \
    X(ULmapBIG5, 18459)                                                                          \
    X(LUmapISO8859_9, 128)                                                                       \
    X(ULmapISO8859_9, 128)                                                                       \
    X(LUmapEUC_JP, 13198)                                                                        \
    X(ULmapEUC_JP, 13174)                                                                        \
    X(LUmapEUC_KR, 17048)                                                                        \
    X(ULmapEUC_KR, 17048)                                                                        \
    X(LUmapKOI8R, 128)                                                                           \
    X(ULmap_KOI8R, 128)                                                                          \
    X(LUmapGB18030_2022, 203568)                                                                 \
    X(ULmapGB18030_2022, 203568)                                                                 \
    X(LUmapISO8859_11, 97)                                                                       \
    X(ULmapISO8859_11, 97)                                                                       \
    X(LU16mapGBK, 21872)                                                                         \
    X(U16LmapGBK, 21872)                                                                         \
    X(LU16mapISO8859_9, 128)                                                                     \
    X(U16LmapISO8859_9, 128)                                                                     \
    X(LU16mapEUCKR, 17048)                                                                       \
    X(U16LmapEUCKR, 17048)                                                                       \
    X(LU16mapGB18030_2022, 203568)                                                               \
    X(U16LmapGB18030_2022, 203568)

/* The section takes no type argument: "@progbits" would be a comment on
   AArch64. */
#define ZIZ_INCBIN(name, count)                                                                  \
    ".globl ziz_tab_" #name "\n"                                                                 \
    ".hidden ziz_tab_" #name "\n"                                                                \
    ".balign 8\n"                                                                                \
    "ziz_tab_" #name ":\n"                                                                       \
    ".incbin \"" ZIZ_CODE_TABLE_DIR "/" #name ".bin\"\n"

asm(".pushsection .rodata.ziz_code_tables,\"a\"\n" ZIZ_CODE_TABLES(ZIZ_INCBIN) ".popsection\n");

#define ZIZ_DECLARE(name, count)                                                                 \
    extern "C" __attribute__((visibility("hidden"))) const code_map_pair ziz_tab_##name[count];
ZIZ_CODE_TABLES(ZIZ_DECLARE)

#define ZIZ_DEFINE(name, count) extern "C" const code_map_table name = {ziz_tab_##name, count};
ZIZ_CODE_TABLES(ZIZ_DEFINE)

extern "C" uint32_t bin_search2(const code_map_pair* map, uint32_t count, uint32_t key)
{
    /* Lower bound without a data-dependent branch in the loop: the answer
       stays within [base, base + n]. */
    if (count == 0) {
        return 0;
    }
    const code_map_pair* base = map;
    uint32_t n = count;
    while (n > 1) {
        uint32_t half = n / 2;
        base = (base[half].key < key) ? base + half : base;
        n -= half;
    }
    base += (base->key < key) ? 1 : 0;
    return static_cast<uint32_t>(base - map);
}

extern "C" int32_t code_map_lookup(const code_map_table* table, uint32_t key, uint32_t* value)
{
    if (table == nullptr || table->count == 0) {
        return 0;
    }
    uint32_t i = bin_search2(table->pairs, table->count, key);
    if (i >= table->count || table->pairs[i].key != key) {
        return 0;
    }
    *value = table->pairs[i].value;
    return 1;
}

/* ------------------------------------------------------------ the indexes */

namespace {

constexpr uint32_t kPage = 1u << CODE_MAP_PAGE_BITS;

/* Directory entries of each region: the 16-bit keys, the 16 bits after the
   three-byte lead, the four-byte GB18030 codes of the BMP. */
constexpr uint32_t kRegionPages[3] = {0x10000u / kPage, 0x10000u / kPage,
                                      (CODE_MAP_GB4_BMP + kPage - 1) / kPage};

/* Sized to what the tables need (the index test checks that every index is
   complete); page 0 of each pool is the empty page. */
constexpr uint32_t kNarrowPages = 4000;
constexpr uint32_t kWidePages = 4700;
constexpr uint32_t kDirEntries = 28500;
static_assert(kNarrowPages <= 0x10000 && kWidePages <= 0x10000, "page numbers are 16-bit");

alignas(64) uint16_t g_narrow[kNarrowPages * kPage];
alignas(64) uint32_t g_wide[kWidePages * kPage];
uint16_t g_dir[kDirEntries];
std::atomic<uint32_t> g_narrow_used{1};
std::atomic<uint32_t> g_wide_used{1};
std::atomic<uint32_t> g_dir_used{0};

/* Takes n units of a pool; false when it has not that many left. Indexes
   of different tables may be built at once, each on its own units. */
bool claim(std::atomic<uint32_t>& used, uint32_t capacity, uint32_t n, uint32_t* first)
{
    uint32_t at = used.load(std::memory_order_relaxed);
    do {
        if (capacity - at < n) {
            return false;
        }
    } while (!used.compare_exchange_weak(at, at + n, std::memory_order_relaxed));
    *first = at;
    return true;
}

struct IndexPlan {
    const code_map_table* table;
    code_map_shape shape;
    code_map_slot_kind kind;
};

constexpr IndexPlan kIndexes[] = {
    {&LUmapGBK, CODE_MAP_LOCAL, CODE_MAP_NARROW_UTF8},
    {&ULmapGBK, CODE_MAP_UTF8, CODE_MAP_WIDE},
    {&LUmapBIG5, CODE_MAP_LOCAL, CODE_MAP_NARROW_UTF8},
    {&ULmapBIG5, CODE_MAP_UTF8, CODE_MAP_WIDE},
    {&LUmapISO8859_9, CODE_MAP_LOCAL, CODE_MAP_NARROW_UTF8},
    {&ULmapISO8859_9, CODE_MAP_UTF8, CODE_MAP_WIDE},
    {&LUmapEUC_JP, CODE_MAP_LOCAL, CODE_MAP_NARROW_UTF8},
    {&ULmapEUC_JP, CODE_MAP_UTF8, CODE_MAP_WIDE},
    {&LUmapEUC_KR, CODE_MAP_LOCAL, CODE_MAP_NARROW_UTF8},
    {&ULmapEUC_KR, CODE_MAP_UTF8, CODE_MAP_WIDE},
    {&LUmapKOI8R, CODE_MAP_LOCAL, CODE_MAP_NARROW_UTF8},
    {&ULmap_KOI8R, CODE_MAP_UTF8, CODE_MAP_WIDE},
    {&LUmapGB18030_2022, CODE_MAP_LOCAL, CODE_MAP_NARROW_UTF8},
    {&ULmapGB18030_2022, CODE_MAP_UTF8, CODE_MAP_WIDE},
    {&LUmapISO8859_11, CODE_MAP_LOCAL, CODE_MAP_NARROW_UTF8},
    {&ULmapISO8859_11, CODE_MAP_UTF8, CODE_MAP_WIDE},
    {&LU16mapGBK, CODE_MAP_LOCAL, CODE_MAP_NARROW},
    {&U16LmapGBK, CODE_MAP_CODEPOINT, CODE_MAP_WIDE},
    {&LU16mapISO8859_9, CODE_MAP_LOCAL, CODE_MAP_NARROW},
    {&U16LmapISO8859_9, CODE_MAP_CODEPOINT, CODE_MAP_WIDE},
    {&LU16mapEUCKR, CODE_MAP_LOCAL, CODE_MAP_NARROW},
    {&U16LmapEUCKR, CODE_MAP_CODEPOINT, CODE_MAP_WIDE},
    {&LU16mapGB18030_2022, CODE_MAP_LOCAL, CODE_MAP_NARROW},
    {&U16LmapGB18030_2022, CODE_MAP_CODEPOINT, CODE_MAP_WIDE},
    {&GBKmapGB18030, CODE_MAP_LOCAL, CODE_MAP_WIDE},
    {&GB18030mapGBK, CODE_MAP_LOCAL, CODE_MAP_NARROW},
};
constexpr size_t kIndexCount = sizeof kIndexes / sizeof kIndexes[0];

code_map_index searching(const code_map_table* table)
{
    return code_map_index{table, {nullptr, nullptr, nullptr}, nullptr, CODE_MAP_SEARCH,
                          CODE_MAP_WIDE, 0};
}

/* What a slot holds for a value: 0 is an empty slot and all ones sends the
   key to the binary search, so neither may stand for itself. */
uint32_t slot_value(code_map_slot_kind kind, uint32_t value)
{
    switch (kind) {
    case CODE_MAP_WIDE:
        return value == 0 ? 0xFFFFFFFFu : value;
    case CODE_MAP_NARROW:
        return value == 0 || value > 0xFFFEu ? 0xFFFFu : value;
    default: {
        uint32_t region, cp;
        return code_map_slot(CODE_MAP_UTF8, 0, value, &region, &cp) && cp != 0 && cp != 0xFFFFu
                   ? cp
                   : 0xFFFFu;
    }
    }
}

code_map_index build_index(const IndexPlan& plan)
{
    const code_map_table& t = *plan.table;
    code_map_index ix = searching(&t);
    ix.shape = plan.shape;
    ix.kind = plan.kind;
    const bool wide = plan.kind == CODE_MAP_WIDE;
    ix.slots = wide ? static_cast<const void*>(g_wide) : static_cast<const void*>(g_narrow);
    if (plan.shape == CODE_MAP_LOCAL) {
        /* The keys are sorted, so the first three-byte key names the lead. */
        uint32_t i = bin_search2(t.pairs, t.count, 0x10000u);
        if (i < t.count && t.pairs[i].key < 0x1000000u) {
            ix.lead3 = static_cast<uint8_t>(t.pairs[i].key >> 16);
        }
    }
    uint16_t* dir[3] = {nullptr, nullptr, nullptr};
    for (uint32_t i = 0; i < t.count; ++i) {
        uint32_t region, slot, first;
        if (!code_map_slot(ix.shape, ix.lead3, t.pairs[i].key, &region, &slot)) {
            continue;
        }
        if (dir[region] == nullptr) {
            if (!claim(g_dir_used, kDirEntries, kRegionPages[region], &first)) {
                return searching(&t);
            }
            dir[region] = g_dir + first;
        }
        uint16_t& page = dir[region][slot / kPage];
        if (page == 0) {
            if (!claim(wide ? g_wide_used : g_narrow_used, wide ? kWidePages : kNarrowPages, 1,
                       &first)) {
                return searching(&t);
            }
            page = static_cast<uint16_t>(first);
        }
        const uint32_t at = page * kPage + slot % kPage;
        /* Where keys repeat the first entry answers, as in the search. */
        if (wide && g_wide[at] == 0) {
            g_wide[at] = slot_value(plan.kind, t.pairs[i].value);
        } else if (!wide && g_narrow[at] == 0) {
            g_narrow[at] = static_cast<uint16_t>(slot_value(plan.kind, t.pairs[i].value));
        }
    }
    for (int r = 0; r < 3; ++r) {
        ix.dir[r] = dir[r];
    }
    return ix;
}

/* One function-local static per table: an index is built the first time a
   converter asks for it, once, whichever thread comes first. */
template <size_t I>
const code_map_index& index_at()
{
    static const code_map_index ix = build_index(kIndexes[I]);
    return ix;
}

template <size_t... I>
constexpr auto index_getters(std::index_sequence<I...>)
{
    return std::array<const code_map_index& (*)(), sizeof...(I)>{&index_at<I>...};
}

constexpr auto kIndexGetters = index_getters(std::make_index_sequence<kIndexCount>{});

} // namespace

code_map_index code_map_index_of(const code_map_table* table)
{
    for (size_t i = 0; i < kIndexCount; ++i) {
        if (kIndexes[i].table == table) {
            return kIndexGetters[i]();
        }
    }
    return searching(table);
}

code_map_index_usage code_map_index_storage()
{
    code_map_index_usage u{};
    u.narrow_pages = g_narrow_used.load(std::memory_order_relaxed);
    u.narrow_capacity = kNarrowPages;
    u.wide_pages = g_wide_used.load(std::memory_order_relaxed);
    u.wide_capacity = kWidePages;
    u.dir_entries = g_dir_used.load(std::memory_order_relaxed);
    u.dir_capacity = kDirEntries;
    u.bytes = sizeof g_narrow + sizeof g_wide + sizeof g_dir;
    return u;
}
