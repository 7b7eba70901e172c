/* The generic reader of the sectioned configuration files other than
   zq.ini, and the key table they all share. Each file code chooses the
   rules of its file and the section and key operations that its owner
   installed (paramfiles/ini_files.h). */
#ifndef ZIZ_PARAMFILES_OTHER_INI_READ_H
#define ZIZ_PARAMFILES_OTHER_INI_READ_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define OTHER_INI_KEY_COUNT 302
#define OTHER_INI_KIND_INTEGER 0
#define OTHER_INI_KIND_TEXT 1

typedef struct other_ini_info {
    const char* name;
    uint32_t kind;
    uint32_t reserved;
    int64_t max;
    int64_t min;
    const char* line_template;
} other_ini_info;

extern const other_ini_info other_ini_alter_array[OTHER_INI_KEY_COUNT];

int32_t ini_read_other_info_for_posix_low(void* ctx, const char* path, uint32_t code, void* record);
int32_t ini_read_other_info_for_posix(void* ctx, const char* path, uint32_t code);
int32_t ini_get_other_ini_array_index(const char* name);
const other_ini_info* ini_get_other_ini_info_by_index(uint32_t number);

ZQ_END_DECLS

#ifdef __cplusplus
namespace ziz_paramfiles {
/* The reading of an image already in memory; path names it in reports,
   failed_line (when given) receives the line of a failure. */
int32_t read_other_image(void* ctx, const char* path, uint32_t code, void* record, const char* image,
                         uint32_t size, uint32_t* failed_line);
} // namespace ziz_paramfiles
#endif

#endif
