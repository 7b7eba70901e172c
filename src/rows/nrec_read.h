/* Reading stored records: the length word, each field's state and bytes
   found by walking the record (or by its fixed offset), later-added fields
   with their headers, absent trailing fields as their defaults, the trailer
   of either format and the tail of inner records. Records come from pages
   that may be damaged: nothing is read outside the record or the room the
   caller holds, and a frame that does not add up is refused. */
#ifndef ZIZ_ROWS_NREC_READ_H
#define ZIZ_ROWS_NREC_READ_H

#include <stdint.h>

#include "rows/tuple4.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* A record whose frame does not fit its length or its descriptor. */
#define NREC_ERR_BAD_REC (-6109)
/* A field's stored size that the cipher cannot give. */
#define NREC_ERR_CIPHER_SIZE (-6153)
#define NREC_NO_DEFAULT 0xFFFE
#define NREC_NO_OFFSET 0xFFFF
/* Row information of an object table: a LOB field with data outside. */
#define NREC_ROWINFO_LEN 21

/* One field as the record holds it. data is null for NULL; a value taken
   from the field's default points at the default and has off 0. */
typedef struct nrec_fld_view {
    const uint8_t* data;
    uint32_t len;
    uint32_t state; /* NREC_CTL_INROW, NREC_CTL_OUTTEXT or NREC_CTL_NULL */
    uint32_t off;   /* of the value bytes in the record */
    uint8_t from_dflt;
    uint8_t pad[3];
} nrec_fld_view;

/* The version block: one byte, a 31-bit number and a 16-bit number. */
typedef struct nrec_vblock {
    uint8_t head;
    uint8_t pad;
    uint16_t seq;
    uint32_t num;
} nrec_vblock;

typedef struct nrec_trailer {
    uint32_t len;      /* bytes after the last field */
    uint8_t has_vblock;
    uint8_t has_row_no;
    uint8_t pad[2];
    uint64_t trxid;
    uint64_t row_no;
    uint64_t ext_val;  /* extended format with has_ext_val */
    uint64_t tail_val; /* plain format with has_tail_val */
    nrec_vblock vblock;
    const uint8_t* oid;      /* 16 bytes, object tables unless not stored */
    const uint8_t* row_info; /* NREC_ROWINFO_LEN bytes, object tables */
} nrec_trailer;

/* The tail of an inner record. */
typedef struct nrec_inner_tail {
    uint32_t tabno;
    uint8_t has_tabno;
    uint8_t pad[3];
    const uint8_t* child; /* 6 bytes: the child pointer */
    uint64_t row_no;
} nrec_inner_tail;

/* Bytes a field takes in the base part for a fixed-width type (the
   cipher's column size when enciphered, NULL too), 0 for a varying type,
   or -6153 when the cipher gives no size. */
int32_t nrec_fld_stored_width(const nrec_fld* fld);

/* Trailer bytes of the descriptor's format (an object table's row
   information counted at NREC_ROWINFO_LEN). */
uint32_t nrec_trailer_len(const nrec_desc* desc);

/* The record's length from its first bytes, checked against the room the
   caller holds, the header and the trailer: L, or -6109. */
int32_t nrec_read_len(const uint8_t* rec, uint32_t room, const nrec_desc* desc);

int32_t nrec_read_trailer(const uint8_t* rec, uint32_t room, const nrec_desc* desc,
                          nrec_trailer* out);

/* Field fld_no of a record. */
int32_t nrec_read_fld(const uint8_t* rec, uint32_t room, const nrec_desc* desc, uint16_t fld_no,
                      nrec_fld_view* out);
/* Every field in one walk: views[i] for field i, n_flds entries. */
int32_t nrec_read_flds(const uint8_t* rec, uint32_t room, const nrec_desc* desc,
                       nrec_fld_view* views);

/* An inner record: views[p] for the key at position p (n_keys entries),
   and its tail. */
int32_t nrec_inner_read(const uint8_t* rec, uint32_t room, const nrec_desc* desc,
                        nrec_fld_view* views, nrec_inner_tail* tail);

ZQ_END_DECLS

#endif
