/* The cursor's row storage: rows with their lengths and rows walked decode
   alike, NULL and long values, the shorter header below protocol 9, a
   body whose rows, offsets or values leave it is refused before anything
   is kept, the position accessor, FETCH answers read from bytes, and the
   range of prefetched LOB values. */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client/zpi_lob_rs.h"
#include "protocol/msg_fetch.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_write.h"
#include "statement/stmt_codes.h"
#include "statement/zpi_cursor.h"
#include "statement/zpi_err_info.h"
#include "hex_fixture.h"
#include "stmt_fixture.h"

namespace {

using ziz_test::StmtFixture;

using ziz_test::hex;

/* Two rows of three columns ("AB", NULL, a 3-byte long value; "", "Z",
   NULL) from protocol 9 on, first with their lengths and offsets, then
   walked (first u16 0, offsets 0). */
const char* const kRowsGiven =
    "2300 000000000000000000000001 1400 1800 1A00  0200 4142  FEFF  FFFF 03000000 010203"
    "1B00 000000000000000000000002 1400 1600 1900  0000  0100 5A  FEFF";
// The walk has to find what the other form states. A row's header takes 2 + 12 + 3 * 2 = 20 bytes,
// so the first value starts at 20. "AB" takes 2 + 2 bytes, the NULL mark at 24 takes 2, and the
// long value at 26 takes 2 + 4 + 3, ending the row at 35. Those are the 0x14, 0x18, 0x1A and 0x23
// given above.
const char* const kRowsWalked =
    "0000 000000000000000000000001 0000 0000 0000  0200 4142  FEFF  FFFF 03000000 010203"
    "0000 000000000000000000000002 0000 0000 0000  0000  0100 5A  FEFF";
/* The same rows below protocol 9: 8-byte row ids. */
const char* const kRowsGiven8 =
    "1F00 0000000000000001 1000 1400 1600  0200 4142  FEFF  FFFF 03000000 010203"
    "1700 0000000000000002 1000 1200 1500  0000  0100 5A  FEFF";

class StmtCursorTest : public StmtFixture {
protected:
    // The descriptor count of 3 matches the three columns in each row of the test bodies, and
    // decoded() reads exactly that many.
    void SetUp() override
    {
        StmtFixture::SetUp();
        ASSERT_EQ(zpi_set_desc_count(&s->ird, 3), ZPI_RC_OK);
        ASSERT_EQ(zpi_stmt_open_cursor(s, 0, 0), ZPI_RC_OK);
    }
    // The length is kept beside the bytes because NULL (-2) and an empty string (0) both have no
    // bytes and would otherwise compare equal.
    struct Value {
        int32_t length;
        std::string bytes;
        bool operator==(const Value& o) const { return length == o.length && bytes == o.bytes; }
    };
    // Reads the cursor's row buffer as a fetch leaves it: rows[r] points to the start of a row,
    // and offsets[r][c] counts from there to the value's bytes, past its length field. The bytes
    // are copied out, so the result outlives the next fill.
    std::vector<std::vector<Value>> decoded(int64_t rows)
    {
        std::vector<std::vector<Value>> out;
        const zpi_rowbuf_rs& rb = s->cursor->rb;
        for (int64_t r = 0; r < rows; r++) {
            std::vector<Value> row;
            for (int c = 0; c < 3; c++) {
                const int32_t len = rb.lengths[r][c];
                const uint8_t* at = rb.rows[r] + rb.offsets[r][c];
                // Only a positive length is used to build a string; -2 for NULL would turn into a
                // huge size.
                row.push_back({len, len > 0 ? std::string(reinterpret_cast<const char*>(at), len) : ""});
            }
            out.push_back(row);
        }
        return out;
    }
};

TEST_F(StmtCursorTest, RowsWithLengthsAndWalkedRowsDecodeAlike)
{
    const std::vector<std::vector<Value>> want = {
        {{2, "AB"}, {-2, ""}, {3, "\x01\x02\x03"}},
        {{0, ""}, {1, "Z"}, {-2, ""}},
    };
    struct Case {
        uint16_t proto;
        const char* body;
    };
    for (const Case& k : {Case{9, kRowsGiven}, Case{21, kRowsWalked}, Case{8, kRowsGiven8}}) {
        // The server's protocol version selects the header: 12-byte row ids from 9 on, 8-byte ids
        // below. The same cursor is filled three times, so each fill must also replace the rows of
        // the one before.
        con->sess_info.svr_version = k.proto;
        const std::vector<uint8_t> body = hex(k.body);
        ASSERT_EQ(zpi_fill_cursor(s, 40, 2, body.data(), static_cast<uint32_t>(body.size())), ZPI_RC_OK)
            << k.proto;
        EXPECT_EQ(decoded(2), want) << k.proto;
        EXPECT_EQ(s->cursor->block_first, 40);
        EXPECT_EQ(s->cursor->block_rows, 2);
    }
    uint8_t id[12];
    con->sess_info.svr_version = 21;
    const std::vector<uint8_t> body = hex(kRowsGiven);
    ASSERT_EQ(zpi_fill_cursor(s, 0, 2, body.data(), static_cast<uint32_t>(body.size())), ZPI_RC_OK);
    // Reads the id of the second row, which differs from the first only in its last byte; an id
    // taken from the wrong row would show.
    zpi_get_rowid(con, s->cursor->rb.rows[1], id);
    EXPECT_EQ(std::vector<uint8_t>(id, id + 12), hex("000000000000000000000002"));
}

TEST_F(StmtCursorTest, BodyThatDoesNotHoldItsRowsIsRefusedAndKeepsNoRows)
{
    con->sess_info.svr_version = 21;
    const std::vector<uint8_t> good = hex(kRowsGiven);
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
        int64_t rows;
    };
    // The second row still claims 0x1B = 27 bytes, but only 26 are left after the first row's 35.
    std::vector<uint8_t> cut_row(good.begin(), good.end() - 1);
    // The low byte of the first length turns 35 into 255, while the whole body has 62 bytes.
    std::vector<uint8_t> long_len = good;
    long_len[0] = 0xFF;  // the first row claims more than the body
    // Byte 18 is the low byte of the last of the three offsets; 0x1A becomes 0x40 = 64, past both
    // the 35-byte row and the 62-byte body.
    std::vector<uint8_t> bad_offset = good;
    bad_offset[18] = 0x40;  // column 1 points past its row
    // Uses the walked form, where only the value's own length can reveal the damage: 3 becomes
    // 255, with 30 bytes left in the body from where the value starts.
    std::vector<uint8_t> long_value = hex(kRowsWalked);
    long_value[28] = 0xFF;  // a u32 length far beyond the body
    const Case cases[] = {
        {"last byte missing", cut_row, 2},
        {"row length beyond the body", long_len, 2},
        {"offset outside the row", bad_offset, 2},
        {"long value beyond the body", long_value, 2},
        {"more rows than bytes", good, 1000000},
        {"rows without a body", {}, 3},
    };
    for (const Case& k : cases) {
        // Without this, first_code would read the record left by the previous case, and a refusal
        // that recorded nothing would pass.
        zpi_diag_clear(&s->diag);
        EXPECT_EQ(zpi_fill_cursor(s, 0, k.rows, k.body.data(), static_cast<uint32_t>(k.body.size())), -1)
            << k.what;
        EXPECT_EQ(first_code(s->diag), -70101) << k.what;
        EXPECT_EQ(s->cursor->block_rows, 0) << k.what;
        EXPECT_LT(s->cursor->rb.row_cap, 1000000) << "nothing sized by the row count alone";
    }
}

// The position is rowset_off + position - 1 once the cursor stands on a row: 3 + 5 - 1 = 7. The
// negative values -1 and -2 are states rather than rows and come back unchanged, whatever the
// offset.
TEST_F(StmtCursorTest, PositionCountsFromTheRowSet)
{
    zpi_cursor c{};
    zpi_init_cursor(&c, 0);
    EXPECT_EQ(zpi_get_cursor_pos(&c), -1);
    c.rowset_off = 3;
    EXPECT_EQ(zpi_get_cursor_pos(&c), -1);
    c.position = -2;
    EXPECT_EQ(zpi_get_cursor_pos(&c), -2);
    c.position = 5;
    EXPECT_EQ(zpi_get_cursor_pos(&c), 7);
    EXPECT_EQ(zpi_get_cursor_valid(nullptr), 0);
}

using ziz_test::answer;

TEST_F(StmtCursorTest, FetchAnswersFillTheCursorOrEndIt)
{
    con->sess_info.svr_version = 21;
    int64_t got = -1;
    auto rows = answer(0, 42, 2, hex(kRowsGiven));
    // 70000 is the validation's result for an answer that may be read; zpi_resp_fetch has its own
    // results, 0 for rows, 1 for rows with a warning and 100 for the end.
    EXPECT_EQ(zpi_validate_fetch(rows.get()), 70000);
    ASSERT_EQ(zpi_resp_fetch(s, 10, rows.get(), &got), 0);
    EXPECT_EQ(got, 2);
    EXPECT_EQ(s->cursor->total_rows, 42);
    EXPECT_EQ(s->cursor->block_first, 10);

    // The server's -7036 means no more rows. It is a valid answer and not an error, and its row
    // total still replaces the 42 known so far.
    auto end = answer(-7036, 12, 0, {});
    EXPECT_EQ(zpi_validate_fetch(end.get()), 70000);
    EXPECT_EQ(zpi_resp_fetch(s, 20, end.get(), &got), 100);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(s->cursor->total_rows, 12);
    EXPECT_EQ(s->cursor->block_rows, 2) << "the rows in memory stay";

    auto empty = answer(0, 12, 0, {});
    EXPECT_EQ(zpi_validate_fetch(empty.get()), -70101) << "a successful answer carries rows";

    auto warn = answer(117, 42, 2, hex(kRowsGiven));
    // A positive server code is a warning: the call returns 1 and the code is recorded in the
    // statement's diagnostics.
    EXPECT_EQ(zpi_resp_fetch(s, 0, warn.get(), &got), 1);
    EXPECT_EQ(first_code(s->diag), 117);
    msgbuf_free_tail(rows.get());
}

TEST_F(StmtCursorTest, RowEqualToTheTotalIsTheEndWithoutAMessage)
{
    // Rows count from 0, so with a total of 2 the last one is row 1, and asking for row 2 is
    // already past the end.
    s->cursor->total_rows = 2;
    uint8_t** rows = nullptr;
    int32_t** offs = nullptr;
    int32_t** lens = nullptr;
    int64_t avail = -1;
    /* No login: a message would fail, so 100 proves none was sent. */
    EXPECT_EQ(zpi_get_rec_arr_from_rowbuf(s, 2, &rows, &offs, &lens, &avail), ZSQL_NO_DATA);
    EXPECT_EQ(avail, 0);
    EXPECT_EQ(s->diag.count, 0);
}

TEST_F(StmtCursorTest, RowErrorsMarkTheirRowsAndNameThem)
{
    uint16_t status[10];
    // 9 is a value the code under test does not write here, so a status still at 9 was not touched
    // and one at 0 was reset.
    std::fill(std::begin(status), std::end(status), 9);
    s->ird.array_status_ptr = status;
    zpi_row_err_info err;
    zpi_init_err_info_phase1(&err, &s->diag, con->cnvt_info.lang_id, con->cnvt_info.client_code);
    // The block starts at row 3 and has 4 rows, so exactly status[3] to status[6] are reset.
    ASSERT_EQ(zpi_init_err_info_phase2(s, &err, 3, 4), ZPI_RC_OK);
    for (int i = 3; i < 7; i++)
        EXPECT_EQ(status[i], 0) << i;
    EXPECT_EQ(status[2], 9) << "rows before the block stay";
    // Sets the column, 2, that the codes after it are recorded under.
    zpi_init_err_info_phase3(&err, 2);
    // The last argument is the row within the block. Row 1 of a block starting at 3 is status[4],
    // and the diagnostic counts rows from 1, giving 3 + 1 + 1 = 5. The negative code marks the row
    // 5 for an error, while the positive one on the next line marks its row 6 for a warning.
    zpi_set_err_info_code(&err, -70013, 1);
    zpi_set_err_info_code(&err, 70004, 2);
    EXPECT_EQ(status[4], 5);
    EXPECT_EQ(status[5], 6);
    EXPECT_EQ(err.err_flags[1], 1);
    EXPECT_EQ(err.err_count, 1u);
    EXPECT_EQ(err.warn_count, 1u);
    ASSERT_EQ(s->diag.count, 2);
    const zpi_diag_rec* e = zpi_get_diag_nth_rec(&s->diag, 1);
    const zpi_diag_rec* w = zpi_get_diag_nth_rec(&s->diag, 2);
    EXPECT_EQ(e->code, -70013);
    EXPECT_EQ(e->row, 5);
    EXPECT_EQ(e->column, 2);
    EXPECT_EQ(w->row, 6);

    /* The next block reuses the flags, zeroed. */
    uint8_t* flags = err.err_flags;
    ASSERT_EQ(zpi_init_err_info_phase2(s, &err, 7, 2), ZPI_RC_OK);
    EXPECT_EQ(err.err_flags, flags);
    EXPECT_EQ(err.err_flags[1], 0);
    EXPECT_EQ(err.err_count, 0u);
    zpi_err_info_free(&err);
    // The status array is local to this test, so the descriptor must let go of it before the
    // fixture is torn down.
    s->ird.array_status_ptr = nullptr;
}

TEST_F(StmtCursorTest, FetchRequestBytes)
{
    auto buf = std::make_unique<msgbuf>();
    msgbuf_init(buf.get(), MSGBUF_ORIGIN_SPARE);
    s->fetch_pkg_size = 0x1234;
    // Row 5 plus INT64_MAX - 5 rows is exactly INT64_MAX, the largest end that does not overflow.
    // The count goes out in full, as FA FF ... 7F with the low byte first.
    ASSERT_EQ(zpi_req_fetch(s, 5, INT64_MAX - 5, buf.get()), 0);
    /* Command 7, no body, row 5, INT64_MAX - 5 rows, package size. */
    const std::vector<uint8_t> want = hex(
        "00000000 0700 00000000 00000000000000000000"
        "0500000000000000 FAFFFFFFFFFFFF7F 0000 34120000"
        "00000000000000000000000000000000000000000000");
    // The header alone is 64 bytes, so this length also shows that no body was added.
    ASSERT_EQ(buf->total_len, 64u);
    const std::vector<uint8_t> got(buf->send_area, buf->send_area + 64);
    /* Bytes 0-3 (statement id) and 14-19 (transport) are the round
       trip's; the rest is the request's. */
    for (size_t i = 4; i < 64; i++) {
        if (i >= 14 && i < 20)
            continue;
        EXPECT_EQ(got[i], want[i]) << "byte " << i;
    }
    EXPECT_EQ(buf->stmt, s);
    msgbuf_free_tail(buf.get());
}

TEST_F(StmtCursorTest, FetchAnswerFixturesReadAlikeInBothForms)
{
    std::string long_value;
    // 300 bytes run through every byte value, zero included, and need a length beyond one byte.
    for (int i = 0; i < 300; i++)
        long_value += static_cast<char>(i % 256);
    const std::vector<std::vector<Value>> want = {
        {{2, "AB"}, {-2, ""}, {300, long_value}},
        {{0, ""}, {1, "Z"}, {-2, ""}},
    };
    struct Case {
        const char* file;
        uint16_t proto;
    };
    for (const Case& k : {Case{"fetch_ans_rows_p21.hex", 21}, Case{"fetch_ans_walked_p8.hex", 8}}) {
        con->sess_info.svr_version = k.proto;
        std::vector<uint8_t> bytes = ziz_test::protocol_fixture(k.file);
        ASSERT_FALSE(bytes.empty()) << k.file;
        auto buf = std::make_unique<msgbuf>();
        msgbuf_init(buf.get(), MSGBUF_ORIGIN_SPARE);
        buf->stmt = s;
        // The buffer reads directly from the vector, which it does not own. recv is set back to
        // the buffer's own area at the end of the round, so it does not keep a pointer into the
        // fixture bytes.
        buf->recv = bytes.data();
        buf->recv_len = static_cast<uint32_t>(bytes.size());
        EXPECT_EQ(zpi_validate_fetch(buf.get()), 70000) << k.file;
        int64_t got = 0;
        ASSERT_EQ(zpi_resp_fetch(s, 3, buf.get(), &got), 0) << k.file;
        EXPECT_EQ(got, 2);
        EXPECT_EQ(s->cursor->total_rows, 7);
        EXPECT_EQ(decoded(2), want) << k.file;
        buf->recv = buf->recv_area;
    }
    std::vector<uint8_t> end = ziz_test::protocol_fixture("fetch_ans_no_more.hex");
    auto buf = std::make_unique<msgbuf>();
    msgbuf_init(buf.get(), MSGBUF_ORIGIN_SPARE);
    buf->stmt = s;
    buf->recv = end.data();
    buf->recv_len = static_cast<uint32_t>(end.size());
    int64_t got = -1;
    // The recorded end-of-rows answer gives 100 and still updates the total, as the answer built
    // by hand does above.
    EXPECT_EQ(zpi_resp_fetch(s, 3, buf.get(), &got), 100);
    EXPECT_EQ(s->cursor->total_rows, 12);
    buf->recv = buf->recv_area;
}

/* LOB columns 2, 5 and 7; prefetched from row 3, column 5 up to, not
   including, row 6, column 5. */
TEST(LobRsRange, AValueIsCachedFromTheFirstColumnOfTheFirstRowToTheEndColumnOfTheLast)
{
    uint16_t cols[] = {2, 5, 7};
    zpi_lob_rs rs;
    zpi_init_lob_rs(&rs);
    rs.cols = cols;
    rs.n_cols = 3;
    // The result is the index in cols, not the column number: column 5 is at index 1. A column
    // that is not in the list gives 0xFFFF.
    EXPECT_EQ(zpi_colidx_in_lob_rs(&rs, 5), 1);
    EXPECT_EQ(zpi_colidx_in_lob_rs(&rs, 4), 0xFFFF);
    EXPECT_EQ(zpi_lob_in_cache(&rs, 3, 5), 0) << "nothing cached yet";
    // first_pos and end_pos are indexes into cols, so 1 means column 5 in both.
    rs.first_row = 3;
    rs.first_pos = 1;
    rs.last_row = 6;
    rs.end_pos = 1;
    struct Case {
        int64_t row;
        uint16_t column;
        int32_t cached;
    };
    // Row 3 is cached from index 1, so column 2 is out while 5 and 7 are in. Rows 4 and 5 are
    // cached whole. Row 6 ends before index 1, which leaves only column 2.
    for (const Case& c : {Case{2, 7, 0}, Case{3, 2, 0}, Case{3, 5, 1}, Case{3, 7, 1}, Case{4, 2, 1}, Case{5, 7, 1},
                          Case{6, 2, 1}, Case{6, 5, 0}, Case{6, 7, 0}, Case{7, 2, 0}})
        EXPECT_EQ(zpi_lob_in_cache(&rs, c.row, c.column), c.cached) << c.row << "," << c.column;
    /* The whole block scanned: the range ends before the row after it. */
    rs.last_row = 9;
    // With an end index of 0, no column of row 9 is included, so the range closes with the last
    // column of row 8.
    rs.end_pos = 0;
    EXPECT_EQ(zpi_lob_in_cache(&rs, 8, 7), 1);
    EXPECT_EQ(zpi_lob_in_cache(&rs, 9, 2), 0);
    /* A row past the block: first and last row alike, nothing in it. */
    rs.first_row = rs.last_row = 12;
    // Start and end are the same point, and since the end is excluded, not even column 5 at index
    // 1 counts as cached.
    rs.first_pos = rs.end_pos = 1;
    for (const uint16_t col : cols)
        EXPECT_EQ(zpi_lob_in_cache(&rs, 12, col), 0) << col;
    // Clearing sets first_row to -1, the mark of an empty range, so a lookup in the row that was
    // set before finds nothing.
    zpi_clear_lob_rs_data(&rs);
    EXPECT_EQ(rs.first_row, -1);
    EXPECT_EQ(zpi_lob_in_cache(&rs, 12, 5), 0);
}

}  // namespace
