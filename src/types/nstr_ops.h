/* Concatenation, truncation, fitting and comparison of string and binary
   payloads. Comparisons answer -1, 0, 1, or 2 when a value is null. */
#ifndef ZIZ_TYPES_NSTR_OPS_H
#define ZIZ_TYPES_NSTR_OPS_H

#include <stdint.h>

#include "os/mem_obj.h"
#include "types/dop_data.h"
#include "types/ntype.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Null mode 0: a null operand counts as empty (and is made so); any
   other: a null operand makes the result null. */
int32_t nstr_add(void* session, rt_memobj* memobj, dop_nstr* result, dop_nstr* left,
                 dop_nstr* right, int32_t null_mode);
int32_t nbin_add(void* session, rt_memobj* memobj, dop_nstr* result, dop_nstr* left,
                 dop_nstr* right, int32_t null_mode);
/* n is below the stored length, or 0. */
void nstr_trunc_value(void* session, rt_memobj* memobj, dop_nstr* node, uint32_t n);
void nstr_trunc_value_for_binary(void* session, rt_memobj* memobj, dop_nstr* node, uint32_t n);
int32_t nstr_adjust_char_clen(void* session, rt_memobj* memobj, dop_nstr* node,
                              const ntype* type);
int32_t nstr_adjust_n_blanks(void* session, rt_memobj* memobj, dop_nstr* node,
                             const ntype* type);
int32_t nstr_cmp(void* session, const dop_nstr* a, const dop_nstr* b, uint16_t flags);
int32_t nstr_cmp_no_nullflag(void* session, const dop_nstr* a, const dop_nstr* b,
                             uint16_t flags);
int32_t nstr_cmp_with_blank(void* session, const dop_nstr* a, const dop_nstr* b, uint16_t flags);
int32_t nstr_cmp_with_blank_no_nullflag(void* session, const dop_nstr* a, const dop_nstr* b,
                                        uint16_t flags);
int32_t nbin_cmp(void* session, const dop_nstr* a, const dop_nstr* b);

ZQ_END_DECLS

#endif
