/* XA, database links, log subscription and RIO against the test peer:
   requests checked byte for byte in the peer's log against hand-written
   golden bytes, answers the peer's script gives (written here field by
   field) read into the caller's outputs, and the refusals that send
   nothing. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ext_peer.h"
#include "client_ext/zpi_srv_cmds.h"
#include "os/os_memory.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_write.h"
#include "scalar/zqtime.h"

namespace {

using SrvBytes = ziz_test::ExtBytes;
using ziz_test::ext_answer;
using ziz_test::ext_u16;
using ziz_test::ext_u32;

/* An XID whose data bytes start from seed. */
zpi_xid srv_xid(uint8_t seed)
{
    // All the data bytes are filled, not just the 28 that the two lengths cover, so comparing
    // whole structures also checks the unused tail. Different seeds make ids that cannot be
    // mistaken for one another.
    zpi_xid x{};
    x.format_id = 0x11 + seed;
    x.gtrid_len = 20;
    x.bqual_len = 8;
    for (int i = 0; i < ZPI_XID_DATA; i++)
        x.data[i] = static_cast<char>(seed + i);
    return x;
}

/* The 140 bytes of an XID as they travel. */
void srv_put_xid(SrvBytes* b, const zpi_xid& x)
{
    // Three 32-bit words take 12 bytes and the data the other 128. The data goes out at its full
    // size whatever the two lengths say.
    ext_u32(b, static_cast<uint32_t>(x.format_id));
    ext_u32(b, static_cast<uint32_t>(x.gtrid_len));
    ext_u32(b, static_cast<uint32_t>(x.bqual_len));
    b->insert(b->end(), x.data, x.data + ZPI_XID_DATA);
}

// Starts the test peer with scripted answers and wraps the XA call; the tests then compare the
// logged requests with bytes built by hand.
class SrvCmds : public ziz_test::ExtPeer {
protected:
    void start(const ziz_test::ExtAnswers& answers)
    {
        start_ext("CREATE TABLE x(a INTEGER);", answers,
                  {CMD_XA, CMD_LINK_GET_TV, CMD_LINK_GET_PROC, CMD_RIO, CMD_SET_SUBSCRIBE_LOG,
                   CMD_CLEAR_SUBSCRIBE, CMD_GET_SUBSCRIBE_ORDERLY, CMD_GET_SUBSCRIBE_SINGLELY});
    }
    // Passes a fixed 0x40 after the verb, which the expected request body must then end with.
    zreturn xa(uint32_t verb, const zpi_xid& x, int32_t* result, uint32_t* count, zpi_xid** ids)
    {
        return run([&] { return zpi_xa(con_, verb, 0x40, &x, result, count, ids); });
    }
};

TEST_F(SrvCmds, XaStartRecoverAndTheGlobalFlag)
{
    // A recover answer holds the result, a word of 1, the number of ids and then the ids. The
    // second one below says 0 and stops there.
    SrvBytes recover3;
    ext_u32(&recover3, 0);
    ext_u32(&recover3, 1);
    ext_u32(&recover3, 3);
    for (uint8_t s : {1, 2, 3})
        srv_put_xid(&recover3, srv_xid(s));
    SrvBytes recover0;
    ext_u32(&recover0, 0);
    ext_u32(&recover0, 1);
    ext_u32(&recover0, 0);
    SrvBytes ok;
    ext_u32(&ok, 0);
    // The number beside a command is which request of that command the answer belongs to. The
    // start refused under autocommit sends nothing, so it uses up none of them.
    start({{CMD_XA, 1, ext_answer(0, ok)}, {CMD_XA, 2, ext_answer(0, recover3)},
           {CMD_XA, 3, ext_answer(0, recover0)}});
    const zpi_xid x = srv_xid(9);
    // The outputs start at values the calls do not give, so a result of 0 shows that it was
    // written.
    int32_t result = -5;
    uint32_t count = 7;
    zpi_xid* ids = nullptr;

    /* A start under autocommit is refused and sends nothing. */
    EXPECT_EQ(xa(ZPI_XA_START, x, &result, &count, &ids), ZSQL_ERROR);
    EXPECT_EQ(con_code(), -70091);
    EXPECT_TRUE(requests().empty());

    // A global transaction can start once autocommit is off; the same call then goes through and
    // sets global_trx.
    ASSERT_EQ(zpi_set_con_attr(con_, ZSQL_ATTR_AUTOCOMMIT, reinterpret_cast<zpointer>(0), 0), ZSQL_SUCCESS);
    EXPECT_EQ(xa(ZPI_XA_START, x, &result, &count, &ids), ZSQL_SUCCESS);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(c()->global_trx, 1);
    uint16_t cmd = 0;
    SrvBytes body;
    // The expected body is a word of 7, the 140 bytes of the id and the 0x40 from xa, 148 bytes in
    // all.
    ext_u32(&body, 7);
    srv_put_xid(&body, x);
    ext_u32(&body, 0x40);
    EXPECT_EQ(last_request(&cmd), golden({}, body));
    EXPECT_EQ(cmd, 60);

    /* Recover: three ids in an array of 420 bytes; the flag drops. */
    EXPECT_EQ(xa(ZPI_XA_RECOVER, x, &result, &count, &ids), ZSQL_SUCCESS);
    ASSERT_EQ(count, 3u);
    ASSERT_NE(ids, nullptr);
    for (uint8_t s = 1; s <= 3; s++) {
        const zpi_xid want = srv_xid(s);
        EXPECT_EQ(std::memcmp(&ids[s - 1], &want, ZPI_XID_SIZE), 0);
    }
    EXPECT_EQ(sizeof(zpi_xid) * count, 420u);
    // The array of ids belongs to the caller, who releases it with os_free. The pointer is reset
    // so that the next call does not start from a freed address.
    os_free(ids);
    ids = nullptr;
    EXPECT_EQ(c()->global_trx, 0);

    // An answer with no ids still succeeds but gives no array, so there is nothing to release.
    EXPECT_EQ(xa(ZPI_XA_RECOVER, x, &result, &count, &ids), ZSQL_SUCCESS);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ids, nullptr);

    /* Not logged in: refused without a round trip. */
    zhcon other = nullptr;
    ASSERT_EQ(zpi_alloc_con(env_, &other), ZSQL_SUCCESS);
    EXPECT_EQ(zpi_xa(other, 1, 0, &x, &result, &count, &ids), ZSQL_ERROR);
    const zpi_diag_rec* r = zpi_get_diag_nth_rec(&static_cast<zpi_con*>(other)->diag, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->code, -70025);
    EXPECT_EQ(zpi_free_con(other), ZSQL_SUCCESS);
    // A statement handle where a connection is wanted is refused as an invalid handle.
    EXPECT_EQ(zpi_xa(stmt_, 1, 0, &x, &result, &count, &ids), ZSQL_INVALID_HANDLE);
}

TEST_F(SrvCmds, XaAnswersThatDoNotHoldTheirCountsOrTextsAreRefused)
{
    // Takes the count it claims and the number of ids it sends separately, so an answer can
    // promise more than it holds.
    auto recover = [](int32_t count, int n_ids) {
        SrvBytes b;
        ext_u32(&b, 0);
        ext_u32(&b, 1);
        ext_u32(&b, static_cast<uint32_t>(count));
        for (int i = 0; i < n_ids; i++)
            srv_put_xid(&b, srv_xid(static_cast<uint8_t>(i)));
        return ext_answer(0, b);
    };
    // An answer with an error as its result goes on with the length of a node name, the name and a
    // 16-bit number, which the call turns into the text "[node]:number".
    auto elsewhere = [](const std::string& node, uint16_t number) {
        SrvBytes b;
        ext_u32(&b, static_cast<uint32_t>(-9314));
        ext_u32(&b, static_cast<uint32_t>(node.size()));
        b.insert(b.end(), node.begin(), node.end());
        ext_u16(&b, number);
        return ext_answer(0, b);
    };
    struct Case {
        const char* what;
        uint32_t verb;
        SrvBytes answer;
        int32_t code;
        // The expected diagnostic text; when empty, the text is not checked.
        std::string text;
    };
    // Four ids need 560 bytes where 420 were sent, and the huge and negative counts must be caught
    // before an array is sized from them. A node name may have 64 bytes but not 65. Answers that
    // do not add up give -70101, while well-formed ones pass on the server's own code.
    const std::vector<Case> cases = {
        {"four ids said, three sent", ZPI_XA_RECOVER, recover(4, 3), -70101, ""},
        {"a count far past the message", ZPI_XA_RECOVER, recover(0x7FFFFFFF, 1), -70101, ""},
        {"a negative count", ZPI_XA_RECOVER, recover(-1, 0), -70101, ""},
        {"branch elsewhere", 2, elsewhere("192.168.1.20", 5236), -9314, "[192.168.1.20]:5236"},
        {"branch elsewhere on recover", ZPI_XA_RECOVER, elsewhere("n2", 7), -9314, "[n2]:7"},
        {"a 64-byte node", 3, elsewhere(std::string(64, 'h'), 1), -9314, "[" + std::string(64, 'h') + "]:1"},
        {"a 65-byte node", 3, elsewhere(std::string(65, 'h'), 1), -70101, ""},
        {"the server's error", 2, {}, -6101, "no such branch"},
    };
    ziz_test::ExtAnswers answers;
    // A case's place in the list is also the number of its request, so the calls must be made in
    // this order.
    for (size_t i = 0; i < cases.size(); i++)
        if (!cases[i].answer.empty())
            answers.emplace_back(CMD_XA, static_cast<uint32_t>(i + 1), cases[i].answer);
    // The rule makes request number cases.size() of command 60 fail, so the case with no scripted
    // answer has to stay last.
    start_ext("CREATE TABLE x(a INTEGER);", answers, {},
              {"rule=60:" + std::to_string(cases.size()) + ":error:-6101:no such branch"});
    /* The call's own reading is what is checked: the round trip's message
       check would close the connection at the first bad answer. */
    c()->conf.msg_validate = 0;
    const zpi_xid x = srv_xid(0);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The flag is set anew for each case, because the one before may have dropped it.
        c()->global_trx = 1;
        int32_t result = 0;
        // Starts at 9 so that the check for 0 shows the call clears the count on failure.
        uint32_t count = 9;
        zpi_xid* ids = nullptr;
        EXPECT_EQ(xa(k.verb, x, &result, &count, &ids), ZSQL_ERROR);
        EXPECT_EQ(ids, nullptr);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(con_code(), k.code);
        if (!k.text.empty()) {
            EXPECT_EQ(con_text(), k.text);
        }
        /* A failure with a result of 0 leaves no global transaction; one
           that carried a result keeps the flag. */
        EXPECT_EQ(c()->global_trx, result == 0 ? 0 : 1);
    }
}

TEST_F(SrvCmds, LinkDescriptionsComeBackWholeWithinTheCapacity)
{
    SrvBytes tv_body = {'T', 'V', 1, 2, 3};
    SrvBytes tv = ext_answer(0, tv_body);
    // Marks a byte inside the 64-byte header, to show that the header is handed over along with
    // the body.
    tv[20] = 0x5A;
    // The table answer is scripted twice because the call with too small a buffer still makes its
    // round trip; the size is known only from the answer.
    start({{CMD_LINK_GET_TV, 1, tv}, {CMD_LINK_GET_TV, 2, tv}, {CMD_LINK_GET_PROC, 1, ext_answer(0, {9})}});
    uint8_t out[128];
    uint32_t n = 0;
    EXPECT_EQ(run([&] { return zpi_link_get_tv(con_, nullptr, "EMP", 0x1234, out, sizeof out, &n); }),
              ZSQL_SUCCESS);
    // 64 bytes of header and 5 of body.
    ASSERT_EQ(n, 69u);
    /* The whole answer, header and all. */
    EXPECT_EQ(out[20], 0x5A);
    EXPECT_EQ(std::memcmp(out + 64, tv_body.data(), tv_body.size()), 0);
    uint16_t cmd = 0;
    SrvBytes body;
    ext_u16(&body, 0); /* no schema */
    ext_u16(&body, 3);
    body.insert(body.end(), {'E', 'M', 'P'});
    ext_u32(&body, 1);
    // 0x1234 does not travel in the body: it is given to golden apart from it, low byte first.
    EXPECT_EQ(last_request(&cmd), golden({0x34, 0x12}, body));
    EXPECT_EQ(cmd, 462);

    /* One byte short of the answer: refused, nothing reported. */
    n = 5;
    // The answer has 69 bytes and the buffer 68. It is not cut to fit, and n goes from 5 to 0, so
    // a stale length cannot be taken for data.
    EXPECT_EQ(run([&] { return zpi_link_get_tv(con_, "S", "EMP", 1, out, 68, &n); }), ZSQL_ERROR);
    EXPECT_EQ(con_code(), -70084);
    EXPECT_EQ(n, 0u);

    EXPECT_EQ(run([&] { return zpi_link_get_proc(con_, "S", nullptr, "P", 3, 0x0102, out, sizeof out, &n); }),
              ZSQL_SUCCESS);
    EXPECT_EQ(n, 65u);
    // The null name between "S" and "P" goes out as a length of 0 with no bytes after it; the
    // argument 3 follows the names in 16 bits.
    body.clear();
    ext_u16(&body, 1);
    body.push_back('S');
    ext_u16(&body, 0);
    ext_u16(&body, 1);
    body.push_back('P');
    ext_u16(&body, 3);
    ext_u32(&body, 1);
    EXPECT_EQ(last_request(&cmd), golden({0x02, 0x01}, body));
    EXPECT_EQ(cmd, 463);
}

TEST_F(SrvCmds, SubscriptionReadsPositionsTimesAndRecords)
{
    SrvBytes records = {'r', 'e', 'c', 's'};
    SrvBytes timed = records;
    // 20000 days in seconds since 1970, written below as 8 bytes, low byte first.
    const uint64_t day = 86400ull * 20000; /* 2024-10-04 */
    for (int i = 0; i < 8; i++)
        timed.push_back(static_cast<uint8_t>(day >> (8 * i)));
    // Eight bytes of 0xFF stand for a time that is not set, and the second time is read back as
    // empty.
    timed.insert(timed.end(), 8, 0xFF);
    SrvBytes orderly = ext_answer(0, timed);
    // Apart from the records and times, the results travel in the header: four 64-bit positions at
    // 20, 28, 36 and 44, a 32-bit value at 52, one byte at 56, an unaligned 32-bit value at 57 and
    // the flag at 61.
    for (int i = 0; i < 4; i++)
        msg_put_u64(orderly.data() + 20 + 8 * i, 1000 + i);
    msg_put_u32(orderly.data() + 52, static_cast<uint32_t>(-3));
    orderly[56] = 0x81;
    msg_put_u32(orderly.data() + 57, 77);
    orderly[61] = 1;
    SrvBytes plain_answer = ext_answer(0, records);
    // With the flag at 0 no times follow the records, so the whole body is records and both times
    // are to be left empty.
    plain_answer[61] = 0;
    start({{CMD_GET_SUBSCRIBE_ORDERLY, 1, orderly}, {CMD_GET_SUBSCRIBE_SINGLELY, 1, plain_answer},
           {CMD_GET_SUBSCRIBE_ORDERLY, 2, orderly}});

    EXPECT_EQ(run([&] { return zpi_set_subscribe_log(stmt_, 5, 6, 10, 20, 30, 40, 7, 8); }), ZSQL_SUCCESS);
    uint16_t cmd = 0;
    SrvBytes body;
    ext_u32(&body, 5);
    ext_u16(&body, 6);
    // The four positions take 8 bytes each, low byte first, so the body is 4 + 2 + 32 + 8 = 46
    // bytes long.
    for (uint64_t p : {10, 20, 30, 40})
        for (int i = 0; i < 8; i++)
            body.push_back(static_cast<uint8_t>(p >> (8 * i)));
    ext_u32(&body, 7);
    ext_u32(&body, 8);
    EXPECT_EQ(last_request(&cmd), golden({}, body));
    EXPECT_EQ(cmd, 130);

    uint8_t out[64];
    int32_t n = -1;
    uint64_t pos[4] = {};
    int32_t values[3] = {};
    uint8_t flag = 9;
    zqtime first{}, second{};
    EXPECT_EQ(run([&] {
                  return zpi_get_subscribe_log_orderly(stmt_, out, sizeof out, &n, pos, values, &flag, &first,
                                                       &second);
              }),
              ZSQL_SUCCESS);
    // The body has 20 bytes, but the 16 of the two times at its end are not counted as records.
    ASSERT_EQ(n, 4);
    EXPECT_EQ(std::memcmp(out, "recs", 4), 0);
    EXPECT_EQ(pos[0], 1000u);
    EXPECT_EQ(pos[3], 1003u);
    EXPECT_EQ(values[0], -3);
    // The byte at 56 is read as unsigned: 0x81 comes out as 129, not as a negative number.
    EXPECT_EQ(values[1], 0x81);
    EXPECT_EQ(values[2], 77);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(first.year, 2024);
    EXPECT_EQ(first.month, 10);
    EXPECT_EQ(first.day, 4);
    EXPECT_NE(zqtime_is_empty(&second), 0);
    body.clear();
    // The request tells the server the capacity, 64 here. The 0xFFFF after it is where the singly
    // call puts its number.
    ext_u32(&body, sizeof out);
    ext_u16(&body, 0xFFFF);
    EXPECT_EQ(last_request(&cmd), golden({0, 1, 0}, body));
    EXPECT_EQ(cmd, 132);

    /* Singly: the buffer must be aligned to 512 bytes; the refusal goes
       on the connection and nothing is sent. */
    alignas(512) static uint8_t aligned[1024];
    const size_t before = requests().size();
    EXPECT_EQ(zpi_get_subscribe_log_singlely(stmt_, 3, aligned + 8, 512, &n, pos, values, &flag, &first, &second),
              ZSQL_ERROR);
    EXPECT_EQ(con_code(), -70084);
    EXPECT_EQ(requests().size(), before);
    flag = 9;
    EXPECT_EQ(run([&] {
                  return zpi_get_subscribe_log_singlely(stmt_, 3, aligned, 512, &n, pos, values, &flag, &first,
                                                        &second);
              }),
              ZSQL_SUCCESS);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(flag, 0);
    // first still held the date from the orderly call, so finding it empty shows that the times
    // are reset when an answer brings none.
    EXPECT_NE(zqtime_is_empty(&first), 0);
    body.clear();
    ext_u32(&body, 512);
    ext_u16(&body, 3);
    EXPECT_EQ(last_request(&cmd), golden({0, 1, 0}, body));
    EXPECT_EQ(cmd, 133);

    /* Records longer than the capacity are refused. */
    EXPECT_EQ(run([&] {
                  return zpi_get_subscribe_log_orderly(stmt_, out, 3, &n, pos, values, &flag, &first, &second);
              }),
              ZSQL_ERROR);

    EXPECT_EQ(run([&] { return zpi_clear_subscribe_log(stmt_); }), ZSQL_SUCCESS);
    body.clear();
    // The request has the shape of the two reads, with all bits set both in the capacity and in
    // the number.
    ext_u32(&body, 0xFFFFFFFFu);
    ext_u16(&body, 0xFFFF);
    EXPECT_EQ(last_request(&cmd), golden({0, 1, 0}, body));
    EXPECT_EQ(cmd, 131);
}

// For kind 7 the last buffer is input and travels after the data; for kind 3 the same argument
// receives the answer.
TEST_F(SrvCmds, RioSendsTheBufferBehindKindSeven)
{
    start({});
    const uint8_t data[] = {1, 2};
    // The pattern repeats after 251 bytes, not a power of two, so a piece lost or shifted by a
    // round block size shows in the comparison.
    std::vector<uint8_t> block(40000);
    for (size_t i = 0; i < block.size(); i++)
        block[i] = static_cast<uint8_t>(i % 251);
    EXPECT_EQ(run([&] { return zpi_rio(con_, 7, data, 2, block.data(), static_cast<uint32_t>(block.size())); }),
              ZSQL_SUCCESS);
    const std::vector<SrvBytes> all = requests();
    ASSERT_FALSE(all.empty());
    /* The header's body length counts the second part. */
    EXPECT_EQ(msg_get_u32(all.back().data() + 6), 4u + 40000u);
    // The block starts at 68: 64 bytes of header, then 4 of body in front of it, the last two of
    // which are the data.
    EXPECT_EQ(all.back().size(), 64u + 4 + 40000);
    EXPECT_EQ(std::memcmp(all.back().data() + 68, block.data(), block.size()), 0);

    /* Other kinds: the echo comes back within the capacity. */
    uint8_t out[8] = {};
    EXPECT_EQ(run([&] { return zpi_rio(con_, 3, data, 2, out, sizeof out); }), ZSQL_SUCCESS);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    // The echo has 2 bytes and the capacity is 1, so the call fails instead of cutting it.
    EXPECT_EQ(run([&] { return zpi_rio(con_, 3, data, 2, out, 1); }), ZSQL_ERROR);
    EXPECT_EQ(con_code(), -70084);

    zhcon other = nullptr;
    ASSERT_EQ(zpi_alloc_con(env_, &other), ZSQL_SUCCESS);
    EXPECT_EQ(zpi_rio(other, 3, data, 2, out, sizeof out), ZSQL_ERROR);
    EXPECT_EQ(zpi_get_diag_nth_rec(&static_cast<zpi_con*>(other)->diag, 1)->code, -70025);
    EXPECT_EQ(zpi_free_con(other), ZSQL_SUCCESS);
}

TEST_F(SrvCmds, RioTravelsWithCrcTailsInCrcMode)
{
    // Calls start_ext directly because start has no way to pass the peer's crc option.
    start_ext("CREATE TABLE x(a INTEGER);", {}, {CMD_RIO}, {"crc=1"});
    std::vector<uint8_t> block(5000);
    for (size_t i = 0; i < block.size(); i++)
        block[i] = static_cast<uint8_t>(i % 253);
    const uint8_t data[] = {4, 5, 6};
    EXPECT_EQ(run([&] { return zpi_rio(con_, 7, data, 3, block.data(), static_cast<uint32_t>(block.size())); }),
              ZSQL_SUCCESS);
    const std::vector<SrvBytes> all = requests();
    ASSERT_FALSE(all.empty());
    /* The peer checked the tail and logged the message without it. */
    EXPECT_EQ(msg_get_u32(all.back().data() + 6), 2u + 3u + 5000u);
    // The data has three bytes here, so the block begins one byte later than in the test above: 64
    // + 2 + 3 = 69.
    EXPECT_EQ(std::memcmp(all.back().data() + 69, block.data(), block.size()), 0);
    uint8_t out[8] = {};
    // The answer is checked as well: in this mode too the caller gets back the bytes it sent.
    EXPECT_EQ(run([&] { return zpi_rio(con_, 3, data, 3, out, sizeof out); }), ZSQL_SUCCESS);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[2], 6);
}

}  // namespace
