/* The FETCH exchange in row-buffer form: the request that asks for a block
   of rows (or only the result's total), the answer's reader that hands the
   rows to the statement's cursor, and the answer's validator. */
#ifndef ZIZ_PROTOCOL_MSG_FETCH_H
#define ZIZ_PROTOCOL_MSG_FETCH_H

#include <stdint.h>

#include "client/msgbuf.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zpi_stmt;

/* FETCH header fields. */
#define MSG_FETCH_POS 20
#define MSG_FETCH_COUNT 28
#define MSG_FETCH_PKG 38
#define MSG_FETCH_ANS_TOTAL 20
#define MSG_FETCH_ANS_ROWS 28
/* No more rows. */
#define MSG_FETCH_NO_MORE (-7036)

/* 0, or -70017. */
int32_t zpi_req_fetch(struct zpi_stmt* stmt, int64_t first_row, int64_t count, msgbuf* buf);
/* 0 (or 1 with a warning) with the rows in the cursor; 100 for no more
   rows (the total taken from the answer); -1 with a record. */
int32_t zpi_resp_fetch(struct zpi_stmt* stmt, int64_t first_row, msgbuf* buf, int64_t* rows_out);
/* 70000 or -70101. */
int32_t zpi_validate_fetch(msgbuf* buf);

ZQ_END_DECLS

#endif
