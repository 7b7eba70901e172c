/* Batch-entry comparators: an ordering and an equality comparator for
   every type code over the element forms of column data, their tables by
   type code and the selectors that apply the blank-compare settings. */
#ifndef ZIZ_ROWS_SORT2_CMP_H
#define ZIZ_ROWS_SORT2_CMP_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define SORT2_CMP_FUN_CLUSTER_SIZE 30

/* -1, 0 or 1. */
typedef int32_t (*sort2_cmp_fun)(void* session, const void* a, const void* b, uint32_t flags);
/* 1 equal, 0 not; len is read by the byte-wise member only. */
typedef int32_t (*sort2_equ_fun)(void* session, const void* a, const void* b, uint16_t len);

extern const sort2_cmp_fun sort2_cmp_fun_cluster[SORT2_CMP_FUN_CLUSTER_SIZE];
extern const sort2_equ_fun sort2_equ_cmp_fun_cluster[SORT2_CMP_FUN_CLUSTER_SIZE];
extern const sort2_equ_fun sort2_equ_cmp_fun_cluster_2[SORT2_CMP_FUN_CLUSTER_SIZE];

int32_t sort2_cmp_simple_int(void* session, const void* a, const void* b, uint32_t flags);
int32_t sort2_cmp_simple_ulint(void* session, const void* a, const void* b, uint32_t flags);
int32_t sort2_cmp_simple_int64(void* session, const void* a, const void* b, uint32_t flags);
int32_t sort2_cmp_simple_float(void* session, const void* a, const void* b, uint32_t flags);
int32_t sort2_cmp_simple_double(void* session, const void* a, const void* b, uint32_t flags);
int32_t sort2_cmp_simple_dec(void* session, const void* a, const void* b, uint32_t flags);
int32_t sort2_cmp_simple_str(void* session, const void* a, const void* b, uint32_t flags);
int32_t sort2_cmp_simple_str_with_blank(void* session, const void* a, const void* b,
                                        uint32_t flags);
int32_t sort2_cmp_binary(void* session, const void* a, const void* b, uint32_t flags);
int32_t sort2_cmp_simple_date(void* session, const void* a, const void* b, uint32_t flags);
int32_t sort2_cmp_simple_time(void* session, const void* a, const void* b, uint32_t flags);
int32_t sort2_cmp_simple_datetime(void* session, const void* a, const void* b, uint32_t flags);
int32_t sort2_cmp_simple_time_tz(void* session, const void* a, const void* b, uint32_t flags);
int32_t sort2_cmp_simple_datetime_tz(void* session, const void* a, const void* b, uint32_t flags);
int32_t sort2_cmp_simple_ivym(void* session, const void* a, const void* b, uint32_t flags);
int32_t sort2_cmp_simple_ivdt(void* session, const void* a, const void* b, uint32_t flags);
int32_t sort2_cmp_simple_rowid(void* session, const void* a, const void* b, uint32_t flags);
int32_t sort2_cmp_blob(void* session, const void* a, const void* b, uint32_t flags);
int32_t sort2_cmp_clob(void* session, const void* a, const void* b, uint32_t flags);

int32_t sort2_equ_normal_cmp(void* session, const void* a, const void* b, uint16_t len);
int32_t sort2_equ_str_cmp(void* session, const void* a, const void* b, uint16_t len);
int32_t sort2_equ_str_cmp_with_blank(void* session, const void* a, const void* b, uint16_t len);
int32_t sort2_equ_binary_cmp(void* session, const void* a, const void* b, uint16_t len);
int32_t sort2_equ_xdec_cmp(void* session, const void* a, const void* b, uint16_t len);
int32_t sort2_equ_rowid_cmp(void* session, const void* a, const void* b, uint16_t len);
int32_t sort2_equ_blob_cmp(void* session, const void* a, const void* b, uint16_t len);
int32_t sort2_equ_clob_cmp(void* session, const void* a, const void* b, uint16_t len);
int32_t sort2_equ_date_cmp(void* session, const void* a, const void* b, uint16_t len);
int32_t sort2_equ_time_cmp(void* session, const void* a, const void* b, uint16_t len);
int32_t sort2_equ_datetime_cmp(void* session, const void* a, const void* b, uint16_t len);
int32_t sort2_equ_time_tz_cmp(void* session, const void* a, const void* b, uint16_t len);
int32_t sort2_equ_datetime_tz_cmp(void* session, const void* a, const void* b, uint16_t len);

/* Selectors; none (null) for a code above 29. */
sort2_cmp_fun sort2_simple_fun_search(void* session, uint16_t type);
sort2_cmp_fun sort2_simple_fun_search_ex(uint16_t type);
sort2_cmp_fun sort2_simple_fun_search_2(void* session, uint16_t type);
sort2_equ_fun sort2_equ_fun_search(void* session, uint16_t type);
sort2_equ_fun sort2_equ_fun_search_ex(uint16_t type);
sort2_equ_fun sort2_equ_fun_search_2(void* session, uint16_t type);

ZQ_END_DECLS

#ifdef __cplusplus
namespace ziz_rows {

/* A LOB entry compare that tells a refusal apart from equality: the
   refusal is pushed under func and *refused set. */
int32_t lob_entry_cmp(void* session, const void* a, const void* b, uint32_t kind, uint32_t flags,
                      const char* func, int32_t* refused);

/* A mark of this thread's LOB compare refusals, and the code of a refusal
   since that mark (0 when none): how a sort or grouping over LOB keys
   learns that the host refused a compare along the way. */
uint64_t refusal_mark();
int32_t refused_since(uint64_t mark);

}  // namespace ziz_rows
#endif

#endif
