/*
 * Interval text printing: values are printed as stored, so a value that is
 * not normalised shows its fields as they are. Fields are negated in 64-bit
 * arithmetic so that the most negative 32-bit field prints its magnitude.
 */
#include "scalar/interval_print.h"

#include <cstddef>


namespace {

constexpr size_t kKeywordLength = 9; /* "INTERVAL " */

/* Appends text and numbers, never past IV_TEXT_SIZE bytes; always
   terminated. Numbers are written by hand: the printers run once per
   fetched value. */
class Writer {
public:
    explicit Writer(char* out) : out_(out) { out_[0] = '\0'; }

    void put(const char* text)
    {
        while (*text != '\0' && used_ < IV_TEXT_SIZE - 1)
            out_[used_++] = *text++;
        out_[used_] = '\0';
    }

    void put(char c)
    {
        const char text[2] = {c, '\0'};
        put(text);
    }

    /* A number with at least width digits (leading zeros) and a "-" before
       a negative one. */
    void put(int64_t value, int width = 0)
    {
        char digits[24];
        int n = 0;
        uint64_t mag = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        do {
            digits[n++] = static_cast<char>('0' + mag % 10);
            mag /= 10;
        } while (mag != 0 && n < 20);
        char text[48];
        int t = 0;
        if (value < 0)
            text[t++] = '-';
        for (int pad = n; pad < width && t < 40; ++pad)
            text[t++] = '0';
        while (n > 0)
            text[t++] = digits[--n];
        text[t] = '\0';
        put(text);
    }

private:
    char* out_;
    size_t used_ = 0;
};

/* A type name is head, p, middle and, for the kinds with a fraction
   precision, f and tail. */
struct Name {
    const char* head;
    const char* middle;
    const char* tail;
};

constexpr Name kNames[IV_KIND_COUNT] = {
    {"INTERVAL YEAR(", ")", nullptr},
    {"INTERVAL YEAR(", ") TO MONTH", nullptr},
    {"INTERVAL MONTH(", ")", nullptr},
    {"INTERVAL DAY(", ")", nullptr},
    {"INTERVAL DAY(", ") TO HOUR", nullptr},
    {"INTERVAL DAY(", ") TO MINUTE", nullptr},
    {"INTERVAL DAY(", ") TO SECOND(", ")"},
    {"INTERVAL HOUR(", ")", nullptr},
    {"INTERVAL HOUR(", ") TO MINUTE", nullptr},
    {"INTERVAL HOUR(", ") TO SECOND(", ")"},
    {"INTERVAL MINUTE(", ")", nullptr},
    {"INTERVAL MINUTE(", ") TO SECOND(", ")"},
    {"INTERVAL SECOND(", ", ", ")"},
};

/* The type name, from its skip-th character on; nothing for a kind above 12. */
void put_type_name(Writer& w, uint32_t qua, size_t skip)
{
    const uint32_t kind = iv_qua_kind(qua);
    if (kind >= IV_KIND_COUNT)
        return;
    const Name& n = kNames[kind];
    w.put(n.head + skip);
    w.put(static_cast<int64_t>(iv_qua_lead(qua)));
    w.put(n.middle);
    if (n.tail != nullptr) {
        w.put(static_cast<int64_t>(iv_qua_frac(qua)));
        w.put(n.tail);
    }
}

/* The type name without its keyword. */
void put_type_tail(Writer& w, uint32_t qua) { put_type_name(w, qua, kKeywordLength); }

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
    char digits[IV_TEXT_SIZE];
    Writer six(digits);
    six.put(fraction, 6);
    digits[f > 6 ? 6 : f] = '\0';
    w.put('.');
    w.put(digits);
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
            w.put(i == 1 ? ' ' : ':');
        if (!padded)
            w.put(d.v[i]);
        else
            w.put(d.v[i], i == l.first ? lead_width : 2);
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
        if (d.negative && !sign_inside)
            w.put('-');
        w.put('\'');
        if (d.negative && sign_inside)
            w.put('-');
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
    if (negative && !sign_inside)
        w.put('-');
    if (kind <= IV_MONTH) {
        w.put('\'');
        if (negative && sign_inside)
            w.put('-');
        if (kind == IV_YEAR_TO_MONTH) {
            w.put(years);
            w.put('-');
            w.put(months);
        } else {
            w.put(kind == IV_YEAR ? years : months);
        }
        w.put("' ");
    }
    put_type_tail(w, word);
    return 1;
}

}  // namespace

extern "C" {

void interval_ntype_to_name(uint32_t qua, char* out)
{
    Writer w(out);
    put_type_name(w, qua, 0);
}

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
    w.put(d.negative ? '-' : '+');
    put_dt_numbers(w, d, kind, true, static_cast<int>(iv_qua_lead(word)));
    if (has_seconds(kind))
        put_fraction(w, d.v[4], iv_qua_frac(word));
    return 1;
}

}  // extern "C"
