/*
 * TO_CHAR of exact decimals. The body is written right to left into a
 * fixed work area from the value's digits, by the body kind of the model;
 * the assembly step then inserts and appends the dollar sign, currencies
 * and signs in a second bounded area, applies blank-if-zero and fill mode,
 * and copies the finished text to the caller.
 */
#include "scalar/num_fmt_print.h"

#include <cstring>
#include <initializer_list>

#include "common/err_catalog.h"
#include "scalar/num_fmt_digits.h"
#include "scalar/xdec_text.h"

namespace {

// Prints an exact decimal through a number format. The two entry points at the end compile the
// format in to_char_call, which hands the model to xdec_to_char_with_fmt_low; there the model's
// kind selects one body writer. The writers leave out the value's sign, which the assembly step
// takes from the caller's value. A number too large for its format becomes a row of '#' and still
// succeeds. Lack of room is remembered in Body::full() and Text::ok(), which are tested after the
// writing, so the steps between need not check each character.
constexpr int32_t kRomanWidth = 15;
constexpr int32_t kTmMaxPlain = 64;
constexpr int32_t kLocalField = 10;
constexpr int32_t kIsoField = 7;

/* The body, written from the right end of the work area. */
class Body {
public:
    // Once the area is used up further characters are dropped and full_ stays set, which the
    // caller of the body writers turns into a truncation error.
    void put(char c)
    {
        if (pos_ > 0)
            area_[--pos_] = c;
        else
            full_ = true;
    }
    void put_n(char c, int32_t n)
    {
        for (int32_t i = 0; i < n; ++i)
            put(c);
    }
    /* Every position written so far and one more become '#'. */
    void overflow()
    {
        // 1234 in the format 999 has written 234 by now, so the body becomes four '#'. That is
        // also the width of a number that fits, whose sign position is added during assembly.
        const int32_t n = length() + 1;
        pos_ = NUM_FMT_WORK_SIZE;
        put_n('#', n);
    }
    int32_t length() const { return NUM_FMT_WORK_SIZE - pos_; }
    const char* data() const { return area_ + pos_; }
    bool full() const { return full_; }

private:
    char area_[NUM_FMT_WORK_SIZE];
    int32_t pos_ = NUM_FMT_WORK_SIZE;
    bool full_ = false;
};

/* The text of the assembly step: the body plus the currency field, the
   signs and the terminator. */
class Text {
public:
    // The size stays at or below kCap - 1, so the finished text and its terminator take at most
    // kCap bytes.
    static constexpr int32_t kCap = XDEC_TO_CHAR_FMT_OUT_SIZE;

    bool assign(const char* s, int32_t n)
    {
        if (n >= kCap)
            return false;
        std::memcpy(buf_, s, static_cast<size_t>(n));
        n_ = n;
        return true;
    }
    // A failed insert leaves the text unchanged and clears ok_ for good. The assembly steps can
    // therefore ignore the answer and have ok() tested once at the end. assign() does not clear
    // ok_, so its answer must be checked.
    bool insert(int32_t at, const char* s, int32_t n)
    {
        if (n_ + n >= kCap || at < 0 || at > n_)
            return ok_ = false;
        std::memmove(buf_ + at + n, buf_ + at, static_cast<size_t>(n_ - at));
        std::memcpy(buf_ + at, s, static_cast<size_t>(n));
        n_ += n;
        return true;
    }
    bool insert_n(int32_t at, char c, int32_t n)
    {
        for (int32_t i = 0; i < n; ++i) {
            if (!insert(at, &c, 1))
                return false;
        }
        return true;
    }
    bool append(const char* s, int32_t n) { return insert(n_, s, n); }
    bool append_n(char c, int32_t n) { return insert_n(n_, c, n); }
    void erase(int32_t at, int32_t n)
    {
        std::memmove(buf_ + at, buf_ + at + n, static_cast<size_t>(n_ - at - n));
        n_ -= n;
    }
    char* data() { return buf_; }
    int32_t size() const { return n_; }
    bool ok() const { return ok_; }

private:
    char buf_[kCap];
    int32_t n_ = 0;
    bool ok_ = true;
};

/* The integer elements of the model in format order. */
struct IntElements {
    uint32_t flag[NUM_FMT_MAX_LEN];
    bool last_in_group[NUM_FMT_MAX_LEN];
    bool zero_left[NUM_FMT_MAX_LEN];
    int32_t n = 0;
};

// zero_left tells whether a '0' stands before the element, not counting the element itself: for
// 909 it is false, false, true. The printing walk goes right to left and could not know this
// otherwise.
void flatten(const num_fmt* m, IntElements* e)
{
    bool zero_seen = false;
    for (const num_fmt_grp* g = m->int_first; g != nullptr; g = g->next) {
        for (int32_t i = 0; i < g->count && e->n < NUM_FMT_MAX_LEN; ++i) {
            e->flag[e->n] = g->flags[i];
            e->last_in_group[e->n] = i == g->count - 1;
            e->zero_left[e->n] = zero_seen;
            zero_seen = zero_seen || g->flags[i] == NUM_FMT_ZERO;
            ++e->n;
        }
    }
}

bool is_separator(uint32_t flag)
{
    return flag == NUM_FMT_COMMA || flag == NUM_FMT_G;
}

int32_t frac_count(const num_fmt* m)
{
    return m->frac != nullptr ? m->frac->count : 0;
}

/* Integer positions of a common format (the '0', '9' and separator rules
   for non-zero and zero values). Answers whether digits were left over. */
bool xdec_to_char_integer(Body* body, const num_fmt* m, const IntElements& e, const NumDigits& d,
                          bool zero)
{
    // Digits are used up from the units leftwards. For 1234 in 99,999 this gives 4, 3, 2, the
    // comma because a digit remains, 1, and a blank. For 123 in 9,999 no digit remains at the
    // comma, so it prints as a blank.
    int32_t next = d.n_int - 1;
    bool written = false;
    const bool only_fm = m->prefix_flags == NUM_FMT_FM;
    for (int32_t i = e.n - 1; i >= 0; --i) {
        const uint32_t f = e.flag[i];
        const bool zl = e.zero_left[i];
        char c = ' ';
        if (!zero) {
            const bool remains = next >= 0;
            if (f == NUM_FMT_ZERO)
                c = remains ? d.digit[next--] : '0';
            else if (f == NUM_FMT_NINE)
                c = remains ? d.digit[next--] : (zl ? '0' : ' ');
            else
                c = remains || zl ? m->group_char : ' ';
        } else if (f == NUM_FMT_ZERO) {
            c = '0';
        } else if (f == NUM_FMT_NINE) {
            // Zero shows at most at the rightmost '9' unless a '0' stands further left. In 999 it
            // prints as two blanks and 0. In 9.9 the integer position stays blank, giving .0,
            // except when FM is the sole prefix flag, which gives 0.0.
            if (written) {
                c = zl ? '0' : ' ';
            } else if ((m->decimal_kind == NUM_FMT_SEP_NONE && m->kind == NUM_FMT_KIND_COMMON) ||
                       m->frac == nullptr || zl) {
                c = '0';
            } else if (m->decimal_kind != NUM_FMT_SEP_NONE) {
                c = only_fm && e.last_in_group[i] ? '0' : ' ';
            }
        } else {
            c = !written || zl ? m->group_char : ' ';
        }
        body->put(c);
        written = true;
    }
    return !zero && next >= 0;
}

/* Fraction fitted to F digits (xdec_to_char_trunc_or_fill), then the
   fraction, the decimal character and the integer part. *zero tells
   whether the value printed as zero. */
int32_t xdec_to_char_by_common_fmt(void* session, Body* body, const num_fmt* m, const xdec* x,
                                   bool* zero_out)
{
    const int32_t f = frac_count(m);
    NumDigits d;
    const int32_t rc = num_digits_fit(session, x, f, &d);
    if (rc != 0)
        return rc;
    // Zero is judged after rounding, so 0.004 with two fraction digits counts as zero for the
    // integer positions and for blank-if-zero.
    const bool zero = num_digits_is_zero(d);
    *zero_out = zero;
    for (int32_t i = f - 1; i >= 0; --i)
        body->put(d.digit[d.n_int + i]);
    if (m->kind == NUM_FMT_KIND_COMMON && m->decimal_kind != NUM_FMT_SEP_NONE)
        body->put(m->decimal_char);
    IntElements e;
    flatten(m, &e);
    // The overflow comes last because it replaces what is already written: 1234.5 in 99.9 has four
    // characters by then and turns into five '#'.
    if (xdec_to_char_integer(body, m, e, d, zero))
        body->overflow();
    return 0;
}

/* Exponent digits, its sign and the letter; answers whether it took two
   digits. */
bool put_exponent(Body* body, int32_t exponent)
{
    const int32_t mag = exponent < 0 ? -exponent : exponent;
    int32_t v = mag;
    int32_t n = 0;
    do {
        body->put(static_cast<char>('0' + v % 10));
        v /= 10;
        ++n;
    } while (v != 0);
    // At least two exponent digits are printed, so 5 gives E+05 and 120 gives E+120.
    if (n < 2) {
        body->put('0');
        n = 2;
    }
    body->put(exponent < 0 ? '-' : '+');
    body->put('E');
    return n == 2;
}

int32_t xdec_to_char_eeee_rule_fmt(void* session, Body* body, const num_fmt* m, const xdec* x)
{
    const int32_t f = frac_count(m);
    NumDigits d;
    const int32_t rc = num_digits_of(session, x, &d);
    if (rc != 0)
        return rc;
    char mant[NUM_FMT_MAX_LEN + 2];
    // Rounding can carry into a new digit: 9.96 with one fraction digit gives the mantissa 10 and
    // exponent 1, printed as 1.0E+01. The exponent must therefore come from this call and not from
    // the unrounded digits.
    int32_t exponent = num_digits_mantissa(d, f + 1, mant);
    const bool two = put_exponent(body, exponent);
    for (int32_t i = f; i >= 1; --i)
        body->put(mant[i]);
    if (m->kind == NUM_FMT_KIND_COMMON && (f > 0 || m->decimal_kind != NUM_FMT_SEP_NONE))
        body->put(m->decimal_char);
    IntElements e;
    flatten(m, &e);
    bool any_sep = false;
    for (int32_t i = 0; i < e.n; ++i)
        any_sep = any_sep || is_separator(e.flag[i]);
    if (e.n >= 2 && is_separator(e.flag[e.n - 2])) {
        body->put(m->group_char);
        body->put(mant[0]);
    } else {
        body->put(mant[0]);
        if (any_sep)
            body->put(' ');
    }
    // A three-digit exponent takes the place of this blank, which keeps the width the same for
    // both.
    if (two)
        body->put(' ');
    return 0;
}

/* Scientific form with every significant digit and no blanks. */
void put_tme(Body* body, const num_fmt* m, const NumDigits& d)
{
    char mant[NUM_DIGITS_MAX];
    const int32_t n = num_digits_significant(d, mant);
    const int32_t exponent = num_digits_exponent(d);
    put_exponent(body, exponent);
    for (int32_t i = n - 1; i >= 1; --i)
        body->put(mant[i]);
    // A single digit prints without the decimal character, so zero becomes 0E+00.
    if (n > 1)
        body->put(m->decimal_char);
    body->put(mant[0]);
}

int32_t xdec_to_char_by_tm_fmt(void* session, Body* body, const num_fmt* m, const xdec* x)
{
    NumDigits d;
    int32_t rc = num_digits_of(session, x, &d);
    if (rc != 0)
        return rc;
    const bool neg = x->sign == XDEC_SIGN_NEG;
    // Length of the plain form, counting the 0 printed before a pure fraction: 0.25 needs 1 + 1 +
    // 2 = 4 characters, and a minus one more. Above 64 the scientific form is used instead.
    const int32_t plain = (d.n_int > 0 ? d.n_int : 1) + (d.n_frac > 0 ? 1 + d.n_frac : 0) +
                          (neg ? 1 : 0);
    if ((m->prefix_flags & NUM_FMT_TME) != 0 || plain > kTmMaxPlain) {
        put_tme(body, m, d);
        return 0;
    }
    char text[kTmMaxPlain + 2];
    int32_t n = 0;
    rc = xdec_to_char2_with_nls(x, text, kTmMaxPlain, m->decimal_char, &n);
    if (rc != 0)
        return rc;
    /* The sign is the assembly step's. */
    const int32_t from = n > 0 && text[0] == '-' ? 1 : 0;
    for (int32_t i = n - 1; i >= from; --i)
        body->put(text[i]);
    return 0;
}

// The result is n + 1 characters wide in each case: 255 in XXXX gives three blanks and FF, and a
// negative or too long number gives five '#'. Leading zeros in the format pad with '0' instead,
// after the one blank in front.
int32_t xdec_to_char_by_x_fmt(Body* body, const num_fmt* m, const xdec* x)
{
    const int32_t zeros = m->lead_zero != nullptr ? m->lead_zero->count : 0;
    const int32_t n = zeros + (m->int_first != nullptr ? m->int_first->count : 0);
    char hex[NUM_DIGITS_MAX];
    int32_t h = 0;
    bool negative = false;
    const int32_t rc = num_digits_hex(x, m->x_upper != 0, hex, &h, &negative);
    if (rc != 0)
        return rc;
    if (negative || h > n) {
        body->put_n('#', n + 1);
        return 0;
    }
    for (int32_t i = h - 1; i >= 0; --i)
        body->put(hex[i]);
    body->put_n(zeros > 0 ? '0' : ' ', n - h);
    body->put(' ');
    return 0;
}

int32_t xdec_to_rnu_char(Body* body, const xdec* x, bool lower)
{
    static const char* const kM[] = {"", "M", "MM", "MMM"};
    static const char* const kC[] = {"", "C", "CC", "CCC", "CD", "D", "DC", "DCC", "DCCC", "CM"};
    static const char* const kX[] = {"", "X", "XX", "XXX", "XL", "L", "LX", "LXX", "LXXX", "XC"};
    static const char* const kI[] = {"", "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX"};
    int32_t v = 0;
    if (xdec_get_int(x, &v) != 0)
        return ZQERR_INVALID_NUMBER;
    // This range keeps the table indexes valid, and the longest numeral in it, 3888, has exactly
    // 15 letters. 1994 takes M, CM, XC and IV and is padded with eight blanks.
    if (v < 1 || v > 3999) {
        body->put_n('#', kRomanWidth);
        return 0;
    }
    char roman[kRomanWidth + 1];
    int32_t n = 0;
    for (const char* part : {kM[v / 1000], kC[v / 100 % 10], kX[v / 10 % 10], kI[v % 10]}) {
        for (; *part != '\0'; ++part)
            roman[n++] = lower ? static_cast<char>(*part - 'A' + 'a') : *part;
    }
    for (int32_t i = n - 1; i >= 0; --i)
        body->put(roman[i]);
    body->put_n(' ', kRomanWidth - n);
    return 0;
}

int32_t leading_blanks(Text& t)
{
    int32_t p = 0;
    while (p < t.size() && t.data()[p] == ' ')
        ++p;
    return p;
}

bool has_nonzero_digit(Text& t)
{
    for (int32_t i = 0; i < t.size(); ++i) {
        if (t.data()[i] >= '1' && t.data()[i] <= '9')
            return true;
    }
    return false;
}

/* The currency of the prefix: the symbol padded on the left to its field
   (only the blanks for a hexadecimal body). */
void xdec_to_char_prefix_postfix_c_l_flag(Text& t, const num_fmt* m, int32_t* p)
{
    const bool local = (m->prefix_flags & NUM_FMT_L) != 0;
    const char* sym = local ? m->l_currency : m->iso_currency;
    const auto len = static_cast<int32_t>(std::strlen(sym));
    const int32_t field = local ? kLocalField : kIsoField;
    const int32_t blanks = field > len ? field - len : 0;
    if (m->kind == NUM_FMT_KIND_X) {
        t.insert_n(*p, ' ', field);
        *p += field;
        return;
    }
    // Symbol first, then the blanks in front of it, both at the same position. *p ends on the
    // symbol, so a sign inserted later touches it. A three-letter ISO symbol gets four blanks; one
    // longer than its field gets none.
    t.insert(*p, sym, len);
    t.insert_n(*p, ' ', blanks);
    *p += blanks;
}

/* blank: the blank form of the blank-if-zero rule. */
void xdec_to_char_prefix_sign_flag(Text& t, const num_fmt* m, bool neg, bool blank, int32_t* p)
{
    if (m->kind == NUM_FMT_KIND_X || m->kind == NUM_FMT_KIND_RN_UPPER ||
        m->kind == NUM_FMT_KIND_RN_LOWER)
        return;
    if ((m->prefix_flags & NUM_FMT_S) != 0) {
        t.insert(*p, blank ? " " : neg ? "-" : "+", 1);
        return;
    }
    if ((m->postfix_flags & (NUM_FMT_S | NUM_FMT_MI | NUM_FMT_PR)) != 0)
        return;
    // Without a sign element a minus goes directly before the number and a positive value gets a
    // blank there, so -12 and 12 in 999 are both four wide. The TM kind reserves no such blank.
    if (neg && !blank) {
        t.insert(*p, "-", 1);
    } else if (m->kind != NUM_FMT_KIND_TM) {
        t.insert(*p, " ", 1);
        ++*p;
    }
}

void postfix_currency(Text& t, const num_fmt* m, int32_t p)
{
    const bool iso = (m->postfix_flags & NUM_FMT_C) != 0;
    if (!iso && (m->postfix_flags & NUM_FMT_L) == 0)
        return;
    const char* sym = iso ? m->iso_currency : m->l_currency;
    const auto len = static_cast<int32_t>(std::strlen(sym));
    const int32_t field = iso ? kIsoField : kLocalField;
    int32_t at = t.size();
    // With an exponent the symbol goes before its letter, the same order the text check of
    // TO_NUMBER expects. A blanked text has no 'E', and the symbol then goes to the end.
    if ((m->postfix_flags & NUM_FMT_EEEE) != 0) {
        for (int32_t i = 0; i < t.size(); ++i) {
            if (t.data()[i] == 'E') {
                at = i;
                break;
            }
        }
    }
    t.insert(at, sym, len);
    // The blanks go in after the symbol because inserting them first, further left, would shift
    // the position held in at.
    t.insert_n(p, ' ', field > len ? field - len : 0);
}

void xdec_to_char_postfix_sign_flag(Text& t, const num_fmt* m, bool neg, bool blank, int32_t p)
{
    if ((m->postfix_flags & NUM_FMT_MI) != 0) {
        t.append(neg && !blank ? "-" : " ", 1);
    } else if ((m->postfix_flags & NUM_FMT_S) != 0) {
        t.append(blank ? " " : neg ? "-" : "+", 1);
    } else if ((m->postfix_flags & NUM_FMT_PR) != 0) {
        const bool bracket = neg && !blank;
        t.insert(p, bracket ? "<" : " ", 1);
        t.append(bracket ? ">" : " ", 1);
    }
}

void xdec_to_char_fm_trunc_blank_and_end_zero(Text& t, const num_fmt* m)
{
    const int32_t lead = leading_blanks(t);
    t.erase(0, lead);
    int32_t end = t.size();
    while (end > 0 && t.data()[end - 1] == ' ')
        --end;
    t.erase(end, t.size() - end);
    if (m->kind != NUM_FMT_KIND_COMMON || (m->postfix_flags & NUM_FMT_EEEE) != 0 ||
        m->frac == nullptr || t.size() == 0 || t.data()[t.size() - 1] != '0' ||
        std::memchr(t.data(), m->decimal_char, static_cast<size_t>(t.size())) == nullptr)
        return;
    // Only zeros at '9' positions of the fraction are dropped: 1.50 in FM9.99 becomes 1.5, while
    // 5.00 in FM9.09 keeps the zero asked for by '0' and becomes 5.0. The count stops at the
    // decimal character, which stays, so 2.00 in FM9.99 becomes 2. with the point.
    int32_t nines = 0;
    int32_t pos = t.size() - 1;
    for (int32_t i = m->frac->count - 1; i >= 0 && pos >= 0 && t.data()[pos] == '0'; --i, --pos) {
        if (m->frac->flags[i] == NUM_FMT_NINE)
            ++nines;
    }
    t.erase(t.size() - nines, nines);
}

int32_t xdec_to_char_process_prefix_postfix(Text& t, const num_fmt* m, uint8_t sign,
                                            bool zero)
{
    const uint32_t pre = m->prefix_flags;
    const uint32_t both = pre | m->postfix_flags;
    // An overflowed body gets no sign, symbol or fill mode; it is just widened with '#' by the
    // room the dollar sign or currency would take.
    if (t.size() > 0 && t.data()[t.size() - 1] == '#') {
        if ((pre & NUM_FMT_DOLLAR) != 0)
            t.append_n('#', 1);
        else if ((both & NUM_FMT_C) != 0)
            t.append_n('#', kIsoField);
        else if ((both & NUM_FMT_L) != 0)
            t.append_n('#', kLocalField);
        return t.ok() ? 0 : ZQERR_STR_TRUNCATED;
    }
    const bool neg = sign == XDEC_SIGN_NEG;
    // p is where symbols and signs go in, at the first character that is not blank. Inserting '$'
    // leaves p on it, so the later sign lands in front: -12 in $999 becomes a blank and -$12.
    int32_t p = leading_blanks(t);
    if ((pre & NUM_FMT_DOLLAR) != 0) {
        if (m->kind == NUM_FMT_KIND_X) {
            t.insert(p, " ", 1);
            ++p;
        } else {
            t.insert(p, "$", 1);
        }
    }
    if ((pre & (NUM_FMT_L | NUM_FMT_C)) != 0)
        xdec_to_char_prefix_postfix_c_l_flag(t, m, &p);
    const bool blank = (pre & NUM_FMT_B) != 0 && m->kind != NUM_FMT_KIND_X &&
                       (zero || !has_nonzero_digit(t));
    // Blanking keeps the length reached so far and covers a dollar sign or prefix currency already
    // inserted. p moves to the end, and the sign steps then add blanks only.
    if (blank) {
        std::memset(t.data(), ' ', static_cast<size_t>(t.size()));
        p = t.size();
    }
    xdec_to_char_prefix_sign_flag(t, m, neg, blank, &p);
    postfix_currency(t, m, p);
    xdec_to_char_postfix_sign_flag(t, m, neg, blank, p);
    // Fill mode runs last so that it also strips the blanks added by the sign and currency steps.
    if ((pre & NUM_FMT_FM) != 0)
        xdec_to_char_fm_trunc_blank_and_end_zero(t, m);
    return t.ok() ? 0 : ZQERR_STR_TRUNCATED;
}

int32_t to_char_call(void* session, const xdec* value, char* text, const char* format,
                     uint32_t format_length, const char* nls, uint32_t nls_length, bool with_nls,
                     const char* characters)
{
    if (value == nullptr || text == nullptr)
        return ZQERR_INVALID_NUMBER;
    mem_heap* heap = nullptr;
    num_fmt* model = nullptr;
    num_fmt_ctx* ctx = nullptr;
    int32_t rc = num_fmt_compile_for_call(session, format, format_length, nls, nls_length,
                                          with_nls ? 1 : 0, 1, characters, &heap, &model, &ctx,
                                          nullptr);
    if (rc == 0)
        rc = xdec_to_char_with_fmt_low(session, value, text, model, ctx);
    // Reached after success and failure alike, and only once the model is no longer used.
    num_fmt_heap_free(heap);
    return rc;
}

}  // namespace

extern "C" {

// Returns the error code without pushing it on the error stack; the two entry points below do that
// under their own names. text is not touched unless the whole conversion succeeds.
int32_t xdec_to_char_with_fmt_low(void* session, const xdec* value, char* text,
                                  const num_fmt* model, const num_fmt_ctx* ctx)
{
    (void)ctx;
    if (value == nullptr || text == nullptr || model == nullptr)
        return ZQERR_INVALID_NUMBER_FORMAT;
    /* The steps work on a copy; the caller's value stays as it is. */
    xdec x;
    std::memcpy(&x, value, sizeof x);
    Body body;
    // The common body writer replaces this by its answer after rounding. The other kinds keep the
    // test of the value itself.
    bool zero = x.sign == XDEC_SIGN_ZERO;
    int32_t rc = 0;
    switch (model->kind) {
    case NUM_FMT_KIND_COMMON:
    case NUM_FMT_KIND_V:
        if ((model->postfix_flags & NUM_FMT_EEEE) != 0)
            rc = xdec_to_char_eeee_rule_fmt(session, &body, model, &x);
        else
            rc = xdec_to_char_by_common_fmt(session, &body, model, &x, &zero);
        break;
    case NUM_FMT_KIND_TM:
        rc = xdec_to_char_by_tm_fmt(session, &body, model, &x);
        break;
    case NUM_FMT_KIND_X:
        rc = xdec_to_char_by_x_fmt(&body, model, &x);
        break;
    case NUM_FMT_KIND_RN_UPPER:
    case NUM_FMT_KIND_RN_LOWER:
        rc = xdec_to_rnu_char(&body, &x, model->kind == NUM_FMT_KIND_RN_LOWER);
        break;
    default:
        rc = ZQERR_INVALID_NUMBER_FORMAT;
        break;
    }
    if (rc == 0 && body.full())
        rc = ZQERR_STR_TRUNCATED;
    if (rc != 0)
        return rc;
    Text t;
    if (!t.assign(body.data(), body.length()))
        return ZQERR_STR_TRUNCATED;
    rc = xdec_to_char_process_prefix_postfix(t, model, value->sign, zero);
    if (rc != 0)
        return rc;
    std::memcpy(text, t.data(), static_cast<size_t>(t.size()));
    text[t.size()] = '\0';
    return 0;
}

int32_t xdec_to_char_with_fmt(void* session, const xdec* value, char* text, const char* format,
                              uint32_t format_length, const char* characters)
{
    const int32_t rc = to_char_call(session, value, text, format, format_length, nullptr, 0,
                                    false, characters);
    if (rc != 0)
        zqerr_stk_push_failure(session, rc, "xdec_to_char_with_fmt");
    return rc;
}

int32_t xdec_to_char_with_nls(void* session, const xdec* value, char* text, const char* format,
                              uint32_t format_length, const char* nls, uint32_t nls_length,
                              const char* characters)
{
    // The flag is true even when nls_length is 0, so the compile step is told that this is a call
    // with an NLS argument.
    const int32_t rc = to_char_call(session, value, text, format, format_length, nls,
                                    nls_length, true, characters);
    if (rc != 0)
        zqerr_stk_push_failure(session, rc, "xdec_to_char_with_nls");
    return rc;
}

}  // extern "C"
