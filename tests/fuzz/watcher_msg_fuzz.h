/* What the watcher-message fuzz targets share: the input split into the
   reader's selector (first byte) and the received bytes, held in an
   allocation of exactly their size, and the invariants every reader keeps. */
#ifndef ZIZ_TESTS_FUZZ_WATCHER_MSG_FUZZ_H
#define ZIZ_TESTS_FUZZ_WATCHER_MSG_FUZZ_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "zizorevu/zq_watcher_msg.h"

namespace wm_fuzz {

using Bytes = std::vector<uint8_t>;

struct Input {
    uint8_t which;
    Bytes msg;
    uint32_t n;
};

inline bool split(const uint8_t* data, size_t size, Input& in)
{
    if (size < 1 || size > 0x10000)
        return false;
    in.which = data[0];
    in.msg.assign(data + 1, data + size);
    in.n = (uint32_t)in.msg.size();
    return true;
}

/* A reader answers a refusal or a length within what it was given. */
inline void check_len(int32_t rc, uint32_t n)
{
    FUZZ_CHECK(rc == NMSG_INVALID_MSG || (rc >= 0 && (uint32_t)rc <= n));
}

/* A text output is terminated within its capacity. */
inline void check_text(const char* s, size_t cap)
{
    FUZZ_CHECK(memchr(s, 0, cap) != nullptr);
}

/* A whole message a reader accepted fits what was received. */
inline void check_msg_len(const Bytes& m, uint32_t n)
{
    FUZZ_CHECK(n >= 4);
    const uint32_t len = (uint32_t)m[0] | (uint32_t)m[1] << 8 | (uint32_t)m[2] << 16 |
                         (uint32_t)m[3] << 24;
    FUZZ_CHECK(len <= n);
}

}  // namespace wm_fuzz

#endif
