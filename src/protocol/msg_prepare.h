/* The PREPARE exchange: the request carrying the SQL text, and the answer
   whose parameter and column descriptions fill the statement's IPD, second
   IPD and IRD; with the readers of one description and of a column list,
   which execute and more-results answers share, and their validators. */
#ifndef ZIZ_PROTOCOL_MSG_PREPARE_H
#define ZIZ_PROTOCOL_MSG_PREPARE_H

#include <stdint.h>

#include "client/msgbuf.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zpi_stmt;
struct zpi_desc_id;
struct zpi_cnvt_info;

/* Request header fields. */
#define MSG_PREP_AUTOCOMMIT 20
#define MSG_PREP_EXEC_TOO 21
#define MSG_PREP_FWD_ONLY 23
#define MSG_PREP_MAX_ROWS 27
#define MSG_PREP_RS_FORM 35
#define MSG_PREP_BDTA_ROWS 36
#define MSG_PREP_TIMEOUT 41
#define MSG_PREP_INTERNAL 45
#define MSG_PREP_SESS_ID 56
/* Answer header fields. */
#define MSG_PREP_ANS_KIND 20
#define MSG_PREP_ANS_PARAMS 22
#define MSG_PREP_ANS_COLS 24
#define MSG_PREP_ANS_TRX 34

/* Longest name of a description. */
#define MSG_DESC_NAME_MAX 128

/* 0, or -1 with a record on the statement (-70017, -70009, -70037). */
int32_t zpi_req_prepare(struct zpi_stmt* stmt, msgbuf* buf, const char* sql, int32_t exec_too);
/* 0, 1 (a warning recorded) or -1 with a record; *trx_state gets the
   answer's transaction state. */
int32_t zpi_resp_prepare_low(struct zpi_stmt* stmt, msgbuf* buf, uint32_t* trx_state);
/* The reader, then the server choice by the transaction state. */
int32_t zpi_resp_prepare(struct zpi_stmt* stmt, msgbuf* buf);
/* One description of avail bytes into rec: its length, or -1 when a name
   is longer than 128 bytes, a part leaves the bytes, or an encryption name
   has no room. */
int32_t zpi_fill_desc_id_common(struct zpi_stmt* stmt, const uint8_t* desc, uint32_t avail,
                                struct zpi_desc_id* rec, const struct zpi_cnvt_info* cnvt,
                                int32_t base_name_flag);
/* count column descriptions within avail bytes into the IRD: 0 with
   *out_len the bytes read, or -1 with a record. */
int32_t zpi_fill_ird_info(struct zpi_stmt* stmt, const uint8_t* desc, uint32_t avail,
                          uint16_t count, uint32_t* out_len);
/* count parameter (column) descriptions within body_len bytes: 70000 with
   *out_len their size, or -70101. */
int32_t zpi_validate_ipd_info(struct zpi_stmt* stmt, const uint8_t* desc, uint16_t count,
                              uint32_t* out_len, uint32_t body_len);
int32_t zpi_validate_ird_info(struct zpi_stmt* stmt, const uint8_t* desc, uint16_t count,
                              uint32_t* out_len, uint32_t body_len);
/* 70000 or -70101. */
int32_t zpi_validate_prepare(msgbuf* buf);

ZQ_END_DECLS

#endif
