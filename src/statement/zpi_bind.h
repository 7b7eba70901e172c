/* Binding of columns and parameters: the workers of the public calls, the
   SQL-type check, the checks before an execution and the server type
   description that a bound parameter is sent with. */
#ifndef ZIZ_STATEMENT_ZPI_BIND_H
#define ZIZ_STATEMENT_ZPI_BIND_H

#include <stdint.h>

#include "client/zpi_stmt.h"
#include <zizorevu/zpi.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

int32_t zpi_bind_col_inner(zhstmt stmt, uint16_t col, int16_t ctype, void* data,
                           int64_t buffer_len, int64_t* len_ind_ptr, int64_t* written_len_ptr);
/* second 1 binds into the second IPD and APD (client-encrypted
   parameters). */
int32_t zpi_bind_param_inner(zhstmt stmt, uint16_t no, int16_t direction, int16_t ctype,
                             int16_t sqltype, uint64_t precision, int16_t scale, void* data,
                             int64_t buffer_len, int64_t* len_ind_ptr, int64_t* written_len_ptr,
                             int32_t second);
/* The same binding without the call's first steps (the diagnostics stay):
   0, or -1 with a record. */
int32_t zpi_bind_param_low(zpi_stmt* stmt, uint16_t no, int16_t direction, int16_t ctype,
                           int16_t sqltype, uint64_t precision, int16_t scale, void* data,
                           int64_t buffer_len, int64_t* len_ind_ptr, int64_t* written_len_ptr,
                           int32_t second);
/* 70000, -70003 or -70049; precision and scale may be adjusted. */
int32_t zpi_is_valid_d_type(struct zpi_con* con, int32_t sqltype, uint64_t* precision,
                            int16_t* scale);
/* 0, or -1 with the first failure recorded on the statement. */
int32_t zpi_check_bind_params(zpi_stmt* stmt);
int32_t zpi_check_bind_params_inner(zpi_stmt* stmt, zpi_desc* ipd, zpi_desc* apd, uint16_t n);
int32_t zpi_bind_params_fix(zpi_ipd_rec* rec);
/* 70000 or -70086. */
int32_t zpi_set_dtype_info(zpi_dtype_info* dtype, const zpi_ad_rec* apd,
                           const zpi_desc_type_info* ipd);

ZQ_END_DECLS

#endif
