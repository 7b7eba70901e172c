/* String, binary and LOB payloads of value nodes: the setters that fill a
   payload from bytes, text or another node (trailing blanks kept as a
   count), the readers back to text, clearing, the character count and the
   LOB id helpers. Payloads of up to 48 bytes live in the node. */
#ifndef ZIZ_TYPES_NSTR_H
#define ZIZ_TYPES_NSTR_H

#include <stdint.h>

#include "os/mem_obj.h"
#include "types/dop_data.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* An object value node: state, class word, then its own payload node. */
typedef struct dop_obj {
    uint32_t flag;
    uint32_t cls_word;
    dop_nstr obj;
} dop_obj;

void* nstr_data_alloc(void* session, rt_memobj* memobj, uint32_t n);
void nstr_data_free(void* session, rt_memobj* memobj, void* buffer);

/* From bytes and text: 0, or -503 (state 0, pushed under the setter). */
int32_t nstr_assign_const(void* session, rt_memobj* memobj, dop_nstr* node, const char* text);
int32_t nstr_assign_const_ex(void* session, rt_memobj* memobj, dop_nstr* node, uint32_t len,
                             const uint8_t* bytes);
int32_t nstr_assign_const_ex_no_clear(void* session, rt_memobj* memobj, dop_nstr* node,
                                      uint32_t len, const uint8_t* bytes);
int32_t nstr_assign_const_ex2_no_clear(void* session, rt_memobj* memobj, dop_nstr* node,
                                       uint32_t len, uint32_t extra_blanks, const uint8_t* bytes);
int32_t nstr_assign_const_ex_no_blank(void* session, rt_memobj* memobj, dop_nstr* node,
                                      uint32_t len, const uint8_t* bytes, uint16_t extra_blanks);
int32_t nstr_assign_with_blank_no_clear_ex(void* session, rt_memobj* memobj, dop_nstr* node,
                                           const uint8_t* bytes, uint32_t len, uint32_t blanks);
int32_t nstr_assign_const_with_blank_no_clear(void* session, rt_memobj* memobj, dop_nstr* node,
                                              const uint8_t* bytes, uint32_t len,
                                              uint32_t blanks);
int32_t binary_assign_const_ex(void* session, rt_memobj* memobj, dop_nstr* node, uint32_t len,
                               const uint8_t* bytes);
int32_t binary_assign_const_ex_no_clear(void* session, rt_memobj* memobj, dop_nstr* node,
                                        uint32_t len, const uint8_t* bytes);
/* Never fail: up to 48 bytes copied inline, longer ones borrowed. */
int32_t nstr_assign_fast(dop_nstr* node, uint32_t len, const uint8_t* bytes);
int32_t nstr_assign_fast_with_blank(dop_nstr* node, uint32_t len, uint32_t blanks,
                                    const uint8_t* bytes);
int32_t nstr_assign_fast_fill_blank(dop_nstr* node, uint32_t len, const uint8_t* bytes);
/* Room for len bytes, left for the caller to fill. */
int32_t nstr_skeleton_create(void* session, rt_memobj* memobj, dop_nstr* node, uint32_t len);
int32_t nstr_pre_assign_space(void* session, rt_memobj* memobj, dop_nstr* node, uint32_t len);

/* From another node, destination first. */
int32_t nstr_assign(void* session, rt_memobj* memobj, dop_nstr* dst, const dop_nstr* src);
int32_t nstr_assign_no_clear(void* session, rt_memobj* memobj, dop_nstr* dst,
                             const dop_nstr* src);
int32_t nstr_assign_by_self(void* session, dop_nstr* dst, const dop_nstr* src);
int32_t nstr_assign_with_blank(void* session, rt_memobj* memobj, dop_nstr* dst,
                               const dop_nstr* src);
int32_t nstr_assign_with_blank_no_clear(void* session, rt_memobj* memobj, dop_nstr* dst,
                                        const dop_nstr* src);
int32_t nstr_assign_with_blank_by_self(void* session, dop_nstr* dst, const dop_nstr* src);
/* Copies the node whole; a heap buffer stays the source's. */
void nstr_assign_without_alloc(dop_nstr* dst, const dop_nstr* src);

/* LOB payloads. */
int32_t nblob_assign_const_with_blank(void* session, rt_memobj* memobj, dop_nstr* node,
                                      const uint8_t* bytes, uint32_t len, uint32_t blanks);
int32_t nblob_assign_const(void* session, rt_memobj* memobj, dop_nstr* node,
                           const uint8_t* bytes, uint32_t len);
int32_t nblob_obj_assign(void* session, rt_memobj* memobj, dop_obj* dst, const dop_obj* src);
void nblob_blobid_append_ep_seq(uint8_t* payload);
void nblob_blobid_remove_ep_seq(uint8_t* payload);

/* Readers; the caller gives room for bytes, blanks and the NUL. */
uint32_t nstr_set_str_value(char* buffer, void* unused, const dop_nstr* node);
uint32_t nstr_get_const_value(const dop_nstr* node, char* buffer);
uint32_t nstr_get_nstr_value_without_zero(const dop_nstr* node, uint8_t* buffer);
char* nstr_set_str_value_ex_with_retlen(void* session, rt_memobj* memobj, char* buffer,
                                        uint32_t size, const dop_nstr* node, uint32_t* out_len);
char* nstr_set_str_value_ex(void* session, rt_memobj* memobj, char* buffer, uint32_t size,
                            const dop_nstr* node);
char* nstr_append_to_str(char* text, const dop_nstr* node);

/* Whole characters plus the bytes of a cut last character. */
uint32_t dop_data_get_clen(const char* text, uint32_t len, uint32_t* tail);

void nstr_clear(void* session, rt_memobj* memobj, dop_nstr* node);
void nstr_non_reserved_clear(void* session, rt_memobj* memobj, dop_nstr* node);
int32_t nstr_non_reserved_clear_check_integrated(void* session, rt_memobj* memobj,
                                                 dop_nstr* node, int32_t mode);

ZQ_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(dop_obj) == 88 && __builtin_offsetof(dop_obj, obj) == 8);

namespace ziz_types {

/* Where the own instance's MPP sequence number comes from; the instance
   configuration installs it at start. Without it the number is 0xFFFF. */
using self_seqno_fn = uint16_t (*)();
void set_self_seqno_source(self_seqno_fn fn);

}  // namespace ziz_types
#endif

#endif
