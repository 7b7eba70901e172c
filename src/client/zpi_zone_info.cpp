/* The conversion context of the value converters, filled from the
   connection, and the printers that use its session formats. The context
   refers to the session's formats while it holds the connection's format
   lock shared, and every print works on a copy of its own, so converters
   on many threads never write to what the connection shares. */
#include "client/zpi_zone_info.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_dtfmt.h"
#include "client/zpi_helpers.h"
#include "datefmt/dfm_default.h"
#include "datefmt/dfm_literal.h"
#include "datefmt/dfm_print.h"

namespace {

constexpr int32_t kMinYear = -4712;
constexpr int32_t kMaxYear = 9999;
constexpr uint32_t kMaxFraction = 999999999;

// The month is checked before the validator is called; the day is left to it, as its limit depends
// on month and year.
bool date_ok(int32_t year, int32_t month, int32_t day)
{
    return year >= kMinYear && year <= kMaxYear && month >= 1 && month <= 12 &&
           zqtime_date_validate(nullptr, year, month, day) >= 0;
}

/* A checked field, narrowed so that the text's bound is plain. */
unsigned two_digits(uint16_t field)
{
    // Checked fields are at most 59 and pass unchanged. An unchecked 300 would come out as 44, so
    // call this only after date_ok and time_ok.
    return static_cast<uint8_t>(field);
}

// The parameters are unsigned, so a negative value arrives as a huge one and fails as well. A leap
// second, 60, is refused.
bool time_ok(uint32_t hour, uint32_t minute, uint32_t second)
{
    return hour < 24 && minute < 60 && second < 60;
}

/* A copy of a session format readied for one print: names in the
   connection's format language and client code page, the context's
   decimal character. */
dfm ready_copy(const zpi_zone_fmt& slot, const zpi_zone_info* zone, uint16_t msec)
{
    // The slot must hold a format, which has() or fmt_of_type has established. The settings below
    // change only this copy, never the format shared through the connection.
    dfm copy = *slot.fmt;
    const zpi_cnvt_info* cnvt = zone->cnvt_info;
    // A context without conversion data prints English names with code page 0.
    const int32_t language = cnvt != nullptr ? cnvt->dfm_lang_id : ZPI_LANG_EN;
    const int32_t code_page = cnvt != nullptr ? cnvt->client_code : 0;
    zpi_set_dfm_info(&copy, language, code_page, msec, zone->nls_chars[0]);
    return copy;
}

// Accepts a NULL context, which lets the printers of C values work without one and use their
// default text.
bool has(const zpi_zone_info* zone, const zpi_zone_fmt zpi_zone_info::*slot)
{
    return zone != nullptr && (zone->*slot).present == 1;
}

/* The session format of a server type, or NULL; msec gets the fraction
   digits the print uses. */
const zpi_zone_fmt* fmt_of_type(const zpi_zone_info* zone, uint32_t type, uint32_t scale,
                                uint16_t* msec)
{
    // The scale word carries flags beside the precision, so only the masked part counts as
    // fraction digits.
    const auto digits = static_cast<uint16_t>(scale & ZPI_SCALE_PREC_MASK);
    const zpi_zone_fmt zpi_zone_info::*slot = nullptr;
    *msec = digits;
    switch (type) {
    case NTYPE_DATE:
        slot = &zpi_zone_info::date_fmt;
        *msec = 0;
        break;
    case NTYPE_TIME: slot = &zpi_zone_info::time_fmt; break;
    case NTYPE_TIME_TZ: slot = &zpi_zone_info::time_tz_fmt; break;
    case NTYPE_DATETIME:
    case NTYPE_DATETIME2:
        // With this flag a date-time column is printed in the session's date format, and the digit
        // count gives way to ZPI_DFM_MSEC_KEEP.
        if ((scale & ZPI_SCALE_ORA_DATE) != 0) {
            slot = &zpi_zone_info::date_fmt;
            *msec = ZPI_DFM_MSEC_KEEP;
        } else {
            slot = &zpi_zone_info::timestamp_fmt;
        }
        break;
    case NTYPE_DATETIME_TZ:
    case NTYPE_DATETIME2_TZ: slot = &zpi_zone_info::timestamp_tz_fmt; break;
    default: return nullptr;
    }
    // When the session has no such format the caller gets NULL and prints the default text; msec
    // is then of no use.
    return has(zone, slot) ? &(zone->*slot) : nullptr;
}

}  // namespace

extern "C" {

// Sets the part that does not need the format lock. The format slots stay absent from the memset
// until zpi_fill_dynamic_zone_info runs, so a print before that uses default texts.
void zpi_init_zone_info(zpi_zone_info* zone, zpi_con* con)
{
    std::memset(zone, 0, sizeof *zone);
    // Three bytes: the decimal character, the group character and the closing zero.
    std::memcpy(zone->nls_chars, ".,", 3);
    zone->client_kind = con->env != nullptr ? con->env->login_hdr_value : 1;
    // A pointer into the connection, so the context must not outlive it. Later changes of language
    // or code page show through here, while local_code below keeps the value of this moment.
    zone->cnvt_info = &con->cnvt_info;
    zone->session_tz = 0;
    zone->db_tz = con->sess_info.svr_time_zone;
    zone->local_code = con->cnvt_info.client_code;
    zone->cnvt_word = 0;
    zone->owner_id = -1;
    zone->char_trunc = con->conf.chr_trunc;
    zone->char_chk = con->conf.chr_chk;
    zone->nul_term = 1;
    zone->space_trunc = con->space_trunc;
    zone->bin_as_hex = con->compatible_mode;
    zone->fnum2char_mode = con->fnum2char_mode;
    zone->dec_with_zero = con->dec_with_zero;
    zone->svr_version = con->sess_info.svr_version;
    zone->obj_adjust = 0;
    zone->svr_compat_mode = 0;
    zone->rowid_max_hpno = con->sess_info.max_hp_no;
    zone->rowid_max_epno = con->sess_info.max_ep_no;
    zone->rowid_epno_bits = con->sess_info.ep_bits;
    zone->rowid_real_bits = con->sess_info.row_bits;
}

// The caller must hold the connection's format lock, as zpi_set_dynamic_zone_info does, because
// the slots point at formats and do not copy them. Only the two timestamp slots can come from the
// record.
void zpi_fill_dynamic_zone_info(zpi_zone_info* zone, const zpi_con* con, const zpi_rec_dtfmt* record)
{
    zone->session_tz = con->sess_info.time_zone;
    struct {
        zpi_zone_fmt zpi_zone_info::*slot;
        int32_t index;
        const dfm* own;
    } const rows[] = {
        {&zpi_zone_info::date_fmt, ZPI_DTFMT_DATE, nullptr},
        {&zpi_zone_info::timestamp_fmt, ZPI_DTFMT_TIMESTAMP,
         record != nullptr ? record->timestamp_fmt : nullptr},
        {&zpi_zone_info::time_fmt, ZPI_DTFMT_TIME, nullptr},
        {&zpi_zone_info::timestamp_tz_fmt, ZPI_DTFMT_TIMESTAMP_TZ,
         record != nullptr ? record->timestamp_tz_fmt : nullptr},
        {&zpi_zone_info::time_tz_fmt, ZPI_DTFMT_TIME_TZ, nullptr},
    };
    for (const auto& row : rows) {
        // The record's own format wins over the session's. If both are NULL the slot is marked
        // absent and the printers fall back to default text.
        const dfm* source = row.own != nullptr ? row.own : con->dtfmts[row.index].fmt;
        zpi_zone_fmt& slot = zone->*row.slot;
        slot.present = source != nullptr ? 1 : 0;
        slot.fmt = source;
    }
    zone->nls_chars[0] = con->separators[0];
    zone->nls_chars[1] = con->separators[1];
    zone->nls_chars[2] = '\0';
    zone->svr_compat_mode = con->svr_compatible_mode;
}

// Resets the time zone and the format slots only; the separators and the compatibility mode keep
// their last values until the next fill.
void zpi_clear_dynamic_zone_info(zpi_zone_info* zone)
{
    zone->session_tz = 0;
    /* The formats are the connection's: none is kept past the lock. */
    for (zpi_zone_fmt* slot : {&zone->date_fmt, &zone->timestamp_fmt, &zone->time_fmt,
                               &zone->timestamp_tz_fmt, &zone->time_tz_fmt}) {
        slot->present = 0;
        slot->fmt = nullptr;
    }
}

// Returns with the format lock held shared. Each call needs a matching
// zpi_release_dynamic_zone_info on every path, and the slots may be used only between the two.
void zpi_set_dynamic_zone_info(zpi_zone_info* zone, zpi_con* con, const zpi_rec_dtfmt* record)
{
    zpi_rw_lock_r(&con->fmt_lock);
    zpi_fill_dynamic_zone_info(zone, con, record);
}

void zpi_release_dynamic_zone_info(zpi_zone_info* zone, zpi_con* con)
{
    // Must come before the unlock: once the lock is free another thread may replace the formats,
    // and the slots would point at freed ones.
    zpi_clear_dynamic_zone_info(zone);
    zpi_rw_unlock_r(&con->fmt_lock);
}

// An invalid date leaves the text untouched. The default text is bounded by
// ZPI_DT_DEFAULT_TEXT_SIZE, but the session format is printed without a size, so the caller's
// buffer must have room for the longest such text.
int32_t zpi_cdate_to_char(const zpi_c_date* date, const zpi_zone_info* zone, char* text)
{
    if (!date_ok(date->year, date->month, date->day)) {
        return ZPI_EC_DATE_OVERFLOW;
    }
    if (has(zone, &zpi_zone_info::date_fmt)) {
        const dfm copy = ready_copy(zone->date_fmt, zone, ZPI_DFM_MSEC_KEEP);
        return zpi_dfm_date_char_get(date, &copy, text);
    }
    // The sign counts towards the four places of the year: 7 March 2024 gives 2024-03-07, and year
    // -5 starts with -005.
    std::snprintf(text, ZPI_DT_DEFAULT_TEXT_SIZE, "%04d-%02d-%02d", date->year, date->month,
                  date->day);
    return ZPI_EC_SUCCESS;
}

int32_t zpi_ctime_to_char(const zpi_c_time* time, const zpi_zone_info* zone, char* text)
{
    if (!time_ok(time->hour, time->minute, time->second)) {
        return ZPI_EC_DATE_OVERFLOW;
    }
    if (has(zone, &zpi_zone_info::time_fmt)) {
        const dfm copy = ready_copy(zone->time_fmt, zone, ZPI_DFM_MSEC_KEEP);
        return zpi_dfm_time_char_get(time, &copy, text);
    }
    std::snprintf(text, ZPI_DT_DEFAULT_TEXT_SIZE, "%02d:%02d:%02d", time->hour, time->minute,
                  time->second);
    return ZPI_EC_SUCCESS;
}

int32_t zpi_ctimestamp_to_char(const zpi_c_timestamp* timestamp, const zpi_zone_info* zone,
                               char* text)
{
    const zpi_c_timestamp& ts = *timestamp;
    // The fraction counts nanoseconds. The largest one, 999,999,999, prints as .999999 in the
    // default text: digits are cut, not rounded, so nothing carries into the seconds.
    if (!date_ok(ts.year, ts.month, ts.day) || !time_ok(ts.hour, ts.minute, ts.second) ||
        ts.fraction > kMaxFraction) {
        return ZPI_EC_DATE_OVERFLOW;
    }
    if (has(zone, &zpi_zone_info::timestamp_fmt)) {
        const dfm copy = ready_copy(zone->timestamp_fmt, zone, ZPI_DFM_MSEC_KEEP);
        return zpi_dfm_timestamp_char_get(timestamp, &copy, text);
    }
    /* Whole microseconds, zero-padded: 5,000 ns is .000005, never .5. */
    std::snprintf(text, ZPI_DT_DEFAULT_TEXT_SIZE, "%04d-%02u-%02u %02u:%02u:%02u.%06u", ts.year,
                  two_digits(ts.month), two_digits(ts.day), two_digits(ts.hour),
                  two_digits(ts.minute), two_digits(ts.second), ts.fraction / 1000);
    return ZPI_EC_SUCCESS;
}

// Prints a server value in the session format of its type, or in a default text without one.
// Unlike the printers of C values it does not check the fields first.
int32_t zpi_ddatetime_to_char(char* text, const zqtime* value, const zpi_zone_info* zone,
                              const zpi_dtype_info* type)
{
    const uint32_t code = type->type;
    const uint32_t scale = type->scale;
    uint16_t msec = 0;
    const zpi_zone_fmt* slot = fmt_of_type(zone, code, scale, &msec);
    if (slot != nullptr) {
        const dfm copy = ready_copy(*slot, zone, msec);
        zqtime_info info;
        zqtime_info_set(nullptr, &info, static_cast<uint16_t>(code));
        // Any negative result of the formatter becomes the one conversion error that the caller
        // sees.
        if (dfm_char_get_without_adjust(nullptr, &info, value, &copy, text) < 0) {
            return ZPI_EC_CONVERT_FAILURE;
        }
        return ZPI_EC_SUCCESS;
    }
    switch (code) {
    case NTYPE_DATE:
        zqtime_to_char_without_adjust(nullptr, value, NTYPE_DATE, ZQTIME_PREC_AUTO, text);
        break;
    case NTYPE_DATETIME:
    case NTYPE_DATETIME2:
        // The same flag test as in fmt_of_type, so such a column shows only a date in the default
        // text too.
        if ((scale & ZPI_SCALE_ORA_DATE) != 0) {
            zqtime_to_char_without_adjust(nullptr, value, NTYPE_DATE, ZQTIME_PREC_AUTO, text);
        } else {
            zqtime_to_char_without_adjust(nullptr, value, static_cast<int32_t>(code),
                                          static_cast<int32_t>(scale), text);
        }
        break;
    case NTYPE_TIME:
    case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ:
    case NTYPE_DATETIME2_TZ:
        zqtime_to_char_without_adjust(nullptr, value, static_cast<int32_t>(code),
                                      static_cast<int32_t>(scale), text);
        break;
    // Another type leaves the text as it came in and still returns success, so the caller must
    // pass a date-time type.
    default: break;
    }
    return ZPI_EC_SUCCESS;
}

int32_t zpi_error_msg_build(zpi_con* con, const char* cn_text, const char* cnt_text,
                            const char* en_text, char* out, int32_t capacity)
{
    // A negative capacity has to stop here, since the cast to size_t below would turn it into a
    // huge size. The return value is 0 on both paths and tells the caller nothing.
    if (out == nullptr || capacity <= 0) {
        return 0;
    }
    zpi_diag_lang_text(con->cnvt_info.lang_id, con->cnvt_info.client_code, cn_text, cnt_text,
                       en_text, out, static_cast<size_t>(capacity));
    return 0;
}

}  // extern "C"
