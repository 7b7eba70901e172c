/* The one field of a fetched interval that a number target takes: the
   years or months of a year-month interval, the days, hours, minutes or
   whole seconds of a day-time one, by the kind of the column's type word.
   A two-field kind has no number form (-70008); a kind of the other family
   answers -70000. */
#ifndef ZIZ_CONVERT_CNVT_INTERVAL_FIELD_H
#define ZIZ_CONVERT_CNVT_INTERVAL_FIELD_H

#include <stdint.h>

#include "convert/cnvt_frame.h"
#include "scalar/interval.h"

namespace ziz_convert {

inline int32_t interval_ym_field(const interval_ym& iv, uint32_t kind, int64_t* v)
{
    switch (kind) {
    case IV_YEAR: *v = iv.years; return ZPI_CNVT_OK;
    case IV_MONTH: *v = iv.months; return ZPI_CNVT_OK;
    case IV_YEAR_TO_MONTH: return ZPI_CNVT_NO_PAIR;
    default: return ZPI_CNVT_GENERAL;
    }
}

inline int32_t interval_dt_field(const interval_dt& iv, uint32_t kind, int64_t* v)
{
    switch (kind) {
    case IV_DAY: *v = iv.days; return ZPI_CNVT_OK;
    case IV_HOUR: *v = iv.hours; return ZPI_CNVT_OK;
    case IV_MINUTE: *v = iv.minutes; return ZPI_CNVT_OK;
    case IV_SECOND: *v = iv.seconds; return ZPI_CNVT_OK;
    case IV_DAY_TO_HOUR:
    case IV_DAY_TO_MINUTE:
    case IV_DAY_TO_SECOND:
    case IV_HOUR_TO_MINUTE:
    case IV_HOUR_TO_SECOND:
    case IV_MINUTE_TO_SECOND: return ZPI_CNVT_NO_PAIR;
    default: return ZPI_CNVT_GENERAL;
    }
}

}  // namespace ziz_convert

#endif
