/* Index keys and stored records: keys filled straight from a record
   (an index's own record, the part of an index record behind its leading
   key fields, a table record through a secondary index's column
   references) and a key compared with a record without building a second
   key. Fields are located through the host's record hooks one by one,
   walking on from the previous field where they sit behind varying ones. */
#ifndef ZIZ_ROWS_TUPLE4_KEY_NREC_H
#define ZIZ_ROWS_TUPLE4_KEY_NREC_H

#include <stdint.h>

#include "os/mem_obj.h"
#include "rows/tuple4.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* A secondary index as the key fills read it: its table number and one
   column reference per user key field, in key order (field -14 names the
   object id of an object table). */
typedef struct sec_col_ref {
    uint16_t fld_no;
    struct sec_col_ref* next;
} sec_col_ref;

typedef struct sec_index {
    int32_t tabno;
    sec_col_ref* cols;
    uint32_t flags; /* bits 0x0C: the index's records carry the table number */
} sec_index;

/* Result of a key-against-record comparison before anything is decided. */
#define TUPLE4_KEY_REC_UNDECIDED 3

int32_t tuple4_key_from_nrec_with_space(void* session, rt_memobj* memobj, const uint8_t* rec,
                                        tuple4_key* key, const nrec_desc* desc);
int32_t tuple4_tmp_key_from_nrec(void* session, rt_memobj* memobj, const uint8_t* rec,
                                 const nrec_desc* desc, tuple4_key_fld* flds);
tuple4_key* tuple4_key_from_nrec(void* session, rt_memobj* memobj, const uint8_t* rec,
                                 const nrec_desc* desc);
int32_t tuple4_key_from_sec_nrec(void* session, rt_memobj* memobj, tuple4_key* key,
                                 const uint8_t* rec, const nrec_desc* rec_desc,
                                 const nrec_desc* key_desc);
int32_t tuple4_key_sec_from_nrec(void* session, rt_memobj* memobj, tuple4_key* key,
                                 const uint8_t* rec, const nrec_desc* desc,
                                 const sec_index* index);
int32_t tuple4_key_sec_from_nrec_with_rowid(void* session, rt_memobj* memobj, tuple4_key* key,
                                            const uint8_t* rec, const nrec_desc* desc,
                                            const sec_index* index, uint64_t row_no);

/* 0 with the order in *result (negative: the key first) and the deciding
   user field, or n_keys, in *pos; a failed field read answers its code
   and leaves 3 and 0. */
int32_t tuple4_key_cmp_rec_with_prefix(void* session, rt_memobj* memobj, const uint8_t* rec,
                                       const nrec_desc* desc, tuple4_key* key, uint16_t start,
                                       int32_t tail_only_users, int32_t* result, uint16_t* pos);
int32_t tuple4_key_cmp_rec_with_prefix_fast(void* session, rt_memobj* memobj,
                                            const uint8_t* rec, const nrec_desc* desc,
                                            tuple4_key* key, uint16_t start,
                                            int32_t tail_only_users, int32_t* result,
                                            uint16_t* pos);
int32_t tuple4_key_cmp_with_rec(void* session, rt_memobj* memobj, const uint8_t* rec,
                                const nrec_desc* desc, tuple4_key* key, int32_t* result);

ZQ_END_DECLS

#endif
