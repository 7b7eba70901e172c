/* Clocks of the system: monotonic and wall-clock tick counts, time-out tests
   that tolerate one wrap-around, time-of-day and local-zone helpers, CPU time
   and the process-wide timestamp counter. Every module reads time through
   these functions instead of calling the platform's clocks directly. */
#ifndef ZIZ_BASE_CLOCK_H
#define ZIZ_BASE_CLOCK_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct timeval;

/* Bytes that zq_local_time_str writes: "YYYY-MM-DD hh:mm:ss" and a NUL. */
#define ZQ_LOCAL_TIME_STR_SIZE 20
/* Bytes that utl_format_seconds may write: "1193046:28:15" and a NUL. */
#define UTL_FORMAT_SECONDS_SIZE 14

/* Milliseconds of the monotonic clock, wrapping at 2^32. */
uint32_t zq_get_tick_count(void);
/* Milliseconds of the wall clock, wrapping at 2^32. */
uint32_t zq_get_tick_count_sys(void);
/* Microseconds of the monotonic clock. */
int64_t zq_get_usec_tick_count(void);
/* Microseconds of the wall clock. */
int64_t zq_get_usec_tick_count_sys(void);
/* Nanoseconds of the monotonic clock. */
uint64_t zq_get_nsec_tick_count(void);
/* Seconds of the monotonic clock. */
int64_t zq_get_sec_tick_count(void);

/* Ticks from start to end, allowing for one wrap-around of the counter. */
uint32_t zq_get_tick_count_interval(uint32_t start, uint32_t end);
int64_t zq_get_usec_tick_count_interval(int64_t start, int64_t end);

/* 1 when now is before start or more than 2400 units after it. */
int32_t zq_tc_is_overlap(int64_t start, int64_t now);
/* 1 when more than limit has passed; 0 for an untrustworthy reading. */
int32_t zq_is_timeout(int64_t start, int64_t now, int64_t limit);
/* As above, but a forward jump of any size counts as elapsed time. */
int32_t zq_tc_is_overlap_ex(int64_t start, int64_t now);
int32_t zq_is_timeout_ex(int64_t start, int64_t now, int64_t limit);

/* Time of day; with a zone the call goes to gettimeofday unchanged. */
int32_t utl_gettimeofday(struct timeval* tv, void* zone);
/* Minutes east of UTC of local time, daylight saving included. */
int32_t utl_get_local_tz(void);
/* Writes the local date and time into a buffer of ZQ_LOCAL_TIME_STR_SIZE
   bytes; answers the buffer. */
char* zq_local_time_str(char* buffer);
/* Writes the duration as hours:minutes:seconds into a buffer of
   UTL_FORMAT_SECONDS_SIZE bytes; answers the characters written. */
int32_t utl_format_seconds(uint32_t seconds, char* buffer);
/* User plus system CPU microseconds of the calling thread (who == 't') or of
   the process; 0 when they cannot be read. */
int64_t utl_cpu_time_get(int32_t who);

/* The process-wide timestamp: starts at 1. The increment is not atomic;
   concurrent callers serialise themselves. */
uint32_t utl_global_ts_inc(void);
uint32_t utl_get_global_ts(void);

/* The calendar time in seconds, truncated to 32 bits. */
uint32_t utl_get_site_magic(void);

ZQ_END_DECLS

#endif
