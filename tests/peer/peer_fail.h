/*
 * The refusal the peer's request modules send: an answer with the code
 * and an error block whose fourth text is the message.
 */
#ifndef ZIZ_TESTS_PEER_PEER_FAIL_H
#define ZIZ_TESTS_PEER_PEER_FAIL_H

#include <string>

#include "peer_wire.h"

namespace ziz_peer {

/* Codes of the peer's own refusals. */
constexpr int32_t kPeerMalformed = -1001;
constexpr int32_t kPeerNoLob = -1002;

/* The answer code of a read past the end, and the most a LOB or file
   piece carries in one answer. */
constexpr int32_t kPeerNoData = 100;
constexpr uint32_t kPeerPieceMax = 32768;

inline Bytes refusal(int32_t code, const std::string& text)
{
    Answer a(0, code);
    a.err_block(text);
    return a.finish();
}

}  // namespace ziz_peer

#endif
