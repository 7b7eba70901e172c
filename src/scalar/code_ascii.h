/* The scan for ASCII runs that the code-page converters share: text is
   mostly ASCII, and those bytes pass every conversion unchanged without
   touching a table, so each converter first measures how many it can take
   at once. Internal to the converters (C++ only). */
#ifndef ZIZ_SCALAR_CODE_ASCII_H
#define ZIZ_SCALAR_CODE_ASCII_H

#include <stdint.h>
#include <string.h>

/* Length of the leading run of bytes below 0x80 in s, at most n; eight
   bytes at a time while they last. */
inline int64_t code_ascii_run(const unsigned char* s, int64_t n)
{
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        memcpy(&w, s + i, 8);
        if ((w & 0x8080808080808080ull) != 0) {
            break;
        }
    }
    while (i < n && s[i] < 0x80) {
        ++i;
    }
    return i;
}

#endif
