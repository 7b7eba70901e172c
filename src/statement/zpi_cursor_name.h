/* Naming a statement's cursor (on both servers of a read-write separated
   connection), reading the name back, counting and describing parameters,
   and cancelling a statement: an idle one only closes its cursor, a busy
   one is cancelled by the server through a second connection. */
#ifndef ZIZ_STATEMENT_ZPI_CURSOR_NAME_H
#define ZIZ_STATEMENT_ZPI_CURSOR_NAME_H

#include <stdint.h>

#include <zizorevu/zpi.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zpi_stmt;

zreturn zpi_set_cursor_name_inner(zhstmt stmt, const char* name, int16_t len);
zreturn zpi_get_cursor_name_inner(zhstmt stmt, char* buf, int16_t buf_len, int16_t* name_len);
zreturn zpi_number_params_inner(zhstmt stmt, uint16_t* count);
zreturn zpi_desc_param_inner(zhstmt stmt, uint16_t number, int16_t* sql_type, uint64_t* size,
                             int16_t* digits, int16_t* nullable);
zreturn zpi_cancel_inner(zhstmt stmt);
/* Runs the server's cancel of the session's operation on a connection of
   its own: 0, or -1 with the failing handle's records on the statement. */
zreturn zpi_cancel_svr_op(struct zpi_stmt* stmt);
/* -70026 for a statement never prepared, the server prepare of one
   prepared only locally (-1 when it fails), else 0. */
int32_t zpi_check_reprepare(struct zpi_stmt* stmt);

ZQ_END_DECLS

#endif
