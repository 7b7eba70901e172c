/* Failover and redirect. An answer may tell that the session must move: the
   server's role changed, it names a server to switch to, or (-613) it
   names another server of the list. Credentials go only to servers of the
   connection's own list: a target outside it is treated as no target. */
#include "client/zpi_failover.h"

#include <strings.h>
#include <string.h>
#include <time.h>

#include "base/sys_calls.h"
#include "client/client_local.h"
#include "client/module.h"
#include "client/zpi_login.h"
#include "client/zpi_svr_list.h"
#include "client/zpi_msg.h"
#include "os/mutex.h"
#include "protocol/msg_err.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_stmt_alloc.h"
#include "protocol/msg_data_pieces.h"
#include "client/zpi_stmt.h"

namespace {

using ziz_client::kCodeRedirect;

/* Answer header fields of the switch test. */
constexpr uint32_t kAnsSvrMode = 14;
constexpr uint32_t kAnsOptOff = 16;
constexpr int32_t kCodeNoServer = -6001;
constexpr char kSwitchWord[] = "SWITCH";

const zpi_ip_info* list_entry(const zpi_con* con, uint32_t index)
{
    const zpi_ip_set& s = con->svr_lst.servers;
    return index < s.count ? &s.ips[index] : nullptr;
}

/* The entry of the connection's list with this host and port, or none. */
const zpi_ip_info* listed(const zpi_con* con, const char* host, size_t host_len, uint16_t port)
{
    const zpi_ip_set& s = con->svr_lst.servers;
    for (uint32_t i = 0; i < s.count; ++i) {
        const zpi_ip_info& e = s.ips[i];
        if (e.port == port && strlen(e.host) == host_len &&
            strncasecmp(e.host, host, host_len) == 0)
            return &e;
    }
    return nullptr;
}

/* A decimal number of 1 to 10 digits, nothing else. */
bool parse_number(const char* p, size_t n, uint64_t* out)
{
    if (n == 0 || n > 10)
        return false;
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(p[i] - '0');
    }
    *out = v;
    return true;
}

/* "host:port" of a server of the list (the host before the last colon). */
const zpi_ip_info* listed_host_port(const zpi_con* con, const char* text, size_t len)
{
    const char* colon = nullptr;
    for (size_t i = 0; i < len; ++i)
        if (text[i] == ':')
            colon = text + i;
    if (colon == nullptr)
        return nullptr;
    const size_t host_len = static_cast<size_t>(colon - text);
    uint64_t port = 0;
    if (host_len == 0 || host_len > ZPI_IP_HOST_MAX ||
        !parse_number(colon + 1, len - host_len - 1, &port) || port > 0xFFFF)
        return nullptr;
    return listed(con, text, host_len, static_cast<uint16_t>(port));
}

/* The option block at off: a "SWITCH" text and its target. A block that
   overruns the answer, an over-long target or one outside the list leaves
   the request unrecorded. */
void read_switch_block(zpi_con* con, const uint8_t* ans, uint32_t len, uint32_t off)
{
    if (off < MSG_HDR_SIZE || off > len || len - off < 4)
        return;
    const uint32_t n = msg_get_u32(ans + off);
    if (n >= ZPI_SWITCH_TEXT_SIZE || n > len - off - 4)
        return;
    const char* text = reinterpret_cast<const char*>(ans + off + 4);
    if (n != sizeof kSwitchWord - 1 || strncasecmp(text, kSwitchWord, n) != 0)
        return;
    const uint32_t at = off + 4 + n;
    if (len - at < 4)
        return;
    const uint32_t tn = msg_get_u32(ans + at);
    if (tn > ZPI_CON_SWITCH_TARGET_SIZE - 1 || tn > len - at - 4)
        return;
    const char* target = reinterpret_cast<const char*>(ans + at + 4);
    if (tn != 0 && listed_host_port(con, target, tn) == nullptr)
        return;
    memcpy(con->switch_target, target, tn);
    con->switch_target[tn] = '\0';
    con->switch_requested = 1;
}

/* The server a -613 text names after its last "_": a list index or a
   listed "host:port". */
const zpi_ip_info* redirect_of(const zpi_con* con, const char* text)
{
    const char* under = strrchr(text, '_');
    if (under == nullptr)
        return nullptr;
    const char* tail = under + 1;
    const size_t n = strlen(tail);
    if (memchr(tail, ':', n) != nullptr)
        return listed_host_port(con, tail, n);
    uint64_t index = 0;
    if (!parse_number(tail, n, &index) || index > UINT32_MAX)
        return nullptr;
    return list_entry(con, static_cast<uint32_t>(index));
}

bool is_reconnect_error(const zpi_con* con, int32_t code)
{
    const int32_t* list = con->conf.reconnect_errors;
    for (int32_t i = 0; list != nullptr && i < con->conf.n_reconnect_errors; ++i)
        if (list[i] == code)
            return true;
    return false;
}

void pause_ms(int64_t ms)
{
    if (ms <= 0)
        return;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ms / 1000);
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    ziz_sys.nanosleep(&ts, nullptr);
}

/* Logged in again: a new generation refuses every buffer of the old one.
   Under a redirect the exchange lock is already this thread's. */
void mark_logged_in(zpi_con* con)
{
    if (!con->switch_lock_held) {
        zpi_set_con_login(con);
        return;
    }
    con->logged_in = 1;
    con->alive = 1;
    con->login_gen++;
}

void mark_bad(zpi_con* con, uint32_t index, const zpi_ip_info* server)
{
    zpi_mdl_svc_set_stat(con->svr_lst.name, index, server, 1);
}

int32_t switched(zpi_con* con)
{
    if (con->standby_active)
        zpi_login_standby(con);
    mark_logged_in(con);
    return ZPI_ESWITCH_OK;
}

/* The end of a walk that found no level-0 server: the best one, if any,
   gets the session back; else the connection is dropped. */
int32_t walk_end(zpi_con* con, const zpi_ip_info* best, uint32_t best_index)
{
    if (best != nullptr) {
        zpi_ip_info server = *best;
        char err[ZPI_SWITCH_TEXT_SIZE];
        const int32_t rc = zpi_switch_server(con, err, sizeof err, &server);
        if (rc == ZPI_MSG_OK)
            return switched(con);
        if (rc == ZPI_ENET || rc == ZPI_ESOCKET)
            mark_bad(con, best_index, &server);
    }
    zpi_disconn_low(con);
    return ZPI_ESWITCH_FAIL;
}

uint32_t start_server(const zpi_con* con, uint32_t count)
{
    if (count <= 1)
        return 0;
    const int32_t sel = con->conf.ep_selector;
    if (sel == 0)
        return static_cast<uint32_t>(zpi_mdl_get_svc_ip_seed()) % count;
    const uint32_t at = static_cast<uint32_t>(sel - 1);
    return at >= count ? at % count : at;
}

}  // namespace

extern "C" {

/* A new server statement on the primary for a statement of the old
   session, with its cursor name made or sent again: 70000 or a negative
   code. A refused name frees the new server statement again. */
int32_t zpi_rebuild_stmt_low(zpi_con* con, zpi_stmt* stmt, msgbuf* buf)
{
    int32_t rc = zpi_req_alloc_stmt(buf);
    if (rc == 0)
        rc = zpi_msg_without_switch(con, buf, ZPI_SVR_PRIMARY);
    if (rc < 0)
        return rc;
    char text[MSG_ALLOC_STMT_TEXT_SIZE];
    rc = zpi_resp_alloc_stmt(stmt, buf, text);
    if (rc < 0)
        return rc;
    if (zpi_stmt_cursor_name_is_default(stmt)) {
        zpi_create_default_cursorname(stmt);
        return ZPI_MSG_OK;
    }
    rc = zpi_req_set_cur_name(buf, stmt, stmt->cursor_name,
                              static_cast<uint32_t>(strlen(stmt->cursor_name)), 0);
    if (rc == 0)
        rc = zpi_msg_without_switch(con, buf, ZPI_SVR_PRIMARY);
    if (rc >= 0)
        rc = msg_hdr_rcode(buf->recv) < 0 ? msg_hdr_rcode(buf->recv) : ZPI_MSG_OK;
    if (rc >= 0 || rc == ZPI_ENET)
        return rc;
    const int32_t freed = zpi_free_svr_stmt_low(con, ZPI_SVR_PRIMARY, stmt, buf, 0);
    return freed == ZPI_ENET ? ZPI_ENET : rc;
}

/* Every statement of the connection gets a server statement on the new
   primary and, when it was prepared on a server, is prepared there again.
   A network failure stops it (-70019); a statement that fails otherwise
   stays invalid. */
int32_t zpi_rebuild_stmt(zpi_con* con)
{
    msgbuf* buf = zpi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return ZPI_EOUT_OF_MEMORY;
    int32_t result = ZPI_MSG_OK;
    os_mutex2_enter(&con->list_mutex);
    for (zpi_stmt* stmt = con->stmts.first; stmt != nullptr; stmt = stmt->next) {
        const int32_t rc = zpi_rebuild_stmt_low(con, stmt, buf);
        if (rc == ZPI_ENET) {
            result = ZPI_ENET;
            break;
        }
        if (rc < 0)
            continue;
        stmt->valid = 1;
        if (zpi_prepare_for_rebuild_stmt(stmt, buf) == ZPI_ENET) {
            result = ZPI_ENET;
            break;
        }
    }
    os_mutex2_exit(&con->list_mutex);
    zpi_release_con_msgbuf(con, buf);
    return result;
}


int32_t zpi_retcode_is_net_error(int32_t code)
{
    return code == ZPI_ENET || code == ZPI_ESWITCH_OK || code == ZPI_ESWITCH_FAIL ? 1 : 0;
}

int32_t zpi_stat_need_swich(zpi_con* con, int32_t svr_index, const msgbuf* buf)
{
    const uint8_t* ans = buf->recv;
    const uint32_t len = buf->recv_len;
    if (len < MSG_HDR_SIZE)
        return 0;
    const uint16_t off = msg_get_u16(ans + kAnsOptOff);
    if (off != 0)
        read_switch_block(con, ans, len, off);

    if (con->standby_active) {
        const zpi_con_svr* svr = svr_index == ZPI_SVR_STANDBY ? con->standby : con->primary;
        const int16_t mode = static_cast<int16_t>(msg_get_u16(ans + kAnsSvrMode));
        if (svr != nullptr && mode != svr->key.svr_mode)
            return 1;
    }

    if (msg_hdr_rcode(ans) == kCodeRedirect && con->conf.auto_reconnect == 1) {
        char text[ZPI_ERR_MSG_BUF];
        zpi_resp_get_err_msg(buf, &con->cnvt_info, text);
        con->redirect_by_err = 1;
        const zpi_ip_info* target = redirect_of(con, text);
        if (target != nullptr) {
            con->redirect_target = *target;
            return 1;
        }
        memset(&con->redirect_target, 0, sizeof con->redirect_target);
    }
    return 0;
}

int32_t zpi_comm_switch(zpi_con* con)
{
    const uint32_t count = con->svr_lst.servers.count;
    const int64_t times = con->conf.switch_times;
    int64_t budget = 0;
    if (count != 0 && times > 0)
        budget = times > INT64_MAX / count ? INT64_MAX : times * count;
    if (budget < 1)
        return walk_end(con, nullptr, 0);

    const bool redirect = con->redirect_by_err != 0;
    uint32_t pos = start_server(con, count);
    zpi_ip_info best{};
    uint32_t best_index = 0;
    uint32_t best_level = ZPI_LOGIN_LEVEL_NONE;
    char err[ZPI_SWITCH_TEXT_SIZE];
    for (int64_t attempts = 0;;) {
        const zpi_ip_info server = redirect ? con->redirect_target : *list_entry(con, pos);
        const int32_t rc = zpi_switch_server(con, err, sizeof err, &server);
        if (rc == ZPI_MSG_OK) {
            const zpi_key_info& key = con->primary->key;
            const uint32_t level =
                zpi_adjust_switch_level(con->conf.login_mode, key.svr_mode, key.svr_stat,
                                        key.svr_lag);
            if (level == 0)
                return switched(con);
            if (level != ZPI_LOGIN_LEVEL_NONE &&
                (best_level == ZPI_LOGIN_LEVEL_NONE || level <= best_level)) {
                best = server;
                best_index = pos;
                best_level = level;
                if (level < 3 || redirect)
                    return walk_end(con, &best, best_index);
            } else if (redirect) {
                return walk_end(con, best_level != ZPI_LOGIN_LEVEL_NONE ? &best : nullptr,
                                best_index);
            }
        } else if (rc == ZPI_ENET || rc == ZPI_ESOCKET) {
            mark_bad(con, pos, &server);
        } else if (rc != kCodeNoServer && !is_reconnect_error(con, rc)) {
            return walk_end(con, best_level != ZPI_LOGIN_LEVEL_NONE ? &best : nullptr,
                            best_index);
        }
        ++attempts;
        if (attempts >= budget)
            return walk_end(con, best_level != ZPI_LOGIN_LEVEL_NONE ? &best : nullptr,
                            best_index);
        pos = (pos + 1) % count;
        if (attempts % count == 0)
            pause_ms(con->conf.switch_interval);
    }
}

int32_t zpi_redirect_con_if_necessary(zpi_con* con)
{
    if (!con->switch_requested)
        return ZPI_MSG_OK;
    con->switch_lock_held = 1;
    con->alive = 0;
    int32_t rc;
    const size_t n = strlen(con->switch_target);
    if (n == 0) {
        if (con->svr_lst.servers.count < 2) {
            zpi_disconn_low(con);
            rc = ZPI_ENET;
        } else {
            rc = zpi_comm_switch(con);
            if (rc == ZPI_ESWITCH_OK)
                rc = ZPI_MSG_SWITCHED;
            if (rc == ZPI_MSG_SWITCHED) {
                const int32_t rebuilt = zpi_rebuild_stmt(con);
                if (rebuilt < 0)
                    rc = rebuilt;
            }
        }
    } else {
        const zpi_ip_info* target = listed_host_port(con, con->switch_target, n);
        rc = ZPI_ENET;
        if (target != nullptr) {
            const zpi_ip_info server = *target;
            char err[ZPI_SWITCH_TEXT_SIZE];
            rc = zpi_switch_server(con, err, sizeof err, &server);
        }
        if (rc == ZPI_MSG_OK) {
            switched(con);
            rc = ZPI_MSG_SWITCHED;
            const int32_t rebuilt = zpi_rebuild_stmt(con);
            if (rebuilt < 0)
                rc = rebuilt;
        } else {
            // A challenge cannot be answered in the middle of a request.
            if (rc >= 0)
                rc = ZPI_ENET;
            zpi_disconn_low(con);
        }
    }
    con->switch_lock_held = 0;
    con->switch_requested = 0;
    con->switch_target[0] = '\0';
    return rc;
}

void zpi_disconn_low(zpi_con* con)
{
    zpi_unable_stmts(con);
    zpi_free_con_svr(con, 1);
}

void zpi_set_port_alive_false(zpi_con* con)
{
    os_shared_mutex_enter(&con->exch_mutex);
    con->alive = 0;
    os_shared_mutex_exit(&con->exch_mutex);
}

void zpi_disconn(zpi_con* con)
{
    zpi_set_port_alive_false(con);
    zpi_disconn_low(con);
}

}  // extern "C"
