/* LOB and BFILE requests byte for byte for each pair of session flags and
   both ROWID forms, their answers read into the locator, and the table of
   malformed answers that the validators refuse. */
#include "protocol/msg_lob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/zpi_stmt.h"
#include "conv_builders.h"
#include "hex_fixture.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_validate.h"
#include "protocol/msg_write.h"
#include "proto_fixture.h"

namespace {

using proto_test::Answer;
using proto_test::Con;
using proto_test::RecvBuf;
using proto_test::sent_bytes;
using ziz_test::from_hex;
using ziz_test::protocol_fixture;
using Bytes = std::vector<uint8_t>;

// Turns the spaced hex of the tables below into bytes. The spaces only separate the fields for the
// reader and are dropped before the conversion.
Bytes lob_hex(std::string s)
{
    std::string digits;
    for (char c : s)
        if (c != ' ')
            digits += c;
    return from_hex(digits);
}

/* A connection on protocol 9 (or 8 with the plain old-ROWID layout) and a
   filled locator whose ids are distinct byte patterns. */
struct World {
    Con con;
    // The standby starts with its flags at zero and is not attached to the connection; a test that
    // needs it sets con->standby itself.
    zpi_con_svr standby{};
    std::unique_ptr<zpi_lob_locator> loc = std::make_unique<zpi_lob_locator>();
    RecvBuf buf;
    // Sets the two flags on the primary session, the protocol on the connection, and a locator
    // ready to be sent.
    World(uint8_t row_ref, uint8_t long_len, uint16_t proto = 9)
    {
        con->primary->key.lob_row_ref = row_ref;
        con->primary->key.lob_long_len = long_len;
        con->sess_info.svr_version = proto;
        con->sess_info.ep_bits = 0;
        // These settings shape the old 8-byte row id: the row number takes the low 48 bits, and
        // the upper 16 hold the number stored in bytes 4 and 5 of the new form.
        con->sess_info.row_bits = 48;
        con->sess_info.max_hp_no = 0xFFFE;
        con->sess_info.max_ep_no = 0;
        zpi_init_lob(con.get(), loc.get());
        loc->filled = 1;
        loc->svr_idx = 0;
        // The value 0x61 shows up in read and write requests as the continuing position, and tests
        // of refused answers check that it is still there.
        loc->cont_pos = 0x61;
        zpi_lob_info& i = loc->info;
        i.storage = 2;
        i.is_null = 0;
        // The wire carries numbers low byte first, so this id appears as 0807060504030201 in the
        // expected bodies. The row id below is a plain byte string and keeps its order.
        i.lob_id = 0x0102030405060708;
        i.head_addr_file = 0x1112;
        i.head_addr_page_hi = 0x1314;
        i.head_addr_page = 0x15161718;
        i.cur_addr_file = 0x2122;
        i.cur_addr_page = 0x23242526;
        i.table_id = 0x31323334;
        i.column_id = 0x4142;
        for (int k = 0; k < 12; k++)
            i.row_id[k] = static_cast<uint8_t>(0x51 + k);
    }
    // The error records and the diagnostics area are released here, while the locator and the
    // connection still exist; the members themselves go after this body.
    ~World()
    {
        zpi_diag_clear(&loc->diag);
        zpi_deinit_diag(&loc->diag);
    }
    /* The request's body. */
    Bytes body()
    {
        Bytes all = sent_bytes(buf.get());
        // The header takes 64 bytes and the body starts right behind it. The buffer must hold at
        // least a header when this is called.
        return Bytes(all.begin() + 64, all.end());
    }
    // Records count from 1, and the record asked for must exist, so tests call this after a
    // failure that leaves one.
    int32_t code(int32_t n) { return zpi_get_diag_nth_rec(&loc->diag, n)->code; }
    /* An answer as received, with its server index. */
    void answer(const Bytes& bytes, int32_t svr_index = 0)
    {
        buf.load(bytes);
        // Index 0 is the primary and 1 the standby. The index decides whose length flag applies to
        // the answer.
        buf->svr_index = svr_index;
    }
};

// These strings hold the locator's ids as they lie in the message: LOB id, then the three parts of
// the head address, each low byte first.
const char* const kHead = "0807060504030201 1211 1413 18171615";
const char* const kRowId = "515253545556 5758595a5b5c";
// The trailer is eight bytes of 0xFF and closes the requests that carry a row id with short
// lengths.
const char* const kTrailer = "ffffffffffffffff";

// Joins the fields with a space between them; lob_hex() takes the spaces out again.
std::string lob_cat(std::initializer_list<std::string> parts)
{
    std::string s;
    for (const auto& p : parts)
        s += p + " ";
    return s;
}

// These compare whole messages, header included. The same files are read field by field in the
// test of the peer's reader, so both sides are held to one form.
TEST(LobRequests, GoldenMessages)
{
    {
        World w(1, 0);
        ASSERT_EQ(zpi_req_get_lob_len(w.loc.get(), w.buf.get(), 1), 70000);
        EXPECT_EQ(sent_bytes(w.buf.get()), protocol_fixture("lob_len_req_rr_short.hex"));
    }
    {
        World w(1, 1);
        // The offset lies above 32 bits, so the upper half of the long form is exercised as well.
        ASSERT_EQ(zpi_req_read_lob(w.loc.get(), w.buf.get(), 0x100000002ll, 0), 70000);
        EXPECT_EQ(sent_bytes(w.buf.get()), protocol_fixture("lob_read_req_rr_long.hex"));
    }
    {
        World w(0, 0);
        const uint8_t data[] = {'a', 'b', 'c'};
        ASSERT_EQ(zpi_req_lob_write(w.loc.get(), w.buf.get(), 1, 1, 5, data, 3, 0), 70000);
        EXPECT_EQ(sent_bytes(w.buf.get()), protocol_fixture("lob_write_req_short.hex"));
    }
    {
        World w(0, 1);
        ASSERT_EQ(zpi_req_lob_trunc(w.loc.get(), w.buf.get(), 10, 1), 70000);
        EXPECT_EQ(sent_bytes(w.buf.get()), protocol_fixture("lob_trunc_req_long.hex"));
    }
}

/* Each request for each pair of flags: only length and read drop the row
   reference; every request without long lengths that carries a row id ends
   with the trailer. */
TEST(LobRequests, BodiesForEachFlagPair)
{
    // The order matters: the value of an operation is also the index into the command codes below.
    enum Op { Len, Read, Write, Trunc };
    struct Case {
        Op op;
        uint8_t row_ref, long_len, clob;
        std::string body;
    };
    // The row reference is table id, column id and row id. Write and truncate carry it whole; for
    // length it is there or absent as one block.
    const std::string rr = lob_cat({"34333231 4241", kRowId});
    // A read names the table and column even without row references. Only the row id at its end
    // depends on the flag.
    const std::string read_head = lob_cat({"34333231 4241", kHead, "2221 26252423"});
    const std::string write_head = lob_cat({kHead, "2221 26252423"});
    // Positions and lengths take 4 bytes without long lengths and 8 with them: offset 7 is
    // 07000000 or 0700000000000000. The last number of a read is the piece asked for, 00200000 or
    // 8192 characters for a CLOB and 00800000 or 32768 bytes for a BLOB. In a write the second
    // byte is 02, because the piece is last but not first.
    const Case cases[] = {
        {Len, 0, 0, 0, lob_cat({"00", kHead})},
        {Len, 0, 1, 1, lob_cat({"01", kHead})},
        {Len, 1, 0, 1, lob_cat({"01", kHead, rr, kTrailer})},
        {Len, 1, 1, 0, lob_cat({"00", kHead, rr})},
        {Read, 0, 0, 1, lob_cat({"01", read_head, "61000000 07000000 00200000"})},
        {Read, 0, 1, 0, lob_cat({"00", read_head, "6100000000000000 0700000000000000 00800000"})},
        {Read, 1, 0, 1, lob_cat({"01", read_head, "61000000 07000000 00200000", kRowId, kTrailer})},
        {Read, 1, 1, 1,
         lob_cat({"01", read_head, "6100000000000000 0700000000000000 00200000", kRowId})},
        {Write, 0, 0, 1, lob_cat({"01 02", write_head, "61000000", rr, "07000000 02000000 7879", kTrailer})},
        {Write, 1, 1, 0,
         lob_cat({"00 02", write_head, "6100000000000000", rr, "0700000000000000 02000000 7879"})},
        {Trunc, 0, 0, 0, lob_cat({"00", kHead, rr, "07000000", kTrailer})},
        {Trunc, 1, 1, 1, lob_cat({"01", kHead, rr, "0700000000000000"})},
    };
    const uint16_t codes[] = {CMD_GET_LOB_LEN, CMD_GET_LOB_DATA, CMD_SET_LOB_DATA, CMD_LOB_TRUNCATE};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.op << " rr " << int(c.row_ref) << " long "
                                        << int(c.long_len));
        World w(c.row_ref, c.long_len);
        const uint8_t data[] = {'x', 'y'};
        int32_t rc = 0;
        switch (c.op) {
        case Len: rc = zpi_req_get_lob_len(w.loc.get(), w.buf.get(), c.clob); break;
        case Read: rc = zpi_req_read_lob(w.loc.get(), w.buf.get(), 7, c.clob); break;
        case Write: rc = zpi_req_lob_write(w.loc.get(), w.buf.get(), 0, 1, 7, data, 2, c.clob); break;
        case Trunc: rc = zpi_req_lob_trunc(w.loc.get(), w.buf.get(), 7, c.clob); break;
        }
        ASSERT_EQ(rc, 70000);
        // The comparison covers the entire body, so an extra or missing trailer fails as surely as
        // a wrong field.
        EXPECT_EQ(w.body(), lob_hex(c.body));
        const uint8_t* h = msgbuf_req_hdr(w.buf.get());
        EXPECT_EQ(msg_get_u16(h + MSG_HDR_CMD), codes[c.op]);
        EXPECT_EQ(msg_get_u32(h + MSG_HDR_BLEN), w.body().size());
        // A BFILE read shares its command code with the LOB read and is told apart by this header
        // byte, so it must be 0 here.
        EXPECT_EQ(h[MSG_LOB_READ_KIND], 0);
    }
}

/* Length and read take the flags of the locator's server; write and
   truncate those of the primary. */
TEST(LobRequests, SessionOfTheLocatorsServer)
{
    World w(0, 0);
    // The standby gets both flags and the primary has neither, so the form of each request shows
    // whose session it took.
    w.standby.key.lob_row_ref = 1;
    w.standby.key.lob_long_len = 1;
    w.con->standby = &w.standby;
    w.loc->svr_idx = 1;
    ASSERT_EQ(zpi_req_get_lob_len(w.loc.get(), w.buf.get(), 0), 70000);
    // The standby's flags give the form with the row reference and, because of the long lengths,
    // without a trailer.
    EXPECT_EQ(w.body(), lob_hex(lob_cat({"00", kHead, "34333231 4241", kRowId})));
    // The locator still points to the standby, yet this body has a 4-byte length and the trailer,
    // as the primary's flags ask. The new request replaces the earlier one in the buffer.
    ASSERT_EQ(zpi_req_lob_trunc(w.loc.get(), w.buf.get(), 1, 0), 70000);
    EXPECT_EQ(w.body(), lob_hex(lob_cat({"00", kHead, "34333231 4241", kRowId, "01000000", kTrailer})));
}

/* Below protocol 9 the row id travels as the old 8-byte word; a row id that
   has no such form stops the request before anything is written. */
TEST(LobRequests, OldRowIdForm)
{
    World w(1, 1, 8);
    // The number 0x1234 and row 5 pack into the word 0x1234000000000005, which is sent low byte
    // first as 0500000000003412.
    const uint8_t bin[12] = {0, 0, 0, 0, 0x12, 0x34, 0, 0, 0, 0, 0, 5};
    memcpy(w.loc->info.row_id, bin, 12);
    ASSERT_EQ(zpi_req_get_lob_len(w.loc.get(), w.buf.get(), 0), 70000);
    EXPECT_EQ(w.body(), lob_hex(lob_cat({"00", kHead, "34333231 4241 0500000000003412"})));

    // With all bits set the numbers exceed what the old word can hold, so the conversion fails.
    memset(w.loc->info.row_id, 0xFF, 12);
    // The reset gives a known empty message, so the comparison after the four refusals shows that
    // none of them wrote a part.
    msgbuf_reset(w.buf.get());
    const Bytes before = sent_bytes(w.buf.get());
    const uint8_t data[] = {1};
    EXPECT_EQ(zpi_req_get_lob_len(w.loc.get(), w.buf.get(), 0), -70100);
    EXPECT_EQ(zpi_req_read_lob(w.loc.get(), w.buf.get(), 0, 0), -70100);
    EXPECT_EQ(zpi_req_lob_write(w.loc.get(), w.buf.get(), 1, 1, 0, data, 1, 0), -70100);
    EXPECT_EQ(zpi_req_lob_trunc(w.loc.get(), w.buf.get(), 0, 0), -70100);
    EXPECT_EQ(sent_bytes(w.buf.get()), before);

    /* Without row references length and read need no row id at all. */
    w.con->primary->key.lob_row_ref = 0;
    EXPECT_EQ(zpi_req_get_lob_len(w.loc.get(), w.buf.get(), 0), 70000);
    EXPECT_EQ(zpi_req_read_lob(w.loc.get(), w.buf.get(), 0, 0), 70000);
}

TEST(LobRequests, BfileRead)
{
    Con con;
    auto bfile = std::make_unique<zpi_bfile_locator>();
    zpi_init_bfile(con.get(), bfile.get());
    // The names are stored with a closing zero byte, but the request carries each as a 2-byte
    // length and its characters without that byte.
    strcpy(bfile->dir_name, "D1");
    strcpy(bfile->file_name, "f.txt");
    bfile->bfile_id = 0x0A0B0C0D;
    RecvBuf buf;
    // This writer reports success as 0, unlike the LOB requests with their 70000.
    ASSERT_EQ(zpi_req_read_bfile(bfile.get(), buf.get(), 0x10, 31616, 0), 0);
    // After the leading byte come the offset 0x10 in 8 bytes, the size 31616 as 807b0000, the
    // names "D1" and "f.txt" with lengths 2 and 5, and the file's id.
    const Bytes all = sent_bytes(buf.get());
    EXPECT_EQ(Bytes(all.begin() + 64, all.end()),
              lob_hex("00 1000000000000000 807b0000 0200 4431 0500 662e747874 0d0c0b0a"));
    EXPECT_EQ(msg_get_u16(all.data() + MSG_HDR_CMD), CMD_GET_LOB_DATA);
    EXPECT_EQ(all[MSG_LOB_READ_KIND], 1);
    zpi_deinit_diag(&bfile->diag);
}

// Builds a successful answer from the hex of its body. Tests that need an error or the code 100
// set it on an Answer themselves.
Answer lob_ok_answer(const std::string& body)
{
    Answer a;
    for (uint8_t b : lob_hex(body))
        a.u8(b);
    return a.finish();
}

TEST(LobAnswers, Length)
{
    World w(0, 0);
    // A 4-byte length is signed, so all ones must become -1 in the 64-bit field and not
    // 4294967295.
    w.answer(lob_ok_answer("ffffffff").b);
    ASSERT_EQ(zpi_resp_get_lob_len(w.loc.get(), w.buf.get()), 0);
    EXPECT_EQ(w.loc->info.length, -1);
    EXPECT_EQ(w.loc->len_known, 1);

    World l(0, 1);
    // The eight bytes are read low byte first, so the 01 in the fifth place stands for 2 to the
    // power of 32.
    l.answer(lob_ok_answer("0000000001000000").b);
    ASSERT_EQ(zpi_resp_get_lob_len(l.loc.get(), l.buf.get()), 0);
    EXPECT_EQ(l.loc->info.length, 0x100000000ll);

    /* Four bytes where eight are due. */
    World s(0, 1);
    s.answer(lob_ok_answer("00000001").b);
    EXPECT_EQ(zpi_resp_get_lob_len(s.loc.get(), s.buf.get()), -1);
    EXPECT_EQ(s.code(1), -70101);
    // A refused answer must not make the length known, or callers would take a stale figure for a
    // real one.
    EXPECT_EQ(s.loc->len_known, 0);
}

TEST(LobAnswers, ReadPiece)
{
    World w(0, 0);
    w.answer(protocol_fixture("lob_read_ans_short.hex"));
    int32_t trailing = 0;
    ASSERT_EQ(zpi_resp_read_lob(w.loc.get(), w.buf.get(), &trailing), 0);
    // Four bytes behind the data are handed out as a number of their own and do not count in
    // data_len.
    EXPECT_EQ(trailing, 42);
    const zpi_lob_info& i = w.loc->info;
    EXPECT_EQ(i.last_piece, 0);
    EXPECT_EQ(i.data_len, 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(i.data), 3), "abc");
    // The ids are read low byte first: the bytes 31 32 make 0x3231.
    EXPECT_EQ(i.cur_addr_file, 0x3231);
    EXPECT_EQ(i.cur_addr_page, 0x33343536u);
    EXPECT_EQ(w.loc->cont_pos, -1);

    /* Ending right behind the data: no trailing value. */
    World l(0, 1);
    // The fields are the last-piece flag, a data length of 0, the current address in 2 and 4
    // bytes, and the next position 9 in 8 bytes because of the long lengths. An empty last piece
    // is a valid answer.
    l.answer(lob_ok_answer("01 00000000 3132 36353433 0900000000000000").b);
    // The earlier 42 is cleared so that the -1 below must come from this call.
    trailing = 0;
    ASSERT_EQ(zpi_resp_read_lob(l.loc.get(), l.buf.get(), &trailing), 0);
    EXPECT_EQ(trailing, -1);
    EXPECT_EQ(l.loc->info.last_piece, 1);
    EXPECT_EQ(l.loc->info.data_len, 0);
    EXPECT_EQ(l.loc->cont_pos, 9);
}

TEST(LobAnswers, ReadFullPieceAndLimits)
{
    World w(0, 0);
    Answer a;
    // In front of the data stand 15 bytes: the flag, the length, the address and a 4-byte
    // position. Together with the header the message is larger than the receive area.
    a.u8(0).u32(32768).u16(1).u32(2).u32(3).fill(32768, 'q').finish();
    Bytes big = a.b;
    /* The receive area holds 32 KiB: hand the reader a heap answer. */
    w.buf->recv = big.data();
    w.buf->recv_len = static_cast<uint32_t>(big.size());
    int32_t trailing = 0;
    ASSERT_EQ(zpi_resp_read_lob(w.loc.get(), w.buf.get(), &trailing), 0);
    EXPECT_EQ(w.loc->info.data_len, 32768);
    EXPECT_EQ(w.loc->info.data[32767], 'q');

    /* One byte over the piece limit, and a length past the message: both
       refused, the locator untouched. */
    big[65] = 0x01;
    big[66] = 0x80;
    // The marker 5 shows whether the refused answer touched the locator; the successful read
    // before had left 32768.
    w.loc->info.data_len = 5;
    EXPECT_EQ(zpi_resp_read_lob(w.loc.get(), w.buf.get(), &trailing), -1);
    EXPECT_EQ(w.code(1), -70101);
    EXPECT_EQ(w.loc->info.data_len, 5);
    // The vector is destroyed before the buffer, so the buffer gets its own area back and does not
    // keep a pointer to freed memory.
    w.buf->recv = w.buf->recv_area;

    World p(0, 0);
    // The answer claims five bytes of data and brings two. The read position must stay at its
    // starting value.
    p.answer(lob_ok_answer("00 05000000 3132 36353433 01000000 6162").b);
    EXPECT_EQ(zpi_resp_read_lob(p.loc.get(), p.buf.get(), &trailing), -1);
    EXPECT_EQ(p.code(1), -70101);
    EXPECT_EQ(p.loc->cont_pos, 0x61);
}

TEST(LobAnswers, ReadNothingLeftChangesNothing)
{
    World w(0, 0);
    Answer a;
    // Code 100 is not an error: it is returned as it is, leaves no record, and only the trailing
    // value is set, to -1.
    a.rcode(100).finish();
    w.answer(a.b);
    w.loc->info.data_len = 7;
    int32_t trailing = 0;
    EXPECT_EQ(zpi_resp_read_lob(w.loc.get(), w.buf.get(), &trailing), 100);
    EXPECT_EQ(trailing, -1);
    EXPECT_EQ(w.loc->info.data_len, 7);
    EXPECT_EQ(w.loc->cont_pos, 0x61);
    EXPECT_EQ(w.loc->diag.count, 0);
}

TEST(LobAnswers, ServerError)
{
    World w(0, 0);
    Answer a;
    a.rcode(-2106).err_block("", "", "", "no such LOB").finish();
    w.answer(a.b);
    // The count starts at 9 so that a reader which stored something before it saw the error would
    // be caught.
    uint32_t count = 9;
    // The return value is a plain -1; the server's code -2106 and its text go into the
    // diagnostics.
    EXPECT_EQ(zpi_resp_lob_write(w.loc.get(), w.buf.get(), &count), -1);
    EXPECT_EQ(count, 9u);
    EXPECT_EQ(w.code(1), -2106);
    EXPECT_EQ(std::string(zpi_get_diag_nth_rec(&w.loc->diag, 1)->text), "no such LOB");
}

TEST(LobAnswers, WriteStoresIdsAndStorage)
{
    World w(0, 1);
    // A nonzero offset is put in first to show that the answer sets it back to 0 with the new
    // current address.
    w.loc->info.cur_off = 9;
    w.answer(protocol_fixture("lob_write_ans_long.hex"));
    uint32_t count = 0;
    ASSERT_EQ(zpi_resp_lob_write(w.loc.get(), w.buf.get(), &count), 0);
    const zpi_lob_info& i = w.loc->info;
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(i.lob_id, 0x1112131415161718);
    EXPECT_EQ(i.storage, 1);
    EXPECT_EQ(i.head_addr_page_hi, 2);
    EXPECT_EQ(i.head_addr_page, 3u);
    EXPECT_EQ(i.cur_addr_file, 4);
    EXPECT_EQ(i.cur_addr_page, 5u);
    EXPECT_EQ(i.cur_off, 0);
    EXPECT_EQ(w.loc->cont_pos, 7);

    World o(0, 0);
    // The fields are the count written, the LOB id, the head address, the current address and the
    // next position, 30 bytes with short lengths. The last field is signed, so all ones give -1.
    o.answer(lob_ok_answer("01000000 1817161514131211 0100 0200 03000000 0400 05000000 ffffffff").b);
    ASSERT_EQ(zpi_resp_lob_write(o.loc.get(), o.buf.get(), &count), 0);
    EXPECT_EQ(o.loc->info.storage, 2);
    EXPECT_EQ(o.loc->cont_pos, -1);
}

TEST(LobAnswers, Truncate)
{
    World w(0, 0);
    w.loc->info.cur_off = 3;
    // Cleared to show that a truncate makes the length known by itself, without a length request.
    w.loc->len_known = 0;
    // A 4-byte new length and the 8-byte LOB id make up the answer. No address comes with it.
    w.answer(lob_ok_answer("ffffffff 0100000000000000").b);
    int64_t len = 0;
    ASSERT_EQ(zpi_resp_lob_trunc(w.loc.get(), w.buf.get(), &len), 0);
    EXPECT_EQ(len, -1);
    const zpi_lob_info& i = w.loc->info;
    EXPECT_EQ(i.lob_id, 1);
    // The current address is taken from the head kept in the locator: cur_addr_file gets
    // head_addr_page_hi and cur_addr_page gets head_addr_page.
    EXPECT_EQ(i.cur_addr_file, 0x1314);
    EXPECT_EQ(i.cur_addr_page, 0x15161718u);
    EXPECT_EQ(i.cur_off, 0);
    EXPECT_EQ(w.loc->len_known, 1);
    EXPECT_EQ(w.loc->cont_pos, 0);

    World l(1, 1);
    // With long lengths the new length takes 8 bytes, so the answer is 16 bytes long.
    l.answer(lob_ok_answer("0a00000000000000 0200000000000000").b);
    ASSERT_EQ(zpi_resp_lob_trunc(l.loc.get(), l.buf.get(), &len), 0);
    EXPECT_EQ(len, 10);
    EXPECT_EQ(l.loc->info.length, 10);
}

TEST(LobAnswers, BfileRead)
{
    Con con;
    auto bfile = std::make_unique<zpi_bfile_locator>();
    zpi_init_bfile(con.get(), bfile.get());
    RecvBuf buf;
    uint8_t out[8] = {};
    // Both counts start at 5 so that the zeros expected for code 100 must have been written by the
    // reader.
    int64_t read = 5, stored = 5;
    uint8_t end = 0;

    Answer done;
    done.rcode(100).finish();
    buf.load(done.b);
    EXPECT_EQ(zpi_resp_read_bfile(bfile.get(), buf.get(), out, 4, &read, &stored, &end), 100);
    EXPECT_EQ(end, 1);
    EXPECT_EQ(read, 0);
    EXPECT_EQ(stored, 0);

    // The answer holds the end flag, a 4-byte length and the data. Four bytes exactly fill the
    // room given, which is still allowed.
    buf.load(lob_ok_answer("01 04000000 77787980").b);
    // The earlier call left 1 here, so it is cleared to make the next check tell something.
    end = 0;
    ASSERT_EQ(zpi_resp_read_bfile(bfile.get(), buf.get(), out, 4, &read, &stored, &end), 0);
    EXPECT_EQ(end, 1);
    EXPECT_EQ(read, 4);
    EXPECT_EQ(stored, 4);
    EXPECT_EQ(Bytes(out, out + 4), lob_hex("77787980"));

    /* More data than the caller has room for. */
    buf.load(lob_ok_answer("00 05000000 7778798081").b);
    EXPECT_EQ(zpi_resp_read_bfile(bfile.get(), buf.get(), out, 4, &read, &stored, &end), -1);
    EXPECT_EQ(zpi_get_diag_nth_rec(&bfile->diag, 1)->code, -70101);
    zpi_diag_clear(&bfile->diag);
    zpi_deinit_diag(&bfile->diag);
}

/* The validators, one table: command, long lengths of the answering
   session, its server index, a BFILE read, the answer, the verdict. */
TEST(LobValidators, MalformedAnswers)
{
    // The field svr says which server the answer comes from, and long_len is set on that server's
    // session. The field want is 70000 for an accepted answer and -70101 for a refused one.
    struct Case {
        const char* what;
        uint16_t cmd;
        uint8_t long_len;
        int32_t svr;
        uint8_t bfile;
        Bytes answer;
        int32_t want;
    };
    // The bodies of zeros test the size alone, as a zero in a field is acceptable there.
    auto body = [](size_t n) { return Answer().fill(n, 0).finish().b; };
    // The fixed part is 15 bytes with short lengths and 19 with long ones. The stated data length
    // is n, and extra adds bytes behind the data that the length does not count.
    auto piece = [](uint32_t n, size_t extra, uint8_t long_len) {
        Answer a;
        a.u8(0).u32(n).u16(0).u32(0).fill(long_len ? 8 : 4, 0).fill(n + extra, 'd');
        return a.finish().b;
    };
    Answer none;
    none.rcode(100).finish();
    Answer err;
    err.rcode(-1).err_block("", "", "", "x").finish();
    Answer broken_err;
    broken_err.rcode(-1).u32(90).finish();
    // The length says three bytes and two follow.
    Answer bfile_short;
    bfile_short.u8(0).u32(3).raw("ab").finish();
    // Many cases come in pairs that differ by one byte around the smallest size, such as 34 and 33
    // for a long write. Behind a read piece just 0 or 4 extra bytes pass. A short-length piece of
    // 4 bytes is 19 bytes in all, which a long-length session takes up with the fixed part, so no
    // data is left. The 16-byte truncate accepted from the primary is refused from the standby.
    const Case cases[] = {
        {"length 8 bytes", CMD_GET_LOB_LEN, 1, 0, 0, body(8), 70000},
        {"length 7 bytes", CMD_GET_LOB_LEN, 1, 0, 0, body(7), -70101},
        {"length 4 bytes, short lengths", CMD_GET_LOB_LEN, 0, 0, 0, body(4), 70000},
        {"length 3 bytes", CMD_GET_LOB_LEN, 0, 0, 0, body(3), -70101},
        {"length, error block", CMD_GET_LOB_LEN, 0, 0, 0, err.b, 70000},
        {"length, broken error block", CMD_GET_LOB_LEN, 0, 0, 0, broken_err.b, -70101},
        {"write 34", CMD_SET_LOB_DATA, 1, 0, 0, body(34), 70000},
        {"write 33", CMD_SET_LOB_DATA, 1, 0, 0, body(33), -70101},
        {"write 30 short", CMD_SET_LOB_DATA, 0, 0, 0, body(30), 70000},
        {"write 29 short", CMD_SET_LOB_DATA, 0, 0, 0, body(29), -70101},
        {"truncate 16", CMD_LOB_TRUNCATE, 1, 0, 0, body(16), 70000},
        {"truncate 15", CMD_LOB_TRUNCATE, 1, 0, 0, body(15), -70101},
        {"truncate 12 short", CMD_LOB_TRUNCATE, 0, 0, 0, body(12), 70000},
        {"truncate from the standby", CMD_LOB_TRUNCATE, 1, 1, 0, body(16), -70101},
        {"read, nothing left", CMD_GET_LOB_DATA, 0, 0, 0, none.b, 70000},
        {"read piece", CMD_GET_LOB_DATA, 1, 0, 0, piece(100, 0, 1), 70000},
        {"read piece and i32", CMD_GET_LOB_DATA, 1, 0, 0, piece(100, 4, 1), 70000},
        {"read piece, 2 stray bytes", CMD_GET_LOB_DATA, 1, 0, 0, piece(100, 2, 1), -70101},
        {"read piece, 5 extra", CMD_GET_LOB_DATA, 0, 0, 0, piece(100, 5, 0), -70101},
        {"read piece short lengths", CMD_GET_LOB_DATA, 0, 0, 0, piece(0, 0, 0), 70000},
        {"read short lengths against long", CMD_GET_LOB_DATA, 1, 0, 0, piece(4, 0, 0), -70101},
        {"read 10 bytes", CMD_GET_LOB_DATA, 0, 0, 0, body(10), -70101},
        {"read, standby long", CMD_GET_LOB_DATA, 0, 1, 0, piece(1, 0, 1), 70000},
        {"read over 32 KiB", CMD_GET_LOB_DATA, 0, 0, 0,
         Answer().u8(0).u32(32769).fill(10, 0).finish().b, -70101},
        {"bfile data", CMD_GET_LOB_DATA, 0, 0, 1, Answer().u8(1).u32(2).raw("ab").finish().b,
         70000},
        {"bfile short", CMD_GET_LOB_DATA, 0, 0, 1, bfile_short.b, -70101},
        {"bfile 4 bytes", CMD_GET_LOB_DATA, 0, 0, 1, body(4), -70101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w(0, 0);
        // For answers of the primary the standby keeps long lengths, so a short-length case would
        // be misjudged if the flag came from the wrong session.
        w.standby.key.lob_long_len = 1;
        w.con->standby = &w.standby;
        w.con->primary->key.lob_long_len = c.svr == 0 ? c.long_len : 0;
        if (c.svr == 1)
            w.standby.key.lob_long_len = c.long_len;
        /* The request still lies in the send area when its answer comes. */
        msgbuf_req_hdr(w.buf.get())[MSG_LOB_READ_KIND] = c.bfile;
        // The cases are constant, while the buffer wants memory it could write to, so each turn
        // works on a copy.
        Bytes big = c.answer;
        w.buf->recv = big.data();
        w.buf->recv_len = static_cast<uint32_t>(big.size());
        w.buf->svr_index = c.svr;
        EXPECT_EQ(zpi_msg_validate(c.cmd, w.buf.get(), w.con.get()), c.want);
        // The copy ends with this turn, so the buffer returns to its own area and an empty length
        // before that.
        w.buf->recv = w.buf->recv_area;
        w.buf->recv_len = 0;
    }
}

}  // namespace
