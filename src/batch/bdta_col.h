/* The column batch: the batch header, the column slot, its column data
   with one state byte per row, the string entries of string columns and
   the row of per-class operations that every column data points at. The
   client reads these arrays directly; the operations are in bdta3*.h. */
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
struct rt_memobj;
struct dop_data;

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

/* The batch: header, type array and slots in one allocation. */
typedef struct bdta {
    uint32_t reserved;  /* grows with the rows appended from blocks */
    uint16_t n_cols;
    uint32_t n_rows;
    uint16_t* types;    /* n_cols type codes, right after the header */
    bdta_col* cols;     /* n_cols slots, after the types */
} bdta;

/* The operations of a storage class. Get and pointer read a logical row
   (through the selector), set writes a physical row, copy reads logical
   source rows and writes physical destination rows. */
typedef int32_t (*coldata_get_fun)(void* session, struct rt_memobj* memobj, bdta_col* col,
                                   uint32_t row, struct dop_data* node);
typedef int32_t (*coldata_set_fun)(void* session, struct rt_memobj* memobj, bdta_col* col,
                                   uint32_t row, struct dop_data* node);
typedef int32_t (*coldata_cpy_fun)(void* session, struct rt_memobj* memobj, bdta_col* src,
                                   uint32_t first, bdta_col* dst, uint32_t dst_row,
                                   const uint32_t* rows, uint32_t count);
typedef void* (*coldata_ptr_fun)(bdta_col* col, uint32_t row);

typedef struct coldata_funs {
    coldata_get_fun get;
    coldata_set_fun set;
    coldata_cpy_fun cpy;
    coldata_ptr_fun ptr;
    uint64_t step_len; /* element size */
} coldata_funs;

ZQ_END_DECLS

#endif
