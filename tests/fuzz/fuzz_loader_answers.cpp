/* The fast loader's answers on arbitrary bytes. The first byte chooses the
   reader (table, column, MPP, LOB put, index, interval), the answer
   conversion of the column reader and the caller's room; the rest is the
   answer in a block of exactly its size. Whatever a reader hands out lies
   within the room (the bytes behind it stay as they were) and matches the
   message; what the validator passes with a plain code and room to spare
   is read. */
#include <cstring>
#include <vector>

#include "base/code_page_ids.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "fuzz_check.h"
#include "protocol/msg_err.h"
#include "protocol/msg_fldr.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_validate.h"

namespace {

constexpr uint8_t kLoaderCanary = 0xA5;
constexpr uint32_t kOutMax = 512;

struct LoaderWorld {
    zpi_con con{};
    zpi_con_svr primary{};
    msgbuf buf{};
    zpi_diag diag{};
    LoaderWorld()
    {
        con.primary = &primary;
        con.cnvt_info.lang_id = 2;
        con.cnvt_info.client_code = PG_GBK;
        con.cnvt_info.server_code = 1;
        con.conf.msg_validate = 1;
        msgbuf_init(&buf, MSGBUF_ORIGIN_SPARE);
        zpi_init_diag(&diag, 2, nullptr);
    }
};

bool canary_intact(const uint8_t* out, uint32_t from)
{
    for (uint32_t i = from; i < kOutMax; i++)
        if (out[i] != kLoaderCanary)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static LoaderWorld* w = new LoaderWorld();
    const int which = data[0] % 6;
    const int32_t mode = (data[0] / 6) % 5; /* answer conversion 0-4 */
    const uint32_t room = data[1] * 2u;     /* 0..510 */
    std::vector<uint8_t> answer(data + 2, data + size);
    msgbuf* buf = &w->buf;
    buf->recv = answer.data();
    buf->recv_len = static_cast<uint32_t>(answer.size());
    w->con.cnvt_info.cnvt_from_svr = mode;
    zpi_diag_clear(&w->diag);

    static const uint16_t codes[] = {CMD_FLDR_GET_TABLE_INFO, CMD_FLDR_GET_COL_INFO,
                                     CMD_FLDR_GET_TABLE_MPP_INFO, CMD_FLDR_LOB_PUT2,
                                     CMD_FLDR_GET_INDEX_INFO, CMD_FLDR_INTERVAL};
    const int32_t verdict = zpi_msg_validate(codes[which], buf, &w->con);
    FUZZ_CHECK(verdict == 70000 || verdict == -70101);
    /* The readers take the header's body length; bytes behind it are not
       theirs. */
    const int32_t blen = answer.size() >= 64 ? msg_hdr_blen(answer.data()) : -1;
    const bool whole = blen >= 0 && static_cast<uint64_t>(blen) + 64 <= answer.size();
    const bool plain = whole && msg_hdr_rcode(answer.data()) >= 0;
    const uint32_t body = whole ? static_cast<uint32_t>(blen) : 0;
    const bool ok = verdict == 70000 && plain;

    uint8_t out[kOutMax];
    memset(out, kLoaderCanary, sizeof out);
    uint32_t n = 0xFFFFFFFFu;
    const zpi_cnvt_info* cnvt = &w->con.cnvt_info;
    switch (which) {
    case 0: {
        zpi_fldr_tab_info info{};
        const int32_t rc = zpi_resp_fldr_get_tab_info(&w->diag, buf, cnvt, &info, out, room, &n);
        if (rc == 0)
            FUZZ_CHECK(plain && n == body && n <= room && memcmp(out, answer.data() + 64, n) == 0);
        if (ok && body <= room)
            FUZZ_CHECK(rc == 0);
        break;
    }
    case 1: {
        int16_t count = 0;
        int32_t value = 0;
        const int32_t rc =
            zpi_resp_fldr_get_col_info(&w->diag, buf, cnvt, out, room, &n, &count, &value);
        if (rc == 0) {
            FUZZ_CHECK(plain && n <= room);
            if (mode == 0)
                FUZZ_CHECK(n == body && memcmp(out, answer.data() + 64, n) == 0);
            else
                FUZZ_CHECK(n >= 1 && out[0] == answer[64]);
        }
        if (ok && mode == 0 && body <= room)
            FUZZ_CHECK(rc == 0);
        break;
    }
    case 2: {
        const int32_t rc = zpi_resp_fldr_get_tab_mpp_info(&w->diag, buf, cnvt, out, room, &n);
        if (rc == 0)
            FUZZ_CHECK(plain && n == body + 2 && n <= room &&
                       memcmp(out + body, answer.data() + 20, 2) == 0);
        break;
    }
    case 3: {
        const int32_t rc = zpi_resp_fldr_lob_put(&w->diag, buf, cnvt, out);
        if (rc == 0) {
            const uint32_t len = msg_get_u32(answer.data() + 73) == 0xFFFFFFFFu ? 29 : 21;
            FUZZ_CHECK(plain && body >= len && memcmp(out, answer.data() + 64, len) == 0);
            n = len;
        }
        if (ok)
            FUZZ_CHECK(rc == 0);
        break;
    }
    case 4: {
        int32_t value = 0;
        const int32_t rc = zpi_resp_fldr_clear(&w->diag, buf, cnvt, &value, out, room, &n);
        if (rc == 0)
            FUZZ_CHECK(plain && n == body && n <= room);
        else
            FUZZ_CHECK(value == 0);
        break;
    }
    default: {
        char text[ZPI_ERR_MSG_BUF];
        const int32_t rc = zpi_resp_interval(buf, cnvt, text, out, room, &n);
        FUZZ_CHECK(strlen(text) < sizeof text);
        if (rc == 0)
            FUZZ_CHECK(plain && n == body && n <= room);
        break;
    }
    }
    /* A failed rebuild may leave part of its work, but only within the room. */
    FUZZ_CHECK(canary_intact(out, n == 0xFFFFFFFFu ? room : n));
    if (n == 0xFFFFFFFFu)
        FUZZ_CHECK(w->diag.count > 0 || which >= 5);
    buf->recv = buf->recv_area;
    buf->recv_len = 0;
    return 0;
}
