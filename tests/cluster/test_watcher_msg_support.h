/* What the watcher-message tests share: the golden files of
   tests/fixtures/watcher_msg, the sealing done by hand (sum, then XOR), and
   the checks that a reader refuses every cut of its golden. */
#ifndef ZIZ_TESTS_CLUSTER_WATCHER_MSG_SUPPORT_H
#define ZIZ_TESTS_CLUSTER_WATCHER_MSG_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <array>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hex_fixture.h"
#include "room_check.h"
#include "test_paths.h"
#include "zizorevu/zq_watcher_msg.h"

namespace wm_test {

using Bytes = std::vector<uint8_t>;

inline Bytes golden(const std::string& name)
{
    std::ifstream in(std::string(ZIZ_FIXTURES) + "/watcher_msg/" + name + ".hex");
    std::stringstream text;
    text << in.rdbuf();
    Bytes out;
    std::string error;
    EXPECT_TRUE(in.good() || in.eof()) << name;
    EXPECT_TRUE(ziz_test::parse_hex_fixture(text.str(), out, error)) << name << ": " << error;
    EXPECT_FALSE(out.empty()) << name;
    return out;
}

/* The sealing scramble, from its definition. */
inline void seal_by_hand(Bytes& m)
{
    uint8_t sum = 0;
    for (size_t i = 5; i < m.size(); ++i)
        sum = (uint8_t)(sum + m[i]);
    m[4] = sum;
    for (size_t i = 5; i < m.size(); ++i)
        m[i] ^= sum;
}

inline void put_le32(Bytes& m, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        m[at + i] = (uint8_t)(v >> (8 * i));
}

inline uint32_t get_le32(const Bytes& m, size_t at)
{
    return (uint32_t)m[at] | (uint32_t)m[at + 1] << 8 | (uint32_t)m[at + 2] << 16 |
           (uint32_t)m[at + 3] << 24;
}

/* A buffer of the writer's largest use, filled with a marker so that bytes
   a writer leaves alone show. */
inline Bytes canvas(size_t n = 4096)
{
    return Bytes(n, 0xEE);
}

/* The first n bytes of a writer's output. */
inline Bytes head(const Bytes& buf, size_t n)
{
    return Bytes(buf.begin(), buf.begin() + (std::ptrdiff_t)n);
}

/* Every proper prefix of a block, alone in an allocation of its own size,
   read with received = its length: the reader answers -6006. */
template <class Read>
void expect_block_prefixes_refused(const Bytes& whole, Read&& read)
{
    for (size_t n = 0; n < whole.size(); ++n) {
        Bytes cut(whole.begin(), whole.begin() + (std::ptrdiff_t)n);
        EXPECT_EQ(read(cut.data(), (uint32_t)n), NMSG_INVALID_MSG) << "prefix of " << n;
    }
}

/* The same for a whole message: each prefix once as received with the
   header's length untouched, once with msg_len saying the prefix. */
template <class Read>
void expect_msg_prefixes_refused(const Bytes& whole, Read&& read)
{
    for (size_t n = 0; n < whole.size(); ++n) {
        Bytes cut(whole.begin(), whole.begin() + (std::ptrdiff_t)n);
        EXPECT_EQ(read(cut.data(), (uint32_t)n), NMSG_INVALID_MSG) << "received " << n;
        if (n >= 4) {
            put_le32(cut, 0, (uint32_t)n);
            EXPECT_EQ(read(cut.data(), (uint32_t)n), NMSG_INVALID_MSG) << "msg_len " << n;
        }
    }
}

}  // namespace wm_test

#endif
