/* What the cast modules share: reading a source node by its code, the
   session's decimal character and FLOAT_MODE, and pushing a failure. */
#ifndef ZIZ_TYPES_TYP_CAST_UTIL_H
#define ZIZ_TYPES_TYP_CAST_UTIL_H

#include <stdint.h>

#include "types/dop_data.h"
#include "types/ntype.h"

namespace ziz_types {

constexpr int32_t kCastUnsupported = -2004;
constexpr int32_t kCastOverflow = -6102;
constexpr int32_t kCastMismatch = -6105;
constexpr int32_t kCastString = -6111;
constexpr int32_t kCastInvalidType = -6119;
constexpr int32_t kCastForbidden = -6120;

inline bool cast_is_int_code(uint32_t c) { return c == 3 || (c >= 5 && c <= 8); }
inline bool cast_is_dec_code(uint32_t c) { return c == 9 || c == 24 || c == 25; }
inline bool cast_is_str_code(uint32_t c) { return c <= 2; }

/* The 64-bit value of a BIT, integer or BIGINT node. */
inline int64_t cast_int_of(uint32_t code, const dop_data* n)
{
    if (code == NTYPE_BIGINT)
        return reinterpret_cast<const dop_bigint*>(n)->val;
    return reinterpret_cast<const dop_int*>(n)->val;
}

inline const dop_nstr* cast_nstr(const dop_data* n) { return reinterpret_cast<const dop_nstr*>(n); }
inline dop_nstr* cast_nstr(dop_data* n) { return reinterpret_cast<dop_nstr*>(n); }

char cast_decimal_char(void* session);
bool cast_float_mode(void* session);
/* Pushes a failure under func and answers it. */
int32_t cast_fail(void* session, int32_t code, const char* func);
/* Text of a string source, at most max bytes of it. */
inline uint32_t cast_text_len(const dop_nstr* s, uint32_t max) { return s->len < max ? s->len : max; }
/* A double narrowed to a float, infinite beyond the float range. */
float cast_narrow(double d);
/* The text of a non-string source as CHAR casts print it; -2004 for a
   source without one. len receives the text length. */
int32_t cast_value_text(void* session, const ntype* st, const dop_data* src, char* buf,
                        uint32_t size, uint32_t* len);

}  // namespace ziz_types

#endif
