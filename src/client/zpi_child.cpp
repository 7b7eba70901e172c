/* The handles that hang from a connection: statements with their server
   statements and the connection's pool of reusable ones, explicitly
   allocated descriptors, LOB and BFILE locators. The connection's list
   mutex guards its child lists and is never held across an exchange. */
#include <cstring>

#include "client/api_trace.h"
#include "client/client_local.h"
#include "client/mem_mgmt.h"
#include "client/zpi_con.h"
#include "client/zpi_failover.h"
#include "client/zpi_handle.h"
#include "client/zpi_list.h"
#include "client/zpi_msg.h"
#include "client/zpi_stmt.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_stmt_alloc.h"
#include "protocol/msg_write.h"
#include "protocol/simple_cmds.h"

namespace {

using ziz_client::ERR_INVALID_PARAM;
using ziz_client::ERR_NOT_OPEN;

constexpr int32_t ERR_DESC_TYPE = -70043;
constexpr int32_t SVR_DEFAULT = -1;

void stmt_add_diag(zpi_stmt* stmt, int32_t code)
{
    zpi_con* con = stmt->con;
    zpi_diag_add_rec(&stmt->diag, code, -1, -1, nullptr, con->cnvt_info.lang_id,
                     con->cnvt_info.client_code);
}

/* Read-write separation is running once the standby session is up. */
bool rw_running(const zpi_con* con) { return con->standby_active == 1; }

bool owns_svr_stmt(const zpi_stmt* stmt)
{
    return stmt->valid == 1 && stmt->svr_stmt_id[ZPI_SVR_PRIMARY] != ZPI_NO_SVR_STMT;
}

template <typename T>
T* alloc_rec()
{
    return static_cast<T*>(di_malloc(&zpi_mem_mgmt, sizeof(T), __FILE__, __LINE__));
}

/* Appends a new child to one of the connection's lists. */
template <typename List, typename T>
void link_child(zpi_con* con, List& list, T* child)
{
    os_mutex2_enter(&con->list_mutex);
    ziz_list::append(list, child);
    os_mutex2_exit(&con->list_mutex);
}

/* A new child record of the connection, initialised, linked and handed
   out; none when memory runs out. */
template <typename T, typename List>
zreturn new_child(zpi_con* con, List& list, void (*init)(zpi_con*, T*), zhandle* out)
{
    T* rec = alloc_rec<T>();
    if (rec == nullptr) {
        zpi_con_diag_add(con, ZPI_EOUT_OF_MEMORY, nullptr);
        return ZSQL_ERROR;
    }
    init(con, rec);
    link_child(con, list, rec);
    *out = rec;
    return ZSQL_SUCCESS;
}

/* The refusals that statement and descriptor allocation share: an empty
   out pointer, then a connection that is not logged in. The out pointer is
   emptied first. */
zreturn out_and_login_checked(zpi_con* con, zhandle* out)
{
    if (out == nullptr) {
        zpi_con_diag_add(con, ERR_INVALID_PARAM, nullptr);
        return ZSQL_ERROR;
    }
    *out = nullptr;
    if (!con->logged_in) {
        zpi_con_diag_add(con, ERR_NOT_OPEN, nullptr);
        return ZSQL_ERROR;
    }
    return ZSQL_SUCCESS;
}

/* A statement taken back from the pool: no exchange, its server statement
   is still there. */
zpi_stmt* take_pooled(zpi_con* con)
{
    os_mutex2_enter(&con->list_mutex);
    zpi_stmt* stmt = con->pooled_stmts.first;
    if (stmt != nullptr) {
        ziz_list::unlink(con->pooled_stmts, stmt);
        hhead_set_magic(stmt, ZSQL_HANDLE_STMT);
        stmt->code_page = con->cnvt_info.client_code;
        stmt->quote_replace = con->quote_replace;
        ziz_list::append(con->stmts, stmt);
    }
    os_mutex2_exit(&con->list_mutex);
    return stmt;
}

/* Sends the allocation to the standby as well. On failure the statement
   is freed again where it was allocated first. */
int32_t alloc_on_other(zpi_stmt* stmt, msgbuf* buf)
{
    int32_t code = 0;
    const int32_t rt = zpi_con_svr_alloc_stmt(stmt, buf, &code);
    if (rt == 0 || rt == 1)
        return rt;
    if (!zpi_retcode_is_net_error(code))
        zpi_free_svr_stmt(stmt, buf->svr_index == 0 ? 1 : 0);
    return rt;
}

}  // namespace

extern "C" {

int32_t zpi_con_svr_alloc_stmt(zpi_stmt* stmt, msgbuf* buf, int32_t* code)
{
    zpi_con* con = stmt->con;
    msgbuf_switch_comm_svr(buf);
    *code = zpi_msg_without_rw_switch(con, buf);
    if (*code < 0) {
        zpi_con_diag_add(con, *code, nullptr);
        return ZSQL_ERROR;
    }
    return zpi_resp_alloc_stmt_for_rwseparate(stmt, buf);
}

zreturn zpi_alloc_stmt_inner(zhcon hcon, zhstmt* out)
{
    zpi_con* con = nullptr;
    if (const zreturn rt = zpi_con_call_begin(hcon, &con); rt != ZSQL_SUCCESS)
        return rt;
    if (const zreturn rt = out_and_login_checked(con, out); rt != ZSQL_SUCCESS)
        return rt;

    /* The pool is looked at under the list mutex only: threads share the
       connection. */
    if (zpi_stmt* pooled = take_pooled(con); pooled != nullptr) {
        *out = pooled;
        return ZSQL_SUCCESS;
    }

    zpi_stmt* stmt = zpi_alloc_stmt_low(con);
    if (stmt == nullptr) {
        zpi_con_diag_add(con, ZPI_EOUT_OF_MEMORY, nullptr);
        return ZSQL_ERROR;
    }
    msgbuf* buf = zpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        zpi_free_stmt_low(stmt);
        zpi_con_diag_add(con, ZPI_EOUT_OF_MEMORY, nullptr);
        return ZSQL_ERROR;
    }
    int32_t rt = zpi_req_alloc_stmt(buf);
    if (rt == 0)
        rt = zpi_msg(con, buf);
    if (rt < 0) {
        zpi_con_diag_add(con, rt, nullptr);
        zpi_release_con_msgbuf(con, buf);
        zpi_free_stmt_low(stmt);
        return ZSQL_ERROR;
    }
    char text[MSG_ALLOC_STMT_TEXT_SIZE];
    rt = zpi_resp_alloc_stmt(stmt, buf, text);
    if (rt < 0) {
        /* Client codes get their text from the client's own table. */
        zpi_con_diag_add(con, rt, rt <= -70000 ? nullptr : text);
        zpi_release_con_msgbuf(con, buf);
        zpi_free_stmt_low(stmt);
        return ZSQL_ERROR;
    }
    if (rw_running(con)) {
        rt = alloc_on_other(stmt, buf);
        if (rt != 0 && rt != 1) {
            zpi_release_con_msgbuf(con, buf);
            zpi_free_stmt_low(stmt);
            return rt;
        }
    }
    zpi_release_con_msgbuf(con, buf);

    zpi_create_default_cursorname(stmt);
    link_child(con, con->stmts, stmt);
    *out = stmt;
    return ZSQL_SUCCESS;
}

int32_t zpi_free_svr_stmt_low(zpi_con* con, int32_t svr_index, zpi_stmt* stmt, msgbuf* buf,
                              int32_t do_switch)
{
    int32_t rt = zpi_req_nsimple(buf, CMD_STMT_FREE, stmt);
    if (rt < 0)
        return rt;
    if (svr_index != SVR_DEFAULT)
        buf->svr_index = svr_index;
    rt = do_switch == 1 ? zpi_msg(con, buf)
                        : zpi_msg_without_switch(con, buf, svr_index == SVR_DEFAULT ? 0 : svr_index);
    return rt < 0 ? rt : ZPI_DIAG_CODE_EMPTY;
}

int32_t zpi_con_svr_free_stmt(zpi_stmt* stmt, msgbuf* buf)
{
    zpi_con* con = stmt->con;
    msgbuf_switch_comm_svr(buf);
    const int32_t rt = zpi_msg(con, buf);
    if (rt < 0) {
        zpi_con_diag_add(con, rt, nullptr);
        return ZSQL_ERROR;
    }
    return zpi_resp_nsimple(&con->diag, buf, &con->cnvt_info);
}

int32_t zpi_free_svr_stmt(zpi_stmt* stmt, int32_t svr_index)
{
    zpi_con* con = stmt->con;
    msgbuf* buf = zpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        stmt_add_diag(stmt, ZPI_EOUT_OF_MEMORY);
        return ZSQL_ERROR;
    }
    int32_t rt = zpi_free_svr_stmt_low(con, svr_index, stmt, buf, 1);
    if (rt < 0) {
        stmt_add_diag(stmt, rt);
        rt = ZSQL_ERROR;
    } else if (svr_index == SVR_DEFAULT && rw_running(con)) {
        rt = zpi_con_svr_free_stmt(stmt, buf);
    } else {
        rt = ZSQL_SUCCESS;
    }
    zpi_release_con_msgbuf(con, buf);
    return rt;
}

zreturn zpi_free_stmt_inner(zhstmt hstmt, int32_t pooling)
{
    if (!hhead_magic_valid(hstmt, ZSQL_HANDLE_STMT))
        return ZSQL_INVALID_HANDLE;
    auto* stmt = static_cast<zpi_stmt*>(hstmt);
    zpi_con* con = stmt->con;
    zpi_diag_clear(&stmt->diag);
    const int32_t rt = zpi_check_async(stmt, ZPI_ASYNC_NONE);
    if (rt != 0 && rt != 1)
        return rt;
    /* A bulk operation held for data at execution dies with its
       statement. */
    if (zpi_stmt* work = stmt->bulk.work_stmt; work != nullptr) {
        zpi_init_bulk_op_info(&stmt->bulk);
        zpi_free_stmt_inner(work, 0);
    }
    zpi_clear_stmt_rt_info(stmt);

    /* Whether the pool has room is known only under the list mutex. */
    if (pooling && owns_svr_stmt(stmt) && zpi_stmt_cursor_name_is_default(stmt) &&
        !rw_running(con)) {
        zpi_reset_stmt_for_pool(stmt);
        os_mutex2_enter(&con->list_mutex);
        const bool room = !zpi_stmt_pool_is_full(con);
        if (room) {
            ziz_list::unlink(con->stmts, stmt);
            ziz_list::append(con->pooled_stmts, stmt);
        }
        os_mutex2_exit(&con->list_mutex);
        if (room)
            return ZSQL_SUCCESS;
    }

    /* A failed server free leaves its record on the statement being
       freed; the client record goes all the same. */
    if (owns_svr_stmt(stmt))
        zpi_free_svr_stmt(stmt, SVR_DEFAULT);
    os_mutex2_enter(&con->list_mutex);
    ziz_list::unlink(con->stmts, stmt);
    os_mutex2_exit(&con->list_mutex);
    zpi_free_stmt_low(stmt);
    return ZSQL_SUCCESS;
}
}  // extern "C"

namespace {

/* The steps that both LOB entries share once the connection is known;
   errors go to the connection. */
zreturn alloc_lob_on(zpi_con* con, zhloblctr* out)
{
    zpi_con_diag_clear(con);
    if (out == nullptr) {
        zpi_con_diag_add(con, ERR_INVALID_PARAM, nullptr);
        return ZSQL_ERROR;
    }
    *out = nullptr;
    return new_child(con, con->lobs, zpi_init_lob, out);
}

zreturn alloc_desc(zhcon hcon, zhdesc* out)
{
    if (!hhead_magic_valid(hcon, ZSQL_HANDLE_DBC))
        return ZSQL_INVALID_HANDLE;
    auto* con = static_cast<zpi_con*>(hcon);
    zpi_con_diag_clear(con);
    if (const zreturn rt = out_and_login_checked(con, out); rt != ZSQL_SUCCESS)
        return rt;
    auto init = [](zpi_con* owner, zpi_desc* desc) { zpi_init_desc_u(desc, owner); };
    return new_child<zpi_desc>(con, con->descs, init, out);
}

zreturn free_desc(zhdesc hdesc)
{
    if (!hhead_magic_valid(hdesc, ZSQL_HANDLE_DESC))
        return ZSQL_INVALID_HANDLE;
    auto* desc = static_cast<zpi_desc*>(hdesc);
    zpi_con* con = desc->con;
    zpi_diag_clear(&desc->diag);
    if (desc->desc_kind != ZPI_DESC_EXPLICIT) {
        zpi_diag_add_rec(&desc->diag, ERR_DESC_TYPE, -1, -1, nullptr, con->cnvt_info.lang_id,
                         con->cnvt_info.client_code);
        return ZSQL_ERROR;
    }
    /* The descriptor mutex is let go before the connection's. */
    zpi_desc_drop_users(desc);
    os_mutex2_enter(&con->list_mutex);
    ziz_list::unlink(con->descs, desc);
    os_mutex2_exit(&con->list_mutex);
    zpi_deinit_desc_u(desc);
    di_free(&zpi_mem_mgmt, desc);
    return ZSQL_SUCCESS;
}

/* A LOB or BFILE locator leaves its connection's list and is released;
   nothing goes to the server and its diagnostics are not cleared first. */
template <typename T, typename List>
zreturn free_locator(zhandle h, int16_t kind, List zpi_con::*list, void (*release)(T*))
{
    if (!hhead_magic_valid(h, kind))
        return ZSQL_INVALID_HANDLE;
    auto* loc = static_cast<T*>(h);
    zpi_con* con = loc->con;
    os_mutex2_enter(&con->list_mutex);
    ziz_list::unlink(con->*list, loc);
    os_mutex2_exit(&con->list_mutex);
    release(loc);
    return ZSQL_SUCCESS;
}

zreturn free_lob(zhloblctr h)
{
    return free_locator(h, ZSQL_HANDLE_LOB_LOCATOR, &zpi_con::lobs, zpi_free_lob_locator_low);
}

zreturn free_bfile(zhbfile h)
{
    return free_locator(h, ZPI_HANDLE_BFILE, &zpi_con::bfiles, zpi_free_bfile_low);
}

zreturn alloc_bfile(zhcon hcon, zhbfile* out)
{
    if (!hhead_magic_valid(hcon, ZSQL_HANDLE_DBC))
        return ZSQL_INVALID_HANDLE;
    auto* con = static_cast<zpi_con*>(hcon);
    zpi_con_diag_clear(con);
    /* A failed allocation leaves the out pointer empty, whichever test
       fails. */
    if (out != nullptr)
        *out = nullptr;
    if (!con->logged_in) {
        zpi_con_diag_add(con, ERR_NOT_OPEN, nullptr);
        return ZSQL_ERROR;
    }
    if (out == nullptr) {
        zpi_con_diag_add(con, ERR_INVALID_PARAM, nullptr);
        return ZSQL_ERROR;
    }
    return new_child(con, con->bfiles, zpi_init_bfile, out);
}

zreturn alloc_lob_on_stmt(zhstmt hstmt, zhloblctr* out)
{
    auto* stmt = static_cast<zpi_stmt*>(hstmt);
    if (!hhead_magic_valid(stmt, ZSQL_HANDLE_STMT) || !owns_svr_stmt(stmt) ||
        !hhead_magic_valid(stmt->con, ZSQL_HANDLE_DBC))
        return ZSQL_INVALID_HANDLE;
    const zreturn rt = alloc_lob_on(stmt->con, out);
    if (rt == ZSQL_ERROR)
        zpi_copy_diag_info(&stmt->con->diag, &stmt->diag);
    return rt;
}

zreturn alloc_lob_on_con(zhcon hcon, zhloblctr* out)
{
    if (!hhead_magic_valid(hcon, ZSQL_HANDLE_DBC))
        return ZSQL_INVALID_HANDLE;
    return alloc_lob_on(static_cast<zpi_con*>(hcon), out);
}

zreturn free_stmt_pooling(zhstmt stmt) { return zpi_free_stmt_inner(stmt, 1); }

}  // namespace

extern "C" {






zreturn zpi_alloc_stmt(zhcon con, zhstmt* stmt)
{
    return zpi_trace_call2("zpi_alloc_stmt", "zhcon", con, "zhstmt", stmt, zpi_alloc_stmt_inner);
}

zreturn zpi_free_stmt(zhstmt stmt)
{
    return zpi_trace_call1("zpi_free_stmt", "zhstmt", stmt, free_stmt_pooling);
}

zreturn zpi_alloc_desc(zhcon con, zhdesc* desc)
{
    return zpi_trace_call2("zpi_alloc_desc", "zhcon", con, "zhdesc", desc, alloc_desc);
}

zreturn zpi_free_desc(zhdesc desc) { return zpi_trace_call1("zpi_free_desc", "zhdesc", desc, free_desc); }

/* Both forms trace under the statement form's name. */
zreturn zpi_alloc_lob_locator(zhstmt stmt, zhloblctr* loc)
{
    return zpi_trace_call2("zpi_alloc_lob_locator", "zhstmt", stmt, "zhloblctr", loc,
                           alloc_lob_on_stmt);
}

zreturn zpi_alloc_lob_locator2(zhcon con, zhloblctr* loc)
{
    return zpi_trace_call2("zpi_alloc_lob_locator", "zhcon", con, "zhloblctr", loc,
                           alloc_lob_on_con);
}

zreturn zpi_free_lob_locator(zhloblctr loc)
{
    return zpi_trace_call1("zpi_free_lob_locator", "zhloblctr", loc, free_lob);
}

zreturn zpi_alloc_bfile(zhcon con, zhbfile* bfile)
{
    return zpi_trace_call2("zpi_alloc_bfile", "zhcon", con, "zhbfile", bfile, alloc_bfile);
}

zreturn zpi_free_bfile(zhbfile bfile)
{
    return zpi_trace_call1("zpi_free_bfile", "zhbfile", bfile, free_bfile);
}

}  // extern "C"
