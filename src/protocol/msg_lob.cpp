/* LOB and BFILE requests, their answers' readers and validators. The
   readers walk the answer with the bounded cursor and change the locator
   only once the whole answer has been read, so a short or lying answer
   leaves it as it was. */
#include "protocol/msg_lob.h"

#include <cstring>

#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_stmt.h"
#include "protocol/msg_err.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_local.h"
#include "protocol/msg_read.h"
#include "protocol/msg_validate.h"
#include "protocol/msg_write.h"
#include "scalar/hex_text.h"

namespace {

using ziz::protocol::add_diag_rec;

// Both flags are 0 or 1. They come from the session record that the LOGIN reader fills from header
// bytes 43 and 51 of the answer. They decide which fields a LOB request carries and whether
// lengths take 4 or 8 bytes.
struct LobFlags {
    int32_t row_ref;
    int32_t long_len;
};

/* The flags of the session of server index idx: the standby's for 1, the
   primary's otherwise (and when there is no standby record). */
LobFlags session_flags(const zpi_con* con, int32_t idx)
{
    // An index other than 1 selects the primary, -1 included, and so does 1 while there is no
    // standby record. With no session record at all both flags come out 0, which gives the layout
    // without row references and with 4-byte values.
    const zpi_con_svr* svr = idx == 1 && con->standby != nullptr ? con->standby : con->primary;
    if (svr == nullptr)
        return {0, 0};
    return {svr->key.lob_row_ref != 0, svr->key.lob_long_len != 0};
}

/* The row id as it travels: 12 bytes from the ROWID layout protocol on,
   else the old 8-byte word, which must unpack to the same ROWID. */
struct WireRowId {
    // Holds the longer of the two forms; the 8-byte form fills only the first 8 bytes, so writers
    // must go by len.
    uint8_t bytes[ZQRD_BIN_LEN];
    uint32_t len;
};

// Turns the locator's row id into the form the session's protocol takes. The request writers call
// it before start_request, so a false result leaves the message buffer as it was.
bool wire_row_id(const zpi_con* con, const uint8_t* row_id, WireRowId* out)
{
    const zpi_sess_info& s = con->sess_info;
    if (msg_proto_has_rowid_layout(s.svr_version)) {
        memcpy(out->bytes, row_id, ZQRD_BIN_LEN);
        out->len = ZQRD_BIN_LEN;
        return true;
    }
    // Below protocol 9 the row id is packed into one 64-bit word, by the bit widths and maxima
    // kept in the session's information.
    uint64_t word = 0;
    const uint32_t max_hp = static_cast<uint32_t>(s.max_hp_no);
    if (zqrd_bin_to_old_rowid(s.ep_bits, s.row_bits, max_hp, s.max_ep_no, row_id, &word) != 0)
        return false;
    // Unpacking the word again and comparing finds a row id that did not survive the packing.
    // Without this step the request could name a different row.
    uint8_t back[ZQRD_BIN_LEN];
    zqrd_bin_from_old_rowid(s.ep_bits, s.row_bits, max_hp, s.max_ep_no, word, back);
    if (memcmp(back, row_id, ZQRD_BIN_LEN) != 0)
        return false;
    msg_put_u64(out->bytes, word);
    out->len = 8;
    return true;
}

// Eight bytes of 0xFF, as 2 + 2 + 4. Requests that carry a row id end with them when the session
// uses 4-byte lengths; they must stay the last thing written, behind the data of a piece write
// too.
void write_trailer(msgbuf* buf)
{
    msgbuf_write_2bytes(buf, 0xFFFF);
    msgbuf_write_2bytes(buf, 0xFFFF);
    msgbuf_write_4bytes(buf, 0xFFFFFFFFu);
}

// Takes 8 bytes (2 + 2 + 4) whatever the session flags are, since these are addresses and not
// lengths.
void write_head_addr(msgbuf* buf, const zpi_lob_info* info)
{
    msgbuf_write_2bytes(buf, info->head_addr_file);
    msgbuf_write_2bytes(buf, info->head_addr_page_hi);
    msgbuf_write_4bytes(buf, info->head_addr_page);
}

// Takes 6 bytes (2 + 4): unlike the head address it has no middle 16-bit word.
void write_cur_addr(msgbuf* buf, const zpi_lob_info* info)
{
    msgbuf_write_2bytes(buf, info->cur_addr_file);
    msgbuf_write_4bytes(buf, info->cur_addr_page);
}

// Begins a message that belongs to no statement, hence the null statement. It must come before the
// first body or header write, because it resets the buffer.
void start_request(msgbuf* buf, uint16_t code)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, nullptr);
    msgbuf_set_ncmd(buf, code);
}

// Must follow the last write, as the length is taken from what the buffer holds by then. A failure
// of an earlier write shows up here through the buffer's status, so the writers do not test each
// call. Success is 70000, not 0.
int32_t finish_request(msgbuf* buf)
{
    msgbuf_set_nlen(buf);
    return msgbuf_status(buf) != 0 ? msgbuf_status(buf) : ZPI_MSG_VALID;
}

/* A length, offset or cursor value: 8 bytes with long lengths, else 4 with
   0xFFFFFFFF meaning -1. */
int64_t rd_lob_len(msg_rd* rd, int32_t long_len)
{
    // The 64 bits are taken as signed, so all ones give -1 here as well and both widths yield the
    // same marker.
    if (long_len)
        return static_cast<int64_t>(msg_rd_u64(rd));
    const uint32_t v = msg_rd_u32(rd);
    return v == 0xFFFFFFFFu ? -1 : static_cast<int64_t>(v);
}

/* The return code of an answer: -1 after a record for a short answer or a
   server error, else the code. */
int32_t answer_code(zpi_diag* diag, const zpi_con* con, const msgbuf* buf)
{
    // The return code lies in bytes 10 to 13, so the length has to be tested before it is read.
    if (buf->recv_len < MSG_HDR_SIZE) {
        add_diag_rec(diag, &con->cnvt_info, ZPI_EINVALID_MSG);
        return -1;
    }
    const int32_t code = msg_hdr_rcode(buf->recv);
    // Codes from 0 up go back to the caller. That lets 100, the end of the data, pass without a
    // diagnostic record.
    if (code < 0) {
        zpi_resp_rcode(diag, buf, &con->cnvt_info);
        return -1;
    }
    return code;
}

// Starts behind the 64-byte header and ends at the bound computed from the message and the
// received length, so later reads cannot run past the answer.
void body_reader(msg_rd* rd, const msgbuf* buf)
{
    msg_rd_init(rd, buf->recv, msg_answer_bound(buf->recv, buf->recv_len), MSG_HDR_SIZE);
}

// A negative server index counts as the primary, index 0.
int32_t session_of(const msgbuf* buf)
{
    return buf->svr_index < 0 ? 0 : buf->svr_index;
}

/* The answer's length against the shortest answer, by the long-length
   flag of the session of server index flags_svr. */
int32_t check_min(msgbuf* buf, zpi_con* con, int32_t flags_svr, uint32_t with_long,
                  uint32_t without)
{
    if (buf->recv_len < MSG_HDR_SIZE)
        return ZPI_EINVALID_MSG;
    // An error answer does not have the body of a successful one, so the minimum lengths below do
    // not apply to it and it gets the plain check instead.
    if (msg_hdr_rcode(buf->recv) < 0)
        return zpi_validate_nsimple(buf);
    const uint32_t need = session_flags(con, flags_svr).long_len ? with_long : without;
    return buf->recv_len >= need ? ZPI_MSG_VALID : ZPI_EINVALID_MSG;
}

}  // namespace

// Asks for the length of the LOB named by its id and head address. Table, column and row id follow
// only with row references; a session without them never converts the row id, so it cannot fail
// with -70100.
int32_t zpi_req_get_lob_len(zpi_lob_locator* loc, msgbuf* buf, uint8_t is_clob)
{
    const zpi_lob_info* info = &loc->info;
    const LobFlags f = session_flags(loc->con, loc->svr_idx);
    WireRowId rid{};
    if (f.row_ref && !wire_row_id(loc->con, info->row_id, &rid))
        return ZPI_EROWID_VERSION;
    start_request(buf, CMD_GET_LOB_LEN);
    msgbuf_write_1byte(buf, is_clob);
    msgbuf_write_8bytes(buf, static_cast<uint64_t>(info->lob_id));
    write_head_addr(buf, info);
    if (f.row_ref) {
        msgbuf_write_4bytes(buf, static_cast<uint32_t>(info->table_id));
        msgbuf_write_2bytes(buf, static_cast<uint16_t>(info->column_id));
        msgbuf_write(buf, rid.bytes, rid.len);
        if (!f.long_len)
            write_trailer(buf);
    }
    return finish_request(buf);
}

// Asks for one piece. Here table and column are always sent and only the row id depends on the row
// reference flag, unlike in the length request. The session of the locator's own server index
// decides the layout, so a read may go to the standby.
int32_t zpi_req_read_lob(zpi_lob_locator* loc, msgbuf* buf, int64_t offset, uint8_t is_clob)
{
    const zpi_lob_info* info = &loc->info;
    const LobFlags f = session_flags(loc->con, loc->svr_idx);
    WireRowId rid{};
    if (f.row_ref && !wire_row_id(loc->con, info->row_id, &rid))
        return ZPI_EROWID_VERSION;
    start_request(buf, CMD_GET_LOB_DATA);
    // Has to be 0 for a LOB: zpi_validate_lob_read reads this byte back from the request to choose
    // between the LOB and the BFILE layout of the answer.
    msgbuf_req_hdr(buf)[MSG_LOB_READ_KIND] = 0;
    msgbuf_write_1byte(buf, is_clob);
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(info->table_id));
    msgbuf_write_2bytes(buf, static_cast<uint16_t>(info->column_id));
    msgbuf_write_8bytes(buf, static_cast<uint64_t>(info->lob_id));
    write_head_addr(buf, info);
    write_cur_addr(buf, info);
    // The position the previous piece's answer returned goes back to the server together with the
    // address written just above; the reader stores both from the same answer and they belong
    // together.
    msgbuf_write_lob_len(buf, static_cast<uint64_t>(loc->cont_pos), f.long_len);
    msgbuf_write_lob_len(buf, static_cast<uint64_t>(offset), f.long_len);
    // The unit changes with the kind. 8192 characters of up to 4 bytes each come to 32768 bytes,
    // the same limit as for a BLOB and the one the validator enforces.
    msgbuf_write_4bytes(buf, is_clob ? MSG_LOB_CLOB_PIECE : MSG_LOB_PIECE);
    if (f.row_ref) {
        msgbuf_write(buf, rid.bytes, rid.len);
        if (!f.long_len)
            write_trailer(buf);
    }
    return finish_request(buf);
}

// Sends one piece of data to the primary, hence the fixed server index 0. The row id is always
// part of this request, so it is converted whether or not the session uses row references.
int32_t zpi_req_lob_write(zpi_lob_locator* loc, msgbuf* buf, uint8_t first_piece,
                          uint8_t last_piece, int64_t offset, const uint8_t* data, uint32_t len,
                          uint8_t is_clob)
{
    const zpi_lob_info* info = &loc->info;
    const LobFlags f = session_flags(loc->con, 0);
    WireRowId rid{};
    if (!wire_row_id(loc->con, info->row_id, &rid))
        return ZPI_EROWID_VERSION;
    start_request(buf, CMD_SET_LOB_DATA);
    msgbuf_write_1byte(buf, is_clob);
    // Bit 0 marks the first piece and bit 1 the last: a middle piece sends 0, and a LOB written in
    // a single piece sends 3.
    msgbuf_write_1byte(buf, static_cast<uint8_t>((first_piece ? 1 : 0) | (last_piece ? 2 : 0)));
    msgbuf_write_8bytes(buf, static_cast<uint64_t>(info->lob_id));
    write_head_addr(buf, info);
    write_cur_addr(buf, info);
    msgbuf_write_lob_len(buf, static_cast<uint64_t>(loc->cont_pos), f.long_len);
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(info->table_id));
    msgbuf_write_2bytes(buf, static_cast<uint16_t>(info->column_id));
    msgbuf_write(buf, rid.bytes, rid.len);
    msgbuf_write_lob_len(buf, static_cast<uint64_t>(offset), f.long_len);
    msgbuf_write_4bytes(buf, len);
    // The length field is written even for an empty piece; data is not touched then and may be
    // null.
    if (len > 0)
        msgbuf_write(buf, data, len);
    if (!f.long_len)
        write_trailer(buf);
    return finish_request(buf);
}

// Like the piece write it goes to the primary and always needs the row id. The new length is the
// last field before the trailer.
int32_t zpi_req_lob_trunc(zpi_lob_locator* loc, msgbuf* buf, int64_t new_len, uint8_t is_clob)
{
    const zpi_lob_info* info = &loc->info;
    const LobFlags f = session_flags(loc->con, 0);
    WireRowId rid{};
    if (!wire_row_id(loc->con, info->row_id, &rid))
        return ZPI_EROWID_VERSION;
    start_request(buf, CMD_LOB_TRUNCATE);
    msgbuf_write_1byte(buf, is_clob);
    msgbuf_write_8bytes(buf, static_cast<uint64_t>(info->lob_id));
    write_head_addr(buf, info);
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(info->table_id));
    msgbuf_write_2bytes(buf, static_cast<uint16_t>(info->column_id));
    msgbuf_write(buf, rid.bytes, rid.len);
    msgbuf_write_lob_len(buf, static_cast<uint64_t>(new_len), f.long_len);
    if (!f.long_len)
        write_trailer(buf);
    return finish_request(buf);
}

// Shares its command code with the LOB read; header byte 20 tells them apart. A BFILE is addressed
// by directory and file name, so no session flags are consulted and the offset always takes 8
// bytes.
int32_t zpi_req_read_bfile(zpi_bfile_locator* bfile, msgbuf* buf, int64_t offset,
                           uint32_t length, uint8_t flag)
{
    start_request(buf, CMD_GET_LOB_DATA);
    msgbuf_req_hdr(buf)[MSG_LOB_READ_KIND] = MSG_LOB_READ_BFILE;
    msgbuf_write_1byte(buf, flag);
    msgbuf_write_8bytes(buf, static_cast<uint64_t>(offset));
    msgbuf_write_4bytes(buf, length);
    const char* names[2] = {bfile->dir_name, bfile->file_name};
    const size_t caps[2] = {sizeof bfile->dir_name, sizeof bfile->file_name};
    for (int i = 0; i < 2; i++) {
        // A name that fills its array without a terminator is cut to the array size less one; the
        // names travel with a 2-byte length and no terminating zero.
        const size_t n = strnlen(names[i], caps[i] - 1);
        msgbuf_write_2bytes(buf, static_cast<uint16_t>(n));
        msgbuf_write(buf, names[i], static_cast<uint32_t>(n));
    }
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(bfile->bfile_id));
    // Returns the buffer's status directly, so success is 0 here, not the 70000 of the LOB
    // requests.
    msgbuf_set_nlen(buf);
    return msgbuf_status(buf);
}

// Reads the single length value of the body. It is stored, and marked as known, only after the
// reader has stayed within bounds.
int32_t zpi_resp_get_lob_len(zpi_lob_locator* loc, msgbuf* buf)
{
    if (answer_code(&loc->diag, loc->con, buf) < 0)
        return -1;
    msg_rd rd;
    body_reader(&rd, buf);
    const int64_t length = rd_lob_len(&rd, session_flags(loc->con, loc->svr_idx).long_len);
    if (rd.bad) {
        add_diag_rec(&loc->diag, &loc->con->cnvt_info, ZPI_EINVALID_MSG);
        return -1;
    }
    loc->info.length = length;
    loc->len_known = 1;
    return 0;
}

int32_t zpi_resp_read_lob(zpi_lob_locator* loc, msgbuf* buf, int32_t* trailing)
{
    *trailing = -1;
    const int32_t code = answer_code(&loc->diag, loc->con, buf);
    if (code < 0)
        return -1;
    // Nothing is left to read: the body is not looked at, and the locator keeps its position and
    // its last piece.
    if (code == MSG_LOB_NO_DATA)
        return MSG_LOB_NO_DATA;
    msg_rd rd;
    body_reader(&rd, buf);
    const uint8_t last = msg_rd_u8(&rd);
    const uint32_t n = msg_rd_u32(&rd);
    const uint16_t cur_file = msg_rd_u16(&rd);
    const uint32_t cur_page = msg_rd_u32(&rd);
    const int64_t cursor = rd_lob_len(&rd, session_flags(loc->con, loc->svr_idx).long_len);
    // The server states the count, so it is held against the size of the locator's data array
    // before the bytes are taken; a larger count leaves data null and is refused below.
    const uint8_t* data = n <= ZPI_LOB_INROW_SIZE ? msg_rd_bytes(&rd, n) : nullptr;
    if (data == nullptr || rd.bad) {
        add_diag_rec(&loc->diag, &loc->con->cnvt_info, ZPI_EINVALID_MSG);
        return -1;
    }
    zpi_lob_info* info = &loc->info;
    info->last_piece = last;
    info->data_len = static_cast<int32_t>(n);
    info->cur_addr_file = cur_file;
    info->cur_addr_page = cur_page;
    loc->cont_pos = cursor;
    if (n > 0)
        memcpy(info->data, data, n);
    // The extra value behind the data is optional. With fewer than 4 bytes left *trailing keeps
    // the -1 set on entry.
    if (msg_rd_left(&rd) >= 4)
        *trailing = static_cast<int32_t>(msg_rd_u32(&rd));
    return 0;
}

// Takes the LOB's id and addresses from the answer, so that the next request names the LOB by what
// the server reports after the write and not by the old values.
int32_t zpi_resp_lob_write(zpi_lob_locator* loc, msgbuf* buf, uint32_t* count)
{
    if (answer_code(&loc->diag, loc->con, buf) < 0)
        return -1;
    msg_rd rd;
    body_reader(&rd, buf);
    const uint32_t written = msg_rd_u32(&rd);
    const int64_t lob_id = static_cast<int64_t>(msg_rd_u64(&rd));
    const uint16_t id1 = msg_rd_u16(&rd);
    const uint16_t id2 = msg_rd_u16(&rd);
    const uint32_t id3 = msg_rd_u32(&rd);
    const uint16_t id4 = msg_rd_u16(&rd);
    const uint32_t id5 = msg_rd_u32(&rd);
    const int64_t cursor = rd_lob_len(&rd, session_flags(loc->con, 0).long_len);
    if (rd.bad) {
        add_diag_rec(&loc->diag, &loc->con->cnvt_info, ZPI_EINVALID_MSG);
        return -1;
    }
    zpi_lob_info* info = &loc->info;
    *count = written;
    info->lob_id = lob_id;
    info->head_addr_file = id1;
    info->head_addr_page_hi = id2;
    info->head_addr_page = id3;
    info->cur_addr_file = id4;
    info->cur_addr_page = id5;
    info->cur_off = 0;
    loc->cont_pos = cursor;
    // A first address word of 0xFFFF selects storage 1, any other value 2; it is worked out again
    // after each write because the answer can bring a different address.
    info->storage = id1 == 0xFFFF ? 1 : 2;
    return 0;
}

// The length comes before the LOB id in this answer. After a truncation the locator starts over:
// length known, position 0.
int32_t zpi_resp_lob_trunc(zpi_lob_locator* loc, msgbuf* buf, int64_t* new_len)
{
    if (answer_code(&loc->diag, loc->con, buf) < 0)
        return -1;
    msg_rd rd;
    body_reader(&rd, buf);
    const int64_t length = rd_lob_len(&rd, session_flags(loc->con, 0).long_len);
    const int64_t lob_id = static_cast<int64_t>(msg_rd_u64(&rd));
    if (rd.bad) {
        add_diag_rec(&loc->diag, &loc->con->cnvt_info, ZPI_EINVALID_MSG);
        return -1;
    }
    zpi_lob_info* info = &loc->info;
    *new_len = length;
    info->lob_id = lob_id;
    info->length = length;
    // The current address goes back to the head. It has no file word of the same name to copy
    // from: its two fields take the second and third words of the head address.
    info->cur_addr_file = info->head_addr_page_hi;
    info->cur_addr_page = info->head_addr_page;
    info->cur_off = 0;
    loc->len_known = 1;
    loc->cont_pos = 0;
    return 0;
}

// Copies one piece into the caller's array. On -1 the three results are left unset by this
// function, so callers must look at the return value first.
int32_t zpi_resp_read_bfile(zpi_bfile_locator* bfile, msgbuf* buf, uint8_t* out,
                            uint32_t capacity, int64_t* bytes_read, int64_t* bytes_stored,
                            uint8_t* end_marker)
{
    const int32_t code = answer_code(&bfile->diag, bfile->con, buf);
    if (code < 0)
        return -1;
    if (code == MSG_LOB_NO_DATA) {
        *end_marker = 1;
        *bytes_read = 0;
        *bytes_stored = 0;
        return MSG_LOB_NO_DATA;
    }
    msg_rd rd;
    body_reader(&rd, buf);
    const uint8_t end = msg_rd_u8(&rd);
    const uint32_t n = msg_rd_u32(&rd);
    // The count is compared with the caller's capacity before the copy; a piece that does not fit
    // is refused as a whole, not cut.
    const uint8_t* data = n <= capacity ? msg_rd_bytes(&rd, n) : nullptr;
    if (data == nullptr || rd.bad) {
        add_diag_rec(&bfile->diag, &bfile->con->cnvt_info, ZPI_EINVALID_MSG);
        return -1;
    }
    *end_marker = end;
    if (n > 0)
        memcpy(out, data, n);
    *bytes_read = n;
    *bytes_stored = n;
    return 0;
}

int32_t zpi_validate_get_lob_len(msgbuf* buf, zpi_con* con)
{
    // 64 header bytes and one length of 8 or 4 bytes.
    return check_min(buf, con, session_of(buf), 72, 68);
}

int32_t zpi_validate_lob_write(msgbuf* buf, zpi_con* con)
{
    // The header, 26 bytes of count, id and addresses (4 + 8 + 2 + 2 + 4 + 2 + 4) and the cursor
    // value make 64 + 26 + 8 = 98, or 94 with a 4-byte cursor.
    return check_min(buf, con, session_of(buf), 98, 94);
}

/* Truncation is bound to the primary. */
int32_t zpi_validate_lob_trunc(msgbuf* buf, zpi_con* con)
{
    if (session_of(buf) != 0)
        return ZPI_EINVALID_MSG;
    // Length and LOB id: 64 + 8 + 8 = 80, or 64 + 4 + 8 = 76.
    return check_min(buf, con, 0, 80, 76);
}

// Checks a piece's stated size against the bytes received. An answer of code 100 is valid with the
// header alone.
int32_t zpi_validate_lob_read(msgbuf* buf, zpi_con* con)
{
    const uint32_t len = buf->recv_len;
    if (len < MSG_HDR_SIZE)
        return ZPI_EINVALID_MSG;
    const int32_t code = msg_hdr_rcode(buf->recv);
    if (code < 0)
        return zpi_validate_nsimple(buf);
    if (code == MSG_LOB_NO_DATA)
        return ZPI_MSG_VALID;
    // The answer does not say which kind it is, so the kind is taken from the request header still
    // held by the same buffer.
    const bool bfile = msgbuf_req_hdr(buf)[MSG_LOB_READ_KIND] == MSG_LOB_READ_BFILE;
    if (len < (bfile ? 69u : 75u))
        return ZPI_EINVALID_MSG;
    // The byte count sits behind the one-byte end marker. It is widened to 64 bits so that the
    // sums below cannot wrap: in 32 bits, 69 + 0xFFFFFFFF would give 68 and pass.
    const uint64_t n = msg_get_u32(buf->recv + MSG_HDR_SIZE + 1);
    if (bfile)
        return len >= 69 + n ? ZPI_MSG_VALID : ZPI_EINVALID_MSG;
    if (n > MSG_LOB_PIECE)
        return ZPI_EINVALID_MSG;
    // Marker, count, address and cursor take 1 + 4 + 2 + 4 + 8 bytes behind the header, 83 in all,
    // or 79 with a 4-byte cursor.
    const uint32_t head = session_flags(con, session_of(buf)).long_len ? 83 : 79;
    if (len < head)
        return ZPI_EINVALID_MSG;
    // Only two lengths fit: the data ends the answer, or the one optional 4-byte value follows.
    // With short lengths and 100 data bytes that is 179 or 183.
    return len == head + n || len == head + n + 4 ? ZPI_MSG_VALID : ZPI_EINVALID_MSG;
}
