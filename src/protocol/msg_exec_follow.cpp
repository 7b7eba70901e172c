/* The exchanges that an execute answer starts by itself: the EXECUTE of a
   cursor statement, and the replay of a session-changing statement on the
   other server of a read-write separated connection. A replay that cannot
   go out now becomes a deferred task that the round trip runs before the
   connection's next request. */
#include "protocol/msg_exec_follow.h"

#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_msg.h"
#include "client/zpi_stmt.h"
#include "os/mutex.h"
#include "protocol/msg_err.h"
#include "protocol/msg_exec.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_local.h"
#include "protocol/msg_prepare.h"
#include "protocol/msg_read.h"
#include "protocol/msg_text.h"
#include "protocol/msg_validate.h"
#include "protocol/msg_write.h"

namespace {

constexpr uint16_t kFcodeCommit = 16;
constexpr uint16_t kFcodeRollback = 17;
constexpr uint16_t kFcodeSchema = 68;
/* EXECUTE header fields of the cursor statement's request. */
constexpr uint32_t kExecAutocommit = 20;
constexpr uint32_t kExecFwdOnly = 23;
constexpr uint32_t kExecCursorPos = 32;

/* A cursor statement whose answer names yet another cursor statement is
   not followed further: a server can not make the client loop. */
thread_local int t_cursor_depth = 0;

using ziz::protocol::add_rec;
using ziz::protocol::kSchemaMax;

/* The statement of the connection whose id on server slot is id. */
zpi_stmt* stmt_with_id(zpi_con* con, int32_t slot, uint32_t id)
{
    os_mutex2_enter(&con->list_mutex);
    zpi_stmt* found = nullptr;
    for (zpi_stmt* s = con->stmts.first; s != nullptr && found == nullptr; s = s->next)
        if (s->svr_stmt_id[slot] == id)
            found = s;
    os_mutex2_exit(&con->list_mutex);
    return found;
}

zpi_con_svr* svr_of(zpi_con* con, int32_t index)
{
    return index > 0 ? con->standby : con->primary;
}

/* A schema change answered by the other server: its name becomes that
   session's current schema. false when the length is outside 1..128 or
   the bytes are not all there. */
bool take_schema(zpi_con* con, const msgbuf* buf, int32_t other)
{
    msg_rd rd;
    msg_rd_init(&rd, buf->recv, msg_answer_bound(buf->recv, buf->recv_len), MSG_HDR_SIZE);
    uint32_t n = 0;
    const uint8_t* name = msg_rd_text(&rd, 4, kSchemaMax, &n);
    if (name == nullptr || n == 0)
        return false;
    zpi_con_svr* svr = svr_of(con, other);
    if (svr != nullptr)
        msg_cnvt_answer_text(&con->cnvt_info, name, n, svr->key.cur_schema,
                             sizeof svr->key.cur_schema);
    return true;
}

}  // namespace

extern "C" {

int16_t zpi_exec_cursor_stmt(zpi_stmt* stmt, int32_t svr_index, int64_t login_gen,
                             uint32_t ref_stmt_id)
{
    zpi_con* con = stmt->con;
    const int32_t slot = svr_index > 0 ? 1 : 0;
    if (stmt->ref_cursor_stmt == nullptr)
        stmt->ref_cursor_stmt = stmt_with_id(con, slot, ref_stmt_id);
    const zpi_stmt* ref = stmt->ref_cursor_stmt;
    if (ref == nullptr || t_cursor_depth > 0) {
        add_rec(stmt, ZPI_EINVALID_MSG);
        return -1;
    }
    msgbuf* buf = zpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        add_rec(stmt, ZPI_EOUT_OF_MEMORY);
        return -1;
    }
    msgbuf_reset(buf);
    buf->svr_index = slot;
    buf->login_gen = static_cast<uint64_t>(login_gen);
    msgbuf_set_stmt(buf, stmt);
    const uint32_t first_ver = con->primary != nullptr ? con->primary->key.svr_version_no : 0;
    msgbuf_set_ncmd(buf, msg_svr_ver_execute2(first_ver) ? CMD_EXECUTE2 : CMD_EXECUTE);
    uint8_t* hdr = msgbuf_req_hdr(buf);
    msg_put_u8(hdr + kExecAutocommit, con->autocommit == 1 ? 1 : 0);
    msg_put_u8(hdr + kExecFwdOnly, stmt->cursor_type == 0 ? 1 : 0);
    msg_put_u64(hdr + kExecCursorPos,
                static_cast<uint64_t>(ref->cursor != nullptr ? zpi_get_cursor_pos(ref->cursor) : 0));
    msgbuf_set_nlen(buf);
    int32_t rc = msgbuf_status(buf);
    if (rc == 0)
        rc = zpi_msg(con, buf);
    int16_t result;
    if (rc < 0) {
        add_rec(stmt, rc);
        result = -1;
    } else {
        ++t_cursor_depth;
        result = zpi_resp_exec(stmt, buf);
        --t_cursor_depth;
    }
    zpi_release_con_msgbuf(con, buf);
    return result;
}

int32_t zpi_syn_rw_sql_text(zpi_stmt* stmt, const char* sql, int32_t svr_index, int64_t login_gen,
                            int32_t no_queue)
{
    zpi_con* con = stmt->con;
    const uint16_t f = stmt->diag.fcode;
    // A transaction end that the other server refuses leaves the two
    // sessions apart; the statement's own records stay for the caller.
    const bool trx_end = f == kFcodeCommit || f == kFcodeRollback;
    if (!trx_end)
        zpi_diag_clear(&stmt->diag);
    const int32_t other = svr_index > 0 ? 0 : 1;
    const auto queue = [&] {
        if (!no_queue)
            zpi_add_one_sync_tsk(con, ZPI_SYNC_TSK_REPLAY, static_cast<uint8_t>(other), login_gen,
                                 sql);
        zpi_diag_clear(&stmt->diag);
        return 0;
    };
    if (sql == nullptr)
        return queue();
    msgbuf* buf = zpi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return queue();
    int32_t result = 0;
    if (zpi_req_prepare(stmt, buf, sql, 1) != 0) {
        result = queue();
    } else {
        buf->svr_index = other;
        buf->login_gen = static_cast<uint64_t>(login_gen);
        msg_put_u32(buf->send_area + MSG_HDR_STMT_ID, zpi_stmt_get_stmtid(stmt, other));
        const int32_t rc = zpi_msg_without_rw_switch(con, buf);
        if (rc < 0) {
            // A transaction end that did not get through waits for the
            // next request, before which nothing else reaches that session.
            if (trx_end && !no_queue)
                zpi_add_one_sync_tsk(con, ZPI_SYNC_TSK_REPLAY, static_cast<uint8_t>(other),
                                     login_gen, sql);
            add_rec(stmt, rc);
            result = -1;
        } else if (msg_hdr_rcode(buf->recv) < 0) {
            if (trx_end) {
                zpi_resp_rcode(&stmt->diag, buf, &con->cnvt_info);
                result = -1;
            } else {
                result = queue();
            }
        } else {
            const uint16_t replayed =
                zpi_sqlret2fcode(msg_get_u16(buf->recv + MSG_PREP_ANS_KIND));
            if (replayed == kFcodeSchema && !take_schema(con, buf, other))
                result = queue();
            else if (trx_end)
                zpi_diag_clear(&stmt->diag);
        }
    }
    zpi_release_con_msgbuf(con, buf);
    return result;
}

int32_t zpi_syn_rw_sql(zpi_stmt* stmt, int32_t svr_index, int64_t login_gen, int32_t no_queue)
{
    return zpi_syn_rw_sql_text(stmt, stmt->sql, svr_index, login_gen, no_queue);
}

}  // extern "C"
