/* What a table of settings knows of a field from the member itself: how it
   is kept (a number of a given width, a real, a character array, a heap
   text, or one of two kinds of the table's own), and the reading and
   writing of number fields by that kind. The service file's keys and the
   server parameter table describe their records through it. C++ only. */
#ifndef ZIZ_COMMON_ROW_FIELDS_H
#define ZIZ_COMMON_ROW_FIELDS_H

#include <stdint.h>
#include <string.h>

#include <type_traits>

namespace ziz_rows {

enum class Store : uint8_t { kNone, kI16, kI32, kU32, kI64, kF64, kChars, kText, kOwn1, kOwn2 };

/* The kind of a member of type T; Own1 and Own2 are the two pointer types a
   table keeps kinds of its own for. */
template <typename T, typename Own1 = void, typename Own2 = void> constexpr Store store_of()
{
    if constexpr (std::is_same_v<T, int16_t>)
        return Store::kI16;
    else if constexpr (std::is_same_v<T, int32_t>)
        return Store::kI32;
    else if constexpr (std::is_same_v<T, uint32_t>)
        return Store::kU32;
    else if constexpr (std::is_same_v<T, int64_t>)
        return Store::kI64;
    else if constexpr (std::is_same_v<T, double>)
        return Store::kF64;
    else if constexpr (std::is_array_v<T> && std::is_same_v<std::remove_extent_t<T>, char>)
        return Store::kChars;
    else if constexpr (std::is_same_v<T, char*>)
        return Store::kText;
    else if constexpr (std::is_same_v<T, Own1>)
        return Store::kOwn1;
    else {
        static_assert(std::is_same_v<T, Own2>, "a field of an unknown kind");
        return Store::kOwn2;
    }
}

constexpr bool is_number(Store s) { return s >= Store::kI16 && s <= Store::kI64; }

/* A number field at `at`; other kinds are left alone and read as 0. Fields
   are copied byte-wise, so a record needs no particular alignment. */
inline void write_number(Store s, char* at, int64_t v)
{
    switch (s) {
    case Store::kI16: { const auto x = static_cast<int16_t>(v); memcpy(at, &x, sizeof x); break; }
    case Store::kI32: { const auto x = static_cast<int32_t>(v); memcpy(at, &x, sizeof x); break; }
    case Store::kU32: { const auto x = static_cast<uint32_t>(v); memcpy(at, &x, sizeof x); break; }
    case Store::kI64: memcpy(at, &v, sizeof v); break;
    default: break;
    }
}

inline int64_t read_number(Store s, const char* at)
{
    switch (s) {
    case Store::kI16: { int16_t x; memcpy(&x, at, sizeof x); return x; }
    case Store::kI32: { int32_t x; memcpy(&x, at, sizeof x); return x; }
    case Store::kU32: { uint32_t x; memcpy(&x, at, sizeof x); return x; }
    case Store::kI64: { int64_t x; memcpy(&x, at, sizeof x); return x; }
    default: return 0;
    }
}

} // namespace ziz_rows

#endif
