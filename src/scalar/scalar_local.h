/* Small helpers that several scalar sources share: character tests, floor
   division and the 32-bit range check of the date-time and interval
   arithmetic, and a three-way order. Internal to the folder. */
#ifndef ZIZ_SCALAR_SCALAR_LOCAL_H
#define ZIZ_SCALAR_SCALAR_LOCAL_H

#include <stdint.h>

#include <limits>

namespace ziz_scalar {

inline constexpr char kBlank = ' ';

inline bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

inline char upper_ascii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline const uint8_t* bytes(const char* p)
{
    return reinterpret_cast<const uint8_t*>(p);
}

/* Division rounded towards minus infinity, and the remainder that goes with
   it (of b's sign); the remainder is taken from a % b, so it cannot
   overflow where a % b does not. */
inline int64_t floor_div(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

inline int64_t floor_mod(int64_t a, int64_t b)
{
    const int64_t r = a % b;
    return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
}

inline bool fits32(int64_t v)
{
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

/* -1, 0 or 1 as a is below, equal to or above b. */
template <typename T>
int32_t order(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace ziz_scalar

#endif
