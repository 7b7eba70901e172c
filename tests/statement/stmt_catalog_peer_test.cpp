/* The catalog functions against the test peer, whose SYS views describe
   its SQLite data: the texts the server receives equal the committed
   fixtures byte for byte, the rows fetched agree with SQLite's own
   pragmas, and the argument checks fail before anything is sent. */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/zpi_diag.h"
#include "peer_catalog.h"
#include "peer_script.h"
#include "protocol/msg_hdr.h"
#include "sql_peer.h"
#include "statement/zcatalog.h"
#include "test_paths.h"

namespace {

using ziz_test::SqlPeer;

// Each object serves a test. T1 has a key, a unique column, a default and a descending index; T2
// has a foreign key with a delete rule. T3 has a nullable unique column but no primary key, and T4
// has no key at all. The quote in O'BRIEN needs doubling in a literal, and T_X and TAX differ just
// where an underscore pattern matters. Tests list exact rows, so an added column named Y or a
// further T_ name changes what they find.
constexpr char kCatalogTables[] =
    "CREATE TABLE T1(ID INT PRIMARY KEY, NAME VARCHAR(20) UNIQUE, QTY DEC(10,2) NOT NULL DEFAULT 0);"
    "CREATE TABLE T2(K INT NOT NULL, T1_ID INT REFERENCES T1(ID) ON DELETE CASCADE, PRIMARY KEY (K));"
    "CREATE TABLE T3(A INT, B VARCHAR(8), UNIQUE (B));"
    "CREATE TABLE T4(X INT);"
    "CREATE TABLE \"O'BRIEN\"(Z INT);"
    "CREATE TABLE T_X(Y INT);"
    "CREATE TABLE TAX(Y INT);"
    "CREATE INDEX T1_QTY ON T1(QTY DESC);"
    "CREATE VIEW V1 AS SELECT ID, NAME FROM T1;";

// The catalog functions take non-const bytes while the tests pass string literals, so nothing may
// be written through the returned pointer.
uzbyte* cat_text(const char* s) { return reinterpret_cast<uzbyte*>(const_cast<char*>(s)); }

// The file is read in binary mode because the comparison is byte for byte and a translated line
// end would break it. A file that cannot be opened gives an empty string.
std::string catalog_fixture(const std::string& name)
{
    std::ifstream in(std::string(ZIZ_FIXTURES) + "/catalog/" + name + ".sql", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The calls of a test share the one statement stmt_, so a call's cursor has to be closed before
// the next catalog call. rows() does that itself; a test that looks just at the text calls
// zpi_close_cursor.
class CatalogPeer : public SqlPeer {
protected:
    // The defaults give a version beginning with 8, for which the texts have their dynamic part,
    // and a protocol above the 13 that the second forms need. A test that needs other script
    // settings calls start_sql_peer itself and must then set the schema too.
    void start(const std::string& version = "8.1.3.100", uint16_t protocol = 21)
    {
        start_sql_peer(kCatalogTables, [&](ziz_peer::Script& s) {
            s.schema = "ALICE";
            s.server_version = version;
            s.protocol = protocol;
        });
    }
    /* The SQL texts the peer received, in order. */
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        // The statements are taken from the peer's log, so this is what arrived there and not what
        // the client meant to send. Lines without " sql=" are other log entries and are skipped.
        for (const std::string& l : peer_->log_lines()) {
            const size_t at = l.find(" sql=");
            if (at == std::string::npos)
                continue;
            // 5 is the length of " sql=", so t begins with the statement's first character.
            std::string t = l.substr(at + 5);
            // The log puts further fields behind the statement on the same line. Each is cut at
            // its last occurrence in what is left, so "SELECT 1 ac=3 rows=2" becomes "SELECT 1" at
            // the first stop and the later ones find nothing. Because a stop is searched in the
            // statement as well, a test's SQL should not contain one of these pieces.
            for (const char* stop : {" ac=", " error=", " params=", " call=", " rows=", " empty"}) {
                const size_t end = t.rfind(stop);
                if (end != std::string::npos)
                    t.resize(end);
            }
            out.push_back(t);
        }
        return out;
    }
    // With nothing sent yet this is an empty string, so a comparison fails with a message where
    // back() on an empty vector would be undefined.
    std::string last_text() const
    {
        const auto all = texts();
        return all.empty() ? std::string() : all.back();
    }
    // Records count from 1. The count is checked first, so a record that does not exist is not
    // dereferenced, and 0 stands for "no such record".
    int32_t code_at(int32_t n)
    {
        return st()->diag.count >= n ? zpi_get_diag_nth_rec(&st()->diag, n)->code : 0;
    }
    /* The first record as "code text", for failure messages. */
    std::string first_rec()
    {
        if (st()->diag.count < 1)
            return "no record";
        const zpi_diag_rec* r = zpi_get_diag_nth_rec(&st()->diag, 1);
        // The text pointer may be null, and building a std::string from null is undefined, hence
        // the empty string in its place.
        return std::to_string(r->code) + " " + (r->text != nullptr ? r->text : "");
    }
    /* Every row of the result as texts of the given columns (NULL shown
       as "<null>"); the cursor is closed afterwards. */
    std::vector<std::vector<std::string>> rows(std::initializer_list<uint16_t> cols)
    {
        std::vector<std::vector<std::string>> out;
        // The loop ends at ZSQL_NO_DATA or at an answer other than plain success. Without the
        // second exit a fetch that keeps failing would loop for ever.
        for (;;) {
            const zreturn rc = run([&] { return zpi_fetch(stmt_, nullptr); });
            if (rc == ZSQL_NO_DATA)
                break;
            // EXPECT and not ASSERT, because the ASSERT macros return without a value and so do
            // not compile in a function that returns one. The rows read so far are still returned
            // and the caller's comparison shows the difference.
            EXPECT_EQ(rc, ZSQL_SUCCESS) << first_rec();
            if (rc != ZSQL_SUCCESS)
                break;
            std::vector<std::string> row;
            for (uint16_t c : cols) {
                // The buffer is new and zeroed for each column, so text of an earlier column
                // cannot show up in this one. A value has to fit 255 bytes and its NUL.
                char buf[256] = {};
                slength len = 0;
                EXPECT_EQ(zpi_get_data(stmt_, c, ZSQL_C_NCHAR, buf, sizeof buf, &len), ZSQL_SUCCESS);
                // NULL is told by the length and not by the buffer, which keeps it apart from an
                // empty text: that one comes out as "".
                row.emplace_back(len == ZSQL_NULL_DATA ? "<null>" : buf);
            }
            out.push_back(row);
        }
        // Closing here lets the caller run the next catalog call on stmt_ at once.
        // SpecialColumnsOutcomes also relies on it, as it looks at the cursor type right after
        // rows().
        zpi_close_cursor(stmt_);
        return out;
    }
    /* SQLite's own answer to a query on the data file, rows of texts. */
    std::vector<std::vector<std::string>> sqlite_rows(const std::string& sql)
    {
        // A second connection to the data file, past the peer and the client, so that the expected
        // values do not come from the code under test.
        sqlite3* db = nullptr;
        std::vector<std::vector<std::string>> out;
        EXPECT_EQ(sqlite3_open(dir_.file("data.db").c_str(), &db), SQLITE_OK);
        sqlite3_stmt* q = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr), SQLITE_OK) << sql;
        // q stays null when the statement does not compile; the loop is then skipped, and
        // sqlite3_finalize accepts null.
        while (q != nullptr && sqlite3_step(q) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(q); ++i) {
                const unsigned char* t = sqlite3_column_text(q, i);
                // SQLite's text pointer is good just until the next step or finalize, so the value
                // is copied into a string here. A null pointer stands for an SQL NULL and gets the
                // same "<null>" as in rows(), which makes both results comparable.
                row.emplace_back(t != nullptr ? reinterpret_cast<const char*>(t) : "<null>");
            }
            out.push_back(row);
        }
        // The statement goes before the connection, because sqlite3_close refuses to close while a
        // statement is still open.
        sqlite3_finalize(q);
        sqlite3_close(db);
        return out;
    }
    // The attribute stays set on the statement for the calls that follow, so a test that mixes
    // both modes sets it before each call.
    void set_metadata_id(intptr_t v) { set_attr(ZSQL_ATTR_METADATA_ID, v); }
};

/* The texts built for a table of calls equal the fixtures byte for byte. */
TEST_F(CatalogPeer, TextsEqualFixtures)
{
    start();
    struct Case {
        const char* fixture;
        // The call takes the handle as an argument, so the lambdas in the table capture nothing
        // and the loop hands them stmt_.
        std::function<zreturn(zhstmt)> call;
    };
    // Just the text counts here, so a name need not exist: P1 is no table of the test data. The
    // rows vary how arguments come in: null against empty, ZSQL_NTS against a counted length, as
    // in "ALICE" with 5. "T1xyz" with length 2 asks that the length ends the name and not the NUL.
    // "AL\\_CE" is AL\_CE once compiled, an escaped underscore, and "'table', view" mixes a quoted
    // and an unquoted type in lower case.
    const Case cases[] = {
        {"tables_schemas", [](zhstmt s) { return zpi_tables(s, nullptr, 0, cat_text("%"), ZSQL_NTS, cat_text(""), 0, nullptr, 0); }},
        {"tables_types", [](zhstmt s) { return zpi_tables(s, cat_text(""), ZSQL_NTS, cat_text(""), 0, cat_text(""), 0, cat_text("%"), ZSQL_NTS); }},
        {"tables_pattern",
         [](zhstmt s) { return zpi_tables(s, nullptr, 0, cat_text("AL\\_CE"), ZSQL_NTS, cat_text("T%"), ZSQL_NTS, cat_text("'table', view"), ZSQL_NTS); }},
        {"columns_current",
         [](zhstmt s) { return zpi_columns(s, nullptr, 0, nullptr, 0, cat_text("T1"), ZSQL_NTS, nullptr, 0); }},
        {"statistics_unique",
         [](zhstmt s) { return zpi_statistics(s, nullptr, 0, nullptr, 0, cat_text("T1xyz"), 2, 0, 0); }},
        {"primarykeys", [](zhstmt s) { return zpi_primarykeys(s, cat_text(""), 0, cat_text("ALICE"), 5, cat_text("T1"), ZSQL_NTS); }},
        {"foreignkeys_pk",
         [](zhstmt s) { return zpi_foreignkeys(s, nullptr, 0, nullptr, 0, cat_text("P1"), ZSQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0); }},
        {"tableprivileges", [](zhstmt s) { return zpi_tableprivileges(s, nullptr, 0, nullptr, 0, nullptr, 0); }},
        {"columnprivileges",
         [](zhstmt s) { return zpi_columnprivileges(s, nullptr, 0, nullptr, 0, cat_text("T1"), ZSQL_NTS, cat_text("C%"), ZSQL_NTS); }},
        {"procedures", [](zhstmt s) { return zpi_procedures(s, nullptr, 0, nullptr, 0, cat_text("P\\_1"), ZSQL_NTS); }},
        {"procedurecolumns2",
         [](zhstmt s) { return zpi_procedurecolumns2(s, nullptr, 0, cat_text("%"), ZSQL_NTS, cat_text("P%"), ZSQL_NTS, nullptr, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const zreturn rc = run([&] { return c.call(stmt_); });
        // Success with a warning counts too, as either answer means that the statement went out
        // and its text can be compared.
        EXPECT_TRUE(rc == ZSQL_SUCCESS || rc == ZSQL_SUCCESS_WITH_INFO) << rc << " " << first_rec();
        const std::string want = catalog_fixture(c.fixture);
        // An empty text means that the fixture file was not found. ASSERT ends the test there,
        // before a comparison with nothing.
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(last_text(), want);
        // The next case runs on the same statement and needs the cursor closed.
        zpi_close_cursor(stmt_);
    }
}

/* A server whose version does not begin with 8 or 9 gets no dynamic part;
   metadata id takes names as they are, quotes doubled. */
TEST_F(CatalogPeer, OldServerAndMetadataIdTexts)
{
    // The version begins with 7, so the text has to come without its dynamic part.
    start("7.6.0.1");
    set_metadata_id(1);
    // The quote in O'BRIEN has to be doubled in the literal. A name put in as it is would end the
    // literal after the O and the statement would not parse.
    ASSERT_EQ(run([&] { return zpi_tables(stmt_, nullptr, 0, cat_text("ALICE"), ZSQL_NTS, cat_text("O'BRIEN"), ZSQL_NTS, nullptr, 0); }),
              ZSQL_SUCCESS)
        << first_rec();
    EXPECT_EQ(last_text(), catalog_fixture("tables_meta"));
    // Exactly one row: the name is compared as a whole, and no V$SESSIONS row joins it as it does
    // in the tests with a version 8 server.
    EXPECT_EQ(rows({2, 3, 4}), (std::vector<std::vector<std::string>>{{"ALICE", "O'BRIEN", "TABLE"}}));
    // The second form is open here because start() keeps protocol 21. With metadata id on, schema,
    // table and column are all given, since a null one is refused, as ArgumentChecks shows.
    ASSERT_EQ(run([&] { return zpi_columns2(stmt_, nullptr, 0, cat_text("ALICE"), ZSQL_NTS, cat_text("T1"), ZSQL_NTS, cat_text("ID"), ZSQL_NTS); }),
              ZSQL_SUCCESS)
        << first_rec();
    EXPECT_EQ(last_text(), catalog_fixture("columns2_meta"));
    EXPECT_EQ(rows({2, 3, 4}), (std::vector<std::vector<std::string>>{{"ALICE", "T1", "ID"}}));
}

/* Tables: fetched rows agree with SQLite's list, by type and pattern. */
TEST_F(CatalogPeer, TablesAgreeWithSqlite)
{
    start();
    ASSERT_EQ(run([&] { return zpi_tables(stmt_, nullptr, 0, cat_text("%"), ZSQL_NTS, cat_text("%"), ZSQL_NTS, cat_text("table"), ZSQL_NTS); }),
              ZSQL_SUCCESS)
        << first_rec();
    // Sets are compared, so the order of the rows plays no part in this check.
    std::set<std::string> got;
    for (const auto& r : rows({2, 3, 4})) {
        // The query has two parts, and the dynamic one adds its row although just "table" was
        // asked for. It is checked on its own and kept out of got, because SQLite's list does not
        // have it.
        if (r[0] == "SYS") {
            EXPECT_EQ(r[1], "V$SESSIONS") << "the dynamic table, whatever the types";
            continue;
        }
        EXPECT_EQ(r[0], "ALICE");
        EXPECT_EQ(r[2], "TABLE");
        got.insert(r[1]);
    }
    // Names beginning with sqlite are SQLite's own bookkeeping tables and no part of the test
    // data. The type filter leaves V1 out, as the "table" argument does in the call.
    std::set<std::string> want;
    for (const auto& r : sqlite_rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'"))
        want.insert(r[0]);
    EXPECT_EQ(got, want);

    /* An escaped underscore matches only an underscore; "_" alone any
       character. */
    struct PatternCase {
        const char* pattern;
        std::set<std::string> names;
    };
    // T\_X finds T_X alone, while T_X also finds TAX because the bare underscore matches the A.
    // T\_% finds T_X, the one name with an underscore in second place. "v1" finds nothing although
    // the view V1 exists, so matching keeps upper and lower case apart.
    const PatternCase pats[] = {
        {"T\\_X", {"T_X"}},
        {"T_X", {"T_X", "TAX"}},
        {"T\\_%", {"T_X"}},
        {"O'BRIEN", {"O'BRIEN"}},
        {"v1", {}},
    };
    for (const PatternCase& p : pats) {
        SCOPED_TRACE(p.pattern);
        ASSERT_EQ(run([&] { return zpi_tables(stmt_, nullptr, 0, nullptr, 0, cat_text(p.pattern), ZSQL_NTS, nullptr, 0); }),
                  ZSQL_SUCCESS)
            << first_rec();
        std::set<std::string> names;
        for (const auto& r : rows({3}))
            names.insert(r[0]);
        EXPECT_EQ(names, p.names);
    }
    /* The schema list, the type list, and a list naming none. */
    ASSERT_EQ(run([&] { return zpi_tables(stmt_, nullptr, 0, cat_text("%"), ZSQL_NTS, cat_text(""), 0, nullptr, 0); }), ZSQL_SUCCESS);
    // The schema list fills just the schema column; catalog and table name stay NULL. SYS is not
    // in it.
    EXPECT_EQ(rows({1, 2, 3}), (std::vector<std::vector<std::string>>{{"<null>", "ALICE", "<null>"}}));
    ASSERT_EQ(run([&] { return zpi_tables(stmt_, nullptr, 0, cat_text(""), 0, cat_text(""), 0, cat_text("%"), ZSQL_NTS); }), ZSQL_SUCCESS);
    // Rows are compared as a vector here, so the order of the types is checked as well.
    EXPECT_EQ(rows({4}), (std::vector<std::vector<std::string>>{{"SYSTEM TABLE"}, {"TABLE"}, {"VIEW"}}));
    ASSERT_EQ(run([&] { return zpi_tables(stmt_, nullptr, 0, nullptr, 0, nullptr, 0, cat_text("SYNONYM"), ZSQL_NTS); }),
              ZSQL_SUCCESS);
    EXPECT_EQ(rows({3}), (std::vector<std::vector<std::string>>{{"V$SESSIONS"}})) << "only the dynamic part";
    ASSERT_EQ(run([&] { return zpi_tables(stmt_, nullptr, 0, nullptr, 0, cat_text("V%"), ZSQL_NTS, cat_text("view"), ZSQL_NTS); }),
              ZSQL_SUCCESS);
    // The result is kept in a variable because rows() reads the cursor to its end and closes it: a
    // second call would find nothing, and the set needs both iterators from one vector.
    const auto views = rows({3, 4});
    EXPECT_EQ(std::set<std::vector<std::string>>(views.begin(), views.end()),
              (std::set<std::vector<std::string>>{{"V1", "VIEW"}, {"V$SESSIONS", "SYSTEM TABLE"}}));
}

/* Columns: names, types, sizes, nullability and positions as SQLite's
   table information has them; the dynamic table is listed too. */
TEST_F(CatalogPeer, ColumnsAgreeWithPragma)
{
    start();
    ASSERT_EQ(run([&] { return zpi_columns(stmt_, nullptr, 0, nullptr, 0, cat_text("T1"), ZSQL_NTS, nullptr, 0); }),
              ZSQL_SUCCESS)
        << first_rec();
    // The position in this list is the index into a got row: got[i][2] is result column 4, the
    // name, and got[i][8] is result column 17, the position. Adding a column in the middle shifts
    // the indexes used below.
    const auto got = rows({2, 3, 4, 6, 7, 9, 11, 13, 17, 18});
    // notnull is quoted because NOTNULL is a keyword in SQLite's grammar.
    const auto info = sqlite_rows("SELECT cid, name, type, \"notnull\", pk, dflt_value FROM pragma_table_info('T1')");
    // ASSERT, because the loop below indexes got by the size of info.
    ASSERT_EQ(got.size(), info.size());
    // QTY is DEC(10,2), which gives size 10, digits 2 and the default "0". ID is declared just as
    // the key, without NOT NULL, and is still expected as "0" and "NO": being part of the key is
    // enough.
    const std::vector<std::vector<std::string>> want = {
        {"ALICE", "T1", "ID", "INT", "10", "0", "0", "<null>", "1", "NO"},
        {"ALICE", "T1", "NAME", "VARCHAR", "20", "<null>", "1", "<null>", "2", "YES"},
        {"ALICE", "T1", "QTY", "DEC", "10", "2", "0", "0", "3", "NO"},
    };
    EXPECT_EQ(got, want);
    for (size_t i = 0; i < info.size(); ++i) {
        EXPECT_EQ(got[i][2], info[i][1]);
        // SQLite counts columns from 0 and the catalog from 1, so QTY with cid 2 is at position
        // "3".
        EXPECT_EQ(got[i][8], std::to_string(std::stoi(info[i][0]) + 1));
    }
    /* A column pattern over every table of the schema, and the dynamic
       table's columns by an exact name. */
    ASSERT_EQ(run([&] { return zpi_columns(stmt_, nullptr, 0, cat_text("%"), ZSQL_NTS, cat_text("%"), ZSQL_NTS, cat_text("Y"), ZSQL_NTS); }),
              ZSQL_SUCCESS);
    // TAX comes before T_X because "A" sorts before "_" by byte value, and the vector comparison
    // checks that order.
    EXPECT_EQ(rows({3, 4}), (std::vector<std::vector<std::string>>{{"TAX", "Y"}, {"T_X", "Y"}}));
    // With the schema SYS named, rows of the dynamic part alone come back; the null column pattern
    // asks for each column of the table.
    ASSERT_EQ(run([&] { return zpi_columns(stmt_, nullptr, 0, cat_text("SYS"), ZSQL_NTS, cat_text("V$SESSIONS"), ZSQL_NTS, nullptr, 0); }),
              ZSQL_SUCCESS);
    EXPECT_EQ(rows({2, 3, 4}), (std::vector<std::vector<std::string>>{{"SYS", "V$SESSIONS", "SESS_ID"},
                                                                       {"SYS", "V$SESSIONS", "USER_NAME"}}));
}

/* Statistics, primary and foreign keys from the tables' keys. */
TEST_F(CatalogPeer, KeysAndIndexes)
{
    start();
    ASSERT_EQ(run([&] { return zpi_primarykeys(stmt_, nullptr, 0, nullptr, 0, cat_text("T1"), ZSQL_NTS); }), ZSQL_SUCCESS)
        << first_rec();
    // The key has one column, so its sequence number is "1". PK_T1 is the constraint name that the
    // peer's views give to T1's key.
    EXPECT_EQ(rows({2, 3, 4, 5, 6}), (std::vector<std::vector<std::string>>{{"ALICE", "T1", "ID", "1", "PK_T1"}}));

    // The argument after the table name chooses the indexes: 0 asks for the unique ones and 1,
    // further down, for all.
    ASSERT_EQ(run([&] { return zpi_statistics(stmt_, nullptr, 0, nullptr, 0, cat_text("T1"), ZSQL_NTS, 0, 0); }), ZSQL_SUCCESS);
    std::set<std::vector<std::string>> uniq;
    for (const auto& r : rows({4, 6, 7, 8, 9, 10}))
        uniq.insert(r);
    // The first row describes the table itself: type "0", with no index, column or order. The
    // other two are T1's unique indexes, of the key and of NAME, with "0" for not non-unique.
    // T1_QTY has to be missing. sqlite_autoindex_T1_2 is the name SQLite itself gives to the index
    // behind UNIQUE.
    EXPECT_EQ(uniq, (std::set<std::vector<std::string>>{
                        {"<null>", "<null>", "0", "<null>", "<null>", "<null>"},
                        {"0", "INDEX_PK_T1", "1", "1", "ID", "A"},
                        {"0", "sqlite_autoindex_T1_2", "1", "1", "NAME", "A"}}));
    ASSERT_EQ(run([&] { return zpi_statistics(stmt_, nullptr, 0, nullptr, 0, cat_text("T1"), ZSQL_NTS, 1, 0); }), ZSQL_SUCCESS);
    std::set<std::vector<std::string>> all;
    for (const auto& r : rows({4, 6, 9, 10}))
        all.insert(r);
    // Four rows: the table row, the two unique indexes and T1_QTY.
    EXPECT_EQ(all.size(), 4u);
    EXPECT_TRUE(all.count({"1", "T1_QTY", "QTY", "D"})) << "the plain index, descending";

    /* Only the referenced table, only the referencing table. */
    const std::vector<std::vector<std::string>> fk = {{"T1", "ID", "T2", "T1_ID", "1", "3", "0", "FK_T2_0", "PK_T1"}};
    ASSERT_EQ(run([&] { return zpi_foreignkeys(stmt_, nullptr, 0, nullptr, 0, cat_text("T1"), ZSQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0); }),
              ZSQL_SUCCESS)
        << first_rec();
    // "1" is the column's place in the key, "3" the update rule and "0" the delete rule. These are
    // the ODBC numbers for no action, as T2 declares no update rule, and for cascade, from ON
    // DELETE CASCADE.
    EXPECT_EQ(rows({3, 4, 7, 8, 9, 10, 11, 12, 13}), fk);
    ASSERT_EQ(run([&] { return zpi_foreignkeys(stmt_, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, cat_text("ALICE"), ZSQL_NTS, cat_text("T2"), ZSQL_NTS); }),
              ZSQL_SUCCESS);
    // Asking from the side of T2 has to give the same single row as asking from T1, as both calls
    // describe one constraint.
    EXPECT_EQ(rows({3, 4, 7, 8, 9, 10, 11, 12, 13}), fk);
}

/* Special columns: the primary key; else the unique constraint (a second
   query); else nothing. Scope and nullable narrow the rows; the cursor
   type comes back once the cursor closes. */
TEST_F(CatalogPeer, SpecialColumnsOutcomes)
{
    start();
    // The type set here has to differ from the 2 that the call puts in its place, or the checks
    // below could not tell whether the old value came back.
    set_attr(ZSQL_ATTR_CURSOR_TYPE, 0);
    struct SpecialCase {
        const char* table;
        uzint2 scope;
        uzint2 nullable;
        // How many statements the call sends: 1 when the primary key answers it, 2 when it goes on
        // to the unique constraint.
        size_t queries;
        std::vector<std::vector<std::string>> rows;
    };
    // T1 is answered by its key in one query. T3 has no key, so the second query finds the unique
    // B; with nullable 0 it drops out, because B may hold NULL. T4 has neither. With scope 1 the
    // key of T1 no longer qualifies, so the second query runs, and it finds nothing either,
    // although NAME is unique.
    const SpecialCase cases[] = {
        {"T1", 0, 1, 1, {{"0", "ID", "1"}}},
        {"T3", 0, 1, 2, {{"0", "B", "1"}}},
        {"T3", 0, 0, 2, {}},
        {"T4", 0, 1, 2, {}},
        {"T1", 1, 1, 2, {}},
    };
    for (const SpecialCase& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " scope " + std::to_string(c.scope) + " nullable " +
                     std::to_string(c.nullable));
        // texts() grows over the whole test, so the number of queries of one case is the
        // difference between two counts.
        const size_t before = texts().size();
        ASSERT_EQ(run([&] {
                      return zpi_specialcolumns(stmt_, ZSQL_BEST_ROWID, nullptr, 0, nullptr, 0, cat_text(c.table), ZSQL_NTS,
                                                c.scope, c.nullable);
                  }),
                  ZSQL_SUCCESS)
            << first_rec();
        EXPECT_EQ(texts().size() - before, c.queries);
        // This has to stand before rows(), which closes the cursor and with it ends the replaced
        // cursor type.
        EXPECT_EQ(st()->cursor_type, 2u);
        EXPECT_EQ(rows({1, 2, 8}), c.rows);
        EXPECT_EQ(st()->cursor_type, 0u) << "put back when the cursor closed";
    }
    /* The texts of both queries for T1 under its fixture names. */
    ASSERT_EQ(run([&] { return zpi_specialcolumns(stmt_, 2, nullptr, 0, cat_text("ALICE"), ZSQL_NTS, cat_text("T1"), ZSQL_NTS, 1, 0); }),
              ZSQL_SUCCESS);
    const auto all = texts();
    ASSERT_GE(all.size(), 2u);
    // The call sent two statements, so the first is the last but one in the log.
    EXPECT_EQ(all[all.size() - 2], catalog_fixture("special_first"));
    zpi_close_cursor(stmt_);
    // T4 has no primary key, so the call goes on to its second query and last_text() is that one.
    ASSERT_EQ(run([&] { return zpi_specialcolumns(stmt_, 1, nullptr, 0, nullptr, 0, cat_text("T4"), ZSQL_NTS, 0, 1); }),
              ZSQL_SUCCESS);
    EXPECT_EQ(last_text(), catalog_fixture("special_second"));
    zpi_close_cursor(stmt_);
}

/* Argument checks fail with their records and send nothing. */
TEST_F(CatalogPeer, ArgumentChecks)
{
    start();
    // Without a handle there is no place for a record, so the return code is the one thing to
    // check.
    EXPECT_EQ(zpi_tables(nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), ZSQL_INVALID_HANDLE);
    struct CheckCase {
        const char* what;
        // Whether metadata id is on for the call. With it on, a null schema, column or procedure
        // name is an error, while a null one is accepted with it off.
        bool meta;
        std::function<zreturn(zhstmt)> call;
        int32_t code;
    };
    // Three kinds of refusal: -70054 for a value that is not accepted, -70035 for a name that has
    // to be there, -70047 for a bad length. The null schema with length -1 has two faults at once
    // and has to give -70035, which settles that null is checked before the length.
    const CheckCase cases[] = {
        {"catalog not empty", false,
         [](zhstmt s) { return zpi_tables(s, cat_text("ZQ"), ZSQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0); }, -70054},
        {"fk catalog not empty", false,
         [](zhstmt s) { return zpi_foreignkeys(s, nullptr, 0, nullptr, 0, cat_text("T1"), ZSQL_NTS, cat_text("X"), 1, nullptr, 0, nullptr, 0); }, -70054},
        {"statistics without table", false,
         [](zhstmt s) { return zpi_statistics(s, nullptr, 0, nullptr, 0, nullptr, 0, 1, 0); }, -70035},
        {"both fk tables null", false,
         [](zhstmt s) { return zpi_foreignkeys(s, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); }, -70035},
        {"schema length -1", false,
         [](zhstmt s) { return zpi_tables(s, nullptr, 0, cat_text("A"), -1, nullptr, 0, nullptr, 0); }, -70047},
        {"meta: null schema before the bad length", true,
         [](zhstmt s) { return zpi_tables(s, nullptr, 0, nullptr, -1, cat_text("T1"), ZSQL_NTS, nullptr, 0); }, -70035},
        {"meta: null column", true,
         [](zhstmt s) { return zpi_columns(s, nullptr, 0, cat_text("ALICE"), ZSQL_NTS, cat_text("T1"), ZSQL_NTS, nullptr, 0); }, -70035},
        {"meta: null procedure", true,
         [](zhstmt s) { return zpi_procedures(s, nullptr, 0, cat_text("ALICE"), ZSQL_NTS, nullptr, 0); }, -70035},
        {"identifier type 3", false,
         [](zhstmt s) { return zpi_specialcolumns(s, 3, nullptr, 0, nullptr, 0, cat_text("T1"), ZSQL_NTS, 0, 1); }, -70054},
    };
    // Taken after start(), so statements logged before the checks do not count.
    const size_t sent = texts().size();
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        set_metadata_id(c.meta ? 1 : 0);
        // The call is made directly and not through run(), since it has to fail on its arguments,
        // before the peer has a part in it.
        EXPECT_EQ(c.call(stmt_), ZSQL_ERROR);
        // Exactly one record after each case also shows that a call clears the records of the one
        // before.
        EXPECT_EQ(st()->diag.count, 1);
        EXPECT_EQ(code_at(1), c.code);
    }
    EXPECT_EQ(texts().size(), sent) << "no query went out";
    /* An empty catalog is accepted, a null one whatever its length. */
    set_metadata_id(0);
    EXPECT_EQ(run([&] { return zpi_tables(stmt_, cat_text(""), ZSQL_NTS, nullptr, 0, cat_text("T4"), ZSQL_NTS, nullptr, 0); }), ZSQL_SUCCESS);
    zpi_close_cursor(stmt_);
    EXPECT_EQ(run([&] { return zpi_tables(stmt_, nullptr, -9, nullptr, 0, cat_text("T4"), ZSQL_NTS, nullptr, 0); }), ZSQL_SUCCESS);
    zpi_close_cursor(stmt_);
}

/* The second forms need protocol 13. */
TEST_F(CatalogPeer, SecondFormsNeedProtocol13)
{
    // 12 is the highest protocol that is still too low for the second forms.
    start("8.1.3.100", 12);
    // The catalog "X" would be refused by itself with -70054. Getting -70030 shows that the
    // protocol is looked at first.
    EXPECT_EQ(zpi_columns2(stmt_, cat_text("X"), ZSQL_NTS, nullptr, 0, cat_text("T1"), ZSQL_NTS, nullptr, 0), ZSQL_ERROR);
    EXPECT_EQ(code_at(1), -70030) << "before the catalog check";
    EXPECT_EQ(zpi_specialcolumns2(stmt_, 1, nullptr, 0, nullptr, 0, cat_text("T1"), ZSQL_NTS, 0, 1), ZSQL_ERROR);
    EXPECT_EQ(code_at(1), -70030);
    EXPECT_EQ(zpi_procedurecolumns2(stmt_, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), ZSQL_ERROR);
    EXPECT_EQ(code_at(1), -70030);
    // The first form still works under protocol 12, and T4 has the single column X.
    EXPECT_EQ(run([&] { return zpi_columns(stmt_, nullptr, 0, nullptr, 0, cat_text("T4"), ZSQL_NTS, nullptr, 0); }), ZSQL_SUCCESS);
    EXPECT_EQ(rows({4}), (std::vector<std::vector<std::string>>{{"X"}}));
}

/* Procedures declared to the peer, and their parameters by direction. */
TEST_F(CatalogPeer, ProceduresAndParameters)
{
    // start() has no way to add a procedure, so the script is filled in here, schema included. The
    // three entries of dirs declare three parameters.
    start_sql_peer(kCatalogTables, [](ziz_peer::Script& s) {
        s.schema = "ALICE";
        ziz_peer::Procedure p;
        p.name = "P_1";
        p.dirs = {0, 1, 2};
        s.procedures.push_back(p);
    });
    ASSERT_EQ(run([&] { return zpi_procedures(stmt_, nullptr, 0, nullptr, 0, cat_text("P\\_1"), ZSQL_NTS); }), ZSQL_SUCCESS)
        << first_rec();
    EXPECT_EQ(rows({2, 3, 8}), (std::vector<std::vector<std::string>>{{"ALICE", "P_1", "2"}}));
    ASSERT_EQ(run([&] { return zpi_procedurecolumns(stmt_, nullptr, 0, nullptr, 0, cat_text("P_1"), ZSQL_NTS, nullptr, 0); }),
              ZSQL_SUCCESS)
        << first_rec();
    // Column 5 is the direction by ODBC's numbers: dirs 0, 1 and 2 come out as "1" input, "4"
    // output and "2" input and output. The vector comparison also holds the parameters to the
    // order of their positions, "1" to "3".
    EXPECT_EQ(rows({3, 4, 5, 18}), (std::vector<std::vector<std::string>>{
                                       {"P_1", "P1", "1", "1"}, {"P_1", "P2", "4", "2"}, {"P_1", "P3", "2", "3"}}));
    ASSERT_EQ(run([&] { return zpi_tableprivileges(stmt_, nullptr, 0, nullptr, 0, cat_text("T1"), ZSQL_NTS); }), ZSQL_SUCCESS);
    EXPECT_TRUE(rows({3}).empty()) << "the peer grants nothing";
}

/* Under a late answer the catalog call answers "still executing"; calls
   repeated meanwhile continue that query and look at no argument, and
   special columns go on to their second query once the first is read. */
TEST_F(CatalogPeer, ContinuesUnderALateAnswer)
{
    // Holds back the answer to the first CMD_PREPARE by 300 ms, which leaves time to make calls
    // while the query is still running.
    ziz_peer::Rule late;
    late.cmd = CMD_PREPARE;
    late.nth = 1;
    late.act = ziz_peer::Rule::Act::Late;
    late.ms = 300;
    start_sql_peer(kCatalogTables, [&](ziz_peer::Script& s) {
        s.schema = "ALICE";
        s.rules.push_back(late);
    });
    set_attr(ZSQL_ATTR_ASYNC_ENABLE, 1);
    zreturn rc = run([&] { return zpi_specialcolumns(stmt_, 1, nullptr, 0, nullptr, 0, cat_text("T3"), ZSQL_NTS, 0, 1); });
    // The rest of the test needs a query under way, so it stops here if the call has already
    // finished.
    ASSERT_EQ(rc, ZSQL_STILL_EXECUTING);
    /* Another catalog call is refused while this one runs. */
    EXPECT_EQ(zpi_tables(stmt_, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), ZSQL_ERROR);
    // The refusal must not disturb the running query: the loop below carries on with it and
    // reaches success.
    EXPECT_EQ(code_at(1), -70026);
    ziz_test::finishes("the special columns", [&] {
        do {
            // A catalog name that is not empty gives -70054 on a fresh call. Reaching success with
            // "ignored" in that place shows that a continuing call does not check its arguments
            // again.
            rc = zpi_specialcolumns(stmt_, 1, cat_text("ignored"), ZSQL_NTS, nullptr, 0, cat_text("T3"), ZSQL_NTS, 0, 1);
        } while (rc == ZSQL_STILL_EXECUTING);
    });
    EXPECT_EQ(rc, ZSQL_SUCCESS) << first_rec();
    // T3 has no primary key, so two statements are right. A repeated call that sent the first one
    // again would make the count higher.
    EXPECT_EQ(texts().size(), 2u) << "the first query once, then the second";
    EXPECT_EQ(rows({2}), (std::vector<std::vector<std::string>>{{"B"}}));
}

/* In a session whose backslashes escape, a name's backslashes are
   doubled and so is the escape character of the LIKE clause. */
TEST_F(CatalogPeer, BackslashEscapingSessions)
{
    start_sql_peer(kCatalogTables, [](ziz_peer::Script& s) {
        // rewrite54 set to 1 in the script is what makes this a session whose backslashes escape.
        s.schema = "ALICE";
        s.rewrite54 = 1;
    });
    // Just the text sent is of interest here, so the answer of the call is not checked. The schema
    // A\B has no wildcard and becomes an equality; the table T\_% ends in a bare % and becomes a
    // LIKE.
    run([&] { return zpi_tables(stmt_, nullptr, 0, cat_text("A\\B"), ZSQL_NTS, cat_text("T\\_%"), ZSQL_NTS, nullptr, 0); });
    const std::string text = last_text();
    // The C++ literal doubles each backslash once more: four in the source are two in the text, so
    // the server gets 'A\\B' for the name A\B.
    EXPECT_NE(text.find("NAME = 'A\\\\B'"), std::string::npos) << text;
    EXPECT_NE(text.find("NAME LIKE 'T\\\\_%' ESCAPE '\\\\'"), std::string::npos) << text;
    // Looks for ESCAPE with a single backslash. There the backslash would escape the closing quote
    // and the literal would run on.
    EXPECT_EQ(text.find("ESCAPE '\\'"), std::string::npos);
}

/* The pattern test and the rewrites of the peer. */
TEST(CatalogPattern, PatternTest)
{
    struct PvCase {
        const char* in;
        // The expected answer: 1 when the text holds a wildcard that is not escaped, otherwise 0.
        int32_t pattern;
        const char* out;
    };
    // With 0 the backslashes before _ and % are taken out, so A\%B\_ becomes A%B_ and can be
    // compared as a plain name. With 1 the text stays as it is, as in A\_B%, because LIKE still
    // needs the escapes. A backslash before another character, as in A\B, is neither an escape nor
    // removed.
    const PvCase cases[] = {
        {"", 0, ""},          {"%", 1, "%"},          {"_A", 1, "_A"},       {"AB", 0, "AB"},
        {"A\\_B", 0, "A_B"},  {"A\\%B\\_", 0, "A%B_"}, {"A_B", 1, "A_B"},     {"A\\_B%", 1, "A\\_B%"},
        {"A\\B", 0, "A\\B"},
    };
    for (const PvCase& c : cases) {
        // The function rewrites its argument in place, so it gets a copy and not the literal.
        std::string s = c.in;
        // The added NUL makes the terminator one of the string's own characters. c_str() is then
        // compared up to the first NUL, so it does not matter that the string's size stays the
        // same when the text gets shorter.
        s.push_back('\0');
        EXPECT_EQ(zcata_is_func_pv(s.data()), c.pattern) << c.in;
        EXPECT_STREQ(s.c_str(), c.out) << c.in;
    }
}

// SQLite does not accept parentheses around the members of a UNION ALL, so the peer puts a space
// in place of each. Subqueries used as a value or as a table keep theirs, and so does text inside
// a literal. The START WITH ... CONNECT BY query, which SQLite's grammar does not have, becomes a
// call of ZQ_TOP_TABLE with the id the walk starts from.
TEST(CatalogPattern, PeerRewrites)
{
    EXPECT_EQ(ziz_peer::catalog_rewrite("SELECT 1 FROM ( (SELECT A FROM X) UNION ALL (SELECT B FROM Y) ) AS T"),
              "SELECT 1 FROM (  SELECT A FROM X  UNION ALL  SELECT B FROM Y  ) AS T");
    EXPECT_EQ(ziz_peer::catalog_rewrite("SELECT (SELECT 1) AS A, '(SELECT' FROM (SELECT 2) AS B"),
              "SELECT (SELECT 1) AS A, '(SELECT' FROM (SELECT 2) AS B");
    EXPECT_EQ(ziz_peer::catalog_rewrite("SELECT CASE WHEN P THEN A.ID ELSE (SELECT TOP 1 B.ID FROM SYS.SYSOBJECTS B "
                                        "WHERE B.TYPE$ = 'SCHOBJ' START WITH ID=A.ID CONNECT BY PRIOR B.PID=B.ID "
                                        "ORDER BY B.PID ASC) END"),
              "SELECT CASE WHEN P THEN A.ID ELSE ZQ_TOP_TABLE(A.ID) END");
}

}  // namespace

namespace {

/* Under column encryption a catalog function's text, run as an internal
   statement, is rewritten like an application's: its literals go as bound
   parameters of " :<?> " markers, and the rows are those the plain text
   finds. */
TEST_F(CatalogPeer, UnderColumnEncryptionTheLiteralsGoAsParameters)
{
    // The mode is set on the connection before start(). The number 1 travels in the pointer
    // argument itself; it is not an address to read from.
    ASSERT_EQ(zpi_set_con_attr(con_, ZSQL_ATTR_FE_MODE, reinterpret_cast<zpointer>(static_cast<intptr_t>(1)), 0),
              ZSQL_SUCCESS);
    start();
    ASSERT_EQ(run([&] { return zpi_columns(stmt_, nullptr, 0, nullptr, 0, cat_text("T1"), ZSQL_NTS, nullptr, 0); }),
              ZSQL_SUCCESS)
        << first_rec();
    /* Up to the first ORDER BY, whose clause keeps its literals as text
       to the end of the statement. */
    const std::string text = last_text();
    const size_t order_by = text.find("ORDER BY");
    // ASSERT, since without a position the substr below would take in the whole statement, with
    // the literals that may stay.
    ASSERT_NE(order_by, std::string::npos);
    // The marker brings a space on either side, which together with the spaces of the text makes
    // the double spaces here.
    EXPECT_NE(text.find("WHERE TYPE$ =  :<?>  AND NAME =  :<?> )"), std::string::npos) << text;
    EXPECT_EQ(text.substr(0, order_by).find("'T1'"), std::string::npos) << text;
    // The same three columns in the same order as ColumnsAgreeWithPragma gets without encryption,
    // so the bound values reached the right markers.
    EXPECT_EQ(rows({3, 4}), (std::vector<std::vector<std::string>>{{"T1", "ID"}, {"T1", "NAME"}, {"T1", "QTY"}}));
    // The mark for an internal statement has to be gone after the call, because the application
    // goes on using the same statement.
    EXPECT_EQ(st()->internal, 0);
}

}  // namespace
