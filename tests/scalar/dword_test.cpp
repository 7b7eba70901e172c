/* Tests of the double word: its order with the two reserved values and the
   carry of its addition, from hand-made values. */
#include "scalar/dword.h"

#include <gtest/gtest.h>

namespace {

// The first argument becomes the upper 32 bits and the second the lower 32, so (1, 2) gives
// 0x0000000100000002. A high part of -1 fills the upper half with ones, which is how (-1,
// 0xFFFFFFFE) equals the reserved minimum.
TEST(DdwordTest, ConstructorsGiveTheReservedValues)
{
    EXPECT_EQ(ddword_create(1, 2), 0x0000000100000002ull);
    EXPECT_EQ(ddword_create(-1, 0xFFFFFFFEu), 0xFFFFFFFFFFFFFFFEull);
    EXPECT_EQ(ddword_create(0x12345678, 0x9ABCDEF0u), 0x123456789ABCDEF0ull);
    EXPECT_EQ(ddword_zero_create(), 0u);
    EXPECT_EQ(ddword_max_create(), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(ddword_min_create(), 0xFFFFFFFFFFFFFFFEull);
}

// As plain unsigned numbers both reserved values would sit at the top. The comparison has to move
// 0xFFFFFFFFFFFFFFFE below 0, while other values keep unsigned order: a high word of 0x80000000 is
// greater than a high word of 1.
TEST(DdwordTest, OrderPutsTheMinimumFirstAndTheMaximumLast)
{
    const ddword mn = ddword_min_create();
    const ddword mx = ddword_max_create();
    const struct {
        ddword a, b;
        int32_t want;
    } cases[] = {
        {mx, mn, 1},
        {mn, mx, -1},
        {mn, mn, 0},
        {mx, mx, 0},
        {ddword_create(-1, 0xFFFFFFFDu), mn, 1},
        {ddword_create(-1, 0xFFFFFFFDu), mx, -1},
        {0, mn, 1},
        {mn, 0, -1},
        {0, mx, -1},
        {ddword_create(static_cast<int32_t>(0x80000000u), 0), ddword_create(1, 0), 1},
        {ddword_create(1, 0), ddword_create(0, 0xFFFFFFFFu), 1},
        {ddword_create(5, 1), ddword_create(5, 2), -1},
        {ddword_create(5, 7), ddword_create(5, 7), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ddword_cmp(c.a, c.b), c.want) << std::hex << c.a << " " << c.b;
    }
}

// Worked carry: 0x80000001 + 0xFFFFFFFF is 0x180000000, so high word 3 becomes 4 and 0x80000000
// stays below. A sum past 64 bits wraps to 0.
TEST(DdwordTest, AdditionCarriesIntoTheHighWord)
{
    const struct {
        ddword a;
        uint32_t n;
        ddword want;
    } cases[] = {
        {ddword_create(0, 0xFFFFFFFFu), 1, ddword_create(1, 0)},
        {ddword_create(-1, 0xFFFFFFFFu), 1, 0},
        {ddword_create(3, 10), 5, ddword_create(3, 15)},
        {ddword_create(3, 0x80000000u), 0x80000000u, ddword_create(4, 0)},
        {ddword_create(3, 0x80000001u), 0xFFFFFFFFu, ddword_create(4, 0x80000000u)},
        {ddword_create(7, 9), 0, ddword_create(7, 9)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ddword_add(c.a, c.n), c.want) << std::hex << c.a << " + " << c.n;
    }
}

}  // namespace
