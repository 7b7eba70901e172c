/*
 * A host's plain datagram endpoints: a send port bound to one remote
 * address (optionally a multicast group with a time-to-live), a receive
 * port bound to a local address or a port number, optionally in a group,
 * and single datagrams sent, broadcast and received with 1-second time-outs.
 */
#ifndef ZIZ_NET_COMM_UDP_PORT_H
#define ZIZ_NET_COMM_UDP_PORT_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

typedef struct comm_udp_port {
    int64_t fd;
    uint8_t addr[128];
    uint16_t multicast;
    uint8_t mreq[8];                        /* group and interface, IPv4 */
} comm_udp_port;

/* Initialisers: 0, or 1 on failure. */
int32_t comm_udp_send_port_init(comm_udp_port* udp_port, const char* host, uint16_t port_no,
                                uint16_t multicast, uint8_t ttl);
int32_t comm_udp_recv_port_init_not_null(comm_udp_port* udp_port, const char* host, uint16_t port_no);
int32_t comm_udp_recv_port_init_null(comm_udp_port* udp_port, const char* group, uint16_t port_no,
                                     uint16_t multicast, uint8_t ttl);
int32_t comm_udp_port_destory(comm_udp_port* udp_port);
int32_t comm_udp_sendto(comm_udp_port* udp_port, const uint8_t* data, uint32_t length);
int32_t comm_udp_broadcast(comm_udp_port* udp_port, const uint8_t* data, uint32_t length);
int32_t comm_udp_recvfrom(comm_udp_port* udp_port, int32_t* length_out, uint8_t* buffer, uint32_t size);
int32_t comm_udp_recvfrom_ret_ip(comm_udp_port* udp_port, int32_t* length_out, uint32_t* sender_out,
                                 uint8_t* buffer, uint32_t size);

ZQ_END_DECLS

#endif
