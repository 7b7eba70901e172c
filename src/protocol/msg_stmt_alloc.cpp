/* The statement allocation exchange. The request is a bare header with its
   flag byte set; the answer carries the new server statement id in the
   statement-id field and the statement's base-name flag. */
#include "protocol/msg_stmt_alloc.h"

#include <cstring>

#include "client/zpi_con.h"
#include "client/zpi_stmt.h"
#include "protocol/msg_err.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_local.h"
#include "protocol/msg_write.h"

namespace {

constexpr int32_t kSuccess = ZPI_DIAG_CODE_EMPTY;
constexpr int32_t kErrSvrVersion = -70030;

using ziz::protocol::kErrGeneral;

int32_t alloc_svr_slot(const msgbuf* buf) { return buf->svr_index != 0 ? 1 : 0; }

}  // namespace

int32_t zpi_req_alloc_stmt(msgbuf* buf)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, nullptr);
    msgbuf_set_ncmd(buf, CMD_STMT_ALLOCATE);
    msg_put_u8(msgbuf_req_hdr(buf) + MSG_ALLOC_STMT_FLAG, 1);
    msgbuf_set_nlen(buf);
    return msgbuf_status(buf);
}

int32_t zpi_resp_alloc_stmt(zpi_stmt* stmt, msgbuf* buf, char* text)
{
    text[0] = '\0';
    if (buf->recv_len < MSG_HDR_SIZE)
        return kErrGeneral;
    const int32_t rcode = msg_hdr_rcode(buf->recv);
    if (rcode < 0) {
        zpi_resp_get_err_msg(buf, &stmt->con->cnvt_info, text);
        return rcode;
    }
    stmt->svr_stmt_id[alloc_svr_slot(buf)] = msg_get_u32(buf->recv + MSG_HDR_STMT_ID);
    stmt->base_name_flag = buf->recv[MSG_ALLOC_STMT_FLAG];
    return kSuccess;
}

int32_t zpi_resp_alloc_stmt_for_rwseparate(zpi_stmt* stmt, msgbuf* buf)
{
    zpi_con* con = stmt->con;
    if (buf->recv_len < MSG_HDR_SIZE) {
        zpi_diag_add_rec(&con->diag, kErrGeneral, -1, -1, nullptr, con->cnvt_info.lang_id,
                         con->cnvt_info.client_code);
        return -1;
    }
    if (msg_hdr_rcode(buf->recv) < 0) {
        zpi_resp_rcode(&con->diag, buf, &con->cnvt_info);
        return -1;
    }
    /* Both servers must describe the statement's columns the same way. */
    if (buf->recv[MSG_ALLOC_STMT_FLAG] != stmt->base_name_flag) {
        zpi_diag_add_rec(&con->diag, kErrSvrVersion, -1, -1, nullptr, con->cnvt_info.lang_id,
                         con->cnvt_info.client_code);
        return -1;
    }
    stmt->svr_stmt_id[alloc_svr_slot(buf)] = msg_get_u32(buf->recv + MSG_HDR_STMT_ID);
    return 0;
}
