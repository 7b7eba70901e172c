/* Tests of the guarded memory pools: block layout and canaries, growth by
   doubling extensions, extra areas given back, targets, dedicated blocks
   and the backup pool, the accounting to owner and session through the
   pool hooks, the damage dump and halt, and a randomized model check. */
#include "os/mem_pool.h"
#include "base/sanitizers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "fake_mem_host.h"
#include "log_capture.h"
#include "os/os_memory.h"
#include "os/share_pool.h"
#include "os/tlsf.h"
#include "seam.h"
#include "temp_dir.h"
#include "wait.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/asan_interface.h>
#endif

namespace {

using ziz_test::FakeMemHost;

/* Guard bytes are poisoned under AddressSanitizer; the tests reach them
   as the damage they simulate would. */
void unpoison(void* p, size_t n)
{
#ifdef __SANITIZE_ADDRESS__
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}

bool is_poisoned(void* p)
{
#ifdef __SANITIZE_ADDRESS__
    return __asan_address_is_poisoned(p) != 0;
#else
    (void)p;
    // Without AddressSanitizer nothing can be poisoned, so the answer is true and checks that
    // expect poison pass in every build.
    return true;
#endif
}

uint8_t* at(void* p, uint64_t off) { return static_cast<uint8_t*>(p) + off; }

// The canary depends on the header's address: bits 8 to 23 plus a constant. A header at 0x12345678
// gives 0x3456 + 0x786723 = 0x789B79, so the value checks a block only at its own place.
int32_t expected_magic(const void* hdr)
{
    return static_cast<int32_t>((reinterpret_cast<uintptr_t>(hdr) >> 8) & 0xFFFF) + 0x786723;
}

int32_t read_tail(mem2_blk_hdr* h)
{
    // The tail canary follows the counted bytes directly: for a 100-byte request n is 116 and the
    // tail starts at offset 172. n can be any number, so the tail may be unaligned and is read
    // with memcpy.
    uint8_t* tail = at(h, 56 + h->n);
    unpoison(tail, 4);
    int32_t m;
    memcpy(&m, tail, 4);
    return m;
}

std::vector<uint64_t> extension_lengths(mem2_pool* p)
{
    std::vector<uint64_t> out;
    for (mem2_ext_node* e = p->ext_first; e != nullptr; e = e->next)
        out.push_back(e->length);
    return out;
}

uint64_t extension_sum(mem2_pool* p)
{
    uint64_t s = 0;
    for (mem2_ext_node* e = p->ext_first; e != nullptr; e = e->next)
        s += e->dedicated ? e->length - 56 : e->length;
    // A dedicated block enters the pool's total_size without the 56 bytes of its list node, so
    // they are taken off here to make the sum comparable.
    return s;
}

/* A block of a level-2 pool with room for the slack record: the freed
   middle one of three blocks is handed out whole to a smaller request. */
void* slack_block(mem_ctx* ctx, mem2_pool* p)
{
    mem2_malloc_ex(ctx, p, 200, 0, "f", 1);
    void* b = mem2_malloc_ex(ctx, p, 200, 0, "f", 1);
    // The third block keeps b apart from the free rest of the area. Without it the freed b would
    // merge with that rest and the next request would be cut to size, leaving no slack.
    mem2_malloc_ex(ctx, p, 200, 0, "f", 1);
    mem2_free(ctx, b);
    // At level 2, 150 bytes need 150 + 16 + 56 + 4 = 226, rounded up to 232, while the hole has
    // 280. The 48 bytes left over stay with the block as slack.
    void* a = mem2_malloc_ex(ctx, p, 150, 0, "f", 1);
    EXPECT_EQ(a, b);
    return a;
}

class PoolTest : public testing::Test {
protected:
    void SetUp() override
    {
        mem2_set_dump_path(dir.file("vidudiraze.dmp").c_str());
        settings.mem_limit_mb = 1024;
        session.settings = &settings;
        ctx.session = &session;
    }
    void TearDown() override
    {
        // These settings are process-wide, and a failed ASSERT can leave a test before it puts
        // them back, so they are reset here for the next test.
        mem2_set_dump_path(nullptr);
        g_mem2_pool_clear_flag = 0;
        mem2_set_pool_extend_mode(0);
        seam.restore();
    }
    // A target of 0 means no target. The pool is created with an owner, so its size is charged
    // both to that owner and to the session.
    mem2_pool* make(uint64_t size, uint64_t target = 0, int32_t hard = 0, int32_t shared = 0)
    {
        return mem2_pool_create_low(&ctx, &owner, "TEST POOL", size, 65536, target, shared, 0, hard,
                                    nullptr, "pool_test", 1);
    }
    /* The pool's charge as the owner and the session see it. */
    void expect_charged(mem2_pool* p)
    {
        EXPECT_EQ(host.charged(&owner), static_cast<int64_t>(p->total_size));
        EXPECT_EQ(session.mem_used, static_cast<int64_t>(p->total_size));
    }

    ziz_test::TempDir dir;
    FakeMemHost host;
    mem_sess_settings settings{};
    mem_sess session{};
    mem_ctx ctx{};
    int owner = 0;
    ziz_test::ScopedSeam seam;
};

TEST_F(PoolTest, BlockHeaderCanaryAndProtectPrefix)
{
    mem2_pool* p = make(1000);
    ASSERT_NE(p, nullptr);
    mem2_pool_set_check(p, 0, 1);
    char* a = static_cast<char*>(mem2_malloc_ex(&ctx, p, 100, 0, "f", 7));
    ASSERT_NE(a, nullptr);
    mem2_blk_hdr* h = mem2_blk_get(a);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(h) + 56 + 16, reinterpret_cast<uint8_t*>(a));
    EXPECT_EQ(h->n, 116u);
    EXPECT_EQ(h->pool, p);
    EXPECT_EQ(h->dedicated, 0);
    EXPECT_EQ(h->magic, expected_magic(h));
    // a + 100 is the first byte of the tail canary. This check must come before read_tail, which
    // lifts the poison from those bytes.
    EXPECT_TRUE(is_poisoned(a + 100));
    EXPECT_EQ(read_tail(h), h->magic);
    // The key starts at 1 so that the 0 below shows that the call wrote it; this pool is not
    // registered, so its blocks carry no key.
    uint64_t key = 1;
    EXPECT_EQ(h->blk_size, mem3_tlsf_block_size(h, &key));
    EXPECT_EQ(key, 0u);
    /* The protect prefix: the header's length and the block's start. */
    uint64_t copy;
    void* self;
    memcpy(&copy, a - 16, 8);
    memcpy(&self, a - 8, 8);
    EXPECT_EQ(copy, h->n);
    EXPECT_EQ(self, a - 16);
    EXPECT_EQ(mem2_from_flag_get(a, nullptr), MEM2_FROM_FIRST);
    // Filling all 100 bytes must leave the canary alone, or the free on the next line would halt.
    memset(a, 0x5A, 100);
    EXPECT_EQ(mem2_free(&ctx, a), 0);
    EXPECT_EQ(mem2_pool_destroy(&ctx, p), 0);
}

TEST_F(PoolTest, ZeroAndOversizedRequests)
{
    mem2_pool* p = make(1000);
    // A request for 0 bytes still gets a block of its own: the 16-byte prefix alone makes n = 16.
    // mem2_malloc_low adds no prefix, so there 0 stays 0 and is refused.
    void* z = mem2_malloc_ex(&ctx, p, 0, 0, "f", 1);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(mem2_blk_get(z)->n, 16u);
    EXPECT_EQ(mem2_malloc_low(&ctx, p, 0, "f", 1, 0), nullptr);
    // A size just below 4 GiB must be answered with null by both entries, with and without the
    // prefix.
    EXPECT_EQ(mem2_malloc_ex(&ctx, p, 0xFFFFFBFFull, 0, "f", 1), nullptr);
    EXPECT_EQ(mem2_malloc_low(&ctx, p, 0xFFFFFBFFull, "f", 1, 0), nullptr);
    mem2_free(&ctx, z);
    EXPECT_EQ(mem2_free(&ctx, nullptr), 0);
    mem2_pool_destroy(&ctx, p);
}

TEST_F(PoolTest, CreationSizesTargetsAndName)
{
    struct Case {
        uint64_t size, extend, target;
        uint64_t org, extend_size, size_target;
    };
    // The size has a floor of 65,536. The extension has the same floor and is rounded up to a
    // power of two, so 100,000 becomes 131,072 and 200,000 becomes 262,144. A target of 0 stays 0;
    // any other is raised to at least the pool's size, so 50,000 becomes 100,000 while 200,000
    // stays.
    const Case cases[] = {
        {1000, 0, 0, 65536, 65536, 0},
        {1000, 1000, 100, 65536, 65536, 65536},
        {100000, 100000, 50000, 100000, 131072, 100000},
        {100000, 65536, 200000, 100000, 65536, 200000},
        {65536, 200000, 65535, 65536, 262144, 65536},
    };
    for (const Case& c : cases) {
        mem2_pool* p = mem2_pool_create_low(&ctx, nullptr, "A NAME THAT IS LONGER THAN THIRTY-TWO",
                                            c.size, c.extend, c.target, 0, 0, 0, nullptr, "f", 1);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->org_size, c.org) << c.size;
        EXPECT_EQ(p->total_size, c.org);
        EXPECT_EQ(p->extend_size, c.extend_size) << c.extend;
        EXPECT_EQ(p->size_target, c.target == 0 ? 0 : c.size_target) << c.target;
        EXPECT_EQ(p->buf, reinterpret_cast<uint8_t*>(p) + 328);
        // The name is cut to its first 32 characters.
        EXPECT_EQ(std::string(mem2_pool_get_name(p)), "A NAME THAT IS LONGER THAN THIRT");
        // A fresh pool already counts the allocator's control structure as reserved. Tests that
        // follow reserved therefore take a base value after creation instead of starting from 0.
        EXPECT_EQ(p->reserved, static_cast<uint64_t>(MEM3_TLSF_CONTROL_SIZE));
        mem2_pool_destroy(&ctx, p);
    }
    EXPECT_STREQ(mem2_pool_get_name(nullptr), "NULL");
    EXPECT_EQ(mem2_pool_struct_size(), 328u);
}

TEST_F(PoolTest, CallerBufferPool)
{
    alignas(8) static uint8_t buffer[200000];
    /* A record needs natural alignment. */
    EXPECT_EQ(mem2_pool_create_low(&ctx, &owner, "CALLER", 100000, 65536, 0, 0, 0, 0, buffer + 4,
                                   "f", 1),
              nullptr);
    // The pool record takes the first 328 bytes of the buffer and the area gets the remaining
    // 199,672. The target of 1,000 is raised to the whole buffer, record included.
    mem2_pool* p = mem2_pool_create_low(&ctx, &owner, "CALLER", sizeof buffer, 65536, 1000, 0, 0,
                                        0, buffer, "f", 1);
    ASSERT_EQ(static_cast<void*>(p), static_cast<void*>(buffer));
    EXPECT_EQ(p->buf, buffer + 328);
    EXPECT_EQ(p->org_size, sizeof buffer - 328);
    EXPECT_EQ(p->size_target, sizeof buffer);
    /* Not charged to the owner or the session. */
    EXPECT_EQ(host.charged(&owner), 0);
    EXPECT_EQ(session.mem_used, 0);
    void* a = mem2_malloc_ex(&ctx, p, 1000, 0, "f", 1);
    ASSERT_NE(a, nullptr);
    /* It never falls back to dedicated blocks or the backup pool. */
    EXPECT_EQ(mem2_malloc_ex(&ctx, p, 300000, 0, "f", 1), nullptr);
    mem2_free(&ctx, a);
    mem2_pool_destroy(&ctx, p);
    EXPECT_EQ(session.mem_used, 0);
    EXPECT_EQ(host.charged(&owner), 0);
}

TEST_F(PoolTest, AccountingToTheByte)
{
    mem2_pool* p = make(1000);
    const uint64_t base = p->reserved;
    expect_charged(p);
    std::vector<void*> blocks;
    // The two counters measure different things: reserved grows by the whole block, while
    // requested grows by the caller's bytes plus the 16-byte prefix.
    uint64_t reserved = base, requested = 0;
    for (uint64_t n : {1u, 7u, 8u, 100u, 240u, 1000u, 5000u}) {
        void* b = mem2_malloc_ex(&ctx, p, n, 0, "f", 1);
        ASSERT_NE(b, nullptr);
        blocks.push_back(b);
        reserved += mem2_blk_get(b)->blk_size;
        requested += n + 16;
        /* A fresh pool cuts blocks to the size: header and length in 8s. */
        EXPECT_EQ(mem2_blk_get(b)->blk_size, (n + 16 + 56 + 7) / 8 * 8);
        EXPECT_EQ(p->reserved, reserved);
        EXPECT_EQ(p->requested, requested);
    }
    EXPECT_EQ(p->n_alloc, blocks.size());
    for (void* b : blocks)
        mem2_free(&ctx, b);
    EXPECT_EQ(p->reserved, base);
    EXPECT_EQ(p->requested, 0u);
    EXPECT_EQ(p->n_free, blocks.size());
    // Freeing the blocks does not lower the charge, because the pool keeps its area. Only the
    // destroy gives it back.
    expect_charged(p);
    mem2_pool_destroy(&ctx, p);
    EXPECT_EQ(host.charged(&owner), 0);
    EXPECT_EQ(session.mem_used, 0);
}

TEST_F(PoolTest, ExtensionsDoubleUpToTheirLimit)
{
    mem2_pool* p = make(1000);
    // Each call adds one extension, although the pool still has room for 1,000 bytes.
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(mem2_extend_if_necessary(&ctx, p, 1000), 0);
    // The first step is twice the 64 KiB extension size and each later one doubles the last. The
    // tenth reaches 64 MiB, and there the step stays.
    const std::vector<uint64_t> want = {128u << 10, 256u << 10, 512u << 10, 1u << 20, 2u << 20,
                                        4u << 20,  8u << 20,   16u << 20,  32u << 20, 64u << 20,
                                        64u << 20, 64u << 20};
    EXPECT_EQ(extension_lengths(p), want);
    EXPECT_EQ(p->total_size, 65536 + extension_sum(p));
    EXPECT_EQ(p->area_total, p->total_size);
    EXPECT_EQ(p->n_ext, 12u);
    EXPECT_EQ(p->peak_size, p->total_size);
    expect_charged(p);
    /* A need above the step: w + 4096 + 2^(m-5) - 1, a power of two below
       128 MiB, as it is above. */
    ASSERT_EQ(mem2_extend_if_necessary(&ctx, p, 70u << 20), 0);
    // For 70 MiB the added reserve is 2 MiB, which makes a little over 72 MiB, and the next power
    // of two is 128 MiB.
    EXPECT_EQ(p->ext_last->length, 128u << 20);
    ASSERT_EQ(mem2_extend_if_necessary(&ctx, p, 130u << 20), 0);
    // For 130 MiB the reserve is 4 MiB. The sum is above 128 MiB and is therefore used as it is,
    // not rounded to 256 MiB.
    EXPECT_EQ(p->ext_last->length, (130u << 20) + 4096 + (1u << 22) - 1);
    uint64_t total = 0;
    uint32_t count = 0;
    mem2_pool_extended(&ctx, p, &total, &count);
    EXPECT_EQ(count, 14u);
    EXPECT_EQ(total, extension_sum(p));
    mem2_pool_destroy(&ctx, p);
    EXPECT_EQ(host.charged(&owner), 0);
    EXPECT_EQ(session.mem_used, 0);
}

TEST_F(PoolTest, GrowthServesLargeRequestsAndClearKeepsOrdinaryExtensions)
{
    mem2_pool* p = make(1000);
    // 100,000 bytes cannot fit the first area of 65,536, so the block has to come from an
    // extension.
    void* a = mem2_malloc_ex(&ctx, p, 100000, 0, "f", 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(mem2_from_flag_get(a, nullptr), MEM2_FROM_EXTEND);
    EXPECT_EQ(extension_lengths(p), std::vector<uint64_t>{131072});
    // Only the start of an area counts: buf for the first one, and the byte after the 56-byte node
    // for an extension. An address 8 bytes further is refused.
    EXPECT_EQ(mem2_check_first_addr(p, p->buf), 1);
    EXPECT_EQ(mem2_check_first_addr(p, at(p->ext_first, 56)), 1);
    EXPECT_EQ(mem2_check_first_addr(p, at(p->ext_first, 64)), 0);
    mem2_free(&ctx, a);
    /* An ordinary extension stays when its area is free again. */
    EXPECT_EQ(p->extend_list_len, 1u);
    EXPECT_EQ(p->total_size, 65536u + 131072u);
    mem2_pool_clear(&ctx, p);
    EXPECT_EQ(p->extend_list_len, 1u);
    EXPECT_EQ(p->n_ext, 1u);
    EXPECT_EQ(p->total_size, 65536u + 131072u);
    EXPECT_EQ(p->requested, 0u);
    EXPECT_EQ(host.removed_pools(), std::vector<mem2_pool*>{p});
    expect_charged(p);
    /* The kept extension serves again. */
    a = mem2_malloc_ex(&ctx, p, 100000, 0, "f", 1);
    // The list still has one entry, so the request was served from the kept extension and no
    // second one was added.
    EXPECT_EQ(p->extend_list_len, 1u);
    mem2_free(&ctx, a);
    // With the flag set, the clear gives the ordinary extension back too and its charge with it,
    // leaving only the first area.
    g_mem2_pool_clear_flag = 1;
    mem2_pool_clear(&ctx, p);
    EXPECT_EQ(p->extend_list_len, 0u);
    EXPECT_EQ(p->total_size, 65536u);
    expect_charged(p);
    mem2_pool_destroy(&ctx, p);
    EXPECT_EQ(host.charged(&owner), 0);
}

TEST_F(PoolTest, ExtraExtensionIsReleasedWhenWhollyFree)
{
    // The mode has to be set before the pool is made, since the pool carries its own extend_mode,
    // which the test verifies next.
    mem2_set_pool_extend_mode(1);
    // The target equals the pool's size, so all growth goes beyond it and is counted as extra.
    mem2_pool* p = make(65536, 65536);
    ASSERT_EQ(p->extend_mode, 1);
    void* a = mem2_malloc_ex(&ctx, p, 50000, 0, "f", 1);
    // After a, at most 15,536 bytes of the first area are left, too few for b or c. Both therefore
    // land in one extra extension.
    void* b = mem2_malloc_ex(&ctx, p, 50000, 0, "f", 1);
    void* c = mem2_malloc_ex(&ctx, p, 20000, 0, "f", 1);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(mem2_from_flag_get(a, nullptr), MEM2_FROM_FIRST);
    EXPECT_EQ(mem2_from_flag_get(b, nullptr), MEM2_FROM_EXTRA);
    EXPECT_EQ(mem2_from_flag_get(c, nullptr), MEM2_FROM_EXTRA);
    EXPECT_EQ(p->total_size, 65536u + 131072u);
    expect_charged(p);
    // c still lives in the extension, so freeing b alone must not release it. Freeing c empties
    // it, and it goes back with its charge.
    mem2_free(&ctx, b);
    EXPECT_EQ(p->extend_list_len, 1u);
    mem2_free(&ctx, c);
    EXPECT_EQ(p->extend_list_len, 0u);
    EXPECT_EQ(p->total_size, 65536u);
    EXPECT_EQ(p->area_total, 65536u);
    EXPECT_EQ(p->n_ext, 0u);
    expect_charged(p);
    mem2_free(&ctx, a);
    mem2_pool_destroy(&ctx, p);
}

TEST_F(PoolTest, HardTargetRefusesEvenWithFreeMemory)
{
    mem2_pool* p = make(65536, 0, 1);
    /* An ordinary extension of 256 KiB, free again. */
    mem2_free(&ctx, mem2_malloc_ex(&ctx, p, 200000, 0, "f", 1));
    ASSERT_EQ(extension_lengths(p), std::vector<uint64_t>{262144});
    // The pool holds 65,536 + 262,144 = 327,680 bytes, so a target of 400,000 lies above its size
    // and is taken exactly.
    mem2_target_adjust(&ctx, p, 400000);
    ASSERT_EQ(p->size_target, 400000u);
    auto* a = static_cast<uint8_t*>(mem2_malloc_ex(&ctx, p, 250000, 0, "f", 1));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(p->requested, 250016u);
    // The hard target limits the requested bytes. mem2_malloc_ex2 adds no prefix, so 250,016 +
    // 149,985 = 400,001 is one byte too many.
    EXPECT_EQ(mem2_malloc_ex2(&ctx, p, 149985, "f", 1), nullptr);
    EXPECT_EQ(mem2_malloc_ex(&ctx, p, 20000, 0, "f", 1) != nullptr, true);
    EXPECT_EQ(mem2_malloc_ex2(&ctx, p, 129970, "f", 1), nullptr);
    // After the 20,000-byte block the count is 270,032. Adding 129,968 gives exactly 400,000,
    // which is still allowed, while the 129,970 before went over.
    void* c = mem2_malloc_ex2(&ctx, p, 129968, "f", 1);
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(p->requested, 400000u);
    /* A refused reallocation leaves the old block as it was. */
    memset(a, 0x11, 250000);
    EXPECT_EQ(mem2_realloc_ex(&ctx, p, a, 250001, 250000, "f", 1), nullptr);
    EXPECT_EQ(a[249999], 0x11);
    // c was allocated without the protect prefix, so it needs the matching free. mem2_free would
    // look for a prefix in front of it.
    mem2_free_without_protect(&ctx, c);
    void* r = mem2_realloc_ex(&ctx, p, a, 100, 250000, "f", 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(r)[99], 0x11);
    mem2_free(&ctx, r);
    mem2_pool_destroy(&ctx, p);
}

/* Fails every heap request above a size, so that only small ones work. */
void* small_malloc_only(size_t n) { return n > 150000 ? nullptr : malloc(n); }

TEST_F(PoolTest, NoGrowthFallsBackToDedicatedThenBackupPool)
{
    mem2_pool* p = make(1000);
    // An extension size of 0 turns growth off, so a request larger than the first area goes on to
    // a dedicated block.
    p->extend_size = 0;
    mem2_pool_set_check(p, 0, 1);
    void* d = mem2_malloc_ex(&ctx, p, 100000, 0, "f", 1);
    ASSERT_NE(d, nullptr);
    mem2_blk_hdr* h = mem2_blk_get(d);
    EXPECT_EQ(h->dedicated, 1);
    // A dedicated block is not rounded up: 100,016 + 56 + 4 = 100,076, where the 4 are the canary
    // of check level 1.
    EXPECT_EQ(h->blk_size, 100016u + 56 + 4);
    EXPECT_EQ(mem2_from_flag_get(d, nullptr), MEM2_FROM_EXTEND);
    EXPECT_EQ(p->n_dedicated, 1u);
    EXPECT_EQ(p->total_size, 65536u + h->blk_size);
    EXPECT_EQ(mem2_pool_is_overflow(p), 0);
    expect_charged(p);
    mem2_free(&ctx, d);
    EXPECT_EQ(p->total_size, 65536u);
    EXPECT_EQ(p->extend_list_len, 0u);
    expect_charged(p);

    /* The dedicated block cannot be had: the backup pool serves. */
    ASSERT_NE(mem2_bak_pool_create(nullptr, 1, 0, 1, 0), nullptr);
    seam.set<&ziz_sys_table::malloc>(small_malloc_only);
    void* b = mem2_malloc_ex(&ctx, p, 200000, 0, "f", 1);
    // The real malloc is put back before anything is checked, so the limit touches only the one
    // allocation under test.
    seam.restore();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(mem2_blk_get(b)->pool, g_bak_pool);
    EXPECT_EQ(mem2_is_from_bak_pool(b), 1);
    // The overflow mark is set on the pool that was asked, although the block belongs to the
    // backup pool.
    EXPECT_EQ(mem2_pool_is_overflow(p), 1);
    // The header names the owning pool, so the block finds its way back to the backup pool, which
    // therefore has to be destroyed after this free.
    mem2_free(&ctx, b);
    mem2_share_bak_pools_destroy(nullptr);
    mem2_pool_destroy(&ctx, p);
}

TEST_F(PoolTest, ExhaustedBackupPoolLogsAndAnswersNull)
{
    ziz_test::LogCapture log;
    mem2_pool* bak = mem2_bak_pool_create(nullptr, 1, 0, 1, 0);
    ASSERT_NE(bak, nullptr);
    seam.set<&ziz_sys_table::malloc>(small_malloc_only);
    // The request exceeds the backup pool's area and the limited malloc refuses any growth. There
    // is no further fallback, so the call returns null and logs once, with the caller's file and
    // line.
    EXPECT_EQ(mem2_malloc_ex2(&ctx, bak, 2000000, "here.c", 42), nullptr);
    seam.restore();
    EXPECT_EQ(log.lines_with("mem2_malloc_ex2(2000000) out of memory! file: here.c line: 42").size(),
              1u);
    mem2_share_bak_pools_destroy(nullptr);
}

TEST_F(PoolTest, OsBlocksCarryMagicAndExactSize)
{
    // With no pool the block comes straight from the OS. It is cut exactly and carries the canary,
    // hence 116 + 60 = 176 bytes and precisely 100 usable ones.
    void* a = mem2_malloc_ex(&ctx, nullptr, 100, 0, "f", 1);
    ASSERT_NE(a, nullptr);
    mem2_blk_hdr* h = mem2_blk_get(a);
    EXPECT_EQ(h->pool, nullptr);
    EXPECT_EQ(h->blk_size, 116u + 60);
    EXPECT_EQ(h->magic, expected_magic(h));
    EXPECT_EQ(mem2_from_flag_get(a, nullptr), MEM2_FROM_OS);
    EXPECT_EQ(mem2_avaiable_size(a), 100u);
    memset(a, 0x7E, mem2_avaiable_size(a));
    mem2_free(&ctx, a);
    EXPECT_EQ(mem2_avaiable_size(nullptr), 0u);
}

TEST_F(PoolTest, AvailableSizeIsWholeAndWritable)
{
    mem2_pool* p = make(1000);
    for (int level : {0, 1, 2}) {
        // The level changes only while no block is live, so each block is freed under the level it
        // was made with.
        mem2_pool_set_check(p, 0, level);
        for (uint64_t n : {1u, 30u, 300u}) {
            void* a = mem2_malloc_ex(&ctx, p, n, 0, "f", 1);
            uint64_t avail = mem2_avaiable_size(a);
            EXPECT_GE(avail, n);
            // What is usable is the block less header, prefix and canary. One byte at level 1
            // needs 77 and gets 80, so 4 bytes are usable.
            EXPECT_EQ(avail + 16 + 56 + (level > 0 ? 4 : 0), mem2_blk_get(a)->blk_size);
            // The whole reported size is written on purpose: at levels 1 and 2 the following free
            // would halt if it reached into the guard bytes.
            memset(a, 0xEE, avail);
            mem2_free(&ctx, a);
        }
    }
    mem2_pool_destroy(&ctx, p);
}

TEST_F(PoolTest, SlackCheckRecordAndFill)
{
    mem2_pool* p = make(1000);
    mem2_pool_set_check(p, 0, 2);
    void* a = slack_block(&ctx, p);
    mem2_blk_hdr* h = mem2_blk_get(a);
    EXPECT_EQ(h->blk_size, 280u);
    uint8_t* blk = at(h, 56);
    EXPECT_EQ(mem2_xcode_read(blk), static_cast<void*>(h));
    uint8_t* end = at(h, h->blk_size);
    // With n = 166 the canary ends at offset 226 and the 24-byte record at 250. The bytes from 250
    // to 255 are '#' up to the next multiple of 8, and 256 to 279 hold 0xAB.
    uint8_t* rec_end = blk + h->n + 4 + 24;
    unpoison(rec_end, static_cast<size_t>(end - rec_end));
    uint8_t* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(rec_end) + 7) & ~uintptr_t{7});
    for (uint8_t* q = rec_end; q < aligned; ++q)
        EXPECT_EQ(*q, '#');
    ASSERT_LT(aligned, end);
    for (uint8_t* q = aligned; q < end; ++q)
        EXPECT_EQ(*q, 0xAB);
    EXPECT_EQ(mem2_xcode_process(&ctx, h, blk + h->n + 4, end, 'C'), 0);
    // The record belongs to one header address, so the same bytes checked against a header 8 bytes
    // further must fail.
    EXPECT_EQ(mem2_xcode_process(&ctx, reinterpret_cast<mem2_blk_hdr*>(at(h, 8)), blk + h->n + 4,
                                 end, 'C'),
              -1);
    // A single flipped bit in the last fill byte must be noticed. It is flipped back afterwards,
    // or the free below would halt.
    end[-1] ^= 1;
    EXPECT_EQ(mem2_xcode_process(&ctx, h, blk + h->n + 4, end, 'C'), -1);
    end[-1] ^= 1;
    mem2_free(&ctx, a);
    /* A block cut to its size has no room for the record. */
    a = mem2_malloc_ex(&ctx, p, 21, 0, "f", 1);
    EXPECT_EQ(mem2_xcode_read(at(mem2_blk_get(a), 56)), nullptr);
    mem2_free(&ctx, a);
    mem2_pool_destroy(&ctx, p);
}

class PoolDamageTest : public PoolTest {
protected:
    /* The dump holds the whole block: blk_size bytes, header first. */
    void expect_dump(const std::string& copy)
    {
        std::string dump = ziz_test::read_file(dir.file("vidudiraze.dmp"));
        EXPECT_EQ(dump, copy);
        struct stat sb;
        ASSERT_EQ(stat(dir.file("vidudiraze.dmp").c_str(), &sb), 0);
        // The dump contains raw memory of the process, so only its owner may read it.
        EXPECT_EQ(sb.st_mode & 0777, 0600u);
    }
    /* Flips one guard byte of block a, frees it in a child and expects
       the halt with its text and the dump of the damaged block. */
    void damage_and_expect_halt(mem2_pool* p, void* a, uint8_t* byte, const char* text)
    {
        unpoison(byte, 1);
        *byte ^= 0xFF;
        mem2_blk_hdr* h = mem2_blk_get(a);
        unpoison(h, h->blk_size);
        // The copy is taken after the damage, because the dump must show the block as the failed
        // check found it. The whole block is unpoisoned first, since the copy runs over the guard
        // bytes too.
        std::string copy(reinterpret_cast<char*>(h), h->blk_size);
        log.expect_halt([&] { mem2_free(&ctx, a); }, text);
        expect_dump(copy);
        // The free ran in the child, so here the block is still live and damaged. Ending the whole
        // pool gives it back without freeing it alone, which would halt this process as well.
        mem2_pool_destroy(&ctx, p);
    }
    ziz_test::LogCapture log;
};

TEST_F(PoolDamageTest, OneByteOverrunIsDumpedAndHalts)
{
    mem2_pool* p = make(1000);
    mem2_pool_set_check(p, 0, 1);
    auto* a = static_cast<uint8_t*>(mem2_malloc_ex(&ctx, p, 40, 0, "f", 1));
    memset(a, 'x', 40);
    // a + 40 is the first canary byte, directly behind the 40 bytes of the caller: the smallest
    // possible overrun.
    damage_and_expect_halt(p, a, a + 40, "mem2 magic check failed! system halt!");
}

TEST_F(PoolDamageTest, DamagedSlackIsDumpedAndHalts)
{
    mem2_pool* p = make(1000);
    mem2_pool_set_check(p, 0, 2);
    void* a = slack_block(&ctx, p);
    mem2_blk_hdr* h = mem2_blk_get(a);
    // Only the last slack byte is damaged and the canary stays whole, so the halt must come from
    // the slack check with its own text.
    damage_and_expect_halt(p, a, at(h, h->blk_size - 1), "mem2_free extra magic check failed!");
}

TEST_F(PoolDamageTest, DamagedPrefixHaltsWithoutDump)
{
    mem2_pool* p = make(1000);
    char* a = static_cast<char*>(mem2_malloc_ex(&ctx, p, 40, 0, "f", 1));
    // This changes the copy of the length in the protect prefix. No check level is set, so the
    // prefix is verified even at the default level.
    a[-16] ^= 1;
    log.expect_halt([&] { mem2_free(&ctx, a); }, "memory block header is corrupted!");
    EXPECT_NE(access(dir.file("vidudiraze.dmp").c_str(), F_OK), 0);
    // The child worked on its own copy of the memory, so the damage is still here and is undone
    // before the real free.
    a[-16] ^= 1;
    mem2_free(&ctx, a);
    mem2_pool_destroy(&ctx, p);
}

TEST_F(PoolTest, DumpNeverFollowsLinksAndIsPrivate)
{
    void* a = mem2_malloc_ex(&ctx, nullptr, 10, 0, "f", 1);
    mem2_blk_hdr* h = mem2_blk_get(a);
    std::string target = dir.write("victim", "keep");
    ASSERT_EQ(symlink(target.c_str(), dir.file("vidudiraze.dmp").c_str()), 0);
    // With a link at the dump path the dump must fail and leave the file behind the link as it
    // was.
    EXPECT_EQ(mem2_blk_dump_to_tmp(h), -1);
    EXPECT_EQ(ziz_test::read_file(target), "keep");
    unlink(dir.file("vidudiraze.dmp").c_str());
    /* An old, longer, readable file is cut and closed to others. */
    std::string old = dir.write("vidudiraze.dmp", std::string(1000, 'z'));
    chmod(old.c_str(), 0644);
    EXPECT_EQ(mem2_blk_dump_to_tmp(h), 0);
    // The block has 10 + 16 + 60 = 86 bytes, so the old file of 1,000 must have been cut, not
    // merely overwritten at its start.
    EXPECT_EQ(ziz_test::read_file(old).size(), h->blk_size);
    struct stat sb;
    ASSERT_EQ(stat(old.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
    mem2_free(&ctx, a);
}

TEST_F(PoolTest, LeakHooksRegisterAndRemoveBlocks)
{
    int registry = 0;
    // Both values are set before the pool is made, for the pool takes its registry at creation.
    // The address of registry serves only as an identity to compare.
    host.set_regsys(&registry);
    host.set_generation(9);
    mem2_pool* p = make(1000);
    EXPECT_EQ(host.last_created_name(), "TEST POOL");
    EXPECT_EQ(p->regsys, &registry);
    EXPECT_EQ(mem2_pool_leak_checked(p), 1);
    void* a = mem2_malloc_ex(&ctx, p, 10, 0, "f", 5);
    // A block with line number 0 is not registered, so only a counts: one leak of 10 + 16 = 26
    // bytes.
    void* b = mem2_malloc_ex(&ctx, p, 20, 0, "f", 0);
    EXPECT_EQ(host.live_leaks(), 1u);
    EXPECT_EQ(host.live_leak_bytes(), 26u);
    EXPECT_EQ(mem2_blk_get(a)->leak_slot, 9);
    EXPECT_EQ(mem2_blk_get(b)->leak_rec, nullptr);
    mem2_free(&ctx, a);
    mem2_free(&ctx, b);
    EXPECT_EQ(host.live_leaks(), 0u);
    EXPECT_EQ(host.stale_removals(), 0);
    a = mem2_malloc_ex(&ctx, p, 10, 0, "f", 5);
    // The block is registered and still live when the registry is taken away. Its record must be
    // gone after the destroy all the same.
    mem2_pool_set_regsys(&ctx, p, nullptr);
    EXPECT_EQ(mem2_pool_leak_checked(p), 0);
    mem2_pool_destroy(&ctx, p);
    EXPECT_EQ(host.removed_pools(), std::vector<mem2_pool*>{p});
    EXPECT_EQ(host.live_leaks(), 0u);
}

TEST(PoolRegistration, KeysAreTakenAndGivenBack)
{
    FakeMemHost host(true);
    mem2_pool* p = mem2_pool_create_low(nullptr, nullptr, "REG", 1000, 65536, 0, 1, 1, 0, nullptr,
                                        "f", 1);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->key, 0u);
    void* a = mem2_malloc_ex(nullptr, p, 100, 0, "f", 1);
    EXPECT_EQ(mem2_blk_get(a)->key, p->key);
    // 200,000 bytes do not fit the first area. The memory added for them is registered on its own,
    // so this block has a different key from the pool's and two keys are live.
    void* big = mem2_malloc_ex(nullptr, p, 200000, 0, "f", 1);
    ASSERT_NE(big, nullptr);
    EXPECT_NE(mem2_blk_get(big)->key, 0u);
    EXPECT_NE(mem2_blk_get(big)->key, p->key);
    EXPECT_EQ(host.live_keys().size(), 2u);
    mem2_free(nullptr, a);
    mem2_free(nullptr, big);
    mem2_pool_destroy(nullptr, p);
    EXPECT_TRUE(host.live_keys().empty());
}

TEST_F(PoolTest, SessionChargeAndLimit)
{
    settings.mem_limit_mb = 1;
    mem2_pool* p = mem2_pool_create_low(&ctx, nullptr, "session", 1000, 65536, 0, 1, 0, 0, nullptr,
                                        "f", 1);
    EXPECT_EQ(p->session, &session);
    EXPECT_EQ(session.mem_used, 65536);
    EXPECT_EQ(session.over_limit, 0);
    // The block needs an extension of 1 MiB. Together with the first 65,536 bytes that passes the
    // session's limit of 1 MiB, yet the allocation succeeds and only the mark is set.
    void* a = mem2_malloc_ex(&ctx, p, 1000000, 0, "f", 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(session.mem_used, static_cast<int64_t>(p->total_size));
    EXPECT_EQ(session.over_limit, 1);
    mem2_free(&ctx, a);
    mem2_pool_reset_env(&ctx, p);
    EXPECT_EQ(session.mem_used, 0);
    // The mark stays set even after the charge has been taken off, so it tells that the limit was
    // passed once, not that it is passed now.
    EXPECT_EQ(session.over_limit, 1);
    mem2_pool_set_env(&ctx, p);
    EXPECT_EQ(session.mem_used, static_cast<int64_t>(p->total_size));
    mem2_pool_destroy(&ctx, p);
    EXPECT_EQ(session.mem_used, 0);

    /* A pool without owner and an ordinary name is charged to nobody. */
    mem2_pool* q = mem2_pool_create_low(&ctx, nullptr, "PLAIN", 1000, 65536, 0, 0, 0, 0, nullptr,
                                        "f", 1);
    EXPECT_EQ(q->session, nullptr);
    EXPECT_EQ(session.mem_used, 0);
    mem2_pool_destroy(&ctx, q);
}

/* Random allocations, frees and reallocations against a map of live
   ranges: no two live blocks overlap, contents survive, the counters
   match the model, and everything goes back. */
TEST_F(PoolTest, RandomizedAgainstModel)
{
    mem2_set_pool_extend_mode(1);
    // A target of 400,000 in extend mode 1 lets the run meet both kinds of growth: ordinary
    // extensions up to the target and extra ones beyond it.
    mem2_pool* p = make(1000, 400000);
    mem2_pool_set_check(p, 0, 2);
    const uint64_t base = p->reserved;
    struct Live {
        uint64_t n;
        uint8_t fill;
    };
    std::map<uint8_t*, Live> model;
    // The seed is fixed, so a failing step comes up again in the next run.
    std::mt19937_64 rng(12345);
    auto size = [&] {
        switch (rng() % 4) {
        case 0: return rng() % 64;
        case 1: return rng() % 1024;
        case 2: return rng() % 20000;
        default: return rng() % 150000;
        }
    };
    auto check_block = [&](uint8_t* q, const Live& l) {
        return std::all_of(q, q + l.n, [&](uint8_t b) { return b == l.fill; });
    };
    for (int step = 0; step < 3000; ++step) {
        uint64_t op = rng() % 10;
        if (op < 5 || model.empty()) {
            uint64_t n = size();
            auto* q = static_cast<uint8_t*>(mem2_malloc_ex(&ctx, p, n, 0, "f", 1));
            ASSERT_NE(q, nullptr);
            // The map is ordered by address and its ranges are already disjoint, so comparing the
            // new block with its two neighbours is enough to rule out an overlap with any live
            // block.
            auto next = model.lower_bound(q);
            if (next != model.end()) {
                ASSERT_LE(q + n, next->first);
            }
            if (next != model.begin()) {
                auto prev = std::prev(next);
                ASSERT_LE(prev->first + prev->second.n, q);
            }
            uint8_t fill = static_cast<uint8_t>(rng());
            memset(q, fill, n);
            model[q] = {n, fill};
        } else {
            auto it = model.begin();
            std::advance(it, static_cast<long>(rng() % model.size()));
            ASSERT_TRUE(check_block(it->first, it->second));
            if (op < 8) {
                mem2_free(&ctx, it->first);
                model.erase(it);
            } else {
                uint64_t n = size();
                auto* q = static_cast<uint8_t*>(
                    mem2_realloc_ex(&ctx, p, it->first, n, it->second.n, "f", 1));
                ASSERT_NE(q, nullptr);
                // The entry is copied first, because erasing it ends the life of what the iterator
                // points to.
                Live l = it->second;
                model.erase(it);
                // A reallocation keeps only the smaller of the two lengths. Bytes beyond the old
                // length are undefined until the memset below fills them.
                uint64_t kept = std::min(n, l.n);
                for (uint64_t i = 0; i < kept; ++i)
                    ASSERT_EQ(q[i], l.fill);
                memset(q, l.fill, n);
                model[q] = {n, l.fill};
            }
        }
        uint64_t requested = 0;
        for (auto& [q, l] : model)
            requested += l.n + 16;
        ASSERT_EQ(p->requested, requested);
        ASSERT_EQ(p->total_size, 65536 + extension_sum(p));
        // The two counters only grow, so their difference is the number of live blocks, however a
        // reallocation was carried out.
        ASSERT_EQ(p->n_alloc - p->n_free, model.size());
    }
    for (auto& [q, l] : model) {
        ASSERT_TRUE(check_block(q, l));
        mem2_free(&ctx, q);
    }
    EXPECT_EQ(p->requested, 0u);
    // All blocks have been freed, so reserved must be back at what the empty pool had, whatever
    // extensions came and went.
    EXPECT_EQ(p->reserved, base);
    /* Extra extensions went back as they emptied; ordinary ones stay. */
    for (mem2_ext_node* e = p->ext_first; e != nullptr; e = e->next) {
        EXPECT_EQ(e->dedicated, 0);
        EXPECT_EQ(mem3_tlsf_is_eblk_extra_share(at(e, 56), 'a'), 0);
    }
    expect_charged(p);
    mem2_pool_destroy(&ctx, p);
    EXPECT_EQ(host.charged(&owner), 0);
    EXPECT_EQ(session.mem_used, 0);
}

TEST_F(PoolTest, ThreadSafePoolUnderEightThreads)
{
    // The last argument asks for a shared pool, which may be used from several threads at once.
    mem2_pool* p = make(1000, 0, 0, 1);
    mem2_pool_set_check(p, 0, 1);
    std::vector<ziz_test::Thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value, because the loop changes it while the threads run.
        threads.emplace_back("pool user " + std::to_string(t), [&, t] {
            std::mt19937 rng(static_cast<unsigned>(t));
            std::vector<std::pair<uint8_t*, uint64_t>> mine;
            for (int i = 0; i < 2000; ++i) {
                // A thread holds at most 20 blocks; below that, two steps in three allocate and
                // the rest free the newest block.
                if (mine.size() < 20 && rng() % 3 != 0) {
                    uint64_t n = rng() % 3000;
                    auto* q = static_cast<uint8_t*>(mem2_malloc_ex(&ctx, p, n, 0, "f", 1));
                    if (q == nullptr)
                        continue;
                    // Each thread fills its blocks with its own number, so memory handed to two
                    // threads at once shows a foreign value in the check before the free.
                    memset(q, t, n);
                    mine.emplace_back(q, n);
                } else if (!mine.empty()) {
                    auto [q, n] = mine.back();
                    mine.pop_back();
                    for (uint64_t k = 0; k < n; ++k) {
                        if (q[k] != t)
                            ADD_FAILURE() << "block damaged";
                    }
                    mem2_free(&ctx, q);
                }
            }
            for (auto [q, n] : mine)
                mem2_free(&ctx, q);
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(p->requested, 0u);
    EXPECT_EQ(p->n_alloc, p->n_free);
    // All threads charged the same owner and session, so the sums are compared only after the
    // joins. A lost update would leave them different from the pool's size.
    expect_charged(p);
    mem2_pool_destroy(&ctx, p);
    EXPECT_EQ(host.charged(&owner), 0);
}

TEST(PoolHooks, InstalledInOrderAndPagesServed)
{
    FakeMemHost host;
    EXPECT_NE(g_mem2_hook.leak_reg, nullptr);
    EXPECT_NE(g_mem2_hook.mem_account, nullptr);
    // The page size is a global setting. It must be in place before a page is asked for and is set
    // back to 0 at the end.
    mem2_set_g_buf_page(4096);
    void* page = g_mem2_hook.buf_page_get(nullptr);
    ASSERT_NE(page, nullptr);
    // Writing all 4,096 bytes shows that the page really has the size that was set.
    memset(page, 1, 4096);
    EXPECT_EQ(host.live_pages(), 1u);
    g_mem2_hook.buf_page_free(nullptr, page);
    EXPECT_EQ(host.live_pages(), 0u);
    EXPECT_EQ(host.bad_page_frees(), 0);
    mem2_set_g_buf_page(0);
}

TEST(PoolConstants, FixedAnswers)
{
    // Each of these must accept null. The constants differ: the magic check answers 0, while the
    // protect and validate calls answer 1.
    EXPECT_EQ(mem2_pool_get_thread_id(nullptr), 0);
    EXPECT_EQ(mem2_magic_check(nullptr, nullptr), 0);
    EXPECT_EQ(mem2_protect_chk(nullptr), 1);
    EXPECT_EQ(mem2_pool_protect_chk(nullptr), 1);
    EXPECT_EQ(mem_blk_validate(nullptr), 1);
    EXPECT_EQ(mem2_pool_validate(nullptr), 1);
    EXPECT_EQ(mem2_pool_validate_low(nullptr), 1);
    EXPECT_EQ(mem2_pool_validate_low2(nullptr), 1);
}

}  // namespace
