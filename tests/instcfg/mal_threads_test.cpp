/* The MAL record under threads: online additions and removals beside
   locked look-ups and the getters, and key changes that update zq.ini's
   DW_PORT beside a shut-down that takes the parameter lock before the
   MAL lock, which must never wait on each other. */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/ini_para_no.h"
#include "instcfg/mal_cfg.h"
#include "instcfg/mal_cfg_write.h"
#include "mal_fixture.h"
#include "paramfiles/ini_text.h"
#include "temp_dir.h"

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

}  // namespace
}  // namespace ziz_test
