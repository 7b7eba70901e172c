/* The three dispatchers and the per-row bookkeeping of batch conversions.
   The dispatchers resolve lengths, route BFILE values and empty or blank
   text, fold the server type into its class and hand the value to the
   converter of the table cell; they never write a diagnostic themselves. */
#include "convert/cnvt_frame.h"

#include <cstring>

#include "client/zpi_diag.h"
#include "client/zpi_strings.h"
#include "convert/cnvt_rows.h"
#include "convert/cnvt_tables.h"

using ziz_convert::row_is_null;
using ziz_convert::Table;

namespace {

// A BFILE column carries no type code of its own here: it arrives as type 2 with exactly this
// length and scale.
constexpr uint32_t kBfileLength = 512;
constexpr uint32_t kBfileScale = 6;

// Each dispatcher asks this before it folds the type into its class, because the class comes from
// the type code alone and cannot tell a BFILE from other values of type 2. Length and scale must
// both match: type 2 with length 512 and scale 0 takes the table road.
bool is_bfile(const zpi_dtype_info* type)
{
    return type->type == 2 && type->length == kBfileLength && type->scale == kBfileScale;
}

// Server types whose values get the blank test before they go to a C type that is not text.
bool is_text_type(uint32_t type)
{
    return type == 0 || type == 1 || type == 2 || type == 19;
}

// BINARY and DEFAULT count as text here, so blank text fetched into either reaches the converter
// instead of answering -70014.
bool is_text_ctype(int16_t ctype)
{
    return ctype == ZSQL_C_NCHAR || ctype == ZSQL_C_BINARY || ctype == ZSQL_C_DEFAULT;
}

/* A table cell that converts but whose converter is not in this build. */
constexpr int32_t kNotBuilt = ZPI_CNVT_GENERAL;

}  // namespace

int32_t zpi_ctype2dtype(const void* src, int64_t src_len, int16_t ctype, void* dst,
                        uint64_t dst_size, const zpi_dtype_info* type, const zpi_zone_info* zone,
                        uint64_t* written, uint64_t* src_used, uint64_t* src_taken)
{
    *written = 0;
    *src_used = 0;
    *src_taken = 0;
    // A null source is refused only when its length promises bytes to read; the lengths are zeroed
    // above, so this and every later refusal reports 0 for all three.
    if (src == nullptr && (src_len > 0 || src_len == ZPI_NTS))
        return ZPI_CNVT_BAD_LENGTH;
    if (!zpi_is_valid_c_type(ctype))
        return ZPI_CNVT_NO_PAIR;
    if (is_bfile(type)) {
        if (ctype == ZSQL_C_BFILE || ctype == ZSQL_C_DEFAULT)
            return zpi_cbfile2dbfile(src, src_len, dst, dst_size, type, zone, written, src_used,
                                     src_taken);
        if (ctype == ZSQL_C_NCHAR)
            return zpi_cchr2dbfile(src, src_len, dst, dst_size, type, zone, written, src_used,
                                   src_taken);
        return ZPI_CNVT_NO_PAIR;
    }
    // Reached for other columns only: the BFILE C type pairs with a BFILE column and has no cell
    // to look up.
    if (ctype == ZSQL_C_BFILE)
        return ZPI_CNVT_NO_PAIR;
    // A fixed-length C type keeps src_len as the caller gave it, even negative. For the others
    // ZPI_NTS becomes a byte count here, so their converters get 0 or more.
    if (!zpi_ctype_is_fix_len(ctype)) {
        if (src_len == ZPI_NTS)
            src_len = static_cast<int64_t>(std::strlen(static_cast<const char*>(src)));
        else if (src_len < 0)
            return ZPI_CNVT_BAD_LENGTH;
        if (src_len == 0) {
            // An empty value for a fixed-length server type answers 70001 with nothing written.
            // Other types do so only in compatibility mode 2 and when they are no object type;
            // otherwise the converter is called with length 0.
            if (zpi_dtype_is_fix_len(static_cast<int32_t>(type->type)))
                return ZPI_CNVT_EMPTY;
            if (zone->svr_compat_mode == 2 && !zpi_dtype_is_obj_low(static_cast<int32_t>(type->type)))
                return ZPI_CNVT_EMPTY;
        }
    }
    const int cls = zpi_get_client_dtype(static_cast<int32_t>(type->type));
    if (!ziz_convert::cell_filled(Table::c2d, ctype, cls))
        return ZPI_CNVT_NO_PAIR;
    // ZSQL_C_DEFAULT is looked up under its own code on the way in; the two fetch dispatchers
    // resolve it to a concrete C type first.
    const zpi_c2d_fun fn = ziz_convert::c2d_cell(ctype, cls);
    if (fn == nullptr)
        return kNotBuilt;
    return fn(src, src_len, dst, dst_size, type, zone, written, src_used, src_taken);
}

// Every early return leaves a usable pick: with fn null, zpi_dtype2ctype_by_pick answers code for
// each value of the column.
void zpi_dtype2ctype_pick(const zpi_dtype_info* type, int16_t ctype, int64_t dst_size,
                          zpi_d2c_pick* pick)
{
    *pick = zpi_d2c_pick{nullptr, ZPI_CNVT_NO_PAIR, 0, 0};
    if (!zpi_is_valid_c_type(ctype))
        return;
    if (dst_size < 0) {
        pick->code = ZPI_CNVT_BAD_LENGTH;
        return;
    }
    if (is_bfile(type)) {
        if (ctype == ZSQL_C_BFILE || ctype == ZSQL_C_DEFAULT)
            pick->fn = zpi_dbfile2cbfile;
        else if (ctype == ZSQL_C_NCHAR)
            pick->fn = zpi_dbfile2cnchr;
        // clear_out stays 0 on this road, so the lengths reach the BFILE converters as the caller
        // left them.
        return;
    }
    // Set before the pair is looked up and from the C type as bound. Blank text for a pair without
    // a conversion therefore answers -70014, not -70008.
    pick->text_check = is_text_type(type->type) && !is_text_ctype(ctype) ? 1 : 0;
    const int cls = zpi_get_client_dtype(static_cast<int32_t>(type->type));
    ctype = ziz_convert::resolve_default_ctype(static_cast<uint32_t>(cls), type, ctype);
    if (!ziz_convert::cell_filled(Table::d2c, ctype, cls))
        return;
    // d2c_cell takes the class first while cell_filled takes the C type first; both are integers,
    // so swapped arguments would still compile.
    pick->fn = ziz_convert::d2c_cell(cls, ctype);
    pick->code = kNotBuilt;
    pick->clear_out = 1;
}

int32_t zpi_dtype2ctype(const zpi_dtype_info* type, const void* src, uint32_t src_len,
                        int16_t ctype, void* dst, int64_t dst_size, const zpi_zone_info* zone,
                        int32_t /*reserved*/, int32_t* src_used, int64_t* written,
                        int64_t* full_len)
{
    zpi_d2c_pick pick;
    zpi_dtype2ctype_pick(type, ctype, dst_size, &pick);
    return zpi_dtype2ctype_by_pick(&pick, type, src, src_len, dst, dst_size, zone, src_used,
                                   written, full_len);
}

int32_t zpi_dtype2ctype_ex(const zpi_dtype_info* type, const bdta_col* col, uint32_t first,
                           uint32_t count, int16_t ctype, const zpi_zone_info* zone,
                           int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
                           zpi_row_err_info* err)
{
    if (is_bfile(type)) {
        if (ctype == ZSQL_C_BFILE || ctype == ZSQL_C_DEFAULT)
            return zpi_dbfile2cbfile_ex(col, first, count, type, zone, src_used, written, buf, err);
        if (ctype == ZSQL_C_NCHAR)
            return zpi_dbfile2cnchr_ex(col, first, count, type, zone, src_used, written, buf, err);
        return ZPI_CNVT_NO_PAIR;
    }
    const int cls = zpi_get_client_dtype(static_cast<int32_t>(type->type));
    const int16_t resolved = ziz_convert::resolve_default_ctype(static_cast<uint32_t>(cls), type, ctype);
    /* The pair is looked up before any row is recorded: a column that cannot
       convert fails as a whole and leaves the rows alone. */
    if (!ziz_convert::cell_filled(Table::d2c_ex, resolved, cls))
        return ZPI_CNVT_NO_PAIR;
    const zpi_cnvt_ex_fun fn = ziz_convert::d2c_ex_cell(cls, resolved);
    if (fn == nullptr)
        return kNotBuilt;
    // Blank rows are recorded as failed before the converter runs. NULL rows are left out, as they
    // hold no text, and so are rows that an earlier column failed, which would otherwise get a
    // second record.
    if (is_text_type(type->type) && !is_text_ctype(ctype)) {
        const colstr* entries = static_cast<const colstr*>(col->data->values);
        for (uint32_t i = 0; i < count; ++i) {
            // row counts in the batch, i in the output: with first 100 and i 3, batch row 103 is
            // judged and output row 3 is marked.
            const uint32_t row = first + i;
            if (row_is_null(col, row) || err->err_flags[i] == 1)
                continue;
            const uint32_t phys = ziz_convert::physical_row(col, row);
            const colstr& e = entries[phys];
            if (zpi_is_str_empty(reinterpret_cast<const char*>(e.data), e.len) != 0)
                zpi_set_err_info_code(err, ZPI_CNVT_ILLEGAL_CHAR, i);
        }
    }
    return fn(col, first, count, type, zone, src_used, written, buf, err);
}

bool zpi_check_data_valid(const bdta_col* col, uint32_t row, zpi_row_err_info* err, int64_t* ind,
                          uint32_t out)
{
    return ziz_convert::check_row(col, row, err, ind, out);
}

void zpi_set_err_info_code(zpi_row_err_info* err, int32_t code, uint32_t out)
{
    // Codes 0 to 70000 leave the row as it is. 70004 counts a warning, -70012 fails the row; both
    // add a record.
    if (code >= 0 && code <= ZPI_CNVT_OK)
        return;
    // Records count rows from 1 across batches: row_base 200 and out 4 give row 205.
    zpi_diag_add_rec(err->diag, code, err->col_no, static_cast<int64_t>(err->row_base + out + 1),
                     nullptr, static_cast<int32_t>(err->lang_id),
                     static_cast<int32_t>(err->local_code));
    if (code < 0) {
        err->err_flags[out] = 1;
        err->err_count++;
        if (err->row_status != nullptr)
            err->row_status[out] = ZPI_ROW_ERROR;
    } else {
        err->warn_count++;
        if (err->row_status != nullptr)
            err->row_status[out] = ZPI_ROW_SUCCESS_WITH_INFO;
    }
}

// Marks and counts a failed row as zpi_set_err_info_code does, but adds no diagnostic record;
// results 0 and 1 count as success.
void zpi_set_err_info_code_ex(zpi_row_err_info* err, int16_t result, uint32_t out)
{
    if (result == 0 || result == 1)
        return;
    err->err_flags[out] = 1;
    err->err_count++;
    if (err->row_status != nullptr)
        err->row_status[out] = ZPI_ROW_ERROR;
}

void zpi_set_ind_oct_len_ex(int64_t oct_len, int64_t len, int64_t* ind, int64_t* oct_arr,
                            int64_t* len_arr, uint32_t row)
{
    ziz_convert::set_ind_oct_len(oct_len, len, ind, oct_arr, len_arr, row);
}
