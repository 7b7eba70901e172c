/* Casts between value nodes: the table of cast functions by target code,
   the rules of each cast, the smaller in-place cast between numeric nodes,
   the key-bound conversions that turn a comparison against a decimal,
   float or 64-bit constant into a bound on an integer key, and the display
   text of a node. The source node is never changed. */
#ifndef ZIZ_TYPES_TYP_CAST_H
#define ZIZ_TYPES_TYP_CAST_H

#include <stdint.h>

#include "types/dop_data.h"
#include "types/ntype.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct rt_memobj;

typedef int32_t (*dop_data_cast_fn)(void* session, struct rt_memobj* mem, const ntype* source,
                                    const ntype* target, const dop_data* src, dop_data* dst);

/* Slots 0-29 by target code; empty where no cast exists. */
#define DOP_CAST_FUN_COUNT 30
extern const dop_data_cast_fn dop_data_cast_fun_arr[DOP_CAST_FUN_COUNT];

/* Host slots of the casts. */
#define DTA_HOOK_TZ_CAST 23
#define DTA_HOOK_VECTOR_SET 36
#define DTA_HOOK_VECTOR_PARSE 37
typedef int32_t (*dta_hook_vector_set_fn)(void* session, struct rt_memobj* mem, void* vector,
                                          dop_data* dst);
typedef int32_t (*dta_hook_vector_parse_fn)(void* session, struct rt_memobj* mem,
                                            const char* text, uint32_t len, int32_t zero,
                                            uint32_t elem_type, void** vector);

/* Bytes a display-text buffer holds at least. */
#define DOP_VALUE_STR_SIZE 129

int32_t dop_data_cast_ex(void* session, struct rt_memobj* mem, const ntype* source,
                         const ntype* target, const dop_data* src, dop_data* dst);
int32_t dop_data_can_cast(void* session, const ntype* source, const ntype* target);
int32_t dop_data_cast(void* session, struct rt_memobj* unused, const ntype* source,
                      const ntype* target, const dop_data* src, dop_data* dst);

int32_t dop_data_cast_str(void*, struct rt_memobj*, const ntype*, const ntype*, const dop_data*,
                          dop_data*);
int32_t dop_data_cast_bit(void*, struct rt_memobj*, const ntype*, const ntype*, const dop_data*,
                          dop_data*);
int32_t dop_data_cast_tinyint(void*, struct rt_memobj*, const ntype*, const ntype*,
                              const dop_data*, dop_data*);
int32_t dop_data_cast_smallint(void*, struct rt_memobj*, const ntype*, const ntype*,
                               const dop_data*, dop_data*);
int32_t dop_data_cast_int(void*, struct rt_memobj*, const ntype*, const ntype*, const dop_data*,
                          dop_data*);
int32_t dop_data_cast_int64(void*, struct rt_memobj*, const ntype*, const ntype*,
                            const dop_data*, dop_data*);
int32_t dop_data_cast_xdec(void*, struct rt_memobj*, const ntype*, const ntype*,
                           const dop_data*, dop_data*);
int32_t dop_data_cast_float(void*, struct rt_memobj*, const ntype*, const ntype*,
                            const dop_data*, dop_data*);
int32_t dop_data_cast_double(void*, struct rt_memobj*, const ntype*, const ntype*,
                             const dop_data*, dop_data*);
int32_t dop_data_cast_blob(void*, struct rt_memobj*, const ntype*, const ntype*,
                           const dop_data*, dop_data*);
int32_t dop_data_cast_date(void*, struct rt_memobj*, const ntype*, const ntype*,
                           const dop_data*, dop_data*);
int32_t dop_data_cast_time(void*, struct rt_memobj*, const ntype*, const ntype*,
                           const dop_data*, dop_data*);
int32_t dop_data_cast_datetime(void*, struct rt_memobj*, const ntype*, const ntype*,
                               const dop_data*, dop_data*);
int32_t dop_data_cast_binary(void*, struct rt_memobj*, const ntype*, const ntype*,
                             const dop_data*, dop_data*);
int32_t dop_data_cast_clob(void*, struct rt_memobj*, const ntype*, const ntype*,
                           const dop_data*, dop_data*);
int32_t dop_data_cast_datetime_tz(void*, struct rt_memobj*, const ntype*, const ntype*,
                                  const dop_data*, dop_data*);
int32_t dop_data_cast_rowid(void*, struct rt_memobj*, const ntype*, const ntype*,
                            const dop_data*, dop_data*);

/* Key bounds: the result record is a validity flag followed by the value,
   laid out as the value node of its type. */
void dop_cvt_for_e_float_to_e_int(const dop_data* src, dop_int* out);
void dop_cvt_for_e_double_to_e_int(const dop_data* src, dop_int* out);
void dop_cvt_for_e_dec_to_e_int(const dop_data* src, dop_int* out);
void dop_cvt_for_e_dec_to_e_int64(const dop_data* src, dop_bigint* out);
void dop_cvt_for_e_int64_to_e_int(const dop_data* src, dop_int* out);
void dop_cvt_for_e_dec_to_e_float(void* session, const dop_data* src, dop_real* out);
void dop_cvt_for_e_double_to_e_float(const dop_data* src, dop_real* out);
void dop_cvt_for_l_dec_to_le_int(const dop_data* src, dop_int* out);
void dop_cvt_for_l_dec_to_le_int64(const dop_data* src, dop_bigint* out);
void dop_cvt_for_le_dec_to_le_int(const dop_data* src, dop_int* out);
void dop_cvt_for_le_dec_to_le_int64(const dop_data* src, dop_bigint* out);
void dop_cvt_for_g_dec_to_ge_int(const dop_data* src, dop_int* out);
void dop_cvt_for_g_dec_to_ge_int64(const dop_data* src, dop_bigint* out);
void dop_cvt_for_ge_dec_to_ge_int(const dop_data* src, dop_int* out);
void dop_cvt_for_ge_dec_to_ge_int64(const dop_data* src, dop_bigint* out);

int32_t dop_value_to_str(void* session, uint32_t code, const dop_data* node, char* text,
                         int32_t width);

ZQ_END_DECLS

#endif
