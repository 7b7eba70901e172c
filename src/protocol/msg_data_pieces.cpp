/* PUT DATA, PUT DATA 2, GET DATA, GET DATA ARRAY and SET CURSOR NAME. The
   readers bound every length by the received message and by the caller's
   room, whatever the validation setting. */
#include "protocol/msg_data_pieces.h"

#include <cstring>

#include "client/mem_mgmt.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_lob_rs.h"
#include "client/zpi_stmt.h"
#include "protocol/msg_err.h"
#include "protocol/msg_local.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_prepare.h"
#include "protocol/msg_read.h"
#include "protocol/msg_validate.h"
#include "protocol/msg_write.h"

namespace {

using ziz::protocol::add_diag_rec;
using ziz::protocol::body_of;
using ziz::protocol::finish;

/* -1 after a record for a short answer or a server error, else 0. */
int32_t check_code(zpi_diag* diag, const msgbuf* buf, const zpi_cnvt_info* cnvt)
{
    // The return code lies in the header, so the length has to be tested before it is read.
    if (buf->recv_len < MSG_HDR_SIZE) {
        add_diag_rec(diag, cnvt, ZPI_EINVALID_MSG);
        return -1;
    }
    // zpi_resp_rcode adds the record here, with the server's own code and text, so callers return
    // -1 without adding another.
    if (msg_hdr_rcode(buf->recv) < 0) {
        zpi_resp_rcode(diag, buf, cnvt);
        return -1;
    }
    // A code of zero or above passes without a record, the warning codes included, since
    // zpi_resp_rcode is not called for them.
    return 0;
}

// The length counts the first byte itself: 29 for kind 4, 21 for any other value.
uint32_t head_len(uint8_t first)
{
    return first == MSG_LOB_HEAD_LONG_KIND ? MSG_LOB_HEAD_LONG : MSG_LOB_HEAD_SHORT;
}

// Common start of the statement requests here. Header fields and body are written after it, and
// finish ends the request.
void start_stmt_request(msgbuf* buf, zpi_stmt* stmt, uint16_t code)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, stmt);
    msgbuf_set_ncmd(buf, code);
}

// Both lengths go out even for an empty piece, which is then 8 bytes long, and data is not
// touched, so it may be null. A piece of 3 bytes holding 2 characters takes 4 + 4 + 3 = 11 bytes.
void put_piece(msgbuf* buf, const uint8_t* data, uint32_t byte_len, uint32_t char_len)
{
    msgbuf_write_4bytes(buf, byte_len);
    msgbuf_write_4bytes(buf, char_len);
    if (byte_len > 0)
        msgbuf_write(buf, data, byte_len);
}


}  // namespace

void zpi_put_data_set_head(msgbuf* buf, int16_t number)
{
    // The cast keeps the bit pattern of the signed number; the field is written in place in the
    // header and does not move the body.
    msg_put_u16(msgbuf_req_hdr(buf) + MSG_PUT_DATA_PARAM, static_cast<uint16_t>(number));
}

int32_t zpi_req_put_data(msgbuf* buf, zpi_stmt* stmt, const uint8_t* data, uint32_t byte_len,
                         uint32_t char_len, int16_t number)
{
    start_stmt_request(buf, stmt, CMD_PUT_DATA);
    zpi_put_data_set_head(buf, number);
    put_piece(buf, data, byte_len, char_len);
    return finish(buf);
}

// The first byte of head decides how many bytes are read from it, so head must hold 29 bytes when
// that byte is 4 and 21 otherwise.
int32_t zpi_req_put_data2(msgbuf* buf, zpi_stmt* stmt, const uint8_t* data, uint32_t byte_len,
                          uint32_t char_len, int16_t number, const uint8_t* head)
{
    start_stmt_request(buf, stmt, CMD_PUT_DATA2);
    zpi_put_data_set_head(buf, number);
    // The image goes before the lengths and the data. With first byte 4 and a 100-byte piece the
    // body is 29 + 8 + 100 = 137 bytes.
    msgbuf_write(buf, head, head_len(head[0]));
    put_piece(buf, data, byte_len, char_len);
    return finish(buf);
}

// Gives the image that the next zpi_req_put_data2 has to send. On failure head keeps its old
// content, as the copy comes last.
int32_t zpi_resp_put_data2(zpi_diag* diag, msgbuf* buf, const zpi_cnvt_info* cnvt, uint8_t* head)
{
    if (check_code(diag, buf, cnvt) < 0)
        return -1;
    msg_rd rd = body_of(buf);
    const uint8_t* first = msg_rd_bytes(&rd, 1);
    // One byte is read to learn the kind, then the remaining 28 or 20. The two reads are adjacent
    // in the message, so the copy below can take the whole image from first.
    const uint8_t* image = first != nullptr ? msg_rd_bytes(&rd, head_len(*first) - 1) : nullptr;
    if (image == nullptr) {
        add_diag_rec(diag, cnvt, ZPI_EINVALID_MSG);
        return -1;
    }
    memcpy(head, first, head_len(*first));
    return 0;
}

// Asks for a piece starting at the position kept in info. The cur_ fields are those
// zpi_resp_get_data updates, so each answer must be read before the next piece is asked for. The
// body is 35 bytes: 23 that name the value, as in a GET DATA ARRAY entry, 8 of position and 4 of
// length.
int32_t zpi_req_get_data(msgbuf* buf, const zpi_lob_info* info, zpi_stmt* stmt, uint8_t is_clob,
                         uint32_t len)
{
    start_stmt_request(buf, stmt, CMD_GET_DATA);
    msgbuf_write_1byte(buf, is_clob);
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(info->table_id));
    msgbuf_write_2bytes(buf, static_cast<uint16_t>(info->column_id));
    msgbuf_write_8bytes(buf, static_cast<uint64_t>(info->lob_id));
    msgbuf_write_2bytes(buf, info->head_addr_file);
    msgbuf_write_2bytes(buf, info->head_addr_page_hi);
    msgbuf_write_4bytes(buf, info->head_addr_page);
    msgbuf_write_2bytes(buf, info->cur_addr_file);
    msgbuf_write_4bytes(buf, info->cur_addr_page);
    msgbuf_write_2bytes(buf, static_cast<uint16_t>(info->cur_off));
    msgbuf_write_4bytes(buf, len);
    return finish(buf);
}

int32_t zpi_resp_get_data(zpi_diag* diag, zpi_lob_info* info, msgbuf* buf, uint8_t* out,
                          uint32_t capacity, uint32_t* out_len, const zpi_cnvt_info* cnvt)
{
    if (check_code(diag, buf, cnvt) < 0)
        return -1;
    msg_rd rd = body_of(buf);
    const uint8_t last = msg_rd_u8(&rd);
    const uint32_t n = msg_rd_u32(&rd);
    const uint16_t id4 = msg_rd_u16(&rd);
    const uint32_t id5 = msg_rd_u32(&rd);
    const uint16_t id6 = msg_rd_u16(&rd);
    // The length is held against the caller's room before the bytes are taken; a longer piece is
    // refused whole, not cut.
    const uint8_t* data = n <= capacity ? msg_rd_bytes(&rd, n) : nullptr;
    // data is null for a piece that is too long for out, while rd.bad also catches an answer that
    // ends within the fixed fields.
    if (data == nullptr || rd.bad) {
        add_diag_rec(diag, cnvt, ZPI_EINVALID_MSG);
        return -1;
    }
    // info changes only after every check has passed, so a refused answer leaves the read position
    // where it was.
    info->last_piece = last;
    info->cur_addr_file = id4;
    info->cur_addr_page = id5;
    info->cur_off = id6;
    // An empty piece is valid and leaves out untouched.
    if (n > 0)
        memcpy(out, data, n);
    *out_len = n;
    return 0;
}

int32_t zpi_req_get_data_arr(msgbuf* buf, uint16_t n, const zpi_lob_ref* refs, zpi_stmt* stmt,
                             uint32_t kib)
{
    start_stmt_request(buf, stmt, CMD_GET_DATA_ARR);
    uint8_t* hdr = msgbuf_req_hdr(buf);
    // kib is written as given; nothing is added to it here.
    msg_put_u32(hdr + MSG_GDA_KIB, kib);
    msg_put_u16(hdr + MSG_GDA_COUNT, n);
    // Each entry takes 23 bytes, so three references make a body of 69. Their order matters,
    // because the answer is matched to them by position.
    for (uint16_t i = 0; i < n; i++) {
        const zpi_lob_ref& r = refs[i];
        msgbuf_write_1byte(buf, r.is_clob);
        msgbuf_write_4bytes(buf, static_cast<uint32_t>(r.table_id));
        msgbuf_write_2bytes(buf, static_cast<uint16_t>(r.column_id));
        msgbuf_write_8bytes(buf, static_cast<uint64_t>(r.lob_id));
        msgbuf_write_2bytes(buf, r.head_addr_file);
        msgbuf_write_2bytes(buf, r.head_addr_page_hi);
        msgbuf_write_4bytes(buf, r.head_addr_page);
    }
    return finish(buf);
}

// Fewer values than references are accepted. On failure part-way, the elements already filled keep
// their allocated data in rs; nothing is freed here.
int32_t zpi_resp_get_data_arr(msgbuf* buf, zpi_stmt* stmt, uint16_t n, const zpi_lob_ref* refs,
                              zpi_lob_rs* rs)
{
    const zpi_cnvt_info* cnvt = &stmt->con->cnvt_info;
    if (check_code(&stmt->diag, buf, cnvt) < 0)
        return -1;
    const int16_t count = static_cast<int16_t>(msg_get_u16(buf->recv + MSG_GDA_ANS_COUNT));
    /* Values for references never sent have nowhere to go. */
    if (count < 0 || count > n) {
        add_diag_rec(&stmt->diag, cnvt, ZPI_EINVALID_MSG);
        return -1;
    }
    // Makes the elements that the loop indexes, so it has to come after the count is checked.
    // 70000 is its success code, and any other value goes into the record as it is.
    const int32_t made = zpi_create_lob_rs_elmts(rs, static_cast<uint32_t>(count));
    if (made != 70000) {
        add_diag_rec(&stmt->diag, cnvt, made);
        return -1;
    }
    msg_rd rd = body_of(buf);
    for (int16_t i = 0; i < count; i++) {
        const uint32_t len = msg_rd_u32(&rd);
        const uint8_t* data = msg_rd_bytes(&rd, len);
        // Tested before the allocation, so a damaged length cannot ask for more memory than the
        // message has bytes.
        if (rd.bad) {
            add_diag_rec(&stmt->diag, cnvt, ZPI_EINVALID_MSG);
            return -1;
        }
        zpi_lob_rs_elmt& e = rs->elmts[i];
        // An empty value gets no allocation; only its length of 0 and its row and column are set.
        if (len > 0) {
            e.data = static_cast<uint8_t*>(di_malloc(&zpi_mem_mgmt, len, __FILE__, __LINE__));
            if (e.data == nullptr) {
                add_diag_rec(&stmt->diag, cnvt, ZPI_EOUT_OF_MEMORY);
                return -1;
            }
            memcpy(e.data, data, len);
        }
        e.data_len = len;
        // The answer carries no row or column, so value i takes those of refs[i]; count <= n keeps
        // the index in range.
        e.row = refs[i].row;
        e.column = refs[i].column;
    }
    return 0;
}

int32_t zpi_req_set_cur_name(msgbuf* buf, zpi_stmt* stmt, const char* name, uint32_t len,
                             uint32_t flag)
{
    start_stmt_request(buf, stmt, CMD_CURSOR_SET_NAME);
    const int32_t rc = msg_write_svr_text(buf, stmt->con, stmt->code_page, name, len);
    // A name that did not convert returns before finish, with the request left half built.
    if (rc < 0)
        return rc;
    msgbuf_write_4bytes(buf, flag);
    // Index 0 selects the primary; the execute reader takes an index above 0 for the standby.
    buf->svr_index = 0;
    return finish(buf);
}

int32_t zpi_validate_get_data(msgbuf* buf)
{
    if (buf->recv_len < MSG_HDR_SIZE)
        return ZPI_EINVALID_MSG;
    if (msg_hdr_rcode(buf->recv) < 0)
        return zpi_validate_nsimple(buf);
    // 13 is the fixed part: marker 1, length 4, then ids of 2, 4 and 2 bytes. Whether the data
    // itself fits is left to zpi_resp_get_data, which also knows the caller's room.
    return buf->recv_len >= MSG_HDR_SIZE + 13 ? ZPI_MSG_VALID : ZPI_EINVALID_MSG;
}

int32_t zpi_validate_get_data_arr(msgbuf* buf)
{
    if (buf->recv_len < MSG_HDR_SIZE)
        return ZPI_EINVALID_MSG;
    if (msg_hdr_rcode(buf->recv) < 0)
        return zpi_validate_nsimple(buf);
    const int16_t count = static_cast<int16_t>(msg_get_u16(buf->recv + MSG_GDA_ANS_COUNT));
    // The number of references sent is not known here, so only a negative count is refused;
    // zpi_resp_get_data_arr compares it with n.
    if (count < 0)
        return ZPI_EINVALID_MSG;
    msg_rd rd = body_of(buf);
    // Reads each length and skips that many bytes. The test of rd.bad ends the walk at the first
    // value that overruns, whatever the count says.
    for (int16_t i = 0; i < count && !rd.bad; i++)
        msg_rd_bytes(&rd, msg_rd_u32(&rd));
    return rd.bad ? ZPI_EINVALID_MSG : ZPI_MSG_VALID;
}

int32_t zpi_validate_put_data2(msgbuf* buf)
{
    if (buf->recv_len < MSG_HDR_SIZE)
        return ZPI_EINVALID_MSG;
    if (msg_hdr_rcode(buf->recv) < 0)
        return zpi_validate_nsimple(buf);
    // The kind byte must have been received before head_len can look at it.
    if (buf->recv_len < MSG_HDR_SIZE + 1)
        return ZPI_EINVALID_MSG;
    // With the 64-byte header, kind 4 needs at least 93 bytes and any other kind 85.
    return buf->recv_len >= MSG_HDR_SIZE + head_len(buf->recv[MSG_HDR_SIZE]) ? ZPI_MSG_VALID
                                                                          : ZPI_EINVALID_MSG;
}
