/*
 * Reliable UDP transfers: the 13-byte segment header, one segment at a
 * time (mode 1) or a window of them with acknowledgements that list the
 * missing ones (mode 2), the sequence reset before the counter runs out,
 * and the retry rule that bounds every wait.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "base/clock.h"
#include "net/vio_socket.h"
#include "net/vioudp.h"
#include "net/vioudp_low.h"

namespace {

// Carries whole messages over UDP datagrams, one segment at a time or as a window, depending on
// the mode of the connection. Sender and receiver each keep a sequence counter in vioudp_conn, and
// the two must agree when a message starts. Both take every incoming segment through
// vioudp_do_poll and let vioudp_err_need_retry decide whether a time-out is worth another try. A
// send can end on a segment that already belongs to the peer's next message; it is parked in the
// connection's saved buffer, and the following receive reads it before it polls.
vioudp_conn* conn_of(comm_port* port) { return static_cast<vioudp_conn*>(port->vio.udp_ctx); }

// A connection without a sys counts as a client, so sys is tested before its mode is read.
bool is_client(const vioudp_conn* c) { return c->sys == nullptr || c->sys->mode == VIOUDP_SYS_CLIENT; }

/* The steps every send starts with: off the detection list, the client's
   trace flushed, no saved segment. */
vioudp_conn* begin_send(comm_port* port)
{
    vioudp_conn* c = conn_of(port);
    vioudp_remove_detect(&port->vio, 1);
    // The client flushes its trace as it begins to send and the other side as it begins to
    // receive, so each flushes once at the start of its own part of an exchange.
    if (is_client(c))
        vioudp_logfile_flush(c, 1);
    c->saved_len = 0;
    return c;
}

vioudp_conn* begin_recv(comm_port* port, const char* name)
{
    vioudp_conn* c = conn_of(port);
    if (!is_client(c))
        vioudp_logfile_flush(c, 0);
    vioudp_print(c->log_fd, "\n%s\n##############start_seq: %u##############\n", name, c->seq);
    return c;
}

/* The segment a send kept for this receive, if any. */
bool take_saved(vioudp_conn* c, uint8_t* seg, uint32_t* n)
{
    if (c->saved_len == 0)
        return false;
    *n = c->saved_len;
    memcpy(seg, c->saved, *n);
    c->saved_len = 0;
    return true;
}

/* Sends n bytes as one datagram: 1, or 0 with the error set. */
int32_t send_seg(comm_port* port, const uint8_t* seg, uint32_t n)
{
    const int32_t sent = port->vio.ops.send(&port->vio, seg, n);
    // A short count fails just like a negative one, because a segment has to leave as one whole
    // datagram. The error is taken from errno, so nothing may run between the send and this call.
    if (sent != static_cast<int32_t>(n)) {
        vioudp_set_last_err(port, 0, __FILE__, __LINE__);
        return 0;
    }
    return 1;
}

// Sends a segment that is a header without length or payload, as acknowledgements in mode 1, probe
// answers and resets are.
int32_t send_short(comm_port* port, uint8_t type, uint32_t seq, uint32_t tc)
{
    uint8_t seg[VIOUDP_SHORT_LEN];
    vioudp_init_hdr(seg, type, seq, tc);
    return send_seg(port, seg, VIOUDP_SHORT_LEN);
}

// Rounds up: a message of exactly VIOUDP_PAYLOAD bytes takes 1 segment, one byte more takes 2, and
// length 0 gives 0. The sum must not wrap, so a length from the network goes through the limit in
// recv_buffer first.
uint32_t segments_of(uint32_t length) { return (length + VIOUDP_PAYLOAD - 1) / VIOUDP_PAYLOAD; }

/* Payload bytes of segment i of a message of length bytes. */
uint32_t payload_of(uint32_t length, uint32_t i)
{
    // i must be below segments_of(length), else length - at wraps to a huge value. With a length
    // of 2 * VIOUDP_PAYLOAD + 5, segments 0 and 1 are full and segment 2 has 5 bytes.
    const uint32_t at = i * VIOUDP_PAYLOAD;
    return std::min(VIOUDP_PAYLOAD, length - at);
}

// rtt_start gives whole seconds; the waits here are in milliseconds.
uint32_t wait_ms(const vioudp_conn* c) { return rtt_start(&c->rtt) * 1000u; }

/* Waits up to ms for one segment: as vioudp_do_poll. */
int32_t wait_seg(comm_port* port, uint32_t ms, uint8_t* seg, uint32_t* n)
{
    return vioudp_do_poll(&port->vio, ms / 1000u, ms % 1000u, seg, n);
}

/* The receive buffer for a message of total bytes: the caller's when it
   fits, else a new one; nullptr with the error set. */
uint8_t* recv_buffer(mem_ctx* ctx, comm_port* port, uint32_t total, uint8_t* own, uint32_t capacity)
{
    // The length comes from the peer's header, so it is bounded before it can size an allocation
    // or a segment count.
    if (total > VIOUDP_MSG_MAX) {
        vioudp_set_last_err(port, CR_MSG_TOO_LONG, __FILE__, __LINE__);
        return nullptr;
    }
    if (total <= capacity)
        return own;
    auto* buf = static_cast<uint8_t*>(mem_malloc_ex(ctx, total, __FILE__, __LINE__));
    if (buf == nullptr)
        vioudp_set_last_err(port, CR_OUT_OF_MEMORY, __FILE__, __LINE__);
    return buf;
}

// Frees the buffer on a failed receive unless it is the caller's own, which stays with the caller.
void drop_buffer(mem_ctx* ctx, uint8_t* buf, const uint8_t* own)
{
    if (buf != nullptr && buf != own)
        mem_free(ctx, buf);
}

/* A segment a receive drops: one numbered for another place than the
   counter is traced with the number it needed, any other by its type. */
void trace_drop(vioudp_conn* c, uint8_t type, uint32_t seq)
{
    // The other types carry no number that could be compared with the counter, so the trace names
    // just their type. A numbered segment with the right number but dropped for another reason is
    // traced that way too.
    const bool numbered = type == VIOUDP_DATA || type == VIOUDP_DETECT || type == VIOUDP_RESET;
    if (numbered && seq != c->seq)
        vioudp_print(c->log_fd, "%s, seq: %u => need_seq: %u\n", vioudp_get_msg_type(type), seq, c->seq);
    else
        vioudp_print(c->log_fd, "need #DATA => %s\n", vioudp_get_msg_type(type));
}

/* The segment ends a send because the peer has moved on: its answer has
   begun, it probes for the next message, or it asks for a reset. Saves
   what belongs to the next receive; 1 done, 0 failed, -1 not such a
   segment. */
int32_t peer_moved_on(comm_port* port, vioudp_conn* c, const uint8_t* seg, uint32_t n, uint32_t end,
                      bool data_range)
{
    const uint8_t type = vioudp_hdr_get_type(seg);
    const uint32_t seq = vioudp_hdr_get_seq(seg);
    // The answer to a message follows its receipt, so it stands in for a final acknowledgement
    // that got lost. In mode 2 the answer's segments may arrive out of order, hence the range. The
    // difference is unsigned: with end 10, seq 12 gives 2, while seq 9 wraps to 4294967295 and is
    // refused.
    const bool data = type == VIOUDP_DATA && n > VIOUDP_HDR_LEN &&
                      (data_range ? seq - end < VIOUDP_SEQ_AHEAD : seq == end);
    if (data || (type == VIOUDP_RESET && seq == end)) {
        // The segment is kept whole, header included, since the receive parses it again as if it
        // had just arrived.
        memcpy(c->saved, seg, n);
        c->saved_len = n;
        vioudp_print(c->log_fd, data ? "OVER=>#DATA, seq: %u\n\n" : "OVER=>#RESET, seq: %u\n\n", seq);
        return 1;
    }
    if (type == VIOUDP_DETECT && seq == end) {
        vioudp_print(c->log_fd, "OVER=>#DETECT, seq: %u\n\n", seq);
        // Nothing is saved for a probe: it is answered here, and the result of that send becomes
        // the result of the whole message.
        return vioudp_resp_detect(port, seq, vioudp_hdr_get_tc(seg));
    }
    return -1;
}

/* The reset handshake before a send would run the counter past its
   limit: 1 with both ends at 0, 0 failed. */
int32_t req_reset(comm_port* port, vioudp_conn* c)
{
    vioudp_print(c->log_fd, "#RESET, seq: %u\n", c->seq);
    if (send_short(port, VIOUDP_RESET, c->seq, 0) == 0)
        return 0;
    uint8_t seg[VIOUDP_SEG_MAX];
    int32_t tries = 0;
    for (;;) {
        uint32_t n = 0;
        const int32_t r = wait_seg(port, wait_ms(c), seg, &n);
        if (r == 1 || r == -1) {
            // The retry test reads errno as the failed wait left it, so it comes before any other
            // call.
            if (vioudp_err_need_retry(c, ++tries, -1) == 0) {
                vioudp_set_last_err(port, 0, __FILE__, __LINE__);
                return 0;
            }
            rtt_backup(&c->rtt);
            if (send_short(port, VIOUDP_RESET, c->seq, 0) == 0)
                return 0;
            continue;
        }
        if (r == -2)
            return 0;
        if (n < VIOUDP_SHORT_LEN)
            continue;
        const uint8_t type = vioudp_hdr_get_type(seg);
        if (type == VIOUDP_DISCONN)
            return 0;
        // The answer must repeat the number the request carried. The counter goes to 0 only then,
        // because the peer sets its own to 0 when it answers.
        if (type == VIOUDP_ACK_RESET && vioudp_hdr_get_seq(seg) == c->seq) {
            c->seq = 0;
            return 1;
        }
        vioudp_print(c->log_fd, "need #ACK_RESET => %s\n", vioudp_get_msg_type(type));
        tries = 0;
    }
}

/* The send state of a windowed send: which segments the peer has, from
   the lowest one it may still lack (base) on. */
struct SendWin {
    // The window covers the numbers first up to but not including end, with first <= base <= end.
    // next is the segment to send next, and acked is indexed by number - first. Positions are
    // compared as unsigned distances from first or base.
    uint32_t first;
    uint32_t end;
    uint32_t base;
    uint32_t next;
    std::vector<uint8_t> acked;
    // Counts repeats of last_cum, the first gap the peer last reported.
    uint32_t dup_cum = 0;
    uint32_t last_cum = 0;
};

/* An acknowledgement in range; answers true when the window moved. */
bool take_ack(vioudp_conn* c, SendWin* w, const uint8_t* seg, uint32_t n)
{
    const uint32_t seq = vioudp_hdr_get_seq(seg);
    // One unsigned test covers both sides: with first 100 and end 110, seq 99 wraps to 4294967295
    // and seq 110 gives 10, and both are refused. It also keeps the index into acked below within
    // bounds.
    if (seq - w->first >= w->end - w->first) {
        vioudp_print(c->log_fd, "#ACK, seq: %u => need_seq:(%u, %u)\n", seq, w->first, w->end);
        return false;
    }
    // The peer echoes the tc of the segment it confirms, and every resend stamps a new one, so the
    // sample measures the copy that was answered.
    rtt_stop(&c->rtt, vioudp_hdr_get_tc(seg));
    const uint32_t before = w->base;
    // Without the 4 bytes at offset 10 the acknowledgement confirms just its own segment. With
    // them it also gives the peer's lowest missing number, so everything below that has arrived.
    // cum may equal end, which means the whole message is there.
    if (n >= 14) {
        const uint32_t cum = ziz::net::udp::get_le32(seg + 10);
        // The second test ignores an acknowledgement overtaken by a later one: with base 104, cum
        // 102 wraps and base stays put. Without it the loop would run past the end of acked.
        if (cum - w->first <= w->end - w->first && cum - w->base <= w->end - w->base)
            for (; w->base != cum; ++w->base)
                w->acked[w->base - w->first] = 1;
        // The same first gap reported again and again: that segment is
        // lost, so the window goes again from there now rather than after
        // the time-out.
        if (cum == w->last_cum && cum != w->end) {
            // If segment 100 is lost and 101, 102 and 103 arrive, all three acknowledgements
            // report 100, and the third takes next back to 100. The fill loop then sends 100 again
            // and skips the confirmed ones.
            if (++w->dup_cum == 3) {
                if (cum - w->first < w->next - w->first)
                    w->next = cum;
                w->dup_cum = 0;
            }
        } else {
            w->last_cum = cum;
            w->dup_cum = 0;
        }
        if (seg[9] > 1)
            vioudp_print(c->log_fd, "LOST_CNT: %d, LOST_ARR: %u\n", seg[9], cum);
    }
    // The segment named in the header is confirmed by itself, even above a gap. base then runs
    // over it and any confirmed earlier, up to the next gap or end.
    w->acked[seq - w->first] = 1;
    while (w->base != w->end && w->acked[w->base - w->first] != 0)
        ++w->base;
    // After next was taken back, a late acknowledgement can push base past it. next must not stay
    // behind, or next - base would wrap in the fill loop and no segment would be sent.
    if (w->next - w->first < w->base - w->first)
        w->next = w->base;
    return w->base != before;
}

/* Processes one segment during a windowed send: 1 the send is over, 0 it
   failed, -1 go on (progress set when the window moved). */
int32_t send_take(comm_port* port, vioudp_conn* c, SendWin* w, const uint8_t* seg, uint32_t n,
                  bool* progress)
{
    if (n < VIOUDP_SHORT_LEN)
        return -1;
    const uint8_t type = vioudp_hdr_get_type(seg);
    if (type == VIOUDP_DISCONN)
        return 0;
    // The send is over when base reaches end, whether or not this acknowledgement moved it. One
    // that moves nothing leaves progress unset, so it does not renew the retry budget.
    if (type == VIOUDP_ACK) {
        if (take_ack(c, w, seg, n))
            *progress = true;
        return w->base == w->end ? 1 : -1;
    }
    const int32_t over = peer_moved_on(port, c, seg, n, w->end, true);
    return over >= 0 ? over : -1;
}

/* One segment of a windowed receive, built into the window's
   acknowledgement. */
struct RecvWin {
    // base is the lowest number still missing and high is one past the highest received, so the
    // gaps lie between them. got is indexed by number - first and sized once the first segment has
    // told the total.
    uint32_t first;
    uint32_t total = 0;
    uint32_t nseg = 0;
    uint32_t base;
    uint32_t high;                          /* one past the highest received */
    std::vector<uint8_t> got;
    uint8_t* buf = nullptr;
    // Holds the short header, a count byte, the 4-byte lowest missing number, and one distance
    // byte for each further gap.
    uint8_t ack[VIOUDP_SHORT_LEN + 5 + 255];
    uint32_t ack_len = 0;
};

// Writes the first gap as a full number and the further ones as one-byte distances from it. With
// first 100 and 100, 102 and 104 received, base is 101 and high 105; 101 and 103 are missing, so
// the count is 2, the number 101, the single distance 2 and the length 15.
void build_ack(RecvWin* w, uint32_t seq, uint32_t tc)
{
    vioudp_init_hdr(w->ack, VIOUDP_ACK, seq, tc);
    uint32_t lost = 0;
    uint8_t* dist = w->ack + 14;
    for (uint32_t s = w->base; s != w->high && lost < 255; ++s) {
        if (w->got[s - w->first] != 0)
            continue;
        if (lost > 0) {
            // A distance above 255 does not fit the byte. Those gaps wait for a later
            // acknowledgement, when base has moved up.
            if (s - w->base > 255)
                break;
            dist[lost - 1] = static_cast<uint8_t>(s - w->base);
        }
        ++lost;
    }
    // With no gap the count is still 1 and the number is the next segment expected, so the sender
    // reads base in the same place in both cases.
    w->ack[9] = static_cast<uint8_t>(lost == 0 ? 1 : lost);
    ziz::net::udp::put_le32(w->ack + 10, w->base);
    w->ack_len = 14 + (lost > 1 ? lost - 1 : 0);
}

}  // namespace

extern "C" {

// The header is little-endian: type in byte 0, seq in 1 to 4, tc in 5 to 8 and, in data segments,
// the length of the whole message in 9 to 12. An acknowledgement in mode 2 uses byte 9 for its
// count and 10 to 13 for the lowest missing number instead.
void vioudp_hdr_set_type(uint8_t* seg, uint8_t type) { seg[0] = type; }
uint8_t vioudp_hdr_get_type(const uint8_t* seg) { return seg[0]; }
void vioudp_hdr_set_seq(uint8_t* seg, uint32_t seq) { ziz::net::udp::put_le32(seg + 1, seq); }
uint32_t vioudp_hdr_get_seq(const uint8_t* seg) { return ziz::net::udp::get_le32(seg + 1); }
void vioudp_hdr_set_tc(uint8_t* seg, uint32_t tc) { ziz::net::udp::put_le32(seg + 5, tc); }
uint32_t vioudp_hdr_get_tc(const uint8_t* seg) { return ziz::net::udp::get_le32(seg + 5); }
void vioudp_hdr_set_len(uint8_t* seg, uint32_t length) { ziz::net::udp::put_le32(seg + 9, length); }
uint32_t vioudp_hdr_get_len(const uint8_t* seg) { return ziz::net::udp::get_le32(seg + 9); }

uint32_t vioudp_init_hdr(uint8_t* seg, uint8_t type, uint32_t seq, uint32_t tc)
{
    vioudp_hdr_set_type(seg, type);
    vioudp_hdr_set_seq(seg, seq);
    vioudp_hdr_set_tc(seg, tc);
    return VIOUDP_SHORT_LEN;
}

// Fills in the number and payload and returns the datagram size; type, length and tc are left to
// the caller. The payload must fit the segment buffer, which the senders ensure by cutting pieces
// of at most VIOUDP_PAYLOAD.
uint32_t vioudp_init_send(const uint8_t* payload, uint32_t length, uint32_t seq, uint8_t* seg)
{
    vioudp_hdr_set_seq(seg, seq);
    memcpy(seg + VIOUDP_HDR_LEN, payload, length);
    return length + VIOUDP_HDR_LEN;
}

uint32_t vioudp_init_disconn(uint8_t* seg) { return vioudp_init_hdr(seg, VIOUDP_DISCONN, 0, 0); }

const char* vioudp_get_msg_type(uint8_t type)
{
    static constexpr const char* kNames[] = {"#DATA",   "#ACK",   "#DETECT",   "#ACK_DETECT",
                                             "#DISCONN", "#RESET", "#ACK_RESET"};
    // The type byte comes from the network, so it is checked before it indexes the table.
    return type < 7 ? kNames[type] : "#UNKNOWN";
}

// Starts with one open slot, number 0, which stands for sequence number base.
void vioudp_init_env(vioudp_win* win, comm_port* port, uint32_t base)
{
    win->port = port;
    win->start = 0;
    win->last = 0;
    win->base = base;
    memset(win->flags, 0, sizeof win->flags);
}

// Distance from start to last, so 0 when one slot is open.
uint32_t vioudp_get_last_block(const vioudp_win* win) { return static_cast<uint32_t>(win->last - win->start); }

// Shifts the open slots down to slot 0 and clears the rest. With start 3 and last 7, flags 3 to 7
// move to 0 to 4 and last becomes 4. base stays, since the first open slot still stands for the
// same number.
void vioudp_move_start(vioudp_win* win)
{
    const uint32_t n = static_cast<uint32_t>(win->last - win->start) + 1;
    memmove(win->flags, win->flags + win->start, n);
    memset(win->flags + n, 0, VIOUDP_WIN_SLOTS - n);
    win->last = static_cast<uint8_t>(win->last - win->start);
    win->start = 0;
}

// start and base move together, so base remains the number of the start slot.
void vioudp_move_start_by_offset(vioudp_win* win, uint32_t k)
{
    win->start = static_cast<uint8_t>(win->start + k);
    win->base += k;
}

void vioudp_move_last_to_next(vioudp_win* win)
{
    // base becomes the number after the last open slot: start 2, last 5 and base 40 give 44. It is
    // computed before start and last are cleared.
    win->base += static_cast<uint32_t>(win->last - win->start) + 1;
    win->start = 0;
    win->last = 0;
    win->flags[0] = 0;
}

// Opens one more slot at the end and clears its flag, which may be left from earlier use. last
// must be below the final slot on entry.
void vioudp_send_end_move_next(vioudp_win* win)
{
    ++win->last;
    win->flags[win->last] = 0;
}

// Keep-alive, no-delay and the linger reset are TCP matters with nothing to set on a UDP socket,
// so these three calls just report success.
int32_t vioudp_setkeepalive(zq_vio* vio, int32_t on)
{
    (void)vio;
    (void)on;
    return 0;
}
int32_t vioudp_setnodelay(zq_vio* vio)
{
    (void)vio;
    return 0;
}
int32_t vioudp_reset_linger(zq_vio* vio)
{
    (void)vio;
    return 0;
}

void vioudp_set_last_err(comm_port* port, int32_t code, const char* file, int32_t line)
{
    // Code 0 means that the system error counts, so errno must still be the one of the failed
    // call.
    if (code != 0) {
        port->err_no = code;
        snprintf(port->err_text, sizeof port->err_text, "zq err_code: %d\n", code);
    } else {
        port->err_no = errno;
        snprintf(port->err_text, sizeof port->err_text, "socket err_code: %d\n", errno);
    }
    const auto* c = conn_of(port);
    // The error can be set on a port that has no UDP connection; then there is no log to write to.
    if (c != nullptr)
        vioudp_print(c->log_fd, "%s: %d, %s\n", file, line, port->err_text);
}

// Answers 0 with a segment and its length, 1 on a time-out, -1 when the receive failed with errno
// set, and -2 when the poll failed or the receive gave 0 bytes. Callers retry on 1 and -1 and give
// up on -2.
int32_t vioudp_do_poll(zq_vio* vio, uint32_t seconds, uint32_t ms, uint8_t* seg, uint32_t* length_out)
{
    const int32_t p = viosocket_poll(vio, seconds, ms);
    if (p == COMM_POLL_TIMED_OUT) {
        // A time-out is put into errno so that the retry rule and the error text treat it like any
        // other socket error.
        errno = ETIMEDOUT;
        return 1;
    }
    if (p != 0)
        return -2;
    const int32_t n = vio->ops.recv(vio, seg, VIOUDP_SEG_MAX);
    if (n < 0)
        return -1;
    if (n == 0)
        return -2;
    *length_out = static_cast<uint32_t>(n);
    return 0;
}

// Answers 1 to go on. A negative last_detect_tc bounds the wait by count: three failures are
// retried and the fourth ends it. Otherwise the time since that tick decides, and with max_idle 30
// the wait lasts up to 30000 ms. The parameter is 64 bits wide so that -1 differs from every
// 32-bit tick.
int32_t vioudp_err_need_retry(vioudp_conn* conn, int32_t try_count, int64_t last_detect_tc)
{
    const int e = errno;
    // Errors other than a time-out or an interrupted or empty read end the wait at once, whatever
    // budget is left.
    if (e != ETIMEDOUT && e != EAGAIN && e != EINTR && e != 0)
        return 0;
    if (last_detect_tc < 0)
        return try_count <= 3 ? 1 : 0;
    const uint32_t now = zq_get_tick_count();
    if (zq_get_tick_count_interval(static_cast<uint32_t>(last_detect_tc), now) <=
        uint32_t{conn->max_idle} * 1000u)
        return 1;
    vioudp_print(conn->log_fd, "MAX_SECOND: cur_tc: %u, last_detect_tc: %u\n", now,
                 static_cast<uint32_t>(last_detect_tc));
    return 0;
}

int32_t vioudp_resp_detect(comm_port* port, uint32_t seq, uint32_t tc)
{
    return send_short(port, VIOUDP_ACK_DETECT, seq, tc);
}

int32_t vioudp_msg_send(comm_port* port, const uint8_t* msg, uint32_t length)
{
    vioudp_conn* c = conn_of(port);
    if (c == nullptr || c->vio == nullptr)
        return 0;
    return c->mode == 1 ? vioudp_send_single(port, msg, length) : vioudp_send_multi(port, msg, length);
}

int32_t vioudp_msg_recv(mem_ctx* ctx, comm_port* port, uint32_t* length_out, uint8_t** buffer_inout,
                        uint32_t capacity)
{
    vioudp_conn* c = conn_of(port);
    if (c == nullptr || c->vio == nullptr)
        return 0;
    return c->mode == 1 ? vioudp_recv_single(ctx, port, length_out, buffer_inout, capacity)
                        : vioudp_recv_multi(ctx, port, length_out, buffer_inout, capacity);
}

int32_t vioudp_send_single(comm_port* port, const uint8_t* msg, uint32_t length)
{
    vioudp_conn* c = begin_send(port);
    if (length == 0)
        return 1;
    vioudp_print(c->log_fd, "\n%s\n##############start_seq: %u, msg_len: %d##############\n",
                 "vioudp_send_single", c->seq, static_cast<int32_t>(length));
    uint8_t seg[VIOUDP_SEG_MAX];
    uint8_t in[VIOUDP_SEG_MAX];
    for (uint32_t off = 0; off < length;) {
        const uint32_t piece = std::min(VIOUDP_PAYLOAD, length - off);
        // The counter moves before the acknowledgement comes, so during the wait c->seq is already
        // the number the peer would use next; that is the end passed to peer_moved_on.
        const uint32_t seq = c->seq++;
        const uint32_t n = vioudp_init_send(msg + off, piece, seq, seg);
        vioudp_hdr_set_type(seg, VIOUDP_DATA);
        vioudp_hdr_set_len(seg, length);
        vioudp_hdr_set_tc(seg, zq_get_tick_count());
        vioudp_print(c->log_fd, "#DATA, seq: %u\n", seq);
        if (send_seg(port, seg, n) == 0)
            return 0;
        int32_t tries = 0;
        uint32_t start = zq_get_tick_count();
        uint32_t limit = wait_ms(c);
        for (bool acked = false; !acked;) {
            // The wait is measured from the last send, so a stray segment does not lengthen it:
            // with a limit of 2000 ms and a stray after 500, 1500 remain.
            const uint32_t spent = zq_get_tick_count_interval(start, zq_get_tick_count());
            uint32_t m = 0;
            const int32_t r = spent < limit ? wait_seg(port, limit - spent, in, &m) : 1;
            if (r == 1 || r == -1) {
                if (spent < limit || r == -1) {
                    if (vioudp_err_need_retry(c, ++tries, -1) == 0) {
                        vioudp_print(c->log_fd, "FAIL, try_cnt: %d, wait_sec: %d\n", tries, limit / 1000);
                        vioudp_set_last_err(port, 0, __FILE__, __LINE__);
                        return 0;
                    }
                    rtt_backup(&c->rtt);
                }
                // A resend gets a fresh tc, since the acknowledgement echoes it and the round trip
                // would otherwise include the time already waited.
                vioudp_hdr_set_tc(seg, zq_get_tick_count());
                if (send_seg(port, seg, n) == 0)
                    return 0;
                start = zq_get_tick_count();
                limit = wait_ms(c);
                continue;
            }
            if (r == -2) {
                vioudp_set_last_err(port, 0, __FILE__, __LINE__);
                return 0;
            }
            if (m < VIOUDP_SHORT_LEN)
                continue;
            const uint8_t type = vioudp_hdr_get_type(in);
            const uint32_t s = vioudp_hdr_get_seq(in);
            if (type == VIOUDP_DISCONN)
                return 0;
            if ((type == VIOUDP_ACK || type == VIOUDP_DETECT) && s == seq) {
                // A probe with this number ends the wait as well, but its tc belongs to the peer,
                // so it gives no round-trip sample.
                if (type == VIOUDP_ACK)
                    rtt_stop(&c->rtt, vioudp_hdr_get_tc(in));
                acked = true;
                continue;
            }
            const int32_t over = peer_moved_on(port, c, in, m, c->seq, false);
            if (over >= 0)
                return over;
            vioudp_print(c->log_fd, "need #ACK => %s\n", vioudp_get_msg_type(type));
        }
        off += piece;
    }
    return 1;
}

int32_t vioudp_send_multi(comm_port* port, const uint8_t* msg, uint32_t length)
{
    vioudp_conn* c = begin_send(port);
    if (length == 0)
        return 1;
    const uint32_t nseg = segments_of(length);
    // The sum is taken in 64 bits because it could wrap in 32: 4294967295 + 2 would look like 1.
    // The reset has to come before the window is set up, which takes its first number from c->seq.
    if (uint64_t{c->seq} + nseg > VIOUDP_SEQ_LIMIT && req_reset(port, c) == 0)
        return 0;
    vioudp_print(c->log_fd, "\n%s\n##############start_seq: %u, msg_len: %d##############\n",
                 "vioudp_send_multi", c->seq, static_cast<int32_t>(length));
    SendWin w;
    w.first = c->seq;
    w.end = c->seq + nseg;
    w.base = w.first;
    w.next = w.first;
    w.acked.assign(nseg, 0);
    w.last_cum = w.first;
    // A btu of 0 would leave the fill loop nothing to send, so the window is at least one segment.
    const uint32_t btu = c->btu != 0 ? c->btu : 1;
    uint8_t seg[VIOUDP_SEG_MAX];
    uint8_t in[VIOUDP_SEG_MAX];
    int32_t tries = 0;
    int32_t over = -1;
    while (over < 0) {
        // Fill the window, taking in what has already come after each send.
        while (over < 0 && w.next != w.end && w.next - w.base < btu) {
            const uint32_t i = w.next - w.first;
            // After next was taken back it passes over segments the peer has already confirmed;
            // those count as sent without going out again.
            if (w.acked[i] == 0) {
                const uint32_t piece = payload_of(length, i);
                const uint32_t n = vioudp_init_send(msg + size_t{i} * VIOUDP_PAYLOAD, piece, w.next, seg);
                vioudp_hdr_set_type(seg, VIOUDP_DATA);
                vioudp_hdr_set_len(seg, length);
                vioudp_hdr_set_tc(seg, zq_get_tick_count());
                if (send_seg(port, seg, n) == 0)
                    return 0;
            }
            ++w.next;
            vioudp_print(c->log_fd, "NOWAIT: seq: %u\n", w.next - 1);
            uint32_t m = 0;
            int32_t r;
            // A wait of 0 takes what is already there and does not block. A failure here just ends
            // the draining; the blocking wait below deals with it.
            while (over < 0 && (r = wait_seg(port, 0, in, &m)) == 0) {
                bool progress = false;
                over = send_take(port, c, &w, in, m, &progress);
                // The retry budget is for waits without progress in a row.
                if (progress)
                    tries = 0;
            }
        }
        // The last acknowledgement may arrive while the window fills, and then no further segment
        // need come to wait for.
        if (over >= 0)
            break;
        vioudp_print(c->log_fd, "WAIT: seq: %u\n", w.next);
        uint32_t m = 0;
        const int32_t r = wait_seg(port, wait_ms(c), in, &m);
        if (r == 1 || r == -1) {
            if (vioudp_err_need_retry(c, ++tries, -1) == 0) {
                vioudp_print(c->log_fd, "FAIL, try_cnt: %d, wait_sec: %d\n\n", tries, rtt_start(&c->rtt));
                vioudp_set_last_err(port, 0, __FILE__, __LINE__);
                return 0;
            }
            rtt_backup(&c->rtt);
            // Everything from the base on that the peer has not confirmed
            // goes again.
            w.next = w.base;
            continue;
        }
        if (r == -2) {
            vioudp_set_last_err(port, 0, __FILE__, __LINE__);
            return 0;
        }
        bool progress = false;
        over = send_take(port, c, &w, in, m, &progress);
        if (progress)
            tries = 0;
    }
    if (over == 0)
        return 0;
    // The counter moves past the message only on success. The receiver sets its own to the same
    // first + nseg when it has every segment.
    c->seq = w.end;
    return 1;
}

int32_t vioudp_recv_single(mem_ctx* ctx, comm_port* port, uint32_t* length_out, uint8_t** buffer_inout,
                           uint32_t capacity)
{
    vioudp_conn* c = begin_recv(port, "vioudp_recv_single");
    uint8_t in[VIOUDP_SEG_MAX];
    uint32_t m = 0;
    int64_t last_rx = -1;
    int32_t tries = 0;
    // The first segment of the message, which sizes it.
    for (;;) {
        if (!take_saved(c, in, &m)) {
            const int32_t r = wait_seg(port, wait_ms(c), in, &m);
            if (r == 1 || r == -1) {
                // Until a datagram has come in, last_rx is -1 and the tries are counted; after
                // that the idle time since the latest one decides.
                if (vioudp_err_need_retry(c, ++tries, last_rx) == 0) {
                    vioudp_set_last_err(port, 0, __FILE__, __LINE__);
                    return 0;
                }
                rtt_backup(&c->rtt);
                continue;
            }
            if (r == -2) {
                vioudp_set_last_err(port, 0, __FILE__, __LINE__);
                return 0;
            }
            last_rx = zq_get_tick_count();
        }
        if (m < VIOUDP_SHORT_LEN)
            continue;
        const uint8_t type = vioudp_hdr_get_type(in);
        const uint32_t s = vioudp_hdr_get_seq(in);
        if (type == VIOUDP_DISCONN)
            return 0;
        if (type == VIOUDP_DETECT && s == c->seq) {
            if (vioudp_resp_detect(port, s, vioudp_hdr_get_tc(in)) == 0)
                return 0;
            continue;
        }
        if (type == VIOUDP_DATA && s == c->seq && m > VIOUDP_HDR_LEN) {
            if (vioudp_hdr_get_len(in) > VIOUDP_MSG_MAX) {
                vioudp_set_last_err(port, CR_MSG_TOO_LONG, __FILE__, __LINE__);
                return 0;
            }
            // The piece must have exactly the size its length field implies, as the copy relies on
            // it. A length of 0 cannot pass, because the segment holds at least one payload byte.
            if (m - VIOUDP_HDR_LEN == std::min(VIOUDP_PAYLOAD, vioudp_hdr_get_len(in)))
                break;
        }
        trace_drop(c, type, s);
    }
    const uint32_t total = vioudp_hdr_get_len(in);
    uint8_t* buf = recv_buffer(ctx, port, total, *buffer_inout, capacity);
    if (buf == nullptr)
        return 0;
    uint32_t got = m - VIOUDP_HDR_LEN;
    memcpy(buf, in + VIOUDP_HDR_LEN, got);
    // ack_seq keeps the number just accepted while c->seq moves on to the one expected next. The
    // acknowledgement itself goes out at the top of the loop or, for the last piece, after it.
    uint32_t ack_seq = c->seq++;
    uint32_t ack_tc = vioudp_hdr_get_tc(in);
    while (got < total) {
        if (send_short(port, VIOUDP_ACK, ack_seq, ack_tc) == 0) {
            drop_buffer(ctx, buf, *buffer_inout);
            return 0;
        }
        uint32_t sent_at = zq_get_tick_count();
        bool again = false;
        tries = 0;
        for (;;) {
            const int32_t r = wait_seg(port, wait_ms(c), in, &m);
            if (r == 1 || r == -1) {
                if (vioudp_err_need_retry(c, ++tries, -1) == 0) {
                    vioudp_set_last_err(port, 0, __FILE__, __LINE__);
                    drop_buffer(ctx, buf, *buffer_inout);
                    return 0;
                }
                rtt_backup(&c->rtt);
                again = true;
                send_short(port, VIOUDP_ACK, ack_seq, ack_tc);
                sent_at = zq_get_tick_count();
                continue;
            }
            if (r == -2 || (m >= VIOUDP_SHORT_LEN && vioudp_hdr_get_type(in) == VIOUDP_DISCONN)) {
                if (r == -2)
                    vioudp_set_last_err(port, 0, __FILE__, __LINE__);
                drop_buffer(ctx, buf, *buffer_inout);
                return 0;
            }
            if (m <= VIOUDP_HDR_LEN || vioudp_hdr_get_type(in) != VIOUDP_DATA)
                continue;
            const uint32_t s = vioudp_hdr_get_seq(in);
            if (s == ack_seq) {
                // The sender missed the acknowledgement.
                send_short(port, VIOUDP_ACK, ack_seq, vioudp_hdr_get_tc(in));
                continue;
            }
            // The exact size keeps the copy within the buffer: with 20 bytes left the piece must
            // have 20. A different total means that the segment belongs to another message.
            if (s != c->seq || vioudp_hdr_get_len(in) != total ||
                m - VIOUDP_HDR_LEN != std::min(VIOUDP_PAYLOAD, total - got)) {
                vioudp_print(c->log_fd, "#ACK, seq: %u => need_seq: %u\n", s, c->seq);
                continue;
            }
            break;
        }
        // Once the acknowledgement was repeated after a time-out, it is unclear which copy the
        // sender answered, so that exchange gives no round-trip sample.
        if (!again)
            rtt_stop(&c->rtt, sent_at);
        memcpy(buf + got, in + VIOUDP_HDR_LEN, m - VIOUDP_HDR_LEN);
        got += m - VIOUDP_HDR_LEN;
        ack_seq = c->seq++;
        ack_tc = vioudp_hdr_get_tc(in);
    }
    if (send_short(port, VIOUDP_ACK, ack_seq, ack_tc) == 0) {
        drop_buffer(ctx, buf, *buffer_inout);
        return 0;
    }
    // The connection goes on the detection list once the message is complete and acknowledged; the
    // next send takes it off again.
    vioudp_add_detect(&port->vio);
    *buffer_inout = buf;
    *length_out = total;
    return 1;
}

int32_t vioudp_recv_multi(mem_ctx* ctx, comm_port* port, uint32_t* length_out, uint8_t** buffer_inout,
                          uint32_t capacity)
{
    vioudp_conn* c = begin_recv(port, "vioudp_recv_multi");
    RecvWin w;
    w.first = w.base = w.high = c->seq;
    uint8_t* const own = *buffer_inout;
    uint8_t in[VIOUDP_SEG_MAX];
    int64_t last_probe = zq_get_tick_count();
    int32_t tries = 0;
    // A code of 0 or more records the error, with 0 meaning errno; -1 leaves the port's error as
    // it is. The buffer is dropped in both cases unless it is the caller's.
    auto fail = [&](int32_t code) {
        if (code >= 0)
            vioudp_set_last_err(port, code, __FILE__, __LINE__);
        drop_buffer(ctx, w.buf, own);
        return 0;
    };
    for (;;) {
        uint32_t m = 0;
        if (!take_saved(c, in, &m)) {
            // The latest acknowledgement goes out before every wait, so it is repeated after a
            // time-out or a dropped segment and the sender learns again what is missing. ack_len
            // is 0 until the first segment has been accepted.
            if (w.ack_len != 0 && send_seg(port, w.ack, w.ack_len) == 0)
                return fail(-1);
            const int32_t r = wait_seg(port, wait_ms(c), in, &m);
            if (r == 1 || r == -1) {
                // Before the message starts, the wait is bounded by the idle time since the last
                // probe, since the peer may still be working on its answer. Once there is a
                // buffer, the tries are counted.
                if (vioudp_err_need_retry(c, ++tries, w.buf == nullptr ? last_probe : -1) == 0)
                    return fail(0);
                rtt_backup(&c->rtt);
                continue;
            }
            if (r == -2)
                return fail(0);
        }
        if (m < VIOUDP_SHORT_LEN)
            continue;
        const uint8_t type = vioudp_hdr_get_type(in);
        const uint32_t s = vioudp_hdr_get_seq(in);
        if (type == VIOUDP_DISCONN)
            return fail(-1);
        // c->seq stays at the first number until the message is complete, so this matches a probe
        // for its start. Once data has arrived the probe needs no answer of its own, as the
        // acknowledgement goes out again before the next wait.
        if (type == VIOUDP_DETECT && s == c->seq) {
            if (w.buf == nullptr) {
                if (vioudp_resp_detect(port, s, vioudp_hdr_get_tc(in)) == 0)
                    return fail(-1);
                last_probe = zq_get_tick_count();
                tries = 0;
            }
            continue;
        }
        // A reset is accepted only before any data is held, because it renumbers the window. The
        // answer carries the old number, which the sender compares with its own counter.
        if (type == VIOUDP_RESET && s == c->seq && w.buf == nullptr) {
            if (send_short(port, VIOUDP_ACK_RESET, s, 0) == 0)
                return fail(-1);
            c->seq = w.first = w.base = w.high = 0;
            continue;
        }
        if (type != VIOUDP_DATA || m <= VIOUDP_HDR_LEN) {
            trace_drop(c, type, s);
            continue;
        }
        // Numbers below base wrap to huge distances, so repeats of old segments are dropped here
        // along with those too far ahead: with base 105, segment 103 gives 4294967294.
        if (s - w.base >= VIOUDP_WIN_SLOTS || s - w.first >= VIOUDP_SEQ_AHEAD) {
            vioudp_print(c->log_fd, "#DATA, seq: %u => need_min_seq: %u\n", s, w.base);
            continue;
        }
        const uint32_t total = vioudp_hdr_get_len(in);
        // Whichever segment arrives first sizes the message, even one from the middle, since each
        // carries the total length.
        if (w.buf == nullptr) {
            w.buf = recv_buffer(ctx, port, total, own, capacity);
            if (w.buf == nullptr)
                return fail(-1);
            w.total = total;
            w.nseg = segments_of(total);
            w.got.assign(w.nseg, 0);
        }
        const uint32_t i = s - w.first;
        // Another length, past the message, or a piece of the wrong size:
        // not a segment of this message.
        if (total != w.total || i >= w.nseg || m - VIOUDP_HDR_LEN != payload_of(total, i))
            continue;
        // A repeated segment is not copied and does not renew the retry budget, but it is
        // acknowledged again below, because the sender may have missed the first answer.
        if (w.got[i] == 0) {
            memcpy(w.buf + size_t{i} * VIOUDP_PAYLOAD, in + VIOUDP_HDR_LEN, m - VIOUDP_HDR_LEN);
            w.got[i] = 1;
            if (s - w.first >= w.high - w.first)
                w.high = s + 1;
            while (w.base != w.first + w.nseg && w.got[w.base - w.first] != 0)
                ++w.base;
            tries = 0;
        }
        build_ack(&w, s, vioudp_hdr_get_tc(in));
        // The final acknowledgement is sent here since the loop does not come round again. The
        // counter moves only after it has gone out, and a newly allocated buffer then passes to
        // the caller through buffer_inout.
        if (w.base == w.first + w.nseg) {
            vioudp_print(c->log_fd, "FLUSH: %d\n", static_cast<int32_t>(w.nseg));
            if (send_seg(port, w.ack, w.ack_len) == 0)
                return fail(-1);
            c->seq = w.first + w.nseg;
            vioudp_add_detect(&port->vio);
            *buffer_inout = w.buf;
            *length_out = w.total;
            return 1;
        }
    }
}

}  // extern "C"
