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
#include <zizorevu/zq_host.h>

#ifdef __cplusplus
#include "common/err_catalog.h"
#endif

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

/* Node sizes by type code, codes 0 to NTYPE_NULL; code 4 has no node. */
#define DOP_NODE_SIZE_ARR_SIZE 30
extern const uint16_t dop_node_size_array[DOP_NODE_SIZE_ARR_SIZE];

struct ntype;
struct mem_heap;

/* One item of an expression's item list: its slot word and the type code
   of its value. An item gets a node when bit 0x8000 of its slot word is
   set; 0xFFF1 and 0xFFF2 only when bit 1 of the list's flags is set. */
typedef struct dop_calc_item {
    uint16_t slot;
    uint16_t code;
} dop_calc_item;

typedef struct dop_calc_items {
    uint16_t count;
    uint16_t flags;
    uint32_t pad;
    const dop_calc_item* items;
} dop_calc_items;

uint16_t dop_calc_node_size(const struct ntype* type);
dop_data* dop_null_data_create(void* session, struct rt_memobj* memobj, uint32_t code);
void dop_data_free(void* session, struct rt_memobj* memobj, dop_data* node, uint32_t code);
void dop_data_clear(void* session, struct rt_memobj* memobj, dop_data* node,
                    const struct ntype* type);
void dop_data_clear_ex(void* session, struct rt_memobj* memobj, dop_data* node, uint32_t code);
dop_data* dop_data_copy(void* session, struct rt_memobj* memobj, uint32_t code,
                        const dop_data* src);
int32_t dop_data_duplicate(void* session, struct rt_memobj* memobj, dop_data* dst,
                           const dop_data* src, uint32_t code);
int32_t dop_data_duplicate_ex(void* session, struct rt_memobj* memobj, dop_data* dst,
                              const dop_data* src, uint32_t code, int32_t count);
int32_t dop_data_duplicate_low(void* session, struct rt_memobj* memobj, dop_data* dst,
                               const dop_data* src, uint32_t code, int32_t count);
int32_t dop_assign(void* session, struct rt_memobj* memobj, const dop_data* src, dop_data* dst,
                   const struct ntype* type);
/* Node sizes of count column types, plus the declared length of each
   string-payload column. */
uint32_t dop_estimate_row_max_size(const struct ntype* cols, uint32_t count);
dop_data* dop_data_copy_for_bp(void* session, struct mem_heap* heap, uint32_t code,
                               const dop_data* src, int32_t* out_code);
int32_t dop_data_space_create_for_calc(void* session, struct rt_memobj* memobj,
                                       dop_data** space, const dop_calc_items* list);
int32_t dop_data_space_create_for_calc_with_free_flag(void* session, struct rt_memobj* memobj,
                                                      dop_data** space,
                                                      const dop_calc_items* list,
                                                      uint16_t* out_count, uint8_t* free_flags);
void dop_data_space_free_for_calc(void* session, struct rt_memobj* memobj, dop_data** space,
                                  const dop_calc_items* list);
void dop_data_space_free_for_calc_with_free_flag(void* session, struct rt_memobj* memobj,
                                                 dop_data** space, uint16_t count,
                                                 const uint8_t* free_flags);
void dop_data_space_clear_for_calc(void* session, struct rt_memobj* memobj, dop_data** space,
                                   const dop_calc_items* list);
/* Immediate images: the node's body without its state word. */
int32_t dop_from_imd(void* session, struct rt_memobj* memobj, dop_data* dst, uint32_t code,
                     const void* image);
int32_t dop_null_from_imd(void* session, struct rt_memobj* memobj, dop_data* dst,
                          uint32_t code);
int32_t dop_to_imd(void* session, struct rt_memobj* memobj, const dop_data* src, uint32_t code,
                   void* image);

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

/* The data module's view of a host session record. */
struct host_sess {
    zqerr_sess err;
    zq_dta_sess blk;
};

/* The session block of a session context, or null without one. */
inline zq_dta_sess* sess_block(void* session)
{
    return session != nullptr ? &static_cast<host_sess*>(session)->blk : nullptr;
}

/* Bit of the session block's flag word: compared values differed in
   trailing blanks only. */
constexpr uint64_t kBlankOnlyDiff = 0x400;

/* Sets an INTEGER or a BIGINT node to a value. */
inline void put_int(dop_data* node, int32_t v)
{
    auto* i = reinterpret_cast<dop_int*>(node);
    i->flag = DOP_FLAG_VALUE;
    i->val = v;
}

inline void put_bigint(dop_data* node, int64_t v)
{
    auto* b = reinterpret_cast<dop_bigint*>(node);
    b->flag = DOP_FLAG_VALUE;
    b->val = v;
}

/* Trailing blanks (0x20 only) at the end of n bytes, eight bytes a step. */
uint32_t trailing_blanks(const uint8_t* bytes, uint32_t n);

/* Whether the blank-significant comparison is on for the session. */
bool blank_significant(void* session);

}  // namespace ziz_types
#endif

#endif
