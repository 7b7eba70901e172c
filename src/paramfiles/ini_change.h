/* Changing parameters by name at run time, in memory, in zq.ini or in
   both, with the rewrite of zq.ini behind a backup copy; storing into the
   file image by number; and reading values by name from memory or from a
   fresh read of zq.ini. */
#ifndef ZIZ_PARAMFILES_INI_CHANGE_H
#define ZIZ_PARAMFILES_INI_CHANGE_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define INI_SCOPE_MEMORY 0
#define INI_SCOPE_BOTH 1
#define INI_SCOPE_FILE 2
#define INI_LONG_TEXT_GET_MAX 32766

/* value: a text for a text parameter (COMMIT_WRITE and SVR_LOG_FILE_PATH
   are edited in place), a pointer to an f64 for a real one, the number
   itself for an integer one. */
int32_t ini_set_para_value(void* ctx, uint32_t scope, const char* name, void* value);
void ini_set_tmp_para_value(uint32_t number, void* value);
int32_t ini_get_para_value(void* ctx, uint32_t source, const char* name, uint32_t* out);
int32_t ini_get_para_double_value(void* ctx, uint32_t source, const char* name, double* out);
int32_t ini_get_para_string_value(void* ctx, uint32_t source, const char* name, char* dst);

ZQ_END_DECLS

#ifdef __cplusplus
namespace ziz_paramfiles {
/* What the next start would make of zq.ini with one row's lines made from
   value (given as ini_set_para_value takes it, the caller's text left as
   it is): the reader's refusal, -838 when the row would fall back to
   another value, or 0. The row's file image is as before afterwards; the
   check a change runs on its own text before it reaches the file. */
int32_t check_file_value(void* ctx, uint32_t number, const void* value);
} // namespace ziz_paramfiles
#endif

#endif
