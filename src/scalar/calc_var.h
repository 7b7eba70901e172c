/*
 * Calculation settings: the process-wide record of the settings that change
 * how the value modules compute (character set, letter case, compatibility
 * and date-time modes, decimal options) and the host hooks through which a
 * session's own parameter values win over the process-wide words.
 */
#ifndef ZIZ_SCALAR_CALC_VAR_H
#define ZIZ_SCALAR_CALC_VAR_H

#include <stdint.h>
#include "base/ini_para_no.h"
#include <zizorevu/zq_decls.h>
#include <zizorevu/zq_host.h>

ZQ_BEGIN_DECLS

/* Database character sets of word 1; any value other than 0 and 1 is EUC-KR. */
#define CALC_CHAR_CODE_GB18030 0
#define CALC_CHAR_CODE_UTF8 1
#define CALC_CHAR_CODE_EUC_KR 2

/* Word 5 holding this value means "unset", read as +08:00. */
#define CALC_DEFAULT_TZ_UNSET 1000
#define CALC_DEFAULT_TZ_MINUTES 480

/* Server parameter numbers by which the host's session getter is asked. */
#define CALC_PARA_DATA_VALIDATE INI_PARA_DATA_VALIDATE
#define CALC_PARA_COMPATIBLE_MODE INI_PARA_COMPATIBLE_MODE
#define CALC_PARA_ORA_DATE_FMT INI_PARA_ORA_DATE_FMT
#define CALC_PARA_DU6_TODATE_FMT INI_PARA_DU6_TODATE_FMT
#define CALC_PARA_DATETIME_FAST_RESTRICT INI_PARA_DATETIME_FAST_RESTRICT
#define CALC_PARA_IFUN_DATETIME_MODE INI_PARA_IFUN_DATETIME_MODE
#define CALC_PARA_DECIMAL_ENHANCED INI_PARA_DECIMAL_ENHANCED
#define CALC_PARA_DOUBLE_TO_DEC_MASK INI_PARA_DOUBLE_TO_DEC_MASK
#define CALC_PARA_CASE_CONVERSION_ENHANCED INI_PARA_CASE_CONVERSION_ENHANCED
#define CALC_PARA_TIME_MODE INI_PARA_TIME_MODE
#define CALC_PARA_ORA_REVERSE_MODE INI_PARA_ORA_REVERSE_MODE
#define CALC_PARA_XDEC2DOUBLE_MODE INI_PARA_XDEC2DOUBLE_MODE

/* Fifteen consecutive 32-bit words; word 5 keeps its value in the first half. */
typedef struct calc_var {
    int32_t char_code;                /* 1: 0 GB18030, 1 UTF-8, else EUC-KR */
    int32_t case_sensitive;           /* 2: 0 comparisons ignore letter case */
    int32_t compatible_mode;          /* 3: COMPATIBLE_MODE */
    int32_t du6_todate_fmt;           /* 4: DU6_TODATE_FMT */
    int16_t default_tz;               /* 5: minutes; CALC_DEFAULT_TZ_UNSET */
    uint16_t default_tz_pad;
    int32_t data_validate;            /* 6: DATA_VALIDATE */
    int32_t datetime_fast_restrict;   /* 7: DATETIME_FAST_RESTRICT */
    int32_t ifun_datetime_mode;       /* 8: IFUN_DATETIME_MODE */
    int32_t decimal_enhanced;         /* 9: DECIMAL_ENHANCED */
    int32_t double_to_dec_mask;       /* 10: DOUBLE_TO_DEC_MASK */
    int32_t case_conversion_enhanced; /* 11: CASE_CONVERSION_ENHANCED */
    int32_t time_mode;                /* 12: TIME_MODE */
    int32_t ora_reverse_mode;         /* 13: ORA_REVERSE_MODE */
    int32_t xdec2double_mode;         /* 14: XDEC2DOUBLE_MODE */
    int32_t ora_date_fmt;             /* 15: ORA_DATE_FMT */
} calc_var_t;

typedef struct calc_hook {
    void* host_ptr1;                              /* kept for the host */
    void* host_ptr2;                              /* kept for the host */
    calc_hash_create_fun_t hash_create;
    calc_hash_free_fun_t hash_free;
    calc_sess_para_get_fun_t sess_para_get;
    calc_sess_para_valid_fun_t sess_para_valid;
    calc_para_ready_fun_t para_ready;
} calc_hook_t;

extern calc_var_t global_calc_var;
extern calc_hook_t global_calc_hook;

/* Readers: the session's value when the host can answer for it, else the word. */
int32_t calc_var_get_compatible_mode(void* session);
int32_t calc_var_get_oracle_date_fmt(void* session);
int32_t calc_var_get_du6_todate_fmt(void* session);
int32_t calc_var_get_datetime_fast_restrict(void* session);
int32_t calc_var_get_ifun_datetime_mode(void* session);
int32_t calc_var_get_xdec_enhanced(void* session);
int32_t calc_var_get_double_to_dec_mask(void* session);
int32_t calc_var_get_case_conversion_enhanced(void* session);
int32_t calc_var_get_time_mode(void* session);
int32_t calc_var_get_oracle_reverse_mode(void* session);
int32_t calc_var_get_data_validate(void* session);
int32_t calc_var_get_xdec2double_mode(void* session);

/* Word 5 in minutes, with the unset value read as +08:00. */
int32_t calc_var_get_default_tz_minutes(void);

/* Setters: plain stores, answering the value stored. */
int32_t calc_dll_set_data_validate(int32_t value);
int32_t calc_dll_set_datetime_fast_restricts(int32_t value);
int32_t calc_dll_set_xdec2double_mode(int32_t value);
int32_t calc_dll_set_double_to_dec_mask(int32_t value);

ZQ_END_DECLS

#endif
