/* What the interval conversion tests share to read their case table and
   lay out expected bytes: comma-separated signed fields and little-endian
   values written into a byte vector. */
#ifndef ZIZ_TESTS_CONVERT_IV_CASE_FIELDS_H
#define ZIZ_TESTS_CONVERT_IV_CASE_FIELDS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ziz_test {

inline void put_le(std::vector<uint8_t>& b, size_t at, uint64_t v, int width)
{
    for (int i = 0; i < width; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

inline std::vector<int64_t> comma_fields(const std::string& s)
{
    std::vector<int64_t> out;
    size_t at = 0;
    while (at <= s.size()) {
        size_t end = s.find(',', at);
        if (end == std::string::npos)
            end = s.size();
        out.push_back(std::stoll(s.substr(at, end - at)));
        at = end + 1;
    }
    return out;
}

}  // namespace ziz_test

#endif
