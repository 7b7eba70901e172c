/* Single-column sorts of column batches: the sort item, the comparison
   heap sorts (full, partial and by state byte), the counting and radix
   sorts of numeric keys with the rule that picks one, and the split of
   NULL rows away from the values. */
#ifndef ZIZ_ROWS_BDTA3_SORT_H
#define ZIZ_ROWS_BDTA3_SORT_H

#include <stdint.h>

#include "batch/bdta_col.h"
#include "os/mem_obj.h"
#include "rows/sort2_cmp.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* What every sort permutes: the key cell (not set for a NULL row), the
   caller's row number and, where the split writes it, the state byte. */
typedef struct sort_item {
    const void* value;
    uint32_t row;
    uint8_t state;
} sort_item;

/* Counting ranges are capped at SORT_OPT_SIZE times this many slots. */
#define BDTA3_SORT_SLOTS_PER_MB 262144u
/* Counting sorts of integer keys start at this many items. */
#define BDTA3_COUNT_SORT_MIN 100u

/* Whether an order code asks for descending order ('D', 'd', 'l'), and
   for ascending order ('A', 'a', 'L'). */
int32_t bdta3_order_is_desc(uint8_t order);
int32_t bdta3_order_is_asc(uint8_t order);

void bdta3_heap_adjust(void* session, sort2_cmp_fun cmp, uint8_t order, uint16_t flags,
                       sort_item* items, uint32_t start, uint32_t last);
void bdta3_heap_sort_col(void* session, uint32_t n, sort_item* items, uint16_t col,
                         sort2_cmp_fun cmp, uint8_t order, uint16_t flags);
void bdta3_heap_part_sort_col(void* session, uint32_t n, uint32_t k, sort_item* items,
                              const void* unused, sort2_cmp_fun cmp, uint8_t order,
                              uint32_t* out_count);
int32_t bdta3_count_sort_col_int_with_space(void* session, rt_memobj* memobj, uint16_t type,
                                            uint32_t n, sort_item* items, uint8_t order,
                                            sort_item* tmp, uint32_t* counts, int64_t lowest,
                                            int64_t highest);
int32_t bdta3_count_sort_col_int(void* session, rt_memobj* memobj, uint16_t type, uint32_t n,
                                 sort_item* items, uint8_t order);
/* digits: passes pairs (v, w); is32: REAL bit patterns, else DOUBLE. */
int32_t bdta3_count_sort_col_right_move_to_int_cmp(void* session, rt_memobj* memobj, uint32_t n,
                                                   uint32_t split, sort_item* items,
                                                   int32_t is32, const uint8_t* digits,
                                                   uint32_t passes);
int32_t bdta3_count_sort_col_float(void* session, rt_memobj* memobj, const void* unused,
                                   uint32_t n, sort_item* items, uint8_t order);
int32_t bdta3_count_sort_col_double(void* session, rt_memobj* memobj, const void* unused,
                                    uint32_t n, sort_item* items, uint8_t order);
void bdta3_sort_col(void* session, rt_memobj* memobj, uint16_t type, uint32_t n,
                    sort_item* items, uint16_t col, sort2_cmp_fun cmp, uint8_t order,
                    uint16_t flags);
void bdta3_split_null(sort_item* items, bdta_col* col, const uint32_t* rows, uint32_t n,
                      uint32_t* null_count, uint32_t* empty_count, int32_t group_empty,
                      int32_t use_selector);
void bdta3_split_null_null_last(sort_item* items, bdta_col* col, const uint32_t* rows,
                                uint32_t n, uint32_t* null_count, uint32_t* empty_count,
                                int32_t group_empty, int32_t use_selector);
void bdta3_split_null_with_null_flag(sort_item* items, coldata* data, const uint32_t* rows,
                                     uint32_t n, uint32_t* null_count);
int32_t bdta3_has_special_null_flag(const bdta* batch);
void bdta3_heap_adjust_with_null_flag(void* session, sort2_cmp_fun cmp, uint8_t order,
                                      sort_item* items, uint32_t start, uint32_t last);
void bdta3_heap_sort_col_with_null_flag(void* session, uint32_t n, sort_item* items,
                                        sort2_cmp_fun cmp, uint8_t order);

ZQ_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(sort_item) == 16, "sort items move as two words");
#endif

#endif
