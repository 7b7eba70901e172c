/* CRC kernels for AArch64 processors with the CRC32 extension: 64 bytes a
   loop pass as eight chained crc32x / crc32cx instructions, then one 4-, one
   2- and one 1-byte step. The big-endian kernels feed each 4-byte group as a
   word assembled big-endian. Chosen when the kernel reports the extension. */
#include "base/checksum.h"

#if defined(__aarch64__)

#include <arm_acle.h>
#include <asm/hwcap.h>
#include <sys/auxv.h>

#include <bit>
#include <cstring>

namespace ziz::crc {
namespace {

#pragma GCC push_options
#pragma GCC target("+crc")

// Crc32Ops and Crc32cOps offer the same four members, so crc_words is written once and the
// polynomial is fixed at compile time.
struct Crc32Ops {
    static uint32_t d(uint32_t c, uint64_t v) { return __crc32d(c, v); }
    static uint32_t w(uint32_t c, uint32_t v) { return __crc32w(c, v); }
    static uint32_t h(uint32_t c, uint16_t v) { return __crc32h(c, v); }
    static uint32_t b(uint32_t c, uint8_t v) { return __crc32b(c, v); }
};

struct Crc32cOps {
    static uint32_t d(uint32_t c, uint64_t v) { return __crc32cd(c, v); }
    static uint32_t w(uint32_t c, uint32_t v) { return __crc32cw(c, v); }
    static uint32_t h(uint32_t c, uint16_t v) { return __crc32ch(c, v); }
    static uint32_t b(uint32_t c, uint8_t v) { return __crc32cb(c, v); }
};

template <bool BE>
inline uint64_t word64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    // The instructions take the low byte first. For bytes 01 to 08 the swap gives
    // 0x0102030405060708 and the rotation 0x0506070801020304, so the CRC sees 04 03 02 01 08 07 06
    // 05: each group reversed, the groups in order.
    return BE ? std::rotr(__builtin_bswap64(v), 32) : v;
}

// The register goes in and comes out without inversion, so a block can continue from the previous
// result. With BE a split must fall on a multiple of 4 bytes, or the groups shift.
template <class Ops, bool BE>
uint32_t crc_words(uint32_t c, const uint8_t* p, size_t n)
{
    for (; n >= 64; p += 64, n -= 64) {
        c = Ops::d(c, word64<BE>(p));
        c = Ops::d(c, word64<BE>(p + 8));
        c = Ops::d(c, word64<BE>(p + 16));
        c = Ops::d(c, word64<BE>(p + 24));
        c = Ops::d(c, word64<BE>(p + 32));
        c = Ops::d(c, word64<BE>(p + 40));
        c = Ops::d(c, word64<BE>(p + 48));
        c = Ops::d(c, word64<BE>(p + 56));
    }
    for (; n >= 8; p += 8, n -= 8) {
        c = Ops::d(c, word64<BE>(p));
    }
    // At most 7 bytes are left, so each step below runs at most once; 7 takes all three.
    if (n >= 4) {
        uint32_t w;
        std::memcpy(&w, p, sizeof w);
        c = Ops::w(c, BE ? __builtin_bswap32(w) : w);
        p += 4;
        n -= 4;
    }
    if (n >= 2) {
        c = Ops::h(c, BE ? static_cast<uint16_t>(p[0] << 8 | p[1])
                         : static_cast<uint16_t>(p[1] << 8 | p[0]));
        p += 2;
        n -= 2;
    }
    if (n == 1) {
        c = Ops::b(c, p[0]);
    }
    return c;
}

#pragma GCC pop_options

} // namespace

void select_instruction_kernels(Kernels& kernels)
{
    // Without the extension these instructions would be illegal, so the kernels already in the
    // table stay; otherwise all four and the name change together.
    if ((getauxval(AT_HWCAP) & HWCAP_CRC32) == 0) {
        return;
    }
    kernels.crc32 = crc_words<Crc32Ops, false>;
    kernels.crc32c = crc_words<Crc32cOps, false>;
    kernels.crc32_be = crc_words<Crc32Ops, true>;
    kernels.crc32c_be = crc_words<Crc32cOps, true>;
    kernels.name = "armv8-crc";
}

} // namespace ziz::crc

#endif
