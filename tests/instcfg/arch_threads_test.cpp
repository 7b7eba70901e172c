/* The archive record under threads: member addresses changing beside the
   rendering of the file text, destinations added and dropped beside
   look-ups and counters, and the checks of the whole list (archive lock,
   then the MAL and timer locks) beside MAL additions and a timer drop. */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "arch_fixture.h"
#include "instcfg/mal_cfg_write.h"

namespace ziz_test {
namespace {

class ArchThreadsTest : public ArchValidTest {};

TEST_F(ArchThreadsTest, AddressesChangeBesideTheRendering)
{
    ASSERT_EQ(load("XMAL_IP = 10.0.0.1\nXMAL_PORT = 7000\n" + arch_section("L1", "LOCAL", "/l1") +
                   arch_section("R1", "RAFT", "zq_r", "ARCH_DEST_IP = 10.0.1.1\nARCH_DEST_PORT = 7001\n"
                                                      "ARCH_DEST_ID = 1\n")),
              0)
        << out_;
    const std::string a = "\tARCH_DEST_IP         = 10.0.1.1        \n\tARCH_DEST_PORT       = 7001        \n";
    const std::string b = "\tARCH_DEST_IP         = 10.200.100.222        \n\tARCH_DEST_PORT       = 7333        \n";
    std::atomic<bool> done{false};
    std::thread renderer([&] {
        std::vector<char> text(ARCH_CFG_TEXT_SIZE);
        int seen = 0;
        while (!done.load() || seen == 0) {
            arch_cfg_sys_enter();
            EXPECT_EQ(arch_cfg_sys_write_to_rec(text.data()), 0);
            arch_cfg_sys_exit();
            const std::string t(text.data());
            // One address or the other, never half of each.
            EXPECT_TRUE(t.find(a) != std::string::npos || t.find(b) != std::string::npos) << t;
            EXPECT_TRUE(t.find("XMAL_IP              = 10.0.0.1        ") != std::string::npos ||
                        t.find("XMAL_IP              = 10.99.99.199        ") != std::string::npos)
                << t;
            seen++;
        }
    });
    for (int i = 0; i < 200; i++) {
        const bool even = i % 2 == 0;
        EXPECT_EQ(arch_cfg_update_raft_info("ZQ_R", even ? "10.200.100.222" : "10.0.1.1", even ? 7333 : 7001), 0);
        EXPECT_EQ(arch_cfg_update_raft_info("zq_a", even ? "10.99.99.199" : "10.0.0.1", 7000), 0);
    }
    done.store(true);
    renderer.join();
}

TEST_F(ArchThreadsTest, AddsAndDropsBesideLookupsAndCounters)
{
    ASSERT_EQ(init(arch_section("L1", "LOCAL", "@DIR@/l1")), 0) << out_;
    const std::string folder = with_dir("@DIR@/l2");
    std::atomic<bool> done{false};
    std::thread reader([&] {
        int rounds = 0;
        while (!done.load() || rounds == 0) {
            const arch_cfg* l1 = arch_cfg_find_by_dest(with_dir("@DIR@/l1").c_str(), 0);
            EXPECT_NE(l1, nullptr);
            arch_cfg_sys_enter();
            const uint32_t locals = arch_cfg_get_local_cnt();
            const int32_t count = g_arch_cfg_sys.arch_cnt;
            arch_cfg_sys_exit();
            EXPECT_TRUE(locals == 1 || locals == 2) << locals;
            EXPECT_EQ(static_cast<int32_t>(locals), count);
            rounds++;
        }
    });
    for (int i = 0; i < 30; i++) {
        arch_cfg* added = nullptr;
        ASSERT_EQ(arch_cfg_add_local(&env_, folder.c_str(), 0, 64, 1, 0, &added), 0);
        ASSERT_EQ(arch_cfg_drop(folder.c_str()), 0);
    }
    done.store(true);
    reader.join();
    EXPECT_EQ(g_arch_cfg_sys.arch_cnt, 1);
}

TEST_F(ArchThreadsTest, ChecksBesideMalAdditions)
{
    ASSERT_EQ(init(arch_section("L1", "LOCAL", "@DIR@/l1") + arch_section("R1", "REALTIME", "zq_b") +
                   arch_section("A1", "ASYNC", "zq_d", "ARCH_TIMER_NAME = week1\n")),
              0)
        << out_;
    ASSERT_EQ(mal_cfg_try_config(1), 0);
    std::atomic<bool> done{false};
    std::thread changer([&] {
        for (int i = 0; i < 20; i++) {
            char err[MAL_CFG_ERR_BUF_SIZE] = "";
            EXPECT_EQ(mal_cfg_sys_add(&env_, "mal_g", "ZQ_G", "10.0.0.7", 5400, nullptr, 0, nullptr, 0, 0, 0, err), 0)
                << err;
            EXPECT_EQ(mal_cfg_sys_del("mal_g", "ZQ_G", nullptr), 0);
        }
        done.store(true);
    });
    int rounds = 0;
    while (!done.load() || rounds < 3) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(arch_cfg_sys_validate(&env_, 1, 1), 0);
        testing::internal::GetCapturedStderr();
        rounds++;
    }
    changer.join();
    EXPECT_EQ(mal_cfg_reset_config(1), 0);
}

TEST_F(ArchThreadsTest, ChecksBesideTimerDrops)
{
    // Every other MAL site is named, so that the checks write no warning
    // (the event log's lock would order the threads by itself).
    ASSERT_EQ(init(arch_section("L1", "LOCAL", "@DIR@/l1") + arch_section("R1", "REALTIME", "zq_b/zq_c/zq_e/zq_f") +
                   arch_section("A1", "ASYNC", "zq_d", "ARCH_TIMER_NAME = week1\n")),
              0)
        << out_;
    std::atomic<int> rounds{0};
    // Nothing tells the checking thread when the timers go: only the
    // timer lock orders the drop and the look-ups.
    std::thread dropper([&] {
        while (rounds.load() < 2)
            std::this_thread::yield();
        EXPECT_EQ(ntimer_cfg_drop(&env_, "once1"), 0);
        EXPECT_EQ(ntimer_cfg_drop(&env_, "rep1"), 0);
    });
    for (int i = 0; i < 60; i++) {
        EXPECT_EQ(arch_cfg_sys_validate(&env_, 1, 1), 0);
        rounds.fetch_add(1);
    }
    dropper.join();
    EXPECT_EQ(ntimer_cfg_find_by_name("week1") != nullptr, true);
}

}  // namespace
}  // namespace ziz_test
