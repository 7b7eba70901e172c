/* CRC kernels for x86-64 processors. CRC-32C runs on the SSE4.2 crc32
   instruction, as three interleaved streams joined with PCLMULQDQ on long
   blocks; CRC-32, which has no instruction, folds 16-byte lanes with
   PCLMULQDQ (the Intel folding method with a Barrett reduction), four
   64-byte lanes at a time with VPCLMULQDQ where AVX-512 has it. The
   constants are derived from the polynomials at compile time. */
#include "base/checksum.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <bit>
#include <cstring>

namespace ziz::crc {
namespace {

/* Reflected polynomials: bit j holds the coefficient of x^(31 - j). */
constexpr uint32_t kCrc32Poly = 0xEDB88320u;
constexpr uint32_t kCrc32cPoly = 0x82F63B78u;

constexpr uint32_t mul_x(uint32_t r, uint32_t poly)
{
    return (r >> 1) ^ ((r & 1u) != 0 ? poly : 0u);
}

constexpr uint32_t mul_mod(uint32_t a, uint32_t b, uint32_t poly)
{
    uint32_t acc = 0;
    for (int j = 0; j < 32; ++j) {
        acc = mul_x(acc, poly);
        if ((a >> j) & 1u) {
            acc ^= b;
        }
    }
    return acc;
}

/* x^e mod P, reflected. */
constexpr uint32_t x_pow(uint64_t e, uint32_t poly)
{
    uint32_t result = 0x80000000u;
    uint32_t base = 0x40000000u;
    for (; e != 0; e >>= 1) {
        if (e & 1u) {
            result = mul_mod(result, base, poly);
        }
        base = mul_mod(base, base, poly);
    }
    return result;
}

/* A multiplier for PCLMULQDQ: a 64-bit reflected operand times K(e) stands
   for the operand times x^(e + 32) in a 128-bit lane. */
constexpr uint64_t fold_k(uint64_t e, uint32_t poly)
{
    return uint64_t{x_pow(e, poly)} << 1;
}

constexpr uint64_t reflect33(uint64_t v)
{
    uint64_t r = 0;
    for (int i = 0; i <= 32; ++i) {
        if ((v >> i) & 1u) {
            r |= uint64_t{1} << (32 - i);
        }
    }
    return r;
}

/* floor(x^64 / P) for the Barrett reduction, reflected over 33 bits. */
constexpr uint64_t barrett_mu(uint32_t poly)
{
    const uint64_t p_normal = reflect33((uint64_t{poly} << 1) | 1u);
    unsigned __int128 rem = static_cast<unsigned __int128>(1) << 64;
    uint64_t q = 0;
    for (int d = 64; d >= 32; --d) {
        if ((rem >> d) & 1u) {
            q |= uint64_t{1} << (d - 32);
            rem ^= static_cast<unsigned __int128>(p_normal) << (d - 32);
        }
    }
    return reflect33(q);
}

struct FoldConstants {
    uint64_t k544, k480; /* fold by four lanes */
    uint64_t k160, k96;  /* fold by one lane; k96 also takes 128 bits to 96 */
    uint64_t k64;        /* 96 bits to 64 */
    uint64_t p, mu;      /* Barrett */
};

constexpr FoldConstants fold_constants(uint32_t poly)
{
    return {fold_k(544, poly), fold_k(480, poly), fold_k(160, poly),     fold_k(96, poly),
            fold_k(64, poly),  (uint64_t{poly} << 1) | 1u, barrett_mu(poly)};
}

constexpr FoldConstants kCrc32Fold = fold_constants(kCrc32Poly);

/* The constants that the Linux kernel and zlib publish for CRC-32. */
static_assert(kCrc32Fold.k544 == 0x154442BD4ull && kCrc32Fold.k480 == 0x1C6E41596ull);
static_assert(kCrc32Fold.k160 == 0x1751997D0ull && kCrc32Fold.k96 == 0x0CCAA009Eull);
static_assert(kCrc32Fold.k64 == 0x163CD6124ull);
static_assert(kCrc32Fold.p == 0x1DB710641ull && kCrc32Fold.mu == 0x1F7011641ull);

/* Streams of the interleaved CRC-32C, in bytes each; the constants move a
   stream's register past the streams that follow it. */
constexpr size_t kLongStream = 2048;
constexpr size_t kShortStream = 256;
constexpr uint64_t kShiftLong1 = fold_k(8 * kLongStream - 32, kCrc32cPoly);
constexpr uint64_t kShiftLong2 = fold_k(16 * kLongStream - 32, kCrc32cPoly);
constexpr uint64_t kShiftShort1 = fold_k(8 * kShortStream - 32, kCrc32cPoly);
constexpr uint64_t kShiftShort2 = fold_k(16 * kShortStream - 32, kCrc32cPoly);

inline uint64_t load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline uint32_t load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

/* Eight bytes as the CRC takes them: in order, or as two reversed groups. */
template <bool BE>
inline uint64_t word64(const uint8_t* p)
{
    const uint64_t v = load64(p);
    return BE ? std::rotr(__builtin_bswap64(v), 32) : v;
}

/* The kernels below are built for these instructions whatever the build's
   own target; clang spells the same request its own way. */
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse4.2,pclmul,ssse3"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sse4.2,pclmul,ssse3")
#endif

template <bool BE>
uint32_t crc32c_words(uint32_t reg, const uint8_t* p, size_t n)
{
    uint64_t r = reg;
    for (; n >= 64; p += 64, n -= 64) {
        r = _mm_crc32_u64(r, word64<BE>(p));
        r = _mm_crc32_u64(r, word64<BE>(p + 8));
        r = _mm_crc32_u64(r, word64<BE>(p + 16));
        r = _mm_crc32_u64(r, word64<BE>(p + 24));
        r = _mm_crc32_u64(r, word64<BE>(p + 32));
        r = _mm_crc32_u64(r, word64<BE>(p + 40));
        r = _mm_crc32_u64(r, word64<BE>(p + 48));
        r = _mm_crc32_u64(r, word64<BE>(p + 56));
    }
    for (; n >= 8; p += 8, n -= 8) {
        r = _mm_crc32_u64(r, word64<BE>(p));
    }
    uint32_t c = static_cast<uint32_t>(r);
    if (n >= 4) {
        const uint32_t w = load32(p);
        c = _mm_crc32_u32(c, BE ? __builtin_bswap32(w) : w);
        p += 4;
        n -= 4;
    }
    if (n >= 2) {
        const uint16_t h = BE ? static_cast<uint16_t>(p[0] << 8 | p[1])
                              : static_cast<uint16_t>(p[1] << 8 | p[0]);
        c = _mm_crc32_u16(c, h);
        p += 2;
        n -= 2;
    }
    if (n == 1) {
        c = _mm_crc32_u8(c, p[0]);
    }
    return c;
}

/* reg * x^(8 * stream bytes) for the shift constant k. */
inline __m128i shift_clmul(uint32_t reg, uint64_t k)
{
    return _mm_clmulepi64_si128(_mm_cvtsi32_si128(static_cast<int>(reg)),
                                _mm_cvtsi64_si128(static_cast<long long>(k)), 0x00);
}

/* Three streams of `len` bytes each keep three crc32 units busy; the first
   two registers are then moved past the later streams and joined. */
template <bool BE>
inline uint32_t crc32c_three(uint32_t reg, const uint8_t*& p, size_t& n, size_t len,
                             uint64_t k1, uint64_t k2)
{
    while (n >= 3 * len) {
        uint64_t a = reg;
        uint64_t b = 0;
        uint64_t c = 0;
        for (size_t i = 0; i < len; i += 8) {
            a = _mm_crc32_u64(a, word64<BE>(p + i));
            b = _mm_crc32_u64(b, word64<BE>(p + len + i));
            c = _mm_crc32_u64(c, word64<BE>(p + 2 * len + i));
        }
        const __m128i moved = _mm_xor_si128(shift_clmul(static_cast<uint32_t>(a), k2),
                                            shift_clmul(static_cast<uint32_t>(b), k1));
        reg = static_cast<uint32_t>(
                  _mm_crc32_u64(0, static_cast<uint64_t>(_mm_cvtsi128_si64(moved)))) ^
              static_cast<uint32_t>(c);
        p += 3 * len;
        n -= 3 * len;
    }
    return reg;
}

template <bool BE>
uint32_t crc32c_hw(uint32_t reg, const uint8_t* p, size_t n)
{
    reg = crc32c_three<BE>(reg, p, n, kLongStream, kShiftLong1, kShiftLong2);
    reg = crc32c_three<BE>(reg, p, n, kShortStream, kShiftShort1, kShiftShort2);
    return crc32c_words<BE>(reg, p, n);
}

template <bool BE>
inline __m128i load_lane(const uint8_t* p)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if constexpr (BE) {
        return _mm_shuffle_epi8(v, _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14,
                                                 13, 12));
    }
    return v;
}

/* lane * x^(distance) + next, for k holding K(distance + 32) low and
   K(distance - 32) high. */
inline __m128i fold(__m128i lane, __m128i k, __m128i next)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00),
                                       _mm_clmulepi64_si128(lane, k, 0x11)),
                         next);
}

/* One lane L (the register already mixed in) to the register of L * x^32. */
inline uint32_t reduce(__m128i x, const FoldConstants& c)
{
    const __m128i mask32 = _mm_setr_epi32(-1, 0, 0, 0);
    const __m128i k = _mm_set_epi64x(static_cast<long long>(c.k96), 0);
    x = _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x10), _mm_srli_si128(x, 8));
    const __m128i k64 = _mm_set_epi64x(0, static_cast<long long>(c.k64));
    x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, mask32), k64, 0x00),
                      _mm_srli_si128(x, 4));
    const __m128i pm = _mm_set_epi64x(static_cast<long long>(c.mu), static_cast<long long>(c.p));
    __m128i q = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x, mask32), pm, 0x10), mask32);
    x = _mm_xor_si128(_mm_clmulepi64_si128(q, pm, 0x00), x);
    return static_cast<uint32_t>(_mm_extract_epi32(x, 1));
}

/* Four lanes x0..x3 that stand for the bytes before p, folded over the
   rest of the block down to the register. */
template <bool BE>
uint32_t fold_lanes(__m128i x0, __m128i x1, __m128i x2, __m128i x3, const uint8_t* p, size_t n)
{
    const Kernel tail = BE ? table_kernels().crc32_be : table_kernels().crc32;
    const FoldConstants& c = kCrc32Fold;
    const __m128i k4 = _mm_set_epi64x(static_cast<long long>(c.k480), static_cast<long long>(c.k544));
    for (; n >= 64; p += 64, n -= 64) {
        x0 = fold(x0, k4, load_lane<BE>(p));
        x1 = fold(x1, k4, load_lane<BE>(p + 16));
        x2 = fold(x2, k4, load_lane<BE>(p + 32));
        x3 = fold(x3, k4, load_lane<BE>(p + 48));
    }
    const __m128i k1 = _mm_set_epi64x(static_cast<long long>(c.k96), static_cast<long long>(c.k160));
    x0 = fold(fold(fold(x0, k1, x1), k1, x2), k1, x3);
    for (; n >= 16; p += 16, n -= 16) {
        x0 = fold(x0, k1, load_lane<BE>(p));
    }
    return tail(reduce(x0, c), p, n);
}

template <bool BE>
uint32_t crc32_fold(uint32_t reg, const uint8_t* p, size_t n)
{
    if (n < 64) {
        return (BE ? table_kernels().crc32_be : table_kernels().crc32)(reg, p, n);
    }
    const __m128i x0 = _mm_xor_si128(load_lane<BE>(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
    return fold_lanes<BE>(x0, load_lane<BE>(p + 16), load_lane<BE>(p + 32), load_lane<BE>(p + 48),
                          p + 64, n - 64);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

/* A 16-byte lane pair of constants, K(e_low) low, in all four lanes. */
#define ZIZ_CRC_WIDE __attribute__((target("avx512f,avx512bw,avx512vl,vpclmulqdq,pclmul,sse4.2,ssse3")))

ZIZ_CRC_WIDE inline __m512i lanes_of(uint64_t low, uint64_t high)
{
    const auto lo = static_cast<long long>(low);
    const auto hi = static_cast<long long>(high);
    return _mm512_set_epi64(hi, lo, hi, lo, hi, lo, hi, lo);
}

/* The same folding four 64-byte lanes at a time with VPCLMULQDQ, for
   processors with AVX-512; what is left of the block goes on in 16-byte
   lanes. */

constexpr uint64_t kWide2080 = fold_k(2080, kCrc32Poly);
constexpr uint64_t kWide2016 = fold_k(2016, kCrc32Poly);

template <bool BE>
ZIZ_CRC_WIDE inline __m512i load_wide(const uint8_t* p)
{
    const __m512i v = _mm512_loadu_si512(p);
    if constexpr (BE) {
        /* Each 4-byte group reversed, in every 16-byte lane. */
        const __m512i order = _mm512_set1_epi64(0x0405060700010203ll);
        return _mm512_shuffle_epi8(v, _mm512_add_epi64(order, _mm512_set_epi64(
                                                               0x0808080808080808ll, 0,
                                                               0x0808080808080808ll, 0,
                                                               0x0808080808080808ll, 0,
                                                               0x0808080808080808ll, 0)));
    }
    return v;
}

ZIZ_CRC_WIDE inline __m512i fold_wide(__m512i lanes, __m512i k, __m512i next)
{
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(lanes, k, 0x00),
                                     _mm512_clmulepi64_epi128(lanes, k, 0x11), next, 0x96);
}

template <bool BE>
ZIZ_CRC_WIDE uint32_t crc32_fold_wide(uint32_t reg, const uint8_t* p, size_t n)
{
    if (n < 512) {
        return crc32_fold<BE>(reg, p, n);
    }
    const FoldConstants& c = kCrc32Fold;
    const __m512i first = _mm512_inserti32x4(_mm512_setzero_si512(),
                                             _mm_cvtsi32_si128(static_cast<int>(reg)), 0);
    __m512i z0 = _mm512_xor_si512(load_wide<BE>(p), first);
    __m512i z1 = load_wide<BE>(p + 64);
    __m512i z2 = load_wide<BE>(p + 128);
    __m512i z3 = load_wide<BE>(p + 192);
    p += 256;
    n -= 256;
    const __m512i k16 = lanes_of(kWide2080, kWide2016);
    for (; n >= 256; p += 256, n -= 256) {
        z0 = fold_wide(z0, k16, load_wide<BE>(p));
        z1 = fold_wide(z1, k16, load_wide<BE>(p + 64));
        z2 = fold_wide(z2, k16, load_wide<BE>(p + 128));
        z3 = fold_wide(z3, k16, load_wide<BE>(p + 192));
    }
    /* Each lane of one register lies 512 bits before the same lane of the
       next: three folds leave the last 64 bytes' four lanes. */
    const __m512i k4 = lanes_of(c.k544, c.k480);
    z3 = fold_wide(fold_wide(fold_wide(z0, k4, z1), k4, z2), k4, z3);
    alignas(64) uint8_t last[64];
    _mm512_store_si512(last, z3);
    const auto lane = [&last](int i) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(last + 16 * i));
    };
    return fold_lanes<BE>(lane(0), lane(1), lane(2), lane(3), p, n);
}

#undef ZIZ_CRC_WIDE

} // namespace

void select_instruction_kernels(Kernels& kernels)
{
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("sse4.2") || !__builtin_cpu_supports("pclmul") ||
        !__builtin_cpu_supports("ssse3")) {
        return;
    }
    kernels.crc32 = crc32_fold<false>;
    kernels.crc32_be = crc32_fold<true>;
    kernels.crc32c = crc32c_hw<false>;
    kernels.crc32c_be = crc32c_hw<true>;
    kernels.name = "sse4.2+pclmul";
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("vpclmulqdq")) {
        kernels.crc32 = crc32_fold_wide<false>;
        kernels.crc32_be = crc32_fold_wide<true>;
        kernels.name = "sse4.2+vpclmulqdq";
    }
}

} // namespace ziz::crc

#endif
