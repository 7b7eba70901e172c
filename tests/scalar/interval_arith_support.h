/* What the tests of interval arithmetic, date-time values with intervals,
   UNIX time and numbers to intervals share: type words, one-line texts of
   interval records, their totals, and calendar fields of std::chrono time
   points as the independent side. */
#ifndef ZIZ_TESTS_SCALAR_INTERVAL_ARITH_SUPPORT_H
#define ZIZ_TESTS_SCALAR_INTERVAL_ARITH_SUPPORT_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "scalar/interval.h"
#include "zqtime_support.h"

namespace ziz_scalar_test {

inline uint32_t W(uint32_t kind, uint32_t lead, uint32_t frac = 0)
{
    return iv_qua_make(kind, lead, frac);
}

inline interval_dt dt(int32_t d, int32_t h, int32_t m, int32_t s, int32_t f, uint32_t qua)
{
    return interval_dt{d, h, m, s, f, qua};
}

/* "code" for a failure, else "days hours:minutes:seconds.fraction". */
inline std::string show(int32_t rc, const interval_dt& v)
{
    if (rc != 0) {
        return std::to_string(rc);
    }
    char buf[96];
    std::snprintf(buf, sizeof buf, "%d %d:%d:%d.%d", v.days, v.hours, v.minutes, v.seconds,
                  v.fraction);
    return buf;
}

/* "code" for a failure, else "years months". */
inline std::string show(int32_t rc, const interval_ym& v)
{
    return rc != 0 ? std::to_string(rc) : std::to_string(v.years) + " " + std::to_string(v.months);
}

/* The same followed by the type word in hexadecimal. */
template <typename Interval>
std::string show_word(int32_t rc, const Interval& v)
{
    if (rc != 0) {
        return std::to_string(rc);
    }
    char word[16];
    std::snprintf(word, sizeof word, " %#x", v.interval_qua);
    return show(rc, v) + word;
}

inline int64_t micros(const interval_dt& v)
{
    return (((int64_t{v.days} * 24 + v.hours) * 60 + v.minutes) * 60 + v.seconds) * 1000000 +
           v.fraction;
}

inline Fields at(int32_t y, int32_t mo, int32_t d, int32_t h = 0, int32_t mi = 0, int32_t s = 0,
                 int32_t ns = 0, int32_t zone = ZQTIME_TZ_NONE)
{
    return Fields{y, mo, d, h, mi, s, ns, zone};
}

/* Microseconds keep the years 1000 to 9999 within 64 bits. */
inline Fields fields_of_instant(std::chrono::sys_time<std::chrono::microseconds> t, int32_t zone)
{
    using namespace std::chrono;
    const sys_days day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss<microseconds> hms{t - day};
    return at(static_cast<int>(ymd.year()), static_cast<int32_t>(unsigned(ymd.month())),
              static_cast<int32_t>(unsigned(ymd.day())), static_cast<int32_t>(hms.hours().count()),
              static_cast<int32_t>(hms.minutes().count()),
              static_cast<int32_t>(hms.seconds().count()),
              static_cast<int32_t>(hms.subseconds().count() * 1000), zone);
}

}  // namespace ziz_scalar_test

#endif
