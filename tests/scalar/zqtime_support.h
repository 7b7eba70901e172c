/* What the date-time tests share: the compatibility mode set for one scope,
   the clock and the local zone fixed through the system-call table, and a
   value's fields as one comparable record. */
#ifndef ZIZ_TESTS_SCALAR_ZQTIME_SUPPORT_H
#define ZIZ_TESTS_SCALAR_ZQTIME_SUPPORT_H

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <ostream>

#include "scalar/calc_var.h"
#include "scalar/zqtime.h"
#include "seam.h"

namespace ziz_scalar_test {

/* The session-less mode word, put back when the scope ends. */
class ModeScope {
public:
    explicit ModeScope(int32_t mode) : saved_(global_calc_var.compatible_mode)
    {
        global_calc_var.compatible_mode = mode;
    }
    ~ModeScope() { global_calc_var.compatible_mode = saved_; }
    ModeScope(const ModeScope&) = delete;
    ModeScope& operator=(const ModeScope&) = delete;

private:
    int32_t saved_;
};

struct Fields {
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, fraction = 0;
    int32_t zone = 0;
    bool operator==(const Fields&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Fields& f)
{
    return os << f.year << '-' << f.month << '-' << f.day << ' ' << f.hour << ':' << f.minute
              << ':' << f.second << '.' << f.fraction << " tz " << f.zone;
}

inline Fields fields_of(const zqtime& v)
{
    Fields f{};
    int16_t zone = 0;
    zqtime_decode(&v, &f.year, &f.month, &f.day, &f.hour, &f.minute, &f.second, &f.fraction,
                  &zone);
    f.zone = zone;
    return f;
}

/* A value holding the fields as given, unchecked. */
inline zqtime value_of(const Fields& f)
{
    zqtime v;
    zqtime_encode_without_check(&v, f.year, f.month, f.day, f.hour, f.minute, f.second, f.fraction,
                                f.zone);
    return v;
}

/* The clock stands at one instant and the local zone at a fixed offset
   east of UTC, without daylight saving. */
class FixedClock {
public:
    FixedClock(int64_t seconds, int64_t nanos, int32_t offset_minutes)
    {
        seconds_ = seconds;
        nanos_ = nanos;
        offset_ = offset_minutes;
        seam_.set<&ziz_sys_table::clock_gettime>(&FixedClock::clock);
        seam_.set<&ziz_sys_table::localtime_r>(&FixedClock::local);
    }
    void set(int64_t seconds, int64_t nanos)
    {
        seconds_ = seconds;
        nanos_ = nanos;
    }

private:
    static int clock(clockid_t, timespec* now)
    {
        now->tv_sec = static_cast<time_t>(seconds_);
        now->tv_nsec = static_cast<long>(nanos_);
        return 0;
    }
    static tm* local(const time_t* t, tm* out)
    {
        const time_t shifted = *t + static_cast<time_t>(offset_) * 60;
        if (gmtime_r(&shifted, out) == nullptr)
            return nullptr;
        out->tm_gmtoff = static_cast<long>(offset_) * 60;
        out->tm_isdst = 0;
        return out;
    }

    static inline int64_t seconds_ = 0;
    static inline int64_t nanos_ = 0;
    static inline int32_t offset_ = 0;
    ziz_test::ScopedSeam seam_;
};

}  // namespace ziz_scalar_test

#endif
