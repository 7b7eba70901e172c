/* Key compares after a bucket match: the NULL rules of the plain and the
   null-equal compares, items against items and against keys of value
   nodes, the probed mark and the null-equal flag copy. */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "os/mem_heap.h"
#include "rows/hash_cmp.h"
#include "types/dop_data.h"

namespace {

// A NULL gets the payload 0, so two NULL nodes are identical in both flag and value.
dop_int hc_int(std::optional<int32_t> v)
{
    return v ? dop_int{DOP_FLAG_VALUE, *v} : dop_int{DOP_FLAG_NULL, 0};
}

// Holds two key rows along with the pointer arrays the compares take. The pointers refer to this
// object's own vectors, so a copy of it would still point into the original.
struct HcKeys {
    std::vector<dop_int> a, b;
    std::vector<dop_data*> pa, pb;
    HcKeys(std::vector<std::optional<int32_t>> x, std::vector<std::optional<int32_t>> y)
    {
        for (auto v : x)
            a.push_back(hc_int(v));
        for (auto v : y)
            b.push_back(hc_int(v));
        // Addresses are taken only after both vectors are filled, since push_back may move the
        // elements.
        for (auto& n : a)
            pa.push_back(reinterpret_cast<dop_data*>(&n));
        for (auto& n : b)
            pb.push_back(reinterpret_cast<dop_data*>(&n));
    }
};

TEST(HashCmp, NullRulesOfTheTwoCompares)
{
    const std::nullopt_t N = std::nullopt;
    struct Case {
        std::vector<std::optional<int32_t>> a, b;
        int32_t plain, null_equ;
    };
    // 0 is equal, -1 and 1 give the order, and 2 reports a NULL that cannot match. The first key
    // that differs decides: {1, N} against {2, N} is -1 before the NULL is reached. For {N, 5}
    // against {N, 4} the plain compare stops with 2, while the null-equal one goes on to 5 > 4 and
    // gives 1.
    const Case cases[] = {
        {{1, N}, {1, N}, 2, 0},
        {{1, N}, {2, N}, -1, -1},
        {{N, 5}, {1, 5}, 2, 2},
        {{3, 5}, {3, 4}, 1, 1},
        {{N, 5}, {N, 4}, 2, 1},
        {{7}, {7}, 0, 0},
        {{}, {}, 0, 0},
    };
    const dta_cmp_fun cmps[] = {dta_cmp_int, dta_cmp_int};
    for (const Case& c : cases) {
        HcKeys k(c.a, c.b);
        const auto n = static_cast<uint16_t>(c.a.size());
        EXPECT_EQ(hc_data_cmp(nullptr, n, k.pa.data(), k.pb.data(), cmps), c.plain);
        EXPECT_EQ(hc_data_cmp_null_equ(nullptr, n, k.pa.data(), k.pb.data(), cmps), c.null_equ);
    }
}

TEST(HashCmp, ItemsCompareByOffsets)
{
    // Data areas: a pad node, then two key nodes at offsets 8 and 16.
    struct Area {
        dop_int pad, k0, k1;
    };
    // The pads differ, 99 against 98, so a compare that wrongly includes the pad returns 1 and not
    // 0.
    Area da{{1, 99}, hc_int(4), hc_int(std::nullopt)};
    Area db{{1, 98}, hc_int(4), hc_int(std::nullopt)};
    hc_item a{0, 0, reinterpret_cast<uint8_t*>(&da)};
    hc_item b{0, 0, reinterpret_cast<uint8_t*>(&db)};
    const uint16_t offsets[] = {0, 8, 16};
    const dta_cmp_fun cmps[] = {dta_cmp_int, dta_cmp_int};
    // The two numbers are the key count and the index of the first offset. Starting at 1 skips the
    // pad, and a second key meets the NULLs and gives 2; starting at 0 compares 99 with 98 and
    // gives 1.
    EXPECT_EQ(hc_item_item_cmp_for_key(nullptr, &a, &b, 1, 1, offsets, cmps), 0);
    EXPECT_EQ(hc_item_item_cmp_for_key(nullptr, &a, &b, 2, 1, offsets, cmps), 2);
    EXPECT_EQ(hc_item_item_cmp_for_key(nullptr, &a, &b, 1, 0, offsets, cmps), 1);
    // No NULL rule in the mini compare: the comparator orders NULLs.
    EXPECT_EQ(hc_item_mini_cmp_mini(nullptr, &a, &b, 2, offsets + 1, cmps), 0);
    HcKeys k({4, 3}, {});
    EXPECT_EQ(hc_mini_item_cmp_for_key(nullptr, &a, 1, 1, offsets, k.pa.data(), cmps), 0);
    EXPECT_EQ(hc_mini_item_cmp_for_key(nullptr, &a, 1, 2, offsets, k.pa.data(), cmps), 2);
    // With a value in place of the NULL the result is an order again, and 1 sorts below the key.
    da.k1 = hc_int(1);
    EXPECT_EQ(hc_mini_item_cmp_for_key(nullptr, &a, 1, 2, offsets, k.pa.data(), cmps), -1);

    // An item counts as probed only when bits 4 to 7 are all set: 0x70 lacks one of them, and the
    // bits below and above make no difference.
    for (auto [header, probed] : {std::pair{0xF3u, 1}, {0x70u, 0}, {0xFFFFFF0Fu, 0}, {0xF0u, 1}}) {
        a.header = header;
        EXPECT_EQ(hc_item_is_probed(&a), probed) << header;
    }
}

TEST(HashCmp, NullEqualFlagsAndOptions)
{
    mem_heap* heap = mem_heap_create_low(nullptr, nullptr, nullptr, 256, nullptr, __FILE__, __LINE__, 0);
    ASSERT_NE(heap, nullptr);
    const int16_t none[] = {0, 0, 0};
    const int16_t one[] = {0, 1, 0};
    int16_t* copy = nullptr;
    // Starts at 7 so that the 0 expected below must really be written.
    int16_t any = 7;
    // A copy is made even when no flag is set; any only reports whether one is.
    EXPECT_EQ(hc_set_key_null_equ_flag(nullptr, heap, none, 3, &copy, &any), 0);
    EXPECT_EQ(any, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(hc_set_key_null_equ_flag(nullptr, heap, one, 3, &copy, &any), 0);
    EXPECT_EQ(any, 1);
    ASSERT_NE(copy, one);
    EXPECT_EQ(std::memcmp(copy, one, sizeof one), 0);
    // Without input flags both outputs are reset, so the pointer from the previous call does not
    // linger.
    EXPECT_EQ(hc_set_key_null_equ_flag(nullptr, heap, nullptr, 3, &copy, &any), 0);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(any, 0);
    mem_heap_free(nullptr, heap);
    // 0xD is binary 1101 and passes all three checks; 0x2 is the one low bit it lacks and passes
    // none.
    EXPECT_EQ(hc_cmp_is_opt_for_grp_disintct(0xD), 1);
    EXPECT_EQ(hc_cmp_is_opt_for_grp(0xD), 1);
    EXPECT_EQ(hc_cmp_is_opt_for_disintct(0xD), 1);
    EXPECT_EQ(hc_cmp_is_opt_for_grp_disintct(0x2), 0);
    EXPECT_EQ(hc_cmp_is_opt_for_grp(0x2), 0);
    EXPECT_EQ(hc_cmp_is_opt_for_disintct(0x7), 0);
}

}  // namespace
