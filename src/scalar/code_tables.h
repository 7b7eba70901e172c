/* The constant mapping tables of the code pages: sorted arrays of code
   pairs, one per code page and direction, built into the library from the
   data files in tables/, and the binary search that every converter uses.
   Towards and from UTF-8 both sides are packed bytes (first byte most
   significant); the UTF-16 tables carry the Unicode code point instead. */
#ifndef ZIZ_SCALAR_CODE_TABLES_H
#define ZIZ_SCALAR_CODE_TABLES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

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

#ifdef __cplusplus
}
#endif

#endif
