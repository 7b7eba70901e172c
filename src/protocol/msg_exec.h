/* The execute answer: what a statement that ran left behind (row count,
   ROWID, print and explain texts, a result set in row-buffer or batch form, the
   partial failures of an array, session changes), read into the statement
   and its connection; and its validator. */
#ifndef ZIZ_PROTOCOL_MSG_EXEC_H
#define ZIZ_PROTOCOL_MSG_EXEC_H

#include <stdint.h>

#include "client/msgbuf.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zpi_stmt;

/* Answer header fields. */
#define MSG_EXEC_ANS_KIND 20
#define MSG_EXEC_ANS_COLS 22
#define MSG_EXEC_ANS_ROWS 24
#define MSG_EXEC_ANS_OUT 32
#define MSG_EXEC_ANS_UPDATABLE 34
#define MSG_EXEC_ANS_N_ROWS 35
#define MSG_EXEC_ANS_PRINT 39
#define MSG_EXEC_ANS_FORM 43
#define MSG_EXEC_ANS_BDTA 44
#define MSG_EXEC_ANS_EXEC_ID 51
#define MSG_EXEC_ANS_ROWS_END 55
#define MSG_EXEC_ANS_FLAGS 59
#define MSG_EXEC_ANS_TRX 60
/* Section flags. */
#define MSG_EXEC_ROW_COUNTS 0x01
#define MSG_EXEC_ROW_VALUES 0x02
#define MSG_EXEC_VALUES_8 0x40
#define MSG_EXEC_VALUES_12 0x80
/* Return codes with a meaning of their own. */
#define MSG_EXEC_PARTIAL 121
#define MSG_EXEC_CURSOR_STMT 107

/* 0, 1 or -1 with records on the statement. */
int16_t zpi_resp_exec(struct zpi_stmt* stmt, msgbuf* buf);
int16_t zpi_resp_exec_low(struct zpi_stmt* stmt, msgbuf* buf, uint32_t* trx_state,
                          int32_t* replay);
/* Opens the cursor for the result of an answer: 0 or -1 with a record. */
int32_t zpi_resp_init_cursor(struct zpi_stmt* stmt, const uint8_t* answer);
/* The result section at *off of an answer of len bytes: descriptions,
   then rows up to rows_end (0: the end). 0 or -1 with a record. */
int32_t zpi_resp_rs_rowbuf(int32_t svr_index, struct zpi_stmt* stmt, const uint8_t* answer,
                           uint32_t len, uint16_t n_cols, int64_t total, uint32_t rows,
                           uint32_t rows_end, uint32_t* off);
/* The partial-failure section of avail bytes: records for its entries;
   0 with *out_len, or -1. */
int32_t zpi_resp_exec_build_idu_warn_diag(struct zpi_stmt* stmt, const uint8_t* section,
                                          uint32_t avail, uint32_t* out_len);
/* 70000 or -70101. */
int32_t zpi_validate_exec(msgbuf* buf);
int32_t zpi_validate_resp_rs_rowbuf(struct zpi_stmt* stmt, const uint8_t* answer, uint32_t len,
                                    uint16_t n_cols, uint32_t rows, uint32_t rows_end,
                                    uint32_t* off, uint32_t body_len);
int32_t zpi_validate_resp_exec_build_idu_warn_diag(const uint8_t* section, uint32_t avail,
                                                   uint32_t* out_len);

ZQ_END_DECLS

#endif
