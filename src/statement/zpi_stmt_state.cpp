/* The statement's own state steps: which servers it is prepared on, the
   resets of closing and of a new prepare, the SQL buffer that a prepare
   sizes, the bulk-operation state and the bit array of client-encrypted
   parameters and columns. */
#include "statement/zpi_stmt_state.h"

#include <cstring>

#include "client/mem_mgmt.h"
#include "client/zpi_con.h"
#include "client/zpi_handle.h"
#include "statement/stmt_codes.h"
#include "statement/zpi_c2p.h"
#include "statement/zpi_cursor.h"
#include "statement/zpi_stmt_diag.h"

namespace {

bool fe_on(const zpi_stmt* stmt) { return stmt->con != nullptr && stmt->con->fe_mode != 0; }

uint8_t session_rs_form(const zpi_con* con)
{
    return con != nullptr && con->primary != nullptr ? con->primary->key.rs_form : 0;
}

}  // namespace

void stmt_init_prepared_flag(zpi_stmt* stmt)
{
    stmt->prepared[0] = stmt->prepared[1] = 0;
    stmt->prepared_local = 0;
}

// Two servers are tracked: index 0 has the first flag, and any other index shares the second.
void stmt_set_cur_svr_prepared(zpi_stmt* stmt, int32_t svr_index)
{
    stmt->prepared[svr_index != 0 ? 1 : 0] = 1;
}

// 2 when prepared on at least one server, 1 when only locally, 0 when not at all. A server prepare
// outranks the local flag.
int32_t stmt_is_prepared(zpi_stmt* stmt)
{
    if (stmt->prepared[0] || stmt->prepared[1])
        return 2;
    return stmt->prepared_local ? 1 : 0;
}

void stmt_destory_bulk_op_info(zpi_bulk_op_info* bulk)
{
    if (bulk->work_stmt != nullptr)
        zpi_free_stmt(bulk->work_stmt);
    zpi_init_bulk_op_info(bulk);
}

// The part that closing a cursor and a new prepare have in common. It touches neither the prepared
// flags nor the SQL text, so a closed statement remains prepared.
void stmt_reset_for_close_prepare_cmn(zpi_stmt* stmt)
{
    stmt->svr_lobs_pending = 0;
    stmt->cursor_open = 0;
    stmt->last_result = 1;
    stmt->result_updatable = 0;
    stmt->result_svr = -1;
    stmt->retry_allowed = 1;
    stmt->out_streamed = 0;
    stmt->out_pending = 0;
    stmt->out_last_param = 0xFFFF;
    stmt->out_result_idx = -1;
    if (stmt->out_data != nullptr)
        di_free(&zpi_mem_mgmt, stmt->out_data);
    stmt->out_data = nullptr;
    stmt->out_data_len = 0;
    stmt->out_result_cnt = 0;
    // The cursor is released with the form its rows were held in, so this must precede the change
    // of result_form on the next line.
    zpi_deinit_cursor(stmt->cursor, stmt->result_form);
    stmt->result_form = session_rs_form(stmt->con);
    stmt->batch_rows = 0;
    zpi_destroy_cnvt_rowbuf(stmt);
    if (stmt->dyn != nullptr)
        zpi_reset_dyn_info(stmt);
    if (stmt->bulk.in_progress)
        stmt_destory_bulk_op_info(&stmt->bulk);
}

// Descriptors only have their fetch ids reset here, whereas stmt_reset_for_prepare_low resets them
// whole.
void stmt_reset_for_close_cursor(zpi_stmt* stmt)
{
    stmt_reset_for_close_prepare_cmn(stmt);
    zpi_reset_desc_ids_for_fetch(&stmt->ipd);
    zpi_reset_desc_ids_for_fetch(&stmt->ird);
    if (fe_on(stmt))
        zpi_reset_desc_ids_for_fetch(&stmt->ipd2);
}

// Leaves the prepared flags and the SQL buffer alone; stmt_reset_for_prepare adds those two steps.
void stmt_reset_for_prepare_low(zpi_stmt* stmt)
{
    stmt_reset_for_close_prepare_cmn(stmt);
    zpi_destroy_stmt_dyn_info(stmt);
    stmt->lob_plan_sent = 0;
    stmt->cache_candidate = 0;
    stmt->cached_params = 0;
    stmt->ref_cursor_stmt = nullptr;
    stmt->exec_answer_seen = 0;
    /* The rewrite of the last text, with the bindings of its literals,
       does not outlive it. */
    if (stmt->c2p != nullptr)
        zpi_stmt_new_c2p_info(stmt);
    zpi_reset_desc(&stmt->ipd);
    zpi_reset_desc(&stmt->ird);
    if (fe_on(stmt)) {
        zpi_reset_desc(&stmt->ipd2);
        zpi_reset_desc(&stmt->apd2);
        zpi_reset_fe_flag(stmt);
    }
}

void stmt_reset_for_prepare(zpi_stmt* stmt)
{
    stmt_reset_for_prepare_low(stmt);
    stmt_init_prepared_flag(stmt);
    // A heap buffer of up to ZPI_STMT_SQL_KEEP bytes is kept for the next text. A larger one is
    // given back and the statement returns to its inline array, which must never be freed.
    if (stmt->sql != stmt->sql_inline && stmt->sql_cap > ZPI_STMT_SQL_KEEP) {
        di_free(&zpi_mem_mgmt, stmt->sql);
        stmt->sql = stmt->sql_inline;
        stmt->sql_cap = ZPI_STMT_SQL_INLINE;
        stmt->sql_inline[0] = 0;
        stmt->sql_len = 0;
    }
}

// Reserves 30 percent more than asked: n of 1000 wants 1300 and allocates 1301 with the
// terminator. A large enough buffer is left as it is, but a replaced one loses its text, so the
// text must be stored after this call.
int32_t zpi_stmt_reserve_sql(zpi_stmt* stmt, uint32_t n)
{
    // The product is formed in 64 bits, as n of 400000000 times 13 would already overflow 32.
    const uint64_t want = static_cast<uint64_t>(n) * 13 / 10;
    if (stmt->sql_cap >= want)
        return ZPI_RC_OK;
    auto* text = static_cast<char*>(di_malloc(&zpi_mem_mgmt, want + 1, __FILE__, __LINE__));
    if (text == nullptr)
        return ZPI_E_OUT_OF_MEMORY;
    if (stmt->sql != stmt->sql_inline)
        di_free(&zpi_mem_mgmt, stmt->sql);
    text[0] = 0;
    stmt->sql = text;
    stmt->sql_cap = static_cast<uint32_t>(want);
    stmt->sql_len = 0;
    return ZPI_RC_OK;
}

// Bits are addressed by number itself, so numbers 0 to count need count / 8 + 1 bytes: a count of
// 16 takes 3, with number 16 in the third. A large enough array is only cleared. The failure is
// already recorded here, so passing the returned code to zpi_stmt_add_err would record it twice.
int32_t zpi_stmt_init_fe_flag(zpi_stmt* stmt, int32_t count)
{
    if (!fe_on(stmt))
        return ZPI_RC_OK;
    const int32_t bytes = count / 8;
    if (bytes < stmt->fe_bits_len) {
        memset(stmt->fe_bits, 0, static_cast<size_t>(stmt->fe_bits_len));
        return ZPI_RC_OK;
    }
    zpi_free_fe_flag(stmt);
    auto* bits = static_cast<uint8_t*>(di_malloc(&zpi_mem_mgmt, bytes + 1, __FILE__, __LINE__));
    if (bits == nullptr) {
        zpi_stmt_add_err(stmt, ZPI_E_OUT_OF_MEMORY);
        return ZPI_E_OUT_OF_MEMORY;
    }
    memset(bits, 0, static_cast<size_t>(bytes + 1));
    stmt->fe_bits = bits;
    stmt->fe_bits_len = static_cast<int16_t>(bytes + 1);
    return ZPI_RC_OK;
}

// Number 10 sets bit 2 of byte 1. A number beyond the array is ignored, so zpi_stmt_init_fe_flag
// must have sized it first.
void zpi_stmt_set_fe_flag(zpi_stmt* stmt, uint16_t number)
{
    const int32_t at = number / 8;
    if (!fe_on(stmt) || stmt->fe_bits == nullptr || at >= stmt->fe_bits_len)
        return;
    stmt->fe_bits[at] = static_cast<uint8_t>(stmt->fe_bits[at] | (1u << (number % 8)));
}

// Answers 0 as well when the connection's mode is off, no array exists or the number lies outside
// it.
int32_t zpi_stmt_get_fe_flag(zpi_stmt* stmt, uint16_t number)
{
    const int32_t at = number / 8;
    if (!fe_on(stmt) || stmt->fe_bits == nullptr || at >= stmt->fe_bits_len)
        return 0;
    return (stmt->fe_bits[at] >> (number % 8)) & 1;
}

void zpi_reset_fe_flag(zpi_stmt* stmt)
{
    if (stmt->fe_bits != nullptr)
        memset(stmt->fe_bits, 0, static_cast<size_t>(stmt->fe_bits_len));
}

void zpi_free_fe_flag(zpi_stmt* stmt)
{
    if (stmt->fe_bits != nullptr)
        di_free(&zpi_mem_mgmt, stmt->fe_bits);
    // With length 0 the next zpi_stmt_init_fe_flag finds no array to reuse and allocates one.
    stmt->fe_bits = nullptr;
    stmt->fe_bits_len = 0;
}
