/*
 * What the send and receive halves of the message framing share: the
 * header fields read and written byte by byte, the check byte, and the
 * console and event texts of a failed transform.
 */
#ifndef ZIZ_NET_COMM_MSG_FRAME_H
#define ZIZ_NET_COMM_MSG_FRAME_H

#include <stdint.h>

#include "net/comm_msg.h"

namespace ziz::net {

inline uint32_t get_u32(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline void put_u32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

inline uint16_t msg_cmd(const uint8_t* msg)
{
    return static_cast<uint16_t>(msg[COMM_MSG_OFF_CMD] | msg[COMM_MSG_OFF_CMD + 1] << 8);
}

inline uint32_t msg_body_len(const uint8_t* msg) { return get_u32(msg + COMM_MSG_OFF_BODY_LEN); }
inline void msg_set_body_len(uint8_t* msg, uint32_t n) { put_u32(msg + COMM_MSG_OFF_BODY_LEN, n); }

/* Commands 379 to 398 carry the sum of their body, every other command the
   XOR of header bytes 0 to 18. body_len bytes follow the header. */
uint8_t msg_check_byte(const uint8_t* msg, uint32_t body_len);

/* Whether a received message carries a CRC tail: CRC mode 1 on a port
   that is not IPC, except the read-only-interface command, which is sent
   without one. */
bool msg_has_tail(const comm_port* port, const uint8_t* msg);

/* Types whose messages cross the stream transport; IPC and reliable UDP
   move whole messages of their own. */
bool is_stream_type(comm_vio_type type);

/* The message cipher's key: the external library's session handle itself
   (8 bytes) when the port has one, else the first 64 bytes of the session
   key. */
const uint8_t* msg_key(const comm_port* port, uint32_t* key_len);

/* Frees a buffer that is not the caller's own: from the memory object
   when it has a free function, else from ctx. */
void free_replaced(mem_ctx* ctx, rt_memobj* memobj, uint8_t* buffer, const uint8_t* own);

/* A received batch on its way to becoming one plain message. size is
   what the buffer holds: the caller's capacity for the caller's own
   buffer, the batch length for one the transport grew. */
struct RecvBatch {
    uint8_t* buf;
    uint32_t len;
    uint32_t size;
    uint32_t count;
    uint8_t* own;
};

/* Checks every message of the batch in order; 0 with b->count, or -6007. */
int32_t recv_check_batch(comm_port* port, RecvBatch* b);

/* What follows the check: keep-alive dropping (drop set and the port's
   keep-alive seconds non-zero), the one-message rule, the CRC tail taken
   off, decryption and decompression. 0 with the plain message in b->buf
   (which may be a new buffer from ctx, the previous one freed unless it is
   b->own) and its length in b->len; 1 when the batch held only keep-alive
   messages; else -6007, -6008 or -6153. */
int32_t recv_deliver(mem_ctx* ctx, comm_port* port, RecvBatch* b, bool drop);

}  // namespace ziz::net

#endif
