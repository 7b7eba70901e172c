/* PREPARE, execute, MORE-RESULTS and EXPLAIN answers on arbitrary bytes:
   the first byte chooses the answer, the protocol (8 or 21), FE_MODE and
   the base-name flag; the rest is the answer as received, copied to a block of
   exactly its size so that any read past it is caught. Validators answer
   70000 or -70101 and readers 0, 1 or -1 whatever the validator said; a
   PREPARE answer the validator accepted is never refused by the reader as
   damaged, and what it fills stays within the descriptor's records. For
   execute and MORE-RESULTS answers of every function code (with bit 0x40
   the statement has an input and an output parameter bound over five
   rows, three of them sent) the validator vouches for every length and
   section but only locates the rows of a result set and only fits the
   entries of a partial failure: an accepted answer that its reader calls
   damaged is accepted, and read without that complaint, once its rows and
   its partial-failure mark are taken away (a cursor statement's answer,
   whose result is that of the EXECUTE it starts, is left out). An accepted execute or
   MORE-RESULTS answer leaves a cursor whose rows lie inside it, or a batch
   that holds exactly the answer's rows, which bound text buffers are then
   filled from; an accepted EXPLAIN answer is read whole. */
#include <cstring>
#include <vector>

#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_stmt.h"
#include "fuzz_check.h"
#include "protocol/msg_exec.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_more.h"
#include "protocol/msg_prepare.h"
#include "protocol/msg_validate.h"
#include "batch/bdta_col.h"
#include "client/mem_mgmt.h"
#include "client/zpi_type_maps.h"
#include "statement/zpi_bind.h"
#include "statement/zpi_cursor.h"
#include "statement/zpi_fill_bdta.h"
#include <zizorevu/zpi.h>

namespace {

struct StmtWorld {
    zpi_env env{};
    zpi_con con{};
    /* The session a logged-in connection has (column keys are looked up
       under its user). */
    zpi_con_svr primary{};
    zpi_stmt* stmt = nullptr;
    /* A statement with an input and an output INT parameter bound for five
       rows, of which rows 0, 2 and 4 were sent. */
    zpi_stmt* out_stmt = nullptr;
    int32_t in[5] = {};
    int64_t in_ind[5] = {};
    int32_t out[5] = {};
    int64_t out_ind[5] = {};
    msgbuf buf{};
    StmtWorld()
    {
        env.lang_id = 1;
        env.local_code = 1;
        env.login_hdr_value = 1;
        zpi_init_diag(&env.diag, 1, &env);
        zpi_init_con(&env, &con);
        con.conf.msg_validate = 1;
        con.primary = &primary;
        stmt = zpi_alloc_stmt_low(&con);
        out_stmt = zpi_alloc_stmt_low(&con);
        zpi_set_desc_count(&out_stmt->ipd, 2);
        zpi_bind_param_inner(out_stmt, 1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, 7, 0, 0, in, 4, in_ind,
                             nullptr, 0);
        zpi_bind_param_inner(out_stmt, 2, ZSQL_PARAM_OUTPUT, ZSQL_C_SLONG, 7, 0, 0, out, 4, out_ind,
                             nullptr, 0);
        for (uint16_t i = 1; i <= 2; ++i) {
            zpi_ipd_rec* r = zpi_desc_ipd_rec(&out_stmt->ipd, i);
            r->in_use = 1;
            r->id.state = 1;
            r->id.param_type = i == 2 ? 1 : 0;
            r->id.dtype.type = 7;
            r->id.dtype.length = 4;
        }
        out_stmt->cur_apd->array_size = 5;
        out_stmt->sent_rows = static_cast<uint64_t*>(
            di_malloc(&zpi_mem_mgmt, 3 * sizeof(uint64_t), __FILE__, __LINE__));
        out_stmt->sent_rows[0] = 0;
        out_stmt->sent_rows[1] = 2;
        out_stmt->sent_rows[2] = 4;
        out_stmt->sent_count = 3;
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

/* The answer without what its validator does not look into: no rows (nor
   the rows' end, which places the table list behind them) and, for a
   partial failure, the plain return code in place of the mark that brings
   the per-row failures in. */
std::vector<uint8_t> without_unchecked(const std::vector<uint8_t>& answer)
{
    std::vector<uint8_t> bare = answer;
    msg_put_u32(bare.data() + MSG_EXEC_ANS_N_ROWS, 0);
    msg_put_u32(bare.data() + MSG_EXEC_ANS_ROWS_END, 0);
    if (msg_hdr_rcode(bare.data()) == MSG_EXEC_PARTIAL)
        msg_put_u32(bare.data() + MSG_HDR_RCODE, 0);
    return bare;
}

/* An accepted answer that read (into rc) as damaged is accepted again
   and read without -70101 once stripped of what the validator does not
   check; read is the reader under test. */
template <typename Read>
void damaged_only_where_unchecked(StmtWorld* w, zpi_stmt* stmt, uint16_t cmd,
                                  const std::vector<uint8_t>& answer, int32_t rc, Read read,
                                  std::vector<uint8_t>* bare)
{
    if (rc != -1 || !recorded(stmt, -70101))
        return;
    /* A cursor statement's answer hands over to the EXECUTE of the
       statement it names, which this world cannot answer. */
    const uint16_t f = zpi_sqlret2fcode(msg_get_u16(answer.data() + MSG_EXEC_ANS_KIND));
    if ((f == 43 || f == 44) && msg_hdr_rcode(answer.data()) == MSG_EXEC_CURSOR_STMT &&
        msg_get_u16(answer.data() + MSG_EXEC_ANS_OUT) == 0 && cmd != CMD_MORE_RESULT)
        return;
    *bare = without_unchecked(answer);
    w->buf.recv = bare->data();
    w->buf.recv_len = static_cast<uint32_t>(bare->size());
    FUZZ_CHECK(zpi_msg_validate(cmd, &w->buf, &w->con) == 70000);
    zpi_diag_clear(&stmt->diag);
    const int32_t again = read();
    FUZZ_CHECK(again != -1 || !recorded(stmt, -70101));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 + 64)
        return 0;
    static StmtWorld* w = new StmtWorld();
    const uint8_t choice = data[0];
    /* Bit 0x40: the statement whose execute answers carry output
       parameters; its descriptions stay as set up (PREPARE answers go to
       the other statement). */
    const bool exec_like = (choice & 0x30) != 0 || (choice & 1) != 0;
    zpi_stmt* stmt = (choice & 0x40) && exec_like ? w->out_stmt : w->stmt;
    const bool exec = (choice & 1) != 0;
    w->con.sess_info.svr_version = (choice & 2) ? 21 : 8;
    w->con.fe_mode = (choice & 4) ? 1 : 0;
    stmt->base_name_flag = (choice & 8) ? 1 : 0;
    zpi_diag_clear(&stmt->diag);

    std::vector<uint8_t> answer(data + 1, data + size);
    std::vector<uint8_t> bare;
    w->buf.stmt = stmt;
    w->buf.recv = answer.data();
    w->buf.recv_len = static_cast<uint32_t>(answer.size());
    w->buf.svr_index = 0;

    const uint8_t other = choice & 0x30;
    const uint16_t cmd = other == 0x10   ? CMD_MORE_RESULT
                         : other == 0x20 ? CMD_EXPLAIN
                         : exec          ? CMD_EXECUTE2
                                         : CMD_PREPARE;
    const int32_t verdict = zpi_msg_validate(cmd, &w->buf, &w->con);
    FUZZ_CHECK(verdict == 70000 || verdict == -70101);
    if (cmd == CMD_MORE_RESULT) {
        const int32_t rc = zpi_resp_more_result(stmt, &w->buf);
        FUZZ_CHECK(rc == 0 || rc == 100 || rc == -1);
        /* The validator checks where the row section lies, not each row (as
           for execute answers): the reader may still refuse a damaged row,
           and what it keeps must lie within the answer. */
        if (verdict == 70000)
            damaged_only_where_unchecked(w, stmt, cmd, answer, rc,
                                         [&] { return zpi_resp_more_result(stmt, &w->buf); }, &bare);
        if (rc == 0 && stmt->cursor != nullptr && stmt->result_form == 0) {
            const zpi_cursor* c = stmt->cursor;
            for (int64_t r = 0; r < c->block_rows; ++r)
                FUZZ_CHECK(c->rb.rows[r] >= c->rb.body && c->rb.rows[r] < c->rb.body + c->rb.body_len);
        }
    } else if (cmd == CMD_EXPLAIN) {
        const int32_t rc = zpi_resp_get_explain(stmt, &w->buf);
        FUZZ_CHECK(rc == 0 || rc == -1);
        if (verdict == 70000 && msg_hdr_rcode(answer.data()) >= 0)
            FUZZ_CHECK(rc == 0);
    } else if (exec) {
        const int32_t rc = zpi_resp_exec(stmt, &w->buf);
        FUZZ_CHECK(rc == 0 || rc == 1 || rc == -1);
        if (verdict == 70000)
            damaged_only_where_unchecked(w, stmt, cmd, answer, rc,
                                         [&] { return zpi_resp_exec(stmt, &w->buf); }, &bare);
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
