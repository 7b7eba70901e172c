/* Execute requests: the EXECUTE header, the description of every
   parameter, and the parameter rows converted from the application's bound
   arrays through the conversion row buffer; the variants that carry SQL
   text (a deferred prepare, a statement whose literals became parameters)
   and the early execution of a batch that grew too large. */
#ifndef ZIZ_STATEMENT_ZPI_EXEC_REQ_H
#define ZIZ_STATEMENT_ZPI_EXEC_REQ_H

#include <stdint.h>

#include "client/msgbuf.h"
#include "client/zpi_stmt.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* EXECUTE header fields. */
#define MSG_EXEC_AUTOCOMMIT 20
#define MSG_EXEC_N_PARAMS 21
#define MSG_EXEC_FWD_ONLY 23
#define MSG_EXEC_N_ROWS 24
#define MSG_EXEC_CURSOR_POS 32
#define MSG_EXEC_MAX_ROWS 40
#define MSG_EXEC_IGN_BP_ERR 49
#define MSG_EXEC_TIMEOUT 52
#define MSG_EXEC_BP_MAX_ERRS 56
#define MSG_EXEC_INTERNAL 60
/* EXEC_DIRECT2 header fields. */
#define MSG_EXEC_D2_FLAGS 20
#define MSG_EXEC_D2_N_PARAMS 21
#define MSG_EXEC_D2_N_ROWS 25
#define MSG_EXEC_D2_CURSOR_POS 29
#define MSG_EXEC_D2_MAX_ROWS 37
#define MSG_EXEC_D2_TIMEOUT 46
#define MSG_EXEC_D2_BP_MAX_ERRS 50

/* Longer values of a LOB parameter leave the row: they go in pieces to a
   statement the server knows. */
#define ZPI_LOB_PARAM_INROW_MAX 16384
/* A message past this many bytes executes the rows written so far. */
#define MSG_EXEC_NEARLY_MAX 0x1F5FFFFFu
/* Parameter markers of a value in a row. */
#define MSG_PARAM_NULL (-2)
#define MSG_PARAM_CURSOR 4
#define MSG_PARAM_LOCATOR (-5)
#define MSG_PARAM_NO_LOB (-6)
/* The locator image behind marker -5: 47 bytes, 43 with the old 8-byte
   row id (protocol below 9); in-row data follows it. */
#define MSG_LOCATOR_IMAGE 47u
#define MSG_LOCATOR_IMAGE_OLD 43u
/* Bytes of one parameter description. */
#define MSG_PARAM_DESC_LEN 13u
/* Row statuses. */
#define ZPI_PARAM_ROW_OK 0
#define ZPI_PARAM_ROW_ERROR 5
#define ZPI_PARAM_ROW_IGNORED 7
/* Results of one row. */
#define ZPI_ROW_FAILED 1
#define ZPI_ROW_NEED_DATA 99

void zpi_set_req_exec_head(msgbuf* msg, zpi_stmt* stmt);
void zpi_set_req_exec_dir2_head(msgbuf* msg, zpi_stmt* stmt);
/* 70000, or a negative code from deriving a type. */
int32_t zpi_fill_param_info_if_necessary(msgbuf* msg, zpi_stmt* stmt);
int32_t zpi_msg_len_nearly_max(msgbuf* msg);
/* One row into the conversion row buffer: 0, 1 (the row failed; *code
   the reason, recorded on the statement), 99, or a negative failure of
   the whole request. */
int32_t zpi_fill_1row_param(zpi_stmt* stmt, msgbuf* msg, uint64_t row, uint16_t first_param,
                            uint16_t plain_idx, uint16_t enc_idx, int64_t row_offset,
                            int32_t* code);
/* One value of one row: 0, 99 (its data comes at execution) or the
   value's failure code. */
int32_t zpi_fill_1row_param_low(zpi_stmt* stmt, msgbuf* msg, zpi_ipd_rec* ipd, zpi_ad_rec* apd,
                                const zpi_desc* app_desc, uint16_t param, uint64_t row,
                                int64_t row_offset);
/* The server type a parameter's value converts to and its C type. */
int32_t zpi_param_type_info(zpi_stmt* stmt, zpi_ipd_rec* ipd, const zpi_ad_rec* apd,
                            zpi_dtype_info* dt, int16_t* ctype);
/* A value (len ZSQL_NULL_DATA for NULL) converted into the row being
   written; long LOB values go out of row. 0 or the failure's code. */
int32_t zpi_fill_param_value(zpi_stmt* stmt, msgbuf* msg, zpi_ipd_rec* ipd, zpi_ad_rec* apd,
                             uint16_t param, const void* data, int64_t len, uint64_t row);
/* The row's value of a LOB already on the server: its head, or an empty
   value (head null) for pieces of command 14. */
void zpi_put_lob_value(zpi_stmt* stmt, const uint8_t* head);
/* Continues a request stopped for data at execution: the rest of row
   from parameter first_param (records plain and enc), then the rows after
   it. As zpi_req_exec. */
int32_t zpi_req_exec_resume(zpi_stmt* stmt, msgbuf* msg, uint64_t row, uint16_t first_param,
                            uint16_t plain, uint16_t enc, int64_t row_offset);
/* Header, descriptions and every row of the bound arrays: 0, 1 (rows
   failed under IGN_BP_ERR), 99 or -1 with records. */
int32_t zpi_req_exec(zpi_stmt* stmt, msgbuf* msg, int64_t row_offset);
/* The deferred prepare's command 91 with the statement's own text. */
int32_t zpi_req_prepare_opt_exec(zpi_stmt* stmt, msgbuf* msg);
/* The literal-rewritten statement: command 91, or 93 from 65,536
   parameters (-70030 on older servers); 0 or -1 with a record. */
int32_t zpi_req_exec_c2p(zpi_stmt* stmt, msgbuf* msg);
/* 1 when parameters are bound but no row is left to send; else 0 with
   the message complete. */
int32_t zpi_req_exec_final(zpi_stmt* stmt, msgbuf* msg);
/* Header and descriptions followed by the complete rows the statement's
   conversion row buffer holds, and the count of its sent rows: 0, 1 when
   no row is there to send, or -1 with a record. */
int32_t zpi_req_add_batch_exec(zpi_stmt* stmt, msgbuf* msg);
/* Executes the rows written so far and renews the message for the rest:
   the answer's result, or -1. */
int32_t zpi_exec_for_put_data(zpi_stmt* stmt, msgbuf* msg);

ZQ_END_DECLS

#endif
