/* Cursor names, parameter description and cancel against the SQLite test
   peer: the name rules and what reaches the server, a standby that
   refuses a name keeping the statement on the primary, the deferred
   prepare that a description of parameters completes, and cancel, idle
   and while another thread's query runs. */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_stmt.h"
#include "peer.h"
#include "protocol/msg_hdr.h"
#include "statement/zpi_cursor_name.h"
#include "sql_peer.h"
#include "wait.h"
#include <zizorevu/zpi.h>

namespace {

// Each test drives the client's statement calls against peers that run inside the test process and
// judges them from two sides: the return code with the first diagnostic, and the lines the peer
// logged. Counting log lines is what lets a test show that a call sent nothing. The CursorNamePeer
// tests start one peer from the tables below and work on the fixture's statement. CursorNameRw
// creates the same tables in a database file first, then starts the standby and after it the
// primary, whose script needs the standby's port, and only then logs in.
constexpr char kNameTables[] = "CREATE TABLE emp(id INTEGER, name VARCHAR(40), pay DEC(10,2), hired TIMESTAMP);"
                               "INSERT INTO emp VALUES(1, 'ann', 10.5, '2026-01-02 03:04:05');";

// Counts lines, not occurrences, and matches any substring. A caller that means a whole name must
// therefore include what follows it: "name=C1" would also match a line with "name=C12".
size_t lines_with(const std::vector<std::string>& lines, const std::string& part)
{
    size_t n = 0;
    for (const std::string& l : lines)
        n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& l : lines)
        all += l + "\n";
    return all;
}

// Gives 0 when the statement holds no diagnostic, so a table of cases can expect 0 for success.
// Records are numbered from 1, and the count is checked before the first one is read.
int32_t first_code(zhstmt h)
{
    auto* s = static_cast<zpi_stmt*>(h);
    const zpi_diag_rec* r = s->diag.count > 0 ? zpi_get_diag_nth_rec(&s->diag, 1) : nullptr;
    return r != nullptr ? r->code : 0;
}

class CursorNamePeer : public ziz_test::SqlPeer {
protected:
    void SetUp() override
    {
        SqlPeer::SetUp();
        start_sql_peer(kNameTables);
    }
    // The length is passed on untouched, so a case can give ZSQL_NTS, an exact byte count or an
    // invalid value.
    zreturn set_name(const char* name, int16_t len)
    {
        return run([&] { return zpi_set_cursor_name(stmt_, const_cast<char*>(name), len); });
    }
};

TEST_F(CursorNamePeer, NameLengthsAndCollisions)
{
    // The two names sit on either side of the limit: 128 characters are accepted, 129 are refused
    // whether the client measures them or is told the length.
    const std::string n128(128, 'K');
    const std::string n129(129, 'K');
    struct Case {
        const char* what;
        const char* name;
        int16_t len;
        zreturn rc;
        int32_t code;
    };
    // The rows build on each other, because they all name the same statement. C12 replaces the
    // long name, C1 replaces C12, and c1 is then refused because it differs from the current C1
    // only in case. The last row takes three bytes of "C12xyz"; C12 is free again by then.
    const Case cases[] = {
        {"128 characters", n128.c_str(), ZSQL_NTS, ZSQL_SUCCESS, 0},
        {"129 characters measured", n129.c_str(), ZSQL_NTS, ZSQL_ERROR, -70023},
        {"129 characters given", n129.c_str(), 129, ZSQL_ERROR, -70023},
        {"length 0", "C1", 0, ZSQL_ERROR, -70072},
        {"empty text", "", ZSQL_NTS, ZSQL_ERROR, -70072},
        {"negative length", "C1", -5, ZSQL_ERROR, -70023},
        {"no name", nullptr, 2, ZSQL_ERROR, -70023},
        {"C12", "C12", ZSQL_NTS, ZSQL_SUCCESS, 0},
        /* Only a whole name collides: C1 merely starts C12. */
        {"C1 after C12", "C1", ZSQL_NTS, ZSQL_SUCCESS, 0},
        {"c1 after C1", "c1", ZSQL_NTS, ZSQL_ERROR, -70072},
        {"C12 after C1", "C12xyz", 3, ZSQL_SUCCESS, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(set_name(c.name, c.len), c.rc);
        EXPECT_EQ(first_code(stmt_), c.code);
    }
    const std::vector<std::string> log = peer_->log_lines();
    // Four of the eleven cases succeed, and only those four appear in the log: a refused name is
    // stopped in the client.
    EXPECT_EQ(lines_with(log, "CURSOR_SET_NAME"), 4u);
    // The space after the name makes the match exact, so a name sent with more than 128 characters
    // would not count.
    EXPECT_EQ(lines_with(log, " name=" + n128 + " "), 1u);
    // One line comes from "C12" and one from "C12xyz" with length 3. Had the length been ignored,
    // the second would read name=C12xyz and the count would be 1.
    EXPECT_EQ(lines_with(log, " name=C12 flag=0"), 2u);
    EXPECT_STREQ(st()->cursor_name, "C12");
}

TEST_F(CursorNamePeer, NameReadBack)
{
    ASSERT_EQ(set_name("ABCDEFGH", ZSQL_NTS), ZSQL_SUCCESS);
    struct Case {
        int16_t cap;
        zreturn rc;
        const char* text;
    };
    // The capacity includes the terminating zero: 8 bytes hold seven characters of the
    // eight-character name, and 9 are the first to hold it whole. Capacity 0 leaves no room even
    // for the terminator, so the buffer must not be written.
    const Case cases[] = {{4, ZSQL_SUCCESS_WITH_INFO, "ABC"},
                          {8, ZSQL_SUCCESS_WITH_INFO, "ABCDEFG"},
                          {9, ZSQL_SUCCESS, "ABCDEFGH"},
                          {0, ZSQL_SUCCESS_WITH_INFO, "untouched"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cap);
        // Refilled in each round, so that "untouched" after capacity 0 proves that nothing was
        // written, and no text is left from the round before.
        char buf[16] = "untouched";
        int16_t len = -1;
        EXPECT_EQ(zpi_get_cursor_name(stmt_, buf, c.cap, &len), c.rc);
        EXPECT_STREQ(buf, c.text);
        // The length reported is that of the full name even when the text is cut, so a caller can
        // size a second try: 8 plus one for the terminator.
        EXPECT_EQ(len, 8);
        EXPECT_EQ(first_code(stmt_), c.rc == ZSQL_SUCCESS ? 0 : 70004);
    }
    int16_t len = 0;
    // A null buffer is an error here even though a length pointer is given; it does not work as a
    // query for the length.
    EXPECT_EQ(zpi_get_cursor_name(stmt_, nullptr, 4, &len), ZSQL_ERROR);
    EXPECT_EQ(first_code(stmt_), -70023);
    char buf[4];
    EXPECT_EQ(zpi_get_cursor_name(stmt_, buf, -1, &len), ZSQL_ERROR);
    EXPECT_EQ(zpi_get_cursor_name(nullptr, buf, 4, &len), ZSQL_INVALID_HANDLE);
}

TEST_F(CursorNamePeer, DescribeParamPreparesDeferredStatement)
{
    c()->conf.prepare_opt = 1;
    const char* sql = "SELECT name FROM emp WHERE id = ? AND pay > ? AND hired < ?";
    ASSERT_EQ(run([&] { return zpi_prepare(stmt_, const_cast<char*>(sql)); }), ZSQL_SUCCESS);
    // With prepare_opt set to 1 the prepare succeeds without reaching the server. This must hold
    // first, or the count of 1 further down would not show that the description caused the
    // exchange.
    ASSERT_EQ(lines_with(peer_->log_lines(), "CMD_PREPARE"), 0u) << "deferred";
    uint16_t count = 0;
    ASSERT_EQ(zpi_number_params(stmt_, &count), ZSQL_SUCCESS);
    EXPECT_EQ(count, 3);
    int16_t type = 0;
    uint64_t size = 0;
    // Starts at -1, as does nullable, so that a value the call failed to write is not mistaken for
    // a described 0.
    int16_t digits = -1;
    int16_t nullable = -1;
    ASSERT_EQ(run([&] { return zpi_desc_param(stmt_, 2, &type, &size, &digits, &nullable); }),
              ZSQL_SUCCESS);
    EXPECT_EQ(lines_with(peer_->log_lines(), "CMD_PREPARE"), 1u);
    EXPECT_EQ(st()->prepared[0], 1);
    /* The peer describes every marker as its own default: what the server
       prepare answered is what the description shows, by the type's rule. */
    const zpi_ipd_rec* rec = zpi_desc_ipd_rec(&st()->ipd, 2);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(type, rec->desc_type.concise_type);
    EXPECT_EQ(size, rec->desc_type.column_size);
    EXPECT_EQ(digits, rec->desc_type.scale);
    EXPECT_EQ(nullable, static_cast<int16_t>(rec->id.nullable));
    /* A second description needs no exchange; out pointers may be null. */
    EXPECT_EQ(zpi_desc_param(stmt_, 1, nullptr, nullptr, nullptr, nullptr), ZSQL_SUCCESS);
    EXPECT_EQ(lines_with(peer_->log_lines(), "CMD_PREPARE"), 1u);
    // The statement has three markers, so 0 and 4 are the nearest numbers outside the valid range
    // 1 to 3.
    for (uint16_t bad : {uint16_t{0}, uint16_t{4}}) {
        EXPECT_EQ(zpi_desc_param(stmt_, bad, &type, &size, &digits, &nullable), ZSQL_ERROR);
        EXPECT_EQ(first_code(stmt_), -70045);
    }
    // A separate statement is needed because stmt_ is prepared by now. One without any SQL text
    // gets its own code, not the one for a bad parameter number.
    zhstmt fresh = nullptr;
    ASSERT_EQ(zpi_alloc_stmt(con_, &fresh), ZSQL_SUCCESS);
    EXPECT_EQ(zpi_desc_param(fresh, 1, &type, &size, &digits, &nullable), ZSQL_ERROR);
    EXPECT_EQ(first_code(fresh), -70026);
    EXPECT_EQ(zpi_free_stmt(fresh), ZSQL_SUCCESS);
}

TEST_F(CursorNamePeer, IdleCancelClosesCursorWithoutTraffic)
{
    const char* sql = "SELECT id FROM emp";
    ASSERT_EQ(run([&] { return zpi_exec_direct(stmt_, const_cast<char*>(sql)); }), ZSQL_SUCCESS);
    ASSERT_EQ(st()->cursor_open, 1);
    // Taken after the query, so the equality below covers the cancel alone: a single extra log
    // line would break it.
    const size_t before = peer_->log_lines().size();
    EXPECT_EQ(zpi_cancel(stmt_), ZSQL_SUCCESS);
    EXPECT_EQ(st()->cursor_open, 0);
    EXPECT_EQ(peer_->log_lines().size(), before);
    EXPECT_EQ(peer_->connections(), 1u);
    EXPECT_EQ(zpi_cancel(nullptr), ZSQL_INVALID_HANDLE);
}

TEST_F(CursorNamePeer, BusyCancelRunsOnSecondConnection)
{
    /* Long enough that only the cancel ends it within the wait bound. */
    const char* sql = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3000000000)"
                      " SELECT count(*) FROM c";
    // -3 stands for "not returned yet" and is what the wait below polls. The value is atomic
    // because the query thread writes it while this thread reads it.
    std::atomic<zreturn> rc{-3};
    std::thread query([&] { rc = zpi_exec_direct(stmt_, const_cast<char*>(sql)); });
    const uint64_t session = peer_->session_id(1);
    // The cancel must not come before the query is running: on an idle statement zpi_cancel only
    // closes the cursor locally and sends nothing, and the query would then run on.
    ziz_test::await("the query to run on the peer", [&] { return peer_->session_running(session); });
    EXPECT_EQ(zpi_cancel(stmt_), ZSQL_SUCCESS);
    ziz_test::await("the query to end", [&] { return rc.load() != -3; });
    query.join();
    EXPECT_EQ(rc.load(), ZSQL_ERROR);
    // Read only after the join, when the query thread can no longer be writing the statement's
    // diagnostics.
    EXPECT_EQ(first_code(stmt_), -10009);
    const std::vector<std::string> log = peer_->log_lines();
    // These lines trace the cancel's path: a login of the same user on a second connection, one
    // prepare there, the cancel naming the session of connection 1, and the release of the
    // statement it used.
    EXPECT_EQ(lines_with(log, "conn=2 LOGIN user=ALICE"), 1u);
    EXPECT_EQ(lines_with(log, "conn=2 CMD_PREPARE stmt="), 1u);
    EXPECT_EQ(lines_with(log, "cancel=" + std::to_string(session)), 1u);
    EXPECT_EQ(lines_with(log, "conn=2 STMT_FREE"), 1u) << joined(log);
    /* The connection goes on working. */
    EXPECT_EQ(run([&] { return zpi_exec_direct(stmt_, const_cast<char*>("SELECT id FROM emp")); }),
              ZSQL_SUCCESS);
}

TEST_F(CursorNamePeer, CancelOfUnknownSessionReportsTheServer)
{
    /* The session the cancel names is gone: the server's refusal reaches
       the statement. */
    c()->primary->key.sess_id = 424242;
    // Called directly because zpi_cancel on this idle statement would not contact the server at
    // all.
    EXPECT_EQ(zpi_cancel_svr_op(st()), ZSQL_ERROR);
    EXPECT_EQ(first_code(stmt_), -1005);
    EXPECT_EQ(lines_with(peer_->log_lines(), "cancel=424242 no session"), 1u);
    // The statement on the second connection is released after a refusal too, not just after a
    // successful cancel.
    EXPECT_EQ(lines_with(peer_->log_lines(), "conn=2 STMT_FREE"), 1u);
}

/* A primary and a standby peer on one data file, the standby refusing the
   first cursor name it is sent. */
class CursorNameRw : public ziz_test::EnglishCon {
protected:
    void SetUp() override
    {
        EnglishCon::SetUp();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dir_.file("data.db").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, kNameTables, nullptr, nullptr, nullptr), SQLITE_OK);
        // Closed before either peer opens the file, so the tables are complete and this handle
        // holds no lock on it.
        sqlite3_close(db);
        std::string error;
        ziz_peer::Script sb = script();
        sb.server_mode = 2;
        ziz_peer::Rule refuse;
        refuse.cmd = CMD_CURSOR_SET_NAME;
        // Only the first name command is refused; the test relies on the second one getting
        // through to see the pin removed.
        refuse.nth = 1;
        refuse.code = -2112;
        refuse.text = "Not on the standby";
        sb.rules = {refuse};
        ASSERT_TRUE(ziz_peer::apply_option("sql_db=" + dir_.file("data.db"), &sb, &error)) << error;
        standby_ = std::make_unique<ziz_peer::Peer>(std::move(sb));
        ASSERT_TRUE(standby_->start(&error)) << error;
        ziz_peer::Script pr = script();
        pr.server_mode = 1;
        pr.rw_partner = true;
        pr.rw_addr = "127.0.0.1";
        // The port is known only once the standby has started, which is why the standby comes
        // first.
        pr.rw_port = standby_->port();
        ASSERT_TRUE(ziz_peer::apply_option("sql_db=" + dir_.file("data.db"), &pr, &error)) << error;
        primary_ = std::make_unique<ziz_peer::Peer>(std::move(pr));
        ASSERT_TRUE(primary_->start(&error)) << error;
        // Both settings are made before the login, which is where the standby connection is set
        // up; standby_active is checked right after it.
        c()->rw_separate = 2;
        c()->rw_percent = 100;
        const std::string target = "127.0.0.1:" + std::to_string(primary_->port());
        zreturn rc = -3;
        ziz_test::finishes("the login", [&] {
            rc = zpi_login(con_, const_cast<char*>(target.c_str()), const_cast<char*>("ALICE"),
                           const_cast<char*>("Secret#2026"));
        });
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(c()->standby_active, 1);
        ASSERT_EQ(zpi_alloc_stmt(con_, &stmt_), ZSQL_SUCCESS);
    }
    // The statement goes first, while its connection still exists, and the peers go last, so that
    // both servers are still there when the base class takes the connection down. stmt_ stays null
    // if SetUp stopped early.
    void TearDown() override
    {
        if (stmt_ != nullptr) {
            EXPECT_EQ(zpi_free_stmt(stmt_), ZSQL_SUCCESS);
        }
        EnglishCon::TearDown();
        primary_.reset();
        standby_.reset();
    }
    static ziz_peer::Script script()
    {
        ziz_peer::Script s;
        s.server_status = 4;
        s.users = {{"ALICE", "Secret#2026"}};
        return s;
    }
    zreturn set_name(const char* name)
    {
        zreturn rc = -3;
        ziz_test::finishes("the name", [&] { rc = zpi_set_cursor_name(stmt_, const_cast<char*>(name), ZSQL_NTS); });
        return rc;
    }
    zpi_stmt* st() const { return static_cast<zpi_stmt*>(stmt_); }

    ziz_test::TempDir dir_;
    std::unique_ptr<ziz_peer::Peer> primary_;
    std::unique_ptr<ziz_peer::Peer> standby_;
    zhstmt stmt_ = nullptr;
};

TEST_F(CursorNameRw, StandbyRefusalPinsToPrimary)
{
    // The call succeeds although the standby refuses: the name is set on the primary, and the
    // refusal shows only in primary_only and in the standby's log.
    ASSERT_EQ(set_name("PAYROLL"), ZSQL_SUCCESS);
    EXPECT_EQ(st()->primary_only, 1);
    EXPECT_STREQ(st()->cursor_name, "PAYROLL");
    EXPECT_EQ(lines_with(primary_->log_lines(), "CURSOR_SET_NAME"), 1u);
    EXPECT_EQ(lines_with(standby_->log_lines(), "error=-2112"), 1u) << joined(standby_->log_lines());
    /* A query would go to the standby; the pinned statement's goes to the
       primary. */
    const size_t standby_before = lines_with(standby_->log_lines(), "sql=SELECT");
    zreturn rc = -3;
    ziz_test::finishes("the query", [&] {
        rc = zpi_exec_direct(stmt_, const_cast<char*>("SELECT name FROM emp"));
    });
    EXPECT_EQ(rc, ZSQL_SUCCESS);
    // Compared with the count taken before the query, so SELECT lines the standby may have logged
    // earlier do not matter.
    EXPECT_EQ(lines_with(standby_->log_lines(), "sql=SELECT"), standby_before);
    EXPECT_EQ(lines_with(primary_->log_lines(), "sql=SELECT name FROM emp"), 1u);
    EXPECT_EQ(zpi_close_cursor(stmt_), ZSQL_SUCCESS);
    /* The standby accepts the next name: the pin goes. */
    ASSERT_EQ(set_name("PAYROLL2"), ZSQL_SUCCESS);
    EXPECT_EQ(st()->primary_only, 0);
    EXPECT_STREQ(st()->cursor_name2, "PAYROLL2");
    EXPECT_EQ(lines_with(standby_->log_lines(), "name=PAYROLL2"), 1u);
}

}  // namespace
