/* Fetching a forward-only result one row at a time into the bound column
   buffers, and closing a result set on the client and, while the server
   still holds rows of it, on the server. Rows not in memory are asked for
   by the cursor's row access. */
#include "statement/zpi_fetch.h"

#include "client/zpi_bind_buf.h"
#include "client/zpi_con.h"
#include "client/zpi_handle.h"
#include "client/zpi_msg.h"
#include "convert/cnvt_frame.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_outparam.h"
#include "protocol/simple_cmds.h"
#include "statement/stmt_codes.h"
#include "statement/stmt_trace.h"
#include "statement/zpi_cursor.h"
#include "statement/zpi_stmt_diag.h"
#include "statement/zpi_stmt_state.h"

namespace {

constexpr uint16_t kFcodeQuery = 1;

void add_rec(zpi_stmt* stmt, int32_t code, int32_t column, int64_t row)
{
    const zpi_cnvt_info& c = stmt->con->cnvt_info;
    zpi_diag_add_rec(&stmt->diag, code, column, row, nullptr, c.lang_id, c.client_code);
}
constexpr int32_t kNullLen = -2;

/* One value into one bound column: 0, 1 (a warning recorded) or -1. */
int32_t fill_column(zpi_stmt* stmt, uint16_t col, const uint8_t* value, int32_t len, int64_t row)
{
    zpi_desc* ard = stmt->cur_ard;
    zpi_ad_rec* rec = zpi_desc_ad_rec(ard, col);
    const zpi_ird_rec* ird = zpi_desc_ird_rec(&stmt->ird, col);
    if (rec == nullptr || !rec->bound || ird == nullptr)
        return 0;
    const int64_t offset = ard->bind_offset_ptr != nullptr ? *ard->bind_offset_ptr : 0;
    void* data = nullptr;
    int64_t* len_at = nullptr;
    int64_t* ind_at = nullptr;
    int64_t* len2_at = nullptr;
    zpi_get_nth_row_ad_data_ptr(rec, ard->bind_type, 0, 0, offset, &data, nullptr, &len_at, &ind_at,
                                &len2_at);
    return zpi_deliver_value(stmt, col, row + 1, &ird->id.dtype, rec, value, len, data,
                             static_cast<int64_t>(rec->desc_type.octet_length), ind_at, len_at,
                             len2_at);
}

}  // namespace

int32_t zpi_deliver_value(zpi_stmt* stmt, int32_t column, int64_t row, const zpi_dtype_info* type,
                          zpi_ad_rec* rec, const uint8_t* value, int32_t len, void* data,
                          int64_t buf_len, int64_t* ind, int64_t* oct_len, int64_t* len2)
{
    if (len == kNullLen) {
        if (ind == nullptr) {
            add_rec(stmt, ZPI_E_INDICATOR_PTR, column, row);
            return -1;
        }
        zpi_set_ind_oct_len(ZPI_NULL_DATA, ZPI_NULL_DATA, ind, oct_len, len2);
        return 0;
    }
    zpi_con* con = stmt->con;
    const zpi_rec_dtfmt own{rec->dt_fmt.fmt, rec->dt_fmt2.fmt};
    zpi_set_dynamic_zone_info(&rec->zone, con, &own);
    int32_t used = 0;
    int64_t written = 0;
    int64_t full = 0;
    const int32_t rc = zpi_dtype2ctype(type, value, static_cast<uint32_t>(len),
                                       rec->desc_type.concise_type, data, buf_len, &rec->zone, 0,
                                       &used, &written, &full);
    zpi_release_dynamic_zone_info(&rec->zone, con);
    if (rc < 0) {
        add_rec(stmt, rc, column, row);
        return -1;
    }
    zpi_set_ind_oct_len(full, full, ind, oct_len, len2);
    if (rc == ZPI_CNVT_OK)
        return 0;
    add_rec(stmt, rc, column, row);
    return 1;
}

extern "C" {

zreturn zpi_fetch(zhstmt handle, ulength* rows_fetched)
{
    auto* stmt = static_cast<zpi_stmt*>(handle);
    if (const int32_t begun = zpi_stmt_call_begin(stmt, 0); begun != 0)
        return begun;
    if (rows_fetched != nullptr)
        *rows_fetched = 0;
    if (!stmt->cursor_open || stmt->cursor == nullptr)
        return zpi_stmt_add_err(stmt, ZPI_E_CURSOR_STATE);
    zpi_cursor* c = stmt->cursor;
    if (c->position == ZPI_CURSOR_AFTER)
        return ZSQL_NO_DATA;
    const int64_t row = c->position == ZPI_CURSOR_BEFORE ? 0 : c->position;
    uint8_t** rows = nullptr;
    int32_t** offsets = nullptr;
    int32_t** lengths = nullptr;
    int64_t available = 0;
    const int32_t got = zpi_get_rec_arr_from_rowbuf(stmt, row, &rows, &offsets, &lengths, &available);
    if (got == ZSQL_NO_DATA) {
        c->position = ZPI_CURSOR_AFTER;
        return ZSQL_NO_DATA;
    }
    if (got != 0)
        return ZSQL_ERROR;
    c->position = row + 1;
    int32_t result = ZSQL_SUCCESS;
    const uint16_t n_cols = zpi_get_desc_count(&stmt->ird);
    const uint16_t n_bound = stmt->cur_ard->count < n_cols ? stmt->cur_ard->count : n_cols;
    for (uint32_t col = 1; col <= n_bound; ++col) {
        const int32_t len = lengths[0][col - 1];
        const uint8_t* value = len == kNullLen ? nullptr : rows[0] + offsets[0][col - 1];
        const int32_t rc = fill_column(stmt, col, value, len, row);
        if (rc < 0)
            return ZSQL_ERROR;
        if (rc == 1)
            result = ZSQL_SUCCESS_WITH_INFO;
    }
    if (rows_fetched != nullptr)
        *rows_fetched = 1;
    return result;
}

int32_t zpi_close_cursor_low(zpi_stmt* stmt)
{
    const zpi_cursor* c = stmt->cursor;
    if (stmt->diag.fcode != kFcodeQuery || c == nullptr ||
        c->total_rows != ZPI_CURSOR_UNKNOWN_TOTAL) {
        stmt_reset_for_close_cursor(stmt);
        return 0;
    }
    zpi_con* con = stmt->con;
    msgbuf* buf = zpi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return zpi_stmt_add_err(stmt, ZPI_E_OUT_OF_MEMORY);
    int32_t rc = zpi_req_nsimple(buf, CMD_CLOSE_STMT, stmt);
    if (rc == 0) {
        buf->svr_index = stmt->result_svr > 0 ? 1 : 0;
        rc = zpi_msg(con, buf);
    }
    if (rc < 0) {
        zpi_release_con_msgbuf(con, buf);
        return zpi_stmt_add_err(stmt, rc);
    }
    rc = zpi_resp_nsimple(&stmt->diag, buf, &con->cnvt_info);
    zpi_release_con_msgbuf(con, buf);
    stmt_reset_for_close_cursor(stmt);
    return rc;
}

zreturn zpi_close_cursor_inner(zhstmt handle)
{
    auto* stmt = static_cast<zpi_stmt*>(handle);
    if (const int32_t begun = zpi_stmt_call_begin(stmt, 0); begun != 0)
        return begun;
    if (!stmt->cursor_open)
        return zpi_stmt_add_err(stmt, ZPI_E_CURSOR_STATE);
    return zpi_close_cursor_low(stmt);
}

zreturn zpi_close_cursor(zhstmt stmt)
{
    return ZPI_STMT_TRACED("zpi_close_cursor", ZPI_TRC_ARG("zhstmt", "%p"),
                           zpi_close_cursor_inner(stmt), stmt);
}

}  // extern "C"
