/*
 * The digits of an exact decimal as number formatting and reading use them:
 * the magnitude's integer digits (no leading zeros) and the fraction digits
 * the value carries, with half-up rounding on that text, the scientific
 * mantissa, hexadecimal digits of the integer and the rounded 32-bit integer.
 */
#ifndef ZIZ_SCALAR_NUM_FMT_DIGITS_H
#define ZIZ_SCALAR_NUM_FMT_DIGITS_H

#include <stdint.h>

#include "scalar/xdec.h"

/* 126 integer digits (weight 62), 168 fraction digits (weight -64 with 20
   groups), a carry and the fill of a 75-character format. */
#define NUM_DIGITS_MAX 400

struct NumDigits {
    char digit[NUM_DIGITS_MAX];
    int32_t n_int;   /* digit[0 .. n_int): integer digits, none for |x| < 1 */
    int32_t n_frac;  /* then the fraction digits */
};

/* The digits of |x|, read from its stored groups. */
void num_digits_of(const xdec* x, NumDigits* d);
/* Fits the fraction to f digits: zeros appended, or cut and rounded half up
   on the first dropped digit (a carry may add an integer digit). */
void num_digits_round(NumDigits* d, int32_t f);
bool num_digits_is_zero(const NumDigits& d);
/* Power of ten of the first significant digit (0 for zero). */
int32_t num_digits_exponent(const NumDigits& d);
/* The significant digits into out ("0" for zero); answers their count. */
int32_t num_digits_significant(const NumDigits& d, char* out);
/* The first n significant digits, rounded half up at the next one, into
   out (zeros for zero); answers the exponent, one higher when the rounding
   carried to a new digit. */
int32_t num_digits_mantissa(const NumDigits& d, int32_t n, char* out);
/* Hexadecimal digits of the integer digits ("0" for none), most
   significant first; answers their count. */
int32_t num_digits_to_hex(const NumDigits& d, bool upper, char* out);
/* x rounded half away from zero to a signed 32-bit integer: 0, or -6128
   when it does not fit. */
int32_t num_digits_get_int(const xdec* x, int32_t* out);

#endif
