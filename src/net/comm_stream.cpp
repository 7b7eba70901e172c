/*
 * Stream send and receive over a port's recv, send and peek slots: the
 * retry policy for failed calls, exact and single reads, batches of whole
 * messages read in one call, long messages completed in a buffer of their
 * own size under a stretched time-out, traffic statistics, peeks and the
 * closed-port check.
 */
#include "net/comm_stream.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "base/clock.h"
#include "base/event_log.h"
#include "net/proxy_proto.h"
#include "net/vio_gmssl.h"
#include "net/vio_socket.h"
#include "os/thread.h"

namespace {

// Pause between two tries of a failed send; failed reads wait only 1 ms.
constexpr uint32_t kSendRetrySleepMs = 10;
constexpr uint32_t kRecvRetrySleepMs = 1;
// Compared with <= against a count that starts at 0, so a read without a limit is tried again
// after a time-out with the count at 0 to 4, and given up at 5.
constexpr uint32_t kTimedOutRetries = 4;
// At this size the rate of one second per MiB gives 10000 ms, the same as kStretchMinMs, so the
// wanted time does not jump at the threshold.
constexpr uint32_t kStretchThreshold = 10485760;   // 10 MiB
constexpr uint32_t kStretchMinMs = 10000;
constexpr uint32_t kPollReadMs = 1000;
// Compared with the 16-bit value at offset 4 of a message header.
constexpr uint16_t kStartupCommand = 200;

// Declared apart from the definition to carry the attribute, which lets the compiler check the
// arguments against the format.
void set_text(comm_port* port, const char* format, ...) __attribute__((format(printf, 2, 3)));
void set_text(comm_port* port, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // Text too long for err_text is cut, and the result is still terminated.
    vsnprintf(port->err_text, sizeof port->err_text, format, args);
    va_end(args);
}

// Assembles the value byte by byte, low byte first, so p needs no alignment and the host's byte
// order does not matter: 10 01 00 00 gives 272. The casts come before the shifts so that a high
// top byte does not shift into a sign bit.
uint32_t read_u32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Low byte first as well: c8 00 gives 200.
uint16_t read_u16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// The unsigned difference stays right when the tick counter wraps once: from 4294967290 to 10 it
// gives 16.
uint32_t elapsed_since(uint32_t start) { return zq_get_tick_count() - start; }

/* Only plain sockets and TLCP retry a failed read; the TLS and RDMA reads
   keep their own state and are not re-entered. */
bool recv_may_retry(const comm_port* port)
{
    return port->vio.ops.recv == viosocket_recv || port->vio.ops.recv == vio_gmssl_recv;
}

/* One call of the recv slot, with errno cleared first so that the end of
   the stream reads as error number 0, not as a stale one. */
int32_t recv_slot(comm_port* port, uint8_t* buf, uint32_t n)
{
    errno = 0;
    return port->vio.ops.recv(&port->vio, buf, n);
}

/* Exactly n bytes into buf; *got counts what arrived. The clock of the
   retry policy starts at the call. */
int32_t recv_exact(comm_port* port, uint8_t* buf, uint32_t n, uint32_t* got)
{
    const uint32_t start = zq_get_tick_count();
    uint32_t retries = 0;
    *got = 0;
    // Asks only for what is missing, so short reads add up. With n of 0 it succeeds without
    // touching the port.
    while (*got < n) {
        const int32_t r = recv_slot(port, buf + *got, n - *got);
        if (r > 0) {
            *got += static_cast<uint32_t>(r);
            continue;
        }
        // Has to come before the retry question, which reads port->err_no and not errno.
        const int32_t error = comm_inet_set_errno(port);
        set_text(port, "Error occurs in data_recv_inet, code %d", error);
        // An end of stream (r of 0) is not retried, so it fails here with what has arrived already
        // counted in *got.
        if (!recv_may_retry(port) ||
            socket_err_should_retry(r, port, retries, 1, elapsed_since(start)) == 0)
            return 0;
        os_thread_sleep(kRecvRetrySleepMs);
        ++retries;
    }
    return 1;
}

// The block must go back through free_stream_buffer with the same ctx and memobj, which decide
// where it came from.
void* alloc_buffer(mem_ctx* ctx, rt_memobj* memobj, uint32_t size)
{
    if (memobj != nullptr)
        return memobj->alloc(ctx, memobj->target, size, __FILE__, __LINE__);
    return mem_malloc_ex(ctx, size, __FILE__, __LINE__);
}

void free_stream_buffer(mem_ctx* ctx, rt_memobj* memobj, void* block)
{
    if (memobj == nullptr) {
        mem_free(ctx, block);
        return;
    }
    // A memory object without a free function or a target keeps the block.
    if (memobj->free != nullptr && memobj->target != nullptr)
        memobj->free(ctx, memobj->target, block);
}

/* The total length of the message whose header starts at p, or 0 (with
   the oversize error) when its body would pass the largest message. */
uint32_t message_length(comm_port* port, const uint8_t* p, uint32_t length_offset,
                        uint32_t header_length)
{
    // Added in 64 bits, since 32 would wrap: a header of 64 and a length field of 4294967295 make
    // 4294967359, which must fail the check and not pass as 63.
    const uint64_t total = static_cast<uint64_t>(header_length) + read_u32(p + length_offset);
    if (total > COMM_MSG_MAX_LEN) {
        // Capped at the largest 32-bit value, which is all the error text can take.
        comm_inet_set_oversize_error(port, static_cast<uint32_t>(total > UINT32_MAX ? UINT32_MAX
                                                                                  : total));
        return 0;
    }
    return static_cast<uint32_t>(total);
}

/* A message cut inside a batch cannot be resynchronised: the rest of it
   would be taken for the next answer. The receive fails and the port is
   closed. */
int32_t fail_cut_batch(comm_port* port, uint32_t received)
{
    elog_report_ex(ELOG_WARNING, "comm_inet_msg_recv_low msg is incomplete, received len:%u",
                   received);
    elog_report_ex(ELOG_ERROR, "comm_inet_msg_recv_low->comm_inet_msg_recv_more got error");
    port->vio.ops.close(&port->vio);
    return 0;
}

}  // namespace

// Call it right after the failed operation, before anything else can change errno. The retry
// policy and the callers work with the copy in port->err_no.
int32_t comm_inet_set_errno(comm_port* port)
{
    port->err_no = errno;
    return port->err_no;
}

// Decides by port->err_no, which must be set beforehand, whether a failed call is worth another
// try: 1 for yes, 0 for no. It does not sleep or count; the caller's loop does both.
int32_t socket_err_should_retry(int32_t result, comm_port* port, uint32_t retries,
                                int32_t is_receive, uint32_t elapsed_ms)
{
    // A result of 0, the end of the stream on a read, is final, like a port that is already
    // closed.
    if (zq_vio_type(&port->vio) == COMM_VIO_CLOSED || result >= 0)
        return 0;
    const int32_t error = port->err_no;
    const bool receive = is_receive == 1;
    const uint32_t limit = receive ? port->vio.sock_recv_timeout : port->vio.sock_send_timeout;
    if (error == EINTR || error == EAGAIN) {
        // A limit of 0 means no limit. With 3000 ms, a failure at 2999 is retried and one at 3000
        // is not.
        if ((is_receive == 0 || is_receive == 1) && (limit == 0 || elapsed_ms < limit))
            return 1;
        // When the limit is used up the caller sees a time-out instead of EAGAIN or EINTR;
        // data_recv_inet_ex2 relies on this to tell -6029 from -6007.
        port->err_no = ETIMEDOUT;
        elog_report_ex(ELOG_INFO, "socket_err_should_retry false errno:%d, adjust to %d", error,
                       ETIMEDOUT);
        return 0;
    }
    if (error == 0 || error == ENOENT)
        return 0;
    if (error == ETIMEDOUT) {
        // With a limit configured, the time-out is the expected end of the wait and is not
        // repeated.
        if (limit != 0)
            return 0;
        // Without one, a read gets a few more tries; a send that timed out fails at once.
        if (receive && retries <= kTimedOutRetries) {
            elog_report_ex(ELOG_INFO, "socket_err_should_retry true errno:%d", error);
            return 1;
        }
    }
    elog_report_ex(ELOG_INFO, "socket_err_should_retry false errno:%d", error);
    return 0;
}

// Sends all n bytes or fails. The retry clock starts at the first failed call and is not reset by
// later progress, so the send limit covers the whole time since that first failure.
int32_t data_send_inet(comm_port* port, const uint8_t* buf, uint32_t n)
{
    uint32_t sent = 0;
    uint32_t retries = 0;
    uint32_t start = 0;
    bool failed_before = false;
    while (sent < n) {
        errno = 0;
        const int32_t r = port->vio.ops.send(&port->vio, buf + sent, n - sent);
        if (r >= 0) {
            // A short send is no error: of 1000 bytes with 600 taken, the next call offers the
            // remaining 400.
            sent += static_cast<uint32_t>(r);
            continue;
        }
        if (!failed_before) {
            start = zq_get_tick_count();
            failed_before = true;
        }
        const int32_t error = comm_inet_set_errno(port);
        set_text(port, "Error occurs in data_send_inet, code %d", error);
        if (socket_err_should_retry(r, port, retries, 0, elapsed_since(start)) == 0)
            return 0;
        os_thread_sleep(kSendRetrySleepMs);
        ++retries;
        // Logs only every eighth retry, so a peer that is slow to read does not flood the log.
        if (retries % 8 == 0)
            elog_report_ex(ELOG_WARNING, "data_send_inet retry %d time, data_len:%d, code:%d",
                           static_cast<int>(retries), static_cast<int>(n - sent), port->err_no);
    }
    return 1;
}

// Makes a single attempt under the port's own send time-out, with no retry; a partly sent buffer
// counts as a failure.
int32_t data_send_inet_ex(comm_port* port, const uint8_t* buf, uint32_t n)
{
    port->vio.ops.settimeout(&port->vio, COMM_VIO_TIMEOUT_SEND, port->send_timeout);
    // Cleared so that a short send that sets no errno is not reported with a stale code.
    errno = 0;
    const int32_t r = port->vio.ops.send(&port->vio, buf, n);
    if (r < 0 || static_cast<uint32_t>(r) != n) {
        const int32_t error = comm_inet_set_errno(port);
        set_text(port, "Error occurs in data_send_inet_ex, code %d", error);
        return 0;
    }
    return 1;
}

// On failure the bytes that did arrive are in buf, but their number is not passed on.
int32_t data_recv_inet(comm_port* port, uint8_t* buf, uint32_t n)
{
    uint32_t got = 0;
    return recv_exact(port, buf, n, &got);
}

// One successful read of at most n bytes, closed with a zero byte. The buffer needs n + 1 bytes,
// because a full read puts the zero at buf[n].
int32_t data_recv_inet_ex(comm_port* port, uint8_t* buf, uint32_t n)
{
    if (n < 1)
        return 0;
    port->vio.ops.settimeout(&port->vio, COMM_VIO_TIMEOUT_RECV, port->recv_timeout);
    uint32_t got = 0;
    if (data_recv_inet_once(port, buf, &got, n) == 0)
        return 0;
    buf[got] = 0;
    return 1;
}

// Gives 0 both for a full read and for an end of stream, so the caller has to compare *got_out
// with n. A time-out gives -6029 and other errors -6007.
int32_t data_recv_inet_ex2(void* ctx, comm_port* port, uint8_t* buf, uint32_t n,
                           uint32_t* got_out)
{
    os_thread_is_running_reset_inner(ctx, 83);
    const int32_t ok = recv_exact(port, buf, n, got_out);
    os_thread_is_running_set_inner(ctx, 2);
    // Error number 0 after a failed read marks the end of the stream, since recv_slot clears errno
    // before the call.
    if (ok == 1 || port->err_no == 0)
        return 0;
    return port->err_no == ETIMEDOUT ? -6029 : -6007;
}

// Returns after the first read that brings data, which may be fewer than n bytes. The retry clock
// starts at the first failure, not at the call as in recv_exact, so time spent in the first
// blocking read does not count against the limit.
int32_t data_recv_inet_once(comm_port* port, uint8_t* buf, uint32_t* got_out, uint32_t n)
{
    uint32_t retries = 0;
    uint32_t start = 0;
    bool failed_before = false;
    *got_out = 0;
    for (;;) {
        const int32_t r = recv_slot(port, buf, n);
        // A read of zero bytes is a success; comm_inet_msg_recv_low uses this when its capacity is
        // 0.
        if (r > 0 || (r == 0 && n == 0)) {
            *got_out = static_cast<uint32_t>(r);
            return 1;
        }
        if (!failed_before) {
            start = zq_get_tick_count();
            failed_before = true;
        }
        const int32_t error = comm_inet_set_errno(port);
        set_text(port, "Failure occurs in data_recv_inet_once, code(%d) len(%d, %d)", error,
                 static_cast<int>(n), r);
        if (!recv_may_retry(port) ||
            socket_err_should_retry(r, port, retries, 1, elapsed_since(start)) == 0)
            return 0;
        os_thread_sleep(kRecvRetrySleepMs);
        ++retries;
    }
}

// A single call without retries and with three answers: 1 for data, COMM_RECV_NOTHING when none
// came, 0 for a real error. Only the last one writes err_text.
int32_t data_recv_inet_once_try(comm_port* port, uint8_t* buf, uint32_t* got_out, uint32_t n)
{
    *got_out = 0;
    const int32_t r = recv_slot(port, buf, n);
    if (r > 0) {
        *got_out = static_cast<uint32_t>(r);
        return 1;
    }
    const int32_t error = comm_inet_set_errno(port);
    if (r == 0 || error == EINTR || error == EAGAIN || error == ETIMEDOUT)
        return COMM_RECV_NOTHING;
    set_text(port, "Failure occurs in data_recv_inet_once, code(%d) len(%d, %d)", error,
             static_cast<int>(n), r);
    return 0;
}

// The number of bytes read is not passed back, so success means only that some data came.
int32_t comm_rdma_msg_recv_once(comm_port* port, uint8_t* buf, uint32_t n)
{
    uint32_t got = 0;
    return data_recv_inet_once(port, buf, &got, n) == 1 ? 1 : 0;
}

// Fills buf piece by piece. Each piece gets its own retry clock and count, whereas recv_exact
// applies the limit to the whole read.
int32_t comm_inet_msg_recv_fixed(comm_port* port, uint8_t* buf, uint32_t n)
{
    uint32_t have = 0;
    while (have < n) {
        uint32_t got = 0;
        if (data_recv_inet_once(port, buf + have, &got, n - have) == 0)
            return 0;
        have += got;
    }
    return 1;
}

// Sends one message and keeps the port's statistics. Bytes and time are counted only for a message
// sent in full.
int32_t comm_inet_msg_send(comm_port* port, const uint8_t* msg, uint32_t n)
{
    const int64_t start = port->timing == 1 ? zq_get_usec_tick_count() : 0;
    const int32_t ok = data_send_inet(port, msg, n);
    if (ok == 0) {
        // A failure adds 100 instead of 1, so n_send is not a plain count of messages.
        port->n_send += 100;
        return 0;
    }
    port->n_send += 1;
    port->send_bytes += n;
    if (port->timing == 1)
        port->send_usec += static_cast<uint64_t>(zq_get_usec_tick_count() - start);
    return 1;
}

// Only records the error; the message stays unread in the stream and the port stays open.
void comm_inet_set_oversize_error(comm_port* port, uint32_t length)
{
    port->err_no = CR_MSG_TOO_LONG;
    set_text(port, "msg too long to %u", length);
}

// Completes a message, or a batch, of total bytes of which have are already in *buffer_inout. When
// total exceeds capacity, the data moves to a new block that the caller must free from the same
// ctx or memobj. On failure *buffer_inout is again the caller's own block.
int32_t comm_inet_msg_recv_more(mem_ctx* ctx, rt_memobj* memobj, comm_port* port,
                                uint8_t** buffer_inout, uint32_t capacity, uint32_t have,
                                uint32_t total)
{
    uint8_t* const callers = *buffer_inout;
    uint8_t* grown = nullptr;
    if (total > capacity) {
        if (total > COMM_MSG_MAX_LEN) {
            comm_inet_set_oversize_error(port, total);
            return 0;
        }
        grown = static_cast<uint8_t*>(alloc_buffer(ctx, memobj, total));
        if (grown == nullptr) {
            port->err_no = CR_OUT_OF_MEMORY;
            set_text(port, "comm_inet_msg_recv_more msg mem alloc failed to %d",
                     static_cast<int>(total));
            return 0;
        }
        // The caller's block is not freed here; after success the caller holds both blocks.
        memcpy(grown, callers, have);
        *buffer_inout = grown;
    }

    // A long message gets a second of receive time per MiB, at least ten
    // seconds, for this read only.
    const uint32_t setting = port->recv_timeout;
    bool stretched = false;
    // A setting of 0 already means no limit, so there is nothing to stretch.
    if (setting != 0) {
        // For 25 MiB the division gives 25 and so 25000 ms; anything below 10 MiB gets 10000 ms. A
        // longer setting, such as 30000, is left as it is.
        const uint32_t wanted =
            total >= kStretchThreshold ? (total / 1048576u) * 1000u : kStretchMinMs;
        if (setting < wanted) {
            port->vio.ops.settimeout(&port->vio, COMM_VIO_TIMEOUT_RECV, wanted);
            stretched = true;
        }
    }
    const int32_t ok = data_recv_inet(port, *buffer_inout + have, total - have);
    // Done before the result is looked at, so the port's normal time-out is back after a failure
    // as well.
    if (stretched)
        port->vio.ops.settimeout(&port->vio, COMM_VIO_TIMEOUT_RECV, setting);
    if (ok == 0 && grown != nullptr) {
        free_stream_buffer(ctx, memobj, grown);
        *buffer_inout = callers;
    }
    return ok;
}

// Reads once as much as fits, then walks the messages found and completes the last one if it was
// cut. On success *length_out covers one or more whole messages, and *buffer_inout may have been
// replaced by a larger block. The length field at length_offset counts the body without the
// header.
int32_t comm_inet_msg_recv_low(mem_ctx* ctx, rt_memobj* memobj, comm_port* port,
                               uint32_t* length_out, uint8_t** buffer_inout, uint32_t capacity,
                               uint32_t length_offset, uint32_t header_length)
{
    const uint32_t h = header_length;
    *length_out = 0;
    if (capacity == 0) {
        uint32_t none = 0;
        return data_recv_inet_once(port, *buffer_inout, &none, 0);
    }
    // The first read leaves room behind it for one more header.
    if (length_offset + 4 > h || capacity < 2 * h) {
        port->err_no = EINVAL;
        set_text(port, "Error occurs in data_recv_inet, code %d", EINVAL);
        return 0;
    }
    // Keeps one header's length free at the end. With a capacity of 8192 and a header of 64, the
    // reads stop at 8128, so the up to 63 missing bytes of a cut header still fit in place.
    const uint32_t room = capacity - h;
    uint8_t* buf = *buffer_inout;
    uint32_t got = 0;
    for (;;) {
        if (got >= room) {
            // A PROXY header that fills the buffer is not one.
            port->err_no = EPROTO;
            set_text(port, "Error occurs in data_recv_inet, code %d", EPROTO);
            return 0;
        }
        uint32_t r = 0;
        if (data_recv_inet_once(port, buf + got, &r, room - got) == 0)
            return 0;
        got += r;
        // The answer 1 asks for more bytes, a negative one refuses the header. The count goes by
        // address because the call can change it, so the check for a full header below must use
        // the new value.
        if (port->vio.proxy_state == COMM_PROXY_EXPECTED) {
            const int32_t p = comm_proxy_protocol(ctx, memobj, port, buf, &got);
            if (p < 0) {
                port->err_no = EPROTO;
                set_text(port, "Error occurs in data_recv_inet, code %d", EPROTO);
                return 0;
            }
            if (p == 1)
                continue;
        }
        // The length field can be trusted to be there only once the whole header has arrived.
        if (got >= h)
            break;
    }

    const uint32_t first = message_length(port, buf, length_offset, h);
    if (first == 0)
        return 0;
    if (got == first) {
        *length_out = first;
        return 1;
    }
    // The message may be longer than the buffer; comm_inet_msg_recv_more then moves it to a block
    // of its own size.
    if (got < first) {
        if (comm_inet_msg_recv_more(ctx, memobj, port, buffer_inout, capacity, got, first) == 0) {
            elog_report_ex(ELOG_ERROR, "comm_inet_msg_recv_low got error, msg_len:%u, real_len:%u",
                           first, got);
            return 0;
        }
        *length_out = first;
        return 1;
    }

    if (read_u16(buf + 4) == kStartupCommand) {
        // A startup request with more behind it: a client of the older
        // protocol generation.
        uint16_t peer_port = 0;
        // The address is wanted for the log entry only; the request is turned down either way.
        if (port->vio.ops.peer_addr(&port->vio, port->vio.peer_addr, &peer_port, 0) == 0)
            elog_report_ex(ELOG_INFO, "receive DU6 connection from %s", port->vio.peer_addr);
        else
            elog_report_ex(ELOG_INFO, "receive DU6 connection from UNKNOWN ip");
        return 0;
    }

    // at is the start of the message being looked at. With messages of 100, 80 and 200 bytes, a
    // header of 64 and 300 bytes received, at goes from 100 to 180; there 120 of 200 bytes are
    // present, and the batch is completed to 380.
    uint32_t at = first;
    for (;;) {
        // The next header itself was cut. Its missing bytes are read in place, into the space kept
        // free by room.
        if (got - at < h) {
            const uint32_t missing = h - (got - at);
            if (data_recv_inet(port, buf + got, missing) == 0)
                return fail_cut_batch(port, got);
            got += missing;
        }
        const uint32_t next = message_length(port, buf + at, length_offset, h);
        if (next == 0)
            return 0;
        if (got - at < next) {
            // Counts from the start of the batch, not of the cut message, so that the earlier
            // messages move along when the buffer has to grow.
            if (comm_inet_msg_recv_more(ctx, memobj, port, buffer_inout, capacity, got,
                                        at + next) == 0)
                return fail_cut_batch(port, got);
            *length_out = at + next;
            return 1;
        }
        if (got - at == next) {
            *length_out = got;
            return 1;
        }
        // Reached only when more bytes follow this message, so at stays below got; a message is at
        // least a header long, so the walk moves forward each time.
        at += next;
    }
}

// Adds the statistics to comm_inet_msg_recv_low. n_recv goes up by one per successful call,
// however many messages the batch holds, and the measured time includes waiting for the peer.
int32_t comm_inet_msg_recv(mem_ctx* ctx, rt_memobj* memobj, comm_port* port,
                           uint32_t* length_out, uint8_t** buffer_inout, uint32_t capacity,
                           uint32_t length_offset, uint32_t header_length)
{
    const int64_t start = port->timing == 1 ? zq_get_usec_tick_count() : 0;
    const int32_t ok = comm_inet_msg_recv_low(ctx, memobj, port, length_out, buffer_inout,
                                              capacity, length_offset, header_length);
    if (ok == 1 && *buffer_inout != nullptr) {
        port->n_recv += 1;
        port->recv_bytes += *length_out;
        if (port->timing == 1)
            port->recv_usec += static_cast<uint64_t>(zq_get_usec_tick_count() - start);
    }
    return ok;
}

// Reads a single message whose first four bytes hold its total length, header included. It returns
// 1 with *sum_out at 0 when polling found nothing, so a caller that polls must check the sum. The
// buffer is not grown.
int32_t comm_inet_msg_recv_one_mlet(comm_port* port, uint8_t* buf, uint32_t capacity,
                                    uint32_t header_length, int32_t poll, uint32_t* sum_out)
{
    const uint32_t h = header_length;
    *sum_out = 0;
    // The length field takes four bytes, so a shorter header could not hold it.
    if (h < 4 || capacity < h)
        return 0;
    uint32_t got = 0;
    if (poll != 0) {
        port->vio.ops.settimeout(&port->vio, COMM_VIO_TIMEOUT_RECV, kPollReadMs);
        port->recv_timeout = kPollReadMs;
        const int32_t rc = data_recv_inet_once_try(port, buf, &got, h);
        // Both time-outs go to 0 whatever the poll brought, so the rest of a message that has
        // begun is not bound to the one second of the poll.
        port->vio.ops.settimeout(&port->vio, COMM_VIO_TIMEOUT_RECV, 0);
        port->recv_timeout = 0;
        if (rc == COMM_RECV_NOTHING)
            return 1;
        if (rc == 0)
            return 0;
    } else if (data_recv_inet_once(port, buf, &got, h) == 0) {
        return 0;
    }
    // The first read may return only part of the header; the length must not be read before all of
    // it is there.
    if (got < h && data_recv_inet(port, buf + got, h - got) == 0)
        return 0;
    const uint32_t total = read_u32(buf);
    if (total > capacity) {
        comm_inet_set_oversize_error(port, total);
        return 0;
    }
    // A length that does not even cover the header would leave the stream
    // in the middle of a message.
    if (total < h) {
        port->err_no = EPROTO;
        set_text(port, "Error occurs in data_recv_inet, code %d", EPROTO);
        return 0;
    }
    // The total includes the header: with 100 bytes and a header of 16, another 84 are read.
    if (total > h && data_recv_inet(port, buf + h, total - h) == 0)
        return 0;
    *sum_out = total;
    return 1;
}

// Looks at waiting data without taking it. When there is none yet (EAGAIN or EINTR) it still
// returns 1, with *got_out at 0; an end of stream or another error gives 0.
int32_t comm_inet_msg_peek(comm_port* port, uint32_t* got_out, uint8_t* buf, uint32_t n)
{
    errno = 0;
    const int32_t r = port->vio.ops.peek(&port->vio, buf, n);
    if (r > 0) {
        *got_out = static_cast<uint32_t>(r);
        return 1;
    }
    const int32_t error = comm_inet_set_errno(port);
    set_text(port, "Error occurs when msg peek, code %d", error);
    *got_out = 0;
    return error == EAGAIN || error == EINTR ? 1 : 0;
}

// Unlike comm_inet_msg_peek, it waits for data under the receive limit, so a return of 1 means at
// least one byte.
int32_t comm_inet_msg_peek_retry(comm_port* port, uint32_t* got_out, uint8_t* buf, uint32_t n)
{
    uint32_t retries = 0;
    uint32_t start = 0;
    bool failed_before = false;
    *got_out = 0;
    for (;;) {
        errno = 0;
        const int32_t r = port->vio.ops.peek(&port->vio, buf, n);
        if (r > 0) {
            *got_out = static_cast<uint32_t>(r);
            return 1;
        }
        if (!failed_before) {
            start = zq_get_tick_count();
            failed_before = true;
        }
        const int32_t error = comm_inet_set_errno(port);
        // Only the plain socket peek is repeated; for the others the first failure is final.
        if (port->vio.ops.peek != viosocket_peek ||
            socket_err_should_retry(r, port, retries, 1, elapsed_since(start)) == 0) {
            // Uses the error of the peek itself. After a used-up limit port->err_no reads
            // ETIMEDOUT while the text still names EAGAIN or EINTR.
            set_text(port, "Error occurs when msg peek, code %d", error);
            return 0;
        }
        os_thread_sleep(kRecvRetrySleepMs);
        ++retries;
    }
}

// Turns the peek's answer into a return code: 0 for success, -1 for an IPC port, -6007 for a
// closed port or a failed peek. The two early returns leave *got_out unset.
int32_t comm_msg_peek(comm_port* port, uint32_t* got_out, uint8_t* buf, uint32_t n,
                      int32_t retry)
{
    if (zq_vio_type(&port->vio) == COMM_VIO_IPC)
        return -1;
    if (zq_vio_type(&port->vio) == COMM_VIO_CLOSED)
        return -6007;
    const int32_t ok = retry != 0 ? comm_inet_msg_peek_retry(port, got_out, buf, n)
                                  : comm_inet_msg_peek(port, got_out, buf, n);
    return ok == 1 ? 0 : -6007;
}

// Returns 1 when the port is closed or has just been found dead, in which case it is closed here,
// and 0 while it is usable.
int32_t comm_check_port_closed(comm_port* port)
{
    if (zq_vio_type(&port->vio) == COMM_VIO_CLOSED)
        return 1;
    // A time-out means that neither data nor an end of stream is waiting, so the connection counts
    // as open.
    const int32_t polled = viosocket_poll(&port->vio, 0, 1);
    if (polled == COMM_POLL_TIMED_OUT)
        return 0;
    if (polled < 0) {
        port->vio.ops.close(&port->vio);
        return 1;
    }
    uint8_t probe[8];
    uint32_t got = 0;
    // A readable socket may hold data or the end of the stream, and the peek tells them apart: an
    // end of stream returns 0 and leads to the close. Data found stays queued for the next
    // receive.
    if (comm_inet_msg_peek(port, &got, probe, sizeof probe) == 0) {
        port->vio.ops.close(&port->vio);
        return 1;
    }
    return 0;
}
