/* CRC-32 and CRC-32C in both forms against zlib, published vectors and a
   bit-at-a-time reference; the self-checksummed, big-endian and continued
   variants against copies of the block; the folds and MurmurHash64A against
   values computed independently. */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/checksum.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Both constants are in reflected form, with the highest power in the lowest bit, so they fit the
// right shift in bitwise_register. The unreflected spelling of CRC-32, 0x04C11DB7, would need a
// left shift.
constexpr uint32_t kPolyCrc32 = 0xEDB88320u;
constexpr uint32_t kPolyCrc32c = 0x82F63B78u;

/* One bit at a time, with no tables: the reference for both polynomials. */
uint32_t bitwise_register(uint32_t poly, uint32_t reg, const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        // The byte enters at the low end because the register shifts right. The eight steps below
        // then push exactly these bits out.
        reg ^= p[i];
        for (int b = 0; b < 8; ++b) {
            // The bit about to fall out decides whether the polynomial is folded in. A register of
            // 0x80 takes seven plain shifts down to 1, and the eighth step leaves the polynomial
            // itself.
            reg = (reg >> 1) ^ ((reg & 1u) != 0 ? poly : 0u);
        }
    }
    // The raw register comes back uncomplemented. bitwise_crc adds the usual start and final
    // inversion, while the table tests start from 0 and need the bare value.
    return reg;
}

uint32_t bitwise_crc(uint32_t poly, const Bytes& b)
{
    // Starting from all ones makes leading zero bytes count. An empty block gives ~0xFFFFFFFF,
    // which is 0, the value the empty-block checks expect.
    return ~bitwise_register(poly, 0xFFFFFFFFu, b.data(), b.size());
}

uint32_t zlib_crc(const uint8_t* p, size_t n)
{
    // zlib does both inversions itself, so 0 here means a fresh start, not a raw register of 0.
    return static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(n)));
}

Bytes random_bytes(size_t n, uint32_t seed)
{
    // The standard fixes the output of mt19937 for a given seed, so a failing length or offset
    // fails again on the next run.
    std::mt19937 gen(seed);
    Bytes b(n);
    for (uint8_t& x : b) {
        x = static_cast<uint8_t>(gen());
    }
    return b;
}

/* The byte order in which a big-endian reading takes the block. */
Bytes big_endian_order(const Bytes& b)
{
    Bytes out;
    size_t i = 0;
    // Each whole group of four is reversed. Comparing i + 4 with the size, instead of i with size
    // - 4, keeps blocks shorter than four from wrapping the unsigned subtraction.
    for (; i + 4 <= b.size(); i += 4) {
        out.insert(out.end(), {b[i + 3], b[i + 2], b[i + 1], b[i]});
    }
    // From 0 to 3 bytes remain, and 0 adds nothing. A tail of two is swapped; a tail of three
    // swaps its first two and keeps the third last, so 54 65 76 becomes 65 54 76.
    const size_t tail = b.size() - i;
    if (tail == 1) {
        out.push_back(b[i]);
    } else if (tail == 2) {
        out.insert(out.end(), {b[i + 1], b[i]});
    } else if (tail == 3) {
        out.insert(out.end(), {b[i + 1], b[i], b[i + 2]});
    }
    return out;
}

Bytes field_zeroed(Bytes b, size_t offset)
{
    // The field is clipped at the end of the block: with 27 bytes and offset 24, bytes 24 to 26
    // are cleared. An offset past the end changes nothing. The block came by value, so the
    // caller's copy stays as it was.
    for (size_t i = offset; i < offset + 4 && i < b.size(); ++i) {
        b[i] = 0;
    }
    return b;
}

Bytes field_removed(Bytes b, size_t offset)
{
    // An offset at or past the end removes nothing. Without the test, the first iterator could lie
    // beyond end(), which is undefined.
    if (offset < b.size()) {
        // The upper bound is clamped for a field that runs over the end: 33 bytes with offset 32
        // lose one byte, not four.
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(offset),
                b.begin() + static_cast<std::ptrdiff_t>(std::min(offset + 4, b.size())));
    }
    return b;
}

uint32_t len32(const Bytes& b)
{
    return static_cast<uint32_t>(b.size());
}

using Plain = uint32_t (*)(const void*, uint32_t);

// One row per function under test. poly selects the reference polynomial, and big_endian says that
// the expected CRC is taken over the block after big_endian_order.
struct PlainForm {
    const char* name;
    Plain fn;
    uint32_t poly;
    bool big_endian;
};

// The empty-block test walks every row; the reordering test picks the big-endian ones. A new
// function of this signature gets both checks by adding a row with the right polynomial and flag.
const PlainForm kPlainForms[] = {
    {"crc32", utl_calc_crc32, kPolyCrc32, false},
    {"crc32_soft", utl_calc_crc32_soft, kPolyCrc32, false},
    {"crc32_general", utl_calc_crc32_general, kPolyCrc32, false},
    {"crc32c_fast", utl_calc_crc32c_fast, kPolyCrc32c, false},
    {"crc32c_soft", utl_calc_crc32c_soft, kPolyCrc32c, false},
    {"crc32_bEndian", utl_calc_crc32_bEndian, kPolyCrc32, true},
    {"crc32_soft_bEndian", utl_calc_crc32_soft_bEndian, kPolyCrc32, true},
    {"crc32c_fast_bEndian", utl_calc_crc32c_fast_bEndian, kPolyCrc32c, true},
    {"crc32c_soft_bEndian", utl_calc_crc32c_soft_bEndian, kPolyCrc32c, true},
};

TEST(Crc, CheckValuesAndEmptyBlocks)
{
    // This nine-byte string is the customary check input for CRCs, so the two constants below tie
    // the code to the standard definitions independently of the references in this file.
    const char* digits = "123456789";
    EXPECT_EQ(utl_calc_crc32(digits, 9), 0xCBF43926u);
    EXPECT_EQ(utl_calc_crc32_soft(digits, 9), 0xCBF43926u);
    EXPECT_EQ(utl_calc_crc32_general(digits, 9), 0xCBF43926u);
    // The third argument is the raw register to start from, not a finished CRC. All ones is the
    // normal start, hence the same result as the plain call.
    EXPECT_EQ(utl_calc_crc32_with_crc(digits, 9, 0xFFFFFFFFu), 0xCBF43926u);
    EXPECT_EQ(utl_calc_crc32c_fast(digits, 9), 0xE3069283u);
    EXPECT_EQ(utl_calc_crc32c_soft(digits, 9), 0xE3069283u);

    for (const PlainForm& f : kPlainForms) {
        // A null pointer is passed on purpose: with length 0 the functions must answer 0 without
        // reading through it.
        EXPECT_EQ(f.fn(nullptr, 0), 0u) << f.name;
    }
    // In an empty block the checksum field lies outside the data whatever its offset, so neither
    // 24 nor 0 may cause a read or change the result.
    EXPECT_EQ(utl_calc_crc32_ex(nullptr, 0, 24), 0u);
    EXPECT_EQ(utl_calc_crc32c_soft_ex(nullptr, 0, 0, 1), 0u);
    EXPECT_EQ(utl_calc_crc32c_fast_ex_bEndian(nullptr, 0, 0, 0), 0u);
    EXPECT_EQ(utl_calc_crc32_with_crc(nullptr, 0, 0xFFFFFFFFu), 0u);
}

TEST(Crc, Rfc3720Vectors)
{
    Bytes ascending(32);
    Bytes descending(32);
    for (size_t i = 0; i < 32; ++i) {
        ascending[i] = static_cast<uint8_t>(i);
        descending[i] = static_cast<uint8_t>(31 - i);
    }
    // Fixed answers for CRC-32C matter because zlib offers no such function. Otherwise this
    // polynomial would rest on the nine-digit check value and the local reference.
    const struct {
        Bytes data;
        uint32_t crc;
    } cases[] = {
        {Bytes(32, 0x00), 0x8A9136AAu},
        {Bytes(32, 0xFF), 0x62A8AB43u},
        {ascending, 0x46DD794Eu},
        {descending, 0x113FDB5Cu},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utl_calc_crc32c_fast(c.data.data(), 32), c.crc);
        EXPECT_EQ(utl_calc_crc32c_soft(c.data.data(), 32), c.crc);
    }
}

TEST(Crc, TablesHoldTheRegisterAfterByteAndZeros)
{
    // The arguments are polynomial (0 for CRC-32, 1 for CRC-32C), number of zero bytes after the
    // data byte, and the data byte. These literals pin the start of both first tables without
    // using bitwise_register.
    EXPECT_EQ(ziz::crc::table_entry(0, 0, 1), 0x77073096u);
    EXPECT_EQ(ziz::crc::table_entry(0, 0, 2), 0xEE0E612Cu);
    EXPECT_EQ(ziz::crc::table_entry(1, 0, 1), 0xF26B8303u);
    EXPECT_EQ(ziz::crc::table_entry(1, 0, 2), 0xE13B70F7u);
    for (int poly = 0; poly < 2; ++poly) {
        for (unsigned k = 0; k < 8; ++k) {
            for (unsigned i = 0; i < 256; ++i) {
                // The remaining seven bytes are zero-initialised, so reading k + 1 of them feeds
                // byte i and then k zeros. For k = 0 that is the ordinary one-byte table.
                uint8_t block[8] = {static_cast<uint8_t>(i)};
                const uint32_t expect =
                    bitwise_register(poly == 0 ? kPolyCrc32 : kPolyCrc32c, 0, block, k + 1);
                // ASSERT ends the test at the first wrong entry; a broken table could otherwise
                // report up to 4096 failures.
                ASSERT_EQ(ziz::crc::table_entry(poly, k, i), expect) << poly << ' ' << k << ' ' << i;
            }
        }
    }
}

TEST(Crc, BothFormsOfCrc32MatchZlibAtEveryLengthAndAlignment)
{
    // The 16 spare bytes cover the largest start: 15 + 4096 = 4111 stays inside 4112.
    const Bytes buf = random_bytes(4096 + 16, 1);
    // Sixteen consecutive starts meet every address modulo 16, wherever the vector's storage
    // happens to begin.
    for (size_t align = 0; align < 16; ++align) {
        const uint8_t* p = buf.data() + align;
        for (uint32_t n = 0; n <= 4096; ++n) {
            const uint32_t expect = zlib_crc(p, n);
            ASSERT_EQ(utl_calc_crc32(p, n), expect) << "length " << n << " align " << align;
            ASSERT_EQ(utl_calc_crc32_soft(p, n), expect) << "length " << n << " align " << align;
        }
    }
}

TEST(Crc, Crc32cFormsAgreeAtEveryLengthAndAlignment)
{
    const Bytes buf = random_bytes(4096 + 16, 2);
    for (size_t n = 0; n <= 300; ++n) {
        const Bytes b(buf.begin() + 3, buf.begin() + 3 + static_cast<std::ptrdiff_t>(n));
        // The table form is first proved against the bit-at-a-time reference for 0 to 300 bytes.
        // The loop after this one can then use it as the faster yardstick for the instruction form
        // up to 4096.
        ASSERT_EQ(utl_calc_crc32c_soft(b.data(), len32(b)), bitwise_crc(kPolyCrc32c, b)) << n;
    }
    for (size_t align = 0; align < 16; ++align) {
        const uint8_t* p = buf.data() + align;
        for (uint32_t n = 0; n <= 4096; ++n) {
            ASSERT_EQ(utl_calc_crc32c_fast(p, n), utl_calc_crc32c_soft(p, n))
                << "length " << n << " align " << align;
        }
    }
}

/* Long blocks take the interleaved and folding paths with their joins. */
TEST(Crc, LongBlocksAgreeWithReferences)
{
    const Bytes buf = random_bytes(100000 + 8, 3);
    // The lengths straddle 6144 by one byte either side and combine it with 768. The fifth is
    // 13063: twice 6144, once 768 and 7 bytes left over, so a single call has to join pieces of
    // different sizes.
    const uint32_t lengths[] = {6143, 6144, 6145, 6144 + 768, 6144 * 2 + 768 + 7, 40000, 100000};
    for (uint32_t n : lengths) {
        for (size_t align : {0, 1, 5, 8}) {
            const uint8_t* p = buf.data() + align;
            EXPECT_EQ(utl_calc_crc32(p, n), zlib_crc(p, n)) << n;
            EXPECT_EQ(utl_calc_crc32c_fast(p, n), utl_calc_crc32c_soft(p, n)) << n;
            // No outside library supplies the big-endian reading, so the two forms check each
            // other here. BigEndianReadingReordersEachGroup ties both to the bitwise reference at
            // short lengths.
            EXPECT_EQ(utl_calc_crc32_bEndian(p, n), utl_calc_crc32_soft_bEndian(p, n)) << n;
            EXPECT_EQ(utl_calc_crc32c_fast_bEndian(p, n), utl_calc_crc32c_soft_bEndian(p, n)) << n;
        }
    }
    const Bytes b(buf.begin(), buf.begin() + 20000);
    // Agreement between two library forms would miss an error they share on long input, so one
    // 20000-byte block is also compared with the independent reference.
    EXPECT_EQ(utl_calc_crc32c_fast(b.data(), len32(b)), bitwise_crc(kPolyCrc32c, b));
}

/* Lengths around the 256-byte steps of the wide folding, in both byte
   orders, against the table forms. */
TEST(Crc, WideFoldingAgreesAroundItsSteps)
{
    const Bytes buf = random_bytes(3000 + 16, 4);
    for (size_t align : {0, 1, 7, 13}) {
        const uint8_t* p = buf.data() + align;
        // The range crosses the multiples of 256 from 512 to 1536 and takes in every remainder
        // between them. The furthest read ends at 13 + 1600 = 1613, well inside the buffer.
        for (uint32_t n = 448; n <= 1600; ++n) {
            ASSERT_EQ(utl_calc_crc32(p, n), zlib_crc(p, n)) << n << " align " << align;
            ASSERT_EQ(utl_calc_crc32_bEndian(p, n), utl_calc_crc32_soft_bEndian(p, n))
                << n << " align " << align;
        }
    }
}

TEST(Crc, InstructionKernelsAreChosenWhenTheCpuHasThem)
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    // All three features must be present together; lacking one, the test expects the table kernels
    // even if the others exist.
    if (__builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("pclmul") &&
        __builtin_cpu_supports("ssse3")) {
        // The wide kernel needs these four on top of the three above. If any is missing, the
        // expected name falls back to the narrower pclmul one.
        const bool wide = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl") &&
                          __builtin_cpu_supports("vpclmulqdq");
        EXPECT_STREQ(ziz::crc::active_kernels().name,
                     wide ? "sse4.2+vpclmulqdq" : "sse4.2+pclmul");
        // The name alone could be right while the pointers still led to the table code, so the
        // functions themselves are compared too.
        EXPECT_NE(ziz::crc::active_kernels().crc32, ziz::crc::table_kernels().crc32);
        EXPECT_NE(ziz::crc::active_kernels().crc32c, ziz::crc::table_kernels().crc32c);
    } else {
        EXPECT_STREQ(ziz::crc::active_kernels().name, "table");
    }
#endif
    // Placed outside the conditional block, so it is checked on other architectures as well.
    EXPECT_STREQ(ziz::crc::table_kernels().name, "table");
}

TEST(Crc, BigEndianReadingReordersEachGroup)
{
    const uint8_t b[8] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87};
    // The expected orders are written out by hand, so this part does not depend on
    // big_endian_order, which the loop below relies on.
    const uint8_t eight[8] = {0x43, 0x32, 0x21, 0x10, 0x87, 0x76, 0x65, 0x54};
    const uint8_t seven[7] = {0x43, 0x32, 0x21, 0x10, 0x65, 0x54, 0x76};
    EXPECT_EQ(utl_calc_crc32_bEndian(b, 8), utl_calc_crc32(eight, 8));
    EXPECT_EQ(utl_calc_crc32_bEndian(b, 7), utl_calc_crc32(seven, 7));

    const Bytes buf = random_bytes(300, 4);
    for (size_t n = 0; n <= 260; ++n) {
        for (size_t align : {0, 1, 3}) {
            const Bytes block(buf.begin() + static_cast<std::ptrdiff_t>(align),
                              buf.begin() + static_cast<std::ptrdiff_t>(align + n));
            const Bytes order = big_endian_order(block);
            for (const PlainForm& f : kPlainForms) {
                if (f.big_endian) {
                    // The expected value comes wholly from this file's helpers: reorder a copy,
                    // then run the bitwise CRC. No library function stands on both sides of the
                    // comparison.
                    ASSERT_EQ(f.fn(block.data(), len32(block)), bitwise_crc(f.poly, order))
                        << f.name << " length " << n;
                }
            }
        }
    }
}

using Ex = uint32_t (*)(const void*, uint32_t, uint32_t, int32_t);

// can_skip marks functions that take a fourth argument choosing between leaving the field out and
// counting it as zeros. Rows without it are tested with zeros only.
struct ExForm {
    const char* name;
    Ex fn;
    uint32_t poly;
    bool big_endian;
    bool can_skip;
};

// Adapts a three-argument function to the four-argument signature of the table by dropping the
// last argument. Because F is a template argument, each instantiation is a separate function with
// its own address, and no captured state is needed.
template <uint32_t (*F)(const void*, uint32_t, uint32_t)>
uint32_t no_skip(const void* data, uint32_t length, uint32_t offset, int32_t)
{
    return F(data, length, offset);
}

// can_skip must be false in each no_skip row. The adapter ignores the flag, so a result with the
// field zeroed would be compared with a copy that has it cut out.
const ExForm kExForms[] = {
    {"crc32_ex", no_skip<utl_calc_crc32_ex>, kPolyCrc32, false, false},
    {"crc32_soft_ex", no_skip<utl_calc_crc32_soft_ex>, kPolyCrc32, false, false},
    {"crc32c_fast_ex", utl_calc_crc32c_fast_ex, kPolyCrc32c, false, true},
    {"crc32c_soft_ex", utl_calc_crc32c_soft_ex, kPolyCrc32c, false, true},
    {"crc32_ex_bEndian", no_skip<utl_calc_crc32_ex_bEndian>, kPolyCrc32, true, false},
    {"crc32_soft_ex_bEndian", no_skip<utl_calc_crc32_soft_ex_bEndian>, kPolyCrc32, true, false},
    {"crc32c_fast_ex_bEndian", utl_calc_crc32c_fast_ex_bEndian, kPolyCrc32c, true, true},
    {"crc32c_soft_ex_bEndian", utl_calc_crc32c_soft_ex_bEndian, kPolyCrc32c, true, true},
};

TEST(Crc, PageChecksumFieldAtOffset24)
{
    Bytes page = random_bytes(8192, 5);
    const uint32_t before = utl_calc_crc32_ex(page.data(), 8184, 24);
    // Byte 25 lies in the field, which spans 24 to 27. The exclusive-or with a nonzero value is
    // certain to alter it, yet the checksum must stay the same.
    page[25] ^= 0x5A;
    EXPECT_EQ(utl_calc_crc32_ex(page.data(), 8184, 24), before);
    EXPECT_EQ(before, utl_calc_crc32(field_zeroed(page, 24).data(), 8184));

    // The page is shortened to 8184 bytes before the cut, leaving 8180. A nonzero last argument
    // must match that shorter text, while 0 must match the full length with four zero bytes.
    const Bytes cut = field_removed(Bytes(page.begin(), page.begin() + 8184), 24);
    EXPECT_EQ(utl_calc_crc32c_fast_ex(page.data(), 8184, 24, 1), utl_calc_crc32c_fast(cut.data(), 8180));
    EXPECT_EQ(utl_calc_crc32c_fast_ex(page.data(), 8184, 24, 0),
              utl_calc_crc32c_fast(field_zeroed(page, 24).data(), 8184));
}

/* Every _ex variant equals its plain form over a copy with the field zeroed
   (or cut out), for every offset multiple of 8, at the edges of the block,
   and, as a safe reading, for offsets that are not. */
TEST(Crc, SelfChecksummedVariantsMatchCopiesOfTheBlock)
{
    const Bytes buf = random_bytes(1200, 6);
    // 27, 28 and 29 surround the end of a field at offset 24: the first cuts it short, the second
    // ends with it and the third has one byte after it.
    const size_t lengths[] = {0, 3, 8, 27, 28, 29, 31, 32, 33, 63, 64, 65, 130, 1031};
    for (size_t n : lengths) {
        const Bytes block(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
        // Running to n + 8 includes fields that straddle the end and fields wholly outside the
        // block, where the helpers leave the copy unchanged.
        for (uint32_t offset = 0; offset <= n + 8; ++offset) {
            // Every offset up to 48 is tried; beyond that, only multiples of 8.
            if (offset % 8 != 0 && offset > 48) {
                continue;
            }
            for (int32_t skip : {0, 1}) {
                for (const ExForm& f : kExForms) {
                    if (skip != 0 && !f.can_skip) {
                        continue;
                    }
                    // The field is handled before the reordering because the offset counts bytes
                    // of the original block. Cutting it out also shifts what follows by four, and
                    // the groups must be formed from the shortened text.
                    Bytes copy = skip != 0 ? field_removed(block, offset) : field_zeroed(block, offset);
                    if (f.big_endian) {
                        copy = big_endian_order(copy);
                    }
                    ASSERT_EQ(f.fn(block.data(), len32(block), offset, skip), bitwise_crc(f.poly, copy))
                        << f.name << " length " << n << " offset " << offset << " skip " << skip;
                }
            }
        }
    }
}

TEST(Crc, InstructionAndTableFormsAgreeOnVariants)
{
    const Bytes buf = random_bytes(9000, 7);
    for (uint32_t n : {0u, 1u, 7u, 24u, 28u, 100u, 1000u, 4096u, 8184u}) {
        for (size_t align = 0; align < 8; ++align) {
            const uint8_t* p = buf.data() + align;
            for (uint32_t offset : {0u, 8u, 24u, 64u, 4088u}) {
                // 7 stands for a nonzero value other than 1: both forms must read the flag alike.
                for (int32_t skip : {0, 7}) {
                    ASSERT_EQ(utl_calc_crc32c_fast_ex(p, n, offset, skip),
                              utl_calc_crc32c_soft_ex(p, n, offset, skip));
                    ASSERT_EQ(utl_calc_crc32c_fast_ex_bEndian(p, n, offset, skip),
                              utl_calc_crc32c_soft_ex_bEndian(p, n, offset, skip));
                }
                // Kept outside the skip loop, as the CRC-32 variants have no such argument.
                ASSERT_EQ(utl_calc_crc32_ex(p, n, offset), utl_calc_crc32_soft_ex(p, n, offset));
                ASSERT_EQ(utl_calc_crc32_ex_bEndian(p, n, offset),
                          utl_calc_crc32_soft_ex_bEndian(p, n, offset));
            }
        }
    }
}

TEST(Crc, ContinuingACrcCoversBothRanges)
{
    const Bytes buf = random_bytes(700, 8);
    const uint32_t whole = zlib_crc(buf.data(), buf.size());
    for (size_t cut = 0; cut <= buf.size(); cut += 13) {
        const uint32_t first = utl_calc_crc32(buf.data(), static_cast<uint32_t>(cut));
        // Complementing a finished CRC undoes its final inversion and recovers the raw register.
        // At cut 0 the first CRC is 0, so ~first is 0xFFFFFFFF, the ordinary fresh start.
        EXPECT_EQ(utl_calc_crc32_with_crc(buf.data() + cut, static_cast<uint32_t>(buf.size() - cut),
                                          ~first),
                  whole)
            << cut;
    }
    /* A copy of a page's head, adjusted, continued over the rest. */
    Bytes page = random_bytes(8192, 9);
    Bytes head(page.begin(), page.begin() + 36);
    head[21] = 0;
    std::memset(head.data() + 24, 0, 4);
    Bytes joined = head;
    // The joined text is the altered 36-byte head plus page bytes 36 to 8183, in all 8184. The
    // continued call covers 8192 - 44 = 8148 bytes, the same part without the head.
    joined.insert(joined.end(), page.begin() + 36, page.end() - 8);
    const uint32_t c = utl_calc_crc32(head.data(), 36);
    EXPECT_EQ(utl_calc_crc32_with_crc(page.data() + 36, 8192 - 44, ~c),
              zlib_crc(joined.data(), joined.size()));
}

TEST(Hash, BkdrFold)
{
    // The "\x80" row shows that bytes are taken as signed: its fold is 0xFFFFFF80, which is -128,
    // where an unsigned reading would give 0x80.
    const struct {
        std::string text;
        uint32_t fold;
    } cases[] = {
        {"", 0},
        {"a", 0x61u},
        {"ab", 0x611842u},
        {"localhost:5236", 0x2E759ACEu},
        {"\x80", 0xFFFFFF80u},
        {std::string("\xFF\x7F\x80\x01", 4), 0x1002D0C3u},
        {"\xE6\x95\xB0\xE6\x8D\xAE\xE5\xBA\x93", 0x4E5D627Cu},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utl_hash_get_bkdr_fold(c.text.data(), static_cast<uint32_t>(c.text.size())), c.fold)
            << c.text;
    }
    EXPECT_EQ(utl_hash_get_bkdr_fold("abc", 0), 0u);

    /* Byte i is (7i + 3) mod 256: past the 131-cycle of the index and the cut. */
    std::string pattern(12000, '\0');
    for (size_t i = 0; i < pattern.size(); ++i) {
        pattern[i] = static_cast<char>((i * 7 + 3) % 256);
    }
    EXPECT_EQ(utl_hash_get_bkdr_fold(pattern.data(), 300), 0x5451816Du);
    EXPECT_EQ(utl_hash_get_bkdr_fold(pattern.data(), 12000), 0x457EDF4Eu);

    const Bytes b = random_bytes(20000, 10);
    const char* t = reinterpret_cast<const char*>(b.data());
    const uint32_t first = utl_hash_get_bkdr_fold(t, 10000);
    // These comparisons place the cut: bytes from index 10000 on do not count, since 10001 and
    // 20000 give the same fold, while dropping byte 9999 changes it.
    EXPECT_EQ(utl_hash_get_bkdr_fold(t, 20000), first);
    EXPECT_EQ(utl_hash_get_bkdr_fold(t, 10001), first);
    EXPECT_NE(utl_hash_get_bkdr_fold(t, 9999), first);
}

TEST(Hash, TableFoldOfTwoNumbers)
{
    // The last four columns follow from the first four: the table is a or b modulo 8, the entry is
    // x or y modulo 255, plus 1. So 9 gives table 1, 509 gives entry 255, and 1000 gives 235 + 1 =
    // 236.
    const struct {
        uint32_t a, x, b, y;
        unsigned crc_table, crc_entry, c_table, c_entry;
    } cases[] = {
        {0, 0, 0, 0, 0, 1, 0, 1},
        {9, 255, 3, 254, 1, 1, 3, 255},
        {7, 509, 15, 1000, 7, 255, 7, 236},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 8, 256, 7, 1, 0, 2},
    };
    for (const auto& c : cases) {
        uint8_t one[8] = {static_cast<uint8_t>(c.crc_entry)};
        uint8_t two[8] = {static_cast<uint8_t>(c.c_entry)};
        // Each table entry is rebuilt as a register after one byte and its zeros, so the expected
        // sum needs no library table. The addition wraps modulo 2^32.
        const uint32_t expect = bitwise_register(kPolyCrc32, 0, one, c.crc_table + 1) +
                                bitwise_register(kPolyCrc32c, 0, two, c.c_table + 1);
        EXPECT_EQ(utl_calc_hash_fold(c.a, c.x, c.b, c.y), expect) << c.a << ' ' << c.x;
    }
}

TEST(Hash, Int64KeyIsItsOwnFold)
{
    // With both the top and the bottom bit set, a narrowing to 32 bits would show.
    EXPECT_EQ(utl_get_int64_fold(0x8000000000000001ull), 0x8000000000000001ull);
}

/* Values from an independent implementation of the published algorithm. */
TEST(Hash, MurmurHash64AAndItsText)
{
    // Fifteen bytes make one 8-byte block and the longest possible tail of seven. The 56 bytes
    // below make seven blocks with no tail, all with values of 200 or more, where sign extension
    // would show.
    Bytes seq15(15);
    for (size_t i = 0; i < 15; ++i) {
        seq15[i] = static_cast<uint8_t>(i + 1);
    }
    Bytes high(56);
    for (size_t i = 0; i < 56; ++i) {
        high[i] = static_cast<uint8_t>(200 + i);
    }
    const std::string fox = "The quick brown fox jumps over the lazy dog";
    const struct {
        Bytes data;
        uint32_t seed;
        uint64_t hash;
        const char* text;
    } cases[] = {
        {{}, 0, 0, "aaaaaaaaaaaaa"},
        {{}, 5381, 0x62F65C6903420D05ull, "fideuben4s5fg"},
        {{'a'}, 5381, 0xDF52730FD5F61A42ull, "csgm7k7bttu6n"},
        {{'h', 'e', 'l', 'l', 'o'}, 0, 0x1E68D17C457BF117ull, "xi4xxcrprg24b"},
        {Bytes(fox.begin(), fox.end()), 5381, 0x164E047CF8B93FEAull, "k7psl4tpeqtmb"},
        {seq15, 0xFFFFFFFFu, 0x67876AD450622A97ull, "xukegir2k3bpg"},
        {Bytes(7, 0xFF), 1, 0x8D272CD76A99BCE9ull, "jhptjv52mzj2i"},
        {{'1', '2', '3', '4', '5', '6', '7', '8'}, 42, 0x516E183D8D23E9EDull, "np2hsgwhyq3cf"},
        {high, 7, 0xD7E23ECE1CC4A348ull, "i2ijmoyz6rypn"},
    };
    for (const auto& c : cases) {
        const uint64_t h = utl_murmurhash64a(c.data.data(), len32(c.data), c.seed);
        EXPECT_EQ(h, c.hash) << c.text;
        char text[14];
        // The buffer is filled first so the terminator must come from the call: 13 characters and
        // a zero fill all 14 bytes.
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(utl_murmurhash_to_base32(h, text), text);
        EXPECT_STREQ(text, c.text);
    }
    char text[14];
    // Characters take five bits each from the low end, so twelve use 60 bits and the last gets the
    // four left. All ones therefore gives twelve times 31, written 7, and then 15, written p.
    EXPECT_STREQ(utl_murmurhash_to_base32(~0ull, text), "777777777777p");
    // Bits 55 to 59 belong to the twelfth character (11 * 5 = 55), so it alone is 7. This fixes
    // the low-to-high order.
    EXPECT_STREQ(utl_murmurhash_to_base32(0x1Full << 55, text), "aaaaaaaaaaa7a");
}

TEST(Hash, ExclusiveOrOfBytes)
{
    const Bytes a = random_bytes(256, 11);
    const Bytes b = random_bytes(256, 12);
    Bytes out(256, 0xEE);
    // An odd length leaves a remainder for any word-sized stepping, and the 0xEE in byte 255 shows
    // whether the call writes past it.
    utl_do_nbytes_xor(a.data(), b.data(), 255, out.data());
    for (size_t i = 0; i < 255; ++i) {
        ASSERT_EQ(out[i], a[i] ^ b[i]) << i;
    }
    EXPECT_EQ(out[255], 0xEE);

    Bytes in_place = a;
    // The output may be the first operand itself; byte 16 must keep its old value.
    utl_do_nbytes_xor(in_place.data(), b.data(), 16, in_place.data());
    EXPECT_EQ(in_place[15], a[15] ^ b[15]);
    EXPECT_EQ(in_place[16], a[16]);

    // A zero length must leave the earlier result in place.
    utl_do_nbytes_xor(a.data(), b.data(), 0, out.data());
    EXPECT_EQ(out[0], a[0] ^ b[0]);
}

} // namespace
