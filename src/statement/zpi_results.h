/* Further results of a statement: the next result set and the plan text;
   the public entries are in zpi.h. */
#ifndef ZIZ_STATEMENT_ZPI_RESULTS_H
#define ZIZ_STATEMENT_ZPI_RESULTS_H

#include <stdint.h>

#include "client/zpi_stmt.h"
#include <zizorevu/zpi.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* flag 1 when the result of a result-set output parameter is asked for:
   0, 100 when no result set follows, -1 or -2. */
zreturn zpi_more_results_low(zpi_stmt* stmt, int32_t flag);
zreturn zpi_get_explain_inner(zhstmt stmt);
zreturn zpi_row_count_inner(zhstmt stmt, szint8* rows);

ZQ_END_DECLS

#endif
