/* Names compared without regard to ASCII letter case, and a table of names
   sorted at compile time for a binary search: what every table of settings
   keyed by name (the service file's keys, the server parameters) looks its
   keys up with. C++ only. */
#ifndef ZIZ_COMMON_CI_NAMES_H
#define ZIZ_COMMON_CI_NAMES_H

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace ziz_names {

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/* Compares bytes, ASCII letters without regard to case; a NUL is an
   ordinary byte, so that no text is read beyond its length. */
constexpr bool iequal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

constexpr bool iless(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++) {
        const auto x = static_cast<unsigned char>(lower(a[i]));
        const auto y = static_cast<unsigned char>(lower(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

/* Three-way comparison of a NUL-ended text with a name, folding case, that
   stops at the first difference: a search never measures its key. */
constexpr int icompare(const char* key, std::string_view name)
{
    size_t i = 0;
    for (; i < name.size(); i++) {
        const auto x = static_cast<unsigned char>(lower(key[i]));
        const auto y = static_cast<unsigned char>(lower(name[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return key[i] == '\0' ? 0 : 1;
}

/* The rows of N names in name order, folding case. The order is made
   beforehand, by the build step that makes the table (a sort at compile
   time passes the compilers' step limits), and unique() proves it. */
template <size_t N> class SortedNames {
public:
    constexpr SortedNames(const char* const (&names)[N], const uint16_t (&order)[N])
    {
        for (size_t i = 0; i < N; i++) {
            names_[i] = names[i];
            order_[i] = order[i];
        }
    }

    /* False when two rows have one name, or the order is not by name. */
    constexpr bool unique() const
    {
        for (size_t i = 1; i < N; i++)
            if (!iless(names_[order_[i - 1]], names_[order_[i]]))
                return false;
        return true;
    }

    /* The row named key, or -1. */
    constexpr int32_t find(const char* key) const
    {
        size_t low = 0, high = N;
        while (low < high) {
            const size_t mid = low + (high - low) / 2;
            const int c = icompare(key, names_[order_[mid]]);
            if (c == 0)
                return static_cast<int32_t>(order_[mid]);
            if (c < 0)
                high = mid;
            else
                low = mid + 1;
        }
        return -1;
    }

private:
    std::array<std::string_view, N> names_{};
    std::array<uint32_t, N> order_{};
};

} // namespace ziz_names

#endif
