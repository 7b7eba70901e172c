/* The host's secondary-index object as the key and tuple code reads it:
   the index's table number, its flag word and its column references, one
   per user key field in key order. */
#ifndef ZIZ_ROWS_TUPLE4_SEC_INDEX_H
#define ZIZ_ROWS_TUPLE4_SEC_INDEX_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Bits of the index's flag word that ask for the table number in its
   records (the host may ask through hook slot 22 as well). */
#define SEC_INDEX_FLAG_TABNO 0x0Cu

typedef struct sec_col_ref {
    uint16_t fld_no; /* the table column, or TUPLE4_FLD_OID */
    struct sec_col_ref* next;
} sec_col_ref;

typedef struct sec_index {
    int32_t tabno;
    uint32_t flags;
    sec_col_ref* cols;
} sec_index;

ZQ_END_DECLS

#endif
