/* Key compares for hash joins and aggregations once two keys share a
   bucket: keys of value nodes, hash-table items and the mix of both, with
   the NULL rules that decide whether NULL components can match, the probed
   mark of an item and the operator's option tests. */
#ifndef ZIZ_ROWS_HASH_CMP_H
#define ZIZ_ROWS_HASH_CMP_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

#include "types/dta_cmp.h"

ZQ_BEGIN_DECLS

struct dop_data;
struct mem_heap;

/* Compare answer when a NULL makes two keys incomparable. */
#define HC_CMP_NULL 2

/* A hash-table item of the host: its header word (bits 4-7 all set:
   probed) and its data area, where key values lie as value nodes. */
typedef struct hc_item {
    uint32_t header;
    uint32_t pad;
    uint8_t* data;
} hc_item;

int32_t hc_data_cmp(void* session, uint16_t count, struct dop_data* const a[],
                    struct dop_data* const b[], const dta_cmp_fun cmps[]);
int32_t hc_data_cmp_null_equ(void* session, uint16_t count, struct dop_data* const a[],
                             struct dop_data* const b[], const dta_cmp_fun cmps[]);
int32_t hc_item_item_cmp_for_key(void* session, const hc_item* a, const hc_item* b,
                                 uint16_t count, uint16_t first, const uint16_t offsets[],
                                 const dta_cmp_fun cmps[]);
int32_t hc_mini_item_cmp_for_key(void* session, const hc_item* item, uint16_t first,
                                 uint16_t count, const uint16_t offsets[],
                                 struct dop_data* const keys[], const dta_cmp_fun cmps[]);
int32_t hc_item_mini_cmp_mini(void* session, const hc_item* a, const hc_item* b, uint16_t count,
                              const uint16_t offsets[], const dta_cmp_fun cmps[]);
int32_t hc_item_is_probed(const hc_item* item);
int32_t hc_set_key_null_equ_flag(void* session, struct mem_heap* heap, const int16_t* flags,
                                 uint16_t count, int16_t** copy, int16_t* any);
int32_t hc_cmp_is_opt_for_grp_disintct(uint32_t option);
int32_t hc_cmp_is_opt_for_grp(uint32_t option);
int32_t hc_cmp_is_opt_for_disintct(uint32_t option);

ZQ_END_DECLS

#endif
