/* The records that hang from a connection: a new statement's starting
   values, the default cursor name and its test, the asynchronous-call
   guard, explicit descriptors shared by statements, a switch's
   invalidation of statements, and a connection that releases whatever
   children it still has. */
#include "client/zpi_stmt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/code_page_ids.h"
#include "client/mem_mgmt.h"
#include "client/zpi_con.h"
#include "client/zpi_handle.h"
#include "client/zpi_list.h"
#include "con_fixture.h"

namespace {

using ziz_test::ConFixture;
using ziz_test::EnvFixture;
using ziz_test::TrackedMemory;

// Builds statements and descriptors by hand on one fixture connection and then reads their fields
// directly. The fixture members depend on each other in the order they are declared: c takes the
// address of env.e, and con points into c. live_stmt and explicit_desc link what they make into
// the connection's lists, while a statement taken straight from zpi_alloc_stmt_low is on no list
// and the test that made it frees it with zpi_free_stmt_low. The last test does without the
// fixture, because it has to start counting allocations before its connection exists.
class ZpiStmtTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps gtest from running the test body, so no test works on a
    // connection that was not set up.
    void SetUp() override { ASSERT_EQ(c.rc, 0); }
    EnvFixture env{PG_GB18030, ZPI_LANG_EN};
    ConFixture c{&env.e};
    zpi_con* con = &c.con;

    /* A statement linked as allocation links it. */
    zpi_stmt* live_stmt(uint32_t id)
    {
        zpi_stmt* s = zpi_alloc_stmt_low(con);
        EXPECT_NE(s, nullptr);
        // The id has to be set before the name is made, because the name is built from
        // svr_stmt_id[0]: id 1 gives "ZQ7CUR1".
        s->svr_stmt_id[0] = id;
        zpi_create_default_cursorname(s);
        ziz_list::append(con->stmts, s);
        return s;
    }
    zpi_desc* explicit_desc()
    {
        // Comes from zpi_mem_mgmt as raw memory, so zpi_init_desc_u must run before any field is
        // read. Once linked into con->descs it is released along with the connection's other
        // children.
        auto* d = static_cast<zpi_desc*>(di_malloc(&zpi_mem_mgmt, sizeof(zpi_desc), __FILE__, __LINE__));
        zpi_init_desc_u(d, con);
        ziz_list::append(con->descs, d);
        return d;
    }
};

TEST_F(ZpiStmtTest, NewStatementStartsFromTheConnection)
{
    // The connection's values must be in place before the allocation, since the statement takes
    // them over when it is made. They differ from one another, so a value landing in the wrong
    // field would show.
    con->quote_replace = 1;
    con->query_timeout = 30;
    con->row_limit = 500;
    zpi_stmt* s = zpi_alloc_stmt_low(con);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(hhead_magic_valid(s, ZSQL_HANDLE_STMT));
    EXPECT_EQ(s->con, con);
    EXPECT_EQ(s->svr_stmt_id[0], ZPI_NO_SVR_STMT);
    EXPECT_EQ(s->svr_stmt_id[1], ZPI_NO_SVR_STMT);
    EXPECT_EQ(s->code_page, PG_GB18030);
    EXPECT_EQ(s->quote_replace, 1);
    EXPECT_EQ(s->query_timeout, 30u);
    EXPECT_EQ(s->row_limit, 500);
    EXPECT_EQ(s->retrieve_data, 1u);
    EXPECT_EQ(s->concurrency, 1u);
    EXPECT_EQ(s->async_op, ZPI_ASYNC_NONE);
    EXPECT_EQ(s->diag.kind, ZSQL_HANDLE_STMT);
    // The current descriptors start as pointers into the statement itself. A statement therefore
    // cannot be copied byte by byte to another address without setting these two again.
    EXPECT_EQ(s->cur_ard, &s->ard);
    EXPECT_EQ(s->cur_apd, &s->apd);
    struct Row {
        zpi_desc* d;
        int16_t kind;
    };
    // The six embedded descriptors each carry their own handle header and point back to the
    // statement. The second pair, ipd2 and apd2, has the same kinds as ipd and apd.
    const Row rows[] = {{&s->ird, ZPI_DESC_IRD}, {&s->ipd, ZPI_DESC_IPD}, {&s->ard, ZPI_DESC_ARD},
                        {&s->apd, ZPI_DESC_APD}, {&s->ipd2, ZPI_DESC_IPD}, {&s->apd2, ZPI_DESC_APD}};
    for (const Row& r : rows) {
        EXPECT_TRUE(hhead_magic_valid(r.d, ZSQL_HANDLE_DESC));
        EXPECT_EQ(r.d->desc_kind, r.kind);
        EXPECT_EQ(r.d->stmt, s);
        EXPECT_EQ(r.d->array_size, 1u);
    }
    zpi_free_stmt_low(s);
}

TEST_F(ZpiStmtTest, DefaultCursorNameOfThePrimaryId)
{
    struct Case {
        uint32_t id;
        const char* name;
    };
    // The largest id checks that it is printed unsigned: as a signed 32-bit number, 4294967294
    // would come out as -2.
    const Case cases[] = {{0, "ZQ7CUR0"}, {12, "ZQ7CUR12"}, {4294967294u, "ZQ7CUR4294967294"}};
    for (const Case& k : cases) {
        zpi_stmt* s = zpi_alloc_stmt_low(con);
        s->svr_stmt_id[0] = k.id;
        // The second id must play no part in the name. If it did, the case with id 12 would give
        // "ZQ7CUR99".
        s->svr_stmt_id[1] = 99;
        zpi_create_default_cursorname(s);
        EXPECT_STREQ(s->cursor_name, k.name);
        EXPECT_EQ(zpi_stmt_cursor_name_is_default(s), 1);
        zpi_free_stmt_low(s);
    }

    struct Named {
        const char* name;
        int32_t is_default;
    };
    // With id 12, only the letter case may differ from "ZQ7CUR12". A leading zero, a trailing
    // blank, a shorter number and the name of the second id (99) all count as names given by the
    // user.
    const Named named[] = {{"ZQ7CUR12", 1}, {"zq7cur12", 1}, {"Zq7Cur12", 1},
                           {"ZQ7CUR012", 0}, {"ZQ7CUR12 ", 0}, {"ZQ7CUR1", 0},
                           {"ZQ7CUR99", 0}, {"MYCUR", 0},     {"", 0}};
    zpi_stmt* s = zpi_alloc_stmt_low(con);
    s->svr_stmt_id[0] = 12;
    s->svr_stmt_id[1] = 99;
    for (const Named& n : named) {
        SCOPED_TRACE(n.name);
        snprintf(s->cursor_name, sizeof s->cursor_name, "%s", n.name);
        EXPECT_EQ(zpi_stmt_cursor_name_is_default(s), n.is_default);
    }
    zpi_free_stmt_low(s);
}

TEST_F(ZpiStmtTest, AsyncGuard)
{
    struct Case {
        int32_t pending, op, result;
    };
    // A call passes when nothing is pending or when it is the pending operation itself: 2 against
    // 2 gives 0. Any other operation is refused, and so is operation 0 while something is pending,
    // as in 2 against 0.
    const Case cases[] = {{0, 0, 0},  {0, 2, 0},  {2, 2, 0},  {15, 7, 0},
                          {2, 0, -1}, {1, 2, -1}, {7, 15, -1}, {15, 0, -1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.pending) + "/" + std::to_string(k.op));
        // Each case takes a new statement, so a record left by an earlier refusal cannot add to
        // the count.
        zpi_stmt* s = zpi_alloc_stmt_low(con);
        s->async_op = k.pending;
        EXPECT_EQ(zpi_check_async(s, k.op), k.result);
        if (k.result == 0) {
            EXPECT_EQ(s->diag.count, 0);
        } else {
            ASSERT_EQ(s->diag.count, 1);
            EXPECT_EQ(zpi_get_diag_nth_rec(&s->diag, 1)->code, -70026);
            EXPECT_STREQ(zpi_get_diag_nth_rec(&s->diag, 1)->text, "Invalid function sequence");
        }
        zpi_free_stmt_low(s);
    }
}

TEST_F(ZpiStmtTest, ExplicitDescriptorCountsEachStatementOnce)
{
    zpi_stmt* s1 = live_stmt(1);
    zpi_stmt* s2 = live_stmt(2);
    zpi_desc* d = explicit_desc();
    zpi_desc* e = explicit_desc();

    // users counts statements, not sides. Setting d on the second side of s1 therefore leaves the
    // count at 1, and d loses s1 only when neither side uses it any more.
    zpi_stmt_set_app_desc(s1, ZPI_DESC_SIDE_ROW, d);
    zpi_stmt_set_app_desc(s1, ZPI_DESC_SIDE_PARAM, d);
    EXPECT_EQ(d->users, 1u) << "one statement on both sides";
    zpi_stmt_set_app_desc(s1, ZPI_DESC_SIDE_ROW, d);
    EXPECT_EQ(d->users, 1u) << "the current one again changes nothing";
    zpi_stmt_set_app_desc(s2, ZPI_DESC_SIDE_ROW, d);
    EXPECT_EQ(d->users, 2u);

    /* s1's parameters move to e: s1 still uses d for rows. */
    zpi_stmt_set_app_desc(s1, ZPI_DESC_SIDE_PARAM, e);
    EXPECT_EQ(d->users, 2u);
    EXPECT_EQ(e->users, 1u);
    EXPECT_EQ(s1->cur_apd, e);

    /* The implicit descriptor given back explicitly. */
    zpi_stmt_set_app_desc(s2, ZPI_DESC_SIDE_ROW, &s2->ard);
    EXPECT_EQ(d->users, 1u);
    EXPECT_EQ(s2->cur_ard, &s2->ard);
    // Puts s2 back on d, so that the drop below has to visit two different statements and not just
    // one.
    zpi_stmt_set_app_desc(s2, ZPI_DESC_SIDE_ROW, d);

    /* Freeing d: every side that used it falls back, others stay. */
    zpi_desc_drop_users(d);
    EXPECT_EQ(d->users, 0u);
    EXPECT_EQ(d->use_first, nullptr);
    EXPECT_EQ(s1->cur_ard, &s1->ard);
    EXPECT_EQ(s2->cur_ard, &s2->ard);
    EXPECT_EQ(s1->cur_apd, e);

    /* Clearing a statement's run-time state lets go of e. */
    zpi_clear_stmt_rt_info(s1);
    EXPECT_EQ(e->users, 0u);
    EXPECT_EQ(s1->cur_apd, &s1->apd);
}

TEST_F(ZpiStmtTest, SwitchInvalidatesLiveAndEmptiesThePool)
{
    zpi_stmt* a = live_stmt(1);
    zpi_stmt* b = live_stmt(2);
    for (uint32_t id = 10; id < 13; id++) {
        zpi_stmt* p = live_stmt(id);
        // The steps that retire a statement: let go of its run-time state, reset it, then move it
        // from one list to the other. Unlinking comes before appending, so the statement is
        // counted in one list only.
        zpi_clear_stmt_rt_info(p);
        zpi_reset_stmt_for_pool(p);
        ziz_list::unlink(con->stmts, p);
        ziz_list::append(con->pooled_stmts, p);
        EXPECT_FALSE(hhead_magic_valid(p, ZSQL_HANDLE_STMT)) << "a pooled statement is no handle";
    }
    ASSERT_EQ(con->pooled_stmts.count, 3u);
    // Live statements stay allocated and linked, since the application may still hold their
    // handles, and are only marked with valid 0. Pooled ones have no holder and leave the pool.
    zpi_unable_stmts(con);
    EXPECT_EQ(con->pooled_stmts.count, 0u);
    EXPECT_EQ(con->pooled_stmts.first, nullptr);
    EXPECT_EQ(con->stmts.count, 2u);
    EXPECT_EQ(a->valid, 0);
    EXPECT_EQ(b->valid, 0);
}

TEST(ZpiStmt, ConnectionReleasesEveryChildItStillHas)
{
    EnvFixture env;
    TrackedMemory mem;
    zpi_con con;
    ASSERT_EQ(zpi_init_con(&env.e, &con), 0);
    // Taken after zpi_init_con, so what the connection allocates for itself is part of the
    // baseline. Freeing the children must come back to this number, and zpi_deinit_con must then
    // bring it down to 0.
    const int before = mem.live();

    zpi_stmt* s = zpi_alloc_stmt_low(&con);
    // Gives the statement a block of its own, so the release has to free what a statement owns as
    // well as the statement.
    s->sql = static_cast<char*>(di_malloc(&zpi_mem_mgmt, 32, __FILE__, __LINE__));
    ziz_list::append(con.stmts, s);
    zpi_stmt* pooled = zpi_alloc_stmt_low(&con);
    zpi_reset_stmt_for_pool(pooled);
    ziz_list::append(con.pooled_stmts, pooled);
    auto* d = static_cast<zpi_desc*>(di_malloc(&zpi_mem_mgmt, sizeof(zpi_desc), __FILE__, __LINE__));
    zpi_init_desc_u(d, &con);
    ziz_list::append(con.descs, d);
    zpi_stmt_set_app_desc(s, ZPI_DESC_SIDE_ROW, d);
    auto* lob = static_cast<zpi_lob_locator*>(
        di_malloc(&zpi_mem_mgmt, sizeof(zpi_lob_locator), __FILE__, __LINE__));
    zpi_init_lob(&con, lob);
    ziz_list::append(con.lobs, lob);
    auto* bfile = static_cast<zpi_bfile_locator*>(
        di_malloc(&zpi_mem_mgmt, sizeof(zpi_bfile_locator), __FILE__, __LINE__));
    zpi_init_bfile(&con, bfile);
    ziz_list::append(con.bfiles, bfile);
    // Hangs a diagnostic record on the locator, which must go when the locator is released.
    zpi_diag_add_rec(&lob->diag, -70000, -1, -1, std::string(300, 'x').c_str(), ZPI_LANG_EN, PG_UTF8);
    ASSERT_GT(mem.live(), before);

    zpi_free_con_children(&con);
    EXPECT_EQ(mem.live(), before);
    // The counts are unsigned, so one sum is enough to show that all five lists are empty.
    EXPECT_EQ(con.stmts.count + con.pooled_stmts.count + con.descs.count + con.lobs.count +
                  con.bfiles.count,
              0u);
    zpi_deinit_con(&con);
    EXPECT_EQ(mem.live(), 0);
}

}  // namespace
