/* The message buffer that holds one exchange with the server: the request
   with its 64-byte header, written into an inline send area and chained
   65,536-byte blocks, and the answer in an inline receive area or a larger
   one from the memory manager. Connections, statements and the protocol
   writers all share this record. */
#ifndef ZIZ_CLIENT_MSGBUF_H
#define ZIZ_CLIENT_MSGBUF_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define MSGBUF_HDR_LEN 64
#define MSGBUF_SEND_AREA 32768
#define MSGBUF_RECV_AREA 32768
/* Data bytes of every block chained after the first. */
#define MSGBUF_BLOCK_DATA 65536

/* Origin of a buffer. */
#define MSGBUF_ORIGIN_CON 1   /* the connection's own inline buffer */
#define MSGBUF_ORIGIN_SPARE 2 /* a spare or temporary buffer */

struct zpi_con_svr;
struct zpi_stmt;

/* A chained block after the first is one allocation: this descriptor with
   its MSGBUF_BLOCK_DATA bytes directly behind it. */
typedef struct msgbuf_block {
    uint8_t* data;
    uint32_t capacity;
    uint32_t used;
    struct msgbuf_block* next;
} msgbuf_block;

typedef struct msgbuf {
    uint16_t origin;
    int32_t svr_index; /* -1 until the round trip picks a session */
    uint64_t login_gen; /* 0 until the round trip stamps the connection's */
    struct zpi_con_svr* svr;
    struct zpi_stmt* stmt;
    uint32_t total_len; /* header and body bytes written */
    uint32_t send_capacity;
    msgbuf_block* cur;
    uint8_t send_area[MSGBUF_SEND_AREA];
    uint8_t recv_area[MSGBUF_RECV_AREA];
    msgbuf_block first; /* describes send_area */
    uint8_t* recv;      /* recv_area, or a heap area for a long answer */
    uint32_t recv_len;
    const uint8_t* second; /* a second message sent behind this one */
    uint32_t second_len;
    struct msgbuf* next;
    struct msgbuf* prev;
    /* 0, or -70017 once a block could not be allocated: the writers have no
       way to stop the caller, so the request writer tests it last. */
    int32_t status;
    /* 1 for a header-only request that the IPC transport must pass as its
       header alone, body length -1; the used lengths stay true. */
    uint8_t hdr_only;
} msgbuf;

void msgbuf_init(msgbuf* buf, uint16_t origin);
/* Ready for a new request; chained blocks stay for reuse. */
void msgbuf_reset(msgbuf* buf);
/* Frees the chained blocks and a heap receive area. */
void msgbuf_free_tail(msgbuf* buf);

ZQ_END_DECLS

#endif
