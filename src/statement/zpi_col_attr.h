/* Column count, column description and column attributes of a
   statement's result; the public entries are in zpi.h. */
#ifndef ZIZ_STATEMENT_ZPI_COL_ATTR_H
#define ZIZ_STATEMENT_ZPI_COL_ATTR_H

#include "client/zpi_stmt.h"
#include <zizorevu/zpi.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

zreturn zpi_number_columns_inner(zhstmt stmt, szint2* count);
zreturn zpi_desc_column_inner(zhstmt stmt, szint2 column, szbyte* name, szint2 buf_len,
                              szint2* name_len, szint2* sql_type, ulength* size, szint2* digits,
                              szint2* nullable);
zreturn zpi_col_attr_inner(zhstmt stmt, uzint2 column, uzint2 id, zpointer buf, szint2 buf_len,
                           szint2* length, slength* value);

ZQ_END_DECLS

#endif
