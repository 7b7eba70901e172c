/*
 * A host's small message formats beside the client/server protocol: the
 * zcrs frame (its total length first, a version and a CRC-32) over a
 * stream port, the cmsg pipe message between processes, a raw 9,600-baud
 * serial line read line by line, and the output of a shell command.
 */
#ifndef ZIZ_NET_COMM_FIXED_H
#define ZIZ_NET_COMM_FIXED_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "net/comm_port.h"
#include "os/mem_obj.h"
#include "os/pipe_proc.h"

ZQ_BEGIN_DECLS

#define ZCRS_MSG_HDR_LEN 14u
#define ZCRS_MSG_OFF_CRC 10u
#define CMSG_HDR_LEN 18u
#define CMSG_PIECE 4096u

/* zcrs frames: 1 or 0. */
uint32_t zcrs_msg_calc_crc(const uint8_t* msg, uint32_t length);
int32_t zcrs_msg_send(comm_port* port, uint8_t* msg, uint32_t length);
int32_t zcrs_msg_is_valid_version(uint16_t version);
int32_t zcrs_msg_is_valid(uint8_t* msg, uint32_t length);
int32_t zcrs_msg_recv(mem_ctx* ctx, comm_port* port, uint8_t** buffer_inout, uint32_t capacity,
                      uint32_t* length_out);
/* One or more whole messages whose 32-bit total length leads them, none
   shorter than minimum: 1 with their length, or 0. */
int32_t comm_inet_msg_recv_for_ecs(mem_ctx* ctx, rt_memobj* memobj, comm_port* port, uint32_t minimum,
                                   uint32_t* length_out, uint8_t** buffer_inout, uint32_t capacity);
int32_t comm_inet_msg_recv_for_ecs_low(mem_ctx* ctx, rt_memobj* memobj, comm_port* port,
                                       uint32_t minimum, uint32_t* length_out, uint8_t** buffer_inout,
                                       uint32_t capacity);

/* cmsg pipe messages. */
uint16_t cmsg_get_param_num(const uint8_t* hdr);
void cmsg_set_param_num(uint8_t* hdr, uint16_t v);
uint16_t cmsg_get_ret_type(const uint8_t* hdr);
void cmsg_set_ret_type(uint8_t* hdr, uint16_t v);
uint16_t cmsg_get_ret_len(const uint8_t* hdr);
void cmsg_set_ret_len(uint8_t* hdr, uint16_t v);
uint16_t cmsg_get_ret_prec(const uint8_t* hdr);
void cmsg_set_ret_prec(uint8_t* hdr, uint16_t v);
int32_t cmsg_get_retcode(const uint8_t* hdr);
void cmsg_set_retcode(uint8_t* hdr, int32_t v);
uint32_t cmsg_get_data_len(const uint8_t* hdr);
void cmsg_set_data_len(uint8_t* hdr, uint32_t v);
int32_t cmsg_send_err_msg(os_pipe* pipe, uint8_t* hdr, int32_t code);
/* *buffer_inout holds *capacity_inout bytes (at least 4,096); a longer
   message gets a new buffer from ctx. 1 or 0. */
int32_t cmsg_recv_buf(mem_ctx* ctx, os_pipe* pipe, uint8_t** buffer_inout, uint32_t* capacity_inout,
                      int32_t timeout_ms);

/* Serial line. */
int32_t comm_serial_port_init(const char* path, int32_t* fd_out);
int32_t comm_serial_port_send(int32_t fd, const uint8_t* data, uint32_t length);
int32_t comm_serial_port_recv(int32_t fd, uint8_t* buffer, uint32_t size, uint32_t* length_out);
int32_t comm_serial_port_close(int32_t fd);

/* Shell output into buffer (size + 1 bytes): 1 when some was read. */
int32_t nsvr_popen(const char* command, char* buffer, uint32_t size);

ZQ_END_DECLS

#endif
