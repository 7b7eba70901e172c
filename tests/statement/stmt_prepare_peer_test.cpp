/* PREPARE against the protocol test peer running SQLite on a data file the
   test made: the IPD and IRD filled from SQLite's own statements, the
   statement kind, SQLite's refusal as a server error on the statement, and
   the statement id the round trip stamps. */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "../client/english_con.h"
#include "client/zpi_msg.h"
#include "client/zpi_stmt.h"
#include "peer.h"
#include "protocol/msg_exec.h"
#include "sql_peer.h"
#include "protocol/msg_prepare.h"
#include "statement/zpi_cursor.h"
#include "hex_fixture.h"
#include "temp_dir.h"
#include "wait.h"
#include <zizorevu/zpi.h>

namespace {

// Runs the client library's PREPARE and prepare-and-execute calls over loopback against a peer
// that answers from an SQLite file. The fixture creates the file and its emp table, starts the
// peer on it, logs in and allocates one statement. Tests then send SQL through prepare() or
// direct() and look at what the answer left in that statement: descriptors, diagnostics and
// cursor. Effects are cross-checked from outside, by a second SQLite connection to the same file
// and by the peer's log. A derived fixture swaps the peer's first PREPARE answer for bytes read
// from a file.
constexpr char kPrepareUser[] = "ALICE";
constexpr char kPreparePassword[] = "Secret#2026";

class PreparePeer : public ziz_test::EnglishCon {
protected:
    /* Options added to the peer's script. */
    virtual std::vector<std::string> options() const { return {}; }
    // The order matters: the table must exist before the peer serves the file, options must be
    // applied before the script is moved into the peer, and the port is read after start. A failed
    // ASSERT here skips the test body, but gtest still runs TearDown.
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
        s.users = {{kPrepareUser, kPreparePassword}};
        std::string error;
        ASSERT_TRUE(ziz_peer::apply_option("sql_db=" + dir_.file("data.db"), &s, &error)) << error;
        // Called from SetUp and not from a constructor, so a derived class's override is the one
        // that runs, with dir_ already usable.
        for (const std::string& o : options())
            ASSERT_TRUE(ziz_peer::apply_option(o, &s, &error)) << error;
        peer_ = std::make_unique<ziz_peer::Peer>(std::move(s));
        ASSERT_TRUE(peer_->start(&error)) << error;
        const std::string target = "127.0.0.1:" + std::to_string(peer_->port());
        // Starts as a failure value, so the ASSERT below passes only if the login itself stored 0.
        zreturn rc = -3;
        ziz_test::finishes("the login", [&] {
            rc = zpi_login(con_, const_cast<char*>(target.c_str()), const_cast<char*>(kPrepareUser),
                           const_cast<char*>(kPreparePassword));
        });
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(zpi_alloc_stmt(con_, &stmt_), ZSQL_SUCCESS);
    }
    void TearDown() override
    {
        // Null when SetUp stopped before the allocation.
        if (stmt_ != nullptr) {
            EXPECT_EQ(zpi_free_stmt(stmt_), ZSQL_SUCCESS);
        }
        EnglishCon::TearDown();
        // The peer goes last, so that anything the statement's release or the base's teardown
        // still sends finds it running.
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
        // The final 0 asks for preparation without execution. A request that could not be built is
        // not sent, and its negative code goes straight to the caller.
        int32_t rc = zpi_req_prepare(st(), buf, sql, 0);
        if (rc == 0)
            ziz_test::finishes("the PREPARE", [&] { rc = zpi_msg(con, buf); });
        if (rc >= 0)
            rc = zpi_resp_prepare(st(), buf);
        // Reached on success and failure alike once the buffer exists. Tests read descriptors and
        // diagnostics after this point, so they use what the reader stored in the statement, not
        // the buffer.
        zpi_release_con_msgbuf(con, buf);
        return rc;
    }

    /* A PREPARE that executes too, read as an execute answer. */
    int32_t direct(const char* sql) { return ziz_test::direct_exec(st(), sql); }
    /* Rows of the data file as a fresh SQLite connection sees them. */
    int64_t stored(const char* where)
    {
        sqlite3* db = nullptr;
        // Stays -1 if opening, preparing or stepping fails, so a failed query cannot pass for a
        // count of 0.
        int64_t n = -1;
        if (sqlite3_open(dir_.file("data.db").c_str(), &db) == SQLITE_OK) {
            const std::string q = std::string("SELECT count(*) FROM emp WHERE ") + where;
            sqlite3_stmt* q_st = nullptr;
            if (sqlite3_prepare_v2(db, q.c_str(), -1, &q_st, nullptr) == SQLITE_OK &&
                sqlite3_step(q_st) == SQLITE_ROW)
                n = sqlite3_column_int64(q_st, 0);
            // Must come before the close: sqlite3_close refuses a connection that still has
            // unfinalized statements. Finalizing null is harmless.
            sqlite3_finalize(q_st);
        }
        sqlite3_close(db);
        return n;
    }
    /* Column c of result row r as the cursor holds it. */
    std::string value(int64_t r, int col)
    {
        // Both r and col count from 0, unlike descriptor records, which count from 1. The result
        // is the raw bytes, so an INTEGER comes back as four bytes to compare with le32(). "?"
        // means no row was available.
        uint8_t** rows = nullptr;
        int32_t** offs = nullptr;
        int32_t** lens = nullptr;
        int64_t avail = 0;
        int32_t rc = -3;
        // The access may itself run a FETCH exchange when row r has not arrived yet.
        ziz_test::finishes("the row access", [&] {
            rc = zpi_get_rec_arr_from_rowbuf(st(), r, &rows, &offs, &lens, &avail);
        });
        if (rc != 0 || avail <= 0)
            return "?";
        // A length of -2 marks NULL. Index 0 is row r itself, because the arrays start at the row
        // asked for.
        if (lens[0][col] == -2)
            return "NULL";
        // Built with an explicit length because binary values contain zero bytes.
        return std::string(reinterpret_cast<const char*>(rows[0] + offs[0][col]), lens[0][col]);
    }
    // Counts over the peer's whole log, so the figure is a running total for the test, not the
    // fetches since the last call.
    size_t fetches() const
    {
        size_t n = 0;
        for (const std::string& l : peer_->log_lines())
            n += l.find("CMD_FETCH") != std::string::npos ? 1 : 0;
        return n;
    }

    // Declared before peer_ and therefore destroyed after it.
    ziz_test::TempDir dir_;
    std::unique_ptr<ziz_peer::Peer> peer_;
    zhstmt stmt_ = nullptr;
};

TEST_F(PreparePeer, DescriptionsComeFromTheDeclaredColumns)
{
    // Markers in a comparison do not take the column's type: the one beside id is expected as type
    // 2, though the id column is type 7.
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
    // What length means depends on the type: INTEGER gives 4, its size in bytes, while DEC(10,2)
    // gives its precision 10, with 2 as the scale.
    const Col want[] = {
        {"id", 7, 4, 0}, {"name", 2, 40, 0}, {"pay", 9, 10, 2}, {"hired", 16, 8, 6},
        {"photo", 12, 0x7FFFFFFF, 0},
    };
    ASSERT_EQ(zpi_get_desc_count(&st()->ird), 5);
    for (uint16_t i = 0; i < 5; ++i) {
        // Records count from 1 and want[] from 0, so i = 2 compares record 3 with "pay".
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
    // Looks at the last log line, so the PREPARE must stay the latest command sent before the log
    // is read.
    EXPECT_NE(lines.back().find("CMD_PREPARE stmt=" + std::to_string(st()->svr_stmt_id[0])),
              std::string::npos)
        << lines.back();
    EXPECT_NE(lines.back().find("params=2 cols=5"), std::string::npos) << lines.back();
}

TEST_F(PreparePeer, KindsAndRefusals)
{
    // The column list is out of table order on purpose: marker 1 must follow name and marker 2
    // pay. Matching by table order would give marker 1 the type of id.
    ASSERT_EQ(prepare("INSERT INTO emp(name, pay, id) VALUES(?, ?, 3)"), 0);
    EXPECT_EQ(st()->diag.fcode, zpi_sqlret2fcode(157));
    EXPECT_EQ(zpi_get_desc_count(&st()->ird), 0);
    /* Markers take their columns' types. */
    ASSERT_EQ(zpi_get_desc_count(&st()->ipd), 2);
    EXPECT_EQ(zpi_desc_ipd_rec(&st()->ipd, 1)->id.dtype.type, 2u);
    EXPECT_EQ(zpi_desc_ipd_rec(&st()->ipd, 1)->id.dtype.length, 40u);
    EXPECT_EQ(zpi_desc_ipd_rec(&st()->ipd, 2)->id.dtype.type, 9u);
    EXPECT_EQ(zpi_desc_ipd_rec(&st()->ipd, 2)->id.dtype.scale, 2u);
    // Without a column list the position among the values decides: marker 2 is the fifth value, so
    // it takes the type of photo, the fifth column.
    ASSERT_EQ(prepare("INSERT INTO emp VALUES(?, 'x', 1, NULL, ?)"), 0);
    EXPECT_EQ(zpi_desc_ipd_rec(&st()->ipd, 1)->id.dtype.type, 7u);
    EXPECT_EQ(zpi_desc_ipd_rec(&st()->ipd, 2)->id.dtype.type, 12u);
    ASSERT_EQ(prepare("UPDATE emp SET pay = 1"), 0);
    EXPECT_EQ(st()->diag.fcode, zpi_sqlret2fcode(159));
    // The previous statement left two parameters, and this answer must bring the count back to 0.
    EXPECT_EQ(zpi_get_desc_count(&st()->ipd), 0);

    /* SQLite's refusal: its extended code and text as a server error. */
    EXPECT_EQ(prepare("SELECT wage FROM emp"), -1);
    zpi_diag_rec* rec = zpi_get_diag_nth_rec(&st()->diag, 1);
    ASSERT_NE(rec, nullptr);
    // SQLITE_ERROR is 1, so the expected code is -10001.
    EXPECT_EQ(rec->code, -(10000 + SQLITE_ERROR));
    EXPECT_STREQ(rec->text, "no such column: wage");
}

// The four bytes of an INTEGER as value() returns them, lowest first: 150 gives 96 00 00 00.
std::string le32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

TEST_F(PreparePeer, StatementsRunAndTheirResultsArrive)
{
    ASSERT_EQ(direct("INSERT INTO emp(id, name) VALUES(7, 'Ann')"), 0);
    EXPECT_EQ(st()->diag.fcode, 2);
    EXPECT_EQ(st()->diag.row_count, 1);
    EXPECT_EQ(st()->diag.rowid[11], 1) << "the row's SQLite rowid";
    EXPECT_EQ(stored("name = 'Ann'"), 1);

    // Adds ids 1 to 150 named n1 to n150, so id 7 now exists twice, once as Ann. The last rowid is
    // 1 + 150 = 151, which still fits the single byte checked.
    ASSERT_EQ(direct("INSERT INTO emp(id, name) WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                     "SELECT x + 1 FROM c WHERE x < 150) SELECT x, 'n' || x FROM c"),
              0);
    EXPECT_EQ(st()->diag.row_count, 150);
    EXPECT_EQ(st()->diag.rowid[11], 151);
    ASSERT_EQ(direct("UPDATE emp SET pay = 1 WHERE id < 10"), 0);
    EXPECT_EQ(st()->diag.fcode, 4);
    // Ids 1 to 9 are nine rows, and Ann's second 7 makes ten.
    EXPECT_EQ(st()->diag.row_count, 10);
    ASSERT_EQ(direct("DELETE FROM emp WHERE id = 7"), 0);
    EXPECT_EQ(st()->diag.fcode, 3);
    // Both rows with id 7 go, leaving 151 - 2 = 149.
    EXPECT_EQ(st()->diag.row_count, 2);

    /* 149 rows: 100 in the execute answer, the rest by FETCH. */
    ASSERT_EQ(direct("SELECT id, name FROM emp ORDER BY id"), 0);
    EXPECT_EQ(st()->diag.fcode, 1);
    ASSERT_NE(st()->cursor, nullptr);
    EXPECT_EQ(st()->cursor->total_rows, 149);
    ASSERT_EQ(zpi_get_desc_count(&st()->ird), 2);
    EXPECT_EQ(value(0, 0), le32(1));
    EXPECT_EQ(value(0, 1), "n1");
    // With 7 gone, row r holds id r + 2 from r = 6 on, so row 99 is n101. It is the hundredth row,
    // the last in the execute answer, hence no FETCH so far.
    EXPECT_EQ(value(99, 1), "n101");
    EXPECT_EQ(fetches(), 0u);
    // Row 148 lies past the first 100. The remaining 49 rows arrive in one FETCH.
    EXPECT_EQ(value(148, 0), le32(150));
    EXPECT_EQ(fetches(), 1u);

    /* SQLite's refusals come back as server errors. */
    EXPECT_EQ(direct("INSERT INTO emp(id) VALUES('x', 2)"), -1);
    zpi_diag_rec* rec = zpi_get_diag_nth_rec(&st()->diag, 1);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->code, -(10000 + SQLITE_ERROR));
    EXPECT_STREQ(rec->text, "2 values for 1 columns");
}

TEST_F(PreparePeer, WithoutAutocommitATransactionStaysOpenUntilCommit)
{
    // Set on the client's connection after login; it takes effect because each PREPARE request
    // carries the flag in its header.
    c()->autocommit = 0;
    ASSERT_EQ(direct("INSERT INTO emp(id) VALUES(42)"), 0);
    // The separate connection sees committed rows only. A result of 0 rather than -1 also shows
    // that the query itself worked.
    EXPECT_EQ(stored("id = 42"), 0) << "not committed yet";
    ASSERT_EQ(direct("COMMIT"), 0);
    EXPECT_EQ(st()->diag.fcode, 16);
    EXPECT_EQ(stored("id = 42"), 1);

    // Autocommit is still off, so this insert opens a new transaction after the COMMIT.
    ASSERT_EQ(direct("INSERT INTO emp(id) VALUES(43)"), 0);
    ASSERT_EQ(direct("ROLLBACK"), 0);
    EXPECT_EQ(st()->diag.fcode, 17);
    EXPECT_EQ(stored("id = 43"), 0);
}

/* The peer's first PREPARE answer is the hand-written one, which SQLite
   could not give (a BLOB with ids, an identity column). */
class FixturePeer : public PreparePeer {
protected:
    // Turns the fixture's bytes back into hex text, high digit first (0x2e becomes "2e "), and
    // stores it in the test's directory for the peer to load. SetUp applies the option before the
    // peer starts.
    std::vector<std::string> options() const override
    {
        std::string text;
        static const char kDigits[] = "0123456789abcdef";
        for (uint8_t b : ziz_test::protocol_fixture("prepare_ans_p2c2.hex")) {
            text += kDigits[b >> 4];
            text += kDigits[b & 15];
            text += ' ';
        }
        return {"answer=5:1:" + dir_.write("answer.hex", "# the golden answer\n" + text)};
    }
};

TEST_F(FixturePeer, HandWrittenAnswerThroughTheRoundTrip)
{
    // SQLite would refuse this text, as no such column exists, so success shows that the prepared
    // answer was used.
    ASSERT_EQ(prepare("SELECT anything"), 0);
    EXPECT_EQ(zpi_get_desc_count(&st()->ipd), 2);
    ASSERT_EQ(zpi_get_desc_count(&st()->ird), 2);
    EXPECT_EQ(zpi_desc_ird_rec(&st()->ird, 1)->auto_unique, 1);
    EXPECT_EQ(zpi_desc_ird_rec(&st()->ird, 1)->id.char_len, 32u);
    EXPECT_EQ(zpi_desc_ird_rec(&st()->ird, 2)->id.lob_info->table_id, 1001);
    /* The second PREPARE is SQLite's again. */
    ASSERT_EQ(prepare("SELECT id FROM emp"), 0);
    // The count falls from 2 to 1: the new answer replaces the earlier column descriptions.
    ASSERT_EQ(zpi_get_desc_count(&st()->ird), 1);
    EXPECT_STREQ(zpi_desc_ird_rec(&st()->ird, 1)->id.name, "id");
}

}  // namespace
