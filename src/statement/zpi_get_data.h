/* Get data: single columns of the row under the cursor, piece by piece;
   the public entries are in zpi.h. */
#ifndef ZIZ_STATEMENT_ZPI_GET_DATA_H
#define ZIZ_STATEMENT_ZPI_GET_DATA_H

#include <stdint.h>

#include "client/zpi_stmt.h"
#include <zizorevu/zpi.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* The column road: 0, 1, 100 or -1 with a record. wide converts
   character values into UTF-16. */
int32_t zpi_deal_col_get(zpi_stmt* stmt, uint16_t column, int16_t ctype, void* buf, int64_t buf_len,
                         int64_t* ind, int64_t* written, int32_t wide);
/* An output parameter's value of the current output result, from the
   kept output copy, in pieces like a column: 0, 1, 100, or -1 with a
   record (-70045 for a parameter the server returns no value for). */
int32_t zpi_get_output_data_inner(zpi_stmt* stmt, uint16_t param, int16_t ctype, void* buf, int64_t buf_len,
                                  int64_t* ind, int64_t* written, int32_t wide);
int32_t zpi_get_output_data(zpi_stmt* stmt, uint16_t param, int16_t ctype, void* buf, int64_t buf_len, int64_t* ind,
                            int64_t* written);
zreturn zpi_get_data_inner(zhstmt stmt, uint16_t column, int16_t ctype, void* buf, int64_t buf_len,
                           int64_t* ind, int64_t* written, int32_t wide);

ZQ_END_DECLS

#endif
