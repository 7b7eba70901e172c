/* Packed cipher values read back from texts: any bytes unpack to 7/8 of
   their length, bit for bit as a plain bit walk written here says, the
   lowest bits never matter, in place agrees with a copy, and what is
   packed has no zero byte and unpacks to exactly the bytes packed. */
#include <vector>

#include "crypto/cyt_text.h"
#include "fuzz_check.h"

namespace {

std::vector<uint8_t> bit_walk(const std::vector<uint8_t>& in)
{
    std::vector<uint8_t> out;
    unsigned acc = 0, held = 0;
    for (uint8_t b : in) {
        for (int i = 7; i >= 1; --i) {
            acc = acc << 1 | ((b >> i) & 1);
            if (++held == 8) {
                out.push_back(static_cast<uint8_t>(acc));
                acc = held = 0;
            }
        }
    }
    return out;
}

std::vector<uint8_t> unpack(const std::vector<uint8_t>& in)
{
    const auto n = static_cast<uint32_t>(in.size());
    std::vector<uint8_t> out(7 * in.size() / 8 + 4, 0xA5);
    uint32_t len = 0;
    FUZZ_CHECK(cyt_decode_str(nullptr, in.data(), n, out.data(), 7 * n / 8, &len) == 1);
    FUZZ_CHECK(len == 7 * n / 8);
    FUZZ_CHECK(out[len] == 0xA5);
    out.resize(len);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    const std::vector<uint8_t> in(data, data + size);
    const auto n = static_cast<uint32_t>(size);
    const std::vector<uint8_t> plain = unpack(in);
    FUZZ_CHECK(plain == bit_walk(in));

    std::vector<uint8_t> odd = in;
    for (uint8_t& b : odd)
        b ^= 1;
    FUZZ_CHECK(unpack(odd) == plain);

    std::vector<uint8_t> area = in;
    uint32_t len = 0;
    FUZZ_CHECK(cyt_decode_str(nullptr, area.data(), n, area.data(), n, &len) == 1);
    FUZZ_CHECK(std::vector<uint8_t>(area.begin(), area.begin() + len) == plain);

    // Packing the input itself.
    const uint64_t need = cyt_calc_encode_size(n);
    std::vector<uint8_t> packed(need + 1, 0xA5);
    FUZZ_CHECK(cyt_encode_str(nullptr, in.data(), n, packed.data(), static_cast<uint32_t>(need), &len) == 1);
    FUZZ_CHECK(len == need && packed[len] == 0xA5);
    packed.resize(len);
    FUZZ_CHECK(cyt_str_need_encode(packed.data(), len) == 0);
    FUZZ_CHECK(unpack(packed) == in);
    if (need > 0)
        FUZZ_CHECK(cyt_encode_str(nullptr, in.data(), n, packed.data(), static_cast<uint32_t>(need - 1), &len) == 0);
    return 0;
}
