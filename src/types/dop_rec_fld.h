/*
 * Stored-record fields: one field's bytes written from a value node of a
 * given type, read back into a node, and sized; the two forms of a large
 * object (data kept in the row, or a locator) between its in-memory
 * payload and its field. The record layer owns the frame around fields.
 */
#ifndef ZIZ_TYPES_DOP_REC_FLD_H
#define ZIZ_TYPES_DOP_REC_FLD_H

#include <stdint.h>

#include "types/dop_data.h"
#include "types/ntype.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Field length that marks a null field for the reader. */
#define DOP_REC_FLD_NULL_LEN 0xFFFE
/* Bytes of a LOB field before its in-row data. */
#define DOP_LOB_FLD_HDR_LEN 13

/* The field of node; *out_len (optional) 0 for null and bound states.
   rowid_mode 1 asks the host for its 8-byte ROWID form. 0 or a pushed
   negative code (-6108 too long, -6102 out of range, decimal, interval and
   LOB codes). */
int32_t dop_to_rec_fld_inner(void* session, uint8_t* dst, const dop_data* node,
                             const ntype* type, uint16_t* out_len, int32_t rowid_mode);
/* The 8- or 9-byte TIMESTAMP form with the local-time-zone shift. */
int32_t dop_dt_to_rec_fld(void* session, uint8_t* dst, const zqtime* value, const ntype* type,
                          uint16_t* out_len);
/* Strings and binaries longer than len are cut to len bytes. */
int32_t dop_to_rec_fld_with_truncate(uint8_t* dst, const dop_data* node, const ntype* type,
                                     uint16_t* out_len);
/* The field of a roll record: no length or range checks. The length
   written, -1 for null and bound states, 0xFFFF without a form. */
int32_t dop_to_urec_fld(void* session, uint8_t* dst, const dop_data* node, const ntype* type);

/* The image of a LOB node for records: the payload with its ROWID packed
   to the host's 8-byte form (unless keep_rowid), whole (whole_image) or
   as its LOB field; *out_len its length. 0, -1 for a payload that is no
   LOB payload, or the host's negative code. */
int32_t dop_to_rec_blob_fld(void* session, uint8_t* dst, const dop_data* node, const ntype* type,
                            int32_t whole_image, int32_t keep_rowid, uint32_t* out_len);

/* Fills node from a field of len bytes (0xFFFE: null). 0, or a negative
   code: -1 for a field whose length does not suit the type, and in the
   session's checking mode for an unknown code or too many characters. */
int32_t dop_from_rec_fld(void* session, struct rt_memobj* memobj, const uint8_t* fld,
                         uint16_t len, dop_data* node, const ntype* type);

/* Fills a string-payload node with the bytes of a field kept in
   out-of-row text form, as a binary value (0xFFFE: the node cleared). 0,
   or -503 pushed. */
int32_t dop_from_outtext_fld(void* session, struct rt_memobj* memobj, const uint8_t* fld,
                             uint16_t len, dop_data* node, const ntype* type);

/* The read-back check: the field of len bytes read into a node of its own
   and compared with node. 1 when they agree, or when the check does not
   apply (mode 3, codes kept bit for bit) or cannot run (no memory); 0 on
   a difference. The session's blank-only-difference bit is left as it
   was. */
int32_t dop_to_rec_fld_validate(void* session, const ntype* type, const dop_data* node,
                                const uint8_t* fld, uint16_t len, int32_t mode);
int32_t dop_to_rec_fld_validate_same(void* session, const ntype* type, const dop_data* node,
                                     const dop_data* back, int32_t mode);

/* Stored lengths: 0 or -6108 (string longer than len). */
int32_t dop_get_rec_len(const dop_data* node, const ntype* type, uint16_t* out_len);
int32_t dop_data_get_len(const dop_data* node, const ntype* type);
uint32_t dop_data_get_blob_len(const dop_data* node, const ntype* type);
uint32_t dop_data_calc_fix_len(uint32_t code);

/* LOB payloads and fields. */
int32_t dop_lob_is_in_row(const dop_data* node);
uint32_t dop_lob_size_calc_to_rec(const uint8_t* payload);
uint32_t dop_lob_size_calc_from_rec(const uint8_t* fld, uint32_t len);
uint32_t dop_lob_size_calc_from_rec_for_zqdul(const uint8_t* fld, uint32_t len);
uint32_t dop_lob_data_to_rec(uint8_t* dst, const uint8_t* payload, int32_t header_only);
uint32_t dop_lob_data_from_rec(uint8_t* payload, const uint8_t* fld, uint32_t len);
uint32_t nstr_lob_calc_rec_len(const uint8_t* payload);
/* The LOB field of a payload of len bytes: its length, or 0xFFFF with
   *code the host's refusal or -6124 (field beyond 65534 bytes; nothing
   written). A payload that is no LOB payload gives 0xFFFF and -9114. */
uint16_t nstr_lob_to_rec_fld(void* session, const uint8_t* payload, uint32_t len, uint8_t* dst,
                             int32_t* code);
void nstr_lob_hdr_to_rec_fld(const uint8_t* payload, uint8_t* dst);
int32_t nstr_lob_assign_const_ex(void* session, struct rt_memobj* memobj, dop_nstr* node,
                                 uint32_t len, const uint8_t* fld);

ZQ_END_DECLS

#ifdef __cplusplus
namespace ziz_types {

/* The 12-byte big-endian ROWID form every byte form shares; all ones in
   every part is the undefined ROWID (row number -1). */
void put_rowid(uint8_t* dst, const zqrd& rowid);
zqrd get_rowid(const uint8_t* src);
/* A LOB payload of len bytes that a field can be made of: the header, a
   known kind, and for in-row data exactly the length it declares. */
bool lob_payload_sound(const uint8_t* payload, uint32_t len);
/* Bytes of the fixed-width field of a code (scaled decimals 4 and 8,
   BOOLEAN 1); 0 for strings, LOBs, DEC and codes without a field. */
uint32_t fixed_width(uint32_t code);

}  // namespace ziz_types
#endif

#endif
