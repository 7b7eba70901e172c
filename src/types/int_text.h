/*
 * Integer text: the one reader of signed 64-bit integers from text that the
 * value conversions and the statement literals share. A scanner takes sign,
 * digits and one decimal character in a single pass; only text with an
 * exponent goes through the exact decimal reader.
 */
#ifndef ZIZ_TYPES_INT_TEXT_H
#define ZIZ_TYPES_INT_TEXT_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Answer of the scanner when it meets E or e: the value is not final and
   the caller takes the decimal route. */
#define INT_TEXT_EXPONENT 100
/* Success of the comparison reader on text with a fraction (rounded). */
#define INT_TEXT_ROUNDED 101
/* Success of the direct readers that dropped non-zero fraction digits. */
#define INT_TEXT_FRACTION_DROPPED 114

/* The scanner: blanks (0x20) before the number, a sign, digits and one
   decimal character whose first following digit rounds half away from
   zero. 0, INT_TEXT_EXPONENT, -6102 (beyond 64 bits) or -6128; *value is 0
   unless the answer is 0. */
int32_t str2int64_low(const char* text, uint32_t length, char decimal_char, int64_t* value);
/* The scanner, and the decimal route for text with an exponent: 0 or a
   negative code. */
int32_t str2int64_with_nls(const char* text, uint32_t length, char decimal_char, int64_t* value);
int32_t str2int64(const char* text, uint32_t length, int64_t* value);
/* Blanks and tabs around the number are dropped; empty or blank text
   answers 109 with *value 0. */
int32_t str2int64_with_blank(const char* text, uint32_t length, char decimal_char,
                             int64_t* value);
/* The decimal route: the text read as an exact decimal and rounded half
   away from zero; *code 0, a positive notice of the decimal reader, 109 for
   empty text, or a negative code with the value 0. */
int64_t nstr_to_lint64_with_nls(const char* text, uint32_t length, char decimal_char,
                                int32_t* code);
/* The decimal route with the full stop. */
int64_t nstr_to_lint64(const char* text, uint32_t length, int32_t* code);
/* The decimal route for comparisons: no MySQL leniency, and *code
   INT_TEXT_ROUNDED when the number had a fraction. */
int64_t nstr_to_lint64_for_cmp(const char* text, uint32_t length, char decimal_char,
                               int32_t* code);

/* The direct readers: the integer part without rounding and the sign apart
   (*sign_char '+' or '-'). Empty or blank text and a sign alone read 0;
   INT_TEXT_FRACTION_DROPPED when non-zero fraction digits were cut;
   -6164 / -6165 beyond 64 bits on the positive / negative side. The low
   scanner answers INT_TEXT_EXPONENT for an exponent letter;
   str2int64_directly then takes the direct decimal route, and under the
   MySQL leniency turns every failure into 0. */
int32_t str2int64_directly_low(const char* text, uint32_t length, char decimal_char,
                               int64_t* value, char* sign_char);
int32_t str2int64_directly(const char* text, uint32_t length, char decimal_char, int64_t* value,
                           char* sign_char);
int32_t nstr_to_lint64_with_e_direct(const char* text, uint32_t length, char decimal_char,
                                     int64_t* value, char* sign_char);

/* Text to a double: blanks, a sign, digits with a full stop, an exponent of
   at most 1000, trailing blanks or a NUL. 0, 109 (empty or blank: 0),
   -6102 beyond the double range, -6128. */
int32_t nstr_to_digit(const char* text, uint32_t length, double* out);

ZQ_END_DECLS

#endif
