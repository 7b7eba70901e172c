/* The cursor's rows in result forms 1 and 2, and the FETCH answers that
   bring them: packed batch blocks kept as they came, or unpacked into the
   cursor's batch block after block, the blocks' lengths checked against
   the answer's body. */
#ifndef ZIZ_STATEMENT_ZPI_CURSOR_BDTA_H
#define ZIZ_STATEMENT_ZPI_CURSOR_BDTA_H

#include <stdint.h>

#include "client/msgbuf.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zpi_stmt;
struct zpi_bdta_rs;

/* Pages of the cursor's batch pool. */
#define ZPI_BDTA_POOL_PAGE 65536
/* Headroom of the form-1 block buffer. */
#define ZPI_BDTA_BUF_EXTRA 1024

/* 0 with the rows in the cursor; 100 for no more rows; -1 with a record. */
int32_t zpi_resp_fetch_bdta(struct zpi_stmt* stmt, msgbuf* buf);
/* Unpacks a body of blocks into the cursor's batch: 0, or -1 with a record
   (-70101 for lengths that do not add up, -70001 when the first block
   makes no batch, -70017, or a block reader's code). */
int32_t zpi_resp_rs_bdta_data(struct zpi_stmt* stmt, int64_t total_rows, uint32_t rows,
                              const uint8_t* blocks, uint32_t length);
/* A buffer of size + 1,024 bytes in place of *buffer: 70000 or -70017. */
int32_t zpi_realloc_bdta_rs_buf(uint8_t** buffer, uint32_t* capacity, uint32_t size);
/* Everything empty, no ROWID column, the server's total not known. */
void zpi_init_bdta_rs(struct zpi_bdta_rs* rs);
/* Gives back the batch, its pool and the kept blocks. */
void zpi_destroy_bdta_rs(struct zpi_bdta_rs* rs);
/* Gives back only the kept blocks (form 1). */
void zpi_destroy_bdta_fldr(struct zpi_bdta_rs* rs);
/* One FETCH exchange in batch form: 0, 1, 100 or -1 with a record. */
int32_t zpi_fetch_bdta_data(struct zpi_stmt* stmt, int64_t position, int64_t count);
/* Row r (0-based; INT64_MAX asks for the total) of a batch-form result:
   0 with its index in the batch and the rows available from it (at most
   wanted when wanted is above 0), 100 past the rows, or the fetch's
   failure. */
int32_t zpi_get_rs_bdta_by_row_pos(struct zpi_stmt* stmt, int64_t row, int64_t wanted,
                                   int64_t* available, int64_t* index);
/* The 0-based row of a 12-byte bookmark: 0, 100 when no row has it
   (always without a ROWID column), -1. */
int32_t zpi_pos_bookmark_from_bdta(struct zpi_stmt* stmt, const uint8_t* bookmark, int64_t* row);

ZQ_END_DECLS

struct bdta_col;
/* The batch column of the rows' ROWIDs: the one the answer named when it
   exists and holds ROWIDs, else NULL. */
const struct bdta_col* zpi_bdta_rowid_col(const struct zpi_bdta_rs* rs);

#endif
