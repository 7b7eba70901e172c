/*
 * The English day and month names in their written case, the one source of
 * the names that the date functions print and that the format models keep
 * upper-cased in their English record.
 */
#ifndef ZIZ_SCALAR_ZQTIME_NAMES_H
#define ZIZ_SCALAR_ZQTIME_NAMES_H

#ifdef __cplusplus

/* Sunday first. */
inline constexpr const char* zqtime_en_day_names[7] = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
/* January first. */
inline constexpr const char* zqtime_en_month_names[12] = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

#endif

#endif
