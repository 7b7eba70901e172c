/* The row-error context that every conversion of fetched rows carries:
   where its records go, the row of the row set that index 0 stands for,
   the column, one failure flag per row and the application's row status
   entries from that row on. */
#ifndef ZIZ_STATEMENT_ZPI_ERR_INFO_H
#define ZIZ_STATEMENT_ZPI_ERR_INFO_H

#include <stdint.h>

#include "client/zpi_stmt.h"
#include "convert/cnvt_frame.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Flags for rows rows ready and zeroed: 70000 or -70017. */
int32_t zpi_err_info_alloc(zpi_row_err_info* err, uint64_t rows);
void zpi_err_info_free(zpi_row_err_info* err);
void zpi_init_err_info_phase1(zpi_row_err_info* err, zpi_diag* diag, int32_t lang,
                              int32_t code_page);
/* Before a block of rows of the statement: 70000, or -1 with -70017 on
   the statement. */
int32_t zpi_init_err_info_phase2(zpi_stmt* stmt, zpi_row_err_info* err, uint64_t first_row,
                                 uint64_t rows);
void zpi_init_err_info_phase3(zpi_row_err_info* err, uint16_t column);
void zpi_init_err_info_simple(zpi_row_err_info* err, zpi_diag* diag, uint8_t* flags,
                              uint32_t capacity, int32_t lang, int32_t code_page);

ZQ_END_DECLS

#endif
