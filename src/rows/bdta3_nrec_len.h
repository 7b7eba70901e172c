/* Record-length predictions for batch rows: the bytes each field will
   take in the record the writers build, per row and varying field with
   their offsets, and the record-length check over a row range. */
#ifndef ZIZ_ROWS_BDTA3_NREC_LEN_H
#define ZIZ_ROWS_BDTA3_NREC_LEN_H

#include <stdint.h>

#include "batch/bdta_col.h"
#include "rows/tuple4.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

uint32_t bdta3_get_header_size_for_nrec_cluster(uint16_t n_flds);
int32_t bdta3_calc_packed_data_len(void* session, const void* cell, const nrec_desc* desc,
                                   uint16_t fld_no, uint16_t* out_len, int32_t bmj_flag);
int32_t bdta3_calc_unpacked_data_len(void* session, const void* cell, const nrec_desc* desc,
                                     uint16_t fld_no, uint16_t* out_len);
int32_t bdta3_calc_app_data_len(void* session, const void* cell, const nrec_desc* desc,
                                uint16_t fld_no, uint16_t* out_len);
int32_t bdta3_calc_data_len(void* session, const void* cell, const nrec_desc* desc,
                            uint16_t fld_no, uint16_t* out_len, int32_t bmj_flag);
int32_t bdta3_calc_var_data_inner_len(void* session, const void* cell, const nrec_desc* desc,
                                      uint16_t fld_no, uint16_t* out_len);
int32_t bdta3_calc_1st_var_col_len_for_rec(void* session, bdta* batch, uint32_t first,
                                           uint32_t end, uint16_t col, uint16_t fld_no,
                                           const nrec_desc* desc, uint32_t* rec_lens,
                                           uint16_t* inner_lens, uint16_t first_off,
                                           uint16_t* out_lens, uint16_t* out_offs,
                                           int32_t bmj_flag);
int32_t bdta3_calc_col_len_for_rec(void* session, bdta* batch, uint32_t first, uint32_t end,
                                   uint16_t col, uint16_t fld_no, const nrec_desc* desc,
                                   uint32_t* rec_lens, uint16_t* inner_lens,
                                   const uint16_t* prev_lens, const uint16_t* prev_offs,
                                   uint16_t* out_lens, uint16_t* out_offs, int32_t bmj_flag);
/* Record lengths are added to (the caller starts them with the fixed
   part); one length and one offset array per varying position. */
int32_t bdta3_calc_rec_len_arr(void* session, bdta* batch, uint32_t first, uint32_t end,
                               const nrec_desc* const* holder, uint32_t* rec_lens,
                               uint16_t* inner_lens, const uint8_t* inner_flags,
                               uint16_t** len_arrs, uint16_t** off_arrs, uint16_t first_off,
                               int32_t bmj_flag);

ZQ_END_DECLS

#endif
