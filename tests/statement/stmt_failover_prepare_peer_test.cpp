/* Statements across a server switch: the first server's answer asks the
   connection to move to a second server (both serve the same SQLite
   file); at the next exchange the connection logs in there and every
   statement gets a new server statement, the prepared ones prepared
   again, so that they execute on the second server with their results. */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/zpi_svr_list.h"
#include "fetch_ids.h"
#include "peer.h"
#include "protocol/msg_hdr.h"
#include "sql_peer.h"
#include <zizorevu/zpi.h>

namespace {

using ziz_test::SqlPeer;

class FoPrepPeer : public SqlPeer {
protected:
    void TearDown() override
    {
        for (zhstmt h : fo_more_)
            EXPECT_EQ(zpi_free_stmt(h), ZSQL_SUCCESS);
        SqlPeer::TearDown();
        fo_second_.reset();
    }

    /* The data file, the second server on it, then the first one whose
       nth PREPARE answer carries the switch to the second; the
       connection's server list names both. */
    void fo_start(uint32_t switch_at, bool named)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dir_.file("data.db").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE t(id INT, name VARCHAR(20));"
                               "INSERT INTO t VALUES(1, 'ann'), (2, 'bob'), (3, 'cy'), (4, 'dee');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        ziz_peer::Script s;
        s.server_status = 4;
        s.users = {{kUser, kPassword}};
        std::string error;
        ASSERT_TRUE(ziz_peer::apply_option("sql_db=" + dir_.file("data.db"), &s, &error)) << error;
        fo_second_ = std::make_unique<ziz_peer::Peer>(std::move(s));
        ASSERT_TRUE(fo_second_->start(&error)) << error;
        const uint16_t second_port = fo_second_->port();
        ziz_peer::Rule r;
        r.cmd = CMD_PREPARE;
        r.nth = switch_at;
        r.act = ziz_peer::Rule::Act::Switch;
        if (named)
            r.text = "127.0.0.1:" + std::to_string(second_port);
        start_sql_peer("SELECT 1", [&](ziz_peer::Script& first) { first.rules.push_back(r); });
        if (HasFatalFailure())
            return;
        zpi_con* con = st()->con;
        zpi_reset_con_svc(&con->svr_lst);
        snprintf(con->svr_lst.name, sizeof con->svr_lst.name, "fo_list_%p", static_cast<void*>(con));
        for (const uint16_t port : {peer_->port(), second_port})
            ASSERT_EQ(zpi_set_ip_info(&con->svr_lst, "127.0.0.1", port, port), 70000);
        // A failover walk starts at the second server.
        con->conf.ep_selector = 2;
    }
    zhstmt fo_new_stmt()
    {
        zhstmt h = nullptr;
        EXPECT_EQ(zpi_alloc_stmt(con_, &h), ZSQL_SUCCESS);
        fo_more_.push_back(h);
        return h;
    }
    zreturn fo_run(const std::function<zreturn()>& call)
    {
        zreturn rc = -3;
        ziz_test::finishes("the call", [&] { rc = call(); });
        return rc;
    }
    /* The ids a statement's result gives, fetched one row at a time. */
    std::vector<int32_t> fo_ids(zhstmt h) { return ziz_test::fetch_ids(h); }
    static long fo_count(const ziz_peer::Peer& p, const std::string& text)
    {
        long n = 0;
        for (const std::string& l : p.log_lines())
            n += l.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

    std::unique_ptr<ziz_peer::Peer> fo_second_;
    std::vector<zhstmt> fo_more_;

    void fo_check(bool named);
};

/* Three statements: two prepared on the first server (the second prepare's
   answer asks for the switch, to a named server or through the failover
   walk), one never prepared. The first execution after it moves the
   connection; both prepared statements run on the second server without
   being prepared again by the application, and the unprepared one stays
   usable. */
void FoPrepPeer::fo_check(bool named)
{
    fo_start(2, named);
    if (HasFatalFailure())
        return;
    zhstmt names = fo_new_stmt();
    zhstmt plain = fo_new_stmt();
    ASSERT_EQ(fo_run([&] { return zpi_prepare2(names, const_cast<char*>("SELECT id FROM t WHERE id < 3 ORDER BY id")); }),
              ZSQL_SUCCESS);
    ASSERT_EQ(fo_run([&] { return zpi_prepare2(stmt_, const_cast<char*>("SELECT id FROM t WHERE id > 2 ORDER BY id DESC")); }),
              ZSQL_SUCCESS);
    EXPECT_EQ(st()->con->switch_requested, 1);
    EXPECT_EQ(fo_count(*peer_, "CMD_PREPARE"), 2);
    EXPECT_EQ(fo_second_->logins(), 0u);

    const zreturn moved = fo_run([&] { return zpi_exec(stmt_); });
    EXPECT_TRUE(moved == ZSQL_SUCCESS || moved == ZSQL_SUCCESS_WITH_INFO) << moved;
    EXPECT_EQ(st()->con->switch_requested, 0);
    EXPECT_EQ(fo_second_->logins(), 1u);
    EXPECT_EQ(fo_ids(stmt_), (std::vector<int32_t>{4, 3}));

    const zreturn other = fo_run([&] { return zpi_exec(names); });
    EXPECT_EQ(other, ZSQL_SUCCESS);
    EXPECT_EQ(fo_ids(names), (std::vector<int32_t>{1, 2}));
    /* Both were prepared on the second server by the switch itself. */
    EXPECT_EQ(fo_count(*fo_second_, "CMD_PREPARE"), 2);

    const zreturn direct = fo_run([&] { return zpi_exec_direct(plain, const_cast<char*>("SELECT id FROM t WHERE id = 2")); });
    EXPECT_EQ(direct, ZSQL_SUCCESS);
    EXPECT_EQ(fo_ids(plain), (std::vector<int32_t>{2}));

    /* Nothing executed on the first server. */
    EXPECT_EQ(fo_count(*peer_, "EXEC"), 0);
    EXPECT_EQ(fo_count(*peer_, "CMD_PREPARE"), 2);
}

TEST_F(FoPrepPeer, PreparedStatementsExecuteOnTheNamedServer)
{
    fo_check(true);
}

TEST_F(FoPrepPeer, PreparedStatementsExecuteOnTheServerTheWalkFinds)
{
    fo_check(false);
}

}  // namespace
