/* The round trip of one request: deferred read-write replays first, one
   exchange at a time per connection, the choice between the primary and
   the standby session, transport failures mapped to client codes, answer
   validation, the hand-over to failover and the read-write resend. The
   login and the switch code use the variant without failover. */
#ifndef ZIZ_CLIENT_ZPI_MSG_H
#define ZIZ_CLIENT_ZPI_MSG_H

#include <stdint.h>

#include "client/msgbuf.h"
#include "client/zpi_con.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Results of the round trip. */
#define ZPI_MSG_OK 70000
#define ZPI_MSG_SWITCHED 70015          /* "Connection switched" */
#define ZPI_ENET (-70019)               /* "Network communication failure" */
#define ZPI_ECRC (-70020)               /* "CRC check failure" */
#define ZPI_ENOT_OPEN (-70025)          /* "Connection not opened" */
#define ZPI_ESOCKET (-70028)            /* "Create SOCKET connection failure" */
#define ZPI_ESWITCH_OK (-70065)         /* a failover moved the session */
#define ZPI_ESWITCH_FAIL (-70066)       /* a failover found no server */
#define ZPI_ECOMPRESS (-70068)
#define ZPI_EDECOMPRESS (-70069)
#define ZPI_EENCRYPT (-70082)
#define ZPI_EDECRYPT (-70083)
#define ZPI_ESTMT_INVALID (-70103)
#define ZPI_ERW_INCONSISTENT (-70105)
#define ZPI_EFUNC_SEQUENCE (-70026)
#define ZPI_EMSG_TOO_LONG (-70114)
#define ZPI_EASYNC_PENDING (-70118)     /* "The async execting can not switch stmt" */

/* Longest message, header included. */
#define ZPI_MSG_MAX_LEN 0x1FFFFF80u

/* The kind of a deferred task that replays a statement's text. */
#define ZPI_SYNC_TSK_REPLAY 1

/* What a deferred task carries; it lies in the same allocation as its
   task, the text directly behind it. */
typedef struct zpi_sync_tsk_data {
    uint8_t svr_index;  /* 0 primary, 1 standby */
    uint8_t pad[7];
    int64_t login_gen;  /* the connection's generation when queued */
    char* text;         /* NUL-ended */
} zpi_sync_tsk_data;

/* A deferred task of the connection's list (list_mutex). */
typedef struct zpi_sync_tsk {
    zpi_sync_tsk_data* data;
    uint64_t kind;
    struct zpi_sync_tsk* prev;
    struct zpi_sync_tsk* next;
} zpi_sync_tsk;

/* Exchanges: 70000 or a negative client code. The answer is in buf's
   receive area; its own return code is for the response reader. */
int32_t zpi_msg(zpi_con* con, msgbuf* buf);
int32_t zpi_msg_without_rw_switch(zpi_con* con, msgbuf* buf);
/* The exchange loop; the exchange lock is held on entry and released on
   every return. */
int32_t zpi_msg_inner(zpi_con* con, msgbuf* buf, int32_t allow_rw);
/* One exchange on the primary (which 0) or the standby (1), no failover. */
int32_t zpi_msg_without_switch(zpi_con* con, msgbuf* buf, int32_t which);
/* A raw exchange on the primary port: message of length bytes with 4
   spare bytes behind it; the answer replaces *recv (capacity *recv_len
   on entry, the answer's length on return). A replaced area comes from
   the client memory manager and is the caller's to free. */
int32_t zpi_msg_direct(zpi_con* con, uint8_t* message, uint32_t length, uint8_t** recv,
                       uint32_t* recv_len);
/* Prepares the statement of an EXECUTE2 on the message's session (built
   by statement execution): 70000, or the failure's code. */
int32_t zpi_msg_reprepare_if_necessary(msgbuf* msg);
/* After a switch: prepares a statement that was prepared on a server again
   on the new primary, without failover, through the caller's buffer (built
   by statement preparation): 70000, or the failure's code. */
int32_t zpi_prepare_for_rebuild_stmt(struct zpi_stmt* stmt, msgbuf* buf);

/* Asynchronous execution: the send records the operation (1 to 15) as
   pending; the receive answers 70000 with nothing read while the answer
   has not arrived. */
int32_t zpi_async_msg_send(struct zpi_stmt* stmt, zpi_con* con, msgbuf* buf, int32_t op);
int32_t zpi_async_msg_recv(struct zpi_stmt* stmt, zpi_con* con, msgbuf* buf, int32_t allow_rw);

/* One transfer on a port: 70000 or a client code. */
int32_t zpi_send_msg(zpi_port* port, msgbuf* buf);
int32_t zpi_recv_msg(zpi_port* port, msgbuf* buf);
int32_t zpi_send_msg_rio(zpi_port* port, msgbuf* buf);

/* Deferred tasks. */
void zpi_add_one_sync_tsk(zpi_con* con, uint64_t kind, uint8_t svr_index, int64_t login_gen,
                          const char* text);
int32_t zpi_deal_sync_tsks(zpi_con* con);
void zpi_destroy_all_sync_tsk(zpi_con* con);

/* 1 when a standby answer's return code asks for the resend on the
   primary. */
int32_t zpi_rw_sqlcode_need_switch(int32_t code);

ZQ_END_DECLS

#endif
