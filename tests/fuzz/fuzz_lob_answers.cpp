/* LOB and BFILE answers on arbitrary bytes. The first byte chooses the
   command (length, read, write, truncate, BFILE read), the session's long
   lengths and the answering server; the rest is the answer as received,
   in a block of exactly its size. Verdicts are 70000 or -70101; an answer
   the validator passes with a plain return code is read successfully; a
   refused answer leaves the locator's ids, lengths and data unchanged. */
#include <cstring>
#include <memory>
#include <vector>

#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_stmt.h"
#include "fuzz_check.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_lob.h"
#include "protocol/msg_validate.h"
#include "protocol/msg_write.h"

namespace {

// con points at the two servers inside the same object, so a LobWorld must not be copied or moved.
// One instance serves all inputs, and the target therefore resets what a run changes.
struct LobWorld {
    zpi_con con{};
    zpi_con_svr primary{};
    zpi_con_svr standby{};
    zpi_lob_locator loc{};
    zpi_bfile_locator bfile{};
    msgbuf buf{};
    LobWorld()
    {
        con.primary = &primary;
        con.standby = &standby;
        con.cnvt_info.lang_id = 2;
        con.cnvt_info.client_code = 1;
        con.cnvt_info.server_code = 1;
        zpi_init_lob(&con, &loc);
        zpi_init_bfile(&con, &bfile);
        msgbuf_init(&buf, MSGBUF_ORIGIN_SPARE);
    }
};

}  // namespace

// The selector's fields come from the same byte: 0x1B is 27, so op is 27 % 5 = 2 (write), bit 3
// makes long_len 1 and bit 4 picks server 1.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static LobWorld* w = new LobWorld();
    const uint8_t sel = data[0];
    const int op = sel % 5;
    const uint8_t long_len = (sel >> 3) & 1;
    const int32_t svr = (sel >> 4) & 1;
    w->primary.key.lob_long_len = long_len;
    // The servers get opposite settings, so a reader that consults the wrong one expects a
    // different layout and is caught.
    w->standby.key.lob_long_len = static_cast<uint8_t>(!long_len);
    // Cleared per input because the checks below take a count above 0 as proof that this run
    // reported an error.
    zpi_diag_clear(&w->loc.diag);
    zpi_diag_clear(&w->bfile.diag);
    w->loc.svr_idx = svr;

    std::vector<uint8_t> answer(data + 1, data + size);
    msgbuf* buf = &w->buf;
    // Ops 1 and 4 send the same command code; this byte of the request header is what tells a
    // BFILE read from a LOB read.
    msgbuf_req_hdr(buf)[MSG_LOB_READ_KIND] = op == 4 ? MSG_LOB_READ_BFILE : 0;
    // The buffer only borrows the vector's bytes, so recv is pointed back at its own area before
    // the vector is destroyed.
    buf->recv = answer.data();
    buf->recv_len = static_cast<uint32_t>(answer.size());
    buf->svr_index = svr;

    static const uint16_t codes[] = {CMD_GET_LOB_LEN, CMD_GET_LOB_DATA, CMD_SET_LOB_DATA,
                                     CMD_LOB_TRUNCATE, CMD_GET_LOB_DATA};
    // An answer shorter than the 64-byte header never reaches the validator and counts as refused.
    int32_t verdict = -70101;
    if (answer.size() >= 64) {
        w->con.conf.msg_validate = 1;
        verdict = zpi_msg_validate(codes[op], buf, &w->con);
        FUZZ_CHECK(verdict == 70000 || verdict == -70101);
    }
    // The return code sits at offset 10 and is signed. Plain means not negative, so the code 100
    // tested next is plain too.
    const bool plain = answer.size() >= 64 && static_cast<int32_t>(ziz_fuzz::le32(answer.data() + 10)) >= 0;
    const bool none = answer.size() >= 64 && ziz_fuzz::le32(answer.data() + 10) == 100;

    // Taken before the reader runs, both to prove that a refusal changed nothing and to put the
    // locator back at the end.
    const zpi_lob_info before = w->loc.info;
    const int64_t cont_before = w->loc.cont_pos;
    int32_t rc = 0;
    switch (op) {
    case 0:
        rc = zpi_resp_get_lob_len(&w->loc, buf);
        break;
    case 1: {
        int32_t trailing = 0;
        rc = zpi_resp_read_lob(&w->loc, buf, &trailing);
        FUZZ_CHECK(rc == 0 || rc == 100 || rc == -1);
        if (rc == 0) {
            const uint32_t n = static_cast<uint32_t>(w->loc.info.data_len);
            // The data starts behind the header, 11 bytes, 4 more if the answering server uses
            // long lengths, and a 4-byte length. With long_len 1 that is 83 for the primary and 79
            // for the standby.
            const uint32_t at = 64 + 11 + (svr ? !long_len : long_len) * 4 + 4;
            // A negative data_len turns into a huge unsigned n and fails the first test, and the
            // sum is evaluated only once n is known to be small.
            FUZZ_CHECK(n <= 32768 && at + n <= answer.size());
            FUZZ_CHECK(n == 0 || memcmp(w->loc.info.data, answer.data() + at, n) == 0);
        } else if (rc == 100) {
            FUZZ_CHECK(trailing == -1 && none);
        }
        break;
    }
    case 2: {
        uint32_t count = 0;
        rc = zpi_resp_lob_write(&w->loc, buf, &count);
        // After a successful write the storage kind must follow from the head address: file 0xFFFF
        // goes with 1, any other file with 2.
        if (rc == 0)
            FUZZ_CHECK(w->loc.info.storage == (w->loc.info.head_addr_file == 0xFFFF ? 1 : 2));
        break;
    }
    case 3: {
        int64_t len = 0;
        rc = zpi_resp_lob_trunc(&w->loc, buf, &len);
        if (rc == 0)
            FUZZ_CHECK(w->loc.cont_pos == 0 && w->loc.len_known == 1);
        break;
    }
    default: {
        uint8_t out[64];
        // The starting values are ones no valid answer gives, so an output the reader forgets to
        // set fails the checks on success or on code 100.
        int64_t read = -5, stored = -5;
        uint8_t end = 7;
        rc = zpi_resp_read_bfile(&w->bfile, buf, out, sizeof out, &read, &stored, &end);
        FUZZ_CHECK(rc == 0 || rc == 100 || rc == -1);
        if (rc == 0)
            FUZZ_CHECK(read == stored && read >= 0 && read <= 64);
        else if (rc == 100)
            FUZZ_CHECK(read == 0 && end == 1);
        else
            FUZZ_CHECK(w->bfile.diag.count > 0);
        break;
    }
    }
    FUZZ_CHECK(rc == 0 || rc == 100 || rc == -1);
    // A BFILE read works on its own locator and diagnostics, checked in its case above, so the LOB
    // locator is left out of it.
    if (op != 4) {
        if (rc == -1) {
            FUZZ_CHECK(w->loc.diag.count > 0);
            FUZZ_CHECK(memcmp(&before, &w->loc.info, sizeof before) == 0);
            FUZZ_CHECK(cont_before == w->loc.cont_pos);
        }
        /* What the validator passes with a plain code, the reader reads
           (truncation is bound to the primary). */
        if (verdict == 70000 && plain && !(op == 3 && svr != 0))
            FUZZ_CHECK(rc == 0 || (rc == 100 && op == 1));
    }
    // Whatever the command, an answer without a full header must be refused.
    if (answer.size() < 64)
        FUZZ_CHECK(rc == -1);
    // Restored so that lengths and ids taken from this answer do not shape how the next input is
    // read.
    w->loc.info = before;
    buf->recv = buf->recv_area;
    buf->recv_len = 0;
    return 0;
}
