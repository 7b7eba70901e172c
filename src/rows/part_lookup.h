/* Partition lookup: the partition, or cluster endpoint, whose bounds take
   the partition-key values of one row, found by binary search over a bound
   batch (one row per partition, sorted by the bound values). */
#ifndef ZIZ_ROWS_PART_LOOKUP_H
#define ZIZ_ROWS_PART_LOOKUP_H

#include <stdint.h>

#include "batch/bdta_col.h"
#include "types/dop_data.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* The bound of a partition bound cell that stands for MAXVALUE (range)
   or DEFAULT (list); only the last row holds DEFAULT. */
#define PART_BOUND_OPEN 2
/* "NOT find partition to operate". */
#define PART_NOT_FOUND (-2731)
/* Null modes: a NULL key sorts before or after every bound. */
#define PART_NULL_FIRST 5
#define PART_NULL_LAST 6

/* Compares the key with bound row *row (columns 0 .. c - 3 the bounds,
   c - 2 the endpoint sequence number, c - 1 the bound kind): *cmp the
   order, *found set when the row takes the key, *row moved to the row
   that takes it. 0 or a negative code. */
int32_t tuple4_cmp_with_bdta(void* session, dop_data* const* keys, bdta* bounds, uint32_t* row,
                             int32_t* cmp, int32_t* found, uint16_t op, uint32_t list_mode,
                             uint32_t null_mode);
/* The resolution of a key equal to a range bound on every column. */
int32_t tuple4_cmp_with_bdta_low(int32_t* found, uint32_t* row, uint32_t k, uint16_t op);
/* The endpoint sequence number of the row that takes the key, -1 on
   failure. */
int32_t tuple4_calc_list_and_range_ep_seqno(void* session, dop_data* const* keys, bdta* bounds,
                                            int32_t* seqno, uint32_t list_mode, uint16_t op);
/* The row index (sub-table number) that takes the key, 0xFFFF on
   failure; op 0xFFFF is op 1. */
int32_t tuple4_calc_sub_r_l_tab(void* session, dop_data* const* keys, bdta* bounds,
                                uint32_t list_mode, uint16_t* index, uint16_t op,
                                uint32_t null_mode);

ZQ_END_DECLS

#endif
