/* The test peer's further results without sockets: one text's statements
   answered one at a time through MORE_RESULTS, the ROWIDs of a plain
   query's table rows, and scripted procedure calls with their output
   values in both layouts of the protocol. */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "peer_sql.h"
#include "protocol/msg_exec.h"

namespace {

/* A request on statement 3: PREPARE (executing too when asked) with its
   text, or a header-only command. */
ziz_peer::Bytes peer_res_request(uint16_t cmd, const std::string& sql = "", bool exec_too = false)
{
    ziz_peer::Bytes m(64, 0);
    m.reserve(64 + sql.size() + 1);
    msg_put_u32(m.data(), 3);
    msg_put_u16(m.data() + MSG_HDR_CMD, cmd);
    if (cmd == CMD_PREPARE) {
        m[21] = exec_too ? 1 : 0;
        m.insert(m.end(), sql.begin(), sql.end());
        m.push_back(0);
    }
    msg_put_u32(m.data() + MSG_HDR_BLEN, static_cast<uint32_t>(m.size() - 64));
    return m;
}

class PeerResults : public ::testing::Test {
protected:
    /* The peer's shared in-memory database, kept alive by the test's own
       connection, with rows whose rowids are 10, 20 and 30. */
    void open(const char* name)
    {
        shared_ = name;
        ASSERT_EQ(sqlite3_open_v2(("file:" + shared_ + "?mode=memory&cache=shared").c_str(), &db_,
                                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db_,
                               "CREATE TABLE t(a INT, b VARCHAR(8));"
                               "INSERT INTO t(rowid, a, b) VALUES(10, 1, 'p'), (20, 2, 'q'), (30, 3, 'r')",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    void TearDown() override { sqlite3_close(db_); }
    ziz_peer::Bytes send(ziz_peer::SqlSession& s, const ziz_peer::Bytes& req)
    {
        line_.clear();
        return ziz_peer::msg_cmd(req.data()) == CMD_PREPARE ? s.prepare(req.data(), req.size(), &line_)
                                                  : s.execute(req.data(), req.size(), &line_);
    }
    static uint16_t kind(const ziz_peer::Bytes& a) { return msg_get_u16(a.data() + MSG_EXEC_ANS_KIND); }
    static int32_t code(const ziz_peer::Bytes& a) { return msg_hdr_rcode(a.data()); }

    sqlite3* db_ = nullptr;
    std::string shared_;
    std::string line_;
};

TEST_F(PeerResults, OneTextsStatementsComeAsSuccessiveResults)
{
    open("peer-results-more");
    ziz_peer::SqlSession s("", shared_, 0, 21);
    /* Results follow the first answer: it has a procedure call's kind. */
    ziz_peer::Bytes a = send(s, peer_res_request(CMD_PREPARE,
                                                 "SELECT a FROM t; UPDATE t SET b = 'x' WHERE a > 1;"
                                                 " SELECT b FROM t WHERE a = 3;  ",
                                                 true));
    ASSERT_EQ(code(a), 0) << line_;
    EXPECT_EQ(kind(a), 162);
    EXPECT_EQ(msg_get_u16(a.data() + MSG_EXEC_ANS_COLS), 1);
    EXPECT_EQ(msg_get_u64(a.data() + MSG_EXEC_ANS_ROWS), 3u);

    /* A change among the results answers as a call without columns, its
       count at byte 24. */
    a = send(s, peer_res_request(CMD_MORE_RESULT));
    ASSERT_EQ(code(a), 0) << line_;
    EXPECT_EQ(kind(a), 162);
    EXPECT_EQ(msg_get_u16(a.data() + MSG_EXEC_ANS_COLS), 0);
    EXPECT_EQ(msg_get_u64(a.data() + MSG_EXEC_ANS_ROWS), 2u);

    a = send(s, peer_res_request(CMD_MORE_RESULT));
    ASSERT_EQ(code(a), 0) << line_;
    EXPECT_EQ(kind(a), 160);
    EXPECT_EQ(msg_get_u16(a.data() + MSG_EXEC_ANS_COLS), 1);
    const ziz_peer::Result* r = s.result_of(3);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->rows.size(), 1u);
    EXPECT_EQ(r->rows[0][0], std::optional<std::string>("x")) << "the change ran before";

    /* The trailing blanks are no statement: the end. */
    a = send(s, peer_res_request(CMD_MORE_RESULT));
    EXPECT_EQ(code(a), 111);
    EXPECT_EQ(send(s, peer_res_request(CMD_MORE_RESULT)).size(), 64u);

    /* A lone statement answers as a query and nothing follows it. */
    a = send(s, peer_res_request(CMD_PREPARE, "SELECT a FROM t;", true));
    EXPECT_EQ(kind(a), 160);
    EXPECT_EQ(code(send(s, peer_res_request(CMD_MORE_RESULT))), 111);
}

TEST_F(PeerResults, PlainQueriesOfOneTableCarryTheirRowids)
{
    open("peer-results-rowid");
    ziz_peer::SqlSession s("", shared_, 0, 21);
    struct Case {
        const char* sql;
        std::vector<int64_t> rowids;
    };
    const Case cases[] = {
        {"SELECT a, b FROM t ORDER BY a DESC", {30, 20, 10}},
        {"select b from t where a <> 2", {10, 30}},
        /* Rows that are no single table row carry none. */
        {"SELECT a, 'k' FROM t", {}},
        {"SELECT DISTINCT a FROM t", {}},
        {"SELECT x.a FROM t x, t y WHERE x.a = y.a", {}},
        {"SELECT a FROM t UNION SELECT a FROM t", {}},
        {"SELECT count(*) FROM t", {}},
    };
    for (const Case& c : cases) {
        const ziz_peer::Bytes a = send(s, peer_res_request(CMD_PREPARE, c.sql, true));
        ASSERT_EQ(code(a), 0) << c.sql << " " << line_;
        const ziz_peer::Result* r = s.result_of(3);
        ASSERT_NE(r, nullptr) << c.sql;
        EXPECT_EQ(r->rowids, c.rowids) << c.sql;
    }

    /* The twin keeps the query's bindings. */
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db_, "SELECT b FROM t WHERE a >= ?", -1, &st, nullptr), SQLITE_OK);
    sqlite3_bind_int(st, 1, 2);
    sqlite3_stmt* twin = ziz_peer::rowid_twin(db_, st);
    ASSERT_NE(twin, nullptr);
    std::vector<std::pair<int64_t, std::string>> rows;
    while (sqlite3_step(twin) == SQLITE_ROW)
        rows.emplace_back(sqlite3_column_int64(twin, 0),
                          reinterpret_cast<const char*>(sqlite3_column_text(twin, 1)));
    EXPECT_EQ(rows, (std::vector<std::pair<int64_t, std::string>>{{20, "q"}, {30, "r"}}));
    sqlite3_finalize(twin);
    sqlite3_finalize(st);
}

TEST_F(PeerResults, ACallAnswersItsOutputValuesAndItsRows)
{
    open("peer-results-call");
    ziz_peer::Procedure p;
    p.name = "p_out";
    p.dirs = {0, 1, 2};
    p.outputs = {{"a", "b", "c"}, {"x", std::nullopt, "zz"}};
    p.query = "SELECT a FROM t WHERE a = 2";

    /* The description: three parameters with their directions, the
       query's column. */
    ziz_peer::SqlSession s("", shared_, 0, 21);
    s.procedures({p});
    ziz_peer::Bytes a = send(s, peer_res_request(CMD_PREPARE, "CALL P_OUT(?, ?, ?)"));
    ASSERT_EQ(code(a), 0) << line_;
    EXPECT_EQ(kind(a), 162);
    EXPECT_EQ(msg_get_u16(a.data() + 22), 3);
    EXPECT_EQ(msg_get_u16(a.data() + 24), 1);
    const uint8_t* d = a.data() + 64;
    for (uint16_t dir : {0, 1, 2}) {
        EXPECT_EQ(msg_get_u32(d), 2u) << "VARCHAR";
        EXPECT_EQ(msg_get_u16(d + 22), dir);
        d += 32;
    }

    /* From protocol 12 each output parameter's values come together:
       count, then u16 length and bytes, 0xFFFE for NULL. */
    const uint8_t by_param[] = {3, 0, 0, 0, 1, 0, 'a', 1, 0, 'b', 1, 0, 'c',
                                3, 0, 0, 0, 1, 0, 'x', 0xFE, 0xFF, 2, 0, 'z', 'z'};
    a = send(s, peer_res_request(CMD_PREPARE, "call p_out(1, 2, 3)", true));
    ASSERT_EQ(code(a), 0) << line_;
    EXPECT_EQ(kind(a), 162);
    EXPECT_EQ(msg_get_u16(a.data() + MSG_EXEC_ANS_OUT), 2);
    EXPECT_EQ(msg_get_u16(a.data() + MSG_EXEC_ANS_COLS), 1);
    EXPECT_EQ(msg_get_u32(a.data() + MSG_HDR_BLEN), a.size() - 64);
    ASSERT_GT(a.size(), 64 + sizeof by_param);
    EXPECT_EQ(std::memcmp(a.data() + 64, by_param, sizeof by_param), 0);
    EXPECT_EQ(msg_get_u32(a.data() + 64 + sizeof by_param), 7u) << "the column's description follows";
    ASSERT_NE(s.result_of(3), nullptr);
    EXPECT_EQ(s.result_of(3)->rows.size(), 1u);

    /* Before protocol 12 one value of each output parameter per row. */
    ziz_peer::SqlSession old("", shared_, 0, 9);
    p.query.clear();
    old.procedures({p});
    a = send(old, peer_res_request(CMD_PREPARE, "CALL p_out", true));
    ASSERT_EQ(code(a), 0) << line_;
    const uint8_t by_row[] = {1, 0, 'a', 1, 0, 'x'};
    ASSERT_EQ(a.size(), 64 + sizeof by_row);
    EXPECT_EQ(std::memcmp(a.data() + 64, by_row, sizeof by_row), 0);
    EXPECT_EQ(msg_get_u16(a.data() + MSG_EXEC_ANS_COLS), 0);

    /* Another name is no procedure of the script. */
    EXPECT_LT(code(send(old, peer_res_request(CMD_PREPARE, "CALL q_out", true))), 0);
}

TEST_F(PeerResults, AnExecutionAnswersInTheFormItsPrepareAskedFor)
{
    open("peer-results-form");
    ziz_peer::SqlSession s("", shared_, 0, 21);
    /* Statement 3 asks for column batches; another statement's direct
       execution then asks for row buffers. */
    ziz_peer::Bytes req = peer_res_request(CMD_PREPARE, "SELECT a FROM t");
    req[35] = 2;
    ASSERT_EQ(code(send(s, req)), 0) << line_;
    req = peer_res_request(CMD_PREPARE, "SELECT b FROM t", true);
    msg_put_u32(req.data(), 4);
    ASSERT_EQ(code(send(s, req)), 0) << line_;
    /* EXECUTE names no form: statement 3's own holds. */
    const ziz_peer::Bytes a = send(s, peer_res_request(CMD_EXECUTE));
    ASSERT_EQ(code(a), 0) << line_;
    EXPECT_EQ(a[MSG_EXEC_ANS_FORM], 2);
    ASSERT_NE(s.result_of(3), nullptr);
    EXPECT_EQ(s.result_of(3)->form, 2);
}

}  // namespace
