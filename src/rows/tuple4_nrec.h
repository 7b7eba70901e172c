/* Tuples and field-list entries to stored records, and the record sizes
   worked out in advance. */
#ifndef ZIZ_ROWS_TUPLE4_NREC_H
#define ZIZ_ROWS_TUPLE4_NREC_H

#include <stdint.h>

#include "os/mem_obj.h"
#include "rows/tuple4.h"
#include <zizorevu/zq_decls.h>

/* Declares the C interface that turns a tuple, or one entry of a field list, into the bytes of a
   stored record, together with functions that report sizes and take no record buffer to write to.
   The writers share one record buffer, rec, and most of them also a cursor passed as uint8_t**
   pos, so one call can carry on where another stopped. The descriptor goes into both groups, so a
   size only matches a record when both are asked for with the same tuple and descriptor. */
ZQ_BEGIN_DECLS

uint8_t* tuple4_convert_to_nrec(void* session, rt_memobj* memobj, const tuple4* tuple,
                                const nrec_desc* desc, uint8_t* rec, int32_t* out_code);
int32_t tuple4_write_data_to_nrec(void* session, rt_memobj* memobj, const tuple4* tuple,
                                  const nrec_desc* desc, uint8_t* rec, uint8_t** pos,
                                  uint16_t rec_pos);
int32_t tuple4_write_app_data_to_nrec(void* session, rt_memobj* memobj, const tuple4* tuple,
                                      const nrec_desc* desc, uint8_t* rec, uint8_t** pos,
                                      uint16_t rec_pos);
int32_t tuple4_convert_app_data_to_nrec(void* session, rt_memobj* memobj, const tuple4* tuple,
                                        const nrec_desc* desc, uint8_t* rec, uint8_t** pos,
                                        uint16_t first, uint16_t end);
/* Takes a bare node array and not a tuple, so the nodes of a field list can be passed as well.
   There is no session and no error output: the position is the whole result. */
uint16_t tuple4_get_last_nnull_app_data_pos(dop_data* const* nodes, uint16_t n_flds,
                                            uint16_t n_napp, const nrec_fld* flds);
int32_t tuple4_adjust_last_nnull_app_data_pos(void* session, const tuple4* tuple,
                                              const nrec_desc* desc, uint16_t* end);
int32_t tuple4_fillinfo_write_data_to_nrec(void* session, rt_memobj* memobj,
                                           const fillinfo* list, uint16_t k,
                                           const nrec_desc* desc, uint8_t* rec, uint8_t** pos);
/* Depends on the count alone. With no tuple or descriptor passed, the figure can be had before any
   value is known. */
uint32_t tuple4_get_header_size_for_nrec(uint16_t n_napp);
/* Sizes of the record the writer would write; a negative code when a
   value cannot be encoded. */
int32_t tuple4_get_size_for_nrec(const tuple4* tuple, const nrec_desc* desc, int32_t* out_code);
int32_t tuple4_get_data_size_for_nrec(const tuple4* tuple, const nrec_desc* desc,
                                      int32_t* out_code);
int32_t tuple4_get_napp_unfixed_data_size_for_nrec_ex(const nrec_fld* fld, const dop_data* node,
                                                      int32_t manual);
/* Cipher-text bytes of len stored bytes (a LOB field for BLOB and TEXT). */
int32_t tuple4_get_fld_cipher_hash_size(const void* cipher, const ntype* type, uint32_t len,
                                        const uint8_t* stored);

ZQ_END_DECLS

#endif
