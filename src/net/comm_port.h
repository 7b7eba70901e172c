/*
 * The port of a connection: the transport handle with its table of eleven
 * operations chosen once by transport type, time-outs, errors, session key
 * material, the message pipeline's work buffers and traffic statistics.
 * Also the connect and disconnect dispatch by type, the small communication
 * handle of a host, and the module's start-up and shut-down.
 */
#ifndef ZIZ_NET_COMM_PORT_H
#define ZIZ_NET_COMM_PORT_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "os/mem_obj.h"
#include "os/mutex.h"

ZQ_BEGIN_DECLS

/* comm_vio_type: the transport of a zq_vio. */
typedef int32_t comm_vio_type;
#define COMM_VIO_TCP 0
#define COMM_VIO_SSL 1
#define COMM_VIO_IPC 2
#define COMM_VIO_CLOSED 3
#define COMM_VIO_UDP 4
#define COMM_VIO_RDMA 5
#define COMM_VIO_UNIX 6
#define COMM_VIO_GMSSL 7
#define COMM_VIO_N_TYPES 8

/* Selectors of the settimeout slot. */
#define COMM_VIO_TIMEOUT_RECV 0
#define COMM_VIO_TIMEOUT_SEND 1

/* PROXY states of a zq_vio. */
#define COMM_PROXY_NONE 0
#define COMM_PROXY_EXPECTED 1
#define COMM_PROXY_DONE 2

#define COMM_PEER_ADDR_AREA 128
#define COMM_ADDR_TEXT_LEN 193
#define COMM_MAC_TEXT_LEN 67
#define COMM_ERR_TEXT_LEN 512
#define COMM_SERVER_NAME_LEN 129
#define COMM_KEY_AREA_LEN 128

/* Defaults of a TCP connect. */
#define COMM_DEFAULT_HOST "127.0.0.1"
#define COMM_DEFAULT_PORT 5236
#define COMM_DEFAULT_CONNECT_TIMEOUT 5000

typedef struct zq_vio zq_vio;

/* The eleven transport operations. recv, peek and send answer the byte
   count or -1; close answers 0 on success; settimeout takes a selector (0
   receive, 1 send) and milliseconds; peer_addr takes the text destination
   (COMM_ADDR_TEXT_LEN bytes), a port destination and a flag that also asks
   for the peer's MAC address, and answers 0 or 1 on failure. */
typedef struct zq_vio_ops {
    int32_t (*vio_errno)(void);
    int32_t (*recv)(zq_vio* vio, uint8_t* buf, uint32_t n);
    int32_t (*peek)(zq_vio* vio, uint8_t* buf, uint32_t n);
    int32_t (*send)(zq_vio* vio, const uint8_t* buf, uint32_t n);
    int32_t (*setkeepalive)(zq_vio* vio, int32_t on);
    int32_t (*setnodelay)(zq_vio* vio);
    int32_t (*peer_addr)(zq_vio* vio, char* text, uint16_t* port, int32_t with_mac);
    int32_t (*close)(zq_vio* vio);
    int32_t (*settimeout)(zq_vio* vio, int32_t which, uint32_t ms);
    void (*free)(zq_vio* vio);
    int32_t (*reset_linger)(zq_vio* vio);
} zq_vio_ops;

/* The transport handle; cleared to zero before zq_vio_reset fills it. */
struct zq_vio {
    int64_t fd;                             /* 0: no socket */
    int64_t fd_copy;
    uint8_t peer_sockaddr[COMM_PEER_ADDR_AREA];
    void* udp_ctx;                          /* reliable-UDP connection context */
    char peer_addr[COMM_ADDR_TEXT_LEN];
    char peer_mac[COMM_MAC_TEXT_LEN];
    int32_t local_flag;
    comm_vio_type type;                     /* 3 once closed */
    void* rdma_res;                         /* RDMA connection resources, freed with the port */
    void* rdma_conn;                        /* RDMA identifier; cleared by the close */
    comm_vio_type reset_type;               /* as set by the last zq_vio_reset */
    zq_vio_ops ops;
    int32_t proxy_state;
    char* real_client_addr;                 /* COMM_ADDR_TEXT_LEN bytes, freed with the port */
    void* tls_obj;                          /* TLS or TLCP connection object */
    uint32_t sock_recv_timeout;             /* as last set on the socket, ms */
    uint32_t sock_send_timeout;
};

/* Another thread (the TCP-detect thread) may disconnect a port while an
   exchange uses it: the close marks the transport closed before its socket
   goes, and the type and the socket are read through these, so that an
   exchange that wakes up on the disconnect sees the mark and never goes on
   with a socket number that may already be another connection's. */
static inline comm_vio_type zq_vio_type(const zq_vio* vio)
{
    return __atomic_load_n(&vio->type, __ATOMIC_ACQUIRE);
}
static inline int64_t zq_vio_fd(const zq_vio* vio)
{
    return __atomic_load_n(&vio->fd, __ATOMIC_ACQUIRE);
}

/* The IPC state of a port, all ids, keys and sizes -1 after
   initialisation. */
typedef struct comm_ipc_sem {
    int32_t key;
    int32_t id;
} comm_ipc_sem;

typedef struct comm_ipc_state {
    uint8_t kind;                           /* 'S' after initialisation, 'C' on client ports */
    int32_t seg_id;
    int32_t seg_key;
    int32_t seg_size;
    int32_t server_pid;
    void* seg_addr;
    comm_ipc_sem answer_sem;
    comm_ipc_sem request_sem;
} comm_ipc_state;

#define COMM_IPC_KIND_SERVER 83
#define COMM_IPC_KIND_CLIENT 67

typedef struct comm_port {
    uint8_t kind;                           /* 'P' */
    zq_vio vio;
    uint32_t connect_timeout;               /* ms, 0: none */
    uint32_t send_timeout;                  /* ms, 0: none; set by the client core */
    uint32_t recv_timeout;
    char err_text[COMM_ERR_TEXT_LEN];
    int32_t err_no;
    char server_name[COMM_SERVER_NAME_LEN];
    uint16_t server_port;
    uint32_t ack_timeout;                   /* TCP acknowledgement time-out, s */
    int32_t cipher_id;                      /* -1 none */
    int32_t digest_id;                      /* -1 none */
    uint32_t digest_len;
    uint8_t kex_area[COMM_KEY_AREA_LEN];    /* key-exchange material of the startup exchange */
    uint8_t session_key[COMM_KEY_AREA_LEN];
    void* ext_session;                      /* external cipher library session */
    int32_t startup_flag;
    uint8_t* encrypt_buf;
    uint32_t encrypt_cap;
    comm_ipc_state ipc;
    uint8_t crc_mode;
    uint16_t cpr_mode;
    uint8_t cpr_alg;                        /* 255 unset */
    uint8_t* cpr_buf;
    uint32_t cpr_cap;
    void* ssl;
    void* gmssl;
    uint8_t* spare_buf;
    uint8_t* spare_buf_default;
    uint64_t n_send;
    uint64_t send_bytes;
    uint64_t n_recv;
    uint64_t recv_bytes;
    int32_t timing;                         /* 1: also measure the time spent */
    uint64_t send_usec;
    uint64_t recv_usec;
    uint8_t flag_byte;
    uint8_t keepalive_sec;
    int32_t log_fixed_recv_enoent;          /* 0: no log of errno 2 in the fixed-frame receive */
} comm_port;

/* The communication handle a host creates. */
typedef struct comm_hdl {
    uint64_t word;
    comm_port* port;
} comm_hdl;

/* zq_client_errors: the text of client error number n (2000..2023); the
   text of 2000 for any other number. */
#define CR_MIN_ERROR 2000
#define CR_UNKNOWN_ERROR 2000
#define CR_SOCKET_CREATE_ERROR 2001
#define CR_CONNECTION_ERROR 2002
#define CR_CONN_HOST_ERROR 2003
#define CR_IPSOCK_ERROR 2004
#define CR_UNKNOWN_HOST 2005
#define CR_SERVER_GONE_ERROR 2006
#define CR_OUT_OF_MEMORY 2008
#define CR_MSG_TOO_LONG 2019
#define CR_MAX_ERROR 2023
const char* zq_client_error_text(int32_t number);
/* Stores number as the port's error number and the client text of that
   number, formatted with the arguments, as its error text. */
void comm_port_set_client_error(comm_port* port, int32_t number, ...);

/* An IPv6 zone-id adapter: the zone ids to try for a link-local server
   given without one, and the (address, zone id) pairs that worked. Built
   and kept by the local-address module; the TCP connect reads it under its
   mutex. Adapters and nodes come from os_malloc. */
#define COMM_ZID_MAX 20
#define COMM_ZID_LEN 129

typedef struct comm_zid_node {
    char addr[COMM_ZID_LEN];
    char zid[COMM_ZID_LEN];
    struct comm_zid_node* prev;
    struct comm_zid_node* next;
} comm_zid_node;

typedef struct comm_zid_adapt {
    int32_t n_zid;
    char zid[COMM_ZID_MAX][COMM_ZID_LEN];
    uint64_t n_node;
    comm_zid_node* first;
    comm_zid_node* last;
    os_mutex2 mutex;
} comm_zid_adapt;

/* Module state. */
int32_t comm_init(mem_ctx* ctx, uint32_t zone_flag, const char* zone_list, int32_t ipv6_listener,
                  uint32_t max_send_wr, uint32_t max_recv_wr, uint32_t cq_moderation);
void comm_destroy(mem_ctx* ctx);
int32_t comm_sys_init(mem_ctx* ctx, int32_t with_rdma, uint32_t zone_flag, const char* zone_list,
                      uint32_t max_send_wr, uint32_t max_recv_wr, uint32_t cq_moderation);
int32_t comm_inet_init(void);
void comm_inet_destroy(void);
extern int32_t global_ipv6_lsnr;

typedef void* (*comm_hook_fn)(void*, void*, void*, void*, void*, void*);
typedef struct comm_hook_table {
    comm_hook_fn fn[9];
} comm_hook_table;
extern comm_hook_table global_comm_hook;
void comm_dll_hook_init(comm_hook_fn f1, comm_hook_fn f2, comm_hook_fn f3, comm_hook_fn f4,
                        comm_hook_fn f5, comm_hook_fn f6, comm_hook_fn f7, comm_hook_fn f8,
                        comm_hook_fn f9);
void* comm_xmal_ep2ap_conn_process_low(void* a1, void* a2, void* a3, void* a4, void* a5, void* a6);
int32_t comm_get_global_comm_encrypt_id(void);
void comm_set_global_comm_encrypt_id(int32_t id);

/* Ports. */
void comm_port_init_low(comm_port* port, comm_vio_type type);
void comm_port_init(comm_port* port);
void comm_port_init2(comm_port* port, comm_vio_type type, int32_t timing);
void comm_port_init_with_ack_timeout(comm_port* port, uint32_t ack_seconds);
void comm_port_set_msg_cpr(comm_port* port, uint16_t mode, uint8_t algorithm);
void comm_port_deinit(mem_ctx* ctx, comm_port* port);
int32_t comm_port_set_local_flag(comm_port* port);
int32_t comm_port_set_local_flag_low(comm_port* port);
int32_t comm_port_get_local_flag(comm_port* port);

/* Transport handle. */
void zq_vio_reset(zq_vio* vio, comm_vio_type type);
void zq_vio_setsocket(zq_vio* vio, int64_t fd);
int32_t zq_net_init(comm_port* port);

/* Communication handle. */
int32_t comm_hdl_create(mem_ctx* ctx, rt_memobj* memobj, comm_hdl** out);
int32_t comm_hdl_destory(mem_ctx* ctx, rt_memobj* memobj, comm_hdl* hdl);

/* Connect and disconnect: 1 connected, 0 failed (details in the port). */
int32_t comm_server_connect_port_low(mem_ctx* ctx, comm_port* port, const char* host,
                                     uint16_t port_no, int32_t log_flag, void* rdma_arg,
                                     uint32_t retry_flag, struct comm_zid_adapt* zone_adapter);
int32_t comm_server_connect_port_inner(mem_ctx* ctx, comm_port* port, const char* host,
                                       uint16_t port_no, struct comm_zid_adapt* zone_adapter);
int32_t comm_server_connect_port(mem_ctx* ctx, comm_port* port, const char* host,
                                 uint16_t port_no);
int32_t comm_server_disconnect_port(comm_port* port);

ZQ_END_DECLS

#endif
