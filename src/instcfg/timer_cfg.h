/* The timer file zqtimer.ini: named timers (once, daily, weekly, monthly
   or by a repeat-interval expression, with a daily window and a window
   of dates) kept in file order, read and checked through the host's
   date-time hooks, rewritten after every change, opened and closed, and
   packed whole into one message for the other nodes of a cluster. */
#ifndef ZIZ_INSTCFG_TIMER_CFG_H
#define ZIZ_INSTCFG_TIMER_CFG_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

#include "os/mutex.h"
#include "scalar/zqtime.h"

ZQ_BEGIN_DECLS

#define NTIMER_NAME_MAX 128
#define NTIMER_TEXT_MAX 128
#define NTIMER_REPEAT_SIZE 4002
#define NTIMER_COMPILED_SIZE 1864
#define NTIMER_DESCRIBE_SIZE 132

typedef struct ntimer_cfg {
    char name[NTIMER_NAME_MAX + 2];
    uint16_t type;
    int16_t month_week_interval;
    int16_t sub_interval;
    int16_t minute_interval;
    char repeat_interval[NTIMER_REPEAT_SIZE];
    uint8_t compiled_repeat[NTIMER_COMPILED_SIZE];
    zqtime start_time;
    zqtime end_time;
    zqtime during_start_date;
    zqtime during_end_date;
    uint32_t no_end_date_flag;
    char describe[NTIMER_DESCRIBE_SIZE];
    uint32_t is_valid;
    struct ntimer_cfg* prev;
    struct ntimer_cfg* next;
} ntimer_cfg;

typedef struct ntimer_cfg_sys {
    os_mutex2 mutex;
    uint32_t n_timer;
    ntimer_cfg* first;
    ntimer_cfg* last;
    uint32_t inited;
} ntimer_cfg_sys;

int32_t ntimer_cfg_sys_init(void* ctx, int32_t validate);
int32_t ntimer_cfg_sys_check(void* ctx);
void ntimer_cfg_sys_destroy(void);
void ntimer_cfg_clear(void);
void ntimer_cfg_init(void* ctx, ntimer_cfg* timer, const char* name);
int32_t ntimer_cfg_create(void* ctx, const char* name, ntimer_cfg** out_timer);
int32_t ntimer_cfg_add_value(void* ctx, ntimer_cfg* timer, const char* key, const char* value);
ntimer_cfg* ntimer_cfg_find_by_name(const char* name);
int32_t ntimer_cfg_validate(void* ctx, ntimer_cfg* timer);
int32_t ntimer_cfg_check_exec_once(void* ctx, ntimer_cfg* timer);
int32_t ntimer_cfg_check_exec_daily(void* ctx, ntimer_cfg* timer);
int32_t ntimer_cfg_check_exec_week(void* ctx, ntimer_cfg* timer);
int32_t ntimer_cfg_check_exec_month_nthday(void* ctx, ntimer_cfg* timer);
int32_t ntimer_cfg_check_exec_month_week(void* ctx, ntimer_cfg* timer);
int32_t ntimer_cfg_check_exec_once_one_day(void* ctx, ntimer_cfg* timer);
int32_t ntimer_cfg_add_timer(void* ctx, ntimer_cfg** out_timer, const char* name, uint16_t type,
                             int16_t month_week_interval, int16_t sub_interval, int16_t minute_interval,
                             const char* repeat_interval, zqtime start_time, zqtime end_time,
                             zqtime during_start_date, zqtime during_end_date, uint32_t no_end_date_flag,
                             const char* describe, uint32_t is_valid);
int32_t ntimer_cfg_drop(void* ctx, const char* name);
int32_t ntimer_cfg_open_timer_cfg(void* ctx, const char* name);
int32_t ntimer_cfg_close_timer_cfg(void* ctx, const char* name);
int32_t ntimer_cfg_sys_write_to_file(void* ctx);
ntimer_cfg_sys* ntimer_cfg_sys_get(void);
ntimer_cfg_sys* ntimer_cfg_sys_open(void);
void timer_cfg_sys_close(void);
void ntimer_cfg_sys_enter(void);
void ntimer_cfg_sys_exit(void);
uint32_t ntimer_calc_timer_for_zsc(ntimer_cfg_sys* state);
/* The message in a buffer from os_malloc that the caller frees with
   os_free; its length. */
uint32_t ntimer_build_timer_msg_for_zsc(void* ctx, uint8_t** out_buffer);

ZQ_END_DECLS

#ifdef __cplusplus
#include <string>

namespace ziz_instcfg {
/* As ntimer_cfg_sys_init, from the file at path. */
int32_t timer_init_from(void* ctx, const char* path, int32_t validate);
/* The text ntimer_cfg_sys_write_to_file writes. */
int32_t timer_file_text(void* ctx, std::string* out);
} // namespace ziz_instcfg
#endif

#endif
