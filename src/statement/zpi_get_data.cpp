/* Get data: one column of the row under the cursor into an application
   buffer without binding it, in pieces over repeated calls. Each column's
   offset counts the bytes already handed out; -2 marks a value delivered
   whole, so that the next call answers no data until the next fetch. */
#include "statement/zpi_get_data.h"

#include <cstring>

#include "base/code_page_ids.h"
#include "batch/bdta3_funs.h"
#include "batch/bdta_col.h"
#include "client/api_trace.h"
#include "client/zpi_bind_buf.h"
#include "client/zpi_con.h"
#include "client/zpi_type_maps.h"
#include "client/zpi_zone_info.h"
#include "convert/cnvt_frame.h"
#include "statement/stmt_codes.h"
#include "statement/stmt_local.h"
#include "statement/stmt_trace.h"
#include "statement/zpi_cursor.h"
#include "statement/zpi_cursor_bdta.h"
#include "statement/zpi_err_info.h"
#include "statement/zpi_fill_bdta.h"
#include "statement/zpi_col_enc.h"
#include "statement/zpi_lob_buf.h"
#include "statement/zpi_lob_fetch.h"
#include "statement/zpi_lob_lctr.h"
#include "statement/zpi_out_copy.h"
#include "statement/zpi_stmt_diag.h"
#include "types/ntype.h"

namespace {

using ziz::stmt::is_lob;
using ziz::stmt::kBookmarkLen;
using ziz::stmt::kFuncSequence;
using ziz::stmt::kInvalidBuffer;
using ziz::stmt::kInvalidMsg;
using ziz::stmt::kNoPair;
using ziz::stmt::kNullLen;
using ziz::stmt::kTruncated;

constexpr int64_t kDone = -2;
constexpr int32_t kGeneral = -70000;
constexpr int32_t kCursorPosition = -70046;

/* The call's one value: where it goes and the column's offset. */
struct GetTarget {
    zpi_stmt* stmt;
    uint16_t column;
    int64_t row;  /* 0-based row of the result */
    int16_t ctype;
    void* buf;
    int64_t buf_len;
    int64_t* ind;
    int64_t* written;
    int64_t* offset;
    bool output;  /* an output parameter: records name no column or row */
};

int32_t target_rec(const GetTarget& t, int32_t code)
{
    const zpi_cnvt_info& c = t.stmt->con->cnvt_info;
    zpi_diag_add_rec(&t.stmt->diag, code, t.output ? -1 : t.column, t.output ? -1 : t.row + 1, nullptr,
                     c.lang_id, c.client_code);
    return code < 0 ? ZSQL_ERROR : ZSQL_SUCCESS_WITH_INFO;
}

/* A NULL value: lengths (-1, 0) and done, or -70032 without a length
   pointer. */
int32_t give_null(const GetTarget& t)
{
    if (t.ind == nullptr)
        return target_rec(t, ZPI_E_INDICATOR_PTR);
    zpi_set_ind_oct_len(ZPI_NULL_DATA, 0, t.ind, t.ind, t.written);
    *t.offset = kDone;
    return ZSQL_SUCCESS;
}

/* Only the size asked for: (size, 0) and 70004 when the C type has a
   fixed size for the server type; false when it has none. */
bool give_size_only(const GetTarget& t, const zpi_dtype_info* type, int32_t* rc)
{
    if (t.buf != nullptr)
        return false;
    const int64_t size = zpi_get_d2c_val_len(t.ctype, type->type, type->length);
    if (size < 0)
        return false;
    zpi_set_ind_oct_len(size, 0, t.ind, t.ind, t.written);
    *rc = target_rec(t, kTruncated);
    return true;
}

/* The offset after a piece: done for fixed-length types, else grown by
   the bytes consumed and done at the value's end. */
void advance(const GetTarget& t, const zpi_dtype_info* type, int64_t used, int64_t value_len)
{
    if (zpi_dtype_is_fix_len(type->type) != 0) {
        *t.offset = kDone;
        return;
    }
    *t.offset += used;
    if (*t.offset >= value_len)
        *t.offset = kDone;
}

/* Column 0: the row's 12-byte bookmark. */
int32_t get_bookmark(const GetTarget& t)
{
    zpi_stmt* stmt = t.stmt;
    if (t.ctype != ZSQL_C_BINARY)
        return target_rec(t, ZPI_E_INVALID_C_TYPE);
    if (t.buf_len < kBookmarkLen)
        return target_rec(t, kInvalidBuffer);
    uint8_t mark[kBookmarkLen] = {};
    if (stmt->result_form == 2) {
        int64_t avail = 0;
        int64_t at = 0;
        const int32_t rc = zpi_get_rs_bdta_by_row_pos(stmt, t.row, 1, &avail, &at);
        if (rc != 0 && rc != 1)
            return rc;
        if (avail <= 0)
            return ZSQL_NO_DATA;
        zpi_bdta_row_bookmark(zpi_bdta_rowid_col(&stmt->cursor->bdta_rs), static_cast<uint32_t>(at), mark);
    } else {
        uint8_t** rows = nullptr;
        int32_t** offs = nullptr;
        int32_t** lens = nullptr;
        int64_t avail = 0;
        const int32_t rc = zpi_get_rec_arr_from_rowbuf(stmt, t.row, &rows, &offs, &lens, &avail);
        if (rc != 0)
            return rc;
        zpi_get_rowid(stmt->con, rows[0], mark);
    }
    std::memcpy(t.buf, mark, kBookmarkLen);
    zpi_set_ind_oct_len(kBookmarkLen, kBookmarkLen, t.ind, t.ind, t.written);
    *t.offset = kDone;
    return ZSQL_SUCCESS;
}

/* A LOB value kept outside the row: from the prefetched values when the
   row-buffer form has them (block), else read piece by piece from the
   server; the offset counts the bytes already handed out. */
int32_t get_outrow(const GetTarget& t, zpi_desc_id* id, const uint8_t* image, int32_t len,
                   const zpi_lob_block* block, int32_t wide)
{
    zpi_stmt* stmt = t.stmt;
    zpi_lob_info* info = zpi_lob_info_ready(id, 0);
    if (info == nullptr)
        return target_rec(t, ZPI_E_OUT_OF_MEMORY);
    if (*t.offset == 0 && info->data_len == 0)
        zpi_reset_lob_info(info);
    const zpi_lob_rs_elmt* elmt = nullptr;
    if (block != nullptr && zpi_get_lob_rs_elmt(stmt, block, t.row, t.column, &elmt) != 0)
        return ZSQL_ERROR;
    /* The rest of a prefetched value went with its element: there is no
       way to go on from its middle on the server. */
    if (elmt == nullptr && info->pending_local != 0 && info->data_len > 0)
        return target_rec(t, kGeneral);
    zpi_zone_info zone;
    const int16_t ctype = zpi_read_zone(&zone, stmt->con, t.ctype, wide);
    zone.svr_version = stmt->con->sess_info.svr_version;
    const int32_t row_ref = zpi_lob_row_ref(stmt);
    const auto n = static_cast<uint32_t>(len);
    const int64_t before = *t.offset;
    int64_t used = 0;
    int64_t cell = 0;
    /* An output value belongs to no row or column. */
    const int32_t column = t.output ? -1 : t.column;
    const int32_t rc =
        elmt != nullptr
            ? zpi_fill_lob_data_with_local_rs(stmt, row_ref, elmt, info, t.row, column, ctype, &id->dtype, &zone,
                                              image, n, t.buf, t.buf_len, &cell, &cell, t.written, &used)
            : zpi_fill_lob_data(stmt, row_ref, info, t.row, column, ctype, &id->dtype, &zone, image, n, t.buf,
                                t.buf_len, &cell, &cell, &used, t.written);
    if (rc != ZSQL_SUCCESS && rc != ZSQL_SUCCESS_WITH_INFO)
        return rc;
    if (info->last_piece != 0 && info->data_len == 0) {
        *t.offset = kDone;
    } else {
        if (elmt == nullptr) {
            cell = info->length - before;
            if (id->dtype.type == NTYPE_CLOB && (ctype == ZSQL_C_NCHAR || ctype == ZSQL_C_DEFAULT) &&
                zone.local_code == PG_UTF16)
                cell *= 2;
        }
        *t.offset += used;
    }
    if (t.ind != nullptr)
        *t.ind = cell;
    return rc;
}

/* A LOB image that holds its value: the value behind its head. False
   with the call's answer when the head is damaged (values kept outside the
   row are read by get_outrow before this). */
bool inrow_lob_value(const GetTarget& t, const uint8_t** value, int32_t* len, int32_t* rc)
{
    if (*len < 1 || (*value)[0] == 2 || (*value)[0] == 4) {
        *rc = target_rec(t, kNoPair);
        return false;
    }
    zpi_lob_info head_info;
    zpi_init_lob_info(&head_info);
    const int32_t head = zpi_read_inrow_lob_info(t.stmt->con, &head_info, *value, static_cast<uint32_t>(*len),
                                                 zpi_lob_row_ref(t.stmt));
    if (head < 0) {
        *rc = target_rec(t, head);
        return false;
    }
    *value += head;
    *len = static_cast<int32_t>(head_info.length);
    return true;
}

/* One piece of a value from the offset on, in the session's formats (and
   the record's own, when given). The offset moves only when a buffer took
   the piece, unless always is set. */
int32_t convert_piece(const GetTarget& t, const zpi_dtype_info* type, const uint8_t* value, int32_t len,
                      int32_t wide, const zpi_rec_dtfmt* own, bool always)
{
    zpi_stmt* stmt = t.stmt;
    zpi_zone_info zone;
    const int16_t ctype = zpi_read_zone(&zone, stmt->con, t.ctype, wide);
    zpi_set_dynamic_zone_info(&zone, stmt->con, own);
    const int64_t from = *t.offset;
    int32_t used = 0;
    int64_t written = 0;
    int64_t full = 0;
    const int32_t rc = zpi_dtype2ctype(type, value + from, static_cast<uint32_t>(len - from), ctype, t.buf,
                                       t.buf_len, &zone, 0, &used, &written, &full);
    zpi_release_dynamic_zone_info(&zone, stmt->con);
    if (rc < 0)
        return target_rec(t, rc);
    if (t.buf != nullptr || always)
        advance(t, type, used, len);
    zpi_set_ind_oct_len(full, written, t.ind, t.ind, t.written);
    return rc > ZPI_RC_OK ? target_rec(t, rc) : ZSQL_SUCCESS;
}

/* A value held in the row storage, converted from the offset on. */
int32_t get_rowbuf_value(const GetTarget& t, zpi_ird_rec* ird, const uint8_t* value, int32_t len,
                         const zpi_lob_block* block, int32_t wide)
{
    if (len == kNullLen)
        return give_null(t);
    if (t.ctype == ZSQL_C_LOB_HANDLE) {
        if (!is_lob(ird))
            return target_rec(t, ZPI_E_INVALID_C_TYPE);
        if (t.buf == nullptr) {
            zpi_set_ind_oct_len(8, 0, t.ind, t.ind, t.written);
            return target_rec(t, kTruncated);
        }
        zhloblctr h = nullptr;
        std::memcpy(&h, t.buf, sizeof h);
        if (zpi_fill_loblctr_info(static_cast<zpi_lob_locator*>(h), &ird->id.dtype, value, len,
                                  zpi_lob_row_ref(t.stmt), t.stmt->result_svr > 0 ? 1 : 0) < 0)
            return target_rec(t, kInvalidBuffer);
        zpi_set_ind_oct_len(8, 8, t.ind, t.ind, t.written);
        *t.offset = kDone;
        return ZSQL_SUCCESS;
    }
    if (is_lob(ird) && len >= 1 && (value[0] == 2 || value[0] == 4))
        return get_outrow(t, &ird->id, value, len, block, wide);
    int32_t rc = 0;
    if (is_lob(ird) && !inrow_lob_value(t, &value, &len, &rc))
        return rc;
    /* An encrypted column's value is opened for each piece asked. */
    ZpiFeClear clear;
    if (ird->id.is_fenc != 0 && t.stmt->con->fe_mode != 0) {
        if (const int32_t fe = zpi_fe_open_value(t.stmt, ird, value, static_cast<uint32_t>(len), &clear);
            fe != 0)
            return target_rec(t, fe);
        value = clear.bytes;
        len = static_cast<int32_t>(clear.len);
    }
    if (give_size_only(t, &ird->id.dtype, &rc))
        return rc;
    return convert_piece(t, &ird->id.dtype, value, len, wide, nullptr, false);
}

int32_t get_rowbuf(const GetTarget& t, zpi_ird_rec* ird, int32_t wide)
{
    uint8_t** rows = nullptr;
    int32_t** offs = nullptr;
    int32_t** lens = nullptr;
    int64_t avail = 0;
    const int32_t rc = zpi_get_rec_arr_from_rowbuf(t.stmt, t.row, &rows, &offs, &lens, &avail);
    if (rc != 0)
        return rc;
    const int32_t len = lens[0][t.column - 1];
    const uint8_t* value = len == kNullLen ? nullptr : rows[0] + offs[0][t.column - 1];
    const zpi_lob_block block{t.row, avail, rows, offs, lens};
    return get_rowbuf_value(t, ird, value, len, &block, wide);
}

/* A value of the batch, converted whole on every call: the batch
   converter starts at the value's beginning. */
int32_t get_bdta(const GetTarget& t, zpi_ird_rec* ird, int32_t wide)
{
    zpi_stmt* stmt = t.stmt;
    int64_t avail = 0;
    int64_t at = 0;
    int32_t rc = zpi_get_rs_bdta_by_row_pos(stmt, t.row, 1, &avail, &at);
    if (rc != 0 && rc != 1)
        return rc;
    const bdta* batch = stmt->cursor->bdta_rs.batch;
    if (batch == nullptr || avail <= 0 || t.column > batch->n_cols)
        return ZSQL_NO_DATA;
    const bdta_col* col = &batch->cols[t.column - 1];
    const auto index = static_cast<uint32_t>(at);
    if (!zpi_bdta_col_present(col, index))
        return give_null(t);
    if (t.ctype == ZSQL_C_LOB_HANDLE && !is_lob(ird))
        return target_rec(t, ZPI_E_INVALID_C_TYPE);
    if (is_lob(ird)) {
        /* The element is the value's image: handed out as in the row
           form, without prefetched values. */
        colstr e{};
        const void* at_elem = bdta3_col_get_fld_ptr(const_cast<bdta_col*>(col), index);
        if (at_elem == nullptr)
            return target_rec(t, kNoPair);
        std::memcpy(&e, at_elem, sizeof e);
        if (e.len > static_cast<uint32_t>(INT32_MAX))
            return target_rec(t, kInvalidMsg);
        return get_rowbuf_value(t, ird, e.data, static_cast<int32_t>(e.len), nullptr, wide);
    }
    if (give_size_only(t, &ird->id.dtype, &rc))
        return rc;
    const int64_t value_len = zpi_get_nth_len_from_bdta(&ird->id.dtype, col, index);
    zpi_zone_info zone;
    const int16_t ctype = zpi_read_zone(&zone, stmt->con, t.ctype, wide);
    uint8_t flag = 0;
    zpi_row_err_info err;
    const zpi_cnvt_info& c = stmt->con->cnvt_info;
    zpi_init_err_info_simple(&err, &stmt->diag, &flag, 1, c.lang_id, c.client_code);
    err.row_base = static_cast<uint64_t>(t.row);
    zpi_init_err_info_phase3(&err, t.column);
    int64_t cell = 0;
    const zpi_bind_buf buf{t.buf, static_cast<uint64_t>(t.buf != nullptr ? t.buf_len : 0), &cell, &cell,
                           t.written};
    int32_t used = 0;
    zpi_set_dynamic_zone_info(&zone, stmt->con, nullptr);
    rc = zpi_dtype2ctype_ex(&ird->id.dtype, col, index, 1, ctype, &zone, &used, nullptr, &buf, &err);
    zpi_release_dynamic_zone_info(&zone, stmt->con);
    if (rc < 0)
        return target_rec(t, rc);
    if (err.err_count != 0)
        return ZSQL_ERROR;
    if (t.ind != nullptr) {
        advance(t, &ird->id.dtype, used, value_len);
        *t.ind = cell;
    }
    return err.warn_count != 0 ? ZSQL_SUCCESS_WITH_INFO : ZSQL_SUCCESS;
}

int32_t stmt_fail(zpi_stmt* stmt, int32_t code) { return zpi_stmt_add_err(stmt, code); }

/* C types from this one up are objects and special types, which no LOB
   output value converts to. */
constexpr int16_t kFirstSpecialCtype = 31;

/* The output position of parameter p (its place among the parameters the
   server returns values for), or 0 when p is none of them. */
/* Parameter p's record and its place among the output parameters (from
   1), counted in statement order; under column encryption the parameters
   of encrypted columns are records of the second IPD, bound in the second
   APD. Null when p is no parameter, *position 0 when it is no output
   parameter, *apd null when it is unbound. */
zpi_ipd_rec* output_param(zpi_stmt* stmt, uint16_t p, uint32_t* position, const zpi_ad_rec** apd)
{
    *position = 0;
    *apd = nullptr;
    const bool fe_on = stmt->con->fe_mode != 0;
    uint16_t plain = 0;
    uint16_t enc = 0;
    for (uint16_t k = 1; k <= p; ++k) {
        const bool second = fe_on && zpi_stmt_get_fe_flag(stmt, k) != 0;
        zpi_desc* desc = second ? &stmt->ipd2 : &stmt->ipd;
        const zpi_desc* app = second ? &stmt->apd2 : stmt->cur_apd;
        const uint16_t i = second ? ++enc : ++plain;
        zpi_ipd_rec* rec = i <= zpi_get_desc_count(desc) ? zpi_desc_ipd_rec(desc, i) : nullptr;
        const bool out = rec != nullptr && rec->id.param_type != 0;
        if (out)
            ++*position;
        if (k == p) {
            if (!out)
                *position = 0;
            *apd = i <= app->count ? zpi_desc_ad_rec(app, i) : nullptr;
            return rec;
        }
    }
    return nullptr;
}

}  // namespace

extern "C" {

int32_t zpi_deal_col_get(zpi_stmt* stmt, uint16_t column, int16_t ctype, void* buf, int64_t buf_len,
                         int64_t* ind, int64_t* written, int32_t wide)
{
    zpi_cursor* c = stmt->cursor;
    if (c == nullptr || !stmt->cursor_open)
        return stmt_fail(stmt, kFuncSequence);
    const int64_t pos = zpi_get_cursor_pos(c);
    if (pos == ZPI_CURSOR_BEFORE || pos == ZPI_CURSOR_AFTER)
        return stmt_fail(stmt, ZPI_E_CURSOR_STATE);
    if (column > zpi_get_desc_count(&stmt->ird) || (column == 0 && stmt->use_bookmarks == 0))
        return stmt_fail(stmt, ZPI_E_INVALID_COL_INDEX);
    if (stmt->cursor_type == 0 && stmt->cur_ard->array_size > 1)
        return stmt_fail(stmt, kCursorPosition);
    zpi_ird_rec* ird = column == 0 ? nullptr : zpi_desc_ird_rec(&stmt->ird, column);
    int64_t* offset = column == 0 ? &stmt->ird.bookmark.get_offset : &ird->get_offset;
    if (*offset == kDone)
        return ZSQL_NO_DATA;
    if (buf != nullptr && buf_len == 0)
        buf = nullptr;
    if (buf == nullptr)
        buf_len = 0;
    const GetTarget t{stmt, column, pos, ctype, buf, buf_len, ind, written, offset, false};
    if (column == 0)
        return get_bookmark(t);
    return stmt->result_form == 2 ? get_bdta(t, ird, wide) : get_rowbuf(t, ird, wide);
}

zreturn zpi_get_data_inner(zhstmt handle, uint16_t column, int16_t ctype, void* buf, int64_t buf_len,
                           int64_t* ind, int64_t* written, int32_t wide)
{
    auto* stmt = static_cast<zpi_stmt*>(handle);
    if (const int32_t begun = zpi_stmt_call_begin(stmt, 0); begun != 0)
        return begun;
    /* While streamed output values wait, only the parameter handed out
       last can be read. */
    if (stmt->out_pending != 0) {
        if (column != stmt->out_last_param)
            return stmt_fail(stmt, ZPI_E_DESC_INDEX);
        return zpi_get_output_data_inner(stmt, column, ctype, buf, buf_len, ind, written, wide);
    }
    return zpi_deal_col_get(stmt, column, ctype, buf, buf_len, ind, written, wide);
}

int32_t zpi_get_output_data_inner(zpi_stmt* stmt, uint16_t param, int16_t ctype, void* buf, int64_t buf_len,
                                  int64_t* ind, int64_t* written, int32_t wide)
{
    uint32_t position = 0;
    const zpi_ad_rec* apd = nullptr;
    zpi_ipd_rec* ipd = param >= 1 ? output_param(stmt, param, &position, &apd) : nullptr;
    if (ipd == nullptr)
        return stmt_fail(stmt, ZPI_E_DESC_INDEX);
    if (stmt->out_result_idx < 1 || ipd->out_rows < static_cast<uint32_t>(stmt->out_result_idx) ||
        ipd->out_offset == kDone)
        return ZSQL_NO_DATA;
    if (position == 0)
        return stmt_fail(stmt, ZPI_E_DESC_INDEX);
    if (stmt->out_data == nullptr)
        return ZSQL_NO_DATA;
    const uint16_t f = stmt->diag.fcode;
    const uint8_t* value = nullptr;
    int32_t len = 0;
    const int32_t found = zpi_locate_out_value(stmt->out_data, stmt->out_data_len, stmt->con->sess_info.svr_version,
                                               position, static_cast<uint32_t>(stmt->out_result_idx),
                                               f == 2 || f == 3 || f == 4, &value, &len);
    if (found == ZSQL_NO_DATA)
        return ZSQL_NO_DATA;
    if (found < 0)
        return stmt_fail(stmt, found);
    if (buf != nullptr && buf_len == 0)
        buf = nullptr;
    if (buf == nullptr)
        buf_len = 0;
    const GetTarget t{stmt, param, -1, ctype, buf, buf_len, ind, written, &ipd->out_offset, true};
    if (len == ZPI_OUT_NULL)
        return give_null(t);
    int32_t rc = 0;
    if (zpi_dtype_is_lob(static_cast<int32_t>(ipd->id.dtype.type)) != 0) {
        if (ctype >= kFirstSpecialCtype)
            return target_rec(t, ZPI_E_INVALID_C_TYPE);
        if (len >= 1 && (value[0] == 2 || value[0] == 4))
            return get_outrow(t, &ipd->id, value, len, nullptr, wide);
        if (!inrow_lob_value(t, &value, &len, &rc))
            return rc;
    }
    /* An encrypted column's value is kept as cipher text and opened for
       each piece asked for. */
    ZpiFeClear clear;
    if (ipd->id.is_fenc != 0 && stmt->con->fe_mode != 0 &&
        zpi_dtype_is_lob(static_cast<int32_t>(ipd->id.dtype.type)) == 0) {
        if (const int32_t fe = zpi_fenc_open(stmt, ipd->id.fenc_info, value, static_cast<uint32_t>(len), &clear);
            fe != 0)
            return target_rec(t, fe);
        value = clear.bytes;
        len = static_cast<int32_t>(clear.len);
    }
    const zpi_rec_dtfmt own{apd != nullptr ? apd->dt_fmt.fmt : nullptr, apd != nullptr ? apd->dt_fmt2.fmt : nullptr};
    return convert_piece(t, &ipd->id.dtype, value, len, wide, apd != nullptr ? &own : nullptr, true);
}

int32_t zpi_get_output_data(zpi_stmt* stmt, uint16_t param, int16_t ctype, void* buf, int64_t buf_len, int64_t* ind,
                            int64_t* written)
{
    return zpi_get_output_data_inner(stmt, param, ctype, buf, buf_len, ind, written, 0);
}

zreturn zpi_get_data(zhstmt stmt, uzint2 column, szint2 ctype, zpointer buf, slength buf_len,
                     slength* ind)
{
    return ZPI_STMT_TRACED("zpi_get_data",
                           ZPI_TRC_ARG("zhstmt", "%p") ZPI_TRC_ARG("uzint2", "%u")
                               ZPI_TRC_ARG("szint2", "%d(%s)") ZPI_TRC_ARG("zpointer", "%p")
                                   ZPI_TRC_ARG("slength", "%lld") ZPI_TRC_ARG("slength*", "%p"),
                           zpi_get_data_inner(stmt, column, ctype, buf, buf_len, ind, nullptr, 0), stmt,
                           static_cast<unsigned>(column), static_cast<int>(ctype),
                           zpi_trc_get_c_type(ctype), buf, static_cast<long long>(buf_len),
                           static_cast<void*>(ind));
}

zreturn zpi_get_data2(zhstmt stmt, uzint2 column, szint2 ctype, zpointer buf, slength buf_len,
                      slength* ind, slength* written)
{
    return ZPI_STMT_TRACED("zpi_get_data2",
                           ZPI_TRC_ARG("zhstmt", "%p") ZPI_TRC_ARG("uzint2", "%u")
                               ZPI_TRC_ARG("szint2", "%d(%s)") ZPI_TRC_ARG("zpointer", "%p")
                                   ZPI_TRC_ARG("slength", "%lld") ZPI_TRC_ARG("slength*", "%p")
                                       ZPI_TRC_ARG("slength*", "%p"),
                           zpi_get_data_inner(stmt, column, ctype, buf, buf_len, ind, written, 0),
                           stmt, static_cast<unsigned>(column), static_cast<int>(ctype),
                           zpi_trc_get_c_type(ctype), buf, static_cast<long long>(buf_len),
                           static_cast<void*>(ind), static_cast<void*>(written));
}

}  // extern "C"
