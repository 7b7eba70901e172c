/* FETCH requests and row-buffer answers. */
#include "protocol/msg_fetch.h"

#include "client/zpi_con.h"
#include "client/zpi_stmt.h"
#include "protocol/msg_err.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_validate.h"
#include "protocol/msg_write.h"

// The request has no body: the position, the count and the package size all go into header fields
// at 20, 28 and 38. The length is set last, after the fields are in place.
int32_t zpi_req_fetch(zpi_stmt* stmt, int64_t first_row, int64_t count, msgbuf* buf)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, stmt);
    msgbuf_set_ncmd(buf, CMD_FETCH);
    uint8_t* hdr = msgbuf_req_hdr(buf);
    msg_put_u64(hdr + MSG_FETCH_POS, static_cast<uint64_t>(first_row));
    msg_put_u64(hdr + MSG_FETCH_COUNT, static_cast<uint64_t>(count));
    msg_put_u32(hdr + MSG_FETCH_PKG, stmt->fetch_pkg_size);
    msgbuf_set_nlen(buf);
    return msgbuf_status(buf);
}

// *rows_out stays 0 on every path except a completed fill, so the caller need not tell an error
// from an empty block to read it.
int32_t zpi_resp_fetch(zpi_stmt* stmt, int64_t first_row, msgbuf* buf, int64_t* rows_out)
{
    *rows_out = 0;
    const uint32_t received = buf->recv_len;
    const zpi_cnvt_info* cnvt = &stmt->con->cnvt_info;
    if (received < MSG_HDR_SIZE) {
        zpi_diag_add_rec(&stmt->diag, ZPI_EINVALID_MSG, -1, -1, nullptr, cnvt->lang_id,
                         cnvt->client_code);
        return -1;
    }
    const uint8_t* ans = buf->recv;
    const int32_t code = msg_hdr_rcode(ans);
    const int64_t total = static_cast<int64_t>(msg_get_u64(ans + MSG_FETCH_ANS_TOTAL));
    // This code is itself negative, so it must be tested before the general error branch, which
    // would otherwise record the end of the rows as a server error.
    if (code == MSG_FETCH_NO_MORE) {
        zpi_set_stmt_cursor_total_rows(stmt, total);
        return 100;
    }
    int32_t result = 0;
    if (code < 0)
        return zpi_resp_rcode(&stmt->diag, buf, cnvt);
    // Code 121 passes without a record. Another valid warning code is recorded and turns the
    // result into 1, but the rows are still read.
    if (code != 121 && zpi_is_valid_warn_code(code)) {
        zpi_diag_add_rec(&stmt->diag, code, -1, -1, nullptr, cnvt->lang_id, cnvt->client_code);
        result = 1;
    }
    const uint32_t rows = msg_get_u32(ans + MSG_FETCH_ANS_ROWS);
    /* The body is what arrived behind the header, never more than its
       stated length. */
    uint32_t body_len = static_cast<uint32_t>(msg_hdr_blen(ans) < 0 ? 0 : msg_hdr_blen(ans));
    if (body_len > received - MSG_HDR_SIZE)
        body_len = received - MSG_HDR_SIZE;
    const int32_t rc = zpi_fill_cursor(stmt, first_row, rows, ans + MSG_HDR_SIZE, body_len);
    // A failed fill returns its own code in place of the warning result, and leaves the cursor's
    // total unchanged.
    if (rc != 70000)
        return rc;
    *rows_out = rows;
    zpi_set_stmt_cursor_total_rows(stmt, total);
    return result;
}

int32_t zpi_validate_fetch(msgbuf* buf)
{
    const uint8_t* ans = buf->recv;
    const int32_t code = msg_hdr_rcode(ans);
    if (code == MSG_FETCH_NO_MORE)
        return ZPI_MSG_VALID;
    if (code < 0)
        return zpi_validate_nsimple(buf);
    const uint8_t form = buf->stmt != nullptr ? buf->stmt->result_form : 0;
    if (form == 2)
        return zpi_validate_resp_rs_bdta_data(buf->stmt, ans + MSG_HDR_SIZE,
                                              buf->recv_len - MSG_HDR_SIZE, MSG_HDR_SIZE,
                                              buf->recv_len - MSG_HDR_SIZE);
    // A successful answer must carry at least one row, because the end of the rows has its own
    // code, accepted above.
    if (msg_get_u32(ans + MSG_FETCH_ANS_ROWS) == 0)
        return ZPI_EINVALID_MSG;
    return static_cast<uint64_t>(msg_hdr_blen(ans)) + MSG_HDR_SIZE == buf->recv_len
               ? ZPI_MSG_VALID
               : ZPI_EINVALID_MSG;
}
