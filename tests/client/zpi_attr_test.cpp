/* Attributes through the exported calls: client-wide defaults before and
   after the first environment, environment, connection and statement
   attributes with their refusals, adjustments, truncated texts and value
   widths, the login options they leave for the login request, the switch
   of application descriptors, the cursor reset after a rollback, and the
   trace records. */
#include "client/zpi_attr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/code_page_ids.h"
#include "client/api_trace.h"
#include "client/mem_mgmt.h"
#include "client/module.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_init.h"
#include "client/zpi_list.h"
#include "client/zpi_stmt.h"
#include "client/zpi_type_maps.h"
#include "english_con.h"
#include "stopped_library.h"
#include "temp_dir.h"
#include "trace_records.h"
#include "text_ref.h"
#include <zizorevu/zpi.h>

namespace {

using ziz_test::read_file;
using ziz_test::TempDir;

// The tests call the exported attribute functions on real handles and compare the return code, the
// diagnostic codes collected by attr_codes and the internal fields behind the handles. The
// fixtures build on each other: Attr adds statements and descriptors to an open but not logged-in
// connection, StmtAttr adds one statement, and AttrTrace adds a trace file. AttrModule stands
// apart because client-wide defaults can change only while no environment exists. Nothing here
// logs in; where a session is needed, a test sets logged_in and the session fields by hand. Code
// lists are compared whole, so a leftover record from an earlier call fails the next check.
zpointer ival(int64_t v) { return reinterpret_cast<zpointer>(static_cast<intptr_t>(v)); }
// The reverse of ival: turns a handle into a number, so that handles fit into the same tables and
// snapshots as plain values.
int64_t handle_value(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }

/* The codes of a handle's records, in order. */
std::vector<int32_t> attr_codes(szint2 kind, zhandle h)
{
    // An empty result means that the first record could not be read, which the tests take as "no
    // diagnostics".
    std::vector<int32_t> out;
    // Records are numbered from 1. Anything but plain success ends the walk, so success with info
    // would also cut the list short.
    for (szint2 n = 1;; n++) {
        szint4 code = 0;
        char text[512];
        szint2 len = 0;
        if (zpi_get_diag_rec(kind, h, n, &code, text, sizeof text, &len) != ZSQL_SUCCESS)
            break;
        out.push_back(code);
    }
    return out;
}

/* The connection of every test here, with the statements and explicit
   descriptors a test made, freed at the end. */
class Attr : public ziz_test::EnglishCon {
protected:
    // The order matters: statements go first, then the explicit descriptors, and the base fixture
    // last, because the loops still need its connection through c().
    void TearDown() override
    {
        for (zpi_stmt* s : stmts_) {
            // The statement leaves the connection's list before its memory goes, so the list never
            // points at a freed statement.
            ziz_list::unlink(c()->stmts, s);
            zpi_free_stmt_low(s);
        }
        for (zpi_desc* d : descs_) {
            // The descriptor is detached from its users and its contents are released while it is
            // still readable; the memory goes last. A test that frees a descriptor itself has to
            // take it out of descs_, or this loop would free it a second time.
            zpi_desc_drop_users(d);
            zpi_deinit_desc_u(d);
            di_free(&zpi_mem_mgmt, d);
        }
        EnglishCon::TearDown();
    }

    // The facts about the primary server's session. Tests write the user, schema, isolation level
    // and similar fields here directly instead of logging in.
    zpi_key_info& key() const { return c()->primary->key; }

    /* A statement of the connection as allocation builds it, without a
       server statement. */
    zpi_stmt* stmt()
    {
        // di_malloc returns raw memory, so zpi_init_stmt has to fill the statement before it is
        // linked. The link into c()->stmts is what lets calls on the connection, such as a code
        // page change, reach this statement.
        auto* s = static_cast<zpi_stmt*>(di_malloc(&zpi_mem_mgmt, sizeof(zpi_stmt), __FILE__, __LINE__));
        zpi_init_stmt(c(), s);
        ziz_list::append(c()->stmts, s);
        stmts_.push_back(s);
        return s;
    }
    // The owner is a parameter so that a test can also make a descriptor for a second connection.
    // The new descriptor belongs to no statement until one selects it through an attribute.
    zpi_desc* explicit_desc(zpi_con* owner)
    {
        auto* d = static_cast<zpi_desc*>(di_malloc(&zpi_mem_mgmt, sizeof(zpi_desc), __FILE__, __LINE__));
        zpi_init_desc_u(d, owner);
        descs_.push_back(d);
        return d;
    }

    // Numbers travel inside the pointer argument itself, so the length is passed as 0.
    zreturn set(szint4 id, int64_t v) { return zpi_set_con_attr(con_, id, ival(v), 0); }
    zreturn set_text(szint4 id, const std::string& t)
    {
        // Passes the exact byte count rather than ZSQL_NTS, so an empty string arrives as length 0
        // with a valid pointer. The cast is needed because the value parameter is not const.
        return zpi_set_con_attr(con_, id, const_cast<char*>(t.c_str()), static_cast<szint4>(t.size()));
    }
    std::vector<int32_t> con_codes() { return attr_codes(ZSQL_HANDLE_DBC, con_); }

    // Both lists own what they hold until TearDown. Pointers that tests keep, such as s_ in
    // StmtAttr, are only borrowed.
    std::vector<zpi_stmt*> stmts_;
    std::vector<zpi_desc*> descs_;
};

/* ---- client-wide defaults ---- */

class AttrModule : public ziz_test::StoppedLibrary {};

// Walks the time zone default through its limits and then through the freeze that the first
// environment brings. The accepted range is -779 to 840 minutes, and the values one step outside,
// -780 and 841, are refused.
TEST_F(AttrModule, DefaultsChangeOnlyBeforeTheFirstEnvironment)
{
    zpi_init();
    // Without this precondition the refusals below could come from the freeze instead of the range
    // check.
    ASSERT_EQ(zpi_mdl_get_can_modify(), 1);
    const int16_t tz = zpi_mdl_get_tz();

    // A null environment handle addresses the client-wide defaults. The value read afterwards
    // shows that the refusal changed nothing.
    EXPECT_EQ(zpi_set_env_attr(nullptr, ZSQL_ATTR_TIME_ZONE, ival(-780), 0), ZSQL_ERROR);
    EXPECT_EQ(zpi_mdl_get_tz(), tz);
    EXPECT_EQ(zpi_set_env_attr(nullptr, ZSQL_ATTR_TIME_ZONE, ival(841), 0), ZSQL_ERROR);
    EXPECT_EQ(zpi_set_env_attr(nullptr, ZSQL_ATTR_TIME_ZONE, ival(840), 0), ZSQL_SUCCESS);
    EXPECT_EQ(zpi_mdl_get_tz(), 840);
    EXPECT_EQ(zpi_set_env_attr(nullptr, ZSQL_ATTR_TIME_ZONE, ival(-779), 0), ZSQL_SUCCESS);
    EXPECT_EQ(zpi_mdl_get_tz(), -779);

    // From here on the defaults are frozen. The next call repeats 840, which was accepted a moment
    // ago, so its refusal can only come from the existing environment.
    zhenv env = nullptr;
    ASSERT_EQ(zpi_alloc_env(&env), ZSQL_SUCCESS);
    EXPECT_EQ(zpi_set_env_attr(nullptr, ZSQL_ATTR_TIME_ZONE, ival(840), 0), ZSQL_ERROR);
    EXPECT_EQ(zpi_mdl_get_tz(), -779);
    EXPECT_EQ(zpi_set_env_attr(nullptr, ZSQL_ATTR_LANG_ID, ival(1), 0), ZSQL_ERROR);
    /* The environment's own time zone reads the module's. */
    int16_t got = 0;
    szint4 len = 0;
    // The time zone is a 16-bit value: the call succeeds with a buffer length of 0, writes an
    // int16_t and reports a length of 2.
    EXPECT_EQ(zpi_get_env_attr(env, ZSQL_ATTR_TIME_ZONE, &got, 0, &len), ZSQL_SUCCESS);
    EXPECT_EQ(got, -779);
    EXPECT_EQ(len, 2);
    EXPECT_EQ(zpi_free_env(env), ZSQL_SUCCESS);
}

// Each case sets a good value, reads it back, tries a bad one and reads again. The second read
// proves that a refused value does not disturb the stored one.
TEST_F(AttrModule, EachDefaultTakesItsRangeAndRefusesTheRest)
{
    zpi_init();
    struct Case {
        szint4 id;
        int64_t good;
        int64_t bad;
        // A plain function pointer: the lambdas in the table capture nothing, so they convert to
        // it, and each widens its getter's result to int64_t for one common comparison.
        int64_t (*read)();
    };
    // The bad value is not always the one past the top: the cache size refuses 0 and the character
    // check refuses -1. A new default needs a good value, a refused value and a getter here.
    const Case cases[] = {
        {ZSQL_ATTR_LOCAL_CODE, PG_GB18030, 9999, [] { return int64_t{zpi_mdl_get_local_coding()}; }},
        {ZSQL_ATTR_LANG_ID, 2, 3, [] { return int64_t{zpi_mdl_get_langid()}; }},
        {ZSQL_ATTR_CONNECTION_POOLING, 1, 2, [] { return int64_t{g_zpi_module.use_sess_pool}; }},
        {ZSQL_ATTR_CON_CACHE_SZ, 5, 0, [] { return int64_t{zpi_mdl_get_sess_cache_num()}; }},
        {ZSQL_ATTR_DEC2DOUB_CNVT, 1, 2, [] { return int64_t{zpi_mdl_get_dec2doub()}; }},
        {ZSQL_ATTR_CHAR_CHECK, 1, -1, [] { return int64_t{zpi_mdl_get_chr_chk()}; }},
        {ZSQL_ATTR_CHAR_TRUNC, 1, 7, [] { return int64_t{zpi_mdl_get_chr_trunc()}; }},
        {ZSQL_ATTR_FNUM2CHAR_MODE, 0, 2, [] { return int64_t{zpi_mdl_get_fnum2char_mode()}; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id);
        EXPECT_EQ(zpi_set_env_attr(nullptr, k.id, ival(k.good), 0), ZSQL_SUCCESS);
        EXPECT_EQ(k.read(), k.good);
        EXPECT_EQ(zpi_set_env_attr(nullptr, k.id, ival(k.bad), 0), ZSQL_ERROR);
        EXPECT_EQ(k.read(), k.good);
    }
    // These two are not client-wide defaults. The login header value is taken by an environment
    // and the application name by a connection, so a null handle refuses both.
    EXPECT_EQ(zpi_set_env_attr(nullptr, ZSQL_ATTR_LOGIN_HDR_VALUE, ival(1), 0), ZSQL_ERROR);
    EXPECT_EQ(zpi_set_env_attr(nullptr, ZSQL_ATTR_APP_NAME, ival(1), 0), ZSQL_ERROR);
}

/* ---- environments ---- */

TEST_F(Attr, EnvironmentAttributes)
{
    // Two refusals to keep apart: -70023 is a known attribute with a bad value, while -70041 is an
    // identifier that this handle does not take. Pooling and time zone can be set through the null
    // handle but not on an environment, although an environment can read the time zone.
    EXPECT_EQ(zpi_set_env_attr(env_, ZSQL_ATTR_LANG_ID, ival(3), 0), ZSQL_ERROR);
    EXPECT_EQ(attr_codes(ZSQL_HANDLE_ENV, env_), std::vector<int32_t>{-70023});
    EXPECT_EQ(zpi_set_env_attr(env_, ZSQL_ATTR_CONNECTION_POOLING, ival(1), 0), ZSQL_ERROR);
    EXPECT_EQ(attr_codes(ZSQL_HANDLE_ENV, env_), std::vector<int32_t>{-70041});
    EXPECT_EQ(zpi_set_env_attr(env_, ZSQL_ATTR_TIME_ZONE, ival(60), 0), ZSQL_ERROR);
    EXPECT_EQ(attr_codes(ZSQL_HANDLE_ENV, env_), std::vector<int32_t>{-70041});

    /* UTF-16 is refused by connections, not by environments. */
    EXPECT_EQ(zpi_set_env_attr(env_, ZSQL_ATTR_LOCAL_CODE, ival(PG_UTF16), 0), ZSQL_SUCCESS);
    // The empty list also shows that a successful call clears the -70041 left by the call before
    // it.
    EXPECT_TRUE(attr_codes(ZSQL_HANDLE_ENV, env_).empty());
    EXPECT_EQ(zpi_set_env_attr(env_, ZSQL_ATTR_LOCAL_CODE, ival(9999), 0), ZSQL_ERROR);
    int32_t got = -1;
    szint4 len = 0;
    EXPECT_EQ(zpi_get_env_attr(env_, ZSQL_ATTR_LOCAL_CODE, &got, 4, &len), ZSQL_SUCCESS);
    // Still UTF-16: the refused 9999 just above did not replace it.
    EXPECT_EQ(got, PG_UTF16);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(zpi_set_env_attr(env_, ZSQL_ATTR_LOCAL_CODE, ival(PG_UTF8), 0), ZSQL_SUCCESS);

    // This attribute can be set but not read, and it takes a negative number. The test therefore
    // looks into the environment structure for the stored -7, and the get answers -70041.
    EXPECT_EQ(zpi_set_env_attr(env_, ZSQL_ATTR_LOGIN_HDR_VALUE, ival(-7), 0), ZSQL_SUCCESS);
    EXPECT_EQ(static_cast<zpi_env*>(env_)->login_hdr_value, -7);
    EXPECT_EQ(zpi_get_env_attr(env_, ZSQL_ATTR_LOGIN_HDR_VALUE, &got, 4, &len), ZSQL_ERROR);
    EXPECT_EQ(attr_codes(ZSQL_HANDLE_ENV, env_), std::vector<int32_t>{-70041});

    // A missing buffer and a negative buffer length are both argument errors and share the code
    // -70001.
    EXPECT_EQ(zpi_get_env_attr(env_, ZSQL_ATTR_LANG_ID, nullptr, 4, &len), ZSQL_ERROR);
    EXPECT_EQ(attr_codes(ZSQL_HANDLE_ENV, env_), std::vector<int32_t>{-70001});
    EXPECT_EQ(zpi_get_env_attr(env_, ZSQL_ATTR_LANG_ID, &got, -1, &len), ZSQL_ERROR);
    EXPECT_EQ(attr_codes(ZSQL_HANDLE_ENV, env_), std::vector<int32_t>{-70001});

    /* A connection is not an environment; nothing is recorded anywhere. */
    EXPECT_EQ(zpi_set_env_attr(con_, ZSQL_ATTR_LANG_ID, ival(1), 0), ZSQL_INVALID_HANDLE);
    EXPECT_EQ(zpi_get_env_attr(con_, ZSQL_ATTR_LANG_ID, &got, 4, &len), ZSQL_INVALID_HANDLE);
    // Null works differently by direction: a set with a null environment reaches the client-wide
    // defaults, but a get with null is an invalid handle.
    EXPECT_EQ(zpi_get_env_attr(nullptr, ZSQL_ATTR_LANG_ID, &got, 4, &len), ZSQL_INVALID_HANDLE);
    EXPECT_TRUE(con_codes().empty());
}

/* ---- connections ---- */

TEST_F(Attr, LoginUserIsReadOnlyOnceLoggedInAndCutToTheBuffer)
{
    char buf[64];
    szint4 len = 0;
    // The user name belongs to the session, so without a login the read fails with -70025.
    EXPECT_EQ(zpi_get_con_attr(con_, ZSQL_ATTR_LOGIN_USER, buf, sizeof buf, &len), ZSQL_ERROR);
    EXPECT_EQ(con_codes(), std::vector<int32_t>{-70025});

    strcpy(key().user, "SYSDBA");
    c()->logged_in = 1;
    // The filler shows how far the call writes: a byte that is still 'x' was not touched.
    memset(buf, 'x', sizeof buf);
    // Truncation traced: a 4-byte buffer takes "SYS" and the terminator, and the fifth byte stays
    // 'x'. The length reports the full 6 characters, so a caller can size a second try. The
    // positive code 70004 is a note, not an error.
    EXPECT_EQ(zpi_get_con_attr(con_, ZSQL_ATTR_LOGIN_USER, buf, 4, &len), ZSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::string(buf, 5), std::string("SYS\0x", 5));
    EXPECT_EQ(len, 6);
    EXPECT_EQ(con_codes(), std::vector<int32_t>{70004});

    // Seven bytes are the exact fit for six characters and the terminator, so there is no
    // truncation note.
    EXPECT_EQ(zpi_get_con_attr(con_, ZSQL_ATTR_LOGIN_USER, buf, 7, &len), ZSQL_SUCCESS);
    EXPECT_STREQ(buf, "SYSDBA");
    EXPECT_TRUE(con_codes().empty());
    // A zero-length text buffer has no room even for the terminator. It counts as a bad argument
    // (-70001), not as truncation.
    EXPECT_EQ(zpi_get_con_attr(con_, ZSQL_ATTR_LOGIN_USER, buf, 0, &len), ZSQL_ERROR);
    EXPECT_EQ(con_codes(), std::vector<int32_t>{-70001});
    EXPECT_EQ(zpi_get_con_attr(con_, ZSQL_ATTR_LOGIN_USER, nullptr, 8, &len), ZSQL_ERROR);
    EXPECT_EQ(con_codes(), std::vector<int32_t>{-70001});
    EXPECT_EQ(set_text(ZSQL_ATTR_LOGIN_USER, "OTHER"), ZSQL_ERROR);
    EXPECT_EQ(con_codes(), std::vector<int32_t>{-70042});
}

// Each text is tried at its longest accepted length and one byte beyond it, and attributes with a
// minimum of 1 must also refuse the empty text.
TEST_F(Attr, TextsHaveTheirLengthLimits)
{
    struct Case {
        szint4 id;
        int32_t lo;   /* shortest accepted */
        int32_t hi;   /* longest accepted */
        bool readable;
    };
    const Case cases[] = {
        {ZSQL_ATTR_APP_NAME, 0, 128, true},
        {ZSQL_ATTR_SSL_PATH, 0, 256, true},
        {ZSQL_ATTR_UKEY_NAME, 0, 128, true},
        {ZSQL_ATTR_UKEY_PIN, 0, 512, false},
        {ZSQL_ATTR_LOGIN_CERTIFICATE, 1, 256, true},
        {ZSQL_ATTR_SHAKE_CRYPTO, 1, 128, true},
        /* The password field holds 256 bytes: longer ones are refused. */
        {ZSQL_ATTR_SSL_PWD, 0, 256, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id);
        // For a limit of 128 this gives 128 characters, and appending "b" makes the 129 that must
        // fail. The failing call comes first, so the value read later can only come from the
        // accepted one.
        const std::string longest(static_cast<size_t>(k.hi), 'a');
        EXPECT_EQ(set_text(k.id, longest + "b"), ZSQL_ERROR);
        EXPECT_EQ(con_codes(), std::vector<int32_t>{-70023});
        if (k.lo > 0) {
            EXPECT_EQ(set_text(k.id, ""), ZSQL_ERROR);
        }
        EXPECT_EQ(set_text(k.id, longest), ZSQL_SUCCESS);
        // Larger than the longest text, 512 characters plus the terminator, so no read in this
        // loop is cut short.
        char buf[600];
        szint4 len = 0;
        const zreturn rt = zpi_get_con_attr(con_, k.id, buf, sizeof buf, &len);
        if (k.readable) {
            EXPECT_EQ(rt, ZSQL_SUCCESS);
            EXPECT_EQ(std::string(buf), longest);
            EXPECT_EQ(len, k.hi);
        } else {
            // Secrets can be set but not read back: the get treats their identifiers as not
            // available.
            EXPECT_EQ(rt, ZSQL_ERROR);
            EXPECT_EQ(con_codes(), std::vector<int32_t>{-70041});
        }
    }
    // The get refuses this attribute, so the field is read directly. It holds all 256 characters
    // and is terminated after them.
    EXPECT_EQ(std::string(key().ssl_pwd), std::string(256, 'a'));

    /* NTS measures the text; a missing text counts as empty; other negative
       lengths are refused. */
    char app[] = "report-writer";
    EXPECT_EQ(zpi_set_con_attr(con_, ZSQL_ATTR_APP_NAME, app, ZSQL_NTS), ZSQL_SUCCESS);
    EXPECT_STREQ(c()->app_name, "report-writer");
    // An explicit length takes only that many bytes: 6 turns "report-writer" into "report", with a
    // terminator added.
    EXPECT_EQ(zpi_set_con_attr(con_, ZSQL_ATTR_APP_NAME, app, 6), ZSQL_SUCCESS);
    EXPECT_STREQ(c()->app_name, "report");
    EXPECT_EQ(zpi_set_con_attr(con_, ZSQL_ATTR_APP_NAME, app, -5), ZSQL_ERROR);
    EXPECT_EQ(con_codes(), std::vector<int32_t>{-70023});
    EXPECT_EQ(zpi_set_con_attr(con_, ZSQL_ATTR_APP_NAME, nullptr, ZSQL_NTS), ZSQL_SUCCESS);
    EXPECT_STREQ(c()->app_name, "");

    // The login request uses the application name, so once the session exists a change is refused
    // with -70024.
    c()->logged_in = 1;
    EXPECT_EQ(set_text(ZSQL_ATTR_APP_NAME, "late"), ZSQL_ERROR);
    EXPECT_EQ(con_codes(), std::vector<int32_t>{-70024});
}

// Schema and proxy client do not get fields of their own before the login. Each accepted call
// appends a KEY=value entry to one comma-separated text, in call order.
TEST_F(Attr, SchemaAndProxyGoIntoTheLoginOptionsInOrder)
{
    EXPECT_EQ(set_text(ZSQL_ATTR_CURRENT_SCHEMA, ""), ZSQL_ERROR);
    EXPECT_EQ(con_codes(), std::vector<int32_t>{-70023});
    // The limit for the schema is 128 bytes, so 129 is one too many. Neither refused call may
    // leave a trace in the option text checked below.
    EXPECT_EQ(set_text(ZSQL_ATTR_CURRENT_SCHEMA, std::string(129, 's')), ZSQL_ERROR);
    EXPECT_EQ(set_text(ZSQL_ATTR_CURRENT_SCHEMA, "SALES"), ZSQL_SUCCESS);
    EXPECT_EQ(set_text(ZSQL_ATTR_PROXY_CLIENT, "gateway-7"), ZSQL_SUCCESS);
    // 12 bytes for the schema entry, a comma and 22 for the proxy entry: 35 in all. The text is
    // read by its stored length.
    EXPECT_EQ(std::string(c()->login_opt, c()->login_opt_len), "SCHEMA=SALES,PROXY_CLIENT=gateway-7");

    /* Past the inline area the text moves to the heap and keeps what was
       there. */
    const std::string big(128, 'P');
    // The 128-byte value adds 142 bytes with its comma and key, taking the text from 35 to 177.
    // The schema entry after it makes 187.
    EXPECT_EQ(set_text(ZSQL_ATTR_PROXY_CLIENT, big), ZSQL_SUCCESS);
    EXPECT_EQ(set_text(ZSQL_ATTR_CURRENT_SCHEMA, "HR"), ZSQL_SUCCESS);
    // A repeated key is appended, not replaced: both schemas and both proxy clients stay in the
    // text, the later ones last.
    const std::string want = "SCHEMA=SALES,PROXY_CLIENT=gateway-7,PROXY_CLIENT=" + big + ",SCHEMA=HR";
    EXPECT_EQ(std::string(c()->login_opt, c()->login_opt_len), want);
    EXPECT_NE(c()->login_opt, c()->login_opt_inline);
    // Comparing as a C string shows that the heap copy keeps its terminator, which the
    // length-based check above cannot show.
    EXPECT_STREQ(c()->login_opt, want.c_str());

    /* The proxy client is not readable; the schema is the session's, once
       logged in. */
    char buf[200];
    szint4 len = 0;
    EXPECT_EQ(zpi_get_con_attr(con_, ZSQL_ATTR_PROXY_CLIENT, buf, sizeof buf, &len), ZSQL_ERROR);
    EXPECT_EQ(con_codes(), std::vector<int32_t>{-70041});
    // The schema was set above, yet reading it still needs a login: the get answers from the
    // session's cur_schema, not from the option text.
    EXPECT_EQ(zpi_get_con_attr(con_, ZSQL_ATTR_CURRENT_SCHEMA, buf, sizeof buf, &len), ZSQL_ERROR);
    EXPECT_EQ(con_codes(), std::vector<int32_t>{-70025});
    c()->logged_in = 1;
    strcpy(key().cur_schema, "HR");
    EXPECT_EQ(zpi_get_con_attr(con_, ZSQL_ATTR_CURRENT_SCHEMA, buf, sizeof buf, &len), ZSQL_SUCCESS);
    EXPECT_STREQ(buf, "HR");
    EXPECT_EQ(set_text(ZSQL_ATTR_CURRENT_SCHEMA, "X"), ZSQL_ERROR);
    EXPECT_EQ(con_codes(), std::vector<int32_t>{-70024});
}

TEST_F(Attr, ServiceFileFolderDropsOneSlashAndKeepsRoomForTheName)
{
    // Exactly one trailing slash is removed, so a doubled slash leaves one behind.
    EXPECT_EQ(set_text(ZSQL_ATTR_SVC_CONF_DIR, "/etc/zq//"), ZSQL_SUCCESS);
    EXPECT_STREQ(c()->svc_conf_dir, "/etc/zq/");
    // The slash is dropped before the length is checked: 244 characters plus the slash are 245
    // bytes, yet they are accepted and stored as 244. The next call passes 245 characters without
    // a slash and is refused.
    EXPECT_EQ(set_text(ZSQL_ATTR_SVC_CONF_DIR, std::string(244, 'd') + "/"), ZSQL_SUCCESS);
    EXPECT_EQ(strlen(c()->svc_conf_dir), 244u);
    EXPECT_EQ(set_text(ZSQL_ATTR_SVC_CONF_DIR, std::string(245, 'd')), ZSQL_ERROR);
    EXPECT_EQ(con_codes(), std::vector<int32_t>{-70023});
    EXPECT_EQ(set_text(ZSQL_ATTR_SVC_CONF_DIR, ""), ZSQL_ERROR);
    // Both refused calls, the overlong one and the empty one, left the 244-character folder in
    // place.
    EXPECT_EQ(strlen(c()->svc_conf_dir), 244u);
}

// The first table stores a good value, refuses a bad one and reads the good one back. The second
// checks reads of other widths, and the end checks which refusal wins once logged in.
TEST_F(Attr, NumbersAreRangeCheckedAndStored)
{
    struct Case {
        szint4 id;
        int64_t good;
        int64_t bad;
        int32_t bad_code;
        int32_t width;  /* of the get */
    };
    // The refusal code differs by attribute, -70023 for some and -70053 for others, so each row
    // names its own. Accepted values need not be a closed range: isolation takes 3 but refuses 2.
    const Case cases[] = {
        {ZSQL_ATTR_LANG_ID, 2, 3, -70023, 4},
        {ZSQL_ATTR_MPP_LOGIN, 1, 2, -70023, 4},
        {ZSQL_ATTR_CURSOR_ROLLBACK_BEHAVIOR, 1, 3, -70023, 4},
        {ZSQL_ATTR_UDP_FLAG, 2, 0, -70053, 4},
        {ZSQL_ATTR_OSAUTH_TYPE, 5, 6, -70023, 4},
        {ZSQL_ATTR_INET_TYPE, 4, 5, -70053, 4},
        {ZSQL_ATTR_SPACE_TRUNC, 0, 2, -70023, 4},
        {ZSQL_ATTR_COMPATIBLE_MODE, 1, 2, -70023, 4},
        {ZSQL_ATTR_TCNAME_LOWER, 1, 2, -70023, 4},
        {ZSQL_ATTR_QUOTE_REPLACE, 1, 2, -70023, 4},
        {ZSQL_ATTR_FE_MODE, 1, -1, -70023, 4},
        {ZSQL_ATTR_DEC_WITH_ZERO, 1, 2, -70023, 4},
        {ZSQL_ATTR_ACCESS_MODE, 1, 2, -70053, 4},
        {ZSQL_ATTR_AUTOCOMMIT, 0, 2, -70053, 4},
        {ZSQL_ATTR_TXN_ISOLATION, 3, 2, -70053, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id);
        EXPECT_EQ(set(k.id, k.good), ZSQL_SUCCESS);
        EXPECT_EQ(set(k.id, k.bad), ZSQL_ERROR);
        EXPECT_EQ(con_codes(), std::vector<int32_t>{k.bad_code});
        uint8_t buf[16];
        // Filling with 0xAA makes an overlong write visible: the byte just behind the reported
        // width must still be 0xAA.
        memset(buf, 0xAA, sizeof buf);
        szint4 len = 0;
        ASSERT_EQ(zpi_get_con_attr(con_, k.id, buf, sizeof buf, &len), ZSQL_SUCCESS);
        int32_t got = 0;
        memcpy(&got, buf, 4);
        EXPECT_EQ(got, k.good);
        EXPECT_EQ(len, k.width);
        EXPECT_EQ(buf[k.width], 0xAA);
    }

    /* Widths other than 4, and the constant ones. */
    struct Width {
        szint4 id;
        int32_t width;
        int64_t value;
    };
    set(ZSQL_ATTR_LOGIN_PORT, 15236);
    set(ZSQL_ATTR_QUERY_TIMEOUT, 30);
    // Written directly because a connection refuses to set its time zone; it can only be read
    // there.
    c()->sess_info.time_zone = -300;
    // Not every row reads something set above: with no login the dead-connection attribute answers
    // 1 and the server mode -1, and a row limit of 0 means no limit.
    const Width widths[] = {
        {ZSQL_ATTR_LOGIN_PORT, 2, 15236},     {ZSQL_ATTR_TIME_ZONE, 2, -300},
        {ZSQL_ATTR_QUERY_TIMEOUT, 8, 30},     {ZSQL_ATTR_MAX_ROWS, 8, 0},
        {ZSQL_ATTR_AUTO_IPD, 4, 1},           {ZSQL_ASYNC_MODE, 4, 2},
        {ZSQL_ATTR_CONNECTION_DEAD, 4, 1},    {ZSQL_ATTR_SERVER_MODE, 2, -1},
    };
    for (const Width& w : widths) {
        SCOPED_TRACE(w.id);
        uint8_t buf[16];
        memset(buf, 0xAA, sizeof buf);
        szint4 len = 0;
        ASSERT_EQ(zpi_get_con_attr(con_, w.id, buf, sizeof buf, &len), ZSQL_SUCCESS);
        int64_t got = 0;
        memcpy(&got, buf, static_cast<size_t>(w.width));
        // Only the low bytes were copied into a zeroed 64-bit variable, so -300 first appears as
        // 65236. The cast to int16_t restores the sign.
        if (w.width == 2)
            got = static_cast<int16_t>(got);
        EXPECT_EQ(got, w.value);
        EXPECT_EQ(len, w.width);
        EXPECT_EQ(buf[w.width], 0xAA);
    }

    /* Two attributes look at the value before the login state. */
    c()->logged_in = 1;
    // The bad value 3 gives the value error even though the login state would refuse the call too.
    // The valid value 1 gets past that check and then fails with -70024.
    EXPECT_EQ(set(ZSQL_ATTR_UDP_FLAG, 3), ZSQL_ERROR);
    EXPECT_EQ(con_codes(), std::vector<int32_t>{-70053});
    EXPECT_EQ(set(ZSQL_ATTR_UDP_FLAG, 1), ZSQL_ERROR);
    EXPECT_EQ(con_codes(), std::vector<int32_t>{-70024});
    EXPECT_EQ(set(ZSQL_ATTR_INET_TYPE, 9), ZSQL_ERROR);
    EXPECT_EQ(con_codes(), std::vector<int32_t>{-70053});
}

TEST_F(Attr, AdjustedValuesAnswerOneWithOptionValueChanged)
{
    // One above the largest 32-bit signed number: the call lowers it to 2147483647, stores that
    // and answers success with info and the note 70007. The limit itself passes without a note.
    EXPECT_EQ(set(ZSQL_ATTR_QUERY_TIMEOUT, 2147483648LL), ZSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(con_codes(), std::vector<int32_t>{70007});
    EXPECT_EQ(c()->query_timeout, 2147483647u);
    EXPECT_EQ(set(ZSQL_ATTR_QUERY_TIMEOUT, 2147483647LL), ZSQL_SUCCESS);

    EXPECT_EQ(set(ZSQL_ATTR_MAX_ROWS, 500), ZSQL_SUCCESS);
    EXPECT_EQ(c()->row_limit, 500);
    // Zero asks for no limit and is kept internally as INT64_MAX, so code that compares against
    // row_limit needs no special case for zero.
    EXPECT_EQ(set(ZSQL_ATTR_MAX_ROWS, 0), ZSQL_SUCCESS);
    EXPECT_EQ(c()->row_limit, INT64_MAX);

    const int32_t percent = c()->rw_percent;
    // The percentage must differ from 50 at the start, or the check that 50 was not stored would
    // prove nothing.
    ASSERT_NE(percent, 50);
    // While read-write separation is off, a valid percentage is not stored, and the caller learns
    // of it only through the note 70007. Once separation is on, the same 50 is stored and 101 is
    // an error.
    EXPECT_EQ(set(ZSQL_ATTR_RWSEPARATE_PERCENT, 50), ZSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(con_codes(), std::vector<int32_t>{70007});
    EXPECT_EQ(c()->rw_percent, percent);
    ASSERT_EQ(set(ZSQL_ATTR_RWSEPARATE, 1), ZSQL_SUCCESS);
    EXPECT_EQ(set(ZSQL_ATTR_RWSEPARATE_PERCENT, 101), ZSQL_ERROR);
    EXPECT_EQ(con_codes(), std::vector<int32_t>{-70053});
    EXPECT_EQ(set(ZSQL_ATTR_RWSEPARATE_PERCENT, 50), ZSQL_SUCCESS);
    EXPECT_EQ(c()->rw_percent, 50);
}

TEST_F(Attr, RefusedAndUnknownIdentifiers)
{
    // The three lists stand for three refusals of a set: -70054 for attributes that are not
    // implemented, -70042 for read-only ones and -70041 for identifiers that setting does not
    // know.
    const szint4 not_implemented[] = {ZSQL_ATTR_ASYNC_ENABLE, ZSQL_ATTR_TRACE, ZSQL_ATTR_TRACEFILE,
                                      ZSQL_ATTR_PACKET_SIZE};
    const szint4 read_only[] = {ZSQL_ATTR_CURRENT_CATALOG, ZSQL_ATTR_CONNECTION_DEAD,
                                ZSQL_ATTR_AUTO_IPD,        ZSQL_ASYNC_MODE,
                                ZSQL_ATTR_SERVER_CODE,     ZSQL_ATTR_STR_CASE_SENSITIVE,
                                ZSQL_ATTR_MAX_ROW_SIZE,    ZSQL_ATTR_INSTANCE_NAME,
                                ZSQL_ATTR_LOGIN_SERVER,    ZSQL_ATTR_TRX_STATE,
                                ZSQL_ATTR_DDL_AUTOCOMMIT,  ZSQL_ATTR_LAST_LOGIN_IP,
                                ZSQL_ATTR_LAST_LOGIN_DT,   ZSQL_ATTR_FAILED_LOGIN_ATTEMPT,
                                ZSQL_ATTR_PASSWORD_GRACE_TIME, ZSQL_ATTR_PASSWORD_LIFE_REMAINING,
                                ZSQL_ATTR_NUMERIC_CHARS,   ZSQL_ATTR_COMPATIBLE_MODE_INI,
                                ZSQL_ATTR_SVR_PROTOCOL_NEW};
    // Some of these can be read: the time zone, the server mode and both versions have a get
    // elsewhere in the tests. Setting them still answers -70041, the same as a made-up number, and
    // not the read-only code.
    const szint4 unknown[] = {ZSQL_ATTR_TIME_ZONE, ZSQL_ATTR_SERVER_MODE, ZSQL_ATTR_SERVER_VERSION,
                              ZSQL_ATTR_CLIENT_VERSION, ZSQL_ATTR_ORA_DATE_FMT, 12421, 2, 99999};
    for (szint4 id : not_implemented) {
        EXPECT_EQ(set(id, 1), ZSQL_ERROR) << id;
        EXPECT_EQ(con_codes(), std::vector<int32_t>{-70054}) << id;
        char buf[8];
        // These attributes fail in both directions with the same code. The length pointer may be
        // null.
        EXPECT_EQ(zpi_get_con_attr(con_, id, buf, sizeof buf, nullptr), ZSQL_ERROR) << id;
        EXPECT_EQ(con_codes(), std::vector<int32_t>{-70054}) << id;
    }
    for (szint4 id : read_only) {
        EXPECT_EQ(set(id, 1), ZSQL_ERROR) << id;
        EXPECT_EQ(con_codes(), std::vector<int32_t>{-70042}) << id;
    }
    for (szint4 id : unknown) {
        EXPECT_EQ(set(id, 1), ZSQL_ERROR) << id;
        EXPECT_EQ(con_codes(), std::vector<int32_t>{-70041}) << id;
    }
    // A valid handle of the wrong kind is an invalid handle, and no diagnostic is left on the
    // environment that was passed by mistake.
    EXPECT_EQ(zpi_set_con_attr(env_, ZSQL_ATTR_APP_NAME, nullptr, 0), ZSQL_INVALID_HANDLE);
    EXPECT_EQ(zpi_get_con_attr(env_, ZSQL_ATTR_APP_NAME, nullptr, 0, nullptr), ZSQL_INVALID_HANDLE);
    EXPECT_TRUE(attr_codes(ZSQL_HANDLE_ENV, env_).empty());
}

TEST_F(Attr, LoggedInReadersNeedALogin)
{
    // All of these describe a live session, so texts and numbers alike must fail with -70025
    // before the login, even with a buffer that is large enough.
    const szint4 ids[] = {ZSQL_ATTR_CURRENT_CATALOG, ZSQL_ATTR_STR_CASE_SENSITIVE,
                          ZSQL_ATTR_MAX_ROW_SIZE,    ZSQL_ATTR_INSTANCE_NAME,
                          ZSQL_ATTR_LOGIN_SERVER,    ZSQL_ATTR_SERVER_VERSION,
                          ZSQL_ATTR_TRX_STATE,       ZSQL_ATTR_RWSEPARATE,
                          ZSQL_ATTR_RWSEPARATE_PERCENT, ZSQL_ATTR_DDL_AUTOCOMMIT,
                          ZSQL_ATTR_LAST_LOGIN_IP,   ZSQL_ATTR_LAST_LOGIN_DT,
                          ZSQL_ATTR_FAILED_LOGIN_ATTEMPT, ZSQL_ATTR_PASSWORD_GRACE_TIME,
                          ZSQL_ATTR_PASSWORD_LIFE_REMAINING, ZSQL_ATTR_SVR_PROTOCOL_NEW};
    for (szint4 id : ids) {
        char buf[64];
        szint4 len = 0;
        EXPECT_EQ(zpi_get_con_attr(con_, id, buf, sizeof buf, &len), ZSQL_ERROR) << id;
        EXPECT_EQ(con_codes(), std::vector<int32_t>{-70025}) << id;
    }

    c()->logged_in = 1;
    struct Case {
        szint4 id;
        int64_t want;
    };
    // Sets what a login would have filled in, with a different number for each counter so that a
    // mix-up of the two shows.
    key().failed_logins = 3;
    key().pwd_life_remaining = 12;
    c()->sess_info.svr_version = 20;
    c()->standby_active = 1;
    // The separation attribute reads 1 although it was never set here: once logged in it reports
    // the active standby. The new-protocol attribute is 1 at server version 20 and 0 at 19,
    // checked below.
    const Case cases[] = {
        {ZSQL_ATTR_FAILED_LOGIN_ATTEMPT, 3},
        {ZSQL_ATTR_PASSWORD_LIFE_REMAINING, 12},
        {ZSQL_ATTR_SVR_PROTOCOL_NEW, 1},
        {ZSQL_ATTR_RWSEPARATE, 1},
        {ZSQL_ATTR_TRX_STATE, 0},
    };
    for (const Case& k : cases) {
        // Starts at zero with room for 8 bytes, so a 4-byte answer leaves the upper half clear and
        // compares correctly.
        int64_t got = 0;
        EXPECT_EQ(zpi_get_con_attr(con_, k.id, &got, 8, nullptr), ZSQL_SUCCESS) << k.id;
        EXPECT_EQ(got, k.want) << k.id;
    }
    c()->sess_info.svr_version = 19;
    int32_t got = -1;
    EXPECT_EQ(zpi_get_con_attr(con_, ZSQL_ATTR_SVR_PROTOCOL_NEW, &got, 4, nullptr), ZSQL_SUCCESS);
    EXPECT_EQ(got, 0);

    /* An open transaction shows in manual-commit mode only. */
    c()->autocommit = 0;
    // With autocommit off, a cleared trx_clean means open work. Setting the flag again brings the
    // state back to 0.
    c()->trx_clean = 0;
    EXPECT_EQ(zpi_get_con_attr(con_, ZSQL_ATTR_TRX_STATE, &got, 4, nullptr), ZSQL_SUCCESS);
    EXPECT_EQ(got, 1);
    c()->trx_clean = 1;
    EXPECT_EQ(zpi_get_con_attr(con_, ZSQL_ATTR_TRX_STATE, &got, 4, nullptr), ZSQL_SUCCESS);
    EXPECT_EQ(got, 0);
}

TEST_F(Attr, NumericCharactersNeedThreeBytes)
{
    char buf[8];
    memset(buf, 'x', sizeof buf);
    szint4 len = 0;
    // Unlike the names, this text is not cut to fit: two bytes cannot hold both separators and the
    // terminator, so the call fails with -70018 and leaves the buffer untouched.
    EXPECT_EQ(zpi_get_con_attr(con_, ZSQL_ATTR_NUMERIC_CHARS, buf, 2, &len), ZSQL_ERROR);
    EXPECT_EQ(con_codes(), std::vector<int32_t>{-70018});
    EXPECT_EQ(buf[0], 'x');
    c()->separators[0] = ',';
    c()->separators[1] = ' ';
    EXPECT_EQ(zpi_get_con_attr(con_, ZSQL_ATTR_NUMERIC_CHARS, buf, 3, &len), ZSQL_SUCCESS);
    // The two separators and the terminator fill exactly three bytes, and the fourth is still the
    // filler. The reported length of 2 leaves out the terminator.
    EXPECT_EQ(std::string(buf, 4), std::string(", \0x", 4));
    EXPECT_EQ(len, 2);
}

TEST_F(Attr, ClientVersionIsThirtyNineCharacters)
{
    char buf[64];
    szint4 len = 0;
    // No login is needed. 39 characters and the terminator fit exactly into 40 bytes; with 39
    // bytes the text is cut to 38 characters, while the length still reports 39.
    EXPECT_EQ(zpi_get_con_attr(con_, ZSQL_ATTR_CLIENT_VERSION, buf, 40, &len), ZSQL_SUCCESS);
    EXPECT_EQ(len, 39);
    EXPECT_EQ(strlen(buf), 39u);
    EXPECT_EQ(buf[0], 'V');
    EXPECT_EQ(zpi_get_con_attr(con_, ZSQL_ATTR_CLIENT_VERSION, buf, 39, &len),
              ZSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(strlen(buf), 38u);
    EXPECT_EQ(len, 39);
}

TEST_F(Attr, CodePageReachesStatementsAndConversionModes)
{
    // Both statements exist before the change, so the checks below show that a new code page is
    // pushed to existing statements and not only given to later ones.
    zpi_stmt* s1 = stmt();
    zpi_stmt* s2 = stmt();
    // UTF-16 is a code page that an environment accepts, so this refusal is the connection's own
    // rule. The page must still be UTF-8 after both failed calls.
    EXPECT_EQ(set(ZSQL_ATTR_LOCAL_CODE, PG_UTF16), ZSQL_ERROR);
    EXPECT_EQ(con_codes(), std::vector<int32_t>{-70023});
    EXPECT_EQ(set(ZSQL_ATTR_LOCAL_CODE, 9999), ZSQL_ERROR);
    EXPECT_EQ(c()->cnvt_info.client_code, PG_UTF8);

    /* Before STARTUP the server's code page is unknown: no modes yet. */
    EXPECT_EQ(set(ZSQL_ATTR_LOCAL_CODE, PG_GB18030), ZSQL_SUCCESS);
    EXPECT_EQ(c()->cnvt_info.client_code, PG_GB18030);
    EXPECT_EQ(s1->code_page, PG_GB18030);
    EXPECT_EQ(s2->code_page, PG_GB18030);
    EXPECT_EQ(c()->cnvt_info.cnvt_to_svr, ZPI_CNVT_NONE);

    /* Known server code page: the modes follow the client's. */
    c()->cnvt_info.server_code = PG_UTF8;
    // Setting the page the connection already has is not skipped: the call works out the
    // conversion modes again, now that the server's page is known.
    EXPECT_EQ(set(ZSQL_ATTR_LOCAL_CODE, PG_GB18030), ZSQL_SUCCESS);
    EXPECT_EQ(c()->cnvt_info.cnvt_to_svr, ZPI_CNVT_LOCAL_TO_UTF8);
    EXPECT_EQ(c()->cnvt_info.cnvt_from_svr, ZPI_CNVT_UTF8_TO_LOCAL);
    c()->logged_in = 1;
    // The local code page may also change after the login, unlike the login settings. Client and
    // server now use the same page, so neither direction needs conversion.
    EXPECT_EQ(set(ZSQL_ATTR_LOCAL_CODE, PG_UTF8), ZSQL_SUCCESS);
    EXPECT_EQ(c()->cnvt_info.cnvt_to_svr, ZPI_CNVT_NONE);
    EXPECT_EQ(c()->cnvt_info.cnvt_from_svr, ZPI_CNVT_NONE);
    EXPECT_EQ(s2->code_page, PG_UTF8);
}

TEST_F(Attr, AutocommitAndIsolationWithoutALoginOnlyStore)
{
    // Inside a global transaction autocommit may be turned off but not on: the second call fails
    // with -70091 and the mode stays 0.
    c()->global_trx = 1;
    EXPECT_EQ(set(ZSQL_ATTR_AUTOCOMMIT, 0), ZSQL_SUCCESS);
    EXPECT_EQ(c()->autocommit, 0);
    EXPECT_EQ(set(ZSQL_ATTR_AUTOCOMMIT, 1), ZSQL_ERROR);
    EXPECT_EQ(con_codes(), std::vector<int32_t>{-70091});
    EXPECT_EQ(c()->autocommit, 0);
    c()->global_trx = 0;
    // Pretends there is open work. Without a login there is nothing to commit, so turning
    // autocommit on succeeds and marks the transaction clean.
    c()->trx_clean = 0;
    EXPECT_EQ(set(ZSQL_ATTR_AUTOCOMMIT, 1), ZSQL_SUCCESS);
    EXPECT_EQ(c()->autocommit, 1);
    EXPECT_EQ(c()->trx_clean, 1);

    EXPECT_EQ(set(ZSQL_ATTR_TXN_ISOLATION, 3), ZSQL_SUCCESS);
    EXPECT_EQ(key().iso_level, 3);
    EXPECT_EQ(set(ZSQL_ATTR_ACCESS_MODE, 1), ZSQL_SUCCESS);
    EXPECT_EQ(key().access_mode, 1);
    /* A logged-in session keeps a mode it already has. */
    c()->logged_in = 1;
    // logged_in is only a flag here, with no server behind it. Both calls succeed because the
    // values match what the session already has and nothing needs to be sent.
    EXPECT_EQ(set(ZSQL_ATTR_ACCESS_MODE, 1), ZSQL_SUCCESS);
    EXPECT_EQ(set(ZSQL_ATTR_TXN_ISOLATION, 3), ZSQL_SUCCESS);
}

TEST_F(Attr, CursorsCloseAfterARollbackOnlyWhenAsked)
{
    zpi_stmt* s1 = stmt();
    zpi_stmt* s2 = stmt();
    // Run before every case, because a case that closes the cursors would otherwise make the next
    // one start with closed ones.
    auto open_both = [&] { s1->cursor_open = s2->cursor_open = 1; };
    struct Case {
        int32_t behaviour;
        int32_t kind;
        uint8_t open_after;
    };
    // Only behaviour 1 together with kind 1 closes the cursors; the other three combinations leave
    // them open. Two statements are checked to show that the whole list is visited.
    const Case cases[] = {{1, 1, 0}, {1, 0, 1}, {2, 1, 1}, {2, 0, 1}};
    for (const Case& k : cases) {
        open_both();
        c()->cursor_rollback = k.behaviour;
        zpi_set_after_commit_rollback(c(), k.kind);
        EXPECT_EQ(s1->cursor_open, k.open_after) << k.behaviour << "/" << k.kind;
        EXPECT_EQ(s2->cursor_open, k.open_after) << k.behaviour << "/" << k.kind;
    }
}

/* ---- statements ---- */

class StmtAttr : public Attr {
protected:
    void SetUp() override
    {
        Attr::SetUp();
        // Made by stmt(), so Attr::TearDown frees it; s_ itself owns nothing.
        s_ = stmt();
    }
    zreturn sset(szint4 id, int64_t v) { return zpi_set_stmt_attr(s_, id, ival(v), 0); }
    int64_t sget(szint4 id)
    {
        // Starts at zero because some attributes write fewer than 8 bytes; the untouched upper
        // bytes then stay clear. This suits only values that are not negative in the narrower
        // width.
        int64_t v = 0;
        EXPECT_EQ(zpi_get_stmt_attr(s_, id, &v, 0, nullptr), ZSQL_SUCCESS) << id;
        return v;
    }
    std::vector<int32_t> stmt_codes() { return attr_codes(ZSQL_HANDLE_STMT, s_); }
    zpi_stmt* s_ = nullptr;
};

TEST_F(StmtAttr, AdjustedValues)
{
    struct Case {
        szint4 id;
        int64_t value;
        zreturn rt;
        int64_t stored;
    };
    // The package size is honoured only when the server supports it; the end of the test clears
    // the flag to show the other case.
    key().fetch_pkg_size_ok = 1;
    // An rt of 1 is success with info: the call worked, but with another value than the one asked
    // for. Package sizes are pulled into 32 to 65536, so 10 and -4 become 32 and 100000 becomes
    // 65536. A row array size of -1 becomes INT64_MAX. Both ends of the package range pass without
    // a note.
    const Case cases[] = {
        {ZSQL_ATTR_QUERY_TIMEOUT, 2147483648LL, 1, 2147483647},
        {ZSQL_ATTR_QUERY_TIMEOUT, 60, 0, 60},
        {ZSQL_ATTR_ROW_ARRAY_SIZE, -1, 1, INT64_MAX},
        {ZSQL_ATTR_ROW_ARRAY_SIZE, 20, 0, 20},
        {ZSQL_ATTR_ROWSET_SIZE, 7, 0, 7},
        {ZSQL_ATTR_NOSCAN, 1, 1, 0},
        {ZSQL_ATTR_RETRIEVE_DATA, 0, 1, 1},
        {ZSQL_ATTR_RETRIEVE_DATA, 1, 0, 1},
        {ZSQL_ATTR_MAX_ROWS, 9, 0, 9},
        {ZSQL_ATTR_FETCH_PACKAGE_SIZE, 10, 1, 32},
        {ZSQL_ATTR_FETCH_PACKAGE_SIZE, 100000, 1, 65536},
        {ZSQL_ATTR_FETCH_PACKAGE_SIZE, 32, 0, 32},
        {ZSQL_ATTR_FETCH_PACKAGE_SIZE, 65536, 0, 65536},
        {ZSQL_ATTR_FETCH_PACKAGE_SIZE, -4, 1, 32},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.id) + " " + std::to_string(k.value));
        EXPECT_EQ(sset(k.id, k.value), k.rt);
        // An unchanged value must leave no record, which also shows that the note of the previous
        // case is gone.
        EXPECT_EQ(stmt_codes(), k.rt == 1 ? std::vector<int32_t>{70007} : std::vector<int32_t>{});
        // Read separately because sget drops the length, and this attribute has to report 4 bytes.
        if (k.id == ZSQL_ATTR_FETCH_PACKAGE_SIZE) {
            int32_t got = 0;
            szint4 len = 0;
            EXPECT_EQ(zpi_get_stmt_attr(s_, k.id, &got, 0, &len), ZSQL_SUCCESS);
            EXPECT_EQ(got, k.stored);
            EXPECT_EQ(len, 4);
        } else {
            EXPECT_EQ(sget(k.id), k.stored);
        }
    }
    // The row array size and the rowset size share one field of the current row descriptor, so the
    // later 7 replaced the earlier 20.
    EXPECT_EQ(s_->cur_ard->array_size, 7u);
    EXPECT_EQ(sset(ZSQL_ATTR_MAX_ROWS, 0), ZSQL_SUCCESS);
    EXPECT_EQ(s_->row_limit, INT64_MAX);
    // The unlimited value kept inside, INT64_MAX, is turned back into 0 for the application.
    EXPECT_EQ(sget(ZSQL_ATTR_MAX_ROWS), 0);

    /* A server that does not take the size makes every value 0. */
    key().fetch_pkg_size_ok = 0;
    EXPECT_EQ(sset(ZSQL_ATTR_FETCH_PACKAGE_SIZE, 1000), ZSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(s_->fetch_pkg_size, 0u);
}

TEST_F(StmtAttr, RefusedValuesLeaveTheStoredOne)
{
    struct Case {
        szint4 id;
        int64_t bad;
        int32_t code;
    };
    // The codes tell apart bad values, read-only attributes (-70042), unsupported ones (-70054)
    // and unknown identifiers (-70041). The two descriptor rows pass live handles of another kind,
    // a connection and an environment.
    const Case cases[] = {
        {ZSQL_ATTR_ROW_ARRAY_SIZE, 0, -70053},     {ZSQL_ATTR_PARAMSET_SIZE, 0, -70053},
        {ZSQL_ATTR_CURSOR_SENSITIVITY, 3, -70053}, {ZSQL_ATTR_CURSOR_SCROLLABLE, 2, -70053},
        {ZSQL_ATTR_CURSOR_TYPE, 4, -70053},        {ZSQL_ATTR_CONCURRENCY, 5, -70053},
        {ZSQL_ATTR_CONCURRENCY, 0, -70053},        {ZSQL_ATTR_RETRIEVE_DATA, 2, -70053},
        {ZSQL_ATTR_USE_BOOKMARKS, 3, -70023},      {ZSQL_ATTR_ENABLE_AUTO_IPD, 2, -70053},
        {ZSQL_ATTR_METADATA_ID, 2, -70053},        {ZSQL_ATTR_QUOTE_REPLACE, 2, -70023},
        {ZSQL_ATTR_SQL_CHARSET, 9999, -70023},     {ZSQL_ATTR_IGN_BP_ERR, 2, -70053},
        {ZSQL_ATTR_OBJ_DATA_ADJUST, 2, -70023},    {ZSQL_ATTR_ASYNC_ENABLE, 2, -70053},
        {ZSQL_ATTR_KEYSET_SIZE, 1, -70054},        {ZSQL_ATTR_SIMULATE_CURSOR, 1, -70054},
        {ZSQL_ATTR_ROW_NUMBER, 1, -70042},         {ZSQL_ATTR_IMP_ROW_DESC, 0, -70042},
        {ZSQL_ATTR_IMP_PARAM_DESC, 0, -70042},     {ZSQL_ATTR_APP_ROW_DESC, handle_value(con_), -70053},
        {ZSQL_ATTR_APP_PARAM_DESC, handle_value(env_), -70053}, {12345, 1, -70041},
    };
    // Copies the fields that the refused calls could touch, including which descriptors are
    // current, so that one comparison catches any side effect. An attribute added to the table
    // needs its field here too.
    auto snapshot = [this] {
        const zpi_stmt& t = *s_;
        return std::vector<int64_t>{
            static_cast<int64_t>(t.cursor_type), static_cast<int64_t>(t.concurrency),
            static_cast<int64_t>(t.scrollable), static_cast<int64_t>(t.sensitivity),
            static_cast<int64_t>(t.retrieve_data), static_cast<int64_t>(t.use_bookmarks),
            static_cast<int64_t>(t.enable_auto_ipd), t.metadata_id, t.quote_replace, t.code_page,
            t.ign_bp_err, t.obj_data_adjust, t.async_enable,
            static_cast<int64_t>(t.cur_ard->array_size), static_cast<int64_t>(t.cur_apd->array_size),
            handle_value(t.cur_ard), handle_value(t.cur_apd)};
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id);
        const std::vector<int64_t> before = snapshot();
        EXPECT_EQ(sset(k.id, k.bad), ZSQL_ERROR);
        EXPECT_EQ(stmt_codes(), std::vector<int32_t>{k.code});
        EXPECT_EQ(snapshot(), before);
    }
    /* The low 32 bits count for these two; the low byte for this one. */
    EXPECT_EQ(sset(ZSQL_ATTR_QUOTE_REPLACE, 0x100000001LL), ZSQL_SUCCESS);
    // 0x100000001 is 1 in its low 32 bits, so it is accepted as 1, while a plain 2 was refused
    // above.
    EXPECT_EQ(s_->quote_replace, 1);
    // The low byte of 0x101 is 1. The get writes a single byte as well: byte[1] keeps its filler
    // and the length is 1.
    EXPECT_EQ(sset(ZSQL_ATTR_ASYNC_ENABLE, 0x101), ZSQL_SUCCESS);
    uint8_t byte[2] = {0xAA, 0xAA};
    szint4 len = 0;
    EXPECT_EQ(zpi_get_stmt_attr(s_, ZSQL_ATTR_ASYNC_ENABLE, byte, 0, &len), ZSQL_SUCCESS);
    EXPECT_EQ(byte[0], 1);
    EXPECT_EQ(byte[1], 0xAA);
    EXPECT_EQ(len, 1);

    // The first two can be set but not read, so a get answers for them just as for the made-up
    // 99999.
    for (szint4 id : {ZSQL_ATTR_BP_MAX_ERRS, ZSQL_ATTR_OBJ_DATA_ADJUST, 99999}) {
        int64_t v = 0;
        EXPECT_EQ(zpi_get_stmt_attr(s_, id, &v, 0, nullptr), ZSQL_ERROR) << id;
        EXPECT_EQ(stmt_codes(), std::vector<int32_t>{-70041});
    }
    int64_t v = 0;
    // Without an open cursor there is no current row, which is a state error (-70027) and not an
    // unknown attribute.
    EXPECT_EQ(zpi_get_stmt_attr(s_, ZSQL_ATTR_ROW_NUMBER, &v, 0, nullptr), ZSQL_ERROR);
    EXPECT_EQ(stmt_codes(), std::vector<int32_t>{-70027});
    EXPECT_EQ(zpi_get_stmt_attr(s_, ZSQL_ATTR_CURSOR_TYPE, nullptr, 0, nullptr), ZSQL_ERROR);
    EXPECT_EQ(stmt_codes(), std::vector<int32_t>{-70001});
}

TEST_F(StmtAttr, CursorTypeSetsScrollingAndSensitivity)
{
    struct Case {
        uint64_t type;
        uint64_t concurrency;
        uint64_t scrollable;
        uint64_t sensitivity;  /* 7: left as it was */
    };
    // Scrolling depends on the type alone: type 0 turns it off and the others turn it on.
    // Sensitivity also depends on the concurrency: type 3 gives 1 with concurrency 1 but 0 with
    // concurrency 4, and type 0 leaves it alone.
    const Case cases[] = {
        {0, 1, 0, 7}, {0, 2, 0, 7}, {1, 1, 1, 7}, {1, 2, 1, 0},
        {2, 1, 1, 7}, {2, 2, 1, 2}, {3, 1, 1, 1}, {3, 4, 1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.type) + "/" + std::to_string(k.concurrency));
        // The fields are written directly, because setting the concurrency through the call would
        // change the sensitivity too. The 7 and 9 are not real settings, so a field that was left
        // alone can be told from one that was set.
        s_->concurrency = k.concurrency;
        s_->sensitivity = 7;
        s_->scrollable = 9;
        EXPECT_EQ(sset(ZSQL_ATTR_CURSOR_TYPE, static_cast<int64_t>(k.type)), ZSQL_SUCCESS);
        EXPECT_EQ(sget(ZSQL_ATTR_CURSOR_TYPE), static_cast<int64_t>(k.type));
        EXPECT_EQ(sget(ZSQL_ATTR_CURSOR_SCROLLABLE), static_cast<int64_t>(k.scrollable));
        EXPECT_EQ(sget(ZSQL_ATTR_CURSOR_SENSITIVITY), static_cast<int64_t>(k.sensitivity));
    }

    /* Concurrency, sensitivity and scrolling pull each other along. */
    EXPECT_EQ(sset(ZSQL_ATTR_CONCURRENCY, 1), ZSQL_SUCCESS);
    // The steps from here on build on each other, starting from the last table row: type 3,
    // concurrency 4, sensitivity 0. Reordering them changes the expected values.
    EXPECT_EQ(s_->sensitivity, 1u);
    EXPECT_EQ(sset(ZSQL_ATTR_CONCURRENCY, 3), ZSQL_SUCCESS);
    EXPECT_EQ(s_->sensitivity, 0u);
    // The pull works both ways: sensitivity 1 takes the concurrency from 3 back to 1, and
    // sensitivity 2 then raises it to 3 again.
    EXPECT_EQ(sset(ZSQL_ATTR_CURSOR_SENSITIVITY, 1), ZSQL_SUCCESS);
    EXPECT_EQ(s_->concurrency, 1u);
    EXPECT_EQ(s_->cursor_type, 3u);
    EXPECT_EQ(sset(ZSQL_ATTR_CURSOR_SENSITIVITY, 2), ZSQL_SUCCESS);
    EXPECT_EQ(s_->concurrency, 3u);
    // Turning scrolling off forces type 0. Turning it on again picks type 3, whatever type was in
    // use earlier.
    EXPECT_EQ(sset(ZSQL_ATTR_CURSOR_SCROLLABLE, 0), ZSQL_SUCCESS);
    EXPECT_EQ(s_->cursor_type, 0u);
    EXPECT_EQ(sset(ZSQL_ATTR_CURSOR_SCROLLABLE, 1), ZSQL_SUCCESS);
    EXPECT_EQ(s_->cursor_type, 3u);

    /* An open cursor keeps its kind. */
    s_->cursor_open = 1;
    // The table above set cursor type 2 without trouble, so the refusal comes from the open
    // cursor. All three answer the state error -70027.
    for (szint4 id : {ZSQL_ATTR_CURSOR_TYPE, ZSQL_ATTR_CONCURRENCY, ZSQL_ATTR_USE_BOOKMARKS}) {
        EXPECT_EQ(sset(id, 2), ZSQL_ERROR) << id;
        EXPECT_EQ(stmt_codes(), std::vector<int32_t>{-70027}) << id;
    }
    EXPECT_EQ(s_->cursor_type, 3u);
    EXPECT_EQ(s_->concurrency, 3u);
    int64_t v = 0;
    // An open cursor alone gives no row number: nothing has been fetched on this statement.
    EXPECT_EQ(zpi_get_stmt_attr(s_, ZSQL_ATTR_ROW_NUMBER, &v, 0, nullptr), ZSQL_ERROR);
    s_->cursor_open = 0;
}

TEST_F(StmtAttr, DescriptorFieldsFollowTheCurrentDescriptors)
{
    uint16_t status[4];
    int64_t offset = 0;
    uint64_t processed = 0;
    int64_t affected[4];
    struct Case {
        szint4 id;
        bool row_side;
        int64_t value;
    };
    auto addr = [](void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); };
    // row_side tells which application descriptor the value must land in: the row side or the
    // parameter side.
    const Case cases[] = {
        {ZSQL_ATTR_ROW_BIND_TYPE, true, 48},
        {ZSQL_ATTR_ROW_BIND_OFFSET_PTR, true, addr(&offset)},
        {ZSQL_ATTR_ROW_OPERATION_PTR, true, addr(status)},
        {ZSQL_ATTR_ROW_IND_BIND_TYPE, true, 1},
        {ZSQL_ATTR_PARAM_BIND_TYPE, false, 24},
        {ZSQL_ATTR_PARAM_BIND_OFFSET_PTR, false, addr(&offset)},
        {ZSQL_ATTR_PARAM_OPERATION_PTR, false, addr(status)},
        {ZSQL_ATTR_PARAM_IND_BIND_TYPE, false, 2},
        {ZSQL_ATTR_PARAM_AFFECT_ROWS_PTR, false, addr(affected)},
    };
    zpi_desc* rows = explicit_desc(c());
    zpi_desc* params = explicit_desc(c());
    // The same attributes run twice to show that they follow cur_ard and cur_apd and not the
    // statement's built-in descriptors.
    for (int round = 0; round < 2; round++) {
        /* Round 0 on the implicit descriptors, round 1 on explicit ones. */
        if (round == 1) {
            // Asserted, because if the switch failed, the whole round would look at descriptors
            // that the statement does not use.
            ASSERT_EQ(zpi_set_stmt_attr(s_, ZSQL_ATTR_APP_ROW_DESC, rows, 0), ZSQL_SUCCESS);
            ASSERT_EQ(zpi_set_stmt_attr(s_, ZSQL_ATTR_APP_PARAM_DESC, params, 0), ZSQL_SUCCESS);
        }
        zpi_desc* ard = round == 0 ? &s_->ard : rows;
        zpi_desc* apd = round == 0 ? &s_->apd : params;
        for (const Case& k : cases) {
            SCOPED_TRACE(std::to_string(round) + " " + std::to_string(k.id));
            EXPECT_EQ(sset(k.id, k.value), ZSQL_SUCCESS);
            EXPECT_EQ(sget(k.id), k.value);
            zpi_desc* d = k.row_side ? ard : apd;
            // Looks at the descriptor field itself: reading back through the call would also pass
            // if set and get agreed on the wrong field.
            switch (k.id) {
            case ZSQL_ATTR_ROW_BIND_TYPE:
            case ZSQL_ATTR_PARAM_BIND_TYPE:
                EXPECT_EQ(d->bind_type, static_cast<uint64_t>(k.value));
                break;
            case ZSQL_ATTR_ROW_BIND_OFFSET_PTR:
            case ZSQL_ATTR_PARAM_BIND_OFFSET_PTR:
                EXPECT_EQ(d->bind_offset_ptr, &offset);
                break;
            case ZSQL_ATTR_ROW_OPERATION_PTR:
            case ZSQL_ATTR_PARAM_OPERATION_PTR:
                EXPECT_EQ(d->array_status_ptr, status);
                break;
            case ZSQL_ATTR_PARAM_AFFECT_ROWS_PTR:
                EXPECT_EQ(d->param_affect_rows_ptr, affected);
                break;
            // Catches the two indicator bind types. A new case needs its own label, or it is
            // compared with ind_bind_type.
            default:
                EXPECT_EQ(d->ind_bind_type, static_cast<uint64_t>(k.value));
                break;
            }
        }
    }
    /* The implementation descriptors are always the statement's own. */
    EXPECT_EQ(zpi_set_stmt_attr(s_, ZSQL_ATTR_ROW_STATUS_PTR, status, 0), ZSQL_SUCCESS);
    // The same field name serves two purposes: in the application descriptors array_status_ptr
    // holds the operation array, in the implementation ones the status array.
    EXPECT_EQ(s_->ird.array_status_ptr, status);
    EXPECT_EQ(zpi_set_stmt_attr(s_, ZSQL_ATTR_ROWS_FETCHED_PTR, &processed, 0), ZSQL_SUCCESS);
    EXPECT_EQ(s_->ird.rows_processed_ptr, &processed);
    EXPECT_EQ(zpi_set_stmt_attr(s_, ZSQL_ATTR_PARAM_STATUS_PTR, status, 0), ZSQL_SUCCESS);
    EXPECT_EQ(s_->ipd.array_status_ptr, status);
    EXPECT_EQ(zpi_set_stmt_attr(s_, ZSQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), ZSQL_SUCCESS);
    EXPECT_EQ(s_->ipd.rows_processed_ptr, &processed);
    // Checked while the explicit descriptors from round 1 are still selected: the switch replaces
    // the application side only.
    EXPECT_EQ(sget(ZSQL_ATTR_IMP_ROW_DESC), addr(&s_->ird));
    EXPECT_EQ(sget(ZSQL_ATTR_IMP_PARAM_DESC), addr(&s_->ipd));
    EXPECT_EQ(sget(ZSQL_ATTR_APP_ROW_DESC), addr(rows));
    EXPECT_EQ(sget(ZSQL_ATTR_APP_PARAM_DESC), addr(params));
}

TEST_F(StmtAttr, ApplicationDescriptorsSwitchAndCountTheirUsers)
{
    zpi_stmt* other = stmt();
    zpi_desc* shared = explicit_desc(c());

    /* Someone else's implicit descriptor, or another connection's, is
       refused. */
    EXPECT_EQ(zpi_set_stmt_attr(s_, ZSQL_ATTR_APP_ROW_DESC, &other->ard, 0), ZSQL_ERROR);
    EXPECT_EQ(stmt_codes(), std::vector<int32_t>{-70053});
    // A second connection is needed to own the foreign descriptor, because a descriptor may be
    // used only by statements of its own connection.
    zhcon con2 = nullptr;
    ASSERT_EQ(zpi_alloc_con(env_, &con2), ZSQL_SUCCESS);
    zpi_desc* foreign = explicit_desc(static_cast<zpi_con*>(con2));
    EXPECT_EQ(zpi_set_stmt_attr(s_, ZSQL_ATTR_APP_ROW_DESC, foreign, 0), ZSQL_ERROR);
    EXPECT_EQ(stmt_codes(), std::vector<int32_t>{-70053});
    // Both refusals left the statement on its implicit row descriptor.
    EXPECT_EQ(s_->cur_ard, &s_->ard);

    EXPECT_EQ(zpi_set_stmt_attr(s_, ZSQL_ATTR_APP_ROW_DESC, shared, 0), ZSQL_SUCCESS);
    EXPECT_EQ(zpi_set_stmt_attr(other, ZSQL_ATTR_APP_ROW_DESC, shared, 0), ZSQL_SUCCESS);
    // users counts statements, not places of use. Two statements make 2, and selecting the
    // descriptor again, or for the other side of the same statement, adds nothing.
    EXPECT_EQ(shared->users, 2u);
    /* The same statement on its other side counts once. */
    EXPECT_EQ(zpi_set_stmt_attr(s_, ZSQL_ATTR_APP_PARAM_DESC, shared, 0), ZSQL_SUCCESS);
    EXPECT_EQ(shared->users, 2u);
    EXPECT_EQ(zpi_set_stmt_attr(s_, ZSQL_ATTR_APP_ROW_DESC, shared, 0), ZSQL_SUCCESS);
    EXPECT_EQ(shared->users, 2u);

    // Null returns the statement to its own implicit descriptor and gives up its use of the shared
    // one.
    EXPECT_EQ(zpi_set_stmt_attr(other, ZSQL_ATTR_APP_ROW_DESC, nullptr, 0), ZSQL_SUCCESS);
    EXPECT_EQ(other->cur_ard, &other->ard);
    EXPECT_EQ(shared->users, 1u);
    // Naming the statement's own implicit descriptor works like null. The count stays at 1 because
    // the same statement still uses the shared descriptor for its parameters; only releasing that
    // side brings it to 0.
    EXPECT_EQ(zpi_set_stmt_attr(s_, ZSQL_ATTR_APP_ROW_DESC, &s_->ard, 0), ZSQL_SUCCESS);
    EXPECT_EQ(s_->cur_ard, &s_->ard);
    EXPECT_EQ(shared->users, 1u);
    EXPECT_EQ(zpi_set_stmt_attr(s_, ZSQL_ATTR_APP_PARAM_DESC, nullptr, 0), ZSQL_SUCCESS);
    EXPECT_EQ(s_->cur_apd, &s_->apd);
    EXPECT_EQ(shared->users, 0u);

    // The foreign descriptor has to go before its connection is freed below, which is too early
    // for TearDown. Erasing it from descs_ keeps TearDown from freeing it again.
    zpi_desc_drop_users(foreign);
    zpi_deinit_desc_u(foreign);
    di_free(&zpi_mem_mgmt, foreign);
    descs_.erase(std::find(descs_.begin(), descs_.end(), foreign));
    EXPECT_EQ(zpi_free_con(con2), ZSQL_SUCCESS);
}

TEST_F(StmtAttr, PendingAsynchronousWorkAndInvalidStatements)
{
    // Marks an operation as still running. Get and set are both refused with -70026, and the
    // timeout keeps its old value.
    s_->async_op = 5;
    int64_t v = 0;
    EXPECT_EQ(zpi_get_stmt_attr(s_, ZSQL_ATTR_QUERY_TIMEOUT, &v, 0, nullptr), ZSQL_ERROR);
    EXPECT_EQ(stmt_codes(), std::vector<int32_t>{-70026});
    EXPECT_EQ(sset(ZSQL_ATTR_QUERY_TIMEOUT, 5), ZSQL_ERROR);
    EXPECT_EQ(stmt_codes(), std::vector<int32_t>{-70026});
    EXPECT_EQ(s_->query_timeout, 0u);
    s_->async_op = ZPI_ASYNC_NONE;

    // A statement marked invalid is treated as no handle at all. The flag is put back so that the
    // checks after it, and the cleanup, see a normal statement.
    s_->valid = 0;
    EXPECT_EQ(sset(ZSQL_ATTR_QUERY_TIMEOUT, 5), ZSQL_INVALID_HANDLE);
    EXPECT_EQ(zpi_get_stmt_attr(s_, ZSQL_ATTR_QUERY_TIMEOUT, &v, 0, nullptr), ZSQL_INVALID_HANDLE);
    s_->valid = 1;
    // A connection passed as a statement is refused before anything is recorded, so its own
    // diagnostics stay empty.
    EXPECT_EQ(zpi_set_stmt_attr(con_, ZSQL_ATTR_QUERY_TIMEOUT, nullptr, 0), ZSQL_INVALID_HANDLE);
    EXPECT_EQ(zpi_get_stmt_attr(con_, ZSQL_ATTR_QUERY_TIMEOUT, &v, 0, nullptr), ZSQL_INVALID_HANDLE);
    EXPECT_TRUE(con_codes().empty());
}

/* ---- trace records ---- */

using ziz_test::arg;
using ziz_test::ptr;
using ziz_test::trace_records;

class AttrTrace : public StmtAttr {
protected:
    void SetUp() override
    {
        StmtAttr::SetUp();
        // Tracing starts after the base fixtures have made their handles, so the file holds only
        // the calls of the test itself.
        zpi_trace_init(dir_.file("t.log").c_str());
    }
    void TearDown() override
    {
        // Tracing is shared by the whole library, so it ends before the handles are freed. The
        // folder outlives this step, since dir_ is destroyed only after TearDown.
        zpi_trace_init("0");
        StmtAttr::TearDown();
    }
    // Reads the file while tracing is still on, so each record must have reached it by the time
    // its call returns.
    std::vector<std::string> records() { return trace_records(read_file(dir_.file("t.log"))); }
    TempDir dir_;
};

TEST_F(AttrTrace, CallsNameTheirAttributesAndShowTheLength)
{
    char app[] = "tracer";
    ASSERT_EQ(zpi_set_con_attr(con_, ZSQL_ATTR_APP_NAME, app, ZSQL_NTS), ZSQL_SUCCESS);
    // An identifier without a name: the trace has to write "NOT IMP" beside the number, and the
    // failing call still gets its EXIT record with code -1.
    ASSERT_EQ(zpi_set_con_attr(con_, 4242, nullptr, 0), ZSQL_ERROR);
    char buf[16];
    // A recognisable start value: the ENTER record shows 99 and the EXIT record 6, the length of
    // "tracer". This proves that the pointed-to number is read afresh for each record.
    szint4 len = 99;
    ASSERT_EQ(zpi_get_con_attr(con_, ZSQL_ATTR_APP_NAME, buf, sizeof buf, &len), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_set_stmt_attr(s_, ZSQL_ATTR_MAX_LENGTH, ival(5), 0), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_set_env_attr(env_, ZSQL_ATTR_LANG_ID, ival(1), 0), ZSQL_SUCCESS);
    int32_t code = 0;
    // The length pointer is null on purpose: its record shows "(nil)" and a 0 in place of the
    // number.
    ASSERT_EQ(zpi_get_env_attr(env_, ZSQL_ATTR_LOCAL_CODE, &code, 4, nullptr), ZSQL_SUCCESS);

    const std::string c = ptr(con_), e = ptr(env_), s = ptr(s_), a = ptr(app), b = ptr(buf),
                      l = ptr(&len);
    // Six calls give twelve records, an ENTER and an EXIT each, in call order. Every record ends
    // with an empty line, hence the extra line break after the last argument. The "(nil)" for null
    // pointers is how glibc prints them with %p.
    const std::vector<std::string> want = {
        "ENTER zpi_set_con_attr\n" + arg("zhcon", c) + arg("szint4", "12357(ZSQL_ATTR_APP_NAME)") +
            arg("zpointer", a) + arg("szint4", "-3") + "\n",
        "EXIT zpi_set_con_attr with return code (0)\n" + arg("zhcon", c) +
            arg("szint4", "12357(ZSQL_ATTR_APP_NAME)") + arg("zpointer", a) + arg("szint4", "-3") +
            "\n",
        "ENTER zpi_set_con_attr\n" + arg("zhcon", c) + arg("szint4", "4242(NOT IMP)") +
            arg("zpointer", "(nil)") + arg("szint4", "0") + "\n",
        "EXIT zpi_set_con_attr with return code (-1)\n" + arg("zhcon", c) +
            arg("szint4", "4242(NOT IMP)") + arg("zpointer", "(nil)") + arg("szint4", "0") + "\n",
        "ENTER zpi_get_con_attr\n" + arg("zhcon", c) + arg("szint4", "12357(ZSQL_ATTR_APP_NAME)") +
            arg("zpointer", b) + arg("szint4", "16") + arg("szint4*", l + "(99)") + "\n",
        "EXIT zpi_get_con_attr with return code (0)\n" + arg("zhcon", c) +
            arg("szint4", "12357(ZSQL_ATTR_APP_NAME)") + arg("zpointer", b) + arg("szint4", "16") +
            arg("szint4*", l + "(6)") + "\n",
        "ENTER zpi_set_stmt_attr\n" + arg("zhstmt", s) + arg("szint4", "3(ZSQL_ATTR_MAX_LENGTH)") +
            arg("zpointer", "0x5") + arg("szint4", "0") + "\n",
        "EXIT zpi_set_stmt_attr with return code (0)\n" + arg("zhstmt", s) +
            arg("szint4", "3(ZSQL_ATTR_MAX_LENGTH)") + arg("zpointer", "0x5") + arg("szint4", "0") +
            "\n",
        "ENTER zpi_set_env_attr\n" + arg("zhenv", e) + arg("szint4", "12346(ZSQL_ATTR_LANG_ID)") +
            arg("zpointer", "0x1") + arg("szint4", "0") + "\n",
        "EXIT zpi_set_env_attr with return code (0)\n" + arg("zhenv", e) +
            arg("szint4", "12346(ZSQL_ATTR_LANG_ID)") + arg("zpointer", "0x1") +
            arg("szint4", "0") + "\n",
        "ENTER zpi_get_env_attr\n" + arg("zhenv", e) + arg("szint4", "12345(ZSQL_ATTR_LOCAL_CODE)") +
            arg("zpointer", ptr(&code)) + arg("szint4", "4") + arg("szint4*", "(nil)(0)") + "\n",
        "EXIT zpi_get_env_attr with return code (0)\n" + arg("zhenv", e) +
            arg("szint4", "12345(ZSQL_ATTR_LOCAL_CODE)") + arg("zpointer", ptr(&code)) +
            arg("szint4", "4") + arg("szint4*", "(nil)(0)") + "\n",
    };
    // The whole list is compared at once, so an additional, missing or reordered record fails as
    // well as a wrong text.
    EXPECT_EQ(records(), want);
}

}  // namespace
