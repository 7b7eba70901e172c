/* The round trip: every request of a connection goes out and its answer
   comes back here. One exchange runs at a time per connection (the exchange
   lock); failover runs with the lock released while other threads wait on
   the failover event. Transport results become client codes by one table. */
#include "client/zpi_msg.h"

#include <string.h>

#include "client/client_local.h"
#include "client/mem_mgmt.h"
#include "client/module.h"
#include "client/zpi_failover.h"
#include "client/zpi_stmt.h"
#include "client/zpi_tcp_detect.h"
#include "net/comm_ipc.h"
#include "net/comm_msg.h"
#include "net/vio_socket.h"
#include "os/event.h"
#include "os/interlock.h"
#include "os/mutex.h"
#include "os/thread.h"
#include "protocol/msg_exec_follow.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_validate.h"
#include "protocol/msg_write.h"

namespace {

using ziz_client::kCodeRedirect;

/* Header byte that carries the batch error flags of a resent execute. */
constexpr uint32_t kHdrIgnBpErr = 49;
/* The -5004 answer field that asks for the resend with those flags. */
constexpr uint32_t kAnsField20 = 20;
constexpr int16_t kAnsBatchResend = 159;
constexpr int32_t kCodeBatchResend = -5004;
constexpr int32_t kCodeStandbyOnly = -7036;

void lock(zpi_con* con) { os_shared_mutex_enter(&con->exch_mutex); }
void unlock(zpi_con* con) { os_shared_mutex_exit(&con->exch_mutex); }

int32_t client_code(int32_t rc)
{
    switch (rc) {
    case COMM_ERR_NET:
        return ZPI_ENET;
    case COMM_ERR_COMPRESS:
        return ZPI_ECOMPRESS;
    case COMM_ERR_ENCRYPT:
        return ZPI_EENCRYPT;
    case COMM_ERR_UNCOMPRESS:
        return ZPI_EDECOMPRESS;
    case COMM_ERR_DECRYPT:
        return ZPI_EDECRYPT;
    case -1:
        return ZPI_ECRC;
    default:
        return ZPI_MSG_OK;
    }
}

/* A timed-out transfer is tried again while the TCP-detect thread watches
   the port's server; a port whose time-out the server gave is not. */
bool may_retry(zpi_port* port, uint16_t direction)
{
    return port->port.keepalive_sec == 0 && zpi_mdl_get_tcp_detect() == 1 &&
           zpi_need_comm_again(port, direction) == 1;
}

zpi_port* port_of(zpi_con* con, int32_t svr_index)
{
    zpi_con_svr* svr = svr_index == ZPI_SVR_STANDBY ? con->standby : con->primary;
    return svr != nullptr ? svr->port : nullptr;
}

int32_t stmt_id_on(msgbuf* buf, int32_t svr_index)
{
    return buf->stmt != nullptr ? static_cast<int32_t>(zpi_stmt_get_stmtid(buf->stmt, svr_index))
                                : -1;
}

/* Server index, generation and statement id of a buffer's first exchange;
   a stamped buffer keeps its stamp. */
void stamp(zpi_con* con, msgbuf* buf)
{
    if (buf->svr_index == -1) {
        uint32_t idx = os_interlock_read(&con->svr_index);
        if (con->primary_pinned || (buf->stmt != nullptr && buf->stmt->primary_only) ||
            idx != ZPI_SVR_STANDBY)
            idx = ZPI_SVR_PRIMARY;
        buf->svr_index = static_cast<int32_t>(idx);
    }
    if (buf->login_gen == 0)
        buf->login_gen = con->login_gen;
    msg_put_u32(buf->send_area + MSG_HDR_STMT_ID,
                static_cast<uint32_t>(stmt_id_on(buf, buf->svr_index)));
}

/* An EXECUTE2 whose statement is prepared, but not on the session it goes
   to, is prepared there first, outside the lock (the prepare is an exchange of
   its own). Lock held on entry; held again on success, released on a
   failure, whose code is returned. */
int32_t prepare_on_session(zpi_con* con, msgbuf* buf)
{
    const zpi_stmt* stmt = buf->stmt;
    if (stmt == nullptr || msg_hdr_cmd(buf->send_area) != CMD_EXECUTE2)
        return ZPI_MSG_OK;
    /* Only a statement that has a text to prepare: one prepared on the
       other session or described locally. */
    const bool here = stmt->prepared[buf->svr_index == ZPI_SVR_STANDBY ? 1 : 0] != 0;
    const bool elsewhere = stmt->prepared[0] || stmt->prepared[1] || stmt->prepared_local;
    if (here || !elsewhere)
        return ZPI_MSG_OK;
    unlock(con);
    const int32_t rc = zpi_msg_reprepare_if_necessary(buf);
    if (rc < 0)
        return rc;
    lock(con);
    /* The statement id on that session may be new. */
    stamp(con, buf);
    return ZPI_MSG_OK;
}

/* The send and the receive of one exchange on the buffer's session. */
int32_t transfer(zpi_con* con, msgbuf* buf)
{
    zpi_port* port = port_of(con, buf->svr_index);
    if (port == nullptr)
        return ZPI_ENET;
    int32_t rc = msg_hdr_cmd(buf->send_area) == CMD_RIO ? zpi_send_msg_rio(port, buf)
                                                         : zpi_send_msg(port, buf);
    if (rc == ZPI_MSG_OK)
        rc = zpi_recv_msg(port, buf);
    return rc;
}

/* Failover on this thread, the lock released; the threads that wait on
   the event go on once it is set again. */
int32_t run_failover(zpi_con* con)
{
    const int32_t rc = zpi_comm_switch(con);
    lock(con);
    con->in_failover = 0;
    os_event2_set(&con->failover_event);
    con->redirect_by_err = 0;
    unlock(con);
    return rc;
}

/* Marks the connection switching; the lock is held. */
void begin_failover(zpi_con* con)
{
    os_event2_reset(&con->failover_event);
    con->in_failover = 1;
}

/* A failed transfer, lock held on entry and released. */
int32_t transfer_failed(zpi_con* con, int32_t rc)
{
    bool failover = false;
    if (rc == ZPI_ENET) {
        con->trx_clean = 1;
        con->alive = 0;
        if (con->conf.auto_reconnect == 1) {
            begin_failover(con);
            failover = true;
        }
    }
    unlock(con);
    if (failover)
        return run_failover(con);
    if (rc == ZPI_ENET)
        zpi_disconn_low(con);
    return rc;
}

/* The answer's lengths failed their check: the stream can no longer be
   trusted, so the session ends. Lock held on entry and released. */
int32_t answer_invalid(zpi_con* con, int32_t rc)
{
    con->trx_clean = 1;
    con->alive = 0;
    unlock(con);
    zpi_disconn_low(con);
    return rc;
}

/* Refusals before a send, lock held; released on a refusal. *info becomes
   70015 when a pending switch moved the session. */
int32_t refusal(zpi_con* con, msgbuf* buf, int32_t* info)
{
    int32_t rc = ZPI_MSG_OK;
    if (!con->alive) {
        rc = ZPI_ENOT_OPEN;
    } else if (con->async_pending) {
        // The port carries an asynchronous answer still on its way: another
        // request on it now would take that answer for its own.
        rc = ZPI_EFUNC_SEQUENCE;
    } else if (buf->login_gen != con->login_gen) {
        rc = ZPI_ESWITCH_OK;
    } else {
        const int32_t sw = zpi_redirect_con_if_necessary(con);
        if (sw < 0) {
            rc = sw;
        } else if (sw == ZPI_MSG_SWITCHED) {
            // The waiting message goes to the new session.
            *info = ZPI_MSG_SWITCHED;
            buf->login_gen = con->login_gen;
            msg_put_u32(buf->send_area + MSG_HDR_STMT_ID,
                        static_cast<uint32_t>(stmt_id_on(buf, buf->svr_index)));
        }
        if (rc == ZPI_MSG_OK && buf->stmt != nullptr && !buf->stmt->valid)
            rc = ZPI_ESTMT_INVALID;
    }
    if (rc != ZPI_MSG_OK)
        unlock(con);
    return rc;
}

/* A standby answer that the primary must give instead: the standby's
   transaction is committed, and the request goes to the primary. A failed
   commit leaves the standby's answer to the caller. */
int32_t resend_on_primary(zpi_con* con, msgbuf* buf, int32_t first)
{
    const zreturn committed = zpi_commit_inner(con);
    if (committed != ZSQL_SUCCESS && committed != ZSQL_SUCCESS_WITH_INFO)
        return first;
    if (con->primary_share != 0)
        __atomic_fetch_add(&con->standby_trx_cnt, 1, __ATOMIC_SEQ_CST);
    msgbuf_switch_comm_svr(buf);
    os_interlock_set(&con->svr_index, ZPI_SVR_PRIMARY);
    lock(con);
    if (const int32_t rc = prepare_on_session(con, buf); rc < 0)
        return rc;
    unlock(con);
    return zpi_msg_without_rw_switch(con, buf);
}

/* What one exchange carries from one send to the next. */
struct Exchange {
    int32_t info;  /* 70015 once a pending switch moved the session */
    bool resent;   /* the -5004 resend ran */
};

/* The size limit, the failover wait and the refusals, lock held; released
   on a refusal. */
int32_t before_send(zpi_con* con, msgbuf* buf, Exchange* ex)
{
    if (buf->total_len > ZPI_MSG_MAX_LEN) {
        unlock(con);
        return ZPI_EMSG_TOO_LONG;
    }
    while (con->in_failover) {
        unlock(con);
        os_event2_wait(&con->failover_event);
        lock(con);
    }
    return refusal(con, buf, &ex->info);
}

/* An answer has arrived, lock held. Releases the lock and answers the
   result, or sets *again with the lock held when the request must go out
   once more. */
int32_t after_receive(zpi_con* con, msgbuf* buf, int32_t allow_rw, Exchange* ex, bool* again)
{
    *again = false;
    const int32_t idx = buf->svr_index;
    const uint16_t cmd = msg_hdr_cmd(buf->send_area);
    if (!con->autocommit && zpi_is_trx_cmd(cmd))
        con->trx_clean = 0;
    const int32_t valid = zpi_msg_validate(cmd, buf, con);
    if (valid != ZPI_MSG_VALID)
        return answer_invalid(con, valid);

    const uint8_t* ans = buf->recv;
    const uint16_t kind = msg_hdr_cmd(ans);
    bool failover = false;
    if (kind != MSG_ANS_STARTUP_OK && kind != MSG_ANS_LOGIN_OK &&
        zpi_stat_need_swich(con, idx, buf)) {
        begin_failover(con);
        con->alive = 0;
        failover = true;
    }
    unlock(con);
    if (failover)
        return run_failover(con);

    const int32_t code = msg_hdr_rcode(ans);
    if (idx == ZPI_SVR_STANDBY && allow_rw && con->standby_active &&
        os_interlock_read(&con->svr_index) == ZPI_SVR_STANDBY) {
        if (zpi_rw_sqlcode_need_switch(code))
            return resend_on_primary(con, buf, ex->info);
        return ex->info;
    }
    // The resend runs once: a server that keeps answering -5004 gets that
    // answer back instead of an endless loop.
    if (idx == ZPI_SVR_PRIMARY && code == kCodeBatchResend && !ex->resent &&
        (cmd == CMD_EXECUTE2 || cmd == CMD_PREPARE_EXECUTE) && buf->stmt != nullptr &&
        static_cast<int16_t>(msg_get_u16(ans + kAnsField20)) == kAnsBatchResend) {
        ex->resent = true;
        buf->send_area[kHdrIgnBpErr] = static_cast<uint8_t>(buf->stmt->ign_bp_err | 0x80);
        lock(con);
        *again = true;
        return ZPI_MSG_OK;
    }
    if (code == kCodeRedirect && con->redirect_by_err) {
        // A stale target must not steer a later failover.
        con->redirect_by_err = 0;
        zpi_disconn(con);
        return ZPI_ENET;
    }
    return ex->info;
}

/* The send of an asynchronous request, lock held on entry and released:
   an operation code of 1 to 15 is recorded as pending on the connection
   and the statement. */
int32_t async_send_phase(zpi_stmt* stmt, zpi_con* con, msgbuf* buf, int32_t op, Exchange* ex)
{
    int32_t rc = before_send(con, buf, ex);
    if (rc != ZPI_MSG_OK)
        return rc;
    zpi_port* port = port_of(con, buf->svr_index);
    if (port == nullptr)
        rc = ZPI_ENET;
    else
        rc = msg_hdr_cmd(buf->send_area) == CMD_RIO ? zpi_send_msg_rio(port, buf)
                                                    : zpi_send_msg(port, buf);
    if (rc != ZPI_MSG_OK)
        return transfer_failed(con, rc);
    if (op >= 1 && op <= 15) {
        con->async_pending = 1;
        stmt->async_op = op;
        stmt->async_buf = buf;
    }
    unlock(con);
    return ex->info;
}

/* Copies the blocks of a chained request into one area with room for the
   check tail; null without memory. */
uint8_t* flatten(const msgbuf* buf)
{
    auto* area = static_cast<uint8_t*>(
        di_malloc(&zpi_mem_mgmt, uint64_t{buf->total_len} + COMM_MSG_CRC_LEN, __FILE__, __LINE__));
    if (area == nullptr)
        return nullptr;
    uint32_t at = 0;
    for (const msgbuf_block* b = &buf->first; b != nullptr && at < buf->total_len; b = b->next) {
        const uint32_t n = b->used < buf->total_len - at ? b->used : buf->total_len - at;
        memcpy(area + at, b->data, n);
        at += n;
    }
    return area;
}

/* A receive area from the transport becomes the buffer's own heap area,
   which msgbuf_reset gives back to the client memory manager. */
int32_t adopt_answer(msgbuf* buf, uint8_t* got, uint32_t len)
{
    if (got == buf->recv_area) {
        buf->recv = buf->recv_area;
        buf->recv_len = len;
        return ZPI_MSG_OK;
    }
    auto* own = static_cast<uint8_t*>(di_malloc(&zpi_mem_mgmt, len, __FILE__, __LINE__));
    if (own != nullptr)
        memcpy(own, got, len);
    mem_free(nullptr, got);
    if (own == nullptr)
        return ZPI_EOUT_OF_MEMORY;
    buf->recv = own;
    buf->recv_len = len;
    return ZPI_MSG_OK;
}

void drop_heap_answer(msgbuf* buf)
{
    if (buf->recv != buf->recv_area)
        di_free(&zpi_mem_mgmt, buf->recv);
    buf->recv = buf->recv_area;
    buf->recv_len = 0;
}

/* Receives into area (capacity bytes), retrying a time-out as a send
   does; *area may be replaced by a larger one from the transport. */
int32_t recv_raw(zpi_port* port, uint8_t** area, uint32_t capacity, uint32_t* len)
{
    int32_t rc;
    for (;;) {
        rc = comm_msg_recv_low(nullptr, &port->port, len, area, capacity, 1);
        if (rc != COMM_ERR_NET || !may_retry(port, 0))
            break;
        zpi_add_port_tcp_detect(port);
    }
    os_interlock_set(&port->detect_wait_cnt, 0);
    return client_code(rc);
}

int32_t send_raw(zpi_port* port, uint8_t* msg, uint32_t len)
{
    int32_t rc;
    for (;;) {
        rc = comm_msg_send(nullptr, &port->port, msg, len);
        if (rc != COMM_ERR_NET || !may_retry(port, 1))
            break;
        zpi_add_port_tcp_detect(port);
    }
    os_interlock_set(&port->detect_wait_cnt, 0);
    return client_code(rc);
}

/* Whether the switch test has anything to find in an answer. */
bool may_need_switch(const zpi_con* con, const uint8_t* ans)
{
    return msg_get_u16(ans + 16) != 0 || con->standby_active ||
           msg_hdr_rcode(ans) == kCodeRedirect;
}

void free_task(zpi_sync_tsk* task) { di_free(&zpi_mem_mgmt, task); }

/* Puts tasks back in front of those queued meanwhile; list lock held. */
void put_back(zpi_con* con, zpi_sync_tsk* first, zpi_sync_tsk* last, uint32_t n)
{
    if (first == nullptr)
        return;
    last->next = con->task_first;
    if (con->task_first != nullptr)
        con->task_first->prev = last;
    else
        con->task_last = last;
    con->task_first = first;
    first->prev = nullptr;
    con->n_tasks += n;
}

}  // namespace

extern "C" {

int32_t zpi_rw_sqlcode_need_switch(int32_t code)
{
    return code < 0 && code != kCodeStandbyOnly ? 1 : 0;
}

int32_t zpi_send_msg(zpi_port* port, msgbuf* buf)
{
    // The header alone, body length -1: the IPC server ends the session
    // and sends nothing back, so the exchange ends on the failed send.
    if (buf->hdr_only && zq_vio_type(&port->port.vio) == COMM_VIO_IPC) {
        comm_ipc_msg_send_hdr_only(&port->port, buf->first.data);
        return client_code(COMM_ERR_NET);
    }
    uint8_t* heap = nullptr;
    uint8_t* msg = buf->first.data;
    const msgbuf_block* second = buf->first.next;
    if ((second != nullptr && second->used > 0) ||
        (port->port.crc_mode != COMM_CRC_PENDING &&
         buf->first.capacity < buf->first.used + COMM_MSG_CRC_LEN)) {
        heap = flatten(buf);
        if (heap == nullptr)
            return ZPI_EOUT_OF_MEMORY;
        msg = heap;
    }
    const int32_t rc = send_raw(port, msg, buf->total_len);
    if (heap != nullptr)
        di_free(&zpi_mem_mgmt, heap);
    return rc;
}

int32_t zpi_recv_msg(zpi_port* port, msgbuf* buf)
{
    drop_heap_answer(buf);
    uint8_t* area = buf->recv_area;
    uint32_t len = 0;
    const int32_t rc = recv_raw(port, &area, MSGBUF_RECV_AREA, &len);
    if (rc != ZPI_MSG_OK)
        return rc;
    return adopt_answer(buf, area, len);
}

int32_t zpi_send_msg_rio(zpi_port* port, msgbuf* buf)
{
    int32_t rc;
    for (;;) {
        rc = comm_msg_send_rio(nullptr, &port->port, buf->first.data, buf->first.used,
                               buf->second, buf->second_len);
        if (rc != COMM_ERR_NET || zpi_mdl_get_tcp_detect() != 1 || !zpi_need_comm_again(port, 1))
            break;
        zpi_add_port_tcp_detect(port);
    }
    os_interlock_set(&port->detect_wait_cnt, 0);
    return client_code(rc);
}

int32_t zpi_msg(zpi_con* con, msgbuf* buf)
{
    if (!zpi_deal_sync_tsks(con))
        return ZPI_ERW_INCONSISTENT;
    lock(con);
    stamp(con, buf);
    if (const int32_t rc = prepare_on_session(con, buf); rc < 0)
        return rc;
    return zpi_msg_inner(con, buf, 1);
}

int32_t zpi_msg_without_rw_switch(zpi_con* con, msgbuf* buf)
{
    lock(con);
    if (buf->svr_index == -1 || buf->login_gen == 0)
        stamp(con, buf);
    return zpi_msg_inner(con, buf, 0);
}

int32_t zpi_msg_inner(zpi_con* con, msgbuf* buf, int32_t allow_rw)
{
    Exchange ex{ZPI_MSG_OK, false};
    for (;;) {
        int32_t rc = before_send(con, buf, &ex);
        if (rc != ZPI_MSG_OK)
            return rc;
        rc = transfer(con, buf);
        if (rc != ZPI_MSG_OK)
            return transfer_failed(con, rc);
        bool again = false;
        rc = after_receive(con, buf, allow_rw, &ex, &again);
        if (!again)
            return rc;
    }
}

int32_t zpi_async_msg_send(zpi_stmt* stmt, zpi_con* con, msgbuf* buf, int32_t op)
{
    if (!zpi_deal_sync_tsks(con))
        return ZPI_ERW_INCONSISTENT;
    lock(con);
    if (con->async_pending) {
        unlock(con);
        return ZPI_EASYNC_PENDING;
    }
    stamp(con, buf);
    Exchange ex{ZPI_MSG_OK, false};
    return async_send_phase(stmt, con, buf, op, &ex);
}

int32_t zpi_async_msg_recv(zpi_stmt* stmt, zpi_con* con, msgbuf* buf, int32_t allow_rw)
{
    lock(con);
    zpi_port* port = port_of(con, buf->svr_index);
    if (con->async_pending && port != nullptr &&
        viosocket_poll(&port->port.vio, 0, 0) == COMM_POLL_TIMED_OUT) {
        unlock(con);
        return ZPI_MSG_OK;
    }
    Exchange ex{ZPI_MSG_OK, false};
    for (;;) {
        int32_t rc = port != nullptr ? zpi_recv_msg(port, buf) : ZPI_ENET;
        con->async_pending = 0;
        stmt->async_op = ZPI_ASYNC_NONE;
        stmt->async_buf = nullptr;
        if (rc != ZPI_MSG_OK)
            return transfer_failed(con, rc);
        bool again = false;
        rc = after_receive(con, buf, allow_rw, &ex, &again);
        if (!again)
            return rc;
        rc = async_send_phase(stmt, con, buf, ZPI_ASYNC_NONE, &ex);
        if (rc != ZPI_MSG_OK)
            return rc;
        lock(con);
        port = port_of(con, buf->svr_index);
    }
}

int32_t zpi_msg_without_switch(zpi_con* con, msgbuf* buf, int32_t which)
{
    const bool took = !con->switch_lock_held;
    if (took)
        lock(con);
    buf->svr_index = which;
    buf->login_gen = con->login_gen;
    msg_put_u32(buf->send_area + MSG_HDR_STMT_ID, static_cast<uint32_t>(stmt_id_on(buf, which)));
    int32_t rc = transfer(con, buf);
    if (rc != ZPI_MSG_OK) {
        if (rc == ZPI_ENET && which == ZPI_SVR_PRIMARY)
            con->alive = 0;
    } else {
        rc = zpi_msg_validate(msg_hdr_cmd(buf->send_area), buf, con);
        if (rc != ZPI_MSG_VALID) {
            con->trx_clean = 1;
            con->alive = 0;
        } else {
            rc = ZPI_MSG_OK;
        }
    }
    if (took)
        unlock(con);
    return rc;
}

int32_t zpi_msg_direct(zpi_con* con, uint8_t* message, uint32_t length, uint8_t** recv,
                       uint32_t* recv_len)
{
    lock(con);
    if (!con->alive) {
        unlock(con);
        return ZPI_ENOT_OPEN;
    }
    zpi_port* port = port_of(con, ZPI_SVR_PRIMARY);
    int32_t rc = port != nullptr ? send_raw(port, message, length) : ZPI_ENET;
    if (rc == ZPI_MSG_OK)
        rc = recv_raw(port, recv, *recv_len, recv_len);
    if (rc != ZPI_MSG_OK)
        return transfer_failed(con, rc);
    if (!con->autocommit)
        con->trx_clean = 0;
    unlock(con);

    const uint8_t* ans = *recv;
    const uint16_t kind = msg_hdr_cmd(ans);
    if (kind != MSG_ANS_STARTUP_OK && kind != MSG_ANS_LOGIN_OK && may_need_switch(con, ans)) {
        // The switch test reads a buffer; the fast loader's answer is lent
        // to one only when the test has something to read.
        auto* view = static_cast<msgbuf*>(
            di_malloc(&zpi_mem_mgmt, sizeof(msgbuf), __FILE__, __LINE__));
        if (view == nullptr)
            return ZPI_EOUT_OF_MEMORY;
        msgbuf_init(view, MSGBUF_ORIGIN_SPARE);
        view->recv = *recv;
        view->recv_len = *recv_len;
        lock(con);
        const bool failover = zpi_stat_need_swich(con, ZPI_SVR_PRIMARY, view) != 0;
        if (failover) {
            begin_failover(con);
            con->alive = 0;
        }
        unlock(con);
        di_free(&zpi_mem_mgmt, view);
        if (failover)
            return run_failover(con);
    }
    if (msg_hdr_rcode(ans) == kCodeRedirect) {
        zpi_disconn(con);
        return ZPI_ENET;
    }
    return ZPI_MSG_OK;
}

void zpi_add_one_sync_tsk(zpi_con* con, uint64_t kind, uint8_t svr_index, int64_t login_gen,
                          const char* text)
{
    const size_t len = text != nullptr ? strlen(text) : 0;
    auto* task = static_cast<zpi_sync_tsk*>(di_malloc(
        &zpi_mem_mgmt, sizeof(zpi_sync_tsk) + sizeof(zpi_sync_tsk_data) + len + 1, __FILE__,
        __LINE__));
    if (task == nullptr)
        return;
    auto* data = reinterpret_cast<zpi_sync_tsk_data*>(task + 1);
    memset(data, 0, sizeof *data);
    data->svr_index = svr_index;
    data->login_gen = login_gen;
    data->text = reinterpret_cast<char*>(data + 1);
    if (len != 0)
        memcpy(data->text, text, len);
    data->text[len] = '\0';
    task->data = data;
    task->kind = kind;
    task->next = nullptr;

    os_mutex2_enter(&con->list_mutex);
    task->prev = con->task_last;
    if (con->task_last != nullptr)
        con->task_last->next = task;
    else
        con->task_first = task;
    con->task_last = task;
    con->n_tasks++;
    os_mutex2_exit(&con->list_mutex);
}

int32_t zpi_deal_sync_tsks(zpi_con* con)
{
    // The thread id costs a system call; an exchange with no task queued,
    // the usual case, does without it.
    int32_t self = ZPI_CON_NO_TASK_OWNER;
    os_mutex2_enter(&con->list_mutex);
    for (;;) {
        if (con->task_first == nullptr) {
            os_mutex2_exit(&con->list_mutex);
            return 1;
        }
        if (self == ZPI_CON_NO_TASK_OWNER)
            self = os_thread_self_id();
        if (con->task_owner == self) {
            os_mutex2_exit(&con->list_mutex);
            return 1;
        }
        if (con->task_owner == ZPI_CON_NO_TASK_OWNER)
            break;
        os_mutex2_exit(&con->list_mutex);
        os_event2_wait(&con->task_event);
        os_mutex2_enter(&con->list_mutex);
    }
    zpi_sync_tsk* first = con->task_first;
    zpi_sync_tsk* last = con->task_last;
    uint32_t n = con->n_tasks;
    con->task_first = nullptr;
    con->task_last = nullptr;
    con->n_tasks = 0;
    con->task_owner = self;
    os_event2_reset(&con->task_event);
    os_mutex2_exit(&con->list_mutex);

    // Tasks of an earlier session are dropped: the server that would have
    // replayed them is gone with its state; so is a task for a standby that
    // no longer runs. The others replay on a statement of their own, taken
    // at the first; without one the tasks wait and the exchange is refused
    // until both sessions agree. A replay that fails is freed as well, so
    // that one refusal does not hold the connection for good.
    zhstmt tmp = nullptr;
    int32_t ok = 1;
    while (first != nullptr) {
        zpi_sync_tsk* task = first;
        const bool target_up = task->data->svr_index != ZPI_SVR_STANDBY || con->standby_active == 1;
        const bool due = static_cast<uint64_t>(task->data->login_gen) == con->login_gen && target_up;
        // The allocation starts from a cleared connection area, so clearing
        // it again drops the failed allocation's record alone.
        if (due && tmp == nullptr && zpi_alloc_stmt_inner(con, &tmp) != ZSQL_SUCCESS) {
            zpi_con_diag_clear(con);
            tmp = nullptr;
            ok = 0;
            break;
        }
        first = task->next;
        if (first != nullptr)
            first->prev = nullptr;
        else
            last = nullptr;
        n--;
        const int32_t answered_by =
            task->data->svr_index == ZPI_SVR_STANDBY ? ZPI_SVR_PRIMARY : ZPI_SVR_STANDBY;
        const bool failed = due && zpi_syn_rw_sql_text(static_cast<zpi_stmt*>(tmp), task->data->text,
                                                       answered_by, task->data->login_gen, 1) != 0;
        free_task(task);
        if (failed) {
            ok = 0;
            break;
        }
    }
    if (tmp != nullptr)
        zpi_free_stmt_inner(tmp, 0);

    os_mutex2_enter(&con->list_mutex);
    put_back(con, first, last, n);
    con->task_owner = ZPI_CON_NO_TASK_OWNER;
    os_event2_set(&con->task_event);
    os_mutex2_exit(&con->list_mutex);
    return ok;
}

void zpi_destroy_all_sync_tsk(zpi_con* con)
{
    os_mutex2_enter(&con->list_mutex);
    zpi_sync_tsk* task = con->task_first;
    con->task_first = nullptr;
    con->task_last = nullptr;
    con->n_tasks = 0;
    os_mutex2_exit(&con->list_mutex);
    while (task != nullptr) {
        zpi_sync_tsk* next = task->next;
        free_task(task);
        task = next;
    }
}

}  // extern "C"
