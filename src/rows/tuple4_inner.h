/* Inner records of B-tree pages from inner tuples, the inner record a
   stored record's key would take, and the varying bytes of a field list's
   entries in fill order. */
#ifndef ZIZ_ROWS_TUPLE4_INNER_H
#define ZIZ_ROWS_TUPLE4_INNER_H

#include <stdint.h>

#include "os/mem_obj.h"
#include "rows/tuple4.h"
#include "rows/tuple4_cyt.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Writes the inner record of an inner tuple (key fields, table number
   when the records hold one, child pointer, ROWID); a key that cannot be
   written stops the process. */
uint8_t* tuple4_convert_to_inner_nrec(void* session, rt_memobj* memobj, const tuple4* tuple,
                                      const nrec_desc* desc, uint8_t* rec);
/* The inner record length for the key fields of a stored record, or a
   negative code pushed. */
int32_t tuple4_inner_rec_len_by_nrec(void* session, const uint8_t* rec, const nrec_desc* desc);
/* Bytes of the varying entries of a field list, prefixes included, or a
   negative code when a value has no stored length. */
int32_t tuple4_fillinfo_get_unfixed_size_for_nrec(const fillinfo* list,
                                                  const tuple4_fill_sort* order,
                                                  const nrec_desc* desc);

ZQ_END_DECLS

#endif
