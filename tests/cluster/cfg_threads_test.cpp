/* The watcher and group-monitor records under threads: settings read while
   an online change rewrites the file, two changes at once that must both
   reach the file, and two additions of groups with one OGUID of which
   exactly one may win. */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "cluster/cfg_text.h"
#include "cluster/dw2_cfg.h"
#include "cluster/mon_cfg.h"
#include "temp_dir.h"

namespace {

// Runs competing threads against the watcher and group-monitor records, which are shared by the
// whole process, and checks what survives both in memory and on disk. A test writes a file into
// its own temporary directory, loads it, lets the threads work and joins them before the final
// checks. The watcher tests then load the file again, so their last assertions see what the
// rewrites left on disk and not what memory held. TearDown destroys both records, whichever one
// the test used.
class CfgThreads : public ::testing::Test {
protected:
    void TearDown() override
    {
        dw2_cfg_sys_destroy();
        gmon_cfg_sys_destroy(&g_gmon_cfg_sys);
    }
    ziz_test::TempDir dir_;
};

TEST_F(CfgThreads, SettingsAreReadWhileAChangeRewritesTheFile)
{
    const std::string path = dir_.write("zqwatcher.ini", "[g1]\nINST_OGUID = 1\n[g2]\nINST_OGUID = 2\n");
    ASSERT_EQ(dw2_cfg_sys_init(nullptr, path.c_str(), 0), 0);
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!done.load()) {
            // The section is written as [g1], so this lookup also relies on names being compared
            // without case.
            dw2_group_cfg* g = dw2_cfg_find_by_name("G1");
            if (g == nullptr) {
                bad++;
                continue;
            }
            // The other thread may be changing this field right now, so it is read through a
            // relaxed atomic load; a plain read here would be a data race.
            const uint16_t t = ziz_cluster::cfg_load_relaxed(&g->inst_error_time);
            if (t < 3 || t > 1800)
                bad++;
            if (ziz_cluster::cfg_load_relaxed(&g->rlog_send_threshold) < 0)
                bad++;
        }
    });
    char msg[DW2_ALTER_MSG_SIZE];
    // The last value is 42, which is what the reloaded file must show at the end.
    for (uint32_t v = 3; v < 43; v++)
        EXPECT_EQ(dw2_cfg_alter(path.c_str(), "g1", "INST_ERROR_TIME", v, msg), 0) << msg;
    // The reader loops until it sees this flag, so it must be set before the join or the join
    // would never return.
    done = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    ASSERT_EQ(dw2_cfg_sys_init(nullptr, path.c_str(), 0), 0);
    EXPECT_EQ(dw2_cfg_find_by_name("g1")->inst_error_time, 42);
}

TEST_F(CfgThreads, TwoChangesAtOnceBothReachTheFile)
{
    const std::string path = dir_.write("zqwatcher.ini", "[g1]\nINST_OGUID = 1\n[g2]\nINST_OGUID = 2\n");
    ASSERT_EQ(dw2_cfg_sys_init(nullptr, path.c_str(), 0), 0);
    std::thread a([&] {
        char msg[DW2_ALTER_MSG_SIZE];
        for (uint32_t v = 1; v <= 20; v++)
            EXPECT_EQ(dw2_cfg_alter(path.c_str(), "g1", "RLOG_SEND_THRESHOLD", v, msg), 0);
    });
    std::thread b([&] {
        char msg[DW2_ALTER_MSG_SIZE];
        // The two threads change different groups and keys, ending at 20 and 120. If one rewrite
        // were built from a stale copy, it would put an older value of the other thread back into
        // the file.
        for (uint32_t v = 1; v <= 20; v++)
            EXPECT_EQ(dw2_cfg_alter(path.c_str(), "g2", "RLOG_APPLY_THRESHOLD", 100 + v, msg), 0);
    });
    a.join();
    b.join();
    ASSERT_EQ(dw2_cfg_sys_init(nullptr, path.c_str(), 0), 0);
    EXPECT_EQ(dw2_cfg_find_by_name("g1")->rlog_send_threshold, 20);
    EXPECT_EQ(dw2_cfg_find_by_name("g2")->rlog_apply_threshold, 120);
}

TEST_F(CfgThreads, OfTwoGroupsWithOneOguidExactlyOneIsAdded)
{
    const std::string path = dir_.write("zqgrpmon.ini", "MON_NAME = gm\nGMON_PORT = 9000\nGMON_STARTUP_CMD = zqmonitor\n"
                                                        "[g0]\nMON_INST_OGUID = 1\nMON_DW_IP = 10.0.0.1:1\n");
    ASSERT_EQ(gmon_cfg_sys_init(nullptr, path.c_str()), 0);
    for (int round = 0; round < 10; round++) {
        std::atomic<int> won{0};
        auto adder = [&](int who) {
            std::string text = "GROUP_NAME=r" + std::to_string(round) + "w" + std::to_string(who) +
                               " MON_INST_OGUID=" + std::to_string(100 + round) + " MON_DW_IP=10.1." +
                               std::to_string(round) + "." + std::to_string(who) + ":1";
            char msg[GMON_MSG_SIZE];
            char shown[MON_NAME_MAX + 1];
            if (gmon_cfg_add_grp(nullptr, text.data(), path.c_str(), msg, shown) == 0)
                won++;
        };
        std::thread a(adder, 1);
        std::thread b(adder, 2);
        a.join();
        b.join();
        EXPECT_EQ(won.load(), 1) << round;
        // The file starts with g0 and each round adds one group, so round 0 must end with 2 groups
        // and round 9 with 11.
        EXPECT_EQ(gmon_cfg_sys_get()->n_grp, static_cast<uint32_t>(round + 2));
    }
}

}  // namespace
