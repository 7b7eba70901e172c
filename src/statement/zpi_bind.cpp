/* Binding: columns into the statement's current ARD (column 0 into its
   bookmark record) and parameters into the current APD and the IPD, the
   checks of SQL types and of the bindings before an execution, and the
   server type description that a parameter is sent with. Binding sends
   nothing; conversion faults surface at fetch and execution. */
#include "statement/zpi_bind.h"

#include <cstring>
#include <initializer_list>

#include "base/code_page_ids.h"
#include "client/zpi_con.h"
#include "client/zpi_handle.h"
#include "client/zpi_type_maps.h"
#include "statement/stmt_codes.h"
#include "statement/stmt_local.h"
#include "statement/zpi_stmt_diag.h"
#include "statement/zpi_stmt_state.h"
#include "statement/stmt_trace.h"

namespace {

using ziz::stmt::valid_stmt;

// Turns the application's buffer addresses into descriptor records, and those records into the
// types the server is told. A column call writes one ARD record; a parameter call writes an APD
// record for the buffer and an IPD record for the SQL type, both under the same number. The public
// entry points wrap workers in tracing, and the workers start with bind_begin, whose harmless
// result 1 is handed back once the work is done. Before an execution zpi_check_bind_params
// compares IPD and APD, and zpi_set_dtype_info relies on the field layout that set_ipd_view chose,
// so these two must change together.
constexpr uint16_t kMaxBindCol = 2048;
constexpr int32_t kVarMinPrec = 8188;
constexpr uint64_t kMaxStrPrec = 32767;

/* The server's direction code of a bind direction; -1 for none. */
int16_t svr_direction(int32_t direction)
{
    // The stream directions share the codes of their plain forms. Cast to uint16_t, the -1 becomes
    // 0xFFFF, the very value zpi_bind_params_fix takes for a code not yet set.
    switch (direction) {
    case ZSQL_PARAM_INPUT: return 0;
    case ZSQL_PARAM_INPUT_OUTPUT: case ZSQL_PARAM_INPUT_OUTPUT_STREAM: return 2;
    case ZSQL_PARAM_OUTPUT: case ZSQL_PARAM_OUTPUT_STREAM: return 1;
    default: return -1;
    }
}

/* The first steps of a binding call: -2 for a handle that is no valid
   statement; diagnostics cleared; the asynchronous guard's failure. */
int32_t bind_begin(zpi_stmt* stmt, int32_t* async_rc)
{
    // The handle is tested before its diagnostics are touched, and the clearing precedes the guard
    // so that a record added by the guard is not wiped.
    if (!valid_stmt(stmt))
        return ZSQL_INVALID_HANDLE;
    zpi_diag_clear(&stmt->diag);
    *async_rc = zpi_check_async(stmt, 0);
    // Results 0 and 1 both let the call go on. The caller returns *async_rc at its end, so a 1
    // still reaches the application.
    return *async_rc == 0 || *async_rc == 1 ? 0 : *async_rc;
}

/* The buffer type as stored and the conversion context it writes with:
   CHAR is NCHAR without the terminating NUL, WCHAR is NCHAR in UTF-16. */
int32_t set_buffer_code(zpi_ad_rec* rec, const zpi_con* con, int32_t ctype)
{
    // Both callers run zpi_init_zone_info first, since these two fields are meant to replace what
    // the initialization left in the zone.
    rec->zone.nul_term = 1;
    rec->zone.local_code = con->cnvt_info.client_code;
    if (ctype == ZSQL_C_CHAR) {
        rec->zone.nul_term = 0;
        return ZSQL_C_NCHAR;
    }
    if (ctype == ZSQL_C_WCHAR) {
        rec->zone.local_code = PG_UTF16;
        return ZSQL_C_NCHAR;
    }
    // Other C types are stored as they came, with the client code page and nul_term 1 set above.
    return ctype;
}

bool is_interval_ctype(int32_t ctype)
{
    // Relies on the interval C types being numbered without a gap from YEAR to MINUTE_TO_SECOND; a
    // new type placed in that range would count as an interval too.
    return ctype >= ZSQL_C_INTERVAL_YEAR && ctype <= ZSQL_C_INTERVAL_MINUTE_TO_SECOND;
}

bool is_datetime_ctype(int32_t ctype) { return ctype >= ZSQL_C_DATE && ctype <= ZSQL_C_TIMESTAMP; }

/* SQL types whose scale counts fraction digits of seconds. */
bool seconds_sql_type(int32_t type)
{
    // The same interval types, 105, 109, 111 and 112, get fraction digits in zpi_set_dtype_info; a
    // change to one list needs the other changed.
    return type == 15 || type == 16 || type == 22 || type == 23 || type == 105 || type == 109 ||
           type == 111 || type == 112;
}

/* The IPD type view of a bound parameter. */
void set_ipd_view(zpi_ipd_rec* ipd, const zpi_ad_rec* apd, const zpi_con* con, int32_t sqltype,
                  uint64_t precision, int16_t scale, int64_t buffer_len)
{
    // Reads apd->zone, so the APD record must have its zone initialized before this runs.
    zpi_desc_type_info* t = &ipd->desc_type;
    ipd->desc_from_server = 0;
    t->octet_length = static_cast<uint64_t>(buffer_len);
    // With bin_as_hex set, types 1 and 17 are turned into 2 and 18 with at least 8188 of
    // precision: type 17 with precision 10 is stored as type 18 with 8188. Type 1 on a server
    // version of 20 or more stays type 1 and gets precision 0.
    if (apd->zone.bin_as_hex == 1 && (sqltype == 1 || sqltype == 17)) {
        if (sqltype == 1 && con->sess_info.svr_version >= 20) {
            precision = 0;
        } else {
            sqltype = sqltype == 1 ? 2 : 18;
            if (precision < static_cast<uint64_t>(kVarMinPrec))
                precision = kVarMinPrec;
        }
        t->type = t->concise_type = static_cast<int16_t>(sqltype);
        t->precision = static_cast<int16_t>(precision);
        t->scale = scale;
        t->column_size = precision;
        return;
    }
    // The same minimum holds for types bound directly as 2 or 18; a larger precision is kept.
    if ((sqltype == 2 || sqltype == 18) && precision < static_cast<uint64_t>(kVarMinPrec))
        precision = kVarMinPrec;
    // Precision and scale of the caller are dropped here; 512 and 6 are also what
    // zpi_set_dtype_info sends for type 1000.
    if (sqltype == 1000) {
        t->type = t->concise_type = 1000;
        t->precision = 512;
        t->scale = 6;
        t->column_size = 512;
        return;
    }
    // For intervals the caller's precision is the leading field's digit count, cut at 9: a
    // precision of 12 is stored as 9. The cut also keeps it within the four bits it gets in the
    // server's type word.
    if (sqltype >= 100 && sqltype <= 112)
        t->leading_precision = static_cast<int32_t>(precision <= 9 ? precision : 9);
    t->type = t->concise_type = static_cast<int16_t>(sqltype);
    // column_size is left alone for these types: zpi_set_dtype_info sends type 9 from precision
    // and scale, and 10 and 11 with fixed lengths.
    if (sqltype == 9 || sqltype == 10 || sqltype == 11) {
        t->precision = static_cast<int16_t>(precision);
        t->scale = scale;
    } else if (seconds_sql_type(sqltype)) {
        // Fraction digits go into precision as well, because zpi_set_dtype_info reads them from
        // there. Type 16 with precision 26 and scale 6 is stored as precision 6 and column_size
        // 26, then sent with length 8 and scale 6.
        t->precision = scale;
        t->scale = scale;
        t->column_size = precision;
    } else {
        // String precisions fit into int16_t because zpi_is_valid_d_type has already cut them to
        // 32767; column_size holds the value in full width.
        t->precision = static_cast<int16_t>(precision);
        t->scale = scale;
        t->column_size = precision;
    }
}

/* The interval qualifier of an SQL interval type 100..112. */
constexpr uint8_t kIntervalQualifier[13] = {0, 2, 3, 7, 10, 12, 1, 4, 5, 6, 8, 9, 11};

}  // namespace

// Checks the arguments, then fills the bookmark record for column 0 or the ARD record of the
// column. Only addresses are stored, so the buffers must outlive the call and stay valid until the
// fetches that write them.
int32_t zpi_bind_col_inner(zhstmt handle, uint16_t col, int16_t ctype, void* data,
                           int64_t buffer_len, int64_t* len_ind_ptr, int64_t* written_len_ptr)
{
    auto* stmt = static_cast<zpi_stmt*>(handle);
    int32_t async_rc = 0;
    if (const int32_t rc = bind_begin(stmt, &async_rc); rc != 0)
        return rc;
    // Tested before the descriptor grows, which bounds the ARD at 2048 records as far as this call
    // is concerned.
    if (col > kMaxBindCol)
        return zpi_stmt_add_err(stmt, ZPI_E_INVALID_COL_INDEX);
    if (buffer_len < 0)
        return zpi_stmt_add_err(stmt, ZPI_E_STR_BUF_LEN);
    zpi_desc* ard = stmt->cur_ard;
    if (col == 0) {
        if (ctype != ZSQL_C_BINARY)
            return zpi_stmt_add_err(stmt, ZPI_E_INVALID_C_TYPE);
        // Initializing first makes a null data pointer an unbinding of the bookmark: the record is
        // then left in its initial state.
        zpi_init_bookmark(&ard->bookmark);
        if (data != nullptr)
            ard->bookmark = {1, data, buffer_len, len_ind_ptr, len_ind_ptr, written_len_ptr, 0};
        return async_rc;
    }
    // The record has to exist before it is looked up. The count is raised but not lowered here, so
    // binding column 2 after column 5 leaves column 5 bound.
    if (ard->count < col) {
        const int32_t rc = zpi_set_desc_count(ard, col);
        if (rc != ZPI_RC_OK)
            return zpi_stmt_add_err(stmt, rc);
    }
    zpi_ad_rec* rec = zpi_desc_ad_rec(ard, col);
    // A null data pointer unbinds this one column by putting its record back to the initial state;
    // the length pointers passed along are ignored.
    if (data == nullptr) {
        zpi_init_ad_rec(ard, rec);
        return async_rc;
    }
    // The order matters: the zone is initialized, set_buffer_code adjusts it for the C type, and
    // the type info is then set from the stored code, not from the caller's ctype.
    zpi_init_zone_info(&rec->zone, stmt->con);
    const int32_t stored = set_buffer_code(rec, stmt->con, ctype);
    zpi_set_ad_rec_type_info(rec, stored);
    // Written after zpi_set_ad_rec_type_info so that the caller's buffer length is the value that
    // stays.
    rec->desc_type.octet_length = static_cast<uint64_t>(buffer_len);
    rec->bound = 1;
    // One application pointer serves both as length and as null indicator, hence the same address
    // in both fields.
    rec->octet_length_ptr = len_ind_ptr;
    rec->indicator_ptr = len_ind_ptr;
    rec->written_len_ptr = written_len_ptr;
    rec->data_ptr = data;
    return async_rc;
}

// Each "%d(%s)" consumes two values, the code and its name, so the call passes eight values for
// seven formats. The casts at the call give the variadic arguments the widths the formats expect.
#define BIND_COL_ARGS                                                                       \
    ZPI_TRC_ARG("zhstmt", "%p") ZPI_TRC_ARG("uzint2", "%u") ZPI_TRC_ARG("szint2", "%d(%s)") \
        ZPI_TRC_ARG("zpointer", "%p") ZPI_TRC_ARG("slength", "%lld")                        \
            ZPI_TRC_ARG("slength*", "%p") ZPI_TRC_ARG("slength*", "%p")

zreturn zpi_bind_col(zhstmt stmt, uzint2 col, szint2 ctype, zpointer data, slength buffer_len,
                     slength* len_ind_ptr)
{
    return zpi_bind_col2(stmt, col, ctype, data, buffer_len, len_ind_ptr, nullptr);
}

/* zpi_bind_col traces under this name too, its written-length pointer
   null. */
zreturn zpi_bind_col2(zhstmt stmt, uzint2 col, szint2 ctype, zpointer data, slength buffer_len,
                      slength* len_ind_ptr, slength* written_len_ptr)
{
    return ZPI_STMT_TRACED("zpi_bind_col", BIND_COL_ARGS,
                           zpi_bind_col_inner(stmt, col, ctype, data, buffer_len, len_ind_ptr,
                                              written_len_ptr),
                           stmt, static_cast<unsigned>(col), ctype, zpi_trc_get_c_type(ctype), data,
                           static_cast<long long>(buffer_len), static_cast<void*>(len_ind_ptr),
                           static_cast<void*>(written_len_ptr));
}

namespace {

zreturn unbind_columns(zhstmt handle)
{
    // Resets the whole descriptor that cur_ard points to at this moment, bookmark and columns
    // alike being bound there.
    auto* stmt = static_cast<zpi_stmt*>(handle);
    int32_t async_rc = 0;
    if (const int32_t rc = bind_begin(stmt, &async_rc); rc != 0)
        return rc;
    zpi_reset_desc(stmt->cur_ard);
    return async_rc;
}

}  // namespace

zreturn zpi_unbind_columns(zhstmt stmt)
{
    return ZPI_STMT_TRACED("zpi_unbind_columns", ZPI_TRC_ARG("zhstmt", "%p"), unbind_columns(stmt),
                           stmt);
}

// Returns a bare code and records nothing; zpi_bind_param_low adds the diagnostic. Precision and
// scale are in-out: the caller must go on with the adjusted values, not with the ones the
// application passed.
int32_t zpi_is_valid_d_type(zpi_con* con, int32_t sqltype, uint64_t* precision, int16_t* scale)
{
    const uint16_t proto = con->sess_info.svr_version;
    switch (sqltype) {
    case 1: case 2: case 17: case 18:
        // Zero is raised to 1, except for type 1 on a server version of 20 or more, where 0 is
        // passed on as it is.
        if (*precision == 0 && !(sqltype == 1 && proto >= 20))
            *precision = 1;
        // Too large a string precision is cut, not refused: 40000 becomes 32767.
        if (*precision > kMaxStrPrec)
            *precision = kMaxStrPrec;
        return ZPI_RC_OK;
    case 9:
        // Scale 129 is exempt from the rule that scale must not exceed precision; precision 126
        // passes with it, 127 does not.
        if (*scale == 129)
            return *precision < 127 ? ZPI_RC_OK : ZPI_E_PREC_SCALE;
        // Precision 10 with scale 2 passes, precision 2 with scale 5 fails, and so does 39 with
        // any scale. The sign is tested before the cast, which would turn a negative scale into a
        // huge number.
        return *scale >= 0 && static_cast<uint64_t>(*scale) <= *precision && *precision <= 38
                   ? ZPI_RC_OK
                   : ZPI_E_PREC_SCALE;
    case 15: case 22: case 105: case 109: case 111: case 112:
        return *scale >= 0 && *scale <= 6 ? ZPI_RC_OK : ZPI_E_PREC_SCALE;
    case 16: case 23: {
        // Without an environment the kind counts as 1, which leads to the ordinary range check
        // below.
        const int32_t kind = con->env != nullptr ? con->env->login_hdr_value : 1;
        // Here the caller's scale is overwritten with 6 whatever it was, so even an out-of-range
        // scale is accepted.
        if ((kind == 7 || kind == 8) && proto < 8) {
            *scale = 6;
            return ZPI_RC_OK;
        }
        // Servers below protocol 8 take up to 6 fraction digits, later ones 9; scales of 7 to 9
        // make zpi_set_dtype_info switch to the types 26 and 27.
        const int16_t max = proto < 8 ? 6 : 9;
        return *scale >= 0 && *scale <= max ? ZPI_RC_OK : ZPI_E_PREC_SCALE;
    }
    default:
        break;
    }
    // These types pass with precision and scale unchecked. 105, 109, 111 and 112 lie in the range
    // 100 to 112 but have already returned above.
    if (sqltype == 3 || (sqltype >= 5 && sqltype <= 8) || (sqltype >= 10 && sqltype <= 14) ||
        sqltype == 19 || (sqltype >= 24 && sqltype <= 28) || (sqltype >= 100 && sqltype <= 112) ||
        sqltype == 119 || sqltype == 1000)
        return ZPI_RC_OK;
    return ZPI_E_INVALID_DB_TYPE;
}

// Adds the first steps of a public call to zpi_bind_param_low. A caller that must keep the
// diagnostics gathered so far uses the low form directly.
int32_t zpi_bind_param_inner(zhstmt handle, uint16_t no, int16_t direction, int16_t ctype,
                             int16_t sqltype, uint64_t precision, int16_t scale, void* data,
                             int64_t buffer_len, int64_t* len_ind_ptr, int64_t* written_len_ptr,
                             int32_t second)
{
    auto* stmt = static_cast<zpi_stmt*>(handle);
    int32_t async_rc = 0;
    if (const int32_t rc = bind_begin(stmt, &async_rc); rc != 0)
        return rc;
    const int32_t rc = zpi_bind_param_low(stmt, no, direction, ctype, sqltype, precision, scale,
                                          data, buffer_len, len_ind_ptr, written_len_ptr, second);
    // A failed binding outranks the guard's result; otherwise the guard's 0 or 1 is returned.
    return rc != 0 ? rc : async_rc;
}

// All argument checks come before the first write to a descriptor, so a call refused by them
// leaves an earlier binding of the parameter as it was. The APD is filled before the IPD, whose
// view depends on it.
int32_t zpi_bind_param_low(zpi_stmt* stmt, uint16_t no, int16_t direction, int16_t ctype,
                           int16_t sqltype, uint64_t precision, int16_t scale, void* data,
                           int64_t buffer_len, int64_t* len_ind_ptr, int64_t* written_len_ptr,
                           int32_t second)
{
    if (no == 0)
        return zpi_stmt_add_err(stmt, ZPI_E_DESC_INDEX);
    // A caller that passes second as 1 has already numbered the parameter within the second pair,
    // so no renumbering is done for it.
    if (!second && stmt->fe_bits != nullptr) {
        /* Once the server has described the statement, parameters of
           encrypted columns live in the second pair of descriptors; each
           pair numbers its own parameters in statement order. */
        uint16_t plain = 0;
        uint16_t enc = 0;
        // The count includes the parameter itself, which makes the result 1-based. If only
        // parameter 2 of three is encrypted, 3 becomes number 2 of the first pair and 2 becomes
        // number 1 of the second.
        for (uint16_t i = 1; i <= no; i++)
            ++(zpi_stmt_get_fe_flag(stmt, i) ? enc : plain);
        // The flag is looked up by the original number, so this must come before no is
        // overwritten.
        second = zpi_stmt_get_fe_flag(stmt, no);
        no = second ? enc : plain;
    }
    const int16_t svr_code = svr_direction(direction);
    if (svr_code < 0)
        return zpi_stmt_add_err(stmt, ZPI_E_PARAM_BIND_TYPE);
    // A null buffer is refused for a pure output of variable length with a positive buffer length,
    // and for any direction other than ZSQL_PARAM_OUTPUT when there is no length pointer either,
    // as nothing could then tell what the value is. A pure output of fixed length passes.
    if (data == nullptr) {
        const bool out_var = direction == ZSQL_PARAM_OUTPUT && !zpi_ctype_is_fix_len(ctype);
        if ((out_var && buffer_len > 0) || (!out_var && direction != ZSQL_PARAM_OUTPUT &&
                                            len_ind_ptr == nullptr))
            return zpi_stmt_add_err(stmt, ZPI_E_INVALID_ARGUMENT);
    }
    zpi_con* con = stmt->con;
    // Works on this function's own copies of precision and scale; the adjusted values are what
    // set_ipd_view stores below.
    if (const int32_t rc = zpi_is_valid_d_type(con, sqltype, &precision, &scale); rc != ZPI_RC_OK)
        return zpi_stmt_add_err(stmt, rc);
    if (buffer_len < 0)
        return zpi_stmt_add_err(stmt, ZPI_E_STR_BUF_LEN);
    if (ctype == ZSQL_C_LOB_HANDLE && sqltype != 12 && sqltype != 19)
        return zpi_stmt_add_err(stmt, ZPI_E_INVALID_DB_TYPE);

    // The first APD is reached through cur_apd, which can point to different descriptors, while
    // the second pair and the first IPD are members of the statement.
    zpi_desc* ipd = second ? &stmt->ipd2 : &stmt->ipd;
    zpi_desc* apd = second ? &stmt->apd2 : stmt->cur_apd;
    for (zpi_desc* d : {apd, ipd}) {
        // Both descriptors need a record under this number. Larger counts are kept, so parameters
        // can be bound in any order.
        if (d->count < no) {
            const int32_t rc = zpi_set_desc_count(d, no);
            if (rc != ZPI_RC_OK)
                return zpi_stmt_add_err(stmt, rc);
        }
    }

    zpi_ad_rec* arec = zpi_desc_ad_rec(apd, no);
    // Must precede set_buffer_code, which adjusts the zone, and set_ipd_view, which reads
    // bin_as_hex from it.
    zpi_init_zone_info(&arec->zone, con);
    const int32_t stored = set_buffer_code(arec, con, ctype);
    zpi_desc_type_info* at = &arec->desc_type;
    at->concise_type = static_cast<int16_t>(stored);
    at->sub_code = 0;
    // Interval and datetime buffers are described by a general type, 51 or 50, plus a sub-code,
    // while concise_type keeps the exact C type. For other buffers type and concise_type are
    // equal.
    if (is_interval_ctype(stored)) {
        at->type = 51;
        at->sub_code = static_cast<int16_t>(zpi_get_interval_code_from_ctype(stored));
        at->leading_precision = 2;
    } else if (is_datetime_ctype(stored)) {
        at->type = 50;
        at->sub_code = static_cast<int16_t>(zpi_get_interval_code_from_ctype(stored));
    } else {
        at->type = static_cast<int16_t>(stored);
    }
    at->octet_length = static_cast<uint64_t>(buffer_len);
    // Addresses are stored, not values: the buffers must still be valid when the statement is
    // executed.
    arec->data_ptr = data;
    arec->indicator_ptr = len_ind_ptr;
    arec->octet_length_ptr = len_ind_ptr;
    arec->written_len_ptr = written_len_ptr;

    zpi_ipd_rec* irec = zpi_desc_ipd_rec(ipd, no);
    irec->bind_param_type = direction;
    if (is_interval_ctype(stored) || is_datetime_ctype(stored))
        irec->desc_type.sub_code = at->sub_code;
    // In preparation state 2 the param_type already in the record is kept and may differ from the
    // direction bound here; zpi_check_bind_params_inner compares the two later.
    if (stmt_is_prepared(stmt) != 2)
        irec->id.param_type = static_cast<uint16_t>(svr_code);
    set_ipd_view(irec, arec, con, sqltype, precision, scale, buffer_len);
    // Set last, when both records are complete; the check before an execution goes by this flag.
    arec->bound = 1;
    return 0;
}

// Direction, C type and SQL type each take two values, the code and its name, so the argument list
// is three longer than the list of formats.
#define BIND_PARAM_ARGS                                                                        \
    ZPI_TRC_ARG("zhstmt", "%p") ZPI_TRC_ARG("uzint2", "%u") ZPI_TRC_ARG("szint2", "%d(%s)")    \
        ZPI_TRC_ARG("szint2", "%d(%s)") ZPI_TRC_ARG("szint2", "%d(%s)")                        \
            ZPI_TRC_ARG("ulength", "%llu") ZPI_TRC_ARG("szint2", "%d")                         \
                ZPI_TRC_ARG("zpointer", "%p") ZPI_TRC_ARG("slength", "%lld")                   \
                    ZPI_TRC_ARG("slength*", "%p") ZPI_TRC_ARG("slength*", "%p")

zreturn zpi_bind_param(zhstmt stmt, uzint2 no, szint2 direction, szint2 ctype, szint2 sqltype,
                       ulength precision, szint2 scale, zpointer data, slength buffer_len,
                       slength* len_ind_ptr)
{
    return zpi_bind_param2(stmt, no, direction, ctype, sqltype, precision, scale, data, buffer_len,
                           len_ind_ptr, nullptr);
}

/* zpi_bind_param traces under this name too, its written-length pointer
   null. */
zreturn zpi_bind_param2(zhstmt stmt, uzint2 no, szint2 direction, szint2 ctype, szint2 sqltype,
                        ulength precision, szint2 scale, zpointer data, slength buffer_len,
                        slength* len_ind_ptr, slength* written_len_ptr)
{
    return ZPI_STMT_TRACED("zpi_bind_param", BIND_PARAM_ARGS,
                           zpi_bind_param_inner(stmt, no, direction, ctype, sqltype, precision,
                                                scale, data, buffer_len, len_ind_ptr,
                                                written_len_ptr, 0),
                           stmt, static_cast<unsigned>(no), direction,
                           zpi_trc_get_param_type(direction), ctype, zpi_trc_get_c_type(ctype),
                           sqltype, zpi_trc_get_d_type(sqltype),
                           static_cast<unsigned long long>(precision), scale, data,
                           static_cast<long long>(buffer_len), static_cast<void*>(len_ind_ptr),
                           static_cast<void*>(written_len_ptr));
}

namespace {

zreturn unbind_params(zhstmt handle)
{
    auto* stmt = static_cast<zpi_stmt*>(handle);
    int32_t async_rc = 0;
    if (const int32_t rc = bind_begin(stmt, &async_rc); rc != 0)
        return rc;
    // The APD is reset as a whole, whereas the IPD has a reset of its own that needs the
    // connection's dec2doub and vchr_mxsz_desc settings.
    zpi_reset_desc(stmt->cur_apd);
    const zpi_con* con = stmt->con;
    zpi_reset_ipd_for_unbind(&stmt->ipd, con->conf.dec2doub,
                             static_cast<uint32_t>(con->conf.vchr_mxsz_desc));
    return async_rc;
}

}  // namespace

zreturn zpi_unbind_params(zhstmt stmt)
{
    return ZPI_STMT_TRACED("zpi_unbind_params", ZPI_TRC_ARG("zhstmt", "%p"), unbind_params(stmt),
                           stmt);
}

int32_t zpi_bind_params_fix(zpi_ipd_rec* rec)
{
    // Replaces just the mark for an unset code, so a code that is already there survives. For an
    // unknown bind direction the -1 casts back to 0xFFFF and the mark stays. The result is 0 in
    // either case.
    if (rec->id.param_type == 0xFFFF)
        rec->id.param_type = static_cast<uint16_t>(svr_direction(rec->bind_param_type));
    return 0;
}

// Walks parameters 1 to n and stops at the first fault, which it records on the statement. A
// missing IPD record ends the walk without an error.
int32_t zpi_check_bind_params_inner(zpi_stmt* stmt, zpi_desc* ipd, zpi_desc* apd, uint16_t n)
{
    for (uint16_t i = 1; i <= n; i++) {
        zpi_ipd_rec* rec = zpi_desc_ipd_rec(ipd, i);
        if (rec == nullptr)
            break;
        // Has to come before the test below, which would otherwise see the 0xFFFF mark in place of
        // the real direction code.
        zpi_bind_params_fix(rec);
        // Code 1 is pure output: no value is sent for it, so it may stay unbound.
        if (!rec->in_use || rec->id.param_type == 1)
            continue;
        const zpi_ad_rec* arec = i <= apd->count ? zpi_desc_ad_rec(apd, i) : nullptr;
        // The APD can be shorter than the IPD; a parameter beyond its count is treated like one
        // that was not bound.
        if (arec == nullptr || !arec->bound)
            return zpi_stmt_add_err(stmt, ZPI_E_PARAM_COUNT);
        // At this point the parameter needs an input value, so a binding that just receives one is
        // refused, for example param_type 0 with ZSQL_PARAM_OUTPUT.
        if (rec->bind_param_type == ZSQL_PARAM_OUTPUT ||
            rec->bind_param_type == ZSQL_PARAM_OUTPUT_STREAM)
            return zpi_stmt_add_err(stmt, ZPI_E_PARAM_BIND_TYPE);
    }
    return 0;
}

int32_t zpi_check_bind_params(zpi_stmt* stmt)
{
    const int32_t rc =
        zpi_check_bind_params_inner(stmt, &stmt->ipd, stmt->cur_apd, zpi_get_param_count(&stmt->ipd));
    // The second pair is checked only after the first has passed and when fe_mode is 1, so at most
    // one failure is recorded.
    if (rc != 0 || stmt->con->fe_mode != 1)
        return rc;
    return zpi_check_bind_params_inner(stmt, &stmt->ipd2, &stmt->apd2,
                                       zpi_get_fe_param_count(&stmt->ipd2));
}

// Maps the concise type to the server's type, length and scale. It expects the IPD fields as
// set_ipd_view fills them, above all the fraction digits in precision.
int32_t zpi_set_dtype_info(zpi_dtype_info* dtype, const zpi_ad_rec* apd,
                           const zpi_desc_type_info* ipd)
{
    // Cleared up front so that the types without an object tree leave no stale pointer behind.
    dtype->obj_type = nullptr;
    const int32_t c = ipd->concise_type;
    const uint32_t length = static_cast<uint32_t>(ipd->column_size);
    // The step through uint16_t prevents sign extension: a stored -1 becomes 65535 and not
    // 4294967295.
    const uint32_t prec = static_cast<uint32_t>(static_cast<uint16_t>(ipd->precision));
    const uint32_t scale = static_cast<uint32_t>(static_cast<uint16_t>(ipd->scale));
    auto set = [&](uint32_t type, uint32_t p, uint32_t s) {
        dtype->type = type;
        dtype->length = p;
        dtype->scale = s;
    };
    switch (c) {
    // Type 1 is sent under the code 0; the other string types keep their own code.
    case 1: set(0, length, 0); break;
    case 2: case 17: case 18: set(static_cast<uint32_t>(c), length, 0); break;
    case 3: case 13: set(static_cast<uint32_t>(c), 1, 0); break;
    case 5: case 8: set(static_cast<uint32_t>(c), 0, 0); break;
    case 6: set(6, 2, 0); break;
    case 7: case 10: set(static_cast<uint32_t>(c), 4, 0); break;
    case 11: set(11, 8, 0); break;
    case 9: set(9, prec, scale); break;
    case 12: case 19: set(static_cast<uint32_t>(c), 2147483647u, 0); break;
    case 14: set(14, 3, 0); break;
    // prec holds the fraction digits here and is therefore sent as the scale, with a fixed length.
    case 15: set(15, 5, prec); break;
    // From 7 fraction digits on another type is sent: 6 digits give type 16 with length 8, 9
    // digits give type 26 with length 9. Type 23 changes to 27 in the same way.
    case 16: prec < 7 ? set(16, 8, prec) : set(26, 9, prec); break;
    case 22: set(22, 7, prec); break;
    case 23: prec < 7 ? set(23, 10, prec) : set(27, 11, prec); break;
    case 24: case 25: case 26: case 27: {
        /* The type tree comes from the record's object descriptor; one of
           another kind of type would be read as the wrong tree. */
        static constexpr uint32_t kObjCode[] = {119, 121, 117, 122};
        const uint32_t code = kObjCode[c - 24];
        zpi_dtype_info node{};
        // The tests run left to right: the record and the function pointer are checked before they
        // are used, and the node's type before its tree is taken. Type 25, for example, requires a
        // node of code 121.
        if (apd == nullptr || zpi_obj_desc_node == nullptr || zpi_obj_desc_node(apd->zone.obj_desc, &node) != 0 ||
            node.type != code)
            return ZPI_E_OBJ_DESC_NOT_SET;
        set(code, length, 0);
        dtype->obj_type = node.obj_type;
        break;
    }
    case 28: set(28, 12, 0); break;
    case 54: set(54, 32767, 0); break;
    // Sent under 120, because 119 is the code that an object of type 24 goes by.
    case 119: set(120, length, 0); break;
    case 1000: set(2, 512, 6); break;
    default:
        if (c >= 100 && c <= 112) {
            // Types 100, 101 and 106 go out as type 20 with length 12, the other intervals as type
            // 21 with length 24.
            const uint32_t type = c == 100 || c == 101 || c == 106 ? 20 : 21;
            // The scale word packs qualifier, leading precision and fraction digits. Type 109 has
            // qualifier 6; with leading precision 2 and 6 fraction digits the word is 0x626, or
            // 1574.
            uint32_t word = static_cast<uint32_t>(kIntervalQualifier[c - 100]) << 8;
            word |= (static_cast<uint32_t>(ipd->leading_precision) & 0xF) << 4;
            // Intervals without a seconds fraction leave the low four bits zero.
            if (c == 105 || c == 109 || c == 111 || c == 112)
                word |= prec & 0xF;
            set(type, type == 20 ? 12 : 24, word);
        }
        break;
    }
    return ZPI_RC_OK;
}

#undef BIND_COL_ARGS
#undef BIND_PARAM_ARGS
