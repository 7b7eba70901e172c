/* Statements, descriptors and locators of a connection logged in to the
   test peer: what allocation and freeing send, the statement pool and its
   limits, allocations refused before login, descriptors that statements
   share, and a refused allocation that leaves nothing behind. */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "client/zpi_handle.h"
#include "client/zpi_stmt.h"
#include "rt_fixture.h"
#include "ses_fixture.h"

namespace {

using ziz_test::RtPeer;
using ziz_test::RtSession;

class ZpiChildOnline : public ziz_test::PeerSessionTest {};

std::string diag_text(szint2 kind, zhandle h, int32_t* code)
{
    char text[512] = {};
    szint2 len = 0;
    *code = 0;
    EXPECT_EQ(zpi_get_diag_rec(kind, h, 1, code, text, sizeof text, &len), ZSQL_SUCCESS);
    return text;
}

/* A server that refuses its first statement allocation. */
ziz_peer::Script refusing_script()
{
    ziz_peer::Script script = ziz_test::rt_script();
    script.rules.push_back({CMD_STMT_ALLOCATE, 1, ziz_peer::Rule::Act::Error, -6407,
                            "Too many open statements", 0});
    return script;
}

/* An allocation that such a server refused: the server's code and text on
   the connection, nothing allocated, the out pointer emptied. */
void expect_alloc_refused(RtSession& s)
{
    zhstmt h = reinterpret_cast<zhstmt>(0x1);
    EXPECT_EQ(zpi_alloc_stmt(s.con, &h), ZSQL_ERROR);
    EXPECT_EQ(h, nullptr);
    int32_t code = 0;
    EXPECT_EQ(diag_text(ZSQL_HANDLE_DBC, s.con, &code), "Too many open statements");
    EXPECT_EQ(code, -6407);
    EXPECT_EQ(s.con->stmts.count, 0u);
}

TEST_F(ZpiChildOnline, SixteenFreesPoolFifteenAndFreeOneOnTheServer)
{
    std::vector<zhstmt> stmts(16);
    for (zhstmt& h : stmts)
        ASSERT_EQ(zpi_alloc_handle(ZSQL_HANDLE_STMT, s.con, &h), ZSQL_SUCCESS);
    EXPECT_EQ(peer.count(" STMT_ALLOCATE"), 16);
    EXPECT_EQ(s.con->stmts.count, 16u);

    /* Every statement got its own server id and its default cursor name. */
    auto* first = static_cast<zpi_stmt*>(stmts[0]);
    EXPECT_EQ(first->svr_stmt_id[0], 1u);
    EXPECT_STREQ(first->cursor_name, "ZQ7CUR1");
    EXPECT_STREQ(static_cast<zpi_stmt*>(stmts[15])->cursor_name, "ZQ7CUR16");

    for (zhstmt h : stmts)
        ASSERT_EQ(zpi_free_handle(ZSQL_HANDLE_STMT, h), ZSQL_SUCCESS);
    EXPECT_EQ(s.con->pooled_stmts.count, 15u);
    EXPECT_EQ(s.con->stmts.count, 0u);
    EXPECT_EQ(peer.count(" STMT_FREE"), 1);
    EXPECT_EQ(peer.count(" STMT_FREE stmt=16"), 1) << "the sixteenth frees its own";

    /* A pooled statement is no handle until it is taken back. */
    EXPECT_EQ(zpi_free_stmt(stmts[0]), ZSQL_INVALID_HANDLE);

    /* Fifteen allocations come from the pool, the sixteenth asks again. */
    for (int i = 0; i < 15; i++)
        ASSERT_EQ(zpi_alloc_stmt(s.con, &stmts[i]), ZSQL_SUCCESS);
    EXPECT_EQ(peer.count(" STMT_ALLOCATE"), 16);
    EXPECT_EQ(stmts[0], first) << "the pool hands out its oldest first";
    EXPECT_TRUE(hhead_magic_valid(stmts[0], ZSQL_HANDLE_STMT));
    ASSERT_EQ(zpi_alloc_stmt(s.con, &stmts[15]), ZSQL_SUCCESS);
    EXPECT_EQ(peer.count(" STMT_ALLOCATE"), 17);
    EXPECT_EQ(s.con->pooled_stmts.count, 0u);
    EXPECT_EQ(s.con->stmts.count, 16u);
}

TEST(ZpiChild, WithThePoolOffEveryAllocationAsksTheServer)
{
    RtPeer peer;
    RtSession s;
    s.con->stmt_pool_on = 0;
    ASSERT_EQ(s.login(peer.addr()), 0);
    for (int i = 1; i <= 3; i++) {
        zhstmt h = nullptr;
        ASSERT_EQ(zpi_alloc_stmt(s.con, &h), ZSQL_SUCCESS);
        ASSERT_EQ(zpi_free_stmt(h), ZSQL_SUCCESS);
        EXPECT_EQ(peer.count(" STMT_ALLOCATE"), i);
        EXPECT_EQ(peer.count(" STMT_FREE stmt=" + std::to_string(i)), 1);
    }
    EXPECT_EQ(s.con->pooled_stmts.count, 0u);
}

TEST_F(ZpiChildOnline, ARenamedCursorIsNeverPooled)
{
    struct Case {
        const char* name;
        bool pooled;
    };
    const Case cases[] = {{"MY_CURSOR", false}, {"zq7cur%u", true}, {"ZQ7CUR%u0", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zhstmt h = nullptr;
        ASSERT_EQ(zpi_alloc_stmt(s.con, &h), ZSQL_SUCCESS);
        auto* stmt = static_cast<zpi_stmt*>(h);
        snprintf(stmt->cursor_name, sizeof stmt->cursor_name, c.name, stmt->svr_stmt_id[0]);
        const uint32_t id = stmt->svr_stmt_id[0];
        const uint32_t before = s.con->pooled_stmts.count;
        ASSERT_EQ(zpi_free_stmt(h), ZSQL_SUCCESS);
        EXPECT_EQ(s.con->pooled_stmts.count, before + (c.pooled ? 1 : 0));
        EXPECT_EQ(peer.count(" STMT_FREE stmt=" + std::to_string(id)), c.pooled ? 0 : 1);
        /* Take the pooled one back so that each case allocates anew. */
        if (c.pooled) {
            ASSERT_EQ(zpi_alloc_stmt(s.con, &h), ZSQL_SUCCESS);
            s.con->stmt_pool_on = 0;
            ASSERT_EQ(zpi_free_stmt(h), ZSQL_SUCCESS);
            s.con->stmt_pool_on = 1;
        }
    }
}

TEST_F(ZpiChildOnline, InvalidStatementIsNeverPooledNorFreedOnTheServer)
{
    zhstmt h = nullptr;
    ASSERT_EQ(zpi_alloc_stmt(s.con, &h), ZSQL_SUCCESS);
    zpi_unable_stmts(s.con);
    ASSERT_EQ(zpi_free_stmt(h), ZSQL_SUCCESS);
    EXPECT_EQ(s.con->pooled_stmts.count, 0u);
    EXPECT_EQ(peer.count(" STMT_FREE"), 0);
}

TEST(ZpiChild, RefusedAllocationLeavesNothing)
{
    RtPeer peer(refusing_script());
    RtSession s;
    ASSERT_EQ(s.login(peer.addr()), 0);
    expect_alloc_refused(s);
    zhstmt h = nullptr;
    /* The next one goes through. */
    EXPECT_EQ(zpi_alloc_stmt(s.con, &h), ZSQL_SUCCESS);
    EXPECT_EQ(s.con->stmts.count, 1u);
}

TEST(ZpiChild, NotLoggedIn)
{
    RtSession s;
    struct Case {
        const char* what;
        zreturn (*call)(zpi_con* con, zhandle* out);
        zreturn want;
    };
    const Case cases[] = {
        {"statement", [](zpi_con* c, zhandle* o) { return zpi_alloc_stmt(c, o); }, ZSQL_ERROR},
        {"descriptor", [](zpi_con* c, zhandle* o) { return zpi_alloc_desc(c, o); }, ZSQL_ERROR},
        {"BFILE", [](zpi_con* c, zhandle* o) { return zpi_alloc_bfile(c, o); }, ZSQL_ERROR},
        {"LOB on the connection",
         [](zpi_con* c, zhandle* o) { return zpi_alloc_lob_locator2(c, o); }, ZSQL_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zhandle out = reinterpret_cast<zhandle>(0x1);
        EXPECT_EQ(c.call(s.con, &out), c.want);
        if (c.want == ZSQL_ERROR) {
            EXPECT_EQ(out, nullptr);
            int32_t code = 0;
            EXPECT_EQ(diag_text(ZSQL_HANDLE_DBC, s.con, &code), "Connection not opened");
            EXPECT_EQ(code, -70025);
        } else {
            EXPECT_TRUE(hhead_magic_valid(out, ZSQL_HANDLE_LOB_LOCATOR));
        }
    }
    /* An empty out pointer is refused by the same entries. */
    EXPECT_EQ(zpi_alloc_lob_locator2(s.con, nullptr), ZSQL_ERROR);
    int32_t code = 0;
    diag_text(ZSQL_HANDLE_DBC, s.con, &code);
    EXPECT_EQ(code, -70023);
    EXPECT_EQ(s.con->lobs.count, 1u) << "the connection frees it when it goes";
}

TEST_F(ZpiChildOnline, Descriptors)
{
    zhstmt hs = nullptr;
    ASSERT_EQ(zpi_alloc_stmt(s.con, &hs), ZSQL_SUCCESS);
    auto* stmt = static_cast<zpi_stmt*>(hs);

    /* Implicit descriptors stay: the refusal is recorded on the
       descriptor itself. */
    zpi_desc* implicit[] = {&stmt->ird, &stmt->ipd, &stmt->ard, &stmt->apd};
    for (zpi_desc* d : implicit) {
        EXPECT_EQ(zpi_free_handle(ZSQL_HANDLE_DESC, d), ZSQL_ERROR);
        int32_t code = 0;
        EXPECT_EQ(diag_text(ZSQL_HANDLE_DESC, d, &code), "Ivalid descriptor type");
        EXPECT_EQ(code, -70043);
        EXPECT_TRUE(hhead_magic_valid(d, ZSQL_HANDLE_DESC));
    }

    zhdesc hd = nullptr;
    ASSERT_EQ(zpi_alloc_handle(ZSQL_HANDLE_DESC, s.con, &hd), ZSQL_SUCCESS);
    auto* desc = static_cast<zpi_desc*>(hd);
    EXPECT_EQ(desc->desc_kind, ZPI_DESC_EXPLICIT);
    EXPECT_EQ(s.con->descs.count, 1u);
    zpi_stmt_set_app_desc(stmt, ZPI_DESC_SIDE_ROW, desc);
    zpi_stmt_set_app_desc(stmt, ZPI_DESC_SIDE_PARAM, desc);
    ASSERT_EQ(zpi_free_desc(hd), ZSQL_SUCCESS);
    EXPECT_EQ(stmt->cur_ard, &stmt->ard);
    EXPECT_EQ(stmt->cur_apd, &stmt->apd);
    EXPECT_EQ(s.con->descs.count, 0u);
    EXPECT_EQ(zpi_free_stmt(hs), ZSQL_SUCCESS);
}

TEST_F(ZpiChildOnline, LocatorsOnAStatementAndTheirFree)
{
    zhstmt hs = nullptr;
    ASSERT_EQ(zpi_alloc_stmt(s.con, &hs), ZSQL_SUCCESS);
    zhloblctr lob = nullptr;
    ASSERT_EQ(zpi_alloc_handle(ZSQL_HANDLE_LOB_LOCATOR, hs, &lob), ZSQL_SUCCESS);
    EXPECT_EQ(static_cast<zpi_lob_locator*>(lob)->con, s.con);
    /* An empty out pointer: the connection's record is copied to the
       statement. */
    EXPECT_EQ(zpi_alloc_lob_locator(hs, nullptr), ZSQL_ERROR);
    int32_t code = 0;
    diag_text(ZSQL_HANDLE_STMT, hs, &code);
    EXPECT_EQ(code, -70023);
    zhbfile bfile = nullptr;
    ASSERT_EQ(zpi_alloc_handle(ZPI_HANDLE_BFILE, s.con, &bfile), ZSQL_SUCCESS);
    EXPECT_EQ(s.con->lobs.count, 1u);
    EXPECT_EQ(s.con->bfiles.count, 1u);

    EXPECT_EQ(zpi_free_handle(ZSQL_HANDLE_LOB_LOCATOR, lob), ZSQL_SUCCESS);
    EXPECT_EQ(zpi_free_handle(ZPI_HANDLE_BFILE, bfile), ZSQL_SUCCESS);
    EXPECT_EQ(s.con->lobs.count, 0u);
    EXPECT_EQ(s.con->bfiles.count, 0u);
    /* Kinds cross-checked: a statement is no LOB locator. */
    EXPECT_EQ(zpi_free_lob_locator(hs), ZSQL_INVALID_HANDLE);
    EXPECT_EQ(zpi_free_handle(ZPI_HANDLE_BFILE, hs), ZSQL_INVALID_HANDLE);
    EXPECT_EQ(zpi_alloc_handle(ZSQL_HANDLE_LOB_LOCATOR, s.con, &lob), ZSQL_INVALID_HANDLE);
    /* Object values come from the generic entries on a connection. */
    zhandle obj = nullptr;
    ASSERT_EQ(zpi_alloc_handle(ZPI_HANDLE_OBJ, s.con, &obj), ZSQL_SUCCESS);
    EXPECT_EQ(s.con->objs.count, 1u);
    EXPECT_EQ(zpi_free_handle(ZPI_HANDLE_OBJ_DESC, obj), ZSQL_INVALID_HANDLE);
    EXPECT_EQ(zpi_free_handle(ZPI_HANDLE_OBJ, obj), ZSQL_SUCCESS);
    EXPECT_EQ(s.con->objs.count, 0u);
    EXPECT_EQ(zpi_alloc_handle(ZPI_HANDLE_OBJ, hs, &obj), ZSQL_INVALID_HANDLE);
}

}  // namespace

namespace {

/* Threads sharing one connection allocate and free statements at once:
   the pool never passes fifteen and every statement is accounted for. */
TEST(ZpiChildThreads, AllocateAndFreeOnOneConnection)
{
    RtPeer peer;
    RtSession s;
    ASSERT_EQ(s.login(peer.addr()), 0);
    constexpr int kThreads = 4;
    constexpr int kRounds = 25;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; i++) {
                zhstmt a = nullptr;
                zhstmt b = nullptr;
                if (zpi_alloc_stmt(s.con, &a) != ZSQL_SUCCESS ||
                    zpi_alloc_stmt(s.con, &b) != ZSQL_SUCCESS)
                    failures++;
                if (zpi_free_stmt(a) != ZSQL_SUCCESS || zpi_free_stmt(b) != ZSQL_SUCCESS)
                    failures++;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(s.con->stmts.count, 0u);
    EXPECT_LE(s.con->pooled_stmts.count, 15u);
    /* Each statement the server made is pooled or was freed there. */
    EXPECT_EQ(peer.count(" STMT_ALLOCATE"),
              peer.count(" STMT_FREE") + static_cast<long>(s.con->pooled_stmts.count));
}

}  // namespace

namespace {

/* A primary whose LOGIN answer names a read-write partner, and that
   partner as standby. */
struct RwPair {
    explicit RwPair(ziz_peer::Script primary_script = ziz_test::rt_script(),
                    ziz_peer::Script standby_script = ziz_test::rt_script())
        : standby(with_mode(std::move(standby_script), 2)),
          primary(partnered(std::move(primary_script), standby.port()))
    {
    }
    static ziz_peer::Script with_mode(ziz_peer::Script s, uint16_t mode)
    {
        s.server_mode = mode;
        return s;
    }
    static ziz_peer::Script partnered(ziz_peer::Script s, uint16_t port)
    {
        s = with_mode(std::move(s), 1);
        s.rw_partner = true;
        s.rw_addr = "127.0.0.1";
        s.rw_port = port;
        return s;
    }
    RtPeer standby;
    RtPeer primary;
};

int32_t login_rw(RtSession& s, const RwPair& pair)
{
    s.con->rw_separate = 1;
    s.con->rw_percent = 25;
    return s.login(pair.primary.addr());
}

TEST(ZpiChildRw, StatementLivesOnBothServers)
{
    RwPair pair;
    RtSession s;
    ASSERT_EQ(login_rw(s, pair), 0);
    ASSERT_EQ(s.con->standby_active, 1);
    zhstmt h = nullptr;
    ASSERT_EQ(zpi_alloc_stmt(s.con, &h), ZSQL_SUCCESS);
    auto* stmt = static_cast<zpi_stmt*>(h);
    EXPECT_EQ(pair.primary.count(" STMT_ALLOCATE"), 1);
    EXPECT_EQ(pair.standby.count(" STMT_ALLOCATE"), 1);
    EXPECT_EQ(stmt->svr_stmt_id[0], 1u);
    EXPECT_EQ(stmt->svr_stmt_id[1], 1u);

    /* Never pooled under separation: freed on both servers. */
    ASSERT_EQ(zpi_free_stmt(h), ZSQL_SUCCESS);
    EXPECT_EQ(s.con->pooled_stmts.count, 0u);
    EXPECT_EQ(pair.primary.count(" STMT_FREE stmt=1"), 1);
    EXPECT_EQ(pair.standby.count(" STMT_FREE stmt=1"), 1);
}

TEST(ZpiChildRw, RefusalOnOneServerFreesTheOtherOne)
{
    /* The session goes to the standby first (the primary's share is 25),
       then to the primary. */
    struct Case {
        const char* what;
        bool on_primary;
        long other_made; /* statements the other server made */
    };
    /* A standby's refusal is first sent again to the primary (as every
       negative standby answer but -7036 is), which makes the statement;
       the standby refuses every allocation, so the primary frees it. */
    const Case cases[] = {{"primary refuses", true, 1}, {"standby refuses", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ziz_peer::Script refusing = ziz_test::rt_script();
        refusing.rules.push_back({CMD_STMT_ALLOCATE, c.on_primary ? 1u : 0u, ziz_peer::Rule::Act::Error, -6407,
                                  "Too many open statements", 0});
        RwPair pair(c.on_primary ? refusing : ziz_test::rt_script(),
                    c.on_primary ? ziz_test::rt_script() : refusing);
        RtSession s;
        ASSERT_EQ(login_rw(s, pair), 0);
        expect_alloc_refused(s);
        /* A server that made the statement frees it again; the refusing
           one has none to free. */
        RtPeer& refused = c.on_primary ? pair.primary : pair.standby;
        RtPeer& other = c.on_primary ? pair.standby : pair.primary;
        EXPECT_EQ(refused.count(" STMT_FREE"), 0);
        EXPECT_EQ(other.count(" STMT_ALLOCATE"), c.other_made);
        EXPECT_EQ(other.count(" STMT_FREE"), c.other_made);
    }
}

}  // namespace
