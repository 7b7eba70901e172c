/* Changes to an updatable result through the buffers bound to its
   columns: the server has no command for them, so each row becomes an
   INSERT, UPDATE or DELETE of the result's base table, prepared and run
   on a work statement of the same connection. A row whose data comes at
   execution holds the operation until zpi_param_data finishes the row. */
#ifndef ZIZ_STATEMENT_ZPI_BULK_OP_H
#define ZIZ_STATEMENT_ZPI_BULK_OP_H

#include <stdint.h>

#include "client/zpi_stmt.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Addressing of the generated statements, and their kinds. */
#define ZPI_BULK_POSITIONED 1
#define ZPI_BULK_BY_ROWID 2
#define ZPI_BULK_INSERT 1
#define ZPI_BULK_UPDATE 2
#define ZPI_BULK_DELETE 3

zreturn zpi_set_pos_inner(zhstmt stmt, ulength row, uzint2 operation, uzint2 lock_type);
zreturn zpi_bulk_operation_inner(zhstmt stmt, uzint2 operation);
/* Goes on with an insert or update held for data at execution, once its
   row finished with result: 99 when a later row stops again, else the
   operation's result. */
int32_t zpi_resume_exec_bulk_op(zpi_stmt* stmt, int32_t result);
/* The text a row of the operation runs: kind, addressing, the quoted
   base table and the numbers of the result columns taken. */
int32_t zpi_bulk_sql(zpi_stmt* stmt, uint16_t kind, uint16_t mode, const char* schema, const char* table,
                     const uint16_t* cols, uint16_t n_cols, char** out);
/* Rows first .. first + count - 1 inserted, updated or deleted through a
   work statement of their own, addressed by mode, in the base table
   schema.table; affected starts as the rows counted affected. The call's
   result, or 99 when a row waits for data at execution. */
int32_t zpi_bulk_insert(zpi_stmt* stmt, uint16_t mode, const char* schema, const char* table, uint64_t first,
                        uint64_t count, int64_t affected);
int32_t zpi_bulk_update(zpi_stmt* stmt, uint16_t mode, const char* schema, const char* table, uint64_t first,
                        uint64_t count, int64_t affected);
int32_t zpi_bulk_delete(zpi_stmt* stmt, uint16_t mode, const char* schema, const char* table, uint64_t first,
                        uint64_t count, int64_t affected);
/* The per-row workers on a given work statement, carrying the counts and
   the error flag of rows done before. */
int32_t zpi_bulk_insert_low(zpi_stmt* stmt, zpi_stmt* work, uint16_t mode, const char* schema, const char* table,
                            uint64_t first, uint64_t count, int64_t affected, uint64_t processed, uint8_t error);
int32_t zpi_bulk_update_low(zpi_stmt* stmt, zpi_stmt* work, uint16_t mode, const char* schema, const char* table,
                            uint64_t first, uint64_t count, int64_t affected, uint64_t processed, uint8_t error);
/* The work statement's parameters (its current APD): row r of the ARD's
   columns cols[0 .. n_cols - 1], then, for rows addressed by ROWID, the
   row's bookmark. */
void zpi_copy_desc_for_bulk_op(const zpi_desc* ard, uint16_t mode, uint16_t kind, struct zpi_con* con, zpi_desc* apd,
                               const uint16_t* cols, uint16_t n_cols, uint64_t r);
char* zpi_get_cur_name_ptr(zpi_stmt* stmt);

ZQ_END_DECLS

#endif
