/* The hash rule every table of the system shares: the prime cell count for
   an expected number of entries, the text fold and the cell of a fold. The
   OS layer's shared segments lay tables out by it, so it sits below them. */
#include "base/hash_rule.h"

#include <string.h>

namespace {

bool is_prime(uint32_t v)
{
    if (v < 2)
        return false;
    if (v < 4)
        return true;
    if (v % 2 == 0 || v % 3 == 0)
        return false;
    for (uint64_t d = 5; d * d <= v; d += 6) {
        if (v % d == 0 || v % (d + 2) == 0)
            return false;
    }
    return true;
}

/* The largest prime below 2^32: a count whose scaled value passes it has
   no cell count of 32 bits. */
constexpr uint32_t kLargestPrime = 4294967291u;

/* The scaling steps of the rule, worked in 64 bits so that no count wraps
   and no product leaves the integer it is cast to. path records which of
   the three conditional steps applied. */
struct Scaled {
    uint64_t b;     /* the power of two with b < a <= 2b */
    uint64_t value; /* the integer part of the last product */
    unsigned path;
};

Scaled scale(uint32_t n)
{
    uint64_t a = uint64_t{n} + 100;
    uint64_t b = 1;
    while (2 * b < a)
        b *= 2;
    const uint64_t c = 2 * b;
    unsigned path = 0;
    if (static_cast<double>(a) < 1.05 * static_cast<double>(b)) {
        a = static_cast<uint64_t>(static_cast<double>(a) * 1.0412321);
        path |= 1;
    }
    if (static_cast<double>(a) > 0.95 * static_cast<double>(c)) {
        a = static_cast<uint64_t>(static_cast<double>(a) * 1.1131347);
        path |= 2;
    }
    if (a > c - 20) {
        a += 30;
        path |= 4;
    }
    return {b, static_cast<uint64_t>(static_cast<double>(a) * 1.0132677), path};
}

}  // namespace

extern "C" {

uint32_t zq_next_prime(uint32_t n)
{
    if (n > kLargestPrime)
        return 0;
    while (!is_prime(n))
        ++n;
    return n;
}

uint32_t zq_hash_find_prime(uint32_t n)
{
    const uint64_t scaled = scale(n).value;
    return scaled > kLargestPrime ? 0 : zq_next_prime(static_cast<uint32_t>(scaled));
}

/* Within one power of two each condition of the rule flips at most once as
   the count grows, so the counts that share n's path form a run ending at
   n, on which every step, and so the cell count, is non-decreasing. */
uint32_t zq_hash_prime_run_start(uint32_t n)
{
    const Scaled at = scale(n);
    const uint64_t first_a = at.b + 1;
    uint32_t low = first_a > 100 ? static_cast<uint32_t>(first_a - 100) : 0;
    uint32_t high = n;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        const Scaled s = scale(mid);
        if (s.b == at.b && s.path == at.path)
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

uint32_t hash_get_fold_ex(const char* bytes, uint32_t length)
{
    uint32_t fold = 0;
    for (uint32_t k = 0; k < length; ++k) {
        uint8_t ch = static_cast<uint8_t>(bytes[k]);
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<uint8_t>(ch - 'a' + 'A');
        fold += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(ch)));
    }
    return fold;
}

uint32_t zq_hash_get_fold(const char* text)
{
    return text == nullptr ? 0 : hash_get_fold_ex(text, static_cast<uint32_t>(strlen(text)));
}

uint32_t zq_hash_cell_of(uint32_t fold, uint32_t n_cells)
{
    return (fold ^ ZQ_HASH_MIX) % n_cells;
}

}  // extern "C"
