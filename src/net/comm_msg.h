/*
 * Message framing: what the transport adds to a client/server message on
 * the way out (compression, encryption with a digest, the check byte or a
 * CRC-32 tail) and takes off on the way in, the dropping of the server's
 * keep-alive messages, the port's work buffers and the dump file of a
 * message that fails its check.
 */
#ifndef ZIZ_NET_COMM_MSG_H
#define ZIZ_NET_COMM_MSG_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "net/comm_port.h"
#include "net/comm_stream.h"
#include "os/mem_obj.h"

ZQ_BEGIN_DECLS

/* The header of every message and the fields the transport reads or owns;
   all integers little-endian. */
#define COMM_MSG_HDR_LEN 64u
#define COMM_MSG_OFF_CMD 4u
#define COMM_MSG_OFF_BODY_LEN 6u
#define COMM_MSG_OFF_CPR_FLAG 18u
#define COMM_MSG_OFF_CHECK 19u
/* Bytes of the CRC tail and of the compression prefix. */
#define COMM_MSG_CRC_LEN 4u
#define COMM_MSG_CPR_PREFIX_LEN 4u

/* Command codes the transport treats on its own. */
#define COMM_CMD_LOGIN 1
#define COMM_CMD_ALTER_PASSWORD 25
#define COMM_CMD_RIO 65
#define COMM_CMD_STARTUP 200
#define COMM_CMD_KEEPALIVE 269
#define COMM_CMD_SUM_FIRST 379
#define COMM_CMD_SUM_LAST 398

/* comm_cpr_mode. */
#define COMM_CPR_OFF 0
#define COMM_CPR_ALL 1
#define COMM_CPR_LARGE 2
/* Mode 2 compresses messages longer than this, header included. */
#define COMM_CPR_LARGE_MIN 8192u

/* CRC modes of a port. */
#define COMM_CRC_OFF 0
#define COMM_CRC_ON 1
#define COMM_CRC_PENDING 2

/* Work-buffer sizes; COMM_MSG_MAX_LEN caps them. */
#define COMM_MSG_BUF_MIN 32640u
#define COMM_MSG_BUF_KEEP_MAX 65280u
/* A dump file holds at most this many bytes of the message. */
#define COMM_MSG_DUMP_MAX 33554432u
#define COMM_MSG_DUMP_PATH_MAX 256u

/* Results. */
#define COMM_ERR_NET (-6007)
#define COMM_ERR_UNCOMPRESS (-6008)
#define COMM_ERR_COMPRESS (-6009)
#define COMM_ERR_ENCRYPT (-6148)
#define COMM_ERR_DECRYPT (-6153)
#define COMM_ERR_DUMP_PATH (-7039)
#define COMM_ERR_FILE (-4546)

/* Sending. msg holds length bytes (header included) and room for 4 more,
   where a CRC tail goes when no transform applies. 0, -6007, -6009 or
   -6148. */
int32_t comm_msg_send(mem_ctx* ctx, comm_port* port, uint8_t* msg, uint32_t length);
int32_t comm_msg_send_low(mem_ctx* ctx, comm_port* port, uint8_t* msg, uint32_t length,
                          int32_t whole);
/* Check byte only; the extra bytes follow the message when given. 0 or
   -6007. */
int32_t comm_msg_send_rio(mem_ctx* ctx, comm_port* port, uint8_t* msg, uint32_t length,
                          const uint8_t* extra, uint32_t extra_length);
/* Check byte only; the transport's 1 or 0. */
int32_t comm_msg_send_simple(comm_port* port, uint8_t* msg, uint32_t length);

/* Steps of the send pipeline. comm_msg_try_cpr answers 1 when the message
   is to be compressed; the compressors answer 1 with the compressed
   message in the port's compression work buffer, its length in *out_len,
   else 0. comm_msg_send_cpr answers 0 with the message to send in *out
   and *out_len (msg itself when it goes uncompressed), or -6009. */
int32_t comm_msg_try_cpr(mem_ctx* ctx, comm_port* port, uint8_t* msg, uint32_t length);
int32_t comm_msg_send_cpr(mem_ctx* ctx, comm_port* port, uint8_t* msg, uint32_t length,
                          uint8_t** out, uint32_t* out_len);
int32_t comm_msg_send_cpr_zip(mem_ctx* ctx, comm_port* port, const uint8_t* msg,
                              uint32_t length, uint32_t* out_len);
int32_t comm_msg_send_cpr_snappy(mem_ctx* ctx, comm_port* port, const uint8_t* msg,
                                 uint32_t length, uint32_t* out_len);

/* Receiving. *buffer_inout is the caller's buffer of capacity bytes on
   entry; it may be replaced by a larger one from ctx, which the caller
   frees after a success (after a failure the caller's own is back). On
   success *length_out is the length of the delivered plain message. 0,
   -6007, -6008, -6153, or -1 for a transport type outside the table. */
int32_t comm_msg_recv_low(mem_ctx* ctx, comm_port* port, uint32_t* length_out,
                          uint8_t** buffer_inout, uint32_t capacity, int32_t drop_flag);
int32_t comm_msg_recv(mem_ctx* ctx, comm_port* port, uint32_t* length_out,
                      uint8_t** buffer_inout, uint32_t capacity);
/* One verified batch, still encrypted and compressed, CRC tails in place
   and body lengths without them; *count_out messages. 0, -6007 or -1. */
int32_t comm_msg_recv_with_memobj(mem_ctx* ctx, rt_memobj* memobj, comm_port* port,
                                  uint32_t* length_out, uint8_t** buffer_inout,
                                  uint32_t capacity, uint32_t* count_out);
int32_t comm_msg_mutil_recv(mem_ctx* ctx, comm_port* port, uint32_t* length_out,
                            uint8_t** buffer_inout, uint32_t capacity);
/* Checks the message at msg, of which avail bytes were received: the CRC
   tail (and takes it out of the body length) or the check byte. 0 with
   the bytes the message occupies in *used, or -6007 after the ERROR event
   and the dump file. */
int32_t comm_msg_recv_check_crc(comm_port* port, uint8_t* msg, uint32_t avail, uint32_t* used);

/* 4 when the CRC mode is 1 and the port is not IPC, else 0. */
uint32_t comm_msg_tail_len_get(const comm_port* port);
uint8_t comm_port_get_crc_flag(const comm_port* port);

/* Writes ../log/comm_msg_<time>.dmp: 0, -7039 or -4546. */
int32_t comm_msg_dump(const uint8_t* msg, uint32_t length);

/* The work-buffer rule for a need of n bytes; answers the buffer (NULL
   with capacity 0 when there is none). */
uint8_t* comm_alloc_msg_buf(mem_ctx* ctx, uint8_t** buffer_slot, uint32_t* capacity_slot,
                            uint32_t needed);

ZQ_END_DECLS

#endif
