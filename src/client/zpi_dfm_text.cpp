/* Application date-time structures printed through a compiled format
   model. A time is printed as a time on 1900-01-01, the date the server's
   TIME values carry. */
#include "client/zpi_dfm_text.h"

#include "client/zpi_helpers.h"
#include "datefmt/dfm_literal.h"
#include "datefmt/dfm_print.h"
#include "datefmt/zqtime_info.h"
#include "scalar/zqtime.h"

namespace {

// The date, time and timestamp entry points all end here: the parts are first encoded into one
// date-time value, and a nonzero code from that step is returned before the printer is reached.
int32_t print(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
              int32_t second, int32_t fraction, uint16_t dtype, const dfm* format, char* text)
{
    // Format and text are checked here for all three callers, which test only the structure they
    // dereference themselves.
    if (format == nullptr || text == nullptr) {
        return ZPI_EC_GENERAL;
    }
    zqtime value;
    const int32_t rc = zqtime_encode(nullptr, &value, year, month, day, hour, minute, second,
                                     fraction, ZQTIME_TZ_NONE);
    if (rc != 0) {
        return rc;
    }
    zqtime_info info;
    // The encoder is not given dtype; it reaches the printer only through info.
    zqtime_info_set(nullptr, &info, dtype);
    return dfm_char_get(nullptr, &info, &value, format, text);
}

}  // namespace

extern "C" {

int32_t zpi_dfm_date_char_get(const zpi_c_date* date, const struct dfm* format, char* text)
{
    if (date == nullptr) {
        return ZPI_EC_GENERAL;
    }
    // The 16-bit fields widen to int32_t unchanged, so a month of 13 reaches the encoder as 13.
    return print(date->year, date->month, date->day, 0, 0, 0, 0, NTYPE_DATE, format, text);
}

int32_t zpi_dfm_time_char_get(const zpi_c_time* time, const struct dfm* format, char* text)
{
    if (time == nullptr) {
        return ZPI_EC_GENERAL;
    }
    return print(1900, 1, 1, time->hour, time->minute, time->second, 0, NTYPE_TIME, format, text);
}

int32_t zpi_dfm_timestamp_char_get(const zpi_c_timestamp* ts, const struct dfm* format, char* text)
{
    if (ts == nullptr) {
        return ZPI_EC_GENERAL;
    }
    // The largest nanosecond fraction, 999999999, fits in int32_t, so the cast keeps every value
    // below one second.
    return print(ts->year, ts->month, ts->day, ts->hour, ts->minute, ts->second,
                 static_cast<int32_t>(ts->fraction), NTYPE_DATETIME, format, text);
}

}  // extern "C"
