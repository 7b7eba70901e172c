/* Header-only requests byte for byte, their answers, and the server chosen
   for the next transaction under read-write separation, also with many
   threads ending transactions at once. */
#include "protocol/simple_cmds.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "protocol/msg_hdr.h"
#include "protocol/msg_write.h"
#include "proto_fixture.h"

namespace {

using proto_test::Answer;
using proto_test::Area;
using proto_test::Con;
using proto_test::RecvBuf;

TEST(SimpleCmds, HeaderOnlyRequests)
{
    // The test needs only a distinct, non-null address to compare with buf->stmt, so a plain int
    // provides it. Nothing may read it as a zpi_stmt.
    int tag = 0;
    auto* stmt = reinterpret_cast<zpi_stmt*>(&tag);
    struct Case {
        uint16_t code;
        zpi_stmt* stmt;
        // The code's low and high byte, expected at header offsets 4 and 5. A code above 255 fills
        // both: bytes 0xCF, 0x01 read as 0x01CF.
        uint8_t lo, hi;
    };
    const Case cases[] = {
        {CMD_LOGOUT, nullptr, 0x02, 0x00},   {CMD_STMT_FREE, stmt, 0x04, 0x00},
        {CMD_COMMIT, nullptr, 0x08, 0x00},   {CMD_ROLLBACK, nullptr, 0x09, 0x00},
        {CMD_CLOSE_STMT, stmt, 0x11, 0x00},  {CMD_EXPLAIN, stmt, 0x15, 0x00},
        {CMD_CHECK_TAB_FAST_INS, stmt, 0x17, 0x00}, {CMD_ALIVE, nullptr, 0x46, 0x00},
        {CMD_LINK_GET_PROC, nullptr, 0xCF, 0x01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        RecvBuf buf;
        /* Left-overs of an earlier request must not leak into this one. */
        ASSERT_EQ(msgbuf_write(buf.get(), "old body", 8), 0);
        // The 0x77 fill makes a header byte that the request forgets to set visible, since all 64
        // expected bytes except the code are 0 or compared as such.
        memset(buf->send_area, 0x77, 64);
        // A server index other than -1 goes in, so the check for -1 below proves that the request
        // resets it.
        buf->svr_index = 1;
        EXPECT_EQ(zpi_req_nsimple(buf.get(), c.code, c.stmt), 0);
        // Comparing whole vectors fixes the length too: 64 bytes, so the eight bytes written as a
        // body above must be gone.
        std::vector<uint8_t> want(64, 0);
        want[4] = c.lo;
        want[5] = c.hi;
        EXPECT_EQ(proto_test::sent_bytes(buf.get()), want);
        EXPECT_EQ(buf->stmt, c.stmt);
        EXPECT_EQ(buf->svr_index, -1);
    }
}

TEST(SimpleCmds, SessionIsolationCarriesTheLevelInTheHeader)
{
    // The last level has four different bytes, which shows the byte order: 0x01020304 must go out
    // as 04 03 02 01 at offsets 20 to 23. The small levels alone would not show a swap of the
    // upper bytes.
    for (uint32_t level : {0u, 1u, 3u, 0x01020304u}) {
        RecvBuf buf;
        EXPECT_EQ(zpi_req_sessiso(buf.get(), level), 0);
        std::vector<uint8_t> want(64, 0);
        want[4] = 0x34;
        want[20] = (uint8_t)level;
        want[21] = (uint8_t)(level >> 8);
        want[22] = (uint8_t)(level >> 16);
        want[23] = (uint8_t)(level >> 24);
        EXPECT_EQ(proto_test::sent_bytes(buf.get()), want) << level;
        EXPECT_EQ(buf->stmt, nullptr);
    }
}

TEST(SimpleCmds, AnswerReader)
{
    struct Case {
        int32_t rcode;
        int32_t result;
    };
    /* Positive codes, warnings among them, are plain success here. */
    const Case cases[] = {{0, 0}, {1, 0}, {119, 0}, {121, 0}, {-6001, -1}, {-70019, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rcode);
        Answer a;
        a.rcode(c.rcode);
        // Only a negative code is followed by an error block. Its last string is the message that
        // the diagnostics must hold.
        if (c.rcode < 0)
            a.err_block("", "", "", "Deadlock");
        RecvBuf buf;
        buf.load(a.finish().b);
        Area area;
        zpi_cnvt_info cnvt{};
        // The message is plain ASCII, which reads the same in GBK, so the text compared below does
        // not depend on a conversion.
        cnvt.client_code = PG_GBK;
        cnvt.lang_id = ZPI_LANG_EN;
        EXPECT_EQ(zpi_resp_nsimple(&area.d, buf.get(), &cnvt), c.result);
        if (c.rcode < 0) {
            ASSERT_EQ(area.d.count, 1);
            EXPECT_EQ(area.code(1), c.rcode);
            EXPECT_EQ(area.text(1), "Deadlock");
            // The error belongs to the request as a whole, so the record carries -1 for both row
            // and column.
            EXPECT_EQ(zpi_get_diag_nth_rec(&area.d, 1)->row, -1);
            EXPECT_EQ(zpi_get_diag_nth_rec(&area.d, 1)->column, -1);
        } else {
            EXPECT_EQ(area.d.count, 0);
        }
    }
}

TEST(SimpleCmds, TransactionStates)
{
    // The answer must be exactly 1 or 0. States 33 to 63 contain the bit of 32 and still count as
    // open, so the state is compared as a whole value and not tested as a mask.
    for (uint32_t s = 0; s < 100; ++s)
        EXPECT_EQ(zpi_trx_is_over(s), s == 0 || s == 32 ? 1 : 0) << s;
    EXPECT_EQ(zpi_trx_is_over(0xFFFFFFFFu), 0);
}

/* The server choice: counts before the finished transaction is counted,
   and the choice that follows. */
TEST(SimpleCmds, ServerChoiceAfterTransactionEnd)
{
    struct Case {
        const char* name;
        uint8_t rw;
        int32_t share;
        int32_t iso;
        uint64_t cp, cs; /* before */
        int32_t ran_on;
        uint32_t state;
        uint32_t choice; /* 9: unchanged */
        // In the serializable, 100% and 0% cases these equal the counts before: the choice is
        // fixed there, and the ended transaction is not counted.
        uint64_t cp_after, cs_after;
    };
    // The proportional cases fit comparing Cp * (100 - share) with Cs * share after counting. With
    // share 25, Cp 1 and Cs 3 give 75 against 75, and the tie goes to the standby (1). Cp 1 and Cs
    // 4 give 75 against 100, so the primary (0) is behind its share and is chosen.
    const Case cases[] = {
        {"25%: Cp 1, Cs 3 goes to the standby", 1, 25, 1, 1, 2, 1, 0, 1, 1, 3},
        {"25%: Cp 1, Cs 4 goes to the primary", 1, 25, 1, 1, 3, 1, 0, 0, 1, 4},
        {"counted on the primary", 1, 25, 1, 0, 4, 0, 0, 0, 1, 4},
        {"equal products go to the standby", 1, 50, 1, 1, 2, 0, 0, 1, 2, 2},
        {"state 32 ends a transaction", 1, 25, 1, 1, 3, 1, 32, 0, 1, 4},
        {"state 1 leaves it open", 1, 25, 1, 1, 3, 1, 1, 9, 1, 3},
        {"no separation", 0, 25, 1, 1, 3, 1, 0, 9, 1, 3},
        {"serializable stays on the primary", 1, 25, 3, 0, 100, 1, 0, 0, 0, 100},
        {"100% stays on the primary", 1, 100, 1, 0, 100, 1, 0, 0, 0, 100},
        {"0% goes to the standby", 1, 0, 1, 100, 0, 0, 0, 1, 100, 0},
        {"any other index counts as the standby", 1, 25, 1, 1, 3, -1, 0, 0, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Con con;
        con->standby_active = c.rw;
        con->primary_share = c.share;
        con.primary.key.iso_level = c.iso;
        con->primary_trx_cnt = c.cp;
        con->standby_trx_cnt = c.cs;
        // 9 is no real server, so a call that makes no choice can be told from one that picks 0 or
        // 1.
        con->svr_index = 9;
        zpi_resp_switch_con_svr(con.get(), c.ran_on, c.state);
        EXPECT_EQ(con->svr_index, c.choice);
        EXPECT_EQ(con->primary_trx_cnt, c.cp_after);
        EXPECT_EQ(con->standby_trx_cnt, c.cs_after);
    }
}

TEST(SimpleCmds, CommitAndRollbackRecordAndStillChoose)
{
    using Reader = int32_t (*)(zpi_con*, msgbuf*);
    // Both readers share one signature and must behave alike, so one loop runs the same checks on
    // each.
    for (Reader read : {Reader(zpi_resp_commit), Reader(zpi_resp_rollback)}) {
        for (int32_t rcode : {-6001, 0, 125}) {
            SCOPED_TRACE(rcode);
            Con con;
            con->standby_active = 1;
            con->primary_trx_cnt = 1;
            con->standby_trx_cnt = 2;
            con->svr_index = 9;
            Answer a;
            a.rcode(rcode);
            if (rcode < 0)
                a.err_block("", "", "", "Commit failed");
            RecvBuf buf;
            buf.load(a.finish().b);
            // The reader takes the server that the transaction ran on from the buffer. Index 1
            // means the standby count has to grow.
            buf->svr_index = 1;
            EXPECT_EQ(read(con.get(), buf.get()), rcode < 0 ? -1 : 0);
            EXPECT_EQ(con->diag.count, rcode < 0 ? 1 : 0);
            if (rcode < 0) {
                EXPECT_STREQ(zpi_get_diag_nth_rec(&con->diag, 1)->text, "Commit failed");
            }
            // Even the answer with -6001 moves the count from 2 to 3 and replaces the 9: recording
            // the error must not return before the server choice.
            EXPECT_EQ(con->standby_trx_cnt, 3u);
            EXPECT_EQ(con->svr_index, 1u);
        }
    }
}

/* Transactions ending on many threads at once: none is lost from the
   counts, and the choice is always one of the two servers. */
TEST(SimpleCmds, ServerChoiceUnderConcurrentEnds)
{
    Con con;
    con->standby_active = 1;
    con->primary_share = 30;
    constexpr int kThreads = 8;
    constexpr int kEach = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The connection is shared by reference on purpose, while t is copied because the loop
        // goes on changing it as the threads run.
        threads.emplace_back([&con, t] {
            // The index alternates, so each thread ends 1,000 transactions on either server
            // whatever its starting parity.
            for (int i = 0; i < kEach; ++i)
                zpi_resp_switch_con_svr(con.get(), (t + i) % 2, 0);
        });
    }
    // The counts are final only after every thread has been joined.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(con->primary_trx_cnt + con->standby_trx_cnt, (uint64_t)kThreads * kEach);
    // 8 threads with 2,000 calls each make 16,000, half of them on the primary: exactly 8,000. A
    // single lost update breaks this or the sum above.
    EXPECT_EQ(con->primary_trx_cnt, (uint64_t)kThreads * kEach / 2);
    // Which server comes out last depends on how the threads interleave, so only the range can be
    // checked.
    EXPECT_LE(con->svr_index, 1u);
}

}  // namespace
