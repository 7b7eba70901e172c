/* Server values fetched into the application's interval structure: the
   server's own intervals folded into the thirteen interval codes, and
   integers, floats, decimals and interval text into them. The folding is
   done once, in whole units, and shared with the batch converters. */
#include <cmath>
#include <cstring>

#include "client/module.h"
#include "convert/cnvt_bytes.h"
#include "convert/cnvt_civ.h"
#include "convert/cnvt_funcs.h"
#include "scalar/interval_parse.h"
#include "scalar/xdec.h"
#include "scalar/xdec_text.h"

namespace ziz_convert {

namespace {

// The structure's fields are unsigned 32-bit, so a value above 4294967295 must be refused before
// the cast, which would otherwise silently cut it.
constexpr uint64_t kFieldMax = 0xFFFFFFFFull;
constexpr uint64_t kUsPerSecond = 1000000;

// Widens to 64 bits before negating, because -2147483648 has no positive counterpart in int32_t;
// here it gives 2147483648.
uint64_t magnitude(int32_t v)
{
    return v < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(v)) : static_cast<uint64_t>(v);
}

/* Units of the day-time codes, largest first. */
enum CivUnit { kCivDay, kCivHour, kCivMinute, kCivSecond };

// Seconds in one unit, indexed by CivUnit, so the entries must stay in the order of that enum.
constexpr uint64_t kCivUnitSeconds[] = {86400, 3600, 60, 1};
// How many of a unit make one of the next larger unit. The 0 for days is never used as a divisor:
// days can only be the leading unit, and civ_fold_dt does not wrap the leading unit.
constexpr uint64_t kCivUnitWrap[] = {0, 24, 60, 60};

// The units a day-time code covers, from lead down to last, both included. A single-field code has
// the same unit in both.
struct CivSpan {
    CivUnit lead;
    CivUnit last;
};

// Returns false for a code outside the day-time group, which civ_fold_dt turns into
// ZPI_CNVT_NO_PAIR; s is then left unset.
bool dt_span(uint32_t code, CivSpan* s)
{
    switch (code) {
    case CIV_DAY: *s = {kCivDay, kCivDay}; return true;
    case CIV_HOUR: *s = {kCivHour, kCivHour}; return true;
    case CIV_MINUTE: *s = {kCivMinute, kCivMinute}; return true;
    case CIV_SECOND: *s = {kCivSecond, kCivSecond}; return true;
    case CIV_DAY_TO_HOUR: *s = {kCivDay, kCivHour}; return true;
    case CIV_DAY_TO_MINUTE: *s = {kCivDay, kCivMinute}; return true;
    case CIV_DAY_TO_SECOND: *s = {kCivDay, kCivSecond}; return true;
    case CIV_HOUR_TO_MINUTE: *s = {kCivHour, kCivMinute}; return true;
    case CIV_HOUR_TO_SECOND: *s = {kCivHour, kCivSecond}; return true;
    case CIV_MINUTE_TO_SECOND: *s = {kCivMinute, kCivSecond}; return true;
    default: return false;
    }
}

/* Which record fields a kind holds: bit 0 days ... bit 3 seconds and the
   fraction with them. */
unsigned dt_fields(int32_t kind)
{
    switch (kind) {
    case IV_DAY: return 0x1;
    case IV_DAY_TO_HOUR: return 0x3;
    case IV_DAY_TO_MINUTE: return 0x7;
    case IV_DAY_TO_SECOND: return 0xF;
    case IV_HOUR: return 0x2;
    case IV_HOUR_TO_MINUTE: return 0x6;
    case IV_HOUR_TO_SECOND: return 0xE;
    case IV_MINUTE: return 0x4;
    case IV_MINUTE_TO_SECOND: return 0xC;
    case IV_SECOND: return 0x8;
    // An unknown kind holds no fields, so civ_fold_dt folds it to a zero interval and still
    // returns ZPI_CNVT_OK.
    default: return 0;
    }
}

// Maps a unit to its member of the day-time half of the structure, so that civ_fold_dt can fill
// its span in a loop.
uint32_t* dt_slot(zpi_interval_struct* dst, CivUnit u)
{
    switch (u) {
    case kCivDay: return &dst->intval.day_second.day;
    case kCivHour: return &dst->intval.day_second.hour;
    case kCivMinute: return &dst->intval.day_second.minute;
    default: return &dst->intval.day_second.second;
    }
}

}  // namespace

// Must run before any of the fold or put functions, since they read the target code back from
// interval_type. They also write only the fields they need and rely on the rest being zero from
// here.
void civ_start(zpi_interval_struct* dst, uint32_t code)
{
    std::memset(dst, 0, sizeof *dst);
    dst->interval_type = code;
}

// The table is indexed by the code itself, so it depends on the codes running from 1 to 13 in this
// order. Code 0 and codes past the end give -1.
int32_t civ_kind_of_code(uint32_t code)
{
    static constexpr int32_t kKinds[] = {-1, IV_YEAR, IV_MONTH, IV_DAY, IV_HOUR, IV_MINUTE,
        IV_SECOND, IV_YEAR_TO_MONTH, IV_DAY_TO_HOUR, IV_DAY_TO_MINUTE, IV_DAY_TO_SECOND,
        IV_HOUR_TO_MINUTE, IV_HOUR_TO_SECOND, IV_MINUTE_TO_SECOND};
    return code < sizeof kKinds / sizeof kKinds[0] ? kKinds[code] : -1;
}

// Reduces the record to a count of months and splits that by the target code. 3 years 5 months
// make 41 months: CIV_YEAR gives 3 and drops the rest, CIV_MONTH gives 41, CIV_YEAR_TO_MONTH gives
// 3 and 5. Day-time codes end in ZPI_CNVT_NO_PAIR.
int32_t civ_fold_ym(const interval_ym& rec, int32_t kind, zpi_interval_struct* dst)
{
    const bool has_y = kind == IV_YEAR || kind == IV_YEAR_TO_MONTH;
    const bool has_m = kind == IV_MONTH || kind == IV_YEAR_TO_MONTH;
    // A field the kind does not hold counts as 0, whatever the record carries there.
    const int32_t y = has_y ? rec.years : 0;
    const int32_t m = has_m ? rec.months : 0;
    // The sum is made in 64 bits, since 12 times a large year count does not fit in 32.
    const uint64_t months = 12 * magnitude(y) + magnitude(m);
    uint64_t year = 0;
    uint64_t month = 0;
    switch (dst->interval_type) {
    case CIV_YEAR: year = months / 12; break;
    case CIV_MONTH: month = months; break;
    case CIV_YEAR_TO_MONTH:
        year = months / 12;
        month = months % 12;
        break;
    default: return ZPI_CNVT_NO_PAIR;
    }
    // Checked before the first store, so a value out of range leaves the structure as civ_start
    // made it.
    if (year > kFieldMax || month > kFieldMax)
        return ZPI_CNVT_RANGE;
    dst->interval_sign = (y < 0 || m < 0) ? 1 : 0;
    dst->intval.year_month.year = static_cast<uint32_t>(year);
    dst->intval.year_month.month = static_cast<uint32_t>(month);
    return ZPI_CNVT_OK;
}

// Reduces the record to whole seconds and deals them out over the units of the target code. 1 day
// 02:03:04 is 93784 seconds: CIV_MINUTE_TO_SECOND gives 1563 minutes and 4 seconds,
// CIV_DAY_TO_HOUR gives 1 day and 2 hours and drops the rest. Needs interval_type set by
// civ_start.
int32_t civ_fold_dt(const interval_dt& rec, int32_t kind, zpi_interval_struct* dst)
{
    CivSpan span;
    if (!dt_span(dst->interval_type, &span))
        return ZPI_CNVT_NO_PAIR;
    // Masks out the fields the kind does not hold, so leftovers in the record cannot enter the
    // sum.
    const unsigned held = dt_fields(kind);
    const int32_t d = (held & 1) ? rec.days : 0;
    const int32_t h = (held & 2) ? rec.hours : 0;
    const int32_t mi = (held & 4) ? rec.minutes : 0;
    const int32_t s = (held & 8) ? rec.seconds : 0;
    const int32_t f = (held & 8) ? rec.fraction : 0;
    // The fraction is in microseconds. A whole second or more in it is carried into secs below,
    // and only the remainder can reach the fraction field.
    const uint64_t us = magnitude(f);
    // Magnitudes are added without regard to sign, so the fields of a record are taken to share
    // one sign. With 32-bit inputs the sum stays far below the 64-bit limit.
    const uint64_t secs = ((magnitude(d) * 24 + magnitude(h)) * 60 + magnitude(mi)) * 60 +
        magnitude(s) + us / kUsPerSecond;

    uint64_t vals[4] = {0, 0, 0, 0};
    // Works on a local array first, so that a range failure in any unit returns before the
    // structure is touched.
    for (int u = span.lead; u <= span.last; ++u) {
        vals[u] = secs / kCivUnitSeconds[u];
        // The leading unit takes everything above it and is not wrapped: 26 hours stay 26 under
        // CIV_HOUR, but become 1 day and 2 hours under CIV_DAY_TO_HOUR.
        if (u != span.lead)
            vals[u] %= kCivUnitWrap[u];
        // The leading unit can get here with large inputs: 50000 days are 4320000000 seconds, too
        // many for CIV_SECOND.
        if (vals[u] > kFieldMax)
            return ZPI_CNVT_RANGE;
    }
    // Microseconds become nanoseconds, so 250000 is stored as 250000000. A target that does not
    // end in seconds has no place for the fraction and drops it.
    const uint64_t frac = span.last == kCivSecond ? (us % kUsPerSecond) * 1000 : 0;
    bool any = frac != 0;
    for (int u = span.lead; u <= span.last; ++u) {
        *dt_slot(dst, static_cast<CivUnit>(u)) = static_cast<uint32_t>(vals[u]);
        any = any || vals[u] != 0;
    }
    dst->intval.day_second.fraction = static_cast<uint32_t>(frac);
    // One negative field makes the whole interval negative, but only when something nonzero was
    // stored. -3 hours into CIV_DAY folds to 0 days and gets no minus sign.
    const bool negative = d < 0 || h < 0 || mi < 0 || s < 0 || f < 0;
    dst->interval_sign = (negative && any) ? 1 : 0;
    return ZPI_CNVT_OK;
}

// Stores one number in the single field of the target code, with the sign kept apart from the
// magnitude. Codes that span several fields have no single place for it and give ZPI_CNVT_NO_PAIR.
// The structure must have been through civ_start.
int32_t civ_put_single(zpi_interval_struct* dst, bool negative, uint64_t magnitude)
{
    if (magnitude > kFieldMax)
        return ZPI_CNVT_RANGE;
    const uint32_t v = static_cast<uint32_t>(magnitude);
    switch (dst->interval_type) {
    case CIV_YEAR: dst->intval.year_month.year = v; break;
    case CIV_MONTH: dst->intval.year_month.month = v; break;
    case CIV_DAY: dst->intval.day_second.day = v; break;
    case CIV_HOUR: dst->intval.day_second.hour = v; break;
    case CIV_MINUTE: dst->intval.day_second.minute = v; break;
    case CIV_SECOND: dst->intval.day_second.second = v; break;
    default: return ZPI_CNVT_NO_PAIR;
    }
    dst->interval_sign = negative ? 1 : 0;
    return ZPI_CNVT_OK;
}

}  // namespace ziz_convert

namespace {

using enum ziz_convert::CivCode;
using ziz_convert::CIV_TEXT_WORK;
using ziz_convert::civ_fold_dt;
using ziz_convert::civ_fold_ym;
using ziz_convert::civ_put_double;
using ziz_convert::civ_put_single;
using ziz_convert::civ_put_text;
using ziz_convert::civ_put_xdec;
using ziz_convert::civ_start;
using ziz_convert::load_padded;

/* The outputs of a single converter that succeeded. */
int32_t done(int32_t code, uint32_t src_len, int32_t* src_used, int64_t* written,
             int64_t* full_len)
{
    // On failure the code is passed on and the three outputs keep their old values.
    if (code != ZPI_CNVT_OK)
        return code;
    *src_used = static_cast<int32_t>(src_len);
    *written = ZPI_IV_STRUCT_SIZE;
    *full_len = ZPI_IV_STRUCT_SIZE;
    return ZPI_CNVT_OK;
}

// Prepares dst before the conversion is tried, so after a failed one dst has already been cleared
// and carries the target code.
zpi_interval_struct* start(void* dst, uint32_t code)
{
    zpi_interval_struct* iv = static_cast<zpi_interval_struct*>(dst);
    civ_start(iv, code);
    return iv;
}

// Shared body of the year-month converters: decodes the record, takes its kind from the column
// type and folds it into the target code.
int32_t from_ym(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
                uint32_t code, int32_t* src_used, int64_t* written, int64_t* full_len)
{
    zpi_interval_struct* iv = start(dst, code);
    // Copying into a zeroed buffer lets a source shorter than the record read as if padded with
    // zeros, and ignores bytes past the record size.
    uint8_t raw[IV_YM_REC_SIZE] = {};
    std::memcpy(raw, src, src_len < sizeof raw ? src_len : sizeof raw);
    const interval_ym rec = zq_interval_ym_read_from_rec(raw);
    // For interval columns the type's scale carries the qualifier, from which the kind is taken.
    const int32_t kind = static_cast<int32_t>(iv_qua_kind(type->scale));
    return done(civ_fold_ym(rec, kind, iv), src_len, src_used, written, full_len);
}

using DtWorker = int32_t (*)(const interval_dt*, zpi_interval_struct*, int32_t);

// Shared body of the day-time converters. Unlike from_ym it does not call start, because the
// worker clears dst and sets the code itself through dt_low.
int32_t from_dt(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
                DtWorker worker, int32_t* src_used, int64_t* written, int64_t* full_len)
{
    uint8_t raw[IV_DT_REC_SIZE] = {};
    std::memcpy(raw, src, src_len < sizeof raw ? src_len : sizeof raw);
    interval_dt rec = zq_interval_dt_read_from_rec(raw);
    const int32_t kind = static_cast<int32_t>(iv_qua_kind(type->scale));
    // The clean-up call is made only for kinds within this range; any other kind goes to the
    // worker with its record as read.
    if (kind >= IV_DAY && kind <= IV_SECOND)
        interval_set_useless_field_zero(kind, &rec);
    return done(worker(&rec, static_cast<zpi_interval_struct*>(dst), kind), src_len, src_used,
                written, full_len);
}

// Body of the _low functions, which take a record already decoded and report only a status, with
// no lengths. It sets the code first, as civ_fold_dt reads it from dst.
int32_t dt_low(const interval_dt* rec, zpi_interval_struct* dst, int32_t kind, uint32_t code)
{
    civ_start(dst, code);
    return civ_fold_dt(*rec, kind, dst);
}

// Common end of the four integer widths, which the callers widen to 64 bits with their sign.
int32_t iv_from_int(int64_t v, uint32_t src_len, void* dst, uint32_t code, int32_t* src_used,
                    int64_t* written, int64_t* full_len)
{
    zpi_interval_struct* iv = start(dst, code);
    // Negates in unsigned arithmetic, since negating the smallest int64_t would overflow. That
    // value gives 2 to the power 63, which civ_put_single then refuses as out of range.
    const uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    return done(civ_put_single(iv, v < 0, mag), src_len, src_used, written, full_len);
}

}  // namespace

namespace ziz_convert {

// Refuses what does not fit before the cast, because converting a NaN or an oversized double to an
// integer is undefined. Infinities fail the same test.
int32_t civ_put_double(zpi_interval_struct* dst, double v)
{
    /* A NaN and a value past the widest field have no interval form. */
    if (std::isnan(v) || std::fabs(v) >= 4294967296.0)
        return ZPI_CNVT_RANGE;
    // The cast drops the fractional part: -3.7 is stored as 3 with the sign set, and 4294967295.9
    // still fits as 4294967295.
    return civ_put_single(dst, v < 0, static_cast<uint64_t>(std::fabs(v)));
}

// Goes through a signed 32-bit integer, so the largest magnitude it can store is 2147483648, about
// half of what the integer and double paths accept. A decimal that xdec_get_int refuses gives
// ZPI_CNVT_FAILURE, not a range code.
int32_t civ_put_xdec(zpi_interval_struct* dst, const xdec* x)
{
    int32_t v = 0;
    if (xdec_get_int(x, &v) < 0)
        return ZPI_CNVT_FAILURE;
    return civ_put_single(dst, v < 0, magnitude(v));
}

// Parses the text as the interval kind that matches the target code, then folds it like a fetched
// record. work is the caller's buffer and must hold CIV_TEXT_WORK bytes. Text the parser refuses
// gives ZPI_CNVT_NO_PAIR.
int32_t civ_put_text(zpi_interval_struct* dst, const char* text, uint32_t len, char* work)
{
    // Empty text succeeds and leaves the zero interval that civ_start prepared.
    if (len == 0)
        return ZPI_CNVT_OK;
    // A length equal to the buffer size is refused too, as the terminating zero needs the last
    // byte.
    if (len >= CIV_TEXT_WORK)
        return ZPI_CNVT_NO_PAIR;
    std::memcpy(work, text, len);
    work[len] = '\0';
    const int32_t kind = civ_kind_of_code(dst->interval_type);
    const uint32_t qua = zpi_ymdt_get_max_prec(kind);
    // Splits year-month from day-time kinds by number, so it relies on the year-month kinds being
    // numbered no higher than IV_MONTH.
    if (kind <= IV_MONTH) {
        interval_ym ym{};
        if (zq_interval_ym_from_char(zpi_mdl_get_env(), work, &ym, qua) < 0)
            return ZPI_CNVT_NO_PAIR;
        return civ_fold_ym(ym, kind, dst);
    }
    interval_dt dt{};
    if (zq_interval_dt_from_char(zpi_mdl_get_env(), work, &dt, qua) < 0)
        return ZPI_CNVT_NO_PAIR;
    return civ_fold_dt(dt, kind, dst);
}

}  // namespace ziz_convert

extern "C" {

// Puts the kind above the low byte and a fixed 150 in it, so kind 3 gives 918. civ_put_text hands
// the result to the interval parsers as their qualifier.
uint32_t zpi_ymdt_get_max_prec(int32_t kind)
{
    return static_cast<uint32_t>(kind) * 256 + 150;
}

// Generates an exported converter per target, with the parameter list the other converters share.
// The unnamed size and zone parameters are not used, so dst must have room for a whole interval
// structure.
#define ZIZ_CIV_YM(target, code)                                                              \
    int32_t zpi_divYM2civ##target(const void* src, uint32_t src_len, const zpi_dtype_info* type, \
                                  void* dst, int64_t, const zpi_zone_info*, int32_t* src_used,  \
                                  int64_t* written, int64_t* full_len)                         \
    {                                                                                         \
        return from_ym(src, src_len, type, dst, code, src_used, written, full_len);            \
    }
// The first argument becomes the end of the function name and the second fixes the target code, so
// this line defines zpi_divYM2civY.
ZIZ_CIV_YM(Y, CIV_YEAR)
ZIZ_CIV_YM(M, CIV_MONTH)
ZIZ_CIV_YM(YM, CIV_YEAR_TO_MONTH)
#undef ZIZ_CIV_YM

#define ZIZ_CIV_DT(target, code)                                                              \
    int32_t zpi_divDT2civ##target##_low(const interval_dt* rec, zpi_interval_struct* dst,      \
                                        int32_t kind)                                         \
    {                                                                                         \
        return dt_low(rec, dst, kind, code);                                                  \
    }                                                                                         \
    int32_t zpi_divDT2civ##target(const void* src, uint32_t src_len, const zpi_dtype_info* type, \
                                  void* dst, int64_t, const zpi_zone_info*, int32_t* src_used,  \
                                  int64_t* written, int64_t* full_len)                         \
    {                                                                                         \
        return from_dt(src, src_len, type, dst, zpi_divDT2civ##target##_low, src_used, written, \
                       full_len);                                                             \
    }
ZIZ_CIV_DT(D, CIV_DAY)
ZIZ_CIV_DT(H, CIV_HOUR)
ZIZ_CIV_DT(MI, CIV_MINUTE)
ZIZ_CIV_DT(S, CIV_SECOND)
ZIZ_CIV_DT(DH, CIV_DAY_TO_HOUR)
ZIZ_CIV_DT(DMI, CIV_DAY_TO_MINUTE)
ZIZ_CIV_DT(DS, CIV_DAY_TO_SECOND)
ZIZ_CIV_DT(HMI, CIV_HOUR_TO_MINUTE)
ZIZ_CIV_DT(HS, CIV_HOUR_TO_SECOND)
ZIZ_CIV_DT(MIS, CIV_MINUTE_TO_SECOND)
#undef ZIZ_CIV_DT

/* Numbers into the six single-field codes. */
#define ZIZ_CIV_NUM(target, code)                                                             \
    int32_t zpi_dtint2civ##target(const void* src, uint32_t src_len, const zpi_dtype_info*,    \
                                  void* dst, int64_t, const zpi_zone_info*, int32_t* src_used,  \
                                  int64_t* written, int64_t* full_len)                         \
    {                                                                                         \
        const int8_t v = load_padded<int8_t>(src, src_len);                                   \
        return iv_from_int(v, src_len, dst, code, src_used, written, full_len);               \
    }                                                                                         \
    int32_t zpi_dsint2civ##target(const void* src, uint32_t src_len, const zpi_dtype_info*,    \
                                  void* dst, int64_t, const zpi_zone_info*, int32_t* src_used,  \
                                  int64_t* written, int64_t* full_len)                         \
    {                                                                                         \
        const int16_t v = load_padded<int16_t>(src, src_len);                                 \
        return iv_from_int(v, src_len, dst, code, src_used, written, full_len);               \
    }                                                                                         \
    int32_t zpi_dint2civ##target(const void* src, uint32_t src_len, const zpi_dtype_info*,     \
                                 void* dst, int64_t, const zpi_zone_info*, int32_t* src_used,   \
                                 int64_t* written, int64_t* full_len)                          \
    {                                                                                         \
        const int32_t v = load_padded<int32_t>(src, src_len);                                 \
        return iv_from_int(v, src_len, dst, code, src_used, written, full_len);               \
    }                                                                                         \
    int32_t zpi_dbint2civ##target(const void* src, uint32_t src_len, const zpi_dtype_info*,    \
                                  void* dst, int64_t, const zpi_zone_info*, int32_t* src_used,  \
                                  int64_t* written, int64_t* full_len)                         \
    {                                                                                         \
        const int64_t v = load_padded<int64_t>(src, src_len);                                 \
        return iv_from_int(v, src_len, dst, code, src_used, written, full_len);               \
    }                                                                                         \
    int32_t zpi_dfloat2civ##target(const void* src, uint32_t src_len, const zpi_dtype_info*,   \
                                   void* dst, int64_t, const zpi_zone_info*, int32_t* src_used, \
                                   int64_t* written, int64_t* full_len)                        \
    {                                                                                         \
        const float v = load_padded<float>(src, src_len);                                     \
        return done(civ_put_double(start(dst, code), v), src_len, src_used, written, full_len); \
    }                                                                                         \
    int32_t zpi_ddoub2civ##target(const void* src, uint32_t src_len, const zpi_dtype_info*,    \
                                  void* dst, int64_t, const zpi_zone_info*, int32_t* src_used,  \
                                  int64_t* written, int64_t* full_len)                         \
    {                                                                                         \
        const double v = load_padded<double>(src, src_len);                                   \
        return done(civ_put_double(start(dst, code), v), src_len, src_used, written, full_len); \
    }                                                                                         \
    int32_t zpi_ddec2civ##target(const void* src, uint32_t src_len, const zpi_dtype_info*,     \
                                 void* dst, int64_t, const zpi_zone_info*, int32_t* src_used,   \
                                 int64_t* written, int64_t* full_len)                          \
    {                                                                                         \
        zpi_interval_struct* iv = start(dst, code);                                           \
        xdec x;                                                                               \
        if (xdec_move_from_nrec(nullptr, &x, static_cast<const uint8_t*>(src), src_len) < 0)  \
            x = xdec_const_zero;                                                              \
        return done(civ_put_xdec(iv, &x), src_len, src_used, written, full_len);              \
    }
ZIZ_CIV_NUM(Y, CIV_YEAR)
ZIZ_CIV_NUM(M, CIV_MONTH)
ZIZ_CIV_NUM(D, CIV_DAY)
ZIZ_CIV_NUM(H, CIV_HOUR)
ZIZ_CIV_NUM(MI, CIV_MINUTE)
ZIZ_CIV_NUM(S, CIV_SECOND)
#undef ZIZ_CIV_NUM

/* Interval text into every code. */
#define ZIZ_CIV_TEXT(target, code)                                                            \
    int32_t zpi_dchr2civ##target(const void* src, uint32_t src_len, const zpi_dtype_info*,     \
                                 void* dst, int64_t, const zpi_zone_info*, int32_t* src_used,   \
                                 int64_t* written, int64_t* full_len)                          \
    {                                                                                         \
        char work[CIV_TEXT_WORK];                                                             \
        return done(civ_put_text(start(dst, code), static_cast<const char*>(src), src_len, work), \
                    src_len, src_used, written, full_len);                                    \
    }
ZIZ_CIV_TEXT(Y, CIV_YEAR)
ZIZ_CIV_TEXT(M, CIV_MONTH)
ZIZ_CIV_TEXT(YM, CIV_YEAR_TO_MONTH)
ZIZ_CIV_TEXT(D, CIV_DAY)
ZIZ_CIV_TEXT(H, CIV_HOUR)
ZIZ_CIV_TEXT(MI, CIV_MINUTE)
ZIZ_CIV_TEXT(S, CIV_SECOND)
ZIZ_CIV_TEXT(DH, CIV_DAY_TO_HOUR)
ZIZ_CIV_TEXT(DMI, CIV_DAY_TO_MINUTE)
ZIZ_CIV_TEXT(DS, CIV_DAY_TO_SECOND)
ZIZ_CIV_TEXT(HMI, CIV_HOUR_TO_MINUTE)
ZIZ_CIV_TEXT(HS, CIV_HOUR_TO_SECOND)
ZIZ_CIV_TEXT(MIS, CIV_MINUTE_TO_SECOND)
#undef ZIZ_CIV_TEXT

}  // extern "C"
