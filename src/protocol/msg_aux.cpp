/* XA, RIO, table timestamps, column keys, log subscription, the
   fast-insert check and the release of server LOBs. The readers walk the answer with the bounded cursor, so
   a count or a length that reaches past the message is refused whatever
   the validation setting. */
#include "protocol/msg_aux.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_stmt.h"
#include "os/os_memory.h"
#include "protocol/msg_err.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_local.h"
#include "protocol/msg_read.h"
#include "protocol/msg_validate.h"
#include "protocol/msg_write.h"
#include "scalar/zqdt.h"
#include "scalar/zqtime.h"
#include "scalar/zqtime_rec.h"

// Builds the requests of several small exchanges in a msgbuf, reads their answers out of the same
// msgbuf, and offers validators that check an answer's layout without handing anything out. A
// writer resets the buffer, ties it to a statement or to none, sets the command, fills the body
// and then fixes the length. A reader checks the received length first, then the server's return
// code, then the fields, because each step relies on the one before. The buffer is the shared
// state: it must hold the answer when a reader or validator runs, and the XA validator also needs
// the sent request intact in the send area.
static_assert(sizeof(zpi_xid) == ZPI_XID_SIZE, "the XID travels as 140 bytes");

namespace {

using ziz::protocol::body_of;

/* Unlike the other request writers, these answer 70000 for a request
   ready to go. */
int32_t finish_valid(msgbuf* buf)
{
    // The writers do not test their individual msgbuf_write calls; a failed one shows up in the
    // status read here, after the length has been set.
    msgbuf_set_nlen(buf);
    return msgbuf_status(buf) != 0 ? msgbuf_status(buf) : ZPI_MSG_VALID;
}

/* The operation of the XA request that is still in the send area. */
int32_t xa_op(const msgbuf* buf)
{
    // zpi_req_xa writes the operation as the first body word, which is what makes this work. Once
    // another request is built in the buffer, the value read here belongs to that one.
    return static_cast<int32_t>(msg_get_u32(buf->send_area + MSG_HDR_SIZE));
}

/* The negative code of a server error with its text in text (empty when
   the block is broken). */
int32_t server_error(const msgbuf* buf, const zpi_cnvt_info* cnvt, char* text)
{
    if (zpi_resp_get_err_msg(buf, cnvt, text) < 0)
        text[0] = '\0';
    return msg_hdr_rcode(buf->recv);
}

/* The opening of a validator: true with *verdict set when a short message
   or a server error settles it, false when the body is to be walked and
   holds at least min message bytes. */
bool settled(msgbuf* buf, uint32_t min, int32_t* verdict)
{
    // The error code is looked at before min, since an error answer may be shorter than a good
    // one: a bare header with a negative code goes to zpi_validate_nsimple even where min is 68.
    if (buf->recv_len >= MSG_HDR_SIZE && msg_hdr_rcode(buf->recv) < 0) {
        *verdict = zpi_validate_nsimple(buf);
        return true;
    }
    *verdict = ZPI_EINVALID_MSG;
    // The verdict is preset for the short case. When this returns false the caller goes on to its
    // own checks and must not use it.
    return buf->recv_len < min;
}

/* Readers that hand a server's text to the caller: -70101 for a short
   answer, the server's negative code with its text, else 0 (text empty). */
int32_t answer_failure(const msgbuf* buf, const zpi_cnvt_info* cnvt, char* text)
{
    // Emptied before anything can fail, so the caller may print text whatever code comes back.
    text[0] = '\0';
    if (buf->recv_len < MSG_HDR_SIZE)
        return ZPI_EINVALID_MSG;
    return msg_hdr_rcode(buf->recv) < 0 ? server_error(buf, cnvt, text) : 0;
}

void copy_name(const uint8_t* src, uint32_t n, char* dst)
{
    // dst needs n + 1 bytes. The callers get n from msg_rd_text under a maximum and use buffers of
    // that maximum plus one.
    memcpy(dst, src, n);
    dst[n] = '\0';
}

}  // namespace

int32_t zpi_req_xa(msgbuf* buf, int32_t op, int32_t flags, const zpi_xid* xid)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, nullptr);
    msgbuf_set_ncmd(buf, CMD_XA);
    // The body is 148 bytes: four words, the 128 data bytes and the flags. The data goes out at
    // full size whatever the two lengths say, so the flags stay at a fixed offset.
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(op));
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(xid->format_id));
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(xid->gtrid_len));
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(xid->bqual_len));
    msgbuf_write(buf, xid->data, ZPI_XID_DATA);
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(flags));
    return finish_valid(buf);
}

int32_t zpi_resp_xa(msgbuf* buf, const zpi_cnvt_info* cnvt, char* text, int32_t* result,
                    int32_t op, int32_t* count, zpi_xid** xids)
{
    *count = 0;
    *xids = nullptr;
    // The count and the pointer are cleared before this, so a caller that frees *xids after a
    // failure frees nothing stale.
    const int32_t failed = answer_failure(buf, cnvt, text);
    if (failed != 0)
        return failed;
    msg_rd rd = body_of(buf);
    // This result is separate from the header's return code: an answer can pass answer_failure and
    // still carry a negative result here. *result stays untouched when the body is too short to
    // hold it.
    const int32_t r = static_cast<int32_t>(msg_rd_u32(&rd));
    if (rd.bad)
        return ZPI_EINVALID_MSG;
    *result = r;
    // The operation comes from the caller here, while zpi_validate_xa takes it from the send area;
    // both have to name the same request.
    if (r >= 0 && op == MSG_XA_RECOVER) {
        // Stepped over to reach the count; zpi_validate_xa is the one that requires this word to
        // be 1.
        msg_rd_u32(&rd);
        // A count of 3 needs 420 bytes behind it. A count of 30,678,338 needs 4,294,967,320 bytes,
        // which cut to 32 bits would be 24 and would pass for a tiny list.
        const int32_t c = static_cast<int32_t>(msg_rd_u32(&rd));
        /* The count is checked against what is left, in 64 bits. */
        if (rd.bad || c < 0 || static_cast<uint64_t>(c) * ZPI_XID_SIZE > msg_rd_left(&rd))
            return ZPI_EINVALID_MSG;
        // An empty recovery allocates nothing and leaves *xids null, so a null pointer with 70000
        // is a normal outcome.
        if (c == 0)
            return ZPI_MSG_VALID;
        auto* out = static_cast<zpi_xid*>(os_malloc(static_cast<uint64_t>(c) * sizeof(zpi_xid)));
        if (out == nullptr)
            return -70017;
        // The reads need no check of their own: each round takes 12 + 128 = 140 bytes, and the
        // size test above has covered all c rounds.
        for (int32_t i = 0; i < c; i++) {
            out[i].format_id = static_cast<int32_t>(msg_rd_u32(&rd));
            out[i].gtrid_len = static_cast<int32_t>(msg_rd_u32(&rd));
            out[i].bqual_len = static_cast<int32_t>(msg_rd_u32(&rd));
            memcpy(out[i].data, msg_rd_bytes(&rd, ZPI_XID_DATA), ZPI_XID_DATA);
        }
        *count = c;
        *xids = out;
        return ZPI_MSG_VALID;
    }
    // The text has a u32 length of at most 64, followed by a u16 number. Both are read before the
    // test of rd.bad, which covers the two reads together.
    if (r == MSG_XA_SWITCH) {
        uint32_t t = 0;
        const uint8_t* where = msg_rd_text(&rd, 4, MSG_XA_SWITCH_TEXT_MAX, &t);
        const uint16_t number = msg_rd_u16(&rd);
        if (rd.bad)
            return ZPI_EINVALID_MSG;
        char name[MSG_XA_SWITCH_TEXT_MAX + 1];
        copy_name(where, t, name);
        // A name "node2" with number 7000 becomes "[node2]:7000". The longest result is 72
        // characters: 64 of name, three of punctuation and five digits.
        snprintf(text, ZPI_ERR_MSG_BUF, "[%s]:%d", name, number);
        return MSG_XA_SWITCH;
    }
    // Other negative results also end here with 70000, so a caller has to look at *result to learn
    // whether the operation succeeded.
    return ZPI_MSG_VALID;
}

int32_t zpi_req_table_ts(msgbuf* buf, zpi_stmt* stmt, int16_t count, const uint32_t* table_ids)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, stmt);
    msgbuf_set_ncmd(buf, CMD_GET_TABLE_TS);
    // The count travels in the header and the body holds just the ids, 12 bytes for three tables.
    // The same number must later be passed to zpi_resp_table_ts as *count.
    msg_put_u16(msgbuf_req_hdr(buf) + MSG_TABLE_TS_COUNT, static_cast<uint16_t>(count));
    for (int16_t i = 0; i < count; i++)
        msgbuf_write_4bytes(buf, table_ids[i]);
    return finish_valid(buf);
}

int32_t zpi_resp_table_ts(msgbuf* buf, int16_t* count, int64_t* ts)
{
    if (buf->recv_len < MSG_HDR_SIZE)
        return ZPI_EINVALID_MSG;
    // There is no text parameter, so the server's bare code is all the caller gets.
    const int32_t code = msg_hdr_rcode(buf->recv);
    if (code < 0)
        return code;
    const int16_t c = static_cast<int16_t>(msg_get_u16(buf->recv + MSG_TABLE_TS_COUNT));
    /* A timestamp for a table not asked about would land beyond ts. */
    if (c != *count)
        return ZPI_EINVALID_MSG;
    msg_rd rd = body_of(buf);
    // A negative count gets this far when the caller passed the same negative one; it counts as
    // zero bytes and the loop copies nothing. Two tables need 16 bytes, and ts is not written
    // until that is known.
    if (static_cast<uint64_t>(c < 0 ? 0 : c) * 8 > msg_rd_left(&rd))
        return ZPI_EINVALID_MSG;
    for (int16_t i = 0; i < c; i++)
        ts[i] = static_cast<int64_t>(msg_rd_u64(&rd));
    return ZPI_MSG_VALID;
}

int32_t zpi_req_fe_get_feck(msgbuf* buf, uint32_t key_id)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, nullptr);
    msgbuf_set_ncmd(buf, CMD_FE_GET_KEY);
    msgbuf_write_4bytes(buf, key_id);
    return finish_valid(buf);
}

int32_t zpi_resp_fe_get_feck(msgbuf* buf, const zpi_cnvt_info* cnvt, char* text, int32_t* value,
                             uint16_t* len, uint8_t* key, uint32_t capacity)
{
    const int32_t failed = answer_failure(buf, cnvt, text);
    if (failed != 0)
        return failed;
    msg_rd rd = body_of(buf);
    const int32_t v = static_cast<int32_t>(msg_rd_u32(&rd));
    uint32_t k = 0;
    // The key has a u16 length, unlike the u32 lengths of the other texts here, and may hold at
    // most 1,024 bytes.
    const uint8_t* bytes = msg_rd_text(&rd, 2, MSG_FECK_KEY_MAX, &k);
    if (rd.bad)
        return ZPI_EINVALID_MSG;
    // Tested after rd.bad so that the two failures stay apart: -70101 blames the message, -70084
    // the caller's room. Neither writes *value, *len or key.
    if (k > capacity)
        return ZPI_EINVALID_ARG;
    *value = v;
    *len = static_cast<uint16_t>(k);
    if (k > 0)
        memcpy(key, bytes, k);
    return ZPI_MSG_VALID;
}

int32_t zpi_resp_check_tab_fast_ins(msgbuf* buf, int32_t* flag, char* first, char* second,
                                    uint16_t* count, int16_t* values, uint16_t capacity)
{
    // Success is 0 in this reader, not the 70000 most of its neighbours give.
    if (buf->recv_len < MSG_HDR_SIZE)
        return ZPI_EINVALID_MSG;
    const int32_t code = msg_hdr_rcode(buf->recv);
    if (code < 0)
        return code;
    msg_rd rd = body_of(buf);
    const int32_t f = static_cast<int32_t>(msg_rd_u32(&rd));
    if (rd.bad)
        return ZPI_EINVALID_MSG;
    // A zero flag ends the answer. The names, the count and the values keep what they held, so the
    // caller must test *flag before using them.
    if (f == 0) {
        *flag = 0;
        return 0;
    }
    uint32_t n1 = 0, n2 = 0;
    const uint8_t* name1 = msg_rd_text(&rd, 4, MSG_FAST_INS_NAME_MAX, &n1);
    const uint8_t* name2 = msg_rd_text(&rd, 4, MSG_FAST_INS_NAME_MAX, &n2);
    const uint16_t k = msg_rd_u16(&rd);
    // The product is unsigned and at most 131,070, for k = 65,535, so it cannot wrap.
    const uint8_t* list = msg_rd_bytes(&rd, 2u * k);
    if (rd.bad || list == nullptr)
        return ZPI_EINVALID_MSG;
    if (k > capacity)
        return ZPI_EINVALID_ARG;
    *flag = f;
    copy_name(name1, n1, first);
    copy_name(name2, n2, second);
    // The list starts at an odd offset when the two name lengths add up to an odd number, so each
    // value is fetched from its bytes instead of reading the list as an int16_t array.
    for (uint16_t i = 0; i < k; i++)
        values[i] = static_cast<int16_t>(msg_get_u16(list + 2 * i));
    *count = k;
    return 0;
}

namespace {

/* The names of a link look-up, each a u16 length and its bytes. */
bool put_link_names(msgbuf* buf, std::initializer_list<const char*> names)
{
    // All names are measured before the first is written, so a refusal leaves no partial list in
    // the body.
    for (const char* name : names)
        if (name != nullptr && strlen(name) > UINT16_MAX)
            return false;
    for (const char* name : names) {
        // Null and the empty string look the same on the wire. The names "AB" and null give a
        // length of 2, the two bytes, then a length of 0.
        const uint32_t n = name != nullptr ? static_cast<uint32_t>(strlen(name)) : 0;
        msgbuf_write_2bytes(buf, static_cast<uint16_t>(n));
        if (n > 0)
            msgbuf_write(buf, name, n);
    }
    return true;
}

void start_link(msgbuf* buf, uint16_t code, int16_t value)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, nullptr);
    msgbuf_set_ncmd(buf, code);
    msg_put_u16(msgbuf_req_hdr(buf) + 20, static_cast<uint16_t>(value));
}

}  // namespace

int32_t zpi_req_link_get_tv(zpi_con* con, msgbuf* buf, const char* first, const char* second,
                            int16_t value)
{
    (void)con;
    // When a name is refused, the buffer has already been reset and given the command but has no
    // final length, so it must not be sent.
    start_link(buf, CMD_LINK_GET_TV, value);
    if (!put_link_names(buf, {first, second}))
        return ZPI_EINVALID_ARG;
    msgbuf_write_4bytes(buf, 1);
    return finish_valid(buf);
}

int32_t zpi_req_link_get_proc(zpi_con* con, msgbuf* buf, const char* first, const char* second,
                              const char* third, uint16_t value, int16_t header_value)
{
    (void)con;
    // Two similar numbers take different routes: header_value goes to header byte 20, value
    // follows the names in the body as a u16.
    start_link(buf, CMD_LINK_GET_PROC, header_value);
    if (!put_link_names(buf, {first, second, third}))
        return ZPI_EINVALID_ARG;
    msgbuf_write_2bytes(buf, value);
    msgbuf_write_4bytes(buf, 1);
    return finish_valid(buf);
}

int32_t zpi_resp_link_get_tv(msgbuf* buf, const zpi_cnvt_info* cnvt, char* text, uint8_t* out,
                             uint32_t capacity, uint32_t* out_len)
{
    const int32_t failed = answer_failure(buf, cnvt, text);
    if (failed != 0)
        return failed;
    const uint32_t len = msg_answer_bound(buf->recv, buf->recv_len);
    if (len > capacity)
        return ZPI_EINVALID_ARG;
    // The copy starts at the header and not at the body, so offsets inside out are the same as in
    // the received message.
    memcpy(out, buf->recv, len);
    *out_len = len;
    return ZPI_MSG_VALID;
}

int32_t zpi_resp_link_get_proc(msgbuf* buf, const zpi_cnvt_info* cnvt, char* text, uint8_t* out,
                               uint32_t capacity, uint32_t* out_len)
{
    return zpi_resp_link_get_tv(buf, cnvt, text, out, capacity, out_len);
}

int32_t zpi_req_clear_blob(msgbuf* buf, zpi_stmt* stmt)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, stmt);
    msgbuf_set_ncmd(buf, CMD_CLEAR_BLOB);
    // Does not go through finish_valid: a request ready to go gives 0 here, and a test for 70000
    // would take it for a failure.
    msgbuf_set_nlen(buf);
    return msgbuf_status(buf);
}

int32_t zpi_validate_xa(msgbuf* buf)
{
    const uint32_t len = buf->recv_len;
    int32_t verdict = 0;
    if (settled(buf, 68, &verdict))
        return verdict;
    const int32_t r = static_cast<int32_t>(msg_get_u32(buf->recv + 64));
    const int32_t op = xa_op(buf);
    if (r >= 0 && op == MSG_XA_RECOVER) {
        // A recovery answer holds the result at 64, a word that must be 1 at 68, the count at 72
        // and the first XID at 76. Two XIDs therefore need 76 + 280 = 356 bytes.
        if (len < 76 || msg_get_u32(buf->recv + 68) != 1)
            return ZPI_EINVALID_MSG;
        const int32_t c = static_cast<int32_t>(msg_get_u32(buf->recv + 72));
        return c >= 0 && 76 + static_cast<uint64_t>(c) * ZPI_XID_SIZE <= len ? ZPI_MSG_VALID
                                                                             : ZPI_EINVALID_MSG;
    }
    /* The reader takes the switch text whatever the verb, so it is checked
       for every verb. */
    if (r == MSG_XA_SWITCH) {
        if (len < 72)
            return ZPI_EINVALID_MSG;
        // The text begins at 72 and a u16 follows it, hence 74 + t. Testing t against 64 first
        // keeps that sum from wrapping for a huge length.
        const uint32_t t = msg_get_u32(buf->recv + 68);
        return t <= MSG_XA_SWITCH_TEXT_MAX && len >= 74 + t ? ZPI_MSG_VALID : ZPI_EINVALID_MSG;
    }
    return ZPI_MSG_VALID;
}

int32_t zpi_validate_table_ts(msgbuf* buf)
{
    if (buf->recv_len < MSG_HDR_SIZE)
        return ZPI_EINVALID_MSG;
    // An error answer passes at once, since zpi_resp_table_ts returns the code before it looks at
    // the count.
    if (msg_hdr_rcode(buf->recv) < 0)
        return ZPI_MSG_VALID;
    // Just the sign and the room are checked, 40 bytes behind the header for five tables. How many
    // tables were asked is known to the reader alone, which compares the two counts.
    const int16_t c = static_cast<int16_t>(msg_get_u16(buf->recv + MSG_TABLE_TS_COUNT));
    if (c < 0)
        return ZPI_EINVALID_MSG;
    return buf->recv_len >= MSG_HDR_SIZE + 8u * static_cast<uint32_t>(c) ? ZPI_MSG_VALID
                                                                        : ZPI_EINVALID_MSG;
}

int32_t zpi_validate_fe_get_feck(msgbuf* buf)
{
    const uint32_t len = buf->recv_len;
    int32_t verdict = 0;
    // The minimum of 70 is the value at 64 and the key length at 68, which is the whole of an
    // answer with an empty key.
    if (settled(buf, 70, &verdict))
        return verdict;
    const uint16_t k = msg_get_u16(buf->recv + 68);
    return k <= MSG_FECK_KEY_MAX && len >= 70u + k ? ZPI_MSG_VALID : ZPI_EINVALID_MSG;
}

int32_t zpi_validate_check_tab_fast_ins(msgbuf* buf)
{
    if (buf->recv_len < 68 || msg_hdr_rcode(buf->recv) < 0)
        return ZPI_EINVALID_MSG;
    if (msg_get_u32(buf->recv + 64) == 0)
        return ZPI_MSG_VALID;
    if (buf->recv_len < 72)
        return ZPI_EINVALID_MSG;
    // Takes the same steps as the reader, so both refuse the same oversized names and lists. The
    // caller's capacity is not known here and remains the reader's test. The name lengths are not
    // needed, so both go into n.
    msg_rd rd = body_of(buf);
    msg_rd_u32(&rd);
    uint32_t n = 0;
    msg_rd_text(&rd, 4, MSG_FAST_INS_NAME_MAX, &n);
    msg_rd_text(&rd, 4, MSG_FAST_INS_NAME_MAX, &n);
    const uint16_t k = msg_rd_u16(&rd);
    msg_rd_bytes(&rd, 2u * k);
    return rd.bad ? ZPI_EINVALID_MSG : ZPI_MSG_VALID;
}

namespace {

int32_t record_code(zpi_diag* diag, const zpi_cnvt_info* c, int32_t code)
{
    // The code is handed back so that zpi_resp_rio can record and return in one statement; the
    // subscription reader ignores it and returns -1.
    zpi_diag_add_rec(diag, code, -1, -1, nullptr, c->lang_id, c->client_code);
    return code;
}

/* The body of an answer whose header and received bytes agree. */
bool whole_body(const msgbuf* buf, const uint8_t** body, uint32_t* n)
{
    return msg_answer_span(buf->recv, buf->recv_len, body, n) != 0;
}

/* A subscription time: seconds since the epoch, all ones for none. */
void subscribe_time(const uint8_t* at, zqtime* out, bool* present)
{
    // The cast turns all ones into -1, so the second just before the epoch cannot be sent as a
    // time.
    const int64_t seconds = static_cast<int64_t>(msg_get_u64(at));
    *present = seconds != -1;
    if (!*present) {
        zqtime_fill_empty(nullptr, out);
        return;
    }
    // The conversion takes two steps, seconds to the packed form and packed form to the fields of
    // out.
    uint8_t packed[ZQDT_LEN];
    zqdt_from_time(nullptr, seconds, packed);
    zqdt_decode_fast(packed, out);
}

}  // namespace

int32_t zpi_req_rio(msgbuf* buf, uint16_t kind, const uint8_t* bytes, uint32_t len,
                    const uint8_t* block, uint32_t block_len)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, nullptr);
    msgbuf_set_ncmd(buf, CMD_RIO);
    /* The RIO path sends the first block and the second part only. */
    if (static_cast<uint64_t>(MSG_HDR_SIZE) + 2 + len > MSGBUF_SEND_AREA)
        return ZPI_EINVALID_ARG;
    // The kind is the 2 in the size test above, which adds in 64 bits so that a len near the
    // 32-bit limit cannot wrap and pass.
    msgbuf_write_2bytes(buf, kind);
    if (len > 0)
        msgbuf_write(buf, bytes, len);
    msgbuf_set_nlen(buf);
    // A block given with another kind is ignored.
    if (kind == MSG_RIO_BLOCK_KIND && block != nullptr) {
        if (static_cast<uint64_t>(buf->total_len) + block_len > INT32_MAX)
            return ZPI_EINVALID_ARG;
        // Just the pointer is kept, so the caller must leave the block alive and unchanged until
        // the message has been sent.
        buf->second = block;
        buf->second_len = block_len;
        // The header length covers both parts without the header itself: a 10-byte first body and
        // a 4,096-byte block give 4,106. The return below avoids finish_valid, which would run
        // msgbuf_set_nlen again after this.
        msg_put_u32(buf->send_area + MSG_HDR_BLEN, buf->total_len - MSG_HDR_SIZE + block_len);
    }
    return msgbuf_status(buf) != 0 ? msgbuf_status(buf) : ZPI_MSG_VALID;
}

int32_t zpi_resp_rio(zpi_con* con, msgbuf* buf, const zpi_cnvt_info* cnvt, uint8_t* out,
                     uint32_t capacity, uint32_t* out_len)
{
    const uint8_t* body = nullptr;
    uint32_t n = 0;
    if (!whole_body(buf, &body, &n))
        return record_code(&con->diag, cnvt, ZPI_EINVALID_MSG);
    // The caller sees the general -70000 and finds the server's own code in the connection's
    // diagnostics.
    if (msg_hdr_rcode(buf->recv) < 0) {
        zpi_resp_rcode(&con->diag, buf, cnvt);
        return ZPI_EGENERAL;
    }
    *out_len = 0;
    // This kind yields a length of 0 even if body bytes came with it.
    if (msg_get_u16(buf->recv + MSG_HDR_CMD) == MSG_RIO_ANS_EMPTY)
        return ZPI_MSG_VALID;
    if (n > capacity)
        return record_code(&con->diag, cnvt, ZPI_EINVALID_ARG);
    if (n > 0)
        memcpy(out, body, n);
    *out_len = n;
    return ZPI_MSG_VALID;
}

int32_t zpi_validate_rio(msgbuf* buf)
{
    if (buf->recv_len < MSG_HDR_SIZE)
        return ZPI_EINVALID_MSG;
    if (msg_hdr_rcode(buf->recv) < 0)
        return zpi_validate_nsimple(buf);
    // The answer's kind sits in the header's command field. zpi_resp_rio treats every kind but 187
    // as data, so an unknown kind is told from 271 here.
    const uint16_t kind = msg_get_u16(buf->recv + MSG_HDR_CMD);
    return kind == MSG_RIO_ANS_EMPTY || kind == MSG_RIO_ANS_DATA ? ZPI_MSG_VALID
                                                                 : ZPI_EINVALID_MSG;
}

int32_t zpi_req_set_subscribe_log(zpi_stmt* stmt, msgbuf* buf, uint32_t v1, uint16_t v2,
                                  int64_t p1, int64_t p2, int64_t p3, int64_t p4, uint32_t v3,
                                  uint32_t v4)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, stmt);
    msgbuf_set_ncmd(buf, CMD_SET_SUBSCRIBE_LOG);
    msgbuf_write_4bytes(buf, v1);
    msgbuf_write_2bytes(buf, v2);
    // The four positions start at body offset 6, behind a u32 and a u16, and the whole body is 46
    // bytes. Their order is part of the message.
    for (int64_t p : {p1, p2, p3, p4})
        msgbuf_write_8bytes(buf, static_cast<uint64_t>(p));
    msgbuf_write_4bytes(buf, v3);
    msgbuf_write_4bytes(buf, v4);
    return finish_valid(buf);
}

int32_t zpi_req_subscribe_log_cmd(zpi_stmt* stmt, msgbuf* buf, uint16_t command, uint32_t value,
                                  uint16_t value16)
{
    // The range test relies on the three commands being consecutive, 131 to 133. It comes before
    // the reset, so a refused command leaves the buffer as it was.
    if (command < CMD_CLEAR_SUBSCRIBE || command > CMD_GET_SUBSCRIBE_SINGLELY)
        return ZPI_EINVALID_ARG;
    // Arguments a command does not use are overwritten with all ones, so whatever the caller
    // passed for them is not sent.
    if (command == CMD_CLEAR_SUBSCRIBE)
        value = UINT32_MAX;
    if (command != CMD_GET_SUBSCRIBE_SINGLELY)
        value16 = 0xFFFF;
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, stmt);
    msgbuf_set_ncmd(buf, command);
    msg_put_u16(msgbuf_req_hdr(buf) + MSG_SUBSCRIBE_MARK, 1);
    msgbuf_write_4bytes(buf, value);
    msgbuf_write_2bytes(buf, value16);
    return finish_valid(buf);
}

int32_t zpi_resp_get_subscribe_log(zpi_diag* diag, msgbuf* buf, const zpi_cnvt_info* cnvt,
                                   uint8_t* out, uint32_t capacity, int32_t* out_len,
                                   int64_t* positions, int32_t* values, uint8_t* flag,
                                   zqtime* first, zqtime* second)
{
    *out_len = 0;
    *flag = 0;
    const uint8_t* body = nullptr;
    uint32_t n = 0;
    if (!whole_body(buf, &body, &n)) {
        record_code(diag, cnvt, ZPI_EINVALID_MSG);
        return -1;
    }
    const uint8_t* h = buf->recv;
    // On this path *out_len is a number taken from the header, not a count of bytes in out, which
    // is not written.
    if (msg_hdr_rcode(h) < 0) {
        *out_len = static_cast<int32_t>(msg_get_u32(h + 20));
        zpi_resp_rcode(diag, buf, cnvt);
        return -1;
    }
    // With an empty body the flag bit is ignored and both times come out empty.
    const bool timed = (h[61] & 1) != 0 && n > 0;
    /* A flagged body too short for its two times would reach before it. */
    if (timed && n < MSG_SUBSCRIBE_TIMES) {
        record_code(diag, cnvt, ZPI_EINVALID_MSG);
        return -1;
    }
    // The times sit at the end, so they are cut off the record length: a timed body of 116 bytes
    // has 100 bytes of records, the first time at 100 and the second at 108.
    const uint32_t records = timed ? n - MSG_SUBSCRIBE_TIMES : n;
    if (records > capacity) {
        record_code(diag, cnvt, ZPI_EINVALID_ARG);
        return -1;
    }
    // The positions fill header bytes 20 to 51. The fields behind them are packed without padding,
    // which puts the last i32 at the odd offset 57.
    for (int i = 0; i < 4; i++)
        positions[i] = static_cast<int64_t>(msg_get_u64(h + 20 + 8 * i));
    values[0] = static_cast<int32_t>(msg_get_u32(h + 52));
    values[1] = h[56];
    values[2] = static_cast<int32_t>(msg_get_u32(h + 57));
    if (timed) {
        bool present = false;
        bool unused = false;
        // *flag speaks for the first time alone; a missing second one can be told only by its
        // empty value.
        subscribe_time(body + n - 8, second, &unused);
        subscribe_time(body + n - MSG_SUBSCRIBE_TIMES, first, &present);
        *flag = present ? 1 : 0;
    } else {
        zqtime_fill_empty(nullptr, first);
        zqtime_fill_empty(nullptr, second);
    }
    if (records > 0)
        memcpy(out, body, records);
    *out_len = static_cast<int32_t>(records);
    return 0;
}
