/*
 * The literal parser: keywords and quotes are peeled off, then one pass over
 * a 128-byte copy of the text splits it into digit runs and separators; each
 * run goes to the field worker, which walks the field states (year, month,
 * day, hour, minute, second, fraction, zone hours and minutes, signed year).
 */
#include "datefmt/dfm_literal.h"

#include <cstring>

#include "common/err_catalog.h"
#include "datefmt/dfm_scan.h"
#include "scalar/calc_var.h"
#include "scalar/cur_time.h"

namespace {

constexpr int32_t kModeMsSql = 3;
using ziz_dfm::kModeMySql;
using ziz_dfm::kModePg;

// A state names the field to be read next, so a text that ends after its day leaves kHour. The
// numeric order is part of the logic: the field worker steps from hour to minute to second by
// adding one, separators are judged by state < kFraction, and a final state up to kMinute means
// that no minute was read.
enum State : int32_t {
    kYear = 1,
    kMonth = 2,
    kDay = 3,
    kHour = 4,
    kMinute = 5,
    kSecond = 6,
    kFraction = 7,
    kZoneHour = 8,
    kZoneMinute = 9,
    // Also the state left behind by the zone minutes. A further run of digits is then refused,
    // since it doesn't begin with a sign.
    kSignedYear = 10,
};

constexpr int16_t kDefaultZone = 480; /* +08:00 where the text has none */

using ziz_dfm::is_digit;
using ziz_dfm::is_letter;
bool is_sign(char c) { return c == '+' || c == '-'; }
/* Space, carriage return and line feed: not the tab. */
bool is_literal_blank(char c) { return c == ' ' || c == '\r' || c == '\n'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Asked of the requested type when the settings are filled, and of the adjusted type after
// parsing, where a time or timestamp type counts as zoned only if the text carried a zone.
bool zoned(int32_t dtype)
{
    return dtype == NTYPE_TIME_TZ || dtype == NTYPE_DATETIME_TZ || dtype == NTYPE_DATETIME2_TZ;
}

bool timestamp_kind(int32_t dtype)
{
    return dtype == NTYPE_DATETIME || dtype == NTYPE_DATETIME2 || dtype == NTYPE_DATETIME_TZ ||
           dtype == NTYPE_DATETIME2_TZ;
}

/* Reads at most max digits from text[*pos..n); answers how many were read. */
uint32_t read_digits(const char* text, uint32_t n, uint32_t* pos, uint32_t max, int32_t* value)
{
    // The callers pass a max of 9 or less, which keeps the sum within int32_t (at most 999999999).
    // When no digit is there the value is 0 and the count 0, so month and day refuse an empty run
    // by their v < 1 test while the clock fields take it as zero.
    uint32_t count = 0;
    int32_t v = 0;
    while (count < max && *pos < n && is_digit(text[*pos])) {
        v = v * 10 + (text[*pos] - '0');
        ++*pos;
        ++count;
    }
    *value = v;
    return count;
}

/* The mode's reading of a year of ndigits digits; a negative year stays as
   written. Answers false when the mode refuses the year. */
bool year_by_mode(int32_t mode, int32_t value, uint32_t ndigits, bool negative, int32_t* year)
{
    if (value < ZQTIME_YEAR_MIN || value > ZQTIME_YEAR_MAX)
        return false;
    if (negative) {
        *year = value;
        return true;
    }
    // Two-digit years are spread over two centuries around the pivot: with 70, 69 becomes 2069 and
    // 70 becomes 1970; with 50, 49 becomes 2049 and 50 becomes 1950.
    bool window = false;
    int32_t pivot = 70;
    switch (mode) {
    case kModeMySql:
        // Here the window needs exactly two digits, so 5 stays year 5. The other branch returns
        // before the zero test below, which is why year 0 is accepted in this mode and refused
        // elsewhere unless it carries a minus sign.
        if (ndigits == 2)
            window = true;
        else {
            *year = value;
            return true;
        }
        break;
    case kModePg:
        window = ndigits <= 2;
        break;
    case kModeMsSql:
        window = ndigits <= 2;
        pivot = 50;
        break;
    default:
        break;
    }
    if (window) {
        *year = value < pivot ? 2000 + value : 1900 + value;
        return true;
    }
    if (value == 0)
        return false;
    *year = value;
    return true;
}

bool set_time_year(zqtime* out, int32_t year) { return zqtime_set_year(out, year) == 0; }

/* How many digits a year takes from a run of n at state 1; false refuses. */
bool year_digits(int32_t mode, uint32_t n, bool final, uint32_t* digits)
{
    // Four digits are a year alone and eight are year, month and day, in every mode. The digits
    // not taken stay in the run for the month and day states.
    if (n == 4 || n == 8) {
        *digits = 4;
        return true;
    }
    // Six digits are read as a two-digit year, month and day: 240131 gives 24, 01 and 31. Shorter
    // years need something after them, so a last run of one to three digits is refused, as are
    // lengths such as 14.
    if (mode == kModeMySql || mode == kModePg) {
        if (n == 6)
            *digits = 2;
        else if (n >= 1 && n <= 3 && !final)
            *digits = n;
        else
            return false;
        return true;
    }
    if (mode == kModeMsSql) {
        if (n == 6)
            *digits = 2;
        else if (n >= 1 && n <= 2 && !final)
            *digits = n;
        else
            return false;
        return true;
    }
    *digits = n < 4 ? n : 4;
    return true;
}

int32_t session_mode(void* session) { return calc_var_get_compatible_mode(session); }

/* The session answers for all four settings, or none of them. */
bool session_answers(void* session)
{
    // The pointers are tested before the two calls, so a partly filled hook falls back to the
    // process-wide values instead of being called through null.
    const calc_hook_t& hook = global_calc_hook;
    return session != nullptr && hook.sess_para_get != nullptr &&
           hook.sess_para_valid != nullptr && hook.para_ready != nullptr &&
           hook.sess_para_valid(session) != 0 && hook.para_ready() != 0;
}

/* A time literal's date: 1900-01-01 for TIME targets, else today in the
   session's Oracle or MySQL mode. */
void reset_time_literal_date(void* session, const zqtime_info* info, zqtime* out)
{
    int32_t today = (info->dtype == NTYPE_TIME || info->dtype == NTYPE_TIME_TZ) ? 0 : 1;
    zqtime_reset_time_ymd_by_comp_mode(session_mode(session), out, today);
}

// Works on the flags the core leaves, not on the text. A time literal can't fill a DATE and a
// date-only literal can't fill a TIME; since the core raises the date flag only in MySQL mode and
// drops the time flag in MS SQL Server mode, the other combinations pass.
int32_t type_check(const zqtime_info* info, uint32_t flags)
{
    if (info->dtype == NTYPE_DATE && (flags & ZQTIME_LIT_TIME) != 0)
        return ZQTIME_ERR_INVALID_DATETIME;
    if (info->dtype == NTYPE_TIME && (flags & ZQTIME_LIT_DATE) != 0)
        return ZQTIME_ERR_INVALID_DATETIME;
    return 0;
}

/* MS SQL Server's reading of an empty literal: the empty value, zone 0 for
   the zoned timestamps; TIME WITH TIME ZONE keeps 109. */
bool empty_as_value(int32_t mode, const zqtime_info* info, zqtime* out)
{
    // By this point the core has already filled out with the empty value, so only the zone is left
    // to settle here.
    if (mode != kModeMsSql || info->dtype == NTYPE_TIME_TZ)
        return false;
    if (info->dtype == NTYPE_DATETIME_TZ || info->dtype == NTYPE_DATETIME2_TZ)
        out->tz = 0;
    return true;
}

/* The checks of the entry points that keep the settings' type; a text
   without zone takes default_zone, and adjust lets MS SQL Server mode read
   an empty text as the empty value. */
int32_t ex2_low(void* session, const char* text, uint32_t len, zqtime_info* info, zqtime* out,
                uint32_t* frac_prec, bool adjust, int16_t default_zone)
{
    uint32_t flags = 0;
    // A refusal can leave out partly written, because the core stores each field as soon as it is
    // read. Null text is also refused here rather than read as empty.
    if (zqtime_from_char_ex_new2(session, text, len, info, out, &flags, frac_prec, nullptr) == 0)
        return ZQTIME_ERR_INVALID_DATETIME;
    // The core answers 1 for an empty text too, so the flag is the only way to tell it from a
    // parsed value. It must be tested before the type check and the zone default.
    if (flags == ZQTIME_LIT_EMPTY) {
        if (adjust && empty_as_value(session_mode(session), info, out))
            return 0;
        return ZQTIME_EMPTY_STRING;
    }
    int32_t rc = type_check(info, flags);
    if (rc != 0)
        return rc;
    if ((flags & ZQTIME_LIT_ZONE) == 0)
        out->tz = default_zone;
    // Comes last, once the zone is settled, and uses the type in the settings: this path never
    // changes the type, unlike chg_dtype_low.
    zqtime_reset(session, out, info->dtype);
    return 0;
}

int32_t chg_dtype_low(void* session, const char* text, uint32_t len, zqtime_info* info,
                      zqtime* out, uint16_t* dtype_out, uint32_t* prec_out, bool adjust)
{
    // A local copy, so that the adjusted type reaches the caller only through dtype_out and info
    // keeps the requested one. zqtime_tz_from_char_with_dtype_adjust relies on this when it
    // compares the two afterwards.
    uint16_t dtype = info->dtype;
    uint32_t flags = 0;
    bool pg_needs_minutes = false;
    if (dtype == NTYPE_TIME || dtype == NTYPE_TIME_TZ) {
        if (calc_var_get_time_mode(session) == 1) {
            int32_t mode = info->compatible_mode;
            // Seeding the time flag makes the core start at the hour instead of the year, so a
            // bare 102030 is read as 10:20:30. A keyword in the text replaces the seed.
            if (mode == 2 || mode == kModeMySql)
                flags = ZQTIME_LIT_TIME;
            else if (mode == kModePg)
                pg_needs_minutes = true;
        }
    }
    uint32_t prec = 0;
    int32_t last_state = 0;
    if (zqtime_from_char_ex_new2(session, text, len, info, out, &flags, &prec, &last_state) == 0)
        return ZQTIME_ERR_INVALID_DATETIME;
    if (flags == ZQTIME_LIT_EMPTY) {
        // On this success path dtype_out and prec_out are not written, so callers have to set them
        // beforehand.
        if (adjust && empty_as_value(info->compatible_mode, info, out))
            return 0;
        return ZQTIME_EMPTY_STRING;
    }
    // The state names the next field, so kMinute means that only an hour was read: 10 is refused
    // and 10:20, which ends in kSecond, passes. The empty text was answered above, because its
    // state kYear would fail here.
    if (pg_needs_minutes && last_state <= kMinute)
        return ZQTIME_ERR_INVALID_DATETIME;
    int32_t rc = type_check(info, flags);
    if (rc != 0)
        return rc;
    zqtime_from_char_adjust_dtype_prec(info, flags, out, &dtype, &prec);
    if (dtype_out != nullptr)
        *dtype_out = dtype;
    if (prec_out != nullptr)
        *prec_out = prec;
    return 0;
}

/* The core behind both zone entry points: 1 parsed, 0 refused, and the flags. */
int32_t parse_with_zone(void* session, const char* text, uint32_t len, zqtime_info* info,
                        zqtime* out, uint32_t* flags)
{
    uint32_t prec = 0;
    *flags = 0;
    if (zqtime_from_char_ex_new2(session, text, len, info, out, flags, &prec, nullptr) == 0)
        return 0;
    // A zone written in the text wins over the one in the settings.
    if ((*flags & ZQTIME_LIT_ZONE) == 0)
        out->tz = info->tz;
    return 1;
}

} // namespace

extern "C" {

/* ---- Settings ---- */

void zqtime_info_set_with_tz(void* session, zqtime_info* info, uint16_t dtype, int16_t tz)
{
    // The four settings come from one source as a group, so a session is never mixed with the
    // process-wide values.
    if (session_answers(session)) {
        calc_sess_para_get_fun_t get = global_calc_hook.sess_para_get;
        info->compatible_mode = get(session, CALC_PARA_COMPATIBLE_MODE);
        info->fast_restrict = get(session, CALC_PARA_DATETIME_FAST_RESTRICT);
        info->ifun_datetime_mode = get(session, CALC_PARA_IFUN_DATETIME_MODE);
        info->ora_date_fmt = get(session, CALC_PARA_ORA_DATE_FMT);
    } else {
        info->compatible_mode = global_calc_var.compatible_mode;
        info->fast_restrict = global_calc_var.datetime_fast_restrict;
        info->ifun_datetime_mode = global_calc_var.ifun_datetime_mode;
        info->ora_date_fmt = global_calc_var.ora_date_fmt;
    }
    info->dtype = dtype;
    info->op = 1;
    info->inv = -1;
    info->cur_year = ZQTIME_CUR_YEAR_UNSET;
    info->tz = tz;
    /* The library keeps no zone of its own per session: the process
       default stands for it, unset read as +08:00. */
    if (zoned(dtype) && tz == ZQTIME_TZ_NONE)
        info->tz = static_cast<int16_t>(zqtime_get_timezone(session));
}

void zqtime_info_set(void* session, zqtime_info* info, uint16_t dtype)
{
    zqtime_info_set_with_tz(session, info, dtype, ZQTIME_TZ_NONE);
}

// Call it after zqtime_info_set or zqtime_info_set_with_tz, since both put op back to 1 and inv to
// -1.
void zqtime_info_set_op_inv(zqtime_info* info, uint8_t op, int16_t inv)
{
    info->op = op;
    info->inv = inv;
}

/* ---- Helpers of the core ---- */

int32_t zqtime_cut_prefix(char* buf, uint32_t pos)
{
    while (buf[pos] == ' ')
        ++pos;
    // The second test makes sure that at least one character follows the opening quote, so buf[n -
    // 1] below stays inside the buffer.
    if (buf[pos] != '\'' || buf[pos + 1] == '\0')
        return 0;
    uint32_t n = static_cast<uint32_t>(std::strlen(buf + pos + 1));
    // One byte more than n is moved, to bring the terminator along. The shift happens before the
    // closing quote is checked, so buf is already changed when 0 is answered.
    std::memmove(buf, buf + pos + 1, n + 1);
    if (buf[n - 1] != '\'')
        return 0;
    --n;
    /* A blank in the first place stays, so that an all-blank quoted text
       is read as the empty literal. */
    while (n > 1 && buf[n - 1] == ' ')
        --n;
    buf[n] = '\0';
    return 1;
}

void zqtime_from_char_skip_end_z(char* buf, uint32_t* len, int32_t* z)
{
    *z = 0;
    // The blanks before the Z go with it, so "10:20:30 Z" becomes "10:20:30" and its seconds are
    // still the last run. Only the mark is reported; the core sets zone 0 after the fields are
    // read.
    uint32_t n = *len;
    if (n == 0 || upper(buf[n - 1]) != 'Z')
        return;
    --n;
    while (n > 0 && buf[n - 1] == ' ')
        --n;
    buf[n] = '\0';
    *len = n;
    *z = 1;
}

int32_t zqtime_check_hour_valid_by_colon(void* session, const char* buf, uint32_t colon,
                                         uint32_t* flags)
{
    // A colon among the first three characters can only follow an hour, as in 1:20 or 10:20, so
    // the text is a time without a date. Returning here also guarantees that colon - 3 doesn't
    // wrap in the test below.
    if (colon < 3) {
        *flags = ZQTIME_LIT_TIME;
        return 1;
    }
    /* MySQL refuses an hour of three digits or more. */
    if (session_mode(session) == kModeMySql && is_digit(buf[colon - 1]) &&
        is_digit(buf[colon - 2]) && is_digit(buf[colon - 3]))
        return 0;
    return 1;
}

int32_t zqtime_from_char_jump_separator(const char* buf, uint32_t len, uint32_t* pos,
                                        char dec_char, int32_t state, int32_t* t_seen,
                                        char* sign)
{
    uint32_t p = *pos;
    uint32_t count = 0;
    // Stops at the next digit or at the end of the text. Blanks are free, but only one other
    // character may stand between two runs, so "2024 - 01" passes and "2024--01" is refused.
    while (p < len && !is_digit(buf[p])) {
        char c = buf[p];
        if (is_literal_blank(c)) {
            ++p;
            continue;
        }
        if (count != 0)
            return 0;
        // A text can't open with a separator. Signs are let through, though the minus is still
        // refused below when an hour is expected.
        if (p == 0 && !is_sign(c))
            return 0;
        // Accepted once, and only between the day and the hour. The caller later uses t_seen to
        // demand at least an hour and a minute.
        if (upper(c) == 'T') {
            if (state != kHour || *t_seen != 0)
                return 0;
            *t_seen = 1;
        } else if (is_letter(c)) {
            return 0;
        } else if (state < kFraction) {
            // In the date and clock fields nearly any mark will do, but a minus before the hour
            // would look like a sign or another date part.
            if (c == '-' && state == kHour)
                return 0;
        } else if (state == kFraction) {
            if (c != dec_char)
                return 0;
        } else if (is_sign(c)) {
            *sign = c;
        } else if (!(c == ':' && state == kZoneMinute)) {
            return 0;
        }
        ++count;
        ++p;
    }
    *pos = p;
    return 1;
}

// Reads one run of n digits and takes as many fields from it as it holds. 2024-01-31 comes in as
// three calls that each advance *state, while 20240131 passes through year, month and day in one
// call. Answers 1 when the run is used up and 0 when it is refused; final is nonzero for the last
// run of the text and decides whether the text may end there.
int32_t zqtime_from_char_ex_new2_low(zqtime_info* info, const char* text, zqtime* out,
                                     uint32_t n, int32_t* state, uint32_t* frac_prec, char sign,
                                     char dec_char, int32_t* zone_acc, uint32_t* flags,
                                     int32_t final)
{
    const int32_t mode = info->compatible_mode;
    uint32_t pos = 0;
    int32_t v = 0;
    // The body runs once even for an empty run, so a text ending in a separator still passes
    // through its state: "10:20:" gives second 0.
    do {
        switch (*state) {
        case kYear: {
            uint32_t digits = 0;
            int32_t year = 0;
            if (!year_digits(mode, n, final != 0, &digits))
                return 0;
            read_digits(text, n, &pos, digits, &v);
            if (!year_by_mode(mode, v, digits, false, &year) || !set_time_year(out, year))
                return 0;
            *state = kMonth;
            // Running out of digits is fine while more runs follow. In the last run it means that
            // the month and day are missing, which one mode alone accepts.
            if (pos == n) {
                if (final == 0)
                    return 1;
                if (mode != kModeMsSql || n != 4)
                    return 0;
                /* MS SQL Server reads a lone four-digit year as its 1 January. */
                out->month = 1;
                out->day = 1;
                *state = kHour;
                return 1;
            }
            break;
        }
        case kMonth:
            read_digits(text, n, &pos, 2, &v);
            if (v < 1 || zqtime_set_month(out, v) != 0)
                return 0;
            *state = kDay;
            // A month can't end the text, because the day has no default.
            if (pos == n)
                return final == 0 ? 1 : 0;
            break;
        case kDay: {
            read_digits(text, n, &pos, 2, &v);
            int32_t year = out->year;
            // The day is passed by address, so the mode may change it before the checks. Both
            // steps read year and month back from out, which is why those states must have run
            // first.
            zqtime_glgl_adjust_day(mode, year, out->month, &v);
            if (v < 1 || dfm_day_check_by_month(mode, year, out->month, v) != 0)
                return 0;
            zqtime_set_day_fast(out, v);
            *state = kHour;
            // A date alone is a complete literal, so the end is accepted here whether or not the
            // run is the last.
            if (pos == n)
                return 1;
            break;
        }
        case kHour:
        case kMinute:
        case kSecond: {
            read_digits(text, n, &pos, 2, &v);
            int32_t rc = *state == kHour ? zqtime_set_hour(out, v)
                         : *state == kMinute ? zqtime_set_min(out, v)
                                             : zqtime_set_sec(out, v);
            if (rc != 0)
                return 0;
            // A run that isn't the last is followed by its separator at text[n]. If that is the
            // decimal character the fraction comes next, otherwise only a zone can follow. In the
            // last run any digits left over are read as the fraction.
            if (*state == kSecond) {
                *state = (final == 0 && text[n] != dec_char) ? kZoneHour : kFraction;
            } else {
                ++*state;
            }
            break;
        }
        case kFraction: {
            uint32_t count = read_digits(text, n, &pos, 9, &v);
            // A tenth digit is refused, not rounded away.
            if (pos < n && is_digit(text[pos]))
                return 0;
            // Scales the digits to nanoseconds, which is what zqtime_set_msec is given: .5 becomes
            // 500000000.
            for (uint32_t i = count; i < 9; ++i)
                v *= 10;
            *frac_prec = 9;
            // Without nanoseconds in the settings the value is cut, not rounded: .1234567 is first
            // 123456700 and then 123456000.
            if (info->ifun_datetime_mode == 0) {
                v -= v % 1000;
                *frac_prec = 6;
            }
            if (zqtime_set_msec(out, v) != 0)
                return 0;
            *state = kZoneHour;
            break;
        }
        case kZoneHour: {
            // Leaves before the zone flag is raised, so callers still apply their default zone.
            if (n == 0 && final != 0)
                return 1;
            *flags |= ZQTIME_LIT_ZONE;
            read_digits(text, n, &pos, 2, &v);
            // The sign comes from the separator before the run. Digits that run on from the
            // seconds without one arrive with sign 0 and are refused.
            if (v > 14 || !is_sign(sign))
                return 0;
            int32_t zone = (sign == '-' ? -v : v) * 60;
            if (zone < ZQTIME_TZ_MIN || zone > ZQTIME_TZ_MAX)
                return 0;
            out->tz = static_cast<int16_t>(zone);
            *zone_acc = zone;
            *state = kZoneMinute;
            break;
        }
        case kZoneMinute: {
            // The whole hours stored by the previous state stand.
            if (n == 0 && final != 0)
                return 1;
            read_digits(text, n, &pos, 2, &v);
            if (v >= 60 || pos < n)
                return 0;
            // The minutes go the same way as the hours: -05:30 is -300 - 30 = -330. The sign is
            // tested rather than *zone_acc, because -00:30 has an accumulator of 0 and must still
            // give -30.
            int32_t zone = sign == '-' ? *zone_acc - v : *zone_acc + v;
            if (zone < ZQTIME_TZ_MIN || zone > ZQTIME_TZ_MAX)
                return 0;
            out->tz = static_cast<int16_t>(zone);
            *zone_acc = zone;
            *state = kSignedYear;
            break;
        }
        case kSignedYear: {
            // The sign is part of this run, unlike the zone sign, because the core leaves the
            // start of the run in front of it.
            if (pos != 0 || !is_sign(text[0]))
                return 0;
            bool negative = text[0] == '-';
            pos = 1;
            uint32_t digits = read_digits(text, n, &pos, 4, &v);
            int32_t year = 0;
            // A sign with no digits after it stands for a year the mode supplies, or is refused.
            if (digits == 0) {
                if (mode == kModeMySql)
                    year = 0;
                else if (mode == kModePg)
                    year = 2000;
                else
                    return 0;
            } else {
                /* A signed year fills the whole run: digits running on into
                   the month would leave it unclear where the month begins. */
                if (pos < n)
                    return 0;
                // The value is negated before the range check, so the lower year limit applies to
                // it.
                if (!year_by_mode(mode, negative ? -v : v, digits, negative, &year))
                    return 0;
            }
            if (!set_time_year(out, year))
                return 0;
            *state = kMonth;
            if (pos == n)
                return final == 0 ? 1 : 0;
            break;
        }
        default:
            return 0;
        }
    } while (pos < n);
    return 1;
}

/* ---- The core parser ---- */

int32_t zqtime_from_char_ex_new2_with_nls(void* session, const char* text, uint32_t len,
                                          zqtime_info* info, zqtime* out, uint32_t* flags,
                                          char dec_char, uint32_t* frac_prec,
                                          int32_t* last_state)
{
    if (text == nullptr || out == nullptr)
        return 0;
    char buf[ZQTIME_LITERAL_MAX + 1];
    const char* src = text;
    bool in_buf = false;
    // Each round trims the text and peels off one keyword with its quotes, and the loop ends when
    // no keyword is found. It terminates because every round with a keyword shortens the text.
    for (;;) {
        /* Step 1 and 2, again on the buffer after a keyword. */
        uint32_t first = 0;
        while (first < len && src[first] == ' ')
            ++first;
        while (len > first && src[len - 1] == ' ')
            --len;
        len -= first;
        if (len == 0) {
            zqtime_fill_empty(session, out);
            *flags = ZQTIME_LIT_EMPTY;
            *frac_prec = 0;
            if (last_state != nullptr)
                *last_state = kYear;
            return 1;
        }
        // Measured after trimming, so outer blanks don't count towards the limit. It has to
        // precede the copy, which would otherwise run past buf.
        if (len > ZQTIME_LITERAL_MAX)
            return 0;
        // From the second round on, src is buf itself and the two ranges can overlap.
        if (in_buf)
            std::memmove(buf, src + first, len);
        else
            std::memcpy(buf, src + first, len);
        buf[len] = '\0';
        out->tz = ZQTIME_TZ_NONE;

        // Skipped after the DATE keyword, so a colon can't turn such a literal into a time. It
        // runs before the keyword search, whose hit then overwrites the flags.
        if ((*flags & ZQTIME_LIT_DATE) == 0) {
            const void* colon = std::memchr(buf, ':', len);
            if (colon != nullptr &&
                zqtime_check_hour_valid_by_colon(
                    session, buf, static_cast<uint32_t>(static_cast<const char*>(colon) - buf),
                    flags) == 0)
                return 0;
        }

        struct Keyword {
            const char* word;
            uint32_t length;
            uint32_t flags;
        };
        // The longer words must come before their prefixes. If DATE were tried first, DATETIME
        // '...' would match it and then be refused, because a T would stand where the quote is
        // expected.
        static constexpr Keyword kKeywords[] = {
            {"DATETIME", 8, 0},
            {"TIMESTAMP", 9, 0},
            {"DATE", 4, ZQTIME_LIT_DATE},
            {"TIME", 4, ZQTIME_LIT_TIME},
        };
        const Keyword* hit = nullptr;
        for (const Keyword& k : kKeywords) {
            if (len < k.length)
                continue;
            uint32_t i = 0;
            while (i < k.length && upper(buf[i]) == k.word[i])
                ++i;
            if (i == k.length) {
                hit = &k;
                break;
            }
        }
        if (hit == nullptr)
            break;
        *flags = hit->flags;
        if (hit->flags == ZQTIME_LIT_DATE)
            *frac_prec = 0;
        if (zqtime_cut_prefix(buf, hit->length) == 0)
            return 0;
        src = buf;
        in_buf = true;
        len = static_cast<uint32_t>(std::strlen(buf));
    }

    *frac_prec = 0;
    int32_t z = 0;
    zqtime_from_char_skip_end_z(buf, &len, &z);

    const int32_t mode = info->compatible_mode;
    int32_t state = kYear;
    // The flag can come from the caller, a TIME keyword or an early colon. The date is filled in
    // first, since a time literal has no runs for it.
    if (*flags == ZQTIME_LIT_TIME) {
        reset_time_literal_date(session, info, out);
        // With the flag dropped, type_check doesn't refuse a time literal for a DATE target in
        // this mode.
        if (mode == kModeMsSql)
            *flags = 0;
        state = kHour;
    } else {
        *flags = 0;
    }
    // Cleared before any run is read, so a text with only a date ends up at midnight.
    out->hour = 0;
    out->minute = 0;
    out->second = 0;
    zqtime_set_msec(out, 0);

    int32_t t_seen = 0;
    char sign = 0;
    int32_t zone_acc = 0;
    uint32_t run = 0;
    uint32_t pos = 0;
    while (pos < len) {
        char c = buf[pos];
        if (is_digit(c)) {
            ++pos;
            continue;
        }
        // Steps over the sign without moving run, so that the field worker finds it at the head of
        // its run.
        if (pos == 0 && state == kYear && is_sign(c)) {
            if (mode == kModeMsSql)
                return 0;
            state = kSignedYear;
            ++pos;
            continue;
        }
        if (is_letter(c) && upper(c) != 'T')
            return 0;
        // The run goes to the worker before the separator is judged, because the rules for the
        // separator depend on the state the worker leaves. Nothing is handed over when the text
        // opens with a separator.
        if (pos > run &&
            zqtime_from_char_ex_new2_low(info, buf + run, out, pos - run, &state, frac_prec, sign,
                                         dec_char, &zone_acc, flags, 0) == 0)
            return 0;
        if (zqtime_from_char_jump_separator(buf, len, &pos, dec_char, state, &t_seen, &sign) == 0)
            return 0;
        run = pos;
    }
    // Called even when no digits are left, since this call decides whether the text may end in the
    // current state.
    if (zqtime_from_char_ex_new2_low(info, buf + run, out, len - run, &state, frac_prec, sign,
                                     dec_char, &zone_acc, flags, 1) == 0)
        return 0;
    // A date with T needs hour and minute: 2024-01-02T10 ends in kMinute and is refused, while
    // 2024-01-02T10:20 ends in kSecond and passes.
    if (t_seen != 0 && state <= kMinute)
        return 0;
    if (z != 0) {
        // A text can't give both an offset and a final Z.
        if ((*flags & ZQTIME_LIT_ZONE) != 0)
            return 0;
        *flags |= ZQTIME_LIT_ZONE;
        out->tz = 0;
    }
    // State kHour at the end means that no clock field was read. type_check uses this flag to
    // refuse a date for a TIME target.
    if (mode == kModeMySql && state == kHour)
        *flags = ZQTIME_LIT_DATE;
    if (last_state != nullptr)
        *last_state = state;
    return 1;
}

int32_t zqtime_from_char_ex_new2(void* session, const char* text, uint32_t len, zqtime_info* info,
                                 zqtime* out, uint32_t* flags, uint32_t* frac_prec,
                                 int32_t* last_state)
{
    return zqtime_from_char_ex_new2_with_nls(session, text, len, info, out, flags, '.',
                                             frac_prec, last_state);
}

// Chooses the final type and precision from what the text held: a zone selects the zoned variant
// of a time or timestamp type, and its absence the plain one, whichever was asked for. Other types
// keep their kind.
void zqtime_from_char_adjust_dtype_prec(zqtime_info* info, uint32_t flags, zqtime* out,
                                        uint16_t* dtype, uint32_t* prec)
{
    const int32_t ifun = info->ifun_datetime_mode;
    int32_t t = *dtype;
    bool zone = (flags & ZQTIME_LIT_ZONE) != 0;
    if (timestamp_kind(t)) {
        uint16_t narrow = zone ? NTYPE_DATETIME_TZ : NTYPE_DATETIME;
        uint16_t wide = zone ? NTYPE_DATETIME2_TZ : NTYPE_DATETIME2;
        // The core reports 0, 6 or 9. A timestamp therefore ends up with precision 6 or 9, even
        // when the text had no fraction.
        if (*prec <= 6) {
            *dtype = ifun == 1 ? wide : narrow;
            *prec = ifun == 1 ? 9 : 6;
        } else if (ifun == 0) {
            int32_t ns = zqtime_get_msec(out);
            zqtime_set_msec(out, ns - ns % 1000);
            *dtype = narrow;
            *prec = 6;
        } else {
            *dtype = wide;
            *prec = 9;
        }
    } else if (t == NTYPE_TIME || t == NTYPE_TIME_TZ) {
        *dtype = zone ? NTYPE_TIME_TZ : NTYPE_TIME;
        *prec = 6;
    } else if (*prec > 9) {
        *prec = 9;
    }
    // Run with the type chosen above, not with the one requested.
    zqtime_reset_low(info->compatible_mode, out, *dtype, 0);
}

/* ---- Entry points ---- */

int32_t zqtime_from_char(void* session, const char* text, uint32_t len, zqtime* out)
{
    zqtime_info info;
    zqtime_info_set(session, &info, NTYPE_UNKNOWN);
    uint32_t flags = 0;
    uint32_t prec = 0;
    // Answers 1 for parsed and 0 for refused, the reverse of the entry points that return 0 or an
    // error code. An empty text also gives 1.
    return zqtime_from_char_ex_new2(session, text, len, &info, out, &flags, &prec, nullptr);
}

int32_t zqtime_from_char_ex(void* session, const char* text, uint32_t len, zqtime* out)
{
    zqtime_info info;
    zqtime_info_set(session, &info, NTYPE_UNKNOWN);
    /* The value callers of this form keep theirs when the text is refused. */
    zqtime value;
    int32_t rc = zqtime_from_char_ex_info(session, text, len, &info, &value);
    if (rc >= 0)
        *out = value;
    return rc;
}

int32_t zqtime_from_char_ex_info(void* session, const char* text, uint32_t len,
                                 zqtime_info* info, zqtime* out)
{
    // Null has to be caught here, because the core refuses it; this form answers it as an empty
    // string instead.
    if (text == nullptr || len == 0) {
        zqtime_fill_empty(session, out);
        return ZQTIME_EMPTY_STRING;
    }
    uint32_t flags = 0;
    uint32_t prec = 0;
    if (zqtime_from_char_ex_new2(session, text, len, info, out, &flags, &prec, nullptr) == 0)
        return ZQTIME_ERR_INVALID_DATETIME;
    return flags == ZQTIME_LIT_EMPTY ? ZQTIME_EMPTY_STRING : 0;
}

int32_t zqtime_from_char_ex2(void* session, const char* text, uint32_t len, uint16_t dtype,
                             zqtime* out, uint32_t* frac_prec)
{
    zqtime_info info;
    zqtime_info_set(session, &info, dtype);
    return zqtime_from_char_ex2_with_info(session, text, len, &info, out, frac_prec);
}

int32_t zqtime_from_char_ex2_with_info(void* session, const char* text, uint32_t len,
                                       zqtime_info* info, zqtime* out, uint32_t* frac_prec)
{
    return ex2_low(session, text, len, info, out, frac_prec, false, kDefaultZone);
}

int32_t zqtime_from_char_ex2_with_adjust(void* session, const char* text, uint32_t len,
                                         zqtime_info* info, zqtime* out, uint32_t* frac_prec)
{
    return ex2_low(session, text, len, info, out, frac_prec, true, kDefaultZone);
}

int32_t zqtime_from_char_ex3(void* session, const char* text, uint32_t len, zqtime_info* info,
                             zqtime* out, uint32_t* frac_prec)
{
    // The marker stays in out->tz when the text has no zone, so the caller can tell that none was
    // written.
    return ex2_low(session, text, len, info, out, frac_prec, false, ZQTIME_TZ_NONE);
}

int32_t zqtime_from_char_with_chg_dtype(void* session, const char* text, uint32_t len,
                                        zqtime_info* info, zqtime* out, uint16_t* dtype_out,
                                        uint32_t* prec_out)
{
    return chg_dtype_low(session, text, len, info, out, dtype_out, prec_out, false);
}

int32_t zqtime_from_char_with_chg_dtype_with_adjust(void* session, const char* text,
                                                    uint32_t len, zqtime_info* info, zqtime* out,
                                                    uint16_t* dtype_out, uint32_t* prec_out)
{
    return chg_dtype_low(session, text, len, info, out, dtype_out, prec_out, true);
}

int32_t zqtime_tz_from_char_with_dtype_adjust(void* session, const char* text, uint32_t len,
                                              zqtime_info* info, zqtime* out,
                                              uint32_t* prec_out)
{
    // Starts at the requested type and is replaced by the adjusted one on success. An empty text
    // is passed on below without an error entry.
    uint16_t dtype = info->dtype;
    int32_t rc = zqtime_from_char_with_chg_dtype(session, text, len, info, out, &dtype, prec_out);
    if (rc < 0) {
        zqerr_stk_push_failure(session, rc, "zqtime_tz_from_char_with_dtype_adjust");
        return rc;
    }
    if (rc == ZQTIME_EMPTY_STRING)
        return rc;
    // An unzoned result type means there is no zone to keep from the text, so the one in the
    // settings is used.
    if (!zoned(dtype))
        out->tz = info->tz;
    // The value was last reset for the adjusted type, so it is reset again for the type the caller
    // asked for.
    if (dtype != info->dtype)
        zqtime_reset(session, out, info->dtype);
    return 0;
}

int32_t zqtime_from_char_with_tz(void* session, const char* text, uint32_t len, int16_t tz,
                                 zqtime* out)
{
    zqtime_info info;
    zqtime_info_set_with_tz(session, &info, NTYPE_UNKNOWN, tz);
    return zqtime_from_char_with_tz_info(session, text, len, &info, out);
}

int32_t zqtime_from_char_with_tz_info(void* session, const char* text, uint32_t len,
                                      zqtime_info* info, zqtime* out)
{
    // 0 is the refusal here, since this form answers 1 for success. zqtime_from_char_with_tz2
    // makes the same check but returns a code.
    if (info->tz < ZQTIME_TZ_MIN || info->tz > ZQTIME_TZ_MAX)
        return 0;
    uint32_t flags = 0;
    return parse_with_zone(session, text, len, info, out, &flags);
}

int32_t zqtime_from_char_with_tz2(void* session, const char* text, uint32_t len,
                                  zqtime_info* info, zqtime* out)
{
    if (info->tz < ZQTIME_TZ_MIN || info->tz > ZQTIME_TZ_MAX)
        return ZQTIME_ERR_ZONE;
    uint32_t flags = 0;
    if (parse_with_zone(session, text, len, info, out, &flags) == 0)
        return ZQTIME_ERR_INVALID_DATETIME;
    return flags == ZQTIME_LIT_EMPTY ? ZQTIME_EMPTY_STRING : 0;
}

int32_t zqtime_ltz_from_char(void* session, const char* text, uint32_t len, zqtime_info* info,
                             zqtime* out, uint32_t scale)
{
    uint16_t dtype = info->dtype;
    uint32_t prec = 0;
    int32_t rc = zqtime_from_char_with_chg_dtype(session, text, len, info, out, &dtype, &prec);
    if (rc < 0 || rc == ZQTIME_EMPTY_STRING)
        return rc;
    if (zoned(dtype)) {
        /* Settings without a zone of their own move to the process default
           rather than by the marker value 1000. */
        int32_t target = info->tz == ZQTIME_TZ_NONE ? zqtime_get_timezone(session) : info->tz;
        // The clock moves by the difference in minutes: with a text at +09:00 (540) and a target
        // of 480 it moves by -60, so 10:00 becomes 09:00. Afterwards out holds the target's clock
        // together with the zone from the text.
        int16_t kept = out->tz;
        zqtime moved;
        rc = zqtime_add_by_fmt(session, out, ZQTIME_DP_MINUTE, target - kept, &moved);
        if (rc < 0)
            return rc;
        *out = moved;
        out->tz = kept;
    }
    // Only the low twelve bits of scale carry the precision. A precision at or above the parsed
    // one leaves the fraction as it is.
    uint32_t target_prec = scale & 0xFFFU;
    if (prec > target_prec) {
        zqtime rounded;
        rc = zqtime_round_by_prec(session, out, static_cast<int32_t>(target_prec), &rounded);
        if (rc < 0)
            return rc;
        *out = rounded;
    }
    return 0;
}

} // extern "C"
