/* Row comparison under keys and group generation: the absence rules and
   out flags of every form, row equality, key values against a row, order
   checks, and groups of one and several keys against a model. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../batch/batch_test_util.h"
#include "../params/params_fixture.h"
#include "rows_test_util.h"
#include "batch/bdta3.h"
#include "log_capture.h"
#include "rows/bdta3_row_cmp.h"
#include "types/dop_data.h"
#include "types/ntype.h"

namespace {

using ziz_test::CountingObj;
using RcVal = ziz_test::RowsVal;


// Gives each test a host session with its own error stack, so that a test can read back the code a
// failing call has pushed.
class RowCmp : public ziz_test::ParamsTest {
protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        // A fatal failure here ends SetUp, and gtest then skips the test body, so no comparison
        // runs without the error system.
        ASSERT_EQ(zqerr_sys_init(1, 1), 0);
        zqerr_stk_init_ex(&host_.err, hstk_.get(), 1);
    }
    void* s() { return &host_; }
    // The newest entry is at count - 1; an empty stack is reported as 0, which keeps the index
    // from wrapping.
    int32_t htop() const { return hstk_->count == 0 ? 0 : hstk_->entries[hstk_->count - 1].code; }
    ziz_types::host_sess host_{};
    std::unique_ptr<zqerr_stk> hstk_ = std::make_unique<zqerr_stk>();
};

// A default-constructed value makes a null cell in the row lists below.
const RcVal RN;
// One compare function per key. With four entries it serves at most four keys, and the batches
// compared through it here have no more than three columns.
const sort2_cmp_fun kRcInt[4] = {sort2_cmp_simple_int, sort2_cmp_simple_int, sort2_cmp_simple_int,
                                 sort2_cmp_simple_int};
// Maps key i to column i; a test uses as many entries from the front as it has keys.
const uint16_t kRcCols[8] = {0, 1, 2, 3, 4, 5, 6, 7};

TEST_F(RowCmp, AbsentCellsAndOutFlags)
{
    // Row 0 null, row 1 value 5, row 2 value 7, row 3 null.
    ziz_test::RowsIntBatch bt(1, {{RN}, {5}, {7}, {RN}});
    const uint16_t c[] = {0};
    // 9 is neither of the two expected results, so the first check of met also shows that the call
    // wrote it.
    int32_t met = 9;
    EXPECT_EQ(bdta3_row_cmp_with_key(s(), bt.b, 0, bt.b, 3, c, c, 1, kRcInt, nullptr), 0);
    EXPECT_EQ(bdta3_row_cmp_with_key_and_null_flag_ret(s(), bt.b, 0, bt.b, 3, c, c, 1, kRcInt, &met, nullptr), 0);
    EXPECT_EQ(met, 1);
    // The flag reports that two nulls met, not that a null was seen: null against 5 gives -1 and
    // clears it.
    EXPECT_EQ(bdta3_row_cmp_with_key_and_null_flag_ret(s(), bt.b, 0, bt.b, 1, c, c, 1, kRcInt, &met, nullptr), -1);
    EXPECT_EQ(met, 0);
    EXPECT_EQ(bdta3_row_cmp_with_key(s(), bt.b, 2, bt.b, 3, c, c, 1, kRcInt, nullptr), 1);
    EXPECT_EQ(bdta3_row_cmp_with_key(s(), bt.b, 1, bt.b, 2, c, c, 1, kRcInt, nullptr), -1);
    EXPECT_EQ(bdta3_row_cmp_with_key_all_not_null(s(), bt.b, 2, bt.b, 1, c, c, 1, kRcInt, nullptr, nullptr), 1);

    // In this form a null on one side is enough: null against 5 compares as 0 and sets the flag,
    // while 5 against 7 is still ordered by value.
    EXPECT_EQ(bdta3_row_cmp_with_key_and_null_is_equ(s(), bt.b, 0, bt.b, 1, c, c, 1, kRcInt, &met), 0);
    EXPECT_EQ(met, 1);
    EXPECT_EQ(bdta3_row_cmp_with_key_and_null_is_equ(s(), bt.b, 1, bt.b, 2, c, c, 1, kRcInt, &met), -1);
    EXPECT_EQ(met, 0);

    // The letter fixes both direction and place of nulls. 'D' reverses values (5 against 7 gives
    // 1) yet keeps null before 5, as 'A' does; 'L' and 'l' put null after 5, and 'l' also reverses
    // values. Two nulls tie under 'L'.
    struct Ad {
        uint32_t order;
        uint32_t lr, rr;
        int32_t want;
    } ads[] = {{'A', 0, 1, -1}, {'L', 0, 1, 1}, {'l', 0, 1, 1}, {'D', 0, 1, -1},
               {'D', 1, 2, 1},  {'l', 1, 2, 1}, {'a', 1, 2, -1}, {'L', 0, 3, 0}};
    for (const auto& a : ads)
        EXPECT_EQ(bdta3_row_cmp_with_key_and_adflag(s(), bt.b, a.lr, bt.b, a.rr, c, c, &a.order, 1, kRcInt),
                  a.want)
            << char(a.order) << a.lr << a.rr;
    const uint8_t desc = 'D', asc = 'A', last = 1, first = 0;
    // Here direction and null placement come in separate arrays. Flag 1 puts null after 5 under
    // 'A', flag 0 puts it before 5 under 'D', so descending order does not move the nulls.
    EXPECT_EQ(bdta3_row_cmp_with_key_and_nulls_flag(s(), bt.b, 0, bt.b, 1, c, c, 1, &asc, &last, kRcInt), 1);
    EXPECT_EQ(bdta3_row_cmp_with_key_and_nulls_flag(s(), bt.b, 0, bt.b, 1, c, c, 1, &desc, &first, kRcInt), -1);
    EXPECT_EQ(bdta3_row_cmp_with_key_and_nulls_flag(s(), bt.b, 1, bt.b, 2, c, c, 1, &desc, &first, kRcInt), 1);

    // Hash-join keys: two nulls order as equal; they match only where nulls are equal.
    const int16_t equ1 = 1, equ0 = 0;
    // The flag has another sense here: 1 means that the rows tie in order but do not match as join
    // keys. The return value is 0 in both cases, so a caller has to look at the flag as well.
    EXPECT_EQ(bdta3_row_cmp_with_key_for_hj_key_null_equ(s(), bt.b, 0, bt.b, 3, c, c, 1, kRcInt, &equ1, &met), 0);
    EXPECT_EQ(met, 0);
    EXPECT_EQ(bdta3_row_cmp_with_key_for_hj_key_null_equ(s(), bt.b, 0, bt.b, 3, c, c, 1, kRcInt, &equ0, &met), 0);
    EXPECT_EQ(met, 1);
    EXPECT_EQ(bdta3_row_cmp_for_hj_key_null_equ(s(), bt.b, 0, bt.b, 3, kRcInt, &equ0, &met, nullptr), 0);
    EXPECT_EQ(met, 1);
    EXPECT_EQ(bdta3_row_cmp_for_hj_key_null_equ(s(), bt.b, 3, bt.b, 2, kRcInt, &equ0, &met, nullptr), -1);
}

TEST_F(RowCmp, WholeRowsExtendedKeysAndTheNoValueRule)
{
    ziz_test::RowsIntBatch l(3, {{1, 2, 3}, {1, RN, 4}});
    ziz_test::RowsIntBatch r(3, {{1, 2, 4}, {1, 2, 3}});
    int32_t met = 0;
    EXPECT_EQ(bdta3_row_cmp(s(), l.b, 0, r.b, 0, kRcInt, nullptr), -1);
    EXPECT_EQ(bdta3_row_cmp(s(), l.b, 0, r.b, 1, kRcInt, nullptr), 0);
    // The second column decides: null against 2 gives -1, and the third column, where 4 against 3
    // would give 1, is not reached.
    EXPECT_EQ(bdta3_row_cmp_with_null_flag_ret(s(), l.b, 1, r.b, 1, kRcInt, &met, nullptr), -1);
    // The first argument says how many entries of ext count. With two, columns 2 and 0 compare as
    // (4, 1) on both sides, and the null in column 1 plays no part; with one, 3 against 4 gives
    // -1.
    const uint16_t ext[] = {2, 0};
    EXPECT_EQ(bdta3_row_cmp_extend_key(2, s(), l.b, 1, r.b, 0, ext, kRcInt, nullptr), 0);
    EXPECT_EQ(bdta3_row_cmp_with_null_flag_ret_extend_key(1, s(), l.b, 0, r.b, 0, ext, kRcInt, &met, nullptr), -1);

    // No-value rows: the state byte decides before the cells.
    ziz_test::RowsIntBatch a(3, {{1, 1, 1}, {1, 1, 2}});
    ziz_test::RowsIntBatch b(3, {{9, 9, 1}, {1, 1, 2}});
    const uint16_t k3[] = {0, 1, 2};
    // State 2 marks the cell as having no value. By value 1 against 9 would be -1, but the side
    // without a value sorts last, so the result is 1.
    a.state(0, 0, 2);
    EXPECT_EQ(bdta3_row_cmp_with_key_ex(s(), a.b, 0, b.b, 0, k3, k3, 3, kRcInt), 1);
    EXPECT_EQ(bdta3_row_cmp_with_key_ex(s(), b.b, 0, a.b, 0, k3, k3, 3, kRcInt), -1);
    b.state(0, 0, 2);
    // With no value on either side at the first key the comparison ends as equal, although the
    // second key still holds 1 against 9.
    EXPECT_EQ(bdta3_row_cmp_with_key_ex(s(), a.b, 0, b.b, 0, k3, k3, 3, kRcInt), 0) << "first key";
    a.state(0, 0, 1);
    b.state(0, 0, 1);
    // The first key must tie again, 1 against 1, so that the comparison gets as far as the second
    // key, which now has no value on either side.
    static_cast<int32_t*>(b.b->cols[0].data->values)[0] = 1;
    a.state(1, 0, 2);
    b.state(1, 0, 2);
    // Later key: straight on to the last key, whose values decide.
    static_cast<int32_t*>(b.b->cols[2].data->values)[0] = 5;
    // The last key holds 1 against 5, hence -1, and the differing values 1 and 9 of the second key
    // do not count.
    EXPECT_EQ(bdta3_row_cmp_with_key_ex(s(), a.b, 0, b.b, 0, k3, k3, 3, kRcInt), -1);
    // The cells still hold 1 and 5, but once both states are 2 at the last key the values are
    // ignored and the rows tie.
    a.state(2, 0, 2);
    b.state(2, 0, 2);
    EXPECT_EQ(bdta3_row_cmp_with_key_and_null_flag_ret_ex(s(), a.b, 0, b.b, 0, k3, k3, 3, kRcInt, &met), 0)
        << "both no-value at the last key";
}

TEST_F(RowCmp, RowEqualityAndKeysAgainstARow)
{
    ziz_test::RowsIntBatch bt(2, {{RN, 1}, {RN, 1}, {5, 2}, {5, 2}, {RN, 3}});
    // Row 4 is null in another state than rows 0 and 1, to show that the two kinds of null do not
    // equal each other even when nulls may match.
    bt.state(0, 4, DOP_FLAG_SPECIAL_NULL);
    const uint16_t c0[] = {0}, c01[] = {0, 1};
    // The last argument chooses whether two nulls are equal: the same pair of rows gives 1 with it
    // set and 0 without.
    EXPECT_EQ(bdta3_row_is_equ_with_key(s(), bt.b, 0, bt.b, 1, 1, c0, c0, 1), 1);
    EXPECT_EQ(bdta3_row_is_equ_with_key(s(), bt.b, 0, bt.b, 1, 1, c0, c0, 0), 0);
    EXPECT_EQ(bdta3_row_is_equ_with_key(s(), bt.b, 0, bt.b, 4, 1, c0, c0, 1), 0);
    EXPECT_EQ(bdta3_row_is_equ_with_key(s(), bt.b, 2, bt.b, 3, 2, c01, c01, 0), 1);
    EXPECT_EQ(bdta3_row_is_equ_with_key(s(), bt.b, 1, bt.b, 2, 2, c01, c01, 1), 0);
    // With zero keys nothing can differ, so even rows 1 and 2 count as equal.
    EXPECT_EQ(bdta3_row_is_equ_with_key(s(), bt.b, 1, bt.b, 2, 0, c01, c01, 1), 1);

    // Strings through the batch's string compare: trailing blanks ignored.
    const uint16_t vt = NTYPE_VARCHAR2;
    CountingObj mem;
    bdta* sb = bdta3_create_with_col_data(nullptr, mem.get(), 1, &vt, 2);
    sb->n_rows = 2;
    auto* e = static_cast<colstr*>(sb->cols[0].data->values);
    // The cells point at string literals, which live for the whole run, so the batch needs no
    // space for them. The second cell has length 2 and a separate 1 for its trailing blank.
    e[0] = colstr{2, 0, reinterpret_cast<const uint8_t*>("ab")};
    e[1] = colstr{2, 1, reinterpret_cast<const uint8_t*>("ab ")};
    sb->cols[0].data->states[0] = sb->cols[0].data->states[1] = 1;
    EXPECT_EQ(bdta3_row_is_equ_with_key(s(), sb, 0, sb, 1, 1, c0, c0, 0), 1);
    e[1] = colstr{2, 0, reinterpret_cast<const uint8_t*>("ac")};
    EXPECT_EQ(bdta3_row_is_equ_with_key(s(), sb, 0, sb, 1, 1, c0, c0, 0), 0);
    bdta3_free2(nullptr, mem.get(), sb);

    dop_int k5{DOP_FLAG_VALUE, 5}, k1{DOP_FLAG_VALUE, 1}, kn{DOP_FLAG_NULL, 0};
    const dta_cmp_fun nc[] = {dta_cmp_int, dta_cmp_int};
    dop_data* keys[] = {reinterpret_cast<dop_data*>(&k5), reinterpret_cast<dop_data*>(&k1)};
    const uint8_t asc[] = {'A', 'A'}, dsc[] = {'D', 'D'};
    // The sign is that of the key values against the row: keys (5, 1) against row (5, 2) tie on 5,
    // then 1 < 2 gives -1. 'D' turns this into 1, and a null order array acts like 'A'.
    EXPECT_EQ(bdta3_row_cmp_with_dop_data_arr_with_asc_flag(s(), bt.mem.get(), bt.b, 2, c01, 2, keys, nc, asc), -1);
    EXPECT_EQ(bdta3_row_cmp_with_dop_data_arr_with_asc_flag(s(), bt.mem.get(), bt.b, 2, c01, 2, keys, nc, dsc), 1);
    EXPECT_EQ(bdta3_row_cmp_with_dop_data_arr_with_asc_flag(s(), bt.mem.get(), bt.b, 2, c01, 2, keys, nc, nullptr), -1);
    // A key value against a NULL cell, and a missing key value.
    EXPECT_EQ(bdta3_row_cmp_with_dop_data_arr_with_asc_flag(s(), bt.mem.get(), bt.b, 0, c0, 1, keys, nc, asc), 1);
    // Descending order flips the null result too, unlike the letter form of the row comparison,
    // where null stays before 5 under 'D'.
    EXPECT_EQ(bdta3_row_cmp_with_dop_data_arr_with_asc_flag(s(), bt.mem.get(), bt.b, 0, c0, 1, keys, nc, dsc), -1);
    // A key value can be missing in two ways, as a node in the null state or as a null pointer;
    // both sort before a value and tie with a NULL cell.
    dop_data* missing[] = {reinterpret_cast<dop_data*>(&kn), nullptr};
    EXPECT_EQ(bdta3_row_cmp_with_dop_data_arr_with_asc_flag(s(), bt.mem.get(), bt.b, 2, c01, 2, missing, nc, asc), -1);
    EXPECT_EQ(bdta3_row_cmp_with_dop_data_arr_with_asc_flag(s(), bt.mem.get(), bt.b, 0, c01, 2, missing, nc, asc), -1)
        << "both missing on key 0, key 1 missing against a value";
}

TEST_F(RowCmp, WholeRowEqualityNeverMatchesNullsAndTakesEachColumnsFlag)
{
    // Rows of (VARCHAR2, INT) in two batches; the cases compare row 0 of
    // the first with row r of the second.
    const uint16_t types[] = {NTYPE_VARCHAR2, NTYPE_INT};
    CountingObj mem;
    bdta* a = bdta3_create_with_col_data(nullptr, mem.get(), 2, types, 1);
    bdta* b = bdta3_create_with_col_data(nullptr, mem.get(), 2, types, 5);
    a->n_rows = 1;
    b->n_rows = 5;
    // Value and state are set apart from each other, so a cell can hold the very bytes that would
    // match and still be null, as in rows 3 and 4 of the second batch.
    auto put = [](bdta* t, uint32_t r, const char* text, int32_t v, uint8_t text_state, uint8_t v_state) {
        static_cast<colstr*>(t->cols[0].data->values)[r] =
            colstr{static_cast<uint32_t>(std::strlen(text)), 0, reinterpret_cast<const uint8_t*>(text)};
        static_cast<int32_t*>(t->cols[1].data->values)[r] = v;
        t->cols[0].data->states[r] = text_state;
        t->cols[1].data->states[r] = v_state;
    };
    put(a, 0, "Ab", 7, 1, 1);
    put(b, 0, "Ab", 7, 1, 1);
    put(b, 1, "aB", 7, 1, 1);
    put(b, 2, "Ab", 8, 1, 1);
    put(b, 3, "Ab", 7, 1, 0);
    put(b, 4, "Ab", 7, DOP_FLAG_SPECIAL_NULL, 1);
    // One flag word per column. 0x200 on the text column makes "Ab" equal "aB"; the INT column has
    // none, and 7 against 8 still fails in the case for row 2.
    const uint16_t no_case[] = {0x200, 0};
    struct Case {
        uint32_t row;
        const uint16_t* flags;
        int32_t want;
    } cases[] = {{0, nullptr, 1}, {1, nullptr, 0}, {1, no_case, 1}, {2, no_case, 0}, {3, nullptr, 0},
                 {4, nullptr, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(bdat3_row_is_equ(s(), a, 0, b, c.row, c.flags), c.want);
    }
    // A null never matches, not even another null; no columns: equal.
    put(a, 0, "Ab", 7, 1, 0);
    EXPECT_EQ(bdat3_row_is_equ(s(), a, 0, b, 3, nullptr), 0);
    EXPECT_EQ(bdta3_row_is_equ_with_key(s(), a, 0, b, 3, 2, kRcCols, kRcCols, 1), 1)
        << "the key form counts two nulls equal when asked to";
    // Row 2 differs in its INT, so only the missing columns can make it equal. The real count is
    // put back before the batch is freed.
    const uint16_t n_cols = a->n_cols;
    a->n_cols = 0;
    EXPECT_EQ(bdat3_row_is_equ(s(), a, 0, b, 2, nullptr), 1);
    a->n_cols = n_cols;
    bdta3_free2(nullptr, mem.get(), a);
    bdta3_free2(nullptr, mem.get(), b);
}

TEST_F(RowCmp, OrderChecks)
{
    // plain accepts ties between neighbouring rows, strict does not, and dup tells a tie from a
    // wrong order: 1, 1, 2 under 'A' gives 1, 0, 1, while 2, 1 gives 0 for all three. Null is the
    // smallest value, so it comes last under 'D', and two nulls count as a tie.
    struct Case {
        std::vector<std::vector<RcVal>> rows;
        uint8_t order;
        int32_t plain, strict, dup;
    } cases[] = {
        {{{1}, {1}, {2}}, 'A', 1, 0, 1},
        {{{2}, {1}}, 'A', 0, 0, 0},
        {{{2}, {1}}, 'D', 1, 1, 0},
        {{{1}, {2}, {3}}, 'A', 1, 1, 0},
        {{{1}, {RN}}, 'A', 0, 0, 0},
        {{{1}, {RN}}, 'D', 1, 1, 0},
        {{{RN}, {RN}, {1}}, 'A', 1, 0, 1},
        {{{7}}, 'A', 1, 1, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        ziz_test::RowsIntBatch bt(1, cases[i].rows);
        // Starting from 9 shows that dup is written in each case, also where the expected value is
        // 0.
        int32_t dup = 9;
        EXPECT_EQ(bdta3_cmp_with_key_and_null_flag_ret_with_asc_flag(s(), bt.b, kRcCols, 1, kRcInt, &cases[i].order),
                  cases[i].plain);
        EXPECT_EQ(bdta3_cmp_with_key_and_null_flag_ret_with_asc_flag_ex(s(), bt.b, kRcCols, 1, kRcInt,
                                                                         &cases[i].order, &dup),
                  cases[i].strict);
        EXPECT_EQ(dup, cases[i].dup);
    }
    // A second key orders rows equal on the first.
    ziz_test::RowsIntBatch two(2, {{1, 3}, {1, 2}});
    // Both rows hold 1 in the first key, so the second decides: 3 then 2 is in order under 'D' and
    // out of order under 'A'.
    const uint8_t ad[] = {'A', 'D'}, aa[] = {'A', 'A'};
    EXPECT_EQ(bdta3_cmp_with_key_and_null_flag_ret_with_asc_flag(s(), two.b, kRcCols, 2, kRcInt, ad), 1);
    EXPECT_EQ(bdta3_cmp_with_key_and_null_flag_ret_with_asc_flag(s(), two.b, kRcCols, 2, kRcInt, aa), 0);

    ziz_test::RowsIntBatch one(1, {{1}});
    // These codes have no array to hand out and yield a null pointer, which a caller has to
    // expect; the codes in the next loop yield the column's value array itself.
    for (uint16_t code : {4, 30, 51, 54, 200})
        EXPECT_EQ(bdta3_get_data_arr_by_type(&one.b->cols[0], code), nullptr) << code;
    for (uint16_t code : {0, 3, 5, 29, 52, 53})
        EXPECT_EQ(bdta3_get_data_arr_by_type(&one.b->cols[0], code), one.b->cols[0].data->values) << code;
}

// Eight entries, as in kRcCols, which bounds the number of keys; the model test below goes up to
// six.
const sort2_equ_fun kRcEqu[8] = {sort2_equ_normal_cmp, sort2_equ_normal_cmp, sort2_equ_normal_cmp,
                                 sort2_equ_normal_cmp, sort2_equ_normal_cmp, sort2_equ_normal_cmp,
                                 sort2_equ_normal_cmp, sort2_equ_normal_cmp};

// The output buffer is reused from call to call, so only the first n entries belong to the latest
// result.
std::vector<uint32_t> rc_list(const uint32_t* g, uint32_t n) { return std::vector<uint32_t>(g, g + n); }

TEST_F(RowCmp, GroupsOfOneAndSeveralKeys)
{
    std::vector<uint32_t> g(64);
    uint32_t count = 0;
    ziz_test::RowsIntBatch one(1, {{RN}, {RN}, {1}, {1}, {2}, {RN}});
    // Each output entry is the last row of a group, and the range 0 to 5 includes both ends. Only
    // neighbours are compared, so the null in row 5 forms a group apart from the nulls in rows 0
    // and 1.
    ASSERT_EQ(bdta3_col_gen_group(s(), &one.b->cols[0], sort2_equ_normal_cmp, 0, 5, g.data(), &count), 0);
    EXPECT_EQ(rc_list(g.data(), count), (std::vector<uint32_t>{1, 3, 4, 5}));
    // The batch-wide form finds the same groups but ends its list with BDTA3_GROUP_END in place of
    // the last row number, 5.
    ASSERT_EQ(bdta3_gen_group_fast(s(), one.b, kRcEqu, kRcCols, 1, g.data(), &count), 0);
    EXPECT_EQ(rc_list(g.data(), count), (std::vector<uint32_t>{1, 3, 4, BDTA3_GROUP_END}));
    ASSERT_EQ(bdta3_col_gen_group(s(), &one.b->cols[0], sort2_equ_normal_cmp, 2, 3, g.data(), &count), 0);
    // Row numbers count from the start of the batch, not of the range, so the single group of rows
    // 2 and 3 ends at 3.
    EXPECT_EQ(rc_list(g.data(), count), (std::vector<uint32_t>{3}));

    ziz_test::RowsIntBatch nulls(1, {{RN}, {RN}, {RN}});
    ASSERT_EQ(bdta3_col_gen_group(s(), &nulls.b->cols[0], sort2_equ_normal_cmp, 0, 2, g.data(), &count), 0);
    EXPECT_EQ(rc_list(g.data(), count), (std::vector<uint32_t>{2}));

    // Through a selector the logical rows are grouped.
    ziz_test::RowsIntBatch sel(1, {{2}, {1}, {2}, {1}});
    // The selector turns the stored 2, 1, 2, 1 into 1, 1, 2, 2. The group ends 1 and 3 are logical
    // positions, not places in the value array.
    uint16_t order[] = {1, 3, 0, 2};
    sel.b->cols[0].selector = order;
    ASSERT_EQ(bdta3_col_gen_group(s(), &sel.b->cols[0], sort2_equ_normal_cmp, 0, 3, g.data(), &count), 0);
    EXPECT_EQ(rc_list(g.data(), count), (std::vector<uint32_t>{1, 3}));
    // The selector points at a local array, so it is taken out again before the batch is torn
    // down.
    sel.b->cols[0].selector = nullptr;

    // The first key changes after row 2 and the second after row 1. A change in either key ends a
    // group, which gives 1, 2 and, for the last row, 3.
    ziz_test::RowsIntBatch two(2, {{1, 10}, {1, 10}, {1, 20}, {2, 20}});
    for (auto fn : {bdta3_gen_group_low_fast, bdta3_gen_group_low_normal}) {
        ASSERT_EQ(fn(s(), two.b, kRcEqu, 0, 3, kRcCols, 2, g.data(), &count), 0);
        EXPECT_EQ(rc_list(g.data(), count), (std::vector<uint32_t>{1, 2, 3}));
    }
    ASSERT_EQ(bdta3_gen_group_fast(s(), two.b, kRcEqu, kRcCols, 2, g.data(), &count), 0);
    EXPECT_EQ(rc_list(g.data(), count), (std::vector<uint32_t>{1, 2, BDTA3_GROUP_END}));
    // The argument after the key count is the row to start from: from row 2 there is one break and
    // then the end mark, from row 3 the end mark alone.
    ASSERT_EQ(bdta3_gen_group(s(), two.b, kRcEqu, kRcCols, 2, 2, g.data(), &count, 0), 0);
    EXPECT_EQ(rc_list(g.data(), count), (std::vector<uint32_t>{2, BDTA3_GROUP_END}));
    ASSERT_EQ(bdta3_gen_group(s(), two.b, kRcEqu, kRcCols, 2, 3, g.data(), &count, 0), 0);
    EXPECT_EQ(rc_list(g.data(), count), (std::vector<uint32_t>{BDTA3_GROUP_END}));
    // With the last argument set every row is a group of its own, even the equal rows 0 and 1, and
    // the list closes with the real row number 3 instead of the end mark.
    ASSERT_EQ(bdta3_gen_group(s(), two.b, kRcEqu, kRcCols, 2, 0, g.data(), &count, 1), 0);
    EXPECT_EQ(rc_list(g.data(), count), (std::vector<uint32_t>{0, 1, 2, 3}));

    ziz_test::LogCapture log;
    // Columns 0 and 1 are the valid ones, so key column 2 must be refused: by return code, by an
    // entry on the session's error stack and by exactly one log line.
    const uint16_t bad[] = {2, 0};
    EXPECT_EQ(bdta3_gen_group_fast(s(), two.b, kRcEqu, bad, 2, g.data(), &count), -543);
    EXPECT_EQ(htop(), -543);
    EXPECT_EQ(log.lines_with("EC_INTERNAL_ERR_DURING_EXEC").size(), 1u);
}

TEST_F(RowCmp, GroupsMatchTheModelOnSortedBatches)
{
    // The fixed seed gives the same batches in each run, so a failing round can be repeated.
    std::mt19937 rng(99);
    std::vector<uint32_t> g(20001);
    for (int round = 0; round < 60; ++round) {
        const uint16_t keys = uint16_t(1 + rng() % 6);
        // The first round takes a large batch of 12000 rows, the others 2 to 301. No batch can
        // have more groups than rows, so the 20001 entries of g are enough.
        const uint32_t n = round == 0 ? 12000 : 2 + rng() % 300;
        std::vector<std::vector<RcVal>> rows(n, std::vector<RcVal>(keys));
        // About one cell in six stays null and the rest take only 0, 1 or 2, so that equal
        // neighbours are common after sorting.
        for (auto& r : rows)
            for (auto& v : r)
                if (rng() % 6 != 0)
                    v = int32_t(rng() % 3);
        std::sort(rows.begin(), rows.end());  // nullopt first, key by key
        ziz_test::RowsIntBatch bt(keys, rows);
        uint32_t count = 0;
        SCOPED_TRACE(::testing::Message() << "round " << round << " keys " << keys << " n " << n);
        ASSERT_EQ(bdta3_gen_group_fast(s(), bt.b, kRcEqu, kRcCols, keys, g.data(), &count), 0);
        std::vector<uint32_t> want;
        // The model compares whole neighbouring rows, where two nulls are equal. Writing r + 1 < n
        // keeps the index inside the rows; the last row has no neighbour, and its group is closed
        // by the end mark.
        for (uint32_t r = 0; r + 1 < n; ++r)
            if (rows[r] != rows[r + 1])
                want.push_back(r);
        want.push_back(BDTA3_GROUP_END);
        ASSERT_EQ(rc_list(g.data(), count), want);
    }
}

}  // namespace
