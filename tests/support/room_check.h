/* Encoders that are given their room: each is run into heap buffers of
   exactly the room it is given, so that AddressSanitizer stops any byte
   written past it, and its image in the exact room is compared with the
   one it writes into ample room. */
#ifndef ZIZ_TEST_ROOM_CHECK_H
#define ZIZ_TEST_ROOM_CHECK_H

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ziz_test {

/* Runs an encoder into buffer's size bytes: the bytes it wrote, or 0 when
   it refused (an adapter also checks what a refusal must leave alone). */
using EncodeInto = std::function<uint32_t(uint8_t* buffer, uint32_t size)>;

/* The image the encoder writes into ample bytes. */
inline std::vector<uint8_t> encode_ample(const EncodeInto& encode, uint32_t ample)
{
    std::vector<uint8_t> buf(ample);
    const uint32_t n = encode(buf.data(), ample);
    EXPECT_LE(n, ample);
    buf.resize(n <= ample ? n : 0);
    return buf;
}

/* Every room short of the image (none, one byte, half, one byte short) is
   refused; the exact room writes the same bytes. */
inline void expect_exact_room(const std::string& what, const EncodeInto& encode, const std::vector<uint8_t>& image)
{
    ASSERT_FALSE(image.empty()) << what;
    const uint32_t n = static_cast<uint32_t>(image.size());
    for (uint32_t room : {0u, 1u, n / 2, n - 1}) {
        if (room >= n)
            continue;
        std::unique_ptr<uint8_t[]> buf(new uint8_t[room]);
        EXPECT_EQ(encode(buf.get(), room), 0u) << what << " in " << room << " of " << n << " bytes";
    }
    std::unique_ptr<uint8_t[]> buf(new uint8_t[n]);
    ASSERT_EQ(encode(buf.get(), n), n) << what;
    EXPECT_EQ(std::vector<uint8_t>(buf.get(), buf.get() + n), image) << what;
}

} // namespace ziz_test

#endif
