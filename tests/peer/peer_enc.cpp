/*
 * Encrypted columns and column keys of the test peer: the peer never
 * encrypts or decrypts anything itself, it stores and returns the bytes the
 * client sent and hands out the keys its script holds.
 */
#include "peer_enc.h"

#include <strings.h>

#include "peer_fail.h"

namespace ziz_peer {

namespace {

constexpr int32_t kNoKeyCode = -1003;

}  // namespace

const EncColumn* peer_enc_column(const std::vector<EncColumn>* cols, const char* table,
                                 const char* column)
{
    if (cols == nullptr || table == nullptr || column == nullptr)
        return nullptr;
    for (const EncColumn& c : *cols)
        if (strcasecmp(c.table.c_str(), table) == 0 && strcasecmp(c.column.c_str(), column) == 0)
            return &c;
    return nullptr;
}

Bytes peer_enc_key_answer(const std::map<uint32_t, ColumnKey>& keys, uint32_t key_id,
                          std::string* line)
{
    *line += " key=" + std::to_string(key_id);
    const auto it = keys.find(key_id);
    if (it == keys.end())
        return refusal(kNoKeyCode, "no such column key");
    if (it->second.code < 0)
        return refusal(it->second.code, "column key refused");
    Answer a(0);
    a.u32(it->second.cipher_id);
    a.u16(static_cast<uint16_t>(it->second.sealed.size()));
    a.bytes(reinterpret_cast<const uint8_t*>(it->second.sealed.data()), it->second.sealed.size());
    return a.finish();
}

}  // namespace ziz_peer
