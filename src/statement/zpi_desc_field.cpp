/* Single descriptor fields: zpi_set_desc_field and zpi_get_desc_field. A
   table says which descriptor kinds read and set each field; the header
   and record-0 rules, the count raise and the type rules of IPD records
   come before the field itself. IRD type fields are computed from the
   server's description, IPD and application ones are stored. */
#include "statement/zpi_desc_field.h"

#include <cstdio>
#include <cstring>

#include "client/zpi_col_size.h"
#include "client/zpi_con.h"
#include "client/zpi_dtfmt.h"
#include "client/zpi_handle.h"
#include "client/zpi_strings.h"
#include "client/zpi_type_maps.h"
#include "scalar/code_page.h"
#include "statement/stmt_codes.h"
#include "statement/zpi_stmt_diag.h"
#include "statement/zpi_stmt_state.h"
#include "statement/stmt_trace.h"

namespace {

/* Descriptor kinds as bits of the field table. */
constexpr uint8_t IRD = 1, IPD = 2, AD = 4, ALL = IRD | IPD | AD;

enum class Width : uint8_t { I16, I32, U64, PTR, TEXT };

// read and set are masks of the IRD, IPD and AD bits above. A row with both masks at 0 is a known
// field that the table grants to no kind. A header field lives in the descriptor itself and is
// handled before any record is looked up.
struct field_row {
    int16_t id;
    bool header;
    Width width;
    uint8_t read;
    uint8_t set;
};

// The masks are not the last word. PARAMETER_TYPE is marked settable on an IPD, but set_field
// answers read-only first; PARAM_AFFECT_ROWS_PTR passes for AD and is then limited to the APD;
// OBJ_DESCRIPTOR is served by get_field before the read mask is tested. A new field needs a row
// here and a case in the matching setter or reader, whose default branch otherwise ignores it
// silently.
constexpr field_row kFields[] = {
    {ZSQL_DESC_CONCISE_TYPE, false, Width::I16, ALL, IPD | AD},
    {ZSQL_DESC_DISPLAY_SIZE, false, Width::U64, IRD, 0},
    {ZSQL_DESC_UNSIGNED, false, Width::I16, IRD | IPD, 0},
    {ZSQL_DESC_FIXED_PREC_SCALE, false, Width::I16, IRD | IPD, 0},
    {ZSQL_DESC_UPDATABLE, false, Width::I16, IRD, 0},
    {ZSQL_DESC_AUTO_UNIQUE_VALUE, false, Width::I32, IRD, 0},
    {ZSQL_DESC_CASE_SENSITIVE, false, Width::I32, IRD | IPD, 0},
    {ZSQL_DESC_SEARCHABLE, false, Width::I16, IRD, 0},
    {ZSQL_DESC_TYPE_NAME, false, Width::TEXT, IRD | IPD, 0},
    {ZSQL_DESC_TABLE_NAME, false, Width::TEXT, IRD, 0},
    {ZSQL_DESC_SCHEMA_NAME, false, Width::TEXT, IRD, 0},
    {ZSQL_DESC_CATALOG_NAME, false, Width::TEXT, IRD, 0},
    {ZSQL_DESC_LABEL, false, Width::TEXT, IRD, 0},
    {ZSQL_DESC_ARRAY_SIZE, true, Width::U64, AD, AD},
    {ZSQL_DESC_ARRAY_STATUS_PTR, true, Width::PTR, ALL, ALL},
    {ZSQL_DESC_BASE_COLUMN_NAME, false, Width::TEXT, IRD, 0},
    {ZSQL_DESC_BASE_TABLE_NAME, false, Width::TEXT, IRD, 0},
    {ZSQL_DESC_BIND_OFFSET_PTR, true, Width::PTR, AD, AD},
    {ZSQL_DESC_BIND_TYPE, true, Width::U64, AD, AD},
    {ZSQL_DESC_DATETIME_INTERVAL_PRECISION, false, Width::I32, ALL, IPD | AD},
    {ZSQL_DESC_LITERAL_PREFIX, false, Width::TEXT, IRD, 0},
    {ZSQL_DESC_LITERAL_SUFFIX, false, Width::TEXT, IRD, 0},
    {ZSQL_DESC_LOCAL_TYPE_NAME, false, Width::TEXT, IRD, 0},
    {ZSQL_DESC_NUM_PREC_RADIX, false, Width::I32, ALL, IPD | AD},
    {ZSQL_DESC_PARAMETER_TYPE, false, Width::I16, IPD, IPD},
    {ZSQL_DESC_ROWS_PROCESSED_PTR, true, Width::PTR, IRD | IPD, IRD | IPD},
    {ZSQL_DESC_ROWVER, false, Width::I16, IRD | IPD, 0},
    {ZSQL_DESC_DATETIME_FORMAT, false, Width::TEXT, AD, AD},
    {ZSQL_DESC_COUNT, true, Width::I16, ALL, IPD | AD},
    {ZSQL_DESC_TYPE, false, Width::I16, ALL, IPD | AD},
    {ZSQL_DESC_LENGTH, false, Width::U64, ALL, IPD | AD},
    {ZSQL_DESC_OCTET_LENGTH_PTR, false, Width::PTR, AD, AD},
    {ZSQL_DESC_PRECISION, false, Width::I16, ALL, IPD | AD},
    {ZSQL_DESC_SCALE, false, Width::I16, ALL, IPD | AD},
    {ZSQL_DESC_DATETIME_INTERVAL_CODE, false, Width::I16, ALL, IPD | AD},
    {ZSQL_DESC_NULLABLE, false, Width::I16, IRD | IPD, 0},
    {ZSQL_DESC_INDICATOR_PTR, false, Width::PTR, AD, AD},
    {ZSQL_DESC_DATA_PTR, false, Width::PTR, AD, IPD | AD},
    {ZSQL_DESC_NAME, false, Width::TEXT, IRD | IPD, IPD},
    {ZSQL_DESC_UNNAMED, false, Width::I16, IRD | IPD, IPD},
    {ZSQL_DESC_OCTET_LENGTH, false, Width::U64, ALL, IPD | AD},
    {ZSQL_DESC_ALLOC_TYPE, true, Width::I16, ALL, 0},
    /* Described records answer their object descriptor from their own
       type; an application record keeps the handle it is given. */
    {ZSQL_DESC_OBJ_DESCRIPTOR, false, Width::PTR, 0, AD},
    {ZSQL_DESC_CHARSET, false, Width::I32, 0, AD},
    {ZSQL_DESC_BIND_PARAMETER_TYPE, false, Width::I16, IPD, IPD},
    {ZSQL_DESC_IND_BIND_TYPE, true, Width::U64, AD, AD},
    {ZSQL_DESC_OBJ_CLASSID, false, Width::I32, 0, 0},
    {ZSQL_DESC_FENC, false, Width::I16, IRD | IPD, 0},
    {ZSQL_DESC_PARAM_AFFECT_ROWS_PTR, true, Width::PTR, AD, AD},
    {ZSQL_DESC_CHAR_FLAG, false, Width::I16, IRD, 0},
    {ZSQL_DESC_CHAR_SIZE, false, Width::U64, IRD, 0},
    {ZSQL_DESC_DATETIME_FORMAT2, false, Width::TEXT, AD, AD},
    {ZSQL_DESC_PARAM_ROWS_IS_NULL_PTR, false, Width::PTR, IPD, 0},
    {ZSQL_DESC_SERVER_TYPE, false, Width::I32, ALL, 0},
    {ZSQL_DESC_OBJ_DESCRIPTOR2, false, Width::PTR, 0, 0},
};

/* Set on an IPD or application record with a number from 1 on, these are
   -70041 rather than -70050. */
bool set_invalid_attr(int16_t id)
{
    return id == ZSQL_DESC_OBJ_CLASSID || id == ZSQL_DESC_FENC || id == ZSQL_DESC_SERVER_TYPE ||
           id == ZSQL_DESC_OBJ_DESCRIPTOR2;
}

// Null means an unknown field and must be tested before use: for a numbered record, set_field
// turns it into ZPI_E_INVALID_ATTR and get_field into ZPI_E_DESC_FIELD_ID.
const field_row* find_field(int16_t id)
{
    for (const field_row& row : kFields)
        if (row.id == id)
            return &row;
    return nullptr;
}

// ARD, APD and explicit descriptors share the AD bit. A rule for just one of them has to test
// desc_kind as well, as the one for PARAM_AFFECT_ROWS_PTR does.
uint8_t kind_bit(const zpi_desc* desc)
{
    switch (desc->desc_kind) {
    case ZPI_DESC_IRD: return IRD;
    case ZPI_DESC_IPD: return IPD;
    default: return AD;
    }
}

// Setting one of these on an IPD record clears desc_from_server, which marks the type as the
// application's, so zpi_reset_ipd_rec leaves it in place. A type field missing from this list
// could be lost at the next reset.
bool is_type_field(int16_t id)
{
    return id == ZSQL_DESC_CONCISE_TYPE || id == ZSQL_DESC_TYPE || id == ZSQL_DESC_LENGTH ||
           id == ZSQL_DESC_PRECISION || id == ZSQL_DESC_SCALE ||
           id == ZSQL_DESC_DATETIME_INTERVAL_CODE || id == ZSQL_DESC_DATETIME_INTERVAL_PRECISION ||
           id == ZSQL_DESC_OCTET_LENGTH;
}

// Numbers arrive in the pointer argument itself, not behind it: a value of 5 is the address 5 and
// must not be dereferenced.
int64_t as_int(const void* value) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(value)); }

/* The concise-type rule of an IPD record. */
void set_ipd_concise(zpi_desc_type_info* t, int16_t v)
{
    // Date-time and interval codes are split into a class and a sub-code: 14 to 16 become class 50
    // with 1 to 3, and 100 to 112 class 51 with 1 to 13. So 109, INTERVAL DAY TO SECOND, gives
    // type 51, sub_code 10 and leading precision 2, and precision 6 because it carries seconds.
    // Fields that a branch does not name keep their earlier values.
    t->concise_type = v;
    t->type = v;
    t->sub_code = 0;
    if (v == 1) {
        t->column_size = 1;
        t->precision = 0;
    } else if (v == 10) {
        t->precision = 24;
        t->scale = 0;
    } else if (v >= 14 && v <= 16) {
        t->type = 50;
        t->sub_code = static_cast<int16_t>(v - 13);
        t->precision = v == 16 ? 6 : 0;
    } else if (v >= 100 && v <= 112) {
        t->type = 51;
        t->sub_code = static_cast<int16_t>(v - 99);
        t->leading_precision = 2;
        t->precision = v == 105 || v == 109 || v == 111 || v == 112 ? 6 : 0;
    }
}

/* Stores a type field into a stored type view. */
void set_type_field(zpi_desc_type_info* t, int16_t id, int64_t v)
{
    switch (id) {
    case ZSQL_DESC_TYPE:
        t->type = static_cast<int16_t>(v);
        // 50 and 51 name only a class, from which no concise type follows, so concise_type keeps
        // its value. Any other type is its own concise type.
        if (v != 50 && v != 51)
            t->concise_type = static_cast<int16_t>(v);
        break;
    case ZSQL_DESC_LENGTH: t->column_size = static_cast<uint64_t>(v); break;
    case ZSQL_DESC_PRECISION: t->precision = static_cast<int16_t>(v); break;
    case ZSQL_DESC_SCALE: t->scale = static_cast<int16_t>(v); break;
    case ZSQL_DESC_DATETIME_INTERVAL_CODE: t->sub_code = static_cast<int16_t>(v); break;
    case ZSQL_DESC_DATETIME_INTERVAL_PRECISION: t->leading_precision = static_cast<int32_t>(v); break;
    case ZSQL_DESC_OCTET_LENGTH: t->octet_length = static_cast<uint64_t>(v); break;
    default: break;
    }
}

/* Compiles a record's date-time format: 70000 or the failure's code. */
int32_t set_format(const zpi_con* con, char* text_slot, size_t slot_size, zpi_dtfmt* holder,
                   const void* value, int32_t length, int32_t kind)
{
    // A length outside the slot is refused before anything is written, so the earlier format
    // survives that case. A null text with ZSQL_NTS counts as length 0 and goes on as an empty
    // format.
    const char* text = static_cast<const char*>(value);
    if (length == ZSQL_NTS)
        length = text != nullptr ? static_cast<int32_t>(strlen(text)) : 0;
    if (length < 0 || length > ZPI_AD_DTFMT_TEXT_MAX || static_cast<size_t>(length) >= slot_size)
        return ZPI_E_INVALID_DATA_LEN;
    if (length > 0 && text == nullptr)
        return ZPI_E_INVALID_DATA_LEN;
    memcpy(text_slot, text, static_cast<size_t>(length));
    text_slot[length] = 0;
    const char decimal = con != nullptr && con->separators[0] != 0 ? con->separators[0] : '.';
    const int32_t rc = zpi_parse_dtfmt(text_slot, holder, decimal, kind);
    // Text and compiled holder must agree, so a failed parse empties both. The format that was
    // there before has been overwritten and does not come back. Codes from 0 up count as success.
    if (rc < 0) {
        text_slot[0] = 0;
        zpi_deinit_dtfmt(holder);
        return rc;
    }
    return ZPI_RC_OK;
}

/* The sets of a header field; the caller checked the kind. */
void set_header(zpi_desc* desc, int16_t id, const void* value)
{
    // Pointer fields keep the caller's address, not a copy of what it points to, so that memory
    // must stay valid while the descriptor uses it. COUNT does not get here, because set_field
    // hands it to zpi_set_desc_count.
    switch (id) {
    case ZSQL_DESC_ARRAY_SIZE: desc->array_size = static_cast<uint64_t>(as_int(value)); break;
    case ZSQL_DESC_ARRAY_STATUS_PTR: desc->array_status_ptr = static_cast<uint16_t*>(const_cast<void*>(value)); break;
    case ZSQL_DESC_BIND_OFFSET_PTR: desc->bind_offset_ptr = static_cast<int64_t*>(const_cast<void*>(value)); break;
    case ZSQL_DESC_BIND_TYPE: desc->bind_type = static_cast<uint64_t>(as_int(value)); break;
    case ZSQL_DESC_ROWS_PROCESSED_PTR: desc->rows_processed_ptr = static_cast<uint64_t*>(const_cast<void*>(value)); break;
    case ZSQL_DESC_IND_BIND_TYPE: desc->ind_bind_type = static_cast<uint64_t>(as_int(value)); break;
    case ZSQL_DESC_PARAM_AFFECT_ROWS_PTR: desc->param_affect_rows_ptr = static_cast<int64_t*>(const_cast<void*>(value)); break;
    default: break;
    }
}

int32_t set_field(zpi_desc* desc, uint16_t rec_no, int16_t id, void* value, int32_t length)
{
    const uint8_t kind = kind_bit(desc);
    const field_row* row = find_field(id);
    if (kind == IRD) {
        if (id != ZSQL_DESC_ARRAY_STATUS_PTR && id != ZSQL_DESC_ROWS_PROCESSED_PTR)
            return ZPI_E_DESC_FIELD_ID;
    } else if (rec_no == 0) {
        // An IPD separates header fields it does not offer (ZPI_E_DESC_FIELD_ID) from record
        // fields asked for without a record (ZPI_E_DESC_INDEX); an application descriptor answers
        // ZPI_E_DESC_FIELD_ID for both. What passes with number 0 is a header field, so the record
        // lookups further down get numbers from 1 on.
        if (kind == IPD) {
            if (id == ZSQL_DESC_ARRAY_SIZE || id == ZSQL_DESC_BIND_OFFSET_PTR ||
                id == ZSQL_DESC_BIND_TYPE || id == ZSQL_DESC_ALLOC_TYPE)
                return ZPI_E_DESC_FIELD_ID;
            if (id != ZSQL_DESC_ARRAY_STATUS_PTR && id != ZSQL_DESC_ROWS_PROCESSED_PTR &&
                id != ZSQL_DESC_COUNT)
                return ZPI_E_DESC_INDEX;
        } else if (id != ZSQL_DESC_ARRAY_SIZE && id != ZSQL_DESC_ARRAY_STATUS_PTR &&
                   id != ZSQL_DESC_BIND_OFFSET_PTR && id != ZSQL_DESC_BIND_TYPE &&
                   id != ZSQL_DESC_COUNT) {
            return ZPI_E_DESC_FIELD_ID;
        }
    }
    // Setting a field of a record beyond the count creates the record: with a count of 2, record 5
    // raises the count to 5. This precedes the checks of the field itself, so the count stays
    // raised when the field is then refused.
    if (rec_no > desc->count) {
        const int32_t rc = zpi_set_desc_count(desc, rec_no);
        if (rc != ZPI_RC_OK)
            return rc;
    }
    if (row == nullptr || (rec_no != 0 && set_invalid_attr(id)))
        return ZPI_E_INVALID_ATTR;
    if (id == ZSQL_DESC_PARAMETER_TYPE && kind == IPD)
        return ZPI_E_ATTR_READONLY;
    if ((row->set & kind) == 0)
        return ZPI_E_DESC_FIELD_ID;
    if (id == ZSQL_DESC_PARAM_AFFECT_ROWS_PTR && desc->desc_kind != ZPI_DESC_APD)
        return ZPI_E_DESC_FIELD_ID;
    if (id == ZSQL_DESC_COUNT) {
        const int64_t n = as_int(value);
        // Anything outside 0 to 65535 is passed on as 65536, which zpi_set_desc_count refuses.
        // Without this a -1 would be taken as 0, and 4294967297 would be cut to 1 by the cast.
        return zpi_set_desc_count(desc, n < 0 || n > 65535 ? 65536 : static_cast<int32_t>(n));
    }
    if (row->header) {
        set_header(desc, id, value);
        return ZPI_RC_OK;
    }
    const int64_t v = as_int(value);
    if (kind == IPD) {
        zpi_ipd_rec* rec = zpi_desc_ipd_rec(desc, rec_no);
        if (is_type_field(id))
            rec->desc_from_server = 0;
        switch (id) {
        case ZSQL_DESC_CONCISE_TYPE: set_ipd_concise(&rec->desc_type, static_cast<int16_t>(v)); break;
        case ZSQL_DESC_NAME: {
            const char* text = static_cast<const char*>(value);
            if (length == ZSQL_NTS)
                length = text != nullptr ? static_cast<int32_t>(strlen(text)) : 0;
            /* A name over the slot's 128 bytes is refused, not cut. */
            if (length < 0 || length >= ZPI_DESC_NAME_SIZE || (length > 0 && text == nullptr))
                return ZPI_E_INVALID_DATA_LEN;
            memcpy(rec->id.name, text, static_cast<size_t>(length));
            rec->id.name[length] = 0;
            break;
        }
        case ZSQL_DESC_UNNAMED: rec->id.unnamed = static_cast<uint16_t>(v); break;
        case ZSQL_DESC_BIND_PARAMETER_TYPE: rec->bind_param_type = static_cast<int16_t>(v); break;
        // Accepted without storing anything.
        case ZSQL_DESC_DATA_PTR: case ZSQL_DESC_NUM_PREC_RADIX: break;
        default: set_type_field(&rec->desc_type, id, v); break;
        }
        return ZPI_RC_OK;
    }
    zpi_ad_rec* rec = zpi_desc_ad_rec(desc, rec_no);
    int32_t rc = ZPI_RC_OK;
    switch (id) {
    // This rebuilds the derived type values, so it must come before precision, scale and length
    // are set. Setting precision 10 and then the numeric C type ends with 38.
    case ZSQL_DESC_CONCISE_TYPE: zpi_set_ad_rec_type_info(rec, static_cast<int32_t>(v)); break;
    case ZSQL_DESC_DATETIME_FORMAT:
        rc = set_format(desc->con, rec->dt_fmt_text, sizeof rec->dt_fmt_text, &rec->dt_fmt, value,
                        length, 2);
        break;
    case ZSQL_DESC_DATETIME_FORMAT2:
        rc = set_format(desc->con, rec->dt_fmt2_text, sizeof rec->dt_fmt2_text, &rec->dt_fmt2,
                        value, length, 3);
        break;
    case ZSQL_DESC_OCTET_LENGTH_PTR: rec->octet_length_ptr = static_cast<int64_t*>(value); break;
    case ZSQL_DESC_INDICATOR_PTR: rec->indicator_ptr = static_cast<int64_t*>(value); break;
    case ZSQL_DESC_DATA_PTR: rec->data_ptr = value; break;
    case ZSQL_DESC_CHARSET:
        if (!pg_check_encoding(static_cast<int32_t>(v)))
            return ZPI_E_INVALID_PARAM_VALUE;
        rec->zone.local_code = static_cast<int32_t>(v);
        break;
    case ZSQL_DESC_NUM_PREC_RADIX: break;
    case ZSQL_DESC_OBJ_DESCRIPTOR: rec->zone.obj_desc = value; break;
    default: set_type_field(&rec->desc_type, id, v); break;
    }
    // A successful set of a record field marks the record as bound, even the ignored radix. A
    // format that fails to compile leaves the mark as it was.
    if (rc == ZPI_RC_OK)
        rec->bound = 1;
    return rc;
}

/* A value being read: where it goes and what it reports. */
struct reader {
    // The descriptor supplies the connection that decides code page and name case. value and
    // length may each be null, and what belongs to them is then skipped.
    zpi_desc* desc;
    void* value;
    int32_t buf_len;
    int32_t* length;
    // Becomes the truncation warning when a text is cut; get_field returns it as the call's code.
    int32_t rc = ZPI_RC_OK;

    // T decides how many bytes are written and buf_len is not consulted, so the caller's buffer
    // must have the field's full width: 2 bytes for int16_t, 8 for uint64_t. The calls spell the
    // type out, because a deduced one could have another width. memcpy allows an unaligned buffer.
    template <typename T>
    void put(T v, int32_t reported = sizeof(T))
    {
        if (value != nullptr)
            memcpy(value, &v, sizeof v);
        if (length != nullptr)
            *length = reported;
    }
    void put_ptr(const void* p) { put<const void*>(p); }

    /* A name or type text, cut at a whole character; lower_name lowers
       the copy under ZSQL_ATTR_TCNAME_LOWER. */
    void put_text(const char* text, bool lower_name)
    {
        const zpi_con* con = desc->con;
        // Without a buffer nothing is copied and the length is 0, not the length needed, so such a
        // call cannot be used to size a buffer.
        if (buf_len <= 0 || value == nullptr) {
            if (length != nullptr)
                *length = 0;
            return;
        }
        int32_t code = 0;
        const int32_t page = con != nullptr ? con->cnvt_info.client_code : 0;
        char* out = static_cast<char*>(value);
        const int64_t n = zpi_strcpy_n_chars(out, buf_len, text, ZSQL_NTS, 0, page, 1, &code,
                                             nullptr, nullptr);
        // Lowering comes after the copy, so the name in the record keeps its case.
        if (lower_name && con != nullptr && con->tcname_lower == 1)
            zpi_lower_case(con, out);
        if (length != nullptr)
            *length = static_cast<int32_t>(n);
        // A cut shows either in the code of the copy or in a count below the text's length; either
        // one gives the warning.
        if (code == ZPI_W_STRING_TRUNCATE || n < static_cast<int64_t>(strlen(text)))
            rc = ZPI_W_STRING_TRUNCATE;
    }

    /* A format text, copied bytewise. */
    void put_bytes(const char* text)
    {
        const int32_t n = static_cast<int32_t>(strlen(text));
        if (buf_len <= 0 || value == nullptr) {
            if (length != nullptr)
                *length = 0;
            return;
        }
        // One byte is kept for the terminator. A text of 10 bytes fits whole in a buffer of 11;
        // with 10 only 9 are copied, the length says 9 and the warning is set.
        const int32_t copy = buf_len > n ? n : buf_len - 1;
        memcpy(value, text, static_cast<size_t>(copy));
        static_cast<char*>(value)[copy] = 0;
        if (length != nullptr)
            *length = copy;
        if (copy < n)
            rc = ZPI_W_STRING_TRUNCATE;
    }
};


// Takes the concise type stored in an IPD record, where 100 to 112 index the interval table from
// 0. Null means no name, and read_ipd then answers the stored text.
const char* ipd_type_name(int32_t concise)
{
    static const char* const intervals[13] = {
        "INTERVAL YEAR",           "INTERVAL MONTH",         "INTERVAL DAY",
        "INTERVAL HOUR",           "INTERVAL MINUTE",        "INTERVAL SECOND",
        "INTERVAL YEAR TO MONTH",  "INTERVAL DAY TO HOUR",   "INTERVAL DAY TO MINUTE",
        "INTERVAL DAY TO SECOND",  "INTERVAL HOUR TO MINUTE", "INTERVAL HOUR TO SECOND",
        "INTERVAL MINUTE TO SECOND"};
    switch (concise) {
    case 1: return "CHAR";
    case 2: return "VARCHAR";
    case 3: return "BIT";
    case 5: return "TINYINT";
    case 6: return "SMALLINT";
    case 7: return "INT";
    case 8: return "BIGINT";
    case 9: return "DEC";
    case 10: return "FLOAT";
    case 11: return "DOUBLE";
    case 12: return "BLOB";
    case 14: return "DATE";
    case 15: return "TIME";
    case 16: return "TIMESTAMP";
    case 17: return "BINARY";
    case 18: return "VARBINARY";
    case 19: return "CLOB";
    case 28: return "ROWID";
    default: return concise >= 100 && concise <= 112 ? intervals[concise - 100] : nullptr;
    }
}


/* The type fields shared by every kind, from a type view. */
bool read_type_field(reader& r, int16_t id, const zpi_desc_type_info& t)
{
    // Works on any type view, whether stored (IPD and application records) or computed for the
    // moment (IRD). True means the field was answered; false lets the caller go on to the fields
    // of its own kind.
    switch (id) {
    case ZSQL_DESC_CONCISE_TYPE: r.put<int16_t>(t.concise_type); return true;
    case ZSQL_DESC_TYPE: r.put<int16_t>(t.type); return true;
    case ZSQL_DESC_PRECISION: r.put<int16_t>(t.precision); return true;
    case ZSQL_DESC_SCALE: r.put<int16_t>(t.scale); return true;
    case ZSQL_DESC_DATETIME_INTERVAL_CODE: r.put<int16_t>(t.sub_code); return true;
    case ZSQL_DESC_DATETIME_INTERVAL_PRECISION: r.put<int32_t>(t.leading_precision); return true;
    case ZSQL_DESC_LENGTH: r.put<uint64_t>(t.column_size); return true;
    case ZSQL_DESC_OCTET_LENGTH: r.put<uint64_t>(t.octet_length); return true;
    default: return false;
    }
}

bool char_scale_flag(const zpi_dtype_info& d)
{
    // Only the low 16 bits of scale count: 7 and 0x10007 both qualify for a type up to 2, while
    // type 9 does not with either.
    const uint32_t low = d.scale & 0xFFFF;
    return d.type <= 2 && (low == 7 || low == 8);
}

void read_ird(reader& r, zpi_ird_rec* rec, int16_t id)
{
    const zpi_con* con = r.desc->con;
    const zpi_desc_id& d = rec->id;
    // The view is computed on every read from the described type and the connection's settings.
    // Nothing is cached in the record, so changed settings show at the next read.
    zpi_desc_type_info view{};
    zpi_dtype_info_2_desc_type(&d.dtype, &view, con->conf.dec2doub, con->conf.vchr_mxsz_desc);
    if (read_type_field(r, id, view))
        return;
    zpi_dtype t{static_cast<int32_t>(d.dtype.type), static_cast<int32_t>(d.dtype.length),
                static_cast<int32_t>(d.dtype.scale), 0};
    switch (id) {
    case ZSQL_DESC_DISPLAY_SIZE:
        r.put<int64_t>(zpi_get_column_display_size_by_dtype(&t, con->conf.dec2doub));
        break;
    case ZSQL_DESC_UNSIGNED: r.put<int16_t>(zpi_is_type_unsigned(t.type) ? 1 : 0); break;
    case ZSQL_DESC_FIXED_PREC_SCALE: r.put<int16_t>(0); break;
    case ZSQL_DESC_UPDATABLE: r.put<int16_t>(rec->updatable); break;
    case ZSQL_DESC_AUTO_UNIQUE_VALUE: r.put<int32_t>(rec->auto_unique); break;
    case ZSQL_DESC_CASE_SENSITIVE: r.put<int32_t>(zpi_is_sensitive_dtype(t.type) ? 1 : 0); break;
    case ZSQL_DESC_SEARCHABLE: r.put<int16_t>(static_cast<int16_t>(zpi_dtype_search_type(t.type))); break;
    case ZSQL_DESC_TYPE_NAME: case ZSQL_DESC_LOCAL_TYPE_NAME: r.put_text(d.type_name, false); break;
    case ZSQL_DESC_TABLE_NAME: case ZSQL_DESC_BASE_TABLE_NAME: r.put_text(d.table_name, true); break;
    case ZSQL_DESC_SCHEMA_NAME: r.put_text(d.schema_name, true); break;
    case ZSQL_DESC_CATALOG_NAME: r.put_text("", false); break;
    case ZSQL_DESC_LABEL: case ZSQL_DESC_NAME: r.put_text(d.name, true); break;
    case ZSQL_DESC_BASE_COLUMN_NAME: r.put_text(d.base_column_name, true); break;
    // The two texts enclose a value to form a literal. Interval types 20 and 21 carry their
    // qualifier in bits 8 to 15 of scale: 0x0626 gives 6, so the prefix is interval ' and the
    // suffix ' day to second. A qualifier above 12 has an empty suffix, and types above 21 get two
    // empty texts.
    case ZSQL_DESC_LITERAL_PREFIX: case ZSQL_DESC_LITERAL_SUFFIX: {
        const bool prefix = id == ZSQL_DESC_LITERAL_PREFIX;
        const char* text = "";
        if (d.dtype.type <= 19) {
            text = "'";
        } else if (d.dtype.type == 20 || d.dtype.type == 21) {
            const uint32_t q = (d.dtype.scale >> 8) & 0xFF;
            text = prefix ? "interval '" : (q < 13 ? zpi_interval_literal_suffix(q) : "");
        }
        r.put_text(text, false);
        break;
    }
    case ZSQL_DESC_NUM_PREC_RADIX: r.put<int32_t>(zpi_server_type_radix(d.dtype.type)); break;
    case ZSQL_DESC_ROWVER: r.put<int16_t>(rec->auto_unique == 1 ? 1 : 0); break;
    case ZSQL_DESC_NULLABLE: r.put<int16_t>(static_cast<int16_t>(d.nullable)); break;
    case ZSQL_DESC_UNNAMED: r.put<int16_t>(static_cast<int16_t>(d.unnamed)); break;
    case ZSQL_DESC_FENC: r.put<int16_t>(d.is_fenc); break;
    case ZSQL_DESC_CHAR_FLAG: r.put<int16_t>(char_scale_flag(d.dtype) ? 1 : 0); break;
    case ZSQL_DESC_CHAR_SIZE: r.put<int64_t>(char_scale_flag(d.dtype) ? d.char_len : 0); break;
    case ZSQL_DESC_SERVER_TYPE: r.put<int32_t>(static_cast<int32_t>(d.dtype.type)); break;
    default: break;
    }
}

void read_ipd(reader& r, zpi_ipd_rec* rec, int16_t id)
{
    // Unlike an IRD, the stored view is answered as it is, which is how a type set by the
    // application reads back.
    if (read_type_field(r, id, rec->desc_type))
        return;
    zpi_desc_id& d = rec->id;
    switch (id) {
    case ZSQL_DESC_UNSIGNED:
        r.put<int16_t>(zpi_dtype_is_fix_len(rec->desc_type.concise_type) ? 1 : 0);
        break;
    case ZSQL_DESC_FIXED_PREC_SCALE: case ZSQL_DESC_ROWVER: r.put<int16_t>(0); break;
    case ZSQL_DESC_CASE_SENSITIVE:
        r.put<int32_t>(zpi_is_sensitive_dtype(static_cast<int32_t>(d.dtype.type)) ? 1 : 0);
        break;
    // The read refreshes the record's own type_name from the concise type, so it changes the
    // record. For a concise type without a name, such as the 54 of an undescribed record, the
    // stored text is answered, which undescribed_id leaves empty.
    case ZSQL_DESC_TYPE_NAME: {
        const char* name = ipd_type_name(rec->desc_type.concise_type);
        if (name != nullptr)
            snprintf(d.type_name, sizeof d.type_name, "%s", name);
        r.put_text(d.type_name, false);
        break;
    }
    case ZSQL_DESC_NUM_PREC_RADIX: r.put<int32_t>(zpi_server_type_radix(d.dtype.type)); break;
    // The stored 0, 1 and 2 become 1, 4 and 2 for the application. A larger value leaves the
    // caller's buffer and length untouched, and the call still succeeds.
    case ZSQL_DESC_PARAMETER_TYPE:
        if (d.param_type <= 2) {
            static const int16_t kDirections[3] = {1, 4, 2};
            r.put<int16_t>(kDirections[d.param_type]);
        }
        break;
    case ZSQL_DESC_NULLABLE: r.put<int16_t>(static_cast<int16_t>(d.nullable)); break;
    case ZSQL_DESC_NAME: r.put_text(d.name, true); break;
    case ZSQL_DESC_UNNAMED: r.put<int16_t>(static_cast<int16_t>(d.unnamed)); break;
    case ZSQL_DESC_BIND_PARAMETER_TYPE: r.put<int16_t>(rec->bind_param_type); break;
    case ZSQL_DESC_FENC: r.put<int16_t>(d.is_fenc); break;
    // The record keeps ownership of these flags. The address goes stale once a reset, an unbind or
    // zpi_reset_desc_ids_for_fetch frees the block.
    case ZSQL_DESC_PARAM_ROWS_IS_NULL_PTR: r.put_ptr(rec->out_null_flags); break;
    case ZSQL_DESC_SERVER_TYPE: r.put<int32_t>(static_cast<int32_t>(d.dtype.type)); break;
    default: break;
    }
}

void read_ad(reader& r, zpi_ad_rec* rec, int16_t id)
{
    if (read_type_field(r, id, rec->desc_type))
        return;
    switch (id) {
    case ZSQL_DESC_NUM_PREC_RADIX: {
        // These are C type codes, numbered differently from the server's: 5 gives radix 2 here and
        // 10 in zpi_server_type_radix.
        const int32_t c = rec->desc_type.concise_type;
        int32_t radix = 0;
        if ((c >= 1 && c <= 4) || (c >= 8 && c <= 11) || c == 16)
            radix = 10;
        else if (c == 5 || c == 6)
            radix = 2;
        r.put<int32_t>(radix);
        break;
    }
    case ZSQL_DESC_DATETIME_FORMAT: r.put_bytes(rec->dt_fmt_text); break;
    case ZSQL_DESC_DATETIME_FORMAT2: r.put_bytes(rec->dt_fmt2_text); break;
    case ZSQL_DESC_OCTET_LENGTH_PTR: r.put_ptr(rec->octet_length_ptr); break;
    case ZSQL_DESC_INDICATOR_PTR: r.put_ptr(rec->indicator_ptr); break;
    case ZSQL_DESC_DATA_PTR: r.put_ptr(rec->data_ptr); break;
    // The value stays untouched on an application record and only the length is set, to 0; the
    // call still succeeds.
    case ZSQL_DESC_SERVER_TYPE:
        if (r.length != nullptr)
            *r.length = 0;
        break;
    default: break;
    }
}

/* Header fields, any record number. */
void read_header(reader& r, int16_t id)
{
    zpi_desc* desc = r.desc;
    switch (id) {
    case ZSQL_DESC_ARRAY_SIZE: r.put<uint64_t>(desc->array_size, 4); break;
    case ZSQL_DESC_ARRAY_STATUS_PTR: r.put_ptr(desc->array_status_ptr); break;
    case ZSQL_DESC_BIND_OFFSET_PTR: r.put_ptr(desc->bind_offset_ptr); break;
    case ZSQL_DESC_BIND_TYPE: r.put<uint64_t>(desc->bind_type); break;
    case ZSQL_DESC_ROWS_PROCESSED_PTR: r.put_ptr(desc->rows_processed_ptr); break;
    case ZSQL_DESC_COUNT: r.put<int16_t>(static_cast<int16_t>(desc->count)); break;
    // 2 stands for a descriptor allocated on its own, 1 for one that belongs to a statement.
    case ZSQL_DESC_ALLOC_TYPE:
        r.put<int16_t>(desc->desc_kind == ZPI_DESC_EXPLICIT ? 2 : 1);
        break;
    case ZSQL_DESC_IND_BIND_TYPE: r.put<uint64_t>(desc->ind_bind_type); break;
    case ZSQL_DESC_PARAM_AFFECT_ROWS_PTR: r.put_ptr(desc->param_affect_rows_ptr); break;
    default: break;
    }
}

/* The bookmark column of an application descriptor. */
bool read_bookmark(reader& r, int16_t id)
{
    // The answers are constants and do not look at desc->bookmark. False means the bookmark has no
    // such field, which get_field turns into ZPI_E_DESC_FIELD_ID.
    switch (id) {
    case ZSQL_DESC_TYPE: r.put<int16_t>(17); return true;
    case ZSQL_DESC_PRECISION: r.put<int16_t>(12); return true;
    case ZSQL_DESC_SCALE: case ZSQL_DESC_DATETIME_INTERVAL_CODE: case ZSQL_DESC_NULLABLE:
        r.put<int16_t>(0);
        return true;
    case ZSQL_DESC_NAME: r.put_text("", false); return true;
    case ZSQL_DESC_OCTET_LENGTH: r.put<uint64_t>(12); return true;
    default: return false;
    }
}

/* A new object descriptor of its own for the object type of a described
   column or parameter. */
int32_t read_obj_descriptor(zpi_desc* desc, uint16_t rec_no, uint8_t kind, reader& r)
{
    // The type must be an object with a known type tree, and both the maker, which may be null,
    // and a connection must be there. Otherwise the field counts as not available for this record.
    zpi_desc_id* id = kind == IRD ? &zpi_desc_ird_rec(desc, rec_no)->id : &zpi_desc_ipd_rec(desc, rec_no)->id;
    if (!zpi_dtype_is_obj(static_cast<int32_t>(id->dtype.type), static_cast<int32_t>(id->dtype.scale)) ||
        id->dtype.obj_type == nullptr || zpi_get_obj_desc_with_new_desc == nullptr || desc->con == nullptr)
        return ZPI_E_DESC_FIELD_ID;
    const zpi_dtype_info node = zpi_desc_id_node(id);
    zpi_obj_desc* out = nullptr;
    /* The maker records its own failure on the descriptor. */
    if (zpi_get_obj_desc_with_new_desc(&desc->diag, desc->con, reinterpret_cast<const zpi_type_desc*>(&node),
                                       &out) != 0)
        return ZSQL_ERROR;
    r.put_ptr(out);
    return ZPI_RC_OK;
}

int32_t get_field(zpi_desc* desc, uint16_t rec_no, int16_t id, reader& r)
{
    const uint8_t kind = kind_bit(desc);
    zpi_stmt* stmt = desc->stmt;
    // An IRD has nothing to describe before a prepare unless a cursor is open. This test goes
    // first, so an unprepared statement gives ZPI_E_NOT_PREPARED even for a record beyond the
    // count.
    if (kind == IRD && stmt != nullptr && stmt_is_prepared(stmt) == 0 && !stmt->cursor_open)
        return ZPI_E_NOT_PREPARED;
    // Reading beyond the count reports no data and does not create the record, unlike set_field.
    if (rec_no > desc->count)
        return ZSQL_NO_DATA;
    // After a prepare an IPD is also limited by the current APD: with 4 described parameters and
    // an APD count of 2, record 3 gives no data.
    if (kind == IPD && stmt != nullptr && stmt_is_prepared(stmt) == 1 && rec_no > stmt->cur_apd->count)
        return ZSQL_NO_DATA;
    const field_row* row = find_field(id);
    if (rec_no == 0) {
        // For an IRD or IPD, number 0 reaches just four header fields. An application descriptor
        // also answers its bookmark column there, tried only after the header fields.
        if (kind != AD) {
            if (id == ZSQL_DESC_ARRAY_SIZE || id == ZSQL_DESC_BIND_OFFSET_PTR ||
                id == ZSQL_DESC_BIND_TYPE)
                return ZPI_E_DESC_FIELD_ID;
            if (id != ZSQL_DESC_ARRAY_STATUS_PTR && id != ZSQL_DESC_ROWS_PROCESSED_PTR &&
                id != ZSQL_DESC_COUNT && id != ZSQL_DESC_ALLOC_TYPE)
                return ZPI_E_DESC_INDEX;
            read_header(r, id);
            return ZPI_RC_OK;
        }
        if (id == ZSQL_DESC_ARRAY_SIZE || id == ZSQL_DESC_ARRAY_STATUS_PTR ||
            id == ZSQL_DESC_BIND_OFFSET_PTR || id == ZSQL_DESC_BIND_TYPE ||
            id == ZSQL_DESC_COUNT || id == ZSQL_DESC_ALLOC_TYPE) {
            read_header(r, id);
            return ZPI_RC_OK;
        }
        if (read_bookmark(r, id))
            return r.rc;
        if (id == ZSQL_DESC_ROWS_PROCESSED_PTR && r.length != nullptr)
            *r.length = 0;
        return ZPI_E_DESC_FIELD_ID;
    }
    // Handled before the read mask is tested, because the rows of both fields have no read bit and
    // would be refused below.
    if ((id == ZSQL_DESC_OBJ_DESCRIPTOR || id == ZSQL_DESC_OBJ_DESCRIPTOR2) && (kind == IRD || kind == IPD))
        return read_obj_descriptor(desc, rec_no, kind, r);
    if (row == nullptr || (row->read & kind) == 0 ||
        (id == ZSQL_DESC_PARAM_AFFECT_ROWS_PTR && desc->desc_kind != ZPI_DESC_APD)) {
        // The length is set to 0 only for a field that some kind can read; for an unknown one, or
        // one with no read bit, it stays as it was.
        if (row != nullptr && row->read != 0 && r.length != nullptr)
            *r.length = 0;
        return ZPI_E_DESC_FIELD_ID;
    }
    if (row->header) {
        read_header(r, id);
        return ZPI_RC_OK;
    }
    // The number is between 1 and count here, so the lookup finds a record.
    switch (kind) {
    case IRD: read_ird(r, zpi_desc_ird_rec(desc, rec_no), id); break;
    case IPD: read_ipd(r, zpi_desc_ipd_rec(desc, rec_no), id); break;
    default: read_ad(r, zpi_desc_ad_rec(desc, rec_no), id); break;
    }
    return r.rc;
}

/* A worker's code as the call's result, with its record. */
int32_t desc_call_result(zpi_desc* desc, int32_t code, int32_t async_rc)
{
    // The order matters. ZSQL_NO_DATA and ZSQL_ERROR are final results and pass without a new
    // record; ZSQL_ERROR has to be caught before the test for negative codes, or a failure already
    // recorded by the object descriptor's maker would get a second record. After that, -70026
    // becomes an error record, and a code above 70000, the value of ZPI_RC_OK, a warning with
    // ZSQL_SUCCESS_WITH_INFO.
    if (code == ZSQL_NO_DATA)
        return ZSQL_NO_DATA;
    if (code == ZSQL_ERROR)
        return ZSQL_ERROR;
    if (code < 0)
        return zpi_desc_add_err(desc, code);
    if (code > ZPI_RC_OK) {
        zpi_diag_add_rec(&desc->diag, code, -1, -1, nullptr,
                         desc->con != nullptr ? desc->con->cnvt_info.lang_id : 0,
                         desc->con != nullptr ? desc->con->cnvt_info.client_code : 0);
        return ZSQL_SUCCESS_WITH_INFO;
    }
    return async_rc;
}

}  // namespace

/* The first checks of both calls: -2 for no descriptor; the diagnostics
   cleared; -1 with -70026 while an asynchronous call runs. async_rc gets
   the statement guard's answer. */
const char* zpi_interval_literal_suffix(uint32_t qualifier)
{
    // Each text starts with the quote that closes the value. The order is that of the qualifier in
    // scale and differs from the names in ipd_type_name: index 1 is year to month here and month
    // there. From 13 on the answer is null, which a caller must rule out before using the text.
    static const char* const kSuffix[13] = {
        "' year",   "' year to month",   "' month",         "' day",           "' day to hour",
        "' day to minute", "' day to second", "' hour", "' hour to minute", "' hour to second",
        "' minute", "' minute to second", "' second"};
    return qualifier < 13 ? kSuffix[qualifier] : nullptr;
}

int32_t zpi_server_type_radix(uint32_t type)
{
    if (type >= 5 && type <= 9)
        return 10;
    return type == 10 || type == 11 ? 2 : 0;
}

// Must run first in each call. The handle is checked before anything is touched, and the old
// diagnostics are cleared before a sequence error is added, or that error would be wiped. async_rc
// receives 0 on every path, so a plain success returns 0.
int32_t zpi_desc_call_begin(zpi_desc* desc, int32_t* async_rc)
{
    *async_rc = 0;
    if (desc == nullptr || !hhead_magic_valid(desc, ZSQL_HANDLE_DESC))
        return ZSQL_INVALID_HANDLE;
    zpi_diag_clear(&desc->diag);
    // An explicit descriptor has no statement, so the pending state of its connection is what
    // blocks it.
    if (desc->desc_kind == ZPI_DESC_EXPLICIT) {
        if (desc->con != nullptr && desc->con->async_pending)
            return zpi_desc_add_err(desc, ZPI_E_FUNC_SEQUENCE);
        return 0;
    }
    /* The statement's guard for a call that cannot run asynchronously,
       answered on the descriptor. */
    if (desc->stmt != nullptr && desc->stmt->async_op != ZPI_ASYNC_NONE)
        return zpi_desc_add_err(desc, ZPI_E_FUNC_SEQUENCE);
    return 0;
}

int32_t zpi_set_desc_field_inner(zhdesc handle, uint16_t rec_no, int16_t id, void* value,
                                 int32_t length)
{
    auto* desc = static_cast<zpi_desc*>(handle);
    int32_t async_rc = 0;
    // A nonzero answer is already the call's final result. Passing it through desc_call_result
    // could add a second record for the same failure.
    if (const int32_t rc = zpi_desc_call_begin(desc, &async_rc); rc != 0)
        return rc;
    return desc_call_result(desc, set_field(desc, rec_no, id, value, length), async_rc);
}

int32_t zpi_get_desc_field_inner(zhdesc handle, uint16_t rec_no, int16_t id, void* value,
                                 int32_t buf_len, int32_t* length)
{
    auto* desc = static_cast<zpi_desc*>(handle);
    int32_t async_rc = 0;
    if (const int32_t rc = zpi_desc_call_begin(desc, &async_rc); rc != 0)
        return rc;
    reader r{desc, value, buf_len, length};
    return desc_call_result(desc, get_field(desc, rec_no, id, r), async_rc);
}

// Describes the traced arguments in the order both calls pass them. The field takes two of them,
// its number and its name, for the %d(%s) part, so format and argument list must be changed
// together.
#define DESC_FIELD_ARGS                                                                       \
    ZPI_TRC_ARG("zhdesc", "%p") ZPI_TRC_ARG("uzint2", "%u") ZPI_TRC_ARG("szint2", "%d(%s)")   \
        ZPI_TRC_ARG("zpointer", "%p") ZPI_TRC_ARG("szint4", "%d")

zreturn zpi_set_desc_field(zhdesc desc, uzint2 rec_num, szint2 field_id, zpointer value,
                           szint4 length)
{
    return ZPI_STMT_TRACED("zpi_set_desc_field", DESC_FIELD_ARGS,
                           zpi_set_desc_field_inner(desc, rec_num, field_id, value, length), desc,
                           static_cast<unsigned>(rec_num), field_id,
                           zpi_trc_get_desc_field_id(field_id), value, length);
}

// The address of length is passed as one more argument at the end, to match the extra %p added to
// the shared format.
zreturn zpi_get_desc_field(zhdesc desc, uzint2 rec_num, szint2 field_id, zpointer value,
                           szint4 buf_len, szint4* length)
{
    return ZPI_STMT_TRACED("zpi_get_desc_field", DESC_FIELD_ARGS ZPI_TRC_ARG("szint4*", "%p"),
                           zpi_get_desc_field_inner(desc, rec_num, field_id, value, buf_len, length),
                           desc, static_cast<unsigned>(rec_num), field_id,
                           zpi_trc_get_desc_field_id(field_id), value, buf_len,
                           static_cast<void*>(length));
}

#undef DESC_FIELD_ARGS
