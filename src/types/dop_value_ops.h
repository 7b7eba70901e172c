/*
 * Values against their types: fitting a computed value to the declared
 * type it is stored under, value equality, and the in-place addition,
 * subtraction and integer division of value nodes that expressions use.
 */
#ifndef ZIZ_TYPES_DOP_VALUE_OPS_H
#define ZIZ_TYPES_DOP_VALUE_OPS_H

#include <stdint.h>

#include "types/dop_data.h"
#include "types/ntype.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Hook slot of the host's VECTOR fitting, and the scale byte of a VECTOR. */
#define DTA_HOOK_VECTOR_FIT 35
#define NTYPE_SCALE_VECTOR 21

/* Fits node in place to type: 0, or a pushed negative code (-6108 too
   long, -6102 out of range, decimal and host codes, -2255 for a
   malformed BFILE locator). */
int32_t dop_adjust_value(void* session, struct rt_memobj* memobj, const ntype* type,
                         dop_data* node);
/* A character-length string of chars complete characters and tail bytes
   of an incomplete last one against limit characters: 0 or -6108. */
int32_t dop_adjust_clen_value(void* session, struct rt_memobj* memobj, dop_nstr* node,
                              uint32_t chars, uint32_t tail, uint32_t limit);
int32_t dop_should_adjust_value_for_fbtr(const ntype* type);

/* 1 when the two values of the code are equal; nulls equal each other
   only. */
int32_t dop_is_same(void* session, uint32_t code, const dop_data* a, const dop_data* b);

/* In place on left: 0, -6102 (overflow), -6103 (divide by zero), -6108
   (concatenation beyond the inline area) or -2004 (unsupported pair). A
   failure leaves left as it was. Division writes its 32-bit quotient to
   result (state and value). A date-time moves by an interval or by a
   DOUBLE number of days; an interval plus a date-time leaves the date-time
   in left's body, so left must then be a node with room for one. */
int32_t dop_data_add(void* session, dop_data* left, const ntype* left_type, const dop_data* right,
                     const ntype* right_type);
int32_t dop_data_sub(void* session, dop_data* left, const ntype* left_type, const dop_data* right,
                     const ntype* right_type);
int32_t dop_data_div(void* session, dop_data* left, const ntype* left_type, const dop_data* right,
                     const ntype* right_type, dop_int* result);

int32_t dop_data_add_int(dop_data* left, const dop_data* right);
int32_t dop_data_add_int64(dop_data* left, const dop_data* right);
int32_t dop_data_add_float(void* session, dop_data* left, const dop_data* right);
int32_t dop_data_add_double(void* session, dop_data* left, const dop_data* right);
int32_t dop_data_add_dec(dop_data* left, const dop_data* right);
int32_t dop_data_add_ivdt(dop_data* left, const dop_data* right);
int32_t dop_data_add_ivym(dop_data* left, const dop_data* right);
int32_t dop_data_add_str(dop_data* left, const dop_data* right);
int32_t dop_data_sub_int(dop_data* left, const dop_data* right);
int32_t dop_data_sub_int64(dop_data* left, const dop_data* right);
int32_t dop_data_sub_float(void* session, dop_data* left, const dop_data* right);
int32_t dop_data_sub_double(void* session, dop_data* left, const dop_data* right);
int32_t dop_data_sub_dec(dop_data* left, const dop_data* right);
int32_t dop_data_sub_ivdt(dop_data* left, const dop_data* right);
int32_t dop_data_sub_ivym(dop_data* left, const dop_data* right);
int32_t dop_data_div_int(dop_data* left, const dop_data* right, dop_int* result);
int32_t dop_data_div_int64(dop_data* left, const dop_data* right, dop_int* result);
int32_t dop_data_div_float(void* session, dop_data* left, const dop_data* right, dop_int* result);
int32_t dop_data_div_double(void* session, dop_data* left, const dop_data* right,
                            dop_int* result);
int32_t dop_data_div_dec(void* session, dop_data* left, const dop_data* right, dop_int* result);
int32_t dop_data_div_ivdt(dop_data* left, const dop_data* right, dop_int* result);
int32_t dop_data_div_ivym(dop_data* left, const dop_data* right, dop_int* result);
/* The INTEGER's value added to the BIGINT's, states unread; -6102. */
int32_t dop_data_add_int64_int(dop_data* big, const dop_data* small);

int32_t dop_is_supstore(uint16_t code);
int32_t dop_lea_need_rt_cls(uint16_t code);

ZQ_END_DECLS

#endif
