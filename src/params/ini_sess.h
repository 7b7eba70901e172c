/* A session's own parameter values: the session record (laid out like the
   process-wide one, only its session fields used), set and read by number
   without checks, and by name with the checks and the host's hook. */
#ifndef ZIZ_PARAMS_INI_SESS_H
#define ZIZ_PARAMS_INI_SESS_H

#include <stdint.h>

#include "params/ini_info.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* The two session texts hold 128 characters and a terminator. */
#define INI_SESS_TEXT_SIZE 129

void ini_set_sess_value_ex(void* ctx, ini_info* sess_ini, uint32_t number, uint32_t value,
                           int32_t flag);
void ini_set_sess_value(void* ctx, ini_info* sess_ini, uint32_t number, uint32_t value);
void ini_set_sess_value_double_ex(void* ctx, ini_info* sess_ini, uint32_t number, int32_t flag,
                                  double value);
void ini_set_sess_value_double(void* ctx, ini_info* sess_ini, uint32_t number, double value);
void ini_set_sess_value_string_ex(ini_info* sess_ini, uint32_t number, const char* text,
                                  int32_t flag);
void ini_set_sess_value_string(ini_info* sess_ini, uint32_t number, const char* text);
uint32_t ini_get_sess_value(ini_info* sess_ini, uint32_t number);
double ini_get_sess_value_double(ini_info* sess_ini, uint32_t number);
const char* ini_get_sess_value_string(ini_info* sess_ini, uint32_t number);
void ini_set_sess_para_value(uint32_t* out);

int32_t ini_set_sess_ini_para_value(void* ctx, zq_cfg_sess* sess, ini_info* sess_ini,
                                    const char* name, uint32_t value, int32_t flag);
int32_t ini_set_sess_ini_para_value_string(void* ctx, ini_info* sess_ini, const char* name,
                                           const char* text, int32_t flag);
int32_t ini_set_sess_ini_para_value_double(void* ctx, ini_info* sess_ini, const char* name,
                                           int32_t flag, double value);
int32_t ini_get_sess_ini_para_value(void* ctx, ini_info* sess_ini, const char* name,
                                    uint32_t* out);
int32_t ini_get_sess_ini_para_value_double(void* ctx, ini_info* sess_ini, const char* name,
                                           double* out);
int32_t ini_get_sess_ini_para_value_string(void* ctx, ini_info* sess_ini, const char* name,
                                           char* dst);
int32_t ini_reset_sess_ini_para_value(void* ctx, ini_info* sess_ini, const char* name);

ZQ_END_DECLS

#endif
