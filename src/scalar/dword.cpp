/*
 * Double word: constructors, the order with its two reserved values, and
 * addition of a 32-bit amount with the carry into the high word.
 */
#include "scalar/dword.h"

ddword ddword_zero = 0;
ddword ddword_max = 0xFFFFFFFFFFFFFFFFull;
ddword ddword_min = 0xFFFFFFFFFFFFFFFEull;

extern "C" ddword ddword_create(int32_t high, uint32_t low)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low;
}

extern "C" ddword ddword_zero_create(void)
{
    return ddword_zero;
}

extern "C" ddword ddword_max_create(void)
{
    return ddword_max;
}

extern "C" ddword ddword_min_create(void)
{
    return ddword_min;
}

extern "C" int32_t ddword_cmp(ddword a, ddword b)
{
    if (a == b) {
        return 0;
    }
    /* The reserved minimum has the second largest bits but sorts first. */
    if (b == ddword_min) {
        return 1;
    }
    if (a == ddword_min) {
        return -1;
    }
    if (a == ddword_max) {
        return 1;
    }
    if (b == ddword_max) {
        return -1;
    }
    return a < b ? -1 : 1;
}

extern "C" ddword ddword_add(ddword a, uint32_t n)
{
    const uint32_t low = static_cast<uint32_t>(a);
    uint32_t high = static_cast<uint32_t>(a >> 32);
    if (n > 0xFFFFFFFFu - low) {
        high++;
    }
    return (static_cast<uint64_t>(high) << 32) | static_cast<uint32_t>(low + n);
}
