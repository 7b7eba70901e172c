/*
 * Reliable UDP around the transfers: the connection context, the
 * negotiation a client opens a connection with, the process record and the
 * thread that probes idle links and closes dead ones, the trace log and the
 * round-trip estimator that sets every retransmission time-out.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/console.h"
#include "base/sys_calls.h"
#include "net/local_addr.h"
#include "net/vio_socket.h"
#include "net/vioudp.h"
#include "net/vioudp_low.h"
#include "os/thread.h"

using namespace ziz::net::udp;

namespace {

// Size in bytes above which a trace log is emptied: 2097152 is 2 MiB.
constexpr uint32_t kLogCut = 2097152;
// Serves twice: as the pause between two passes and as the age a connection's last probe must
// exceed before the next one.
constexpr uint32_t kProbeGapMs = 1000;

// The shared range check for both directions of the negotiation. max_idle is in seconds, as
// vioudp_detect_pass multiplies it by 1000. A mode of 0 fails, while the other mode values pass
// unexamined.
bool values_ok(uint8_t mode, uint8_t max_idle, uint8_t btu)
{
    return mode != 0 && max_idle >= 5 && max_idle <= 60 && btu >= 4 && btu <= 32;
}

// The state is polled without the mutex by the detect thread and by vioudp_deinit_sys, so it goes
// through this acquire load and the release store below.
uint8_t load_state(const vioudp_sys* sys) { return __atomic_load_n(&sys->state, __ATOMIC_ACQUIRE); }
void store_state(vioudp_sys* sys, uint8_t v) { __atomic_store_n(&sys->state, v, __ATOMIC_RELEASE); }

/* Closes a connection the detect thread found dead; the mutex is held. */
void detect_close(vioudp_conn* c)
{
    zq_vio* vio = c->vio;
    // Destroying comes first because it still sends a disconnect segment through the open socket.
    // The 0 tells it not to take the mutex, which the pass already holds.
    vioudp_udp_destroy(vio, 0);
    viosocket_close_low(vio, 1);
}

// Sleeps on the event while the list is empty and makes passes while it is not. vioudp_add_detect
// and vioudp_deinit_sys set the event.
void* detect_thread(void* argument)
{
    auto* sys = static_cast<vioudp_sys*>(argument);
    for (;;) {
        os_event2_wait(&sys->event);
        // The reset comes before the state and the list are looked at. A connection linked or a
        // stop stored before its event is set is then seen in the loop below, even if this reset
        // swallows the signal.
        os_event2_reset(&sys->event);
        for (;;) {
            if (load_state(sys) == VIOUDP_THREAD_STOP) {
                // The last access to the record: once STOPPED is visible, vioudp_deinit_sys frees
                // the event and the mutex.
                store_state(sys, VIOUDP_THREAD_STOPPED);
                return nullptr;
            }
            vioudp_enter(sys);
            const bool empty = sys->first == nullptr;
            if (!empty)
                vioudp_detect_pass(sys);
            vioudp_leave(sys);
            // Nothing left to probe: back to waiting on the event instead of waking every second.
            if (empty)
                break;
            // A second between passes, in steps that notice a stop.
            for (int i = 0; i < 20 && load_state(sys) != VIOUDP_THREAD_STOP; ++i)
                os_thread_sleep(kProbeGapMs / 20);
        }
    }
}

/* Waits for the answer to the negotiation request: 1 with it in res, 0 when
   the waits ran out, -1 on a socket failure. Answers from any address but
   the server's are dropped. */
int32_t await_answer(vioudp_conn* conn, zq_vio* vio, const sockaddr* server, uint8_t* res,
                     uint32_t* n, sockaddr_storage* from)
{
    // tries counts time-outs and failed receives. A datagram from another host goes round again
    // without being counted. The request is not repeated here, only the wait.
    for (int32_t tries = 0;;) {
        const int32_t p = viosocket_poll(vio, 1, 0);
        if (p != 0 && p != COMM_POLL_TIMED_OUT)
            return -1;
        if (p == 0) {
            // Set anew for each receive, since recvfrom overwrites it with the length of the
            // address it stored.
            socklen_t len = sizeof *from;
            // The caller's res must hold at least the 1024 bytes allowed here.
            const ssize_t got = recvfrom(static_cast<int>(zq_vio_fd(vio)), res, 1024, 0,
                                         reinterpret_cast<sockaddr*>(from), &len);
            if (got == 0)
                return -1;
            if (got > 0) {
                if (!same_host(reinterpret_cast<const sockaddr*>(from), server))
                    continue;
                *n = static_cast<uint32_t>(got);
                return 1;
            }
        } else {
            // Gives a poll time-out an errno of its own, as a failed recvfrom has, before the
            // retry is decided.
            errno = ETIMEDOUT;
        }
        if (vioudp_err_need_retry(conn, ++tries, -1) == 0)
            return 0;
    }
}

}  // namespace

namespace ziz::net::udp {

bool same_host(const sockaddr* a, const sockaddr* b)
{
    if (a->sa_family != b->sa_family)
        return false;
    if (a->sa_family == AF_INET)
        return memcmp(&reinterpret_cast<const sockaddr_in*>(a)->sin_addr,
                      &reinterpret_cast<const sockaddr_in*>(b)->sin_addr, sizeof(in_addr)) == 0;
    if (a->sa_family == AF_INET6)
        return memcmp(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr,
                      &reinterpret_cast<const sockaddr_in6*>(b)->sin6_addr, sizeof(in6_addr)) == 0;
    return false;
}

// Steps back from the embedded handle to the port around it. This holds only for a zq_vio that is
// the vio member of a comm_port; for a free-standing one the result points at unrelated memory.
comm_port* port_of(zq_vio* vio)
{
    return reinterpret_cast<comm_port*>(reinterpret_cast<char*>(vio) - offsetof(comm_port, vio));
}

}  // namespace ziz::net::udp

extern "C" {

// Clamps a time-out in seconds to 3 to 10: 1.2 gives 3, 7.5 stays, 12 gives 10.
double rtt_minmax(double t)
{
    if (t < 3)
        return 3;
    if (t > 10)
        return 10;
    return t;
}

void rtt_init(vioudp_rtt* rtt)
{
    rtt->rtt = 0;
    rtt->srtt = 0;
    // Chosen to agree with the starting rto: 0 + 4 * 0.75 = 3.0 s.
    rtt->rttvar = 0.75;
    rtt->rto = 3.0;
}

// The time-out in whole seconds, rounded to the nearest: 3.4 gives 3, 3.6 gives 4. The clamp keeps
// the result within 3 to 10.
uint32_t rtt_start(const vioudp_rtt* rtt) { return static_cast<uint32_t>(rtt_minmax(rtt->rto) + 0.5); }

// Feeds one measured round trip into the estimate. start_tc is the zq_get_tick_count value, in ms,
// taken at the send. From a fresh estimator, a trip of 5 s gives srtt 0.625, rttvar 0.75 + 4.25 /
// 4 = 1.8125 and rto 0.625 + 7.25 = 7.875 s. A trip of 0.2 s gives 2.475 s, which the clamp raises
// to 3.
void rtt_stop(vioudp_rtt* rtt, uint32_t start_tc)
{
    rtt->rtt = zq_get_tick_count_interval(start_tc, zq_get_tick_count()) / 1000.0;
    const double delta = rtt->rtt - rtt->srtt;
    rtt->srtt += delta / 8;
    rtt->rttvar += ((delta < 0 ? -delta : delta) - rtt->rttvar) / 4;
    rtt->rto = rtt_minmax(rtt->srtt + 4 * rtt->rttvar);
}

// Doubles the time-out up to the limit: 3, 6, then 10 instead of 12. srtt and rttvar stay as they
// are, so the next rtt_stop works out rto from them again and drops the doubling.
void rtt_backup(vioudp_rtt* rtt)
{
    if (rtt->rto < 10)
        rtt->rto = rtt_minmax(rtt->rto * 2);
}

void vioudp_print(int64_t fd, const char* format, ...)
{
    // A negative descriptor means no log, which lets callers trace without checking first.
    if (fd < 0)
        return;
    char text[1024];
    va_list ap;
    va_start(ap, format);
    const int n = vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // vsnprintf returns the length the whole text would have had, so the write is capped: a text
    // of 1500 characters is cut to 1023. The result of the write is ignored, as a failing log must
    // not disturb the connection.
    if (n > 0)
        (void)!ziz_sys.write(static_cast<int>(fd), text,
                             static_cast<size_t>(n < static_cast<int>(sizeof text) ? n : sizeof text - 1));
}

// Returns 1 when a log was opened and 0 when tracing is off or the open failed. A connection
// without a log works the same, so vioudp_udp_create ignores the result.
int32_t vioudp_logfile_create(vioudp_conn* conn)
{
    // The zeroed record would otherwise name descriptor 0 as its log.
    conn->log_fd = -1;
    if (conn->trace == 0)
        return 0;
    time_t now = ziz_sys.time(nullptr);
    tm t{};
    ziz_sys.localtime_r(&now, &t);
    const char* kind = conn->sys != nullptr && conn->sys->mode == VIOUDP_SYS_SERVER ? "zqserver" : "zudavire";
    // The tick count and the record's address keep apart connections made within the same second.
    snprintf(conn->log_name, sizeof conn->log_name, "%s_udp_%04d%02d%02d_%02d%02d%02d_%u_%p.log",
             kind, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
             zq_get_tick_count(), static_cast<void*>(conn));
    // A name already taken keeps no log: never two writers in one file,
    // never through a link.
    const int fd = ziz_sys.open(conn->log_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    conn->log_fd = fd;
    return 1;
}

void vioudp_logfile_close(vioudp_conn* conn)
{
    if (conn->log_fd >= 0)
        ziz_sys.close(static_cast<int>(conn->log_fd));
    // Makes later prints and a second close do nothing.
    conn->log_fd = -1;
}

// Syncs the log once per direction change and keeps its size bounded. A trace that has grown too
// long is emptied, not rotated, so its earlier lines are lost.
void vioudp_logfile_flush(vioudp_conn* conn, int32_t sending)
{
    if (conn->log_fd < 0)
        return;
    const bool client = conn->sys == nullptr || conn->sys->mode == VIOUDP_SYS_CLIENT;
    // A client goes on only when sending is non-zero, a server only when it is 0. A connection
    // without a process record counts as a client.
    if ((sending != 0) != client)
        return;
    const int fd = static_cast<int>(conn->log_fd);
    ziz_sys.fsync(fd);
    // Seeking to the end yields the current size.
    const off_t size = ziz_sys.lseek(fd, 0, SEEK_END);
    if (size > static_cast<off_t>(kLogCut)) {
        (void)!ziz_sys.ftruncate(fd, 0);
        // The old descriptor's offset still lies past 2 MiB, and writing there would leave a hole
        // in the emptied file. Reopening with O_APPEND starts at the new end. If the reopen fails,
        // log_fd becomes negative and tracing ends for this connection.
        ziz_sys.close(fd);
        conn->log_fd = ziz_sys.open(conn->log_name, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
}

// Must run before the other functions use the record. It starts no thread;
// vioudp_detect_thread_create does that.
void vioudp_init_sys(vioudp_sys* sys, uint8_t mode)
{
    sys->mode = mode;
    sys->state = VIOUDP_THREAD_NONE;
    os_mutex2_create(&sys->mutex);
    os_event2_create(&sys->event);
    sys->n_detect = 0;
    sys->first = nullptr;
    sys->last = nullptr;
}

// Stops the detect thread if one was started, then frees the event and the mutex. Connections
// still in the list are neither closed nor freed.
void vioudp_deinit_sys(vioudp_sys* sys)
{
    if (load_state(sys) != VIOUDP_THREAD_NONE) {
        store_state(sys, VIOUDP_THREAD_STOP);
        // Wakes a thread that is waiting because its list is empty, so that it sees the stop.
        os_event2_set(&sys->event);
        // Bounded: a thread that does not stop keeps its mutex and event.
        for (int i = 0; i < 3000 && load_state(sys) != VIOUDP_THREAD_STOPPED; ++i)
            os_thread_sleep(1);
        // The wait ends after 3000 sleeps of 1 ms, about 3 s. Freeing the mutex and event under a
        // thread still using them would be worse than keeping them.
        if (load_state(sys) != VIOUDP_THREAD_STOPPED)
            return;
    }
    os_event2_free(&sys->event);
    os_mutex2_free(&sys->mutex);
}

// Starts the thread at most once per record. A state other than NONE returns 1 without doing
// anything.
int32_t vioudp_detect_thread_create(vioudp_sys* sys)
{
    if (load_state(sys) != VIOUDP_THREAD_NONE)
        return 1;
    vioudp_enter(sys);
    int32_t ok = 1;
    // Checked again under the mutex, since two callers can both pass the first test.
    if (load_state(sys) == VIOUDP_THREAD_NONE) {
        // Stored before the thread exists, so that the new thread's own state changes cannot be
        // overwritten by it. A failed creation goes back to NONE, which lets a later call try
        // again.
        store_state(sys, VIOUDP_THREAD_RUNNING);
        if (os_thread_create(detect_thread, sys, nullptr, "vioudp_detect_thread") == OS_THREAD_CREATE_FAILED) {
            store_state(sys, VIOUDP_THREAD_NONE);
            ok = 0;
        }
    }
    vioudp_leave(sys);
    return ok;
}

void vioudp_enter(vioudp_sys* sys) { os_mutex2_enter(&sys->mutex); }
void vioudp_leave(vioudp_sys* sys) { os_mutex2_exit(&sys->mutex); }

// Puts a connection under the watch of the detect thread, at the end of the list. Adding one
// already listed only restarts its clocks.
void vioudp_add_detect(zq_vio* vio)
{
    auto* c = static_cast<vioudp_conn*>(vio->udp_ctx);
    if (c == nullptr || c->sys == nullptr)
        return;
    vioudp_sys* sys = c->sys;
    vioudp_enter(sys);
    // A null c->vio marks a destroyed connection, which must not return to the list.
    if (c->in_detect == 0 && c->vio != nullptr) {
        c->prev = sys->last;
        c->next = nullptr;
        if (sys->last != nullptr)
            sys->last->next = c;
        else
            sys->first = c;
        sys->last = c;
        sys->n_detect++;
        c->in_detect = 1;
    }
    // Equal ticks mean no silence so far: the first probe goes out once more than a second has
    // passed.
    c->detect_send_tc = c->detect_ack_tc = zq_get_tick_count();
    vioudp_print(c->log_fd, "\n%s\n##############seq: %u##############\n", "vioudp_add_detect", c->seq);
    vioudp_leave(sys);
    // Set after linking, so the woken thread finds the list non-empty, and after leaving the
    // mutex, so it need not wait for this call.
    os_event2_set(&sys->event);
}

// Unlinks the connection, or does nothing when it is not listed. take_lock is 0 for a caller that
// already holds the mutex, as vioudp_udp_destroy does.
void vioudp_remove_detect(zq_vio* vio, int32_t take_lock)
{
    auto* c = static_cast<vioudp_conn*>(vio->udp_ctx);
    if (c == nullptr || c->sys == nullptr)
        return;
    vioudp_sys* sys = c->sys;
    if (take_lock)
        vioudp_enter(sys);
    if (c->in_detect != 0) {
        if (c->prev != nullptr)
            c->prev->next = c->next;
        else
            sys->first = c->next;
        if (c->next != nullptr)
            c->next->prev = c->prev;
        else
            sys->last = c->prev;
        c->prev = c->next = nullptr;
        sys->n_detect--;
        c->in_detect = 0;
        vioudp_print(c->log_fd, "\n%s\n##############seq: %u##############\n", "vioudp_remove_detect",
                     c->seq);
    }
    if (take_lock)
        vioudp_leave(sys);
}

// Makes two walks over the list: the first sends probes and closes connections silent for too
// long, the second reads what has arrived. The caller holds the mutex, as the detect thread does.
void vioudp_detect_pass(vioudp_sys* sys)
{
    const uint32_t now = zq_get_tick_count();
    for (vioudp_conn* c = sys->first; c != nullptr;) {
        // Read before c can be closed, because closing unlinks it and clears c->next, which would
        // end the walk early.
        vioudp_conn* next = c->next;
        if (zq_get_tick_count_interval(c->detect_send_tc, now) > kProbeGapMs) {
            // Silence is measured up to the last probe, not up to now, so a delayed thread does
            // not condemn a link that answered its last probe. With max_idle 5 and no answers,
            // probes leave at about 1, 2, 3, 4 and 5 s; once the last is 5000 ms or more past
            // detect_ack_tc, the next due pass closes the link.
            if (zq_get_tick_count_interval(c->detect_ack_tc, c->detect_send_tc) <
                uint32_t{c->max_idle} * 1000u) {
                uint8_t seg[VIOUDP_SHORT_LEN];
                vioudp_init_hdr(seg, VIOUDP_DETECT, c->seq, now);
                // The result is not looked at: a probe that fails to leave shows up as a missing
                // answer.
                c->vio->ops.send(c->vio, seg, VIOUDP_SHORT_LEN);
                c->detect_send_tc = now;
                vioudp_print(c->log_fd, "#DETECT, seq: %u, send_tc: %u\n", c->seq, now);
            } else {
                vioudp_print(c->log_fd, "MAX_SECOND: send_tc: %u, ack_tc: %u\n", c->detect_send_tc,
                             c->detect_ack_tc);
                detect_close(c);
            }
        }
        c = next;
    }
    for (vioudp_conn* c = sys->first; c != nullptr;) {
        vioudp_conn* next = c->next;
        uint8_t seg[VIOUDP_SEG_MAX];
        uint32_t n = 0;
        // Polls without waiting and takes at most one segment per connection in a pass, so a quiet
        // link does not hold up the others.
        const int32_t r = vioudp_do_poll(c->vio, 0, 0, seg, &n);
        if (r == 0 && n >= VIOUDP_SHORT_LEN) {
            const uint8_t type = vioudp_hdr_get_type(seg);
            const uint32_t seq = vioudp_hdr_get_seq(seg);
            // The sequence number must be the connection's current one; an answer that belongs to
            // another number falls through and is only logged.
            if (type == VIOUDP_ACK_DETECT && seq == c->seq) {
                const uint32_t tc = vioudp_hdr_get_tc(seg);
                // The signed difference survives the wrap of the tick count: 5 against 0xFFFFFFFB
                // gives 10, which is newer. Late or repeated answers give 0 or less and do not
                // move the time back.
                if (static_cast<int32_t>(tc - c->detect_ack_tc) > 0)
                    c->detect_ack_tc = tc;
                vioudp_print(c->log_fd, "#ACK_DETECT, seq: %u, tc: %u\n", seq, tc);
            } else if (type == VIOUDP_DISCONN) {
                detect_close(c);
            } else {
                vioudp_print(c->log_fd, "need #ACK_DETECT => %s\n", vioudp_get_msg_type(type));
            }
        } else if (r == -2 || (r == -1 && errno != ETIMEDOUT && errno != EINTR && errno != EAGAIN)) {
            vioudp_print(c->log_fd, "FAIL, socket err_code: %d\n", errno);
            detect_close(c);
        }
        c = next;
    }
}

// Makes the connection record and hangs it on vio->udp_ctx. On a failed allocation it returns NULL
// and leaves the handle unchanged. sys may be NULL, in which case the detect functions skip the
// connection.
vioudp_conn* vioudp_udp_create(mem_ctx* ctx, zq_vio* vio, vioudp_sys* sys, int32_t trace,
                               uint8_t mode, uint8_t max_idle, uint8_t btu)
{
    auto* c = static_cast<vioudp_conn*>(mem_malloc_ex(ctx, sizeof(vioudp_conn), __FILE__, __LINE__));
    if (c == nullptr)
        return nullptr;
    memset(c, 0, sizeof *c);
    c->sys = sys;
    c->trace = trace != 0 ? 1 : 0;
    c->vio = vio;
    c->mode = mode;
    c->max_idle = max_idle;
    c->btu = btu;
    c->detect_send_tc = 0xFFFFFFFFu;
    c->detect_ack_tc = 0xFFFFFFFFu;
    rtt_init(&c->rtt);
    // Comes after sys and trace are set, since both decide whether and under what name a log is
    // opened.
    vioudp_logfile_create(c);
    vio->udp_ctx = c;
    return c;
}

// Ends the connection once, even when the owner and the detect thread both call it. It tells the
// peer and closes the log, but neither closes the socket nor frees the record, which stays
// reachable through udp_ctx.
void vioudp_udp_destroy(zq_vio* vio, int32_t take_lock)
{
    auto* c = static_cast<vioudp_conn*>(vio->udp_ctx);
    if (c == nullptr)
        return;
    vioudp_sys* sys = c->sys;
    if (take_lock && sys != nullptr)
        vioudp_enter(sys);
    // Only the first of the owner and the detect thread closes it.
    const bool first = c->vio != nullptr;
    // c->vio is tested and cleared under the mutex, which makes it the claim: the later caller
    // finds it null and leaves.
    if (first) {
        vioudp_remove_detect(vio, 0);
        c->vio = nullptr;
    }
    if (take_lock && sys != nullptr)
        vioudp_leave(sys);
    if (!first)
        return;
    vioudp_print(c->log_fd, "\n%s: thread_id: %u\n##############seq: %d##############\n",
                 "vioudp_udp_destroy", static_cast<uint32_t>(gettid()), static_cast<int32_t>(c->seq));
    uint8_t seg[VIOUDP_SHORT_LEN];
    vioudp_init_disconn(seg);
    // vioudp_connect_server stores 0 for a handle without a socket, so nothing is sent then.
    if (zq_vio_fd(vio) > 0)
        vio->ops.send(vio, seg, VIOUDP_SHORT_LEN);
    vioudp_logfile_close(c);
}

// Writes the request into VIOUDP_REQ_LEN bytes: the magic at 6 to 9, low byte first, then the mode
// at 10, btu at 18 and max_idle at 19. The other bytes are zero.
void vioudp_build_req_conn(uint8_t* req, uint8_t mode, uint8_t btu, uint8_t max_idle)
{
    memset(req, 0, VIOUDP_REQ_LEN);
    put_le32(req + 6, VIOUDP_MAGIC);
    req[10] = mode;
    req[18] = btu;
    req[19] = max_idle;
}

int32_t vioudp_parse_req_conn(const uint8_t* req, uint32_t length, uint8_t* mode, uint8_t* btu,
                              uint8_t* max_idle)
{
    // The length is tested first, so no byte beyond a short request is read. values_ok takes
    // max_idle before btu, hence 19 before 18. On -1 the outputs are left unwritten.
    if (length < VIOUDP_REQ_LEN || get_le32(req + 6) != VIOUDP_MAGIC ||
        !values_ok(req[10], req[19], req[18]))
        return -1;
    *mode = req[10];
    *btu = req[18];
    *max_idle = req[19];
    return 0;
}

// The answer has a layout of its own: the signed result at 10 to 13, low byte first, and the three
// values at its end. A negative result means refusal.
void vioudp_build_res_conn(uint8_t* res, int32_t result, uint8_t mode, uint8_t max_idle, uint8_t btu)
{
    memset(res, 0, VIOUDP_RES_LEN);
    put_le32(res + 10, static_cast<uint32_t>(result));
    res[64] = mode;
    res[65] = max_idle;
    res[66] = btu;
}

int32_t vioudp_parse_res_conn(const uint8_t* res, uint32_t length, uint8_t* mode, uint8_t* max_idle,
                              uint8_t* btu)
{
    // The cast brings back the sign: a result of -1 travels as 0xFFFFFFFF and is refused here. An
    // accepting answer with a value out of range is refused as well.
    if (length < VIOUDP_RES_LEN || static_cast<int32_t>(get_le32(res + 10)) < 0 ||
        !values_ok(res[64], res[65], res[66]))
        return -1;
    *mode = res[64];
    *max_idle = res[65];
    *btu = res[66];
    return 0;
}

uint16_t vioudp_get_port(const sockaddr* addr)
{
    if (addr == nullptr)
        return 0;
    if (addr->sa_family == AF_INET6) {
        sockaddr_in6 in6{};
        // Copied into a local of the right type, so addr need not be aligned for it. The memory
        // behind addr must hold the full structure of its family.
        memcpy(&in6, addr, sizeof in6);
        return ntohs(in6.sin6_port);
    }
    if (addr->sa_family == AF_INET) {
        sockaddr_in in4{};
        memcpy(&in4, addr, sizeof in4);
        return ntohs(in4.sin_port);
    }
    return 0;
}

int32_t vioudp_addr_info(zq_vio* vio)
{
    auto* conn = static_cast<vioudp_conn*>(vio->udp_ctx);
    const int64_t log = conn != nullptr ? conn->log_fd : -1;
    sockaddr_storage self{};
    socklen_t slen = sizeof self;
    if (ziz_sys.getsockname(static_cast<int>(vio->fd), reinterpret_cast<sockaddr*>(&self), &slen) != 0) {
        vioudp_print(log, "UDP getsockname failed, errno: %d.\n", errno);
        return 0;
    }
    sockaddr_storage peer{};
    // Bounded by the smaller of the two sizes, so neither buffer is overrun.
    memcpy(&peer, vio->peer_sockaddr, sizeof peer < sizeof vio->peer_sockaddr ? sizeof peer : sizeof vio->peer_sockaddr);
    const auto* pa = reinterpret_cast<const sockaddr*>(&peer);
    char ip[INET6_ADDRSTRLEN] = "";
    if (peer.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr, ip, sizeof ip);
    else if (peer.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr, ip, sizeof ip);
    vioudp_print(log, "UDP socket: %d, ai_family: %d, self_port: %d, peer_ip: %s, peer_port: %d\n\n",
                 static_cast<int>(vio->fd), static_cast<int>(peer.ss_family),
                 static_cast<int>(vioudp_get_port(reinterpret_cast<const sockaddr*>(&self))), ip,
                 static_cast<int>(vioudp_get_port(pa)));
    return 1;
}

// Opens the connection by trying the host's zones in turn, each with a fresh socket and one
// request. vioudp_udp_create must have run before, as the proposed values come from its record.
// Returns 1 when connected, else 0.
int32_t vioudp_connect_server(mem_ctx* ctx, comm_port* port, const char* host, uint16_t port_no,
                              comm_zid_adapt* zone_adapter)
{
    zq_vio* vio = &port->vio;
    auto* conn = static_cast<vioudp_conn*>(vio->udp_ctx);
    if (conn == nullptr)
        return 0;
    if (host == nullptr || host[0] == '\0')
        host = COMM_DEFAULT_HOST;
    if (port_no == 0)
        port_no = COMM_DEFAULT_PORT;
    port->server_port = port_no;
    std::vector<ziz::net::attempt> attempts;
    std::vector<std::string> zones;
    ziz::net::zone_attempts(host, zone_adapter, &attempts, &zones);
    char service[8];
    snprintf(service, sizeof service, "%u", static_cast<unsigned>(port_no));

    for (size_t i = 0; i < attempts.size(); ++i) {
        const bool last = i + 1 == attempts.size();
        snprintf(port->server_name, sizeof port->server_name, "%s", attempts[i].text);
        addrinfo hints{};
        hints.ai_flags = AI_NUMERICSERV;
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_DGRAM;
        hints.ai_protocol = IPPROTO_UDP;
        addrinfo* list = nullptr;
        // A name that cannot be resolved ends the whole call; further zones are not tried. Of the
        // addresses found, only the first is used.
        if (ziz_sys.getaddrinfo(attempts[i].text, service, &hints, &list) != 0 || list == nullptr) {
            aq_fprintf_inner(stderr, "Can not get the address information, servername is %s, port is %s.\n",
                             attempts[i].text, service);
            comm_port_set_client_error(port, CR_UNKNOWN_HOST, attempts[i].text, 0);
            return 0;
        }
        int fd = ziz_sys.socket(list->ai_family, SOCK_DGRAM, IPPROTO_UDP);
        if (fd >= 0 && fd <= 2) {
            // Never a standard descriptor: a stray write there would go to
            // the server.
            const int other = fcntl(fd, F_DUPFD_CLOEXEC, 3);
            ziz_sys.close(fd);
            fd = other;
        }
        // Also catches a failed duplication above, which leaves fd at -1.
        if (fd < 0) {
            ziz_sys.freeaddrinfo(list);
            vioudp_set_last_err(port, 0, __FILE__, __LINE__);
            return 0;
        }
        zq_vio_setsocket(vio, fd);
        uint8_t req[VIOUDP_REQ_LEN];
        vioudp_build_req_conn(req, conn->mode, conn->btu, conn->max_idle);
        int32_t got = 0;
        uint8_t res[1024];
        uint32_t n = 0;
        sockaddr_storage from{};
        // The socket is not connected yet, since a connected one would drop an answer from another
        // port. A failed or short send leaves got at 0 and is treated like a zone that did not
        // answer.
        if (sendto(fd, req, sizeof req, 0, list->ai_addr, list->ai_addrlen) == static_cast<ssize_t>(sizeof req))
            got = await_answer(conn, vio, list->ai_addr, res, &n, &from);
        ziz_sys.freeaddrinfo(list);
        if (got == 1) {
            uint8_t mode = 0, idle = 0, btu = 0;
            if (vioudp_parse_res_conn(res, n, &mode, &idle, &btu) != 0) {
                vioudp_set_last_err(port, CR_SERVER_GONE_ERROR, __FILE__, __LINE__);
                viosocket_close(vio);
                return 0;
            }
            // The server has the last word: its values replace the proposed ones.
            conn->mode = mode;
            conn->max_idle = idle;
            conn->btu = btu;
            const socklen_t flen = from.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
            // Connects to the address that answered, whose port may differ from port_no. From here
            // on the socket receives from that peer only.
            if (ziz_sys.connect(fd, reinterpret_cast<sockaddr*>(&from), flen) != 0) {
                vioudp_set_last_err(port, 0, __FILE__, __LINE__);
                viosocket_close(vio);
                return 0;
            }
            // Must precede vioudp_addr_info, which prints the peer from this copy.
            memcpy(vio->peer_sockaddr, &from, flen);
            if (vioudp_addr_info(vio) == 0) {
                vioudp_set_last_err(port, 0, __FILE__, __LINE__);
                viosocket_close(vio);
                return 0;
            }
            // The zone that answered is tried first next time.
            if (attempts[i].zone != nullptr)
                comm_add_ipv6_zid_lst(ctx, host, attempts[i].zone, zone_adapter);
            zq_net_init(port);
            vioudp_print(conn->log_fd, "##############ENABLE_UDP=%d, UDP_MAX_IDLE=%d, UDP_BTU_COUNT=%d##############\n\n",
                         conn->mode, conn->max_idle, conn->btu);
            return 1;
        }
        // A socket failure (-1) ends the attempts at once, while a zone that stays silent passes
        // the turn to the next, if there is one.
        if (got < 0 || last) {
            vioudp_set_last_err(port, got < 0 ? 0 : CR_CONN_HOST_ERROR, __FILE__, __LINE__);
            viosocket_close(vio);
            return 0;
        }
        // The next zone gets a socket of its own.
        ziz_sys.close(fd);
        // Forgets the closed descriptor, whose number the system may hand out again.
        zq_vio_setsocket(vio, 0);
    }
    // Reached only when there was no address to try, since the last attempt returns from inside
    // the loop.
    return 0;
}

}  // extern "C"
