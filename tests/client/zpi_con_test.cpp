/* The connection record: its starting values, a failed exchange lock, the
   message-buffer pool's order, reset for the pool, login and logout, the
   login option area, the server sessions and the wiping of login secrets. */
#include "client/zpi_con.h"

#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/code_page_ids.h"
#include "client/zpi_dtfmt.h"
#include "client/zpi_svr_list.h"
#include "common/hash_table.h"
#include "con_fixture.h"
#include "seam.h"
#include "text_ref.h"
#include "wait.h"

namespace {

using ziz_test::ConFixture;
using ziz_test::EnvFixture;
using ziz_test::new_svr;
using ziz_test::TrackedMemory;

// Turns a C text into a std::string, so that EXPECT_EQ compares contents and not addresses.
std::string text_of(const char* s) { return std::string(s); }

TEST(ZpiCon, StartingValues)
{
    // The code page and the language chosen here come back as expected values in the rows for the
    // client code page and the two languages.
    EnvFixture env(PG_GB18030, ZPI_LANG_CN);
    zpi_con con;
    /* Whatever the memory held before, every field gets its value. */
    memset(&con, 0xA5, sizeof con);
    ASSERT_EQ(zpi_init_con(&env.e, &con), 0);

    // The buffer is zeroed and its last byte withheld, because gethostname need not terminate a
    // name that it cuts.
    char host[ZPI_CON_HOST_NAME_SIZE] = {};
    gethostname(host, sizeof host - 1);

    // A signed 64-bit value keeps an unsigned 0xFFFFFFFF, which is 4294967295, apart from -1, so
    // the rows for the server index and the task owner cannot be confused.
    struct Row {
        const char* field;
        int64_t value;
        int64_t expected;
    };
    // Braces reject a narrowing conversion, so a field whose type does not fit into int64_t needs
    // an explicit cast in its row.
    const Row rows[] = {
        {"logged in", con.logged_in, 0},
        {"login generation", (int64_t)con.login_gen, 0},
        {"server count", con.svr_lst.servers.count, 0},
        {"alive", con.alive, 0},
        {"diagnostic kind", con.diag.kind, 2},
        {"diagnostic records", con.diag.count, 0},
        {"connection time-out", con.con_timeout, 0},
        {"connect time-out", con.connect_timeout, zpi_mdl_get_connect_timeout()},
        {"session time zone", con.sess_info.time_zone, zpi_mdl_get_tz()},
        {"TCP_ACK_TIMEOUT", con.conf.tcp_ack_timeout, zpi_mdl_get_tcp_ack_timeout()},
        {"PROTOCOL_TYPE", con.protocol_type, zpi_mdl_get_inet_type()},
        {"client compatible mode", con.compatible_mode, 0},
        {"FNUM2CHAR_MODE", con.fnum2char_mode, zpi_mdl_get_fnum2char_mode()},
        {"authentication kind", con.auth_kind, 0},
        {"standby active", con.standby_active, 0},
        {"primary share", con.primary_share, 25},
        {"server index", con.svr_index, 0xFFFFFFFF},
        {"failover running", con.in_failover, 0},
        {"primary pinned", con.primary_pinned, 0},
        {"standby port", con.standby_port, 0xFFFF},
        {"primary transactions", (int64_t)con.primary_trx_cnt, 0},
        {"standby transactions", (int64_t)con.standby_trx_cnt, 0},
        {"login option capacity", con.login_opt_cap, 128},
        {"login option length", con.login_opt_len, 0},
        {"open transaction", con.trx_open, 0},
        {"autocommit", con.autocommit, 1},
        {"transaction clean", con.trx_clean, 1},
        {"client code page", con.cnvt_info.client_code, PG_GB18030},
        {"server code page", con.cnvt_info.server_code, 0},
        {"language", con.cnvt_info.lang_id, ZPI_LANG_CN},
        {"format language", con.cnvt_info.dfm_lang_id, ZPI_LANG_CN},
        {"conversion to server", con.cnvt_info.cnvt_to_svr, 0},
        {"conversion back", con.cnvt_info.cnvt_from_svr, 0},
        {"login answer flag 1", con.login_ans_flag1, 0},
        {"login answer flag 2", con.login_ans_flag2, 0},
        {"statement pool", con.stmt_pool_on, 1},
        {"cursor rollback behaviour", con.cursor_rollback, 2},
        {"global transaction", con.global_trx, 0},
        {"space truncation", con.space_trunc, 1},
        {"decimal with zero", con.dec_with_zero, 0},
        {"server compatible mode", con.svr_compatible_mode, 0},
        {"UKEY kind", con.ukey_kind, 0},
        {"switch requested", con.switch_requested, 0},
        {"FE mode", con.fe_mode, 0},
        {"deferred tasks", con.n_tasks, 0},
        {"task owner", con.task_owner, -1},
        {"query time-out", (int64_t)con.query_timeout, 0},
        {"row limit", con.row_limit, INT64_MAX},
        {"challenge pending", con.challenge_pending, 0},
        {"asynchronous pending", con.async_pending, 0},
        {"idle buffers", con.idle_bufs.count, 1},
        {"busy buffers", con.busy_bufs.count, 0},
        {"inline buffer origin", con.msg.origin, MSGBUF_ORIGIN_CON},
        {"statements", con.stmts.count, 0},
        {"pooled statements", con.pooled_stmts.count, 0},
        {"descriptors", con.descs.count, 0},
        {"object descriptors", con.obj_descs.count, 0},
        {"objects", con.objs.count, 0},
        {"LOB locators", con.lobs.count, 0},
        {"BFILE locators", con.bfiles.count, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.value, r.expected) << r.field;

    // Several of these pointers lead back into the connection itself: the login option text, the
    // idle buffer list, the diagnostic owner and the server list. A connection copied to another
    // address would therefore still point into the old one.
    struct Ptr {
        const char* field;
        const void* value;
        const void* expected;
    };
    const Ptr ptrs[] = {
        {"environment", con.env, &env.e},
        {"zone-id adapter", con.zid_adapt, nullptr},
        {"primary", con.primary, nullptr},
        {"standby", con.standby, nullptr},
        {"per-service information", con.svc_info, nullptr},
        {"login option text", con.login_opt, con.login_opt_inline},
        {"first idle buffer", con.idle_bufs.first, &con.msg},
        {"last idle buffer", con.idle_bufs.last, &con.msg},
        {"diagnostic owner", con.diag.owner, &con},
        {"first deferred task", con.task_first, nullptr},
        {"server list entries", con.svr_lst.servers.ips, con.svr_lst.servers.inline_ips},
    };
    for (const Ptr& p : ptrs)
        EXPECT_EQ(p.value, p.expected) << p.field;

    // The separators are built with an explicit length of 3 because their last byte is zero, and a
    // plain C text would end before it.
    struct Text {
        const char* field;
        std::string value;
        std::string expected;
    };
    const Text texts[] = {
        {"application name", con.app_name, zpi_mdl_get_app_name()},
        {"OS user", con.os_name, zpi_mdl_get_os()},
        {"host name", con.host_name, host},
        {"service-file folder", con.svc_conf_dir, ""},
        {"standby host", con.standby_host, ""},
        {"login option", con.login_opt, ""},
        {"separators", std::string(con.separators, 3), std::string(".,\0", 3)},
        {"switch target", con.switch_target, ""},
    };
    for (const Text& t : texts)
        EXPECT_EQ(t.value, t.expected) << t.field;

    // Each format has a text in the session data and a holder with two pointers; all of them start
    // empty.
    for (int i = 0; i < ZPI_DTFMT_COUNT; i++) {
        EXPECT_EQ(con.sess_info.fmt[i][0], '\0') << "format text " << i;
        EXPECT_EQ(con.dtfmts[i].fmt, nullptr) << "format holder " << i;
        EXPECT_EQ(con.dtfmts[i].heap, nullptr) << "format heap " << i;
    }
    // No ConFixture is used here, so the test has to release the connection itself.
    zpi_deinit_con(&con);
}

TEST(ZpiCon, ExchangeLockThatCannotBeCreatedIsReportedOnTheEnvironment)
{
    EnvFixture env(PG_UTF8, ZPI_LANG_EN);
    zpi_con con;
    // Zeroed beforehand, so a magic of 0 after the failure shows that the tag was not written.
    memset(&con, 0, sizeof con);
    {
        ziz_test::ScopedSeam seam;
        // Creating the exchange lock needs mmap, so failing that one call is enough to stop the
        // initialisation. The block around it ends the seam before the next connection is built.
        seam.fail<&ziz_sys_table::mmap>(ENOMEM);
        EXPECT_EQ(zpi_init_con(&env.e, &con), -1);
    }
    EXPECT_EQ(con.magic, 0u) << "a connection that failed is not tagged";
    // The caller gets no usable connection to ask, so the environment has to carry the record.
    ASSERT_EQ(env.e.diag.count, 1);
    // Records are numbered from 1, not from 0.
    zpi_diag_rec* rec = zpi_get_diag_nth_rec(&env.e.diag, 1);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->code, -70106);
    std::string text = rec->text;
    EXPECT_NE(text.find("mmap"), std::string::npos) << text;
    EXPECT_NE(text.find(strerror(ENOMEM)), std::string::npos) << text;

    /* The same record builds once the system call works again. */
    ConFixture ok(&env.e);
    EXPECT_EQ(ok.rc, 0);
}

/* "系统错误" in GB18030 and in UTF-8 (from the code points), and the
   conversion rule: only between UTF-8 and another code page. */
TEST(ZpiCon, SystemTextIsConvertedOnlyToAndFromUtf8)
{
    // Four characters, at two bytes each here and three bytes each in UTF-8, so 8 bytes stand
    // against 12.
    const std::string gb = "\xCF\xB5\xCD\xB3\xB4\xED\xCE\xF3";
    const std::string utf8 = ziz_test::utf8_encode(0x7CFB) + ziz_test::utf8_encode(0x7EDF) +
                             ziz_test::utf8_encode(0x9519) + ziz_test::utf8_encode(0x8BEF);
    // An independent conversion confirms that both constants hold the same text before either
    // serves as an expected result.
    ASSERT_EQ(ziz_test::iconv_text("UTF-8", "GB18030", gb), utf8);

    struct Case {
        const char* what;
        std::string in;
        int32_t os_code;
        int32_t env_code;
        // The space given to the conversion, terminator included. With 8 bytes, 7 are left for
        // text; two characters take 6 and a third would need 9, so the result is the first 6
        // bytes.
        size_t size;
        std::string out;
    };
    // With GB18030 and BIG5 the bytes have to pass through unchanged, even though the two code
    // pages differ.
    const Case cases[] = {
        {"GB18030 system, UTF-8 environment", gb, PG_GB18030, PG_UTF8, 64, utf8},
        {"UTF-8 system, GB18030 environment", utf8, PG_UTF8, PG_GB18030, 64, gb},
        {"same code page", gb, PG_GB18030, PG_GB18030, 64, gb},
        {"neither is UTF-8", gb, PG_GB18030, PG_BIG5, 64, gb},
        {"cut on a whole character", gb, PG_GB18030, PG_UTF8, 8, utf8.substr(0, 6)},
        {"plain ASCII", "sys error:mmap(12)", PG_GB18030, PG_UTF8, 64, "sys error:mmap(12)"},
    };
    for (const Case& c : cases) {
        char out[64];
        // Filled with a visible character, so a missing terminator would show as trailing x's.
        memset(out, 'x', sizeof out);
        zpi_con_os_text_to_env(c.in.c_str(), c.os_code, c.env_code, out, c.size);
        EXPECT_EQ(std::string(out), c.out) << c.what;
    }
}

TEST(ZpiCon, ReleasedBuffersComeBackFirstInFirstOut)
{
    EnvFixture env;
    ConFixture c(&env.e);
    ASSERT_EQ(c.rc, 0);
    zpi_con* con = &c.con;

    // The idle list starts with the inline buffer alone. The first call takes it, and the next two
    // find the list empty and have to create spares.
    msgbuf* first = zpi_alloc_con_msgbuf(con);
    msgbuf* second = zpi_alloc_con_msgbuf(con);
    msgbuf* third = zpi_alloc_con_msgbuf(con);
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first, &con->msg) << "the inline buffer is handed out first";
    EXPECT_EQ(second->origin, MSGBUF_ORIGIN_SPARE);
    EXPECT_EQ(third->origin, MSGBUF_ORIGIN_SPARE);
    EXPECT_NE(second, third);
    EXPECT_EQ(con->idle_bufs.count, 0u);
    EXPECT_EQ(con->busy_bufs.count, 3u);

    /* A buffer that carried a request comes back ready for the next. */
    third->total_len = 500;
    // Both fields are given values of a used buffer, so the checks after the release can see them
    // being reset.
    third->svr_index = 1;
    // Released in a different order from the one they were taken in, so that first-in-first-out
    // cannot be mistaken for the order of allocation.
    zpi_release_con_msgbuf(con, third);
    zpi_release_con_msgbuf(con, first);
    EXPECT_EQ(third->total_len, (uint32_t)MSGBUF_HDR_LEN);
    EXPECT_EQ(third->svr_index, -1);
    EXPECT_EQ(con->idle_bufs.count, 2u);
    EXPECT_EQ(con->busy_bufs.count, 1u);

    // The inline buffer gets no preference once it has been used: the third was released before it
    // and so comes out before it.
    EXPECT_EQ(zpi_alloc_con_msgbuf(con), third);
    EXPECT_EQ(zpi_alloc_con_msgbuf(con), first);
    EXPECT_EQ(con->busy_bufs.count, 3u);
    zpi_release_con_msgbuf(con, second);
    zpi_release_con_msgbuf(con, third);
    zpi_release_con_msgbuf(con, first);
    // The releases ran second, third, first, so the head of the idle list is the second and the
    // tail is the inline buffer.
    EXPECT_EQ(con->idle_bufs.first, second);
    EXPECT_EQ(con->idle_bufs.last, first);
    EXPECT_EQ(con->busy_bufs.count, 0u);
    EXPECT_EQ(con->busy_bufs.first, nullptr);
}

TEST(ZpiCon, ResetGivesAFreshConnectionAndKeepsItsLocksAndBuffers)
{
    EnvFixture env(PG_UTF8, ZPI_LANG_EN);
    ConFixture c(&env.e);
    ASSERT_EQ(c.rc, 0);
    zpi_con* con = &c.con;
    // This one is the connection's inline buffer, the only idle one at the start; the next call
    // has to create a spare. Releasing them in the same order puts the inline buffer at the head
    // again, which the last check relies on.
    msgbuf* spare_a = zpi_alloc_con_msgbuf(con);
    msgbuf* spare_b = zpi_alloc_con_msgbuf(con);
    zpi_release_con_msgbuf(con, spare_a);
    zpi_release_con_msgbuf(con, spare_b);

    /* Everything a session may have changed. */
    zpi_set_con_login(con);
    // From here on each field is moved away from its starting value, since a field that already
    // held it would prove nothing about the reset.
    con->con_timeout = 9;
    os_interlock_set(&con->svr_index, 1);
    con->in_failover = 1;
    con->standby_active = 1;
    con->auth_kind = 3;
    con->primary_share = 70;
    con->trx_open = 1;
    con->autocommit = 0;
    con->trx_clean = 0;
    con->login_ans_flag1 = 1;
    con->login_ans_flag2 = 1;
    con->stmt_pool_on = 0;
    con->cursor_rollback = 0;
    con->global_trx = 1;
    con->space_trunc = 0;
    con->dec_with_zero = 1;
    con->cnvt_info.server_code = PG_GB18030;
    con->cnvt_info.cnvt_to_svr = 2;
    con->query_timeout = 30;
    con->row_limit = 10;
    // Set relative to the module's value, so it differs whatever that value is.
    con->conf.tcp_ack_timeout = zpi_mdl_get_tcp_ack_timeout() + 9;
    con->svr_compatible_mode = 2;
    con->n_tasks = 4;
    // Only the counts are raised, with nothing linked into the lists; the reset has to bring both
    // back to zero.
    con->pooled_stmts.count = 7;
    con->lobs.count = 2;
    // Gives the connection a diagnostic record that the reset has to drop.
    zpi_diag_add_rec(&con->diag, -70023, -1, -1, nullptr, ZPI_LANG_EN, PG_UTF8);

    zpi_reset_con(con);

    struct Row {
        const char* field;
        int64_t value;
        int64_t expected;
    };
    // These are the values of a new connection, with two exceptions. The server index becomes 0,
    // where a new connection has 0xFFFFFFFF, and both message buffers stay in the idle list, where
    // a new connection has one.
    const Row rows[] = {
        {"diagnostic records", con->diag.count, 0},
        {"logged in", con->logged_in, 0},
        {"alive", con->alive, 0},
        {"login generation", (int64_t)con->login_gen, 0},
        {"connection time-out", con->con_timeout, 0},
        {"server index", con->svr_index, 0},
        {"failover running", con->in_failover, 0},
        {"standby active", con->standby_active, 0},
        {"authentication kind", con->auth_kind, 0},
        {"primary share", con->primary_share, 25},
        {"open transaction", con->trx_open, 0},
        {"autocommit", con->autocommit, 1},
        {"transaction clean", con->trx_clean, 1},
        {"login answer flag 1", con->login_ans_flag1, 0},
        {"login answer flag 2", con->login_ans_flag2, 0},
        {"statement pool", con->stmt_pool_on, 1},
        {"cursor rollback behaviour", con->cursor_rollback, 2},
        {"global transaction", con->global_trx, 0},
        {"space truncation", con->space_trunc, 1},
        {"decimal with zero", con->dec_with_zero, 0},
        {"server code page", con->cnvt_info.server_code, 0},
        {"conversion to server", con->cnvt_info.cnvt_to_svr, 0},
        {"query time-out", (int64_t)con->query_timeout, 0},
        {"row limit", con->row_limit, INT64_MAX},
        {"TCP_ACK_TIMEOUT", con->conf.tcp_ack_timeout, zpi_mdl_get_tcp_ack_timeout()},
        {"server compatible mode", con->svr_compatible_mode, 0},
        {"deferred tasks", con->n_tasks, 0},
        {"pooled statements", con->pooled_stmts.count, 0},
        {"LOB locators", con->lobs.count, 0},
        {"idle buffers kept", con->idle_bufs.count, 2},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.value, r.expected) << r.field;

    /* The locks still work: a login and a buffer after the reset. */
    zpi_set_con_login(con);
    // The reset took the generation back to 0, so the next login is number 1 again. A logout, in
    // contrast, leaves the generation as it is.
    EXPECT_EQ(con->login_gen, 1u);
    msgbuf* again = zpi_alloc_con_msgbuf(con);
    // The reset kept the order of the idle list as well, with the inline buffer still at its head.
    EXPECT_EQ(again, &con->msg);
    zpi_release_con_msgbuf(con, again);
}

TEST(ZpiCon, LoginWaitsForTheExchangeLockAndRaisesTheGeneration)
{
    EnvFixture env;
    ConFixture c(&env.e);
    ASSERT_EQ(c.rc, 0);
    zpi_con* con = &c.con;

    zpi_set_con_login(con);
    EXPECT_EQ(con->logged_in, 1);
    EXPECT_EQ(con->alive, 1);
    // The login raised the counter from 0 to 1; the failover login below takes it to 2.
    EXPECT_EQ(con->login_gen, 1u);

    /* A failover login while another thread holds the exchange. */
    con->alive = 0;
    // Held by this thread while the second login starts, so that login cannot get past the lock.
    os_shared_mutex_enter(&con->exch_mutex);
    ziz_test::Thread login("the second login", [con] { zpi_set_con_login(con); });
    // Waiting until the thread sleeps makes the next check meaningful; without it, the thread
    // might merely not have started yet.
    ziz_test::await("the login to wait for the exchange lock", [&] { return login.sleeping(); });
    EXPECT_FALSE(login.finished());
    // Must come before the join, because the login cannot finish while this thread holds the lock.
    os_shared_mutex_exit(&con->exch_mutex);
    login.join();
    os_shared_mutex_enter(&con->exch_mutex);
    EXPECT_EQ(con->login_gen, 2u);
    // This was cleared before the second login, so a 1 here was written by that login.
    EXPECT_EQ(con->alive, 1);
    os_shared_mutex_exit(&con->exch_mutex);
}

TEST(ZpiCon, LoginOptionAreaGrowsOnlyWhenTooSmall)
{
    EnvFixture env;
    ConFixture c(&env.e);
    ASSERT_EQ(c.rc, 0);
    zpi_con* con = &c.con;

    // keeps_text tells whether the text and its length survive the call, and inline_area whether
    // the text still lies inside the connection.
    struct Step {
        uint32_t size;
        bool keeps_text;
        uint32_t capacity;
        bool inline_area;
    };
    // The steps build on one another, since the area is never made smaller. Sizes 1 and 128 fit
    // the inline area; 129 moves to a heap area of exactly 129 bytes, which then also serves 100
    // and 129; 4000 needs a new one.
    const Step steps[] = {
        {1, true, 128, true},
        {128, true, 128, true},
        {129, false, 129, false},
        {100, true, 129, false},
        {129, true, 129, false},
        {4000, false, 4000, false},
    };
    for (const Step& s : steps) {
        // Written again before each step, because a step that grows the area leaves the text empty
        // and the length 0.
        strcpy(con->login_opt, "opt=1");
        con->login_opt_len = 5;
        EXPECT_EQ(zpi_extend_con_svr_opt(con, s.size), 70000) << s.size;
        EXPECT_EQ(con->login_opt_cap, s.capacity) << s.size;
        EXPECT_EQ(con->login_opt == con->login_opt_inline, s.inline_area) << s.size;
        EXPECT_EQ(text_of(con->login_opt), s.keeps_text ? "opt=1" : "") << s.size;
        EXPECT_EQ(con->login_opt_len, s.keeps_text ? 5u : 0u) << s.size;
    }
    /* The whole new area is usable. */
    memset(con->login_opt, 'k', 3999);
    con->login_opt[3999] = '\0';
}

/* Secrets of a key hold this byte before the key is initialised again. */
constexpr unsigned char kSecret = 0x5A;

// Fills the whole key, not only the secrets, so a default that the initialisation fails to write
// shows up too.
void fill_key(zpi_key_info* key)
{
    memset(key, kSecret, sizeof *key);
}

// Takes each array at its full size and does not stop at a zero byte, so a wipe that cleared only
// the first character would be noticed. Three tests check keys through this list; a new secret
// field has to be added here to be covered by them.
std::vector<std::pair<const char*, std::string>> secrets_of(const zpi_key_info& key)
{
    return {
        {"password", std::string(key.pwd, sizeof key.pwd)},
        {"SSL password", std::string(key.ssl_pwd, sizeof key.ssl_pwd)},
        {"UKEY PIN", std::string(key.ukey_pin, sizeof key.ukey_pin)},
        {"challenge answer", std::string(key.challenge_ans, sizeof key.challenge_ans)},
    };
}

TEST(ZpiCon, KeyStartsAtItsDefaultsWithEverySecretWiped)
{
    // This test runs on the shared module, so the setting is remembered here and put back at the
    // end.
    const uint8_t saved = zpi_mdl_get_compress_msg();
    struct Case {
        uint8_t compress_msg;
        uint8_t cpr_mode;
    };
    // Compression off gives mode 0 and compression on gives mode 2; the other defaults must be the
    // same in both cases.
    for (const Case c : {Case{0, 0}, Case{1, 2}}) {
        zpi_mdl_set_compress_msg(c.compress_msg);
        zpi_key_info key;
        // Filled again in each round, because the initialisation of the round before would have
        // left a clean key.
        fill_key(&key);
        zpi_init_key_info(&key);
        EXPECT_EQ(key.port, 5236);
        EXPECT_EQ(key.iso_level, 1);
        EXPECT_EQ(key.svr_mode, -1);
        EXPECT_EQ(key.svr_stat, -1);
        EXPECT_EQ(key.svr_lag, -1);
        EXPECT_EQ(key.cpr_mode, c.cpr_mode);
        EXPECT_EQ(key.tls_kind, 0);
        EXPECT_EQ(key.mpp_login, 0);
        EXPECT_EQ(key.host[0], '\0');
        EXPECT_EQ(key.user[0], '\0');
        for (const auto& [what, bytes] : secrets_of(key))
            EXPECT_EQ(bytes, std::string(bytes.size(), '\0')) << what;
    }
    // The loop uses EXPECT and not ASSERT, so this line is reached even when a check has failed.
    zpi_mdl_set_compress_msg(saved);
}

TEST(ZpiCon, LogoutForgetsTheSessionOfTheLogin)
{
    EnvFixture env;
    ConFixture c(&env.e);
    ASSERT_EQ(c.rc, 0);
    zpi_con* con = &c.con;
    // A new connection has no primary session, so one is attached here to give the logout a key to
    // clean.
    con->primary = new_svr();
    fill_key(&con->primary->key);
    zpi_set_con_login(con);
    con->challenge_pending = 1;
    strcpy(con->svc_conf_dir, "/etc/zq");
    const char* const oracle_style[ZPI_DTFMT_COUNT] = {
        "DD-MON-YY", "HH12.MI.SS.FF AM", "DD-MON-YY HH12.MI.SS.FF AM",
        "DD-MON-YY HH12.MI.SS.FF AM TZH:TZM", "HH12.MI.SS.FF AM TZH:TZM"};
    // The index chooses which of the session's formats is set, so the order of the texts above has
    // to match the library's order of formats.
    for (int i = 0; i < ZPI_DTFMT_COUNT; i++) {
        const char* text = oracle_style[i];
        ASSERT_EQ(zpi_set_dtfmt_str(i, con, text, (int32_t)strlen(text), '.'), 70000) << text;
    }
    // Confirms that the holders are filled; otherwise the null pointers expected after the logout
    // would prove nothing.
    for (int i = 0; i < ZPI_DTFMT_COUNT; i++)
        ASSERT_NE(con->dtfmts[i].fmt, nullptr) << i;
    con->conf.tcp_ack_timeout = zpi_mdl_get_tcp_ack_timeout() + 9;

    // Taken from the library's own allocator, because the logout is what releases it.
    auto* info = static_cast<zpi_con_svc_info*>(
        di_malloc(&zpi_mem_mgmt, sizeof(zpi_con_svc_info), __FILE__, __LINE__));
    // Only the keyword table is filled in below, so the other members must not keep whatever the
    // block contained.
    memset(info, 0, sizeof *info);
    info->key_words = hash_create_from_os(500);
    ASSERT_NE(info->key_words, nullptr);
    zpi_mdl_set_key_words_low(info->key_words, "SELECT,LEVEL");
    con->svc_info = info;
    // The list has room for two entries inside the connection, so the third address forces it onto
    // the heap. The assertion after the loop confirms the move.
    for (const char* host : {"10.0.0.1", "10.0.0.2", "10.0.0.3"})
        ASSERT_EQ(zpi_set_ip_info(&con->svr_lst, host, 0xFFFF, 5236), 70000);
    ASSERT_NE(con->svr_lst.servers.ips, con->svr_lst.servers.inline_ips);

    zpi_set_con_logout(con);

    EXPECT_EQ(con->logged_in, 0);
    EXPECT_EQ(con->challenge_pending, 0);
    EXPECT_EQ(con->svc_conf_dir[0], '\0');
    EXPECT_EQ(con->svc_info, nullptr) << "the keyword table goes with it (the leak check sees it)";
    EXPECT_EQ(con->svr_lst.servers.count, 0u);
    // The heap list is given up, and the list is back on its two inline places, ready for the next
    // login.
    EXPECT_EQ(con->svr_lst.servers.capacity, 2u);
    EXPECT_EQ(con->svr_lst.servers.ips, con->svr_lst.servers.inline_ips);
    for (int i = 0; i < ZPI_DTFMT_COUNT; i++) {
        EXPECT_EQ(con->sess_info.fmt[i][0], '\0') << "format " << i;
        EXPECT_EQ(con->dtfmts[i].fmt, nullptr) << "format " << i;
    }
    EXPECT_EQ(con->conf.tcp_ack_timeout, zpi_mdl_get_tcp_ack_timeout()) << "module settings again";
    // The primary session itself survives the logout; only its key returns to the defaults.
    EXPECT_EQ(con->primary->key.port, 5236);
    EXPECT_EQ(con->primary->key.svr_mode, -1);
    for (const auto& [what, bytes] : secrets_of(con->primary->key))
        EXPECT_EQ(bytes, std::string(bytes.size(), '\0')) << what;
    EXPECT_EQ(con->login_gen, 1u) << "the generation only grows";
}

TEST(ZpiCon, FreeingSessionsKeepsThePrimaryOnlyWhenAsked)
{
    EnvFixture env;
    // Each round builds its own connection, so the second does not start from what the first left
    // behind.
    for (int keep : {1, 0}) {
        ConFixture c(&env.e);
        ASSERT_EQ(c.rc, 0);
        zpi_con* con = &c.con;
        con->protocol_type = ZPI_PROTOCOL_TCP;
        con->primary = new_svr();
        con->standby = new_svr();
        // The server index decides which session gets the port: 0 means the primary, 1 the
        // standby. It has to be set before each call, and the assertions below confirm that both
        // ports exist.
        os_interlock_set(&con->svr_index, 0);
        zpi_init_comm_port(con);
        os_interlock_set(&con->svr_index, 1);
        zpi_init_comm_port(con);
        ASSERT_NE(con->primary->port, nullptr);
        ASSERT_NE(con->standby->port, nullptr);
        // The values from here on describe a connection that was using its standby; they have to
        // be cleared in both rounds.
        con->standby_active = 1;
        con->primary_share = 60;
        strcpy(con->standby_host, "10.0.0.2");
        con->standby_port = 5237;
        con->primary_trx_cnt = 5;

        zpi_free_con_svr(con, keep);

        if (keep) {
            ASSERT_NE(con->primary, nullptr);
            // Even a primary that is kept loses its port, so it needs a new one before it can
            // carry traffic again.
            EXPECT_EQ(con->primary->port, nullptr);
        } else {
            EXPECT_EQ(con->primary, nullptr);
        }
        EXPECT_EQ(con->standby, nullptr) << keep;
        EXPECT_EQ(con->standby_active, 0) << keep;
        EXPECT_EQ(con->primary_share, 25) << keep;
        // The index stood at 1 for the standby, which is now gone, so it has to point to the
        // primary again.
        EXPECT_EQ(con->svr_index, 0u) << keep;
        EXPECT_EQ(con->standby_host[0], '\0') << keep;
        EXPECT_EQ(con->standby_port, 0xFFFF) << keep;
        EXPECT_EQ(con->primary_trx_cnt, 0u) << keep;
    }
}

/* What a connection may hold when it is torn down: nothing beyond its
   own start (as when its primary session could not be allocated), or
   spares, heap receive areas, sessions with ports, a heap login option
   area, per-service information and a heap server list. */
void fill_connection(zpi_con* con)
{
    // Three buffers are taken before any is returned, which forces two spares. If each were
    // released at once, the inline buffer would serve all three requests.
    msgbuf* a = zpi_alloc_con_msgbuf(con);
    msgbuf* b = zpi_alloc_con_msgbuf(con);
    msgbuf* spare = zpi_alloc_con_msgbuf(con);
    zpi_release_con_msgbuf(con, a);
    zpi_release_con_msgbuf(con, b);
    zpi_release_con_msgbuf(con, spare);
    /* Long answers that went to heap receive areas, on the inline buffer
       and on a spare. */
    a->recv = static_cast<uint8_t*>(di_malloc(&zpi_mem_mgmt, 100000, __FILE__, __LINE__));
    // Both buffers are already back in the idle list, so the teardown has to find the receive
    // areas there.
    b->recv = static_cast<uint8_t*>(di_malloc(&zpi_mem_mgmt, 100000, __FILE__, __LINE__));
    con->protocol_type = ZPI_PROTOCOL_TCP;
    con->primary = new_svr();
    con->standby = new_svr();
    os_interlock_set(&con->svr_index, 0);
    zpi_init_comm_port(con);
    os_interlock_set(&con->svr_index, 1);
    zpi_init_comm_port(con);
    // More than the 128 inline bytes, so the option area moves to the heap.
    ASSERT_EQ(zpi_extend_con_svr_opt(con, 1000), 70000);
    auto* info = static_cast<zpi_con_svc_info*>(
        di_malloc(&zpi_mem_mgmt, sizeof(zpi_con_svc_info), __FILE__, __LINE__));
    // Zeroing leaves the keyword table null, so the teardown also has to cope with service
    // information that has no table.
    memset(info, 0, sizeof *info);
    con->svc_info = info;
    for (const char* host : {"10.0.0.1", "10.0.0.2", "10.0.0.3"})
        ASSERT_EQ(zpi_set_ip_info(&con->svr_lst, host, 0xFFFF, 5236), 70000);
}

TEST(ZpiCon, DeinitReleasesEverythingTheConnectionHolds)
{
    EnvFixture env;
    // The bare round shows that the teardown accepts missing sessions and empty lists, the full
    // round that it releases all of them.
    for (bool full : {false, true}) {
        // Created before the connection, so that the blocks and locks made during its
        // initialisation are counted too.
        TrackedMemory mem;
        zpi_con con;
        ASSERT_EQ(zpi_init_con(&env.e, &con), 0);
        const int at_start = mem.live();
        EXPECT_GE(at_start, 2) << "the two locks are counted";
        if (full) {
            fill_connection(&con);
            // A lower bound and not an exact number, so further allocations inside the library do
            // not break the test.
            EXPECT_GE(mem.live(), at_start + 8);
        }
        zpi_deinit_con(&con);
        // Zero and not at_start: the two locks made by the initialisation have to be gone as well.
        EXPECT_EQ(mem.live(), 0) << (full ? "full" : "bare") << ": blocks or mutexes left behind";
    }
}

TEST(ZpiCon, BufferPoolUnderConcurrentStatements)
{
    EnvFixture env;
    ConFixture c(&env.e);
    ASSERT_EQ(c.rc, 0);
    zpi_con* con = &c.con;
    // Four threads with 500 rounds each make 2000 pairs of taking and releasing on one pool.
    constexpr int kThreads = 4;
    constexpr int kRounds = 500;
    std::vector<ziz_test::Thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back("a statement thread", [con] {
            for (int i = 0; i < kRounds; i++) {
                msgbuf* buf = zpi_alloc_con_msgbuf(con);
                // A failed assertion inside the lambda ends only that thread's work and not the
                // whole test.
                ASSERT_NE(buf, nullptr);
                // Changes the length in every round, so the walk below can tell that each release
                // has reset it.
                buf->total_len = 100;
                zpi_release_con_msgbuf(con, buf);
            }
        });
    // All threads must have ended before the lists are read, because the checks below take no
    // lock.
    for (auto& t : threads)
        t.join();

    EXPECT_EQ(con->busy_bufs.count, 0u);
    EXPECT_GE(con->idle_bufs.count, 1u);
    // A thread holds one buffer at a time, and a new one is made only when none is idle, so four
    // threads never need more than four, the inline buffer included.
    EXPECT_LE(con->idle_bufs.count, (uint32_t)kThreads);
    uint32_t walked = 0;
    for (msgbuf* b = con->idle_bufs.first; b != nullptr; b = b->next) {
        EXPECT_EQ(b->total_len, (uint32_t)MSGBUF_HDR_LEN);
        // For the last buffer, the list's tail must be this buffer; for the others, the next one's
        // back link must lead here. A lost update in either direction breaks one of the two.
        EXPECT_EQ(b->next == nullptr ? con->idle_bufs.last : b->next->prev, b);
        walked++;
    }
    // The count is kept apart from the links, so the two could drift apart if an update were lost.
    EXPECT_EQ(walked, con->idle_bufs.count);
}

TEST(ZpiCon, FreedSessionsLeaveNoSecretBehind)
{
    EnvFixture env;
    ConFixture c(&env.e);
    ASSERT_EQ(c.rc, 0);
    zpi_con* con = &c.con;
    con->primary = new_svr();
    con->standby = new_svr();
    fill_key(&con->primary->key);
    fill_key(&con->standby->key);
    // The addresses are noted beforehand, because freeing the sessions clears the connection's
    // pointers to them.
    const void* records[] = {con->primary, con->standby};

    std::vector<std::string> seen;
    ziz_test::ScopedSeam seam;
    // Fetched before the replacement goes in, so that the hook can still release each block for
    // real.
    auto real_free = seam.real<&ziz_sys_table::free>();
    // The hook sees a block just before it is released, the last moment at which its contents may
    // be read. Blocks other than the two sessions pass straight through.
    seam.replace<&ziz_sys_table::free>([&](void* block) {
        for (const void* r : records)
            if (block == r) {
                const auto* svr = static_cast<const zpi_con_svr*>(block);
                // Each secret that still holds a nonzero byte adds its name. A password left in
                // the first session, for example, would give password, freed, freed.
                for (const auto& [what, bytes] : secrets_of(svr->key))
                    if (bytes != std::string(bytes.size(), '\0'))
                        seen.push_back(what);
                seen.push_back("freed");
            }
        real_free(block);
    });
    // With 0 as the second argument the primary goes as well, so both recorded blocks must pass
    // the hook.
    zpi_free_con_svr(con, 0);
    seam.restore();
    // Checks two things at once: both sessions were really freed, and no secret's name stands
    // before either entry.
    EXPECT_EQ(seen, (std::vector<std::string>{"freed", "freed"}));
}

TEST(ZpiCon, OutOfMemoryLeavesTheConnectionUsable)
{
    EnvFixture env;
    ConFixture c(&env.e);
    ASSERT_EQ(c.rc, 0);
    zpi_con* con = &c.con;
    // Takes the only idle buffer, so the request made under the seam cannot be served without an
    // allocation.
    msgbuf* inline_buf = zpi_alloc_con_msgbuf(con);
    {
        ziz_test::ScopedSeam seam;
        seam.fail<&ziz_sys_table::malloc>(ENOMEM);
        EXPECT_EQ(zpi_extend_con_svr_opt(con, 500), -70017);
        // The old area must stay in place until a new one has been obtained; otherwise the failure
        // would leave the connection without its option text.
        EXPECT_EQ(con->login_opt, con->login_opt_inline);
        EXPECT_EQ(con->login_opt_cap, 128u);
        EXPECT_EQ(zpi_alloc_con_msgbuf(con), nullptr);
        // Only the inline buffer is counted, so the failed request left no trace in the busy list.
        EXPECT_EQ(con->busy_bufs.count, 1u);
    }
    zpi_release_con_msgbuf(con, inline_buf);
    // The same request succeeds once the seam's block has ended, so the failure left nothing
    // behind that stands in its way.
    EXPECT_EQ(zpi_extend_con_svr_opt(con, 500), 70000);
    EXPECT_EQ(con->login_opt_cap, 500u);
}

}  // namespace
