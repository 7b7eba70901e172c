/* Row counts, further results and closing against the test peer running
   SQLite: the rows a change made, a query's total as the cursor can tell
   it (asking the server when it holds the total back), the end of the
   results with and without a message, one text's statements as successive
   result sets, a call's streamed output results, the asynchronous road,
   and closing, which tells the server only while it still holds rows. */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "client/zpi_diag.h"
#include "peer_lob.h"
#include "peer_script.h"
#include "protocol/msg_hdr.h"
#include "sql_peer.h"
#include "client/zpi_stmt.h"
#include "statement/zpi_get_data.h"
#include "statement/zpi_cursor.h"

namespace {

using ziz_test::SqlPeer;

constexpr char kResultsTable[] =
    "CREATE TABLE r(id INT, name VARCHAR(20));"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10)"
    " INSERT INTO r SELECT i, 'n' || i FROM n;";

class ResultsPeer : public SqlPeer {
protected:
    zreturn exec(const char* sql)
    {
        return run([&] { return zpi_exec_direct(stmt_, const_cast<char*>(sql)); });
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
    /* The name of result column 1 and the column count. */
    std::string first_column(int16_t* count)
    {
        char name[64] = {};
        szint2 len = 0;
        EXPECT_EQ(zpi_desc_column(stmt_, 1, name, sizeof name, &len, nullptr, nullptr, nullptr, nullptr),
                  ZSQL_SUCCESS);
        *count = static_cast<int16_t>(st()->ird.count);
        return name;
    }
    /* Column 1 of the next row as text. */
    std::string next_text()
    {
        char buf[32] = {};
        slength len = 0;
        EXPECT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS) << first_code();
        EXPECT_EQ(run([&] { return zpi_get_data(stmt_, 1, ZSQL_C_NCHAR, buf, sizeof buf, &len); }),
                  ZSQL_SUCCESS);
        return buf;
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

TEST_F(ResultsPeer, OneTextsStatementsAreSuccessiveResults)
{
    start_sql_peer(kResultsTable);
    ASSERT_EQ(exec("SELECT id FROM r WHERE id <= 2; UPDATE r SET name = 'u' WHERE id > 8;"
                   " SELECT name FROM r WHERE id = 9"),
              ZSQL_SUCCESS);
    EXPECT_EQ(st()->last_result, 0) << "results follow";
    EXPECT_EQ(next_text(), "1");

    /* The change between the queries: no columns, its count. */
    ASSERT_EQ(run([&] { return zpi_more_results(stmt_); }), ZSQL_SUCCESS) << first_code();
    EXPECT_EQ(st()->ird.count, 0);
    EXPECT_EQ(st()->cursor_open, 0);
    EXPECT_EQ(row_count(), 2);

    ASSERT_EQ(run([&] { return zpi_more_results(stmt_); }), ZSQL_SUCCESS) << first_code();
    int16_t cols = 0;
    EXPECT_EQ(first_column(&cols), "name");
    EXPECT_EQ(cols, 1);
    EXPECT_EQ(next_text(), "u");

    /* The server's 111 ends the results without a record; the next call
       sends nothing. */
    ASSERT_EQ(run([&] { return zpi_more_results(stmt_); }), ZSQL_NO_DATA);
    EXPECT_EQ(st()->diag.count, 0);
    EXPECT_EQ(st()->last_result, 1);
    EXPECT_EQ(st()->cursor_open, 0);
    EXPECT_EQ(lines_of("MORE_RESULT"), 3u);
    EXPECT_EQ(run([&] { return zpi_more_results(stmt_); }), ZSQL_NO_DATA);
    EXPECT_EQ(lines_of("MORE_RESULT"), 3u);

    /* Two queries: 0 with the second described, then 100 after the
       server's 111, then 100 without a message. */
    ASSERT_EQ(exec("SELECT id FROM r WHERE id = 4; SELECT name, id FROM r WHERE id = 6"), ZSQL_SUCCESS);
    EXPECT_EQ(next_text(), "4");
    ASSERT_EQ(run([&] { return zpi_more_results(stmt_); }), ZSQL_SUCCESS);
    EXPECT_EQ(first_column(&cols), "name");
    EXPECT_EQ(cols, 2);
    EXPECT_EQ(next_text(), "n6");
    EXPECT_EQ(run([&] { return zpi_more_results(stmt_); }), ZSQL_NO_DATA);
    EXPECT_EQ(run([&] { return zpi_more_results(stmt_); }), ZSQL_NO_DATA);
    EXPECT_EQ(lines_of("MORE_RESULT"), 5u);
}

/* The login answer only says whether the server takes a fetch package
   size; each FETCH asks for the client's own size (its default, or what
   the statement set), so 300 rows of 80 characters come in a few
   exchanges, not one per kilobyte. */
TEST_F(ResultsPeer, FetchesAskForTheClientsPackageSizeWhateverTheLoginAnswerSays)
{
    struct Case {
        uint32_t granted;  /* the login answer's word */
        intptr_t set;      /* KiB set on the statement; 0 leaves it */
        uint32_t want;     /* the size each FETCH carries */
    };
    /* The client's own size is 512 KiB. */
    for (const Case& c : {Case{1, 0, 512}, Case{7, 0, 512}, Case{1, 100, 100}, Case{0, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.granted) + " " + std::to_string(c.set));
        std::remove(dir_.file("data.db").c_str());
        start_sql_peer("CREATE TABLE big(id INT, t VARCHAR(80));"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
                       " INSERT INTO big SELECT i, printf('%080d', i) FROM n;",
                       [&](ziz_peer::Script& s) { s.fetch_pkg = c.granted; });
        szint4 size = -1;
        ASSERT_EQ(zpi_get_stmt_attr(stmt_, ZSQL_ATTR_FETCH_PACKAGE_SIZE, &size, 0, nullptr), ZSQL_SUCCESS);
        EXPECT_EQ(static_cast<uint32_t>(size), c.granted == 0 ? 0u : 512u);
        if (c.set != 0)
            set_attr(ZSQL_ATTR_FETCH_PACKAGE_SIZE, c.set);
        ASSERT_EQ(exec("SELECT id, t FROM big ORDER BY id"), ZSQL_SUCCESS);
        int rows = 0;
        zreturn rc = ZSQL_SUCCESS;
        while ((rc = run([&] { return zpi_fetch(stmt_, nullptr); })) == ZSQL_SUCCESS)
            ++rows;
        EXPECT_EQ(rc, ZSQL_NO_DATA) << first_code();
        EXPECT_EQ(rows, 300);
        const size_t fetches = lines_of("CMD_FETCH");
        EXPECT_GE(fetches, 1u);
        EXPECT_EQ(lines_of("pkg=" + std::to_string(c.want) + " "), fetches);
        if (c.want != 0) {
            EXPECT_LE(fetches, 3u);
        }
        EXPECT_EQ(zpi_free_stmt(stmt_), ZSQL_SUCCESS);
        stmt_ = nullptr;
        TearDown();
        SetUp();
    }
}

TEST_F(ResultsPeer, ACallOverThreeRowsHandsOutItsStreamedOutputResults)
{
    ziz_peer::Procedure proc;
    proc.name = "p_stream";
    proc.dirs = {0, 1};
    proc.outputs = {{"o1", "o2", "o3"}};
    proc.query = "SELECT id FROM r WHERE id <= 2";
    start_sql_peer(kResultsTable, [&](ziz_peer::Script& s) { s.procedures = {proc}; });
    ASSERT_EQ(run([&] { return zpi_prepare(stmt_, const_cast<char*>("CALL p_stream(?, ?)")); }),
              ZSQL_SUCCESS);
    int32_t in[3] = {1, 2, 3};
    char out[3][8] = {};
    slength out_len[3] = {};
    set_attr(ZSQL_ATTR_PARAMSET_SIZE, 3);
    ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, ZSQL_INT, 0, 0, in, 0, nullptr),
              ZSQL_SUCCESS);
    ASSERT_EQ(zpi_bind_param(stmt_, 2, ZSQL_PARAM_OUTPUT_STREAM, ZSQL_C_NCHAR, ZSQL_VARCHAR, 8, 0, out, 8,
                             out_len),
              ZSQL_SUCCESS);
    ASSERT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_SUCCESS) << first_code();
    EXPECT_EQ(st()->out_streamed, 1);
    EXPECT_EQ(st()->out_result_cnt, 3u);
    EXPECT_EQ(out[0][0], '\0') << "streamed values wait to be asked for";
    EXPECT_EQ(next_text(), "1");

    /* After the call's result set: output results 1, 2 and 3, then the
       end; only the first call asks the server. */
    struct Step {
        zreturn rc;
        int32_t index;
    };
    for (const Step& step : {Step{ZSQL_PARAM_DATA_AVAILABLE, 1}, Step{ZSQL_PARAM_DATA_AVAILABLE, 2},
                             Step{ZSQL_PARAM_DATA_AVAILABLE, 3}, Step{ZSQL_NO_DATA, 4}}) {
        EXPECT_EQ(run([&] { return zpi_more_results(stmt_); }), step.rc) << step.index;
        EXPECT_EQ(st()->out_result_idx, step.index);
        if (step.rc != ZSQL_PARAM_DATA_AVAILABLE)
            continue;
        /* Each output result's value from the copy the answer left, read
           by get data once parameter data has handed the parameter out,
           and only that parameter. */
        char value[8] = {};
        slength len = 0;
        EXPECT_EQ(zpi_get_data(stmt_, 2, ZSQL_C_NCHAR, value, sizeof value, &len), ZSQL_ERROR);
        EXPECT_EQ(first_code(), -70045) << "nothing handed out yet";
        zpointer bound = nullptr;
        ASSERT_EQ(run([&] { return zpi_param_data(stmt_, &bound); }), ZSQL_PARAM_DATA_AVAILABLE) << first_code();
        EXPECT_EQ(bound, static_cast<zpointer>(out));
        EXPECT_EQ(zpi_get_data(stmt_, 1, ZSQL_C_NCHAR, value, sizeof value, &len), ZSQL_ERROR);
        EXPECT_EQ(first_code(), -70045) << "an input parameter";
        /* In two pieces: "o" and the digit, then the end. */
        EXPECT_EQ(zpi_get_data(stmt_, 2, ZSQL_C_NCHAR, value, 2, &len), ZSQL_SUCCESS_WITH_INFO) << first_code();
        EXPECT_EQ(std::string(value), "o");
        EXPECT_EQ(len, 2);
        EXPECT_EQ(zpi_get_data(stmt_, 2, ZSQL_C_NCHAR, value, sizeof value, &len), ZSQL_SUCCESS) << first_code();
        EXPECT_EQ(std::string(value), std::to_string(step.index));
        EXPECT_EQ(len, 1);
        EXPECT_EQ(zpi_get_data(stmt_, 2, ZSQL_C_NCHAR, value, sizeof value, &len), ZSQL_NO_DATA);
        EXPECT_EQ(zpi_get_output_data(st(), 2, ZSQL_C_NCHAR, value, sizeof value, &len, nullptr), ZSQL_NO_DATA);
        /* No other streamed parameter in this output result. */
        EXPECT_EQ(run([&] { return zpi_param_data(stmt_, &bound); }), ZSQL_SUCCESS) << first_code();
    }
    EXPECT_EQ(lines_of("MORE_RESULT"), 1u);
    EXPECT_EQ(st()->cursor_open, 0);
}

/* A BLOB whose value the server keeps out of row: "HEAD", 4,000 times
   "abcdefghij", "TAIL". */
constexpr char kResultsLob[] =
    "CREATE TABLE lo(id INT, b BLOB);"
    "INSERT INTO lo VALUES(1, CAST('HEAD' || replace(printf('%.*c', 4000, 'x'), 'x', 'abcdefghij') || 'TAIL'"
    " AS BLOB));";

TEST_F(ResultsPeer, AnOutputLobKeptOutOfRowIsReadFromTheServerPieceByPiece)
{
    std::string want = "HEAD";
    for (int i = 0; i < 4000; ++i)
        want += "abcdefghij";
    want += "TAIL";
    ziz_peer::Procedure proc;
    proc.name = "p_lob";
    proc.dirs = {1};
    proc.types = {12};
    start_sql_peer(kResultsLob, [&](ziz_peer::Script& s) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dir_.file("data.db").c_str(), &db), SQLITE_OK);
        const ziz_peer::LobSource src = ziz_peer::lob_source(db, "main", "lo", "b");
        sqlite3_close(db);
        ASSERT_TRUE(src.found);
        /* Two output results: the value and a NULL. */
        proc.outputs = {{ziz_peer::lob_outrow_image(src, 1, want.size(), true, s.protocol), std::nullopt}};
        s.procedures = {proc};
    });
    ASSERT_EQ(run([&] { return zpi_prepare(stmt_, const_cast<char*>("CALL p_lob(?)")); }), ZSQL_SUCCESS);
    uint8_t bound[8] = {};
    slength bound_len[2] = {};
    set_attr(ZSQL_ATTR_PARAMSET_SIZE, 2);
    ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_OUTPUT_STREAM, ZSQL_C_BINARY, 12, 0, 0, bound, 4, bound_len),
              ZSQL_SUCCESS);
    ASSERT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_SUCCESS) << first_code();
    ASSERT_EQ(run([&] { return zpi_more_results(stmt_); }), ZSQL_PARAM_DATA_AVAILABLE);

    /* 40,008 bytes into 15,000: the length left before each piece, the
       bytes of the piece, the end; each piece a read on the server. */
    struct Piece {
        zreturn rc;
        slength len;
        slength written;
    };
    const Piece pieces[] = {{ZSQL_SUCCESS_WITH_INFO, 40008, 15000},
                            {ZSQL_SUCCESS_WITH_INFO, 25008, 15000},
                            {ZSQL_SUCCESS, 10008, 10008},
                            {ZSQL_NO_DATA, -7, -7}};
    std::string got;
    for (const Piece& p : pieces) {
        std::vector<char> buf(15000);
        slength len = -7;
        slength written = -7;
        EXPECT_EQ(run([&] {
                      return zpi_get_output_data(st(), 1, ZSQL_C_BINARY, buf.data(), 15000, &len, &written);
                  }),
                  p.rc)
            << first_code();
        EXPECT_EQ(len, p.len);
        EXPECT_EQ(written, p.written);
        if (p.rc != ZSQL_NO_DATA && written > 0)
            got.append(buf.data(), static_cast<size_t>(written));
    }
    EXPECT_TRUE(got == want) << got.size();
    EXPECT_GE(lines_of("GET_DATA"), 1u);

    /* The second output result: NULL, without any exchange. */
    const size_t reads = lines_of("GET_DATA");
    ASSERT_EQ(run([&] { return zpi_more_results(stmt_); }), ZSQL_PARAM_DATA_AVAILABLE);
    slength len = 0;
    char one[4];
    EXPECT_EQ(zpi_get_output_data(st(), 1, ZSQL_C_BINARY, one, sizeof one, &len, nullptr), ZSQL_SUCCESS);
    EXPECT_EQ(len, ZSQL_NULL_DATA);
    EXPECT_EQ(lines_of("GET_DATA"), reads);
}

TEST_F(ResultsPeer, AsynchronousMoreResultsAnswerStillExecutingUntilTheAnswerIsRead)
{
    ziz_peer::Rule late;
    late.cmd = CMD_MORE_RESULT;
    late.nth = 1;
    late.act = ziz_peer::Rule::Act::Late;
    late.ms = 300;
    start_sql_peer(kResultsTable, [&](ziz_peer::Script& s) { s.rules.push_back(late); });
    ASSERT_EQ(exec("SELECT id FROM r WHERE id = 1; SELECT name FROM r WHERE id = 2"), ZSQL_SUCCESS);
    set_attr(ZSQL_ATTR_ASYNC_ENABLE, 1);
    EXPECT_EQ(run([&] { return zpi_more_results(stmt_); }), ZSQL_STILL_EXECUTING);
    /* Meanwhile other calls on the statement are out of sequence. */
    EXPECT_EQ(zpi_fetch(stmt_, nullptr), ZSQL_ERROR);
    EXPECT_EQ(first_code(), -70026);
    zreturn rc = ZSQL_STILL_EXECUTING;
    ASSERT_TRUE(ziz_test::wait_until([&] {
        rc = zpi_more_results(stmt_);
        return rc != ZSQL_STILL_EXECUTING;
    }));
    ASSERT_EQ(rc, ZSQL_SUCCESS) << first_code();
    EXPECT_EQ(next_text(), "n2");
    ASSERT_TRUE(ziz_test::wait_until([&] {
        rc = zpi_more_results(stmt_);
        return rc != ZSQL_STILL_EXECUTING;
    }));
    EXPECT_EQ(rc, ZSQL_NO_DATA);
    EXPECT_EQ(lines_of("MORE_RESULT"), 2u);
    EXPECT_EQ(st()->async_op, 0);
}

TEST_F(ResultsPeer, ClosingTellsTheServerOnlyWhileItHoldsRows)
{
    struct Case {
        const char* what;
        bool held;        /* the server holds the total back */
        bool fetch_all;   /* the rows are read to their end first */
        size_t closes;    /* CLOSE_STMT requests sent */
    };
    const Case cases[] = {
        {"rows left on the server", true, false, 1},
        {"every row already read", true, true, 0},
        {"the whole result in the answer", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(dir_.file("data.db").c_str());
        start_sql_peer(kResultsTable, c.held ? std::vector<std::string>{"sql_block=4", "sql_held_total=1"}
                                             : std::vector<std::string>{});
        ASSERT_EQ(exec("SELECT id FROM r"), ZSQL_SUCCESS);
        if (c.fetch_all) {
            zreturn rc = ZSQL_SUCCESS;
            while (rc == ZSQL_SUCCESS)
                rc = run([&] { return zpi_fetch(stmt_, nullptr); });
            ASSERT_EQ(rc, ZSQL_NO_DATA);
        }
        EXPECT_EQ(run([&] { return zpi_close_cursor(stmt_); }), ZSQL_SUCCESS);
        EXPECT_EQ(lines_of("CLOSE_STMT"), c.closes);
        EXPECT_EQ(run([&] { return zpi_close_cursor(stmt_); }), ZSQL_ERROR);
        EXPECT_EQ(first_code(), -70027);
        EXPECT_EQ(lines_of("CLOSE_STMT"), c.closes);
        EXPECT_EQ(zpi_free_stmt(stmt_), ZSQL_SUCCESS);
        stmt_ = nullptr;
        TearDown();
        SetUp();
    }
}

}  // namespace
