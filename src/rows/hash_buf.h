/* Key batches and hash buffers of joins and aggregations: the operators'
   key descriptions, key batches that borrow the input's columns (computed
   keys own theirs) and follow each new input batch, the build side's
   accumulated rows, the sizing of the hash buffer and the memory of key
   columns that hold no value at all. */
#ifndef ZIZ_ROWS_HASH_BUF_H
#define ZIZ_ROWS_HASH_BUF_H

#include <stdint.h>

#include "batch/bdta_col.h"
#include "os/mem_obj.h"
#include <zizorevu/zq_decls.h>
#include <zizorevu/zq_host.h>

ZQ_BEGIN_DECLS

/* Bytes of a buffered row beyond its values. */
#define HC_ROW_OVERHEAD 48u
/* Rows a capped hash buffer plans at most. */
#define HC_CAPPED_ROWS 65534u

typedef struct hc_hash_buf_info {
    uint32_t max_rows;
    uint32_t row_size;
    uint64_t used_rows;
    uint64_t cap_rows;
    double buf_mb;
} hc_hash_buf_info;

void hc_get_key_info(const hc_op* op, uint16_t* count, const hc_key_ref** refs,
                     const uint16_t** types);
void hc_get_r_key_info(const hc_op* op, uint16_t* count, const hc_key_ref** refs,
                       const uint16_t** types);
void hc_get_key_info_for_opt(uint16_t col, int16_t* count, hc_key_ref* refs, uint16_t* types);

bdta* hc_create_key(hc_op* op, char side, void* unused, const uint16_t* types);
bdta* hc_create_key_with_dhhj(hc_op* op, char side, bdta* batch, const uint16_t* types);
void hc_right_key_reattach_right_child(hc_op* op, bdta* key);
void hc_right_key_reattach_right_child_with_bdta(hc_op* op, char side, bdta* key, bdta* batch);
int32_t hc_create_blk_key(rt_memobj* memobj, hc_op* op, uint32_t capacity, bdta* batch,
                          bdta** block);
int32_t hc_create_blk_key_for_opt(rt_memobj* memobj, hc_op* op, void* unused, bdta* batch,
                                  bdta** block, const uint16_t* types);

void hc_bdta_reattach_right_child(hc_op* op, uint16_t* sel_area);
void hc_bdta_reattach_right_child_with_rbdta(hc_op* op, uint16_t* sel_area, bdta* batch);
void hc_bdta_reattach_left_child(hc_op* op, uint16_t* sel_area, bdta* batch);

bdta* hc_left_bdta_get(void* session, rt_memobj* memobj, uint32_t capacity, bdta* batch,
                       bdta* acc);
bdta* hc_left_bdta_get_for_opt(void* session, rt_memobj* memobj, uint32_t capacity, bdta* batch,
                               bdta* acc, const int32_t* a, const int32_t* b,
                               const uint32_t* rows, uint32_t count);
bdta* hc_envelop_child_bdta_for_opt(void* session, rt_memobj* memobj, bdta* batch,
                                    uint32_t capacity);
void hc_hash_buf_info_init(const hc_op* op, const bdta* rows, hc_hash_buf_info* info,
                           int32_t flag);
int32_t hc_left_buf_is_full(const hc_hash_buf_info* info, const bdta* batch);
int32_t hc_blk_is_not_full(uint32_t capacity, const bdta* block, const bdta* batch);
int32_t hc_free_null_coldata_if_necessary(void* session, rt_memobj* memobj,
                                          hc_hash_buf_info* info, bdta* batch);

ZQ_END_DECLS

#endif
