/* Bounded priority queue that keeps the greatest items offered: a binary
   min-heap of fixed-size cells in the caller's array, whose minimum is
   replaced once the queue is full. A final sort leaves the kept items in
   descending order. The queue never allocates. */
#ifndef ZIZ_COMMON_PRIO_QUEUE_H
#define ZIZ_COMMON_PRIO_QUEUE_H

#include <stddef.h>
#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define UTL_PQ_MAX_CELL_SIZE 10240u

/* Greater than 0 when the first item is greater. */
typedef int32_t (*utl_pq_cmp_fn)(const void* first, const void* second);

typedef struct utl_pq {
    uint32_t count;
    uint32_t capacity;
    uint32_t cell_size; /* at most UTL_PQ_MAX_CELL_SIZE */
    uint32_t pad;
    utl_pq_cmp_fn compare;
    uint8_t* cells;     /* capacity x cell_size bytes; position k at (k - 1) x cell_size */
} utl_pq;

void utl_pq_init(utl_pq* queue, uint32_t capacity, uint32_t cell_size, utl_pq_cmp_fn compare,
                 void* cells);
/* Copies the item in when it is kept; answers the count. */
uint32_t utl_pq_enqueue(utl_pq* queue, const void* item);
void utl_pq_dequeue_min(utl_pq* queue);
void utl_pq_sort(utl_pq* queue);
void* utl_pq_nth_cell(utl_pq* queue, uint32_t position);
void utl_pq_swap(utl_pq* queue, uint32_t a, uint32_t b);
void utl_pq_precolate_up(utl_pq* queue, uint32_t position);
void utl_pq_precolate_down(utl_pq* queue, uint32_t position);

ZQ_END_DECLS

#ifdef __cplusplus
static_assert(offsetof(utl_pq, compare) == 16 && offsetof(utl_pq, cells) == 24);
#endif

#endif
