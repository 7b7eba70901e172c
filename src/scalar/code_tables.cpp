/* The mapping tables of the code pages, embedded into the library from the
   data files of code_tables.tar.xz (written by scripts/gen-code-tables,
   unpacked when the build is configured) with the assembler's .incbin, so that no table is read or built at run time. The
   assembler refuses a data file whose size does not match its pair count. */
#include "scalar/code_tables.h"

#ifndef ZIZ_CODE_TABLE_DIR
#error "ZIZ_CODE_TABLE_DIR must name the folder of the table data files"
#endif

/* Every table: its name (also the data file's) and its number of pairs. */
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
    ".incbin \"" ZIZ_CODE_TABLE_DIR "/" #name ".bin\"\n"                                         \
    "ziz_tab_" #name "_end:\n"                                                                   \
    ".if ziz_tab_" #name "_end - ziz_tab_" #name " - 8 * " #count "\n"                           \
    ".error \"" #name ".bin does not hold " #count " pairs\"\n"                                  \
    ".endif\n"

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
