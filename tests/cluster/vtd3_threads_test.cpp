/* The voting-disk engine under concurrency: submitters on five copies at
   once, a submitter that leaves a slow copy behind, copies removed and
   added while I/O runs, and closing with the threads ending. */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "base/clock.h"
#include "cluster/vtd1_disk.h"
#include "cluster/vtd3_blk.h"
#include "cluster/vtd3_copy.h"
#include "cluster/vtd3_engine.h"
#include "disk_faults.h"
#include "vtd_test_util.h"
#include "wait.h"

namespace {

using namespace vtd_test;
using ziz_test::DiskFaults;

/* Milliseconds since start on the library's clock. */
uint32_t since(uint32_t start) { return zq_get_tick_count_interval(start, zq_get_tick_count()); }

class Vtd3Threads : public VtdTest {
protected:
    void open_five()
    {
        paths_ = make_copy_set(dir_.file("set"), 5, "zcrv_au_g8_n5.hex", 5);
        ASSERT_EQ(vtd3_sys_open(dir_.file("set").c_str(), 0, 0xFFFF, 0, 0, 0), 0);
        ASSERT_EQ(vtd3_sys_get()->n_copy, 5);
        set_up_voting_file(3, 16);
    }
    /* Three copies under a time-out of the given seconds, laid out. */
    void open_three(uint32_t timeout, int32_t minority)
    {
        paths_ = make_copy_set(dir_.file("set"), 3);
        ASSERT_EQ(vtd3_sys_open(dir_.file("set").c_str(), 0, 0xFFFF, 0, timeout, minority), 0);
        set_up_voting_file(1, 3);
        drain();
    }
    std::vector<std::string> paths_;
    // Installed before the I/O threads start and removed after they end:
    // the seams are not changed under running threads.
    DiskFaults faults_;
};

TEST_F(Vtd3Threads, ConcurrentSubmittersOnFiveCopies)
{
    open_five();
    constexpr int kThreads = 6;
    constexpr int kRounds = 40;
    std::atomic<int> faults{0};
    std::vector<ziz_test::Thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back("submitter " + std::to_string(t), [t, &faults] {
            const uint16_t g = (uint16_t)(t % 3);
            const uint8_t e = (uint8_t)(t / 3);
            uint64_t last = 0;
            for (int i = 0; i < kRounds; ++i) {
                uint64_t v = 0;
                if (vtd3_blk_timestamp_flush(g, e, 0, t, i, nullptr, &v) != 0 || v <= last)
                    ++faults;
                last = v;
                uint64_t ts = 0;
                if (vtd3_blk_timestamp_read(g, e, &ts, 0) != 0 || ts != v)
                    ++faults;
                vtd_blk_info info{};
                if (vtd3_blk_info_get(g, e, &info) != 0 || info.vtd_status != i || info.sys_status != t)
                    ++faults;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(faults.load(), 0);
    drain();
    EXPECT_EQ(vtd3_sys_get()->pool.count, 160u) << "every task back in the pool";
}

TEST_F(Vtd3Threads, ASubmitterLeavesASlowCopyBehind)
{
    open_five();
    DiskFaults& faults = faults_;
    faults.hold(paths_[4]);
    // Writes return on a majority while copy 4 holds every one of them.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(vtd3_blk_master_ep_flush(1, 2, (uint8_t)i), 0);
    uint8_t master = 0;
    ASSERT_EQ(vtd3_blk_master_ep_read(1, 2, &master), 0);
    EXPECT_EQ(master, 4);
    ziz_test::await("copy 4 to hold its I/O", [&] { return faults.holding(paths_[4]); });
    faults.release(paths_[4]);
    drain();
    EXPECT_EQ(read_bytes(paths_[4], kFile + blk(1, 2, VTD_SEC_MASTER) + 8, 1), std::vector<uint8_t>{4});
    EXPECT_EQ(vtd3_get_zcrv_stat(nullptr, 4), VTD3_ZCRV_OK);
}

TEST_F(Vtd3Threads, AWriteReachesTheOtherCopiesOnceOneHoldsIt)
{
    open_five();
    DiskFaults& faults = faults_;
    drain();
    long before[5];
    for (int k = 0; k < 5; ++k)
        before[k] = faults.writes(paths_[k]);
    faults.hold(paths_[0]);
    const uint32_t start = zq_get_tick_count();
    ziz_test::Thread writer("the writer", [] { EXPECT_EQ(vtd3_blk_master_ep_flush(2, 3, 9), 0); });
    ziz_test::await("copy 0 to hold the write", [&] { return faults.holding(paths_[0]); });
    // While the first copy has not taken the block, no other copy sees it
    // for a second; then the next copy is tried alone, and the others once
    // it holds the block, so the write is done while copy 0 still hangs.
    ziz_test::await("another copy to be written", [&] {
        for (int k = 1; k < 5; ++k)
            if (faults.writes(paths_[k]) != before[k])
                return true;
        return false;
    });
    EXPECT_GE(since(start), 1000u);
    EXPECT_TRUE(ziz_test::wait_until([&] { return writer.finished(); }));
    faults.release(paths_[0]);
    writer.join();
    drain();
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(read_bytes(paths_[k], kFile + blk(2, 3, VTD_SEC_MASTER) + 8, 1), std::vector<uint8_t>{9}) << k;
}

// A first copy that hangs on the write and is declared FAILED meanwhile (as
// the registry's reopening does) is given up: the next copy takes the block.
TEST_F(Vtd3Threads, AWriteGivesUpAFirstCopyDeclaredFailed)
{
    open_five();
    DiskFaults& faults = faults_;
    drain();
    faults.hold(paths_[0]);
    ziz_test::Thread writer("the writer", [] { EXPECT_EQ(vtd3_blk_master_ep_flush(0, 5, 7), 0); });
    ziz_test::await("copy 0 to hold the write", [&] { return faults.holding(paths_[0]); });
    vtd3_sys* sys = vtd3_sys_get();
    os_mutex2_enter(&sys->sys_mutex);
    sys->objs[0].state = VTD3_ZCRV_FAILED;
    os_mutex2_exit(&sys->sys_mutex);
    writer.join();
    for (int k = 1; k < 5; ++k)
        ziz_test::await("the other copies to take the block", [&] {
            return read_bytes(paths_[k], kFile + blk(0, 5, VTD_SEC_MASTER) + 8, 1) == std::vector<uint8_t>{7};
        });
    EXPECT_TRUE(faults.holding(paths_[0]));
    faults.release(paths_[0]);
    ziz_test::await("the hung copy to finish", [sys] {
        os_mutex2_enter(&sys->sys_mutex);
        const bool idle = sys->objs[0].pending == 0;
        os_mutex2_exit(&sys->sys_mutex);
        return idle;
    });
}

// One copy failing and one hung under a time-out of one second: every
// request is back within the time-out with what the copies that answered
// allow. A write reaches no majority, an initialising write cannot reach
// every copy, and a read that only a minority answered is the newest of
// what it got. Once the hung copy answers late, the requests after it find
// their own data, and every task is back in the pool.
TEST_F(Vtd3Threads, AHungCopyDelaysNoRequestPastTheTimeOut)
{
    open_three(1, 1);
    DiskFaults& faults = faults_;
    faults.fail_reads(paths_[1], -1);
    faults.fail_writes(paths_[1], -1);
    faults.hold(paths_[2]);
    constexpr uint32_t kLimit = 1000 + ziz_test::kPromptMs;
    const uint64_t at = blk(0, 1, VTD_SEC_MASTER);
    alignas(512) uint8_t sector[512] = {};
    sector[8] = 0x51;
    vtd::stamp_sectors(sector, 512, 7);

    uint32_t start = zq_get_tick_count();
    EXPECT_EQ(vtd3_pll_write_exec(VTD3_IO_WRITE, at, sector, 512), 0);
    EXPECT_LT(since(start), kLimit) << "an ordinary write";
    EXPECT_EQ(vtd3_get_zcrv_stat(nullptr, 1), VTD3_ZCRV_FAILED);

    start = zq_get_tick_count();
    EXPECT_EQ(vtd3_write_buf(at, sector, 512, 1, nullptr), -14003);
    EXPECT_LT(since(start), kLimit) << "an initialising write";

    alignas(512) uint8_t got[512] = {};
    start = zq_get_tick_count();
    EXPECT_EQ(vtd3_read_buf_low(at, got, 512, 0, 0, nullptr), 100);
    EXPECT_LT(since(start), kLimit) << "a checked read";
    EXPECT_EQ(vtd::get64(got, 0), 0u) << "the initialising write's version, from copy 0";
    EXPECT_EQ(got[8], 0x51);

    // The hung copy answers at last: its late answers reach no request.
    ASSERT_TRUE(faults.holding(paths_[2]));
    faults.release(paths_[2]);
    drain();
    EXPECT_EQ(vtd3_blk_master_ep_flush(0, 1, 0x62), 0);
    uint8_t master = 0;
    EXPECT_EQ(vtd3_blk_master_ep_read(0, 1, &master), 0);
    EXPECT_EQ(master, 0x62);
    drain();
    EXPECT_EQ(read_bytes(paths_[2], kFile + at + 8, 1), std::vector<uint8_t>{0x62});
    EXPECT_EQ(vtd3_sys_get()->pool.count, 160u) << "every task back in the pool";
}

// Recovery's reads and writes share one time-out: reads that take most of
// it leave the write phase, with one copy still hung, only the rest.
TEST_F(Vtd3Threads, RecoveryWritesWithinWhatTheReadsLeft)
{
    open_three(2, 0);
    ASSERT_EQ(vtd3_blk_master_ep_flush(0, 1, 0x33), 0);
    drain();
    DiskFaults& faults = faults_;
    for (const auto& p : paths_)
        faults.hold(p);
    const uint64_t at = blk(0, 1, VTD_SEC_MASTER);
    alignas(512) uint8_t sector[512] = {};
    int32_t answer = -1;
    uint32_t used = 0;
    const uint32_t start = zq_get_tick_count();
    ziz_test::Thread recover("the recovery", [&] {
        answer = vtd3_pll_recover_exec(at, 512, sector);
        used = since(start);
    });
    for (const auto& p : paths_)
        ziz_test::await("every copy to hold its read", [&] { return faults.holding(p); });
    ziz_test::await("most of the time-out to pass", [&] { return since(start) >= 1600; });
    faults.release(paths_[0]);
    faults.release(paths_[1]);
    recover.join();
    EXPECT_EQ(answer, 0);
    EXPECT_LT(used, 2000u + 1000u) << "a write phase given a fresh time-out would end near 3600 ms";
    EXPECT_EQ(sector[8], 0x33);
    faults.release(paths_[2]);
    drain();
}

// A copy that hangs under a long time-out and is then declared FAILED (as
// the registry's reopening or the host does) releases the requests that
// waited for it at once.
TEST_F(Vtd3Threads, DeclaringAHungCopyFailedReleasesItsWaiters)
{
    open_three(60, 0);
    DiskFaults& faults = faults_;
    faults.fail_writes(paths_[1], -1);
    faults.hold(paths_[2]);
    const uint64_t at = blk(0, 2, VTD_SEC_MASTER);
    int32_t answer = -1;
    ziz_test::Thread writer("the writer", [&] {
        alignas(512) uint8_t sector[512] = {};
        vtd::stamp_sectors(sector, 512, 9);
        answer = vtd3_pll_write_exec(VTD3_IO_WRITE, at, sector, 512);
    });
    ziz_test::await("copy 2 to hold the write", [&] { return faults.holding(paths_[2]); });
    EXPECT_FALSE(ziz_test::wait_until([&] { return writer.finished(); }, 300));
    EXPECT_EQ(vtd3_sys_close_handle(2), 0);
    EXPECT_TRUE(ziz_test::wait_until([&] { return writer.finished(); }, ziz_test::kPromptMs))
        << "the writer waits for a copy declared FAILED";
    faults.release(paths_[2]);
    writer.join();
    EXPECT_EQ(answer, 0);
    drain();
}

TEST_F(Vtd3Threads, RemovalWaitsForTheCopysInFlightIo)
{
    open_five();
    DiskFaults& faults = faults_;
    faults.hold(paths_[3]);
    ASSERT_EQ(vtd3_blk_crash_over_flush(0, 0, 1), 0);
    ziz_test::await("copy 3 to hold its write", [&] { return faults.holding(paths_[3]); });
    std::atomic<bool> removed{false};
    ziz_test::Thread remover("the removal", [&] {
        uint16_t before = 0, after = 0;
        EXPECT_EQ(vtd3_sys_mod_disk(1, paths_[3].c_str(), &before, &after), 0);
        EXPECT_EQ(after, 4);
        removed = true;
    });
    // Others keep working while the removal waits.
    std::atomic<int> failed{0};
    ziz_test::Thread writer("a writer", [&] {
        for (int i = 0; i < 10; ++i)
            if (vtd3_blk_work_sta_flush(2, 1, 0, (uint8_t)i) != 0)
                ++failed;
    });
    writer.join();
    EXPECT_EQ(failed.load(), 0);
    ziz_test::await("the removed copy to leave the set", [] { return vtd3_sys_get()->n_copy == 4; });
    EXPECT_FALSE(removed.load()) << "its write is still held";
    faults.release(paths_[3]);
    remover.join();
    EXPECT_TRUE(removed.load());
    uint8_t states[5];
    vtd3_get_zcrv_stat(states, 0xFFFF);
    EXPECT_EQ(std::vector<uint8_t>(states, states + 5), (std::vector<uint8_t>{1, 1, 1, 2, 1}));
    // And back, under I/O of others.
    make_copy(paths_[3], 3, "zcrv_au_g8_n5.hex", paths_);
    std::atomic<bool> stop{false};
    ziz_test::Thread beats("a heartbeat", [&] {
        while (!stop)
            vtd3_blk_timestamp_flush(0, 5, 0, 1, 1, nullptr, nullptr);
    });
    uint16_t before = 0, after = 0;
    EXPECT_EQ(vtd3_sys_mod_disk(0, paths_[3].c_str(), &before, &after), -11055)
        << "generation 8 is older than the set's 9";
    stop = true;
    beats.join();
    drain();
}

TEST_F(Vtd3Threads, CloseEndsTheThreadsAndFreesThePool)
{
    for (int round = 0; round < 3; ++round) {
        open_five();
        std::vector<ziz_test::Thread> threads;
        for (int t = 0; t < 3; ++t)
            threads.emplace_back("reader", [t] {
                for (int i = 0; i < 10; ++i) {
                    vtd_group_info g{};
                    g.n_ep = 16;
                    EXPECT_EQ(vtd3_group_info_get((uint16_t)t, &g), 0);
                }
            });
        for (auto& th : threads)
            th.join();
        vtd3_sys_close();
        EXPECT_EQ(vtd3_sys_get()->live_threads, 0);
        EXPECT_EQ(vtd3_sys_inited(), 0);
    }
}

}  // namespace
