/* Cursor statements against the SQLite-running peer: an execute answer
   that says the result is the cursor of a statement (107) makes the client
   send that statement's EXECUTE itself, and the rows of that answer become
   the statement's result. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peer.h"
#include "client/zpi_stmt.h"
#include "protocol/msg_hdr.h"
#include "sql_peer.h"
#include <zizorevu/zpi.h>

namespace {

using ziz_test::SqlPeer;

/* An execute answer of kind 201 (function code 43), return code 107, no
   output parameters, no body; the peer puts the request's statement id
   in front. */
const std::vector<uint8_t> kCurStmtAnswer = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // statement, kind, body 0
    0x6b, 0x00, 0x00, 0x00,                                      // 10: code 107
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                          // 14: mode 0
    0xc9, 0x00,                                                  // 20: kind 201
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 22: columns, rows
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 32: no output parameters
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 42
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,              // 52
    0x20, 0x00, 0x00, 0x00,                                      // 60: no transaction
};

class CurStmtPeer : public SqlPeer {
protected:
    /* The peer on t(1, 2, 3), answering the nth EXECUTE2 (0: every one)
       with the cursor statement answer. */
    void cur_start(uint32_t nth)
    {
        ziz_peer::Rule r;
        r.cmd = CMD_EXECUTE2;
        r.nth = nth;
        r.act = ziz_peer::Rule::Act::Fixture;
        r.fixture = kCurStmtAnswer;
        start_sql_peer("CREATE TABLE t(id INT); INSERT INTO t VALUES(1), (2), (3);",
                       [&](ziz_peer::Script& s) { s.rules.push_back(r); });
    }
    long cur_count(const std::string& text) const
    {
        long n = 0;
        for (const std::string& l : peer_->log_lines())
            n += l.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
};

TEST_F(CurStmtPeer, TheNamedStatementsExecuteGivesTheResult)
{
    cur_start(1);
    if (HasFatalFailure())
        return;
    char sql[] = "SELECT id FROM t ORDER BY id";
    zreturn rc = -3;
    ziz_test::finishes("the prepare", [&] { rc = zpi_prepare(stmt_, sql); });
    ASSERT_EQ(rc, ZSQL_SUCCESS);
    ziz_test::finishes("the execution", [&] { rc = zpi_exec(stmt_); });
    ASSERT_EQ(rc, ZSQL_SUCCESS);
    // The first EXECUTE got the cursor answer, the second one the rows.
    EXPECT_EQ(cur_count("EXECUTE2 fixture"), 1);
    EXPECT_EQ(cur_count("EXECUTE2 stmt="), 1);
    // No parameters, forward only, autocommit as the connection's; the
    // named statement (this one) has no cursor yet.
    EXPECT_EQ(cur_count("EXECUTE2 stmt=1 params=0 rows=0 fwd=1 ac=1 pos=0"), 1);
    EXPECT_EQ(st()->ref_cursor_stmt, st());
    EXPECT_EQ(st()->diag.fcode, 1);

    int32_t id = 0;
    int64_t ind = 0;
    ASSERT_EQ(zpi_bind_col(stmt_, 1, ZSQL_C_SLONG, &id, sizeof id, &ind), ZSQL_SUCCESS);
    std::vector<int32_t> got;
    for (int i = 0; i < 5; ++i) {
        ziz_test::finishes("the fetch", [&] { rc = zpi_fetch(stmt_, nullptr); });
        if (rc != ZSQL_SUCCESS)
            break;
        got.push_back(id);
    }
    EXPECT_EQ(rc, ZSQL_NO_DATA);
    EXPECT_EQ(got, (std::vector<int32_t>{1, 2, 3}));
}

/* A statement that already names its cursor statement keeps it; the
   EXECUTE carries that statement's cursor position. */
TEST_F(CurStmtPeer, TheExecuteCarriesTheNamedStatementsPosition)
{
    cur_start(1);
    if (HasFatalFailure())
        return;
    zhstmt ref = nullptr;
    ASSERT_EQ(zpi_alloc_stmt(con_, &ref), ZSQL_SUCCESS);
    char query[] = "SELECT id FROM t ORDER BY id";
    zreturn rc = -3;
    int32_t id = 0;
    int64_t ind = 0;
    ziz_test::finishes("the reference", [&] {
        rc = zpi_exec_direct(ref, query);
        if (rc == ZSQL_SUCCESS)
            rc = zpi_bind_col(ref, 1, ZSQL_C_SLONG, &id, sizeof id, &ind);
        for (int i = 0; i < 2 && rc == ZSQL_SUCCESS; ++i)
            rc = zpi_fetch(ref, nullptr);
    });
    ASSERT_EQ(rc, ZSQL_SUCCESS);
    ASSERT_EQ(id, 2);
    const int64_t pos = zpi_get_cursor_pos(static_cast<zpi_stmt*>(ref)->cursor);
    ASSERT_GT(pos, 0);

    ziz_test::finishes("the prepare", [&] { rc = zpi_prepare(stmt_, query); });
    ASSERT_EQ(rc, ZSQL_SUCCESS);
    st()->ref_cursor_stmt = static_cast<zpi_stmt*>(ref);
    ziz_test::finishes("the execution", [&] { rc = zpi_exec(stmt_); });
    EXPECT_EQ(rc, ZSQL_SUCCESS);
    EXPECT_EQ(cur_count("params=0 rows=0 fwd=1 ac=1 pos=" + std::to_string(pos)), 1);
    EXPECT_EQ(st()->ref_cursor_stmt, static_cast<zpi_stmt*>(ref));
    EXPECT_EQ(zpi_free_stmt(ref), ZSQL_SUCCESS);
}

/* A server whose cursor statement's answer names a cursor statement
   again is not followed further: the execution fails after two EXECUTEs
   instead of looping. */
TEST_F(CurStmtPeer, ACursorStatementIsFollowedOnce)
{
    cur_start(0);
    if (HasFatalFailure())
        return;
    char sql[] = "SELECT id FROM t";
    zreturn rc = -3;
    ziz_test::finishes("the prepare", [&] { rc = zpi_prepare(stmt_, sql); });
    ASSERT_EQ(rc, ZSQL_SUCCESS);
    ziz_test::finishes("the execution", [&] { rc = zpi_exec(stmt_); });
    EXPECT_EQ(rc, ZSQL_ERROR);
    EXPECT_EQ(cur_count("EXECUTE2 fixture"), 2);
    ASSERT_GE(st()->diag.count, 1);
    EXPECT_EQ(zpi_get_diag_nth_rec(&st()->diag, 1)->code, -70101);
}

}  // namespace
