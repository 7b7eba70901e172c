/* Execution against the test peer running SQLite: parameter arrays with
   failed and ignored rows, the rows stored read back with SQLite, the
   request each road sends (EXECUTE2, the deferred prepare's 91, PREPARE
   with execution, rewritten literals), decimals, time stamps and NULLs in
   the server's forms, and transient refusals sent again. */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstddef>
#include <cstring>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "client/zpi_bind_buf.h"
#include "client/zpi_dfm_text.h"
#include "client/zpi_helpers.h"
#include "client/zpi_type_maps.h"
#include "console_capture.h"
#include "sql_peer.h"
#include "client/zpi_msg.h"
#include "protocol/msg_exec.h"
#include "statement/zpi_exec.h"
#include "statement/zpi_exec_req.h"

namespace {

/* The public structures of bound values are the converters' own. */
static_assert(sizeof(zpi_numeric_struct) == sizeof(zpi_numeric) &&
              offsetof(zpi_numeric_struct, val) == offsetof(zpi_numeric, val));
// The tests fill arrays of zpi_numeric and zpi_c_timestamp and pass them, with their sizeof as the
// distance between rows, to the public bind call. A difference in size or in a field's place would
// make every row after the first be read from the wrong bytes, so it stops the build.
static_assert(sizeof(zpi_timestamp_struct) == sizeof(zpi_c_timestamp) &&
              offsetof(zpi_timestamp_struct, fraction) == offsetof(zpi_c_timestamp, fraction));

using ziz_test::SqlPeer;

// No column is a key, so the same id can be stored twice. A row sent again by mistake therefore
// shows up as a larger count and is not hidden behind a constraint error; tests that want a
// constraint create their own table.
constexpr char kExecTable[] = "CREATE TABLE t(id INT, name VARCHAR(20), pay DEC(10,2), hired TIMESTAMP)";

// Fixture that checks each execution from two sides: stored() reads the data file behind the peer,
// and lines_of() reads the peer's log of requests. A test calls start_sql_peer first, since both
// depend on it. Log counts add up over a whole test, so a later expectation includes the requests
// of earlier steps.
class ExecPeer : public SqlPeer {
protected:
    /* What SQLite holds, a row per line, columns joined by '|'. */
    std::string stored(const char* sql)
    {
        // A connection separate from the peer's sees only committed work, so a row found here has
        // really been stored.
        sqlite3* db = nullptr;
        // sqlite3_open creates a missing file, so a wrong path would not fail here but at the
        // prepare below, with a missing table.
        EXPECT_EQ(sqlite3_open(dir_.file("data.db").c_str(), &db), SQLITE_OK);
        std::string out;
        sqlite3_stmt* q = nullptr;
        // EXPECT and not ASSERT, because gtest's ASSERT needs a function returning void. When the
        // prepare fails q stays null, the step returns no row and the result is an empty string.
        EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &q, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        while (sqlite3_step(q) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(q); ++c) {
                const unsigned char* t = sqlite3_column_text(q, c);
                // A NULL column becomes the word NULL, so the row (1, NULL) gives "1|NULL". Text
                // holding that same word looks alike; a query that must tell them apart wraps the
                // column in quote().
                out += (c ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "NULL");
            }
            out += "\n";
        }
        // The statement goes before its connection: sqlite3_close refuses with SQLITE_BUSY while a
        // statement is still open.
        sqlite3_finalize(q);
        sqlite3_close(db);
        return out;
    }
    /* The peer's log lines of a command. */
    std::vector<std::string> lines_of(const std::string& cmd) const
    {
        // The space put before the name makes it match only at the start of a word: "EXECUTE2"
        // does not count a PREPARE_EXECUTE line. The end is left open, so a longer word that
        // begins with the name matches too.
        std::vector<std::string> out;
        for (const std::string& l : peer_->log_lines())
            if (l.find(" " + cmd) != std::string::npos)
                out.push_back(l);
        return out;
    }
    // Makes a client call under ziz_test::finishes and hands its return code out through rc. Calls
    // expected to talk to the peer go through here; those that only touch client state are mostly
    // made directly.
    zreturn run(const std::function<zreturn()>& call)
    {
        // A start value that is not success, so a call that never delivered its code cannot pass
        // for a good one.
        zreturn rc = -3;
        ziz_test::finishes("the execution", [&] { rc = call(); });
        return rc;
    }
    /* Prepares an INSERT of ids bound as text, with statuses. */
    void insert_texts(const std::vector<const char*>& ids)
    {
        // An ASSERT that fails here leaves only this helper, not the test that called it; the test
        // then goes on with whatever was set up so far.
        ASSERT_EQ(run([&] { return zpi_prepare2(stmt_, const_cast<char*>("INSERT INTO t(id, name) VALUES(?, 'n')")); }),
                  ZSQL_SUCCESS);
        // Each id has a slot of eight bytes, terminator included, so an id may have at most seven
        // characters; the strcpy below does not check. The vectors get their final size before
        // data() is bound, since a later assign may move them.
        texts_.assign(ids.size() * 8, 0);
        // ZSQL_NTS says that the text of the row ends at its terminator, so no lengths have to be
        // given.
        inds_.assign(ids.size(), ZSQL_NTS);
        for (size_t i = 0; i < ids.size(); ++i)
            std::strcpy(&texts_[i * 8], ids[i]);
        // The buffers hold text while the column is an INT, so the client converts each row when
        // it executes, not when it binds. That is how an id such as "x" binds without complaint
        // and then fails for its own row. The 8 is the distance from one row's text to the next.
        ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_INPUT, ZSQL_C_NCHAR, 7, 0, 0, texts_.data(), 8,
                                 inds_.data()),
                  ZSQL_SUCCESS);
        // The number of rows travels as the pointer value itself; no address is passed.
        ASSERT_EQ(zpi_set_stmt_attr(stmt_, ZSQL_ATTR_PARAMSET_SIZE,
                                    reinterpret_cast<zpointer>(ids.size()), 0),
                  ZSQL_SUCCESS);
        // 0xEEEE is none of the statuses the tests expect (0, 5 and 7), so an entry the execution
        // left unwritten fails the comparison.
        statuses_.assign(ids.size(), 0xEEEE);
        ASSERT_EQ(zpi_set_stmt_attr(stmt_, ZSQL_ATTR_PARAM_STATUS_PTR, statuses_.data(), 0),
                  ZSQL_SUCCESS);
    }

    // Gives 0 when the statement has no record, so a missing diagnostic fails the comparison with
    // an expected code and does not crash the test.
    int32_t first_code() { return rec1() != nullptr ? rec1()->code : 0; }
    // The text is checked apart from the record because a std::string must not be built from a
    // null pointer.
    std::string first_text() { return rec1() != nullptr && rec1()->text ? rec1()->text : ""; }
    // Diagnostic records are numbered from 1. The count is looked at first, so callers get null
    // when there are none.
    const zpi_diag_rec* rec1() { return st()->diag.count > 0 ? zpi_get_diag_nth_rec(&st()->diag, 1) : nullptr; }

    // Storage of the parameters bound by insert_texts. The statement keeps the addresses and reads
    // them at each execution, so these are members: locals of the helper would be gone by the time
    // the test executes.
    std::vector<char> texts_;
    std::vector<int64_t> inds_;
    std::vector<uint16_t> statuses_;
};

// The middle row cannot be converted to INT in the client, so the peer never sees it; the other
// two are sent and stored.
TEST_F(ExecPeer, FailedRowsStayBehindUnderIgnoreBatchErrors)
{
    start_sql_peer(kExecTable);
    insert_texts({"1", "x", "3"});
    ASSERT_EQ(zpi_set_stmt_attr(stmt_, ZSQL_ATTR_IGN_BP_ERR, reinterpret_cast<zpointer>(1), 0),
              ZSQL_SUCCESS);
    EXPECT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_SUCCESS_WITH_INFO);
    // 0 marks a row that went in, 5 the row that failed. The statuses keep the positions of the
    // application's array although only two rows were sent.
    EXPECT_EQ(statuses_, (std::vector<uint16_t>{0, 5, 0}));
    EXPECT_EQ(st()->diag.row_count, 2);
    EXPECT_EQ(stored("SELECT id FROM t ORDER BY id"), "1\n3\n");
    const auto exec = lines_of("EXECUTE2");
    ASSERT_EQ(exec.size(), 1u);
    // One request carries both good rows, closed up without a gap for the failed one: one
    // parameter, two rows.
    EXPECT_NE(exec[0].find("params=1 rows=2"), std::string::npos) << exec[0];

    /* Without it the failing row stops the call before anything is sent. */
    ASSERT_EQ(zpi_set_stmt_attr(stmt_, ZSQL_ATTR_IGN_BP_ERR, reinterpret_cast<zpointer>(0), 0),
              ZSQL_SUCCESS);
    EXPECT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_ERROR);
    // Still the one request of the first execution. Rows "1" and "3" would convert again, yet they
    // are not sent, and the count of 2 below confirms that neither was stored a second time.
    EXPECT_EQ(lines_of("EXECUTE2").size(), 1u);
    EXPECT_EQ(stored("SELECT count(*) FROM t"), "2\n");
}

TEST_F(ExecPeer, IgnoredRowsSendNothing)
{
    start_sql_peer(kExecTable);
    insert_texts({"1", "2"});
    // An entry of 1 tells the client to skip that row. With both rows skipped nothing is left to
    // send, and the call still succeeds.
    uint16_t ops[2] = {1, 1};
    ASSERT_EQ(zpi_set_stmt_attr(stmt_, ZSQL_ATTR_PARAM_OPERATION_PTR, ops, 0), ZSQL_SUCCESS);
    EXPECT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_SUCCESS);
    // 7 is the status of a skipped row, distinct from the 5 of a failed one.
    EXPECT_EQ(statuses_, (std::vector<uint16_t>{7, 7}));
    EXPECT_TRUE(lines_of("EXECUTE2").empty());
    EXPECT_EQ(stored("SELECT count(*) FROM t"), "0\n");
}

TEST_F(ExecPeer, ServerRowFailuresBecomeRecordsOfTheApplicationRows)
{
    // The key makes the third row, a second "1", fail in SQLite. All four ids convert, so unlike
    // the failed "x" above the refusal can only come from the peer's side.
    start_sql_peer("CREATE TABLE t(id INT PRIMARY KEY, name VARCHAR(20))");
    insert_texts({"1", "2", "1", "4"});
    ASSERT_EQ(zpi_set_stmt_attr(stmt_, ZSQL_ATTR_IGN_BP_ERR, reinterpret_cast<zpointer>(1), 0),
              ZSQL_SUCCESS);
    EXPECT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_SUCCESS_WITH_INFO);
    ASSERT_EQ(st()->diag.count, 1);
    const zpi_diag_rec* rec = zpi_get_diag_nth_rec(&st()->diag, 1);
    // The peer reports an SQLite error as minus the sum of 10000 and the extended result code.
    // SQLITE_CONSTRAINT_PRIMARYKEY is 1555, which gives -11555.
    EXPECT_EQ(rec->code, -(10000 + SQLITE_CONSTRAINT_PRIMARYKEY));
    // Rows are counted from one, so 3 is the second "1" in the array.
    EXPECT_EQ(rec->row, 3);
    // The row after the refused one is stored as well: a failure does not end the array.
    EXPECT_EQ(stored("SELECT id FROM t ORDER BY id"), "1\n2\n4\n");
}

TEST_F(ExecPeer, DecimalsTimeStampsAndNullsTravelInServerForms)
{
    start_sql_peer(kExecTable);
    ASSERT_EQ(run([&] { return zpi_prepare2(stmt_, const_cast<char*>("INSERT INTO t VALUES(?, ?, ?, ?)")); }),
              ZSQL_SUCCESS);
    int32_t ids[3] = {1, 2, 3};
    int64_t id_ind[3] = {0, 0, 0};
    char names[3][8] = {"ann", "bob", ""};
    // The indicator decides, not the buffer: the third name is an empty string, but its indicator
    // makes it NULL, and the expected output has NULL there, not an empty text.
    int64_t name_ind[3] = {ZSQL_NTS, ZSQL_NTS, ZPI_NULL_DATA};
    zpi_numeric pays[3] = {};
    int64_t pay_ind[3] = {0, 0, ZPI_NULL_DATA};
    // A numeric holds its digits as a whole number and the place of the point apart: 1250 with
    // scale 2 is 12.50.
    const uint32_t unscaled[2] = {1250, 99999}; /* 12.50 and 999.99 */
    for (int i = 0; i < 2; ++i) {
        pays[i].precision = 10;
        pays[i].scale = 2;
        pays[i].sign = 1;
        // Copies the integer with its lowest byte first, as a little-endian machine holds it: 1250
        // is 0x04E2, stored as E2 04 00 00. The remaining bytes of val stay zero from the
        // initializer, which the value needs.
        std::memcpy(pays[i].val, &unscaled[i], 4);
    }
    zpi_c_timestamp hired[3] = {};
    // The fraction counts nanoseconds: 123456000 is .123456 of a second, which fits the six
    // decimals the parameter is bound with.
    hired[0] = {2026, 12, 17, 10, 20, 30, 123456000};
    hired[1] = {1999, 1, 2, 3, 4, 5, 0};
    int64_t hired_ind[3] = {0, 0, ZPI_NULL_DATA};
    // Column-wise arrays: row i of a parameter lies at its base address plus i times the length
    // given, here 4 for the ids, 8 for the names and the size of the structure for the other two.
    ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, 7, 0, 0, ids, 4, id_ind), 0);
    ASSERT_EQ(zpi_bind_param(stmt_, 2, ZSQL_PARAM_INPUT, ZSQL_C_NCHAR, 2, 20, 0, names, 8, name_ind), 0);
    ASSERT_EQ(zpi_bind_param(stmt_, 3, ZSQL_PARAM_INPUT, ZSQL_C_NUMERIC, 9, 10, 2, pays,
                             sizeof(zpi_numeric), pay_ind),
              0);
    ASSERT_EQ(zpi_bind_param(stmt_, 4, ZSQL_PARAM_INPUT, ZSQL_C_TIMESTAMP, 16, 26, 6, hired,
                             sizeof(zpi_c_timestamp), hired_ind),
              0);
    ASSERT_EQ(zpi_set_stmt_attr(stmt_, ZSQL_ATTR_PARAMSET_SIZE, reinterpret_cast<zpointer>(3), 0),
              ZSQL_SUCCESS);
    ASSERT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_SUCCESS) << first_text();
    EXPECT_EQ(st()->diag.row_count, 3);
    // SQLite holds 12.50 as the number 12.5, so the zero is gone, while the time stamps are text
    // that keeps all six decimals, even .000000.
    EXPECT_EQ(stored("SELECT id, name, pay, hired FROM t ORDER BY id"),
              "1|ann|12.5|2026-12-17 10:20:30.123456\n"
              "2|bob|999.99|1999-01-02 03:04:05.000000\n"
              "3|NULL|NULL|NULL\n");
}

/* Decimals come back with every digit the column keeps, as a server
   answers them: 20 and 38 digits whole, rounded to the column's scale,
   and with the zeros of the scale when the connection asks for them;
   those a double holds still compare in SQL. */
TEST_F(ExecPeer, DecimalsComeBackWithEveryDigitTheirColumnKeeps)
{
    start_sql_peer("CREATE TABLE d(id INT, big DEC(20,4), wide DEC(38,10), pay DEC(10,2))");
    ASSERT_EQ(run([&] { return zpi_prepare2(stmt_, const_cast<char*>("INSERT INTO d VALUES(?, ?, ?, ?)")); }),
              ZSQL_SUCCESS);
    struct Row {
        const char* big;
        const char* wide;
        const char* pay;
    };
    // The first two rows use the full 20 and 38 digits of their columns, more than a double can
    // hold, so any detour through one would show in the last digits. "-12.345" has a digit too
    // many for DEC(10,2) and must come back as -12.35, rounded away from zero.
    const Row in[] = {{"1234567890123456.7891", "-1234567890123456789012345678.0123456789", "4180.00"},
                      {"-9999999999999999.9999", "9999999999999999999999999999.9999999999", "-12.345"},
                      {"12.5", "100", "2999.99"}};
    // One execution per row, with the parameters bound anew because each row's texts lie at other
    // addresses. Without an indicator the text is taken up to its terminator.
    for (int32_t id = 1; id <= 3; ++id) {
        const Row& r = in[id - 1];
        ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, 7, 0, 0, &id, 4, nullptr), 0);
        ASSERT_EQ(zpi_bind_param(stmt_, 2, ZSQL_PARAM_INPUT, ZSQL_C_NCHAR, 9, 20, 4, const_cast<char*>(r.big), 0,
                                 nullptr),
                  0);
        ASSERT_EQ(zpi_bind_param(stmt_, 3, ZSQL_PARAM_INPUT, ZSQL_C_NCHAR, 9, 38, 10, const_cast<char*>(r.wide),
                                 0, nullptr),
                  0);
        ASSERT_EQ(zpi_bind_param(stmt_, 4, ZSQL_PARAM_INPUT, ZSQL_C_NCHAR, 9, 10, 2, const_cast<char*>(r.pay), 0,
                                 nullptr),
                  0);
        ASSERT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_SUCCESS) << first_text();
    }
    // Runs a query and joins its three columns with '|', a line per row. It closes the cursor at
    // the end, as the statement would otherwise refuse the next query.
    const auto read_back = [&](const char* sql) {
        std::string out;
        EXPECT_EQ(run([&] { return zpi_exec_direct(stmt_, const_cast<char*>(sql)); }), ZSQL_SUCCESS)
            << first_text();
        while (run([&] { return zpi_fetch(stmt_, nullptr); }) == ZSQL_SUCCESS) {
            for (uzint2 c = 1; c <= 3; ++c) {
                // The longest value, a negative DEC(38,10), takes 38 digits, a sign, a point and
                // the terminator: 41 bytes, so nothing is cut off.
                char text[64] = {};
                int64_t len = 0;
                EXPECT_EQ(zpi_get_data(stmt_, c, ZSQL_C_NCHAR, text, sizeof text, &len), ZSQL_SUCCESS)
                    << first_text();
                out += (c > 1 ? "|" : "") + std::string(text);
            }
            out += "\n";
        }
        EXPECT_EQ(zpi_close_cursor(stmt_), ZSQL_SUCCESS);
        return out;
    };
    EXPECT_EQ(read_back("SELECT big, wide, pay FROM d ORDER BY id"),
              "1234567890123456.7891|-1234567890123456789012345678.0123456789|4180\n"
              "-9999999999999999.9999|9999999999999999999999999999.9999999999|-12.35\n"
              "12.5|100|2999.99\n");
    // Set on the connection after the statement was created and used, and still honoured by its
    // next result: 12.5 in a column of scale 4 now comes back as 12.5000.
    ASSERT_EQ(zpi_set_con_attr(con_, ZSQL_ATTR_DEC_WITH_ZERO, reinterpret_cast<zpointer>(1), 0), ZSQL_SUCCESS);
    // The condition leaves out -12.35 and the order puts 2999.99 before 4180, which shows that the
    // stored decimals are compared by value.
    EXPECT_EQ(read_back("SELECT big, wide, pay FROM d WHERE pay > 2000 ORDER BY pay"),
              "12.5000|100.0000000000|2999.99\n"
              "1234567890123456.7891|-1234567890123456789012345678.0123456789|4180.00\n");
}

/* A key column is described NOT NULL, and as on a server a NULL for it
   is refused with a constraint error, by INSERT (a bound NULL or a
   literal) and by UPDATE, and nothing of the statement is stored. */
TEST_F(ExecPeer, KeyColumnsRefuseNullAsTheyAreDescribed)
{
    // SQLite by itself accepts NULL in key columns like these, so the refusals below have to come
    // from the peer. The second table covers a key of two columns.
    start_sql_peer("CREATE TABLE k(code VARCHAR(10) PRIMARY KEY, n INT);"
                   "CREATE TABLE k2(a INT, b VARCHAR(4), PRIMARY KEY(a, b))");
    ASSERT_EQ(run([&] { return zpi_prepare(stmt_, const_cast<char*>("SELECT code, n FROM k")); }),
              ZSQL_SUCCESS);
    // -1 would remain in place if the describe call left an answer unwritten.
    szint2 nullable[2] = {-1, -1};
    for (szint2 c = 1; c <= 2; ++c)
        ASSERT_EQ(zpi_desc_column(stmt_, c, nullptr, 0, nullptr, nullptr, nullptr, nullptr, &nullable[c - 1]),
                  ZSQL_SUCCESS);
    EXPECT_EQ(nullable[0], ZSQL_NO_NULLS);
    EXPECT_EQ(nullable[1], ZSQL_NULLABLE);

    // The UPDATE below needs a row to work on; on an empty table it would change nothing and so
    // not be refused.
    ASSERT_EQ(run([&] { return zpi_exec_direct(stmt_, const_cast<char*>("INSERT INTO k VALUES('a', 1)")); }),
              ZSQL_SUCCESS);
    char code[8] = "";
    slength ind = ZSQL_NULL_DATA;
    ASSERT_EQ(run([&] { return zpi_prepare(stmt_, const_cast<char*>("INSERT INTO k VALUES(?, 2)")); }),
              ZSQL_SUCCESS);
    ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_INPUT, ZSQL_C_NCHAR, ZSQL_VARCHAR, 10, 0, code, 8, &ind),
              ZSQL_SUCCESS);
    // The null entry stands for the INSERT prepared above, with its bound NULL. It has to be
    // first, because the direct executions that follow put other statements on the same handle.
    const char* refused[] = {nullptr, "INSERT INTO k VALUES(NULL, 3)", "UPDATE k SET code = NULL",
                             "INSERT INTO k2 VALUES(1, NULL)"};
    for (const char* sql : refused) {
        SCOPED_TRACE(sql != nullptr ? sql : "bound NULL");
        const zreturn rc = run([&] {
            return sql != nullptr ? zpi_exec_direct(stmt_, const_cast<char*>(sql)) : zpi_exec(stmt_);
        });
        EXPECT_EQ(rc, ZSQL_ERROR);
        // The code names a trigger as the source of the refusal: SQLITE_CONSTRAINT_TRIGGER is
        // 1811, giving -11811. The text reads like SQLite's own NOT NULL message, and its ending
        // "k" fits both k and k2.
        EXPECT_EQ(first_code(), -(10000 + SQLITE_CONSTRAINT_TRIGGER));
        EXPECT_NE(first_text().find("NOT NULL constraint failed: k"), std::string::npos) << first_text();
    }
    // Only the first row is there and its key is unchanged, so neither the INSERTs nor the UPDATE
    // left anything behind.
    EXPECT_EQ(stored("SELECT quote(code), n FROM k"), "'a'|1\n");
    EXPECT_EQ(stored("SELECT count(*) FROM k2"), "0\n");
    /* The values it may hold still go in. */
    ASSERT_EQ(run([&] { return zpi_exec_direct(stmt_, const_cast<char*>("UPDATE k SET code = 'b', n = NULL")); }),
              ZSQL_SUCCESS);
    // quote() writes text in quotes and NULL without them, which tells a real NULL from the word.
    // The column outside the key takes the NULL.
    EXPECT_EQ(stored("SELECT quote(code), quote(n) FROM k"), "'b'|NULL\n");
}

/* No client call writes to standard output or standard error: a whole
   road of calls, with refusals, failed rows, a failed login and its
   diagnostics, leaves both streams empty while printing is not enabled
   (a host's switch, which an application never sets). */
TEST_F(ExecPeer, TheClientRoadWritesNothingToTheConsole)
{
    start_sql_peer(kExecTable);
    // The return codes are gathered and compared after the capture, since a gtest failure message
    // printed inside it would land in the very streams that must stay empty.
    std::vector<zreturn> got;
    const ziz_test::ConsoleText text = ziz_test::console_of(false, [&] {
        got.push_back(zpi_exec_direct(stmt_, const_cast<char*>("INSERT INTO t(id, name) VALUES(1, 'a')")));
        got.push_back(zpi_exec_direct(stmt_, const_cast<char*>("SELEC nothing")));
        got.push_back(zpi_prepare(stmt_, const_cast<char*>("INSERT INTO t(id) VALUES(?)")));
        // "x" fails in the client and, without the attribute that ignores such rows, fails the
        // whole execution, so the later SELECT finds only the row with id 1.
        char ids[3][4] = {"2", "x", "4"};
        slength inds[3] = {ZSQL_NTS, ZSQL_NTS, ZSQL_NTS};
        got.push_back(zpi_bind_param(stmt_, 1, ZSQL_PARAM_INPUT, ZSQL_C_NCHAR, ZSQL_INT, 0, 0, ids, 4, inds));
        got.push_back(zpi_set_stmt_attr(stmt_, ZSQL_ATTR_PARAMSET_SIZE, reinterpret_cast<zpointer>(3), 0));
        got.push_back(zpi_exec(stmt_));
        // The array size belongs to the statement and would otherwise still be three for the
        // SELECT.
        got.push_back(zpi_set_stmt_attr(stmt_, ZSQL_ATTR_PARAMSET_SIZE, reinterpret_cast<zpointer>(1), 0));
        got.push_back(zpi_exec_direct(stmt_, const_cast<char*>("SELECT id, name FROM t ORDER BY id")));
        szint4 id = 0;
        slength id_ind = 0;
        got.push_back(zpi_bind_col(stmt_, 1, ZSQL_C_SLONG, &id, 4, &id_ind));
        zreturn rc;
        // The body is empty because only the code that ends the loop matters; it is recorded next.
        while ((rc = zpi_fetch(stmt_, nullptr)) == ZSQL_SUCCESS) {
        }
        got.push_back(rc);
        szint4 code = 0;
        char msg[256];
        // Reaching the end of the rows leaves no record, so asking for the first one is expected
        // to give ZSQL_NO_DATA.
        got.push_back(zpi_get_diag_rec(ZSQL_HANDLE_STMT, stmt_, 1, &code, msg, sizeof msg, nullptr));
        got.push_back(zpi_logout(con_));
        stmt_ = nullptr; /* logging out freed it */
        /* A login nobody answers. */
        zhcon other = nullptr;
        got.push_back(zpi_alloc_con(env_, &other));
        got.push_back(zpi_set_con_attr(other, ZSQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<zpointer>(2), 0));
        got.push_back(zpi_login(other, const_cast<char*>("127.0.0.1:1"), const_cast<char*>(kUser),
                                const_cast<char*>(kPassword)));
        // The failed login leaves its record on the connection, so here the same question
        // succeeds.
        got.push_back(zpi_get_diag_rec(ZSQL_HANDLE_DBC, other, 1, &code, msg, sizeof msg, nullptr));
        got.push_back(zpi_free_con(other));
    });
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(text.err, "");
    // One entry per push_back, in order. The errors are the misspelt SELECT, the array with "x"
    // and the unanswered login; the two ZSQL_NO_DATA are the end of the fetch loop and the empty
    // diagnostics after it. A call added above needs its entry at the same place here.
    const std::vector<zreturn> want = {ZSQL_SUCCESS, ZSQL_ERROR, ZSQL_SUCCESS, ZSQL_SUCCESS,
                                       ZSQL_SUCCESS, ZSQL_ERROR, ZSQL_SUCCESS, ZSQL_SUCCESS,
                                       ZSQL_SUCCESS, ZSQL_NO_DATA, ZSQL_NO_DATA, ZSQL_SUCCESS,
                                       ZSQL_SUCCESS, ZSQL_SUCCESS, ZSQL_ERROR, ZSQL_SUCCESS,
                                       ZSQL_SUCCESS};
    EXPECT_EQ(got, want);
}

TEST_F(ExecPeer, DeferredPrepareSendsItsTextWithTheFirstExecute)
{
    start_sql_peer(kExecTable);
    // Has to be set before the prepare, which then only keeps the text and succeeds without a
    // request, as the empty log below shows.
    st()->con->conf.prepare_opt = 1;
    ASSERT_EQ(zpi_prepare(stmt_, const_cast<char*>("INSERT INTO t(id) VALUES(?)")), ZSQL_SUCCESS);
    EXPECT_TRUE(lines_of("CMD_PREPARE").empty());
    int32_t id = 41;
    int64_t ind = 0;
    ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, 7, 0, 0, &id, 4, &ind), 0);
    ASSERT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_SUCCESS) << first_text();
    // The parameter was bound by address, so changing the variable is enough for the second
    // execution to insert 42.
    id = 42;
    ASSERT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_SUCCESS) << first_text();
    // The first execution carries the text along with the values; the second finds the statement
    // prepared and sends an ordinary EXECUTE2.
    EXPECT_EQ(lines_of("PREPARE_EXECUTE").size(), 1u);
    EXPECT_EQ(lines_of("EXECUTE2").size(), 1u);
    EXPECT_EQ(stored("SELECT id FROM t ORDER BY id"), "41\n42\n");
}

TEST_F(ExecPeer, DirectExecutionRoads)
{
    start_sql_peer(kExecTable);
    /* Plain text: one PREPARE with execution. */
    ASSERT_EQ(run([&] { return zpi_exec_direct(stmt_, const_cast<char*>("INSERT INTO t(id) VALUES(7)")); }),
              ZSQL_SUCCESS) << first_text();
    // The count of changed rows comes with the answer to the single request, as no execute
    // follows.
    EXPECT_EQ(st()->diag.row_count, 1);
    ASSERT_EQ(lines_of("CMD_PREPARE").size(), 1u);
    EXPECT_TRUE(lines_of("EXECUTE2").empty());

    /* Bound parameters: a prepare, then an execute. */
    int32_t id = 8;
    int64_t ind = 0;
    ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, 7, 0, 0, &id, 4, &ind), 0);
    ASSERT_EQ(run([&] { return zpi_exec_direct(stmt_, const_cast<char*>("INSERT INTO t(id) VALUES(?)")); }),
              ZSQL_SUCCESS) << first_text();
    // The log still holds the request of the first road, so the second prepare brings the count to
    // 2.
    EXPECT_EQ(lines_of("CMD_PREPARE").size(), 2u);
    EXPECT_EQ(lines_of("EXECUTE2").size(), 1u);
    EXPECT_EQ(stored("SELECT id FROM t ORDER BY id"), "7\n8\n");

    /* A null text and an SQLite refusal. */
    EXPECT_EQ(zpi_exec_direct(stmt_, nullptr), ZSQL_ERROR);
    EXPECT_EQ(first_code(), -70023);
    // With the parameter still bound, the next text would take the road of a prepare followed by
    // an execute.
    ASSERT_EQ(zpi_unbind_params(stmt_), ZSQL_SUCCESS);
    EXPECT_EQ(run([&] { return zpi_exec_direct(stmt_, const_cast<char*>("INSERT INTO nowhere VALUES(1)")); }),
              ZSQL_ERROR);
    // SQLITE_ERROR is 1, so an unknown table is reported as -10001.
    EXPECT_EQ(first_code(), -(10000 + SQLITE_ERROR));
}

TEST_F(ExecPeer, RewrittenLiteralsTravelAsParameters)
{
    // The lambda changes the peer's script as part of starting it. With this setting a plain text
    // whose values are literals is sent as a text with markers plus one row of parameters.
    start_sql_peer(kExecTable, [](ziz_peer::Script& s) { s.rewrite34 = 1; });
    ASSERT_EQ(run([&] {
                  return zpi_exec_direct(stmt_, const_cast<char*>("insert into t(id, name) values (5, 'x')"));
              }),
              ZSQL_SUCCESS)
        << first_text();
    const auto lines = lines_of("PREPARE_EXECUTE");
    ASSERT_EQ(lines.size(), 1u);
    // The literals 5 and 'x' have become two parameters in one row, and the logged text has a
    // marker in the place of each.
    EXPECT_NE(lines[0].find("params=2 rows=1"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("values (?, ?)"), std::string::npos) << lines[0];
    EXPECT_EQ(stored("SELECT id, name FROM t"), "5|x\n");
}

TEST_F(ExecPeer, TransientRefusalsAreSentAgain)
{
    // The rules count EXECUTE2 requests over the whole test. Requests 1 to 5 are refused and 6
    // passes, which makes up the first execution; 7 to 12 are refused, which makes up the second.
    start_sql_peer(kExecTable, [](ziz_peer::Script& s) {
        /* Five refusals, then (from the seventh request) six. */
        for (uint32_t n : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 10u, 11u, 12u}) {
            ziz_peer::Rule r;
            r.cmd = CMD_EXECUTE2;
            r.nth = n;
            r.code = -3887;
            r.text = "Tablespace is moving";
            s.rules.push_back(r);
        }
    });
    int32_t id = 1;
    int64_t ind = 0;
    ASSERT_EQ(run([&] { return zpi_prepare2(stmt_, const_cast<char*>("INSERT INTO t(id) VALUES(?)")); }),
              ZSQL_SUCCESS);
    ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, 7, 0, 0, &id, 4, &ind), 0);
    EXPECT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_SUCCESS) << first_text();
    // Refusals overcome by sending again leave no trace for the application.
    EXPECT_EQ(st()->diag.count, 0);
    EXPECT_EQ(lines_of("EXECUTE2").size(), 6u);
    // Six requests but one row: only the accepted one took effect.
    EXPECT_EQ(stored("SELECT id FROM t"), "1\n");

    /* A sixth refusal in a row stands: one execution is sent at most six
       times. */
    EXPECT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_ERROR);
    EXPECT_EQ(first_code(), -3887);
    EXPECT_EQ(st()->diag.count, 1);
    // Six requests of the first execution and six of the second. No thirteenth follows, although
    // no rule would refuse it.
    EXPECT_EQ(lines_of("EXECUTE2").size(), 12u);
}

TEST_F(ExecPeer, AnExecuteForASessionWithoutTheStatementPreparesItThere)
{
    start_sql_peer(kExecTable);
    // Keeps the prepare in the client, so the peer does not know the statement when the
    // hand-written request arrives.
    st()->con->conf.prepare_opt = 1;
    ASSERT_EQ(zpi_prepare(stmt_, const_cast<char*>("INSERT INTO t(id) VALUES(?)")), ZSQL_SUCCESS);
    int32_t id = 9;
    int64_t ind = 0;
    ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, 7, 0, 0, &id, 4, &ind), 0);
    /* An EXECUTE2 written for the statement, which the server has never
       seen: the round trip prepares it on that session first. */
    msgbuf* m = zpi_alloc_con_msgbuf(st()->con);
    // The buffer is borrowed from the connection and given back below, after zpi_resp_exec has
    // read the answer out of it.
    ASSERT_NE(m, nullptr);
    // The steps of an execution made one by one: write the request, complete it, exchange it, read
    // the answer. Going below zpi_exec avoids the deferred road, which would send the text with
    // the values.
    ASSERT_EQ(zpi_req_exec(st(), m, 0), 0);
    ASSERT_EQ(zpi_req_exec_final(st(), m), 0);
    int32_t rc = -3;
    ziz_test::finishes("the exchange", [&] { rc = zpi_msg(st()->con, m); });
    // The exchange reports a good answer as 70000, not as 0, so its result must not be compared
    // with ZSQL_SUCCESS.
    EXPECT_EQ(rc, 70000);
    EXPECT_EQ(zpi_resp_exec(st(), m), 0) << first_text();
    zpi_release_con_msgbuf(st()->con, m);
    // Goes through the whole log in one pass because the order of the two commands matters;
    // separate calls of lines_of would only give their counts.
    const auto lines = peer_->log_lines();
    std::vector<std::string> cmds;
    for (const std::string& l : lines)
        if (l.find("CMD_PREPARE") != std::string::npos || l.find("EXECUTE2") != std::string::npos)
            cmds.push_back(l.find("CMD_PREPARE") != std::string::npos ? "PREPARE" : "EXECUTE2");
    EXPECT_EQ(cmds, (std::vector<std::string>{"PREPARE", "EXECUTE2"}));
    // The client has noted the statement as prepared, as a prepare of its own would have done.
    EXPECT_EQ(st()->prepared[0], 1);
    EXPECT_EQ(stored("SELECT id FROM t"), "9\n");
}

TEST_F(ExecPeer, FetchFillsBoundColumnsRowByRow)
{
    // Two rows with chosen values, then ids 3 to 150 with the names r3 to r150: 150 rows in all,
    // more than the hundred of one answer.
    start_sql_peer("CREATE TABLE t(id INT, name VARCHAR(20), pay DEC(10,2), hired TIMESTAMP);"
                   "INSERT INTO t VALUES(1, 'ann', 12.5, '2026-12-17 10:20:30.123456');"
                   "INSERT INTO t VALUES(2, NULL, NULL, NULL);"
                   "WITH RECURSIVE n(i) AS (SELECT 3 UNION ALL SELECT i + 1 FROM n WHERE i < 150)"
                   " INSERT INTO t(id, name) SELECT i, 'r' || i FROM n;");
    ASSERT_EQ(run([&] {
                  return zpi_exec_direct(stmt_, const_cast<char*>("SELECT id, name, pay, hired FROM t ORDER BY id"));
              }),
              ZSQL_SUCCESS)
        << first_text();
    int32_t id = 0;
    // Twenty characters of the column and the terminator.
    char name[21] = {};
    char pay[16] = {};
    zpi_c_timestamp hired{};
    int64_t ind[4] = {};
    ASSERT_EQ(zpi_bind_col(stmt_, 1, ZSQL_C_SLONG, &id, 4, &ind[0]), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_bind_col(stmt_, 2, ZSQL_C_NCHAR, name, sizeof name, &ind[1]), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_bind_col(stmt_, 3, ZSQL_C_NCHAR, pay, sizeof pay, &ind[2]), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_bind_col(stmt_, 4, ZSQL_C_TIMESTAMP, &hired, sizeof hired, &ind[3]), ZSQL_SUCCESS);
    // A start value no single-row fetch can give, so the 1 below was written by the call.
    ulength n = 9;
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, &n); }), ZSQL_SUCCESS) << first_text();
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(id, 1);
    EXPECT_STREQ(name, "ann");
    // For text the indicator gives the length without the terminator: 3 for "ann".
    EXPECT_EQ(ind[1], 3);
    EXPECT_STREQ(pay, "12.5");
    EXPECT_EQ(hired.year, 2026);
    EXPECT_EQ(hired.second, 30);
    EXPECT_EQ(hired.fraction, 123456000u);
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, &n); }), ZSQL_SUCCESS) << first_text();
    EXPECT_EQ(id, 2);
    // NULLs are told by the indicators alone; the buffers are not checked for this row, as their
    // contents mean nothing then.
    EXPECT_EQ(ind[1], ZPI_NULL_DATA);
    EXPECT_EQ(ind[2], ZPI_NULL_DATA);
    EXPECT_EQ(ind[3], ZPI_NULL_DATA);
    /* Past the first answer's hundred rows the cursor fetches the rest. */
    int32_t last = 0;
    zreturn rc = ZSQL_SUCCESS;
    // The id is copied after each good fetch only, so last holds the id of the last row delivered.
    while ((rc = run([&] { return zpi_fetch(stmt_, &n); })) == ZSQL_SUCCESS)
        last = id;
    EXPECT_EQ(rc, ZSQL_NO_DATA);
    // The end of the rows sets the count to 0, while the bound buffers keep the last row, as the
    // name below shows.
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(last, 150);
    EXPECT_STREQ(name, "r150");
    EXPECT_FALSE(lines_of("CMD_FETCH").empty());
    EXPECT_EQ(zpi_close_cursor(stmt_), ZSQL_SUCCESS);
    // A second close finds no open cursor and is an error. It has the same code, -70027, as an
    // execution tried while a result is still open.
    EXPECT_EQ(zpi_close_cursor(stmt_), ZSQL_ERROR);
    EXPECT_EQ(first_code(), -70027);
    EXPECT_EQ(zpi_fetch(stmt_, &n), ZSQL_ERROR);
}

TEST_F(ExecPeer, ClosingAResultNeedsNoExchangeOnceTheTotalIsKnown)
{
    // With 150 rows the first answer cannot hold them all, so the result is closed while rows are
    // still unread on the server.
    start_sql_peer("CREATE TABLE t(id INT);"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150)"
                   " INSERT INTO t SELECT i FROM n;");
    ASSERT_EQ(run([&] { return zpi_exec_direct(stmt_, const_cast<char*>("SELECT id FROM t")); }),
              ZSQL_SUCCESS);
    /* An open result refuses another execution. */
    EXPECT_EQ(zpi_exec_direct(stmt_, const_cast<char*>("SELECT 1")), ZSQL_ERROR);
    EXPECT_EQ(first_code(), -70027);
    /* The answer told the total, so the client alone closes. */
    EXPECT_EQ(run([&] { return zpi_close_cursor(stmt_); }), ZSQL_SUCCESS) << first_text();
    EXPECT_TRUE(lines_of("CLOSE_STMT").empty());
    // Succeeds only because the close above really ended the result; the same text was refused
    // while it was open.
    ASSERT_EQ(run([&] { return zpi_exec_direct(stmt_, const_cast<char*>("SELECT 1")); }), ZSQL_SUCCESS);
}

TEST_F(ExecPeer, ExplainGivesThePlanAndTheEndOfResultsIsReported)
{
    // INTEGER PRIMARY KEY makes the column SQLite's row id, which is why the plan below names that
    // key and no index.
    start_sql_peer("CREATE TABLE t(id INTEGER PRIMARY KEY, name VARCHAR(20))");
    /* Nothing prepared yet: the server refuses. */
    EXPECT_EQ(run([&] { return zpi_get_explain(stmt_); }), ZSQL_ERROR);
    ASSERT_EQ(run([&] { return zpi_prepare2(stmt_, const_cast<char*>("SELECT name FROM t WHERE id = ?")); }),
              ZSQL_SUCCESS);
    ASSERT_EQ(run([&] { return zpi_get_explain(stmt_); }), ZSQL_SUCCESS) << first_text();
    char plan[256] = {};
    slength plan_len = 0;
    // The plan is read as a field of the diagnostics' header, record 0, and not as rows of a
    // result.
    ASSERT_EQ(zpi_get_diag_field(ZSQL_HANDLE_STMT, stmt_, 0, ZSQL_DIAG_EXPLAIN, plan, sizeof plan,
                                 &plan_len),
              ZSQL_SUCCESS);
    EXPECT_NE(std::string(plan).find("SEARCH t USING INTEGER PRIMARY KEY"), std::string::npos) << plan;
    // The refused request counts too: the client asks the server even with nothing prepared.
    EXPECT_EQ(lines_of("EXPLAIN").size(), 2u);

    /* An execute answer leaves no further result: no exchange. */
    ASSERT_EQ(run([&] { return zpi_exec_direct(stmt_, const_cast<char*>("SELECT id FROM t")); }), ZSQL_SUCCESS);
    EXPECT_EQ(run([&] { return zpi_more_results(stmt_); }), ZSQL_NO_DATA);
    // Asking for a further result ends the current one, even when there is none to move on to.
    EXPECT_EQ(st()->cursor_open, 0);
    EXPECT_TRUE(lines_of("MORE_RESULT").empty());
    /* The peer's answer to MORE-RESULTS is the end of the result sets. */
    st()->last_result = 0;
    // With the mark of the last result cleared, the client no longer knows the answer by itself
    // and has to ask the peer.
    EXPECT_EQ(run([&] { return zpi_more_results(stmt_); }), ZSQL_NO_DATA);
    EXPECT_EQ(lines_of("MORE_RESULT").size(), 1u);
    EXPECT_EQ(st()->result_svr, -1);
}

/* Four clients, each on its own thread and connection, insert arrays
   into one data file at once: every row arrives once. */
TEST_F(ExecPeer, FourClientsInsertIntoOneFile)
{
    start_sql_peer(kExecTable);
    const std::string target = "127.0.0.1:" + std::to_string(peer_->port());
    constexpr int kClients = 4;
    constexpr int kRows = 25;
    // Each thread writes only its own element, and the results are read after all threads have
    // been joined, so no lock is needed.
    int results[kClients] = {};
    /* The connections are made on this thread: the environment's own
       diagnostics are not the subject here. */
    zhcon cons[kClients] = {};
    for (zhcon& c : cons)
        ASSERT_EQ(zpi_alloc_con(env_, &c), ZSQL_SUCCESS);
    // One client's whole road. Every step runs only while rc is 0, so the first failure is the
    // code kept in results, and the assertions are left to the main thread.
    auto client = [&](int n) {
        zhcon con = cons[n];
        zhstmt stmt = nullptr;
        int rc = zpi_login(con, const_cast<char*>(target.c_str()), const_cast<char*>(kUser),
                           const_cast<char*>(kPassword));
        if (rc == 0)
            rc = zpi_alloc_stmt(con, &stmt);
        if (rc == 0)
            rc = zpi_prepare2(stmt, const_cast<char*>("INSERT INTO t(id, name) VALUES(?, ?)"));
        int32_t ids[kRows];
        char names[kRows][8];
        int64_t id_ind[kRows];
        int64_t name_ind[kRows];
        for (int i = 0; i < kRows; ++i) {
            // Gives each client a range of its own: client 2 inserts 2000 to 2024. A repeated id
            // can then only mean that a row was stored twice.
            ids[i] = n * 1000 + i;
            std::snprintf(names[i], sizeof names[i], "c%d", n);
            id_ind[i] = 0;
            name_ind[i] = ZSQL_NTS;
        }
        if (rc == 0)
            rc = zpi_bind_param(stmt, 1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, 7, 0, 0, ids, 4, id_ind);
        if (rc == 0)
            rc = zpi_bind_param(stmt, 2, ZSQL_PARAM_INPUT, ZSQL_C_NCHAR, 2, 8, 0, names, 8, name_ind);
        if (rc == 0)
            rc = zpi_set_stmt_attr(stmt, ZSQL_ATTR_PARAMSET_SIZE, reinterpret_cast<zpointer>(kRows), 0);
        if (rc == 0)
            rc = zpi_exec(stmt);
        results[n] = rc;
        // The handle is still null when the login or the allocation failed.
        if (stmt != nullptr)
            zpi_free_stmt(stmt);
        zpi_logout(con);
    };
    ziz_test::finishes("four clients", [&] {
        std::vector<std::thread> threads;
        for (int n = 0; n < kClients; ++n)
            threads.emplace_back(client, n);
        for (std::thread& t : threads)
            t.join();
    });
    // The connections are freed where they were allocated, once no thread uses them any more.
    for (zhcon c : cons)
        EXPECT_EQ(zpi_free_con(c), ZSQL_SUCCESS);
    for (int n = 0; n < kClients; ++n)
        EXPECT_EQ(results[n], ZSQL_SUCCESS) << "client " << n;
    // 4 clients with 25 rows make 100. Equal totals for rows and distinct ids rule out both lost
    // and doubled rows; the grouping below shows that each client got all of its own in.
    EXPECT_EQ(stored("SELECT count(*), count(DISTINCT id) FROM t"), "100|100\n");
    EXPECT_EQ(stored("SELECT name, count(*) FROM t GROUP BY name ORDER BY name"),
              "c0|25\nc1|25\nc2|25\nc3|25\n");
}

/* FETCH answers of SQL results hold at most a hundred rows and, with a
   package size, no more rows than fit in it (one at least). */
TEST_F(ExecPeer, FetchAnswersKeepWithinThePackageSize)
{
    // The printf of SQLite repeats the character as often as the precision says, so each pad is
    // 2,000 characters long.
    start_sql_peer("CREATE TABLE t(id INT, pad VARCHAR(3000));"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150)"
                   " INSERT INTO t SELECT i, printf('%.2000c', 'x') FROM n;");
    // Given in KiB and set before the execution, so that it holds for the fetches of this result.
    ASSERT_EQ(zpi_set_stmt_attr(stmt_, ZSQL_ATTR_FETCH_PACKAGE_SIZE, reinterpret_cast<zpointer>(32), 0),
              ZSQL_SUCCESS);
    ASSERT_EQ(run([&] { return zpi_exec_direct(stmt_, const_cast<char*>("SELECT id, pad FROM t ORDER BY id")); }),
              ZSQL_SUCCESS);
    int32_t id = 0;
    int64_t ind = 0;
    // Only the id is bound; the pad still travels and fills the answers, as the query selects it.
    ASSERT_EQ(zpi_bind_col(stmt_, 1, ZSQL_C_SLONG, &id, 4, &ind), ZSQL_SUCCESS);
    int fetched = 0;
    zreturn rc = ZSQL_SUCCESS;
    while ((rc = run([&] { return zpi_fetch(stmt_, nullptr); })) == ZSQL_SUCCESS) {
        ++fetched;
        // The ids run from 1 without a gap, so comparing with the counter finds a row that is
        // lost, repeated or out of order where one answer joins the next. ASSERT stops at the
        // first such row.
        ASSERT_EQ(id, fetched);
    }
    EXPECT_EQ(rc, ZSQL_NO_DATA);
    EXPECT_EQ(fetched, 150);
    /* The fifty rows past the first answer came in pieces of at most 32 KiB:
       sixteen rows of 2,026 bytes (row head, offsets, an INT and 2,000
       characters). */
    const auto fetches = lines_of("CMD_FETCH");
    // 32,768 bytes hold 16 rows of 2,026, as a seventeenth would bring them to 34,442. Fifty rows
    // therefore need at least four answers: 16, 16, 16 and 2.
    ASSERT_GE(fetches.size(), 4u);
    for (const std::string& l : fetches) {
        const size_t at = l.find(" rows=");
        if (at != std::string::npos) {
            // " rows=" is six characters long, so the number starts at + 6, and stoi stops at the
            // first character that is not a digit. Lines without the field are passed over.
            EXPECT_LE(std::stoi(l.substr(at + 6)), 16) << l;
        }
    }
}

}  // namespace
