/* What the date-time fetch converters share between single values and
   column batches: the local-time-zone shift of TIMESTAMP WITH LOCAL TIME
   ZONE values, applied by one piece of code so that the two roads cannot
   disagree, and the filling of the three C structures. */
#ifndef ZIZ_CONVERT_CNVT_DT_H
#define ZIZ_CONVERT_CNVT_DT_H

#include "client/zpi_dfm_text.h"
#include "convert/cnvt_frame.h"
#include "scalar/zqtime.h"
#include "scalar/zqtime_rec.h"

#include <cstring>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Writes the seven fields of value into a C timestamp structure at
   destination (no alignment needed). */
void zpi_ddt_set_cdt_val(const zqtime* value, void* destination);
/* Rewrites a bound escape clause {d ...}, {t ...} or {ts ...} into the
   typed literal date ..., time ... or timestamp ...; other text is copied
   unchanged. out holds length + 6 bytes; the result is NUL-terminated. */
void zpi_str_copy_escape(const char* text, int32_t length, char* out, int32_t* out_len);

ZQ_END_DECLS

namespace ziz_convert {

/* Minutes that a TIMESTAMP WITH LOCAL TIME ZONE value of the type moves by
   on its way to the application: session zone less server zone, in 16
   bits; 0 for any other type. */
inline int16_t ltz_minutes(const zpi_dtype_info* type, const zpi_zone_info* zone)
{
    const bool stamp = type->type == NTYPE_DATETIME || type->type == NTYPE_DATETIME2;
    if (!stamp || (type->scale & 0x1000u) == 0)
        return 0;
    return static_cast<int16_t>(zone->session_tz - zone->db_tz);
}

/* The value moved by `minutes`, carrying into hours, days, months and
   years; left as it is when the sum leaves the valid years. */
inline zqtime ltz_shift(const zqtime& v, int16_t minutes)
{
    if (minutes == 0)
        return v;
    zqtime shifted;
    if (zqtime_add_by_fmt(nullptr, &v, ZQTIME_DP_MINUTE, minutes, &shifted) != 0)
        return v;
    return shifted;
}

inline zpi_c_date to_cdate(const zqtime& v)
{
    int32_t y, mo, d;
    zqtime_decode_date(&v, &y, &mo, &d);
    return zpi_c_date{static_cast<int16_t>(y), static_cast<uint16_t>(mo),
                      static_cast<uint16_t>(d)};
}

inline zpi_c_time to_ctime(const zqtime& v)
{
    int32_t h, mi, s, ns;
    zqtime_decode_time(&v, &h, &mi, &s, &ns);
    return zpi_c_time{static_cast<uint16_t>(h), static_cast<uint16_t>(mi),
                      static_cast<uint16_t>(s)};
}

/* The value of a fetched record of the type, shifted by `minutes` when not
   0. The record is read from a zero-filled copy, so that a value shorter
   than its type's form reads zeros rather than the bytes beyond it. */
inline zqtime read_dt_record(const void* src, uint32_t src_len, const zpi_dtype_info* type,
                             int16_t minutes)
{
    /* A whole DATE record, the usual case, is read where it lies. */
    if (type->type == NTYPE_DATE && src_len >= ZQTIME_REC_DATE_LEN) {
        zqtime v{};
        zq_date_decode_fast(static_cast<const uint8_t*>(src), &v);
        return v;
    }
    uint8_t rec[ZQTIME_REC_MAX_LEN] = {};
    std::memcpy(rec, src, src_len < sizeof rec ? src_len : sizeof rec);
    return zqtime_from_rec4(nullptr, rec, static_cast<int32_t>(type->type), minutes != 0 ? 1 : 0,
                            minutes);
}

}  // namespace ziz_convert

#endif
