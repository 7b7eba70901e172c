/* Result types of binary operators: which operand types an arithmetic,
   bitwise, shift or concatenation operator accepts, and the code, length,
   precision and scale of its result; for date-time and VECTOR operands also
   which operand is the one added. */
#ifndef ZIZ_TYPES_TYP_RESULT_H
#define ZIZ_TYPES_TYP_RESULT_H

#include <stdint.h>

#include "types/ntype.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Operator codes besides the ASCII characters + - * / % & | ^ ~. */
#define NTYPE_OP_CONCAT 1000
#define NTYPE_OP_SHIFT_LEFT 1011
#define NTYPE_OP_SHIFT_RIGHT 1012

/* Host slot 38: the rank of a VECTOR element type. */
typedef int32_t (*dta_hook_vector_rank_fn)(void* session, uint32_t elem_type, uint16_t* rank);
#define DTA_HOOK_VECTOR_RANK 38

int32_t ntype_match(void* session, const ntype* left, const ntype* right, uint16_t op,
                    ntype* result, ntype* aux, void* data, int32_t str_plus_flag,
                    int32_t exact_prec);
int32_t ntype_match_for_digit(void* session, const ntype* left, const ntype* right, uint16_t op,
                              int32_t exact_prec, ntype* result);
int32_t ntype_match_for_date(void* session, const ntype* left, const ntype* right, uint16_t op,
                             ntype* result, ntype* aux);
int32_t ntype_match_for_interval(const ntype* left, const ntype* right, uint16_t op,
                                 ntype* result);
int32_t ntype_match_for_binary(const ntype* left, const ntype* right, uint16_t op,
                               ntype* result);
int32_t ntype_match_for_vector(void* session, const ntype* left, const ntype* right,
                               uint16_t op, ntype* result, ntype* aux);
int32_t ntype_match_for_string_concat(void* session, const ntype* left, const ntype* right,
                                      ntype* result);
int32_t ntype_match_check_with_op(void* session, const ntype* desc, uint16_t op);
ntype ntype_get_calc_result_for_int_chr(void* session, const ntype* num, const ntype* str);
void ntype_match_set_str_plus_str_ntype(void* session, const ntype* left, const ntype* right,
                                        int32_t str_plus_flag, ntype* result);
void ntype_adjust_dec_define(int32_t int_digits, int32_t scale, uint16_t* len_out,
                             uint16_t* scale_out, int32_t is_div);
uint16_t ntype_get_max_prec(const ntype* a, const ntype* b);
uint16_t ntype_interval_expand_prec(uint16_t scale_word);

ZQ_END_DECLS

#endif
