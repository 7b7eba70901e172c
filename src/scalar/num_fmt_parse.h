/*
 * TO_NUMBER with a format model: the number text is checked element by
 * element against a compiled num_fmt (signs, dollar sign, currencies,
 * digits, group and decimal characters, exponent) and reduced to a plain
 * number text, which the decimal text reader or the hexadecimal reader
 * turns into an xdec. Only common and hexadecimal formats can read.
 */
#ifndef ZIZ_SCALAR_NUM_FMT_PARSE_H
#define ZIZ_SCALAR_NUM_FMT_PARSE_H

#include <stdint.h>

#include "scalar/num_fmt.h"
#include "scalar/xdec.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Longest input text; it is copied into a work area of NUM_FMT_PARSE_WORK
   bytes and terminated. */
#define NUM_FMT_PARSE_TEXT_MAX 1014
#define NUM_FMT_PARSE_WORK 1024
/* Longest plain number text handed to the reader. */
#define NUM_FMT_PARSE_NUMBER_MAX 40

/* Entry points: 0 or an error code (-6128, -6129, -4038, or one of the
   decimal reader), pushed on the session's error stack under the entry's
   name. value is set only on success. characters: decimal then group
   character, or NULL / empty. */
int32_t char_to_dec_with_fmt_nls(void* session, const char* text, uint32_t text_length,
                                 const char* format, uint32_t format_length, const char* nls,
                                 uint32_t nls_length, const char* characters, xdec* value);
int32_t char_to_dec_with_fmt(void* session, const char* text, uint32_t text_length,
                             const char* format, uint32_t format_length, xdec* value,
                             const char* characters);

/* Checks the text (*length bytes, room for NUM_FMT_PARSE_WORK) against the
   model and replaces it by the plain number text, "-" in front for a
   negative sign; group_char is the group character for reading. 0 or
   -6128. */
int32_t char_to_dec_process_prefix_postfix(void* session, char* text, uint32_t* length,
                                           const num_fmt* model, char group_char);

/* The readers of the plain text: common formats with the model's decimal
   character, and hexadecimal digits. */
int32_t char_to_dec_by_common_fmt(const char* text, uint32_t length, const num_fmt* model,
                                  xdec* value);
int32_t char_to_dec_by_x_fmt(const char* text, uint32_t length, xdec* value);

ZQ_END_DECLS

#endif
