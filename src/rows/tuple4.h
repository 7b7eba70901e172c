/* The host's in-memory row forms as the batch writers read them: the
   record descriptor with its field entries and key fields, the tuple (one
   value node per field, user fields first, pseudo fields last) and the key
   over a tuple. The host fills them; these are their layouts only. */
#ifndef ZIZ_ROWS_TUPLE4_H
#define ZIZ_ROWS_TUPLE4_H

#include <stdint.h>

#include "types/dop_data.h"
#include "types/ntype.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

typedef struct nrec_fld {
    uint16_t rec_off;
    uint16_t rec_pos;
    uint8_t encrypted;
    uint8_t outtext_ok;
    void* cipher;
    ntype type;
    uint16_t dflt_len;
    const uint8_t* dflt_val;
    uint64_t node_off;
    uint8_t compressed; /* values take the column's compact forms */
} nrec_fld;

/* A key field: the byte-order letter and the field's number in the table. */
typedef struct nrec_key {
    uint16_t order;
    uint16_t fld_no;
} nrec_key;

typedef struct nrec_desc {
    uint16_t n_flds;
    uint16_t n_napp;
    nrec_fld* flds;
    uint16_t* pos_fld;
    uint16_t n_keys;
    nrec_key* keys;
    uint16_t max_rec_len;
    uint8_t ext_rec;
    uint8_t inner_rec;
    uint8_t rowid_by_host;
    uint8_t has_ext_val;
    uint8_t null_vblock;
    uint8_t has_tail_val;
    uint32_t node_bytes;
    uint32_t key_node_size;
    uint32_t key_not_null;
    uint32_t using_outtext;
    uint32_t has_cyt_manual;
    uint32_t clear_mark;
    uint32_t tabno;
    uint32_t has_tabno_rec;
    uint8_t is_objtab;
    uint8_t oid_not_stored;
    uint64_t space_size;
    uint64_t ptrs_off;
    uint64_t ptrs2_off;
    uint8_t* str_flags;
} nrec_desc;

/* The last two slots are the row-version node (its first 64-bit word the
   transaction id of plain records, its second that of extended ones) and
   the ROWID node. */
typedef struct tuple4 {
    uint32_t own_data;
    uint16_t n_flds;
    dop_data** flds;
    dop_data** flds2;
    void* cyt_flds;
} tuple4;

/* The comparators of the data engine: -1, 0 or 1 (the not-null string
   orders 2 when a value is null). */
typedef int32_t (*tuple4_key_cmp_fun)(void* session, const dop_data* a, const dop_data* b,
                                      uint16_t flags);

typedef struct tuple4_key_fld {
    dop_data* data;
    tuple4_key_cmp_fun cmp;
} tuple4_key_fld;

typedef struct tuple4_key {
    uint8_t own_data;
    uint8_t blank_diff;
    uint8_t has_tabno;
    uint16_t n_flds;
    uint8_t* marks;
    tuple4_key_fld* key_vals;
    tuple4_key_fld* tmp_vals;
} tuple4_key;

/* A chosen subset of a descriptor's fields, user and pseudo fields by
   number, with one value node each. */
typedef struct fillinfo {
    uint16_t n_flds;
    uint8_t borrowed; /* fld_nos is the caller's array */
    uint16_t* fld_nos;
    uint8_t* marks; /* 0, 1 short string-like, 2 long string-like */
    dop_data** flds;
    dop_data** flds2;
    dop_data** cyt_flds;
    uint32_t get_tabno;
    int32_t tabno;
} fillinfo;

ZQ_END_DECLS

#endif
