/* Fold selectors: the batch fold member for a key column's type, case
   rule and fold family, and the combination of a row's column folds into
   one key fold. */
#ifndef ZIZ_ROWS_HASH_SELECT_H
#define ZIZ_ROWS_HASH_SELECT_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

#include "rows/hash_batch.h"

ZQ_BEGIN_DECLS

struct ntype;

/* Case flags of the selectors: force the case-sensitive member, or the
   case-insensitive one (the first wins when both are set). */
#define BFD_CASE_SENSITIVE 0x100u
#define BFD_CASE_INSENSITIVE 0x200u

/* A null answer: the type has no batch fold. */
bfd_fold_fun bfd_get_fold_fun(void* session, uint32_t type, uint32_t case_flags);
bfd_fold_fun bfd_get_fold_fun_with_len(void* session, const struct ntype* type,
                                       uint32_t case_flags);
bfd_fold_fun bfd_get_fold_fun2(void* session, uint32_t type, uint32_t case_flags);
bfd_fold_fun bfd_get_fold_fun3(void* session, uint32_t type, uint32_t case_flags);

/* key_folds[r] = (... (key_folds[r] << 2) + f0 ...) << 2) + f(columns-1). */
void bfd_makeup_folds(const uint32_t* const row_folds[], uint16_t columns, uint32_t key_folds[],
                      uint32_t count);

ZQ_END_DECLS

#endif
