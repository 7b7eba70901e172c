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

}  // namespace

extern "C" {

uint32_t zq_hash_find_prime(uint32_t n)
{
    uint32_t a = n + 100;
    uint64_t b = 1;
    while (2 * b < a)
        b *= 2;
    uint64_t c = 2 * b;
    if (a < 1.05 * static_cast<double>(b))
        a = static_cast<uint32_t>(a * 1.0412321);
    if (a > 0.95 * static_cast<double>(c))
        a = static_cast<uint32_t>(a * 1.1131347);
    if (a > c - 20)
        a += 30;
    double scaled = a * 1.0132677;
    uint32_t i = scaled >= 4294967291.0 ? 4294967291u : static_cast<uint32_t>(scaled);
    while (!is_prime(i))
        ++i;
    return i;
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
