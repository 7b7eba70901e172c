/* Fetched LOB values kept outside the row: read piece by piece into
   application buffers (GET DATA), or prefetched for many rows of a block
   in one exchange (GET DATA ARRAY) into the cursor's LOB result set. */
#ifndef ZIZ_STATEMENT_ZPI_LOB_FETCH_H
#define ZIZ_STATEMENT_ZPI_LOB_FETCH_H

#include <stdint.h>

#include "batch/bdta_col.h"
#include "client/zpi_lob_rs.h"
#include "client/zpi_stmt.h"
#include "client/zpi_zone_info.h"
#include "statement/zpi_fill_bdta.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Rows of the row-buffer form, element 0 being row base (0-based). */
typedef struct zpi_lob_block {
    int64_t base;
    int64_t n_rows;
    uint8_t** rows;
    int32_t** offsets;
    int32_t** lengths;
} zpi_lob_block;

/* Makes the cursor's LOB result set once, when the result has LOB
   columns: 0, or -1 with -70017. */
int32_t zpi_create_lob_rs_if_necessary(zpi_stmt* stmt);
/* A prefetch reference from an out-of-row image: 0, or -70101 for an
   image that does not hold its fields. Row, column and CLOB flag are the
   caller's. */
int32_t zpi_get_simple_outrow_lob_info(struct zpi_con* con, const uint8_t* image, uint32_t image_len,
                                       int32_t with_rowid, zpi_lob_ref* ref);
/* One GET DATA ARRAY exchange for n references: 0, or -1 with a record. */
int32_t zpi_fetch_lob_data_low(zpi_stmt* stmt, uint32_t n, const zpi_lob_ref* refs, uint32_t kib);
/* Prefetches from row and column on, within the statement's fetch
   package size: 0, or -1 with a record. */
int32_t zpi_fetch_lob_data(zpi_stmt* stmt, const zpi_lob_block* block, int64_t row, uint16_t column);
/* The prefetched element of row and column, prefetching when it is not
   in the cached range: 0 with *out the element or null (read the value
   alone), or -1 with a record. */
int32_t zpi_get_lob_rs_elmt(zpi_stmt* stmt, const zpi_lob_block* block, int64_t row, uint16_t column,
                            const zpi_lob_rs_elmt** out);
/* One GET DATA piece of at most `piece` bytes into buf (capacity bytes):
   0, or -1 with a record on diag carrying row + 1 and column. */
int32_t lob_get_data(zpi_lob_info* info, zpi_stmt* stmt, struct zpi_con* con, zpi_diag* diag, int64_t row,
                     int32_t column, uint8_t is_clob, uint32_t piece, uint8_t* buf, uint32_t capacity,
                     uint32_t* out_len);
/* The next part of an out-of-row value into buf, read from the server:
   0, 1 (truncated, 70004 recorded), 100 (all delivered before) or -1.
   row is 0-based, -1 for an output parameter. *consumed gets the source
   bytes delivered by this call. */
int32_t zpi_fill_lob_data(zpi_stmt* stmt, int32_t with_rowid, zpi_lob_info* info, int64_t row, int32_t column,
                          int16_t ctype, const zpi_dtype_info* type, zpi_zone_info* zone, const uint8_t* image,
                          uint32_t image_len, void* buf, int64_t buf_len, int64_t* ind, int64_t* oct,
                          int64_t* consumed, int64_t* written);
/* An out-of-row value into an object C type (the handle the buffer
   holds): the whole value read from the server, then converted; lengths
   (8, 8). 0, 1 after a conversion warning, 100 when an earlier call
   delivered it, -1 with a record. */
int32_t zpi_fill_lob_data_to_obj(zpi_stmt* stmt, int32_t with_rowid, zpi_lob_info* info, int64_t row, int32_t column,
                                 int16_t ctype, const zpi_dtype_info* type, zpi_zone_info* zone, const uint8_t* image,
                                 uint32_t image_len, void* buf, int64_t buf_len, int64_t* ind, int64_t* oct,
                                 int64_t* consumed, int64_t* written);
/* The same from a prefetched element, which holds the whole value: 0, 1
   or -1. */
int32_t zpi_fill_lob_data_to_obj_with_local_rs(zpi_stmt* stmt, int32_t with_rowid, const zpi_lob_rs_elmt* elmt,
                                               zpi_lob_info* info, int64_t row, int32_t column, int16_t ctype,
                                               const zpi_dtype_info* type, zpi_zone_info* zone, const uint8_t* image,
                                               uint32_t image_len, void* buf, int64_t buf_len, int64_t* ind,
                                               int64_t* oct, int64_t* written, int64_t* consumed);
/* The same from a prefetched element: 0, 1 or -1. */
int32_t zpi_fill_lob_data_with_local_rs(zpi_stmt* stmt, int32_t with_rowid, const zpi_lob_rs_elmt* elmt,
                                        zpi_lob_info* info, int64_t row, int32_t column, int16_t ctype,
                                        const zpi_dtype_info* type, zpi_zone_info* zone, const uint8_t* image,
                                        uint32_t image_len, void* buf, int64_t buf_len, int64_t* ind,
                                        int64_t* oct, int64_t* written, int64_t* consumed);
/* An out-of-row value of a bound column into its buffer (data, buf_len
   and the length cells of the bound row): prefetched or read from the
   server, the column's LOB information reset before and after. 0, 1 after
   a warning, or a negative row error; its record is written either way.
   msg_row is the 0-based row shown in records, row the result's row. */
int32_t zpi_fill_outrow_lob_col(zpi_stmt* stmt, zpi_ird_rec* ird, zpi_ad_rec* rec, const zpi_lob_block* block,
                                const uint8_t* image, int32_t image_len, void* data, int64_t buf_len, int64_t* ind,
                                int64_t* oct, int64_t* written, uint16_t column, int64_t msg_row, int64_t row);
/* Column batches, lengths alone: the lengths of rows index .. index + n
   - 1 of a LOB batch column as their images carry them (no exchange), a
   NULL without an indicator the row error -70032 and an image without a
   length -70060; rows already failed are passed over. 70000. */
int32_t zpi_fill_outlen_from_dlob(zpi_stmt* stmt, zpi_ird_rec* ird, int32_t with_rowid, const bdta_col* col,
                                  uint32_t index, uint32_t n, const zpi_fill_info* info, zpi_row_err_info* err);
/* Column batches: the LOB values of rows index .. index + n - 1 of a
   batch column into the run's buffers (element i at data + i x buffer
   length, lengths at i), each row's failure or warning marked through
   err; rows already failed are passed over; without a data address the
   lengths alone. 70000. */
int32_t zpi_fill_ard_for_dlob(zpi_stmt* stmt, zpi_ird_rec* ird, zpi_ad_rec* rec, int32_t with_rowid,
                              const bdta_col* col, uint32_t index, uint32_t n, int16_t ctype,
                              const zpi_fill_info* info, zpi_row_err_info* err);
/* The bound locator handles of a run filled from its values; a NULL
   makes a NULL LOB, or without an indicator the row error -70032. 70000. */
int32_t zpi_dtype2cyte_clob_from_dlob(int32_t svr, const zpi_ird_rec* ird, int32_t with_rowid,
                                      const bdta_col* col, uint32_t index, uint32_t n, int16_t ctype,
                                      const zpi_fill_info* info, zpi_row_err_info* err);
/* The LOB information of a result column or parameter, made at first use
   and initialised, else reset when reset is set: null when out of memory. */
zpi_lob_info* zpi_lob_info_ready(zpi_desc_id* id, int32_t reset);

ZQ_END_DECLS

#endif
