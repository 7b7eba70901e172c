/* Value comparators: the order of two value nodes (or of a node and a batch
   element) for every type code, the tables that map a type code to its
   comparator and the lookups that apply the blank-comparison settings, and
   the "percent" comparators that place a value between two others. */
#ifndef ZIZ_TYPES_DTA_CMP_H
#define ZIZ_TYPES_DTA_CMP_H

#include <stdint.h>

#include "types/dop_data.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Entries of the comparator tables (codes 0-30) and of the percent table
   (codes 0-29). */
#define DTA_CMP_FUN_CLUSTER_SIZE 31
#define DTA_CMP_PERCENT_CLUSTER_SIZE 30

/* Compare flag that selects the JSONB order of BLOB values. */
#define DTA_CMP_FLAG_JSONB 0x400

/* Hook slots the LOB comparators call, and the fixed argument of slot 15. */
#define DTA_HOOK_LOB_CMP 15
#define DTA_HOOK_JSONB_CMP 25
#define DTA_LOB_CMP_ARG 0x18FFFFFFFFull

/* -1, 0 or 1 (the LOB and JSONB members pass the host's answer on). */
typedef int32_t (*dta_cmp_fun)(void* ctx, const dop_data* left, const dop_data* right,
                               uint16_t flags);
/* A node that holds a value against a batch element of the column layout. */
typedef int32_t (*dta_cmp_ex_fun)(void* ctx, const dop_data* left, const void* right,
                                  uint16_t flags);
/* Where value lies between low and high. */
typedef double (*dta_cmp_percent_fun)(void* ctx, const dop_data* low, const dop_data* value,
                                      const dop_data* high);

/* Slot 15: (ctx, LOB context, LOB area, left, right, fixed argument, 0, 0,
   kind 0 BLOB / 1 CLOB, out order); 0 or more on success. */
typedef int32_t (*dta_hook_lob_cmp_fn)(void* ctx, void* lob_ctx, void* lob_area,
                                       const dop_data* left, const dop_data* right,
                                       uint64_t arg, int32_t zero1, int32_t zero2, uint32_t kind,
                                       int32_t* result);
/* Slot 25: (ctx, left, right, out order preset to 2); negative on failure. */
typedef int32_t (*dta_hook_jsonb_cmp_fn)(void* ctx, const dop_data* left, const dop_data* right,
                                         int32_t* result);

extern const dta_cmp_fun dta_cmp_fun_cluster[DTA_CMP_FUN_CLUSTER_SIZE];
extern const dta_cmp_fun dta_cmp_with_blank_fun_cluster[DTA_CMP_FUN_CLUSTER_SIZE];
extern const dta_cmp_ex_fun dta_cmp_fun_ex_cluster[DTA_CMP_FUN_CLUSTER_SIZE];
extern const dta_cmp_fun dta_cmp_fun_without_nullflag_cluster[DTA_CMP_FUN_CLUSTER_SIZE];
extern const dta_cmp_percent_fun dta_cmp_percent_fun_cluster[DTA_CMP_PERCENT_CLUSTER_SIZE];

dta_cmp_fun dta_cmp_fun_search(void* ctx, uint16_t code);
dta_cmp_fun dta_cmp_fun_search_ex(uint16_t code);
dta_cmp_fun dta_cmp_with_blank_fun_search(uint16_t code);
dta_cmp_ex_fun dta_cmp_fun_ex_search(void* ctx, uint16_t code);
dta_cmp_ex_fun dta_cmp_fun_ex_search2(uint16_t code);
dta_cmp_fun dta_cmp_fun_without_nullflag_search(void* ctx, uint16_t code);
dta_cmp_percent_fun dta_cmp_percent_fun_search(uint16_t code);

#define DTA_CMP_DECLARE_FAMILY(name)                                                          \
    int32_t dta_cmp_##name(void* ctx, const dop_data* l, const dop_data* r, uint16_t flags);  \
    int32_t dta_cmp_##name##_ex(void* ctx, const dop_data* l, const void* r, uint16_t flags); \
    int32_t dta_cmp_##name##_without_nullflag(void* ctx, const dop_data* l, const dop_data* r, \
                                              uint16_t flags);
#define DTA_CMP_DECLARE_DESC(name)                                                              \
    int32_t dta_cmp_##name##_desc(void* ctx, const dop_data* l, const dop_data* r,              \
                                  uint16_t flags);                                              \
    int32_t dta_cmp_##name##_desc_without_nullflag(void* ctx, const dop_data* l,                \
                                                   const dop_data* r, uint16_t flags);
#define DTA_CMP_DECLARE_PERCENT(name)                                                        \
    double dta_cmp_percent_##name(void* ctx, const dop_data* low, const dop_data* value,    \
                                  const dop_data* high);

DTA_CMP_DECLARE_FAMILY(int)
DTA_CMP_DECLARE_FAMILY(int64)
DTA_CMP_DECLARE_FAMILY(float)
DTA_CMP_DECLARE_FAMILY(double)
DTA_CMP_DECLARE_FAMILY(dec)
DTA_CMP_DECLARE_FAMILY(str)
DTA_CMP_DECLARE_FAMILY(bin)
DTA_CMP_DECLARE_FAMILY(date)
DTA_CMP_DECLARE_FAMILY(time)
DTA_CMP_DECLARE_FAMILY(timestamp)
DTA_CMP_DECLARE_FAMILY(time_tz)
DTA_CMP_DECLARE_FAMILY(datetime_tz)
DTA_CMP_DECLARE_FAMILY(ivym)
DTA_CMP_DECLARE_FAMILY(ivdt)
DTA_CMP_DECLARE_FAMILY(rowid)
DTA_CMP_DECLARE_FAMILY(blob)
DTA_CMP_DECLARE_FAMILY(clob)

DTA_CMP_DECLARE_DESC(int)
DTA_CMP_DECLARE_DESC(int64)
DTA_CMP_DECLARE_DESC(float)
DTA_CMP_DECLARE_DESC(double)
DTA_CMP_DECLARE_DESC(dec)
DTA_CMP_DECLARE_DESC(str)
DTA_CMP_DECLARE_DESC(date)
DTA_CMP_DECLARE_DESC(time)
DTA_CMP_DECLARE_DESC(timestamp)
DTA_CMP_DECLARE_DESC(time_tz)
DTA_CMP_DECLARE_DESC(datetime_tz)
DTA_CMP_DECLARE_DESC(ivym)
DTA_CMP_DECLARE_DESC(ivdt)

int32_t dta_cmp_bin_desc(void* ctx, const dop_data* l, const dop_data* r, uint16_t flags);
int32_t dta_cmp_rowid_desc(void* ctx, const dop_data* l, const dop_data* r, uint16_t flags);
int32_t dta_cmp_str_desc_with_blank(void* ctx, const dop_data* l, const dop_data* r,
                                    uint16_t flags);
int32_t dta_cmp_str_with_blank(void* ctx, const dop_data* l, const dop_data* r, uint16_t flags);
int32_t dta_cmp_str_with_blank_without_nullflag(void* ctx, const dop_data* l, const dop_data* r,
                                                uint16_t flags);
int32_t dta_cmp_str_ex_with_blank(void* ctx, const dop_data* l, const void* r, uint16_t flags);
int32_t dta_cmp_int_not_null(void* ctx, const dop_data* l, const dop_data* r, uint16_t flags);
int32_t dta_cmp_int64_not_null(void* ctx, const dop_data* l, const dop_data* r, uint16_t flags);
int32_t dta_cmp_jsonb(void* ctx, const dop_data* l, const dop_data* r, uint16_t flags);
int32_t dta_cmp_real_rowid(void* ctx, const dop_data* l, const dop_data* r, uint16_t flags);
int32_t dta_cmp_real_rowid_desc(void* ctx, const dop_data* l, const dop_data* r, uint16_t flags);

DTA_CMP_DECLARE_PERCENT(int)
DTA_CMP_DECLARE_PERCENT(int64)
DTA_CMP_DECLARE_PERCENT(float)
DTA_CMP_DECLARE_PERCENT(double)
DTA_CMP_DECLARE_PERCENT(dec)
DTA_CMP_DECLARE_PERCENT(str)
DTA_CMP_DECLARE_PERCENT(bin)
DTA_CMP_DECLARE_PERCENT(date)
DTA_CMP_DECLARE_PERCENT(time)
DTA_CMP_DECLARE_PERCENT(timestamp)
DTA_CMP_DECLARE_PERCENT(ivym)
DTA_CMP_DECLARE_PERCENT(ivdt)

ZQ_END_DECLS

#ifdef __cplusplus
namespace ziz_types {

/* Order of two floating values as the comparators define it: NaN above
   every number and equal to another NaN, -0.0 equal to 0.0. */
int32_t real_order(double a, double b);

/* Order of two LOB nodes through the host (slot 15, or slot 25 for a BLOB
   under DTA_CMP_FLAG_JSONB when json is set). Without a session or its
   host record: 0, the host not asked. A refusal is pushed under func and
   answered as 0; *refused (when given) tells it apart from equality. */
int32_t lob_cmp(void* ctx, const dop_data* a, const dop_data* b, uint32_t kind, uint32_t flags,
                bool json, const char* func, int32_t* refused);

/* Refusals of LOB compares on this thread so far, and the code of the
   latest: a sort or grouping compares the count before and after. */
uint64_t lob_refusals();
int32_t lob_last_refusal();

}  // namespace ziz_types
#endif

#endif
