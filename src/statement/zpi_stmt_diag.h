/* Diagnostics of the statement calls: a client failure or warning as one
   record with row and column -1, in the owning connection's language and
   code page, on a statement or a descriptor. */
#ifndef ZIZ_STATEMENT_ZPI_STMT_DIAG_H
#define ZIZ_STATEMENT_ZPI_STMT_DIAG_H

#include <stdint.h>

#include "client/zpi_stmt.h"

/* Both answer -1, the call's result for the failure. */
int32_t zpi_stmt_add_err(zpi_stmt* stmt, int32_t code);
int32_t zpi_desc_add_err(zpi_desc* desc, int32_t code);

/* The failure of a statement call: -1 with the record for a negative
   code; 70000 and the warnings pass as 0 and 1 (warnings add their record
   too). */
int32_t zpi_stmt_result(zpi_stmt* stmt, int32_t code);

#endif
