/* Asynchronous execution against the SQLite-running peer, whose answer to
   the execution comes late: the call answers "still executing" until the
   answer is read, and meanwhile a second thread's calls on the statement,
   the connection and another statement of it are refused with -70026,
   nothing of them reaching the server. */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "peer.h"
#include "protocol/msg_hdr.h"
#include "sql_peer.h"
#include <zizorevu/zpi.h>

namespace {

using ziz_test::SqlPeer;

class AsyncPeer : public SqlPeer {
protected:
    static int32_t async_code(szint2 type, zhandle h)
    {
        szint4 code = 0;
        char text[256];
        szint2 len = 0;
        if (zpi_get_diag_rec(type, h, 1, &code, text, sizeof text, &len) != ZSQL_SUCCESS)
            return 0;
        return code;
    }
    long async_count(const std::string& text) const
    {
        long n = 0;
        for (const std::string& l : peer_->log_lines())
            n += l.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
};

TEST_F(AsyncPeer, SecondThreadsCallsWaitForTheAnswer)
{
    // The execution's answer leaves the peer 300 ms late, so the call that
    // sends it always finds nothing to read yet.
    ziz_peer::Rule late;
    late.cmd = CMD_PREPARE;
    late.nth = 1;
    late.act = ziz_peer::Rule::Act::Late;
    late.ms = 300;
    start_sql_peer("CREATE TABLE t(id INT);", [&](ziz_peer::Script& s) { s.rules.push_back(late); });
    if (HasFatalFailure())
        return;
    zhstmt other = nullptr;
    ASSERT_EQ(zpi_alloc_stmt(con_, &other), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_set_stmt_attr(stmt_, ZSQL_ATTR_ASYNC_ENABLE, reinterpret_cast<zpointer>(1), 0),
              ZSQL_SUCCESS);
    char insert[] = "INSERT INTO t VALUES(7)";
    zreturn rc = -3;
    ziz_test::finishes("the first call", [&] { rc = zpi_exec_direct(stmt_, insert); });
    ASSERT_EQ(rc, ZSQL_STILL_EXECUTING);

    struct Seen {
        zreturn rc;
        int32_t code;
    };
    std::vector<Seen> seen;
    std::thread second([&] {
        char select[] = "SELECT id FROM t";
        const zreturn p = zpi_prepare(stmt_, select);
        seen.push_back({p, async_code(ZSQL_HANDLE_STMT, stmt_)});
        const zreturn c = zpi_commit(con_);
        seen.push_back({c, async_code(ZSQL_HANDLE_DBC, con_)});
        const zreturn o = zpi_exec_direct(other, select);
        seen.push_back({o, async_code(ZSQL_HANDLE_STMT, other)});
    });
    second.join();
    ASSERT_EQ(seen.size(), 3u);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.rc, ZSQL_ERROR);
        EXPECT_EQ(s.code, -70026);
    }
    EXPECT_EQ(async_count("sql=SELECT"), 0);
    EXPECT_EQ(async_count("COMMIT"), 0);

    // The first thread calls again until the answer is read.
    ziz_test::finishes("the asynchronous execution", [&] {
        do {
            rc = zpi_exec_direct(stmt_, insert);
        } while (rc == ZSQL_STILL_EXECUTING);
    });
    EXPECT_EQ(rc, ZSQL_SUCCESS);
    EXPECT_EQ(async_count("sql=INSERT"), 1);
    EXPECT_EQ(st()->diag.row_count, 1);

    // Once it is done, the others run.
    char count[] = "SELECT count(*) FROM t";
    ziz_test::finishes("the other statement", [&] { rc = zpi_exec_direct(other, count); });
    EXPECT_EQ(rc, ZSQL_SUCCESS);
    EXPECT_EQ(async_count("sql=SELECT count"), 1);
    EXPECT_EQ(zpi_free_stmt(other), ZSQL_SUCCESS);
}

}  // namespace
