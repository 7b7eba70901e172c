/* The test peer's SQL side without sockets: the server types of column
   declarations, the statement kinds, the PREPARE reader against the
   hand-written request, and PREPARE answers of SQLite statements read back
   field by field. */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>

#include "hex_fixture.h"
#include "protocol/msg_err.h"
#include "peer_sql.h"

namespace {

using ziz_peer::PeerType;

TEST(PeerSql, DeclarationsGiveServerTypes)
{
    struct Case {
        const char* decl;
        uint16_t type;
        uint32_t prec;
        uint16_t scale;
        bool lob;
    };
    const Case cases[] = {
        {"TINYINT", 5, 1, 0, false},        {"smallint", 6, 2, 0, false},
        {"INT", 7, 4, 0, false},            {"Integer", 7, 4, 0, false},
        {"BIGINT", 8, 8, 0, false},         {"DEC(10,2)", 9, 10, 2, false},
        {"NUMERIC(5)", 9, 5, 0, false},     {"NUMBER( 12 , 4 )", 9, 12, 4, false},
        {"REAL", 10, 4, 0, false},          {"FLOAT", 11, 8, 0, false},
        {"DOUBLE", 11, 8, 0, false},        {"CHAR(10)", 0, 10, 0, false},
        {"VARCHAR(20)", 2, 20, 0, false},   {"VARCHAR2(7)", 2, 7, 0, false},
        {"VARCHAR", 2, 8188, 0, false},     {"BINARY(4)", 17, 4, 0, false},
        {"VARBINARY(9)", 18, 9, 0, false},  {"BIT", 3, 1, 0, false},
        {"BOOLEAN", 3, 1, 0, false},        {"DATE", 14, 3, 0, false},
        {"TIME(3)", 15, 5, 3, false},       {"TIMESTAMP", 16, 8, 6, false},
        {"DATETIME(2)", 16, 8, 2, false},   {"TEXT", 19, 0x7FFFFFFF, 0, true},
        {"CLOB", 19, 0x7FFFFFFF, 0, true},  {"BLOB", 12, 0x7FFFFFFF, 0, true},
        /* Others by SQLite's affinity. */
        {"MEDIUMINT", 8, 8, 0, false},      {"NVARCHAR(30)", 2, 8188, 0, false},
        {"DOUBLE PRECISION", 11, 8, 0, false}, {"FLOATING", 11, 8, 0, false},
        {"MONEY", 9, 0, 0, false},          {"", 18, 8188, 0, false},
        {"INT(3)", 8, 8, 0, false},         {"CHAR(x)", 2, 8188, 0, false},
    };
    for (const Case& c : cases) {
        const PeerType t = ziz_peer::peer_type_of_decl(c.decl);
        EXPECT_EQ(t.type, c.type) << c.decl;
        EXPECT_EQ(t.prec, c.prec) << c.decl;
        EXPECT_EQ(t.scale, c.scale) << c.decl;
        EXPECT_EQ(t.lob, c.lob) << c.decl;
    }
}

TEST(PeerSql, KindsByFirstKeyword)
{
    struct Case {
        const char* sql;
        uint16_t kind;
    };
    const Case cases[] = {
        {"select 1", 160},      {"  (SELECT 1)", 160}, {"WITH x AS (SELECT 1) SELECT * FROM x", 160},
        {"insert into t values(1)", 157}, {"DELETE FROM t", 158}, {"update t set a=1", 159},
        {"COMMIT", 147},        {"rollback", 148},    {"EXPLAIN SELECT 1", 149},
        {"CREATE TABLE t(a)", 129}, {"", 129},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ziz_peer::peer_sql_kind(c.sql), c.kind) << c.sql;
}

TEST(PeerSql, ReadsTheHandWrittenRequest)
{
    const ziz_peer::Bytes req = ziz_test::protocol_fixture("prepare_req_select.hex");
    ziz_peer::PrepareReq r;
    ASSERT_TRUE(ziz_peer::read_prepare(req.data(), req.size(), &r));
    EXPECT_EQ(r.sql, "SELECT 1");
    EXPECT_EQ(r.exec_too, 0);

    /* Without its terminator, or with a body length that disagrees, the
       request is refused. */
    ziz_peer::Bytes cut(req.begin(), req.end() - 1);
    msg_put_u32(cut.data() + MSG_HDR_BLEN, 8);
    EXPECT_FALSE(ziz_peer::read_prepare(cut.data(), cut.size(), &r));
    ziz_peer::Bytes wrong = req;
    msg_put_u32(wrong.data() + MSG_HDR_BLEN, 10);
    EXPECT_FALSE(ziz_peer::read_prepare(wrong.data(), wrong.size(), &r));
}

/* A PREPARE request for sql on statement 3. */
ziz_peer::Bytes prepare_req(const std::string& sql)
{
    ziz_peer::Bytes m(64, 0);
    msg_put_u32(m.data(), 3);
    msg_put_u16(m.data() + MSG_HDR_CMD, CMD_PREPARE);
    m.insert(m.end(), sql.begin(), sql.end());
    m.push_back(0);
    msg_put_u32(m.data() + MSG_HDR_BLEN, static_cast<uint32_t>(sql.size() + 1));
    return m;
}

TEST(PeerSql, PrepareAnswersDescribeParametersAndColumns)
{
    /* The table is made on the peer's shared in-memory database by a
       connection of the test's own. */
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2("file:peer-sql-test?mode=memory&cache=shared", &db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(id INT, name VARCHAR(20), pic BLOB)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    ziz_peer::SqlSession sql("", "peer-sql-test", 0, 21);
    std::string line;
    const ziz_peer::Bytes create = prepare_req("CREATE TABLE u(a)");
    ziz_peer::Bytes a = sql.prepare(create.data(), create.size(), &line);
    ASSERT_GE(a.size(), 64u);
    EXPECT_EQ(msg_hdr_rcode(a.data()), 0);
    EXPECT_EQ(msg_get_u16(a.data() + 20), 129);

    const ziz_peer::Bytes req = prepare_req("SELECT name, pic, id + 1 FROM t WHERE id = ?");
    a = sql.prepare(req.data(), req.size(), &line);
    ASSERT_EQ(msg_hdr_rcode(a.data()), 0) << line;
    EXPECT_EQ(msg_get_u32(a.data()), 3u);
    EXPECT_EQ(msg_get_u16(a.data() + 20), 160);
    EXPECT_EQ(msg_get_u16(a.data() + 22), 1);
    EXPECT_EQ(msg_get_u16(a.data() + 24), 3);
    EXPECT_EQ(msg_get_u32(a.data() + 34), 32u);
    EXPECT_EQ(msg_get_u32(a.data() + MSG_HDR_BLEN), a.size() - 64);
    /* Parameter: VARCHAR 8,188, input, unnamed, flag 0x100. */
    const uint8_t* d = a.data() + 64;
    EXPECT_EQ(msg_get_u32(d), 2u);
    EXPECT_EQ(msg_get_u32(d + 4), 8188u);
    EXPECT_EQ(msg_get_u16(d + 16), 0x100);
    EXPECT_EQ(msg_get_u16(d + 22), 0);
    EXPECT_EQ(msg_get_u16(d + 24), 0);
    /* Column NAME: VARCHAR 20 of table t. */
    d += 32;
    EXPECT_EQ(msg_get_u32(d), 2u);
    EXPECT_EQ(msg_get_u32(d + 4), 20u);
    EXPECT_EQ(msg_get_u16(d + 22), 1);
    ASSERT_EQ(msg_get_u16(d + 24), 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 32), 4), "name");
    ASSERT_EQ(msg_get_u16(d + 28), 1);
    EXPECT_EQ(d[36], 't');
    /* Column PIC: BLOB with table and column ids. */
    d += 32 + 4 + 1;
    EXPECT_EQ(msg_get_u32(d), 12u);
    EXPECT_EQ(msg_get_u32(d + 4), 0x7FFFFFFFu);
    EXPECT_EQ(msg_get_u16(d + 16), 2);
    d += 32 + 3 + 1;
    EXPECT_EQ(msg_get_u32(d), 1000u);
    EXPECT_EQ(msg_get_u16(d + 4), 2);
    /* The expression: VARCHAR 8,188. */
    d += 6;
    EXPECT_EQ(msg_get_u32(d), 2u);
    EXPECT_EQ(msg_get_u32(d + 4), 8188u);

    /* SQLite's refusal: -(10000 + its extended code) with its text. */
    const ziz_peer::Bytes bad = prepare_req("SELECT x FROM nowhere");
    a = sql.prepare(bad.data(), bad.size(), &line);
    EXPECT_EQ(msg_hdr_rcode(a.data()), -(10000 + 1));
    char text[2049];
    ASSERT_GT(nmsg_resp_get_err_msg(a.data(), static_cast<uint32_t>(a.size()), text), 0);
    EXPECT_STREQ(text, "no such table: nowhere");
    sqlite3_close(db);
}

TEST(PeerSql, AStandbyRefusesWrites)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2("file:peer-sql-standby?mode=memory&cache=shared", &db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(a INT); INSERT INTO t VALUES(5)", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    ziz_peer::SqlSession sql("", "peer-sql-standby", 0, 21, 2);
    std::string line;
    ziz_peer::Bytes req = prepare_req("INSERT INTO t VALUES(6)");
    req[21] = 1; /* execute too */
    ziz_peer::Bytes a = sql.prepare(req.data(), req.size(), &line);
    EXPECT_EQ(msg_hdr_rcode(a.data()), -710) << line;
    req = prepare_req("SELECT a FROM t");
    req[21] = 1;
    a = sql.prepare(req.data(), req.size(), &line);
    ASSERT_EQ(msg_hdr_rcode(a.data()), 0) << line;
    EXPECT_EQ(msg_get_u64(a.data() + 24), 1u);
    sqlite3_stmt* q = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &q, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(q, 0), 1);
    sqlite3_finalize(q);
    sqlite3_close(db);
}

}  // namespace
