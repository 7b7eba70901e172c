/* Bounded priority queue over the caller's cells. Positions count from 1,
   so the parent of k is k / 2 and its children 2k and 2k + 1. */
#include "common/prio_queue.h"

#include <cstring>

namespace {

uint8_t* cell(utl_pq* q, uint32_t position)
{
    return q->cells + size_t{position - 1} * q->cell_size;
}

int32_t compare_at(utl_pq* q, uint32_t a, uint32_t b)
{
    return q->compare(cell(q, a), cell(q, b));
}

/* Copies the item into the first free cell and moves it up. */
void push(utl_pq* q, const void* item)
{
    q->count++;
    memmove(cell(q, q->count), item, q->cell_size);
    utl_pq_precolate_up(q, q->count);
}

}  // namespace

extern "C" {

void utl_pq_init(utl_pq* queue, uint32_t capacity, uint32_t cell_size, utl_pq_cmp_fn compare,
                 void* cells)
{
    queue->count = 0;
    queue->capacity = capacity;
    queue->cell_size = cell_size;
    queue->pad = 0;
    queue->compare = compare;
    queue->cells = static_cast<uint8_t*>(cells);
}

uint32_t utl_pq_enqueue(utl_pq* queue, const void* item)
{
    if (queue->count < queue->capacity) {
        push(queue, item);
    } else if (queue->count > 0 && queue->compare(item, cell(queue, 1)) > 0) {
        utl_pq_dequeue_min(queue);
        push(queue, item);
    }
    return queue->count;
}

void utl_pq_dequeue_min(utl_pq* queue)
{
    if (queue->count == 0)
        return;
    if (queue->count == 1) {
        queue->count = 0;
        return;
    }
    utl_pq_swap(queue, 1, queue->count);
    queue->count--;
    utl_pq_precolate_down(queue, 1);
}

void utl_pq_sort(utl_pq* queue)
{
    for (uint32_t n = queue->count; n > 0; --n)
        utl_pq_dequeue_min(queue);
}

void* utl_pq_nth_cell(utl_pq* queue, uint32_t position)
{
    return cell(queue, position);
}

void utl_pq_swap(utl_pq* queue, uint32_t a, uint32_t b)
{
    if (a == b)
        return;
    /* Through a fixed work area, a piece at a time, so any cell size works. */
    uint8_t work[UTL_PQ_MAX_CELL_SIZE];
    uint8_t* pa = cell(queue, a);
    uint8_t* pb = cell(queue, b);
    for (uint32_t done = 0; done < queue->cell_size;) {
        uint32_t n = queue->cell_size - done;
        if (n > sizeof work)
            n = sizeof work;
        memcpy(work, pa + done, n);
        memcpy(pa + done, pb + done, n);
        memcpy(pb + done, work, n);
        done += n;
    }
}

void utl_pq_precolate_up(utl_pq* queue, uint32_t position)
{
    uint32_t k = position;
    while (k > 1 && compare_at(queue, k / 2, k) > 0) {
        utl_pq_swap(queue, k / 2, k);
        k /= 2;
    }
}

void utl_pq_precolate_down(utl_pq* queue, uint32_t position)
{
    uint32_t k = position;
    /* 64-bit child positions: 2k cannot wrap for the largest counts. */
    while (uint64_t{2} * k <= queue->count) {
        uint32_t c = 2 * k;
        if (c < queue->count && compare_at(queue, c, c + 1) > 0)
            c++;
        if (compare_at(queue, k, c) <= 0)
            return;
        utl_pq_swap(queue, k, c);
        k = c;
    }
}

}  // extern "C"
