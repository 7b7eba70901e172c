/* Resending a header-only request (an isolation level, for one) to the
   other server of a read-write separated connection. A refusal there is
   not the caller's failure: the caller learns of it through the accepted
   flag and keeps the connection on the primary. */
#include "client/zpi_rw_syn.h"

#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_msg.h"
#include "protocol/msg_write.h"
#include "protocol/simple_cmds.h"

int32_t zpi_rw_syn_simple_op(zpi_con* con, zpi_diag* diag, msgbuf* buf, int32_t* accepted)
{
    *accepted = 1;
    zpi_diag_clear(diag);
    msgbuf_switch_comm_svr(buf);
    const int32_t rc = zpi_msg_without_rw_switch(con, buf);
    if (rc < 0) {
        zpi_diag_add_rec(diag, rc, -1, -1, nullptr, con->cnvt_info.lang_id,
                         con->cnvt_info.client_code);
        return -1;
    }
    if (zpi_resp_nsimple(diag, buf, &con->cnvt_info) != 0) {
        zpi_diag_clear(diag);
        *accepted = 0;
    }
    return 0;
}
