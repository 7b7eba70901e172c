/*
 * Interval text parsing: the field readers, the bodies of both families by
 * the grammar of their kind, the frame and qualifier of a whole literal, and
 * the entry points of the value converters, which report a failure on the
 * session's error stack.
 */
#include "scalar/interval_parse.h"

#include <cstring>

#include "base/text_util.h"
#include "common/err_catalog.h"
#include "scalar/scalar_local.h"

namespace {

using ziz_scalar::is_digit;
using ziz_scalar::kBlank;

// Upper limit on the digits that separate_one_from_dtstr accumulates; further digits are skipped,
// not rejected.
constexpr int32_t kKeepDigits = 100;
constexpr int32_t kFractionDigits = 6;
// Besides being the default, this value is how precision_fits recognises a leading precision, so
// it must stay different from kDefaultFrac.
constexpr int32_t kDefaultLead = 9;
constexpr int32_t kDefaultFrac = 6;
constexpr const char* kIntervalParseFile = "interval_parse.cpp";

int32_t skip_spaces(const char* text, int32_t i)
{
    // Stops at the terminating NUL too, so the returned index can always be read.
    while (text[i] == kBlank)
        ++i;
    return i;
}

/* Units of a day-time body and the character that ends each field. */
enum BodyUnit { kDay, kHour, kMinute, kSecond };
// These three tables are indexed by BodyUnit. The dot after the seconds doubles as the start of
// the fraction.
constexpr char kSeparator[4] = {' ', ':', ':', '.'};
// The entry for days is a filler: a day can only be a leading field, and that is checked against
// the leading precision instead.
constexpr int32_t kUnitMax[4] = {0, 23, 59, 59};
constexpr int32_t kUnitErr[4] = {0, IV_ERR_HOUR, IV_ERR_MINUTE, IV_ERR_SECOND};

struct DtSpan {
    // Both ends are inclusive; a kind with a single field has first equal to last.
    BodyUnit first;
    BodyUnit last;
};

// Indexed by kind minus IV_DAY, so the order must follow the IV_ numbers: IV_HOUR_TO_SECOND is 9,
// giving entry 6, hour to second.
constexpr DtSpan kDtSpan[] = {
    {kDay, kDay},       {kDay, kHour},      {kDay, kMinute},  {kDay, kSecond},
    {kHour, kHour},     {kHour, kMinute},   {kHour, kSecond}, {kMinute, kMinute},
    {kMinute, kSecond}, {kSecond, kSecond},
};

/* Reads one field at text + *pos and steps past its separator. */
bool next_field(const char* text, int32_t* pos, char separator, int32_t* value, bool* at_sep)
{
    // at_sep is true only if the field ended at its own separator, not at a blank or the end of
    // the text. read_dt_body uses this to tell whether a fraction follows.
    const int32_t n = separate_one_from_dtstr(text + *pos, value, separator);
    if (n < 0)
        return false;
    *pos += n;
    *at_sep = text[*pos] == separator && separator != '\0';
    // Never moves past the NUL, so reading on at the end gives empty fields of value 0. A DAY TO
    // SECOND body of "5" therefore means 5 days with hours, minutes and seconds zero.
    if (text[*pos] != '\0')
        ++*pos;
    return true;
}

/* The body of a day-time kind, all fields positive; the sign comes after. */
int32_t read_dt_body(const char* text, int32_t kind, uint32_t qua, interval_dt* v)
{
    // The index is in range because read_body has refused kinds above 12 and calls this reader
    // only for its own family.
    const DtSpan span = kDtSpan[kind - IV_DAY];
    const int32_t lead_max = iv_max_lead_of(iv_qua_lead(qua));
    // Fields outside the span of the kind keep these zeros.
    int32_t fields[4] = {0, 0, 0, 0};
    int32_t pos = 0;
    bool at_sep = false;
    for (int32_t u = span.first; u <= span.last; ++u) {
        int32_t value = 0;
        if (!next_field(text, &pos, kSeparator[u], &value, &at_sep))
            return IV_ERR_INVALID;
        // The leading field is bounded by its precision, not by its unit, so an HOUR value may
        // exceed 23. In "1 25:00:00" the 25 is not leading and gives IV_ERR_HOUR.
        if (u == span.first) {
            if (value > lead_max)
                return IV_ERR_INVALID;
        } else if (value > kUnitMax[u]) {
            return kUnitErr[u];
        }
        fields[u] = value;
    }
    v->days = fields[kDay];
    v->hours = fields[kHour];
    v->minutes = fields[kMinute];
    v->seconds = fields[kSecond];
    v->fraction = 0;
    // A fraction is read only when the seconds were ended by a dot; otherwise it stays 0 and no
    // rounding takes place.
    if (span.last != kSecond || !at_sep)
        return 0;
    int32_t round_digit = 0;
    const int32_t digits = separate_fraction_from_dtstr(text + pos, &v->fraction, '\0', &round_digit);
    if (digits < 0)
        return IV_ERR_INVALID;
    // Rounding to the fraction precision can carry into the seconds and beyond, so it gets all
    // fields and the leading limit. It runs while the fields are still positive; read_body applies
    // the sign afterwards.
    return zq_interval_round(&v->days, &v->hours, &v->minutes, &v->seconds, &v->fraction, digits,
                             round_digit, static_cast<int32_t>(iv_qua_frac(qua)), lead_max, kind);
}

int32_t read_ym_body(const char* text, int32_t kind, uint32_t qua, interval_ym* v)
{
    // The leading precision limits whichever field comes first, which is years for YEAR and YEAR
    // TO MONTH and months for MONTH.
    const int32_t lead_max = iv_max_lead_of(iv_qua_lead(qua));
    int32_t pos = 0;
    bool at_sep = false;
    int32_t lead = 0;
    if (!next_field(text, &pos, '-', &lead, &at_sep))
        return IV_ERR_INVALID;
    if (lead > lead_max)
        return IV_ERR_INVALID;
    // The single leading number goes to the field its kind names. A lone MONTH value may exceed
    // 11, as only the leading precision bounds it.
    v->years = kind == IV_MONTH ? 0 : lead;
    v->months = kind == IV_MONTH ? lead : 0;
    if (kind != IV_YEAR_TO_MONTH)
        return 0;
    int32_t months = 0;
    // Text that ended after the years yields 0 months here, so "2" as YEAR TO MONTH is 2 years and
    // 0 months.
    if (!next_field(text, &pos, '\0', &months, &at_sep))
        return IV_ERR_INVALID;
    if (months > 11)
        return IV_ERR_MONTH;
    v->months = months;
    return 0;
}

void apply_sign(interval_dt* v, int32_t sign)
{
    // The fields are non-negative at this point, so multiplying by -1 cannot overflow.
    v->days *= sign;
    v->hours *= sign;
    v->minutes *= sign;
    v->seconds *= sign;
    v->fraction *= sign;
}

void apply_sign(interval_ym* v, int32_t sign)
{
    v->years *= sign;
    v->months *= sign;
}

/* Common frame of both families: signs, then the body of the kind; every
   field gets the sign, which multiplies into the one handed in. Kinds of
   the other family give zero fields. */
template <typename Value, typename Reader>
int32_t read_body(const char* text, uint32_t qua, Value* out, int32_t* sign, bool own_family,
                  Reader reader)
{
    const int32_t kind = static_cast<int32_t>(iv_qua_kind(qua));
    if (text == nullptr || kind >= IV_KIND_COUNT)
        return IV_ERR_INVALID;
    // Starting from the caller's sign lets the signs outside and inside the quotes combine: -'-5'
    // starts at -1, is flipped by optok and ends as +5.
    int32_t s = sign != nullptr ? *sign : 1;
    Value v{};
    v.interval_qua = qua;
    // For the other family the text is not read at all; the result is a zero value carrying qua,
    // with return code 0.
    if (own_family) {
        const int32_t n = optok(text, &s);
        // Signs and blanks with nothing behind them are an error, although an empty field later in
        // the body counts as 0.
        if (text[n] == '\0')
            return IV_ERR_INVALID;
        const int32_t rc = reader(text + n, kind, qua, &v);
        if (rc != 0)
            return rc;
        apply_sign(&v, s);
    }
    // Sign and value are stored only once the body has been read successfully, so an error leaves
    // both as the caller had them.
    if (sign != nullptr)
        *sign = s;
    *out = v;
    return 0;
}

/* A precision of one or two numbers between "(" and ")": blanks around
   each number, nothing else. */
bool read_number(const char* from, const char* to, int32_t* value)
{
    while (from < to && *from == kBlank)
        ++from;
    int32_t n = 0;
    int32_t digits = 0;
    while (from < to && is_digit(*from)) {
        // Accumulation stops once n reaches 1000, which prevents overflow on long digit runs and
        // still leaves a value above the maxima of 9 and 6 used here.
        if (n < 1000)
            n = n * 10 + (*from - '0');
        ++from;
        ++digits;
    }
    while (from < to && *from == kBlank)
        ++from;
    // Rejects empty parentheses as well as any character left over before the closing end.
    if (digits == 0 || from != to)
        return false;
    *value = n;
    return true;
}

bool precision_fits(int32_t value, int32_t dflt, int32_t maximum)
{
    // Zero is refused for a leading precision only, so SECOND(0) fails while SECOND(2,0) is
    // accepted.
    return value <= maximum && !(value == 0 && dflt == kDefaultLead);
}

/* Qualifier words of both families on the upper-case copy. */
struct Qualifier {
    const char* word;
    int32_t kind;
};

bool at_end(const char* text) { return text[skip_spaces(text, 0)] == '\0'; }

/* "TO <last field>" after a leading field: the kinds it can end in. */
bool read_to(const char* text, const Qualifier* choices, int32_t count, int32_t* kind,
             const char** rest)
{
    const char* after_to = nullptr;
    // TO must be a word of its own. If it or the field after it does not match, kind keeps the
    // value the caller put there.
    if (zq_process_sub_cast_string(text, "TO", &after_to) == 0)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        if (zq_process_sub_cast_string(after_to, choices[i].word, rest) != 0) {
            *kind = choices[i].kind;
            return true;
        }
    }
    return false;
}

bool read_dt_qualifier(void* ctx, const char* text, uint32_t* qua, mem_heap* heap)
{
    static constexpr Qualifier kDayTo[] = {
        {"HOUR", IV_DAY_TO_HOUR}, {"MINUTE", IV_DAY_TO_MINUTE}, {"SECOND", IV_DAY_TO_SECOND}};
    static constexpr Qualifier kHourTo[] = {{"MINUTE", IV_HOUR_TO_MINUTE},
                                            {"SECOND", IV_HOUR_TO_SECOND}};
    static constexpr Qualifier kMinuteTo[] = {{"SECOND", IV_MINUTE_TO_SECOND}};
    struct Lead {
        const char* word;
        int32_t kind;
        const Qualifier* to;
        int32_t n_to;
    };
    static constexpr Lead kLeads[] = {{"DAY", IV_DAY, kDayTo, 3},
                                      {"HOUR", IV_HOUR, kHourTo, 2},
                                      {"MINUTE", IV_MINUTE, kMinuteTo, 1}};
    const char* rest = nullptr;
    int32_t lead = kDefaultLead;
    int32_t frac = kDefaultFrac;
    int32_t kind = -1;
    // SECOND is tried apart from the other leading words because its parentheses can hold two
    // numbers, the leading and the fraction precision: SECOND(4,3) gives the word 0xC43.
    if (zq_process_sub_cast_string(text, "SECOND", &rest) != 0) {
        if (zq_process_precison_second_cast_string(ctx, rest, &rest, &lead, kDefaultLead,
                                                   kDefaultLead, &frac, kDefaultFrac,
                                                   kDefaultFrac, heap) == 0)
            return false;
        kind = IV_SECOND;
    } else {
        for (const Lead& l : kLeads) {
            if (zq_process_sub_cast_string(text, l.word, &rest) == 0)
                continue;
            if (zq_process_precison_cast_string(ctx, rest, &rest, &lead, kDefaultLead,
                                                kDefaultLead, heap) == 0)
                return false;
            kind = l.kind;
            // With nothing after the leading word and its precision, the single-field kind stands.
            // Otherwise the remainder must be a TO part allowed for that word.
            if (!at_end(rest)) {
                if (!read_to(rest, l.to, l.n_to, &kind, &rest))
                    return false;
                // Only a closing SECOND takes a fraction precision; the other kinds keep the
                // default of 6. DAY(3) TO SECOND(2) gives 0x632 and a plain DAY gives 0x396.
                if (kind == IV_DAY_TO_SECOND || kind == IV_HOUR_TO_SECOND ||
                    kind == IV_MINUTE_TO_SECOND) {
                    if (zq_process_precison_cast_string(ctx, rest, &rest, &frac, kDefaultFrac,
                                                        kDefaultFrac, heap) == 0)
                        return false;
                }
            }
            break;
        }
    }
    // Fails when no leading word matched and also when anything but blanks follows the qualifier.
    if (kind < 0 || !at_end(rest))
        return false;
    *qua = iv_qua_make(static_cast<uint32_t>(kind), static_cast<uint32_t>(lead),
                       static_cast<uint32_t>(frac));
    return true;
}

bool read_ym_qualifier(void* ctx, const char* text, uint32_t* qua, mem_heap* heap)
{
    const char* rest = nullptr;
    int32_t lead = kDefaultLead;
    int32_t kind;
    // YEAR(4) TO MONTH, for example, gives kind 1 and leading precision 4, hence the word 0x146.
    if (zq_process_sub_cast_string(text, "YEAR", &rest) != 0) {
        kind = IV_YEAR;
        if (zq_process_precison_cast_string(ctx, rest, &rest, &lead, kDefaultLead, kDefaultLead,
                                            heap) == 0)
            return false;
        if (!at_end(rest)) {
            static constexpr Qualifier kYearTo[] = {{"MONTH", IV_YEAR_TO_MONTH}};
            if (!read_to(rest, kYearTo, 1, &kind, &rest))
                return false;
        }
    } else if (zq_process_sub_cast_string(text, "MONTH", &rest) != 0) {
        kind = IV_MONTH;
        if (zq_process_precison_cast_string(ctx, rest, &rest, &lead, kDefaultLead, kDefaultLead,
                                            heap) == 0)
            return false;
    } else {
        return false;
    }
    if (!at_end(rest))
        return false;
    /* The year-month kinds keep the default fraction digit in their word. */
    *qua = iv_qua_make(static_cast<uint32_t>(kind), static_cast<uint32_t>(lead), kDefaultFrac);
    return true;
}

// Joins the steps for one family: split the frame, read the qualifier behind the quotes, then read
// the body under that qualifier. It returns 1 for success and 0 for failure, the reverse of the
// body readers, which return 0 for success.
template <typename Value, typename QualifierReader, typename BodyReader>
int32_t cast_family_string(void* ctx, const char* text, uint32_t* qua, Value* out, mem_heap* heap,
                           QualifierReader read_qualifier, BodyReader read_body_of)
{
    char *copy = nullptr, *body = nullptr, *rest = nullptr, *end = nullptr;
    int32_t sign = 1;
    // The sign found before the opening quote is passed on to the body reader. The copy and the
    // body live on heap, whose owner releases them.
    if (zq_interval_cast_str_low(ctx, text, &copy, &body, &rest, &end, &sign, heap) != 1)
        return 0;
    uint32_t word = 0;
    if (!read_qualifier(ctx, rest, &word, heap))
        return 0;
    // Read into a local so that qua and out change together and only on success.
    Value v{};
    if (read_body_of(body, word, &v, &sign) != 0)
        return 0;
    *qua = word;
    *out = v;
    return 1;
}

/* A whole literal of one family, cast with rounding to the target word;
   the output is written only on success. */
template <typename Value, typename LiteralReader, typename Cast>
int32_t cast_literal(void* ctx, const char* text, uint32_t qua, Value* out, mem_heap* heap,
                     LiteralReader read_literal, Cast cast)
{
    uint32_t word = 0;
    Value literal{}, result{};
    if (read_literal(ctx, text, &word, &literal, heap) != 1)
        return 0;
    // The target word must be set before the cast, which takes it from its output. The literal
    // keeps its own qualifier, so a value written in one kind can be converted into another of the
    // same family.
    result.interval_qua = qua;
    if (cast(&result, &literal, 1) != 0)
        return 0;
    *out = result;
    return 1;
}

// This pair of overloads lets interval_from_text select the family by the type of out; the null
// pointer tells zq_interval_cast_string which one is not wanted.
int32_t cast_literal_to(void* ctx, const char* text, uint32_t qua, interval_ym* out)
{
    return zq_interval_cast_string(ctx, text, qua, out, nullptr);
}

int32_t cast_literal_to(void* ctx, const char* text, uint32_t qua, interval_dt* out)
{
    return zq_interval_cast_string(ctx, text, qua, nullptr, out);
}

/* A whole literal when the text is one, else a bare body of the word's
   kind; a failure goes on the session's error stack under name. */
template <typename Value, typename BodyReader>
int32_t interval_from_text(void* ctx, const char* text, Value* out, uint32_t qua, const char* name,
                           BodyReader read_body_of)
{
    // A failed literal is not reported by itself, since the text may be a bare body such as
    // "12-3". The code returned and pushed is the one from the second attempt.
    if (cast_literal_to(ctx, text, qua, out) == 1)
        return 0;
    const int32_t rc = read_body_of(text, out, qua);
    if (rc != 0)
        zqerr_stk_push(static_cast<zqerr_sess*>(ctx), rc, name, ZQERR_TYPE_ZQ);
    return rc;
}

}  // namespace

extern "C" {

int32_t optok(const char* text, int32_t* sign)
{
    int32_t i = 0;
    // Signs and blanks may be mixed and repeated, each minus flipping the sign: "- -5" leaves it
    // unchanged and returns 3, the index of the digit.
    for (; text[i] == '-' || text[i] == '+' || text[i] == kBlank; ++i) {
        if (text[i] == '-')
            *sign = -*sign;
    }
    return i;
}

int32_t separate_one_from_dtstr(const char* text, int32_t* value, char separator)
{
    int32_t i = skip_spaces(text, 0);
    int64_t n = 0;
    int32_t kept = 0;
    for (; is_digit(text[i]); ++i) {
        // Stops adding once n has passed INT32_MAX, so n stays far inside 64 bits while the loop
        // still steps over the remaining digits. The value is then clamped to INT32_MAX.
        if (kept < kKeepDigits && n <= INT32_MAX) {
            n = n * 10 + (text[i] - '0');
            ++kept;
        }
    }
    *value = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
    // Also reached when no digit was found, so an empty field is accepted with value 0.
    if (text[i] == separator || text[i] == '\0')
        return i;
    if (text[i] != kBlank)
        return -1;
    // Blanks may precede the separator or replace it. For "5 :30" with ':' the result is 2, the
    // colon; for "5  30" it is 2, the last blank, so that the caller's single step lands on the 3.
    const int32_t last_blank = skip_spaces(text, i) - 1;
    const char next = text[last_blank + 1];
    if (next == separator || next == '\0')
        return last_blank + 1;
    return last_blank;
}

int32_t separate_fraction_from_dtstr(const char* text, int32_t* value, char separator,
                                     int32_t* round_digit)
{
    int32_t digits = 0;
    int32_t n = 0;
    *round_digit = 0;
    // Blanks between digits are skipped and another non-digit gives -1. Reading ends after six
    // digits, and text behind the next character is not examined.
    for (int32_t i = 0; text[i] != '\0' && text[i] != separator; ++i) {
        if (text[i] == kBlank)
            continue;
        if (!is_digit(text[i]))
            return -1;
        n = n * 10 + (text[i] - '0');
        if (++digits == kFractionDigits) {
            // Looking one character ahead stays within the text because the current one is a digit
            // and not the NUL. "1234567" gives 123456 with round digit 7.
            if (is_digit(text[i + 1]))
                *round_digit = text[i + 1] - '0';
            break;
        }
    }
    // Scales to microseconds: "25" becomes 250000, while the return value stays 2, the number of
    // digits actually read.
    for (int32_t k = digits; k < kFractionDigits; ++k)
        n *= 10;
    *value = n;
    return digits;
}

int32_t zq_get_ym_from_str(const char* text, uint32_t qua, interval_ym* out, int32_t* sign)
{
    // A day-time kind passes through here as a zero value without an error; zq_ym_from_char_ex is
    // the entry that refuses it.
    const int32_t kind = static_cast<int32_t>(iv_qua_kind(qua));
    return read_body(text, qua, out, sign, kind <= IV_MONTH, read_ym_body);
}

int32_t zq_ym_from_char_ex(const char* text, interval_ym* out, uint32_t qua)
{
    if (iv_qua_kind(qua) > IV_MONTH)
        return IV_ERR_INVALID;
    // A local sign, as this entry has none from outside and its caller does not need the final
    // one.
    int32_t sign = 1;
    return zq_get_ym_from_str(text, qua, out, &sign);
}

int32_t zq_get_dt_from_str(const char* text, uint32_t qua, interval_dt* out, int32_t* sign)
{
    const int32_t kind = static_cast<int32_t>(iv_qua_kind(qua));
    return read_body(text, qua, out, sign, kind >= IV_DAY, read_dt_body);
}

int32_t zq_dt_from_char_ex(const char* text, interval_dt* out, uint32_t qua)
{
    // Both ends are checked before parsing, because zq_get_dt_from_str would accept a year-month
    // kind and return zero fields for it.
    const uint32_t kind = iv_qua_kind(qua);
    if (kind < IV_DAY || kind > IV_SECOND)
        return IV_ERR_INVALID;
    int32_t sign = 1;
    return zq_get_dt_from_str(text, qua, out, &sign);
}

int32_t zq_interval_cast_str_low(void* ctx, const char* text, char** copy, char** body,
                                 char** rest, char** end, int32_t* sign, mem_heap* heap)
{
    (void)ctx;
    if (text == nullptr || heap == nullptr)
        return 0;
    const size_t length = std::strlen(text);
    // The allocator takes a 32-bit size, so the length plus its NUL must fit in one.
    if (length >= UINT32_MAX)
        return 0;
    char* c = static_cast<char*>(
        mem_heap_alloc_low(nullptr, heap, static_cast<uint32_t>(length + 1), 0, kIntervalParseFile, __LINE__));
    if (c == nullptr)
        return 0;
    // Works on a copy because the text is changed to upper case and trimmed, while the caller's
    // string is const.
    std::memcpy(c, text, length + 1);
    zq_strupr(c);
    size_t n = length;
    while (n > 0 && c[n - 1] == kBlank)
        c[--n] = '\0';
    if (n <= 1)
        return 0;
    int32_t i = skip_spaces(c, 0);
    if (std::strncmp(c + i, "INTERVAL", 8) != 0)
        return 0;
    i += 8;
    // A sign directly after the word is refused; it needs a blank first, as in INTERVAL -'5' DAY.
    // The optok call below then takes blanks and signs together.
    if (c[i] != kBlank && c[i] != '\'')
        return 0;
    int32_t s = 1;
    i += optok(c + i, &s);
    if (c[i] != '\'')
        return 0;
    const char* open = c + i + 1;
    // The first quote after the opening one ends the body; doubled quotes have no special meaning.
    const char* close = std::strchr(open, '\'');
    if (close == nullptr)
        return 0;
    const uint32_t body_length = static_cast<uint32_t>(close - open);
    // The body gets its own terminated buffer so that its readers stop at the closing quote, while
    // the qualifier is still read from the copy.
    char* b = static_cast<char*>(mem_heap_alloc_low(nullptr, heap, body_length + 1, 0, kIntervalParseFile,
                                                    __LINE__));
    if (b == nullptr)
        return 0;
    std::memcpy(b, open, body_length);
    b[body_length] = '\0';
    char* after = c + (close - c) + 1;
    after += skip_spaces(after, 0);
    *copy = c;
    *body = b;
    *rest = after;
    *end = c + n;
    *sign = s;
    // The outputs are already set here, yet a literal with nothing behind its closing quote still
    // counts as a failure, since the qualifier is required.
    return *after != '\0' ? 1 : 0;
}

int32_t zq_process_sub_cast_string(const char* text, const char* keyword, const char** rest)
{
    const int32_t i = skip_spaces(text, 0);
    const size_t n = std::strlen(keyword);
    if (n == 0 || std::strncmp(text + i, keyword, n) != 0)
        return 0;
    const char last = keyword[n - 1];
    const char next = text[i + n];
    // A keyword must end at a blank, quote, opening parenthesis or the end of text, so DAY matches
    // in "DAY(3)" but MONTH does not in "MONTHS". Keywords that end in such a character themselves
    // need no delimiter after them.
    const bool self_ending = last == kBlank || last == '\'' || last == '(' || last == ')';
    if (!self_ending && next != '\0' && next != kBlank && next != '\'' && next != '(')
        return 0;
    *rest = text + i + n;
    return 1;
}

int32_t zq_process_precison_cast_string(void* ctx, const char* text, const char** rest,
                                        int32_t* precision, int32_t dflt, int32_t maximum,
                                        mem_heap* heap)
{
    (void)ctx;
    (void)heap;
    // Parentheses are optional: without them the default applies and rest stays at text, so the
    // next reader sees the same words. For "(4) TO MONTH" the result is 4 and rest points at " TO
    // MONTH".
    const int32_t i = skip_spaces(text, 0);
    if (text[i] != '(') {
        /* A ")" with no "(" before it is malformed; anything else belongs to
           the words that follow. */
        if (text[i] == ')')
            return 0;
        *precision = dflt;
        *rest = text;
        return 1;
    }
    const char* close = std::strchr(text + i, ')');
    int32_t value = 0;
    // The outputs are assigned only after the number has been read and checked, so a failure
    // leaves them as they were.
    if (close == nullptr || !read_number(text + i + 1, close, &value) ||
        !precision_fits(value, dflt, maximum))
        return 0;
    *precision = value;
    *rest = close + 1;
    return 1;
}

int32_t zq_process_precison_second_cast_string(void* ctx, const char* text, const char** rest,
                                               int32_t* leading, int32_t leading_default,
                                               int32_t leading_max, int32_t* fraction,
                                               int32_t fraction_default, int32_t fraction_max,
                                               mem_heap* heap)
{
    const int32_t i = skip_spaces(text, 0);
    const char* close = text[i] == '(' ? std::strchr(text + i, ')') : nullptr;
    const char* comma = close != nullptr ? std::strchr(text + i, ',') : nullptr;
    // A comma counts only inside the parentheses. Without one the text holds at most a leading
    // precision: "(3)" gives leading 3 and the default fraction, and no parentheses give both
    // defaults.
    if (comma == nullptr || comma > close) {
        if (zq_process_precison_cast_string(ctx, text, rest, leading, leading_default,
                                            leading_max, heap) == 0)
            return 0;
        *fraction = fraction_default;
        return 1;
    }
    // Both numbers go through locals so that a bad second number does not leave the first one
    // stored.
    int32_t lead = 0, frac = 0;
    if (!read_number(text + i + 1, comma, &lead) || !read_number(comma + 1, close, &frac) ||
        !precision_fits(lead, leading_default, leading_max) ||
        !precision_fits(frac, fraction_default, fraction_max))
        return 0;
    *leading = lead;
    *fraction = frac;
    *rest = close + 1;
    return 1;
}

int32_t zq_interval_cast_ym_string(void* ctx, const char* text, uint32_t* qua, interval_ym* out,
                                   mem_heap* heap)
{
    return cast_family_string(ctx, text, qua, out, heap, read_ym_qualifier, zq_get_ym_from_str);
}

int32_t zq_interval_cast_dt_string(void* ctx, const char* text, uint32_t* qua, interval_dt* out,
                                   mem_heap* heap)
{
    return cast_family_string(ctx, text, qua, out, heap, read_dt_qualifier, zq_get_dt_from_str);
}

int32_t zq_interval_cast_string(void* ctx, const char* text, uint32_t qua, interval_ym* ym,
                                interval_dt* dt)
{
    // One of the two outputs must be given; if both are, only ym is filled.
    if (ym == nullptr && dt == nullptr)
        return 0;
    // A heap for this call alone holds the copies made while splitting the literal. The result is
    // a plain record without pointers into it, so it can be freed before returning on success and
    // failure alike.
    mem_heap* heap =
        mem_heap_create_low(nullptr, nullptr, nullptr, IV_CAST_HEAP_SIZE, nullptr, kIntervalParseFile, __LINE__, 0);
    if (heap == nullptr)
        return 0;
    const int32_t ok = ym != nullptr
                           ? cast_literal(ctx, text, qua, ym, heap, zq_interval_cast_ym_string,
                                          cast_interval_ym)
                           : cast_literal(ctx, text, qua, dt, heap, zq_interval_cast_dt_string,
                                          cast_interval_dt);
    mem_heap_free(nullptr, heap);
    return ok;
}

int32_t zq_interval_ym_from_char(void* ctx, const char* text, interval_ym* out, uint32_t qua)
{
    // ctx is used as the session for the error stack, on which a failure appears under this
    // function's name.
    return interval_from_text(ctx, text, out, qua, "zq_interval_ym_from_char", zq_ym_from_char_ex);
}

int32_t zq_interval_dt_from_char(void* ctx, const char* text, interval_dt* out, uint32_t qua)
{
    return interval_from_text(ctx, text, out, qua, "zq_interval_dt_from_char", zq_dt_from_char_ex);
}

}  // extern "C"
