/* Fetching row sets against the test peer running SQLite: every scroll
   orientation over a table of ten rows, with the total known at once and
   held back by the server, random moves checked against the rows' own
   numbers, bookmarks, and the filling of bound buffers (row-wise
   addresses, shared length cells, row statuses and row errors). */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_handle.h"
#include "sql_peer.h"
#include "statement/zpi_cursor.h"
#include "statement/zpi_fetch.h"

namespace {

using ziz_test::SqlPeer;

/* Ten rows: id 1 to 10, name "n<id>" but NULL for id 2. */
constexpr char kScrollTable[] =
    "CREATE TABLE t(id INT, name VARCHAR(20));"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10)"
    " INSERT INTO t SELECT i, CASE WHEN i = 2 THEN NULL ELSE 'n' || i END FROM n;";
// The order by id makes a row's place in the result equal to its id, so the tests can compare
// cursor positions and row numbers directly with the ids fetched.
constexpr char kScrollQuery[] = "SELECT id, name FROM t ORDER BY id";

// Fixture for the scroll tests: open() starts the peer, runs the query and binds the arrays below,
// and the helpers read back what a fetch left in the buffers, the cursor, the diagnostics and the
// peer's log.
class ScrollPeer : public SqlPeer {
protected:
    /* The peer on the table, the query run with the cursor scrollable or
       not, column 1 bound to an array of 20 ids with statuses. */
    void open(const std::vector<std::string>& options, bool scrollable = true, bool bookmarks = false)
    {
        // The table script has a plain CREATE TABLE, which fails on a database that already holds
        // t, so a file left behind has to go first. The result is ignored because there may be no
        // such file.
        std::remove(dir_.file("data.db").c_str());
        start_sql_peer(kScrollTable, options);
        // Scrolling and bookmarks are set before the query runs, so that the cursor is opened with
        // them.
        if (scrollable)
            set_attr(ZSQL_ATTR_CURSOR_SCROLLABLE, 1);
        if (bookmarks)
            set_attr(ZSQL_ATTR_USE_BOOKMARKS, 1);
        /* Column batches when the peer is told to send them. */
        for (const std::string& o : options)
            if (o == "rs_form=2")
                st()->result_form = 2;
        // The form is noted before the execution and compared after it. If the run came back in
        // another form, the test would otherwise go on and check the wrong kind of batch.
        const uint8_t form = st()->result_form;
        // The ASSERT macros return from the enclosing function, which is why open() must return
        // void; a failure here ends open() and not the calling test.
        ASSERT_EQ(run([&] { return zpi_exec_direct(stmt_, const_cast<char*>(kScrollQuery)); }),
                  ZSQL_SUCCESS);
        ASSERT_EQ(st()->result_form, form);
        // Column-wise binding with room for 20 rows, so no test may set a row-set size above 20
        // while these arrays are bound. The 4 is the size of one id.
        ASSERT_EQ(zpi_bind_col(stmt_, 1, ZSQL_C_SLONG, ids_, 4, id_ind_), ZSQL_SUCCESS);
        ASSERT_EQ(zpi_set_stmt_attr(stmt_, ZSQL_ATTR_ROW_STATUS_PTR, status_, 0), ZSQL_SUCCESS);
    }
    // 1 to 10 is the row at which the row set starts, -1 means before the first row and -2 after
    // the last one.
    int64_t pos() const { return st()->cursor->position; }
    // The first n ids of the bound array. n must not exceed 20, the length of the array.
    std::vector<int32_t> rows(ulength n) const { return std::vector<int32_t>(ids_, ids_ + n); }
    // The ids expected for a row set, both ends included: span(5, 8) gives 5, 6, 7, 8.
    std::vector<int32_t> span(int32_t first, int32_t last) const
    {
        std::vector<int32_t> out;
        for (int32_t i = first; i <= last; ++i)
            out.push_back(i);
        return out;
    }
    // The codes of all diagnostic records in order, for comparing the whole list at once. Records
    // count from 1; in these tests warnings have positive codes and errors negative ones.
    std::vector<int32_t> codes()
    {
        std::vector<int32_t> out;
        for (int32_t i = 1; i <= st()->diag.count; ++i)
            out.push_back(zpi_get_diag_nth_rec(&st()->diag, i)->code);
        return out;
    }
    const zpi_diag_rec* rec(int32_t n) { return zpi_get_diag_nth_rec(&st()->diag, n); }
    /* ZSQL_ATTR_ROW_NUMBER, or the code of its refusal. */
    int64_t row_number()
    {
        int64_t v = -1;
        szint4 len = 0;
        // A refusal gives the code of the first record, or 0 if there is none. The codes expected
        // here are negative and rows count from 1, so a refusal can't be mistaken for a row
        // number.
        if (zpi_get_stmt_attr(stmt_, ZSQL_ATTR_ROW_NUMBER, &v, 0, &len) != ZSQL_SUCCESS)
            return st()->diag.count > 0 ? rec(1)->code : 0;
        // The attribute is written as a 64-bit value, so v must be eight bytes wide.
        EXPECT_EQ(len, 8);
        return v;
    }
    size_t fetch_lines() const
    {
        size_t n = 0;
        for (const std::string& l : peer_->log_lines())
            n += l.find("CMD_FETCH") != std::string::npos ? 1 : 0;
        return n;
    }
    // A fetch request for position INT64_MAX is how the client asks for the total. The whole log
    // is searched, so a test that wants to tie the request to one move must also check that it was
    // absent before.
    bool asked_total() const
    {
        for (const std::string& l : peer_->log_lines())
            if (l.find("CMD_FETCH") != std::string::npos &&
                l.find("pos=" + std::to_string(INT64_MAX)) != std::string::npos)
                return true;
        return false;
    }

    // Filled through the bindings made in open(). They belong to the fixture so that they outlive
    // each fetch that writes to them.
    int32_t ids_[20] = {};
    int64_t id_ind_[20] = {};
    uint16_t status_[20] = {};
};

/* One step of a scroll script: the row-set size (0 keeps it), the move,
   and what it gives: the answer, the ids of the row set (none for 100)
   and the position after it. */
struct ScrollStep {
    int size;
    int16_t orientation;
    int64_t offset;
    zreturn rc;
    int32_t first;
    int32_t last;
    int64_t pos;
};

// The steps form one chain, each starting where the last one ended. With size 4, PRIOR after the
// end gives 10 - 4 + 1 = 7, and RELATIVE -2 from there gives 11 - 2 = 9. RELATIVE -10 from row 5
// ends before the start with size 4, but with size 10 it lands on row 1, since the offset is no
// larger than the row set. NEXT moves on by the size of the row set fetched before: after rows 1
// to 4 a new size of 3 gives 5 to 7.
const ScrollStep kScrollScript[] = {
    {4, ZSQL_FETCH_NEXT, 0, ZSQL_SUCCESS, 1, 4, 1},
    {0, ZSQL_FETCH_NEXT, 0, ZSQL_SUCCESS, 5, 8, 5},
    {0, ZSQL_FETCH_NEXT, 0, ZSQL_SUCCESS, 9, 10, 9},
    {0, ZSQL_FETCH_NEXT, 0, ZSQL_NO_DATA, 0, 0, -2},
    {0, ZSQL_FETCH_NEXT, 0, ZSQL_NO_DATA, 0, 0, -2},
    {0, ZSQL_FETCH_PRIOR, 0, ZSQL_SUCCESS, 7, 10, 7},
    {0, ZSQL_FETCH_PRIOR, 0, ZSQL_SUCCESS, 3, 6, 3},
    /* Before row 1: moved to row 1 with the 70013 warning. */
    {0, ZSQL_FETCH_PRIOR, 0, ZSQL_SUCCESS_WITH_INFO, 1, 4, 1},
    {0, ZSQL_FETCH_PRIOR, 0, ZSQL_NO_DATA, 0, 0, -1},
    {0, ZSQL_FETCH_PRIOR, 0, ZSQL_NO_DATA, 0, 0, -1},
    {0, ZSQL_FETCH_ABSOLUTE, -3, ZSQL_SUCCESS, 8, 10, 8},
    {0, ZSQL_FETCH_ABSOLUTE, -11, ZSQL_NO_DATA, 0, 0, -1},
    {20, ZSQL_FETCH_ABSOLUTE, -11, ZSQL_SUCCESS, 1, 10, 1},
    {4, ZSQL_FETCH_ABSOLUTE, 0, ZSQL_NO_DATA, 0, 0, -1},
    {0, ZSQL_FETCH_ABSOLUTE, 11, ZSQL_NO_DATA, 0, 0, -2},
    {0, ZSQL_FETCH_RELATIVE, 3, ZSQL_NO_DATA, 0, 0, -2},
    {0, ZSQL_FETCH_RELATIVE, -2, ZSQL_SUCCESS, 9, 10, 9},
    {0, ZSQL_FETCH_ABSOLUTE, 5, ZSQL_SUCCESS, 5, 8, 5},
    {0, ZSQL_FETCH_RELATIVE, 0, ZSQL_SUCCESS, 5, 8, 5},
    {0, ZSQL_FETCH_RELATIVE, -10, ZSQL_NO_DATA, 0, 0, -1},
    {0, ZSQL_FETCH_RELATIVE, 0, ZSQL_NO_DATA, 0, 0, -1},
    {0, ZSQL_FETCH_RELATIVE, 2, ZSQL_SUCCESS, 2, 5, 2},
    {0, ZSQL_FETCH_RELATIVE, 7, ZSQL_SUCCESS, 9, 10, 9},
    {0, ZSQL_FETCH_RELATIVE, 2, ZSQL_NO_DATA, 0, 0, -2},
    {0, ZSQL_FETCH_ABSOLUTE, 5, ZSQL_SUCCESS, 5, 8, 5},
    {10, ZSQL_FETCH_RELATIVE, -10, ZSQL_SUCCESS, 1, 10, 1},
    {4, ZSQL_FETCH_RELATIVE, -1, ZSQL_NO_DATA, 0, 0, -1},
    {0, ZSQL_FETCH_LAST, 0, ZSQL_SUCCESS, 7, 10, 7},
    {0, ZSQL_FETCH_FIRST, 0, ZSQL_SUCCESS, 1, 4, 1},
    {3, ZSQL_FETCH_NEXT, 0, ZSQL_SUCCESS, 5, 7, 5},
    /* A row set that starts within one row-set size of row 1: PRIOR
       reaches before it and moves to row 1 with the 70013 warning. */
    {4, ZSQL_FETCH_ABSOLUTE, 4, ZSQL_SUCCESS, 4, 7, 4},
    {0, ZSQL_FETCH_PRIOR, 0, ZSQL_SUCCESS_WITH_INFO, 1, 4, 1},
};

// Runs the same script once for each list of peer options, so the moves must come out alike
// however the rows and the total arrive.
class ScrollScript : public ScrollPeer, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(ScrollScript, EveryOrientationMovesTheRowSet)
{
    open(GetParam());
    // Before the first fetch the cursor stands on no row.
    EXPECT_EQ(row_number(), -70027);
    for (size_t i = 0; i < std::size(kScrollScript); ++i) {
        const ScrollStep& s = kScrollScript[i];
        SCOPED_TRACE("step " + std::to_string(i));
        if (s.size != 0)
            set_attr(ZSQL_ATTR_ROW_ARRAY_SIZE, s.size);
        // Starts at a value no step can give, so the later checks show that the call itself wrote
        // the count, also when it is 0.
        ulength n = 99;
        // An ASSERT, because the steps after a wrong answer would start from the wrong place and
        // fail without meaning.
        ASSERT_EQ(run([&] { return zpi_fetch_scroll(stmt_, s.orientation, s.offset, &n); }), s.rc);
        EXPECT_EQ(pos(), s.pos);
        if (s.rc == ZSQL_NO_DATA) {
            EXPECT_EQ(n, 0u);
            // Without data the row set is empty and there is no current row, so the row number is
            // refused just as before the first fetch.
            EXPECT_EQ(st()->cursor->rowset_size, 0);
            EXPECT_EQ(row_number(), -70027);
            continue;
        }
        EXPECT_EQ(rows(n), span(s.first, s.last));
        EXPECT_EQ(st()->cursor->rowset_size, s.last - s.first + 1);
        // Read before row_number(), which makes a call of its own on the same statement.
        EXPECT_EQ(codes(), s.rc == ZSQL_SUCCESS_WITH_INFO ? std::vector<int32_t>{70013}
                                                          : std::vector<int32_t>{});
        // The rows are numbered by their ids: the row set's first row.
        EXPECT_EQ(row_number(), s.first);
    }
}

// The plain peer, then small blocks with the total held back, then small blocks with column
// batches. With blocks of three, a row set of four has to be put together from more than one
// block.
INSTANTIATE_TEST_SUITE_P(Totals, ScrollScript,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"sql_block=3", "sql_held_total=1"},
                                           std::vector<std::string>{"sql_block=3", "rs_form=2"}));

TEST_F(ScrollPeer, MovesThatNeedTheTotalAskTheServerForItFirst)
{
    struct Case {
        int16_t orientation;
        int64_t offset;
        int32_t first;
    };
    // With row sets of four over ten rows: LAST starts at 10 - 4 + 1 = 7, ABSOLUTE -3 at 10 + 1 -
    // 3 = 8, and RELATIVE 6 from row 1 at 7.
    const Case cases[] = {{ZSQL_FETCH_LAST, 0, 7}, {ZSQL_FETCH_ABSOLUTE, -3, 8}, {ZSQL_FETCH_RELATIVE, 6, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        open({"sql_block=2", "sql_held_total=1"});
        set_attr(ZSQL_ATTR_ROW_ARRAY_SIZE, 4);
        // INT64_MAX stands for a total not yet known; without this the test would prove nothing
        // about asking for it.
        ASSERT_EQ(st()->cursor->total_rows, INT64_MAX);
        ulength n = 0;
        // RELATIVE needs a row set to count from. Fetching the first one must not ask for the
        // total, so that the request seen later belongs to the relative move.
        if (c.orientation == ZSQL_FETCH_RELATIVE) {
            ASSERT_EQ(run([&] { return zpi_fetch_scroll(stmt_, ZSQL_FETCH_FIRST, 0, &n); }), ZSQL_SUCCESS);
            ASSERT_FALSE(asked_total());
        }
        ASSERT_EQ(run([&] { return zpi_fetch_scroll(stmt_, c.orientation, c.offset, &n); }), ZSQL_SUCCESS);
        EXPECT_TRUE(asked_total());
        EXPECT_EQ(st()->cursor->total_rows, 10);
        EXPECT_EQ(ids_[0], c.first);
        // As many rows as are left, at most four: from row 7 there are 4, from row 8 only 3.
        EXPECT_EQ(n, static_cast<ulength>(10 - c.first + 1 < 4 ? 10 - c.first + 1 : 4));
        EXPECT_EQ(zpi_free_stmt(stmt_), ZSQL_SUCCESS);
        // The handle has just been freed, so the fixture must not keep it. TearDown and SetUp are
        // then called by hand to give the next case a fresh peer and statement; the last SetUp
        // pairs with the TearDown that the framework runs itself.
        stmt_ = nullptr;
        TearDown();
        SetUp();
    }
}

TEST_F(ScrollPeer, AnEmptyResultAnswersNoDataEverywhere)
{
    start_sql_peer("CREATE TABLE t(id INT, name VARCHAR(20));");
    set_attr(ZSQL_ATTR_CURSOR_SCROLLABLE, 1);
    ASSERT_EQ(run([&] { return zpi_exec_direct(stmt_, const_cast<char*>(kScrollQuery)); }), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_bind_col(stmt_, 1, ZSQL_C_SLONG, ids_, 4, id_ind_), ZSQL_SUCCESS);
    // The loop relies on the six orientations having consecutive values from NEXT to RELATIVE. On
    // an empty result each of them leaves the cursor after the end, the backward ones too.
    for (int16_t o = ZSQL_FETCH_NEXT; o <= ZSQL_FETCH_RELATIVE; ++o) {
        ulength n = 7;
        EXPECT_EQ(run([&] { return zpi_fetch_scroll(stmt_, o, 1, &n); }), ZSQL_NO_DATA) << o;
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(pos(), -2);
    }
}

TEST_F(ScrollPeer, RefusedMovesLeaveTheCursorWhereItWas)
{
    // The cursor isn't scrollable here, so only NEXT is allowed. The refused FIRST must leave it
    // before the first row: the following fetches, with a row set of one, then deliver ids 1 and
    // 2.
    open({}, false);
    ulength n = 0;
    EXPECT_EQ(run([&] { return zpi_fetch_scroll(stmt_, ZSQL_FETCH_FIRST, 0, &n); }), ZSQL_ERROR);
    EXPECT_EQ(codes(), std::vector<int32_t>{-70055});
    EXPECT_EQ(pos(), -1);
    ASSERT_EQ(run([&] { return zpi_fetch_scroll(stmt_, ZSQL_FETCH_NEXT, 0, &n); }), ZSQL_SUCCESS);
    EXPECT_EQ(ids_[0], 1);
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, &n); }), ZSQL_SUCCESS);
    EXPECT_EQ(ids_[0], 2);
}

TEST_F(ScrollPeer, UnknownOrientationsAreRefused)
{
    open({});
    ulength n = 0;
    struct Case {
        int16_t orientation;
        int32_t code;
    };
    // Values that aren't orientations for this call get -70021. BOOKMARK is one, but bookmarks
    // were not turned on in open(), hence the other code.
    for (const Case& c : {Case{ZSQL_FETCH_BY_BOOKMARK, -70021}, Case{9, -70021}, Case{0, -70021},
                          Case{ZSQL_FETCH_BOOKMARK, -70055}}) {
        EXPECT_EQ(run([&] { return zpi_fetch_scroll(stmt_, c.orientation, 0, &n); }), ZSQL_ERROR);
        EXPECT_EQ(codes(), std::vector<int32_t>{c.code}) << c.orientation;
        EXPECT_EQ(pos(), -1);
    }
    // Without a statement there is nowhere to keep a diagnostic record, so the return value alone
    // tells of the error.
    EXPECT_EQ(zpi_fetch_scroll(nullptr, ZSQL_FETCH_NEXT, 0, &n), ZSQL_INVALID_HANDLE);
    EXPECT_EQ(run([&] { return zpi_close_cursor(stmt_); }), ZSQL_SUCCESS);
    EXPECT_EQ(row_number(), -70027);
    // After the cursor is closed, a fetch and a query for the row number are refused with the same
    // code.
    EXPECT_EQ(zpi_fetch_scroll(stmt_, ZSQL_FETCH_NEXT, 0, &n), ZSQL_ERROR);
    EXPECT_EQ(codes(), std::vector<int32_t>{-70027});
}

/* Random moves: whatever the orientation, a row set that was filled holds
   the rows from the position on, as many as the row-set size and the
   table allow, and the position stays within the table. */
TEST_F(ScrollPeer, RandomMovesAlwaysDeliverTheRowsOfThePosition)
{
    open({"sql_block=3", "sql_held_total=1"});
    // A fixed seed, so that a failing move comes up again on the next run with the same standard
    // library.
    std::mt19937 rng(3810);
    std::uniform_int_distribution<int> orient(1, 6);
    // Offsets reach past both ends of the ten rows from any position, and sizes up to 12 include
    // row sets larger than the table while staying within the 20 bound ids.
    std::uniform_int_distribution<int> off(-13, 13);
    std::uniform_int_distribution<int> size(1, 12);
    for (int i = 0; i < 300; ++i) {
        // The size changes on move 0 and then every 17 moves, so each size sees a run of different
        // orientations.
        if (i % 17 == 0)
            set_attr(ZSQL_ATTR_ROW_ARRAY_SIZE, size(rng));
        const auto o = static_cast<int16_t>(orient(rng));
        const int64_t offset = off(rng);
        ulength n = 99;
        const zreturn rc = run([&] { return zpi_fetch_scroll(stmt_, o, offset, &n); });
        SCOPED_TRACE("move " + std::to_string(i) + ": " + std::to_string(o) + " " + std::to_string(offset));
        const int64_t p = pos();
        if (rc == ZSQL_NO_DATA) {
            EXPECT_TRUE(p == -1 || p == -2) << p;
            EXPECT_EQ(n, 0u);
            continue;
        }
        ASSERT_TRUE(rc == ZSQL_SUCCESS || rc == ZSQL_SUCCESS_WITH_INFO) << rc;
        const auto s = static_cast<int64_t>(st()->cur_ard->array_size);
        ASSERT_GE(p, 1);
        ASSERT_LE(p, 10);
        // Rows p to 10 are 11 - p rows: at position 9 with a size of 4 only 2 are delivered.
        EXPECT_EQ(static_cast<int64_t>(n), std::min<int64_t>(s, 11 - p));
        EXPECT_EQ(row_number(), p);
        EXPECT_EQ(rows(n), span(static_cast<int32_t>(p), static_cast<int32_t>(p + n - 1)));
    }
}

TEST_F(ScrollPeer, BookmarksFindTheirRow)
{
    open({"sql_block=4"}, true, true);
    uint8_t marks[20][12] = {};
    int64_t mark_len[20] = {};
    // Column 0 is the bookmark column. Each row's bookmark takes 12 bytes.
    ASSERT_EQ(zpi_bind_col(stmt_, 0, ZSQL_C_BINARY, marks, 12, mark_len), ZSQL_SUCCESS);
    set_attr(ZSQL_ATTR_ROW_ARRAY_SIZE, 3);
    ulength n = 0;
    ASSERT_EQ(run([&] { return zpi_fetch_scroll(stmt_, ZSQL_FETCH_ABSOLUTE, 6, &n); }), ZSQL_SUCCESS);
    ASSERT_EQ(rows(n), span(6, 8));
    EXPECT_EQ(mark_len[1], 12);
    uint8_t mark7[12];
    // Row 7 is the second row of the set 6 to 8. Its bookmark is copied because later fetches
    // write over marks.
    std::memcpy(mark7, marks[1], 12);

    ulength dummy = 0;
    ASSERT_EQ(run([&] { return zpi_fetch_scroll(stmt_, ZSQL_FETCH_BOOKMARK, 0, &dummy); }), ZSQL_ERROR);
    EXPECT_EQ(codes(), std::vector<int32_t>{-70059}) << "no bookmark pointer";
    ASSERT_EQ(zpi_set_stmt_attr(stmt_, ZSQL_ATTR_FETCH_BOOKMARK_PTR, mark7, 0), ZSQL_SUCCESS);
    // Moves away from row 7 first, to show that the offset counts from the bookmarked row and not
    // from the current position.
    ASSERT_EQ(run([&] { return zpi_fetch_scroll(stmt_, ZSQL_FETCH_FIRST, 0, &n); }), ZSQL_SUCCESS);
    // From row 7, offset 2 gives row 9 with two rows left, and -6 gives row 1. Offset -7 would be
    // row 0, before the start, and 4 would be row 11, after the end.
    ASSERT_EQ(run([&] { return zpi_fetch_scroll(stmt_, ZSQL_FETCH_BOOKMARK, 2, &n); }), ZSQL_SUCCESS);
    EXPECT_EQ(rows(n), span(9, 10));
    ASSERT_EQ(run([&] { return zpi_fetch_scroll(stmt_, ZSQL_FETCH_BOOKMARK, -6, &n); }), ZSQL_SUCCESS);
    EXPECT_EQ(rows(n), span(1, 3));
    EXPECT_EQ(run([&] { return zpi_fetch_scroll(stmt_, ZSQL_FETCH_BOOKMARK, -7, &n); }), ZSQL_NO_DATA);
    EXPECT_EQ(pos(), -1);
    EXPECT_EQ(run([&] { return zpi_fetch_scroll(stmt_, ZSQL_FETCH_BOOKMARK, 4, &n); }), ZSQL_NO_DATA);
    EXPECT_EQ(pos(), -2);

    /* A bookmark that no row has. */
    uint8_t unknown[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0};
    ASSERT_EQ(zpi_set_stmt_attr(stmt_, ZSQL_ATTR_FETCH_BOOKMARK_PTR, unknown, 0), ZSQL_SUCCESS);
    EXPECT_EQ(run([&] { return zpi_fetch_scroll(stmt_, ZSQL_FETCH_BOOKMARK, 0, &n); }), ZSQL_ERROR);
    EXPECT_EQ(codes(), std::vector<int32_t>{-70059});
    EXPECT_EQ(pos(), -2) << "a failed search leaves the cursor";

    /* The positioning of bulk operations: row 7 into bound row 2. */
    std::memset(ids_, 0, sizeof ids_);
    // The bound row counts from 0, so id 7 goes to ids_[2]. The last argument fetches a single
    // row, which leaves ids_[0] at the zero set above.
    ASSERT_EQ(run([&] { return zpi_fetch_bookmark(st(), mark7, 2, 1); }), ZSQL_SUCCESS);
    EXPECT_EQ(ids_[2], 7);
    EXPECT_EQ(ids_[0], 0);
    EXPECT_EQ(st()->cur_ard->array_size, 3u) << "the row-set size is put back";
    // Cleared by hand so that the codes read next come from the failing call alone. It reports an
    // unknown bookmark as -70061, where the scroll call gives -70059.
    zpi_diag_clear(&st()->diag);
    EXPECT_EQ(run([&] { return zpi_fetch_bookmark(st(), unknown, 0, 1); }), ZSQL_ERROR);
    EXPECT_EQ(codes(), std::vector<int32_t>{-70061});
    EXPECT_EQ(st()->cur_ard->array_size, 3u);
}

/* Row-wise binding: a 48-byte row with the id at 0, its length cell at
   8 and the name at 16; a bind offset of 16 shifts every address. */
struct ScrollWideRow {
    int32_t id;
    // Fills bytes 4 to 7, so that id_len starts at 8 as an eight-byte value needs.
    int32_t pad;
    int64_t id_len;
    char name[24];
    int64_t name_len;
};
// The same 48 is given as the row bind type below; if the struct changed size, every row after the
// first would land in the wrong place.
static_assert(sizeof(ScrollWideRow) == 48);

TEST_F(ScrollPeer, RowWiseBindingWritesEachRowAtItsOffset)
{
    open({});
    // Room for the offset and four rows. Only three are fetched, so the zeroed fourth shows
    // whether anything was written too far.
    alignas(8) uint8_t area[16 + 4 * 48] = {};
    auto* rows_at = reinterpret_cast<ScrollWideRow*>(area + 16);
    /* The pointers are those of row 0 without the offset. */
    auto* base = reinterpret_cast<ScrollWideRow*>(area);
    // Replaces the binding of column 1 to ids_ made in open().
    ASSERT_EQ(zpi_bind_col(stmt_, 1, ZSQL_C_SLONG, &base->id, 4, &base->id_len), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_bind_col(stmt_, 2, ZSQL_C_NCHAR, base->name, 24, &base->name_len), ZSQL_SUCCESS);
    set_attr(ZSQL_ATTR_ROW_BIND_TYPE, 48);
    int64_t offset = 16;
    // The statement gets the address of the offset and not its value, so the variable must live
    // until the fetch.
    ASSERT_EQ(zpi_set_stmt_attr(stmt_, ZSQL_ATTR_ROW_BIND_OFFSET_PTR, &offset, 0), ZSQL_SUCCESS);
    set_attr(ZSQL_ATTR_ROW_ARRAY_SIZE, 3);
    ulength n = 0;
    ASSERT_EQ(run([&] { return zpi_fetch_scroll(stmt_, ZSQL_FETCH_ABSOLUTE, 1, &n); }), ZSQL_SUCCESS);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(rows_at[0].id, 1);
    EXPECT_STREQ(rows_at[0].name, "n1");
    EXPECT_EQ(rows_at[0].name_len, 2);
    EXPECT_EQ(rows_at[1].id, 2);
    EXPECT_EQ(rows_at[1].name_len, -1) << "the one length cell of a NULL";
    EXPECT_EQ(rows_at[2].id, 3);
    EXPECT_EQ(rows_at[2].id_len, 4);
    /* Bound row 2 at D + 16 + 96. */
    int32_t third = 0;
    // 16 bytes of offset plus two rows of 48. Read from the raw bytes, so the check doesn't depend
    // on the struct's own layout.
    std::memcpy(&third, area + 16 + 96, 4);
    EXPECT_EQ(third, 3);
    EXPECT_EQ(rows_at[3].id, 0) << "nothing past the row set";
}

TEST_F(ScrollPeer, RowErrorsMarkTheirRowAndTheOthersAreFilled)
{
    open({});
    char names[3][8] = {};
    int64_t lens[3] = {};
    int64_t written[3] = {};
    /* Name without an indicator: the NULL of id 2 is that row's error. */
    ASSERT_EQ(zpi_bind_col2(stmt_, 2, ZSQL_C_NCHAR, names, 8, nullptr, written), ZSQL_SUCCESS);
    set_attr(ZSQL_ATTR_ROW_ARRAY_SIZE, 3);
    // A pattern that isn't a status used here, so an untouched entry after the row set can be told
    // from a written one.
    std::fill(std::begin(status_), std::end(status_), 0xEEEE);
    ulength n = 0;
    // One failed row out of three makes the whole call a success with information, and the failed
    // row still counts in n.
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, &n); }), ZSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(n, 3u);
    // Status 0 is a filled row and 5 a failed one; the fourth entry lies outside the row set and
    // keeps its pattern.
    EXPECT_EQ(std::vector<uint16_t>(status_, status_ + 4), (std::vector<uint16_t>{0, 5, 0, 0xEEEE}));
    ASSERT_EQ(codes(), std::vector<int32_t>{-70032});
    EXPECT_EQ(rec(1)->column, 2);
    // The row in a record counts from 1 within the row set. Here it equals the id only because the
    // set starts at row 1.
    EXPECT_EQ(rec(1)->row, 2);
    EXPECT_EQ(rows(3), span(1, 3));
    EXPECT_STREQ(names[2], "n3");
    EXPECT_EQ(written[2], 2);

    /* The same row alone in its row set fails the call. */
    set_attr(ZSQL_ATTR_ROW_ARRAY_SIZE, 1);
    ASSERT_EQ(run([&] { return zpi_fetch_scroll(stmt_, ZSQL_FETCH_ABSOLUTE, 2, &n); }), ZSQL_ERROR);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(status_[0], 5);
    EXPECT_EQ(pos(), 2) << "the cursor holds the row set asked for";

    /* A cut string is a warning of its row: status 6, full length and
       bytes written. */
    char cut[2][3] = {};
    // Three bytes hold two characters and the terminator: "n9" fits, while "n10" is cut to "n1"
    // with a full length of 3 and 2 bytes written.
    ASSERT_EQ(zpi_bind_col2(stmt_, 2, ZSQL_C_NCHAR, cut, 3, lens, written), ZSQL_SUCCESS);
    set_attr(ZSQL_ATTR_ROW_ARRAY_SIZE, 2);
    ASSERT_EQ(run([&] { return zpi_fetch_scroll(stmt_, ZSQL_FETCH_ABSOLUTE, 9, &n); }),
              ZSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::vector<uint16_t>(status_, status_ + 2), (std::vector<uint16_t>{0, 6}));
    EXPECT_EQ(codes(), std::vector<int32_t>{70004});
    // The second row of the set 9 to 10, not row 2 of the table.
    EXPECT_EQ(rec(1)->row, 2);
    EXPECT_EQ(lens[1], 3);
    EXPECT_EQ(written[1], 2);
    EXPECT_STREQ(cut[0], "n9");
    EXPECT_STREQ(cut[1], "n1");
}

TEST_F(ScrollPeer, ClientKindsSevenAndEightStopAtTheFirstFailedRow)
{
    for (const int32_t kind : {1, 7, 8}) {
        SCOPED_TRACE(kind);
        open({});
        c()->env->login_hdr_value = kind;
        char names[4][8] = {};
        ASSERT_EQ(zpi_bind_col(stmt_, 2, ZSQL_C_NCHAR, names, 8, nullptr), ZSQL_SUCCESS);
        set_attr(ZSQL_ATTR_ROW_ARRAY_SIZE, 4);
        // The ids of the last round are still in the array; zeroed, a 0 in ids_[3] means that row
        // 4 was not filled this time.
        std::memset(ids_, 0, sizeof ids_);
        ulength n = 0;
        EXPECT_EQ(run([&] { return zpi_fetch(stmt_, &n); }), ZSQL_SUCCESS_WITH_INFO);
        // Row 2 fails on its NULL name. Kind 1 goes on to row 4, while 7 and 8 stop there and
        // count only the row before it.
        EXPECT_EQ(ids_[3], kind == 1 ? 4 : 0) << "rows after the failed one";
        EXPECT_EQ(n, kind == 1 ? 4u : 1u);
        /* The failed row first in its row set: nothing was fetched. */
        if (kind != 1) {
            ASSERT_EQ(run([&] { return zpi_fetch_scroll(stmt_, ZSQL_FETCH_ABSOLUTE, 2, &n); }), ZSQL_ERROR);
            // Kinds 7 and 8 leave the failed row out of the count, where the test above expects 1
            // for the same fetch.
            EXPECT_EQ(n, 0u);
        }
        EXPECT_EQ(zpi_free_stmt(stmt_), ZSQL_SUCCESS);
        stmt_ = nullptr;
        TearDown();
        SetUp();
    }
}

TEST_F(ScrollPeer, WithoutBoundColumnsRowsAreOnlyCounted)
{
    // Starts the peer directly, because open() would bind column 1.
    start_sql_peer(kScrollTable, {"sql_block=3"});
    ASSERT_EQ(run([&] { return zpi_exec_direct(stmt_, const_cast<char*>(kScrollQuery)); }), ZSQL_SUCCESS);
    set_attr(ZSQL_ATTR_ROW_ARRAY_SIZE, 4);
    uint64_t processed = 0;
    ASSERT_EQ(zpi_set_stmt_attr(stmt_, ZSQL_ATTR_ROWS_FETCHED_PTR, &processed, 0), ZSQL_SUCCESS);
    std::vector<ulength> got;
    ulength n = 0;
    zreturn rc = ZSQL_SUCCESS;
    while ((rc = run([&] { return zpi_fetch(stmt_, &n); })) == ZSQL_SUCCESS) {
        got.push_back(n);
        // The count given through the attribute pointer must agree with the one from the call on
        // every row set, also the short last one.
        EXPECT_EQ(processed, n);
    }
    EXPECT_EQ(rc, ZSQL_NO_DATA);
    EXPECT_EQ(got, (std::vector<ulength>{4, 4, 2}));
    // Ten rows in blocks of three make four blocks; the bound leaves room for one of them to come
    // without a fetch request.
    EXPECT_GE(fetch_lines(), 3u) << "blocks of three rows";
}

}  // namespace
