/* Binding one application value into a destination that has guard bytes
   behind its room: the guard must come back untouched, whatever the
   converter answers. Shared by the binding fuzz targets. */
#ifndef ZIZ_TESTS_FUZZ_FUZZ_BOUND_H
#define ZIZ_TESTS_FUZZ_FUZZ_BOUND_H

#include <cstdint>
#include <vector>

#include "convert/cnvt_frame.h"
#include "fuzz_check.h"

namespace ziz_fuzz {

struct Bound {
    int32_t rc;
    std::vector<uint8_t> dst;
    uint64_t written = 0;
    uint64_t used = 0;
    uint64_t taken = 0;
};

inline Bound bind_guarded(const void* src, int64_t len, int16_t ctype, const zpi_dtype_info& info,
                          uint64_t room, const zpi_zone_info* zone)
{
    Bound b;
    b.dst.assign(room + kGuard, kFill);
    b.rc = zpi_ctype2dtype(src, len, ctype, b.dst.data(), room, &info, zone, &b.written, &b.used,
                           &b.taken);
    for (size_t i = room; i < b.dst.size(); ++i)
        FUZZ_CHECK(b.dst[i] == kFill);
    return b;
}

}  // namespace ziz_fuzz

#endif
