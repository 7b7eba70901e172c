/* The TCP-detect thread and its registry: the server table of the module
   record, the waiting list of each server, the registration that the
   exchange code makes when a send or receive timed out, and the start at
   the first environment and the stop at shut-down. */
#include "client/zpi_tcp_detect.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "base/checksum.h"
#include "base/hash_rule.h"
#include "client/api_trace.h"
#include "client/mem_mgmt.h"
#include "common/hash_table.h"
#include "net/comm_port.h"
#include "os/event.h"
#include "os/interlock.h"
#include "os/mutex.h"
#include "os/thread.h"
#include "scalar/cur_time.h"

namespace {

/* Sleep between two looks at the state while starting or stopping. */
constexpr uint32_t kStateLookMs = 10;
/* "%s:%d" of a host and a port number. */
constexpr size_t kKeySize = ZPI_IP_HOST_SIZE + 8;

/* The state and the process id are read by threads that do not hold the
   registry mutex (the exchange code, the starting and stopping threads). */
uint8_t state_of(const zpi_tcp_detect_info* info)
{
    return __atomic_load_n(&info->state, __ATOMIC_ACQUIRE);
}

void set_state(zpi_tcp_detect_info* info, uint8_t state)
{
    __atomic_store_n(&info->state, state, __ATOMIC_RELEASE);
}

int32_t pid_of(const zpi_tcp_detect_info* info)
{
    return __atomic_load_n(&info->pid, __ATOMIC_ACQUIRE);
}

void set_pid(zpi_tcp_detect_info* info, int32_t pid)
{
    __atomic_store_n(&info->pid, pid, __ATOMIC_RELEASE);
}

bool own_process(const zpi_tcp_detect_info* info) { return pid_of(info) == getpid(); }

/* The host as a server entry holds it: the port's text cut to the entry's
   size, so that the same port always finds the same entry. */
void entry_host(const comm_port* port, char* host)
{
    const size_t n = strnlen(port->server_name, ZPI_IP_HOST_SIZE - 1);
    memcpy(host, port->server_name, n);
    host[n] = '\0';
}

/* Hosts match ignoring case, so the key is folded in one case: hosts that
   match always share a bucket. */
uint32_t server_bucket(const char* host, uint16_t port_no)
{
    char key[kKeySize];
    const int n = snprintf(key, sizeof key, "%s:%d", host, static_cast<int>(port_no));
    const uint32_t len = n < 0 ? 0 : static_cast<uint32_t>(n);
    for (uint32_t i = 0; i < len; i++)
        key[i] = static_cast<char>(tolower(static_cast<unsigned char>(key[i])));
    return zq_hash_cell_of(utl_hash_get_bkdr_fold(key, len), ZPI_TCP_DETECT_BUCKETS);
}

/* The caller holds the registry mutex. */
zpi_tcp_detect_svr* find_server(zpi_tcp_detect_info* info, const char* host, uint16_t port_no,
                                uint32_t bucket)
{
    auto* s = static_cast<zpi_tcp_detect_svr*>(info->hash->cells[bucket].head);
    for (; s != nullptr; s = s->hash_next)
        if (s->port == port_no && strcasecmp(s->host, host) == 0)
            return s;
    return nullptr;
}

/* The caller holds the registry mutex. */
void add_server(zpi_tcp_detect_info* info, zpi_tcp_detect_svr* s, uint32_t bucket)
{
    s->next = nullptr;
    s->prev = info->last;
    (info->last != nullptr ? info->last->next : info->first) = s;
    info->last = s;
    info->count++;
    zq_hash_cell& cell = info->hash->cells[bucket];
    s->hash_next = static_cast<zpi_tcp_detect_svr*>(cell.head);
    cell.head = s;
}

zpi_tcp_detect_svr* new_server(const char* host, uint16_t port_no)
{
    auto* s = static_cast<zpi_tcp_detect_svr*>(
        di_malloc(&zpi_mem_mgmt, sizeof(zpi_tcp_detect_svr), __FILE__, __LINE__));
    if (s == nullptr)
        return nullptr;
    memset(s, 0, sizeof *s);
    memcpy(s->host, host, ZPI_IP_HOST_SIZE);
    s->port = port_no;
    return s;
}

/* The server entry of the port, added when missing; NULL without memory.
   The caller holds the registry mutex; the allocation is made without it
   and the table searched again, as another thread may have added the
   server meanwhile. */
zpi_tcp_detect_svr* server_of(zpi_tcp_detect_info* info, const char* host, uint16_t port_no)
{
    const uint32_t bucket = server_bucket(host, port_no);
    zpi_tcp_detect_svr* s = find_server(info, host, port_no, bucket);
    if (s != nullptr)
        return s;
    os_mutex2_exit(&info->mutex);
    zpi_tcp_detect_svr* made = new_server(host, port_no);
    os_mutex2_enter(&info->mutex);
    if (made == nullptr)
        return nullptr;
    s = find_server(info, host, port_no, bucket);
    if (s != nullptr) {
        di_free(&zpi_mem_mgmt, made);
        return s;
    }
    add_server(info, made, bucket);
    return made;
}

void append_port(zpi_tcp_detect_svr* s, zpi_port* p)
{
    p->detect_next = nullptr;
    p->detect_prev = s->last;
    (s->last != nullptr ? s->last->detect_next : s->first) = p;
    s->last = p;
    s->n_ports++;
}

/* 1 when the server takes a new connection within the probe time-out. */
int32_t probe(const zpi_tcp_detect_svr* s)
{
    comm_port port;
    comm_port_init(&port);
    port.connect_timeout = ZPI_TCP_DETECT_PROBE_MS;
    const int32_t ok = comm_server_connect_port(nullptr, &port, s->host, s->port);
    if (ok != 0)
        comm_server_disconnect_port(&port);
    comm_port_deinit(nullptr, &port);
    return ok != 0 ? 1 : 0;
}

/* A port's link is read before its flag is cleared: from then on its
   connection may register it again or free it. The transport marks the
   port closed before its descriptor goes, so an exchange that wakes up on
   the disconnect sees a closed port and does not retry on a descriptor
   that may already belong to another connection. */
void release_ports(const zpi_tcp_detect_svr* s, zpi_port* first, int32_t status,
                   uint32_t detect_timeout)
{
    zpi_port* next = nullptr;
    for (zpi_port* p = first; p != nullptr; p = next) {
        next = p->detect_next;
        const bool waited_too_often =
            detect_timeout != 0 && os_interlock_read(&p->detect_wait_cnt) > (detect_timeout >> 3);
        if (status == 0 || waited_too_often) {
            if (zpi_trace_is_on())
                zpi_trace("zpi_tcp_detect_thread close zpi port(%p) connect to [%s:%d]",
                          static_cast<void*>(p), s->host, static_cast<int>(s->port));
            comm_server_disconnect_port(&p->port);
        }
        os_interlock_write(&p->detect_reg, 0);
    }
}

void check_servers(zpi_tcp_detect_info* info, uint32_t detect_timeout)
{
    const int64_t now = zq_local_time();
    zpi_tcp_detect_svr* s = nullptr;
    for (;;) {
        uint32_t count = 0;
        zpi_port* first = nullptr;
        zpi_port* last = nullptr;
        zpi_tcp_detect_get_port(info, &s, &count, &first, &last);
        if (s == nullptr)
            return;
        int32_t status = 1;
        // Only this thread writes the probe time.
        if (s->probe_time == 0 || now - s->probe_time > ZPI_TCP_DETECT_PROBE_AGE) {
            status = probe(s);
            s->probe_time = status == 1 ? now : 0;
        }
        if (zpi_trace_is_on())
            zpi_trace("zpi_tcp_detect_thread check server[%s:%d] status(%d)", s->host,
                      static_cast<int>(s->port), status);
        release_ports(s, first, status, detect_timeout);
    }
}

void free_servers(zpi_tcp_detect_info* info)
{
    zpi_tcp_detect_svr* next = nullptr;
    for (zpi_tcp_detect_svr* s = info->first; s != nullptr; s = next) {
        next = s->next;
        di_free(&zpi_mem_mgmt, s);
    }
    info->first = nullptr;
    info->last = nullptr;
    info->count = 0;
    if (info->hash != nullptr)
        di_free(&zpi_mem_mgmt, info->hash);
    info->hash = nullptr;
}

} // namespace

extern "C" {

void zpi_create_tcp_detect_thread(void)
{
    zpi_tcp_detect_info* info = zpi_mdl_get_tcp_detect_info();
    if (zpi_mdl_get_tcp_detect() != 1 || state_of(info) != ZPI_TCP_DETECT_STOPPED)
        return;
    set_pid(info, -1);
    info->first = nullptr;
    info->last = nullptr;
    info->count = 0;
    void* block = di_malloc(&zpi_mem_mgmt,
                            uint64_t{ZPI_TCP_DETECT_BUCKETS} * sizeof(zq_hash_cell) +
                                ZQ_HASH_BLOCK_EXTRA,
                            __FILE__, __LINE__);
    if (block == nullptr)
        return;
    // The table lies at the start of its block, which is freed as one.
    info->hash = hash_create_with_space(block, ZPI_TCP_DETECT_BUCKETS);
    di_create_mutex(&zpi_mem_mgmt, &info->mutex, __FILE__, __LINE__);
    os_event2_create(&info->event);
    os_event2_reset(&info->event);
    os_thread_create(zpi_tcp_detect_thread, nullptr, nullptr, "zpi_tcp_detect_thread");
    while (state_of(info) != ZPI_TCP_DETECT_RUNNING)
        os_thread_sleep(kStateLookMs);
}

void* zpi_tcp_detect_thread(void* argument)
{
    (void)argument;
    zpi_tcp_detect_info* info = zpi_mdl_get_tcp_detect_info();
    os_thread_vtab_reg_ex(nullptr, nullptr, 0, "zpi_tcp_detect_thread", "TCP detection",
                          THRD_NO_SESSION, __FILE__, __LINE__);
    set_pid(info, getpid());
    set_state(info, ZPI_TCP_DETECT_RUNNING);
    const uint32_t detect_timeout = zpi_mdl_get_detect_timeout();
    // The state is looked at after each wait and after each round, so that
    // a stop whose wake-up was reset by a round is seen without a wait.
    while (state_of(info) != ZPI_TCP_DETECT_STOPPING) {
        const int32_t woken = os_event2_wait_timeout(&info->event, ZPI_TCP_DETECT_WAIT_MS);
        if (woken == 0 || state_of(info) == ZPI_TCP_DETECT_STOPPING)
            continue;
        os_event2_reset(&info->event);
        check_servers(info, detect_timeout);
    }
    os_thread_info_remove();
    // The stopping thread frees the event and the mutex once it sees this.
    set_state(info, ZPI_TCP_DETECT_STOPPED);
    return nullptr;
}

void zpi_add_port_tcp_detect(zpi_port* port)
{
    port->port.err_no = 0;
    zpi_tcp_detect_info* info = zpi_mdl_get_tcp_detect_info();
    if (zpi_mdl_get_tcp_detect() != 1 || state_of(info) != ZPI_TCP_DETECT_RUNNING ||
        !own_process(info))
        return;
    if (os_interlock_read(&port->detect_reg) == 1) {
        os_interlock_inc(&port->detect_wait_cnt);
        return;
    }
    char host[ZPI_IP_HOST_SIZE];
    entry_host(&port->port, host);
    os_mutex2_enter(&info->mutex);
    zpi_tcp_detect_svr* s = server_of(info, host, port->port.server_port);
    if (s == nullptr) {
        os_mutex2_exit(&info->mutex);
        return;
    }
    // The flag is taken under the mutex, so that a port is never put in a
    // list twice even when two threads register it at once.
    os_interlock_inc(&port->detect_wait_cnt);
    if (os_interlock_bool_compare_and_swap(&port->detect_reg, 0, 1) == 0) {
        os_mutex2_exit(&info->mutex);
        return;
    }
    append_port(s, port);
    os_mutex2_exit(&info->mutex);
    if (zpi_trace_is_on())
        zpi_trace("zpi_add_port_tcp_detect add zpi port(%p) connect to [%s:%d]",
                  static_cast<void*>(port), host, static_cast<int>(port->port.server_port));
    os_event2_set(&info->event);
}

void zpi_tcp_detect_get_port(zpi_tcp_detect_info* info, zpi_tcp_detect_svr** cursor,
                             uint32_t* count, zpi_port** first, zpi_port** last)
{
    os_mutex2_enter(&info->mutex);
    zpi_tcp_detect_svr* s = *cursor != nullptr ? (*cursor)->next : info->first;
    while (s != nullptr && s->n_ports == 0)
        s = s->next;
    if (s != nullptr) {
        *count = s->n_ports;
        *first = s->first;
        *last = s->last;
        s->n_ports = 0;
        s->first = nullptr;
        s->last = nullptr;
    }
    *cursor = s;
    os_mutex2_exit(&info->mutex);
}

/* Whether a thread runs is told by the state alone, not by the setting:
   a thread started before the setting changed is still stopped. */
void zpi_destroy_tcp_detect_thread(void)
{
    zpi_tcp_detect_info* info = zpi_mdl_get_tcp_detect_info();
    if (state_of(info) == ZPI_TCP_DETECT_STOPPED)
        return;
    const bool own = own_process(info);
    if (own) {
        set_state(info, ZPI_TCP_DETECT_STOPPING);
        os_event2_set(&info->event);
        while (state_of(info) != ZPI_TCP_DETECT_STOPPED)
            os_thread_sleep(kStateLookMs);
    }
    free_servers(info);
    if (own) {
        di_free_mutex(&zpi_mem_mgmt, &info->mutex);
        os_event2_free(&info->event);
    }
    set_pid(info, -1);
    set_state(info, ZPI_TCP_DETECT_STOPPED);
}

int32_t zpi_need_comm_again(zpi_port* port, uint16_t direction)
{
    const comm_port& p = port->port;
    if (p.err_no != ETIMEDOUT || zq_vio_type(&p.vio) == COMM_VIO_CLOSED)
        return 0;
    if (direction == 0)
        return p.recv_timeout != 0 ? 1 : 0;
    if (direction == 1)
        return p.send_timeout != 0 ? 1 : 0;
    return 0;
}

} // extern "C"
