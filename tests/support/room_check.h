/* Encoders that are given their room: each is run into heap buffers of
   exactly the room it is given, so that AddressSanitizer stops any byte
   written past it, and its image in the exact room is compared with the
   one it writes into ample room. */
#ifndef ZIZ_TEST_ROOM_CHECK_H
#define ZIZ_TEST_ROOM_CHECK_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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

/* Appends to the text in buffer, which holds size bytes: 0, or the
   appender's refusal. */
using AppendInto = std::function<int32_t(char* buffer, uint32_t size)>;

/* Every room short of prefix, text and terminator (down to one with no
   terminator at all) is refused and leaves the buffer as it was; the
   exact room appends the text. */
inline void expect_exact_text_room(const std::string& what, const AppendInto& append, const std::string& prefix,
                                   const std::string& text, int32_t refusal)
{
    const uint32_t n = static_cast<uint32_t>(prefix.size() + text.size() + 1);
    for (uint32_t room : {0u, static_cast<uint32_t>(prefix.size()), static_cast<uint32_t>(prefix.size()) + 1, n / 2,
                          n - 1}) {
        std::unique_ptr<char[]> buf(new char[room]);
        std::string before(room, '#');
        const std::string text_and_end = prefix + '\0';
        before.replace(0, std::min<size_t>(room, text_and_end.size()), text_and_end.substr(0, room));
        memcpy(buf.get(), before.data(), room);
        EXPECT_EQ(append(buf.get(), room), refusal) << what << " in " << room << " of " << n << " bytes";
        EXPECT_EQ(std::string(buf.get(), room), before) << what << " in " << room << " of " << n << " bytes";
    }
    std::unique_ptr<char[]> buf(new char[n]);
    memcpy(buf.get(), prefix.c_str(), prefix.size() + 1);
    ASSERT_EQ(append(buf.get(), n), 0) << what;
    EXPECT_EQ(std::string(buf.get()), prefix + text) << what;
}

} // namespace ziz_test

#endif
