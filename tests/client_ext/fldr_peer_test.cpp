/* The fast loader's calls against the test peer: every request checked
   byte for byte in the peer's log against golden bytes written here from
   the field layouts, names refused before anything is sent, answers held
   to the caller's capacity, the table read back block by block, and the
   LOB put's choice of command. */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client_ext/zpi_bcp.h"
#include "ext_peer.h"

namespace {

using ziz_test::ext_answer;
using ziz_test::ext_name;
using ziz_test::ext_u16;
using ziz_test::ext_u32;
using ziz_test::ext_u64;
using FldrBytes = ziz_test::ExtBytes;

// Runs the loader calls against a scripted peer and compares what reaches its log with bytes
// assembled in the tests. Each test calls start() before its first loader call, handing the peer
// these tables together with any canned answers and option strings, and then judges the outcome by
// return code, diagnostics and logged requests. A logged request begins at byte 20 of the message,
// so it holds 44 header bytes and then the body, and message offset 45 is read at index 45 - 20.
// The table has five rows, a number that the block tests count on.
constexpr char kFldrTables[] =
    "CREATE TABLE T(a INTEGER, b VARCHAR(10));"
    "INSERT INTO T VALUES(1, 'one'), (2, 'two'), (3, 'three'), (4, 'four'), (5, 'five');";

// CMD_COMMIT and CMD_PREPARE stand among the loader commands because tests read those requests
// back too: an insert of nothing under the commit word goes out as command 8, and a select goes
// out as a prepare.
const std::vector<uint16_t> kFldrLogged = {
    CMD_FLDR_GET_TABLE_INFO, CMD_FLDR_GET_INDEX_INFO, CMD_FLDR_GET_COL_INFO, CMD_FLDR_COL_FUN_INFO,
    CMD_FLDR_GET_TABLE_MPP_INFO, CMD_FLDR_SET2, CMD_FLDR_SET_HUGE_SUB, CMD_FLDR_INSERT, CMD_COMMIT,
    CMD_FLDR_CLR, CMD_FLDR_FRESH_IDENTITY, CMD_FLDR_LOB_PUT, CMD_FLDR_LOB_PUT2, CMD_FLDR_INTERVAL,
    CMD_FLDR_NSET, CMD_FLDR_NSET_HUGE_SUB, CMD_CHECK_TAB_FAST_INS, CMD_PREPARE};

/* A stored LOB image of 21 bytes, or 29 when word is all ones. */
FldrBytes fldr_image(uint32_t word)
{
    FldrBytes im(word == 0xFFFFFFFFu ? 29 : 21, 0);
    im[0] = 2;
    // The filler bytes all differ, 0x11 to 0x18 before the word and 0x4D upward behind it, so an
    // image sent from a wrong offset or cut short cannot match.
    for (size_t i = 1; i < 9; i++)
        im[i] = static_cast<uint8_t>(0x10 + i);
    // The word lies at byte 9, right behind the nine leading bytes. A put adds the data length to
    // it unless it is all ones, and the tests read the result back at this same offset.
    msg_put_u32(im.data() + 9, word);
    for (size_t i = 13; i < im.size(); i++)
        im[i] = static_cast<uint8_t>(0x40 + i);
    return im;
}

// Gives the tests one way to start the peer and one count of logged requests, so that "nothing was
// sent" and "one request was sent" can both be stated as a difference of counts.
class FldrCalls : public ziz_test::ExtPeer {
protected:
    // Both arguments may be left out, and the peer then has the tables alone. A canned answer is
    // keyed by command and occurrence: {command, 2, bytes} serves the second request of that
    // command, so a test that calls twice has to supply two answers.
    void start(const ziz_test::ExtAnswers& answers = {}, const std::vector<std::string>& options = {})
    {
        start_ext(kFldrTables, answers, kFldrLogged, options);
    }
    // Taken before and after a call, this count shows whether the call was refused on the client
    // or went out.
    size_t logged_count() const { return requests().size(); }
};

// Works through a table of calls. Each case holds the call, the command number, the leading header
// bytes and a function that writes the expected body; the loop at the end runs the call and
// compares the last logged request with golden() of the two parts.
TEST_F(FldrCalls, EveryCommandSendsItsGoldenBytes)
{
    start();
    uint8_t out[512];
    uint32_t n = 0;
    int32_t v = 0;
    int16_t k = 0;
    const uint8_t data[] = {0xD1, 0xD2, 0xD3};
    // The block names a function in the caller's form: a u16 value, then two names, each behind
    // its u16 length. That makes 2 + 2 + 2 + 2 + 3 = 11 bytes used of the 32, and the call gets no
    // total length, so the lengths inside have to be right.
    uint8_t fun_block[32];
    msg_put_u16(fun_block, 0x0A0B);
    msg_put_u16(fun_block + 2, 2);
    std::memcpy(fun_block + 4, "SC", 2);
    msg_put_u16(fun_block + 6, 3);
    std::memcpy(fun_block + 8, "FUN", 3);
    // The settings call is given a count of 2 for this list and is expected to send all 12 bytes,
    // which is six bytes for each counted entry.
    const uint8_t list[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    uint8_t items[4 + 9] = {1, 0, 0, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    // The first four bytes hold 6, the size of the whole block including those four bytes. The
    // call receives no separate length for it, and all six bytes are expected in the request.
    uint8_t extra[6] = {6, 0, 0, 0, 0xE1, 0xE2};
    FldrBytes image = fldr_image(100);

    auto names = [](FldrBytes* b) {
        ext_name(b, "SYSDBA");
        ext_name(b, "T");
    };
    // The 44 header bytes of the settings request: ten 32-bit words holding the arguments 1 to 10
    // in order, then two 16-bit values at 40 and 42. The sixth word, at offset 20, also carries
    // one of the byte settings in its upper part.
    FldrBytes set_hdr(44, 0);
    for (int i = 0; i < 5; i++)
        msg_put_u32(set_hdr.data() + 4 * i, static_cast<uint32_t>(i + 1));
    /* The second byte setting 0x80 widened with its sign, shifted by 8. */
    msg_put_u32(set_hdr.data() + 20, 6u | 0xFFFF8000u);
    for (int i = 0; i < 4; i++)
        msg_put_u32(set_hdr.data() + 24 + 4 * i, static_cast<uint32_t>(i + 7));
    msg_put_u16(set_hdr.data() + 40, 0x1111);
    msg_put_u16(set_hdr.data() + 42, 0x2222);
    // The subtable form is passed the same 0x80, yet its sixth word stays a plain 6. Everything
    // else in the header is the same, so the copy changes just that word.
    FldrBytes huge_hdr = set_hdr;
    msg_put_u32(huge_hdr.data() + 20, 6);

    // The header is a ready value, while the body is a function that runs only after the call has
    // been made. The lambdas capture the locals by reference, so they see whatever the call has
    // changed by then.
    struct Case {
        const char* what;
        std::function<zreturn()> call;
        uint16_t cmd;
        // Holds only the leading header bytes that matter. The logged request has 44 header bytes,
        // so golden() makes up the rest, and stray non-zero bytes behind the given ones would fail
        // the comparison.
        FldrBytes hdr;
        std::function<void(FldrBytes*)> body;
    };
    const std::vector<Case> cases = {
        {"table information",
         [&] {
             // This argument works in both directions: its value goes out in the first two header
             // bytes, low byte first (0x0304 as 04 03), and a successful answer replaces it.
             uint16_t g = 0x0304;
             int16_t a = 0, b = 0, c = 0;
             int32_t d = 0, e = 0, f = 0;
             return zpi_fldr_get_table_info(con_, 1, "SYSDBA", "T", 2, &a, &b, &c, out, sizeof out, &n, &d, &e,
                                            &f, &g);
         },
         53, {0x04, 0x03},
         [&](FldrBytes* b) {
             names(b);
             b->push_back(1);
             b->push_back(2);
         }},
        {"index information",
         [&] { return zpi_fldr_get_index_info(con_, "SYSDBA", "T", 3, 4, 0x05060708, &v, out, sizeof out, &n); },
         122, {},
         [&](FldrBytes* b) {
             names(b);
             b->push_back(3);
             b->push_back(4);
             ext_u32(b, 0x05060708);
         }},
        {"column information",
         [&] { return zpi_fldr_get_col_info(con_, "SYSDBA", "T", out, sizeof out, &n, &k, &v); }, 120, {}, names},
        {"column function information", [&] { return zpi_fldr_col_fun_info(con_, fun_block, out, sizeof out, &n); },
         121, {},
         [&](FldrBytes* b) {
             ext_u16(b, 0x0A0B);
             ext_name(b, "SC");
             ext_name(b, "FUN");
         }},
        {"MPP information", [&] { return zpi_fldr_get_mpp_info(con_, 9, "SYSDBA", "T", 0x21, 0x22, out, sizeof out, &n); },
         112, {0x21, 0x22},
         [&](FldrBytes* b) {
             names(b);
             b->push_back(9);
         }},
        {"settings with blocks",
         [&] {
             // With the item block present, the body goes on after the two byte settings with the
             // count, the list, the items and the extra block. The middle byte setting, 0x80, is
             // missing from the body because it travels in the header word.
             return zpi_fldr_set(con_, "SYSDBA", "T", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, "THIRD", 0x1111, 0x2222, 0x31,
                                 0x80, 0x33, list, 2, items, extra);
         },
         111, set_hdr,
         [&](FldrBytes* b) {
             names(b);
             ext_name(b, "THIRD");
             b->push_back(0x31);
             b->push_back(0x33);
             ext_u16(b, 2);
             b->insert(b->end(), list, list + 12);
             b->insert(b->end(), items, items + sizeof items);
             b->insert(b->end(), extra, extra + sizeof extra);
         }},
        {"settings without blocks",
         [&] {
             // A null item block ends the body after the two byte settings: no count, list or
             // extra block follows, although the list, its count and the extra block are all
             // passed. The empty third name is still written.
             return zpi_fldr_set(con_, "SYSDBA", "T", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, "", 0x1111, 0x2222, 0x31, 0x80,
                                 0x33, list, 2, nullptr, extra);
         },
         111, set_hdr,
         [&](FldrBytes* b) {
             names(b);
             ext_name(b, "");
             b->push_back(0x31);
             b->push_back(0x33);
         }},
        {"huge subtable settings",
         [&] {
             // The third name is accepted but not sent. The body holds just the schema and table
             // names, and the byte settings of the other form have no place in it.
             return zpi_fldr_set_huge_sub(con_, "SYSDBA", "T", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, "ignored", 0x1111,
                                          0x2222, 0x80);
         },
         118, huge_hdr, names},
        {"insert", [&] { return zpi_fldr_insert(con_, 0x01020304, data, sizeof data); }, 55, {4, 3, 2, 1},
         [&](FldrBytes* b) { b->insert(b->end(), data, data + sizeof data); }},
        {"insert of nothing under the commit word", [&] { return zpi_fldr_insert(con_, 0xFFFFFFFFu, nullptr, 0); },
         8, {}, [](FldrBytes*) {}},
        {"clear", [&] { return zpi_fldr_clear(con_, 0x0A0B0C0D, &v, out, sizeof out, &n); }, 56,
         {0x0D, 0x0C, 0x0B, 0x0A}, [](FldrBytes*) {}},
        {"identity refresh", [&] { return zpi_fldr_fresh_identity(con_, "SYSDBA", "T", -2); }, 113, {},
         [&](FldrBytes* b) {
             names(b);
             // The signed argument -2 is sent as 64 bits in two's complement, so a start value
             // narrowed to 32 bits on the way would show up here.
             ext_u64(b, 0xFFFFFFFFFFFFFFFEull);
         }},
        {"LOB put", [&] { return zpi_fldr_put_lob(con_, "N1", "NAME2", 0x0102, image.data(), 7, data, sizeof data); },
         62, {},
         [&](FldrBytes* b) {
             // Both names of the LOB put stand behind 32-bit lengths and are written out by hand
             // here, where the other requests use ext_name.
             ext_u32(b, 2);
             b->insert(b->end(), {'N', '1'});
             ext_u32(b, 5);
             b->insert(b->end(), {'N', 'A', 'M', 'E', '2'});
             ext_u16(b, 0x0102);
             // Built afresh because the call has already updated the word in the caller's image by
             // the time this function runs. The request must carry the image as it was before the
             // put.
             const FldrBytes sent = fldr_image(100);
             b->insert(b->end(), sent.begin(), sent.end());
             b->push_back(7);
             ext_u32(b, sizeof data);
             b->insert(b->end(), data, data + sizeof data);
         }},
        {"interval",
         [&] { return zpi_fldr_interval(con_, 0x11, 0x22, 0x33, data, sizeof data, out, sizeof out, &n); }, 64, {},
         [&](FldrBytes* b) {
             ext_u32(b, 0x11);
             ext_u32(b, 0x22);
             b->push_back(0x33);
             b->insert(b->end(), data, data + sizeof data);
         }},
        {"nset", [&] { return zpi_fldr_nset(con_, 0x4142, data, sizeof data); }, 124, {0x42, 0x41},
         [&](FldrBytes* b) { b->insert(b->end(), data, data + sizeof data); }},
        {"nset of a huge subtable", [&] { return zpi_fldr_nset_huge_sub(con_, 0x4344, data, 2); }, 125, {0x44, 0x43},
         [&](FldrBytes* b) { b->insert(b->end(), data, data + 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = logged_count();
        EXPECT_EQ(run(c.call), ZSQL_SUCCESS) << con_code();
        // Without exactly one new request, last_request() would hand back the request of an
        // earlier case and the comparison would mean nothing, so the test stops here.
        ASSERT_EQ(logged_count(), before + 1);
        FldrBytes body;
        c.body(&body);
        uint16_t cmd = 0;
        EXPECT_EQ(last_request(&cmd), golden(c.hdr, body));
        EXPECT_EQ(cmd, c.cmd);
    }
    /* The put answered the grown image. */
    EXPECT_EQ(msg_get_u32(image.data() + 9), 103u);
}

// Checks the name limit from both sides. Four calls with a name one byte too long must fail
// without adding anything to the log, and one call with a name of exactly the limit must go out.
TEST_F(FldrCalls, NamesThatDoNotFitAreRefusedBeforeSending)
{
    start();
    // The limit is 2,048 bytes: the first string is the longest accepted, the second the shortest
    // refused.
    const std::string fits(2048, 's'), over(2049, 's');
    uint8_t out[256];
    uint32_t n = 0;
    int16_t k = 0;
    int32_t v = 0;
    struct Case {
        const char* what;
        std::function<zreturn()> call;
        int32_t code;
    };
    // The code tells which name was too long: -70062 for the schema and also for the third name of
    // the settings, -70063 for the table.
    const std::vector<Case> cases = {
        {"schema", [&] { return zpi_fldr_get_col_info(con_, over.c_str(), "T", out, sizeof out, &n, &k, &v); }, -70062},
        {"table", [&] { return zpi_fldr_get_col_info(con_, "S", over.c_str(), out, sizeof out, &n, &k, &v); }, -70063},
        {"identity table", [&] { return zpi_fldr_fresh_identity(con_, "S", over.c_str(), 1); }, -70063},
        {"third name",
         [&] {
             return zpi_fldr_set(con_, "S", "T", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, over.c_str(), 0, 0, 0, 0, 0, nullptr, 0,
                                 nullptr, nullptr);
         },
         -70062},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(c.call), ZSQL_ERROR);
        EXPECT_EQ(con_code(), c.code);
    }
    // Counted once after all four refusals, so a single request from any of them would show.
    EXPECT_EQ(logged_count(), 0u);
    /* 2,048 bytes pass the client; the peer knows no such schema's table
       and says so. */
    EXPECT_EQ(run([&] { return zpi_fldr_fresh_identity(con_, fits.c_str(), "T", 1); }), ZSQL_SUCCESS);
    EXPECT_EQ(logged_count(), 1u);
}

// Canned answers place known values in the header and body, and each call is made twice: first
// with one byte too little room, then with exactly enough.
TEST_F(FldrCalls, AnswersAreHeldToTheCapacityAndHeaderValuesRead)
{
    // Ten body bytes and a 16-bit value at message offset 20. The call hands out the body with
    // that value behind it, so 10 + 2 = 12 bytes of room are needed.
    FldrBytes mpp = ext_answer(0, FldrBytes(10, 0x5C));
    msg_put_u16(mpp.data() + 20, 0xA1B2);
    FldrBytes tab = ext_answer(0, {1, 2, 3});
    // The values of the table answer lie close together from offset 20: three 16-bit values, three
    // single bytes and one more 16-bit value at the odd offset 29. 0xFFFE is there to come back as
    // -2.
    msg_put_u16(tab.data() + 20, 0xFFFE);
    msg_put_u16(tab.data() + 22, 0);
    msg_put_u16(tab.data() + 24, 7);
    tab[26] = 0x7F;
    // This byte and the next have their top bit set. They must arrive in 32-bit results as 128 and
    // 193, which fails if the bytes are widened with their sign.
    tab[27] = 0x80;
    tab[28] = 0xC1;
    msg_put_u16(tab.data() + 29, 0xBEEF);
    // Each answer is listed for the first and the second request, since the call that is refused
    // for lack of room has used up an answer as well.
    start({{CMD_FLDR_GET_TABLE_MPP_INFO, 1, mpp}, {CMD_FLDR_GET_TABLE_MPP_INFO, 2, mpp},
           {CMD_FLDR_GET_TABLE_INFO, 1, tab}, {CMD_FLDR_GET_TABLE_INFO, 2, tab}});
    uint8_t out[64] = {};
    uint32_t n = 99;
    /* The MPP answer takes its body and two bytes behind it. */
    EXPECT_EQ(run([&] { return zpi_fldr_get_mpp_info(con_, 0, "S", "T", 0, 0, out, 11, &n); }), ZSQL_ERROR);
    EXPECT_EQ(con_code(), -70084);
    // The length was 99 before the call, so the zero shows that a refused answer resets it and
    // leaves no stale count for the caller.
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(run([&] { return zpi_fldr_get_mpp_info(con_, 0, "S", "T", 0, 0, out, 12, &n); }), ZSQL_SUCCESS);
    EXPECT_EQ(n, 12u);
    EXPECT_EQ(out[9], 0x5C);
    EXPECT_EQ(msg_get_u16(out + 10), 0xA1B2);

    int16_t a = 0, b = 0, c = 0;
    int32_t d = 0, e = 0, f = 0;
    // Starts with a value that the answer does not contain. It has to survive the refused call and
    // then become 0xBEEF after the accepted one.
    uint16_t g = 0x0909;
    EXPECT_EQ(run([&] {
                  return zpi_fldr_get_table_info(con_, 0, "S", "T", 0, &a, &b, &c, out, 2, &n, &d, &e, &f, &g);
              }),
              ZSQL_ERROR);
    /* Nothing is stored from a failed call. */
    EXPECT_EQ(g, 0x0909);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(run([&] {
                  return zpi_fldr_get_table_info(con_, 0, "S", "T", 0, &a, &b, &c, out, 3, &n, &d, &e, &f, &g);
              }),
              ZSQL_SUCCESS);
    EXPECT_EQ(a, -2);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 7);
    EXPECT_EQ(d, 0x7F);
    EXPECT_EQ(e, 0x80);
    EXPECT_EQ(f, 0xC1);
    EXPECT_EQ(g, 0xBEEF);
    EXPECT_EQ(n, 3u);
}

// Follows a select from the refused early fetch to the end of the data. The peer is set to two
// rows an answer, so the five rows need more than one answer.
TEST_F(FldrCalls, SelectHandsOutTheTableBlockByBlock)
{
    start({}, {"sql_block=2"});
    std::vector<uint8_t> block(8192);
    uint8_t* p = block.data();
    uint32_t n = 0;
    // Before any select there is nothing to read, which is reported as -70026 and is not taken for
    // the end of the data.
    EXPECT_EQ(zpi_fldr_get_bdta(stmt_, &p, 8192, &n), ZSQL_ERROR);
    EXPECT_EQ(code_of(&st()->diag), -70026);

    /* The statement's loader byte travels in header byte 45 as it is. */
    EXPECT_EQ(zpi_fldr_stmt_set_inner(stmt_, 3), ZSQL_SUCCESS);
    // A connection handle in place of a statement handle is told apart and refused.
    EXPECT_EQ(zpi_fldr_stmt_set_inner(con_, 3), ZSQL_INVALID_HANDLE);
    ASSERT_EQ(run([&] { return zpi_fldr_select(stmt_, "SELECT a, b FROM T ORDER BY a", 0x0123); }), ZSQL_SUCCESS);
    uint16_t cmd = 0;
    // Offsets below are written as message offset minus 20, because the logged request leaves out
    // the first 20 bytes.
    const FldrBytes prep = last_request(&cmd);
    ASSERT_EQ(cmd, CMD_PREPARE);
    EXPECT_EQ(prep[45 - 20], 3);
    EXPECT_EQ(prep[35 - 20], 1);                      /* column batches */
    EXPECT_EQ(msg_get_u16(prep.data() + 36 - 20), 0x0123u);
    EXPECT_EQ(prep[21 - 20], 1);                      /* with execution */
    /* A second select while the first one's cursor is open. */
    EXPECT_EQ(zpi_fldr_select(stmt_, "SELECT 1", 0), ZSQL_ERROR);
    EXPECT_EQ(code_of(&st()->diag), -70027);

    std::vector<FldrBytes> blocks;
    // Ten rounds are more than the data needs; the bound keeps the test from looping forever if
    // the end were never reported.
    for (int round = 0; round < 10; round++) {
        n = 0;
        zreturn rc = run([&] { return zpi_fldr_get_bdta(stmt_, &p, 8192, &n); });
        if (rc == ZSQL_NO_DATA)
            break;
        ASSERT_EQ(rc, ZSQL_SUCCESS);
        ASSERT_GT(n, 0u);
        // The caller's buffer is reused in each round, so the n bytes just written are copied out
        // before the next call overwrites them.
        blocks.emplace_back(block.begin(), block.begin() + n);
    }
    /* Five rows at two an answer. */
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_NE(blocks[1], blocks[2]);
    // The end of the data is lasting: asking again gives the same answer as before.
    EXPECT_EQ(zpi_fldr_get_bdta(stmt_, &p, 8192, &n), ZSQL_NO_DATA);
}

// A buffer that is too small must cost the caller no data: the call reports the size needed and
// hands out the same block once there is room.
TEST_F(FldrCalls, AShortBufferKeepsTheBlock)
{
    start();
    ASSERT_EQ(run([&] { return zpi_fldr_select(stmt_, "SELECT a, b FROM T ORDER BY a", 0); }), ZSQL_SUCCESS);
    std::vector<uint8_t> big(8192, 0);
    uint8_t* p = big.data();
    uint32_t need = 0;
    // Zero room serves as a question for the size. Nothing is consumed, so the caller can allocate
    // and call again.
    EXPECT_EQ(zpi_fldr_get_bdta(stmt_, &p, 0, &need), ZPI_FLDR_BUF_SHORT);
    ASSERT_GT(need, 0u);
    uint32_t again = 0;
    // One byte too few is still refused, and with the same size as before, which shows that the
    // block is still held whole.
    EXPECT_EQ(zpi_fldr_get_bdta(stmt_, &p, need - 1, &again), ZPI_FLDR_BUF_SHORT);
    EXPECT_EQ(again, need);
    uint32_t n = 0;
    EXPECT_EQ(run([&] { return zpi_fldr_get_bdta(stmt_, &p, need, &n); }), ZSQL_SUCCESS);
    EXPECT_EQ(n, need);
    /* All five rows came at once: nothing more is asked for. */
    const size_t before = peer_->log_lines().size();
    EXPECT_EQ(run([&] { return zpi_fldr_get_bdta(stmt_, &p, need, &n); }), ZSQL_NO_DATA);
    EXPECT_EQ(peer_->log_lines().size(), before);
}

// The command depends on the image's word and the data length together: the long one is taken when
// the word is all ones or when the sum no longer fits a positive 32-bit signed number.
TEST_F(FldrCalls, PutLobChoosesTheLongCommandWhenTheLengthOverflows)
{
    start();
    struct Case {
        uint32_t word;
        uint32_t data_len;
        uint16_t cmd;
        uint32_t image_len;
        uint32_t new_word;
    };
    // The last two rows sit on either side of the limit: 0x7FFFFFF0 + 0x20 = 0x80000010 is past
    // 0x7FFFFFFF and needs command 63, while 0x7FFFFFF0 + 0x0F = 0x7FFFFFFF just fits command 62.
    // The all-ones word brings the longer image and is left unchanged instead of being added to.
    const Case cases[] = {
        {100, 10, 62, 21, 110},
        {0xFFFFFFFFu, 10, 63, 29, 0xFFFFFFFFu},
        {0x7FFFFFF0u, 0x20, 63, 21, 0x80000010u},
        {0x7FFFFFF0u, 0x0F, 62, 21, 0x7FFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        FldrBytes image = fldr_image(c.word);
        const FldrBytes data(c.data_len, 0x77);
        EXPECT_EQ(run([&] { return zpi_fldr_put_lob(con_, "A", "B", 1, image.data(), 0, data.data(), c.data_len); }),
                  ZSQL_SUCCESS);
        uint16_t cmd = 0;
        const FldrBytes req = last_request(&cmd);
        EXPECT_EQ(cmd, c.cmd);
        /* names (4 + 1 twice), the u16, then the image and the option. */
        ASSERT_GE(req.size(), 44u + 12 + c.image_len + 5);
        // For the first row this is 44 + 12 + 21 + 1 + 4 + 10 = 92 bytes.
        EXPECT_EQ(req.size(), 44u + 12 + c.image_len + 1 + 4 + c.data_len);
        // Compared with a new image of the old word, because the put has already changed the
        // caller's copy.
        EXPECT_EQ(std::memcmp(req.data() + 44 + 12, fldr_image(c.word).data(), c.image_len), 0);
        EXPECT_EQ(msg_get_u32(image.data() + 9), c.new_word);
    }
    // A connection that was allocated but not logged in: both LOB calls stop with -70025, and the
    // flag keeps the 7 it held.
    zhcon other = nullptr;
    ASSERT_EQ(zpi_alloc_con(env_, &other), ZSQL_SUCCESS);
    FldrBytes image = fldr_image(1);
    int32_t flag = 7;
    EXPECT_EQ(zpi_fldr_put_lob(other, "A", "B", 1, image.data(), 0, nullptr, 0), ZSQL_ERROR);
    EXPECT_EQ(code_of(&static_cast<zpi_con*>(other)->diag), -70025);
    EXPECT_EQ(zpi_fldr_get_lob_flag(other, &flag), ZSQL_ERROR);
    EXPECT_EQ(code_of(&static_cast<zpi_con*>(other)->diag), -70025);
    EXPECT_EQ(flag, 7);
    EXPECT_EQ(zpi_free_con(other), ZSQL_SUCCESS);
    EXPECT_EQ(zpi_fldr_get_lob_flag(con_, &flag), ZSQL_SUCCESS);
    EXPECT_EQ(flag, 1);
}

// Covers an error sent by the server, the recovery after it, the transaction mark set by a clear,
// and handles of the wrong kind.
TEST_F(FldrCalls, ServerErrorsCarryTheirTextAndClearOpensTheTransaction)
{
    // The rule reads as command 55, first request, error code and text, so the second insert below
    // goes through.
    start({}, {"rule=55:1:error:-6602:batch refused"});
    const uint8_t data[] = {1};
    EXPECT_EQ(run([&] { return zpi_fldr_insert(con_, 1, data, 1); }), ZSQL_ERROR);
    EXPECT_EQ(con_code(), -6602);
    EXPECT_EQ(con_text(), "batch refused");
    EXPECT_EQ(run([&] { return zpi_fldr_insert(con_, 1, data, 1); }), ZSQL_SUCCESS);
    // The successful insert also empties the diagnostics left by the failed one.
    EXPECT_EQ(c()->diag.count, 0);

    // Reset by hand so that the 1 found afterwards can only come from the clear.
    c()->trx_open = 0;
    int32_t v = 5;
    uint32_t n = 5;
    uint8_t out[8];
    EXPECT_EQ(run([&] { return zpi_fldr_clear(con_, 1, &v, out, sizeof out, &n); }), ZSQL_SUCCESS);
    EXPECT_EQ(c()->trx_open, 1);
    // The answer had no body, so the length goes from 5 to 0.
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(zpi_fldr_insert(nullptr, 1, data, 1), ZSQL_INVALID_HANDLE);
    EXPECT_EQ(zpi_fldr_insert(stmt_, 1, data, 1), ZSQL_INVALID_HANDLE);
}

// The caller builds the complete message, header included. The test checks that it goes out
// unchanged from byte 20 on, that a server error is reported as for the ordinary insert, and that
// the length is checked first.
TEST_F(FldrCalls, DirectInsertSendsTheCallersMessage)
{
    start({}, {"rule=55:2:error:-6603:direct refused"});
    FldrBytes msg(64, 0);
    // The caller has to fill in the command at byte 4 and the body length at byte 6; the loader's
    // own header values start at byte 20.
    msg_put_u16(msg.data() + 4, CMD_FLDR_INSERT);
    msg_put_u32(msg.data() + 20, 0x55);
    msg.insert(msg.end(), {9, 8, 7, 6});
    msg_put_u32(msg.data() + 6, 4);
    EXPECT_EQ(run([&] { return zpi_fldr_insert_direct(con_, msg.data(), static_cast<uint32_t>(msg.size())); }),
              ZSQL_SUCCESS);
    uint16_t cmd = 0;
    EXPECT_EQ(last_request(&cmd), FldrBytes(msg.begin() + 20, msg.end()));
    EXPECT_EQ(run([&] { return zpi_fldr_insert_direct(con_, msg.data(), static_cast<uint32_t>(msg.size())); }),
              ZSQL_ERROR);
    EXPECT_EQ(con_code(), -6603);
    EXPECT_EQ(con_text(), "direct refused");
    /* A body length that disagrees with the message is not sent. */
    const size_t before = logged_count();
    // The header still announces 4 body bytes, but a message of 66 bytes has only 66 - 64 = 2, so
    // the call is refused.
    EXPECT_EQ(zpi_fldr_insert_direct(con_, msg.data(), 66), ZSQL_ERROR);
    EXPECT_EQ(con_code(), -70084);
    EXPECT_EQ(logged_count(), before);
}

// The answer body is a flag, two names behind 32-bit lengths, a 16-bit count and that many 16-bit
// values. Three answers cover a full reading, too little room for the values, and another flag
// value.
TEST_F(FldrCalls, FastInsertCheckReadsNamesAndValues)
{
    FldrBytes yes;
    ext_u32(&yes, 1);
    ext_u32(&yes, 2);
    yes.insert(yes.end(), {'S', 'C'});
    ext_u32(&yes, 3);
    yes.insert(yes.end(), {'T', 'A', 'B'});
    ext_u16(&yes, 3);
    // 0xFFFF is read back as -1, since the values are handed out as signed 16-bit numbers.
    for (uint16_t x : {5, 0xFFFF, 7})
        ext_u16(&yes, x);
    // A flag of 2 with two empty names and no values, the shortest form of this answer.
    FldrBytes other;
    ext_u32(&other, 2);
    ext_u32(&other, 0);
    ext_u32(&other, 0);
    ext_u16(&other, 0);
    start({{CMD_CHECK_TAB_FAST_INS, 1, ext_answer(0, yes)}, {CMD_CHECK_TAB_FAST_INS, 2, ext_answer(0, yes)},
           {CMD_CHECK_TAB_FAST_INS, 3, ext_answer(0, other)}});
    int32_t flag = 0;
    // Room for 128 bytes of name and the closing zero.
    char first[129], second[129];
    uint16_t count = 0;
    int16_t values[3] = {};
    EXPECT_EQ(run([&] { return zpi_get_table_fast_insert_info(stmt_, &flag, first, second, &count, values, 3); }),
              ZSQL_SUCCESS);
    EXPECT_EQ(flag, 1);
    EXPECT_STREQ(first, "SC");
    EXPECT_STREQ(second, "TAB");
    ASSERT_EQ(count, 3);
    EXPECT_EQ(values[1], -1);
    EXPECT_EQ(values[2], 7);
    /* More values than the room: refused. */
    EXPECT_EQ(run([&] { return zpi_get_table_fast_insert_info(stmt_, &flag, first, second, &count, values, 2); }),
              ZSQL_ERROR);
    EXPECT_EQ(code_of(&st()->diag), -70084);
    /* A flag other than 1 reads as 0. */
    EXPECT_EQ(run([&] { return zpi_get_table_fast_insert_info(stmt_, &flag, first, second, &count, values, 3); }),
              ZSQL_SUCCESS);
    EXPECT_EQ(flag, 0);
    uint16_t cmd = 0;
    // The request carries nothing of its own: a zero header and no body under command 23.
    EXPECT_EQ(last_request(&cmd), golden({}, {}));
    EXPECT_EQ(cmd, 23);
}

}  // namespace
