/* The test peer's LOB request readers on arbitrary messages: the first
   byte picks the command (length, read, write, truncate, GET DATA, GET
   DATA ARRAY) and the session flags; the rest is the message with its
   command and body length set. An accepted request carries a row id of the
   protocol's width exactly when the flags call for one, and the same
   request one byte shorter is refused. With the top bit the first byte
   picks a loader, RIO, subscription, column-key, fast-insert, PUT DATA or
   BFILE read command
   instead: an accepted one holds its names and
   data within the message, and the same request one byte shorter is
   refused unless its body ends in the caller's free bytes. */
#include <vector>

#include "fuzz_check.h"
#include "peer_aux_cmds.h"
#include "peer_bfile.h"
#include "peer_fldr.h"
#include "peer_pieces.h"
#include "peer_lob.h"

namespace {

using ziz_peer::Bytes;

const uint16_t kCmds[] = {CMD_GET_LOB_LEN, CMD_GET_LOB_DATA, CMD_SET_LOB_DATA,
                          CMD_LOB_TRUNCATE, CMD_GET_DATA,     CMD_GET_DATA_ARR};

bool read_lob_request(const Bytes& m, const ziz_peer::LobShape& shape)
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

const uint16_t kFldrCmds[] = {
    CMD_FLDR_GET_TABLE_INFO, CMD_FLDR_INSERT,        CMD_FLDR_CLR,       CMD_FLDR_LOB_PUT,
    CMD_FLDR_LOB_PUT2,       CMD_FLDR_INTERVAL,      CMD_FLDR_SET2,      CMD_FLDR_GET_TABLE_MPP_INFO,
    CMD_FLDR_FRESH_IDENTITY, CMD_FLDR_SET_HUGE_SUB,  CMD_FLDR_GET_COL_INFO, CMD_FLDR_COL_FUN_INFO,
    CMD_FLDR_GET_INDEX_INFO, CMD_FLDR_NSET,          CMD_FLDR_NSET_HUGE_SUB, CMD_RIO,
    CMD_FE_GET_KEY,          CMD_CHECK_TAB_FAST_INS, CMD_SET_SUBSCRIBE_LOG, CMD_CLEAR_SUBSCRIBE,
    CMD_GET_SUBSCRIBE_ORDERLY, CMD_GET_SUBSCRIBE_SINGLELY, CMD_PUT_DATA, CMD_PUT_DATA2,
    CMD_GET_LOB_DATA /* as a BFILE read */};
constexpr size_t kFldrCount = sizeof kFldrCmds / sizeof kFldrCmds[0];

bool read_fldr(const Bytes& m)
{
    const uint16_t cmd = ziz_peer::msg_cmd(m.data());
    if (cmd == CMD_GET_LOB_DATA) {
        ziz_peer::BfileReq b;
        if (!ziz_peer::read_bfile_req(m.data(), m.size(), &b))
            return false;
        /* flag, offset, length wanted, two u16 lengths, the names, the id */
        FUZZ_CHECK(b.offset >= 0 &&
                   1 + 8 + 4 + 2 + b.dir.size() + 2 + b.file.size() + 4 == m.size() - ziz_peer::kHdrLen);
        return true;
    }
    if (cmd == CMD_PUT_DATA || cmd == CMD_PUT_DATA2) {
        ziz_peer::PieceReq p;
        if (!ziz_peer::read_piece_req(m.data(), m.size(), &p))
            return false;
        FUZZ_CHECK(p.chars <= p.data.size());
        FUZZ_CHECK(p.head.size() == (cmd == CMD_PUT_DATA ? 0u : p.head[0] == 4 ? 29u : 21u));
        FUZZ_CHECK(p.head.size() + 8 + p.data.size() == m.size() - ziz_peer::kHdrLen);
        return true;
    }
    if (ziz_peer::is_aux_cmd(ziz_peer::msg_cmd(m.data()))) {
        ziz_peer::AuxReq a;
        if (!ziz_peer::read_aux_req(m.data(), m.size(), &a))
            return false;
        FUZZ_CHECK(a.data.size() <= m.size() - ziz_peer::kHdrLen);
        return true;
    }
    ziz_peer::FldrReq r;
    if (!ziz_peer::read_fldr_req(m.data(), m.size(), &r))
        return false;
    const size_t body = m.size() - ziz_peer::kHdrLen;
    FUZZ_CHECK(r.schema.size() + r.table.size() + r.third.size() + r.data.size() <= body);
    FUZZ_CHECK(r.first.size() + r.second.size() + r.image.size() + r.list.size() <= body);
    if (r.cmd == CMD_FLDR_LOB_PUT || r.cmd == CMD_FLDR_LOB_PUT2)
        FUZZ_CHECK(r.image.size() == 21 || r.image.size() == 29);
    return true;
}

bool open_tail(uint16_t cmd)
{
    return cmd == CMD_FLDR_INSERT || cmd == CMD_FLDR_NSET || cmd == CMD_FLDR_NSET_HUGE_SUB ||
           cmd == CMD_FLDR_INTERVAL || cmd == CMD_FLDR_SET2 || cmd == CMD_RIO;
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
    if (sel & 0x80) {
        const uint16_t cmd = kFldrCmds[(sel & 0x7F) % kFldrCount];
        msg_put_u16(m.data() + MSG_HDR_CMD, cmd);
        msg_put_u32(m.data() + MSG_HDR_BLEN, static_cast<uint32_t>(m.size() - ziz_peer::kHdrLen));
        if (cmd == CMD_GET_LOB_DATA)
            m[20] = 1;
        if (!read_fldr(m) || m.size() == ziz_peer::kHdrLen || open_tail(cmd))
            return 0;
        m.pop_back();
        msg_put_u32(m.data() + MSG_HDR_BLEN, static_cast<uint32_t>(m.size() - ziz_peer::kHdrLen));
        FUZZ_CHECK(!read_fldr(m));
        return 0;
    }
    msg_put_u16(m.data() + MSG_HDR_CMD, kCmds[(sel & 0x0F) % 6]);
    msg_put_u32(m.data() + MSG_HDR_BLEN, static_cast<uint32_t>(m.size() - ziz_peer::kHdrLen));
    if (!read_lob_request(m, shape))
        return 0;
    if (m.size() > ziz_peer::kHdrLen) {
        m.pop_back();
        msg_put_u32(m.data() + MSG_HDR_BLEN, static_cast<uint32_t>(m.size() - ziz_peer::kHdrLen));
        FUZZ_CHECK(!read_lob_request(m, shape));
    }
    return 0;
}
