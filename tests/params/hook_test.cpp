/* The configuration hook table: which argument lands in which slot, and
   the fixed filler bytes. */
#include <gtest/gtest.h>

#include <cstring>

#include "fake_cfg_host.h"
#include "params/cfg_hook.h"

namespace {

TEST(ParamsHookTest, ArgumentsFillTheirSlotsButTwentyTwoAndTwentyThreeSwap)
{
    ziz_test::FakeCfgHost host;
    for (int k = 0; k < CFG_HOOK_SLOT_COUNT; k++) {
        SCOPED_TRACE(k);
        // Slot 22 holds argument 23 and slot 23 holds argument 22; the others match their own
        // index.
        const int from = k == 22 ? 23 : k == 23 ? 22 : k;
        EXPECT_EQ(host.slot(k), host.argument(from));
        // Comparing with the remaining arguments rules out duplicates, which would let a misplaced
        // one pass the equality check.
        for (int other = 0; other < CFG_HOOK_SLOT_COUNT; other++) {
            if (other != from) {
                EXPECT_NE(host.slot(k), host.argument(other));
            }
        }
    }
}

TEST(ParamsHookTest, FillerIsTheSameThirteenBytesEveryTime)
{
    uint8_t a[16];
    uint8_t b[16];
    // The buffers start with different bytes, so they can only compare equal if the call writes
    // all 13.
    memset(a, 0xEE, sizeof a);
    memset(b, 0x11, sizeof b);
    cfg_rand_data(a);
    cfg_rand_data(b);
    EXPECT_EQ(memcmp(a, b, CFG_RAND_DATA_LEN), 0);
    EXPECT_EQ(a[CFG_RAND_DATA_LEN], 0xEE); // nothing past the 13 bytes
    EXPECT_EQ(b[CFG_RAND_DATA_LEN], 0x11);
    int distinct = 0;
    // Counts bytes unlike the first; a constant fill would give 0.
    for (int i = 1; i < CFG_RAND_DATA_LEN; i++)
        distinct += a[i] != a[0];
    EXPECT_GT(distinct, 0);
}

} // namespace
