/* PCG32 against its published reference output, the context generator's
   lazy seeding, the two-seed generator stepped by hand from a fixed calendar
   time, the srand/rand wrapper and the identifier text. */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "base/clock.h"
#include "base/random.h"
#include "seam.h"

namespace {

// Checks that random draws and the identifier text can be worked out beforehand from known seeds
// and clocks. The PCG tests step a bare generator beside a context and expect both to agree. The
// two-seed tests put a fixed calendar time into the system-call table and clear the seeds kept
// inside the library, so the first draw after a reset depends on g_fixed_time alone and the time
// must be set before it. The identifier test joins the millisecond tick, the two-seed draws and
// srand/rand into one expected text.
constexpr double kM = 2147483647.0;

int64_t g_fixed_time = 0;
// The pointer argument is ignored, so the time arrives through the return value alone.
time_t fixed_time(time_t*)
{
    return g_fixed_time;
}

/* Fixes the two-seed generator's calendar time and starts from unset
   seeds; restores both afterwards. */
class TwoSeedTest : public testing::Test {
protected:
    void SetUp() override
    {
        seam_.set<&ziz_sys_table::time>(fixed_time);
        // The seeds outlive a test; without this reset the first draw would continue an earlier
        // sequence and never read the fixed time.
        utl_rand_reset_seeds();
    }
    void TearDown() override
    {
        seam_.restore();
        utl_rand_reset_seeds();
    }

private:
    ziz_test::ScopedSeam seam_;
};

}  // namespace

TEST(Pcg32, PublishedReferenceSequence)
{
    /* pcg32-demo of the PCG reference implementation, seeded (42, 54). */
    const uint32_t expected[] = {0xA15C02B7, 0x7B47F409, 0xBA1D3330, 0x83D2F293, 0xBFA4784B, 0xCBED606E};
    utl_pcg32 rng;
    utl_pcg32_srand_r(&rng, 42, 54);
    // The sequence number is stored as 2 × 54 + 1 = 109, which keeps the increment odd.
    EXPECT_EQ(rng.inc, 109u);
    for (uint32_t value : expected) {
        EXPECT_EQ(utl_pcg32_rand_r(&rng), value);
    }
}

TEST(Pcg32, ContextSeedsItselfOnceAndKeepsOtherFlags)
{
    utl_rand_ctx ctx{};
    // Two unrelated bits are set beforehand to show that seeding adds its own flag and does not
    // overwrite the word.
    ctx.flags = 0x1 | 0x8;
    utl_pcg32* first = utl_pcg32_rand_get(&ctx);
    ASSERT_EQ(first, &ctx.pcg);
    EXPECT_EQ(ctx.flags, 0x1u | 0x8u | UTL_RAND_CTX_SEEDED);
    EXPECT_EQ(ctx.pcg.inc & 1u, 1u);

    // The snapshot shows that a second get leaves the state alone, then serves as the reference
    // for the first draw.
    utl_pcg32 copy = ctx.pcg;
    EXPECT_EQ(utl_pcg32_rand_get(&ctx), first);
    EXPECT_EQ(ctx.pcg.state, copy.state);  // not seeded again
    EXPECT_EQ(ctx.pcg.inc, copy.inc);

    uint32_t draw = zq_rand_r(&ctx);
    EXPECT_EQ(draw, utl_pcg32_rand_r(&copy));
    EXPECT_EQ(ctx.pcg.state, copy.state);
}

TEST(Pcg32, UnseededContextDrawsFromTheClocks)
{
    utl_rand_ctx a{};
    utl_rand_ctx b{};
    uint32_t da = zq_rand_r(&a);
    // Spins until the microsecond count changes, so that both contexts cannot be seeded from the
    // same reading.
    for (int64_t t = zq_get_usec_tick_count(); zq_get_usec_tick_count() == t;) {
    }
    uint32_t db = zq_rand_r(&b);
    EXPECT_TRUE(a.flags & UTL_RAND_CTX_SEEDED);
    EXPECT_TRUE(b.flags & UTL_RAND_CTX_SEEDED);
    /* Seeds taken at different microseconds give different generators. */
    EXPECT_TRUE(a.pcg.state != b.pcg.state || da != db);
}

TEST(Pcg32, ReseededContextRepeatsItsSequence)
{
    utl_rand_ctx ctx{};
    zq_rand_r(&ctx);  // seeded from the clocks first
    zq_srand_r(&ctx, 42);
    EXPECT_TRUE(ctx.flags & UTL_RAND_CTX_SEEDED);

    utl_pcg32 reference;
    // zq_srand_r uses its one seed for both the state and the sequence, hence 42 twice.
    utl_pcg32_srand_r(&reference, 42, 42);
    utl_rand_ctx fresh{};
    zq_srand_r(&fresh, 42);  // never seeded before: the seed must stick
    for (int i = 0; i < 8; ++i) {
        uint32_t expected = utl_pcg32_rand_r(&reference);
        EXPECT_EQ(zq_rand_r(&ctx), expected);
        EXPECT_EQ(zq_rand_r(&fresh), expected);
    }
}

TEST_F(TwoSeedTest, WorkedExampleAndStepsByHand)
{
    g_fixed_time = 1000000000;
    /* Seeding: 3 × 10^9 + 1,234,567 = 3,001,234,567 mod M = 853,750,920;
       s2 = 854,985,520. */
    EXPECT_EQ(utl_rand(), 853750920.0 / kM);
    /* Step: 3 × 853,750,920 + 854,985,520 = 3,416,238,280 mod M
       = 1,268,754,633; s2 = 1,268,754,633 + 854,985,520 + 33 = 2,123,740,186. */
    EXPECT_EQ(utl_rand(), 1268754633.0 / kM);
    /* Step with a 32-bit wrap: 3 × 1,268,754,633 + 2,123,740,186
       = 5,930,004,085 - 2^32 = 1,635,036,789 (below M). */
    EXPECT_EQ(utl_rand(), 1635036789.0 / kM);

    g_fixed_time = 5;
    // Seeding again would give 3 × 5 + 1,234,567 = 1,234,582 over M.
    EXPECT_NE(utl_rand(), (3 * 5 + 1234567) / kM);  // seeds are set: the time is not read
}

TEST_F(TwoSeedTest, SeedingTruncatesTheTimeAndWraps)
{
    // The order of the reductions matters. A time of M + 3 is first brought down to 3, giving 9 +
    // 1,234,567 = 1,234,576; multiplying first and wrapping at 2^32 would end at 1,234,574.
    struct Case {
        int64_t time;
        double first;
    } cases[] = {
        {4294967296LL + 5, (3 * 5 + 1234567) / kM},     // truncated to 32 bits
        {2147483647LL + 3, (3 * 3 + 1234567) / kM},     // reduced modulo M
        {2000000000, 1706267271 / kM},                  // 3t wraps at 2^32
        {0, 1234567 / kM},
    };
    for (const Case& c : cases) {
        utl_rand_reset_seeds();
        g_fixed_time = c.time;
        EXPECT_EQ(utl_rand(), c.first) << c.time;
    }
}

TEST_F(TwoSeedTest, DrawsStayInTheUnitInterval)
{
    g_fixed_time = 1700000000;
    for (int i = 0; i < 10000; ++i) {
        double r = utl_rand();
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
    }
}

TEST(RandSeed, SeedsSrandWithTheSaturatedWholePart)
{
    struct Case {
        double x;
        unsigned seed;
    } cases[] = {
        {0.7, 0},
        {5.9, 5},
        {-3.2, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {-std::numeric_limits<double>::infinity(), 0},
        {4294967294.9, 4294967294u},
        {4294967295.0, 4294967295u},
        {1e20, 4294967295u},
        {std::numeric_limits<double>::infinity(), 4294967295u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        double r = utl_rand_seed(c.x);
        // The draws after the wrapper's own are taken before srand restarts the sequence below; a
        // braced list is evaluated from left to right.
        int after_wrapper[3] = {rand(), rand(), rand()};
        srand(c.seed);
        EXPECT_EQ(r, rand() / 2147483647.0);
        for (int value : after_wrapper) {
            EXPECT_EQ(value, rand());
        }
        EXPECT_GE(r, 0.0);
        // 1.0 is allowed here, unlike in the two-seed draw, because rand() may return 2147483647
        // itself where that is RAND_MAX.
        EXPECT_LE(r, 1.0);
    }
}

TEST_F(TwoSeedTest, IdentifierFollowsItsDraws)
{
    g_fixed_time = 1000000000;
    auto group = [](double x) {
        char text[9];
        // The value goes through 64 bits because 1e16 does not fit in 32; only its low 32 bits
        // become the eight digits.
        std::snprintf(text, sizeof text, "%08X", static_cast<uint32_t>(static_cast<int64_t>(x * 1e16)));
        return std::string(text);
    };
    auto seeded = [](unsigned seed) {
        srand(seed);
        return rand() / kM;
    };
    /* The tick is read inside; retry until it cannot have moved. */
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Every attempt must start from unset seeds, or r1 and r2 below would no longer be the
        // first two draws.
        utl_rand_reset_seeds();
        char buffer[UTL_GUID_SIZE + 4];
        std::memset(buffer, '#', sizeof buffer);
        uint32_t before = zq_get_tick_count();
        int32_t n = utl_guid_create(buffer);
        uint32_t after = zq_get_tick_count();
        if (before != after) {
            continue;
        }
        double r1 = 853750920.0 / kM;
        double r2 = 1268754633.0 / kM;
        // Each seeded() call runs srand and rand together, so the order in which the operands are
        // evaluated does not matter. As r1 is about 0.398, the tick plus r1 truncates back to the
        // tick and the first two groups are equal.
        std::string expected = group(seeded(before)) +
                               group(seeded(static_cast<unsigned>(static_cast<double>(before) + r1))) +
                               group(r2) + group(seeded(0));
        EXPECT_EQ(n, 32);
        EXPECT_EQ(std::string(buffer), expected);
        EXPECT_EQ(buffer[UTL_GUID_SIZE], '#');
        return;
    }
    FAIL() << "the millisecond tick never held still across one call";
}

TEST(Guid, AlwaysThirtyTwoUpperCaseHexDigits)
{
    // The real calendar time seeds this run, so only the form of the text and its change from call
    // to call are checked.
    utl_rand_reset_seeds();
    std::string previous;
    for (int i = 0; i < 200; ++i) {
        char buffer[UTL_GUID_SIZE];
        ASSERT_EQ(utl_guid_create(buffer), 32);
        ASSERT_EQ(std::strlen(buffer), 32u);
        for (char ch : std::string(buffer)) {
            ASSERT_TRUE(std::isdigit(ch) || (ch >= 'A' && ch <= 'F')) << buffer;
        }
        EXPECT_NE(previous, buffer);  // the two-seed draw moves on every call
        previous = buffer;
    }
}
