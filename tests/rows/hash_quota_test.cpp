/* The hash-join and hash-aggregation budgets: strict grant tests, the two
   hash-join counters, returns that stop at zero, the entry-count forms and
   the unlocked readers. */
#include <gtest/gtest.h>

#include "rows/hash_quota.h"

namespace {

class HashQuota : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(hc_init_hj_buf(100), 0);
        ASSERT_EQ(hc_init_hagr_buf(1000), 0);
    }
    void TearDown() override
    {
        hc_destroy_hj_buf();
        hc_destroy_hagr_buf();
    }
    static std::pair<double, double> hj_used()
    {
        double used = -1, ht = -1;
        hc_get_global_hj_used_size(&used, &ht);
        return {used, ht};
    }
};

TEST_F(HashQuota, HashJoinGrantsBelowTheLimitOnly)
{
    ASSERT_EQ(hc_alloc_global_hj_buf(0, 60), 1);
    ASSERT_EQ(hc_alloc_global_hj_buf(1, 39), 1);
    EXPECT_EQ(hc_alloc_global_hj_buf(0, 1), 0);
    EXPECT_EQ(hc_alloc_global_hj_buf(7, 1), 0);
    EXPECT_EQ(hc_alloc_global_hj_buf(1, 0.5), 1);
    EXPECT_EQ(hj_used(), std::make_pair(60.0, 39.5));
    // Returns stop at zero, on the counter of their kind only.
    hc_free_global_hj_buf(1, 100);
    EXPECT_EQ(hj_used(), std::make_pair(60.0, 0.0));
    hc_free_global_hj_buf(0, 10);
    EXPECT_EQ(hj_used(), std::make_pair(50.0, 0.0));
    // 65,536 entries of 16 bytes are one megabyte of row storage; of 8, half.
    EXPECT_EQ(hc_alloc_global_hj_buf_for_hash_table(65536), 1);
    EXPECT_EQ(hj_used(), std::make_pair(51.0, 0.0));
    EXPECT_EQ(hc_alloc_global_hj_buf_for_hash_table5(65536), 1);
    EXPECT_EQ(hj_used(), std::make_pair(51.5, 0.0));
    hc_free_global_hj_buf_for_hash_table(65536);
    hc_free_global_hj_buf_for_hash_table5(65536);
    EXPECT_EQ(hj_used(), std::make_pair(50.0, 0.0));
    uint32_t limit = 0, used = 0;
    hc_get_global_hj_info(&limit, &used);
    EXPECT_EQ(limit, 100u);
    EXPECT_EQ(used, 50u);
}

TEST_F(HashQuota, ZeroRequestsAboveALoweredLimit)
{
    ASSERT_EQ(hc_alloc_global_hagr_buf(12.9), 1);
    uint32_t limit = 0, used = 0;
    hc_get_global_hagr_info(&limit, &used);
    EXPECT_EQ(limit, 1000u);
    EXPECT_EQ(used, 12u);
    ASSERT_EQ(hc_alloc_global_hj_buf(0, 50), 1);
    hc_update_hagr_buf(10);
    hc_update_hj_buf(40);
    EXPECT_EQ(hc_alloc_global_hagr_buf(0), 1);
    EXPECT_EQ(hc_alloc_global_hagr_buf(0.1), 0);
    EXPECT_EQ(hc_alloc_global_hj_buf(0, 0), 0);
    EXPECT_DOUBLE_EQ(hc_get_global_hagr_used_size(), 12.9);
    // Entry-count form of the aggregation budget: 4 bytes per entry.
    hc_update_hagr_buf(1000);
    EXPECT_EQ(hc_alloc_global_hagr_buf_for_hash_table6(262144), 1);
    EXPECT_DOUBLE_EQ(hc_get_global_hagr_used_size(), 13.9);
    hc_free_global_hagr_buf_for_hash_table6(262144);
    hc_free_global_hagr_buf(20);
    EXPECT_EQ(hc_get_global_hagr_used_size(), 0.0);
}

}  // namespace
