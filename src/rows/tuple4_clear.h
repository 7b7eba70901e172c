/* Emptying tuples and field lists between records, releasing them, the
   deep copy of a tuple and the equality of two field lists. */
#ifndef ZIZ_ROWS_TUPLE4_CLEAR_H
#define ZIZ_ROWS_TUPLE4_CLEAR_H

#include <stdint.h>

#include "os/mem_obj.h"
#include "rows/tuple4.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

void tuple4_clear_data(void* session, rt_memobj* memobj, tuple4* tuple, const nrec_desc* desc);
void tuple4_clear_cpr_fld_data(void* session, rt_memobj* memobj, tuple4* tuple,
                               const nrec_desc* desc);
void tuple4_free(void* session, rt_memobj* memobj, tuple4* tuple, const nrec_desc* desc);
void tuple4_free_no_desc(void* session, rt_memobj* memobj, tuple4* tuple, uint32_t marker,
                         const uint8_t* slot_flags);
tuple4* tuple4_duplicate(void* session, rt_memobj* memobj, const nrec_desc* desc,
                         const tuple4* tuple);

void tuple4_fillinfo_clear_data(void* session, rt_memobj* memobj, fillinfo* list,
                                const nrec_desc* desc);
void tuple4_fillinfo_free_ex(void* session, rt_memobj* memobj, fillinfo* list,
                             const nrec_desc* desc);
void tuple4_fillinfo_free_ex_no_desc(void* session, rt_memobj* memobj, fillinfo* list);
void tuple4_fillinfo_free(void* session, rt_memobj* memobj, fillinfo* list,
                          const nrec_desc* desc);
void tuple4_fillinfo_free_no_desc(void* session, rt_memobj* memobj, fillinfo* list);
void tuple4_fld_data_free(void* session, rt_memobj* memobj, dop_data* node, const ntype* type);
void tuple4_fld_rowid_data_free(void* session, rt_memobj* memobj, dop_data* node);
int32_t tuple4_fillinfo_is_same_for_assert(void* session, const nrec_desc* desc,
                                           const fillinfo* a, const fillinfo* b);

ZQ_END_DECLS

#endif
