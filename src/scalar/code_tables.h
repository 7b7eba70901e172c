/* The constant mapping tables of the code pages: sorted arrays of code
   pairs, one per code page and direction, embedded into the library, with
   the binary search over them and, beside each table, a direct index that
   the converters use so that a character costs two memory reads. Towards and
   from UTF-8 both sides are packed bytes (first byte most significant); the
   UTF-16 tables carry the Unicode code point instead. */
#ifndef ZIZ_SCALAR_CODE_TABLES_H
#define ZIZ_SCALAR_CODE_TABLES_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* One table entry: key, then value. */
typedef struct code_map_pair {
    uint32_t key;
    uint32_t value;
} code_map_pair;

/* A table: its pairs in ascending key order (equal keys may repeat). */
typedef struct code_map_table {
    const code_map_pair* pairs;
    uint32_t count;
} code_map_table;

/* The index where a binary search for `key` stopped: the first entry whose
   key is not below `key` (so `count` when every key is below). The caller
   compares that entry's key with the wanted one. */
uint32_t bin_search2(const code_map_pair* map, uint32_t count, uint32_t key);

/* 1 and the value of an entry with `key` in `*value`, or 0 when the table
   has none (then `*value` is left alone). */
int32_t code_map_lookup(const code_map_table* table, uint32_t key, uint32_t* value);

/* Code page <-> UTF-8, packed bytes on both sides. */
extern const code_map_table LUmapGBK, ULmapGBK;                   /* 21,872 each */
extern const code_map_table LUmapBIG5, ULmapBIG5;                 /* 18,479 / 18,483 */
extern const code_map_table LUmapISO8859_9, ULmapISO8859_9;       /* 128 each */
extern const code_map_table LUmapEUC_JP, ULmapEUC_JP;             /* 13,197 / 13,175 */
extern const code_map_table LUmapEUC_KR, ULmapEUC_KR;             /* 17,048 each */
extern const code_map_table LUmapKOI8R, ULmap_KOI8R;              /* 128 each */
extern const code_map_table LUmapGB18030_2022, ULmapGB18030_2022; /* 133,617 each */
extern const code_map_table LUmapISO8859_11, ULmapISO8859_11;     /* 97 each */

/* Code page <-> UTF-16: packed code-page bytes against the code point. */
extern const code_map_table LU16mapGBK, U16LmapGBK;
extern const code_map_table LU16mapISO8859_9, U16LmapISO8859_9;
extern const code_map_table LU16mapEUCKR, U16LmapEUCKR;
extern const code_map_table LU16mapGB18030_2022, U16LmapGB18030_2022;

ZQ_END_DECLS

#ifdef __cplusplus
/* The direct index of a table. Every key of the index's domain answers from
   the index: the one- and two-byte codes, one three-byte lead (EUC-JP's
   0x8F), the four-byte GB18030 codes of the BMP, canonical UTF-8 of the BMP
   and BMP code points. Any other key, and an entry whose value a slot cannot
   hold, goes to the binary search, so the answers are always those of
   code_map_lookup (the first entry where keys repeat). Built once, on first
   use, into fixed static storage; a lookup takes no lock. */
enum code_map_shape : uint8_t {
    CODE_MAP_SEARCH,     /* no index: every key goes to the binary search */
    CODE_MAP_LOCAL,      /* packed code-page bytes */
    CODE_MAP_UTF8,       /* packed UTF-8 */
    CODE_MAP_CODEPOINT,  /* a code point */
};

enum code_map_slot_kind : uint8_t {
    CODE_MAP_WIDE,       /* 32-bit slot: the value */
    CODE_MAP_NARROW,     /* 16-bit slot: the value */
    CODE_MAP_NARROW_UTF8 /* 16-bit slot: a code point whose packed UTF-8 is the value */
};

constexpr uint32_t CODE_MAP_PAGE_BITS = 6;      /* 64 slots a page */
constexpr uint32_t CODE_MAP_GB4_BMP = 39420;    /* four-byte GB18030 codes below U+10000 */

struct code_map_index {
    const code_map_table* table;
    const uint16_t* dir[3];   /* page numbers by region; null: the table has no key there */
    const void* slots;        /* page 0 is empty */
    code_map_shape shape;
    code_map_slot_kind kind;
    uint8_t lead3;            /* the lead byte of region 1 (three-byte keys), 0 for none */
};

/* The index of a table (one of those declared here or in code_utf16.h; any
   other table gets a searching index, a null table one with a null table). */
code_map_index code_map_index_of(const code_map_table* table);

/* Where a key lies in the index: region 0 keys below 0x10000 (or the code
   point), region 1 the three-byte keys after lead3, region 2 the linear
   number of a four-byte GB18030 code; false outside the domain. */
[[gnu::always_inline]] inline bool code_map_slot(code_map_shape shape, uint8_t lead3, uint32_t key,
                                                 uint32_t* region, uint32_t* slot)
{
    switch (shape) {
    case CODE_MAP_LOCAL:
        if (key < 0x10000u) {
            *region = 0;
            *slot = key;
            return true;
        }
        if (key < 0x1000000u) {
            *region = 1;
            *slot = key & 0xFFFFu;
            return lead3 != 0 && (key >> 16) == lead3;
        }
        if ((key >> 24) - 0x81u > 3 || (key >> 16 & 0xFFu) - 0x30u > 9 ||
            (key >> 8 & 0xFFu) - 0x81u > 0x7D || (key & 0xFFu) - 0x30u > 9) {
            return false;
        }
        *region = 2;
        *slot = ((key >> 24) - 0x81u) * 12600u + ((key >> 16 & 0xFFu) - 0x30u) * 1260u +
                ((key >> 8 & 0xFFu) - 0x81u) * 10u + ((key & 0xFFu) - 0x30u);
        return *slot < CODE_MAP_GB4_BMP;
    case CODE_MAP_UTF8:
        /* Only the canonical form of a code point below U+10000: then key
           and code point are one to one. */
        *region = 0;
        if (key < 0x80u) {
            *slot = key;
            return true;
        }
        if (key < 0x10000u) {
            *slot = (key >> 8 & 0x1Fu) << 6 | (key & 0x3Fu);
            return (key & 0xE0C0u) == 0xC080u && *slot >= 0x80u;
        }
        if (key < 0x1000000u) {
            *slot = (key >> 16 & 0x0Fu) << 12 | (key >> 8 & 0x3Fu) << 6 | (key & 0x3Fu);
            return (key & 0xF0C0C0u) == 0xE08080u && *slot >= 0x800u;
        }
        return false;
    case CODE_MAP_CODEPOINT:
        *region = 0;
        *slot = key;
        return key < 0x10000u;
    default:
        return false;
    }
}

/* As code_map_lookup, by the index. Inlined into the converters' loops. */
[[gnu::always_inline]] inline int32_t code_map_find(const code_map_index& ix, uint32_t key,
                                                    uint32_t* value)
{
    uint32_t region, slot;
    if (!code_map_slot(ix.shape, ix.lead3, key, &region, &slot)) {
        return code_map_lookup(ix.table, key, value);
    }
    const uint16_t* dir = ix.dir[region];
    if (dir == nullptr) {
        return 0;
    }
    const uint32_t at = (uint32_t{dir[slot >> CODE_MAP_PAGE_BITS]} << CODE_MAP_PAGE_BITS) |
                        (slot & ((1u << CODE_MAP_PAGE_BITS) - 1));
    if (ix.kind == CODE_MAP_WIDE) {
        const uint32_t v = static_cast<const uint32_t*>(ix.slots)[at];
        if (v == 0 || v == 0xFFFFFFFFu) {
            return v == 0 ? 0 : code_map_lookup(ix.table, key, value);
        }
        *value = v;
        return 1;
    }
    const uint32_t u = static_cast<const uint16_t*>(ix.slots)[at];
    if (u == 0 || u == 0xFFFFu) {
        return u == 0 ? 0 : code_map_lookup(ix.table, key, value);
    }
    if (ix.kind == CODE_MAP_NARROW || u < 0x80u) {
        *value = u;
    } else if (u < 0x800u) {
        *value = (0xC0u | u >> 6) << 8 | (0x80u | (u & 0x3Fu));
    } else {
        *value = (0xE0u | u >> 12) << 16 | (0x80u | (u >> 6 & 0x3Fu)) << 8 | (0x80u | (u & 0x3Fu));
    }
    return 1;
}

/* The static storage of the indexes: 16-bit and 32-bit pages and directory
   entries, in use and reserved, for tests and the memory figure. */
struct code_map_index_usage {
    uint32_t narrow_pages, narrow_capacity;
    uint32_t wide_pages, wide_capacity;
    uint32_t dir_entries, dir_capacity;
    uint64_t bytes;
};
code_map_index_usage code_map_index_storage();
#endif

#endif
