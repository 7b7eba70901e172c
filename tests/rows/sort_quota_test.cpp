/* The sort work-buffer quota: grants strictly below the limit, returns
   floored at zero, a lowered limit and the whole-megabyte report. */
#include <gtest/gtest.h>

#include "rows/sort_quota.h"

namespace {

class SortQuota : public ::testing::Test {
protected:
    // Each test starts with a limit of 100 and nothing used, and TearDown gives the quota up so
    // that the next SetUp can initialise it afresh.
    void SetUp() override { ASSERT_EQ(sort_init_global_sort_buf(100), 0); }
    void TearDown() override { EXPECT_EQ(sort_deinit_global_sort_buf(), 0); }
};

TEST_F(SortQuota, GrantsOnlyBelowTheLimit)
{
    EXPECT_EQ(sort_alloc_global_sort_buf(99), 1);
    EXPECT_EQ(sort_alloc_global_sort_buf(1), 0);  // 99 + 1 is not below 100
    EXPECT_DOUBLE_EQ(global_sort_info.used, 99);
    EXPECT_EQ(sort_alloc_global_sort_buf(0.5), 1);
    // 99.5 is used by now: 0 more stays below 100 and is granted, while the next 0.5 would reach
    // exactly 100 and is refused.
    EXPECT_EQ(sort_alloc_global_sort_buf(0), 1);
    EXPECT_EQ(sort_alloc_global_sort_buf(0.5), 0);
    EXPECT_DOUBLE_EQ(sort_get_global_sort_buf_free_size(), 0.5);
    sort_free_global_sort_buf(99.5);
    EXPECT_DOUBLE_EQ(global_sort_info.used, 0);
    // At the limit even a request of nothing is refused.
    EXPECT_EQ(sort_alloc_global_sort_buf(99.75), 1);
    EXPECT_EQ(sort_alloc_global_sort_buf(0.25), 0);
}

TEST_F(SortQuota, ReturnsNeverGoNegative)
{
    ASSERT_EQ(sort_alloc_global_sort_buf(3), 1);
    // Returning 5 with 3 used gives 0, not -2.
    sort_free_global_sort_buf(5);
    EXPECT_DOUBLE_EQ(global_sort_info.used, 0);
    sort_free_global_sort_buf(0);
    EXPECT_DOUBLE_EQ(global_sort_info.used, 0);
}

TEST_F(SortQuota, LoweredLimitRefusesUntilReturned)
{
    ASSERT_EQ(sort_alloc_global_sort_buf(50), 1);
    ASSERT_EQ(sort_update_global_sort_buf(10), 0);
    for (double mb : {0.0, 0.5, 1.0, 40.0})
        EXPECT_EQ(sort_alloc_global_sort_buf(mb), 0) << mb;
    // 10 - 50: the free size is signed and is not floored like the used amount. While 50 is used
    // even a request of 0 is refused, since 50 + 0 is not below 10.
    EXPECT_DOUBLE_EQ(sort_get_global_sort_buf_free_size(), -40);
    sort_free_global_sort_buf(45);
    EXPECT_DOUBLE_EQ(global_sort_info.used, 5);
    EXPECT_EQ(sort_alloc_global_sort_buf(4), 1);
}

TEST_F(SortQuota, UsedInfoInWholeMegabytes)
{
    ASSERT_EQ(sort_alloc_global_sort_buf(30.7), 1);
    uint32_t limit = 0, used = 0;
    sort_get_global_sort_buf_used_info(&limit, &used);
    EXPECT_EQ(limit, 100u);
    // Cut, not rounded: 30.7 gives 30.
    EXPECT_EQ(used, 30u);
}

}  // namespace
