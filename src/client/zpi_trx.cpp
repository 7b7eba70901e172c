/* The connection calls that are not login: commit and rollback (also for
   every connection of an environment), breaking a connection, probing a
   server or a session for life, and logout with the release of everything
   the connection owns. */
#include <cstring>

#include "client/api_trace.h"
#include "client/client_local.h"
#include "client/zpi_attr.h"
#include "client/mem_mgmt.h"
#include "client/zpi_con.h"
#include "client/zpi_dtfmt.h"
#include "client/zpi_failover.h"
#include "client/zpi_handle.h"
#include "client/zpi_list.h"
#include "client/zpi_msg.h"
#include "client/zpi_stmt.h"
#include "client/zpi_svr_list.h"
#include "protocol/msg_hdr.h"
#include "protocol/simple_cmds.h"

namespace {

using ziz_client::ERR_FUNC_SEQUENCE;
using ziz_client::ERR_NOT_OPEN;

// Both codes are used in this file only by zpi_end_tran: the first for an operation that is
// neither commit nor rollback, the second when connections of an environment failed to end their
// transaction.
constexpr int32_t ERR_INVALID_OP = -70021;
constexpr int32_t ERR_TRX_UNKNOWN = -70022;
constexpr uint32_t PROBE_CONNECT_MS = 2000;
constexpr int32_t AFTER_COMMIT = 0;
constexpr int32_t AFTER_ROLLBACK = 1;

/* Commit and rollback differ only in the command, the reader and the
   after-step. */
zreturn end_trx(zhcon hcon, uint16_t cmd, int32_t kind)
{
    zpi_con* con = nullptr;
    // The begin call empties the diagnostic area and refuses a connection with an asynchronous
    // call pending, so records added further down belong to this call alone.
    if (const zreturn rt = zpi_con_call_begin(hcon, &con); rt != ZSQL_SUCCESS)
        return rt;
    // Both flags are needed: a connection broken by zpi_kill_con is still logged in but no longer
    // alive.
    if (!con->logged_in || !con->alive) {
        zpi_con_diag_add(con, ERR_NOT_OPEN, nullptr);
        return ZSQL_ERROR;
    }
    // Nothing is sent when there is nothing to end. After a successful commit trx_open is 0 and
    // trx_clean is 1, so a second commit straight after it returns here without a round trip. A
    // global transaction rules the shortcut out, whatever the other flags say. The after-step
    // still runs, as it does after a real commit.
    if (!con->global_trx && !con->trx_open && (con->autocommit || con->trx_clean)) {
        zpi_set_after_commit_rollback(con, kind);
        return ZSQL_SUCCESS;
    }
    msgbuf* buf = zpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        zpi_con_diag_add(con, ZPI_EOUT_OF_MEMORY, nullptr);
        return ZSQL_ERROR;
    }
    int32_t rt = zpi_req_nsimple(buf, cmd, nullptr);
    if (rt != 0 && rt != 1) {
        zpi_release_con_msgbuf(con, buf);
        return rt;
    }
    rt = zpi_msg(con, buf);
    // A negative result means that there is no reply to read, so the record is added here and the
    // reader is not called.
    if (rt < 0) {
        zpi_con_diag_add(con, rt, nullptr);
        zpi_release_con_msgbuf(con, buf);
        return ZSQL_ERROR;
    }
    // The buffer goes back before the result is tested, so the failing and the good path both
    // release it exactly once.
    rt = kind == AFTER_COMMIT ? zpi_resp_commit(con, buf) : zpi_resp_rollback(con, buf);
    zpi_release_con_msgbuf(con, buf);
    if (rt != 0 && rt != 1)
        return rt;
    // The local state changes only after the server's reply was read as good. A failed commit
    // leaves trx_open and trx_clean as they were, and the next call judges the shortcut by the old
    // state. Setting the flags earlier could make that call report success without asking the
    // server.
    zpi_set_after_commit_rollback(con, kind);
    con->trx_open = 0;
    con->trx_clean = 1;
    return rt;
}

/* Marked dead with its statements invalid; it stays logged in until the
   application logs out. */
zreturn kill_con(zhcon hcon)
{
    // The handle test and the clearing are done here instead of through zpi_con_call_begin, so a
    // pending asynchronous call does not keep the connection from being broken.
    if (!hhead_magic_valid(hcon, ZSQL_HANDLE_DBC))
        return ZSQL_INVALID_HANDLE;
    auto* con = static_cast<zpi_con*>(hcon);
    zpi_con_diag_clear(con);
    if (!con->logged_in) {
        zpi_con_diag_add(con, ERR_NOT_OPEN, nullptr);
        return ZSQL_ERROR;
    }
    zpi_disconn(con);
    return ZSQL_SUCCESS;
}

}  // namespace

/* The area's own calls take the connection's list lock. */
void zpi_con_diag_clear(zpi_con* con) { zpi_diag_clear(&con->diag); }

// The record takes its language and code page from the connection's conversion data, so callers
// pass only the code and, where they have one, a text.
void zpi_con_diag_add(zpi_con* con, int32_t code, const char* text)
{
    zpi_diag_add_rec(&con->diag, code, -1, -1, text, con->cnvt_info.lang_id,
                     con->cnvt_info.client_code);
}

// Common entry of the calls on a connection. On an invalid handle *con is left untouched, so a
// caller may use it only after ZSQL_SUCCESS.
zreturn zpi_con_call_begin(zhcon handle, zpi_con** con)
{
    if (!hhead_magic_valid(handle, ZSQL_HANDLE_DBC))
        return ZSQL_INVALID_HANDLE;
    *con = static_cast<zpi_con*>(handle);
    // Cleared before the sequence test, so that ERR_FUNC_SEQUENCE is then the only record in the
    // area.
    zpi_con_diag_clear(*con);
    if ((*con)->async_pending) {
        zpi_con_diag_add(*con, ERR_FUNC_SEQUENCE, nullptr);
        return ZSQL_ERROR;
    }
    return ZSQL_SUCCESS;
}

extern "C" {

// The inner form does the work without tracing; zpi_commit below hands it to zpi_trace_call1.
zreturn zpi_commit_inner(zhcon con) { return end_trx(con, CMD_COMMIT, AFTER_COMMIT); }

zreturn zpi_rollback_inner(zhcon con) { return end_trx(con, CMD_ROLLBACK, AFTER_ROLLBACK); }

zreturn zpi_commit(zhcon con) { return zpi_trace_call1("zpi_commit", "zhcon", con, zpi_commit_inner); }

zreturn zpi_rollback(zhcon con)
{
    return zpi_trace_call1("zpi_rollback", "zhcon", con, zpi_rollback_inner);
}

zreturn zpi_kill_con(zhcon con) { return zpi_trace_call1("zpi_kill_con", "zhcon", con, kill_con); }

// Resolves the name to a list of addresses and tries them in order until one accepts a connection.
// Returns 1 for that and 0 for everything else, a NULL name or a failed resolve included. Each try
// may wait PROBE_CONNECT_MS, so three silent addresses can take about six seconds.
szint4 zpi_server_is_alive(const szbyte* server, uzint2 port)
{
    // A NULL name is traced as empty text, because passing NULL for %s is undefined.
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_ENTER("zpi_server_is_alive") ZPI_TRC_ARG("szbyte*", "%s")
                      ZPI_TRC_ARG("uzint2", "%u"),
                  server != nullptr ? server : "", static_cast<unsigned>(port));
    int32_t alive = 0;
    zpi_ip_lst list;
    memset(&list, 0, sizeof list);
    zpi_reset_con_svc(&list);
    os_rwlock* token = nullptr;
    conf_svc_node* node = nullptr;
    if (server != nullptr &&
        zpi_resolve_svc_name(&list, server, port, &token, &node) == ZPI_DIAG_CODE_EMPTY) {
        // A successful resolve returns with this read lock held. It is released before the loop,
        // which works on the local list, so no slow connect runs under the lock.
        zpi_rw_unlock_r(token);
        const zpi_ip_set& set = list.servers;
        for (uint32_t i = 0; i < set.count && !alive; i++) {
            const zpi_ip_info& ip = set.ips[i];
            comm_port cport;
            comm_port_init(&cport);
            cport.connect_timeout = PROBE_CONNECT_MS;
            // Here a result other than 0 means connected. Only then is there something to
            // disconnect, while the deinit below runs for every port that was initialised.
            if (comm_server_connect_port(nullptr, &cport, ip.host, ip.port) != 0) {
                comm_server_disconnect_port(&cport);
                alive = 1;
            }
            comm_port_deinit(nullptr, &cport);
        }
    }
    zpi_reset_con_svc(&list);
    if (zpi_trace_is_on())
        zpi_trace("EXIT zpi_server_is_alive with return (%d)\n" ZPI_TRC_ARG("szbyte*", "%s")
                      ZPI_TRC_ARG("uzint2", "%u"),
                  alive, server != nullptr ? server : "", static_cast<unsigned>(port));
    return alive;
}

namespace {

// Asks the server with a CMD_ALIVE round trip. Each failure, an invalid handle too, is plainly 0,
// and this function adds no record to the diagnostic area.
int32_t con_is_active(zhcon hcon)
{
    if (!hhead_magic_valid(hcon, ZSQL_HANDLE_DBC))
        return 0;
    auto* con = static_cast<zpi_con*>(hcon);
    if (!con->logged_in || !con->alive)
        return 0;
    msgbuf* buf = zpi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return 0;
    int32_t rt = zpi_req_nsimple(buf, CMD_ALIVE, nullptr);
    if (rt == 0)
        rt = zpi_msg_without_switch(con, buf, ZPI_SVR_PRIMARY);
    zpi_release_con_msgbuf(con, buf);
    return rt >= 0 ? 1 : 0;
}

}  // namespace

szint4 zpi_con_is_active(zhcon hcon)
{
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_ENTER("zpi_con_is_active") ZPI_TRC_ARG("zhcon", "%p"), hcon);
    const int32_t active = con_is_active(hcon);
    if (zpi_trace_is_on())
        zpi_trace("EXIT zpi_con_is_active with return (%d)\n" ZPI_TRC_ARG("zhcon", "%p"), active,
                  hcon);
    return active;
}

// Best effort: without a buffer nothing is sent, and the result of the message is ignored, because
// the caller releases the connection either way.
void zpi_logout_low(zpi_con* con)
{
    msgbuf* buf = zpi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return;
    if (zpi_req_nsimple(buf, CMD_LOGOUT, nullptr) == 0) {
        buf->svr_index = ZPI_SVR_PRIMARY;
        /* The IPC transport puts the header alone into its shared area;
           the used lengths stay those of the header. */
        buf->hdr_only = 1;
        zpi_msg(con, buf);
    }
    zpi_release_con_msgbuf(con, buf);
}

zreturn zpi_logout_inner(zhcon hcon)
{
    zpi_con* con = nullptr;
    if (const zreturn rt = zpi_con_call_begin(hcon, &con); rt != ZSQL_SUCCESS)
        return rt;
    // Only the login is tested, not alive, so a connection that was broken can still be logged out
    // and its resources released.
    if (!con->logged_in) {
        zpi_con_diag_add(con, ERR_NOT_OPEN, nullptr);
        return ZSQL_ERROR;
    }
    // Only the IPC protocol sends a logout message. It must go out before the steps below mark the
    // port dead and free the servers.
    if (con->protocol_type == ZPI_PROTOCOL_IPC && con->alive)
        zpi_logout_low(con);
    /* Closing the session frees the server statements: none is freed on
       its own. */
    zpi_free_con_children(con);
    zpi_destroy_all_sync_tsk(con);
    zpi_set_port_alive_false(con);
    zpi_free_con_svr(con, 1);
    zpi_set_con_logout(con);
    return ZSQL_SUCCESS;
}

zreturn zpi_logout(zhcon con) { return zpi_trace_call1("zpi_logout", "zhcon", con, zpi_logout_inner); }

// Ends the transaction of one connection, or of every connection of an environment. A NULL handle,
// another handle type or a wrong magic ends in ZSQL_INVALID_HANDLE without a record, since there
// is no valid area to write to.
zreturn zpi_end_tran(szint2 hndl_type, zhandle hndl, szint2 type)
{
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_ENTER("zpi_end_tran") ZPI_TRC_ARG("szint2", "%d(%s)")
                      ZPI_TRC_ARG("zhandle", "%p") ZPI_TRC_ARG("szint2", "%d(%s)"),
                  hndl_type, zpi_trc_get_hndl_type(hndl_type), hndl, type,
                  zpi_trc_get_type(type));
    zreturn rt = ZSQL_INVALID_HANDLE;
    if (hndl == nullptr) {
        rt = ZSQL_INVALID_HANDLE;
    } else if (hndl_type == ZSQL_HANDLE_DBC) {
        if (!hhead_magic_valid(hndl, ZSQL_HANDLE_DBC)) {
            rt = ZSQL_INVALID_HANDLE;
        } else if (type == ZSQL_COMMIT) {
            rt = zpi_commit(hndl);
        } else if (type == ZSQL_ROLLBACK) {
            rt = zpi_rollback(hndl);
        } else {
            // Neither zpi_commit nor zpi_rollback runs on this path, so the area has to be cleared
            // here. The magic test above makes the cast valid.
            zpi_con_diag_clear(static_cast<zpi_con*>(hndl));
            zpi_con_diag_add(static_cast<zpi_con*>(hndl), ERR_INVALID_OP, nullptr);
            rt = ZSQL_ERROR;
        }
    } else if (hndl_type == ZSQL_HANDLE_ENV && hhead_magic_valid(hndl, ZSQL_HANDLE_ENV)) {
        auto* env = static_cast<zpi_env*>(hndl);
        zpi_diag_clear(&env->diag);
        auto env_diag = [env](int32_t code) {
            zpi_diag_add_rec(&env->diag, code, -1, -1, nullptr, env->lang_id, env->local_code);
        };
        if (type != ZSQL_COMMIT && type != ZSQL_ROLLBACK) {
            env_diag(ERR_INVALID_OP);
            rt = ZSQL_ERROR;
        } else {
            // Held over the whole walk of the connection list, round trips included, so a slow
            // server also delays other users of this mutex.
            os_mutex2_enter(&env->mutex);
            int32_t total = 0;
            int32_t failed = 0;
            zreturn last = ZSQL_SUCCESS;
            for (zpi_con* con = env->cons.first; con != nullptr; con = con->env_next) {
                // Each connection keeps the records of its own failure; the environment gets only
                // the summary below. A connection that is not logged in returns an error and
                // counts as failed.
                last = type == ZSQL_COMMIT ? zpi_commit(con) : zpi_rollback(con);
                total++;
                if (last != ZSQL_SUCCESS && last != ZSQL_SUCCESS_WITH_INFO)
                    failed++;
            }
            os_mutex2_exit(&env->mutex);
            // With three connections of which one fails, failed is 1 and total 3, which gives
            // ZSQL_SUCCESS_WITH_INFO; with three failures it is ZSQL_ERROR. An environment without
            // connections has 0 equal to 0 and also takes the error branch.
            if (failed == total) {
                env_diag(ERR_TRX_UNKNOWN);
                rt = ZSQL_ERROR;
            } else if (failed > 0) {
                env_diag(ERR_TRX_UNKNOWN);
                rt = ZSQL_SUCCESS_WITH_INFO;
            } else {
                rt = last;
            }
        }
    }
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_EXIT("zpi_end_tran") ZPI_TRC_ARG("szint2", "%d(%s)")
                      ZPI_TRC_ARG("zhandle", "%p") ZPI_TRC_ARG("szint2", "%d(%s)"),
                  rt, hndl_type, zpi_trc_get_hndl_type(hndl_type), hndl, type,
                  zpi_trc_get_type(type));
    return rt;
}

}  // extern "C"
