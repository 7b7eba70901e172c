/* Data at execution: a parameter whose length asks for it stops the
   EXECUTE request being written; the application names the parameter with
   zpi_param_data, hands its value over in pieces with zpi_put_data, and the
   next zpi_param_data appends the value and continues the request. Long
   LOB values go to the server ahead of the row (PUT DATA, PUT DATA 2), and
   the row carries an empty value or the LOB's head. */
#ifndef ZIZ_STATEMENT_ZPI_DYN_DATA_H
#define ZIZ_STATEMENT_ZPI_DYN_DATA_H

#include <stdint.h>

#include "client/msgbuf.h"
#include "client/zpi_stmt.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Bytes a value collects in the state's own buffer; the buffer has 128
   more. */
#define ZPI_DYN_DATA_MAX 10485760u
#define ZPI_DYN_DATA_AREA (ZPI_DYN_DATA_MAX + 128u)
#define ZPI_LOB_HEAD_LEN 29
/* Length mark of a value that carries a LOB head. */
#define ZPI_LOB_HEAD_MARK 0xFFF9u

typedef struct zpi_dyn_info {
    uint8_t active;
    uint8_t await_query;                 /* zpi_param_data may name the next */
    uint8_t data_put;
    uint8_t is_null;
    uint8_t on_svr;                      /* the LOB's pieces go to the server */
    uint64_t reserved;
    int64_t byte_offset;                 /* added to the bind offset of every value */
    int64_t row;
    int64_t base_row;                    /* the bulk operation's row offset */
    uint16_t param;                      /* 1-based */
    uint8_t failed;
    msgbuf* msg;                         /* the EXECUTE message being built */
    uint8_t* data;
    uint32_t data_len;
    uint8_t lob_head[ZPI_LOB_HEAD_LEN];
    uint16_t plain_rec;
    uint16_t enc_rec;
} zpi_dyn_info;

int32_t zpi_create_stmt_dyn_info(zpi_stmt* stmt);
void zpi_init_dyn_info(zpi_dyn_info* dyn);
void zpi_reset_dyn_info(zpi_stmt* stmt);
void zpi_destroy_stmt_dyn_info(zpi_stmt* stmt);
void zpi_reset_dyn_data_buf(zpi_dyn_info* dyn);
void zpi_mk_blob_head(uint8_t* head);

/* The row writer met parameter param (records plain_rec / enc_rec, the
   one it uses among them) of row: the state waits for zpi_param_data.
   70000, or -70017. */
int32_t zpi_dyn_stop(zpi_stmt* stmt, msgbuf* msg, uint16_t param, uint16_t plain_rec,
                     uint16_t enc_rec, int64_t row, int64_t byte_offset);

zreturn zpi_param_data_inner(zhstmt stmt, zpointer* value);
zreturn zpi_put_data_inner(zhstmt stmt, zpointer data, slength length);

/* Server-form LOB bytes in pieces of command 14 (2 MiB) or 26 (10 MiB,
   into head). svr_index -1 and svr null take the server of the first
   exchange and keep it for the rest; records go on stmt. 0, or -1. */
int32_t zpi_put_lob_data(int32_t* svr_index, struct zpi_con_svr** svr, uint64_t* login_gen,
                         zpi_stmt* stmt, const uint8_t* bytes, uint64_t len, uint16_t param,
                         int32_t dtype);
int32_t zpi_put_lob_data2(int32_t* svr_index, struct zpi_con_svr** svr, uint64_t* login_gen,
                          zpi_stmt* stmt, const uint8_t* bytes, uint64_t len, uint16_t param,
                          int32_t dtype, uint8_t* head);
/* Application LOB bytes in the server's form, in a buffer of the
   client's memory (*out, *out_len) that the caller frees; no buffer for
   none. 70000, or the converter's code or -70017. */
int32_t zpi_cnvt_lob_data(const void* bytes, uint64_t size, int16_t ctype, uint8_t** out,
                          uint64_t* out_len, const zpi_dtype_info* dt, const zpi_zone_info* zone);
/* The collected bytes of the waiting LOB parameter and a new piece to
   the server of stmt's execution (records go on stmt); a character cut at
   the piece's end waits in the buffer for the next piece. 0, or -1. */
int32_t zpi_put_lob_data_to_svr(zpi_stmt* stmt, zpi_dyn_info* dyn, int16_t ctype,
                                const zpi_dtype_info* dt, const zpi_zone_info* zone,
                                const uint8_t* piece, uint64_t len);
/* Command 90 for the statement: its server fixed into msg. 0, or -1. */
int32_t zpi_generate_pln(zpi_stmt* stmt, msgbuf* msg);
/* Command 57 to the server that holds the statement's temporary LOBs. */
int32_t zpi_clear_svr_blob(zpi_stmt* stmt, int32_t svr_index, struct zpi_con_svr* svr);
/* A LOB parameter value longer than 16,384 bytes met while writing a
   row, sent out of row; what the row carries written at out (room
   bytes), its length in *out_len. 0, or the failure's code. */
int32_t zpi_bind_lob_inrow_to_out(zpi_stmt* stmt, msgbuf* msg, int16_t ctype,
                                  const zpi_dtype_info* dt, const zpi_zone_info* zone,
                                  const void* bytes, uint64_t size, uint16_t param,
                                  uint8_t* out, uint32_t room, uint32_t* out_len);

ZQ_END_DECLS

#endif
