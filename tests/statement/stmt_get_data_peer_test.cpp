/* Get data against the test peer running SQLite: long values in pieces
   with the remaining length before each piece, NULLs, fixed types asked
   only for their size, bookmarks through column 0, and the refusals, in
   both result forms where they differ. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/zpi_diag.h"
#include "sql_peer.h"
#include "statement/zpi_cursor.h"

namespace {

using ziz_test::SqlPeer;

// Runs one small query on a live peer and checks what zpi_get_data and zpi_get_data2 return for
// the current row. Each test calls open(), which starts the peer, sets attributes and executes,
// then fetches to reach a row, since a read outside a row is refused. The tests share the
// statement and its diagnostics, and the calls build on each other: a read uses up a column's
// value and the next fetch renews it, so reordering calls changes the expected answers.
constexpr char kGetDataTable[] =
    "CREATE TABLE g(id INT, word VARCHAR(20), note VARCHAR(20));"
    "INSERT INTO g VALUES(1, 'abcdefghij', NULL);"
    "INSERT INTO g VALUES(2, 'klm', 'x');"
    "INSERT INTO g VALUES(3, 'nopq', 'y');";
// The ORDER BY fixes which values a fetch meets: row 1 holds the ten-character word and the NULL
// note, row 2 the short word "klm".
constexpr char kGetDataQuery[] = "SELECT id, word, note FROM g ORDER BY id";

/* One piece: the answer, the text, the length cell and the written cell. */
struct GetDataPiece {
    zreturn rc;
    // Stays empty unless the call succeeded, with or without info.
    std::string text;
    // Starts at 77, a value no test expects, so a cell the call left alone shows up; the same
    // holds for the written cell.
    int64_t len;
    int64_t written;
};

class GetDataPeer : public SqlPeer, public ::testing::WithParamInterface<uint8_t> {
protected:
    /* The query run in the form under test, with the statement attributes
       a test sets before it. */
    void open(const std::function<void()>& before = {})
    {
        // The attributes are set between starting the peer and executing, so they are in force
        // when the cursor opens.
        std::vector<std::string> options{"sql_block=2"};
        if (GetParam() == 2)
            options.push_back("rs_form=2");
        start_sql_peer(kGetDataTable, options);
        if (before)
            before();
        st()->result_form = GetParam();
        ASSERT_EQ(run([&] { return ziz_test::direct_exec(st(), kGetDataQuery); }), 0);
        // The form is checked again after execution, since a statement that fell back to the other
        // form would test the wrong path under this parameter.
        ASSERT_EQ(st()->result_form, GetParam());
    }
    GetDataPiece piece(uint16_t col, int16_t ctype, int64_t size)
    {
        // One byte more than the call is told of, holding a terminator. If the callee fails to end
        // its text, the '#' filling shows in the result and the string still stops inside the
        // buffer.
        std::vector<char> buf(static_cast<size_t>(size) + 1, '#');
        buf.back() = '\0';
        GetDataPiece p{0, "", 77, 77};
        p.rc = run([&] { return zpi_get_data2(stmt_, col, ctype, buf.data(), size, &p.len, &p.written); });
        if (p.rc == ZSQL_SUCCESS || p.rc == ZSQL_SUCCESS_WITH_INFO)
            p.text = buf.data();
        return p;
    }
    std::vector<int32_t> codes()
    {
        // Diagnostic records are numbered from 1.
        std::vector<int32_t> out;
        for (int32_t i = 1; i <= st()->diag.count; ++i)
            out.push_back(zpi_get_diag_nth_rec(&st()->diag, i)->code);
        return out;
    }
};

TEST_P(GetDataPeer, ALongValueComesInPiecesThenNoData)
{
    open();
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS);
    /* Row-buffer values go on from the offset and show the length left;
       a batch value is converted from its start on every call, so its
       length stays whole. */
    const bool rows = GetParam() == 0;
    // A buffer of 4 takes three characters and the terminator, so ten characters leave 10, 7, 4
    // and 1 before successive pieces. The last "j" fits and returns plain success; the batch form
    // never gets past "abc" and is truncated every time.
    const std::vector<GetDataPiece> want = {
        {ZSQL_SUCCESS_WITH_INFO, "abc", 10, 3},
        {ZSQL_SUCCESS_WITH_INFO, rows ? "def" : "abc", rows ? 7 : 10, 3},
        {ZSQL_SUCCESS_WITH_INFO, rows ? "ghi" : "abc", rows ? 4 : 10, 3},
        {rows ? ZSQL_SUCCESS : ZSQL_SUCCESS_WITH_INFO, rows ? "j" : "abc", rows ? 1 : 10, rows ? 1 : 3},
    };
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        const GetDataPiece p = piece(2, ZSQL_C_NCHAR, 4);
        EXPECT_EQ(p.rc, want[i].rc);
        EXPECT_EQ(p.text, want[i].text);
        EXPECT_EQ(p.len, want[i].len);
        EXPECT_EQ(p.written, want[i].written);
        EXPECT_EQ(codes(), p.rc == ZSQL_SUCCESS_WITH_INFO ? std::vector<int32_t>{70004}
                                                          : std::vector<int32_t>{});
    }
    if (rows) {
        EXPECT_EQ(piece(2, ZSQL_C_NCHAR, 4).rc, ZSQL_NO_DATA);
        EXPECT_EQ(piece(2, ZSQL_C_NCHAR, 4).rc, ZSQL_NO_DATA) << "until the next fetch";
    }
    /* NULL: -1, then no data. */
    const GetDataPiece null1 = piece(3, ZSQL_C_NCHAR, 4);
    EXPECT_EQ(null1.rc, ZSQL_SUCCESS);
    EXPECT_EQ(null1.len, -1);
    EXPECT_EQ(null1.written, 0);
    EXPECT_EQ(piece(3, ZSQL_C_NCHAR, 4).rc, ZSQL_NO_DATA);
    /* Without a length pointer a NULL is refused. */
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS);
    // The first row's word was read in pieces before this, so "klm" from its start shows that no
    // offset outlived the fetch.
    const GetDataPiece again = piece(2, ZSQL_C_NCHAR, 10);
    EXPECT_EQ(again.rc, ZSQL_SUCCESS) << "a fetch starts every column anew";
    EXPECT_EQ(again.text, "klm");
    int32_t id = 0;
    int64_t len = 0;
    EXPECT_EQ(run([&] { return zpi_get_data(stmt_, 1, ZSQL_C_SLONG, &id, 4, &len); }), ZSQL_SUCCESS);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(run([&] { return zpi_get_data(stmt_, 1, ZSQL_C_SLONG, &id, 4, &len); }), ZSQL_NO_DATA)
        << "a fixed-length value is whole after one call";
    /* Only the size of a fixed C type. */
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS);
    // A null target of size 0 asks for the size alone. It does not use up the column: the read
    // after it still returns id 3.
    EXPECT_EQ(run([&] { return zpi_get_data(stmt_, 1, ZSQL_C_SBIGINT, nullptr, 0, &len); }),
              ZSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, 8);
    EXPECT_EQ(codes(), std::vector<int32_t>{70004});
    EXPECT_EQ(run([&] { return zpi_get_data(stmt_, 1, ZSQL_C_SLONG, &id, 4, &len); }), ZSQL_SUCCESS);
    EXPECT_EQ(id, 3);
}

TEST_P(GetDataPeer, NullWithoutLengthPointerIsRefused)
{
    open();
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS);
    char buf[8];
    // The first row's note is NULL and there is no cell to put -1 in. The record names column 3
    // and row 1.
    EXPECT_EQ(run([&] { return zpi_get_data(stmt_, 3, ZSQL_C_NCHAR, buf, 8, nullptr); }), ZSQL_ERROR);
    ASSERT_EQ(codes(), std::vector<int32_t>{-70032});
    EXPECT_EQ(zpi_get_diag_nth_rec(&st()->diag, 1)->column, 3);
    EXPECT_EQ(zpi_get_diag_nth_rec(&st()->diag, 1)->row, 1);
}

TEST_P(GetDataPeer, ColumnZeroIsTheBookmarkOfTheRow)
{
    open([&] {
        set_attr(ZSQL_ATTR_CURSOR_SCROLLABLE, 1);
        set_attr(ZSQL_ATTR_USE_BOOKMARKS, 1);
    });
    ASSERT_EQ(run([&] { return zpi_fetch_scroll(stmt_, ZSQL_FETCH_ABSOLUTE, 3, nullptr); }), ZSQL_SUCCESS);
    uint8_t mark[12];
    // Filled with a non-zero byte, so the zeros expected in the bookmark must have been written.
    std::memset(mark, 0xAA, sizeof mark);
    int64_t len = 0;
    ASSERT_EQ(run([&] { return zpi_get_data(stmt_, 0, ZSQL_C_BINARY, mark, 12, &len); }), ZSQL_SUCCESS);
    EXPECT_EQ(len, 12);
    /* Both forms carry the table row's ROWID: the row header, or the
       batch's ROWID column. */
    const uint8_t want[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3};
    EXPECT_EQ(std::memcmp(mark, want, 12), 0);
    EXPECT_EQ(run([&] { return zpi_get_data(stmt_, 0, ZSQL_C_BINARY, mark, 12, &len); }), ZSQL_NO_DATA);
    // Column 0 was used up by the reads above; a new fetch makes it readable again, so the cases
    // meet their own refusals and not the no-data answer.
    ASSERT_EQ(run([&] { return zpi_fetch_scroll(stmt_, ZSQL_FETCH_FIRST, 0, nullptr); }), ZSQL_SUCCESS);
    struct Case {
        uint16_t column;
        int16_t ctype;
        int64_t size;
        int32_t code;
    };
    // One byte short of the 12 a bookmark takes, then the right size with a character type, then a
    // column past the query's three.
    for (const Case& c : {Case{0, ZSQL_C_BINARY, 11, -70001}, Case{0, ZSQL_C_NCHAR, 12, -70004},
                          Case{4, ZSQL_C_NCHAR, 12, -70033}}) {
        EXPECT_EQ(run([&] { return zpi_get_data(stmt_, c.column, c.ctype, mark, c.size, &len); }), ZSQL_ERROR);
        EXPECT_EQ(codes(), std::vector<int32_t>{c.code}) << c.column << " " << c.ctype;
    }
}

TEST_P(GetDataPeer, RefusedOutsideARowOrOverAForwardOnlyRowSet)
{
    // With two rows per fetch, the three-row result takes two fetches: rows 1 and 2, then row 3.
    open([&] { set_attr(ZSQL_ATTR_ROW_ARRAY_SIZE, 2); });
    char buf[8];
    int64_t len = 0;
    auto get = [&](uint16_t col) {
        return run([&] { return zpi_get_data(stmt_, col, ZSQL_C_NCHAR, buf, 8, &len); });
    };
    EXPECT_EQ(get(2), ZSQL_ERROR);
    EXPECT_EQ(codes(), std::vector<int32_t>{-70027}) << "before the first row";
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS);
    EXPECT_EQ(get(2), ZSQL_ERROR);
    EXPECT_EQ(codes(), std::vector<int32_t>{-70046});
    set_attr(ZSQL_ATTR_ROW_ARRAY_SIZE, 1);
    // The same position becomes readable once the array size is 1. Success with info shows it is
    // row 1: its ten characters overflow 8 bytes, while "klm" of row 2 would fit.
    EXPECT_EQ(get(2), ZSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(get(0), ZSQL_ERROR);
    EXPECT_EQ(codes(), std::vector<int32_t>{-70033}) << "no bookmarks in use";
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS);
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_NO_DATA);
    EXPECT_EQ(get(2), ZSQL_ERROR);
    EXPECT_EQ(codes(), std::vector<int32_t>{-70027}) << "after the last row";
    ASSERT_EQ(run([&] { return zpi_close_cursor(stmt_); }), ZSQL_SUCCESS);
    // A closed cursor has its own code, different from the one for standing before or after the
    // rows.
    EXPECT_EQ(get(2), ZSQL_ERROR);
    EXPECT_EQ(codes(), std::vector<int32_t>{-70026});
    EXPECT_EQ(zpi_get_data(nullptr, 1, ZSQL_C_NCHAR, buf, 8, &len), ZSQL_INVALID_HANDLE);
}

// 0 is the row-buffer form and 2 the batch form. The value goes into result_form as it is, and
// open() passes rs_form=2 to the peer for the second.
INSTANTIATE_TEST_SUITE_P(Forms, GetDataPeer, ::testing::Values(uint8_t{0}, uint8_t{2}));

}  // namespace
