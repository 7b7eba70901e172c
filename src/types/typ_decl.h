/* Declared types: the precision and length rules that turn a type name
   with its numbers into a checked descriptor, the canonical lengths, the
   descriptor of one value, character-to-byte lengths, and the typed names
   printed back for catalogs, messages and procedure signatures. */
#ifndef ZIZ_TYPES_TYP_DECL_H
#define ZIZ_TYPES_TYP_DECL_H

#include <stdint.h>

#include "types/dop_data.h"
#include "types/ntype.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Bytes a typed-name buffer must hold. */
#define NTYPE_TYPEDEF_NAME_SIZE 64

int32_t ntype_set_and_check_prec(void* session, ntype* desc, char* type_name,
                                 int32_t lob_len_ok, int32_t prec, int32_t scale,
                                 int32_t n_params, int32_t star_prec);
int32_t ntype_to_typedef_name(void* session, const ntype* desc, char* out);
int32_t ntype_get_para_type_str(void* session, const ntype* desc, char* out,
                                int32_t* is_composite, int32_t plain_name, uint32_t org_len);
int32_t ntype_get_char_org_len(void* session, uint32_t code, uint32_t len, uint32_t org_len,
                               char* out);
void ntype_get_data_ntype(uint32_t code, const dop_data* node, ntype* out);
void ntype_adjust(void* session, ntype* desc);
uint16_t ntype_length_char2byte(void* session, uint32_t char_len);
int32_t ntype_number_mode_match(void* session, const ntype* desc, const char* type_name);

ZQ_END_DECLS

#ifdef __cplusplus
namespace ziz_types {

/* Shared tests of the type rules. */
inline bool typ_is_str(uint32_t code) { return code <= NTYPE_VARCHAR; }
inline bool typ_is_dec(uint32_t code)
{
    return code == NTYPE_DEC || code == NTYPE_DEC_INT32 || code == NTYPE_DEC_INT64;
}
inline bool typ_is_bfile(const ntype* d)
{
    return d->code == NTYPE_VARCHAR && d->len == 512 && d->scale == 6;
}
inline bool typ_is_vector(const ntype* d)
{
    return d->code == NTYPE_BLOB && (d->scale & 0xFF) == 21;
}
inline bool typ_is_obj_blob(const ntype* d) { return d->code == NTYPE_BLOB && d->scale == 5; }
inline bool typ_is_json(const ntype* d)
{
    return d->code == NTYPE_BLOB && (d->scale == 0x2000 || d->scale == 0x4000);
}
/* BLOB that is neither an object, a VECTOR nor JSON. */
inline bool typ_is_plain_blob(const ntype* d)
{
    return d->code == NTYPE_BLOB && !typ_is_obj_blob(d) && !typ_is_vector(d) && !typ_is_json(d);
}
/* CHAR storage rule: a CHAR that is kept as varying storage becomes 1. */
void typ_char_storage(void* session, ntype* desc);
/* Whether one of the three floating-point names, letter case ignored. */
bool typ_float_name(const char* name);

}  // namespace ziz_types
#endif

#endif
