/* MORE-RESULTS and EXPLAIN answers. A MORE-RESULTS answer starts its body
   with the result-set section (no print text); the previous result set is
   released before the answer is looked at. */
#include "protocol/msg_more.h"

#include "client/mem_mgmt.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_stmt.h"
#include "protocol/msg_err.h"
#include "protocol/msg_exec.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_read.h"
#include "protocol/msg_text.h"
#include "protocol/msg_validate.h"
#include "protocol/msg_write.h"

namespace {

// Builds the request for a statement's next result set, reads its answer, and reads the answer
// that carries a plan text. The readers take the statement kind, column count and row counts from
// the header fields of an execute answer, then go on to the body behind the header; the validators
// check the same fields and body and give back a code. stmt->result_svr links the exchanges: the
// request derives the server index from it, and an answer with columns stores the index back.
constexpr uint16_t kFcodeQuery = 1;
constexpr uint16_t kFcodeCall = 28;
constexpr uint16_t kFcodeExplain = 18;

// The header holds the server's own kind, which has to go through zpi_sqlret2fcode before it can
// be compared with the kFcode values.
uint16_t fcode_of(const uint8_t* ans) { return zpi_sqlret2fcode(msg_get_u16(ans + MSG_EXEC_ANS_KIND)); }

bool result_kind(uint16_t f) { return f == kFcodeQuery || f == kFcodeCall; }

}  // namespace

int32_t zpi_req_more_result(msgbuf* buf, zpi_stmt* stmt, int16_t value)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, stmt);
    msgbuf_set_ncmd(buf, CMD_MORE_RESULT);
    msg_put_u16(msgbuf_req_hdr(buf) + MSG_MORE_VALUE, static_cast<uint16_t>(value));
    msgbuf_set_nlen(buf);
    // The index is 1 only for a positive result_svr; both 0 and the -1 left after the last result
    // set give 0.
    buf->svr_index = stmt->result_svr > 0 ? 1 : 0;
    return msgbuf_status(buf);
}

int32_t zpi_resp_more_result(zpi_stmt* stmt, msgbuf* buf)
{
    const uint8_t* ans = buf->recv;
    const uint32_t len = msg_answer_bound(ans, buf->recv_len);
    zpi_con* con = stmt->con;
    if (stmt->cursor != nullptr)
        zpi_destroy_cursor(&stmt->cursor, stmt->result_form);
    stmt->cursor_open = 0;
    stmt->result_updatable = 0;
    zpi_reset_desc(&stmt->ird);
    if (len < MSG_HDR_SIZE) {
        zpi_diag_add_rec(&stmt->diag, ZPI_EINVALID_MSG, -1, -1, nullptr, con->cnvt_info.lang_id,
                         con->cnvt_info.client_code);
        return -1;
    }
    const uint16_t f = fcode_of(ans);
    // A function code already set is kept, so a caller that wants the one of this answer has to
    // zero it first, as open_rset does in msg_outparam.cpp.
    if (stmt->diag.fcode == 0)
        stmt->diag.fcode = f;
    const int32_t code = msg_hdr_rcode(ans);
    // Tested before zpi_resp_rcode, so the end of the results comes back as ZSQL_NO_DATA and does
    // not go through the return code handling.
    if (code == MSG_MORE_NONE) {
        stmt->last_result = 1;
        // While output is still pending, result_svr has to keep naming the server it comes from.
        if (!stmt->out_pending)
            stmt->result_svr = -1;
        return ZSQL_NO_DATA;
    }
    if (zpi_resp_rcode(&stmt->diag, buf, &con->cnvt_info) < 0)
        return -1;
    stmt->result_updatable = ans[MSG_EXEC_ANS_UPDATABLE];
    stmt->diag.row_count = static_cast<int64_t>(msg_get_u64(ans + MSG_EXEC_ANS_ROWS));
    const uint16_t n_cols = msg_get_u16(ans + MSG_EXEC_ANS_COLS);
    // An answer without columns succeeds with its row count alone; no cursor is set up and
    // result_svr stays as it was.
    if (!result_kind(f) || n_cols == 0)
        return 0;
    stmt->result_svr = buf->svr_index > 0 ? 1 : 0;
    if (zpi_resp_init_cursor(stmt, ans) < 0)
        return -1;
    uint32_t off = MSG_HDR_SIZE;
    return zpi_resp_rs_rowbuf(stmt->result_svr, stmt, ans, len, n_cols,
                              static_cast<int64_t>(msg_get_u64(ans + MSG_EXEC_ANS_ROWS)),
                              msg_get_u32(ans + MSG_EXEC_ANS_N_ROWS), 0, &off);
}

int32_t zpi_resp_get_explain(zpi_stmt* stmt, msgbuf* buf)
{
    const uint8_t* ans = buf->recv;
    const uint32_t len = msg_answer_bound(ans, buf->recv_len);
    zpi_con* con = stmt->con;
    auto invalid = [&] {
        zpi_diag_add_rec(&stmt->diag, ZPI_EINVALID_MSG, -1, -1, nullptr, con->cnvt_info.lang_id,
                         con->cnvt_info.client_code);
        return -1;
    };
    if (len < MSG_HDR_SIZE)
        return invalid();
    stmt->diag.fcode = fcode_of(ans);
    if (msg_hdr_rcode(ans) < 0)
        return zpi_resp_rcode(&stmt->diag, buf, &con->cnvt_info);
    msg_rd rd;
    msg_rd_init(&rd, ans, len, MSG_HDR_SIZE);
    uint32_t n = 0;
    const uint8_t* text = msg_rd_text(&rd, 4, UINT32_MAX, &n);
    if (text == nullptr)
        return invalid();
    // Room for four bytes per unit of n and one more, computed in 64 bits so that it cannot wrap:
    // n = 1073741824 gives 4294967297, above UINT32_MAX, and is handled like a failed allocation.
    const uint64_t size = 4ull * n + 1;
    char* copy = size <= UINT32_MAX
                     ? static_cast<char*>(di_malloc(&zpi_mem_mgmt, size, __FILE__, __LINE__))
                     : nullptr;
    /* Without memory for the text the answer still stands. */
    if (copy == nullptr)
        return 0;
    msg_cnvt_answer_text(&con->cnvt_info, text, n, copy, static_cast<uint32_t>(size));
    // The earlier plan text is freed only once the new one is complete, so a failed allocation
    // leaves it in place. The diagnostics own the copy.
    if (stmt->diag.explain != nullptr)
        di_free(&zpi_mem_mgmt, stmt->diag.explain);
    stmt->diag.explain = copy;
    return 0;
}

int32_t zpi_validate_more_result(msgbuf* buf)
{
    const uint8_t* ans = buf->recv;
    const int32_t code = msg_hdr_rcode(ans);
    if (code < 0)
        return zpi_validate_nsimple(buf);
    if (code == MSG_MORE_NONE)
        return ZPI_MSG_VALID;
    // Output parameters or print text would stand before the result set, and the reader starts
    // right at MSG_HDR_SIZE, so an answer with either is refused.
    if (msg_get_u16(ans + MSG_EXEC_ANS_OUT) != 0 || msg_get_u32(ans + MSG_EXEC_ANS_PRINT) != 0 ||
        !result_kind(fcode_of(ans)))
        return ZPI_EINVALID_MSG;
    const uint16_t n_cols = msg_get_u16(ans + MSG_EXEC_ANS_COLS);
    if (n_cols == 0)
        return ZPI_MSG_VALID;
    // The statement is needed only to check rows; answers without columns pass without one.
    zpi_stmt* stmt = buf->stmt;
    if (stmt == nullptr)
        return ZPI_EINVALID_MSG;
    uint32_t off = MSG_HDR_SIZE;
    return zpi_validate_resp_rs_rowbuf(stmt, ans, buf->recv_len, n_cols,
                                       msg_get_u32(ans + MSG_EXEC_ANS_N_ROWS), 0, &off,
                                       buf->recv_len - MSG_HDR_SIZE);
}

int32_t zpi_validate_get_explain(msgbuf* buf)
{
    const uint8_t* ans = buf->recv;
    // The kind is checked before the return code, so an error answer too must carry the EXPLAIN
    // kind.
    if (fcode_of(ans) != kFcodeExplain)
        return ZPI_EINVALID_MSG;
    if (msg_hdr_rcode(ans) < 0)
        return zpi_validate_nsimple(buf);
    msg_rd rd;
    msg_rd_init(&rd, ans, buf->recv_len, MSG_HDR_SIZE);
    uint32_t n = 0;
    return msg_rd_text(&rd, 4, UINT32_MAX, &n) == nullptr ? ZPI_EINVALID_MSG : ZPI_MSG_VALID;
}
