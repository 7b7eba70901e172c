/* GET DATA ARRAY and GET DATA answers on arbitrary bytes. The first byte
   gives the number of references sent (0-7) and picks the reader; the rest
   is the answer, in a block of exactly its size. An answer the validator
   passes is read whole when its count is within the references; every
   element kept holds bytes of the answer at their place, and a refused
   answer leaves no more elements than values walked. GET DATA never hands
   out more than the capacity nor bytes outside the message. */
#include <cstring>
#include <vector>

#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_lob_rs.h"
#include "client/zpi_stmt.h"
#include "fuzz_check.h"
#include "protocol/msg_data_pieces.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_validate.h"

namespace {

struct ArrWorld {
    zpi_env env{};
    zpi_con con{};
    zpi_stmt* stmt = nullptr;
    msgbuf buf{};
    zpi_lob_rs rs{};
    ArrWorld()
    {
        env.lang_id = 2;
        env.local_code = 1;
        env.login_hdr_value = 1;
        zpi_init_diag(&env.diag, 1, &env);
        zpi_init_con(&env, &con);
        con.conf.msg_validate = 1;
        stmt = zpi_alloc_stmt_low(&con);
        msgbuf_init(&buf, MSGBUF_ORIGIN_SPARE);
        zpi_init_lob_rs(&rs);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static ArrWorld* w = new ArrWorld();
    const uint16_t n_refs = data[0] & 7;
    const bool get_data = (data[0] & 8) != 0;
    std::vector<uint8_t> answer(data + 1, data + size);
    w->buf.recv = answer.data();
    w->buf.recv_len = static_cast<uint32_t>(answer.size());
    zpi_diag_clear(&w->stmt->diag);

    const bool whole = answer.size() >= 64 &&
                       static_cast<uint64_t>(ziz_fuzz::le32(answer.data() + 6)) + 64 == answer.size();
    int32_t verdict = -70101;
    if (answer.size() >= 64) {
        verdict = zpi_msg_validate(get_data ? CMD_GET_DATA : CMD_GET_DATA_ARR, &w->buf, &w->con);
        FUZZ_CHECK(verdict == 70000 || verdict == -70101);
    }
    const bool plain = answer.size() >= 64 && static_cast<int32_t>(ziz_fuzz::le32(answer.data() + 10)) >= 0;

    if (get_data) {
        zpi_lob_info info;
        zpi_init_lob_info(&info);
        uint8_t out[48];
        uint32_t n = 12345;
        const int32_t rc = zpi_resp_get_data(&w->stmt->diag, &info, &w->buf, out, sizeof out, &n,
                                             &w->con.cnvt_info);
        FUZZ_CHECK(rc == 0 || rc == -1);
        if (rc == 0) {
            FUZZ_CHECK(n <= sizeof out && 77 + n <= answer.size());
            FUZZ_CHECK(n == 0 || memcmp(out, answer.data() + 77, n) == 0);
        } else {
            FUZZ_CHECK(n == 12345 && w->stmt->diag.count > 0);
        }
    } else {
        zpi_lob_ref refs[7];
        for (uint16_t i = 0; i < 7; i++)
            refs[i] = zpi_lob_ref{100 + i, static_cast<uint16_t>(i + 1), 0, 0, 0, 0, 0, 0, 0, 0};
        const int32_t rc = zpi_resp_get_data_arr(&w->buf, w->stmt, n_refs, refs, &w->rs);
        FUZZ_CHECK(rc == 0 || rc == -1);
        FUZZ_CHECK(w->rs.n_elmts <= n_refs);
        if (answer.size() >= 64) {
            const int16_t count = static_cast<int16_t>(answer[20] | answer[21] << 8);
            if (rc == 0)
                FUZZ_CHECK(count >= 0 && w->rs.n_elmts == static_cast<uint32_t>(count));
            if (verdict == 70000 && whole && plain && count >= 0 && count <= n_refs)
                FUZZ_CHECK(rc == 0);
        }
        /* Every element that got a value holds the answer's bytes in order. */
        size_t at = 64;
        for (uint32_t i = 0; i < w->rs.n_elmts; i++) {
            const zpi_lob_rs_elmt& e = w->rs.elmts[i];
            if (e.row == -1)
                break;
            FUZZ_CHECK(e.row == 100 + i && e.column == i + 1);
            FUZZ_CHECK(at + 4 + e.data_len <= answer.size());
            FUZZ_CHECK(ziz_fuzz::le32(answer.data() + at) == e.data_len);
            FUZZ_CHECK(e.data_len == 0 || memcmp(e.data, answer.data() + at + 4, e.data_len) == 0);
            at += 4 + e.data_len;
        }
        if (rc == -1)
            FUZZ_CHECK(w->stmt->diag.count > 0);
        zpi_free_lob_rs_elmts(&w->rs);
    }
    w->buf.recv = w->buf.recv_area;
    w->buf.recv_len = 0;
    return 0;
}
