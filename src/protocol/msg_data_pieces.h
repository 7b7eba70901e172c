/* Statement side requests of long values: parameter data sent in pieces
   after the execute that asked for it (PUT DATA, and PUT DATA 2 into a LOB
   the server holds), LOB column values read piece by piece (GET DATA) or
   for many rows at once (GET DATA ARRAY), and the naming of a cursor. */
#ifndef ZIZ_PROTOCOL_MSG_DATA_PIECES_H
#define ZIZ_PROTOCOL_MSG_DATA_PIECES_H

#include <stdint.h>

#include "client/msgbuf.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zpi_stmt;
struct zpi_diag;
struct zpi_cnvt_info;
struct zpi_lob_info;
struct zpi_lob_ref;
struct zpi_lob_rs;

/* Header fields. */
#define MSG_PUT_DATA_PARAM 20 /* i16: 0-based parameter number */
#define MSG_GDA_KIB 20        /* u32: KiB of the values asked + 1 */
#define MSG_GDA_COUNT 24      /* u16: entries */
#define MSG_GDA_ANS_COUNT 20  /* i16: values answered */
/* Largest pieces. */
#define MSG_PUT_DATA_PIECE 0x200000u
#define MSG_PUT_DATA2_PIECE 0xA00000u
#define MSG_GET_DATA_PIECE 31616u
/* One GET DATA ARRAY entry, and the LOB image heads of PUT DATA 2. */
#define MSG_GDA_ENTRY 23
#define MSG_LOB_HEAD_LONG 29
#define MSG_LOB_HEAD_SHORT 21
#define MSG_LOB_HEAD_LONG_KIND 4

void zpi_put_data_set_head(msgbuf* buf, int16_t number);
/* 0, or -70017. */
int32_t zpi_req_put_data(msgbuf* buf, struct zpi_stmt* stmt, const uint8_t* data,
                         uint32_t byte_len, uint32_t char_len, int16_t number);
/* head: the image head of the previous answer, 29 bytes when its first
   byte is 4, else 21. 0, or -70017. */
int32_t zpi_req_put_data2(msgbuf* buf, struct zpi_stmt* stmt, const uint8_t* data,
                          uint32_t byte_len, uint32_t char_len, int16_t number,
                          const uint8_t* head);
/* The new image head into head (room for 29 bytes): 0, or -1 with a
   record on diag. */
int32_t zpi_resp_put_data2(struct zpi_diag* diag, msgbuf* buf, const struct zpi_cnvt_info* cnvt,
                           uint8_t* head);
/* 0, or -70017. */
int32_t zpi_req_get_data(msgbuf* buf, const struct zpi_lob_info* info, struct zpi_stmt* stmt,
                         uint8_t is_clob, uint32_t len);
/* The piece into out (capacity bytes), its length in *out_len, the last-piece
   marker and storage ids 4-6 into info: 0, or -1 with a record on diag
   (-70101 for data beyond the message or the capacity). */
int32_t zpi_resp_get_data(struct zpi_diag* diag, struct zpi_lob_info* info, msgbuf* buf,
                          uint8_t* out, uint32_t capacity, uint32_t* out_len,
                          const struct zpi_cnvt_info* cnvt);
/* 0, or -70017. */
int32_t zpi_req_get_data_arr(msgbuf* buf, uint16_t n, const struct zpi_lob_ref* refs,
                             struct zpi_stmt* stmt, uint32_t kib);
/* The answered values into the elements of rs, element i naming the row and
   column of refs[i]: 0, or -1 with a record on the statement (-70101 for
   more values than references or a value beyond the message, -70017). */
int32_t zpi_resp_get_data_arr(msgbuf* buf, struct zpi_stmt* stmt, uint16_t n,
                              const struct zpi_lob_ref* refs, struct zpi_lob_rs* rs);
/* 0, -70017, -70009 or -70037 (the name did not convert; nothing is sent). */
int32_t zpi_req_set_cur_name(msgbuf* buf, struct zpi_stmt* stmt, const char* name, uint32_t len,
                             uint32_t flag);

/* 70000 or -70101. */
int32_t zpi_validate_get_data(msgbuf* buf);
int32_t zpi_validate_get_data_arr(msgbuf* buf);
int32_t zpi_validate_put_data2(msgbuf* buf);

ZQ_END_DECLS

#endif
