/*
 * Bytes and whole messages over the stream transports, through the recv,
 * send and peek slots of a port: when a failed call is retried, batches of
 * messages read in one call, long messages read into a buffer of their own
 * size under a stretched time-out, traffic statistics, and whether a port
 * is still open. Primitives answer 1 for success and 0 for failure.
 */
#ifndef ZIZ_NET_COMM_STREAM_H
#define ZIZ_NET_COMM_STREAM_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "net/comm_port.h"

ZQ_BEGIN_DECLS

/* Largest message, header included. */
#define COMM_MSG_MAX_LEN 536870912u
/* The answers of data_recv_inet_once_try and the poll: nothing arrived. */
#define COMM_RECV_NOTHING 100

int32_t socket_err_should_retry(int32_t result, comm_port* port, uint32_t retries,
                                int32_t is_receive, uint32_t elapsed_ms);
int32_t comm_inet_set_errno(comm_port* port);
int32_t data_send_inet(comm_port* port, const uint8_t* buf, uint32_t n);
int32_t data_send_inet_ex(comm_port* port, const uint8_t* buf, uint32_t n);
int32_t data_recv_inet(comm_port* port, uint8_t* buf, uint32_t n);
int32_t data_recv_inet_ex(comm_port* port, uint8_t* buf, uint32_t n);
int32_t data_recv_inet_ex2(void* ctx, comm_port* port, uint8_t* buf, uint32_t n,
                           uint32_t* got_out);
int32_t data_recv_inet_once(comm_port* port, uint8_t* buf, uint32_t* got_out, uint32_t n);
int32_t data_recv_inet_once_try(comm_port* port, uint8_t* buf, uint32_t* got_out, uint32_t n);
int32_t comm_rdma_msg_recv_once(comm_port* port, uint8_t* buf, uint32_t n);
int32_t comm_inet_msg_recv_fixed(comm_port* port, uint8_t* buf, uint32_t n);
int32_t comm_inet_msg_send(comm_port* port, const uint8_t* msg, uint32_t n);
void comm_inet_set_oversize_error(comm_port* port, uint32_t length);
/* *buffer_inout may be replaced by a larger buffer (from memobj when given,
   else from ctx); the caller's own buffer is never freed. */
int32_t comm_inet_msg_recv_more(mem_ctx* ctx, rt_memobj* memobj, comm_port* port,
                                uint8_t** buffer_inout, uint32_t capacity, uint32_t have,
                                uint32_t total);
int32_t comm_inet_msg_recv_low(mem_ctx* ctx, rt_memobj* memobj, comm_port* port,
                               uint32_t* length_out, uint8_t** buffer_inout, uint32_t capacity,
                               uint32_t length_offset, uint32_t header_length);
int32_t comm_inet_msg_recv(mem_ctx* ctx, rt_memobj* memobj, comm_port* port,
                           uint32_t* length_out, uint8_t** buffer_inout, uint32_t capacity,
                           uint32_t length_offset, uint32_t header_length);
int32_t comm_inet_msg_recv_one_mlet(comm_port* port, uint8_t* buf, uint32_t capacity,
                                    uint32_t header_length, int32_t poll, uint32_t* sum_out);
int32_t comm_inet_msg_peek(comm_port* port, uint32_t* got_out, uint8_t* buf, uint32_t n);
int32_t comm_inet_msg_peek_retry(comm_port* port, uint32_t* got_out, uint8_t* buf, uint32_t n);
int32_t comm_msg_peek(comm_port* port, uint32_t* got_out, uint8_t* buf, uint32_t n,
                      int32_t retry);
int32_t comm_check_port_closed(comm_port* port);

ZQ_END_DECLS

#endif
