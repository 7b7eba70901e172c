/* Bytes for the cryptography benchmarks: differing from position to
   position, the same in every run. */
#ifndef ZIZ_BENCH_BENCH_PAYLOAD_H
#define ZIZ_BENCH_BENCH_PAYLOAD_H

#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> payload(size_t size)
{
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>(i * 131 + 17);
    return out;
}

#endif
