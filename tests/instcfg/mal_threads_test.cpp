/* The MAL record under threads: online additions and removals beside
   locked look-ups and the getters, and key changes that update zq.ini's
   DW_PORT beside a shut-down that takes the parameter lock before the
   MAL lock, which must never wait on each other. */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/ini_para_no.h"
#include "instcfg/mal_cfg.h"
#include "instcfg/mal_cfg_write.h"
#include "instcfg/netsvr_cfg.h"
#include "instcfg/timer_cfg.h"
#include "mal_fixture.h"
#include "paramfiles/ini_text.h"
#include "temp_dir.h"
#include "timer_hooks.h"

namespace ziz_test {
namespace {

class MalThreadsTest : public MalRecordTest {
protected:
    void SetUp() override
    {
        MalRecordTest::SetUp();
        set_live(INI_PARA_ARCH_INI, 1);
        const std::string path =
            dir_.write("zqmal.ini", "[mal_a]\nMAL_INST_NAME = ZQ_A\nMAL_HOST = 10.0.0.1\nMAL_PORT = 5400\n"
                                    "[mal_b]\nMAL_INST_NAME = ZQ_B\nMAL_HOST = 10.0.0.2\nMAL_PORT = 5400\n");
        char err[MAL_CFG_ERR_BUF_SIZE] = "";
        ASSERT_EQ(mal_cfg_sys_init(&env_, path.c_str(), 1, err), 0) << err;
    }
};

TEST_F(MalThreadsTest, OnlineChangesBesideLookups)
{
    constexpr int kRounds = 40;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            EXPECT_EQ(mal_cfg_get_seqno_by_inst_name("ZQ_B"), 1);
            EXPECT_EQ(mal_cfg_get_seqno_by_mal_info("10.0.0.1", 5400), 0);
            const int32_t c = mal_cfg_get_seqno_by_inst_name("ZQ_C");
            EXPECT_TRUE(c == -1 || c == 2);
            EXPECT_EQ(mal_cfg_get_send_threshold(), 2048u);
            // The flag flips while the main thread enters and leaves its
            // change; a reader sees one state or the other, never garbage.
            const int in_config = mal_cfg_in_config();
            EXPECT_TRUE(in_config == 0 || in_config == 1) << in_config;
        }
    });
    ASSERT_EQ(mal_cfg_try_config(1), 0);
    for (int i = 0; i < kRounds; i++) {
        char err[MAL_CFG_ERR_BUF_SIZE] = "";
        ASSERT_EQ(mal_cfg_sys_add(&env_, "mal_c", "ZQ_C", "10.0.0.3", 5400, nullptr, 0, nullptr, 0, 0, 0, err), 0)
            << err;
        ASSERT_EQ(mal_cfg_sys_del("mal_c", "ZQ_C", nullptr), 0);
    }
    EXPECT_EQ(mal_cfg_reset_config(1), 0);
    done.store(true);
    reader.join();
}

TEST_F(MalThreadsTest, KeyChangesBesideShutDownLockOrder)
{
    std::atomic<bool> done{false};
    std::thread shut([&] {
        // The order of shut-down: the parameter lock, then the MAL lock.
        while (!done.load()) {
            ini_enter();
            mal_cfg_sys_enter();
            mal_cfg_sys_exit();
            ini_leave();
        }
    });
    // The own data-watch port: validation hands DW_PORT its value, which
    // is stored only after the MAL lock is dropped.
    EXPECT_EQ(mal_cfg_modify_int(&env_, "ZQ_A", 22, 6000), 0);
    EXPECT_EQ(mal_cfg_modify_int(&env_, "ZQ_B", 18, 6100), 0);
    done.store(true);
    shut.join();
    EXPECT_EQ(ini_get_value2(&env_, INI_PARA_DW_PORT), 6000u);
    EXPECT_EQ(mal_cfg_inst_dw_port_get(), 6000);
}

// Blocks merged in turn with and without a server, beside the locked
// finders and the length: a finder sees the server or not, never a torn
// chain.
TEST_F(MalThreadsTest, NetworkServiceMergesBesideFinders)
{
    const std::string base = "[NETCFG]\nNETSVR_ID = 0\nNETSVR_NAME = cfg\nNETSVR_ADDR = 10.0.0.1:5000\n"
                             "[NETSVR]\nNETSVR_ID = 1\nNETSVR_NAME = svr_a\nNETSVR_ADDR = 10.0.0.2:5100\n"
                             "[NETUSR]\nNETSVR_ID = 1\nNETUSR_ID = 10\nNETUSR_NAME = usr_a1\n";
    const std::string extra = "[NETSVR]\nNETSVR_ID = 3\nNETSVR_NAME = svr_c\nNETSVR_ADDR = 10.0.0.5:5300\n"
                              "[NETUSR]\nNETSVR_ID = 3\nNETUSR_ID = 30\nNETUSR_NAME = usr_c1\n";
    auto packed = [&](const std::string& text) {
        dir_.write("zqnetsvr.ini", text);
        EXPECT_EQ(netsvr_cfg_sys_init(&env_, "SVR_A", dir_.file("zqnetsvr.ini").c_str()), 0);
        std::vector<uint8_t> block(netsvr_cfg_sys_len_calc());
        uint32_t offset = 0;
        netsvr_cfg_sys_pack(block.data(), static_cast<uint32_t>(block.size()), &offset);
        return block;
    };
    const std::vector<uint8_t> with = packed(base + extra);
    const std::vector<uint8_t> without = packed(base);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            EXPECT_EQ(netsvr_cfg_find_id_by_name("SVR_A"), 1);
            const uint16_t c = netsvr_cfg_find_id_by_name("svr_c");
            EXPECT_TRUE(c == 3 || c == NETSVR_NO_ID) << c;
            const uint16_t u = netusr_cfg_find_id_by_name("usr_c1", nullptr);
            EXPECT_TRUE(u == 30 || u == NETSVR_NO_ID) << u;
            const uint32_t len = netsvr_cfg_sys_len_calc();
            EXPECT_TRUE(len == with.size() || len == without.size()) << len;
        }
    });
    for (int i = 0; i < 40; i++) {
        int32_t changed = 0;
        const std::vector<uint8_t>& b = i % 2 == 0 ? with : without;
        ASSERT_EQ(netsvr_cfg_sys_unpack(&env_, nullptr, b.data(), static_cast<uint32_t>(b.size()), &changed), 0);
        EXPECT_EQ(changed, 1);
    }
    done.store(true);
    reader.join();
    netsvr_cfg_sys_destroy(nullptr);
}

// Timers added and dropped beside a reader that holds the list open and
// finds by name: it sees the timer whole or not at all.
TEST_F(MalThreadsTest, TimerChangesBesideAHeldList)
{
    TimerHooks hooks;
    dir_.write("zqtimer.ini", "[keep]\nTYPE = 2\nFREQ_MONTH_WEEK_INTERVAL = 1\nFREQ_SUB_INTERVAL = 0\n"
                              "FREQ_MINUTE_INTERVAL = 0\n");
    ASSERT_EQ(ntimer_cfg_sys_init(&env_, 1), 0);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            ntimer_cfg_sys* s = ntimer_cfg_sys_open();
            EXPECT_NE(ntimer_cfg_find_by_name("KEEP"), nullptr);
            const ntimer_cfg* t = ntimer_cfg_find_by_name("moving");
            EXPECT_TRUE(t == nullptr || t->type == 2);
            EXPECT_TRUE(s->n_timer == 1 || s->n_timer == 2) << s->n_timer;
            timer_cfg_sys_close();
        }
    });
    const ntimer_cfg* keep = ntimer_cfg_find_by_name("keep");
    for (int i = 0; i < 20; i++) {
        ntimer_cfg* t = nullptr;
        ASSERT_EQ(ntimer_cfg_add_timer(&env_, &t, "moving", 2, 1, 0, 0, "", keep->start_time, keep->end_time,
                                       keep->during_start_date, keep->during_end_date, 0, "", 1),
                  0);
        ASSERT_EQ(ntimer_cfg_drop(&env_, "moving"), 0);
    }
    done.store(true);
    reader.join();
    ntimer_cfg_sys_destroy();
}

}  // namespace
}  // namespace ziz_test
