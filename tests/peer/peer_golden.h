/* The server side of the golden messages' Diffie-Hellman pair: the
   private key is the bytes 64 down to 1, the public key the one the golden
   STARTUP answer carries. A peer that uses it agrees with the golden
   client key on the golden session key, so golden LOGIN requests decrypt. */
#ifndef ZIZ_TESTS_PEER_PEER_GOLDEN_H
#define ZIZ_TESTS_PEER_PEER_GOLDEN_H

#include <cstdint>
#include <cstring>
#include <vector>

namespace ziz_peer {

/* Offset of the public key in the golden protocol-16 STARTUP answer. */
constexpr size_t kGoldenPublicAt = 96;

/* startup_ans_dh_p16 is that answer's bytes; false when it is too short. */
inline bool golden_server_keys(const std::vector<uint8_t>& startup_ans_dh_p16, uint8_t* priv,
                               uint8_t* pub)
{
    if (startup_ans_dh_p16.size() < kGoldenPublicAt + 64)
        return false;
    for (int i = 0; i < 64; ++i)
        priv[i] = static_cast<uint8_t>(64 - i);
    std::memcpy(pub, startup_ans_dh_p16.data() + kGoldenPublicAt, 64);
    return true;
}

}  // namespace ziz_peer

#endif
