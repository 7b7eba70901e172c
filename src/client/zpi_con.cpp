/* The connection record's life: built when the handle is allocated, reset
   when a pooled connection is handed out again, marked logged in and out,
   and torn down before the handle is freed. Also the connection's pool of
   message buffers and its server sessions with their login keys. */
#include "client/zpi_con.h"

#include <string.h>

#include "base/code_page_ids.h"
#include "client/client_local.h"
#include "client/mem_mgmt.h"
#include "client/zpi_con_conf.h"
#include "client/zpi_dtfmt.h"
#include "client/zpi_handle.h"
#include "client/zpi_list.h"
#include "client/zpi_msg.h"
#include "client/zpi_port.h"
#include "client/zpi_stmt.h"
#include "client/zpi_rs_cache.h"
#include "client/zpi_svr_list.h"
#include "common/msg_lang.h"
#include "net/local_addr.h"
#include "os/interlock.h"
#include "scalar/code_page.h"

using ziz_client::copy_text;

namespace {

// Reported on the environment when the exchange mutex cannot be created.
constexpr int32_t kInternalError = -70106;

/* The login option text goes back to the inline area, empty. */
void drop_login_opt(zpi_con* con)
{
    // Only a heap area is freed. The null test lets zpi_init_con call this on a freshly zeroed
    // record, where no area has been set yet.
    if (con->login_opt != nullptr && con->login_opt != con->login_opt_inline)
        di_free(&zpi_mem_mgmt, con->login_opt);
    con->login_opt = con->login_opt_inline;
    con->login_opt_cap = ZPI_CON_LOGIN_OPT_INLINE;
    con->login_opt_len = 0;
    con->login_opt_inline[0] = '\0';
}

}  // namespace

// Always leaves out terminated, except for size 0, where nothing can be written.
void zpi_con_os_text_to_env(const char* text, int32_t os_code, int32_t env_code, char* out,
                            size_t size)
{
    if (size == 0)
        return;
    size_t len = strlen(text);
    // The converters need UTF-8 on one side. Equal code pages, or two different ones that are both
    // not UTF-8, have their bytes copied unchanged.
    if (os_code == env_code || (os_code != PG_UTF8 && env_code != PG_UTF8)) {
        copy_text(out, size, text);
        return;
    }
    uint64_t n_chars = 0;
    int64_t n_used = 0;
    int64_t n_written = 0;
    /* A full output or a byte the converter cannot take ends the text at
       the last whole character converted. */
    if (os_code == PG_UTF8)
        zq_UtfToLocal_ex(text, (int64_t)len, env_code, out, (int64_t)size - 1, &n_chars, &n_used,
                         &n_written);
    else
        zq_LocalToUtf_ex(text, (int64_t)len, os_code, out, (int64_t)size - 1, &n_chars, &n_used,
                         &n_written);
    // A count that is negative or leaves no room for the terminator turns the result into an empty
    // string, so the store below stays inside out.
    if (n_written < 0 || (size_t)n_written >= size)
        n_written = 0;
    out[n_written] = '\0';
}

// Takes the client side from the environment, so con->env must be set first. The server code and
// both conversion flags go back to 0, which discards what an earlier login had set.
void zpi_init_con_cnvt_info(zpi_con* con)
{
    zpi_cnvt_info* info = &con->cnvt_info;
    info->client_code = con->env->local_code;
    info->server_code = 0;
    info->lang_id = con->env->lang_id;
    info->dfm_lang_id = con->env->lang_id;
    info->cnvt_to_svr = 0;
    info->cnvt_from_svr = 0;
}

void zpi_init_key_info(zpi_key_info* key)
{
    /* The key holds secrets: explicit_bzero cannot be dropped as a dead
       store. */
    explicit_bzero(key, sizeof *key);
    // These defaults must follow the wipe, which covers the whole structure.
    key->port = ZPI_DEFAULT_PORT;
    key->iso_level = 1;
    key->svr_mode = -1;
    key->svr_stat = -1;
    key->svr_lag = -1;
    key->cpr_mode = zpi_mdl_get_compress_msg() == 1 ? 2 : 0;
}

// Returns 0, or -1 when the exchange mutex cannot be created; in that case the handle magic has
// not been set and the caller only has to free the memory.
int32_t zpi_init_con(zpi_env* env, zpi_con* con)
{
    // Zeroing comes first: the list heads, counters and pointers not named below rely on starting
    // as 0 or null.
    memset(con, 0, sizeof *con);
    con->env = env;
    con->fnum2char_mode = zpi_mdl_get_fnum2char_mode();

    os_interlock_set(&con->svr_index, UINT32_MAX);
    con->primary_share = ZPI_CON_PRIMARY_SHARE;
    con->standby_port = ZPI_NO_PORT;
    zpi_init_con_cnvt_info(con);

    con->separators[0] = '.';
    con->separators[1] = ',';
    con->separators[2] = '\0';
    for (zpi_dtfmt& holder : con->dtfmts)
        zpi_init_dtfmt(&holder);
    zpi_init_rw_lock(&con->fmt_lock);

    con->cursor_rollback = ZPI_CON_CURSOR_ROLLBACK;
    con->stmt_pool_on = 1;
    con->autocommit = 1;
    con->trx_clean = 1;
    con->space_trunc = 1;
    copy_text(con->app_name, sizeof con->app_name, zpi_mdl_get_app_name());
    copy_text(con->os_name, sizeof con->os_name, zpi_mdl_get_os());
    zpi_get_host_name(con->host_name, sizeof con->host_name);
    zpi_init_svc_conf(con);
    zpi_init_svr_ini(con);

    con->row_limit = ZPI_CON_NO_ROW_LIMIT;
    con->task_owner = ZPI_CON_NO_TASK_OWNER;
    drop_login_opt(con);
    zpi_reset_con_svc(&con->svr_lst);

    // The buffer embedded in the record seeds the idle list, so the first exchange needs no
    // allocation. Its origin mark keeps zpi_deinit_con from freeing it as a separate block. No
    // lock is needed, as the record has not been handed out yet.
    msgbuf_init(&con->msg, MSGBUF_ORIGIN_CON);
    ziz_list::append(con->idle_bufs, &con->msg);
    zpi_init_diag(&con->diag, 2, con);

    char err[OS_SHARED_MUTEX_ERR_SIZE];
    if (!di_create_shared_mutex(&zpi_mem_mgmt, &con->exch_mutex, err, sizeof err, __FILE__,
                                __LINE__)) {
        int32_t os_code = PG_UTF8;
        mout_get_os_code(&os_code, nullptr);
        // Conversion to another code page can lengthen the text, hence four times the size of the
        // source.
        char text[OS_SHARED_MUTEX_ERR_SIZE * 4];
        zpi_con_os_text_to_env(err, os_code, env->local_code, text, sizeof text);
        zpi_diag_add_rec(&env->diag, kInternalError, -1, -1, text, env->lang_id,
                         env->local_code);
        /* The caller frees the record without a deinit: release what it
           holds already. */
        zpi_deinit_rw_lock(&con->fmt_lock);
        zpi_deinit_diag(&con->diag);
        return -1;
    }
    // Created only after the step that can fail, so the error path above has no list mutex or
    // events to release.
    di_create_mutex(&zpi_mem_mgmt, &con->list_mutex, __FILE__, __LINE__);
    os_event2_create(&con->failover_event);
    os_event2_reset(&con->failover_event);
    os_event2_create(&con->task_event);
    os_event2_reset(&con->task_event);
    // Set last, so the handle passes a magic check only once its mutexes and events exist.
    hhead_set_magic(con, ZSQL_HANDLE_DBC);
    return 0;
}

// Returns session state to its defaults but keeps the mutexes, events, message buffers, format
// holders, login option area and server sessions, none of which are built again here.
void zpi_reset_con(zpi_con* con)
{
    zpi_diag_clear(&con->diag);
    con->logged_in = 0;
    con->alive = 0;
    // zpi_set_con_login counts up from here, so the first login after a reset is number 1.
    con->login_gen = 0;
    con->con_timeout = 0;
    os_interlock_set(&con->svr_index, 0);
    con->in_failover = 0;
    con->standby_active = 0;
    con->auth_kind = 0;
    con->primary_share = ZPI_CON_PRIMARY_SHARE;
    con->trx_open = 0;
    con->autocommit = 1;
    con->trx_clean = 1;
    con->login_ans_flag1 = 0;
    con->login_ans_flag2 = 0;
    con->stmt_pool_on = 1;
    con->cursor_rollback = ZPI_CON_CURSOR_ROLLBACK;
    con->global_trx = 0;
    con->space_trunc = 1;
    con->dec_with_zero = 0;
    zpi_init_con_cnvt_info(con);
    zpi_init_svc_conf(con);
    zpi_init_svr_ini(con);
    con->query_timeout = 0;
    con->row_limit = ZPI_CON_NO_ROW_LIMIT;

    con->n_tasks = 0;
    // The heads are overwritten without freeing or unlinking anything and without the list mutex.
    // The caller must have disposed of the children and have the connection to itself.
    con->stmts = {};
    con->pooled_stmts = {};
    con->descs = {};
    con->obj_descs = {};
    con->objs = {};
    con->lobs = {};
    con->bfiles = {};
}

// Releases what the record holds but not the record's own memory. No exchange may be running,
// since only idle message buffers are collected and one still on the busy list would be missed.
void zpi_deinit_con(zpi_con* con)
{
    /* Locators can outlive a login: whatever children are left go with
       the connection. */
    zpi_free_con_children(con);
    os_mutex2_enter_inline(&con->list_mutex);
    while (con->idle_bufs.first != nullptr) {
        msgbuf* buf = con->idle_bufs.first;
        ziz_list::unlink(con->idle_bufs, buf);
        // The tail is released for each buffer, but the buffer itself only if it came from the
        // heap; con->msg is part of the connection record.
        msgbuf_free_tail(buf);
        if (buf->origin == MSGBUF_ORIGIN_SPARE)
            di_free(&zpi_mem_mgmt, buf);
    }
    os_mutex2_exit_inline(&con->list_mutex);

    drop_login_opt(con);
    for (zpi_dtfmt& holder : con->dtfmts)
        zpi_deinit_dtfmt(&holder);
    zpi_deinit_rw_lock(&con->fmt_lock);
    zpi_reset_con_svc(&con->svr_lst);
    zpi_free_con_svc_info(con);
    zpi_deinit_diag(&con->diag);
    // Passing 0 gives up the primary session record too, and with it the login key.
    zpi_free_con_svr(con, 0);
    hhead_bzero(con);

    // The list mutex goes this late because draining the buffers above still locks it.
    di_free_mutex(&zpi_mem_mgmt, &con->list_mutex);
    di_free_shared_mutex(&zpi_mem_mgmt, &con->exch_mutex);
    os_event2_free(&con->failover_event);
    os_event2_free(&con->task_event);
}

// Moves an idle buffer to the busy list, or adds a new one to the pool when none is idle. Null
// means out of memory and no diagnostic has been recorded: that is left to the caller, who must
// also return the buffer through zpi_release_con_msgbuf.
msgbuf* zpi_alloc_con_msgbuf(zpi_con* con)
{
    os_mutex2_enter_inline(&con->list_mutex);
    msgbuf* buf = con->idle_bufs.first;
    if (buf != nullptr) {
        ziz_list::unlink(con->idle_bufs, buf);
    } else {
        buf = static_cast<msgbuf*>(di_malloc(&zpi_mem_mgmt, sizeof(msgbuf), __FILE__, __LINE__));
        if (buf == nullptr) {
            os_mutex2_exit_inline(&con->list_mutex);
            return nullptr;
        }
        msgbuf_init(buf, MSGBUF_ORIGIN_SPARE);
    }
    ziz_list::append(con->busy_bufs, buf);
    os_mutex2_exit_inline(&con->list_mutex);
    return buf;
}

void zpi_release_con_msgbuf(zpi_con* con, msgbuf* buf)
{
    // Reset while the caller still owns the buffer: once it is on the idle list another thread may
    // take it, and doing this outside the lock keeps the mutex hold short.
    msgbuf_reset(buf);
    os_mutex2_enter_inline(&con->list_mutex);
    ziz_list::unlink(con->busy_bufs, buf);
    ziz_list::append(con->idle_bufs, buf);
    os_mutex2_exit_inline(&con->list_mutex);
}

void zpi_set_con_login(zpi_con* con)
{
    // The three fields change together under the exchange mutex, so a thread holding it sees
    // either the old login state or the new one. The generation differs from that of the previous
    // login.
    os_shared_mutex_enter(&con->exch_mutex);
    con->logged_in = 1;
    con->alive = 1;
    con->login_gen++;
    os_shared_mutex_exit(&con->exch_mutex);
}

// Clears what belongs to the login while the record stays usable. The primary session record is
// kept and its port is not closed here; only its key is wiped and set to defaults.
void zpi_set_con_logout(zpi_con* con)
{
    if (con->primary != nullptr)
        zpi_init_key_info(&con->primary->key);
    con->svc_conf_dir[0] = '\0';
    zpi_free_con_svc_info(con);
    zpi_reset_con_svc(&con->svr_lst);

    // The write lock spans both the format text and its holder, so a reader under the lock cannot
    // find one cleared and the other not.
    zpi_rw_lock_w(&con->fmt_lock);
    for (int i = 0; i < ZPI_DTFMT_COUNT; i++) {
        con->sess_info.fmt[i][0] = '\0';
        zpi_clear_dtfmt(&con->dtfmts[i]);
    }
    zpi_rw_unlock_w(&con->fmt_lock);

    con->logged_in = 0;
    con->challenge_pending = 0;
    zpi_reset_svc_conf(con);
}

// Makes room for a login option text of size bytes, terminator included. Growing discards the old
// text instead of copying it, so call this before writing; a size within the current capacity
// leaves the text alone.
int32_t zpi_extend_con_svr_opt(zpi_con* con, uint32_t size)
{
    if (size <= con->login_opt_cap)
        return ZPI_DIAG_CODE_EMPTY;
    drop_login_opt(con);
    auto* area = static_cast<char*>(di_malloc(&zpi_mem_mgmt, size, __FILE__, __LINE__));
    // The inline area is already back in place and empty, so the connection stays consistent after
    // a failed allocation.
    if (area == nullptr)
        return ZPI_EOUT_OF_MEMORY;
    area[0] = '\0';
    con->login_opt = area;
    con->login_opt_cap = size;
    return ZPI_DIAG_CODE_EMPTY;
}

// Closes the primary port in either case; keep_primary decides only whether the session record and
// its key survive. The standby, the read-write separation state and the sync tasks go regardless.
void zpi_free_con_svr(zpi_con* con, int32_t keep_primary)
{
    zpi_con_svr* primary = con->primary;
    if (primary != nullptr) {
        if (primary->port != nullptr) {
            // Disconnecting comes first because it needs the port that the next call tears down.
            comm_server_disconnect_port(&primary->port->port);
            zpi_deinit_comm_port(con, primary);
        }
        if (!keep_primary) {
            zpi_con_svr_free(primary);
            con->primary = nullptr;
        }
    }
    zpi_close_standby(con);
    zpi_clear_rw_run_info(con);
    zpi_destroy_all_sync_tsk(con);
}

void zpi_con_svr_free(zpi_con_svr* svr)
{
    // Freeing does not clear memory, so the login secrets are wiped while the record is still
    // owned.
    explicit_bzero(&svr->key, sizeof svr->key);
    di_free(&zpi_mem_mgmt, svr);
}

// Called at logout and again at teardown; a connection without service information is left as it
// is.
void zpi_free_con_svc_info(zpi_con* con)
{
    zpi_con_svc_info* info = con->svc_info;
    if (info == nullptr)
        return;
    // Detached before its parts are released, so the connection no longer points at a record being
    // taken apart and a repeated call returns at the null test.
    con->svc_info = nullptr;
    if (info->node != nullptr)
        conf_svc_node_free(info->node);
    zpi_mdl_free_key_words_table(info->key_words);
    zpi_rs_cache_destroy(info->rs_cache);
    /* The connection may have taken the service's adapter as its own. */
    if (con->zid_adapt == info->zid_adapt)
        con->zid_adapt = nullptr;
    comm_zid_adapt_free(nullptr, info->zid_adapt);
    di_free(&zpi_mem_mgmt, info);
}
