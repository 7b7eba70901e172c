/* Scatter copies between batches: selectors through the source's own row
   selector and a base, state bytes and the all-present flag, deep string
   copies, appends under a row limit, copy and clone, and the string-entry
   and type tests beside them. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "batch/bdta3.h"
#include "batch/bdta3_scatter.h"
#include "batch_test_util.h"
#include "log_capture.h"
#include "types/dop_data.h"
#include "types/ntype.h"

namespace {

using ziz_test::CountingObj;

// Casts the column's untyped value array without checking it, so the column must hold 4-byte
// integers. The index is a physical row: a selector set on the column is not applied.
int32_t* sc_ints(bdta* b, uint16_t c) { return static_cast<int32_t*>(b->cols[c].data->values); }
colstr* sc_strs(bdta* b, uint16_t c) { return static_cast<colstr*>(b->cols[c].data->values); }
// Takes exactly len bytes. Blanks kept only as a count do not show up, so an entry of "ab" with 2
// blanks reads as "ab".
std::string sc_text(const colstr& e) { return std::string(reinterpret_cast<const char*>(e.data), e.len); }

// Owns the batches of a test. The helpers put each batch they build into made_, and TearDown frees
// what is still there through the same memory object. A test that creates or clones a batch itself
// must add it to made_, or the live count at the end is not zero.
class Scatter : public ::testing::Test {
protected:
    // Ties the error stack to the host session, so that codes raised by calls given s() can be
    // read back with top().
    void SetUp() override
    {
        ASSERT_EQ(zqerr_sys_init(1, 1), 0);
        zqerr_stk_init_ex(&host_.err, stk_.get(), 1);
    }
    void TearDown() override
    {
        for (bdta* b : made_)
            bdta3_free2(nullptr, mem.get(), b);
        // Must come after the loop above. Bytes that a string column took from mem count here too,
        // so a copy that loses a long text fails the test that made it.
        EXPECT_EQ(mem.live(), 0u);
    }
    void* s() { return &host_; }
    // Gives the newest code on the stack, or 0 when it is empty. The fixture does not clear the
    // stack between calls of one test.
    int32_t top() const { return stk_->count == 0 ? 0 : stk_->entries[stk_->count - 1].code; }
    /* An INT batch whose physical row i holds 10 * i, every row present. */
    bdta* ints(uint32_t rows, uint32_t capacity = 0)
    {
        const uint16_t t = NTYPE_INT;
        // A capacity of 0 stands for "as many as rows", so ints(0, 8) gives an empty batch with
        // room for 8 rows.
        bdta* b = bdta3_create_with_col_data(nullptr, mem.get(), 1, &t, capacity ? capacity : rows);
        made_.push_back(b);
        b->n_rows = rows;
        for (uint32_t i = 0; i < rows; ++i) {
            sc_ints(b, 0)[i] = int32_t(10 * i);
            b->cols[0].data->states[i] = 1;
        }
        // Set even for a batch without rows, so that a later append, which ANDs the flags, starts
        // from 1.
        b->cols[0].all_present = 1;
        return b;
    }
    // Copies each text into the batch, so the vector may go away afterwards. Every row is marked
    // present, an empty text too; a test that wants a NULL clears the state and the flag itself.
    bdta* strs(const std::vector<std::string>& texts, uint32_t capacity = 0)
    {
        const uint16_t t = NTYPE_VARCHAR;
        const uint32_t n = uint32_t(texts.size());
        bdta* b = bdta3_create_with_col_data(nullptr, mem.get(), 1, &t, capacity ? capacity : n);
        made_.push_back(b);
        b->n_rows = n;
        for (uint32_t i = 0; i < n; ++i) {
            // Borrows the bytes of the std::string for the copy below. The blank count is 0, so
            // blanks at the end of a text would stay in the entry as bytes.
            const colstr src{uint32_t(texts[i].size()), 0,
                             reinterpret_cast<const uint8_t*>(texts[i].data())};
            // EXPECT and not ASSERT, because the fatal form returns without a value and cannot be
            // used in a function that returns a batch.
            EXPECT_EQ(bdta3_colstr_copy(nullptr, mem.get(), b->cols[0].data, &sc_strs(b, 0)[i], &src), 0);
            b->cols[0].data->states[i] = 1;
        }
        b->cols[0].all_present = 1;
        return b;
    }
    void drop(bdta* b)
    {
        // Taken off the list first, or TearDown would free the batch a second time. The batch must
        // be on the list, since erasing the end iterator is undefined.
        made_.erase(std::find(made_.begin(), made_.end(), b));
        bdta3_free2(nullptr, mem.get(), b);
    }

    // Counts what is still allocated and can be told to refuse: the tests use fail_after(0) to
    // refuse the next request and fail_after(-1) to end the refusal.
    CountingObj mem;
    std::vector<bdta*> made_;
    ziz_types::host_sess host_{};
    std::unique_ptr<zqerr_stk> stk_ = std::make_unique<zqerr_stk>();
};

TEST_F(Scatter, SelectorsReachPhysicalRows)
{
    bdta* src = ints(10);
    // The caller's selector goes through this one to reach a physical row: 2 leads to own[2] = 9
    // and the value 90, 0 leads to own[0] = 5 and the value 50.
    uint16_t own[] = {5, 2, 9};
    src->cols[0].selector = own;
    bdta* dst = ints(0, 8);
    const uint32_t sel[] = {2, 0};
    ASSERT_EQ(bdta3_col_scatter_copy(s(), mem.get(), &dst->cols[0], &src->cols[0], sel, 2, NTYPE_INT), 0);
    EXPECT_EQ(sc_ints(dst, 0)[0], 90);
    EXPECT_EQ(sc_ints(dst, 0)[1], 50);
    // own is a local array while the batch lives until TearDown, so the pointer has to go. The
    // append below then reads physical rows directly.
    src->cols[0].selector = nullptr;

    // The base of 1000 is subtracted from each entry: 1003, 1001, 1003 become rows 3, 1, 3 with
    // the values 30, 10, 30. A row may be named twice.
    const uint32_t abs[] = {1003, 1001, 1003};
    ASSERT_EQ(bdta3_col_scatter_append_ex3(s(), mem.get(), &dst->cols[0], 2, &src->cols[0], abs, 1000, 3,
                                           NTYPE_INT),
              0);
    // The append started at row 2, so the two rows written by the copy before it are still in
    // front.
    EXPECT_EQ(std::vector<int32_t>(sc_ints(dst, 0), sc_ints(dst, 0) + 5),
              (std::vector<int32_t>{90, 50, 30, 10, 30}));
    EXPECT_EQ(std::vector<uint8_t>(dst->cols[0].data->states, dst->cols[0].data->states + 5),
              (std::vector<uint8_t>{1, 1, 1, 1, 1}));
}

TEST_F(Scatter, StateBytesAndTheAllPresentFlag)
{
    bdta* src = ints(4);
    // The flag has to go down before a row is made NULL, because 1 would claim that every state is
    // present.
    src->cols[0].all_present = 0;
    src->cols[0].data->states[1] = 0;
    // A state that is neither 0 nor 1. It must arrive unchanged, and since it is not 0 the row's
    // value is copied as well.
    src->cols[0].data->states[2] = 3;
    bdta* dst = ints(6);
    const uint32_t sel[] = {0, 1, 2};
    // A count of 0 changes only the flag: copy takes the source's, append ANDs.
    ASSERT_EQ(bdta3_col_scatter_copy(s(), mem.get(), &dst->cols[0], &src->cols[0], sel, 0, NTYPE_INT), 0);
    EXPECT_EQ(dst->cols[0].all_present, 0u);
    EXPECT_EQ(sc_ints(dst, 0)[0], 0);
    // Raised again so that the append below has something to turn off: 1 AND 0 gives 0.
    dst->cols[0].all_present = 1;
    ASSERT_EQ(bdta3_col_scatter_append(s(), mem.get(), &dst->cols[0], 3, &src->cols[0], sel, 3, NTYPE_INT), 0);
    EXPECT_EQ(dst->cols[0].all_present, 0u);
    EXPECT_EQ(std::vector<uint8_t>(dst->cols[0].data->states + 3, dst->cols[0].data->states + 6),
              (std::vector<uint8_t>{1, 0, 3}));
    // The element of a NULL row is left as it was.
    EXPECT_EQ(std::vector<int32_t>(sc_ints(dst, 0) + 3, sc_ints(dst, 0) + 6), (std::vector<int32_t>{0, 40, 20}));
    src->cols[0].all_present = 1;
    ASSERT_EQ(bdta3_col_scatter_append(s(), mem.get(), &dst->cols[0], 0, &src->cols[0], sel, 1, NTYPE_INT), 0);
    EXPECT_EQ(dst->cols[0].all_present, 0u) << "AND keeps it off";
    // A type without a member copies nothing and succeeds.
    EXPECT_EQ(bdta3_col_scatter_append(s(), mem.get(), &dst->cols[0], 0, &src->cols[0], sel, 3, 53), 0);
    // The type argument picks the copy member, not the type the batches were created with. Both
    // columns are INT here, yet codes 53 and 4 still copy nothing.
    EXPECT_EQ(bdta3_col_scatter_copy(s(), mem.get(), &dst->cols[0], &src->cols[0], sel, 3, 4), 0);
    EXPECT_EQ(sc_ints(dst, 0)[1], 10);
}

TEST_F(Scatter, StringsAreCopiedDeep)
{
    const std::string long_text(3000, 'x');
    bdta* src = strs({"alpha", "beta", long_text});
    bdta* dst = strs({}, 6);
    // Row 1 is picked twice, so two destination rows come from one source entry and each needs
    // bytes of its own.
    const uint32_t sel[] = {1, 1, 2, 0};
    ASSERT_EQ(bdta3_col_scatter_copy(s(), mem.get(), &dst->cols[0], &src->cols[0], sel, 4, NTYPE_VARCHAR), 0);
    const colstr* e = sc_strs(dst, 0);
    EXPECT_NE(e[0].data, e[1].data);
    // Compares each of the 4 copies with each of the 3 source entries by address. It has to run
    // before the source is dropped.
    for (int i = 0; i < 4; ++i)
        for (uint32_t r = 0; r < 3; ++r)
            EXPECT_NE(e[i].data, sc_strs(src, 0)[r].data);
    drop(src);  // the copies stand alone
    EXPECT_EQ(sc_text(e[0]), "beta");
    EXPECT_EQ(sc_text(e[1]), "beta");
    EXPECT_EQ(sc_text(e[2]), long_text);
    EXPECT_EQ(sc_text(e[3]), "alpha");

    // No memory for long bytes: the copy member stops, later rows are NULL.
    bdta* src2 = strs({"a", long_text, "b"});
    // Both batches are complete before the refusal is switched on, so the copy is the call that
    // meets it.
    bdta* dst2 = strs({}, 3);
    mem.fail_after(0);
    const uint32_t all[] = {0, 1, 2};
    EXPECT_EQ(bdta3_col_scatter_copy(s(), mem.get(), &dst2->cols[0], &src2->cols[0], all, 3, NTYPE_VARCHAR), -503);
    mem.fail_after(-1);
    EXPECT_EQ(top(), -503);
    // Row 0 holds "a", which needed no request to mem. Row 1 failed, and row 2 is NULL although
    // "b" is just as short, because nothing is tried after the failure.
    EXPECT_EQ(std::vector<uint8_t>(dst2->cols[0].data->states, dst2->cols[0].data->states + 3),
              (std::vector<uint8_t>{1, 0, 0}));
}

TEST_F(Scatter, AppendsUnderARowLimit)
{
    bdta* src = ints(40);
    std::vector<uint32_t> sel(40);
    // Reverses the rows so that a position in the selector and the row it names differ: position 5
    // names row 34 with the value 340.
    for (uint32_t i = 0; i < 40; ++i)
        sel[i] = 39 - i;
    bdta* dst = ints(990, 1000);
    uint32_t next = 0;
    // Of the 25 positions from 5 on, only 1000 - 990 = 10 fit. Positions 5 to 14 are taken, the
    // last value is 250 from row 25, and next receives 15, the position to go on from.
    ASSERT_EQ(bdta3_append_with_site_ex(s(), mem.get(), src, 1000, 5, 25, sel.data(), dst, &next), 0);
    EXPECT_EQ(next, 15u);
    EXPECT_EQ(dst->n_rows, 1000u);
    EXPECT_EQ(sc_ints(dst, 0)[990], 340);
    EXPECT_EQ(sc_ints(dst, 0)[999], 250);
    // A row count already above the limit of 1000 is an internal error, not a full batch: the call
    // returns -543, logs one line and changes neither next nor the count.
    dst->n_rows = 1001;
    {
        ziz_test::LogCapture log;
        next = 77;
        EXPECT_EQ(bdta3_append_with_site_ex(s(), mem.get(), src, 1000, 0, 5, sel.data(), dst, &next), -543);
        EXPECT_EQ(log.lines_with("EC_INTERNAL_ERR_DURING_EXEC").size(), 1u);
        EXPECT_EQ(next, 77u);
        EXPECT_EQ(dst->n_rows, 1001u);
    }
    // The first fill copies the flag, later fills AND it.
    bdta* fresh = ints(0, 50);
    // Starts at 0 on purpose. An AND would keep it 0, so the 1 expected after the first fill shows
    // that an empty batch takes over the source's flag.
    fresh->cols[0].all_present = 0;
    src->cols[0].all_present = 1;
    ASSERT_EQ(bdta3_append_with_site_ex(s(), mem.get(), src, 50, 0, 3, sel.data(), fresh, &next), 0);
    EXPECT_EQ(fresh->cols[0].all_present, 1u);
    src->cols[0].all_present = 0;
    ASSERT_EQ(bdta3_append_with_site_ex(s(), mem.get(), src, 50, 3, 3, sel.data(), fresh, &next), 0);
    EXPECT_EQ(fresh->cols[0].all_present, 0u);
    // The source is fully present again, but rows from the second fill are already in the batch,
    // so its flag has to stay 0.
    src->cols[0].all_present = 1;
    ASSERT_EQ(bdta3_append_with_site_ex(s(), mem.get(), src, 50, 6, 3, sel.data(), fresh, &next), 0);
    EXPECT_EQ(fresh->cols[0].all_present, 0u);
    EXPECT_EQ(fresh->n_rows, 9u);

    // A marker value. A start of 40 with 40 selected rows leaves nothing to do, and the call
    // succeeds without writing out, so a caller cannot count on a 0 there.
    uint32_t out = 99;
    EXPECT_EQ(bdta3_scatter_append(s(), mem.get(), src, 40, fresh, 9, 50, sel.data(), 40, &out), 0);
    EXPECT_EQ(out, 99u);
    // Ten positions are left from 30 on and 50 - 9 = 41 rows are free, so all ten go in. Here out
    // is the number of rows added, not the next position as above.
    ASSERT_EQ(bdta3_scatter_append(s(), mem.get(), src, 30, fresh, 9, 50, sel.data(), 40, &out), 0);
    EXPECT_EQ(out, 10u);
    EXPECT_EQ(fresh->n_rows, 19u);
    EXPECT_EQ(sc_ints(fresh, 0)[9], 90);
    const uint16_t only[] = {0};
    // The limit of 21 leaves room for two rows after the 19 present, so two of the 40 are taken.
    // The last two arguments list the columns to fill, here column 0.
    ASSERT_EQ(bdta3_scatter_append_for_model(s(), mem.get(), src, 0, fresh, 19, 21, sel.data(), 40, &out, 1, only), 0);
    EXPECT_EQ(out, 2u);
    EXPECT_EQ(fresh->n_rows, 21u);
}

TEST_F(Scatter, CopyAndClone)
{
    bdta* src = strs({"one", "two", ""});
    src->cols[0].data->states[2] = 0;
    src->cols[0].all_present = 0;
    // Holds two rows of its own first. The copy replaces them, so the row count becomes 3 and not
    // 5.
    bdta* copy = strs({"old", "older"}, 4);
    ASSERT_EQ(bdta3_copy(s(), mem.get(), src, copy), 0);
    EXPECT_EQ(copy->n_rows, 3u);
    EXPECT_EQ(copy->cols[0].all_present, 0u);
    EXPECT_EQ(sc_text(sc_strs(copy, 0)[1]), "two");
    bdta* clone = nullptr;
    ASSERT_EQ(bdta3_clone(s(), mem.get(), src, &clone, 8), 0);
    // The clone was not built by a helper, so it has to be listed here to be freed.
    made_.push_back(clone);
    drop(src);
    EXPECT_EQ(clone->n_rows, 3u);
    EXPECT_EQ(sc_text(sc_strs(clone, 0)[0]), "one");
    EXPECT_EQ(clone->cols[0].data->states[2], 0);
    // A failed clone leaves nothing behind.
    bdta* out = reinterpret_cast<bdta*>(0x1);
    // One request is granted before the refusal, so the clone fails halfway. The live count in
    // TearDown then shows that the part already taken was given back.
    mem.fail_after(1);
    EXPECT_EQ(bdta3_clone(s(), mem.get(), clone, &out, 8), -503);
    mem.fail_after(-1);
    // The marker is still there: the output pointer is written only on success.
    EXPECT_EQ(out, reinterpret_cast<bdta*>(0x1));
    EXPECT_EQ(top(), -503);
}

TEST_F(Scatter, ColumnAndTypeTests)
{
    bdta* b = ints(10);
    for (uint32_t i = 0; i < 10; ++i)
        b->cols[0].data->states[i] = 0;
    // Without a present row the answer is the row count itself, 10 here and 0 for no rows, so a
    // caller must compare the result with the count before using it as a row.
    EXPECT_EQ(bdta3_col_get_first_not_null_line(nullptr, &b->cols[0], 10), 10u);
    EXPECT_EQ(bdta3_col_get_first_not_null_line(nullptr, &b->cols[0], 0), 0u);
    // Any state other than 0 counts as not null, so 2 is found as well.
    b->cols[0].data->states[3] = 2;
    EXPECT_EQ(bdta3_col_get_first_not_null_line(nullptr, &b->cols[0], 10), 3u);
    uint16_t sel[] = {3, 0};
    b->cols[0].selector = sel;
    // The answer is a position in the selector, not a physical row: position 0 names row 3, which
    // is the present one.
    EXPECT_EQ(bdta3_col_get_first_not_null_line(nullptr, &b->cols[0], 2), 0u);
    b->cols[0].selector = nullptr;

    const uint16_t types[] = {NTYPE_INT, NTYPE_CLOB, NTYPE_VARCHAR};
    bdta* mixed = bdta3_create_with_col_data(nullptr, mem.get(), 3, types, 1);
    made_.push_back(mixed);
    const uint16_t c02[] = {0, 2}, c1[] = {1};
    // A null list with a count of 0 means all columns, so the CLOB in column 1 is found. With a
    // list only the named columns are looked at.
    EXPECT_EQ(bdta3_fields_contain_blob(mixed, nullptr, 0), 1);
    EXPECT_EQ(bdta3_fields_contain_blob(mixed, c02, 2), 0);
    EXPECT_EQ(bdta3_fields_contain_blob(mixed, c1, 1), 1);

    // Two codes can be the same type without being equal. TINYINT goes with INT but INT does not
    // go with BIGINT, and DATETIME goes with DATETIME2 but not with DATE.
    struct Pair {
        uint16_t a, b;
        int32_t want;
    } pairs[] = {{NTYPE_CHAR, NTYPE_VARCHAR, 1},  {NTYPE_TINYINT, NTYPE_INT, 1},
                 {NTYPE_DEC, NTYPE_DEC_INT64, 1}, {NTYPE_DATETIME, NTYPE_DATETIME2, 1},
                 {NTYPE_DATETIME2_TZ, NTYPE_DATETIME_TZ, 1}, {NTYPE_BINARY, NTYPE_VARBINARY, 1},
                 {NTYPE_INT, NTYPE_BIGINT, 0},    {NTYPE_DATE, NTYPE_DATETIME, 0},
                 {NTYPE_BLOB, NTYPE_CLOB, 0},     {NTYPE_DOUBLE, NTYPE_DOUBLE, 1},
                 {NTYPE_VARCHAR, NTYPE_CLOB, 0}};
    for (const auto& p : pairs)
        EXPECT_EQ(bdta3_plsql_type_is_same(p.a, p.b), p.want) << p.a << "," << p.b;

    auto e = [](const char* t, uint32_t blanks) {
        return colstr{uint32_t(std::strlen(t)), blanks, reinterpret_cast<const uint8_t*>(t)};
    };
    const colstr ab2 = e("ab", 2), ab1 = e("ab", 1), AB1 = e("AB", 1), ab1b = e("ab", 1);
    // This form compares the blank counts as well, so "ab" with 2 blanks differs from "ab" with 1.
    EXPECT_EQ(bdta3_colstr_is_equ_cs_with_blank(nullptr, &ab2, &ab1), 0);
    EXPECT_EQ(bdta3_colstr_is_equ_with_blank(s(), &ab2, &ab1, 0), 0);
    EXPECT_EQ(bdta3_colstr_is_equ_cs_with_blank(nullptr, &ab1, &ab1b), 1);
    EXPECT_EQ(bdta3_colstr_is_equ_cs_with_blank(nullptr, &AB1, &ab1), 0);
    // With 0x200 the case of letters does not matter, with 0x100 it does. The blank counts are
    // equal in both calls, so only the case decides.
    EXPECT_EQ(bdta3_colstr_is_equ_with_blank(s(), &AB1, &ab1, 0x200), 1);
    EXPECT_EQ(bdta3_colstr_is_equ_with_blank(s(), &AB1, &ab1, 0x100), 0);
}

/* Splitting a batch: its first rows are copied into a second batch, then
   dropped from the first. Every class moves by its element width; both
   batches must still free exactly what they hold. */
TEST_F(Scatter, MovingRowsKeepsEachBatchItsOwnMemory)
{
    struct Case {
        uint16_t type;
        size_t width; /* element bytes, 0: the type has no value array */
    } cases[] = {{NTYPE_INT, 4},           {NTYPE_REAL, 4},         {NTYPE_BIGINT, 8},
                 {NTYPE_DOUBLE, 8},        {NTYPE_DEC, 30},         {NTYPE_DATETIME, 13},
                 {NTYPE_INTERVAL_YM, 12},  {NTYPE_INTERVAL_DT, 24}, {NTYPE_ROWID, 16},
                 {NTYPE_BTR_POINTER, 6},   {NTYPE_MVCC, 32},        {4, 0}};
    const uint8_t states[6] = {1, 0, 1, 3, 1, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        bdta* a = bdta3_create_with_col_data(nullptr, mem.get(), 1, &c.type, 6);
        bdta* b = bdta3_create_with_col_data(nullptr, mem.get(), 1, &c.type, 6);
        ASSERT_TRUE(a != nullptr && b != nullptr);
        made_.push_back(a);
        made_.push_back(b);
        coldata* d = a->cols[0].data;
        // Type code 4 has only states. Its value array must be null, and the checks on bytes below
        // are skipped for it.
        ASSERT_EQ(d->values != nullptr, c.width != 0);
        auto* v = static_cast<uint8_t*>(d->values);
        // Row r is filled with the byte 0xA0 + r over its whole width, so a move by a wrong width
        // mixes bytes of two rows and is noticed.
        for (uint32_t r = 0; r < 6; ++r) {
            d->states[r] = states[r];
            if (c.width != 0)
                std::memset(v + r * c.width, 0xA0 + int(r), c.width);
        }
        a->n_rows = 6;
        const uint8_t* states_at = d->states;
        const uint32_t first[] = {0, 1};
        // The copy has to come before the move, which overwrites the first rows.
        ASSERT_EQ(bdta3_col_scatter_copy(s(), mem.get(), &b->cols[0], &a->cols[0], first, 2, c.type), 0);
        b->n_rows = 2;
        // Works on one column and does not know the batch, so the caller lowers n_rows itself,
        // here from 6 to 4.
        bdta3_col_move_n_rows(&a->cols[0], 2);
        a->n_rows = 4;
        EXPECT_EQ(d->values, v) << "the value array stays where it was handed out";
        EXPECT_EQ(d->states, states_at);
        EXPECT_EQ(d->capacity, 6u);
        // The states 1, 3, 1, 0 of rows 2 to 5 have moved to the front, and the two rows left over
        // at the end are NULL.
        EXPECT_EQ(std::vector<uint8_t>(d->states, d->states + 6), (std::vector<uint8_t>{1, 3, 1, 0, 0, 0}));
        for (uint32_t r = 0; r < 4 && c.width != 0; ++r)
            EXPECT_EQ(std::vector<uint8_t>(v + r * c.width, v + (r + 1) * c.width),
                      std::vector<uint8_t>(c.width, uint8_t(0xA2 + r)))
                << "row " << r;
        if (c.width != 0 && c.type != NTYPE_BTR_POINTER && c.type != NTYPE_MVCC) {
            EXPECT_EQ(static_cast<uint8_t*>(b->cols[0].data->values)[0], 0xA0);
        }
    }
    // The teardown frees every batch and checks that nothing is left.
}

TEST_F(Scatter, MovingStringRowsReleasesOnlyWhatNobodyElseHolds)
{
    // Room for three short texts in the space; the long ones come from the
    // memory object one by one once it is full.
    const std::string big1(400, 'p'), big2(300, 'q'), big3(250, 'r');
    bdta* a = strs({"one", "two", big1, big2, "", big3}, 6);
    coldata* d = a->cols[0].data;
    colstr* e = sc_strs(a, 0);
    ASSERT_EQ(d->str_used, d->str_size) << "the fixture needs a frozen space";
    // A short text lies inside the batch's own string space and is not an allocation by itself, so
    // it must not be released alone.
    ASSERT_FALSE(mem.owns(e[0].data));
    ASSERT_TRUE(mem.owns(e[2].data) && mem.owns(e[3].data) && mem.owns(e[5].data));
    const uint32_t used = d->str_used, size = d->str_size, start = d->str_start;

    bdta* b = strs({}, 6);
    const uint32_t first[] = {0, 1, 2};
    ASSERT_EQ(bdta3_col_scatter_copy(s(), mem.get(), &b->cols[0], &a->cols[0], first, 3, NTYPE_VARCHAR), 0);
    b->n_rows = 3;
    // Counted after the copy, so that what the second batch took for its own long text does not
    // enter the difference.
    const size_t before = mem.live();
    const uint8_t* big2_at = e[3].data;
    // Drops "one", "two" and big1. Only big1 was taken from mem by itself; the bytes of the two
    // short texts stay in the space until the batch is freed.
    ziz_batch::col_move_n_rows(s(), mem.get(), &a->cols[0], 3);
    a->n_rows = 3;
    EXPECT_EQ(mem.live(), before - 1) << "only the dropped row taken from the memory object goes";
    EXPECT_EQ(e[0].data, big2_at) << "entries keep naming the same bytes";
    EXPECT_EQ(sc_text(e[0]), big2);
    EXPECT_EQ(sc_text(e[1]), "");
    EXPECT_EQ(sc_text(e[2]), big3);
    EXPECT_EQ(std::vector<uint8_t>(d->states, d->states + 6), (std::vector<uint8_t>{1, 1, 1, 0, 0, 0}));
    // The entries left over are cleared. Otherwise row 3 would still name the bytes that row 0 now
    // holds, and they could be released twice.
    EXPECT_EQ(e[3].data, nullptr);
    EXPECT_EQ(std::tuple(d->str_used, d->str_size, d->str_start), std::tuple(used, size, start));
    EXPECT_EQ(sc_text(sc_strs(b, 0)[0]), "one");
    EXPECT_EQ(sc_text(sc_strs(b, 0)[2]), big1);

    // The exported form, on a space that never filled: nothing to release,
    // the texts stay in the space and the batch frees as before.
    bdta* c = strs({"ab", "cd", "ef", "gh"});
    bdta3_col_move_n_rows(&c->cols[0], 1);
    c->n_rows = 3;
    EXPECT_EQ(sc_text(sc_strs(c, 0)[0]), "cd");
    EXPECT_EQ(sc_text(sc_strs(c, 0)[2]), "gh");
    EXPECT_EQ(c->cols[0].data->states[3], 0);
    // A count beyond the capacity empties the column.
    bdta3_col_move_n_rows(&c->cols[0], 9);
    // All four rows are NULL after a count of 9 on a capacity of 4, so the search returns the row
    // count.
    EXPECT_EQ(bdta3_col_get_first_not_null_line(nullptr, &c->cols[0], 4), 4u);
}

}  // namespace
