/* Ordering index keys: a key against another key, against its own
   temporary values, over leading fields or field ranges, and the count of
   equal leading fields for statistics. The comparators bound at creation
   do the work; these add the null and bound rules and report trailing-
   blank-only equality in both keys. */
#ifndef ZIZ_ROWS_TUPLE4_KEY_CMP_H
#define ZIZ_ROWS_TUPLE4_KEY_CMP_H

#include <stdint.h>

#include "rows/tuple4.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Negative when the left key sorts first, 0 equal, positive after. */
int32_t tuple4_key_cmp(void* session, tuple4_key* left, tuple4_key* right);
int32_t tuple4_key_cmp_ex(void* session, tuple4_key* left, tuple4_key* right);
int32_t tuple4_key_cmp_without_rowid(void* session, tuple4_key* left, tuple4_key* right);
int32_t tuple4_key_cmp_without_rowid_ex(void* session, tuple4_key* left, tuple4_key* right);
int32_t tuple4_key_cmp_tmp_key(void* session, tuple4_key* key);
int32_t tuple4_key_cmp_tmp_key_without_rowid(void* session, tuple4_key* key);
int32_t tuple4_prefix_key_cmp(void* session, tuple4_key* left, tuple4_key* right, uint16_t m);
int32_t tuple4_key_cmp_tmp_key_fast(void* session, tuple4_key* key);
int32_t tuple4_key_full_same(void* session, tuple4_key* left, tuple4_key* right);
int32_t tuple4_key_cmp_for_assert(void* session, tuple4_key* left, tuple4_key* right);
int32_t tuple4_n_key_cmp(void* session, tuple4_key* left, tuple4_key* right, uint16_t from,
                         uint16_t to, const uint8_t* marks);
int32_t tuple4_n_key_cmp_ex(void* session, tuple4_key* left, tuple4_key* right, uint16_t count,
                            uint16_t skipped, uint16_t* pos);
int32_t tuple4_key_cmp_for_stat(void* session, tuple4_key* left, tuple4_key* right,
                                int16_t* eq_count);

ZQ_END_DECLS

#ifdef __cplusplus
namespace ziz_rows {

/* One field under the null and bound rules; 0 when it counts as equal. */
int32_t tuple4_key_fld_cmp(void* session, const dop_data* a, const dop_data* b,
                           tuple4_key_cmp_fun cmp);

}  // namespace ziz_rows
#endif

#endif
