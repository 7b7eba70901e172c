/* zpi_set_pos and zpi_bulk_operation: one generated statement per row,
   run on a work statement whose parameters are the application's bound
   column buffers of that row. Names go between double quotes with their
   quotes doubled; a cursor name that is no plain identifier is quoted the
   same way, so no name can change the statement's text. */
#include "statement/zpi_bulk_op.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/mem_mgmt.h"
#include "client/zpi_bind_buf.h"
#include "client/zpi_col_size.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_zone_info.h"
#include "statement/stmt_codes.h"
#include "statement/stmt_local.h"
#include "statement/stmt_trace.h"
#include "statement/zpi_cursor.h"
#include "statement/zpi_desc_rec.h"
#include "statement/zpi_dyn_data.h"
#include "statement/zpi_exec.h"
#include "statement/zpi_fetch.h"
#include "statement/zpi_prepare.h"
#include "statement/zpi_stmt_diag.h"
#include "statement/zpi_stmt_state.h"

namespace {

using ziz::stmt::fail;
using ziz::stmt::kErrGeneral;

// Carries out row changes on a fetched result by generating SQL for each row. The two public calls
// check the statement's state, find the base table and hand a range of rows to new_run, which
// allocates a work statement. work_rows then prepares and executes row by row, a Run carries the
// counts, and finish_bulk reports them and frees the work statement. If a row needs data at
// execution, the Run is parked in stmt->bulk and zpi_resume_exec_bulk_op picks it up later.
// Fetching by bookmark takes a path of its own without a work statement.
constexpr int32_t kErrInvalidOp = -70021;
constexpr int32_t kErrNotSupport = -70044;
constexpr int32_t kErrCursorType = -70052;
constexpr int32_t kErrReadonly = -70058;
constexpr int32_t kErrConcurrency = -70079;
constexpr int32_t kErrInRow = -70080;
constexpr int32_t kErrRowRange = -70081;
// A column whose length slot holds this value is left out of the statement for that row.
constexpr int64_t kDropColumn = -6;
constexpr uint16_t kIgnore = 1;
// Status 1 stands for a deleted row, a row fetched by bookmark and an ignored row alike.
constexpr uint16_t kStatusDone = 1;
constexpr uint16_t kStatusUpdated = 2;
constexpr uint16_t kStatusAdded = 4;
constexpr uint16_t kStatusFailed = 5;
constexpr uint16_t kFcodeInsert = 2;
constexpr uint16_t kFcodeDeleteByRowid = 3;
constexpr uint16_t kFcodeUpdateByRowid = 4;
constexpr uint16_t kFcodeDeletePositioned = 43;
constexpr uint16_t kFcodeUpdatePositioned = 44;

/* The counts one operation carries from row to row. */
struct Run {
    uint16_t kind = 0;
    uint16_t mode = 0;
    // Borrowed strings: they belong to the IRD record or, after a resumption, to the statement's
    // bulk record.
    const char* schema = "";
    const char* table = "";
    // Zero-based index of the first row within the bound arrays.
    uint64_t first = 0;
    uint64_t count = 0;
    // Counts up with each row that succeeds, whereas affected starts at the full number of rows
    // and counts down.
    uint64_t processed = 0;
    // Lowered for each ignored or failed row. Of five rows with one ignored and one failed,
    // affected and processed both end at 3.
    int64_t affected = 0;
    uint8_t error = 0;
    // -1 means that there is no offset to put back.
    int64_t saved_offset = -1;
};

void set_status(zpi_stmt* stmt, uint64_t r, uint16_t status)
{
    // The status array is optional and belongs to the IRD; r indexes it from zero.
    if (stmt->ird.array_status_ptr != nullptr)
        stmt->ird.array_status_ptr[r] = status;
}

bool ignored(const zpi_stmt* stmt, uint64_t r)
{
    // The array read here is the application's input in the ARD, not the status array of the IRD
    // that set_status writes.
    const uint16_t* ops = stmt->cur_ard->array_status_ptr;
    return ops != nullptr && ops[r] == kIgnore;
}

/* The base table of the result: the first column's schema and table. */
bool table_info(zpi_stmt* stmt, const char** schema, const char** table)
{
    // Fails when there is no result column or the first one names no table. The strings handed out
    // are the record's own, not copies, so they are good only as long as the record is.
    if (stmt->ird.count == 0)
        return false;
    const zpi_ird_rec* rec = zpi_desc_ird_rec(&stmt->ird, 1);
    if (rec == nullptr || rec->id.table_name[0] == 0)
        return false;
    *schema = rec->id.schema_name;
    *table = rec->id.table_name;
    return true;
}

void put_quoted(std::string* out, const char* name)
{
    out->push_back('"');
    // The name a"b comes out as "a""b".
    for (const char* p = name; *p != 0; ++p) {
        if (*p == '"')
            out->push_back('"');
        out->push_back(*p);
    }
    out->push_back('"');
}

bool plain_identifier(const char* name)
{
    // Accepts a letter or underscore followed by letters, digits, _, $ and #: C_1 passes, 1C and
    // an empty name do not. The casts to unsigned char are needed because the character functions
    // are undefined for negative values.
    if (name[0] == 0 || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
        return false;
    for (const char* p = name; *p != 0; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (!std::isalnum(c) && c != '_' && c != '$' && c != '#')
            return false;
    }
    return true;
}

/* The length slot of row r of a bound column, or null. */
const int64_t* len_slot(const zpi_desc* ard, const zpi_ad_rec* rec, uint64_t r)
{
    // A column bound without a length pointer has no slot, and callers must expect null.
    if (rec->octet_length_ptr == nullptr)
        return nullptr;
    const int64_t offset = ard->bind_offset_ptr != nullptr ? *ard->bind_offset_ptr : 0;
    // The distance between rows is the indicator's own bind type if set, else the row size of
    // row-wise binding, else 8 bytes for a plain array. Row 3 thus lies 24 bytes on in a plain
    // array and 120 with a row size of 40. The bind offset is added once, in bytes.
    const uint64_t stride = ard->ind_bind_type != 0 ? ard->ind_bind_type
                            : ard->bind_type != 0  ? ard->bind_type
                                                   : sizeof(int64_t);
    const auto* base = reinterpret_cast<const uint8_t*>(rec->octet_length_ptr);
    return reinterpret_cast<const int64_t*>(base + offset + static_cast<int64_t>(r * stride));
}

/* The result columns row r writes. */
std::vector<uint16_t> taken_columns(zpi_stmt* stmt, uint64_t r)
{
    // The list can differ from row to row because a length slot can drop a column for one row.
    // That is why run_row builds and prepares the text anew for each row.
    std::vector<uint16_t> cols;
    const zpi_desc* ard = stmt->cur_ard;
    // Only numbers present in both descriptors are visited: result columns beyond the ARD count
    // have no buffer.
    for (uint32_t j = 1; j <= stmt->ird.count && j <= ard->count; ++j) {
        const zpi_ad_rec* rec = zpi_desc_ad_rec(ard, j);
        const zpi_ird_rec* ird = zpi_desc_ird_rec(&stmt->ird, j);
        // Leaves out unbound columns and those the IRD flags as auto_unique, which the statement
        // must not name.
        if (rec == nullptr || ird == nullptr || !rec->bound || ird->auto_unique)
            continue;
        const int64_t* len = len_slot(ard, rec, r);
        if (len != nullptr && *len == kDropColumn)
            continue;
        cols.push_back(static_cast<uint16_t>(j));
    }
    return cols;
}

/* Servers of protocol 8 and older do not type the ROWID marker
   themselves, so the client describes it as a 12-byte ROWID. */
void describe_rowid_param(zpi_con* con, zpi_stmt* work, uint32_t param)
{
    if (con->sess_info.svr_version > 8)
        return;
    zpi_ipd_rec* rec = zpi_desc_ipd_rec(&work->ipd, param);
    if (rec == nullptr)
        return;
    // Type 28 with length 12 is also what zpi_set_dtype_info sends for a ROWID parameter.
    zpi_dtype rowid{};
    rowid.type = 28;
    rowid.length = 12;
    zpi_dtype_2_desc_type(&rowid, &rec->desc_type, con->conf.dec2doub, con->conf.vchr_mxsz_desc);
}

/* Prepares the row's statement on the work statement and runs it: the
   execution's result (99 when a value comes at execution). */
int32_t run_row(zpi_stmt* stmt, zpi_stmt* work, const Run& run, uint64_t r)
{
    // A delete sets no columns, so its statement has at most the ROWID marker.
    const std::vector<uint16_t> cols =
        run.kind == ZPI_BULK_DELETE ? std::vector<uint16_t>{} : taken_columns(stmt, r);
    char* sql = nullptr;
    // Running out of memory is the one failure zpi_bulk_sql reports. It is recorded on the work
    // statement, whose records work_rows and finish_bulk later move to the application's
    // statement.
    if (zpi_bulk_sql(stmt, run.kind, run.mode, run.schema, run.table, cols.data(),
                     static_cast<uint16_t>(cols.size()), &sql) != ZPI_RC_OK) {
        zpi_diag_add_rec(&work->diag, ZPI_E_OUT_OF_MEMORY, -1, -1, nullptr,
                         stmt->con->cnvt_info.lang_id, stmt->con->cnvt_info.client_code);
        return ZSQL_ERROR;
    }
    int32_t rc = zpi_prepare_inner(work, sql, 0);
    // Freed before the result is looked at, so a failed preparation does not leak the text.
    di_free(&zpi_mem_mgmt, sql);
    if (rc != ZSQL_SUCCESS && rc != ZSQL_SUCCESS_WITH_INFO)
        return rc;
    // Follows the preparation and fills the work statement's APD in the order of the markers in
    // the text.
    zpi_copy_desc_for_bulk_op(stmt->cur_ard, run.mode, run.kind, stmt->con, work->cur_apd, cols.data(),
                              static_cast<uint16_t>(cols.size()), r);
    // The ROWID marker comes after the column markers, so with two columns it is parameter 3.
    if (run.mode == ZPI_BULK_BY_ROWID && run.kind != ZPI_BULK_INSERT)
        describe_rowid_param(stmt->con, work, static_cast<uint32_t>(cols.size() + 1));
    work->ref_cursor_stmt = stmt;
    // Moves the cursor to row r, the row that WHERE CURRENT OF then refers to. finish_bulk puts
    // the former offset back.
    if (run.kind != ZPI_BULK_INSERT && stmt->cursor != nullptr)
        zpi_set_cursor_rowset_off(stmt->cursor, static_cast<int64_t>(r));
    rc = zpi_exec_low(work, 1, 0);
    return rc;
}

void row_done(zpi_stmt* stmt, Run* run, uint64_t r, int32_t rc)
{
    // Any result other than the two success codes counts as a failed row. ZSQL_NEED_DATA must not
    // get here; work_rows returns before that.
    if (rc == ZSQL_SUCCESS || rc == ZSQL_SUCCESS_WITH_INFO) {
        set_status(stmt, r,
                   run->kind == ZPI_BULK_INSERT   ? kStatusAdded
                   : run->kind == ZPI_BULK_UPDATE ? kStatusUpdated
                                                  : kStatusDone);
        ++run->processed;
        return;
    }
    // The flag stays set for the rest of the operation and makes finish_bulk add the summary
    // record.
    run->error = 1;
    --run->affected;
    set_status(stmt, r, kStatusFailed);
}

uint16_t fcode_of(const Run& run)
{
    // An insert has one code whatever the mode; updates and deletes have one for each way of
    // addressing the row.
    if (run.kind == ZPI_BULK_INSERT)
        return kFcodeInsert;
    if (run.kind == ZPI_BULK_UPDATE)
        return run.mode == ZPI_BULK_POSITIONED ? kFcodeUpdatePositioned : kFcodeUpdateByRowid;
    return run.mode == ZPI_BULK_POSITIONED ? kFcodeDeletePositioned : kFcodeDeleteByRowid;
}

/* The end of an operation: counts, the summary record, the offset from
   before it; the work statement is freed. */
int32_t finish_bulk(zpi_stmt* stmt, zpi_stmt* work, const Run& run, int32_t last)
{
    if (stmt->ird.rows_processed_ptr != nullptr)
        *stmt->ird.rows_processed_ptr = run.processed;
    int32_t rc = last;
    // The last row's records are still on the work statement and must be copied before it is freed
    // below.
    if (work != nullptr && work->diag.count > 0)
        zpi_copy_diag_info(&work->diag, &stmt->diag);
    if (run.error) {
        zpi_diag_add_rec(&stmt->diag, kErrInRow, -1, -1, nullptr, stmt->con->cnvt_info.lang_id,
                         stmt->con->cnvt_info.client_code);
        // With an error, the result depends on whether any row got through: one failure in three
        // rows gives ZSQL_SUCCESS_WITH_INFO, a single failing row gives ZSQL_ERROR. Ignored rows
        // do not count as successes. Without an error the last row's result is returned.
        rc = run.affected != 0 ? ZSQL_SUCCESS_WITH_INFO : ZSQL_ERROR;
    }
    // Set after the records are copied, so that these fields describe the whole operation and not
    // its last row.
    stmt->diag.fcode = fcode_of(run);
    stmt->diag.row_count = run.affected;
    if (run.kind != ZPI_BULK_INSERT && run.saved_offset >= 0 && stmt->cursor != nullptr)
        zpi_set_cursor_rowset_off(stmt->cursor, run.saved_offset);
    if (work != nullptr)
        zpi_free_stmt(work);
    return rc;
}

/* Rows run.first.. of the operation; 99 leaves the state in the
   statement's bulk record. */
int32_t work_rows(zpi_stmt* stmt, zpi_stmt* work, Run run)
{
    // run is a copy, so its counts reach the caller through finish_bulk or the bulk record. With
    // no rows left, as after resuming on the last row, this initial value is the result.
    int32_t last = ZSQL_SUCCESS;
    const uint64_t end = run.first + run.count;
    for (uint64_t r = run.first; r < end; ++r) {
        // An ignored row is neither executed nor counted as processed.
        if (ignored(stmt, r)) {
            set_status(stmt, r, kStatusDone);
            --run.affected;
            last = ZSQL_SUCCESS;
            continue;
        }
        // Moves the previous row's records over before the work statement is used again, and
        // clears them so that they are not copied twice.
        if (work->diag.count > 0) {
            zpi_copy_diag_info(&work->diag, &stmt->diag);
            zpi_diag_clear(&work->diag);
        }
        last = run_row(stmt, work, run, r);
        // The row is not booked yet: it has neither a status nor a count until its result is
        // known. The work statement stays allocated for the data still to come.
        if (last == ZSQL_NEED_DATA) {
            zpi_bulk_op_info* b = &stmt->bulk;
            b->in_progress = 1;
            b->addr_mode = run.mode;
            b->kind = run.kind;
            b->work_stmt = work;
            // After a resumption run.schema already points into this buffer, and snprintf with
            // overlapping source and target is undefined.
            if (run.schema != b->schema)
                std::snprintf(b->schema, sizeof b->schema, "%s", run.schema);
            if (run.table != b->table)
                std::snprintf(b->table, sizeof b->table, "%s", run.table);
            // Includes the waiting row itself: stopping at row 2 of rows 0 to 4 stores 3.
            b->rows_left = end - r;
            b->cur_row = static_cast<int64_t>(r);
            b->saved_offset = run.saved_offset;
            b->processed = run.processed;
            b->affected = static_cast<uint64_t>(run.affected);
            b->error = run.error;
            return ZSQL_NEED_DATA;
        }
        row_done(stmt, &run, r, last);
    }
    // The bulk record lets go of the work statement before finish_bulk frees it, so no dangling
    // pointer stays behind.
    stmt->bulk.in_progress = 0;
    stmt->bulk.work_stmt = nullptr;
    return finish_bulk(stmt, work, run, last);
}

/* The first run of an operation's rows: changes of existing rows keep the
   cursor's row-set offset from before them, to put it back at the end. */
int32_t first_run(zpi_stmt* stmt, zpi_stmt* work, uint16_t kind, uint16_t mode, const char* schema,
                  const char* table, uint64_t first, uint64_t count, int64_t affected, uint64_t processed,
                  uint8_t error)
{
    Run run;
    run.kind = kind;
    run.mode = mode;
    run.schema = schema;
    run.table = table;
    run.first = first;
    run.count = count;
    run.affected = affected;
    run.processed = processed;
    run.error = error;
    // Read before the first row moves the cursor. Resuming does not come through here and takes
    // the offset from the bulk record, since by then the cursor has already moved.
    if (kind != ZPI_BULK_INSERT && stmt->cursor != nullptr)
        run.saved_offset = zpi_get_cursor_rowset_off(stmt->cursor);
    return work_rows(stmt, work, run);
}

/* An operation on a work statement of its own; when none can be had the
   connection's records are copied onto the statement. */
int32_t new_run(zpi_stmt* stmt, uint16_t kind, uint16_t mode, const char* schema, const char* table,
                uint64_t first, uint64_t count, int64_t affected)
{
    // Ownership of the new statement goes along with the run: finish_bulk frees it, or the bulk
    // record holds it while data is awaited.
    zhstmt handle = nullptr;
    if (zpi_alloc_stmt_inner(stmt->con, &handle) != ZSQL_SUCCESS) {
        zpi_copy_diag_info(&stmt->con->diag, &stmt->diag);
        return ZSQL_ERROR;
    }
    return first_run(stmt, static_cast<zpi_stmt*>(handle), kind, mode, schema, table, first, count, affected,
                     0, 0);
}

int32_t fetch_by_bookmark(zpi_stmt* stmt)
{
    const zpi_desc* ard = stmt->cur_ard;
    const zpi_bookmark_rec& bm = ard->bookmark;
    const uint64_t n = ard->array_size;
    const int64_t offset = ard->bind_offset_ptr != nullptr ? *ard->bind_offset_ptr : 0;
    // Row-wise binding steps by the row size, column-wise binding by the bookmark's buffer length;
    // with 12-byte bookmarks row 2 starts at byte 24.
    const uint64_t step = ard->bind_type != 0 ? ard->bind_type : static_cast<uint64_t>(bm.buffer_len);
    int64_t affected = static_cast<int64_t>(n);
    uint64_t processed = 0;
    bool error = false;
    int32_t last = ZSQL_SUCCESS;
    for (uint64_t i = 0; i < n; ++i) {
        if (ignored(stmt, i)) {
            set_status(stmt, i, kStatusDone);
            --affected;
            continue;
        }
        const auto* mark = static_cast<const uint8_t*>(bm.data_ptr) + offset +
                           static_cast<int64_t>(i * step);
        /* The filling writes its one row's status at the start of the
           array; aimed at entry i, it cannot overwrite row 0's outcome. */
        uint16_t* const statuses = stmt->ird.array_status_ptr;
        // A null array must stay null, as adding i would make it look like a real one.
        if (statuses != nullptr)
            stmt->ird.array_status_ptr = statuses + i;
        last = zpi_fetch_bookmark(stmt, mark, i, 1);
        // Put back before set_status, which indexes from the start of the array; otherwise entry
        // 2i would be written in place of entry i.
        stmt->ird.array_status_ptr = statuses;
        if (last == ZSQL_SUCCESS || last == ZSQL_SUCCESS_WITH_INFO) {
            set_status(stmt, i, kStatusDone);
            ++processed;
        } else {
            set_status(stmt, i, kStatusFailed);
            --affected;
            error = true;
        }
    }
    if (stmt->ird.rows_processed_ptr != nullptr)
        *stmt->ird.rows_processed_ptr = processed;
    // Same rule as in finish_bulk, but without a summary record. If all rows are ignored, the
    // result stays ZSQL_SUCCESS.
    if (error)
        return affected != 0 ? ZSQL_SUCCESS_WITH_INFO : ZSQL_ERROR;
    return last;
}

}  // namespace

extern "C" {

char* zpi_get_cur_name_ptr(zpi_stmt* stmt) { return stmt->cursor_name; }

// Builds the parameter side of a single row from the application's column bindings. Parameters are
// numbered by position in cols: columns 1 and 3 become parameters 1 and 2, followed by the
// bookmark as ROWID where the mode asks for it.
void zpi_copy_desc_for_bulk_op(const zpi_desc* ard, uint16_t mode, uint16_t kind, zpi_con* con, zpi_desc* apd,
                               const uint16_t* cols, uint16_t n_cols, uint64_t r)
{
    const bool rowid = mode == ZPI_BULK_BY_ROWID && kind != ZPI_BULK_INSERT;
    const auto n = static_cast<int32_t>(n_cols + (rowid ? 1 : 0));
    zpi_set_desc_count(apd, n);
    // The work statement sees one row without offset or stride; the values of an earlier row's
    // setup must not linger.
    apd->array_size = 1;
    apd->bind_offset_ptr = nullptr;
    apd->bind_type = 0;
    apd->ind_bind_type = 0;
    apd->array_status_ptr = nullptr;
    apd->rows_processed_ptr = nullptr;
    const int64_t offset = ard->bind_offset_ptr != nullptr ? *ard->bind_offset_ptr : 0;
    for (uint16_t i = 0; i < n_cols; ++i) {
        const zpi_ad_rec* src = zpi_desc_ad_rec(ard, cols[i]);
        zpi_ad_rec* dst = zpi_desc_ad_rec(apd, static_cast<uint32_t>(i + 1));
        // The whole record is copied first, then its pointers are replaced by those of row r.
        zpi_copy_ad_rec(con, dst, src);
        /* Row r and the bind offset are folded into the pointers: the
           work statement sends its one row from element 0. */
        zpi_get_nth_row_ad_data_ptr(src, ard->bind_type, ard->ind_bind_type, r, offset,
                                    &dst->data_ptr, nullptr, &dst->octet_length_ptr,
                                    &dst->indicator_ptr, &dst->written_len_ptr);
    }
    // Inserts and positioned changes have no ROWID marker, so the bookmark is not needed.
    if (!rowid)
        return;
    const zpi_bookmark_rec& bm = ard->bookmark;
    zpi_ad_rec* rec = zpi_desc_ad_rec(apd, static_cast<uint32_t>(n));
    zpi_set_ad_rec_type_info(rec, ZSQL_C_BINARY);
    zpi_init_zone_info(&rec->zone, con);
    rec->bound = 1;
    rec->desc_type.octet_length = bm.buffer_len;
    // Row-wise binding uses one step for data and lengths. Column-wise, data steps by the buffer
    // length and lengths by 8: for 12-byte bookmarks row 2 has its data at byte 24 and its length
    // at byte 16.
    const uint64_t step = ard->bind_type != 0 ? ard->bind_type : static_cast<uint64_t>(bm.buffer_len);
    const uint64_t len_step = ard->bind_type != 0 ? ard->bind_type : sizeof(int64_t);
    // Null stays null; adding an offset to it would yield an address that looks bound.
    auto at = [&](void* p, uint64_t stride) -> void* {
        return p == nullptr ? nullptr
                            : static_cast<uint8_t*>(p) + offset + static_cast<int64_t>(r * stride);
    };
    rec->data_ptr = at(bm.data_ptr, step);
    rec->octet_length_ptr = static_cast<int64_t*>(at(bm.octet_length_ptr, len_step));
    rec->indicator_ptr = static_cast<int64_t*>(at(bm.indicator_ptr, len_step));
    rec->written_len_ptr = static_cast<int64_t*>(at(bm.written_len_ptr, len_step));
    /* The bookmark is the ROWID's binary form of a known size. */
    static int64_t rowid_len = 12;
    // Without any length pointer from the application the fixed 12 is used. It is static because
    // the address is read at execution, after this function has returned; being shared by all
    // statements, it must not be written to.
    if (rec->octet_length_ptr == nullptr && rec->indicator_ptr == nullptr)
        rec->octet_length_ptr = &rowid_len;
}

// For a caller that brings its own work statement and starting counts. The run takes the work
// statement over and frees it at its end, so the caller must not use it after a final result.
int32_t zpi_bulk_insert_low(zpi_stmt* stmt, zpi_stmt* work, uint16_t mode, const char* schema, const char* table,
                            uint64_t first, uint64_t count, int64_t affected, uint64_t processed, uint8_t error)
{
    return first_run(stmt, work, ZPI_BULK_INSERT, mode, schema, table, first, count, affected, processed, error);
}

int32_t zpi_bulk_update_low(zpi_stmt* stmt, zpi_stmt* work, uint16_t mode, const char* schema, const char* table,
                            uint64_t first, uint64_t count, int64_t affected, uint64_t processed, uint8_t error)
{
    return first_run(stmt, work, ZPI_BULK_UPDATE, mode, schema, table, first, count, affected, processed, error);
}

// The mode changes nothing for an insert: neither the text nor the parameters nor the function
// code depend on it, as no existing row is addressed.
int32_t zpi_bulk_insert(zpi_stmt* stmt, uint16_t mode, const char* schema, const char* table, uint64_t first,
                        uint64_t count, int64_t affected)
{
    return new_run(stmt, ZPI_BULK_INSERT, mode, schema, table, first, count, affected);
}

int32_t zpi_bulk_update(zpi_stmt* stmt, uint16_t mode, const char* schema, const char* table, uint64_t first,
                        uint64_t count, int64_t affected)
{
    return new_run(stmt, ZPI_BULK_UPDATE, mode, schema, table, first, count, affected);
}

int32_t zpi_bulk_delete(zpi_stmt* stmt, uint16_t mode, const char* schema, const char* table, uint64_t first,
                        uint64_t count, int64_t affected)
{
    return new_run(stmt, ZPI_BULK_DELETE, mode, schema, table, first, count, affected);
}

// On success the text belongs to the caller, who frees it with di_free on zpi_mem_mgmt; on failure
// *out is null. The markers, columns first and ROWID last, must keep the order in which
// zpi_copy_desc_for_bulk_op numbers the parameters.
int32_t zpi_bulk_sql(zpi_stmt* stmt, uint16_t kind, uint16_t mode, const char* schema, const char* table,
                     const uint16_t* cols, uint16_t n_cols, char** out)
{
    *out = nullptr;
    std::string sql;
    auto put_table = [&]() {
        put_quoted(&sql, schema);
        sql.push_back('.');
        put_quoted(&sql, table);
    };
    // Uses the IRD record without a null test, so cols may hold only valid column numbers, as
    // taken_columns ensures.
    auto col_name = [&](uint16_t j) { return zpi_desc_ird_rec(&stmt->ird, j)->id.name; };
    if (kind == ZPI_BULK_INSERT) {
        sql = "INSERT INTO ";
        put_table();
        sql += " (";
        // Columns A and B of table T in schema S give INSERT INTO "S"."T" ("A" ,"B") VALUES(?, ?).
        for (uint16_t i = 0; i < n_cols; ++i) {
            if (i > 0)
                sql += " ,";
            put_quoted(&sql, col_name(cols[i]));
        }
        sql += ") VALUES(";
        for (uint16_t i = 0; i < n_cols; ++i)
            sql += i == 0 ? "?" : ", ?";
        sql += ")";
    } else {
        sql = kind == ZPI_BULK_UPDATE ? "UPDATE " : "DELETE FROM ";
        put_table();
        // The same columns updated by ROWID give UPDATE "S"."T" SET "A" = ?, "B" = ? WHERE
        // ROWID=?, with the ROWID as parameter 3.
        if (kind == ZPI_BULK_UPDATE) {
            sql += " SET ";
            for (uint16_t i = 0; i < n_cols; ++i) {
                if (i > 0)
                    sql += ", ";
                put_quoted(&sql, col_name(cols[i]));
                sql += " = ?";
            }
        }
        if (mode == ZPI_BULK_POSITIONED) {
            sql += " WHERE CURRENT OF ";
            const char* name = zpi_get_cur_name_ptr(stmt);
            if (plain_identifier(name))
                sql += name;
            else
                put_quoted(&sql, name);
        } else {
            sql += " WHERE ROWID=?";
        }
    }
    // The extra byte is for the terminating NUL, which the copy below includes.
    auto* text = static_cast<char*>(di_malloc(&zpi_mem_mgmt, sql.size() + 1, __FILE__, __LINE__));
    if (text == nullptr)
        return ZPI_E_OUT_OF_MEMORY;
    std::memcpy(text, sql.c_str(), sql.size() + 1);
    *out = text;
    return ZPI_RC_OK;
}

// Called with the final result of the row that was waiting for data. It rebuilds the Run from the
// bulk record, books that row and runs the remaining ones, which may stop for data again.
int32_t zpi_resume_exec_bulk_op(zpi_stmt* stmt, int32_t result)
{
    zpi_bulk_op_info* b = &stmt->bulk;
    Run run;
    run.kind = b->kind;
    run.mode = b->addr_mode;
    run.schema = b->schema;
    run.table = b->table;
    run.processed = b->processed;
    run.affected = static_cast<int64_t>(b->affected);
    run.error = b->error;
    run.saved_offset = b->saved_offset;
    const auto r = static_cast<uint64_t>(b->cur_row);
    row_done(stmt, &run, r, result);
    // The waiting row is counted in rows_left, hence the minus one: stopped at row 2 with 3 left,
    // the run goes on at row 3 with 2 rows.
    run.first = r + 1;
    run.count = b->rows_left - 1;
    zpi_stmt* work = b->work_stmt;
    // Cleared before the run goes on; work_rows sets it again if another row needs data.
    b->in_progress = 0;
    const int32_t rc = work_rows(stmt, work, run);
    // After another stop the record holds the new state and must survive. It is wiped only after
    // work_rows because run.schema and run.table point into it.
    if (rc != ZSQL_NEED_DATA)
        zpi_init_bulk_op_info(b);
    return rc;
}

zreturn zpi_bulk_operation_inner(zhstmt handle, uzint2 op)
{
    auto* stmt = static_cast<zpi_stmt*>(handle);
    if (const int32_t rc = zpi_stmt_call_begin(stmt, 0); rc != 0)
        return rc;
    if (op < ZSQL_ADD || op > ZSQL_FETCH_BY_BOOKMARK)
        return fail(stmt, kErrInvalidOp);
    if (!stmt->cursor_open)
        return fail(stmt, ZPI_E_CURSOR_STATE);
    // Fetching by bookmark changes nothing and is therefore allowed on a result that cannot be
    // updated.
    if (op != ZSQL_FETCH_BY_BOOKMARK && !stmt->result_updatable)
        return fail(stmt, kErrReadonly);
    const char* schema = nullptr;
    const char* table = nullptr;
    // Required for all four operations, so even a fetch by bookmark fails when the first column
    // has no base table.
    if (!table_info(stmt, &schema, &table))
        return fail(stmt, kErrGeneral);
    // The operation covers the whole bound array, not the number of rows last fetched; affected
    // starts at this number.
    const uint64_t n = stmt->cur_ard->array_size;
    const auto all = static_cast<int64_t>(n);
    switch (op) {
    case ZSQL_ADD: return zpi_bulk_insert(stmt, ZPI_BULK_BY_ROWID, schema, table, 0, n, all);
    case ZSQL_UPDATE_BY_BOOKMARK: return zpi_bulk_update(stmt, ZPI_BULK_BY_ROWID, schema, table, 0, n, all);
    case ZSQL_DELETE_BY_BOOKMARK: return zpi_bulk_delete(stmt, ZPI_BULK_BY_ROWID, schema, table, 0, n, all);
    default: return fetch_by_bookmark(stmt);
    }
}

// Row numbers are 1-based here and 0 means all rows of the array. The order of the checks decides
// which error is reported when several apply. lock_type has no effect beyond the trace.
zreturn zpi_set_pos_inner(zhstmt handle, ulength row, uzint2 op, uzint2 lock_type)
{
    (void)lock_type;
    auto* stmt = static_cast<zpi_stmt*>(handle);
    if (const int32_t rc = zpi_stmt_call_begin(stmt, 0); rc != 0)
        return rc;
    if (!stmt->cursor_open)
        return fail(stmt, ZPI_E_CURSOR_STATE);
    const uint64_t n = stmt->cur_ard->array_size;
    // Without a cursor the row set counts as empty, which puts each row from 1 on beyond it. Row 0
    // is not beyond in any case.
    const int64_t rowset = stmt->cursor != nullptr ? zpi_get_cursor_rowset_sz(stmt->cursor) : 0;
    const bool beyond = row > n || static_cast<int64_t>(row) > rowset;
    // With an array of 10 and a row-set size of 4, row 5 is refused. An insert is exempt because
    // it reads the buffers and needs no fetched row.
    if (beyond && op != ZSQL_ADD)
        return fail(stmt, kErrRowRange);
    if (!stmt->result_updatable && (op == ZSQL_UPDATE || op == ZSQL_DELETE || op == ZSQL_ADD))
        return fail(stmt, kErrReadonly);
    if (stmt->cursor_type == 0)
        return fail(stmt, kErrCursorType);
    // Concurrency 1 blocks changes of existing rows but not ZSQL_ADD.
    if (stmt->concurrency == 1 && (op == ZSQL_UPDATE || op == ZSQL_DELETE))
        return fail(stmt, kErrConcurrency);
    const char* schema = nullptr;
    const char* table = nullptr;
    if (!table_info(stmt, &schema, &table))
        return fail(stmt, kErrGeneral);
    if (op == ZSQL_REFRESH)
        return fail(stmt, kErrNotSupport);
    // Positioning needs one definite row, so 0, which means all rows, is refused for it.
    if ((op == ZSQL_POSITION && row == 0) || op > ZSQL_ADD)
        return fail(stmt, kErrInvalidOp);
    if (op == ZSQL_POSITION) {
        zpi_reset_desc_ids_for_fetch(&stmt->ird);
        // The cursor needs no null test: row is at least 1 here, and without a cursor it would
        // have failed the range check. The offset is zero-based, so row 1 gives 0.
        zpi_set_cursor_rowset_off(stmt->cursor, static_cast<int64_t>(row) - 1);
        return zpi_check_async(stmt, 0);
    }
    // Row 3 becomes first 2 with count 1; row 0 becomes first 0 with all n rows.
    const uint64_t first = row >= 1 ? row - 1 : 0;
    const uint64_t count = row >= 1 ? 1 : n;
    const auto affected = static_cast<int64_t>(count);
    if (op == ZSQL_UPDATE)
        return zpi_bulk_update(stmt, ZPI_BULK_POSITIONED, schema, table, first, count, affected);
    if (op == ZSQL_DELETE)
        return zpi_bulk_delete(stmt, ZPI_BULK_POSITIONED, schema, table, first, count, affected);
    return zpi_bulk_insert(stmt, ZPI_BULK_POSITIONED, schema, table, first, count, affected);
}

// Operation and lock type are printed by name only, so unlike the binding traces each format takes
// a single value.
#define SET_POS_ARGS                                                                   \
    ZPI_TRC_ARG("zhstmt", "%p") ZPI_TRC_ARG("ulength", "%llu") ZPI_TRC_ARG("uzint2", "%s") \
        ZPI_TRC_ARG("uzint2", "%s")
#define BULK_OP_ARGS ZPI_TRC_ARG("zhstmt", "%p") ZPI_TRC_ARG("uzint2", "%s")

zreturn zpi_set_pos(zhstmt stmt, ulength row, uzint2 op, uzint2 lock_type)
{
    return ZPI_STMT_TRACED("zpi_set_pos", SET_POS_ARGS, zpi_set_pos_inner(stmt, row, op, lock_type),
                           stmt, static_cast<unsigned long long>(row),
                           zpi_trc_get_setpos_op(static_cast<szint2>(op)),
                           zpi_trc_get_setpos_locktype(static_cast<szint2>(lock_type)));
}

zreturn zpi_bulk_operation(zhstmt stmt, uzint2 op)
{
    return ZPI_STMT_TRACED("zpi_bulk_operation", BULK_OP_ARGS, zpi_bulk_operation_inner(stmt, op),
                           stmt, zpi_trc_get_bulk_op(static_cast<szint2>(op)));
}

}  // extern "C"

#undef SET_POS_ARGS
#undef BULK_OP_ARGS
