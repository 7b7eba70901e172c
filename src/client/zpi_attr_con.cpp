/* Connection attributes that are stored for later use (by login, the
   statements or value conversion) or read back from the sessions: the set
   and get workers and the public calls with their trace records. The
   attributes whose change acts on the server live beside the transaction
   helpers. */
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "client/api_trace.h"
#include "client/mem_mgmt.h"
#include "client/module.h"
#include "client/zpi_attr.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_dtfmt.h"
#include "client/zpi_handle.h"
#include "client/zpi_type_maps.h"
#include "scalar/code_page.h"
#include "base/code_page_ids.h"
#include <zizorevu/zq_version.h>

namespace {

using ziz_attr::low32;

// Turns an attribute id and an untyped value into a checked change of the connection record, or
// copies a field back to the caller. The public calls pass through a traced wrapper to an inner
// worker, which checks the handle, clears old diagnostics and calls set_con_attr or get_con_attr.
// Both of these try the number table, then the text table, and leave other ids to a switch, so one
// table row serves set and get alike. Login state decides much: many settings are taken only
// before login, while facts about the session can be read only after it.
constexpr int32_t kNameMax = 128;      /* schema, application, UKEY name ... */
constexpr int32_t kPathMax = 256;      /* SSL path, login certificate */
constexpr int32_t kSecretMax = 512;    /* UKEY PIN */
constexpr int32_t kSvcDirMax = 244;    /* leaves room for "/zi_vir.conf" */

bool in_range(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

/* Copies a text value of lo..hi bytes into a field of cap bytes (the NUL
   included). The old content is wiped first: some fields hold secrets. */
zreturn set_text_field(zpi_con* con, zpointer val, szint4 len, int64_t lo, int64_t hi,
                       char* field, size_t cap)
{
    // A negative length fails the test below too, because no row of the table has a lower limit
    // under 0.
    const int64_t n = zpi_attr_text_len(val, len);
    // The field must also hold the NUL, hence >= cap: a 256-byte field takes 255 bytes and refuses
    // 256, even where hi is 512. All tests come before the wipe, so a refused call leaves the old
    // text in place. A null val passes only with length 0, which empties the field.
    if (n < lo || n > hi || static_cast<uint64_t>(n) >= cap || (n > 0 && val == nullptr))
        return zpi_attr_con_fail(con, ZPI_EATTR_PARAM);
    // Zeroing the whole field also provides the terminator, since n is below cap and the copy
    // brings no NUL of its own.
    explicit_bzero(field, cap);
    if (n > 0)
        memcpy(field, val, static_cast<size_t>(n));
    return ZSQL_SUCCESS;
}

/* Texts of the connection and of its primary session, all set before
   login: the accepted byte lengths, the field and its size, and whether a
   get may read it (secrets are never read back). */
struct TextField {
    szint4 id;
    int32_t lo;
    int32_t hi;
    bool readable;
    // A function instead of a member pointer, because the field may lie in the connection itself,
    // in its conf, or behind the primary pointer.
    char* (*field)(zpi_con*);
    // Counts the NUL. It is tested apart from hi, so the smaller of the two limits decides.
    size_t size;
};

// These accessors return the address of the live field, not a copy. Those that go through primary
// need that session record to exist, even before login.
char* app_name(zpi_con* c) { return c->app_name; }
char* ssl_path(zpi_con* c) { return c->primary->key.ssl_path; }
char* ssl_pwd(zpi_con* c) { return c->primary->key.ssl_pwd; }
char* ukey_name(zpi_con* c) { return c->primary->key.ukey_name; }
char* ukey_pin(zpi_con* c) { return c->primary->key.ukey_pin; }
char* login_cert(zpi_con* c) { return c->login_cert; }
char* shake_crypto(zpi_con* c) { return c->conf.shake_crypto; }

/* The SSL password field holds 256 bytes: a longer password is refused
   by the field size, never cut. */
constexpr TextField text_fields[] = {
    {ZSQL_ATTR_APP_NAME, 0, kNameMax, true, app_name, sizeof(zpi_con::app_name)},
    {ZSQL_ATTR_SSL_PATH, 0, kPathMax, true, ssl_path, sizeof(zpi_key_info::ssl_path)},
    {ZSQL_ATTR_SSL_PWD, 0, kSecretMax, false, ssl_pwd, sizeof(zpi_key_info::ssl_pwd)},
    {ZSQL_ATTR_UKEY_NAME, 0, kNameMax, true, ukey_name, sizeof(zpi_key_info::ukey_name)},
    {ZSQL_ATTR_UKEY_PIN, 0, kSecretMax, false, ukey_pin, sizeof(zpi_key_info::ukey_pin)},
    {ZSQL_ATTR_LOGIN_CERTIFICATE, 1, kPathMax, true, login_cert, sizeof(zpi_con::login_cert)},
    {ZSQL_ATTR_SHAKE_CRYPTO, 1, kNameMax, true, shake_crypto, sizeof(zpi_con_conf::shake_crypto)},
};

// Null means that the id is not a text attribute. The set path uses this twice: to apply the login
// check, then to find the field.
const TextField* find_text_field(szint4 id)
{
    for (const TextField& f : text_fields)
        if (f.id == id)
            return &f;
    return nullptr;
}

/* Appends ",NAME=text" (no comma for the first option) to the login option
   text, growing its area when needed. */
zreturn append_login_opt(zpi_con* con, const char* name, zpointer val, szint4 len)
{
    // The value is appended to what earlier calls left, so CURRENT_SCHEMA and PROXY_CLIENT can
    // share one option text in the order they were set.
    const int64_t n = zpi_attr_text_len(val, len);
    // An empty value is refused, so the text cannot gain a name with nothing after the equals
    // sign.
    if (n < 1 || n > kNameMax || val == nullptr)
        return zpi_attr_con_fail(con, ZPI_EATTR_PARAM);
    const size_t old = con->login_opt != nullptr ? strlen(con->login_opt) : 0;
    const size_t name_len = strlen(name);
    // Room for the old text, a comma, the name, the equals sign, the value and the NUL. With
    // "SCHEMA=HR" stored (9 bytes), adding PROXY_CLIENT=bob needs 9 + 1 + 12 + 1 + 3 + 1 = 27. The
    // comma is counted for the first option as well, which then asks for one byte more than it
    // uses.
    const size_t need = old + 1 + name_len + 1 + static_cast<size_t>(n) + 1;
    if (con->login_opt == nullptr || need > con->login_opt_cap) {
        /* Growing drops the text: keep a copy to put back. */
        auto* keep = static_cast<char*>(di_malloc(&zpi_mem_mgmt, old + 1, __FILE__, __LINE__));
        if (keep == nullptr)
            return zpi_attr_con_fail(con, ZPI_EOUT_OF_MEMORY);
        // With no area allocated yet login_opt is null and old is 0, so the copy must be skipped;
        // keep then holds just the NUL.
        if (old > 0)
            memcpy(keep, con->login_opt, old);
        keep[old] = '\0';
        // ZPI_DIAG_CODE_EMPTY is the success value here; other results are diagnostic codes and
        // are passed on as the reason of the failure.
        const int32_t rc = zpi_extend_con_svr_opt(con, static_cast<uint32_t>(need));
        if (rc == ZPI_DIAG_CODE_EMPTY)
            memcpy(con->login_opt, keep, old + 1);
        // Freed before the result is tested, so both the success and the failure path release the
        // copy.
        di_free(&zpi_mem_mgmt, keep);
        if (rc != ZPI_DIAG_CODE_EMPTY)
            return zpi_attr_con_fail(con, rc);
    }
    // Writing starts on the old NUL. login_opt is read again here because growing may have moved
    // the area.
    char* at = con->login_opt + old;
    if (old > 0)
        *at++ = ',';
    memcpy(at, name, name_len);
    at += name_len;
    *at++ = '=';
    memcpy(at, val, static_cast<size_t>(n));
    at += n;
    *at = '\0';
    // The length leaves out the NUL: 26 for the 27-byte example above.
    con->login_opt_len = static_cast<uint32_t>(at - con->login_opt);
    return ZSQL_SUCCESS;
}

// Stores the directory without its trailing slash, so that a file name beginning with a slash can
// be appended directly. No field changes until the checks have passed.
zreturn set_svc_conf_dir(zpi_con* con, zpointer val, szint4 len)
{
    int64_t n = zpi_attr_text_len(val, len);
    if (n < 1 || val == nullptr)
        return zpi_attr_con_fail(con, ZPI_EATTR_PARAM);
    // Only one slash is dropped: "/etc/" becomes "/etc", and "/" alone becomes an empty text. The
    // test above guarantees n >= 1, so the index is valid.
    if (static_cast<const char*>(val)[n - 1] == '/')
        n--;
    // The limit applies after the slash is dropped, so 245 bytes ending in a slash are still
    // accepted.
    if (n > kSvcDirMax)
        return zpi_attr_con_fail(con, ZPI_EATTR_PARAM);
    memcpy(con->svc_conf_dir, val, static_cast<size_t>(n));
    con->svc_conf_dir[n] = '\0';
    return ZSQL_SUCCESS;
}

// Changes the client code page at any time, logged in or not. The statements already on the
// connection are updated too, as each keeps its own code page.
zreturn set_local_code(zpi_con* con, int32_t code)
{
    // UTF-16 is refused by name although it may be a known encoding, so passing the general check
    // is not enough.
    if (!pg_check_encoding(code) || code == PG_UTF16)
        return zpi_attr_con_fail(con, ZPI_EATTR_PARAM);
    con->cnvt_info.client_code = code;
    zpi_attr_con_stmts_code(con, code);
    // Both directions depend on the client and the server code page. While the server code is
    // still 0 there is nothing to compare, so the flags are left alone.
    if (con->cnvt_info.server_code != 0) {
        con->cnvt_info.cnvt_to_svr = zpi_need_cnvt(&con->cnvt_info, ZPI_CNVT_DIR_TO_SVR);
        con->cnvt_info.cnvt_from_svr = zpi_need_cnvt(&con->cnvt_info, ZPI_CNVT_DIR_FROM_SVR);
    }
    return ZSQL_SUCCESS;
}

/* Attributes other than the texts that only a connection not logged in
   takes. */
bool needs_logout(szint4 attr_id)
{
    // Each of these also has a case in the switch of set_con_attr, which relies on this test and
    // does not look at the login state again.
    switch (attr_id) {
    case ZSQL_ATTR_LANG_ID:
    case ZSQL_ATTR_LOGIN_PORT:
    case ZSQL_ATTR_CURRENT_SCHEMA:
    case ZSQL_ATTR_COMPRESS_MSG:
    case ZSQL_ATTR_USE_STMT_POOL:
    case ZSQL_ATTR_MPP_LOGIN:
    case ZSQL_ATTR_RWSEPARATE:
    case ZSQL_ATTR_RWSEPARATE_PERCENT:
    case ZSQL_ATTR_PROXY_CLIENT:
    case ZSQL_ATTR_SVC_CONF_DIR:
        return true;
    default:
        return false;
    }
}

/* Numbers of the connection record that take a range of values: the
   range, the code of a refusal, when the login state counts, and the field
   (a byte or a 32-bit word). */
enum class LoginRule : uint8_t {
    Any,          /* any time */
    Before,       /* refused once logged in */
    ValueFirst,   /* the value is checked first, then the login state */
};
struct NumField {
    szint4 id;
    int32_t lo;
    int32_t hi;
    int32_t err;
    LoginRule login;
    // Each row sets exactly one of byte and word and leaves the other null; set and get pick the
    // field by testing byte.
    uint8_t zpi_con::*byte;
    int32_t zpi_con::*word;
};

// A new row is enough to make an attribute both settable and readable, since both paths search
// this table before their switch. A case for the same id in either switch would not be reached.
constexpr NumField num_fields[] = {
    {ZSQL_ATTR_CURSOR_ROLLBACK_BEHAVIOR, 1, 2, ZPI_EATTR_PARAM, LoginRule::Before, nullptr,
     &zpi_con::cursor_rollback},
    {ZSQL_ATTR_UDP_FLAG, 1, 2, ZPI_EATTR_VALUE, LoginRule::ValueFirst, nullptr, &zpi_con::udp_mode},
    {ZSQL_ATTR_OSAUTH_TYPE, 0, 5, ZPI_EATTR_PARAM, LoginRule::Before, nullptr, &zpi_con::auth_kind},
    {ZSQL_ATTR_INET_TYPE, 0, 4, ZPI_EATTR_VALUE, LoginRule::ValueFirst, nullptr,
     &zpi_con::protocol_type},
    {ZSQL_ATTR_SPACE_TRUNC, 0, 1, ZPI_EATTR_PARAM, LoginRule::Before, &zpi_con::space_trunc, nullptr},
    {ZSQL_ATTR_COMPATIBLE_MODE, 0, 1, ZPI_EATTR_PARAM, LoginRule::Before, &zpi_con::compatible_mode,
     nullptr},
    {ZSQL_ATTR_TCNAME_LOWER, 0, 1, ZPI_EATTR_PARAM, LoginRule::Before, &zpi_con::tcname_lower,
     nullptr},
    {ZSQL_ATTR_QUOTE_REPLACE, 0, 1, ZPI_EATTR_PARAM, LoginRule::Any, &zpi_con::quote_replace, nullptr},
    {ZSQL_ATTR_FE_MODE, 0, 1, ZPI_EATTR_PARAM, LoginRule::Before, &zpi_con::fe_mode, nullptr},
    {ZSQL_ATTR_DEC_WITH_ZERO, 0, 1, ZPI_EATTR_PARAM, LoginRule::Any, &zpi_con::dec_with_zero,
     nullptr},
};

const NumField* find_num_field(szint4 id)
{
    for (const NumField& f : num_fields)
        if (f.id == id)
            return &f;
    return nullptr;
}

// The order of the two login tests decides which error a caller sees when both value and state are
// wrong. On a logged-in connection ZSQL_ATTR_UDP_FLAG with 3 reports ZPI_EATTR_VALUE, while
// ZSQL_ATTR_FE_MODE with 3 reports ZPI_EATTR_CON_IN_USE.
zreturn set_num_field(zpi_con* con, const NumField& f, int32_t v)
{
    if (f.login == LoginRule::Before && con->logged_in)
        return zpi_attr_con_fail(con, ZPI_EATTR_CON_IN_USE);
    if (!in_range(v, f.lo, f.hi))
        return zpi_attr_con_fail(con, f.err);
    if (f.login == LoginRule::ValueFirst && con->logged_in)
        return zpi_attr_con_fail(con, ZPI_EATTR_CON_IN_USE);
    // The cast to a byte loses nothing, because the rows with a byte field have the range 0 to 1.
    if (f.byte != nullptr)
        con->*f.byte = static_cast<uint8_t>(v);
    else
        con->*f.word = v;
    return ZSQL_SUCCESS;
}

zreturn set_con_attr(zpi_con* con, szint4 attr_id, zpointer val, szint4 val_len)
{
    // v and u are the same 32 bits, signed for range checks and unsigned for timeouts and counts:
    // -1 in v is 4294967295 in u. For text attributes neither is used.
    const int32_t v = low32(val);
    const auto u = static_cast<uint32_t>(v);
    // Bound for every attribute, so con->primary must not be null here even when the id does not
    // concern the session.
    zpi_key_info& key = con->primary->key;

    // Comes before the general login check because number rows carry their own login rule, and
    // some may change while logged in.
    if (const NumField* f = find_num_field(attr_id))
        return set_num_field(con, *f, v);
    if ((needs_logout(attr_id) || find_text_field(attr_id) != nullptr) && con->logged_in)
        return zpi_attr_con_fail(con, ZPI_EATTR_CON_IN_USE);
    if (const TextField* f = find_text_field(attr_id))
        return set_text_field(con, val, val_len, f->lo, f->hi, f->field(con), f->size);

    switch (attr_id) {
    case ZSQL_ATTR_QUERY_TIMEOUT:
        // Values above INT32_MAX are clamped and reported with a warning instead of an error: -1
        // arrives as 4294967295 and is stored as 2147483647.
        if (u > INT32_MAX) {
            con->query_timeout = INT32_MAX;
            return zpi_attr_con_info(con, ZPI_WATTR_CHANGED);
        }
        con->query_timeout = u;
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_MAX_ROWS:
        // Callers write 0 for no limit, but the record uses a marker of its own; get_con_attr maps
        // the marker back to 0.
        con->row_limit = u == 0 ? ZPI_CON_NO_ROW_LIMIT : static_cast<int64_t>(u);
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_ASYNC_ENABLE:
    case ZSQL_ATTR_TRACE:
    case ZSQL_ATTR_TRACEFILE:
    case ZSQL_ATTR_PACKET_SIZE:
        return zpi_attr_con_fail(con, ZPI_EATTR_NOT_IMPL);
    case ZSQL_ATTR_ACCESS_MODE:
        if (!in_range(v, 0, 1))
            return zpi_attr_con_fail(con, ZPI_EATTR_VALUE);
        // Before login this only records the mode; afterwards the server is asked first and the
        // record follows if it agrees.
        return zpi_attr_con_access_mode(con, v);
    case ZSQL_ATTR_AUTOCOMMIT:
        if (!in_range(v, 0, 1))
            return zpi_attr_con_fail(con, ZPI_EATTR_VALUE);
        // Switching on while logged in commits the open work first, and is refused inside a global
        // transaction. Switching off sends nothing.
        return zpi_attr_con_autocommit(con, v);
    case ZSQL_ATTR_LOGIN_TIMEOUT:
        con->login_timeout = u;
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_TXN_ISOLATION:
        // The accepted levels have a gap: 2 is refused, so a plain range check would not do.
        if (v != 0 && v != 1 && v != 3)
            return zpi_attr_con_fail(con, ZPI_EATTR_VALUE);
        return zpi_attr_con_isolation(con, v);
    case ZSQL_ATTR_CONNECTION_TIMEOUT:
        con->con_timeout = u;
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_LOCAL_CODE:
        return set_local_code(con, v);
    case ZSQL_ATTR_LANG_ID:
        if (!in_range(v, ZPI_LANG_CN, ZPI_LANG_CNT))
            return zpi_attr_con_fail(con, ZPI_EATTR_PARAM);
        con->cnvt_info.lang_id = v;
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_LOGIN_PORT:
        key.port = static_cast<uint16_t>(u);
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_CURRENT_SCHEMA:
        return append_login_opt(con, "SCHEMA", val, val_len);
    case ZSQL_ATTR_PROXY_CLIENT:
        return append_login_opt(con, "PROXY_CLIENT", val, val_len);
    case ZSQL_ATTR_COMPRESS_MSG:
        // Tested before the value, so without a compression function even a request to switch
        // compression off is refused.
        if (zpi_mdl_get_msgcpr_fun_id() == ZPI_MSGCPR_NONE)
            return zpi_attr_con_fail(con, ZPI_EATTR_NO_CPR);
        // The record holds 2 for on and 0 for off; the getter turns a nonzero mode back into 1.
        // Values other than 1 count as off.
        key.cpr_mode = v == 1 ? 2 : 0;
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_USE_STMT_POOL:
        con->stmt_pool_on = v == 1 ? 1 : 0;
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_MPP_LOGIN:
        if (!in_range(v, 0, 1))
            return zpi_attr_con_fail(con, ZPI_EATTR_PARAM);
        key.mpp_login = static_cast<uint8_t>(v);
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_RWSEPARATE:
        if (v != 0 && v != 1 && v != 4)
            return zpi_attr_con_fail(con, ZPI_EATTR_VALUE);
        con->rw_separate = static_cast<uint8_t>(v);
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_RWSEPARATE_PERCENT:
        // The percentage has meaning only with read/write separation on, so set
        // ZSQL_ATTR_RWSEPARATE first. Otherwise the value is ignored, unchecked, and the caller
        // gets a warning.
        if (con->rw_separate == 0)
            return zpi_attr_con_info(con, ZPI_WATTR_CHANGED);
        if (!in_range(v, 0, 100))
            return zpi_attr_con_fail(con, ZPI_EATTR_VALUE);
        con->rw_percent = v;
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_SVC_CONF_DIR:
        return set_svc_conf_dir(con, val, val_len);
    // Known ids that cannot be set get their own error, which tells the caller apart from the
    // unknown ids that fall to the default.
    case ZSQL_ATTR_CURRENT_CATALOG:
    case ZSQL_ATTR_CONNECTION_DEAD:
    case ZSQL_ATTR_AUTO_IPD:
    case ZSQL_ASYNC_MODE:
    case ZSQL_ATTR_SERVER_CODE:
    case ZSQL_ATTR_STR_CASE_SENSITIVE:
    case ZSQL_ATTR_LOGIN_USER:
    case ZSQL_ATTR_MAX_ROW_SIZE:
    case ZSQL_ATTR_INSTANCE_NAME:
    case ZSQL_ATTR_LOGIN_SERVER:
    case ZSQL_ATTR_TRX_STATE:
    case ZSQL_ATTR_DDL_AUTOCOMMIT:
    case ZSQL_ATTR_LAST_LOGIN_IP:
    case ZSQL_ATTR_LAST_LOGIN_DT:
    case ZSQL_ATTR_FAILED_LOGIN_ATTEMPT:
    case ZSQL_ATTR_PASSWORD_GRACE_TIME:
    case ZSQL_ATTR_PASSWORD_LIFE_REMAINING:
    case ZSQL_ATTR_NUMERIC_CHARS:
    case ZSQL_ATTR_COMPATIBLE_MODE_INI:
    case ZSQL_ATTR_SVR_PROTOCOL_NEW:
        return zpi_attr_con_fail(con, ZPI_EATTR_READONLY);
    default:
        return zpi_attr_con_fail(con, ZPI_EATTR_INVALID);
    }
}

/* The client's version and build identity, blank-padded to its fixed
   width. */
void client_version(char* out, size_t size)
{
    char version[32];
    char ssn[64];
    utl_number_to_version(utl_global_version_to_number(), version);
    utl_get_compile_ssn(ssn);
    // Built in two steps: the joined text first, then a copy in which width and precision are the
    // same, so shorter text is padded and longer text cut to exactly that many characters. The
    // caller's buffer needs one byte more for the NUL.
    char text[128];
    snprintf(text, sizeof text, "%s %s", version, ssn);
    snprintf(out, size, "%-*.*s", ZPI_ATTR_CLIENT_VERSION_LEN, ZPI_ATTR_CLIENT_VERSION_LEN, text);
}

// Carries the caller's output arguments through the getter so that each case is a single return.
// It owns nothing and lives only for one call.
struct GetCall {
    zpi_con* con;
    zpointer val;
    szint4 buf_len;
    szint4* val_len;

    // The width belongs to the attribute (2, 4 or 8 bytes) and buf_len is not consulted, so the
    // caller must supply storage of that width.
    zreturn num(int32_t width, int64_t number)
    {
        zpi_attr_put_num(val, width, number, val_len);
        return ZSQL_SUCCESS;
    }
    zreturn text(const char* t)
    {
        // Even an empty text needs a byte for its NUL, so a buffer of zero or negative size is
        // refused before the copy.
        if (buf_len < 1)
            return zpi_attr_con_fail(con, ZPI_EATTR_BUFFER);
        return zpi_attr_put_text(&con->diag, con->cnvt_info.lang_id, con->cnvt_info.client_code,
                                 t, val, buf_len, val_len);
    }
};

/* Attributes whose get needs a logged-in connection. */
bool needs_login(szint4 attr_id)
{
    // Some ids, such as ZSQL_ATTR_CURRENT_SCHEMA and ZSQL_ATTR_RWSEPARATE, are also in
    // needs_logout: they are set before login and read after it.
    switch (attr_id) {
    case ZSQL_ATTR_CURRENT_CATALOG:
    case ZSQL_ATTR_STR_CASE_SENSITIVE:
    case ZSQL_ATTR_LOGIN_USER:
    case ZSQL_ATTR_MAX_ROW_SIZE:
    case ZSQL_ATTR_CURRENT_SCHEMA:
    case ZSQL_ATTR_INSTANCE_NAME:
    case ZSQL_ATTR_LOGIN_SERVER:
    case ZSQL_ATTR_SERVER_VERSION:
    case ZSQL_ATTR_TRX_STATE:
    case ZSQL_ATTR_RWSEPARATE:
    case ZSQL_ATTR_RWSEPARATE_PERCENT:
    case ZSQL_ATTR_DDL_AUTOCOMMIT:
    case ZSQL_ATTR_LAST_LOGIN_IP:
    case ZSQL_ATTR_LAST_LOGIN_DT:
    case ZSQL_ATTR_FAILED_LOGIN_ATTEMPT:
    case ZSQL_ATTR_PASSWORD_GRACE_TIME:
    case ZSQL_ATTR_PASSWORD_LIFE_REMAINING:
    case ZSQL_ATTR_SVR_PROTOCOL_NEW:
        return true;
    default:
        return false;
    }
}

zreturn get_con_attr(zpi_con* con, szint4 attr_id, GetCall& g)
{
    if (needs_login(attr_id) && !con->logged_in)
        return zpi_attr_con_fail(con, ZPI_EATTR_NOT_OPEN);
    // Both kinds of field are reported as 4 bytes, whatever their size in the record.
    if (const NumField* f = find_num_field(attr_id))
        return g.num(4, f->byte != nullptr ? con->*f->byte : con->*f->word);
    if (const TextField* f = find_text_field(attr_id)) {
        // A secret gives the same error as an unknown id.
        if (!f->readable)
            return zpi_attr_con_fail(con, ZPI_EATTR_INVALID);
        return g.text(f->field(con));
    }
    const zpi_key_info& key = con->primary->key;
    switch (attr_id) {
    case ZSQL_ATTR_QUERY_TIMEOUT:
        return g.num(8, static_cast<int64_t>(con->query_timeout));
    case ZSQL_ATTR_MAX_ROWS:
        return g.num(8, con->row_limit == ZPI_CON_NO_ROW_LIMIT ? 0 : con->row_limit);
    case ZSQL_ATTR_ASYNC_ENABLE:
    case ZSQL_ATTR_TRACE:
    case ZSQL_ATTR_TRACEFILE:
    case ZSQL_ATTR_PACKET_SIZE:
        return zpi_attr_con_fail(con, ZPI_EATTR_NOT_IMPL);
    case ZSQL_ATTR_ACCESS_MODE:
        return g.num(4, key.access_mode);
    case ZSQL_ATTR_AUTOCOMMIT:
        return g.num(4, con->autocommit);
    case ZSQL_ATTR_LOGIN_TIMEOUT:
        return g.num(4, con->login_timeout);
    case ZSQL_ATTR_TXN_ISOLATION:
        return g.num(4, key.iso_level);
    case ZSQL_ATTR_CURRENT_CATALOG:
        return g.text(key.cur_catalog);
    case ZSQL_ATTR_CONNECTION_TIMEOUT:
        return g.num(4, con->con_timeout);
    case ZSQL_ATTR_CONNECTION_DEAD:
        // This may probe the connection instead of reading a field. A connection that is not
        // logged in is reported as dead, with value 1.
        return zpi_attr_con_dead(con, g.val, g.val_len);
    case ZSQL_ATTR_AUTO_IPD:
        return g.num(4, 1);
    case ZSQL_ASYNC_MODE:
        return g.num(4, 2);
    case ZSQL_ATTR_LOCAL_CODE:
        return g.num(4, con->cnvt_info.client_code);
    case ZSQL_ATTR_LANG_ID:
        return g.num(4, con->cnvt_info.lang_id);
    case ZSQL_ATTR_TIME_ZONE:
        return g.num(2, con->sess_info.time_zone);
    case ZSQL_ATTR_SERVER_CODE:
        return g.num(4, con->cnvt_info.server_code);
    case ZSQL_ATTR_LOGIN_PORT:
        return g.num(2, key.port);
    case ZSQL_ATTR_STR_CASE_SENSITIVE:
        return g.num(4, key.str_case_sensitive);
    case ZSQL_ATTR_LOGIN_USER:
        return g.text(key.user);
    case ZSQL_ATTR_MAX_ROW_SIZE:
        return g.num(4, key.max_row_size);
    // Reads the schema held by the session, not the SCHEMA option collected for login.
    case ZSQL_ATTR_CURRENT_SCHEMA:
        return g.text(key.cur_schema);
    case ZSQL_ATTR_INSTANCE_NAME:
        return g.text(key.instance_name);
    case ZSQL_ATTR_LOGIN_SERVER:
        return g.text(key.host);
    case ZSQL_ATTR_COMPRESS_MSG:
        return g.num(4, key.cpr_mode != 0 ? 1 : 0);
    case ZSQL_ATTR_USE_STMT_POOL:
        return g.num(4, con->stmt_pool_on);
    case ZSQL_ATTR_SERVER_MODE:
        return g.num(2, key.svr_mode);
    case ZSQL_ATTR_SERVER_VERSION:
        return g.text(key.svr_version);
    case ZSQL_ATTR_MPP_LOGIN:
        return g.num(4, key.mpp_login);
    case ZSQL_ATTR_TRX_STATE:
        // 1 means work is open. Autocommit or a clean transaction gives 0, so 1 needs manual
        // commit and trx_clean equal to 0.
        return g.num(4, con->autocommit != 0 || con->trx_clean != 0 ? 0 : 1);
    case ZSQL_ATTR_CLIENT_VERSION: {
        char version[ZPI_ATTR_CLIENT_VERSION_LEN + 1];
        client_version(version, sizeof version);
        return g.text(version);
    }
    case ZSQL_ATTR_RWSEPARATE:
        // Reports whether a standby is active, not the mode that was set: a stored mode of 4 reads
        // back as 1 or 0.
        return g.num(4, con->standby_active != 0 ? 1 : 0);
    case ZSQL_ATTR_RWSEPARATE_PERCENT:
        return g.num(4, con->rw_percent);
    case ZSQL_ATTR_DDL_AUTOCOMMIT:
        return g.num(4, key.ddl_autocommit);
    case ZSQL_ATTR_LAST_LOGIN_IP:
        return g.text(key.last_login_ip);
    case ZSQL_ATTR_LAST_LOGIN_DT:
        return g.text(key.last_login_dt);
    case ZSQL_ATTR_FAILED_LOGIN_ATTEMPT:
        return g.num(4, key.failed_logins);
    case ZSQL_ATTR_PASSWORD_GRACE_TIME:
        return g.num(4, key.pwd_grace_time);
    case ZSQL_ATTR_PASSWORD_LIFE_REMAINING:
        return g.num(2, key.pwd_life_remaining);
    case ZSQL_ATTR_ORA_DATE_FMT:
        return g.num(4, con->sess_info.ora_fmt);
    case ZSQL_ATTR_NUMERIC_CHARS: {
        // Two separators and the NUL need 3 bytes. This case writes straight to the buffer, so it
        // makes its own size check.
        if (g.buf_len <= 2)
            return zpi_attr_con_fail(con, ZPI_EATTR_BUF_SMALL);
        auto* out = static_cast<char*>(g.val);
        // Both characters are read under one lock, so a change made under the write side cannot
        // leave the caller with one old and one new separator.
        zpi_rw_lock_r(&con->fmt_lock);
        out[0] = con->separators[0];
        out[1] = con->separators[1];
        zpi_rw_unlock_r(&con->fmt_lock);
        out[2] = '\0';
        if (g.val_len != nullptr)
            *g.val_len = 2;
        return ZSQL_SUCCESS;
    }
    case ZSQL_ATTR_SVC_CONF_DIR:
        return g.text(con->svc_conf_dir);
    case ZSQL_ATTR_COMPATIBLE_MODE_INI:
        return g.num(4, con->svr_compatible_mode);
    case ZSQL_ATTR_SVR_PROTOCOL_NEW:
        // Version 20 gives 1 and version 19 gives 0.
        return g.num(4, con->sess_info.svr_version > 19 ? 1 : 0);
    default:
        /* The PROXY_CLIENT option and unknown ids. */
        return zpi_attr_con_fail(con, ZPI_EATTR_INVALID);
    }
}

}  // namespace

// Returns the error code itself so that callers can refuse in one statement. It is outside the
// unnamed namespace because the transaction helpers use it too.
zreturn zpi_attr_con_fail(zpi_con* con, int32_t code)
{
    zpi_diag_add_rec(&con->diag, code, -1, -1, nullptr, con->cnvt_info.lang_id,
                     con->cnvt_info.client_code);
    return ZSQL_ERROR;
}

// For calls that went through with a changed or ignored value: the record explains it, and the
// return code still counts as success.
zreturn zpi_attr_con_info(zpi_con* con, int32_t code)
{
    zpi_diag_add_rec(&con->diag, code, -1, -1, nullptr, con->cnvt_info.lang_id,
                     con->cnvt_info.client_code);
    return ZSQL_SUCCESS_WITH_INFO;
}

extern "C" {

// The handle is checked before the cast, since the diagnostics live in the record and a bad handle
// has nowhere to put one. Clearing them first leaves only this call's records.
zreturn zpi_set_con_attr_inner(zhcon con, szint4 attr_id, zpointer val, szint4 val_len)
{
    if (!hhead_magic_valid(con, ZSQL_HANDLE_DBC))
        return ZSQL_INVALID_HANDLE;
    auto* rec = static_cast<zpi_con*>(con);
    zpi_diag_clear(&rec->diag);
    return set_con_attr(rec, attr_id, val, val_len);
}

zreturn zpi_get_con_attr_inner(zhcon con, szint4 attr_id, zpointer val, szint4 buf_len,
                               szint4* val_len)
{
    if (!hhead_magic_valid(con, ZSQL_HANDLE_DBC))
        return ZSQL_INVALID_HANDLE;
    auto* rec = static_cast<zpi_con*>(con);
    zpi_diag_clear(&rec->diag);
    // Checked once here, so the getter and GetCall can write to val without testing it. val_len,
    // in contrast, may be null.
    if (val == nullptr)
        return zpi_attr_con_fail(rec, ZPI_EATTR_BUFFER);
    GetCall g{rec, val, buf_len, val_len};
    return get_con_attr(rec, attr_id, g);
}

zreturn zpi_set_con_attr(zhcon con, szint4 attr_id, zpointer val, szint4 val_len)
{
    return zpi_attr_traced_set("zpi_set_con_attr", "zhcon", zpi_trc_get_con_attr,
                               zpi_set_con_attr_inner, con, attr_id, val, val_len);
}

zreturn zpi_get_con_attr(zhcon con, szint4 attr_id, zpointer val, szint4 buf_len, szint4* val_len)
{
    return zpi_attr_traced_get("zpi_get_con_attr", "zhcon", zpi_trc_get_con_attr,
                               zpi_get_con_attr_inner, con, attr_id, val, buf_len, val_len);
}

}  // extern "C"
