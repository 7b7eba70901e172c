/* The text form of cipher values: 7-in-8 packing against a bit-packer
   written in Python, hand-worked packed bytes, capacities, packing in
   place, and the obscuring of texts. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/cyt_text.h"
#include "cyt_test_util.h"

namespace {

using ziz_test::Bytes;
using ziz_test::from_hex;
using ziz_test::to_hex;

using Step = int32_t (*)(mem_ctx*, const uint8_t*, uint32_t, uint8_t*, uint32_t, uint32_t*);

/* One step into an exact-size output with a sentinel behind it. */
Bytes run(Step step, const Bytes& in, size_t size)
{
    Bytes out(size + 1, 0xEE);
    // Larger than any length these tests produce (5000 bytes pack to 5715), so a step that returns
    // 1 without setting n gives a result of the wrong size.
    uint32_t n = 12345;
    EXPECT_EQ(step(nullptr, in.data(), static_cast<uint32_t>(in.size()), out.data(),
                   static_cast<uint32_t>(size), &n),
              1);
    EXPECT_EQ(out.back(), 0xEE) << "written past the output length";
    out.resize(n);
    return out;
}

Bytes pack(const Bytes& in)
{
    // The capacity is exactly the calculated size, so each packing also proves that
    // cyt_calc_encode_size asks for enough.
    return run(cyt_encode_str, in, cyt_calc_encode_size(static_cast<uint32_t>(in.size())));
}

// The division rounds down, as leftover bits make no byte: 8 packed bytes give 7, 3 give 21 / 8 =
// 2, and 1 gives 0.
Bytes unpack(const Bytes& in) { return run(cyt_decode_str, in, 7 * in.size() / 8); }

TEST(CytText, PackedSizes)
{
    // Sizes are 8n / 7 rounded up: 8 bytes are 64 bits, nine groups of seven and one bit over,
    // hence 10. The largest 32-bit length needs more than 32 bits for its answer, so the size must
    // be calculated and returned in 64 bits.
    const std::pair<uint32_t, uint64_t> cases[] = {
        {0, 0}, {1, 2}, {2, 3}, {6, 7}, {7, 8}, {8, 10}, {14, 16}, {15, 18}, {0xFFFFFFFFu, 4908534052u},
    };
    for (const auto& [n, size] : cases)
        EXPECT_EQ(cyt_calc_encode_size(n), size) << n;
}

TEST(CytText, HandWorkedPackings)
{
    // Bits most significant first in groups of 7; each group in the upper
    // bits of a byte whose lowest bit is 1; the last group zero-filled.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"00", "0101"},
        {"ff", "ff81"},
        {"80", "8101"},
        {"01", "0181"},  // 0000000 1(000000)
        {"ffffffffffffff", "ffffffffffffffff"},
        {"00000000000000", "0101010101010101"},
        // 0x12 0x34 = 0001001 0001101 00(00000): 0x13 0x1B 0x01
        {"1234", "131b01"},
        // Eight bytes: a whole group of seven, then one byte in two.
        {"0000000000000080", "01010101010101018101"},
    };
    for (const auto& [plain, packed] : cases) {
        const Bytes in = from_hex(plain);
        EXPECT_EQ(to_hex(pack(in)), packed) << plain;
        EXPECT_EQ(to_hex(unpack(from_hex(packed))), plain) << packed;
    }
}

TEST(CytText, UnpackingIgnoresTheLowestBitAndDropsLeftOverBits)
{
    // Lowest bits 0 read as 1; 2 packed bytes give 1, 8 give 7, 3 give 2.
    EXPECT_EQ(to_hex(unpack(from_hex("fe80"))), "ff");
    // Three packed bytes carry 21 bits: 16 make 0x12 0x34 and the last five are dropped.
    EXPECT_EQ(to_hex(unpack(from_hex("131a00"))), "1234");
    EXPECT_EQ(unpack(Bytes(8, 0xFF)).size(), 7u);
    EXPECT_EQ(unpack(Bytes(1, 0xFF)).size(), 0u);
    // Nine packed bytes hold 63 bits: seven whole bytes, and seven bits that are not enough for an
    // eighth.
    EXPECT_EQ(unpack(Bytes(9, 0xFF)).size(), 7u);
}

/* Python's packer over the inputs, one hexadecimal line each. */
std::vector<std::string> python_pack(const std::vector<Bytes>& inputs)
{
    std::string lines;
    // The leading x keeps the line of an empty input from being blank; each side strips it from
    // what it reads.
    for (const Bytes& b : inputs)
        lines += "x" + to_hex(b) + "\n";
    // Python's % is never negative for a positive divisor, so -len(bits) % 7 is the number of
    // zeros to add: 8 bits get 6, making 14 bits and two packed bytes.
    std::vector<std::string> out = ziz_test::python_lines(
        "import sys\n"
        "for line in open(sys.argv[1]):\n"
        "    data = bytes.fromhex(line.strip()[1:])\n"
        "    bits = ''.join(format(b, '08b') for b in data)\n"
        "    bits += '0' * (-len(bits) % 7)\n"
        "    out = bytes(int(bits[i:i + 7], 2) << 1 | 1 for i in range(0, len(bits), 7))\n"
        "    print('x' + out.hex())\n",
        lines);
    for (std::string& line : out)
        line.erase(0, 1);
    return out;
}

TEST(CytText, RoundTripsAgainstPythonAtEveryShortLengthAndRandomOnes)
{
    std::mt19937 rng(22);
    std::vector<Bytes> inputs;
    // Lengths 0 to 64 cover every remainder of the bit count modulo 7, so each possible fill of
    // the last group occurs.
    for (size_t n = 0; n <= 64; ++n)
        inputs.push_back(ziz_test::pattern(n, static_cast<uint8_t>(n)));
    for (int i = 0; i < 20; ++i) {
        Bytes b(std::uniform_int_distribution<size_t>(65, 5000)(rng));
        // At least a quarter of the bytes are forced to zero, so the check for zero bytes in the
        // packed form has something to catch.
        for (uint8_t& x : b)
            x = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
        inputs.push_back(b);
    }
    const std::vector<std::string> expected = python_pack(inputs);
    // This has to stop the test, since the loop below indexes expected by the position of the
    // input.
    ASSERT_EQ(expected.size(), inputs.size()) << "python3 did not run";
    for (size_t i = 0; i < inputs.size(); ++i) {
        const Bytes& in = inputs[i];
        const Bytes packed = pack(in);
        ASSERT_EQ(to_hex(packed), expected[i]) << "length " << in.size();
        // The lowest bit of each packed byte is 1, so none can be zero whatever the input held.
        EXPECT_EQ(cyt_str_need_encode(packed.data(), static_cast<uint32_t>(packed.size())), 0);
        EXPECT_EQ(unpack(packed), in) << "length " << in.size();

        // In place: the input at the start of a buffer large enough for the packed form.
        Bytes area(packed.size() + 1, 0xEE);
        std::copy(in.begin(), in.end(), area.begin());
        uint32_t n = 0;
        // Source and target are the same address and the output is the longer one, so a packer
        // that simply wrote from the front could destroy input it has not read yet.
        ASSERT_EQ(cyt_encode_str(nullptr, area.data(), static_cast<uint32_t>(in.size()), area.data(),
                                 static_cast<uint32_t>(packed.size()), &n),
                  1);
        EXPECT_EQ(Bytes(area.begin(), area.begin() + n), packed);
        // n goes in by value as the packed length and comes back through the pointer as the plain
        // length. The capacity offered includes the sentinel, which must still be left alone.
        ASSERT_EQ(cyt_decode_str(nullptr, area.data(), n, area.data(), static_cast<uint32_t>(area.size()), &n), 1);
        EXPECT_EQ(Bytes(area.begin(), area.begin() + n), in);
        EXPECT_EQ(area.back(), 0xEE);
    }
}

TEST(CytText, CapacityOneByteShortWritesNothing)
{
    // The packed sizes are 2, 8, 10 and 115. For length 1 the unpacking capacity below becomes 0.
    for (size_t len : {1u, 7u, 8u, 100u}) {
        const Bytes in = ziz_test::pattern(len);
        const auto need = static_cast<uint32_t>(cyt_calc_encode_size(static_cast<uint32_t>(len)));
        Bytes out(need, 0xEE);
        uint32_t n = 777;
        // A refusal leaves both the buffer and n as they were, so a caller must look at the return
        // value before using n.
        EXPECT_EQ(cyt_encode_str(nullptr, in.data(), static_cast<uint32_t>(len), out.data(), need - 1, &n), 0);
        EXPECT_EQ(out, Bytes(need, 0xEE));
        EXPECT_EQ(n, 777u);

        const Bytes packed = pack(in);
        Bytes back(len, 0xEE);
        EXPECT_EQ(cyt_decode_str(nullptr, packed.data(), need, back.data(), static_cast<uint32_t>(len - 1), &n), 0);
        EXPECT_EQ(back, Bytes(len, 0xEE));
        EXPECT_EQ(n, 777u);
    }
}

TEST(CytText, NeedEncodeFindsAZeroByte)
{
    const std::pair<const char*, int32_t> cases[] = {
        {"", 0}, {"01", 0}, {"00", 1}, {"010203", 0}, {"010200", 1}, {"000102", 1}, {"ffffff", 0},
    };
    for (const auto& [hex, need] : cases) {
        const Bytes b = from_hex(hex);
        EXPECT_EQ(cyt_str_need_encode(b.data(), static_cast<uint32_t>(b.size())), need) << hex;
    }
}

TEST(CytText, ObscuringIsAFixedSelfInverseBitPermutation)
{
    // Bits 0<->5, 1<->3, 2<->6, 4<->7, worked by hand.
    const std::pair<uint8_t, uint8_t> cases[] = {
        {0x00, 0x00}, {0x01, 0x20}, {0x02, 0x08}, {0x04, 0x40}, {0x10, 0x80},
        {0xFF, 0xFF}, {0x41, 0x24}, {0x61, 0x25}, {0x30, 0x81},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(cyt_encryption_char(in), out) << int(in);
        EXPECT_EQ(cyt_encryption_char(out), in) << int(out);
    }
    bool seen[256] = {};
    // Zero is left out because it maps to itself. No other byte may map to it, or an obscured text
    // would end early.
    for (int b = 1; b < 256; ++b) {
        const uint8_t o = cyt_encryption_char(static_cast<uint8_t>(b));
        EXPECT_NE(o, 0) << b;
        EXPECT_FALSE(seen[o]) << "two bytes map to " << int(o);
        seen[o] = true;
        // Moving bits around keeps the number of ones.
        EXPECT_EQ(__builtin_popcount(o), __builtin_popcount(b)) << b;
    }
}

TEST(CytText, ObscuredTextsKeepTheirLengthAndComeBack)
{
    const std::string texts[] = {"", "A", "Aa0", "SYSDBA", "p@ss w\xC3\xB6rd \x7F\x80\xFF"};
    for (const std::string& t : texts) {
        // Room for the text, its terminator and one sentinel that must stay '#'.
        std::vector<char> once(t.size() + 2, '#');
        cyt_encryption_for_txt(t.c_str(), once.data());
        EXPECT_EQ(std::strlen(once.data()), t.size());
        EXPECT_EQ(once[t.size() + 1], '#');
        // The empty text is its own obscured form, so only the others must differ.
        if (!t.empty()) {
            EXPECT_NE(std::string(once.data()), t);
        }
        std::vector<char> twice(t.size() + 1, '#');
        cyt_encryption_for_txt(once.data(), twice.data());
        EXPECT_EQ(std::string(twice.data()), t);
    }
    char out[2] = {'#', '#'};
    cyt_encryption_for_txt(nullptr, out);
    EXPECT_EQ(out[0], '\0');
    char aa[3];
    cyt_encryption_for_txt("Aa", aa);
    // 'A' is 0x41, bits 6 and 0, which move to 2 and 5: 0x24. 'a' adds bit 5, which moves to 0:
    // 0x25.
    EXPECT_EQ(std::string(aa), "\x24\x25");
}

}  // namespace
