/* The connection side of the transport: a client port per server session,
   made for the connection's protocol and released only after the TCP-detect
   thread has let it go; the reset of the read-write run state before a new
   server is tried; the pool limits; and the application and host names that
   the login reports. */
#include "client/zpi_port.h"

#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include "base/sys_calls.h"
#include "client/mem_mgmt.h"
#include "net/comm_psess.h"
#include "net/vioudp.h"
#include "os/interlock.h"
#include "os/pipe_proc.h"
#include "os/thread.h"

namespace {

constexpr int32_t kOperationNotSupported = -70044;

/* Releases the transport state of a port that the detect thread no longer
   holds. */
void release_port(zpi_con* con, zpi_port* port)
{
    zpi_port_wait_detect(port);
    comm_port_deinit(nullptr, &port->port);
    comm_port_free_psess(&port->port, con->conf.shake_crypto);
}

/* Copies text into buffer (at most length bytes with the NUL) without the
   line ends that trail it. */
void copy_name(char* buffer, uint32_t length, const char* text, size_t n)
{
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r'))
        n--;
    if (n > length - 1)
        n = length - 1;
    memcpy(buffer, text, n);
    buffer[n] = '\0';
}

/* The kernel's short name of this process, or false. */
bool read_comm(char* buffer, uint32_t length)
{
    char path[PATH_MAX];
    if (ziz_root_path("/proc/self/comm", path, sizeof path) != 1)
        return false;
    int fd = ziz_sys.open(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    char text[1024];
    ssize_t n = ziz_sys.read(fd, text, sizeof text - 1);
    ziz_sys.close(fd);
    if (n <= 0)
        return false;
    copy_name(buffer, length, text, (size_t)n);
    return true;
}

}  // namespace

void zpi_port_wait_detect(zpi_port* port)
{
    while (os_interlock_read(&port->detect_reg) != 0)
        os_thread_sleep(1);
}

int32_t zpi_init_comm_port_low(zpi_port* port, zpi_con* con)
{
    switch (con->protocol_type) {
    case ZPI_PROTOCOL_TCP:
        comm_port_init_with_ack_timeout(&port->port, (uint32_t)con->conf.tcp_ack_timeout);
        return 0;
    case ZPI_PROTOCOL_IPC:
        comm_port_init_low(&port->port, COMM_VIO_IPC);
        // A client only detaches: the server's objects stay the server's.
        port->port.ipc.kind = COMM_IPC_KIND_CLIENT;
        return 0;
    case ZPI_PROTOCOL_RDMA:
        comm_port_init_low(&port->port, COMM_VIO_RDMA);
        return 0;
    case ZPI_PROTOCOL_UNIX:
        comm_port_init_low(&port->port, COMM_VIO_UNIX);
        return 0;
    case ZPI_PROTOCOL_UDP:
        comm_port_init_low(&port->port, COMM_VIO_UDP);
        if (vioudp_udp_create(nullptr, &port->port.vio, zpi_mdl_get_udp_sys(), zpi_mdl_get_udp_trace_mode(),
                              static_cast<uint8_t>(con->udp_mode), static_cast<uint8_t>(zpi_mdl_get_udp_max_idle()),
                              static_cast<uint8_t>(zpi_mdl_get_udp_btu_count())) == nullptr)
            return kOperationNotSupported;
        return 0;
    default:
        return kOperationNotSupported;
    }
}

int32_t zpi_init_comm_port(zpi_con* con)
{
    zpi_con_svr* svr = os_interlock_read(&con->svr_index) == ZPI_SVR_PRIMARY ? con->primary
                                                                             : con->standby;
    if (svr == nullptr)
        return 1;
    svr->port = nullptr;
    auto* port = static_cast<zpi_port*>(di_malloc(&zpi_mem_mgmt, sizeof(zpi_port), __FILE__,
                                                  __LINE__));
    if (port == nullptr)
        return 1;
    os_interlock_set(&port->detect_wait_cnt, 0);
    os_interlock_set(&port->detect_reg, 0);
    port->detect_prev = nullptr;
    port->detect_next = nullptr;
    if (zpi_init_comm_port_low(port, con) != 0) {
        di_free(&zpi_mem_mgmt, port);
        return 1;
    }
    svr->port = port;
    return 1;
}

void zpi_deinit_comm_port(zpi_con* con, zpi_con_svr* svr)
{
    zpi_port* port = svr->port;
    if (port == nullptr)
        return;
    release_port(con, port);
    di_free(&zpi_mem_mgmt, port);
    svr->port = nullptr;
}

void zpi_close_standby(zpi_con* con)
{
    zpi_con_svr* standby = con->standby;
    if (standby == nullptr)
        return;
    if (standby->port != nullptr) {
        comm_server_disconnect_port(&standby->port->port);
        zpi_deinit_comm_port(con, standby);
    }
    zpi_con_svr_free(standby);
    con->standby = nullptr;
}

void zpi_clear_con_port(zpi_con* con)
{
    zpi_con_svr* primary = con->primary;
    if (primary != nullptr && primary->port != nullptr) {
        zpi_port* port = primary->port;
        comm_server_disconnect_port(&port->port);
        release_port(con, port);
        if (zpi_init_comm_port_low(port, con) != 0) {
            di_free(&zpi_mem_mgmt, port);
            primary->port = nullptr;
        }
    }
    zpi_close_standby(con);
    zpi_clear_rw_run_info(con);
}

void zpi_clear_rw_run_info(zpi_con* con)
{
    con->primary_share = ZPI_CON_PRIMARY_SHARE;
    con->standby_active = 0;
    os_interlock_set(&con->svr_index, ZPI_SVR_PRIMARY);
    con->standby_host[0] = '\0';
    con->standby_port = ZPI_NO_PORT;
    con->standby = nullptr;
    con->primary_pinned = 0;
    con->primary_trx_cnt = 0;
    con->standby_trx_cnt = 0;
    con->task_owner = ZPI_CON_NO_TASK_OWNER;
}

int32_t zpi_stmt_pool_is_empty(zpi_con* con) { return con->pooled_stmts.count == 0 ? 1 : 0; }

int32_t zpi_stmt_pool_is_full(zpi_con* con)
{
    if (!con->stmt_pool_on)
        return 1;
    return con->pooled_stmts.count >= ZPI_STMT_POOL_MAX ? 1 : 0;
}

int32_t zpi_con_pool_is_empty(zpi_env* env) { return env->pooled_cons.count == 0 ? 1 : 0; }

int32_t zpi_con_pool_is_full(zpi_env* env)
{
    return env->pooled_cons.count >= ZPI_CON_POOL_MAX ? 1 : 0;
}

int32_t zpi_svr_stat_mode_chk(int32_t state, int32_t mode)
{
    int32_t base;
    switch (state) {
    case 5: base = 1; break;
    case 3: base = 4; break;
    case 4: base = 7; break;
    default: return 0;
    }
    if (mode == 1)
        return base;
    if (mode == 2)
        return base + 1;
    return base + 2;
}

int32_t zpi_get_app_name(char* buffer, uint32_t length)
{
    if (buffer == nullptr || length == 0)
        return 1;
    char name[OS_PRCS_NAME_SIZE];
    if (os_prcs_get_name(getpid(), name, 0) == 0) {
        copy_name(buffer, length, name, strlen(name));
        return 1;
    }
    if (!read_comm(buffer, length))
        buffer[0] = '\0';
    return 1;
}

int32_t zpi_get_host_name(char* buffer, uint32_t length)
{
    if (buffer == nullptr || length == 0)
        return 1;
    memset(buffer, 0, length);
    /* The last byte stays 0: a name cut to fit has no NUL of its own. */
    (void)ziz_sys.gethostname(buffer, length - 1);
    return 1;
}
