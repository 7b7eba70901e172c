/* PREPARE against the protocol test peer running SQLite on a data file the
   test made: the IPD and IRD filled from SQLite's own statements, the
   statement kind, SQLite's refusal as a server error on the statement, and
   the statement id the round trip stamps. */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "../client/english_con.h"
#include "client/zpi_msg.h"
#include "client/zpi_stmt.h"
#include "peer.h"
#include "protocol/msg_prepare.h"
#include "temp_dir.h"
#include "wait.h"
#include <zizorevu/zpi.h>

namespace {

constexpr char kUser[] = "ALICE";
constexpr char kPassword[] = "Secret#2026";

class PreparePeer : public ziz_test::EnglishCon {
protected:
    void SetUp() override
    {
        EnglishCon::SetUp();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dir_.file("data.db").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE emp(id INTEGER, name VARCHAR(40), pay DEC(10,2),"
                               " hired TIMESTAMP, photo BLOB)",
                               nullptr, nullptr, nullptr),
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

    /* One PREPARE exchange: the reader's result, or the round trip's
       failure. */
    int32_t prepare(const char* sql)
    {
        zpi_con* con = c();
        msgbuf* buf = zpi_alloc_con_msgbuf(con);
        if (buf == nullptr)
            return -3;
        int32_t rc = zpi_req_prepare(st(), buf, sql, 0);
        if (rc == 0)
            ziz_test::finishes("the PREPARE", [&] { rc = zpi_msg(con, buf); });
        if (rc >= 0)
            rc = zpi_resp_prepare(st(), buf);
        zpi_release_con_msgbuf(con, buf);
        return rc;
    }

    ziz_test::TempDir dir_;
    std::unique_ptr<ziz_peer::Peer> peer_;
    zhstmt stmt_ = nullptr;
};

TEST_F(PreparePeer, DescriptionsComeFromTheDeclaredColumns)
{
    ASSERT_EQ(prepare("SELECT id, name, pay, hired, photo FROM emp WHERE id > ? AND name <> ?"), 0);
    EXPECT_EQ(st()->diag.fcode, zpi_sqlret2fcode(160));
    EXPECT_EQ(st()->prepared[0], 1);
    ASSERT_EQ(zpi_get_desc_count(&st()->ipd), 2);
    EXPECT_EQ(zpi_desc_ipd_rec(&st()->ipd, 1)->id.dtype.type, 2u);
    EXPECT_EQ(zpi_desc_ipd_rec(&st()->ipd, 2)->id.dtype.length, 8188u);

    struct Col {
        const char* name;
        uint32_t type;
        uint32_t length;
        uint32_t scale;
    };
    const Col want[] = {
        {"id", 7, 4, 0}, {"name", 2, 40, 0}, {"pay", 9, 10, 2}, {"hired", 16, 8, 6},
        {"photo", 12, 0x7FFFFFFF, 0},
    };
    ASSERT_EQ(zpi_get_desc_count(&st()->ird), 5);
    for (uint16_t i = 0; i < 5; ++i) {
        const zpi_ird_rec* r = zpi_desc_ird_rec(&st()->ird, i + 1);
        EXPECT_STREQ(r->id.name, want[i].name);
        EXPECT_STREQ(r->id.table_name, "emp") << want[i].name;
        EXPECT_EQ(r->id.dtype.type, want[i].type) << want[i].name;
        EXPECT_EQ(r->id.dtype.length, want[i].length) << want[i].name;
        EXPECT_EQ(r->id.dtype.scale, want[i].scale) << want[i].name;
    }
    EXPECT_EQ(zpi_desc_ird_rec(&st()->ird, 5)->id.is_lob, 1);
    EXPECT_EQ(zpi_desc_ird_rec(&st()->ird, 2)->id.char_len, 40u);

    /* The peer saw the statement id the allocation gave. */
    const auto lines = peer_->log_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("CMD_PREPARE stmt=" + std::to_string(st()->svr_stmt_id[0])),
              std::string::npos)
        << lines.back();
    EXPECT_NE(lines.back().find("params=2 cols=5"), std::string::npos) << lines.back();
}

TEST_F(PreparePeer, KindsAndRefusals)
{
    ASSERT_EQ(prepare("INSERT INTO emp(id, name) VALUES(?, ?)"), 0);
    EXPECT_EQ(st()->diag.fcode, zpi_sqlret2fcode(157));
    EXPECT_EQ(zpi_get_desc_count(&st()->ird), 0);
    ASSERT_EQ(prepare("UPDATE emp SET pay = 1"), 0);
    EXPECT_EQ(st()->diag.fcode, zpi_sqlret2fcode(159));
    EXPECT_EQ(zpi_get_desc_count(&st()->ipd), 0);

    /* SQLite's refusal: its extended code and text as a server error. */
    EXPECT_EQ(prepare("SELECT wage FROM emp"), -1);
    zpi_diag_rec* rec = zpi_get_diag_nth_rec(&st()->diag, 1);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->code, -(10000 + SQLITE_ERROR));
    EXPECT_STREQ(rec->text, "no such column: wage");
}

}  // namespace
