/* FETCH against the protocol test peer: rows asked block by block from a
   scripted result, the rows in memory answered without a message, the end
   of the result, the total row count, both row forms at protocols 8 and
   21, and the row of a bookmark. The peer's log counts the requests. */
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "../client/english_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_stmt.h"
#include "protocol/msg_hdr.h"
#include "peer.h"
#include "statement/stmt_codes.h"
#include "batch/bdta_col.h"
#include "statement/zpi_cursor.h"
#include "statement/zpi_cursor_bdta.h"
#include "wait.h"
#include <zizorevu/zpi.h>

namespace {

using ziz_peer::Peer;
using ziz_peer::Script;

constexpr char kUser[] = "ALICE";
constexpr char kPassword[] = "Secret#2026";

class FetchPeer : public ziz_test::EnglishCon {
protected:
    // The statement is freed before the base class takes down its part, and the peer goes last, so
    // it is still running while the client side closes.
    void TearDown() override
    {
        if (stmt_ != nullptr) {
            EXPECT_EQ(zpi_free_stmt(stmt_), ZSQL_SUCCESS);
        }
        EnglishCon::TearDown();
        peer_.reset();
    }

    /* A peer with a result of rows x 2 values "r<r>c<c>", a statement on
       it and its cursor open in row-buffer form. */
    void start(uint16_t protocol, size_t rows, bool lengths, uint32_t block,
               std::vector<ziz_peer::Rule> rules = {}, std::vector<std::string> more = {},
               uint8_t form = 0)
    {
        Script s;
        s.rules = std::move(rules);
        s.server_status = 4;
        s.users = {{kUser, kPassword}};
        s.protocol = protocol;
        std::string error;
        // start(21, 10, true, 4) gives result=10:2, result_lengths=1 and result_block=4. A block
        // of 0 sets no limit, and the whole result comes in one answer.
        for (const std::string& o : {"result=" + std::to_string(rows) + ":2",
                                     std::string("result_lengths=") + (lengths ? "1" : "0"),
                                     "result_block=" + std::to_string(block)})
            ASSERT_TRUE(ziz_peer::apply_option(o, &s, &error)) << error;
        for (const std::string& o : more)
            ASSERT_TRUE(ziz_peer::apply_option(o, &s, &error)) << error;
        peer_ = std::make_unique<Peer>(std::move(s));
        ASSERT_TRUE(peer_->start(&error)) << error;
        // The port is read after the peer has started and put into the login target.
        const std::string target = "127.0.0.1:" + std::to_string(peer_->port());
        // -3 is none of the results the tests wait for, so a call that never came to set rc fails
        // the check below.
        zreturn rc = -3;
        ziz_test::finishes("the login", [&] {
            rc = zpi_login(con_, const_cast<char*>(target.c_str()), const_cast<char*>(kUser),
                           const_cast<char*>(kPassword));
        });
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(zpi_alloc_stmt(con_, &stmt_), ZSQL_SUCCESS);
        // No statement is executed here, so nothing describes the result. The two columns are set
        // by hand and must match the ":2" of the result option; the cursor is opened directly for
        // the same reason.
        ASSERT_EQ(zpi_set_desc_count(&st()->ird, 2), ZPI_RC_OK);
        ASSERT_EQ(zpi_stmt_open_cursor(st(), form, 0), ZPI_RC_OK);
    }
    zpi_stmt* st() const { return static_cast<zpi_stmt*>(stmt_); }
    // Cuts each request's log line to start at "pos=", so the size of the list is the number of
    // messages sent and an entry tells what was asked. It counts from the start of the peer, so a
    // test compares running totals.
    std::vector<std::string> fetches() const
    {
        std::vector<std::string> out;
        for (const std::string& l : peer_->log_lines())
            if (l.find("CMD_FETCH") != std::string::npos)
                out.push_back(l.substr(l.find("pos=")));
        return out;
    }
    /* Row r's value of column c as the cursor holds it; "?" when the
       access does not answer 0. */
    std::string value(int64_t r, int c, int32_t* rc_out = nullptr)
    {
        // The access hands out arrays that begin at the row asked for, so index 0 is row r
        // wherever it lies in the block, and avail tells how many rows may be read from there on.
        uint8_t** rows = nullptr;
        int32_t** offs = nullptr;
        int32_t** lens = nullptr;
        int64_t avail = 0;
        int32_t rc = -3;
        ziz_test::finishes("the row access", [&] {
            rc = zpi_get_rec_arr_from_rowbuf(st(), r, &rows, &offs, &lens, &avail);
        });
        if (rc_out != nullptr)
            *rc_out = rc;
        if (rc != 0 || avail <= 0)
            return "?";
        // A length of -2 marks NULL; it has to be tested before the length is used to build the
        // string.
        if (lens[0][c] == -2)
            return "NULL";
        return std::string(reinterpret_cast<const char*>(rows[0] + offs[0][c]), lens[0][c]);
    }

    std::unique_ptr<Peer> peer_;
    zhstmt stmt_ = nullptr;
};

// The row count sent while the total is not yet known, and the position sent when only the total
// is wanted, written as the log shows it.
const std::string kAll = std::to_string(INT64_MAX);

/* Row r's value of column c in batch form; "?" when the access does not
   answer 0. */
std::string batch_value(zpi_stmt* st, int64_t r, int c, int32_t* rc_out = nullptr)
{
    // The access gives in at the row's index within the batch, which is not r once the batch
    // starts at a later row. State 0 is NULL there. Trailing blanks are stored as a count beside
    // the text and are put back here.
    int64_t avail = 0;
    int64_t at = 0;
    int32_t rc = -3;
    ziz_test::finishes("the row access", [&] { rc = zpi_get_rs_bdta_by_row_pos(st, r, 1, &avail, &at); });
    if (rc_out != nullptr)
        *rc_out = rc;
    if (rc != 0 || avail <= 0)
        return "?";
    const coldata* d = st->cursor->bdta_rs.batch->cols[c].data;
    if (d->states[at] == 0)
        return "NULL";
    const colstr& e = static_cast<const colstr*>(d->values)[at];
    return std::string(reinterpret_cast<const char*>(e.data), e.len) + std::string(e.blanks, ' ');
}

// Rows received are counted over all answers and not per position: 4, then 1 for row 9, then 4 for
// rows 4 to 7 make 9. Since 9 is less than the total of 10, row 10 still costs a message.
TEST_F(FetchPeer, BatchFormRowsArriveAsPackedBlocks)
{
    start(21, 10, true, 4, {}, {"result_form=2", "result_pkg=3", "result_zlib=1"}, 2);
    EXPECT_EQ(batch_value(st(), 0, 1), "r0c1");
    ASSERT_EQ(fetches().size(), 1u);
    // The comparison stops before " pkg", so the rest of the log line does not matter. The count
    // is the largest possible one because no answer has given the total yet.
    EXPECT_EQ(fetches()[0].substr(0, fetches()[0].find(" pkg")), "pos=0 count=" + kAll);
    EXPECT_EQ(st()->cursor->bdta_rs.batch->n_rows, 4u) << "blocks of 3 and 1 rows made one batch";
    EXPECT_EQ(st()->cursor->total_rows, 10);
    EXPECT_EQ(batch_value(st(), 3, 0), "r3c0");
    EXPECT_EQ(fetches().size(), 1u) << "a row in memory needs no message";
    EXPECT_EQ(batch_value(st(), 9, 1), "r9c1");
    ASSERT_EQ(fetches().size(), 2u);
    // Now the total is known, and the request asks for what is left of it: 10 - 9 = 1 row.
    EXPECT_EQ(fetches()[1].substr(0, fetches()[1].find(" pkg")), "pos=9 count=1");
    /* Row 4 was never sent; the rows received still fall short of the total. */
    EXPECT_EQ(batch_value(st(), 4, 0), "r4c0");
    EXPECT_EQ(fetches().size(), 3u);
    int32_t rc = 0;
    EXPECT_EQ(batch_value(st(), 10, 0, &rc), "?");
    EXPECT_EQ(rc, 100);
    EXPECT_EQ(fetches().size(), 4u) << "rows 4 to 7 came, 8 never: the server is asked";
    EXPECT_EQ(st()->cursor->bdta_rs.rows_received, 9);
}

// Packages of 3 rows split the 10 rows into blocks of 3, 3, 3 and 1. With all 10 received, row 10
// is answered from the cursor alone.
TEST_F(FetchPeer, BatchFormStopsAskingOnceEveryRowCame)
{
    start(21, 10, true, 0, {}, {"result_form=2", "result_pkg=3"}, 2);
    EXPECT_EQ(batch_value(st(), 0, 0), "r0c0");
    EXPECT_EQ(st()->cursor->bdta_rs.batch->n_rows, 10u) << "four blocks in one answer";
    EXPECT_EQ(batch_value(st(), 9, 1), "r9c1");
    int32_t rc = 0;
    EXPECT_EQ(batch_value(st(), 10, 0, &rc), "?");
    EXPECT_EQ(rc, 100);
    EXPECT_EQ(st()->cursor->bdta_rs.rows_received, 10);
    EXPECT_EQ(fetches().size(), 1u) << "rows received equal the server's total: no message";
}

TEST_F(FetchPeer, BatchFormAsksForTheTotalAlone)
{
    start(21, 7, true, 0, {}, {"result_form=2"}, 2);
    int64_t avail = 0;
    int64_t at = 0;
    int32_t rc = -3;
    // No result reaches this position, so the answer brings no rows. It returns 100 and still
    // leaves the total in the cursor.
    ziz_test::finishes("the total", [&] { rc = zpi_get_rs_bdta_by_row_pos(st(), INT64_MAX, 1, &avail, &at); });
    EXPECT_EQ(rc, 100);
    ASSERT_EQ(fetches().size(), 1u);
    EXPECT_EQ(fetches()[0].substr(0, fetches()[0].find(" pkg")), "pos=" + kAll + " count=1");
    EXPECT_EQ(st()->cursor->total_rows, 7);
}

TEST_F(FetchPeer, RowsComeBlockByBlockAndTheEndCostsNothing)
{
    start(21, 10, true, 4);
    EXPECT_EQ(value(0, 1), "r0c1");
    EXPECT_EQ(st()->cursor->total_rows, 10);
    EXPECT_EQ(value(3, 0), "r3c0");
    ASSERT_EQ(fetches().size(), 1u) << "rows 0 to 3 came in one answer";
    EXPECT_EQ(fetches()[0].substr(0, fetches()[0].find(" pkg")), "pos=0 count=" + std::to_string(INT64_MAX));

    // Row 5 is outside rows 0 to 3, so a new block is asked from there: 10 - 5 = 5 rows are
    // wanted, the peer's limit of 4 sends rows 5 to 8, and row 8 below needs no message.
    EXPECT_EQ(value(5, 1), "r5c1");
    ASSERT_EQ(fetches().size(), 2u);
    EXPECT_EQ(fetches()[1].substr(0, fetches()[1].find(" pkg")), "pos=5 count=5");
    EXPECT_EQ(value(8, 0), "r8c0");
    EXPECT_EQ(fetches().size(), 2u);

    int32_t rc = 0;
    // In row-buffer form the known total is enough to answer this. Row 4 never came, yet nothing
    // is sent, unlike in batch form, where the rows received are compared with the total.
    EXPECT_EQ(value(10, 0, &rc), "?");
    EXPECT_EQ(rc, ZSQL_NO_DATA);
    EXPECT_EQ(fetches().size(), 2u) << "the row after the last sends nothing";
}

TEST_F(FetchPeer, PastTheEndTheServerGivesTheTotal)
{
    start(21, 6, true, 0);
    int64_t total = -1;
    // The ASSERT inside the lambda leaves the lambda and not the test; the check of total after it
    // catches a call that failed.
    ziz_test::finishes("the total", [&] { ASSERT_EQ(zpi_get_resultset_row_num(st(), &total), 0); });
    EXPECT_EQ(total, 6);
    ASSERT_EQ(fetches().size(), 1u);
    EXPECT_EQ(fetches()[0].substr(0, fetches()[0].find(" pkg")), "pos=" + kAll + " count=1");
    EXPECT_NE(peer_->log_lines().back().find("none"), std::string::npos);

    /* The whole result comes in one answer; a row beyond it needs none. */
    EXPECT_EQ(value(0, 0), "r0c0");
    // The request for the total brought no rows, so row 0 needed a second message. That one
    // brought all 6 rows, and row 5 adds none.
    EXPECT_EQ(value(5, 1), "r5c1");
    EXPECT_EQ(fetches().size(), 2u);
}

// The result comes without lengths, and column 1 is read before column 0 of the same row. Row 4
// costs one message for both columns; going back to row 0, which is no longer in memory, costs the
// second.
TEST_F(FetchPeer, WalkedRowsAtProtocol8)
{
    start(8, 5, false, 2);
    EXPECT_EQ(value(4, 1), "r4c1");
    EXPECT_EQ(value(4, 0), "r4c0");
    EXPECT_EQ(value(0, 0), "r0c0");
    EXPECT_EQ(fetches().size(), 2u);
}

TEST_F(FetchPeer, BookmarkFindsItsRow)
{
    // Blocks of 3 put the wanted row in the third of them, rows 6 to 8, so the search has to go on
    // past the first answer. The id 8 counts from 1, which makes the row 7 counted from 0.
    start(21, 9, true, 3);
    /* The peer's row ids: the row number from 1 in the last six bytes. */
    uint8_t mark[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8};
    int64_t row = -1;
    ziz_test::finishes("the bookmark", [&] {
        ASSERT_EQ(zpi_pos_bookmark_from_rowbuf(st(), mark, &row), 0);
    });
    EXPECT_EQ(row, 7);
    // An id beyond the 9 rows of the result: the search ends at the last row with no data and not
    // with an error.
    mark[11] = 40;
    int32_t rc = 0;
    ziz_test::finishes("the missing bookmark", [&] { rc = zpi_pos_bookmark_from_rowbuf(st(), mark, &row); });
    EXPECT_EQ(rc, ZSQL_NO_DATA);
}

TEST_F(FetchPeer, ServerErrorKeepsItsCodeAndText)
{
    // The rule refuses the first FETCH and no later one, which lets the last line of the test
    // succeed on the same cursor.
    start(21, 4, true, 0, {ziz_peer::Rule{CMD_FETCH, 1, ziz_peer::Rule::Act::Error, -6111, "fetch refused", 0}});
    int32_t rc = 0;
    EXPECT_EQ(value(0, 0, &rc), "?");
    EXPECT_EQ(rc, -1);
    ASSERT_GE(st()->diag.count, 1);
    // Diagnostic records are numbered from 1. The call itself returns -1; the server's own code
    // and text are found in the record.
    const zpi_diag_rec* rec = zpi_get_diag_nth_rec(&st()->diag, 1);
    EXPECT_EQ(rec->code, -6111);
    EXPECT_NE(std::string(rec->text).find("fetch refused"), std::string::npos) << rec->text;
    // No rows may count as being in memory after the failure, or the next access would read a
    // block that never came.
    EXPECT_EQ(st()->cursor->block_rows, 0);
    /* The next access asks again. */
    EXPECT_EQ(value(0, 0), "r0c0");
}

}  // namespace
