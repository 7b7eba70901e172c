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
/* Gives back the blocks, the batch and its pool. */
void zpi_release_bdta_rs(struct zpi_bdta_rs* rs);

ZQ_END_DECLS

#endif
