/* Folds: the 32-bit hashes by which hash joins and hash aggregations bucket
   rows. Two families, the classic shift-and-multiply fold and FNV-1a with
   basis 0; the string kernels of both, and the fold of every fixed-size
   element in both, are kept here once for the batch and per-value folds.
   Cluster peers place rows by these values, so they stay bit-exact. */
#ifndef ZIZ_ROWS_HASH_FOLD_H
#define ZIZ_ROWS_HASH_FOLD_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct xdec;

/* The FNV fold of an absent fixed-size value (-5901). */
#define FOLD_FNV_NULL 0xFFFFE8F3u

uint32_t hc_get_varlen_fold_cs_low(const uint8_t* bytes, uint32_t length);
uint32_t hc_get_varlen_fold_ncs_low(const uint8_t* bytes, uint32_t length);
/* Sampled classic kernels; the length is above 64. */
uint32_t bfd_varlen_low_cs_max(const uint8_t* bytes, uint32_t length);
uint32_t bfd_varlen_low_ncs_max(const uint8_t* bytes, uint32_t length);
uint32_t bfd_varlen_low_cs_for_zqhash2(const uint8_t* bytes, uint32_t length);
uint32_t bfd_varlen_low_ncs_for_zqhash2(const uint8_t* bytes, uint32_t length);
uint32_t bfd_calc_dec_fold_single(const struct xdec* value);
/* The element is the 16-byte ROWID element of a batch column. */
uint32_t bfd_calc_rowid_fold_single(const void* rowid);

ZQ_END_DECLS

#ifdef __cplusplus
namespace ziz_fold {

/* Value folds that the batch members and the per-value folds share. The
   element pointers address the element as a batch column stores it. */

/* Strings (step before the kernel: length rules and trimming). */
uint32_t str_cs(const uint8_t* bytes, uint32_t length);
uint32_t str_ncs(const uint8_t* bytes, uint32_t length);
uint32_t str_binary_mssql(const uint8_t* bytes, uint32_t length);
/* Blank-significant folds over bytes that already carry their blanks:
   length is n + b with b > 0, nothing is trimmed. */
uint32_t blank_classic(const uint8_t* bytes, uint32_t length, bool ncs);
uint32_t blank_fnv(const uint8_t* bytes, uint32_t length, bool ncs);

/* Classic fixed-size folds. */
uint32_t le32(const uint8_t* element);
uint32_t double8(const uint8_t* element);
uint32_t double6(const uint8_t* element);
uint32_t date(const uint8_t* zqtime_bytes);
uint32_t time(const uint8_t* zqtime_bytes);
uint32_t timestamp(const uint8_t* zqtime_bytes);
uint32_t ivym(const uint8_t* element);
uint32_t ivdt(const uint8_t* element);

constexpr uint32_t kFnvPrime = 16777619u;

/* Plain FNV-1a from any basis; the folds start from 0. */
uint32_t fnv1a(const uint8_t* bytes, uint32_t length, uint32_t basis);

/* FNV fixed-size folds. */
uint32_t fnv_bytes(const uint8_t* bytes, uint32_t length);
uint32_t fnv_double(const uint8_t* element);
uint32_t fnv_date(const uint8_t* zqtime_bytes);
uint32_t fnv_time(const uint8_t* zqtime_bytes);
uint32_t fnv_timestamp(const uint8_t* zqtime_bytes);
uint32_t fnv_dec(const struct xdec* value);
/* The 12-byte big-endian form of a ROWID element. */
void rowid_be(const uint8_t* element, uint8_t out[12]);
uint32_t fnv_rowid(const uint8_t* element);

}  // namespace ziz_fold
#endif

#endif
