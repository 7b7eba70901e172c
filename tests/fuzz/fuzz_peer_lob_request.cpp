/* The test peer's LOB request readers on arbitrary messages: the first
   byte picks the command (length, read, write, truncate, GET DATA, GET
   DATA ARRAY) and the session flags; the rest is the message with its
   command and body length set. An accepted request carries a row id of the
   protocol's width exactly when the flags call for one, and the same
   request one byte shorter is refused. */
#include <vector>

#include "fuzz_check.h"
#include "peer_lob.h"

namespace {

using ziz_peer::Bytes;

const uint16_t kCmds[] = {CMD_GET_LOB_LEN, CMD_GET_LOB_DATA, CMD_SET_LOB_DATA,
                          CMD_LOB_TRUNCATE, CMD_GET_DATA,     CMD_GET_DATA_ARR};

bool read(const Bytes& m, const ziz_peer::LobShape& shape)
{
    if (ziz_peer::msg_cmd(m.data()) == CMD_GET_DATA_ARR) {
        ziz_peer::LobArrReq r;
        if (!ziz_peer::read_get_data_arr(m.data(), m.size(), &r))
            return false;
        FUZZ_CHECK(r.refs.size() * 23 == m.size() - ziz_peer::kHdrLen);
        return true;
    }
    ziz_peer::LobReq r;
    if (!ziz_peer::read_lob_req(m.data(), m.size(), shape, &r))
        return false;
    const size_t rid = msg_proto_has_rowid_layout(shape.protocol) ? 12 : 8;
    const bool always = r.cmd == CMD_SET_LOB_DATA || r.cmd == CMD_LOB_TRUNCATE;
    const bool with_ref = r.cmd != CMD_GET_DATA && (always || shape.row_ref);
    FUZZ_CHECK(r.row_id.size() == (with_ref ? rid : 0));
    FUZZ_CHECK(r.data.size() <= m.size() - ziz_peer::kHdrLen);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 + ziz_peer::kHdrLen)
        return 0;
    const uint8_t sel = data[0];
    const ziz_peer::LobShape shape{(sel & 0x10) != 0, (sel & 0x20) != 0,
                                   static_cast<uint16_t>((sel & 0x40) ? 9 : 8)};
    Bytes m(data + 1, data + size);
    msg_put_u16(m.data() + MSG_HDR_CMD, kCmds[(sel & 0x0F) % 6]);
    msg_put_u32(m.data() + MSG_HDR_BLEN, static_cast<uint32_t>(m.size() - ziz_peer::kHdrLen));
    if (!read(m, shape))
        return 0;
    if (m.size() > ziz_peer::kHdrLen) {
        m.pop_back();
        msg_put_u32(m.data() + MSG_HDR_BLEN, static_cast<uint32_t>(m.size() - ziz_peer::kHdrLen));
        FUZZ_CHECK(!read(m, shape));
    }
    return 0;
}
