/* The result-set cache against the SQLite test peer, which marks whole
   query results cacheable with the tables they read: repeated prepares and
   executions answered without traffic, other parameter values and stale
   tables going to the server, the freshness check once it is due, and
   results that are never kept. */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "client/zpi_con.h"
#include "client/zpi_rs_cache.h"
#include "client/zpi_stmt.h"
#include "client/zpi_type_maps.h"
#include "peer.h"
#include "sql_peer.h"
#include "wait.h"
#include <zizorevu/zpi.h>

namespace {

// Checks which executions the client answers from its result-set cache, by comparing the rows
// returned with the requests the test peers logged. RsCachePeer enables the cache, starts one peer
// on these tables and offers short prepare, execute and read helpers; its traffic() gives running
// totals, so a step that sends nothing leaves them unchanged. RsCacheStandby sets up a primary and
// a standby by hand to see under which server's identity a result is stored. The cache is shared
// by connections, so both fixtures enable it before their peers start and free it at the end.
constexpr char kCacheTables[] = "CREATE TABLE emp(id INTEGER, name VARCHAR(40));"
                                "INSERT INTO emp VALUES(1, 'ann');"
                                "INSERT INTO emp VALUES(2, 'bob');"
                                "INSERT INTO emp VALUES(NULL, 'nobody');";

// Requests counted in the peer's log. The comparison lets a test check the three totals in one
// expectation, and the stream operator below makes a mismatch readable.
struct Traffic {
    size_t prepares = 0;
    size_t executes = 0;
    size_t checks = 0;
    bool operator==(const Traffic&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Traffic& t)
{
    return os << "{prepare " << t.prepares << ", execute " << t.executes << ", check " << t.checks << "}";
}

class RsCachePeer : public ziz_test::SqlPeer {
protected:
    /* The cache of every service, with the refresh value given. */
    void start(int32_t refresh, const char* tables = kCacheTables)
    {
        // The null first argument stands for no single service, so TearDown frees the cache with
        // the same null.
        ASSERT_EQ(zpi_mdl_set_enable_rs_cache(nullptr, 1, 20, refresh, 1), 1);
        start_sql_peer(tables, {"sql_cache=1"});
    }
    // The cache does not belong to the connection, so its entries would outlast the base teardown.
    // Left in place, they could answer the same text in a later test and upset its counts.
    void TearDown() override
    {
        SqlPeer::TearDown();
        zpi_free_cached_rs(nullptr, 1);
    }
    // The whole log is read on each call, so the counts run from the peer's start. " EXECUTE" has
    // no trailing space and so also counts lines with EXECUTE2.
    Traffic traffic() const
    {
        Traffic t;
        for (const std::string& l : peer_->log_lines()) {
            t.prepares += l.find(" CMD_PREPARE ") != std::string::npos ? 1 : 0;
            t.executes += l.find(" EXECUTE") != std::string::npos ? 1 : 0;
            t.checks += l.find(" GET_TABLE_TS") != std::string::npos ? 1 : 0;
        }
        return t;
    }
    /* The first column of every row, then the cursor closed. */
    std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        for (;;) {
            const zreturn rc = run([&] { return zpi_fetch(stmt_, nullptr); });
            if (rc == ZSQL_NO_DATA)
                break;
            // Any other code is reported and ends the loop; without the break a lasting error
            // would fetch forever.
            if (rc != ZSQL_SUCCESS) {
                ADD_FAILURE() << "fetch " << rc;
                break;
            }
            char buf[64] = {};
            slength ind = 0;
            EXPECT_EQ(zpi_get_data(stmt_, 1, ZSQL_C_NCHAR, buf, sizeof buf, &ind), ZSQL_SUCCESS);
            out.emplace_back(ind == ZSQL_NULL_DATA ? "NULL" : buf);
        }
        // The cursor is closed on the error path too, so the same statement can be prepared or run
        // again by the next step.
        EXPECT_EQ(zpi_close_cursor(stmt_), ZSQL_SUCCESS);
        return out;
    }
    zreturn prepare(const char* sql)
    {
        return run([&] { return zpi_prepare(stmt_, const_cast<char*>(sql)); });
    }
    zreturn exec() { return run([&] { return zpi_exec(stmt_); }); }
    zreturn direct(const char* sql)
    {
        return run([&] { return zpi_exec_direct(stmt_, const_cast<char*>(sql)); });
    }
    // The binding takes addresses, which is why the value and its indicator live in the fixture
    // and not in a local variable.
    void bind_id(int16_t ctype, void* value, slength* ind)
    {
        ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_INPUT, ctype, ZSQL_INT, 10, 0, value, 8, ind),
                  ZSQL_SUCCESS);
    }
    /* Lets more than the refresh value pass on the clock the cache uses. */
    static void pass_ms(uint32_t ms)
    {
        const uint32_t start = zq_get_tick_count();
        ziz_test::await("the clock to move", [&] {
            // The comparison is strict: with ms = 1 an interval of 1 goes on waiting and an
            // interval of 2 ends the wait.
            return zq_get_tick_count_interval(start, zq_get_tick_count()) > ms;
        });
    }

    int32_t id_ = 0;
    slength id_ind_ = 0;
};

constexpr char kById[] = "SELECT name FROM emp WHERE id = ?";

// The first run fills the cache at a cost of one prepare and one execute. The steps then reuse the
// text, so that the parameter value alone decides between a local answer and the server. Their
// totals are cumulative: {2, 2, 0} after the value 2 means one more of each.
TEST_F(RsCachePeer, RepeatedPrepareAndExecutionStayLocal)
{
    start(0);
    id_ = 1;
    ASSERT_EQ(prepare(kById), ZSQL_SUCCESS);
    bind_id(ZSQL_C_SLONG, &id_, &id_ind_);
    ASSERT_EQ(exec(), ZSQL_SUCCESS);
    EXPECT_EQ(rows(), std::vector<std::string>{"ann"});
    EXPECT_EQ(traffic(), (Traffic{1, 1, 0}));

    struct Step {
        const char* what;
        int32_t id;
        bool null;
        Traffic after;
        const char* row;
    };
    /* Each step prepares the text again, binds and executes. */
    const Step steps[] = {
        {"same value: nothing sent", 1, false, {1, 1, 0}, "ann"},
        {"other value: prepared and executed", 2, false, {2, 2, 0}, "bob"},
        {"that value again: nothing sent", 2, false, {2, 2, 0}, "bob"},
        {"the first value still cached", 1, false, {2, 2, 0}, "ann"},
        {"NULL: to the server", 0, true, {3, 3, 0}, nullptr},
        {"NULL again: nothing sent", 0, true, {3, 3, 0}, nullptr},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_EQ(prepare(kById), ZSQL_SUCCESS);
        // At this point the new value is not bound yet, so the client cannot know whether the
        // cache will answer. The statement is marked as a candidate and its prepare is held back;
        // sending it here would break the {1, 1, 0} of the first step.
        EXPECT_EQ(st()->cache_candidate, 1);
        id_ = s.id;
        id_ind_ = s.null ? ZSQL_NULL_DATA : 4;
        bind_id(ZSQL_C_SLONG, &id_, &id_ind_);
        ASSERT_EQ(exec(), ZSQL_SUCCESS);
        // For NULL no row is expected although emp has one with a NULL id, because id = NULL is
        // not true in SQL. The repeated NULL step shows that an empty result is cached as well.
        EXPECT_EQ(rows(), s.row != nullptr ? std::vector<std::string>{s.row} : std::vector<std::string>{});
        EXPECT_EQ(traffic(), s.after);
    }
    /* Two NULLs are the same value whatever C type they were bound as. */
    ASSERT_EQ(prepare(kById), ZSQL_SUCCESS);
    char text[8] = "";
    slength null_ind = ZSQL_NULL_DATA;
    ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_INPUT, ZSQL_C_NCHAR, ZSQL_INT, 10, 0, text,
                             sizeof text, &null_ind),
              ZSQL_SUCCESS);
    ASSERT_EQ(exec(), ZSQL_SUCCESS);
    EXPECT_EQ(rows(), std::vector<std::string>{});
    EXPECT_EQ(traffic(), (Traffic{3, 3, 0}));
}

/* A 16-bit text parameter is keyed by whole units: a stray odd byte of
   its length does not make another value, and a NUL-ended one ends at
   the first 16-bit NUL, not at the first zero byte (which would make every
   ASCII text one character long and answer "abe" with the rows of "ann"). */
TEST_F(RsCachePeer, WideTextIsKeyedByWholeUnits)
{
    start(0);
    struct WideStep {
        const char* what;
        std::u16string text;
        slength ind;
        Traffic after;
        std::vector<std::string> rows;
    };
    // The three units of ann take 6 bytes. A length of 7 still holds 3 whole units, so the first
    // three steps share one key. The text abe matches no row, so a wrong hit on the entry of ann
    // would show in the rows as well as in the counts.
    const WideStep steps[] = {
        {"first value: to the server", u"ann", 6, {1, 1, 0}, {"1"}},
        {"an odd byte more: the same value", u"ann", 7, {1, 1, 0}, {"1"}},
        {"NUL-ended: the same value", u"ann", ZSQL_NTS, {1, 1, 0}, {"1"}},
        {"NUL-ended, same first character: another value", u"abe", ZSQL_NTS, {2, 2, 0}, {}},
        {"NUL-ended bob: another value", u"bob", ZSQL_NTS, {3, 3, 0}, {"2"}},
        {"bob by length: cached", u"bob", 6, {3, 3, 0}, {"2"}},
    };
    const char* sql = "SELECT id FROM emp WHERE name = ?";
    for (const WideStep& s : steps) {
        SCOPED_TRACE(s.what);
        // The zeroed units after the text serve as its terminator for ZSQL_NTS and supply the odd
        // seventh byte of the second step.
        char16_t buf[8] = {};
        std::copy(s.text.begin(), s.text.end(), buf);
        slength ind = s.ind;
        ASSERT_EQ(prepare(sql), ZSQL_SUCCESS);
        ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_INPUT, ZSQL_C_WCHAR, ZSQL_VARCHAR, 40, 0, buf,
                                 sizeof buf, &ind),
                  ZSQL_SUCCESS);
        ASSERT_EQ(exec(), ZSQL_SUCCESS);
        EXPECT_EQ(rows(), s.rows);
        EXPECT_EQ(traffic(), s.after);
    }
}

TEST_F(RsCachePeer, DirectExecutionAndFreshnessCheck)
{
    start(1);
    const char* sql = "SELECT name FROM emp ORDER BY name";
    const std::vector<std::string> before = {"ann", "bob", "nobody"};
    ASSERT_EQ(direct(sql), ZSQL_SUCCESS);
    EXPECT_EQ(rows(), before);
    // A direct execution shows up as a prepare alone, so the execute count stays 0 throughout this
    // test.
    EXPECT_EQ(traffic(), (Traffic{1, 0, 0}));
    /* Due: one check, the tables unchanged, the rows from the cache. */
    pass_ms(1);
    ASSERT_EQ(direct(sql), ZSQL_SUCCESS);
    EXPECT_EQ(rows(), before);
    const Traffic checked = traffic();
    // Only the check was added: the prepare count is still 1, so the rows did not come from a new
    // run of the query.
    EXPECT_EQ(checked, (Traffic{1, 0, 1}));
    /* A change of the table: the check fails and the server answers. */
    zhstmt writer = nullptr;
    ASSERT_EQ(zpi_alloc_stmt(con_, &writer), ZSQL_SUCCESS);
    ASSERT_EQ(run([&] {
                  return zpi_exec_direct(writer, const_cast<char*>("INSERT INTO emp VALUES(3, 'cy')"));
              }),
              ZSQL_SUCCESS);
    EXPECT_EQ(zpi_free_stmt(writer), ZSQL_SUCCESS);
    // The entry must be due again, or the stale rows could be served without asking the server.
    pass_ms(1);
    ASSERT_EQ(direct(sql), ZSQL_SUCCESS);
    EXPECT_EQ(rows(), (std::vector<std::string>{"ann", "bob", "cy", "nobody"}));
    const Traffic after = traffic();
    // The prepares go from 1 to 3, one for the direct INSERT and one for the query, and the checks
    // from 1 to 2.
    EXPECT_EQ(after, (Traffic{3, 0, 2})) << "the INSERT and the query";
    /* The new result is cached in place of the stale one. */
    ASSERT_EQ(direct(sql), ZSQL_SUCCESS);
    EXPECT_EQ(rows().size(), 4u);
    // Only the prepares are compared: depending on the time passed since the last run, the entry
    // may be due and cost another check.
    EXPECT_EQ(traffic().prepares, 3u);
}

/* A value given at execution is never part of a key: such an execution
   goes to the server even when the same value is cached, and its own
   result is not kept. */
TEST_F(RsCachePeer, ValuesAtExecutionGoToTheServer)
{
    start(0);
    struct AtExecStep {
        const char* what;
        bool at_exec;
        Traffic after;
    };
    const AtExecStep steps[] = {
        {"at execution: prepared and executed", true, {1, 1, 0}},
        {"again: nothing was kept", true, {2, 2, 0}},
        {"bound: to the server, then kept", false, {3, 3, 0}},
        {"bound again: nothing sent", false, {3, 3, 0}},
        {"at execution with the value cached: to the server", true, {4, 4, 0}},
    };
    for (const AtExecStep& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_EQ(prepare(kById), ZSQL_SUCCESS);
        id_ = 1;
        // The indicator -2 announces that the value comes during execution; 4 is the byte length
        // of the bound integer.
        id_ind_ = s.at_exec ? -2 : 4;
        bind_id(ZSQL_C_SLONG, &id_, &id_ind_);
        if (s.at_exec) {
            // The order of calls matters: the execution stops for data, the first zpi_param_data
            // asks for the parameter, zpi_put_data supplies its 4 bytes, and the second
            // zpi_param_data completes the execution.
            ASSERT_EQ(exec(), ZSQL_NEED_DATA);
            zpointer at = nullptr;
            ASSERT_EQ(run([&] { return zpi_param_data(stmt_, &at); }), ZSQL_NEED_DATA);
            int32_t one = 1;
            ASSERT_EQ(run([&] { return zpi_put_data(stmt_, &one, 4); }), ZSQL_SUCCESS);
            ASSERT_EQ(run([&] { return zpi_param_data(stmt_, &at); }), ZSQL_SUCCESS);
        } else {
            ASSERT_EQ(exec(), ZSQL_SUCCESS);
        }
        EXPECT_EQ(rows(), std::vector<std::string>{"ann"});
        EXPECT_EQ(traffic(), s.after);
    }
}

TEST_F(RsCachePeer, NoRefreshValueNeverChecks)
{
    start(0);
    const char* sql = "SELECT name FROM emp WHERE id = 2";
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(direct(sql), ZSQL_SUCCESS);
        EXPECT_EQ(rows(), std::vector<std::string>{"bob"});
        // The same pause makes an entry due when the refresh value is 1; with 0 the check count
        // must stay at 0.
        pass_ms(1);
    }
    EXPECT_EQ(traffic(), (Traffic{1, 0, 0}));
}

TEST_F(RsCachePeer, ResultOverManyTablesIsNotKept)
{
    /* 101 tables read by one query: more than an entry tracks. */
    std::string tables;
    std::string query;
    // The bound is inclusive, so the tables are t0 to t100. Only t100 gets a row, which keeps the
    // expected result to a single 7.
    for (int i = 0; i <= 100; ++i) {
        tables += "CREATE TABLE t" + std::to_string(i) + "(v INTEGER);";
        query += (i ? " UNION ALL " : "") + std::string("SELECT v FROM t") + std::to_string(i);
    }
    tables += "INSERT INTO t100 VALUES(7);";
    start(0, tables.c_str());
    for (size_t round = 1; round <= 2; ++round) {
        ASSERT_EQ(direct(query.c_str()), ZSQL_SUCCESS);
        EXPECT_EQ(rows(), std::vector<std::string>{"7"});
        // Each round must add a prepare, so the total equals the round number; a kept result would
        // leave it at 1 in the second round.
        EXPECT_EQ(traffic().prepares, round);
    }
    // The peer did report all 101 tables with its last answer, so it was the client that declined
    // to keep the result.
    EXPECT_EQ(peer_->log_lines().back().find("cached_tables=101") != std::string::npos, true);
}

TEST_F(RsCachePeer, ColumnEncryptionModeBypassesCache)
{
    start(0);
    const char* sql = "SELECT name FROM emp WHERE id = 1";
    ASSERT_EQ(direct(sql), ZSQL_SUCCESS);
    EXPECT_EQ(rows(), std::vector<std::string>{"ann"});
    // The mode is set directly on the connection. While it is on, the statement gets no cache at
    // all; the entry itself is not dropped, as the local answer after switching back shows.
    c()->fe_mode = 1;
    EXPECT_EQ(zpi_stmt_rs_cache(st()), nullptr);
    c()->fe_mode = 0;
    ASSERT_EQ(direct(sql), ZSQL_SUCCESS);
    EXPECT_EQ(rows(), std::vector<std::string>{"ann"});
    EXPECT_EQ(traffic(), (Traffic{1, 0, 0}));
}

TEST_F(RsCachePeer, ConnectionsOnThreadsShareOneCache)
{
    /* Refresh 1: entries are checked, restamped and replaced while other
       threads read them. */
    start(1);
    const std::string target = "127.0.0.1:" + std::to_string(peer_->port());
    const char* texts[] = {"SELECT name FROM emp WHERE id = 1", "SELECT id FROM emp WHERE name = 'bob'"};
    const char* expect[] = {"ann", "2"};
    constexpr int kThreads = 4;
    constexpr int kRounds = 25;
    std::atomic<int> finished{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads already run.
        threads.emplace_back([&, t] {
            zhcon con = nullptr;
            zhstmt h = nullptr;
            if (zpi_alloc_con(env_, &con) != ZSQL_SUCCESS ||
                zpi_login(con, const_cast<char*>(target.c_str()), const_cast<char*>(kUser),
                          const_cast<char*>(kPassword)) != ZSQL_SUCCESS ||
                zpi_alloc_stmt(con, &h) != ZSQL_SUCCESS) {
                // Failures are counted rather than asserted: a fatal assertion would only leave
                // the lambda, skipping the cleanup and the finished count that the main thread
                // waits for.
                wrong++;
            } else {
                for (int i = 0; i < kRounds; ++i) {
                    // Threads with neighbouring numbers ask for different texts in the same round,
                    // and each thread alternates, so both entries are used by several connections
                    // at once.
                    const int which = (i + t) % 2;
                    char buf[16] = {};
                    slength ind = 0;
                    // The second fetch must find no more data, so an answer with an extra row
                    // counts as wrong too.
                    const bool ok = zpi_exec_direct(h, const_cast<char*>(texts[which])) == ZSQL_SUCCESS &&
                                    zpi_fetch(h, nullptr) == ZSQL_SUCCESS &&
                                    zpi_get_data(h, 1, ZSQL_C_NCHAR, buf, sizeof buf, &ind) == ZSQL_SUCCESS &&
                                    std::strcmp(buf, expect[which]) == 0 &&
                                    zpi_fetch(h, nullptr) == ZSQL_NO_DATA && zpi_close_cursor(h) == ZSQL_SUCCESS;
                    wrong += ok ? 0 : 1;
                }
            }
            if (h != nullptr)
                zpi_free_stmt(h);
            if (con != nullptr) {
                zpi_logout(con);
                zpi_free_con(con);
            }
            finished++;
        });
    }
    ziz_test::await("the threads to finish", [&] { return finished.load() == kThreads; });
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    /* Most executions are answered locally. */
    EXPECT_LT(traffic().prepares, static_cast<size_t>(kThreads * kRounds / 2));
}

}  // namespace

namespace {

/* A primary and a standby of other identities on one data file, both
   marking results cacheable, with every query sent to the standby. */
class RsCacheStandby : public ziz_test::EnglishCon {
protected:
    void SetUp() override
    {
        EnglishCon::SetUp();
        ASSERT_EQ(zpi_mdl_set_enable_rs_cache(nullptr, 1, 20, 0, 1), 1);
        sqlite3* db = nullptr;
        // The file is filled and closed before either peer starts, so both find the same tables.
        ASSERT_EQ(sqlite3_open(dir_.file("data.db").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, kCacheTables, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        std::string error;
        ziz_peer::Script sb = script("STANDBY_ID");
        sb.server_mode = 2;
        for (const char* o : {"sql_cache=1"})
            ASSERT_TRUE(ziz_peer::apply_option(o, &sb, &error)) << error;
        ASSERT_TRUE(ziz_peer::apply_option("sql_db=" + dir_.file("data.db"), &sb, &error)) << error;
        // The standby starts first because the primary's script needs its port.
        standby_ = std::make_unique<ziz_peer::Peer>(std::move(sb));
        ASSERT_TRUE(standby_->start(&error)) << error;
        ziz_peer::Script pr = script("PRIMARY_ID");
        pr.server_mode = 1;
        pr.rw_partner = true;
        pr.rw_addr = "127.0.0.1";
        pr.rw_port = standby_->port();
        ASSERT_TRUE(ziz_peer::apply_option("sql_cache=1", &pr, &error)) << error;
        ASSERT_TRUE(ziz_peer::apply_option("sql_db=" + dir_.file("data.db"), &pr, &error)) << error;
        primary_ = std::make_unique<ziz_peer::Peer>(std::move(pr));
        ASSERT_TRUE(primary_->start(&error)) << error;
        // The routing is set before the login, which has to bring up the standby session too.
        con()->rw_separate = 2;
        con()->rw_percent = 0; /* the primary's share of transactions */
        const std::string target = "127.0.0.1:" + std::to_string(primary_->port());
        zreturn rc = -3;
        ziz_test::finishes("the login", [&] {
            rc = zpi_login(con_, const_cast<char*>(target.c_str()), const_cast<char*>("ALICE"),
                           const_cast<char*>("Secret#2026"));
        });
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(con()->standby_active, 1);
        ASSERT_EQ(zpi_alloc_stmt(con_, &stmt_), ZSQL_SUCCESS);
    }
    void TearDown() override
    {
        // The handle is still null when SetUp stopped early. The statement goes before its
        // connection, and the peers stay up until the connection is torn down.
        if (stmt_ != nullptr) {
            EXPECT_EQ(zpi_free_stmt(stmt_), ZSQL_SUCCESS);
        }
        EnglishCon::TearDown();
        primary_.reset();
        standby_.reset();
        zpi_free_cached_rs(nullptr, 1);
    }
    static ziz_peer::Script script(const char* identity)
    {
        ziz_peer::Script s;
        s.server_status = 4;
        s.users = {{"ALICE", "Secret#2026"}};
        // Both sessions log in as ALICE; the identity given here is what makes their svr_user, and
        // so their cache keys, differ.
        s.server_user = identity;
        return s;
    }
    zpi_con* con() const { return static_cast<zpi_con*>(con_); }
    /* Whether the cache holds the text under that session's identity. */
    bool kept_for(const zpi_con_svr* svr, const char* sql) const
    {
        zpi_rs_cache* cache = zpi_stmt_rs_cache(static_cast<zpi_stmt*>(stmt_));
        zpi_sql_info* info = zpi_chk_sql_exists(cache, svr->key.svr_user, svr->key.cur_schema, sql,
                                                svr->key.user, con()->svr_lst.name);
        if (info == nullptr)
            return false;
        // A successful lookup leaves a reference on the entry. It is given back here, or the entry
        // would stay in use after this check.
        zpi_dec_cr_ref(cache, info->node, 0);
        return true;
    }

    ziz_test::TempDir dir_;
    std::unique_ptr<ziz_peer::Peer> primary_;
    std::unique_ptr<ziz_peer::Peer> standby_;
    zhstmt stmt_ = nullptr;
};

TEST_F(RsCacheStandby, AStandbysResultIsKeptUnderTheStandbysIdentity)
{
    const char* sql = "SELECT name FROM emp WHERE id = 1";
    zreturn rc = -3;
    ziz_test::finishes("the query", [&] { rc = zpi_exec_direct(stmt_, const_cast<char*>(sql)); });
    ASSERT_EQ(rc, ZSQL_SUCCESS);
    // Server index 1 is the standby. This and the two identity checks are preconditions: with
    // equal identities the lookups below could not tell the servers apart.
    ASSERT_EQ(static_cast<zpi_stmt*>(stmt_)->result_svr, 1) << "the query ran on the standby";
    ASSERT_STREQ(con()->standby->key.svr_user, "STANDBY_ID");
    ASSERT_STREQ(con()->primary->key.svr_user, "PRIMARY_ID");
    EXPECT_TRUE(kept_for(con()->standby, sql));
    EXPECT_FALSE(kept_for(con()->primary, sql));
    /* The same text run again on the standby is answered from the cache. */
    EXPECT_EQ(zpi_close_cursor(stmt_), ZSQL_SUCCESS);
    size_t before = 0;
    for (const std::string& l : standby_->log_lines())
        before += l.find("sql=SELECT") != std::string::npos ? 1 : 0;
    ziz_test::finishes("the query", [&] { rc = zpi_exec_direct(stmt_, const_cast<char*>(sql)); });
    ASSERT_EQ(rc, ZSQL_SUCCESS);
    char name[16] = {};
    slength ind = 0;
    ASSERT_EQ(zpi_fetch(stmt_, nullptr), ZSQL_SUCCESS);
    EXPECT_EQ(zpi_get_data(stmt_, 1, ZSQL_C_NCHAR, name, sizeof name, &ind), ZSQL_SUCCESS);
    EXPECT_STREQ(name, "ann");
    size_t after = 0;
    for (const std::string& l : standby_->log_lines())
        after += l.find("sql=SELECT") != std::string::npos ? 1 : 0;
    // An unchanged count, together with the row ann read above, means the second run did not reach
    // the standby.
    EXPECT_EQ(after, before);
}

}  // namespace
