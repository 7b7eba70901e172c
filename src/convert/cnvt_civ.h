/* The application's interval structure and the folding of interval fields
   into it: a server interval, a number or a parsed text is reduced to
   magnitudes in whole units and spread over the fields of the structure's
   interval code. Sums are taken in 64 bits so that a field too wide for
   the structure is reported instead of wrapping. */
#ifndef ZIZ_CONVERT_CNVT_CIV_H
#define ZIZ_CONVERT_CNVT_CIV_H

#include <stdint.h>

#include "convert/cnvt_frame.h"
#include "scalar/interval.h"
#include "scalar/xdec.h"
#include <zizorevu/zpi.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* The structure (zpi.h) holds codes 1..13, the C type's code minus 16. */
#define ZPI_IV_STRUCT_SIZE 28

/* One interval_dt record of the given kind into a cleared structure. */
int32_t zpi_divDT2civD_low(const interval_dt* rec, zpi_interval_struct* dst, int32_t kind);
int32_t zpi_divDT2civH_low(const interval_dt* rec, zpi_interval_struct* dst, int32_t kind);
int32_t zpi_divDT2civMI_low(const interval_dt* rec, zpi_interval_struct* dst, int32_t kind);
int32_t zpi_divDT2civS_low(const interval_dt* rec, zpi_interval_struct* dst, int32_t kind);
int32_t zpi_divDT2civDH_low(const interval_dt* rec, zpi_interval_struct* dst, int32_t kind);
int32_t zpi_divDT2civDMI_low(const interval_dt* rec, zpi_interval_struct* dst, int32_t kind);
int32_t zpi_divDT2civDS_low(const interval_dt* rec, zpi_interval_struct* dst, int32_t kind);
int32_t zpi_divDT2civHMI_low(const interval_dt* rec, zpi_interval_struct* dst, int32_t kind);
int32_t zpi_divDT2civHS_low(const interval_dt* rec, zpi_interval_struct* dst, int32_t kind);
int32_t zpi_divDT2civMIS_low(const interval_dt* rec, zpi_interval_struct* dst, int32_t kind);

/* The qualifier a text is parsed by for a kind: leading precision 9,
   fraction precision 6. */
uint32_t zpi_ymdt_get_max_prec(int32_t kind);

/* Rounds a nanosecond fraction half up to frac_prec digits; a carry into a
   whole second runs up to the leading unit of kind. *divisor is the
   rounding step, 1 after a carry. 0, or -70012 for a fraction of a second
   or more. */
int32_t zpi_fraction_round(int64_t* days, int64_t* hours, int64_t* minutes, int64_t* seconds,
                           int64_t* fraction, int64_t* divisor, int32_t frac_prec, int32_t kind);

ZQ_END_DECLS

namespace ziz_convert {

/* Interval codes of the structure. */
enum CivCode : uint32_t {
    CIV_YEAR = 1,
    CIV_MONTH = 2,
    CIV_DAY = 3,
    CIV_HOUR = 4,
    CIV_MINUTE = 5,
    CIV_SECOND = 6,
    CIV_YEAR_TO_MONTH = 7,
    CIV_DAY_TO_HOUR = 8,
    CIV_DAY_TO_MINUTE = 9,
    CIV_DAY_TO_SECOND = 10,
    CIV_HOUR_TO_MINUTE = 11,
    CIV_HOUR_TO_SECOND = 12,
    CIV_MINUTE_TO_SECOND = 13,
};

/* Clears the structure and writes its code. */
void civ_start(zpi_interval_struct* dst, uint32_t code);

/* Year-month fields of a record of `kind` (fields outside it count as
   zero) into dst, whose code is set. The sign follows a negative field,
   also when the written fields are zero. */
int32_t civ_fold_ym(const interval_ym& rec, int32_t kind, zpi_interval_struct* dst);

/* Day-time fields of a record of `kind` into dst, whose code is set; the
   sign is 1 only when a field is negative and a written field is not 0. */
int32_t civ_fold_dt(const interval_dt& rec, int32_t kind, zpi_interval_struct* dst);

/* A signed magnitude into the one field of a single-field code (1..6). */
int32_t civ_put_single(zpi_interval_struct* dst, bool negative, uint64_t magnitude);

/* The interval kind that a text is parsed as for a code. */
int32_t civ_kind_of_code(uint32_t code);

/* A float into a single-field code: the fraction dropped; a NaN or a
   magnitude of 2^32 or more is out of range. */
int32_t civ_put_double(zpi_interval_struct* dst, double v);
/* A decimal rounded half away from zero; outside 32 bits a failure. */
int32_t civ_put_xdec(zpi_interval_struct* dst, const xdec* x);

/* Text work buffer: text of this size or more is refused, not cut. */
constexpr uint32_t CIV_TEXT_WORK = 32768;
/* Interval text parsed as the kind of dst's code and folded into it;
   empty text is the zero interval. */
int32_t civ_put_text(zpi_interval_struct* dst, const char* text, uint32_t len, char* work);

}  // namespace ziz_convert

#endif
