/* Column count, description and attributes against the test peer running
   SQLite: the values of a described query, the bookmark column, the text
   rules (cut names, lower case, literal prefixes and suffixes), the
   refusals, and the server description a locally prepared statement
   fetches first. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "sql_peer.h"

namespace {

using ziz_test::SqlPeer;

// Parts and Label are written in mixed case so that the lower casing can be seen. The three
// columns give a number that may not be NULL, a text with a declared length and a BIGINT.
constexpr char kColAttrTable[] = "CREATE TABLE Parts(ID INT NOT NULL, Label VARCHAR(20), Big BIGINT);"
                                 "INSERT INTO Parts VALUES(1, 'a', 2);";

class ColAttrPeer : public SqlPeer {
protected:
    // ASSERT leaves just this helper and not the test that called it, so after a failed query the
    // test's own checks still run and fail as well.
    void query(const char* sql)
    {
        ASSERT_EQ(run([&] { return zpi_exec_direct(stmt_, const_cast<char*>(sql)); }), ZSQL_SUCCESS);
    }
    // 0 stands for "no record". The count is checked first, because there may be no record to
    // read.
    int32_t first_code()
    {
        return st()->diag.count > 0 ? zpi_get_diag_nth_rec(&st()->diag, 1)->code : 0;
    }
    /* A numeric attribute; -999 when the call does not answer 0. */
    slength number(uzint2 col, uzint2 id)
    {
        // v starts at -999 as well, so a call that answers success without writing a number is
        // seen too.
        slength v = -999;
        return zpi_col_attr(stmt_, col, id, nullptr, 0, nullptr, &v) == ZSQL_SUCCESS ? v : -999;
    }
    /* A text attribute into a buffer of size bytes. */
    struct Text {
        zreturn rc;
        std::string text;
        // text() starts it at -7, a length no text can have, so a call that leaves it unwritten
        // shows.
        szint2 len;
    };
    Text text(uzint2 col, uzint2 id, szint2 size)
    {
        // The '#' filling shows which bytes the call wrote. The extra byte past size holds a NUL,
        // so reading the buffer as a string stays within it even when the call writes nothing; the
        // result is then size '#' characters.
        std::vector<char> buf(static_cast<size_t>(size) + 1, '#');
        buf.back() = '\0';
        Text t{0, "", -7};
        t.rc = zpi_col_attr(stmt_, col, id, buf.data(), size, &t.len, nullptr);
        t.text = buf.data();
        return t;
    }
};

// Describes the same columns by zpi_desc_column, by attributes and by descriptor fields, and holds
// the answers against each other. Columns count from 1, and column 0 is refused as long as
// bookmarks are not in use.
TEST_F(ColAttrPeer, AQueryIsDescribedFromItsColumns)
{
    start_sql_peer(kColAttrTable);
    query("SELECT ID, Label, Big FROM Parts");
    szint2 n = 0;
    ASSERT_EQ(zpi_number_columns(stmt_, &n), ZSQL_SUCCESS);
    EXPECT_EQ(n, 3);
    char name[16] = {};
    szint2 name_len = 0;
    szint2 type = 0;
    ulength size = 0;
    // digits and nullable start at -1, a value the description is not expected to give, so the 0
    // and 1 below must have been written by the call.
    szint2 digits = -1;
    szint2 nullable = -1;
    ASSERT_EQ(zpi_desc_column(stmt_, 2, name, sizeof name, &name_len, &type, &size, &digits, &nullable),
              ZSQL_SUCCESS);
    EXPECT_STREQ(name, "Label");
    EXPECT_EQ(name_len, 5);
    EXPECT_EQ(type, ZSQL_VARCHAR);
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(digits, 0);
    EXPECT_EQ(nullable, 1);
    // Outputs that are not wanted may be null, the name buffer with size 0 included.
    ASSERT_EQ(zpi_desc_column(stmt_, 3, nullptr, 0, nullptr, &type, &size, nullptr, nullptr), ZSQL_SUCCESS);
    EXPECT_EQ(type, ZSQL_BIGINT);
    EXPECT_EQ(size, 19u);
    /* The attributes agree with the description. */
    EXPECT_EQ(number(2, ZSQL_DESC_CONCISE_TYPE), ZSQL_VARCHAR);
    EXPECT_EQ(number(2, ZSQL_DESC_LENGTH), 20);
    EXPECT_EQ(number(3, ZSQL_DESC_CONCISE_TYPE), ZSQL_BIGINT);
    EXPECT_EQ(number(3, ZSQL_DESC_NUM_PREC_RADIX), 10);
    EXPECT_EQ(number(2, ZSQL_DESC_CASE_SENSITIVE), 1);
    EXPECT_EQ(number(3, ZSQL_DESC_CASE_SENSITIVE), 0);
    // The count belongs to the whole result: column 1 is passed, and the answer is still 3.
    EXPECT_EQ(number(1, ZSQL_DESC_COUNT), 3);
    EXPECT_EQ(text(2, ZSQL_DESC_NAME, 16).text, "Label");
    EXPECT_EQ(text(2, ZSQL_DESC_TABLE_NAME, 16).text, "Parts");
    EXPECT_EQ(text(2, ZSQL_DESC_CATALOG_NAME, 16).text, "");
    // A VARCHAR literal is put in quotes, so its prefix is one; a BIGINT literal has none and the
    // text is empty.
    EXPECT_EQ(text(2, ZSQL_DESC_LITERAL_PREFIX, 16).text, "'");
    EXPECT_EQ(text(3, ZSQL_DESC_LITERAL_PREFIX, 16).text, "");
    /* The unsigned flag by the type rule: every type outside 5..11. */
    EXPECT_EQ(number(2, ZSQL_DESC_UNSIGNED), 1);
    // BIGINT lies within 5..11 and gives 0, while VARCHAR lies outside and gives 1 although it is
    // no number.
    EXPECT_EQ(number(3, ZSQL_DESC_UNSIGNED), 0);
    /* ... the same rule as the IRD's own field. */
    zhdesc ird = nullptr;
    ASSERT_EQ(zpi_get_stmt_attr(stmt_, ZSQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), ZSQL_SUCCESS);
    for (uzint2 col = 1; col <= 3; ++col) {
        // The descriptor field is 16 bits wide while number() returns an slength, so each call
        // gets a variable of its own size.
        int16_t flag = -1;
        ASSERT_EQ(zpi_get_desc_field(ird, col, ZSQL_DESC_UNSIGNED, &flag, 0, nullptr), ZSQL_SUCCESS);
        EXPECT_EQ(flag, number(col, ZSQL_DESC_UNSIGNED)) << col;
    }

    /* Refusals: unknown identifiers, columns past the count. */
    struct Case {
        uzint2 col;
        uzint2 id;
        int32_t code;
    };
    // 7 and 1004 are no known attributes and give -70071. Column 4 of 3, and column 0 without
    // bookmarks, give -70045 although the attribute is a good one.
    for (const Case& c : {Case{1, 7, -70071}, Case{1, 1004, -70071}, Case{4, ZSQL_DESC_NAME, -70045},
                          Case{0, ZSQL_DESC_NAME, -70045}}) {
        slength v = 0;
        EXPECT_EQ(zpi_col_attr(stmt_, c.col, c.id, nullptr, 0, nullptr, &v), ZSQL_ERROR) << c.id;
        EXPECT_EQ(first_code(), c.code) << c.col << " " << c.id;
    }
    EXPECT_EQ(zpi_desc_column(stmt_, 4, name, 16, nullptr, nullptr, nullptr, nullptr, nullptr), ZSQL_ERROR);
    EXPECT_EQ(first_code(), -70045);
    EXPECT_EQ(zpi_col_attr(nullptr, 1, ZSQL_DESC_COUNT, nullptr, 0, nullptr, nullptr), ZSQL_INVALID_HANDLE);
}

/* A column declared NOT NULL or as the key is described as holding no
   NULL, the others as nullable, whether the description came with the
   PREPARE answer or with the answer of a direct execution; the three
   ways of asking agree. */
TEST_F(ColAttrPeer, NullabilityIsWhatTheServerDescribes)
{
    start_sql_peer("CREATE TABLE Keys(K VARCHAR(8) PRIMARY KEY, N INT NOT NULL, M INT);");
    // In the order K, N, M. K has no NOT NULL of its own and is 0 because it is the key; M has
    // neither and is 1.
    const szint2 want[] = {0, 0, 1};
    // Both rounds use the same statement, so the second also shows that the new description takes
    // the place of the prepared one.
    for (const bool prepared : {true, false}) {
        SCOPED_TRACE(prepared ? "prepared" : "executed directly");
        const char* sql = "SELECT K, N, M FROM Keys";
        if (prepared)
            ASSERT_EQ(run([&] { return zpi_prepare(stmt_, const_cast<char*>(sql)); }), ZSQL_SUCCESS);
        else
            query(sql);
        zhdesc ird = nullptr;
        ASSERT_EQ(zpi_get_stmt_attr(stmt_, ZSQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), ZSQL_SUCCESS);
        for (uzint2 col = 1; col <= 3; ++col) {
            szint2 nullable = -1;
            ASSERT_EQ(zpi_desc_column(stmt_, static_cast<szint2>(col), nullptr, 0, nullptr, nullptr, nullptr,
                                      nullptr, &nullable),
                      ZSQL_SUCCESS);
            EXPECT_EQ(nullable, want[col - 1]) << col;
            EXPECT_EQ(number(col, ZSQL_DESC_NULLABLE), want[col - 1]) << col;
            int16_t field = -1;
            ASSERT_EQ(zpi_get_desc_field(ird, col, ZSQL_DESC_NULLABLE, &field, 0, nullptr), ZSQL_SUCCESS);
            EXPECT_EQ(field, want[col - 1]) << col;
        }
        // The prepared round was not executed and has no cursor to close.
        if (!prepared) {
            ASSERT_EQ(zpi_close_cursor(stmt_), ZSQL_SUCCESS);
        }
    }
}

// Column 0 exists once bookmarks are switched on, which is done before the query runs. Attributes
// give it type 8 with 19 digits and a display size of 20, one more for the sign. The description
// gives type 17 with size 12. The two differ on purpose, so a change to one must not be carried
// over to the other.
TEST_F(ColAttrPeer, TheBookmarkColumnIsABigintToAttributesAndBinaryToTheDescription)
{
    start_sql_peer(kColAttrTable);
    ASSERT_EQ(zpi_set_stmt_attr(stmt_, ZSQL_ATTR_USE_BOOKMARKS, reinterpret_cast<zpointer>(1), 0), ZSQL_SUCCESS);
    query("SELECT ID FROM Parts");
    EXPECT_EQ(number(0, ZSQL_DESC_CONCISE_TYPE), 8);
    EXPECT_EQ(number(0, ZSQL_COLUMN_PRECISION), 19);
    EXPECT_EQ(number(0, ZSQL_DESC_DISPLAY_SIZE), 20);
    EXPECT_EQ(number(0, ZSQL_DESC_UNNAMED), 1);
    EXPECT_EQ(text(0, ZSQL_DESC_TYPE_NAME, 16).text, "bigint");
    // Four bytes take "big" and the NUL. The length still tells the full 6 of "bigint", so a
    // caller can see how large the buffer must be.
    const Text cut = text(0, ZSQL_DESC_TYPE_NAME, 4);
    EXPECT_EQ(cut.rc, ZSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(cut.text, "big");
    EXPECT_EQ(cut.len, 6);
    EXPECT_EQ(text(0, ZSQL_DESC_LABEL, 4).text, "");
    szint2 type = 0;
    ulength size = 0;
    // The text put in beforehand shows that describing column 0 leaves the name buffer alone.
    char name[8] = "keep";
    ASSERT_EQ(zpi_desc_column(stmt_, 0, name, 8, nullptr, &type, &size, nullptr, nullptr), ZSQL_SUCCESS);
    EXPECT_EQ(type, 17);
    EXPECT_EQ(size, 12u);
    EXPECT_STREQ(name, "keep");
    slength v = 0;
    EXPECT_EQ(zpi_col_attr(stmt_, 0, 7, nullptr, 0, nullptr, &v), ZSQL_ERROR);
    // An unknown attribute gives -70041 on the bookmark column, where an ordinary column gives
    // -70071.
    EXPECT_EQ(first_code(), -70041);
}

// A name too long for its buffer is cut between characters, with a warning and the full length;
// lower casing is a setting of the connection that applies when a name is asked for.
TEST_F(ColAttrPeer, NamesAreCutAtCharactersAndLowerCasedOnRequest)
{
    start_sql_peer(kColAttrTable);
    /* "ab€" is 5 bytes: it fits a 6-byte buffer; in 5 bytes the euro sign
       does not fit before the NUL and is left out whole. */
    query("SELECT ID AS \"ab\xE2\x82\xAC\", Label AS ABC FROM Parts");
    const Text whole = text(1, ZSQL_DESC_NAME, 6);
    EXPECT_EQ(whole.rc, ZSQL_SUCCESS);
    EXPECT_EQ(whole.text, "ab\xE2\x82\xAC");
    EXPECT_EQ(whole.len, 5);
    // Five bytes leave four for text: "ab" and two of the euro sign's three bytes. Half a
    // character would be broken UTF-8, so the cut goes back to "ab", while the length stays at 5.
    const Text cut = text(1, ZSQL_DESC_NAME, 5);
    EXPECT_EQ(cut.rc, ZSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(cut.text, "ab");
    EXPECT_EQ(cut.len, 5);
    // The code is positive because this is a warning, while the refusals in these tests are
    // negative.
    EXPECT_EQ(first_code(), 70004);
    char name[8] = {};
    szint2 len = 0;
    // The description has to cut in the same place as the attribute does.
    EXPECT_EQ(zpi_desc_column(stmt_, 1, name, 5, &len, nullptr, nullptr, nullptr, nullptr),
              ZSQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(name, "ab");

    EXPECT_EQ(text(2, ZSQL_DESC_NAME, 8).text, "ABC");
    // Set after the query has run, and the next call already answers in lower case. The stored
    // name is therefore not changed, just the copy handed out.
    c()->tcname_lower = 1;
    EXPECT_EQ(text(2, ZSQL_DESC_NAME, 8).text, "abc");
    EXPECT_EQ(zpi_desc_column(stmt_, 2, name, 8, &len, nullptr, nullptr, nullptr, nullptr), ZSQL_SUCCESS);
    EXPECT_STREQ(name, "abc");
    EXPECT_EQ(text(2, ZSQL_DESC_TABLE_NAME, 8).text, "parts");
}

// Checks the literal texts for server types that the table does not have. The test writes type and
// qualifier straight into the record of the one result column, so no query for these types is
// needed.
TEST_F(ColAttrPeer, LiteralTextsFollowTheServerType)
{
    start_sql_peer(kColAttrTable);
    query("SELECT ID FROM Parts");
    zpi_ird_rec* rec = zpi_desc_ird_rec(&st()->ird, 1);
    struct Case {
        uint32_t type;
        uint32_t qualifier;
        uzint2 id;
        szint2 size;
        zreturn rc;
        std::string text;
        szint2 len;
    };
    // The prefix "interval '" has 10 characters and needs 11 bytes. With 10 the quote is cut off,
    // the call warns and the length is still 10. Both suffixes have 15 characters and just fit 16
    // bytes with their NUL. For qualifier 13 the 16 '#' characters stay in the buffer and the
    // length is set to 0, unlike the empty suffix of type 12, where a NUL is written.
    const Case cases[] = {
        {21, 6, ZSQL_DESC_LITERAL_PREFIX, 10, ZSQL_SUCCESS_WITH_INFO, "interval ", 10},
        {21, 6, ZSQL_DESC_LITERAL_PREFIX, 11, ZSQL_SUCCESS, "interval '", 10},
        {21, 6, ZSQL_DESC_LITERAL_SUFFIX, 16, ZSQL_SUCCESS, "' day to second", 15},
        {20, 1, ZSQL_DESC_LITERAL_SUFFIX, 16, ZSQL_SUCCESS, "' year to month", 15},
        /* A qualifier outside the table writes nothing. */
        {20, 13, ZSQL_DESC_LITERAL_SUFFIX, 16, ZSQL_SUCCESS, std::string(16, '#'), 0},
        {12, 0, ZSQL_DESC_LITERAL_PREFIX, 4, ZSQL_SUCCESS, "0x", 2},
        {12, 0, ZSQL_DESC_LITERAL_SUFFIX, 4, ZSQL_SUCCESS, "", 0},
        {19, 0, ZSQL_DESC_LITERAL_SUFFIX, 4, ZSQL_SUCCESS, "'", 1},
        {7, 0, ZSQL_DESC_LITERAL_PREFIX, 4, ZSQL_SUCCESS, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.qualifier) + " " + std::to_string(c.id));
        rec->id.dtype.type = c.type;
        // The qualifier is kept above the low 8 bits of the scale, so 6 becomes 6 * 256 = 1536.
        rec->id.dtype.scale = c.qualifier << 8;
        const Text t = text(1, c.id, c.size);
        EXPECT_EQ(t.rc, c.rc);
        EXPECT_EQ(t.text, c.text);
        EXPECT_EQ(t.len, c.len);
    }
}

// First asks a statement on which nothing has run yet, then one that ran an INSERT. The two states
// are told apart by their codes, and neither gives the -70045 of a column past the count.
TEST_F(ColAttrPeer, ChangesHaveNoColumnsToDescribe)
{
    start_sql_peer(kColAttrTable);
    char name[8];
    EXPECT_EQ(zpi_desc_column(stmt_, 2049, name, 8, nullptr, nullptr, nullptr, nullptr, nullptr), ZSQL_ERROR);
    EXPECT_EQ(first_code(), -70033);
    query("INSERT INTO Parts VALUES(2, 'b', 3)");
    slength v = -1;
    // Asking for the count is allowed without a result set and answers 0, although column 1 does
    // not exist. The same call for a name is an error.
    EXPECT_EQ(zpi_col_attr(stmt_, 1, ZSQL_DESC_COUNT, nullptr, 0, nullptr, &v), ZSQL_SUCCESS);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(zpi_col_attr(stmt_, 1, ZSQL_DESC_NAME, nullptr, 0, nullptr, &v), ZSQL_ERROR);
    EXPECT_EQ(first_code(), -70052);
    EXPECT_EQ(zpi_desc_column(stmt_, 1, name, 8, nullptr, nullptr, nullptr, nullptr, nullptr), ZSQL_ERROR);
    // The description has its own code, -70051, where the attribute call gives -70052 for the same
    // state.
    EXPECT_EQ(first_code(), -70051);
}

// With prepare_opt on, preparing sends nothing to the server. The first question about the columns
// then has to prepare there, and later questions use what came back.
TEST_F(ColAttrPeer, ALocallyPreparedStatementIsDescribedOnTheServerOnce)
{
    start_sql_peer(kColAttrTable);
    c()->conf.prepare_opt = 1;
    ASSERT_EQ(zpi_prepare(stmt_, const_cast<char*>("SELECT ID, Label FROM Parts")), ZSQL_SUCCESS);
    ASSERT_EQ(st()->prepared_local, 1);
    // Counts the log lines that name CMD_PREPARE. The log is read anew at each call, so the lambda
    // can be used before and after the description is fetched.
    auto prepares = [&] {
        size_t n = 0;
        for (const std::string& l : peer_->log_lines())
            n += l.find("CMD_PREPARE") != std::string::npos ? 1 : 0;
        return n;
    };
    // This has to be checked before the first question about columns, which is what sends the
    // command.
    EXPECT_EQ(prepares(), 0u);
    szint2 n = 0;
    // This call goes through run(), unlike the one in the first test, because here it has to talk
    // to the server.
    ASSERT_EQ(run([&] { return zpi_number_columns(stmt_, &n); }), ZSQL_SUCCESS);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(prepares(), 1u);
    szint2 type = 0;
    ASSERT_EQ(run([&] { return zpi_desc_column(stmt_, 2, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr); }),
              ZSQL_SUCCESS);
    EXPECT_EQ(type, ZSQL_VARCHAR);
    EXPECT_EQ(prepares(), 1u) << "described once";
}

}  // namespace
