/* FETCH answers in the batch forms: form 1 keeps the blocks as they came,
   form 2 unpacks them into the cursor's batch; the answer codes, the end
   of the rows, and blocks whose lengths do not add up to the body. */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "batch/bdta_col.h"
#include "common/compress.h"
#include "hex_fixture.h"
#include "protocol/msg_fetch.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_write.h"
#include "statement/stmt_codes.h"
#include "statement/zpi_cursor.h"
#include "statement/zpi_cursor_bdta.h"
#include "stmt_fixture.h"
#include "test_paths.h"

namespace {

using ziz_test::StmtFixture;

// Both failures show in the test's report but do not stop it: a file that cannot be opened gives
// empty text, and a parse error is a non-fatal EXPECT, so the caller then works on whatever bytes
// were parsed so far.
std::vector<uint8_t> batch_block(const std::string& name)
{
    std::ifstream in(std::string(ZIZ_FIXTURES) + "/batch/" + name);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(ziz_test::parse_hex_fixture(text.str(), out, error)) << name << ": " << error;
    return out;
}

/* A one-row VARCHAR block of the extended plain layout, n bytes long. */
std::vector<uint8_t> text_block(uint32_t n)
{
    // 33 bytes stand before the text: 6 fixed ones, two 4-byte block lengths, the 15 of rest and
    // the 4-byte text length. So n must be at least 33, or the unsigned subtraction wraps; n = 100
    // leaves 67 bytes of text.
    const uint32_t text = n - 33;
    std::vector<uint8_t> b = {1, 0, 0, 0, 1, 0};
    // The block length goes in twice with the same value, low byte first: 100 becomes 64 00 00 00
    // and again 64 00 00 00.
    for (uint32_t v : {n, n})
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    const uint8_t rest[] = {0, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    b.insert(b.end(), rest, rest + sizeof rest);
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(text >> (8 * i)));
    b.insert(b.end(), text, 't');
    return b;
}

using ziz_test::answer;

class FetchBdtaTest : public StmtFixture {
protected:
    // The ASSERT leaves this helper and not the test that called it, so a failed open is reported
    // and the test still goes on to its next line.
    void open(uint8_t form) { ASSERT_EQ(zpi_stmt_open_cursor(s, form, 0), ZPI_RC_OK); }
    zpi_bdta_rs& rs() { return s->cursor->bdta_rs; }
};

// The fixture block holds 3 rows, so the same block twice makes 6, and entry 5 of the string
// column is the last row of the second copy. Reading it shows that the second block was added
// behind the first and did not replace it.
TEST_F(FetchBdtaTest, FormTwoUnpacksTheBlocksIntoOneBatch)
{
    open(2);
    const std::vector<uint8_t> one = batch_block("plain_ex_int_varchar.hex");
    std::vector<uint8_t> two = one;
    two.insert(two.end(), one.begin(), one.end());
    // Each of the three codes is taken as an answer with rows. All go to the same cursor, and
    // n_rows is 6 after each, so an answer replaces the batch of the one before instead of growing
    // it to 12 and 18.
    for (int32_t code : {0, 100, 126}) {
        auto a = answer(code, 42, 6, two);
        ASSERT_EQ(zpi_resp_fetch_bdta(s, a.get()), 0) << code;
        ASSERT_NE(rs().batch, nullptr);
        EXPECT_EQ(rs().batch->n_rows, 6u);
        EXPECT_EQ(rs().latest_rows, 6);
        EXPECT_EQ(rs().svr_total_rows, 42);
        const colstr* e = static_cast<const colstr*>(rs().batch->cols[1].data->values);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e[5].data), e[5].len), "xy");
        msgbuf_free_tail(a.get());
    }
    // The end of the rows comes as a server error code and is turned into 100. The total in that
    // answer is still taken, 12 in place of 42, while the batch of the last answer with rows is
    // left alone.
    auto end = answer(-7036, 12, 0, {});
    EXPECT_EQ(zpi_resp_fetch_bdta(s, end.get()), 100);
    EXPECT_EQ(rs().svr_total_rows, 12);
    EXPECT_EQ(rs().latest_rows, 0) << "no rows came with the end";
    EXPECT_EQ(rs().batch->n_rows, 6u) << "the rows in memory stay";
    // A negative code other than the end of the rows is a plain failure.
    auto refused = answer(-2106, 0, 0, {});
    EXPECT_EQ(zpi_resp_fetch_bdta(s, refused.get()), -1);
}

TEST_F(FetchBdtaTest, BlockLengthsMustAddUpToTheBody)
{
    open(2);
    // Two blocks of different lengths, 100 and 60, so the second is found only if the walk steps
    // by the length written in the first. Their texts are 100 - 33 = 67 and 60 - 33 = 27 bytes.
    std::vector<uint8_t> body = text_block(100);
    const std::vector<uint8_t> second = text_block(60);
    body.insert(body.end(), second.begin(), second.end());
    ASSERT_EQ(body.size(), 160u);
    ASSERT_EQ(zpi_resp_rs_bdta_data(s, 2, 2, body.data(), 160), 0);
    EXPECT_EQ(rs().batch->n_rows, 2u);
    const colstr* e = static_cast<const colstr*>(rs().batch->cols[0].data->values);
    EXPECT_EQ(e[0].len, 67u);
    EXPECT_EQ(e[1].len, 27u);
    // One byte more makes a body of 161 against block lengths that add up to 160. The leftover
    // byte refuses the whole answer, although both blocks before it are good.
    body.push_back(0);
    auto a = answer(0, 2, 2, body);
    EXPECT_EQ(zpi_resp_fetch_bdta(s, a.get()), -1);
    EXPECT_EQ(first_code(s->diag), -70101);
}

TEST_F(FetchBdtaTest, AFirstBlockThatMakesNoBatchIsAnInvalidBuffer)
{
    open(2);
    const std::vector<uint8_t> block = batch_block("plain_ex_int_varchar.hex");
    // The answer's header promises 2 rows, and the count in the header must agree with what the
    // block unpacks to.
    auto a = answer(0, 3, 2, block);  /* the block holds 3 rows */
    EXPECT_EQ(zpi_resp_fetch_bdta(s, a.get()), -1);
    EXPECT_EQ(first_code(s->diag), -70001);
    /* More rows than a batch holds. */
    zpi_stmt* x = another();
    ASSERT_EQ(zpi_stmt_open_cursor(x, 2, 0), ZPI_RC_OK);
    // The block is the same as before; the 70000 rows in the header are what is refused, and with
    // another code than a wrong row count gets.
    auto huge = answer(0, 70000, 70000, block);
    EXPECT_EQ(zpi_resp_fetch_bdta(x, huge.get()), -1);
    EXPECT_EQ(first_code(x->diag), -70101);
}

TEST_F(FetchBdtaTest, FormOneKeepsTheBlocksAsTheyCame)
{
    open(1);
    const std::vector<uint8_t> block = batch_block("plain_ex_int_varchar.hex");
    auto a = answer(0, 9, 3, block);
    ASSERT_EQ(zpi_resp_fetch_bdta(s, a.get()), 0);
    EXPECT_EQ(rs().buf_len, block.size());
    // The buffer is allocated 1024 bytes larger than the body, so buf_len and not buf_cap tells
    // where the blocks end.
    EXPECT_EQ(rs().buf_cap, block.size() + 1024);
    EXPECT_EQ(std::vector<uint8_t>(rs().buf, rs().buf + rs().buf_len), block);
    EXPECT_EQ(rs().latest_rows, 3);
    EXPECT_EQ(rs().svr_total_rows, 9);
    EXPECT_EQ(rs().batch, nullptr);
}

/* Rows in memory and rows past what the server has need no message: the
   statement has no server to ask, so a message would fail. */
TEST_F(FetchBdtaTest, RowAccessAsksTheServerOnlyForRowsItStillHas)
{
    open(2);
    const std::vector<uint8_t> block = batch_block("plain_ex_forms.hex");
    auto a = answer(0, 2, 2, block);
    ASSERT_EQ(zpi_resp_fetch_bdta(s, a.get()), 0);
    // The answer was handed in directly and not through a row access, so the test sets the
    // cursor's position itself: rows 0 and 1 are in memory, and 2 of 2 rows have been received.
    zpi_cursor* c = s->cursor;
    c->total_rows = 2;
    c->block_first = 0;
    c->block_rows = 2;
    rs().rows_received = 2;
    int64_t available = -1;
    int64_t at = -1;
    EXPECT_EQ(zpi_get_rs_bdta_by_row_pos(s, 1, 1, &available, &at), 0);
    EXPECT_EQ(at, 1);
    EXPECT_EQ(available, 1);
    /* The rows available are capped by the rows wanted. */
    for (const auto& [wanted, want] : {std::pair<int64_t, int64_t>{1, 1}, {2, 2}, {5, 2}}) {
        // From row 0 two rows are in memory, so 1, 2 and 5 rows wanted give 1, 2 and 2.
        EXPECT_EQ(zpi_get_rs_bdta_by_row_pos(s, 0, wanted, &available, &at), 0);
        EXPECT_EQ(available, want) << wanted;
        EXPECT_EQ(at, 0);
    }
    // Rows count from 0, so row 2 is the first one past a total of 2.
    EXPECT_EQ(zpi_get_rs_bdta_by_row_pos(s, 2, 1, &available, &at), 100);
    EXPECT_EQ(s->diag.count, 0) << "no exchange was tried";
    /* Bookmarks: the 12-byte ROWID of row 1 is all ones. */
    int64_t row = -1;
    EXPECT_EQ(zpi_pos_bookmark_from_bdta(s, std::vector<uint8_t>(12, 0xFF).data(), &row), 100)
        << "no ROWID column: no row has the bookmark";
    // The search compares the bookmark with the values of this batch column, so it needs the
    // column's index; in this fixture the row ids are in column 8.
    rs().rowid_col = 8;
    EXPECT_EQ(zpi_pos_bookmark_from_bdta(s, std::vector<uint8_t>(12, 0xFF).data(), &row), 0);
    EXPECT_EQ(row, 1);
    const std::vector<uint8_t> first = {0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(zpi_pos_bookmark_from_bdta(s, first.data(), &row), 0);
    EXPECT_EQ(row, 0);
    // Differs from the id of row 0 in the last byte alone, so a match has to cover all 12 bytes.
    const std::vector<uint8_t> none = {0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 1, 1};
    EXPECT_EQ(zpi_pos_bookmark_from_bdta(s, none.data(), &row), 100);
}

}  // namespace
