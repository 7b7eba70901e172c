/* Tuples and field-list entries to stored records, and the record sizes
   worked out in advance. */
#ifndef ZIZ_ROWS_TUPLE4_NREC_H
#define ZIZ_ROWS_TUPLE4_NREC_H

#include <stdint.h>

#include "os/mem_obj.h"
#include "rows/tuple4.h"
#include <zizorevu/zq_decls.h>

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
uint16_t tuple4_get_last_nnull_app_data_pos(dop_data* const* nodes, uint16_t n_flds,
                                            uint16_t n_napp, const nrec_fld* flds);
int32_t tuple4_adjust_last_nnull_app_data_pos(void* session, const tuple4* tuple,
                                              const nrec_desc* desc, uint16_t* end);
int32_t tuple4_fillinfo_write_data_to_nrec(void* session, rt_memobj* memobj,
                                           const fillinfo* list, uint16_t k,
                                           const nrec_desc* desc, uint8_t* rec, uint8_t** pos);
uint32_t tuple4_get_header_size_for_nrec(uint16_t n_napp);

ZQ_END_DECLS

#endif
