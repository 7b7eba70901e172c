/* The column batch as the client reads it: the column slot, its column
   data with one state byte per row, and the string entries of string
   columns. Types only; the batch operations live with the server's engine. */
#ifndef ZIZ_BATCH_BDTA_COL_H
#define ZIZ_BATCH_BDTA_COL_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* State byte of a row: null when the byte with bit 3 cleared is 0; only
   BDTA_STATE_VALUE counts as present. */
#define BDTA_STATE_NULL 0
#define BDTA_STATE_VALUE 1

/* Element of a string column (CHAR, VARCHAR2, VARCHAR, BFILE, BINARY,
   VARBINARY, CLOB): the trailing blanks of text belong to the value but
   are not held, so the full length is len + blanks. */
typedef struct colstr {
    uint32_t len;
    uint32_t blanks;
    const uint8_t* data;
} colstr;

struct coldata_funs;

typedef struct coldata {
    const struct coldata_funs* funs; /* the storage class; NULL for none */
    uint32_t capacity;
    uint32_t str_used;
    uint32_t str_size;
    uint32_t str_freed;
    uint32_t str_start;
    uint8_t* states; /* capacity bytes, right after the header */
    void* values;    /* capacity elements of the class's width */
    uint8_t recreated;
} coldata;

typedef struct bdta_col {
    uint32_t all_present; /* non-zero: no row of the column is null */
    uint32_t attached;
    uint16_t* selector;   /* logical row -> physical row, or NULL */
    coldata* data;
} bdta_col;

ZQ_END_DECLS

#endif
