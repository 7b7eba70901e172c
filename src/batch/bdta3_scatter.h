/* Moving rows between column batches by row selector: per-class scatter
   members (copy, append, append with a base-offset selector) and their
   dispatchers, appends under a row limit, batch copy and clone, and the
   string-entry and type tests that sit beside them. */
#ifndef ZIZ_BATCH_BDTA3_SCATTER_H
#define ZIZ_BATCH_BDTA3_SCATTER_H

#include <stdint.h>

#include "batch/bdta_col.h"
#include "os/mem_obj.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

int32_t bdta3_colstr_copy(void* s, rt_memobj* m, coldata* dst_data, colstr* dst,
                          const colstr* src);

/* Each use pastes cls into three prototypes, so BDTA3_SCATTER_DECLARE(str) declares
   bdta3_col_scatter_copy_str, bdta3_col_scatter_append_str and bdta3_col_scatter_append_str_ex3.
   The body ends with its own semicolon, which is why the uses below carry none. */
#define BDTA3_SCATTER_DECLARE(cls)                                                            \
    int32_t bdta3_col_scatter_copy_##cls(void* s, rt_memobj* m, bdta_col* dst,                \
                                         const bdta_col* src, const uint32_t* sel, uint32_t n); \
    int32_t bdta3_col_scatter_append_##cls(void* s, rt_memobj* m, bdta_col* dst, uint32_t pos, \
                                           const bdta_col* src, const uint32_t* sel,          \
                                           uint32_t n);                                       \
    int32_t bdta3_col_scatter_append_##cls##_ex3(void* s, rt_memobj* m, bdta_col* dst,        \
                                                 uint32_t pos, const bdta_col* src,           \
                                                 const uint32_t* sel, uint32_t base,          \
                                                 uint32_t n);
/* These names must match the suffixes of the defined functions exactly. A wrong suffix still
   compiles here and shows up only when a caller is linked. */
BDTA3_SCATTER_DECLARE(str)
BDTA3_SCATTER_DECLARE(int)
BDTA3_SCATTER_DECLARE(int64)
BDTA3_SCATTER_DECLARE(dec)
BDTA3_SCATTER_DECLARE(float)
BDTA3_SCATTER_DECLARE(double)
BDTA3_SCATTER_DECLARE(datetime)
BDTA3_SCATTER_DECLARE(iv_ym)
BDTA3_SCATTER_DECLARE(iv_dt)
BDTA3_SCATTER_DECLARE(rowid)

int32_t bdta3_col_scatter_copy(void* s, rt_memobj* m, bdta_col* dst, const bdta_col* src,
                               const uint32_t* sel, uint32_t n, uint16_t type);
/* Unlike the per-class members, the dispatchers take a type code as their last argument. A copy
   has no pos; an append takes it right after dst. */
int32_t bdta3_col_scatter_append(void* s, rt_memobj* m, bdta_col* dst, uint32_t pos,
                                 const bdta_col* src, const uint32_t* sel, uint32_t n,
                                 uint16_t type);
/* The base offset stands before the row count, and both are uint32_t, so swapped arguments compile
   without an error. */
int32_t bdta3_col_scatter_append_ex3(void* s, rt_memobj* m, bdta_col* dst, uint32_t pos,
                                     const bdta_col* src, const uint32_t* sel, uint32_t base,
                                     uint32_t n, uint16_t type);
/* The selector comes before dst here, while bdta3_scatter_append takes it after dst, pos and
   limit. */
int32_t bdta3_append_with_site_ex(void* s, rt_memobj* m, bdta* src, uint32_t limit,
                                  uint32_t start, uint32_t wanted, const uint32_t* sel, bdta* dst,
                                  uint32_t* next_start);
/* start belongs to the source batch and pos to the destination; each follows the batch it refers
   to. The count comes back through out_count, since the return value is the status. */
int32_t bdta3_scatter_append(void* s, rt_memobj* m, bdta* src, uint32_t start, bdta* dst,
                             uint32_t pos, uint32_t limit, const uint32_t* sel, uint32_t sel_len,
                             uint32_t* out_count);
/* Same argument order as bdta3_scatter_append, with a column list and its 16-bit length added at
   the end. */
int32_t bdta3_scatter_append_for_model(void* s, rt_memobj* m, bdta* src, uint32_t start,
                                       bdta* dst, uint32_t pos, uint32_t limit,
                                       const uint32_t* sel, uint32_t sel_len,
                                       uint32_t* out_count, uint16_t n_cols,
                                       const uint16_t* cols);
/* The count is 16 bits wide here but 32 bits in ziz_batch::col_move_n_rows. A larger value is cut
   to its low 16 bits at the call, so 65536 would arrive as 0. */
void bdta3_col_move_n_rows(bdta_col* col, uint16_t n);
uint32_t bdta3_col_get_first_not_null_line(void* unused, const bdta_col* col, uint32_t n);
int32_t bdta3_copy(void* s, rt_memobj* m, bdta* src, bdta* dst);
/* The new batch is handed back through out, whereas bdta3_copy works on a dst the caller already
   has. */
int32_t bdta3_clone(void* s, rt_memobj* m, bdta* src, bdta** out, uint32_t capacity);
int32_t bdta3_fields_contain_blob(const bdta* batch, const uint16_t* cols, uint16_t n);
int32_t bdta3_plsql_type_is_same(uint16_t a, uint16_t b);
int32_t bdta3_colstr_is_equ_cs_with_blank(void* unused, const colstr* a, const colstr* b);
int32_t bdta3_colstr_is_equ_with_blank(void* s, const colstr* a, const colstr* b, uint16_t flags);

/* The C++ declaration below stays outside this block and behind __cplusplus, because a C compiler
   cannot parse a namespace. */
ZQ_END_DECLS

#ifdef __cplusplus
namespace ziz_batch {
/* bdta3_col_move_n_rows with the memory object that a dropped row's text
   came from, so that the text is released rather than orphaned. */
void col_move_n_rows(void* session, rt_memobj* memobj, bdta_col* col, uint32_t n);
}
#endif

#endif
