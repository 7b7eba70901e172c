/* Batch folds: one fold per row of a batch column, one member per storage
   kind, case rule and fold family, all with one signature so that a host
   keeps the member its selector gave as a pointer per key column. */
#ifndef ZIZ_ROWS_HASH_BATCH_H
#define ZIZ_ROWS_HASH_BATCH_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

#include "batch/bdta_col.h"

ZQ_BEGIN_DECLS

/* A member folds rows 0..count-1 of the column (through its selector) into
   folds; 0, or a negative code already pushed on the session's stack. */
typedef int32_t (*bfd_fold_fun)(void* session, const bdta_col* column, uint32_t count,
                                uint32_t* folds);

/* Blank-significant strings up to this many bytes are built in the call's
   own buffer; longer ones in a block of their own. */
#define BFD_BLANK_BUF_SIZE 2048

int32_t bfd_l4(void* session, const bdta_col* column, uint32_t count, uint32_t* folds);
int32_t bfd_ge4(void* session, const bdta_col* column, uint32_t count, uint32_t* folds);
int32_t bfd_int64(void* session, const bdta_col* column, uint32_t count, uint32_t* folds);
int32_t bfd_char1(void* session, const bdta_col* column, uint32_t count, uint32_t* folds);
int32_t bfd_double(void* session, const bdta_col* column, uint32_t count, uint32_t* folds);
int32_t bfd_double_lpq(void* session, const bdta_col* column, uint32_t count, uint32_t* folds);
int32_t bfd_date(void* session, const bdta_col* column, uint32_t count, uint32_t* folds);
int32_t bfd_time(void* session, const bdta_col* column, uint32_t count, uint32_t* folds);
int32_t bfd_datetime(void* session, const bdta_col* column, uint32_t count, uint32_t* folds);
int32_t bfd_time_with_tz(void* session, const bdta_col* column, uint32_t count, uint32_t* folds);
int32_t bfd_datetime_with_tz(void* session, const bdta_col* column, uint32_t count,
                             uint32_t* folds);
int32_t bfd_ivym(void* session, const bdta_col* column, uint32_t count, uint32_t* folds);
int32_t bfd_ivdt(void* session, const bdta_col* column, uint32_t count, uint32_t* folds);
int32_t bfd_dec(void* session, const bdta_col* column, uint32_t count, uint32_t* folds);
int32_t bfd_rowid(void* session, const bdta_col* column, uint32_t count, uint32_t* folds);
int32_t bfd_varlen_cs(void* session, const bdta_col* column, uint32_t count, uint32_t* folds);
int32_t bfd_varlen_ncs(void* session, const bdta_col* column, uint32_t count, uint32_t* folds);
int32_t bfd_get_binary_fold_in_sqlserver_mode(void* session, const bdta_col* column,
                                              uint32_t count, uint32_t* folds);
int32_t bfd_varlen_with_blank_cs(void* session, const bdta_col* column, uint32_t count,
                                 uint32_t* folds);
int32_t bfd_varlen_with_blank_ncs(void* session, const bdta_col* column, uint32_t count,
                                  uint32_t* folds);

int32_t bfd_l4_fnv1a(void* session, const bdta_col* column, uint32_t count, uint32_t* folds);
int32_t bfd_ge4_fnv1a(void* session, const bdta_col* column, uint32_t count, uint32_t* folds);
int32_t bfd_int64_fnv1a(void* session, const bdta_col* column, uint32_t count, uint32_t* folds);
int32_t bfd_double_fnv1a(void* session, const bdta_col* column, uint32_t count, uint32_t* folds);
int32_t bfd_date_fnv1a(void* session, const bdta_col* column, uint32_t count, uint32_t* folds);
int32_t bfd_time_fnv1a(void* session, const bdta_col* column, uint32_t count, uint32_t* folds);
int32_t bfd_datetime_fnv1a(void* session, const bdta_col* column, uint32_t count,
                           uint32_t* folds);
int32_t bfd_time_with_tz_fnv1a(void* session, const bdta_col* column, uint32_t count,
                               uint32_t* folds);
int32_t bfd_datetime_with_tz_fnv1a(void* session, const bdta_col* column, uint32_t count,
                                   uint32_t* folds);
int32_t bfd_ivym_fnv1a(void* session, const bdta_col* column, uint32_t count, uint32_t* folds);
int32_t bfd_ivdt_fnv1a(void* session, const bdta_col* column, uint32_t count, uint32_t* folds);
int32_t bfd_dec_fnv1a(void* session, const bdta_col* column, uint32_t count, uint32_t* folds);
int32_t bfd_rowid_fnv1a(void* session, const bdta_col* column, uint32_t count, uint32_t* folds);
int32_t bfd_varlen_cs_fnv1a(void* session, const bdta_col* column, uint32_t count,
                            uint32_t* folds);
int32_t bfd_varlen_ncs_fnv1a(void* session, const bdta_col* column, uint32_t count,
                             uint32_t* folds);
int32_t bfd_varlen_cs_with_blank_fnv1a(void* session, const bdta_col* column, uint32_t count,
                                       uint32_t* folds);
int32_t bfd_varlen_ncs_with_blank_fnv1a(void* session, const bdta_col* column, uint32_t count,
                                        uint32_t* folds);

ZQ_END_DECLS

#endif
