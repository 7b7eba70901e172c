/* Error blocks: the client's reader of the user's text with conversion,
   the handling of an answer's return code that every reader shares, and
   the server-side writers and reader that a host process and the test peer
   use. */
#include "protocol/msg_err.h"

#include <stdio.h>
#include <string.h>

#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_read.h"
#include "protocol/msg_text.h"

namespace {

/* Walks the four texts; the fourth is left in *text4, its length in *n4. */
bool walk_err_block(msg_rd* rd, const uint8_t** text4, uint32_t* n4)
{
    // The first three texts are read only to get past them, since the place of the fourth depends
    // on their lengths. With three empty texts its length stands at offset 76 and its bytes at 80.
    uint32_t n = 0;
    for (int i = 0; i < 3; ++i)
        msg_rd_text(rd, 4, UINT32_MAX, &n);
    *text4 = msg_rd_text(rd, 4, UINT32_MAX, n4);
    // One test at the end covers the four reads.
    return !rd->bad;
}

int32_t put_errmsg(uint8_t* answer, uint32_t capacity, const char* const texts[3],
                   const char* prefix, uint32_t prefix_len, const char* text4)
{
    // 16 is the four length fields. The sum is 64 bits wide so that long texts cannot wrap it;
    // three empty texts and "abc" need 64 + 16 + 3 = 83 bytes.
    uint64_t need = MSG_HDR_SIZE + 16;
    for (int i = 0; i < 3; ++i)
        need += strlen(texts[i]);
    size_t len4 = strlen(text4);
    need += prefix_len + len4;
    // Tested before the first write, so a block that does not fit leaves the answer untouched. The
    // second limit is that of the return type.
    if (need > capacity || need > INT32_MAX)
        return -1;
    // Writing begins behind the header, whose fields are left to the caller.
    uint8_t* p = answer + MSG_HDR_SIZE;
    for (int i = 0; i < 3; ++i) {
        uint32_t n = (uint32_t)strlen(texts[i]);
        msg_put_u32(p, n);
        memcpy(p + 4, texts[i], n);
        p += 4 + n;
    }
    // Prefix and text form one text on the wire, under one length and without a terminator.
    msg_put_u32(p, (uint32_t)(prefix_len + len4));
    memcpy(p + 4, prefix, prefix_len);
    memcpy(p + 4 + prefix_len, text4, len4);
    return (int32_t)need;
}

}  // namespace

int32_t zpi_resp_get_err_msg(const msgbuf* buf, const zpi_cnvt_info* cnvt, char* text)
{
    // Set first, so that a failed walk leaves an empty string.
    text[0] = '\0';
    msg_rd rd;
    msg_rd_init(&rd, buf->recv, msg_answer_bound(buf->recv, buf->recv_len), MSG_HDR_SIZE);
    const uint8_t* text4 = nullptr;
    uint32_t n4 = 0;
    if (!walk_err_block(&rd, &text4, &n4))
        return -1;
    msg_cnvt_answer_text(cnvt, text4, n4, text, ZPI_ERR_MSG_BUF);
    // zpi_resp_exec_low continues from this offset to find the print text behind the block.
    return (int32_t)rd.off;
}

int32_t zpi_is_valid_warn_code(int32_t code)
{
    // Other positive codes, 100 for example, are not warnings here and get no record from
    // zpi_resp_rcode.
    switch (code) {
    case 102:
    case 117:
    case 119:
    case 125:
    case 126:
    case 127:
    case 128:
        return 1;
    default:
        return 0;
    }
}

int32_t zpi_resp_rcode(zpi_diag* diag, const msgbuf* buf, const zpi_cnvt_info* cnvt)
{
    // No record is added for a short answer; a caller that wants one adds it itself, as check_code
    // does in the data piece readers.
    if (buf->recv_len < MSG_HDR_SIZE)
        return -1;
    int32_t rcode = msg_hdr_rcode(buf->recv);
    if (rcode < 0) {
        char text[ZPI_ERR_MSG_BUF];
        // A block that cannot be read does not hide the error: the record still gets the server's
        // code, with a null text.
        bool have = zpi_resp_get_err_msg(buf, cnvt, text) >= 0;
        zpi_diag_add_rec(diag, rcode, -1, -1, have ? text : nullptr, cnvt->lang_id,
                         cnvt->client_code);
        return -1;
    }
    if (zpi_is_valid_warn_code(rcode)) {
        zpi_diag_add_rec(diag, rcode, -1, -1, nullptr, cnvt->lang_id, cnvt->client_code);
        return 1;
    }
    return 0;
}

int32_t msg_set_errmsg(uint8_t* answer, uint32_t capacity, const char* text1, const char* text2,
                       const char* text3, const char* text4)
{
    const char* const texts[3] = {text1, text2, text3};
    return put_errmsg(answer, capacity, texts, "", 0, text4);
}

int32_t msg_set_errmsg_with_raft_info(uint8_t* answer, uint32_t capacity, const char* text1,
                                      const char* text2, const char* text3, const char* text4,
                                      int16_t raft, int16_t inst)
{
    const char* const texts[3] = {text1, text2, text3};
    size_t len4 = strlen(text4);
    char prefix[48];
    int prefix_len = 0;
    // An empty text or one of 1,800 bytes or more goes out without the prefix. The longest prefix,
    // with two values of -32768, is 26 characters and fits the buffer.
    if (len4 >= 1 && len4 < MSG_ERR_RAFT_TEXT_LIMIT)
        prefix_len = snprintf(prefix, sizeof prefix, "[raft:%d, inst:%d]", raft, inst);
    return put_errmsg(answer, capacity, texts, prefix, (uint32_t)prefix_len, text4);
}

int32_t nmsg_resp_get_err_msg(const uint8_t* answer, uint32_t len, char* out)
{
    out[0] = '\0';
    msg_rd rd;
    msg_rd_init(&rd, answer, msg_answer_bound(answer, len), MSG_HDR_SIZE);
    const uint8_t* text4 = nullptr;
    uint32_t n4 = 0;
    if (!walk_err_block(&rd, &text4, &n4))
        return -1;
    // A longer text is cut to 2,048 bytes, which leaves room for the terminator in out; the length
    // answered is the cut one.
    uint32_t n = n4 < MSG_ERR_MSG_MAX ? n4 : MSG_ERR_MSG_MAX;
    memcpy(out, text4, n);
    out[n] = '\0';
    return (int32_t)n;
}
