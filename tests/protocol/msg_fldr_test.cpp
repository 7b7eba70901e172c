/* The fast loader's exchanges: requests against the hand-written golden
   messages, name conversion limits, answers read into the caller's
   buffers within their capacity, and the malformed answers the three
   validators refuse. */
#include "protocol/msg_fldr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client/zpi_type_maps.h"
#include "conv_builders.h"
#include "hex_fixture.h"
#include "protocol/msg_err.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_validate.h"
#include "protocol/msg_write.h"
#include "proto_fixture.h"

namespace {

using proto_test::Answer;
using proto_test::hex_answer;
using proto_test::spaced_hex;
using proto_test::Area;
using proto_test::Con;
using proto_test::RecvBuf;
using proto_test::sent_bytes;
using Bytes = std::vector<uint8_t>;
using ziz_test::protocol_fixture;

// Gives the values behind fldr_set_req_list.hex. They differ from one another, so two swapped
// fields change the message, and 0x80 shows whether a byte is widened with its sign. A change here
// needs the same change in the file.
zpi_fldr_settings fldr_golden_settings()
{
    zpi_fldr_settings set{};
    for (int i = 0; i < 10; i++)
        set.s[i] = i + 1;
    set.w[0] = 11;
    set.w[1] = 12;
    set.b[0] = 13;
    set.b[1] = 0x80;
    set.b[2] = 15;
    return set;
}

// Gives the code of the newest record, or 0 if there is none. Records are numbered from 1, so the
// count is also the number of the last one, and a test can share one connection over several
// failures.
int32_t fldr_last_code(Con& con)
{
    const int32_t n = con->diag.count;
    return n > 0 ? zpi_get_diag_nth_rec(&con->diag, n)->code : 0;
}

uint16_t fldr_cmd(msgbuf* buf) { return msg_get_u16(msgbuf_req_hdr(buf) + MSG_HDR_CMD); }

TEST(FldrRequests, MatchTheGoldenMessages)
{
    Con con;
    RecvBuf buf;
    ASSERT_EQ(zpi_req_fldr_get_tab_info(con.get(), buf.get(), "SYSDBA", "T1", 1, 0, 7), 0);
    EXPECT_EQ(sent_bytes(buf.get()), protocol_fixture("fldr_tab_info_req.hex"));
    EXPECT_EQ(buf->svr_index, 0);

    const zpi_fldr_settings set = fldr_golden_settings();
    // A count word of 1, low byte first, and nine bytes of item data.
    const Bytes items = spaced_hex("01000000 313233343536373839");
    // The length word counts itself: 4 bytes of length and 2 of data make 6.
    const Bytes extra = spaced_hex("06000000 7a7a");
    const uint8_t list[] = {'a', 'b', 'c', 'd', 'e', 'f'};
    ASSERT_EQ(zpi_req_fldr_set2(con.get(), buf.get(), "S", "T1", "X", &set, list, 1,
                                items.data(), extra.data()),
              0);
    const Bytes golden = protocol_fixture("fldr_set_req_list.hex");
    ASSERT_EQ(sent_bytes(buf.get()), golden);

    /* Without an item block the body ends after the two byte options;
       without the extra block, after the item block. */
    ASSERT_EQ(zpi_req_fldr_set2(con.get(), buf.get(), "S", "T1", "X", &set, list, 1, nullptr,
                                nullptr),
              0);
    // The 12 bytes are the three names with their 2-byte lengths, 3 + 4 + 3, and the two options.
    // The call still passes a list, but without an item block it is not sent.
    Bytes bare(golden.begin(), golden.begin() + 64 + 12);
    // The copied header still carries the full body length of 39, so it has to be set before the
    // comparison.
    msg_put_u32(bare.data() + MSG_HDR_BLEN, 12);
    EXPECT_EQ(sent_bytes(buf.get()), bare);
    ASSERT_EQ(zpi_req_fldr_set2(con.get(), buf.get(), "S", "T1", "X", &set, list, 1,
                                items.data(), nullptr),
              0);
    // The extra block is the last part of the body, so dropping six bytes from the end removes it
    // and nothing else.
    Bytes no_extra(golden.begin(), golden.end() - 6);
    msg_put_u32(no_extra.data() + MSG_HDR_BLEN, 39 - 6);
    EXPECT_EQ(sent_bytes(buf.get()), no_extra);

    /* The huge-subtable form keeps byte 40 to setting 6 alone. */
    ASSERT_EQ(zpi_req_fldr_set_huge_sub(con.get(), buf.get(), "S", "T1", &set), 0);
    const Bytes huge = sent_bytes(buf.get());
    EXPECT_EQ(fldr_cmd(buf.get()), CMD_FLDR_SET_HUGE_SUB);
    EXPECT_EQ(msg_get_u32(huge.data() + 40), 6u);
    // The header is compared on both sides of the word at 40, which was checked by itself just
    // above. All other settings must keep their places in both forms.
    EXPECT_EQ(Bytes(huge.begin() + 20, huge.begin() + 40), Bytes(golden.begin() + 20, golden.begin() + 40));
    EXPECT_EQ(Bytes(huge.begin() + 44, huge.begin() + 64), Bytes(golden.begin() + 44, golden.begin() + 64));
    // The body holds the schema and table names alone; this form has no third name, options or
    // list.
    EXPECT_EQ(Bytes(huge.begin() + 64, huge.end()), spaced_hex("0100 53 0200 5431"));

    // Bytes 9 to 12 read 0x7FFFFFFE, low byte first. Adding the two data bytes gives 0x80000000,
    // one past the largest signed 32-bit value, so the wide command is needed although the image
    // is short.
    const uint8_t image[21] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xfe, 0xff, 0xff, 0x7f,
                               0x0e, 0x0f, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
    ASSERT_EQ(zpi_req_fldr_lob_put(buf.get(), "S", 1, "T", 1, 3, image, 1,
                                   reinterpret_cast<const uint8_t*>("hi"), 2),
              0);
    EXPECT_EQ(sent_bytes(buf.get()), protocol_fixture("fldr_lob_put_req_wide.hex"));
}

// Two choices hang on the word at byte 9. All ones mean an image of 29 bytes, another value one of
// 21. The short command serves if the image is short and the word plus the data length stays
// within 0x7FFFFFFF; otherwise the wide one is used.
TEST(FldrRequests, LobPutPicksTheCommandByTheImage)
{
    struct Case {
        uint32_t word;
        uint32_t data_len;
        uint16_t cmd;
        uint32_t image_len;
    };
    // The limit lies between the second and third case: 0x7FFFFFFD + 2 is 0x7FFFFFFF and keeps the
    // short command, 0x7FFFFFFE + 2 is 0x80000000 and does not. In the fifth, 0xFFFFFFFE + 4 would
    // be 2 in 32 bits and wrongly pick the short command, so the sum needs a wider type.
    const Case cases[] = {
        {0xFFFFFFFFu, 4, CMD_FLDR_LOB_PUT2, 29},
        {0x7FFFFFFDu, 2, CMD_FLDR_LOB_PUT, 21},
        {0x7FFFFFFEu, 2, CMD_FLDR_LOB_PUT2, 21},
        {0x80000000u, 0, CMD_FLDR_LOB_PUT2, 21},
        {0xFFFFFFFEu, 4, CMD_FLDR_LOB_PUT2, 21}, /* wraps in 32 bits */
        {0, 0, CMD_FLDR_LOB_PUT, 21},
    };
    RecvBuf buf;
    const uint8_t data[4] = {9, 9, 9, 9};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // Has room for the long form, and each byte has its own value, so an image copied from the
        // wrong offset is noticed. The word at 9 is written over the pattern afterwards.
        uint8_t image[29];
        for (int i = 0; i < 29; i++)
            image[i] = static_cast<uint8_t>(0x40 + i);
        msg_put_u32(image + 9, c.word);
        // A null name with length 0 is allowed and goes out as a length of 0 with no bytes. Names
        // have 4-byte lengths in this request, where the other loader requests checked here use
        // 2-byte ones.
        ASSERT_EQ(zpi_req_fldr_lob_put(buf.get(), "AB", 2, nullptr, 0, 7, image, 0, data,
                                       c.data_len),
                  0);
        EXPECT_EQ(fldr_cmd(buf.get()), c.cmd);
        const Bytes sent = sent_bytes(buf.get());
        /* 4 + 2, 4 + 0, the u16, the image, the flag, the length, the data. */
        ASSERT_EQ(sent.size(), 64u + 6 + 4 + 2 + c.image_len + 1 + 4 + c.data_len);
        // The image starts at 64 + 6 + 4 + 2 = 76, whatever its length. What follows it moves by
        // eight bytes between the two forms, which is why the next offset is built from image_len.
        EXPECT_EQ(Bytes(sent.begin() + 76, sent.begin() + 76 + c.image_len),
                  Bytes(image, image + c.image_len));
        EXPECT_EQ(msg_get_u32(sent.data() + 76 + c.image_len + 1), c.data_len);
    }
}

// The limit is 2,048 bytes for a name. A failing request returns -1 and adds a record whose code
// tells which argument was at fault: -70062 or -70063 for names, -70084 for the item and extra
// blocks.
TEST(FldrRequests, NamesThatDoNotConvertStopTheRequest)
{
    Con con;
    RecvBuf buf;
    const std::string fits(2048, 'n');
    const std::string over(2049, 'n');
    ASSERT_EQ(zpi_req_fldr_get_col_info(con.get(), buf.get(), fits.c_str(), "T"), 0);
    // A 2-byte length and 2,048 bytes for the schema, then 2 + 1 for the table. No terminators are
    // sent.
    EXPECT_EQ(sent_bytes(buf.get()).size(), 64u + 2 + 2048 + 2 + 1);

    struct Case {
        const char* what;
        int32_t code;
        // Held as a function so that the call runs inside the loop, under its own trace, and its
        // record is the newest when the code is checked.
        std::function<int32_t()> call;
    };
    const zpi_fldr_settings set{};
    const Case cases[] = {
        {"schema", -70062,
         [&] { return zpi_req_fldr_get_tab_info(con.get(), buf.get(), over.c_str(), "T", 0, 0, 0); }},
        {"table", -70063,
         [&] { return zpi_req_fldr_get_index_info(con.get(), buf.get(), "S", over.c_str(), 0, 0, 0); }},
        {"third name", -70062,
         [&] {
             return zpi_req_fldr_set2(con.get(), buf.get(), "S", "T", over.c_str(), &set, nullptr,
                                      0, nullptr, nullptr);
         }},
        {"second function name", -70063,
         [&] {
             // Function names come with explicit lengths instead of terminators. 2,049 still fits
             // the uint16_t, so the cast does not change the value that the limit is tested with.
             return zpi_req_fldr_col_fun_info(con.get(), buf.get(), 1, "F", 1, over.data(),
                                              static_cast<uint16_t>(over.size()));
         }},
        {"negative item count", -70084,
         [&] {
             // The count is read as a signed number, so four 0xFF bytes are -1 and not some four
             // thousand million items.
             const uint8_t items[] = {0xFF, 0xFF, 0xFF, 0xFF};
             return zpi_req_fldr_set2(con.get(), buf.get(), "S", "T", "X", &set, nullptr, 0, items,
                                      nullptr);
         }},
        {"extra block shorter than its length word", -70084,
         [&] {
             const uint8_t items[] = {0, 0, 0, 0};
             // As the length word counts itself, 4 is the least it can hold. Taking 3 for a length
             // would leave -1 bytes of data.
             const uint8_t extra[] = {3, 0, 0, 0};
             return zpi_req_fldr_set2(con.get(), buf.get(), "S", "T", "X", &set, nullptr, 0, items,
                                      extra);
         }},
        {"identity table", -70063,
         [&] { return zpi_req_fldr_fresh_identity(con.get(), buf.get(), "S", over.c_str(), 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), -1);
        EXPECT_EQ(fldr_last_code(con), c.code);
    }

    /* Client UTF-8, server GBK: 683 three-byte characters (2,049 bytes)
       become 1,366 bytes and go; a broken sequence does not. */
    con->cnvt_info.client_code = PG_UTF8;
    con->cnvt_info.cnvt_to_svr = ZPI_CNVT_UTF8_TO_LOCAL;
    std::string wide;
    for (int i = 0; i < 683; i++)
        wide += "\xe4\xb8\xad";
    ASSERT_EQ(zpi_req_fldr_get_mpp_info(con.get(), buf.get(), wide.c_str(), "T", 5, 1, 2), 0);
    const Bytes sent = sent_bytes(buf.get());
    EXPECT_EQ(msg_get_u16(sent.data() + 64), 1366);
    EXPECT_EQ(Bytes(sent.begin() + 66, sent.begin() + 68), spaced_hex("d6d0"));
    // The 5 goes to the body behind the table name, while the last two arguments go to header
    // bytes 20 and 21.
    EXPECT_EQ(Bytes(sent.end() - 4, sent.end()), spaced_hex("0100 54 05"));
    EXPECT_EQ(sent[20], 1);
    EXPECT_EQ(sent[21], 2);
    // Two of the three bytes of a character. The request must fail with the schema's code instead
    // of sending a shortened name.
    EXPECT_EQ(zpi_req_fldr_get_tab_info(con.get(), buf.get(), "\xe4\xb8", "T", 0, 0, 0), -1);
    EXPECT_EQ(fldr_last_code(con), -70062);
}

// These requests take the caller's bytes as they are: no connection is passed, so no name or text
// is converted. Each puts its number at header byte 20, but the width differs, four bytes for the
// insert and clear requests and two for the huge-subtable one.
TEST(FldrRequests, BodiesOfTheCallersBytes)
{
    RecvBuf buf;
    const uint8_t data[] = {1, 2, 3};
    ASSERT_EQ(zpi_req_fldr_insert(buf.get(), 0xA0B0C0D0u, data, 3), 0);
    Bytes sent = sent_bytes(buf.get());
    EXPECT_EQ(fldr_cmd(buf.get()), CMD_FLDR_INSERT);
    EXPECT_EQ(msg_get_u32(sent.data() + 20), 0xA0B0C0D0u);
    EXPECT_EQ(Bytes(sent.begin() + 64, sent.end()), Bytes(data, data + 3));

    // The length is 2 although the array has three bytes, so the message must be 64 + 2 = 66
    // bytes.
    ASSERT_EQ(zpi_req_fldr_nset_huge_sub(buf.get(), 0x1234, data, 2), 0);
    sent = sent_bytes(buf.get());
    EXPECT_EQ(fldr_cmd(buf.get()), CMD_FLDR_NSET_HUGE_SUB);
    EXPECT_EQ(msg_get_u16(sent.data() + 20), 0x1234);
    EXPECT_EQ(sent.size(), 66u);

    ASSERT_EQ(zpi_req_fldr_clear(buf.get(), -3), 0);
    sent = sent_bytes(buf.get());
    EXPECT_EQ(sent.size(), 64u);
    // -3 in two's complement. The request is a header with no body.
    EXPECT_EQ(msg_get_u32(sent.data() + 20), 0xFFFFFFFDu);

    /* The interval request goes where the round trip picks. */
    buf->svr_index = -1;
    // Both numbers take four bytes and the third argument a single one, so the body is 4 + 4 + 1 +
    // 3 = 12 bytes. The index was set to -1 beforehand to show that this request leaves it alone,
    // where the table request above ends with 0.
    ASSERT_EQ(zpi_req_interval(buf.get(), 1, 2, 3, data, 3), 0);
    sent = sent_bytes(buf.get());
    EXPECT_EQ(Bytes(sent.begin() + 64, sent.end()), spaced_hex("01000000 02000000 03 010203"));
    EXPECT_EQ(buf->svr_index, -1);
}

TEST(FldrAnswers, TableInformationHandsBackSevenValues)
{
    Area diag;
    Con con;
    RecvBuf buf;
    const Bytes golden = protocol_fixture("fldr_tab_info_ans.hex");
    buf.load(golden);
    zpi_fldr_tab_info info{};
    uint8_t out[64] = {};
    uint32_t n = 0;
    // The capacity equals the body: 2 + 2 + 8 bytes for the column and 2 + 3 + 2 + 4 for the index
    // entry make 23.
    ASSERT_EQ(zpi_resp_fldr_get_tab_info(&diag.d, buf.get(), &con->cnvt_info, &info, out, 23, &n), 0);
    EXPECT_EQ(n, 23u);
    EXPECT_EQ(Bytes(out, out + n), Bytes(golden.begin() + 64, golden.end()));
    // The first three values are the counts from the header, in the order columns, a entries, b
    // entries.
    EXPECT_EQ(info.a, 1);
    EXPECT_EQ(info.b, 0);
    EXPECT_EQ(info.c, 1);
    EXPECT_EQ(info.d, 5);
    EXPECT_EQ(info.e, 6);
    EXPECT_EQ(info.f, 0x80);
    EXPECT_EQ(info.g, 0x1234);

    /* One byte short: refused, nothing handed back. */
    zpi_fldr_tab_info untouched{};
    untouched.g = 9;
    // The same answer is read again without loading it anew, so a read must leave the buffer as it
    // was. The 9 set in g shows that a refusal does not touch the caller's structure.
    EXPECT_EQ(zpi_resp_fldr_get_tab_info(&diag.d, buf.get(), &con->cnvt_info, &untouched, out, 22, &n), -1);
    EXPECT_EQ(diag.code(1), -70084);
    EXPECT_EQ(untouched.g, 9);

    Answer err;
    err.rcode(-2106).err_block("", "", "", "no such table").finish();
    buf.load(err.b);
    // A fresh area, because the first one already holds the -70084 record and code(1) would find
    // that one.
    Area diag2;
    EXPECT_EQ(zpi_resp_fldr_get_tab_info(&diag2.d, buf.get(), &con->cnvt_info, &info, out, 64, &n), -1);
    EXPECT_EQ(diag2.code(1), -2106);
    EXPECT_EQ(diag2.text(1), "no such table");
}

// With conversion the body cannot be copied whole: each name is converted and its length written
// anew, while the bytes between are carried over. The capacity is therefore measured against the
// rebuilt body, not the received one.
TEST(FldrAnswers, ColumnInformationRebuiltInTheClientsCodePage)
{
    Con con;
    RecvBuf buf;
    const Bytes golden = protocol_fixture("fldr_col_info_ans.hex");
    buf.load(golden);
    uint8_t out[64] = {};
    uint32_t n = 0;
    int16_t count = 0;
    int32_t value = 0;

    /* Without conversion the body as it stands. */
    {
        Area diag;
        ASSERT_EQ(zpi_resp_fldr_get_col_info(&diag.d, buf.get(), &con->cnvt_info, out, sizeof out,
                                             &n, &count, &value),
                  0);
        EXPECT_EQ(Bytes(out, out + n), Bytes(golden.begin() + 64, golden.end()));
        // The count and the value come from the header and are not part of the copied body.
        EXPECT_EQ(count, 2);
        EXPECT_EQ(value, 0x01020304);
    }
    /* UTF-8 to GBK: the three-byte name becomes two bytes, its length too. */
    con->cnvt_info.cnvt_from_svr = ZPI_CNVT_UTF8_TO_LOCAL;
    // Here the body shrinks from 32 bytes to 31, since one name loses a byte. The eight bytes
    // behind each name are not text and must stay as they are.
    const Bytes rebuilt = spaced_hex("07 0100 53 0200 5431 0100 41 1112131415161718"
                                   " 0200 d6d0 2122232425262728");
    {
        Area diag;
        ASSERT_EQ(zpi_resp_fldr_get_col_info(&diag.d, buf.get(), &con->cnvt_info, out, sizeof out,
                                             &n, &count, &value),
                  0);
        EXPECT_EQ(Bytes(out, out + n), rebuilt);
    }
    /* Room for all but the last byte. */
    {
        Area diag;
        // Room for 30 of the 31 bytes. The reader must refuse instead of handing back a last
        // column that is cut.
        EXPECT_EQ(zpi_resp_fldr_get_col_info(&diag.d, buf.get(), &con->cnvt_info, out,
                                             static_cast<uint32_t>(rebuilt.size() - 1), &n,
                                             &count, &value),
                  -1);
        EXPECT_EQ(diag.code(1), -70084);
    }
    /* A column name over 128 bytes, and a count past the columns sent. */
    Answer long_name = hex_answer("07 0000 0000 8100" + std::string(2 * 129, '4') + " 0000000000000000");
    long_name.at16(20, 1);
    Answer too_many = hex_answer("07 0000 0000 0100 41 0000000000000000");
    // The body holds one column but the header announces two. A reader that trusted the count
    // would look for the second behind the end.
    too_many.at16(20, 2);
    for (const Answer* a : {&long_name, &too_many}) {
        Area diag;
        buf.load(a->b);
        EXPECT_EQ(zpi_resp_fldr_get_col_info(&diag.d, buf.get(), &con->cnvt_info, out, sizeof out,
                                             &n, &count, &value),
                  -1);
        // A malformed answer has its own code, -70101, apart from -70084 for too little room. A
        // larger buffer can help with the second but not with the first.
        EXPECT_EQ(diag.code(1), -70101);
    }
}

TEST(FldrAnswers, BodiesCopiedWithinTheCapacity)
{
    Con con;
    RecvBuf buf;
    uint8_t out[8] = {};
    uint32_t n = 0;
    int32_t value = 0;

    /* MPP: an empty body gives the header's two bytes. */
    Answer mpp = hex_answer("");
    // The two header bytes are added behind the body, low byte first, so even an empty body needs
    // room for 2.
    mpp.at16(20, 0xBEEF);
    buf.load(mpp.b);
    {
        Area diag;
        ASSERT_EQ(zpi_resp_fldr_get_tab_mpp_info(&diag.d, buf.get(), &con->cnvt_info, out, 2, &n), 0);
        EXPECT_EQ(n, 2u);
        EXPECT_EQ(Bytes(out, out + 2), spaced_hex("efbe"));
    }
    mpp = hex_answer("616263");
    mpp.at16(20, 0x0102);
    buf.load(mpp.b);
    {
        Area diag;
        // Three body bytes and the two from the header need 5, so 4 is refused and 5 is enough.
        // Testing the capacity against the body alone would let the last byte run over.
        EXPECT_EQ(zpi_resp_fldr_get_tab_mpp_info(&diag.d, buf.get(), &con->cnvt_info, out, 4, &n), -1);
        EXPECT_EQ(diag.code(1), -70084);
        ASSERT_EQ(zpi_resp_fldr_get_tab_mpp_info(&diag.d, buf.get(), &con->cnvt_info, out, 5, &n), 0);
        EXPECT_EQ(Bytes(out, out + n), spaced_hex("616263 0201"));
    }

    /* Clear: the header's i32 and the body; a body longer than its
       header says is malformed. */
    Answer clr = hex_answer("0a0b");
    clr.at32(20, 0xFFFFFFFE);
    buf.load(clr.b);
    {
        Area diag;
        // The number is handed back by itself, so unlike the reader above, the capacity of 2 has
        // to hold the body alone.
        ASSERT_EQ(zpi_resp_fldr_clear(&diag.d, buf.get(), &con->cnvt_info, &value, out, 2, &n), 0);
        EXPECT_EQ(value, -2);
        EXPECT_EQ(Bytes(out, out + n), spaced_hex("0a0b"));
    }
    // The header now claims nine bytes where two arrived. Nine is also more than the room of 8,
    // and the expected code is -70101, so the check for a malformed message comes before the check
    // for room.
    clr.at32(6, 9);
    buf.load(clr.b);
    {
        Area diag;
        EXPECT_EQ(zpi_resp_fldr_clear(&diag.d, buf.get(), &con->cnvt_info, &value, out, 8, &n), -1);
        EXPECT_EQ(diag.code(1), -70101);
    }

    /* The text-returning readers: the server's code with its text, or
       -70084 for a body over the room. */
    char text[ZPI_ERR_MSG_BUF];
    buf.load(hex_answer("010203").b);
    // These readers have no diagnostic area, so the code is the return value itself and not -1.
    // Three bytes do not fit in 2, and the next call reads the same answer with just enough room.
    EXPECT_EQ(zpi_resp_interval(buf.get(), &con->cnvt_info, text, out, 2, &n), -70084);
    ASSERT_EQ(zpi_resp_fldr_col_fun_info(buf.get(), &con->cnvt_info, text, out, 3, &n), 0);
    EXPECT_EQ(n, 3u);
    Answer err;
    err.rcode(-7001).err_block("", "", "", "bad function").finish();
    buf.load(err.b);
    EXPECT_EQ(zpi_resp_interval(buf.get(), &con->cnvt_info, text, out, 8, &n), -7001);
    EXPECT_EQ(std::string(text), "bad function");

    /* Set: header only; the unused reader hands back the i16 at 20. */
    Answer set = hex_answer("");
    // The field is signed: 0xFFFF comes back as -1. The one answer serves both readers, as the
    // first of them looks at the return code alone.
    set.at16(20, 0xFFFF);
    buf.load(set.b);
    Area diag;
    int16_t v16 = 0;
    EXPECT_EQ(zpi_resp_fldr_set2(&diag.d, buf.get(), &con->cnvt_info), 0);
    EXPECT_EQ(zpi_resp_fldr_set(&diag.d, buf.get(), &v16, &con->cnvt_info), 0);
    EXPECT_EQ(v16, -1);
}

// The caller does not pass a size, so the array must hold 29 bytes. How many are written follows
// from the word at byte 9 of the answer, by the same rule as in the request.
TEST(FldrAnswers, LobPutCopiesTheImageOfItsLength)
{
    Con con;
    RecvBuf buf;
    uint8_t image[32];
    const Bytes golden = protocol_fixture("fldr_lob_put_ans_long.hex");
    buf.load(golden);
    {
        Area diag;
        memset(image, 0xEE, sizeof image);
        ASSERT_EQ(zpi_resp_fldr_lob_put(&diag.d, buf.get(), &con->cnvt_info, image), 0);
        EXPECT_EQ(Bytes(image, image + 29), Bytes(golden.begin() + 64, golden.end()));
        // The first byte behind a long image keeps its fill, so the copy stops at 29.
        EXPECT_EQ(image[29], 0xEE);
    }
    /* A short image leaves the caller's bytes from 21 on; a long one cut
       short is malformed. */
    Bytes short_body(golden.begin() + 64, golden.end());
    // One changed byte is enough: the word is no longer all ones, so the image counts as short.
    // The body still has 29 bytes, and the last eight must be ignored.
    short_body[9] = 0x10;
    Answer a;
    for (uint8_t b : short_body)
        a.u8(b);
    buf.load(a.finish().b);
    {
        Area diag;
        memset(image, 0xEE, sizeof image);
        ASSERT_EQ(zpi_resp_fldr_lob_put(&diag.d, buf.get(), &con->cnvt_info, image), 0);
        EXPECT_EQ(image[20], short_body[20]);
        EXPECT_EQ(image[21], 0xEE);
    }
    Bytes cut = golden;
    cut.resize(64 + 28);
    // Header and body agree on 28 bytes, so the refusal comes from the word, which asks for 29.
    msg_put_u32(cut.data() + 6, 28);
    buf.load(cut);
    {
        Area diag;
        EXPECT_EQ(zpi_resp_fldr_lob_put(&diag.d, buf.get(), &con->cnvt_info, image), -1);
        EXPECT_EQ(diag.code(1), -70101);
    }
}

// A result of 70000 means accepted and -70101 malformed. For table and column answers the body is
// walked only if names have to be converted, so the same kind of cut passes without conversion and
// fails with it. Having both a and b entries is refused either way, and so is a cut lob answer.
TEST(FldrValidators, MalformedAnswers)
{
    struct Case {
        const char* what;
        uint16_t cmd;
        int32_t conversion;
        Bytes answer;
        int32_t want;
    };
    // Writes the three counts into the header, columns at 20, a entries at 22 and b entries at 24,
    // independently of the body, so that a case can announce more than it sends.
    auto tab = [](uint16_t d, uint16_t a, uint16_t b, const std::string& body) {
        Answer ans = hex_answer(body);
        ans.at16(20, d).at16(22, a).at16(24, b);
        return ans.b;
    };
    auto col = [](uint16_t count, const std::string& body) {
        Answer ans = hex_answer(body);
        ans.at16(20, count);
        return ans.b;
    };
    // An answer with an error code holds an error block in place of the usual body, so the
    // validators must let it pass under any of the commands tried with it.
    Answer err;
    err.rcode(-1).err_block("", "", "", "x").finish();
    // Ends with a length of 2 and the bytes "ab". The cut case drops two hex digits, so one byte
    // stands where two are announced.
    const std::string a_entry = "0100 41 0000000000000000000000000000 0100 01020304 0100 0900 02000000 6162";
    // Two hex digits make a byte: 9 bytes, the word and 8 more are 21, and in the long form 9 + 4
    // + 16 are 29. Taking 56 digits of the latter leaves 28 bytes. The case with 24 digits has 12
    // bytes, too few to hold the word, which ends at byte 13.
    const std::string image21 = std::string(18, '0') + "00000000" + std::string(16, '0');
    const std::string image29 = std::string(18, '0') + "ffffffff" + std::string(32, '0');
    const Case cases[] = {
        {"table empty, no conversion", CMD_FLDR_GET_TABLE_INFO, 0, tab(0, 0, 0, ""), 70000},
        {"table counts past the body, no conversion", CMD_FLDR_GET_TABLE_INFO, 0, tab(3, 0, 0, ""), 70000},
        {"table both a and b", CMD_FLDR_GET_TABLE_INFO, 0, tab(0, 1, 1, ""), -70101},
        {"table error", CMD_FLDR_GET_TABLE_INFO, 1, err.b, 70000},
        {"table golden", CMD_FLDR_GET_TABLE_INFO, 1, protocol_fixture("fldr_tab_info_ans.hex"), 70000},
        {"table column cut", CMD_FLDR_GET_TABLE_INFO, 1, tab(1, 0, 0, "0200 4331 01020304050607"), -70101},
        {"table name over 128", CMD_FLDR_GET_TABLE_INFO, 1,
         tab(1, 0, 0, "8100" + std::string(2 * 129, '4') + "0000000000000000"), -70101},
        {"table a entry", CMD_FLDR_GET_TABLE_INFO, 1, tab(0, 1, 0, a_entry), 70000},
        {"table a entry cut", CMD_FLDR_GET_TABLE_INFO, 1,
         tab(0, 1, 0, a_entry.substr(0, a_entry.size() - 2)), -70101},
        {"table b values cut", CMD_FLDR_GET_TABLE_INFO, 1, tab(0, 0, 1, "0100 41 0200 0100"), -70101},
        {"columns golden", CMD_FLDR_GET_COL_INFO, 1, protocol_fixture("fldr_col_info_ans.hex"), 70000},
        {"columns cut, no conversion", CMD_FLDR_GET_COL_INFO, 0, col(2, "07 0000 0000"), 70000},
        {"columns cut", CMD_FLDR_GET_COL_INFO, 1, col(2, "07 0000 0000 0100 41 0000000000000000"), -70101},
        {"columns second name over 128", CMD_FLDR_GET_COL_INFO, 1,
         col(0, "07 0000 8100" + std::string(2 * 129, '4')), -70101},
        {"lob put short image", CMD_FLDR_LOB_PUT, 0, hex_answer(image21).b, 70000},
        {"lob put 76 bytes", CMD_FLDR_LOB_PUT, 0, hex_answer(std::string(24, '0')).b, -70101},
        {"lob put long image cut", CMD_FLDR_LOB_PUT2, 0, hex_answer(image29.substr(0, 56)).b, -70101},
        {"lob put long image", CMD_FLDR_LOB_PUT2, 0, hex_answer(image29).b, 70000},
        {"lob put error", CMD_FLDR_LOB_PUT2, 0, err.b, 70000},
    };
    Con con;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecvBuf buf;
        // Set for each case, since the connection is shared and an earlier setting would decide
        // whether the next body is walked.
        con->cnvt_info.cnvt_from_svr = c.conversion;
        // A copy of exactly the answer's size. In the buffer's own, larger area a read past the
        // end would land in valid memory and go unnoticed by a memory checker.
        std::vector<uint8_t> answer = c.answer;
        buf->recv = answer.data();
        buf->recv_len = static_cast<uint32_t>(answer.size());
        EXPECT_EQ(zpi_msg_validate(c.cmd, buf.get(), con.get()), c.want);
        // Must come before the end of the loop body: the vector is destroyed there ahead of buf,
        // which would otherwise be left pointing at freed memory during its own cleanup.
        buf->recv = buf->recv_area;
    }
}

}  // namespace
