/* What every fuzz target shares: a check that stops the run with the
   failed condition (libFuzzer then keeps the input that broke it), the
   provider that splits an input into typed values, and the small helpers
   that many targets use alike (guard fills, byte order, text fields). */
#ifndef ZIZ_TESTS_FUZZ_FUZZ_CHECK_H
#define ZIZ_TESTS_FUZZ_FUZZ_CHECK_H

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define FUZZ_CHECK(condition)                                                               \
    do {                                                                                    \
        if (!(condition)) {                                                                 \
            std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__,     \
                         #condition);                                                       \
            std::abort();                                                                   \
        }                                                                                   \
    } while (0)

namespace ziz_fuzz {

/* Where a target lays its files: $TMPDIR, which scripts/fuzz points at a
   scratch folder it removes, else /tmp. Ends without a slash. */
inline std::string tmp_root()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

/* What a destination is filled with before a call, and the room behind it
   that the call must leave as it was. */
constexpr uint8_t kFill = 0xA5;
constexpr int64_t kFillLen = static_cast<int64_t>(0xA5A5A5A5A5A5A5A5ull);
constexpr size_t kGuard = 8;

/* A little-endian field of a message or image, read without the code
   under test. */
inline uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

/* A fixed-size text field holds its terminator. */
inline bool terminated(const char* field, size_t size)
{
    return std::memchr(field, '\0', size) != nullptr;
}

/* The blanks of configuration lines. */
inline bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace ziz_fuzz

#endif
