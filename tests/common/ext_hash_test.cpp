/* The extensible hash table (initial size, allowed growth, segments that
   double the bucket count without moving cells, every kind of memory) and
   the rehash helpers that alternate two slots of fresh memory. */
#include <gtest/gtest.h>
#include <string.h>

#include <cstdint>
#include <new>

#include "common/ext_hash.h"
#include "common/hash_table.h"
#include "os/mem_heap.h"
#include "os/mem_obj.h"

namespace {

/* A memory object whose callbacks count and can refuse allocations. */
struct CountingObj {
    CountingObj()
    {
        // The field initialisers have already run here, so the limit is off. The target is this
        // object's own address, so the object must stay where it was built as long as a table uses
        // it.
        rt_memobj_init(&obj, RT_MEMOBJ_POOL, nullptr);
        obj.alloc = alloc;
        obj.free = release;
        obj.target = this;
    }
    static void* alloc(mem_ctx*, void* target, uint64_t len, const char*, uint32_t)
    {
        auto* self = static_cast<CountingObj*>(target);
        // A negative limit turns refusal off. Otherwise it is the number of successful allocations
        // allowed in total: with 2, two calls succeed and the third gets null. Refused calls are
        // not counted, so allocs equals the blocks handed out.
        if (self->refuse_after >= 0 && self->allocs >= self->refuse_after)
            return nullptr;
        ++self->allocs;
        void* p = ::operator new(len, std::nothrow);
        // The filler is non-zero so that a cell or pointer array the table forgets to clear fails
        // the nullptr checks.
        memset(p, 0xC3, len);
        return p;
    }
    static void release(mem_ctx*, void* target, void* p)
    {
        ++static_cast<CountingObj*>(target)->frees;
        ::operator delete(p);
    }
    rt_memobj obj;
    int allocs = 0;
    int frees = 0;
    int refuse_after = -1;
};

// Checks in each segment that a pointer entry leads to the cell of the same index and that the
// cell is empty. A failed ASSERT leaves only this helper, and the calling test goes on.
void expect_linked(const dhash* t)
{
    for (uint32_t seg = 0; seg <= t->last_seg; ++seg) {
        uint32_t n = t->bounds[seg + 1] - t->bounds[seg];
        // Samples every 997th cell to keep large segments quick; the last cell is checked after
        // the loop because the stride can miss it. For 65536 cells the last sample is 64805.
        for (uint32_t i = 0; i < n; i += 997) {
            ASSERT_EQ(t->cell_ptrs[seg][i], &t->cells[seg][i]);
            ASSERT_EQ(t->cells[seg][i].head, nullptr);
        }
        ASSERT_EQ(t->cell_ptrs[seg][n - 1], &t->cells[seg][n - 1]);
    }
}

TEST(DHashCreate, InitialCountDepthAndAllowedGrowth)
{
    // The count is rounded down to a power of two, but never below 65536: 131071 gives 65536 and
    // 200000 gives 131072. The allowance is how many doublings fit under the maximum: 2^20 over
    // 65536 is 16, so 4, while 70000 leaves room for none.
    const struct {
        uint32_t count, maximum, total, depth, allowed;
    } cases[] = {
        {10, 0, 65536, 16, 0},      {131071, 0, 65536, 16, 0}, {200000, 0, 131072, 17, 0},
        {10, 1u << 20, 65536, 16, 4}, {10, 70000, 65536, 16, 0}, {10, 1u << 18, 65536, 16, 2},
    };
    for (const auto& c : cases) {
        dhash* t = dhash_create(nullptr, c.count, c.maximum);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->total, c.total) << c.count;
        EXPECT_EQ(t->depth, c.depth) << c.count;
        EXPECT_EQ(t->allowed_ext, c.allowed) << c.maximum;
        EXPECT_EQ(t->aux != nullptr, c.allowed > 0);
        EXPECT_EQ(t->last_seg, 0u);
        EXPECT_EQ(t->bounds[0], 0u);
        EXPECT_EQ(t->bounds[1], c.total);
        EXPECT_EQ(t->mem_kind, DHASH_MEM_POOL);
        EXPECT_EQ(t->word, 0u);
        expect_linked(t);
        dhash_table_free(nullptr, t);
    }
    dhash_table_free(nullptr, nullptr);
}

TEST(DHashExtend, SegmentsDoubleWithoutMovingCells)
{
    dhash* t = dhash_create(nullptr, 10, 0);
    ASSERT_NE(t, nullptr);
    zq_hash_cell* first = t->cells[0];
    int rec = 0;
    // The table only stores this pointer, so any address serves as a record. It shows later that
    // extending kept the cell's content and that a reset drops it.
    first[5].head = &rec;
    // The maximum of 0 gave an allowance of 0, yet a pool table still grows; the allowance stops
    // the region heap kind in the next test.
    ASSERT_EQ(dhash_extend_low(nullptr, t), 0);
    EXPECT_EQ(t->total, 131072u);
    EXPECT_EQ(t->depth, 17u);
    EXPECT_EQ(t->last_seg, 1u);
    // Segment s covers cell numbers from bounds[s] up to but not including bounds[s + 1], so each
    // new segment is as large as the whole table before it.
    EXPECT_EQ(t->bounds[1], 65536u);
    EXPECT_EQ(t->bounds[2], 131072u);
    EXPECT_EQ(t->cells[0], first);
    EXPECT_EQ(first[5].head, &rec);
    EXPECT_EQ(t->cells[1][65535].head, nullptr);
    /* The owner fills the new pointer array; it starts cleared. */
    EXPECT_EQ(t->cell_ptrs[1][0], nullptr);
    ASSERT_EQ(dhash_extend_low(nullptr, t), 0);
    EXPECT_EQ(t->bounds[3], 262144u);
    // Besides emptying the cells, the reset fills the pointer arrays of the two added segments,
    // which is why the linkage check can pass for all three afterwards.
    dhash_reset(t);
    EXPECT_EQ(first[5].head, nullptr);
    expect_linked(t);
    dhash_table_free(nullptr, t);
}

TEST(DHashExtend, RegionHeapKindStopsAtItsAllowance)
{
    mem_heap* heap = mem_heap_create_low(nullptr, nullptr, nullptr, 1024, nullptr, "t.c", 1, 0);
    ASSERT_NE(heap, nullptr);
    dhash* none = dhash_create_in_heap(nullptr, heap, 10, 0);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->mem_kind, DHASH_MEM_HEAP);
    EXPECT_EQ(dhash_extend_low(nullptr, none), -1);
    EXPECT_EQ(none->total, 65536u);

    // A maximum of 2^18 is four times 65536, so two doublings are allowed, to 131072 and then
    // 262144, and the third call is refused.
    dhash* two = dhash_create_in_heap(nullptr, heap, 10, 1u << 18);
    ASSERT_NE(two, nullptr);
    EXPECT_TRUE(mem_heap_is_in_heap(heap, two->cells[0]));
    EXPECT_EQ(dhash_extend_low(nullptr, two), 0);
    EXPECT_EQ(dhash_extend_low(nullptr, two), 0);
    EXPECT_EQ(dhash_extend_low(nullptr, two), -1);
    EXPECT_EQ(two->total, 262144u);
    EXPECT_EQ(two->depth, 18u);
    dhash_reset(two);
    expect_linked(two);
    dhash_table_free(nullptr, two);
    // The heap goes last because both tables live in it; the first one is never freed separately.
    mem_heap_free(nullptr, heap);
}

TEST(DHashExtend, NoKindGrowsPastItsSegmentsOrCount)
{
    dhash* t = dhash_create(nullptr, 10, 0);
    ASSERT_NE(t, nullptr);
    /* Pretend the table is already at its last segment, then at 2^31. */
    t->last_seg = DHASH_MAX_SEGMENTS - 1;
    EXPECT_EQ(dhash_extend_low(nullptr, t), -1);
    // With the segment number restored, only the count can cause the next refusal. Doubling 2^31
    // would not fit in 32 bits.
    t->last_seg = 0;
    uint32_t saved = t->total;
    t->total = 0x80000000u;
    EXPECT_EQ(dhash_extend_low(nullptr, t), -1);
    // The true count must be back before the free, so that the table again describes the memory it
    // really has.
    t->total = saved;
    dhash_table_free(nullptr, t);
    EXPECT_EQ(dhash_extend_low(nullptr, nullptr), -1);
}

TEST(DHashMemobj, AllocatesAndFreesThroughTheCallbacks)
{
    CountingObj mo;
    dhash* t = dhash_create_in_memobj(nullptr, &mo.obj, 10, 1u << 17);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(mo.allocs, 4); /* header, pointers, cells, auxiliary array */
    EXPECT_EQ(t->allowed_ext, 1u);
    expect_linked(t);
    ASSERT_EQ(dhash_extend_low(nullptr, t), 0);
    // Each extension takes two blocks, one for cells and one for pointers.
    EXPECT_EQ(mo.allocs, 6);
    EXPECT_EQ(t->cells[1][0].head, nullptr);
    /* A failing second allocation gives back the first. */
    mo.refuse_after = mo.allocs + 1;
    // The limit is now 7, so the seventh allocation succeeds and the eighth fails. The result -503
    // marks failed memory, unlike the -1 for refused growth, and the table keeps its old size.
    EXPECT_EQ(dhash_extend_low(nullptr, t), -503);
    EXPECT_EQ(mo.frees, 1);
    EXPECT_EQ(t->last_seg, 1u);
    EXPECT_EQ(t->total, 131072u);
    mo.refuse_after = -1;
    dhash_table_free(nullptr, t);
    // Seven blocks were handed out: one came back in the failed extension and the other six in
    // this free.
    EXPECT_EQ(mo.frees, mo.allocs);
}

TEST(DHashMemobj, FailedCreationLeavesNothingBehind)
{
    // A full creation with an auxiliary array takes four blocks, so limits 0 to 3 make each
    // allocation fail in turn.
    for (int refuse = 0; refuse < 4; ++refuse) {
        CountingObj mo;
        mo.refuse_after = refuse;
        EXPECT_EQ(dhash_create_in_memobj(nullptr, &mo.obj, 10, 1u << 17), nullptr) << refuse;
        EXPECT_EQ(mo.frees, mo.allocs) << refuse;
    }
    CountingObj mo;
    dhash* t = dhash_create_in_memobj(nullptr, &mo.obj, 10, 0);
    ASSERT_NE(t, nullptr);
    dhash_table_free_by_memobj(nullptr, t, &mo.obj);
    EXPECT_EQ(mo.frees, mo.allocs);
    EXPECT_EQ(dhash_create_in_memobj(nullptr, nullptr, 10, 0), nullptr);
    EXPECT_EQ(dhash_create_in_heap(nullptr, nullptr, 10, 0), nullptr);
}

TEST(DHashRehash, MemoryObjectSlotsAlternate)
{
    void* slot_a = nullptr;
    void* slot_b = nullptr;
    int32_t in_use = 0;
    uint32_t cells = 100;
    zq_hash_table* first = dhash2_extend_low(nullptr, &cells, &slot_a, &slot_b, 2, &in_use);
    ASSERT_NE(first, nullptr);
    // The value names the slot the clean-up will empty, not the one just filled: 2 means B, after
    // the new table went into A.
    EXPECT_EQ(in_use, 2);
    EXPECT_NE(slot_a, nullptr);
    EXPECT_EQ(slot_b, nullptr);
    EXPECT_EQ(first->n_cells, zq_hash_find_prime(200));
    // The count is written back, so rounds build on each other: 100 asks for 200 and gets 307, and
    // the next round asks for 614.
    EXPECT_EQ(cells, first->n_cells);
    EXPECT_TRUE(rt_memobj_is_zero_init(static_cast<rt_memobj*>(slot_a)));

    void* old_obj = slot_a;
    zq_hash_table* second = dhash2_extend_low(nullptr, &cells, &slot_a, &slot_b, 2, &in_use);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(in_use, 1);
    // The old slot must survive the extension, because the owner still has to move records out of
    // the first table. Only the clean-up releases it, and first is invalid from then on.
    EXPECT_EQ(slot_a, old_obj);
    EXPECT_NE(slot_b, nullptr);
    EXPECT_EQ(second->n_cells, zq_hash_find_prime(2 * first->n_cells));
    for (uint32_t i = 0; i < second->n_cells; ++i)
        ASSERT_EQ(second->cells[i].head, nullptr);
    dhash2_clean_old_after_rehash(nullptr, &slot_a, &slot_b, in_use, 2);
    EXPECT_EQ(slot_a, nullptr);
    EXPECT_NE(slot_b, nullptr);
    /* The next round lands in A again and the clean-up takes B. */
    zq_hash_table* third = dhash2_extend_low(nullptr, &cells, &slot_a, &slot_b, 2, &in_use);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(in_use, 2);
    dhash2_clean_old_after_rehash(nullptr, &slot_a, &slot_b, in_use, 2);
    EXPECT_EQ(slot_b, nullptr);
    dhash2_clean_old_after_rehash_for_memobj(nullptr, &slot_a);
    EXPECT_EQ(slot_a, nullptr);
}

TEST(DHashRehash, RegionHeapAndPoolKinds)
{
    void* slot_a = nullptr;
    void* slot_b = nullptr;
    int32_t in_use = 0;
    uint32_t cells = 1000;
    zq_hash_table* h1 = dhash2_extend_low(nullptr, &cells, &slot_a, &slot_b, 3, &in_use);
    ASSERT_NE(h1, nullptr);
    EXPECT_EQ(in_use, 2);
    EXPECT_TRUE(mem_heap_is_in_heap(static_cast<mem_heap*>(slot_a), h1->cells));
    zq_hash_table* h2 = dhash2_extend_low(nullptr, &cells, &slot_a, &slot_b, 3, &in_use);
    ASSERT_NE(h2, nullptr);
    EXPECT_EQ(in_use, 1);
    dhash2_clean_old_after_rehash(nullptr, &slot_a, &slot_b, in_use, 3);
    EXPECT_EQ(slot_a, nullptr);
    dhash2_clean_old_after_rehash_for_heap(nullptr, &slot_b);
    EXPECT_EQ(slot_b, nullptr);

    /* Pool kind: slots untouched by the extension; the owner parks the old
       table in the slot that the clean-up releases. */
    cells = 10;
    // An arbitrary value that neither slot uses, so that any write by the pool kind would show.
    in_use = 7;
    zq_hash_table* p = dhash2_extend_low(nullptr, &cells, &slot_a, &slot_b, 0, &in_use);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->n_cells, zq_hash_find_prime(20));
    EXPECT_EQ(in_use, 7);
    EXPECT_EQ(slot_a, nullptr);
    EXPECT_EQ(slot_b, nullptr);
    slot_a = p;
    dhash2_clean_old_after_rehash(nullptr, &slot_a, &slot_b, 1, 0);
    EXPECT_EQ(slot_a, nullptr);
    // Twice this count is 2^32, which does not fit in 32 bits, so no table is made.
    cells = 0x80000000u;
    EXPECT_EQ(dhash2_extend_low(nullptr, &cells, &slot_a, &slot_b, 2, &in_use), nullptr);
}

}  // namespace
