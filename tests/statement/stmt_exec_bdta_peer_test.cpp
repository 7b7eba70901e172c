/* Query results in column batches from the SQLite-running test peer: the
   execute answer opens the cursor on the batch of its first rows, FETCH
   brings the others, the total row count costs one question, every value
   reads the same as the row-buffer form of the same query, and bound
   buffers filled from the batch hold what the one-value converter makes
   of each row-buffer value. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "batch/bdta_col.h"
#include "client/zpi_type_maps.h"
#include "client/zpi_zone_info.h"
#include "convert/cnvt_frame.h"
#include "sql_peer.h"
#include "statement/stmt_codes.h"
#include "statement/zpi_cursor.h"
#include "statement/zpi_bind.h"
#include "statement/zpi_cursor_bdta.h"
#include "statement/zpi_fill_bdta.h"

namespace {

// Runs queries over 149 generated rows in the row-buffer form (0) and the batch form (2) and holds
// the results against each other, first cell by cell as text, then as bound buffers. BatchPeer
// starts the peer, executes through direct() and reads single cells; BatchFill adds two ways of
// filling a row set, whose Filled results expect_same compares. All executions of a test share one
// statement, so values of an earlier result are copied out before the next direct(). FETCH counts
// come from the peer's log, which makes the order of row accesses part of what is checked.
constexpr char kBdtaTable[] =
    "CREATE TABLE t(i INTEGER, s SMALLINT, b BIGINT, d DOUBLE, v VARCHAR(20), c CHAR(6));"
    "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 149)"
    " INSERT INTO t SELECT x, -x, x * 4294967296, x / 4.0,"
    " CASE WHEN x % 7 = 0 THEN NULL ELSE 'v' || x END, 'c' || (x % 10) || '  ' FROM n;";

// The order makes row position r hold i = r + 1, and the expected values rest on that. Position 6
// is x = 7, where v is NULL; position 12 is x = 13, where c is "c3" and two blanks.
constexpr char kQuery[] = "SELECT i, s, b, d, v, c FROM t ORDER BY i";

class BatchPeer : public ziz_test::SqlPeer {
protected:
    void SetUp() override
    {
        SqlPeer::SetUp();
        start_sql_peer(kBdtaTable, {"rs_form=2"});
    }

    /* A PREPARE that executes too, in the result form given. */
    int32_t direct(const char* sql, uint8_t form)
    {
        // Set before the execution, so the form given here replaces the one the session started
        // with for this statement.
        st()->result_form = form;
        return ziz_test::direct_exec(st(), sql);
    }
    size_t fetches() const
    {
        // Counts over the whole log, not since the last statement; a test with earlier fetches has
        // to take the count first and compare the difference.
        size_t n = 0;
        for (const std::string& l : peer_->log_lines())
            n += l.find("CMD_FETCH") != std::string::npos ? 1 : 0;
        return n;
    }

    /* Row r, column c of a batch-form result as text: integers in
       decimal, DOUBLE as its bytes, strings with their blanks; "NULL";
       "?" when the row access does not answer 0. Unbounded: callers wrap
       it in a bounded wait. */
    std::string batch_cell_in(int64_t r, int c)
    {
        int64_t avail = 0;
        int64_t at = 0;
        // The call may send a FETCH, so the batch pointer is read only after it. Values are then
        // indexed with at, the place inside the batch, and not with r, the place in the whole
        // result.
        const int32_t rc = zpi_get_rs_bdta_by_row_pos(st(), r, 1, &avail, &at);
        if (rc != 0 || avail <= 0)
            return "?";
        const bdta* b = st()->cursor->bdta_rs.batch;
        const coldata* d = b->cols[c].data;
        // A state of 0 marks NULL and is tested before the value is touched.
        if (d->states[at] == 0)
            return "NULL";
        const auto* values = static_cast<const uint8_t*>(d->values);
        // SMALLINT (6) shares the four-byte slot of INTEGER (7) in a batch, so both read alike;
        // BIGINT and DOUBLE take eight bytes. Strings are colstr entries whose len leaves out the
        // trailing blanks counted in blanks, so those are put back here to match the row-buffer
        // text.
        switch (b->types[c]) {
        case 6:
        case 7: {
            int32_t v = 0;
            std::memcpy(&v, values + at * 4, 4);
            return std::to_string(v);
        }
        case 8: {
            int64_t v = 0;
            std::memcpy(&v, values + at * 8, 8);
            return std::to_string(v);
        }
        case 11:
            return std::string(reinterpret_cast<const char*>(values + at * 8), 8);
        default: {
            const colstr& e = reinterpret_cast<const colstr*>(values)[at];
            return std::string(reinterpret_cast<const char*>(e.data), e.len) + std::string(e.blanks, ' ');
        }
        }
    }

    // For single cells. Loops over many cells call batch_cell_in directly inside one bounded wait
    // of their own.
    std::string batch_cell(int64_t r, int c)
    {
        std::string out;
        ziz_test::finishes("the row access", [&] { out = batch_cell_in(r, c); });
        return out;
    }

    /* The same from a row-buffer result, by the column's described type;
       unbounded as well. */
    std::string rowbuf_cell_in(int64_t r, int c)
    {
        uint8_t** rows = nullptr;
        int32_t** offs = nullptr;
        int32_t** lens = nullptr;
        int64_t avail = 0;
        const int32_t rc = zpi_get_rec_arr_from_rowbuf(st(), r, &rows, &offs, &lens, &avail);
        if (rc != 0 || avail <= 0)
            return "?";
        // The arrays are indexed by row from r onwards, then by column from 0, so row r itself is
        // index 0. The descriptor records below count columns from 1, hence c + 1.
        const int32_t n = lens[0][c];
        // A length of -2 is the NULL mark and must be caught before n is used as a size.
        if (n == -2)
            return "NULL";
        const uint8_t* p = rows[0] + offs[0][c];
        const uint32_t type = zpi_desc_ird_rec(&st()->ird, static_cast<uint16_t>(c + 1))->id.dtype.type;
        if (type == 6 || type == 7 || type == 8) {
            uint64_t v = 0;
            // Puts the n bytes together lowest first, then extends the sign. With n = 2, the bytes
            // fb ff give 0xfffb; bit 15 is set, so the upper 48 bits are filled and the result is
            // -5. Eight-byte values skip the extension, since a shift by 64 is undefined.
            for (int32_t k = 0; k < n; ++k)
                v |= static_cast<uint64_t>(p[k]) << (8 * k);
            if (n < 8 && (v >> (8 * n - 1)) & 1)
                v |= ~uint64_t{0} << (8 * n);
            return std::to_string(static_cast<int64_t>(v));
        }
        // DOUBLE ends here too and is returned as its raw bytes, the same text batch_cell_in makes
        // of type 11.
        return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
    }
};

TEST_F(BatchPeer, TheExecuteAnswerOpensTheCursorOnItsBatch)
{
    ASSERT_EQ(st()->result_form, 2) << "the session's form from the STARTUP answer";
    ASSERT_EQ(direct(kQuery, 2), 0);
    EXPECT_EQ(st()->result_form, 2);
    const zpi_cursor* cur = st()->cursor;
    ASSERT_NE(cur, nullptr);
    EXPECT_EQ(cur->total_rows, 149);
    ASSERT_NE(cur->bdta_rs.batch, nullptr);
    EXPECT_EQ(cur->bdta_rs.batch->n_rows, 100u) << "the execute answer's rows";
    EXPECT_EQ(cur->block_rows, 100);
    /* The rows of one table carry their ROWIDs in a last column. */
    EXPECT_EQ(cur->bdta_rs.rowid_col, 6);
    // The six query columns in order, INTEGER to CHAR, then the ROWID column at index 6.
    const uint16_t types[] = {7, 6, 8, 11, 2, 0, 28};
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(cur->bdta_rs.batch->types[k], types[k]) << k;

    EXPECT_EQ(batch_cell(0, 0), "1");
    EXPECT_EQ(batch_cell(4, 1), "-5");
    // Position 2 is x = 3, and 3 * 4294967296 = 12884901888. The low 32 bits are zero, so a reader
    // taking four bytes would return 0.
    EXPECT_EQ(batch_cell(2, 2), "12884901888");
    EXPECT_EQ(batch_cell(6, 4), "NULL");
    EXPECT_EQ(batch_cell(99, 4), "v100");
    EXPECT_EQ(batch_cell(12, 5), "c3  ") << "the stored blanks belong to the value";
    EXPECT_EQ(fetches(), 0u) << "every row so far came with the execute answer";
    // The first position past the 100 rows of the execute answer. The cell reads and the counts
    // between them must stay in this order, as each count covers the accesses before it.
    EXPECT_EQ(batch_cell(100, 0), "101");
    EXPECT_EQ(fetches(), 1u);
    EXPECT_EQ(batch_cell(148, 0), "149");
    EXPECT_EQ(fetches(), 1u) << "rows 100 to 148 came in one answer";
    EXPECT_EQ(st()->cursor->bdta_rs.rows_received, 149);
    EXPECT_EQ(batch_cell(149, 0), "?");
    EXPECT_EQ(fetches(), 1u) << "every row came: the end costs nothing";
}

TEST_F(BatchPeer, EveryValueReadsAsInTheRowBufferForm)
{
    // The row-buffer form runs first and its cells are kept as strings, because the second
    // execution replaces the result on the same statement.
    ASSERT_EQ(direct(kQuery, 0), 0);
    ASSERT_EQ(st()->result_form, 0);
    std::vector<std::string> want;
    ziz_test::finishes("the row-buffer rows", [&] {
        for (int64_t r = 0; r < 149; ++r)
            for (int c = 0; c < 6; ++c)
                want.push_back(rowbuf_cell_in(r, c));
    });
    ASSERT_EQ(want.size(), 149u * 6);
    ASSERT_EQ(want[0], "1");
    // Cells are stored row by row, so 6 * 6 + 4 is row 6, column 4: v for x = 7.
    ASSERT_EQ(want[6 * 6 + 4], "NULL");

    ASSERT_EQ(direct(kQuery, 2), 0);
    ASSERT_EQ(st()->result_form, 2);
    std::vector<std::string> got;
    ziz_test::finishes("the batch rows", [&] {
        for (int64_t r = 0; r < 149; ++r)
            for (int c = 0; c < 6; ++c)
                got.push_back(batch_cell_in(r, c));
    });
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k)
        ASSERT_EQ(got[k], want[k]) << "row " << k / 6 << " column " << k % 6;
}

TEST_F(BatchPeer, TheTotalCostsOneQuestionAndKeepsTheRowsInMemory)
{
    ASSERT_EQ(direct("SELECT i, v FROM t WHERE i <= 5 ORDER BY i", 2), 0);
    EXPECT_EQ(st()->cursor->bdta_rs.rows_received, 5);
    int64_t total = 0;
    // Starts at a value that is not success, so the check below cannot pass unless the call ran
    // and set it.
    int32_t rc = -3;
    ziz_test::finishes("the total", [&] { rc = zpi_get_resultset_row_num(st(), &total); });
    EXPECT_EQ(rc, 0) << "the server's no-more-rows answer is success here";
    EXPECT_EQ(total, 5);
    EXPECT_EQ(fetches(), 1u);
    /* The rows of the execute answer are still there. */
    EXPECT_EQ(batch_cell(3, 1), "v4");
    EXPECT_EQ(batch_cell(0, 0), "1");
    EXPECT_EQ(fetches(), 1u);
    EXPECT_EQ(batch_cell(5, 0), "?");
    EXPECT_EQ(fetches(), 1u);

    /* The row-buffer branch answers the same. */
    ASSERT_EQ(direct("SELECT i FROM t WHERE i <= 5", 0), 0);
    // Cleared so that the 5 from the batch form cannot satisfy the check for the row-buffer form.
    total = 0;
    ziz_test::finishes("the total", [&] { rc = zpi_get_resultset_row_num(st(), &total); });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(total, 5);
}

/* The columns of kQuery as bound: C type, buffer length, with an
   indicator or not (v has none: its NULLs are row errors). */
struct Binding {
    int16_t ctype;
    int64_t len;
    bool ind;
};
// The entries follow the column order of kQuery. The largest b is 149 * 4294967296 = 639950127104,
// whose twelve digits alone fill its buffer, and the three bytes for v are too short for its
// longer values.
const Binding kBindings[] = {
    {ZSQL_C_SLONG, 4, true},   {ZSQL_C_SBIGINT, 8, true}, {ZSQL_C_CHAR, 12, true},
    {ZSQL_C_CHAR, 40, true},   {ZSQL_C_CHAR, 3, false},   {ZSQL_C_CHAR, 8, true},
};
constexpr int kCols = 6;
constexpr int kRows = 149;
// Both roads fill their buffers with this byte first, so bytes a conversion leaves alone compare
// equal and stray writes inside a buffer show up.
constexpr uint8_t kUnwritten = 0x5a;

/* What a row set holds after filling: per row and column the buffer's
   bytes and the indicator, and per row its status. */
struct Filled {
    // data and ind hold the cell of row r, column c at r * kCols + c; status has one entry per
    // row.
    std::vector<std::string> data;
    std::vector<int64_t> ind;
    std::vector<uint16_t> status;
};

// one_by_one makes the expected row set and through_ard the one under test. They agree only if
// their starting values do: the fill byte in the data and -7 in the indicators, also for a column
// bound without one.
class BatchFill : public BatchPeer {
protected:
    /* The single-value road over the row-buffer form of the query: each
       bound column's value converted alone into a buffer of its bound
       length; a row stops at its first failure. */
    Filled one_by_one()
    {
        Filled out;
        for (int r = 0; r < kRows; ++r)
            for (const Binding& b : kBindings)
                out.data.emplace_back(static_cast<size_t>(b.len), static_cast<char>(kUnwritten));
        out.ind.assign(kRows * kCols, -7);
        out.status.assign(kRows, 0);
        ziz_test::finishes("the row-buffer rows", [&] {
            for (int64_t r = 0; r < kRows; ++r) {
                uint8_t** rows = nullptr;
                int32_t** offs = nullptr;
                int32_t** lens = nullptr;
                int64_t avail = 0;
                // Inside the lambda a failed ASSERT leaves only the lambda; the caller still gets
                // the rows filled so far.
                ASSERT_EQ(zpi_get_rec_arr_from_rowbuf(st(), r, &rows, &offs, &lens, &avail), 0);
                bool warned = false;
                for (int c = 0; c < kCols; ++c) {
                    const size_t at = static_cast<size_t>(r * kCols + c);
                    const Binding& b = kBindings[c];
                    std::string buf(static_cast<size_t>(b.len), static_cast<char>(kUnwritten));
                    if (lens[0][c] == -2) {
                        out.data[at] = buf;
                        // A NULL with nowhere to report it makes the row an error (5). The columns
                        // behind it keep their starting values, and the batch road has to leave
                        // them untouched as well.
                        if (!b.ind) {
                            out.status[r] = 5;
                            break;
                        }
                        out.ind[at] = -1;
                        continue;
                    }
                    zpi_ad_rec* rec = zpi_desc_ad_rec(st()->cur_ard, static_cast<uint32_t>(c + 1));
                    const zpi_ird_rec* ird = zpi_desc_ird_rec(&st()->ird, static_cast<uint32_t>(c + 1));
                    int32_t used = 0;
                    int64_t written = 0;
                    int64_t full = 0;
                    // Zone information is taken for each conversion and released before the code
                    // is looked at, so the break on failure cannot skip the release.
                    zpi_set_dynamic_zone_info(&rec->zone, st()->con, nullptr);
                    const int32_t code = zpi_dtype2ctype(&ird->id.dtype, rows[0] + offs[0][c],
                                                         static_cast<uint32_t>(lens[0][c]),
                                                         rec->desc_type.concise_type, buf.data(), b.len,
                                                         &rec->zone, 0, &used, &written, &full);
                    zpi_release_dynamic_zone_info(&rec->zone, st()->con);
                    // Stored before the failure check, so whatever a failed conversion wrote is
                    // part of the comparison.
                    out.data[at] = buf;
                    if (code < 0) {
                        out.status[r] = 5;
                        break;
                    }
                    // Codes above 70000 are warnings: the row goes on and ends with status 6,
                    // unless a later column fails and leaves it at 5.
                    warned = warned || code > 70000;
                    out.ind[at] = b.ind ? full : -7;
                }
                if (out.status[r] == 0 && warned)
                    out.status[r] = 6;
            }
        });
        return out;
    }

    /* A column's share of a bound row: its indicator, then its data, the
       next indicator 8-byte aligned again. */
    static size_t slot(const Binding& b) { return (static_cast<size_t>(b.len) + 8 + 7) & ~size_t{7}; }

    /* The batch road: the whole result through the ARD, column-wise or
       by rows of row_size bytes. */
    Filled through_ard(bool by_rows, int32_t* rc_out)
    {
        // The slots add up to 16 + 16 + 24 + 48 + 16 + 16 = 136 bytes a row.
        const size_t row_size = [] {
            size_t n = 0;
            for (const Binding& b : kBindings)
                n += slot(b);
            return n;
        }();
        // Sized for the row-wise layout; column-wise needs only the 75 data bytes per row, as its
        // indicators live in inds. The extra 64 bytes cover the up to 7 lost by aligning base.
        std::vector<uint8_t> area(kRows * row_size + 64, kUnwritten);
        /* Indicator cells are 8-byte aligned in both layouts. */
        auto* base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(area.data()) + 7) & ~uintptr_t{7});
        std::vector<int64_t> inds(kRows * kCols, -7);
        std::vector<uint8_t*> data_at(kCols);
        std::vector<int64_t*> ind_at(kCols);
        size_t col_off = 0;
        for (int c = 0; c < kCols; ++c) {
            const Binding& b = kBindings[c];
            if (by_rows) {
                ind_at[c] = reinterpret_cast<int64_t*>(base + col_off);
                data_at[c] = base + col_off + 8;
                col_off += slot(b);
                // Row-wise indicators lie inside area, which holds the fill byte, so each is set
                // to -7 here to start as in one_by_one.
                for (int r = 0; r < kRows; ++r)
                    std::memcpy(base + r * row_size + (reinterpret_cast<uint8_t*>(ind_at[c]) - base),
                                &inds[0], 8);
            } else {
                ind_at[c] = inds.data() + c * kRows;
                data_at[c] = base + col_off;
                col_off += static_cast<size_t>(b.len) * kRows;
            }
            EXPECT_EQ(zpi_bind_col_inner(st(), static_cast<uint16_t>(c + 1), b.ctype, data_at[c], b.len,
                                         b.ind ? ind_at[c] : nullptr, nullptr),
                      0);
        }
        // 9 is none of the statuses one_by_one gives (0, 5, 6), so a row whose status is not
        // written fails the comparison.
        std::vector<uint16_t> status(kRows, 9);
        st()->ird.array_status_ptr = status.data();
        st()->cur_ard->array_size = kRows;
        // 0 means column-wise; any other value is the distance in bytes from one row to the next,
        // for data and indicators alike.
        st()->cur_ard->bind_type = by_rows ? row_size : 0;
        zpi_fetch_range range{0, kRows, 0};
        ziz_test::finishes("the filling", [&] { *rc_out = zpi_fill_ard_from_bdta(st(), &range, 0); });
        // Rows that ended in an error count as fetched too.
        EXPECT_EQ(range.fetched, static_cast<uint64_t>(kRows));
        Filled out;
        for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < kCols; ++c) {
                const Binding& b = kBindings[c];
                const size_t step = by_rows ? row_size : static_cast<size_t>(b.len);
                const size_t istep = by_rows ? row_size : 8;
                out.data.emplace_back(reinterpret_cast<const char*>(data_at[c] + r * step), static_cast<size_t>(b.len));
                int64_t v = -7;
                if (b.ind)
                    std::memcpy(&v, reinterpret_cast<uint8_t*>(ind_at[c]) + r * istep, 8);
                out.ind.push_back(v);
            }
        }
        out.status = status;
        // The descriptor must not keep pointing at status, which ends with this function.
        st()->ird.array_status_ptr = nullptr;
        return out;
    }
};

void expect_same(const Filled& got, const Filled& want)
{
    // Stops after five differing cells to keep the output readable; the row statuses are compared
    // in full regardless.
    int mismatches = 0;
    for (size_t k = 0; k < want.data.size() && mismatches < 5; ++k) {
        const bool same = got.data[k] == want.data[k] && got.ind[k] == want.ind[k];
        EXPECT_TRUE(same) << "row " << k / kCols << " column " << k % kCols + 1 << ": ind " << got.ind[k]
                          << " against " << want.ind[k];
        mismatches += same ? 0 : 1;
    }
    for (int r = 0; r < kRows; ++r)
        EXPECT_EQ(got.status[r], want.status[r]) << "row " << r;
}

TEST_F(BatchFill, BoundBuffersHoldWhatTheSingleValueRoadMakes)
{
    ASSERT_EQ(direct(kQuery, 0), 0);
    for (int c = 0; c < kCols; ++c) {
        const Binding& b = kBindings[c];
        // The binding is only there to give the ARD records their C types for one_by_one, which
        // converts into buffers of its own. scratch is gone after each turn, so nothing may fill
        // the bound columns until through_ard has bound them anew.
        std::vector<uint8_t> scratch(static_cast<size_t>(b.len));
        ASSERT_EQ(zpi_bind_col_inner(st(), static_cast<uint16_t>(c + 1), b.ctype, scratch.data(), b.len,
                                     nullptr, nullptr),
                  0);
    }
    const Filled want = one_by_one();
    ASSERT_EQ(want.status[6], 5) << "row 7's v is NULL with no indicator";
    ASSERT_EQ(want.status[0], 0);
    ASSERT_EQ(want.status[99], 6) << "v100 does not fit 3 bytes";
    // The length is given because the text contains zero bytes.
    ASSERT_EQ(want.data[0], std::string("\x01\0\0\0", 4)) << "INT 1 as SLONG's bytes";

    for (bool by_rows : {false, true}) {
        SCOPED_TRACE(by_rows ? "row-wise" : "column-wise");
        ASSERT_EQ(direct(kQuery, 2), 0);
        // Taken after the execution, so the difference below is what the filling alone sent.
        const size_t before = fetches();
        int32_t rc = -3;
        const Filled got = through_ard(by_rows, &rc);
        EXPECT_EQ(rc, 1) << "some rows failed";
        EXPECT_EQ(fetches(), before + 1) << "rows 100 to 148 came by one FETCH";
        expect_same(got, want);
    }
}

}  // namespace
