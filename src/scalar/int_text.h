/*
 * Integer text: the one reader of signed 64-bit integers from text that the
 * value conversions and the statement literals share. A scanner takes sign,
 * digits and one decimal character in a single pass; only text with an
 * exponent goes through the exact decimal reader.
 */
#ifndef ZIZ_SCALAR_INT_TEXT_H
#define ZIZ_SCALAR_INT_TEXT_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Answer of the scanner when it meets E or e: the value is not final and
   the caller takes the decimal route. */
#define INT_TEXT_EXPONENT 100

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

ZQ_END_DECLS

#endif
