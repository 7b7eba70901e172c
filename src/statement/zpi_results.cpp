/* The statement's further results: the next result set (MORE-RESULTS)
   while the server holds one, then the results of streamed output
   parameters; the rows a statement changed or its result holds; and the
   plan text of a prepared statement (EXPLAIN). */
#include <initializer_list>

#include "client/zpi_con.h"
#include "client/zpi_handle.h"
#include "client/zpi_msg.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_more.h"
#include "protocol/simple_cmds.h"
#include "statement/stmt_codes.h"
#include "statement/stmt_trace.h"
#include "statement/zpi_cursor.h"
#include "statement/zpi_cursor_bdta.h"
#include "statement/zpi_fetch.h"
#include "statement/zpi_results.h"
#include "statement/zpi_stmt_diag.h"
#include "statement/zpi_stmt_state.h"

namespace {

constexpr int32_t kAsyncMoreResults = 3;
constexpr int64_t kNotExecuted = -99;

/* The next output-parameter result of streamed outputs: 101 while there
   is one, 100 past the last. Every parameter's value starts anew. */
zreturn next_out_result(zpi_stmt* stmt)
{
    stmt->out_result_idx = stmt->out_result_idx == -1 ? 1 : stmt->out_result_idx + 1;
    for (zpi_desc* d : {&stmt->ipd, &stmt->ipd2})
        for (uint16_t p = 1; p <= zpi_get_desc_count(d); ++p)
            if (zpi_ipd_rec* rec = zpi_desc_ipd_rec(d, p); rec != nullptr)
                rec->out_offset = 0;
    if (static_cast<uint32_t>(stmt->out_result_idx) > stmt->out_result_cnt)
        return ZSQL_NO_DATA;
    stmt->out_pending = 1;
    stmt->out_last_param = 0xFFFF;
    return ZSQL_PARAM_DATA_AVAILABLE;
}

/* The total rows of the result, asked of the server while not known:
   0, or the failure with *rows unwritten. */
int32_t total_rows(zpi_stmt* stmt, int64_t* rows)
{
    int64_t total = stmt->cursor->total_rows;
    if (total == ZPI_CURSOR_UNKNOWN_TOTAL) {
        const int32_t rc = zpi_get_resultset_row_num(stmt, &total);
        if (rc != 0 && rc != 1)
            return rc;
    }
    *rows = total;
    return 0;
}

/* One exchange of a request the writer put in buf, read by reader. */
template <typename Reader>
int32_t exchange_stmt(zpi_stmt* stmt, msgbuf* buf, Reader reader)
{
    zpi_con* con = stmt->con;
    int32_t rc = zpi_msg(con, buf);
    rc = rc < 0 ? zpi_stmt_add_err(stmt, rc) : reader(stmt, buf);
    zpi_release_con_msgbuf(con, buf);
    return rc;
}

/* The answer of a MORE-RESULTS request in buf, read and the buffer given
   back: past the last result set the streamed output results follow. */
zreturn read_more_answer(zpi_stmt* stmt, msgbuf* buf)
{
    const zreturn rc = zpi_resp_more_result(stmt, buf);
    zpi_release_con_msgbuf(stmt->con, buf);
    if (rc != ZSQL_NO_DATA || !stmt->out_streamed)
        return rc;
    if (stmt->out_result_idx == -1)
        stmt->out_result_idx = 1;
    stmt->out_pending = 1;
    return ZSQL_PARAM_DATA_AVAILABLE;
}

/* The receiving half of an asynchronous request: still executing while
   the answer is on its way, else the answer read. */
zreturn receive_more(zpi_stmt* stmt, msgbuf* buf)
{
    const int32_t rc = zpi_async_msg_recv(stmt, stmt->con, buf, 1);
    if (rc < 0) {
        zpi_release_con_msgbuf(stmt->con, buf);
        return zpi_stmt_add_err(stmt, rc);
    }
    if (stmt->async_op != ZPI_ASYNC_NONE)
        return ZSQL_STILL_EXECUTING;
    return read_more_answer(stmt, buf);
}

}  // namespace

extern "C" {

zreturn zpi_more_results_low(zpi_stmt* stmt, int32_t flag)
{
    if (const int32_t begun = zpi_stmt_call_begin(stmt, kAsyncMoreResults); begun != 0)
        return begun;
    if (stmt->async_op != ZPI_ASYNC_NONE)
        return receive_more(stmt, stmt->async_buf);
    if (stmt->last_result) {
        if (stmt->out_streamed)
            return next_out_result(stmt);
        if (!stmt->cursor_open)
            zpi_stmt_add_err(stmt, ZPI_E_CURSOR_STATE);
        else
            zpi_close_cursor_low(stmt);
        return ZSQL_NO_DATA;
    }
    msgbuf* buf = zpi_alloc_con_msgbuf(stmt->con);
    if (buf == nullptr)
        return zpi_stmt_add_err(stmt, ZPI_E_OUT_OF_MEMORY);
    if (const int32_t rc = zpi_req_more_result(buf, stmt, static_cast<int16_t>(flag)); rc != 0) {
        zpi_release_con_msgbuf(stmt->con, buf);
        return zpi_stmt_add_err(stmt, rc);
    }
    buf->svr_index = stmt->result_svr > 0 ? 1 : 0;
    zpi_con* con = stmt->con;
    const int32_t sent = stmt->async_enable ? zpi_async_msg_send(stmt, con, buf, kAsyncMoreResults)
                                            : zpi_msg(con, buf);
    if (sent < 0) {
        zpi_release_con_msgbuf(con, buf);
        return zpi_stmt_add_err(stmt, sent);
    }
    if (!stmt->async_enable)
        return read_more_answer(stmt, buf);
    /* The buffer stays with the statement until the answer is read. */
    if (stmt->async_op != ZPI_ASYNC_NONE)
        return ZSQL_STILL_EXECUTING;
    return receive_more(stmt, buf);
}

int32_t zpi_get_rows_affect(zpi_stmt* stmt, int64_t* rows)
{
    switch (stmt->diag.fcode) {
    case 2: case 3: case 4: case 28: case 43: case 44: case 69:
        *rows = stmt->diag.row_count;
        return 0;
    case 1:
        break;
    default:
        *rows = -1;
        return 0;
    }
    zpi_cursor* c = stmt->cursor;
    if (c == nullptr || zpi_get_cursor_valid(c) == 0) {
        *rows = -1;
        return 0;
    }
    if (stmt->cursor_type != 0 || c->position == ZPI_CURSOR_AFTER)
        return total_rows(stmt, rows);
    if (c->position == ZPI_CURSOR_BEFORE) {
        *rows = -1;
        return 0;
    }
    /* A forward-only cursor knows the count once its row set reaches the
       last row: the rows after the ones in memory are asked for. */
    const int64_t last = c->position + c->rowset_size - 1;
    while (last < c->total_rows) {
        if (last != c->block_first + c->block_rows) {
            *rows = -1;
            return 0;
        }
        int64_t got = 0;
        const int32_t rc = stmt->result_form == 2 ? zpi_fetch_bdta_data(stmt, last, INT64_MAX)
                                                  : zpi_fetch_data(stmt, last, INT64_MAX, &got);
        if (rc != 0 && rc != 1 && rc != ZSQL_NO_DATA) {
            *rows = -1;
            return 0;
        }
        if (c->total_rows == ZPI_CURSOR_UNKNOWN_TOTAL && c->block_rows == 0)
            break;
    }
    return total_rows(stmt, rows);
}

zreturn zpi_row_count_inner(zhstmt handle, szint8* rows)
{
    auto* stmt = static_cast<zpi_stmt*>(handle);
    if (const int32_t begun = zpi_stmt_call_begin(stmt, 0); begun != 0)
        return begun;
    if (stmt->diag.row_count == kNotExecuted)
        return zpi_stmt_add_err(stmt, ZPI_E_FUNC_SEQUENCE);
    if (rows == nullptr)
        return ZSQL_SUCCESS;
    int64_t n = 0;
    const int32_t rc = zpi_get_rows_affect(stmt, &n);
    if (rc != 0)
        return rc;
    *rows = n;
    return ZSQL_SUCCESS;
}

zreturn zpi_row_count(zhstmt stmt, szint8* rows)
{
    return ZPI_STMT_TRACED("zpi_row_count", ZPI_TRC_ARG("zhstmt", "%p") ZPI_TRC_ARG("szint8*", "%p"),
                           zpi_row_count_inner(stmt, rows), stmt, static_cast<void*>(rows));
}

zreturn zpi_more_results(zhstmt stmt)
{
    return ZPI_STMT_TRACED("zpi_more_results", ZPI_TRC_ARG("zhstmt", "%p"),
                           zpi_more_results_low(static_cast<zpi_stmt*>(stmt), 0), stmt);
}

zreturn zpi_get_explain_inner(zhstmt handle)
{
    auto* stmt = static_cast<zpi_stmt*>(handle);
    if (stmt == nullptr || !hhead_magic_valid(stmt, ZSQL_HANDLE_STMT) || !stmt->valid ||
        stmt->svr_stmt_id[0] == ZPI_NO_SVR_STMT)
        return ZSQL_INVALID_HANDLE;
    zpi_diag_clear(&stmt->diag);
    msgbuf* buf = zpi_alloc_con_msgbuf(stmt->con);
    if (buf == nullptr)
        return zpi_stmt_add_err(stmt, ZPI_E_OUT_OF_MEMORY);
    if (const int32_t rc = zpi_req_nsimple(buf, CMD_EXPLAIN, stmt); rc != 0) {
        zpi_release_con_msgbuf(stmt->con, buf);
        return zpi_stmt_add_err(stmt, rc);
    }
    return exchange_stmt(stmt, buf, zpi_resp_get_explain);
}

zreturn zpi_get_explain(zhstmt stmt)
{
    return ZPI_STMT_TRACED("zpi_get_explain", ZPI_TRC_ARG("zhstmt", "%p"),
                           zpi_get_explain_inner(stmt), stmt);
}

}  // extern "C"
