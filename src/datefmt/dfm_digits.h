/* Decimal digit writers shared by the date-time printers: fixed-width
   zero-padded fields and signed numbers with a minimum width, as the
   printf forms "%0*u" and "%0*d" write them, without the formatter. */
#ifndef ZIZ_DATEFMT_DFM_DIGITS_H
#define ZIZ_DATEFMT_DFM_DIGITS_H

#include <stdint.h>
#include <string.h>

#include <string_view>

namespace ziz_dfm {

inline constexpr uint32_t kPow10[10] = {1,      10,      100,      1000,      10000,
                                        100000, 1000000, 10000000, 100000000, 1000000000};

/* s's bytes without a terminator; answers the end. */
inline char* put(char* p, std::string_view s)
{
    memcpy(p, s.data(), s.size());
    return p + s.size();
}

/* n with at least width digits (zeros in front); answers the end. */
inline char* put_padded(char* p, uint32_t n, int32_t width)
{
    char tmp[10];
    int32_t len = 0;
    do {
        tmp[len++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    for (int32_t i = len; i < width; ++i)
        *p++ = '0';
    while (len > 0)
        *p++ = tmp[--len];
    return p;
}

/* "%0*d": a negative number's sign counts in the width. */
inline char* put_int(char* p, int32_t n, int32_t width)
{
    if (n < 0) {
        *p++ = '-';
        return put_padded(p, 0u - static_cast<uint32_t>(n), width - 1);
    }
    return put_padded(p, static_cast<uint32_t>(n), width);
}

}  // namespace ziz_dfm

#endif
