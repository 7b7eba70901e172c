/* Multi-key batch sorts: order by every key with NULL rows first or last,
   duplicate removal and the unique and MODEL checks against a model of
   sorted tuples, the fixed cases of the checks' NULL rules, the key index,
   stack and memory failures, the state-ordered form and the registers. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "../batch/batch_test_util.h"
#include "../params/params_fixture.h"
#include "rows_test_util.h"
#include "base/checksum.h"
#include "batch/bdta3.h"
#include "batch/bdta3_scatter.h"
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


// Drives the batch sorts through the fixture's fake session, allocator and error stack, mostly
// starting from the row list 0..n-1 that bk_iota builds. A sort reorders that list and reports in
// an out count how many leading entries are active; dropped duplicates stay behind them. Results
// are compared with a model or with small hand-worked lists, by key value where ties may fall
// either way. Later tests call the inner steps directly, or set a hook, a sort flag or a session
// field first. Settings, hooks and limits outside the fixture are shared state, so tests set them
// before the call that depends on them.
std::vector<uint32_t> bk_iota(uint32_t n)
{
    std::vector<uint32_t> v(n);
    std::iota(v.begin(), v.end(), 0u);
    return v;
}

// Gives each test its own session record, error stack and counting allocator, and turns leaks into
// failures in TearDown. A batch created from mem must therefore be freed in the test body, before
// TearDown looks at the live count.
class BdtaSortKeys : public ziz_test::ParamsTest {
protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        ASSERT_EQ(zqerr_sys_init(1, 1), 0);
        // Ties the error stack to the session, so that codes raised inside a sort land where
        // htop() reads them.
        zqerr_stk_init_ex(&host_.err, hstk_.get(), 1);
        ziz_test::set_live(INI_PARA_SORT_OPT_SIZE, 1);
        // The NULL rules of the unique check depend on this mode. Tests that need another value
        // set it themselves, per case.
        ziz_test::set_live(INI_PARA_COMPATIBLE_MODE, 2);
        ASSERT_EQ(sort_init_global_sort_buf(1000), 0);
    }
    void TearDown() override
    {
        // Read before the sort buffer is taken down: quota drawn by a sort must have been given
        // back, also by the sorts that the tests make fail.
        EXPECT_DOUBLE_EQ(global_sort_info.used, 0);
        EXPECT_EQ(mem.live(), 0u);
        sort_deinit_global_sort_buf();
    }
    void* s() { return &host_; }
    // The last entry is the most recent one; an empty stack reads as 0, which is also the success
    // code.
    int32_t htop() const { return hstk_->count == 0 ? 0 : hstk_->entries[hstk_->count - 1].code; }

    /* Sorts every row by the given key columns; answers the code. */
    int32_t sort(ziz_test::RowsIntBatch& bt, std::vector<uint32_t>& rows, std::vector<uint16_t> cols,
                 std::string orders, uint32_t mode, uint32_t* out,
                 const std::vector<uint8_t>* null_pos = nullptr, uint32_t two_extra = 0)
    {
        // The row count comes from the list, not from the batch, so a test can sort fewer rows
        // than the batch holds. The order string is passed as one byte per key, without its
        // length, and must have at least as many letters as there are key columns. A missing
        // null_pos is passed on as a null pointer, which the model treats as NULL first for each
        // key.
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
    // The first key that differs decides; later keys are looked at only while the earlier ones
    // tie.
    for (size_t i = 0; i < cols.size(); ++i) {
        const BkVal &x = a[cols[i]], &y = b[cols[i]];
        // Two NULLs tie on this key, so the next key is asked.
        if (!x && !y)
            continue;
        // Exactly one side is NULL here. With NULL last the side holding a value goes first,
        // otherwise the NULL side does. The order letter plays no part: a 'D' key with nulls_last
        // 0 still puts NULL in front.
        if (!x || !y)
            return nulls_last[i] ? bool(x) : !x;
        if (*x == *y)
            continue;
        return orders[i] == 'D' ? *x > *y : *x < *y;
    }
    // Equal tuples must answer false both ways round: stable_sort needs a strict order, and the
    // duplicate test in mode 2 reads "neither is less" as equality.
    return false;
}

TEST_F(BdtaSortKeys, OrdersAndRemovesDuplicatesLikeTheModel)
{
    // A fixed seed makes a failing round repeatable; the trace message below names the round.
    std::mt19937 rng(2024);
    for (int round = 0; round < 120; ++round) {
        const uint16_t n_cols = uint16_t(1 + rng() % 3);
        // Each tenth round draws up to 400 rows, the others up to 40.
        const uint32_t n = 1 + rng() % (round % 10 == 0 ? 400 : 40);
        std::vector<BkRow> data(n, BkRow(n_cols));
        // About one cell in five stays NULL and the rest take 0 to 3, so a key has just five
        // possible states and ties and duplicates are frequent.
        for (auto& row : data)
            for (auto& v : row)
                if (rng() % 5 != 0)
                    v = int32_t(rng() % 4);
        std::vector<uint16_t> cols(n_cols);
        std::iota(cols.begin(), cols.end(), uint16_t(0));
        // Shuffling makes key order differ from column order, so a sort that took key i for column
        // i would be caught.
        std::shuffle(cols.begin(), cols.end(), rng);
        std::string orders;
        std::vector<uint8_t> nulls_last(n_cols, 0);
        for (uint16_t i = 0; i < n_cols; ++i)
            orders += rng() % 2 ? 'A' : 'D';
        // Without positions the sort gets a null pointer while the model keeps its zeros, which
        // also checks that the two mean the same thing.
        const bool use_pos = rng() % 2 == 1;
        if (use_pos)
            for (auto& x : nulls_last)
                x = uint8_t(rng() % 2);
        // Mode 0 keeps all rows; mode 2 removes rows whose keys are all equal, NULL counting as
        // equal to NULL.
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
        // The model sorts whole rows instead of row numbers, so it shares no indexing with the
        // code under test.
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
        // Key values are compared, not row numbers, because the sort may leave tied rows in an
        // order other than the model's.
        for (uint32_t i = 0; i < out; ++i) {
            BkRow r;
            for (uint16_t c : cols)
                r.push_back(data[rows[i]][c]);
            got.push_back(r);
        }
        std::vector<BkRow> want_keys;
        // Projects the model's rows onto the keys in the same key order as above, so that both
        // lists line up cell by cell.
        for (const auto& w : want) {
            BkRow r;
            for (uint16_t c : cols)
                r.push_back(w[c]);
            want_keys.push_back(r);
        }
        ASSERT_EQ(got, want_keys);
        // The whole list is still a permutation of the rows.
        auto all = rows;
        // In mode 2 the dropped rows must sit behind the first out entries. Sorting a copy of the
        // full list has to give 0..n-1 again, which catches a row lost or written twice.
        std::sort(all.begin(), all.end());
        ASSERT_EQ(all, bk_iota(n));
    }
}

TEST_F(BdtaSortKeys, UniqueCheckNullRules)
{
    const BkVal N;
    // Mode 1 orders by all three columns but leaves the last one out of the duplicate test: {1, 2,
    // 1} and {1, 2, 2} collide although their third cells differ. Under compat 2 two rows with a
    // partly NULL key such as {N, 1} collide, while {N, N} twice passes. Under 4 and 7 the listed
    // pairs with a NULL in the tested columns pass.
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
        // Each case starts from a fresh list, since the sort before it has reordered its own.
        auto rows = bk_iota(uint32_t(cases[i].data.size()));
        uint32_t out = 0;
        const int32_t rc = sort(bt, rows, {0, 1, 2}, "AAA", 1, &out);
        EXPECT_EQ(rc, cases[i].want);
        // A refusal must also be on top of the error stack; on success no row may have been
        // dropped, as this mode checks and does not remove.
        if (rc < 0)
            EXPECT_EQ(htop(), rc);
        else
            EXPECT_EQ(out, cases[i].data.size());
    }
    // Two extra keys: only a is tested, the order is by a, b, c.
    ziz_test::RowsIntBatch bt(3, {{1, 5, 1}, {2, 5, 0}, {1, 4, 9}});
    auto rows = bk_iota(3);
    uint32_t out = 0;
    // Rows 0 and 2 share a = 1. Their b values, 5 and 4, do not save them, because the last
    // argument takes b out of the test as well.
    EXPECT_EQ(sort(bt, rows, {0, 1, 2}, "AAA", 1, &out, nullptr, 1), -6612);
    ziz_test::RowsIntBatch ok(3, {{1, 5, 1}, {2, 5, 0}, {3, 5, 0}});
    rows = bk_iota(3);
    // Here a is 1, 2, 3, so the check passes, and the descending first key gives rows 2, 1, 0.
    EXPECT_EQ(sort(ok, rows, {0, 1, 2}, "DAA", 1, &out, nullptr, 1), 0);
    EXPECT_EQ(rows, (std::vector<uint32_t>{2, 1, 0}));
}

TEST_F(BdtaSortKeys, LastKeyNullGroupRules)
{
    const BkVal N;
    {
        // With a single key the NULL rows form one group of their own. Mode 2 keeps one of rows 0
        // and 2, then row 4 with value 1, then one of rows 1 and 3 with value 3, hence a count of
        // 3.
        ziz_test::RowsIntBatch bt(1, {{N}, {3}, {N}, {3}, {1}});
        auto rows = bk_iota(5);
        uint32_t out = 0;
        ASSERT_EQ(sort(bt, rows, {0}, "A", 2, &out), 0);
        ASSERT_EQ(out, 3u);
        // Which of two equal rows survives is left open, so either number is accepted.
        EXPECT_TRUE(rows[0] == 0 || rows[0] == 2);
        EXPECT_EQ(rows[1], 4u);
        EXPECT_TRUE(rows[2] == 1 || rows[2] == 3);
    }
    {
        ziz_test::RowsIntBatch bt(1, {{N}, {3}, {N}});
        auto rows = bk_iota(3);
        uint32_t out = 0;
        // The only value, 3, occurs once, so the refusal comes from the pair of NULL rows: mode 3
        // counts them as duplicates, where mode 1 lets such a pair pass in the last block of this
        // test.
        EXPECT_EQ(sort(bt, rows, {0}, "A", 3, &out), -2369);
        EXPECT_EQ(htop(), -2369);
    }
    {
        ziz_test::RowsIntBatch bt(1, {{2}, {N}, {2}, {N}});
        auto rows = bk_iota(4);
        uint32_t out = 0;
        const std::vector<uint8_t> last = {1};
        // With NULL last, the surviving NULL row must close up behind the surviving value:
        // position 0 holds a row with 2, position 1 a NULL row, and the dropped ones follow.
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
        // The batch has columns 0 and 1, so key column 2 is out of range. That is refused with
        // -543 and logged exactly once.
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
    // The same list is sorted again after the failed calls, so they must have left it a full set
    // of rows. Ascending first key puts rows 0 and 2 before row 1; descending second key puts row
    // 0 (1) before row 2 (0).
    EXPECT_EQ(sort(bt, rows, {0, 1}, "AD", 0, &out), 0);
    EXPECT_EQ(rows, (std::vector<uint32_t>{0, 2, 1}));
}

TEST_F(BdtaSortKeys, SelectorAndStateOrderedForms)
{
    ziz_test::RowsIntBatch bt(1, {{5}, {2}, {9}});
    // Logical row 0 reads physical row 2 and logical row 1 reads physical row 0. The list holds
    // logical numbers, and the sort must answer in logical numbers too.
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
    // The selector points at a local array that the batch does not own, so it is taken out once
    // the check is done.
    bt.b->cols[0].selector = nullptr;

    // State order: NULL, values, no-value rows; then the second key.
    ziz_test::RowsIntBatch hp(2, {{7, 1}, {3, 0}, {7, 0}, {std::nullopt, 5}, {1, 1}});
    // Turns row 4 into a no-value row although its cell still holds 1. If the sort went by the
    // cell it would lead the values; its state sends it to the end instead.
    hp.b->cols[0].data->states[4] = 2;
    auto hrows = bk_iota(5);
    const uint16_t cols[] = {0, 1};
    const uint8_t orders[] = {'A', 'A'};
    const sort2_cmp_fun cmps[] = {sort2_cmp_simple_int, sort2_cmp_simple_int};
    ASSERT_EQ(bdta3_sort_for_hp(s(), mem.get(), hp.b, 5, hrows.data(), 2, cols, orders, 0, cmps,
                                &out),
              0);
    EXPECT_EQ(out, 5u);
    // Row 3 is NULL, row 1 holds 3, rows 2 and 0 both hold 7 and are split by the second key (0
    // before 1), and row 4 has no value.
    EXPECT_EQ(hrows, (std::vector<uint32_t>{3, 1, 2, 0, 4}));
    // This entry checks the column index too, with the same code as the general sort.
    const uint16_t bad[] = {2};
    EXPECT_EQ(bdta3_sort_for_hp(s(), mem.get(), hp.b, 5, hrows.data(), 1, bad, orders, 0, cmps,
                                &out),
              -543);
}

TEST_F(BdtaSortKeys, CellMoveAndRegisters)
{
    // The items only point at these keys, so the vector must outlive them and must not grow.
    std::vector<int32_t> keys = {0, 1, 2, 3, 4};
    std::vector<sort_item> items(5);
    std::vector<uint32_t> rows = bk_iota(5);
    for (uint32_t i = 0; i < 5; ++i)
        items[i] = sort_item{&keys[i], i, 1};
    // Moves the block that starts at position 3 up to position 1: entries 3 and 4 go in front of 1
    // and 2, and entry 0 stays. Items and rows must move together, since later steps read the key
    // through one and the row through the other.
    ASSERT_EQ(bdta3_cell_move(s(), mem.get(), 5, items.data(), rows.data(), 3, 1), 0);
    EXPECT_EQ(rows, (std::vector<uint32_t>{0, 3, 4, 1, 2}));
    EXPECT_EQ(items[1].row, 3u);
    EXPECT_EQ(items[4].row, 2u);
    mem.fail_after(0);
    // The move needs working memory, so it can fail and its callers have to pass the code on.
    EXPECT_EQ(bdta3_cell_move(s(), mem.get(), 5, items.data(), rows.data(), 3, 1), -503);
    mem.fail_after(-1);

    // The second 7 hits the same register with the same rank and changes nothing, and the NULL row
    // is skipped, so the expected registers come from 7 and -3 alone.
    ziz_test::RowsIntBatch bt(1, {{7}, {std::nullopt}, {7}, {-3}});
    uint8_t reg[BDTA3_HLL_REGISTERS] = {};
    ASSERT_EQ(bdta3_calc_stat_hll_register_low(reg, &bt.b->cols[0], NTYPE_INT, 4), 0);
    uint8_t want[BDTA3_HLL_REGISTERS] = {};
    for (int32_t v : {7, -3}) {
        const uint64_t h = utl_murmurhash64a(&v, 4, 5381);
        // The low 8 bits of the hash choose the register; the other 56 give the rank, one more
        // than their count of trailing zeros. If those bits end in binary 100 the rank is 3. If
        // all 56 are zero the bound stops the loop at 57.
        uint32_t rank = 1;
        for (uint64_t x = h >> 8; (x & 1) == 0 && rank < 57; x >>= 1)
            ++rank;
        // A register keeps the highest rank seen, which makes the outcome independent of row order
        // and of repeats.
        want[h & 0xFF] = std::max<uint8_t>(want[h & 0xFF], uint8_t(rank));
    }
    EXPECT_EQ(std::vector<uint8_t>(reg, reg + 256), std::vector<uint8_t>(want, want + 256));
    EXPECT_EQ(std::count_if(reg, reg + 256, [](uint8_t r) { return r != 0; }),
              std::count_if(want, want + 256, [](uint8_t r) { return r != 0; }));
}

}  // namespace

namespace {

// Stands in for the host's LOB compare. It writes 0, a tie, to the result and also returns an
// error, so a caller that looked at the result alone would carry on as if the cells were equal.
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
    // Its content does not matter; the session just needs a host record that is not null for the
    // hook to be called.
    int host_record = 0;
    host_.blk.host_obj = &host_record;
    // The hook table is global, so the old entry is kept and put back at the end. The sort and
    // grouping checks in between use EXPECT, so a mismatch still reaches the restore and the free.
    void* saved = global_dta_hook[DTA_HOOK_LOB_CMP];
    global_dta_hook[DTA_HOOK_LOB_CMP] = reinterpret_cast<void*>(&bk_refusing_lob);
    const uint16_t type = NTYPE_CLOB;
    bdta* b = bdta3_create_with_col_data(nullptr, mem.get(), 1, &type, 3);
    // The batch is created with room for three rows; the row count is set by hand before the cells
    // are filled.
    b->n_rows = 3;
    const char* texts[] = {"c", "a", "b"};
    for (uint32_t i = 0; i < 3; ++i) {
        // Each cell is one byte long and points at a string literal, which outlives the batch.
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
    // The grouping step calls the comparison by another route than the sort, so it needs its own
    // check that the code comes through.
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

namespace {

/* The distinct step on its own: the same duplicate pattern given as a
   bitmap (value layouts NULL-first and NULL-last) and, for the NULL-last
   comparison form, as equal key cells. Values 1..5 hold keys a a b b b. */
TEST_F(BdtaSortKeys, DistinctStepFormsKeepOrderAndTheWholeList)
{
    // bit k: value k has the key of value k - 1.
    const uint8_t bits[] = {0x1A};
    // Rows 9 and 8 are the NULL rows. Mode 2 keeps rows 1 and 3 and puts 2, 4, 5 at the tail; both
    // NULL rows stay active, so the count is 4. In the NULL-last layout they also have to move
    // down behind the kept values, giving 1 3 9 8 2 4 5. In mode 1 a nonzero null_before excuses
    // the duplicates under compat 4 but not under 2, and mode 3 refuses them in either case.
    struct Case {
        bool null_last;
        uint32_t mode;
        int32_t null_before;
        uint32_t compat;
        int32_t want_rc;
        uint32_t want_out;
        std::vector<uint32_t> want_rows;
    } cases[] = {
        {false, 0, 0, 2, 0, 7, {9, 8, 1, 2, 3, 4, 5}},
        {false, 2, 0, 2, 0, 4, {9, 8, 1, 3, 2, 4, 5}},
        {false, 1, 0, 2, -6612, 0, {}},
        {false, 1, 1, 4, 0, 7, {9, 8, 1, 2, 3, 4, 5}},
        {false, 1, 1, 2, -6612, 0, {}},
        {false, 3, 1, 4, -2369, 0, {}},
        {true, 2, 0, 2, 0, 4, {1, 3, 9, 8, 2, 4, 5}},
        {true, 3, 0, 2, -2369, 0, {}},
        {true, 0, 0, 2, 0, 7, {1, 2, 3, 4, 5, 9, 8}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        ziz_test::set_live(INI_PARA_COMPATIBLE_MODE, c.compat);
        std::vector<uint32_t> rows = c.null_last ? std::vector<uint32_t>{1, 2, 3, 4, 5, 9, 8}
                                                 : std::vector<uint32_t>{9, 8, 1, 2, 3, 4, 5};
        uint32_t out = 0;
        // Cleared per case because a failing case expects exactly one entry, which shows that the
        // step reports its error once and under its own name.
        zqerr_stk_clear(&host_.err);
        const int32_t rc =
            c.null_last ? bdta3_last_col_distinct_process_null_last_with_same_flag(
                              s(), mem.get(), rows.data(), 7, 2, 5, bits, c.mode, &out,
                              c.null_before)
                        : bdta3_last_col_distinct_process_with_same_flag(
                              s(), mem.get(), rows.data(), 7, 2, 5, bits, c.mode, &out,
                              c.null_before);
        ASSERT_EQ(rc, c.want_rc);
        if (rc < 0) {
            ASSERT_EQ(hstk_->count, 1u);
            EXPECT_EQ(htop(), rc);
            EXPECT_STREQ(hstk_->entries[0].func,
                         c.null_last ? "bdta3_last_col_distinct_process_null_last_with_same_flag"
                                     : "bdta3_last_col_distinct_process_with_same_flag");
            // After a refusal neither the count nor the order of the list is checked.
            continue;
        }
        EXPECT_EQ(out, c.want_out);
        EXPECT_EQ(rows, c.want_rows);
    }

    // The comparison form over key cells: 3 3 5 5 5, then two NULL rows.
    ziz_test::set_live(INI_PARA_COMPATIBLE_MODE, 2);
    const int32_t keys[] = {3, 3, 5, 5, 5};
    // Here key cells go by position, not by row number: positions 0 to 4 get the five keys, and
    // positions 5 and 6 get a null pointer with flag 0 as the NULL rows.
    auto items_for = [&](const std::vector<uint32_t>& rows) {
        std::vector<sort_item> items(rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            items[i] = sort_item{i < 5 ? &keys[i] : nullptr, rows[i], uint8_t(i < 5 ? 1 : 0)};
        return items;
    };
    std::vector<uint32_t> rows = {1, 2, 3, 4, 5, 9, 8};
    auto items = items_for(rows);
    uint32_t out = 0;
    // Keys 3 3 5 5 5 are the pattern of the bitmap cases, so the result must be the same list and
    // count as in the NULL-last case with mode 2.
    ASSERT_EQ(bdta3_last_col_distinct_process_null_last(s(), mem.get(), rows.data(), 7, 2, 5,
                                                        items.data(), sort2_cmp_simple_int, 0, 2,
                                                        &out, 0),
              0);
    EXPECT_EQ(out, 4u);
    EXPECT_EQ(rows, (std::vector<uint32_t>{1, 3, 9, 8, 2, 4, 5}));
    // The comparison form reorders the items along with the rows; if the two came apart, a later
    // step would pair a key with the wrong row.
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(items[i].row, rows[i]) << "items follow the rows at " << i;
    rows = {1, 2, 3, 4, 5, 9, 8};
    // The items are rebuilt together with the list, as the call before reordered both.
    items = items_for(rows);
    zqerr_stk_clear(&host_.err);
    EXPECT_EQ(bdta3_last_col_distinct_process_null_last(s(), mem.get(), rows.data(), 7, 2, 5,
                                                        items.data(), sort2_cmp_simple_int, 0, 1,
                                                        &out, 0),
              -6612);
    ASSERT_EQ(hstk_->count, 1u);
    EXPECT_STREQ(hstk_->entries[0].func, "bdta3_last_col_distinct_process_null_last");
    // No room to move the NULL rows down.
    rows = {1, 2, 3, 4, 5, 9, 8};
    items = items_for(rows);
    mem.fail_after(1);
    EXPECT_EQ(bdta3_last_col_distinct_process_null_last(s(), mem.get(), rows.data(), 7, 2, 5,
                                                        items.data(), sort2_cmp_simple_int, 0, 2,
                                                        &out, 0),
              -503);
    mem.fail_after(-1);
}

/* The run step on its own, in its four forms, over one fixture: rows 0-5
   ordered by the first key (1 1 1 2 2 3), second key 5 3 5 9 1 7, rows 6
   and 7 NULL in the first key. Each run is sorted by the second key and
   its duplicate (row 0 or row 2) leaves the active range for the tail. */
TEST_F(BdtaSortKeys, RunStepFormsSortEachRunAndDropItsDuplicates)
{
    const BkVal N;
    ziz_test::RowsIntBatch bt(2, {{1, 5}, {1, 3}, {1, 5}, {2, 9}, {2, 1}, {3, 7}, {N, 4}, {N, 2}});
    const uint16_t cols[] = {0, 1};
    const uint8_t orders[] = {'A', 'A'};
    // One NULL-last flag per key, handed only to the two nullex forms.
    const uint8_t null_pos[] = {1, 1};
    // Positions 1 and 2 share run 0's key, position 4 run 3's.
    const uint8_t bits[] = {0x16};
    const auto* k0 = static_cast<const int32_t*>(bt.b->cols[0].data->values);
    // Unlike the helper in the test above, this one finds the key cell and its state through the
    // row number, so it works for either layout.
    auto items_for = [&](const std::vector<uint32_t>& rows) {
        std::vector<sort_item> items(rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            items[i] = sort_item{&k0[rows[i]], rows[i], bt.b->cols[0].data->states[rows[i]]};
        return items;
    };
    // Forms 0 and 2 find the runs by comparing key cells, forms 1 and 3 read them from the bitmap;
    // 0 and 1 take the NULL-first layout, 2 and 3 the NULL-last one.
    for (int form = 0; form < 4; ++form) {
        SCOPED_TRACE(form);
        const bool nullex = form >= 2;
        // NULL-first: the NULL rows lead and the values start at 2.
        std::vector<uint32_t> rows = nullex ? std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}
                                            : std::vector<uint32_t>{6, 7, 0, 1, 2, 3, 4, 5};
        auto items = items_for(rows);
        const uint32_t start = nullex ? 0 : 2;
        // Goes in as the number of active rows and comes back lowered by the dropped ones, here
        // from 8 to 7.
        uint32_t total = 8;
        int32_t rc;
        if (form == 0)
            rc = bdta3_sort_next_key(s(), mem.get(), bt.b, items.data(), sort2_cmp_simple_int,
                                     &total, start, rows.data(), 8, 0, 2, cols, orders, nullptr,
                                     2, nullptr, 0);
        else if (form == 1)
            rc = bdta3_sort_next_key_with_same_flag(s(), mem.get(), bt.b, bits, &total, start,
                                                    rows.data(), 8, 0, 2, cols, orders, nullptr,
                                                    2, nullptr, 0);
        else if (form == 2)
            rc = bdta3_sort_next_key_nullex(s(), mem.get(), bt.b, items.data(),
                                            sort2_cmp_simple_int, &total, start, 6, rows.data(),
                                            8, 0, 2, cols, orders, null_pos, nullptr, 2, nullptr,
                                            0);
        else
            rc = bdta3_sort_next_key_nullex_with_same_flag(s(), mem.get(), bt.b, bits, &total,
                                                           start, 6, rows.data(), 8, 0, 2, cols,
                                                           orders, null_pos, nullptr, 2, nullptr,
                                                           0);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(total, 7u);
        // Rows 0 and 2 tie on both keys: either may be the one kept 
        const size_t kept = nullex ? 1 : 3;
        // A sum of 2 alone would also fit row 1 in both places; together with the next check it
        // leaves just 0 and 2, in either order.
        EXPECT_EQ(rows[kept] + rows[7], 2u) << "rows 0 and 2 at the kept place and the tail";
        EXPECT_NE(rows[kept], rows[7]);
        // Blanks out the two open places so that the rest can be compared exactly. Run 2 turns
        // into 4, 3. Rows 6 and 7 keep their order although their second keys are 4 and 2: the run
        // step does not sort the NULL group.
        rows[kept] = rows[7] = 99;
        EXPECT_EQ(rows, nullex ? (std::vector<uint32_t>{1, 99, 4, 3, 5, 6, 7, 99})
                               : (std::vector<uint32_t>{6, 7, 1, 99, 4, 3, 5, 99}));
    }
    // A run that cannot give up its dropped rows reports it.
    std::vector<uint32_t> rows = {0, 1, 2, 3, 4, 5};
    auto items = items_for(rows);
    uint32_t total = 6;
    mem.fail_after(3);
    zqerr_stk_clear(&host_.err);
    const int32_t rc = bdta3_sort_next_key(s(), mem.get(), bt.b, items.data(),
                                           sort2_cmp_simple_int, &total, 0, rows.data(), 6, 0, 2,
                                           cols, orders, nullptr, 2, nullptr, 0);
    mem.fail_after(-1);
    EXPECT_EQ(rc, -503);
    // Steps further in may have pushed entries of their own, so the depth is only bounded from
    // below and the top entry has to name the run step.
    ASSERT_GE(hstk_->count, 1u);
    EXPECT_STREQ(hstk_->entries[hstk_->count - 1].func, "bdta3_sort_next_key");
}

}  // namespace

namespace {

// Shared by the counting comparison and its test, which sets it to 0 before each sort so that the
// two paths are counted apart.
uint32_t bk_first_key_calls = 0;

// Behaves like the plain INT comparison and counts its calls; passed as the first key's
// comparison, it shows whether that key was compared at all.
int32_t bk_counting_int(void* session, const void* a, const void* b, uint32_t flags)
{
    ++bk_first_key_calls;
    return sort2_cmp_simple_int(session, a, b, flags);
}

/* With the bucket sort on an integer first key, its same-flag bitmap
   stands in for every compare of that key's run and distinct steps; the
   result is the one the comparison path gives. */
TEST_F(BdtaSortKeys, BucketBitmapReplacesFirstKeyCompares)
{
    std::mt19937 rng(77);
    for (int round = 0; round < 12; ++round) {
        // From 30 to 329 rows against at most 30 different pairs (nine values or NULL, times
        // three), so runs and duplicates are plentiful.
        const uint32_t n = 30 + rng() % 300;
        std::vector<BkRow> data(n, BkRow(2));
        for (auto& row : data) {
            if (rng() % 6 != 0)
                row[0] = int32_t(rng() % 9) - 4;
            row[1] = int32_t(rng() % 3);
        }
        const bool use_pos = round % 2 == 1;
        // Used in odd rounds only: round 1 of each four puts NULL last and round 3 states NULL
        // first explicitly. Even rounds pass no positions.
        const std::vector<uint8_t> null_pos = {uint8_t(round % 4 == 1), 0};
        const uint32_t mode = round % 3 == 0 ? 0 : 2;
        const uint16_t cols[] = {0, 1};
        const std::string orders = round % 4 < 2 ? "AA" : "DA";
        const sort2_cmp_fun cmps[] = {bk_counting_int, sort2_cmp_simple_int};
        SCOPED_TRACE(::testing::Message() << "round " << round << " mode " << mode);
        std::vector<uint32_t> got[2];
        uint32_t outs[2] = {};
        // Sorts the same data first by comparison and then with the bucket sort, keeping both
        // lists for the check below.
        for (int bucket = 0; bucket < 2; ++bucket) {
            ziz_test::set_live(INI_PARA_SORT_FLAG, bucket ? 4 : 0);
            ziz_test::RowsIntBatch bt(2, data);
            got[bucket] = bk_iota(n);
            bk_first_key_calls = 0;
            ASSERT_EQ(bdta3_sort(s(), mem.get(), bt.b, n, got[bucket].data(), n, 2, cols,
                                 reinterpret_cast<const uint8_t*>(orders.data()),
                                 use_pos ? null_pos.data() : nullptr, nullptr, mode, cmps,
                                 &outs[bucket], 0),
                      0);
            // The zero on the bucket path means little without the other branch, which proves that
            // the counting comparison is really in use when no bitmap replaces it.
            if (bucket)
                EXPECT_EQ(bk_first_key_calls, 0u);
            else
                EXPECT_GT(bk_first_key_calls, 0u);
        }
        ASSERT_EQ(outs[0], outs[1]);
        // Same key pairs in the same places (ties within a pair may differ).
        for (uint32_t i = 0; i < outs[0]; ++i)
            ASSERT_EQ(data[got[0][i]], data[got[1][i]]) << "position " << i;
    }
}

/* A DOUBLE first key: -0.0 and 0.0 are one key, and so are NaNs of any
   sign or payload, though their bytes differ; the bucket path must still
   treat them as one run (second key orders them) and one duplicate. */
TEST_F(BdtaSortKeys, BucketPathKeepsComparatorEqualityOfDoubles)
{
    const double qnan = std::nan(""), other_nan = -std::nan("1");
    // Both signs of zero appear with second key 3, so mode 2 has a duplicate pair whose first keys
    // differ in their bytes.
    const std::vector<std::pair<double, int32_t>> data = {
        {0.0, 3}, {-0.0, 1}, {qnan, 2}, {other_nan, 1}, {0.0, 2}, {-0.0, 3}, {1.5, 1}};
    const uint32_t n = uint32_t(data.size());
    const uint16_t types[] = {NTYPE_DOUBLE, NTYPE_INT};
    bdta* b = bdta3_create_with_col_data(nullptr, mem.get(), 2, types, n);
    b->n_rows = n;
    for (uint32_t r = 0; r < n; ++r) {
        static_cast<double*>(b->cols[0].data->values)[r] = data[r].first;
        static_cast<int32_t*>(b->cols[1].data->values)[r] = data[r].second;
        b->cols[0].data->states[r] = b->cols[1].data->states[r] = 1;
    }
    const uint16_t cols[] = {0, 1};
    const uint8_t orders[] = {'A', 'A'};
    for (uint32_t mode : {0u, 2u}) {
        // The batch is shared by all four combinations; only the row list is made anew.
        for (int bucket = 0; bucket < 2; ++bucket) {
            SCOPED_TRACE(::testing::Message() << "mode " << mode << " bucket " << bucket);
            ziz_test::set_live(INI_PARA_SORT_FLAG, bucket ? 4 : 0);
            auto rows = bk_iota(n);
            uint32_t out = 0;
            ASSERT_EQ(bdta3_sort(s(), mem.get(), b, n, rows.data(), n, 2, cols, orders, nullptr,
                                 nullptr, mode, nullptr, &out, 0),
                      0);
            // The zeros by the second key (one 3 in mode 2), then 1.5, then
            // the NaNs by the second key.
            std::vector<std::pair<int, int32_t>> got;
            for (uint32_t i = 0; i < out; ++i) {
                const double v = data[rows[i]].first;
                // Maps each double to a class: 0 for both zeros, 1 for 1.5 and 9 for NaN. NaN is
                // unequal even to itself, so comparing the raw values would fail on correct
                // output.
                got.emplace_back(std::isnan(v) ? 9 : v == 0 ? 0 : 1, data[rows[i]].second);
            }
            // The zeros carry 3, 1, 2, 3 and come out as 1, 2, 3, 3; the NaNs carry 2, 1 and come
            // out as 1, 2. Mode 2 drops one of the two {0, 3} entries, leaving six of seven.
            const std::vector<std::pair<int, int32_t>> want =
                mode == 0 ? std::vector<std::pair<int, int32_t>>{{0, 1}, {0, 2}, {0, 3}, {0, 3},
                                                                 {1, 1}, {9, 1}, {9, 2}}
                          : std::vector<std::pair<int, int32_t>>{{0, 1}, {0, 2}, {0, 3}, {1, 1},
                                                                 {9, 1}, {9, 2}};
            EXPECT_EQ(got, want);
        }
    }
    // One key, duplicates removed: one zero, one 1.5, one NaN.
    for (int bucket = 0; bucket < 2; ++bucket) {
        ziz_test::set_live(INI_PARA_SORT_FLAG, bucket ? 4 : 0);
        auto rows = bk_iota(n);
        uint32_t out = 0;
        ASSERT_EQ(bdta3_sort(s(), mem.get(), b, n, rows.data(), n, 1, cols, orders, nullptr,
                             nullptr, 2, nullptr, &out, 0),
                  0);
        EXPECT_EQ(out, 3u) << "bucket " << bucket;
    }
    bdta3_free2(nullptr, mem.get(), b);
}

}  // namespace

namespace {

using BkText = std::optional<std::string>;

/* A batch of a VARCHAR column and an INT column; a missing text is NULL. */
bdta* bk_text_batch(CountingObj& mem, const std::vector<std::pair<BkText, int32_t>>& data)
{
    const uint16_t types[] = {NTYPE_VARCHAR, NTYPE_INT};
    const uint32_t n = uint32_t(data.size());
    bdta* b = bdta3_create_with_col_data(nullptr, mem.get(), 2, types, n);
    b->n_rows = n;
    for (uint32_t r = 0; r < n; ++r) {
        coldata* d = b->cols[0].data;
        if (data[r].first) {
            const std::string& t = *data[r].first;
            const colstr src{uint32_t(t.size()), 0, reinterpret_cast<const uint8_t*>(t.data())};
            // The cell is filled through the column's copy call and not pointed at t, because a
            // caller may pass a temporary vector that is gone before the batch is sorted.
            EXPECT_EQ(bdta3_colstr_copy(nullptr, mem.get(), d, static_cast<colstr*>(d->values) + r, &src), 0);
            d->states[r] = 1;
        } else {
            // A NULL row gets just its state; the text cell is not written. An empty string takes
            // the other branch and has state 1 with length 0, which is what keeps the two apart.
            d->states[r] = 0;
        }
        static_cast<int32_t*>(b->cols[1].data->values)[r] = data[r].second;
        b->cols[1].data->states[r] = 1;
    }
    // Set for the INT column alone, where each row has a value; the text column can hold NULL.
    b->cols[1].all_present = 1;
    return b;
}

/* With the session's grouping setting at 3, empty strings of a string key
   stay beside the NULL rows whatever the order; other settings and other
   key types sort them as values. */
TEST_F(BdtaSortKeys, EmptyStringsGroupWithTheNulls)
{
    const std::vector<std::pair<BkText, int32_t>> data = {
        {"b", 0}, {std::nullopt, 0}, {"", 2}, {"a", 0}, {"", 1}};
    bdta* b = bk_text_batch(mem, data);
    const std::vector<uint8_t> last = {1, 1};
    // Row 1 is NULL, rows 2 and 4 are empty, rows 0 and 3 are "b" and "a". With setting 3 and "DA"
    // the empties follow the NULL row, ordered 4 (1), 2 (2), then "b", "a". With setting 2 they
    // sort as the smallest text and end up last: 1, 0, 3, 4, 2. The mode 0 cases also pin the
    // order of tied empties, so a change in how they are gathered shows up here.
    struct Case {
        uint8_t setting;
        std::vector<uint16_t> cols;
        std::string orders;
        bool null_last;
        uint32_t mode;
        std::vector<uint32_t> want;
    } cases[] = {
        // Descending: grouped empties stay in front, behind the NULL row.
        {3, {0}, "D", false, 0, {1, 2, 4, 0, 3}},
        // NULL rows last: the empties come just before them.
        {3, {0}, "A", true, 0, {3, 0, 4, 2, 1}},
        // A second key orders the empty strings among themselves.
        {3, {0, 1}, "DA", false, 0, {1, 4, 2, 0, 3}},
        {2, {0, 1}, "DA", false, 0, {1, 0, 3, 4, 2}},
        {0, {0, 1}, "AA", true, 0, {4, 2, 3, 0, 1}},
        // Duplicate removal still sees the empties as one value.
        {3, {0}, "D", false, 2, {1, 2, 0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "setting " << int(c.setting) << " orders " << c.orders
                                        << (c.null_last ? " null last" : "") << " mode " << c.mode);
        host_.blk.empty_str_group = c.setting;
        auto rows = bk_iota(5);
        uint32_t out = 0;
        ASSERT_EQ(bdta3_sort(s(), mem.get(), b, 5, rows.data(), 5, uint16_t(c.cols.size()),
                             c.cols.data(), reinterpret_cast<const uint8_t*>(c.orders.data()),
                             c.null_last ? last.data() : nullptr, nullptr, c.mode, nullptr, &out, 0),
                  0);
        ASSERT_EQ(out, uint32_t(c.want.size()));
        // Cuts off the dropped duplicates, whose order is not part of the expectation.
        rows.resize(out);
        if (c.mode == 2) {
            // Which of the two empty strings stays is not fixed.
            EXPECT_TRUE(rows[1] == 2 || rows[1] == 4) << rows[1];
            // Once the survivor is known to be one of the two empties, it is replaced by the
            // expected number so that the whole list can be compared.
            rows[1] = c.want[1];
        }
        EXPECT_EQ(rows, c.want);
    }
    // An INT key is not a string key: the setting changes nothing.
    host_.blk.empty_str_group = 3;
    ziz_test::RowsIntBatch bt(1, {{0}, {std::nullopt}, {5}});
    auto rows = bk_iota(3);
    uint32_t out = 0;
    ASSERT_EQ(sort(bt, rows, {0}, "D", 0, &out), 0);
    // Descending with NULL first: the NULL row, then 5, then 0. The value 0 is not taken for
    // something empty and pulled forward.
    EXPECT_EQ(rows, (std::vector<uint32_t>{1, 2, 0}));
    host_.blk.empty_str_group = 0;
    bdta3_free2(nullptr, mem.get(), b);
}

/* Seeded batches through both the comparison and the bucket sort: the key
   sequence is the model's, where grouped empty strings sit beside the
   NULL rows and sort among themselves by the second key. */
TEST_F(BdtaSortKeys, GroupedEmptyStringsOnBothSortPaths)
{
    std::mt19937 rng(49);
    std::vector<std::pair<BkText, int32_t>> data;
    const char* words[] = {"", "a", "b", "ab", "ba", "zz", "abc"};
    for (int i = 0; i < 400; ++i) {
        // Eight equally likely draws: 7 makes a NULL, 0 the empty string. With five second keys
        // there are at most 40 different keys among 400 rows, so duplicates abound.
        const uint32_t w = rng() % 8;
        data.push_back({w == 7 ? BkText{} : BkText{words[w]}, int32_t(rng() % 5)});
    }
    bdta* b = bk_text_batch(mem, data);
    host_.blk.empty_str_group = 3;
    const uint16_t cols[] = {0, 1};
    // Rank: NULL rows, then empty strings, then the other texts descending.
    auto key = [&](uint32_t r) {
        const BkText& t = data[r].first;
        const int group = !t ? 0 : t->empty() ? 1 : 2;
        return std::tuple(group, group == 2 ? std::string(*t) : std::string(), data[r].second);
    };
    // Mirrors the order "DA": text descending, second key ascending. The group comes first and is
    // not reversed by the descending text.
    auto before = [&](uint32_t x, uint32_t y) {
        auto [gx, tx, vx] = key(x);
        auto [gy, ty, vy] = key(y);
        if (gx != gy)
            return gx < gy;
        if (tx != ty)
            return tx > ty;
        return vx < vy;
    };
    // Flag 0 takes the comparison path and 4 the bucket path; both must give the model's key
    // sequence.
    for (uint32_t flag : {0u, 4u}) {
        for (uint32_t mode : {0u, 2u}) {
            SCOPED_TRACE(testing::Message() << "SORT_FLAG " << flag << " mode " << mode);
            ziz_test::set_live(INI_PARA_SORT_FLAG, flag);
            auto rows = bk_iota(400);
            uint32_t out = 0;
            ASSERT_EQ(bdta3_sort(s(), mem.get(), b, 400, rows.data(), 400, 2, cols,
                                 reinterpret_cast<const uint8_t*>("DA"), nullptr, nullptr, mode,
                                 nullptr, &out, 0),
                      0);
            auto want = bk_iota(400);
            std::stable_sort(want.begin(), want.end(), before);
            if (mode == 2)
                want.erase(std::unique(want.begin(), want.end(),
                                       [&](uint32_t x, uint32_t y) { return key(x) == key(y); }),
                           want.end());
            ASSERT_EQ(out, uint32_t(want.size()));
            // Keys are compared in place of row numbers, as rows with an equal key may come out in
            // either order.
            std::vector<decltype(key(0))> got_keys, want_keys;
            for (uint32_t i = 0; i < out; ++i) {
                got_keys.push_back(key(rows[i]));
                want_keys.push_back(key(want[i]));
            }
            EXPECT_EQ(got_keys, want_keys);
        }
    }
    ziz_test::set_live(INI_PARA_SORT_FLAG, 0);
    host_.blk.empty_str_group = 0;
    bdta3_free2(nullptr, mem.get(), b);
}

/* The host's collector: fed once per sort entry with the first key's
   present cells, only when every part of the set-up says so. */
TEST_F(BdtaSortKeys, SortsFeedTheHostsDistinctCountCollector)
{
    uint8_t regs[2][BDTA3_HLL_REGISTERS];
    uint8_t* table[2] = {regs[0], regs[1]};
    zq_stat_hll stat{};
    zq_exec_ref ref{};
    // Puts the whole set-up into its working state: cleared registers, a fresh record for two
    // workers, and a session acting as worker 1. The feed must therefore land in regs[1].
    auto arm = [&] {
        std::memset(regs, 0, sizeof regs);
        stat = zq_stat_hll{};
        stat.mode = 2;
        stat.n_workers = 2;
        stat.registers = table;
        ref = zq_exec_ref{};
        ref.kind = ZQ_EXEC_KIND_STAT;
        ref.stat = &stat;
        host_.blk.stat_mode = 2;
        host_.blk.worker_no = 1;
        host_.blk.exec_ref = &ref;
    };
    // Computes the expected registers from the raw bytes of the cells, with the same register
    // choice and rank rule as in the register test above.
    auto want_of = [](const std::vector<std::string>& cells) {
        std::vector<uint8_t> want(BDTA3_HLL_REGISTERS, 0);
        for (const std::string& c : cells) {
            const uint64_t h = utl_murmurhash64a(c.data(), uint32_t(c.size()), 5381);
            uint32_t rank = 1;
            for (uint64_t x = h >> 8; (x & 1) == 0 && rank < 57; x >>= 1)
                ++rank;
            want[h & 0xFF] = std::max<uint8_t>(want[h & 0xFF], uint8_t(rank));
        }
        return want;
    };
    // An INT cell is hashed as its four bytes in memory, so the value is passed on as a string of
    // those bytes.
    auto int_cell = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };

    // Two keys, with runs and a NULL group that sort again below the first
    // level, and the two passes of the unique check: one feed each time.
    ziz_test::RowsIntBatch bt(2, {{4, 1}, {std::nullopt, 2}, {4, 0}, {9, 3}, {std::nullopt, 1}});
    // Mode 1 with two keys tests the first column alone, so its values differ and NULL occurs
    // once; otherwise the sort would stop with an error.
    ziz_test::RowsIntBatch unique(2, {{4, 1}, {std::nullopt, 2}, {7, 0}, {9, 3}});
    for (uint32_t mode : {0u, 1u}) {
        ziz_test::RowsIntBatch& on = mode == 0 ? bt : unique;
        arm();
        auto rows = bk_iota(on.b->n_rows);
        uint32_t out = 0;
        ASSERT_EQ(sort(on, rows, {0, 1}, "AA", mode, &out), 0);
        EXPECT_EQ(std::vector<uint8_t>(regs[1], regs[1] + 256),
                  mode == 0 ? want_of({int_cell(4), int_cell(9)})
                            : want_of({int_cell(4), int_cell(7), int_cell(9)}));
        EXPECT_EQ(std::count(regs[0], regs[0] + 256, 0), 256) << "another worker's registers";
        // This count is what exposes a repeated feed. Registers keep a maximum and would look the
        // same after a second pass, whereas the total would exceed the batch's rows. NULL rows are
        // included: the first batch counts 5, though just three cells are hashed.
        EXPECT_EQ(stat.row_total, on.b->n_rows) << "mode " << mode;
        EXPECT_EQ(stat.updated, 1);
    }
    // A text is hashed without its trailing blanks.
    bdta* b = bk_text_batch(mem, {{"ab", 0}, {std::nullopt, 0}});
    // Marks three trailing blanks on the cell; the expected registers are still those of plain
    // "ab".
    static_cast<colstr*>(b->cols[0].data->values)[0].blanks = 3;
    arm();
    auto rows = bk_iota(2);
    uint32_t out = 0;
    const uint16_t col0 = 0;
    ASSERT_EQ(bdta3_sort_low(s(), mem.get(), b, 2, rows.data(), 2, 1, 0, 1, &col0,
                             reinterpret_cast<const uint8_t*>("A"), nullptr, 0, nullptr, &out, 0),
              0);
    EXPECT_EQ(std::vector<uint8_t>(regs[1], regs[1] + 256), want_of({"ab"}));
    EXPECT_EQ(stat.row_total, 2u);
    bdta3_free2(nullptr, mem.get(), b);

    // Any part of the set-up missing: nothing is touched.
    const std::vector<std::pair<const char*, std::function<void()>>> off = {
        {"session mode", [&] { host_.blk.stat_mode = 1; }},
        {"no node", [&] { host_.blk.exec_ref = nullptr; }},
        {"node kind", [&] { ref.kind = 72; }},
        {"no record", [&] { ref.stat = nullptr; }},
        {"record mode", [&] { stat.mode = 1; }},
        {"no table", [&] { stat.registers = nullptr; }},
        {"worker", [&] { host_.blk.worker_no = 2; }},
    };
    for (const auto& [what, spoil] : off) {
        // Arming again before each spoil undoes the previous one, so exactly one part is wrong at
        // a time.
        arm();
        spoil();
        // The function is called directly, without a sort. A set-up that is not complete is no
        // error: it returns 0 and leaves registers, total and mark as they were.
        EXPECT_EQ(bdta3_calc_stat_hll_register_if_necessary(s(), &bt.b->cols[0], bt.b, NTYPE_INT), 0);
        EXPECT_EQ(std::count(regs[1], regs[1] + 256, 0), 256) << what;
        EXPECT_EQ(stat.row_total, 0u) << what;
        EXPECT_EQ(stat.updated, 0) << what;
    }
    EXPECT_EQ(bdta3_calc_stat_hll_register_if_necessary(nullptr, &bt.b->cols[0], bt.b, NTYPE_INT), 0);
    // The session record belongs to the fixture and outlives this test body, while ref and stat
    // are locals, so the pointer is cleared before they go.
    host_.blk.exec_ref = nullptr;
    host_.blk.stat_mode = 0;
}

}  // namespace
