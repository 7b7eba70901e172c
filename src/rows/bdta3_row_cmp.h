/* Row comparison of column batches under key columns (absent cells first,
   last, or equal, as each form says), row equality, key values against a
   row, order checks of a batch, and the cutting of a sorted batch into
   groups of equal keys. */
#ifndef ZIZ_ROWS_BDTA3_ROW_CMP_H
#define ZIZ_ROWS_BDTA3_ROW_CMP_H

#include <stdint.h>

#include "batch/bdta_col.h"
#include "os/mem_obj.h"
#include "rows/sort2_cmp.h"
#include "types/dta_cmp.h"
#include <zizorevu/zq_decls.h>

/* Declares functions that order, match and group rows held in column batches. A row is named by a
   batch pointer and a row number, so the two-row forms take the pair l, lr and the pair r, rr. Key
   columns arrive as arrays of column numbers with a count n, and the caller supplies the
   comparators as arrays of function pointers. Some forms give a second result through a pointer
   such as null_met, duplicate or count, beside the int32_t they return. The grouping functions
   fill an array that the caller provides. */
ZQ_BEGIN_DECLS

/* The end of the last group of a batch. */
#define BDTA3_GROUP_END 0xFFFFFFFFu
/* The largest batch, and the row count up to which group work lists are
   kept on the stack. */
#define BDTA3_GROUP_FAST_ROWS 10000u

int32_t bdta3_row_cmp_with_key_all_not_null(void* s, bdta* l, uint32_t lr, bdta* r, uint32_t rr,
                                            const uint16_t* lcols, const uint16_t* rcols,
                                            uint16_t n, const sort2_cmp_fun* cmps,
                                            const void* unused, const uint16_t* flags);
/* The comparison result and null_met are two separate outputs, so a caller can tell a plain result
   from one in which an absent cell played a part. */
int32_t bdta3_row_cmp_with_key_and_null_flag_ret(void* s, bdta* l, uint32_t lr, bdta* r,
                                                 uint32_t rr, const uint16_t* lcols,
                                                 const uint16_t* rcols, uint16_t n,
                                                 const sort2_cmp_fun* cmps, int32_t* null_met,
                                                 const uint16_t* flags);
/* Left and right keys have their own column lists, so a key may sit at different positions in the
   two batches. With n = 2, lcols {0, 2} and rcols {1, 0}, column 0 of l is paired with column 1 of
   r, then column 2 with column 0. */
int32_t bdta3_row_cmp_with_key(void* s, bdta* l, uint32_t lr, bdta* r, uint32_t rr,
                               const uint16_t* lcols, const uint16_t* rcols, uint16_t n,
                               const sort2_cmp_fun* cmps, const uint16_t* flags);
int32_t bdta3_row_cmp_with_key_and_null_is_equ(void* s, bdta* l, uint32_t lr, bdta* r,
                                               uint32_t rr, const uint16_t* lcols,
                                               const uint16_t* rcols, uint16_t n,
                                               const sort2_cmp_fun* cmps, int32_t* null_met);
/* The orders here are 32-bit entries and come before n. The nulls_flag form below takes 8-bit
   entries after n, so one array cannot serve both. */
int32_t bdta3_row_cmp_with_key_and_adflag(void* s, bdta* l, uint32_t lr, bdta* r, uint32_t rr,
                                          const uint16_t* lcols, const uint16_t* rcols,
                                          const uint32_t* orders, uint16_t n,
                                          const sort2_cmp_fun* cmps);
/* Direction and the place of absent cells come in two separate arrays, so a descending key does
   not by itself settle where its absent cells go. */
int32_t bdta3_row_cmp_with_key_and_nulls_flag(void* s, bdta* l, uint32_t lr, bdta* r,
                                              uint32_t rr, const uint16_t* lcols,
                                              const uint16_t* rcols, uint16_t n,
                                              const uint8_t* orders, const uint8_t* nulls_last,
                                              const sort2_cmp_fun* cmps);
int32_t bdta3_row_cmp_with_key_and_null_flag_ret_ex(void* s, bdta* l, uint32_t lr, bdta* r,
                                                    uint32_t rr, const uint16_t* lcols,
                                                    const uint16_t* rcols, uint16_t n,
                                                    const sort2_cmp_fun* cmps, int32_t* null_met);
/* This form takes no compare flags, unlike bdta3_row_cmp_with_key, so a caller that depends on
   per-column flags cannot switch to it unchanged. */
int32_t bdta3_row_cmp_with_key_ex(void* s, bdta* l, uint32_t lr, bdta* r, uint32_t rr,
                                  const uint16_t* lcols, const uint16_t* rcols, uint16_t n,
                                  const sort2_cmp_fun* cmps);
/* With no column list and no count in the parameters, the caller cannot pick or reorder the
   columns compared; the key forms above are the ones that allow it. */
int32_t bdta3_row_cmp_with_null_flag_ret(void* s, bdta* l, uint32_t lr, bdta* r, uint32_t rr,
                                         const sort2_cmp_fun* cmps, int32_t* null_met,
                                         const uint16_t* flags);
int32_t bdta3_row_cmp(void* s, bdta* l, uint32_t lr, bdta* r, uint32_t rr,
                      const sort2_cmp_fun* cmps, const uint16_t* flags);
/* The count n leads the parameters here, and one column list is passed where the key forms take a
   left and a right list. */
int32_t bdta3_row_cmp_with_null_flag_ret_extend_key(uint16_t n, void* s, bdta* l, uint32_t lr,
                                                    bdta* r, uint32_t rr, const uint16_t* cols,
                                                    const sort2_cmp_fun* cmps, int32_t* null_met,
                                                    const uint16_t* flags);
int32_t bdta3_row_cmp_extend_key(uint16_t n, void* s, bdta* l, uint32_t lr, bdta* r, uint32_t rr,
                                 const uint16_t* cols, const sort2_cmp_fun* cmps,
                                 const uint16_t* flags);
/* null_equ is an array of 16-bit entries, so the treatment of absent cells can differ from key to
   key. bdta3_row_is_equ_with_key takes a single int32_t for the same purpose. */
int32_t bdta3_row_cmp_for_hj_key_null_equ(void* s, bdta* l, uint32_t lr, bdta* r, uint32_t rr,
                                          const sort2_cmp_fun* cmps, const int16_t* null_equ,
                                          int32_t* null_met, const uint16_t* flags);
int32_t bdta3_row_cmp_with_key_for_hj_key_null_equ(void* s, bdta* l, uint32_t lr, bdta* r,
                                                   uint32_t rr, const uint16_t* lcols,
                                                   const uint16_t* rcols, uint16_t n,
                                                   const sort2_cmp_fun* cmps,
                                                   const int16_t* null_equ, int32_t* null_met);

/* Here n stands before the two column lists, while the ordering forms put it after them; take care
   when changing a call from one kind to the other. */
int32_t bdta3_row_is_equ_with_key(void* s, bdta* l, uint32_t lr, bdta* r, uint32_t rr,
                                  uint16_t n, const uint16_t* lcols, const uint16_t* rcols,
                                  int32_t null_equ);
/* Row ar of batch a and row br of batch b over every column of a (row
   selectors applied), under the compare flags per column (none: 0): 1
   when every column is present in both and equal, else 0. */
int32_t bdat3_row_is_equ(void* s, bdta* a, uint32_t ar, bdta* b, uint32_t br, const uint16_t* flags);
/* One side is a row of the batch and the other an array of pointers to dop_data values. The
   comparators are therefore dta_cmp_fun, and an array of sort2_cmp_fun cannot be passed. */
int32_t bdta3_row_cmp_with_dop_data_arr_with_asc_flag(void* s, rt_memobj* memobj, bdta* batch,
                                                      uint32_t row, const uint16_t* cols,
                                                      uint16_t n, dop_data* const* keys,
                                                      const dta_cmp_fun* cmps,
                                                      const uint8_t* orders);
/* There is one batch and no row number: the check concerns the order of the batch's own rows. */
int32_t bdta3_cmp_with_key_and_null_flag_ret_with_asc_flag(void* s, bdta* batch,
                                                           const uint16_t* cols, uint16_t n,
                                                           const sort2_cmp_fun* cmps,
                                                           const uint8_t* orders);
int32_t bdta3_cmp_with_key_and_null_flag_ret_with_asc_flag_ex(void* s, bdta* batch,
                                                              const uint16_t* cols, uint16_t n,
                                                              const sort2_cmp_fun* cmps,
                                                              const uint8_t* orders,
                                                              int32_t* duplicate);
/* The result is an untyped pointer, so the caller must cast it to the element type that matches
   the type code it passed. */
void* bdta3_get_data_arr_by_type(const bdta_col* col, uint16_t type);

/* Equality functions are enough for grouping, because in a sorted batch equal keys are neighbours.
   Were the keys 1, 1, 2, 1, the last 1 could not join the first two by comparing neighbours. */
int32_t bdta3_col_gen_group(void* s, bdta_col* col, sort2_equ_fun equ, uint32_t first,
                            uint32_t last, uint32_t* groups, uint32_t* count);
int32_t bdta3_gen_group_low_fast(void* s, bdta* batch, const sort2_equ_fun* equs, uint32_t first,
                                 uint32_t last, const uint16_t* cols, uint16_t n,
                                 uint32_t* groups, uint32_t* count);
/* The parameter list matches that of the fast variant above, so either can be called with the same
   arguments. */
int32_t bdta3_gen_group_low_normal(void* s, bdta* batch, const sort2_equ_fun* equs,
                                   uint32_t first, uint32_t last, const uint16_t* cols,
                                   uint16_t n, uint32_t* groups, uint32_t* count);
int32_t bdta3_gen_group_fast(void* s, bdta* batch, const sort2_equ_fun* equs,
                             const uint16_t* cols, uint16_t n, uint32_t* groups,
                             uint32_t* count);
/* Entries of groups are 32 bits wide, so they can hold BDTA3_GROUP_END. That value cannot be
   mistaken for a row number, since a batch has at most 10000 rows. */
int32_t bdta3_gen_group(void* s, bdta* batch, const sort2_equ_fun* equs, const uint16_t* cols,
                        uint16_t n, uint32_t first, uint32_t* groups, uint32_t* count,
                        int32_t one_per_row);

ZQ_END_DECLS

#endif
