/* The PRE-EXECUTE request: the statement's parameter descriptions sent
   ahead of its rows, so that the server can plan an execution (and take
   out-of-row LOB values) before the rows arrive. */
#ifndef ZIZ_STATEMENT_ZPI_PRE_EXEC_H
#define ZIZ_STATEMENT_ZPI_PRE_EXEC_H

#include <stdint.h>

#include "client/msgbuf.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zpi_stmt;

/* Header bytes 20-21 of the request: the parameter count. */
#define MSG_PRE_EXEC_COUNT 20

/* 0, or -1 after a record on the statement when a description cannot be
   written. */
int32_t zpi_req_pre_exec(msgbuf* msg, struct zpi_stmt* stmt);

ZQ_END_DECLS

#endif
