/* The resend of a header-only request to the other server of a read-write
   separated connection, so that a session setting holds on both servers. */
#ifndef ZIZ_CLIENT_ZPI_RW_SYN_H
#define ZIZ_CLIENT_ZPI_RW_SYN_H

#include <stdint.h>

#include "client/msgbuf.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zpi_con;
struct zpi_diag;

/* *accepted is 1 unless the other server refused the request (its
   records are dropped then, and the call still answers 0); a transport
   failure is recorded on diag and answers -1. */
int32_t zpi_rw_syn_simple_op(struct zpi_con* con, struct zpi_diag* diag, msgbuf* buf,
                             int32_t* accepted);

ZQ_END_DECLS

#endif
