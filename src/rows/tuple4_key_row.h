/* Keys from the rows the host holds in memory: tuples of a table or of an
   inner index record, one row of a column batch, field lists of changed
   columns; and back: the inner tuple of a key, the field list of a
   secondary key, and an index tuple pointing into a table tuple. */
#ifndef ZIZ_ROWS_TUPLE4_KEY_ROW_H
#define ZIZ_ROWS_TUPLE4_KEY_ROW_H

#include <stdint.h>

#include "batch/bdta_col.h"
#include "os/mem_obj.h"
#include "rows/tuple4.h"
#include "rows/tuple4_key_nrec.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Bits of an index's flag word that ask for the table number in its
   records (the host may ask through hook slot 22 as well). */
#define SEC_INDEX_FLAG_TABNO 0x0Cu

/* A new key without data over the tuple's nodes, or null. */
tuple4_key* tuple4_key_from_tuple(void* session, rt_memobj* memobj, tuple4* tuple,
                                  const nrec_desc* desc);
void tuple4_key_from_tuple_fast(tuple4* tuple, const nrec_desc* desc, tuple4_key* key);
tuple4_key* tuple4_key_from_inner_tuple(void* session, rt_memobj* memobj, tuple4* inner,
                                        const nrec_desc* desc);
/* An inner tuple sharing the key's nodes: user fields, the table number,
   a new child-pointer node, the ROWID. */
tuple4* tuple4_inner_from_key(void* session, tuple4_key* key, rt_memobj* memobj);
void tuple4_free_inner_from_key(void* session, rt_memobj* memobj, tuple4* inner);

int32_t tuple4_key_sec_from_tuple(void* session, rt_memobj* memobj, tuple4* tuple,
                                  const nrec_desc* index_desc, const sec_index* index,
                                  tuple4_key* key);
void tuple4_key_sec_from_tuple_fast(tuple4* tuple, uint16_t oid_slot, const sec_index* index,
                                    tuple4_key* key, dop_data* tabno_node);
void tuple4_key_sec_from_tuple_fast2(tuple4* tuple, const nrec_desc* table_desc,
                                     const sec_index* index, tuple4_key* key,
                                     dop_data* tabno_node);
int32_t tuple4_key_sec_from_fillinfo(void* session, rt_memobj* memobj, const sec_index* index,
                                     const nrec_desc* index_desc, tuple4_key* key,
                                     const fillinfo* list, uint64_t row_no, int32_t* changed);
/* Cells (row, 0 .. n_keys - 1), the table number after them, the ROWID in
   the last column; -543 for a row or a column the batch does not have. */
int32_t tuple4_key_from_bdta(void* session, rt_memobj* memobj, tuple4_key* key,
                             const nrec_desc* desc, void* unused, bdta* batch, uint32_t row);
/* One entry per column reference, each a copy of its key value. */
fillinfo* tuple4_fillinfo_from_sec_key(void* session, rt_memobj* memobj, tuple4_key* key,
                                       const sec_index* index, const nrec_desc* table_desc);
int32_t tuple4_key_adjust_fbi(void* session, rt_memobj* memobj, tuple4_key* key,
                              const nrec_desc* desc);

/* Points the index tuple's slots at the table tuple's nodes (index
   columns, then the table's key fields, then the table number when the
   index asks for it) and copies the ROWID into its last slot; -543, with
   nothing written, when the index tuple has too few slots or a column is
   not in the table tuple. */
int32_t tuple4_tuple_sec_from_tuple_fast(tuple4* table_tuple, const nrec_desc* desc,
                                         const sec_index* index, tuple4* index_tuple,
                                         dop_data* int_node);

ZQ_END_DECLS

#endif
