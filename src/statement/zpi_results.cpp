/* The statement's further results: the next result set (MORE-RESULTS)
   while the server holds one, and the plan text of a prepared statement
   (EXPLAIN). */
#include "client/zpi_con.h"
#include "client/zpi_handle.h"
#include "client/zpi_msg.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_more.h"
#include "protocol/simple_cmds.h"
#include "statement/stmt_codes.h"
#include "statement/stmt_trace.h"
#include "statement/zpi_results.h"
#include "statement/zpi_stmt_diag.h"
#include "statement/zpi_stmt_state.h"

namespace {

constexpr int32_t kAsyncMoreResults = 3;

/* One exchange of a request the writer put in buf, read by reader. */
template <typename Reader>
int32_t exchange(zpi_stmt* stmt, msgbuf* buf, Reader reader)
{
    zpi_con* con = stmt->con;
    int32_t rc = zpi_msg(con, buf);
    rc = rc < 0 ? zpi_stmt_add_err(stmt, rc) : reader(stmt, buf);
    zpi_release_con_msgbuf(con, buf);
    return rc;
}

}  // namespace

extern "C" {

zreturn zpi_more_results_low(zpi_stmt* stmt, int32_t flag)
{
    if (const int32_t begun = zpi_stmt_call_begin(stmt, kAsyncMoreResults); begun != 0)
        return begun;
    if (stmt->last_result) {
        if (stmt->cursor_open)
            stmt_reset_for_close_cursor(stmt);
        return ZSQL_NO_DATA;
    }
    msgbuf* buf = zpi_alloc_con_msgbuf(stmt->con);
    if (buf == nullptr)
        return zpi_stmt_add_err(stmt, ZPI_E_OUT_OF_MEMORY);
    if (const int32_t rc = zpi_req_more_result(buf, stmt, static_cast<int16_t>(flag)); rc != 0) {
        zpi_release_con_msgbuf(stmt->con, buf);
        return zpi_stmt_add_err(stmt, rc);
    }
    return exchange(stmt, buf, zpi_resp_more_result);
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
    return exchange(stmt, buf, zpi_resp_get_explain);
}

zreturn zpi_get_explain(zhstmt stmt)
{
    return ZPI_STMT_TRACED("zpi_get_explain", ZPI_TRC_ARG("zhstmt", "%p"),
                           zpi_get_explain_inner(stmt), stmt);
}

}  // extern "C"
