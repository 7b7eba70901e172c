/* Conversion of answer texts by the connection's answer mode. */
#include "protocol/msg_text.h"

#include <string.h>

#include "base/code_page_ids.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_type_maps.h"
#include "scalar/code_page.h"
#include "scalar/code_utf16.h"

// Turns the text of an answer into a terminated string for the client. msg_cnvt_answer_text picks
// one converter by cnvt_from_svr and keeps a byte back for the terminator. Its plain copy goes
// through msg_text_cut, which counts the bytes of whole characters within the limit.
uint32_t msg_text_cut(const uint8_t* text, uint32_t len, uint32_t max, int32_t code)
{
    uint32_t limit = len < max ? len : max;
    // The counting function takes a signed 32-bit length, so a larger limit would turn negative in
    // the cast.
    if (limit > INT32_MAX)
        limit = INT32_MAX;
    uint32_t n_chars = 0;
    uint32_t n_bytes = 0;
    zq_get_valid_chars(reinterpret_cast<const char*>(text), (int32_t)limit, code, &n_chars,
                       &n_bytes);
    return n_bytes <= limit ? n_bytes : limit;
}

uint32_t msg_cnvt_answer_text(const zpi_cnvt_info* cnvt, const uint8_t* src, uint32_t n,
                              char* dst, uint32_t dst_size)
{
    if (dst_size == 0)
        return 0;
    if (src == nullptr || n == 0) {
        dst[0] = '\0';
        return 0;
    }
    const char* text = reinterpret_cast<const char*>(src);
    int64_t room = (int64_t)dst_size - 1;
    uint64_t n_chars = 0;
    int64_t n_used = 0;
    int64_t n_written = 0;
    switch (cnvt->cnvt_from_svr) {
    case ZPI_CNVT_UTF8_TO_LOCAL:
        zq_UtfToLocal_ex(text, n, cnvt->client_code, dst, room, &n_chars, &n_used, &n_written);
        break;
    case ZPI_CNVT_LOCAL_TO_UTF8: {
        // The server's code page is the source unless the client's language is one of the two
        // Chinese ones, which override it.
        int32_t from = cnvt->server_code;
        if (cnvt->lang_id == ZPI_LANG_CN)
            from = PG_GB18030;
        else if (cnvt->lang_id == ZPI_LANG_CNT)
            from = PG_BIG5;
        zq_LocalToUtf_ex(text, n, from, dst, room, &n_chars, &n_used, &n_written);
        break;
    }
    case ZPI_CNVT_GB18030_TO_GBK:
        zq_Gb18030ToGbk_ex(text, n, dst, room, &n_chars, &n_used, &n_written);
        break;
    default:
        // With a dst_size of 10 room is 9, so ten bytes of two-byte characters are cut to 8.
        n_written = msg_text_cut(src, n, (uint32_t)room, cnvt->client_code);
        memcpy(dst, src, (size_t)n_written);
        break;
    }
    /* A converter that stopped early has written whole characters only. */
    if (n_written < 0 || n_written > room)
        n_written = 0;
    dst[n_written] = '\0';
    return (uint32_t)n_written;
}
