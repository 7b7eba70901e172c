/* The kept output-parameter copy on arbitrary bytes. The first byte picks
   the protocol (below 12, from 12, from 18) and whether slots without
   value are passed over, the next two the output position and the output
   result (1-8); the rest is the copy, in a block of exactly its size. The
   locator answers 0, 100 or -70101 only; a value found lies inside the
   copy; a walk of the layout written here from the field tables finds the
   same value; and bytes appended behind the copy change nothing that was
   found or missing. */
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_check.h"
#include "statement/zpi_out_copy.h"

namespace {

constexpr int32_t kDamaged = -70101;

/* One entry at *at: 0 a value of *len bytes at *start, 1 NULL, 2 a slot
   without value, -1 the copy ends inside it. */
int entry(const uint8_t* p, size_t n, size_t* at, uint16_t proto, size_t* start, size_t* len)
{
    if (*at + 2 > n)
        return -1;
    const unsigned mark = p[*at] | p[*at + 1] << 8;
    *at += 2;
    if (mark == 0xFFFE)
        return 1;
    if (mark == 0xFFFD && proto >= 18)
        return 2;
    size_t size = mark;
    if (mark == 0xFFFF) {
        if (*at + 4 > n)
            return -1;
        const uint32_t l = static_cast<uint32_t>(p[*at]) | static_cast<uint32_t>(p[*at + 1]) << 8 |
                           static_cast<uint32_t>(p[*at + 2]) << 16 | static_cast<uint32_t>(p[*at + 3]) << 24;
        *at += 4;
        if (l > 0x7FFFFFFFu)
            return -1;
        size = l;
    }
    if (size > n - *at)
        return -1;
    *start = *at;
    *len = size;
    *at += size;
    return 0;
}

struct Found {
    int32_t rc;
    long start;  /* -1 for NULL */
    int32_t len;
};

Found reference_copy(const uint8_t* p, size_t n, uint16_t proto, uint32_t position, uint32_t result, bool skip)
{
    size_t at = 0;
    size_t start = 0;
    size_t len = 0;
    if (proto < 12) {
        for (uint32_t k = 1; k <= position; ++k) {
            const int e = entry(p, n, &at, proto, &start, &len);
            if (e < 0)
                return {kDamaged, 0, 0};
            if (k == position)
                return e == 0 ? Found{0, static_cast<long>(start), static_cast<int32_t>(len)} : Found{0, -1, -2};
        }
    }
    uint32_t count = 0;
    for (uint32_t k = 1; k <= position; ++k) {
        if (at + 4 > n)
            return {kDamaged, 0, 0};
        count = static_cast<uint32_t>(p[at]) | static_cast<uint32_t>(p[at + 1]) << 8 |
                static_cast<uint32_t>(p[at + 2]) << 16 | static_cast<uint32_t>(p[at + 3]) << 24;
        at += 4;
        if (proto >= 18)
            count &= 0x7FFFFFFFu;
        if (k == position)
            break;
        for (uint32_t i = 0; i < count; ++i)
            if (entry(p, n, &at, proto, &start, &len) < 0)
                return {kDamaged, 0, 0};
    }
    uint32_t seen = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const int e = entry(p, n, &at, proto, &start, &len);
        if (e < 0)
            return {kDamaged, 0, 0};
        if (e == 2 && skip)
            continue;
        if (++seen == result)
            return e == 0 ? Found{0, static_cast<long>(start), static_cast<int32_t>(len)} : Found{0, -1, -2};
    }
    return {100, 0, 0};
}

Found locate(const uint8_t* copy, size_t n, uint16_t proto, uint32_t position, uint32_t result, bool skip)
{
    const uint8_t* value = nullptr;
    int32_t len = 0;
    const int32_t rc = zpi_locate_out_value(copy, static_cast<uint32_t>(n), proto, position, result, skip ? 1 : 0,
                                            &value, &len);
    FUZZ_CHECK(rc == 0 || rc == 100 || rc == kDamaged);
    if (rc != 0)
        return {rc, 0, 0};
    if (len == ZPI_OUT_NULL) {
        FUZZ_CHECK(value == nullptr);
        return {0, -1, -2};
    }
    FUZZ_CHECK(len >= 0);
    FUZZ_CHECK(len == 0 || (value >= copy && value + len <= copy + n));
    return {0, len == 0 && value == nullptr ? 0 : static_cast<long>(value - copy), len};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    static constexpr uint16_t kProtos[] = {11, 12, 18, 21};
    const uint16_t proto = kProtos[data[0] & 3];
    const bool skip = (data[0] & 4) != 0;
    const uint32_t position = 1u + (data[1] & 7);
    const uint32_t result = 1u + (data[2] & 7);
    const size_t n = size - 3;
    std::unique_ptr<uint8_t[]> copy(new uint8_t[n > 0 ? n : 1]);
    if (n > 0)
        std::memcpy(copy.get(), data + 3, n);

    const Found got = locate(copy.get(), n, proto, position, result, skip);
    const Found want = reference_copy(copy.get(), n, proto, position, result, skip);
    FUZZ_CHECK(got.rc == want.rc);
    if (got.rc == 0) {
        FUZZ_CHECK(got.len == want.len);
        FUZZ_CHECK(got.len <= 0 || got.start == want.start);
    }

    /* What the copy held stays where it was behind appended bytes. */
    if (got.rc != kDamaged) {
        std::vector<uint8_t> longer(copy.get(), copy.get() + n);
        longer.insert(longer.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0x00});
        const Found again = locate(longer.data(), longer.size(), proto, position, result, skip);
        FUZZ_CHECK(again.rc == got.rc);
        FUZZ_CHECK(again.rc != 0 || (again.len == got.len && (got.len <= 0 || again.start == got.start)));
    }
    return 0;
}
