/* Checksums and hashes: the table forms of CRC-32 and CRC-32C (slicing-by-8
   over tables computed from the polynomials at compile time), the variants
   for self-checksummed and big-endian blocks built on any kernel, the choice
   of the instruction kernels, and the folds and MurmurHash64A. */
#include "base/checksum.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace ziz::crc {
namespace {

using Table = std::array<std::array<uint32_t, 256>, 8>;

/* Entry i of table k is the register after byte i and k zero bytes. */
constexpr Table make_tables(uint32_t poly)
{
    Table t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int b = 0; b < 8; ++b) {
            r = (r >> 1) ^ ((r & 1u) != 0 ? poly : 0u);
        }
        t[0][i] = r;
    }
    for (size_t k = 1; k < 8; ++k) {
        for (size_t i = 0; i < 256; ++i) {
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
        }
    }
    return t;
}

constexpr Table kCrc32Tables = make_tables(0xEDB88320u);
constexpr Table kCrc32cTables = make_tables(0x82F63B78u);

static_assert(kCrc32Tables[0][1] == 0x77073096u && kCrc32Tables[0][2] == 0xEE0E612Cu);
static_assert(kCrc32cTables[0][1] == 0xF26B8303u && kCrc32cTables[0][2] == 0xE13B70F7u);

inline uint64_t load_le64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) {
        v = __builtin_bswap64(v);
    }
    return v;
}

/* The eight bytes of v (first byte lowest) enter the register. */
inline uint32_t slice8(const Table& t, uint32_t reg, uint64_t v)
{
    v ^= reg;
    return t[7][v & 0xFF] ^ t[6][(v >> 8) & 0xFF] ^ t[5][(v >> 16) & 0xFF] ^
           t[4][(v >> 24) & 0xFF] ^ t[3][(v >> 32) & 0xFF] ^ t[2][(v >> 40) & 0xFF] ^
           t[1][(v >> 48) & 0xFF] ^ t[0][v >> 56];
}

inline uint32_t byte_step(const Table& t, uint32_t reg, uint8_t b)
{
    return (reg >> 8) ^ t[0][(reg ^ b) & 0xFF];
}

template <const Table& T>
uint32_t table_update(uint32_t reg, const uint8_t* p, size_t n)
{
    for (; n >= 8; p += 8, n -= 8) {
        reg = slice8(T, reg, load_le64(p));
    }
    for (; n > 0; ++p, --n) {
        reg = byte_step(T, reg, *p);
    }
    return reg;
}

/* Each 4-byte group enters in reverse order: bytes 3 2 1 0 7 6 5 4 of every
   8; a tail of 2 bytes as 1 0, of 3 as 1 0 2, of 1 as it is. */
template <const Table& T>
uint32_t table_update_be(uint32_t reg, const uint8_t* p, size_t n)
{
    for (; n >= 8; p += 8, n -= 8) {
        reg = slice8(T, reg, std::rotr(__builtin_bswap64(load_le64(p)), 32));
    }
    if (n >= 4) {
        for (int i = 3; i >= 0; --i) {
            reg = byte_step(T, reg, p[i]);
        }
        p += 4;
        n -= 4;
    }
    if (n >= 2) {
        reg = byte_step(T, reg, p[1]);
        reg = byte_step(T, reg, p[0]);
        p += 2;
        n -= 2;
    }
    if (n == 1) {
        reg = byte_step(T, reg, p[0]);
    }
    return reg;
}

constexpr Kernels kTableKernels = {
    table_update<kCrc32Tables>,    table_update<kCrc32cTables>,
    table_update_be<kCrc32Tables>, table_update_be<kCrc32cTables>,
    "table",
};

const uint8_t* bytes(const void* data)
{
    return static_cast<const uint8_t*>(data);
}

uint32_t whole(Kernel k, const void* data, uint32_t length)
{
    return ~k(0xFFFFFFFFu, bytes(data), length);
}

/* A block with its own checksum field at `offset`: the field's bytes enter
   as zeros, or are left out. The 8 bytes from the 4-byte group that holds
   the field's start go through a small copy, so that the big-endian kernels
   still see whole groups and any offset gives the meaning of a copy of the
   block with the field zeroed or cut out; a field that runs past the end
   covers only the bytes that exist. */
uint32_t with_field(Kernel k, const void* data, uint32_t length, uint32_t offset, bool leave_out)
{
    const uint8_t* p = bytes(data);
    if (offset >= length) {
        return whole(k, data, length);
    }
    const size_t start = offset & ~size_t{3};
    const size_t end = std::min<size_t>(start + 8, length);
    const size_t field_end = size_t{offset} + 4;
    uint32_t reg = k(0xFFFFFFFFu, p, start);
    uint8_t patch[8];
    size_t m = 0;
    for (size_t i = start; i < end; ++i) {
        if (i < offset || i >= field_end) {
            patch[m++] = p[i];
        } else if (!leave_out) {
            patch[m++] = 0;
        }
    }
    reg = k(reg, patch, m);
    if (end < length) {
        reg = k(reg, p + end, length - end);
    }
    return ~reg;
}

} // namespace

const Kernels& table_kernels()
{
    return kTableKernels;
}

const Kernels& active_kernels()
{
    static const Kernels chosen = [] {
        Kernels k = kTableKernels;
        select_instruction_kernels(k);
        return k;
    }();
    return chosen;
}

uint32_t table_entry(int poly, unsigned k, unsigned i)
{
    const Table& t = poly == 0 ? kCrc32Tables : kCrc32cTables;
    return t[k % 8][i % 256];
}

#if !defined(__x86_64__) && !defined(__aarch64__)
void select_instruction_kernels(Kernels&)
{
}
#endif

} // namespace ziz::crc

using ziz::crc::active_kernels;
using ziz::crc::table_kernels;
using ziz::crc::whole;
using ziz::crc::with_field;

extern "C" {

uint32_t utl_calc_crc32(const void* data, uint32_t length)
{
    return whole(active_kernels().crc32, data, length);
}

uint32_t utl_calc_crc32_soft(const void* data, uint32_t length)
{
    return whole(table_kernels().crc32, data, length);
}

uint32_t utl_calc_crc32_general(const void* data, uint32_t length)
{
    return whole(table_kernels().crc32, data, length);
}

uint32_t utl_calc_crc32c_fast(const void* data, uint32_t length)
{
    return whole(active_kernels().crc32c, data, length);
}

uint32_t utl_calc_crc32c_soft(const void* data, uint32_t length)
{
    return whole(table_kernels().crc32c, data, length);
}

uint32_t utl_calc_crc32_ex(const void* data, uint32_t length, uint32_t offset)
{
    return with_field(active_kernels().crc32, data, length, offset, false);
}

uint32_t utl_calc_crc32_soft_ex(const void* data, uint32_t length, uint32_t offset)
{
    return with_field(table_kernels().crc32, data, length, offset, false);
}

uint32_t utl_calc_crc32c_fast_ex(const void* data, uint32_t length, uint32_t offset, int32_t skip)
{
    return with_field(active_kernels().crc32c, data, length, offset, skip != 0);
}

uint32_t utl_calc_crc32c_soft_ex(const void* data, uint32_t length, uint32_t offset, int32_t skip)
{
    return with_field(table_kernels().crc32c, data, length, offset, skip != 0);
}

uint32_t utl_calc_crc32_bEndian(const void* data, uint32_t length)
{
    return whole(active_kernels().crc32_be, data, length);
}

uint32_t utl_calc_crc32_soft_bEndian(const void* data, uint32_t length)
{
    return whole(table_kernels().crc32_be, data, length);
}

uint32_t utl_calc_crc32c_fast_bEndian(const void* data, uint32_t length)
{
    return whole(active_kernels().crc32c_be, data, length);
}

uint32_t utl_calc_crc32c_soft_bEndian(const void* data, uint32_t length)
{
    return whole(table_kernels().crc32c_be, data, length);
}

uint32_t utl_calc_crc32_ex_bEndian(const void* data, uint32_t length, uint32_t offset)
{
    return with_field(active_kernels().crc32_be, data, length, offset, false);
}

uint32_t utl_calc_crc32_soft_ex_bEndian(const void* data, uint32_t length, uint32_t offset)
{
    return with_field(table_kernels().crc32_be, data, length, offset, false);
}

uint32_t utl_calc_crc32c_fast_ex_bEndian(const void* data, uint32_t length, uint32_t offset,
                                         int32_t skip)
{
    return with_field(active_kernels().crc32c_be, data, length, offset, skip != 0);
}

uint32_t utl_calc_crc32c_soft_ex_bEndian(const void* data, uint32_t length, uint32_t offset,
                                         int32_t skip)
{
    return with_field(table_kernels().crc32c_be, data, length, offset, skip != 0);
}

/* Any kernel gives the table form's result; the fastest one is used. */
uint32_t utl_calc_crc32_with_crc(const void* data, uint32_t length, uint32_t previous)
{
    return ~active_kernels().crc32(previous, static_cast<const uint8_t*>(data), length);
}

uint32_t utl_hash_get_bkdr_fold(const char* text, uint32_t length)
{
    constexpr uint32_t kCounted = 10000;
    if (length == 0) {
        return 0;
    }
    const uint32_t n = std::min(length, kCounted);
    /* Bytes are signed, as on the hosts whose folds are stored. */
    auto value = [text](uint32_t i) {
        return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(text[i])));
    };
    uint32_t h = value(0);
    for (uint32_t i = 1; i < n; ++i) {
        h = h * 65599u + value(i) + (i % 131u);
    }
    return h;
}

uint64_t utl_get_int64_fold(uint64_t value)
{
    return value;
}

uint32_t utl_calc_hash_fold(uint32_t a, uint32_t x, uint32_t b, uint32_t y)
{
    return ziz::crc::table_entry(0, a % 8, x % 255 + 1) +
           ziz::crc::table_entry(1, b % 8, y % 255 + 1);
}

uint64_t utl_murmurhash64a(const void* data, uint32_t length, uint32_t seed)
{
    constexpr uint64_t m = 0xC6A4A7935BD1E995ull;
    constexpr int r = 47;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint64_t h = uint64_t{seed} ^ (uint64_t{length} * m);
    const uint8_t* const end = p + (length & ~7u);
    for (; p != end; p += 8) {
        uint64_t k = ziz::crc::load_le64(p);
        k *= m;
        k ^= k >> r;
        k *= m;
        h ^= k;
        h *= m;
    }
    const uint32_t tail = length & 7u;
    if (tail != 0) {
        for (uint32_t i = tail; i-- > 0;) {
            h ^= uint64_t{p[i]} << (8 * i);
        }
        h *= m;
    }
    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
}

char* utl_murmurhash_to_base32(uint64_t hash, char* buffer)
{
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
    for (int k = 0; k < 13; ++k) {
        buffer[k] = kAlphabet[(hash >> (5 * k)) & 31u];
    }
    buffer[13] = '\0';
    return buffer;
}

void utl_do_nbytes_xor(const void* a, const void* b, uint8_t count, void* destination)
{
    const uint8_t* pa = static_cast<const uint8_t*>(a);
    const uint8_t* pb = static_cast<const uint8_t*>(b);
    uint8_t* out = static_cast<uint8_t*>(destination);
    for (unsigned i = 0; i < count; ++i) {
        out[i] = static_cast<uint8_t>(pa[i] ^ pb[i]);
    }
}

} // extern "C"
