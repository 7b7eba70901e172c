/* Filling tuples and field lists from stored records: the host's record
   hooks locate each field (with a cache of the last field found by
   walking, so that an in-order read walks the record once), the field
   codec decodes it, out-text fields are expanded by the host and keep
   their stored form beside the value, and the trailer and the host give
   the pseudo fields. Every hook answer is checked to lie inside the
   record, the work area or the field's default before a byte is read. */
#ifndef ZIZ_ROWS_TUPLE4_FILL_H
#define ZIZ_ROWS_TUPLE4_FILL_H

#include <stdint.h>

#include "os/mem_obj.h"
#include "rows/tuple4.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* A hook left empty, or a hook answer outside what it may point at. */
#define TUPLE4_ERR_HOOK (-543)

/* The session's LOB setting (hook 26 is told of each filled LOB value
   when it is 2), as the host answers it; none installed reads 0. */
typedef uint16_t (*tuple4_lob_mode_fn)(void* session);
void tuple4_set_lob_mode_reader(tuple4_lob_mode_fn fn);

tuple4* tuple4_from_nrec(void* session, rt_memobj* memobj, const uint8_t* rec,
                         const nrec_desc* desc, int32_t* out_code);
int32_t tuple4_from_nrec_with_space(void* session, rt_memobj* memobj, const uint8_t* rec,
                                    const nrec_desc* desc, tuple4* tuple);
int32_t tuple4_from_nrec_with_space_low(void* session, rt_memobj* memobj, const uint8_t* rec,
                                        const nrec_desc* desc, tuple4* tuple, int32_t manual);
tuple4* tuple4_from_nrec_with_rowid(void* session, rt_memobj* memobj, const uint8_t* rec,
                                    const nrec_desc* desc, int64_t row_no, int32_t* out_code);
int32_t tuple4_part_from_nrec_with_space(void* session, rt_memobj* memobj, const uint8_t* rec,
                                         const nrec_desc* desc, tuple4* tuple, uint16_t count,
                                         const uint16_t* fld_nos);

int32_t tuple4_fill_data(void* session, fillinfo* list, const uint8_t* rec, rt_memobj* memobj,
                         const nrec_desc* desc);
int32_t tuple4_fill_data_low(void* session, fillinfo* list, const uint8_t* rec,
                             rt_memobj* memobj, const nrec_desc* desc, int32_t manual);
int32_t tuple4_fill_data_by_slct(void* session, fillinfo* list, const uint8_t* rec,
                                 rt_memobj* memobj, const nrec_desc* desc,
                                 const uint16_t* skip, uint16_t n_skip);
int32_t tuple4_fill_data_low_by_slct(void* session, fillinfo* list, const uint8_t* rec,
                                     rt_memobj* memobj, const nrec_desc* desc,
                                     const uint16_t* skip, uint16_t n_skip, int32_t manual);

/* One field or pseudo field into slot `slot` of flds (flds2 and the
   manual slots may be null). */
int32_t tuple4_fill_fld_data(void* session, uint16_t fld_no, uint16_t slot, dop_data** flds,
                             dop_data** flds2, dop_data** cyt_flds, const uint8_t* rec,
                             rt_memobj* memobj, const nrec_desc* desc, int32_t manual);
/* The same, a field behind varying fields found by walking on from the
   previous one (NREC_POS_NONE: from the record start); *out_kind 'V'
   with *out_off and *out_posv for the next call when it was, else 'F'. */
int32_t tuple4_fill_fld_data_with_prev_offset(void* session, uint16_t fld_no, uint16_t slot,
                                              dop_data** flds, dop_data** flds2,
                                              dop_data** cyt_flds, const uint8_t* rec,
                                              rt_memobj* memobj, const nrec_desc* desc,
                                              int32_t manual, uint16_t prev_fld,
                                              uint16_t prev_off, uint16_t prev_posv,
                                              uint16_t* out_off, uint16_t* out_posv,
                                              char* out_kind);
int32_t tuple4_fill_app_fld_data(void* session, uint16_t fld_no, uint16_t slot, dop_data** flds,
                                 dop_data** flds2, const uint8_t* rec, rt_memobj* memobj,
                                 const nrec_desc* desc, uint16_t prev_fld, uint16_t prev_off,
                                 uint16_t prev_posv);
int32_t tuple4_fill_fld_data_by_rec_var_offset(void* session, uint16_t fld_no, uint16_t slot,
                                               dop_data** flds, dop_data** flds2,
                                               const uint8_t* rec, rt_memobj* memobj,
                                               const nrec_desc* desc, uint16_t rec_off);
/* The reading step alone, over bytes already located. */
int32_t tuple4_fill_fld_data_low(void* session, rt_memobj* memobj, uint16_t fld_no,
                                 uint16_t slot, dop_data** flds, dop_data** flds2,
                                 const nrec_desc* desc, const uint8_t* rec, const uint8_t* bytes,
                                 uint16_t len, int32_t outtext);

/* The locating step with the caller's cache (field number, offset,
   position value; field number 0xFFFE when empty): the field's bytes, or
   null with a code pushed (*out_len then 0xFFFF). */
const uint8_t* tuple4_get_rec_nth_fld(void* session, const nrec_desc* desc, const uint8_t* rec,
                                      uint16_t fld_no, uint8_t* work, uint16_t* out_len,
                                      int32_t* out_outtext, uint16_t* cache);

void tuple4_set_oid_val(tuple4* tuple, const uint8_t* oid);
void tuple4_set_rowinfo_val(tuple4* tuple, const uint8_t* handle);

ZQ_END_DECLS

#ifdef __cplusplus
namespace ziz_rows {

/* A stored record opened for reading: its bytes, its checked length, where
   its fields begin (after the control bytes) and its descriptor. */
struct nrec_view {
    const uint8_t* p = nullptr;
    uint32_t len = 0;
    uint32_t data_start = 0;
    const nrec_desc* d = nullptr;
};
/* 0, or the reader's code for a record too short or damaged (nothing
   pushed). */
int32_t nrec_open_view(const uint8_t* rec, const nrec_desc* d, nrec_view* r);

/* The locating step with the caller's cache, as tuple4_get_rec_nth_fld,
   answering 0 or the code it pushed under func. */
int32_t tuple4_locate_fld(void* session, const nrec_desc* desc, const uint8_t* rec,
                          uint16_t fld_no, uint8_t* work, const uint8_t** bytes,
                          uint16_t* out_len, int32_t* out_outtext, uint16_t* cache,
                          const char* func);

}  // namespace ziz_rows
#endif

#endif
