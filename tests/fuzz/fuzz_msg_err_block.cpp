/* The client's error-block reader on arbitrary answers, with the answer
   mode and code pages chosen by the first byte. It either refuses (-1,
   empty text) or answers an offset within the received bytes; the text is
   always terminated within its 4,096 bytes. Where the validator accepts
   the block, the reader ends where it does; where the reader refuses, so
   does the validator. Copied ASCII comes out unchanged. */
#include <cstring>
#include <string>

#include "base/code_page_ids.h"
#include "client/msgbuf.h"
#include "client/zpi_con.h"
#include "fuzz_check.h"
#include "protocol/msg_err.h"
#include "protocol/msg_validate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size - 1 > MSGBUF_RECV_AREA)
        return 0;
    static msgbuf buf;
    msgbuf_init(&buf, MSGBUF_ORIGIN_SPARE);
    static const int32_t pages[] = {PG_UTF8, PG_GBK, PG_BIG5, PG_GB18030, PG_EUC_KR};
    zpi_cnvt_info cnvt{};
    cnvt.cnvt_from_svr = data[0] % 5;
    cnvt.client_code = pages[(data[0] >> 3) % 5];
    cnvt.server_code = pages[(data[0] >> 5) % 5];
    cnvt.lang_id = (data[0] >> 2) % 3;
    uint32_t len = (uint32_t)(size - 1);
    memcpy(buf.recv_area, data + 1, len);
    buf.recv_len = len;

    char text[ZPI_ERR_MSG_BUF + 1];
    text[ZPI_ERR_MSG_BUF] = 'G';
    int32_t end = zpi_resp_get_err_msg(&buf, &cnvt, text);
    FUZZ_CHECK(text[ZPI_ERR_MSG_BUF] == 'G');
    FUZZ_CHECK(memchr(text, '\0', ZPI_ERR_MSG_BUF) != nullptr);
    int32_t checked = zpi_validate_err_msg(buf.recv, len);
    if (end < 0) {
        FUZZ_CHECK(text[0] == '\0');
        FUZZ_CHECK(checked == -1);
        return 0;
    }
    FUZZ_CHECK(end >= 80 && (uint32_t)end <= len);
    if (checked >= 0)
        FUZZ_CHECK(checked == end);

    /* The fourth text is the last four-byte length before end. */
    uint32_t off = 64;
    for (int i = 0; i < 3; ++i)
        off += 4 + ziz_fuzz::le32(buf.recv + off);
    uint32_t n4 = ziz_fuzz::le32(buf.recv + off);
    FUZZ_CHECK(off + 4 + n4 == (uint32_t)end);
    std::string raw((const char*)buf.recv + off + 4, n4);
    bool ascii = true;
    for (unsigned char c : raw)
        ascii = ascii && c != 0 && c < 0x80;
    if (ascii && (cnvt.cnvt_from_svr == 0 || cnvt.cnvt_from_svr == 3))
        FUZZ_CHECK(std::string(text) == raw.substr(0, ZPI_ERR_MSG_BUF - 1));
    return 0;
}
