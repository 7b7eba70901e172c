/* A small host for the date-time slots the timer file uses: texts
   "year-month-day hours:minutes:seconds" or a time of day alone (taken on
   2000-01-01), checked against the calendar of the landed date-time code,
   compared field by field; a repeat-interval stand-in that takes texts
   beginning "FREQ=". Installed for one scope, the old slots put back. */
#ifndef ZIZ_TESTS_INSTCFG_TIMER_HOOKS_H
#define ZIZ_TESTS_INSTCFG_TIMER_HOOKS_H

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "params/cfg_hook.h"
#include "scalar/zqtime.h"

namespace ziz_test {

namespace timer_hooks {

// Unpacks a date-time value into six ints, year first: the year comes from two bytes, low byte
// first, the rest from one byte each. parse() writes this layout, and compare(), check() and
// split() read it through here, so the hooks must change together. to_text() turns split()'s
// packed number back into text. TimerHooks at the end puts the functions into the global slots for
// one scope.
inline void fields(const zq_cfg_dt* d, int* f)
{
    f[0] = d->bytes[0] | (d->bytes[1] << 8);
    for (int i = 1; i < 6; i++)
        f[i] = d->bytes[i + 1];
}

// Returns 1 when the text was taken and 0 when not, the reverse of check(), where 0 means a valid
// value.
inline int32_t parse(void*, const char* text, uint32_t length, zq_cfg_dt* out)
{
    char t[64];
    // Leaves room for the terminating zero, which sscanf needs and the given text may lack.
    if (length >= sizeof t)
        return 0;
    memcpy(t, text, length);
    t[length] = '\0';
    int y = 2000, mo = 1, d = 1, h = 0, mi = 0, s = 0, used = -1;
    // %n is not counted in the result of 6 and records how far the scan got. Demanding the full
    // length refuses anything trailing: "noon" never matches, and "08:00:00x" stops at 8 of 9.
    if (sscanf(t, "%d-%d-%d %d:%d:%d%n", &y, &mo, &d, &h, &mi, &s, &used) != 6 || used != static_cast<int>(length)) {
        // The failed scan may already have written some fields: "08:00:00" leaves 8 in the year.
        // The defaults must be set again before the second try.
        y = 2000, mo = 1, d = 1, used = -1;
        if (sscanf(t, "%d:%d:%d%n", &h, &mi, &s, &used) != 3 || used != static_cast<int>(length))
            return 0;
    }
    // Only keeps the numbers within what the bytes can hold. An hour of 25 or a month of 13 passes
    // here and is left for check() to refuse.
    if (y < 0 || y > 9999 || mo < 0 || mo > 99 || d < 0 || d > 99 || h < 0 || h > 99 || mi < 0 || mi > 99 || s < 0
        || s > 99)
        return 0;
    // The bytes after the seventh stay zero, which the message test expects at the end of each
    // time.
    memset(out->bytes, 0, sizeof out->bytes);
    out->bytes[0] = static_cast<uint8_t>(y & 0xFF);
    out->bytes[1] = static_cast<uint8_t>(y >> 8);
    const int rest[] = {mo, d, h, mi, s};
    for (int i = 0; i < 5; i++)
        out->bytes[2 + i] = static_cast<uint8_t>(rest[i]);
    return 1;
}

// Packs the fields into one number, year on top and eight bits for each of the others: 2000-01-01
// 08:00:00 becomes 0x07D00101080000.
inline void split(const zq_cfg_dt* value, uint64_t* work)
{
    int f[6];
    fields(value, f);
    *work = 0;
    for (int i = 0; i < 6; i++)
        *work = (*work << (i == 0 ? 0 : 8)) | static_cast<uint64_t>(i == 0 ? f[0] : f[i]);
}

inline int32_t to_text(void*, uint64_t work, char* text, int32_t)
{
    int f[6];
    // Takes the fields off from the low end, seconds first, so that what remains at the end is the
    // year.
    for (int i = 5; i >= 1; i--) {
        f[i] = static_cast<int>(work & 0xFF);
        work >>= 8;
    }
    f[0] = static_cast<int>(work);
    snprintf(text, 256, "%04d-%02d-%02d %02d:%02d:%02d", f[0], f[1], f[2], f[3], f[4], f[5]);
    return 0;
}

inline int32_t compare(const zq_cfg_dt* a, const zq_cfg_dt* b)
{
    int x[6], y[6];
    fields(a, x);
    fields(b, y);
    // The fields run from year to second, so the first difference decides.
    for (int i = 0; i < 6; i++)
        if (x[i] != y[i])
            return x[i] > y[i] ? 1 : -1;
    return 0;
}

inline int32_t check(void*, zq_cfg_dt value)
{
    int f[6];
    fields(&value, f);
    // The month is tested before zqtime_month_days is asked, so that call only sees months 1 to
    // 12. It refuses 29 February 2023.
    if (f[0] < 1 || f[1] < 1 || f[1] > 12 || f[2] < 1 || f[2] > zqtime_month_days(0, f[0], f[1]) || f[3] > 23
        || f[4] > 59 || f[5] > 59)
        return 1;
    return 0;
}

// A once timer's window must hold at least one step.
inline int32_t step_check(void*, const zq_cfg_dt* start, const zq_cfg_dt* end, double step)
{
    // Equal ends fail as well as reversed ones, and so does a step of 0.
    return step > 0 && compare(start, end) < 0 ? 0 : -830;
}

inline int32_t repeat(void*, const char* text, uint8_t* compiled, zq_cfg_dt)
{
    // Letter case is ignored; "WEEKLY" is refused here, which the reader reports as -849.
    if (strncasecmp(text, "FREQ=", 5) != 0)
        return -1;
    compiled[0] = 1;
    return 0;
}

} // namespace timer_hooks

class TimerHooks {
public:
    // The whole table is copied before any slot is changed, so the destructor also puts back slots
    // that a test has emptied itself.
    TimerHooks() : saved_(global_cfg_hook)
    {
        // The slots share one general function type, so each function is cast to it and has to be
        // called through its own signature again.
        global_cfg_hook.dt_to_text = reinterpret_cast<cfg_hook_any_fn>(&timer_hooks::to_text);
        global_cfg_hook.dt_split = reinterpret_cast<cfg_hook_any_fn>(&timer_hooks::split);
        global_cfg_hook.dt_parse = reinterpret_cast<cfg_hook_any_fn>(&timer_hooks::parse);
        global_cfg_hook.dt_compare = reinterpret_cast<cfg_hook_any_fn>(&timer_hooks::compare);
        global_cfg_hook.dt_check = reinterpret_cast<cfg_hook_any_fn>(&timer_hooks::check);
        global_cfg_hook.dt_step_check = reinterpret_cast<cfg_hook_any_fn>(&timer_hooks::step_check);
        global_cfg_hook.timer_validate = reinterpret_cast<cfg_hook_any_fn>(&timer_hooks::repeat);
    }
    ~TimerHooks() { global_cfg_hook = saved_; }
    // A copy would put the saved table back a second time, at the end of its own life.
    TimerHooks(const TimerHooks&) = delete;
    TimerHooks& operator=(const TimerHooks&) = delete;

private:
    cfg_hook saved_;
};

} // namespace ziz_test

#endif
