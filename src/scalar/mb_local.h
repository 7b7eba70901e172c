/* The byte and character steps that the multibyte string and case modules
   share. Internal to the folder. */
#ifndef ZIZ_SCALAR_MB_LOCAL_H
#define ZIZ_SCALAR_MB_LOCAL_H

#include <stdint.h>

#include "scalar/mb_string.h"

namespace ziz_scalar {

inline unsigned char at(const char* p, uint32_t i)
{
    return static_cast<unsigned char>(p[i]);
}

/* The bounded length of the character at p in the current set. */
inline int32_t step(const char* p, uint32_t remaining)
{
    return zq_mb_char_fun.zq_mb_char_len_f_ex(p, remaining);
}

}  // namespace ziz_scalar

#endif
