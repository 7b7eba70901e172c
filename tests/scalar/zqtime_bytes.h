/* Test helpers for date-time values: a zqtime laid out byte by byte from
   its field table (so that fixtures do not depend on the code under test),
   its fields read back the same way, and hex text of byte strings. */
#ifndef ZIZ_TESTS_SCALAR_ZQTIME_BYTES_H
#define ZIZ_TESTS_SCALAR_ZQTIME_BYTES_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "scalar/zqtime.h"

namespace ziz_test {

/* Bytes 0-1 year, 2 month, 3 day, 4 hour, 5 minute, 6 second, 7-9 and 12
   the nanoseconds, 10-11 the zone; little-endian. */
inline zqtime make_zqtime(int32_t year, int32_t month, int32_t day, int32_t hour = 0,
                          int32_t minute = 0, int32_t second = 0, uint32_t fraction = 0,
                          int32_t zone = 1000)
{
    uint8_t b[ZQTIME_SIZE];
    const auto y = static_cast<uint16_t>(year);
    const auto z = static_cast<uint16_t>(zone);
    b[0] = static_cast<uint8_t>(y);
    b[1] = static_cast<uint8_t>(y >> 8);
    b[2] = static_cast<uint8_t>(month);
    b[3] = static_cast<uint8_t>(day);
    b[4] = static_cast<uint8_t>(hour);
    b[5] = static_cast<uint8_t>(minute);
    b[6] = static_cast<uint8_t>(second);
    b[7] = static_cast<uint8_t>(fraction);
    b[8] = static_cast<uint8_t>(fraction >> 8);
    b[9] = static_cast<uint8_t>(fraction >> 16);
    b[10] = static_cast<uint8_t>(z);
    b[11] = static_cast<uint8_t>(z >> 8);
    b[12] = static_cast<uint8_t>(fraction >> 24);
    zqtime v;
    std::memcpy(&v, b, sizeof b);
    return v;
}

inline std::vector<uint8_t> zqtime_bytes(const zqtime& v)
{
    std::vector<uint8_t> b(ZQTIME_SIZE);
    std::memcpy(b.data(), &v, ZQTIME_SIZE);
    return b;
}

/* "YYYY-MM-DD HH:MI:SS.fffffffff zone" from the bytes. */
inline std::string zqtime_text(const zqtime& v)
{
    const std::vector<uint8_t> b = zqtime_bytes(v);
    const int year = static_cast<int16_t>(b[0] | b[1] << 8);
    const uint32_t f = b[7] | b[8] << 8 | b[9] << 16 | static_cast<uint32_t>(b[12]) << 24;
    const int zone = static_cast<int16_t>(b[10] | b[11] << 8);
    char text[80];
    std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d.%09u %d", year, b[2], b[3], b[4],
                  b[5], b[6], f, zone);
    return text;
}

inline std::string hex_bytes(const uint8_t* p, size_t n)
{
    std::string s;
    char two[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, i == 0 ? "%02x" : " %02x", p[i]);
        s += two;
    }
    return s;
}

}  // namespace ziz_test

#endif
