/* The fast loader's requests and answers. Every reader walks the answer
   with the bounded cursor and takes the caller's capacity, so a body or a
   name longer than the room is refused rather than copied, whatever the
   validation setting. */
#include "protocol/msg_fldr.h"

#include <cstring>

#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_type_maps.h"
#include "protocol/msg_aux.h"
#include "protocol/msg_err.h"
#include "protocol/msg_local.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_read.h"
#include "protocol/msg_startup.h"
#include "protocol/msg_validate.h"
#include "protocol/msg_write.h"
#include "scalar/code_page.h"
#include "scalar/code_utf16.h"

namespace {

/* Header fields of the requests. */
constexpr uint32_t kSetFirst = 20;   /* settings 1-5 at 20..36, 6 at 40 */
constexpr uint32_t kSetSeventh = 44; /* settings 7-10 at 44..56 */
constexpr uint32_t kSetWords = 60;   /* two u16 at 60 and 62 */
/* Answer header of a table description. */
constexpr uint32_t kTabG = 29;
constexpr uint32_t kColValue = 28;
/* The image's length word inside a LOB put answer. */
constexpr uint32_t kPutAnsLenWord = MSG_HDR_SIZE + MSG_FLDR_IMAGE_LEN_AT;

using ziz::protocol::finish;

// Always answers -1, so a reader or writer can record the failure and leave in one return
// statement.
int32_t fail_with_rec(zpi_diag* diag, const zpi_cnvt_info* c, int32_t code)
{
    ziz::protocol::add_diag_rec(diag, c, code);
    return -1;
}

// A primary request is pinned to server index 0; the others keep the index the buffer already has.
// No statement is attached, since loader requests belong to the connection.
void start_fldr_request(msgbuf* buf, uint16_t code, bool primary)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, nullptr);
    msgbuf_set_ncmd(buf, code);
    if (primary)
        buf->svr_index = 0;
}

/* A name converted by the request mode behind its u16 length; -1 after a
   record of code when it does not convert whole into 2,048 bytes. */
int32_t put_conv_name(zpi_con* con, msgbuf* buf, const char* name, uint32_t len, int32_t code)
{
    char conv[MSG_FLDR_NAME_MAX + 1];
    uint32_t n = 0;
    // A null name is sent as an empty one, whatever length came with it, so its slot on the wire
    // is a zero length and no bytes.
    if (ziz::protocol::login_text(con, name != nullptr ? name : "", name != nullptr ? len : 0,
                                  conv, sizeof conv, &n) < 0)
        return fail_with_rec(&con->diag, &con->cnvt_info, code);
    msgbuf_write_2bytes(buf, static_cast<uint16_t>(n));
    msgbuf_write(buf, conv, n);
    return 0;
}

uint32_t text_len(const char* s) { return s != nullptr ? static_cast<uint32_t>(strlen(s)) : 0; }

// Schema first, then table, each with its own error code; the first failure stops the second, so
// one record tells which name was wrong. The buffer then holds an unfinished request.
int32_t put_two_names(zpi_con* con, msgbuf* buf, const char* schema, const char* table)
{
    if (put_conv_name(con, buf, schema, text_len(schema), ZPI_EINVALID_SCHEMA) < 0 ||
        put_conv_name(con, buf, table, text_len(table), ZPI_EINVALID_TABLE) < 0)
        return -1;
    return 0;
}

// Fills the header part shared by the two set requests. Without with_byte the sixth setting goes
// out alone; with it, b[1] is merged into its upper bits.
void put_settings(msgbuf* buf, const zpi_fldr_settings* set, bool with_byte)
{
    uint8_t* hdr = msgbuf_req_hdr(buf);
    for (int i = 0; i < 5; i++)
        msg_put_u32(hdr + kSetFirst + 4 * i, static_cast<uint32_t>(set->s[i]));
    /* The byte is widened with its sign: 0x80 sets every bit from 15 up. */
    const int32_t high = with_byte ? static_cast<int32_t>(static_cast<int8_t>(set->b[1])) : 0;
    // The byte is ORed in from bit 8 up, so b[1] = 0x05 adds 0x500 and 0x80 adds 0xFFFF8000. A
    // sixth setting above 255 would mix with it. Shifting the unsigned value keeps a negative byte
    // well defined.
    msg_put_u32(hdr + kSetFirst + 20,
                static_cast<uint32_t>(set->s[5]) | (static_cast<uint32_t>(high) << 8));
    for (int i = 0; i < 4; i++)
        msg_put_u32(hdr + kSetSeventh + 4 * i, static_cast<uint32_t>(set->s[6 + i]));
    msg_put_u16(hdr + kSetWords, set->w[0]);
    msg_put_u16(hdr + kSetWords + 2, set->w[1]);
}

/* The body of an answer whose header and received bytes agree. */
bool body_span(const msgbuf* buf, const uint8_t** body, uint32_t* n)
{
    return msg_answer_span(buf->recv, buf->recv_len, body, n) != 0;
}

/* The opening of a recording reader: -1 after a record for a short answer
   or a server error, else 0. */
int32_t opening(zpi_diag* diag, const msgbuf* buf, const zpi_cnvt_info* cnvt)
{
    // The length is tested first because the result code is read from the header, which must have
    // arrived whole.
    if (buf->recv_len < MSG_HDR_SIZE)
        return fail_with_rec(diag, cnvt, ZPI_EINVALID_MSG);
    if (msg_hdr_rcode(buf->recv) < 0) {
        zpi_resp_rcode(diag, buf, cnvt);
        return -1;
    }
    return 0;
}

/* The whole body into out, with extra bytes of room kept behind it. */
int32_t copy_body(zpi_diag* diag, const msgbuf* buf, const zpi_cnvt_info* cnvt, uint8_t* out,
                  uint32_t capacity, uint32_t* out_len, uint32_t extra)
{
    const uint8_t* body = nullptr;
    uint32_t n = 0;
    if (!body_span(buf, &body, &n))
        return fail_with_rec(diag, cnvt, ZPI_EINVALID_MSG);
    // The sum is taken in 64 bits so that a huge body length cannot wrap round and pass the test.
    // With a body of 100 bytes and extra 2, a capacity of 101 is refused and 102 is enough.
    if (static_cast<uint64_t>(n) + extra > capacity)
        return fail_with_rec(diag, cnvt, ZPI_EINVALID_ARG);
    // An empty body skips the copy, so out is not touched and may be null then.
    if (n > 0)
        memcpy(out, body, n);
    *out_len = n;
    return 0;
}

/* The same for the readers that hand the server's text back. */
int32_t copy_body_text(msgbuf* buf, const zpi_cnvt_info* cnvt, char* text, uint8_t* out,
                       uint32_t capacity, uint32_t* out_len)
{
    text[0] = '\0';
    const uint8_t* body = nullptr;
    uint32_t n = 0;
    // The lengths are checked before the result code, so an answer whose lengths disagree gives
    // ZPI_EINVALID_MSG even when it carries a server error.
    if (!body_span(buf, &body, &n))
        return ZPI_EINVALID_MSG;
    if (msg_hdr_rcode(buf->recv) < 0) {
        // A message text that cannot be read is dropped, but the server's code is still returned;
        // callers may see a negative code with an empty text.
        if (zpi_resp_get_err_msg(buf, cnvt, text) < 0)
            text[0] = '\0';
        return msg_hdr_rcode(buf->recv);
    }
    if (n > capacity)
        return ZPI_EINVALID_ARG;
    if (n > 0)
        memcpy(out, body, n);
    *out_len = n;
    return 0;
}

/* A cursor over the body of an answer whose length checks out. */
msg_rd body_cursor(const msgbuf* buf)
{
    msg_rd rd;
    msg_rd_init(&rd, buf->recv, msg_answer_bound(buf->recv, buf->recv_len), MSG_HDR_SIZE);
    return rd;
}

uint32_t image_len(const uint8_t* image)
{
    return msg_get_u32(image + MSG_FLDR_IMAGE_LEN_AT) == UINT32_MAX ? MSG_FLDR_IMAGE_LONG
                                                                    : MSG_FLDR_IMAGE_SHORT;
}

/* The walk of a column-information body: 70000, or -70101. */
int32_t walk_col_info(const msgbuf* buf)
{
    // The layout is one byte, two names, then for each column a name and 8 fixed bytes. The
    // rebuilding loop in zpi_resp_fldr_get_col_info reads the same layout, so the two must change
    // together.
    msg_rd rd = body_cursor(buf);
    uint32_t n = 0;
    msg_rd_u8(&rd);
    msg_rd_text(&rd, 2, MSG_FLDR_ANS_NAME_MAX, &n);
    msg_rd_text(&rd, 2, MSG_FLDR_ANS_NAME_MAX, &n);
    const uint16_t count = msg_get_u16(buf->recv + MSG_HDR_FIELDS);
    // The column count comes from the header and is not bounded by the body, so the loop stops at
    // the first failed read instead of running through up to 65,535 columns.
    for (uint32_t i = 0; i < count && !rd.bad; i++) {
        msg_rd_text(&rd, 2, MSG_FLDR_ANS_NAME_MAX, &n);
        msg_rd_bytes(&rd, 8);
    }
    return rd.bad ? ZPI_EINVALID_MSG : ZPI_MSG_VALID;
}

/* Converts one name of the column description behind a u16 length slot
   at out + *w; 0, or the code to record. */
int32_t put_converted(const zpi_cnvt_info* cnvt, const uint8_t* name, uint32_t n, uint8_t* out,
                      uint32_t capacity, uint32_t* w)
{
    // *w never passes capacity, so the subtraction cannot wrap. That holds because each step
    // checks its room before it advances *w.
    if (capacity - *w < 2)
        return ZPI_EINVALID_ARG;
    uint32_t written = 0;
    // The text is converted straight into its final place two bytes on, and the length slot is
    // filled afterwards, since the converted length is not known before.
    const int32_t rc = zpi_charset_convert(
        cnvt->cnvt_from_svr, cnvt->server_code, cnvt->client_code,
        reinterpret_cast<const char*>(name), n, reinterpret_cast<char*>(out + *w + 2),
        capacity - *w - 2, &written);
    if (rc != ZPI_MSG_VALID)
        return rc;
    // A name that converts to 15 bytes takes 17 bytes of output. *w moves only on success, so a
    // failed name leaves the position where it was.
    msg_put_u16(out + *w, static_cast<uint16_t>(written));
    *w += 2 + written;
    return 0;
}

}  // namespace

int32_t zpi_req_fldr_get_tab_info(zpi_con* con, msgbuf* buf, const char* schema,
                                  const char* table, uint8_t opt1, uint8_t opt2, int16_t value)
{
    start_fldr_request(buf, CMD_FLDR_GET_TABLE_INFO, true);
    // The value travels in the header, while the names and the two options form the body in this
    // order.
    msg_put_u16(msgbuf_req_hdr(buf) + MSG_HDR_FIELDS, static_cast<uint16_t>(value));
    if (put_two_names(con, buf, schema, table) < 0)
        return -1;
    msgbuf_write_1byte(buf, opt1);
    msgbuf_write_1byte(buf, opt2);
    return finish(buf);
}

// Unlike the table request, this one is not pinned to server index 0 and puts its whole input into
// the body.
int32_t zpi_req_fldr_get_index_info(zpi_con* con, msgbuf* buf, const char* schema,
                                    const char* table, uint8_t opt1, uint8_t opt2, uint32_t opt3)
{
    start_fldr_request(buf, CMD_FLDR_GET_INDEX_INFO, false);
    if (put_two_names(con, buf, schema, table) < 0)
        return -1;
    msgbuf_write_1byte(buf, opt1);
    msgbuf_write_1byte(buf, opt2);
    msgbuf_write_4bytes(buf, opt3);
    return finish(buf);
}

int32_t zpi_req_fldr_get_col_info(zpi_con* con, msgbuf* buf, const char* schema,
                                  const char* table)
{
    start_fldr_request(buf, CMD_FLDR_GET_COL_INFO, true);
    if (put_two_names(con, buf, schema, table) < 0)
        return -1;
    return finish(buf);
}

// Takes explicit lengths, so the two texts need no terminator. They are converted and refused like
// a schema and a table name, with the same two codes.
int32_t zpi_req_fldr_col_fun_info(zpi_con* con, msgbuf* buf, uint16_t value, const char* first,
                                  uint16_t first_len, const char* second, uint16_t second_len)
{
    start_fldr_request(buf, CMD_FLDR_COL_FUN_INFO, false);
    msgbuf_write_2bytes(buf, value);
    if (put_conv_name(con, buf, first, first_len, ZPI_EINVALID_SCHEMA) < 0 ||
        put_conv_name(con, buf, second, second_len, ZPI_EINVALID_TABLE) < 0)
        return -1;
    return finish(buf);
}

int32_t zpi_req_fldr_get_mpp_info(zpi_con* con, msgbuf* buf, const char* schema,
                                  const char* table, uint8_t opt, uint8_t hdr20, uint8_t hdr21)
{
    start_fldr_request(buf, CMD_FLDR_GET_TABLE_MPP_INFO, false);
    // These two bytes sit side by side in the header at 20 and 21. They can be written before the
    // names because the names go only into the body.
    msgbuf_req_hdr(buf)[MSG_HDR_FIELDS] = hdr20;
    msgbuf_req_hdr(buf)[MSG_HDR_FIELDS + 1] = hdr21;
    if (put_two_names(con, buf, schema, table) < 0)
        return -1;
    msgbuf_write_1byte(buf, opt);
    return finish(buf);
}

int32_t zpi_req_fldr_set2(zpi_con* con, msgbuf* buf, const char* schema, const char* table,
                          const char* third, const zpi_fldr_settings* set, const uint8_t* list,
                          uint16_t list_count, const uint8_t* items, const uint8_t* extra)
{
    /* The blocks' own counts are checked before anything is written. */
    const int32_t item_count = items != nullptr ? static_cast<int32_t>(msg_get_u32(items)) : 0;
    const int32_t extra_len = extra != nullptr ? static_cast<int32_t>(msg_get_u32(extra)) : 0;
    // An extra block is judged only when there are items, because without them it is not sent. Its
    // stated length includes the length word itself, so 4 is the smallest valid value.
    if (item_count < 0 || (items != nullptr && extra != nullptr && extra_len < 4) ||
        (items != nullptr && list_count > 0 && list == nullptr))
        return fail_with_rec(&con->diag, &con->cnvt_info, ZPI_EINVALID_ARG);
    start_fldr_request(buf, CMD_FLDR_SET2, true);
    put_settings(buf, set, true);
    if (put_two_names(con, buf, schema, table) < 0 ||
        put_conv_name(con, buf, third, text_len(third), ZPI_EINVALID_SCHEMA) < 0)
        return -1;
    // Only the first and third bytes go into the body; the second has already travelled in the
    // header through put_settings.
    msgbuf_write_1byte(buf, set->b[0]);
    msgbuf_write_1byte(buf, set->b[2]);
    // Without an item block the request ends here, and even the list count is left out. A list or
    // extra block passed alone is ignored without an error.
    if (items != nullptr) {
        msgbuf_write_2bytes(buf, list_count);
        if (list_count > 0)
            msgbuf_write(buf, list, 6u * list_count);
        // The count word is sent along with the items it counts: 3 items make 4 + 27 = 31 bytes.
        // An item block with count 0 still sends its 4 bytes.
        msgbuf_write(buf, items, 4u + 9u * static_cast<uint32_t>(item_count));
        if (extra != nullptr)
            msgbuf_write(buf, extra, static_cast<uint32_t>(extra_len));
    }
    return finish(buf);
}

int32_t zpi_req_fldr_set_huge_sub(zpi_con* con, msgbuf* buf, const char* schema,
                                  const char* table, const zpi_fldr_settings* set)
{
    start_fldr_request(buf, CMD_FLDR_SET_HUGE_SUB, true);
    // This command carries no form of the three option bytes: b[1] is kept out of the header here,
    // and b[0] and b[2] are not written to the body.
    put_settings(buf, set, false);
    if (put_two_names(con, buf, schema, table) < 0)
        return -1;
    return finish(buf);
}

int32_t zpi_req_fldr_fresh_identity(zpi_con* con, msgbuf* buf, const char* schema,
                                    const char* table, int64_t value)
{
    start_fldr_request(buf, CMD_FLDR_FRESH_IDENTITY, true);
    if (put_two_names(con, buf, schema, table) < 0)
        return -1;
    msgbuf_write_8bytes(buf, static_cast<uint64_t>(value));
    return finish(buf);
}

// Converts nothing and needs no connection: the batch word goes into the header and the data forms
// the whole body, unchanged. With len 0 data is not read.
int32_t zpi_req_fldr_insert(msgbuf* buf, uint32_t batch_word, const uint8_t* data, uint32_t len)
{
    start_fldr_request(buf, CMD_FLDR_INSERT, true);
    msg_put_u32(msgbuf_req_hdr(buf) + MSG_HDR_FIELDS, batch_word);
    if (len > 0)
        msgbuf_write(buf, data, len);
    return finish(buf);
}

namespace {

// Shared by the plain and the huge-sub command, which differ only in their command code; a change
// to the layout here reaches both.
int32_t nset(msgbuf* buf, uint16_t code, uint16_t value, const uint8_t* data, uint32_t len)
{
    start_fldr_request(buf, code, true);
    msg_put_u16(msgbuf_req_hdr(buf) + MSG_HDR_FIELDS, value);
    if (len > 0)
        msgbuf_write(buf, data, len);
    return finish(buf);
}

}  // namespace

int32_t zpi_req_fldr_nset(msgbuf* buf, uint16_t value, const uint8_t* data, uint32_t len)
{
    return nset(buf, CMD_FLDR_NSET, value, data, len);
}

int32_t zpi_req_fldr_nset_huge_sub(msgbuf* buf, uint16_t value, const uint8_t* data, uint32_t len)
{
    return nset(buf, CMD_FLDR_NSET_HUGE_SUB, value, data, len);
}

int32_t zpi_req_fldr_clear(msgbuf* buf, int32_t option)
{
    start_fldr_request(buf, CMD_FLDR_CLR, true);
    msg_put_u32(msgbuf_req_hdr(buf) + MSG_HDR_FIELDS, static_cast<uint32_t>(option));
    return finish(buf);
}

// The three options are body bytes here, 9 in all, and the data follows them without a length of
// its own; the message length marks its end.
int32_t zpi_req_interval(msgbuf* buf, uint32_t opt1, uint32_t opt2, uint8_t opt3,
                         const uint8_t* data, uint32_t len)
{
    start_fldr_request(buf, CMD_FLDR_INTERVAL, false);
    msgbuf_write_4bytes(buf, opt1);
    msgbuf_write_4bytes(buf, opt2);
    msgbuf_write_1byte(buf, opt3);
    if (len > 0)
        msgbuf_write(buf, data, len);
    return finish(buf);
}

int32_t zpi_req_fldr_lob_put(msgbuf* buf, const char* first, uint32_t first_len,
                             const char* second, uint32_t second_len, uint16_t value,
                             const uint8_t* image, uint8_t flag, const uint8_t* data, uint32_t len)
{
    // For a long image this word is all ones and serves as a marker; for a short one it is added
    // to len to see whether the LOB outgrows the short command.
    const uint32_t word = msg_get_u32(image + MSG_FLDR_IMAGE_LEN_AT);
    const uint32_t head = image_len(image);
    /* The sum is taken in 64 bits: a LOB that would pass 2^31 - 1 bytes
       needs the command with the long lengths. */
    const bool wide = head == MSG_FLDR_IMAGE_LONG || static_cast<uint64_t>(word) + len >= 1ull << 31;
    // A word of 2,147,483,000 with len 648 reaches exactly 2^31 and takes the wide command; with
    // len 647 it keeps the narrow one. The choice changes only the command code: the image is
    // still sent in its own 21 or 29 bytes.
    start_fldr_request(buf, wide ? CMD_FLDR_LOB_PUT2 : CMD_FLDR_LOB_PUT, true);
    msgbuf_write_4bytes(buf, first_len);
    if (first_len > 0)
        msgbuf_write(buf, first, first_len);
    msgbuf_write_4bytes(buf, second_len);
    if (second_len > 0)
        msgbuf_write(buf, second, second_len);
    msgbuf_write_2bytes(buf, value);
    msgbuf_write(buf, image, head);
    msgbuf_write_1byte(buf, flag);
    msgbuf_write_4bytes(buf, len);
    if (len > 0)
        msgbuf_write(buf, data, len);
    return finish(buf);
}

int32_t zpi_resp_fldr_get_tab_info(zpi_diag* diag, msgbuf* buf, const zpi_cnvt_info* cnvt,
                                   zpi_fldr_tab_info* info, uint8_t* out, uint32_t capacity,
                                   uint32_t* out_len)
{
    if (opening(diag, buf, cnvt) < 0)
        return -1;
    // The body is copied before info is filled, so a refused answer leaves info as the caller had
    // it.
    if (copy_body(diag, buf, cnvt, out, capacity, out_len, 0) < 0)
        return -1;
    const uint8_t* h = buf->recv;
    info->a = static_cast<int16_t>(msg_get_u16(h + MSG_HDR_FIELDS));
    info->b = static_cast<int16_t>(msg_get_u16(h + MSG_HDR_FIELDS + 2));
    info->c = static_cast<int16_t>(msg_get_u16(h + MSG_HDR_FIELDS + 4));
    // The three single bytes are widened without sign, giving 0 to 255, unlike the three signed
    // values before them.
    info->d = h[MSG_HDR_FIELDS + 6];
    info->e = h[MSG_HDR_FIELDS + 7];
    info->f = h[MSG_HDR_FIELDS + 8];
    info->g = msg_get_u16(h + kTabG);
    return 0;
}

int32_t zpi_resp_fldr_get_index_info(zpi_diag* diag, msgbuf* buf, const zpi_cnvt_info* cnvt,
                                     int32_t* value, uint8_t* out, uint32_t capacity,
                                     uint32_t* out_len)
{
    *value = 0;
    if (opening(diag, buf, cnvt) < 0)
        return -1;
    if (copy_body(diag, buf, cnvt, out, capacity, out_len, 0) < 0)
        return -1;
    *value = static_cast<int32_t>(msg_get_u32(buf->recv + MSG_HDR_FIELDS));
    return 0;
}

// The clear answer has the same shape as the index answer, a value in the header at 20 and a free
// body, so its reader is reused whole.
int32_t zpi_resp_fldr_clear(zpi_diag* diag, msgbuf* buf, const zpi_cnvt_info* cnvt,
                            int32_t* value, uint8_t* out, uint32_t capacity, uint32_t* out_len)
{
    return zpi_resp_fldr_get_index_info(diag, buf, cnvt, value, out, capacity, out_len);
}

int32_t zpi_resp_fldr_get_col_info(zpi_diag* diag, msgbuf* buf, const zpi_cnvt_info* cnvt,
                                   uint8_t* out, uint32_t capacity, uint32_t* out_len,
                                   int16_t* count, int32_t* value)
{
    if (opening(diag, buf, cnvt) < 0)
        return -1;
    const uint16_t columns = msg_get_u16(buf->recv + MSG_HDR_FIELDS);
    const int32_t mode = cnvt->cnvt_from_svr;
    // Only the four known conversion modes rebuild the body; any other mode takes the plain copy,
    // since zpi_charset_convert would produce no bytes for it.
    if (mode < ZPI_CNVT_UTF8_TO_LOCAL || mode > ZPI_CNVT_GB18030_TO_GBK) {
        /* Unconverted, the body goes as it came: its layout is the
           loader's to read. */
        if (copy_body(diag, buf, cnvt, out, capacity, out_len, 0) < 0)
            return -1;
    } else {
        const uint8_t* body = nullptr;
        uint32_t n = 0;
        // The whole body is walked before anything is written. The loop below relies on it: it
        // uses the results of its reads without testing them again, including the pointer given to
        // memcpy.
        if (!body_span(buf, &body, &n) || walk_col_info(buf) != ZPI_MSG_VALID)
            return fail_with_rec(diag, cnvt, ZPI_EINVALID_MSG);
        msg_rd rd = body_cursor(buf);
        uint32_t w = 0;
        if (capacity < 1)
            return fail_with_rec(diag, cnvt, ZPI_EINVALID_ARG);
        out[w++] = msg_rd_u8(&rd);
        // The first two passes are the names in front of the columns and have no fixed bytes. With
        // 3 columns there are 5 passes, and the 8 bytes follow the names at i = 2, 3 and 4.
        for (uint32_t i = 0; i < 2u + columns; i++) {
            uint32_t len = 0;
            const uint8_t* name = msg_rd_text(&rd, 2, MSG_FLDR_ANS_NAME_MAX, &len);
            // Conversion can lengthen a name, so the output may need more room than the body
            // received, and each name is checked on its own. *out_len is set only after the loop,
            // so out counts as filled only on success.
            if (const int32_t rc = put_converted(cnvt, name, len, out, capacity, &w); rc != 0)
                return fail_with_rec(diag, cnvt, rc);
            if (i >= 2) {
                // The 8 fixed bytes are copied unconverted. The subtraction cannot wrap, because
                // put_converted leaves w at or below capacity.
                if (capacity - w < 8)
                    return fail_with_rec(diag, cnvt, ZPI_EINVALID_ARG);
                memcpy(out + w, msg_rd_bytes(&rd, 8), 8);
                w += 8;
            }
        }
        *out_len = w;
    }
    *count = static_cast<int16_t>(columns);
    *value = static_cast<int32_t>(msg_get_u32(buf->recv + kColValue));
    return 0;
}

int32_t zpi_resp_fldr_get_tab_mpp_info(zpi_diag* diag, msgbuf* buf, const zpi_cnvt_info* cnvt,
                                       uint8_t* out, uint32_t capacity, uint32_t* out_len)
{
    if (opening(diag, buf, cnvt) < 0)
        return -1;
    uint32_t n = 0;
    // Asking for 2 bytes of extra room here is what makes the append below fit. The length goes to
    // a local first, so *out_len is set once, with its final value.
    if (copy_body(diag, buf, cnvt, out, capacity, &n, 2) < 0)
        return -1;
    // The two header bytes are copied as they arrived, in wire order, not as a converted number. A
    // body of 100 bytes gives *out_len 102.
    memcpy(out + n, buf->recv + MSG_HDR_FIELDS, 2);
    *out_len = n + 2;
    return 0;
}

// The answer carries nothing the caller needs beyond its result code, so the shared opening does
// all the work.
int32_t zpi_resp_fldr_set2(zpi_diag* diag, msgbuf* buf, const zpi_cnvt_info* cnvt)
{
    return opening(diag, buf, cnvt);
}

int32_t zpi_resp_fldr_set(zpi_diag* diag, msgbuf* buf, int16_t* value, const zpi_cnvt_info* cnvt)
{
    if (opening(diag, buf, cnvt) < 0)
        return -1;
    *value = static_cast<int16_t>(msg_get_u16(buf->recv + MSG_HDR_FIELDS));
    return 0;
}

int32_t zpi_resp_fldr_lob_put(zpi_diag* diag, msgbuf* buf, const zpi_cnvt_info* cnvt,
                              uint8_t* image)
{
    if (opening(diag, buf, cnvt) < 0)
        return -1;
    const uint8_t* body = nullptr;
    uint32_t len = 0;
    msg_rd rd = body_cursor(buf);
    // The first 21 bytes are common to both image forms and include the length word at byte 9, so
    // they must be read before the form can be known.
    const uint8_t* head = msg_rd_bytes(&rd, MSG_FLDR_IMAGE_SHORT);
    if (!body_span(buf, &body, &len) || head == nullptr)
        return fail_with_rec(diag, cnvt, ZPI_EINVALID_MSG);
    const uint32_t n = image_len(head);
    // A long image needs 8 more bytes. This read only proves that they are there: they lie
    // directly behind head, so the copy below takes all 29 in one piece. The caller's image stays
    // unchanged on every failure.
    if (n == MSG_FLDR_IMAGE_LONG && msg_rd_bytes(&rd, n - MSG_FLDR_IMAGE_SHORT) == nullptr)
        return fail_with_rec(diag, cnvt, ZPI_EINVALID_MSG);
    memcpy(image, head, n);
    return 0;
}

int32_t zpi_resp_fldr_col_fun_info(msgbuf* buf, const zpi_cnvt_info* cnvt, char* text,
                                   uint8_t* out, uint32_t capacity, uint32_t* out_len)
{
    return copy_body_text(buf, cnvt, text, out, capacity, out_len);
}

int32_t zpi_resp_interval(msgbuf* buf, const zpi_cnvt_info* cnvt, char* text, uint8_t* out,
                          uint32_t capacity, uint32_t* out_len)
{
    return copy_body_text(buf, cnvt, text, out, capacity, out_len);
}

// The local conversions take one code page each: mode 1 the client's, mode 2 the server's. The two
// GB modes ignore both codes.
int32_t zpi_charset_convert(int32_t mode, int32_t svr_code, int32_t client_code, const char* text,
                            uint32_t len, char* buf, uint32_t capacity, uint32_t* out_len)
{
    uint64_t chars = 0;
    int64_t used = 0;
    int64_t written = 0;
    int32_t rc = ZQ_CVT_OK;
    *out_len = 0;
    switch (mode) {
    case ZPI_CNVT_UTF8_TO_LOCAL:
        rc = zq_UtfToLocal_ex(text, len, client_code, buf, capacity, &chars, &used, &written);
        break;
    case ZPI_CNVT_LOCAL_TO_UTF8:
        rc = zq_LocalToUtf_ex(text, len, svr_code, buf, capacity, &chars, &used, &written);
        break;
    case ZPI_CNVT_GBK_TO_GB18030:
        rc = zq_GbkToGb18030_ex(text, len, buf, capacity, &chars, &used, &written);
        break;
    case ZPI_CNVT_GB18030_TO_GBK:
        rc = zq_Gb18030ToGbk_ex(text, len, buf, capacity, &chars, &used, &written);
        break;
    default:
        // An unknown mode is a success with *out_len 0 and nothing written, so a caller that wants
        // the text unconverted must copy it itself.
        return ZPI_MSG_VALID;
    }
    // Too little room is kept apart from bad text: it gives ZPI_EINVALID_ARG, which put_converted
    // passes on for its caller to record.
    if (rc == ZQ_CVT_OUTPUT_FULL)
        return ZPI_EINVALID_ARG;
    // Success also requires that the whole input was used. If a 10-byte text ends in half a
    // character and only 9 bytes are consumed, it is refused rather than shortened.
    if (rc != ZQ_CVT_OK || used != static_cast<int64_t>(len) || written < 0 ||
        written > static_cast<int64_t>(capacity))
        return ZPI_EINVALID_MSG;
    *out_len = static_cast<uint32_t>(written);
    return ZPI_MSG_VALID;
}

int32_t zpi_validate_fldr_get_tab_info(msgbuf* buf, zpi_con* con)
{
    if (buf->recv_len < MSG_HDR_SIZE)
        return ZPI_EINVALID_MSG;
    if (msg_hdr_rcode(buf->recv) < 0)
        return zpi_validate_nsimple(buf);
    const uint8_t* h = buf->recv;
    const uint16_t d = msg_get_u16(h + MSG_HDR_FIELDS);
    const uint16_t a = msg_get_u16(h + MSG_HDR_FIELDS + 2);
    const uint16_t b = msg_get_u16(h + MSG_HDR_FIELDS + 4);
    // The counts at 22 and 24 exclude each other: an answer may list entries of one kind or the
    // other, or of neither, but not both.
    if (a != 0 && b != 0)
        return ZPI_EINVALID_MSG;
    // Without an answer conversion the body is handed on as bytes, so its inner layout is not
    // examined here.
    if (con->cnvt_info.cnvt_from_svr == 0)
        return ZPI_MSG_VALID;
    msg_rd rd = body_cursor(buf);
    uint32_t n = 0;
    // The body is walked in the order of the counts at 20, 24 and 22. Each entry of this first
    // group is a name and 8 fixed bytes.
    for (uint32_t i = 0; i < d && !rd.bad; i++) {
        msg_rd_text(&rd, 2, MSG_FLDR_ANS_NAME_MAX, &n);
        msg_rd_bytes(&rd, 8);
    }
    for (uint32_t i = 0; i < b && !rd.bad; i++) {
        msg_rd_text(&rd, 2, MSG_FLDR_ANS_NAME_MAX, &n);
        // The inner read takes the u16 count first and the outer one then steps over that many
        // 2-byte values, so a count of 5 skips 10 bytes.
        msg_rd_bytes(&rd, 2u * msg_rd_u16(&rd));
    }
    for (uint32_t i = 0; i < a && !rd.bad; i++) {
        msg_rd_text(&rd, 2, MSG_FLDR_ANS_NAME_MAX, &n);
        const uint8_t* fixed = msg_rd_bytes(&rd, 16);
        // The null test must come before the count at byte 14 of the fixed part is used, since a
        // short body leaves nothing to point at.
        if (fixed == nullptr)
            break;
        // Three variable parts follow: 4-byte values counted in the fixed part, 2-byte values
        // behind their own u16 count, and bytes behind a u32 length. A fixed count of 3 skips 12
        // bytes.
        msg_rd_bytes(&rd, 4u * msg_get_u16(fixed + 14));
        msg_rd_bytes(&rd, 2u * msg_rd_u16(&rd));
        msg_rd_bytes(&rd, msg_rd_u32(&rd));
    }
    return rd.bad ? ZPI_EINVALID_MSG : ZPI_MSG_VALID;
}

int32_t zpi_validate_fldr_get_col_info(msgbuf* buf, zpi_con* con)
{
    if (buf->recv_len < MSG_HDR_SIZE)
        return ZPI_EINVALID_MSG;
    if (msg_hdr_rcode(buf->recv) < 0)
        return zpi_validate_nsimple(buf);
    if (con->cnvt_info.cnvt_from_svr == 0)
        return ZPI_MSG_VALID;
    // This is the same walk the reader makes before it converts, so both accept the same bodies.
    return walk_col_info(buf);
}

int32_t zpi_validate_fldr_lob_put(msgbuf* buf)
{
    if (buf->recv_len < MSG_HDR_SIZE)
        return ZPI_EINVALID_MSG;
    if (msg_hdr_rcode(buf->recv) < 0)
        return zpi_validate_nsimple(buf);
    // The image's length word must have arrived whole before it can be read to choose between the
    // two sizes.
    if (buf->recv_len < kPutAnsLenWord + 4)
        return ZPI_EINVALID_MSG;
    // The sizes are the 64 header bytes plus an image of 29 or 21 bytes. A longer answer is
    // accepted, as only the image is read from it.
    const uint32_t need = msg_get_u32(buf->recv + kPutAnsLenWord) == UINT32_MAX ? 93 : 85;
    return buf->recv_len >= need ? ZPI_MSG_VALID : ZPI_EINVALID_MSG;
}
