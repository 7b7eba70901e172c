/*
 * The RDMA transport (type 5). The connection manager and verbs libraries
 * are opened by name the first time a port connects over RDMA or a host
 * opens an RDMA listener; each block travels as one SEND WITH IMMEDIATE
 * into a ring of pre-posted receive blocks. One thread per process works
 * the connection manager's events of the connects.
 */
#include "net/comm_rdma.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <infiniband/verbs.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <rdma/rdma_cma.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <array>
#include <cstddef>

#include "base/clock.h"
#include "base/console.h"
#include "base/dlload.h"
#include "base/event_log.h"
#include "os/os_memory.h"
#include "os/thread.h"

// Carries a port's byte stream over RDMA connections. A connect loads the libraries, starts the
// event thread and waits while that thread moves the identifier through address, route and connect
// events and builds its queues on the way. The viordma calls then cut sends into blocks and copy
// arrived blocks out of a slot ring, with the resources reached through the port's handle. The
// process shares one context with one device and one protection domain. comm_rdma_init must come
// before the first connect, and resources outlive a close until they are freed.
comm_rdma_ctx* g_rdma_ctx = nullptr;

using ziz::net::rdma_funs;

namespace {

// Null pointers until comm_rdma_load_libs has succeeded and again after comm_rdma_unload_libs. It
// is read without the lock, so a caller must have loaded the libraries first and must not run
// beside an unload.
comm_rdma_funs g_rdma_funs = {};
int32_t g_rdma_loaded = 0;
pthread_mutex_t g_load_lock = PTHREAD_MUTEX_INITIALIZER;
// The events of the connects and those of the listeners each under a lock
// of their own: a listener may wait in its host's first read of an AP
// connection while a connect of the same process goes on. Recursive: a
// failed request frees its resources while its event is worked on.
pthread_mutex_t g_event_lock[2] = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP,
                                   PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};

/* The side whose events name the identifier: 0 connects, 1 listeners. */
int32_t side_of(const rdma_cm_id* id)
{
    // A null identifier counts as side 1. That is the lock comm_rdma_free_conn_res takes for
    // resources already detached from their identifier.
    return g_rdma_ctx != nullptr && id != nullptr && id->channel == g_rdma_ctx->channel ? 0 : 1;
}

/* The data-path calls are inline in the verbs header: these copies call
   through the device context's operation table the same way. */
int own_post_recv(ibv_qp* qp, ibv_recv_wr* wr, ibv_recv_wr** bad)
{
    return qp->context->ops.post_recv(qp, wr, bad);
}
int own_post_send(ibv_qp* qp, ibv_send_wr* wr, ibv_send_wr** bad)
{
    return qp->context->ops.post_send(qp, wr, bad);
}
int own_poll_cq(ibv_cq* cq, int n, ibv_wc* wc)
{
    return cq->context->ops.poll_cq(cq, n, wc);
}
int own_req_notify_cq(ibv_cq* cq, int solicited_only)
{
    return cq->context->ops.req_notify_cq(cq, solicited_only);
}

// One row per library symbol. The byte offset lets a single loop fill function pointers of
// different types.
struct rdma_binding {
    const char* name;
    size_t offset;
    bool cm;                               /* librdmacm, else libibverbs */
};

// The one argument gives both the symbol's text and the member's offset, so a row cannot bind a
// symbol to a member of another name.
#define ZIZ_RDMA_BIND(name, cm) {#name, offsetof(comm_rdma_funs, name), cm}
// The connection manager's names first, then the verbs library's.
constexpr std::array<rdma_binding, 27> kRdmaBindings = {{
    ZIZ_RDMA_BIND(rdma_create_qp, true),
    ZIZ_RDMA_BIND(rdma_destroy_qp, true),
    ZIZ_RDMA_BIND(rdma_create_id, true),
    ZIZ_RDMA_BIND(rdma_destroy_id, true),
    ZIZ_RDMA_BIND(rdma_resolve_addr, true),
    ZIZ_RDMA_BIND(rdma_resolve_route, true),
    ZIZ_RDMA_BIND(rdma_connect, true),
    ZIZ_RDMA_BIND(rdma_disconnect, true),
    ZIZ_RDMA_BIND(rdma_bind_addr, true),
    ZIZ_RDMA_BIND(rdma_listen, true),
    ZIZ_RDMA_BIND(rdma_accept, true),
    ZIZ_RDMA_BIND(rdma_get_cm_event, true),
    ZIZ_RDMA_BIND(rdma_ack_cm_event, true),
    ZIZ_RDMA_BIND(rdma_event_str, true),
    ZIZ_RDMA_BIND(rdma_create_event_channel, true),
    ZIZ_RDMA_BIND(rdma_destroy_event_channel, true),
    ZIZ_RDMA_BIND(ibv_reg_mr, false),
    ZIZ_RDMA_BIND(ibv_dereg_mr, false),
    ZIZ_RDMA_BIND(ibv_alloc_pd, false),
    ZIZ_RDMA_BIND(ibv_dealloc_pd, false),
    ZIZ_RDMA_BIND(ibv_create_cq, false),
    ZIZ_RDMA_BIND(ibv_destroy_cq, false),
    ZIZ_RDMA_BIND(ibv_create_comp_channel, false),
    ZIZ_RDMA_BIND(ibv_destroy_comp_channel, false),
    ZIZ_RDMA_BIND(ibv_get_cq_event, false),
    ZIZ_RDMA_BIND(ibv_ack_cq_events, false),
    ZIZ_RDMA_BIND(ibv_wc_status_str, false),
}};
#undef ZIZ_RDMA_BIND

// Formats the text first and passes it on as a %s argument, so a percent sign in a host name or an
// error text is not read as a conversion. Text beyond 511 characters is cut.
void report(int32_t log_flag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void report(int32_t log_flag, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ziz::net::rdma_say(stderr, log_flag, ELOG_WARNING, "%s", text);
}

// Wakes the waiter in comm_rdma_server_connect_port on success and failure alike; the waiter tells
// them apart by state. The flag is stored before the event is set because the waiter decides by
// the flag, and the event merely ends its sleep.
void set_connect_event(comm_rdma_conn_res* res)
{
    __atomic_store_n(&res->connect_done, 1, __ATOMIC_RELEASE);
    os_event2_set(&res->connect_event);
}

void free_mem(mem_ctx* ctx, void* p)
{
    if (p != nullptr)
        mem_free(ctx, p);
}

uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

/* The connect thread's work on one event of a connecting identifier. */
void connect_process(const rdma_cm_event* ev, void*)
{
    rdma_cm_id* id = ev->id;
    // comm_rdma_free_conn_res clears the context under the same event lock, so an identifier
    // without resources is skipped here.
    auto* res = static_cast<comm_rdma_conn_res*>(id->context);
    if (res == nullptr)
        return;
    switch (ev->event) {
    case RDMA_CM_EVENT_ADDR_RESOLVED:
        // The device is known only once the address is resolved, so the protection domain, the
        // queues and the posted receives are made here, before any connect request goes out. If
        // either step fails, state stays 0 and the waiter is woken to clean up.
        if (comm_rdma_build_context(id->verbs, 1) == 0 || comm_rdma_build_conn_res(res, 1) == 0) {
            set_connect_event(res);
            break;
        }
        // This only starts the search, bounded to 500 ms. The result arrives as a further event,
        // so the waiter is not woken on success.
        if (rdma_funs().rdma_resolve_route(id, 500) != 0) {
            const int e = errno;
            report(1, "comm_rdma_server_connect_process: rdma_resolve_route failed, errno is %d, desc is %s.\n",
                   e, strerror(e));
            set_connect_event(res);
        }
        break;
    case RDMA_CM_EVENT_ROUTE_RESOLVED: {
        rdma_conn_param params = ziz::net::rdma_conn_params();
        // Success here means only that the request went out. The waiter sleeps on until the
        // established event or a failure event arrives.
        if (rdma_funs().rdma_connect(id, &params) != 0) {
            const int e = errno;
            report(1, "comm_rdma_server_connect_process: rdma_connect failed, errno is %d, desc is %s.\n", e,
                   strerror(e));
            set_connect_event(res);
        }
        break;
    }
    case RDMA_CM_EVENT_ESTABLISHED:
        // state must be stored before set_connect_event: a waiter that sees connect_done reads
        // state next and would take a good connection for a failed one.
        __atomic_store_n(&res->state, 1, __ATOMIC_RELEASE);
        set_connect_event(res);
        elog_report_ex(ELOG_INFO, "comm_rdma_server_connect_process: RDMA_CM_EVENT_ESTABLISHED\n");
        break;
    case RDMA_CM_EVENT_DISCONNECTED:
        elog_report_ex(ELOG_INFO, "comm_rdma_server_connect_process: RDMA_CM_EVENT_DISCONNECTED\n");
        comm_rdma_real_disconnect(id);
        break;
    case RDMA_CM_EVENT_TIMEWAIT_EXIT:
        break;
    default:
        // Failed resolutions, rejections and unreachable peers land here. The disconnect does
        // nothing unless the connection was up, and the waiter then finds state 0 and frees the
        // resources.
        comm_rdma_real_disconnect(id);
        report(1, "comm_rdma_server_connect_process: unknown event %d, %s.\n", static_cast<int>(ev->event),
               rdma_funs().rdma_event_str(ev->event));
        set_connect_event(res);
        break;
    }
}

// Runs until the stop flag is seen or the channel fails. Each round waits a bounded time in
// rdma_next_event, so a stop request is noticed even when no event comes.
void* connect_thread(void* argument)
{
    auto* ctx = static_cast<comm_rdma_ctx*>(argument);
    os_thread_vtab_reg_ex(nullptr, nullptr, 0, "rdma_svr_connect_thread", "Thread for rdma connect",
                          THRD_NO_SESSION, __FILE__, __LINE__);
    aq_printf_inner("comm_rdma_server_connect_thread is running ......\n");
    while (__atomic_load_n(&ctx->stop, __ATOMIC_ACQUIRE) != 1) {
        if (ziz::net::rdma_next_event(ctx->channel, 0, "comm_rdma_server_connect_thread", "rdma_get_cm_event_fun",
                                      connect_process, nullptr) < 0)
            break;
    }
    // Set on both ways out of the loop, because comm_rdma_destroy waits for it before it destroys
    // the channel this thread polls.
    os_event2_set(&ctx->exit_event);
    return nullptr;
}

// Gives back count entries from position first, wrapping at the ring's end. With a depth of 8,
// first 12 and count 4 it clears entries 4 to 7. Entries that hold no object are merely cleared
// again.
void release_ring(mem_ctx* ctx, comm_rdma_conn_res* res, uint64_t first, uint32_t count)
{
    for (uint32_t k = 0; k < count; ++k)
        comm_rdma_msg_obj_unreg(ctx, &res->ring[(first + k) % res->max_send_wr]);
}

}  // namespace

// The console stream gets the text whatever the flag is; the event log gets it only when log_flag
// is 1.
void ziz::net::rdma_say(FILE* stream, int32_t log_flag, elog_level level, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    aq_fprintf_inner(stream, "%s", text);
    if (log_flag == 1)
        elog_report_ex(level, "%s", text);
}

// Both retry counts are three-bit values, so 7 is the largest. For rnr_retry_count it means
// retrying without limit: a send that finds no receive block posted at the peer waits instead of
// breaking the connection.
rdma_conn_param ziz::net::rdma_conn_params()
{
    rdma_conn_param p = {};
    p.responder_resources = 1;
    p.initiator_depth = 1;
    p.retry_count = 7;
    p.rnr_retry_count = 7;
    return p;
}

// Answers 1 after an event or when another thread took it first, 0 when the poll timed out, and -1
// on failure, which ends the caller's loop. The poll runs outside the event lock so that connects
// and releases can take it meanwhile; fetch, acknowledgement and processing run inside it.
int32_t ziz::net::rdma_next_event(rdma_event_channel* channel, int32_t side, const char* who, const char* fetch,
                                  void (*process)(const rdma_cm_event*, void*), void* argument)
{
    const int32_t r = comm_rdma_event_chnl_poll(channel->fd, COMM_RDMA_POLL_MS);
    if (r <= 0) {
        if (r < 0) {
            const int e = errno;
            rdma_say(stderr, 1, ELOG_WARNING, "%s: comm_rdma_event_chnl_poll failed, errno is %d, desc is %s.\n", who,
                     e, strerror(e));
        }
        return r;
    }
    rdma_event_enter(side);
    rdma_cm_event* ev = nullptr;
    if (rdma_funs().rdma_get_cm_event(channel, &ev) != 0) {
        const int e = errno;
        rdma_event_exit(side);
        // The identifier went before its event was fetched.
        if (e == EAGAIN || e == EWOULDBLOCK)
            return 1;
        rdma_say(stderr, 1, ELOG_WARNING, "%s: %s failed, errno is %d, desc is %s.\n", who, fetch, e, strerror(e));
        return -1;
    }
    // The event is copied and acknowledged before it is worked on, because rdma_destroy_id waits
    // for an identifier's outstanding events and would hang if process destroyed it. The
    // acknowledgement frees the event, so what the copy points to, such as private data, is gone
    // by then.
    const rdma_cm_event copy = *ev;
    if (rdma_funs().rdma_ack_cm_event(ev) != 0) {
        rdma_event_exit(side);
        return -1;
    }
    process(&copy, argument);
    rdma_event_exit(side);
    return 1;
}

comm_rdma_funs* comm_rdma_funs_get(void) { return &g_rdma_funs; }

// side indexes the lock table unchecked and must be 0 or 1.
void ziz::net::rdma_event_enter(int32_t side) { pthread_mutex_lock(&g_event_lock[side]); }
void ziz::net::rdma_event_exit(int32_t side) { pthread_mutex_unlock(&g_event_lock[side]); }

// Answers 1 when the libraries are loaded, now or earlier, and 0 on failure. A failure leaves
// nothing open and the flag at 0, so the next connect tries again.
int32_t comm_rdma_load_libs(void)
{
    pthread_mutex_lock(&g_load_lock);
    if (g_rdma_loaded == 1) {
        pthread_mutex_unlock(&g_load_lock);
        return 1;
    }
    void* verbs = zq_dlopen2("libibverbs.so");
    void* cm = zq_dlopen2("librdmacm.so");
    bool ok = verbs != nullptr && cm != nullptr;
    // Symbols are gathered in a local table and copied to the shared one only when all were found,
    // so a half-filled table is never published.
    comm_rdma_funs funs = {};
    // The loop ends at the first missing symbol, and does not start at all when a library could
    // not be opened.
    for (size_t i = 0; ok && i < kRdmaBindings.size(); ++i) {
        void* sym = zq_dlsym(kRdmaBindings[i].cm ? cm : verbs, kRdmaBindings[i].name);
        if (sym == nullptr)
            ok = false;
        else
            memcpy(reinterpret_cast<uint8_t*>(&funs) + kRdmaBindings[i].offset, &sym, sizeof sym);
    }
    if (!ok) {
        aq_printf_inner("comm_rdma_load_libs failed: %s\n", zq_dlerror());
        if (cm != nullptr)
            zq_dlclose(cm);
        if (verbs != nullptr)
            zq_dlclose(verbs);
        pthread_mutex_unlock(&g_load_lock);
        return 0;
    }
    funs.rdmacm_handle = cm;
    funs.verbs_handle = verbs;
    funs.ibv_post_recv = own_post_recv;
    funs.ibv_post_send = own_post_send;
    funs.ibv_poll_cq = own_poll_cq;
    funs.ibv_req_notify_cq = own_req_notify_cq;
    g_rdma_funs = funs;
    __atomic_store_n(&g_rdma_loaded, 1, __ATOMIC_RELEASE);
    pthread_mutex_unlock(&g_load_lock);
    return 1;
}

// No identifier, queue or memory region may be in use any more, since each later call would go
// through a null pointer. A second call does nothing.
void comm_rdma_unload_libs(void)
{
    pthread_mutex_lock(&g_load_lock);
    if (g_rdma_loaded == 1) {
        zq_dlclose(g_rdma_funs.rdmacm_handle);
        zq_dlclose(g_rdma_funs.verbs_handle);
        g_rdma_funs = comm_rdma_funs{};
        g_rdma_loaded = 0;
    }
    pthread_mutex_unlock(&g_load_lock);
}

// Creates the context once; a later call changes just the three limits. Connections copy the
// limits when they are allocated, so existing ones keep theirs. No library is loaded and no thread
// started here.
int32_t comm_rdma_init(mem_ctx* ctx, uint32_t max_send_wr, uint32_t max_recv_wr, uint32_t cq_mod)
{
    (void)ctx;
    // One zero discards all three values: 256, 0 and 16 give the three defaults, not a mix of
    // given and default limits.
    if (max_send_wr == 0 || max_recv_wr == 0 || cq_mod == 0) {
        max_send_wr = COMM_RDMA_DEF_SEND_WR;
        max_recv_wr = COMM_RDMA_DEF_RECV_WR;
        cq_mod = COMM_RDMA_DEF_CQ_MOD;
    }
    comm_rdma_ctx* c = g_rdma_ctx;
    if (c == nullptr) {
        c = static_cast<comm_rdma_ctx*>(os_malloc(sizeof *c));
        if (c == nullptr) {
            aq_printf_inner("comm_rdma_build_context: out of memory.\n");
            return 0;
        }
        memset(c, 0, sizeof *c);
        os_mutex2_create(&c->mutex);
        os_event2_create(&c->exit_event);
        g_rdma_ctx = c;
    }
    c->max_send_wr = max_send_wr;
    c->max_recv_wr = max_recv_wr;
    c->cq_mod = cq_mod;
    return 1;
}

// Stops the connect thread before it destroys the channel and the context that the thread reads,
// and closes the libraries last because the steps before call into them.
void comm_rdma_destroy(void)
{
    comm_rdma_ctx* c = g_rdma_ctx;
    if (c != nullptr) {
        if (c->device != nullptr && c->pd != nullptr)
            rdma_funs().ibv_dealloc_pd(c->pd);
        bool stopped = true;
        if (c->channel != nullptr) {
            __atomic_store_n(&c->stop, 1, __ATOMIC_RELEASE);
            if (c->thread_running == 1) {
                // The thread looks at the flag after each poll of a second.
                stopped = false;
                // Up to ten waits of 1000 ms each. A thread that already left its loop after an
                // error has set the event, so the first wait succeeds at once.
                for (int i = 0; i < 10 && !stopped; ++i)
                    stopped = os_event2_wait_timeout(&c->exit_event, 1000) == 1;
            }
            // A thread that did not stop keeps polling the channel: leave it.
            if (stopped)
                rdma_funs().rdma_destroy_event_channel(c->channel);
        }
        // The running thread still reads the context and calls through the function table, so
        // neither the context nor the libraries may go.
        if (!stopped)
            return;
        os_event2_free(&c->exit_event);
        os_mutex2_free(&c->mutex);
        os_free(c);
        g_rdma_ctx = nullptr;
    }
    comm_rdma_unload_libs();
}

// Safe to repeat: an existing channel means the thread was started before, and the mutex keeps two
// first connects from making two channels. Answers 0 without a context, so comm_rdma_init has to
// come first.
int32_t comm_rdma_build_conn_mgr(int32_t log_flag)
{
    comm_rdma_ctx* c = g_rdma_ctx;
    if (c == nullptr)
        return 0;
    os_mutex2_enter(&c->mutex);
    int32_t ok = 1;
    if (c->channel == nullptr) {
        rdma_event_channel* ch = rdma_funs().rdma_create_event_channel();
        if (ch == nullptr) {
            const int e = errno;
            report(log_flag, "comm_rdma_build_conn_mgr: rdma_create_event_channel failed, errno is %d, desc is %s.\n",
                   e, strerror(e));
            ok = 0;
        } else {
            // Another thread may take the last event between the poll and
            // the fetch: the fetch must not block then.
            fcntl(ch->fd, F_SETFL, fcntl(ch->fd, F_GETFL) | O_NONBLOCK);
            // The thread reads the channel and the stop flag from the context as soon as it runs,
            // so both are set and the exit event is reset before it is created.
            c->channel = ch;
            c->stop = 0;
            os_event2_reset(&c->exit_event);
            if (os_thread_create(connect_thread, c, nullptr, "comm_rdma_server_connect_thread") ==
                OS_THREAD_CREATE_FAILED) {
                report(log_flag, "comm_rdma_build_conn_mgr: create comm_rdma_server_connect_thread failed.\n");
                rdma_funs().rdma_destroy_event_channel(ch);
                // With the channel cleared again, the next connect makes a new channel and tries
                // to start the thread once more.
                c->channel = nullptr;
                ok = 0;
            } else {
                c->thread_running = 1;
            }
        }
    }
    os_mutex2_exit(&c->mutex);
    return ok;
}

// Binds the process to the first device it meets and allocates the protection domain there. Later
// calls with that device succeed without further work, while another device is refused because all
// connections share the one domain.
int32_t comm_rdma_build_context(ibv_context* device, int32_t log_flag)
{
    comm_rdma_ctx* c = g_rdma_ctx;
    if (c == nullptr || device == nullptr)
        return 0;
    os_mutex2_enter(&c->mutex);
    int32_t ok = 1;
    if (c->device == nullptr) {
        c->device = device;
        c->pd = rdma_funs().ibv_alloc_pd(device);
        if (c->pd == nullptr) {
            const int e = errno;
            report(log_flag, "comm_rdma_build_context: ibv_alloc_pd failed,errno %d, desc is %s.\n", e, strerror(e));
            // Forgetting the device lets a later call try the allocation again; otherwise it would
            // find a device set and report success without a domain.
            c->device = nullptr;
            ok = 0;
        }
    } else if (c->device != device) {
        report(log_flag, "comm_rdma_build_context: cannot handle events in more than one context.\n");
        ok = 0;
    }
    os_mutex2_exit(&c->mutex);
    return ok;
}

int32_t comm_rdma_context_inited(void)
{
    comm_rdma_ctx* c = g_rdma_ctx;
    if (c == nullptr)
        return 0;
    // Needed because comm_rdma_build_context sets the device before it has the domain and takes it
    // back on failure: an unlocked reader could see a device that does not stay.
    os_mutex2_enter(&c->mutex);
    const int32_t inited = c->device != nullptr ? 1 : 0;
    os_mutex2_exit(&c->mutex);
    return inited;
}

// Allocates the memory of a connection and ties it to the identifier in both directions; the
// queues come later, from comm_rdma_build_conn_res. On failure it returns null and the identifier
// stays with the caller, its context unchanged.
comm_rdma_conn_res* comm_rdma_alloc_conn_res(mem_ctx* ctx, rdma_cm_id* id, int32_t link_flag)
{
    auto* res = static_cast<comm_rdma_conn_res*>(mem_malloc_ex(ctx, sizeof(comm_rdma_conn_res), __FILE__, __LINE__));
    if (res == nullptr) {
        report(1, "comm_rdma_alloc_conn_res: out of memory.\n");
        return nullptr;
    }
    // The zeros matter: comm_rdma_free_conn_res tells by null pointers what was never built and
    // skips it.
    memset(res, 0, sizeof *res);
    // With link_flag 0 one send is outstanding at a time and each is signalled; otherwise the
    // context's limits apply.
    if (link_flag == 0 || g_rdma_ctx == nullptr) {
        res->max_send_wr = 1;
        res->max_recv_wr = COMM_RDMA_CLIENT_RECV_WR;
        res->cq_mod = 1;
    } else {
        res->max_send_wr = g_rdma_ctx->max_send_wr;
        res->max_recv_wr = g_rdma_ctx->max_recv_wr;
        res->cq_mod = g_rdma_ctx->cq_mod;
        elog_report_ex(ELOG_INFO, "comm_rdma_alloc_conn_res:max_send_wr %d, max_recv_wr %d, cq_mod %d",
                       static_cast<int>(res->max_send_wr), static_cast<int>(res->max_recv_wr),
                       static_cast<int>(res->cq_mod));
    }
    res->link_flag = link_flag;
    res->mblk_size = COMM_RDMA_BLOCK;
    res->recv_size = res->max_recv_wr * COMM_RDMA_BLOCK;
    // The extra bytes leave room to move the start up to an aligned address. recv_raw keeps the
    // address that has to be freed.
    res->recv_raw = static_cast<uint8_t*>(mem_malloc_ex(ctx, uint64_t{res->recv_size} + COMM_RDMA_ALIGN, __FILE__, __LINE__));
    res->slots = static_cast<comm_rdma_slot*>(
        mem_malloc_ex(ctx, uint64_t{res->max_recv_wr} * sizeof(comm_rdma_slot), __FILE__, __LINE__));
    res->ring = static_cast<comm_rdma_ring_ent*>(
        mem_malloc_ex(ctx, uint64_t{res->max_send_wr} * sizeof(comm_rdma_ring_ent), __FILE__, __LINE__));
    if (res->recv_raw == nullptr || res->slots == nullptr || res->ring == nullptr) {
        report(1, "comm_rdma_alloc_conn_res: out of memory.\n");
        free_mem(ctx, res->recv_raw);
        free_mem(ctx, res->slots);
        free_mem(ctx, res->ring);
        mem_free(ctx, res);
        return nullptr;
    }
    const uintptr_t raw = reinterpret_cast<uintptr_t>(res->recv_raw);
    // With an alignment of 4096, say, a raw address 16 bytes past a boundary moves up by 4080. One
    // already on a boundary gives 4096 % 4096 = 0 and stays, which is what the outer modulo is
    // for.
    res->recv_buf = res->recv_raw + ((COMM_RDMA_ALIGN - raw % COMM_RDMA_ALIGN) % COMM_RDMA_ALIGN);
    memset(res->slots, 0, res->max_recv_wr * sizeof(comm_rdma_slot));
    memset(res->ring, 0, res->max_send_wr * sizeof(comm_rdma_ring_ent));
    os_event2_create(&res->connect_event);
    res->id = id;
    id->context = res;
    aq_printf_inner("comm_rdma_alloc_conn_res conn->mblk_size = %d\n", static_cast<int>(res->mblk_size));
    return res;
}

// Needs an identifier bound to a device and the context's protection domain. On failure it returns
// 0 and leaves what was built so far in res, for the caller's release to take down.
int32_t comm_rdma_build_conn_res(comm_rdma_conn_res* res, int32_t log_flag)
{
    rdma_cm_id* id = res->id;
    ibv_context* verbs = id->verbs;
    res->pd = g_rdma_ctx != nullptr ? g_rdma_ctx->pd : nullptr;
    // Separate channels keep a thread that waits for a send from swallowing the event a receiver
    // waits for.
    res->send_chnl = rdma_funs().ibv_create_comp_channel(verbs);
    res->recv_chnl = rdma_funs().ibv_create_comp_channel(verbs);
    if (res->send_chnl == nullptr || res->recv_chnl == nullptr) {
        const int e = errno;
        report(log_flag, "comm_rdma_build_conn_res: ibv_create_comp_channel failed,errno %d, desc is %s.\n", e,
               strerror(e));
        return 0;
    }
    // Each completion queue is as deep as the work queue it serves, so the completions of all
    // outstanding requests fit.
    res->send_cq = rdma_funs().ibv_create_cq(verbs, static_cast<int>(res->max_send_wr), nullptr, res->send_chnl, 0);
    res->recv_cq = rdma_funs().ibv_create_cq(verbs, static_cast<int>(res->max_recv_wr), nullptr, res->recv_chnl, 0);
    if (res->send_cq == nullptr || res->recv_cq == nullptr) {
        const int e = errno;
        report(log_flag, "comm_rdma_build_conn_res: ibv_create_cq failed,errno %d, desc is %s.\n", e, strerror(e));
        return 0;
    }
    // A request for notification covers one event. It is made before the queue pair exists, so the
    // first completion already raises one.
    if (rdma_funs().ibv_req_notify_cq(res->send_cq, 0) != 0 || rdma_funs().ibv_req_notify_cq(res->recv_cq, 0) != 0) {
        const int e = errno;
        report(log_flag, "comm_rdma_build_conn_res: ibv_req_notify_cq failed,errno %d, desc is %s.\n", e,
               strerror(e));
        return 0;
    }
    ibv_qp_init_attr attr = {};
    attr.send_cq = res->send_cq;
    attr.recv_cq = res->recv_cq;
    attr.qp_type = IBV_QPT_RC;
    attr.cap.max_send_wr = res->max_send_wr;
    attr.cap.max_recv_wr = res->max_recv_wr;
    attr.cap.max_send_sge = 1;
    attr.cap.max_recv_sge = 1;
    attr.cap.max_inline_data = 0;
    // Only sends marked as signalled complete visibly on success, and comm_rdma_post_send relies
    // on this when it marks one in cq_mod.
    attr.sq_sig_all = 0;
    if (rdma_funs().rdma_create_qp(id, res->pd, &attr) != 0) {
        const int e = errno;
        report(log_flag, "comm_rdma_build_conn_res: rdma_create_qp failed,errno %d, desc is %s.\n", e, strerror(e));
        return 0;
    }
    res->qp = id->qp;
    aq_fprintf_inner(stderr, "comm_rdma_build_conn: rdma_create_qp successfully, max_send_mr is %d.\n",
                     static_cast<int>(res->max_send_wr));
    // One region covers the whole receive buffer, so a block can be posted again without a new
    // registration.
    if (comm_rdma_reg_mr(res->recv_buf, res->recv_size, &res->recv_mr) == 0)
        return 0;
    // All blocks are posted before the connection is up, so the peer's first send finds a place to
    // land. They are posted in slot order, which the counting in comm_rdma_post_recv_wait depends
    // on.
    for (uint32_t i = 0; i < res->max_recv_wr; ++i) {
        res->slots[i].addr = res->recv_buf + uint64_t{i} * res->mblk_size;
        res->slots[i].len = 0;
        res->slots[i].full = 0;
        if (comm_rdma_post_recv(res->qp, res->recv_mr, res->slots[i].addr, res->mblk_size, i) == 0)
            return 0;
    }
    res->built = 1;
    return 1;
}

// For an identifier whose device is already known: does in one call what the connect thread
// spreads over its events. On failure it returns null and the identifier remains valid and the
// caller's.
comm_rdma_conn_res* comm_rdma_build_conn(mem_ctx* ctx, rdma_cm_id* id, int32_t link_flag, int32_t log_flag)
{
    if (comm_rdma_build_context(id->verbs, log_flag) == 0)
        return nullptr;
    comm_rdma_conn_res* res = comm_rdma_alloc_conn_res(ctx, id, link_flag);
    if (res == nullptr)
        return nullptr;
    if (comm_rdma_build_conn_res(res, log_flag) == 0) {
        ziz::net::rdma_free_res_keep_id(ctx, res);
        return nullptr;
    }
    return res;
}

// Releases the resources but not the identifier, for callers that still own it.
void ziz::net::rdma_free_res_keep_id(mem_ctx* ctx, comm_rdma_conn_res* res)
{
    rdma_cm_id* id = res->id;
    res->id = nullptr;
    id->context = nullptr;
    // The queue pair has to go here, while the identifier is at hand: comm_rdma_free_conn_res
    // destroys it only through res->id, which is null by now, and the completion queues cannot go
    // before it.
    if (res->qp != nullptr)
        rdma_funs().rdma_destroy_qp(id);
    res->qp = nullptr;
    comm_rdma_free_conn_res(ctx, res);
}

// Also destroys the identifier, so nobody may use it afterwards. The queue pair goes before the
// completion queues it reports to, and each of those before its channel. Null is accepted.
void comm_rdma_free_conn_res(mem_ctx* ctx, comm_rdma_conn_res* res)
{
    if (res == nullptr)
        return;
    // Worked out first and kept, because the identifier is gone by the time the lock is released.
    const int32_t side = side_of(res->id);
    // Waits for an event that is being worked on. The lock is recursive, so a release from inside
    // event processing does not block itself.
    ziz::net::rdma_event_enter(side);
    comm_rdma_dereg_mr(res->recv_mr);
    res->recv_mr = nullptr;
    release_ring(ctx, res, 0, res->max_send_wr);
    if (res->send_mr != nullptr && res->send_obj != nullptr) {
        comm_rdma_ring_ent pending = {res->send_obj, res->send_flag};
        comm_rdma_msg_obj_unreg(ctx, &pending);
    }
    if (res->id != nullptr) {
        if (res->qp != nullptr)
            rdma_funs().rdma_destroy_qp(res->id);
        res->id->context = nullptr;
        rdma_funs().rdma_destroy_id(res->id);
    }
    if (res->recv_cq != nullptr)
        rdma_funs().ibv_destroy_cq(res->recv_cq);
    if (res->recv_chnl != nullptr)
        rdma_funs().ibv_destroy_comp_channel(res->recv_chnl);
    if (res->send_cq != nullptr)
        rdma_funs().ibv_destroy_cq(res->send_cq);
    if (res->send_chnl != nullptr)
        rdma_funs().ibv_destroy_comp_channel(res->send_chnl);
    ziz::net::rdma_event_exit(side);
    os_event2_free(&res->connect_event);
    free_mem(ctx, res->recv_raw);
    free_mem(ctx, res->slots);
    free_mem(ctx, res->ring);
    mem_free(ctx, res);
}

// Works for an identifier with or without resources: with them, the release destroys the
// identifier too; without them it is destroyed directly.
void comm_rdma_destroy_conn(mem_ctx* ctx, rdma_cm_id* id)
{
    if (id == nullptr)
        return;
    auto* res = static_cast<comm_rdma_conn_res*>(id->context);
    comm_rdma_real_disconnect(id);
    if (res != nullptr)
        comm_rdma_free_conn_res(ctx, res);
    else
        rdma_funs().rdma_destroy_id(id);
}

int32_t comm_rdma_reg_mr(void* addr, uint64_t length, ibv_mr** out)
{
    ibv_pd* pd = g_rdma_ctx != nullptr ? g_rdma_ctx->pd : nullptr;
    // Parentheses around the member keep a function-like ibv_reg_mr macro in the verbs header,
    // where there is one, from being expanded here.
    ibv_mr* mr = pd == nullptr ? nullptr
                               : (rdma_funs().ibv_reg_mr)(pd, addr, length,
                                                          IBV_ACCESS_LOCAL_WRITE | IBV_ACCESS_REMOTE_WRITE);
    if (mr == nullptr) {
        // Without a protection domain no library call was made, so errno would hold an unrelated
        // value; EINVAL is reported instead.
        const int e = pd == nullptr ? EINVAL : errno;
        report(1, "comm_rdma_reg_mr: ibv_reg_mr failed, errno is %d, desc is %s.\n", e, strerror(e));
        return 0;
    }
    *out = mr;
    return 1;
}

// Null is accepted, so viordma_send can pass its own region whether or not it made one.
void comm_rdma_dereg_mr(ibv_mr* mr)
{
    if (mr != nullptr)
        rdma_funs().ibv_dereg_mr(mr);
}

int32_t comm_rdma_post_recv(ibv_qp* qp, ibv_mr* mr, void* addr, uint32_t length, uint64_t slot)
{
    if (qp == nullptr) {
        report(1, "comm_rdma_post_recv:ibv_post_recv failed, qp null\n");
        return 0;
    }
    // The request and its list may live on the stack, as the post call takes over their contents
    // before it returns. The block itself belongs to the device until its completion.
    ibv_sge sge = {};
    sge.addr = reinterpret_cast<uintptr_t>(addr);
    sge.length = length;
    sge.lkey = mr->lkey;
    ibv_recv_wr wr = {};
    wr.wr_id = slot;
    wr.sg_list = &sge;
    wr.num_sge = 1;
    ibv_recv_wr* bad = nullptr;
    if (rdma_funs().ibv_post_recv(qp, &wr, &bad) != 0) {
        const int e = errno;
        report(1, "comm_rdma_post_recv:ibv_post_recv failed,errno is %d,desc is %s\n", e, strerror(e));
        return 0;
    }
    return 1;
}

// Flag 1 marks an object the host gets back: its in-flight word is cleared first, then the hook is
// told. The entry is emptied in any case, so a second call on it does nothing.
void comm_rdma_msg_obj_unreg(mem_ctx* ctx, comm_rdma_ring_ent* entry)
{
    if (entry->msg_obj != nullptr && entry->flag == 1) {
        // The host's object begins with its in-flight word.
        __atomic_store_n(static_cast<int32_t*>(entry->msg_obj), 0, __ATOMIC_RELEASE);
        if (global_comm_hook.fn[5] != nullptr)
            global_comm_hook.fn[5](ctx, entry->msg_obj, nullptr, nullptr, nullptr, nullptr);
    }
    entry->msg_obj = nullptr;
    entry->flag = 0;
}

// Takes one completion from the send queue, sleeping on the channel while there is none; it has no
// time-out of its own. With cq_mod above 1, that completion stands for a whole group of sends.
int32_t comm_rdma_ack_wait(comm_rdma_conn_res* res)
{
    ibv_wc wc = {};
    for (;;) {
        const int n = rdma_funs().ibv_poll_cq(res->send_cq, 1, &wc);
        if (n < 0) {
            report(1, "comm_rdma_ack_wait:ibv_poll_cq failed, errno is %d,desc is %s\n", errno, strerror(errno));
            return 0;
        }
        if (n == 1)
            break;
        ibv_cq* cq = nullptr;
        void* cq_ctx = nullptr;
        if (rdma_funs().ibv_get_cq_event(res->send_chnl, &cq, &cq_ctx) != 0) {
            const int e = errno;
            report(1, "comm_rdma_ack_wait:ibv_get_cq_event failed, errno is %d,desc is %s\n", e, strerror(e));
            return 0;
        }
        rdma_funs().ibv_ack_cq_events(cq, 1);
        // Asked for again before the next poll: a completion that arrives in between is either
        // found by that poll or raises a new event. An event whose completion was already taken
        // costs just one more round.
        rdma_funs().ibv_req_notify_cq(cq, 0);
    }
    if (wc.status != IBV_WC_SUCCESS) {
        report(1, "comm_rdma_ack_wait status[%d->%s] is not IBV_WC_SUCCESS for [SEND]\n", static_cast<int>(wc.status),
               rdma_funs().ibv_wc_status_str(wc.status));
        return 0;
    }
    res->n_send_done++;
    return 1;
}

// Posts one block. With cq_mod below 2 it waits until the send is over; otherwise it returns at
// once and the ring keeps msg_obj until a later completion covers it. The buffer must stay
// unchanged and registered until then.
int32_t comm_rdma_post_send(mem_ctx* ctx, comm_rdma_conn_res* res, ibv_mr* mr, const void* addr, uint32_t length,
                            void* msg_obj, uint8_t flag)
{
    if (res->qp == nullptr) {
        report(1, "comm_rdma_post_send: ibv_post_send failed, qp null\n");
        return 0;
    }
    ibv_sge sge = {};
    sge.addr = reinterpret_cast<uintptr_t>(addr);
    sge.length = length;
    sge.lkey = mr->lkey;
    ibv_send_wr wr = {};
    wr.sg_list = &sge;
    wr.num_sge = 1;
    wr.opcode = IBV_WR_SEND_WITH_IMM;
    // The block's length travels in network byte order. comm_rdma_post_recv_wait does not use it
    // and takes the counted length.
    wr.imm_data = htonl(length);
    ibv_send_wr* bad = nullptr;
    const uint32_t m = res->cq_mod;
    if (m < 2) {
        wr.wr_id = res->n_send;
        wr.send_flags = IBV_SEND_SIGNALED;
        if (rdma_funs().ibv_post_send(res->qp, &wr, &bad) != 0) {
            const int e = errno;
            report(1, "comm_rdma_post_send:ibv_post_send failed, errno is %d,desc is %s\n", e, strerror(e));
            return 0;
        }
        res->n_send_posted++;
        res->n_send++;
        const int32_t ok = comm_rdma_ack_wait(res);
        // The send is over: its object goes back at once.
        comm_rdma_ring_ent done = {msg_obj, flag};
        comm_rdma_msg_obj_unreg(ctx, &done);
        return ok;
    }
    const uint32_t depth = res->max_send_wr;
    // With depth 8 and cq_mod 4, sends 4 and 8 are signalled. Before the ninth, n_send is 8 and (8
    // + 4 - 8) % 4 is 0, so it waits for send 4 and frees entries 0 to 3. The next wait comes at
    // n_send 12, for send 8, and frees entries 4 to 7. Sends of a connection complete in order, so
    // one completion covers those before it.
    if (res->n_send >= depth && (res->n_send + m - depth) % m == 0) {
        if (comm_rdma_ack_wait(res) == 0)
            return 0;
        release_ring(ctx, res, res->n_send, m < depth ? m : depth);
    }
    res->n_send++;
    wr.wr_id = res->n_send;
    if (res->n_send % m == 0)
        wr.send_flags = IBV_SEND_SIGNALED;
    if (rdma_funs().ibv_post_send(res->qp, &wr, &bad) != 0) {
        const int e = errno;
        // Taken back so that the ring position and the signalling rhythm keep following the sends
        // that were really posted.
        res->n_send--;
        report(1, "comm_rdma_post_send:ibv_post_send failed, errno is %d,desc is %s\n", e, strerror(e));
        return 0;
    }
    res->n_send_posted++;
    // n_send already counts this send, hence the minus one: with depth 8 the ninth send uses entry
    // 0, which the wait above has emptied.
    comm_rdma_ring_ent* entry = &res->ring[(res->n_send - 1) % depth];
    entry->msg_obj = msg_obj;
    entry->flag = flag;
    return 1;
}

// Answers 1 when there is something to fetch, 0 on time-out and -1 on failure. A hang-up or error
// on the descriptor also gives 1 and is left to the fetch to report.
int32_t comm_rdma_event_chnl_poll(int32_t fd, int32_t ms)
{
    pollfd p = {};
    p.fd = fd;
    p.events = POLLIN | POLLERR | POLLHUP | POLLNVAL;
    for (int tries = 0;; ++tries) {
        const int r = poll(&p, 1, ms);
        if (r > 0)
            return (p.revents & POLLNVAL) != 0 ? -1 : 1;
        if (r == 0)
            return 0;
        // Up to three interrupted polls are repeated, and the fourth interruption fails. Each
        // repeat waits the full time again, so the total can exceed ms.
        if (errno != EINTR || tries >= 3)
            return -1;
    }
}

// Collects arrived blocks into their slots. The answer 1 covers a time-out as well, so the caller
// has to look at the slot itself; 0 means a failure, though blocks that completed before it are
// still marked full.
int32_t comm_rdma_post_recv_wait(comm_rdma_conn_res* res, int32_t ms)
{
    const int32_t r = comm_rdma_event_chnl_poll(res->recv_chnl->fd, ms);
    if (r == 0)
        return 1;
    if (r < 0)
        return 0;
    ibv_cq* cq = nullptr;
    void* cq_ctx = nullptr;
    if (rdma_funs().ibv_get_cq_event(res->recv_chnl, &cq, &cq_ctx) != 0) {
        const int e = errno;
        report(1, "comm_rdma_post_recv_wait:ibv_get_cq_event failed, errno is %d,desc is %s\n", e, strerror(e));
        return 0;
    }
    rdma_funs().ibv_ack_cq_events(cq, 1);
    // Asked for before the queue is emptied, so a block that arrives after the last poll below
    // raises a new event and is not left unnoticed.
    rdma_funs().ibv_req_notify_cq(cq, 0);
    std::array<ibv_wc, 16> wcs;
    for (;;) {
        const int n = rdma_funs().ibv_poll_cq(res->recv_cq, static_cast<int>(wcs.size()), wcs.data());
        if (n < 0)
            return 0;
        for (int i = 0; i < n; ++i) {
            if (wcs[i].status != IBV_WC_SUCCESS) {
                // The queue pair is broken; blocks that completed before
                // still count, so the rest of the batch is looked at.
                if (res->err_code != CR_RDMA_WC_FAILED)
                    report(1, "comm_rdma_post_recv_wait status[%d->%s] is not IBV_WC_SUCCESS for [RECV]\n",
                           static_cast<int>(wcs[i].status), rdma_funs().ibv_wc_status_str(wcs[i].status));
                res->err_code = CR_RDMA_WC_FAILED;
                continue;
            }
            // The length the completion counted, never what the peer
            // announced: a lying immediate must not make the reader run
            // past the block.
            comm_rdma_slot* slot = &res->slots[res->n_recv_done % res->max_recv_wr];
            slot->len = min_u32(wcs[i].byte_len, res->mblk_size);
            slot->taken = 0;
            slot->full = 1;
            // Blocks complete in the order they were posted and viordma_recv posts them again in
            // that order, so the count alone finds the slot: with 4 slots, the sixth block arrives
            // at count 5 and belongs to slot 1.
            res->n_recv_done++;
        }
        // A batch that is not full means the queue is empty. Twenty completions take two polls, 16
        // and 4; exactly sixteen take a second poll that finds none.
        if (n < static_cast<int>(wcs.size()))
            return res->err_code == CR_RDMA_WC_FAILED ? 0 : 1;
    }
}

// Lends the following viordma_send calls a region that is already registered, so they need not
// register the buffer themselves. The region must cover each buffer sent until
// comm_rdma_send_mr_reset is called.
void comm_rdma_send_mr_set(zq_vio* vio, ibv_mr* mr, void* msg_obj, uint8_t flag, mem_ctx* ctx)
{
    auto* res = static_cast<comm_rdma_conn_res*>(vio->rdma_res);
    if (res == nullptr)
        return;
    res->send_mr = mr;
    res->send_obj = msg_obj;
    res->send_flag = flag;
    res->send_ctx = ctx;
}

void comm_rdma_send_mr_reset(zq_vio* vio)
{
    auto* res = static_cast<comm_rdma_conn_res*>(vio->rdma_res);
    if (res == nullptr)
        return;
    res->send_mr = nullptr;
    res->send_obj = nullptr;
    res->send_flag = 0;
    res->send_ctx = nullptr;
}

// Ends the connection but frees nothing. A reader in viordma_recv sees state 0 at its next round,
// takes what has already arrived and then fails.
void comm_rdma_real_disconnect(rdma_cm_id* id)
{
    auto* res = static_cast<comm_rdma_conn_res*>(id->context);
    if (res == nullptr)
        return;
    // The connect thread and a closing port may both get here.
    if (__atomic_exchange_n(&res->state, 0, __ATOMIC_ACQ_REL) == 1)
        rdma_funs().rdma_disconnect(id);
}

int32_t comm_rdma_comm_port_init(rdma_cm_id* id, comm_port* port)
{
    if (id == nullptr || id->context == nullptr || port == nullptr)
        return 0;
    zq_net_init(port);
    // Set after zq_net_init, so that nothing this call writes to the handle can undo them. The
    // identifier's context becomes the port's resources.
    port->vio.rdma_conn = id;
    port->vio.rdma_res = id->context;
    return 1;
}

// The calling thread resolves the name and starts the address resolution, then sleeps while the
// connect thread does the rest. On success the port holds the identifier and its resources; on
// failure both are freed here.
int32_t comm_rdma_server_connect_port(mem_ctx* ctx, comm_port* port, const char* host, uint16_t port_no,
                                      int32_t log_flag, int32_t link_flag)
{
    if (comm_rdma_load_libs() == 0 || comm_rdma_build_conn_mgr(log_flag) == 0)
        return 0;
    if (host == nullptr || host[0] == '\0')
        host = COMM_DEFAULT_HOST;
    if (port_no == 0)
        port_no = COMM_RDMA_DEFAULT_PORT;
    char service[16];
    snprintf(service, sizeof service, "%d", static_cast<int>(port_no));
    addrinfo* list = nullptr;
    if (getaddrinfo(host, service, nullptr, &list) != 0 || list == nullptr) {
        if (list != nullptr)
            freeaddrinfo(list);
        report(log_flag,
               "comm_rdma_server_connect_port cannot get the address information, server name is %s, port is %s.\n",
               host, service);
        return 0;
    }
    rdma_cm_id* id = nullptr;
    if (rdma_funs().rdma_create_id(g_rdma_ctx->channel, &id, nullptr, RDMA_PS_TCP) != 0) {
        const int e = errno;
        freeaddrinfo(list);
        report(1, "comm_rdma_server_connect_port: rdma_create_id failed, errno is %d, desc is %s.\n", e, strerror(e));
        return 0;
    }
    // Holds back the connect thread's work on this identifier until the resources are attached and
    // the resolution call has returned.
    ziz::net::rdma_event_enter(0);
    comm_rdma_conn_res* res = comm_rdma_alloc_conn_res(ctx, id, link_flag);
    if (res == nullptr) {
        rdma_funs().rdma_destroy_id(id);
        ziz::net::rdma_event_exit(0);
        freeaddrinfo(list);
        return 0;
    }
    const uint32_t timeout = port->connect_timeout != 0 ? port->connect_timeout : COMM_DEFAULT_CONNECT_TIMEOUT;
    // Only the first address of the list is tried.
    const int rc = rdma_funs().rdma_resolve_addr(id, nullptr, list->ai_addr, static_cast<int>(timeout));
    // Saved at once, since the unlock and freeaddrinfo may change errno before it is reported.
    const int e = errno;
    ziz::net::rdma_event_exit(0);
    freeaddrinfo(list);
    if (rc != 0) {
        report(1, "comm_rdma_server_connect_port: rdma_resolve_addr failed, errno is %d, desc is %s.\n", e,
               strerror(e));
        comm_rdma_free_conn_res(ctx, res);
        __atomic_store_n(&port->vio.type, COMM_VIO_CLOSED, __ATOMIC_RELEASE);
        return 0;
    }
    // The connect thread sets the event on success and on every failure;
    // the bound only guards against a thread that stopped.
    const uint32_t start = zq_get_tick_count();
    // Leaves the connect thread time to report its own failure first: with the default of 5000 ms
    // the bound is 15000 ms.
    const uint32_t limit = timeout + 10000;
    while (__atomic_load_n(&res->connect_done, __ATOMIC_ACQUIRE) == 0) {
        // The remaining time is worked out anew each round, so early wake-ups do not stretch the
        // bound.
        const uint32_t spent = zq_get_tick_count_interval(start, zq_get_tick_count());
        if (spent >= limit)
            break;
        os_event2_wait_timeout(&res->connect_event, limit - spent);
    }
    // connect_done alone is not enough, as failures set it too; state 1 is the sign of a
    // connection.
    if (__atomic_load_n(&res->state, __ATOMIC_ACQUIRE) == 1 && comm_rdma_comm_port_init(id, port) == 1)
        return 1;
    // Takes the connect side's event lock, so it waits until the connect thread is done with any
    // event of this identifier.
    comm_rdma_free_conn_res(ctx, res);
    __atomic_store_n(&port->vio.type, COMM_VIO_CLOSED, __ATOMIC_RELEASE);
    return 0;
}

int32_t viordma_error(void) { return errno; }

namespace {

// Answers null for a port that is closed or was never connected. Both fields are tested because
// viordma_close marks the type first and takes the identifier after.
comm_rdma_conn_res* live_res(zq_vio* vio)
{
    if (zq_vio_type(vio) != COMM_VIO_RDMA || __atomic_load_n(&vio->rdma_conn, __ATOMIC_ACQUIRE) == nullptr)
        return nullptr;
    return static_cast<comm_rdma_conn_res*>(vio->rdma_res);
}

}  // namespace

// Returns as soon as there are bytes, at most the rest of one block, so a caller that needs n
// bytes has to loop. Failure is -1, with ENOTCONN, ETIMEDOUT or ECONNRESET in errno for a closed
// port, a passed limit or a lost connection.
int32_t viordma_recv(zq_vio* vio, uint8_t* buf, uint32_t n)
{
    comm_rdma_conn_res* res = live_res(vio);
    if (res == nullptr) {
        errno = ENOTCONN;
        return -1;
    }
    const uint32_t limit = vio->sock_recv_timeout;
    const uint32_t start = zq_get_tick_count();
    for (;;) {
        const uint32_t index = static_cast<uint32_t>(res->n_recv_used % res->max_recv_wr);
        comm_rdma_slot* slot = &res->slots[index];
        if (slot->full == 1 && slot->len == 0) {
            // An empty block carries nothing: give it back and go on.
            slot->full = 0;
            if (comm_rdma_post_recv(res->qp, res->recv_mr, slot->addr, res->mblk_size, index) == 0)
                return -1;
            res->n_recv_used++;
            continue;
        }
        if (slot->full == 1) {
            // A block of 100 bytes read with n 60 gives 60, then 40 on the next call.
            const uint32_t k = min_u32(slot->len - slot->taken, n);
            memcpy(buf, slot->addr + slot->taken, k);
            slot->taken += k;
            // The rest of a block waits for the next call.
            if (slot->taken == slot->len) {
                slot->full = 0;
                slot->len = 0;
                slot->taken = 0;
                // The block is posted again only after its last byte was copied: from then on the
                // device may write the next message into it.
                if (comm_rdma_post_recv(res->qp, res->recv_mr, slot->addr, res->mblk_size, index) == 0)
                    return -1;
                res->n_recv_used++;
            }
            return static_cast<int32_t>(k);
        }
        const bool gone =
            __atomic_load_n(&res->state, __ATOMIC_ACQUIRE) != 1 || res->err_code == CR_RDMA_WC_FAILED;
        // Even without a limit each wait is bounded, so that a disconnect, which raises no event
        // on this channel by itself, is noticed at the next round.
        uint32_t wait = COMM_RDMA_POLL_MS;
        if (limit != 0) {
            const uint32_t spent = zq_get_tick_count_interval(start, zq_get_tick_count());
            if (spent >= limit) {
                errno = ETIMEDOUT;
                return -1;
            }
            // With a limit of 2500 ms and 2000 already spent, this round waits 500 ms at most.
            wait = min_u32(wait, limit - spent);
        }
        // After a disconnect only what already arrived is taken.
        const int32_t ok = comm_rdma_post_recv_wait(res, gone ? 0 : static_cast<int32_t>(wait));
        // The slot is looked at as well, so a block that arrived before the connection broke is
        // still handed out before the error.
        if ((ok == 0 || gone) && slot->full == 0) {
            errno = ECONNRESET;
            return -1;
        }
    }
}

// Answers 1 without touching the buffer or the connection, so the answer says nothing about
// waiting data.
int32_t viordma_peek(zq_vio*, uint8_t*, uint32_t) { return 1; }

// Answers n or -1, never a part count. After -1 some leading blocks may already have gone out, so
// the same data cannot simply be sent again on this connection.
int32_t viordma_send(zq_vio* vio, const uint8_t* buf, uint32_t n)
{
    comm_rdma_conn_res* res = live_res(vio);
    if (res == nullptr) {
        errno = ENOTCONN;
        return -1;
    }
    if (n == 0)
        return 0;
    // A region set by comm_rdma_send_mr_set is used as it is; without one the buffer is registered
    // for this call.
    ibv_mr* mr = res->send_mr;
    ibv_mr* own = nullptr;
    if (mr == nullptr) {
        if (comm_rdma_reg_mr(const_cast<uint8_t*>(buf), n, &own) == 0) {
            res->err_code = COMM_RDMA_ERR_REG_MR;
            return -1;
        }
        mr = own;
    }
    int32_t result = static_cast<int32_t>(n);
    for (uint32_t off = 0; off < n;) {
        const uint32_t len = min_u32(n - off, res->mblk_size);
        // The host's object goes with the last block only, so it is given back once and not while
        // earlier blocks of the message are still being posted. A message of two and a half blocks
        // makes three sends, and the third carries the object.
        const bool last = off + len == n;
        if (comm_rdma_post_send(res->send_ctx, res, mr, buf + off, len, last ? res->send_obj : nullptr,
                                last ? res->send_flag : 0) == 0) {
            result = -1;
            break;
        }
        off += len;
    }
    comm_rdma_dereg_mr(own);
    return result;
}

// There is no socket whose options could be changed on this transport, so these three answer
// success.
int32_t viordma_setkeepalive(zq_vio*, int32_t) { return 0; }
int32_t viordma_setnodelay(zq_vio*) { return 0; }
int32_t viordma_reset_linger(zq_vio*) { return 0; }

int32_t viordma_settimeout(zq_vio* vio, int32_t which, uint32_t ms)
{
    // Kept for the receive: a peer that stops answering must not hold a
    // reader for ever.
    if (which == COMM_VIO_TIMEOUT_RECV)
        vio->sock_recv_timeout = ms;
    else
        vio->sock_send_timeout = ms;
    // Nothing is applied to the connection itself: viordma_recv reads its limit at the start of
    // each call and takes 0 as no limit.
    return 0;
}

// Empty because the connection's resources are freed with the port, not with the handle.
void viordma_free(zq_vio*) {}

int32_t viordma_peer_addr(zq_vio* vio, char* text, uint16_t* port, int32_t)
{
    // Fails once the port is closed, since viordma_close takes the identifier out of the handle.
    auto* id = static_cast<rdma_cm_id*>(__atomic_load_n(&vio->rdma_conn, __ATOMIC_ACQUIRE));
    if (id == nullptr)
        return 1;
    const sockaddr* addr = &id->route.addr.dst_addr;
    // For an address that is neither IPv4 nor IPv6 the text stays empty and the port number is
    // left as the caller had it; the answer is still 0.
    text[0] = '\0';
    if (addr->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(addr);
        *port = ntohs(in->sin_port);
        inet_ntop(AF_INET, &in->sin_addr, text, COMM_ADDR_TEXT_LEN);
    } else if (addr->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(addr);
        *port = ntohs(in6->sin6_port);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, COMM_ADDR_TEXT_LEN);
    }
    return 0;
}

int32_t viordma_close(zq_vio* vio)
{
    // Another thread may be in a receive on the handle: the mark and the
    // connection go atomically, the resources stay until the port goes.
    if (zq_vio_type(vio) == COMM_VIO_CLOSED)
        return 0;
    // Marked before the identifier is taken, so a call that starts from now on is turned away by
    // live_res.
    __atomic_store_n(&vio->type, COMM_VIO_CLOSED, __ATOMIC_RELEASE);
    // The exchange hands the identifier to one caller: of two threads closing together, the second
    // gets null and does nothing more.
    auto* id = static_cast<rdma_cm_id*>(__atomic_exchange_n(&vio->rdma_conn, nullptr, __ATOMIC_ACQ_REL));
    if (id != nullptr)
        comm_rdma_real_disconnect(id);
    return 0;
}
