/* Connection attributes whose change acts on the server or on the
   connection's statements (access mode, autocommit, isolation level, code
   page, the liveness probe), and the two helpers that commit and rollback
   share with them: sending an isolation level, and closing cursors after a
   rollback. */
#include "client/zpi_attr.h"
#include "client/zpi_con.h"
#include "client/zpi_con_sql.h"
#include "client/zpi_diag.h"
#include "client/zpi_msg.h"
#include "client/zpi_rw_syn.h"
#include "client/zpi_stmt.h"
#include "os/interlock.h"
#include "os/mutex.h"
#include "protocol/simple_cmds.h"

namespace {

constexpr int32_t kIsoSerializable = 3;

bool succeeded(int32_t rt) { return rt == ZSQL_SUCCESS || rt == ZSQL_SUCCESS_WITH_INFO; }

/* The isolation level on the standby as well; a refusal there keeps the
   connection's requests on the primary. */
int32_t iso_on_standby(zpi_con* con, msgbuf* buf, int32_t level)
{
    if (level == kIsoSerializable) {
        if (con->trx_clean)
            os_interlock_set(&con->svr_index, ZPI_SVR_PRIMARY);
        con->primary_pinned = 0;
        return ZSQL_SUCCESS;
    }
    int32_t accepted = 0;
    if (zpi_rw_syn_simple_op(con, &con->diag, buf, &accepted) != 0)
        return ZSQL_ERROR;
    con->primary_pinned = accepted ? 0 : 1;
    return ZSQL_SUCCESS;
}

}  // namespace

zreturn zpi_attr_con_access_mode(zpi_con* con, int32_t mode)
{
    zpi_key_info& key = con->primary->key;
    if (!con->logged_in) {
        key.access_mode = static_cast<uint8_t>(mode);
        return ZSQL_SUCCESS;
    }
    if (key.access_mode == mode)
        return ZSQL_SUCCESS;
    const zreturn rc = zpi_con_set_readonly(con, mode);
    if (succeeded(rc))
        key.access_mode = static_cast<uint8_t>(mode);
    return rc;
}

zreturn zpi_attr_con_autocommit(zpi_con* con, int32_t on)
{
    if (on == 0) {
        if (con->autocommit) {
            con->autocommit = 0;
            con->trx_clean = 1;
        }
        return ZSQL_SUCCESS;
    }
    if (con->global_trx)
        return zpi_attr_con_fail(con, ZPI_EATTR_XA_AUTOCOMMIT);
    if (con->autocommit)
        return ZSQL_SUCCESS;
    if (con->logged_in && !succeeded(zpi_commit_inner(con))) {
        /* The open work is neither committed nor rolled back: switching
           autocommit on would hide it, so the mode stays manual. */
        return zpi_attr_con_fail(con, ZPI_EATTR_TRX_UNKNOWN);
    }
    con->autocommit = 1;
    con->trx_clean = 1;
    return ZSQL_SUCCESS;
}

zreturn zpi_attr_con_isolation(zpi_con* con, int32_t level)
{
    zpi_key_info& key = con->primary->key;
    if (key.iso_level == level)
        return ZSQL_SUCCESS;
    if (!con->logged_in) {
        key.iso_level = level;
        return ZSQL_SUCCESS;
    }
    const int32_t rt = zpi_set_con_iso(con, level);
    if (!succeeded(rt))
        return ZSQL_ERROR;
    key.iso_level = level;
    return rt;
}

zreturn zpi_attr_con_dead(zpi_con* con, void* val, int32_t* val_len)
{
    int32_t dead = 1;
    if (con->logged_in && con->primary->port != nullptr) {
        const bool old_primary = con->primary->key.svr_version_no < ZPI_ATTR_DEAD_CHECK_MIN_VERSION;
        const bool old_standby = con->standby_active && con->standby != nullptr &&
                                 con->standby->key.svr_version_no < ZPI_ATTR_DEAD_CHECK_MIN_VERSION;
        if (old_primary || old_standby)
            return zpi_attr_con_fail(con, ZPI_EATTR_NOT_IMPL);
        dead = zpi_con_is_active(con) ? 0 : 1;
    }
    zpi_attr_put_num(val, 4, dead, val_len);
    return ZSQL_SUCCESS;
}

void zpi_attr_con_stmts_code(zpi_con* con, int32_t code)
{
    os_mutex2_enter(&con->list_mutex);
    for (zpi_stmt* stmt = con->stmts.first; stmt != nullptr; stmt = stmt->next)
        stmt->code_page = code;
    os_mutex2_exit(&con->list_mutex);
}

extern "C" {

int32_t zpi_set_con_iso(zpi_con* con, int32_t level)
{
    msgbuf* buf = zpi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return zpi_attr_con_fail(con, ZPI_EOUT_OF_MEMORY);
    int32_t rc = zpi_req_sessiso(buf, static_cast<uint32_t>(level));
    if (rc == 0) {
        buf->svr_index = ZPI_SVR_PRIMARY;
        rc = zpi_msg(con, buf);
    }
    if (rc < 0) {
        zpi_release_con_msgbuf(con, buf);
        return zpi_attr_con_fail(con, rc);
    }
    int32_t rt = zpi_resp_nsimple(&con->diag, buf, &con->cnvt_info);
    if (succeeded(rt) && con->standby_active)
        rt = iso_on_standby(con, buf, level);
    zpi_release_con_msgbuf(con, buf);
    return rt;
}

void zpi_set_after_commit_rollback(zpi_con* con, int32_t kind)
{
    if (kind != 1 || con->cursor_rollback != 1)
        return;
    os_mutex2_enter(&con->list_mutex);
    for (zpi_stmt* stmt = con->stmts.first; stmt != nullptr; stmt = stmt->next)
        stmt_reset_for_rollback(stmt);
    os_mutex2_exit(&con->list_mutex);
}

}  // extern "C"
