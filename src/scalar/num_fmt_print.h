/*
 * TO_CHAR of exact decimals through a compiled number format model: common
 * digit formats (with V and EEEE), text-minimum formats (TM9, TME),
 * hexadecimal (X) and Roman numerals (RN, rn), then one assembly step for
 * the dollar sign, currencies, signs, blank-if-zero and fill mode.
 */
#ifndef ZIZ_SCALAR_NUM_FMT_PRINT_H
#define ZIZ_SCALAR_NUM_FMT_PRINT_H

#include <stdint.h>

#include "scalar/num_fmt.h"
#include "scalar/xdec.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* The body is built in a work area of this many bytes. */
#define NUM_FMT_WORK_SIZE 1024
/* What the caller's text buffer must hold: the longest body, the currency
   field and the two characters of PR, and the terminator. A format of at
   most 75 characters never comes near it. */
#define XDEC_TO_CHAR_FMT_OUT_SIZE (NUM_FMT_WORK_SIZE - 1 + 12 + 1)

/* characters: the decimal then the group character, or NULL / empty. Each
   answers 0 or the first error (-6129, -4038, -6128, -503), pushed on the
   session's error stack under the entry's name. */
int32_t xdec_to_char_with_fmt(void* session, const xdec* value, char* text, const char* format,
                              uint32_t format_length, const char* characters);
int32_t xdec_to_char_with_nls(void* session, const xdec* value, char* text, const char* format,
                              uint32_t format_length, const char* nls, uint32_t nls_length,
                              const char* characters);
int32_t xdec_to_char_with_fmt_low(void* session, const xdec* value, char* text,
                                  const num_fmt* model, const num_fmt_ctx* ctx);

ZQ_END_DECLS

#endif
