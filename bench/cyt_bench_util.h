/* What the cipher benchmarks share: the cryptography service started once
   and reproducible input bytes. */
#ifndef ZIZ_BENCH_CYT_BENCH_UTIL_H
#define ZIZ_BENCH_CYT_BENCH_UTIL_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "crypto/cyt_lib.h"

inline bool cyt_bench_started()
{
    static const bool ok = cyt_sys_init(nullptr) == 0;
    return ok;
}

inline std::vector<uint8_t> cyt_bench_bytes(size_t n, uint8_t seed)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 13 + seed);
    return b;
}

#endif
