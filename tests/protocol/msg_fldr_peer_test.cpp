/* The fast loader against the test peer: the peer's own readers meet the
   golden requests and its writers the golden answers; end to end, the
   client's requests go through the round trip and its answers come back
   from the SQLite schema or from a scripted file. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peer_exchange.h"
#include "client/zpi_con.h"
#include "client/zpi_msg.h"
#include "hex_fixture.h"
#include "peer_fldr.h"
#include "protocol/msg_err.h"
#include "protocol/msg_fldr.h"
#include "test_paths.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ziz_test::protocol_fixture;

// msg_fldr_test.cpp holds the client's requests to these same files, so client and peer are tied
// to one set of bytes and cannot drift apart together unnoticed.
TEST(PeerFldrWire, ReadersMeetTheGoldenRequests)
{
    ziz_peer::FldrReq r;
    Bytes msg = protocol_fixture("fldr_tab_info_req.hex");
    ASSERT_TRUE(ziz_peer::read_fldr_req(msg.data(), msg.size(), &r));
    EXPECT_EQ(r.cmd, CMD_FLDR_GET_TABLE_INFO);
    EXPECT_EQ(r.header, 7);
    EXPECT_EQ(r.schema, "SYSDBA");
    EXPECT_EQ(r.table, "T1");
    EXPECT_EQ(r.opt1, 1);
    EXPECT_EQ(r.opt2, 0);

    msg = protocol_fixture("fldr_set_req_list.hex");
    ASSERT_TRUE(ziz_peer::read_fldr_req(msg.data(), msg.size(), &r));
    // The client test fills the settings with the numbers 1 to 10, so index 5 must read 6. A
    // setting read from its neighbour's place would show at once.
    EXPECT_EQ(r.settings[0], 1);
    EXPECT_EQ(r.settings[5], 6);
    EXPECT_EQ(r.settings[9], 10);
    // 0x80 has the top bit of its byte set, so a signed read would give -128 here.
    EXPECT_EQ(r.b14, 0x80);
    EXPECT_EQ(r.b13, 13);
    EXPECT_EQ(r.b15, 15);
    EXPECT_EQ(r.words[1], 12);
    EXPECT_EQ(r.third, "X");
    EXPECT_EQ(ziz_peer::as_text(r.list), "abcdef");
    // The item block is kept with its 4-byte count, 4 + 9 = 13 bytes, and the extra block with its
    // length word, 4 + 2 = 6.
    EXPECT_EQ(r.items.size(), 13u);
    EXPECT_EQ(r.extra.size(), 6u);

    msg = protocol_fixture("fldr_lob_put_req_wide.hex");
    ASSERT_TRUE(ziz_peer::read_fldr_req(msg.data(), msg.size(), &r));
    EXPECT_EQ(r.cmd, CMD_FLDR_LOB_PUT2);
    EXPECT_EQ(r.first, "S");
    EXPECT_EQ(r.second, "T");
    EXPECT_EQ(r.value, 3);
    // The wide command does not imply a long image. This put needs it because the image's word at
    // byte 9 plus the two data bytes passes 0x7FFFFFFF, while the image itself stays at 21 bytes.
    EXPECT_EQ(r.image.size(), 21u);
    EXPECT_EQ(ziz_peer::as_text(r.data), "hi");

    /* The same put under the short command, a byte missing, a byte too many. */
    Bytes as62 = msg;
    // Changes the low byte of the command and nothing else, so the refusal must come from a
    // command that does not match the image and data.
    as62[4] = CMD_FLDR_LOB_PUT;
    Bytes cut(msg.begin(), msg.end() - 1);
    // The body length in the header is corrected after the cut, and again for the longer copy.
    // Without that, the reader could refuse them for a wrong header and the body checks would go
    // untested.
    msg_put_u32(cut.data() + 6, static_cast<uint32_t>(cut.size() - 64));
    Bytes longer = msg;
    longer.push_back(0);
    msg_put_u32(longer.data() + 6, static_cast<uint32_t>(longer.size() - 64));
    for (const Bytes* bad : {&as62, &cut, &longer})
        EXPECT_FALSE(ziz_peer::read_fldr_req(bad->data(), bad->size(), &r));
}

TEST(PeerFldrWire, WritersMeetTheGoldenAnswers)
{
    // No counts are set here. The client reads 1, 0 and 1 from the same golden file, which agrees
    // with one column, no entry of the kind between and one b entry.
    ziz_peer::FldrTabInfo info;
    info.d = 5;
    info.e = 6;
    info.f = 0x80;
    info.g = 0x1234;
    info.columns = {{"C1", {1, 2, 3, 4, 5, 6, 7, 8}}};
    info.b_entries = {{"IDX", {1, 2}}};
    EXPECT_EQ(ziz_peer::fldr_tab_info_answer(info), protocol_fixture("fldr_tab_info_ans.hex"));

    // The second name is one character in three UTF-8 bytes, so a length counted in characters
    // would not match the file.
    const std::vector<ziz_peer::FldrColumn> cols = {
        {"A", {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18}},
        {"\xe4\xb8\xad", {0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28}}};
    EXPECT_EQ(ziz_peer::fldr_col_info_answer(7, "S", "T1", cols, 0x01020304),
              protocol_fixture("fldr_col_info_ans.hex"));

    const Bytes golden = protocol_fixture("fldr_lob_put_ans_long.hex");
    // Must stop the test when it fails, since the next statement forms an iterator 64 bytes into
    // the file.
    ASSERT_GE(golden.size(), 64u + 29);
    EXPECT_EQ(ziz_peer::fldr_lob_put_answer(Bytes(golden.begin() + 64, golden.end()), 100), golden);
}

// Adds nothing to the shared fixture; a class of its own gives these tests their own suite name.
class FldrPeer : public proto_test::ExchangePeer {};

TEST_F(FldrPeer, DescriptionsFromTheSchemaAndScriptedAnswers)
{
    const std::string dir = std::string(ZIZ_FIXTURES) + "/protocol/";
    // The 2 in the script selects the second table request. The order of the exchanges below
    // therefore matters: another table request put before them would move the scripted answer.
    start_sql_peer("CREATE TABLE items(id INTEGER, label TEXT, body BLOB);",
                   {"answer=53:2:" + dir + "fldr_tab_info_ans.hex"});
    uint8_t out[512];
    uint32_t n = 0;

    /* Columns as SQLite knows them, through the round trip's validation. */
    int16_t count = 0;
    int32_t value = 0;
    // exchange() takes one function that builds the request and one that reads the answer, and
    // gives back the reader's result, or -1 if building fails.
    ASSERT_EQ(exchange([&](msgbuf* b) { return zpi_req_fldr_get_col_info(c(), b, "MAIN", "items"); },
                       [&](msgbuf* b) {
                           return zpi_resp_fldr_get_col_info(&c()->diag, b, &c()->cnvt_info, out,
                                                             sizeof out, &n, &count, &value);
                       }),
              0);
    EXPECT_EQ(count, 3);
    // Built with its length, because the body is binary and a zero byte would otherwise end the
    // string early.
    const std::string body(reinterpret_cast<char*>(out), n);
    EXPECT_NE(body.find("label"), std::string::npos);
    EXPECT_NE(body.find("BLOB"), std::string::npos);

    zpi_fldr_tab_info info{};
    ASSERT_EQ(exchange([&](msgbuf* b) {
                  return zpi_req_fldr_get_tab_info(c(), b, "MAIN", "items", 1, 0, 0x77);
              },
                       [&](msgbuf* b) {
                           return zpi_resp_fldr_get_tab_info(&c()->diag, b, &c()->cnvt_info,
                                                             &info, out, sizeof out, &n);
                       }),
              0);
    // One for each column of the schema. The 0x77 sent with the request comes back in g, so this
    // answer was made for the request and not taken from the file, whose g is 0x1234.
    EXPECT_EQ(info.a, 3);
    EXPECT_EQ(info.g, 0x77);

    /* The second table request gets the scripted file. */
    ASSERT_EQ(exchange([&](msgbuf* b) {
                  return zpi_req_fldr_get_tab_info(c(), b, "MAIN", "items", 1, 0, 0);
              },
                       [&](msgbuf* b) {
                           return zpi_resp_fldr_get_tab_info(&c()->diag, b, &c()->cnvt_info,
                                                             &info, out, sizeof out, &n);
                       }),
              0);
    EXPECT_EQ(info.f, 0x80);
    EXPECT_EQ(info.g, 0x1234);

    /* A table the schema lacks: the server's error on the connection. */
    zpi_diag_clear(&c()->diag);
    // The area was cleared just before, so record 1 belongs to this failure.
    EXPECT_EQ(exchange([&](msgbuf* b) { return zpi_req_fldr_get_col_info(c(), b, "MAIN", "nope"); },
                       [&](msgbuf* b) {
                           return zpi_resp_fldr_get_col_info(&c()->diag, b, &c()->cnvt_info, out,
                                                             sizeof out, &n, &count, &value);
                       }),
              -1);
    // Stops here if there is no record, since the next line goes through the pointer to the first
    // one.
    ASSERT_GT(c()->diag.count, 0);
    EXPECT_EQ(zpi_get_diag_nth_rec(&c()->diag, 1)->code, -2106);
}

TEST_F(FldrPeer, SettingsAndLobPutsReachThePeer)
{
    start_sql_peer("CREATE TABLE items(id INTEGER);");
    zpi_fldr_settings set{};
    set.s[5] = 6;
    set.b[1] = 0xFE;
    // Four zero bytes are a whole item block with a count of 0. That differs from a null pointer,
    // which leaves the block out.
    const uint8_t items[] = {0, 0, 0, 0};
    ASSERT_EQ(exchange([&](msgbuf* b) {
                  return zpi_req_fldr_set2(c(), b, "MAIN", "items", "X", &set, nullptr, 0, items,
                                           nullptr);
              },
                       [&](msgbuf* b) { return zpi_resp_fldr_set2(&c()->diag, b, &c()->cnvt_info); }),
              0);
    EXPECT_TRUE(logged("MAIN.items third=X b14=254 items"));

    /* A short image grows by the bytes put; the next put continues it. */
    uint8_t image[29] = {};
    // The word at byte 9 starts at 10 and grows by each piece: 10 + 40,000 = 40,010, then 80,010.
    // The same array goes into the second put, so the reader must have stored the first answer in
    // it. Both sums are small, which keeps the image at 21 of its 29 bytes.
    msg_put_u32(image + 9, 10);
    const Bytes piece(40000, 0x5A);
    for (uint32_t expect : {40010u, 80010u}) {
        ASSERT_EQ(exchange([&](msgbuf* b) {
                      return zpi_req_fldr_lob_put(b, "items", 5, "body", 4, 2, image, 1,
                                                  piece.data(), static_cast<uint32_t>(piece.size()));
                  },
                           [&](msgbuf* b) {
                               return zpi_resp_fldr_lob_put(&c()->diag, b, &c()->cnvt_info, image);
                           }),
                  0);
        EXPECT_EQ(msg_get_u32(image + 9), expect);
    }
    EXPECT_TRUE(logged("bytes=40000 image=21"));

    /* A name that does not fit stops the request before the round trip. */
    const std::string over(2049, 's');
    const size_t before = peer_->log_lines().size();
    // The reading function would return 0, so the -1 can only come from building the request. The
    // unchanged log then shows that nothing reached the peer.
    EXPECT_EQ(exchange([&](msgbuf* b) {
                  return zpi_req_fldr_fresh_identity(c(), b, over.c_str(), "items", 1);
              },
                       [&](msgbuf*) { return 0; }),
              -1);
    EXPECT_EQ(peer_->log_lines().size(), before);
}

}  // namespace
