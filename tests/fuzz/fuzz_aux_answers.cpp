/* XA, table-timestamp, column-key, fast-insert and database-link answers
   on arbitrary bytes. The first byte chooses the reader and its argument
   (the XA operation, the tables asked, the room; odd arguments of the
   fast-insert choice read a link answer, arguments from 32 of the column-key
   choice a RIO answer (even) or a subscription answer (odd)); the rest is
   the answer in a block of exactly its size. What the validator passes with a plain code, the
   reader reads; whatever the readers hand out lies inside the message and
   within the caller's room. */
#include <cstring>
#include <vector>

#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "fuzz_check.h"
#include "os/os_memory.h"
#include "protocol/msg_aux.h"
#include "protocol/msg_err.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_validate.h"
#include "scalar/zqtime.h"

namespace {

// One connection and one message buffer serve every input of the process, so state left by one
// case is seen by the next unless it is cleared or overwritten.
struct AuxWorld {
    zpi_con con{};
    zpi_con_svr primary{};
    msgbuf buf{};
    AuxWorld()
    {
        // The connection points at its sibling member, so the object must stay where it was built
        // and never be copied.
        con.primary = &primary;
        con.cnvt_info.lang_id = 2;
        con.cnvt_info.client_code = 1;
        con.cnvt_info.server_code = 1;
        con.conf.msg_validate = 1;
        zpi_init_diag(&con.diag, 2, &con);
        msgbuf_init(&buf, MSGBUF_ORIGIN_SPARE);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // Built on the first input and never freed; the static pointer keeps it reachable, so a leak
    // check at exit does not count it.
    static AuxWorld* w = new AuxWorld();
    // The low two bits choose the case, the upper six the argument: 0x82 gives case 2 with arg 32,
    // a RIO answer with room 0.
    const int which = data[0] & 3;
    const int32_t arg = data[0] >> 2; /* 0..63 */
    // A heap copy of exactly the answer's size, so that a sanitizer sees a read even one byte past
    // the end.
    std::vector<uint8_t> answer(data + 1, data + size);
    msgbuf* buf = &w->buf;
    buf->recv = answer.data();
    buf->recv_len = static_cast<uint32_t>(answer.size());
    // The request's first word after the header gets the same value the XA case passes as its
    // operation, so buffer and argument agree.
    msg_put_u32(buf->send_area + MSG_HDR_SIZE, static_cast<uint32_t>(arg & 7));

    // Indexed by the case number, so the order must follow the switch. RIO, subscription and link
    // answers are validated under their case's code too, which is why their checks do not use ok.
    static const uint16_t codes[] = {CMD_XA, CMD_GET_TABLE_TS, CMD_FE_GET_KEY,
                                     CMD_CHECK_TAB_FAST_INS};
    int32_t verdict = -70101;
    if (answer.size() >= 64) {
        verdict = zpi_msg_validate(codes[which], buf, &w->con);
        FUZZ_CHECK(verdict == 70000 || verdict == -70101);
    }
    // Plain means that the signed code at offset 10 is not negative; the size test must come first
    // to keep the read inside the answer.
    const bool plain = answer.size() >= 64 && static_cast<int32_t>(ziz_fuzz::le32(answer.data() + 10)) >= 0;
    const bool ok = verdict == 70000 && plain;
    char text[ZPI_ERR_MSG_BUF];

    switch (which) {
    case 0: {
        // Starting count at -1 makes the check below prove that the reader sets it on every path,
        // failures included.
        int32_t result = 0, count = -1;
        zpi_xid* xids = nullptr;
        const int32_t op = arg & 7;
        const int32_t rc = zpi_resp_xa(buf, &w->con.cnvt_info, text, &result, op, &count, &xids);
        FUZZ_CHECK(strlen(text) < sizeof text);
        FUZZ_CHECK(count >= 0 && (count == 0) == (xids == nullptr));
        // Entries of 140 bytes start at offset 76, so three need 496 bytes. Comparing the last
        // one, whose data starts 12 bytes in, shows that the stride is right.
        if (count > 0) {
            FUZZ_CHECK(rc == 70000 && 76 + static_cast<uint64_t>(count) * 140 <= answer.size());
            FUZZ_CHECK(memcmp(xids[count - 1].data, answer.data() + 76 + (count - 1) * 140 + 12,
                              128) == 0);
            os_free(xids);
        }
        if (ok)
            FUZZ_CHECK(rc == 70000 || rc == -9314);
        /* The switch text of an answered XA result (a server error of the
           same code carries its own text). */
        if (rc == -9314 && plain)
            FUZZ_CHECK(text[0] == '[');
        break;
    }
    case 1: {
        int64_t ts[64];
        // At most 63, so the 64 elements of ts always suffice.
        int16_t count = static_cast<int16_t>(arg);
        const int32_t rc = zpi_resp_table_ts(buf, &count, ts);
        if (rc == 70000)
            FUZZ_CHECK(64 + 8 * static_cast<uint64_t>(arg) <= answer.size());
        // Success is demanded only when the answer's own count at offset 20 equals the number
        // asked for.
        if (ok && answer.size() >= 64 && (answer[20] | answer[21] << 8) == arg)
            FUZZ_CHECK(rc == 70000);
        break;
    }
    case 2: {
        if (arg >= 32) {
            zpi_diag_clear(&w->con.diag);
            uint8_t out[64];
            const uint32_t room = static_cast<uint32_t>(arg - 32) * 2;
            // The sign needs its own test: a length of -1 plus 64 wraps to 63 and would pass the
            // size comparison.
            const bool whole = answer.size() >= 64 &&
                               static_cast<uint64_t>(static_cast<int32_t>(ziz_fuzz::le32(answer.data() + 6))) +
                                       64 <= answer.size() &&
                               static_cast<int32_t>(ziz_fuzz::le32(answer.data() + 6)) >= 0;
            const uint32_t body = whole ? ziz_fuzz::le32(answer.data() + 6) : 0;
            if ((arg & 1) == 0) {
                uint32_t n = 0xFFFFFFFFu;
                const int32_t rc = zpi_resp_rio(&w->con, buf, &w->con.cnvt_info, out, room, &n);
                FUZZ_CHECK(rc == 70000 || rc == -70000 || rc == -70084 || rc == -70101);
                if (rc == 70000)
                    FUZZ_CHECK(whole && n <= room && (n == 0 || memcmp(out, answer.data() + 64, n) == 0));
                if (plain && whole && (answer[4] | answer[5] << 8) == 187)
                    FUZZ_CHECK(rc == 70000 && n == 0);
            } else {
                int32_t n = -7;
                int64_t pos[4];
                int32_t vals[3];
                uint8_t flag = 9;
                zqtime first, second;
                const int32_t rc = zpi_resp_get_subscribe_log(&w->con.diag, buf, &w->con.cnvt_info,
                                                              out, room, &n, pos, vals, &flag,
                                                              &first, &second);
                FUZZ_CHECK(rc == 0 || rc == -1);
                if (rc == 0) {
                    const bool timed = (answer[61] & 1) != 0 && body > 0;
                    FUZZ_CHECK(whole && n >= 0 && static_cast<uint32_t>(n) <= room);
                    // A timed body gives up 16 bytes, so 40 leaves 24. With 1 to 15 bytes the
                    // subtraction wraps to a value no non-negative n can equal, so such a body
                    // must be refused.
                    FUZZ_CHECK(static_cast<uint32_t>(n) == (timed ? body - 16 : body));
                    FUZZ_CHECK(flag == 0 || (timed && flag == 1));
                    FUZZ_CHECK(memcmp(out, answer.data() + 64, static_cast<uint32_t>(n)) == 0);
                } else {
                    FUZZ_CHECK(w->con.diag.count > 0);
                }
            }
            break;
        }
        uint8_t key[32];
        int32_t value = 0;
        uint16_t len = 0xFFFF;
        const uint32_t room = static_cast<uint32_t>(arg) % 33;
        const int32_t rc = zpi_resp_fe_get_feck(buf, &w->con.cnvt_info, text, &value, &len, key,
                                                room);
        if (rc == 70000) {
            FUZZ_CHECK(len <= room && 70u + len <= answer.size());
            FUZZ_CHECK(len == 0 || memcmp(key, answer.data() + 70, len) == 0);
        }
        if (ok)
            FUZZ_CHECK(rc == 70000 || rc == -70084);
        break;
    }
    case 3:
        // Odd arguments give a room of 2 to 126 bytes, within out.
        if (arg & 1) {
            /* Database links: the whole message, within the room. */
            uint8_t out[128];
            uint32_t n = 0xFFFFFFFFu;
            const uint32_t room = static_cast<uint32_t>(arg) * 2;
            const int32_t rc = zpi_resp_link_get_tv(buf, &w->con.cnvt_info, text, out, room, &n);
            if (rc == 70000)
                FUZZ_CHECK(n <= room && n <= answer.size() &&
                           memcmp(out, answer.data(), n) == 0);
            else
                FUZZ_CHECK(n == 0xFFFFFFFFu);
            break;
        }
        [[fallthrough]];
    default: {
        int32_t flag = -1;
        char first[129], second[129];
        first[0] = second[0] = 'z';
        uint16_t count = 0xFFFF;
        int16_t values[16];
        const uint16_t room = static_cast<uint16_t>(arg % 17);
        const int32_t rc =
            zpi_resp_check_tab_fast_ins(buf, &flag, first, second, &count, values, room);
        // Otherwise the names may still hold only their initial 'z' without a terminator, so
        // strlen must not run on them.
        if (rc == 0 && flag != 0) {
            FUZZ_CHECK(strlen(first) <= 128 && strlen(second) <= 128);
            FUZZ_CHECK(count <= room);
        }
        if (ok)
            FUZZ_CHECK(rc == 0 || rc == -70084);
        break;
    }
    }
    // The vector dies on return, so the shared buffer must get its own receive area back.
    buf->recv = buf->recv_area;
    buf->recv_len = 0;
    return 0;
}
