/*
 * PUT DATA and PUT DATA 2 read from the message tables, their pieces kept
 * per statement, and handed to the execution that asks for them.
 */
#include "peer_pieces.h"

#include "peer_fail.h"

namespace ziz_peer {

namespace {

constexpr size_t kHeadShort = 21;
constexpr size_t kHeadLong = 29;
constexpr uint8_t kHeadLongKind = 4;
constexpr size_t kIdAt = 1;   /* the temporary LOB's id in a head */
constexpr size_t kLenAt = 9;  /* its length so far */
// The caps are on the byte length of one piece, 2 MiB for PUT DATA and 10 MiB for PUT DATA 2, not
// on the total that several pieces add up to.
constexpr uint32_t kPutDataMax = 0x200000;
constexpr uint32_t kPutData2Max = 0xA00000;
/* Bytes of one parameter description of a PRE-EXECUTE request. */
constexpr uint32_t kDescLen = 13;

/* A head that names no LOB yet: bytes 1-8 all ones. */
bool fresh(const Bytes& head)
{
    for (size_t i = kIdAt; i < kIdAt + 8; i++)
        if (head[i] != 0xFF)
            return false;
    return true;
}

}  // namespace

// The header's body length must agree with len before any field is read, and *out is written only
// once every check has passed, so a refused request leaves it alone.
bool read_piece_req(const uint8_t* msg, size_t len, PieceReq* out)
{
    if (len < kHdrLen || msg_body_len(msg) + kHdrLen != len)
        return false;
    PieceReq r;
    r.cmd = msg_cmd(msg);
    r.stmt = static_cast<int32_t>(msg_get_u32(msg + MSG_HDR_STMT_ID));
    r.param = static_cast<int16_t>(msg_get_u16(msg + 20));
    Cursor c(msg, len, kHdrLen);
    if (r.cmd == CMD_PUT_DATA2) {
        r.head = c.bytes(kHeadShort);
        // The first byte of the head decides its length: with kind 4, eight more bytes belong to
        // it. They must be taken here, or the two lengths that follow would be read from the wrong
        // place.
        if (c.ok() && r.head[0] == kHeadLongKind) {
            const Bytes more = c.bytes(kHeadLong - kHeadShort);
            r.head.insert(r.head.end(), more.begin(), more.end());
        }
    } else if (r.cmd != CMD_PUT_DATA) {
        return false;
    }
    const uint32_t n = c.u32();
    r.chars = c.u32();
    r.data = c.bytes(n);
    const uint32_t max = r.cmd == CMD_PUT_DATA ? kPutDataMax : kPutData2Max;
    // The piece has to end exactly where the message ends. A parameter number of 0x8000 or more
    // turns negative as int16_t and is refused, as is a character count above the byte count.
    if (!c.ok() || c.left() != 0 || r.param < 0 || n > max || r.chars > n)
        return false;
    *out = r;
    return true;
}

Bytes PieceStore::request(const uint8_t* msg, size_t len, std::string* line)
{
    if (msg_cmd(msg) == CMD_CLEAR_BLOB) {
        const auto stmt = static_cast<int32_t>(msg_get_u32(msg + MSG_HDR_STMT_ID));
        if (len != kHdrLen || msg_body_len(msg) != 0) {
            *line += " malformed";
            return refusal(kPeerMalformed, "malformed request");
        }
        size_t freed = 0;
        // erase gives the next entry, so the iterator moves on by itself only when nothing is
        // erased. Pieces in joined_ are not touched here; apply takes those out.
        for (auto it = lobs_.begin(); it != lobs_.end();) {
            if (it->second.stmt == stmt) {
                it = lobs_.erase(it);
                freed++;
            } else {
                ++it;
            }
        }
        *line += " stmt=" + std::to_string(stmt) + " freed=" + std::to_string(freed);
        return Answer(0, 0, stmt).finish();
    }
    if (msg_cmd(msg) == CMD_PRE_EXEC) {
        /* The plan is the peer's to skip: the parameter descriptions are
           checked and the statement answered. */
        const auto stmt = static_cast<int32_t>(msg_get_u32(msg + MSG_HDR_STMT_ID));
        const uint16_t n = msg_get_u16(msg + 20);
        // The body must hold the descriptions and nothing else: three parameters make 39 bytes.
        if (len < kHdrLen || msg_body_len(msg) + kHdrLen != len || msg_body_len(msg) != n * kDescLen) {
            *line += " malformed";
            return refusal(kPeerMalformed, "malformed request");
        }
        *line += " stmt=" + std::to_string(stmt) + " params=" + std::to_string(n);
        return Answer(0, 0, stmt).finish();
    }
    PieceReq r;
    if (!read_piece_req(msg, len, &r)) {
        *line += " malformed";
        return refusal(kPeerMalformed, "malformed request");
    }
    *line += " stmt=" + std::to_string(r.stmt) + " param=" + std::to_string(r.param) +
             " bytes=" + std::to_string(r.data.size());
    if (r.cmd == CMD_PUT_DATA) {
        // The first piece creates the entry and later ones are appended in order of arrival, so
        // even a zero-length piece leaves an entry for apply to find.
        Bytes& joined = joined_[{r.stmt, r.param}];
        joined.insert(joined.end(), r.data.begin(), r.data.end());
        return Answer(0, 0, r.stmt).finish();
    }
    Bytes head = r.head;
    int64_t id = 0;
    // The first piece of a LOB gets a new id written into its head. The client has to send the
    // returned head with the next piece, since that id is the only way back to the LOB.
    if (fresh(head)) {
        id = next_id_++;
        lobs_[id].stmt = r.stmt;
        msg_put_u64(head.data() + kIdAt, static_cast<uint64_t>(id));
        if (long_heads_ && head.size() == kHeadShort) {
            head[0] = kHeadLongKind;
            // The added bytes 21 to 28 are filled with 0x5A; the id and length keep their places,
            // so both head forms are read alike.
            head.resize(kHeadLong, 0x5A);
        }
    } else {
        id = static_cast<int64_t>(msg_get_u64(head.data() + kIdAt));
        auto it = lobs_.find(id);
        // An id given out for another statement is refused like an unknown one, so a statement can
        // neither extend nor read a foreign LOB.
        if (it == lobs_.end() || it->second.stmt != r.stmt) {
            *line += " unknown";
            return refusal(kPeerNoLob, "no such temporary LOB");
        }
    }
    Bytes& bytes = lobs_[id].bytes;
    bytes.insert(bytes.end(), r.data.begin(), r.data.end());
    // The head carries the running total, not the piece's size: pieces of 100 and 50 bytes leave
    // 150 in it.
    msg_put_u32(head.data() + kLenAt, static_cast<uint32_t>(bytes.size()));
    *line += " lob=" + std::to_string(id) + " total=" + std::to_string(bytes.size()) +
             " head=" + std::to_string(head.size());
    Answer a(0, 0, r.stmt);
    a.bytes(head.data(), head.size());
    return a.finish();
}

// LOB heads are resolved first, then the joined pieces are handed out. A false return can come
// after earlier heads were already replaced in *r, so the request must not be run then.
bool PieceStore::apply(ExecReq* r, std::string* why)
{
    for (const auto& [row, param] : r->head_at) {
        std::optional<Bytes>& value = r->rows[row][param];
        if (!value.has_value() || value->size() < kHeadShort) {
            *why = "short LOB head";
            return false;
        }
        const auto id = static_cast<int64_t>(msg_get_u64(value->data() + kIdAt));
        auto it = lobs_.find(id);
        if (it == lobs_.end() || it->second.stmt != r->stmt) {
            *why = "no temporary LOB " + std::to_string(id);
            return false;
        }
        // The bytes are copied and the LOB stays in lobs_, so several rows or later executions may
        // name the same one.
        value = it->second.bytes;
    }
    for (size_t p = 0; p < r->params.size(); p++) {
        auto it = joined_.find({r->stmt, static_cast<int16_t>(p)});
        if (it == joined_.end())
            continue;
        // Only a value that is present but empty takes the pieces; NULL stays NULL. Each such row
        // gets the same bytes, and the entry is then erased so that the next execution starts
        // afresh.
        for (auto& row : r->rows)
            if (row[p].has_value() && row[p]->empty())
                row[p] = it->second;
        joined_.erase(it);
    }
    return true;
}

}  // namespace ziz_peer
