/* Commit, rollback, kill, the probes and logout against the test peer:
   which of them reach the wire, what the connection keeps afterwards, and
   zpi_end_tran over one connection and over an environment. */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "client/api_trace.h"
#include "client/zpi_handle.h"
#include "client/zpi_stmt.h"
#include "client/zpi_tcp_detect.h"
#include "rt_fixture.h"
#include "temp_dir.h"
#include "wait.h"

namespace {

using ziz_test::RtPeer;
using ziz_test::RtSession;

// Reads record 1 of the handle's diagnostics. It returns 0 unless the read gives exactly
// ZSQL_SUCCESS, so a 0 in the checks below stands for an empty diagnostic area.
int32_t first_code(szint2 kind, zhandle h)
{
    int32_t code = 0;
    char text[256];
    szint2 len = 0;
    if (zpi_get_diag_rec(kind, h, 1, &code, text, sizeof text, &len) != ZSQL_SUCCESS)
        return 0;
    return code;
}

TEST(ZpiTrx, CommitAndRollbackSendOnlyWithAnOpenTransaction)
{
    // The four flags are written straight into the connection before the call; `sent` tells
    // whether that state must put a request on the wire.
    struct Case {
        const char* what;
        uint8_t autocommit, trx_open, trx_clean, global_trx;
        bool sent;
    };
    // With autocommit on, an open or a global transaction is enough to send. With it off,
    // trx_clean decides: 1 is answered locally, 0 is sent. The fourth row is sent although
    // trx_clean is 1, so the clean mark does not outweigh an open transaction.
    const Case cases[] = {
        {"autocommit, nothing open", 1, 0, 0, 0, false},
        {"manual, clean", 0, 0, 1, 0, false},
        {"manual, dirty", 0, 0, 0, 0, true},
        {"open transaction", 1, 1, 1, 0, true},
        {"global transaction", 1, 0, 1, 1, true},
    };
    RtPeer peer;
    RtSession s;
    ASSERT_EQ(s.login(peer.addr()), 0);
    // The peer's counts add up over the whole test, so the expected values are running totals:
    // after the last row each has reached 3.
    long commits = 0;
    long rollbacks = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int rollback = 0; rollback <= 1; rollback++) {
            // All four flags are set again for the rollback pass, because a commit that was sent
            // leaves trx_open at 0 and trx_clean at 1. Without this the rollback of "manual,
            // dirty" would start clean and send nothing.
            s.con->autocommit = c.autocommit;
            s.con->trx_open = c.trx_open;
            s.con->trx_clean = c.trx_clean;
            s.con->global_trx = c.global_trx;
            EXPECT_EQ(rollback ? zpi_rollback(s.con) : zpi_commit(s.con), ZSQL_SUCCESS);
            (rollback ? rollbacks : commits) += c.sent ? 1 : 0;
            EXPECT_EQ(peer.count(" COMMIT"), commits);
            EXPECT_EQ(peer.count(" ROLLBACK"), rollbacks);
            if (c.sent) {
                EXPECT_EQ(s.con->trx_open, 0);
                EXPECT_EQ(s.con->trx_clean, 1);
            }
        }
    }
}

TEST(ZpiTrx, FailedCommitKeepsTheTransactionOpen)
{
    ziz_peer::Script script = ziz_test::rt_script();
    // The rule answers a COMMIT with error -6402, and it applies once: the second commit below
    // gets through to success.
    script.rules.push_back({CMD_COMMIT, 1, ziz_peer::Rule::Act::Error, -6402, "Deadlock", 0});
    RtPeer peer(script);
    RtSession s;
    ASSERT_EQ(s.login(peer.addr()), 0);
    s.con->autocommit = 0;
    s.con->trx_open = 1;
    s.con->trx_clean = 0;
    EXPECT_EQ(zpi_commit(s.con), ZSQL_ERROR);
    EXPECT_EQ(first_code(ZSQL_HANDLE_DBC, s.con), -6402);
    // A failed commit must leave both flags as they were, since they decide whether the retry is
    // sent. Had trx_open stayed 0 and trx_clean become 1, the second commit would be answered
    // locally and the peer's count would stop at 1.
    EXPECT_EQ(s.con->trx_open, 1);
    EXPECT_EQ(s.con->trx_clean, 0);
    EXPECT_EQ(zpi_commit(s.con), ZSQL_SUCCESS);
    EXPECT_EQ(peer.count(" COMMIT"), 2);
}

TEST(ZpiTrx, RollbackClosesCursorsOnlyWithBehaviourOne)
{
    RtPeer peer;
    RtSession s;
    ASSERT_EQ(s.login(peer.addr()), 0);
    zhstmt h = nullptr;
    ASSERT_EQ(zpi_alloc_stmt(s.con, &h), ZSQL_SUCCESS);
    // The cast gives access to cursor_open, which the test sets by hand instead of running a
    // query.
    auto* stmt = static_cast<zpi_stmt*>(h);
    struct Case {
        int32_t behaviour;
        bool rollback;
        uint8_t open_after;
    };
    // The three rows separate the two conditions: a rollback under behaviour 2 and a commit under
    // behaviour 1 both leave the cursor open, and just the rollback under behaviour 1 closes it.
    const Case cases[] = {{2, true, 1}, {1, false, 1}, {1, true, 0}};
    for (const Case& c : cases) {
        s.con->cursor_rollback = c.behaviour;
        // Set anew for each row, so that every result comes from that row's call and not from the
        // state the previous one left.
        stmt->cursor_open = 1;
        EXPECT_EQ(c.rollback ? zpi_rollback(s.con) : zpi_commit(s.con), ZSQL_SUCCESS);
        EXPECT_EQ(stmt->cursor_open, c.open_after) << c.behaviour << " " << c.rollback;
    }
}

TEST(ZpiTrx, RefusedBeforeAnyExchange)
{
    RtPeer peer;
    RtSession s;
    // Before the login, commit, logout and kill each fail with -70025 in the connection's own
    // diagnostics, while the activity probe has no error to report and simply answers 0.
    EXPECT_EQ(zpi_commit(s.con), ZSQL_ERROR);
    EXPECT_EQ(first_code(ZSQL_HANDLE_DBC, s.con), -70025);
    EXPECT_EQ(zpi_logout(s.con), ZSQL_ERROR);
    EXPECT_EQ(first_code(ZSQL_HANDLE_DBC, s.con), -70025);
    EXPECT_EQ(zpi_kill_con(s.con), ZSQL_ERROR);
    EXPECT_EQ(first_code(ZSQL_HANDLE_DBC, s.con), -70025);
    EXPECT_EQ(zpi_con_is_active(s.con), 0);

    ASSERT_EQ(s.login(peer.addr()), 0);
    // A pending asynchronous call makes the connection refuse with -70026. trx_open is set so that
    // the rollback would otherwise have something to send; the zero count below then shows that
    // the refusal comes before the exchange.
    s.con->async_pending = 1;
    s.con->trx_open = 1;
    EXPECT_EQ(zpi_rollback(s.con), ZSQL_ERROR);
    EXPECT_EQ(first_code(ZSQL_HANDLE_DBC, s.con), -70026);
    EXPECT_EQ(zpi_logout(s.con), ZSQL_ERROR);
    EXPECT_EQ(first_code(ZSQL_HANDLE_DBC, s.con), -70026);
    EXPECT_EQ(s.con->logged_in, 1) << "a refused logout leaves everything in place";
    s.con->async_pending = 0;
    EXPECT_EQ(peer.count(" ROLLBACK") + peer.count(" LOGOUT"), 0);

    // A null handle, or one of another kind such as the environment, gives ZSQL_INVALID_HANDLE and
    // not ZSQL_ERROR: there is no connection on which to record a diagnostic.
    EXPECT_EQ(zpi_commit(nullptr), ZSQL_INVALID_HANDLE);
    EXPECT_EQ(zpi_logout(s.con->env), ZSQL_INVALID_HANDLE);
}

TEST(ZpiTrx, KillEndsTheSessionButNotTheLogin)
{
    RtPeer peer;
    RtSession s;
    ASSERT_EQ(s.login(peer.addr()), 0);
    EXPECT_EQ(zpi_con_is_active(s.con), 1);
    EXPECT_EQ(peer.count(" ALIVE"), 1);
    // The kill leaves logged_in at 1, so that flag alone does not tell whether the session can be
    // used. The activity probe tells the two states apart, and answers 0 here without asking the
    // peer.
    EXPECT_EQ(zpi_kill_con(s.con), ZSQL_SUCCESS);
    EXPECT_EQ(s.con->logged_in, 1);
    EXPECT_EQ(zpi_con_is_active(s.con), 0);

    // Gives the commit something to send, so that its refusal is due to the killed session and not
    // to an idle transaction.
    s.con->trx_open = 1;
    EXPECT_EQ(zpi_commit(s.con), ZSQL_ERROR);
    EXPECT_EQ(first_code(ZSQL_HANDLE_DBC, s.con), -70025);
    zhstmt h = nullptr;
    EXPECT_EQ(zpi_alloc_stmt(s.con, &h), ZSQL_ERROR);
    EXPECT_EQ(first_code(ZSQL_HANDLE_DBC, s.con), -70025);
    EXPECT_EQ(h, nullptr);
    // The one request counted is the ALIVE from before the kill. The second probe, the commit and
    // the allocation have added nothing.
    EXPECT_EQ(peer.count(" ALIVE") + peer.count(" COMMIT") + peer.count(" STMT_ALLOCATE"),
              1);
    // Logout is still accepted, because the login outlives the kill; it is this call that brings
    // logged_in to 0.
    EXPECT_EQ(zpi_logout(s.con), ZSQL_SUCCESS);
    EXPECT_EQ(s.con->logged_in, 0);
}

TEST(ZpiTrx, LogoutOverTcpSendsNothingAndFreesEveryChild)
{
    RtPeer peer;
    RtSession s;
    ASSERT_EQ(s.login(peer.addr()), 0);
    zhandle h = nullptr;
    // The handle is overwritten on each turn, so the free below takes the third statement. That
    // one moves to the pool, which gives the two live statements and the one pooled statement
    // asserted further down.
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(zpi_alloc_stmt(s.con, &h), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_free_stmt(h), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_alloc_desc(s.con, &h), ZSQL_SUCCESS);
    // The descriptor is tied to a live statement, so logout has to release two children of which
    // one refers to the other.
    zpi_stmt_set_app_desc(s.con->stmts.first, ZPI_DESC_SIDE_ROW, static_cast<zpi_desc*>(h));
    ASSERT_EQ(zpi_alloc_lob_locator2(s.con, &h), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_alloc_bfile(s.con, &h), ZSQL_SUCCESS);
    ASSERT_EQ(s.con->stmts.count, 2u);
    ASSERT_EQ(s.con->pooled_stmts.count, 1u);

    EXPECT_EQ(zpi_logout(s.con), ZSQL_SUCCESS);
    EXPECT_EQ(peer.count(" LOGOUT"), 0);
    EXPECT_EQ(peer.count(" STMT_FREE"), 0) << "closing the session frees them";
    // The counts are unsigned, so one sum of 0 covers all five lists, the pooled statements
    // included.
    EXPECT_EQ(s.con->stmts.count + s.con->pooled_stmts.count + s.con->descs.count +
                  s.con->lobs.count + s.con->bfiles.count,
              0u);
    EXPECT_EQ(s.con->logged_in, 0);
    EXPECT_EQ(s.con->alive, 0);
    EXPECT_EQ(s.con->primary->port, nullptr);

    /* Ready for the next login. */
    ASSERT_EQ(s.login(peer.addr()), 0);
    EXPECT_EQ(zpi_con_is_active(s.con), 1);
    EXPECT_EQ(zpi_logout(s.con), ZSQL_SUCCESS);
}

/* LOGOUT carries its header alone: a TCP session marked as IPC sends it,
   and the peer reads a whole 64-byte request. */
TEST(ZpiTrx, LogoutRequestIsTheHeaderAlone)
{
    RtPeer peer;
    RtSession s;
    ASSERT_EQ(s.login(peer.addr()), 0);
    // Changed after the login, so the socket to the peer stays a TCP one and just the choice made
    // by logout differs from the test above.
    s.con->protocol_type = ZPI_PROTOCOL_IPC;
    EXPECT_EQ(zpi_logout(s.con), ZSQL_SUCCESS);
    EXPECT_EQ(peer.count(" LOGOUT stmt="), 1);
    EXPECT_EQ(peer.count("malformed"), 0);
    // The buffer is looked at after the request has gone: its used length must equal the header,
    // and hdr_only must be back at 0 so that the mark does not carry over to the next request
    // built in it.
    msgbuf* buf = s.buffer();
    EXPECT_EQ(buf->first.used, MSGBUF_HDR_LEN) << "the reused buffer kept its true length";
    EXPECT_EQ(buf->hdr_only, 0);
}

TEST(ZpiTrx, EndTranOnAConnection)
{
    RtPeer peer;
    RtSession s;
    ASSERT_EQ(s.login(peer.addr()), 0);
    s.con->trx_open = 1;
    EXPECT_EQ(zpi_end_tran(ZSQL_HANDLE_DBC, s.con, ZSQL_ROLLBACK), ZSQL_SUCCESS);
    // Set again because the rollback just sent has cleared it; otherwise the commit would succeed
    // without reaching the peer and its count would stay 0.
    s.con->trx_open = 1;
    EXPECT_EQ(zpi_end_tran(ZSQL_HANDLE_DBC, s.con, ZSQL_COMMIT), ZSQL_SUCCESS);
    EXPECT_EQ(peer.count(" ROLLBACK"), 1);
    EXPECT_EQ(peer.count(" COMMIT"), 1);

    // The completion type 2 is neither commit nor rollback, and is recorded as -70021 on a valid
    // connection. A handle that does not match the stated kind is refused earlier, as the last
    // call shows with a real connection passed as a statement.
    EXPECT_EQ(zpi_end_tran(ZSQL_HANDLE_DBC, s.con, 2), ZSQL_ERROR);
    EXPECT_EQ(first_code(ZSQL_HANDLE_DBC, s.con), -70021);
    EXPECT_EQ(zpi_end_tran(ZSQL_HANDLE_DBC, nullptr, ZSQL_COMMIT), ZSQL_INVALID_HANDLE);
    EXPECT_EQ(zpi_end_tran(ZSQL_HANDLE_DBC, s.con->env, ZSQL_COMMIT), ZSQL_INVALID_HANDLE);
    EXPECT_EQ(zpi_end_tran(ZSQL_HANDLE_STMT, s.con, ZSQL_COMMIT), ZSQL_INVALID_HANDLE);
}

TEST(ZpiTrx, EndTranOverAnEnvironment)
{
    RtPeer peer;
    // Two connections under one environment are needed, so the test sets up the module, the
    // environment and the connections itself instead of using RtSession, and has to free them at
    // the end, connections before environment.
    zpi_module_init();
    zhenv env = nullptr;
    ASSERT_EQ(zpi_alloc_env(&env), ZSQL_SUCCESS);

    /* No connection: every one (none) failed. */
    EXPECT_EQ(zpi_end_tran(ZSQL_HANDLE_ENV, env, ZSQL_COMMIT), ZSQL_ERROR);
    EXPECT_EQ(first_code(ZSQL_HANDLE_ENV, env), -70022);
    // The bad completion type is reported as such even with no connection to work on, so it is
    // checked before the connections are counted.
    EXPECT_EQ(zpi_end_tran(ZSQL_HANDLE_ENV, env, 2), ZSQL_ERROR);
    EXPECT_EQ(first_code(ZSQL_HANDLE_ENV, env), -70021);

    zhcon a = nullptr;
    zhcon b = nullptr;
    ASSERT_EQ(zpi_alloc_con(env, &a), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_alloc_con(env, &b), ZSQL_SUCCESS);
    auto* ca = static_cast<zpi_con*>(a);
    ca->conf.switch_times = 1;
    ASSERT_EQ(zpi_login_inner(ca, peer.addr().c_str(), ziz_test::kRtUser, ziz_test::kRtPassword), 0);

    /* One logged in, one not: some failed. */
    ca->trx_open = 1;
    EXPECT_EQ(zpi_end_tran(ZSQL_HANDLE_ENV, env, ZSQL_COMMIT), ZSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(first_code(ZSQL_HANDLE_ENV, env), -70022);
    EXPECT_EQ(first_code(ZSQL_HANDLE_DBC, b), -70025) << "each keeps its own error";
    EXPECT_EQ(peer.count(" COMMIT"), 1);

    /* Both failing. */
    EXPECT_EQ(zpi_kill_con(a), ZSQL_SUCCESS);
    EXPECT_EQ(zpi_end_tran(ZSQL_HANDLE_ENV, env, ZSQL_ROLLBACK), ZSQL_ERROR);
    EXPECT_EQ(first_code(ZSQL_HANDLE_ENV, env), -70022);
    EXPECT_EQ(zpi_logout(a), ZSQL_SUCCESS);

    /* None failing: the last connection's answer, the area empty. */
    EXPECT_EQ(zpi_free_con(b), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_login_inner(ca, peer.addr().c_str(), ziz_test::kRtUser, ziz_test::kRtPassword), 0);
    EXPECT_EQ(zpi_end_tran(ZSQL_HANDLE_ENV, env, ZSQL_ROLLBACK), ZSQL_SUCCESS);
    // The -70022 left by the previous call must be gone: a successful call clears the
    // environment's diagnostics.
    EXPECT_EQ(first_code(ZSQL_HANDLE_ENV, env), 0);
    EXPECT_EQ(zpi_logout(a), ZSQL_SUCCESS);
    EXPECT_EQ(zpi_free_con(a), ZSQL_SUCCESS);
    EXPECT_EQ(zpi_free_env(env), ZSQL_SUCCESS);
    zpi_destroy_tcp_detect_thread();
}

TEST(ZpiTrx, ServerProbe)
{
    zpi_module_init();
    RtPeer peer;
    // The probe is measured as a growth of one over this count, and the wait gives the peer time
    // to register the connection.
    const uint32_t before = peer.peer.connections();
    EXPECT_EQ(zpi_server_is_alive("127.0.0.1", peer.port()), 1);
    EXPECT_TRUE(ziz_test::wait_until([&] { return peer.peer.connections() == before + 1; }))
        << "the probe reached the peer";
    /* A port that nobody listens on: the peer's, once it has stopped. */
    const uint16_t port = peer.port();
    peer.peer.stop();
    EXPECT_EQ(zpi_server_is_alive("127.0.0.1", port), 0);
    EXPECT_EQ(zpi_server_is_alive(nullptr, port), 0);
}

/* The trace records of a whole session of these calls, in which the
   password shows nowhere, nor in the peer's log. */
TEST(ZpiTrx, PasswordIsNeverTraced)
{
    ziz_test::TempDir dir;
    const std::string path = dir.path() + "/trace.log";
    RtPeer peer;
    std::string out_line;
    // Tracing starts before the login, the call that is given the password, since that is where a
    // leak would show.
    zpi_trace_init(path.c_str());
    {
        RtSession s;
        ASSERT_EQ(s.login(peer.addr()), 0);
        zhstmt h = nullptr;
        ASSERT_EQ(zpi_alloc_stmt(s.con, &h), ZSQL_SUCCESS);
        char line[128];
        // The expected line holds the address of h and the handle stored in it. It is built here
        // because h goes out of scope before the file is read.
        snprintf(line, sizeof line, "\t\t\tzhstmt\t%p(%p)\n", static_cast<void*>(&h), h);
        out_line = line;
        s.con->trx_open = 1;
        EXPECT_EQ(zpi_commit(s.con), ZSQL_SUCCESS);
        EXPECT_EQ(zpi_logout(s.con), ZSQL_SUCCESS);
    }
    // By now the inner block has ended and the session is gone, so its teardown falls within the
    // traced part, and the trace is switched from the file before it is read back.
    zpi_trace_init("0");
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("ENTER zpi_commit"), std::string::npos);
    /* An allocation's exit shows the out pointer with the handle in it. */
    const size_t exit_at = text.str().find("EXIT zpi_alloc_stmt with return code (0)\n");
    // The position is the start of the next search, so the line must come after the exit record.
    // With npos that search would fail too and hide the real cause, hence the ASSERT.
    ASSERT_NE(exit_at, std::string::npos);
    EXPECT_NE(text.str().find(out_line, exit_at), std::string::npos) << out_line;
    EXPECT_NE(text.str().find("EXIT zpi_logout with return code (0)"), std::string::npos);
    EXPECT_EQ(text.str().find(ziz_test::kRtPassword), std::string::npos);
    for (const std::string& line : peer.peer.log_lines())
        EXPECT_EQ(line.find(ziz_test::kRtPassword), std::string::npos) << line;
}

}  // namespace
