/* The RDMA stand-in: connection-manager identifiers paired by port inside
   this process, event and completion channels over pipes, and queue pairs
   that copy each sent block into the peer's next posted receive (or hold it
   until one is posted). Everything sits under one lock. */
#include "rdma_stand_in.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <infiniband/verbs.h>
#include <rdma/rdma_cma.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "net/comm_rdma.h"
#include "base/dlload.h"

namespace ziz_test {

namespace {

using Clock = std::chrono::steady_clock;

// The client sees the address of ch, and the channels map leads from it back to this wrapper. The
// client's descriptor is the read end of a pipe, and wfd is the write end that makes it readable.
struct EvChannel {
    rdma_event_channel ch = {};
    int wfd = -1;
    std::deque<rdma_cm_event*> queue;
};

// Two identifiers of a connection point at each other from f_connect on, but count as connected
// only after f_accept. When one is destroyed, the other's peer becomes null.
struct Id {
    rdma_cm_id id = {};
    Id* peer = nullptr;
    uint16_t port = 0;
    bool listening = false;
    bool connected = false;
};

// A sent block in a copy of its own; imm stays in network byte order, as the work request carried
// it.
struct Block {
    std::vector<uint8_t> data;
    uint32_t imm = 0;
};

// The address is the poster's own memory, written when a block arrives, so the buffer has to stay
// valid until its completion.
struct Recv {
    uint64_t wr_id;
    uint8_t* addr;
    uint32_t len;
};

// After deliver has run, at least one of recvs and pending is empty: blocks wait only while no
// receive is posted, and the reverse. owner leads a send to the other side.
struct Qp {
    ibv_qp qp = {};
    Id* owner = nullptr;
    bool error = false;
    std::deque<Recv> recvs;
    std::deque<Block> pending;
};

struct CompChannel {
    ibv_comp_channel cc = {};
    int wfd = -1;
    std::deque<ibv_cq*> queue;
};

// armed holds for one notification: push_wc clears it when it puts the queue on its channel.
struct Cq {
    ibv_cq cq = {};
    std::deque<ibv_wc> wcs;
    bool armed = false;
};

struct Timer {
    Clock::time_point due;
    Id* id;
};

}  // namespace

struct RdmaStandIn::Impl {
    std::mutex mu;
    std::map<rdma_event_channel*, EvChannel*> channels;
    std::map<rdma_cm_id*, Id*> ids;
    std::map<ibv_qp*, Qp*> qps;
    std::map<ibv_cq*, Cq*> cqs;
    std::map<ibv_comp_channel*, CompChannel*> comp_channels;
    std::set<ibv_mr*> mrs;
    std::set<ibv_pd*> pds;
    std::map<uint16_t, Id*> listeners;
    std::vector<Timer> timers;
    ibv_context device[2] = {};
    bool other_device = false;
    // Zero means off: the immediate value of each send then goes through as given.
    uint32_t announce = 0;
    // Shared by memory keys and queue pair numbers, so none of them is zero and no two
    // registrations or queue pairs get the same one until it wraps.
    uint32_t next_key = 1;
    // Serves both binds to port 0 and the made-up source ports of f_resolve_addr.
    uint16_t next_port = 40000;
    RdmaStats stats;
    std::set<std::string> dropped;
    bool absent = false;
    std::vector<std::string> opened;
    int closes = 0;
    std::condition_variable timer_cv;
    bool stopping = false;
    std::thread timer_thread;
    // Only the loader is swapped: the client's own threads keep reading
    // the system-call table meanwhile.
    ziz_loader_calls saved_loader = {};
};

namespace {

RdmaStandIn::Impl* S = nullptr;

void wake(int fd)
{
    const uint8_t b = 1;
    (void)!write(fd, &b, 1);
}

/* Lock held. */
void post_event(Id* target, rdma_cm_event_type type, Id* listen = nullptr)
{
    // An identifier whose channel is already gone gets no event.
    auto it = S->channels.find(target->id.channel);
    if (it == S->channels.end())
        return;
    auto* ev = new rdma_cm_event{};
    ev->id = &target->id;
    ev->listen_id = listen != nullptr ? &listen->id : nullptr;
    ev->event = type;
    it->second->queue.push_back(ev);
    // One byte goes with each queued event, so the descriptor polls readable as long as an event
    // waits.
    wake(it->second->wfd);
}

// The lock is held. Three completions on an armed queue make one channel notification and three
// entries to poll, as the first one disarms it; an unarmed queue just collects them.
void push_wc(ibv_cq* cq, const ibv_wc& wc)
{
    Cq* c = S->cqs.at(cq);
    c->wcs.push_back(wc);
    if (c->armed && cq->channel != nullptr) {
        c->armed = false;
        CompChannel* ch = S->comp_channels.at(cq->channel);
        ch->queue.push_back(cq);
        wake(ch->wfd);
    }
}

void flush_wc(ibv_cq* cq, uint64_t wr_id, ibv_wc_opcode op)
{
    ibv_wc wc = {};
    wc.wr_id = wr_id;
    wc.status = IBV_WC_WR_FLUSH_ERR;
    wc.opcode = op;
    push_wc(cq, wc);
}

// Pairs the oldest waiting block with the oldest posted receive until one side runs out. The lock
// is held by the caller.
void deliver(Qp* q)
{
    while (!q->pending.empty() && !q->recvs.empty()) {
        Block b = std::move(q->pending.front());
        q->pending.pop_front();
        Recv r = q->recvs.front();
        q->recvs.pop_front();
        ibv_wc wc = {};
        wc.wr_id = r.wr_id;
        wc.opcode = IBV_WC_RECV;
        wc.qp_num = q->qp.qp_num;
        // A block of 100 bytes for a receive of 64 uses up both, copies nothing and completes with
        // the length error.
        if (b.data.size() > r.len) {
            wc.status = IBV_WC_LOC_LEN_ERR;
        } else {
            memcpy(r.addr, b.data.data(), b.data.size());
            wc.status = IBV_WC_SUCCESS;
            wc.byte_len = static_cast<uint32_t>(b.data.size());
            wc.imm_data = b.imm;
            wc.wc_flags = IBV_WC_WITH_IMM;
        }
        push_wc(q->qp.recv_cq, wc);
    }
}

// Null for an identifier without a queue pair as well as for one whose queue pair was destroyed,
// so callers test a single result.
Qp* qp_of(Id* id)
{
    if (id == nullptr || id->id.qp == nullptr)
        return nullptr;
    auto it = S->qps.find(id->id.qp);
    return it == S->qps.end() ? nullptr : it->second;
}

/* The queue pair goes to the error state: posted receives are flushed. */
void fail_qp(Qp* q)
{
    if (q == nullptr)
        return;
    // The queue pair stays in the error state: receives posted later are flushed at once by
    // op_post_recv, and sends fail.
    q->error = true;
    for (const Recv& r : q->recvs)
        flush_wc(q->qp.recv_cq, r.wr_id, IBV_WC_RECV);
    q->recvs.clear();
    q->pending.clear();
}

// Ends both sides in one step, with the lock held. The connected flag makes a second call do
// nothing, so a connection counts once in disconnects whichever side ends it first.
void end_connection(Id* id)
{
    if (!id->connected)
        return;
    id->connected = false;
    ++S->stats.disconnects;
    post_event(id, RDMA_CM_EVENT_DISCONNECTED);
    fail_qp(qp_of(id));
    Id* peer = id->peer;
    if (peer != nullptr && peer->connected) {
        peer->connected = false;
        post_event(peer, RDMA_CM_EVENT_DISCONNECTED);
        fail_qp(qp_of(peer));
    }
}

/* ---- connection manager ---- */

rdma_event_channel* f_create_event_channel()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return nullptr;
    std::lock_guard<std::mutex> g(S->mu);
    auto* ch = new EvChannel;
    // The client polls and reads this end, and may set it non-blocking.
    ch->ch.fd = fds[0];
    ch->wfd = fds[1];
    S->channels[&ch->ch] = ch;
    return &ch->ch;
}

void f_destroy_event_channel(rdma_event_channel* channel)
{
    std::lock_guard<std::mutex> g(S->mu);
    auto it = S->channels.find(channel);
    if (it == S->channels.end())
        return;
    EvChannel* ch = it->second;
    // Events not yet fetched are freed here; fetched ones belong to the client until
    // f_ack_cm_event.
    for (rdma_cm_event* ev : ch->queue)
        delete ev;
    close(ch->ch.fd);
    close(ch->wfd);
    S->channels.erase(it);
    delete ch;
}

// The read waits without the lock, since the threads that post events need it. A byte is a hint
// and no promise of an event: f_destroy_id removes events but leaves their bytes, and
// wake_channels writes bytes without events.
int f_get_cm_event(rdma_event_channel* channel, rdma_cm_event** out)
{
    for (;;) {
        uint8_t b;
        const ssize_t r = read(channel->fd, &b, 1);
        if (r < 0)
            return -1;
        std::lock_guard<std::mutex> g(S->mu);
        EvChannel* ch = S->channels.at(channel);
        if (ch->queue.empty()) {
            // Its identifier went before it was fetched.
            if ((fcntl(channel->fd, F_GETFL) & O_NONBLOCK) != 0) {
                // A non-blocking caller hears that there is nothing; a blocking one goes back to
                // read the next byte.
                errno = EAGAIN;
                return -1;
            }
            continue;
        }
        *out = ch->queue.front();
        ch->queue.pop_front();
        return 0;
    }
}

// The event left its queue when it was fetched, so no shared state is touched and no lock is
// needed.
int f_ack_cm_event(rdma_cm_event* ev)
{
    delete ev;
    return 0;
}

const char* f_event_str(rdma_cm_event_type type)
{
    static const char* const names[] = {
        "RDMA_CM_EVENT_ADDR_RESOLVED",   "RDMA_CM_EVENT_ADDR_ERROR",       "RDMA_CM_EVENT_ROUTE_RESOLVED",
        "RDMA_CM_EVENT_ROUTE_ERROR",     "RDMA_CM_EVENT_CONNECT_REQUEST",  "RDMA_CM_EVENT_CONNECT_RESPONSE",
        "RDMA_CM_EVENT_CONNECT_ERROR",   "RDMA_CM_EVENT_UNREACHABLE",      "RDMA_CM_EVENT_REJECTED",
        "RDMA_CM_EVENT_ESTABLISHED",     "RDMA_CM_EVENT_DISCONNECTED",     "RDMA_CM_EVENT_DEVICE_REMOVAL",
        "RDMA_CM_EVENT_MULTICAST_JOIN",  "RDMA_CM_EVENT_MULTICAST_ERROR",  "RDMA_CM_EVENT_ADDR_CHANGE",
        "RDMA_CM_EVENT_TIMEWAIT_EXIT"};
    // The names stand in the order of the enum, which counts from 0. A negative value turns into a
    // huge index and also falls to the unknown text.
    const auto i = static_cast<size_t>(type);
    return i < sizeof names / sizeof names[0] ? names[i] : "UNKNOWN EVENT";
}

int f_create_id(rdma_event_channel* channel, rdma_cm_id** out, void* context, rdma_port_space ps)
{
    std::lock_guard<std::mutex> g(S->mu);
    auto* id = new Id;
    id->id.channel = channel;
    id->id.context = context;
    id->id.ps = ps;
    S->ids[&id->id] = id;
    ++S->stats.live_ids;
    *out = &id->id;
    return 0;
}

// Everything that still points at the identifier has to go before it is deleted: the peer's link,
// the listener entry, queued events and timers.
int f_destroy_id(rdma_cm_id* cm)
{
    std::lock_guard<std::mutex> g(S->mu);
    auto it = S->ids.find(cm);
    if (it == S->ids.end()) {
        errno = EINVAL;
        return -1;
    }
    Id* id = it->second;
    // This also queues a disconnect event for the identifier itself, which the sweep below takes
    // out again; the peer keeps its own.
    end_connection(id);
    if (id->peer != nullptr)
        id->peer->peer = nullptr;
    if (id->listening)
        S->listeners.erase(id->port);
    for (auto& [key, ch] : S->channels) {
        for (auto e = ch->queue.begin(); e != ch->queue.end();) {
            // A connect request names the new identifier as id and the listener as listen_id, so
            // destroying either one removes it.
            if ((*e)->id == cm || (*e)->listen_id == cm) {
                delete *e;
                e = ch->queue.erase(e);
            } else {
                ++e;
            }
        }
    }
    // Otherwise timer_loop would post an event to freed memory.
    std::erase_if(S->timers, [&](const Timer& t) { return t.id == id; });
    S->ids.erase(it);
    --S->stats.live_ids;
    delete id;
    return 0;
}

uint16_t port_of(const sockaddr* addr)
{
    return ntohs(reinterpret_cast<const sockaddr_in*>(addr)->sin_port);
}

int f_bind_addr(rdma_cm_id* cm, sockaddr* addr)
{
    std::lock_guard<std::mutex> g(S->mu);
    Id* id = S->ids.at(cm);
    const uint16_t port = port_of(addr);
    // A port is taken once an identifier listens on it; a bind alone does not enter listeners.
    if (port != 0 && S->listeners.count(port) != 0) {
        errno = EADDRINUSE;
        return -1;
    }
    id->port = port != 0 ? port : S->next_port++;
    memcpy(&cm->route.addr.src_addr, addr, sizeof(sockaddr_in));
    return 0;
}

int f_listen(rdma_cm_id* cm, int)
{
    std::lock_guard<std::mutex> g(S->mu);
    Id* id = S->ids.at(cm);
    id->listening = true;
    S->listeners[id->port] = id;
    return 0;
}

// The outcome arrives as an event while the call itself returns 0. Only the port of the
// destination is looked at, and the listener has to exist by now.
int f_resolve_addr(rdma_cm_id* cm, sockaddr*, sockaddr* dst, int timeout_ms)
{
    std::lock_guard<std::mutex> g(S->mu);
    Id* id = S->ids.at(cm);
    memcpy(&cm->route.addr.dst_addr, dst, sizeof(sockaddr_in));
    sockaddr_in self = {};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    self.sin_port = htons(S->next_port++);
    memcpy(&cm->route.addr.src_addr, &self, sizeof self);
    if (S->listeners.count(port_of(dst)) == 0) {
        // Nobody answers: the resolution times out.
        S->timers.push_back({Clock::now() + std::chrono::milliseconds(timeout_ms), id});
        S->timer_cv.notify_all();
        return 0;
    }
    cm->verbs = &S->device[S->other_device ? 1 : 0];
    // The switch serves one resolution that finds a listener; one that times out leaves it set for
    // the next.
    S->other_device = false;
    post_event(id, RDMA_CM_EVENT_ADDR_RESOLVED);
    return 0;
}

int f_resolve_route(rdma_cm_id* cm, int)
{
    std::lock_guard<std::mutex> g(S->mu);
    post_event(S->ids.at(cm), RDMA_CM_EVENT_ROUTE_RESOLVED);
    return 0;
}

// Creates the server's identifier and announces it on the listener's channel. Neither side is
// connected, and the client hears nothing, until f_accept.
int f_connect(rdma_cm_id* cm, rdma_conn_param*)
{
    std::lock_guard<std::mutex> g(S->mu);
    Id* id = S->ids.at(cm);
    auto it = S->listeners.find(port_of(&cm->route.addr.dst_addr));
    // The listener may have gone since the address was resolved.
    if (it == S->listeners.end()) {
        post_event(id, RDMA_CM_EVENT_UNREACHABLE);
        return 0;
    }
    Id* listener = it->second;
    auto* server = new Id;
    server->id.channel = listener->id.channel;
    // The server side stays on the first device, so next_on_other_device affects just the client
    // side.
    server->id.verbs = &S->device[0];
    server->id.ps = cm->ps;
    server->port = listener->port;
    // The two ends see the addresses swapped: the client's source is the server's destination.
    memcpy(&server->id.route.addr.dst_addr, &cm->route.addr.src_addr, sizeof(sockaddr_in));
    memcpy(&server->id.route.addr.src_addr, &cm->route.addr.dst_addr, sizeof(sockaddr_in));
    S->ids[&server->id] = server;
    ++S->stats.live_ids;
    server->peer = id;
    id->peer = server;
    post_event(server, RDMA_CM_EVENT_CONNECT_REQUEST, listener);
    return 0;
}

int f_accept(rdma_cm_id* cm, rdma_conn_param*)
{
    std::lock_guard<std::mutex> g(S->mu);
    Id* id = S->ids.at(cm);
    // The client's identifier was destroyed before its request was accepted.
    if (id->peer == nullptr) {
        errno = ECONNREFUSED;
        return -1;
    }
    // Both flags are set under the same lock as the events, so a side that reads its event can
    // send at once.
    id->connected = true;
    id->peer->connected = true;
    ++S->stats.accepted;
    post_event(id, RDMA_CM_EVENT_ESTABLISHED);
    post_event(id->peer, RDMA_CM_EVENT_ESTABLISHED);
    return 0;
}

int f_disconnect(rdma_cm_id* cm)
{
    std::lock_guard<std::mutex> g(S->mu);
    Id* id = S->ids.at(cm);
    // The side that disconnects second gets this error, since end_connection cleared both flags.
    if (!id->connected) {
        errno = ENOTCONN;
        return -1;
    }
    end_connection(id);
    return 0;
}

int f_create_qp(rdma_cm_id* cm, ibv_pd* pd, ibv_qp_init_attr* attr)
{
    std::lock_guard<std::mutex> g(S->mu);
    auto* q = new Qp;
    q->owner = S->ids.at(cm);
    q->qp.context = cm->verbs;
    q->qp.pd = pd;
    q->qp.send_cq = attr->send_cq;
    q->qp.recv_cq = attr->recv_cq;
    q->qp.qp_type = attr->qp_type;
    q->qp.qp_num = S->next_key++;
    S->qps[&q->qp] = q;
    ++S->stats.live_qps;
    // qp_of finds the queue pair through this field, and f_destroy_qp clears it again.
    cm->qp = &q->qp;
    return 0;
}

// Posted receives and waiting blocks vanish without completions here; only fail_qp flushes. A
// second call finds no entry and returns.
void f_destroy_qp(rdma_cm_id* cm)
{
    std::lock_guard<std::mutex> g(S->mu);
    auto it = S->qps.find(cm->qp);
    if (it == S->qps.end())
        return;
    delete it->second;
    S->qps.erase(it);
    --S->stats.live_qps;
    cm->qp = nullptr;
}

/* ---- verbs ---- */

ibv_pd* f_alloc_pd(ibv_context* context)
{
    std::lock_guard<std::mutex> g(S->mu);
    auto* pd = new ibv_pd{};
    pd->context = context;
    S->pds.insert(pd);
    return pd;
}

int f_dealloc_pd(ibv_pd* pd)
{
    std::lock_guard<std::mutex> g(S->mu);
    S->pds.erase(pd);
    delete pd;
    return 0;
}

ibv_mr* f_reg_mr(ibv_pd* pd, void* addr, size_t length, int)
{
    std::lock_guard<std::mutex> g(S->mu);
    auto* mr = new ibv_mr{};
    mr->context = pd->context;
    mr->pd = pd;
    mr->addr = addr;
    mr->length = length;
    mr->lkey = mr->rkey = S->next_key++;
    S->mrs.insert(mr);
    ++S->stats.live_mrs;
    return mr;
}

int f_dereg_mr(ibv_mr* mr)
{
    std::lock_guard<std::mutex> g(S->mu);
    // The set is searched by pointer value, so a region released twice is reported without its
    // memory being read.
    if (S->mrs.erase(mr) == 0) {
        errno = EINVAL;
        return -1;
    }
    --S->stats.live_mrs;
    delete mr;
    return 0;
}

ibv_comp_channel* f_create_comp_channel(ibv_context* context)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return nullptr;
    std::lock_guard<std::mutex> g(S->mu);
    auto* ch = new CompChannel;
    ch->cc.context = context;
    ch->cc.fd = fds[0];
    ch->wfd = fds[1];
    S->comp_channels[&ch->cc] = ch;
    return &ch->cc;
}

int f_destroy_comp_channel(ibv_comp_channel* cc)
{
    std::lock_guard<std::mutex> g(S->mu);
    auto it = S->comp_channels.find(cc);
    if (it == S->comp_channels.end())
        return -1;
    close(it->second->cc.fd);
    close(it->second->wfd);
    delete it->second;
    S->comp_channels.erase(it);
    return 0;
}

ibv_cq* f_create_cq(ibv_context* context, int cqe, void* cq_context, ibv_comp_channel* channel, int)
{
    std::lock_guard<std::mutex> g(S->mu);
    auto* c = new Cq;
    c->cq.context = context;
    c->cq.channel = channel;
    c->cq.cq_context = cq_context;
    // The size is recorded but not enforced: wcs grows as completions come.
    c->cq.cqe = cqe;
    S->cqs[&c->cq] = c;
    ++S->stats.live_cqs;
    return &c->cq;
}

int f_destroy_cq(ibv_cq* cq)
{
    std::lock_guard<std::mutex> g(S->mu);
    auto it = S->cqs.find(cq);
    if (it == S->cqs.end())
        return -1;
    // A queue still waiting on a channel would otherwise be handed out by f_get_cq_event after its
    // deletion. Its wake byte stays in the pipe, which that function copes with.
    for (auto& [key, ch] : S->comp_channels)
        std::erase(ch->queue, cq);
    delete it->second;
    S->cqs.erase(it);
    --S->stats.live_cqs;
    return 0;
}

int f_get_cq_event(ibv_comp_channel* channel, ibv_cq** cq, void** cq_context)
{
    for (;;) {
        uint8_t b;
        if (read(channel->fd, &b, 1) < 0)
            return -1;
        std::lock_guard<std::mutex> g(S->mu);
        CompChannel* ch = S->comp_channels.at(channel);
        // The byte of a destroyed queue. Reading again waits for the next one or, on a
        // non-blocking descriptor with an empty pipe, fails with EAGAIN.
        if (ch->queue.empty())
            continue;
        *cq = ch->queue.front();
        ch->queue.pop_front();
        *cq_context = (*cq)->cq_context;
        return 0;
    }
}

void f_ack_cq_events(ibv_cq*, unsigned int) {}

const char* f_wc_status_str(ibv_wc_status status)
{
    switch (status) {
    case IBV_WC_SUCCESS: return "success";
    case IBV_WC_LOC_LEN_ERR: return "local length error";
    case IBV_WC_WR_FLUSH_ERR: return "Work Request Flushed Error";
    case IBV_WC_RETRY_EXC_ERR: return "transport retry counter exceeded";
    default: return "unknown";
    }
}

/* The device context's data-path operations, reached through the
   transport's own copies of the inline calls. */
int op_poll_cq(ibv_cq* cq, int n, ibv_wc* wc)
{
    std::lock_guard<std::mutex> g(S->mu);
    Cq* c = S->cqs.at(cq);
    int k = 0;
    // Hands out the oldest first and at most n: with 5 waiting and n of 4, one call returns 4, the
    // next 1, and then 0.
    while (k < n && !c->wcs.empty()) {
        wc[k++] = c->wcs.front();
        c->wcs.pop_front();
    }
    return k;
}

// Arming covers completions that come later. Those already queued raise no notification, so the
// client has to poll once more after arming.
int op_req_notify_cq(ibv_cq* cq, int)
{
    std::lock_guard<std::mutex> g(S->mu);
    S->cqs.at(cq)->armed = true;
    return 0;
}

// Each request is taken to have one buffer, the first of its list. After the error state each is
// answered with a flush.
int op_post_recv(ibv_qp* qp, ibv_recv_wr* wr, ibv_recv_wr**)
{
    std::lock_guard<std::mutex> g(S->mu);
    Qp* q = S->qps.at(qp);
    for (; wr != nullptr; wr = wr->next) {
        if (q->error) {
            flush_wc(qp->recv_cq, wr->wr_id, IBV_WC_RECV);
            continue;
        }
        q->recvs.push_back({wr->wr_id, reinterpret_cast<uint8_t*>(wr->sg_list[0].addr), wr->sg_list[0].length});
    }
    // Blocks that were sent before a receive was posted go out now.
    deliver(q);
    return 0;
}

int op_post_send(ibv_qp* qp, ibv_send_wr* wr, ibv_send_wr**)
{
    std::lock_guard<std::mutex> g(S->mu);
    Qp* q = S->qps.at(qp);
    for (; wr != nullptr; wr = wr->next) {
        const auto* p = reinterpret_cast<const uint8_t*>(wr->sg_list[0].addr);
        const uint32_t len = wr->sg_list[0].length;
        // Counted before the outcome is known, so sends that fail are in the numbers too.
        ++S->stats.sends;
        S->stats.blocks.push_back(len);
        const bool signalled = (wr->send_flags & IBV_SEND_SIGNALED) != 0;
        if (signalled)
            ++S->stats.signalled;
        // Null when this side is unconnected or in error, or when the other side has no queue
        // pair.
        Qp* peer = q->owner->connected && !q->error ? qp_of(q->owner->peer) : nullptr;
        ibv_wc wc = {};
        wc.wr_id = wr->wr_id;
        wc.opcode = IBV_WC_SEND;
        wc.qp_num = qp->qp_num;
        // A failed send completes whether or not it asked for a signal; a successful one completes
        // only if signalled.
        if (peer == nullptr || peer->error) {
            wc.status = IBV_WC_RETRY_EXC_ERR;
            push_wc(qp->send_cq, wc);
            continue;
        }
        Block b;
        // The copy frees the sender's buffer at once, even while the block waits for a receive.
        b.data.assign(p, p + len);
        // An announced length replaces only the immediate value: 100 bytes sent with 5000
        // announced still arrive as 100 bytes, with 5000 in the immediate.
        b.imm = S->announce != 0 ? htonl(S->announce) : wr->imm_data;
        peer->pending.push_back(std::move(b));
        deliver(peer);
        if (signalled) {
            wc.status = IBV_WC_SUCCESS;
            push_wc(qp->send_cq, wc);
        }
    }
    return 0;
}

// Posts the address errors of resolutions whose time is up. The lock is held except during the
// wait, which lets the fakes run; a pass comes at least about every 10 ms, so an error may be late
// by that much.
void timer_loop()
{
    std::unique_lock<std::mutex> g(S->mu);
    while (!S->stopping) {
        const auto now = Clock::now();
        for (auto t = S->timers.begin(); t != S->timers.end();) {
            if (t->due <= now) {
                post_event(t->id, RDMA_CM_EVENT_ADDR_ERROR);
                t = S->timers.erase(t);
            } else {
                ++t;
            }
        }
        S->timer_cv.wait_for(g, std::chrono::milliseconds(10));
    }
}

#define ZIZ_FAKE(name, fn) {#name, reinterpret_cast<void*>(fn)}
// Built at first use, from the library's symbol name to the fake that answers for it. A symbol
// that is not listed here is unresolved for the client.
const std::map<std::string, void*>& symbols()
{
    static const std::map<std::string, void*> table = {
        ZIZ_FAKE(rdma_create_qp, f_create_qp),
        ZIZ_FAKE(rdma_destroy_qp, f_destroy_qp),
        ZIZ_FAKE(rdma_create_id, f_create_id),
        ZIZ_FAKE(rdma_destroy_id, f_destroy_id),
        ZIZ_FAKE(rdma_resolve_addr, f_resolve_addr),
        ZIZ_FAKE(rdma_resolve_route, f_resolve_route),
        ZIZ_FAKE(rdma_connect, f_connect),
        ZIZ_FAKE(rdma_disconnect, f_disconnect),
        ZIZ_FAKE(rdma_bind_addr, f_bind_addr),
        ZIZ_FAKE(rdma_listen, f_listen),
        ZIZ_FAKE(rdma_accept, f_accept),
        ZIZ_FAKE(rdma_get_cm_event, f_get_cm_event),
        ZIZ_FAKE(rdma_ack_cm_event, f_ack_cm_event),
        ZIZ_FAKE(rdma_event_str, f_event_str),
        ZIZ_FAKE(rdma_create_event_channel, f_create_event_channel),
        ZIZ_FAKE(rdma_destroy_event_channel, f_destroy_event_channel),
        ZIZ_FAKE(ibv_reg_mr, f_reg_mr),
        ZIZ_FAKE(ibv_dereg_mr, f_dereg_mr),
        ZIZ_FAKE(ibv_alloc_pd, f_alloc_pd),
        ZIZ_FAKE(ibv_dealloc_pd, f_dealloc_pd),
        ZIZ_FAKE(ibv_create_cq, f_create_cq),
        ZIZ_FAKE(ibv_destroy_cq, f_destroy_cq),
        ZIZ_FAKE(ibv_create_comp_channel, f_create_comp_channel),
        ZIZ_FAKE(ibv_destroy_comp_channel, f_destroy_comp_channel),
        ZIZ_FAKE(ibv_get_cq_event, f_get_cq_event),
        ZIZ_FAKE(ibv_ack_cq_events, f_ack_cq_events),
        ZIZ_FAKE(ibv_wc_status_str, f_wc_status_str),
    };
    return table;
}
#undef ZIZ_FAKE

// Two library handles: any distinct addresses will do.
char verbs_handle;
char cm_handle;

// The name is noted before any answer is chosen, so opened() also shows the attempts that failed.
void* loader_open(const char* name)
{
    std::lock_guard<std::mutex> g(S->mu);
    S->opened.emplace_back(name);
    if (S->absent)
        return nullptr;
    if (strcmp(name, "libibverbs.so") == 0)
        return &verbs_handle;
    if (strcmp(name, "librdmacm.so") == 0)
        return &cm_handle;
    return nullptr;
}

void* loader_sym(void* handle, const char* name)
{
    std::lock_guard<std::mutex> g(S->mu);
    // The prefix tells which library owns a symbol. Asking the verbs handle for rdma_connect, or
    // the other handle for ibv_reg_mr, gives null, which shows up a lookup in the wrong library.
    const bool cm = strncmp(name, "rdma_", 5) == 0;
    if (handle != (cm ? static_cast<void*>(&cm_handle) : static_cast<void*>(&verbs_handle)))
        return nullptr;
    // A dropped symbol looks like one that an older library lacks.
    if (S->dropped.count(name) != 0)
        return nullptr;
    auto it = symbols().find(name);
    return it != symbols().end() ? it->second : nullptr;
}

void loader_close(void*)
{
    std::lock_guard<std::mutex> g(S->mu);
    ++S->closes;
}

}  // namespace

RdmaStandIn::RdmaStandIn() : impl_(std::make_unique<Impl>())
{
    // Nothing bound before may outlive the stand-in's arrival.
    comm_rdma_destroy();
    comm_rdma_init(nullptr, COMM_RDMA_DEF_SEND_WR, COMM_RDMA_DEF_RECV_WR, COMM_RDMA_DEF_CQ_MOD);
    // Has to be set before the loader is swapped and the timer thread starts, as both work on it.
    S = impl_.get();
    // Both devices get the same operations, so a test can tell them apart only by their address.
    for (ibv_context& d : S->device) {
        d.ops.poll_cq = op_poll_cq;
        d.ops.req_notify_cq = op_req_notify_cq;
        d.ops.post_send = op_post_send;
        d.ops.post_recv = op_post_recv;
    }
    S->saved_loader = ziz_loader;
    ziz_loader = ziz_loader_calls{loader_open, loader_sym, loader_close};
    S->timer_thread = std::thread(timer_loop);
}

RdmaStandIn::~RdmaStandIn()
{
    // The connect thread notices the stop after its next poll: wake it.
    if (g_rdma_ctx != nullptr && g_rdma_ctx->channel != nullptr) {
        // The stop is stored before the wake byte is written, so the woken thread finds it set.
        __atomic_store_n(&g_rdma_ctx->stop, 1, __ATOMIC_RELEASE);
        std::lock_guard<std::mutex> g(S->mu);
        auto it = S->channels.find(g_rdma_ctx->channel);
        if (it != S->channels.end())
            wake(it->second->wfd);
    }
    // Runs while S and the faked loader are still in place, since a fake called from here needs
    // them.
    comm_rdma_destroy();
    comm_rdma_init(nullptr, COMM_RDMA_DEF_SEND_WR, COMM_RDMA_DEF_RECV_WR, COMM_RDMA_DEF_CQ_MOD);
    {
        // Setting the flag under the lock keeps the timer thread from missing it between its test
        // and its wait. The block ends before the join, because that thread needs the lock to
        // finish.
        std::lock_guard<std::mutex> g(S->mu);
        S->stopping = true;
        S->timer_cv.notify_all();
    }
    S->timer_thread.join();
    // From here on frees what the client left behind. The timer thread is gone, and no other
    // thread may still be inside a fake.
    for (auto& [k, ch] : S->channels) {
        for (rdma_cm_event* ev : ch->queue)
            delete ev;
        close(ch->ch.fd);
        close(ch->wfd);
        delete ch;
    }
    for (auto& [k, id] : S->ids)
        delete id;
    for (auto& [k, q] : S->qps)
        delete q;
    for (auto& [k, c] : S->cqs)
        delete c;
    for (auto& [k, ch] : S->comp_channels) {
        close(ch->cc.fd);
        close(ch->wfd);
        delete ch;
    }
    for (ibv_mr* mr : S->mrs)
        delete mr;
    for (ibv_pd* pd : S->pds)
        delete pd;
    ziz_loader = S->saved_loader;
    S = nullptr;
}

// Takes effect on lookups made after the call; a symbol the client has already resolved keeps
// working.
void RdmaStandIn::drop(const std::string& name)
{
    std::lock_guard<std::mutex> g(impl_->mu);
    impl_->dropped.insert(name);
}

void RdmaStandIn::make_absent()
{
    std::lock_guard<std::mutex> g(impl_->mu);
    impl_->absent = true;
}

// Stays in force for each later send until it is set back to 0.
void RdmaStandIn::announce_length(uint32_t n)
{
    std::lock_guard<std::mutex> g(impl_->mu);
    impl_->announce = n;
}

void RdmaStandIn::next_on_other_device()
{
    std::lock_guard<std::mutex> g(impl_->mu);
    impl_->other_device = true;
}

// Wakes the event channels without queueing anything, which leads f_get_cm_event through its
// empty-queue path. Completion channels are left alone.
void RdmaStandIn::wake_channels()
{
    std::lock_guard<std::mutex> g(impl_->mu);
    for (auto& [k, ch] : impl_->channels)
        wake(ch->wfd);
}

RdmaStats RdmaStandIn::stats() const
{
    std::lock_guard<std::mutex> g(impl_->mu);
    RdmaStats s = impl_->stats;
    // Channels have no running counter: one event channel and two completion channels give 3. The
    // rest is a copy of the counters at this moment.
    s.live_channels = static_cast<int>(impl_->channels.size() + impl_->comp_channels.size());
    return s;
}

std::vector<std::string> RdmaStandIn::opened() const
{
    std::lock_guard<std::mutex> g(impl_->mu);
    return impl_->opened;
}

int RdmaStandIn::closes() const
{
    std::lock_guard<std::mutex> g(impl_->mu);
    return impl_->closes;
}

}  // namespace ziz_test
