/* Row changes through bound column buffers against the test peer: the
   statements each operation generates (as the peer logs them), the row
   statuses and counts, the rows SQLite holds afterwards, the order of
   zpi_set_pos's checks, and an update held for data at execution that
   zpi_param_data finishes. */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "client/mem_mgmt.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "sql_peer.h"
#include "statement/zpi_bulk_op.h"
#include "statement/zpi_cursor.h"

namespace {

using ziz_test::SqlPeer;

/* Three rows with rowids 10, 20 and 30; id is auto-unique. */
constexpr char kBulkTable[] =
    "CREATE TABLE t(id INT IDENTITY, a INT, b VARCHAR(20));"
    "INSERT INTO t(rowid, id, a, b) VALUES(10, 1, 1, 'p'), (20, 2, 2, 'q'), (30, 3, 3, 'r');";

// The tests share one pattern: start the peer over kBulkTable, open a cursor, fetch the three rows
// into the bound member arrays, edit those arrays and run the operation on them. The arrays are
// both output of a fetch and input of the change, so edits must come after fetch_first or the
// fetch overwrites them. Results are checked from independent sides: statuses and counts the
// client writes, statement texts from the peer's log, and rows read straight from the database
// file.
class BulkPeer : public SqlPeer {
protected:
    /* The query's cursor over the table with columns 1 to 3 bound to
       three-row arrays, row statuses, row operations and bookmarks. */
    void open_cursor(bool scrollable = true, const char* query = "SELECT id, a, b FROM t ORDER BY rowid",
                     const std::vector<std::string>& options = {})
    {
        start_sql_peer(kBulkTable, options);
        // Without this the cursor keeps the default, which the forward only case of SetPosChecks
        // relies on.
        if (scrollable)
            set_attr(ZSQL_ATTR_CURSOR_SCROLLABLE, 1);
        set_attr(ZSQL_ATTR_CONCURRENCY, 2);
        set_attr(ZSQL_ATTR_USE_BOOKMARKS, 1);
        // ASSERT_EQ leaves only the function it stands in, so a failed query ends open_cursor and
        // skips the bindings, and the calling test goes on to its next line. This is also why the
        // method returns void.
        ASSERT_EQ(run([&] { return zpi_exec_direct(stmt_, const_cast<char*>(query)); }), ZSQL_SUCCESS);
        set_attr(ZSQL_ATTR_ROW_ARRAY_SIZE, 3);
        ASSERT_EQ(zpi_set_stmt_attr(stmt_, ZSQL_ATTR_ROW_STATUS_PTR, status_, 0), ZSQL_SUCCESS);
        ASSERT_EQ(zpi_set_stmt_attr(stmt_, ZSQL_ATTR_ROW_OPERATION_PTR, ops_, 0), ZSQL_SUCCESS);
        // The counter bound here serves bulk operations as well as fetches: after an add it holds
        // the rows inserted, after a fetch by bookmark the rows found.
        ASSERT_EQ(zpi_set_stmt_attr(stmt_, ZSQL_ATTR_ROWS_FETCHED_PTR, &processed_, 0), ZSQL_SUCCESS);
        // Column 0 is the bookmark column. Each buffer length passed in this group equals the size
        // of one array element (12, 4, 4 and 8), because row r is looked up at the base address
        // plus r times that length; changing an array's width means changing its length here too.
        ASSERT_EQ(zpi_bind_col(stmt_, 0, ZSQL_C_BINARY, marks_, 12, mark_ind_), ZSQL_SUCCESS);
        ASSERT_EQ(zpi_bind_col(stmt_, 1, ZSQL_C_SLONG, ids_, 4, id_ind_), ZSQL_SUCCESS);
        ASSERT_EQ(zpi_bind_col(stmt_, 2, ZSQL_C_SLONG, a_, 4, a_ind_), ZSQL_SUCCESS);
        ASSERT_EQ(zpi_bind_col(stmt_, 3, ZSQL_C_NCHAR, b_, 8, b_ind_), ZSQL_SUCCESS);
    }
    zreturn fetch_first()
    {
        // With a row array of three and a table of three rows, the first NEXT loads the whole
        // table, so array index 0, 1 and 2 stand for rowids 10, 20 and 30.
        return run([&] { return zpi_fetch_scroll(stmt_, ZSQL_FETCH_NEXT, 0, nullptr); });
    }
    void set_b(int row, const char* text)
    {
        // At most seven bytes are copied and shorter texts are padded with zeros up to there,
        // which clears what a fetch left behind. The eighth byte is not written, so the terminator
        // of a seven-byte text depends on it being zero already.
        std::strncpy(b_[row], text, sizeof b_[row] - 1);
        // The length is taken from the terminator, replacing the byte length that the fetch stored
        // in the indicator.
        b_ind_[row] = ZSQL_NTS;
    }
    /* What SQLite holds, a row per line, columns joined by '|'. */
    std::string stored()
    {
        // A second connection to the file bypasses both the client and the peer, and it sees only
        // committed changes, so a change that was left pending would show up as missing here.
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(dir_.file("data.db").c_str(), &db), SQLITE_OK);
        std::string out;
        sqlite3_stmt* q = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT rowid, id, a, b FROM t ORDER BY rowid", -1, &q, nullptr), SQLITE_OK);
        while (sqlite3_step(q) == SQLITE_ROW) {
            for (int c = 0; c < 4; ++c) {
                // The text pointer is valid only until the next step or conversion on the
                // statement, so it is copied into the string at once. SQL NULL comes back as a
                // null pointer and is written as the word NULL, as in "31|NULL|7|x".
                const unsigned char* t = sqlite3_column_text(q, c);
                out += (c ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "NULL");
            }
            out += "\n";
        }
        // The statement has to be finalized before the close; sqlite3_close refuses a connection
        // that still has one.
        sqlite3_finalize(q);
        sqlite3_close(db);
        return out;
    }
    /* The texts the peer prepared after the query. */
    std::vector<std::string> prepared() const
    {
        std::vector<std::string> out;
        for (const std::string& l : peer_->log_lines()) {
            // The offset 5 used below is the length of " sql=", blank included, so the extracted
            // text starts at the first character of the statement.
            const size_t at = l.find(" sql=");
            // Lines with SELECT anywhere in them are skipped, which drops the cursor's own query,
            // so a change statement with a subquery would be dropped too.
            if (l.find("PREPARE") != std::string::npos && at != std::string::npos &&
                l.find("SELECT") == std::string::npos) {
                std::string sql = l.substr(at + 5);
                // The statement text is followed by further log fields. The cut is made at "
                // positioned=" when the line has it, otherwise at " params=", and without either
                // the rest of the line is taken.
                size_t end = sql.find(" positioned=");
                if (end == std::string::npos)
                    end = sql.find(" params=");
                out.push_back(end == std::string::npos ? sql : sql.substr(0, end));
            }
        }
        return out;
    }
    std::vector<int32_t> codes()
    {
        std::vector<int32_t> out;
        // Diagnostic records are numbered from 1 up to and including diag.count.
        for (int32_t i = 1; i <= st()->diag.count; ++i)
            out.push_back(zpi_get_diag_nth_rec(&st()->diag, i)->code);
        return out;
    }
    int64_t row_count()
    {
        // No test expects -9, so a call that reports success without writing the count is noticed.
        szint8 n = -9;
        EXPECT_EQ(zpi_row_count(stmt_, &n), ZSQL_SUCCESS);
        return n;
    }
    std::vector<uint16_t> statuses() const { return {status_[0], status_[1], status_[2]}; }

    // One 12-byte bookmark per row, filled by the fetch. Tests copy or alter these bytes to choose
    // which table row an array row refers to.
    uint8_t marks_[3][12] = {};
    slength mark_ind_[3] = {};
    int32_t ids_[3] = {};
    slength id_ind_[3] = {};
    int32_t a_[3] = {};
    slength a_ind_[3] = {};
    char b_[3][8] = {};
    slength b_ind_[3] = {};
    // Values the tests expect: 1 for a row fetched, ignored or deleted, 2 for updated, 4 for added
    // and 5 for a row that was not found.
    uint16_t status_[3] = {};
    // 0 lets an operation process the row, 1 makes it skip the row.
    uint16_t ops_[3] = {};
    ulength processed_ = 0;
};

// Rows that supply different columns cannot share one INSERT, so row 1 gets a text with both
// columns and row 3 one with "b" alone, in row order. The id column is missing from both because
// it is auto-unique.
TEST_F(BulkPeer, AddInsertsTheRowsNotIgnoredWithoutDroppedOrAutoUniqueColumns)
{
    open_cursor();
    ASSERT_EQ(fetch_first(), ZSQL_SUCCESS);
    // Column a gets its values and byte lengths explicitly; the length of row 3 is then replaced
    // by -6, so its 9 must not reach the table.
    const int32_t a[3] = {7, 8, 9};
    std::memcpy(a_, a, sizeof a);
    for (int r = 0; r < 3; ++r)
        a_ind_[r] = 4;
    set_b(0, "x");
    set_b(1, "y");
    set_b(2, "z");
    ops_[1] = 1;       /* ignored */
    a_ind_[2] = -6;    /* row 3 leaves column a out */
    EXPECT_EQ(run([&] { return zpi_bulk_operation(stmt_, ZSQL_ADD); }), ZSQL_SUCCESS);
    EXPECT_EQ(statuses(), (std::vector<uint16_t>{4, 1, 4}));
    EXPECT_EQ(row_count(), 2);
    // The count covers the two inserted rows, not the three rows of the array.
    EXPECT_EQ(processed_, 2u);
    EXPECT_EQ(prepared(), (std::vector<std::string>{R"(INSERT INTO "main"."t" ("a" ,"b") VALUES(?, ?))",
                                                    R"(INSERT INTO "main"."t" ("b") VALUES(?))"}));
    // SQLite numbers the new rows from the highest rowid, giving 31 and 32. It has no default for
    // id, so leaving the column out shows as NULL, and the same goes for column a in row 32.
    EXPECT_EQ(stored(), "10|1|1|p\n20|2|2|q\n30|3|3|r\n31|NULL|7|x\n32|NULL|NULL|z\n");
}

// zpi_set_pos counts rows from 1 while the arrays count from 0, so row 2 takes its new values from
// index 1. The statement is positioned, which requires the server's cursor to stand on that row,
// yet the client's own offset in the row set must read the same afterwards.
TEST_F(BulkPeer, SetPosUpdatesTheRowUnderTheCursorAndKeepsTheOffset)
{
    open_cursor();
    ASSERT_EQ(fetch_first(), ZSQL_SUCCESS);
    const int64_t offset = zpi_get_cursor_rowset_off(st()->cursor);
    a_[1] = 22;
    set_b(1, "Q2");
    EXPECT_EQ(run([&] { return zpi_set_pos(stmt_, 2, ZSQL_UPDATE, ZSQL_LOCK_NO_CHANGE); }), ZSQL_SUCCESS);
    EXPECT_EQ(zpi_get_cursor_rowset_off(st()->cursor), offset);
    EXPECT_EQ(status_[1], 2);
    EXPECT_EQ(row_count(), 1);
    // The name is read from the statement instead of being spelled out. It has no odd characters,
    // so it follows WHERE CURRENT OF without quotes.
    const std::string name = st()->cursor_name;
    EXPECT_EQ(prepared(), (std::vector<std::string>{R"(UPDATE "main"."t" SET "a" = ?, "b" = ? WHERE CURRENT OF )" + name}));
    EXPECT_EQ(stored(), "10|1|1|p\n20|2|22|Q2\n30|3|3|r\n");
    /* Row 3 deleted the same way. */
    EXPECT_EQ(run([&] { return zpi_set_pos(stmt_, 3, ZSQL_DELETE, ZSQL_LOCK_NO_CHANGE); }), ZSQL_SUCCESS);
    EXPECT_EQ(stored(), "10|1|1|p\n20|2|22|Q2\n");
}

// Update and delete run one after the other from the bookmarks of a single fetch: the update
// changes no rowid, so the bookmarks still match when the delete uses them.
TEST_F(BulkPeer, BookmarksAddressRowsByRowid)
{
    open_cursor();
    ASSERT_EQ(fetch_first(), ZSQL_SUCCESS);
    a_[0] = 100;
    a_[2] = 300;
    set_b(0, "one");
    set_b(2, "three");
    ops_[1] = 1;
    EXPECT_EQ(run([&] { return zpi_bulk_operation(stmt_, ZSQL_UPDATE_BY_BOOKMARK); }), ZSQL_SUCCESS);
    EXPECT_EQ(statuses(), (std::vector<uint16_t>{2, 1, 2}));
    EXPECT_EQ(row_count(), 2);
    EXPECT_EQ(stored(), "10|1|100|one\n20|2|2|q\n30|3|300|three\n");
    // The row operations persist between calls and have to be switched by hand: now row 2 is
    // processed and row 3 ignored, so rowids 10 and 20 go and 30 stays.
    ops_[1] = 0;
    ops_[2] = 1;
    EXPECT_EQ(run([&] { return zpi_bulk_operation(stmt_, ZSQL_DELETE_BY_BOOKMARK); }), ZSQL_SUCCESS);
    // The deleted rows and the ignored one all read 1, so only the stored rows show which were
    // removed.
    EXPECT_EQ(statuses(), (std::vector<uint16_t>{1, 1, 1}));
    EXPECT_EQ(stored(), "30|3|300|three\n");
    const std::vector<std::string> texts = prepared();
    // Two updated rows and two deleted rows give four prepared texts, one for each row processed;
    // index 0 is the first update and index 3 the last delete.
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], R"(UPDATE "main"."t" SET "a" = ?, "b" = ? WHERE ROWID=?)");
    EXPECT_EQ(texts[3], R"(DELETE FROM "main"."t" WHERE ROWID=?)");
}

TEST_F(BulkPeer, FetchByBookmarkMarksRowsNotFound)
{
    open_cursor();
    ASSERT_EQ(fetch_first(), ZSQL_SUCCESS);
    /* Row 1 asks for the third row, row 2 for a rowid no row has. */
    uint8_t third[12];
    std::memcpy(third, marks_[2], 12);
    std::memcpy(marks_[0], third, 12);
    // Changing the last byte turns row 2's own bookmark into one that matches no row.
    marks_[1][11] = 99;
    ops_[2] = 1;
    // One row found and one missing gives success with information. When no row at all is found
    // the answer is an error, as the DISTINCT case of BulkBdtaBookmark shows.
    EXPECT_EQ(run([&] { return zpi_bulk_operation(stmt_, ZSQL_FETCH_BY_BOOKMARK); }), ZSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(statuses(), (std::vector<uint16_t>{1, 5, 1}));
    EXPECT_EQ(processed_, 1u);
    // Array row 1 started with a = 1 from the fetch and now holds 3, so the third table row was
    // really copied over it.
    EXPECT_EQ(a_[0], 3);
    EXPECT_TRUE(prepared().empty()) << "no statement is generated";
}

/* Fetch by bookmark over rows and column batches: with ROWIDs each row's
   own bookmark finds it, and every row keeps its own status; a batch
   result without a ROWID column (DISTINCT has no table row behind it)
   cannot tell rows apart, so no bookmark is found, not even the zero
   ROWID its rows were fetched with. */
struct BdtaBookmarkCase {
    // Handed to the peer at start. An empty list also tells the test to expect result form 0, and
    // a non-empty one form 2.
    std::vector<std::string> options;
    const char* query;
    std::vector<uint16_t> statuses;
    zreturn rc;
    // Rows found. The test derives the expected column values from it too: 3 means the swapped
    // rows, anything else untouched zeros.
    uint64_t processed;
};

class BulkBdtaBookmark : public BulkPeer, public ::testing::WithParamInterface<BdtaBookmarkCase> {};

TEST_P(BulkBdtaBookmark, FetchesOnlyRowsItCanTellApart)
{
    const BdtaBookmarkCase& c = GetParam();
    open_cursor(true, c.query, c.options);
    ASSERT_EQ(fetch_first(), ZSQL_SUCCESS);
    // Makes sure the peer answered in the form the case is about; otherwise the batch cases could
    // pass on plain rows.
    ASSERT_EQ(st()->result_form, c.options.empty() ? 0 : 2);
    /* Rows 0 and 1 ask for each other's row; row 2 keeps its own. */
    uint8_t first[12];
    std::memcpy(first, marks_[0], 12);
    std::memcpy(marks_[0], marks_[1], 12);
    std::memcpy(marks_[1], first, 12);
    // The earlier fetch left 1, 2, 3 here. Zeroing makes a row that is not filled again visible as
    // 0.
    std::memset(a_, 0, sizeof a_);
    EXPECT_EQ(run([&] { return zpi_bulk_operation(stmt_, ZSQL_FETCH_BY_BOOKMARK); }), c.rc);
    EXPECT_EQ(statuses(), c.statuses);
    EXPECT_EQ(processed_, c.processed);
    // Row 0 now carries the bookmark of the row with a = 2 and row 1 that of a = 1, hence 2, 1, 3.
    // A lookup that ignored the bookmarks and went by position would give 1, 2, 3.
    const std::vector<int32_t> want = c.processed == 3 ? std::vector<int32_t>{2, 1, 3}
                                                        : std::vector<int32_t>{0, 0, 0};
    EXPECT_EQ((std::vector<int32_t>{a_[0], a_[1], a_[2]}), want);
}

INSTANTIATE_TEST_SUITE_P(
    Results, BulkBdtaBookmark,
    ::testing::Values(
        BdtaBookmarkCase{{}, "SELECT id, a, b FROM t ORDER BY rowid", {1, 1, 1}, ZSQL_SUCCESS, 3},
        BdtaBookmarkCase{{"rs_form=2"}, "SELECT id, a, b FROM t ORDER BY rowid", {1, 1, 1}, ZSQL_SUCCESS, 3},
        BdtaBookmarkCase{{"rs_form=2"}, "SELECT DISTINCT id, a, b FROM t ORDER BY id", {5, 5, 5}, ZSQL_ERROR, 0}));

// Row 2 of three is the one held, so the test covers rows on both sides of the stop: "b3" in the
// table proves that the operation went on to row 3 after the data arrived. Column a keeps its
// fetched values and is written back unchanged.
TEST_F(BulkPeer, AnUpdateStoppedForDataAtExecutionResumesThroughParamData)
{
    open_cursor();
    ASSERT_EQ(fetch_first(), ZSQL_SUCCESS);
    const int64_t offset = zpi_get_cursor_rowset_off(st()->cursor);
    set_b(0, "b1");
    // The indicator -2 says that the value will be supplied during execution, so the operation
    // stops with ZSQL_NEED_DATA.
    b_ind_[1] = -2;
    set_b(2, "b3");
    EXPECT_EQ(run([&] { return zpi_bulk_operation(stmt_, ZSQL_UPDATE_BY_BOOKMARK); }), ZSQL_NEED_DATA);
    zpointer at = nullptr;
    EXPECT_EQ(run([&] { return zpi_param_data(stmt_, &at); }), ZSQL_NEED_DATA);
    // The first zpi_param_data hands back the address bound for the waiting value. It points at
    // the element of row 2, not at the start of the array, which lets the caller tell which row is
    // asking.
    EXPECT_EQ(at, static_cast<void*>(b_[1]));
    const char piece[] = "late";
    // Length 4 sends "late" without its terminator. The next zpi_param_data finds nothing more to
    // ask for and finishes the operation.
    EXPECT_EQ(run([&] { return zpi_put_data(stmt_, const_cast<char*>(piece), 4); }), ZSQL_SUCCESS);
    EXPECT_EQ(run([&] { return zpi_param_data(stmt_, &at); }), ZSQL_SUCCESS);
    EXPECT_EQ(statuses(), (std::vector<uint16_t>{2, 2, 2}));
    EXPECT_EQ(row_count(), 3);
    EXPECT_EQ(zpi_get_cursor_rowset_off(st()->cursor), offset);
    EXPECT_EQ(stored(), "10|1|1|b1\n20|2|2|late\n30|3|3|b3\n");
    // The held state has to be cleared once the last row is done.
    EXPECT_FALSE(st()->bulk.in_progress);
}

/* Servers of protocol 8 and older get the ROWID marker of an update or
   delete by bookmark described as a 12-byte ROWID; newer ones keep the
   server's own description. The update is held for data at execution so
   the work statement's description can be read, then finished. */
struct RowidDescCase {
    const char* protocol;
    // True when the third parameter is expected with type 28 and a length of 12.
    bool described;
};

class BulkRowidDesc : public BulkPeer, public ::testing::WithParamInterface<RowidDescCase> {};

TEST_P(BulkRowidDesc, TheRowidMarkerIsDescribedForOldProtocols)
{
    open_cursor(true, "SELECT id, a, b FROM t ORDER BY rowid", {GetParam().protocol});
    ASSERT_EQ(fetch_first(), ZSQL_SUCCESS);
    set_b(0, "b1");
    b_ind_[0] = -2;
    // Only row 1 is updated, so a single supplied value is enough to finish.
    ops_[1] = 1;
    ops_[2] = 1;
    ASSERT_EQ(run([&] { return zpi_bulk_operation(stmt_, ZSQL_UPDATE_BY_BOOKMARK); }), ZSQL_NEED_DATA);
    // The generated UPDATE runs on a statement of its own, which can be inspected here because the
    // operation is still held.
    zpi_stmt* work = st()->bulk.work_stmt;
    ASSERT_NE(work, nullptr);
    /* Parameters: a, b, then the ROWID. */
    const zpi_ipd_rec* rowid = zpi_desc_ipd_rec(&work->ipd, 3);
    ASSERT_NE(rowid, nullptr);
    // Comparing two truth values checks both directions: newer protocols must not get type 28.
    EXPECT_EQ(rowid->desc_type.concise_type == 28, GetParam().described);
    if (GetParam().described) {
        EXPECT_EQ(rowid->desc_type.column_size, 12u);
        EXPECT_EQ(rowid->desc_type.octet_length, 12);
    }
    zpointer at = nullptr;
    ASSERT_EQ(run([&] { return zpi_param_data(stmt_, &at); }), ZSQL_NEED_DATA);
    const char piece[] = "late";
    ASSERT_EQ(run([&] { return zpi_put_data(stmt_, const_cast<char*>(piece), 4); }), ZSQL_SUCCESS);
    EXPECT_EQ(run([&] { return zpi_param_data(stmt_, &at); }), ZSQL_SUCCESS);
    EXPECT_EQ(statuses(), (std::vector<uint16_t>{2, 1, 1}));
    /* The peer maps only the 12-byte ROWIDs of protocol 9 and later back
       to its rows. */
    if (!GetParam().described) {
        EXPECT_EQ(stored(), "10|1|1|late\n20|2|2|q\n30|3|3|r\n");
    }
}

// Protocols 8 and 9 sit on either side of the switch, and 21 stands for later ones.
INSTANTIATE_TEST_SUITE_P(Protocols, BulkRowidDesc,
                         ::testing::Values(RowidDescCase{"protocol=8", true}, RowidDescCase{"protocol=9", false},
                                           RowidDescCase{"protocol=21", false}));

// The application frees its statement in the middle of a held update. The work statement is on the
// same connection list, so the list must go from two entries to none.
TEST_F(BulkPeer, FreeingTheStatementFreesAHeldWorkStatement)
{
    open_cursor();
    ASSERT_EQ(fetch_first(), ZSQL_SUCCESS);
    b_ind_[0] = -2;
    ASSERT_EQ(run([&] { return zpi_bulk_operation(stmt_, ZSQL_UPDATE_BY_BOOKMARK); }), ZSQL_NEED_DATA);
    // The count walks the connection's list and does not touch stmt_, so it can be called after
    // the statement is gone.
    auto live = [&] {
        size_t n = 0;
        for (zpi_stmt* s = static_cast<zpi_con*>(con_)->stmts.first; s != nullptr; s = s->next)
            ++n;
        return n;
    };
    EXPECT_EQ(live(), 2u);
    EXPECT_EQ(run([&] { return zpi_free_stmt(stmt_); }), ZSQL_SUCCESS);
    // The handle is no longer valid, so it is cleared to keep later code from using it.
    stmt_ = nullptr;
    EXPECT_EQ(live(), 0u);
}

// Works on the client's descriptions alone: the names are overwritten in place after the query and
// zpi_bulk_sql builds a text from them, which is compared and never executed.
TEST_F(BulkPeer, NamesWithQuotesAreDoubledAndOddCursorNamesQuoted)
{
    open_cursor();
    zpi_ird_rec* first = zpi_desc_ird_rec(&st()->ird, 1);
    std::strcpy(first->id.table_name, "ta\"ble");
    std::strcpy(zpi_desc_ird_rec(&st()->ird, 2)->id.name, "c\"1");
    std::strcpy(st()->cursor_name, "cur x\"; DROP TABLE t");
    // Column numbers count from 1, so 2 picks the record whose name was just changed to c"1.
    const uint16_t cols[] = {2};
    char* sql = nullptr;
    ASSERT_EQ(zpi_bulk_sql(st(), ZPI_BULK_UPDATE, ZPI_BULK_POSITIONED, first->id.schema_name,
                           first->id.table_name, cols, 1, &sql),
              70000);
    // Each quote inside a name is doubled and the name is enclosed in quotes. The cursor name gets
    // the same treatment because of its blank, quote and semicolon, so everything in it stays part
    // of one identifier.
    EXPECT_STREQ(sql, R"(UPDATE "main"."ta""ble" SET "c""1" = ? WHERE CURRENT OF "cur x""; DROP TABLE t")");
    // The text is allocated for the caller, who must return it to the same memory manager.
    di_free(&zpi_mem_mgmt, sql);
}

/* One zpi_set_pos call: how the cursor is opened and what it answers. */
struct SetPosCase {
    // Also becomes the test's name, with characters other than letters and digits replaced.
    const char* name;
    int setup;   /* 0 none, 1 scrollable, 2 forward only, 3 read-only result, 4 read-only concurrency */
    // Counted from 1 within the row set; 0 is tried as well.
    ulength row;
    uint16_t op;
    zreturn want;
    // The single diagnostic code expected, or 0 when no record may be left.
    int32_t code;
};

class SetPosChecks : public BulkPeer, public ::testing::WithParamInterface<SetPosCase> {};

TEST_P(SetPosChecks, KeepTheirOrder)
{
    const SetPosCase& c = GetParam();
    if (c.setup == 0) {
        start_sql_peer(kBulkTable);
    } else if (c.setup == 3) {
        // A UNION ALL result cannot be changed, while the scrollable cursor and the concurrency
        // setting are the same as in setup 1, so the refusal comes from the result itself.
        open_cursor(true, "SELECT a FROM t UNION ALL SELECT a FROM t");
        ASSERT_EQ(fetch_first(), ZSQL_SUCCESS);
    } else {
        open_cursor(c.setup != 2);
        // The concurrency is lowered after the cursor was opened as usual, so this setup differs
        // from setup 1 in that one value.
        if (c.setup == 4)
            st()->concurrency = 1;
        ASSERT_EQ(fetch_first(), ZSQL_SUCCESS);
    }
    // Taken after the setup has done its own traffic, so that the later comparison covers
    // zpi_set_pos alone. Even the successful positioning stays within the client.
    const size_t lines = peer_->log_lines().size();
    EXPECT_EQ(run([&] { return zpi_set_pos(stmt_, c.row, c.op, ZSQL_LOCK_NO_CHANGE); }), c.want);
    EXPECT_EQ(codes(), c.code != 0 ? std::vector<int32_t>{c.code} : std::vector<int32_t>{});
    EXPECT_EQ(peer_->log_lines().size(), lines) << "nothing sent";
    // The offset counts from 0: positioning on row 3 leaves it at 2.
    if (c.code == 0) {
        EXPECT_EQ(zpi_get_cursor_rowset_off(st()->cursor), static_cast<int64_t>(c.row) - 1);
    }
}

// The order shows where a call breaks two rules: row 4 on a read-only result answers -70081 for
// the row, while row 1 on the same result answers -70058. The row is therefore checked before
// whether the result can be changed. Row 4 lies outside the row set of three even though the UNION
// ALL has six rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetPosChecks,
    ::testing::Values(SetPosCase{"no result", 0, 1, ZSQL_UPDATE, -1, -70027},
                      SetPosCase{"row beyond the row set", 1, 4, ZSQL_UPDATE, -1, -70081},
                      SetPosCase{"beyond and read only", 3, 4, ZSQL_UPDATE, -1, -70081},
                      SetPosCase{"read only result", 3, 1, ZSQL_UPDATE, -1, -70058},
                      SetPosCase{"forward only", 2, 1, ZSQL_POSITION, -1, -70052},
                      SetPosCase{"read only concurrency", 4, 1, ZSQL_DELETE, -1, -70079},
                      SetPosCase{"refresh", 1, 1, ZSQL_REFRESH, -1, -70044},
                      SetPosCase{"position on row 0", 1, 0, ZSQL_POSITION, -1, -70021},
                      SetPosCase{"no such operation", 1, 1, 9, -1, -70021},
                      SetPosCase{"position", 1, 3, ZSQL_POSITION, 0, 0}),
    [](const ::testing::TestParamInfo<SetPosCase>& i) {
        // Test names may hold only letters, digits and underscores, so "read only result" becomes
        // read_only_result. Names must stay distinct after the replacement.
        std::string n = i.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

}  // namespace
