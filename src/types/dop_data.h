/* Value nodes: a 32-bit state word followed by the value in the form its
   type code prescribes. The node never records its type; the views below
   give each family's body its place. String, binary and LOB values keep a
   string payload: length, trailing-blank count, a 48-byte inline area and
   a pointer to the bytes. */
#ifndef ZIZ_TYPES_DOP_DATA_H
#define ZIZ_TYPES_DOP_DATA_H

#include <stdint.h>

#include "scalar/hex_text.h"
#include "scalar/interval.h"
#include "scalar/xdec.h"
#include "scalar/zqtime.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define DOP_FLAG_NULL 0
#define DOP_FLAG_VALUE 1
#define DOP_FLAG_NOVALUE 2
#define DOP_FLAG_SPECIAL_NULL 3
#define DOP_FLAG_MIN 5
#define DOP_FLAG_MAX 6
#define DOP_FLAG_NULL_EX 8

/* A state is null when it is 0 with bit 3 cleared (states 0 and 8). */
#define DOP_FLAG_IS_NULL(f) (((f) & ~8u) == 0)

/* Bytes of a payload kept inside the node. */
#define NSTR_INLINE_LEN 48

/* LOB payload: a 47-byte header, then in-row data. */
#define NBLOB_HDR_LEN 47

struct rt_memobj;

typedef struct dop_data {
    uint32_t flag;
} dop_data;

typedef struct dop_int {
    uint32_t flag;
    int32_t val;
} dop_int;

typedef struct dop_real {
    uint32_t flag;
    float val;
} dop_real;

typedef struct dop_bigint {
    uint32_t flag;
    uint32_t pad;
    int64_t val;
} dop_bigint;

typedef struct dop_double {
    uint32_t flag;
    uint32_t pad;
    double val;
} dop_double;

typedef struct dop_dec {
    uint32_t flag;
    xdec val;
} dop_dec;

typedef struct dop_time {
    uint32_t flag;
    zqtime val;
} dop_time;

typedef struct dop_ivym {
    uint32_t flag;
    interval_ym val;
} dop_ivym;

typedef struct dop_ivdt {
    uint32_t flag;
    interval_dt val;
} dop_ivdt;

typedef struct dop_rowid {
    uint32_t flag;
    uint32_t pad;
    zqrd val;
} dop_rowid;

/* String payload node. data points at inline for lengths up to 48. */
typedef struct dop_nstr {
    uint32_t flag;
    uint32_t len;     /* stored bytes; strings: without trailing blanks */
    uint32_t n_blank; /* trailing blanks that belong to the value */
    uint8_t inline_data[NSTR_INLINE_LEN];
    uint32_t pad;
    uint8_t* data;
    struct rt_memobj* owner;
} dop_nstr;

/* Marks the extension of a LOB payload (bytes 21-46) invalid. */
void nstr_lob_fill_extend_data_invalid(uint8_t* payload);

/* Order of two string values whose common prefix is equal and whose
   stored lengths differ: -1 or 1, never 0. */
int32_t dta_str_cmp_phase2(void* session, const uint8_t* a, uint32_t a_len, uint32_t a_blank,
                           const uint8_t* b, uint32_t b_len, uint32_t b_blank);

ZQ_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(dop_int) == 8 && sizeof(dop_bigint) == 16 && sizeof(dop_double) == 16);
static_assert(sizeof(dop_dec) == 36 && __builtin_offsetof(dop_dec, val) == 4);
static_assert(sizeof(dop_time) == 20 && __builtin_offsetof(dop_time, val) == 4);
static_assert(sizeof(dop_ivym) == 16 && sizeof(dop_ivdt) == 28);
static_assert(sizeof(dop_rowid) == 24 && __builtin_offsetof(dop_rowid, val) == 8);
static_assert(sizeof(dop_nstr) == 80 && __builtin_offsetof(dop_nstr, inline_data) == 12 &&
              __builtin_offsetof(dop_nstr, data) == 64 && __builtin_offsetof(dop_nstr, owner) == 72);

namespace ziz_types {

/* Trailing blanks (0x20 only) at the end of n bytes, eight bytes a step. */
uint32_t trailing_blanks(const uint8_t* bytes, uint32_t n);

/* Whether the blank-significant comparison is on for the session. */
bool blank_significant(void* session);

}  // namespace ziz_types
#endif

#endif
