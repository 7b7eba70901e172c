/*
 * The test peer's data at execution: PUT DATA pieces joined per statement
 * and parameter until an execution takes them in place of an empty value,
 * and PUT DATA 2 pieces appended to temporary LOBs whose heads an
 * execution names, kept until the statement's CLEAR BLOB frees them.
 */
#ifndef ZIZ_TESTS_PEER_PEER_PIECES_H
#define ZIZ_TESTS_PEER_PEER_PIECES_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "peer_wire.h"

namespace ziz_peer {

/* A PUT DATA or PUT DATA 2 request: statement, 0-based parameter, the
   head a PUT DATA 2 carries, and the piece with its two lengths. */
struct PieceReq {
    uint16_t cmd = 0;
    int32_t stmt = 0;
    int16_t param = 0;
    Bytes head;
    uint32_t chars = 0;
    Bytes data;
};
/* false when the request does not hold exactly its fields. */
bool read_piece_req(const uint8_t* msg, size_t len, PieceReq* out);

class PieceStore {
public:
    /* Answers PUT DATA, PUT DATA 2, CLEAR BLOB and PRE-EXECUTE; line gets
       the log. */
    Bytes request(const uint8_t* msg, size_t len, std::string* line);
    /* Puts the joined pieces into the row's empty values of parameters
       that have pieces, and the temporary LOBs' bytes into values that
       name one by its head; false with why for a head of no LOB. */
    bool apply(ExecReq* r, std::string* why);
    /* Whether new temporary LOBs get the 29-byte head. */
    void long_heads(bool on) { long_heads_ = on; }

private:
    /* Joined PUT DATA bytes by statement and parameter. */
    std::map<std::pair<int32_t, int16_t>, Bytes> joined_;
    struct TempLob {
        int32_t stmt = 0;
        Bytes bytes;
    };
    /* Temporary LOBs by the id their heads carry at bytes 1-8. */
    std::map<int64_t, TempLob> lobs_;
    int64_t next_id_ = 1;
    bool long_heads_ = false;
};

}  // namespace ziz_peer

#endif
