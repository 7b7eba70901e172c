/* Binary search over sorted arrays with a batch-entry comparator, and the
   multi-key compares of two batch rows. */
#ifndef ZIZ_ROWS_SORT2_SEARCH_H
#define ZIZ_ROWS_SORT2_SEARCH_H

#include <stdint.h>

#include "batch/bdta_col.h"
#include "rows/sort2_cmp.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* A caller's comparator holder: the comparator is its first member. */
typedef struct sort2_cmp_holder {
    sort2_cmp_fun cmp;
} sort2_cmp_holder;

/* Element i of a searched array is compared at base + i * elem_size +
   offset. */
typedef struct search_binary_desc {
    sort2_cmp_fun cmp;
    int32_t elem_size;
    uint16_t offset;
} search_binary_desc;

/* The position of an element equal to key (*found 1), or where key would
   be inserted to keep ascending order (*found 0). The comparator is called
   as (session, element, key, 0). */
uint64_t search_binary_generic_pnt_arr(void* session, void* const* elems, const void* key,
                                       uint64_t count, int32_t* found,
                                       const sort2_cmp_holder* holder);
uint64_t search_binary_generic(void* session, const void* base, const void* key, uint64_t count,
                               int32_t* found, const search_binary_desc* desc);

/* -1, 0 or 1 over the key columns, 'D' inverting a key. The row compare
   also reads state 2 (no value) of each row: it sorts after everything
   and, met in both rows, hands the decision to the last key. */
int32_t sort2_row_cmp(void* session, bdta* a, uint32_t row_a, bdta* b, uint32_t row_b,
                      const uint16_t* cols, const sort2_cmp_fun* cmps, const uint16_t* orders,
                      uint16_t count);
int32_t sort2_col_cmp(void* session, bdta* a, uint32_t row_a, bdta* b, uint32_t row_b,
                      const uint16_t* cols, const sort2_cmp_fun* cmps, const uint16_t* orders,
                      uint16_t count);

ZQ_END_DECLS

#endif
