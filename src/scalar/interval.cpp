/*
 * Interval values: records and their stored form, the precision check, sign
 * normalisation and carries, the result type of an operation, the casts
 * between qualifiers and the unit-wise addition that fraction rounding uses.
 * Arithmetic on whole values builds on these.
 */
#include "scalar/interval.h"

#include <cstring>

#include "base/byte_order.h"
#include "scalar/cur_time.h"
#include "scalar/scalar_local.h"
#include "scalar/zqtime.h"
#include "scalar/zqtime_local.h"

namespace {

using ziz_scalar::fits32;
using ziz_scalar::floor_div;
using ziz_scalar::floor_mod;
using ziz_scalar::kMicros;
using ziz_scalar::kSecondsPerDay;

/* Fields as units: day, hour, minute, second (first and last of a kind). */
enum DtUnit : uint8_t { kDayU, kHourU, kMinuteU, kSecondU };
// Both enums start at 0, so a unit number means something only together with its family;
// is_ym_kind tells which one applies.
enum YmUnit : uint8_t { kYearU, kMonthU };

// The units a kind covers, both ends included. Larger units have smaller numbers, so first <=
// last, and the union of two spans is the smaller first with the larger last.
struct Span {
    uint8_t first;
    uint8_t last;
};

/* (first, last) unit of each kind; year-month kinds in their own units. */
constexpr Span kSpan[IV_KIND_COUNT] = {
    {kYearU, kYearU},     {kYearU, kMonthU},     {kMonthU, kMonthU},
    {kDayU, kDayU},       {kDayU, kHourU},       {kDayU, kMinuteU},    {kDayU, kSecondU},
    {kHourU, kHourU},     {kHourU, kMinuteU},    {kHourU, kSecondU},
    {kMinuteU, kMinuteU}, {kMinuteU, kSecondU},  {kSecondU, kSecondU},
};

// These range tests rely on the kinds being numbered in the row order of kSpan, with the
// year-month kinds ahead of the day-time kinds. A new kind has to keep that grouping.
constexpr bool is_ym_kind(int32_t kind) { return kind >= IV_YEAR && kind <= IV_MONTH; }
constexpr bool is_dt_kind(int32_t kind) { return kind >= IV_DAY && kind <= IV_SECOND; }

// Searches kSpan backwards for the kind with exactly this span. The closing 0 is not a distinct
// failure mark, because row 0 is itself the plain year kind. build_op_map does not reach it: each
// first-to-last pair within a family has a row.
constexpr int32_t kind_of_span(bool ym, uint8_t first, uint8_t last)
{
    for (int32_t k = 0; k < IV_KIND_COUNT; ++k) {
        if (is_ym_kind(k) == ym && kSpan[k].first == first && kSpan[k].last == last)
            return k;
    }
    return 0;
}

struct OpMap {
    uint8_t m[IV_KIND_COUNT][IV_KIND_COUNT];
};

// Computes at compile time the kind that holds both operands of an operation: the smallest span
// covering the two. Day with minute gives day to minute, although neither operand has hours; hour
// with minute to second gives hour to second.
constexpr OpMap build_op_map()
{
    OpMap map{};
    for (int32_t a = 0; a < IV_KIND_COUNT; ++a) {
        for (int32_t b = 0; b < IV_KIND_COUNT; ++b) {
            // The families have no common unit, so a mixed pair gets 0. Year with year also gives
            // 0, so a caller cannot detect a mixed pair from the table alone.
            if (is_ym_kind(a) != is_ym_kind(b)) {
                map.m[a][b] = 0;
                continue;
            }
            const uint8_t first = kSpan[a].first < kSpan[b].first ? kSpan[a].first : kSpan[b].first;
            const uint8_t last = kSpan[a].last > kSpan[b].last ? kSpan[a].last : kSpan[b].last;
            map.m[a][b] = static_cast<uint8_t>(kind_of_span(is_ym_kind(a), first, last));
        }
    }
    return map;
}

constexpr OpMap kOpMap = build_op_map();

constexpr bool carries_seconds(int32_t kind)
{
    return kind == IV_DAY_TO_SECOND || kind == IV_HOUR_TO_SECOND || kind == IV_MINUTE_TO_SECOND ||
           kind == IV_SECOND;
}

// The smallest 64-bit integer has no positive counterpart, so arguments must stay above it. Fields
// widened from 32 bits do.
int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

/* The leading field's value of a day-time record by kind. */
int64_t dt_lead_field(const interval_dt* v, int32_t kind)
{
    switch (kSpan[kind].first) {
    case kDayU: return v->days;
    case kHourU: return v->hours;
    case kMinuteU: return v->minutes;
    default: return v->seconds;
    }
}

// Ten to the power of the precision, an exclusive bound: precision 2 gives 100, so 99 passes and
// 100 does not. Both validators return before the call when the precision is 10 or more, which
// keeps the result at 1000000000 or below.
int64_t lead_limit(uint32_t lead)
{
    int64_t limit = 1;
    for (uint32_t i = 0; i < lead; ++i)
        limit *= 10;
    return limit;
}

/* Step 1 of both validators: a given word must be of the value's kind and
   at least its precisions. */
bool word_admits(uint32_t own, uint32_t given)
{
    if (given == IV_OWN_WORD || given == own)
        return true;
    return iv_qua_kind(given) == iv_qua_kind(own) && iv_qua_lead(given) >= iv_qua_lead(own) &&
           iv_qua_frac(given) >= iv_qua_frac(own);
}

/* Rounds a minute/hour/day count by a remainder: half away from zero. */
int64_t round_by(int64_t value, int64_t rem, int64_t half)
{
    // The remainder comes from truncating division and so carries the sign of the value, which is
    // why both directions are tested. For -165 minutes the quotient is -2 hours and the remainder
    // -45; with a half of 30 the result is -3.
    if (rem >= half)
        return value + 1;
    if (rem <= -half)
        return value - 1;
    return value;
}

}  // namespace

extern "C" {

// Largest leading value per precision, inclusive, unlike the exclusive bound of lead_limit.
// Precision 2 gives 99; the entry for precision 0 is 1.
const int32_t max_lead[10] = {1,      9,       99,       999,       9999,
                              99999,  999999,  9999999,  99999999,  999999999};

// The exported copy of kOpMap. An array cannot be initialised from another array, so ROW spells
// out the 13 columns; a change of IV_KIND_COUNT needs both the columns and the row list extended.
const uint8_t zqtime_interval_op_map[IV_KIND_COUNT][IV_KIND_COUNT] = {
#define ROW(a)                                                                                  \
    {kOpMap.m[a][0], kOpMap.m[a][1], kOpMap.m[a][2],  kOpMap.m[a][3],  kOpMap.m[a][4],          \
     kOpMap.m[a][5], kOpMap.m[a][6], kOpMap.m[a][7],  kOpMap.m[a][8],  kOpMap.m[a][9],          \
     kOpMap.m[a][10], kOpMap.m[a][11], kOpMap.m[a][12]}
    ROW(0), ROW(1), ROW(2), ROW(3), ROW(4),  ROW(5), ROW(6),
    ROW(7), ROW(8), ROW(9), ROW(10), ROW(11), ROW(12),
#undef ROW
};

// Precisions above 9 share the last entry, which keeps the index inside the ten-entry table.
int32_t iv_max_lead_of(uint32_t lead) { return max_lead[lead > 9 ? 9 : lead]; }

// The stored form is 12 bytes, little-endian on any host: years at 0, months at 4, the qualifier
// word at 8. Negative fields travel as their two's complement bits. The reader below must keep the
// same offsets.
void zq_interval_ym_write_to_rec(const interval_ym* source, uint8_t* target)
{
    zq_put_le32(target, static_cast<uint32_t>(source->years));
    zq_put_le32(target + 4, static_cast<uint32_t>(source->months));
    zq_put_le32(target + 8, source->interval_qua);
}

interval_ym zq_interval_ym_read_from_rec(const uint8_t* source)
{
    interval_ym v;
    v.years = static_cast<int32_t>(zq_get_le32(source));
    v.months = static_cast<int32_t>(zq_get_le32(source + 4));
    v.interval_qua = zq_get_le32(source + 8);
    return v;
}

// Takes 24 bytes: five signed fields from days down to the fraction, then the qualifier word at
// offset 20. Nothing is checked or carried here, so a record returns exactly the fields it was
// given.
void zq_interval_dt_write_to_rec(const interval_dt* source, uint8_t* target)
{
    zq_put_le32(target, static_cast<uint32_t>(source->days));
    zq_put_le32(target + 4, static_cast<uint32_t>(source->hours));
    zq_put_le32(target + 8, static_cast<uint32_t>(source->minutes));
    zq_put_le32(target + 12, static_cast<uint32_t>(source->seconds));
    zq_put_le32(target + 16, static_cast<uint32_t>(source->fraction));
    zq_put_le32(target + 20, source->interval_qua);
}

interval_dt zq_interval_dt_read_from_rec(const uint8_t* source)
{
    interval_dt v;
    v.days = static_cast<int32_t>(zq_get_le32(source));
    v.hours = static_cast<int32_t>(zq_get_le32(source + 4));
    v.minutes = static_cast<int32_t>(zq_get_le32(source + 8));
    v.seconds = static_cast<int32_t>(zq_get_le32(source + 12));
    v.fraction = static_cast<int32_t>(zq_get_le32(source + 16));
    v.interval_qua = zq_get_le32(source + 20);
    return v;
}

// The qualifier word is cleared too, so it has to be set again before a call that takes the kind
// from the record.
void zqdt_clear_interval_ym_info(interval_ym* value) { std::memset(value, 0, sizeof *value); }

void zqdt_clear_interval_dt_info(interval_dt* value) { std::memset(value, 0, sizeof *value); }

// The kind decides whether the pointer is treated as an interval_ym or an interval_dt, so the two
// arguments must match. A kind outside both families leaves the record untouched, and the
// qualifier word is not changed in any case.
void interval_set_useless_field_zero(int32_t kind, void* value)
{
    if (value == nullptr)
        return;
    if (is_ym_kind(kind)) {
        auto* ym = static_cast<interval_ym*>(value);
        if (kind == IV_YEAR)
            ym->months = 0;
        else if (kind == IV_MONTH)
            ym->years = 0;
        return;
    }
    if (!is_dt_kind(kind))
        return;
    auto* dt = static_cast<interval_dt*>(value);
    // A field is cleared when its unit lies outside the span. Minute to second loses days and
    // hours; a plain day loses everything from the hours down. Seconds need only the test on the
    // last unit, since no span starts below them.
    const Span s = kSpan[kind];
    if (s.first > kDayU)
        dt->days = 0;
    if (s.first > kHourU || s.last < kHourU)
        dt->hours = 0;
    if (s.first > kMinuteU || s.last < kMinuteU)
        dt->minutes = 0;
    if (s.last < kSecondU) {
        dt->seconds = 0;
        dt->fraction = 0;
    }
}

// Checks the leading field only: months of a year-to-month value are not compared with 12. With a
// given word, that word's precision sets the limit once word_admits has accepted it, so a value
// may be tested against a wider precision than its own.
int32_t interval_ym_validate(const interval_ym* value, uint32_t qua)
{
    if (!word_admits(value->interval_qua, qua))
        return IV_ERR_OVERFLOW;
    const uint32_t word = qua == IV_OWN_WORD ? value->interval_qua : qua;
    const uint32_t lead = iv_qua_lead(word);
    // A leading precision of 10 or more means no limit, as a 32-bit field is not held to a digit
    // count there.
    if (lead >= 10)
        return 0;
    int64_t field;
    switch (iv_qua_kind(word)) {
    case IV_YEAR:
    case IV_YEAR_TO_MONTH: field = value->years; break;
    case IV_MONTH: field = value->months; break;
    default: return 0;
    }
    return abs64(field) < lead_limit(lead) ? 0 : IV_ERR_OVERFLOW;
}

// The day-time counterpart: the field of the kind's first unit is compared with the precision.
// Lower fields and the fraction are not range-checked, and a word of another family passes without
// a limit once it is admitted.
int32_t interval_dt_validate(const interval_dt* value, uint32_t qua)
{
    if (!word_admits(value->interval_qua, qua))
        return IV_ERR_OVERFLOW;
    const uint32_t word = qua == IV_OWN_WORD ? value->interval_qua : qua;
    const uint32_t lead = iv_qua_lead(word);
    const int32_t kind = static_cast<int32_t>(iv_qua_kind(word));
    if (lead >= 10 || !is_dt_kind(kind))
        return 0;
    return abs64(dt_lead_field(value, kind)) < lead_limit(lead) ? 0 : IV_ERR_OVERFLOW;
}

int32_t zqtime_iv_ym_sum(const interval_ym* value)
{
    /* 32-bit by definition; wrap rather than overflow. */
    return static_cast<int32_t>(static_cast<uint32_t>(value->years) * 12u +
                                static_cast<uint32_t>(value->months));
}

// The fields are widened before multiplying, because a large day count in seconds exceeds 32 bits.
// Only whole seconds held in the fraction count; the rest is dropped, and callers that need it
// take fraction % kMicros themselves.
int64_t zqtime_iv_dt_sum(const interval_dt* value)
{
    return static_cast<int64_t>(value->days) * kSecondsPerDay +
           static_cast<int64_t>(value->hours) * 3600 + static_cast<int64_t>(value->minutes) * 60 +
           value->seconds + value->fraction / kMicros;
}

// Maps each kind to the first kind in the table with the same leading unit, so two kinds lead
// alike exactly when the answers match: day to second and plain day both give 3. An unknown kind
// gives IV_KIND_COUNT, which equals no real kind.
int32_t get_lead_qua(int32_t kind)
{
    static constexpr int32_t kLead[IV_KIND_COUNT] = {0, 0, 2, 3, 3, 3, 3, 7, 7, 7, 10, 10, 12};
    return kind >= 0 && kind < IV_KIND_COUNT ? kLead[kind] : IV_KIND_COUNT;
}

// Gives all fields one sign when positive and negative ones are mixed, by reducing the value to
// seconds and splitting it again. 1 day and -1 hour becomes 82800 seconds, hence 0 days and 23
// hours. A value of a single sign is left alone, even with 90 minutes in it; zqtime_format_time_ex
// does those carries.
void zqtime_format_time_sign(interval_dt* value)
{
    const int32_t f[5] = {value->days, value->hours, value->minutes, value->seconds,
                          value->fraction};
    bool neg = false, pos = false;
    for (int32_t x : f) {
        neg = neg || x < 0;
        pos = pos || x > 0;
    }
    if (!(neg && pos))
        return;
    int64_t t = zqtime_iv_dt_sum(value);
    int64_t frac = value->fraction % kMicros;
    // The total and the remaining fraction can still differ in sign, so one second moves between
    // them: 5 seconds with a fraction of -1 becomes 4 seconds and kMicros - 1. With a total of 0
    // the fraction keeps its own sign.
    if (t > 0 && frac < 0) {
        t -= 1;
        frac += kMicros;
    } else if (t < 0 && frac > 0) {
        t += 1;
        frac -= kMicros;
    }
    int64_t days = t / kSecondsPerDay;
    int64_t hours = (t % kSecondsPerDay) / 3600;
    int64_t minutes = (t % 3600) / 60;
    int64_t seconds = t % 60;
    // The split always starts at days, but a kind led by a smaller unit has no place for them, so
    // the larger units are folded back into its leading field. For an hour kind, 2 days and 3
    // hours become 51 hours.
    switch (static_cast<int32_t>(iv_qua_kind(value->interval_qua))) {
    case IV_HOUR:
    case IV_HOUR_TO_MINUTE:
    case IV_HOUR_TO_SECOND:
        hours += days * 24;
        days = 0;
        break;
    case IV_MINUTE:
    case IV_MINUTE_TO_SECOND:
        minutes += hours * 60 + days * 1440;
        days = hours = 0;
        break;
    case IV_SECOND:
        seconds = t;
        days = hours = minutes = 0;
        break;
    default: break;
    }
    value->days = static_cast<int32_t>(days);
    value->hours = static_cast<int32_t>(hours);
    value->minutes = static_cast<int32_t>(minutes);
    value->seconds = static_cast<int32_t>(seconds);
    value->fraction = static_cast<int32_t>(frac);
}

// Moves excess from each lower field up to the kind's leading field, which takes it without a
// limit; checking the precision is left to interval_dt_validate. Division truncates, so signs are
// kept: -90 minutes become -1 hour and -30 minutes. Kinds of a single unit and year-month kinds
// return unchanged.
void zqtime_format_time_ex(interval_dt* value)
{
    int64_t d = value->days, h = value->hours, m = value->minutes, s = value->seconds,
            f = value->fraction;
    auto carry = [](int64_t& low, int64_t& high, int64_t unit) {
        high += low / unit;
        low %= unit;
    };
    // Within a kind the carries run from the smallest unit up, since each one can push the next
    // over its limit. In reverse order, 59 minutes and 60 seconds would end as 60 minutes.
    switch (static_cast<int32_t>(iv_qua_kind(value->interval_qua))) {
    case IV_DAY_TO_HOUR: carry(h, d, 24); break;
    case IV_DAY_TO_MINUTE:
        carry(m, h, 60);
        carry(h, d, 24);
        break;
    case IV_DAY_TO_SECOND:
        carry(f, s, kMicros);
        carry(s, m, 60);
        carry(m, h, 60);
        carry(h, d, 24);
        break;
    case IV_HOUR_TO_MINUTE: carry(m, h, 60); break;
    case IV_HOUR_TO_SECOND:
        carry(f, s, kMicros);
        carry(s, m, 60);
        carry(m, h, 60);
        break;
    case IV_MINUTE_TO_SECOND:
        carry(f, s, kMicros);
        carry(s, m, 60);
        break;
    default: return;
    }
    value->days = static_cast<int32_t>(d);
    value->hours = static_cast<int32_t>(h);
    value->minutes = static_cast<int32_t>(m);
    value->seconds = static_cast<int32_t>(s);
    value->fraction = static_cast<int32_t>(f);
}

// Builds the qualifier word for the result of an operation on two intervals: the kind from the
// table, the larger fraction precision, and a leading precision that depends on which operand
// supplies the leading unit.
void get_interval_op_prec(uint32_t qua_a, uint32_t qua_b, uint32_t* out)
{
    const int32_t ka = static_cast<int32_t>(iv_qua_kind(qua_a));
    const int32_t kb = static_cast<int32_t>(iv_qua_kind(qua_b));
    /* A kind beyond the table has no result kind; 0 as across the families. */
    const int32_t kind =
        ka < IV_KIND_COUNT && kb < IV_KIND_COUNT ? zqtime_interval_op_map[ka][kb] : 0;
    const uint32_t fa = iv_qua_frac(qua_a), fb = iv_qua_frac(qua_b);
    const uint32_t la = iv_qua_lead(qua_a), lb = iv_qua_lead(qua_b);
    uint32_t lead;
    // Digit counts compare only when they describe the same unit. Otherwise the operand that
    // shares the result's leading unit decides: a day with precision 2 and an hour to second with
    // precision 5 give day to second with precision 2.
    if (get_lead_qua(ka) == get_lead_qua(kb))
        lead = la > lb ? la : lb;
    else if (get_lead_qua(kind) == get_lead_qua(ka))
        lead = la;
    else
        lead = lb;
    *out = iv_qua_make(static_cast<uint32_t>(kind), lead, fa > fb ? fa : fb);
}

// Raises the leading precision, held in bits 4 to 7, to 9 and keeps the other bits. Higher
// precisions stay, since the validators read 10 and above as unlimited.
uint32_t interval_expand_prec(uint32_t qua)
{
    if (iv_qua_lead(qua) >= 9)
        return qua;
    return (qua & ~0xF0u) | (9u << 4);
}

// Adds an amount to one unit and carries towards the leading field. The work is done on copies, so
// an error leaves the caller's fields as they were. A zero amount or an unknown datepart succeeds
// without any limit check.
int32_t zq_interval_add_by_fmt_inl(int32_t* days, int32_t* hours, int32_t* minutes,
                                   int32_t* seconds, int32_t* fraction, int32_t datepart,
                                   int64_t amount, int32_t lead_max, int32_t kind)
{
    if (amount == 0)
        return 0;
    /* Fields as units from the days down; each unit either ends the
       addition at the kind's leading field or keeps its remainder and hands
       the rest on by floor division. */
    int64_t field[4] = {*days, *hours, *minutes, *seconds};
    // How many of each unit make one of the next larger. The entry for days is not read, because
    // the loop ends there.
    constexpr int64_t kPerNext[4] = {0, 24, 60, 60};
    int64_t f = *fraction;
    int64_t carry = amount;
    int start;
    switch (datepart) {
    case ZQTIME_DP_DAY: start = kDayU; break;
    case ZQTIME_DP_HOUR: start = kHourU; break;
    case ZQTIME_DP_MINUTE: start = kMinuteU; break;
    case ZQTIME_DP_SECOND: start = kSecondU; break;
    case ZQTIME_DP_MILLISECOND: {
        /* The amount is added to the fraction as it stands; the caller has
           scaled it to the fraction's unit. */
        if (carry > INT64_MAX - kMicros || carry < INT64_MIN + kMicros)
            return IV_ERR_LEAD_OVERFLOW;
        const int64_t sum = f + carry;
        f = floor_mod(sum, kMicros);
        carry = floor_div(sum, kMicros);
        start = kSecondU;
        break;
    }
    default: return 0;
    }
    // A kind outside the day-time family is treated as led by days.
    const int lead = is_dt_kind(kind) ? static_cast<int>(kSpan[kind].first) : static_cast<int>(kDayU);
    int stop = -1;
    // Adding 1 second to 23:59:59 in a day-to-second value clears three fields and adds a day.
    // Floor division keeps the lower fields non-negative, so taking 1 second from zero gives -1
    // day and 23:59:59, a mixed sign that zqtime_format_time_sign can resolve. Days also end the
    // loop, for a start above the kind's leading unit.
    for (int u = start; u >= kDayU && carry != 0; --u) {
        if (u == kDayU) {
            if (!fits32(carry))
                return IV_ERR_DAY_AMOUNT;
        } else if (carry > INT64_MAX / 2 || carry < INT64_MIN / 2) {
            return IV_ERR_LEAD_OVERFLOW;
        }
        const int64_t sum = field[u] + carry;
        if (u == lead || u == kDayU) {
            field[u] = sum;
            stop = u;
            break;
        }
        field[u] = floor_mod(sum, kPerNext[u]);
        carry = floor_div(sum, kPerNext[u]);
    }
    // The limit is tested only if the carry reached the last field; a carry used up earlier leaves
    // that field unchanged. With lead_max 99, 99 days plus 1 is refused.
    if (stop >= 0 && (abs64(field[stop]) > lead_max || !fits32(field[stop])))
        return IV_ERR_LEAD_OVERFLOW;
    *days = static_cast<int32_t>(field[kDayU]);
    *hours = static_cast<int32_t>(field[kHourU]);
    *minutes = static_cast<int32_t>(field[kMinuteU]);
    *seconds = static_cast<int32_t>(field[kSecondU]);
    *fraction = static_cast<int32_t>(f);
    return 0;
}

// Brings the fraction to the target precision and carries a full second upwards. It works on
// magnitudes and puts the sign back at the end, because the floor carries of the addition would
// borrow on negative fields. One negative field marks the whole value negative, so the fields must
// already share a sign.
int32_t zq_interval_round(int32_t* days, int32_t* hours, int32_t* minutes, int32_t* seconds,
                          int32_t* fraction, int32_t source_digits, int32_t round_digit,
                          int32_t target_prec, int32_t lead_max, int32_t kind)
{
    if (source_digits < target_prec)
        return 0;
    const bool negative = *days < 0 || *hours < 0 || *minutes < 0 || *seconds < 0 || *fraction < 0;
    int64_t mag = abs64(*fraction);
    if (source_digits == target_prec) {
        if (round_digit >= 5 && target_prec >= 6)
            mag += 1;
    } else {
        const int32_t digits = target_prec < 0 ? 0 : target_prec;
        // The helper gets only the part below one second, scaled by 1000 and scaled back
        // afterwards. Whole seconds in the fraction are kept aside and added again.
        const int64_t ns = zqtime_trunc_msec(static_cast<int32_t>(mag % kMicros * 1000), digits);
        mag = mag / kMicros * kMicros + ns / 1000;
    }
    if (mag < kMicros) {
        *fraction = static_cast<int32_t>(negative ? -mag : mag);
        return 0;
    }
    int32_t d = static_cast<int32_t>(abs64(*days)), h = static_cast<int32_t>(abs64(*hours));
    int32_t m = static_cast<int32_t>(abs64(*minutes)), s = static_cast<int32_t>(abs64(*seconds));
    int32_t f = 0;
    // For a day-to-second value of -59 seconds whose fraction reaches kMicros, 59 + 1 carries to 1
    // minute and 0 seconds, and the sign makes it -1 minute. On an error the caller's fields are
    // still unchanged.
    const int32_t rc = zq_interval_add_by_fmt_inl(&d, &h, &m, &s, &f, ZQTIME_DP_SECOND,
                                                  mag / kMicros, lead_max, kind);
    if (rc != 0)
        return rc;
    const int32_t sign = negative ? -1 : 1;
    *days = d * sign;
    *hours = h * sign;
    *minutes = m * sign;
    *seconds = s * sign;
    *fraction = static_cast<int32_t>(mag % kMicros) * sign;
    return 0;
}

// On entry out must hold the target qualifier word. Its fields are cleared before the source is
// read, so the two must be different records. A target word outside the year-month kinds yields
// zero fields.
int32_t cast_interval_ym(interval_ym* out, const interval_ym* source, int32_t rounding)
{
    const uint32_t word = out->interval_qua & 0xFFFFu;
    out->years = 0;
    out->months = 0;
    const int64_t total = static_cast<int64_t>(source->years) * 12 + source->months;
    switch (static_cast<int32_t>(iv_qua_kind(word))) {
    case IV_YEAR_TO_MONTH:
        out->years = static_cast<int32_t>(total / 12);
        out->months = static_cast<int32_t>(total % 12);
        break;
    case IV_MONTH:
        // A year count times 12 can exceed 32 bits, so the total is kept in 64 bits and tested
        // before it is narrowed.
        if (!fits32(total))
            return IV_ERR_OVERFLOW;
        out->months = static_cast<int32_t>(total);
        break;
    // 18 months give 1 year with 6 left over, which rounds to 2 years when rounding is 1 and stays
    // 1 otherwise.
    case IV_YEAR: {
        int64_t years = total / 12;
        if (rounding == 1)
            years = round_by(years, total % 12, 6);
        out->years = static_cast<int32_t>(years);
        break;
    }
    default: break;
    }
    out->interval_qua = word;
    return interval_ym_validate(out, word);
}

// Reduces the source to whole minutes plus leftover seconds and rebuilds the fields for the target
// kind. The target word is taken from out, or from the source if its kind is 0. As in
// cast_interval_ym, out is cleared before the source is read and must be a separate record.
int32_t cast_interval_dt(interval_dt* out, const interval_dt* source, int32_t rounding)
{
    const uint32_t word =
        iv_qua_kind(out->interval_qua) != 0 ? out->interval_qua : source->interval_qua;
    const int32_t kind = static_cast<int32_t>(iv_qua_kind(word));
    // Seconds and fraction count only if the source kind includes them; otherwise whatever those
    // fields hold is ignored.
    const bool with_seconds = carries_seconds(static_cast<int32_t>(iv_qua_kind(source->interval_qua)));
    const bool round = rounding == 1;
    out->days = out->hours = out->minutes = out->seconds = out->fraction = 0;

    const int64_t hours_total = static_cast<int64_t>(source->days) * 24 + source->hours +
                                source->minutes / 60;
    const int64_t minutes_total = hours_total * 60 + source->minutes % 60 +
                                  (with_seconds ? source->seconds / 60 : 0);
    const int64_t s = with_seconds ? source->seconds % 60 : 0;
    const int64_t f = with_seconds ? source->fraction : 0;

    int64_t d = 0, h = 0, m = 0, sec = 0;
    switch (kind) {
    // Rounding looks at whole minutes only: 1 day 12:00 becomes 2 days, while 1 day 11:59:59 stays
    // 1.
    case IV_DAY:
        d = minutes_total / 1440;
        if (round)
            d = round_by(d, minutes_total % 1440, 720);
        break;
    case IV_DAY_TO_HOUR:
    case IV_DAY_TO_MINUTE:
    case IV_DAY_TO_SECOND:
        d = minutes_total / 1440;
        h = minutes_total / 60 - d * 24;
        if (kind == IV_DAY_TO_HOUR) {
            if (round)
                h = round_by(h, minutes_total % 60, 30);
        } else {
            m = minutes_total % 60;
            // 23:59:30 rounds to 60 minutes here; the carries below turn that into 1 day 00:00.
            if (kind == IV_DAY_TO_MINUTE && round)
                m = round_by(m, s, 30);
            else if (kind == IV_DAY_TO_SECOND)
                sec = s;
        }
        /* A rounding carry runs up to the days. */
        h += m / 60;
        m %= 60;
        d += h / 24;
        h %= 24;
        break;
    case IV_HOUR:
        h = minutes_total / 60;
        if (round)
            h = round_by(h, minutes_total % 60, 30);
        break;
    case IV_HOUR_TO_MINUTE:
    case IV_HOUR_TO_SECOND:
        h = minutes_total / 60;
        m = minutes_total % 60;
        if (kind == IV_HOUR_TO_MINUTE && round)
            m = round_by(m, s, 30);
        else if (kind == IV_HOUR_TO_SECOND)
            sec = s;
        // Hours lead these kinds, so they take the carry and may exceed 23.
        h += m / 60;
        m %= 60;
        break;
    case IV_MINUTE:
        m = minutes_total;
        if (round)
            m = round_by(m, s, 30);
        break;
    case IV_MINUTE_TO_SECOND:
        m = minutes_total;
        sec = s;
        break;
    case IV_SECOND:
        sec = minutes_total * 60 + s;
        break;
    default:
        out->interval_qua = word;
        return interval_dt_validate(out, IV_OWN_WORD);
    }
    // Folding days into a smaller unit can outgrow a 32-bit field. On this return the fields of
    // out are zero and its word is still the one passed in.
    if (!fits32(d) || !fits32(h) || !fits32(m) || !fits32(sec))
        return IV_ERR_OVERFLOW;
    out->days = static_cast<int32_t>(d);
    out->hours = static_cast<int32_t>(h);
    out->minutes = static_cast<int32_t>(m);
    out->seconds = static_cast<int32_t>(sec);
    // Without rounding the fraction is copied at full length, not cut to the target precision.
    // With rounding, a carry can exceed the leading precision, and that error returns before the
    // word is stored.
    if (carries_seconds(kind)) {
        out->fraction = static_cast<int32_t>(f);
        if (round) {
            const int32_t rc = zq_interval_round(
                &out->days, &out->hours, &out->minutes, &out->seconds, &out->fraction,
                static_cast<int32_t>(iv_qua_frac(source->interval_qua)), 0,
                static_cast<int32_t>(iv_qua_frac(word)), iv_max_lead_of(iv_qua_lead(word)), kind);
            if (rc != 0)
                return rc;
        }
    }
    // The word must be stored first, because IV_OWN_WORD makes the validator read it from the
    // record.
    out->interval_qua = word;
    return interval_dt_validate(out, IV_OWN_WORD);
}

// Compares field by field and ignores the qualifier words, so 0 years 12 months sorts below 1
// year. Operands need their carries done and a common layout first.
int32_t interval_ym_cmp(const interval_ym* a, const interval_ym* b)
{
    if (a->years != b->years)
        return a->years < b->years ? -1 : 1;
    if (a->months != b->months)
        return a->months < b->months ? -1 : 1;
    return 0;
}

// The first differing field decides, from days down to the fraction. As above, 24 hours and 1 day
// do not compare equal unless both were brought to the same kind.
int32_t interval_dt_cmp(const interval_dt* a, const interval_dt* b)
{
    const int32_t fa[5] = {a->days, a->hours, a->minutes, a->seconds, a->fraction};
    const int32_t fb[5] = {b->days, b->hours, b->minutes, b->seconds, b->fraction};
    for (int i = 0; i < 5; ++i) {
        if (fa[i] != fb[i])
            return fa[i] < fb[i] ? -1 : 1;
    }
    return 0;
}

}  // extern "C"
