/*
 * Numbers to intervals: a count of days, hours, minutes or seconds becomes
 * a DAY(9) TO SECOND(6) interval and a count of years or months a YEAR(9)
 * TO MONTH interval, fractions flowing into the smaller fields (SQL's
 * NUMTODSINTERVAL and NUMTOYMINTERVAL).
 */
#ifndef ZIZ_SCALAR_XDEC_INTERVAL_H
#define ZIZ_SCALAR_XDEC_INTERVAL_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "scalar/interval.h"
#include "scalar/xdec.h"

ZQ_BEGIN_DECLS

/* Type words of the results. */
#define XDEC_IVDT_QUA 0x696u
#define XDEC_IVYM_QUA 0x196u

/* The unit is "DAY", "HOUR", "MINUTE" or "SECOND" in any letter case, its
   length given; -6803 for another unit, -6117 for a count outside 32 bits
   or past the leading precision. out is written only on success. */
int32_t xdec_to_ivdt(void* session, const xdec* value, const char* unit, uint32_t unit_length,
                     interval_dt* out);
/* The unit is "YEAR" or "MONTH"; the same codes. */
int32_t xdec_to_ivym(void* session, const xdec* value, const char* unit, uint32_t unit_length,
                     interval_ym* out);

ZQ_END_DECLS

#endif
