/*
 * Fixed frames, pipe messages, the serial line and shell output: the
 * small formats a host exchanges beside the client/server protocol. Frame
 * and pipe lengths come from the peer, so each is checked before memory
 * is taken for it.
 */
#include "net/comm_fixed.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "base/checksum.h"
#include "base/event_log.h"
#include "base/sys_calls.h"
#include "net/comm_stream.h"

namespace {

// Reads and writes small wire headers in place through these unaligned helpers, which keep the
// host's byte order, and builds receive and send steps on them. A zcrs receive runs from
// zcrs_msg_recv through comm_inet_msg_recv_for_ecs, which counts traffic, to the _low routine,
// which gathers whole length-led messages; only then is the CRC checked. The pipe side likewise
// reads a header first and takes its data length from it. Functions given buffer_inout may leave
// another buffer there, so callers must read the pointer again after the call. The serial and
// shell routines stand apart and share no state with the frames.
uint32_t load32(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
void store32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
uint16_t load16(const uint8_t* p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}
void store16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }

// A reset by the peer is only a warning. ENOENT is logged only when the port's
// log_fixed_recv_enoent is set; any other error number is always logged as an error.
void report_recv_failure(comm_port* port)
{
    const char* fmt = "comm_inet_msg_recv_for_ecs got error, port(%d)[%s:%d] %s";
    const int fd = static_cast<int>(zq_vio_fd(&port->vio));
    if (port->err_no == ECONNRESET)
        elog_report_ex(ELOG_WARNING, fmt, fd, port->vio.peer_addr, port->server_port, port->err_text);
    else if (port->err_no != ENOENT || port->log_fixed_recv_enoent != 0)
        elog_report_ex(ELOG_ERROR, fmt, fd, port->vio.peer_addr, port->server_port, port->err_text);
}

/* A length no message may have: below the minimum, or past the longest
   message (refused before any memory is taken for it). */
bool bad_length(comm_port* port, uint32_t length, uint32_t minimum, const uint8_t* msg, uint32_t got)
{
    if (length > COMM_MSG_MAX_LEN) {
        comm_inet_set_oversize_error(port, length);
        return true;
    }
    if (length >= minimum)
        return false;
    // The command sits in bytes 4 and 5, so it is read only once six bytes have come; with fewer,
    // 65535 is logged in its place.
    elog_report_ex(ELOG_ERROR,
                   "comm_inet_msg_recv_for_ecs get msg with abnormal length. msg_len:%d, cmd:%d, real_len:%d",
                   static_cast<int32_t>(length), got >= 6 ? load16(msg + 4) : 65535, static_cast<int32_t>(got));
    return true;
}

// Logs the failure or publishes the length, so *length_out changes only on success. The got value
// is the count before the final read, which shows how much had come when more was asked for.
int32_t completed(comm_port* port, int32_t ok, uint32_t length, uint32_t got, uint32_t* length_out)
{
    if (ok != 1) {
        elog_report_ex(ELOG_ERROR, "comm_inet_msg_recv_for_ecs got error, msg_len:%u, real_len:%u", length, got);
        return 0;
    }
    (void)port;
    *length_out = length;
    return 1;
}

}  // namespace

extern "C" {

uint32_t zcrs_msg_calc_crc(const uint8_t* msg, uint32_t length) { return utl_calc_crc32(msg, length); }

int32_t zcrs_msg_send(comm_port* port, uint8_t* msg, uint32_t length)
{
    // The CRC field lies inside the header, so a shorter message must be refused before anything
    // is written to it.
    if (length < ZCRS_MSG_HDR_LEN)
        return 0;
    // The sum covers its own field, which must therefore be zero while it is computed, as the
    // receiver also does. The caller must already have put the total length in bytes 0 to 3 and
    // the version in bytes 4 and 5, because only the CRC is filled in here.
    store32(msg + ZCRS_MSG_OFF_CRC, 0);
    store32(msg + ZCRS_MSG_OFF_CRC, zcrs_msg_calc_crc(msg, length));
    return comm_inet_msg_send(port, msg, length);
}

int32_t zcrs_msg_is_valid_version(uint16_t version) { return version == 1 ? 1 : 0; }

int32_t zcrs_msg_is_valid(uint8_t* msg, uint32_t length)
{
    // The header length is tested first so that the reads after it stay inside the message.
    if (length < ZCRS_MSG_HDR_LEN || load32(msg) != length || zcrs_msg_is_valid_version(load16(msg + 4)) == 0)
        return 0;
    const uint32_t stored = load32(msg + ZCRS_MSG_OFF_CRC);
    // The field is zeroed for the sum and then put back, so the message is unchanged on return but
    // is written to meanwhile; it must be in writable memory that nobody else is reading.
    store32(msg + ZCRS_MSG_OFF_CRC, 0);
    const uint32_t crc = zcrs_msg_calc_crc(msg, length);
    store32(msg + ZCRS_MSG_OFF_CRC, stored);
    return crc == stored ? 1 : 0;
}

int32_t comm_inet_msg_recv_for_ecs_low(mem_ctx* ctx, rt_memobj* memobj, comm_port* port,
                                       uint32_t minimum, uint32_t* length_out, uint8_t** buffer_inout,
                                       uint32_t capacity)
{
    uint8_t* buf = *buffer_inout;
    // Eight is the least that works: four bytes are held back, and the other four take the length
    // word even if it arrives byte by byte.
    if (capacity < 8)
        return 0;
    uint32_t got = 0;
    // Four bytes stay free for the head of a following message.
    while (got < 4) {
        uint32_t n = 0;
        if (data_recv_inet_once(port, buf + got, &n, capacity - 4 - got) != 1) {
            report_recv_failure(port);
            return 0;
        }
        got += n;
    }
    // One read may bring part of a message, exactly one, or several, and the three branches below
    // follow from comparing got with this first length.
    const uint32_t first = load32(buf);
    if (bad_length(port, first, minimum, buf, got))
        return 0;
    if (got == first) {
        *length_out = first;
        return 1;
    }
    // Too little has come, so the rest is fetched up to the first length; no second message can be
    // in the buffer in this case.
    if (got < first)
        return completed(port, comm_inet_msg_recv_more(ctx, memobj, port, buffer_inout, capacity, got, first),
                         first, got, length_out);
    // Walks the messages already received, with off at the start of the next one and always below
    // got here. With messages of 20 and 30 bytes and 36 received, off is 20 and next is 30, so
    // reading goes on up to 50.
    for (uint32_t off = first;;) {
        if (got - off < 4) {
            // The next length word is cut. With off 20 and got 22, two bytes are missing; at most
            // three ever are, and they fit in the four bytes held back by the first read.
            const uint32_t missing = 4 - (got - off);
            if (data_recv_inet(port, buf + got, missing) != 1)
                return completed(port, 0, off, got, length_out);
            got += missing;
        }
        const uint32_t next = load32(buf + off);
        // A cut or foreign tail: the stream can no longer be followed.
        if (bad_length(port, next, minimum, buf + off, got - off) ||
            uint64_t{off} + next > COMM_MSG_MAX_LEN) {
            // The boundary of the following message is lost, so the connection is dropped instead
            // of reading on from an unknown position.
            comm_server_disconnect_port(port);
            return 0;
        }
        if (off + next > got)
            return completed(port,
                             comm_inet_msg_recv_more(ctx, memobj, port, buffer_inout, capacity, got, off + next),
                             off + next, got, length_out);
        off += next;
        if (off == got) {
            *length_out = got;
            return 1;
        }
    }
}

int32_t comm_inet_msg_recv_for_ecs(mem_ctx* ctx, rt_memobj* memobj, comm_port* port, uint32_t minimum,
                                   uint32_t* length_out, uint8_t** buffer_inout, uint32_t capacity)
{
    const int32_t ok = comm_inet_msg_recv_for_ecs_low(ctx, memobj, port, minimum, length_out, buffer_inout,
                                                      capacity);
    if (ok == 1) {
        // Counts one receive even when several messages came together, while the byte count covers
        // them all.
        port->n_recv += 1;
        port->recv_bytes += *length_out;
    }
    return ok;
}

int32_t zcrs_msg_recv(mem_ctx* ctx, comm_port* port, uint8_t** buffer_inout, uint32_t capacity,
                      uint32_t* length_out)
{
    if (comm_inet_msg_recv_for_ecs(ctx, nullptr, port, ZCRS_MSG_HDR_LEN, length_out, buffer_inout, capacity) !=
        1)
        return 0;
    // The length comes from the first frame itself because *length_out may span several: with
    // frames of 20 and 30 bytes it is 50, and the check needs 20.
    return zcrs_msg_is_valid(*buffer_inout, load32(*buffer_inout));
}

// These accessors fix the 18-byte header: return code at 2, parameter number at 6, return type at
// 8, length at 10, precision at 12 and data length at 14. The 32-bit fields are not on four-byte
// boundaries, hence the copying helpers.
uint16_t cmsg_get_param_num(const uint8_t* hdr) { return load16(hdr + 6); }
void cmsg_set_param_num(uint8_t* hdr, uint16_t v) { store16(hdr + 6, v); }
uint16_t cmsg_get_ret_type(const uint8_t* hdr) { return load16(hdr + 8); }
void cmsg_set_ret_type(uint8_t* hdr, uint16_t v) { store16(hdr + 8, v); }
uint16_t cmsg_get_ret_len(const uint8_t* hdr) { return load16(hdr + 10); }
void cmsg_set_ret_len(uint8_t* hdr, uint16_t v) { store16(hdr + 10, v); }
uint16_t cmsg_get_ret_prec(const uint8_t* hdr) { return load16(hdr + 12); }
void cmsg_set_ret_prec(uint8_t* hdr, uint16_t v) { store16(hdr + 12, v); }
int32_t cmsg_get_retcode(const uint8_t* hdr) { return static_cast<int32_t>(load32(hdr + 2)); }
void cmsg_set_retcode(uint8_t* hdr, int32_t v) { store32(hdr + 2, static_cast<uint32_t>(v)); }
uint32_t cmsg_get_data_len(const uint8_t* hdr) { return load32(hdr + 14); }
void cmsg_set_data_len(uint8_t* hdr, uint32_t v) { store32(hdr + 14, v); }

int32_t cmsg_send_err_msg(os_pipe* pipe, uint8_t* hdr, int32_t code)
{
    // A zero data length makes the header the whole message, so the receiver does not wait for
    // data.
    cmsg_set_data_len(hdr, 0);
    cmsg_set_retcode(hdr, code);
    return os_pipe_send(pipe, hdr, CMSG_HDR_LEN);
}

int32_t cmsg_recv_buf(mem_ctx* ctx, os_pipe* pipe, uint8_t** buffer_inout, uint32_t* capacity_inout,
                      int32_t timeout_ms)
{
    uint8_t* buf = *buffer_inout;
    if (*capacity_inout < CMSG_PIECE)
        return 0;
    int32_t count = 0;
    if (os_pipe_read(pipe, buf, CMSG_PIECE, &count, timeout_ms) != 1 || count <= 0)
        return 0;
    uint32_t have = static_cast<uint32_t>(count);
    // A pipe read may return fewer bytes than asked for, and the data length cannot be trusted to
    // be present until all 18 header bytes are in.
    if (have < CMSG_HDR_LEN) {
        if (os_pipe_recv(pipe, buf + have, CMSG_HDR_LEN - have, timeout_ms) != 1)
            return 0;
        have = CMSG_HDR_LEN;
    }
    // Added in 64 bits because a data length near the 32-bit limit would otherwise wrap:
    // 4294967295 plus 18 would become 17 and pass as already complete.
    const uint64_t total = uint64_t{CMSG_HDR_LEN} + cmsg_get_data_len(buf);
    if (have >= total)
        return 1;
    if (total <= *capacity_inout)
        return os_pipe_recv(pipe, buf + have, static_cast<uint32_t>(total - have), timeout_ms);
    // A message without a buffer of its own is not taken.
    if (total > COMM_MSG_MAX_LEN)
        return 0;
    auto* grown = static_cast<uint8_t*>(mem_malloc_ex(ctx, total, __FILE__, __LINE__));
    if (grown == nullptr)
        return 0;
    memcpy(grown, buf, have);
    // A capacity of exactly CMSG_PIECE marks the caller's starting buffer, which is left alone; a
    // larger one is taken to come from ctx and is freed. Data of 10,000 bytes thus turns a
    // 4,096-byte buffer into one of 10,018, which a later, longer message replaces and frees.
    if (*capacity_inout > CMSG_PIECE)
        mem_free(ctx, buf);
    *buffer_inout = grown;
    *capacity_inout = static_cast<uint32_t>(total);
    // The new buffer is already in the caller's hands, so it stays the caller's to free even when
    // this read fails.
    return os_pipe_recv(pipe, grown + have, static_cast<uint32_t>(total - have), timeout_ms);
}

int32_t comm_serial_port_init(const char* path, int32_t* fd_out)
{
    // O_NOCTTY keeps the line from becoming the controlling terminal, and O_NONBLOCK makes reads
    // return EAGAIN when no byte is waiting.
    const int fd = ziz_sys.open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    termios t{};
    // When the settings cannot be read, as for a path that is no terminal, they are skipped and
    // the open still succeeds.
    if (tcgetattr(fd, &t) == 0) {
        t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                            IXOFF | IXANY);
        t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        // The size bits must be cleared before CS8 is set, as they form one field. The result is
        // eight data bits, no parity and no hardware flow control.
        t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CRTSCTS);
        t.c_cflag |= CS8 | CLOCAL | CREAD;
        cfsetispeed(&t, B9600);
        cfsetospeed(&t, B9600);
        tcsetattr(fd, TCSANOW, &t);
    }
    *fd_out = fd;
    return 1;
}

int32_t comm_serial_port_send(int32_t fd, const uint8_t* data, uint32_t length)
{
    return ziz_sys.write(fd, data, length) < 0 ? 0 : 1;
}

int32_t comm_serial_port_recv(int32_t fd, uint8_t* buffer, uint32_t size, uint32_t* length_out)
{
    uint32_t n = 0;
    for (;;) {
        uint8_t b = 0;
        const ssize_t r = ziz_sys.read(fd, &b, 1);
        // No byte yet, or an interrupted read: the loop tries again at once and has no time limit
        // of its own.
        if (r < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // End of input or a real error returns 0, but the bytes gathered so far are still reported
        // in *length_out.
        if (r <= 0) {
            *length_out = n;
            return 0;
        }
        if (b == '\n' || n == size) {
            *length_out = n;
            return 1;
        }
        buffer[n++] = b;
    }
}

int32_t comm_serial_port_close(int32_t fd)
{
    if (fd == -1)
        return -1;
    return ziz_sys.close(fd);
}

int32_t nsvr_popen(const char* command, char* buffer, uint32_t size)
{
    FILE* f = popen(command, "r");
    if (f == nullptr)
        return 0;
    const size_t n = fread(buffer, 1, size, f);
    // At most size bytes were read, so the terminator lands at buffer[size] at the furthest, which
    // is why the buffer needs one byte more. Empty output leaves an empty string and returns 0.
    buffer[n] = '\0';
    pclose(f);
    return n > 0 ? 1 : 0;
}

}  // extern "C"
