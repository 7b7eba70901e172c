/* The column batch and its column data: storage classes by type code, the
   string space with its freezing and reopening, borrowing, copying,
   appending, deleting the last row, clearing and freeing. */
#include <gtest/gtest.h>

#include <string>

#include "base/console.h"
#include "batch/bdta3.h"
#include "batch/bdta3_funs.h"
#include "batch/bdta3_str.h"
#include "batch_test_util.h"
#include "types/ntype.h"

namespace {

using ziz_test::CountingObj;

// Follows column data from creation to release, using CountingObj's counts of live and freed
// blocks to tell which texts lie in the column's own string space and which were allocated apart.
// StrColumn bundles one string column with its memory object, so the string tests fill rows,
// release them singly or together, and watch str_used, str_size and the row states. Later tests go
// up to whole batches, where columns are borrowed, appended, copied and cleared. Cells are written
// through a column, so a test that needs rows counted sets n_rows itself.
struct ClassRow {
    uint16_t code;
    uint64_t step;    /* element size; 0 for no class */
    uint64_t values;  /* value-array bytes for capacity 4 */
};

// Each row of the table gets a fresh memory object, so the block counts and the last size belong
// to that type alone.
TEST(BatchModel, ColumnDataTakesTheClassOfItsTypeCode)
{
    const ClassRow rows[] = {
        {NTYPE_INT, 4, 16},       {NTYPE_BIT, 4, 16},        {NTYPE_BOOLEAN, 4, 16},
        {NTYPE_NULL, 4, 16},      {NTYPE_BIGINT, 8, 32},     {NTYPE_VARCHAR, 16, 256},
        {NTYPE_CLOB, 16, 256},    {NTYPE_BINARY, 16, 256},   {NTYPE_DEC, 30, 120},
        {NTYPE_DEC_INT64, 30, 120}, {NTYPE_REAL, 4, 16},     {NTYPE_DOUBLE, 8, 32},
        {NTYPE_DATETIME2_TZ, 13, 52}, {NTYPE_DATE, 13, 52},  {NTYPE_INTERVAL_YM, 12, 48},
        {NTYPE_INTERVAL_DT, 24, 96},  {NTYPE_ROWID, 16, 64}, {NTYPE_BTR_POINTER, 6, 24},
        {NTYPE_MVCC, 32, 128},    {4, 0, 0},                 {NTYPE_REF, 0, 0},
        {NTYPE_ARR, 0, 0},
    };
    for (const ClassRow& r : rows) {
        SCOPED_TRACE(r.code);
        CountingObj mem;
        bdta_col col{};
        // Creation answers 0 even for codes that have no class; what tells them apart is the
        // missing funs and values.
        ASSERT_EQ(bdta3_col_data_create_low(nullptr, mem.get(), &col, r.code, 4), 0);
        const coldata* d = col.data;
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->capacity, 4u);
        if (r.step == 0) {
            EXPECT_EQ(d->funs, nullptr);
            EXPECT_EQ(d->values, nullptr);
            // One live block means the column data exists without a value array beside it.
            EXPECT_EQ(mem.live(), 1u);
        } else {
            ASSERT_NE(d->funs, nullptr);
            EXPECT_EQ(d->funs->step_len, r.step);
            // last_size is the size of the latest allocation, so this check relies on the value
            // array being allocated last.
            EXPECT_EQ(mem.last_size(), r.values);
        }
        // Both numbers are needed to pick out strings: ROWID also has a step of 16 but takes 64
        // bytes. For capacity 4 the entries fill 4 * 16 = 64 bytes, where the space starts, and
        // the remaining 192 bytes are 48 for each row.
        if (r.step == 16 && r.values == 256) {
            EXPECT_EQ(d->str_start, 64u);
            EXPECT_EQ(d->str_used, 64u);
            EXPECT_EQ(d->str_size, 256u);
            for (uint32_t i = 0; i < 4; ++i)
                EXPECT_EQ(d->states[i], 0);
        }
        bdta3_coldata_free(nullptr, mem.get(), col.data, 0);
        EXPECT_EQ(mem.live(), 0u);
    }
}

// A CLASS column is refused with an error code, yet its slot still receives column data, so a
// caller that stops at the error has something left to free.
TEST(BatchModel, ClassColumnsAreRefused)
{
    CountingObj mem;
    const uint16_t types[] = {NTYPE_INT, NTYPE_CLASS, NTYPE_INT};
    // bdta3_create makes the slots without column data; the test then fills slots 1 and 2 by hand
    // and leaves slot 0 empty.
    bdta* b = bdta3_create(nullptr, mem.get(), 3, types);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(bdta3_col_data_create_low(nullptr, mem.get(), &b->cols[1], NTYPE_CLASS, 8), -7150);
    ASSERT_NE(b->cols[1].data, nullptr);
    EXPECT_EQ(b->cols[1].data->values, nullptr);
    EXPECT_EQ(b->cols[1].data->funs, nullptr);
    ASSERT_EQ(bdta3_col_data_create_low(nullptr, mem.get(), &b->cols[2], NTYPE_INT, 8), 0);
    /* Slot 0 has no column data: skipped, and the slots after it freed. */
    bdta3_free2(nullptr, mem.get(), b);
    EXPECT_EQ(mem.live(), 0u);
    // One CLASS type among the three is enough for the whole batch to be refused, although both
    // INT columns could be made.
    EXPECT_EQ(bdta3_create_with_col_data(nullptr, mem.get(), 3, types, 8), nullptr);
}

// A null batch is accepted by free and clear, and a batch of zero columns may be created from a
// null type array.
TEST(BatchModel, NoBatchAndNoColumnsAreHarmless)
{
    CountingObj mem;
    bdta3_free2(nullptr, mem.get(), nullptr);
    bdta3_clear(nullptr, mem.get(), nullptr);
    bdta* b = bdta3_create(nullptr, mem.get(), 0, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(bdta3_is_empty(b), 1);
    // The count is set by hand to show that clear resets it even when there is no column to go
    // through.
    b->n_rows = 3;
    bdta3_clear(nullptr, mem.get(), b);
    EXPECT_EQ(b->n_rows, 0u);
    bdta3_free2(nullptr, mem.get(), b);
    EXPECT_EQ(mem.live(), 0u);
}

/* A string column of capacity 4 with the texts set row by row. */
struct StrColumn {
    // The column data is allocated from this object, so it must outlive the release in the
    // destructor body, which it does as a member.
    CountingObj mem;
    bdta_col col{};

    // gtest's ASSERT macros return from the function and cannot be used in a constructor, hence
    // EXPECT here.
    explicit StrColumn(uint32_t capacity = 4)
    {
        EXPECT_EQ(bdta3_col_data_create_low(nullptr, mem.get(), &col, NTYPE_VARCHAR, capacity), 0);
    }
    // Every test that uses this struct ends with a leak check: after the column data is gone, no
    // block may remain.
    ~StrColumn()
    {
        bdta3_coldata_free(nullptr, mem.get(), col.data, col.data->capacity);
        EXPECT_EQ(mem.live(), 0u) << "column freed with memory left";
    }
    // ASSERT_EQ leaves only this helper when it fails; the calling test goes on.
    void set(uint32_t row, const std::string& text)
    {
        ASSERT_EQ(bdta3_set_str_from_binary(nullptr, mem.get(), &col, row,
                                            reinterpret_cast<const uint8_t*>(text.data()),
                                            static_cast<uint32_t>(text.size())),
                  0);
    }
    // The value array begins with one colstr per row, so the row number indexes it directly. The
    // row must be below the capacity.
    const colstr& entry(uint32_t row) const { return static_cast<const colstr*>(col.data->values)[row]; }
    // Compares the entry's pointer with the part of the value array after the entries, bytes 64 to
    // 255 for capacity 4. An empty text that points at the start of the space counts as inside.
    bool in_space(uint32_t row) const
    {
        const auto* v = static_cast<const uint8_t*>(col.data->values);
        return entry(row).data >= v + col.data->str_start && entry(row).data < v + col.data->str_size;
    }
    // A frozen space has no flag of its own: str_used equal to str_size is the mark. A text that
    // would fill the space to its last byte therefore cannot be kept inside as ordinary content.
    bool frozen() const { return col.data->str_used == col.data->str_size; }
};

// The space holds 192 bytes. Texts of 100 and 91 bytes leave one byte, and the next text of one
// byte would end exactly at the end, which already counts as overflow.
TEST(BatchModel, StringSpaceFreezesAtItsFirstOverflowUntilReset)
{
    StrColumn c;
    c.set(0, std::string(100, 'a'));
    c.set(1, std::string(91, 'b'));
    EXPECT_TRUE(c.in_space(0));
    EXPECT_TRUE(c.in_space(1));
    // 64 + 191 is 255, one short of the 256 that would mean frozen.
    EXPECT_EQ(c.col.data->str_used, 64u + 191u);
    EXPECT_FALSE(c.frozen());
    c.set(2, "c");
    EXPECT_TRUE(c.frozen());
    EXPECT_FALSE(c.in_space(2));
    EXPECT_TRUE(c.mem.owns(c.entry(2).data));
    c.set(3, "d");
    EXPECT_TRUE(c.mem.owns(c.entry(3).data)) << "a frozen space serves no text, even a short one";
    EXPECT_EQ(ziz_test::text_of(c.entry(3)), "d");
    /* The whole-column release frees exactly the two texts outside. */
    const int64_t frees = c.mem.frees();
    // A row count of 0 does not mean no rows here: rows 2 and 3 are still found and freed, and the
    // space is opened again.
    bdta3_coldata_str_free(nullptr, c.mem.get(), c.col.data, 0);
    EXPECT_EQ(c.mem.frees() - frees, 2);
    EXPECT_FALSE(c.frozen());
    EXPECT_EQ(c.col.data->str_used, c.col.data->str_start);
    EXPECT_EQ(c.col.data->states[2], 0);
    EXPECT_EQ(c.col.data->states[3], 0);
    EXPECT_EQ(c.col.data->states[0], 1) << "texts inside the space are only forgotten";
}

// A text of 192 bytes would bring str_used to 64 + 192 = 256, the mark of a frozen space, so it
// goes to the memory object. An empty text uses no byte and leaves str_used at 64.
TEST(BatchModel, TextEndingExactlyAtTheEndFreezesAndEmptyOneDoesNot)
{
    StrColumn c;
    c.set(0, "");
    EXPECT_FALSE(c.frozen());
    c.set(0, std::string(192, 'x'));
    EXPECT_TRUE(c.frozen());
    EXPECT_TRUE(c.mem.owns(c.entry(0).data));
    /* In a frozen space an empty text takes the space's start, no memory. */
    const int64_t before = c.mem.allocs();
    // The entry gets a real address although its length is 0, so a pointer inside the space is no
    // proof that the row has bytes there.
    c.set(1, "");
    EXPECT_EQ(c.mem.allocs(), before);
    EXPECT_EQ(c.entry(1).data, static_cast<const uint8_t*>(c.col.data->values) + c.col.data->str_start);
    bdta3_coldata_str_free(nullptr, c.mem.get(), c.col.data, 0);
}

// Single releases inside the space do not give bytes back at once. The space goes back to its
// start when the last of its texts is released, whatever the order.
TEST(BatchModel, ReleasingEveryRowOneByOneReopensTheSpace)
{
    StrColumn c;
    c.set(0, "abc");
    c.set(1, "defgh");
    c.set(2, "ij");
    bdta3_col_space_free(nullptr, c.mem.get(), c.col.data, 1);
    bdta3_col_space_free(nullptr, c.mem.get(), c.col.data, 0);
    // The texts take 3 + 5 + 2 = 10 bytes. With rows 1 and 0 released, row 2 still stands, so the
    // used mark stays at 74.
    EXPECT_EQ(c.col.data->str_used, 64u + 10u);
    // This was the last text inside, so both str_used and str_freed return to their starting
    // values.
    bdta3_col_space_free(nullptr, c.mem.get(), c.col.data, 2);
    EXPECT_EQ(c.col.data->str_used, 64u);
    EXPECT_EQ(c.col.data->str_freed, 0u);
    EXPECT_EQ(c.col.data->states[1], 0);
    EXPECT_EQ(c.entry(1).data, nullptr);
    /* A released row from the memory object is freed at once. */
    c.set(0, std::string(200, 'z'));
    ASSERT_TRUE(c.mem.owns(c.entry(0).data));
    bdta3_col_space_free(nullptr, c.mem.get(), c.col.data, 0);
    // The two blocks left are the column data and its value array; the text of 200 bytes, too long
    // for the 192-byte space, has gone.
    EXPECT_EQ(c.mem.live(), 2u);
}

// Once frozen, the space takes no more text, so with rows filled in ascending order the outside
// texts form the tail of the column. A release that stops at the first text inside must therefore
// begin at the last row: it frees rows 7 to 4 and stops at row 3.
TEST(BatchModel, WholeColumnReleaseWithRowCountStopsAtTheFirstTextInside)
{
    StrColumn c(8);
    // Four texts of 95 bytes use 380 of the 384, so the 10 bytes of row 4 no longer fit.
    for (uint32_t r = 0; r < 4; ++r)
        c.set(r, std::string(95, static_cast<char>('a' + r)));  /* 4 x 95 fits 384 */
    for (uint32_t r = 4; r < 8; ++r)
        c.set(r, std::string(10, static_cast<char>('e' + r)));  /* row 4 freezes */
    ASSERT_TRUE(c.frozen());
    EXPECT_TRUE(c.in_space(3));
    EXPECT_FALSE(c.in_space(4));
    const int64_t frees = c.mem.frees();
    bdta3_coldata_str_free(nullptr, c.mem.get(), c.col.data, 8);
    EXPECT_EQ(c.mem.frees() - frees, 4);
    for (uint32_t r = 4; r < 8; ++r)
        EXPECT_EQ(c.col.data->states[r], 0);
    // Rows inside the space keep state 1 because the walk never resets them, although the space
    // itself is released.
    for (uint32_t r = 0; r < 4; ++r)
        EXPECT_EQ(c.col.data->states[r], 1);
}

// Row 0 is longer than the 192-byte space and lies outside. Row 1 is empty and points at the start
// of the space, so it looks like a text inside. If the walk from the last row stopped there, the
// block of row 0 would stay allocated.
TEST(BatchModel, AnEmptyTextAfterTheFreezeDoesNotHideTheTextsBeforeIt)
{
    StrColumn c;
    c.set(0, std::string(200, 'f'));
    c.set(1, "");
    ASSERT_TRUE(c.mem.owns(c.entry(0).data));
    const int64_t frees = c.mem.frees();
    bdta3_coldata_str_free(nullptr, c.mem.get(), c.col.data, 2);
    EXPECT_EQ(c.mem.frees() - frees, 1);
    EXPECT_EQ(c.col.data->states[0], 0);
}

// Three kinds of creation differ in their string space: the normal one gives 48 bytes a row, the
// loader's gives 1024 bytes for these 4 rows, and the shell's gives none.
TEST(BatchModel, LoaderAndShellColumnsSizeTheirStringSpaceTheirOwnWay)
{
    CountingObj mem;
    bdta_col loader{};
    ASSERT_EQ(bdta3_col_data_create_for_fldr(nullptr, mem.get(), &loader, NTYPE_INT, 4), 0);
    EXPECT_EQ(loader.all_present, 1u);
    // The type is INT, yet the column is laid out for strings: 4 entries of 16 bytes come before
    // the space.
    EXPECT_EQ(loader.data->str_start, 64u);
    EXPECT_EQ(loader.data->str_size, 64u + 1024u);
    EXPECT_EQ(mem.last_size(), 64u + 1024u);
    struct Row {
        uint16_t type;
        bool values;
    };
    // Each shell column gets its funs, but only some types get a value array: DEC_INT32 does,
    // while DEC and INT are left without one.
    const Row rows[] = {{NTYPE_VARCHAR, true}, {NTYPE_DEC_INT32, true}, {NTYPE_ROWID, true},
                        {NTYPE_DEC, false},    {NTYPE_INT, false}};
    for (const Row& r : rows) {
        bdta_col shell{};
        ASSERT_EQ(bdta3_col_data_shell_create(nullptr, mem.get(), &shell, r.type, 4), 0);
        EXPECT_NE(shell.data->funs, nullptr) << r.type;
        EXPECT_EQ(shell.data->values != nullptr, r.values) << r.type;
        if (r.type == NTYPE_VARCHAR) {
            /* No string space: every text comes from the memory object. */
            EXPECT_EQ(shell.data->str_size, 64u);
            // With only the 64 bytes of entries, used and size are equal from the start, so the
            // column is born frozen and the one-byte text below goes outside.
            EXPECT_EQ(shell.data->str_used, shell.data->str_size);
            EXPECT_EQ(mem.last_size(), 64u);
            ASSERT_EQ(bdta3_set_str_from_binary(nullptr, mem.get(), &shell, 0,
                                                reinterpret_cast<const uint8_t*>("t"), 1), 0);
            EXPECT_TRUE(mem.owns(static_cast<const colstr*>(shell.data->values)[0].data));
            bdta3_col_space_free(nullptr, mem.get(), shell.data, 0);
        }
        bdta3_coldata_free(nullptr, mem.get(), shell.data, 4);
    }
    bdta3_coldata_free(nullptr, mem.get(), loader.data, 4);
    EXPECT_EQ(mem.live(), 0u);
}

// For capacity 2 the entries take 32 bytes and the space 96, so each text of 120 bytes becomes a
// block of its own and can be seen in the live count.
TEST(BatchModel, ClearingKeepsTheColumnsAndReleasesTheirTexts)
{
    CountingObj mem;
    const uint16_t types[] = {NTYPE_VARCHAR, NTYPE_INT};
    bdta* b = bdta3_create_with_col_data(nullptr, mem.get(), 2, types, 2);
    ASSERT_NE(b, nullptr);
    const std::string big(120, 'b');
    for (uint32_t r = 0; r < 2; ++r)
        ASSERT_EQ(bdta3_set_str_from_binary(nullptr, mem.get(), &b->cols[0], r,
                                            reinterpret_cast<const uint8_t*>(big.data()), 120), 0);
    b->n_rows = 2;
    b->reserved = 2;
    b->cols[1].all_present = 1;
    // Counts the batch, its columns and the two outside texts, so live - 2 below stands for the
    // batch with no text outside.
    const size_t live = mem.live();
    bdta3_clear(nullptr, mem.get(), b);
    EXPECT_EQ(b->n_rows, 0u);
    EXPECT_EQ(b->reserved, 0u);
    EXPECT_EQ(b->cols[1].all_present, 0u);
    EXPECT_EQ(mem.live(), live - 2) << "both texts lay outside the 96-byte space";
    EXPECT_EQ(b->cols[0].data->str_used, b->cols[0].data->str_start);
    /* Row releases through the batch reach every column with strings. */
    ASSERT_EQ(bdta3_set_str_from_binary(nullptr, mem.get(), &b->cols[0], 1,
                                        reinterpret_cast<const uint8_t*>("ab"), 2), 0);
    // The row release is given the batch, not a column. "ab" was the only text in the space, so
    // releasing it also rewinds the space.
    bdta3_row_space_free(nullptr, mem.get(), b, 1);
    EXPECT_EQ(b->cols[0].data->states[1], 0);
    EXPECT_EQ(b->cols[0].data->str_used, b->cols[0].data->str_start);
    ASSERT_EQ(bdta3_set_str_from_binary(nullptr, mem.get(), &b->cols[0], 0,
                                        reinterpret_cast<const uint8_t*>(big.data()), 120), 0);
    // The long text has added one block again; clearing this single column must bring the count
    // back to the level without texts.
    bdta3_col_clear_ex(nullptr, mem.get(), &b->cols[0], 0, 1);
    EXPECT_EQ(mem.live(), live - 2);
    bdta3_free2(nullptr, mem.get(), b);
    EXPECT_EQ(mem.live(), 0u);
}

// Deleting from an empty batch leaves the count at 0. With one row, its text is released as well,
// and being the only one it reopens the space.
TEST(BatchModel, DeletingTheLastRowGivesItsTextBack)
{
    CountingObj mem;
    const uint16_t types[] = {NTYPE_VARCHAR, NTYPE_INT};
    bdta* b = bdta3_create_with_col_data(nullptr, mem.get(), 2, types, 4);
    ASSERT_NE(b, nullptr);
    bdta3_delete_last_row(nullptr, mem.get(), b);
    EXPECT_EQ(b->n_rows, 0u);
    const uint8_t text[] = "hello";
    ASSERT_EQ(bdta3_set_str_from_binary(nullptr, mem.get(), &b->cols[0], 0, text, 5), 0);
    // The setter is given the column alone and cannot count the row for the batch.
    b->n_rows = 1;
    bdta3_delete_last_row(nullptr, mem.get(), b);
    EXPECT_EQ(b->n_rows, 0u);
    EXPECT_EQ(b->cols[0].data->str_used, b->cols[0].data->str_start);
    EXPECT_EQ(b->cols[0].data->states[0], 0);
    bdta3_free2(nullptr, mem.get(), b);
    EXPECT_EQ(mem.live(), 0u);
}

// Attaching makes a slot of dst share src's column data instead of copying it. DEC and DEC_INT32
// may be mixed.
TEST(BatchModel, AttachingDecimalDataToAnotherDecimalTypePasses)
{
    CountingObj mem;
    const uint16_t src_types[] = {NTYPE_DEC_INT32};
    const uint16_t dst_types[] = {NTYPE_DEC, NTYPE_CLASS};
    bdta* src = bdta3_create_with_col_data(nullptr, mem.get(), 1, src_types, 4);
    bdta* dst = bdta3_create(nullptr, mem.get(), 2, dst_types);
    ASSERT_NE(src, nullptr);
    ASSERT_NE(dst, nullptr);
    uint16_t sel[] = {3, 2, 1, 0};
    bdta_col* col = bdta3_col_attach(dst, 0, &src->cols[0], sel);
    EXPECT_EQ(col, &dst->cols[0]);
    EXPECT_EQ(col->attached, 1u);
    // The slot keeps the pointer to the caller's array, not a copy, so the array must live as long
    // as the slot uses it.
    EXPECT_EQ(col->selector, sel);
    EXPECT_EQ(col->data, src->cols[0].data);
    /* A CLASS slot is not checked at all. */
    bdta3_col_attach(dst, 1, &src->cols[0], nullptr);
    EXPECT_EQ(bdta3_has_attach_col(dst), 1);
    EXPECT_EQ(bdta3_has_attach_col(src), 0);
    /* Borrowed column data is never freed through the borrower. */
    bdta3_free2(nullptr, mem.get(), dst);
    bdta3_free2(nullptr, mem.get(), src);
    EXPECT_EQ(mem.live(), 0u);
}

// INT cells are 4 bytes and DOUBLE cells 8, so sharing the data would make the borrower step
// through it wrongly. The mismatch halts the process instead of returning an error.
TEST(BatchModelDeathTest, AttachingIntegerDataToADoubleColumnHalts)
{
    // This style runs the test program afresh for the child process. The print switch is set
    // inside the statement, so it changes the child only.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            enable_aq_print = 1;
            CountingObj mem;
            const uint16_t src_types[] = {NTYPE_INT};
            const uint16_t dst_types[] = {NTYPE_DOUBLE};
            bdta* src = bdta3_create_with_col_data(nullptr, mem.get(), 1, src_types, 4);
            bdta* dst = bdta3_create(nullptr, mem.get(), 1, dst_types);
            bdta3_col_attach(dst, 0, &src->cols[0], nullptr);
        },
        "Server internal error at dta/bdta3:4001\nSystem Halt!");
}

// At destination row 0 nothing earlier counts, so the source flag replaces the old one. At a later
// row the column is all present only if both parts are.
TEST(BatchModel, AppendingAtRowZeroCopiesTheAllPresentFlagAndLaterAndsIt)
{
    CountingObj mem;
    const uint16_t types[] = {NTYPE_INT};
    bdta* src = bdta3_create_with_col_data(nullptr, mem.get(), 1, types, 4);
    bdta* dst = bdta3_create_with_col_data(nullptr, mem.get(), 1, types, 8);
    ASSERT_NE(src, nullptr);
    ASSERT_NE(dst, nullptr);
    const int32_t vals[] = {7, 8, 9, 10};
    const uint32_t idx[] = {0, 1, 2, 3};
    bdta3_set_int_with_arr(nullptr, mem.get(), &src->cols[0], 0, idx, 4, vals);
    src->n_rows = 4;
    struct Step {
        uint32_t dst_row;
        uint32_t src_flag;
        uint32_t dst_flag;
        uint32_t want;
    };
    // The second step starts at row 0 with source 0 and destination 1 and wants 0; the third
    // starts at row 2 with both 1 and wants 1.
    const Step steps[] = {{0, 1, 0, 1}, {0, 0, 1, 0}, {2, 1, 1, 1}, {2, 0, 1, 0}, {2, 1, 0, 0}};
    for (const Step& s : steps) {
        src->cols[0].all_present = s.src_flag;
        dst->cols[0].all_present = s.dst_flag;
        ASSERT_EQ(bdta3_col_append(nullptr, mem.get(), &dst->cols[0], &src->cols[0], 2, s.dst_row), 0);
        EXPECT_EQ(dst->cols[0].all_present, s.want) << s.dst_row << " " << s.src_flag << s.dst_flag;
    }
    // The last step put source rows 0 and 1 into rows 2 and 3, so row 3 holds the second value, 8.
    EXPECT_EQ(ziz_test::cell<int32_t>(dst, 0, 3), 8);
    /* Whole batches: from source row 1, at most to the limit. */
    dst->n_rows = 5;
    uint32_t got = 99;
    // Source row 4 is the first beyond the 4 rows. The call still answers 0, so a caller must set
    // its count beforehand.
    EXPECT_EQ(bdta3_append(nullptr, mem.get(), dst, 8, src, 4, 2, &got), 0);
    EXPECT_EQ(got, 99u) << "a source row beyond the rows writes no count";
    // Three rows from source row 1 carry 8, 9 and 10 into rows 5 to 7, and 5 + 3 just reaches the
    // limit of 8.
    EXPECT_EQ(bdta3_append(nullptr, mem.get(), dst, 8, src, 1, 3, &got), 0);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(dst->n_rows, 8u);
    EXPECT_EQ(ziz_test::cell<int32_t>(dst, 0, 5), 8);
    EXPECT_EQ(ziz_test::cell<int32_t>(dst, 0, 7), 10);
    EXPECT_EQ(bdta3_append(nullptr, mem.get(), dst, 8, src, 0, 3, &got), 0);
    EXPECT_EQ(got, 0u) << "a full destination takes no row";
    EXPECT_EQ(bdta3_is_full(dst, 8), 1);
    bdta3_free2(nullptr, mem.get(), src);
    bdta3_free2(nullptr, mem.get(), dst);
    EXPECT_EQ(mem.live(), 0u);
}

// In a, 150 + 1 bytes fit the 192-byte space and the next 60 do not, so the copy meets texts
// inside, a text outside and a row without text.
TEST(BatchModel, CopyingAStringColumnRebasesItsTextsOntoTheCopy)
{
    StrColumn a;
    StrColumn b;
    a.set(0, std::string(150, 'p'));
    a.set(1, "q");
    a.set(2, std::string(60, 'r'));  /* from the memory object */
    a.col.data->states[3] = 0;
    ASSERT_TRUE(a.frozen());
    a.col.all_present = 0;
    // The copy allocates from b's memory object, so each column can later release its own texts
    // without touching the other's.
    ASSERT_EQ(bdta3_col_copy(nullptr, b.mem.get(), &b.col, &a.col, 4), 0);
    for (uint32_t r = 0; r < 3; ++r) {
        EXPECT_EQ(ziz_test::text_of(b.entry(r)), ziz_test::text_of(a.entry(r)));
        // Equal pointers would mean that the copy still refers to the source's bytes and would
        // dangle once the source is freed.
        EXPECT_NE(b.entry(r).data, a.entry(r).data);
    }
    EXPECT_TRUE(b.in_space(0));
    EXPECT_TRUE(b.mem.owns(b.entry(2).data));
    // The frozen mark comes along with the contents, so the copy takes no further text into its
    // space either.
    EXPECT_TRUE(b.frozen());
    bdta3_coldata_str_free(nullptr, b.mem.get(), b.col.data, 4);
    bdta3_coldata_str_free(nullptr, a.mem.get(), a.col.data, 4);
}

}  // namespace
