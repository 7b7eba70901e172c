/* The allocation interface: general allocation with and without share
   pools, memory objects of every kind (heap, pool, heap backed by a pool),
   moving their charge between owners, and the stack of reusable pool
   objects. */
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fake_mem_host.h"
#include "log_capture.h"
#include "temp_dir.h"
#include "os/mem_heap.h"
#include "os/mem_obj.h"
#include "os/mem_pool.h"
#include "os/share_pool.h"

namespace {

using ziz_test::FakeMemHost;

// The function is left uninstrumented and never inlined, so a deliberate write onto a guard byte
// reaches memory and the pool's own check gets to find it. An instrumented write would stop the
// process in AddressSanitizer first.
__attribute__((no_sanitize_address, noinline)) void obj_raw_poke(void* p, uint8_t v)
{
    *static_cast<volatile uint8_t*>(p) = v;
}

/* Share pools for one test, ended through mem_pools_free. */
struct SharePools {
    explicit SharePools(uint64_t total_mb = 60, uint32_t count = 2)
    {
        // A failed creation leaves null in first and is not reported here, so a test that relies
        // on the pools has to look at first itself.
        first = mem2_share_pool_create_2(nullptr, total_mb, 0, 1, 0, count);
    }
    // This also runs when a failed ASSERT leaves the test early, so the global share pools do not
    // leak into the next test. SharePoolsServeInTurn ends the pools by hand as well, which makes
    // this a second call with none left.
    ~SharePools() { mem_pools_free(nullptr); }
    mem2_pool* first;
};

TEST(MemAlloc, WithoutSharePoolsBlocksComeFromTheOsWithAHeader)
{
    // The share pools are process-wide. If an earlier test had left them set, the block would come
    // from a pool and the null pool and OS flag expected below would not hold.
    ASSERT_EQ(g_share_pool, nullptr);
    auto* p = static_cast<uint8_t*>(mem_malloc_ex(nullptr, 100, "client.c", 12));
    ASSERT_NE(p, nullptr);
    memset(p, 0xAB, 100);
    mem2_blk_hdr* hdr = mem2_blk_get(p);
    EXPECT_EQ(hdr->pool, nullptr);
    /* The caller's length counts the 16-byte protect prefix. */
    EXPECT_EQ(hdr->n, 116u);
    // 56 bytes of header, the 116 counted bytes and a 4-byte tail canary make 176.
    EXPECT_EQ(hdr->blk_size, 176u);
    EXPECT_NE(hdr->magic, 0);
    mem2_pool* pool = nullptr;
    EXPECT_EQ(mem2_from_flag_get(p, &pool), MEM2_FROM_OS);
    mem_free(nullptr, p);
    mem_free(nullptr, nullptr);

    char* copy = mem_strdup(nullptr, "client text", "client.c", 20);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "client text");
    EXPECT_EQ(mem_strdup(nullptr, nullptr, "client.c", 21), nullptr);
    // The arguments after the block are the new size, then the old one: 12 is the 11 characters of
    // the text plus its terminator, so the string comes over whole. From here only grown may be
    // used or freed.
    auto* grown = static_cast<char*>(mem_realloc_ex(nullptr, copy, 4000, 12, "client.c", 22));
    ASSERT_NE(grown, nullptr);
    EXPECT_STREQ(grown, "client text");
    EXPECT_EQ(mem2_blk_get(grown)->n, 4016u);
    mem_free(nullptr, grown);
}

TEST(MemAlloc, SharePoolsServeInTurn)
{
    // The host is declared before the pools so that it is destroyed after them and is still there
    // when their destructor ends them.
    FakeMemHost host;
    SharePools pools;
    ASSERT_NE(pools.first, nullptr);
    ASSERT_EQ(g_n_share_pools, 2u);
    std::set<mem2_pool*> seen;
    std::vector<void*> blocks;
    // Four requests go to two pools. The set keeps each pool once, so the comparison below demands
    // that both have served, not that they alternate strictly.
    for (int i = 0; i < 4; ++i) {
        void* p = mem_malloc_ex(nullptr, 64, "s.c", 1);
        ASSERT_NE(p, nullptr);
        seen.insert(mem2_blk_get(p)->pool);
        blocks.push_back(p);
    }
    EXPECT_EQ(seen, (std::set<mem2_pool*>{g_share_pools[0], g_share_pools[1]}));

    // ext starts at 1 so that the later check for 0 shows that the call wrote it.
    uint64_t total = 0, reserved = 0, os_bytes = 1, ext = 1;
    EXPECT_EQ(mem_pool_size(nullptr, &total, &reserved, &os_bytes, &ext), 0);
    EXPECT_EQ(total, g_share_pools[0]->org_size + g_share_pools[1]->org_size + ext);
    EXPECT_EQ(reserved, g_share_pools[0]->reserved + g_share_pools[1]->reserved);
    EXPECT_EQ(ext, 0u);
    for (void* p : blocks)
        mem_free(nullptr, p);

    /* An object over a share pool leaves the pool alive when destroyed. */
    rt_memobj obj;
    // With a null target the pool kind picks one of the global share pools. The object only
    // borrows it, so the destroy must not end a pool that others still use.
    rt_memobj_init(&obj, RT_MEMOBJ_POOL, nullptr);
    ASSERT_NE(obj.target, nullptr);
    EXPECT_TRUE(mem2_pool_is_global_share(static_cast<mem2_pool*>(obj.target)));
    rt_memobj_destroy(nullptr, &obj);
    void* p = mem_malloc_ex(nullptr, 64, "s.c", 2);
    EXPECT_NE(p, nullptr);
    mem_free(nullptr, p);

    // The count is compared with its value just before, so earlier calls do not matter. Ending two
    // pools must reach the host as one call, not one per pool.
    int64_t before = host.calls(FakeMemHost::PoolsFree);
    EXPECT_EQ(mem_pools_free(nullptr), 1);
    EXPECT_EQ(host.calls(FakeMemHost::PoolsFree), before + 1);
    EXPECT_EQ(g_share_pool, nullptr);
}

// A plain function pointer carries no context, so fake_status leaves its arguments here for the
// test to read.
int32_t g_status_args[8];
int32_t fake_status(void* a1, void* a2, void* a3, void* a4, void* a5, void* a6, void* a7, void* a8)
{
    void* args[8] = {a1, a2, a3, a4, a5, a6, a7, a8};
    for (int i = 0; i < 8; ++i)
        g_status_args[i] = static_cast<int32_t>(reinterpret_cast<intptr_t>(args[i]));
    return 42;
}

TEST(MemAlloc, StatusQueryGoesToTheHook)
{
    // The hook table is global and is put back on the last line. The checks between are all
    // EXPECT, which do not return early, so that line is reached even after a failure.
    mem_hook saved = global_mem_hook;
    mem_dll_hook_init(nullptr, nullptr, nullptr);
    auto v = [](intptr_t i) { return reinterpret_cast<void*>(i); };
    // With no status function installed the answer is -1, which cannot be confused with the 42 of
    // fake_status.
    EXPECT_EQ(mem_sys_get_status_low(v(1), v(2), v(3), v(4), v(5), v(6), v(7), v(8)), -1);
    mem_dll_hook_init(fake_status, nullptr, nullptr);
    EXPECT_EQ(mem_sys_get_status_low(v(1), v(2), v(3), v(4), v(5), v(6), v(7), v(8)), 42);
    // The argument at index i was sent as i + 1, so a swapped or dropped argument shows up.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(g_status_args[i], i + 1);
    global_mem_hook = saved;
}

TEST(MemAlloc, RetiredEntriesAnswerTheirConstants)
{
    EXPECT_EQ(mem_pool_free(), 1);
    EXPECT_EQ(mem_pool_create(), 1);
    EXPECT_EQ(mem_pools_create(), 1);
    EXPECT_EQ(mem_pool_mon_collect_node(), 100);
    // Seven answers are joined with OR, so the result is 0 only if each of them is 0. A failure
    // here does not tell which one differed.
    EXPECT_EQ(mem_pools_get() | mem_is_overflow() | mem_pool_enable_mem_mon() | mem_pool_in_mon() |
                  mem_pool_exist() | rt_memobj_is_public() | rt_memobj_create_for_heap_top_low(),
              0);
}

TEST(MemObj, HeapKindServesFromItsHeapAndLivesInIt)
{
    FakeMemHost host;
    int owner = 0;
    rt_memobj* obj = rt_memobj_heap_create_fast_ex(nullptr, &owner, 1000, nullptr, 1, "h.c", 3);
    ASSERT_NE(obj, nullptr);
    mem_heap* heap = rt_mem_get_heap(obj);
    ASSERT_NE(heap, nullptr);
    EXPECT_TRUE(rt_mem_is_heap(obj));
    EXPECT_EQ(obj->kind, RT_MEMOBJ_HEAP);
    // The object's record lies in the very heap it manages, so destroying the object also ends the
    // memory obj points to.
    EXPECT_TRUE(mem_heap_is_in_heap(heap, obj));
    EXPECT_EQ(heap->reg, nullptr);
    EXPECT_EQ(rt_memobj_is_zero_init(obj), 1);
    // The heap has one block at this point, so that block's length is the whole charge. After
    // further allocations the test compares with heap->total instead.
    EXPECT_EQ(host.charged(&owner), static_cast<int64_t>(heap->len));

    // The top is read before the allocation, because the next block must start exactly there.
    void* top = rt_memobj_get_heap_top(obj);
    auto* p = static_cast<uint8_t*>(obj->alloc(nullptr, obj->target, 300, "h.c", 4));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, top);
    EXPECT_EQ(p[299], 0);
    char* text = rt_memobj_strdup(nullptr, obj, "kept in the heap");
    EXPECT_STREQ(text, "kept in the heap");
    EXPECT_TRUE(mem_heap_is_in_heap(heap, text));
    EXPECT_EQ(rt_memobj_size_used(obj), mem_heap_get_used(heap));
    EXPECT_EQ(rt_memobj_current_size_used(obj), mem_heap_get_used(heap));
    uint64_t out = 0;
    // The heap kind answers 1 even for 1 GiB, far more than the 1,000 bytes it was created with.
    EXPECT_EQ(rt_memobj_has_enough_space(nullptr, obj, 1 << 30, &out), 1);
    EXPECT_EQ(rt_memobj_validate(nullptr, obj), 1);
    EXPECT_EQ(rt_memobj_validate(nullptr, nullptr), 1);

    int other = 0;
    // The call returns the previous owner and moves the whole charge: the old owner drops to 0 and
    // the new one carries everything the heap holds.
    EXPECT_EQ(rt_memobj_set_stmt(nullptr, obj, &other), &owner);
    EXPECT_EQ(host.charged(&owner), 0);
    EXPECT_EQ(host.charged(&other), static_cast<int64_t>(heap->total));
    rt_memobj_destroy(nullptr, obj);
    EXPECT_EQ(host.charged(&other), 0);
}

TEST(MemObj, FastHeapKindUsesItsFixedPosition)
{
    alignas(8) static uint8_t buffer[2048];
    rt_memobj* base = rt_memobj_heap_create_fast_ex(nullptr, nullptr, sizeof buffer, buffer, 0,
                                                    "b.c", 1);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(rt_mem_get_heap(base)), buffer);
    // Both objects manage the same heap in the static buffer, so only one of them is destroyed at
    // the end.
    rt_memobj* fast = rt_memobj_create_ex(nullptr, RT_MEMOBJ_HEAP_FAST, base->target, "b.c", 2);
    ASSERT_NE(fast, nullptr);
    EXPECT_TRUE(rt_mem_is_heap(fast));
    EXPECT_EQ(fast->alloc, rt_mem_heap_alloc_fast);
    // The fast kind has no free function at all, so code that works with any kind of object must
    // test the pointer before calling it.
    EXPECT_EQ(fast->free, nullptr);
    EXPECT_NE(fast->alloc(nullptr, fast->target, 16, "ignored.c", 9), nullptr);
    // A heap object cannot be made without a heap. The pool kind differs: rt_memobj_init finds a
    // share pool for a null target.
    EXPECT_EQ(rt_memobj_create_ex(nullptr, RT_MEMOBJ_HEAP, nullptr, "b.c", 3), nullptr);
    rt_memobj_destroy(nullptr, fast);
    EXPECT_EQ(rt_mem_get_heap(nullptr), nullptr);
}

TEST(MemObj, HeapOverAPoolSourceTakesItsBlocksFromThePool)
{
    rt_memobj* pool_obj = rt_memobj_mem2_pool_create_low(nullptr, nullptr, "SRC", 1 << 16, 1 << 16,
                                                         0, 0, 0, nullptr, "p.c", 1);
    ASSERT_NE(pool_obj, nullptr);
    auto* pool = static_cast<mem2_pool*>(pool_obj->target);
    // The heap's blocks lie in the source pool, so pool_obj has to outlive obj and is destroyed
    // after it.
    rt_memobj* obj = rt_memobj_heap_create_ex(nullptr, pool_obj, 500, "p.c", 2);
    ASSERT_NE(obj, nullptr);
    mem_heap* heap = rt_mem_get_heap(obj);
    EXPECT_EQ(mem2_blk_get(heap)->pool, pool);
    EXPECT_TRUE(heap->zero_fill);
    // 20 requests of 1,000 bytes cannot fit a heap created for 500, so it must chain further
    // blocks. The walk below then checks that each one came from the pool.
    for (int i = 0; i < 20; ++i)
        ASSERT_NE(obj->alloc(nullptr, obj->target, 1000, "p.c", 3), nullptr);
    for (mem_heap* b = heap; b != nullptr; b = b->next)
        EXPECT_EQ(mem2_blk_get(b)->pool, pool);
    EXPECT_EQ(mem_heap_mem_overflow(heap), 0);
    EXPECT_EQ(obj->overflow(obj->target), 0);
    uint32_t allocs = pool->n_alloc;
    rt_memobj_destroy(nullptr, obj);
    // Everything the heap took has gone back. The one block still allocated is the record of
    // pool_obj, which lives in its own pool.
    EXPECT_EQ(pool->n_free + 1, allocs);
    rt_memobj_destroy(nullptr, pool_obj);
}

TEST(MemObj, HeapReportsTheBackupPoolOnceABlockCameFromIt)
{
    ASSERT_NE(mem2_bak_pool_create(nullptr, 1, 0, 1, 1), nullptr);
    mem2_pool* pool = mem2_pool_create_low(nullptr, nullptr, "PRIVATE", 1 << 16, 1 << 16, 0, 0, 0,
                                           0, nullptr, "k.c", 1);
    ASSERT_NE(pool, nullptr);
    rt_memobj source;
    rt_memobj_init_for_vm(&source, RT_MEMOBJ_POOL, pool);
    // The heap keeps using source for its later blocks, so source must outlive the heap, and
    // changing source.target redirects the next block.
    mem_heap* heap = mem_heap_create_low2(nullptr, nullptr, &source, 100, nullptr, "k.c", 2, 0, 0);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(mem_heap_mem_overflow(heap), 0);
    /* The next block comes from the backup pool's first area. */
    source.target = g_bak_pool;
    ASSERT_NE(mem_heap_alloc_low(nullptr, heap, 1000, 0, "k.c", 3), nullptr);
    ASSERT_EQ(heap->n_blocks, 2);
    EXPECT_TRUE(heap->current->is_bak);
    EXPECT_EQ(mem_heap_mem_overflow(heap), 1);
    rt_memobj obj;
    // This object is only wrapped around the heap to ask it through the overflow pointer. The heap
    // is freed directly below, so obj is not destroyed as well.
    rt_memobj_init(&obj, RT_MEMOBJ_HEAP, heap);
    EXPECT_EQ(obj.overflow(obj.target), 1);
    // The heap holds blocks from both the private and the backup pool, so it must be freed before
    // either of them ends.
    mem_heap_free(nullptr, heap);
    mem2_pool_destroy(nullptr, pool);
    mem2_share_bak_pools_destroy(nullptr);
    EXPECT_EQ(g_bak_pool, nullptr);
}

/* The registry's check walks every registered heap and runs the pool's
   own canary check on blocks taken from the share pools. */
TEST(MemObjDeathTest, RegistryCheckFindsADamagedSharePoolBlock)
{
    // The threadsafe style runs the test binary again for the child, instead of going on from a
    // bare fork of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ziz_test::TempDir dir;
    ziz_test::LogCapture log;
    std::string dump = dir.file("heap.dmp");
    log.expect_halt(
        [&dump] {
            mem2_set_dump_path(dump.c_str());
            // With a single share pool the heap's block has to come from pools.first, the pool
            // whose check level is set on the next line.
            SharePools pools(60, 1);
            mem2_pool_set_check(pools.first, 0, 1);
            mem_sess_settings settings{};
            settings.heap_check_level = 2;
            mem_sess sess{};
            sess.settings = &settings;
            mem_ctx ctx{&sess, nullptr};
            mem_heap_lst_init(&ctx, 1);
            mem_heap* heap = mem_heap_create_low(&ctx, nullptr, nullptr, 0, nullptr, "x.c", 1, 0);
            // Exit code 3 marks a failed setup: a heap outside the registry would never be visited
            // by the check. Code 4 below marks damage that went unnoticed.
            if (heap == nullptr || !mem_heap_in_lst(heap))
                _exit(3);
            mem_heap_list_check();
            /* Past the pool's tail canary: healthy blocks pass, this one stops. */
            obj_raw_poke(reinterpret_cast<uint8_t*>(heap) + heap->len, 0x55);
            mem_heap_list_check();
            _exit(4);
        },
        "mem2 magic check failed! system halt!");
}

TEST(MemObj, PoolKindAllocatesAndFreesThroughThePool)
{
    FakeMemHost host;
    int owner = 0;
    rt_memobj* obj = rt_memobj_vpool_create_ex(nullptr, &owner, 100000, "v.c", 5, 0);
    ASSERT_NE(obj, nullptr);
    auto* pool = static_cast<mem2_pool*>(obj->target);
    EXPECT_STREQ(mem2_pool_get_name(pool), "RT_MEMOBJ_VPOOL");
    // The target is 32 MiB, not the 100,000 bytes asked for. Those show in the extension size,
    // which is the next power of two, 131,072.
    EXPECT_EQ(pool->size_target, 33554432u);
    EXPECT_EQ(pool->extend_size, 131072u);
    EXPECT_FALSE(rt_mem_is_heap(obj));
    EXPECT_EQ(rt_memobj_get_heap_top(obj), nullptr);
    EXPECT_EQ(rt_memobj_is_zero_init(obj), 0);

    uint64_t before = pool->reserved;
    void* p = obj->alloc(nullptr, obj->target, 5000, "v.c", 6);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mem2_blk_get(p)->pool, pool);
    EXPECT_GT(pool->reserved, before);
    // The two size queries read different counters: the current size follows reserved and falls
    // with a free, while the other reports the pool's peak.
    EXPECT_EQ(rt_memobj_current_size_used(obj), pool->reserved);
    EXPECT_EQ(rt_memobj_size_used(obj), pool->peak_size);
    obj->free(nullptr, obj->target, p);
    EXPECT_EQ(pool->reserved, before);
    uint64_t out = 0;
    EXPECT_EQ(rt_memobj_has_enough_space(nullptr, obj, 100, &out), 1);
    EXPECT_EQ(out, 100u);

    int other = 0;
    // The owner is charged for all memory the pool holds, used or not, so the amount moved is
    // total_size and not reserved.
    int64_t size = static_cast<int64_t>(pool->total_size);
    EXPECT_EQ(host.charged(&owner), size);
    EXPECT_EQ(rt_memobj_set_stmt(nullptr, obj, &other), &owner);
    EXPECT_EQ(host.charged(&owner), 0);
    EXPECT_EQ(host.charged(&other), size);
    EXPECT_EQ(rt_memobj_set_stmt(nullptr, obj, nullptr), &other);
    EXPECT_EQ(host.charged(&other), 0);

    char* text = rt_memobj_strdup(nullptr, obj, "pool text");
    EXPECT_STREQ(text, "pool text");
    rt_memobj_clear(nullptr, obj);
    // The clear has dropped every block, the record of obj and text included, so neither old
    // pointer may be used from here on.
    EXPECT_EQ(pool->n_alloc, 0u);
    /* The object lived in its pool: re-create one to destroy it. */
    obj = rt_memobj_create_ex(nullptr, RT_MEMOBJ_POOL, pool, "v.c", 7);
    ASSERT_NE(obj, nullptr);
    rt_memobj_destroy(nullptr, obj);
}

/* A heap with a first block of 1,000 bytes and a private pool, the two
   halves of a dual object that the test destroys. */
class DualObject : public testing::Test {
protected:
    void SetUp() override
    {
        heap = mem_heap_create_low2(nullptr, nullptr, nullptr, 1000, nullptr, "d.c", 1, 0, 0);
        pool = mem2_pool_create_low(nullptr, nullptr, "DUAL", 1 << 16, 1 << 16, 0, 0, 0, 0,
                                    nullptr, "d.c", 2);
        ASSERT_NE(heap, nullptr);
        ASSERT_NE(pool, nullptr);
    }
    mem_heap* heap = nullptr;
    mem2_pool* pool = nullptr;
};

TEST_F(DualObject, FillsItsHeapBlockThenUsesThePool)
{
    rt_memobj dual;
    rt_memobj_dual_init(&dual, heap, pool);
    rt_memobj obj;
    rt_memobj_init_for_vm(&obj, RT_MEMOBJ_DUAL, &dual);
    // The dual object is its own target, so it must stay at its address while in use; a copy would
    // still point to the original.
    EXPECT_EQ(obj.target, &obj);
    EXPECT_EQ(obj.heap, heap);
    EXPECT_EQ(obj.pool, pool);
    EXPECT_TRUE(heap->no_growth);
    EXPECT_FALSE(rt_mem_is_heap(&obj));

    std::vector<void*> in_heap, in_pool;
    // 40 blocks of 104 bytes need 4,160 bytes, more than the heap's single block holds, so the
    // later ones must come from the pool.
    for (int i = 0; i < 40; ++i) {
        void* p = obj.alloc(nullptr, obj.target, 100, "d.c", 3);
        ASSERT_NE(p, nullptr);
        (mem_heap_is_in_heap(heap, p) ? in_heap : in_pool).push_back(p);
    }
    EXPECT_EQ(heap->n_blocks, 1);
    // Each 100-byte request is rounded up to 104, a multiple of 8. The heap must be filled as far
    // as whole blocks fit before the pool is asked.
    EXPECT_EQ(in_heap.size(), (heap->len - MEM_HEAP_HDR_SIZE) / 104);
    ASSERT_FALSE(in_pool.empty());
    EXPECT_EQ(mem2_blk_get(in_pool[0])->pool, pool);
    EXPECT_EQ(rt_memobj_size_used(&obj), mem_heap_get_used(heap) + pool->peak_size);
    EXPECT_EQ(rt_memobj_current_size_used(&obj), mem_heap_get_used(heap) + pool->reserved);

    uint32_t frees = pool->n_free;
    // Free has to tell the halves apart by address: a heap block must leave the pool's counters
    // alone, a pool block must go back to the pool.
    obj.free(nullptr, obj.target, in_heap[0]);
    EXPECT_EQ(pool->n_free, frees);
    uint64_t reserved = pool->reserved;
    obj.free(nullptr, obj.target, in_pool[0]);
    EXPECT_EQ(pool->n_free, frees + 1);
    EXPECT_LT(pool->reserved, reserved);
    EXPECT_EQ(obj.overflow(obj.target), 0);
    pool->overflow = 1;
    EXPECT_EQ(obj.overflow(obj.target), 1);
    pool->overflow = 0;

    // obj is on the stack, so it survives the clear and can still be destroyed, unlike an object
    // whose record lies in its pool.
    rt_memobj_clear(nullptr, &obj);
    EXPECT_EQ(heap->used, MEM_HEAP_HDR_SIZE);
    EXPECT_EQ(pool->n_alloc, 0u);
    rt_memobj_destroy(nullptr, &obj);
}

TEST_F(DualObject, OverABufferPageHeapAsksThePoolFirst)
{
    heap->buf_page_allowed = 1;
    rt_memobj obj;
    rt_memobj_dual_init(&obj, heap, pool);
    void* p = obj.alloc(nullptr, obj.target, 100, "d.c", 3);
    EXPECT_EQ(mem2_blk_get(p)->pool, pool);
    // The heap has room for the 100 bytes, yet its use stays at the bare header, which shows that
    // the pool was asked first.
    EXPECT_EQ(mem_heap_get_used(heap), MEM_HEAP_HDR_SIZE);
    obj.free(nullptr, obj.target, p);
    rt_memobj_destroy(nullptr, &obj);
}

TEST(MemGsa, KeepsClearedPoolsForTheNextOwner)
{
    FakeMemHost host;
    EXPECT_EQ(mem2_gsa_init(nullptr, 0), 0);
    EXPECT_EQ(mem2_memobj_alloc_from_gsa(nullptr, nullptr), nullptr);
    // Room for a single object makes the second give-back below a refusal.
    ASSERT_EQ(mem2_gsa_init(nullptr, 1), 1);
    int32_t inited = -1;
    EXPECT_EQ(mem2_gsa_sys_get(&inited), &g_mem2_gsa);
    EXPECT_EQ(inited, g_mem2_pool_sys_inited);

    int first_owner = 0, second_owner = 0;
    rt_memobj* a = rt_memobj_mem2_pool_create_low(nullptr, &first_owner, "STMT", 1 << 16, 1 << 16,
                                                  0, 0, 0, nullptr, "g.c", 1);
    rt_memobj* b = rt_memobj_mem2_pool_create_low(nullptr, nullptr, "STMT", 1 << 16, 1 << 16, 0, 0,
                                                  0, nullptr, "g.c", 2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    auto* pool_a = static_cast<mem2_pool*>(a->target);
    // The blocks are left allocated on purpose, so that giving the object back has to clear them.
    for (int i = 0; i < 10; ++i)
        ASSERT_NE(a->alloc(nullptr, a->target, 500, "g.c", 3), nullptr);
    EXPECT_GT(host.charged(&first_owner), 0);

    EXPECT_EQ(mem2_memobj_free_to_gsa(nullptr, a), 1);
    EXPECT_EQ(g_mem2_gsa.count, 1u);
    EXPECT_EQ(host.charged(&first_owner), 0);
    EXPECT_EQ(pool_a->n_alloc, 1u); /* only the kept record */

    rt_memobj before = *b;
    EXPECT_EQ(mem2_memobj_free_to_gsa(nullptr, b), 0);
    // A refused object must come back byte for byte unchanged and still work. It stays with the
    // caller, who has to destroy it.
    EXPECT_EQ(memcmp(&before, b, sizeof before), 0);
    EXPECT_NE(b->alloc(nullptr, b->target, 10, "g.c", 4), nullptr);
    rt_memobj_destroy(nullptr, b);

    rt_memobj* again = mem2_memobj_alloc_from_gsa(nullptr, &second_owner);
    ASSERT_NE(again, nullptr);
    // The same pool is handed out again and its whole size is charged to the new owner.
    EXPECT_EQ(again->target, pool_a);
    EXPECT_EQ(pool_a->host_data, &second_owner);
    EXPECT_EQ(host.charged(&second_owner), static_cast<int64_t>(pool_a->total_size));
    EXPECT_EQ(g_mem2_gsa.count, 0u);
    EXPECT_EQ(mem2_memobj_alloc_from_gsa(nullptr, nullptr), nullptr);

    EXPECT_EQ(mem2_memobj_free_to_gsa(nullptr, again), 1);
    EXPECT_EQ(mem2_gsa_deinit(nullptr), 1);
    EXPECT_EQ(g_mem2_gsa.on, 0);
    EXPECT_EQ(host.charged(&second_owner), 0);
}

}  // namespace
