/* PRE-EXECUTE: the parameter count in the header and the descriptions the
   execute request would carry, with no rows. The answer is a plain one. */
#include "statement/zpi_pre_exec.h"

#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_stmt.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_write.h"
#include "statement/zpi_exec_req.h"

int32_t zpi_req_pre_exec(msgbuf* msg, zpi_stmt* stmt)
{
    msgbuf_reset(msg);
    msgbuf_set_stmt(msg, stmt);
    msgbuf_set_ncmd(msg, CMD_PRE_EXEC);
    msg_put_u16(msgbuf_req_hdr(msg) + MSG_PRE_EXEC_COUNT, zpi_get_all_param_count(stmt));
    int32_t rc = zpi_fill_param_info_if_necessary(msg, stmt);
    if (rc >= 0 && msgbuf_status(msg) != 0)
        rc = msgbuf_status(msg);
    if (rc < 0) {
        const zpi_cnvt_info& c = stmt->con->cnvt_info;
        zpi_diag_add_rec(&stmt->diag, rc, -1, -1, nullptr, c.lang_id, c.client_code);
        return -1;
    }
    msgbuf_set_nlen(msg);
    return 0;
}
