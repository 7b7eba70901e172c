/* Comparing two parameter files on the query-optimizer parameters: each
   file read into a table of value texts, the differing parameters given
   back as one line of "NAME(value) " items. */
#ifndef ZIZ_PARAMFILES_INI_DIFF_H
#define ZIZ_PARAMFILES_INI_DIFF_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct rt_memobj;

#define INI_DIFF_ENTRIES 1082
#define INI_DIFF_VALUE_SIZE 16
#define INI_DIFF_FILE_MAX 102400u
#define INI_DIFF_PATH_MAX 256

typedef struct ini_diff_entry {
    char value[INI_DIFF_VALUE_SIZE];
    uint32_t state; /* 0 absent, 1 read, 2 read and cut to 15 characters */
} ini_diff_entry;

int32_t ini_diff_ini_concerned(uint32_t number);
int32_t ini_get_concerned_ini_default_value_2str(void* ctx, char* out, uint32_t number);
int32_t ini_read_info_for_diff_ini_low(void* ctx, const char* path, ini_diff_entry* table);
int32_t ini_read_info_for_diff_ini(void* ctx, const char* path1, const char* path2,
                                   ini_diff_entry* table1, ini_diff_entry* table2);
int32_t ini_diff_ini_file(void* ctx, struct rt_memobj* mem, const char* path1, const char* path2,
                          char* out, uint32_t length);

ZQ_END_DECLS

#ifdef __cplusplus
namespace ziz_paramfiles {
/* The table of one file image already in memory (size bytes, read no
   further): the steps after the file was read. */
void diff_table_of_image(const char* image, uint32_t size, ini_diff_entry* table);
/* The difference line of two tables, defaults filled in; -503 without
   memory. */
int32_t diff_tables(void* ctx, ini_diff_entry* first, ini_diff_entry* second, char* out,
                    uint32_t length);
} // namespace ziz_paramfiles
#endif

#endif
