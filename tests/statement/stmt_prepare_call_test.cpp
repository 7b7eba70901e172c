/* zpi_prepare and zpi_prepare2 against the test peer running SQLite: the
   server prepare and its descriptions, the deferred prepare that sends
   nothing, its fallback to the server for a text it cannot describe, and
   zpi_prepare2 that never defers. The peer's log counts the PREPAREs. */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <string>

#include "../client/english_con.h"
#include "client/zpi_stmt.h"
#include "peer.h"
#include "temp_dir.h"
#include "wait.h"
#include <zizorevu/zpi.h>

namespace {

constexpr char kUser[] = "ALICE";
constexpr char kPassword[] = "Secret#2026";

class PrepareCall : public ziz_test::EnglishCon {
protected:
    void SetUp() override
    {
        EnglishCon::SetUp();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dir_.file("data.db").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(a INTEGER, b VARCHAR(20))", nullptr, nullptr,
                               nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        ziz_peer::Script s;
        s.server_status = 4;
        s.users = {{kUser, kPassword}};
        std::string error;
        ASSERT_TRUE(ziz_peer::apply_option("sql_db=" + dir_.file("data.db"), &s, &error)) << error;
        peer_ = std::make_unique<ziz_peer::Peer>(std::move(s));
        ASSERT_TRUE(peer_->start(&error)) << error;
        const std::string target = "127.0.0.1:" + std::to_string(peer_->port());
        zreturn rc = -3;
        ziz_test::finishes("the login", [&] {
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
    long prepares() const
    {
        const auto lines = peer_->log_lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("CMD_PREPARE") != std::string::npos;
        });
    }
    zreturn prepare(const char* sql, bool second = false)
    {
        zreturn rc = -3;
        ziz_test::finishes("the prepare", [&] {
            rc = second ? zpi_prepare2(stmt_, const_cast<char*>(sql))
                        : zpi_prepare(stmt_, const_cast<char*>(sql));
        });
        return rc;
    }

    ziz_test::TempDir dir_;
    std::unique_ptr<ziz_peer::Peer> peer_;
    zhstmt stmt_ = nullptr;
};

TEST_F(PrepareCall, ServerPrepareDescribes)
{
    ASSERT_EQ(prepare("select a, b from t where a > ?"), 0);
    EXPECT_EQ(prepares(), 1);
    EXPECT_EQ(st()->prepared[0], 1);
    EXPECT_EQ(st()->prepared_local, 0);
    EXPECT_EQ(zpi_get_desc_count(&st()->ird), 2);
    EXPECT_EQ(zpi_get_desc_count(&st()->ipd), 1);

    EXPECT_EQ(prepare("select wage from t"), -1);
    EXPECT_EQ(prepares(), 2);
    zpi_diag_rec* rec = zpi_get_diag_nth_rec(&st()->diag, 1);
    ASSERT_NE(rec, nullptr);
    EXPECT_STREQ(rec->text, "no such column: wage");
}

TEST_F(PrepareCall, DeferredPrepareSendsNothingUnlessItMust)
{
    c()->conf.prepare_opt = 1;
    ASSERT_EQ(prepare("insert into t values (?, :b)"), 0);
    EXPECT_EQ(prepares(), 0);
    EXPECT_EQ(st()->prepared_local, 1);
    EXPECT_EQ(zpi_get_desc_count(&st()->ipd), 2);

    /* A lone ":" cannot be described here: one server PREPARE, whose
       refusal the call reports. */
    EXPECT_EQ(prepare("select a from t where b = :"), -1);
    EXPECT_EQ(prepares(), 1);
    EXPECT_EQ(st()->prepared_local, 0);

    /* zpi_prepare2 never defers. */
    ASSERT_EQ(prepare("insert into t values (?, ?)", true), 0);
    EXPECT_EQ(prepares(), 2);
    EXPECT_EQ(st()->prepared[0], 1);
    EXPECT_EQ(zpi_get_desc_count(&st()->ipd), 2);
}

}  // namespace
