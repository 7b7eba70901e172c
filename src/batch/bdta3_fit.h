/* Fitting batch columns to the table columns that receive them: strings
   padded or cut to their declared lengths in bytes or characters, BFILE
   locators without their id, BIT as 0 or 1, decimals to precision and
   scale, fractions of seconds rounded; and the bulk loader's own rules.
   Only lengths and blank counts change, never the bytes. */
#ifndef ZIZ_BATCH_BDTA3_FIT_H
#define ZIZ_BATCH_BDTA3_FIT_H

#include <stdint.h>

#include "batch/bdta_col.h"
#include "types/ntype.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

int32_t bdta3_col_adjust_values(void* session, bdta_col* col, uint32_t n, const ntype* type);
int32_t bdta3_col_adjust_clen_values(void* session, bdta_col* col, uint32_t first, uint32_t n,
                                     const ntype* type);
int32_t bdta3_adjust_fix_clen_value(void* session, colstr* value, uint16_t n_chars);
int32_t bdta3_col_adjust_vclen_values(bdta_col* col, uint32_t first, uint32_t n,
                                      uint16_t n_chars);
int32_t bdta3_col_adjust_bfile_values(bdta_col* col, uint32_t first, uint32_t n);
int32_t bdta3_col_adjust_bit_values(bdta_col* col, uint32_t n);
void bdta3_trunc_value(colstr* value, uint16_t len);

int32_t bdta3_col_adjust_values_for_bldr(void* session, bdta_col* col, uint32_t n,
                                         const ntype* type);
int32_t bdta3_adjust_varchar_value_for_bldr(void* session, colstr* value, const ntype* type);
int32_t bdta3_col_adjust_char_clen_for_bldr(void* session, colstr* value, uint16_t n_chars);

ZQ_END_DECLS

#endif
