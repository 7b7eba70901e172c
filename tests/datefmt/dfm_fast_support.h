/* What the parse tests share: Oracle-mode settings, a fresh parse of text
   with a compiled model on either road, and the seven fields of a result
   as one comparable record. */
#ifndef ZIZ_TESTS_DATEFMT_DFM_FAST_SUPPORT_H
#define ZIZ_TESTS_DATEFMT_DFM_FAST_SUPPORT_H

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

#include "datefmt/dfm_fast.h"
#include "datefmt/dfm_to_date.h"
#include "dfm_print_support.h"

namespace ziz_dfm_test {

using Seven = std::array<int32_t, 7>;

inline std::string show(const Seven& s)
{
    std::string out;
    for (int32_t v : s)
        out += std::to_string(v) + " ";
    return out;
}

/* 2024-05-17 12:34:56 UTC, a Friday. */
constexpr int64_t kClockFriday = 1715949296;

inline zqtime_info oracle_info(int32_t dtype, int32_t fast_restrict = 0)
{
    zqtime_info info = info_of(dtype, 2);
    info.fast_restrict = fast_restrict;
    info.tz = 480;
    return info;
}

/* The fast road on text: its code, and the fields on success. */
inline int32_t fast_parse(const dfm* model, const std::string& text, zqtime_info info, Seven* out)
{
    zqtime_parse_info state;
    zqtime_parse_info_init(&state, model);
    Seven f;
    f.fill(-77);
    const int32_t rc = char_to_date_fast(nullptr, text.data(), static_cast<uint32_t>(text.size()),
                                         &info, &state, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5],
                                         &f[6]);
    *out = f;
    return rc;
}

/* A typed result through the entry point: its code and fields. */
inline int32_t typed_parse(const dfm* model, const std::string& text, zqtime_info info,
                           Seven* out, int32_t* zone = nullptr)
{
    zqtime v = value_of(1111, 1, 1, 1, 1, 1, 1, 1);
    const uint32_t len = static_cast<uint32_t>(text.size());
    const bool zoned = info.dtype == NTYPE_TIME_TZ || info.dtype == NTYPE_DATETIME_TZ ||
                       info.dtype == NTYPE_DATETIME2_TZ;
    const int32_t rc = zoned ? char_to_datetime_tz_simple_with_alen(nullptr, text.data(), len,
                                                                    model, &info, &v)
                             : char_to_date_simple_with_alen(nullptr, text.data(), len, model,
                                                             &info, &v);
    int16_t z = 0;
    Seven f;
    zqtime_decode(&v, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &z);
    *out = f;
    if (zone != nullptr)
        *zone = z;
    return rc;
}

}  // namespace ziz_dfm_test

#endif
