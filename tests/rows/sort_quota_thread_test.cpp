/* Threads granting and returning against one small quota while another
   changes its limit: every grant is returned whole and nothing is lost. */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "rows/sort_quota.h"

namespace {

TEST(SortQuotaThreads, GrantsAndReturnsBalanceUnderLimitChanges)
{
    ASSERT_EQ(sort_init_global_sort_buf(8), 0);
    // Holds the full count before a worker starts, so the changer cannot see 0 early and stop.
    std::atomic<int> running{8};
    std::atomic<int64_t> granted{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // Sizes run from 1 to 3; under the limit of 3 a request for 3 is refused even with
                // nothing used. Whole numbers add and subtract exactly in a double, so the final
                // used amount can be compared with 0.
                const double mb = 1 + (i + t) % 3;
                if (sort_alloc_global_sort_buf(mb) == 1) {
                    granted.fetch_add(1, std::memory_order_relaxed);
                    sort_free_global_sort_buf(mb);
                }
            }
            running.fetch_sub(1);
        });
    }
    std::thread changer([&] {
        uint32_t limit = 8;
        while (running.load() > 0) {
            limit = limit == 8 ? 3 : 8;
            sort_update_global_sort_buf(limit);
            uint32_t lim = 0, used = 0;
            sort_get_global_sort_buf_used_info(&lim, &used);
            // A half-written limit would show up as some other number.
            EXPECT_TRUE(lim == 3 || lim == 8);
            std::this_thread::yield();
        }
    });
    for (auto& w : workers)
        w.join();
    changer.join();
    EXPECT_GT(granted.load(), 0);
    // Starting at 9 shows that the call itself wrote the 0.
    uint32_t lim = 0, used = 9;
    sort_get_global_sort_buf_used_info(&lim, &used);
    EXPECT_EQ(used, 0u);
    EXPECT_DOUBLE_EQ(global_sort_info.used, 0);
    EXPECT_EQ(sort_deinit_global_sort_buf(), 0);
}

}  // namespace
