/* Single-column sorts: heap sorts full and partial, the counting and radix
   sorts with their declines (range, SORT_OPT_SIZE, quota, memory), the
   choice between them, the NULL splits and the state-ordered sort. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "../batch/batch_test_util.h"
#include "../params/params_fixture.h"
#include "rows/bdta3_sort.h"
#include "rows/sort2_cmp.h"
#include "rows/sort_quota.h"
#include "types/ntype.h"

namespace {

using ziz_test::CountingObj;
using ziz_test::OneColumn;

/* Items over a key array held by the fixture, row i for key i. */
template <typename T>
std::vector<sort_item> bs_items(const std::vector<T>& keys)
{
    // Each item points straight at its key in the caller's vector, so the vector must outlive the
    // items and must not be resized while they are in use.
    std::vector<sort_item> out(keys.size());
    for (uint32_t i = 0; i < keys.size(); ++i)
        out[i] = sort_item{&keys[i], i, 1};
    return out;
}

// Row numbers in item order. Equal keys can be told apart only by these, so they are what the
// stability and nothing-lost checks compare.
std::vector<uint32_t> bs_rows(const std::vector<sort_item>& items)
{
    std::vector<uint32_t> out;
    for (const auto& it : items)
        out.push_back(it.row);
    return out;
}

// T must be the type of the keys the items were built over, since sizeof(T) bytes are read from
// each value pointer. Items of NULL rows have no value to read and cannot be passed here.
template <typename T>
std::vector<T> bs_keys(const std::vector<sort_item>& items)
{
    std::vector<T> out;
    for (const auto& it : items) {
        T v;
        std::memcpy(&v, it.value, sizeof v);
        out.push_back(v);
    }
    return out;
}

/* The rows of a stable sort of the keys by the comparator. */
template <typename T>
std::vector<uint32_t> bs_stable_rows(const std::vector<T>& keys, sort2_cmp_fun cmp, bool desc)
{
    std::vector<uint32_t> rows(keys.size());
    std::iota(rows.begin(), rows.end(), 0u);
    // Descending order asks for r > 0 instead of reversing an ascending result, so equal keys keep
    // their rising row order both ways. For keys 5, 3, 5, 1 this gives rows 0, 2, 1, 3, where
    // reversing the ascending 3, 1, 0, 2 would give 2, 0, 1, 3.
    std::stable_sort(rows.begin(), rows.end(), [&](uint32_t a, uint32_t b) {
        const int32_t r = cmp(nullptr, &keys[a], &keys[b], 0);
        return desc ? r > 0 : r < 0;
    });
    return rows;
}

// Every test starts with SORT_OPT_SIZE 1 and an open quota of 1000, and may change both on the
// way. Whatever a sort books or allocates, on success or on a decline, has to be given back by the
// time the test ends.
class BdtaSort : public ziz_test::ParamsTest {
protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        ziz_test::set_live(INI_PARA_SORT_OPT_SIZE, 1);
        ASSERT_EQ(sort_init_global_sort_buf(1000), 0);
    }
    void TearDown() override
    {
        // Both checks come before the quota is closed, so they see what the sorts themselves left
        // behind.
        EXPECT_DOUBLE_EQ(global_sort_info.used, 0) << "a sort kept its booking";
        EXPECT_EQ(mem.live(), 0u) << "a sort kept its scratch";
        sort_deinit_global_sort_buf();
    }
    // Shared by all sorts of one test, so allocs() adds up from call to call; an unchanged count
    // proves that a call allocated nothing.
    CountingObj mem;
};

TEST_F(BdtaSort, HeapSortOrdersEveryKeyTypeBothWays)
{
    std::mt19937 rng(7);
    // Sizes 0 and 1 have nothing to order but must still return cleanly with the items intact.
    for (uint32_t n : {0u, 1u, 2u, 3u, 17u, 1000u}) {
        std::vector<int32_t> ints(n);
        std::vector<double> dbls(n);
        const double specials[] = {std::nan(""), -0.0, 0.0, INFINITY, -INFINITY};
        for (uint32_t i = 0; i < n; ++i) {
            // Only 50 different keys (-25 to 24), so the 1000-item run is full of ties.
            ints[i] = int32_t(rng() % 50) - 25;
            // About a quarter of the doubles are special values; the others are quarter steps from
            // -5 to 4.75.
            dbls[i] = rng() % 4 == 0 ? specials[rng() % 5] : double(int(rng() % 40) - 20) / 4;
        }
        for (uint8_t order : {'A', 'a', 'L', 'D', 'd', 'l'}) {
            // The letters are not simply upper and lower case of one meaning: 'L' sorts ascending
            // with 'A' and 'a', while 'l' sorts descending with 'D' and 'd'.
            const bool desc = order == 'D' || order == 'd' || order == 'l';
            SCOPED_TRACE(::testing::Message() << "n " << n << " order " << char(order));
            auto it = bs_items(ints);
            bdta3_heap_sort_col(nullptr, n, it.data(), 0, sort2_cmp_simple_int, order, 0);
            auto want = bs_stable_rows(ints, sort2_cmp_simple_int, desc);
            std::vector<int32_t> want_keys;
            for (uint32_t r : want)
                want_keys.push_back(ints[r]);
            // Keys are compared and not rows, because this sort is not held to any order among
            // equal keys. The row check below then makes sure that each item is still there
            // exactly once.
            EXPECT_EQ(bs_keys<int32_t>(it), want_keys);
            auto rows = bs_rows(it);
            std::sort(rows.begin(), rows.end());
            std::vector<uint32_t> all(n);
            std::iota(all.begin(), all.end(), 0u);
            EXPECT_EQ(rows, all);

            auto dt = bs_items(dbls);
            bdta3_heap_sort_col(nullptr, n, dt.data(), 0, sort2_cmp_simple_double, order, 0);
            for (uint32_t i = 1; i < n; ++i) {
                // Neighbours are judged by the comparator itself. Comparing key vectors with ==
                // would fail on NaN, which is unequal even to itself, and would not tell -0.0 from
                // 0.0.
                const int32_t r = sort2_cmp_simple_double(nullptr, dt[i - 1].value, dt[i].value, 0);
                EXPECT_TRUE(desc ? r >= 0 : r <= 0) << i;
            }
        }
    }
}

// The partial sort leaves its result at the end of the array, best item at position n - 1, and
// reports how many items count. With keys 4, 1, 1, 1, 2 and k 2 ascending, the second smallest is
// 1 and a third 1 ties with it, so out is 3 and positions 4, 3 and 2 hold the ones.
TEST_F(BdtaSort, PartialSortStopsAfterTheTiesOfTheKth)
{
    struct Case {
        std::vector<int32_t> keys;
        uint32_t k;
        uint8_t order;
        uint32_t out;
        std::vector<int32_t> tail;  // from position n - 1 backwards
    } cases[] = {
        {{4, 1, 3, 1, 2}, 2, 'A', 2, {1, 1}},
        {{4, 1, 1, 1, 2}, 2, 'A', 3, {1, 1, 1}},
        {{4, 1, 3, 1, 2}, 1, 'D', 1, {4}},
        {{4, 4, 3, 1, 2}, 2, 'D', 2, {4, 4}},
        {{7, 7, 7}, 1, 'A', 3, {7, 7, 7}},
        {{5, 2, 9}, 3, 'A', 3, {2, 5, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "k " << c.k << " order " << char(c.order));
        auto it = bs_items(c.keys);
        // Starts at a value that no case expects, so a call that fails to write it is noticed.
        uint32_t out = 99;
        const uint32_t n = uint32_t(c.keys.size());
        bdta3_heap_part_sort_col(nullptr, n, c.k, it.data(), nullptr, sort2_cmp_simple_int, c.order,
                                 &out);
        EXPECT_EQ(out, c.out);
        std::vector<int32_t> tail;
        for (uint32_t i = 0; i < out; ++i)
            tail.push_back(*static_cast<const int32_t*>(it[n - 1 - i].value));
        EXPECT_EQ(tail, c.tail);
    }
    // Zero items with a null array: k is larger than n here, and the count must still be set to 0.
    uint32_t out = 9;
    bdta3_heap_part_sort_col(nullptr, 0, 1, nullptr, nullptr, sort2_cmp_simple_int, 'A', &out);
    EXPECT_EQ(out, 0u);

    // Random arrays: the tail is the sorted prefix, through every tie of the k-th.
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        // k stays within 1 to n, which keeps sorted[k - 1] below in bounds.
        const uint32_t n = 1 + rng() % 60, k = 1 + rng() % n;
        std::vector<int32_t> keys(n);
        for (auto& v : keys)
            v = int32_t(rng() % 8);
        const bool desc = rng() % 2 == 1;
        auto it = bs_items(keys);
        uint32_t got = 0;
        bdta3_heap_part_sort_col(nullptr, n, k, it.data(), nullptr, sort2_cmp_simple_int,
                                 desc ? 'D' : 'A', &got);
        std::vector<int32_t> sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        if (desc)
            std::reverse(sorted.begin(), sorted.end());
        const int32_t kth = sorted[k - 1];
        // The search begins right after the k-th key and stops at the first different one; its
        // position is the expected count. For sorted keys 1, 1, 1, 2, 4 and k 2 it starts at index
        // 2 and stops at index 3, so 3 are wanted. If the ties run to the end, the count is n.
        const uint32_t want = uint32_t(std::find_if(sorted.begin() + k, sorted.end(),
                                                    [&](int32_t v) { return v != kth; }) -
                                       sorted.begin());
        // Has to be fatal: the loop below uses got to index backwards from n - 1, and a count
        // above n would leave the array.
        ASSERT_EQ(got, want) << "round " << round;
        for (uint32_t i = 0; i < got; ++i)
            EXPECT_EQ(*static_cast<const int32_t*>(it[n - 1 - i].value), sorted[i]);
    }
}

// The counting sort promises more than the heap sort: equal keys stay in input order in both
// directions. The two fives are rows 0 and 2, and 0 comes first whether they end up last
// (ascending) or first (descending). Hence whole row lists are compared here. A return of 1 means
// sorted, 0 means declined.
TEST_F(BdtaSort, CountingSortIsStableBothWays)
{
    const std::vector<int32_t> keys = {5, 3, 5, 1};
    auto it = bs_items(keys);
    EXPECT_EQ(bdta3_count_sort_col_int(nullptr, mem.get(), NTYPE_INT, 4, it.data(), 'A'), 1);
    EXPECT_EQ(bs_rows(it), (std::vector<uint32_t>{3, 1, 0, 2}));
    it = bs_items(keys);
    EXPECT_EQ(bdta3_count_sort_col_int(nullptr, mem.get(), NTYPE_INT, 4, it.data(), 'D'), 1);
    EXPECT_EQ(bs_rows(it), (std::vector<uint32_t>{0, 2, 1, 3}));

    std::mt19937 rng(3);
    // The keys are 4-byte cells for NTYPE_TINYINT as well; the values -100 to 99 also fit a signed
    // byte.
    for (uint16_t type : {NTYPE_TINYINT, NTYPE_INT}) {
        std::vector<int32_t> ks(3000);
        for (auto& v : ks)
            v = int32_t(rng() % 200) - 100;
        for (uint8_t order : {'A', 'L', 'D', 'l'}) {
            const bool desc = order == 'D' || order == 'l';
            auto items = bs_items(ks);
            ASSERT_EQ(bdta3_count_sort_col_int(nullptr, mem.get(), type, 3000, items.data(), order), 1);
            EXPECT_EQ(bs_rows(items), bs_stable_rows(ks, sort2_cmp_simple_int, desc));
        }
    }
    std::vector<int64_t> big(500);
    for (auto& v : big)
        v = int64_t(rng() % 1000) * 1000000007LL - 7;
    auto bi = bs_items(big);
    // Raised so that the decline comes from the sheer range of the keys and not from the small
    // default of the fixture.
    ziz_test::set_live(INI_PARA_SORT_OPT_SIZE, 4);
    ASSERT_EQ(bdta3_count_sort_col_int(nullptr, mem.get(), NTYPE_BIGINT, 500, bi.data(), 'A'), 0)
        << "a range of 10^12 slots must decline";
    // What counts is the distance between keys, not their size. These lie within 299 of INT64_MAX,
    // so a few hundred slots are enough, but arithmetic that steps past the largest key would
    // overflow.
    std::vector<int64_t> near(500);
    for (auto& v : near)
        v = INT64_MAX - int64_t(rng() % 300);
    bi = bs_items(near);
    ASSERT_EQ(bdta3_count_sort_col_int(nullptr, mem.get(), NTYPE_BIGINT, 500, bi.data(), 'A'), 1);
    EXPECT_EQ(bs_rows(bi), bs_stable_rows(near, sort2_cmp_simple_int64, false));
}

TEST_F(BdtaSort, CountingSortDeclinesAndLeavesItemsAlone)
{
    // The differences themselves overflow the key types: INT32_MAX - INT32_MIN is 2^32 - 1, beyond
    // int32_t, and the 64-bit pair spans 2^64 - 1. A range computed in the key's own signed type
    // would come out wrong and could look small enough to accept.
    const std::vector<int32_t> full = {INT32_MIN, 0, INT32_MAX, 5};
    const std::vector<int64_t> wide = {INT64_MIN, 0, INT64_MAX};
    std::vector<int32_t> spread(200);
    // All 200 keys differ, because 7919 and 300,001 share no factor. They start at 0 and reach
    // 296,687 at i = 189 (1,496,691 less 4 * 300,001), which is above the slot limit for
    // SORT_OPT_SIZE 1 and within the one for 2.
    for (uint32_t i = 0; i < spread.size(); ++i)
        spread[i] = int32_t((i * 7919) % 300001);
    ziz_test::set_live(INI_PARA_SORT_OPT_SIZE, 1024);
    auto it = bs_items(full);
    EXPECT_EQ(bdta3_count_sort_col_int(nullptr, mem.get(), NTYPE_INT, 4, it.data(), 'A'), 0);
    EXPECT_EQ(bs_rows(it), (std::vector<uint32_t>{0, 1, 2, 3}));
    auto wi = bs_items(wide);
    EXPECT_EQ(bdta3_count_sort_col_int(nullptr, mem.get(), NTYPE_BIGINT, 3, wi.data(), 'A'), 0);

    // SORT_OPT_SIZE 1 allows 262,144 slots: 300,001 decline.
    ziz_test::set_live(INI_PARA_SORT_OPT_SIZE, 1);
    auto si = bs_items(spread);
    EXPECT_EQ(bdta3_count_sort_col_int(nullptr, mem.get(), NTYPE_INT, 200, si.data(), 'A'), 0);
    ziz_test::set_live(INI_PARA_SORT_OPT_SIZE, 2);
    // 300,001 slots book 1 MiB: refused by a quota of 1 ...
    sort_update_global_sort_buf(1);
    EXPECT_EQ(bdta3_count_sort_col_int(nullptr, mem.get(), NTYPE_INT, 200, si.data(), 'A'), 0);
    // The quota is booked before memory is asked for, so a refusal costs no allocation. The count
    // covers the earlier declines of this test too.
    EXPECT_EQ(mem.allocs(), 0);
    // ... and a failed allocation gives the megabyte back.
    sort_update_global_sort_buf(1000);
    mem.fail_after(1);
    EXPECT_EQ(bdta3_count_sort_col_int(nullptr, mem.get(), NTYPE_INT, 200, si.data(), 'A'), 0);
    EXPECT_DOUBLE_EQ(global_sort_info.used, 0);
    // The same items have now been through three declined calls and are still in input order. The
    // last call depends on that, since its stable result is compared with a model built from rows
    // 0 to 199.
    EXPECT_EQ(bs_rows(si), bs_rows(bs_items(spread)));
    mem.fail_after(-1);
    EXPECT_EQ(bdta3_count_sort_col_int(nullptr, mem.get(), NTYPE_INT, 200, si.data(), 'D'), 1);
    EXPECT_EQ(bs_rows(si), bs_stable_rows(spread, sort2_cmp_simple_int, true));
}

// Shows which sort was chosen by counting allocations: the heap sort makes none and the counting
// sort makes two. Items are rebuilt before each call because the previous one has reordered them.
TEST_F(BdtaSort, SortColCountsFromOneHundredItems)
{
    std::vector<int32_t> keys(100);
    for (uint32_t i = 0; i < keys.size(); ++i)
        keys[i] = int32_t(i % 10);
    auto it = bs_items(keys);
    bdta3_sort_col(nullptr, mem.get(), NTYPE_INT, 99, it.data(), 0, sort2_cmp_simple_int, 'A', 0);
    EXPECT_EQ(mem.allocs(), 0) << "99 items are heap-sorted";
    it = bs_items(keys);
    bdta3_sort_col(nullptr, mem.get(), NTYPE_INT, 100, it.data(), 0, sort2_cmp_simple_int, 'A', 0);
    EXPECT_EQ(mem.allocs(), 2);
    EXPECT_EQ(bs_rows(it), bs_stable_rows(keys, sort2_cmp_simple_int, false));
    // SORT_OPT_SIZE 0 switches the counting sort off even at 100 items, so the count stays at the
    // two allocations of the call before.
    ziz_test::set_live(INI_PARA_SORT_OPT_SIZE, 0);
    it = bs_items(keys);
    bdta3_sort_col(nullptr, mem.get(), NTYPE_INT, 100, it.data(), 0, sort2_cmp_simple_int, 'D', 0);
    EXPECT_EQ(mem.allocs(), 2);
    EXPECT_EQ(bs_keys<int32_t>(it).front(), 9);
    EXPECT_EQ(bs_keys<int32_t>(it).back(), 0);
    // A declined counting sort falls back to the heap sort.
    ziz_test::set_live(INI_PARA_SORT_OPT_SIZE, 1);
    mem.fail_after(0);
    it = bs_items(keys);
    bdta3_sort_col(nullptr, mem.get(), NTYPE_SMALLINT, 100, it.data(), 0, sort2_cmp_simple_int, 'A', 0);
    // Only the keys are checked, since the heap sort that takes over need not keep equal keys in
    // row order.
    auto ks = bs_keys<int32_t>(it);
    EXPECT_TRUE(std::is_sorted(ks.begin(), ks.end()));
}

TEST_F(BdtaSort, RadixSortsRealsAsTheComparatorOrders)
{
    const std::vector<float> five = {2.5f, -1.0f, 0.0f, -3.5f, 1.0f};
    auto it = bs_items(five);
    ASSERT_EQ(bdta3_count_sort_col_float(nullptr, mem.get(), nullptr, 5, it.data(), 'A'), 1);
    EXPECT_EQ(bs_keys<float>(it), (std::vector<float>{-3.5f, -1.0f, 0.0f, 1.0f, 2.5f}));

    std::mt19937 rng(5);
    const double specials[] = {std::nan(""), -std::nan(""), -0.0, 0.0, INFINITY, -INFINITY,
                               std::numeric_limits<double>::denorm_min(), -1e308};
    for (uint32_t n : {2u, 3u, 50u, 4000u}) {
        std::vector<double> d(n);
        std::vector<float> f(n);
        for (uint32_t i = 0; i < n; ++i) {
            d[i] = rng() % 5 == 0 ? specials[rng() % 8]
                                  : std::ldexp(double(int32_t(rng())), int(rng() % 60) - 30);
            // Only the first six specials are used for floats. The smallest double denormal would
            // round to zero as a float, and -1e308 lies outside the float range, where the
            // conversion is undefined.
            f[i] = float(rng() % 5 == 0 ? specials[rng() % 6] : double(int(rng() % 2001) - 1000) / 8);
        }
        for (uint8_t order : {'A', 'D'}) {
            SCOPED_TRACE(::testing::Message() << "n " << n << " order " << char(order));
            auto di = bs_items(d);
            ASSERT_EQ(bdta3_count_sort_col_double(nullptr, mem.get(), nullptr, n, di.data(), order), 1);
            for (uint32_t i = 1; i < n; ++i) {
                const int32_t r = sort2_cmp_simple_double(nullptr, di[i - 1].value, di[i].value, 0);
                // Again the comparator decides, so the radix order of NaNs of either sign, both
                // zeros and the infinities must agree with it. A caller may get either sort and
                // must see the same order.
                ASSERT_TRUE(order == 'A' ? r <= 0 : r >= 0)
                    << bs_keys<double>(di)[i - 1] << " before " << bs_keys<double>(di)[i];
            }
            auto rows = bs_rows(di);
            std::sort(rows.begin(), rows.end());
            // With no row appearing twice among the n items, no item was copied over another while
            // the data moved between buffers.
            EXPECT_EQ(std::adjacent_find(rows.begin(), rows.end()), rows.end());
            auto fi = bs_items(f);
            ASSERT_EQ(bdta3_count_sort_col_float(nullptr, mem.get(), nullptr, n, fi.data(), order), 1);
            for (uint32_t i = 1; i < n; ++i) {
                const int32_t r = sort2_cmp_simple_float(nullptr, fi[i - 1].value, fi[i].value, 0);
                ASSERT_TRUE(order == 'A' ? r <= 0 : r >= 0) << i;
            }
        }
    }
    // Refused: split by sign only, the negatives in front.
    sort_update_global_sort_buf(1);
    std::vector<double> d = {3, -1, 2, -5, 0};
    auto di = bs_items(d);
    // Unlike a declined counting sort, this one returns 0 with the items already moved. From 3,
    // -1, 2, -5, 0 the two negatives take positions 0 and 1 in either order, and zero counts as
    // not negative. A caller that falls back must therefore not expect the input order.
    EXPECT_EQ(bdta3_count_sort_col_double(nullptr, mem.get(), nullptr, 5, di.data(), 'A'), 0);
    auto k = bs_keys<double>(di);
    EXPECT_LT(k[0], 0);
    EXPECT_LT(k[1], 0);
    EXPECT_GE(k[2], 0);
}

// Adds helpers for VARCHAR columns to the sort fixture, and keeps its quota and memory checks.
class BdtaSplit : public BdtaSort {
protected:
    /* A VARCHAR column of texts; nullptr marks a NULL row. */
    void fill(OneColumn& c, const std::vector<const char*>& texts)
    {
        // The cells only point at the texts without copying them, so the texts must outlive the
        // column; the tests pass string literals. A NULL row and an empty string both get length 0
        // and differ only in their state.
        auto* e = static_cast<colstr*>(c.col()->data->values);
        for (uint32_t i = 0; i < texts.size(); ++i) {
            c.col()->data->states[i] = texts[i] == nullptr ? 0 : 1;
            const char* t = texts[i] == nullptr ? "" : texts[i];
            e[i] = colstr{uint32_t(std::strlen(t)), 0, reinterpret_cast<const uint8_t*>(t)};
        }
    }
    static std::vector<std::string> texts(const std::vector<sort_item>& items)
    {
        std::vector<std::string> out;
        for (const auto& it : items) {
            // A split marks a NULL row by a null value pointer, whereas an empty string keeps a
            // pointer to its cell with length 0.
            if (it.value == nullptr) {
                out.push_back("NULL");
                continue;
            }
            const auto* e = static_cast<const colstr*>(it.value);
            out.push_back(std::string(reinterpret_cast<const char*>(e->data), e->len));
        }
        return out;
    }
};

TEST_F(BdtaSplit, NullRowsSplitFirstOrLast)
{
    OneColumn c(NTYPE_INT, 4);
    const uint8_t states[] = {1, 0, 1, 0};
    std::memcpy(c.col()->data->states, states, 4);
    const uint32_t rows[] = {0, 1, 2, 3};
    std::vector<sort_item> items(4);
    // nulls starts at 9 to prove that the call sets it.
    uint32_t nulls = 9, empties = 0;
    bdta3_split_null(items.data(), c.col(), rows, 4, &nulls, &empties, 0, 0);
    EXPECT_EQ(nulls, 2u);
    // Rows with values keep their order (0, 2), but the NULL rows come out in reverse (3, 1), with
    // NULLs last as well. The counts tell the caller where the part that still needs sorting
    // begins.
    EXPECT_EQ(bs_rows(items), (std::vector<uint32_t>{3, 1, 0, 2}));
    EXPECT_EQ(items[2].value, c.col()->data->values);
    empties = 0;
    bdta3_split_null_null_last(items.data(), c.col(), rows, 4, &nulls, &empties, 0, 0);
    EXPECT_EQ(nulls, 2u);
    EXPECT_EQ(bs_rows(items), (std::vector<uint32_t>{0, 2, 3, 1}));
    // This variant takes the column's data and not the column, so no selector applies. It also
    // carries each cell's state into the item, which the state-ordered sort needs.
    bdta3_split_null_with_null_flag(items.data(), c.col()->data, rows, 4, &nulls);
    EXPECT_EQ(nulls, 2u);
    EXPECT_EQ(bs_rows(items), (std::vector<uint32_t>{3, 1, 0, 2}));
    EXPECT_EQ(items[0].state, 0);
    EXPECT_EQ(items[3].state, 1);

    // Through the selector the cells move but the items keep the logical row.
    uint16_t sel[] = {3, 2, 1, 0};
    c.col()->selector = sel;
    empties = 0;
    bdta3_split_null(items.data(), c.col(), rows, 4, &nulls, &empties, 0, 1);
    EXPECT_EQ(bs_rows(items), (std::vector<uint32_t>{2, 0, 1, 3}));
    // The selector is a local array that is destroyed before c, so it is unhooked while it still
    // exists.
    c.col()->selector = nullptr;
}

TEST_F(BdtaSplit, EmptyStringsGroupBesideTheNulls)
{
    OneColumn c(NTYPE_VARCHAR, 5);
    fill(c, {"b", nullptr, "", "a", ""});
    const uint32_t rows[] = {0, 1, 2, 3, 4};
    std::vector<sort_item> items(5);
    uint32_t nulls = 0, empties = 0;
    // With grouping on, empty strings sit between the NULLs and the other values at either end,
    // and are counted apart from the NULLs. Here 1 + 2 items are in place and only "b" and "a"
    // remain to be sorted.
    bdta3_split_null(items.data(), c.col(), rows, 5, &nulls, &empties, 1, 0);
    EXPECT_EQ(nulls, 1u);
    EXPECT_EQ(empties, 2u);
    EXPECT_EQ(texts(items), (std::vector<std::string>{"NULL", "", "", "b", "a"}));
    empties = 0;
    bdta3_split_null_null_last(items.data(), c.col(), rows, 5, &nulls, &empties, 1, 0);
    EXPECT_EQ(texts(items), (std::vector<std::string>{"b", "a", "", "", "NULL"}));
    // Without the grouping empty strings are values like any other.
    empties = 0;
    bdta3_split_null(items.data(), c.col(), rows, 5, &nulls, &empties, 0, 0);
    EXPECT_EQ(empties, 0u);
    EXPECT_EQ(texts(items), (std::vector<std::string>{"NULL", "b", "", "a", ""}));

    // Many NULLs and empties interleaved: every NULL lands before every empty.
    OneColumn m(NTYPE_VARCHAR, 12);
    fill(m, {"", nullptr, "", nullptr, nullptr, "", "x", "", nullptr, "", nullptr, ""});
    std::vector<uint32_t> r12(12);
    std::iota(r12.begin(), r12.end(), 0u);
    std::vector<sort_item> it12(12);
    empties = 0;
    bdta3_split_null(it12.data(), m.col(), r12.data(), 12, &nulls, &empties, 1, 0);
    EXPECT_EQ(texts(it12), (std::vector<std::string>{"NULL", "NULL", "NULL", "NULL", "NULL", "", "",
                                                     "", "", "", "", "x"}));
    empties = 0;
    bdta3_split_null_null_last(it12.data(), m.col(), r12.data(), 12, &nulls, &empties, 1, 0);
    EXPECT_EQ(texts(it12), (std::vector<std::string>{"x", "", "", "", "", "", "", "NULL", "NULL",
                                                     "NULL", "NULL", "NULL"}));
}

TEST_F(BdtaSplit, SpecialStatesAndTheStateOrderedSort)
{
    OneColumn c(NTYPE_INT, 4);
    const uint8_t states[] = {2, 1, 0, 1};
    std::memcpy(c.col()->data->states, states, 4);
    auto* v = static_cast<int32_t*>(c.col()->data->values);
    v[0] = 100;  // no value: never read
    v[1] = 7;
    v[3] = 3;
    EXPECT_EQ(bdta3_has_special_null_flag(c.b), 1);
    // Cell 1 is picked twice and cell 0, the only one with state 2, not at all. The check must
    // look at selected cells only.
    uint16_t sel[] = {1, 3, 2, 1};
    c.col()->selector = sel;
    EXPECT_EQ(bdta3_has_special_null_flag(c.b), 0) << "row 0 is not selected";
    c.col()->selector = nullptr;

    for (uint8_t order : {'A', 'D'}) {
        const uint32_t rows[] = {0, 1, 2, 3};
        std::vector<sort_item> items(4);
        uint32_t nulls = 0;
        bdta3_split_null_with_null_flag(items.data(), c.col()->data, rows, 4, &nulls);
        bdta3_heap_sort_col_with_null_flag(nullptr, 4, items.data(), sort2_cmp_simple_int, order);
        // State ranks above value: ascending gives state 0 (row 2), then the values 3 and 7 (rows
        // 3 and 1), then state 2 (row 0). Descending turns the whole order round, states included.
        EXPECT_EQ(bs_rows(items), order == 'A' ? (std::vector<uint32_t>{2, 3, 1, 0})
                                               : (std::vector<uint32_t>{0, 1, 3, 2}));
    }
    OneColumn none(NTYPE_INT, 3);
    std::memset(none.col()->data->states, 1, 3);
    EXPECT_EQ(bdta3_has_special_null_flag(none.b), 0);
}

/* Long runs, duplicates and presorted input through the comparison sort;
   and a comparator that contradicts itself, as a refusing host's LOB
   compare may, still leaves every item exactly once. */
int32_t bs_coin_cmp(void* session, const void*, const void*, uint32_t)
{
    // The session argument of the sort reaches the comparator unchanged, which lets the test hand
    // in its generator there. The answer is -1, 0 or 1 whatever the keys are.
    auto* rng = static_cast<std::mt19937*>(session);
    return int32_t((*rng)() % 3) - 1;
}

TEST_F(BdtaSort, ComparisonSortOnLongRunsAndAnUnreliableComparator)
{
    std::mt19937 rng(11);
    for (int shape = 0; shape < 4; ++shape) {
        std::vector<int32_t> keys(50000);
        // The four shapes are random keys, only three different keys, already ascending and
        // strictly descending, so each order meets both presorted and reversed input.
        for (uint32_t i = 0; i < keys.size(); ++i)
            keys[i] = shape == 0 ? int32_t(rng()) : shape == 1 ? int32_t(rng() % 3)
                    : shape == 2 ? int32_t(i) : int32_t(keys.size() - i);
        for (uint8_t order : {'A', 'D'}) {
            SCOPED_TRACE(::testing::Message() << "shape " << shape << " order " << char(order));
            auto it = bs_items(keys);
            bdta3_heap_sort_col(nullptr, uint32_t(keys.size()), it.data(), 0, sort2_cmp_simple_int, order, 0);
            auto got = bs_keys<int32_t>(it);
            auto want = keys;
            if (order == 'A')
                std::sort(want.begin(), want.end());
            else
                std::sort(want.begin(), want.end(), std::greater<int32_t>());
            EXPECT_EQ(got, want);
        }
    }
    // No order can be expected here, only that every row survives. Loops in the sort must be
    // bounded by positions: one that trusts the comparator to stop it could run off the array.
    for (uint32_t n : {17u, 100u, 5000u}) {
        std::vector<int32_t> keys(n, 0);
        auto it = bs_items(keys);
        bdta3_heap_sort_col(&rng, n, it.data(), 0, bs_coin_cmp, 'A', 0);
        auto rows = bs_rows(it);
        std::sort(rows.begin(), rows.end());
        std::vector<uint32_t> all(n);
        std::iota(all.begin(), all.end(), 0u);
        EXPECT_EQ(rows, all) << n;
    }
}

}  // namespace
