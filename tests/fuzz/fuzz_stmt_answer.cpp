/* PREPARE and execute answers on arbitrary bytes: the first byte chooses
   the answer (PREPARE or execute), the protocol (8 or 21), FE_MODE and the
   base-name flag; the rest is the answer as received, copied to a block of
   exactly its size so that any read past it is caught. Validators answer
   70000 or -70101 and readers 0, 1 or -1 whatever the validator said; a
   PREPARE answer the validator accepted is never refused by the reader as
   damaged, and what it fills stays within the descriptor's records; an
   accepted execute answer leaves a cursor whose rows lie inside it, or a
   batch that holds exactly the answer's rows, which bound text buffers
   are then filled from. */
#include <cstring>
#include <vector>

#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_stmt.h"
#include "fuzz_check.h"
#include "protocol/msg_exec.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_prepare.h"
#include "protocol/msg_validate.h"
#include "batch/bdta_col.h"
#include "client/zpi_type_maps.h"
#include "statement/zpi_bind.h"
#include "statement/zpi_cursor.h"
#include "statement/zpi_fill_bdta.h"
#include <zizorevu/zpi.h>

namespace {

struct World {
    zpi_env env{};
    zpi_con con{};
    zpi_stmt* stmt = nullptr;
    msgbuf buf{};
    World()
    {
        env.lang_id = 1;
        env.local_code = 1;
        env.login_hdr_value = 1;
        zpi_init_diag(&env.diag, 1, &env);
        zpi_init_con(&env, &con);
        con.conf.msg_validate = 1;
        stmt = zpi_alloc_stmt_low(&con);
        msgbuf_init(&buf, MSGBUF_ORIGIN_SPARE);
    }
};

bool recorded(zpi_stmt* stmt, int32_t code)
{
    for (int32_t i = 1; i <= stmt->diag.count; ++i) {
        const zpi_diag_rec* r = zpi_get_diag_nth_rec(&stmt->diag, i);
        if (r != nullptr && r->code == code)
            return true;
    }
    return false;
}

/* Binds up to four columns as text and fills rows of the batch in
   memory (no FETCH): the filling answers one of its results, counts no
   more rows than it was given and writes inside the bound arrays. */
void fill_text(zpi_stmt* stmt, uint64_t rows)
{
    constexpr uint64_t kMaxRows = 64;
    constexpr int64_t kLen = 16;
    const uint64_t n = rows < kMaxRows ? rows : kMaxRows;
    const uint16_t cols = zpi_get_desc_count(&stmt->ird) < 4 ? zpi_get_desc_count(&stmt->ird) : 4;
    std::vector<std::vector<char>> data(cols, std::vector<char>(n * kLen));
    std::vector<std::vector<int64_t>> ind(cols, std::vector<int64_t>(n));
    for (uint16_t k = 0; k < cols; ++k)
        FUZZ_CHECK(zpi_bind_col_inner(stmt, static_cast<uint16_t>(k + 1), ZSQL_C_CHAR, data[k].data(), kLen,
                                      ind[k].data(), nullptr) == 0);
    stmt->cur_ard->array_size = n;
    zpi_fetch_range range{0, n, 0};
    const int32_t rc = zpi_fill_ard_from_bdta(stmt, &range, 0);
    FUZZ_CHECK(rc == 0 || rc == 1 || rc == -1);
    FUZZ_CHECK(range.fetched <= n);
    FUZZ_CHECK(zpi_unbind_columns(stmt) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 + 64)
        return 0;
    static World* w = new World();
    zpi_stmt* stmt = w->stmt;
    const uint8_t choice = data[0];
    const bool exec = (choice & 1) != 0;
    w->con.sess_info.svr_version = (choice & 2) ? 21 : 8;
    w->con.fe_mode = (choice & 4) ? 1 : 0;
    stmt->base_name_flag = (choice & 8) ? 1 : 0;
    zpi_diag_clear(&stmt->diag);

    std::vector<uint8_t> answer(data + 1, data + size);
    w->buf.stmt = stmt;
    w->buf.recv = answer.data();
    w->buf.recv_len = static_cast<uint32_t>(answer.size());
    w->buf.svr_index = 0;

    const int32_t verdict = zpi_msg_validate(exec ? CMD_EXECUTE2 : CMD_PREPARE, &w->buf, &w->con);
    FUZZ_CHECK(verdict == 70000 || verdict == -70101);
    if (exec) {
        const int32_t rc = zpi_resp_exec(stmt, &w->buf);
        FUZZ_CHECK(rc == 0 || rc == 1 || rc == -1);
        if (rc >= 0 && stmt->diag.fcode == 1 && stmt->cursor != nullptr) {
            const zpi_cursor* c = stmt->cursor;
            if (stmt->result_form == 0) {
                for (int64_t r = 0; r < c->block_rows; ++r)
                    FUZZ_CHECK(c->rb.rows[r] >= c->rb.body && c->rb.rows[r] < c->rb.body + c->rb.body_len);
            } else if (stmt->result_form == 1) {
                FUZZ_CHECK(c->bdta_rs.buf_len <= answer.size() - MSG_HDR_SIZE);
            } else if (c->block_rows > 0) {
                /* The batch holds exactly the answer's rows. */
                FUZZ_CHECK(c->bdta_rs.batch != nullptr);
                FUZZ_CHECK(c->bdta_rs.batch->n_rows == c->block_rows);
                FUZZ_CHECK(c->bdta_rs.rows_received == c->block_rows);
                fill_text(stmt, static_cast<uint64_t>(c->block_rows));
            }
        }
    } else {
        const int32_t rc = zpi_resp_prepare(stmt, &w->buf);
        FUZZ_CHECK(rc == 0 || rc == 1 || rc == -1);
        if (verdict == 70000 && rc == -1)
            FUZZ_CHECK(!recorded(stmt, -70101));
        FUZZ_CHECK(zpi_get_desc_count(&stmt->ipd) <= stmt->ipd.rec_capacity);
        FUZZ_CHECK(zpi_get_desc_count(&stmt->ird) <= stmt->ird.rec_capacity);
    }
    w->buf.recv = w->buf.recv_area;
    return 0;
}
