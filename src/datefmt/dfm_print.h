/*
 * TO_CHAR with a compiled date-time format model: each element of the model
 * written from the value's fields, the model's separator texts between
 * them; and the longest text a format can give, by which callers size the
 * output buffer.
 */
#ifndef ZIZ_DATEFMT_DFM_PRINT_H
#define ZIZ_DATEFMT_DFM_PRINT_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "datefmt/dfm_model.h"
#include "datefmt/dfm_spell.h"
#include "datefmt/zqtime_info.h"
#include "scalar/zqtime.h"

ZQ_BEGIN_DECLS

/* The decoded value as the elements read it. */
typedef struct dfm_time_fields {
    int32_t year, month, day, hour, minute, second, nanos;
    int16_t zone; /* minutes east of UTC, ZQTIME_TZ_NONE for none */
} dfm_time_fields;

/* Writes value with model into out, which holds what dfm_char_get_len
   reports and the NUL: 0, -6127 for an element the data type of info does
   not carry (or TZH/TZM on a value without zone), -6132 for an era element
   on year 0; out is undefined after a failure. The adjustment first moves a
   date of the 1582 gap to the 15th, except in compatible modes 3, 4 and 7. */
int32_t dfm_char_get(void* env, const zqtime_info* info, const zqtime* value, const dfm* model,
                     char* out);
int32_t dfm_char_get_without_adjust(void* env, const zqtime_info* info, const zqtime* value,
                                    const dfm* model, char* out);
int32_t dfm_char_get_low(void* env, const zqtime_info* info, const zqtime* value,
                         const dfm* model, int32_t adjust, char* out);

/* Compiles format_text in a heap of its own and prints value with it; out
   is "" first. A failure is pushed under the function's name. */
int32_t date_to_char_with_nls(void* env, const zqtime_info* info, int32_t language, int32_t slot,
                              const zqtime* value, const char* format_text, uint16_t msec,
                              char decimal_char, uint16_t fun_type, uint8_t origin, char* out);
/* The same with '.' and function type TO_CHAR. */
int32_t date_to_char(void* env, const zqtime_info* info, int32_t language, int32_t slot,
                     const zqtime* value, const char* format_text, uint16_t msec, uint8_t origin,
                     char* out);

/* The longest text of format_text compiled for TO_CHAR (origin 1) into
   *length, 0 for an empty model; a failure is pushed under the function's
   name. */
int32_t dfm_char_get_len(void* env, int32_t language, int32_t slot, uint16_t msec,
                         char decimal_char, const char* format_text, int32_t* length);
/* Adds one element's widest text and its separator's print length. */
void dfm_get_len_by_dfm_elem(int32_t language, int32_t slot, int16_t msec, const dfm_node* node,
                             int32_t* length);

/* 1 when, in compatible mode 3, a fraction after a plain "." separator is
   dropped together with that '.': for code DFM_FF0 always, for FF1..FF9
   on a whole second. */
int32_t dfm_result_need_trunc_ff_for_sqlserver(void* env, const dfm_node* node, uint16_t code,
                                               const dfm_time_fields* fields);

ZQ_END_DECLS

#endif
