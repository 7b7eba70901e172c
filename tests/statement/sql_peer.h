/* What the statement tests against the SQLite-running test peer share: a
   data file made with the test's own tables, the peer serving it, a login
   and one statement, all released at the end. */
#ifndef ZIZ_TESTS_STATEMENT_SQL_PEER_H
#define ZIZ_TESTS_STATEMENT_SQL_PEER_H

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../client/english_con.h"
#include "client/zpi_msg.h"
#include "client/zpi_stmt.h"
#include "peer.h"
#include "protocol/msg_exec.h"
#include "protocol/msg_prepare.h"
#include "temp_dir.h"
#include "wait.h"
#include <zizorevu/zpi.h>

namespace ziz_test {

/* A PREPARE that executes too on the statement's connection, read as an
   execute answer: the reader's result, or the round trip's failure. */
inline int32_t direct_exec(zpi_stmt* stmt, const char* sql)
{
    zpi_con* con = stmt->con;
    msgbuf* buf = zpi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return -3;
    int32_t rc = zpi_req_prepare(stmt, buf, sql, 1);
    if (rc == 0)
        finishes("the execution", [&] { rc = zpi_msg(con, buf); });
    if (rc >= 0)
        rc = zpi_resp_exec(stmt, buf);
    zpi_release_con_msgbuf(con, buf);
    return rc;
}

class SqlPeer : public EnglishCon {
protected:
    static constexpr char kUser[] = "ALICE";
    static constexpr char kPassword[] = "Secret#2026";

    /* Creates the data file with the given statements, starts the peer on
       it (with the script options given, or the script changed by a
       function), logs in and allocates the statement. */
    void start_sql_peer(const char* create_sql, const std::vector<std::string>& options = {})
    {
        start_sql_peer_with(create_sql, options, {});
    }
    void start_sql_peer(const char* create_sql, const std::function<void(ziz_peer::Script&)>& tweak)
    {
        start_sql_peer_with(create_sql, {}, tweak);
    }
    void start_sql_peer_with(const char* create_sql, const std::vector<std::string>& options,
                             const std::function<void(ziz_peer::Script&)>& tweak)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dir_.file("data.db").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, create_sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        ziz_peer::Script s;
        s.server_status = 4;
        s.users = {{kUser, kPassword}};
        if (tweak)
            tweak(s);
        std::string error;
        ASSERT_TRUE(ziz_peer::apply_option("sql_db=" + dir_.file("data.db"), &s, &error)) << error;
        for (const std::string& o : options)
            ASSERT_TRUE(ziz_peer::apply_option(o, &s, &error)) << error;
        peer_ = std::make_unique<ziz_peer::Peer>(std::move(s));
        ASSERT_TRUE(peer_->start(&error)) << error;
        const std::string target = "127.0.0.1:" + std::to_string(peer_->port());
        zreturn rc = -3;
        finishes("the login", [&] {
            rc = zpi_login(con_, const_cast<char*>(target.c_str()), const_cast<char*>(kUser),
                           const_cast<char*>(kPassword));
        });
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(zpi_alloc_stmt(con_, &stmt_), ZSQL_SUCCESS);
    }
    void TearDown() override
    {
        if (stmt_ != nullptr) {
            EXPECT_EQ(zpi_free_stmt(stmt_), ZSQL_SUCCESS);
        }
        EnglishCon::TearDown();
        peer_.reset();
    }
    zpi_stmt* st() const { return static_cast<zpi_stmt*>(stmt_); }
    /* A call on the connection under the bounded wait: its answer. */
    zreturn run(const std::function<zreturn()>& call)
    {
        zreturn rc = -3;
        finishes("the call", [&] { rc = call(); });
        return rc;
    }
    void set_attr(szint4 attr, intptr_t v)
    {
        ASSERT_EQ(zpi_set_stmt_attr(stmt_, attr, reinterpret_cast<zpointer>(v), 0), ZSQL_SUCCESS);
    }

    TempDir dir_;
    std::unique_ptr<ziz_peer::Peer> peer_;
    zhstmt stmt_ = nullptr;
};

}  // namespace ziz_test

#endif
