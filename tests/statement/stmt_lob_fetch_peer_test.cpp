/* Fetched LOB values kept outside the row, against the test peer, which
   sends values above its in-row limit as out-of-row images and serves
   GET DATA and GET DATA ARRAY from its SQLite tables: get data in pieces
   that go on from the bytes the previous call could not take, bound
   buffers, prefetch within the fetch package size, and the exchanges each
   costs as the peer's log counts them. */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "client/zpi_diag.h"
#include "client/zpi_type_maps.h"
#include "sql_peer.h"
#include "statement/zpi_cursor.h"

namespace {

using ziz_test::SqlPeer;

/* 40,000 characters that differ with their position, so that a piece
   out of place or repeated shows. */
std::string lob_fetch_text()
{
    std::string t;
    t.reserve(40000);
    for (int i = 0; i < 40000; ++i)
        t.push_back(static_cast<char>(i % 97 == 0 ? '\n' : 'A' + (i / 7 + i) % 26));
    return t;
}

std::string lob_fetch_bytes()
{
    std::string b(20000, '\0');
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<char>((i * 13 + i / 256) & 0xFF);
    return b;
}

/* Rows 1: the text and the bytes; 2: NULLs; 3: a short text in the row. */
std::string lob_fetch_create()
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string sql = "CREATE TABLE T(id INT, c CLOB, b BLOB); INSERT INTO T VALUES(1, '" + lob_fetch_text() + "', X'";
    for (const char ch : lob_fetch_bytes()) {
        sql.push_back(kHex[static_cast<uint8_t>(ch) >> 4]);
        sql.push_back(kHex[static_cast<uint8_t>(ch) & 15]);
    }
    return sql + "'); INSERT INTO T VALUES(2, NULL, NULL); INSERT INTO T VALUES(3, 'short', X'0102');";
}

/* One get-data call: its answer, the bytes written, the length cell, the
   written cell and the records. */
struct LobFetchPiece {
    zreturn rc;
    std::string bytes;
    int64_t len;
    int64_t written;
    std::vector<int32_t> codes;
};

class LobFetchPeer : public SqlPeer {
protected:
    /* The peer with values above 1,000 bytes out of row; fetch_pkg is the
       fetch package size the login grants (0: none). */
    void start(uint32_t fetch_pkg, const std::string& create = lob_fetch_create(), uint32_t inrow_max = 1000,
               const std::vector<std::string>& more = {})
    {
        std::vector<std::string> options{"lob_inrow_max=" + std::to_string(inrow_max)};
        options.insert(options.end(), more.begin(), more.end());
        start_sql_peer_with(create.c_str(), options, [&](ziz_peer::Script& s) { s.fetch_pkg = fetch_pkg; });
    }
    zreturn run(const std::function<zreturn()>& call)
    {
        zreturn rc = -3;
        ziz_test::finishes("the call", [&] { rc = call(); });
        return rc;
    }
    void query(const char* sql) { ASSERT_EQ(run([&] { return zpi_exec_direct(stmt_, const_cast<char*>(sql)); }), 0); }
    std::vector<int32_t> codes()
    {
        std::vector<int32_t> out;
        for (int32_t i = 1; i <= st()->diag.count; ++i)
            out.push_back(zpi_get_diag_nth_rec(&st()->diag, i)->code);
        return out;
    }
    LobFetchPiece piece(uint16_t col, int16_t ctype, int64_t size)
    {
        std::vector<char> buf(static_cast<size_t>(size), '#');
        LobFetchPiece p{0, "", 77, 77, {}};
        p.rc = run([&] { return zpi_get_data2(stmt_, col, ctype, buf.data(), size, &p.len, &p.written); });
        if ((p.rc == ZSQL_SUCCESS || p.rc == ZSQL_SUCCESS_WITH_INFO) && p.written >= 0)
            p.bytes.assign(buf.data(), static_cast<size_t>(p.written));
        p.codes = codes();
        return p;
    }
    /* Pieces up to and including the first answer other than 0 and 1
       (no data, or a failure), at most 20. */
    std::vector<LobFetchPiece> pieces(uint16_t col, int16_t ctype, int64_t size)
    {
        std::vector<LobFetchPiece> out;
        for (int i = 0; i < 20; ++i) {
            out.push_back(piece(col, ctype, size));
            if (out.back().rc != ZSQL_SUCCESS_WITH_INFO && out.back().rc != ZSQL_SUCCESS)
                break;
        }
        return out;
    }
    size_t lines_of(const std::string& what) const
    {
        size_t n = 0;
        for (const std::string& l : peer_->log_lines())
            n += l.find(what) != std::string::npos ? 1 : 0;
        return n;
    }
    size_t get_data_lines() const { return lines_of(" GET_DATA "); }
    void set_attr(szint4 attr, intptr_t v, zreturn want = ZSQL_SUCCESS)
    {
        ASSERT_EQ(zpi_set_stmt_attr(stmt_, attr, reinterpret_cast<zpointer>(v), 0), want);
    }
};

/* The fetch package size decides how the value comes: none (every value
   by GET DATA), one smaller than the value (skipped by the prefetch, read
   alone), or one that holds it (one GET DATA ARRAY, no GET DATA). */
struct LobFetchBudget {
    uint32_t granted;  /* by the login; 0 switches prefetch off */
    intptr_t set;      /* KiB set on the statement; 0 leaves it */
    size_t arrays;
    size_t singles;
};

class LobFetchBudgeted : public LobFetchPeer, public ::testing::WithParamInterface<LobFetchBudget> {
protected:
    /* The peer granting the case's fetch package size and the statement
       set to the case's budget, running the query. */
    void start_budgeted(const char* sql)
    {
        start(GetParam().granted);
        if (GetParam().set != 0)
            set_attr(ZSQL_ATTR_FETCH_PACKAGE_SIZE, GetParam().set);
        query(sql);
    }
};

class LobFetchGetData : public LobFetchBudgeted {};

TEST_P(LobFetchGetData, AClobComesInPiecesThatGoOnFromThePendingBytes)
{
    const LobFetchBudget& b = GetParam();
    start_budgeted("SELECT c FROM T WHERE id = 1");
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS);
    EXPECT_EQ(lines_of("lobs_out_of_row=1"), 1u);

    /* Only the size first: the byte length, 70004, nothing handed out. */
    int64_t size = 0;
    EXPECT_EQ(run([&] { return zpi_get_data(stmt_, 1, ZSQL_C_NCHAR, nullptr, 0, &size); }), ZSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(size, 40000);
    EXPECT_EQ(codes(), std::vector<int32_t>{70004});

    const std::vector<LobFetchPiece> got = pieces(1, ZSQL_C_NCHAR, 16000);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0].rc, ZSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(got[0].codes, std::vector<int32_t>{70004});
    EXPECT_EQ(got[0].len, 40000);
    EXPECT_EQ(got[0].written, 15999) << "the terminator takes the last byte";
    std::string all;
    int64_t delivered = 0;
    for (size_t i = 0; i + 1 < got.size(); ++i) {
        EXPECT_EQ(got[i].len, 40000 - delivered) << "the length left before piece " << i;
        all += got[i].bytes;
        delivered += got[i].written;
    }
    EXPECT_EQ(all, lob_fetch_text());
    const LobFetchPiece& last = got[got.size() - 2];
    EXPECT_EQ(last.rc, ZSQL_SUCCESS);
    EXPECT_EQ(last.len, last.written);
    EXPECT_EQ(got.back().rc, ZSQL_NO_DATA);
    EXPECT_EQ(piece(1, ZSQL_C_NCHAR, 16000).rc, ZSQL_NO_DATA) << "until the next fetch";

    EXPECT_EQ(lines_of("GET_DATA_ARR"), b.arrays);
    EXPECT_EQ(get_data_lines(), b.singles);
}

/* The value gone from the server between the fetch and its read: the
   server's error on the statement, -1, and for a bound buffer the row's
   error. */
TEST_P(LobFetchGetData, AServerErrorOnTheReadFailsTheCall)
{
    start_budgeted("SELECT c FROM T WHERE id = 1");
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir_.file("data.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DELETE FROM T WHERE id = 1", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    const LobFetchPiece p = piece(1, ZSQL_C_NCHAR, 16000);
    EXPECT_EQ(p.rc, ZSQL_ERROR);
    EXPECT_EQ(p.codes, std::vector<int32_t>{-1002});
    EXPECT_STREQ(zpi_get_diag_nth_rec(&st()->diag, 1)->text, "LOB not found");
}

INSTANTIATE_TEST_SUITE_P(Budgets, LobFetchGetData,
                         ::testing::Values(LobFetchBudget{0, 0, 0, 2}, LobFetchBudget{1, 32, 0, 2},
                                           LobFetchBudget{1, 64, 1, 0}),
                         [](const ::testing::TestParamInfo<LobFetchBudget>& i) {
                             return i.param.granted == 0 ? std::string("NoPrefetch")
                                                         : "Budget" + std::to_string(i.param.set) + "KiB";
                         });

TEST_F(LobFetchPeer, WideCharactersShowTwiceTheBytesLeftBeforeEachPiece)
{
    start(0);
    query("SELECT c FROM T WHERE id = 1");
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS);
    const std::vector<LobFetchPiece> got = pieces(1, ZSQL_C_WCHAR, 16000);
    ASSERT_GE(got.size(), 2u);
    std::u16string all;
    int64_t chars = 0;
    for (size_t i = 0; i + 1 < got.size(); ++i) {
        EXPECT_EQ(got[i].len, 2 * (40000 - chars)) << "piece " << i;
        ASSERT_EQ(got[i].written % 2, 0);
        std::u16string units(static_cast<size_t>(got[i].written / 2), u'\0');
        std::memcpy(units.data(), got[i].bytes.data(), got[i].bytes.size());
        all += units;
        chars += got[i].written / 2;
    }
    EXPECT_EQ(got[0].written, 15998);
    EXPECT_EQ(got.back().rc, ZSQL_NO_DATA);
    const std::string text = lob_fetch_text();
    ASSERT_EQ(all.size(), text.size());
    EXPECT_TRUE(std::equal(all.begin(), all.end(), text.begin(),
                           [](char16_t u, char c) { return u == static_cast<char16_t>(c); }));
}

TEST_F(LobFetchPeer, BlobsNullsAndSizesThroughGetData)
{
    start(0);
    query("SELECT b, c FROM T ORDER BY id");
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS);
    /* Only the size: the byte length and 70004, nothing read. */
    int64_t len = 0;
    EXPECT_EQ(run([&] { return zpi_get_data(stmt_, 1, ZSQL_C_BINARY, nullptr, 0, &len); }), ZSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, 20000);
    EXPECT_EQ(get_data_lines(), 0u);
    std::string all;
    const std::vector<LobFetchPiece> got = pieces(1, ZSQL_C_BINARY, 7000);
    for (const LobFetchPiece& p : got)
        all += p.bytes;
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[2].rc, ZSQL_SUCCESS);
    EXPECT_EQ(got[2].written, 6000);
    EXPECT_EQ(got[3].rc, ZSQL_NO_DATA);
    EXPECT_EQ(all, lob_fetch_bytes());
    EXPECT_EQ(get_data_lines(), 1u) << "20,000 bytes fit one piece; the rest came from the pending bytes";

    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS);
    LobFetchPiece p = piece(2, ZSQL_C_NCHAR, 100);
    EXPECT_EQ(p.rc, ZSQL_SUCCESS);
    EXPECT_EQ(p.len, -1);
    EXPECT_EQ(piece(2, ZSQL_C_NCHAR, 100).rc, ZSQL_NO_DATA);

    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS);
    p = piece(2, ZSQL_C_NCHAR, 100);
    EXPECT_EQ(p.rc, ZSQL_SUCCESS);
    EXPECT_EQ(p.bytes, "short") << "a value in the row needs no exchange";
    EXPECT_EQ(get_data_lines(), 1u);
}

class LobFetchBound : public LobFetchBudgeted {};

TEST_P(LobFetchBound, BoundBuffersReceiveOutOfRowValuesAndTheirLengths)
{
    const LobFetchBudget& b = GetParam();
    start_budgeted("SELECT c, b FROM T WHERE id < 3 ORDER BY id");
    std::vector<char> text(2 * 40001, '#');
    std::vector<char> bytes(2 * 20000, '#');
    int64_t tlen[2] = {0, 0};
    int64_t blen[2] = {0, 0};
    uint16_t status[2] = {9, 9};
    ASSERT_EQ(zpi_bind_col(stmt_, 1, ZSQL_C_NCHAR, text.data(), 40001, tlen), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_bind_col(stmt_, 2, ZSQL_C_BINARY, bytes.data(), 20000, blen), ZSQL_SUCCESS);
    set_attr(ZSQL_ATTR_ROW_ARRAY_SIZE, 2);
    set_attr(ZSQL_ATTR_ROW_STATUS_PTR, reinterpret_cast<intptr_t>(status));
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS) << ::testing::PrintToString(codes());
    EXPECT_EQ(std::string(text.data()), lob_fetch_text());
    EXPECT_EQ(std::string(bytes.data(), 20000), lob_fetch_bytes());
    EXPECT_EQ(tlen[0], 40000);
    EXPECT_EQ(blen[0], 20000);
    EXPECT_EQ(tlen[1], -1);
    EXPECT_EQ(blen[1], -1);
    EXPECT_EQ(status[0], 0);
    EXPECT_EQ(status[1], 0);
    EXPECT_EQ(get_data_lines(), b.singles);
    EXPECT_EQ(lines_of("GET_DATA_ARR"), b.arrays);

    /* A buffer too small: the start of the value, its full length, 70004
       and the row's status 6. */
    ASSERT_EQ(zpi_free_stmt(stmt_), ZSQL_SUCCESS);
    stmt_ = nullptr;
    ASSERT_EQ(zpi_alloc_stmt(con_, &stmt_), ZSQL_SUCCESS);
    query("SELECT c FROM T WHERE id = 1");
    char small[11];
    ASSERT_EQ(zpi_bind_col(stmt_, 1, ZSQL_C_NCHAR, small, sizeof small, tlen), ZSQL_SUCCESS);
    set_attr(ZSQL_ATTR_ROW_STATUS_PTR, reinterpret_cast<intptr_t>(status));
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(codes(), std::vector<int32_t>{70004});
    EXPECT_EQ(std::string(small), lob_fetch_text().substr(0, 10));
    EXPECT_EQ(tlen[0], 40000);
    EXPECT_EQ(status[0], 6);
}

/* Without prefetch: two pieces of text and one of bytes; with a budget
   for both values: one exchange for the row. */
INSTANTIATE_TEST_SUITE_P(Budgets, LobFetchBound,
                         ::testing::Values(LobFetchBudget{0, 0, 0, 3}, LobFetchBudget{1, 64, 1, 0}),
                         [](const ::testing::TestParamInfo<LobFetchBudget>& i) {
                             return i.param.granted == 0 ? std::string("NoPrefetch") : std::string("Prefetch");
                         });

/* Ten rows of 100 KiB texts, each of its own letter. */
std::string lob_fetch_letters()
{
    std::string create = "CREATE TABLE P(id INT, c CLOB);";
    for (int i = 0; i < 10; ++i)
        create += "INSERT INTO P VALUES(" + std::to_string(i) + ", replace(hex(zeroblob(51200)), '0', '" +
                  std::string(1, static_cast<char>('a' + i)) + "'));";
    return create;
}

TEST_F(LobFetchPeer, BytesLeftPendingGoWithTheirRow)
{
    start(0, lob_fetch_letters());
    query("SELECT c FROM P ORDER BY id");
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS);
    EXPECT_EQ(piece(1, ZSQL_C_NCHAR, 1001).bytes, std::string(1000, 'a'));
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS);
    std::string all;
    for (const LobFetchPiece& p : pieces(1, ZSQL_C_NCHAR, 40001))
        all += p.bytes;
    EXPECT_TRUE(all == std::string(102400, 'b')) << all.substr(0, 20);
}

TEST_F(LobFetchPeer, PrefetchTakesTheRowsThatFitTheBudgetAndTheNextRowStartsAnother)
{
    start(1, lob_fetch_letters());
    set_attr(ZSQL_ATTR_FETCH_PACKAGE_SIZE, 256);
    query("SELECT c FROM P ORDER BY id");
    std::vector<size_t> arrays_after;
    std::vector<char> buf(102401);
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS) << i;
        int64_t len = 0;
        ASSERT_EQ(run([&] { return zpi_get_data(stmt_, 1, ZSQL_C_NCHAR, buf.data(), 102401, &len); }), ZSQL_SUCCESS)
            << i << ::testing::PrintToString(codes());
        EXPECT_EQ(len, 102400);
        EXPECT_EQ(std::string(buf.data()), std::string(102400, static_cast<char>('a' + i))) << "row " << i;
        arrays_after.push_back(lines_of("GET_DATA_ARR"));
    }
    EXPECT_EQ(arrays_after, (std::vector<size_t>{1, 1, 2, 2, 3, 3, 4, 4, 5, 5}));
    EXPECT_EQ(lines_of("GET_DATA_ARR values=2"), 5u);
    EXPECT_EQ(get_data_lines(), 0u);
}

TEST_F(LobFetchPeer, ColumnBatchesHandOutTheSameValues)
{
    start(1, lob_fetch_create(), 1000, {"rs_form=2"});
    st()->result_form = 2;
    query("SELECT c, b FROM T ORDER BY id");
    ASSERT_EQ(st()->result_form, 2);
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS);
    std::string text;
    const std::vector<LobFetchPiece> got = pieces(1, ZSQL_C_NCHAR, 16000);
    for (const LobFetchPiece& p : got)
        text += p.bytes;
    EXPECT_EQ(got.front().len, 40000);
    EXPECT_EQ(got.back().rc, ZSQL_NO_DATA);
    EXPECT_EQ(text, lob_fetch_text());
    EXPECT_EQ(lines_of("GET_DATA_ARR"), 0u) << "batches are not prefetched";

    /* The same value into a locator. */
    zhloblctr loc = nullptr;
    ASSERT_EQ(zpi_alloc_lob_locator(stmt_, &loc), ZSQL_SUCCESS);
    zhloblctr h = loc;
    int64_t len = 0;
    EXPECT_EQ(run([&] { return zpi_get_data(stmt_, 2, ZSQL_C_LOB_HANDLE, &h, 8, &len); }), ZSQL_SUCCESS);
    EXPECT_EQ(len, 8);
    slength n = 0;
    EXPECT_EQ(run([&] { return zpi_lob_get_length(loc, &n); }), ZSQL_SUCCESS);
    EXPECT_EQ(n, 20000);
    EXPECT_EQ(zpi_free_lob_locator(loc), ZSQL_SUCCESS);

    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS);
    EXPECT_EQ(piece(1, ZSQL_C_NCHAR, 100).len, -1);
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS);
    const LobFetchPiece p = piece(1, ZSQL_C_NCHAR, 100);
    EXPECT_EQ(p.rc, ZSQL_SUCCESS);
    EXPECT_EQ(p.bytes, "short");
}

/* Bound buffers and locators over column batches, column-wise and
   row-wise: out-of-row text read from the server, NULLs, values in the
   row, and locators of each. */
class LobFetchBatchBound : public LobFetchPeer, public ::testing::WithParamInterface<bool> {};

struct LobFetchBatchRow {
    char text[40001];
    int64_t tlen;
    zhloblctr h;
    int64_t hlen;
};

TEST_P(LobFetchBatchBound, BatchRowsFillTextsAndLocators)
{
    const bool row_wise = GetParam();
    start(0, lob_fetch_create(), 1000, {"rs_form=2"});
    st()->result_form = 2;
    query("SELECT c, b FROM T ORDER BY id");
    ASSERT_EQ(st()->result_form, 2);
    std::vector<LobFetchBatchRow> rows(3);
    std::vector<char> texts(3 * 40001, '#');
    int64_t tlen[3] = {0, 0, 0};
    zhloblctr handles[3] = {};
    int64_t hlen[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(zpi_alloc_lob_locator(stmt_, &handles[i]), ZSQL_SUCCESS);
        rows[i].h = handles[i];
    }
    if (row_wise) {
        set_attr(ZSQL_ATTR_ROW_BIND_TYPE, sizeof(LobFetchBatchRow));
        ASSERT_EQ(zpi_bind_col(stmt_, 1, ZSQL_C_NCHAR, rows[0].text, 40001, &rows[0].tlen), ZSQL_SUCCESS);
        ASSERT_EQ(zpi_bind_col(stmt_, 2, ZSQL_C_LOB_HANDLE, &rows[0].h, 8, &rows[0].hlen), ZSQL_SUCCESS);
    } else {
        ASSERT_EQ(zpi_bind_col(stmt_, 1, ZSQL_C_NCHAR, texts.data(), 40001, tlen), ZSQL_SUCCESS);
        ASSERT_EQ(zpi_bind_col(stmt_, 2, ZSQL_C_LOB_HANDLE, handles, 8, hlen), ZSQL_SUCCESS);
    }
    set_attr(ZSQL_ATTR_ROW_ARRAY_SIZE, 3);
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS) << ::testing::PrintToString(codes());
    const auto text_of = [&](int i) {
        return std::string(row_wise ? rows[i].text : texts.data() + i * 40001);
    };
    const auto tlen_of = [&](int i) { return row_wise ? rows[i].tlen : tlen[i]; };
    const auto hlen_of = [&](int i) { return row_wise ? rows[i].hlen : hlen[i]; };
    EXPECT_TRUE(text_of(0) == lob_fetch_text());
    EXPECT_EQ(tlen_of(0), 40000);
    EXPECT_EQ(tlen_of(1), -1);
    EXPECT_EQ(text_of(2), "short");
    EXPECT_EQ(tlen_of(2), 5);
    const int64_t want_hlen[] = {8, -1, 8};
    const slength want_len[] = {20000, -1, 2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(hlen_of(i), want_hlen[i]) << i;
        slength n = 0;
        EXPECT_EQ(run([&] { return zpi_lob_get_length(handles[i], &n); }), ZSQL_SUCCESS) << i;
        EXPECT_EQ(n, want_len[i]) << i;
        EXPECT_EQ(zpi_free_lob_locator(handles[i]), ZSQL_SUCCESS);
    }
    EXPECT_EQ(get_data_lines(), 2u) << "the text's two pieces";
}

INSTANTIATE_TEST_SUITE_P(Bindings, LobFetchBatchBound, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "RowWise" : "ColumnWise");
                         });

TEST_F(LobFetchPeer, AnInRowValueLongerThanALocatorHoldsFailsItsRow)
{
    start(0, "CREATE TABLE R(b BLOB); INSERT INTO R VALUES(zeroblob(32769)), (zeroblob(32768));", 0xFFFFFFFFu);
    query("SELECT b FROM R ORDER BY length(b) DESC");
    zhloblctr loc = nullptr;
    ASSERT_EQ(zpi_alloc_lob_locator(stmt_, &loc), ZSQL_SUCCESS);
    zhloblctr h = loc;
    int64_t len = 0;
    ASSERT_EQ(zpi_bind_col(stmt_, 1, ZSQL_C_LOB_HANDLE, &h, 8, &len), ZSQL_SUCCESS);
    EXPECT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_ERROR);
    EXPECT_EQ(codes(), std::vector<int32_t>{-70001});
    EXPECT_EQ(static_cast<zpi_lob_locator*>(loc)->filled, 0) << "the locator is left empty";
    EXPECT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS);
    slength n = 0;
    EXPECT_EQ(zpi_lob_get_length(loc, &n), ZSQL_SUCCESS);
    EXPECT_EQ(n, 32768);
    EXPECT_EQ(zpi_free_lob_locator(loc), ZSQL_SUCCESS);
}

/* A value the row holds whole is read from the row whatever its length:
   40,000 characters through get data in pieces and into a bound buffer,
   in both result forms, without a single exchange. */
class LobFetchInRow : public LobFetchPeer, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(LobFetchInRow, AValueInTheRowLongerThanALocatorHoldsReachesGetDataAndBoundBuffers)
{
    const uint8_t form = GetParam();
    start(0, lob_fetch_create(), 0xFFFFFFFFu, form == 2 ? std::vector<std::string>{"rs_form=2"}
                                                         : std::vector<std::string>{});
    st()->result_form = form;
    query("SELECT c FROM T ORDER BY id");
    ASSERT_EQ(st()->result_form, form);
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS) << ::testing::PrintToString(codes());
    std::string text;
    const std::vector<LobFetchPiece> got = pieces(1, ZSQL_C_NCHAR, 16000);
    for (const LobFetchPiece& p : got)
        text += p.bytes;
    EXPECT_EQ(got.front().rc, ZSQL_SUCCESS_WITH_INFO) << ::testing::PrintToString(got.front().codes);
    EXPECT_EQ(got.front().len, 40000);
    EXPECT_EQ(got.back().rc, ZSQL_NO_DATA);
    EXPECT_TRUE(text == lob_fetch_text()) << text.size();

    /* The same rows again into a bound buffer. */
    ASSERT_EQ(zpi_close_cursor(stmt_), ZSQL_SUCCESS);
    query("SELECT c FROM T ORDER BY id");
    std::vector<char> buf(40001, '#');
    int64_t len = 0;
    ASSERT_EQ(zpi_bind_col(stmt_, 1, ZSQL_C_NCHAR, buf.data(), 40001, &len), ZSQL_SUCCESS);
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS) << ::testing::PrintToString(codes());
    EXPECT_EQ(len, 40000);
    EXPECT_TRUE(std::string(buf.data()) == lob_fetch_text());
    EXPECT_EQ(lines_of("GET_DATA"), 0u) << "the row held the value";
}

INSTANTIATE_TEST_SUITE_P(Forms, LobFetchInRow, ::testing::Values(static_cast<uint8_t>(0), static_cast<uint8_t>(2)),
                         [](const ::testing::TestParamInfo<uint8_t>& i) {
                             return std::string(i.param == 2 ? "Batches" : "Rows");
                         });

/* The connection's exchanges are its own: another thread may use it on
   another statement between the pieces of a value, whether those are
   separate get-data or read calls or the pieces of one locator read. */
TEST_F(LobFetchPeer, AnotherThreadUsesTheConnectionBetweenALobReadsPieces)
{
    start(0);
    zhstmt other = nullptr;
    ASSERT_EQ(zpi_alloc_stmt(con_, &other), ZSQL_SUCCESS);
    /* A query of its own on the other statement: true when it gave row 3. */
    const auto side_query = [&]() -> bool {
        if (zpi_exec_direct(other, const_cast<char*>("SELECT id FROM T WHERE id = 3")) != ZSQL_SUCCESS ||
            zpi_fetch(other, nullptr) != ZSQL_SUCCESS)
            return false;
        int32_t id = 0;
        int64_t ind = 0;
        const bool ok = zpi_get_data(other, 1, ZSQL_C_SLONG, &id, sizeof id, &ind) == ZSQL_SUCCESS && id == 3;
        return zpi_close_cursor(other) == ZSQL_SUCCESS && ok;
    };
    const auto on_another_thread = [&] {
        bool ok = false;
        std::thread t([&] { ok = side_query(); });
        t.join();
        return ok;
    };
    query("SELECT c, c FROM T WHERE id = 1");
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS);
    zhloblctr loc = nullptr;
    ASSERT_EQ(zpi_alloc_lob_locator(stmt_, &loc), ZSQL_SUCCESS);
    zhloblctr h = loc;
    int64_t len = 0;
    ASSERT_EQ(zpi_get_data(stmt_, 2, ZSQL_C_LOB_HANDLE, &h, 8, &len), ZSQL_SUCCESS);

    /* Get data: a piece, the other thread, the next piece. */
    std::string text;
    for (int i = 0; i < 10; ++i) {
        const LobFetchPiece p = piece(1, ZSQL_C_NCHAR, 16000);
        if (p.rc == ZSQL_NO_DATA)
            break;
        ASSERT_TRUE(p.rc == ZSQL_SUCCESS || p.rc == ZSQL_SUCCESS_WITH_INFO) << p.rc;
        text += p.bytes;
        ASSERT_TRUE(on_another_thread());
    }
    EXPECT_EQ(text, lob_fetch_text());

    /* Locator reads from where the previous one stopped, likewise. */
    std::string read;
    std::vector<char> buf(3001);
    for (uint64_t start_at = 1; start_at <= 40000;) {
        slength got = 0;
        slength written = 0;
        const zreturn rc =
            run([&] { return zpi_lob_read3(loc, start_at, ZSQL_C_NCHAR, 0, buf.data(), 3001, &got, &written); });
        ASSERT_TRUE(rc == ZSQL_SUCCESS || rc == ZSQL_SUCCESS_WITH_INFO) << rc;
        ASSERT_GT(got, 0);
        read.append(buf.data(), static_cast<size_t>(written));
        start_at += static_cast<uint64_t>(got);
        ASSERT_TRUE(on_another_thread());
    }
    EXPECT_EQ(read, lob_fetch_text());

    /* Both at once: whole-value reads of five pieces each while the other
       thread queries. */
    std::atomic<int> side_failures{0};
    std::vector<std::string> reads;
    ziz_test::finishes("the two threads", [&] {
        std::thread side([&] {
            for (int i = 0; i < 20; ++i)
                side_failures += side_query() ? 0 : 1;
        });
        std::vector<char> whole(40001);
        for (int i = 0; i < 5; ++i) {
            slength got = 0;
            slength written = 0;
            if (zpi_lob_read3(loc, 1, ZSQL_C_NCHAR, 0, whole.data(), 40001, &got, &written) == ZSQL_SUCCESS)
                reads.emplace_back(whole.data(), static_cast<size_t>(written));
        }
        side.join();
    });
    EXPECT_EQ(side_failures.load(), 0);
    ASSERT_EQ(reads.size(), 5u);
    for (const std::string& r : reads)
        EXPECT_TRUE(r == lob_fetch_text());
    EXPECT_EQ(zpi_free_lob_locator(loc), ZSQL_SUCCESS);
    EXPECT_EQ(zpi_free_stmt(other), ZSQL_SUCCESS);
}

}  // namespace
