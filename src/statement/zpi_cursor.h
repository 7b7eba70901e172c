/* The cursor of a statement's result set and the storage of the rows the
   server has sent so far, in row-buffer form: the latest answer's body
   copied, and per row its start and the offset and length of every value,
   checked against the body before anything is kept. Rows not in memory
   are asked for with FETCH. */
#ifndef ZIZ_STATEMENT_ZPI_CURSOR_H
#define ZIZ_STATEMENT_ZPI_CURSOR_H

#include <stdint.h>

#include "client/zpi_stmt.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Rows of result form 0. */
typedef struct zpi_rowbuf_rs {
    uint32_t buf_cap;
    uint32_t body_len;
    uint8_t* body;
    uint8_t** rows;          /* one per row held */
    int64_t row_cap;
    uint16_t col_cap;        /* columns the slots were made for */
    int32_t** offsets;       /* per row: one offset per column */
    int32_t** lengths;       /* per row: one length per column, -2 NULL */
} zpi_rowbuf_rs;

/* Rows of result forms 1 and 2: the server's packed batch blocks kept as
   they came (form 1), or unpacked into one batch whose memory comes from
   the result set's pool (form 2). */
typedef struct zpi_bdta_rs {
    struct rt_memobj* pool;  /* made at the first unpack, kept for the result set */
    struct bdta* batch;      /* the rows in memory */
    uint16_t rowid_col;      /* batch column of the rows' ROWIDs; 0xFFFF none */
    int64_t svr_total_rows;  /* as the server reported it; INT64_MAX not yet */
    int64_t rows_received;   /* rows of all answers unpacked so far */
    int64_t latest_rows;     /* rows of the latest answer */
    uint8_t* buf;            /* form 1: the latest answer's body */
    uint32_t buf_cap;
    uint32_t buf_len;
} zpi_bdta_rs;

typedef struct zpi_cursor {
    uint8_t valid;
    int64_t total_rows;      /* INT64_MAX while not known */
    int64_t position;        /* 1-based first row of the row set; -1 before, -2 after */
    int64_t rowset_size;
    int64_t rowset_off;
    int64_t block_first;     /* 0-based first row in memory */
    int64_t block_rows;
    zpi_rowbuf_rs rb;
    struct zpi_lob_rs* lob_rs; /* prefetched LOB values; made at the first lookup */
    zpi_bdta_rs bdta_rs;     /* forms 1 and 2 */
} zpi_cursor;

#define ZPI_CURSOR_BEFORE (-1)
#define ZPI_CURSOR_AFTER (-2)
#define ZPI_CURSOR_UNKNOWN_TOTAL INT64_MAX

void zpi_init_cursor(zpi_cursor* cursor, uint8_t form);
void zpi_deinit_cursor(zpi_cursor* cursor, uint8_t form);
/* Builds the per-row arrays of the body for rows x n_cols: 70000,
   -70017, or -70101 when a row, offset or value leaves the body. */
int32_t zpi_get_rowbuf_rec_arr(struct zpi_con* con, zpi_rowbuf_rs* rb, int64_t rows,
                               uint16_t n_cols);
int32_t zpi_get_fld_offsetarr(uint16_t proto, uint8_t** rows, int64_t n_rows, uint16_t n_cols,
                              uint32_t body_len, const uint8_t* body, int32_t** offsets,
                              int32_t** lengths);
int64_t zpi_row_in_rowbuf(const zpi_cursor* cursor, int64_t row);
/* Sends the FETCH request and answers the buffer holding the answer, which
   the caller reads and releases; null with *rc -1 and a record. */
msgbuf* zpi_fetch_exchange(zpi_stmt* stmt, int64_t position, int64_t count, int32_t* rc);
/* One FETCH exchange: 0, 1, 100 or -1 with a record. */
int32_t zpi_fetch_data(zpi_stmt* stmt, int64_t position, int64_t count, int64_t* rows_out);
/* Row r (0-based) of the result: 0 with the arrays at r and the rows
   available from it, 100 past the end, -1. */
int32_t zpi_get_rec_arr_from_rowbuf(zpi_stmt* stmt, int64_t row, uint8_t*** rows,
                                    int32_t*** offsets, int32_t*** lengths, int64_t* available);
int32_t zpi_get_resultset_row_num(zpi_stmt* stmt, int64_t* total);
int32_t zpi_get_resultset_row_num_from_rowbuf(zpi_stmt* stmt, int64_t* total);
/* The 0-based row of a 12-byte bookmark: 0, 100 when none has it, -1. */
int32_t zpi_pos_bookmark_from_rowbuf(zpi_stmt* stmt, const uint8_t* bookmark, int64_t* row);
/* The 12-byte ROWID of a row (the 8-byte one below protocol 9 widened). */
uint8_t* zpi_get_rowid(struct zpi_con* con, const uint8_t* row, uint8_t* out);

void zpi_set_cursor_total_rows(zpi_cursor* cursor, int64_t total);
int64_t zpi_get_cursor_total_rows(const zpi_cursor* cursor);
int64_t zpi_get_cursor_pos(const zpi_cursor* cursor);
void zpi_set_cursor_rowset_off(zpi_cursor* cursor, int64_t off);
int64_t zpi_get_cursor_rowset_off(const zpi_cursor* cursor);
int64_t zpi_get_cursor_rowset_sz(const zpi_cursor* cursor);
void zpi_set_cursor_valid(zpi_cursor* cursor, uint8_t valid);
uint8_t zpi_get_cursor_valid(const zpi_cursor* cursor);

ZQ_END_DECLS

/* Opens the statement's cursor for a result of n_cols columns in the
   given form, as an answer that opens a result set does: the cursor made
   once, initialised, total rows unknown, the statement's result open on
   server svr. 70000 or -70017. */
int32_t zpi_stmt_open_cursor(zpi_stmt* stmt, uint8_t form, int32_t svr);

#endif
