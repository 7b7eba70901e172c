/* Row counts, further results and closing against the test peer running
   SQLite: the rows a change made, a query's total as the cursor can tell
   it (asking the server when it holds the total back), the end of the
   results with and without a message, and a second close. */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "client/zpi_diag.h"
#include "sql_peer.h"
#include "statement/zpi_cursor.h"

namespace {

using ziz_test::SqlPeer;

constexpr char kResultsTable[] =
    "CREATE TABLE r(id INT, name VARCHAR(20));"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10)"
    " INSERT INTO r SELECT i, 'n' || i FROM n;";

class ResultsPeer : public SqlPeer {
protected:
    zreturn run(const std::function<zreturn()>& call)
    {
        zreturn rc = -3;
        ziz_test::finishes("the call", [&] { rc = call(); });
        return rc;
    }
    zreturn exec(const char* sql)
    {
        return run([&] { return zpi_exec_direct(stmt_, const_cast<char*>(sql)); });
    }
    void set_attr(szint4 attr, intptr_t v)
    {
        ASSERT_EQ(zpi_set_stmt_attr(stmt_, attr, reinterpret_cast<zpointer>(v), 0), ZSQL_SUCCESS);
    }
    size_t lines_of(const std::string& what) const
    {
        size_t n = 0;
        for (const std::string& l : peer_->log_lines())
            n += l.find(what) != std::string::npos ? 1 : 0;
        return n;
    }
    int32_t first_code()
    {
        return st()->diag.count > 0 ? zpi_get_diag_nth_rec(&st()->diag, 1)->code : 0;
    }
    int64_t row_count()
    {
        szint8 n = 12345;
        EXPECT_EQ(run([&] { return zpi_row_count(stmt_, &n); }), ZSQL_SUCCESS) << first_code();
        return n;
    }
};

TEST_F(ResultsPeer, ChangesCountTheirRows)
{
    start_sql_peer(kResultsTable);
    szint8 n = 0;
    EXPECT_EQ(zpi_row_count(stmt_, &n), ZSQL_ERROR);
    EXPECT_EQ(first_code(), -70026) << "nothing executed yet";
    ASSERT_EQ(exec("UPDATE r SET name = 'x' WHERE id <= 3"), ZSQL_SUCCESS);
    EXPECT_EQ(row_count(), 3);
    EXPECT_EQ(zpi_row_count(stmt_, nullptr), ZSQL_SUCCESS);
    ASSERT_EQ(exec("DELETE FROM r WHERE id > 6"), ZSQL_SUCCESS);
    EXPECT_EQ(row_count(), 4);
    EXPECT_EQ(zpi_row_count(nullptr, &n), ZSQL_INVALID_HANDLE);
}

TEST_F(ResultsPeer, AQueryCountsItsRowsAsTheCursorCanTell)
{
    struct Case {
        bool scrollable;
        int size;
        int64_t before;   /* before the first fetch */
        int64_t after;    /* after one fetch */
    };
    /* A forward-only cursor knows the total once its row set reaches the
       rows the server has; a scrollable one asks for it. */
    for (const Case& c : {Case{false, 4, -1, -1}, Case{false, 10, -1, 10}, Case{true, 4, 10, 10}}) {
        SCOPED_TRACE(std::to_string(c.scrollable) + " " + std::to_string(c.size));
        std::remove(dir_.file("data.db").c_str());
        start_sql_peer(kResultsTable, std::vector<std::string>{"sql_block=4", "sql_held_total=1"});
        if (c.scrollable)
            set_attr(ZSQL_ATTR_CURSOR_SCROLLABLE, 1);
        ASSERT_EQ(exec("SELECT id FROM r ORDER BY id"), ZSQL_SUCCESS);
        ASSERT_EQ(st()->cursor->total_rows, INT64_MAX);
        set_attr(ZSQL_ATTR_ROW_ARRAY_SIZE, c.size);
        EXPECT_EQ(row_count(), c.before);
        ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS);
        EXPECT_EQ(row_count(), c.after);
        if (c.scrollable) {
            EXPECT_EQ(lines_of("pos=" + std::to_string(INT64_MAX)), 1u) << "the total asked once";
        }
        EXPECT_EQ(zpi_free_stmt(stmt_), ZSQL_SUCCESS);
        stmt_ = nullptr;
        TearDown();
        SetUp();
    }
}

TEST_F(ResultsPeer, TheEndOfTheResultsClosesTheCursorWithoutFurtherMessages)
{
    start_sql_peer(kResultsTable);
    ASSERT_EQ(exec("SELECT id FROM r"), ZSQL_SUCCESS);
    /* The execute answer said that no result follows: nothing is sent. */
    ASSERT_EQ(st()->last_result, 1);
    ASSERT_EQ(run([&] { return zpi_more_results(stmt_); }), ZSQL_NO_DATA);
    EXPECT_EQ(st()->diag.count, 0);
    EXPECT_EQ(st()->cursor_open, 0);
    EXPECT_EQ(run([&] { return zpi_more_results(stmt_); }), ZSQL_NO_DATA);
    EXPECT_EQ(first_code(), -70027) << "no cursor was left to close";
    EXPECT_EQ(lines_of("MORE_RESULT"), 0u);
    EXPECT_EQ(zpi_fetch(stmt_, nullptr), ZSQL_ERROR);
    EXPECT_EQ(first_code(), -70027);

    ASSERT_EQ(exec("SELECT id FROM r"), ZSQL_SUCCESS);
    EXPECT_EQ(run([&] { return zpi_close_cursor(stmt_); }), ZSQL_SUCCESS);
    EXPECT_EQ(run([&] { return zpi_close_cursor(stmt_); }), ZSQL_ERROR);
    EXPECT_EQ(first_code(), -70027);
}

}  // namespace
