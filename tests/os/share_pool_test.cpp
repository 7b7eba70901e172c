/* Tests of the process-wide pool side: how share pools split the memory
   and target, the list of all pools, dedicated blocks taken from a share
   pool, the backup pool, size targets and trimming, the full test, the
   protected-page records and the host's settings. */
#include "os/share_pool.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "fake_mem_host.h"
#include "log_capture.h"
#include "os/mem_pool.h"

namespace {

constexpr uint64_t kPoolMiB = 1048576;

// Walks the global pool list between enter and leave and copies each name into a string, so the
// result stays valid after the list is released and after the pools are destroyed. The names come
// back in list order, which the tests compare exactly.
std::vector<std::string> listed_names()
{
    std::vector<std::string> names;
    mem2_pool_lst_enter(nullptr);
    for (mem2_pool* p = mem2_pool_lst_get(nullptr)->first; p != nullptr; p = p->next)
        names.emplace_back(p->name);
    mem2_pool_lst_leave(nullptr);
    return names;
}

// The share pools, the backup pool and the clear flag are process-wide, so each test has to put
// them back, even after a failed assertion, or the next test would start with foreign pools in the
// list.
class SharePoolTest : public testing::Test {
protected:
    void TearDown() override
    {
        mem2_share_bak_pools_destroy(nullptr);
        g_mem2_pool_clear_flag = 0;
    }
    ziz_test::FakeMemHost host;
};

TEST_F(SharePoolTest, SplitsMemoryAndTargetOverPools)
{
    struct Case {
        uint64_t size_mb, target_mb;
        uint32_t wanted;
        uint32_t pools;
        uint64_t each_mb, target_each_mb;
    };
    // The rows fit a floor of 30 MB per pool: 100 MB gives at most 3 pools, 60 MB gives 2, and 58
    // MB only 1 although 2 are wanted. Sizes divide with truncation, 100 / 3 = 33. A target share
    // below the pool size comes out at the pool size, 90 / 3 = 30 becoming 33, but a share that
    // truncates to zero, 2 / 3, stays 0 and means no target.
    const Case cases[] = {
        {100, 0, 8, 3, 33, 0},    {100, 0, 0, 1, 100, 0},   {100, 90, 3, 3, 33, 33},
        {100, 300, 3, 3, 33, 100}, {60, 0, 2, 2, 30, 0},    {58, 0, 2, 1, 58, 0},
        {100, 2, 3, 3, 33, 0},
    };
    for (const Case& c : cases) {
        mem2_pool* first = mem2_share_pool_create_2(nullptr, c.size_mb, 0, 1, c.target_mb, c.wanted);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first, g_share_pool);
        // This has to be an assertion that stops the test, because the loop below indexes
        // g_share_pools up to the expected count.
        ASSERT_EQ(g_n_share_pools, c.pools) << c.size_mb << "/" << c.wanted;
        std::vector<std::string> names;
        for (uint32_t i = 0; i < c.pools; ++i) {
            mem2_pool* p = g_share_pools[i];
            names.emplace_back(p->name);
            EXPECT_EQ(p->org_size, c.each_mb * kPoolMiB);
            EXPECT_EQ(p->size_target, c.target_each_mb * kPoolMiB);
            EXPECT_EQ(mem2_pool_is_global_share(p), 1);
            EXPECT_EQ(mem2_pool_is_shared(p), 1);
            EXPECT_EQ(mem2_pool_is_share_pool(p), 1);
            EXPECT_EQ(p->extend_mode, 1);
        }
        EXPECT_EQ(names[0], "SHARE POOL 000");
        EXPECT_EQ(names.back(), "SHARE POOL 00" + std::to_string(c.pools - 1));
        EXPECT_EQ(listed_names(), names);
        // The pools must go before the next row, since creation fills the same global array and
        // count.
        mem2_share_bak_pools_destroy(nullptr);
        EXPECT_EQ(g_share_pool, nullptr);
        EXPECT_EQ(g_mem2_pool_sys_inited, 0);
    }
    EXPECT_EQ(mem2_share_pool_create(nullptr, 40, 0, 1, 0), g_share_pool);
    EXPECT_EQ(g_n_share_pools, 1u);
}

TEST_F(SharePoolTest, ChoiceSpreadsOverPools)
{
    EXPECT_EQ(mem2_share_pool_get(nullptr, 10), nullptr);
    ASSERT_NE(mem2_share_pool_create_2(nullptr, 90, 0, 1, 0, 3), nullptr);
    std::set<mem2_pool*> seen;
    // Three calls must hit three different pools, so the choice has to move on with each call;
    // returning the same pool twice would leave the set smaller than 3.
    for (int i = 0; i < 3; ++i)
        seen.insert(mem2_share_pool_get(nullptr, 10));
    EXPECT_EQ(seen.size(), 3u);
    /* Without share pools blocks come from the OS path; with them from a
       share pool. */
    void* a = mem2_malloc_ex(nullptr, mem2_share_pool_get(nullptr, 10), 100, 0, "f", 1);
    EXPECT_EQ(mem2_from_flag_get(a, nullptr), MEM2_FROM_FIRST);
    mem2_free(nullptr, a);
}

TEST_F(SharePoolTest, NewPoolsFollowTheShareSettingsAndAreListed)
{
    ASSERT_NE(mem2_share_pool_create(nullptr, 30, 0, 1, 0), nullptr);
    // The check level is set on the share pool after its creation, and PRIVATE, created later
    // without asking for a level, is expected to pick up the same 2.
    mem2_pool_set_check(g_share_pool, 0, 2);
    EXPECT_EQ(mem2_share_pool_magic(), 2);
    mem2_pool* p = mem2_pool_create_low(nullptr, nullptr, "PRIVATE", 1000, 0, 0, 0, 0, 0, nullptr,
                                        "f", 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mem2_pool_magic_checked(p), 2);
    EXPECT_EQ(mem2_pool_is_share_pool(p), 0);
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"SHARE POOL 000", "PRIVATE"}));

    /* A pool that cannot grow takes its dedicated block from a share pool. */
    p->extend_size = 0;
    // 100000 bytes cannot fit into a pool created with 1000, and with no extension size the
    // request has to be served by a dedicated block.
    void* d = mem2_malloc_ex(nullptr, p, 100000, 0, "f", 1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(mem2_blk_get(d)->dedicated, 1);
    // A dedicated block is nested in a block of the share pool. Its own header starts 56 bytes
    // into the outer block's user area, so stepping back 56 bytes gives the outer address, whose
    // header names the pool that really supplied the memory.
    auto* outer = reinterpret_cast<uint8_t*>(mem2_blk_get(d)) - 56;
    EXPECT_EQ(mem2_blk_get_ex(outer)->pool, g_share_pool);
    uint64_t share_reserved = mem2_pool_reserved_get(g_share_pool);
    mem2_free(nullptr, d);
    // Freeing the inner block must also give the outer one back, which shows as a drop in the
    // share pool's reserved bytes.
    EXPECT_LT(mem2_pool_reserved_get(g_share_pool), share_reserved);

    // A peak of 1 lies below the current total, so the reset has to assign the total, not merely
    // lower the peak to it.
    g_share_pool->peak_size = 1;
    mem2_pool_reset_peak_size(nullptr);
    EXPECT_EQ(g_share_pool->peak_size, g_share_pool->total_size);
    mem2_pool_destroy(nullptr, p);
    EXPECT_EQ(listed_names(), std::vector<std::string>{"SHARE POOL 000"});
}

TEST_F(SharePoolTest, BackupPool)
{
    mem2_pool* b = mem2_bak_pool_create(nullptr, 1, 0, 1, 2);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(g_bak_pool, b);
    EXPECT_STREQ(mem2_pool_get_name(b), "BACKUP POOL");
    EXPECT_EQ(mem2_pool_is_shared(b), 1);
    EXPECT_EQ(b->extend_mode, 1);
    EXPECT_EQ(b->size_target, 2 * kPoolMiB);
    void* a = mem2_malloc_ex(nullptr, b, 10, 0, "f", 1);
    EXPECT_EQ(mem2_is_from_bak_pool(a), 1);
    // A null pool sends the request past the backup pool, which gives the negative case for the
    // origin test.
    void* o = mem2_malloc_ex(nullptr, nullptr, 10, 0, "f", 1);
    EXPECT_EQ(mem2_is_from_bak_pool(o), 0);
    mem2_free(nullptr, a);
    mem2_free(nullptr, o);
    mem2_share_bak_pools_destroy(nullptr);
    EXPECT_EQ(g_bak_pool, nullptr);
}

TEST_F(SharePoolTest, TargetRaiseLowerRemoveAndTrim)
{
    int owner = 0;
    mem2_pool* p = mem2_pool_create_low(nullptr, &owner, "T", 65536, 65536, 100000, 0, 0, 0,
                                        nullptr, "f", 1);
    mem2_target_adjust(nullptr, p, 200000);
    EXPECT_EQ(p->size_target, 200000u);
    // A lower nonzero value is ignored here, while zero in the next step removes the target
    // altogether.
    mem2_target_adjust(nullptr, p, 150000);
    EXPECT_EQ(p->size_target, 200000u);
    mem2_target_adjust(nullptr, p, 0);
    EXPECT_EQ(p->size_target, 0u);

    /* Three ordinary extensions, all free again: 128, 256 and 512 KiB. */
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(mem2_extend_if_necessary(nullptr, p, 1000), 0);
    ASSERT_EQ(p->area_total, 65536u + 131072 + 262144 + 524288);
    // 400000 bytes fit neither the 128 nor the 256 KiB extension, so this block lands in the 512
    // KiB one and keeps it busy during the trim.
    void* keep = mem2_malloc_ex(nullptr, p, 400000, 0, "f", 1);
    ASSERT_NE(keep, nullptr);
    ASSERT_EQ(mem2_from_flag_get(keep, nullptr), MEM2_FROM_EXTEND);
    /* Trimming frees wholly free extensions from the first until the area
       total is no longer above the target; the busy one stays. */
    mem2_target_adjust(nullptr, p, 600000);
    // The total starts at 983040. Dropping 131072 leaves 851968, still above 600000; dropping
    // 262144 as well leaves 589824, so trimming stops there.
    EXPECT_EQ(p->area_total, 65536u + 524288);
    EXPECT_EQ(p->total_size, p->area_total);
    EXPECT_EQ(p->extend_list_len, 1u);
    EXPECT_EQ(p->n_ext, 1u);
    // The owner's charge has to follow every extension and every trim, so it equals the pool's
    // total at this point and returns to zero once the pool is destroyed.
    EXPECT_EQ(host.charged(&owner), static_cast<int64_t>(p->total_size));
    mem2_free(nullptr, keep);
    mem2_pool_destroy(nullptr, p);
    EXPECT_EQ(host.charged(&owner), 0);
}

TEST_F(SharePoolTest, ShareTargetsSplitEvenly)
{
    ASSERT_NE(mem2_share_pool_create_2(nullptr, 60, 0, 1, 0, 2), nullptr);
    mem2_share_pools_target_adjust(nullptr, 100 * kPoolMiB);
    EXPECT_EQ(g_share_pools[0]->size_target, 50 * kPoolMiB);
    EXPECT_EQ(g_share_pools[1]->size_target, 50 * kPoolMiB);
}

TEST(PoolFull, Table)
{
    struct Case {
        uint64_t target, total, reserved, org;
        int32_t full;
    };
    const uint64_t T = 8 * kPoolMiB;
    // Having enough reserved bytes is not sufficient by itself. With an original size of 100 MiB,
    // 9 MiB reserved is within a tenth of it, so the pool is not full. In the last row 800000
    // reserved exceeds 3T/4 = 786432, but the total equals 5T/4 = 1310720 exactly and does not
    // exceed it.
    const Case cases[] = {
        {0, 100 * kPoolMiB, 100 * kPoolMiB, kPoolMiB, 0},           /* no target */
        {T, T, T, kPoolMiB, 0},                             /* not over */
        {T, T + 1, T, kPoolMiB, 1},                         /* reserved reaches target */
        {T, 11 * kPoolMiB, 6 * kPoolMiB + kPoolMiB / 2, kPoolMiB, 1},   /* over 5T/4 with 3T/4 reserved */
        {T, 10 * kPoolMiB, 7 * kPoolMiB, kPoolMiB, 0},              /* exactly 5T/4 */
        {T, 11 * kPoolMiB, 5 * kPoolMiB, kPoolMiB, 0},              /* below 3T/4 reserved */
        {T, 16 * kPoolMiB, kPoolMiB / 2, kPoolMiB, 0},              /* 2T but little reserved */
        {T, 16 * kPoolMiB, 8 * kPoolMiB, 100 * kPoolMiB, 1},        /* 2T opens the gate */
        {T, 11 * kPoolMiB, 9 * kPoolMiB, 100 * kPoolMiB, 0},        /* reserved within org/10 */
        {kPoolMiB, kPoolMiB + kPoolMiB / 4, 800000, 65536, 0},      /* small reserved, 1.25T */
    };
    for (const Case& c : cases) {
        // The test needs no real pool: a zeroed struct with these four fields set is enough for
        // the decision.
        mem2_pool p{};
        p.size_target = c.target;
        p.total_size = c.total;
        p.reserved = c.reserved;
        p.org_size = c.org;
        uint64_t out = 0;
        EXPECT_EQ(mem2_pool_is_full(nullptr, &p, 77, &out), c.full)
            << c.total << " " << c.reserved << " " << c.org;
        // The third argument is handed back through the pointer whatever the answer is.
        EXPECT_EQ(out, 77u);
    }
    // No pool counts as full, and the output pointer may be null.
    EXPECT_EQ(mem2_pool_is_full(nullptr, nullptr, 5, nullptr), 1);
}

TEST(PoolSizes, AdjustedLength)
{
    // Lengths below 65536 pass unchanged. From there on they are rounded up to a multiple of 65536
    // less 76 bytes, so 65537 becomes 131072 - 76 and 65536 itself comes out smaller than it went
    // in.
    const std::pair<uint64_t, uint64_t> cases[] = {
        {0, 0}, {65535, 65535}, {65536, 65536 - 76}, {65537, 131072 - 76}, {kPoolMiB, kPoolMiB - 76},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(mem2_size_adjusted(in), out) << in;
}

TEST(PoolSettings, HostSettingsAndMachineMemory)
{
    mem2_sess_max_mem_set(nullptr, 0, 2, 8192, 1);
    EXPECT_EQ(g_mem2_magic_check, 2);
    EXPECT_EQ(g_buf_page_size, 8192u);
    EXPECT_EQ(g_mem2_pool_clear_flag, 1);
    EXPECT_EQ(g_mem2_page_size, static_cast<uint64_t>(sysconf(_SC_PAGESIZE)));
    mem2_set_g_buf_page(32768);
    EXPECT_EQ(g_buf_page_size, 32768u);
    // There is no fixture here to reset the flag, so the test clears it itself.
    g_mem2_pool_clear_flag = 0;
    // Any nonzero mode is stored as 1, which 5 shows.
    mem2_set_pool_extend_mode(5);
    EXPECT_EQ(g_mem2_pool_extend_mode, 1);
    mem2_set_pool_extend_mode(0);
    EXPECT_EQ(g_mem2_pool_extend_mode, 0);

    std::ifstream in("/proc/meminfo");
    std::string key;
    uint64_t kb = 0;
    // The key is compared after its number is read, so kb still holds the MemTotal value when the
    // loop ends. Other lines have their unit consumed to reach the next key.
    while (in >> key >> kb && key != "MemTotal:") {
        std::string unit;
        in >> unit;
    }
    EXPECT_EQ(mem2_phy_size_in_M(), kb / 1024);
}

TEST(PoolPages, RecordsAndRestore)
{
    ziz_test::LogCapture log;
    mem2_pool* p = mem2_pool_create_low(nullptr, nullptr, "PAGES", 1000, 0, 0, 1, 0, 0, nullptr,
                                        "f", 1);
    // One record more than the table has slots, to reach the refusal.
    std::vector<mem2_mp_rec> recs(MEM2_MP_MAX + 1);
    for (int i = 0; i < MEM2_MP_MAX; ++i)
        ASSERT_EQ(mem2_mp_inc(p, &recs[i]), 1);
    EXPECT_EQ(recs[MEM2_MP_MAX - 1].slot, MEM2_MP_MAX - 1);
    EXPECT_EQ(mem2_mp_inc(p, &recs[MEM2_MP_MAX]), 0);
    EXPECT_EQ(recs[MEM2_MP_MAX].slot, -1);
    mem2_mp_dec(p, &recs[5]);
    EXPECT_EQ(mem2_mp_inc(p, &recs[MEM2_MP_MAX]), 1);
    EXPECT_EQ(recs[MEM2_MP_MAX].slot, 5);
    // Slots 100 and up are emptied from the top, leaving the 100 records in slots 0 to 99, one of
    // which is the late record in slot 5.
    for (int i = MEM2_MP_MAX - 1; i >= 100; --i)
        mem2_mp_dec(p, &recs[i]);
    EXPECT_EQ(p->n_mp, 100u);
    // Slot 5 now belongs to the extra record, so that one is released in place of recs[5], which
    // was released earlier.
    for (int i = 0; i < 100; ++i)
        mem2_mp_dec(p, &recs[i == 5 ? MEM2_MP_MAX : i]);
    EXPECT_EQ(p->n_mp, 0u);

    /* Clearing makes a protected page writable again; a failure is logged. */
    long ps = sysconf(_SC_PAGESIZE);
    g_mem2_page_size = static_cast<uint64_t>(ps);
    void* page = mmap(nullptr, static_cast<size_t>(ps), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    mem2_mp_rec good{page, 0, 0};
    // One byte past the page start is not page-aligned, so mprotect refuses it with EINVAL, which
    // is 22 on Linux.
    mem2_mp_rec bad{static_cast<uint8_t*>(page) + 1, 0, 0};
    mem2_mp_inc(p, &good);
    mem2_mp_inc(p, &bad);
    mem2_pool_mp_clear(p);
    // If the page were still read-only, this store would kill the process; volatile keeps the
    // compiler from dropping it.
    static_cast<volatile uint8_t*>(page)[0] = 1;
    // The failed record is dropped from the table as well, so one bad address does not keep the
    // pool's count above zero.
    EXPECT_EQ(p->n_mp, 0u);
    EXPECT_EQ(good.slot, -1);
    EXPECT_EQ(log.lines_with("mem2_heap_unprotect mprotect failed, errno: 22").size(), 1u);
    munmap(page, static_cast<size_t>(ps));
    mem2_pool_destroy(nullptr, p);
}

}  // namespace
