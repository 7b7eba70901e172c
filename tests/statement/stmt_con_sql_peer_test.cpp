/* Statements a connection runs for itself, against the test peer: the
   read-only switch of a logged-in session (the peer makes its SQLite
   connection query-only), and the server parameters that a login reads
   from V$ZQ_INI on servers of protocol 15 and older, with the ROWID
   layout below protocol 9. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "sql_peer.h"

namespace {

using ziz_test::SqlPeer;

class ConSqlPeer : public SqlPeer {
protected:
    long cs_count(const std::string& text) const
    {
        long n = 0;
        for (const std::string& l : peer_->log_lines())
            n += l.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    std::vector<int32_t> cs_con_codes() const
    {
        std::vector<int32_t> out;
        for (int32_t i = 1; i <= c()->diag.count; ++i)
            out.push_back(zpi_get_diag_nth_rec(&c()->diag, i)->code);
        return out;
    }
    std::vector<int32_t> cs_stmt_codes() const
    {
        std::vector<int32_t> out;
        for (int32_t i = 1; i <= st()->diag.count; ++i)
            out.push_back(zpi_get_diag_nth_rec(&st()->diag, i)->code);
        return out;
    }
    zreturn cs_mode(intptr_t mode)
    {
        return run([&] { return zpi_set_con_attr(con_, ZSQL_ATTR_ACCESS_MODE, reinterpret_cast<zpointer>(mode), 0); });
    }
    int32_t cs_get_mode()
    {
        int32_t v = -1;
        EXPECT_EQ(zpi_get_con_attr(con_, ZSQL_ATTR_ACCESS_MODE, &v, 4, nullptr), ZSQL_SUCCESS);
        return v;
    }
    zreturn cs_exec(const char* sql)
    {
        return run([&] { return zpi_exec_direct(stmt_, const_cast<char*>(sql)); });
    }
};

/* Read-only and back while logged in: each change runs the session
   procedure once, a repeated value sends nothing, and writes fail while
   the session is read-only, with the server's own code. */
TEST_F(ConSqlPeer, AccessModeSwitchesTheSessionOnTheServer)
{
    start_sql_peer("CREATE TABLE t(id INT);");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(cs_exec("INSERT INTO t VALUES(1)"), ZSQL_SUCCESS);

    EXPECT_EQ(cs_mode(1), ZSQL_SUCCESS);
    EXPECT_EQ(cs_count("sql=SP_SET_SESSION_READONLY(1)"), 1);
    EXPECT_EQ(cs_get_mode(), 1);
    EXPECT_EQ(cs_exec("INSERT INTO t VALUES(2)"), ZSQL_ERROR);
    const std::vector<int32_t> readonly = {-10008};
    EXPECT_EQ(cs_stmt_codes(), readonly);
    EXPECT_EQ(cs_exec("SELECT id FROM t"), ZSQL_SUCCESS);
    EXPECT_EQ(zpi_close_cursor(stmt_), ZSQL_SUCCESS);

    const size_t lines = peer_->log_lines().size();
    EXPECT_EQ(cs_mode(1), ZSQL_SUCCESS);
    EXPECT_EQ(peer_->log_lines().size(), lines) << "the same mode again went to the server";

    EXPECT_EQ(cs_mode(0), ZSQL_SUCCESS);
    EXPECT_EQ(cs_count("sql=SP_SET_SESSION_READONLY(0)"), 1);
    EXPECT_EQ(cs_get_mode(), 0);
    EXPECT_EQ(cs_exec("INSERT INTO t VALUES(3)"), ZSQL_SUCCESS);

    // The procedure's own statements are gone from the connection and
    // from the server.
    EXPECT_EQ(c()->stmts.first, st());
    EXPECT_EQ(c()->stmts.first->next, nullptr);
    EXPECT_EQ(cs_count("STMT_FREE"), 2);

    EXPECT_EQ(cs_mode(2), ZSQL_ERROR);
    EXPECT_EQ(cs_con_codes(), std::vector<int32_t>{-70053});
    EXPECT_EQ(cs_get_mode(), 0);
}

/* A mode set before the login goes with the LOGIN request: the session
   is read-only from its start, and setting the same mode sends nothing. */
TEST_F(ConSqlPeer, AccessModeSetBeforeTheLoginHoldsFromItsStart)
{
    ASSERT_EQ(zpi_set_con_attr(con_, ZSQL_ATTR_ACCESS_MODE, reinterpret_cast<zpointer>(1), 0),
              ZSQL_SUCCESS);
    start_sql_peer("CREATE TABLE t(id INT);");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(cs_exec("INSERT INTO t VALUES(1)"), ZSQL_ERROR);
    EXPECT_EQ(cs_stmt_codes(), std::vector<int32_t>{-10008});
    EXPECT_EQ(cs_mode(1), ZSQL_SUCCESS);
    EXPECT_EQ(cs_count("SP_SET_SESSION_READONLY"), 0);
    EXPECT_EQ(cs_mode(0), ZSQL_SUCCESS);
    EXPECT_EQ(cs_exec("INSERT INTO t VALUES(1)"), ZSQL_SUCCESS);
}

/* A server that refuses the procedure: the call answers its error on the
   connection and the mode stays; before a login the value is only kept. */
TEST_F(ConSqlPeer, RefusedAccessModeKeepsTheOldMode)
{
    start_sql_peer("CREATE TABLE t(id INT);", [](ziz_peer::Script& s) {
        ziz_peer::Rule r;
        r.cmd = CMD_EXEC_DIRECT2;
        r.act = ziz_peer::Rule::Act::Error;
        r.code = -5512;
        r.text = "no such procedure";
        s.rules.push_back(r);
        r.cmd = CMD_PREPARE;
        s.rules.push_back(r);
    });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(cs_mode(1), ZSQL_ERROR);
    EXPECT_EQ(cs_con_codes(), std::vector<int32_t>{-5512});
    EXPECT_EQ(cs_get_mode(), 0);

    zhcon other = nullptr;
    ASSERT_EQ(zpi_alloc_con(env_, &other), ZSQL_SUCCESS);
    const size_t lines = peer_->log_lines().size();
    EXPECT_EQ(zpi_set_con_attr(other, ZSQL_ATTR_ACCESS_MODE, reinterpret_cast<zpointer>(1), 0),
              ZSQL_SUCCESS);
    int32_t v = -1;
    EXPECT_EQ(zpi_get_con_attr(other, ZSQL_ATTR_ACCESS_MODE, &v, 4, nullptr), ZSQL_SUCCESS);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(peer_->log_lines().size(), lines);
    EXPECT_EQ(zpi_free_con(other), ZSQL_SUCCESS);
}

/* The login of each protocol against a server whose LOGIN answer carries
   no COMPATIBLE_MODE: 15 and older read it from V$ZQ_INI, 16 does not
   ask; below 9 the ROWID layout comes from the view too (the LOGIN answer
   has none), at 9 from the LOGIN answer, both alike. */
TEST_F(ConSqlPeer, OldServersGiveTheirParametersThroughTheView)
{
    struct Row {
        uint16_t protocol;
        int32_t layout[3]; /* MPP_INI, MAX_EP_SITES, ZPC_MODE */
        bool view_fails;
        bool asks;
        int32_t compat;
        int32_t max_hp_no;
        uint16_t max_ep_no;
        uint16_t row_bits;
    };
    const Row rows[] = {
        {8, {1, 16, 0}, false, true, 1, 4095, 15, 48},
        {8, {0, 16, 1}, false, true, 1, 65535, 15, 44},
        {8, {0, 1024, 0}, false, true, 1, 0xFFFE, 0, 48},
        {9, {1, 16, 0}, false, true, 1, 4095, 15, 48},
        {15, {1, 16, 0}, false, true, 1, 4095, 15, 48},
        /* At 16 the LOGIN answer carries COMPATIBLE_MODE whatever the
           script says of its optional items. */
        {16, {1, 16, 0}, false, false, 1, 4095, 15, 48},
        /* A view that cannot be read leaves the defaults, silently. */
        {8, {1, 16, 0}, true, true, 0, 0xFFFE, 0, 48},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("protocol " + std::to_string(r.protocol) + " layout " +
                     std::to_string(r.layout[0]) + "," + std::to_string(r.layout[1]) + "," +
                     std::to_string(r.layout[2]) + (r.view_fails ? " refused" : ""));
        if (peer_ != nullptr) {
            ASSERT_EQ(zpi_free_stmt(stmt_), ZSQL_SUCCESS);
            stmt_ = nullptr;
            ASSERT_EQ(zpi_logout(con_), ZSQL_SUCCESS);
            peer_.reset();
            std::remove(dir_.file("data.db").c_str());
        }
        start_sql_peer("CREATE TABLE t(id INT);", [&](ziz_peer::Script& s) {
            s.protocol = r.protocol;
            s.send_tail = false;
            s.compatible = {1};
            for (int i = 0; i < 3; ++i)
                s.rowid_layout[i] = r.layout[i];
            if (r.view_fails) {
                ziz_peer::Rule rule;
                rule.act = ziz_peer::Rule::Act::Error;
                rule.code = -2106;
                rule.text = "no such view";
                for (uint16_t cmd : {CMD_EXEC_DIRECT2, CMD_PREPARE}) {
                    rule.cmd = cmd;
                    s.rules.push_back(rule);
                }
            }
        });
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(c()->diag.count, 0);
        if (!r.view_fails) {
            EXPECT_EQ(cs_count("V$ZQ_INI"), r.asks ? 1 : 0);
        }
        EXPECT_EQ(c()->svr_compatible_mode, r.compat);
        EXPECT_EQ(c()->sess_info.max_hp_no, r.max_hp_no);
        EXPECT_EQ(c()->sess_info.max_ep_no, r.max_ep_no);
        EXPECT_EQ(c()->sess_info.row_bits, r.row_bits);
        EXPECT_EQ(c()->autocommit, 1);
        // Only the test's statement is left.
        EXPECT_EQ(c()->stmts.first, st());
        EXPECT_EQ(c()->stmts.first->next, nullptr);
    }
}

/* The view is read with autocommit on, and the connection's own setting
   is back afterwards. */
TEST_F(ConSqlPeer, TheViewIsReadInAutocommitWhateverTheConnectionSays)
{
    ASSERT_EQ(zpi_set_con_attr(con_, ZSQL_ATTR_AUTOCOMMIT, reinterpret_cast<zpointer>(0), 0),
              ZSQL_SUCCESS);
    start_sql_peer("CREATE TABLE t(id INT);", [](ziz_peer::Script& s) { s.protocol = 12; });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(c()->autocommit, 0);
    long seen = 0;
    for (const std::string& l : peer_->log_lines())
        if (l.find("V$ZQ_INI") != std::string::npos) {
            ++seen;
            EXPECT_NE(l.find("ac=1"), std::string::npos) << l;
        }
    EXPECT_EQ(seen, 1);
}

}  // namespace
