/*
 * Date-time literals without a format model: the settings record that every
 * text-to-date-time conversion starts from, the one-pass parser of texts such
 * as 2020-01-31 10:20:30.5 +08:00, 20200131 or TIMESTAMP '...', and the entry
 * points that wrap it with each caller's type checks, zone defaults and codes.
 */
#ifndef ZIZ_DATEFMT_DFM_LITERAL_H
#define ZIZ_DATEFMT_DFM_LITERAL_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "datefmt/zqtime_info.h"
#include "scalar/zqtime.h"

ZQ_BEGIN_DECLS

/* Literal flags: 1, 2 and 4 exclude each other; 8 is or-ed onto 0 or 1. */
#define ZQTIME_LIT_TIME 1
#define ZQTIME_LIT_DATE 2
#define ZQTIME_LIT_EMPTY 4
#define ZQTIME_LIT_ZONE 8

/* "Try convert empty string": an empty text gave the empty value. */
#define ZQTIME_EMPTY_STRING 109

/* The longest literal after trimming; the work buffer holds it and a NUL. */
#define ZQTIME_LITERAL_MAX 127

/* cur_year of zqtime_info before the year elements have asked the clock. */
#define ZQTIME_CUR_YEAR_UNSET 2147483647

/* ---- Settings ---- */

void zqtime_info_set(void* session, zqtime_info* info, uint16_t dtype);
void zqtime_info_set_with_tz(void* session, zqtime_info* info, uint16_t dtype, int16_t tz);
void zqtime_info_set_op_inv(zqtime_info* info, uint8_t op, int16_t inv);

/* ---- The core parser: 1 on success, 0 on failure ---- */

int32_t zqtime_from_char_ex_new2_with_nls(void* session, const char* text, uint32_t len,
                                          zqtime_info* info, zqtime* out, uint32_t* flags,
                                          char dec_char, uint32_t* frac_prec,
                                          int32_t* last_state);
int32_t zqtime_from_char_ex_new2(void* session, const char* text, uint32_t len, zqtime_info* info,
                                 zqtime* out, uint32_t* flags, uint32_t* frac_prec,
                                 int32_t* last_state);

/* Its helpers: keyword quotes, the trailing Z, the first colon, one run of
   separators, one digit run. */
int32_t zqtime_cut_prefix(char* buf, uint32_t pos);
void zqtime_from_char_skip_end_z(char* buf, uint32_t* len, int32_t* z);
int32_t zqtime_check_hour_valid_by_colon(void* session, const char* buf, uint32_t colon,
                                         uint32_t* flags);
int32_t zqtime_from_char_jump_separator(const char* buf, uint32_t len, uint32_t* pos,
                                        char dec_char, int32_t state, int32_t* t_seen,
                                        char* sign);
int32_t zqtime_from_char_ex_new2_low(zqtime_info* info, const char* text, zqtime* out,
                                     uint32_t n, int32_t* state, uint32_t* frac_prec, char sign,
                                     char dec_char, int32_t* zone_acc, uint32_t* flags,
                                     int32_t final);

/* Type and precision of what a literal carried, for a target type. */
void zqtime_from_char_adjust_dtype_prec(zqtime_info* info, uint32_t flags, zqtime* out,
                                        uint16_t* dtype, uint32_t* prec);

/* ---- Entry points ---- */

int32_t zqtime_from_char(void* session, const char* text, uint32_t len, zqtime* out);
int32_t zqtime_from_char_ex(void* session, const char* text, uint32_t len, zqtime* out);
int32_t zqtime_from_char_ex_info(void* session, const char* text, uint32_t len,
                                 zqtime_info* info, zqtime* out);
int32_t zqtime_from_char_ex2(void* session, const char* text, uint32_t len, uint16_t dtype,
                             zqtime* out, uint32_t* frac_prec);
int32_t zqtime_from_char_ex2_with_info(void* session, const char* text, uint32_t len,
                                       zqtime_info* info, zqtime* out, uint32_t* frac_prec);
int32_t zqtime_from_char_ex2_with_adjust(void* session, const char* text, uint32_t len,
                                         zqtime_info* info, zqtime* out, uint32_t* frac_prec);
int32_t zqtime_from_char_ex3(void* session, const char* text, uint32_t len, zqtime_info* info,
                             zqtime* out, uint32_t* frac_prec);
int32_t zqtime_from_char_with_chg_dtype(void* session, const char* text, uint32_t len,
                                        zqtime_info* info, zqtime* out, uint16_t* dtype_out,
                                        uint32_t* prec_out);
int32_t zqtime_from_char_with_chg_dtype_with_adjust(void* session, const char* text,
                                                    uint32_t len, zqtime_info* info, zqtime* out,
                                                    uint16_t* dtype_out, uint32_t* prec_out);
int32_t zqtime_tz_from_char_with_dtype_adjust(void* session, const char* text, uint32_t len,
                                              zqtime_info* info, zqtime* out,
                                              uint32_t* prec_out);
int32_t zqtime_from_char_with_tz(void* session, const char* text, uint32_t len, int16_t tz,
                                 zqtime* out);
int32_t zqtime_from_char_with_tz_info(void* session, const char* text, uint32_t len,
                                      zqtime_info* info, zqtime* out);
int32_t zqtime_from_char_with_tz2(void* session, const char* text, uint32_t len,
                                  zqtime_info* info, zqtime* out);
int32_t zqtime_ltz_from_char(void* session, const char* text, uint32_t len, zqtime_info* info,
                             zqtime* out, uint32_t scale);

ZQ_END_DECLS

#endif
