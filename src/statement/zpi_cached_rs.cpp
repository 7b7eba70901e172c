/* The statement's side of the result-set cache: keeping a whole query
   result that the server marked cacheable, answering a prepare of a known
   text and an execution with equal parameter values from it, and asking
   the server whether the tables behind a cached result changed. The
   container (hashes, LRU, references) is the client core's. */
#include "client/zpi_rs_cache.h"

#include <cstring>

#include "client/mem_mgmt.h"
#include "client/module.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_msg.h"
#include "client/zpi_stmt.h"
#include "os/mutex.h"
#include "protocol/msg_aux.h"
#include "protocol/msg_read.h"
#include "statement/stmt_codes.h"
#include "statement/stmt_local.h"
#include "statement/zpi_cursor.h"
#include "statement/zpi_desc_rec.h"
#include "statement/zpi_lob_fetch.h"
#include "statement/zpi_stmt_diag.h"
#include "statement/zpi_stmt_state.h"

namespace {

using ziz::stmt::kFcodeSelect;

constexpr uint16_t kNoRowidCol = 0xFFFF;

zpi_desc* new_desc(int32_t kind)
{
    auto* desc = static_cast<zpi_desc*>(di_malloc(&zpi_mem_mgmt, sizeof(zpi_desc), __FILE__, __LINE__));
    if (desc == nullptr)
        return nullptr;
    std::memset(desc, 0, sizeof *desc);
    zpi_init_desc(desc, nullptr, kind);
    return desc;
}

/* A descriptor's records into another, the target keeping its own header:
   the pointers there address one application's memory. */
void copy_records(zpi_desc* source, zpi_desc* target)
{
    uint16_t* status = target->array_status_ptr;
    int64_t* offset = target->bind_offset_ptr;
    uint64_t* processed = target->rows_processed_ptr;
    int64_t* affected = target->param_affect_rows_ptr;
    const uint64_t size = target->array_size;
    const uint64_t bind_type = target->bind_type;
    const uint64_t ind_bind_type = target->ind_bind_type;
    zpi_copy_desc_low(source, target);
    target->array_status_ptr = status;
    target->bind_offset_ptr = offset;
    target->rows_processed_ptr = processed;
    target->param_affect_rows_ptr = affected;
    target->array_size = size;
    target->bind_type = bind_type;
    target->ind_bind_type = ind_bind_type;
}

/* The descriptions of the statement's result (and parameters) as the key
   keeps them; false when memory runs out. */
bool copy_descs(zpi_stmt* stmt, zpi_sql_info* info)
{
    info->ird = new_desc(ZPI_DESC_IRD);
    if (info->ird == nullptr)
        return false;
    zpi_copy_ird(&stmt->ird, info->ird);
    if (info->ird->count != stmt->ird.count)
        return false;
    if (info->n_params == 0)
        return true;
    info->ipd = new_desc(ZPI_DESC_IPD);
    if (info->ipd == nullptr)
        return false;
    copy_records(&stmt->ipd, info->ipd);
    return info->ipd->count == stmt->ipd.count;
}

/* The table section behind the rows: count, then id and stamp each. */
bool read_tables(const uint8_t* answer, uint32_t len, uint32_t at, zpi_cr_node* node)
{
    msg_rd rd;
    msg_rd_init(&rd, answer, len, at);
    const uint16_t n = msg_rd_u16(&rd);
    /* More tables than an entry tracks: the result is not kept, as a
       change of an untracked table would go unnoticed. */
    if (rd.bad || n > ZPI_CR_TABLES_MAX)
        return false;
    node->n_tables = n;
    for (uint16_t i = 0; i < n; ++i) {
        node->table_ids[i] = msg_rd_u32(&rd);
        node->table_ts[i] = msg_rd_u64(&rd);
    }
    return !rd.bad;
}

}  // namespace

extern "C" {

zpi_rs_cache* zpi_stmt_rs_cache(zpi_stmt* stmt)
{
    zpi_con* con = stmt->con;
    if (con == nullptr || con->fe_mode != 0)
        return nullptr;
    zpi_rs_cache* cache = nullptr;
    os_rwlock* lock = zpi_mdl_get_svc_lst_lock();
    os_rwlock_s_lock(lock);
    zpi_mdl_get_enable_rs_cache(con, &cache);
    os_rwlock_s_unlock(lock);
    return cache;
}

zpi_cr_node* zpi_gen_cr_node(zpi_sql_info* key, int32_t svr_index)
{
    zpi_cr_node* node = zpi_new_cr_node(key, nullptr, 0, 0);
    if (node == nullptr)
        return nullptr;
    node->svr_index = svr_index > 0 ? 1 : 0;
    node->rowid_col = kNoRowidCol;
    return node;
}

void zpi_rs_cache_keep(zpi_stmt* stmt, int32_t svr_index, const uint8_t* answer, uint32_t len,
                       uint32_t rows_at, uint32_t rows_end, int64_t total, uint32_t rows)
{
    zpi_rs_cache* cache = zpi_stmt_rs_cache(stmt);
    /* Only a result that arrived whole can answer a later execution. */
    if (cache == nullptr || rows_end < rows_at || rows_end > len || total != int64_t{rows})
        return;
    zpi_sql_info* info = zpi_gen_sql_info_node(stmt, zpi_get_param_count(&stmt->ipd));
    if (info == nullptr)
        return;
    if (!copy_descs(stmt, info)) {
        zpi_free_sql_info_node(info);
        return;
    }
    zpi_cr_node* node = zpi_gen_cr_node(info, svr_index);
    if (node == nullptr)
        return;
    const uint32_t size = rows_end - rows_at;
    if (size != 0) {
        node->data = static_cast<uint8_t*>(di_malloc(&zpi_mem_mgmt, size, __FILE__, __LINE__));
        if (node->data == nullptr) {
            zpi_free_cr_node(node);
            return;
        }
        std::memcpy(node->data, answer + rows_at, size);
    }
    node->data_size = size;
    node->data_value = static_cast<uint64_t>(total);
    node->rs_form = stmt->result_form;
    if (stmt->result_form == 2 && stmt->cursor != nullptr)
        node->rowid_col = stmt->cursor->bdta_rs.rowid_col;
    if (!read_tables(answer, len, rows_end, node)) {
        zpi_free_cr_node(node);
        return;
    }
    zpi_add_cr_node(cache, node);
}

int32_t zpi_chk_cached_rs_is_valid(zpi_stmt* stmt, zpi_rs_cache* cache, zpi_cr_node* node)
{
    zpi_con* con = stmt->con;
    bool valid = false;
    msgbuf* buf = zpi_alloc_con_msgbuf(con);
    if (buf != nullptr) {
        if (zpi_req_table_ts(buf, stmt, static_cast<int16_t>(node->n_tables), node->table_ids) >= 0) {
            buf->svr_index = node->svr_index;
            int64_t stamps[ZPI_CR_TABLES_MAX];
            int16_t count = static_cast<int16_t>(node->n_tables);
            if (zpi_msg(con, buf) >= 0 && zpi_resp_table_ts(buf, &count, stamps) == ZPI_RC_OK &&
                count == static_cast<int16_t>(node->n_tables)) {
                valid = true;
                for (uint16_t i = 0; i < node->n_tables && valid; ++i)
                    valid = static_cast<uint64_t>(stamps[i]) == node->table_ts[i];
            }
        }
        zpi_release_con_msgbuf(con, buf);
    }
    if (!valid)
        zpi_dec_cr_ref(cache, node, 1);
    return valid ? 1 : 0;
}

int32_t zpi_fill_cursor_by_cached_rs(zpi_stmt* stmt, zpi_cr_node* node)
{
    stmt->diag.fcode = kFcodeSelect;
    stmt->result_updatable = 0;
    stmt->diag.row_count = static_cast<int64_t>(node->data_value);
    const int32_t opened = zpi_stmt_open_cursor(stmt, node->rs_form, node->svr_index);
    if (opened != ZPI_RC_OK)
        return zpi_stmt_add_err(stmt, opened);
    if (node->rs_form == 2)
        zpi_stmt_set_bdta_rowid_col(stmt, node->rowid_col);
    zpi_copy_ird(node->sql_info->ird, &stmt->ird);
    if (zpi_create_lob_rs_if_necessary(stmt) != 0)
        return ZSQL_ERROR;
    const auto total = static_cast<int64_t>(node->data_value);
    zpi_set_stmt_cursor_total_rows(stmt, total);
    if (total == 0)
        return ZSQL_SUCCESS;
    if (node->rs_form != 0)
        return zpi_stmt_fill_bdta(stmt, total, static_cast<uint32_t>(total), node->data,
                                  node->data_size) < 0
                   ? ZSQL_ERROR
                   : ZSQL_SUCCESS;
    return zpi_fill_cursor(stmt, 0, total, node->data, node->data_size) == ZPI_DIAG_CODE_EMPTY
               ? ZSQL_SUCCESS
               : ZSQL_ERROR;
}

int32_t zpi_rs_cache_prepare(zpi_stmt* stmt)
{
    zpi_rs_cache* cache = zpi_stmt_rs_cache(stmt);
    const zpi_con* con = stmt->con;
    if (cache == nullptr || con->primary == nullptr)
        return 0;
    const zpi_key_info& key = con->primary->key;
    zpi_sql_info* info =
        zpi_chk_sql_exists(cache, key.svr_user, key.cur_schema, stmt->sql, key.user, con->svr_lst.name);
    if (info == nullptr)
        return 0;
    zpi_cr_node* node = info->node;
    stmt_set_cur_svr_prepared(stmt, node->svr_index);
    stmt->cache_candidate = 1;
    stmt->cached_params = info->n_params;
    stmt->diag.fcode = kFcodeSelect;
    zpi_copy_ird(info->ird, &stmt->ird);
    if (info->n_params != 0 && info->ipd != nullptr)
        copy_records(info->ipd, &stmt->ipd);
    zpi_dec_cr_ref(cache, node, 0);
    return 1;
}

int32_t zpi_rs_cache_exec(zpi_stmt* stmt, uint16_t n_params, int32_t* result)
{
    zpi_rs_cache* cache = zpi_stmt_rs_cache(stmt);
    if (cache == nullptr)
        return 0;
    int32_t check = 0;
    zpi_cr_node* node = zpi_chk_cr_node_exists_with_param(stmt, n_params, cache, &check);
    if (node == nullptr)
        return 0;
    /* A failed check has given the reference back already. */
    if (check != 0 && zpi_chk_cached_rs_is_valid(stmt, cache, node) == 0)
        return 0;
    stmt_reset_for_close_cursor(stmt);
    *result = zpi_fill_cursor_by_cached_rs(stmt, node);
    zpi_dec_cr_ref(cache, node, 0);
    return 1;
}

}  // extern "C"
