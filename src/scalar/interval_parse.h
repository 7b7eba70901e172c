/*
 * Interval text: bare bodies (3 12:30:00.5) read against a type word the
 * caller knows, and whole literals (INTERVAL '-3 12:30' DAY(3) TO MINUTE)
 * that carry their own qualifier and are cast to the caller's word. The
 * value converters and the zone parser read intervals through these.
 */
#ifndef ZIZ_SCALAR_INTERVAL_PARSE_H
#define ZIZ_SCALAR_INTERVAL_PARSE_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "os/mem_heap.h"
#include "scalar/interval.h"

ZQ_BEGIN_DECLS

#define IV_ERR_INVALID (-6115) /* "Invalid interval data" */
#define IV_ERR_MONTH (-6171)   /* "Interval month must be between 0 and 11" */
#define IV_ERR_HOUR (-6135)
#define IV_ERR_MINUTE (-6136)
#define IV_ERR_SECOND (-6137)

/* Size of the region heap a whole literal is read in. */
#define IV_CAST_HEAP_SIZE 512

/* ---- Lexical helpers ---- */

int32_t optok(const char* text, int32_t* sign);
int32_t separate_one_from_dtstr(const char* text, int32_t* value, char separator);
int32_t separate_fraction_from_dtstr(const char* text, int32_t* value, char separator,
                                     int32_t* round_digit);

/* ---- Bodies ---- */

int32_t zq_ym_from_char_ex(const char* text, interval_ym* out, uint32_t qua);
int32_t zq_get_ym_from_str(const char* text, uint32_t qua, interval_ym* out, int32_t* sign);
int32_t zq_dt_from_char_ex(const char* text, interval_dt* out, uint32_t qua);
int32_t zq_get_dt_from_str(const char* text, uint32_t qua, interval_dt* out, int32_t* sign);

/* ---- Whole literals ---- */

/* The frame: the upper-case copy and its end, the body between the quotes,
   the qualifier after it and the sign written before the quote. Answers 1
   when a qualifier follows the body, else 0. */
int32_t zq_interval_cast_str_low(void* ctx, const char* text, char** copy, char** body,
                                 char** rest, char** end, int32_t* sign, mem_heap* heap);
int32_t zq_process_sub_cast_string(const char* text, const char* keyword, const char** rest);
int32_t zq_process_precison_cast_string(void* ctx, const char* text, const char** rest,
                                        int32_t* precision, int32_t dflt, int32_t maximum,
                                        mem_heap* heap);
int32_t zq_process_precison_second_cast_string(void* ctx, const char* text, const char** rest,
                                               int32_t* leading, int32_t leading_default,
                                               int32_t leading_max, int32_t* fraction,
                                               int32_t fraction_default, int32_t fraction_max,
                                               mem_heap* heap);
int32_t zq_interval_cast_ym_string(void* ctx, const char* text, uint32_t* qua, interval_ym* out,
                                   mem_heap* heap);
int32_t zq_interval_cast_dt_string(void* ctx, const char* text, uint32_t* qua, interval_dt* out,
                                   mem_heap* heap);
/* One of ym and dt is given; the literal is cast with rounding to qua. */
int32_t zq_interval_cast_string(void* ctx, const char* text, uint32_t qua, interval_ym* ym,
                                interval_dt* dt);

/* Entry points of the value converters; ctx is the session whose error
   stack gets a failure. */
int32_t zq_interval_ym_from_char(void* ctx, const char* text, interval_ym* out, uint32_t qua);
int32_t zq_interval_dt_from_char(void* ctx, const char* text, interval_dt* out, uint32_t qua);

ZQ_END_DECLS

#endif
