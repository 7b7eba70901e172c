/* Batch rows to stored records: one record from one batch row, field by
   field, on the plain path or through the column's compact forms, with
   per-column encryption; and the three writers of one field's bytes from
   a batch cell (null cells are null pointers). */
#ifndef ZIZ_ROWS_BDTA3_NREC_H
#define ZIZ_ROWS_BDTA3_NREC_H

#include <stdint.h>

#include "batch/bdta_col.h"
#include "os/mem_obj.h"
#include "rows/tuple4.h"
#include "types/ntype.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define BDTA_NREC_ERR_ENCRYPT (-6148)
#define BDTA_NREC_ERR_TOO_LONG (-2665)

/* The record layer's cipher: writes the stored form of len plain bytes
   to out (room len + 324) and its length to *out_len, 0xFFFF on failure.
   Start-up hands it over; while the slot is empty every enciphered field
   fails with -6148, so that nothing is ever written in clear. */
typedef void (*nrec_encrypt_fn)(void* session, const void* cipher, const ntype* type,
                                const uint8_t* plain, uint16_t len, uint8_t* out,
                                uint16_t* out_len);
void bdta3_nrec_set_encrypt(nrec_encrypt_fn fn);
nrec_encrypt_fn bdta3_nrec_get_encrypt(void);

/* Number of record positions before the first varying one, by type. */
uint16_t bdta3_nrec_n_lead_fixed(const nrec_desc* desc);
/* The record limit: half the page, within the descriptor's maximum. */
uint32_t bdta3_nrec_limit(const nrec_desc* desc);

uint8_t* bdta3_convert_to_nrec(void* session, rt_memobj* memobj, bdta* batch, uint32_t row,
                               uint16_t col_off, const nrec_desc* desc, uint8_t* rec,
                               const int32_t* fixed_flags, uint64_t rowid, int32_t* out_code,
                               uint64_t trxid, uint64_t extra_id, int32_t trunc_err,
                               int32_t bmj_flag, void* const* const* repl_cells);
int32_t bdta3_write_data_to_nrec(void* session, rt_memobj* memobj, void* cell,
                                 const nrec_desc* desc, uint8_t* rec, uint8_t** pos,
                                 uint16_t rec_pos, const int32_t* fixed_flags, int32_t trunc_err,
                                 int32_t bmj_flag, int32_t replaced);
int32_t bdta3_write_app_data_to_nrec(void* session, rt_memobj* memobj, void* cell,
                                     const nrec_desc* desc, uint8_t** pos, uint16_t fld_no,
                                     int32_t trunc_err, int32_t replaced);

int32_t bdta3_to_rec_fld(void* session, uint8_t* dst, const void* cell, const ntype* type,
                         uint16_t* out_len);
int32_t bdta3_to_rec_fld_with_len(void* session, uint8_t* dst, void* cell, const ntype* type,
                                  uint16_t* out_len, uint8_t* out_state, int32_t trunc_err,
                                  int32_t replaced);
int32_t bdta3_to_rec_app_fld_with_len(void* session, const void* cell, const ntype* type,
                                      int32_t trunc_err, int32_t replaced, uint8_t* dst,
                                      uint32_t dst_size, uint16_t* out_len, uint8_t* out_state);

ZQ_END_DECLS

#endif
