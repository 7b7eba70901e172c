/* Query results in column batches from the SQLite-running test peer: the
   execute answer opens the cursor on the batch of its first rows, FETCH
   brings the others, the total row count costs one question, and every
   value reads the same as the row-buffer form of the same query. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "batch/bdta_col.h"
#include "sql_peer.h"
#include "statement/stmt_codes.h"
#include "statement/zpi_cursor.h"
#include "statement/zpi_cursor_bdta.h"

namespace {

constexpr char kTable[] =
    "CREATE TABLE t(i INTEGER, s SMALLINT, b BIGINT, d DOUBLE, v VARCHAR(20), c CHAR(6));"
    "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 149)"
    " INSERT INTO t SELECT x, -x, x * 4294967296, x / 4.0,"
    " CASE WHEN x % 7 = 0 THEN NULL ELSE 'v' || x END, 'c' || (x % 10) || '  ' FROM n;";

constexpr char kQuery[] = "SELECT i, s, b, d, v, c FROM t ORDER BY i";

class BatchPeer : public ziz_test::SqlPeer {
protected:
    void SetUp() override
    {
        SqlPeer::SetUp();
        start_sql_peer(kTable, {"rs_form=2"});
    }

    /* A PREPARE that executes too, in the result form given. */
    int32_t direct(const char* sql, uint8_t form)
    {
        st()->result_form = form;
        return ziz_test::direct_exec(st(), sql);
    }
    size_t fetches() const
    {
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
        const int32_t rc = zpi_get_rs_bdta_by_row_pos(st(), r, 1, &avail, &at);
        if (rc != 0 || avail <= 0)
            return "?";
        const bdta* b = st()->cursor->bdta_rs.batch;
        const coldata* d = b->cols[c].data;
        if (d->states[at] == 0)
            return "NULL";
        const auto* values = static_cast<const uint8_t*>(d->values);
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
        const int32_t n = lens[0][c];
        if (n == -2)
            return "NULL";
        const uint8_t* p = rows[0] + offs[0][c];
        const uint32_t type = zpi_desc_ird_rec(&st()->ird, static_cast<uint16_t>(c + 1))->id.dtype.type;
        if (type == 6 || type == 7 || type == 8) {
            uint64_t v = 0;
            for (int32_t k = 0; k < n; ++k)
                v |= static_cast<uint64_t>(p[k]) << (8 * k);
            if (n < 8 && (v >> (8 * n - 1)) & 1)
                v |= ~uint64_t{0} << (8 * n);
            return std::to_string(static_cast<int64_t>(v));
        }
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
    EXPECT_EQ(cur->bdta_rs.rowid_col, 0xFFFF);
    const uint16_t types[] = {7, 6, 8, 11, 2, 0};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(cur->bdta_rs.batch->types[k], types[k]) << k;

    EXPECT_EQ(batch_cell(0, 0), "1");
    EXPECT_EQ(batch_cell(4, 1), "-5");
    EXPECT_EQ(batch_cell(2, 2), "12884901888");
    EXPECT_EQ(batch_cell(6, 4), "NULL");
    EXPECT_EQ(batch_cell(99, 4), "v100");
    EXPECT_EQ(batch_cell(12, 5), "c3  ") << "the stored blanks belong to the value";
    EXPECT_EQ(fetches(), 0u) << "every row so far came with the execute answer";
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
    total = 0;
    ziz_test::finishes("the total", [&] { rc = zpi_get_resultset_row_num(st(), &total); });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(total, 5);
}

}  // namespace
