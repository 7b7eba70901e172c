/* Type sameness in three strengths (loose, complete, exact), the fit of a
   source type into an assignment target, and whether a value of one type
   may be cast to another. */
#ifndef ZIZ_TYPES_TYP_SAME_H
#define ZIZ_TYPES_TYP_SAME_H

#include <stdint.h>

#include "types/ntype.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define NTYPE_MAP_CODES 29

/* Row = target code, column = source code: 0 not castable, 1 castable,
   2 castable only in non-strict checks. */
extern uint32_t ntype_cast_map[NTYPE_MAP_CODES][NTYPE_MAP_CODES];

int32_t ntype_is_same(void* session, const ntype* a, const ntype* b);
int32_t ntype_is_same_low(void* session, const ntype* a, const ntype* b, int32_t loose);
int32_t ntype_char_is_same(void* session, uint32_t code_a, uint32_t code_b);
int32_t ntype_check_if_neccessary(const ntype* a, const ntype* b, int32_t* decided);
int32_t ntype_is_same_complete(void* session, const ntype* a, const ntype* b);
int32_t ntype_fields_is_same(void* session, const ntype_fld_list* a, const ntype_fld_list* b);
int32_t ntype_csr_is_same(void* session, const ntype* a, const ntype* b);
int32_t ntype_cltn_is_same(void* session, const ntype_comp* a, const ntype_comp* b);
int32_t ntype_is_same_complete_ex(void* session, const ntype* a, const ntype* b);
int32_t ntype_is_same_complete_ex_comp(void* session, const ntype* a, const ntype* b);
int32_t ntype_fields_is_same_ex(void* session, const ntype_fld_list* a, const ntype_fld_list* b);
int32_t ntype_field_is_same_ex(void* session, const ntype* da, const ntype_fld_info* ia,
                               const ntype* db, const ntype_fld_info* ib);
int32_t ntype_csr_is_same_ex(void* session, const ntype* a, const ntype* b);
int32_t ntype_cltn_is_same_ex(void* session, const ntype_comp* a, const ntype_comp* b);
int32_t ntype_is_same_ex(uint32_t code_a, uint32_t code_b);
int32_t ntype_is_same_for_assign(void* session, const ntype* target, const ntype* source);
int32_t ntype_is_same_for_pln_param(void* session, const ntype* target, const ntype* source);
int32_t ntype_check_cast(void* session, const ntype* target, const ntype* source, int32_t strict);
int32_t ntype_check_cast_ex(void* session, const ntype* target, const ntype* source,
                            int32_t strict, int32_t objects_only);
int32_t ntype_can_cast_json(const ntype* desc);
int32_t ntype_can_cast_vector(const ntype* source, const ntype* target);

ZQ_END_DECLS

#endif
