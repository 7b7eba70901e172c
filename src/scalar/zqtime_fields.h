/* Inline reads of zqtime's fields for the codecs and comparators
   that run once per row and so avoid a call per field. Internal to the
   scalar values; the exported accessors of zqtime.h stay the interface. */
#ifndef ZIZ_SCALAR_ZQTIME_FIELDS_H
#define ZIZ_SCALAR_ZQTIME_FIELDS_H

#include <stdint.h>

#include "scalar/zqtime.h"

namespace ziz_zqtime {

/* The fraction in nanoseconds: bits 0-23 in bytes 7-9, bits 24-31 in byte 12. */
inline uint32_t fraction(const zqtime* v)
{
    return static_cast<uint32_t>(v->msec_low[0]) | static_cast<uint32_t>(v->msec_low[1]) << 8 |
           static_cast<uint32_t>(v->msec_low[2]) << 16 | static_cast<uint32_t>(v->msec_high) << 24;
}

/* Zone 1000 (none) read as +08:00, as the comparators and folds count it. */
inline int32_t zone_or_default(int32_t zone, int32_t fallback)
{
    return zone == ZQTIME_TZ_NONE ? fallback : zone;
}

}  // namespace ziz_zqtime

#endif
