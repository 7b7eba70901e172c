/* Comparison and CASE result types and the costs of implicit conversions:
   the common type two compared values are brought to, the type every CASE
   branch takes, the narrower numeric type a comparison may run in, and the
   cost of converting one type into another. The matrices behind them are
   tuned once at start by ntype_priority_adjust. */
#ifndef ZIZ_TYPES_TYP_CMP_H
#define ZIZ_TYPES_TYP_CMP_H

#include <stdint.h>

#include "types/ntype.h"
#include "types/typ_same.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define NTYPE_CPT_CODES 30

/* Row = left, column = right: the comparison type, 29 for none. */
extern const uint32_t ntype_cmp_map[NTYPE_MAP_CODES][NTYPE_MAP_CODES];
/* Row = first branch, column = second: the CASE type, 29 incompatible. */
extern uint32_t dtype_case_map[NTYPE_MAP_CODES][NTYPE_MAP_CODES];
/* For two numeric codes (and DATE against TIMESTAMP) the narrower one. */
extern const uint32_t ntype_cast3_digit_cmp_map[NTYPE_MAP_CODES][NTYPE_MAP_CODES];
/* Row = target, column = source: conversion cost, -2 not convertible. The
   second matrix is the Oracle-mode copy made at start. */
extern int32_t ntype_cpt_map[NTYPE_CPT_CODES][NTYPE_CPT_CODES];
extern int32_t ntype_cpt_map2[NTYPE_CPT_CODES][NTYPE_CPT_CODES];

/* Mode byte that reads the base cost matrix. */
#define NTYPE_CPT_MODE_BASE 105

int32_t ntype_of_cmp(void* session, const ntype* left, const ntype* right, ntype* result);
int32_t ntype_of_cmp_is_json(void* session, const ntype* left, const ntype* right,
                             int32_t* is_jsonb);
int32_t ntype_of_case(void* session, const ntype* first, const ntype* second, int32_t char_mode,
                      ntype* result);
void ntype_of_digit_cmp(const ntype* left, const ntype* right, ntype* result, int32_t* changed);
int32_t ntype_digit_need_cast3(uint32_t a, uint32_t b);
int32_t ntype_get_cpt_value(void* session, const ntype* target, const ntype* source,
                            uint32_t mode);
int32_t ntype_get_cpt_value_low(uint32_t target_code, uint32_t source_code, uint32_t mode);
void ntype_priority_adjust(void* session);
void ntype_get_interval_prec(const ntype* left, const ntype* right, ntype* result);
uint16_t ntype_get_cmp_dt_prec(void* session, uint32_t code, uint16_t scale_a, uint16_t scale_b);
uint16_t ntype_adjust_interval_prec(uint16_t scale_a, uint16_t scale_b,
                                    uint16_t default_qualifier);
void ntype_adjust_datetime_prec(const ntype* first, const ntype* second, ntype* result);

ZQ_END_DECLS

#endif
