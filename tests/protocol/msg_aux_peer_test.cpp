/* RIO, log subscription, column keys and the fast-insert check end to end
   against the test peer: the RIO data block reaches the peer behind the
   message, the scripted answers come back through the round trip's
   validation, and the peer's readers meet the golden request. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peer_exchange.h"
#include "client/zpi_con.h"
#include "client/zpi_msg.h"
#include "hex_fixture.h"
#include "net/comm_msg.h"
#include "peer_aux_cmds.h"
#include "protocol/msg_aux.h"
#include "protocol/msg_err.h"
#include "protocol/msg_write.h"
#include "protocol/simple_cmds.h"
#include "scalar/zqtime.h"
#include "test_paths.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ziz_test::protocol_fixture;

// Sends auxiliary requests with the client's writers, lets the test peer read and answer them, and
// takes the answers back through the client's readers. The first test needs no connection and
// gives raw messages to the peer's reader. The others start a peer through the AuxPeer fixture,
// where exchange runs one write and read pair and returns the reader's result. What the peer
// received is checked through its log, and what the client understood through the output
// variables.
TEST(PeerAuxWire, ReadsTheRioBlockBehindTheMessage)
{
    const Bytes msg = protocol_fixture("rio_req_block.hex");
    ziz_peer::AuxReq r;
    ASSERT_TRUE(ziz_peer::read_aux_req(msg.data(), msg.size(), &r));
    EXPECT_EQ(r.kind, 7);
    // The short leading bytes and the block arrive as one run of data: 2 + 5 bytes. The h after
    // \x02 is not a hex digit, so the escape ends where it should.
    EXPECT_EQ(ziz_peer::as_text(r.data), std::string("\x01\x02hello"));
    Bytes unmarked(64, 0);
    msg_put_u16(unmarked.data() + 4, CMD_GET_SUBSCRIBE_ORDERLY);
    unmarked.resize(70);
    msg_put_u32(unmarked.data() + 6, 6);
    // The length is right, 6 bytes behind the 64 of the header, so the refusal is due to the zero
    // field at offset 21. Setting that to 1 makes the same bytes acceptable.
    EXPECT_FALSE(ziz_peer::read_aux_req(unmarked.data(), unmarked.size(), &r));
    msg_put_u16(unmarked.data() + 21, 1);
    EXPECT_TRUE(ziz_peer::read_aux_req(unmarked.data(), unmarked.size(), &r));
}

/* Writers here answer 70000 when the request is ready. */
class AuxPeer : public proto_test::ExchangePeer {
protected:
    // Supplies the 70000 that the base class expects from a writer, so callers pass just the two
    // steps. The result is that of read, which is how an error such as -1003 gets back to a test.
    template <typename Write, typename Read>
    int32_t exchange(Write write, Read read)
    {
        return ExchangePeer::exchange(write, read, 70000);
    }

    /* A block request and an echo, each read whole by the peer. */
    void rio_round_trips()
    {
        const uint8_t bytes[] = {1, 2};
        /* A block past the first 32 KiB of the send area: it is not copied. */
        Bytes block(40000);
        for (size_t i = 0; i < block.size(); i++)
            block[i] = static_cast<uint8_t>(i % 251);
        uint8_t out[16];
        // Starts at a value the answer cannot leave by accident, so the 0 expected below shows
        // that the reader wrote it.
        uint32_t n = 99;
        ASSERT_EQ(exchange([&](msgbuf* b) {
                      return zpi_req_rio(b, 7, bytes, 2, block.data(), static_cast<uint32_t>(block.size()));
                  },
                           [&](msgbuf* b) {
                               return zpi_resp_rio(c(), b, &c()->cnvt_info, out, sizeof out, &n);
                           }),
                  70000);
        // A request with a block is answered with no data; the later one without a block gets its
        // own two bytes back.
        EXPECT_EQ(n, 0u);
        uint32_t sum = 1 + 2;
        for (uint8_t v : block)
            sum += v;
        // The count is 2 + 40000. The head shows the two leading bytes followed by the block's
        // first six, 0 to 5, so the join is in order, and the sum of 4992723 covers the rest.
        EXPECT_TRUE(logged("kind=7 bytes=40002 head=0102000102030405 sum=" + std::to_string(sum)));

        ASSERT_EQ(exchange([&](msgbuf* b) { return zpi_req_rio(b, 3, bytes, 2, nullptr, 0); },
                           [&](msgbuf* b) {
                               return zpi_resp_rio(c(), b, &c()->cnvt_info, out, sizeof out, &n);
                           }),
                  70000);
        EXPECT_EQ(Bytes(out, out + n), Bytes(bytes, bytes + 2));
    }
};

TEST_F(AuxPeer, RioBlocksAndEchoes)
{
    start_sql_peer("CREATE TABLE x(a INTEGER);");
    rio_round_trips();
}

TEST_F(AuxPeer, RioRequestsReachAPeerInCrcMode)
{
    // The request goes with its check byte and no tail; the peer takes it
    // whole, block and all.
    start_sql_peer("CREATE TABLE x(a INTEGER);", {"crc=1"});
    // Confirms that the connection really settled on CRC; without it the round trips could pass in
    // the ordinary mode and prove nothing about this one.
    ASSERT_EQ(c()->primary->port->port.crc_mode, COMM_CRC_ON);
    rio_round_trips();
}

TEST_F(AuxPeer, ScriptedKeysSubscriptionsAndFastInsertChecks)
{
    const std::string dir = std::string(ZIZ_FIXTURES) + "/protocol/";
    // Scripted files answer the second column key request, the first subscription read and the
    // first fast-insert check. The key request therefore fails once and then succeeds, while the
    // check goes the other way round.
    start_sql_peer("CREATE TABLE x(a INTEGER);",
                   {"answer=80:2:" + dir + "feck_ans.hex", "answer=132:1:" + dir + "subscribe_ans_timed.hex",
                    "answer=23:1:" + dir + "fast_ins_ans.hex"});
    char text[ZPI_ERR_MSG_BUF];
    int32_t value = 0;
    uint16_t klen = 0;
    uint8_t key[8] = {};
    auto get_key = [&] {
        return exchange([&](msgbuf* b) { return zpi_req_fe_get_feck(b, 12); },
                        [&](msgbuf* b) {
                            return zpi_resp_fe_get_feck(b, &c()->cnvt_info, text, &value, &klen, key,
                                                        sizeof key);
                        });
    };
    EXPECT_EQ(get_key(), -1003);
    EXPECT_EQ(std::string(text), "no such column key");
    ASSERT_EQ(get_key(), 70000);
    EXPECT_EQ(value, 42);
    // The text is built from klen, because the reader reports a length and the key need not end in
    // a zero.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key), klen), "k01");

    /* Subscribe, read the scripted records, clear. */
    ASSERT_EQ(exchange([&](msgbuf* b) {
                  return zpi_req_set_subscribe_log(st(), b, 1, 2, 100, 0, 0, 200, 0, 0);
              },
                       [&](msgbuf* b) { return zpi_resp_nsimple(&st()->diag, b, &c()->cnvt_info) < 0 ? -1 : 70000; }),
              70000);
    EXPECT_TRUE(logged("from=100 to=200"));
    uint8_t out[16];
    int32_t n = 0;
    int64_t pos[4];
    int32_t vals[3];
    // Set to 7 so that the 0 expected later has to come from the answer. The two times start empty
    // for the same reason.
    uint8_t flag = 7;
    zqtime first{}, second{};
    ASSERT_EQ(exchange([&](msgbuf* b) {
                  return zpi_req_subscribe_log_cmd(st(), b, CMD_GET_SUBSCRIBE_ORDERLY, sizeof out, 0);
              },
                       [&](msgbuf* b) {
                           return zpi_resp_get_subscribe_log(&st()->diag, b, &c()->cnvt_info, out,
                                                             sizeof out, &n, pos, vals, &flag,
                                                             &first, &second) == 0
                                      ? 70000
                                      : -1;
                       }),
              70000);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), "abcd");
    EXPECT_EQ(flag, 0);
    EXPECT_FALSE(zqtime_is_empty(&second));
    EXPECT_EQ(exchange([&](msgbuf* b) {
                  return zpi_req_subscribe_log_cmd(st(), b, CMD_CLEAR_SUBSCRIBE, 0, 0);
              },
                       [&](msgbuf* b) { return zpi_resp_nsimple(&c()->diag, b, &c()->cnvt_info) < 0 ? -1 : 70000; }),
              70000);
    // The clear is called with 0 and 0, yet the peer is to log all ones in both fields, 32 bits
    // wide for the value and 16 for the selector.
    EXPECT_TRUE(logged("value=4294967295 selector=65535"));

    /* The fast-insert check: scripted first, the peer's own refusal next. */
    int32_t allowed = -1;
    char name1[129], name2[129];
    uint16_t count = 0;
    int16_t values[4] = {};
    auto check = [&] {
        return exchange([&](msgbuf* b) {
                            /* The header-only request, to server 0. */
                            msgbuf_reset(b);
                            // The reset comes first because the statement, command and length are
                            // then written into the fresh message.
                            msgbuf_set_stmt(b, st());
                            msgbuf_set_ncmd(b, CMD_CHECK_TAB_FAST_INS);
                            msgbuf_set_nlen(b);
                            b->svr_index = 0;
                            return 70000;
                        },
                        [&](msgbuf* b) {
                            return zpi_resp_check_tab_fast_ins(b, &allowed, name1, name2, &count,
                                                               values, 4) == 0
                                       ? 70000
                                       : -1;
                        });
    };
    ASSERT_EQ(check(), 70000);
    EXPECT_EQ(allowed, 1);
    EXPECT_EQ(std::string(name1), "SYSDBA");
    EXPECT_EQ(std::string(name2), "T1");
    // Fatal, since values[1] means something only if two entries were delivered.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(values[1], 3);
    ASSERT_EQ(check(), 70000);
    // The peer's own refusal is a valid answer: the reader still succeeds, and only allowed
    // changes from 1 to 0.
    EXPECT_EQ(allowed, 0);
}

}  // namespace
