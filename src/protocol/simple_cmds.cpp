/* The commands that are a header only, their answers, and the server
   choice that follows the end of a transaction under read-write
   separation. The choice and its counters change outside the connection's
   exchange lock, so only atomic operations touch them. */
#include "protocol/simple_cmds.h"

#include "client/zpi_con.h"
#include "os/interlock.h"
#include "protocol/msg_err.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_write.h"

namespace {

/* Isolation level that keeps every transaction on the primary. */
constexpr int32_t kIsoSerializable = 3;

int32_t resp_trx_end(zpi_con* con, msgbuf* buf)
{
    int32_t rc = zpi_resp_nsimple(&con->diag, buf, &con->cnvt_info);
    zpi_resp_switch_con_svr(con, buf->svr_index, 0);
    return rc;
}

}  // namespace

int32_t zpi_req_nsimple(msgbuf* buf, uint16_t code, zpi_stmt* stmt)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, stmt);
    msgbuf_set_ncmd(buf, code);
    msgbuf_set_nlen(buf);
    return msgbuf_status(buf);
}

int32_t zpi_req_sessiso(msgbuf* buf, uint32_t level)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, nullptr);
    msgbuf_set_ncmd(buf, CMD_SET_SESS_ISO);
    msg_put_u32(msgbuf_req_hdr(buf) + MSG_SESS_ISO_LEVEL, level);
    msgbuf_set_nlen(buf);
    return msgbuf_status(buf);
}

int32_t zpi_resp_nsimple(zpi_diag* diag, msgbuf* buf, const zpi_cnvt_info* cnvt)
{
    if (buf->recv_len < MSG_HDR_SIZE || msg_hdr_rcode(buf->recv) < 0) {
        zpi_resp_rcode(diag, buf, cnvt);
        return -1;
    }
    return 0;
}

int32_t zpi_resp_commit(zpi_con* con, msgbuf* buf)
{
    return resp_trx_end(con, buf);
}

int32_t zpi_resp_rollback(zpi_con* con, msgbuf* buf)
{
    return resp_trx_end(con, buf);
}

int32_t zpi_trx_is_over(uint32_t state)
{
    return state == 0 || state == 32;
}

void zpi_resp_switch_con_svr(zpi_con* con, int32_t svr_index, uint32_t trx_state)
{
    if (con->rw_separate != 1 || !zpi_trx_is_over(trx_state))
        return;
    int32_t share = con->primary_share;
    uint32_t choice;
    if (share >= 100 || (con->primary != nullptr && con->primary->key.iso_level == kIsoSerializable)) {
        choice = ZPI_SVR_PRIMARY;
    } else if (share <= 0) {
        choice = ZPI_SVR_STANDBY;
    } else {
        uint64_t cp;
        uint64_t cs;
        if (svr_index == ZPI_SVR_PRIMARY) {
            cp = os_interlock_inc64(&con->primary_trx_cnt);
            cs = os_interlock_read64(&con->standby_trx_cnt);
        } else {
            cs = os_interlock_inc64(&con->standby_trx_cnt);
            cp = os_interlock_read64(&con->primary_trx_cnt);
        }
        /* share is the part of the transactions that the primary runs */
        choice = (uint64_t)(100 - share) * cp < (uint64_t)share * cs ? ZPI_SVR_PRIMARY
                                                                      : ZPI_SVR_STANDBY;
    }
    os_interlock_set(&con->svr_index, choice);
}
