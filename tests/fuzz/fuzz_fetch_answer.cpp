/* FETCH answers on arbitrary bytes: the first byte chooses the protocol
   (8 or 21), the second the column count; the rest is the answer as
   received, copied to a block of exactly its size so that any read past
   it is caught. The validator answers 70000 or -70101; the reader answers
   0, 1, 100 or -1; rows are kept only when the reader succeeds, and then
   the block holds the answer's row count from the asked row, every row
   inside the copied body; -7036 sets the total and keeps no new rows. */
#include <cstring>
#include <memory>
#include <vector>

#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_stmt.h"
#include "fuzz_check.h"
#include "protocol/msg_fetch.h"
#include "statement/zpi_cursor.h"

namespace {

struct World {
    zpi_env env{};
    zpi_con con{};
    zpi_stmt* stmt = nullptr;
    msgbuf buf{};
    World()
    {
        env.lang_id = 2;
        env.local_code = 1;
        env.login_hdr_value = 1;
        zpi_init_diag(&env.diag, 1, &env);
        zpi_init_con(&env, &con);
        stmt = zpi_alloc_stmt_low(&con);
        msgbuf_init(&buf, MSGBUF_ORIGIN_SPARE);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static World* w = new World();
    zpi_stmt* stmt = w->stmt;
    w->con.sess_info.svr_version = (data[0] & 1) ? 21 : 8;
    const uint16_t cols = data[1] % 6;
    zpi_diag_clear(&stmt->diag);
    zpi_set_desc_count(&stmt->ird, cols);
    zpi_stmt_open_cursor(stmt, 0, 0);
    zpi_cursor* cursor = stmt->cursor;

    std::vector<uint8_t> answer(data + 2, data + size);
    w->buf.stmt = stmt;
    w->buf.recv = answer.data();
    w->buf.recv_len = static_cast<uint32_t>(answer.size());

    if (answer.size() >= 64) {
        const int32_t verdict = zpi_validate_fetch(&w->buf);
        FUZZ_CHECK(verdict == 70000 || verdict == -70101);
    }
    int64_t got = -1;
    const int32_t rc = zpi_resp_fetch(stmt, 5, &w->buf, &got);
    FUZZ_CHECK(rc == 0 || rc == 1 || rc == 100 || rc == -1);
    if (rc == 100) {
        FUZZ_CHECK(got == 0 && cursor->block_rows == 0);
        FUZZ_CHECK(static_cast<int32_t>(ziz_fuzz::le32(answer.data() + 10)) == -7036);
    } else if (rc == 0 || rc == 1) {
        FUZZ_CHECK(got == ziz_fuzz::le32(answer.data() + 28));
        FUZZ_CHECK(cursor->block_first == 5 && cursor->block_rows == got);
        const uint8_t* body = cursor->rb.body;
        for (int64_t r = 0; r < got; r++) {
            FUZZ_CHECK(cursor->rb.rows[r] >= body && cursor->rb.rows[r] < body + cursor->rb.body_len);
            for (uint16_t c = 0; c < cols; c++) {
                const int32_t n = cursor->rb.lengths[r][c];
                const uint8_t* at = cursor->rb.rows[r] + cursor->rb.offsets[r][c];
                FUZZ_CHECK(at <= body + cursor->rb.body_len);
                FUZZ_CHECK(n == -2 || (n >= 0 && at + n <= body + cursor->rb.body_len));
            }
        }
    } else {
        FUZZ_CHECK(stmt->diag.count > 0);
        FUZZ_CHECK(cursor->block_rows == 0);
    }
    w->buf.recv = w->buf.recv_area;
    w->buf.recv_len = 0;
    return 0;
}
