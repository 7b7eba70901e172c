/* Result rows that the test peer packs with the library's packers (plain,
   compressed) read by the client alike the peer's own blocks and the
   row-buffer form: 30,000 rows of integers, texts and NULLs. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/zpi_diag.h"
#include "statement/zpi_cursor.h"
#include "sql_peer.h"

namespace {

using ziz_test::SqlPeer;

// Row 13 gets the word w91 (13 * 7 % 1000) and a NULL note. The other notes end in i % 4 blanks:
// row 6 is 'note 6' and two blanks, row 8 has none, so lost trailing blanks would show up in a
// comparison.
constexpr char kPackRows[] =
    "CREATE TABLE p(id INT, word VARCHAR(20), note VARCHAR(30));"
    "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 30000)"
    " INSERT INTO p SELECT i, 'w' || (i * 7 % 1000),"
    " CASE WHEN i % 13 = 0 THEN NULL ELSE 'note ' || i || substr('   ', 1, i % 4) END FROM s;";

class PackPeer : public SqlPeer {
protected:
    /* Every row fetched in sets of 1,000: id, word and note with their
       indicators, as one text. */
    std::string fetch_all(uint8_t form, const std::string& pack)
    {
        // The pack option goes to the peer only with form 2; with any other form the pack argument
        // is ignored.
        std::vector<std::string> options = {"sql_block=5000"};
        if (form == 2) {
            options.push_back("rs_form=2");
            options.push_back("pack=" + pack);
        }
        // kPackRows creates table p unconditionally, which would fail on a database file that
        // still holds it from an earlier call.
        std::remove(dir_.file("data.db").c_str());
        start_sql_peer(kPackRows, options);
        st()->result_form = form;
        EXPECT_EQ(run([&] { return ziz_test::direct_exec(st(), "SELECT id, word, note FROM p ORDER BY id"); }),
                  0);
        constexpr int kSet = 1000;
        std::vector<int32_t> id(kSet);
        // One row takes the column's length and a terminator, 20 + 1 and 30 + 1 bytes, so row r
        // starts at r * 21 and r * 31.
        std::vector<char> word(kSet * 21), note(kSet * 31);
        std::vector<int64_t> word_ind(kSet), note_ind(kSet);
        uint64_t fetched = 0;
        // The attribute's value is the number itself carried in the pointer, not an address.
        EXPECT_EQ(zpi_set_stmt_attr(stmt_, ZSQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<void*>(kSet), 0),
                  ZSQL_SUCCESS);
        EXPECT_EQ(zpi_set_stmt_attr(stmt_, ZSQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), ZSQL_SUCCESS);
        EXPECT_EQ(zpi_bind_col(stmt_, 1, ZSQL_C_SLONG, id.data(), 4, nullptr), ZSQL_SUCCESS);
        EXPECT_EQ(zpi_bind_col(stmt_, 2, ZSQL_C_NCHAR, word.data(), 21, word_ind.data()), ZSQL_SUCCESS);
        EXPECT_EQ(zpi_bind_col(stmt_, 3, ZSQL_C_NCHAR, note.data(), 31, note_ind.data()), ZSQL_SUCCESS);
        std::string all;
        uint64_t total = 0;
        // A full run is 30 sets of 1,000 and then ZSQL_NO_DATA. Any other result is reported and
        // ends the loop, so a failing fetch cannot repeat forever.
        for (;;) {
            const int rc = run([&] { return zpi_fetch(stmt_, nullptr); });
            if (rc == ZSQL_NO_DATA)
                break;
            EXPECT_EQ(rc, ZSQL_SUCCESS);
            if (rc != ZSQL_SUCCESS)
                break;
            for (uint64_t r = 0; r < fetched; ++r) {
                // A negative indicator means NULL; the buffer is then not read, as it may hold the
                // text of an earlier set.
                all += std::to_string(id[r]) + "|" + std::string(&word[r * 21]) + "|" +
                       std::to_string(word_ind[r]) + "|" +
                       (note_ind[r] < 0 ? std::string("NULL") : std::string(&note[r * 31])) + "\n";
            }
            total += fetched;
        }
        EXPECT_EQ(total, 30000u);
        // The fixture is renewed by hand so that one test can call this several times. The closing
        // SetUp leaves a fresh fixture for the TearDown that gtest runs itself.
        EXPECT_EQ(zpi_free_stmt(stmt_), ZSQL_SUCCESS);
        stmt_ = nullptr;
        TearDown();
        SetUp();
        return all;
    }
};

TEST_F(PackPeer, LibraryPackedBlocksReadAsTheRowBuffers)
{
    const std::string rows = fetch_all(0, "");
    ASSERT_FALSE(rows.empty());
    EXPECT_NE(rows.find("13|w91|3|NULL"), std::string::npos);
    for (const char* pack : {"own", "plain", "zlib"}) {
        SCOPED_TRACE(pack);
        // Compared as a bool, so a mismatch does not print both 30,000-row texts.
        EXPECT_TRUE(fetch_all(2, pack) == rows);
    }
}

/* Client answers carry plain blocks only: adaptive ones from the peer are
   refused with an error, never read as rows. */
TEST_F(PackPeer, AdaptiveBlocksAreRefusedNotMisread)
{
    start_sql_peer(kPackRows, {"sql_block=5000", "rs_form=2", "pack=adaptive"});
    st()->result_form = 2;
    int rc = run([&] { return ziz_test::direct_exec(st(), "SELECT id, word, note FROM p ORDER BY id"); });
    // The refusal may come from the execute or from the first fetch. The table's ids start at 1,
    // so an id still 0 shows that no row value reached the buffer.
    int32_t id = 0;
    if (rc == ZSQL_SUCCESS) {
        EXPECT_EQ(zpi_bind_col(stmt_, 1, ZSQL_C_SLONG, &id, 4, nullptr), ZSQL_SUCCESS);
        rc = run([&] { return zpi_fetch(stmt_, nullptr); });
    }
    EXPECT_EQ(rc, ZSQL_ERROR);
    EXPECT_EQ(id, 0);
    ASSERT_GE(st()->diag.count, 1);
    EXPECT_EQ(zpi_get_diag_nth_rec(&st()->diag, 1)->code, -6006);
}

}  // namespace
