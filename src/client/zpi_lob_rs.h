/* The LOB result set of a cursor: the result's LOB columns, the range of
   rows and columns whose values were prefetched in one exchange, and the
   prefetched values themselves. The exchange's reader fills the elements;
   the fetch road looks them up. */
#ifndef ZIZ_CLIENT_ZPI_LOB_RS_H
#define ZIZ_CLIENT_ZPI_LOB_RS_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* One prefetched value. */
typedef struct zpi_lob_rs_elmt {
    int64_t row;       /* -1 when empty */
    uint16_t column;   /* 1-based; 0xFFFF when empty */
    uint32_t data_len;
    uint8_t* data;     /* owned */
} zpi_lob_rs_elmt;

typedef struct zpi_lob_rs {
    uint16_t* cols;    /* 1-based LOB column numbers, ascending; owned */
    uint16_t n_cols;
    int64_t first_row; /* -1: nothing cached */
    uint16_t first_pos;
    int64_t last_row;
    uint16_t end_pos;
    zpi_lob_rs_elmt* elmts; /* owned */
    uint32_t n_elmts;
} zpi_lob_rs;

/* A LOB value to prefetch, taken from its image in a row: built in memory
   and sent, never stored. */
typedef struct zpi_lob_ref {
    int64_t row;        /* 0-based in the result */
    uint16_t column;    /* 1-based */
    uint8_t is_clob;
    int32_t table_id;
    int16_t column_id;
    int64_t lob_id;
    int64_t length;     /* -1 when the image does not carry it */
    uint16_t head_addr_file;
    uint16_t head_addr_page_hi;
    uint32_t head_addr_page;
} zpi_lob_ref;

/* Empty: no columns, nothing cached, no elements. */
void zpi_init_lob_rs(zpi_lob_rs* rs);
/* Replaces the elements by count empty ones: 70000, or -70017 with none. */
int32_t zpi_create_lob_rs_elmts(zpi_lob_rs* rs, uint32_t count);
/* Frees every element's data and the array. */
void zpi_free_lob_rs_elmts(zpi_lob_rs* rs);
/* Nothing cached any more: range back to -1 and 0xFFFF, elements freed. */
void zpi_clear_lob_rs_data(zpi_lob_rs* rs);
/* Frees the column list, the elements and the record itself. */
void zpi_free_lob_rs(zpi_lob_rs* rs);
/* Position of a 1-based column in the list, or 0xFFFF. */
uint16_t zpi_colidx_in_lob_rs(const zpi_lob_rs* rs, uint16_t column);
/* Whether the value of row (0-based) and column lies in the cached range:
   from the column at the first position of the first row up to, not
   including, the column at the end position of the last row. */
int32_t zpi_lob_in_cache(const zpi_lob_rs* rs, int64_t row, uint16_t column);

ZQ_END_DECLS

#endif
