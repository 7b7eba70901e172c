/* The ARD filling of a result held as a column batch. Column-wise binding
   converts the rows of one column that the batch holds in one converter
   call, straight from the column's storage into the bound arrays; row-wise
   binding converts one value at a time. Row errors go to the error
   context, whose flags make later columns and the bookmark skip a row. */
#include "statement/zpi_fill_bdta.h"

#include <cstring>

#include "batch/bdta3.h"
#include "client/zpi_bind_buf.h"
#include "client/zpi_con.h"
#include "client/zpi_fenc.h"
#include "client/zpi_type_maps.h"
#include "client/zpi_zone_info.h"
#include "statement/stmt_codes.h"
#include "statement/stmt_local.h"
#include "statement/zpi_cursor.h"
#include "statement/zpi_cursor_bdta.h"
#include "statement/zpi_err_info.h"
#include "statement/zpi_lob_fetch.h"
#include "statement/zpi_lob_lctr.h"
#include "statement/zpi_stmt_diag.h"
#include "types/ntype.h"

namespace {

using ziz::stmt::add_rec;
using ziz::stmt::bind_offset;
using ziz::stmt::kBookmarkLen;
using ziz::stmt::kInvalidBuffer;
using ziz::stmt::kInvalidMsg;
using ziz::stmt::kNoPair;

// Turns a row of the batch into its place in the column's storage. With a selector {4, 2}, row 1
// is stored at 2; without one the two numbers are the same. Both states and values are indexed by
// this result, so code that reads them directly must go through here first.
uint32_t physical(const bdta_col* col, uint32_t row)
{
    return col->selector != nullptr ? col->selector[row] : row;
}

bool is_null(const bdta_col* col, uint32_t row)
{
    // With all_present set, states is not read at all. Otherwise bit 0x08 is masked off before the
    // test, so the state bytes 0x00 and 0x08 both mean NULL, while 0x01 and 0x09 mean a value.
    return col->all_present == 0 && (col->data->states[physical(col, row)] & ~0x08u) == 0;
}

colstr string_at(const bdta_col* col, uint32_t row)
{
    colstr e;
    // The element is copied out bytewise, which asks no alignment of the values array. Callers
    // test is_null first, since a NULL row's element is not to be relied on.
    std::memcpy(&e, static_cast<const uint8_t*>(col->data->values) + physical(col, row) * sizeof e,
                sizeof e);
    return e;
}

bool is_string_type(uint32_t t)
{
    // This rests on the numbering of the type codes: each code up to NTYPE_VARCHAR counts as a
    // string. The two binary types are stored as colstr elements as well and so take the same
    // path.
    return t <= NTYPE_VARCHAR || t == NTYPE_BINARY || t == NTYPE_VARBINARY;
}

bool is_fixed_type(uint32_t t)
{
    // For these types the length comes from the type description and not from the element. LOB
    // types are left out on purpose of the list and reach the default.
    switch (t) {
    case NTYPE_BIT:
    case NTYPE_TINYINT:
    case NTYPE_SMALLINT:
    case NTYPE_INT:
    case NTYPE_BIGINT:
    case NTYPE_DEC:
    case NTYPE_REAL:
    case NTYPE_DOUBLE:
    case NTYPE_DATE:
    case NTYPE_TIME:
    case NTYPE_DATETIME:
    case NTYPE_INTERVAL_YM:
    case NTYPE_INTERVAL_DT:
    case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ:
    case NTYPE_DATETIME2:
    case NTYPE_DATETIME2_TZ:
    case NTYPE_ROWID:
        return true;
    default:
        return false;
    }
}

bool is_lob_type(uint32_t t) { return t == NTYPE_BLOB || t == NTYPE_CLOB; }

/* Values of client-encrypted columns are opened only from the row form:
   cipher text in a batch is refused rather than converted as if clear. */
bool sealed(const zpi_stmt* stmt, const zpi_ird_rec* ird)
{
    // Both conditions are needed: a flagged column on a connection whose fe_mode is 0 goes through
    // the normal conversion. Both bindings end the whole call on true, not just the row.
    return ird->id.is_fenc != 0 && stmt->con->fe_mode != 0;
}

/* Writes the lengths of output row i. */
void put_lengths(const zpi_fill_info* info, uint32_t i, int64_t length, int64_t written)
{
    zpi_set_ind_oct_len_ex(length, written, info->ind, info->oct_len, info->written_len, i);
}

/* Lengths of the rows of a run: full_len(row) for a value. */
template <typename FullLen>
int32_t outlen_run(const bdta_col* col, uint32_t index, uint32_t n, const zpi_fill_info* info,
                   zpi_row_err_info* err, FullLen full_len)
{
    // Two row numbers run side by side: i counts within the run and indexes the flags and the
    // output arrays, index + i is the batch row. With index 40, i = 2 reads batch row 42 and
    // writes output element 2.
    for (uint32_t i = 0; i < n; ++i) {
        // A row that an earlier column failed is left alone, so it does not collect a second
        // error.
        if (err->err_flags[i] == 1)
            continue;
        const uint32_t row = index + i;
        if (!is_null(col, row)) {
            put_lengths(info, i, full_len(row), 0);
            continue;
        }
        // A NULL can only be reported through the indicator. Without one the row fails, but the
        // run goes on with the next row.
        if (info->ind == nullptr)
            zpi_set_err_info_code(err, ZPI_E_INDICATOR_PTR, i);
        else
            put_lengths(info, i, ZPI_NULL_DATA, 0);
        // The error branch above does not call put_lengths, so the written length is cleared here
        // for both branches.
        if (info->written_len != nullptr)
            info->written_len[i] = 0;
    }
    // The result is the same even when rows failed; callers find row errors in err.
    return ZPI_RC_OK;
}

zpi_bind_buf bind_buf_of(const zpi_fill_info* info)
{
    return {info->data, static_cast<uint64_t>(info->buf_len), info->ind, info->oct_len,
            info->written_len};
}

/* One converter call for a run, inside the record's conversion context:
   the session's formats held for reading, the record's own date-time
   formats first. */
int32_t convert_run(zpi_stmt* stmt, zpi_ad_rec* rec, const zpi_ird_rec* ird, const bdta_col* col,
                    uint32_t index, uint32_t n, const zpi_fill_info* info, zpi_row_err_info* err)
{
    // The format pointers are borrowed from the record, and this local must live until the
    // conversion is over.
    const zpi_rec_dtfmt own = {rec->dt_fmt.fmt, rec->dt_fmt2.fmt};
    // Each set is paired with the release below. The converter's result is held in rc so that a
    // failed conversion releases too; an early return in between would leave the session's formats
    // held.
    zpi_set_dynamic_zone_info(&rec->zone, stmt->con, &own);
    const zpi_bind_buf buf = bind_buf_of(info);
    const int32_t rc = zpi_dtype2ctype_ex(&ird->id.dtype, col, index, n, rec->desc_type.concise_type,
                                          &rec->zone, nullptr, nullptr, &buf, err);
    zpi_release_dynamic_zone_info(&rec->zone, stmt->con);
    return rc;
}

/* The run's column and bookmark state shared by both bindings. */
struct Fill {
    zpi_stmt* stmt;
    zpi_desc* ard;
    // Null until rows_at sets it, and set again for each block. Column pointers taken from it must
    // not be kept across a rows_at call.
    const bdta* batch;
    // The number of result columns. Loops stop at the smaller of this and the ARD's count, as
    // either may be the larger.
    uint16_t columns;
    int64_t offset;
    // The first bound row of the row set; the rows already done are added to it to find a run's
    // output place.
    uint64_t target;
    // Set by rows_at together with batch. It may be null, and bookmarks are then made from the
    // zero ROWID.
    const bdta_col* rowid_col;
};

/* The element addresses of bound row r of a record as fill info. */
void fill_info_of(const Fill& f, const zpi_ad_rec* rec, uint64_t r, zpi_fill_info* info)
{
    void* data = nullptr;
    int64_t elem_len = 0;
    int64_t* oct = nullptr;
    int64_t* ind = nullptr;
    int64_t* written = nullptr;
    zpi_get_nth_row_ad_data_ptr(rec, f.ard->bind_type, f.ard->ind_bind_type, r, f.offset, &data,
                                &elem_len, &oct, &ind, &written);
    // Data is passed as null whenever the record has no data pointer, whatever address was
    // computed, because later code takes a null info.data as a request for lengths alone.
    zpi_set_fill_info(info, rec->data_ptr != nullptr ? data : nullptr, elem_len, ind, oct, written);
}

/* Column k of the batch with its ARD and IRD records and the targets of
   bound row target + done, the error context set to the column; false
   when the column is not bound. */
struct Bound {
    zpi_ad_rec* rec;
    const zpi_ird_rec* ird;
    const bdta_col* col;
    zpi_fill_info info;
};

bool bound_column(const Fill& f, uint16_t k, uint64_t done, zpi_row_err_info* err, Bound* out)
{
    zpi_ad_rec* rec = zpi_desc_ad_rec(f.ard, k);
    // An unbound column is skipped before the error context is touched, so the context names only
    // columns that are really filled.
    if (rec == nullptr || rec->bound != 1)
        return false;
    zpi_init_err_info_phase3(err, k);
    out->rec = rec;
    out->ird = zpi_desc_ird_rec(&f.stmt->ird, k);
    // Columns count from 1 and cols from 0. The index is in range because rows_at has checked each
    // bound column against n_cols for this block.
    out->col = &f.batch->cols[k - 1];
    fill_info_of(f, rec, f.target + done, &out->info);
    return true;
}

bool any_length(const zpi_fill_info* info)
{
    return info->ind != nullptr || info->oct_len != nullptr || info->written_len != nullptr;
}

/* The rows the batch holds from row on, at most wanted of them: 0 with
   their count and index, 100 at the end, or the row access's failure. */
int32_t rows_at(Fill& f, uint64_t row, uint64_t wanted, uint32_t* n, uint32_t* index)
{
    zpi_stmt* stmt = f.stmt;
    int64_t available = 0;
    int64_t at = 0;
    const int32_t rc = zpi_get_rs_bdta_by_row_pos(stmt, static_cast<int64_t>(row),
                                                  static_cast<int64_t>(wanted), &available, &at);
    // A result of 1 still delivers rows and is treated like 0; the caller never sees the
    // difference.
    if (rc != 0 && rc != 1)
        return rc;
    // The batch is read after the row access, so that it is the one the index in at refers to.
    f.batch = stmt->cursor->bdta_rs.batch;
    if (f.batch == nullptr || available <= 0)
        return ZSQL_NO_DATA;
    f.rowid_col = zpi_bdta_rowid_col(&stmt->cursor->bdta_rs);
    /* The converters read a column by the type the description gives: a
       batch whose columns hold other values is a damaged answer. */
    for (uint16_t k = 1; k <= f.columns && k <= f.ard->count; ++k) {
        // Only bound columns are checked, so a mismatch in a column nobody reads does not fail the
        // fetch. The check is repeated for each block because a new block may come with another
        // batch.
        const zpi_ad_rec* rec = zpi_desc_ad_rec(f.ard, k);
        if (rec == nullptr || rec->bound != 1)
            continue;
        if (k > f.batch->n_cols ||
            !bdta3_same_class(f.batch->types[k - 1], zpi_desc_ird_rec(&stmt->ird, k)->id.dtype.type))
            return zpi_stmt_add_err(stmt, kInvalidMsg);
    }
    *n = static_cast<uint64_t>(available) < wanted ? static_cast<uint32_t>(available)
                                                   : static_cast<uint32_t>(wanted);
    *index = static_cast<uint32_t>(at);
    return 0;
}

/* Column-wise binding: one run per block of the batch. */
int32_t fill_columns(Fill& f, zpi_fetch_range* range, uint64_t* errors, uint64_t* warnings,
                     zpi_row_err_info* err)
{
    zpi_stmt* stmt = f.stmt;
    uint64_t done = 0;
    // Each turn handles the rows one batch can give. For 300 wanted rows of which the batch holds
    // 100, the first turn fills bound rows target to target + 99, and the next asks for 200 rows
    // from first_row + 100 on.
    while (done < range->count) {
        uint32_t n = 0;
        uint32_t at = 0;
        const int32_t rc = rows_at(f, range->first_row + done, range->count - done, &n, &at);
        // Running out of rows is no failure: the rows filled so far stand, and range->fetched
        // tells how many they are.
        if (rc == ZSQL_NO_DATA)
            break;
        if (rc != 0)
            return rc;
        // Prepares the error context for the n rows of this run. It has to come before the
        // columns, since they share the row flags and the counts read below are taken as this
        // run's own.
        if (zpi_init_err_info_phase2(stmt, err, done, n) != ZPI_RC_OK)
            return -1;
        bool all_failed = false;
        // Once all rows of the run have failed, the remaining columns are not visited.
        for (uint16_t k = 1; k <= f.columns && k <= f.ard->count && !all_failed; ++k) {
            Bound bc;
            if (!bound_column(f, k, done, err, &bc))
                continue;
            zpi_ad_rec* rec = bc.rec;
            const zpi_ird_rec* ird = bc.ird;
            const bdta_col* col = bc.col;
            const zpi_fill_info& info = bc.info;
            if (rec->data_ptr != nullptr) {
                // The length is read as signed, so a value with its top bit set counts as negative
                // and ends the call before a converter can take it as a huge buffer.
                if (static_cast<int64_t>(rec->desc_type.octet_length) < 0)
                    return zpi_stmt_add_err(stmt, ZPI_E_STR_BUF_LEN);
                // A record with a data pointer may still come out with a null address. That is
                // accepted only with length 0, and the column then goes on as a request for
                // lengths.
                if (info.data == nullptr && rec->desc_type.octet_length != 0)
                    return zpi_stmt_add_err(stmt, kInvalidBuffer);
            }
            const bool lob = is_lob_type(ird->id.dtype.type);
            const bool handle = rec->desc_type.concise_type == ZSQL_C_LOB_HANDLE;
            if (sealed(stmt, ird))
                return zpi_stmt_add_err(stmt, ZPI_EFENC_DECRYPT);
            if (handle && !lob)
                return zpi_stmt_add_err(stmt, ZPI_E_INVALID_C_TYPE);
            /* A locator handle bound without data wants the handle's
               length alone. */
            if (handle && info.data == nullptr) {
                // Each value reports 8 bytes, the length of the handle and not of the LOB behind
                // it.
                if (any_length(&info))
                    zpi_fill_outlen_from_col(col, 8, at, n, &info, err);
                continue;
            }
            if (handle) {
                zpi_dtype2cyte_clob_from_dlob(stmt->result_svr > 0 ? 1 : 0, ird, zpi_lob_row_ref(stmt), col, at, n,
                                              rec->desc_type.concise_type, &info, err);
                // err_count covers the failed rows of the run over the columns so far. When it
                // reaches n there is no row left to fill.
                all_failed = err->err_count == n;
                continue;
            }
            if (lob) {
                // With neither data nor a length pointer there is nothing to write, so the LOB is
                // not looked at.
                if (info.data == nullptr && !any_length(&info))
                    continue;
                if (info.data == nullptr)
                    zpi_fill_outlen_from_dlob(stmt, const_cast<zpi_ird_rec*>(ird), zpi_lob_row_ref(stmt), col, at, n,
                                              &info, err);
                else
                    zpi_fill_ard_for_dlob(stmt, const_cast<zpi_ird_rec*>(ird), rec, zpi_lob_row_ref(stmt), col, at,
                                          n, rec->desc_type.concise_type, &info, err);
                all_failed = err->err_count == n;
                continue;
            }
            if (info.data == nullptr) {
                // The only failure here is a type without a known length. It concerns the column
                // and not a row, so it ends the call.
                if (any_length(&info) &&
                    zpi_fill_outlen_from_col_ex(&ird->id.dtype, col, at, n, &info, err) != ZPI_RC_OK)
                    return zpi_stmt_add_err(stmt, kNoPair);
                continue;
            }
            // A negative result is a failure of the call as a whole. Rows that could not be
            // converted are recorded in err and leave the result non-negative.
            const int32_t cv = convert_run(stmt, rec, ird, col, at, n, &info, err);
            if (cv < 0)
                return zpi_stmt_add_err(stmt, cv);
            all_failed = err->err_count == n;
        }
        // Bookmarks come after the columns so that the flags already show which rows failed; those
        // get no bookmark.
        if (!all_failed && f.ard->bookmark.bound == 1)
            zpi_fill_bookmark_by_col(stmt, f.rowid_col, at, n, f.target, f.offset, done, err);
        // Failed rows are counted as done and fetched too. That keeps batch rows and bound rows in
        // step, and a set with failures is not mistaken for an empty one.
        done += n;
        *errors += err->err_count;
        *warnings += err->warn_count;
        range->fetched += n;
    }
    return 0;
}

/* One row of row-wise binding: 0 when the row is done, failed or not (a
   row error is recorded through the error context, which marks the row's
   status 5 as the converters do), or the call's end (-1 with a record). */
int32_t fill_one_row(Fill& f, uint32_t at, uint64_t done, zpi_row_err_info* err)
{
    zpi_stmt* stmt = f.stmt;
    for (uint16_t k = 1; k <= f.columns && k <= f.ard->count; ++k) {
        Bound bc;
        if (!bound_column(f, k, done, err, &bc))
            continue;
        zpi_ad_rec* rec = bc.rec;
        const zpi_ird_rec* ird = bc.ird;
        const bdta_col* col = bc.col;
        const zpi_fill_info& info = bc.info;
        const bool lob = is_lob_type(ird->id.dtype.type);
        const bool handle = rec->desc_type.concise_type == ZSQL_C_LOB_HANDLE;
        if (sealed(stmt, ird))
            return zpi_stmt_add_err(stmt, ZPI_EFENC_DECRYPT);
        // The branches below only choose a code; it is recorded in one place after them, so each
        // failing branch takes the same way out.
        int32_t row_error = 0;
        // NULL is tested before the type of the binding, so a NULL without an indicator reports
        // the missing indicator even when the C type would be wrong as well.
        if (is_null(col, at)) {
            if (info.ind == nullptr)
                row_error = ZPI_E_INDICATOR_PTR;
            else if (handle && !lob)
                row_error = ZPI_E_INVALID_C_TYPE;
            else if (handle)
                zpi_dtype2cyte_clob_from_dlob(stmt->result_svr > 0 ? 1 : 0, ird, zpi_lob_row_ref(stmt), col, at, 1,
                                              rec->desc_type.concise_type, &info, err);
            else
                zpi_set_ind_oct_len(ZPI_NULL_DATA, 0, info.ind, info.oct_len, info.written_len);
        } else if (lob && handle) {
            zpi_dtype2cyte_clob_from_dlob(stmt->result_svr > 0 ? 1 : 0, ird, zpi_lob_row_ref(stmt), col, at, 1,
                                          rec->desc_type.concise_type, &info, err);
        } else if (lob) {
            // Unlike the column-wise form, where a null address with a length ends the call, here
            // it fails only this row and the next rows are still filled.
            if (info.data == nullptr && rec->desc_type.octet_length != 0)
                row_error = kInvalidBuffer;
            else
                zpi_fill_ard_for_dlob(stmt, const_cast<zpi_ird_rec*>(ird), rec, zpi_lob_row_ref(stmt), col, at, 1,
                                      rec->desc_type.concise_type, &info, err);
        } else if (handle) {
            row_error = ZPI_E_INVALID_C_TYPE;
        } else if (info.data == nullptr) {
            if (rec->desc_type.octet_length != 0)
                row_error = kInvalidBuffer;
            else if (zpi_fill_outlen_from_col_ex(&ird->id.dtype, col, at, 1, &info, err) != ZPI_RC_OK)
                return zpi_stmt_add_err(stmt, kNoPair);
        } else {
            const int32_t cv = convert_run(stmt, rec, ird, col, at, 1, &info, err);
            // A call-level conversion failure is recorded here with its column and its row counted
            // from 1, so done = 4 is reported as row 5.
            if (cv < 0) {
                add_rec(stmt, cv, k, static_cast<int64_t>(done) + 1);
                return -1;
            }
        }
        // The error context was prepared for a single row, hence index 0 whatever the value of
        // done.
        if (row_error != 0)
            zpi_set_err_info_code(err, row_error, 0);
        // The first failing column ends the row: later columns and the bookmark keep what their
        // buffers held. Returning 0 lets fill_rowwise go on with the next row.
        if (err->err_count != 0)
            return 0;
    }
    if (f.ard->bookmark.bound == 1) {
        uint8_t mark[kBookmarkLen];
        zpi_bdta_row_bookmark(f.rowid_col, at, mark);
        const int32_t rc = zpi_fill_bookmark_with_zqrd_bin(stmt, mark, f.target + done, f.offset);
        // The bookmark's result is passed on as the row's code, so a failure to write it fails the
        // row and not the call.
        zpi_set_err_info_code_ex(err, static_cast<int16_t>(rc), 0);
    }
    return 0;
}

/* Row-wise binding: one row at a time. */
int32_t fill_rowwise(Fill& f, zpi_fetch_range* range, uint64_t* errors, uint64_t* warnings,
                     zpi_row_err_info* err)
{
    zpi_stmt* stmt = f.stmt;
    uint64_t done = 0;
    while (done < range->count) {
        // Stops at the known end of the result without asking the row access for a row past it.
        if (static_cast<int64_t>(range->first_row + done) >= stmt->cursor->total_rows)
            break;
        uint32_t n = 0;
        uint32_t at = 0;
        // All remaining rows are asked for, but only the first, at index at, is used in this turn;
        // the next turn asks again from the following row.
        const int32_t rc = rows_at(f, range->first_row + done, range->count - done, &n, &at);
        if (rc == ZSQL_NO_DATA)
            break;
        if (rc != 0)
            return rc;
        if (zpi_init_err_info_phase2(stmt, err, done, 1) != ZPI_RC_OK)
            return -1;
        // Only a call-level failure ends the loop. A row that failed adds one to errors, and a row
        // with both an error and warnings is counted as an error alone.
        if (fill_one_row(f, at, done, err) < 0)
            return -1;
        *errors += err->err_count != 0 ? 1 : 0;
        *warnings += err->err_count == 0 && err->warn_count != 0 ? 1 : 0;
        ++done;
        range->fetched += 1;
    }
    return 0;
}

}  // namespace

extern "C" {

void zpi_set_fill_info(zpi_fill_info* info, void* data, int64_t buf_len, int64_t* ind,
                       int64_t* oct_len, int64_t* written_len)
{
    info->data = data;
    // Keeps the rule that a missing data pointer goes with a buffer length of 0.
    info->buf_len = data != nullptr ? buf_len : 0;
    info->ind = ind;
    info->oct_len = oct_len;
    info->written_len = written_len;
}

int32_t zpi_fill_outlen_from_col(const bdta_col* col, int64_t fixed_len, uint32_t index,
                                 uint32_t n, const zpi_fill_info* info, zpi_row_err_info* err)
{
    return outlen_run(col, index, n, info, err, [fixed_len](uint32_t) { return fixed_len; });
}

int32_t zpi_fill_outlen_from_colstr(const bdta_col* col, uint32_t index, uint32_t n,
                                    const zpi_fill_info* info, zpi_row_err_info* err)
{
    // The function is called only for rows that hold a value, so the element is valid. An element
    // of len 5 with 3 blanks reports 8; the sum is widened to 64 bits before adding.
    return outlen_run(col, index, n, info, err, [col](uint32_t row) {
        const colstr e = string_at(col, row);
        return static_cast<int64_t>(e.len) + e.blanks;
    });
}

int32_t zpi_fill_outlen_from_col_ex(const zpi_dtype_info* type, const bdta_col* col,
                                    uint32_t index, uint32_t n, const zpi_fill_info* info,
                                    zpi_row_err_info* err)
{
    if (is_string_type(type->type))
        return zpi_fill_outlen_from_colstr(col, index, n, info, err);
    if (is_fixed_type(type->type))
        return zpi_fill_outlen_from_col(col, type->length, index, n, info, err);
    // Nothing has been written when this is returned. The callers add the error record.
    return kNoPair;
}

int64_t zpi_get_nth_len_from_bdta(const zpi_dtype_info* type, const bdta_col* col, uint32_t index)
{
    if (is_string_type(type->type)) {
        // Only strings answer -1 for a NULL. The other types do not look at the row, so the caller
        // has to test for NULL first, as get data does with zpi_bdta_col_present.
        if (is_null(col, index))
            return -1;
        const colstr e = string_at(col, index);
        return static_cast<int64_t>(e.len) + e.blanks;
    }
    // Must stand before the fixed-type test, which also accepts ROWID and would answer the
    // described length instead.
    if (type->type == NTYPE_ROWID)
        return 16;
    if (is_fixed_type(type->type))
        return type->length;
    return 0;
}

int32_t zpi_get_bookmark_ad_info(zpi_stmt* stmt, uint64_t row, int64_t offset, void** data,
                                 int64_t** ind, int64_t** oct_len, int64_t** written_len)
{
    if (stmt->use_bookmarks != 1)
        return zpi_stmt_add_err(stmt, ZPI_E_DESC_INDEX);
    const zpi_desc* ard = stmt->cur_ard;
    const zpi_bookmark_rec& b = ard->bookmark;
    // The size is checked even when no data pointer is bound, so a length-only bookmark also needs
    // a buffer length of at least 12.
    if (b.buffer_len < kBookmarkLen) {
        add_rec(stmt, kInvalidBuffer, 0, static_cast<int64_t>(row) + 1);
        return -1;
    }
    const auto r = static_cast<int64_t>(row);
    const int64_t data_step = ard->bind_type != 0 ? static_cast<int64_t>(ard->bind_type) : b.buffer_len;
    // The lengths use their own row size if given, else the data's, else 8. For row 3 with
    // column-wise binding and a 16-byte buffer, data moves by 48 and lengths by 24; with a
    // bind_type of 64 and no ind_bind_type, both move by 192.
    const int64_t len_step = ard->ind_bind_type != 0 ? static_cast<int64_t>(ard->ind_bind_type)
                             : ard->bind_type != 0   ? static_cast<int64_t>(ard->bind_type)
                                                     : 8;
    // A null base stays null. Adding the offset to it would make an unbound pointer look bound.
    auto at = [&](void* base, int64_t step) -> void* {
        return base == nullptr ? nullptr : static_cast<uint8_t*>(base) + offset + r * step;
    };
    *data = at(b.data_ptr, data_step);
    *ind = static_cast<int64_t*>(at(b.indicator_ptr, len_step));
    *oct_len = static_cast<int64_t*>(at(b.octet_length_ptr, len_step));
    *written_len = static_cast<int64_t*>(at(b.written_len_ptr, len_step));
    return 0;
}

int32_t zpi_fill_bookmark_with_zqrd_bin(zpi_stmt* stmt, const uint8_t* rowid, uint64_t row,
                                        int64_t offset)
{
    void* data = nullptr;
    int64_t* ind = nullptr;
    int64_t* oct = nullptr;
    int64_t* written = nullptr;
    if (zpi_get_bookmark_ad_info(stmt, row, offset, &data, &ind, &oct, &written) != 0)
        return -1;
    // Without a data pointer the full length is still reported, with 0 bytes written.
    if (data == nullptr) {
        zpi_set_ind_oct_len(kBookmarkLen, 0, ind, oct, written);
        return 0;
    }
    std::memcpy(data, rowid, kBookmarkLen);
    zpi_set_ind_oct_len(kBookmarkLen, kBookmarkLen, ind, oct, written);
    return 0;
}

int32_t zpi_fill_bookmark_with_zqrd(zpi_stmt* stmt, zqrd rowid, uint64_t row, int64_t offset)
{
    uint8_t packed[kBookmarkLen];
    zpi_zqrd_to_bookmark(&rowid, packed);
    return zpi_fill_bookmark_with_zqrd_bin(stmt, packed, row, offset);
}

int32_t zpi_fill_bookmark_by_col(zpi_stmt* stmt, const bdta_col* rowid_col, uint32_t index,
                                 uint32_t n, uint64_t target, int64_t offset, uint64_t done,
                                 zpi_row_err_info* err)
{
    for (uint32_t i = 0; i < n; ++i) {
        // Rows failed by a column keep their bookmark buffer untouched.
        if (err->err_flags[i] == 1)
            continue;
        uint8_t mark[kBookmarkLen];
        zpi_bdta_row_bookmark(rowid_col, index + i, mark);
        // With index 40, target 0 and done 100, i = 2 takes the ROWID of batch row 42 and writes
        // it to bound row 102.
        const int32_t rc = zpi_fill_bookmark_with_zqrd_bin(stmt, mark, target + done + i, offset);
        zpi_set_err_info_code_ex(err, static_cast<int16_t>(rc), i);
    }
    return ZPI_RC_OK;
}

}  // extern "C"

void zpi_zqrd_to_bookmark(const zqrd* rowid, uint8_t* out)
{
    // Fields are written byte by byte from the highest down, so the result does not depend on the
    // machine's byte order. The parts take 2, 4 and 6 bytes, and out must have room for all 12.
    out[0] = static_cast<uint8_t>(rowid->epno >> 8);
    out[1] = static_cast<uint8_t>(rowid->epno);
    for (int i = 0; i < 4; ++i)
        out[2 + i] = static_cast<uint8_t>(rowid->hpno >> (24 - 8 * i));
    const auto rowno = static_cast<uint64_t>(rowid->rowno);
    // Only the low 48 bits of the row number are kept. For 0x0A0B the last two bytes are 0A and 0B
    // and the four before them are 0.
    for (int i = 0; i < 6; ++i)
        out[6 + i] = static_cast<uint8_t>(rowno >> (40 - 8 * i));
}

bool zpi_bdta_col_present(const bdta_col* col, uint32_t row) { return !is_null(col, row); }

void zpi_bdta_row_bookmark(const bdta_col* rowid_col, uint32_t row, uint8_t* out)
{
    // Starting from the zero ROWID gives a defined bookmark when the column is missing or the row
    // is NULL.
    zqrd id = zqrd_zero_create();
    if (rowid_col != nullptr && !is_null(rowid_col, row))
        std::memcpy(&id, static_cast<const uint8_t*>(rowid_col->data->values) +
                             physical(rowid_col, row) * sizeof id,
                    sizeof id);
    zpi_zqrd_to_bookmark(&id, out);
}

int32_t zpi_fill_ard_from_bdta(zpi_stmt* stmt, zpi_fetch_range* range, uint64_t target)
{
    // Cleared before the first return, so the caller can read the count after any outcome.
    range->fetched = 0;
    if (range->count == 0)
        return ZSQL_NO_DATA;
    // The batch and the ROWID column start as null and are filled in by rows_at. The bind offset
    // is read once here and holds for the whole row set.
    Fill f{stmt, stmt->cur_ard, nullptr, zpi_get_desc_count(&stmt->ird), bind_offset(stmt->cur_ard), target,
           nullptr};
    zpi_row_err_info err{};
    const zpi_cnvt_info& c = stmt->con->cnvt_info;
    zpi_init_err_info_phase1(&err, &stmt->diag, c.lang_id, c.client_code);
    uint64_t errors = 0;
    uint64_t warnings = 0;
    const int32_t rc = stmt->cur_ard->bind_type == 0 ? fill_columns(f, range, &errors, &warnings, &err)
                                                 : fill_rowwise(f, range, &errors, &warnings, &err);
    // Freed before the result is looked at, so that the early returns below release it as well.
    zpi_err_info_free(&err);
    // A call-level failure is returned even when earlier blocks or rows were already filled and
    // counted.
    if (rc != 0)
        return rc;
    if (range->fetched == 0)
        return ZSQL_NO_DATA;
    // The test is on the ARD's array size, not on the rows fetched. One failed row gives -1 with
    // an array size of 1, while 2 failed rows out of 10 give 1 from the line below.
    if (errors != 0 && stmt->cur_ard->array_size == 1)
        return -1;
    return errors != 0 || warnings != 0 ? 1 : 0;
}
