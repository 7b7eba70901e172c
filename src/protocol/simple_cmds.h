/* Header-only requests (logout, statement free, commit, rollback, cursor
   close, liveness probe...), the session isolation request, their answers,
   and the choice of server for the next transaction on a read-write
   separated connection. */
#ifndef ZIZ_PROTOCOL_SIMPLE_CMDS_H
#define ZIZ_PROTOCOL_SIMPLE_CMDS_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

#include "client/msgbuf.h"

ZQ_BEGIN_DECLS

struct zpi_con;
struct zpi_stmt;
struct zpi_diag;
struct zpi_cnvt_info;

/* Header byte of the isolation level of CMD_SET_SESS_ISO. */
#define MSG_SESS_ISO_LEVEL 20

/* 0, or -70017 when the buffer ran out of memory. */
int32_t zpi_req_nsimple(msgbuf* buf, uint16_t code, struct zpi_stmt* stmt);
int32_t zpi_req_sessiso(msgbuf* buf, uint32_t level);
/* 0 for a non-negative return code; -1 with the server's code and text
   recorded on diag. */
int32_t zpi_resp_nsimple(struct zpi_diag* diag, msgbuf* buf, const struct zpi_cnvt_info* cnvt);
/* Failure recorded on the connection (-1, else 0); the server choice is
   updated either way. */
int32_t zpi_resp_commit(struct zpi_con* con, msgbuf* buf);
int32_t zpi_resp_rollback(struct zpi_con* con, msgbuf* buf);
/* 1 when the transaction state says none is open (0 or 32). */
int32_t zpi_trx_is_over(uint32_t state);
void zpi_resp_switch_con_svr(struct zpi_con* con, int32_t svr_index, uint32_t trx_state);

ZQ_END_DECLS

#endif
