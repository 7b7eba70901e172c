/* Key folds of joins and aggregations: the per-column folds of a key
   combined into one 32-bit fold per row, for value nodes, for chosen
   columns of any batch, and for the input batches of the host's operators
   (with runtime filters, absent-key marks and the rows that can match). */
#ifndef ZIZ_ROWS_HASH_KEY_H
#define ZIZ_ROWS_HASH_KEY_H

#include <stdint.h>

#include "batch/bdta_col.h"
#include "os/mem_obj.h"
#include "os/mutex.h"
#include "rows/hash_value.h"
#include <zizorevu/zq_decls.h>
#include <zizorevu/zq_host.h>

ZQ_BEGIN_DECLS

/* Rows a batch holds at most; the key null flags have one byte per row. */
#define HC_MAX_ROWS 10000u
/* Up to this many rows the folds need no memory of their own. */
#define HC_STACK_ROWS 1000u

#define HC_ERR_BOUND (-2731)

/* Slots of the data-module hook table that feed runtime filters. */
#define DTA_HOOK_BF_INSERT 30
#define DTA_HOOK_BF_GET 31
#define DTA_HOOK_BF_END 32
#define DTA_HOOK_BF_TIME 33

/* The host's filter object: its handle for slot 30 first. The enabled
   flag may be cleared by another thread at any time. */
typedef struct hc_bf_filter {
    void* handle;
    uint32_t enabled;
    uint32_t pad;
    os_mutex2 mutex;
} hc_bf_filter;

typedef void (*dta_hook_bf_insert_fn)(void* handle, uint32_t fold);
typedef hc_bf_filter* (*dta_hook_bf_get_fn)(void* exec_ctx, uint32_t id1, uint32_t id2);
typedef void (*dta_hook_bf_end_fn)(hc_bf_filter* filter, int64_t start_tick);
typedef void (*dta_hook_bf_time_fn)(hc_bf_filter* filter, int64_t elapsed_usec);

uint32_t hc_calc_fold_value(void* session, uint16_t n_keys, const struct dop_data* const* nodes,
                            const hc_fold_fun* funs, int32_t* err);

uint32_t* hc_batch_calc_fold(void* session, rt_memobj* memobj, bdta* batch, uint16_t n_keys,
                             const uint16_t* cols, const hc_col_fold_fn* funs, uint32_t* folds,
                             int32_t* err);
uint32_t* hc_batch_calc_fold_xor(void* session, rt_memobj* memobj, bdta* batch, uint16_t n_keys,
                                 const uint16_t* cols, const hc_col_fold_fn* funs,
                                 uint32_t* folds, int32_t* err);

int32_t hc_batch_calc_child_fold(hc_op* op, uint32_t* folds, char side);
int32_t hc_batch_calc_child_fold_and_bf(hc_op* op, uint32_t* folds, char side);
int32_t hc_batch_calc_child_fold_and_mark_key_null_flag(hc_op* op, uint32_t* folds, char side,
                                                        uint32_t* has_null, uint8_t* null_flags);
int32_t hc_batch_calc_child_fnv1a_fold(hc_op* op, uint32_t* folds, char side, uint32_t* rows,
                                       uint32_t* n_rows);
void hc_batch_calc_child_fold_for_null_random_opt(const uint16_t* selector, const coldata* data,
                                                  uint32_t* folds, uint32_t count);
void hc_set_all_not_null_selector(uint32_t count, const uint8_t* flags, const uint16_t* selector,
                                  uint32_t* rows, uint32_t* selected);
void hc_set_all_selector(uint32_t count, uint32_t* rows, uint32_t* selected);

ZQ_END_DECLS

#endif
