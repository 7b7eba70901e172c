/* The MPP record under threads: EPs added and removed online and other
   EPs taken out of service, each rewriting the control file, beside the
   login, DDL and state checks and MAL look-ups of other sessions. The MPP
   lock is taken before the MAL lock, never the other way round. */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "instcfg/mpp_cfg.h"
#include "instcfg/mpp_cfg_low.h"
#include "mpp_fixture.h"
#include "temp_dir.h"

namespace ziz_test {
namespace {

TEST_F(MppTest, OnlineChangesBesideSessionChecks)
{
    eps({{0, "ZQ_A"}, {1, "ZQ_B"}, {3, "ZQ_D"}, {4, "ZQ_E"}});
    mpp_cfg_sys* r = mpp_cfg_sys_get();
    r->ctl_loaded = 1;
    ASSERT_EQ(mpp_ctl_flush_to_file(nullptr), 0);
    constexpr int kRounds = 12;
    std::atomic<int> finished{0};
    std::thread adder([&] {
        for (int i = 0; i < kRounds; i++) {
            uint16_t seq = 0;
            EXPECT_EQ(mpp_cfg_sys_add("ep_c", "ZQ_C", nullptr, &seq), 0);
            EXPECT_EQ(seq, 2);
            EXPECT_EQ(mpp_cfg_remove_site("ZQ_C"), 0);
        }
        finished.fetch_add(1);
    });
    std::thread failer([&] {
        for (uint16_t seq : {1, 3, 4, 1})
            EXPECT_EQ(mpp_cfg_del_err_site(seq), 0);
        finished.fetch_add(1);
    });
    uint32_t checks = 0;
    while (finished.load() < 2 || checks == 0) {
        EXPECT_EQ(mpp_cfg_check_can_login(), 0);
        EXPECT_EQ(mpp_cfg_check_can_ddl(), 0);
        EXPECT_EQ(mpp_cfg_check_can_hash_opt(), 1);
        uint16_t state = 9;
        mpp_cfg_sys_get_state(&state);
        EXPECT_EQ(state, 0);
        const uint16_t n = mpp_cfg_get_n_site();
        EXPECT_TRUE(n >= 1 && n <= 5) << n;
        mpp_cfg_sys_enter();
        EXPECT_NE(mal_cfg_get_by_inst_name("ZQ_C"), nullptr); // MPP, then MAL
        mpp_cfg_sys_exit();
        checks++;
    }
    adder.join();
    failer.join();
    EXPECT_EQ(r->n_site, 4);
    EXPECT_EQ(r->n_err_site, 3);
    EXPECT_EQ(mpp_cfg_get_n_site(), 1);
    for (uint32_t b = 0; b < MPP_CFG_HASH_SIZE; b++)
        ASSERT_EQ(r->old_hash_map[b], 0) << b; // only EP 0 is left in service
    std::string image;
    ASSERT_EQ(ziz_instcfg::mpp_ctl_image(r, &image), 0);
    EXPECT_EQ(read_file(ctl_path()), image);
}

}  // namespace
}  // namespace ziz_test
