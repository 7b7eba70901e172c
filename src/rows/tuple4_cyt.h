/* Manual-encryption values (the column's bytes exactly as stored, kept
   beside the plain value node) and the fill order of a field list: fixed
   widths first, then the rest by field number. */
#ifndef ZIZ_ROWS_TUPLE4_CYT_H
#define ZIZ_ROWS_TUPLE4_CYT_H

#include <stdint.h>

#include "os/mem_obj.h"
#include "rows/nrec_hooks.h"
#include "rows/tuple4.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

typedef struct tuple4_fill_sort_ent {
    uint16_t fld_no;
    uint16_t pos; /* the entry's index in the field list */
} tuple4_fill_sort_ent;

typedef struct tuple4_fill_sort {
    uint16_t n;
    uint16_t n_fixed;
    tuple4_fill_sort_ent* ents;
} tuple4_fill_sort;

void tuple4_fillinfo_get_cyt_manual_ntype(ntype* out);
int32_t tuple4_fill_from_nrec_cyt_manual(void* session, rt_memobj* memobj, uint16_t slot,
                                         const uint8_t* fld, uint16_t len, dop_data** slots);
int32_t tuple4_set_cyt_manual_data_to_rec(void* session, uint8_t* dst, const dop_data* node,
                                          uint16_t* out_len);
uint32_t tuple4_get_cyt_manual_len(const dop_data* node);

/* The stored bytes of a manually encrypted field: *out and *out_len (-1
   for a column without manual encryption, -2 for an empty field); answers
   what the locator answers. work, state and caller_data go to the host. */
const uint8_t* tuple4_nrec_get_nth_fld_cyt_manual(void* session, const nrec_desc* desc,
                                                  const uint8_t* rec, uint16_t fld_no,
                                                  uint8_t* work, int32_t* state,
                                                  void* caller_data, const uint8_t** out,
                                                  int16_t* out_len);
int32_t tuple4_cyt_manual_check(const nrec_desc* desc, const tuple4* tuple, uint16_t i);
int32_t tuple4_fillinfo_cyt_manual_check(const nrec_desc* desc, const fillinfo* list, uint16_t k);
int32_t tuple4_fillinfo_set_cyt_manual(void* session, rt_memobj* memobj, const nrec_desc* desc,
                                       uint16_t k, fillinfo* list, dop_data** node);
void tuple4_cyt_manual_clear(void* session, rt_memobj* memobj, void* unused, tuple4* tuple);
void tuple4_fillinfo_cyt_manual_clear(void* session, rt_memobj* memobj, void* unused,
                                      fillinfo* list);
int32_t tuple4_cyt_manual_free(void* session, rt_memobj* memobj, void* unused, tuple4* tuple,
                               int32_t keep_array);
int32_t tuple4_fillinfo_cyt_manual_free(void* session, rt_memobj* memobj, void* unused,
                                        fillinfo* list);
int32_t tuple4_fld_cyt_manual_free(void* session, rt_memobj* memobj, void* unused,
                                   tuple4* tuple, uint16_t i);

tuple4_fill_sort* tuple4_fill_sort_create(void* session, rt_memobj* memobj,
                                          const nrec_desc* desc, const fillinfo* list);
int32_t tuple4_fill_sort_cmp(const void* a, const void* b);

ZQ_END_DECLS

#endif
