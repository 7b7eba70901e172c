/* Fetching rows of a result into bound columns and closing the result
   set; the public entries are in zpi.h. */
#ifndef ZIZ_STATEMENT_ZPI_FETCH_H
#define ZIZ_STATEMENT_ZPI_FETCH_H

#include <stdint.h>

#include "client/zpi_stmt.h"
#include <zizorevu/zpi.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zpi_fetch_range;

/* The row set of a range into the bound buffers from bound row target on:
   0, 1 (a row failed or warned), 100 (no row), -1, or the row access's
   failure. The batch form has its own filling; this one dispatches. */
int32_t zpi_fill_ard(zpi_stmt* stmt, struct zpi_fetch_range* range, uint64_t target);
int32_t zpi_fill_ard_from_rowbuf(zpi_stmt* stmt, struct zpi_fetch_range* range, uint64_t target);
/* Moves the cursor by an orientation and fills the row set: 0, 1, 100
   or -1 with a record. */
int32_t zpi_fetch_cursor(zpi_stmt* stmt, int16_t orientation, int64_t offset, ulength* rows_fetched);
/* The range of ABSOLUTE n: 0 with it, 100 with the cursor moved before
   or after the rows, or the total row count's failure. */
int32_t zpi_locate_abs(zpi_stmt* stmt, int64_t n, struct zpi_fetch_range* range);
/* The row of a 12-byte bookmark as a row set of rowset_size rows filled
   at bound row index: the filling's result, 100, or -1 (-70061 when no
   row has the bookmark). The ARD's array size is kept. */
int32_t zpi_fetch_bookmark(zpi_stmt* stmt, const uint8_t* bookmark, uint64_t index,
                           uint64_t rowset_size);

/* 0 or the CLOSE_STMT answer's result; -1 with a record. */
int32_t zpi_close_cursor_low(zpi_stmt* stmt);
zreturn zpi_close_cursor_inner(zhstmt stmt);

ZQ_END_DECLS

#endif
