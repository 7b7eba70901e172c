/* The statement's prepared flags, the resets of closing and of a new
   prepare, the SQL buffer a prepare sizes, the bulk-operation state and
   the bit array of client-encrypted parameter and column numbers. */
#ifndef ZIZ_STATEMENT_ZPI_STMT_STATE_H
#define ZIZ_STATEMENT_ZPI_STMT_STATE_H

#include <stdint.h>

#include "client/zpi_stmt.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

void stmt_init_prepared_flag(zpi_stmt* stmt);
void stmt_set_cur_svr_prepared(zpi_stmt* stmt, int32_t svr_index);
/* 2 prepared on a server, 1 prepared locally only, 0 not prepared. */
int32_t stmt_is_prepared(zpi_stmt* stmt);
void stmt_reset_for_close_prepare_cmn(zpi_stmt* stmt);
void stmt_reset_for_close_cursor(zpi_stmt* stmt);
void stmt_reset_for_prepare_low(zpi_stmt* stmt);
/* Also gives a heap SQL buffer of more than 1,024 characters back. */
void stmt_reset_for_prepare(zpi_stmt* stmt);
void stmt_destory_bulk_op_info(zpi_bulk_op_info* bulk);

/* With ZSQL_ATTR_FE_MODE off every call does nothing and every number
   reads 0. */
int32_t zpi_stmt_init_fe_flag(zpi_stmt* stmt, int32_t count);
void zpi_stmt_set_fe_flag(zpi_stmt* stmt, uint16_t number);
int32_t zpi_stmt_get_fe_flag(zpi_stmt* stmt, uint16_t number);
void zpi_reset_fe_flag(zpi_stmt* stmt);

ZQ_END_DECLS

/* Makes room for an SQL text of n characters: a heap buffer of n x 1.3
   characters (and its terminator) when the present one is smaller; the
   text is not copied. 70000 or -70017. */
int32_t zpi_stmt_reserve_sql(zpi_stmt* stmt, uint32_t n);

#endif
