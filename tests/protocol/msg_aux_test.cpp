/* XA, table timestamps, column keys, the fast-insert check and the release
   of server LOBs: requests byte for byte, answers read, and the table of
   malformed answers. */
#include "protocol/msg_aux.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "conv_builders.h"
#include "hex_fixture.h"
#include "os/os_memory.h"
#include "protocol/msg_err.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_validate.h"
#include "protocol/msg_write.h"
#include "proto_fixture.h"
#include "scalar/zqtime.h"

namespace {

using proto_test::Answer;
using proto_test::hex_answer;
using proto_test::spaced_hex;
using proto_test::Con;
using proto_test::RecvBuf;
using proto_test::sent_bytes;
using Bytes = std::vector<uint8_t>;
using ziz_test::protocol_fixture;

/* The X/Open layout with 32-bit fields. */
static_assert(offsetof(zpi_xid, format_id) == 0);
// The three lengths come first at 4 bytes each, so the data starts at 12, and 12 + 128 data bytes
// make 140. Requests and recover lists carry xids at that size, so a layout change here would
// break both.
static_assert(offsetof(zpi_xid, gtrid_len) == 4);
static_assert(offsetof(zpi_xid, bqual_len) == 8);
static_assert(offsetof(zpi_xid, data) == 12);
static_assert(sizeof(zpi_xid) == 140);

// Drops the 64-byte header so tests compare the body alone. The buffer must already hold a
// request: with fewer than 64 bytes sent, the range would start past its end.
Bytes body_of(msgbuf* buf)
{
    const Bytes all = sent_bytes(buf);
    return Bytes(all.begin() + 64, all.end());
}

// Expected wire form of one xid: three little-endian 32-bit fields, then 128 data bytes. The
// lengths are fixed at 3 and 2 whatever data is passed, and fmt fills only the lowest byte, so it
// must lie between 0 and 255.
std::string xid_hex(int32_t fmt, const std::string& data_hex)
{
    char head[40];
    snprintf(head, sizeof head, "%02x000000 03000000 02000000 ", fmt);
    std::string d = data_hex;
    // 256 hex digits are 128 bytes. Data such as "6162636465" has 10 digits and gets 123 zero
    // pairs; it must be passed without spaces, since a space would count as a digit here.
    while (d.size() < 256)
        d += "00";
    return head + d;
}

// The verb (2) goes in front of the xid and the flags (0x10) behind it, both as 32-bit fields,
// which gives a body of 4 + 140 + 4 = 148 bytes.
TEST(XaExchange, RequestCarriesTheXidFieldByField)
{
    RecvBuf buf;
    zpi_xid xid{};
    xid.format_id = 0x11;
    xid.gtrid_len = 3;
    xid.bqual_len = 2;
    memcpy(xid.data, "abcde", 5);
    ASSERT_EQ(zpi_req_xa(buf.get(), 2, 0x10, &xid), 70000);
    EXPECT_EQ(msg_get_u16(msgbuf_req_hdr(buf.get()) + MSG_HDR_CMD), CMD_XA);
    EXPECT_EQ(body_of(buf.get()),
              spaced_hex("02000000 " + xid_hex(0x11, "6162636465") + " 10000000"));
    EXPECT_EQ(body_of(buf.get()).size(), 4u + 140 + 4);
}

// Verb 5 is the one whose answer holds a list: a result, a field that must be 1, a count, then
// that many xids of 140 bytes each.
TEST(XaExchange, RecoverLists)
{
    Con con;
    RecvBuf buf;
    char text[ZPI_ERR_MSG_BUF];
    // The starting values are deliberately wrong, and xids starts as a non-null pointer, so the
    // checks for 0 and null pass only if the reader really writes its outputs.
    int32_t result = 7, count = 9;
    zpi_xid* xids = reinterpret_cast<zpi_xid*>(&count);

    buf.load(hex_answer("00000000 01000000 00000000").b);
    ASSERT_EQ(zpi_resp_xa(buf.get(), &con->cnvt_info, text, &result, 5, &count, &xids), 70000);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(xids, nullptr);

    buf.load(hex_answer("03000000 01000000 02000000 " + xid_hex(1, "41") + xid_hex(2, "4243")).b);
    ASSERT_EQ(zpi_resp_xa(buf.get(), &con->cnvt_info, text, &result, 5, &count, &xids), 70000);
    EXPECT_EQ(result, 3);
    ASSERT_EQ(count, 2);
    ASSERT_NE(xids, nullptr);
    EXPECT_EQ(xids[0].format_id, 1);
    EXPECT_EQ(xids[1].format_id, 2);
    // The lengths come back as sent: 3 and 2 from xid_hex, although only two data bytes are set
    // here.
    EXPECT_EQ(xids[1].gtrid_len, 3);
    EXPECT_EQ(xids[1].bqual_len, 2);
    EXPECT_EQ(std::string(xids[1].data, 2), "BC");
    // The reader allocates the list and the caller owns it, so it must be released with os_free.
    // The pointer is left dangling, and the null checks in the loop below then also show that a
    // failed read resets it.
    os_free(xids);

    /* Counts below 0, beyond the body, and large enough to overflow 32 bits. */
    for (const char* c : {"ffffffff", "02000000", "ffffff7f", "1e5a2c01"}) {
        SCOPED_TRACE(c);
        // The counts read as -1, 2 with only one xid behind it, 2147483647 and 19683870. The last
        // one times 140 is 2755741800, which is negative as a signed 32-bit number and would slip
        // past a size check done in that width.
        buf.load(hex_answer(std::string("00000000 01000000 ") + c + xid_hex(1, "41")).b);
        EXPECT_EQ(zpi_resp_xa(buf.get(), &con->cnvt_info, text, &result, 5, &count, &xids),
                  -70101);
        EXPECT_EQ(xids, nullptr);
    }
}

// Failures arrive in two ways: as a result inside the body with a text after it, or as a code in
// the header with an error block. Either way the reader returns the code itself and fills the
// caller's text.
TEST(XaExchange, SwitchTextAndServerErrors)
{
    Con con;
    RecvBuf buf;
    char text[ZPI_ERR_MSG_BUF];
    int32_t result = 0, count = 0;
    zpi_xid* xids = nullptr;
    /* The text is read for every verb. */
    for (int32_t op : {1, 3}) {
        // The bytes 9edbffff are -9314 in little-endian order. The length 3, the name "sp2" and
        // the 16-bit number 7 follow, and the reader joins them as "[sp2]:7".
        buf.load(hex_answer("9edbffff 03000000 737032 0700").b);
        EXPECT_EQ(zpi_resp_xa(buf.get(), &con->cnvt_info, text, &result, op, &count, &xids),
                  -9314);
        EXPECT_EQ(std::string(text), "[sp2]:7");
    }
    // 0x41 announces 65 bytes and all 65 are there (130 hex digits), so only the limit of 64 makes
    // this answer malformed.
    buf.load(hex_answer("9edbffff 41000000 " + std::string(130, '6') + " 0700").b);
    EXPECT_EQ(zpi_resp_xa(buf.get(), &con->cnvt_info, text, &result, 1, &count, &xids), -70101);

    Answer err;
    err.rcode(-6001).err_block("", "", "", "no such branch").finish();
    buf.load(err.b);
    EXPECT_EQ(zpi_resp_xa(buf.get(), &con->cnvt_info, text, &result, 2, &count, &xids), -6001);
    EXPECT_EQ(std::string(text), "no such branch");
}

TEST(AuxExchanges, TableTimestamps)
{
    RecvBuf buf;
    int tag = 0;
    // The address of a local int serves as the statement, so the builder may keep the pointer but
    // must not read through it. The tests below that use a tag rely on the same.
    auto* stmt = reinterpret_cast<zpi_stmt*>(&tag);
    // The second id has four different bytes, so a wrong byte order would show up in the body.
    const uint32_t ids[] = {5, 0x01020304};
    ASSERT_EQ(zpi_req_table_ts(buf.get(), stmt, 2, ids), 70000);
    EXPECT_EQ(msg_get_u16(msgbuf_req_hdr(buf.get()) + MSG_HDR_CMD), CMD_GET_TABLE_TS);
    // The number of tables travels in the header at 20; the body holds nothing but the ids.
    EXPECT_EQ(msg_get_u16(msgbuf_req_hdr(buf.get()) + 20), 2);
    EXPECT_EQ(body_of(buf.get()), spaced_hex("05000000 04030201"));

    int64_t ts[2] = {};
    // The count is an input here: it says how many tables were asked for and how much room ts has,
    // and the answer's header must name the same number.
    int16_t count = 2;
    Answer a = hex_answer("0100000000000000 ffffffffffffff7f");
    a.at16(20, 2);
    buf.load(a.b);
    ASSERT_EQ(zpi_resp_table_ts(buf.get(), &count, ts), 70000);
    EXPECT_EQ(ts[0], 1);
    EXPECT_EQ(ts[1], INT64_MAX);

    /* A count other than the tables asked, and a server error. */
    a.at16(20, 3);
    buf.load(a.b);
    EXPECT_EQ(zpi_resp_table_ts(buf.get(), &count, ts), -70101);
    // The server's code is returned although the body holds no timestamps, so it has to be looked
    // at before the body is measured.
    buf.load(hex_answer("", -2106).b);
    EXPECT_EQ(zpi_resp_table_ts(buf.get(), &count, ts), -2106);
}

// The request is the column number widened to 32 bits. The answer is a 32-bit value, a 16-bit key
// length and the key, and the last argument of the reader is the room for that key.
TEST(AuxExchanges, ColumnKey)
{
    Con con;
    RecvBuf buf;
    ASSERT_EQ(zpi_req_fe_get_feck(buf.get(), 0x0A0B), 70000);
    EXPECT_EQ(body_of(buf.get()), spaced_hex("0b0a0000"));
    char text[ZPI_ERR_MSG_BUF];
    int32_t value = 0;
    uint16_t len = 0;
    uint8_t key[4] = {};
    buf.load(hex_answer("2a000000 0300 010203").b);
    ASSERT_EQ(zpi_resp_fe_get_feck(buf.get(), &con->cnvt_info, text, &value, &len, key, 4), 70000);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(Bytes(key, key + 3), spaced_hex("010203"));
    // All five bytes are in the message but the caller has room for four, so this is a lack of
    // room (-70084) and not a malformed answer.
    buf.load(hex_answer("2a000000 0500 0102030405").b);
    EXPECT_EQ(zpi_resp_fe_get_feck(buf.get(), &con->cnvt_info, text, &value, &len, key, 4),
              -70084);
    // The length bytes 0104 read as 1025, over the limit of 1,024 and with a single byte behind
    // them. It is also more than the caller's room, yet the malformed answer is what gets
    // reported.
    buf.load(hex_answer("2a000000 0104 01").b);
    EXPECT_EQ(zpi_resp_fe_get_feck(buf.get(), &con->cnvt_info, text, &value, &len, key, 4),
              -70101);
}

// This reader returns 0 on success, where the readers above return 70000, so callers must not
// compare with the same constant.
TEST(AuxExchanges, FastInsertCheck)
{
    RecvBuf buf;
    int32_t flag = 9;
    // Names may have up to 128 bytes, and the last byte is for the terminating zero.
    char first[129], second[129];
    uint16_t count = 0;
    int16_t values[2];
    // A flag of 0 ends the answer: no names or values follow it.
    buf.load(hex_answer("00000000").b);
    ASSERT_EQ(zpi_resp_check_tab_fast_ins(buf.get(), &flag, first, second, &count, values, 2), 0);
    EXPECT_EQ(flag, 0);

    // Flag 1, then "SYS" and "T" behind 32-bit lengths, then a 16-bit count of 2 and the values 1
    // and -2 (feff).
    buf.load(hex_answer("01000000 03000000 535953 01000000 54 0200 0100 feff").b);
    ASSERT_EQ(zpi_resp_check_tab_fast_ins(buf.get(), &flag, first, second, &count, values, 2), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(std::string(first), "SYS");
    EXPECT_EQ(std::string(second), "T");
    EXPECT_EQ(count, 2);
    EXPECT_EQ(values[1], -2);

    // The same answer is read again with room for one value instead of two. A read does not use up
    // the buffer, so the second call starts from the beginning.
    EXPECT_EQ(zpi_resp_check_tab_fast_ins(buf.get(), &flag, first, second, &count, values, 1),
              -70084);
    // The first name announces 0x81 = 129 bytes and has them all, but with its terminating zero it
    // would need 130 in a buffer of 129.
    buf.load(hex_answer("01000000 81000000 " + std::string(258, '4') + " 00000000 0000").b);
    EXPECT_EQ(zpi_resp_check_tab_fast_ins(buf.get(), &flag, first, second, &count, values, 2),
              -70101);
    /* An error answer is a failure, never data. */
    buf.load(hex_answer("01000000", -6001).b);
    EXPECT_EQ(zpi_resp_check_tab_fast_ins(buf.get(), &flag, first, second, &count, values, 2),
              -6001);
}

// The request is the header alone, and success is 0 here and not 70000.
TEST(AuxExchanges, ClearServerLobs)
{
    RecvBuf buf;
    int tag = 0;
    ASSERT_EQ(zpi_req_clear_blob(buf.get(), reinterpret_cast<zpi_stmt*>(&tag)), 0);
    EXPECT_EQ(msg_get_u16(msgbuf_req_hdr(buf.get()) + MSG_HDR_CMD), CMD_CLEAR_BLOB);
    EXPECT_EQ(sent_bytes(buf.get()).size(), 64u);
}

// The validator judges only the form of an answer. A well-formed server error therefore passes
// with 70000 for most commands, while an answer whose lengths or counts do not fit its body gives
// -70101.
TEST(AuxValidators, MalformedAnswers)
{
    struct Case {
        const char* what;
        uint16_t cmd;
        // The shape of an XA answer depends on the verb, which the answer does not repeat, so each
        // case names the verb it replies to.
        int32_t xa_op;
        Bytes answer;
        int32_t want;
    };
    // Puts the item count into the header at 20, where the timestamp answer keeps it, with a
    // return code if the case needs one.
    auto counted = [](int16_t c, const std::string& body, int32_t rc = 0) {
        Answer a = hex_answer(body, rc);
        a.at16(20, static_cast<uint16_t>(c));
        return a.b;
    };
    Answer err;
    err.rcode(-1).err_block("", "", "", "x").finish();
    const std::string xid = xid_hex(1, "");
    // Some cases turn on one detail. "recover refused" is a lone negative result (-10), complete
    // without a list. "timestamps error" has a count of 5 and no body, which is accepted because
    // the code is negative. "fast insert error" is refused although the same error block passes
    // for XA. "key over 1,024" holds all its 1025 bytes, so only the limit refuses it.
    const Case cases[] = {
        {"xa result", CMD_XA, 2, hex_answer("00000000").b, 70000},
        {"xa empty", CMD_XA, 2, hex_answer("").b, -70101},
        {"xa error", CMD_XA, 2, err.b, 70000},
        {"recover one", CMD_XA, 5, hex_answer("00000000 01000000 01000000 " + xid).b, 70000},
        {"recover short", CMD_XA, 5, hex_answer("00000000 01000000 02000000 " + xid).b, -70101},
        {"recover without 1", CMD_XA, 5, hex_answer("00000000 02000000 00000000").b, -70101},
        {"recover refused", CMD_XA, 5, hex_answer("f6ffffff").b, 70000},
        {"switch text", CMD_XA, 6, hex_answer("9edbffff 02000000 6162 0100").b, 70000},
        {"switch text cut", CMD_XA, 6, hex_answer("9edbffff 02000000 6162 01").b, -70101},
        {"switch text cut, any verb", CMD_XA, 3, hex_answer("9edbffff 02000000 6162").b, -70101},
        {"switch text over 64", CMD_XA, 7,
         hex_answer("9edbffff 41000000 " + std::string(130, '6') + " 0100").b, -70101},
        {"timestamps", CMD_GET_TABLE_TS, 0, counted(1, "0100000000000000"), 70000},
        {"timestamps short", CMD_GET_TABLE_TS, 0, counted(2, "0100000000000000"), -70101},
        {"timestamps error", CMD_GET_TABLE_TS, 0, counted(5, "", -2106), 70000},
        {"key", CMD_FE_GET_KEY, 0, hex_answer("00000000 0200 0102").b, 70000},
        {"key past the end", CMD_FE_GET_KEY, 0, hex_answer("00000000 0300 0102").b, -70101},
        {"key over 1,024", CMD_FE_GET_KEY, 0,
         hex_answer("00000000 0104" + std::string(2 * 1025, '0')).b, -70101},
        {"fast insert off", CMD_CHECK_TAB_FAST_INS, 0, hex_answer("00000000").b, 70000},
        {"fast insert error", CMD_CHECK_TAB_FAST_INS, 0, err.b, -70101},
        {"fast insert on", CMD_CHECK_TAB_FAST_INS, 0,
         hex_answer("01000000 01000000 41 01000000 42 0100 0500").b, 70000},
        {"fast insert values cut", CMD_CHECK_TAB_FAST_INS, 0,
         hex_answer("01000000 01000000 41 01000000 42 0200 0500").b, -70101},
    };
    Con con;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecvBuf buf;
        // The verb is the first field of an XA request body, right behind the 64-byte header, and
        // the validator looks for it there.
        msg_put_u32(buf->send_area + 64, static_cast<uint32_t>(c.xa_op));
        std::vector<uint8_t> big = c.answer;
        buf->recv = big.data();
        buf->recv_len = static_cast<uint32_t>(big.size());
        EXPECT_EQ(zpi_msg_validate(c.cmd, buf.get(), con.get()), c.want);
        // The vector is destroyed before the buffer, being declared after it, so recv must point
        // back to the buffer's own area before the round ends.
        buf->recv = buf->recv_area;
    }
}

}  // namespace

namespace {

// Names go out behind 16-bit lengths, a null name as length 0, and the last number goes into the
// header at 20, where -2 reads as 0xFFFE. The readers copy the answer out whole, header included.
TEST(LinkExchanges, RequestsAndWholeMessageAnswers)
{
    Con con;
    RecvBuf buf;
    ASSERT_EQ(zpi_req_link_get_tv(con.get(), buf.get(), "SYS", nullptr, -2), 70000);
    EXPECT_EQ(msg_get_u16(msgbuf_req_hdr(buf.get()) + MSG_HDR_CMD), CMD_LINK_GET_TV);
    EXPECT_EQ(msg_get_u16(msgbuf_req_hdr(buf.get()) + 20), 0xFFFE);
    EXPECT_EQ(body_of(buf.get()), spaced_hex("0300 535953 0000 01000000"));
    ASSERT_EQ(zpi_req_link_get_proc(con.get(), buf.get(), "A", "BC", nullptr, 9, 3), 70000);
    EXPECT_EQ(msg_get_u16(msgbuf_req_hdr(buf.get()) + MSG_HDR_CMD), CMD_LINK_GET_PROC);
    EXPECT_EQ(msg_get_u16(msgbuf_req_hdr(buf.get()) + 20), 3);
    EXPECT_EQ(body_of(buf.get()), spaced_hex("0100 41 0200 4243 0000 0900 01000000"));

    const Answer a = hex_answer("0102030405");
    buf.load(a.b);
    char text[ZPI_ERR_MSG_BUF];
    // The answer is 64 header bytes plus 5 of body, 69 in all, so 70 bytes are enough and 68 are
    // one too few.
    uint8_t out[70] = {};
    uint32_t n = 0;
    ASSERT_EQ(zpi_resp_link_get_proc(buf.get(), &con->cnvt_info, text, out, sizeof out, &n), 70000);
    EXPECT_EQ(n, 69u);
    EXPECT_EQ(Bytes(out, out + n), a.b);
    /* One byte short of room, and a server error with its text. */
    EXPECT_EQ(zpi_resp_link_get_tv(buf.get(), &con->cnvt_info, text, out, 68, &n), -70084);
    Answer err;
    err.rcode(-2108).err_block("", "", "", "no such link").finish();
    buf.load(err.b);
    EXPECT_EQ(zpi_resp_link_get_tv(buf.get(), &con->cnvt_info, text, out, sizeof out, &n), -2108);
    EXPECT_EQ(std::string(text), "no such link");
}

}  // namespace

namespace {

// For kind 7 the buffer only points at the caller's block, so the block must stay alive and
// unchanged until the request has been sent.
TEST(RioExchange, KindSevenSendsItsBlockUncopied)
{
    RecvBuf buf;
    const uint8_t bytes[] = {1, 2};
    const uint8_t block[] = {'h', 'e', 'l', 'l', 'o'};
    ASSERT_EQ(zpi_req_rio(buf.get(), 7, bytes, 2, block, 5), 70000);
    /* The first part as written, the block where the caller keeps it. */
    Bytes whole = sent_bytes(buf.get());
    EXPECT_EQ(buf->second, block);
    ASSERT_EQ(buf->second_len, 5u);
    // sent_bytes covers the first part alone; the block is appended here to compare the whole
    // request with the recorded one.
    whole.insert(whole.end(), buf->second, buf->second + buf->second_len);
    EXPECT_EQ(whole, protocol_fixture("rio_req_block.hex"));

    /* Other kinds carry no second part, whatever the caller passes. */
    ASSERT_EQ(zpi_req_rio(buf.get(), 3, bytes, 2, block, 5), 70000);
    // The buffer still held the block of the kind 7 request. Had the pointer not been cleared, the
    // old block would go out behind this request too.
    EXPECT_EQ(buf->second, nullptr);
    // The body length of 4 takes in the two bytes of the first part but none of the five of the
    // block.
    EXPECT_EQ(msg_get_u32(buf->send_area + MSG_HDR_BLEN), 4u);
    /* A first part beyond the first block would not be sent whole. */
    const Bytes big(MSGBUF_SEND_AREA, 1);
    EXPECT_EQ(zpi_req_rio(buf.get(), 3, big.data(), static_cast<uint32_t>(big.size()), nullptr, 0),
              -70084);
}

// Kind 187 means an answer without data and sets the length to 0; kind 271 means the body is the
// data. Failures also go into the connection's diagnostics, where the newest record is the one
// numbered count.
TEST(RioExchange, AnswersByKind)
{
    Con con;
    RecvBuf buf;
    uint8_t out[4] = {};
    uint32_t n = 9;
    Answer empty = hex_answer("");
    empty.kind(187);
    buf.load(empty.b);
    ASSERT_EQ(zpi_resp_rio(con.get(), buf.get(), &con->cnvt_info, out, sizeof out, &n), 70000);
    EXPECT_EQ(n, 0u);

    Answer data = hex_answer("0a0b0c");
    data.kind(271);
    buf.load(data.b);
    ASSERT_EQ(zpi_resp_rio(con.get(), buf.get(), &con->cnvt_info, out, 3, &n), 70000);
    EXPECT_EQ(Bytes(out, out + n), spaced_hex("0a0b0c"));
    EXPECT_EQ(zpi_resp_rio(con.get(), buf.get(), &con->cnvt_info, out, 2, &n), -70084);
    EXPECT_EQ(zpi_get_diag_nth_rec(&con->diag, con->diag.count)->code, -70084);

    Answer err;
    err.rcode(-7102).err_block("", "", "", "rio refused").finish();
    buf.load(err.b);
    // The return value is the general -70000; the server's own -7102 and its text are found only
    // in the diagnostic record.
    EXPECT_EQ(zpi_resp_rio(con.get(), buf.get(), &con->cnvt_info, out, 4, &n), -70000);
    EXPECT_EQ(zpi_get_diag_nth_rec(&con->diag, con->diag.count)->code, -7102);
    EXPECT_EQ(std::string(zpi_get_diag_nth_rec(&con->diag, con->diag.count)->text), "rio refused");
}

TEST(SubscribeExchange, Requests)
{
    RecvBuf buf;
    int tag = 0;
    auto* stmt = reinterpret_cast<zpi_stmt*>(&tag);
    ASSERT_EQ(zpi_req_set_subscribe_log(stmt, buf.get(), 1, 2, 3, -1, 5, 6, 7, 8), 70000);
    EXPECT_EQ(msg_get_u16(msgbuf_req_hdr(buf.get()) + MSG_HDR_CMD), CMD_SET_SUBSCRIBE_LOG);
    // The arguments go out in call order with widths of 4, 2, four times 8, 4 and 4 bytes, 46 in
    // all.
    EXPECT_EQ(body_of(buf.get()), spaced_hex("01000000 0200 0300000000000000 ffffffffffffffff"
                                              " 0500000000000000 0600000000000000 07000000 08000000"));
    struct Case {
        uint16_t cmd;
        const char* body;
    };
    // Each case is called with 4096 and 3, but the command decides what is sent. Clearing sends
    // all ones for both, the orderly read sends 4096 (00100000) and all ones, and the single read
    // sends both.
    const Case cases[] = {
        {CMD_CLEAR_SUBSCRIBE, "ffffffff ffff"},
        {CMD_GET_SUBSCRIBE_ORDERLY, "00100000 ffff"},
        {CMD_GET_SUBSCRIBE_SINGLELY, "00100000 0300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd);
        ASSERT_EQ(zpi_req_subscribe_log_cmd(stmt, buf.get(), c.cmd, 4096, 3), 70000);
        EXPECT_EQ(msg_get_u16(msgbuf_req_hdr(buf.get()) + MSG_HDR_CMD), c.cmd);
        EXPECT_EQ(msg_get_u16(msgbuf_req_hdr(buf.get()) + 21), 1);
        EXPECT_EQ(body_of(buf.get()), spaced_hex(c.body));
    }
    // Setting a subscription has a builder of its own with more fields, so the shared one refuses
    // that command.
    EXPECT_EQ(zpi_req_subscribe_log_cmd(stmt, buf.get(), CMD_SET_SUBSCRIBE_LOG, 1, 1), -70084);
}

TEST(SubscribeExchange, RecordsAndTheirTimes)
{
    Con con;
    RecvBuf buf;
    uint8_t out[16];
    int32_t n = -5;
    int64_t pos[4] = {};
    int32_t vals[3] = {};
    uint8_t flag = 9;
    zqtime first{}, second{};
    // Each read gets fresh diagnostics, so code(1) belongs to that call, while n, flag and the two
    // times are carried over from one read to the next.
    auto read = [&](uint32_t room, proto_test::Area& diag) {
        return zpi_resp_get_subscribe_log(&diag.d, buf.get(), &con->cnvt_info, out, room, &n, pos,
                                          vals, &flag, &first, &second);
    };
    const Bytes golden = protocol_fixture("subscribe_ans_timed.hex");
    buf.load(golden);
    {
        proto_test::Area diag;
        ASSERT_EQ(read(4, diag), 0);
        EXPECT_EQ(n, 4);
        EXPECT_EQ(Bytes(out, out + 4), spaced_hex("61626364"));
        EXPECT_EQ(pos[0], 1);
        EXPECT_EQ(pos[3], 4);
        EXPECT_EQ(vals[0], 7);
        EXPECT_EQ(vals[1], 2);
        EXPECT_EQ(vals[2], 9);
        /* The first time is absent: the flag stays 0. */
        EXPECT_EQ(flag, 0);
        EXPECT_TRUE(zqtime_is_empty(&first));
        /* The second is the local time of those seconds. */
        const time_t t = 1700000000;
        struct tm local;
        localtime_r(&t, &local);
        EXPECT_EQ(zqtime_get_year(&second), local.tm_year + 1900);
        EXPECT_EQ(zqtime_get_day(&second), local.tm_mday);
        EXPECT_EQ(zqtime_get_hour(&second), local.tm_hour);
        EXPECT_EQ(zqtime_get_sec(&second), local.tm_sec);
    }
    /* Both times present: the flag turns 1. */
    Bytes both = golden;
    // The first time lies at 68 and the second at 76, 8 bytes each. Copying the second over the
    // first makes both present.
    memcpy(both.data() + 68, both.data() + 76, 8);
    buf.load(both);
    {
        proto_test::Area diag;
        ASSERT_EQ(read(4, diag), 0);
        EXPECT_EQ(flag, 1);
        EXPECT_FALSE(zqtime_is_empty(&first));
    }
    /* Records over the room; a flagged body under 16 bytes; no flag: the
       whole body; a server error hands back the header's i32 at 20. */
    {
        proto_test::Area diag;
        EXPECT_EQ(read(3, diag), -1);
        EXPECT_EQ(diag.code(1), -70084);
    }
    Answer shortish = hex_answer("0102030405060708090a");
    // The byte at 61 says whether times precede the records. With 1 the body needs at least 16
    // bytes, and these 10 are malformed; with 2, set further down, there are no times and all 10
    // are records.
    shortish.at8(61, 1);
    buf.load(shortish.b);
    {
        proto_test::Area diag;
        EXPECT_EQ(read(8, diag), -1);
        EXPECT_EQ(diag.code(1), -70101);
    }
    shortish.at8(61, 2);
    buf.load(shortish.b);
    {
        proto_test::Area diag;
        EXPECT_EQ(read(8, diag), -1);
        EXPECT_EQ(diag.code(1), -70084);
        // A read that failed for lack of room can be repeated on the same buffer with more of it.
        ASSERT_EQ(read(10, diag), 0);
        EXPECT_EQ(n, 10);
        EXPECT_EQ(flag, 0);
        EXPECT_TRUE(zqtime_is_empty(&second));
    }
    Answer err;
    err.rcode(-8101).at32(20, 77).err_block("", "", "", "not subscribed").finish();
    buf.load(err.b);
    {
        proto_test::Area diag;
        EXPECT_EQ(read(8, diag), -1);
        EXPECT_EQ(n, 77);
        EXPECT_EQ(diag.code(1), -8101);
    }
}

TEST(RioValidator, AnswerKinds)
{
    Con con;
    struct Case {
        uint16_t kind;
        int32_t rc;
        int32_t want;
    };
    // Only kinds 187 and 271 pass on success. With a negative return code the kind does not
    // matter, so an error of kind 0 is accepted.
    for (const Case& c : {Case{187, 0, 70000}, Case{271, 0, 70000}, Case{0, 0, -70101},
                          Case{188, 0, -70101}, Case{0, -1, 70000}}) {
        SCOPED_TRACE(c.kind);
        RecvBuf buf;
        Answer a;
        if (c.rc < 0)
            a.rcode(c.rc).err_block("", "", "", "x");
        a.kind(c.kind).finish();
        buf.load(a.b);
        EXPECT_EQ(zpi_msg_validate(CMD_RIO, buf.get(), con.get()), c.want);
    }
}

}  // namespace
