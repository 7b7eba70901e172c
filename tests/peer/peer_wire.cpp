/*
 * Readers of the requests the test peer serves and the writer of its
 * answers, field by field from the message tables.
 */
#include "peer_wire.h"

#include <cstring>

#include "protocol/msg_err.h"
#include "protocol/msg_hdr.h"

namespace ziz_peer {

// Takes the peer's requests apart into plain structs and builds its answers. A reader first holds
// the received length against the header's body length, then reads header fields at fixed offsets
// and checks the body to its end; most walk it with a Cursor, whose failure sticks, so several
// fields can be taken before ok() is asked. When a reader returns false, its output may be partly
// filled. An Answer starts as a bare header, grows by appending, and gets its body length only in
// finish(), which therefore comes last. A table of command codes gives the names for both lookups
// at the end.
std::string as_text(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

uint16_t msg_cmd(const uint8_t* msg)
{
    return msg_hdr_cmd(msg);
}

uint32_t msg_body_len(const uint8_t* msg)
{
    return msg_get_u32(msg + MSG_HDR_BLEN);
}

Cursor::Cursor(const uint8_t* p, size_t n, size_t at)
{
    // Requests beyond 4 GiB never reach the peer; the cut keeps the
    // cursor's u32 length honest.
    msg_rd_init(&rd_, p, static_cast<uint32_t>(n > UINT32_MAX ? UINT32_MAX : n),
                static_cast<uint32_t>(at));
}

Bytes Cursor::bytes(size_t n)
{
    // A size beyond 32 bits is failed outright; cutting it would read a shorter piece and let the
    // request seem well formed.
    const uint8_t* b = n > UINT32_MAX ? nullptr : msg_rd_bytes(&rd_, static_cast<uint32_t>(n));
    if (b == nullptr) {
        // Covers the oversized case too, where the reader was not called and could not set the
        // mark itself.
        rd_.bad = 1;
        return {};
    }
    return Bytes(b, b + n);
}

// width is the size of the length word, 4 or 2 bytes. A failed take returns the same empty value
// as an empty text, so callers must ask ok() to tell them apart.
Bytes Cursor::text(int width, size_t max)
{
    uint32_t n = 0;
    const uint8_t* b =
        msg_rd_text(&rd_, width, static_cast<uint32_t>(max > UINT32_MAX ? UINT32_MAX : max), &n);
    return b == nullptr ? Bytes{} : Bytes(b, b + n);
}

// The header is zero-filled first, so fields that are not set here or through hdr() go out as 0.
Answer::Answer(uint16_t kind, int32_t rc, int32_t stmt) : msg_(kHdrLen, 0)
{
    msg_put_u32(msg_.data() + MSG_HDR_STMT_ID, static_cast<uint32_t>(stmt));
    msg_put_u16(msg_.data() + MSG_HDR_CMD, kind);
    msg_put_u32(msg_.data() + MSG_HDR_RCODE, static_cast<uint32_t>(rc));
}

void Answer::u16(uint16_t v)
{
    const size_t at = msg_.size();
    // Resizing may move the buffer, so the place is kept as an offset and the pointer is taken
    // afresh afterwards. u32 and u64 work the same way.
    msg_.resize(at + 2);
    msg_put_u16(msg_.data() + at, v);
}

void Answer::u32(uint32_t v)
{
    const size_t at = msg_.size();
    msg_.resize(at + 4);
    msg_put_u32(msg_.data() + at, v);
}

void Answer::u64(uint64_t v)
{
    const size_t at = msg_.size();
    msg_.resize(at + 8);
    msg_put_u64(msg_.data() + at, v);
}

// p must not point into this answer's own bytes, because the insert may move them.
void Answer::bytes(const void* p, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    msg_.insert(msg_.end(), b, b + n);
}

void Answer::text32(const std::string& s)
{
    u32(static_cast<uint32_t>(s.size()));
    bytes(s.data(), s.size());
}

// The length word has 16 bits, so the text may be at most 65535 bytes long.
void Answer::text16(const std::string& s)
{
    u16(static_cast<uint16_t>(s.size()));
    bytes(s.data(), s.size());
}

// For texts of up to 255 bytes: the length is a single byte, while the bytes that follow are not
// cut.
void Answer::text8(const std::string& s)
{
    u8(static_cast<uint8_t>(s.size()));
    bytes(s.data(), s.size());
}

void Answer::err_block(const std::string& text4)
{
    // The error block always opens the body; the library's server-side
    // writer lays it out.
    const uint32_t cap = kHdrLen + 16 + static_cast<uint32_t>(text4.size());
    // Sets the message to the header plus this block, whatever was appended before, so the block
    // must be written first and other fields after it.
    msg_.resize(cap);
    const int32_t total = msg_set_errmsg(msg_.data(), cap, "", "", "", text4.c_str());
    // The space was reserved generously; the writer returns the true message length, to which the
    // buffer shrinks. If it fails, a bare header remains.
    msg_.resize(total > 0 ? static_cast<size_t>(total) : kHdrLen);
}

// Returns a copy, so the answer itself stays as it was. Fields appended afterwards need another
// finish() to be counted.
Bytes Answer::finish()
{
    msg_put_u32(msg_.data() + MSG_HDR_BLEN, static_cast<uint32_t>(msg_.size() - kHdrLen));
    return msg_;
}

// Expects a fresh StartupReq, since the suites are appended to the list. The fields present in the
// body depend on ukey_mode and kex_kind, so they must be read in this order.
bool read_startup(const uint8_t* msg, size_t len, StartupReq* out)
{
    // The length test comes first because msg_body_len reads from the header, which a shorter
    // message would not hold.
    if (len < kHdrLen || msg_body_len(msg) != len - kHdrLen)
        return false;
    out->compress = msg_get_u32(msg + 24);
    out->kex_kind = msg_get_u16(msg + 28);
    out->b30 = msg[30];
    out->compressor = msg[31];
    out->cert = msg[32];
    out->b34 = msg[34];
    out->b35 = msg_get_u16(msg + 35);
    Cursor c(msg, len, kHdrLen);
    out->release = as_text(c.text32(128));
    out->ukey_mode = c.u8();
    // Modes 1 and 2 bring a name and data, mode 0 brings nothing. Another mode is refused, as the
    // position of the next field would be unknown.
    if (out->ukey_mode == 1 || out->ukey_mode == 2) {
        out->ukey_name = as_text(c.text32(128));
        out->ukey_data = c.text32(4096);
    } else if (out->ukey_mode != 0) {
        return false;
    }
    if (out->kex_kind == kReqKexExternal) {
        out->shake_name = as_text(c.text16(128));
        out->kex_value = c.text32(128);
    } else if (out->kex_kind == kReqKexDh) {
        // The length is sent although only 64 is accepted; any other announcement is refused
        // before the value is taken.
        if (c.u32() != 64)
            return false;
        out->kex_value = c.bytes(64);
    } else if (out->kex_kind != 0) {
        return false;
    }
    const uint16_t n = c.u16();
    // Asking ok() on every turn ends the loop soon after the bytes run out: with a count of 1000
    // and 4 bytes left, the third take fails and stops it.
    for (uint16_t i = 0; i < n && c.ok(); ++i)
        out->suites.push_back(c.u16());
    // Bytes left over are as wrong as missing ones: the fields must fill the body exactly.
    return c.ok() && c.left() == 0;
}

// ukey_mode is not in this message; the caller supplies it, and it decides whether an answer field
// stands in the body.
bool read_login(const uint8_t* msg, size_t len, const FieldOpener& open, uint8_t ukey_mode,
                LoginReq* out)
{
    if (len < kHdrLen || msg_body_len(msg) != len - kHdrLen)
        return false;
    out->env_value = msg_get_u32(msg + 20);
    out->isolation = msg_get_u32(msg + 24);
    out->language = msg_get_u32(msg + 28);
    out->read_only = msg[32];
    out->time_zone = msg_get_u16(msg + 33);
    out->conn_timeout = msg_get_u32(msg + 35);
    out->mpp_login = msg[39];
    out->rw_separate = msg[40];
    out->b41 = msg[41];
    out->os_auth = msg[42];
    out->b43 = msg[43];
    out->b44 = msg[44];
    Cursor c(msg, len, kHdrLen);
    const Bytes user = c.text32(512);
    const Bytes password = c.text32(512);
    out->app = as_text(c.text32(512));
    out->os_user = as_text(c.text32(512));
    out->host = as_text(c.text32(512));
    // Checked before the opener runs, so that it never gets the empty result of a failed take.
    if (!c.ok())
        return false;
    // An empty field stays empty (the login suites encipher nothing to
    // nothing): a login without a user name is refused as an unknown user.
    if (open) {
        if (!user.empty() && !open(user, &out->user))
            return false;
        if (!password.empty() && !open(password, &out->password))
            return false;
    } else {
        out->user = as_text(user);
        out->password = as_text(password);
    }
    // The token is in the body only when the plain name starts with "///", so the name must be
    // deciphered before the cursor can go on. The three slashes alone are enough.
    if (out->user.size() > 2 && out->user.compare(0, 3, "///") == 0)
        out->token = as_text(c.text32());
    if (ukey_mode != 0)
        out->ukey_answer = c.text32(4096);
    out->standby = c.u8();
    out->option = as_text(c.text16());
    return c.ok() && c.left() == 0;
}

bool read_simple(const uint8_t* msg, size_t len, SimpleReq* out)
{
    if (len != kHdrLen || msg_body_len(msg) != 0)
        return false;
    out->stmt = static_cast<int32_t>(msg_get_u32(msg));
    out->cmd = msg_cmd(msg);
    // Only the isolation request has a level at offset 20; for other commands the field is
    // reported as 0, whatever those bytes hold.
    out->level = out->cmd == kCmdSetSessIso ? msg_get_u32(msg + 20) : 0;
    return true;
}

bool read_prepare(const uint8_t* msg, size_t len, PrepareReq* out)
{
    // An empty body is refused too, since at least the closing zero byte must be there; this also
    // keeps n - 1 below from wrapping.
    if (len <= kHdrLen || msg_body_len(msg) != len - kHdrLen)
        return false;
    const uint8_t* body = msg + kHdrLen;
    const size_t n = len - kHdrLen;
    // A body of just the zero byte passes and gives an empty SQL text, because the search then
    // covers no bytes.
    if (body[n - 1] != 0 || std::memchr(body, 0, n - 1) != nullptr)
        return false;
    out->stmt = static_cast<int32_t>(msg_get_u32(msg + MSG_HDR_STMT_ID));
    out->autocommit = msg[20];
    out->exec_too = msg[21];
    out->rs_form = msg[35];
    out->sql.assign(reinterpret_cast<const char*>(body), n - 1);
    return true;
}

namespace {

/* A parameter value the server holds: the mark and a 21-byte head, 29
   bytes when its first byte is 4. */
constexpr int16_t kLobHeadMark = -7;
Bytes lob_head(Cursor& c)
{
    Bytes head = c.bytes(21);
    // ok() must be asked first: after a failed take head is empty and has no first byte to look
    // at.
    if (c.ok() && head[0] == 4) {
        const Bytes more = c.bytes(8);
        head.insert(head.end(), more.begin(), more.end());
    }
    return head;
}

/* A LOB locator's image behind mark -5: 47 bytes (43 with the old 8-byte
   row id), and the in-row bytes that its kind 1 counts at byte 9. */
constexpr int16_t kLocatorMark = -5;
constexpr int16_t kNoLobMark = -6;
Bytes locator_image(Cursor& c, uint16_t protocol)
{
    Bytes image = c.bytes(protocol >= 9 ? 47 : 43);
    // The count is read from inside the image, so the take before it must have succeeded. A count
    // of 100 in a 47-byte image gives 147 bytes in all; one beyond the received bytes fails the
    // cursor.
    if (c.ok() && image[0] == 1) {
        const Bytes data = c.bytes(msg_get_u32(image.data() + 9));
        image.insert(image.end(), data.begin(), data.end());
    }
    return image;
}

}  // namespace

// Expects a fresh ExecReq, as parameters, rows and positions are appended. The body holds the SQL
// text (for two of the commands), then all the descriptions, then the rows, whose values can be
// read only with the descriptions known.
bool read_execute(const uint8_t* msg, size_t len, ExecReq* out, uint16_t protocol)
{
    if (len < kHdrLen || msg_body_len(msg) != len - kHdrLen)
        return false;
    const uint16_t cmd = msg_cmd(msg);
    out->stmt = static_cast<int32_t>(msg_get_u32(msg + MSG_HDR_STMT_ID));
    out->cmd = cmd;
    uint32_t n_params = 0;
    uint64_t n_rows = 0;
    // This command has a header layout of its own: both flags share one byte (3 sets autocommit
    // and fwd_only) and the row count has 32 bits instead of 64.
    if (cmd == CMD_EXEC_DIRECT2) {
        const uint8_t flags = msg[20];
        out->autocommit = flags & 1;
        out->fwd_only = (flags >> 1) & 1;
        n_params = msg_get_u32(msg + 21);
        n_rows = msg_get_u32(msg + 25);
        out->cursor_pos = static_cast<int64_t>(msg_get_u64(msg + 29));
        out->max_rows = msg_get_u64(msg + 37);
    } else if (cmd == CMD_EXECUTE || cmd == CMD_EXECUTE2 || cmd == CMD_PREPARE_EXECUTE) {
        out->autocommit = msg[20];
        n_params = msg_get_u16(msg + 21);
        out->fwd_only = msg[23];
        n_rows = msg_get_u64(msg + 24);
        out->cursor_pos = static_cast<int64_t>(msg_get_u64(msg + 32));
        out->max_rows = msg_get_u64(msg + 40);
        out->ign_errors = msg[49];
    } else {
        return false;
    }
    const uint8_t* body = msg + kHdrLen;
    const size_t n = len - kHdrLen;
    size_t at = 0;
    if (cmd == CMD_PREPARE_EXECUTE || cmd == CMD_EXEC_DIRECT2) {
        // The search is bounded by the body. With the zero byte at index 8, at becomes 9 and the
        // text is the 8 bytes before it.
        const void* end = std::memchr(body, 0, n);
        if (end == nullptr)
            return false;
        at = static_cast<size_t>(static_cast<const uint8_t*>(end) - body) + 1;
        out->sql.assign(reinterpret_cast<const char*>(body), at - 1);
    }
    // Runs over the body alone, starting behind the SQL text, or at 0 for commands that send none.
    Cursor c(body, n, at);
    for (uint32_t i = 0; i < n_params && c.ok(); ++i) {
        ParamDesc d;
        d.mode = c.u8();
        d.type = c.u32();
        d.prec = c.u32();
        d.scale = c.u32();
        if (d.mode > 2)
            return false;
        // For object types prec is no precision but the byte count of the form that follows, so it
        // is held against the bytes left.
        if (peer_obj_code(d.type)) {
            if (d.prec > c.left())
                return false;
            d.form = c.bytes(d.prec);
        }
        out->params.push_back(d);
    }
    /* A row needs at least a marker per input parameter: a count beyond
       the bytes is refused before anything is reserved. */
    bool inputs = false;
    // Mode 1 is output only; a single parameter of another mode means that each row carries bytes.
    for (const ParamDesc& d : out->params)
        inputs = inputs || d.mode != 1;
    /* Rows of output parameters alone carry no bytes: their count is
       bounded on its own. */
    constexpr uint64_t kMaxEmptyRows = 65536;
    if ((inputs && n_rows > c.left()) || (!inputs && n_params > 0 && n_rows > kMaxEmptyRows))
        return false;
    // A statement without parameters gets no rows here, whatever count its header gives.
    for (uint64_t r = 0; r < n_rows && n_params > 0 && c.ok(); ++r) {
        std::vector<std::optional<Bytes>> row;
        for (const ParamDesc& d : out->params) {
            if (d.mode == 1) {
                // Nothing was sent for this parameter; the placeholder keeps each value at the
                // same index as its description.
                row.emplace_back(std::nullopt);
                continue;
            }
            // Read as signed: 0 to 32767 is the length of the value that follows, and negative
            // numbers mark special forms. 0xFFFE is -2, an SQL NULL, whereas length 0 is an empty
            // value.
            const auto marker = static_cast<int16_t>(c.u16());
            if (marker == -2)
                row.emplace_back(std::nullopt);
            else if (marker >= 0)
                row.emplace_back(c.bytes(static_cast<size_t>(marker)));
            else if (marker == kLobHeadMark)
                row.emplace_back(lob_head(c));
            else if (marker == kLocatorMark)
                row.emplace_back(locator_image(c, protocol));
            else if (marker == kNoLobMark)
                row.emplace_back(Bytes{});
            else
                return false;
            // The value is already in the row, so its index is size() - 1. The row itself is added
            // only after the loop, so rows.size() is its coming index.
            if (marker == kLobHeadMark)
                out->head_at.emplace_back(out->rows.size(), row.size() - 1);
            if (marker == kLocatorMark)
                out->locator_at.emplace_back(out->rows.size(), row.size() - 1);
        }
        out->rows.push_back(std::move(row));
    }
    // Also catches a cursor that failed inside the loops, where a description or row from a failed
    // take may already have been stored.
    return c.ok() && c.left() == 0;
}

namespace {

// Source of both the lookup and the list of served commands: a code that is not entered here is
// named "UNKNOWN".
constexpr CmdName kServedCmds[] = {
    {CMD_LOGIN, "LOGIN"},
    {CMD_LOGOUT, "LOGOUT"},
    {CMD_STMT_ALLOCATE, "STMT_ALLOCATE"},
    {CMD_STMT_FREE, "STMT_FREE"},
    {CMD_PREPARE, "PREPARE"},
    {CMD_EXECUTE, "EXECUTE"},
    {CMD_FETCH, "FETCH"},
    {CMD_COMMIT, "COMMIT"},
    {CMD_ROLLBACK, "ROLLBACK"},
    {CMD_EXECUTE2, "EXECUTE2"},
    {CMD_PUT_DATA, "PUT_DATA"},
    {CMD_GET_DATA, "GET_DATA"},
    {CMD_CLOSE_STMT, "CLOSE_STMT"},
    {CMD_EXPLAIN, "EXPLAIN"},
    {CMD_CHECK_TAB_FAST_INS, "CHECK_TAB_FAST_INS"},
    {CMD_GET_DATA_ARR, "GET_DATA_ARR"},
    {CMD_CHG_PASSWD, "CHG_PASSWD"},
    {CMD_PUT_DATA2, "PUT_DATA2"},
    {CMD_CURSOR_SET_NAME, "CURSOR_SET_NAME"},
    {CMD_GET_LOB_LEN, "GET_LOB_LEN"},
    {CMD_SET_LOB_DATA, "SET_LOB_DATA"},
    {CMD_LOB_TRUNCATE, "LOB_TRUNCATE"},
    {CMD_GET_LOB_DATA, "GET_LOB_DATA"},
    {CMD_MORE_RESULT, "MORE_RESULT"},
    {CMD_SET_SESS_ISO, "SET_SESS_ISO"},
    {CMD_FLDR_GET_TABLE_INFO, "FLDR_GET_TABLE_INFO"},
    {CMD_FLDR_INSERT, "FLDR_INSERT"},
    {CMD_FLDR_CLR, "FLDR_CLR"},
    {CMD_CLEAR_BLOB, "CLEAR_BLOB"},
    {CMD_FLDR_LOB_PUT, "FLDR_LOB_PUT"},
    {CMD_FLDR_LOB_PUT2, "FLDR_LOB_PUT2"},
    {CMD_FLDR_INTERVAL, "FLDR_INTERVAL"},
    {CMD_RIO, "RIO"},
    {CMD_ALIVE, "ALIVE"},
    {CMD_GET_TABLE_TS, "GET_TABLE_TS"},
    {CMD_FE_GET_KEY, "FE_GET_KEY"},
    {CMD_PRE_EXEC, "PRE_EXEC"},
    {CMD_PREPARE_EXECUTE, "PREPARE_EXECUTE"},
    {CMD_EXEC_DIRECT2, "EXEC_DIRECT2"},
    {CMD_FLDR_SET2, "FLDR_SET2"},
    {CMD_FLDR_GET_TABLE_MPP_INFO, "FLDR_GET_TABLE_MPP_INFO"},
    {CMD_FLDR_FRESH_IDENTITY, "FLDR_FRESH_IDENTITY"},
    {CMD_FLDR_SET_HUGE_SUB, "FLDR_SET_HUGE_SUB"},
    {CMD_FLDR_GET_COL_INFO, "FLDR_GET_COL_INFO"},
    {CMD_FLDR_COL_FUN_INFO, "FLDR_COL_FUN_INFO"},
    {CMD_FLDR_GET_INDEX_INFO, "FLDR_GET_INDEX_INFO"},
    {CMD_FLDR_NSET, "FLDR_NSET"},
    {CMD_FLDR_NSET_HUGE_SUB, "FLDR_NSET_HUGE_SUB"},
    {CMD_SET_SUBSCRIBE_LOG, "SET_SUBSCRIBE_LOG"},
    {CMD_CLEAR_SUBSCRIBE, "CLEAR_SUBSCRIBE"},
    {CMD_GET_SUBSCRIBE_ORDERLY, "GET_SUBSCRIBE_ORDERLY"},
    {CMD_GET_SUBSCRIBE_SINGLELY, "GET_SUBSCRIBE_SINGLELY"},
    {CMD_STARTUP, "STARTUP"},
};

}  // namespace

// The table lives as long as the program, so the span and the names in it may be kept.
std::span<const CmdName> served_cmds() { return kServedCmds; }

// A linear search; the result is never null and must not be freed.
const char* cmd_name(uint16_t cmd)
{
    for (const CmdName& c : kServedCmds)
        if (c.code == cmd)
            return c.name;
    return "UNKNOWN";
}

}  // namespace ziz_peer
