/* Column batches of date-time values and text into the application's C
   date, time and timestamp structures, row by row over the bound arrays.
   A batch holds 13-byte zqtime values; TIMESTAMP WITH LOCAL TIME ZONE
   rows move into the session zone as single values do. Text rows are read
   like single fetched text; a row that does not parse fails alone. */
#include <cstring>

#include "client/zpi_con.h"
#include "client/zpi_dtfmt.h"
#include "client/zpi_strings.h"
#include "convert/cnvt_bytes.h"
#include "convert/cnvt_dt.h"
#include "convert/cnvt_fetch_dt_text.h"
#include "convert/cnvt_funcs.h"
#include "convert/cnvt_rows.h"
#include "datefmt/dfm_literal.h"
#include "datefmt/dfm_to_date.h"

namespace ziz_convert {

int32_t parse_dt_text(const char* text, uint32_t len, int16_t ctype, const zpi_zone_info* zone,
                      int32_t code_page, zqtime* out)
{
    uint16_t dtype = NTYPE_DATETIME;
    const zpi_zone_fmt* slot = &zone->timestamp_fmt;
    if (ctype == ZSQL_C_DATE) {
        dtype = NTYPE_DATE;
        slot = &zone->date_fmt;
    } else if (ctype == ZSQL_C_TIME) {
        dtype = NTYPE_TIME;
        slot = &zone->time_fmt;
    }
    zqtime_info info;
    zqtime_info_set(nullptr, &info, dtype);
    std::memset(out, 0, sizeof *out);
    int32_t rc;
    if (slot->present == 1) {
        dfm model = *slot->fmt;
        const int32_t language = zone->cnvt_info != nullptr ? zone->cnvt_info->dfm_lang_id : 0;
        zpi_set_dfm_info(&model, language, code_page, ZPI_DFM_MSEC_KEEP, zone->nls_chars[0]);
        rc = char_to_date_simple_with_alen(nullptr, text, len, &model, &info, out);
    } else {
        uint32_t frac_prec = 0;
        rc = zqtime_from_char_ex2_with_info(nullptr, text, len, &info, out, &frac_prec);
    }
    if (rc < 0 || rc == ZQTIME_EMPTY_STRING)
        return ZPI_CNVT_BAD_DATE;
    return ZPI_CNVT_OK;
}

}  // namespace ziz_convert

namespace {

using ziz_convert::store;

/* The structure of C type ctype from a value, and its size. */
int64_t put_struct(const zqtime& v, int16_t ctype, uint8_t* elem)
{
    switch (ctype) {
    case ZSQL_C_DATE:
        store(elem, ziz_convert::to_cdate(v));
        return sizeof(zpi_c_date);
    case ZSQL_C_TIME:
        store(elem, ziz_convert::to_ctime(v));
        return sizeof(zpi_c_time);
    default:
        zpi_ddt_set_cdt_val(&v, elem);
        return sizeof(zpi_c_timestamp);
    }
}

/* Writes output row i: the structure, its indicator and lengths, and the
   per-row lengths when their arrays are given. */
void put_row(const zqtime& v, int16_t ctype, uint32_t i, int32_t used, int32_t* src_used,
             uint64_t* written, const zpi_bind_buf* buf)
{
    const int64_t n = put_struct(v, ctype, static_cast<uint8_t*>(buf->data) + i * buf->elem_size);
    ziz_convert::set_ind_oct_len(n, n, buf->ind, buf->oct_len, buf->len, i);
    if (src_used != nullptr)
        src_used[i] = used;
    if (written != nullptr)
        written[i] = static_cast<uint64_t>(n);
}

int32_t from_values(const bdta_col* col, uint32_t first, uint32_t count,
                    const zpi_dtype_info* type, const zpi_zone_info* zone, int32_t* src_used,
                    uint64_t* written, const zpi_bind_buf* buf, zpi_row_err_info* err,
                    int16_t ctype)
{
    const uint64_t size = ctype == ZSQL_C_TIMESTAMP ? sizeof(zpi_c_timestamp) : sizeof(zpi_c_date);
    if (buf->elem_size < size)
        return ZPI_CNVT_SHORT_BUFFER;
    const int16_t shift = ziz_convert::ltz_minutes(type, zone);
    const int32_t used = ctype == ZSQL_C_TIMESTAMP ? 9 : static_cast<int32_t>(type->length);
    /* The packed value is read where it lies: copies of its 13 bytes
       through the stack cost more than the conversion. */
    const auto* values = static_cast<const zqtime*>(col->data->values);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t row = first + i;
        if (!ziz_convert::check_row(col, row, err, buf->ind, i))
            continue;
        const zqtime& v = values[ziz_convert::physical_row(col, row)];
        if (shift == 0)
            put_row(v, ctype, i, used, src_used, written, buf);
        else
            put_row(ziz_convert::ltz_shift(v, shift), ctype, i, used, src_used, written, buf);
    }
    return ZPI_CNVT_OK;
}

int32_t text_rows(const bdta_col* col, uint32_t first, uint32_t count, const zpi_zone_info* zone,
                  int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
                  zpi_row_err_info* err, int16_t ctype, int32_t used)
{
    /* An element too small for the structure is refused before any row,
       as for date-time columns, rather than written past. */
    const uint64_t size = ctype == ZSQL_C_TIMESTAMP ? sizeof(zpi_c_timestamp) : sizeof(zpi_c_date);
    if (buf->elem_size < size)
        return ZPI_CNVT_SHORT_BUFFER;
    char work[ziz_convert::kDtTextWork];
    const int32_t code_page = zone->cnvt_info != nullptr ? zone->cnvt_info->server_code : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t row = first + i;
        if (!ziz_convert::check_row(col, row, err, buf->ind, i))
            continue;
        const colstr e = ziz_convert::row_element<colstr>(col, row);
        int32_t code = 0;
        const int64_t copied = zpi_strcpy_n(work, sizeof work, reinterpret_cast<const char*>(e.data),
                                       e.len, sizeof work - 1, 1, &code);
        zqtime v;
        const int32_t rc = ziz_convert::parse_dt_text(work, static_cast<uint32_t>(copied), ctype,
                                                      zone, code_page, &v);
        if (rc != ZPI_CNVT_OK) {
            zpi_set_err_info_code(err, rc, i);
            continue;
        }
        put_row(v, ctype, i, used, src_used, written, buf);
    }
    return ZPI_CNVT_OK;
}

}  // namespace

#define EX_ARGS                                                                              \
    const bdta_col *col, uint32_t first, uint32_t count, const zpi_dtype_info *type,          \
        const zpi_zone_info *zone, int32_t *src_used, uint64_t *written, const zpi_bind_buf *buf, \
        zpi_row_err_info *err

extern "C" {

int32_t zpi_ddate2cdate_ex(EX_ARGS)
{
    return from_values(col, first, count, type, zone, src_used, written, buf, err, ZSQL_C_DATE);
}

int32_t zpi_dtm2ctm_ex(EX_ARGS)
{
    return from_values(col, first, count, type, zone, src_used, written, buf, err, ZSQL_C_TIME);
}

int32_t zpi_ddt2cdt_ex(EX_ARGS)
{
    return from_values(col, first, count, type, zone, src_used, written, buf, err,
                       ZSQL_C_TIMESTAMP);
}

int32_t zpi_dchr2cdate_ex(EX_ARGS)
{
    (void)type;
    return text_rows(col, first, count, zone, src_used, written, buf, err, ZSQL_C_DATE, 3);
}

int32_t zpi_dchr2ctm_ex(EX_ARGS)
{
    (void)type;
    return text_rows(col, first, count, zone, src_used, written, buf, err, ZSQL_C_TIME, 5);
}

int32_t zpi_dchr2ctmsp_ex(EX_ARGS)
{
    (void)type;
    return text_rows(col, first, count, zone, src_used, written, buf, err, ZSQL_C_TIMESTAMP, 8);
}

}  // extern "C"

#undef EX_ARGS
