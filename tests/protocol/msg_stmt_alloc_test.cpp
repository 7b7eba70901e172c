/* The statement allocation exchange on buffers: the request byte for byte,
   the answer read for either server, the second server's answer under
   read-write separation, and a buffer pointed at the other session. */
#include "protocol/msg_stmt_alloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/zpi_stmt.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_write.h"
#include "protocol/simple_cmds.h"
#include "proto_fixture.h"

namespace {

using proto_test::Answer;
using proto_test::Con;
using proto_test::RecvBuf;

/* A statement record with only what the readers touch. */
struct Stmt {
    std::unique_ptr<zpi_stmt> s = std::make_unique<zpi_stmt>();
    // The connection is borrowed, not owned, so the tests declare their Con before their Stmt and
    // it outlives the record.
    explicit Stmt(zpi_con* con)
    {
        // The wipe has to come first, as it would erase the connection and the ids if it ran after
        // them. It also leaves base_name_flag at 0 until a test or an answer sets it.
        memset(s.get(), 0, sizeof *s);
        s->con = con;
        // Both slots start at the no-statement mark, so a later compare shows which one a reader
        // filled.
        s->svr_stmt_id[0] = s->svr_stmt_id[1] = ZPI_NO_SVR_STMT;
    }
    zpi_stmt* operator->() { return s.get(); }
    zpi_stmt* get() { return s.get(); }
};

TEST(StmtAlloc, RequestIsHeaderWithFlag)
{
    RecvBuf buf;
    /* Leftovers of an earlier request must not leak into this one. */
    msgbuf_write_4bytes(buf.get(), 0xDEADBEEF);
    // The expected request has only bytes 4 and 20 set, so this byte 30 would show up in the
    // compare unless the builder clears the header.
    buf->send_area[30] = 0x55;
    ASSERT_EQ(zpi_req_alloc_stmt(buf.get()), 0);
    // Comparing whole vectors checks the length too: a single byte behind the 64-byte header fails
    // the test.
    std::vector<uint8_t> want(64, 0);
    want[4] = 0x03;   /* command 3 */
    want[20] = 0x01;  /* flag byte */
    EXPECT_EQ(proto_test::sent_bytes(buf.get()), want);
    // No statement is attached, since its server id does not exist yet. The last test shows what a
    // switch of session does with such a buffer.
    EXPECT_EQ(buf->stmt, nullptr);
}

TEST(StmtAlloc, AnswerStoresIdOfAnsweringServer)
{
    struct Case {
        int32_t svr_index;
        uint8_t flag;
        uint32_t primary, standby;
    };
    const Case cases[] = {
        {0, 1, 0x01020304u, ZPI_NO_SVR_STMT},
        {1, 0, ZPI_NO_SVR_STMT, 0x01020304u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.svr_index);
        Con con;
        Stmt stmt(con.get());
        RecvBuf buf;
        buf->svr_index = c.svr_index;
        // Bytes 04 03 02 01 are the id 0x01020304 with its low byte first; four different values
        // expose a wrong byte order.
        buf.load(Answer().at8(0, 0x04).at8(1, 0x03).at8(2, 0x02).at8(3, 0x01).at8(20, c.flag).finish().b);
        char text[MSG_ALLOC_STMT_TEXT_SIZE];
        // Success is 70000 here, while the request builder and the reader for the second server
        // return 0.
        EXPECT_EQ(zpi_resp_alloc_stmt(stmt.get(), buf.get(), text), 70000);
        EXPECT_EQ(stmt->svr_stmt_id[0], c.primary);
        EXPECT_EQ(stmt->svr_stmt_id[1], c.standby);
        EXPECT_EQ(stmt->base_name_flag, c.flag);
        EXPECT_EQ(con->diag.count, 0);
    }
}

TEST(StmtAlloc, ErrorAnswerGivesCodeAndServerText)
{
    Con con;
    Stmt stmt(con.get());
    RecvBuf buf;
    buf->svr_index = 0;
    // The failing answer still carries an id, 7, so the slot keeping its mark below proves that
    // the code is checked before the id is stored.
    buf.load(Answer().at32(0, 7).rcode(-6407).err_block("a", "b", "c", "Too many statements").finish().b);
    char text[MSG_ALLOC_STMT_TEXT_SIZE];
    EXPECT_EQ(zpi_resp_alloc_stmt(stmt.get(), buf.get(), text), -6407);
    EXPECT_STREQ(text, "Too many statements");
    EXPECT_EQ(stmt->svr_stmt_id[0], ZPI_NO_SVR_STMT);
    /* The caller records the code: the reader leaves the diagnostics. */
    EXPECT_EQ(con->diag.count, 0);
}

TEST(StmtAlloc, SecondServerAnswer)
{
    struct Case {
        const char* name;
        // The first flag is what the statement already holds from the first server, the second is
        // what the second server answers; they must agree before the id is accepted.
        uint8_t stmt_flag, answer_flag;
        int32_t rcode;
        int32_t result;
        int32_t diag_code; /* 0: none */
        uint32_t standby;
    };
    const Case cases[] = {
        {"same flag", 1, 1, 0, 0, 0, 0x0A0B0C0Du},
        {"flag differs", 0, 1, 0, -1, -70030, ZPI_NO_SVR_STMT},
        {"server error", 0, 0, -6407, -1, -6407, ZPI_NO_SVR_STMT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Con con;
        Stmt stmt(con.get());
        stmt->base_name_flag = c.stmt_flag;
        stmt->svr_stmt_id[0] = 5;
        RecvBuf buf;
        buf->svr_index = 1;
        Answer a;
        a.at32(0, 0x0A0B0C0Du).at8(20, c.answer_flag).rcode(c.rcode);
        // The error block goes in before finish, and only for a negative code; the other two cases
        // are a bare header.
        if (c.rcode < 0)
            a.err_block("", "", "", "no room");
        buf.load(a.finish().b);
        // This reader returns -1 for a failure and records the code in the connection itself,
        // where zpi_resp_alloc_stmt returns the code and records nothing.
        EXPECT_EQ(zpi_resp_alloc_stmt_for_rwseparate(stmt.get(), buf.get()), c.result);
        EXPECT_EQ(stmt->svr_stmt_id[0], 5u);
        EXPECT_EQ(stmt->svr_stmt_id[1], c.standby);
        if (c.diag_code == 0) {
            EXPECT_EQ(con->diag.count, 0);
        } else {
            // The assertion stops the test here if there is no record, because the next line
            // dereferences record 1, the first one.
            ASSERT_EQ(con->diag.count, 1);
            EXPECT_EQ(zpi_get_diag_nth_rec(&con->diag, 1)->code, c.diag_code);
        }
    }
}

TEST(StmtAlloc, SwitchPointsAtOtherSessionWithItsId)
{
    Con con;
    Stmt stmt(con.get());
    stmt->svr_stmt_id[0] = 0x11223344u;
    stmt->svr_stmt_id[1] = 0x55667788u;
    struct Case {
        int32_t from, to;
        uint8_t id0;
    };
    // The id is written low byte first, so 0x55667788 puts 0x88 in byte 0 and 0x11223344 puts 0x44
    // there. An index of -1, neither server, moves to 0.
    const Case cases[] = {{0, 1, 0x88}, {1, 0, 0x44}, {-1, 0, 0x44}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        RecvBuf buf;
        zpi_req_nsimple(buf.get(), CMD_STMT_FREE, stmt.get());
        buf->svr_index = c.from;
        msgbuf_switch_comm_svr(buf.get());
        EXPECT_EQ(buf->svr_index, c.to);
        EXPECT_EQ(buf->send_area[0], c.id0);
        EXPECT_EQ(buf->send_area[4], CMD_STMT_FREE); /* the rest stays */
    }

    /* Twice from the primary: back on it with its id. */
    RecvBuf buf;
    zpi_req_nsimple(buf.get(), CMD_STMT_FREE, stmt.get());
    buf->svr_index = 0;
    // The first call moves the buffer to 1 with id 0x55667788, the second back to 0. The id is
    // taken from the statement each time, so nothing of the first switch may remain.
    msgbuf_switch_comm_svr(buf.get());
    msgbuf_switch_comm_svr(buf.get());
    EXPECT_EQ(buf->svr_index, 0);
    const uint8_t want[4] = {0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(memcmp(buf->send_area, want, 4), 0);

    /* Without a statement the header's id stays as written. */
    RecvBuf plain;
    zpi_req_nsimple(plain.get(), CMD_COMMIT, nullptr);
    plain->svr_index = 0;
    msgbuf_switch_comm_svr(plain.get());
    EXPECT_EQ(plain->svr_index, 1);
    EXPECT_EQ(plain->send_area[0], 0);
}

}  // namespace
