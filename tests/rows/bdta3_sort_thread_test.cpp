/* Eight threads sort batches of their own on every path (comparison,
   counting and bucket sorts, INT, BIGINT, DOUBLE and VARCHAR keys, one to
   three keys, duplicates kept or removed, NULLs first or last) while a
   ninth keeps closing and opening the shared sort quota: each sort still
   answers the model's order, and the quota ends with nothing in use. */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../batch/batch_test_util.h"
#include "../params/params_fixture.h"
#include "batch/bdta3.h"
#include "batch/bdta3_funs.h"
#include "rows/bdta3_sort_keys.h"
#include "rows/sort_quota.h"
#include "types/dop_data.h"
#include "types/ntype.h"

namespace {

using StVal = std::optional<int32_t>;
using StRow = std::vector<StVal>;

// The model's order, a strict "comes before": the first column that differs decides, and equal
// rows answer false, as std::stable_sort requires.
bool st_less(const StRow& a, const StRow& b, const std::string& orders,
             const std::vector<uint8_t>& nulls_last)
{
    for (size_t i = 0; i < a.size(); ++i) {
        if (!a[i] && !b[i])
            continue;
        // Exactly one side is NULL. Its place depends on nulls_last alone and not on the
        // direction: with order 'D' and nulls_last 0 the result runs NULL, 3, 2, 1, 0.
        if (!a[i] || !b[i])
            return nulls_last[i] ? bool(a[i]) : !a[i];
        if (*a[i] == *b[i])
            continue;
        return orders[i] == 'D' ? *a[i] > *b[i] : *a[i] < *b[i];
    }
    return false;
}

/* A cell of value v in a column of the type: the order of v is kept by
   every type (texts "a", "bb", "ccc" ... of growing letters). */
void st_put(bdta* b, rt_memobj* m, uint16_t col, uint32_t row, StVal v)
{
    // One node for each type, all starting out as NULL; the switch fills the one that fits and
    // points node at it. They live only for the duration of the put below.
    dop_int i{DOP_FLAG_NULL, 0};
    dop_bigint big{DOP_FLAG_NULL, 0, 0};
    dop_double d{DOP_FLAG_NULL, 0, 0};
    dop_nstr s{};
    dop_data* node = nullptr;
    const uint32_t flag = v ? DOP_FLAG_VALUE : DOP_FLAG_NULL;
    const int32_t x = v.value_or(0);
    switch (b->types[col]) {
    case NTYPE_INT: i = {flag, x - 2}; node = reinterpret_cast<dop_data*>(&i); break;
    case NTYPE_BIGINT:
        // The factor takes the values 0 to 3 to -6, -3, 0 and 3 thousand million, mostly outside
        // 32 bits, so keys cut to an int would sort wrongly.
        big = {flag, 0, int64_t(x - 2) * 3000000000LL};
        node = reinterpret_cast<dop_data*>(&big);
        break;
    case NTYPE_DOUBLE: d = {flag, 0, x * 0.75 - 1.0}; node = reinterpret_cast<dop_data*>(&d); break;
    default:
        s.flag = flag;
        // The value 2 becomes "ccc". Length and letter grow together, so the texts rank like the
        // numbers.
        s.len = uint32_t(x + 1);
        std::memset(s.inline_data, 'a' + x, s.len);
        s.data = s.inline_data;
        node = reinterpret_cast<dop_data*>(&s);
        break;
    }
    ASSERT_EQ(bdta3_put_fld_data(nullptr, b, node, m, row, col), 0);
}

/* One thread's rounds; answers the rounds that went wrong. */
int st_worker(uint32_t seed, int rounds)
{
    std::mt19937 rng(seed);
    // Each thread has its own session and error stack, so the parameters and the sort quota are
    // what the sorters share.
    ziz_types::host_sess host{};
    auto stk = std::make_unique<zqerr_stk>();
    zqerr_stk_init_ex(&host.err, stk.get(), 1);
    const uint16_t kinds[] = {NTYPE_INT, NTYPE_BIGINT, NTYPE_DOUBLE, NTYPE_VARCHAR};
    int bad = 0;
    for (int round = 0; round < rounds; ++round) {
        ziz_test::CountingObj mem;
        const uint16_t n_cols = uint16_t(1 + rng() % 3);
        // Every fourth round may have up to 600 rows, the others up to 60, and never none.
        const uint32_t n = 1 + rng() % (round % 4 == 0 ? 600 : 60);
        std::vector<uint16_t> types(n_cols);
        for (auto& t : types)
            t = kinds[rng() % 4];
        std::vector<StRow> data(n, StRow(n_cols));
        for (auto& row : data)
            for (auto& v : row)
                if (rng() % 5 != 0)
                    v = int32_t(rng() % 4);
        bdta* b = bdta3_create_with_col_data(nullptr, mem.get(), n_cols, types.data(), n);
        b->n_rows = n;
        for (uint32_t r = 0; r < n; ++r)
            for (uint16_t c = 0; c < n_cols; ++c)
                st_put(b, mem.get(), c, r, data[r][c]);
        std::vector<uint16_t> cols(n_cols);
        // Key i is column i, which st_less relies on when it pairs orders[i] and nulls_last[i]
        // with a row's i-th value.
        std::iota(cols.begin(), cols.end(), uint16_t(0));
        std::string orders;
        std::vector<uint8_t> nulls_last(n_cols);
        for (uint16_t i = 0; i < n_cols; ++i) {
            orders += rng() % 2 ? 'A' : 'D';
            nulls_last[i] = uint8_t(rng() % 2);
        }
        const uint32_t mode = rng() % 2 == 0 ? BDTA3_DISTINCT_NONE : BDTA3_DISTINCT_REMOVE;
        std::vector<uint32_t> rows(n);
        std::iota(rows.begin(), rows.end(), 0u);
        uint32_t out = 0;
        // rows is both input and output: it goes in as 0 to n - 1 and comes back reordered, with
        // the first out entries as the answer.
        const int32_t rc = bdta3_sort(&host, mem.get(), b, n, rows.data(), n, n_cols, cols.data(),
                                      reinterpret_cast<const uint8_t*>(orders.data()),
                                      nulls_last.data(), nullptr, mode, nullptr, &out, 0);
        std::vector<StRow> want = data;
        std::stable_sort(want.begin(), want.end(), [&](const StRow& x, const StRow& y) {
            return st_less(x, y, orders, nulls_last);
        });
        if (mode == BDTA3_DISTINCT_REMOVE)
            want.erase(std::unique(want.begin(), want.end(),
                                   [&](const StRow& x, const StRow& y) {
                                       // Two rows are duplicates when neither comes before the
                                       // other. After the sort they are neighbours, so one pass of
                                       // std::unique finds them.
                                       return !st_less(x, y, orders, nulls_last) &&
                                              !st_less(y, x, orders, nulls_last);
                                   }),
                       want.end());
        std::vector<StRow> got;
        // The bound by n keeps a wrong count from reading past rows; the comparison of out below
        // still reports it.
        for (uint32_t i = 0; i < out && i < n; ++i)
            got.push_back(data[rows[i]]);
        auto all = rows;
        std::sort(all.begin(), all.end());
        std::vector<uint32_t> iota(n);
        std::iota(iota.begin(), iota.end(), 0u);
        // Rows are compared by content, so equal rows may come in any order. Even when duplicates
        // are removed, rows must still hold every number once: with 5 rows and 2 kept, the other 3
        // stand behind them.
        if (rc != 0 || out != want.size() || got != want || all != iota) {
            ++bad;
            // The generator runs on from round to round, so to repeat a failure start from the
            // seed and go through the earlier rounds.
            ADD_FAILURE() << "seed " << seed << " round " << round << " rc " << rc << " n " << n
                          << " keys " << n_cols << " " << orders << " mode " << mode;
        }
        bdta3_free2(nullptr, mem.get(), b);
        if (mem.live() != 0) {
            ++bad;
            ADD_FAILURE() << "seed " << seed << " round " << round << " left memory";
        }
    }
    return bad;
}

class SortThreads : public ziz_test::ParamsTest {};

TEST_F(SortThreads, EightSortersUnderAChangingQuota)
{
    // Both parameters are set before any thread starts and stay put; only the quota changes while
    // the sorts run.
    ziz_test::set_live(INI_PARA_SORT_OPT_SIZE, 1);
    ziz_test::set_live(INI_PARA_SORT_FLAG, 4);
    ASSERT_EQ(sort_init_global_sort_buf(2), 0);
    // Must equal the number of workers started below, because the changer stops only when it has
    // dropped to 0.
    std::atomic<int> running{8};
    std::atomic<int> bad{0};
    std::vector<std::thread> workers;
    for (uint32_t t = 0; t < 8; ++t) {
        // t is captured by value since the loop goes on changing it. The counters are captured by
        // reference, and outlive the threads because all are joined here.
        workers.emplace_back([&, t] {
            bad.fetch_add(st_worker(1000 + t, 60));
            running.fetch_sub(1);
        });
    }
    /* A closed quota (limit 0) refuses even empty asks, so the bucket
       sorts fall back to the comparison sort half of the time. */
    std::thread changer([&] {
        uint32_t limit = 2;
        while (running.load() > 0) {
            // Flips between 0 and 2, starting with 0, so a sort may find the quota closed at one
            // booking and open at the next, or closed while it still holds one.
            limit = limit == 2 ? 0 : 2;
            sort_update_global_sort_buf(limit);
            std::this_thread::yield();
        }
    });
    for (auto& w : workers)
        w.join();
    changer.join();
    EXPECT_EQ(bad.load(), 0);
    // Read only after all threads are joined, when no booking can be under way. The whole-number
    // report could hide a fraction, so the exact counter is checked as well.
    uint32_t lim = 0, used = 9;
    sort_get_global_sort_buf_used_info(&lim, &used);
    EXPECT_EQ(used, 0u);
    EXPECT_DOUBLE_EQ(global_sort_info.used, 0);
    EXPECT_EQ(sort_deinit_global_sort_buf(), 0);
}

}  // namespace
