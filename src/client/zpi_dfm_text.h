/* Date, time and timestamp text of the application's date-time structures
   through a compiled format model: the value is built as the server's
   date-time type and printed by the format model printer. */
#ifndef ZIZ_CLIENT_ZPI_DFM_TEXT_H
#define ZIZ_CLIENT_ZPI_DFM_TEXT_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct dfm;

/* ZSQL_C_DATE, ZSQL_C_TIME and ZSQL_C_TIMESTAMP (fraction in nanoseconds). */
typedef struct zpi_c_date {
    int16_t year;
    uint16_t month;
    uint16_t day;
} zpi_c_date;

typedef struct zpi_c_time {
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
} zpi_c_time;

typedef struct zpi_c_timestamp {
    int16_t year;
    uint16_t month;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint32_t fraction;
} zpi_c_timestamp;

/* text holds what the format prints and the NUL; a value the date-time
   checks refuse answers their code and writes nothing. */
int32_t zpi_dfm_date_char_get(const zpi_c_date* date, const struct dfm* format, char* text);
int32_t zpi_dfm_time_char_get(const zpi_c_time* time, const struct dfm* format, char* text);
int32_t zpi_dfm_timestamp_char_get(const zpi_c_timestamp* ts, const struct dfm* format,
                                   char* text);

ZQ_END_DECLS

#endif
