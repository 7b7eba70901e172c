/*
 * The stream-socket transport: TCP connects (with the zone ids of
 * link-local IPv6 servers), Unix-domain connects, and the socket operations
 * that fill the transport table for the socket types. Whole messages over
 * these sockets are the stream module's.
 */
#ifndef ZIZ_NET_VIO_SOCKET_H
#define ZIZ_NET_VIO_SOCKET_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "net/comm_port.h"

ZQ_BEGIN_DECLS

/* Longest Unix-domain socket path, in characters. */
#define COMM_UNIX_PATH_MAX 107
/* Connect attempts after the first EINPROGRESS under bit 0 of the retry
   flag. */
#define COMM_EINPROGRESS_RETRIES 5
/* viosocket_poll: nothing arrived within the time. */
#define COMM_POLL_TIMED_OUT 100

int32_t comm_inet_server_connect_port(mem_ctx* ctx, comm_port* port, const char* host,
                                      uint16_t port_no, int32_t log_flag, uint32_t retry_flag,
                                      struct comm_zid_adapt* adapter);
int32_t comm_unix_socket_server_connect(comm_port* port, const char* path, int32_t log_flag);
void zq_conn_process_einprogss(int64_t fd, int32_t connect_result, int32_t retries);
int32_t zq_vio_is_ipv6_link_local(const char* text);

int32_t viosocket_errno(void);
int32_t viosocket_recv(zq_vio* vio, uint8_t* buf, uint32_t n);
int32_t viosocket_peek(zq_vio* vio, uint8_t* buf, uint32_t n);
int32_t viosocket_send(zq_vio* vio, const uint8_t* buf, uint32_t n);
int32_t viosocket_setnodelay(zq_vio* vio);
int32_t viosocket_reset_linger(zq_vio* vio);
int32_t viosocket_setkeepalive(zq_vio* vio, int32_t on);
int32_t viosocket_set_tcp_ack_timeout(zq_vio* vio, uint32_t seconds);
int32_t viosocket_settimeout(zq_vio* vio, int32_t which, uint32_t ms);
int32_t viosocket_peer_addr(zq_vio* vio, char* text, uint16_t* port_out, int32_t with_mac);
int32_t viosocket_close(zq_vio* vio);
int32_t viosocket_close_low(zq_vio* vio, int32_t shut);
void viosocket_free(zq_vio* vio);
int32_t viounixsocket_peer_addr(zq_vio* vio, char* text, uint16_t* port_out, int32_t with_mac);
int32_t viounixsocket_settimeout(zq_vio* vio, int32_t which, uint32_t ms);
/* 0 readable, 100 timed out, -6007 on a poll failure, an error event or no
   socket. */
int32_t viosocket_poll(zq_vio* vio, uint32_t seconds, uint32_t ms);
int32_t viosocket_set_nonblock(zq_vio* vio, int32_t on);
int32_t vio_close_sock(int64_t fd);
int32_t vio_close_unix_sock(int64_t fd, const char* path);
uint32_t comm_get_host_addr(const char* name);

ZQ_END_DECLS

#ifdef __cplusplus
#include <string>
#include <vector>

namespace ziz::net {

/* The socket of a stream transport, as the system calls take it. */
inline int fd_of(const zq_vio* vio) { return static_cast<int>(zq_vio_fd(vio)); }

/* The texts to try for a host: the host itself, or for a link-local IPv6
   server without a zone the host with the learnt zone id, or with each
   zone id of the adapter in turn (zones keeps the texts the attempts point
   to). */
struct attempt {
    char text[COMM_SERVER_NAME_LEN];
    const char* zone;      /* the zone id tried, nullptr for none */
};
void zone_attempts(const char* host, comm_zid_adapt* adapter, std::vector<attempt>* list,
                   std::vector<std::string>* zones);

}  // namespace ziz::net
#endif

#endif
