/*
 * The RDMA transport: the process's RDMA context and its connect thread,
 * the binding table of the connection manager and verbs libraries (opened
 * by name at run time), the resources of one connection, block transfer by
 * SEND WITH IMMEDIATE, the transport operations of type 5 and the connect.
 * The listeners a host opens sit beside it in comm_rdma_lsnr.
 */
#ifndef ZIZ_NET_COMM_RDMA_H
#define ZIZ_NET_COMM_RDMA_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include <infiniband/verbs.h>
#include <rdma/rdma_cma.h>

#include "net/comm_port.h"
#include "os/event.h"
#include "os/mutex.h"

ZQ_BEGIN_DECLS

/* One block: the size of every receive slot and the largest send. */
#define COMM_RDMA_BLOCK 29696u
#define COMM_RDMA_ALIGN 512u
/* Client-protocol connections: 16 receive slots, one send in flight. */
#define COMM_RDMA_CLIENT_RECV_WR 16u
#define COMM_RDMA_DEF_SEND_WR 128u
#define COMM_RDMA_DEF_RECV_WR 512u
#define COMM_RDMA_DEF_CQ_MOD 100u
#define COMM_RDMA_POLL_MS 1000
#define COMM_RDMA_ERR_REG_MR 2035
/* A completion failed: the queue pair is broken. */
#define CR_RDMA_WC_FAILED 2023
#define COMM_RDMA_DEFAULT_PORT 5236

/* The binding table: the two library handles, then the names in slot
   order. The four data-path slots hold the transport's own copies. */
typedef struct comm_rdma_funs {
    void* rdmacm_handle;
    void* verbs_handle;
    int (*ibv_post_recv)(struct ibv_qp*, struct ibv_recv_wr*, struct ibv_recv_wr**);
    int (*ibv_post_send)(struct ibv_qp*, struct ibv_send_wr*, struct ibv_send_wr**);
    struct ibv_mr* (*ibv_reg_mr)(struct ibv_pd*, void*, size_t, int);
    int (*ibv_dereg_mr)(struct ibv_mr*);
    int (*ibv_poll_cq)(struct ibv_cq*, int, struct ibv_wc*);
    struct ibv_pd* (*ibv_alloc_pd)(struct ibv_context*);
    int (*ibv_dealloc_pd)(struct ibv_pd*);
    struct ibv_cq* (*ibv_create_cq)(struct ibv_context*, int, void*, struct ibv_comp_channel*, int);
    int (*ibv_destroy_cq)(struct ibv_cq*);
    int (*ibv_req_notify_cq)(struct ibv_cq*, int);
    struct ibv_comp_channel* (*ibv_create_comp_channel)(struct ibv_context*);
    int (*ibv_destroy_comp_channel)(struct ibv_comp_channel*);
    int (*ibv_get_cq_event)(struct ibv_comp_channel*, struct ibv_cq**, void**);
    void (*ibv_ack_cq_events)(struct ibv_cq*, unsigned int);
    const char* (*ibv_wc_status_str)(enum ibv_wc_status);
    int (*rdma_create_qp)(struct rdma_cm_id*, struct ibv_pd*, struct ibv_qp_init_attr*);
    void (*rdma_destroy_qp)(struct rdma_cm_id*);
    int (*rdma_create_id)(struct rdma_event_channel*, struct rdma_cm_id**, void*, enum rdma_port_space);
    int (*rdma_destroy_id)(struct rdma_cm_id*);
    int (*rdma_resolve_addr)(struct rdma_cm_id*, struct sockaddr*, struct sockaddr*, int);
    int (*rdma_resolve_route)(struct rdma_cm_id*, int);
    int (*rdma_connect)(struct rdma_cm_id*, struct rdma_conn_param*);
    int (*rdma_disconnect)(struct rdma_cm_id*);
    int (*rdma_bind_addr)(struct rdma_cm_id*, struct sockaddr*);
    int (*rdma_listen)(struct rdma_cm_id*, int);
    int (*rdma_accept)(struct rdma_cm_id*, struct rdma_conn_param*);
    int (*rdma_get_cm_event)(struct rdma_event_channel*, struct rdma_cm_event**);
    int (*rdma_ack_cm_event)(struct rdma_cm_event*);
    const char* (*rdma_event_str)(enum rdma_cm_event_type);
    struct rdma_event_channel* (*rdma_create_event_channel)(void);
    void (*rdma_destroy_event_channel)(struct rdma_event_channel*);
} comm_rdma_funs;

/* The process-wide context. */
typedef struct comm_rdma_ctx {
    struct ibv_context* device;
    struct ibv_pd* pd;
    struct rdma_event_channel* channel;
    int32_t stop;
    os_event2 exit_event;
    os_mutex2 mutex;
    uint32_t max_send_wr;
    uint32_t max_recv_wr;
    uint32_t cq_mod;
    int32_t thread_running;               /* the connect thread was started */
} comm_rdma_ctx;

typedef struct comm_rdma_ring_ent {
    void* msg_obj;
    uint8_t flag;
} comm_rdma_ring_ent;

typedef struct comm_rdma_slot {
    uint8_t* addr;
    uint32_t len;                           /* received bytes, 0 when empty */
    uint32_t taken;                         /* bytes already handed out */
    int32_t full;                           /* a block waits in the slot */
} comm_rdma_slot;

/* One connection's resources. */
typedef struct comm_rdma_conn_res {
    struct ibv_pd* pd;
    struct rdma_cm_id* id;
    struct ibv_qp* qp;
    struct ibv_cq* send_cq;
    struct ibv_cq* recv_cq;
    struct ibv_comp_channel* send_chnl;
    struct ibv_comp_channel* recv_chnl;
    uint32_t n_send_posted;
    uint32_t n_send_done;
    uint8_t* recv_raw;
    uint8_t* recv_buf;                      /* recv_raw aligned to 512 bytes */
    uint32_t recv_size;
    uint32_t mblk_size;
    struct ibv_mr* recv_mr;
    uint32_t max_send_wr;
    uint32_t cq_mod;
    uint64_t n_send;
    comm_rdma_ring_ent* ring;
    uint32_t max_recv_wr;
    uint64_t n_recv_done;
    uint64_t n_recv_used;
    comm_rdma_slot* slots;
    int32_t err_code;
    int32_t state;                          /* 1 established */
    os_event2 connect_event;
    int32_t connect_done;                   /* the connect event was set */
    int32_t link_flag;
    int32_t built;                          /* the queues and the queue pair exist */
    /* Send descriptor state: a pre-registered region for the next sends. */
    struct ibv_mr* send_mr;
    void* send_obj;
    uint8_t send_flag;
    mem_ctx* send_ctx;
} comm_rdma_conn_res;

extern comm_rdma_ctx* g_rdma_ctx;

comm_rdma_funs* comm_rdma_funs_get(void);
int32_t comm_rdma_init(mem_ctx* ctx, uint32_t max_send_wr, uint32_t max_recv_wr, uint32_t cq_mod);
void comm_rdma_destroy(void);
int32_t comm_rdma_load_libs(void);
void comm_rdma_unload_libs(void);
int32_t comm_rdma_build_conn_mgr(int32_t log_flag);
int32_t comm_rdma_build_context(struct ibv_context* device, int32_t log_flag);
int32_t comm_rdma_context_inited(void);
comm_rdma_conn_res* comm_rdma_alloc_conn_res(mem_ctx* ctx, struct rdma_cm_id* id, int32_t link_flag);
int32_t comm_rdma_build_conn_res(comm_rdma_conn_res* res, int32_t log_flag);
/* Device context, resources and their queues for a new identifier: the
   resources, or none (nothing left behind). */
comm_rdma_conn_res* comm_rdma_build_conn(mem_ctx* ctx, struct rdma_cm_id* id, int32_t link_flag,
                                         int32_t log_flag);
void comm_rdma_free_conn_res(mem_ctx* ctx, comm_rdma_conn_res* res);
/* Disconnects the identifier and frees its resources. */
void comm_rdma_destroy_conn(mem_ctx* ctx, struct rdma_cm_id* id);
int32_t comm_rdma_reg_mr(void* addr, uint64_t length, struct ibv_mr** out);
void comm_rdma_dereg_mr(struct ibv_mr* mr);
int32_t comm_rdma_post_recv(struct ibv_qp* qp, struct ibv_mr* mr, void* addr, uint32_t length,
                            uint64_t slot);
int32_t comm_rdma_post_send(mem_ctx* ctx, comm_rdma_conn_res* res, struct ibv_mr* mr,
                            const void* addr, uint32_t length, void* msg_obj, uint8_t flag);
/* 1 when nothing arrived or the arrivals were taken into the slots, 0 on a
   failure. */
int32_t comm_rdma_post_recv_wait(comm_rdma_conn_res* res, int32_t ms);
int32_t comm_rdma_ack_wait(comm_rdma_conn_res* res);
int32_t comm_rdma_server_connect_port(mem_ctx* ctx, comm_port* port, const char* host,
                                      uint16_t port_no, int32_t log_flag, int32_t link_flag);
int32_t comm_rdma_comm_port_init(struct rdma_cm_id* id, comm_port* port);
void comm_rdma_real_disconnect(struct rdma_cm_id* id);
/* 1 readable, 0 nothing within ms, -1 on a failure. */
int32_t comm_rdma_event_chnl_poll(int32_t fd, int32_t ms);
void comm_rdma_send_mr_set(zq_vio* vio, struct ibv_mr* mr, void* msg_obj, uint8_t flag, mem_ctx* ctx);
void comm_rdma_send_mr_reset(zq_vio* vio);
/* Releases the ring entry's message object through the host (flag 1). */
void comm_rdma_msg_obj_unreg(mem_ctx* ctx, comm_rdma_ring_ent* entry);

int32_t viordma_error(void);
int32_t viordma_recv(zq_vio* vio, uint8_t* buf, uint32_t n);
int32_t viordma_peek(zq_vio* vio, uint8_t* buf, uint32_t n);
int32_t viordma_send(zq_vio* vio, const uint8_t* buf, uint32_t n);
int32_t viordma_setkeepalive(zq_vio* vio, int32_t on);
int32_t viordma_setnodelay(zq_vio* vio);
int32_t viordma_peer_addr(zq_vio* vio, char* text, uint16_t* port, int32_t with_mac);
int32_t viordma_close(zq_vio* vio);
int32_t viordma_settimeout(zq_vio* vio, int32_t which, uint32_t ms);
void viordma_free(zq_vio* vio);
int32_t viordma_reset_linger(zq_vio* vio);

ZQ_END_DECLS

#ifdef __cplusplus
#include <stdio.h>

#include "base/event_log.h"

namespace ziz::net {

/* The bound library table; its pointers are null until the libraries are
   bound. */
inline const comm_rdma_funs& rdma_funs() { return *comm_rdma_funs_get(); }

/* A failure or notice text on the stream and, when log_flag is 1, in the
   event log at the level. */
void rdma_say(FILE* stream, int32_t log_flag, elog_level level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
/* Frees the resources with their queue pair; the identifier stays the
   caller's. */
void rdma_free_res_keep_id(mem_ctx* ctx, comm_rdma_conn_res* res);
/* The parameters of a connect and an accept. */
rdma_conn_param rdma_conn_params();
/* Events of identifiers are worked on one at a time per side (0 the
   connects' channel, 1 the listeners'), so that no identifier goes while
   its event is worked on. */
void rdma_event_enter(int32_t side);
void rdma_event_exit(int32_t side);
/* Waits up to one poll on the channel and works on one event under the
   side's event lock with process(event, argument); the event is a copy,
   already acknowledged. 1 when an event was taken or none was left, 0 when
   nothing came, -1 when the channel failed (the text names who and the
   fetch). */
int32_t rdma_next_event(rdma_event_channel* channel, int32_t side, const char* who, const char* fetch,
                        void (*process)(const rdma_cm_event*, void*), void* argument);

}  // namespace ziz::net
#endif

#endif
