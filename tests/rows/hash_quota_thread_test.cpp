/* Sixteen threads granting and returning on the hash-join and hash-
   aggregation budgets while one changes their limits: nothing is lost or
   left behind, and no counter goes below zero. */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "rows/hash_quota.h"

namespace {

TEST(HashQuotaThreads, GrantsAndReturnsBalanceUnderLimitChanges)
{
    ASSERT_EQ(hc_init_hj_buf(8), 0);
    ASSERT_EQ(hc_init_hagr_buf(8), 0);
    std::atomic<int> running{16};
    std::vector<std::thread> workers;
    for (int t = 0; t < 16; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) {
                // Sizes run 1, 2, 3 MB and are shifted by t, so threads ask for different amounts
                // at once. Whole megabytes add and subtract exactly in a double, which is why the
                // final checks can compare with 0.0.
                const double mb = 1 + (i + t) % 3;
                if (t % 2 == 0) {
                    const int32_t kind = i % 2;
                    // Only a request answered with 1 is returned. Giving back a refused one would
                    // take megabytes off the counter that other threads still hold.
                    if (hc_alloc_global_hj_buf(kind, mb) == 1)
                        hc_free_global_hj_buf(kind, mb);
                } else if (hc_alloc_global_hagr_buf(mb) == 1) {
                    hc_free_global_hagr_buf(mb);
                }
            }
            // This is the last act of each worker. The changer loops until the count reaches zero,
            // so the limits keep moving while grants are still running.
            running.fetch_sub(1);
        });
    }
    std::thread changer([&] {
        uint32_t limit = 8;
        while (running.load() > 0) {
            limit = limit == 8 ? 3 : 8;
            hc_update_hj_buf(limit);
            hc_update_hagr_buf(limit);
            uint32_t lim = 0, used = 0;
            hc_get_global_hj_info(&lim, &used);
            // Only the limit is checked here, since the used figure moves with the workers. A
            // reader must see 3 or 8, not a mixture.
            EXPECT_TRUE(lim == 3 || lim == 8);
            hc_get_global_hagr_info(&lim, &used);
            EXPECT_TRUE(lim == 3 || lim == 8);
            std::this_thread::yield();
        }
    });
    for (auto& w : workers)
        w.join();
    changer.join();
    double used = -1, ht = -1;
    hc_get_global_hj_used_size(&used, &ht);
    EXPECT_EQ(used, 0.0);
    EXPECT_EQ(ht, 0.0);
    EXPECT_EQ(hc_get_global_hagr_used_size(), 0.0);
    hc_destroy_hj_buf();
    hc_destroy_hagr_buf();
}

}  // namespace
