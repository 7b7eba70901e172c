/*
 * The listener side that a host process drives: the IPv4 and IPv6
 * listening sockets of a port number, listen and accept, and the checks of
 * a newly accepted connection. Nothing in the client calls it.
 */
#ifndef ZIZ_NET_LISTENER_H
#define ZIZ_NET_LISTENER_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "net/comm_port.h"

ZQ_BEGIN_DECLS

/* The two listening descriptors of a port number (-1 when absent) and the
   lengths of their bound addresses. */
typedef struct comm_lsnr {
    int32_t fd_v4;
    int32_t fd_v6;
    uint32_t len_v4;
    uint32_t len_v6;
} comm_lsnr;

#define COMM_LSNR_BACKLOG 128
/* Retries of a listener whose port is in use, and the pause between. */
#define COMM_LSNR_BUSY_RETRIES 6
#define COMM_LSNR_BUSY_PAUSE_MS 2000

/* The address to bind for a listen address text; NULL binds every
   address. */
const char* comm_lsnr_check_ip(const char* text);
int32_t comm_create_lsnr_sockets_low_ex(const char* text, int32_t port_no, int32_t* v4_out,
                                        int32_t* v6_out, uint32_t* v4_len_out,
                                        uint32_t* v6_len_out, int32_t socket_type,
                                        int32_t with_ipv6);
int32_t comm_create_lsnr_sockets_low(const char* text, int32_t port_no, int32_t* v4_out,
                                     int32_t* v6_out, uint32_t* v4_len_out, uint32_t* v6_len_out,
                                     int32_t socket_type);
/* address is a struct addrinfo of the resolution. */
int32_t comm_lsnr_create_sock(int32_t* fd_out, const void* address, int32_t port_no,
                              const char* text);
/* fd_bits, when given, is an array of 64-bit words with a bit per
   descriptor. */
int32_t comm_listen_one_sock(uint64_t* fd_bits, int32_t fd);
int32_t comm_lsnr_accept_sock(const int32_t* listen_fd_slot, uint32_t address_length,
                              comm_port* port);
int32_t check_new_connection(comm_port* port, uint32_t ack_seconds, int32_t with_mac);
void nsvr_log_port_cflt(int32_t port_no);

ZQ_END_DECLS

#endif
