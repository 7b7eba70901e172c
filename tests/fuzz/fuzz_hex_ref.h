/* The fuzz targets' own reading of hexadecimal text, digit by digit and
   apart from the library's decoder, against which they hold its results. */
#ifndef ZIZ_TESTS_FUZZ_FUZZ_HEX_REF_H
#define ZIZ_TESTS_FUZZ_FUZZ_HEX_REF_H

#include <cstdint>
#include <string>
#include <vector>

inline int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* The digits as bytes, an odd count read with a "0" in front; false for a
   character that is no digit. */
inline bool reference_hex(const std::string& digits, std::vector<uint8_t>* out)
{
    const std::string even = digits.size() % 2 != 0 ? "0" + digits : digits;
    out->clear();
    for (size_t i = 0; i < even.size(); i += 2) {
        const int hi = hex_digit(even[i]);
        const int lo = hex_digit(even[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out->push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return true;
}

#endif
