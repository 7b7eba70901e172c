/* Statements that a connection runs for itself (built by the statement
   code): the session's read-only switch and the server parameters read
   after a login. */
#ifndef ZIZ_CLIENT_ZPI_CON_SQL_H
#define ZIZ_CLIENT_ZPI_CON_SQL_H

#include <stdint.h>

#include <zizorevu/zpi.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zpi_con;

/* Runs SP_SET_SESSION_READONLY with mode 0 or 1 on a statement of its own:
   the execution's answer; a failure's records are copied to the
   connection. A failed allocation answers with its own result. */
zreturn zpi_con_set_readonly(struct zpi_con* con, int32_t mode);
/* Below protocol 16: reads MPP_INI, MAX_EP_SITES, ZPC_MODE and
   COMPATIBLE_MODE from V$ZQ_INI (defaults 0, 1024, 0, 0) into the
   connection, and below protocol 9 the ROWID layout from the first three.
   Always 0; the connection's records are left as they were. */
int32_t zpi_get_ini_info(struct zpi_con* con);

ZQ_END_DECLS

#endif
