/*
 * The test peer's side of client-side column encryption: which columns of
 * its tables hold cipher text (described with their real type, key id and
 * key name, their values sent as the stored bytes), and the column keys it
 * hands out by id for command 80, encrypted as a server keeps them.
 */
#ifndef ZIZ_TESTS_PEER_PEER_ENC_H
#define ZIZ_TESTS_PEER_PEER_ENC_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "peer_wire.h"

namespace ziz_peer {

/* One encrypted column: its table and name (letter case ignored), the id
   of its column key and the name of the private key that opens that. */
struct EncColumn {
    std::string table;
    std::string column;
    uint32_t key_id = 0;
    std::string key_name;
};

/* A column key as command 80 answers it: the cipher id and the key
   encrypted under the client's public key. A code below 0 answers that
   error instead. */
struct ColumnKey {
    uint32_t cipher_id = 0;
    std::string sealed;
    int32_t code = 0;
};

/* The encrypted column of a table, or null. */
const EncColumn* peer_enc_column(const std::vector<EncColumn>* cols, const char* table,
                                 const char* column);

/* The answer to a command 80 body (u32 key id): the key's answer, or
   -1003 for an unknown id. line gets the key id. */
Bytes peer_enc_key_answer(const std::map<uint32_t, ColumnKey>& keys, uint32_t key_id,
                          std::string* line);

}  // namespace ziz_peer

#endif
