/* What the fold tests share with scripts/gen-fold-cases: the hex fields of
   tests/fixtures/rows/fold_cases.tsv and the generated strings, built as
   the script builds them. */
#ifndef ZIZ_TEST_ROWS_HASH_FOLD_CASES_H
#define ZIZ_TEST_ROWS_HASH_FOLD_CASES_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace ziz_test {

// Two hex digits make one byte, a lone "-" is the empty string, and an odd digit left at the end
// is dropped.
inline std::vector<uint8_t> hf_hex(const std::string& text)
{
    std::vector<uint8_t> out;
    if (text == "-")
        return out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
    return out;
}

inline uint32_t hf_want(const std::string& text)
{
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

/* Generated string i of the fixture's [strings] section. */
inline std::vector<uint8_t> hf_make_string(uint32_t i)
{
    // The low bit is forced on so the state is never zero, a value the shifts below could not
    // leave; i = 0 starts at 0x1234567.
    uint32_t s = (i * 2654435761u + 0x1234567u) | 1u;
    auto next = [&s] {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    };
    // Draw order is part of the result: the length, 0 to 300, comes first, then one draw per byte,
    // then one more for the blanks of kind 1.
    const uint32_t n = next() % 301;
    const uint32_t kind = i % 5;
    std::vector<uint8_t> out;
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t r = next();
        if (kind <= 1)
            out.push_back(static_cast<uint8_t>(0x41 + r % 58));
        else if (kind == 2)
            out.push_back(static_cast<uint8_t>(0x80 + r % 128));
        else if (kind == 3)
            out.push_back(static_cast<uint8_t>(r & 0xFF));
        else
            out.push_back(static_cast<uint8_t>(" aA\0"[r % 4]));
    }
    // Up to seven closing bytes are overwritten, not appended, so the length stays n; the min
    // keeps n - blanks from wrapping when the string is short.
    if (kind == 1) {
        const uint32_t blanks = std::min(next() % 8, n);
        for (uint32_t j = n - blanks; j < n; ++j)
            out[j] = 0x20;
    }
    return out;
}

}  // namespace ziz_test

#endif
