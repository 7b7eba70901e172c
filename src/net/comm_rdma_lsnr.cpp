/*
 * RDMA listeners of a host: the client and AP listener and the MAL listener
 * between instances. A request is accepted at the RDMA level first; when
 * the host then takes no port for it, the connection is disconnected and
 * its resources freed, and the listener goes on.
 */
#include "net/comm_rdma_lsnr.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>

#include "base/console.h"
#include "base/event_log.h"
#include "os/mem_obj.h"
#include "os/os_memory.h"
#include "os/thread.h"

using ziz::net::rdma_funs;

namespace {

// Slots are numbered from 1, so slot 1 reads fn[0], and a slot number must be at least 1. An empty
// slot yields 0, which a caller cannot tell from a callback that returned 0; hook_set answers that
// question where it matters.
intptr_t hook(int slot, void* a1 = nullptr, void* a2 = nullptr, void* a3 = nullptr, void* a4 = nullptr,
              void* a5 = nullptr, void* a6 = nullptr)
{
    comm_hook_fn fn = global_comm_hook.fn[slot - 1];
    if (fn == nullptr)
        return 0;
    return reinterpret_cast<intptr_t>(fn(a1, a2, a3, a4, a5, a6));
}

// Needed where the 0 that hook gives for an empty slot would be mistaken for an answer, as with
// slot 5, whose result is not looked at.
bool hook_set(int slot) { return global_comm_hook.fn[slot - 1] != nullptr; }

// Carries a plain number through a pointer parameter. The callback has to convert it back and must
// not dereference it.
void* as_arg(intptr_t v) { return reinterpret_cast<void*>(v); }

using ziz::net::rdma_say;

// Acquire here pairs with the release in store: a thread that reads running as 0 also sees what
// the listener thread wrote before clearing it. The fields are plain int32_t, so code that shares
// them between threads has to go through these two.
int32_t load(const int32_t* flag) { return __atomic_load_n(flag, __ATOMIC_ACQUIRE); }
void store(int32_t* flag, int32_t v) { __atomic_store_n(flag, v, __ATOMIC_RELEASE); }

// States 0 and 3 count as open. Because hook gives 0 for an empty slot 3, a host without that
// callback counts as open too.
bool mal_state_open()
{
    const intptr_t state = hook(3);
    return state == 0 || state == 3;
}

/* Accepts the request at the RDMA level with fresh resources: the
   resources, or none when the request is refused (then nothing is left of
   it but the identifier, which the caller disconnects). */
comm_rdma_conn_res* accept_request(mem_ctx* ctx, rdma_cm_id* id, int32_t link_flag)
{
    comm_rdma_conn_res* res = comm_rdma_build_conn(ctx, id, link_flag, 0);
    if (res == nullptr)
        return nullptr;
    if (comm_rdma_listener_connect_request(id) == 0) {
        // The identifier has to outlive its resources, since the caller still hands it to
        // drop_connection, which reads id->context.
        ziz::net::rdma_free_res_keep_id(ctx, res);
        return nullptr;
    }
    // Accepted: the connection counts as established for the disconnect.
    __atomic_store_n(&res->state, 1, __ATOMIC_RELEASE);
    return res;
}

/* The host took no port: disconnect and free, identifier included. */
void drop_connection(mem_ctx* ctx, rdma_cm_id* id)
{
    // A set context means resources hang on the identifier, so the full teardown is used; without
    // one there is only the identifier to destroy.
    if (id->context != nullptr)
        comm_rdma_destroy_conn(ctx, id);
    else
        rdma_funs().rdma_destroy_id(id);
}

using process_fn = void (*)(mem_ctx*, const rdma_cm_event*, comm_rdma_lsnr*);

// What listener_loop hands to take_event through its void pointer. The two listeners differ only
// in host_stops and process; stopped brings the decision back, since the callback returns nothing.
struct loop_state {
    comm_rdma_lsnr* lsnr;
    bool (*host_stops)();
    process_fn process;
    bool stopped;
};

// Runs for an event fetched by rdma_next_event. The host is asked again here because its state may
// have changed while the call was waiting, after the loop's own check.
void take_event(const rdma_cm_event* ev, void* argument)
{
    auto* st = static_cast<loop_state*>(argument);
    if (st->host_stops()) {
        // The request will never be served: do not leave it half open.
        if (ev->event == RDMA_CM_EVENT_CONNECT_REQUEST)
            rdma_funs().rdma_destroy_id(ev->id);
        // Makes listener_loop leave after this event instead of polling again.
        st->stopped = true;
        return;
    }
    st->process(st->lsnr->ctx, ev, st->lsnr);
}

/* One listener loop: stop on the stop flag, on a failure of the channel,
   or when the host says so (before each poll and after each event). */
void listener_loop(comm_rdma_lsnr* lsnr, const char* who, bool (*host_stops)(), process_fn process)
{
    // Lives on this stack frame, which outlasts the polls that use it.
    loop_state st = {lsnr, host_stops, process, false};
    // The stop flag and the host state are looked at only between calls of rdma_next_event, so a
    // stop request takes effect once the current call has returned.
    while (load(&lsnr->stop) != 1 && !host_stops()) {
        if (ziz::net::rdma_next_event(lsnr->channel, 1, who, "rdma_get_cm_event", take_event, &st) < 0 || st.stopped)
            break;
    }
}

// With slot 1 empty, hook gives 0, which differs from COMM_RDMA_SERVER_EXIT (6), so the listener
// keeps running until its stop flag is set or its channel fails.
bool server_exits() { return hook(1) == COMM_RDMA_SERVER_EXIT; }
bool mal_closed() { return !mal_state_open(); }

// Passes the listener's type along, since client and AP listeners share one thread function and
// differ only in how the port is made. The cast is needed for the public signature; the handler
// only reads the event.
void process_client(mem_ctx* ctx, const rdma_cm_event* ev, comm_rdma_lsnr* lsnr)
{
    comm_rdma_listener_event_process(ctx, const_cast<rdma_cm_event*>(ev), lsnr->type);
}

// The type is not needed here: there is one way to make a MAL port.
void process_mal(mem_ctx* ctx, const rdma_cm_event* ev, comm_rdma_lsnr*)
{
    comm_rdma_mal_listener_event_process(ctx, const_cast<rdma_cm_event*>(ev));
}

// Body of the client and AP listener thread. It must clear running on its way out, because
// comm_rdma_exit_lsnr_thread waits for that without a limit.
void* listener_thread(void* argument)
{
    auto* lsnr = static_cast<comm_rdma_lsnr*>(argument);
    os_thread_vtab_reg_ex(nullptr, nullptr, 0, "rdma_lsnr_thread", "Thread for ap rdma listener", THRD_NO_SESSION,
                          __FILE__, __LINE__);
    elog_report_ex(ELOG_INFO, "comm_rdma_listener_thread successfully created.");
    aq_printf_inner("*****************comm_rdma_listener_thread running...\n");
    listener_loop(lsnr, "comm_rdma_listener_thread", server_exits, process_client);
    aq_printf_inner("*****************comm_rdma_listener_thread stop...\n");
    // Has to be the last use of lsnr: as soon as a waiting thread reads 0 it may go on to free the
    // listener.
    store(&lsnr->running, 0);
    return nullptr;
}

// Same frame as listener_thread, but it ends when slot 3 reports a state other than 0 or 3.
void* mal_listener_thread(void* argument)
{
    auto* lsnr = static_cast<comm_rdma_lsnr*>(argument);
    os_thread_vtab_reg_ex(nullptr, nullptr, 0, "rdma_mal_listener_thread", "Thread for rdma mal listener",
                          THRD_NO_SESSION, __FILE__, __LINE__);
    aq_printf_inner("*****************comm_rdma_mal_listener_thread running...\n");
    listener_loop(lsnr, "comm_rdma_mal_listener_thread", mal_closed, process_mal);
    // The last use of lsnr, for the same reason as in listener_thread.
    store(&lsnr->running, 0);
    return nullptr;
}

// Returns 1 when the thread was created, 0 for a null listener or a failed creation. A stop flag
// left from an earlier run is cleared, so a listener whose thread has ended can be started again.
int32_t start_thread(comm_rdma_lsnr* lsnr, os_thread_func fn, const char* name)
{
    if (lsnr == nullptr)
        return 0;
    // Running from here on, so that a stop asked at once waits for it.
    store(&lsnr->stop, 0);
    // Set by the creator, not by the new thread. Set after the creation, it could overwrite the 0
    // of a thread that had already ended, and the wait for the end would never finish.
    store(&lsnr->running, 1);
    if (os_thread_create(fn, lsnr, nullptr, name) == OS_THREAD_CREATE_FAILED) {
        // No thread exists to clear the flag, so a later comm_rdma_exit_lsnr_thread would wait
        // forever if it stayed 1.
        store(&lsnr->running, 0);
        return 0;
    }
    return 1;
}

// Also takes a half-built listener, with a null id or channel. The identifier goes before the
// channel, because librdmacm wants all identifiers of a channel destroyed before the channel
// itself.
void free_listener(mem_ctx* ctx, comm_rdma_lsnr* lsnr)
{
    if (lsnr->id != nullptr)
        rdma_funs().rdma_destroy_id(lsnr->id);
    if (lsnr->channel != nullptr)
        rdma_funs().rdma_destroy_event_channel(lsnr->channel);
    mem_free(ctx, lsnr);
}

}  // namespace

// Builds a bound, listening endpoint but starts no thread. On success it returns 1 and the caller
// owns *out; on failure it returns 0, frees what was made and leaves *out untouched.
int32_t comm_rdma_create_listener(mem_ctx* ctx, uint16_t port_no, int32_t type, comm_rdma_lsnr** out)
{
    // Comes before the first use of rdma_funs in this function, as the calls below go through that
    // table.
    if (comm_rdma_load_libs() == 0 || comm_rdma_build_conn_mgr(1) == 0)
        return 0;
    auto* lsnr = static_cast<comm_rdma_lsnr*>(mem_malloc_ex(ctx, sizeof(comm_rdma_lsnr), __FILE__, __LINE__));
    if (lsnr == nullptr) {
        rdma_say(stderr, 1, ELOG_WARNING, "comm_rdma_create_listener: out of memory.\n");
        return 0;
    }
    // The zeroes let free_listener tell which parts were never made, and keep running at 0 until a
    // thread is started.
    memset(lsnr, 0, sizeof *lsnr);
    lsnr->type = type;
    lsnr->ctx = ctx;
    // Doubles as the failure mark: null means that everything so far has worked, otherwise it
    // names the failed call for the log.
    const char* step = nullptr;
    lsnr->channel = rdma_funs().rdma_create_event_channel();
    if (lsnr->channel == nullptr) {
        step = "comm_rdma_create_listener: rdma_create_event_channel failed,";
    } else {
        // On a blocking channel, fetching an event would hold the thread until one arrives, and
        // the stop flag would go unread. The flags already set on the descriptor are kept.
        fcntl(lsnr->channel->fd, F_SETFL, fcntl(lsnr->channel->fd, F_GETFL) | O_NONBLOCK);
        if (rdma_funs().rdma_create_id(lsnr->channel, &lsnr->id, nullptr, RDMA_PS_TCP) != 0) {
            // Keeps free_listener from destroying an identifier that was not created.
            lsnr->id = nullptr;
            step = "comm_rdma_create_listener: rdma_create_id failed,";
        }
    }
    if (step == nullptr) {
        // Listens on all IPv4 addresses of the host. Address and port go in network byte order, so
        // port 5000 (0x1388) is stored as the bytes 13 88.
        sockaddr_in any = {};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        any.sin_port = htons(port_no);
        if (rdma_funs().rdma_bind_addr(lsnr->id, reinterpret_cast<sockaddr*>(&any)) != 0)
            step = "comm_rdma_create_listener: rdma_bind_addr failed,";
        else if (rdma_funs().rdma_listen(lsnr->id, COMM_RDMA_LSNR_BACKLOG) != 0)
            step = "comm_rdma_create_listener: rdma_listen failed,";
    }
    if (step != nullptr) {
        // Saved first, because the logging and the cleanup below may change errno.
        const int e = errno;
        rdma_say(stderr, 1, ELOG_WARNING, "%s         port is %d, errno is %d, desc is %s.\n", step, static_cast<int>(port_no),
            e, strerror(e));
        free_listener(ctx, lsnr);
        return 0;
    }
    *out = lsnr;
    return 1;
}

// Serves client and AP listeners alike; the type given to comm_rdma_create_listener later picks
// the port maker.
int32_t comm_rdma_create_listener_thread(comm_rdma_lsnr* lsnr)
{
    return start_thread(lsnr, listener_thread, "comm_rdma_listener_thread");
}

int32_t comm_rdma_create_mal_listener_thread(comm_rdma_lsnr* lsnr)
{
    return start_thread(lsnr, mal_listener_thread, "comm_rdma_mal_listener_thread");
}

// Asks the thread to stop and waits until it has, with no upper limit. It must not be called from
// the listener thread itself, which could then never clear running. If no thread was started,
// running is 0 and it returns at once.
void comm_rdma_exit_lsnr_thread(comm_rdma_lsnr* lsnr)
{
    if (lsnr == nullptr)
        return;
    store(&lsnr->stop, 1);
    while (load(&lsnr->running) == 1)
        os_thread_sleep(10);
}

// The thread must have ended first, through comm_rdma_exit_lsnr_thread, since its loop uses the
// listener and its channel. The context must be the one the listener was created with. Null is
// accepted.
void comm_rdma_close_listener(mem_ctx* ctx, comm_rdma_lsnr* lsnr)
{
    if (lsnr != nullptr)
        free_listener(ctx, lsnr);
}

// Answers 1 when rdma_accept took the request. On failure it only logs and returns 0; the
// identifier and its resources stay with the caller.
int32_t comm_rdma_listener_connect_request(rdma_cm_id* id)
{
    rdma_conn_param params = ziz::net::rdma_conn_params();
    if (rdma_funs().rdma_accept(id, &params) != 0) {
        const int e = errno;
        rdma_say(stderr, 1, ELOG_WARNING, "comm_rdma_listener_connect_request: rdma_accept failed, errno is %d, desc is %s.\n",
            e, strerror(e));
        return 0;
    }
    return 1;
}

// Handles one event of a client or AP listener. A failure ends only the connection concerned;
// nothing is reported back, so the loop goes on.
void comm_rdma_listener_event_process(mem_ctx* ctx, rdma_cm_event* ev, int32_t type)
{
    rdma_cm_id* id = ev->id;
    switch (ev->event) {
    case RDMA_CM_EVENT_CONNECT_REQUEST: {
        // The resources are only tested for null here; the port makers below reach the connection
        // through the identifier.
        if (accept_request(ctx, id, 0) == nullptr) {
            drop_connection(ctx, id);
            break;
        }
        // Stays 0 for a type that matches neither branch, such as 1 or 7, so the connection is
        // dropped below like any other that got no port.
        int32_t made = 0;
        if (type == COMM_RDMA_LSNR_CLIENT) {
            made = comm_rdma_lsnr_port_create(ctx, id);
        } else if (type >= COMM_RDMA_LSNR_AP_FIRST && type <= COMM_RDMA_LSNR_AP_LAST) {
            made = comm_rdma_lsnr_port_create_for_ap(ctx, id, type);
        } else {
            aq_printf_inner("comm_rdma_listener_event_process: unknow listener type\n");
            elog_report_ex(ELOG_INFO, "comm_rdma_listener_event_process: unknow listener type\n");
        }
        // A port maker that returns 1 has dealt with the connection, even if it had to close it;
        // only 0 leaves it to be dropped here.
        if (made == 0)
            drop_connection(ctx, id);
        break;
    }
    // Nothing but a log entry: the resources and the port were already made when the request came
    // in.
    case RDMA_CM_EVENT_ESTABLISHED:
        aq_printf_inner("RDMA_CM_EVENT_ESTABLISHED\n");
        elog_report_ex(ELOG_INFO, "comm_rdma_listener_event_process: RDMA_CM_EVENT_ESTABLISHED\n");
        break;
    case RDMA_CM_EVENT_DISCONNECTED:
        aq_printf_inner("RDMA_CM_EVENT_DISCONNECTED\n");
        elog_report_ex(ELOG_INFO, "comm_rdma_listener_event_process: RDMA_CM_EVENT_DISCONNECTED\n");
        comm_rdma_real_disconnect(id);
        break;
    default:
        rdma_say(stderr, 1, ELOG_WARNING, "comm_rdma_listener_event_process: unknown event %d, %s.\n",
            static_cast<int>(ev->event), rdma_funs().rdma_event_str(ev->event));
        break;
    }
}

// The MAL counterpart of comm_rdma_listener_event_process. It builds connections with link flag 1
// instead of 0 and has no listener type to tell apart.
void comm_rdma_mal_listener_event_process(mem_ctx* ctx, rdma_cm_event* ev)
{
    rdma_cm_id* id = ev->id;
    switch (ev->event) {
    case RDMA_CM_EVENT_CONNECT_REQUEST:
        // The port is tried only for an accepted request, and both failures end in the same drop.
        if (accept_request(ctx, id, 1) == nullptr || comm_rdma_lsnr_port_create_for_mal(ctx, id) == 0)
            drop_connection(ctx, id);
        break;
    case RDMA_CM_EVENT_ESTABLISHED:
        rdma_say(stdout, 1, ELOG_INFO, "comm_rdma_mal_listener_event_process:RDMA_CM_EVENT_ESTABLISHED\n");
        break;
    case RDMA_CM_EVENT_DISCONNECTED:
        rdma_say(stdout, 1, ELOG_INFO, "comm_rdma_mal_listener_event_process:RDMA_CM_EVENT_DISCONNECTED\n");
        comm_rdma_real_disconnect(id);
        break;
    default:
        rdma_say(stderr, 1, ELOG_WARNING, "comm_rdma_mal_listener_event_process: unknown event %d, %s.\n",
            static_cast<int>(ev->event), rdma_funs().rdma_event_str(ev->event));
        break;
    }
}

// Hands a heap-allocated port to the host through slot 5. A return of 0 tells the caller to drop
// the connection.
int32_t comm_rdma_lsnr_port_create(mem_ctx* ctx, rdma_cm_id* id)
{
    // A non-zero answer of slot 2 refuses the connection, while an empty slot 2 lets it pass.
    // Without slot 5 nobody would take over the port, so none is made.
    if (hook(2, ctx, id, nullptr) != 0 || !hook_set(5))
        return 0;
    auto* port = static_cast<comm_port*>(os_malloc(sizeof(comm_port)));
    if (port == nullptr) {
        rdma_say(stderr, 1, ELOG_WARNING, "comm_rdma_lsnr_accept: os_malloc client_port failed,out of memory");
        return 0;
    }
    comm_port_init_low(port, COMM_VIO_RDMA);
    if (comm_rdma_comm_port_init(id, port) == 0) {
        // Only the port memory is given back; the connection is dropped by the caller because of
        // the 0.
        os_free(port);
        return 0;
    }
    // From here on the port is the host's concern: it is not freed here and the callback's result
    // is not consulted.
    hook(5, as_arg(-1), as_arg(1), port);
    return 1;
}

// A return of 0 leaves the connection to the caller to drop; 1 means it has been dealt with,
// either passed on or closed together with its port.
int32_t comm_rdma_lsnr_port_create_for_ap(mem_ctx* ctx, rdma_cm_id* id, int32_t type)
{
    if (hook(2, ctx, id, as_arg(type)) != 0)
        return 0;
    // The port comes from the memory object that slot 8 names for this type, not from os_malloc as
    // for clients. With slot 8 empty the result is null and the connection is refused.
    auto* memobj = reinterpret_cast<rt_memobj*>(hook(8, as_arg(type)));
    if (memobj == nullptr || memobj->alloc == nullptr)
        return 0;
    auto* port = static_cast<comm_port*>(memobj->alloc(ctx, memobj->target, sizeof(comm_port), __FILE__, __LINE__));
    if (port == nullptr) {
        rdma_say(stderr, 1, ELOG_WARNING, "comm_rdma_ap_lsnr_port_create: RT_MEM_ALLOC client_port failed,out of memory");
        return 0;
    }
    // Gives the port back to the memory object it came from. An object without a free function
    // keeps the block.
    auto release = [&]() {
        if (memobj->free != nullptr)
            memobj->free(ctx, memobj->target, port);
    };
    comm_port_init_low(port, COMM_VIO_RDMA);
    if (comm_rdma_comm_port_init(id, port) == 0) {
        release();
        return 0;
    }
    port->vio.ops.settimeout(&port->vio, COMM_VIO_TIMEOUT_RECV, 0);
    port->vio.ops.settimeout(&port->vio, COMM_VIO_TIMEOUT_SEND, 0);
    // The first message goes into this stack buffer. Slot 7 gets the address of msg, so it can
    // point it at another block, which then has to be freed below.
    uint8_t first[COMM_RDMA_AP_FIRST_MSG];
    uint8_t* msg = first;
    uint32_t len = 0;
    const intptr_t r = hook(7, ctx, nullptr, port, &msg, as_arg(COMM_RDMA_AP_FIRST_MSG), &len);
    if (r < 0) {
        port->vio.ops.close(&port->vio);
        // The connection goes with the port.
        comm_port_deinit(ctx, port);
        release();
        // Not 0: the caller would then tear down a connection that has already gone with the port.
        return 1;
    }
    comm_xmal_ep2ap_conn_process_low(ctx, msg, as_arg(len), port, nullptr, nullptr);
    // Freed only after the processing call, which reads the message, and only if slot 7 replaced
    // the stack buffer.
    if (msg != first)
        mem_free(ctx, msg);
    return 1;
}

// Makes the port for a link between instances and passes it to slot 4. A return of 0 has the
// caller drop the connection.
int32_t comm_rdma_lsnr_port_create_for_mal(mem_ctx* ctx, rdma_cm_id* id)
{
    // Asked again, because the state may have changed since the loop's check while the request was
    // being accepted.
    if (!mal_state_open())
        return 0;
    // Lives only until this function returns, so slot 4 must take over what it needs during the
    // call and must not keep the pointer.
    comm_port port;
    comm_port_init_low(&port, COMM_VIO_RDMA);
    if (comm_rdma_comm_port_init(id, &port) == 0)
        return 0;
    hook(4, ctx, &port);
    return 1;
}
