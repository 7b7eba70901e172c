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

ZQ_END_DECLS

#endif
