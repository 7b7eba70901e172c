/* Multi-key sorts of column batches: a row list ordered key by key (NULL
   rows split off at every key, runs of equal keys sorted by the keys after
   them), with a uniqueness check or removal of duplicates on the last key,
   and the state-ordered form; the column-statistics registers. */
#ifndef ZIZ_ROWS_BDTA3_SORT_KEYS_H
#define ZIZ_ROWS_BDTA3_SORT_KEYS_H

#include <stdint.h>

#include "batch/bdta_col.h"
#include "os/mem_obj.h"
#include "rows/bdta3_sort.h"
#include "rows/sort2_cmp.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Distinct modes. */
#define BDTA3_DISTINCT_NONE 0
#define BDTA3_DISTINCT_UNIQUE 1
#define BDTA3_DISTINCT_REMOVE 2
#define BDTA3_DISTINCT_MODEL 3

/* Options of the drivers: honour the row selectors; allow the bucket
   sort. */
#define BDTA3_SORT_OPT_SELECTOR 1u
#define BDTA3_SORT_OPT_BUCKET 2u

#define BDTA3_HLL_SEED 5381u
#define BDTA3_HLL_REGISTERS 256

int32_t bdta3_sort(void* session, rt_memobj* memobj, bdta* batch, uint32_t n, uint32_t* rows,
                   uint32_t rows_len, uint16_t n_keys, const uint16_t* cols,
                   const uint8_t* orders, const uint8_t* null_pos, const uint16_t* flags,
                   uint32_t mode, const sort2_cmp_fun* cmps, uint32_t* out_count,
                   uint32_t two_extra_keys);
int32_t bdta3_sort_with_selector(void* session, rt_memobj* memobj, bdta* batch, uint32_t n,
                                 uint32_t* rows, uint32_t rows_len, uint16_t n_keys,
                                 const uint16_t* cols, const uint8_t* orders,
                                 const uint8_t* null_pos, uint32_t mode,
                                 const sort2_cmp_fun* cmps, uint32_t* out_count);
int32_t bdta3_sort_low(void* session, rt_memobj* memobj, bdta* batch, uint32_t n, uint32_t* rows,
                       uint32_t rows_len, int32_t top, int32_t null_before, uint16_t n_keys,
                       const uint16_t* cols, const uint8_t* orders, const uint16_t* flags,
                       uint32_t mode, const sort2_cmp_fun* cmps, uint32_t* out_count,
                       uint32_t options);
int32_t bdta3_sort_low_nullex(void* session, rt_memobj* memobj, bdta* batch, uint32_t n,
                              uint32_t* rows, uint32_t rows_len, int32_t top,
                              int32_t null_before, uint16_t n_keys, const uint16_t* cols,
                              const uint8_t* orders, const uint8_t* null_pos,
                              const uint16_t* flags, uint32_t mode, const sort2_cmp_fun* cmps,
                              uint32_t* out_count, uint32_t options);
/* Moves the block [start, end) of items and rows behind everything up to
   total; 0 or -503. */
int32_t bdta3_cell_move(void* session, rt_memobj* memobj, uint32_t total, sort_item* items,
                        uint32_t* rows, uint32_t end, uint32_t start);
/* Checks (modes 1, 3) or drops (other non-zero modes) neighbouring equal
   values of the last key over items [first, first + values); out_count
   gets the kept values. */
int32_t bdta3_last_col_distinct_process(void* session, rt_memobj* memobj, sort_item* items,
                                        uint32_t first, uint32_t values, sort2_cmp_fun cmp,
                                        uint16_t flags, uint32_t mode, int32_t null_before,
                                        uint32_t* out_count);
/* NULL-last layout: values at [0, values), NULL rows behind them up to
   total, items and rows aligned; the NULL rows follow the kept values
   afterwards. out_count gets null_count + kept values. */
int32_t bdta3_last_col_distinct_process_null_last(void* session, rt_memobj* memobj,
                                                  uint32_t* rows, uint32_t total,
                                                  uint32_t null_count, uint32_t values,
                                                  sort_item* items, sort2_cmp_fun cmp,
                                                  uint16_t flags, uint32_t mode,
                                                  uint32_t* out_count, int32_t null_before);
/* The same steps over the row list alone, equality read from the bucket
   sort's same-flag bitmap (bit k: value k has the key of value k - 1).
   NULL-first: the values at [null_count, null_count + values). */
int32_t bdta3_last_col_distinct_process_with_same_flag(void* session, rt_memobj* memobj,
                                                       uint32_t* rows, uint32_t total,
                                                       uint32_t null_count, uint32_t values,
                                                       const uint8_t* same_flags, uint32_t mode,
                                                       uint32_t* out_count, int32_t null_before);
int32_t bdta3_last_col_distinct_process_null_last_with_same_flag(
    void* session, rt_memobj* memobj, uint32_t* rows, uint32_t total, uint32_t null_count,
    uint32_t values, const uint8_t* same_flags, uint32_t mode, uint32_t* out_count,
    int32_t null_before);
/* Sorts the runs of equal values of the calling driver's key (the key
   lists start at it) by the keys after it; total shrinks by the rows the
   runs drop, which move behind it. NULL-first forms: the values lie at
   [start, total); NULL-position forms: at [start, start + values). The
   same-flag forms read equality from the bitmap (bit 0 = position start)
   and move only the row list. */
int32_t bdta3_sort_next_key(void* session, rt_memobj* memobj, bdta* batch, sort_item* items,
                            sort2_cmp_fun cmp, uint32_t* total, uint32_t start, uint32_t* rows,
                            uint32_t rows_len, int32_t null_before, uint16_t n_keys,
                            const uint16_t* cols, const uint8_t* orders, const uint16_t* flags,
                            uint32_t mode, const sort2_cmp_fun* cmps, uint32_t options);
int32_t bdta3_sort_next_key_with_same_flag(void* session, rt_memobj* memobj, bdta* batch,
                                           const uint8_t* same_flags, uint32_t* total,
                                           uint32_t start, uint32_t* rows, uint32_t rows_len,
                                           int32_t null_before, uint16_t n_keys,
                                           const uint16_t* cols, const uint8_t* orders,
                                           const uint16_t* flags, uint32_t mode,
                                           const sort2_cmp_fun* cmps, uint32_t options);
int32_t bdta3_sort_next_key_nullex(void* session, rt_memobj* memobj, bdta* batch,
                                   sort_item* items, sort2_cmp_fun cmp, uint32_t* total,
                                   uint32_t start, uint32_t values, uint32_t* rows,
                                   uint32_t rows_len, int32_t null_before, uint16_t n_keys,
                                   const uint16_t* cols, const uint8_t* orders,
                                   const uint8_t* null_pos, const uint16_t* flags, uint32_t mode,
                                   const sort2_cmp_fun* cmps, uint32_t options);
int32_t bdta3_sort_next_key_nullex_with_same_flag(
    void* session, rt_memobj* memobj, bdta* batch, const uint8_t* same_flags, uint32_t* total,
    uint32_t start, uint32_t values, uint32_t* rows, uint32_t rows_len, int32_t null_before,
    uint16_t n_keys, const uint16_t* cols, const uint8_t* orders, const uint8_t* null_pos,
    const uint16_t* flags, uint32_t mode, const sort2_cmp_fun* cmps, uint32_t options);
int32_t bdta3_sort_for_hp(void* session, rt_memobj* memobj, bdta* batch, uint32_t n,
                          uint32_t* rows, uint16_t n_keys, const uint16_t* cols,
                          const uint8_t* orders, uint32_t unused, const sort2_cmp_fun* cmps,
                          uint32_t* out_count);
int32_t bdta3_sort_next_key_for_hp(void* session, rt_memobj* memobj, bdta* batch,
                                   sort_item* items, uint32_t n, uint32_t* rows,
                                   uint16_t n_keys, const uint16_t* cols, const uint8_t* orders,
                                   const sort2_cmp_fun* cmps);
/* Folds the present cells of a column into 256 HyperLogLog registers. */
int32_t bdta3_calc_stat_hll_register_low(uint8_t* registers, const bdta_col* col, uint16_t type,
                                         uint32_t n_rows);
/* Feeds the key column into the collector of the session's execution node,
   when the host has set one up; 0 otherwise. */
int32_t bdta3_calc_stat_hll_register_if_necessary(void* session, const bdta_col* col,
                                                  const bdta* batch, uint16_t type);

ZQ_END_DECLS

#endif
