/*
 * Fitting decimals to a column's type: DEC(p, s) and NUMBER(p, s) round to
 * the scale and refuse too many integer digits, FLOAT(p) rounds to the
 * decimal digits its binary precision holds. Constructors from integers,
 * text, floating point and other decimals fit their result the same way, and
 * the two binary forms of a decimal are read back under the same rules.
 */
#ifndef ZIZ_SCALAR_XDEC_FIT_H
#define ZIZ_SCALAR_XDEC_FIT_H

#include <stdint.h>

#include "scalar/xdec.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Fits x in place: precision and scale both 0 leave it, scale 129 marks a
   binary FLOAT(precision); -6102 for too many integer digits (also after
   rounding up). */
int32_t xdec_format(void* session, xdec* x, int32_t precision, int32_t scale);
/* Fits a copy of x and writes its stored form to dst. */
int32_t xdec_move_to_nrec_fld(void* session, uint8_t* dst, const xdec* x, int32_t precision,
                              int32_t scale, uint32_t* out_len);
/* Rounds to floor(binary_precision x 0.30103) + 1 significant digits. */
int32_t xdec_to_float_xdec(const xdec* x, int32_t binary_precision, xdec* out);

/* Constructors that fit their result; on an error out is left as it was.
   The integer-digit check before fitting applies when precision and scale
   are both non-zero and the scale is not the FLOAT marker. */
int32_t xdec_from_int64_with_len_prec(int64_t value, int32_t precision, int32_t scale,
                                      xdec* out);
/* An empty text gives zero with result 0. */
int32_t xdec_from_char_with_len_prec(void* session, const char* text, uint32_t length,
                                     int32_t precision, int32_t scale, char decimal_char,
                                     xdec* out);
/* The same, with 109 passed back for an empty text. */
int32_t xdec_from_char_with_len_prec2(void* session, const char* text, uint32_t length,
                                      int32_t precision, int32_t scale, char decimal_char,
                                      xdec* out);
/* Read in the reader's direct mode; too many integer digits answer -6102
   below 100, else -6164 or -6165 by the sign. */
int32_t xdec_from_char_with_len_prec3(void* session, const char* text, uint32_t length,
                                      int32_t precision, int32_t scale, char decimal_char,
                                      xdec* out);
int32_t xdec_from_double_with_len_prec(void* session, int32_t precision, int32_t scale,
                                       xdec* out, double value);
int32_t xdec_from_float_with_len_prec(void* session, int32_t precision, int32_t scale,
                                      xdec* out, float value);
int32_t xdec_from_xdec_with_len_prec(void* session, const xdec* x, int32_t precision,
                                     int32_t scale, xdec* out);

/* A big-endian binary integer of up to 8 bytes. */
int32_t xdec_from_binary_old(const uint8_t* bytes, uint32_t length, int32_t precision,
                             int32_t scale, xdec* out);
/* A stored decimal that must already fit (precision, scale); -6151 otherwise. */
int32_t xdec_from_binary_new(void* session, const uint8_t* bytes, uint32_t length,
                             int32_t precision, int32_t scale, xdec* out);

ZQ_END_DECLS

#endif
