/* Bound buffers filled from a result held as a column batch: column-wise
   runs and row-wise rows, NULLs without an indicator, conversion failures
   that skip the rest of their row, lengths alone, the length table's
   limit, and bookmarks from the ROWID column or the zero ROWID. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "batch/bdta_col.h"
#include "hex_fixture.h"
#include "statement/stmt_codes.h"
#include "statement/zpi_bind.h"
#include "statement/zpi_cursor.h"
#include "statement/zpi_cursor_bdta.h"
#include "statement/zpi_fill_bdta.h"
#include "stmt_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class FillBdta : public ziz_test::StmtFixture {
protected:
    /* The cursor opened in batch form on a fixture's block, every row of
       the result in memory, and the IRD typed as given. */
    void hold(const char* fixture, uint32_t rows, std::vector<zpi_dtype_info> types)
    {
        blocks = ziz_test::protocol_fixture(std::string("../batch/") + fixture);
        ASSERT_FALSE(blocks.empty());
        ASSERT_EQ(zpi_stmt_open_cursor(s, 2, 0), ZPI_RC_OK);
        ASSERT_EQ(zpi_stmt_fill_bdta(s, rows, rows, blocks.data(), static_cast<uint32_t>(blocks.size())), 0);
        s->cursor->total_rows = rows;
        ASSERT_EQ(zpi_set_desc_count(&s->ird, static_cast<int32_t>(types.size())), ZPI_RC_OK);
        for (size_t k = 0; k < types.size(); ++k)
            zpi_desc_ird_rec(&s->ird, static_cast<uint32_t>(k + 1))->id.dtype = types[k];
    }
    int32_t bind(uint16_t col, int16_t ctype, void* data, int64_t len, int64_t* ind)
    {
        return zpi_bind_col_inner(s, col, ctype, data, len, ind, nullptr);
    }
    /* Fills rows first..first+count-1 from bound row 0. */
    int32_t fill(uint64_t first, uint64_t count)
    {
        zpi_diag_clear(&s->diag);
        range = {first, count, 0};
        return zpi_fill_ard_from_bdta(s, &range, 0);
    }
    std::vector<std::pair<int32_t, std::pair<int32_t, int64_t>>> records()
    {
        std::vector<std::pair<int32_t, std::pair<int32_t, int64_t>>> out;
        for (int32_t i = 1; i <= s->diag.count; ++i) {
            const zpi_diag_rec* r = zpi_get_diag_nth_rec(&s->diag, i);
            out.push_back({r->code, {r->column, r->row}});
        }
        return out;
    }

    Bytes blocks;
    zpi_fetch_range range{};
};

const zpi_dtype_info kInt = {7, 4, 0, nullptr, 0};
const zpi_dtype_info kVarchar = {2, 20, 0, nullptr, 0};

/* Three rows: INT 1, -1, 2147483647; VARCHAR "abc", NULL, "xy" and two
   blanks. */
constexpr char kIntVarchar[] = "plain_ex_int_varchar.hex";

TEST_F(FillBdta, ColumnWiseRunFillsEveryBoundArray)
{
    hold(kIntVarchar, 3, {kInt, kVarchar});
    int32_t ints[3] = {};
    int64_t int_ind[3] = {7, 7, 7};
    char texts[3][8] = {};
    int64_t text_ind[3] = {7, 7, 7};
    uint16_t status[3] = {9, 9, 9};
    ASSERT_EQ(bind(1, ZSQL_C_SLONG, ints, 4, int_ind), 0);
    ASSERT_EQ(bind(2, ZSQL_C_CHAR, texts, 8, text_ind), 0);
    s->cur_ard->array_size = 3;
    s->ird.array_status_ptr = status;
    ASSERT_EQ(fill(0, 3), 0);
    EXPECT_EQ(range.fetched, 3u);
    EXPECT_EQ(ints[0], 1);
    EXPECT_EQ(ints[1], -1);
    EXPECT_EQ(ints[2], 2147483647);
    EXPECT_EQ(std::string(texts[0], 3), "abc");
    EXPECT_EQ(text_ind[0], 3);
    EXPECT_EQ(text_ind[1], -1);
    EXPECT_EQ(std::string(texts[2], 4), "xy  ") << "the blanks of the value are written";
    EXPECT_EQ(text_ind[2], 4);
    for (uint16_t st : status)
        EXPECT_EQ(st, 0);
    /* A range that starts past the rows fills nothing. */
    EXPECT_EQ(fill(3, 2), ZSQL_NO_DATA);
    EXPECT_EQ(range.fetched, 0u);
    EXPECT_EQ(fill(0, 0), ZSQL_NO_DATA);
}

TEST_F(FillBdta, RowErrorsSkipTheRestOfTheirRowOnly)
{
    hold(kIntVarchar, 3, {kInt, kVarchar});
    /* Binding by rows: each row its own structure, behind a bind offset. */
    struct Row {
        int16_t small;
        int64_t small_ind;
        char text[8];
        int64_t text_ind;
    };
    for (uint64_t bind_type : {uint64_t{0}, uint64_t{sizeof(Row)}}) {
        SCOPED_TRACE(bind_type == 0 ? "column-wise" : "row-wise");
        Row rows[3];
        int16_t smalls[3];
        int64_t small_ind[3];
        char texts[3][8];
        std::memset(rows, 0x5a, sizeof rows);
        std::memset(texts, 0x5a, sizeof texts);
        int64_t offset = 0;
        if (bind_type == 0) {
            ASSERT_EQ(bind(1, ZSQL_C_SSHORT, smalls, 2, small_ind), 0);
            ASSERT_EQ(bind(2, ZSQL_C_CHAR, texts, 8, nullptr), 0) << "no indicator: NULL is an error";
        } else {
            /* The addresses are relative to the offset's value: bound as
               numbers, as no pointer may lead the array. */
            offset = 1000;
            const uintptr_t base = reinterpret_cast<uintptr_t>(rows) - uintptr_t(offset);
            auto at = [base](size_t field) { return reinterpret_cast<void*>(base + field); };
            ASSERT_EQ(bind(1, ZSQL_C_SSHORT, at(offsetof(Row, small)), 2,
                           static_cast<int64_t*>(at(offsetof(Row, small_ind)))),
                      0);
            ASSERT_EQ(bind(2, ZSQL_C_CHAR, at(offsetof(Row, text)), 8, nullptr), 0);
        }
        s->cur_ard->bind_type = bind_type;
        s->cur_ard->bind_offset_ptr = &offset;
        s->cur_ard->array_size = 3;
        uint16_t status[3] = {9, 9, 9};
        s->ird.array_status_ptr = status;
        /* Row 3's INT does not fit a SMALLINT; row 2's VARCHAR is NULL with
           no indicator bound. */
        EXPECT_EQ(fill(0, 3), 1);
        EXPECT_EQ(range.fetched, 3u);
        /* Runs go column by column, rows row by row: the records in row
           order. */
        auto recs = records();
        std::sort(recs.begin(), recs.end(),
                  [](const auto& a, const auto& b) { return a.second.second < b.second.second; });
        ASSERT_EQ(recs.size(), 2u);
        EXPECT_EQ(recs[0].second, std::make_pair(int32_t{2}, int64_t{2}));
        EXPECT_EQ(recs[0].first, -70032);
        EXPECT_EQ(recs[1].second, std::make_pair(int32_t{1}, int64_t{3}));
        EXPECT_LT(recs[1].first, 0);
        const int16_t first = bind_type == 0 ? smalls[0] : rows[0].small;
        const int16_t second = bind_type == 0 ? smalls[1] : rows[1].small;
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, -1);
        const char* t0 = bind_type == 0 ? texts[0] : rows[0].text;
        const char* t2 = bind_type == 0 ? texts[2] : rows[2].text;
        EXPECT_EQ(std::string(t0, 3), "abc");
        EXPECT_EQ(t2[0], 0x5a) << "the failed row's later column stays unwritten";
        EXPECT_EQ(status[0], 0);
        EXPECT_EQ(status[1], 5);
        EXPECT_EQ(status[2], 5);
        /* One row, array size 1: the failure is the call's. */
        s->cur_ard->array_size = 1;
        EXPECT_EQ(fill(2, 1), -1);
        EXPECT_EQ(range.fetched, 1u);
        s->cur_ard->bind_offset_ptr = nullptr;
        s->ird.array_status_ptr = nullptr;
    }
}

TEST_F(FillBdta, LengthsAloneWithoutADataPointer)
{
    hold(kIntVarchar, 3, {kInt, kVarchar});
    int64_t int_ind[3] = {};
    int64_t text_ind[3] = {};
    char unused[4];
    ASSERT_EQ(bind(1, ZSQL_C_SLONG, unused, 4, int_ind), 0);
    ASSERT_EQ(bind(2, ZSQL_C_CHAR, unused, 4, text_ind), 0);
    for (uint16_t k : {1, 2}) {
        zpi_ad_rec* rec = zpi_desc_ad_rec(s->cur_ard, k);
        rec->data_ptr = nullptr;
        rec->desc_type.octet_length = 0;
    }
    s->cur_ard->array_size = 3;
    ASSERT_EQ(fill(0, 3), 0);
    EXPECT_EQ(int_ind[0], 4) << "fixed types: the described length";
    EXPECT_EQ(int_ind[2], 4);
    EXPECT_EQ(text_ind[0], 3);
    EXPECT_EQ(text_ind[1], -1);
    EXPECT_EQ(text_ind[2], 4) << "strings: length and blanks";

    /* A type outside the length table ends the call. */
    zpi_desc_ird_rec(&s->ird, 1)->id.dtype.type = 13;
    EXPECT_EQ(fill(0, 3), -1);
    EXPECT_EQ(first_code(s->diag), -70008);

    /* The single-value length for get data. */
    const bdta* b = s->cursor->bdta_rs.batch;
    EXPECT_EQ(zpi_get_nth_len_from_bdta(&kVarchar, &b->cols[1], 2), 4);
    EXPECT_EQ(zpi_get_nth_len_from_bdta(&kVarchar, &b->cols[1], 1), -1);
    EXPECT_EQ(zpi_get_nth_len_from_bdta(&kInt, &b->cols[0], 1), 4);
}

TEST_F(FillBdta, BookmarksFromTheRowidColumnOrTheZeroRowid)
{
    /* Two rows of thirteen columns; the ROWIDs are in column 8. */
    hold("plain_ex_forms.hex", 2, {});
    uint8_t marks[2][12];
    int64_t ind[2] = {};
    ASSERT_EQ(bind(0, ZSQL_C_BINARY, marks, 12, ind), 0);
    s->use_bookmarks = 1;
    s->cur_ard->array_size = 2;
    struct Case {
        const char* what;
        uint16_t rowid_col;
        Bytes want0;
        Bytes want1;
    };
    const Case cases[] = {
        {"the ROWID column", 8, {0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0}, Bytes(12, 0xff)},
        {"no ROWID column", 0xFFFF, Bytes(12, 0), Bytes(12, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s->cursor->bdta_rs.rowid_col = c.rowid_col;
        std::memset(marks, 0x5a, sizeof marks);
        ASSERT_EQ(fill(0, 2), 0);
        EXPECT_EQ(Bytes(marks[0], marks[0] + 12), c.want0);
        EXPECT_EQ(Bytes(marks[1], marks[1] + 12), c.want1);
        EXPECT_EQ(ind[0], 12);
        EXPECT_EQ(ind[1], 12);
    }
    /* Row by row, the same. */
    s->cursor->bdta_rs.rowid_col = 8;
    s->cur_ard->bind_type = 12;
    s->cur_ard->bind_offset_ptr = nullptr;
    std::memset(marks, 0x5a, sizeof marks);
    int64_t row_ind[2] = {};
    ASSERT_EQ(bind(0, ZSQL_C_BINARY, marks, 12, row_ind), 0);
    s->cur_ard->ind_bind_type = 8;
    ASSERT_EQ(fill(0, 2), 0);
    EXPECT_EQ(Bytes(marks[1], marks[1] + 12), Bytes(12, 0xff));
    s->cur_ard->bind_type = 0;
    s->cur_ard->ind_bind_type = 0;

    /* A buffer below 12 bytes fails every row; so do bookmarks that are
       not switched on. */
    ASSERT_EQ(bind(0, ZSQL_C_BINARY, marks, 11, ind), 0);
    uint16_t status[2] = {9, 9};
    s->ird.array_status_ptr = status;
    EXPECT_EQ(fill(0, 2), 1);
    auto recs = records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].first, -70001);
    EXPECT_EQ(recs[0].second, std::make_pair(int32_t{0}, int64_t{1}));
    EXPECT_EQ(recs[1].second, std::make_pair(int32_t{0}, int64_t{2}));
    EXPECT_EQ(status[0], 5);
    EXPECT_EQ(status[1], 5);
    ASSERT_EQ(bind(0, ZSQL_C_BINARY, marks, 12, ind), 0);
    s->use_bookmarks = 0;
    EXPECT_EQ(fill(0, 2), 1);
    recs = records();
    ASSERT_FALSE(recs.empty());
    EXPECT_EQ(recs[0].first, -70045);
    s->ird.array_status_ptr = nullptr;
}

TEST_F(FillBdta, ABatchThatDoesNotHoldTheDescribedValuesIsRefused)
{
    /* The description says VARCHAR where the batch holds INT values: the
       converter would read string entries from an array of integers. */
    hold(kIntVarchar, 3, {kVarchar, kVarchar});
    char texts[3][8];
    int64_t ind[3];
    ASSERT_EQ(bind(1, ZSQL_C_CHAR, texts, 8, ind), 0);
    s->cur_ard->array_size = 3;
    EXPECT_EQ(fill(0, 3), -1);
    EXPECT_EQ(first_code(s->diag), -70101);
    EXPECT_EQ(range.fetched, 0u);
    /* So is a description of more columns than the batch has. */
    hold(kIntVarchar, 3, {kInt, kVarchar, kInt});
    int32_t ints[3];
    ASSERT_EQ(bind(1, ZSQL_C_SLONG, ints, 4, ind), 0);
    ASSERT_EQ(bind(3, ZSQL_C_SLONG, ints, 4, ind), 0);
    EXPECT_EQ(fill(0, 3), -1);
    EXPECT_EQ(first_code(s->diag), -70101);

    /* A ROWID column index that names a column of other values gives no
       ROWIDs: the bookmarks are the zero ROWID. */
    hold(kIntVarchar, 3, {kInt});
    s->cursor->bdta_rs.rowid_col = 1;
    uint8_t marks[3][12];
    std::memset(marks, 0x5a, sizeof marks);
    ASSERT_EQ(bind(0, ZSQL_C_BINARY, marks, 12, ind), 0);
    ASSERT_EQ(bind(3, ZSQL_C_SLONG, nullptr, 0, nullptr), 0);
    s->use_bookmarks = 1;
    EXPECT_EQ(fill(0, 3), 0);
    EXPECT_EQ(Bytes(marks[2], marks[2] + 12), Bytes(12, 0));
    int64_t row = 7;
    const uint8_t want[12] = {0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(zpi_pos_bookmark_from_bdta(s, want, &row), ZSQL_NO_DATA);
}

TEST_F(FillBdta, LocatorHandlesWithoutDataGetTheirLengthAlone)
{
    /* Column 10 of the forms fixture is a BLOB, present in both rows. */
    const zpi_dtype_info types[] = {{8, 8, 0, nullptr, 0},  {10, 4, 0, nullptr, 0}, {11, 8, 0, nullptr, 0},
                                    {9, 0, 0, nullptr, 0},  {14, 12, 0, nullptr, 0}, {26, 13, 0, nullptr, 0},
                                    {20, 12, 0, nullptr, 0}, {21, 24, 0, nullptr, 0}, {28, 12, 0, nullptr, 0},
                                    {12, 0, 0, nullptr, 0}};
    hold("plain_ex_forms.hex", 2, std::vector<zpi_dtype_info>(std::begin(types), std::end(types)));
    int64_t ind[2] = {7, 7};
    char unused[8];
    for (uint16_t col : {uint16_t{10}, uint16_t{1}}) {
        SCOPED_TRACE(col);
        ASSERT_EQ(bind(col, ZSQL_C_BINARY, unused, 8, ind), 0);
        zpi_ad_rec* rec = zpi_desc_ad_rec(s->cur_ard, col);
        rec->desc_type.concise_type = ZSQL_C_LOB_HANDLE;
        rec->data_ptr = nullptr;
        rec->desc_type.octet_length = 0;
        s->cur_ard->array_size = 2;
        if (col == 10) {
            ASSERT_EQ(fill(0, 2), 0);
            EXPECT_EQ(ind[0], 8);
            EXPECT_EQ(ind[1], 8);
        } else {
            /* A handle on a column that is no LOB ends the call. */
            EXPECT_EQ(fill(0, 2), -1);
            EXPECT_EQ(first_code(s->diag), -70004);
        }
        ASSERT_EQ(bind(col, ZSQL_C_BINARY, nullptr, 0, nullptr), 0);
    }
}

}  // namespace
