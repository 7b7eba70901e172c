/* Application values bound to server interval columns: integers into the
   one field of a single-field kind, the interval structure refolded into
   the column's leading unit with its fraction rounded to the column's
   precision, and interval text read by the column's type word. Sums are
   taken in 64 bits and tested before they are narrowed into the record. */
#include <cstring>
#include <type_traits>

#include "client/module.h"
#include "client/zpi_type_maps.h"
#include "convert/cnvt_bind_src.h"
#include "convert/cnvt_civ.h"
#include "convert/cnvt_funcs.h"
#include "scalar/interval.h"
#include "scalar/interval_parse.h"

namespace {

using enum ziz_convert::CivCode;
using ziz_convert::kNumTextMax;
using ziz_convert::NumText;

// Held in 64 bits so that sums and magnitudes are compared before they are narrowed.
constexpr int64_t kI32Max = 2147483647;
constexpr int64_t kNanos = 1000000000;
/* Interval text of at most kNumTextMax bytes and its NUL. */
constexpr size_t kIvTextRoom = kNumTextMax + 1;

// The destination and the counts to report, passed as one value. The exported members fill it by
// position, with src_len last although it comes second in their own parameters.
struct Out {
    void* dst;
    uint64_t* written;
    uint64_t* src_used;
    uint64_t* src_taken;
    int64_t src_len;
};

// Narrows without a test, so callers must have checked the range. qua is stored as given: 0 from
// integers, the column's scale from structures, the parser's own qualifier from text.
int32_t put_ym(const Out& o, int64_t years, int64_t months, uint32_t qua)
{
    const interval_ym v{static_cast<int32_t>(years), static_cast<int32_t>(months), qua};
    zq_interval_ym_write_to_rec(&v, static_cast<uint8_t*>(o.dst));
    *o.written = IV_YM_REC_SIZE;
    *o.src_used = static_cast<uint64_t>(o.src_len);
    *o.src_taken = static_cast<uint64_t>(o.src_len);
    return ZPI_CNVT_OK;
}

// f holds days, hours, minutes, seconds and fraction in that order, each already signed and within
// 32 bits.
int32_t put_dt(const Out& o, const int64_t f[5], uint32_t qua)
{
    const interval_dt v{static_cast<int32_t>(f[0]), static_cast<int32_t>(f[1]),
                        static_cast<int32_t>(f[2]), static_cast<int32_t>(f[3]),
                        static_cast<int32_t>(f[4]), qua};
    zq_interval_dt_write_to_rec(&v, static_cast<uint8_t*>(o.dst));
    *o.written = IV_DT_REC_SIZE;
    *o.src_used = static_cast<uint64_t>(o.src_len);
    *o.src_taken = static_cast<uint64_t>(o.src_len);
    return ZPI_CNVT_OK;
}

/* Day-time units, largest first, and their length in seconds. */
enum Unit { kDay, kHour, kMinute, kSecond, kNoUnit };
// Both tables are indexed by Unit, so their order must follow the enum; kNoUnit has no entry. The
// 0 for days in the next table is never used as a divisor.
constexpr int64_t kUnitSeconds[] = {86400, 3600, 60, 1};
/* How many of a unit make the next larger one. */
constexpr int64_t kUnitWrap[] = {0, 24, 60, 60};

// Relies on the day kinds and the hour kinds each being a contiguous run of values. A kind outside
// the tests gives kNoUnit, which civ_to_dt refuses.
Unit lead_of_kind(uint32_t kind)
{
    if (kind >= IV_DAY && kind <= IV_DAY_TO_SECOND)
        return kDay;
    if (kind >= IV_HOUR && kind <= IV_HOUR_TO_SECOND)
        return kHour;
    if (kind == IV_MINUTE || kind == IV_MINUTE_TO_SECOND)
        return kMinute;
    if (kind == IV_SECOND)
        return kSecond;
    return kNoUnit;
}

/* ---- integers ---- */

int32_t int_to_ym(int64_t v, bool too_wide, const zpi_dtype_info* type, const Out& o)
{
    // The bound is the record's 32-bit field, not the column's leading precision as in int_to_dt.
    // The lower limit is -2147483648.
    if (too_wide || v < -kI32Max - 1 || v > kI32Max)
        return ZPI_CNVT_RANGE;
    switch (iv_qua_kind(type->scale)) {
    case IV_YEAR: return put_ym(o, v, 0, 0);
    // Months are not folded into years: 14 is stored as 0 years and 14 months. A kind with two
    // fields is refused below, as one integer cannot fill it.
    case IV_MONTH: return put_ym(o, 0, v, 0);
    default: return ZPI_CNVT_NO_PAIR;
    }
}

int32_t int_to_dt(int64_t v, bool too_wide, const zpi_dtype_info* type, const Out& o)
{
    // Negating in unsigned arithmetic gives the right magnitude even for the smallest 64-bit
    // value, 2^63, where a signed negation would overflow.
    const uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    const int32_t limit = zpi_get_intv_max_lead(static_cast<int32_t>(iv_qua_lead(type->scale)));
    // The limit applies to both signs: if it is 99, then -99 and 99 pass and 100 is refused.
    if (too_wide || mag > static_cast<uint64_t>(limit))
        return ZPI_CNVT_RANGE;
    int64_t f[5] = {0, 0, 0, 0, 0};
    switch (iv_qua_kind(type->scale)) {
    // The value stays in its own field with its sign and is not normalised: 30 hours remain 30
    // hours, not 1 day and 6 hours.
    case IV_DAY: f[0] = v; break;
    case IV_HOUR: f[1] = v; break;
    case IV_MINUTE: f[2] = v; break;
    case IV_SECOND: f[3] = v; break;
    default: return ZPI_CNVT_NO_PAIR;
    }
    return put_dt(o, f, 0);
}

// Copies the bytes, so src needs no alignment. Only an unsigned 64-bit source can exceed int64_t,
// so only it can set too_wide; the narrower types are left to the caller's range test.
template <typename T>
int64_t read_int(const void* src, bool* too_wide)
{
    T v;
    std::memcpy(&v, src, sizeof v);
    // Cutting off at 2147483647 loses nothing, because neither int_to_ym nor int_to_dt accepts a
    // larger value. 3000000000 sets the flag and returns 0, which the caller must not use.
    if constexpr (sizeof(T) == 8 && !std::is_signed_v<T>) {
        *too_wide = v > static_cast<T>(kI32Max);
        return *too_wide ? 0 : static_cast<int64_t>(v);
    } else {
        *too_wide = false;
        return static_cast<int64_t>(v);
    }
}

/* ---- interval structures ---- */

zpi_interval_struct read_civ(const void* src)
{
    zpi_interval_struct iv;
    std::memcpy(&iv, src, sizeof iv);
    return iv;
}

int32_t civ_to_ym(const void* src, uint32_t code, const zpi_dtype_info* type, const Out& o)
{
    const zpi_interval_struct iv = read_civ(src);
    // A single-field code ignores the structure's other member, which the application may have
    // left unset.
    const int64_t y = code == CIV_MONTH ? 0 : iv.intval.year_month.year;
    const int64_t m = code == CIV_YEAR ? 0 : iv.intval.year_month.month;
    /* A magnitude that the record's signed fields cannot hold would wrap. */
    if (y > kI32Max || m > kI32Max)
        return ZPI_CNVT_RANGE;
    // Only 1 means negative. The structure holds magnitudes, so the sign goes on both fields.
    const int64_t s = iv.interval_sign == 1 ? -1 : 1;
    return put_ym(o, s * y, s * m, type->scale);
}

/* The source's units: its leading and last unit. */
struct Span {
    Unit lead;
    Unit last;
};

Span span_of_code(uint32_t code)
{
    switch (code) {
    case CIV_DAY: return {kDay, kDay};
    case CIV_HOUR: return {kHour, kHour};
    case CIV_MINUTE: return {kMinute, kMinute};
    case CIV_SECOND: return {kSecond, kSecond};
    case CIV_DAY_TO_HOUR: return {kDay, kHour};
    case CIV_DAY_TO_MINUTE: return {kDay, kMinute};
    case CIV_DAY_TO_SECOND: return {kDay, kSecond};
    case CIV_HOUR_TO_MINUTE: return {kHour, kMinute};
    case CIV_HOUR_TO_SECOND: return {kHour, kSecond};
    // Stands for CIV_MINUTE_TO_SECOND, the one remaining code that the members pass to civ_to_dt.
    default: return {kMinute, kSecond};
    }
}

/* The source's fields placed in units led by `lead`: larger units folded
   into it, a smaller leading value split down to its own unit, the units
   below the source's lead copied as they are. */
void place_in_units(const int64_t src[4], Span s, Unit lead, int64_t out[4])
{
    for (int u = 0; u < 4; ++u)
        out[u] = 0;
    // Only fields inside the source's span are read; the rest of the structure may hold anything.
    for (int u = s.lead; u <= s.last; ++u) {
        const int64_t v = src[u];
        // For example, 2 days and 3 hours into a column led by hours give 2 * 24 + 3 = 51 hours.
        if (u < lead) {
            out[lead] += v * (kUnitSeconds[u] / kUnitSeconds[lead]);
        } else if (u == s.lead && u > lead) {
            // For example, 1500 minutes into a column led by days are 90000 seconds: 1 day, then
            // 25 % 24 = 1 hour and 1500 % 60 = 0 minutes.
            out[lead] += v * kUnitSeconds[u] / kUnitSeconds[lead];
            for (int w = lead + 1; w <= u; ++w)
                out[w] += (v * kUnitSeconds[u] / kUnitSeconds[w]) % kUnitWrap[w];
        } else {
            // Copied without wrapping, so 70 minutes under an hour lead stay 70.
            out[u] += v;
        }
    }
}

}  // namespace

extern "C" {

// Rounds a nanosecond fraction half up to frac_prec digits and carries a full second into the
// larger fields. The fraction stays in nanoseconds, and divisor receives the rounding step.
int32_t zpi_fraction_round(int64_t* days, int64_t* hours, int64_t* minutes, int64_t* seconds,
                           int64_t* fraction, int64_t* divisor, int32_t frac_prec, int32_t kind)
{
    if (*fraction < 0 || *fraction >= kNanos)
        return ZPI_CNVT_RANGE;
    // With 3 digits div is 1000000, so 123456789 becomes 123000000. From 9 digits on div stays 1
    // and nothing changes.
    int64_t div = 1;
    for (int32_t p = frac_prec; p < 9; ++p)
        div *= 10;
    *fraction = (*fraction + div / 2) / div * div;
    *divisor = div;
    // At 6 digits 999999999 rounds to 1000000000, a whole second, which has to move out of the
    // fraction.
    if (*fraction < kNanos)
        return 0;
    *fraction = 0;
    *divisor = 1;
    const Unit lead = lead_of_kind(static_cast<uint32_t>(kind));
    int64_t* f[4] = {days, hours, minutes, seconds};
    *seconds += 1;
    // Carries upward until a field is not full or the leading unit is reached, which may grow past
    // its wrap. Led by hours, 23:59:59 plus the carry becomes 24:00:00; led by days, it becomes 1
    // day.
    for (int u = kSecond; u > lead && u > kDay; --u) {
        if (*f[u] < kUnitWrap[u])
            break;
        *f[u] -= kUnitWrap[u];
        *f[u - 1] += 1;
    }
    return 0;
}

}  // extern "C"

namespace {

int32_t civ_to_dt(const void* src, uint32_t code, const zpi_dtype_info* type, const Out& o)
{
    const zpi_interval_struct iv = read_civ(src);
    const uint32_t kind = iv_qua_kind(type->scale);
    const Span s = span_of_code(code);
    const auto& ds = iv.intval.day_second;
    const int64_t given[4] = {ds.day, ds.hour, ds.minute, ds.second};
    int64_t fields[4];
    const Unit lead = lead_of_kind(kind);
    int64_t frac = 0;
    // A source that does not end in seconds has no fraction, so that member is neither used nor
    // checked.
    if (s.last == kSecond) {
        frac = ds.fraction;
        if (frac >= kNanos)
            return ZPI_CNVT_RANGE;
    }
    // Must come before place_in_units, which uses lead as an array index.
    if (lead == kNoUnit)
        return ZPI_CNVT_NO_PAIR;
    place_in_units(given, s, lead, fields);
    // Rounding follows the placing so that a carry moves through the column's units, not the
    // source's. div is needed only for the call.
    if (s.last == kSecond) {
        int64_t div = 1;
        if (zpi_fraction_round(&fields[0], &fields[1], &fields[2], &fields[3], &frac, &div,
                               static_cast<int32_t>(iv_qua_frac(type->scale)),
                               static_cast<int32_t>(kind)) < 0)
            return ZPI_CNVT_RANGE;
    }
    // Tested last because both folding and the rounding carry can raise the leading field: with a
    // limit of 99 seconds, 99.9999999 at 6 digits becomes 100 and is refused.
    if (fields[lead] > zpi_get_intv_max_lead(static_cast<int32_t>(iv_qua_lead(type->scale))))
        return ZPI_CNVT_RANGE;
    /* Copied fields below the lead are not normalised; one past 32 bits
       would wrap when narrowed. */
    for (int u = 0; u < 4; ++u) {
        if (fields[u] > kI32Max)
            return ZPI_CNVT_RANGE;
    }
    const int64_t sign = iv.interval_sign == 1 ? -1 : 1;
    // Each field gets the sign, so a negative interval has no field of opposite sign. The fraction
    // goes from nanoseconds to microseconds: 123457000 is stored as 123457.
    const int64_t out[5] = {sign * fields[0], sign * fields[1], sign * fields[2],
                            sign * fields[3], sign * (frac / 1000)};
    return put_dt(o, out, type->scale);
}

/* ---- text ---- */

int32_t text_to_iv(const void* src, bool ym, const zpi_dtype_info* type, const zpi_zone_info* zone,
                   const Out& o)
{
    // Whatever the reason a read fails, the caller sees ZPI_CNVT_BAD_STRING.
    NumText nt;
    if (nt.read(src, o.src_len, zone) != ZPI_CNVT_OK)
        return ZPI_CNVT_BAD_STRING;
    // The parsers take no length, so the text is copied to add its NUL; the extra byte of
    // kIvTextRoom is for that.
    char work[kIvTextRoom];
    std::memcpy(work, nt.text, nt.len);
    work[nt.len] = '\0';
    if (ym) {
        interval_ym v{};
        if (zq_interval_ym_from_char(zpi_mdl_get_env(), work, &v, type->scale) < 0)
            return ZPI_CNVT_BAD_STRING;
        // Stores the qualifier that the parser filled in, not the column's scale directly.
        return put_ym(o, v.years, v.months, v.interval_qua);
    }
    interval_dt v{};
    if (zq_interval_dt_from_char(zpi_mdl_get_env(), work, &v, type->scale) < 0)
        return ZPI_CNVT_BAD_STRING;
    const int64_t f[5] = {v.days, v.hours, v.minutes, v.seconds, v.fraction};
    return put_dt(o, f, v.interval_qua);
}

}  // namespace

extern "C" {

// The signature shared by the interval members. Only the text members use zone; the others discard
// it.
#define ZIZ_BIND_IV_ARGS                                                                      \
    const void *src, int64_t src_len, void *dst, uint64_t, const zpi_dtype_info *type,        \
        const zpi_zone_info *zone, uint64_t *written, uint64_t *src_used, uint64_t *src_taken

// Defines two members per integer type, one for each interval family. T must be the exact type of
// the bound value, since it fixes how many bytes are read and whether too_wide can be set.
#define ZIZ_BIND_IV_INT(name, T)                                                              \
    int32_t zpi_c##name##2divYM(ZIZ_BIND_IV_ARGS)                                             \
    {                                                                                         \
        (void)zone;                                                                           \
        bool wide = false;                                                                    \
        const int64_t v = read_int<T>(src, &wide);                                            \
        return int_to_ym(v, wide, type, Out{dst, written, src_used, src_taken, src_len});     \
    }                                                                                         \
    int32_t zpi_c##name##2divDT(ZIZ_BIND_IV_ARGS)                                             \
    {                                                                                         \
        (void)zone;                                                                           \
        bool wide = false;                                                                    \
        const int64_t v = read_int<T>(src, &wide);                                            \
        return int_to_dt(v, wide, type, Out{dst, written, src_used, src_taken, src_len});     \
    }
ZIZ_BIND_IV_INT(sshort, int16_t)
ZIZ_BIND_IV_INT(ushort, uint16_t)
ZIZ_BIND_IV_INT(slong, int32_t)
ZIZ_BIND_IV_INT(ulong, uint32_t)
ZIZ_BIND_IV_INT(stint, int8_t)
ZIZ_BIND_IV_INT(utint, uint8_t)
ZIZ_BIND_IV_INT(sbint, int64_t)
ZIZ_BIND_IV_INT(ubint, uint64_t)
#undef ZIZ_BIND_IV_INT

#define ZIZ_BIND_IV(target, family, code, worker)                                             \
    int32_t zpi_civ##target##2div##family(ZIZ_BIND_IV_ARGS)                                   \
    {                                                                                         \
        (void)zone;                                                                           \
        return worker(src, code, type, Out{dst, written, src_used, src_taken, src_len});      \
    }
ZIZ_BIND_IV(Y, YM, CIV_YEAR, civ_to_ym)
ZIZ_BIND_IV(M, YM, CIV_MONTH, civ_to_ym)
ZIZ_BIND_IV(YM, YM, CIV_YEAR_TO_MONTH, civ_to_ym)
ZIZ_BIND_IV(D, DT, CIV_DAY, civ_to_dt)
ZIZ_BIND_IV(H, DT, CIV_HOUR, civ_to_dt)
ZIZ_BIND_IV(MI, DT, CIV_MINUTE, civ_to_dt)
ZIZ_BIND_IV(S, DT, CIV_SECOND, civ_to_dt)
ZIZ_BIND_IV(DH, DT, CIV_DAY_TO_HOUR, civ_to_dt)
ZIZ_BIND_IV(DMI, DT, CIV_DAY_TO_MINUTE, civ_to_dt)
ZIZ_BIND_IV(DS, DT, CIV_DAY_TO_SECOND, civ_to_dt)
ZIZ_BIND_IV(HMI, DT, CIV_HOUR_TO_MINUTE, civ_to_dt)
ZIZ_BIND_IV(HS, DT, CIV_HOUR_TO_SECOND, civ_to_dt)
ZIZ_BIND_IV(MIS, DT, CIV_MINUTE_TO_SECOND, civ_to_dt)
#undef ZIZ_BIND_IV

int32_t zpi_cchr2divYM(ZIZ_BIND_IV_ARGS)
{
    // true selects the year-month parser and record; the day-time member below passes false.
    return text_to_iv(src, true, type, zone, Out{dst, written, src_used, src_taken, src_len});
}

int32_t zpi_cchr2divDT(ZIZ_BIND_IV_ARGS)
{
    return text_to_iv(src, false, type, zone, Out{dst, written, src_used, src_taken, src_len});
}

}  // extern "C"

#undef ZIZ_BIND_IV_ARGS
