/*
 * The test peer's side of the RIO, log-subscription, column-key and
 * fast-insert exchanges: its own readers of those requests and plain
 * answers (a RIO of kind 7 is taken with its second part and acknowledged
 * without data, other kinds echo their bytes; subscriptions are kept and
 * read back empty; no column key is known and no table allows fast
 * insertion). Tests that need more script the answer with "answer=".
 */
#ifndef ZIZ_TESTS_PEER_PEER_AUX_CMDS_H
#define ZIZ_TESTS_PEER_PEER_AUX_CMDS_H

#include <cstdint>
#include <map>
#include <string>

#include "peer_enc.h"
#include "peer_wire.h"

namespace ziz_peer {

struct AuxReq {
    uint16_t cmd = 0;
    uint16_t kind = 0; /* RIO kind, or the u16 of a subscription command */
    uint32_t value = 0; /* key id, or the u32 of a subscription command */
    int64_t positions[4] = {};
    uint32_t set_values[3] = {}; /* subscription set: u32 first, u32, u32 last */
    Bytes data;                  /* RIO bytes, second part included */
};

bool is_aux_cmd(uint16_t cmd);
/* false when the request does not hold exactly its fields. */
bool read_aux_req(const uint8_t* msg, size_t len, AuxReq* out);
/* Reads and answers one request; line gets the log. Column keys come
   from keys when given. */
Bytes aux_request(const uint8_t* msg, size_t len, std::string* line,
                  const std::map<uint32_t, ColumnKey>* keys = nullptr);

}  // namespace ziz_peer

#endif
