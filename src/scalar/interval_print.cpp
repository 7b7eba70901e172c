/*
 * Interval text printing: values are printed as stored, so a value that is
 * not normalised shows its fields as they are. Fields are negated in 64-bit
 * arithmetic so that the most negative 32-bit field prints its magnitude.
 */
#include "scalar/interval_print.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kKeywordLength = 9; /* "INTERVAL " */

/* Appends formatted text, never past IV_TEXT_SIZE bytes. */
class Writer {
public:
    explicit Writer(char* out) : out_(out) { out_[0] = '\0'; }

    __attribute__((format(printf, 2, 3))) void put(const char* format, ...)
    {
        if (used_ >= IV_TEXT_SIZE - 1)
            return;
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(out_ + used_, IV_TEXT_SIZE - used_, format, args);
        va_end(args);
        if (n > 0)
            used_ = used_ + static_cast<size_t>(n) < IV_TEXT_SIZE ? used_ + n : IV_TEXT_SIZE - 1;
    }

private:
    char* out_;
    size_t used_ = 0;
};

const char* const kNames[IV_KIND_COUNT] = {
    "INTERVAL YEAR(%d)",          "INTERVAL YEAR(%d) TO MONTH",      "INTERVAL MONTH(%d)",
    "INTERVAL DAY(%d)",           "INTERVAL DAY(%d) TO HOUR",        "INTERVAL DAY(%d) TO MINUTE",
    "INTERVAL DAY(%d) TO SECOND(%d)", "INTERVAL HOUR(%d)",           "INTERVAL HOUR(%d) TO MINUTE",
    "INTERVAL HOUR(%d) TO SECOND(%d)", "INTERVAL MINUTE(%d)",        "INTERVAL MINUTE(%d) TO SECOND(%d)",
    "INTERVAL SECOND(%d, %d)",
};

void name_of(uint32_t qua, char* out)
{
    out[0] = '\0';
    const uint32_t kind = iv_qua_kind(qua);
    if (kind >= IV_KIND_COUNT)
        return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(out, IV_TEXT_SIZE, kNames[kind], static_cast<int>(iv_qua_lead(qua)),
                  static_cast<int>(iv_qua_frac(qua)));
#pragma GCC diagnostic pop
}

/* The type name without its keyword. */
void put_type_tail(Writer& w, uint32_t qua)
{
    char name[IV_TEXT_SIZE];
    name_of(qua, name);
    if (std::strlen(name) > kKeywordLength)
        w.put("%s", name + kKeywordLength);
}

uint32_t word_of(uint32_t own, uint32_t given) { return given == 0 ? own : given; }

bool has_seconds(uint32_t kind)
{
    return kind == IV_DAY_TO_SECOND || kind == IV_HOUR_TO_SECOND || kind == IV_MINUTE_TO_SECOND ||
           kind == IV_SECOND;
}

/* "." and the first f of six fraction digits; nothing when f is 0. */
void put_fraction(Writer& w, int64_t fraction, uint32_t f)
{
    if (f == 0)
        return;
    char digits[32];
    std::snprintf(digits, sizeof digits, "%06lld", static_cast<long long>(fraction));
    const int keep = static_cast<int>(f > 6 ? 6 : f);
    w.put(".%.*s", keep, digits);
}

struct DtFields {
    int64_t v[5]; /* days, hours, minutes, seconds, fraction */
    bool negative;
};

DtFields dt_fields(const interval_dt* value)
{
    DtFields d{{value->days, value->hours, value->minutes, value->seconds, value->fraction}, false};
    for (int64_t x : d.v)
        d.negative = d.negative || x < 0;
    if (d.negative) {
        for (int64_t& x : d.v)
            x = -x;
    }
    return d;
}

/* The fields a kind prints, leading first, as indexes into DtFields. */
struct DtLayout {
    int first;
    int last;
};

constexpr DtLayout kLayout[] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 1},
                                {1, 2}, {1, 3}, {2, 2}, {2, 3}, {3, 3}};

/* Writes the numbers of the body: the separator before each later field is
   a blank after the days and a colon otherwise. lead_width 0 prints plain
   numbers, else the leading number in that many digits and the others in
   two. */
void put_dt_numbers(Writer& w, const DtFields& d, uint32_t kind, bool padded, int lead_width)
{
    const DtLayout l = kLayout[kind - IV_DAY];
    for (int i = l.first; i <= l.last; ++i) {
        if (i > l.first)
            w.put("%c", i == 1 ? ' ' : ':');
        const long long x = static_cast<long long>(d.v[i]);
        if (!padded)
            w.put("%lld", x);
        else if (i == l.first)
            w.put("%0*lld", lead_width, x);
        else
            w.put("%02lld", x);
    }
}

int32_t dt_literal(const interval_dt* value, char* out, uint32_t qua, bool sign_inside)
{
    Writer w(out);
    const uint32_t word = word_of(value->interval_qua, qua);
    const uint32_t kind = iv_qua_kind(word);
    w.put("INTERVAL ");
    if (kind >= IV_DAY && kind <= IV_SECOND) {
        const DtFields d = dt_fields(value);
        if (sign_inside)
            w.put("'%s", d.negative ? "-" : "");
        else
            w.put("%s'", d.negative ? "-" : "");
        put_dt_numbers(w, d, kind, false, 0);
        if (has_seconds(kind))
            put_fraction(w, d.v[4], iv_qua_frac(word));
    }
    w.put("' ");
    put_type_tail(w, word);
    return 1;
}

int32_t ym_literal(const interval_ym* value, char* out, uint32_t qua, bool sign_inside)
{
    Writer w(out);
    const uint32_t word = word_of(value->interval_qua, qua);
    const uint32_t kind = iv_qua_kind(word);
    const bool negative = value->years < 0 || value->months < 0;
    const int64_t years = negative ? -static_cast<int64_t>(value->years) : value->years;
    const int64_t months = negative ? -static_cast<int64_t>(value->months) : value->months;
    w.put("INTERVAL ");
    const char* outside = negative && !sign_inside ? "-" : "";
    const char* inside = negative && sign_inside ? "-" : "";
    if (kind == IV_YEAR_TO_MONTH)
        w.put("%s'%s%lld-%lld' ", outside, inside, static_cast<long long>(years),
              static_cast<long long>(months));
    else if (kind == IV_YEAR || kind == IV_MONTH)
        w.put("%s'%s%lld' ", outside, inside,
              static_cast<long long>(kind == IV_YEAR ? years : months));
    else
        w.put("%s", outside);
    put_type_tail(w, word);
    return 1;
}

}  // namespace

extern "C" {

void interval_ntype_to_name(uint32_t qua, char* out) { name_of(qua, out); }

int32_t zq_interval_ym_to_char(const interval_ym* value, char* out, uint32_t qua)
{
    return ym_literal(value, out, qua, false);
}

int32_t zq_interval_ym_to_char_ora_fmt(const interval_ym* value, char* out, uint32_t qua)
{
    return ym_literal(value, out, qua, true);
}

int32_t zq_interval_dt_to_char(const interval_dt* value, char* out, uint32_t qua)
{
    return dt_literal(value, out, qua, false);
}

int32_t zq_interval_dt_to_char_ora_fmt(const interval_dt* value, char* out, uint32_t qua)
{
    return dt_literal(value, out, qua, true);
}

int32_t zq_interval_dt_to_char_oracle(const interval_dt* value, char* out, uint32_t qua)
{
    Writer w(out);
    const uint32_t word = word_of(value->interval_qua, qua);
    const uint32_t kind = iv_qua_kind(word);
    if (kind < IV_DAY || kind > IV_SECOND)
        return 1;
    const DtFields d = dt_fields(value);
    w.put("%c", d.negative ? '-' : '+');
    put_dt_numbers(w, d, kind, true, static_cast<int>(iv_qua_lead(word)));
    if (has_seconds(kind))
        put_fraction(w, d.v[4], iv_qua_frac(word));
    return 1;
}

}  // extern "C"
