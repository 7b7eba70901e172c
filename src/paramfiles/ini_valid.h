/* Rules on parameter values: the consistency check after zq.ini was read,
   the rule of one text parameter, the check of a run-time change, the
   commit mode and SQL log mask grammars, and single checks the host calls. */
#ifndef ZIZ_PARAMFILES_INI_VALID_H
#define ZIZ_PARAMFILES_INI_VALID_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

int32_t ini_info_valid(void* ctx);
void ini_info_valid_for_nls_format(void* ctx, int32_t kind, char* value, const char* name);
int32_t ini_str_para_is_valid(void* ctx, uint32_t number, const char* text);
int32_t ini_set_para_value_check_valid(void* ctx, uint32_t* scope, uint32_t number,
                                       const void* value, uint32_t* no_effect);
int32_t ini_check_value(uint32_t number, double value);
int32_t ini_check_memonly(void* ctx, uint32_t number, uint32_t mode);
int32_t ini_check_heart_beat(void* ctx);
int32_t ini_check_global_page_enc_slice_size(uint32_t size);
int32_t ini_commit_write_str_validate(void* ctx, const char* text, int32_t* wait_flag);
int32_t ini_set_commit_write_value(void* ctx, const char* text);
int32_t ini_get_commit_write_value(void* ctx);
uint32_t ini_get_mask_num(int32_t kind);
int32_t ini_check_sql_log_mask(const char* text, int32_t kind);
uint32_t ini_convert_sql_log_mask(const char* text, int32_t kind);
uint32_t ini_get_sql_log_mask(void);

ZQ_END_DECLS

#endif
