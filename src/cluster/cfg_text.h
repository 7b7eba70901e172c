/* Small text rules the watcher, monitor and CSS monitor files share: the
   integer test and the decimal reading of their values, trimming, the
   relaxed stores of settings that change while others read them, and the
   codes that a rejected file or line answers. */
#ifndef ZIZ_CLUSTER_CFG_TEXT_H
#define ZIZ_CLUSTER_CFG_TEXT_H

#include <stdint.h>

#include <cstring>

namespace ziz_cluster {

constexpr int32_t kBadIni = -104;      /* a file not named, unreadable or unwritable */
constexpr int32_t kDupName = -801;
constexpr int32_t kBadKey = -802;
constexpr int32_t kBadValue = -803;
constexpr int32_t kNoPath = -7039;
constexpr int32_t kNoRoom = -6102;     /* a caller's buffer too small for the text */

/* Removes trailing blanks in place. */
inline void cfg_trim_right(char* text)
{
    size_t n = strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t'))
        text[--n] = '\0';
}

/* The configuration files' integer form: digits, or "0x" and digits,
   trailing blanks aside. */
inline bool cfg_is_integer(const char* text)
{
    size_t n = strlen(text);
    while (n > 0 && text[n - 1] == ' ')
        n--;
    if (n == 0)
        return false;
    size_t i = n > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 2 : 0;
    for (; i < n; i++)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

/* A value of the integer form read as the files read it: leading zeros
   skipped, the rest decimal ("010" is 10). A number past 32 bits reads as
   0xFFFFFFFF, so that it fails every range instead of wrapping into one. */
inline uint32_t cfg_decimal_u32(const char* text)
{
    while (*text == '0')
        text++;
    uint64_t v = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        v = v * 10 + static_cast<uint64_t>(*text - '0');
        if (v > 0xFFFFFFFFull)
            return 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(v);
}

/* Settings that an online change writes while other threads read them. */
template <typename T>
inline void cfg_store_relaxed(T* field, uint32_t value)
{
    __atomic_store_n(field, static_cast<T>(value), __ATOMIC_RELAXED);
}

template <typename T>
inline T cfg_load_relaxed(const T* field)
{
    return __atomic_load_n(field, __ATOMIC_RELAXED);
}

}  // namespace ziz_cluster

#endif
