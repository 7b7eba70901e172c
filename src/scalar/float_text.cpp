/* Floating-point text. The shortest form is Ryu: the digits come from 64-
   and 128-bit products with powers of five, whose tables are computed at
   compile time from exact big-integer arithmetic. The parser gathers the
   significant digits itself and rounds them correctly to the nearest
   double, in the C locale whatever the process's. */
#include "scalar/float_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "common/err_catalog.h"
#include "scalar/xdec_text.h"

namespace {

using u128 = unsigned __int128;

/* ---- power-of-five tables ---- */

/* Bits of 5^e for e >= 0 (1 for e = 0). */
constexpr int32_t pow5bits(int32_t e)
{
    return static_cast<int32_t>((static_cast<uint32_t>(e) * 1217359u) >> 19) + 1;
}
/* floor(log10(2^e)) and floor(log10(5^e)). */
constexpr uint32_t log10_pow2(int32_t e)
{
    return (static_cast<uint32_t>(e) * 78913u) >> 18;
}
constexpr uint32_t log10_pow5(int32_t e)
{
    return (static_cast<uint32_t>(e) * 732923u) >> 20;
}

/* Just enough of an unsigned big integer for the tables: 2^1000 and the
   powers of five up to 5^341 (793 bits). */
struct Big {
    static constexpr int kLimbs = 32;
    uint32_t w[kLimbs]{};

    constexpr void mul_small(uint32_t m)
    {
        uint64_t carry = 0;
        for (uint32_t& limb : w) {
            const uint64_t t = static_cast<uint64_t>(limb) * m + carry;
            limb = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
    }
    constexpr void div_small(uint32_t d)
    {
        uint64_t rem = 0;
        for (int i = kLimbs - 1; i >= 0; --i) {
            const uint64_t cur = (rem << 32) | w[i];
            w[i] = static_cast<uint32_t>(cur / d);
            rem = cur % d;
        }
    }
    constexpr int bits() const
    {
        for (int i = kLimbs - 1; i >= 0; --i) {
            if (w[i] != 0) {
                return i * 32 + 32 - __builtin_clz(w[i]);
            }
        }
        return 0;
    }
    constexpr bool bit(int n) const { return ((w[n / 32] >> (n % 32)) & 1u) != 0; }
    /* The 128 bits from bit `from` upwards (bits below 0 read as zero). */
    constexpr u128 slice(int from) const
    {
        u128 r = 0;
        for (int b = 127; b >= 0; --b) {
            const int n = from + b;
            r = (r << 1) | ((n >= 0 && n < kLimbs * 32 && bit(n)) ? 1u : 0u);
        }
        return r;
    }
};

/* Exponent of the power of two whose quotients by 5^i give the inverse
   table; floor(floor(2^M / 5^i) / 2^(M - n)) is floor(2^n / 5^i). */
constexpr int kInverseTop = 1000;

struct Split {
    uint64_t lo;
    uint64_t hi;
};

constexpr int kDoublePow5InvBits = 125;
constexpr int kDoublePow5Bits = 125;
constexpr int kDoubleInvCount = 342;
constexpr int kDoubleCount = 326;
constexpr int kFloatPow5InvBits = 59;
constexpr int kFloatPow5Bits = 61;
constexpr int kFloatInvCount = 31;
constexpr int kFloatCount = 47;

/* 5^i scaled to `bits` bits, or floor(2^(pow5bits(i) - 1 + bits) / 5^i) + 1. */
template <int N>
constexpr std::array<u128, N> make_pow5(int bits, bool inverse)
{
    std::array<u128, N> t{};
    Big p{};
    if (inverse) {
        p.w[kInverseTop / 32] = 1u << (kInverseTop % 32);
    } else {
        p.w[0] = 1;
    }
    for (int i = 0; i < N; ++i) {
        if (inverse) {
            t[i] = p.slice(kInverseTop - (pow5bits(i) - 1 + bits)) + 1;
            p.div_small(5);
        } else {
            t[i] = p.slice(p.bits() - bits);
            p.mul_small(5);
        }
    }
    return t;
}

template <int N>
constexpr std::array<Split, N> to_split(const std::array<u128, N>& v)
{
    std::array<Split, N> t{};
    for (int i = 0; i < N; ++i) {
        t[i] = Split{static_cast<uint64_t>(v[i]), static_cast<uint64_t>(v[i] >> 64)};
    }
    return t;
}

template <int N>
constexpr std::array<uint64_t, N> to_u64(const std::array<u128, N>& v)
{
    std::array<uint64_t, N> t{};
    for (int i = 0; i < N; ++i) {
        t[i] = static_cast<uint64_t>(v[i]);
    }
    return t;
}

constexpr std::array<Split, kDoubleInvCount> kDoublePow5InvSplit =
    to_split<kDoubleInvCount>(make_pow5<kDoubleInvCount>(kDoublePow5InvBits, true));
constexpr std::array<Split, kDoubleCount> kDoublePow5Split =
    to_split<kDoubleCount>(make_pow5<kDoubleCount>(kDoublePow5Bits, false));
constexpr std::array<uint64_t, kFloatInvCount> kFloatPow5InvSplit =
    to_u64<kFloatInvCount>(make_pow5<kFloatInvCount>(kFloatPow5InvBits, true));
constexpr std::array<uint64_t, kFloatCount> kFloatPow5Split =
    to_u64<kFloatCount>(make_pow5<kFloatCount>(kFloatPow5Bits, false));

/* Spot checks against the values the method's authors publish. */
static_assert(kDoublePow5InvSplit[0].lo == 1u && kDoublePow5InvSplit[0].hi == (1ull << 61));
static_assert(kDoublePow5InvSplit[1].lo == 11068046444225730970ull &&
              kDoublePow5InvSplit[1].hi == 1844674407370955161ull);
static_assert(kDoublePow5Split[0].lo == 0 && kDoublePow5Split[0].hi == (1ull << 60));
static_assert(kDoublePow5Split[1].lo == 0 && kDoublePow5Split[1].hi == 1441151880758558720ull);
static_assert(kFloatPow5InvSplit[0] == (1ull << 59) + 1);
static_assert(kFloatPow5Split[1] == 1441151880758558720ull);

/* ---- shortest digits ---- */

struct Decimal {
    uint64_t mantissa;
    int32_t exponent;
};

uint32_t pow5_factor(uint64_t v)
{
    uint32_t count = 0;
    while (v % 5 == 0) {
        v /= 5;
        ++count;
    }
    return count;
}

bool multiple_of_pow5(uint64_t v, uint32_t p)
{
    return pow5_factor(v) >= p;
}

bool multiple_of_pow2(uint64_t v, uint32_t p)
{
    return (v & ((1ull << p) - 1)) == 0;
}

uint64_t mul_shift64(uint64_t m, const Split& mul, int32_t j)
{
    const u128 b0 = static_cast<u128>(m) * mul.lo;
    const u128 b2 = static_cast<u128>(m) * mul.hi;
    return static_cast<uint64_t>(((b0 >> 64) + b2) >> (j - 64));
}

/* An integer below 2^53 has its digits directly. */
bool small_int(uint64_t ieee_mantissa, uint32_t ieee_exponent, Decimal* out)
{
    const uint64_t m2 = (1ull << 52) | ieee_mantissa;
    const int32_t e2 = static_cast<int32_t>(ieee_exponent) - 1023 - 52;
    if (e2 > 0 || e2 < -52) {
        return false;
    }
    const uint64_t mask = (1ull << -e2) - 1;
    if ((m2 & mask) != 0) {
        return false;
    }
    out->mantissa = m2 >> -e2;
    out->exponent = 0;
    while (out->mantissa % 10 == 0) {
        out->mantissa /= 10;
        ++out->exponent;
    }
    return true;
}

/* The rare case of the digit removal, where a bound or the value itself
   is exact: digits leave while the interval still holds two candidates,
   then while the lower bound ends in zero, and an exact half rounds to
   even. The same for both widths. */
template <typename T>
T exact_bound_digits(T vr, T vp, T vm, bool vm_trailing_zeros, bool vr_trailing_zeros,
                     uint8_t last_removed, bool accept_bounds, int32_t* removed)
{
    while (vp / 10 > vm / 10) {
        vm_trailing_zeros &= vm % 10 == 0;
        vr_trailing_zeros &= last_removed == 0;
        last_removed = static_cast<uint8_t>(vr % 10);
        vr /= 10;
        vp /= 10;
        vm /= 10;
        ++*removed;
    }
    if (vm_trailing_zeros) {
        while (vm % 10 == 0) {
            vr_trailing_zeros &= last_removed == 0;
            last_removed = static_cast<uint8_t>(vr % 10);
            vr /= 10;
            vp /= 10;
            vm /= 10;
            ++*removed;
        }
    }
    if (vr_trailing_zeros && last_removed == 5 && vr % 2 == 0) {
        last_removed = 4;
    }
    const bool up = (vr == vm && (!accept_bounds || !vm_trailing_zeros)) || last_removed >= 5;
    return vr + (up ? 1 : 0);
}

/* A finite binary value as m2 x 2^(e2 + 2), so that the bounds of its
   rounding interval, 4 x m2 + 2 and 4 x m2 - 1 - mm_shift, are integers at
   2^e2; mm_shift is 0 at the start of a binade, where the lower neighbour
   is half as far. An even mantissa owns its bounds (ties go to even). */
struct Binary {
    int32_t e2;
    uint64_t m2;
    bool accept_bounds;
    uint32_t mm_shift;
};

Binary unpack(uint64_t ieee_mantissa, uint32_t ieee_exponent, int32_t bias, int32_t mantissa_bits)
{
    Binary b{};
    if (ieee_exponent == 0) {
        b.e2 = 1 - bias - mantissa_bits - 2;
        b.m2 = ieee_mantissa;
    } else {
        b.e2 = static_cast<int32_t>(ieee_exponent) - bias - mantissa_bits - 2;
        b.m2 = (1ull << mantissa_bits) | ieee_mantissa;
    }
    b.accept_bounds = (b.m2 & 1) == 0;
    b.mm_shift = (ieee_mantissa != 0 || ieee_exponent <= 1) ? 1 : 0;
    return b;
}

Decimal double_digits(uint64_t ieee_mantissa, uint32_t ieee_exponent)
{
    const Binary b = unpack(ieee_mantissa, ieee_exponent, 1023, 52);
    const int32_t e2 = b.e2;
    const uint64_t m2 = b.m2;
    const bool accept_bounds = b.accept_bounds;
    const uint64_t mv = 4 * m2;
    const uint32_t mm_shift = b.mm_shift;

    uint64_t vr, vp, vm;
    int32_t e10;
    bool vm_trailing_zeros = false;
    bool vr_trailing_zeros = false;
    if (e2 >= 0) {
        const uint32_t q = log10_pow2(e2) - (e2 > 3 ? 1 : 0);
        e10 = static_cast<int32_t>(q);
        const int32_t k = kDoublePow5InvBits + pow5bits(static_cast<int32_t>(q)) - 1;
        const int32_t i = -e2 + static_cast<int32_t>(q) + k;
        const Split& mul = kDoublePow5InvSplit[q];
        vr = mul_shift64(4 * m2, mul, i);
        vp = mul_shift64(4 * m2 + 2, mul, i);
        vm = mul_shift64(4 * m2 - 1 - mm_shift, mul, i);
        if (q <= 21) {
            /* Only here can the bounds be exact multiples of 10^q. */
            if (mv % 5 == 0) {
                vr_trailing_zeros = multiple_of_pow5(mv, q);
            } else if (accept_bounds) {
                vm_trailing_zeros = multiple_of_pow5(mv - 1 - mm_shift, q);
            } else {
                vp -= multiple_of_pow5(mv + 2, q) ? 1 : 0;
            }
        }
    } else {
        const uint32_t q = log10_pow5(-e2) - (-e2 > 1 ? 1 : 0);
        e10 = static_cast<int32_t>(q) + e2;
        const int32_t i = -e2 - static_cast<int32_t>(q);
        const int32_t k = pow5bits(i) - kDoublePow5Bits;
        const int32_t j = static_cast<int32_t>(q) - k;
        const Split& mul = kDoublePow5Split[i];
        vr = mul_shift64(4 * m2, mul, j);
        vp = mul_shift64(4 * m2 + 2, mul, j);
        vm = mul_shift64(4 * m2 - 1 - mm_shift, mul, j);
        if (q <= 1) {
            vr_trailing_zeros = true;
            if (accept_bounds) {
                vm_trailing_zeros = mm_shift == 1;
            } else {
                --vp;
            }
        } else if (q < 63) {
            vr_trailing_zeros = multiple_of_pow2(mv, q);
        }
    }

    int32_t removed = 0;
    uint64_t output;
    if (vm_trailing_zeros || vr_trailing_zeros) {
        output = exact_bound_digits(vr, vp, vm, vm_trailing_zeros, vr_trailing_zeros, 0,
                                    accept_bounds, &removed);
    } else {
        bool round_up = false;
        if (vp / 100 > vm / 100) {
            round_up = vr % 100 >= 50;
            vr /= 100;
            vp /= 100;
            vm /= 100;
            removed += 2;
        }
        while (vp / 10 > vm / 10) {
            round_up = vr % 10 >= 5;
            vr /= 10;
            vp /= 10;
            vm /= 10;
            ++removed;
        }
        output = vr + ((vr == vm || round_up) ? 1 : 0);
    }
    return Decimal{output, e10 + removed};
}

uint32_t mul_shift32(uint32_t m, uint64_t factor, int32_t shift)
{
    const uint64_t bits0 = static_cast<uint64_t>(m) * static_cast<uint32_t>(factor);
    const uint64_t bits1 = static_cast<uint64_t>(m) * (factor >> 32);
    return static_cast<uint32_t>(((bits0 >> 32) + bits1) >> (shift - 32));
}

Decimal float_digits(uint32_t ieee_mantissa, uint32_t ieee_exponent)
{
    const Binary b = unpack(ieee_mantissa, ieee_exponent, 127, 23);
    const int32_t e2 = b.e2;
    const auto m2 = static_cast<uint32_t>(b.m2);
    const bool accept_bounds = b.accept_bounds;
    const uint32_t mv = 4 * m2;
    const uint32_t mp = 4 * m2 + 2;
    const uint32_t mm_shift = b.mm_shift;
    const uint32_t mm = 4 * m2 - 1 - mm_shift;

    uint32_t vr, vp, vm;
    int32_t e10;
    bool vm_trailing_zeros = false;
    bool vr_trailing_zeros = false;
    uint8_t last_removed = 0;
    if (e2 >= 0) {
        const uint32_t q = log10_pow2(e2);
        e10 = static_cast<int32_t>(q);
        const int32_t k = kFloatPow5InvBits + pow5bits(static_cast<int32_t>(q)) - 1;
        const int32_t i = -e2 + static_cast<int32_t>(q) + k;
        vr = mul_shift32(mv, kFloatPow5InvSplit[q], i);
        vp = mul_shift32(mp, kFloatPow5InvSplit[q], i);
        vm = mul_shift32(mm, kFloatPow5InvSplit[q], i);
        if (q != 0 && (vp - 1) / 10 <= vm / 10) {
            /* The loop below removes no digit: find the last removed one here. */
            const int32_t l = kFloatPow5InvBits + pow5bits(static_cast<int32_t>(q) - 1) - 1;
            last_removed = static_cast<uint8_t>(
                mul_shift32(mv, kFloatPow5InvSplit[q - 1], -e2 + static_cast<int32_t>(q) - 1 + l) %
                10);
        }
        if (q <= 9) {
            if (mv % 5 == 0) {
                vr_trailing_zeros = multiple_of_pow5(mv, q);
            } else if (accept_bounds) {
                vm_trailing_zeros = multiple_of_pow5(mm, q);
            } else {
                vp -= multiple_of_pow5(mp, q) ? 1 : 0;
            }
        }
    } else {
        const uint32_t q = log10_pow5(-e2);
        e10 = static_cast<int32_t>(q) + e2;
        const int32_t i = -e2 - static_cast<int32_t>(q);
        const int32_t k = pow5bits(i) - kFloatPow5Bits;
        int32_t j = static_cast<int32_t>(q) - k;
        vr = mul_shift32(mv, kFloatPow5Split[i], j);
        vp = mul_shift32(mp, kFloatPow5Split[i], j);
        vm = mul_shift32(mm, kFloatPow5Split[i], j);
        if (q != 0 && (vp - 1) / 10 <= vm / 10) {
            j = static_cast<int32_t>(q) - 1 - (pow5bits(i + 1) - kFloatPow5Bits);
            last_removed = static_cast<uint8_t>(mul_shift32(mv, kFloatPow5Split[i + 1], j) % 10);
        }
        if (q <= 1) {
            vr_trailing_zeros = true;
            if (accept_bounds) {
                vm_trailing_zeros = mm_shift == 1;
            } else {
                --vp;
            }
        } else if (q < 31) {
            vr_trailing_zeros = multiple_of_pow2(mv, q - 1);
        }
    }

    int32_t removed = 0;
    uint32_t output;
    if (vm_trailing_zeros || vr_trailing_zeros) {
        output = exact_bound_digits(vr, vp, vm, vm_trailing_zeros, vr_trailing_zeros, last_removed,
                                    accept_bounds, &removed);
    } else {
        while (vp / 10 > vm / 10) {
            last_removed = static_cast<uint8_t>(vr % 10);
            vr /= 10;
            vp /= 10;
            vm /= 10;
            ++removed;
        }
        output = vr + ((vr == vm || last_removed >= 5) ? 1 : 0);
    }
    return Decimal{output, e10 + removed};
}

constexpr std::array<char, 200> make_digit_pairs()
{
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[2 * i] = static_cast<char>('0' + i / 10);
        t[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return t;
}
constexpr std::array<char, 200> kDigitPairs = make_digit_pairs();

int32_t decimal_length(uint64_t v)
{
    int32_t n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

/* "-d.dddE+xx": the digits two at a time from the right, the first one
   alone before the decimal character. */
int32_t write_scientific(bool negative, Decimal d, char decimal_char, char* buf)
{
    int32_t pos = 0;
    if (negative) {
        buf[pos++] = '-';
    }
    const int32_t olength = decimal_length(d.mantissa);
    uint64_t out = d.mantissa;
    /* Digits go to buf[pos + 2 .. pos + olength], the first to buf[pos]. */
    int32_t i = olength - 1;
    while (i >= 2) {
        const auto c = static_cast<uint32_t>(out % 100);
        out /= 100;
        std::memcpy(buf + pos + i, kDigitPairs.data() + 2 * c, 2);
        i -= 2;
    }
    if (i == 1) {
        buf[pos + 1 + 1] = static_cast<char>('0' + out % 10);
        out /= 10;
    }
    buf[pos] = static_cast<char>('0' + out);
    if (olength > 1) {
        buf[pos + 1] = decimal_char;
        pos += olength + 1;
    } else {
        pos += 1;
    }
    int32_t exp = d.exponent + olength - 1;
    buf[pos++] = 'E';
    if (exp < 0) {
        buf[pos++] = '-';
        exp = -exp;
    } else {
        buf[pos++] = '+';
    }
    if (exp >= 100) {
        buf[pos++] = static_cast<char>('0' + exp / 100);
        exp %= 100;
    }
    std::memcpy(buf + pos, kDigitPairs.data() + 2 * exp, 2);
    pos += 2;
    buf[pos] = '\0';
    return pos;
}

int32_t copy_text(char* buf, const char* text)
{
    const auto n = static_cast<int32_t>(std::strlen(text));
    std::memcpy(buf, text, static_cast<size_t>(n) + 1);
    return n;
}

/* Special words of the shortest form; -1 for a finite non-zero value. */
int32_t shortest_special(bool negative, bool exp_all_ones, bool mantissa_zero, bool zero,
                         char* buf)
{
    if (exp_all_ones) {
        return copy_text(buf, !mantissa_zero ? "NaN" : (negative ? "-Inf" : "Inf"));
    }
    if (zero) {
        return copy_text(buf, negative ? "-0" : "0");
    }
    return -1;
}

inline bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

/* Powers of ten that a double holds exactly. */
constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

/* Significant digits past which the mantissa alone leaves the double range
   (10^309), and the digits of the first integer that rounds to infinity,
   2^1024 - 2^970, which a mantissa of exactly 309 digits is held against. */
constexpr int32_t kMantissaMaxDigits = 309;
constexpr char kMantissaOverflow[] =
    "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977"
    "587207096330286416692887910946555547851940402630657488671505820681908902000708383676273854845"
    "817711531764475730270069855571366959622842914819860834936475292719074168444365510704342711559"
    "699508093042880177904174497792";
static_assert(sizeof kMantissaOverflow - 1 == kMantissaMaxDigits, "digits of 2^1024 - 2^970");

/* The digits of a number text as read: its significant digits (leading
   zeros dropped) and the power of ten of the last of them. */
struct DecimalDigits {
    char digits[kMantissaMaxDigits + 1];
    int32_t count = 0;
    int64_t exponent = 0;
    bool negative = false;
};

/* The value of the digits, correctly rounded. Up to 15 digits with a power
   of ten a double holds, one multiplication or division rounds once and is
   exact; everything else is handed as "DIGITSeEXP" to from_chars, which
   rounds correctly and does not depend on the locale. */
double digits_to_double(const DecimalDigits& d)
{
    int32_t n = d.count;
    int64_t e = d.exponent;
    while (n > 0 && d.digits[n - 1] == '0') {
        --n;
        ++e;
    }
    if (n == 0) {
        return d.negative ? -0.0 : 0.0;
    }
    double v = 0;
    if (n <= 15 && e >= -22 && e <= 22) {
        uint64_t m = 0;
        for (int32_t i = 0; i < n; ++i) {
            m = m * 10 + static_cast<uint64_t>(d.digits[i] - '0');
        }
        v = static_cast<double>(m);
        v = e < 0 ? v / kExactPow10[-e] : v * kExactPow10[e];
        return d.negative ? -v : v;
    }
    /* Far outside the range the answer is plain; this also keeps the
       exponent text short. */
    const int64_t point = e + n; /* value = 0.DIGITS x 10^point */
    if (point > 310) {
        v = std::numeric_limits<double>::infinity();
    } else if (point < -330) {
        v = 0.0;
    } else {
        char text[kMantissaMaxDigits + 16];
        std::memcpy(text, d.digits, static_cast<size_t>(n));
        const std::to_chars_result w =
            std::to_chars(text + n + 1, text + sizeof text, static_cast<int32_t>(e));
        text[n] = 'e';
        const std::from_chars_result r = std::from_chars(text, w.ptr, v);
        if (r.ec == std::errc::result_out_of_range) {
            v = point > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        }
    }
    return d.negative ? -v : v;
}

} // namespace

/* ---- compact text ---- */

int32_t zq_dou2char_with_nls(int32_t is_double, char decimal_char, char* buf, double value)
{
    if (value == 0.0) {
        return copy_text(buf, "0E0");
    }
    char text[ZQ_DOU2CHAR_BUF_SIZE + 16];
    if (std::isnan(value) || std::isinf(value)) {
        std::snprintf(text, sizeof text, is_double != 0 ? "%1.15f" : "%1.7f", value);
        return copy_text(buf, text);
    }
    std::snprintf(text, sizeof text, is_double != 0 ? "%1.15E" : "%1.7E", value);
    char* e = std::strchr(text, 'E');
    /* Mantissa without trailing zeros, and without the point when no
       fraction digit is left. */
    char* end = e;
    while (end[-1] == '0') {
        --end;
    }
    if (end[-1] == '.') {
        --end;
    }
    int32_t n = static_cast<int32_t>(end - text);
    std::memcpy(buf, text, static_cast<size_t>(n));
    buf[n++] = 'E';
    const char* x = e + 1;
    if (*x == '-') {
        buf[n++] = '-';
    }
    if (*x == '+' || *x == '-') {
        ++x;
    }
    while (*x == '0' && x[1] != '\0') {
        ++x;
    }
    while (*x != '\0') {
        buf[n++] = *x++;
    }
    buf[n] = '\0';
    num_str_replace_decimal_char(buf, decimal_char);
    return n;
}

int32_t zq_dou2char(int32_t is_double, char* buf, double value)
{
    return zq_dou2char_with_nls(is_double, '.', buf, value);
}

/* ---- parsing ---- */

int32_t zq_double_from_char_with_nls(const char* text, uint32_t length, double* out,
                                     int32_t check, char decimal_char)
{
    uint32_t pos = 0;
    while (pos < length && is_blank(text[pos])) {
        ++pos;
    }
    uint32_t end = length;
    while (end > pos && is_blank(text[end - 1])) {
        --end;
    }
    if (pos == end) {
        *out = 0.0;
        return ZQERR_TRY_CONVERT_EMPTY_STRING;
    }
    DecimalDigits d;
    if (text[pos] == '+' || text[pos] == '-') {
        d.negative = text[pos] == '-';
        ++pos;
        if (pos == end) {
            return ZQERR_INVALID_NUMBER;
        }
    }
    const uint32_t first = pos;
    if (text[pos] == decimal_char && pos + 1 < end && (text[pos + 1] == 'e' || text[pos + 1] == 'E')) {
        return ZQERR_INVALID_NUMBER;
    }
    /* Kept in a register, not in the record, while the digits are read. */
    int32_t count = 0;
    int64_t fraction_digits = 0;
    int32_t exponent = 0;
    bool exp_negative = false;
    bool seen_point = false;
    bool in_exponent = false;
    for (; pos < end; ++pos) {
        const char c = text[pos];
        if (c >= '0' && c <= '9') {
            if (in_exponent) {
                exponent = exponent * 10 + (c - '0');
                if (exponent > 1000) {
                    return ZQERR_INVALID_NUMBER;
                }
                continue;
            }
            if (seen_point) {
                ++fraction_digits;
            }
            if (count == 0 && c == '0') {
                continue;
            }
            /* A mantissa whose digits, read as an integer, leave the double
               range is refused where it does, whatever follows. */
            if (count == kMantissaMaxDigits) {
                return ZQERR_DATA_OVERFLOW;
            }
            d.digits[count++] = c;
            if (count == kMantissaMaxDigits &&
                std::memcmp(d.digits, kMantissaOverflow, kMantissaMaxDigits) >= 0) {
                return ZQERR_DATA_OVERFLOW;
            }
        } else if (c == decimal_char) {
            if (seen_point || in_exponent) {
                return ZQERR_INVALID_NUMBER;
            }
            seen_point = true;
        } else if (c == 'e' || c == 'E') {
            if (pos == first || pos + 1 == end || in_exponent) {
                return ZQERR_INVALID_NUMBER;
            }
            in_exponent = true;
        } else if (c == '+' || c == '-') {
            if (!in_exponent) {
                return ZQERR_INVALID_NUMBER;
            }
            exp_negative = exp_negative || c == '-';
        } else if (is_blank(c)) {
            /* Trailing blanks were cut off above: a blank here has text after it. */
            return ZQERR_INVALID_NUMBER;
        } else if (c == '\0') {
            break;
        } else {
            return ZQERR_INVALID_NUMBER;
        }
    }
    d.count = count;
    d.exponent = (exp_negative ? -exponent : exponent) - fraction_digits;
    const double m = digits_to_double(d);
    *out = m;
    if (std::isinf(m) && check == 1) {
        return ZQERR_DATA_OVERFLOW;
    }
    return 0;
}

int32_t zq_double_from_char(const char* text, uint32_t length, double* out, int32_t check)
{
    return zq_double_from_char_with_nls(text, length, out, check, '.');
}

/* ---- special values ---- */

int32_t zq_double_special_from_str(int32_t enabled, const char* text, uint32_t length,
                                   double* out)
{
    if (enabled == 0) {
        return ZQ_DOUBLE_NOT_SPECIAL;
    }
    struct Word {
        const char* text;
        uint32_t length;
        double value;
    };
    const Word words[] = {
        {"inf", 3, std::numeric_limits<double>::infinity()},
        {"nan", 3, std::numeric_limits<double>::quiet_NaN()},
        {"infinity", 8, std::numeric_limits<double>::infinity()},
        {"-inf", 4, -std::numeric_limits<double>::infinity()},
        {"-infinity", 9, -std::numeric_limits<double>::infinity()},
    };
    for (const Word& w : words) {
        if (w.length == length && strncasecmp(text, w.text, length) == 0) {
            if (std::isnan(w.value)) {
                const uint64_t bits = 0x7FF8000000000000ull;
                std::memcpy(out, &bits, sizeof bits);
            } else {
                *out = w.value;
            }
            return 0;
        }
    }
    return ZQ_DOUBLE_NOT_SPECIAL;
}

int32_t zq_double_special_to_str(int32_t enabled, char* buf, uint32_t* out_len, double value)
{
    if (enabled == 0 || std::isfinite(value)) {
        return ZQ_DOUBLE_NOT_SPECIAL;
    }
    const char* word = std::isnan(value) ? "Nan" : (value > 0 ? "Inf" : "-Inf");
    const int32_t n = copy_text(buf, word);
    if (out_len != nullptr) {
        *out_len = static_cast<uint32_t>(n);
    }
    return 0;
}

/* ---- shortest text ---- */

int32_t zq_double_to_shortest_decimal_buf(char decimal_char, char* buf, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const uint64_t ieee_mantissa = bits & ((1ull << 52) - 1);
    const auto ieee_exponent = static_cast<uint32_t>((bits >> 52) & 0x7FF);
    const int32_t special = shortest_special(negative, ieee_exponent == 0x7FF, ieee_mantissa == 0,
                                             ieee_exponent == 0 && ieee_mantissa == 0, buf);
    if (special >= 0) {
        return special;
    }
    Decimal d;
    if (!small_int(ieee_mantissa, ieee_exponent, &d)) {
        d = double_digits(ieee_mantissa, ieee_exponent);
    }
    return write_scientific(negative, d, decimal_char, buf);
}

int32_t zq_float_to_shortest_decimal_buf(char decimal_char, char* buf, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 31) != 0;
    const uint32_t ieee_mantissa = bits & ((1u << 23) - 1);
    const uint32_t ieee_exponent = (bits >> 23) & 0xFF;
    const int32_t special = shortest_special(negative, ieee_exponent == 0xFF, ieee_mantissa == 0,
                                             ieee_exponent == 0 && ieee_mantissa == 0, buf);
    if (special >= 0) {
        return special;
    }
    return write_scientific(negative, float_digits(ieee_mantissa, ieee_exponent), decimal_char,
                            buf);
}

/* ---- double to integer ---- */

int32_t dou2int64(int32_t round, int64_t* out, double value)
{
    *out = 0;
    if (!std::isfinite(value)) {
        return ZQERR_DATA_OVERFLOW;
    }
    double t = std::trunc(value);
    /* value - t is exact: both lie within one unit of the same binade. */
    if (round == 1 && std::fabs(value - t) >= 0.5) {
        t += value < 0 ? -1.0 : 1.0;
    }
    constexpr double kTwo63 = 9223372036854775808.0;
    if (t >= kTwo63 || t < -kTwo63) {
        return ZQERR_DATA_OVERFLOW;
    }
    *out = static_cast<int64_t>(t);
    return 0;
}
