/* Prepare: the statement's copy of its SQL text with configured keywords
   quoted, the quote replacement, the local description of a deferred
   prepare, the server prepare, and the choice of the server that executes
   a prepared statement. */
#ifndef ZIZ_STATEMENT_ZPI_PREPARE_H
#define ZIZ_STATEMENT_ZPI_PREPARE_H

#include <stdint.h>

#include <zizorevu/zpi.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zpi_stmt;
struct msgbuf;

zreturn zpi_prepare_inner(zhstmt stmt, const char* sql, int32_t defer_allowed);
/* 70000, or a negative client code (no record). */
int32_t zpi_stmt_cache_sql(struct zpi_stmt* stmt, const char* sql);
/* 0, or -1 with a record. */
int32_t zpi_sql_quote_replace(struct zpi_stmt* stmt, const char* sql);
/* 70000, or a negative client code (no record). */
int32_t zpi_get_param_nums_by_parse(struct zpi_stmt* stmt, const char* sql);
/* 0 with the server index, or -1 with a record. */
int32_t stmt_prepare_if_necessary(struct zpi_stmt* stmt, int32_t* svr_index);
/* A server prepare of the stored text: the answer's result, or -1. */
int32_t zpi_prepare_for_exec(struct zpi_stmt* stmt, int32_t svr_index);
/* Prepares on the server the text of a statement prepared only locally,
   without resetting it first: the answer's result, or -1 with a record;
   -2 for an invalid handle. */
int32_t zpi_reprepare(struct zpi_stmt* stmt);
/* Before the execution of a statement prepared only locally: prepares it
   on the server when the bound parameters need that (fewer bound than
   counted, an output, a class, or a LOB value at execution or longer than
   16,384 bytes in a row that is not ignored). 0 when nothing was needed,
   1 after a server prepare, -1 with a record when that failed. */
int32_t zpi_check_whether_to_reprepare(struct zpi_stmt* stmt);
/* Before an EXECUTE2 goes to a session where its statement is not
   prepared: prepares it there. 70000 for any other message; else the
   exchange's result, or the code of the statement's first record. */
int32_t zpi_msg_reprepare_if_necessary(struct msgbuf* msg);

ZQ_END_DECLS

#endif
