/* Batches laid out for a table's fields or a key (user columns, then the
   pseudo columns of transaction id, ROWID, raft id or an object table's
   extra columns), and the writing of one tuple or key into one batch row. */
#ifndef ZIZ_ROWS_BDTA3_TUPLE_H
#define ZIZ_ROWS_BDTA3_TUPLE_H

#include <stdint.h>

#include "batch/bdta_col.h"
#include "os/mem_obj.h"
#include "rows/tuple4.h"
#include <zizorevu/zq_decls.h>

/* Declares two halves of one job: functions that build a batch from a row description, and
   functions that put one tuple or one key into one numbered row of a batch. The writers take the
   batch by plain pointer and cannot hand back a new one, so a create call comes first. The
   suffixes show which layout goes with which writer. */
ZQ_BEGIN_DECLS

bdta* bdta3_create_by_desc(void* session, rt_memobj* memobj, const nrec_desc* desc);
/* The transaction id column is a run-time choice here through with_trxid, while the next function
   has no such flag. */
bdta* bdta3_create_by_desc_with_rowid(void* session, rt_memobj* memobj, const nrec_desc* desc,
                                      int32_t with_trxid);
bdta* bdta3_create_by_desc_with_trxid_rowid(void* session, rt_memobj* memobj,
                                            const nrec_desc* desc);
bdta* bdta3_create_by_desc_with_raftid(void* session, rt_memobj* memobj, const nrec_desc* desc);
bdta* bdta3_create_by_desc_key(void* session, rt_memobj* memobj, const nrec_desc* desc);

/* No description is passed, so the columns written follow from the tuple and the batch alone. */
int32_t bdta3_assign_one_row_by_tuple(void* session, rt_memobj* memobj, const tuple4* tuple,
                                      bdta* batch, uint32_t row);
int32_t bdta3_assign_one_row_by_tuple_with_rowid(void* session, rt_memobj* memobj,
                                                 const tuple4* tuple, bdta* batch, uint32_t row);
int32_t bdta3_assign_one_row_by_tuple_with_trxid_rowid(void* session, rt_memobj* memobj,
                                                       const tuple4* tuple, bdta* batch,
                                                       uint32_t row);
/* Unlike the plain form, this one also takes the description and a column number. */
int32_t bdta3_assign_one_row_by_tuple_ex(void* session, rt_memobj* memobj, const tuple4* tuple,
                                         const nrec_desc* desc, bdta* batch, uint32_t row,
                                         uint16_t first_col);
int32_t bdta3_assign_one_row_by_tuple_key(void* session, rt_memobj* memobj,
                                          const tuple4_key* key, bdta* batch, uint32_t row);
int32_t bdta3_fill_from_tuple(void* session, rt_memobj* memobj, const tuple4* tuple,
                              bdta* batch, uint32_t row);
int32_t bdta3_fill_from_tuple_ex(void* session, rt_memobj* memobj, const tuple4* tuple,
                                 const nrec_desc* desc, bdta* batch, uint32_t row,
                                 uint16_t first_col);

ZQ_END_DECLS

#endif
