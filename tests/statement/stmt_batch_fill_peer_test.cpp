/* Bound buffers filled from column batches against the test peer, beside
   the row-buffer form of the same query: a row set of 100 rows that the
   server sends as 60 and 40, lengths alone for a CHAR column whose blanks
   travel as a count, a conversion failure in the middle of a bound row,
   bookmarks from the batch's ROWID column or, without one, the zero
   ROWID that finds no row, and decimal and date-time columns into the
   numeric and timestamp structures. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/zpi_diag.h"
#include "statement/zpi_cursor.h"
#include "sql_peer.h"

namespace {

using ziz_test::SqlPeer;

/* 100 rows: id i, word "w<i>", pad 'p' and i % 3 blanks (NULL every
   tenth row). */
constexpr char kBfHundred[] =
    "CREATE TABLE n(id INT, word VARCHAR(12), pad CHAR(6));"
    "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 100)"
    " INSERT INTO n SELECT i, 'w' || i,"
    " CASE WHEN i % 10 = 0 THEN NULL ELSE 'p' || substr('  ', 1, i % 3) END FROM s;";

/* Six rows; row 5's b is no number. */
constexpr char kBfSix[] =
    "CREATE TABLE f(a INT, b VARCHAR(8), c VARCHAR(8));"
    "INSERT INTO f VALUES(1, '10', 'c1'), (2, '20', 'c2'), (3, '30', 'c3'), (4, '40', 'c4'),"
    " (5, 'x5', 'c5'), (6, '60', 'c6');";

// Each call of open() replaces the peer and the statement, so one test body can run the same query
// once per result form. Bindings and attributes belong to the statement, so they must be set again
// after each open().
class BfPeer : public SqlPeer {
protected:
    // The ASSERT returns from this helper only; the calling test records the failure and goes on.
    void set_ptr(szint4 attr, void* p)
    {
        ASSERT_EQ(zpi_set_stmt_attr(stmt_, attr, p, 0), ZSQL_SUCCESS);
    }
    /* A fresh peer on its own data file, in the result form given. */
    void open(const char* tables, uint8_t form, const char* query, std::vector<std::string> options = {})
    {
        // A statement left from an earlier round is freed and its pointer cleared before the
        // fixture is torn down and set up by hand. gtest itself runs the two only once, around the
        // whole test body.
        if (stmt_ != nullptr) {
            EXPECT_EQ(zpi_free_stmt(stmt_), ZSQL_SUCCESS);
            stmt_ = nullptr;
            TearDown();
            SetUp();
        }
        // The table scripts use a plain CREATE TABLE, which fails in a database that already has
        // the table. The result is ignored, because on a first round there may be no file to
        // remove.
        std::remove(dir_.file("data.db").c_str());
        if (form == 2)
            options.push_back("rs_form=2");
        // The peer learns the form from its options, the statement from result_form below; both
        // have to be set before the query runs.
        start_sql_peer(tables, options);
        set_attr(ZSQL_ATTR_CURSOR_SCROLLABLE, 1);
        set_attr(ZSQL_ATTR_USE_BOOKMARKS, 1);
        st()->result_form = form;
        ASSERT_EQ(run([&] { return ziz_test::direct_exec(st(), query); }), 0);
        // Execution must not have changed the form. Otherwise both rounds of a test could run on
        // the same form and agree without having tested the other one.
        ASSERT_EQ(st()->result_form, form);
    }
    size_t fetches() const
    {
        // Counts log lines, not occurrences: a line that names CMD_FETCH twice still adds one.
        size_t n = 0;
        for (const std::string& l : peer_->log_lines())
            n += l.find("CMD_FETCH") != std::string::npos ? 1 : 0;
        return n;
    }
    int32_t first_code()
    {
        // Diagnostic records are numbered from 1. With no record the result is 0, so the function
        // can also be streamed into the message of an assertion.
        return st()->diag.count > 0 ? zpi_get_diag_nth_rec(&st()->diag, 1)->code : 0;
    }
};

/* What one row set of kBfHundred leaves in the bound arrays. */
struct BfArrays {
    // The starting values -7, 0x5a and 9 are none that a right fetch leaves in these cells, so a
    // cell that was skipped shows up in the checks.
    std::vector<int32_t> id = std::vector<int32_t>(100, -7);
    // Each cell has 13 bytes, the 12 characters of the VARCHAR and a terminator; row i starts at
    // byte i * 13.
    std::vector<char> word = std::vector<char>(100 * 13, 0x5a);
    std::vector<int64_t> word_ind = std::vector<int64_t>(100, -7);
    std::vector<int64_t> word_flag = std::vector<int64_t>(100, -7);
    std::vector<int64_t> pad_ind = std::vector<int64_t>(100, -7);
    std::vector<uint16_t> status = std::vector<uint16_t>(100, 9);
    uint64_t fetched = 0;
    // Compares whole vectors, so the bytes behind each word's terminator count too. A form that
    // wrote more of a cell than the other would be found here even if the strings are equal.
    bool operator==(const BfArrays&) const = default;
};

TEST_F(BfPeer, AHundredRowsSentAsSixtyAndFortyFillOneRowSetAlikeInBothForms)
{
    // Declared outside the loop, because the first round's arrays are still needed for the
    // comparison after the second.
    BfArrays filled[2];
    for (uint8_t form : {0, 2}) {
        SCOPED_TRACE(form == 2 ? "column batches" : "row buffers");
        open(kBfHundred, form, "SELECT id, word, pad FROM n ORDER BY id", {"sql_block=60"});
        // The block must be smaller than the row set of 100. One zpi_fetch then has to cross from
        // the first block, rows 1 to 60, into the second, rows 61 to 100, while filling the same
        // arrays.
        ASSERT_EQ(st()->cursor->block_rows, 60);
        BfArrays& a = filled[form == 2 ? 1 : 0];
        set_attr(ZSQL_ATTR_ROW_ARRAY_SIZE, 100);
        set_ptr(ZSQL_ATTR_ROW_STATUS_PTR, a.status.data());
        set_ptr(ZSQL_ATTR_ROWS_FETCHED_PTR, &a.fetched);
        ASSERT_EQ(zpi_bind_col(stmt_, 1, ZSQL_C_SLONG, a.id.data(), 4, nullptr), ZSQL_SUCCESS);
        ASSERT_EQ(zpi_bind_col(stmt_, 2, ZSQL_C_NCHAR, a.word.data(), 13, a.word_ind.data()), ZSQL_SUCCESS);
        zhdesc ard = nullptr;
        ASSERT_EQ(zpi_get_stmt_attr(stmt_, ZSQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), ZSQL_SUCCESS);
        /* The indicator apart from the octet length: the lengths stay in
           word_ind, the indicator says "not NULL". */
        ASSERT_EQ(zpi_set_desc_field(ard, 2, ZSQL_DESC_INDICATOR_PTR, a.word_flag.data(), 0), ZSQL_SUCCESS);
        /* Lengths alone: through the row descriptor, an indicator and
           octet-length cell without data (binding no data unbinds). */
        ASSERT_EQ(zpi_set_desc_field(ard, 3, ZSQL_DESC_CONCISE_TYPE, reinterpret_cast<zpointer>(ZSQL_C_NCHAR), 0),
                  ZSQL_SUCCESS);
        // One array serves as indicator and as octet length, so a NULL row shows -1 and any other
        // row its length. No data pointer is set for record 3.
        ASSERT_EQ(zpi_set_desc_field(ard, 3, ZSQL_DESC_INDICATOR_PTR, a.pad_ind.data(), 0), ZSQL_SUCCESS);
        ASSERT_EQ(zpi_set_desc_field(ard, 3, ZSQL_DESC_OCTET_LENGTH_PTR, a.pad_ind.data(), 0), ZSQL_SUCCESS);
        ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS) << first_code();
        // Only the column-batch form is held to a count. A single FETCH means that the first 60
        // rows had already come with the answer to the execution.
        if (form == 2) {
            EXPECT_EQ(fetches(), 1u) << "the last 40 rows came by one FETCH";
        }
        EXPECT_EQ(a.fetched, 100u);
        for (int i = 0; i < 100; ++i) {
            const int n = i + 1;
            EXPECT_EQ(a.status[i], 0) << n;
            EXPECT_EQ(a.id[i], n);
            EXPECT_STREQ(&a.word[i * 13], ("w" + std::to_string(n)).c_str());
            // The length leaves out the terminator: row 7 holds "w7" and gives 2, row 42 gives 3,
            // row 100 gives 4.
            EXPECT_EQ(a.word_ind[i], static_cast<int64_t>(std::to_string(n).size() + 1));
            EXPECT_EQ(a.word_flag[i], 0) << n;
            /* The full length counts the blanks. */
            EXPECT_EQ(a.pad_ind[i], n % 10 == 0 ? -1 : 1 + n % 3) << n;
        }
    }
    EXPECT_TRUE(filled[0] == filled[1]) << "both forms fill the same bytes";
}

/* One bound row: the bookmark, then a, b and c with their indicators. */
struct BfRow {
    // Binding passes the addresses in rows[0] and sizeof(BfRow) as the step, so the fetch finds
    // row r's cell at the first row's address plus r times that size.
    int64_t bm_len;
    // Only 12 of the 16 bytes are bound.
    uint8_t bm[16];
    int64_t a_ind;
    int32_t a;
    // Fills the four bytes up to the next 8-byte indicator, so the gap is a named member and not
    // hidden padding; b_pad does the same.
    int32_t a_pad;
    int64_t b_ind;
    int32_t b;
    int32_t b_pad;
    int64_t c_ind;
    char c[8];
};

TEST_F(BfPeer, AFailureInARowsSecondColumnLeavesItsRestAndBookmarkUnwritten)
{
    for (uint8_t form : {0, 2}) {
        SCOPED_TRACE(form == 2 ? "column batches" : "row buffers");
        open(kBfSix, form, "SELECT a, b, c FROM f ORDER BY a");
        BfRow rows[6];
        // The same fill byte goes into the row named untouched below, so comparing a member with
        // it tells whether the fetch wrote there.
        std::memset(rows, 0x5a, sizeof rows);
        uint16_t status[6] = {9, 9, 9, 9, 9, 9};
        set_attr(ZSQL_ATTR_ROW_ARRAY_SIZE, 6);
        set_attr(ZSQL_ATTR_ROW_BIND_TYPE, sizeof(BfRow));
        set_ptr(ZSQL_ATTR_ROW_STATUS_PTR, status);
        ASSERT_EQ(zpi_bind_col(stmt_, 0, ZSQL_C_BINARY, rows[0].bm, 12, &rows[0].bm_len), ZSQL_SUCCESS);
        ASSERT_EQ(zpi_bind_col(stmt_, 1, ZSQL_C_SLONG, &rows[0].a, 4, &rows[0].a_ind), ZSQL_SUCCESS);
        ASSERT_EQ(zpi_bind_col(stmt_, 2, ZSQL_C_SLONG, &rows[0].b, 4, &rows[0].b_ind), ZSQL_SUCCESS);
        ASSERT_EQ(zpi_bind_col(stmt_, 3, ZSQL_C_NCHAR, rows[0].c, 8, &rows[0].c_ind), ZSQL_SUCCESS);

        // Row 5 holds 'x5', which can't become an integer. That fails the row and not the call:
        // the result is success with info, and the five other rows are delivered.
        ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS_WITH_INFO);
        ASSERT_EQ(st()->diag.count, 1);
        const zpi_diag_rec* rec = zpi_get_diag_nth_rec(&st()->diag, 1);
        EXPECT_LT(rec->code, 0);
        EXPECT_EQ(rec->column, 2);
        // Row and column both count from 1, so this is rows[4], and its status below is the fifth
        // entry.
        EXPECT_EQ(rec->row, 5);
        const uint16_t want_status[6] = {0, 0, 0, 0, 5, 0};
        EXPECT_EQ(std::memcmp(status, want_status, sizeof status), 0);

        /* Row 5: column 1 written, column 3 and the bookmark not. */
        BfRow untouched;
        std::memset(&untouched, 0x5a, sizeof untouched);
        // The columns of a row are filled in order, so a is already written when b fails. The
        // bookmark has column number 0 but must not be written before the others have succeeded.
        // What the failed cell b itself holds is not checked.
        EXPECT_EQ(rows[4].a, 5);
        EXPECT_EQ(std::memcmp(rows[4].c, untouched.c, sizeof untouched.c), 0);
        EXPECT_EQ(rows[4].c_ind, untouched.c_ind);
        EXPECT_EQ(std::memcmp(rows[4].bm, untouched.bm, sizeof untouched.bm), 0);
        EXPECT_EQ(rows[4].bm_len, untouched.bm_len);
        /* Row 6 whole, its bookmark its table row's ROWID. */
        EXPECT_EQ(rows[5].a, 6);
        EXPECT_EQ(rows[5].b, 60);
        EXPECT_STREQ(rows[5].c, "c6");
        // The sixth row inserted has a ROWID whose last byte is 6 and whose eleven bytes before it
        // are zero.
        const uint8_t six[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6};
        EXPECT_EQ(std::memcmp(rows[5].bm, six, 12), 0);
        EXPECT_EQ(rows[5].bm_len, 12);
    }
}

TEST_F(BfPeer, BookmarksComeFromTheBatchsRowidColumnOrAreTheZeroRowid)
{
    struct Case {
        const char* query;
        bool rowids;  /* rows of one table: the batch has a ROWID column */
    };
    // Both queries read the same rows in the same order. The constant 'k' in the second select
    // list is the only difference, and with it the batch has no ROWID column.
    for (const Case& c : {Case{"SELECT a FROM f ORDER BY a", true}, Case{"SELECT a, 'k' FROM f ORDER BY a", false}}) {
        SCOPED_TRACE(c.query);
        open(kBfSix, 2, c.query);
        uint8_t marks[3][12];
        int64_t ind[3] = {};
        std::memset(marks, 0x5a, sizeof marks);
        set_attr(ZSQL_ATTR_ROW_ARRAY_SIZE, 3);
        ASSERT_EQ(zpi_bind_col(stmt_, 0, ZSQL_C_BINARY, marks, 12, ind), ZSQL_SUCCESS);
        ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS) << first_code();
        for (int r = 0; r < 3; ++r) {
            uint8_t want[12] = {};
            // With ROWIDs the third mark ends in 3; without them all twelve bytes are zero. The
            // indicator is 12 in both cases, so a missing ROWID is not reported as NULL.
            want[11] = c.rowids ? static_cast<uint8_t>(r + 1) : 0;
            EXPECT_EQ(std::memcmp(marks[r], want, 12), 0) << r;
            EXPECT_EQ(ind[r], 12);
        }

        /* Fetching by the third row's bookmark finds it only when the
           rows have ROWIDs: the zero ROWID is no row. */
        int32_t a[3] = {};
        ASSERT_EQ(zpi_bind_col(stmt_, 1, ZSQL_C_SLONG, a, 4, nullptr), ZSQL_SUCCESS);
        uint8_t wanted[12];
        // Column 0 is still bound to marks, so the next fetch may overwrite them. The bookmark to
        // search for therefore needs a buffer of its own.
        std::memcpy(wanted, marks[2], 12);
        set_ptr(ZSQL_ATTR_FETCH_BOOKMARK_PTR, wanted);
        const zreturn rc = run([&] { return zpi_fetch_scroll(stmt_, ZSQL_FETCH_BOOKMARK, 0, nullptr); });
        if (c.rowids) {
            EXPECT_EQ(rc, ZSQL_SUCCESS) << first_code();
            // With offset 0 the new row set starts at the bookmarked row itself, so its first
            // value is 3. The table's six rows leave enough for a full set, rows 3 to 5.
            EXPECT_EQ(a[0], 3);
        } else {
            EXPECT_EQ(rc, ZSQL_ERROR);
            EXPECT_EQ(first_code(), -70059);
        }
    }
}

/* DEC(12,2), TIMESTAMP and DATE, with a NULL row and the ends of their
   ranges. */
constexpr char kBfTyped[] =
    "CREATE TABLE d(id INT, amount DEC(12,2), at TIMESTAMP, day DATE);"
    "INSERT INTO d VALUES(1, 1234.56, '2024-02-29 13:45:30.123456', '2024-02-29'),"
    " (2, -0.05, '1999-12-31 23:59:59.999999', '0001-01-01'), (3, NULL, NULL, NULL),"
    " (4, 9999999999.99, '2000-01-01 00:00:00', '9999-12-31'), (5, 1234.5, '1970-01-01 00:00:00.5', '1970-01-01');";

/* One bound row of kBfTyped. */
struct BfTypedRow {
    int64_t amount_ind;
    zpi_numeric_struct amount;
    int64_t at_ind;
    zpi_timestamp_struct at;
    int64_t day_ind;
    zpi_timestamp_struct day;
};

// Writes the magnitude with its lowest byte first: 123456 is 0x01E240 and becomes 40, E2, 01. The
// sign is 1 for positive and 0 for negative values, and bytes of val beyond the eighth stay zero.
zpi_numeric_struct bf_numeric(uint8_t precision, int8_t scale, uint8_t sign, uint64_t magnitude)
{
    zpi_numeric_struct n{};
    n.precision = precision;
    n.scale = scale;
    n.sign = sign;
    for (int k = 0; k < 8; ++k)
        n.val[k] = static_cast<uint8_t>(magnitude >> (8 * k));
    return n;
}

// All of val is compared. The buffers are filled with 0x5a beforehand, so the fetch has to clear
// the bytes above the magnitude as well.
bool operator==(const zpi_numeric_struct& a, const zpi_numeric_struct& b)
{
    return a.precision == b.precision && a.scale == b.scale && a.sign == b.sign &&
           std::memcmp(a.val, b.val, sizeof a.val) == 0;
}

bool operator==(const zpi_timestamp_struct& a, const zpi_timestamp_struct& b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second && a.fraction == b.fraction;
}

TEST_F(BfPeer, DecimalsAndTimestampsFillNumericAndTimestampStructuresInBothFormsAndBindings)
{
    // Precision and scale follow the value and not the declared DEC(12,2): 1234.5 comes as 12345
    // with precision 5 and scale 1. The fraction counts billionths of a second, so .123456 is
    // 123456000. A DATE has zero time fields. In the NULL row only the indicators mean anything.
    const BfTypedRow want[5] = {
        {19, bf_numeric(6, 2, 1, 123456), 16, {2024, 2, 29, 13, 45, 30, 123456000}, 16, {2024, 2, 29, 0, 0, 0, 0}},
        {19, bf_numeric(3, 2, 0, 5), 16, {1999, 12, 31, 23, 59, 59, 999999000}, 16, {1, 1, 1, 0, 0, 0, 0}},
        {-1, {}, -1, {}, -1, {}},
        {19, bf_numeric(12, 2, 1, 999999999999ull), 16, {2000, 1, 1, 0, 0, 0, 0}, 16, {9999, 12, 31, 0, 0, 0, 0}},
        {19, bf_numeric(5, 1, 1, 12345), 16, {1970, 1, 1, 0, 0, 0, 500000000}, 16, {1970, 1, 1, 0, 0, 0, 0}},
    };
    // Four rounds, each form with each way of binding, all held to the same expected rows.
    for (uint8_t form : {0, 2}) {
        for (bool row_wise : {false, true}) {
            SCOPED_TRACE(std::string(form == 2 ? "column batches" : "row buffers") +
                         (row_wise ? ", bound by row" : ", bound by column"));
            open(kBfTyped, form, "SELECT amount, at, day FROM d ORDER BY id");
            BfTypedRow rows[5];
            std::memset(rows, 0x5a, sizeof rows);
            zpi_numeric_struct amounts[5];
            zpi_timestamp_struct ats[5];
            zpi_timestamp_struct days[5];
            // Needs no fill value in the column-wise rounds, since the fetch must write an
            // indicator for every row, NULL or not.
            int64_t inds[3][5];
            set_attr(ZSQL_ATTR_ROW_ARRAY_SIZE, 5);
            if (row_wise) {
                set_attr(ZSQL_ATTR_ROW_BIND_TYPE, sizeof(BfTypedRow));
                ASSERT_EQ(zpi_bind_col(stmt_, 1, ZSQL_C_NUMERIC, &rows[0].amount, sizeof rows[0].amount,
                                       &rows[0].amount_ind), ZSQL_SUCCESS);
                ASSERT_EQ(zpi_bind_col(stmt_, 2, ZSQL_C_TIMESTAMP, &rows[0].at, sizeof rows[0].at, &rows[0].at_ind),
                          ZSQL_SUCCESS);
                ASSERT_EQ(zpi_bind_col(stmt_, 3, ZSQL_C_TIMESTAMP, &rows[0].day, sizeof rows[0].day,
                                       &rows[0].day_ind), ZSQL_SUCCESS);
            } else {
                std::memset(amounts, 0x5a, sizeof amounts);
                std::memset(ats, 0x5a, sizeof ats);
                std::memset(days, 0x5a, sizeof days);
                ASSERT_EQ(zpi_bind_col(stmt_, 1, ZSQL_C_NUMERIC, amounts, sizeof amounts[0], inds[0]), ZSQL_SUCCESS);
                ASSERT_EQ(zpi_bind_col(stmt_, 2, ZSQL_C_TIMESTAMP, ats, sizeof ats[0], inds[1]), ZSQL_SUCCESS);
                ASSERT_EQ(zpi_bind_col(stmt_, 3, ZSQL_C_TIMESTAMP, days, sizeof days[0], inds[2]), ZSQL_SUCCESS);
            }
            ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS) << first_code();
            for (int r = 0; r < 5; ++r) {
                SCOPED_TRACE("row " + std::to_string(r + 1));
                // The column-wise arrays are copied into one row structure, so a single set of
                // checks serves both ways of binding.
                BfTypedRow got = rows[r];
                if (!row_wise) {
                    got.amount = amounts[r];
                    got.at = ats[r];
                    got.day = days[r];
                    got.amount_ind = inds[0][r];
                    got.at_ind = inds[1][r];
                    got.day_ind = inds[2][r];
                }
                EXPECT_EQ(got.amount_ind, want[r].amount_ind);
                EXPECT_EQ(got.at_ind, want[r].at_ind);
                EXPECT_EQ(got.day_ind, want[r].day_ind);
                // The row with a NULL amount has NULL in its two other columns too, so this one
                // test is enough to skip the data cells, whose content is not checked.
                if (want[r].amount_ind == -1)
                    continue;
                EXPECT_TRUE(got.amount == want[r].amount)
                    << int(got.amount.precision) << " " << int(got.amount.scale) << " " << int(got.amount.sign);
                EXPECT_TRUE(got.at == want[r].at) << got.at.year << "-" << got.at.month << "-" << got.at.day << " "
                                                  << got.at.hour << ":" << got.at.minute << ":" << got.at.second
                                                  << "." << got.at.fraction;
                EXPECT_TRUE(got.day == want[r].day) << got.day.year << "-" << got.day.month << "-" << got.day.day;
            }
        }
    }
}

}  // namespace
