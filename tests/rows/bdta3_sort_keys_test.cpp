/* Multi-key batch sorts: order by every key with NULL rows first or last,
   duplicate removal and the unique and MODEL checks against a model of
   sorted tuples, the fixed cases of the checks' NULL rules, the key index,
   stack and memory failures, the state-ordered form and the registers. */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../batch/batch_test_util.h"
#include "../params/params_fixture.h"
#include "rows_test_util.h"
#include "base/checksum.h"
#include "batch/bdta3.h"
#include "log_capture.h"
#include "rows/bdta3_row_cmp.h"
#include "rows/bdta3_sort_keys.h"
#include "rows/sort_quota.h"
#include "types/dop_data.h"
#include "types/dta_hook.h"
#include "types/ntype.h"

namespace {

using ziz_test::CountingObj;
using BkVal = ziz_test::RowsVal;
using BkRow = ziz_test::RowsRow;


std::vector<uint32_t> bk_iota(uint32_t n)
{
    std::vector<uint32_t> v(n);
    std::iota(v.begin(), v.end(), 0u);
    return v;
}

class BdtaSortKeys : public ziz_test::ParamsTest {
protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        ASSERT_EQ(zqerr_sys_init(1, 1), 0);
        zqerr_stk_init_ex(&host_.err, hstk_.get(), 1);
        ziz_test::set_live(INI_PARA_SORT_OPT_SIZE, 1);
        ziz_test::set_live(INI_PARA_COMPATIBLE_MODE, 2);
        ASSERT_EQ(sort_init_global_sort_buf(1000), 0);
    }
    void TearDown() override
    {
        EXPECT_DOUBLE_EQ(global_sort_info.used, 0);
        EXPECT_EQ(mem.live(), 0u);
        sort_deinit_global_sort_buf();
    }
    void* s() { return &host_; }
    int32_t htop() const { return hstk_->count == 0 ? 0 : hstk_->entries[hstk_->count - 1].code; }

    /* Sorts every row by the given key columns; answers the code. */
    int32_t sort(ziz_test::RowsIntBatch& bt, std::vector<uint32_t>& rows, std::vector<uint16_t> cols,
                 std::string orders, uint32_t mode, uint32_t* out,
                 const std::vector<uint8_t>* null_pos = nullptr, uint32_t two_extra = 0)
    {
        return bdta3_sort(s(), mem.get(), bt.b, uint32_t(rows.size()), rows.data(),
                          uint32_t(rows.size()), uint16_t(cols.size()), cols.data(),
                          reinterpret_cast<const uint8_t*>(orders.data()),
                          null_pos ? null_pos->data() : nullptr, nullptr, mode, nullptr, out,
                          two_extra);
    }

    CountingObj mem;
    ziz_types::host_sess host_{};
    std::unique_ptr<zqerr_stk> hstk_ = std::make_unique<zqerr_stk>();
};

/* The model: tuples ordered key by key, NULL first or last per key. */
bool bk_less(const BkRow& a, const BkRow& b, const std::vector<uint16_t>& cols,
             const std::string& orders, const std::vector<uint8_t>& nulls_last)
{
    for (size_t i = 0; i < cols.size(); ++i) {
        const BkVal &x = a[cols[i]], &y = b[cols[i]];
        if (!x && !y)
            continue;
        if (!x || !y)
            return nulls_last[i] ? bool(x) : !x;
        if (*x == *y)
            continue;
        return orders[i] == 'D' ? *x > *y : *x < *y;
    }
    return false;
}

TEST_F(BdtaSortKeys, OrdersAndRemovesDuplicatesLikeTheModel)
{
    std::mt19937 rng(2024);
    for (int round = 0; round < 120; ++round) {
        const uint16_t n_cols = uint16_t(1 + rng() % 3);
        const uint32_t n = 1 + rng() % (round % 10 == 0 ? 400 : 40);
        std::vector<BkRow> data(n, BkRow(n_cols));
        for (auto& row : data)
            for (auto& v : row)
                if (rng() % 5 != 0)
                    v = int32_t(rng() % 4);
        std::vector<uint16_t> cols(n_cols);
        std::iota(cols.begin(), cols.end(), uint16_t(0));
        std::shuffle(cols.begin(), cols.end(), rng);
        std::string orders;
        std::vector<uint8_t> nulls_last(n_cols, 0);
        for (uint16_t i = 0; i < n_cols; ++i)
            orders += rng() % 2 ? 'A' : 'D';
        const bool use_pos = rng() % 2 == 1;
        if (use_pos)
            for (auto& x : nulls_last)
                x = uint8_t(rng() % 2);
        const uint32_t mode = rng() % 2 == 0 ? 0 : 2;
        // Half the rounds take the bucket sort for the INT keys.
        ziz_test::set_live(INI_PARA_SORT_FLAG, round % 2 == 1 ? 4 : 0);
        SCOPED_TRACE(::testing::Message() << "round " << round << " n " << n << " keys "
                                          << n_cols << " " << orders << " mode " << mode);
        ziz_test::RowsIntBatch bt(n_cols, data);
        auto rows = bk_iota(n);
        uint32_t out = 0;
        ASSERT_EQ(sort(bt, rows, cols, orders, mode, &out, use_pos ? &nulls_last : nullptr), 0);

        std::vector<BkRow> want = data;
        std::stable_sort(want.begin(), want.end(), [&](const BkRow& a, const BkRow& b) {
            return bk_less(a, b, cols, orders, nulls_last);
        });
        if (mode == 2)
            want.erase(std::unique(want.begin(), want.end(),
                                   [&](const BkRow& a, const BkRow& b) {
                                       return !bk_less(a, b, cols, orders, nulls_last) &&
                                              !bk_less(b, a, cols, orders, nulls_last);
                                   }),
                       want.end());
        ASSERT_EQ(out, want.size());
        std::vector<BkRow> got;
        for (uint32_t i = 0; i < out; ++i) {
            BkRow r;
            for (uint16_t c : cols)
                r.push_back(data[rows[i]][c]);
            got.push_back(r);
        }
        std::vector<BkRow> want_keys;
        for (const auto& w : want) {
            BkRow r;
            for (uint16_t c : cols)
                r.push_back(w[c]);
            want_keys.push_back(r);
        }
        ASSERT_EQ(got, want_keys);
        // The whole list is still a permutation of the rows.
        auto all = rows;
        std::sort(all.begin(), all.end());
        ASSERT_EQ(all, bk_iota(n));
    }
}

TEST_F(BdtaSortKeys, UniqueCheckNullRules)
{
    const BkVal N;
    struct Case {
        std::vector<BkRow> data;
        uint32_t compat;
        int32_t want;
    } cases[] = {
        {{{1, N, 1}, {1, N, 2}}, 2, -6612},
        {{{N, N, 1}, {N, N, 2}}, 2, 0},
        {{{N, 1, 1}, {N, 1, 2}}, 2, -6612},
        {{{N, 1, 1}, {N, 1, 2}}, 4, 0},
        {{{N, 1, 1}, {N, 1, 2}}, 7, 0},
        {{{1, N, 1}, {1, N, 2}}, 4, 0},
        {{{1, 2, 1}, {1, 2, 2}}, 4, -6612},
        {{{1, 2, 1}, {1, 3, 2}, {N, 2, 3}}, 2, 0},
        // NULLs beside two values pass.
        {{{1, 2, 1}, {1, 3, 2}, {1, N, 3}, {1, N, 4}}, 2, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        ziz_test::set_live(INI_PARA_COMPATIBLE_MODE, cases[i].compat);
        ziz_test::RowsIntBatch bt(3, cases[i].data);
        auto rows = bk_iota(uint32_t(cases[i].data.size()));
        uint32_t out = 0;
        const int32_t rc = sort(bt, rows, {0, 1, 2}, "AAA", 1, &out);
        EXPECT_EQ(rc, cases[i].want);
        if (rc < 0)
            EXPECT_EQ(htop(), rc);
        else
            EXPECT_EQ(out, cases[i].data.size());
    }
    // Two extra keys: only a is tested, the order is by a, b, c.
    ziz_test::RowsIntBatch bt(3, {{1, 5, 1}, {2, 5, 0}, {1, 4, 9}});
    auto rows = bk_iota(3);
    uint32_t out = 0;
    EXPECT_EQ(sort(bt, rows, {0, 1, 2}, "AAA", 1, &out, nullptr, 1), -6612);
    ziz_test::RowsIntBatch ok(3, {{1, 5, 1}, {2, 5, 0}, {3, 5, 0}});
    rows = bk_iota(3);
    EXPECT_EQ(sort(ok, rows, {0, 1, 2}, "DAA", 1, &out, nullptr, 1), 0);
    EXPECT_EQ(rows, (std::vector<uint32_t>{2, 1, 0}));
}

TEST_F(BdtaSortKeys, LastKeyNullGroupRules)
{
    const BkVal N;
    {
        ziz_test::RowsIntBatch bt(1, {{N}, {3}, {N}, {3}, {1}});
        auto rows = bk_iota(5);
        uint32_t out = 0;
        ASSERT_EQ(sort(bt, rows, {0}, "A", 2, &out), 0);
        ASSERT_EQ(out, 3u);
        EXPECT_TRUE(rows[0] == 0 || rows[0] == 2);
        EXPECT_EQ(rows[1], 4u);
        EXPECT_TRUE(rows[2] == 1 || rows[2] == 3);
    }
    {
        ziz_test::RowsIntBatch bt(1, {{N}, {3}, {N}});
        auto rows = bk_iota(3);
        uint32_t out = 0;
        EXPECT_EQ(sort(bt, rows, {0}, "A", 3, &out), -2369);
        EXPECT_EQ(htop(), -2369);
    }
    {
        ziz_test::RowsIntBatch bt(1, {{2}, {N}, {2}, {N}});
        auto rows = bk_iota(4);
        uint32_t out = 0;
        const std::vector<uint8_t> last = {1};
        ASSERT_EQ(sort(bt, rows, {0}, "A", 2, &out, &last), 0);
        ASSERT_EQ(out, 2u);
        EXPECT_TRUE(rows[0] == 0 || rows[0] == 2);
        EXPECT_TRUE(rows[1] == 1 || rows[1] == 3);
    }
    {
        ziz_test::RowsIntBatch bt(1, {{N}, {N}});
        auto rows = bk_iota(2);
        uint32_t out = 0;
        EXPECT_EQ(sort(bt, rows, {0}, "A", 1, &out), 0) << "a lone NULL pair at the top passes";
    }
}

TEST_F(BdtaSortKeys, FailuresAreReported)
{
    ziz_test::RowsIntBatch bt(2, {{1, 1}, {2, 2}, {1, 0}});
    auto rows = bk_iota(3);
    uint32_t out = 0;
    {
        ziz_test::LogCapture log;
        EXPECT_EQ(sort(bt, rows, {0, 2}, "AA", 0, &out), -543);
        EXPECT_EQ(log.lines_with("EC_INTERNAL_ERR_DURING_EXEC").size(), 1u);
    }
    // A worker stack already past its limit.
    global_ini_info.work_thrd_stack_limit = 1;
    EXPECT_EQ(sort(bt, rows, {0, 1}, "AA", 0, &out), -3528);
    EXPECT_EQ(htop(), -3528);
    global_ini_info.work_thrd_stack_limit = 0;
    // No memory for the items.
    mem.fail_after(0);
    EXPECT_EQ(sort(bt, rows, {0, 1}, "AA", 0, &out), -503);
    mem.fail_after(-1);
    EXPECT_EQ(sort(bt, rows, {0, 1}, "AD", 0, &out), 0);
    EXPECT_EQ(rows, (std::vector<uint32_t>{0, 2, 1}));
}

TEST_F(BdtaSortKeys, SelectorAndStateOrderedForms)
{
    ziz_test::RowsIntBatch bt(1, {{5}, {2}, {9}});
    uint16_t sel[] = {2, 0};
    bt.b->cols[0].selector = sel;
    std::vector<uint32_t> rows = {0, 1};
    uint32_t out = 0;
    const uint16_t col = 0;
    const uint8_t order = 'A';
    ASSERT_EQ(bdta3_sort_with_selector(s(), mem.get(), bt.b, 2, rows.data(), 2, 1, &col, &order,
                                       nullptr, 0, nullptr, &out),
              0);
    EXPECT_EQ(rows, (std::vector<uint32_t>{1, 0})) << "logical row 1 is 5, row 0 is 9";
    bt.b->cols[0].selector = nullptr;

    // State order: NULL, values, no-value rows; then the second key.
    ziz_test::RowsIntBatch hp(2, {{7, 1}, {3, 0}, {7, 0}, {std::nullopt, 5}, {1, 1}});
    hp.b->cols[0].data->states[4] = 2;
    auto hrows = bk_iota(5);
    const uint16_t cols[] = {0, 1};
    const uint8_t orders[] = {'A', 'A'};
    const sort2_cmp_fun cmps[] = {sort2_cmp_simple_int, sort2_cmp_simple_int};
    ASSERT_EQ(bdta3_sort_for_hp(s(), mem.get(), hp.b, 5, hrows.data(), 2, cols, orders, 0, cmps,
                                &out),
              0);
    EXPECT_EQ(out, 5u);
    EXPECT_EQ(hrows, (std::vector<uint32_t>{3, 1, 2, 0, 4}));
    const uint16_t bad[] = {2};
    EXPECT_EQ(bdta3_sort_for_hp(s(), mem.get(), hp.b, 5, hrows.data(), 1, bad, orders, 0, cmps,
                                &out),
              -543);
}

TEST_F(BdtaSortKeys, CellMoveAndRegisters)
{
    std::vector<int32_t> keys = {0, 1, 2, 3, 4};
    std::vector<sort_item> items(5);
    std::vector<uint32_t> rows = bk_iota(5);
    for (uint32_t i = 0; i < 5; ++i)
        items[i] = sort_item{&keys[i], i, 1};
    ASSERT_EQ(bdta3_cell_move(s(), mem.get(), 5, items.data(), rows.data(), 3, 1), 0);
    EXPECT_EQ(rows, (std::vector<uint32_t>{0, 3, 4, 1, 2}));
    EXPECT_EQ(items[1].row, 3u);
    EXPECT_EQ(items[4].row, 2u);
    mem.fail_after(0);
    EXPECT_EQ(bdta3_cell_move(s(), mem.get(), 5, items.data(), rows.data(), 3, 1), -503);
    mem.fail_after(-1);

    ziz_test::RowsIntBatch bt(1, {{7}, {std::nullopt}, {7}, {-3}});
    uint8_t reg[BDTA3_HLL_REGISTERS] = {};
    ASSERT_EQ(bdta3_calc_stat_hll_register_low(reg, &bt.b->cols[0], NTYPE_INT, 4), 0);
    uint8_t want[BDTA3_HLL_REGISTERS] = {};
    for (int32_t v : {7, -3}) {
        const uint64_t h = utl_murmurhash64a(&v, 4, 5381);
        uint32_t rank = 1;
        for (uint64_t x = h >> 8; (x & 1) == 0 && rank < 57; x >>= 1)
            ++rank;
        want[h & 0xFF] = std::max<uint8_t>(want[h & 0xFF], uint8_t(rank));
    }
    EXPECT_EQ(std::vector<uint8_t>(reg, reg + 256), std::vector<uint8_t>(want, want + 256));
    EXPECT_EQ(std::count_if(reg, reg + 256, [](uint8_t r) { return r != 0; }),
              std::count_if(want, want + 256, [](uint8_t r) { return r != 0; }));
}

}  // namespace

namespace {

int32_t bk_refusing_lob(void*, void*, void*, const dop_data*, const dop_data*, uint64_t, int32_t,
                        int32_t, uint32_t, int32_t* result)
{
    *result = 0;
    return -2901;
}

/* A refused LOB compare is a failed sort and a failed grouping, never a
   silent tie. */
TEST_F(BdtaSortKeys, RefusedLobComparesFailTheSortAndTheGrouping)
{
    int host_record = 0;
    host_.blk.host_obj = &host_record;
    void* saved = global_dta_hook[DTA_HOOK_LOB_CMP];
    global_dta_hook[DTA_HOOK_LOB_CMP] = reinterpret_cast<void*>(&bk_refusing_lob);
    const uint16_t type = NTYPE_CLOB;
    bdta* b = bdta3_create_with_col_data(nullptr, mem.get(), 1, &type, 3);
    b->n_rows = 3;
    const char* texts[] = {"c", "a", "b"};
    for (uint32_t i = 0; i < 3; ++i) {
        static_cast<colstr*>(b->cols[0].data->values)[i] =
            colstr{1, 0, reinterpret_cast<const uint8_t*>(texts[i])};
        b->cols[0].data->states[i] = 1;
    }
    auto rows = bk_iota(3);
    uint32_t out = 0;
    const uint16_t col = 0;
    const uint8_t order = 'A';
    EXPECT_EQ(bdta3_sort(s(), mem.get(), b, 3, rows.data(), 3, 1, &col, &order, nullptr, nullptr, 0,
                         nullptr, &out, 0),
              -2901);
    uint32_t groups[4] = {};
    uint32_t count = 0;
    EXPECT_EQ(bdta3_col_gen_group(s(), &b->cols[0], sort2_equ_clob_cmp, 0, 2, groups, &count), -2901);
    // Without a session's host record nothing is asked and nothing fails.
    host_.blk.host_obj = nullptr;
    EXPECT_EQ(bdta3_sort(s(), mem.get(), b, 3, rows.data(), 3, 1, &col, &order, nullptr, nullptr, 0,
                         nullptr, &out, 0),
              0);
    global_dta_hook[DTA_HOOK_LOB_CMP] = saved;
    bdta3_free2(nullptr, mem.get(), b);
}

}  // namespace
