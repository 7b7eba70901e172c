/* Byte-wise bucket sort of the first key of a batch sort: integer, REAL,
   DOUBLE and TIMESTAMP keys split most significant byte first into 257
   buckets per level, equal keys kept in input order, with the same-flag
   bitmap that marks neighbours sharing a key. */
#ifndef ZIZ_ROWS_BDTA3_BUCKET_H
#define ZIZ_ROWS_BDTA3_BUCKET_H

#include <stdint.h>

#include "batch/bdta_col.h"
#include "os/mem_obj.h"
#include "rows/bdta3_sort.h"
#include "rows/sort2_cmp.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define BDTA3_BUCKETS 257

typedef struct bdta3_sort_args {
    bdta* batch;
    const uint16_t* cols;
    void* spare;
    sort2_cmp_fun cmp;
    const uint8_t* orders;
    uint16_t flags;
    uint16_t n_keys;
    uint32_t case_fold;
    uint32_t heap_capacity;
    sort_item* heap;
    uint32_t blank_significant;
    uint32_t counts[BDTA3_BUCKETS];
    uint32_t tails[BDTA3_BUCKETS];
    uint32_t* cells;       /* two words a cell: next, item */
    uint32_t* cells_above;
    uint32_t list_start;
    uint8_t* same_flags;   /* bit k: position k has the key of k - 1 */
    uint32_t out_pos;
    double same_flags_mb;  /* the booking share the bitmap's owner returns */
} bdta3_sort_args;

int32_t bdta3_sort_need_bucket(void* session, const bdta* batch, const uint16_t* cols,
                               uint32_t count, uint16_t flags);
int32_t bdta3_sort_args_init(bdta3_sort_args* args, bdta* batch, const uint16_t* cols,
                             void* spare, sort2_cmp_fun cmp, const uint8_t* orders,
                             uint16_t flags, uint16_t n_keys);
/* 0, or -503 when the quota or memory is refused or the key type has no
   bucket sort here; the rows of the n items are written in key order. */
int32_t bdta3_bucket_sort_col(void* session, rt_memobj* memobj, bdta3_sort_args* args,
                              uint32_t n, sort_item* items, uint32_t distinct, uint32_t* rows,
                              int32_t use_selector);
/* Grows the bucket heap to at least wanted items; 0 or -503. */
int32_t bucket_extend_heap_size(void* session, rt_memobj* memobj, bdta3_sort_args* args,
                                uint32_t wanted);
/* Frees the same-flag bitmap and returns the rest of its booking. */
void bdta3_sort_args_free_same_flags(void* session, rt_memobj* memobj, bdta3_sort_args* args);

uint32_t sort_get_bucket_seq_int32_first(int32_t v);
uint32_t sort_get_bucket_seq_int32(int32_t v, uint32_t level);
uint32_t sort_get_bucket_seq_int64_first(int64_t v);
uint32_t sort_get_bucket_seq_int64(int64_t v, uint32_t level);
uint32_t sort_get_bucket_seq_float_first(float v);
uint32_t sort_get_bucket_seq_float(float v, uint32_t level);
uint32_t sort_get_bucket_seq_double_first(double v);
uint32_t sort_get_bucket_seq_double(double v, uint32_t level);
uint32_t sort_get_bucket_seq_datetime_first(const void* v);
uint32_t sort_get_bucket_seq_datetime(const void* v, uint32_t level);
uint32_t sort_get_bucket_range_datetime(uint32_t level);

ZQ_END_DECLS

#endif
