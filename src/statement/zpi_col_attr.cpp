/* What the current result set of a statement looks like: its column
   count, one column's name, type, size, digits and nullability, and one
   attribute of one column by field identifier. Everything comes from the
   statement's IRD; a statement prepared locally only is first described
   on the server. Column 0 is the bookmark, an 8-byte BIGINT to the
   attribute call and 12 bytes of BINARY to the description. */
#include "statement/zpi_col_attr.h"

#include <cstring>

#include "client/api_trace.h"
#include "client/zpi_col_size.h"
#include "client/zpi_con.h"
#include "client/zpi_strings.h"
#include "client/zpi_type_maps.h"
#include "statement/stmt_codes.h"
#include "statement/stmt_local.h"
#include "statement/stmt_trace.h"
#include "statement/zpi_desc_field.h"
#include "statement/zpi_prepare.h"
#include "statement/zpi_stmt_diag.h"
#include "statement/zpi_stmt_state.h"

namespace {

using ziz::stmt::kFcodeCall;
using ziz::stmt::kFcodeSelect;
using ziz::stmt::kTruncated;

// Highest column number zpi_desc_column_inner accepts. It compares unsigned, so a negative column
// lands above the limit as well.
constexpr uint16_t kMaxColumn = 2048;
constexpr int32_t kNotCursorSpec = -70051;
constexpr int32_t kInvalidCursorType = -70052;
constexpr int32_t kInvalidFieldId = -70071;
constexpr int16_t kSqlBinary = 17;

// Overwrites rc whatever it held, so it may be called only while no error is pending. The text
// helpers below meet this because their rc starts at 0 or 1.
void warn(zpi_stmt* stmt, zreturn* rc)
{
    zpi_stmt_result(stmt, kTruncated);
    *rc = ZSQL_SUCCESS_WITH_INFO;
}

/* A statement prepared on the client only is prepared on the server now,
   so that its description is there: 0 or 1, else -1. */
int32_t describe_if_deferred(zpi_stmt* stmt)
{
    // With an answer to an execution already seen, or a statement not in prepared state 1, the IRD
    // is used as it stands and no request is made.
    if (stmt->exec_answer_seen || stmt_is_prepared(stmt) != 1)
        return 0;
    // svr goes by address to the first call and by value to the second, so the two calls must keep
    // this order.
    int32_t svr = 0;
    if (stmt_prepare_if_necessary(stmt, &svr) != 0)
        return ZSQL_ERROR;
    const int32_t rc = zpi_prepare_for_exec(stmt, svr);
    // Any other code, a positive one included, becomes ZSQL_ERROR, so callers need only test for a
    // negative result.
    return rc == 0 || rc == 1 ? rc : ZSQL_ERROR;
}

/* The name rule: the full length out, 70004 when it does not fit before
   the NUL, a copy by whole characters, lower-cased when asked. */
void put_col_name(zpi_stmt* stmt, const char* name, bool lower, char* buf, int64_t buf_len,
                  int64_t* length, zreturn* rc)
{
    const auto len = static_cast<int64_t>(std::strlen(name));
    // The length goes out before the buffer is looked at, so a caller may pass no buffer, learn
    // the length and come back with length + 1 bytes.
    if (length != nullptr)
        *length = len;
    if (buf == nullptr)
        return;
    // len leaves out the NUL, so an equal size is already too small: a name of 8 bytes needs
    // buf_len 9. A zero or negative buf_len warns too, and the next test then returns before
    // anything is written.
    if (len >= buf_len)
        warn(stmt, rc);
    if (buf_len <= 0)
        return;
    int32_t code = 0;
    zpi_strcpy_n_chars(buf, buf_len, name, len, 0, stmt->con->cnvt_info.client_code, 1, &code,
                       nullptr, nullptr);
    // Only the copy in the caller's buffer is changed; the name in the IRD keeps its case for
    // later calls.
    if (lower)
        zpi_lower_case(stmt->con, buf);
}

/* The empty-text rule. */
void put_empty(zpi_stmt* stmt, char* buf, int64_t buf_len, zreturn* rc)
{
    // No length is set here: the 0 that zpi_col_attr_inner starts with is what gets reported. A
    // null buffer warns, while put_col_name accepts one silently.
    if (buf != nullptr && buf_len > 0)
        buf[0] = '\0';
    else
        warn(stmt, rc);
}

/* The fixed-text rule: the start of the text when it does not fit. */
void put_fixed(zpi_stmt* stmt, const char* text, char* buf, int64_t buf_len, int64_t* length,
               zreturn* rc)
{
    const auto len = static_cast<int64_t>(std::strlen(text));
    if (length != nullptr)
        *length = len;
    // The NUL must fit as well, so "bigint" with its 6 bytes needs buf_len 7. With buf_len 4 the
    // caller gets "big" and a NUL, a warning, and still the full length 6.
    if (buf_len <= len) {
        warn(stmt, rc);
        if (buf != nullptr && buf_len > 0) {
            std::memcpy(buf, text, static_cast<size_t>(buf_len - 1));
            buf[buf_len - 1] = '\0';
        }
        return;
    }
    // The extra byte copies the NUL of the text along with it.
    if (buf != nullptr)
        std::memcpy(buf, text, static_cast<size_t>(len) + 1);
}

/* The literal rule: prefix or suffix by server type. */
void put_literal(zpi_stmt* stmt, const zpi_dtype_info& t, bool prefix, char* buf, int64_t buf_len,
                 int64_t* length, zreturn* rc)
{
    // Returns before put_fixed, so the length is not set either and the caller's 0 stands.
    if (buf == nullptr || buf_len < 0)
        return;
    const char* text = "";
    if (t.type == 20 || t.type == 21) {
        if (prefix) {
            text = "interval '";
        } else {
            // The second byte of the scale selects the suffix: a scale of 0x0326 passes 3. A null
            // answer leaves the buffer and rc as they were.
            text = zpi_interval_literal_suffix((t.scale >> 8) & 0xFF);
            if (text == nullptr)
                return;
        }
    } else if (t.type <= 2 || t.type == 19) {
        // The same quote serves as prefix and as suffix, so prefix is not tested here.
        text = "'";
    } else if (prefix && (t.type == 17 || t.type == 18 || t.type == 12)) {
        // Only the prefix has a text for these types. For their suffix, as for types in no branch,
        // text stays empty and put_fixed stores just the NUL.
        text = "0x";
    }
    put_fixed(stmt, text, buf, buf_len, length, rc);
}

/* Column 0 with bookmarks on. */
zreturn bookmark_attr(zpi_stmt* stmt, uint16_t id, char* buf, int64_t buf_len, int64_t* length,
                      int64_t* value)
{
    zreturn rc = ZSQL_SUCCESS;
    int64_t v = 0;
    switch (id) {
    case ZSQL_DESC_CONCISE_TYPE: case ZSQL_COLUMN_LENGTH: case ZSQL_DESC_TYPE: case ZSQL_DESC_OCTET_LENGTH:
        v = 8;
        break;
    // The largest BIGINT, 9223372036854775807, has 19 digits; the display size of 20 below adds
    // one place for the sign.
    case ZSQL_COLUMN_PRECISION: case ZSQL_DESC_LENGTH: case ZSQL_DESC_PRECISION: v = 19; break;
    case ZSQL_DESC_DISPLAY_SIZE: v = 20; break;
    case ZSQL_DESC_SEARCHABLE: v = 2; break;
    case ZSQL_DESC_NUM_PREC_RADIX: v = 10; break;
    case ZSQL_DESC_UNNAMED: v = 1; break;
    // These attributes are known here and answer 0, the starting value of v. They must be listed,
    // or the default branch would refuse them.
    case ZSQL_COLUMN_SCALE: case ZSQL_DESC_UNSIGNED: case ZSQL_DESC_FIXED_PREC_SCALE:
    case ZSQL_DESC_UPDATABLE: case ZSQL_DESC_AUTO_UNIQUE_VALUE: case ZSQL_DESC_CASE_SENSITIVE:
    case ZSQL_DESC_SCALE: case ZSQL_DESC_NULLABLE:
        break;
    case ZSQL_DESC_TYPE_NAME: case ZSQL_DESC_LOCAL_TYPE_NAME:
        put_fixed(stmt, "bigint", buf, buf_len, length, &rc);
        break;
    case ZSQL_DESC_TABLE_NAME: case ZSQL_DESC_SCHEMA_NAME: case ZSQL_DESC_CATALOG_NAME:
    case ZSQL_DESC_LABEL: case ZSQL_DESC_BASE_COLUMN_NAME: case ZSQL_DESC_BASE_TABLE_NAME:
    case ZSQL_DESC_LITERAL_PREFIX: case ZSQL_DESC_LITERAL_SUFFIX: case ZSQL_DESC_NAME:
        put_empty(stmt, buf, buf_len, &rc);
        break;
    default:
        // An unknown identifier returns before value is written, so the caller's number stays
        // untouched.
        return zpi_stmt_add_err(stmt, ZPI_E_INVALID_ATTR);
    }
    if (value != nullptr)
        *value = v;
    return rc;
}

/* Columns from 1. */
zreturn column_attr(zpi_stmt* stmt, const zpi_ird_rec* rec, uint16_t id, char* buf,
                    int64_t buf_len, int64_t* length, int64_t* value)
{
    const zpi_con* con = stmt->con;
    const zpi_desc_id& d = rec->id;
    zpi_desc_type_info desc{};
    // Type, size and scale depend on the two connection settings passed here.
    // zpi_desc_column_inner makes the same conversion with the same settings, which keeps the
    // answers of both calls in step.
    zpi_dtype_info_2_desc_type(&d.dtype, &desc, con->conf.dec2doub, con->conf.vchr_mxsz_desc);
    const auto type = static_cast<int32_t>(d.dtype.type);
    const bool lower = con->tcname_lower == 1;
    zreturn rc = ZSQL_SUCCESS;
    int64_t v = 0;
    switch (id) {
    case ZSQL_DESC_CONCISE_TYPE: v = desc.concise_type; break;
    case ZSQL_COLUMN_LENGTH: case ZSQL_DESC_OCTET_LENGTH: v = static_cast<int64_t>(desc.octet_length); break;
    case ZSQL_COLUMN_PRECISION: case ZSQL_DESC_LENGTH: v = static_cast<int64_t>(desc.column_size); break;
    case ZSQL_COLUMN_SCALE: case ZSQL_DESC_SCALE: v = desc.scale; break;
    case ZSQL_DESC_DISPLAY_SIZE: {
        const zpi_dtype t{type, static_cast<int32_t>(d.dtype.length), static_cast<int32_t>(d.dtype.scale), 0};
        v = zpi_get_column_display_size_by_dtype(&t, con->conf.dec2doub);
        break;
    }
    case ZSQL_DESC_UNSIGNED: v = zpi_is_type_unsigned(type) ? 1 : 0; break;
    case ZSQL_DESC_FIXED_PREC_SCALE: break;
    case ZSQL_DESC_UPDATABLE: v = rec->updatable; break;
    case ZSQL_DESC_AUTO_UNIQUE_VALUE: v = rec->auto_unique == 1 ? 1 : 0; break;
    case ZSQL_DESC_CASE_SENSITIVE: v = zpi_is_sensitive_dtype(type) ? 1 : 0; break;
    case ZSQL_DESC_SEARCHABLE: v = zpi_dtype_search_type(type); break;
    // The type name is lower-cased whatever tcname_lower says; the table, schema and column names
    // follow the setting.
    case ZSQL_DESC_TYPE_NAME: case ZSQL_DESC_LOCAL_TYPE_NAME:
        put_col_name(stmt, d.type_name, true, buf, buf_len, length, &rc);
        break;
    case ZSQL_DESC_TABLE_NAME: case ZSQL_DESC_BASE_TABLE_NAME:
        put_col_name(stmt, d.table_name, lower, buf, buf_len, length, &rc);
        break;
    case ZSQL_DESC_SCHEMA_NAME: put_col_name(stmt, d.schema_name, lower, buf, buf_len, length, &rc); break;
    case ZSQL_DESC_CATALOG_NAME: put_empty(stmt, buf, buf_len, &rc); break;
    // Label and name share one source, while the base column name has its own field in the record.
    case ZSQL_DESC_LABEL: case ZSQL_DESC_NAME: put_col_name(stmt, d.name, lower, buf, buf_len, length, &rc); break;
    case ZSQL_DESC_BASE_COLUMN_NAME:
        put_col_name(stmt, d.base_column_name, lower, buf, buf_len, length, &rc);
        break;
    case ZSQL_DESC_LITERAL_PREFIX: case ZSQL_DESC_LITERAL_SUFFIX:
        put_literal(stmt, d.dtype, id == ZSQL_DESC_LITERAL_PREFIX, buf, buf_len, length, &rc);
        break;
    case ZSQL_DESC_NUM_PREC_RADIX: v = zpi_server_type_radix(d.dtype.type); break;
    case ZSQL_DESC_TYPE: v = desc.type; break;
    case ZSQL_DESC_PRECISION: v = desc.precision; break;
    case ZSQL_DESC_NULLABLE: v = d.nullable; break;
    case ZSQL_DESC_UNNAMED: v = d.unnamed != 0 ? 1 : 0; break;
    default:
        return zpi_stmt_add_err(stmt, kInvalidFieldId);
    }
    // Text attributes come through here as well and store 0, because v is set only by the numeric
    // ones.
    if (value != nullptr)
        *value = v;
    return rc;
}

}  // namespace

extern "C" {

// The description must be there before the records are counted. Only a negative result of that
// step is passed on as a failure; a 1 also ends as ZSQL_SUCCESS.
zreturn zpi_number_columns_inner(zhstmt handle, szint2* count)
{
    auto* stmt = static_cast<zpi_stmt*>(handle);
    if (const int32_t begun = zpi_stmt_call_begin(stmt, 0); begun != 0)
        return begun;
    if (describe_if_deferred(stmt) < 0)
        return ZSQL_ERROR;
    if (count != nullptr)
        *count = static_cast<szint2>(zpi_get_desc_count(&stmt->ird));
    return ZSQL_SUCCESS;
}

// The range check comes before the deferred prepare, so an impossible column number costs no round
// trip. Column 0 is answered before the count is tested, so it does not depend on the result
// having columns.
zreturn zpi_desc_column_inner(zhstmt handle, szint2 column, szbyte* name, szint2 buf_len,
                              szint2* name_len, szint2* sql_type, ulength* size, szint2* digits,
                              szint2* nullable)
{
    auto* stmt = static_cast<zpi_stmt*>(handle);
    if (const int32_t begun = zpi_stmt_call_begin(stmt, 0); begun != 0)
        return begun;
    // The cast turns -1 into 65535, so one comparison catches negative numbers and numbers that
    // are too large.
    const auto col = static_cast<uint16_t>(column);
    if (col > kMaxColumn)
        return zpi_stmt_add_err(stmt, ZPI_E_INVALID_COL_INDEX);
    // A 1 from the deferred prepare stays in rc and is returned at the end, even when the name
    // fits without a warning.
    zreturn rc = describe_if_deferred(stmt);
    if (rc < 0)
        return ZSQL_ERROR;
    // For the bookmark only type and size are written; the other outputs keep what the caller had
    // in them.
    if (col == 0) {
        if (stmt->use_bookmarks == 0)
            return zpi_stmt_add_err(stmt, ZPI_E_DESC_INDEX);
        if (sql_type != nullptr)
            *sql_type = kSqlBinary;
        if (size != nullptr)
            *size = 12;
        return rc;
    }
    const uint16_t count = zpi_get_desc_count(&stmt->ird);
    if (count == 0)
        return zpi_stmt_add_err(stmt, kNotCursorSpec);
    if (col > count)
        return zpi_stmt_add_err(stmt, ZPI_E_DESC_INDEX);
    // The checks above leave col between 1 and count, which is the range this lookup relies on.
    const zpi_ird_rec* rec = zpi_desc_ird_rec(&stmt->ird, col);
    int64_t len = 0;
    // A truncated name only changes rc; type, size, digits and nullability below are still filled
    // in.
    put_col_name(stmt, rec->id.name, stmt->con->tcname_lower == 1, name, buf_len, &len, &rc);
    if (name_len != nullptr)
        *name_len = static_cast<szint2>(len);
    zpi_desc_type_info desc{};
    zpi_dtype_info_2_desc_type(&rec->id.dtype, &desc, stmt->con->conf.dec2doub,
                               stmt->con->conf.vchr_mxsz_desc);
    if (sql_type != nullptr)
        *sql_type = desc.concise_type;
    if (size != nullptr)
        *size = desc.column_size;
    if (digits != nullptr)
        *digits = desc.scale;
    if (nullable != nullptr)
        *nullable = static_cast<szint2>(rec->id.nullable);
    return rc;
}

zreturn zpi_col_attr_inner(zhstmt handle, uzint2 column, uzint2 id, zpointer buf, szint2 buf_len,
                           szint2* length, slength* value)
{
    auto* stmt = static_cast<zpi_stmt*>(handle);
    if (const int32_t begun = zpi_stmt_call_begin(stmt, 0); begun != 0)
        return begun;
    const uint16_t count = zpi_get_desc_count(&stmt->ird);
    // Answered before the function code and the column number are checked, so column is ignored
    // and a statement without a result can report 0.
    if (id == ZSQL_DESC_COUNT) {
        if (value != nullptr)
            *value = count;
        return ZSQL_SUCCESS;
    }
    // Attributes beyond the count are given only when the last function code is a select or a
    // call.
    if (stmt->diag.fcode != kFcodeSelect && stmt->diag.fcode != kFcodeCall)
        return zpi_stmt_add_err(stmt, kInvalidCursorType);
    if (column > count)
        return zpi_stmt_add_err(stmt, ZPI_E_DESC_INDEX);
    // Cleared ahead of the work, so that an attribute call that fails from here on leaves 0 and
    // not an old length.
    if (length != nullptr)
        *length = 0;
    int64_t len = 0;
    int64_t v = 0;
    char* text = static_cast<char*>(buf);
    zreturn rc = 0;
    if (column == 0) {
        if (stmt->use_bookmarks == 0)
            return zpi_stmt_add_err(stmt, ZPI_E_DESC_INDEX);
        rc = bookmark_attr(stmt, id, text, buf_len, &len, &v);
    } else {
        rc = column_attr(stmt, zpi_desc_ird_rec(&stmt->ird, column), id, text, buf_len, &len, &v);
    }
    // On an error value keeps its old content. A truncation is not negative, so it goes on and the
    // full length reaches the caller.
    if (rc < 0)
        return rc;
    if (length != nullptr)
        *length = static_cast<szint2>(len);
    if (value != nullptr)
        *value = v;
    return rc;
}

zreturn zpi_number_columns(zhstmt stmt, szint2* count)
{
    // The arguments after the inner call must match the ZPI_TRC_ARG entries in number, order and
    // type; change both together.
    return ZPI_STMT_TRACED("zpi_number_columns", ZPI_TRC_ARG("zhstmt", "%p") ZPI_TRC_ARG("szint2*", "%p"),
                           zpi_number_columns_inner(stmt, count), stmt, static_cast<void*>(count));
}

zreturn zpi_desc_column(zhstmt stmt, szint2 column, szbyte* name, szint2 buf_len, szint2* name_len,
                        szint2* sql_type, ulength* size, szint2* digits, szint2* nullable)
{
    return ZPI_STMT_TRACED(
        "zpi_desc_column",
        ZPI_TRC_ARG("zhstmt", "%p") ZPI_TRC_ARG("szint2", "%d") ZPI_TRC_ARG("szbyte*", "%p")
            ZPI_TRC_ARG("szint2", "%d") ZPI_TRC_ARG("szint2*", "%p") ZPI_TRC_ARG("szint2*", "%p")
                ZPI_TRC_ARG("ulength*", "%p") ZPI_TRC_ARG("szint2*", "%p") ZPI_TRC_ARG("szint2*", "%p"),
        zpi_desc_column_inner(stmt, column, name, buf_len, name_len, sql_type, size, digits, nullable),
        stmt, static_cast<int>(column), static_cast<void*>(name), static_cast<int>(buf_len),
        static_cast<void*>(name_len), static_cast<void*>(sql_type), static_cast<void*>(size),
        static_cast<void*>(digits), static_cast<void*>(nullable));
}

zreturn zpi_col_attr(zhstmt stmt, uzint2 column, uzint2 id, zpointer buf, szint2 buf_len,
                     szint2* length, slength* value)
{
    // The entry for id, "%u(%s)", takes two arguments, the number and its text from
    // zpi_trc_get_col_attr_id, so there is one argument more than there are entries.
    return ZPI_STMT_TRACED(
        "zpi_col_attr",
        ZPI_TRC_ARG("zhstmt", "%p") ZPI_TRC_ARG("uzint2", "%u") ZPI_TRC_ARG("uzint2", "%u(%s)")
            ZPI_TRC_ARG("zpointer", "%p") ZPI_TRC_ARG("szint2", "%d") ZPI_TRC_ARG("szint2*", "%p")
                ZPI_TRC_ARG("slength*", "%p"),
        zpi_col_attr_inner(stmt, column, id, buf, buf_len, length, value), stmt,
        static_cast<unsigned>(column), static_cast<unsigned>(id), zpi_trc_get_col_attr_id(id), buf,
        static_cast<int>(buf_len), static_cast<void*>(length), static_cast<void*>(value));
}

}  // extern "C"
