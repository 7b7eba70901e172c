/*
 * Default text forms of date-time values: the one fixed, ISO-like form per
 * data type that is written where no format model applies (fetched values
 * without a session format, casts to text, the cached current time).
 */
#ifndef ZIZ_DATEFMT_DFM_DEFAULT_H
#define ZIZ_DATEFMT_DFM_DEFAULT_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "scalar/cur_time.h"
#include "scalar/zqtime.h"

ZQ_BEGIN_DECLS

/* Room for the longest form: a negative four-digit year, nine fraction
   digits and a zone suffix (37 characters), and the NUL. */
#define ZQTIME_TO_CHAR_BUF_SIZE 38

/* A precision word of -1 prints as many fraction digits as needed;
   otherwise its low 12 bits (ZQTIME_PREC_DIGITS_MASK) are the digits
   (0..9), the higher bits are flags of the column type and are ignored. */
#define ZQTIME_PREC_AUTO (-1)

/* Writes the form of data_type (14, 15, 16, 22, 23, 26, 27) into out
   (ZQTIME_TO_CHAR_BUF_SIZE bytes); another type leaves out untouched.
   adjust moves a date of the 1582 gap to the 15th, except in modes 3, 4
   and 7. Always 0. */
int32_t zqtime_to_char_low(void* env, const zqtime* value, int32_t data_type, int32_t precision,
                           int32_t adjust, char decimal_char, char* out);
/* With the adjustment and '.'. */
int32_t zqtime_to_char(void* env, const zqtime* value, int32_t data_type, int32_t precision,
                       char* out);
/* Without the adjustment, '.'. */
int32_t zqtime_to_char_without_adjust(void* env, const zqtime* value, int32_t data_type,
                                      int32_t precision, char* out);
/* With the adjustment and the given decimal character. */
int32_t zqtime_to_char_with_nls(void* env, const zqtime* value, int32_t data_type,
                                int32_t precision, char decimal_char, char* out);
/* "DATETIME '" and its closing quote around the form. */
#define ZQTIME_DATETIME_TEXT_BUF_SIZE (ZQTIME_TO_CHAR_BUF_SIZE + 11)
/* DATETIME '<TIMESTAMP form with precision -1>' into out
   (ZQTIME_DATETIME_TEXT_BUF_SIZE bytes); answers 1. */
int32_t datetime_to_char(void* env, const zqtime* value, char* out);

ZQ_END_DECLS

#endif
