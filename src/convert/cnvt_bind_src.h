/* Bound application values as the number binders read them: number text,
   with UTF-16 application text first brought into the connection's own code
   page and any text held to a working buffer of kNumTextMax bytes, past
   which it is refused; and the one field of a single-field interval. */
#ifndef ZIZ_CONVERT_CNVT_BIND_SRC_H
#define ZIZ_CONVERT_CNVT_BIND_SRC_H

#include <stdint.h>

#include "base/code_page_ids.h"
#include "client/zpi_con.h"
#include "client/zpi_helpers.h"
#include "convert/cnvt_bytes.h"
#include "convert/cnvt_frame.h"
#include "scalar/code_utf16.h"

namespace ziz_convert {

/* The arguments of a binding member that it may use, packed once. */
struct BindArgs {
    const void* src;
    int64_t len;
    void* dst;
    uint64_t room;
    const zpi_dtype_info* type;
    const zpi_zone_info* zone;
    uint64_t* written;
    uint64_t* used;
    uint64_t* taken;
};

/* Number text of at most this many bytes, after any conversion. */
constexpr int64_t kNumTextMax = 1024;

/* Number text as read from a bound buffer: after read(), `text` and `len`
   are the bytes to parse (the work area's for UTF-16) and `chars` the
   characters converted from UTF-16, else the length. */
struct NumText {
    const char* text = nullptr;
    uint32_t len = 0;
    uint64_t chars = 0;
    char work[kNumTextMax];

    /* -70011 for UTF-16 text that does not convert or does not fit the work
       area, and for longer 8-bit text; else 70000. */
    int32_t read(const void* src, int64_t n, const zpi_zone_info* zone)
    {
        text = static_cast<const char*>(src);
        chars = static_cast<uint64_t>(n);
        if (zone->local_code == PG_UTF16) {
            const int32_t code = zone->cnvt_info->client_code;
            int64_t need = 0;
            if (zq_get_utf16_to_local_byte_num(text, n, code, &need) < 0 || need > kNumTextMax)
                return ZPI_CNVT_BAD_STRING;
            int64_t consumed = 0;
            int64_t written = 0;
            if (zq_Utf16ToLocal(text, n, code, work, kNumTextMax, &chars, &consumed, &written) != 0)
                return ZPI_CNVT_BAD_STRING;
            text = work;
            len = static_cast<uint32_t>(written);
            return ZPI_CNVT_OK;
        }
        if (n > kNumTextMax)
            return ZPI_CNVT_BAD_STRING;
        len = static_cast<uint32_t>(n);
        return ZPI_CNVT_OK;
    }
};

enum class IvField { year, month, day, hour, minute, second };

/* The field a single-field interval C type carries, negated by sign 1;
   the fraction of SECOND is no part of it. */
template <IvField F>
int64_t interval_value(const void* src)
{
    const zpi_cinterval iv = load<zpi_cinterval>(src);
    uint32_t field = 0;
    switch (F) {
    case IvField::year:
    case IvField::day:
        field = iv.year_or_day;
        break;
    case IvField::month:
    case IvField::hour:
        field = iv.month_or_hour;
        break;
    case IvField::minute:
        field = iv.minute;
        break;
    case IvField::second:
        field = iv.second;
        break;
    }
    return iv.sign == 1 ? -static_cast<int64_t>(field) : static_cast<int64_t>(field);
}

}  // namespace ziz_convert

#endif
