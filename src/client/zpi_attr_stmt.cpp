/* Statement attributes: the statement's own settings (cursor kind, limits,
   fetch size ...), the header fields of its current descriptors that the
   statement calls reach, and the switch of its application descriptors to
   explicitly allocated ones. */
#include <cstdint>

#include "client/api_trace.h"
#include "client/zpi_attr.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_handle.h"
#include "client/zpi_stmt.h"
#include "scalar/code_page.h"

namespace {

using ziz_attr::is_flag;

// A longer timeout is cut to this value with a warning, although the field that holds it is 64
// bits wide.
constexpr uint64_t kQueryTimeoutMax = INT32_MAX;
// Both bounds are themselves accepted: 32 and 65536 pass unchanged, while 31 is raised to 32 and
// 65537 is lowered to 65536, each with a warning.
constexpr int32_t kFetchPkgMin = 32;
constexpr int32_t kFetchPkgMax = 65536;

/* Cursor types, and the concurrency that means read only. */
constexpr uint64_t kCursorForwardOnly = 0;
constexpr uint64_t kCursorKeyset = 1;
constexpr uint64_t kCursorDynamic = 2;
constexpr uint64_t kCursorStatic = 3;
constexpr uint64_t kConcurReadOnly = 1;

// Adds the record in the connection's language and client code page, then takes the return code
// from the sign of the code: negative is an error, the rest is success with info. Callers return
// its result directly, so a setter that must keep an adjusted value has to store it before this
// call. stmt->con is read unchecked and must be set.
zreturn stmt_add(zpi_stmt* stmt, int32_t code)
{
    const zpi_con* con = stmt->con;
    zpi_diag_add_rec(&stmt->diag, code, -1, -1, nullptr, con->cnvt_info.lang_id,
                     con->cnvt_info.client_code);
    return code < 0 ? ZSQL_ERROR : ZSQL_SUCCESS_WITH_INFO;
}

/* Descriptor header fields that statement attributes alias: which of the
   statement's current descriptors, and how the field is written and
   read. */
struct DescField {
    szint4 id;
    // A function and not a stored pointer, because cur_ard and cur_apd can be switched during the
    // statement's life; the descriptor is looked up again at each access.
    zpi_desc* (*pick)(zpi_stmt*);
    void (*set)(zpi_desc*, zpointer);
    int64_t (*get)(const zpi_desc*);
};

// This and cur_apd follow the current application descriptor, so after a switch to an explicit
// descriptor the aliased attributes read and write that one.
zpi_desc* cur_ard(zpi_stmt* s) { return s->cur_ard; }
zpi_desc* cur_apd(zpi_stmt* s) { return s->cur_apd; }
// The implementation descriptors are embedded in the statement, so their address is fixed and no
// attribute can switch them.
zpi_desc* ird(zpi_stmt* s) { return &s->ird; }
zpi_desc* ipd(zpi_stmt* s) { return &s->ipd; }

// Integer attributes arrive in the pointer argument itself and not behind it: the value 5 comes as
// the address 5. The bits are turned into a number and nothing is dereferenced.
uint64_t as_u64(zpointer v) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(v)); }
// The way back for pointer attributes, so that they leave through zpi_attr_put_num like ordinary
// numbers.
int64_t as_i64(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

void set_bind_type(zpi_desc* d, zpointer v) { d->bind_type = as_u64(v); }
int64_t get_bind_type(const zpi_desc* d) { return static_cast<int64_t>(d->bind_type); }
void set_ind_bind_type(zpi_desc* d, zpointer v) { d->ind_bind_type = as_u64(v); }
int64_t get_ind_bind_type(const zpi_desc* d) { return static_cast<int64_t>(d->ind_bind_type); }
void set_offset(zpi_desc* d, zpointer v) { d->bind_offset_ptr = static_cast<int64_t*>(v); }
int64_t get_offset(const zpi_desc* d) { return as_i64(d->bind_offset_ptr); }
// One descriptor field serves four attributes, and the table's pick function tells them apart: the
// row and parameter operation arrays lie on cur_ard and cur_apd, the row and parameter status
// arrays on ird and ipd.
void set_status(zpi_desc* d, zpointer v) { d->array_status_ptr = static_cast<uint16_t*>(v); }
int64_t get_status(const zpi_desc* d) { return as_i64(d->array_status_ptr); }
void set_processed(zpi_desc* d, zpointer v) { d->rows_processed_ptr = static_cast<uint64_t*>(v); }
int64_t get_processed(const zpi_desc* d) { return as_i64(d->rows_processed_ptr); }
void set_affect(zpi_desc* d, zpointer v) { d->param_affect_rows_ptr = static_cast<int64_t*>(v); }
int64_t get_affect(const zpi_desc* d) { return as_i64(d->param_affect_rows_ptr); }

// Setter and getter both search this table before their own switch, so an id listed here never
// reaches a case there. The values are stored without a range check or an open-cursor check; an
// attribute that needs either belongs in the switch, as the array sizes do, where zero is refused.
constexpr DescField aliased_desc_fields[] = {
    {ZSQL_ATTR_ROW_BIND_TYPE, cur_ard, set_bind_type, get_bind_type},
    {ZSQL_ATTR_PARAM_BIND_OFFSET_PTR, cur_apd, set_offset, get_offset},
    {ZSQL_ATTR_PARAM_BIND_TYPE, cur_apd, set_bind_type, get_bind_type},
    {ZSQL_ATTR_PARAM_OPERATION_PTR, cur_apd, set_status, get_status},
    {ZSQL_ATTR_PARAM_STATUS_PTR, ipd, set_status, get_status},
    {ZSQL_ATTR_PARAMS_PROCESSED_PTR, ipd, set_processed, get_processed},
    {ZSQL_ATTR_ROW_BIND_OFFSET_PTR, cur_ard, set_offset, get_offset},
    {ZSQL_ATTR_ROW_OPERATION_PTR, cur_ard, set_status, get_status},
    {ZSQL_ATTR_ROW_STATUS_PTR, ird, set_status, get_status},
    {ZSQL_ATTR_ROWS_FETCHED_PTR, ird, set_processed, get_processed},
    {ZSQL_ATTR_ROW_IND_BIND_TYPE, cur_ard, set_ind_bind_type, get_ind_bind_type},
    {ZSQL_ATTR_PARAM_IND_BIND_TYPE, cur_apd, set_ind_bind_type, get_ind_bind_type},
    {ZSQL_ATTR_PARAM_AFFECT_ROWS_PTR, cur_apd, set_affect, get_affect},
};

// A null result is no error here: it tells the caller that the attribute is not a descriptor alias
// and must be looked up elsewhere.
const DescField* find_desc_field(szint4 id)
{
    for (const DescField& f : aliased_desc_fields)
        if (f.id == id)
            return &f;
    return nullptr;
}

/* A cursor type also fixes scrolling and, unless the cursor is read only,
   its sensitivity. */
void apply_cursor_type(zpi_stmt* stmt, uint64_t type)
{
    // Concurrency is only read here, so the outcome depends on what was set before. A static
    // cursor gets sensitivity 1 when concurrency is 1, and 0 otherwise.
    const bool read_only = stmt->concurrency == kConcurReadOnly;
    stmt->cursor_type = type;
    stmt->scrollable = type == kCursorForwardOnly ? 0 : 1;
    // Keyset and dynamic cursors under read-only concurrency, and forward-only cursors, match no
    // branch and keep the sensitivity they had.
    if (type == kCursorKeyset && !read_only)
        stmt->sensitivity = 0;
    else if (type == kCursorDynamic && !read_only)
        stmt->sensitivity = 2;
    else if (type == kCursorStatic)
        stmt->sensitivity = read_only ? 1 : 0;
}

// Points one side of the statement at another application descriptor, or back at its own. A
// refused handle leaves the current descriptor in place.
zreturn set_app_desc(zpi_stmt* stmt, int32_t side, zpointer val)
{
    zpi_desc* implicit = side == ZPI_DESC_SIDE_ROW ? &stmt->ard : &stmt->apd;
    auto* desc = static_cast<zpi_desc*>(val);
    // Null and the address of the statement's own descriptor both mean a return to the implicit
    // one, which zpi_stmt_set_app_desc is told by a null pointer. This has to come before the
    // checks below, which accept nothing but explicit descriptors.
    if (desc == nullptr || desc == implicit) {
        zpi_stmt_set_app_desc(stmt, side, nullptr);
        return ZSQL_SUCCESS;
    }
    /* Only a descriptor of the statement's own connection: another
       connection's could be freed with it while this statement still
       points at it. */
    if (!hhead_magic_valid(desc, ZSQL_HANDLE_DESC) || desc->desc_kind != ZPI_DESC_EXPLICIT ||
        desc->con != stmt->con)
        return stmt_add(stmt, ZPI_EATTR_VALUE);
    zpi_stmt_set_app_desc(stmt, side, desc);
    return ZSQL_SUCCESS;
}

// Stores a usable package size whatever is asked for; an adjusted size is reported as a warning
// and never as an error.
zreturn set_fetch_pkg_size(zpi_stmt* stmt, int32_t v)
{
    const zpi_con* con = stmt->con;
    // Tested before the range: without a primary or its fetch_pkg_size_ok flag the size becomes 0
    // with a warning, even for a request such as 4096 that lies within the bounds.
    if (con->primary == nullptr || con->primary->key.fetch_pkg_size_ok == 0) {
        stmt->fetch_pkg_size = 0;
        return stmt_add(stmt, ZPI_WATTR_CHANGED);
    }
    // The value is signed, so zero and negative requests also end up at 32.
    if (v < kFetchPkgMin) {
        stmt->fetch_pkg_size = kFetchPkgMin;
        return stmt_add(stmt, ZPI_WATTR_CHANGED);
    }
    if (v > kFetchPkgMax) {
        stmt->fetch_pkg_size = kFetchPkgMax;
        return stmt_add(stmt, ZPI_WATTR_CHANGED);
    }
    stmt->fetch_pkg_size = static_cast<uint32_t>(v);
    return ZSQL_SUCCESS;
}

// Expects a statement that stmt_enter has accepted. A refused value returns an error before any
// field is changed, while an adjusted value is stored first and then reported with a warning.
// Cases that touch several fields keep them consistent with one another, so the order in which an
// application sets attributes can matter.
zreturn set_stmt_attr(zpi_stmt* stmt, szint4 attr_id, zpointer val)
{
    // Three views of one argument: u for the unsigned 64-bit fields, v for checks that must see a
    // sign, v32 for 32-bit attributes, which ignore the upper half. With all 64 bits set, u is the
    // largest unsigned value while v and v32 are both -1.
    const uint64_t u = as_u64(val);
    const auto v = static_cast<int64_t>(u);
    const auto v32 = static_cast<int32_t>(static_cast<uint32_t>(u));

    if (const DescField* f = find_desc_field(attr_id)) {
        f->set(f->pick(stmt), val);
        return ZSQL_SUCCESS;
    }
    switch (attr_id) {
    case ZSQL_ATTR_CURSOR_SENSITIVITY:
        if (v < 0 || v > 2)
            return stmt_add(stmt, ZPI_EATTR_VALUE);
        // Sensitivity 1 brings read-only concurrency, 0 and 2 bring concurrency 3, and all three
        // bring a static cursor. The fields are assigned directly because apply_cursor_type would
        // work the sensitivity out again: for a static cursor with concurrency 3 it would turn a
        // requested 2 into 0.
        stmt->sensitivity = u;
        stmt->concurrency = v == 1 ? kConcurReadOnly : 3;
        stmt->cursor_type = kCursorStatic;
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_CURSOR_SCROLLABLE:
        if (!is_flag(v))
            return stmt_add(stmt, ZPI_EATTR_VALUE);
        stmt->scrollable = u;
        // The flag picks the cursor type, 1 for static and 0 for forward only. Concurrency and
        // sensitivity stay as they are.
        stmt->cursor_type = v == 1 ? kCursorStatic : kCursorForwardOnly;
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_QUERY_TIMEOUT:
        // The comparison is unsigned, so a negative argument looks like a huge one and is also cut
        // to the maximum.
        if (u > kQueryTimeoutMax) {
            stmt->query_timeout = kQueryTimeoutMax;
            return stmt_add(stmt, ZPI_WATTR_CHANGED);
        }
        stmt->query_timeout = u;
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_MAX_ROWS:
        // Zero means no limit at the interface but is kept as ZPI_CON_NO_ROW_LIMIT; get_stmt_attr
        // turns that back into 0.
        stmt->row_limit = v == 0 ? ZPI_CON_NO_ROW_LIMIT : v;
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_NOSCAN:
        // The field stays 0 and the caller gets a warning, whatever value was passed.
        stmt->noscan = 0;
        return stmt_add(stmt, ZPI_WATTR_CHANGED);
    case ZSQL_ATTR_MAX_LENGTH:
        stmt->max_length = u;
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_ASYNC_ENABLE: {
        // Only the low byte is judged and stored, matching the single byte in which the getter
        // returns it.
        const auto low = static_cast<uint8_t>(u);
        if (low > 1)
            return stmt_add(stmt, ZPI_EATTR_VALUE);
        stmt->async_enable = low;
        return ZSQL_SUCCESS;
    }
    case ZSQL_ATTR_CURSOR_TYPE:
        // As u is unsigned, this one comparison refuses negative values too. It precedes the
        // cursor check, so a bad value is reported as such even while a cursor is open.
        if (u > kCursorStatic)
            return stmt_add(stmt, ZPI_EATTR_VALUE);
        if (stmt->cursor_open)
            return stmt_add(stmt, ZPI_EATTR_CURSOR);
        apply_cursor_type(stmt, u);
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_CONCURRENCY:
        if (v < 1 || v > 4)
            return stmt_add(stmt, ZPI_EATTR_VALUE);
        if (stmt->cursor_open)
            return stmt_add(stmt, ZPI_EATTR_CURSOR);
        // Concurrency overwrites the sensitivity, so order counts. Concurrency 2 followed by a
        // dynamic cursor type ends with sensitivity 2; the same two calls the other way round end
        // with 0.
        stmt->concurrency = u;
        stmt->sensitivity = v == 1 ? 1 : 0;
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_KEYSET_SIZE:
    case ZSQL_ATTR_SIMULATE_CURSOR:
        return stmt_add(stmt, ZPI_EATTR_NOT_IMPL);
    // Both ids share the array size of the current row descriptor, so the later call wins, and
    // switching that descriptor also changes the size in force.
    case ZSQL_ATTR_ROWSET_SIZE:
    case ZSQL_ATTR_ROW_ARRAY_SIZE:
        if (v == 0)
            return stmt_add(stmt, ZPI_EATTR_VALUE);
        // Read as unsigned, a negative value would be a size above INT64_MAX. It is stored as
        // INT64_MAX, which the getter can still return as a positive signed number.
        if (v < 0) {
            stmt->cur_ard->array_size = INT64_MAX;
            return stmt_add(stmt, ZPI_WATTR_CHANGED);
        }
        stmt->cur_ard->array_size = u;
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_RETRIEVE_DATA:
        if (!is_flag(v))
            return stmt_add(stmt, ZPI_EATTR_VALUE);
        // The field is 1 after either accepted value; a request for 0 succeeds, but with a
        // warning.
        stmt->retrieve_data = 1;
        return v == 0 ? stmt_add(stmt, ZPI_WATTR_CHANGED) : ZSQL_SUCCESS;
    case ZSQL_ATTR_USE_BOOKMARKS:
        if (v < 0 || v > 2)
            return stmt_add(stmt, ZPI_EATTR_PARAM);
        if (stmt->cursor_open)
            return stmt_add(stmt, ZPI_EATTR_CURSOR);
        stmt->use_bookmarks = u;
        return ZSQL_SUCCESS;
    // These can be read but not set. Naming them here gives the caller a read-only error where the
    // default case would call the attribute invalid.
    case ZSQL_ATTR_ROW_NUMBER:
    case ZSQL_ATTR_IMP_ROW_DESC:
    case ZSQL_ATTR_IMP_PARAM_DESC:
        return stmt_add(stmt, ZPI_EATTR_READONLY);
    case ZSQL_ATTR_ENABLE_AUTO_IPD:
        if (!is_flag(v))
            return stmt_add(stmt, ZPI_EATTR_VALUE);
        stmt->enable_auto_ipd = u;
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_FETCH_BOOKMARK_PTR:
        stmt->fetch_bookmark_ptr = val;
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_PARAMSET_SIZE:
        if (v == 0)
            return stmt_add(stmt, ZPI_EATTR_VALUE);
        stmt->cur_apd->array_size = u;
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_APP_ROW_DESC:
        return set_app_desc(stmt, ZPI_DESC_SIDE_ROW, val);
    case ZSQL_ATTR_APP_PARAM_DESC:
        return set_app_desc(stmt, ZPI_DESC_SIDE_PARAM, val);
    case ZSQL_ATTR_METADATA_ID:
        if (!is_flag(v))
            return stmt_add(stmt, ZPI_EATTR_VALUE);
        stmt->metadata_id = static_cast<uint8_t>(v);
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_QUOTE_REPLACE:
        if (!is_flag(v32))
            return stmt_add(stmt, ZPI_EATTR_PARAM);
        stmt->quote_replace = static_cast<uint8_t>(v32);
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_SQL_CHARSET:
        // The encoding is checked before it is stored, so a refused one leaves the previous code
        // page in force.
        if (!pg_check_encoding(v32))
            return stmt_add(stmt, ZPI_EATTR_PARAM);
        stmt->code_page = v32;
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_IGN_BP_ERR:
        if (!is_flag(v))
            return stmt_add(stmt, ZPI_EATTR_VALUE);
        stmt->ign_bp_err = static_cast<int32_t>(v);
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_BP_MAX_ERRS:
        stmt->bp_max_errs = v;
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_FETCH_PACKAGE_SIZE:
        return set_fetch_pkg_size(stmt, v32);
    case ZSQL_ATTR_OBJ_DATA_ADJUST:
        if (!is_flag(v))
            return stmt_add(stmt, ZPI_EATTR_PARAM);
        stmt->obj_data_adjust = static_cast<uint8_t>(v);
        return ZSQL_SUCCESS;
    default:
        return stmt_add(stmt, ZPI_EATTR_INVALID);
    }
}

/* Statement settings read back as they are stored, in 8 bytes. */
struct StmtField {
    szint4 id;
    // The member type limits the table to 64-bit unsigned fields; narrower ones need a case with
    // its own width in get_stmt_attr.
    uint64_t zpi_stmt::*field;
};

// Suits settings that need no conversion. The row limit is a case in the getter instead, because
// its stored marker must be turned into 0.
constexpr StmtField stmt_fields[] = {
    {ZSQL_ATTR_CURSOR_SENSITIVITY, &zpi_stmt::sensitivity},
    {ZSQL_ATTR_CURSOR_SCROLLABLE, &zpi_stmt::scrollable},
    {ZSQL_ATTR_QUERY_TIMEOUT, &zpi_stmt::query_timeout},
    {ZSQL_ATTR_NOSCAN, &zpi_stmt::noscan},
    {ZSQL_ATTR_MAX_LENGTH, &zpi_stmt::max_length},
    {ZSQL_ATTR_CURSOR_TYPE, &zpi_stmt::cursor_type},
    {ZSQL_ATTR_CONCURRENCY, &zpi_stmt::concurrency},
    {ZSQL_ATTR_RETRIEVE_DATA, &zpi_stmt::retrieve_data},
    {ZSQL_ATTR_USE_BOOKMARKS, &zpi_stmt::use_bookmarks},
    {ZSQL_ATTR_ENABLE_AUTO_IPD, &zpi_stmt::enable_auto_ipd},
};

// Looks in the descriptor aliases, then the plain statement fields, then the switch for values
// that need conversion or another width. The result is written through val unchecked, so val must
// not be null here.
zreturn get_stmt_attr(zpi_stmt* stmt, szint4 attr_id, zpointer val, szint4* val_len)
{
    if (const DescField* f = find_desc_field(attr_id)) {
        zpi_attr_put_num(val, 8, f->get(f->pick(stmt)), val_len);
        return ZSQL_SUCCESS;
    }
    for (const StmtField& f : stmt_fields) {
        if (f.id == attr_id) {
            zpi_attr_put_num(val, 8, static_cast<int64_t>(stmt->*f.field), val_len);
            return ZSQL_SUCCESS;
        }
    }
    int64_t n = 0;
    // Cases with narrower values lower this. The caller's buffer must have room for that many
    // bytes, since its stated length is not consulted.
    int32_t width = 8;
    switch (attr_id) {
    case ZSQL_ATTR_MAX_ROWS:
        n = stmt->row_limit == ZPI_CON_NO_ROW_LIMIT ? 0 : stmt->row_limit;
        break;
    case ZSQL_ATTR_ASYNC_ENABLE:
        n = stmt->async_enable;
        width = 1;
        break;
    case ZSQL_ATTR_KEYSET_SIZE:
    case ZSQL_ATTR_SIMULATE_CURSOR:
        return stmt_add(stmt, ZPI_EATTR_NOT_IMPL);
    case ZSQL_ATTR_ROWSET_SIZE:
    case ZSQL_ATTR_ROW_ARRAY_SIZE:
        n = static_cast<int64_t>(stmt->cur_ard->array_size);
        break;
    case ZSQL_ATTR_ROW_NUMBER: {
        // Before the first row and past the last the cursor stands on none.
        const int64_t pos =
            stmt->cursor_open && stmt->cursor != nullptr ? zpi_get_cursor_pos(stmt->cursor) : -1;
        // A statement with no open cursor takes this path too, because its position was set to -1
        // above. Positions count from 0 and row numbers from 1, so position 0 is reported as row
        // 1.
        if (pos < 0)
            return stmt_add(stmt, ZPI_EATTR_CURSOR);
        n = pos + 1;
        break;
    }
    case ZSQL_ATTR_FETCH_BOOKMARK_PTR:
        n = as_i64(stmt->fetch_bookmark_ptr);
        break;
    case ZSQL_ATTR_PARAMSET_SIZE:
        n = static_cast<int64_t>(stmt->cur_apd->array_size);
        break;
    case ZSQL_ATTR_APP_ROW_DESC:
        // The result is the descriptor's address, which serves the application as its handle.
        n = as_i64(stmt->cur_ard);
        break;
    case ZSQL_ATTR_APP_PARAM_DESC:
        n = as_i64(stmt->cur_apd);
        break;
    case ZSQL_ATTR_IMP_ROW_DESC:
        n = as_i64(&stmt->ird);
        break;
    case ZSQL_ATTR_IMP_PARAM_DESC:
        n = as_i64(&stmt->ipd);
        break;
    case ZSQL_ATTR_METADATA_ID:
        n = stmt->metadata_id;
        break;
    case ZSQL_ATTR_QUOTE_REPLACE:
        n = stmt->quote_replace;
        width = 4;
        break;
    case ZSQL_ATTR_SQL_CHARSET:
        n = stmt->code_page;
        width = 4;
        break;
    case ZSQL_ATTR_IGN_BP_ERR:
        n = stmt->ign_bp_err;
        width = 4;
        break;
    case ZSQL_ATTR_FETCH_PACKAGE_SIZE:
        n = stmt->fetch_pkg_size;
        width = 4;
        break;
    default:
        return stmt_add(stmt, ZPI_EATTR_INVALID);
    }
    zpi_attr_put_num(val, width, n, val_len);
    return ZSQL_SUCCESS;
}

/* The checks every statement call starts with: -2 for a handle that is
   not a live statement, else the diagnostics are cleared and a pending
   asynchronous operation answers -1. */
zreturn stmt_enter(zhstmt handle, zpi_stmt** out)
{
    // The handle type must be confirmed before the cast, as no statement field can be read until
    // then.
    if (!hhead_magic_valid(handle, ZSQL_HANDLE_STMT))
        return ZSQL_INVALID_HANDLE;
    auto* stmt = static_cast<zpi_stmt*>(handle);
    if (!stmt->valid)
        return ZSQL_INVALID_HANDLE;
    // Both invalid-handle returns above leave the diagnostics alone, but from here on the old
    // records are gone, even if the call then stops at a pending operation. *out is written on
    // success only.
    zpi_diag_clear(&stmt->diag);
    if (zpi_check_async(stmt, ZPI_ASYNC_NONE) != 0)
        return ZSQL_ERROR;
    *out = stmt;
    return ZSQL_SUCCESS;
}

/* The buffer length does not count: every statement attribute is a
   number. */
zreturn get_stmt_attr_checked(zhstmt handle, szint4 attr_id, zpointer val, szint4 buf_len,
                              szint4* val_len)
{
    (void)buf_len;
    zpi_stmt* stmt = nullptr;
    const zreturn rt = stmt_enter(handle, &stmt);
    if (rt != ZSQL_SUCCESS)
        return rt;
    // This waits until the statement is entered, since the error is recorded there, and comes
    // before the getter, which writes through val.
    if (val == nullptr)
        return stmt_add(stmt, ZPI_EATTR_BUFFER);
    return get_stmt_attr(stmt, attr_id, val, val_len);
}

}  // namespace

extern "C" {

// The untraced setter. The length is ignored because the values are numbers or addresses held in
// val itself.
zreturn zpi_set_stmt_attr_inner(zhstmt stmt, szint4 attr_id, zpointer val, szint4 val_len)
{
    (void)val_len;
    zpi_stmt* rec = nullptr;
    const zreturn rt = stmt_enter(stmt, &rec);
    if (rt != ZSQL_SUCCESS)
        return rt;
    return set_stmt_attr(rec, attr_id, val);
}

// Wraps the inner setter in trace records and returns its result unchanged.
zreturn zpi_set_stmt_attr(zhstmt stmt, szint4 attr_id, zpointer val, szint4 val_len)
{
    return zpi_attr_traced_set("zpi_set_stmt_attr", "zhstmt", zpi_trc_get_stmt_attr,
                               zpi_set_stmt_attr_inner, stmt, attr_id, val, val_len);
}

zreturn zpi_get_stmt_attr(zhstmt stmt, szint4 attr_id, zpointer val, szint4 buf_len,
                          szint4* val_len)
{
    return zpi_attr_traced_get("zpi_get_stmt_attr", "zhstmt", zpi_trc_get_stmt_attr,
                               get_stmt_attr_checked, stmt, attr_id, val, buf_len, val_len);
}

}  // extern "C"

// Applies the same rules as the attribute but checks neither the range nor an open cursor; the
// caller must pass a type from 0 to 3.
void zpi_stmt_apply_cursor_type(zpi_stmt* stmt, uint64_t type) { apply_cursor_type(stmt, type); }

void zpi_stmt_restore_cursor_type(zpi_stmt* stmt)
{
    // The flag says that catalog_cursor_type holds a type to put back. It is cleared below, so a
    // second call does nothing.
    if (stmt->catalog_cursor_kept == 0)
        return;
    stmt->catalog_cursor_kept = 0;
    // Going through apply_cursor_type brings the scroll flag back in line as well: a kept type 0
    // gives scrollable 0, types 1 to 3 give 1.
    apply_cursor_type(stmt, stmt->catalog_cursor_type);
}
