/*
 * The text check of TO_NUMBER: walks the number text once, trying at each
 * position a sign, the dollar sign, a currency, a digit, the group and
 * decimal characters and the exponent, in that order; records which
 * elements the text holds; then checks them against the format (elements,
 * integer groups, digit counts) and leaves the plain number text.
 */
#include "common/err_catalog.h"
#include "scalar/num_fmt_parse.h"

#include <cstring>
#include <initializer_list>

#include "scalar/calc_var.h"
#include "scalar/scalar_local.h"

namespace {

using ziz_scalar::upper_ascii;

// Reduces the text of a TO_NUMBER call to a bare number string in the caller's buffer. The entry
// point at the end builds one TextCheck per call; its run() repeats step() until the text is used
// up, then matches what was collected against the model. The element rules share members: sign_,
// pre_ and post_ record elements, number_ collects the characters to output, and trace_ keeps the
// integer digits with their group characters. digits_met_ divides the walk: the number's sign, the
// dollar sign and prefix currencies are taken before it is set, trailing currencies and exponents
// after.
constexpr int32_t kModeOracle = 2;
constexpr int32_t kModePg = 7;

enum SignState : int32_t { kNegative = 1, kPositive = 0, kNoSign = 2 };

bool same_chars_ncs(const char* a, const char* b, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        if (upper_ascii(a[i]) != upper_ascii(b[i]))
            return false;
    }
    return true;
}

bool is_separator_group(const num_fmt_grp* g)
{
    return g->count == 1 && (g->flags[0] == NUM_FMT_COMMA || g->flags[0] == NUM_FMT_G);
}

// Good for one run: the walk changes end_, the flags and the counters, and nothing resets them.
// Text and model are borrowed and must stay in place meanwhile.
class TextCheck {
public:
    TextCheck(void* session, const char* text, int32_t length, const num_fmt* m, char group)
        : text_(text), end_(length), m_(m), group_(group),
          hex_(m->kind == NUM_FMT_KIND_X), mode_(calc_var_get_compatible_mode(session))
    {
    }

    /* The plain number text into out (room for NUM_FMT_PARSE_NUMBER_MAX
       + 2); answers 0 or -6128. */
    int32_t run(char* out, uint32_t* out_length)
    {
        int32_t i = 0;
        while (i < end_ && text_[i] == ' ')
            ++i;
        if (i == end_)
            return ZQERR_INVALID_NUMBER;
        while (i < end_) {
            int32_t rc = step(&i);
            if (rc != 0)
                return rc;
            // A step keeps at most one character, so the count is at most 41 here, which is the
            // size of number_, and the walk stops before one goes unstored.
            if (n_number_ > NUM_FMT_PARSE_NUMBER_MAX)
                return ZQERR_INVALID_NUMBER;
        }
        int32_t rc = char_to_dec_check_prefix_postfix();
        if (rc == 0 && !hex_) {
            rc = char_to_dec_check_common_body_group();
            if (rc == 0)
                rc = char_to_dec_check_common_body_len();
        } else if (rc == 0) {
            rc = char_to_dec_x_body_check();
        }
        if (rc != 0)
            return rc;
        uint32_t n = 0;
        // The longest result is a minus, 40 characters and the terminator, 42 bytes in all. A plus
        // is dropped.
        if (sign_ == kNegative)
            out[n++] = '-';
        std::memcpy(out + n, number_, static_cast<size_t>(n_number_));
        n += static_cast<uint32_t>(n_number_);
        out[n] = '\0';
        *out_length = n;
        return 0;
    }

private:
    bool before_digits() const { return !digits_met_; }

    /* One position: the first rule that applies consumes its characters. */
    int32_t step(int32_t* i)
    {
        int32_t rc = 0;
        if (char_to_dec_is_nls_sign(i, &rc) || rc != 0)
            return rc;
        if (char_to_dec_is_nls_dollar(i, &rc) || rc != 0)
            return rc;
        if (char_to_dec_is_nls_c_l_currency(i, &rc) || rc != 0)
            return rc;
        const char c = text_[*i];
        if (char_to_dec_is_digit(c))
            return digit(i);
        if (c == group_)
            return group(i);
        if (c == m_->decimal_char)
            return decimal(i);
        if (char_to_dec_is_nls_eeee_sign(i))
            return 0;
        return ZQERR_INVALID_NUMBER;
    }

    /* Elements join the text's flags; in Oracle mode each passes the
       format's combination tables, refused as a number. */
    int32_t char_to_dec_string_prefix_parse(uint32_t flag)
    {
        if (mode_ == kModeOracle && num_to_char_prefix_fmt_restrict_check(flag, pre_) != 0)
            return ZQERR_INVALID_NUMBER;
        pre_ |= flag;
        return 0;
    }

    int32_t char_to_dec_string_postfix_parse(uint32_t flag)
    {
        // Trailing signs skip the tables. They are recorded before the digits are walked, so post_
        // already holds them when a currency or exponent further left is reached.
        const bool sign = flag == NUM_FMT_S || flag == NUM_FMT_MI || flag == NUM_FMT_PR;
        if (mode_ == kModeOracle && !sign &&
            (num_to_char_postfix_fmt_prefix_restrict_check(flag, pre_) != 0 ||
             num_to_char_postfix_fmt_postfix_restrict_check(flag, post_) != 0))
            return ZQERR_INVALID_NUMBER;
        post_ |= flag;
        return 0;
    }

    // Takes the number's sign once, ahead of the other prefix elements: a nonzero pre_ turns the
    // rule off, as does a hexadecimal format. Closing characters are handled from here too, by
    // looking at the last one and shortening end_.
    bool char_to_dec_is_nls_sign(int32_t* i, int32_t* rc)
    {
        if (!before_digits() || hex_ || sign_ != kNoSign || pre_ != 0)
            return false;
        const char first = text_[*i];
        const char last = text_[end_ - 1];
        if (first == '<' && last == '>' && end_ - 1 > *i) {
            if ((m_->postfix_flags & NUM_FMT_PR) == 0)
                return false;
            sign_ = kNegative;
            *rc = char_to_dec_string_postfix_parse(NUM_FMT_PR);
            ++*i;
            --end_;
            return true;
        }
        if (first == '+' || first == '-') {
            sign_ = first == '-' ? kNegative : kPositive;
            *rc = char_to_dec_string_prefix_parse(NUM_FMT_S);
            ++*i;
            return true;
        }
        // For 12- and a format with a trailing MI, the first step sees the last '-', sets
        // kNegative and cuts end_ from 3 to 2 without moving i. The next step starts at the same
        // position, and sign_ keeps this rule from applying twice.
        if ((last == '+' || last == '-') && end_ - 1 > *i) {
            uint32_t flag = 0;
            if ((m_->postfix_flags & NUM_FMT_S) != 0)
                flag = NUM_FMT_S;
            else if ((m_->postfix_flags & NUM_FMT_MI) != 0)
                flag = NUM_FMT_MI;
            if (flag == 0)
                return false;
            sign_ = last == '+' ? kPositive : kNegative;
            *rc = char_to_dec_string_postfix_parse(flag);
            --end_;
            return true;
        }
        return false;
    }

    bool char_to_dec_is_nls_dollar(int32_t* i, int32_t* rc)
    {
        if (!before_digits() || text_[*i] != '$' || (m_->prefix_flags & NUM_FMT_DOLLAR) == 0 ||
            (pre_ & NUM_FMT_DOLLAR) != 0)
            return false;
        *rc = char_to_dec_string_prefix_parse(NUM_FMT_DOLLAR);
        ++*i;
        return true;
    }

    // A symbol of length zero does not match, so a format that asks for it is refused later
    // because its flag was not recorded.
    bool matches(int32_t at, const char* symbol, int32_t n) const
    {
        return n > 0 && at + n <= end_ && same_chars_ncs(text_ + at, symbol, n);
    }

    /* After a trailing local symbol nothing of the number may follow, up
       to the end or an exponent letter. */
    bool char_to_dec_check_l_tail(int32_t after, const char* symbol, int32_t n) const
    {
        for (int32_t j = after; j < end_; ++j) {
            const char c = text_[j];
            if (c == 'E' || c == 'e')
                break;
            if ((c >= '0' && c <= '9') || c == group_ || c == m_->decimal_char ||
                matches(j, symbol, n))
                return false;
        }
        return true;
    }

    // Before the digits the local symbol is tried first, and the ISO one if the format has no
    // prefix L or it was already taken. A false answer leaves *i alone, so the later rules of
    // step() see the same character.
    bool char_to_dec_is_nls_c_l_currency(int32_t* i, int32_t* rc)
    {
        const char* local = m_->l_currency;
        const char* iso = m_->iso_currency;
        const auto n_local = static_cast<int32_t>(std::strlen(local));
        const auto n_iso = static_cast<int32_t>(std::strlen(iso));
        if (before_digits()) {
            if ((m_->prefix_flags & NUM_FMT_L) != 0 && (pre_ & NUM_FMT_L) == 0) {
                if (!matches(*i, local, n_local))
                    return false;
                *rc = char_to_dec_string_prefix_parse(NUM_FMT_L);
                *i += n_local;
                return true;
            }
            if ((m_->prefix_flags & NUM_FMT_C) != 0 && (pre_ & NUM_FMT_C) == 0) {
                if (!matches(*i, iso, n_iso))
                    return false;
                *rc = char_to_dec_string_prefix_parse(NUM_FMT_C);
                *i += n_iso;
                return true;
            }
            return false;
        }
        if (hex_ || exponent_at_ >= 0 || tail_currency_)
            return false;
        if ((m_->postfix_flags & NUM_FMT_L) != 0) {
            if (!matches(*i, local, n_local) ||
                !char_to_dec_check_l_tail(*i + n_local, local, n_local))
                return false;
            *rc = char_to_dec_string_postfix_parse(NUM_FMT_L);
            *i += n_local;
        } else if ((m_->postfix_flags & NUM_FMT_C) != 0) {
            if (!matches(*i, iso, n_iso))
                return false;
            *rc = char_to_dec_string_postfix_parse(NUM_FMT_C);
            *i += n_iso;
        } else {
            return false;
        }
        // From here digit(), group() and decimal() refuse their characters, except for the digits
        // of an exponent.
        tail_currency_ = true;
        return true;
    }

    bool char_to_dec_is_digit(char c) const
    {
        if (c >= '0' && c <= '9')
            return true;
        return hex_ && ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'));
    }

    void keep(char c)
    {
        if (n_number_ <= NUM_FMT_PARSE_NUMBER_MAX)
            number_[n_number_] = c;
        ++n_number_;
    }

    void trace(char c)
    {
        if (n_trace_ < NUM_FMT_PARSE_WORK)
            trace_[n_trace_++] = c;
    }

    int32_t digit(int32_t* i)
    {
        const char c = text_[(*i)++];
        // Exponent digits bypass these checks: they may follow a trailing currency and do not
        // belong to the integer trace.
        if (!hex_ && exponent_at_ < 0) {
            if (tail_currency_)
                return ZQERR_INVALID_NUMBER;
            if (decimal_at_ < 0)
                trace(c);
        }
        digits_met_ = true;
        keep(c);
        return 0;
    }

    // A group character is traced for the group check but not kept, so it does not reach the plain
    // text. It ends the prefix part as a digit does. In hexadecimal texts it is simply dropped.
    int32_t group(int32_t* i)
    {
        if (decimal_at_ >= 0 || tail_currency_ || (!hex_ && exponent_at_ >= 0))
            return ZQERR_INVALID_NUMBER;
        if (!hex_)
            trace(text_[*i]);
        digits_met_ = true;
        ++*i;
        return 0;
    }

    int32_t decimal(int32_t* i)
    {
        if (hex_ || decimal_at_ >= 0 || tail_currency_)
            return ZQERR_INVALID_NUMBER;
        // The index equals the number of characters kept before it, which the length check reads
        // as the integer digit count.
        decimal_at_ = n_number_;
        digits_met_ = true;
        keep(text_[(*i)++]);
        return 0;
    }

    // Takes the exponent letter once and one sign after it. When the combination tables refuse the
    // letter the answer is false, and step() ends in its invalid number error.
    bool char_to_dec_is_nls_eeee_sign(int32_t* i)
    {
        if (before_digits() || hex_ || (m_->postfix_flags & NUM_FMT_EEEE) == 0)
            return false;
        const char c = text_[*i];
        if ((c == 'E' || c == 'e') && exponent_at_ < 0) {
            if (char_to_dec_string_postfix_parse(NUM_FMT_EEEE) != 0)
                return false;
            exponent_at_ = n_number_;
        } else if ((c == '+' || c == '-') && exponent_at_ >= 0 && !exponent_sign_) {
            exponent_sign_ = true;
        } else {
            return false;
        }
        keep(c);
        ++*i;
        return true;
    }

    int32_t char_to_dec_check_prefix_postfix() const
    {
        const uint32_t fpre = m_->prefix_flags;
        const uint32_t fpost = m_->postfix_flags;
        if (((fpre & NUM_FMT_DOLLAR) != 0 && (pre_ & NUM_FMT_DOLLAR) == 0) ||
            ((fpost & NUM_FMT_EEEE) != 0 && (post_ & NUM_FMT_EEEE) == 0))
            return ZQERR_INVALID_NUMBER;
        for (uint32_t money : {NUM_FMT_L, NUM_FMT_C}) {
            if (((fpre & money) != 0 && (pre_ & money) == 0) ||
                ((fpost & money) != 0 && (post_ & money) == 0))
                return ZQERR_INVALID_NUMBER;
        }
        // This mode adds sign rules: a leading sign is refused when the format has MI or PR, and a
        // trailing S in the format must have been found in the text.
        if (mode_ == kModeOracle) {
            if ((pre_ & NUM_FMT_S) != 0 && (fpost & (NUM_FMT_MI | NUM_FMT_PR)) != 0)
                return ZQERR_INVALID_NUMBER;
            if ((fpost & NUM_FMT_S) != 0 && (post_ & NUM_FMT_S) == 0)
                return ZQERR_INVALID_NUMBER;
        }
        return 0;
    }

    /* Whether a '0' element stands among the first `left` positions of g
       or in any group before it. */
    static bool zero_required(const num_fmt_grp* g, int32_t left)
    {
        for (int32_t k = 0; k < left && k < g->count; ++k) {
            if (g->flags[k] == NUM_FMT_ZERO)
                return true;
        }
        for (const num_fmt_grp* p = g->prev; p != nullptr; p = p->prev) {
            for (int32_t k = 0; k < p->count; ++k) {
                if (p->flags[k] == NUM_FMT_ZERO)
                    return true;
            }
        }
        return false;
    }

    // Walks the traced integer part and the format's integer groups together from the right; left
    // counts the free positions of the current group. For 1,234 in 9,999 the digits 4, 3 and 2 use
    // up the group 999, the comma steps over the separator group, and 1 fills the remaining
    // position.
    int32_t char_to_dec_check_common_body_group() const
    {
        if (n_trace_ == 0)
            return 0;
        const bool pg = mode_ == kModePg;
        const num_fmt_grp* g = m_->int_last;
        int32_t left = g != nullptr ? g->count : 0;
        auto move_back = [&]() {
            g = g->prev;
            left = g != nullptr ? g->count : 0;
        };
        for (int32_t j = n_trace_ - 1; j >= 0; --j) {
            if (trace_[j] != group_) {
                // Here the text may leave out group characters: a digit skips separator groups, so
                // 1234 reads with 9,999.
                if (pg) {
                    while (g != nullptr && (is_separator_group(g) || left == 0))
                        move_back();
                }
                if (g == nullptr || is_separator_group(g) || left == 0)
                    return ZQERR_INVALID_NUMBER;
                --left;
                if (left == 0 && g->prev != nullptr) {
                    // Outside kModePg a full group must be followed on its left by a group
                    // character, so 1234 is refused for 9,999.
                    if (!pg && j > 0 && trace_[j - 1] != group_)
                        return ZQERR_INVALID_NUMBER;
                    move_back();
                }
            } else if (g != nullptr && is_separator_group(g)) {
                move_back();
            }
        }
        // Positions left free are fine for '9' but not for '0': 12 in 0999 leaves two positions
        // free, the first of them '0', and is refused.
        if (!pg && g != nullptr && left > 0 && zero_required(g, left))
            return ZQERR_INVALID_NUMBER;
        return 0;
    }

    // For 12.34 in 99.9, decimal_at_ is 2 and stop is 5, so 5 - 2 - 1 gives two fraction digits
    // against room for one, and the text is refused. With an exponent, stop is the index of its
    // letter.
    int32_t char_to_dec_check_common_body_len() const
    {
        const int32_t stop = exponent_at_ >= 0 ? exponent_at_ : n_number_;
        const int32_t int_digits = decimal_at_ >= 0 ? decimal_at_ : stop;
        if (decimal_at_ >= 0) {
            const int32_t frac_digits = stop - decimal_at_ - 1;
            const int32_t frac_room = m_->frac != nullptr ? m_->frac->count : 0;
            if (frac_digits > frac_room)
                return ZQERR_INVALID_NUMBER;
        }
        // Separator groups add to this sum too, although number_ holds no group characters; the
        // group check has already matched digits to positions.
        int32_t int_room = 0;
        for (const num_fmt_grp* g = m_->int_first; g != nullptr; g = g->next)
            int_room += g->count;
        return int_digits > int_room ? ZQERR_INVALID_NUMBER : 0;
    }

    // Leading zeros in the format make the width exact: one zero and three X positions need four
    // digits. Without them fewer digits pass.
    int32_t char_to_dec_x_body_check() const
    {
        const int32_t zeros = m_->lead_zero != nullptr ? m_->lead_zero->count : 0;
        const int32_t xs = m_->int_first != nullptr ? m_->int_first->count : 0;
        if (zeros > 0)
            return n_number_ == zeros + xs ? 0 : ZQERR_INVALID_NUMBER;
        return n_number_ <= xs ? 0 : ZQERR_INVALID_NUMBER;
    }

    const char* text_;
    int32_t end_;
    const num_fmt* m_;
    char group_;
    bool hex_;
    int32_t mode_;
    uint32_t pre_ = 0;
    uint32_t post_ = 0;
    int32_t sign_ = kNoSign;
    char number_[NUM_FMT_PARSE_NUMBER_MAX + 1];
    int32_t n_number_ = 0;
    char trace_[NUM_FMT_PARSE_WORK];
    int32_t n_trace_ = 0;
    int32_t decimal_at_ = -1;
    int32_t exponent_at_ = -1;
    bool digits_met_ = false;
    bool tail_currency_ = false;
    bool exponent_sign_ = false;
};

}  // namespace

// Rewrites the text in place. The result is built apart and copied back last, so on an error both
// text and length keep their values. The input is read by length and needs no terminator.
extern "C" int32_t char_to_dec_process_prefix_postfix(void* session, char* text,
                                                      uint32_t* length, const num_fmt* model,
                                                      char group_char)
{
    if (text == nullptr || length == nullptr || model == nullptr ||
        *length > NUM_FMT_PARSE_TEXT_MAX)
        return ZQERR_INVALID_NUMBER;
    char plain[NUM_FMT_PARSE_NUMBER_MAX + 2];
    uint32_t n = 0;
    const int32_t rc = TextCheck(session, text, static_cast<int32_t>(*length), model, group_char)
                           .run(plain, &n);
    if (rc != 0)
        return rc;
    std::memcpy(text, plain, n + 1);
    *length = n;
    return 0;
}
