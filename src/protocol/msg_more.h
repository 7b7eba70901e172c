/* The MORE-RESULTS exchange, which moves a statement to its next result
   set, and the EXPLAIN answer carrying a plan text; with their
   validators. */
#ifndef ZIZ_PROTOCOL_MSG_MORE_H
#define ZIZ_PROTOCOL_MSG_MORE_H

#include <stdint.h>

#include "client/msgbuf.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zpi_stmt;

/* MORE-RESULTS header field: 1 when the result of a result-set output
   parameter is asked for. */
#define MSG_MORE_VALUE 20
/* The server's answer that no result set follows. */
#define MSG_MORE_NONE 111

/* 0, or -70017. */
int32_t zpi_req_more_result(msgbuf* buf, struct zpi_stmt* stmt, int16_t value);
/* 0, 100 (no more result sets) or -1 with a record. */
int32_t zpi_resp_more_result(struct zpi_stmt* stmt, msgbuf* buf);
/* 0, or -1 with a record. */
int32_t zpi_resp_get_explain(struct zpi_stmt* stmt, msgbuf* buf);
/* 70000 or -70101. */
int32_t zpi_validate_more_result(msgbuf* buf);
int32_t zpi_validate_get_explain(msgbuf* buf);

ZQ_END_DECLS

#endif
