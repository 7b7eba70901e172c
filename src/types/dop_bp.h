/*
 * The break-point value form: the bytes a debugger is given to show a
 * value, whole or shortened to a size with "..." in the middle.
 */
#ifndef ZIZ_TYPES_DOP_BP_H
#define ZIZ_TYPES_DOP_BP_H

#include <stdint.h>

#include "types/dop_data.h"
#include "types/ntype.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* The debugger's own kinds: text, day-time and year-month intervals. */
#define DOP_BP_TEXT 100
#define DOP_BP_IVDT_FIRST 101
#define DOP_BP_IVDT_LAST 110
#define DOP_BP_IVYM_FIRST 111
#define DOP_BP_IVYM_LAST 113

uint32_t dop_data_pack_for_bp(uint8_t* dst, const dop_data* node, uint32_t code);
uint32_t dop_data_pack_calc_size_for_bp(const dop_data* node, uint32_t code);
/* A form longer than size is cut to exactly size bytes: strings keep their
   blank count, then head, "..." and tail; other codes write nothing. */
uint32_t dop_data_pack_tail_for_bp(uint8_t* dst, const dop_data* node, uint32_t code,
                                   uint32_t size);

/* Room the text reader needs besides what a string or binary takes: the
   longest decimal, date-time, interval or ROWID text and its NUL. */
#define DOP_BP_TEXT_SIZE 130

/* Display text of break-point bytes of a code, NUL-terminated in text,
   which holds DOP_BP_TEXT_SIZE bytes and at least count + 1 for strings,
   2 * count + 3 for binaries (hexadecimal with its prefix). Strings give
   their blank count apart. 0 (also for a missing input or a code without
   a text, with empty text), or a pushed negative code: -6111, -6128,
   -6102, -6118, -6123, -6115, -2300 and the validators' codes. */
int32_t dop_data_unpack_for_bp(void* session, void* ignored, const uint8_t* bytes, uint32_t code,
                               uint32_t count, char* text, uint32_t* out_len,
                               uint32_t* out_blank);

ZQ_END_DECLS

#endif
