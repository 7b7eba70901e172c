/* Cursor names, parameter description and cancel. A cursor name must hold
   on every server the statement may run on, so under read-write
   separation it is sent to the standby too, and a standby that refuses it
   keeps the statement on the primary. Cancel never waits for the busy
   connection: it only tries its exchange lock, and a running exchange is
   cancelled by the server on a connection of the cancel's own. */
#include "statement/zpi_cursor_name.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "client/zpi_attr.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_handle.h"
#include "client/zpi_login.h"
#include "client/zpi_msg.h"
#include "client/zpi_rw_syn.h"
#include "client/zpi_stmt.h"
#include "os/interlock.h"
#include "os/mutex.h"
#include "protocol/msg_data_pieces.h"
#include "protocol/simple_cmds.h"
#include "statement/stmt_codes.h"
#include "statement/stmt_trace.h"
#include "statement/zpi_exec.h"
#include "statement/zpi_prepare.h"
#include "statement/zpi_stmt_diag.h"
#include "statement/zpi_stmt_state.h"

namespace {

// One byte less than ZPI_CURSOR_NAME_SIZE, so that store_name can still append its terminator to a
// name of the greatest length.
constexpr int32_t kCursorNameMax = ZPI_CURSOR_NAME_SIZE - 1;
// Answered for a name equal to the present one and also for an empty name.
constexpr int32_t kNameExists = -70072;
constexpr int32_t kTraceNameMax = 50;

/* SQL types whose column size is the precision. */
bool size_is_precision(int16_t type)
{
    return type == 9 || type == 10 || type == 11;
}

/* SQL types (times, timestamps, second intervals) whose digits are the
   precision: the fraction's digits. */
bool digits_are_precision(int16_t type)
{
    switch (type) {
    case 15:
    case 16:
    case 22:
    case 23:
    case 105:
    case 109:
    case 111:
    case 112:
        return true;
    default:
        return false;
    }
}

/* Names collide only when they are the same name, letters in any case:
   a name that merely starts like the present one is another name. */
bool same_name(const char* current, const char* name, size_t len)
{
    // name may lack a terminator, so the lengths are compared first. With "CUR1" current, "cur10"
    // of length 5 differs at once, while "cur1" of length 4 goes on to the comparison without case
    // and matches.
    return std::strlen(current) == len && strncasecmp(current, name, len) == 0;
}

// The field must have room for len + 1 bytes. The source needs no terminator, so a name given by
// length or a cut-off prefix can be stored too.
void store_name(char* field, const char* name, size_t len)
{
    std::memcpy(field, name, len);
    field[len] = '\0';
}

/* The cancel's own connection: logs in as the session did and runs the
   server's cancel of the session's operation. */
struct cancel_con {
    zpi_stmt* stmt;
    zhcon con = nullptr;
    zhstmt work = nullptr;
    // Kept apart from con because a connection can exist without a session: when the login fails,
    // the destructor must free the connection but not log out.
    bool logged_in = false;

    explicit cancel_con(zpi_stmt* s) : stmt(s) {}
    // Undoes what run() reached, in reverse order: the statement goes before the session it ran
    // in, and the session before its connection. Each step is guarded, so a run() that stopped
    // halfway gives back just what it had made.
    ~cancel_con()
    {
        if (work != nullptr)
            zpi_free_stmt_inner(work, 0);
        if (logged_in)
            zpi_logout_inner(con);
        if (con != nullptr)
            zpi_free_con_inner(con);
    }
    // A copy would release the same handles a second time.
    cancel_con(const cancel_con&) = delete;
    cancel_con& operator=(const cancel_con&) = delete;

    // The failing handle belongs to the side connection, or is the environment, and the caller
    // looks at its own statement. The record is therefore copied there before the destructor frees
    // the side handles.
    zreturn fail_with(zpi_diag* diag, zreturn rc)
    {
        zpi_copy_diag_info(diag, &stmt->diag);
        return rc;
    }
    bool set_text(int32_t attr, const char* text)
    {
        return zpi_set_con_attr_inner(con, attr, const_cast<char*>(text), ZSQL_NTS) >= 0;
    }
    // Works in stages: allocate, set attributes, log in, allocate a statement, execute. The first
    // failing stage ends the run with its record copied to the caller's statement, and cleanup is
    // left to the destructor.
    zreturn run(const zpi_key_info& key)
    {
        zpi_con* owner = stmt->con;
        zreturn rc = zpi_alloc_con_inner(owner->env, &con);
        // Without a connection the record is looked for in the environment. A null handle counts
        // as failure even when rc does not say so, and con is reset so that the destructor does
        // not free whatever a failed allocation left in it.
        if (rc < 0 || con == nullptr) {
            con = nullptr;
            return fail_with(&owner->env->diag, rc < 0 ? rc : ZSQL_ERROR);
        }
        auto* c = static_cast<zpi_con*>(con);
        // The port travels as a number inside the pointer argument, not as an address. From here
        // on, set turns false at the first refused attribute and the later ones are skipped.
        bool set = zpi_set_con_attr_inner(con, ZSQL_ATTR_LOGIN_PORT,
                                          reinterpret_cast<zpointer>(static_cast<uintptr_t>(key.port)),
                                          0) >= 0;
        if (set && key.ssl_path[0] != '\0')
            set = set_text(ZSQL_ATTR_SSL_PATH, key.ssl_path) && set_text(ZSQL_ATTR_SSL_PWD, key.ssl_pwd);
        if (set && key.ukey_name[0] != '\0')
            set = set_text(ZSQL_ATTR_UKEY_NAME, key.ukey_name) &&
                  set_text(ZSQL_ATTR_UKEY_PIN, key.ukey_pin);
        if (!set)
            return fail_with(&c->diag, ZSQL_ERROR);
        // The two extra bytes are for the brackets put around a host that contains a colon, as an
        // IPv6 address does: "::1" becomes "[::1]", and a plain host name stays as it is.
        char host[ZPI_KEY_HOST_SIZE + 2];
        if (std::strchr(key.host, ':') != nullptr)
            std::snprintf(host, sizeof host, "[%s]", key.host);
        else
            std::snprintf(host, sizeof host, "%s", key.host);
        rc = zpi_login_inner(c, host, key.user, key.pwd);
        if (rc < 0)
            return fail_with(&c->diag, rc);
        // Set directly after the login, so that the failures below still log the session out.
        logged_in = true;
        rc = zpi_alloc_stmt_inner(con, &work);
        if (rc < 0 || work == nullptr) {
            work = nullptr;
            return fail_with(&c->diag, rc < 0 ? rc : ZSQL_ERROR);
        }
        // The fixed text takes 29 characters, a 64-bit number at most 20 and the terminator one,
        // 50 in all, so the statement is never cut. Session 42 gives
        // SP_CANCEL_SESSION_OPERATION(42).
        char sql[64];
        std::snprintf(sql, sizeof sql, "SP_CANCEL_SESSION_OPERATION(%lld)",
                      static_cast<long long>(key.sess_id));
        rc = zpi_exec_direct_inner(work, sql, 1, -1, 0);
        if (rc < 0)
            return fail_with(&static_cast<zpi_stmt*>(work)->diag, rc);
        return rc;
    }
};

}  // namespace

extern "C" {

// The name is checked locally, sent to the primary, then to the standby if one is active. The
// statement's own copies change only after the servers have answered, so a name the primary
// refuses leaves the present one in place.
zreturn zpi_set_cursor_name_inner(zhstmt handle, const char* name, int16_t len)
{
    auto* stmt = static_cast<zpi_stmt*>(handle);
    if (const int32_t begun = zpi_stmt_call_begin(stmt, 0); begun != 0)
        return begun;
    if (name == nullptr || len > kCursorNameMax || (len < 0 && len != ZSQL_NTS))
        return zpi_stmt_add_err(stmt, ZPI_E_INVALID_PARAM_VALUE);
    const size_t n = len == ZSQL_NTS ? std::strlen(name) : static_cast<size_t>(len);
    // Only a terminated name can still be too long here, since a length given by the caller was
    // bounded above.
    if (n > static_cast<size_t>(kCursorNameMax))
        return zpi_stmt_add_err(stmt, ZPI_E_INVALID_PARAM_VALUE);
    zpi_con* con = stmt->con;
    // Read once, so that the name check and the standby step below go by the same answer.
    const bool rw = con->standby_active != 0;
    if (n == 0 || same_name(stmt->cursor_name, name, n) ||
        (rw && same_name(stmt->cursor_name2, name, n)))
        return zpi_stmt_add_err(stmt, kNameExists);
    // The one buffer carries the request, the primary's answer and the standby's exchange. Every
    // return below must release it.
    msgbuf* buf = zpi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return zpi_stmt_add_err(stmt, ZPI_E_OUT_OF_MEMORY);
    int32_t rc = zpi_req_set_cur_name(buf, stmt, name, static_cast<uint32_t>(n), 0);
    if (rc < 0) {
        zpi_release_con_msgbuf(con, buf);
        return zpi_stmt_add_err(stmt, rc);
    }
    rc = zpi_msg(con, buf);
    if (rc < 0) {
        zpi_release_con_msgbuf(con, buf);
        return zpi_stmt_add_err(stmt, rc);
    }
    // The reader is handed the statement's diag, so no further record is added here.
    if (zpi_resp_nsimple(&stmt->diag, buf, &con->cnvt_info) != 0) {
        zpi_release_con_msgbuf(con, buf);
        return ZSQL_ERROR;
    }
    if (rw) {
        int32_t accepted = 0;
        /* The same request, stamped with the standby's statement id. */
        rc = zpi_rw_syn_simple_op(con, &stmt->diag, buf, &accepted);
        if (rc != 0) {
            zpi_release_con_msgbuf(con, buf);
            return ZSQL_ERROR;
        }
        // A standby's refusal is not an error of the call, unlike a nonzero rc above. The mark is
        // written anew each time, so a later name that the standby accepts lifts it.
        stmt->primary_only = accepted ? 0 : 1;
        store_name(stmt->cursor_name2, name, n);
    }
    zpi_release_con_msgbuf(con, buf);
    store_name(stmt->cursor_name, name, n);
    stmt->cursor_name_set = 1;
    return ZSQL_SUCCESS;
}

// An 8-character name with buf_len 9 is copied whole. With buf_len 5 the caller gets 4 characters,
// a terminator, *name_len 8 and the truncation warning; with buf_len 0 nothing is written to buf.
zreturn zpi_get_cursor_name_inner(zhstmt handle, char* buf, int16_t buf_len, int16_t* name_len)
{
    auto* stmt = static_cast<zpi_stmt*>(handle);
    if (const int32_t begun = zpi_stmt_call_begin(stmt, 0); begun != 0)
        return begun;
    if (buf == nullptr || buf_len < 0)
        return zpi_stmt_add_err(stmt, ZPI_E_INVALID_PARAM_VALUE);
    const size_t n = std::strlen(stmt->cursor_name);
    // Set before the fit is tested, so a caller whose buffer was too small learns the full length,
    // terminator not counted.
    if (name_len != nullptr)
        *name_len = static_cast<int16_t>(n);
    if (n < static_cast<size_t>(buf_len)) {
        std::memcpy(buf, stmt->cursor_name, n + 1);
        return ZSQL_SUCCESS;
    }
    if (buf_len > 0)
        store_name(buf, stmt->cursor_name, static_cast<size_t>(buf_len - 1));
    return zpi_stmt_result(stmt, ZPI_W_STRING_TRUNCATE);
}

zreturn zpi_number_params_inner(zhstmt handle, uint16_t* count)
{
    auto* stmt = static_cast<zpi_stmt*>(handle);
    if (const int32_t begun = zpi_stmt_call_begin(stmt, 0); begun != 0)
        return begun;
    if (count != nullptr)
        *count = zpi_get_param_count(&stmt->ipd);
    return ZSQL_SUCCESS;
}

// State 0 is a sequence error and state 2 needs nothing; in other states the statement is prepared
// again. Callers test for nonzero, as failures have left 0.
int32_t zpi_check_reprepare(zpi_stmt* stmt)
{
    const int32_t state = stmt_is_prepared(stmt);
    if (state == 0)
        return zpi_stmt_add_err(stmt, ZPI_E_FUNC_SEQUENCE);
    if (state == 2)
        return 0;
    return zpi_reprepare(stmt) < 0 ? ZSQL_ERROR : 0;
}

zreturn zpi_desc_param_inner(zhstmt handle, uint16_t number, int16_t* sql_type, uint64_t* size,
                             int16_t* digits, int16_t* nullable)
{
    auto* stmt = static_cast<zpi_stmt*>(handle);
    if (const int32_t begun = zpi_stmt_call_begin(stmt, 0); begun != 0)
        return begun;
    // Done before number is tested, so that the test uses the ipd as it stands after a new
    // prepare. Once an execute answer has been seen, the ipd is used as it is.
    if (!stmt->exec_answer_seen && zpi_check_reprepare(stmt) != 0)
        return ZSQL_ERROR;
    // Parameters are numbered from 1.
    if (number == 0 || number > zpi_get_param_count(&stmt->ipd))
        return zpi_stmt_add_err(stmt, ZPI_E_DESC_INDEX);
    const zpi_ipd_rec* rec = zpi_desc_ipd_rec(&stmt->ipd, number);
    if (rec == nullptr)
        return zpi_stmt_add_err(stmt, ZPI_E_DESC_INDEX);
    const zpi_desc_type_info& t = rec->desc_type;
    if (sql_type != nullptr)
        *sql_type = t.concise_type;
    if (size != nullptr)
        *size = size_is_precision(t.concise_type) ? static_cast<uint64_t>(t.precision) : t.column_size;
    // For type 16 with precision 6 the digits are 6, whatever the scale; a type outside the list
    // reports its scale.
    if (digits != nullptr)
        *digits = digits_are_precision(t.concise_type) ? t.precision : t.scale;
    if (nullable != nullptr)
        *nullable = static_cast<int16_t>(rec->id.nullable);
    return ZSQL_SUCCESS;
}

zreturn zpi_cancel_svr_op(zpi_stmt* stmt)
{
    zpi_con* con = stmt->con;
    // Picks the server whose session is to be cancelled: the standby when svr_index is nonzero and
    // a standby exists, else the primary. The index is read through the interlock because another
    // thread may be using the connection.
    const zpi_con_svr* svr =
        os_interlock_read(&con->svr_index) != 0 && con->standby != nullptr ? con->standby
                                                                            : con->primary;
    if (svr == nullptr)
        return zpi_stmt_add_err(stmt, ZPI_E_FUNC_SEQUENCE);
    /* A copy: the busy connection may change its session meanwhile. */
    zpi_key_info key = svr->key;
    cancel_con side(stmt);
    const zreturn rc = side.run(key);
    std::memset(key.pwd, 0, sizeof key.pwd);
    std::memset(key.ssl_pwd, 0, sizeof key.ssl_pwd);
    std::memset(key.ukey_pin, 0, sizeof key.ukey_pin);
    return rc;
}

zreturn zpi_cancel_inner(zhstmt handle)
{
    auto* stmt = static_cast<zpi_stmt*>(handle);
    if (stmt == nullptr || !hhead_magic_valid(stmt, ZSQL_HANDLE_STMT) || !stmt->valid)
        return ZSQL_INVALID_HANDLE;
    zpi_diag_clear(&stmt->diag);
    zpi_con* con = stmt->con;
    // A pending asynchronous call goes straight to the server's cancel, without trying the lock.
    if (con->async_pending)
        return zpi_cancel_svr_op(stmt);
    // 0 means the lock was not obtained: an exchange is under way, and waiting for it would defeat
    // the cancel.
    if (os_shared_mutex_try_enter(&con->exch_mutex) == 0)
        return zpi_cancel_svr_op(stmt);
    // The lock was taken only to learn that no exchange was running, so it is given back at once.
    // What is left to cancel is the open cursor, which the reset closes locally.
    os_shared_mutex_exit(&con->exch_mutex);
    stmt_reset_for_close_cursor(stmt);
    return ZSQL_SUCCESS;
}

// "%.*s" consumes two arguments, the count and the text, so these three entries need four values
// after the call: handle, shown, name, len.
#define CURSOR_NAME_ARGS ZPI_TRC_ARG("zhstmt", "%p") ZPI_TRC_ARG("szbyte*", "%.*s") ZPI_TRC_ARG("szint2", "%d")

zreturn zpi_set_cursor_name(zhstmt stmt, szbyte* name, szint2 len)
{
    /* The trace shows a name, not a whole buffer: at most 50 characters
       and never past the length given. */
    int shown = 0;
    // A length of 10 reads at most 10 characters; 200, or the negative ZSQL_NTS, reads at most 50.
    // A null name is traced as empty text.
    if (name != nullptr)
        shown = static_cast<int>(strnlen(name, len >= 0 && len < kTraceNameMax ? len : kTraceNameMax));
    return ZPI_STMT_TRACED("zpi_set_cursor_name", CURSOR_NAME_ARGS,
                           zpi_set_cursor_name_inner(stmt, name, len), stmt, shown,
                           name != nullptr ? name : "", len);
}

zreturn zpi_get_cursor_name(zhstmt stmt, szbyte* buf, szint2 buf_len, szint2* name_len)
{
    return ZPI_STMT_TRACED(
        "zpi_get_cursor_name",
        ZPI_TRC_ARG("zhstmt", "%p") ZPI_TRC_ARG("szbyte*", "%p") ZPI_TRC_ARG("szint2", "%d")
            ZPI_TRC_ARG("szint2*", "%p"),
        zpi_get_cursor_name_inner(stmt, buf, buf_len, name_len), stmt, static_cast<void*>(buf),
        buf_len, static_cast<void*>(name_len));
}

zreturn zpi_number_params(zhstmt stmt, uzint2* count)
{
    return ZPI_STMT_TRACED("zpi_number_params",
                           ZPI_TRC_ARG("zhstmt", "%p") ZPI_TRC_ARG("uzint2*", "%p"),
                           zpi_number_params_inner(stmt, count), stmt, static_cast<void*>(count));
}

zreturn zpi_desc_param(zhstmt stmt, uzint2 number, szint2* sql_type, ulength* size,
                       szint2* digits, szint2* nullable)
{
    const zreturn rc = ZPI_STMT_TRACED(
        "zpi_desc_param",
        ZPI_TRC_ARG("zhstmt", "%p") ZPI_TRC_ARG("uzint2", "%u") ZPI_TRC_ARG("szint2*", "%p"),
        zpi_desc_param_inner(stmt, number, sql_type, size, digits, nullable), stmt,
        static_cast<unsigned>(number), static_cast<void*>(sql_type));
    // The type is read only after success, because a failed call may have left *sql_type unset.
    if (zpi_trace_is_on() && sql_type != nullptr && (rc == ZSQL_SUCCESS || rc == ZSQL_SUCCESS_WITH_INFO))
        zpi_trace("sql_type: %s\n", zpi_trc_get_d_type(*sql_type));
    return rc;
}

zreturn zpi_cancel(zhstmt stmt)
{
    return ZPI_STMT_TRACED("zpi_cancel", ZPI_TRC_ARG("zhstmt", "%p"), zpi_cancel_inner(stmt),
                           stmt);
}

}  // extern "C"

#undef CURSOR_NAME_ARGS
