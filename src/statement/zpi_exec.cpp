/* Execution of a prepared statement and direct execution of an SQL text:
   which request goes (EXECUTE, the deferred prepare's command 91, the
   rewritten literals' 91 or 93, PREPARE with execution), the exchange with
   its retries of transient server refusals, the asynchronous form, and the
   call's result from the answer and the rows that failed. */
#include "statement/stmt_local.h"
#include "statement/zpi_exec.h"

#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_handle.h"
#include "client/zpi_msg.h"
#include "client/zpi_rs_cache.h"
#include "protocol/msg_exec.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_prepare.h"
#include "protocol/msg_write.h"
#include "statement/stmt_codes.h"
#include "statement/stmt_trace.h"
#include "statement/zpi_bind.h"
#include "statement/zpi_c2p.h"
#include "statement/zpi_exec_req.h"
#include "statement/zpi_prepare.h"
#include "statement/zpi_stmt_diag.h"
#include "statement/zpi_stmt_state.h"

namespace {

using ziz::stmt::kFcodeCall;
using ziz::stmt::valid_stmt;

constexpr int32_t kRetryMax = 4;
/* Server refusals worth another try: a tablespace being moved, and a
   follower refusing under the transaction's read policy. */
constexpr int32_t kRetryCodes[] = {-3887, -3934};
constexpr int32_t kPlainRoad = -2;

void end_request(zpi_stmt* stmt, msgbuf* buf)
{
    stmt->sent_count = 0;
    if (buf != nullptr && stmt->async_buf != buf)
        zpi_release_con_msgbuf(stmt->con, buf);
}

/* Sends buf and, unless an asynchronous answer is still on its way,
   reads the answer; transient refusals are sent again. The answer's
   result, ZSQL_STILL_EXECUTING, or -1 with a record. */
int32_t send_and_read(zpi_stmt* stmt, msgbuf* buf, int32_t op)
{
    zpi_con* con = stmt->con;
    int32_t retries = 0;
    for (;;) {
        int32_t rc = 0;
        if (stmt->async_enable && op != 0) {
            rc = zpi_async_msg_send(stmt, con, buf, op);
            if (rc >= 0)
                rc = zpi_async_msg_recv(stmt, con, buf, 1);
            if (rc >= 0 && stmt->async_op != ZPI_ASYNC_NONE)
                return ZSQL_STILL_EXECUTING;
        } else {
            rc = zpi_msg(con, buf);
        }
        if (rc < 0)
            return zpi_stmt_add_err(stmt, rc);
        const int32_t answer = zpi_resp_exec(stmt, buf);
        if (answer < 0 && zpi_can_exec_retry(stmt, &retries)) {
            stmt->exec_rows_sum = 0;
            continue;
        }
        return answer;
    }
}

/* The rest of an asynchronous exchange in progress. */
int32_t continue_async(zpi_stmt* stmt)
{
    msgbuf* buf = stmt->async_buf;
    const int32_t rc = zpi_async_msg_recv(stmt, stmt->con, buf, 1);
    if (rc >= 0 && stmt->async_op != ZPI_ASYNC_NONE)
        return ZSQL_STILL_EXECUTING;
    int32_t result = rc < 0 ? zpi_stmt_add_err(stmt, rc) : zpi_resp_exec(stmt, buf);
    int32_t retries = 0;
    if (result < 0 && zpi_can_exec_retry(stmt, &retries))
        result = send_and_read(stmt, buf, 0);
    stmt->sent_count = 0;
    zpi_release_con_msgbuf(stmt->con, buf);
    return result;
}

/* Steps shared by every successful execution. */
int32_t exec_result(zpi_stmt* stmt, int32_t rc)
{
    if (rc < 0 || rc == ZSQL_STILL_EXECUTING)
        return rc;
    if (stmt->diag.count > 0)
        rc = ZSQL_SUCCESS_WITH_INFO;
    else if (!stmt->cursor_open && stmt->out_streamed) {
        stmt->out_pending = 1;
        rc = stmt->diag.fcode == kFcodeCall ? ZSQL_SUCCESS : ZSQL_PARAM_DATA_AVAILABLE;
    }
    if (stmt->out_result_idx == -1)
        stmt->out_result_idx = 1;
    return rc;
}

/* The first steps of an execution call: true with the call's result when
   they end it (an invalid handle, a conflicting asynchronous operation, or
   the answer of the one in progress). */
bool begin_call(zpi_stmt* stmt, int32_t op, int32_t* result)
{
    *result = zpi_stmt_call_begin(stmt, op);
    if (*result != 0)
        return true;
    if (stmt->async_op == ZPI_ASYNC_NONE)
        return false;
    *result = exec_result(stmt, continue_async(stmt));
    return true;
}

}  // namespace

extern "C" {

int32_t zpi_exec_c2p_opt(zpi_stmt* stmt, const char* sql, int32_t svr_index, int32_t op)
{
    if (zpi_stmt_new_c2p_info(stmt) != 0)
        return zpi_stmt_add_err(stmt, ZPI_E_OUT_OF_MEMORY);
    zpi_con* con = stmt->con;
    const int32_t made = zpi_gen_c2p_sql(stmt->c2p, sql);
    if (made != 0) {
        /* A walk that gave up leaves no half-made text for a later
           prepare to send. */
        zpi_stmt_new_c2p_info(stmt);
        if (con->fe_mode && made != kPlainRoad)
            return zpi_stmt_add_err(stmt, ZPI_E_LEXICAL);
        return made;
    }
    /* Under column encryption the caller prepares the rewritten text and
       binds its literals. */
    if (con->fe_mode)
        return 0;
    if (stmt->c2p->n_lits == 0)
        return kPlainRoad;
    msgbuf* buf = zpi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return zpi_stmt_add_err(stmt, ZPI_E_OUT_OF_MEMORY);
    stmt->exec_rows_sum = 0;
    /* One row of literals has no batch to go on with. */
    const uint8_t ign_batch_err = stmt->ign_batch_err;
    stmt->ign_batch_err = 0;
    int32_t rc = kPlainRoad;
    if (zpi_req_exec_c2p(stmt, buf) < 0 || zpi_req_exec_final(stmt, buf) < 0) {
        end_request(stmt, buf);
    } else {
        if (svr_index >= 0)
            buf->svr_index = svr_index;
        rc = send_and_read(stmt, buf, op);
        if (rc != ZSQL_STILL_EXECUTING)
            end_request(stmt, buf);
    }
    stmt->ign_batch_err = ign_batch_err;
    return rc;
}

int32_t zpi_can_exec_retry(zpi_stmt* stmt, int32_t* counter)
{
    if (!stmt->retry_allowed || *counter > kRetryMax || stmt->diag.count == 0)
        return 0;
    zpi_diag_rec* last = zpi_get_diag_nth_rec(&stmt->diag, stmt->diag.count);
    bool transient = false;
    for (int32_t code : kRetryCodes)
        transient = transient || (last != nullptr && last->code == code);
    if (!transient)
        return 0;
    zpi_deinit_diag_rec(last);
    zpi_init_diag_rec(last);
    stmt->diag.count--;
    ++*counter;
    return 1;
}

zreturn zpi_exec_low(zpi_stmt* stmt, int32_t bulk, int32_t op)
{
    (void)bulk;
    if (int32_t done = 0; begin_call(stmt, op, &done))
        return done;
    if (stmt->cursor_open)
        return zpi_stmt_add_err(stmt, ZPI_E_CURSOR_STATE);
    if (stmt->cache_candidate) {
        /* Prepared from the cache only: without a fitting cached result
           the server has to know the statement first. */
        if (int32_t answered = 0; zpi_rs_cache_exec(stmt, stmt->cached_params, &answered) != 0)
            return exec_result(stmt, answered);
        if (zpi_prepare_for_exec(stmt, -1) < 0)
            return ZSQL_ERROR;
        return zpi_exec_low(stmt, bulk, op);
    }
    int32_t svr_index = 0;
    if (stmt_prepare_if_necessary(stmt, &svr_index) != 0)
        return ZSQL_ERROR;
    /* A statement the server now knows may execute on another server than
       its local description chose. */
    const int32_t again = zpi_check_whether_to_reprepare(stmt);
    if (again < 0 || (again == 1 && stmt_prepare_if_necessary(stmt, &svr_index) != 0) ||
        zpi_check_bind_params(stmt) != 0)
        return ZSQL_ERROR;
    stmt_reset_for_close_cursor(stmt);
    zpi_con* con = stmt->con;
    msgbuf* buf = zpi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return zpi_stmt_add_err(stmt, ZPI_E_OUT_OF_MEMORY);
    stmt->exec_rows_sum = 0;
    const bool deferred = stmt->prepared_local && !stmt->prepared[0] && !stmt->prepared[1];
    const int32_t rows = deferred ? zpi_req_prepare_opt_exec(stmt, buf) : zpi_req_exec(stmt, buf, 0);
    if (rows == ZSQL_NEED_DATA)
        return rows;
    if (rows < 0) {
        end_request(stmt, buf);
        return ZSQL_ERROR;
    }
    const int32_t fin = zpi_req_exec_final(stmt, buf);
    if (fin != 0) {
        end_request(stmt, buf);
        return fin < 0 ? ZSQL_ERROR : exec_result(stmt, rows);
    }
    if (buf->svr_index < 0)
        buf->svr_index = svr_index;
    int32_t rc = send_and_read(stmt, buf, op);
    if (rc == ZSQL_STILL_EXECUTING)
        return rc;
    if (rc >= 0 && deferred)
        stmt_set_cur_svr_prepared(stmt, buf->svr_index > 0 ? 1 : 0);
    end_request(stmt, buf);
    if (rc >= 0 && rows == 1)
        rc = ZSQL_SUCCESS_WITH_INFO;
    return exec_result(stmt, rc);
}

zreturn zpi_exec_inner(zhstmt stmt) { return zpi_exec_low(static_cast<zpi_stmt*>(stmt), 0, 1); }

zreturn zpi_exec_direct_inner(zhstmt handle, const char* sql, int32_t internal, int32_t svr_index,
                              int32_t op)
{
    auto* stmt = static_cast<zpi_stmt*>(handle);
    if (int32_t done = 0; begin_call(stmt, op, &done))
        return done;
    if (sql == nullptr)
        return zpi_stmt_add_err(stmt, ZPI_E_INVALID_PARAM_VALUE);
    if (stmt->cursor_open)
        return zpi_stmt_add_err(stmt, ZPI_E_CURSOR_STATE);
    zpi_con* con = stmt->con;
    stmt_reset_for_prepare(stmt);
    stmt->internal = internal ? 1 : 0;
    const zpi_con_svr* primary = con->primary;
    const bool sess_rewrite = primary != nullptr && primary->key.lit2param_sess;
    const bool rewrite = internal ? con->fe_mode != 0 : sess_rewrite || con->fe_mode;
    int32_t rc = 0;
    bool bound = false;
    for (uint32_t i = 1; i <= stmt->cur_apd->count && !bound; ++i)
        bound = zpi_desc_ad_rec(stmt->cur_apd, i)->bound != 0;
    /* Bound parameters, or a server that asks for it, make a direct
       execution a prepare and an execute. */
    if (bound || (primary != nullptr && primary->key.prepare_then_exec)) {
        rc = zpi_prepare_inner(stmt, sql, 0);
        if (rc >= 0)
            rc = zpi_exec_low(stmt, 0, op);
        stmt->internal = 0;
        return rc;
    }
    if (rewrite && con->fe_mode) {
        /* Under column encryption the literals become bound parameters of
           a prepared statement, so that those of encrypted columns are
           sealed here. The prepare quotes and copies the text itself, and
           the result-set cache is never used. */
        rc = zpi_prepare_inner(stmt, sql, 0);
        if (rc >= 0 && stmt->c2p != nullptr && stmt->c2p->as_exec) {
            stmt->internal = 0;
            return exec_result(stmt, rc);
        }
        if (rc >= 0) {
            rc = zpi_exec_low(stmt, 0, op);
            /* The next execution prepares its text again. */
            if (rc >= 0 && rc != ZSQL_STILL_EXECUTING)
                stmt_init_prepared_flag(stmt);
        }
        stmt->internal = 0;
        return rc;
    }
    const char* text = sql;
    if (stmt->quote_replace == 1) {
        if (zpi_sql_quote_replace(stmt, sql) != 0) {
            stmt->internal = 0;
            return ZSQL_ERROR;
        }
        text = stmt->c2p->text;
    }
    if (const int32_t cached = zpi_stmt_cache_sql(stmt, text); cached < 0) {
        stmt->internal = 0;
        return zpi_stmt_add_err(stmt, cached);
    }
    if (svr_index == -1) {
        stmt->cached_params = 0;
        if (int32_t answered = 0; zpi_rs_cache_exec(stmt, 0, &answered) != 0) {
            /* Executed again, the text is looked up again, as after a
               prepare answered by the cache. */
            if (answered >= 0) {
                stmt_set_cur_svr_prepared(stmt, stmt->result_svr);
                stmt->cache_candidate = 1;
            }
            stmt->internal = 0;
            return exec_result(stmt, answered);
        }
    }
    if (rewrite) {
        rc = zpi_exec_c2p_opt(stmt, stmt->sql, svr_index, op);
        if (rc != kPlainRoad) {
            const zpi_diag_rec* first =
                stmt->diag.count > 0 ? zpi_get_diag_nth_rec(&stmt->diag, 1) : nullptr;
            if (rc >= 0 || (first != nullptr && first->code == ZPI_ENET)) {
                stmt->internal = 0;
                return exec_result(stmt, rc);
            }
        }
        zpi_diag_clear(&stmt->diag);
    }
    msgbuf* buf = zpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        stmt->internal = 0;
        return zpi_stmt_add_err(stmt, ZPI_E_OUT_OF_MEMORY);
    }
    if (zpi_req_prepare(stmt, buf, stmt->sql, 1) < 0) {
        end_request(stmt, buf);
        stmt->internal = 0;
        return ZSQL_ERROR;
    }
    if (svr_index >= 0)
        buf->svr_index = svr_index;
    rc = send_and_read(stmt, buf, op);
    if (rc != ZSQL_STILL_EXECUTING)
        end_request(stmt, buf);
    stmt->internal = 0;
    return exec_result(stmt, rc);
}

#define EXEC_ARGS ZPI_TRC_ARG("zhstmt", "%p")
#define EXEC_DIRECT_ARGS ZPI_TRC_ARG("zhstmt", "%p") ZPI_TRC_ARG("szbyte*", "%s")

zreturn zpi_exec(zhstmt stmt)
{
    const zreturn rc = ZPI_STMT_TRACED("zpi_exec", EXEC_ARGS, zpi_exec_inner(stmt), stmt);
    if (zpi_trace_is_on()) {
        const auto* s = static_cast<const zpi_stmt*>(stmt);
        zpi_trace("exec_id: %d\n", valid_stmt(s) ? s->diag.exec_id : -1);
    }
    return rc;
}

zreturn zpi_exec_direct(zhstmt stmt, szbyte* sql)
{
    return ZPI_STMT_TRACED("zpi_exec_direct", EXEC_DIRECT_ARGS,
                           zpi_exec_direct_inner(stmt, sql, 0, -1, 2), stmt,
                           sql != nullptr ? sql : "NULL");
}

zreturn zpi_exec_direct_catalog(zhstmt stmt, szbyte* sql)
{
    return ZPI_STMT_TRACED("zpi_exec_direct2", EXEC_DIRECT_ARGS,
                           zpi_exec_direct_inner(stmt, sql, 1, 0, 0), stmt,
                           sql != nullptr ? sql : "NULL");
}

zreturn zpi_exec_direct_catalog_async(zhstmt stmt, szbyte* sql, szint4 op)
{
    return ZPI_STMT_TRACED("zpi_exec_direct_async", EXEC_DIRECT_ARGS,
                           zpi_exec_direct_inner(stmt, sql, 1, 0, op), stmt,
                           sql != nullptr ? sql : "NULL");
}

int32_t zpi_exec_send_read(zpi_stmt* stmt, msgbuf* buf) { return send_and_read(stmt, buf, 0); }

int32_t zpi_exec_result(zpi_stmt* stmt, int32_t rc) { return exec_result(stmt, rc); }

zreturn zpi_exec_add_batch(void) { return ZSQL_ERROR; }

zreturn zpi_exec_batch(void) { return ZSQL_ERROR; }

}  // extern "C"

#undef EXEC_ARGS
#undef EXEC_DIRECT_ARGS
