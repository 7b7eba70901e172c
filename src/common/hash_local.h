/* What the chained and the extensible hash tables share: the file name their
   memory is recorded under and the bucket arithmetic. */
#ifndef ZIZ_COMMON_HASH_LOCAL_H
#define ZIZ_COMMON_HASH_LOCAL_H

#include <stdint.h>

namespace ziz_common {

inline constexpr const char* kHashFile = "pub/hash";

/* v must not be 0. */
inline uint32_t floor_log2(uint32_t v)
{
    return 31u - static_cast<uint32_t>(__builtin_clz(v));
}

}  // namespace ziz_common

#endif
