/*
 * Decimal conversions: the one reader of number text that every other
 * number reader ends in, the plain scientific text of a decimal, machine
 * and scaled integers in both directions, binary floating point by the
 * session's DOUBLE_TO_DEC_MASK, and the fit of a decimal to a column's
 * precision and scale.
 */
#ifndef ZIZ_SCALAR_XDEC_CONV_H
#define ZIZ_SCALAR_XDEC_CONV_H

#include <stdint.h>

#include "scalar/xdec.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Modes of the text reader: 0 plain, 1 checked (a value too small for the
   range fails instead of becoming zero), 2 direct (an overflow answers the
   code of its sign, -6164 or -6165). */
#define XDEC_FROM_CHAR_PLAIN 0
#define XDEC_FROM_CHAR_CHECK 1
#define XDEC_FROM_CHAR_DIRECT 2

/* Longest text the reader takes, and the largest exponent it evaluates. */
#define XDEC_FROM_CHAR_MAX_LEN 32767
#define XDEC_FROM_CHAR_MAX_EXP 32767

/* Bytes that always hold the text of xdec_to_char and its terminator. */
#define XDEC_TO_CHAR_SIZE 48

/* Precision argument of xdec_from_int64 that skips the check. */
#define XDEC_PREC_UNCHECKED 255

/* Scale that marks a binary FLOAT(precision) column. */
#define XDEC_SCALE_FLOAT 129

/* Text to decimal: 0, 109 (empty or blank text: zero), or a negative code
   (-6102, -6122, -6128, -6164, -6165) with x unspecified. */
int32_t xdec_from_char_with_nls_low(xdec* x, const char* text, uint32_t length,
                                    char decimal_char, int32_t mode);
int32_t xdec_from_char(xdec* x, const char* text, uint32_t length);
int32_t xdec_from_char_with_nls(xdec* x, const char* text, uint32_t length, char decimal_char);
int32_t xdec_from_char_with_check(xdec* x, const char* text, uint32_t length);
int32_t xdec_from_char_with_nls_direct(xdec* x, const char* text, uint32_t length,
                                       char decimal_char);
/* The exponent after the exponent letter: an optional sign and digits (a
   sign alone is 0). 0 or -6128; a magnitude past XDEC_FROM_CHAR_MAX_EXP is
   reported as XDEC_FROM_CHAR_MAX_EXP + 1 with its sign. */
int32_t xdec_from_char_get_eeee(const char* text, uint32_t length, int32_t* exponent);

/* "1.25E1", "-5E-2", "0": terminated in buf of size bytes (XDEC_TO_CHAR_SIZE
   always suffice). 0, or -6108 when the text is cut to size - 1 bytes. */
int32_t xdec_to_char(const xdec* x, char* buf, uint32_t size, uint32_t* out_len);

/* Integers. xdec_from_int64 answers -6149 when value has more integer
   digits than precision (x holds the value, except for the smallest
   integer, which leaves x as it was). */
int32_t xdec_from_int64(xdec* x, int64_t value, int32_t precision);
int32_t xdec_from_ulint64(xdec* x, uint64_t value);
/* value x 10^-scale; -6102 when the value leaves the decimal range. */
int32_t xdec_from_dec_int64(xdec* x, int64_t value, uint16_t scale);
int32_t xdec_from_dec_int(xdec* x, int32_t value, uint16_t scale);
/* x x 10^scale rounded half away from zero; -6102 when it does not fit
   precision digits (or 32 bits). */
int32_t xdec_get_dec_int64(const xdec* x, int32_t precision, int32_t scale, int64_t* out);
int32_t xdec_get_dec_int(const xdec* x, int32_t precision, int32_t scale, int32_t* out);
/* Rounded half away from zero; -6102 for a negative value or one past
   2^64 - 1. */
int32_t xdec_get_ulint64(const xdec* x, uint64_t* out);

/* Floating point by the session's DOUBLE_TO_DEC_MASK: NaN gives zero, an
   infinity -6128, a magnitude from 1E126 on -6102. */
int32_t xdec_from_double(void* session, xdec* x, double value);
int32_t xdec_from_float(void* session, xdec* x, float value);
/* The nearest double; *err (when given) 0, or a code of the fallback reader,
   or -6102 with 0.0 for an infinite result when check is 1. */
double xdec_get_double(void* session, const xdec* x, int32_t* err, int32_t check);
double xdec_get_double_org(const xdec* x, int32_t* err, int32_t check);

/* 1 when x fits (precision, scale) unchanged, 0 when it must be rounded
   first or (with *err -6102) has too many integer digits. */
int32_t xdec_check_format(void* session, xdec* x, int32_t precision, int32_t scale,
                          int32_t* err);
/* 1 when x has at most floor(p x 0.30103) + 1 significant digits. */
int32_t xdec_check_float_format(const xdec* x, int32_t precision);

/* Helpers of the decimal text and integer modules (not exported). */
/* The magnitude as 0.d1d2...dn x 10^point: its significant digits without
   trailing zeros (2 x XDEC_MAX_GROUPS bytes suffice); the count, 0 for zero. */
int32_t xdec_get_digits(const xdec* x, char* digits, int32_t* point);
/* x = +-0.d1d2...dn x 10^point, rounded to the calculation length; the
   weight limits answer by the reader's mode. */
int32_t xdec_from_digits(xdec* x, const char* digits, int32_t n, int32_t point,
                         int32_t negative, int32_t mode);

ZQ_END_DECLS

#endif
