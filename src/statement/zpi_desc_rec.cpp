/* Whole descriptor records and copies: zpi_set_desc_rec and
   zpi_get_desc_rec over the main fields of one record, and the copy of a
   descriptor into another by the kinds of both. A copied record never
   shares a block with its source: LOB and key blocks are duplicated and
   compiled date-time formats compiled again from their texts. */
#include "statement/zpi_desc_rec.h"

#include <cstring>

#include "client/mem_mgmt.h"
#include "client/zpi_con.h"
#include "client/zpi_dtfmt.h"
#include "client/zpi_handle.h"
#include "client/zpi_strings.h"
#include "client/zpi_type_maps.h"
#include "statement/stmt_codes.h"
#include "statement/zpi_desc_field.h"
#include "statement/zpi_stmt_diag.h"
#include "statement/zpi_stmt_state.h"
#include "statement/stmt_trace.h"

namespace {

// Each kind but the two implementation ones counts as an application descriptor, so a test for
// ZPI_DESC_ARD alone is narrower than this one.
bool is_app(const zpi_desc* desc)
{
    return desc->desc_kind != ZPI_DESC_IRD && desc->desc_kind != ZPI_DESC_IPD;
}

// A null out pointer means the caller does not want that value. T is deduced from both arguments,
// so a call with an int literal must name it, as put<int16_t>(name_len, 0) does; otherwise int16_t
// and int would conflict.
template <typename T>
void put(T* out, T v)
{
    if (out != nullptr)
        *out = v;
}

/* An owned block copied, or null when it cannot be had or there is none. */
template <typename T>
T* dup_block(const T* src)
{
    if (src == nullptr)
        return nullptr;
    // The copy is byte for byte, so T has to be a flat block; a pointer inside it would end up
    // shared by both owners.
    auto* copy = static_cast<T*>(di_malloc(&zpi_mem_mgmt, sizeof(T), __FILE__, __LINE__));
    if (copy != nullptr)
        memcpy(copy, src, sizeof(T));
    // A failed allocation looks the same as an absent source block: the caller gets null and no
    // error is raised.
    return copy;
}

/* The description from unnamed through the schema name; the object tree
   is not carried (no record of this library owns one yet). */
void copy_id_names(zpi_desc_id* dst, const zpi_desc_id* src)
{
    dst->unnamed = src->unnamed;
    dst->param_type = src->param_type;
    dst->nullable = src->nullable;
    dst->dtype = src->dtype;
    // The assignment above also copied the pointer to the source's object tree. It is cleared so
    // that two records never hold the same tree.
    dst->dtype.obj_type = nullptr;
    dst->char_len = src->char_len;
    dst->state = src->state;
    memcpy(dst->name, src->name, sizeof dst->name);
    memcpy(dst->base_column_name, src->base_column_name, sizeof dst->base_column_name);
    memcpy(dst->type_name, src->type_name, sizeof dst->type_name);
    memcpy(dst->table_name, src->table_name, sizeof dst->table_name);
    memcpy(dst->schema_name, src->schema_name, sizeof dst->schema_name);
}

/* The whole description, with the target's own LOB and key blocks. */
void copy_id_whole(zpi_desc_id* dst, const zpi_desc_id* src)
{
    // The target's blocks must go before the structure assignment overwrites the pointers to them.
    // For the same reason dst and src must be different records: the source's blocks would be
    // freed before they are duplicated.
    if (dst->lob_info != nullptr)
        di_free(&zpi_mem_mgmt, dst->lob_info);
    if (dst->fenc_info != nullptr)
        di_free(&zpi_mem_mgmt, dst->fenc_info);
    *dst = *src;
    dst->dtype.obj_type = nullptr;
    // After the assignment both pointers still name the source's blocks; duplicates replace them,
    // so each record can free its own.
    dst->lob_info = dup_block(src->lob_info);
    dst->fenc_info = dup_block(src->fenc_info);
}

/* An application record copied whole; the formats are compiled again
   into the target's own holders. */
void copy_ad_whole(const zpi_con* con, zpi_ad_rec* dst, const zpi_ad_rec* src)
{
    // The target's compiled formats are released while its holders still refer to them, since the
    // assignment below overwrites the holders.
    zpi_deinit_dtfmt(&dst->dt_fmt);
    zpi_deinit_dtfmt(&dst->dt_fmt2);
    *dst = *src;
    // The holders now carry the source's compiled state. They are zeroed, not passed to
    // zpi_deinit_dtfmt, because that state still belongs to the source.
    memset(&dst->dt_fmt, 0, sizeof dst->dt_fmt);
    memset(&dst->dt_fmt2, 0, sizeof dst->dt_fmt2);
    // The decimal character is the first of the connection's separators, or a point when there is
    // no connection or no separator set.
    const char decimal = con != nullptr && con->separators[0] != 0 ? con->separators[0] : '.';
    // A text that does not compile is emptied, so the record never keeps a format text without a
    // compiled form behind it. The failure itself is not reported.
    if (dst->dt_fmt_text[0] != 0 && zpi_parse_dtfmt(dst->dt_fmt_text, &dst->dt_fmt, decimal, 2) < 0)
        dst->dt_fmt_text[0] = 0;
    if (dst->dt_fmt2_text[0] != 0 && zpi_parse_dtfmt(dst->dt_fmt2_text, &dst->dt_fmt2, decimal, 3) < 0)
        dst->dt_fmt2_text[0] = 0;
}

/* Type view with its concise type mapped to the other side's default. */
void mapped_view(zpi_desc_type_info* dst, const zpi_desc_type_info& src, int32_t concise)
{
    *dst = src;
    // Only the type codes are translated; lengths, precision, scale and sub code stay as the
    // source had them.
    dst->concise_type = static_cast<int16_t>(concise);
    // Types 50 and 51 are the general codes whose exact type is told by the sub code, so they stay
    // as they are. For the others type and concise type are the same code.
    if (dst->type != 50 && dst->type != 51)
        dst->type = dst->concise_type;
}

// Copies record n, counted from 1, choosing the path by both kinds; both descriptors must already
// hold that many records. Implementation to implementation carries names and server type,
// application to application carries everything, and a crossing of the two carries just the type
// view.
void copy_record(const zpi_desc* source, zpi_desc* target, uint32_t n)
{
    const int16_t sk = source->desc_kind;
    const int16_t tk = target->desc_kind;
    // No record is written into an IRD here; zpi_copy_ird is the routine that fills one.
    if (tk == ZPI_DESC_IRD)
        return;
    if (sk == ZPI_DESC_IPD) {
        const zpi_ipd_rec* s = zpi_desc_ipd_rec(source, n);
        if (tk == ZPI_DESC_IPD) {
            zpi_ipd_rec* t = zpi_desc_ipd_rec(target, n);
            copy_id_names(&t->id, &s->id);
            t->desc_type = s->desc_type;
            t->desc_from_server = s->desc_from_server;
            t->in_use = s->in_use;
        } else {
            zpi_ad_rec* t = zpi_desc_ad_rec(target, n);
            // The application record gets a C type for the server type, while its data and length
            // pointers stay as the reset left them.
            mapped_view(&t->desc_type, s->desc_type,
                        zpi_dtype_ctype_mapping(s->desc_type.concise_type, s->desc_type.precision));
        }
        return;
    }
    if (sk == ZPI_DESC_IRD) {
        // From an IRD only an IPD can take a record; an application target keeps its freshly reset
        // one.
        if (tk != ZPI_DESC_IPD)
            return;
        const zpi_ird_rec* s = zpi_desc_ird_rec(source, n);
        zpi_ipd_rec* t = zpi_desc_ipd_rec(target, n);
        copy_id_names(&t->id, &s->id);
        // The flag tested is the target's own. When it is 1, the type view is derived from the
        // server type just copied, and the flag is then cleared. This path needs a source with a
        // connection, whose settings steer the conversion.
        if (t->desc_from_server == 1) {
            const zpi_con* con = source->con;
            zpi_dtype_info_2_desc_type(&t->id.dtype, &t->desc_type, con->conf.dec2doub,
                                       con->conf.vchr_mxsz_desc);
            t->desc_from_server = 0;
        }
        return;
    }
    const zpi_ad_rec* s = zpi_desc_ad_rec(source, n);
    if (tk == ZPI_DESC_IPD) {
        zpi_ipd_rec* t = zpi_desc_ipd_rec(target, n);
        mapped_view(&t->desc_type, s->desc_type, zpi_ctype_dtype_mapping(s->desc_type.concise_type));
        return;
    }
    // The target's connection is passed, since the formats are compiled for the target's use.
    copy_ad_whole(target->con, zpi_desc_ad_rec(target, n), s);
}

/* A name into the application's buffer, cut to fit with a terminator: true when
   it was cut. */
bool put_desc_name(const zpi_desc* desc, const char* name, char* buf, int16_t buf_len,
                   int16_t* name_len)
{
    const int64_t full = static_cast<int64_t>(strlen(name));
    // Without a buffer this is a length query: the full length is given and nothing counts as cut.
    if (buf == nullptr) {
        put<int16_t>(name_len, static_cast<int16_t>(full));
        return false;
    }
    if (name_len == nullptr)
        return false;
    // The terminator needs one byte, so a name of 5 bytes fits in 6 and is cut at 5. The test uses
    // the stored name's length, before any conversion to the client's encoding.
    const bool cut = buf_len <= full;
    int64_t n = 0;
    if (buf_len > 0) {
        int32_t code = 0;
        const zpi_con* con = desc->con;
        n = zpi_strcpy_n_chars(buf, buf_len, name, ZSQL_NTS, 0,
                               con != nullptr ? con->cnvt_info.client_code : 0, 1, &code, nullptr,
                               nullptr);
        // The case is changed in the caller's buffer after the copy, so the name in the record
        // keeps its own.
        if (con != nullptr && con->tcname_lower == 1)
            zpi_lower_case(con, buf);
    }
    *name_len = static_cast<int16_t>(n);
    return cut;
}

// The type reported is the general one with its sub code; the concise type is not handed out. The
// length is the octet length, not the column size.
void put_view(const zpi_desc_type_info& t, int16_t* type, int16_t* sub_type, int64_t* length,
              int16_t* precision, int16_t* scale)
{
    put(type, t.type);
    put(sub_type, t.sub_code);
    put(length, static_cast<int64_t>(t.octet_length));
    put(precision, t.precision);
    put(scale, t.scale);
}

// Checks the arguments first and changes the descriptor afterwards, so a refused type or record
// number leaves it as it was. A negative code goes back to zpi_set_desc_rec_inner, which puts it
// on the descriptor.
int32_t set_rec(zpi_desc* desc, uint16_t rec_no, int16_t type, int16_t sub_type, int64_t length,
                int16_t precision, int16_t scale, void* data, int64_t* str_len,
                int64_t* indicator)
{
    const int16_t kind = desc->desc_kind;
    // Record 0 is the bookmark, which an IPD does not have.
    if (kind == ZPI_DESC_IPD && rec_no == 0)
        return ZPI_E_DESC_INDEX;
    if (kind == ZPI_DESC_IRD)
        return ZPI_E_CANNOT_MODIFY_DESC;
    if (type == 50 || type == 51) {
        // Date-time and interval types need a matching sub code and a precision of at most 6, and
        // cannot describe the bookmark.
        if (!zpi_is_valid_datetime_interval_sub_type(type, sub_type) || precision > 6 || rec_no == 0)
            return ZPI_E_INCONSISTENT_DESC;
    } else if ((type == 9 || type == 16) && (scale == 129 || precision > 38 || scale > precision)) {
        // For types 9 and 16, precision 10 with scale 2 passes, while precision 10 with scale 12
        // or a precision of 39 is refused.
        return ZPI_E_INCONSISTENT_DESC;
    }
    if (rec_no == 0) {
        if (type != ZSQL_C_BINARY)
            return ZPI_E_INCONSISTENT_DESC;
        // The bookmark lives in the descriptor itself, outside the counted records. It is reset
        // first, so null data leaves it unbound.
        zpi_init_bookmark(&desc->bookmark);
        if (data != nullptr)
            desc->bookmark = {1, data, length, indicator, str_len, nullptr, 0};
        return ZPI_RC_OK;
    }
    // A record past the end raises the count to rec_no; a lower number never shrinks it. If the
    // count cannot be raised, no field is written.
    if (rec_no > desc->count) {
        const int32_t rc = zpi_set_desc_count(desc, rec_no);
        if (rc != ZPI_RC_OK)
            return rc;
    }
    const bool dt = type == 50 || type == 51;
    if (kind == ZPI_DESC_IPD) {
        zpi_ipd_rec* rec = zpi_desc_ipd_rec(desc, rec_no);
        zpi_desc_type_info* t = &rec->desc_type;
        // The type view now comes from the caller and no longer from the server's description.
        rec->desc_from_server = 0;
        t->type = type;
        t->sub_code = dt ? sub_type : 0;
        // For 50 and 51 the concise code is worked out from type and sub code; any other type is
        // its own concise code and has sub code 0.
        t->concise_type =
            dt ? static_cast<int16_t>(zpi_datetime_interval_2_concise_type(ZPI_DESC_IPD, type, sub_type))
               : type;
        t->precision = precision;
        t->scale = scale;
        t->column_size = static_cast<uint64_t>(length);
        t->octet_length = static_cast<uint64_t>(length);
        return ZPI_RC_OK;
    }
    zpi_ad_rec* rec = zpi_desc_ad_rec(desc, rec_no);
    // Null data on an ARD unbinds the column by putting the record back to its initial state, even
    // when this call has just raised the count. Other application kinds go on and store the null
    // pointer.
    if (kind == ZPI_DESC_ARD && data == nullptr) {
        zpi_init_ad_rec(desc, rec);
        return ZPI_RC_OK;
    }
    zpi_desc_type_info* t = &rec->desc_type;
    rec->bound = 1;
    t->type = type;
    t->sub_code = dt ? sub_type : 0;
    t->concise_type =
        dt ? static_cast<int16_t>(zpi_datetime_interval_2_concise_type(kind, type, sub_type)) : type;
    t->precision = precision;
    t->scale = scale;
    t->octet_length = static_cast<uint64_t>(length);
    rec->data_ptr = data;
    rec->octet_length_ptr = str_len;
    rec->indicator_ptr = indicator;
    return ZPI_RC_OK;
}

// Fills the outputs the caller asked for. The cut flag is written only for IRD and IPD records, so
// the caller must start it at false.
int32_t get_rec(zpi_desc* desc, uint16_t rec_no, char* name, int16_t buf_len, int16_t* name_len,
                int16_t* type, int16_t* sub_type, int64_t* length, int16_t* precision,
                int16_t* scale, int16_t* nullable, bool* cut)
{
    const int16_t kind = desc->desc_kind;
    // A number past the end is an ordinary end of data, not an error. Record 0 always passes this
    // test.
    if (rec_no > desc->count)
        return ZSQL_NO_DATA;
    if (rec_no == 0) {
        // An IRD has a bookmark record only when its statement has bookmarks switched on.
        if (kind == ZPI_DESC_IPD ||
            (kind == ZPI_DESC_IRD && (desc->stmt == nullptr || desc->stmt->use_bookmarks == 0)))
            return ZPI_E_DESC_INDEX;
        if (name != nullptr && buf_len > 0)
            name[0] = 0;
        put<int16_t>(name_len, 0);
        // Application descriptors report the C type; the IRD, the one other kind to get this far,
        // reports 17.
        put<int16_t>(type, is_app(desc) ? ZSQL_C_BINARY : 17);
        put<int16_t>(sub_type, 0);
        /* The bookmark is 12 bytes, as zpi_get_desc_field reports. */
        put<int64_t>(length, 12);
        put<int16_t>(precision, 12);
        put<int16_t>(scale, 0);
        put<int16_t>(nullable, 0);
        return ZPI_RC_OK;
    }
    if (kind == ZPI_DESC_IRD) {
        const zpi_ird_rec* rec = zpi_desc_ird_rec(desc, rec_no);
        const zpi_con* con = desc->con;
        // An IRD record keeps the server type, so the type view is built in a local for each call
        // and the record is not changed.
        zpi_desc_type_info view{};
        zpi_dtype_info_2_desc_type(&rec->id.dtype, &view, con->conf.dec2doub,
                                   con->conf.vchr_mxsz_desc);
        *cut = put_desc_name(desc, rec->id.name, name, buf_len, name_len);
        put_view(view, type, sub_type, length, precision, scale);
        put<int16_t>(nullable, static_cast<int16_t>(rec->id.nullable));
    } else if (kind == ZPI_DESC_IPD) {
        const zpi_ipd_rec* rec = zpi_desc_ipd_rec(desc, rec_no);
        *cut = put_desc_name(desc, rec->id.name, name, buf_len, name_len);
        put_view(rec->desc_type, type, sub_type, length, precision, scale);
        // Parameters are reported as 1 whatever the record's own nullable field holds.
        put<int16_t>(nullable, 1);
    } else {
        const zpi_ad_rec* rec = zpi_desc_ad_rec(desc, rec_no);
        // Application records have no name, so the buffer gets an empty string; nullable is left
        // untouched for them.
        if (name != nullptr && buf_len > 0)
            name[0] = 0;
        put<int16_t>(name_len, 0);
        put_view(rec->desc_type, type, sub_type, length, precision, scale);
    }
    return ZPI_RC_OK;
}

}  // namespace

// Gives other sources access to the record copy. The connection may be null, as it only supplies
// the decimal character; dst and src must differ, and dst needs initialised format holders because
// they are released first.
void zpi_copy_ad_rec(const zpi_con* con, zpi_ad_rec* dst, const zpi_ad_rec* src)
{
    copy_ad_whole(con, dst, src);
}

// Source and target must be different descriptors, since the target is reset before the source is
// read. If the count cannot be set, the target stays reset and the caller is not told.
void zpi_copy_desc_low(zpi_desc* source, zpi_desc* target)
{
    zpi_reset_desc(target);
    if (zpi_set_desc_count(target, source->count) != ZPI_RC_OK)
        return;
    // The header's pointers are copied as pointers: both descriptors then refer to the same status
    // array, offset and counters.
    target->array_size = source->array_size;
    target->array_status_ptr = source->array_status_ptr;
    target->bind_offset_ptr = source->bind_offset_ptr;
    target->bind_type = source->bind_type;
    target->ind_bind_type = source->ind_bind_type;
    target->rows_processed_ptr = source->rows_processed_ptr;
    target->param_affect_rows_ptr = source->param_affect_rows_ptr;
    target->bookmark = source->bookmark;
    // Records start at 1; the bookmark was copied with the header above.
    for (uint32_t n = 1; n <= source->count; n++)
        copy_record(source, target, n);
}

// Copies one IRD into another, which copy_record refuses to do. Both must be of that kind. Unlike
// zpi_copy_desc_low it leaves the header fields as the reset set them and carries the LOB and key
// blocks along.
void zpi_copy_ird(zpi_desc* source, zpi_desc* target)
{
    zpi_reset_desc(target);
    if (zpi_set_desc_count(target, source->count) != ZPI_RC_OK)
        return;
    for (uint32_t n = 1; n <= source->count; n++) {
        const zpi_ird_rec* s = zpi_desc_ird_rec(source, n);
        zpi_ird_rec* t = zpi_desc_ird_rec(target, n);
        copy_id_whole(&t->id, &s->id);
        t->auto_unique = s->auto_unique;
        t->updatable = s->updatable;
        t->get_offset = s->get_offset;
    }
}

// The handle is checked by zpi_desc_call_begin before anything in it is read. On success the
// guard's answer is returned instead of a plain 0, so that it still reaches the caller.
int32_t zpi_set_desc_rec_inner(zhdesc handle, uint16_t rec_no, int16_t type, int16_t sub_type,
                               int64_t length, int16_t precision, int16_t scale, void* data,
                               int64_t* str_len, int64_t* indicator)
{
    auto* desc = static_cast<zpi_desc*>(handle);
    int32_t async_rc = 0;
    if (const int32_t rc = zpi_desc_call_begin(desc, &async_rc); rc != 0)
        return rc;
    const int32_t rc =
        set_rec(desc, rec_no, type, sub_type, length, precision, scale, data, str_len, indicator);
    return rc < 0 ? zpi_desc_add_err(desc, rc) : async_rc;
}

int32_t zpi_get_desc_rec_inner(zhdesc handle, uint16_t rec_no, char* name, int16_t buf_len,
                               int16_t* name_len, int16_t* type, int16_t* sub_type, int64_t* length,
                               int16_t* precision, int16_t* scale, int16_t* nullable)
{
    auto* desc = static_cast<zpi_desc*>(handle);
    int32_t async_rc = 0;
    if (const int32_t rc = zpi_desc_call_begin(desc, &async_rc); rc != 0)
        return rc;
    bool cut = false;
    const int32_t rc = get_rec(desc, rec_no, name, buf_len, name_len, type, sub_type, length,
                               precision, scale, nullable, &cut);
    // End of data goes back as it is, with no diagnostic record.
    if (rc == ZSQL_NO_DATA)
        return rc;
    if (rc < 0)
        return zpi_desc_add_err(desc, rc);
    // A shortened name is still a success: the other outputs are filled, a warning is put on the
    // descriptor, and this return code takes the place of the guard's answer.
    if (cut) {
        zpi_diag_add_rec(&desc->diag, ZPI_W_STRING_TRUNCATE, -1, -1, nullptr,
                         desc->con->cnvt_info.lang_id, desc->con->cnvt_info.client_code);
        return ZSQL_SUCCESS_WITH_INFO;
    }
    return async_rc;
}

// Errors and cleared diagnostics concern the target alone; the source is only read.
int32_t zpi_copy_desc_inner(zhdesc src_handle, zhdesc dst_handle)
{
    auto* source = static_cast<zpi_desc*>(src_handle);
    auto* target = static_cast<zpi_desc*>(dst_handle);
    // zpi_desc_call_begin is run on the target, so the source handle needs its own check here.
    if (source == nullptr || !hhead_magic_valid(source, ZSQL_HANDLE_DESC))
        return ZSQL_INVALID_HANDLE;
    int32_t async_rc = 0;
    if (const int32_t rc = zpi_desc_call_begin(target, &async_rc); rc != 0)
        return rc;
    if (target->desc_kind == ZPI_DESC_IRD)
        return zpi_desc_add_err(target, ZPI_E_CANNOT_MODIFY_DESC);
    // The IRD of a statement that is neither prepared nor has an open cursor has no result
    // description to copy. A descriptor without a statement skips this test.
    if (source->desc_kind == ZPI_DESC_IRD && source->stmt != nullptr &&
        stmt_is_prepared(source->stmt) == 0 && !source->stmt->cursor_open)
        return zpi_desc_add_err(target, ZPI_E_NOT_PREPARED);
    // Copying a descriptor onto itself succeeds without work; going on would reset it and lose its
    // records.
    if (source != target)
        zpi_copy_desc_low(source, target);
    return async_rc;
}

zreturn zpi_set_desc_rec(zhdesc desc, uzint2 rec_num, szint2 type, szint2 sub_type,
                         slength length, szint2 precision, szint2 scale, zpointer data,
                         slength* str_len, slength* indicator)
{
    // The format pieces and the values after the call must agree in number and order; the casts
    // give %u, %lld and %p the exact types they expect.
    return ZPI_STMT_TRACED(
        "zpi_set_desc_rec",
        ZPI_TRC_ARG("zhdesc", "%p") ZPI_TRC_ARG("uzint2", "%u") ZPI_TRC_ARG("szint2", "%d")
            ZPI_TRC_ARG("szint2", "%d") ZPI_TRC_ARG("slength", "%lld") ZPI_TRC_ARG("szint2", "%d")
                ZPI_TRC_ARG("szint2", "%d") ZPI_TRC_ARG("zpointer", "%p")
                    ZPI_TRC_ARG("slength*", "%p") ZPI_TRC_ARG("slength*", "%p"),
        zpi_set_desc_rec_inner(desc, rec_num, type, sub_type, length, precision, scale, data,
                               str_len, indicator),
        desc, static_cast<unsigned>(rec_num), type, sub_type, static_cast<long long>(length),
        precision, scale, data, static_cast<void*>(str_len), static_cast<void*>(indicator));
}

zreturn zpi_get_desc_rec(zhdesc desc, uzint2 rec_num, szbyte* name, szint2 buf_len,
                         szint2* name_len, szint2* type, szint2* sub_type, slength* length,
                         szint2* precision, szint2* scale, szint2* nullable)
{
    // The trace covers the arguments up to buf_len; the output pointers after it are passed on but
    // not listed.
    return ZPI_STMT_TRACED(
        "zpi_get_desc_rec",
        ZPI_TRC_ARG("zhdesc", "%p") ZPI_TRC_ARG("uzint2", "%u") ZPI_TRC_ARG("szbyte*", "%p")
            ZPI_TRC_ARG("szint2", "%d"),
        zpi_get_desc_rec_inner(desc, rec_num, name, buf_len, name_len, type, sub_type, length,
                               precision, scale, nullable),
        desc, static_cast<unsigned>(rec_num), static_cast<void*>(name), buf_len);
}

zreturn zpi_copy_desc(zhdesc source, zhdesc target)
{
    return ZPI_STMT_TRACED("zpi_copy_desc", ZPI_TRC_ARG("zhdesc", "%p") ZPI_TRC_ARG("zhdesc", "%p"),
                           zpi_copy_desc_inner(source, target), source, target);
}
