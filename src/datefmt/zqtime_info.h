/*
 * The settings of one date-time text conversion, filled from the session (or
 * the process-wide calculation settings) and read by the printers and the
 * parsers alike: compatible mode, date-time switches, target type, zone.
 */
#ifndef ZIZ_DATEFMT_ZQTIME_INFO_H
#define ZIZ_DATEFMT_ZQTIME_INFO_H

#include <stdint.h>

/* Settings of one conversion; lives on the caller's stack. */
typedef struct zqtime_info {
    int32_t compatible_mode;    /* COMPATIBLE_MODE */
    int32_t fast_restrict;      /* DATETIME_FAST_RESTRICT */
    int32_t ifun_datetime_mode; /* 0: fractions to 6 digits, else 9 */
    int32_t ora_date_fmt;       /* ORA_DATE_FMT */
    uint16_t dtype;             /* target type, NTYPE_UNKNOWN for none */
    int16_t tz;                 /* zone to assume, ZQTIME_TZ_NONE for none */
    uint8_t op;                 /* operation mode of the format-driven parsers */
    int16_t inv;
    int32_t cur_year;           /* ZQTIME_CUR_YEAR_UNSET until computed */
} zqtime_info;

#ifdef __cplusplus
namespace ziz_dfm {

/* Values of compatible_mode that more than one parser tells apart. */
inline constexpr int32_t kModeMySql = 4;
inline constexpr int32_t kModePg = 7;

}  // namespace ziz_dfm
#endif

#endif
