/* Bound hexadecimal text, shared by the converters into BINARY, VARBINARY,
   ROWID and BLOB: UTF-16 application text is first brought into the
   application's 8-bit code page, then read as digits. Those converters
   also report a value bound whole alike. */
#ifndef ZIZ_CONVERT_CONV_BIND_BIN_H
#define ZIZ_CONVERT_CONV_BIND_BIN_H

#include <cstdint>
#include <memory>

#include "client/zpi_zone_info.h"
#include "convert/cnvt_frame.h"

namespace ziz_convert {

/* The outputs of a bound value converted whole: `out` bytes written from
   all `src` bytes of the source. */
inline int32_t bind_done(uint64_t* written, uint64_t* used, uint64_t* taken, uint64_t out,
                         uint64_t src)
{
    *written = out;
    *used = src;
    *taken = src;
    return ZPI_CNVT_OK;
}

/* Bytes that hexadecimal text for BINARY, VARBINARY and ROWID may hold:
   converted UTF-16 text has a work area of this size and its NUL. */
constexpr uint32_t kHexTextMax = 65534;

struct HexText {
    const char* text = nullptr;
    uint32_t len = 0;
    std::unique_ptr<char[]> work;
};

/* The 8-bit text of a bound value, at most `limit` bytes: -70005 for
   8-bit text over the limit, -70013 for UTF-16 that does not convert or
   converts to more, -70017 when the work area cannot be had. */
int32_t app_hex_text(const void* src, int64_t len, const zpi_zone_info* zone, uint64_t limit,
                     HexText* out);
/* 2 when the text is longer than 2 characters and opens with "0x" or
   "0X", else 0. */
uint32_t hex_prefix_len(const char* text, uint32_t len);
bool all_hex(const char* text, uint32_t len);

}  // namespace ziz_convert

#endif
