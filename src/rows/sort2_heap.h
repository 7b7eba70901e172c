/* Heapsorts of the data engine: 64-bit entries keyed on their unsigned
   high word, 32-bit keys carrying one or two payload arrays, and signed
   64-bit values sorted largest first; with the sift and build steps the
   host also calls on their own. */
#ifndef ZIZ_ROWS_SORT2_HEAP_H
#define ZIZ_ROWS_SORT2_HEAP_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Sinks entries[start] in a max-heap over start..last by the high word. */
void sort2_heap_adjust(uint64_t* entries, uint32_t start, uint32_t last);
/* Ascending by the unsigned high word; equal keys in no particular order. */
void sort2_heap_ulint(uint32_t count, uint64_t* entries);

void sort2_heap_adjust_ex2(uint32_t* keys, int32_t* payload, uint32_t start, uint32_t last);
void sort2_heap_ulint_ex2(uint32_t count, uint32_t* keys, int32_t* payload);
void sort2_heap_adjust_ex3(uint32_t* keys, int32_t* payload1, int32_t* payload2, uint32_t start,
                           uint32_t last);
void sort2_heap_ulint_ex3(uint32_t count, uint32_t* keys, int32_t* payload1, int32_t* payload2);

/* Sinks values[start] in a min-heap over start..last. */
void sort2_heap_down_lint64(int64_t* values, uint32_t start, uint32_t last);
void sort2_build_heap(uint32_t count, int64_t* values);
/* Descending: the largest value first. */
void sort2_heap_lint64(uint32_t count, int64_t* values);

ZQ_END_DECLS

#ifdef __cplusplus
namespace ziz_rows {

/* The heapsorts as heaps alone: build, then swap the top away and sift,
   as the sorts do below their depth limit; the reference the faster
   whole sorts are held against. */
void heap_only_ulint(uint32_t count, uint64_t* entries);
void heap_only_ulint_ex2(uint32_t count, uint32_t* keys, int32_t* payload);
void heap_only_ulint_ex3(uint32_t count, uint32_t* keys, int32_t* payload1, int32_t* payload2);
void heap_only_lint64(uint32_t count, int64_t* values);

}  // namespace ziz_rows
#endif

#endif
