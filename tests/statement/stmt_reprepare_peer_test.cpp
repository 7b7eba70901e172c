/* A statement prepared only locally (deferred prepare) goes to the server
   with its first execution as one combined request, unless its bound
   parameters need the server's own description first: fewer bound than
   the local count, an output, or a LOB value that leaves the row. The
   test peer's log shows which requests went, in order. */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/zpi_bind_buf.h"
#include "protocol/msg_outparam.h"
#include "sql_peer.h"
#include "statement/zpi_prepare.h"
#include "stmt_fixture.h"

namespace {

using ziz_test::SqlPeer;

constexpr szint2 kSqlClob = 19;
constexpr szint2 kSqlClass = 24;

class RepreparePeer : public SqlPeer {
protected:
    void start()
    {
        ziz_peer::Procedure proc;
        proc.name = "p_out";
        proc.dirs = {0, 1};
        proc.types = {7, 2};
        proc.outputs = {{"o1"}};
        start_sql_peer("CREATE TABLE t(a INTEGER, c CLOB)", [&](ziz_peer::Script& s) { s.procedures = {proc}; });
        c()->conf.prepare_opt = 1;
    }
    zpi_con* c() const { return static_cast<zpi_con*>(con_); }
    void prepare(const char* sql)
    {
        ASSERT_EQ(run([&] { return zpi_prepare(stmt_, const_cast<char*>(sql)); }), ZSQL_SUCCESS);
        ASSERT_EQ(st()->prepared_local, 1);
    }
    /* The statement requests of the peer's log since the last call, in
       order. */
    std::vector<std::string> requests()
    {
        static const char* const kNames[] = {" CMD_PREPARE", " PREPARE_EXECUTE ", " EXECUTE2 ", " PUT_DATA2 "};
        std::vector<std::string> out;
        const std::vector<std::string> lines = peer_->log_lines();
        for (size_t i = seen_; i < lines.size(); ++i)
            for (const char* n : kNames)
                if (lines[i].find(n) != std::string::npos) {
                    std::string name(n);
                    out.push_back(name.substr(1, name.find_last_not_of(' ')));
                }
        seen_ = lines.size();
        return out;
    }
    std::string stored(const char* sql)
    {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(dir_.file("data.db").c_str(), &db), SQLITE_OK);
        sqlite3_stmt* q = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &q, nullptr), SQLITE_OK);
        std::string out = "<no row>";
        if (sqlite3_step(q) == SQLITE_ROW)
            out.assign(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)),
                       static_cast<size_t>(sqlite3_column_bytes(q, 0)));
        sqlite3_finalize(q);
        sqlite3_close(db);
        return out;
    }
    /* The parameters of p_out: an INT input, a text in direction dir. */
    void bind_call(szint2 dir)
    {
        std::memset(call_out_, 0, sizeof call_out_);
        ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, ZSQL_INT, 0, 0, &call_in_, 4,
                                 &call_in_ind_),
                  ZSQL_SUCCESS);
        ASSERT_EQ(zpi_bind_param(stmt_, 2, dir, ZSQL_C_NCHAR, ZSQL_VARCHAR, 8, 0, call_out_, sizeof call_out_,
                                 &call_out_len_),
                  ZSQL_SUCCESS);
    }
    int32_t first_code() const
    {
        const zpi_diag& d = st()->diag;
        return d.count > 0 ? zpi_get_diag_nth_rec(const_cast<zpi_diag*>(&d), 1)->code : 0;
    }
    size_t seen_ = 0;
    int32_t call_in_ = 1;
    slength call_in_ind_ = 4;
    char call_out_[8] = {};
    slength call_out_len_ = 0;
};

using Requests = std::vector<std::string>;

/* Rule: fewer parameters bound than the local description counts. SQLite
   numbers ?1 once however often it stands; the local count sees two
   markers. With one bound, the server's description (one parameter)
   decides; with two bound, the combined request goes. */
TEST_F(RepreparePeer, FewerBoundThanCountedAsksTheServer)
{
    start();
    ASSERT_EQ(run([&] { return zpi_exec_direct(stmt_, const_cast<char*>("insert into t values (7, 'x')")); }),
              ZSQL_SUCCESS);
    requests();
    int32_t a = 7;
    slength ind = 4;
    /* A text past 1,024 characters is kept whole for the server's prepare
       as a short one is. */
    const std::string short_sql = "select a from t where a = ?1 or a = ?1";
    const std::string long_sql = "select a from t where (a = ?1 or a = ?1) and '" + std::string(1100, 'x') + "' <> ''";
    for (const std::string& sql : {short_sql, long_sql}) {
        SCOPED_TRACE(sql.size());
        prepare(sql.c_str());
        ASSERT_EQ(zpi_get_param_count(&st()->ipd), 2);
        ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, ZSQL_INT, 0, 0, &a, 4, &ind),
                  ZSQL_SUCCESS);
        ASSERT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_SUCCESS) << first_code();
        EXPECT_EQ(requests(), (Requests{"CMD_PREPARE", "EXECUTE2"}));
        EXPECT_EQ(st()->prepared[0], 1);
        int32_t got = 0;
        slength got_ind = 0;
        ASSERT_EQ(zpi_bind_col(stmt_, 1, ZSQL_C_SLONG, &got, 4, &got_ind), ZSQL_SUCCESS);
        ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS);
        EXPECT_EQ(got, 7);
        ASSERT_EQ(zpi_close_cursor(stmt_), ZSQL_SUCCESS);
    }

    /* Every counted marker bound: the local description stands. */
    prepare("select a from t where a = ? or a = ?");
    ASSERT_EQ(zpi_bind_param(stmt_, 2, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, ZSQL_INT, 0, 0, &a, 4, &ind), ZSQL_SUCCESS);
    ASSERT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_SUCCESS) << first_code();
    EXPECT_EQ(requests(), (Requests{"PREPARE_EXECUTE"}));
}

/* Rule: an output parameter (directions 4 and 16) of a statement prepared
   only locally; an input-output one leaves the combined request. */
TEST_F(RepreparePeer, AnOutputParameterAsksTheServer)
{
    start();
    struct Case {
        szint2 dir;
        Requests want;
    };
    const Case cases[] = {
        {ZSQL_PARAM_OUTPUT, {"CMD_PREPARE", "EXECUTE2"}},
        {ZSQL_PARAM_INPUT_OUTPUT, {"PREPARE_EXECUTE"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.dir);
        prepare("CALL p_out(?, ?)");
        bind_call(k.dir);
        ASSERT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_SUCCESS) << first_code();
        EXPECT_EQ(requests(), k.want);
        EXPECT_STREQ(call_out_, "o1");
        ASSERT_EQ(zpi_unbind_params(stmt_), ZSQL_SUCCESS);
    }
}

/* Rule: a LOB value at execution or longer than 16,384 bytes, in a row
   that is not ignored, when the parameter is bound as a LOB. */
TEST_F(RepreparePeer, ALobValueLeavingTheRowAsksTheServer)
{
    start();
    struct Case {
        const char* what;
        szint2 sql_type;
        size_t len;
        bool ignored_row; /* the value stands in row 2, which is ignored */
        Requests want;
    };
    const Case cases[] = {
        {"16,385 bytes", kSqlClob, 16385, false, {"CMD_PREPARE", "PUT_DATA2", "EXECUTE2"}},
        {"16,384 bytes", kSqlClob, 16384, false, {"PREPARE_EXECUTE"}},
        {"bound as VARCHAR", ZSQL_VARCHAR, 20000, false, {"PREPARE_EXECUTE"}},
        {"in an ignored row", kSqlClob, 20000, true, {"PREPARE_EXECUTE"}},
    };
    int32_t id = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ++id;
        prepare("insert into t values (?, ?)");
        const std::string doc(k.len, static_cast<char>('a' + id));
        std::vector<char> docs(2 * (k.len + 1), 0);
        std::memcpy(docs.data(), k.ignored_row ? "short" : doc.c_str(), k.ignored_row ? 6 : k.len + 1);
        std::memcpy(docs.data() + k.len + 1, doc.c_str(), k.len + 1);
        int32_t ids[2] = {id, id};
        slength id_ind[2] = {4, 4};
        slength doc_ind[2] = {ZSQL_NTS, ZSQL_NTS};
        uint16_t ops[2] = {0, 1};
        set_attr(ZSQL_ATTR_PARAMSET_SIZE, k.ignored_row ? 2 : 1);
        st()->cur_apd->array_status_ptr = k.ignored_row ? ops : nullptr;
        ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, ZSQL_INT, 0, 0, ids, 4, id_ind),
                  ZSQL_SUCCESS);
        ASSERT_EQ(zpi_bind_param(stmt_, 2, ZSQL_PARAM_INPUT, ZSQL_C_NCHAR, k.sql_type, k.len, 0, docs.data(),
                                 static_cast<slength>(k.len + 1), doc_ind),
                  ZSQL_SUCCESS);
        ASSERT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_SUCCESS) << first_code();
        EXPECT_EQ(requests(), k.want);
        const std::string sql = "select c from t where a = " + std::to_string(id);
        EXPECT_EQ(stored(sql.c_str()), k.ignored_row ? "short" : doc);
        st()->cur_apd->array_status_ptr = nullptr;
        ASSERT_EQ(zpi_unbind_params(stmt_), ZSQL_SUCCESS);
    }

    /* A LOB given at execution: the server's statement takes its pieces. */
    prepare("insert into t values (99, ?)");
    char none[4] = {};
    slength at_exec = ZPI_DATA_AT_EXEC;
    ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_INPUT, ZSQL_C_NCHAR, kSqlClob, 0, 0, none, 0, &at_exec),
              ZSQL_SUCCESS);
    set_attr(ZSQL_ATTR_PARAMSET_SIZE, 1);
    ASSERT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_NEED_DATA) << first_code();
    EXPECT_EQ(requests(), (Requests{"CMD_PREPARE"}));
    ASSERT_EQ(run([&] { return zpi_param_data(stmt_, nullptr); }), ZSQL_NEED_DATA);
    const std::string piece(20000, 'z');
    ASSERT_EQ(run([&] { return zpi_put_data(stmt_, const_cast<char*>(piece.data()), 20000); }), ZSQL_SUCCESS);
    ASSERT_EQ(run([&] { return zpi_param_data(stmt_, nullptr); }), ZSQL_SUCCESS) << first_code();
    EXPECT_EQ(stored("select c from t where a = 99"), piece);
}

/* A statement the server prepared is never prepared again before its
   execution, whatever its parameters ask. */
TEST_F(RepreparePeer, AServerPreparedStatementIsLeftAlone)
{
    start();
    ASSERT_EQ(run([&] { return zpi_prepare2(stmt_, const_cast<char*>("CALL p_out(?, ?)")); }), ZSQL_SUCCESS);
    EXPECT_EQ(requests(), (Requests{"CMD_PREPARE"}));
    bind_call(ZSQL_PARAM_OUTPUT);
    EXPECT_EQ(zpi_check_whether_to_reprepare(st()), 0);
    ASSERT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_SUCCESS) << first_code();
    EXPECT_EQ(requests(), (Requests{"EXECUTE2"}));
    EXPECT_STREQ(call_out_, "o1");
}

/* The decision alone, without a server: a class parameter asks for the
   server, while no parameter row (an array size of 0) or no parameter at
   all asks nothing; a failed server prepare fails the check. */
class RepreparePlain : public ziz_test::StmtFixture {};

TEST_F(RepreparePlain, ClassesAskNoRowsAndNoParametersDoNot)
{
    ASSERT_EQ(zpi_get_param_nums_by_parse(s, "insert into t values (?)"), 70000);
    s->prepared_local = 1;
    int32_t v = 0;
    slength ind = 4;
    ASSERT_EQ(zpi_bind_param(s, 1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, ZSQL_INT, 0, 0, &v, 4, &ind), ZSQL_SUCCESS);
    EXPECT_EQ(zpi_check_whether_to_reprepare(s), 0);
    /* An array size of 0: no row asks. */
    zpi_desc_ipd_rec(&s->ipd, 1)->desc_type.concise_type = kSqlClass;
    s->cur_apd->array_size = 0;
    EXPECT_EQ(zpi_check_whether_to_reprepare(s), 0);
    EXPECT_EQ(s->prepared_local, 1);
    /* No parameter at all. */
    zpi_set_ipd_rec_unused(&s->ipd, 1);
    s->cur_apd->array_size = 1;
    EXPECT_EQ(zpi_check_whether_to_reprepare(s), 0);
    /* One row of a class: the server prepare is tried, and without a
       server it fails with its record. */
    zpi_desc_ipd_rec(&s->ipd, 1)->in_use = 1;
    EXPECT_EQ(zpi_check_whether_to_reprepare(s), -1);
    EXPECT_GT(s->diag.count, 0);
}

}  // namespace
