/* Date-time constants and look-ups that several scalar sources share: unit
   counts, the Gregorian switch of October 1582, the stored year's wrap, the
   session's compatible mode and the operating system's local fields.
   Internal to the folder. */
#ifndef ZIZ_SCALAR_ZQTIME_LOCAL_H
#define ZIZ_SCALAR_ZQTIME_LOCAL_H

#include <stdint.h>
#include <time.h>

#include "base/sys_calls.h"
#include "scalar/calc_var.h"
#include "scalar/zqtime.h"
#include "scalar/zqtime_rec.h"

namespace ziz_scalar {

inline constexpr int64_t kNanos = ZQTIME_NANOS_PER_SECOND;
inline constexpr int64_t kMicros = 1000000;
inline constexpr int64_t kSecondsPerDay = 86400;

/* The switch month, and the ten days it dropped. */
inline constexpr int32_t kGapYear = 1582;
inline constexpr int32_t kGapMonth = 10;
inline constexpr int32_t kGapDays = 10;

/* A 15-bit year above this is a negative year stored as year + 32768. */
inline constexpr int32_t kYearStoredMax = 9999;
inline constexpr int32_t kYearWrap = 1 << ZQDT_YEAR_BITS;

inline int32_t session_mode(void* ctx)
{
    return calc_var_get_compatible_mode(ctx);
}

inline bool local_fields(int64_t seconds, tm* out)
{
    const time_t t = static_cast<time_t>(seconds);
    *out = tm{};
    return ziz_sys.localtime_r(&t, out) != nullptr;
}

}  // namespace ziz_scalar

#endif
