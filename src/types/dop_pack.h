/*
 * The packed value form: a type-and-state header then the body, with a
 * variant that carries LOBs as their stored field; and the length-prefixed
 * form. Each writer has its size function; the caller sizes first.
 */
#ifndef ZIZ_TYPES_DOP_PACK_H
#define ZIZ_TYPES_DOP_PACK_H

#include <stdint.h>

#include "types/dop_data.h"
#include "types/ntype.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define DOP_PACK_HDR_LEN 6

/* Packed form: bytes written, which the size functions give beforehand. */
uint32_t dop_data_pack(uint8_t* dst, void* ignored, const dop_data* node, uint32_t code);
uint32_t dop_data_pack_get_len(const dop_data* node, uint32_t code);
uint32_t dop_data_size_calc(const dop_data* node, uint32_t code);
uint32_t dop_data_pack_with_lob_phy_rec(uint8_t* dst, const dop_data* node, uint32_t code);
uint32_t dop_data_size_calc_with_lob_phy_rec(const dop_data* node, uint32_t code);
/* Reads a packed value into a new node from memobj: the bytes consumed (2
   for a code without a body form, 6 for null and bound states, 0 with
   *code negative on failure). A CLASS value comes as a dop_obj whose
   payload node holds the object image: clear that (nstr_clear) before
   dop_data_free. */
uint32_t dop_data_unpack(void* session, struct rt_memobj* memobj, const uint8_t* src,
                         dop_data** node, int32_t* code);
/* The same for the LOB-field variant: a LOB's payload is rebuilt from its
   stored field. */
uint32_t dop_data_unpack_with_lob_phy_rec(void* session, struct rt_memobj* memobj,
                                          const uint8_t* src, dop_data** node, int32_t* code);

/* Length-prefixed form: a u16 length (0xFFFE: no value) then the value. */
uint32_t dop_data_pack_simple(void* session, uint8_t* dst, const dop_data* node, uint32_t code);
uint32_t dop_data_size_calc_simple(const dop_data* node, uint32_t code);
uint32_t dop_data_unpack_simple(void* session, struct rt_memobj* memobj, const uint8_t* src,
                                uint32_t code, dop_data* node, int32_t* out_code);

ZQ_END_DECLS

#ifdef __cplusplus
namespace ziz_types {

/* The readers with the bytes available: every length the bytes claim is
   checked against them and against the type's limits first. */
uint32_t dop_data_unpack_bounded(void* session, struct rt_memobj* memobj, const uint8_t* src,
                                 uint32_t avail, dop_data** node, int32_t* code);
uint32_t dop_data_unpack_with_lob_phy_rec_bounded(void* session, struct rt_memobj* memobj,
                                                  const uint8_t* src, uint32_t avail,
                                                  dop_data** node, int32_t* code);
uint32_t dop_data_unpack_simple_bounded(void* session, struct rt_memobj* memobj,
                                        const uint8_t* src, uint32_t avail, uint32_t code,
                                        dop_data* node, int32_t* out_code);

}  // namespace ziz_types
#endif

#endif
