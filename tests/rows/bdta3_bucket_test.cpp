/* The bucket sort of first keys: the bucket of a key at each level, the
   order and stability it gives for every numeric type (skewed keys
   included), the same-flag bitmap, and its refusals. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "../batch/batch_test_util.h"
#include "../params/params_fixture.h"
#include "rows/bdta3_bucket.h"
#include "rows/sort_quota.h"
#include "scalar/zqtime.h"
#include "scalar/zqtime_cmp.h"
#include "types/ntype.h"

namespace {

using ziz_test::CountingObj;

TEST(BucketSeq, KeysFallInTheirBuckets)
{
    // The results fit key / 2^24 cut toward zero, plus 128 for negative keys and 129 for the
    // others. So -1 gives 0 + 128 and 0 gives 129, which keeps them apart although both quotients
    // are 0. INT32_MIN gives -128 + 128 = 0 and INT32_MAX gives 127 + 129 = 256, hence 257
    // buckets.
    EXPECT_EQ(sort_get_bucket_seq_int32_first(-1), 128u);
    EXPECT_EQ(sort_get_bucket_seq_int32_first(-16777216), 127u);
    EXPECT_EQ(sort_get_bucket_seq_int32_first(0), 129u);
    EXPECT_EQ(sort_get_bucket_seq_int32_first(INT32_MIN), 0u);
    EXPECT_EQ(sort_get_bucket_seq_int32_first(INT32_MAX), 256u);
    // Cut toward zero, both keys have the quotient 0 at level 1. They separate only at level 2,
    // where the unit is 256 and -256 falls one bucket lower.
    EXPECT_EQ(sort_get_bucket_seq_int32(-1, 1), sort_get_bucket_seq_int32(-256, 1));
    EXPECT_EQ(sort_get_bucket_seq_int32(-1, 2), 255u);
    EXPECT_EQ(sort_get_bucket_seq_int32(-256, 2), 254u);
    EXPECT_EQ(sort_get_bucket_seq_int64_first(INT64_MIN), 0u);
    EXPECT_EQ(sort_get_bucket_seq_int64_first(-1), 128u);
    EXPECT_EQ(sort_get_bucket_seq_int64_first(0), 129u);
    // The top byte of the bit pattern decides, inverted for negatives and with the sign bit set
    // for the others: 0x80 becomes 0x7F = 127, and 0x00 becomes 0x80 = 128. The two zeros
    // therefore lie in neighbouring buckets.
    EXPECT_EQ(sort_get_bucket_seq_float_first(-0.0f), 127u);
    EXPECT_EQ(sort_get_bucket_seq_float_first(0.0f), 128u);
    // A NaN goes to the top bucket whatever its sign; inverting its bits as for other negatives
    // would put it at the bottom.
    EXPECT_EQ(sort_get_bucket_seq_float_first(-std::nanf("")), 255u);
    EXPECT_EQ(sort_get_bucket_seq_float_first(INFINITY), 255u);
    EXPECT_EQ(sort_get_bucket_seq_float_first(-INFINITY), 0u);
    // NaN and infinity share bucket 255 at the first level, so the next level has to put NaN above
    // infinity.
    EXPECT_GT(sort_get_bucket_seq_float(std::nanf(""), 1), sort_get_bucket_seq_float(INFINITY, 1));
    // A NaN whose fraction lies only in the low word is still a NaN.
    uint64_t low_nan = 0xFFF0000000000001ull;
    double d;
    std::memcpy(&d, &low_nan, sizeof d);
    // The upper word of this value equals that of -infinity, so a test of that word alone would
    // give bucket 0 instead of 255.
    EXPECT_EQ(sort_get_bucket_seq_double_first(d), 255u);
    EXPECT_EQ(sort_get_bucket_seq_double_first(-INFINITY), 0u);
    zqtime t{};
    zqtime_encode_without_check(&t, 2024, 3, 9, 10, 0, 0, 0, 1000);
    // The year 2024 is 0x7E8. Its upper part 7 fits bucket 26 with an offset of 19, which leaves
    // room for negative years below. Level 1 takes the low byte 0xE8, and level 2 the month, 3.
    EXPECT_EQ(sort_get_bucket_seq_datetime_first(&t), 26u);
    EXPECT_EQ(sort_get_bucket_seq_datetime(&t, 1), 0xE8u);
    EXPECT_EQ(sort_get_bucket_seq_datetime(&t, 2), 3u);
    EXPECT_EQ(sort_get_bucket_range_datetime(0), 58u);
    EXPECT_EQ(sort_get_bucket_range_datetime(2), 12u);
}

// Runs every sort under a budget of 1000 and checks after each test, refusals included, that the
// sort gave back all it had booked and allocated.
class BucketSort : public ziz_test::ParamsTest {
protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        ASSERT_EQ(sort_init_global_sort_buf(1000), 0);
    }
    void TearDown() override
    {
        // Both balances are read before the global sort buffer is shut down, so they show what the
        // sorts themselves left behind.
        EXPECT_DOUBLE_EQ(global_sort_info.used, 0);
        EXPECT_EQ(mem.live(), 0u);
        sort_deinit_global_sort_buf();
    }
    /* Sorts keys of one column type; answers the code and the rows. */
    template <typename T>
    int32_t run(uint16_t type, const std::vector<T>& keys, uint8_t order, uint16_t n_keys,
                std::vector<uint32_t>& rows, std::vector<uint8_t>* bits = nullptr)
    {
        // The shell supplies only the column's type. The keys reach the sort through the items, so
        // no column data is set up.
        bdta shell{};
        uint16_t types[1] = {type};
        shell.n_cols = 1;
        shell.types = types;
        const uint16_t col = 0;
        bdta3_sort_args args{};
        bdta3_sort_args_init(&args, &shell, &col, nullptr, nullptr, &order, 0, n_keys);
        // The items point into the caller's keys, which must stay in place until the sort returns.
        std::vector<sort_item> items(keys.size());
        for (uint32_t i = 0; i < keys.size(); ++i)
            items[i] = sort_item{&keys[i], i, 1};
        // The filling keeps rows from an earlier run from passing for the result of this one.
        rows.assign(keys.size(), 0xDEAD);
        const int32_t rc = bdta3_bucket_sort_col(nullptr, mem.get(), &args, uint32_t(keys.size()),
                                                 items.data(), 0, rows.data(), 0);
        // The bitmap holds one bit per sorted position, rounded up to whole bytes: 15 keys take 2.
        // It is copied here because the arguments release it just below.
        if (bits != nullptr && args.same_flags != nullptr)
            bits->assign(args.same_flags, args.same_flags + (keys.size() + 7) / 8);
        // Done whatever the sort answered, since the bitmap may exist after a refusal too and
        // would then count as live memory in TearDown.
        if (args.same_flags != nullptr)
            bdta3_sort_args_free_same_flags(nullptr, mem.get(), &args);
        return rc;
    }
    template <typename T, typename Less>
    static std::vector<uint32_t> stable(const std::vector<T>& keys, Less less, bool desc)
    {
        std::vector<uint32_t> r(keys.size());
        std::iota(r.begin(), r.end(), 0u);
        // Descending order swaps the operands instead of reversing the result, because a reversal
        // would also turn equal keys round: two equal keys must give rows 0, 1 in both orders.
        std::stable_sort(r.begin(), r.end(), [&](uint32_t a, uint32_t b) {
            return desc ? less(keys[b], keys[a]) : less(keys[a], keys[b]);
        });
        return r;
    }
    CountingObj mem;
};

TEST_F(BucketSort, IntegersAndTimestampsSortStably)
{
    // The fixed seed repeats the same keys on every run, so a failing round can be reproduced.
    std::mt19937 rng(17);
    for (int round = 0; round < 40; ++round) {
        // Every eighth round may have up to 5,001 keys and the others up to 301, so both small and
        // large inputs occur. There are at least two keys each time.
        const uint32_t n = 2 + rng() % (round % 8 == 0 ? 5000 : 300);
        // Skewed: most keys share a value, so buckets of more than half go last.
        std::vector<int32_t> i32(n);
        std::vector<int64_t> i64(n);
        std::vector<zqtime> ts(n);
        for (uint32_t i = 0; i < n; ++i) {
            const bool common = rng() % 4 != 0;
            // The random shift spreads the magnitudes and keeps the sign. Small keys agree in
            // their upper bytes, so the deeper levels have to separate them.
            i32[i] = common ? -77 : int32_t(rng()) >> (rng() % 31);
            i64[i] = common ? int64_t(1) << 40 : (int64_t(rng()) << 32 | rng()) >> (rng() % 63);
            // Days stop at 28 so that every month is valid: the encoder does not check its input.
            // The years run from -1000 to 1999 and cover the negative ones.
            zqtime_encode_without_check(&ts[i], common ? 2024 : int(rng() % 3000) - 1000,
                                        1 + rng() % 12, 1 + rng() % 28, rng() % 24, rng() % 60,
                                        common ? 0 : rng() % 60, common ? 0 : rng() % 1000000,
                                        1000);
        }
        for (uint8_t order : {'A', 'D'}) {
            SCOPED_TRACE(::testing::Message() << "round " << round << " n " << n << " " << char(order));
            const bool desc = order == 'D';
            std::vector<uint32_t> rows;
            ASSERT_EQ(run(NTYPE_INT, i32, order, 1, rows), 0);
            EXPECT_EQ(rows, stable(i32, std::less<int32_t>(), desc));
            ASSERT_EQ(run(NTYPE_BIGINT, i64, order, 1, rows), 0);
            EXPECT_EQ(rows, stable(i64, std::less<int64_t>(), desc));
            ASSERT_EQ(run(NTYPE_DATETIME, ts, order, 1, rows), 0);
            // Timestamps are compared through zqtime_cmp, so the bucket order has to agree with
            // the comparator and not just with the stored bytes.
            EXPECT_EQ(rows, stable(ts, [](const zqtime& a, const zqtime& b) { return zqtime_cmp(&a, &b) < 0; },
                                   desc));
        }
    }
}

TEST_F(BucketSort, RealsOrderAsTheComparator)
{
    std::mt19937 rng(23);
    const double specials[] = {std::nan(""), -std::nan(""), -0.0, 0.0, INFINITY, -INFINITY, 1e-310, -1e308};
    for (int round = 0; round < 30; ++round) {
        const uint32_t n = 2 + rng() % 400;
        std::vector<double> d(n);
        std::vector<float> f(n);
        for (uint32_t i = 0; i < n; ++i) {
            // One value in four is a special one; the rest are scaled by powers of two between -20
            // and 19 to vary the exponents.
            d[i] = rng() % 4 == 0 ? specials[rng() % 8] : std::ldexp(double(int32_t(rng())), int(rng() % 40) - 20);
            // Only the first six specials are used, as the last two do not fit the range of a
            // float. The other values are quarters from -25 to 25, exact in a float and few enough
            // to repeat often.
            f[i] = float(rng() % 4 == 0 ? specials[rng() % 6] : double(int(rng() % 201) - 100) / 4);
        }
        for (uint8_t order : {'A', 'D'}) {
            std::vector<uint32_t> rows;
            ASSERT_EQ(run(NTYPE_DOUBLE, d, order, 1, rows), 0);
            // Sorted row numbers must be 0 to n - 1. The neighbour check below would also accept a
            // result that repeats one row and loses another.
            auto seen = rows;
            std::sort(seen.begin(), seen.end());
            std::vector<uint32_t> all(n);
            std::iota(all.begin(), all.end(), 0u);
            ASSERT_EQ(seen, all);
            for (uint32_t i = 1; i < n; ++i) {
                // Neighbours are checked with the comparator because < gives no valid ordering
                // once NaN is present, so std::stable_sort could not supply a reference. Ties may
                // stand either way here.
                const int32_t r = sort2_cmp_simple_double(nullptr, &d[rows[i - 1]], &d[rows[i]], 0);
                ASSERT_TRUE(order == 'A' ? r <= 0 : r >= 0) << d[rows[i - 1]] << " then " << d[rows[i]];
            }
            ASSERT_EQ(run(NTYPE_REAL, f, order, 1, rows), 0);
            for (uint32_t i = 1; i < n; ++i) {
                const int32_t r = sort2_cmp_simple_float(nullptr, &f[rows[i - 1]], &f[rows[i]], 0);
                ASSERT_TRUE(order == 'A' ? r <= 0 : r >= 0) << f[rows[i - 1]] << " then " << f[rows[i]];
            }
        }
    }
}

TEST_F(BucketSort, SameFlagsMarkRunsOfEqualKeys)
{
    std::vector<int64_t> keys = {1, 2, 3, 4, 5};
    // Ten keys of 99. After the reversal they are rows 0 to 9 and the keys 5 to 1 are rows 10 to
    // 14.
    keys.insert(keys.end(), 10, 99);
    std::reverse(keys.begin(), keys.end());  // the equal keys first in input
    std::vector<uint32_t> rows;
    std::vector<uint8_t> bits;
    // Two sort keys make the sort keep the bitmap, since a later key has to know which rows tied
    // on the first.
    ASSERT_EQ(run(NTYPE_BIGINT, keys, 'A', 2, rows, &bits), 0);
    EXPECT_EQ(std::vector<uint32_t>(rows.begin() + 5, rows.end()),
              (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // A set bit means that the position equals the one before it. The 99s stand at positions 5 to
    // 14, so bit 5, the start of the run, is clear and bits 6 to 14 are set.
    for (uint32_t k = 0; k < 15; ++k)
        EXPECT_EQ((bits[k >> 3] >> (k & 7)) & 1, k >= 6 ? 1 : 0) << k;
    // One key and no distinct mode: no bitmap.
    bits.clear();
    ASSERT_EQ(run(NTYPE_BIGINT, keys, 'A', 1, rows, &bits), 0);
    // The helper assigns the bits only if a bitmap exists, so the vector cleared above stays
    // empty.
    EXPECT_TRUE(bits.empty());
}

TEST_F(BucketSort, RefusalsAndEligibility)
{
    std::vector<int32_t> keys(70000);
    for (uint32_t i = 0; i < keys.size(); ++i)
        keys[i] = int32_t(i % 1000);
    std::vector<uint32_t> rows;
    sort_update_global_sort_buf(1);  // 70,000 items book 1 MiB: refused
    EXPECT_EQ(run(NTYPE_INT, keys, 'A', 1, rows), -503);
    sort_update_global_sort_buf(1000);
    // The budget is large enough again, and now the first allocation fails. The answer is the same
    // -503, and what was booked before the failure must be returned.
    mem.fail_after(0);
    EXPECT_EQ(run(NTYPE_INT, keys, 'A', 1, rows), -503);
    mem.fail_after(-1);
    ASSERT_EQ(run(NTYPE_INT, keys, 'A', 1, rows), 0);
    // The keys repeat 0 to 999, so the last sorted row must hold 999. This also shows that the
    // sort works again after both refusals.
    EXPECT_EQ(keys[rows[69999]], 999);
    const std::vector<int32_t> one = {5};
    ASSERT_EQ(run(NTYPE_INT, one, 'A', 1, rows), 0);
    EXPECT_EQ(rows[0], 0u);
    // An unsupported type gives the same code as a lack of memory, so a caller cannot tell the two
    // apart by it.
    EXPECT_EQ(run(NTYPE_DEC, keys, 'A', 1, rows), -503) << "no bucket sort for decimals";

    bdta shell{};
    uint16_t types[] = {NTYPE_VARCHAR, NTYPE_INT, NTYPE_DEC, NTYPE_DATETIME};
    shell.n_cols = 4;
    shell.types = types;
    const uint16_t c0 = 0, c1 = 1, c2 = 2, c3 = 3;
    // Strings depend on both settings: with charset 0 the flag 0x200 rules the bucket sort out,
    // while either charset 1 or a missing flag allows it. The number and timestamp columns below
    // are judged by type.
    ziz_test::set_live(INI_PARA_GLOBAL_CHARSET, 0);
    EXPECT_EQ(bdta3_sort_need_bucket(nullptr, &shell, &c0, 10, 0x200), 0);
    EXPECT_EQ(bdta3_sort_need_bucket(nullptr, &shell, &c0, 10, 0), 1);
    ziz_test::set_live(INI_PARA_GLOBAL_CHARSET, 1);
    EXPECT_EQ(bdta3_sort_need_bucket(nullptr, &shell, &c0, 10, 0x200), 1);
    EXPECT_EQ(bdta3_sort_need_bucket(nullptr, &shell, &c1, 10, 0), 1);
    EXPECT_EQ(bdta3_sort_need_bucket(nullptr, &shell, &c2, 10, 0), 0);
    EXPECT_EQ(bdta3_sort_need_bucket(nullptr, &shell, &c3, 10, 0), 1);
}

}  // namespace

namespace {

/* String keys through the bucket sort: order as the key's comparator at
   every size that takes the heap, the three-way partition or the next
   level, with case folding and significant trailing blanks. */
TEST_F(BucketSort, StringsOrderAsTheComparator)
{
    std::mt19937 rng(31);
    // Up to eleven characters from three letters in both cases, with some blanks. The small
    // alphabet yields many equal and case-only different keys, and the prefix forces the sort
    // through levels that separate nothing.
    auto random_text = [&](uint32_t common_prefix) {
        std::string t(common_prefix, 'q');
        const uint32_t len = rng() % 12;
        for (uint32_t i = 0; i < len; ++i) {
            const uint32_t r = rng() % 10;
            t += r == 0 ? ' ' : char((rng() % 2 ? 'a' : 'A') + rng() % 3);
        }
        return t;
    };
    struct Setup {
        // A skew of k leaves one text in k random and makes the others "same" with up to two
        // trailing blanks; 4 gives three quarters of them, and 0 turns this off.
        uint32_t n, prefix, skew;
        uint16_t flags;
        sort2_cmp_fun cmp;
    } setups[] = {
        {50, 0, 0, 0, sort2_cmp_simple_str},
        {600, 3, 0, 0, sort2_cmp_simple_str},      // one dominant bucket: three ways
        {500, 2, 0, 0, sort2_cmp_simple_str},      // heap-sorted whole
        {3000, 0, 4, 0, sort2_cmp_simple_str},     // buckets deferred and split
        {2000, 25, 0, 0, sort2_cmp_simple_str},    // deeper than level 19
        {1500, 1, 2, 0x200, sort2_cmp_simple_str}, // case folded
        {800, 0, 3, 0, sort2_cmp_simple_str_with_blank},
    };
    for (const auto& st : setups) {
        std::vector<std::string> texts(st.n);
        for (auto& t : texts)
            t = st.skew != 0 && rng() % st.skew != 0 ? "same" + std::string(rng() % 3, ' ')
                                                     : random_text(st.prefix);
        // The keys point at the characters inside texts, so texts must not change from here on.
        std::vector<colstr> keys(st.n);
        for (uint32_t i = 0; i < st.n; ++i) {
            uint32_t len = uint32_t(texts[i].size());
            while (len > 0 && texts[i][len - 1] == ' ')
                --len;
            // The length excludes trailing blanks and the second field counts them: "same" with
            // two blanks becomes 4 and 2. A comparator can thus ignore the blanks or weigh them
            // without scanning.
            keys[i] = colstr{len, uint32_t(texts[i].size()) - len,
                             reinterpret_cast<const uint8_t*>(texts[i].data())};
        }
        for (uint8_t order : {'A', 'D'}) {
            SCOPED_TRACE(::testing::Message() << "n " << st.n << " prefix " << st.prefix << " "
                                              << char(order) << " flags " << st.flags);
            bdta shell{};
            uint16_t types[1] = {NTYPE_VARCHAR};
            shell.n_cols = 1;
            shell.types = types;
            const uint16_t col = 0;
            bdta3_sort_args args{};
            // Strings need their comparator passed in, unlike the numeric runs, which pass null.
            // The flags given here must match those of the comparison below, or the order would be
            // judged by other rules.
            bdta3_sort_args_init(&args, &shell, &col, nullptr, st.cmp, &order, st.flags, 1);
            std::vector<sort_item> items(st.n);
            for (uint32_t i = 0; i < st.n; ++i)
                items[i] = sort_item{&keys[i], i, 1};
            std::vector<uint32_t> rows(st.n, 0xDEAD);
            ASSERT_EQ(bdta3_bucket_sort_col(nullptr, mem.get(), &args, st.n, items.data(), 0,
                                            rows.data(), 0),
                      0);
            // Each row must occur exactly once before the order of neighbours says anything.
            auto seen = rows;
            std::sort(seen.begin(), seen.end());
            for (uint32_t i = 0; i < st.n; ++i)
                ASSERT_EQ(seen[i], i);
            for (uint32_t i = 1; i < st.n; ++i) {
                // Stability is not asked for with strings: keys that compare equal, such as two
                // differing only in case under 0x200, may come in either order.
                const int32_t r = st.cmp(nullptr, &keys[rows[i - 1]], &keys[rows[i]], st.flags);
                ASSERT_TRUE(order == 'A' ? r <= 0 : r >= 0)
                    << "'" << texts[rows[i - 1]] << "' then '" << texts[rows[i]] << "'";
            }
        }
    }
}

}  // namespace
