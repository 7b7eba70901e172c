/* Per-class column accessors: the table g_coldata_funs of get, set, copy
   and pointer operations of the twelve storage classes, the whole-cell
   entry points that go through it, the comparison and trimming of string
   entries and two bulk setters of 4-byte integers. */
#ifndef ZIZ_BATCH_BDTA3_FUNS_H
#define ZIZ_BATCH_BDTA3_FUNS_H

#include <stdint.h>

#include "batch/bdta_col.h"
#include "os/mem_obj.h"
#include "types/dop_data.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define BDTA_N_CLASSES 12
/* Buffer of a maximum-length read of a text other than CLOB. */
#define BDTA_MAX_STR_BUF 32767

extern const coldata_funs g_coldata_funs[BDTA_N_CLASSES];

/* One signature per operation for all classes: a new parameter here reaches the declarations of
   every class, and the definitions and the matching slots of coldata_funs have to follow. The copy
   takes a first row, a row list and a count on the source side, but a single starting row on the
   destination side. */
#define BDTA3_DECLARE_CLASS(name)                                                               \
    int32_t bdta3_get_##name(void* session, rt_memobj* memobj, bdta_col* col, uint32_t row,     \
                             dop_data* node);                                                   \
    int32_t bdta3_set_##name(void* session, rt_memobj* memobj, bdta_col* col, uint32_t row,     \
                             dop_data* node);                                                   \
    int32_t bdta3_cpy_##name(void* session, rt_memobj* memobj, bdta_col* src, uint32_t first,   \
                             bdta_col* dst, uint32_t dst_row, const uint32_t* rows,             \
                             uint32_t count);                                                   \
    void* bdta3_ptr_##name(bdta_col* col, uint32_t row);

/* Twelve uses, one per class, matching BDTA_N_CLASSES. A further class needs its line here, a
   larger BDTA_N_CLASSES and its entry in g_coldata_funs. */
BDTA3_DECLARE_CLASS(int)
BDTA3_DECLARE_CLASS(int64)
BDTA3_DECLARE_CLASS(str)
BDTA3_DECLARE_CLASS(dec)
BDTA3_DECLARE_CLASS(float)
BDTA3_DECLARE_CLASS(double)
BDTA3_DECLARE_CLASS(datetime)
BDTA3_DECLARE_CLASS(ivym)
BDTA3_DECLARE_CLASS(ivdt)
BDTA3_DECLARE_CLASS(rowid)
BDTA3_DECLARE_CLASS(bt_p)
BDTA3_DECLARE_CLASS(mvcc)
#undef BDTA3_DECLARE_CLASS

/* The borrowing string get: texts over 48 bytes stay in the column. */
int32_t bdta3_get_str2(void* session, rt_memobj* memobj, bdta_col* col, uint32_t row,
                       dop_data* node);

/* The forms with batch and col_no name the column by its number in the batch; the _col_ forms take
   the column itself and so suit loops that stay on one column. */
int32_t bdta3_put_fld_data(void* session, bdta* batch, dop_data* node, rt_memobj* memobj,
                           uint32_t row, uint16_t col_no);
int32_t bdta3_col_put_fld_data(void* session, bdta_col* col, dop_data* node, rt_memobj* memobj,
                               uint32_t row);
int32_t bdta3_get_fld_data(void* session, bdta* batch, rt_memobj* memobj, dop_data* node,
                           uint32_t row, uint16_t col_no);
/* Answers with a cell pointer where bdta3_get_fld_data answers with a code, so the two results
   cannot be tested in the same way. */
dop_data* bdta3_get_fld_data2(void* session, bdta* batch, rt_memobj* memobj, dop_data* node,
                              uint32_t row, uint16_t col_no);
/* No memory object is passed here, so the caller offers nothing through which a copy could be
   allocated. */
dop_data* bdta3_col_get_fld_data2(void* session, bdta_col* col, dop_data* node, uint32_t row);
/* Source and destination are named differently: the source by its column, the destination by batch
   and column number. */
int32_t bdta3_cpy_fld_data(void* session, rt_memobj* memobj, bdta_col* src, uint32_t src_row,
                           bdta* batch, uint32_t dst_row, uint16_t col_no);
void* bdta3_get_fld_ptr(bdta* batch, uint32_t row, uint16_t col_no);
void* bdta3_col_get_fld_ptr(bdta_col* col, uint32_t row);
dop_data* bdta3_get_str_data_with_max_len(void* session, bdta* batch, rt_memobj* memobj,
                                          dop_data* node, uint32_t row, uint16_t col_no);

/* Entry comparators share one signature; the binary one reads no flags. */
typedef int32_t (*bdta3_colstr_cmp_fun)(void* session, const colstr* a, const colstr* b,
                                        uint16_t flags);
int32_t bdta3_colstr_cmp(void* session, const colstr* a, const colstr* b, uint16_t flags);
int32_t bdta3_colstr_cmp_with_blank(void* session, const colstr* a, const colstr* b,
                                    uint16_t flags);
int32_t bdta3_colbin_cmp(void* session, const colstr* a, const colstr* b, uint16_t flags);
/* The choice depends on the two type codes alone and not on entries, so it can be made once before
   a loop that compares many rows. */
bdta3_colstr_cmp_fun bdta3_get_cmp_str_fun(void* session, uint16_t type_a, uint16_t type_b);
/* Changes the entry in place and returns nothing; bdta3_colstr_trim_with_blank takes the session
   and the column as well and reports a code that has to be checked. */
void bdta3_colstr_trim(colstr* entry, uint32_t length);
int32_t bdta3_colstr_trim_with_blank(void* session, bdta_col* col, uint32_t row, uint32_t length,
                                     uint32_t extra_blanks);
int32_t bdta3_set_int_with_arr(void* session, rt_memobj* memobj, bdta_col* col, uint32_t first,
                               const uint32_t* index, uint32_t count, const int32_t* source);
/* Takes a base where bdta3_set_int_with_arr takes a first row; both are plain uint32_t in the same
   place, so the compiler will not notice a mix-up. */
int32_t bdta3_scatter_set_int_with_arr(void* session, rt_memobj* memobj, bdta_col* col,
                                       uint32_t base, const uint32_t* index, uint32_t count,
                                       const int32_t* source);

ZQ_END_DECLS

#endif
