/*
 * Weekdays and week numbers. The weekday comes from the day of the year and
 * a closed count of the days before the year, Julian before 1582-10-15 and
 * Gregorian from then on; the week numbers build on the weekday of the
 * year's first day, so the format models, DATEDIFF and the SQL functions
 * all count weeks alike.
 */
#include "scalar/zqtime_week.h"

#include <cstring>

#include "datefmt/dfm_names.h"
#include "scalar/calc_var.h"
#include "scalar/zqtime_diff.h"
#include "scalar/zqtime_local.h"
#include "scalar/zqtime_names.h"

namespace {

using ziz_scalar::kGapMonth;
using ziz_scalar::kGapYear;
using ziz_scalar::session_mode;

/* Truncated remainder brought into 0..6. */
int32_t wrap7(int32_t r)
{
    r %= 7;
    return r < 0 ? r + 7 : r;
}

bool before_gregorian(int32_t year, int32_t month, int32_t day)
{
    return zqtime_cmp_with_glgl(year, month, day) != ZQTIME_GLGL_AFTER;
}

/* Weekday of a date whose gap day, if any, has been moved already. The
   switch test of the year count is the same in every mode; only the leap
   day follows the mode. */
int32_t weekday_of(int32_t mode, int32_t y, int32_t m, int32_t d)
{
    /* An unchecked month out of range reads as January, not past the table. */
    if (m < 1 || m > 12)
        m = 1;
    int32_t n = d + global_days_befor_month[m - 1];
    if (m >= 3 && zqtime_is_leap_year(mode, y))
        ++n;
    if (y > 0) {
        if (before_gregorian(y, m, d))
            n += (y - 1) + (y - 1) / 4;
        else if (y - 1 > 1600)
            n += (y - 1) + (y - 1601) / 4 - (y - 1601) / 100 + (y - 1601) / 400 + 390;
        else
            n += (y - 1) + (y - 1) / 4 - 10;
        return wrap7(wrap7(n) + 5);
    }
    int32_t f = y + y / 4 + 1;
    if (y == ZQTIME_YEAR_MIN)
        ++f;
    return wrap7(wrap7(f + n) + 2);
}

int32_t weekday_of_value(int32_t mode, const zqtime* v)
{
    return weekday_of(mode, v->year, v->month, v->day);
}

/* Days of the year under the mode. */
int32_t year_days(int32_t mode, int32_t year)
{
    return 365 + zqtime_is_leap_year(mode, year);
}

/* Week of a date that lies before the first week start of its year, counted
   in the previous year (modes 2, 3, 6 and 7). */
int32_t previous_year_week(int32_t mode, int32_t year, int32_t b, int32_t c, int32_t s,
                           int32_t* f_prev)
{
    const int32_t bp = b + 365 + zqtime_is_leap_year(mode, year - 1);
    const int32_t fp = (bp + s - c) % 7;
    *f_prev = fp;
    return fp == 0 ? bp / 7 : (bp + 7 - fp) / 7;
}

int32_t week_of_mode(void* ctx, const zqtime* v, int32_t week_mode)
{
    const int32_t mode = session_mode(ctx);
    const int32_t b = zqtime_day_of_year(ctx, v);
    const int32_t c = weekday_of_value(mode, v);
    const int32_t s = week_mode & 1;
    int32_t f = (b + 7 + s - c) % 7;
    if (f == 0 && (week_mode == 3 || week_mode == 6))
        f = 7;
    const int32_t h = f == 0 ? b / 7 : (b + 7 - f) / 7;
    /* Days of the year before its first week start. */
    const bool early = f == 0 ? b < 7 : b < f;
    int32_t fp = 0;
    switch (week_mode) {
    case 0:
    case 5:
        return h;
    case 1:
    case 4:
        return (f > 4 || f == 0) ? h + 1 : h;
    case 2:
    case 7:
        return early ? previous_year_week(mode, v->year, b, c, s, &fp) : h;
    default: /* 3 and 6 */
        break;
    }
    const int32_t leap = zqtime_is_leap_year(mode, v->year);
    if (b >= 363 + leap) {
        const int32_t n = year_days(mode, v->year);
        const int32_t o = (n + s - f) % 7;
        if (b >= n + s - o && o <= s + 2)
            return 1;
    }
    if (early) {
        if (f > 4)
            return 1;
        const int32_t w = previous_year_week(mode, v->year, b, c, s, &fp);
        return (fp == 0 || fp >= 5) ? w + 1 : w;
    }
    return f > 4 ? h + 1 : h;
}

/* Whole-text equality, ASCII letters in either case; an empty name never
   matches. */
bool same_name(const char* text, const char* name)
{
    if (name[0] == '\0')
        return false;
    size_t i = 0;
    for (; text[i] != '\0' && name[i] != '\0'; ++i) {
        char a = text[i], b = name[i];
        if (a >= 'a' && a <= 'z')
            a = static_cast<char>(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z')
            b = static_cast<char>(b - 'a' + 'A');
        if (a != b)
            return false;
    }
    return text[i] == '\0' && name[i] == '\0';
}

void put_english_name(const char* name, char* out, int32_t* length)
{
    const size_t n = std::strlen(name);
    std::memcpy(out, name, n + 1);
    *length = static_cast<int32_t>(n);
}

/* Reference dates of the numberings of zqtime_weekday_in: Sunday
   2000-10-01 and Monday 2000-10-02, valid in every mode, so they are built
   without the checks that a date of the caller's would need. */
zqtime weekday_reference(int32_t kind)
{
    zqtime ref;
    zqtime_encode_without_check(&ref, 2000, 10, kind == ZQTIME_WEEKDAY_MON0 ? 2 : 1, 0, 0, 0, 0,
                                ZQTIME_TZ_NONE);
    return ref;
}

}  // namespace

void zqtime_glgl_adjust(zqtime* value)
{
    if (zqtime_glgl_need_adjust_by_zero(value))
        value->day = 15;
}

void zqtime_glgl_adjust_ignore(int32_t mode, zqtime* value)
{
    if (!zqtime_mode_is_proleptic(mode))
        zqtime_glgl_adjust(value);
}

int32_t zqtime_glgl_need_adjust_by_zero(const zqtime* value)
{
    return zqtime_cmp_with_glgl(value->year, value->month, value->day) == ZQTIME_GLGL_IN_GAP;
}

int32_t zqtime_glgl_need_adjust_for_w(const zqtime* value)
{
    return value->year == kGapYear && value->month == kGapMonth && value->day >= 2 &&
           value->day <= 30;
}

int32_t zqtime_day_of_week(void* ctx, zqtime* value)
{
    return zqtime_day_of_week_by_mode(session_mode(ctx), value);
}

int32_t zqtime_day_of_week_by_mode(int32_t mode, zqtime* value)
{
    zqtime_glgl_adjust_ignore(mode, value);
    return weekday_of_value(mode, value);
}

void zqtime_calc_begin_end_weekday_lastyear(void* ctx, const zqtime* value,
                                            int32_t* first_weekday, int32_t* last_weekday,
                                            int32_t* this_year_leap, int32_t* last_year_leap)
{
    const int32_t mode = session_mode(ctx);
    const int32_t y = value->year;
    const int32_t prev = y == 1 ? 0 : y - 1;
    *last_year_leap = zqtime_is_leap_year(mode, prev);
    if (y == 1 && value->month == 1 && value->day <= 2) {
        *first_weekday = 3;
        *last_weekday = 4;
        *this_year_leap = 0;
        return;
    }
    *first_weekday = weekday_of(mode, prev, 1, 1);
    /* Counted, not stepped on from 1 January: 1582 lost ten days, and
       1583's weeks start from the Friday it really ended on. */
    *last_weekday = weekday_of(mode, prev, 12, 31);
    *this_year_leap = zqtime_is_leap_year(mode, prev + 1);
}

int32_t zqtime_week(void* ctx, const zqtime* value)
{
    const int32_t y = value->year;
    if ((y == 1582 && value->month == 12 && value->day == 31) ||
        (y == 1583 && value->month == 1 && value->day <= 2))
        return 53;
    int32_t g = 0, c = 0, leap = 0, prev_leap = 0;
    zqtime_calc_begin_end_weekday_lastyear(ctx, value, &g, &c, &leap, &prev_leap);
    const int32_t d = zqtime_day_of_year(ctx, value);
    const int32_t e = (c + 358 + leap) % 7;
    if (d > 365 + leap - e && e <= 3)
        return 1;
    if (7 - c > 3)
        return d <= 7 - c ? 1 : (c + d - 8) / 7 + 2;
    if (d > 7 - c && y != ZQTIME_YEAR_MIN)
        return (c + d - 8) / 7 + 1;
    if (y == ZQTIME_YEAR_MIN)
        return 1;
    return 51 + (c < 1 || c > 3 ? 1 : 0) + (g < 5 ? 1 : 0);
}

void zqtime_year(void* ctx, const zqtime* value, int32_t* year)
{
    const int32_t mode = session_mode(ctx);
    const int32_t y = value->year;
    const int32_t d = value->day;
    if (value->month == 1) {
        if (d > 3 || y == ZQTIME_YEAR_MIN)
            return;
        const int32_t w = weekday_of(mode, y, 1, 1);
        if ((w == 0 || w == 5 || w == 6) && d <= (7 - w) % 7 + 1)
            --*year;
    } else if (value->month == 12) {
        if (d < 29 || y == ZQTIME_YEAR_MAX)
            return;
        const int32_t w = weekday_of(mode, y + 1, 1, 1);
        if (w >= 2 && w <= 4 && 31 - d < w - 1)
            ++*year;
    }
}

int32_t zqtime_week_for_datepart(void* ctx, const zqtime* value)
{
    const int32_t w = weekday_of(session_mode(ctx), value->year, 1, 1);
    const int32_t d = zqtime_day_of_year(ctx, value);
    return d <= 7 - w ? 1 : (d + w - 8) / 7 + 2;
}

int32_t zqtime_week_mysql_low(void* ctx, zqtime* value, int32_t week_mode, int32_t* week)
{
    if (week_mode < 0 || week_mode > 7)
        return ZQTIME_ERR_WEEK_MODE;
    zqtime_glgl_adjust_ignore(session_mode(ctx), value);
    *week = week_of_mode(ctx, value, week_mode);
    return 0;
}

int32_t zqtime_get_week_mysql(void* ctx, zqtime* value, int32_t week_mode)
{
    int32_t week = 0;
    const int32_t rc = zqtime_week_mysql_low(ctx, value, week_mode, &week);
    return rc != 0 ? rc : week;
}

int32_t zqtime_week_U(void* ctx, zqtime* value, int32_t upper)
{
    return zqtime_get_week_mysql(ctx, value, upper ? 0 : 1);
}

int32_t zqtime_week_V(void* ctx, zqtime* value, int32_t upper)
{
    return zqtime_get_week_mysql(ctx, value, upper ? 2 : 3);
}

int32_t zqtime_week_X(void* ctx, zqtime* value, int32_t upper)
{
    const int32_t w = zqtime_week_V(ctx, value, upper);
    const int32_t b = zqtime_day_of_year(ctx, value);
    if (b <= 7 && w >= 50)
        return value->year - 1;
    if (b >= 358 && w == 1)
        return value->year + 1;
    return value->year;
}

int32_t zqtime_weekday_in(void* ctx, zqtime* value, int32_t kind, int32_t* out)
{
    if (kind != ZQTIME_WEEKDAY_SUN0 && kind != ZQTIME_WEEKDAY_SUN1 && kind != ZQTIME_WEEKDAY_MON0)
        return ZQTIME_ERR_INVALID_PARAM;
    zqtime ref = weekday_reference(kind);
    zqtime_glgl_adjust_ignore(session_mode(ctx), value);
    const int32_t r = wrap7(zqtime_diff_day(ctx, value, &ref));
    *out = kind == ZQTIME_WEEKDAY_SUN1 ? r + 1 : r;
    return 0;
}

int32_t zqtime_weekday_in_for_glgl_special(void* /*ctx*/, int32_t mode, zqtime* value,
                                           int32_t* out)
{
    zqtime ref = weekday_reference(ZQTIME_WEEKDAY_SUN0);
    zqtime_glgl_adjust_ignore(mode, value);
    *out = wrap7(zqtime_diff_day_low(mode, value, &ref));
    return 0;
}

int32_t zqtime_weekday_in_for_glgl_special_old(void* ctx, zqtime* value, int32_t* out)
{
    zqtime ref = weekday_reference(ZQTIME_WEEKDAY_SUN0);
    zqtime_glgl_adjust(value);
    *out = wrap7(zqtime_diff_day(ctx, value, &ref));
    return 0;
}

int32_t zqtime_parse_weeks_between(void* ctx, const zqtime* first, const zqtime* second,
                                   int32_t* out)
{
    const int32_t d = zqtime_diff_day_without_glgl_adjust(ctx, first, second);
    if (d == 0) {
        *out = 0;
        return 0;
    }
    zqtime a = *first, b = *second;
    int32_t wa = 0, wb = 0;
    zqtime_weekday_in(ctx, &a, ZQTIME_WEEKDAY_SUN0, &wa);
    zqtime_weekday_in(ctx, &b, ZQTIME_WEEKDAY_SUN0, &wb);
    *out = (d + wb - wa) / 7;
    return 0;
}

int32_t zqtime_convert_weekday(int32_t language, const char* text)
{
    if (text == nullptr)
        return 8;
    const dtfmt_chars* native = zqtime_get_global_dtfmt_chars(language);
    for (int32_t d = 0; d < 7; ++d) {
        if (same_name(text, global_dtfmt_en_chars.day[d]) ||
            same_name(text, global_dtfmt_en_chars.dy[d]) || same_name(text, native->day[d]))
            return d;
        if ((d == 2 && same_name(text, "Tues")) || (d == 4 && same_name(text, "Thurs")))
            return d;
    }
    /* A number 1 to 7, or a text that starts with one ("05", "5x"). */
    int32_t n = 0;
    int32_t i = 0;
    while (text[i] >= '0' && text[i] <= '9' && n <= 7)
        n = n * 10 + (text[i++] - '0');
    return (i > 0 && n >= 1 && n <= 7) ? n - 1 : 8;
}

void zqtime_parse_dayname(void* ctx, const zqtime* value, char* out, int32_t* length)
{
    zqtime v = *value;
    put_english_name(zqtime_en_day_names[zqtime_day_of_week(ctx, &v)], out, length);
}

void zqtime_parse_monthname(const zqtime* value, char* out, int32_t* length)
{
    const int32_t m = value->month;
    put_english_name(m >= 1 && m <= 12 ? zqtime_en_month_names[m - 1] : "", out, length);
}
