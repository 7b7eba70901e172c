/*
 * The digits of an exact decimal as number formatting uses them: the digit
 * text of the decimal's own conversions split into integer and fraction
 * digits, fitted to a format's fraction with half-up rounding, the
 * scientific mantissa, hexadecimal digits of the rounded integer and the
 * rounded 32-bit integer of Roman numerals.
 */
#ifndef ZIZ_SCALAR_NUM_FMT_DIGITS_H
#define ZIZ_SCALAR_NUM_FMT_DIGITS_H

#include <stdint.h>

#include "scalar/xdec.h"

/* 126 integer digits (weight 62), 168 fraction digits (weight -64 with 20
   groups), a carry, the fill of a 75-character format and the room the
   digit text asks beyond its fraction. */
#define NUM_DIGITS_MAX 448

struct NumDigits {
    char digit[NUM_DIGITS_MAX];
    int32_t n_int;   /* digit[0 .. n_int): integer digits, none for |x| < 1 */
    int32_t n_frac;  /* then the fraction digits */
};

/* The digits of |x| with every fraction digit it carries. */
int32_t num_digits_of(void* session, const xdec* x, NumDigits* d);
/* The digits of |x| with exactly f fraction digits: zeros appended, or cut
   and rounded half up on the first dropped digit (through decimal rounding
   when the carry runs on). */
int32_t num_digits_fit(void* session, const xdec* x, int32_t f, NumDigits* d);
bool num_digits_is_zero(const NumDigits& d);
/* Power of ten of the first significant digit (0 for zero). */
int32_t num_digits_exponent(const NumDigits& d);
/* The significant digits into out ("0" for zero); answers their count. */
int32_t num_digits_significant(const NumDigits& d, char* out);
/* The first n significant digits, rounded half up at the next one, into
   out (zeros for zero); answers the exponent, one higher when the rounding
   carried to a new digit. */
int32_t num_digits_mantissa(const NumDigits& d, int32_t n, char* out);
/* Hexadecimal digits of x rounded to an integer ("0" for zero), most
   significant first, into out (NUM_DIGITS_MAX bytes); *count their number,
   *negative set for a negative integer. 0 or an error of the decimal
   arithmetic. */
int32_t num_digits_hex(const xdec* x, bool upper, char* out, int32_t* count, bool* negative);

#endif
