/* Fetched server values into the application's C date, time and timestamp
   structures, one value at a time: DATE, TIME, TIMESTAMP (with the
   local-time-zone shift) and TIMESTAMP WITH TIME ZONE records, and text
   read by the session's format for the target or the literal parser. What
   the structure cannot hold is dropped without a warning. */
#include <cstring>

#include "client/zpi_con.h"
#include "client/zpi_dtfmt.h"
#include "client/zpi_strings.h"
#include "convert/cnvt_bytes.h"
#include "convert/cnvt_dt.h"
#include "convert/cnvt_fetch_dt_text.h"
#include "convert/cnvt_funcs.h"
#include "scalar/zqtime_rec.h"

namespace {

using ziz_convert::store;

// put reports these sizes as both the written and the full length, so the two are equal for each
// target.
constexpr int64_t kDateSize = sizeof(zpi_c_date);
constexpr int64_t kTimeSize = sizeof(zpi_c_time);
constexpr int64_t kStampSize = sizeof(zpi_c_timestamp);

using ziz_convert::read_dt_record;

// Writes v as the structure that ctype names; any ctype other than date and time takes the
// timestamp branch. The source value counts as used in one go and there is no failing path, so the
// caller must have a valid value by now and dst must have room for the whole structure.
int32_t put(const zqtime& v, int16_t ctype, void* dst, uint32_t src_len, int32_t* src_used,
            int64_t* written, int64_t* full_len)
{
    int64_t n = 0;
    switch (ctype) {
    case ZSQL_C_DATE:
        store(dst, ziz_convert::to_cdate(v));
        n = kDateSize;
        break;
    case ZSQL_C_TIME:
        store(dst, ziz_convert::to_ctime(v));
        n = kTimeSize;
        break;
    default:
        zpi_ddt_set_cdt_val(&v, dst);
        n = kStampSize;
        break;
    }
    *src_used = static_cast<int32_t>(src_len);
    *written = n;
    *full_len = n;
    return ZPI_CNVT_OK;
}

// Parses for the same ctype that put then writes. When the parser refuses the text, the return
// comes before put, so dst and the three outputs keep what they held. zone is dereferenced here
// and must not be null.
int32_t from_dt_text(const void* src, uint32_t src_len, const zpi_zone_info* zone, int16_t ctype,
                     void* dst, int32_t* src_used, int64_t* written, int64_t* full_len)
{
    char work[ziz_convert::kDtTextWork];
    int32_t code = 0;
    // The parser takes n, the length returned by this bounded copy, while put reports src_len as
    // used.
    const int64_t n = zpi_strcpy_n(work, sizeof work, static_cast<const char*>(src), src_len,
                                   sizeof work - 1, 1, &code);
    zqtime v;
    // Without conversion info the parser gets code page 0.
    const int32_t code_page = zone->cnvt_info != nullptr ? zone->cnvt_info->client_code : 0;
    if (ziz_convert::parse_dt_text(work, static_cast<uint32_t>(n), ctype, zone, code_page, &v) !=
        ZPI_CNVT_OK)
        return ZPI_CNVT_BAD_DATE;
    return put(v, ctype, dst, src_len, src_used, written, full_len);
}

}  // namespace

#define D2C_ARGS                                                                              \
    const void *src, uint32_t src_len, const zpi_dtype_info *type, void *dst, int64_t dst_size, \
        const zpi_zone_info *zone, int32_t *src_used, int64_t *written, int64_t *full_len

extern "C" {

// The zone is decoded only because zqtime_decode returns it; the structure has no member for it,
// so it is dropped here. put uses this function as its timestamp branch, so a change reaches the
// record and the text conversions alike.
void zpi_ddt_set_cdt_val(const zqtime* value, void* destination)
{
    int32_t y, mo, d, h, mi, s, ns;
    int16_t zone;
    zqtime_decode(value, &y, &mo, &d, &h, &mi, &s, &ns, &zone);
    store(destination, zpi_c_timestamp{static_cast<int16_t>(y), static_cast<uint16_t>(mo),
                                       static_cast<uint16_t>(d), static_cast<uint16_t>(h),
                                       static_cast<uint16_t>(mi), static_cast<uint16_t>(s),
                                       static_cast<uint32_t>(ns)});
}

int32_t zpi_ddate2cdate(D2C_ARGS)
{
    (void)dst_size;
    (void)zone;
    return put(read_dt_record(src, src_len, type, 0), ZSQL_C_DATE, dst, src_len, src_used, written,
               full_len);
}

// The shift is applied while the record is read, before the date is taken, so a shift across
// midnight changes the day that comes out.
int32_t zpi_ddt2cdate(D2C_ARGS)
{
    (void)dst_size;
    return put(read_dt_record(src, src_len, type, ziz_convert::ltz_minutes(type, zone)),
               ZSQL_C_DATE, dst, src_len, src_used, written, full_len);
}

int32_t zpi_dtm2ctm(D2C_ARGS)
{
    (void)dst_size;
    (void)zone;
    return put(read_dt_record(src, src_len, type, 0), ZSQL_C_TIME, dst, src_len, src_used, written,
               full_len);
}

int32_t zpi_ddt2ctm(D2C_ARGS)
{
    (void)dst_size;
    return put(read_dt_record(src, src_len, type, ziz_convert::ltz_minutes(type, zone)),
               ZSQL_C_TIME, dst, src_len, src_used, written, full_len);
}

int32_t zpi_ddt2ctmsp(D2C_ARGS)
{
    (void)dst_size;
    return put(read_dt_record(src, src_len, type, ziz_convert::ltz_minutes(type, zone)),
               ZSQL_C_TIMESTAMP, dst, src_len, src_used, written, full_len);
}

// Passes a shift of 0 and leaves the session zone unused, unlike zpi_ddt2ctmsp.
int32_t zpi_dtstz2ctmsp(D2C_ARGS)
{
    (void)dst_size;
    (void)zone;
    return put(read_dt_record(src, src_len, type, 0), ZSQL_C_TIMESTAMP, dst, src_len, src_used,
               written,
               full_len);
}

// The source type plays no part for text: the target code alone steers the parsing.
int32_t zpi_dchr2cdate(D2C_ARGS)
{
    (void)type;
    (void)dst_size;
    return from_dt_text(src, src_len, zone, ZSQL_C_DATE, dst, src_used, written, full_len);
}

int32_t zpi_dchr2ctm(D2C_ARGS)
{
    (void)type;
    (void)dst_size;
    return from_dt_text(src, src_len, zone, ZSQL_C_TIME, dst, src_used, written, full_len);
}

int32_t zpi_dchr2ctmsp(D2C_ARGS)
{
    (void)type;
    (void)dst_size;
    return from_dt_text(src, src_len, zone, ZSQL_C_TIMESTAMP, dst, src_used, written, full_len);
}

}  // extern "C"

#undef D2C_ARGS
