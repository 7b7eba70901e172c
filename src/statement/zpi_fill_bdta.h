/* Filling the application's bound buffers from a result held as a column
   batch: whole runs of one column converted at once with column-wise
   binding, row by row with row-wise binding; lengths alone where no data
   pointer is bound, and bookmarks from the batch's ROWID column. */
#ifndef ZIZ_STATEMENT_ZPI_FILL_BDTA_H
#define ZIZ_STATEMENT_ZPI_FILL_BDTA_H

#include <stdint.h>

#include "batch/bdta_col.h"
#include "client/zpi_stmt.h"
#include "convert/cnvt_frame.h"
#include "scalar/hex_text.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* The target of one column for a run of rows, from the addresses of the
   run's first row; column-wise arrays step by the buffer length (data)
   and by 8 bytes (lengths). */
typedef struct zpi_fill_info {
    void* data;          /* NULL without a data pointer */
    int64_t buf_len;     /* 0 without a data pointer */
    int64_t* ind;
    int64_t* oct_len;
    int64_t* written_len;
} zpi_fill_info;

/* The row set handed to the filling: first row (0-based row of the
   result), rows wanted, rows fetched (written by the filling). */
typedef struct zpi_fetch_range {
    uint64_t first_row;
    uint64_t count;
    uint64_t fetched;
} zpi_fetch_range;

void zpi_set_fill_info(zpi_fill_info* info, void* data, int64_t buf_len, int64_t* ind,
                       int64_t* oct_len, int64_t* written_len);
/* Lengths only, per row of the run: a value gets (fixed_len, 0), a NULL
   indicator -1 or, without an indicator, the row error -70032. 70000. */
int32_t zpi_fill_outlen_from_col(const bdta_col* col, int64_t fixed_len, uint32_t index,
                                 uint32_t n, const zpi_fill_info* info, zpi_row_err_info* err);
/* The same with each string element's full length (blanks included). */
int32_t zpi_fill_outlen_from_colstr(const bdta_col* col, uint32_t index, uint32_t n,
                                    const zpi_fill_info* info, zpi_row_err_info* err);
/* Lengths only by the server type: 70000, or -70008 for a type outside
   the length table. */
int32_t zpi_fill_outlen_from_col_ex(const zpi_dtype_info* type, const bdta_col* col,
                                    uint32_t index, uint32_t n, const zpi_fill_info* info,
                                    zpi_row_err_info* err);
/* A value's length for get data: strings their full length (-1 NULL),
   fixed types the described length, ROWID 16, others 0. */
int64_t zpi_get_nth_len_from_bdta(const zpi_dtype_info* type, const bdta_col* col, uint32_t index);
/* The bookmark addresses of bound row `row`: 0, or -1 with a record
   (-70045 without bookmarks on, -70001 for a buffer below 12 bytes). */
int32_t zpi_get_bookmark_ad_info(zpi_stmt* stmt, uint64_t row, int64_t offset, void** data,
                                 int64_t** ind, int64_t** oct_len, int64_t** written_len);
/* Writes a ROWID as the 12-byte bookmark of bound row `row`: 0 or -1. */
int32_t zpi_fill_bookmark_with_zqrd(zpi_stmt* stmt, zqrd rowid, uint64_t row, int64_t offset);
int32_t zpi_fill_bookmark_with_zqrd_bin(zpi_stmt* stmt, const uint8_t* rowid, uint64_t row,
                                        int64_t offset);
/* The bookmarks of a run: the ROWID of batch row index + i (the zero
   ROWID without a ROWID column) into bound row target + done + i, for
   every row not failed; a failure fails its row. 70000. */
int32_t zpi_fill_bookmark_by_col(zpi_stmt* stmt, const bdta_col* rowid_col, uint32_t index,
                                 uint32_t n, uint64_t target, int64_t offset, uint64_t done,
                                 zpi_row_err_info* err);

ZQ_END_DECLS

/* The 12-byte packed form of a ROWID: u16, u32, 48-bit row number, each
   big-endian. */
void zpi_zqrd_to_bookmark(const zqrd* rowid, uint8_t* out);
/* 1 when batch row `row` of the column holds a value. */
bool zpi_bdta_col_present(const bdta_col* col, uint32_t row);
/* The bookmark of batch row `row` from the ROWID column: the zero ROWID
   without a column or for a NULL. */
void zpi_bdta_row_bookmark(const bdta_col* rowid_col, uint32_t row, uint8_t* out);

/* The row set of a batch-form result into the ARD's buffers: 0, 1, 100
   for no row, -1 with records, or the row access's failure. */
int32_t zpi_fill_ard_from_bdta(zpi_stmt* stmt, zpi_fetch_range* range, uint64_t target);

#endif
