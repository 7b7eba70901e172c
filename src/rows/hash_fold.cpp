/* The fold kernels and the folds of strings and fixed-size elements in
   both families. Nothing here allocates or fails; every step wraps on 32
   bits. The classic kernel samples strings above 64 bytes from the middle
   outward so that a fold costs a bounded number of rounds. */
#include "rows/hash_fold.h"

#include <cstring>

#include "scalar/xdec.h"
#include "scalar/zqtime.h"
#include "scalar/zqtime_rec.h"

namespace {

using ziz_fold::kFnvPrime;

inline uint32_t case_map(uint8_t c)
{
    // The shift takes in every byte above 0x60, not only letters: 'a' (0x61) becomes 0x41, but '{'
    // (0x7B) also becomes 0x5B. Bytes merged this way only share a fold; the key compare still
    // decides.
    return c > 0x60 ? c - 32u : c;
}

inline uint32_t signed_byte(uint8_t c)
{
    // Bytes from 0x80 up are sign-extended, 0x80 giving 0xFFFFFF80, and so mix differently from
    // their unsigned value. Changing this would change the folds of such strings.
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
}

inline uint32_t plain_byte(uint8_t c)
{
    return c;
}

inline uint32_t load16(const uint8_t* p)
{
    // Built byte by byte, so neither the pointer's alignment nor the host's byte order matters.
    return p[0] | static_cast<uint32_t>(p[1]) << 8;
}

inline uint32_t load32(const uint8_t* p)
{
    return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

/* One running classic mixing step. */
struct Mix {
    uint32_t h = 1;
    uint32_t k = 4;
    void feed(uint32_t c)
    {
        // From the start values, byte 0x41 gives 256 + (1 + 4) * 65 = 581, and 1 ^ 581 = 580. The
        // growing k makes the position of a byte count.
        h ^= (h << 8) + ((h & 63) + k) * c;
        k += 3;
    }
};

template <uint32_t (*Map)(uint8_t)>
uint32_t mix_all(const uint8_t* s, uint32_t n)
{
    Mix m;
    for (uint32_t i = 0; i < n; ++i)
        m.feed(Map(s[i]));
    return m.h;
}

template <uint32_t (*Map)(uint8_t)>
uint32_t mix_sampled(const uint8_t* s, uint32_t n)
{
    uint32_t step = n >> 6;
    if (step == 0)
        step = 1;
    // For n = 200 the step is 3, q is 8 / 3 = 2, there are 33 rounds and mid is 100: the lower
    // index runs from 99 down to 3, the upper from 100 up to 196, both inside the string. At most
    // 63 rounds are made, for lengths just below 128.
    const uint32_t q = (n & 63) / step;
    const uint32_t rounds = (q >> 1) + 32;
    const uint32_t mid = n >> 1;
    Mix m;
    for (uint32_t i = 0; i < rounds; ++i) {
        // The lower byte goes in before the upper one; the mix depends on order, so swapping the
        // two lines changes the fold.
        m.feed(Map(s[mid - 1 - i * step]));
        m.feed(Map(s[mid + i * step]));
    }
    return m.h;
}

template <uint32_t (*Map)(uint8_t)>
uint32_t fnv_loop(const uint8_t* s, uint32_t n)
{
    if constexpr (Map == plain_byte)
        return ziz_fold::fnv1a(s, n, 0);
    // With a basis of 0, leading bytes that map to 0 leave h at 0.
    uint32_t h = 0;
    for (uint32_t i = 0; i < n; ++i)
        h = (h ^ Map(s[i])) * kFnvPrime;
    return h;
}

inline uint32_t trim_blanks(const uint8_t* s, uint32_t n)
{
    while (n > 0 && s[n - 1] == 0x20)
        --n;
    return n;
}

inline bool double_is_zero(const uint8_t* e)
{
    uint64_t bits;
    std::memcpy(&bits, e, 8);
    // The shift drops the sign bit, so 0.0 and -0.0 both pass. They compare equal and therefore
    // must share a fold.
    return (bits << 1) == 0;
}

}  // namespace

uint32_t bfd_varlen_low_cs_max(const uint8_t* bytes, uint32_t length)
{
    return mix_sampled<signed_byte>(bytes, length);
}

uint32_t bfd_varlen_low_ncs_max(const uint8_t* bytes, uint32_t length)
{
    return mix_sampled<case_map>(bytes, length);
}

uint32_t hc_get_varlen_fold_cs_low(const uint8_t* bytes, uint32_t length)
{
    if (length == 0)
        return 1;
    // Two bytes are packed, not mixed: "AB" folds to 0x4241.
    if (length == 2)
        return load16(bytes);
    if (length > 64)
        return bfd_varlen_low_cs_max(bytes, length);
    return mix_all<signed_byte>(bytes, length);
}

uint32_t hc_get_varlen_fold_ncs_low(const uint8_t* bytes, uint32_t length)
{
    if (length == 0)
        return 1;
    if (length == 1)
        return case_map(bytes[0]);
    if (length == 2)
        return case_map(bytes[0]) + (case_map(bytes[1]) << 8);
    if (length > 64)
        return bfd_varlen_low_ncs_max(bytes, length);
    return mix_all<case_map>(bytes, length);
}

uint32_t bfd_varlen_low_cs_for_zqhash2(const uint8_t* bytes, uint32_t length)
{
    if (bytes == nullptr || length == 0)
        return 0;
    if (length == 1)
        return bytes[0];
    const uint32_t n = trim_blanks(bytes, length);
    if (n == 0)
        return 0;
    if (n == 2)
        return load16(bytes);
    return fnv_loop<plain_byte>(bytes, n);
}

uint32_t bfd_varlen_low_ncs_for_zqhash2(const uint8_t* bytes, uint32_t length)
{
    if (bytes == nullptr || length == 0)
        return 0;
    // Trimming comes before the length rules, so "a", "A" and "A  " all fold to 0x41.
    const uint32_t n = trim_blanks(bytes, length);
    if (n == 0)
        return 0;
    if (n == 1)
        return case_map(bytes[0]);
    if (n == 2)
        return case_map(bytes[0]) + (case_map(bytes[1]) << 8);
    return fnv_loop<case_map>(bytes, n);
}

uint32_t bfd_calc_dec_fold_single(const xdec* value)
{
    const uint32_t len = value->len;
    if (len <= 1)
        return 0;
    // Digit bytes only: the exponent byte stays out, so values apart by a
    // power of 100 share a fold (their compare still tells them apart).
    const uint32_t digits = len - 1 > XDEC_REC_MAX_LEN - 1 ? XDEC_REC_MAX_LEN - 1 : len - 1;
    const uint8_t* d = value->value + 1;
    uint32_t sum = 0;
    // Digits are summed in little-endian groups of four, a short last group being filled with
    // zeros: digit bytes 1, 2, 3, 4, 5 give 0x04030201 + 0x05 = 0x04030206.
    for (uint32_t at = 0; at < digits; at += 4) {
        uint32_t group = 0;
        for (uint32_t j = 0; j < 4 && at + j < digits; ++j)
            group |= static_cast<uint32_t>(d[at + j]) << (8 * j);
        sum += group;
    }
    return sum;
}

uint32_t bfd_calc_rowid_fold_single(const void* rowid)
{
    // Only bytes 8 to 11 of the element count; ROWIDs that differ elsewhere share a fold.
    return load32(static_cast<const uint8_t*>(rowid) + 8);
}

namespace ziz_fold {

uint32_t str_cs(const uint8_t* bytes, uint32_t length)
{
    if (bytes == nullptr || length == 0)
        return 0;
    if (length == 1)
        return bytes[0];
    return hc_get_varlen_fold_cs_low(bytes, trim_blanks(bytes, length));
}

uint32_t str_ncs(const uint8_t* bytes, uint32_t length)
{
    if (bytes == nullptr || length == 0)
        return 0;
    // A string of blanks only trims to length 0 and takes the kernel's 1, unlike null or empty
    // input, which gives 0 above.
    return hc_get_varlen_fold_ncs_low(bytes, trim_blanks(bytes, length));
}

uint32_t str_binary_mssql(const uint8_t* bytes, uint32_t length)
{
    if (bytes == nullptr || length == 0)
        return 0;
    if (length == 1)
        return bytes[0];
    uint32_t n = length;
    // Trailing zero bytes go as well as blanks, in any mixture.
    while (n > 0 && (bytes[n - 1] == 0x20 || bytes[n - 1] == 0))
        --n;
    return hc_get_varlen_fold_cs_low(bytes, n);
}

uint32_t blank_classic(const uint8_t* bytes, uint32_t length, bool ncs)
{
    return ncs ? hc_get_varlen_fold_ncs_low(bytes, length) : hc_get_varlen_fold_cs_low(bytes, length);
}

uint32_t blank_fnv(const uint8_t* bytes, uint32_t length, bool ncs)
{
    if (length == 2)
        return ncs ? case_map(bytes[0]) + (case_map(bytes[1]) << 8) : load16(bytes);
    return ncs ? fnv_loop<case_map>(bytes, length) : fnv_loop<plain_byte>(bytes, length);
}

uint32_t le32(const uint8_t* element)
{
    return load32(element);
}

uint32_t double8(const uint8_t* element)
{
    if (double_is_zero(element))
        return 0;
    // The halves are added with wraparound: 1.0 has a low half of 0 and a high half of 0x3FF00000,
    // which is then the fold.
    return load32(element) + load32(element + 4);
}

uint32_t double6(const uint8_t* element)
{
    if (double_is_zero(element))
        return 0;
    // Bytes 0 and 1 stay out of the sum, though the zero test above still reads all eight.
    return load16(element + 2) + load32(element + 4);
}

uint32_t date(const uint8_t* t)
{
    const uint32_t day = t[3];
    // With t[3] = 5, t[2] = 3 and t[0] & 7 = 4 the parts are 5, 5 << 17, 3 << 22 and 4 << 26,
    // together 281673733.
    return day | day << 17 | static_cast<uint32_t>(t[2]) << 22 | (t[0] & 7u) << 26;
}

uint32_t time(const uint8_t* t)
{
    return load32(t + 4);
}

uint32_t timestamp(const uint8_t* t)
{
    const uint32_t day = t[3];
    // When bytes 4 to 7 are zero this equals the date fold of the same element. Of t[7] only the
    // low three bits survive the shift.
    return (t[6] + day) | static_cast<uint32_t>(t[5]) << 6 | static_cast<uint32_t>(t[4]) << 12 |
           day << 17 | static_cast<uint32_t>(t[2]) << 22 | (t[0] & 7u) << 26 |
           static_cast<uint32_t>(t[7]) << 29;
}

uint32_t ivym(const uint8_t* e)
{
    // The parts overlap and are merged by OR, so different intervals can share a fold.
    return load32(e + 4) | load32(e) << 4;
}

uint32_t ivdt(const uint8_t* e)
{
    return load32(e + 12) | load32(e + 8) << 6 | load32(e + 4) << 12 | load32(e) << 18;
}

uint32_t fnv1a(const uint8_t* bytes, uint32_t length, uint32_t basis)
{
    uint32_t h = basis;
    for (uint32_t i = 0; i < length; ++i)
        h = (h ^ bytes[i]) * kFnvPrime;
    return h;
}

uint32_t fnv_bytes(const uint8_t* bytes, uint32_t length)
{
    // Fixed-size elements pass through the string kernel too: trailing 0x20 bytes are dropped, and
    // a rest of two bytes is packed, not hashed. Calling fnv1a directly would give other values
    // for such elements.
    return bfd_varlen_low_cs_for_zqhash2(bytes, length);
}

uint32_t fnv_double(const uint8_t* element)
{
    static constexpr uint8_t kZero[8] = {};
    // The sign byte of -0.0 would otherwise reach the hash and part it from 0.0.
    return fnv_bytes(double_is_zero(element) ? kZero : element, 8);
}

uint32_t fnv_date(const uint8_t* t)
{
    return fnv_bytes(t, 4);
}

uint32_t fnv_time(const uint8_t* t)
{
    uint8_t org[ZQTIME_ORG_LEN];
    zqtime_to_org_fmt(reinterpret_cast<const zqtime*>(t), org);
    // These are the bytes fnv_timestamp folds, less the first four.
    return fnv_bytes(org + 4, 6);
}

uint32_t fnv_timestamp(const uint8_t* t)
{
    uint8_t org[ZQTIME_ORG_LEN];
    zqtime_to_org_fmt(reinterpret_cast<const zqtime*>(t), org);
    return fnv_bytes(org, 10);
}

uint32_t fnv_dec(const xdec* value)
{
    // The cap keeps the read within the longest record. Unlike the classic fold, this one includes
    // the leading exponent byte.
    const uint32_t len = value->len > XDEC_REC_MAX_LEN ? XDEC_REC_MAX_LEN : value->len;
    return fnv_bytes(value->value, len);
}

void rowid_be(const uint8_t* e, uint8_t be[12])
{
    // Three little-endian fields are reversed one by one: bytes 0-1, 4-7 and 8-13. Bytes 2-3 and
    // 14-15 are left out, so their content cannot affect the fold.
    be[0] = e[1];
    be[1] = e[0];
    for (int i = 0; i < 4; ++i)
        be[2 + i] = e[7 - i];
    for (int i = 0; i < 6; ++i)
        be[6 + i] = e[13 - i];
}

uint32_t fnv_rowid(const uint8_t* e)
{
    uint8_t be[12];
    rowid_be(e, be);
    return fnv_bytes(be, 12);
}

}  // namespace ziz_fold
