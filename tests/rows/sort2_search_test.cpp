/* Binary search in both forms against bisect (the table of scripts/gen-
   sort-cases --table search, duplicates included), and the multi-key
   compares of two batch rows: markers of no value, absent cells, 'D'
   keys and a LOB compare that the host refuses. */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "rows/sort2_search.h"
#include "rows_test_util.h"
#include "text_table.h"
#include "types/dop_data.h"
#include "types/dta_cmp.h"
#include "types/dta_hook.h"
#include "types/ntype.h"

namespace {

/* An element of the generic form: the compared INT sits at byte 4. */
struct BsElem {
    // Takes up the first four bytes, so a search that ignored the offset would compare this filler
    // instead of the value.
    uint32_t tag;
    int32_t value;
    // Widens the element to 16 bytes, so stepping by the size of the key would land inside an
    // element.
    uint64_t more;
};

/* A caller's holder: the comparator first, then its own fields. */
struct BsHolder {
    // Must stay the first member: the search receives this struct through a cast to
    // sort2_cmp_holder and finds the comparator at its start.
    sort2_cmp_fun cmp;
    int calls;
};

// Each table row gives the array, the key, whether it is present, and the half-open range [left,
// right) of equal elements. For {1, 3, 3, 5} and key 3 that range is [1, 3), so 1 and 2 are both
// right; key 4 is absent and has the one answer 3.
TEST(Sort2Search, BothFormsAgreeWithBisect)
{
    const ziz_test::TextTable table =
        ziz_test::read_text_table("tests/fixtures/rows/search_cases.tsv");
    const auto& rows = table.at("search").rows;
    ASSERT_GT(rows.size(), 40u);
    for (const auto& row : rows) {
        SCOPED_TRACE("line " + std::to_string(row.line));
        std::vector<int32_t> arr;
        // A "-" in the table yields no numbers, so such a row searches an empty array.
        for (int64_t v : ziz_test::rows_numbers(row.fields[0]))
            arr.push_back(int32_t(v));
        const int32_t key = std::stoi(row.fields[1]);
        const int32_t want_found = std::stoi(row.fields[2]);
        const uint64_t left = std::stoull(row.fields[3]), right = std::stoull(row.fields[4]);

        std::vector<void*> ptrs;
        std::vector<BsElem> elems;
        // Taken by reference, because the pointers must address the elements of arr itself; arr
        // must not grow after this or they would dangle.
        for (int32_t& v : arr) {
            ptrs.push_back(&v);
            elems.push_back(BsElem{0xEEEEEEEE, v, ~0ull});
        }
        BsHolder holder{sort2_cmp_simple_int, 0};
        // Starts at -1, which is neither outcome, so a search that forgot to store its finding
        // would fail the check.
        int32_t found = -1;
        const uint64_t p = search_binary_generic_pnt_arr(
            nullptr, ptrs.data(), &key, arr.size(), &found,
            reinterpret_cast<const sort2_cmp_holder*>(&holder));
        // Describes the layout to the search: 16 bytes from one element to the next, with the
        // compared value 4 bytes in.
        const search_binary_desc desc{sort2_cmp_simple_int, int32_t(sizeof(BsElem)),
                                      uint16_t(offsetof(BsElem, value))};
        int32_t found2 = -1;
        const uint64_t p2 =
            search_binary_generic(nullptr, elems.data(), &key, elems.size(), &found2, &desc);
        EXPECT_EQ(found, want_found);
        EXPECT_EQ(found2, want_found);
        if (want_found != 0) {
            // Any of the equal elements may answer.
            EXPECT_TRUE(p >= left && p < right) << p;
            EXPECT_TRUE(p2 >= left && p2 < right) << p2;
        } else {
            // An absent key has a single correct answer, the place where inserting it keeps the
            // array sorted.
            EXPECT_EQ(p, left);
            EXPECT_EQ(p2, left);
        }
    }
}

TEST(Sort2Search, ComparatorResultsBeyondOneCountAsTheirSign)
{
    // Key 25 against element 20 gives -5000 and against 30 gives 5000, so a search that tested for
    // exactly -1 or 1 would miss its way. The expected position 2 lies between them, and 45 gives
    // 4, one past the end.
    const int32_t arr[] = {10, 20, 30, 40};
    const search_binary_desc desc{
        [](void*, const void* e, const void* k, uint32_t) -> int32_t {
            // The element comes first and the key second; swapping them would reverse each step of
            // the search.
            return (*static_cast<const int32_t*>(e) - *static_cast<const int32_t*>(k)) * 1000;
        },
        4, 0};
    for (const auto& [key, pos, found] : std::vector<std::tuple<int32_t, uint64_t, int32_t>>{
             {5, 0, 0}, {10, 0, 1}, {25, 2, 0}, {40, 3, 1}, {45, 4, 0}}) {
        int32_t f = -1;
        EXPECT_EQ(search_binary_generic(nullptr, arr, &key, 4, &f, &desc), pos) << key;
        EXPECT_EQ(f, found) << key;
    }
}

class Sort2RowCmp : public ::testing::Test {
protected:
    // One comparator for each key position, parallel to cols_, which names the column that the key
    // reads.
    const sort2_cmp_fun ints_[3] = {sort2_cmp_simple_int, sort2_cmp_simple_int,
                                    sort2_cmp_simple_int};
    const uint16_t cols_[3] = {0, 1, 2};
};

TEST_F(Sort2RowCmp, MarkersAbsentCellsAndDirections)
{
    using ziz_test::RowsIntBatch;
    // Both compares run on the same rows but differ in one case: with marker 2 in both rows at key
    // 0, sort2_row_cmp answers 0 at once, while sort2_col_cmp goes on to 2 against 5 and answers
    // -1. At later keys both skip such a pair.
    struct Case {
        const char* what;
        std::vector<ziz_test::RowsRow> rows;  // row 0 against row 1
        std::vector<std::pair<uint16_t, uint32_t>> markers;  // (column, row) set to 2
        std::vector<uint16_t> orders;
        int32_t row_cmp, col_cmp;
    } cases[] = {
        {"equal", {{1, 2, 3}, {1, 2, 3}}, {}, {'A', 'A', 'A'}, 0, 0},
        {"second key decides", {{1, 2, 3}, {1, 5, 0}}, {}, {'A', 'A', 'A'}, -1, -1},
        {"'D' inverts", {{1, 2, 3}, {1, 5, 0}}, {}, {'A', 'D', 'A'}, 1, 1},
        {"only 'D' inverts, not 'd'", {{1, 2, 3}, {1, 5, 0}}, {}, {'A', 'd', 'A'}, -1, -1},
        {"absent first", {{1, {}, 3}, {1, 5, 0}}, {}, {'A', 'A', 'A'}, -1, -1},
        {"absent first, inverted by 'D'", {{1, {}, 3}, {1, 5, 0}}, {}, {'A', 'D', 'A'}, 1, 1},
        {"both absent: next key", {{1, {}, 3}, {1, {}, 0}}, {}, {'A', 'A', 'A'}, 1, 1},
        {"marker 2 in both at key 0", {{1, 2, 3}, {9, 5, 0}}, {{0, 0}, {0, 1}},
         {'A', 'A', 'A'}, 0, -1},
        {"marker 2 in both later: the last key decides", {{1, 2, 3}, {1, 9, 0}},
         {{1, 0}, {1, 1}}, {'A', 'A', 'A'}, 1, 1},
        {"marker 2 in both at the last key too", {{1, 2, 3}, {1, 9, 0}},
         {{1, 0}, {1, 1}, {2, 0}, {2, 1}}, {'A', 'A', 'A'}, 0, 0},
        {"marker 2 in row a only", {{1, 2, 3}, {1, 9, 0}}, {{1, 0}}, {'A', 'D', 'A'}, 1, 1},
        {"marker 2 in row b only", {{1, 2, 3}, {1, 0, 0}}, {{1, 1}}, {'A', 'D', 'A'}, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RowsIntBatch b(3, c.rows);
        // Applied after the batch is filled, since its constructor writes just the states 0 and 1.
        for (const auto& [col, row] : c.markers)
            b.state(col, row, 2);
        EXPECT_EQ(sort2_row_cmp(nullptr, b.b, 0, b.b, 1, cols_, ints_, c.orders.data(), 3),
                  c.row_cmp);
        EXPECT_EQ(sort2_col_cmp(nullptr, b.b, 0, b.b, 1, cols_, ints_, c.orders.data(), 3),
                  c.col_cmp);
        // Swapping the rows swaps the answer.
        EXPECT_EQ(sort2_row_cmp(nullptr, b.b, 1, b.b, 0, cols_, ints_, c.orders.data(), 3),
                  -c.row_cmp);
    }
    // One key with marker 2 in both rows.
    RowsIntBatch one(1, {{4}, {5}});
    // The values 4 and 5 differ, so the 0 expected below can come from the markers alone.
    one.state(0, 0, 2);
    one.state(0, 1, 2);
    const uint16_t order = 'A';
    EXPECT_EQ(sort2_row_cmp(nullptr, one.b, 0, one.b, 1, cols_, ints_, &order, 1), 0);
}

TEST_F(Sort2RowCmp, RowSelectorIsForValuesNotMarkers)
{
    ziz_test::RowsIntBatch b(1, {{7}, {3}});
    // Logical row 0 reads physical row 1 and the other way round.
    uint16_t sel[] = {1, 0};
    b.b->cols[0].selector = sel;
    const uint16_t order = 'A';
    // Through the selector row 0 is 3 and row 1 is 7.
    EXPECT_EQ(sort2_col_cmp(nullptr, b.b, 0, b.b, 1, cols_, ints_, &order, 1), -1);
    b.state(0, 0, 2);  // physical row 0
    // The values in selector order would give -1. The answer 1 comes from the marker, found at row
    // 0 without the selector; looked up through it, the marker would belong to row 1. It also
    // gives 1 under 'A' as it did under 'D' above, so direction does not invert a marker.
    EXPECT_EQ(sort2_row_cmp(nullptr, b.b, 0, b.b, 1, cols_, ints_, &order, 1), 1);
    // The selector is a local array, so it is detached before the batch's destructor frees the
    // columns.
    b.b->cols[0].selector = nullptr;
}

// Reports a tie in the result whatever the return code, so a caller that ignored the code would
// take a refusal for equal LOBs.
struct RcHost {
    static inline int32_t answer = 0, calls = 0;
    static int32_t lob(void*, void*, void*, const dop_data*, const dop_data*, uint64_t, int32_t,
                       int32_t, uint32_t, int32_t* result)
    {
        ++calls;
        *result = 0;
        return answer;
    }
};

TEST_F(Sort2RowCmp, RefusedLobCompareEndsAtThatKey)
{
    ziz_test::CountingObj mem;
    const uint16_t types[] = {NTYPE_BLOB, NTYPE_INT};
    bdta* b = bdta3_create_with_col_data(nullptr, mem.get(), 2, types, 2);
    ASSERT_NE(b, nullptr);
    b->n_rows = 2;
    const uint8_t bytes[] = "lob";
    // Both LOB entries point at the same local bytes, without the terminator. The INT key is 0 in
    // row 0 and 1 in row 1, so reaching it gives -1.
    for (uint32_t r = 0; r < 2; ++r) {
        static_cast<colstr*>(b->cols[0].data->values)[r] = colstr{3, 0, bytes};
        b->cols[0].data->states[r] = 1;
        static_cast<int32_t*>(b->cols[1].data->values)[r] = int32_t(r);
        b->cols[1].data->states[r] = 1;
    }
    ASSERT_EQ(zqerr_sys_init(1, 1), 0);
    ziz_types::host_sess host{};
    auto stk = std::make_unique<zqerr_stk>();
    zqerr_stk_init_ex(&host.err, stk.get(), 1);
    int txn = 0;
    // Without a transaction context the LOB compare would tie without calling the host, and no
    // refusal could occur.
    host.blk.host_obj = &txn;
    // Nothing between here and the restore can leave the test early, as the checks on the way are
    // EXPECTs.
    void* saved = global_dta_hook[DTA_HOOK_LOB_CMP];
    global_dta_hook[DTA_HOOK_LOB_CMP] = reinterpret_cast<void*>(&RcHost::lob);
    const sort2_cmp_fun cmps[] = {sort2_cmp_blob, sort2_cmp_simple_int};
    const uint16_t cols[] = {0, 1}, orders[] = {'A', 'A'};

    // The host finds the LOBs equal: the INT key decides.
    RcHost::answer = 0;
    // Taken before the compares: refused_since(mark) reports the code of a refusal that came after
    // it, or 0 for none.
    const uint64_t mark = ziz_rows::refusal_mark();
    EXPECT_EQ(sort2_row_cmp(&host, b, 0, b, 1, cols, cmps, orders, 2), -1);
    EXPECT_EQ(sort2_col_cmp(&host, b, 0, b, 1, cols, cmps, orders, 2), -1);
    EXPECT_EQ(ziz_rows::refused_since(mark), 0);
    // Refused: the INT key is never asked; the refusal is pushed and counted.
    RcHost::answer = -6001;
    // The INT key would have made this -1, so 0 shows that the compare stopped at the LOB key. It
    // looks like a tie, which is why the mark has to be consulted too.
    EXPECT_EQ(sort2_row_cmp(&host, b, 0, b, 1, cols, cmps, orders, 2), 0);
    EXPECT_EQ(ziz_rows::refused_since(mark), -6001);
    EXPECT_STREQ(stk->entries[stk->count - 1].func, "sort2_cmp_blob");
    // A fresh mark, so that the refusal found below must come from sort2_col_cmp and not from the
    // row compare before it.
    const uint64_t mark2 = ziz_rows::refusal_mark();
    EXPECT_EQ(sort2_col_cmp(&host, b, 0, b, 1, cols, cmps, orders, 2), 0);
    EXPECT_EQ(ziz_rows::refused_since(mark2), -6001);

    global_dta_hook[DTA_HOOK_LOB_CMP] = saved;
    bdta3_free2(nullptr, mem.get(), b);
    EXPECT_EQ(mem.live(), 0u);
}

}  // namespace
