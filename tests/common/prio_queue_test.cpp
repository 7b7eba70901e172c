/* Tests of the bounded priority queue: the greatest N items are kept and
   sorted in descending order, checked against std::partial_sort; ties with
   the minimum are dropped; whole cells move, whatever their size. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "common/prio_queue.h"

namespace {

// The bytes are copied out, so a cell needs no alignment and may lie in a plain byte buffer.
// Comparing instead of subtracting keeps the sign right where a difference would overflow.
int32_t cmp_int(const void* a, const void* b)
{
    int32_t x;
    int32_t y;
    memcpy(&x, a, sizeof x);
    memcpy(&y, b, sizeof y);
    return x > y ? 1 : x < y ? -1 : 0;
}

/* Offers every item to a queue of the capacity; answers the cells after the
   sort and checks the count that each offer answered. */
std::vector<int32_t> keep_greatest(uint32_t capacity, const std::vector<int32_t>& items)
{
    // With capacity 0 the guard is the sole cell, so the queue still gets a real address.
    std::vector<int32_t> cells(capacity + 1, -7777); /* one guard cell past the end */
    utl_pq q;
    utl_pq_init(&q, capacity, sizeof(int32_t), cmp_int, cells.data());
    EXPECT_EQ(q.count, 0u);
    for (size_t i = 0; i < items.size(); ++i) {
        // The count grows by one per offer and then stays at the capacity: five items offered to a
        // queue of 3 answer 1, 2, 3, 3, 3.
        uint32_t expect = static_cast<uint32_t>(std::min<size_t>(i + 1, capacity));
        EXPECT_EQ(utl_pq_enqueue(&q, &items[i]), expect);
    }
    // Must be read before the sort, which empties the heap down to count 0 while the sorted cells
    // stay in the array.
    uint32_t kept = q.count;
    utl_pq_sort(&q);
    EXPECT_EQ(q.count, 0u);
    EXPECT_EQ(cells[capacity], -7777) << "wrote past the capacity";
    return std::vector<int32_t>(cells.begin(), cells.begin() + kept);
}

TEST(PrioQueue, KeepsTheGreatestInDescendingOrder)
{
    struct Case {
        uint32_t capacity;
        std::vector<int32_t> items;
        std::vector<int32_t> sorted;
    };
    // In the first case 5, 1 and 4 fill the queue, 2 pushes out 1, then 3 pushes out 2, leaving 5,
    // 4, 3.
    const Case cases[] = {
        {3, {5, 1, 4, 2, 3}, {5, 4, 3}},
        {1, {3, 9, -2, 9, 4}, {9}},
        {4, {2, 7}, {7, 2}},
        {3, {1, 1, 1, 1}, {1, 1, 1}},
        {0, {1, 2}, {}},
        {5, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "capacity " << c.capacity);
        EXPECT_EQ(keep_greatest(c.capacity, c.items), c.sorted);
    }
}

TEST(PrioQueue, MatchesPartialSortOnRandomItems)
{
    // The fixed seed gives the same items on every run, so a failure can be repeated.
    std::mt19937 rng(11);
    for (uint32_t capacity : {1u, 2u, 7u, 64u, 1000u}) {
        std::vector<int32_t> items(3000);
        for (int32_t& v : items)
            v = static_cast<int32_t>(rng() % 5000) - 2500;
        std::vector<int32_t> expect = items;
        size_t n = std::min<size_t>(capacity, expect.size());
        std::partial_sort(expect.begin(), expect.begin() + n, expect.end(), std::greater<>());
        expect.resize(n);
        EXPECT_EQ(keep_greatest(capacity, items), expect) << "capacity " << capacity;
    }
}

struct Tagged {
    int32_t key;
    int32_t id;
};

// The key is the first member, so cmp_int reads it from the start of the cell. The id takes no
// part: {2, 2} and {2, 99} compare equal. Moving key within the struct would break this.
int32_t cmp_tagged(const void* a, const void* b)
{
    return cmp_int(a, b);
}

TEST(PrioQueue, AnItemEqualToTheMinimumOfAFullQueueIsDropped)
{
    Tagged cells[3];
    utl_pq q;
    utl_pq_init(&q, 3, sizeof(Tagged), cmp_tagged, cells);
    for (Tagged t : {Tagged{4, 1}, Tagged{2, 2}, Tagged{6, 3}})
        utl_pq_enqueue(&q, &t);
    // A byte snapshot of the full queue, since the answered count of 3 is the same whether an item
    // is dropped or replaces another.
    Tagged before[3];
    memcpy(before, cells, sizeof cells);
    Tagged tie{2, 99};
    EXPECT_EQ(utl_pq_enqueue(&q, &tie), 3u);
    EXPECT_EQ(memcmp(before, cells, sizeof cells), 0);
    // Cells are numbered from 1, and cell 1 is the heap's root, where the minimum sits.
    auto* min = static_cast<Tagged*>(utl_pq_nth_cell(&q, 1));
    EXPECT_EQ(min->id, 2);

    /* A greater one replaces the minimum. */
    Tagged above{3, 42};
    // Key 3 pushes out key 2 and is still below 4 and 6, so it ends up at the root.
    utl_pq_enqueue(&q, &above);
    EXPECT_EQ(static_cast<Tagged*>(utl_pq_nth_cell(&q, 1))->id, 42);
}

TEST(PrioQueue, DequeueLeavesTheMinimumJustPastTheHeap)
{
    int32_t cells[4];
    utl_pq q;
    utl_pq_init(&q, 4, sizeof(int32_t), cmp_int, cells);
    // Removing from an empty queue must leave the unsigned count at 0 and not wrap it round.
    utl_pq_dequeue_min(&q);
    EXPECT_EQ(q.count, 0u);
    for (int32_t v : {8, 3, 5, 9})
        utl_pq_enqueue(&q, &v);
    EXPECT_EQ(*static_cast<int32_t*>(utl_pq_nth_cell(&q, 1)), 3);
    // The minimum 3 trades places with the heap's last cell, and the count drops to 3. Repeating
    // this until the heap is empty leaves the array in descending order.
    utl_pq_dequeue_min(&q);
    EXPECT_EQ(q.count, 3u);
    EXPECT_EQ(cells[3], 3);
    EXPECT_EQ(cells[0], 5);
    // Cell k has its parent at k / 2, which must not be greater. Cell 1 has no parent, so the loop
    // starts at 2.
    for (uint32_t k = 2; k <= q.count; ++k)
        EXPECT_LE(cmp_int(utl_pq_nth_cell(&q, k / 2), utl_pq_nth_cell(&q, k)), 0);
}

/* Cells larger than the work area still swap whole. */
TEST(PrioQueue, LargeCellsMoveWhole)
{
    constexpr uint32_t kCell = UTL_PQ_MAX_CELL_SIZE + 3000;
    constexpr uint32_t kCap = 4;
    std::vector<uint8_t> cells(size_t{kCell} * kCap);
    utl_pq q;
    utl_pq_init(&q, kCap, kCell, cmp_int, cells.data());
    std::vector<uint8_t> item(kCell);
    // The first four keys fill the queue, then 40 pushes out 10 and 60 pushes out 20.
    for (int32_t key : {30, 10, 50, 20, 40, 60}) {
        memcpy(item.data(), &key, sizeof key);
        // Each byte after the key repeats its value, which fits in one byte, so a cell mixed from
        // two items shows up in the all_of check below.
        std::fill(item.begin() + 4, item.end(), static_cast<uint8_t>(key));
        utl_pq_enqueue(&q, item.data());
    }
    utl_pq_sort(&q);
    const int32_t expect[kCap] = {60, 50, 40, 30};
    for (uint32_t k = 1; k <= kCap; ++k) {
        auto* c = static_cast<uint8_t*>(utl_pq_nth_cell(&q, k));
        int32_t key;
        memcpy(&key, c, sizeof key);
        EXPECT_EQ(key, expect[k - 1]);
        EXPECT_TRUE(std::all_of(c + 4, c + kCell, [&](uint8_t b) { return b == key; }))
            << "cell " << k << " is torn";
    }
}

}  // namespace
