/*
 * RIO, subscription, column-key and fast-insert requests read from the
 * message tables and answered plainly.
 */
#include "peer_aux_cmds.h"

#include "peer_fail.h"

#include <cstdio>

namespace ziz_peer {

namespace {

// Turns each auxiliary request into an AuxReq and builds the reply from that alone, keeping
// nothing between calls. aux_request is the way in: it has read_aux_req check and split the
// message, appends the fields to the log line, then picks the answer by command. A request that
// does not parse is logged as malformed and gets a refusal.
constexpr uint16_t kRioBlockKind = 7;
constexpr uint16_t kRioEmpty = 187;
constexpr uint16_t kRioData = 271;

std::string hex_of(const Bytes& b)
{
    std::string s;
    char two[3];
    for (uint8_t v : b) {
        snprintf(two, sizeof two, "%02x", v);
        s += two;
    }
    return s;
}

}  // namespace

bool is_aux_cmd(uint16_t cmd)
{
    // The range test relies on the subscription commands being numbered without foreign commands
    // between them. read_aux_req sends whatever its switch does not name down the subscription
    // path, so callers should filter with this first.
    return cmd == CMD_RIO || cmd == CMD_FE_GET_KEY || cmd == CMD_CHECK_TAB_FAST_INS ||
           (cmd >= CMD_SET_SUBSCRIBE_LOG && cmd <= CMD_GET_SUBSCRIBE_SINGLELY);
}

bool read_aux_req(const uint8_t* msg, size_t len, AuxReq* out)
{
    if (len < kHdrLen || msg_body_len(msg) + kHdrLen != len)
        return false;
    AuxReq r;
    r.cmd = msg_cmd(msg);
    Cursor c(msg, len, kHdrLen);
    switch (r.cmd) {
    case CMD_RIO:
        r.kind = c.u16();
        // Takes all that is left after the kind, so the data may have any length, including none.
        r.data = c.bytes(c.left());
        break;
    case CMD_FE_GET_KEY:
        r.value = c.u32();
        break;
    case CMD_CHECK_TAB_FAST_INS:
        break;
    case CMD_SET_SUBSCRIBE_LOG:
        r.set_values[0] = c.u32();
        r.kind = c.u16();
        for (int64_t& p : r.positions)
            p = static_cast<int64_t>(c.u64());
        r.set_values[1] = c.u32();
        r.set_values[2] = c.u32();
        break;
    default:
        /* 131-133 mark header bytes 21-22 with 1. */
        if (msg_get_u16(msg + 21) != 1)
            return false;
        r.value = c.u32();
        r.kind = c.u16();
        break;
    }
    // One check covers every case above: fields that ran short and bytes left over both fail, and
    // a fast-insert check must have an empty body. The caller's AuxReq stays untouched on failure.
    if (!c.ok() || c.left() != 0)
        return false;
    *out = r;
    return true;
}

Bytes aux_request(const uint8_t* msg, size_t len, std::string* line,
                  const std::map<uint32_t, ColumnKey>* keys)
{
    AuxReq r;
    if (!read_aux_req(msg, len, &r)) {
        *line += " malformed";
        return refusal(kPeerMalformed, "malformed request");
    }
    switch (r.cmd) {
    case CMD_RIO: {
        uint32_t sum = 0;
        for (uint8_t v : r.data)
            sum += v;
        // Caps the logged prefix at 8 bytes and keeps the end iterator inside shorter data. Bytes
        // 01 02 ff log as bytes=3 head=0102ff sum=258.
        const size_t head = r.data.size() < 8 ? r.data.size() : 8;
        *line += " kind=" + std::to_string(r.kind) + " bytes=" + std::to_string(r.data.size()) +
                 " head=" + hex_of(Bytes(r.data.begin(), r.data.begin() + head)) +
                 " sum=" + std::to_string(sum);
        if (r.kind == kRioBlockKind)
            return Answer(kRioEmpty).finish();
        Answer a(kRioData);
        a.bytes(r.data.data(), r.data.size());
        return a.finish();
    }
    case CMD_FE_GET_KEY:
        // Without a key map an empty one is passed, so the answer is built along the same path
        // with no key to find.
        return peer_enc_key_answer(keys != nullptr ? *keys : std::map<uint32_t, ColumnKey>{},
                                   r.value, line);
    case CMD_CHECK_TAB_FAST_INS: {
        Answer a(0);
        a.u32(0);
        return a.finish();
    }
    // Only the first and last of the four positions are logged; the break leads to the bare
    // success answer shared with the other subscription commands.
    case CMD_SET_SUBSCRIBE_LOG:
        *line += " from=" + std::to_string(r.positions[0]) + " to=" + std::to_string(r.positions[3]);
        break;
    default:
        *line += " value=" + std::to_string(r.value) + " selector=" + std::to_string(r.kind);
        break;
    }
    return Answer(0).finish();
}

}  // namespace ziz_peer
