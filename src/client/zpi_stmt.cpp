/* The life of the records that hang from a connection: building and
   releasing statements with their embedded descriptors, explicit
   descriptors and the statements that use them, LOB and BFILE locators,
   the asynchronous-call guard and the default cursor name. Execution state
   (cursors, parameter data) is the statement layer's; these steps only
   keep the records whole. */
#include "client/zpi_stmt.h"

#include <strings.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "client/client_local.h"
#include "client/mem_mgmt.h"
#include "client/zpi_con.h"
#include "client/zpi_handle.h"
#include "client/zpi_list.h"
#include "os/mutex.h"

namespace {

using ziz_client::ERR_FUNC_SEQUENCE;

/* The second statement of special columns may run while the first one is
   pending. */
constexpr int32_t ASYNC_SPECIAL_COLS = 7;
constexpr int32_t ASYNC_SPECIAL_COLS2 = 15;

/* The login answer only says whether the server takes a package size;
   the size itself is the client's. */
uint32_t con_fetch_pkg_size(const zpi_con* con)
{
    // Without a primary session, or when its login answer did not offer package sizes, the result
    // is 0; otherwise it is the 512 KiB default.
    return con->primary != nullptr && con->primary->key.fetch_pkg_size_ok != 0 ? ZPI_FETCH_PKG_DEFAULT_KB : 0;
}

/* Frees what the descriptor owns; calling it twice is harmless. */
void deinit_desc(zpi_desc* desc)
{
    zpi_free_desc_recs_ary(desc);
    zpi_deinit_diag(&desc->diag);
}

// A side other than ZPI_DESC_SIDE_ROW is taken as the parameter side.
zpi_desc* implicit_of(zpi_stmt* stmt, int32_t side)
{
    return side == ZPI_DESC_SIDE_ROW ? &stmt->ard : &stmt->apd;
}

// Returns a reference to the statement's own pointer, so callers switch descriptors by assigning
// to the call.
zpi_desc*& current_of(zpi_stmt* stmt, int32_t side)
{
    return side == ZPI_DESC_SIDE_ROW ? stmt->cur_ard : stmt->cur_apd;
}

// The entry is embedded in the statement, so nothing is allocated. The caller holds the
// descriptor's mutex, and the entry must not be linked already.
void use_append(zpi_desc* desc, zpi_desc_use* use)
{
    use->prev = desc->use_last;
    use->next = nullptr;
    (desc->use_last != nullptr ? desc->use_last->next : desc->use_first) = use;
    desc->use_last = use;
}

// The entry must be in this descriptor's list: one with both links null counts as the sole
// element, and unlinking it empties the list.
void use_unlink(zpi_desc* desc, zpi_desc_use* use)
{
    (use->prev != nullptr ? use->prev->next : desc->use_first) = use->next;
    (use->next != nullptr ? use->next->prev : desc->use_last) = use->prev;
    use->prev = use->next = nullptr;
}

/* The side leaves its explicit descriptor, if it has one; the statement
   stops counting as a user once neither side uses it. */
void leave_desc(zpi_stmt* stmt, int32_t side)
{
    zpi_desc* cur = current_of(stmt, side);
    if (cur == nullptr || cur->desc_kind != ZPI_DESC_EXPLICIT)
        return;
    os_mutex2_enter(&cur->mutex);
    use_unlink(cur, &stmt->desc_use[side]);
    // The other side's pointer tells whether the statement still uses the descriptor. With both
    // sides on it users is 1: when the row side leaves, the parameter side still points there and
    // users stays 1; when the parameter side leaves, the row side is already implicit and users
    // drops to 0.
    if (current_of(stmt, 1 - side) != cur)
        cur->users--;
    os_mutex2_exit(&cur->mutex);
    current_of(stmt, side) = implicit_of(stmt, side);
}

// Overwrites the current pointers and the list entries without unlinking them, so a reused
// statement must have left its explicit descriptors through leave_desc first.
void init_embedded_descs(zpi_stmt* stmt)
{
    zpi_init_desc(&stmt->ird, stmt, ZPI_DESC_IRD);
    zpi_init_desc(&stmt->ipd, stmt, ZPI_DESC_IPD);
    zpi_init_desc(&stmt->ard, stmt, ZPI_DESC_ARD);
    zpi_init_desc(&stmt->apd, stmt, ZPI_DESC_APD);
    zpi_init_desc(&stmt->ipd2, stmt, ZPI_DESC_IPD);
    zpi_init_desc(&stmt->apd2, stmt, ZPI_DESC_APD);
    stmt->cur_ard = &stmt->ard;
    stmt->cur_apd = &stmt->apd;
    for (zpi_desc_use& use : stmt->desc_use) {
        // The back pointer lets zpi_desc_drop_users get from a list entry to its statement.
        use.stmt = stmt;
        use.prev = use.next = nullptr;
    }
}

// Covers the embedded descriptors only; an explicit one that a side points to belongs to the
// connection and is not touched.
void deinit_embedded_descs(zpi_stmt* stmt)
{
    zpi_desc* const descs[] = {&stmt->ird, &stmt->ipd, &stmt->ard, &stmt->apd, &stmt->ipd2, &stmt->apd2};
    for (zpi_desc* desc : descs)
        deinit_desc(desc);
}

/* The attributes that a new or pooled statement starts with. */
void init_stmt_attrs(zpi_stmt* stmt)
{
    // The row limit, query timeout, code page and package size come from the connection, so
    // stmt->con must be set before this runs.
    const zpi_con* con = stmt->con;
    stmt->cursor_type = 0;
    stmt->concurrency = 1;
    stmt->scrollable = 0;
    stmt->sensitivity = 0;
    stmt->enable_auto_ipd = 0;
    stmt->row_limit = con->row_limit;
    stmt->query_timeout = con->query_timeout;
    stmt->noscan = 0;
    stmt->retrieve_data = 1;
    stmt->max_length = 0;
    stmt->metadata_id = 0;
    stmt->fetch_pkg_size = con_fetch_pkg_size(con);
    stmt->fetch_bookmark_ptr = nullptr;
    stmt->use_bookmarks = 0;
    stmt->ign_batch_err = 0;
    stmt->ign_bp_err = 0;
    stmt->bp_max_errs = 0;
    stmt->code_page = con->cnvt_info.client_code;
    stmt->async_enable = 0;
    stmt->async_op = ZPI_ASYNC_NONE;
    stmt->async_buf = nullptr;
}

/* Back to the inline SQL area. */
void free_sql(zpi_stmt* stmt)
{
    // sql is null only in a freshly zeroed record; the inline area is part of the statement and
    // must never reach di_free.
    if (stmt->sql != nullptr && stmt->sql != stmt->sql_inline)
        di_free(&zpi_mem_mgmt, stmt->sql);
    stmt->sql = stmt->sql_inline;
    stmt->sql_inline[0] = 0;
    stmt->sql_cap = ZPI_STMT_SQL_INLINE;
    stmt->sql_len = 0;
}

uint8_t session_rs_form(const zpi_con* con)
{
    return con->primary != nullptr ? con->primary->key.rs_form : 0;
}

/* The result and output state of a statement that has no result. */
void init_result_state(zpi_stmt* stmt)
{
    stmt->cursor_open = 0;
    stmt->result_svr = -1;
    stmt->prepared[0] = stmt->prepared[1] = 0;
    stmt->prepared_local = 0;
    stmt->last_result = 1;
    stmt->result_updatable = 0;
    stmt->out_streamed = 0;
    stmt->out_pending = 0;
    stmt->out_last_param = 0xFFFF;
    stmt->out_result_idx = -1;
    stmt->out_result_cnt = 0;
    stmt->ref_cursor_stmt = nullptr;
    stmt->result_form = session_rs_form(stmt->con);
    stmt->batch_rows = 0;
    stmt->exec_answer_seen = 0;
    // The pointer is dropped, not freed, so a reused statement must have passed through
    // zpi_free_fe_flag before this point.
    stmt->fe_bits = nullptr;
    stmt->fe_bits_len = 0;
}



/* Unlinks the first element under the connection's list mutex; none when
   the list is empty. The mutex is let go between elements because freeing
   one may take it again. */
template <typename List>
auto take_first(zpi_con* con, List& list) -> decltype(list.first)
{
    os_mutex2_enter(&con->list_mutex);
    auto* e = list.first;
    if (e != nullptr)
        ziz_list::unlink(list, e);
    os_mutex2_exit(&con->list_mutex);
    return e;
}

}  // namespace

void zpi_init_bulk_op_info(zpi_bulk_op_info* bulk)
{
    memset(bulk, 0, sizeof *bulk);
    // The idle values that are not zero, so they have to follow the memset.
    bulk->addr_mode = 0xFFFF;
    bulk->kind = 0xFFFF;
    bulk->cur_row = -1;
    bulk->saved_offset = -1;
}

// A call may go on when nothing is pending or when it repeats the pending operation. The
// special-columns pair passes one way only: with 15 pending, operation 7 is let through, but with
// 7 pending, operation 15 is refused with a sequence error on the statement.
int32_t zpi_check_async(zpi_stmt* stmt, int32_t op)
{
    const int32_t pending = stmt->async_op;
    if (pending == ZPI_ASYNC_NONE || pending == op ||
        (pending == ASYNC_SPECIAL_COLS2 && op == ASYNC_SPECIAL_COLS))
        return 0;
    zpi_con* con = stmt->con;
    zpi_diag_add_rec(&stmt->diag, ERR_FUNC_SEQUENCE, -1, -1, nullptr, con->cnvt_info.lang_id,
                     con->cnvt_info.client_code);
    return -1;
}

int32_t zpi_init_stmt(zpi_con* con, zpi_stmt* stmt)
{
    // Nothing is released here, so the record must be raw memory or already emptied. The zeroing
    // also gives free_sql the null sql pointer it expects, and con is set next because the
    // attribute and result steps read it.
    memset(stmt, 0, sizeof *stmt);
    stmt->con = con;
    stmt->valid = 1;
    // Zero would pass for a real server statement id, so both servers get the explicit mark for
    // none.
    stmt->svr_stmt_id[0] = ZPI_NO_SVR_STMT;
    stmt->svr_stmt_id[1] = ZPI_NO_SVR_STMT;
    free_sql(stmt);
    init_stmt_attrs(stmt);
    init_result_state(stmt);
    zpi_init_bulk_op_info(&stmt->bulk);
    stmt->retry_allowed = 1;
    stmt->quote_replace = con->quote_replace;
    zpi_init_diag(&stmt->diag, ZSQL_HANDLE_STMT, stmt);
    init_embedded_descs(stmt);
    hhead_set_magic(stmt, ZSQL_HANDLE_STMT);
    return 0;
}

// Only builds the record: it is not linked into the connection's lists and no server statement is
// requested. Returns null when memory runs out.
zpi_stmt* zpi_alloc_stmt_low(zpi_con* con)
{
    auto* stmt = static_cast<zpi_stmt*>(di_malloc(&zpi_mem_mgmt, sizeof(zpi_stmt), __FILE__, __LINE__));
    if (stmt != nullptr)
        zpi_init_stmt(con, stmt);
    return stmt;
}

// Releases what the statement gathered while running but keeps the record itself. What it frees is
// reset as it goes, so zpi_free_stmt_low can follow and repeat the shared steps: both sides are
// then implicit and the SQL text is inline.
void zpi_clear_stmt_rt_info(zpi_stmt* stmt)
{
    /* The print and explain texts of an execute answer are the
       statement's to free. */
    char** texts[2] = {&stmt->diag.print_info, &stmt->diag.explain};
    for (char** text : texts) {
        if (*text != nullptr)
            di_free(&zpi_mem_mgmt, *text);
        *text = nullptr;
    }
    zpi_deinit_diag(&stmt->diag);
    /* Before an application's descriptor lets the statement go: bindings
       of rewritten literals must not stay in it. */
    zpi_stmt_free_c2p_info(stmt);
    leave_desc(stmt, ZPI_DESC_SIDE_ROW);
    leave_desc(stmt, ZPI_DESC_SIDE_PARAM);
    deinit_embedded_descs(stmt);
    zpi_free_fe_flag(stmt);
    zpi_destroy_stmt_dyn_info(stmt);
    zpi_destroy_cnvt_rowbuf(stmt);
    // The cursor is destroyed according to result_form, so this must come before init_result_state
    // sets that field back to the session's form.
    zpi_destroy_cursor(&stmt->cursor, stmt->result_form);
    if (stmt->sent_rows != nullptr) {
        di_free(&zpi_mem_mgmt, stmt->sent_rows);
        stmt->sent_rows = nullptr;
        stmt->sent_count = 0;
    }
    if (stmt->out_data != nullptr)
        di_free(&zpi_mem_mgmt, stmt->out_data);
    stmt->out_data = nullptr;
    stmt->out_data_len = 0;
    free_sql(stmt);
    stmt->cursor_open = 0;
    stmt->ign_batch_err = 0;
    stmt->bp_max_errs = 0;
}

// Frees nothing: init_result_state and the descriptor set-up overwrite pointers, so
// zpi_clear_stmt_rt_info has to come first. The valid flag and the server statement ids stay as
// they are.
void zpi_reset_stmt_for_pool(zpi_stmt* stmt)
{
    init_stmt_attrs(stmt);
    init_result_state(stmt);
    zpi_init_diag(&stmt->diag, ZSQL_HANDLE_STMT, stmt);
    init_embedded_descs(stmt);
    hhead_bzero(stmt);
}

// Does not release the cursor, row buffer, data-at-execution state, output copy or sent-row list;
// a statement that has run needs zpi_clear_stmt_rt_info before this. The caller also unlinks it
// from its list first.
void zpi_free_stmt_low(zpi_stmt* stmt)
{
    zpi_stmt_free_c2p_info(stmt);
    leave_desc(stmt, ZPI_DESC_SIDE_ROW);
    leave_desc(stmt, ZPI_DESC_SIDE_PARAM);
    deinit_embedded_descs(stmt);
    free_sql(stmt);
    zpi_deinit_diag(&stmt->diag);
    hhead_bzero(stmt);
    di_free(&zpi_mem_mgmt, stmt);
}

// Needs the primary's statement id: id 42 gives "ZQ7CUR42", while a name made earlier would carry
// the ZPI_NO_SVR_STMT value.
void zpi_create_default_cursorname(zpi_stmt* stmt)
{
    snprintf(stmt->cursor_name, sizeof stmt->cursor_name, ZPI_DEFAULT_CURSOR_PREFIX "%ld",
             static_cast<long>(stmt->svr_stmt_id[ZPI_SVR_PRIMARY]));
}

int32_t zpi_stmt_cursor_name_is_default(const zpi_stmt* stmt)
{
    char name[ZPI_CURSOR_NAME_SIZE];
    // The default is rebuilt from the present id instead of being remembered, so "ZQ7CUR42" stops
    // counting as default once the primary id is 43.
    snprintf(name, sizeof name, ZPI_DEFAULT_CURSOR_PREFIX "%ld",
             static_cast<long>(stmt->svr_stmt_id[ZPI_SVR_PRIMARY]));
    return strcasecmp(name, stmt->cursor_name) == 0 ? 1 : 0;
}

uint32_t zpi_stmt_get_stmtid(zpi_stmt* stmt, int32_t svr_index)
{
    // Any nonzero index means the standby; the answer is ZPI_NO_SVR_STMT while that server has no
    // statement.
    return stmt->svr_stmt_id[svr_index != 0 ? 1 : 0];
}

// Only the flag changes; the cursor object and its rows stay allocated.
void stmt_reset_for_rollback(zpi_stmt* stmt) { stmt->cursor_open = 0; }

int32_t zpi_init_desc_u(zpi_desc* desc, zpi_con* con)
{
    memset(desc, 0, sizeof *desc);
    zpi_init_desc(desc, con, ZPI_DESC_EXPLICIT);
    di_create_mutex(&zpi_mem_mgmt, &desc->mutex, __FILE__, __LINE__);
    desc->mutex_ready = 1;
    return 0;
}

// Does not detach users or free the record. Statements still linked here would keep pointing at
// it, so they must be gone or detached by zpi_desc_drop_users beforehand.
void zpi_deinit_desc_u(zpi_desc* desc)
{
    deinit_desc(desc);
    if (desc->mutex_ready)
        di_free_mutex(&zpi_mem_mgmt, &desc->mutex);
    desc->mutex_ready = 0;
    hhead_bzero(desc);
}

void zpi_stmt_set_app_desc(zpi_stmt* stmt, int32_t side, zpi_desc* desc)
{
    // Passing the statement's own implicit descriptor means the same as passing null.
    if (desc == implicit_of(stmt, side))
        desc = nullptr;
    // Each side has a single list entry; appending it again to the same list would corrupt the
    // links.
    if (desc != nullptr && desc == current_of(stmt, side))
        return;
    // Frees the side's list entry for its next list. The old descriptor's mutex is released before
    // the new one's is taken, so the two are never held together.
    leave_desc(stmt, side);
    if (desc == nullptr)
        return;
    os_mutex2_enter(&desc->mutex);
    use_append(desc, &stmt->desc_use[side]);
    // Counts the statement only if its other side is not already on this descriptor.
    if (current_of(stmt, 1 - side) != desc)
        desc->users++;
    os_mutex2_exit(&desc->mutex);
    current_of(stmt, side) = desc;
}

/* Detaches every user of an explicit descriptor: each side that used it
   falls back to its statement's implicit descriptor. */
void zpi_desc_drop_users(zpi_desc* desc)
{
    os_mutex2_enter(&desc->mutex);
    while (desc->use_first != nullptr) {
        zpi_desc_use* use = desc->use_first;
        zpi_stmt* stmt = use->stmt;
        // An entry does not store its side; its address within the statement's desc_use array
        // tells which one it is.
        const int32_t side = use == &stmt->desc_use[ZPI_DESC_SIDE_ROW] ? ZPI_DESC_SIDE_ROW
                                                                        : ZPI_DESC_SIDE_PARAM;
        use_unlink(desc, use);
        current_of(stmt, side) = implicit_of(stmt, side);
    }
    // Every entry is gone by now, so the count is cleared at once instead of being lowered per
    // statement.
    desc->users = 0;
    os_mutex2_exit(&desc->mutex);
}

void zpi_init_lob(zpi_con* con, zpi_lob_locator* loc)
{
    memset(loc, 0, sizeof *loc);
    loc->con = con;
    loc->svr_idx = -1;
    zpi_init_lob_info(&loc->info);
    zpi_init_diag(&loc->diag, ZSQL_HANDLE_LOB_LOCATOR, loc);
    hhead_set_magic(loc, ZSQL_HANDLE_LOB_LOCATOR);
}

void zpi_init_bfile(zpi_con* con, zpi_bfile_locator* bfile)
{
    memset(bfile, 0, sizeof *bfile);
    bfile->con = con;
    bfile->svr_idx = -1;
    zpi_init_diag(&bfile->diag, ZPI_HANDLE_BFILE, bfile);
    hhead_set_magic(bfile, ZPI_HANDLE_BFILE);
}

// The locator must already be off the connection's list, since its links are not repaired here.
void zpi_free_lob_locator_low(zpi_lob_locator* loc)
{
    zpi_deinit_diag(&loc->diag);
    hhead_bzero(loc);
    di_free(&zpi_mem_mgmt, loc);
}

void zpi_free_bfile_low(zpi_bfile_locator* bfile)
{
    zpi_deinit_diag(&bfile->diag);
    hhead_bzero(bfile);
    di_free(&zpi_mem_mgmt, bfile);
}

void zpi_unable_stmts(zpi_con* con)
{
    os_mutex2_enter(&con->list_mutex);
    // Live statements are only marked, because their handles may still be in use; the pooled ones
    // below are freed outright.
    for (zpi_stmt* stmt = con->stmts.first; stmt != nullptr; stmt = stmt->next)
        stmt->valid = 0;
    while (con->pooled_stmts.first != nullptr) {
        zpi_stmt* stmt = con->pooled_stmts.first;
        ziz_list::unlink(con->pooled_stmts, stmt);
        zpi_free_stmt_low(stmt);
    }
    os_mutex2_exit(&con->list_mutex);
}

void zpi_free_con_children(zpi_con* con)
{
    // Statements go before descriptors: leaving an explicit descriptor locks its mutex and edits
    // its user list, so that descriptor must still exist.
    while (zpi_stmt* stmt = take_first(con, con->stmts)) {
        zpi_clear_stmt_rt_info(stmt);
        zpi_free_stmt_low(stmt);
    }
    while (zpi_stmt* stmt = take_first(con, con->pooled_stmts))
        zpi_free_stmt_low(stmt);

    os_mutex2_enter(&con->list_mutex);
    while (zpi_desc* desc = con->descs.first) {
        ziz_list::unlink(con->descs, desc);
        zpi_deinit_desc_u(desc);
        di_free(&zpi_mem_mgmt, desc);
    }
    while (zpi_lob_locator* loc = con->lobs.first) {
        ziz_list::unlink(con->lobs, loc);
        zpi_free_lob_locator_low(loc);
    }
    while (zpi_bfile_locator* bfile = con->bfiles.first) {
        ziz_list::unlink(con->bfiles, bfile);
        zpi_free_bfile_low(bfile);
    }
    zpi_free_con_objs(con);
    os_mutex2_exit(&con->list_mutex);
}
