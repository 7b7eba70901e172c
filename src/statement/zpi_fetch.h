/* Fetching rows of a result into bound columns and closing the result
   set; the public entries are in zpi.h. */
#ifndef ZIZ_STATEMENT_ZPI_FETCH_H
#define ZIZ_STATEMENT_ZPI_FETCH_H

#include <stdint.h>

#include "client/zpi_stmt.h"
#include <zizorevu/zpi.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* 0 or the CLOSE_STMT answer's result; -1 with a record. */
int32_t zpi_close_cursor_low(zpi_stmt* stmt);
zreturn zpi_close_cursor_inner(zhstmt stmt);

ZQ_END_DECLS

#endif
