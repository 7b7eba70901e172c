/*
 * RDMA listeners of a host: each has its own connection-manager channel and
 * a thread that accepts requests, builds the connection's resources, makes
 * a port of type 5 and hands it to the host through its callback table.
 * Nothing in the client calls these.
 */
#ifndef ZIZ_NET_COMM_RDMA_LSNR_H
#define ZIZ_NET_COMM_RDMA_LSNR_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "net/comm_rdma.h"

ZQ_BEGIN_DECLS

/* Listener types: 0 the client listener, 2 to 6 AP listeners. */
#define COMM_RDMA_LSNR_CLIENT 0
#define COMM_RDMA_LSNR_AP_FIRST 2
#define COMM_RDMA_LSNR_AP_LAST 6
#define COMM_RDMA_LSNR_BACKLOG 10
#define COMM_RDMA_AP_FIRST_MSG 1024u
/* Slot 1's server state that stops the client listener. */
#define COMM_RDMA_SERVER_EXIT 6

typedef struct comm_rdma_lsnr {
    struct rdma_cm_id* id;
    struct rdma_event_channel* channel;
    int32_t running;
    int32_t stop;
    int32_t type;
    mem_ctx* ctx;                           /* where the connections' resources come from */
} comm_rdma_lsnr;

int32_t comm_rdma_create_listener(mem_ctx* ctx, uint16_t port_no, int32_t type, comm_rdma_lsnr** out);
int32_t comm_rdma_create_listener_thread(comm_rdma_lsnr* lsnr);
int32_t comm_rdma_create_mal_listener_thread(comm_rdma_lsnr* lsnr);
void comm_rdma_exit_lsnr_thread(comm_rdma_lsnr* lsnr);
void comm_rdma_close_listener(mem_ctx* ctx, comm_rdma_lsnr* lsnr);
int32_t comm_rdma_listener_connect_request(struct rdma_cm_id* id);
void comm_rdma_listener_event_process(mem_ctx* ctx, struct rdma_cm_event* event, int32_t type);
void comm_rdma_mal_listener_event_process(mem_ctx* ctx, struct rdma_cm_event* event);
int32_t comm_rdma_lsnr_port_create(mem_ctx* ctx, struct rdma_cm_id* id);
int32_t comm_rdma_lsnr_port_create_for_ap(mem_ctx* ctx, struct rdma_cm_id* id, int32_t type);
int32_t comm_rdma_lsnr_port_create_for_mal(mem_ctx* ctx, struct rdma_cm_id* id);

ZQ_END_DECLS

#endif
