/* Execution of prepared statements and direct execution of SQL texts, with
   the retry rule of transient server refusals. The public entries are in
   zpi.h. */
#ifndef ZIZ_STATEMENT_ZPI_EXEC_H
#define ZIZ_STATEMENT_ZPI_EXEC_H

#include <stdint.h>

#include "client/zpi_stmt.h"
#include <zizorevu/zpi.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* op is the asynchronous operation code of the caller (0: none). */
zreturn zpi_exec_low(zpi_stmt* stmt, int32_t bulk, int32_t op);
zreturn zpi_exec_inner(zhstmt stmt);
/* svr_index -1 lets the round trip choose the session. */
zreturn zpi_exec_direct_inner(zhstmt stmt, const char* sql, int32_t internal, int32_t svr_index,
                              int32_t op);
zreturn zpi_exec_direct_catalog(zhstmt stmt, szbyte* sql);
zreturn zpi_exec_direct_catalog_async(zhstmt stmt, szbyte* sql, szint4 op);
/* 1, with the last record removed and the counter advanced, when the
   failed execution may be sent again. */
int32_t zpi_can_exec_retry(zpi_stmt* stmt, int32_t* counter);
/* Sends a written execute request and reads its answer, sending it again
   after transient refusals: the answer's result, or -1 with a record. */
int32_t zpi_exec_send_read(zpi_stmt* stmt, msgbuf* buf);
/* The call's result of a finished execution: 1 with records, 101 with
   streamed output waiting. */
int32_t zpi_exec_result(zpi_stmt* stmt, int32_t rc);
/* The literals of sql rewritten into parameters and sent as command 91
   or 93 (svr_index -1 lets the round trip choose the session): the call's
   result, or -2 when the text is better sent as written. Under column
   encryption nothing is sent: 0 leaves the rewritten text and its
   literals in the rewrite state, -2 says that the text stays as written,
   and -1 comes with the record -70104 (or -70017). */
int32_t zpi_exec_c2p_opt(zpi_stmt* stmt, const char* sql, int32_t svr_index, int32_t op);
/* Batches of this form are not served: always ZSQL_ERROR, no record. */
zreturn zpi_exec_add_batch(void);
zreturn zpi_exec_batch(void);

ZQ_END_DECLS

#endif
