/* The conversion row buffer: parameter rows are converted value by value
   into it before they go into the EXECUTE message. Complete rows lie
   before the row start and can leave for the message at any time; the row
   being converted can be dropped. It grows in four fixed steps only. */
#ifndef ZIZ_STATEMENT_ZPI_ROWBUF_H
#define ZIZ_STATEMENT_ZPI_ROWBUF_H

#include <stdint.h>

#include "client/msgbuf.h"
#include "client/zpi_stmt.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

typedef struct zpi_cnvt_rowbuf {
    uint8_t* data;
    uint32_t capacity;
    uint32_t used;
    uint32_t row_start;
} zpi_cnvt_rowbuf;

#define ZPI_ROWBUF_FIRST 49152u
/* Fewer free bytes than this ask for a flush or growth before a value. */
#define ZPI_ROWBUF_RESERVE 32770u

int32_t zpi_alloc_cnvt_rowbuf(zpi_stmt* stmt);
int32_t zpi_cnvt_rowbuf_nearly_full(const zpi_cnvt_rowbuf* buf);
uint8_t* zpi_get_cnvt_rowbuf(zpi_cnvt_rowbuf* buf, uint32_t* free_bytes);
void zpi_add_cnvt_rowbuf(zpi_cnvt_rowbuf* buf, uint32_t n);
void zpi_set_cnvt_rowbuf_row_off(zpi_cnvt_rowbuf* buf);
void zpi_reset_cnvt_buf_used_bytes(zpi_cnvt_rowbuf* buf);
void zpi_reset_cnvt_rowbuf(zpi_cnvt_rowbuf* buf);
/* 70000, -70060 past the last step, -70017 (the buffer kept). */
int32_t zpi_inc_cnvt_rowbuf(zpi_cnvt_rowbuf* buf);
/* 70000, or the message writer's -70017. */
int32_t zpi_flush_rowbuf(zpi_stmt* stmt, msgbuf* msg);

ZQ_END_DECLS

/* Makes room before a value as the row writers do: flush complete rows
   when the buffer is nearly full, else grow. 70000 or the failure. */
int32_t zpi_cnvt_rowbuf_make_room(zpi_stmt* stmt, msgbuf* msg);

#endif
