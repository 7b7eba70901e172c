/*
 * Binary floating point as text and back: the compact scientific form sent
 * for REAL and DOUBLE values, the parser that honours the session's decimal
 * character, the words for infinity and NaN, the shortest text that reads
 * back to the same value, and double-to-integer conversion.
 */
#ifndef ZIZ_SCALAR_FLOAT_TEXT_H
#define ZIZ_SCALAR_FLOAT_TEXT_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Buffer sizes that always hold a text and its terminator. */
#define ZQ_DOU2CHAR_BUF_SIZE 32
#define ZQ_DOUBLE_SHORTEST_BUF_SIZE 25
#define ZQ_FLOAT_SHORTEST_BUF_SIZE 16

/* Answer of the special-value functions for a text or value not theirs. */
#define ZQ_DOUBLE_NOT_SPECIAL 100

/* Compact text ("1.5E2", "1E-3", "0E0"): 16 significant digits when
   is_double is non-zero, else 8 (a float is passed widened). Writes a
   terminated text into buf (ZQ_DOU2CHAR_BUF_SIZE bytes) and answers its
   length. */
int32_t zq_dou2char_with_nls(int32_t is_double, char decimal_char, char* buf, double value);
int32_t zq_dou2char(int32_t is_double, char* buf, double value);

/* Text to double: 0, 109 (empty or blank text, 0.0), -6128 (invalid) or
   -6102 (a mantissa beyond the largest double, or an infinite result when
   check is 1). */
int32_t zq_double_from_char_with_nls(const char* text, uint32_t length, double* out,
                                     int32_t check, char decimal_char);
int32_t zq_double_from_char(const char* text, uint32_t length, double* out, int32_t check);

/* "inf", "nan", "infinity", "-inf", "-infinity" in any case over exactly
   length bytes; 0, or ZQ_DOUBLE_NOT_SPECIAL (also when enabled is 0). */
int32_t zq_double_special_from_str(int32_t enabled, const char* text, uint32_t length,
                                   double* out);
/* "Inf", "-Inf" or "Nan" with a terminator; 0, or ZQ_DOUBLE_NOT_SPECIAL for
   a finite value or enabled 0 (nothing written). */
int32_t zq_double_special_to_str(int32_t enabled, char* buf, uint32_t* out_len, double value);

/* The shortest digits that read back to the same value, as "1.5E+00",
   "1E-01", "NaN", "Inf", "-Inf", "0" or "-0"; terminated, the length
   answered. */
int32_t zq_double_to_shortest_decimal_buf(char decimal_char, char* buf, double value);
int32_t zq_float_to_shortest_decimal_buf(char decimal_char, char* buf, float value);

/* Truncated toward zero, or with round 1 half away from zero; -6102 and 0
   for NaN, infinity or a result outside the signed 64-bit range. */
int32_t dou2int64(int32_t round, int64_t* out, double value);

ZQ_END_DECLS

#endif
