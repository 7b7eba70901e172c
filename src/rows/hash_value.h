/* Folds, compares and copies of single value nodes for hash joins,
   aggregations and partitioning: the fold of a node per type code in both
   families, their selectors, the comparator selector and the copies of
   fixed-size nodes into hash-table slots. Per-value folds differ from the
   batch folds for some types: one hash table never mixes the two. */
#ifndef ZIZ_ROWS_HASH_VALUE_H
#define ZIZ_ROWS_HASH_VALUE_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

#include "types/dta_cmp.h"

ZQ_BEGIN_DECLS

struct dop_data;

/* err is set to 0, or to a negative code by the LOB folds (fold 0). */
typedef uint32_t (*hc_fold_fun)(void* session, const struct dop_data* node, int32_t* err);

hc_fold_fun hc_get_fold_fun(void* session, uint32_t type);
hc_fold_fun hc_get_fold_fnv1_fun(void* session, uint32_t type);
dta_cmp_fun hc_get_cmp_fun(void* session, uint32_t type);

#define HC_FOLD_DECL(name) \
    uint32_t name(void* session, const struct dop_data* node, int32_t* err);
HC_FOLD_DECL(hc_get_l4_fold)
HC_FOLD_DECL(hc_get_int_fold)
HC_FOLD_DECL(hc_get_int64_fold)
HC_FOLD_DECL(hc_get_dec_fold)
HC_FOLD_DECL(hc_get_double_fold)
HC_FOLD_DECL(hc_get_datetime_fold)
HC_FOLD_DECL(hc_get_time_fold)
HC_FOLD_DECL(hc_get_time_with_tz_fold)
HC_FOLD_DECL(hc_get_datetime_with_tz_fold)
HC_FOLD_DECL(hc_get_ivym_fold)
HC_FOLD_DECL(hc_get_ivdt_fold)
HC_FOLD_DECL(hc_get_rowid_fold)
HC_FOLD_DECL(hc_get_varlen_cs_fold)
HC_FOLD_DECL(hc_get_varlen_ncs_fold)
HC_FOLD_DECL(hc_get_binary_fold_in_sqlserver_mode)
HC_FOLD_DECL(hc_get_int_fnv1_fold)
HC_FOLD_DECL(hc_get_int64_fnv1_fold)
HC_FOLD_DECL(hc_get_dec_fnv1_fold)
HC_FOLD_DECL(hc_get_double_fnv1_fold)
HC_FOLD_DECL(hc_get_datetime_fnv1_fold)
HC_FOLD_DECL(hc_get_time_fnv1_fold)
HC_FOLD_DECL(hc_get_ivym_fnv1_fold)
HC_FOLD_DECL(hc_get_ivdt_fnv1_fold)
HC_FOLD_DECL(hc_get_rowid_fnv1_fold)
HC_FOLD_DECL(hc_get_time_with_tz_fnv1_fold)
HC_FOLD_DECL(hc_get_datetime_with_tz_fnv1_fold)
HC_FOLD_DECL(hc_get_varlen_cs_fold_fnv1a)
HC_FOLD_DECL(hc_get_varlen_ncs_fold_fnv1a)
HC_FOLD_DECL(hc_get_blob_cs_fold)
HC_FOLD_DECL(hc_get_clob_cs_fold)
HC_FOLD_DECL(hc_get_blob_ncs_fold)
HC_FOLD_DECL(hc_get_clob_ncs_fold)
HC_FOLD_DECL(hc_get_blob_cs_fold_fnv1a)
HC_FOLD_DECL(hc_get_clob_cs_fold_fnv1a)
HC_FOLD_DECL(hc_get_blob_ncs_fold_fnv1a)
HC_FOLD_DECL(hc_get_clob_ncs_fold_fnv1a)
#undef HC_FOLD_DECL

/* kind: 0 BLOB, 1 TEXT. */
uint32_t hc_get_lob_cs_fold(void* session, uint8_t kind, const struct dop_data* node, int32_t* err);
uint32_t hc_get_lob_ncs_fold(void* session, uint8_t kind, const struct dop_data* node, int32_t* err);
uint32_t hc_get_lob_cs_fold_fnv1a(void* session, uint8_t kind, const struct dop_data* node,
                                  int32_t* err);
uint32_t hc_get_lob_ncs_fold_fnv1a(void* session, uint8_t kind, const struct dop_data* node,
                                   int32_t* err);

uint32_t hc_get_varlen_cs_fold_fnv1a_low(const uint8_t* bytes, uint32_t length);
uint32_t hc_get_int_fnv1_fold_low(int32_t value);
uint32_t hc_get_int64_fnv1_fold_low(int64_t value);

void hc_put_int(void* unused, struct dop_data* dst, const struct dop_data* src);
void hc_put_float(void* unused, struct dop_data* dst, const struct dop_data* src);
void hc_put_int64(void* unused, struct dop_data* dst, const struct dop_data* src);
void hc_put_double(void* unused, struct dop_data* dst, const struct dop_data* src);
void hc_put_rowid(void* unused, struct dop_data* dst, const struct dop_data* src);
void hc_put_dec(void* unused, struct dop_data* dst, const struct dop_data* src);
void hc_int_put_int64(void* unused, struct dop_data* dst, const struct dop_data* src);

ZQ_END_DECLS

#endif
