/*
 * Text to date-time values with a format model: the two roads (fixed-layout
 * parsers for models with a fast kind, element by element otherwise), the
 * completion and checks of the fields for DATE, TIME, TIMESTAMP and the
 * zoned types, and the entry points that compile the format text first.
 */
#ifndef ZIZ_DATEFMT_DFM_TO_DATE_H
#define ZIZ_DATEFMT_DFM_TO_DATE_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "datefmt/dfm_model.h"
#include "datefmt/dfm_parse.h"
#include "datefmt/zqtime_info.h"
#include "scalar/zqtime.h"

ZQ_BEGIN_DECLS

/* The seven fields of input read with model; *zone is in/out (the fast
   road leaves it). 0 or a negative code. */
int32_t char_to_date_simple_low(void* ctx, const char* input, uint32_t length, const dfm* model,
                                zqtime_info* info, int32_t* year, int32_t* month, int32_t* day,
                                int32_t* hour, int32_t* minute, int32_t* second,
                                int32_t* nanoseconds, int32_t* zone);
/* The element road on a fresh parse state. */
int32_t char_to_date_not_fast(void* ctx, const char* input, uint32_t length, zqtime_info* info,
                              zqtime_parse_info* parse_info, int32_t* year, int32_t* month,
                              int32_t* day, int32_t* hour, int32_t* minute, int32_t* second,
                              int32_t* nanoseconds, int32_t* zone);
/* DATE, TIME and TIMESTAMP results by info->dtype; another type writes
   nothing and answers 0. */
int32_t char_to_date_simple_with_alen(void* ctx, const char* input, uint32_t length,
                                      const dfm* model, zqtime_info* info, zqtime* value);
/* TIME WITH TIME ZONE and TIMESTAMP WITH TIME ZONE results. */
int32_t char_to_datetime_tz_simple_with_alen(void* ctx, const char* input, uint32_t length,
                                             const dfm* model, zqtime_info* info, zqtime* value);
/* A zoned result moved into the session zone, keeping the zone read, and
   rounded to the fraction digits of precision's low 12 bits. */
int32_t zqtime_ltz_from_char_with_fmt(void* ctx, const char* input, uint32_t length,
                                      const dfm* model, zqtime_info* info, zqtime* value,
                                      int32_t precision);

/* Compile format text, parse, and push a failure under the function's
   name on the session error stack. */
int32_t char_to_date(void* ctx, const char* input, uint32_t length, const char* format_text,
                     int32_t data_type, zqtime* value);
int32_t char_to_date_with_alen(void* ctx, int32_t language, int32_t code_page, const char* input,
                               uint32_t input_length, const char* format_text,
                               uint32_t format_length, zqtime_info* info, char decimal_character,
                               zqtime* value, uint16_t function_type, uint8_t origin);
int32_t char_to_datetime_tz_with_alen(void* ctx, int32_t language, int32_t code_page,
                                      const char* input, uint32_t input_length,
                                      const char* format_text, uint32_t format_length,
                                      zqtime_info* info, char decimal_character, uint8_t origin,
                                      zqtime* value);

ZQ_END_DECLS

#endif
