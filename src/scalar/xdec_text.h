/*
 * Decimal text forms, integer conversions and powers: the fixed-point text
 * of a decimal in a width or padded to a scale, its bare digits for number
 * formatting, rounded and truncated 64- and 32-bit integers, integer powers,
 * the two-word form of extended sequence values and one unit added in a
 * decimal place.
 */
#ifndef ZIZ_SCALAR_XDEC_TEXT_H
#define ZIZ_SCALAR_XDEC_TEXT_H

#include <stdint.h>

#include "scalar/xdec.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Largest fraction padding of xdec_to_char2_without_dot. */
#define XDEC_PAD_SCALE_MAX 255

/* Word 0 of an extended sequence value that carries a plain signed word 1. */
#define XDEC_EXTD_SEQ_MARKER 0x7FFFFFFFFFFFFFFFull

/* Fixed-point text ("-0.05", "100", "12.5") of at most width characters
   into text (width + 1 bytes), rounded to the fraction digits that fit;
   -6111 when the integer part does not fit. With trailing_point an integer
   ends in the decimal character. *out_frac_len (when given) counts the
   characters after the decimal character. */
int32_t xdec_to_char2_low(const xdec* x, char* text, int32_t width, char decimal_char,
                          int32_t trailing_point, int32_t* out_len, int32_t* out_frac_len);
int32_t xdec_to_char2(const xdec* x, char* text, int32_t width, int32_t* out_len);
int32_t xdec_to_char2_with_nls(const xdec* x, char* text, int32_t width, char decimal_char,
                               int32_t* out_len);
int32_t xdec_to_char3(const xdec* x, char* text, int32_t width, int32_t* out_len);

/* The text fitted to (precision, scale) with the fraction padded with zeros
   to scale digits, in text of size bytes; -6102 when the value has too many
   integer digits, -6111 when the text does not fit size. */
int32_t xdec_to_char_with_zero(void* session, const xdec* x, char* text, uint32_t size,
                               int32_t precision, int32_t scale, char decimal_char,
                               int32_t* out_len);
/* The same with frac_digits fraction digits and no decimal point ('0.05'
   gives '005'); digits holds frac_digits + 128 bytes
   (126 integer digits, a sign and the NUL). *last_index is the
   length less one. */
int32_t xdec_to_char2_without_dot(void* session, const xdec* x, char* digits,
                                  int32_t frac_digits, int32_t* last_index);

/* Replaces the first "." of a number text by c. */
void num_str_replace_decimal_char(char* text, char c);

/* Rounded half away from zero on the first fraction digit; -6102 outside
   the target range. */
int32_t xdec_get_int64(const xdec* x, int64_t* out);
int32_t xdec_get_int(const xdec* x, int32_t* out);
/* Truncated toward zero, *sign_char "+" or "-"; 114 when non-zero fraction
   digits were cut, -6164 or -6165 outside the signed 64-bit range. */
int32_t xdec_get_int64_directly(const xdec* x, int64_t* out, char* sign_char);

/* x^n, exact, for n >= 0 (-6128 for a negative n); multiplication errors
   pass through. xdec_pow_abs raises the magnitude. */
int32_t xdec_pow(const xdec* x, int32_t n, xdec* out);
int32_t xdec_pow_abs(const xdec* x, int32_t n, xdec* out);

/* Extended sequence value: words[0] bit 63 the sign and bits 0..59 the
   value div 10^18, words[1] the value mod 10^18. -6102 when the high part
   needs more than 60 bits. */
int32_t xdec_to_extd_seq(const xdec* x, uint64_t* words);
int32_t xdec_from_extd_seq(uint64_t word0, uint64_t word1, xdec* out);

/* |x| plus one unit of the decimal place `place` counted from the first
   digit group; negative when sign_char is '>' (a negative sign byte). */
int32_t xdec_add_one_to_lowest_digit(const xdec* x, int32_t ignored, int32_t place,
                                     char sign_char, xdec* out);

/* The largest decimal precision, g_xdec_max_len. */
int32_t xdec_get_max_def_len(void);

ZQ_END_DECLS

#endif
