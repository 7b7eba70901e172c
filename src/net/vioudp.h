/*
 * Reliable UDP transport: messages cut into numbered segments of at most
 * 512 bytes over a connected datagram socket, acknowledged one at a time
 * (mode 1) or within a window (mode 2), retransmitted after a time-out
 * that follows the measured round trip; the negotiation that opens a
 * connection, the process record with its thread that probes idle links,
 * and the optional per-connection trace log. Client and host share it.
 */
#ifndef ZIZ_NET_VIOUDP_H
#define ZIZ_NET_VIOUDP_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "net/comm_port.h"
#include "os/event.h"
#include "os/mem_obj.h"
#include "os/mutex.h"

ZQ_BEGIN_DECLS

/* Segment layout. */
#define VIOUDP_HDR_LEN 13u
#define VIOUDP_SHORT_LEN 9u
#define VIOUDP_PAYLOAD 499u
#define VIOUDP_SEG_MAX 512u
#define VIOUDP_WIN_SLOTS 128u
#define VIOUDP_MSG_MAX 0x20000000u
#define VIOUDP_SEQ_LIMIT 0xFFEF953Fu
#define VIOUDP_SEQ_AHEAD 1075904u

/* vioudp_seg_type. */
#define VIOUDP_DATA 0
#define VIOUDP_ACK 1
#define VIOUDP_DETECT 2
#define VIOUDP_ACK_DETECT 3
#define VIOUDP_DISCONN 4
#define VIOUDP_RESET 5
#define VIOUDP_ACK_RESET 6

/* Negotiation. */
#define VIOUDP_REQ_LEN 64u
#define VIOUDP_RES_LEN 67u
#define VIOUDP_MAGIC 0x07010547u

/* Modes of the process record. */
#define VIOUDP_SYS_SERVER 0
#define VIOUDP_SYS_CLIENT 1
/* Detect-thread states. */
#define VIOUDP_THREAD_NONE 0
#define VIOUDP_THREAD_RUNNING 1
#define VIOUDP_THREAD_STOP 2
#define VIOUDP_THREAD_STOPPED 3

#define VIOUDP_LOG_NAME_LEN 132

typedef struct vioudp_rtt {
    double rtt;     /* last measured, s */
    double srtt;    /* smoothed */
    double rttvar;  /* variation */
    double rto;     /* retransmission time-out, 3 to 10 s */
} vioudp_rtt;

struct vioudp_conn;

typedef struct vioudp_sys {
    uint8_t mode;
    uint8_t state;                          /* read and written atomically */
    os_mutex2 mutex;
    os_event2 event;
    int32_t n_detect;
    struct vioudp_conn* first;
    struct vioudp_conn* last;
} vioudp_sys;

typedef struct vioudp_conn {
    vioudp_sys* sys;
    char log_name[VIOUDP_LOG_NAME_LEN];
    int64_t log_fd;                         /* -1: no log */
    int32_t trace;
    zq_vio* vio;
    uint8_t in_detect;
    uint32_t detect_send_tc;
    uint32_t detect_ack_tc;
    uint8_t mode;
    uint8_t max_idle;
    uint8_t btu;
    uint32_t seq;
    vioudp_rtt rtt;
    uint32_t saved_len;
    uint8_t saved[VIOUDP_SEG_MAX];
    struct vioudp_conn* prev;
    struct vioudp_conn* next;
} vioudp_conn;

/* A window of segments: flag i belongs to sequence number base + i - start. */
typedef struct vioudp_win {
    comm_port* port;
    uint8_t start;
    uint8_t last;
    uint32_t base;
    uint8_t flags[VIOUDP_WIN_SLOTS];
} vioudp_win;

/* Segment header. */
void vioudp_hdr_set_type(uint8_t* seg, uint8_t type);
uint8_t vioudp_hdr_get_type(const uint8_t* seg);
void vioudp_hdr_set_seq(uint8_t* seg, uint32_t seq);
uint32_t vioudp_hdr_get_seq(const uint8_t* seg);
void vioudp_hdr_set_tc(uint8_t* seg, uint32_t tc);
uint32_t vioudp_hdr_get_tc(const uint8_t* seg);
void vioudp_hdr_set_len(uint8_t* seg, uint32_t length);
uint32_t vioudp_hdr_get_len(const uint8_t* seg);
uint32_t vioudp_init_hdr(uint8_t* seg, uint8_t type, uint32_t seq, uint32_t tc);
uint32_t vioudp_init_send(const uint8_t* payload, uint32_t length, uint32_t seq, uint8_t* seg);
uint32_t vioudp_init_disconn(uint8_t* seg);
const char* vioudp_get_msg_type(uint8_t type);

/* Windows. */
void vioudp_init_env(vioudp_win* win, comm_port* port, uint32_t base);
uint32_t vioudp_get_last_block(const vioudp_win* win);
void vioudp_move_start(vioudp_win* win);
void vioudp_move_start_by_offset(vioudp_win* win, uint32_t k);
void vioudp_move_last_to_next(vioudp_win* win);
void vioudp_send_end_move_next(vioudp_win* win);

/* Transfer: 1 done, 0 failed (error in the port). */
int32_t vioudp_msg_send(comm_port* port, const uint8_t* msg, uint32_t length);
int32_t vioudp_msg_recv(mem_ctx* ctx, comm_port* port, uint32_t* length_out,
                        uint8_t** buffer_inout, uint32_t capacity);
int32_t vioudp_send_single(comm_port* port, const uint8_t* msg, uint32_t length);
int32_t vioudp_send_multi(comm_port* port, const uint8_t* msg, uint32_t length);
int32_t vioudp_recv_single(mem_ctx* ctx, comm_port* port, uint32_t* length_out,
                           uint8_t** buffer_inout, uint32_t capacity);
int32_t vioudp_recv_multi(mem_ctx* ctx, comm_port* port, uint32_t* length_out,
                          uint8_t** buffer_inout, uint32_t capacity);
/* 1 timed out, 0 a segment (*length_out bytes), -1 read failed, -2 the
   socket failed or gave 0 bytes. */
int32_t vioudp_do_poll(zq_vio* vio, uint32_t seconds, uint32_t ms, uint8_t* seg,
                       uint32_t* length_out);
int32_t vioudp_err_need_retry(vioudp_conn* conn, int32_t try_count, int64_t last_detect_tc);
int32_t vioudp_resp_detect(comm_port* port, uint32_t seq, uint32_t tc);
void vioudp_set_last_err(comm_port* port, int32_t code, const char* file, int32_t line);

/* Socket operations that reliable UDP leaves alone. */
int32_t vioudp_setkeepalive(zq_vio* vio, int32_t on);
int32_t vioudp_setnodelay(zq_vio* vio);
int32_t vioudp_reset_linger(zq_vio* vio);

/* Process record and detect thread. */
void vioudp_init_sys(vioudp_sys* sys, uint8_t mode);
void vioudp_deinit_sys(vioudp_sys* sys);
int32_t vioudp_detect_thread_create(vioudp_sys* sys);
void vioudp_enter(vioudp_sys* sys);
void vioudp_leave(vioudp_sys* sys);
void vioudp_add_detect(zq_vio* vio);
void vioudp_remove_detect(zq_vio* vio, int32_t take_lock);
/* One pass of the detect thread over the list (probes, answers,
   closings); the thread runs it once a second. */
void vioudp_detect_pass(vioudp_sys* sys);

/* Connections. */
vioudp_conn* vioudp_udp_create(mem_ctx* ctx, zq_vio* vio, vioudp_sys* sys, int32_t trace,
                               uint8_t mode, uint8_t max_idle, uint8_t btu);
void vioudp_udp_destroy(zq_vio* vio, int32_t take_lock);
int32_t vioudp_connect_server(mem_ctx* ctx, comm_port* port, const char* host, uint16_t port_no,
                              struct comm_zid_adapt* zone_adapter);
/* For the trace: the port of a socket address (host order; 0 for
   another family), and the line naming the handle's socket, family, local
   port and peer. 1, or 0 when the local address cannot be had. */
uint16_t vioudp_get_port(const struct sockaddr* addr);
int32_t vioudp_addr_info(zq_vio* vio);

/* Negotiation formats: the client's request and the server's answer. */
void vioudp_build_req_conn(uint8_t* req, uint8_t mode, uint8_t btu, uint8_t max_idle);
/* 0 with the answer's values, -1 refused or out of range. */
int32_t vioudp_parse_res_conn(const uint8_t* res, uint32_t length, uint8_t* mode,
                              uint8_t* max_idle, uint8_t* btu);
/* 0 with the request's values, -1 for a bad magic or a value out of range. */
int32_t vioudp_parse_req_conn(const uint8_t* req, uint32_t length, uint8_t* mode, uint8_t* btu,
                              uint8_t* max_idle);
void vioudp_build_res_conn(uint8_t* res, int32_t result, uint8_t mode, uint8_t max_idle,
                           uint8_t btu);

/* Trace log. */
int32_t vioudp_logfile_create(vioudp_conn* conn);
void vioudp_logfile_close(vioudp_conn* conn);
void vioudp_logfile_flush(vioudp_conn* conn, int32_t sending);
void vioudp_print(int64_t fd, const char* format, ...) __attribute__((format(printf, 2, 3)));

/* Round-trip estimator. */
double rtt_minmax(double t);
void rtt_init(vioudp_rtt* rtt);
uint32_t rtt_start(const vioudp_rtt* rtt);
void rtt_stop(vioudp_rtt* rtt, uint32_t start_tc);
void rtt_backup(vioudp_rtt* rtt);

ZQ_END_DECLS

#endif
