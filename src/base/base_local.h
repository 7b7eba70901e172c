/* Character and word tests that several sources of this folder share; kept
   out of the public headers, which speak C. */
#ifndef ZIZ_BASE_BASE_LOCAL_H
#define ZIZ_BASE_BASE_LOCAL_H

#include <strings.h>

#include <string_view>

namespace ziz_base {

inline bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

/* Same length and the same letters in any case; an empty pair is equal
   without reading either text. */
inline bool equals_nocase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && (a.empty() || strncasecmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace ziz_base

#endif
