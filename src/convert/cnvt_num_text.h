/* Bound number text as the number binders read it: UTF-16 application text
   is first brought into the connection's own code page, and any text is
   held to a working buffer of kNumTextMax bytes, past which it is refused. */
#ifndef ZIZ_CONVERT_CNVT_NUM_TEXT_H
#define ZIZ_CONVERT_CNVT_NUM_TEXT_H

#include <stdint.h>

#include "base/code_page_ids.h"
#include "client/zpi_con.h"
#include "convert/cnvt_frame.h"
#include "scalar/code_utf16.h"

namespace ziz_convert {

/* Number text of at most this many bytes, after any conversion. */
constexpr int64_t kNumTextMax = 1024;

struct NumText {
    const char* text;
    uint32_t len;
    uint64_t chars; /* characters converted from UTF-16, else the length */
};

/* -70011 for UTF-16 text that does not convert or does not fit `work`
   (kNumTextMax bytes), and for longer 8-bit text; else 70000. */
inline int32_t read_num_text(const void* src, int64_t len, const zpi_zone_info* zone, char* work,
                             NumText* out)
{
    const char* text = static_cast<const char*>(src);
    out->chars = static_cast<uint64_t>(len);
    if (zone->local_code == PG_UTF16) {
        const int32_t code = zone->cnvt_info->client_code;
        int64_t need = 0;
        if (zq_get_utf16_to_local_byte_num(text, len, code, &need) < 0 || need > kNumTextMax)
            return ZPI_CNVT_BAD_STRING;
        int64_t consumed = 0;
        int64_t written = 0;
        if (zq_Utf16ToLocal(text, len, code, work, kNumTextMax, &out->chars, &consumed,
                            &written) != 0)
            return ZPI_CNVT_BAD_STRING;
        out->text = work;
        out->len = static_cast<uint32_t>(written);
        return ZPI_CNVT_OK;
    }
    if (len > kNumTextMax)
        return ZPI_CNVT_BAD_STRING;
    out->text = text;
    out->len = static_cast<uint32_t>(len);
    return ZPI_CNVT_OK;
}

}  // namespace ziz_convert

#endif
