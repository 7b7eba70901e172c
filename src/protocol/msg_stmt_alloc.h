/* The statement allocation exchange: the request that asks a server for a
   new server statement, and the answer readers for the first server and for
   the second server of a read-write separated connection. */
#ifndef ZIZ_PROTOCOL_MSG_STMT_ALLOC_H
#define ZIZ_PROTOCOL_MSG_STMT_ALLOC_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

#include "client/msgbuf.h"

ZQ_BEGIN_DECLS

struct zpi_stmt;

/* Bytes of the error-text buffer that zpi_resp_alloc_stmt fills. */
#define MSG_ALLOC_STMT_TEXT_SIZE 4096

/* Header byte of the request (always 1) and of the answer's base-name
   flag. */
#define MSG_ALLOC_STMT_FLAG 20

int32_t zpi_req_alloc_stmt(msgbuf* buf);
/* 70000 with the statement's id on the buffer's server stored; a negative
   answer code is returned with the server's text in text (4096 bytes). */
int32_t zpi_resp_alloc_stmt(struct zpi_stmt* stmt, msgbuf* buf, char* text);
/* The same for the other server; failures are recorded on the connection
   and answer -1. */
int32_t zpi_resp_alloc_stmt_for_rwseparate(struct zpi_stmt* stmt, msgbuf* buf);

ZQ_END_DECLS

#endif
