/* Data at execution, piecewise and bulk LOB reads and cursor names: the
   requests byte for byte, their answers, and the validators' table of
   malformed answers. */
#include "protocol/msg_data_pieces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../statement/stmt_fixture.h"
#include "client/zpi_lob_rs.h"
#include "conv_builders.h"
#include "protocol/msg_validate.h"
#include "proto_fixture.h"

namespace {

using proto_test::Answer;
using proto_test::RecvBuf;
using proto_test::sent_bytes;
using Bytes = std::vector<uint8_t>;

// Takes out the spaces that separate the fields in the expected text, since from_hex is given
// digits only.
Bytes pieces_hex(const std::string& s)
{
    std::string digits;
    for (char c : s)
        if (c != ' ')
            digits += c;
    return ziz_test::from_hex(digits);
}

// Builds an answer that is not an error, with the given body. Item counts live in the header, so
// tests that need one set it afterwards with at16.
Answer pieces_ok_answer(const std::string& body)
{
    Answer a;
    for (uint8_t b : pieces_hex(body))
        a.u8(b);
    return a.finish();
}

// The statement s and the connection con come from the base fixture. One buffer serves all
// requests and answers of a test, so each request has to replace what the one before left in it.
class DataPieces : public ziz_test::StmtFixture {
protected:
    Bytes body()
    {
        const Bytes all = sent_bytes(buf.get());
        return Bytes(all.begin() + 64, all.end());
    }
    const uint8_t* hdr() { return msgbuf_req_hdr(buf.get()); }
    RecvBuf buf;
};

// The body is the data length, a second 32-bit number and the data: 4 + 4 + 3 = 11 bytes. The last
// argument goes into the header at 20, as the call with 7 further down shows.
TEST_F(DataPieces, PutDataPieces)
{
    const uint8_t data[] = {0x61, 0xC3, 0xA9};
    ASSERT_EQ(zpi_req_put_data(buf.get(), s, data, 3, 2, 2), 0);
    EXPECT_EQ(msg_get_u16(hdr() + MSG_HDR_CMD), CMD_PUT_DATA);
    EXPECT_EQ(msg_get_u16(hdr() + 20), 2);
    EXPECT_EQ(msg_get_u32(hdr() + MSG_HDR_BLEN), 11u);
    EXPECT_EQ(body(), pieces_hex("03000000 02000000 61c3a9"));
    EXPECT_EQ(buf->stmt, s);

    /* Behind the image head of the previous answer: 29 bytes when it
       begins with 4, else 21. */
    Bytes head(29);
    // Each byte differs from the others, so a shifted or shortened head would be noticed; only the
    // first byte decides the length.
    for (size_t i = 0; i < head.size(); i++)
        head[i] = static_cast<uint8_t>(0x80 + i);
    head[0] = 4;
    ASSERT_EQ(zpi_req_put_data2(buf.get(), s, data, 1, 1, 0, head.data()), 0);
    EXPECT_EQ(msg_get_u16(hdr() + MSG_HDR_CMD), CMD_PUT_DATA2);
    Bytes want(head);
    for (uint8_t b : pieces_hex("01000000 01000000 61"))
        want.push_back(b);
    EXPECT_EQ(body(), want);
    head[0] = 2;
    ASSERT_EQ(zpi_req_put_data2(buf.get(), s, data, 1, 1, 7, head.data()), 0);
    // With a first byte of 2 only 21 of the 29 bytes are sent, and the length, number and data
    // follow directly behind them.
    want.assign(head.begin(), head.begin() + 21);
    for (uint8_t b : pieces_hex("01000000 01000000 61"))
        want.push_back(b);
    EXPECT_EQ(body(), want);
    EXPECT_EQ(msg_get_u16(hdr() + 20), 7);
}

// The caller's head must have room for 29 bytes, since the answer's first byte decides whether 29
// or 21 are copied.
TEST_F(DataPieces, PutData2Answer)
{
    uint8_t head[29];
    memset(head, 0xEE, sizeof head);
    Answer a = pieces_ok_answer("04" + std::string(56, '1'));
    buf.load(a.b);
    ASSERT_EQ(zpi_resp_put_data2(&s->diag, buf.get(), &con->cnvt_info, head), 0);
    EXPECT_EQ(Bytes(head, head + 29), pieces_hex("04" + std::string(56, '1')));

    memset(head, 0xEE, sizeof head);
    // The body is 23 bytes, two more than a short head. Byte 21 keeps its 0xEE, so exactly 21
    // bytes were copied.
    buf.load(pieces_ok_answer("02" + std::string(40, '2') + "3333").b);
    ASSERT_EQ(zpi_resp_put_data2(&s->diag, buf.get(), &con->cnvt_info, head), 0);
    EXPECT_EQ(Bytes(head, head + 21), pieces_hex("02" + std::string(40, '2')));
    EXPECT_EQ(head[21], 0xEE);

    /* A long head cut short. */
    buf.load(pieces_ok_answer("04" + std::string(40, '2')).b);
    EXPECT_EQ(zpi_resp_put_data2(&s->diag, buf.get(), &con->cnvt_info, head), -1);
    EXPECT_EQ(first_code(s->diag), -70101);
}

TEST_F(DataPieces, GetDataRequestAndAnswer)
{
    zpi_lob_info info;
    zpi_init_lob_info(&info);
    // The fields are filled with different bytes, so a swapped field or byte order would show in
    // the request.
    info.lob_id = 0x0102030405060708;
    info.head_addr_file = 0x1112;
    info.head_addr_page_hi = 0x1314;
    info.head_addr_page = 0x15161718;
    info.cur_addr_file = 0x2122;
    info.cur_addr_page = 0x23242526;
    info.cur_off = 0x7172;
    info.table_id = 0x31323334;
    info.column_id = 0x4142;
    ASSERT_EQ(zpi_req_get_data(buf.get(), &info, s, 1, MSG_GET_DATA_PIECE), 0);
    EXPECT_EQ(msg_get_u16(hdr() + MSG_HDR_CMD), CMD_GET_DATA);
    // The order is the flag, table, column, LOB id, head address, current address and offset, then
    // the piece size: 807b0000 is 0x7B80, or 31616.
    EXPECT_EQ(body(), pieces_hex("01 34333231 4241 0807060504030201 1211 1413 18171615 2221 26252423 "
                          "7271 807b0000"));

    uint8_t out[4] = {};
    uint32_t n = 9;
    buf.load(pieces_ok_answer("01 03000000 3132 36353433 3738 616263").b);
    ASSERT_EQ(zpi_resp_get_data(&s->diag, &info, buf.get(), out, 4, &n, &con->cnvt_info), 0);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(Bytes(out, out + 3), pieces_hex("616263"));
    EXPECT_EQ(info.last_piece, 1);
    // The answer moves the current position, which the next request sends back, so successive
    // calls read on through the LOB.
    EXPECT_EQ(info.cur_addr_file, 0x3231);
    EXPECT_EQ(info.cur_addr_page, 0x33343536u);
    EXPECT_EQ(info.cur_off, 0x3837);

    /* More than the caller's room, and more than the message holds. */
    for (const char* body : {"00 05000000 0000 00000000 0000 6162636465",
                             "00 04000000 0000 00000000 0000 616263"}) {
        SCOPED_TRACE(body);
        zpi_diag_clear(&s->diag);
        // The offset must still be 5 after a refused answer: a failed piece may not move the
        // position.
        info.cur_off = 5;
        buf.load(pieces_ok_answer(body).b);
        EXPECT_EQ(zpi_resp_get_data(&s->diag, &info, buf.get(), out, 4, &n, &con->cnvt_info), -1);
        EXPECT_EQ(first_code(s->diag), -70101);
        EXPECT_EQ(info.cur_off, 5);
    }
}

TEST_F(DataPieces, GetDataArray)
{
    // The row, the column and the 100 and -1 are not sent; each reference takes 23 bytes in the
    // request.
    zpi_lob_ref refs[2] = {
        {5, 2, 1, 0x31323334, 0x4142, 0x0102030405060708, 100, 0x1112, 0x1314, 0x15161718},
        {6, 3, 0, 7, 8, 9, -1, 0xFFFF, 0, 0xFFFFFFFF},
    };
    ASSERT_EQ(zpi_req_get_data_arr(buf.get(), 2, refs, s, 3), 0);
    EXPECT_EQ(msg_get_u16(hdr() + MSG_HDR_CMD), CMD_GET_DATA_ARR);
    EXPECT_EQ(msg_get_u32(hdr() + 20), 3u);
    EXPECT_EQ(msg_get_u16(hdr() + 24), 2);
    EXPECT_EQ(body(), pieces_hex("01 34333231 4241 0807060504030201 1211 1413 18171615 "
                          "00 07000000 0800 0900000000000000 ffff 0000 ffffffff"));

    zpi_lob_rs rs;
    zpi_init_lob_rs(&rs);
    Answer two = pieces_ok_answer("03000000 616263 00000000");
    // The answer gives its number of values in the header at 20 and holds only lengths and bytes.
    // Row and column are filled in from the reference at the same position, so refs must be the
    // array the request was built from.
    two.at16(20, 2);
    buf.load(two.b);
    ASSERT_EQ(zpi_resp_get_data_arr(buf.get(), s, 2, refs, &rs), 0);
    ASSERT_EQ(rs.n_elmts, 2u);
    EXPECT_EQ(rs.elmts[0].row, 5);
    EXPECT_EQ(rs.elmts[0].column, 2);
    EXPECT_EQ(Bytes(rs.elmts[0].data, rs.elmts[0].data + 3), pieces_hex("616263"));
    EXPECT_EQ(rs.elmts[1].row, 6);
    EXPECT_EQ(rs.elmts[1].column, 3);
    EXPECT_EQ(rs.elmts[1].data_len, 0u);

    /* No values: valid, nothing filled. */
    buf.load(pieces_ok_answer("").b);
    ASSERT_EQ(zpi_resp_get_data_arr(buf.get(), s, 2, refs, &rs), 0);
    EXPECT_EQ(rs.n_elmts, 0u);

    /* More values than references, a negative count, and a value past the
       end after a whole first one. */
    struct Bad {
        int16_t count;
        const char* body;
        uint32_t kept;
    };
    // A count over the references or below 0 is refused before anything is kept. In the third case
    // the first value is whole and the second claims 5 bytes where 2 are left; the result set
    // keeps its 2 elements, so it still has to be freed after a failure.
    for (const Bad& b : {Bad{3, "00000000 00000000 00000000", 0}, Bad{-1, "", 0},
                         Bad{2, "01000000 61 05000000 6263", 2}}) {
        SCOPED_TRACE(b.count);
        zpi_diag_clear(&s->diag);
        Answer a = pieces_ok_answer(b.body);
        a.at16(20, static_cast<uint16_t>(b.count));
        buf.load(a.b);
        EXPECT_EQ(zpi_resp_get_data_arr(buf.get(), s, 2, refs, &rs), -1);
        EXPECT_EQ(first_code(s->diag), -70101);
        EXPECT_EQ(rs.n_elmts, b.kept);
    }
    EXPECT_EQ(rs.elmts[0].data_len, 1u);
    zpi_free_lob_rs_elmts(&rs);
}

TEST_F(DataPieces, CursorName)
{
    /* Same code page on both sides: the bytes as they are. */
    s->code_page = con->cnvt_info.server_code;
    // The name goes out without a length, ended by a zero byte and followed by the 32-bit number
    // 1.
    ASSERT_EQ(zpi_req_set_cur_name(buf.get(), s, "C1", 2, 1), 0);
    EXPECT_EQ(msg_get_u16(hdr() + MSG_HDR_CMD), CMD_CURSOR_SET_NAME);
    EXPECT_EQ(body(), pieces_hex("4331 00 01000000"));
    EXPECT_EQ(buf->svr_index, 0);

    /* UTF-8 to GBK, at 512 bytes (the fixed buffer) and 513 (the heap). */
    s->code_page = PG_UTF8;
    con->cnvt_info.server_code = PG_GBK;
    for (size_t extra : {0, 1}) {
        std::string name;
        // 255 letters of two bytes and 2 or 3 of one byte make 512 or 513. Each letter is also two
        // bytes in GBK (A8A6), so the length is the same on both sides.
        for (int i = 0; i < 255; i++)
            name += "\xC3\xA9";
        name += std::string(2 + extra, 'x');
        Bytes want;
        for (int i = 0; i < 255; i++) {
            want.push_back(0xA8);
            want.push_back(0xA6);
        }
        want.insert(want.end(), 2 + extra, 'x');
        for (uint8_t b : pieces_hex("00 01000000"))
            want.push_back(b);
        ASSERT_EQ(name.size(), 512 + extra);
        ASSERT_EQ(zpi_req_set_cur_name(buf.get(), s, name.data(), name.size(), 1), 0);
        EXPECT_EQ(body(), want);
    }

    /* Failed conversions are answered before anything is written. */
    EXPECT_EQ(zpi_req_set_cur_name(buf.get(), s, "a\xC3", 2, 1), -70009);
    EXPECT_EQ(sent_bytes(buf.get()).size(), 64u);
    s->code_page = PG_GBK;
    con->cnvt_info.server_code = PG_UTF8;
    // The other direction has its own code: a lone first byte of a GBK pair gives -70037.
    EXPECT_EQ(zpi_req_set_cur_name(buf.get(), s, "\x81", 1, 1), -70037);
    EXPECT_EQ(sent_bytes(buf.get()).size(), 64u);
}

TEST(DataPieceValidators, MalformedAnswers)
{
    struct Case {
        const char* what;
        uint16_t cmd;
        Bytes answer;
        int32_t want;
    };
    auto sized = [](size_t n) { return Answer().fill(n, 0).finish().b; };
    auto counted = [](int16_t c, const std::string& body) {
        Answer a = pieces_ok_answer(body);
        a.at16(20, static_cast<uint16_t>(c));
        return a.b;
    };
    Answer err;
    err.rcode(-1).err_block("", "", "", "x").finish();
    Answer broken;
    // Announces 50 bytes of error content and then ends, so an answer with an error code is still
    // refused when its block is cut.
    broken.rcode(-1).u32(50).finish();
    // The fixed part of a piece is 1 + 4 + 2 + 4 + 2 = 13 bytes, so 13 pass and 12 do not. The put
    // data heads are measured by their first byte, 29 bytes for 4 and 21 for 2, and an empty
    // answer has no such byte.
    const Case cases[] = {
        {"get data fixed part", CMD_GET_DATA, sized(13), 70000},
        {"get data 12 bytes", CMD_GET_DATA, sized(12), -70101},
        {"get data error", CMD_GET_DATA, err.b, 70000},
        {"get data broken error", CMD_GET_DATA, broken.b, -70101},
        {"array of 0", CMD_GET_DATA_ARR, counted(0, ""), 70000},
        {"array of 2", CMD_GET_DATA_ARR, counted(2, "01000000 61 00000000"), 70000},
        {"array, negative count", CMD_GET_DATA_ARR, counted(-2, ""), -70101},
        {"array, value past the end", CMD_GET_DATA_ARR, counted(1, "05000000 6162"), -70101},
        {"array, missing value", CMD_GET_DATA_ARR, counted(2, "01000000 61"), -70101},
        {"array error", CMD_GET_DATA_ARR, err.b, 70000},
        {"put data 2 long head", CMD_PUT_DATA2, pieces_ok_answer("04" + std::string(56, '0')).b, 70000},
        {"put data 2 long head short", CMD_PUT_DATA2, pieces_ok_answer("04" + std::string(54, '0')).b,
         -70101},
        {"put data 2 short head", CMD_PUT_DATA2, pieces_ok_answer("02" + std::string(40, '0')).b, 70000},
        {"put data 2 short head cut", CMD_PUT_DATA2, pieces_ok_answer("02" + std::string(38, '0')).b,
         -70101},
        {"put data 2 empty", CMD_PUT_DATA2, sized(0), -70101},
    };
    proto_test::Con con;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecvBuf buf;
        buf.load(c.answer);
        EXPECT_EQ(zpi_msg_validate(c.cmd, buf.get(), con.get()), c.want);
    }
}

}  // namespace
