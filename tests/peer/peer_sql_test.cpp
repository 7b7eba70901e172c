/* The test peer's SQL side without sockets: the server types of column
   declarations, the statement kinds, the PREPARE reader against the
   hand-written request, and PREPARE answers of SQLite statements read back
   field by field. */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "hex_fixture.h"
#include "protocol/msg_err.h"
#include "peer_cancel.h"
#include "peer_lob.h"
#include "peer_sql.h"

namespace {

using ziz_peer::PeerType;

// Each text goes through peer_positioned_text, which says whether it matched and, if so, gives a
// kind, a cursor name and a rewritten statement. CURRENT OF yields kind 200 for UPDATE and 201 for
// DELETE, with a plain marker for the rowid. A text ending in ROWID = ? matches too, but with kind
// 0, no cursor, and its marker wrapped in peer_rowid().
TEST(PeerSql, PositionedTextsAreRewrittenWhateverTheirLength)
{
    struct Case {
        std::string sql;
        bool match;
        uint16_t kind;
        // An unquoted name is expected in upper case, so c1 becomes C1. A quoted one keeps its
        // case and has doubled quotes halved: "my ""cur""" becomes my "cur".
        const char* cursor;
        // The tail is normalised as well as replaced: leading blanks and the closing semicolon go,
        // and the newline and spaces before WHERE shrink to one space. The text in front of that
        // is expected back unchanged, the long literal included.
        std::string rewritten;
    };
    // Put inside a string literal, the padding moves the WHERE clause 300,000 characters into the
    // text. A matcher whose stack depth or buffer is tied to the length of the statement would
    // fail on these cases and pass the short ones.
    const std::string pad(300000, 'x');
    const std::vector<Case> cases = {
        {"update T set a = 1 where current of c1", true, 200, "C1", "update T set a = 1 WHERE rowid = ?"},
        {"  DELETE FROM T\n WHERE  CURRENT\tOF \"my \"\"cur\"\"\" ; ", true, 201, "my \"cur\"",
         "DELETE FROM T WHERE rowid = ?"},
        {"DELETE FROM T WHERE CURRENT OF zq7cur$#1;", true, 201, "ZQ7CUR$#1", "DELETE FROM T WHERE rowid = ?"},
        {"UPDATE T SET b = '" + pad + "' WHERE CURRENT OF c", true, 200, "C",
         "UPDATE T SET b = '" + pad + "' WHERE rowid = ?"},
        {"UPDATE T SET a=1 WHERE ROWID = ?", true, 0, "", "UPDATE T SET a=1 WHERE rowid = peer_rowid(?)"},
        {"SELECT a FROM T  WHERE\nrowid=? ;", true, 0, "", "SELECT a FROM T WHERE rowid = peer_rowid(?)"},
        {"SELECT '" + pad + "' FROM T WHERE ROWID = ?", true, 0, "",
         "SELECT '" + pad + "' FROM T WHERE rowid = peer_rowid(?)"},
        // Not positioned: a name missing, a keyword glued on, another
        // statement kind, a quoted name that never opens.
        {"UPDATE T SET a = 1 WHERE CURRENT OF", false, 0, "", ""},
        {"UPDATE T SET a = 1 WHERECURRENT OF c", false, 0, "", ""},
        {"UPDATET SET a = 1 WHERE CURRENT OF c", false, 0, "", ""},
        {"INSERT INTO T VALUES (1) WHERE CURRENT OF c", false, 0, "", ""},
        {"DELETE FROM T WHERE CURRENT OF \"\"", false, 0, "", ""},
        {"SELECT a FROM T WHERE xROWID = ?", false, 0, "", ""},
        {"SELECT a FROM T WHERE ROWID = 5", false, 0, "", ""},
    };
    for (const Case& c : cases) {
        ziz_peer::PositionedSql out;
        // The padded statements would fill the test output with 300,000 characters on a failure,
        // so messages show the first 60.
        const std::string shown = c.sql.substr(0, 60);
        ASSERT_EQ(ziz_peer::peer_positioned_text(c.sql, &out), c.match) << shown;
        // A text that did not match has no result to compare. The empty expectations in those
        // cases are placeholders and out is left unread.
        if (!c.match)
            continue;
        EXPECT_EQ(out.kind, c.kind) << shown;
        EXPECT_EQ(out.cursor, c.cursor) << shown;
        EXPECT_EQ(out.sql, c.rewritten) << shown;
    }
}

// Declarations are matched without regard to case or to blanks inside the parentheses. The last
// group of cases has no exact match and falls back on SQLite's affinity rules, where the declared
// arguments are dropped: NVARCHAR(30) contains CHAR, so it becomes a VARCHAR of 8188 and not of
// 30.
TEST(PeerSql, DeclarationsGiveServerTypes)
{
    struct Case {
        const char* decl;
        uint16_t type;
        // For the whole-number types this is the size in bytes (1, 2, 4, 8). For DEC, NUMERIC and
        // NUMBER it is the declared count of digits, for CHAR and VARCHAR the declared length,
        // with 8188 where VARCHAR gives none.
        uint32_t prec;
        // Carries the decimals of DEC(10,2) and also the fractional second digits of the time
        // types: TIME(3) gives 3, while a TIMESTAMP without digits gets 6.
        uint16_t scale;
        // Set for TEXT, CLOB and BLOB, the cases that also carry the precision 0x7FFFFFFF.
        bool lob;
    };
    // INT(3) shows how narrow the exact matches are: INT takes no argument, so the text goes to
    // affinity, which finds INT in it and gives the 8-byte type 8 instead of the 4-byte type 7.
    // CHAR(x) likewise lands on VARCHAR, since x is no length.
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

// The kind comes from the leading keyword in any case, after blanks and an opening parenthesis.
// WITH counts as a query and gets 160 like SELECT. CREATE TABLE gets 129, the same code the
// PREPARE answer for such a statement carries further down.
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

// The good request comes first, so that the two refusals after it can be laid to the single thing
// each copy changes.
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
    // SELECT 1 has 8 characters and its terminator makes a body of 9 bytes. Writing 8 here keeps
    // the length truthful for the shortened copy, which leaves the absent zero as the one reason
    // to refuse it.
    msg_put_u32(cut.data() + MSG_HDR_BLEN, 8);
    EXPECT_FALSE(ziz_peer::read_prepare(cut.data(), cut.size(), &r));
    ziz_peer::Bytes wrong = req;
    // Here the terminator is in place and the header claims 10 bytes where 9 follow, so the length
    // check is tested by itself.
    msg_put_u32(wrong.data() + MSG_HDR_BLEN, 10);
    EXPECT_FALSE(ziz_peer::read_prepare(wrong.data(), wrong.size(), &r));
}

/* A PREPARE request for sql on statement 3. */
ziz_peer::Bytes prepare_req(const std::string& sql)
{
    // Header fields not written below stay zero. Among them is byte 21, which the standby test
    // sets to 1 to have the statement executed along with its preparation.
    ziz_peer::Bytes m(64, 0);
    m.reserve(64 + sql.size() + 1);
    msg_put_u32(m.data(), 3);
    msg_put_u16(m.data() + MSG_HDR_CMD, CMD_PREPARE);
    m.insert(m.end(), sql.begin(), sql.end());
    m.push_back(0);
    // The body length counts the terminating zero, as read_prepare demands: for SELECT 1 it is 9,
    // not 8.
    msg_put_u32(m.data() + MSG_HDR_BLEN, static_cast<uint32_t>(sql.size() + 1));
    return m;
}

// The answers are read by fixed offsets. The 64-byte header comes first, then one descriptor for
// each parameter and each column, all with a fixed part of 32 bytes. Names follow that part and
// vary in length, so d has to be moved by exactly the bytes the preceding descriptor took up.
TEST(PeerSql, PrepareAnswersDescribeParametersAndColumns)
{
    /* The table is made on the peer's shared in-memory database by a
       connection of the test's own. */
    sqlite3* db = nullptr;
    // A shared in-memory database lasts as long as some connection to it is open, so db is kept
    // until the end of the test. The tests of this kind use different database names, since they
    // run in one process and several of them create a table called t.
    ASSERT_EQ(sqlite3_open_v2("file:peer-sql-test?mode=memory&cache=shared", &db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(id INT, name VARCHAR(20), pic BLOB)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    // The second argument is the name used in the URI above. With another name the session would
    // open a different database and the SELECT below would not find table t.
    ziz_peer::SqlSession sql("", "peer-sql-test", 0, 21);
    std::string line;
    const ziz_peer::Bytes create = prepare_req("CREATE TABLE u(a)");
    ziz_peer::Bytes a = sql.prepare(create.data(), create.size(), &line);
    // The fields checked next lie inside the 64-byte header, so a shorter answer must end the test
    // before they are read.
    ASSERT_GE(a.size(), 64u);
    EXPECT_EQ(msg_hdr_rcode(a.data()), 0);
    EXPECT_EQ(msg_get_u16(a.data() + 20), 129);

    // The three result columns are three different descriptions: a plain column, a LOB column that
    // carries extra ids, and an expression that belongs to no table. The marker supplies the one
    // parameter.
    const ziz_peer::Bytes req = prepare_req("SELECT name, pic, id + 1 FROM t WHERE id = ?");
    a = sql.prepare(req.data(), req.size(), &line);
    ASSERT_EQ(msg_hdr_rcode(a.data()), 0) << line;
    // The answer repeats the statement id that prepare_req wrote into the request.
    EXPECT_EQ(msg_get_u32(a.data()), 3u);
    EXPECT_EQ(msg_get_u16(a.data() + 20), 160);
    // The header counts at 22 and 24 are the parameters and the result columns, 1 and 3 here. They
    // tell a reader how many descriptors to take from the body.
    EXPECT_EQ(msg_get_u16(a.data() + 22), 1);
    EXPECT_EQ(msg_get_u16(a.data() + 24), 3);
    EXPECT_EQ(msg_get_u32(a.data() + 34), 32u);
    EXPECT_EQ(msg_get_u32(a.data() + MSG_HDR_BLEN), a.size() - 64);
    /* Parameter: VARCHAR 8,188, input, unnamed, flag 0x100. */
    const uint8_t* d = a.data() + 64;
    // Although the marker is compared with an INT column, its type is the general VARCHAR. The
    // markers of an INSERT are treated differently, as the next test shows.
    EXPECT_EQ(msg_get_u32(d), 2u);
    EXPECT_EQ(msg_get_u32(d + 4), 8188u);
    EXPECT_EQ(msg_get_u16(d + 16), 0x100);
    EXPECT_EQ(msg_get_u16(d + 22), 0);
    EXPECT_EQ(msg_get_u16(d + 24), 0);
    /* Column NAME: VARCHAR 20 of table t. */
    d += 32;
    // The parameter has no name, so its descriptor is the bare 32 bytes and this column starts
    // right behind it.
    EXPECT_EQ(msg_get_u32(d), 2u);
    EXPECT_EQ(msg_get_u32(d + 4), 20u);
    EXPECT_EQ(msg_get_u16(d + 22), 1);
    // The three lengths at 24, 28 and 30 place the texts that follow the fixed part: the name at
    // 32, the table at 32 + 4 = 36 and the schema at 37. They are asserted because a wrong length
    // would make the offsets below meaningless.
    ASSERT_EQ(msg_get_u16(d + 24), 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 32), 4), "name");
    ASSERT_EQ(msg_get_u16(d + 28), 1);
    EXPECT_EQ(d[36], 't');
    /* Its schema: the SQLite database that holds the table. */
    ASSERT_EQ(msg_get_u16(d + 30), 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 37), 4), "main");
    /* Column PIC: BLOB with table and column ids. */
    d += 32 + 4 + 1 + 4;
    // The step of 41 bytes is the fixed 32 plus name (4), t (1) and main (4), the lengths just
    // checked.
    EXPECT_EQ(msg_get_u32(d), 12u);
    EXPECT_EQ(msg_get_u32(d + 4), 0x7FFFFFFFu);
    EXPECT_EQ(msg_get_u16(d + 16), 2);
    d += 32 + 3 + 1 + 4;
    // The ids follow the texts of this descriptor and take six bytes, four for the table and two
    // for the column. Columns count from 0, so pic, the third one, is 2. An ordinary column has no
    // such tail, which is why d moved straight on after NAME and needs a further step of 6 here.
    EXPECT_EQ(msg_get_u32(d), 1000u);
    EXPECT_EQ(msg_get_u16(d + 4), 2);
    /* The expression: VARCHAR 8,188. */
    d += 6;
    EXPECT_EQ(msg_get_u32(d), 2u);
    EXPECT_EQ(msg_get_u32(d + 4), 8188u);

    /* SQLite's refusal: -(10000 + its extended code) with its text. */
    const ziz_peer::Bytes bad = prepare_req("SELECT x FROM nowhere");
    a = sql.prepare(bad.data(), bad.size(), &line);
    // A missing table is SQLite's plain error 1, which makes -10001.
    EXPECT_EQ(msg_hdr_rcode(a.data()), -(10000 + 1));
    char text[2049];
    ASSERT_GT(nmsg_resp_get_err_msg(a.data(), static_cast<uint32_t>(a.size()), text), 0);
    EXPECT_STREQ(text, "no such table: nowhere");
    sqlite3_close(db);
}

// A marker in an INSERT takes the type of the column it fills: 7 for the INT column a, 8 for the
// BIGINT column b. An explicit column list decides the order, so (b, a) must give 8 and then 7.
TEST(PeerSql, InsertMarkersTakeTheirColumnsTypesHoweverTheTableIsNamed)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2("file:peer-sql-insert-types?mode=memory&cache=shared", &db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(a INT, b BIGINT)", nullptr, nullptr, nullptr), SQLITE_OK);
    ziz_peer::SqlSession sql("", "peer-sql-insert-types", 0, 21);
    struct InsertTypeCase {
        const char* text;
        // A second code of 0 means that the statement has one marker, and the loop then expects a
        // parameter count of 1.
        uint32_t first, second; /* server type codes of the two markers */
    };
    const InsertTypeCase cases[] = {
        {"INSERT INTO t VALUES(?, ?)", 7, 8},
        {"INSERT INTO \"t\" (b, a) VALUES(?, ?)", 8, 7},
        /* The client's generated form: schema-qualified, quoted columns. */
        {"INSERT INTO \"main\".\"t\" (\"a\" ,\"b\") VALUES(?, ?)", 7, 8},
        {"INSERT INTO main.t (\"b\") VALUES(?)", 8, 0},
        {"insert into \"main\" . t values(?, ?)", 7, 8},
        /* A VALUES item that is no marker keeps the columns in step. */
        {"INSERT INTO \"main\".\"t\" VALUES(1, ?)", 8, 0},
    };
    std::string line;
    for (const InsertTypeCase& c : cases) {
        SCOPED_TRACE(c.text);
        const ziz_peer::Bytes req = prepare_req(c.text);
        const ziz_peer::Bytes a = sql.prepare(req.data(), req.size(), &line);
        ASSERT_GE(a.size(), 64u);
        ASSERT_EQ(msg_hdr_rcode(a.data()), 0) << line;
        const uint16_t n = msg_get_u16(a.data() + 22);
        ASSERT_EQ(n, c.second != 0 ? 2 : 1);
        EXPECT_EQ(msg_get_u32(a.data() + 64), c.first);
        if (c.second != 0) {
            // Unnamed parameters have descriptors of exactly 32 bytes, so the second one starts at
            // 64 + 32 = 96.
            EXPECT_EQ(msg_get_u32(a.data() + 64 + 32), c.second);
        }
    }
    sqlite3_close(db);
}

// The write is refused with a code of the peer's own, outside the -(10000 + n) range used for
// SQLite's errors, while a query on the same session is still served.
TEST(PeerSql, AStandbyRefusesWrites)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2("file:peer-sql-standby?mode=memory&cache=shared", &db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(a INT); INSERT INTO t VALUES(5)", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    // The last argument makes this session a standby; 2 is also the number the program's help
    // gives for that mode. The other tests leave it out and can write.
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
    // The 64-bit number at 24 is the row count of the executed query, the single row the test
    // inserted itself.
    EXPECT_EQ(msg_get_u64(a.data() + 24), 1u);
    sqlite3_stmt* q = nullptr;
    // Reading through the test's own connection shows that the refused INSERT left no trace: the
    // count is still 1, where a row slipped in would make it 2.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &q, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(q, 0), 1);
    sqlite3_finalize(q);
    sqlite3_close(db);
}

// Rows are held as optional byte strings, so a NULL (no value) stays distinct from a value of no
// bytes. Numbers keep their wire form: the INT 7 is the four bytes 7, 0, 0, 0.
TEST(PeerSql, ReadsTheHandWrittenExecuteRequest)
{
    const ziz_peer::Bytes req = ziz_test::protocol_fixture("exec_req_p4_rows2.hex");
    ziz_peer::ExecReq r;
    ASSERT_TRUE(ziz_peer::read_execute(req.data(), req.size(), &r));
    EXPECT_EQ(r.cmd, CMD_EXECUTE2);
    EXPECT_EQ(r.autocommit, 1);
    EXPECT_EQ(r.fwd_only, 1);
    EXPECT_EQ(r.ign_errors, 0);
    EXPECT_EQ(r.max_rows, 0x7FFFFFFFFFFFFFFFull);
    ASSERT_EQ(r.params.size(), 4u);
    EXPECT_EQ(r.params[1].type, 2u);
    EXPECT_EQ(r.params[1].prec, 8188u);
    // Mode 1 marks the fourth parameter as output. Nothing is sent for it, which is why its place
    // is empty in both rows.
    EXPECT_EQ(r.params[3].mode, 1);
    ASSERT_EQ(r.rows.size(), 2u);
    using V = std::optional<ziz_peer::Bytes>;
    const std::vector<V> row1 = {ziz_peer::Bytes{7, 0, 0, 0}, ziz_peer::Bytes{'a', 'b'},
                                 ziz_peer::Bytes{12, 0, 0, 0}, std::nullopt};
    const std::vector<V> row2 = {std::nullopt, ziz_peer::Bytes{'x', 'y', 'z'}, std::nullopt,
                                 std::nullopt};
    EXPECT_EQ(r.rows[0], row1);
    EXPECT_EQ(r.rows[1], row2);

    /* Cut anywhere, with the body length telling the truth, the request is
       refused; so is a row count beyond the bytes. */
    for (size_t n = 64; n < req.size(); ++n) {
        ziz_peer::Bytes cut(req.begin(), req.begin() + static_cast<long>(n));
        msg_put_u32(cut.data() + MSG_HDR_BLEN, static_cast<uint32_t>(n - 64));
        ziz_peer::ExecReq x;
        EXPECT_FALSE(ziz_peer::read_execute(cut.data(), cut.size(), &x)) << n;
    }
    ziz_peer::Bytes many = req;
    // The row count at 24 becomes 2^40 while the body still holds two rows. It has to be checked
    // against the bytes present before it is used to size anything.
    msg_put_u64(many.data() + 24, 1ull << 40);
    EXPECT_FALSE(ziz_peer::read_execute(many.data(), many.size(), &r));

    /* Rows of output parameters alone carry no bytes: their count is
       bounded by itself. */
    ziz_peer::Bytes outs(64, 0);
    msg_put_u16(outs.data() + MSG_HDR_CMD, CMD_EXECUTE2);
    msg_put_u16(outs.data() + 21, 1);
    // One output parameter: the leading 1 is its mode, followed by type 7 and precision 4 in four
    // bytes each.
    const uint8_t out_desc[13] = {1, 7, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
    outs.insert(outs.end(), out_desc, out_desc + sizeof out_desc);
    msg_put_u32(outs.data() + MSG_HDR_BLEN, sizeof out_desc);
    msg_put_u64(outs.data() + 24, 1ull << 40);
    ziz_peer::ExecReq o;
    EXPECT_FALSE(ziz_peer::read_execute(outs.data(), outs.size(), &o));
    // The same bytes with a count of 3 are accepted, which proves that the refusal above was due
    // to the count and not to the shape of the message.
    msg_put_u64(outs.data() + 24, 3);
    ASSERT_TRUE(ziz_peer::read_execute(outs.data(), outs.size(), &o));
    EXPECT_EQ(o.rows.size(), 3u);
}

/* LOB locators in the rows: mark -5 and the image (47 bytes, 43 before
   protocol 9) with, in the row, the bytes its length counts; mark -6 is
   a locator without LOB, an empty value. */
TEST(PeerSql, ReadsLocatorsInTheRows)
{
    // 21 and 8 lie on either side of the change at protocol 9, so both image lengths are read.
    for (const uint16_t protocol : {uint16_t{21}, uint16_t{8}}) {
        SCOPED_TRACE(protocol);
        const size_t image = protocol >= 9 ? 47 : 43;
        ziz_peer::Bytes req(64, 0);
        msg_put_u16(req.data() + MSG_HDR_CMD, CMD_EXECUTE2);
        msg_put_u16(req.data() + 21, 1);
        msg_put_u64(req.data() + 24, 3);
        const uint8_t desc[13] = {0, 12, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0};
        req.insert(req.end(), desc, desc + sizeof desc);
        // Filled with 0xAB so that a reader that wrongly took a length from offset 9 of this image
        // would get a huge number and fail. Nothing follows an out-of-row image in the message.
        ziz_peer::Bytes out_of_row(image, 0xAB);
        out_of_row[0] = 4;
        ziz_peer::Bytes in_row(image, 0);
        in_row[0] = 1;
        // The length at offset 9 is 3, which announces the three bytes abc pushed after the loop.
        msg_put_u32(in_row.data() + 9, 3);
        for (const ziz_peer::Bytes* im : {&out_of_row, &in_row}) {
            // FB FF is the little-endian 16-bit form of -5. It stands where an ordinary value
            // would have its length.
            req.push_back(0xFB);
            req.push_back(0xFF);
            req.insert(req.end(), im->begin(), im->end());
        }
        // The first three bytes belong to the in-row image, which therefore has to be the last one
        // written by the loop. FA FF is -6 and makes up the whole third row.
        for (const uint8_t b : {0x61, 0x62, 0x63, 0xFA, 0xFF})
            req.push_back(b);
        msg_put_u32(req.data() + MSG_HDR_BLEN, static_cast<uint32_t>(req.size() - 64));
        ziz_peer::ExecReq r;
        ASSERT_TRUE(ziz_peer::read_execute(req.data(), req.size(), &r, protocol));
        ASSERT_EQ(r.rows.size(), 3u);
        EXPECT_EQ(r.rows[0][0], out_of_row);
        // The value handed back is the image and its bytes in one piece, 47 + 3 = 50 bytes at
        // protocol 21.
        ziz_peer::Bytes with_bytes = in_row;
        with_bytes.insert(with_bytes.end(), {'a', 'b', 'c'});
        EXPECT_EQ(r.rows[1][0], with_bytes);
        EXPECT_EQ(r.rows[2][0], ziz_peer::Bytes{});
        // Pairs of row and parameter, both from 0. The third row is missing from the list because
        // the mark without a LOB is delivered as a plain empty value.
        EXPECT_EQ(r.locator_at, (std::vector<std::pair<size_t, size_t>>{{0, 0}, {1, 0}}));
        /* The other protocol's image length does not fit the bytes. */
        EXPECT_FALSE(ziz_peer::read_execute(req.data(), req.size(), &r, protocol >= 9 ? 8 : 21));
    }
}

/* An EXECUTE2 request of statement 3 with one INT and one VARCHAR
   parameter; a row of id -1 sends NULL for it. */
ziz_peer::Bytes insert_rows(const std::vector<std::pair<int32_t, std::string>>& rows, uint8_t ign)
{
    ziz_peer::Bytes m(64, 0);
    msg_put_u32(m.data(), 3);
    msg_put_u16(m.data() + MSG_HDR_CMD, CMD_EXECUTE2);
    m[20] = 1;
    // Two parameters are announced here and the row count goes to 24. Both must agree with the
    // descriptors and rows appended below, or read_execute refuses the message.
    msg_put_u16(m.data() + 21, 2);
    msg_put_u64(m.data() + 24, rows.size());
    // This byte carries the IGN_BP_ERR choice: 0 makes the first failing row undo the array, 1
    // lets the other rows stand.
    m[49] = ign;
    const uint8_t descs[26] = {0, 7, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0,
                               0, 2, 0, 0, 0, 0x14, 0, 0, 0, 0, 0, 0, 0};
    m.insert(m.end(), descs, descs + sizeof descs);
    for (const auto& [id, name] : rows) {
        if (id < 0) {
            // FE FF is -2, the length mark of a NULL; no value bytes follow it.
            m.push_back(0xfe);
            m.push_back(0xff);
        } else {
            // A length of 4 and then the number, low byte first. Two bytes of id are written, so
            // ids have to stay below 65536.
            const uint8_t v[6] = {4, 0, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), 0, 0};
            m.insert(m.end(), v, v + 6);
        }
        // One byte of the length is filled in and the upper one is 0, so names may have up to 255
        // bytes.
        m.push_back(static_cast<uint8_t>(name.size()));
        m.push_back(0);
        m.insert(m.end(), name.begin(), name.end());
    }
    msg_put_u32(m.data() + MSG_HDR_BLEN, static_cast<uint32_t>(m.size() - 64));
    return m;
}

// Gives -1 when the query yields no row, so a failed query cannot pass for a count of 0. EXPECT is
// used because ASSERT needs a function that returns nothing.
int count_rows(sqlite3* db, const char* sql)
{
    sqlite3_stmt* q = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &q, nullptr), SQLITE_OK);
    int n = -1;
    if (sqlite3_step(q) == SQLITE_ROW)
        n = sqlite3_column_int(q, 0);
    sqlite3_finalize(q);
    return n;
}

TEST(PeerSql, ArraysRunRowByRowInASavepoint)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2("file:peer-sql-array?mode=memory&cache=shared", &db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(id INT PRIMARY KEY, name VARCHAR(20))", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    ziz_peer::SqlSession sql("", "peer-sql-array", 0, 21);
    std::string line;
    // prepare_req and insert_rows both use statement id 3, so the arrays below run against this
    // INSERT. It has to be prepared first.
    const ziz_peer::Bytes prep = prepare_req("INSERT INTO t VALUES(?, ?)");
    ASSERT_EQ(msg_hdr_rcode(sql.prepare(prep.data(), prep.size(), &line).data()), 0) << line;

    /* Rows 2 and 4 repeat a key. Without IGN_BP_ERR the first failure
       undoes the array. */
    const std::vector<std::pair<int32_t, std::string>> rows = {
        {1, "a"}, {1, "dup"}, {3, "c"}, {3, "dup"}, {5, "e"}};
    ziz_peer::Bytes req = insert_rows(rows, 0);
    ziz_peer::Bytes a = sql.execute(req.data(), req.size(), &line);
    // SQLite's extended code for a repeated primary key is 1555, so the return code is -11555.
    EXPECT_EQ(msg_hdr_rcode(a.data()), -(10000 + SQLITE_CONSTRAINT_PRIMARYKEY)) << line;
    // The first row had gone in before the second one failed; finding 0 rows shows that it was
    // taken back.
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM t"), 0);

    /* With it the failed rows form the partial-failure section. */
    req = insert_rows(rows, 1);
    a = sql.execute(req.data(), req.size(), &line);
    // The positive code 121 stands for partial success. The count at 24 is then 3, the rows stored
    // out of the 5 sent.
    ASSERT_EQ(msg_hdr_rcode(a.data()), 121) << line;
    EXPECT_EQ(msg_get_u16(a.data() + 20), 157);
    EXPECT_EQ(msg_get_u64(a.data() + 24), 3u);
    EXPECT_EQ(a[59], 1);
    ziz_peer::Cursor c(a.data(), a.size(), 64);
    const ziz_peer::Bytes rowid = c.bytes(12);
    // A key declared INT is not an alias of SQLite's rowid, so rowids are handed out in sequence:
    // ids 1, 3 and 5 get 1, 2 and 3. The last one stored has id 5 and rowid 3.
    EXPECT_EQ(rowid.back(), 3); /* the third row stored */
    ASSERT_EQ(c.u32(), 5u);
    // One count for each row sent, in the order sent, with 0 for the two duplicates.
    const uint64_t want_counts[5] = {1, 0, 1, 0, 1};
    for (uint64_t w : want_counts)
        EXPECT_EQ(c.u64(), w);
    c.u32();
    ASSERT_EQ(c.u32(), 2u);
    // Failed rows are numbered from 0, so the second and the fourth appear as 1 and 3, each with
    // its code and SQLite's message.
    for (uint32_t want_row : {1u, 3u}) {
        EXPECT_EQ(c.u32(), want_row);
        EXPECT_EQ(static_cast<int32_t>(c.u32()), -(10000 + SQLITE_CONSTRAINT_PRIMARYKEY));
        EXPECT_NE(ziz_peer::as_text(c.text16()).find("UNIQUE"), std::string::npos);
    }
    EXPECT_TRUE(c.ok());
    // No byte may be left over, which proves that the section ends exactly with the message.
    EXPECT_EQ(c.left(), 0u);
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM t"), 3);
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM t WHERE name = 'dup'"), 0);

    /* A NULL travels as NULL, which the key column refuses as a server
       would (the peer describes it NOT NULL); every row failing fails the
       request. */
    req = insert_rows({{-1, "n"}}, 0);
    a = sql.execute(req.data(), req.size(), &line);
    // SQLite by itself lets NULL into a primary key declared INT. The refusal therefore carries
    // the trigger constraint code and not the primary key one.
    EXPECT_EQ(msg_hdr_rcode(a.data()), -(10000 + SQLITE_CONSTRAINT_TRIGGER)) << line;
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM t WHERE id IS NULL"), 0);
    // Keys 1 and 3 are still there from the array that partly succeeded. Both rows fail, and
    // although errors are to be ignored the answer is the row's error and not 121.
    req = insert_rows({{1, "x"}, {3, "y"}}, 1);
    a = sql.execute(req.data(), req.size(), &line);
    EXPECT_EQ(msg_hdr_rcode(a.data()), -(10000 + SQLITE_CONSTRAINT_PRIMARYKEY)) << line;
    sqlite3_close(db);
}

/* Out-of-row images of a value of 20,000 bytes in rowid 0x102 of the
   table with schema rowid 3, column 1, written by hand. */
TEST(PeerSql, OutOfRowImagesByHand)
{
    struct Case {
        bool row_ref;
        uint16_t protocol;
        const char* hex;
    };
    // With a row reference the images are 47 bytes long at protocol 21 and 43 at protocol 8, the
    // lengths the locator test above reads. Without one the image has 21 bytes.
    const Case cases[] = {
        {true, 21,
         "04 0201000000000000 FFFFFFFF 0100 0000 03000000 03000000 0100 000000000000000000000102 204E000000000000"},
        {true, 8, "04 0201000000000000 FFFFFFFF 0100 0000 03000000 03000000 0100 0201000000000000 204E000000000000"},
        {false, 21, "02 0201000000000000 204E0000 0100 0000 03000000"},
    };
    // Filled in by hand instead of by lob_source, so the expected bytes depend on no database.
    ziz_peer::LobSource src;
    src.found = true;
    src.table = 3;
    src.column = 1;
    for (const Case& c : cases) {
        std::vector<uint8_t> want;
        std::string error;
        ASSERT_TRUE(ziz_test::parse_hex_fixture(c.hex, want, error)) << error;
        const std::string im = ziz_peer::lob_outrow_image(src, 0x102, 20000, c.row_ref, c.protocol);
        EXPECT_EQ(std::vector<uint8_t>(im.begin(), im.end()), want) << c.row_ref << " " << c.protocol;
    }
}

/* A value is addressed by its row only when exactly one row holds its
   very bytes: a collation that makes two texts equal finds no match, a
   value two rows share finds none. */
TEST(PeerSql, LobRowsAreFoundByTheirExactValue)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // Table A exists so that T gets schema rowid 2, which a table id fixed at 1 would miss. Column
    // x ignores case when comparing and the last two rows share a value in b, the two situations
    // in which a plain comparison would pick a wrong row.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE A(k INT); CREATE TABLE T(x TEXT COLLATE NOCASE, b BLOB);"
                           "INSERT INTO T VALUES('abc', X'01'), ('ABC', X'02'), ('z', X'02');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const ziz_peer::LobSource x = ziz_peer::lob_source(db, "main", "T", "x");
    const ziz_peer::LobSource b = ziz_peer::lob_source(db, "main", "T", "b");
    ASSERT_TRUE(x.found);
    EXPECT_EQ(x.table, 2u) << "the schema rowid of the second table";
    EXPECT_EQ(x.column, 0);
    EXPECT_EQ(b.column, 1);
    EXPECT_FALSE(ziz_peer::lob_source(db, "temp", "T", "x").found);
    EXPECT_FALSE(ziz_peer::lob_source(db, "main", "T", "y").found);
    // SQLite reports no table name for a result column that is an expression, so a null table has
    // to be an ordinary miss.
    EXPECT_FALSE(ziz_peer::lob_source(db, "main", nullptr, "x").found);
    struct Case {
        const ziz_peer::LobSource* src;
        // The value is produced by SQLite itself and so arrives with its storage class. That
        // matters for X'616263', which has the bytes of abc but is a blob and matches no text.
        const char* value_sql;
        int64_t rowid;
    };
    // 'ABC' must give row 2 although row 1 is equal to it under the column's collation, and 'Abc'
    // equals both and still finds none. X'02' is held by rows 2 and 3, so the answer is -1.
    for (const Case& c : {Case{&x, "SELECT 'ABC'", 2}, Case{&x, "SELECT 'abc'", 1}, Case{&x, "SELECT 'Abc'", -1},
                          Case{&x, "SELECT X'616263'", -1}, Case{&b, "SELECT X'01'", 1},
                          Case{&b, "SELECT X'02'", -1}}) {
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, c.value_sql, -1, &st, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        // The column value belongs to the statement, so it has to be used before the statement is
        // finalized.
        EXPECT_EQ(ziz_peer::lob_row_of(db, *c.src, sqlite3_column_value(st, 0)), c.rowid) << c.value_sql;
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
}

// The call is recognised when it is the whole statement, give or take case, blanks and a closing
// semicolon. A missing parenthesis, trailing text, a longer name or a SELECT around it makes it an
// ordinary statement.
TEST(PeerCancelText, OnlyTheCancelCallNamesASession)
{
    struct Case {
        const char* sql;
        bool cancel;
        int64_t id;
    };
    // The first id is 0x0102030405060708. It needs more than 32 bits and its bytes all differ, so
    // a shortened number would show.
    const Case cases[] = {
        {"SP_CANCEL_SESSION_OPERATION(72623859790382856)", true, 72623859790382856},
        {"sp_cancel_session_operation ( 7 ) ;", true, 7},
        {"SP_CANCEL_SESSION_OPERATION(-3)", true, -3},
        {"SP_CANCEL_SESSION_OPERATION()", false, 0},
        {"SP_CANCEL_SESSION_OPERATION(7", false, 0},
        {"SP_CANCEL_SESSION_OPERATION(7) AND 1", false, 0},
        {"SP_CANCEL_SESSION_OPERATIONS(7)", false, 0},
        {"SELECT SP_CANCEL_SESSION_OPERATION(7)", false, 0},
    };
    for (const Case& c : cases) {
        // Refused texts expect id to be 0 still, so cancel_text must leave it alone unless it
        // accepts the text.
        int64_t id = 0;
        EXPECT_EQ(ziz_peer::cancel_text(c.sql, &id), c.cancel) << c.sql;
        EXPECT_EQ(id, c.id) << c.sql;
    }
}

}  // namespace
