/* Answer validation on arbitrary answers: the first four bytes choose the
   command, the connection's UKEY mode and protocol version, the rest is
   the answer as received. Every verdict is 70000 or -70101; a received
   length other than body + 64 is always refused; a failed answer accepted
   for a header-only command has an error block that both readers walk to
   the offset the validator gives; a description or a run of packed blocks
   accepted lies within the bytes it was given; values read as a row stay
   within the message and move the cursor by their whole size; with
   checking off everything is accepted. */
#include <cstring>
#include <memory>
#include <vector>

#include "client/msgbuf.h"
#include "client/zpi_con.h"
#include "fuzz_check.h"
#include "protocol/msg_err.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_read.h"
#include "protocol/msg_validate.h"

namespace {

constexpr uint16_t kCodes[] = {CMD_STARTUP, CMD_LOGIN, CMD_COMMIT, CMD_LOGOUT, CMD_SET_SESS_ISO};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size - 4 > MSGBUF_RECV_AREA)
        return 0;
    static msgbuf buf;
    static std::unique_ptr<zpi_con> con = std::make_unique<zpi_con>();
    msgbuf_init(&buf, MSGBUF_ORIGIN_SPARE);
    uint16_t code = kCodes[data[0] % (sizeof kCodes / sizeof kCodes[0])];
    con->ukey_kind = data[1] % 3;
    con->sess_info.svr_version = (uint16_t)(data[2] | data[3] << 8) % 32;
    con->conf.msg_validate = 1;
    con->cnvt_info.client_code = 1;
    const uint8_t* answer = data + 4;
    uint32_t len = (uint32_t)(size - 4);
    memcpy(buf.recv_area, answer, len);
    buf.recv_len = len;

    int32_t verdict = zpi_msg_validate(code, &buf, con.get());
    FUZZ_CHECK(verdict == 70000 || verdict == -70101);
    if (len < 64 || (uint64_t)ziz_fuzz::le32(answer + 6) + 64 != len)
        FUZZ_CHECK(verdict == -70101);

    if (verdict == 70000 && len >= 64 && (int32_t)ziz_fuzz::le32(answer + 10) < 0 &&
        (code == CMD_COMMIT || code == CMD_SET_SESS_ISO)) {
        int32_t end = zpi_validate_err_msg(answer, len);
        FUZZ_CHECK(end >= 80 && (uint32_t)end <= len);
        char text[ZPI_ERR_MSG_BUF];
        FUZZ_CHECK(zpi_resp_get_err_msg(&buf, &con->cnvt_info, text) == end);
        FUZZ_CHECK(strlen(text) < ZPI_ERR_MSG_BUF);
        char out[NMSG_ERR_MSG_BUF];
        int32_t n = nmsg_resp_get_err_msg(answer, len, out);
        FUZZ_CHECK(n >= 0 && n <= MSG_ERR_MSG_MAX && out[n] == '\0');
    }

    uint32_t desc_len = 0;
    if (zpi_validate_desc_id_common(answer, len, data[1] & 1, &desc_len) == 70000)
        FUZZ_CHECK(desc_len >= 32 && desc_len <= len);
    if (len >= 64 &&
        zpi_validate_resp_rs_bdta_data(nullptr, answer + 64, len - 64, 64, len - 64) == 70000) {
        uint32_t pos = 0;
        while (pos < len - 64)
            pos += ziz_fuzz::le32(answer + 64 + pos + 6);
        FUZZ_CHECK(pos == len - 64);
    }

    msg_rd rd;
    msg_rd_init(&rd, answer, len, len < 64 ? len : 64);
    for (;;) {
        uint32_t before = rd.off;
        const uint8_t* bytes = nullptr;
        uint32_t n = 0;
        int32_t kind = msg_rd_fld_value(&rd, &bytes, &n);
        if (kind < 0) {
            FUZZ_CHECK(rd.bad == 1 && bytes == nullptr);
            break;
        }
        bool long_form = answer[before] == 0xFF && answer[before + 1] == 0xFF;
        if (kind == 0) {
            FUZZ_CHECK(n == 0 && rd.off == before + 2);
        } else {
            FUZZ_CHECK(bytes == answer + before + (long_form ? 6 : 2));
            FUZZ_CHECK(bytes + n == answer + rd.off && rd.off <= len);
        }
    }

    con->conf.msg_validate = 0;
    FUZZ_CHECK(zpi_msg_validate(code, &buf, con.get()) == 70000);
    return 0;
}
