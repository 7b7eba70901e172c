/* zqtimer.ini: the process-wide list of timers, the reader's operations
   (file code 6), the checks of each timer type through the host's
   date-time slots, the rewrite, the online changes (undone when the
   rewrite fails) and the cluster message. The library never looks inside
   a date-time: an empty slot is never called and answers -543. */
#include "instcfg/timer_cfg.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "base/byte_order.h"
#include "base/console.h"
#include "base/halt.h"
#include "base/ini_para_no.h"
#include "instcfg/instcfg_local.h"
#include "instcfg/mal_cfg_low.h"
#include "instcfg/row_fields.h"
#include "os/file_open.h"
#include "os/file_rewrite.h"
#include "os/os_memory.h"
#include "paramfiles/ini_files.h"
#include "paramfiles/other_ini_read.h"
#include "params/cfg_hook.h"
#include "params/ini_getters.h"
#include "params/ini_info.h"

namespace {

// Keeps named timers in one linked list that mirrors a text file. At startup the file is read into
// records section by section, optionally validated, and the inited flag is published last. Later
// changes each follow one path under the list's mutex: find by name, alter the list in memory,
// write the whole list out as text, and answer the rewrite's code. The functions that look up,
// link, unlink, free and print take no lock themselves, so that a holder can combine them in one
// step. Records belong to the list, and a pointer to one holds until the timer is dropped or the
// list is freed.
ntimer_cfg_sys g_timer_cfg_sys;

using ziz_instcfg::kNoSection;
using ziz_instcfg::kNoFile;
using ziz_instcfg::kNoMemory;
using ziz_instcfg::kNoHook;
using ziz_instcfg::kBadKey;
using ziz_instcfg::kBadValue;
// The codes must stay negative: timer_init_from takes a result below 0 as failure and lets 0 or
// more pass.
constexpr int32_t kBadTimerParam = -820;
constexpr int32_t kBadStartTime = -821;
constexpr int32_t kBadStartDate = -822;
using ziz_instcfg::kNoTimer;
constexpr int32_t kBadTimerType = -824;
constexpr int32_t kOpened = -826;
constexpr int32_t kClosed = -827;
constexpr int32_t kExists = -828;
constexpr int32_t kBadEndDate = -830;
constexpr int32_t kBadEndTime = -831;
constexpr int32_t kBadMonthWeek = -832;
constexpr int32_t kBadDay = -833;
constexpr int32_t kBadRepeat = -849;

// Rows of the shared key table that are timer keys.
enum TimerKey : int32_t {
    // The numbers are positions in the shared key table and must move with it. They must also stay
    // contiguous, since ntimer_cfg_add_value accepts a key by testing that its row lies between
    // kType and kIsValid.
    kType = 67,
    kMonthWeek = 68,
    kSub = 69,
    kMinute = 70,
    kRepeat = 71,
    kStartTime = 72,
    kEndTime = 73,
    kDuringStart = 74,
    kDuringEnd = 75,
    kNoEndDate = 76,
    kDescribe = 77,
    kIsValid = 78,
};

// Goes through the same parse slot as the file's own values, so the default has whatever form the
// host gives a date-time.
constexpr char kDefaultTime[] = "2000-1-1 00:00:00";

ntimer_cfg_sys& timer_rec() { return g_timer_cfg_sys; }

// Copies bytes instead of casting, so nothing here depends on how the host lays out a date-time;
// zqtime must be at least as large as the bytes array.
zq_cfg_dt as_dt(const zqtime& t)
{
    zq_cfg_dt d;
    memcpy(d.bytes, &t, sizeof d.bytes);
    return d;
}

// Slot 4: the text into a date-time; 1 parsed, 0 refused, -543 no slot.
int32_t dt_parse(void* ctx, const char* text, zqtime* out)
{
    auto fn = reinterpret_cast<cfg_hook_dt_parse_fn>(global_cfg_hook.dt_parse);
    if (fn == nullptr)
        return kNoHook;
    // The slot works on a copy that starts with the present value. The caller's date-time is
    // written after success alone, so a refused text leaves it as it was.
    zq_cfg_dt d = as_dt(*out);
    if (fn(ctx, text, static_cast<uint32_t>(strlen(text)), &d) == 0)
        return 0;
    memcpy(out, d.bytes, sizeof d.bytes);
    return 1;
}

// Slot 6: 0 valid, another value invalid, -543 no slot.
int32_t dt_check(void* ctx, const zqtime& t, bool* valid)
{
    auto fn = reinterpret_cast<cfg_hook_dt_check_fn>(global_cfg_hook.dt_check);
    if (fn == nullptr)
        return kNoHook;
    *valid = fn(ctx, as_dt(t)) == 0;
    return 0;
}

// Slot 5: whether a is later than b.
int32_t dt_later(const zqtime& a, const zqtime& b, bool* later)
{
    auto fn = reinterpret_cast<cfg_hook_dt_compare_fn>(global_cfg_hook.dt_compare);
    if (fn == nullptr)
        return kNoHook;
    const zq_cfg_dt x = as_dt(a);
    const zq_cfg_dt y = as_dt(b);
    *later = fn(&x, &y) > 0;
    return 0;
}

// Slots 3 and 2: the text form of a date-time.
int32_t dt_text(void* ctx, const zqtime& t, std::string* out)
{
    auto split = reinterpret_cast<cfg_hook_dt_split_fn>(global_cfg_hook.dt_split);
    auto print = reinterpret_cast<cfg_hook_dt_to_text_fn>(global_cfg_hook.dt_to_text);
    if (split == nullptr || print == nullptr)
        return kNoHook;
    const zq_cfg_dt d = as_dt(t);
    // The split slot fills this work value and the print slot reads it, so the two calls must stay
    // in this order and both slots must be set.
    uint64_t work = 0;
    split(&d, &work);
    char text[256] = "";
    print(ctx, work, text, 0);
    text[sizeof text - 1] = '\0';
    *out = text;
    return 0;
}

// The daily window's times keep only their time of day, as the file
// does: a date read with them would steer the checks of the first reading
// and be gone after the rewrite.
int32_t keep_time_of_day(void* ctx, zqtime* t)
{
    // Goes by way of text because the date-time's layout is the host's: "2000-01-01 08:30:00" is
    // cut after its first blank and "08:30:00" is parsed back into the same value. A text without
    // a blank has no date to cut, and the value stays as it is.
    std::string text;
    int32_t rc = dt_text(ctx, *t, &text);
    if (rc != 0)
        return rc;
    const size_t blank = text.find(' ');
    if (blank == std::string::npos)
        return 0;
    rc = dt_parse(ctx, text.c_str() + blank + 1, t);
    // The parse answers 1 for success and 0 for refusal, while callers here expect 0 for success,
    // so both are translated; a negative code passes through.
    return rc < 0 ? rc : rc == 0 ? kBadValue : 0;
}

// A value that must pass slot 6, else code.
int32_t require_valid(void* ctx, const zqtime& t, int32_t code)
{
    bool valid = false;
    const int32_t rc = dt_check(ctx, t, &valid);
    return rc != 0 ? rc : valid ? 0 : code;
}

// first not later than second, else code.
int32_t require_order(const zqtime& first, const zqtime& second, int32_t code)
{
    bool later = false;
    const int32_t rc = dt_later(first, second, &later);
    return rc != 0 ? rc : later ? code : 0;
}

// Holds the list's mutex for a scope, so that the many early returns below release it. The mutex
// must exist, which is the case between timer_init_from and drop_state.
class TimerHold {
public:
    TimerHold() { os_mutex2_enter(&g_timer_cfg_sys.mutex); }
    ~TimerHold() { os_mutex2_exit(&g_timer_cfg_sys.mutex); }
    TimerHold(const TimerHold&) = delete;
    TimerHold& operator=(const TimerHold&) = delete;
};

// Appending keeps the records in the order of the file's sections, which is also the order in
// which a rewrite prints them. The caller holds the lock.
void link_last(ntimer_cfg* t)
{
    ntimer_cfg_sys& s = timer_rec();
    t->next = nullptr;
    t->prev = s.last;
    if (s.last != nullptr)
        s.last->next = t;
    else
        s.first = t;
    s.last = t;
    s.n_timer++;
}

// Takes the timer out and answers the one it stood before, to put it back.
ntimer_cfg* unlink_timer(ntimer_cfg* t)
{
    // The successor is read before the links are cleared. With A, B, C in the list, taking out B
    // answers C, and taking out C answers null, which link_before understands as the end.
    ntimer_cfg_sys& s = timer_rec();
    ntimer_cfg* after = t->next;
    if (t->prev != nullptr)
        t->prev->next = t->next;
    else
        s.first = t->next;
    if (t->next != nullptr)
        t->next->prev = t->prev;
    else
        s.last = t->prev;
    t->prev = t->next = nullptr;
    s.n_timer--;
    return after;
}

// The undo of unlink_timer. The successor must still be in the list, so the lock has to be held
// from the unlink to this call.
void link_before(ntimer_cfg* t, ntimer_cfg* after)
{
    if (after == nullptr) {
        link_last(t);
        return;
    }
    ntimer_cfg_sys& s = timer_rec();
    t->next = after;
    t->prev = after->prev;
    if (after->prev != nullptr)
        after->prev->next = t;
    else
        s.first = t;
    after->prev = t;
    s.n_timer++;
}

// Takes no lock: ntimer_cfg_clear holds it around the call, and drop_state is about to free it.
// The head moves on before each record is freed, so no freed record is read for its next pointer.
void free_all()
{
    ntimer_cfg_sys& s = timer_rec();
    while (s.first != nullptr) {
        ntimer_cfg* t = s.first;
        s.first = t->next;
        os_free(t);
    }
    s.last = nullptr;
    s.n_timer = 0;
}

// The state dropped whole: timers, lock, uninitialised.
void drop_state()
{
    // The mutex goes after the list, and the flag last. No other thread may hold or wait for the
    // mutex at this point, and a later timer_init_from starts afresh with a new one.
    free_all();
    os_mutex2_free(&timer_rec().mutex);
    __atomic_store_n(&timer_rec().inited, 0, __ATOMIC_RELEASE);
}

void timer_key_line(std::string* out, const char* key, const char* value)
{
    // A field width pads but does not cut. FREQ_MINUTE_INTERVAL has 20 characters and gets one
    // blank in a width of 21; FREQ_MONTH_WEEK_INTERVAL has 24 and would run straight into the
    // equals sign, hence its wider field.
    const int width = strcmp(key, "FREQ_MONTH_WEEK_INTERVAL") == 0 ? 32 : 21;
    ziz_instcfg::add(out, "\t%-*s= %s        \n", width, key, value);
}

void int_line(std::string* out, const char* key, int32_t value)
{
    timer_key_line(out, key, std::to_string(value).c_str());
}

// The time part of a date-time's text (from its first blank), or the
// default when the text holds none.
std::string time_part(const std::string& text, const char* otherwise)
{
    // The blank itself stays in the result, so "2000-01-01 08:30:00" gives " 08:30:00" and the
    // written line has two blanks after the equals sign.
    const size_t blank = text.find(' ');
    return blank == std::string::npos ? otherwise : text.substr(blank);
}

// Prints one section in the form the reader takes. On a failed date conversion the text already
// added stays in out, so the caller must discard the whole string.
int32_t timer_text(void* ctx, std::string* out, const ntimer_cfg* t)
{
    ziz_instcfg::add(out, "[%s]\n", t->name);
    int_line(out, "TYPE", t->type);
    // An interval of -1 means not set and gets no line; init_record puts -1 back when the section
    // is next read. A 0 is a set value and is written.
    if (t->month_week_interval != -1)
        int_line(out, "FREQ_MONTH_WEEK_INTERVAL", t->month_week_interval);
    if (t->sub_interval != -1)
        int_line(out, "FREQ_SUB_INTERVAL", t->sub_interval);
    if (t->minute_interval != -1)
        int_line(out, "FREQ_MINUTE_INTERVAL", t->minute_interval);
    timer_key_line(out, "REPEAT_INTERVAL", t->repeat_interval);
    std::string start, end, dstart, dend;
    int32_t rc = 0;
    if ((rc = dt_text(ctx, t->start_time, &start)) != 0 || (rc = dt_text(ctx, t->end_time, &end)) != 0
        || (rc = dt_text(ctx, t->during_start_date, &dstart)) != 0
        || (rc = dt_text(ctx, t->during_end_date, &dend)) != 0)
        return rc;
    timer_key_line(out, "START_TIME", time_part(start, "00:00:00").c_str());
    timer_key_line(out, "END_TIME", time_part(end, "23:59:59").c_str());
    timer_key_line(out, "DURING_START_DATE", dstart.find(' ') == std::string::npos ? "2000-01-01 00:00:00" : dstart.c_str());
    // A timer without an end still gets a DURING_END_DATE line, with the far date in place of the
    // stored one. The stored date is therefore not kept across a rewrite and a new reading while
    // the flag is set.
    const bool no_end = t->no_end_date_flag != 0 || dend.find(' ') == std::string::npos;
    timer_key_line(out, "DURING_END_DATE", no_end ? "9999-12-31 23:59:59" : dend.c_str());
    int_line(out, "NO_END_DATE_FLAG", static_cast<int32_t>(t->no_end_date_flag));
    timer_key_line(out, "DESCRIBE", t->describe);
    int_line(out, "IS_VALID", static_cast<int32_t>(t->is_valid));
    *out += "\n";
    return 0;
}

// The values a section has before its keys are applied: type 1, intervals not set, and the default
// time in all four date-times. Start and end time are then cut to their time of day, as they are
// when read from a key.
int32_t init_record(void* ctx, ntimer_cfg* t, const char* name)
{
    memset(static_cast<void*>(t), 0, sizeof *t);
    snprintf(t->name, sizeof t->name, "%s", name);
    t->type = 1;
    t->month_week_interval = -1;
    t->sub_interval = -1;
    t->minute_interval = -1;
    zqtime d{};
    const int32_t rc = dt_parse(ctx, kDefaultTime, &d);
    if (rc < 0)
        return rc;
    t->start_time = t->end_time = t->during_start_date = t->during_end_date = d;
    const int32_t kept = keep_time_of_day(ctx, &t->start_time);
    return kept != 0 ? kept : keep_time_of_day(ctx, &t->end_time);
}

// What the reader gives back unchanged: at most 128 characters, no '#'
// or line end, no blank or tab at either edge.
bool reads_back(const char* text, size_t max)
{
    const size_t n = strlen(text);
    if (n > max || strpbrk(text, "#\r\n") != nullptr)
        return false;
    return n == 0 || (text[0] != ' ' && text[0] != '\t' && text[n - 1] != ' ' && text[n - 1] != '\t');
}

// The file rewritten under the caller's lock; -140 on failure.
int32_t rewrite_timer_file(void* ctx) { return ntimer_cfg_sys_write_to_file(ctx); }

} // namespace

namespace ziz_instcfg {

// On failure the cursor gets null, so the keys that follow in that section are answered by the
// null check in ntimer_cfg_add_value and not added to the previous timer.
int32_t timer_read_create(void* ctx, void*, const char* name, ini_other_cursor* cursor, const char*)
{
    ntimer_cfg* t = nullptr;
    const int32_t rc = ntimer_cfg_create(ctx, name, &t);
    cursor->current = t;
    return rc;
}

int32_t timer_read_add(void* ctx, void*, ini_other_cursor* cursor, const char* key, const char* value, const char*)
{
    return ntimer_cfg_add_value(ctx, static_cast<ntimer_cfg*>(cursor->current), key, value);
}

// A second call while initialised answers 0 and reads nothing. Any failure after the mutex is made
// goes through drop_state, so the caller finds either a full list or none.
int32_t timer_init_from(void* ctx, const char* path, int32_t validate)
{
    ntimer_cfg_sys& s = timer_rec();
    if (__atomic_load_n(&s.inited, __ATOMIC_ACQUIRE) != 0)
        return 0;
    s.first = s.last = nullptr;
    s.n_timer = 0;
    // Made before the reading, because ntimer_cfg_create and ntimer_cfg_add_value take it for each
    // section and key. For the same reason this function does not hold it while the reader runs.
    os_mutex2_create(&s.mutex);
    os_mutex2_set_level(&s.mutex, -51);
    // A missing file is created empty, so a first start reads no sections and ends with no timers.
    // Failing to create it fails the start.
    if (os_file_is_exist(path) == 0) {
        FILE* f = fopen(path, "w");
        if (f == nullptr) {
            drop_state();
            return kNoFile;
        }
        fclose(f);
    }
    int32_t rc = ini_read_other_info_for_posix_low(ctx, path, 6, &s);
    // Starts only if the reading went well and stops at the first timer refused. With validate
    // other than 1 the timers are taken as read, and ntimer_cfg_sys_check can validate them later.
    for (ntimer_cfg* t = s.first; rc >= 0 && validate == 1 && t != nullptr; t = t->next)
        rc = ntimer_cfg_validate(ctx, t);
    if (rc < 0) {
        drop_state();
        return rc;
    }
    // Published last with release order, so a thread that loads 1 with acquire order also sees the
    // finished list and mutex.
    __atomic_store_n(&s.inited, 1, __ATOMIC_RELEASE);
    return 0;
}

// Walks the list without taking the lock, so the caller must hold it. An answer other than 0
// leaves a partial text in out.
int32_t timer_file_text(void* ctx, std::string* out)
{
    *out = "#Zoquen Database Timer Configuration file\n#this is comments\n\n";
    for (const ntimer_cfg* t = timer_rec().first; t != nullptr; t = t->next) {
        const int32_t rc = timer_text(ctx, out, t);
        if (rc != 0)
            return rc;
    }
    return 0;
}

int32_t timer_startup_init(void* ctx, int32_t validate) { return ntimer_cfg_sys_init(ctx, validate); }
int32_t timer_startup_check(void* ctx) { return ntimer_cfg_sys_check(ctx); }
void timer_startup_destroy(void) { ntimer_cfg_sys_destroy(); }

} // namespace ziz_instcfg

extern "C" {

int32_t ntimer_cfg_sys_init(void* ctx, int32_t validate)
{
    return ziz_instcfg::timer_init_from(ctx, ziz_instcfg::config_file_path(ctx, "zqtimer.ini").c_str(), validate);
}

// The check for a start that read the file without validating. One refused timer drops the whole
// list and the mutex, after which the state counts as uninitialised. It takes no lock, so it
// belongs before other threads use the list.
int32_t ntimer_cfg_sys_check(void* ctx)
{
    for (ntimer_cfg* t = timer_rec().first; t != nullptr; t = t->next) {
        const int32_t rc = ntimer_cfg_validate(ctx, t);
        if (rc != 0) {
            drop_state();
            return rc;
        }
    }
    return 0;
}

void ntimer_cfg_sys_destroy(void)
{
    // Without this test a call before init, or a second call, would free a mutex that does not
    // exist.
    if (__atomic_load_n(&timer_rec().inited, __ATOMIC_ACQUIRE) == 0)
        return;
    drop_state();
}

void ntimer_cfg_clear(void)
{
    TimerHold hold;
    free_all();
}

void ntimer_cfg_init(void* ctx, ntimer_cfg* timer, const char* name) { init_record(ctx, timer, name); }

// Used by the reader for each section head. The lookup and the link share one hold, so a name
// cannot be added twice; names differing only in case count as the same and answer -828.
int32_t ntimer_cfg_create(void* ctx, const char* name, ntimer_cfg** out_timer)
{
    *out_timer = nullptr;
    if (name == nullptr || name[0] == '\0' || strlen(name) > NTIMER_NAME_MAX) {
        aq_fprintf_inner(stderr, "Invalid [subname], empty or length more than 128!\n");
        return kBadValue;
    }
    TimerHold hold;
    if (ntimer_cfg_find_by_name(name) != nullptr)
        return kExists;
    auto* t = static_cast<ntimer_cfg*>(os_malloc(sizeof(ntimer_cfg)));
    if (t == nullptr)
        return kNoMemory;
    const int32_t rc = init_record(ctx, t, name);
    // Linked even when the defaults failed: the list then owns the record, and drop_state frees it
    // when the reading is abandoned. The caller sees null and the code.
    link_last(t);
    if (rc != 0)
        return rc;
    *out_timer = t;
    return 0;
}

int32_t ntimer_cfg_add_value(void* ctx, ntimer_cfg* t, const char* key, const char* value)
{
    if (t == nullptr) {
        aq_fprintf_inner(stderr, "Invalid [timer_name] or the file contains unrecognized characters!\n");
        return kNoSection;
    }
    // This limit also guards the copy below: a value of at most NTIMER_TEXT_MAX characters fits
    // the local buffer together with its terminator.
    if (key == nullptr || value == nullptr || strlen(value) > NTIMER_TEXT_MAX)
        return kBadValue;
    const int32_t row = ini_get_other_ini_array_index(key);
    if (row < kType || row > kIsValid)
        return kBadKey;
    const other_ini_info* info = ini_get_other_ini_info_by_index(static_cast<uint32_t>(row));
    uint64_t n = 0;
    if (info->kind == OTHER_INI_KIND_INTEGER) {
        char text[NTIMER_TEXT_MAX + 1];
        memcpy(text, value, strlen(value) + 1);
        // The upper limit is tested first and unsigned, so the signed comparison with the lower
        // limit sees a number already within range.
        if (!ziz_instcfg::auto_number(text, &n) || n > static_cast<uint64_t>(info->max)
            || static_cast<int64_t>(n) < info->min)
            return kBadValue;
    }
    TimerHold hold;
    zqtime* date = nullptr;
    switch (row) {
    case kType: t->type = static_cast<uint16_t>(n); return 0;
    case kMonthWeek: t->month_week_interval = static_cast<int16_t>(n); return 0;
    case kSub: t->sub_interval = static_cast<int16_t>(n); return 0;
    case kMinute: t->minute_interval = static_cast<int16_t>(n); return 0;
    case kNoEndDate: t->no_end_date_flag = static_cast<uint32_t>(n); return 0;
    case kIsValid: t->is_valid = static_cast<uint32_t>(n); return 0;
    case kRepeat: snprintf(t->repeat_interval, sizeof t->repeat_interval, "%s", value); return 0;
    case kDescribe: snprintf(t->describe, sizeof t->describe, "%s", value); return 0;
    case kStartTime: date = &t->start_time; break;
    case kEndTime: date = &t->end_time; break;
    case kDuringStart: date = &t->during_start_date; break;
    // The row range was tested above and the other rows have their own cases, so what remains here
    // is kDuringEnd. A new timer key needs a case of its own, or its value would land in this
    // date.
    default: date = &t->during_end_date; break;
    }
    const int32_t rc = dt_parse(ctx, value, date);
    if (rc <= 0)
        return rc < 0 ? rc : kBadValue;
    // START_TIME and END_TIME lose any date written with them; the two DURING dates keep date and
    // time.
    return row == kStartTime || row == kEndTime ? keep_time_of_day(ctx, date) : 0;
}

// Compares without regard to case, so "Nightly" finds "NIGHTLY". The caller must hold the lock for
// as long as it uses the result, since a drop in another thread frees the record.
ntimer_cfg* ntimer_cfg_find_by_name(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (ntimer_cfg* t = timer_rec().first; t != nullptr; t = t->next)
        if (strcasecmp(t->name, name) == 0)
            return t;
    return nullptr;
}

// The common tail of the repeating types. A minute interval of 0 ends it at once with no slot
// called. Otherwise the end time must be valid and not before the start time, and the date range
// is compared unless the timer has no end date. Equal times or dates pass, as only a later first
// value is refused.
int32_t ntimer_cfg_check_exec_once_one_day(void* ctx, ntimer_cfg* t)
{
    if (t->minute_interval == 0)
        return 0;
    int32_t rc = 0;
    if ((rc = require_valid(ctx, t->end_time, kBadEndTime)) != 0
        || (rc = require_order(t->start_time, t->end_time, kBadStartTime)) != 0)
        return rc;
    if (t->no_end_date_flag != 0)
        return 0;
    if ((rc = require_valid(ctx, t->during_end_date, kBadEndDate)) != 0)
        return rc;
    return require_order(t->during_start_date, t->during_end_date, kBadStartDate);
}

int32_t ntimer_cfg_check_exec_once(void* ctx, ntimer_cfg* t)
{
    // A once timer always ends: the flag is cleared, and the end date it
    // then has is checked now rather than first at the next reading of the
    // rewritten file.
    t->no_end_date_flag = 0;
    int32_t rc = 0;
    if ((rc = require_valid(ctx, t->during_end_date, kBadEndDate)) != 0
        || (rc = require_order(t->during_start_date, t->during_end_date, kBadStartDate)) != 0)
        return rc;
    std::string text;
    if ((rc = dt_text(ctx, t->end_time, &text)) != 0)
        return rc;
    if (text.find(' ') == std::string::npos) {
        rc = dt_parse(ctx, "23:59:59", &t->end_time);
        if (rc <= 0)
            return rc < 0 ? rc : kBadEndDate;
    }
    // The slot gets both dates and a step of 1.0 / 1440, one minute as a fraction of a day. Its
    // answer is returned unchanged, so its codes reach the caller of ntimer_cfg_validate.
    auto step = reinterpret_cast<cfg_hook_dt_step_check_fn>(global_cfg_hook.dt_step_check);
    if (step == nullptr)
        return kNoHook;
    const zq_cfg_dt a = as_dt(t->during_start_date);
    const zq_cfg_dt b = as_dt(t->during_end_date);
    return step(ctx, &a, &b, 1.0 / 1440);
}

int32_t ntimer_cfg_check_exec_daily(void* ctx, ntimer_cfg* t)
{
    return t->month_week_interval <= 0 ? kBadTimerParam : ntimer_cfg_check_exec_once_one_day(ctx, t);
}

int32_t ntimer_cfg_check_exec_week(void* ctx, ntimer_cfg* t)
{
    if (t->month_week_interval < 1 || t->month_week_interval > 100 || t->sub_interval <= 0)
        return kBadTimerParam;
    return ntimer_cfg_check_exec_once_one_day(ctx, t);
}

int32_t ntimer_cfg_check_exec_month_nthday(void* ctx, ntimer_cfg* t)
{
    if (t->month_week_interval < 1 || t->month_week_interval > 100 || t->sub_interval < 1 || t->sub_interval > 31)
        return kBadTimerParam;
    return ntimer_cfg_check_exec_once_one_day(ctx, t);
}

// The lower limit of the month or week interval is not tested here; ntimer_cfg_validate has
// refused values below 1 before it calls this.
int32_t ntimer_cfg_check_exec_month_week(void* ctx, ntimer_cfg* t)
{
    if (t->month_week_interval > 100 || t->sub_interval < 1 || t->sub_interval > 7)
        return kBadTimerParam;
    return ntimer_cfg_check_exec_once_one_day(ctx, t);
}

// Checks what all types share, then limits by type, then hands over to the type's own check. The
// record can change on the way: for type 1 the no-end flag is cleared and the end time may be
// filled in, so validation has to come before the file is written.
int32_t ntimer_cfg_validate(void* ctx, ntimer_cfg* t)
{
    int32_t rc = 0;
    if ((rc = require_valid(ctx, t->start_time, kBadStartTime)) != 0
        || (rc = require_valid(ctx, t->during_start_date, kBadStartDate)) != 0)
        return rc;
    if (t->type == 10) {
        // Type 10 is described by its repeat text, so the interval limits below do not apply to
        // it. With the slot empty it is accepted here, unlike the date-time slots, which answer
        // -543.
        auto fn = reinterpret_cast<cfg_hook_timer_validate_fn>(global_cfg_hook.timer_validate);
        if (fn == nullptr)
            return 0;
        if (t->repeat_interval[0] == '\0')
            return kBadRepeat;
        return fn(ctx, t->repeat_interval, t->compiled_repeat, as_dt(t->during_start_date)) < 0 ? kBadRepeat : 0;
    }
    if (t->type == 0 || t->type > 10)
        return kBadTimerType;
    // Read unsigned: an interval not set (-1) fails these limits.
    const auto mw = static_cast<uint16_t>(t->month_week_interval);
    // For example -1 becomes 65535, which is above 127, so a section of types 1 to 9 without
    // FREQ_SUB_INTERVAL is refused with -833.
    const auto sub = static_cast<uint16_t>(t->sub_interval);
    const auto minute = static_cast<uint16_t>(t->minute_interval);
    if (t->type == 1) {
        if (sub > 127)
            return kBadDay;
        if (minute > 1440)
            return kBadTimerParam;
    } else {
        if (mw < 1 || mw > 100)
            return kBadMonthWeek;
        if (sub > 127)
            return kBadDay;
        if (minute > 1440)
            return kBadTimerParam;
        // Types 2 and 4 are left out: the daily check does not use the sub interval, and the check
        // of type 4 itself demands 1 to 31.
        if (t->type != 2 && t->type != 4 && sub == 0)
            return kBadTimerParam;
    }
    if (t->no_end_date_flag > 1)
        return kBadTimerParam;
    switch (t->type) {
    case 1: return ntimer_cfg_check_exec_once(ctx, t);
    case 2: return ntimer_cfg_check_exec_daily(ctx, t);
    case 3: return ntimer_cfg_check_exec_week(ctx, t);
    case 4: return ntimer_cfg_check_exec_month_nthday(ctx, t);
    default: return ntimer_cfg_check_exec_month_week(ctx, t);
    }
}

// The record is built and validated before the lock is taken, as no other thread can reach it yet.
// On success the list owns it and out_timer is a borrowed pointer; on failure it is freed and
// out_timer stays null.
int32_t ntimer_cfg_add_timer(void* ctx, ntimer_cfg** out_timer, const char* name, uint16_t type,
                             int16_t month_week_interval, int16_t sub_interval, int16_t minute_interval,
                             const char* repeat_interval, zqtime start_time, zqtime end_time,
                             zqtime during_start_date, zqtime during_end_date, uint32_t no_end_date_flag,
                             const char* describe, uint32_t is_valid)
{
    *out_timer = nullptr;
    if (repeat_interval == nullptr)
        repeat_interval = "";
    if (describe == nullptr)
        describe = "";
    // Only what the file gives back as it was: a name the reader takes as
    // a section, texts it reads unchanged.
    if (name == nullptr || name[0] == '\0' || strpbrk(name, "[]#;\r\n") != nullptr
        || !reads_back(name, NTIMER_NAME_MAX) || !reads_back(repeat_interval, NTIMER_TEXT_MAX)
        || !reads_back(describe, NTIMER_TEXT_MAX))
        return kBadTimerParam;
    auto* t = static_cast<ntimer_cfg*>(os_malloc(sizeof(ntimer_cfg)));
    if (t == nullptr)
        return kNoMemory;
    memset(static_cast<void*>(t), 0, sizeof *t);
    snprintf(t->name, sizeof t->name, "%s", name);
    t->type = type;
    t->month_week_interval = month_week_interval;
    t->sub_interval = sub_interval;
    t->minute_interval = minute_interval;
    snprintf(t->repeat_interval, sizeof t->repeat_interval, "%s", repeat_interval);
    t->start_time = start_time;
    t->end_time = end_time;
    t->during_start_date = during_start_date;
    t->during_end_date = during_end_date;
    t->no_end_date_flag = no_end_date_flag;
    snprintf(t->describe, sizeof t->describe, "%s", describe);
    t->is_valid = is_valid;
    int32_t rc = keep_time_of_day(ctx, &t->start_time);
    if (rc == 0)
        rc = keep_time_of_day(ctx, &t->end_time);
    if (rc == 0)
        rc = ntimer_cfg_validate(ctx, t);
    if (rc != 0) {
        os_free(t);
        return rc;
    }
    // One hold covers the duplicate test, the link and the rewrite. Released in between, two
    // threads could add the same name, or a file could be written from a list that is about to be
    // undone.
    TimerHold hold;
    if (ntimer_cfg_find_by_name(name) != nullptr) {
        os_free(t);
        return kExists;
    }
    // Linked before the rewrite because the file's text is made from the list; a failed rewrite
    // takes the timer out again.
    link_last(t);
    rc = rewrite_timer_file(ctx);
    if (rc != 0) {
        unlink_timer(t);
        os_free(t);
        return rc;
    }
    *out_timer = t;
    return 0;
}

int32_t ntimer_cfg_drop(void* ctx, const char* name)
{
    TimerHold hold;
    ntimer_cfg* t = ntimer_cfg_find_by_name(name);
    if (t == nullptr)
        return kNoTimer;
    // Taken out but not freed until the rewrite has succeeded, so a failure can put the same
    // record back in its old place and the file order stays the same.
    ntimer_cfg* after = unlink_timer(t);
    const int32_t rc = rewrite_timer_file(ctx);
    if (rc != 0) {
        link_before(t, after);
        return rc;
    }
    os_free(t);
    return 0;
}

namespace {
// Shared by open and close. A timer already in the wanted state answers the code given by the
// caller, -826 or -827, and the file is not rewritten.
int32_t set_valid(void* ctx, const char* name, uint32_t flag, int32_t already)
{
    TimerHold hold;
    ntimer_cfg* t = ntimer_cfg_find_by_name(name);
    if (t == nullptr)
        return kNoTimer;
    if (t->is_valid == flag)
        return already;
    t->is_valid = flag;
    const int32_t rc = rewrite_timer_file(ctx);
    if (rc != 0)
        t->is_valid = flag == 0 ? 1 : 0;
    return rc;
}
} // namespace

int32_t ntimer_cfg_open_timer_cfg(void* ctx, const char* name) { return set_valid(ctx, name, 1, kOpened); }
int32_t ntimer_cfg_close_timer_cfg(void* ctx, const char* name) { return set_valid(ctx, name, 0, kClosed); }

// The caller must hold the lock, as this walks the list and takes none. The whole text is made in
// memory first, so a date that cannot be printed returns its code before the file is touched.
int32_t ntimer_cfg_sys_write_to_file(void* ctx)
{
    std::string text;
    const int32_t rc = ziz_instcfg::timer_file_text(ctx, &text);
    if (rc != 0)
        return rc;
    const std::string path = ziz_instcfg::config_file_path(ctx, "zqtimer.ini");
    return os_file_rewrite_safe(path.c_str(), text.data(), text.size(), 0644) == 0 ? 0 : kNoFile;
}

ntimer_cfg_sys* ntimer_cfg_sys_get(void) { return &g_timer_cfg_sys; }

// Returns with the mutex held, so the caller can walk the list; each call must be paired with
// timer_cfg_sys_close. ntimer_cfg_sys_get gives the same pointer without the lock.
ntimer_cfg_sys* ntimer_cfg_sys_open(void)
{
    os_mutex2_enter(&g_timer_cfg_sys.mutex);
    return &g_timer_cfg_sys;
}

void timer_cfg_sys_close(void) { os_mutex2_exit(&g_timer_cfg_sys.mutex); }
void ntimer_cfg_sys_enter(void) { os_mutex2_enter(&g_timer_cfg_sys.mutex); }
void ntimer_cfg_sys_exit(void) { os_mutex2_exit(&g_timer_cfg_sys.mutex); }

// Must match ntimer_build_timer_msg_for_zsc byte for byte. The 2 is the timer count; the 70 per
// timer is three text lengths (6), the type (2), three intervals (12), four date-times (48) and
// two flags (2). One timer named "nightly" with empty texts needs 2 + 7 + 70 = 79 bytes.
uint32_t ntimer_calc_timer_for_zsc(ntimer_cfg_sys* state)
{
    uint32_t n = 2;
    for (const ntimer_cfg* t = state->first; t != nullptr; t = t->next)
        n += static_cast<uint32_t>(strlen(t->name) + strlen(t->describe) + strlen(t->repeat_interval) + 70);
    return n;
}

uint32_t ntimer_build_timer_msg_for_zsc(void*, uint8_t** out_buffer)
{
    // Held from the count to the last byte, since the buffer is sized by the first walk and filled
    // by the second without further bounds checks.
    TimerHold hold;
    const uint32_t length = ntimer_calc_timer_for_zsc(&g_timer_cfg_sys);
    auto* buf = static_cast<uint8_t*>(os_malloc(length));
    if (buf == nullptr)
        zq_sys_halt("ntimer_build_timer_msg_for_zsc, alloc msg failed!", kNoMemory);
    uint8_t* p = buf;
    auto put16 = [&](uint16_t v) {
        zq_put_le16(p, v);
        p += 2;
    };
    auto put32 = [&](int32_t v) {
        zq_put_le32(p, static_cast<uint32_t>(v));
        p += 4;
    };
    // Each text goes out as a 16-bit length and its characters, without a terminator.
    auto text = [&](const char* s) {
        const size_t n = strlen(s);
        put16(static_cast<uint16_t>(n));
        memcpy(p, s, n);
        p += n;
    };
    put16(static_cast<uint16_t>(g_timer_cfg_sys.n_timer));
    for (const ntimer_cfg* t = g_timer_cfg_sys.first; t != nullptr; t = t->next) {
        text(t->name);
        put16(t->type);
        // The sub interval goes before the month or week interval, the reverse of the file's
        // order. Both are widened with their sign, so -1 for not set is sent as four bytes of
        // 0xFF.
        put32(t->sub_interval);
        put32(t->month_week_interval);
        put32(t->minute_interval);
        for (const zqtime* d : {&t->start_time, &t->end_time, &t->during_start_date, &t->during_end_date}) {
            // The date-times are copied as they lie in memory, while the numbers around them are
            // put in little-endian order.
            memcpy(p, d, 12);
            p += 12;
        }
        *p++ = static_cast<uint8_t>(t->no_end_date_flag);
        *p++ = static_cast<uint8_t>(t->is_valid);
        text(t->describe);
        text(t->repeat_interval);
    }
    *out_buffer = buf;
    // The buffer comes from os_malloc and passes to the caller, who has to release it.
    return static_cast<uint32_t>(p - buf);
}

} // extern "C"
