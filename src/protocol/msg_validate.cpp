/* Answer validation: the length rule for every command and the walks of
   the error block, the STARTUP and LOGIN answers, descriptions and packed
   batch blocks. Each walk uses the bounded cursor and asks at the end
   whether any length reached past the message. */
#include "protocol/msg_validate.h"

#include "protocol/msg_fetch.h"
#include "protocol/msg_aux.h"
#include "protocol/msg_fldr.h"
#include "protocol/msg_data_pieces.h"
#include "protocol/msg_lob.h"

#include "client/zpi_con.h"
#include "protocol/msg_cmd.h"
#include "protocol/msg_exec.h"
#include "protocol/msg_more.h"
#include "protocol/msg_prepare.h"
#include "protocol/msg_err.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_read.h"
#include "protocol/msg_write.h"

namespace {

// Decides whether a received answer may go on to its reader. zpi_msg_validate first compares the
// length in the header with the bytes received and then picks a check by the command's table row.
// The STARTUP and LOGIN checks walk the error block first and carry the same cursor on into the
// body, relying on values that the connection holds from earlier steps. Most limits are enforced
// by the cursor, whose bad flag verdict turns into the result.
constexpr uint32_t kNameMax = 128;

/* Walks an error block with its limits; false when one is broken. */
bool check_err_block(msg_rd* rd)
{
    uint32_t n = 0;
    for (int i = 0; i < 3; ++i)
        msg_rd_text(rd, 4, MSG_ERR_TEXT_MAX, &n);
    // The fourth text is the message shown to the user and has a limit of its own.
    msg_rd_text(rd, 4, MSG_ERR_MSG_MAX, &n);
    return !rd->bad;
}

int32_t verdict(const msg_rd& rd)
{
    return rd.bad ? ZPI_EINVALID_MSG : ZPI_MSG_VALID;
}

/* The error block's walk with the answer kind of an accepted or refused
   STARTUP or LOGIN answer. */
bool check_kind_and_block(msg_rd* rd, uint16_t kind, uint16_t wanted)
{
    return kind == wanted && check_err_block(rd);
}

}  // namespace

// Answers the offset just behind the block, so a caller can continue from there; success is
// therefore any value from 0 up, and -1 means a broken block.
int32_t zpi_validate_err_msg(const uint8_t* answer, uint32_t len)
{
    msg_rd rd;
    msg_rd_init(&rd, answer, msg_answer_bound(answer, len), MSG_HDR_SIZE);
    return check_err_block(&rd) ? (int32_t)rd.off : -1;
}

int32_t zpi_validate_nsimple(msgbuf* buf)
{
    if (buf->recv_len < MSG_HDR_SIZE)
        return ZPI_EINVALID_MSG;
    // Only a refused answer has an error block that this check walks; for any other code the
    // complete header is enough.
    if (msg_hdr_rcode(buf->recv) >= 0)
        return ZPI_MSG_VALID;
    return zpi_validate_err_msg(buf->recv, buf->recv_len) >= 0 ? ZPI_MSG_VALID : ZPI_EINVALID_MSG;
}

// Follows the field order of read_body in the STARTUP reader, and the two must change together. It
// depends on con->ukey_kind as the request left it.
int32_t zpi_validate_startup(msgbuf* buf, zpi_con* con)
{
    const uint8_t* ans = buf->recv;
    if (buf->recv_len < MSG_HDR_SIZE)
        return ZPI_EINVALID_MSG;
    msg_rd rd;
    msg_rd_init(&rd, ans, msg_answer_bound(ans, buf->recv_len), MSG_HDR_SIZE);
    int32_t rcode = msg_hdr_rcode(ans);
    uint16_t kind = msg_hdr_cmd(ans);
    if (!check_kind_and_block(&rd, kind, rcode < 0 ? MSG_ANS_REFUSED : MSG_ANS_STARTUP_OK))
        return ZPI_EINVALID_MSG;
    // Positive codes stop here too, as the reader takes nothing but a code of 0 as an accepted
    // answer with a body.
    if (rcode != 0)
        return ZPI_MSG_VALID;

    uint32_t n = 0;
    if (msg_proto_svr_ver_in_startup(msg_get_u16(ans + 48)))
        msg_rd_text(&rd, 4, kNameMax, &n);
    if (msg_rd_left(&rd) > 0) {
        if (con->ukey_kind == 2)
            msg_rd_text(&rd, 2, kNameMax, &n);
        else if (con->ukey_kind != 0)
            msg_rd_bytes(&rd, 16);
    }
    uint8_t cipher = ans[41];
    if (cipher != 0)
        msg_rd_bytes(&rd, 4);
    switch (ans[40]) {
    case 1:
        // A wrong length marks the cursor by hand; the reads after it then yield nothing and the
        // verdict at the end reports it.
        if (msg_rd_u32(&rd) != 64)
            rd.bad = 1;
        msg_rd_bytes(&rd, 64);
        break;
    case 2:
        msg_rd_text(&rd, 4, kNameMax, &n);
        break;
    default:
        break;
    }
    if (cipher == 2)
        msg_rd_bytes(&rd, 4);
    uint32_t left = msg_rd_left(&rd);
    // Accepts a tail of 0 bytes, of exactly 8 for the session id, or of 10 and more for the id and
    // the suite. A tail of 5 or 9 would cut a value in two.
    if (left > 0 && (left < 8 || (left > 8 && left < 10)))
        rd.bad = 1;
    return verdict(rd);
}

int32_t zpi_validate_login(msgbuf* buf, zpi_con* con)
{
    const uint8_t* ans = buf->recv;
    if (buf->recv_len < MSG_HDR_SIZE)
        return ZPI_EINVALID_MSG;
    uint16_t kind = msg_hdr_cmd(ans);
    /* The challenge reader keeps its own limit on the one text it reads. */
    if (kind == MSG_ANS_RADIUS)
        return ZPI_MSG_VALID;
    msg_rd rd;
    msg_rd_init(&rd, ans, msg_answer_bound(ans, buf->recv_len), MSG_HDR_SIZE);
    int32_t rcode = msg_hdr_rcode(ans);
    // Under the KW profile an accepting answer's body is cipher text; the
    // reader walks it once the key library has deciphered it.
    if (rcode >= 0 && con->ukey_kind == 2)
        return kind == MSG_ANS_LOGIN_OK ? ZPI_MSG_VALID : ZPI_EINVALID_MSG;
    if (!check_kind_and_block(&rd, kind, rcode < 0 ? MSG_ANS_REFUSED : MSG_ANS_LOGIN_OK))
        return ZPI_EINVALID_MSG;
    if (rcode < 0)
        return ZPI_MSG_VALID;

    uint32_t n = 0;
    msg_rd_text(&rd, 4, kNameMax, &n); /* instance */
    msg_rd_text(&rd, 4, kNameMax, &n); /* current schema */
    msg_rd_text(&rd, 4, 64, &n);       /* last login address */
    msg_rd_text(&rd, 4, 32, &n);       /* last login time */
    msg_rd_bytes(&rd, 12);
    msg_rd_text(&rd, 4, 40, &n);       /* server user */
    msg_rd_text(&rd, 4, kNameMax, &n); /* current catalog */
    if (ans[42] != 0) {
        msg_rd_text(&rd, 4, kNameMax, &n); /* standby address */
        msg_rd_bytes(&rd, 6);
    }
    if (msg_rd_left(&rd) > 0) {
        msg_rd_bytes(&rd, 9); /* 8 unread bytes, Oracle-date flag */
        // A one-byte length cannot exceed 255, so these texts need no further limit than the end
        // of the message.
        for (int i = 0; i < 5; ++i)
            msg_rd_text(&rd, 1, UINT32_MAX, &n);
        if (msg_rd_left(&rd) > 0)
            msg_rd_text(&rd, 1, kNameMax, &n);
    }
    // The version was stored by the STARTUP reader, so this check gives a sound layout only after
    // that answer has been applied. The fields that follow depend on it.
    uint16_t proto = con->sess_info.svr_version;
    if (msg_proto_has_rowid_layout(proto))
        msg_rd_bytes(&rd, 13);
    else if (msg_proto_has_ora_date(proto))
        msg_rd_bytes(&rd, 1);
    if (msg_rd_left(&rd) > 0) {
        msg_rd_u16(&rd);
        if (msg_rd_left(&rd) > 0) {
            uint16_t count = msg_rd_u16(&rd);
            // The count is a 16-bit number, so the product is at most 65535 * 4 = 262140 and
            // cannot wrap.
            msg_rd_bytes(&rd, (uint32_t)count * 4);
        }
    }
    // A protocol that did not send the server version in the STARTUP answer sends it here, at the
    // end.
    if (!msg_proto_svr_ver_in_startup(proto))
        msg_rd_text(&rd, 4, kNameMax, &n);
    return verdict(rd);
}

// Measures one description of variable length. *out_len is set only on success and gives the bytes
// it occupies, so a caller can step to what follows.
int32_t zpi_validate_desc_id_common(const uint8_t* desc, uint32_t avail, int32_t base_name_flag,
                                    uint32_t* out_len)
{
    msg_rd rd;
    msg_rd_init(&rd, desc, avail, 0);
    const uint8_t* head = msg_rd_bytes(&rd, 32);
    // Returns at once instead of waiting for the final test, because the fixed part is read
    // through this pointer below.
    if (head == nullptr)
        return ZPI_EINVALID_MSG;
    uint32_t names = 0;
    for (int i = 0; i < 4; ++i) {
        // The four name lengths sit at bytes 24, 26, 28 and 30 of the fixed part. Lengths of 5, 0,
        // 3 and 0 with flag 0x2 and no base name make 32 + 8 + 6 = 46 bytes.
        uint16_t len = msg_get_u16(head + 24 + 2 * i);
        if (len > kNameMax)
            return ZPI_EINVALID_MSG;
        names += len;
    }
    msg_rd_bytes(&rd, names);
    uint32_t n = 0;
    if (base_name_flag)
        msg_rd_text(&rd, 2, UINT32_MAX, &n);
    uint16_t flags = msg_get_u16(head + 16);
    if (flags & 0x2)
        msg_rd_bytes(&rd, 6);
    if (flags & 0x200) {
        msg_rd_bytes(&rd, 4);
        msg_rd_text(&rd, 2, UINT32_MAX, &n);
    }
    if (rd.bad)
        return ZPI_EINVALID_MSG;
    *out_len = rd.off;
    return ZPI_MSG_VALID;
}

int32_t zpi_validate_resp_rs_bdta_data(zpi_stmt* stmt, const uint8_t* blocks, uint32_t blocks_len,
                                       uint32_t blocks_off, uint32_t body_len)
{
    (void)stmt;
    // blocks_off counts from the start of the message, hence the header size on the other side.
    // The sums are made in 64 bits so that large values cannot wrap round and pass.
    if ((uint64_t)blocks_off + blocks_len > (uint64_t)body_len + MSG_HDR_SIZE)
        return ZPI_EINVALID_MSG;
    uint32_t pos = 0;
    while (pos < blocks_len) {
        // The block's length occupies bytes 6 to 9, so 10 bytes must remain before it can be read.
        if (blocks_len - pos < 10)
            return ZPI_EINVALID_MSG;
        uint32_t len = msg_get_u32(blocks + pos + 6);
        /* A block of no bytes would never move the walk on. */
        if (len == 0 || len > blocks_len - pos)
            return ZPI_EINVALID_MSG;
        // The length counts from the block's own start. Blocks of 20 and 12 bytes bring pos to 20
        // and then to 32, and the walk ends there if blocks_len is 32.
        pos += len;
    }
    return ZPI_MSG_VALID;
}

int32_t zpi_msg_validate(uint16_t code, msgbuf* buf, zpi_con* con)
{
    // With validation switched off even the length rule is skipped, so readers must keep their own
    // bounds.
    if (con->conf.msg_validate == 0)
        return ZPI_MSG_VALID;
    if (buf->recv_len < MSG_HDR_SIZE)
        return ZPI_EINVALID_MSG;
    int32_t blen = msg_hdr_blen(buf->recv);
    // The match must be exact: a body length of 100 needs 100 bytes and the header, and extra
    // bytes are refused like missing ones.
    if (blen < 0 || (uint64_t)blen + MSG_HDR_SIZE != buf->recv_len)
        return ZPI_EINVALID_MSG;
    const msg_cmd_info* row = msg_cmd_find(code);
    // A command without a table row has passed the length rule and gets no further check.
    if (row == nullptr)
        return ZPI_MSG_VALID;
    switch (row->check) {
    case MSG_CHECK_NSIMPLE:
        return zpi_validate_nsimple(buf);
    case MSG_CHECK_STARTUP:
        return zpi_validate_startup(buf, con);
    case MSG_CHECK_LOGIN:
        return zpi_validate_login(buf, con);
    case MSG_CHECK_FETCH:
        return zpi_validate_fetch(buf);
    case MSG_CHECK_PREPARE:
        /* A PREPARE that executes too gets an execute answer. */
        if (msgbuf_req_hdr(buf)[MSG_PREP_EXEC_TOO] == 1)
            return zpi_validate_exec(buf);
        return zpi_validate_prepare(buf);
    case MSG_CHECK_EXEC:
        return zpi_validate_exec(buf);
    case MSG_CHECK_OWN:
        // These commands share one table value but not a layout, so the command code itself picks
        // the walk.
        switch (code) {
        case CMD_GET_LOB_LEN:
            return zpi_validate_get_lob_len(buf, con);
        case CMD_SET_LOB_DATA:
            return zpi_validate_lob_write(buf, con);
        case CMD_LOB_TRUNCATE:
            return zpi_validate_lob_trunc(buf, con);
        case CMD_GET_LOB_DATA:
            return zpi_validate_lob_read(buf, con);
        case CMD_GET_DATA:
            return zpi_validate_get_data(buf);
        case CMD_GET_DATA_ARR:
            return zpi_validate_get_data_arr(buf);
        case CMD_PUT_DATA2:
            return zpi_validate_put_data2(buf);
        case CMD_XA:
            return zpi_validate_xa(buf);
        case CMD_GET_TABLE_TS:
            return zpi_validate_table_ts(buf);
        case CMD_FE_GET_KEY:
            return zpi_validate_fe_get_feck(buf);
        case CMD_CHECK_TAB_FAST_INS:
            return zpi_validate_check_tab_fast_ins(buf);
        case CMD_RIO:
            return zpi_validate_rio(buf);
        case CMD_FLDR_GET_TABLE_INFO:
            return zpi_validate_fldr_get_tab_info(buf, con);
        case CMD_FLDR_GET_COL_INFO:
            return zpi_validate_fldr_get_col_info(buf, con);
        case CMD_FLDR_LOB_PUT:
        case CMD_FLDR_LOB_PUT2:
            return zpi_validate_fldr_lob_put(buf);
        default:
            return ZPI_MSG_VALID;
        }
    case MSG_CHECK_EXPLAIN:
        return zpi_validate_get_explain(buf);
    case MSG_CHECK_MORE_RESULT:
        return zpi_validate_more_result(buf);
    default:
        /* The answers read by the statement, LOB, loader and other
           exchanges get their walks with their readers. */
        return ZPI_MSG_VALID;
    }
}
