/* Session changes replayed on the other server of a read-write separated
   connection: a primary and a standby test peer serve one SQLite file;
   transaction ends and session settings that ran on one server run again
   on the other, refusals are kept or queued, and queued replays run before
   the connection's next request, also while other threads exchange. */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../client/english_con.h"
#include "client/zpi_msg.h"
#include "client/zpi_stmt.h"
#include "os/interlock.h"
#include "peer.h"
#include "protocol/msg_exec.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_prepare.h"
#include "sql_peer.h"
#include "temp_dir.h"
#include "wait.h"
#include <zizorevu/zpi.h>

namespace {

constexpr char kRwUser[] = "ALICE";
constexpr char kRwPassword[] = "Secret#2026";

/* An execute answer of kind 165 (a time zone change, function code 70)
   carrying the zone +09:00 (540 minutes), no transaction open. */
const std::vector<uint8_t> kRwTzAnswer = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,  // statement, kind, body 2
    0x00, 0x00, 0x00, 0x00,                                      // 10: code 0
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00,                          // 14: primary mode
    0xa5, 0x00,                                                  // 20: kind 165
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 22: columns, rows
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 32: out, updatable, rows
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 42
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,              // 52
    0x20, 0x00, 0x00, 0x00,                                      // 60: no transaction
    0x1c, 0x02,                                                  // body: 540
};

class RwReplay : public ziz_test::EnglishCon {
protected:
    /* The data file, the standby on it, then the primary naming the
       standby as its partner; a login that keeps every transaction on the
       primary (share 100), and one statement. */
    void rw_start(std::vector<ziz_peer::Rule> primary_rules, std::vector<ziz_peer::Rule> standby_rules)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dir_.file("data.db").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(id INT);", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        std::string error;
        ziz_peer::Script sb = script();
        sb.server_mode = 2;
        sb.rules = std::move(standby_rules);
        ASSERT_TRUE(ziz_peer::apply_option("sql_db=" + dir_.file("data.db"), &sb, &error)) << error;
        standby_ = std::make_unique<ziz_peer::Peer>(std::move(sb));
        ASSERT_TRUE(standby_->start(&error)) << error;
        ziz_peer::Script pr = script();
        pr.server_mode = 1;
        pr.rw_partner = true;
        pr.rw_addr = "127.0.0.1";
        pr.rw_port = standby_->port();
        pr.rules = std::move(primary_rules);
        ASSERT_TRUE(ziz_peer::apply_option("sql_db=" + dir_.file("data.db"), &pr, &error)) << error;
        primary_ = std::make_unique<ziz_peer::Peer>(std::move(pr));
        ASSERT_TRUE(primary_->start(&error)) << error;

        c()->rw_separate = 2;
        c()->rw_percent = 100;
        const std::string target = "127.0.0.1:" + std::to_string(primary_->port());
        zreturn rc = -3;
        ziz_test::finishes("the login", [&] {
            rc = zpi_login(con_, const_cast<char*>(target.c_str()), const_cast<char*>(kRwUser),
                           const_cast<char*>(kRwPassword));
        });
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(c()->standby_active, 1);
        stmt_ = new_stmt();
    }
    static ziz_peer::Script script()
    {
        ziz_peer::Script s;
        s.server_status = 4;
        s.users = {{kRwUser, kRwPassword}};
        return s;
    }
    zhstmt new_stmt()
    {
        zhstmt h = nullptr;
        EXPECT_EQ(zpi_alloc_stmt(con_, &h), ZSQL_SUCCESS);
        if (h != nullptr)
            stmts_.push_back(h);
        return h;
    }
    void TearDown() override
    {
        for (zhstmt h : stmts_)
            EXPECT_EQ(zpi_free_stmt(h), ZSQL_SUCCESS);
        EnglishCon::TearDown();
        primary_.reset();
        standby_.reset();
    }
    zpi_stmt* st() const { return static_cast<zpi_stmt*>(stmt_); }
    /* A direct execution through the public call, within the wait bound. */
    static zreturn exec(zhstmt h, const char* sql)
    {
        zreturn rc = -3;
        ziz_test::finishes("the execution", [&] {
            rc = zpi_exec_direct(h, reinterpret_cast<szbyte*>(const_cast<char*>(sql)));
        });
        return rc;
    }
    static long count(const ziz_peer::Peer& p, const std::string& text)
    {
        const auto lines = p.log_lines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    /* Statement requests a peer answered (by SQL or by a rule). */
    static long prepares(const ziz_peer::Peer& p)
    {
        return count(p, "CMD_PREPARE") + count(p, " PREPARE error=") + count(p, " PREPARE fixture");
    }
    std::vector<int32_t> codes() const
    {
        std::vector<int32_t> out;
        for (int32_t i = 1; i <= st()->diag.count; ++i)
            out.push_back(zpi_get_diag_nth_rec(&st()->diag, i)->code);
        return out;
    }
    int64_t stored()
    {
        sqlite3* db = nullptr;
        int64_t n = -1;
        if (sqlite3_open(dir_.file("data.db").c_str(), &db) == SQLITE_OK) {
            sqlite3_stmt* q = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &q, nullptr) == SQLITE_OK &&
                sqlite3_step(q) == SQLITE_ROW)
                n = sqlite3_column_int64(q, 0);
            sqlite3_finalize(q);
        }
        sqlite3_close(db);
        return n;
    }

    ziz_test::TempDir dir_;
    std::unique_ptr<ziz_peer::Peer> standby_;
    std::unique_ptr<ziz_peer::Peer> primary_;
    std::vector<zhstmt> stmts_;
    zhstmt stmt_ = nullptr;
};

ziz_peer::Rule rw_error(uint32_t nth, int32_t code, uint16_t kind)
{
    ziz_peer::Rule r;
    r.cmd = CMD_PREPARE;
    r.nth = nth;
    r.code = code;
    r.text = "refused by rule";
    r.field20 = kind;
    return r;
}

struct RwEndCase {
    const char* what;
    bool primary_refuses;
    bool standby_refuses;
    int32_t rc;
    std::vector<int32_t> codes;
};

class RwReplayEnd : public RwReplay, public ::testing::WithParamInterface<RwEndCase> {};

/* A COMMIT that ended the primary's transaction, or that the primary
   refused as a standby write (-710), runs again on the standby. A standby
   that accepts it clears the statement's records; one that refuses it
   leaves both sessions apart, so the records stay, the refusal is added
   and the statement fails; nothing is queued for later. */
TEST_P(RwReplayEnd, TransactionEndsRunOnTheStandbyToo)
{
    const RwEndCase& r = GetParam();
    std::vector<ziz_peer::Rule> pr, sb;
    // The primary's second PREPARE is the COMMIT (the first the INSERT).
    if (r.primary_refuses)
        pr.push_back(rw_error(2, -710, 147));
    if (r.standby_refuses)
        sb.push_back(rw_error(1, -6402, 147));
    rw_start(pr, sb);
    if (HasFatalFailure())
        return;
    c()->autocommit = 0;
    ASSERT_EQ(exec(stmt_, "INSERT INTO t VALUES(1)"), 0);
    EXPECT_EQ(stored(), 0);
    EXPECT_EQ(exec(stmt_, "COMMIT"), r.rc);
    EXPECT_EQ(st()->diag.fcode, 16);
    EXPECT_EQ(codes(), r.codes);
    EXPECT_EQ(prepares(*standby_), 1);
    EXPECT_EQ(count(*standby_, "INSERT"), 0);
    EXPECT_EQ(c()->n_tasks, 0u);

    // Nothing holds the next request back; the row was committed unless
    // the primary refused the COMMIT.
    EXPECT_EQ(exec(stmt_, "ROLLBACK"), 0);
    EXPECT_EQ(prepares(*standby_), 2);
    EXPECT_EQ(stored(), r.primary_refuses ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RwReplayEnd,
    ::testing::Values(RwEndCase{"both commit", false, false, 0, {}},
                      RwEndCase{"the primary refuses as a standby would", true, false, 0, {}},
                      RwEndCase{"the standby refuses", false, true, -1, {-6402}},
                      RwEndCase{"both refuse", true, true, -1, {-710, -6402}}));

/* A COMMIT whose replay never reaches the standby (the standby drops the
   connection) stands on the primary; the failure is recorded and the
   replay waits for the next request, not lost. */
TEST_F(RwReplay, UnsentCommitReplayIsQueued)
{
    ziz_peer::Rule drop;
    drop.cmd = CMD_PREPARE;
    drop.nth = 1;
    drop.act = ziz_peer::Rule::Act::Drop;
    rw_start({}, {drop});
    if (HasFatalFailure())
        return;
    c()->autocommit = 0;
    ASSERT_EQ(exec(stmt_, "INSERT INTO t VALUES(1)"), ZSQL_SUCCESS);
    EXPECT_EQ(exec(stmt_, "COMMIT"), ZSQL_ERROR);
    EXPECT_EQ(stored(), 1);
    ASSERT_GE(st()->diag.count, 1);
    EXPECT_EQ(zpi_get_diag_nth_rec(&st()->diag, 1)->code, -70019);
    ASSERT_EQ(c()->n_tasks, 1u);
    EXPECT_STREQ(c()->task_first->data->text, "COMMIT");
    EXPECT_EQ(c()->task_first->data->svr_index, 1);
}

/* A session change the standby refuses is queued and answers success;
   the connection's next request runs it there first (once: a replay of a
   queued task queues nothing again), then goes out itself. */
TEST_F(RwReplay, RefusedSessionChangeRunsBeforeTheNextRequest)
{
    ziz_peer::Rule tz;
    tz.cmd = CMD_PREPARE;
    tz.nth = 1;
    tz.act = ziz_peer::Rule::Act::Fixture;
    tz.fixture = kRwTzAnswer;
    rw_start({tz}, {});
    if (HasFatalFailure())
        return;
    const char* sql = "SET TIME ZONE '+09:00'";
    EXPECT_EQ(exec(stmt_, sql), 0);
    EXPECT_EQ(st()->diag.fcode, 70);
    EXPECT_EQ(c()->sess_info.time_zone, 540);
    EXPECT_EQ(st()->diag.count, 0);
    // SQLite does not know the statement: the standby refused it.
    EXPECT_EQ(count(*standby_, "sql=SET TIME ZONE"), 1);
    ASSERT_EQ(c()->n_tasks, 1u);
    EXPECT_STREQ(c()->task_first->data->text, sql);
    EXPECT_EQ(c()->task_first->data->svr_index, 1);

    zhstmt other = new_stmt();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(exec(other, "SELECT 1"), 0);
    EXPECT_EQ(count(*standby_, "sql=SET TIME ZONE"), 2);
    EXPECT_EQ(count(*primary_, "sql=SELECT 1"), 1);
    EXPECT_EQ(c()->n_tasks, 0u);
    EXPECT_EQ(c()->task_owner, ZPI_CON_NO_TASK_OWNER);
}

/* An execute answer of kind 153 (a schema change, function code 68)
   naming the schema, from a server of the given mode. */
std::vector<uint8_t> rw_schema_answer(const std::string& name, uint8_t mode)
{
    std::vector<uint8_t> a(64, 0);
    const uint32_t body = 4 + static_cast<uint32_t>(name.size());
    a.reserve(64 + body);
    a[6] = static_cast<uint8_t>(body);          // 6: body length
    a[14] = mode;                               // 14: server mode
    a[20] = 0x99;                               // 20: kind 153
    a[60] = 0x20;                               // 60: no transaction
    a.insert(a.end(), {static_cast<uint8_t>(name.size()), 0, 0, 0});
    a.insert(a.end(), name.begin(), name.end());
    return a;
}

ziz_peer::Rule rw_fixture(std::vector<uint8_t> bytes)
{
    ziz_peer::Rule r;
    r.cmd = CMD_PREPARE;
    r.nth = 1;
    r.act = ziz_peer::Rule::Act::Fixture;
    r.fixture = std::move(bytes);
    return r;
}

/* A schema change replayed on the standby: the name the standby answers
   becomes its session's schema; an answer without a name (possible only
   with message checking off) queues the replay instead. */
TEST_F(RwReplay, ReplayedSchemaChangeSetsTheStandbysSchema)
{
    rw_start({rw_fixture(rw_schema_answer("S1", 1))}, {rw_fixture(rw_schema_answer("S2", 2))});
    if (HasFatalFailure())
        return;
    EXPECT_EQ(exec(stmt_, "SET SCHEMA S1"), ZSQL_SUCCESS);
    EXPECT_EQ(st()->diag.fcode, 68);
    EXPECT_STREQ(c()->primary->key.cur_schema, "S1");
    EXPECT_STREQ(c()->standby->key.cur_schema, "S2");
    EXPECT_EQ(prepares(*standby_), 1);
    EXPECT_EQ(c()->n_tasks, 0u);
}

TEST_F(RwReplay, ReplayedSchemaChangeWithoutNameIsQueued)
{
    rw_start({rw_fixture(rw_schema_answer("S1", 1))}, {rw_fixture(rw_schema_answer("", 2))});
    if (HasFatalFailure())
        return;
    c()->conf.msg_validate = 0;
    const std::string before = c()->standby->key.cur_schema;
    EXPECT_EQ(exec(stmt_, "SET SCHEMA S1"), ZSQL_SUCCESS);
    EXPECT_EQ(st()->diag.count, 0);
    EXPECT_EQ(c()->standby->key.cur_schema, before);
    ASSERT_EQ(c()->n_tasks, 1u);
    EXPECT_STREQ(c()->task_first->data->text, "SET SCHEMA S1");
}

/* Replays racing the round trip: one thread ends transactions (each
   replayed on the standby at once), one queues replays for the standby,
   one inserts rows; every queued replay runs exactly once, on whichever
   thread's exchange comes next. */
TEST_F(RwReplay, QueuedReplaysRaceTheRoundTrip)
{
    rw_start({}, {});
    if (HasFatalFailure())
        return;
    constexpr int kRounds = 20;
    zhstmt ender = new_stmt();
    zhstmt writer = new_stmt();
    ASSERT_NE(ender, nullptr);
    ASSERT_NE(writer, nullptr);
    const auto gen = static_cast<int64_t>(c()->login_gen);
    std::atomic<int> failures{0};
    ziz_test::finishes("the threads", [&] {
        std::thread a([&] {
            for (int i = 0; i < kRounds; ++i)
                if (exec(ender, "COMMIT") != 0)
                    failures++;
        });
        std::thread b([&] {
            for (int i = 0; i < kRounds; ++i)
                zpi_add_one_sync_tsk(c(), ZPI_SYNC_TSK_REPLAY, 1, gen, "ROLLBACK");
        });
        std::thread q([&] {
            for (int i = 0; i < kRounds; ++i)
                if (exec(writer, "INSERT INTO t VALUES(2)") != 0)
                    failures++;
        });
        a.join();
        b.join();
        q.join();
    });
    EXPECT_EQ(failures.load(), 0);
    // The tasks queued after the last exchange go out with the next.
    EXPECT_EQ(exec(stmt_, "DELETE FROM t WHERE id = 0"), 0);
    EXPECT_EQ(c()->n_tasks, 0u);
    EXPECT_EQ(count(*standby_, "sql=COMMIT"), kRounds);
    EXPECT_EQ(count(*standby_, "sql=ROLLBACK"), kRounds);
    EXPECT_EQ(count(*standby_, "sql=INSERT"), 0);
    EXPECT_EQ(count(*standby_, "sql=DELETE"), 0);
    EXPECT_EQ(stored(), kRounds);
}

/* A query the standby refuses to run, prepared there only: the resend to
   the primary prepares the statement on the primary first, then runs the
   same execution there, once, with its rows. */
TEST_F(RwReplay, RefusedStandbyExecutionIsPreparedOnThePrimaryAndRunThere)
{
    ziz_peer::Rule refuse;
    refuse.cmd = CMD_EXECUTE2;
    refuse.act = ziz_peer::Rule::Act::Error;
    refuse.code = -2106;
    refuse.text = "standby busy";
    rw_start({}, {refuse});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(exec(stmt_, "INSERT INTO t VALUES(7)"), ZSQL_SUCCESS);
    // Every transaction goes to the standby from here on.
    c()->primary_share = 0;
    os_interlock_set(&c()->svr_index, 1);
    zhstmt query = new_stmt();
    constexpr char kQuery[] = "SELECT id FROM t WHERE id > 5";
    zreturn rc = -3;
    ziz_test::finishes("the prepare", [&] { rc = zpi_prepare2(query, const_cast<char*>(kQuery)); });
    ASSERT_EQ(rc, ZSQL_SUCCESS);
    EXPECT_EQ(count(*standby_, std::string("sql=") + kQuery), 1);
    EXPECT_EQ(count(*primary_, std::string("sql=") + kQuery), 0);

    ziz_test::finishes("the execution", [&] { rc = zpi_exec(query); });
    EXPECT_EQ(rc, ZSQL_SUCCESS);
    EXPECT_EQ(count(*standby_, "EXECUTE2 error=-2106"), 1);
    // On the primary: the PREPARE of the text, then its execution.
    std::vector<std::string> seen;
    for (const std::string& l : primary_->log_lines()) {
        if (l.find(std::string("sql=") + kQuery) != std::string::npos)
            seen.push_back("PREPARE");
        else if (l.find(" EXECUTE2 stmt=" + std::to_string(static_cast<zpi_stmt*>(query)->svr_stmt_id[0])) !=
                 std::string::npos)
            seen.push_back("EXECUTE2");
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"PREPARE", "EXECUTE2"}));
    EXPECT_EQ(static_cast<zpi_stmt*>(query)->prepared[0], 1);
    int32_t id = 0;
    int64_t ind = 0;
    ASSERT_EQ(zpi_bind_col(query, 1, ZSQL_C_SLONG, &id, 4, &ind), ZSQL_SUCCESS);
    ulength n = 0;
    ziz_test::finishes("the fetch", [&] { rc = zpi_fetch(query, &n); });
    EXPECT_EQ(rc, ZSQL_SUCCESS);
    EXPECT_EQ(id, 7);
}

}  // namespace
