/*
 * Number format models: the element table, the compile state machine with
 * its combination checks, and the NLS parameter text. The printer
 * (num_fmt_print) and the reader (num_fmt_parse) work from the compiled
 * num_fmt; nothing here outlives the caller's region heap.
 */
#include "scalar/num_fmt.h"

#include <array>
#include <cstring>
#include <string_view>

#include "common/err_catalog.h"
#include "os/mem_heap.h"
#include "scalar/mb_case.h"
#include "scalar/scalar_local.h"
#include "scalar/xdec.h"

namespace {

using ziz_scalar::upper_ascii;

// One row of the element table: the spelling in capitals, the flag that stands for it in the
// model, and the class that tells Compiler in which part of a format it may occur.
struct Element {
    std::string_view name;
    uint32_t flag;
    int32_t cls;
};

// No name here begins with another whole name. The compiler takes an element as soon as the
// gathered characters equal a name, so a new name that started with an existing one could never be
// reached: 'S' would be taken before 'SX' was complete.
constexpr std::array<Element, 20> kElements{{
    {"0", NUM_FMT_ZERO, NUM_FMT_CLASS_BODY},
    {"9", NUM_FMT_NINE, NUM_FMT_CLASS_BODY},
    {"X", NUM_FMT_X, NUM_FMT_CLASS_BODY},
    {"V", NUM_FMT_V, NUM_FMT_CLASS_BODY},
    {",", NUM_FMT_COMMA, NUM_FMT_CLASS_BODY},
    {".", NUM_FMT_POINT, NUM_FMT_CLASS_BODY},
    {"G", NUM_FMT_G, NUM_FMT_CLASS_BODY},
    {"D", NUM_FMT_D, NUM_FMT_CLASS_BODY},
    {"FM", NUM_FMT_FM, NUM_FMT_CLASS_PREFIX},
    {"$", NUM_FMT_DOLLAR, NUM_FMT_CLASS_BOTH},
    {"B", NUM_FMT_B, NUM_FMT_CLASS_BOTH},
    {"S", NUM_FMT_S, NUM_FMT_CLASS_BOTH},
    {"TM9", NUM_FMT_TM9, NUM_FMT_CLASS_PREFIX},
    {"TME", NUM_FMT_TME, NUM_FMT_CLASS_PREFIX},
    {"EEEE", NUM_FMT_EEEE, NUM_FMT_CLASS_POSTFIX},
    {"MI", NUM_FMT_MI, NUM_FMT_CLASS_POSTFIX},
    {"PR", NUM_FMT_PR, NUM_FMT_CLASS_POSTFIX},
    {"RN", NUM_FMT_RN_UPPER, NUM_FMT_CLASS_PREFIX},
    {"C", NUM_FMT_C, NUM_FMT_CLASS_BOTH},
    {"L", NUM_FMT_L, NUM_FMT_CLASS_BOTH},
}};

// Whole words must agree, with letter case ignored. Sizes are compared first, so a half-gathered
// token such as 'TM' does not match 'TM9', and the loop cannot index past the end of b.
bool same_word_ncs(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (upper_ascii(a[i]) != upper_ascii(b[i]))
            return false;
    }
    return true;
}

/* What a prefix element may not follow in the prefix flags. */
uint32_t prefix_forbidden(uint32_t flag)
{
    // At most one currency mark is allowed, so the three marks exclude one another and share one
    // mask.
    constexpr uint32_t kMoney = NUM_FMT_DOLLAR | NUM_FMT_C | NUM_FMT_L;
    switch (flag) {
    case NUM_FMT_DOLLAR:
    case NUM_FMT_C:
    case NUM_FMT_L:
        return kMoney;
    case NUM_FMT_B:
        return NUM_FMT_B;
    case NUM_FMT_S:
        // The rules depend on order. '$S9' fails because S finds the dollar flag already set,
        // while 'S$9' passes because the dollar mask does not hold S.
        return kMoney | NUM_FMT_B | NUM_FMT_S;
    case NUM_FMT_TM9:
    case NUM_FMT_TME:
        return kMoney | NUM_FMT_B;
    case NUM_FMT_FM:
        return kMoney | NUM_FMT_B | NUM_FMT_TM9 | NUM_FMT_TME;
    default:
        // Roman-numeral flags land here with no mask, since prefix() tests them itself against a
        // stricter list.
        return 0;
    }
}

/* What a postfix element may not meet in the prefix flags. */
uint32_t postfix_prefix_forbidden(uint32_t flag)
{
    // A mark given in front cannot be given again behind: '$99C' has two currency marks and
    // 'S99MI' two signs, and both are refused.
    switch (flag) {
    case NUM_FMT_L:
    case NUM_FMT_C:
    case NUM_FMT_DOLLAR:
        return NUM_FMT_DOLLAR | NUM_FMT_C | NUM_FMT_L;
    case NUM_FMT_S:
    case NUM_FMT_PR:
    case NUM_FMT_MI:
        return NUM_FMT_S;
    case NUM_FMT_B:
        return NUM_FMT_B;
    default:
        return 0;
    }
}

/* What a postfix element may not meet in the postfix flags. */
uint32_t postfix_postfix_forbidden(uint32_t flag)
{
    constexpr uint32_t kSigns = NUM_FMT_S | NUM_FMT_MI | NUM_FMT_PR;
    switch (flag) {
    case NUM_FMT_EEEE:
        // Signs must come after the exponent: '9EEEEMI' passes, because the sign mask does not
        // hold EEEE, while '9MIEEEE' is refused here.
        return kSigns | NUM_FMT_EEEE;
    case NUM_FMT_S:
    case NUM_FMT_PR:
    case NUM_FMT_MI:
        return kSigns;
    case NUM_FMT_C:
    case NUM_FMT_L:
    case NUM_FMT_DOLLAR:
        // A currency mark must stand before any trailing sign or exponent, so '99CMI' is accepted
        // and '99MIC' is not.
        return kSigns | NUM_FMT_DOLLAR | NUM_FMT_EEEE | NUM_FMT_C | NUM_FMT_L;
    case NUM_FMT_B:
        return NUM_FMT_EEEE;
    default:
        return 0;
    }
}

/* The compile of one format: the state machine over the recognised
   elements. Each step answers 0 or the code that ends the compile. */
class Compiler {
public:
    // Both pointers are borrowed. The context must arrive with its text and length filled in and
    // its counters at zero, as num_to_char_fmt_ctx_create leaves them, because run() continues
    // from whatever they hold.
    Compiler(num_fmt_ctx* ctx, num_fmt* model) : ctx_(ctx), model_(model) {}

    // Characters are gathered into a token until it names an element, which then goes through the
    // state machine. '$9,999.99' sets the dollar prefix flag, links three integer groups (9, the
    // comma, 999) and leaves 99 as the fraction group.
    int32_t run()
    {
        for (int32_t i = 0; i < ctx_->length; ++i) {
            ctx_->token[ctx_->token_length++] = ctx_->text[i];
            ctx_->token[ctx_->token_length] = '\0';
            // This is set before the element is handled and counts the current character, so
            // at_end() is already true while the last element of the format is being processed.
            ctx_->consumed = i + 1;
            uint32_t flag = 0;
            int32_t cls = 0;
            fun_get_fmt_element_flag(ctx_->token, ctx_->token_length, &flag, &cls);
            if (flag == 0) {
                // An unmatched token may still grow into a longer name, so it is an error only
                // once it is full. This also bounds the writes into the token buffer.
                if (ctx_->token_length >= NUM_FMT_TOKEN_MAX)
                    return ZQERR_INVALID_NUMBER_FORMAT;
                continue;
            }
            const int32_t rc = element(flag, cls);
            if (rc != 0)
                return rc;
            // The element is filed after its own step has run, so during that step the top of the
            // history is still the element before it. hex_digit() relies on this.
            if (ctx_->n_history < NUM_FMT_MAX_LEN)
                ctx_->history[ctx_->n_history++] = flag;
            ctx_->last_flag = flag;
            ctx_->last_class = cls;
            ctx_->token_length = 0;
            ctx_->token[0] = '\0';
        }
        // Leftover characters mean the format ended inside a name, as in '99M' or 'TM'.
        if (ctx_->token_length != 0)
            return ZQERR_INVALID_NUMBER_FORMAT;
        // A postfix element has already ended the body and moved the state on, so only a format
        // whose last element belongs to the body still needs its groups handed to the model here.
        if (ctx_->state == NUM_FMT_STATE_BODY)
            return end_body();
        return 0;
    }

private:
    bool at_end() const { return ctx_->consumed == ctx_->length; }

    int32_t element(uint32_t flag, int32_t cls)
    {
        switch (ctx_->state) {
        case NUM_FMT_STATE_START:
        case NUM_FMT_STATE_PREFIX:
            // An element that may stand on either side counts as a prefix as long as no body
            // element has been seen.
            if (cls == NUM_FMT_CLASS_PREFIX || cls == NUM_FMT_CLASS_BOTH) {
                ctx_->state = NUM_FMT_STATE_PREFIX;
                return prefix(flag);
            }
            if (cls == NUM_FMT_CLASS_BODY) {
                ctx_->state = NUM_FMT_STATE_BODY;
                return body(flag);
            }
            return ZQERR_INVALID_NUMBER_FORMAT;
        case NUM_FMT_STATE_BODY:
            // As the last element, as in '99$', the same mark skips this branch and ends the body
            // as a postfix; postfix() then still files it with the prefix flags.
            if (cls == NUM_FMT_CLASS_BOTH && (flag == NUM_FMT_DOLLAR || flag == NUM_FMT_B) &&
                !at_end()) {
                /* '99$99' prints the dollar sign in front. */
                if (num_to_char_prefix_fmt_restrict_check(flag, model_->prefix_flags) != 0)
                    return ZQERR_INVALID_NUMBER_FORMAT;
                model_->prefix_flags |= flag;
                return 0;
            }
            if (cls == NUM_FMT_CLASS_POSTFIX || cls == NUM_FMT_CLASS_BOTH) {
                // The digits must be filed before the postfix is checked, because end_body() also
                // settles the kind. 'XXMI' gets through end_body(), since MI is the last element,
                // and is then refused by the kind check in postfix().
                const int32_t rc = end_body();
                if (rc != 0)
                    return rc;
                ctx_->state = NUM_FMT_STATE_POSTFIX;
                return postfix(flag);
            }
            if (cls == NUM_FMT_CLASS_BODY)
                return body(flag);
            return ZQERR_INVALID_NUMBER_FORMAT;
        case NUM_FMT_STATE_POSTFIX:
        case NUM_FMT_STATE_X_DONE:
            if (cls == NUM_FMT_CLASS_POSTFIX || cls == NUM_FMT_CLASS_BOTH)
                return postfix(flag);
            return ZQERR_INVALID_NUMBER_FORMAT;
        default:
            return ZQERR_INVALID_NUMBER_FORMAT;
        }
    }

    int32_t prefix(uint32_t flag)
    {
        if (flag == NUM_FMT_RN_UPPER || flag == NUM_FMT_RN_LOWER) {
            // Roman numerals stand alone but for FM and S before them: 'FMRN' and 'SRN' are
            // accepted, '$RN' and 'RN9' are not.
            if ((model_->prefix_flags & ~(NUM_FMT_FM | NUM_FMT_S)) != 0 || !at_end())
                return ZQERR_INVALID_NUMBER_FORMAT;
            model_->kind = flag == NUM_FMT_RN_UPPER ? NUM_FMT_KIND_RN_UPPER : NUM_FMT_KIND_RN_LOWER;
        } else if (flag == NUM_FMT_TM9 || flag == NUM_FMT_TME) {
            // Nothing may follow these elements, so a body never begins after them and the kind
            // set here is final. Which of the two was given remains readable from the prefix
            // flags.
            if (!at_end())
                return ZQERR_INVALID_NUMBER_FORMAT;
            model_->kind = NUM_FMT_KIND_TM;
        }
        if (num_to_char_prefix_fmt_restrict_check(flag, model_->prefix_flags) != 0)
            return ZQERR_INVALID_NUMBER_FORMAT;
        model_->prefix_flags |= flag;
        return 0;
    }

    int32_t postfix(uint32_t flag)
    {
        // All three checks run before any flag is stored, so a refused element leaves the model's
        // flags as they were.
        if (num_to_char_postfix_fmt_prefix_restrict_check(flag, model_->prefix_flags) != 0 ||
            num_to_char_postfix_fmt_postfix_restrict_check(flag, model_->postfix_flags) != 0 ||
            num_to_char_postfix_fmt_body_restrict_check(model_->kind) != 0)
            return ZQERR_INVALID_NUMBER_FORMAT;
        // The dollar sign and B have one home, the prefix flags, wherever they were written. A
        // second one is therefore caught by the prefix check even when the first stood inside or
        // behind the digits.
        if (flag == NUM_FMT_DOLLAR || flag == NUM_FMT_B)
            model_->prefix_flags |= flag;
        else
            model_->postfix_flags |= flag;
        return 0;
    }

    // The group lives in the context's heap and is released with that heap, never singly.
    num_fmt_grp* new_group()
    {
        auto* g = static_cast<num_fmt_grp*>(
            mem_heap_alloc_low(nullptr, ctx_->heap, sizeof(num_fmt_grp), 0, __FILE__, __LINE__));
        /* The flags are written before they are read: a group is cleared
           by its count and links alone. */
        if (g != nullptr) {
            g->count = 0;
            g->prev = nullptr;
            g->next = nullptr;
        }
        return g;
    }

    /* The group under construction, made on first use. */
    num_fmt_grp* current()
    {
        if (ctx_->current == nullptr)
            ctx_->current = new_group();
        return ctx_->current;
    }

    // Appends to a doubly linked list kept in format order. Digit runs and separators are both
    // groups in it, so '9,999' counts as three.
    void link_integer(num_fmt_grp* g)
    {
        g->prev = ctx_->last;
        g->next = nullptr;
        if (ctx_->last != nullptr)
            ctx_->last->next = g;
        else
            ctx_->first = g;
        ctx_->last = g;
        ++ctx_->n_groups;
    }

    /* The group under construction joins the integer groups when it holds
       anything. */
    void close_integer()
    {
        // Ownership moves from current to the list; clearing current makes the next digit start a
        // new group instead of adding to a linked one.
        if (ctx_->current != nullptr && ctx_->current->count > 0) {
            link_integer(ctx_->current);
            ctx_->current = nullptr;
        }
    }

    // V marks the start of the fraction digits just as a decimal mark does, so both shut out later
    // separators and send the last group to the fraction.
    bool after_fraction_mark() const
    {
        return model_->decimal_kind != NUM_FMT_SEP_NONE || model_->kind == NUM_FMT_KIND_V;
    }

    int32_t add_flag(uint32_t flag)
    {
        num_fmt_grp* g = current();
        if (g == nullptr)
            return ZQERR_OUT_OF_MEMORY;
        // With a fresh context the bound is not reached, since each flag uses up at least one
        // character and both entry points limit the length to NUM_FMT_MAX_LEN.
        if (g->count < NUM_FMT_MAX_LEN)
            g->flags[g->count++] = flag;
        return 0;
    }

    // Digits only collect in the current group; marks close that group and fix the kind. Because
    // the kind is set by the first mark or X, each later element can be checked against it.
    int32_t body(uint32_t flag)
    {
        switch (flag) {
        case NUM_FMT_ZERO:
        case NUM_FMT_NINE:
            // Once an X has been seen, decimal digits can no longer follow: '0XX' is a valid order
            // and 'XX0' is not.
            if (model_->kind == NUM_FMT_KIND_X)
                return ZQERR_INVALID_NUMBER_FORMAT;
            return add_flag(flag);
        case NUM_FMT_X:
            return hex_digit();
        case NUM_FMT_COMMA:
        case NUM_FMT_G:
            return separator(flag);
        case NUM_FMT_POINT:
        case NUM_FMT_D:
            return decimal(flag);
        case NUM_FMT_V:
            if (model_->kind == NUM_FMT_KIND_X || after_fraction_mark())
                return ZQERR_INVALID_NUMBER_FORMAT;
            // The digits before V become integer groups, and those after it start a new group that
            // end_body() files as the fraction: '99V9' gives the integer group 99 and the fraction
            // 9.
            close_integer();
            model_->kind = NUM_FMT_KIND_V;
            return 0;
        default:
            return ZQERR_INVALID_NUMBER_FORMAT;
        }
    }

    // The first X turns the format into a hexadecimal one and does all the checks; later ones
    // merely add a digit and may change the letter case.
    int32_t hex_digit()
    {
        const bool upper = ctx_->token[0] == 'X';
        if (model_->kind == NUM_FMT_KIND_X) {
            // One small x anywhere is enough for small letters: 'Xx' and 'xX' both end with
            // x_upper at 0, since a later capital does not raise it again.
            if (!upper)
                model_->x_upper = 0;
            return add_flag(NUM_FMT_X);
        }
        // A separator, decimal mark or V has already set a kind by now, so '0,XX' stops here.
        if (model_->kind != NUM_FMT_KIND_NONE)
            return ZQERR_INVALID_NUMBER_FORMAT;
        num_fmt_grp* zeros = ctx_->current;
        if (zeros != nullptr) {
            // Only zeros may stand before the first X: '00XX' passes and '90XX' is refused.
            for (int32_t i = 0; i < zeros->count; ++i) {
                if (zeros->flags[i] != NUM_FMT_ZERO)
                    return ZQERR_INVALID_NUMBER_FORMAT;
            }
        }
        // With a prefix other than FM set, the element just before this X must be FM or a zero, so
        // '$XX' is refused.
        if ((model_->prefix_flags & ~NUM_FMT_FM) != 0) {
            const uint32_t before = ctx_->n_history > 0 ? ctx_->history[ctx_->n_history - 1] : 0;
            if (before != NUM_FMT_FM && before != NUM_FMT_ZERO)
                return ZQERR_INVALID_NUMBER_FORMAT;
        }
        if (zeros != nullptr && zeros->count > 0) {
            // The zeros are kept apart from the integer groups, and current is cleared so that the
            // X digits collect in a group of their own.
            model_->lead_zero = zeros;
            ctx_->current = nullptr;
        }
        model_->x_upper = upper ? 1 : 0;
        model_->kind = NUM_FMT_KIND_X;
        return add_flag(NUM_FMT_X);
    }

    int32_t separator(uint32_t flag)
    {
        // Literal and NLS marks may not be mixed in one format: a comma goes with a point and G
        // goes with D, so '9,999D99' and '9G999,999' are refused.
        const int32_t other = flag == NUM_FMT_COMMA ? NUM_FMT_SEP_NLS : NUM_FMT_SEP_LITERAL;
        if (model_->kind == NUM_FMT_KIND_X || after_fraction_mark() || model_->group_kind == other)
            return ZQERR_INVALID_NUMBER_FORMAT;
        const bool has_digits = ctx_->current != nullptr && ctx_->current->count > 0;
        // The first separator needs a digit before it, so ',999' is refused. Later ones need none,
        // so '9,,9' is accepted and holds two separator groups in a row.
        if (!has_digits && model_->group_kind == NUM_FMT_SEP_NONE)
            return ZQERR_INVALID_NUMBER_FORMAT;
        close_integer();
        // The separator gets a group of its own in the list, which keeps its place between the
        // digit runs.
        num_fmt_grp* sep = new_group();
        if (sep == nullptr)
            return ZQERR_OUT_OF_MEMORY;
        sep->flags[0] = flag;
        sep->count = 1;
        link_integer(sep);
        if (flag == NUM_FMT_COMMA) {
            // A literal comma overrides the group character that an NLS text or the caller set
            // earlier; G leaves that character in force.
            model_->group_char = ',';
            model_->group_kind = NUM_FMT_SEP_LITERAL;
        } else {
            model_->group_kind = NUM_FMT_SEP_NLS;
        }
        model_->kind = NUM_FMT_KIND_COMMON;
        return 0;
    }

    int32_t decimal(uint32_t flag)
    {
        const int32_t other = flag == NUM_FMT_POINT ? NUM_FMT_SEP_NLS : NUM_FMT_SEP_LITERAL;
        // A format has at most one fraction mark, so a second point, or a point after V, is
        // refused. The integer part may be empty, as in '.99'.
        if (model_->kind == NUM_FMT_KIND_X || model_->kind == NUM_FMT_KIND_V ||
            model_->group_kind == other || model_->decimal_kind != NUM_FMT_SEP_NONE)
            return ZQERR_INVALID_NUMBER_FORMAT;
        close_integer();
        if (flag == NUM_FMT_POINT) {
            model_->decimal_char = '.';
            model_->decimal_kind = NUM_FMT_SEP_LITERAL;
        } else {
            model_->decimal_kind = NUM_FMT_SEP_NLS;
        }
        model_->kind = NUM_FMT_KIND_COMMON;
        return 0;
    }

    /* The body ends: the group under construction becomes the last
       integer group or the fraction group. */
    int32_t end_body()
    {
        if (model_->kind == NUM_FMT_KIND_X && !at_end())
            return ZQERR_INVALID_NUMBER_FORMAT;
        num_fmt_grp* g = ctx_->current;
        ctx_->current = nullptr;
        // After a fraction mark the open group holds fraction digits; without one it is the last
        // integer group. In '99.' no group is open, so the model gets no fraction group.
        if (after_fraction_mark()) {
            if (g != nullptr && g->count > 0)
                model_->frac = g;
        } else if (g != nullptr && g->count > 0) {
            link_integer(g);
        }
        // The list is copied to the model only now, after the last group is linked; earlier the
        // count and the tail pointer would be short by that group.
        model_->n_int_groups = ctx_->n_groups;
        model_->int_first = ctx_->first;
        model_->int_last = ctx_->last;
        // Plain digits such as '999' set no kind on their way, so they become a common format
        // here.
        if (model_->kind == NUM_FMT_KIND_NONE)
            model_->kind = NUM_FMT_KIND_COMMON;
        if (model_->kind == NUM_FMT_KIND_X)
            ctx_->state = NUM_FMT_STATE_X_DONE;
        return 0;
    }

    num_fmt_ctx* ctx_;
    num_fmt* model_;
};

/* Entry type of the number-format code on the error stack. */

struct Territory {
    std::string_view name;
    const char* code;
};

// Every code is three letters and a terminator. num_to_char_nls_str_parse copies a fixed number of
// bytes from it, so new codes must keep that length.
constexpr std::array<Territory, 13> kTerritories{{
    {"CHINA", "CNY"},
    {"TAIWAN", "TWD"},
    {"AMERICA", "USD"},
    {"UNITED KINGDOM", "GBP"},
    {"CANADA", "CAD"},
    {"FRANCE", "EUR"},
    {"GERMANY", "EUR"},
    {"ITALY", "EUR"},
    {"PORTUGAL", "EUR"},
    {"SPAIN", "EUR"},
    {"JAPAN", "JPY"},
    {"KOREA", "KRW"},
    {"BRAZIL", "BRL"},
}};

bool nls_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void skip_nls_blanks(const char* text, uint32_t length, uint32_t* pos)
{
    while (*pos < length && nls_blank(text[*pos]))
        ++*pos;
}

/* Name and value limits of the number-format NLS reader (terminator
   counted). */
constexpr uint32_t kNameLimit = 32;
// A number format's NLS text is at most NUM_FMT_NLS_MAX_LEN bytes, so any value cut from it fits
// with its terminator.
constexpr uint32_t kValueLimit = NUM_FMT_NLS_MAX_LEN + 1;

}  // namespace

extern "C" {

// An unknown or unfinished token answers flag 0 and class 0, which run() takes as a request for
// more characters. Either output may be null.
void fun_get_fmt_element_flag(const char* token, int32_t token_length, uint32_t* flag,
                              int32_t* cls)
{
    uint32_t f = 0;
    int32_t c = 0;
    if (token != nullptr && token_length > 0 && token_length <= NUM_FMT_TOKEN_MAX) {
        const std::string_view t(token, static_cast<size_t>(token_length));
        /* The first character rules out all but a row or two. */
        const char first = upper_ascii(token[0]);
        for (const Element& e : kElements) {
            if (e.name[0] == first && same_word_ncs(t, e.name)) {
                f = e.flag;
                c = e.cls;
                break;
            }
        }
        // Only the first letter decides the case of the numerals: 'Rn' gives the upper flag and
        // 'rN' the lower one.
        if (f == NUM_FMT_RN_UPPER && token[0] != 'R')
            f = NUM_FMT_RN_LOWER;
    }
    if (flag != nullptr)
        *flag = f;
    if (cls != nullptr)
        *cls = c;
}

// The defaults set here stay in force unless the caller's characters, the NLS text or a literal
// mark in the format replaces them.
num_fmt* num_to_char_fmt_create(mem_heap* heap)
{
    auto* m = static_cast<num_fmt*>(
        mem_heap_alloc_low(nullptr, heap, sizeof(num_fmt), 0, __FILE__, __LINE__));
    if (m == nullptr)
        return nullptr;
    std::memset(m, 0, sizeof *m);
    m->kind = NUM_FMT_KIND_NONE;
    m->group_char = ',';
    m->decimal_char = '.';
    /* The process-wide symbol holds at most four bytes and its terminator. */
    std::memcpy(m->l_currency, local_currency, sizeof local_currency);
    m->l_currency[sizeof local_currency - 1] = '\0';
    std::memcpy(m->iso_currency, "CNY", 4);
    return m;
}

num_fmt_ctx* num_to_char_fmt_ctx_create(mem_heap* heap)
{
    auto* c = static_cast<num_fmt_ctx*>(
        mem_heap_alloc_low(nullptr, heap, sizeof(num_fmt_ctx), 0, __FILE__, __LINE__));
    if (c == nullptr)
        return nullptr;
    std::memset(c, 0, sizeof *c);
    c->state = NUM_FMT_STATE_START;
    c->heap = heap;
    return c;
}

// Compiles a text the caller has already placed in the context. Unlike xdec_to_char_fmt_parse it
// does not test the kind afterwards, so a format without a body, such as 'FM', answers 0.
int32_t num_to_char_fmt_str_parse(void* session, num_fmt_ctx* ctx, num_fmt* model)
{
    int32_t rc = ZQERR_INVALID_NUMBER_FORMAT;
    if (ctx != nullptr && model != nullptr && ctx->length >= 0 &&
        ctx->length <= NUM_FMT_MAX_LEN)
        rc = Compiler(ctx, model).run();
    if (rc != 0)
        zqerr_stk_push_failure(session, rc, "num_to_char_fmt_str_parse");
    return rc;
}

// Compiles into the caller's model when *model is set, which keeps characters and currencies
// already stored there; otherwise a new one is made in the heap. Once both allocations succeed,
// *model and *ctx are set even if the format is then refused.
int32_t xdec_to_char_fmt_parse(void* session, const char* format, uint32_t length,
                               num_fmt** model, num_fmt_ctx** ctx, mem_heap* heap,
                               const char* characters)
{
    int32_t rc = 0;
    num_fmt* m = nullptr;
    num_fmt_ctx* c = nullptr;
    if (length > NUM_FMT_MAX_LEN || (format == nullptr && length > 0) || model == nullptr) {
        // The chain also assigns m and c, each step running only if the earlier ones succeeded, so
        // past it rc 0 means that both exist.
        rc = ZQERR_INVALID_NUMBER_FORMAT;
    } else if ((m = *model) == nullptr && (m = num_to_char_fmt_create(heap)) == nullptr) {
        rc = ZQERR_OUT_OF_MEMORY;
    } else if ((c = num_to_char_fmt_ctx_create(heap)) == nullptr) {
        rc = ZQERR_OUT_OF_MEMORY;
    }
    if (rc == 0) {
        *model = m;
        if (ctx != nullptr)
            *ctx = c;
        if (characters != nullptr && characters[0] != '\0') {
            // The pair is ordered decimal mark first, then group mark. An empty string leaves the
            // model's characters alone.
            m->decimal_char = characters[0];
            m->group_char = characters[1];
        }
        if (length > 0)
            std::memcpy(c->text, format, length);
        c->text[length] = '\0';
        c->length = static_cast<int32_t>(length);
        rc = Compiler(c, m).run();
        // run() answers 0 for an empty format or one of prefixes alone, and the kind is then still
        // the one the model came with, so it is tested here.
        if (rc == 0 && (m->kind < NUM_FMT_KIND_COMMON || m->kind > NUM_FMT_KIND_RN_LOWER))
            rc = ZQERR_INVALID_NUMBER_FORMAT;
    }
    if (rc != 0)
        zqerr_stk_push_failure(session, rc, "xdec_to_char_fmt_parse");
    return rc;
}

int32_t num_to_char_prefix_fmt_restrict_check(uint32_t flag, uint32_t prefix_flags)
{
    return (prefix_forbidden(flag) & prefix_flags) != 0 ? ZQERR_INVALID_NUMBER_FORMAT : 0;
}

int32_t num_to_char_postfix_fmt_prefix_restrict_check(uint32_t flag, uint32_t prefix_flags)
{
    return (postfix_prefix_forbidden(flag) & prefix_flags) != 0 ? ZQERR_INVALID_NUMBER_FORMAT : 0;
}

int32_t num_to_char_postfix_fmt_postfix_restrict_check(uint32_t flag, uint32_t postfix_flags)
{
    return (postfix_postfix_forbidden(flag) & postfix_flags) != 0 ? ZQERR_INVALID_NUMBER_FORMAT : 0;
}

int32_t num_to_char_postfix_fmt_body_restrict_check(int32_t kind)
{
    return kind == NUM_FMT_KIND_X ? ZQERR_INVALID_NUMBER_FORMAT : 0;
}

const char* ndec_get_currency(const char* territory)
{
    if (territory == nullptr)
        return nullptr;
    const std::string_view t(territory);
    for (const Territory& e : kTerritories) {
        if (same_word_ncs(t, e.name))
            return e.code;
    }
    return nullptr;
}

// Answers 0 with a name, 1 when only blanks remain, or an error code. For "NLS_CURRENCY = x" the
// sign is at 13, the trailing blank is trimmed to a name of 12 bytes, and *pos becomes 14.
int32_t nls_get_name_tok(const char* text, uint32_t length, uint32_t* pos, char* name,
                         uint32_t name_limit)
{
    if (text == nullptr || pos == nullptr || name == nullptr || name_limit == 0)
        return ZQERR_INVALID_NLS_PARAM;
    name[0] = '\0';
    if (*pos == 0 && length > 0 && text[0] == '=')
        return ZQERR_INVALID_NLS_PARAM;
    skip_nls_blanks(text, length, pos);
    if (*pos >= length)
        return 1;
    const uint32_t start = *pos;
    uint32_t eq = start;
    while (eq < length && text[eq] != '=')
        ++eq;
    if (eq >= length)
        return ZQERR_INVALID_NLS_PARAM;
    uint32_t end = eq;
    while (end > start && nls_blank(text[end - 1]))
        --end;
    const uint32_t n = end - start;
    // The limit counts the terminator, so a limit of 32 admits names of up to 31 bytes.
    if (n >= name_limit)
        return ZQERR_INVALID_NLS_PARAM;
    std::memcpy(name, text + start, n);
    name[n] = '\0';
    *pos = eq + 1;
    return 0;
}

// Expects *pos at the opening quote. On success it ends just past the closing one; on failure *pos
// and *value_length are unchanged, though value may hold a part.
int32_t nls_get_val_tok_with_quote(const char* text, uint32_t length, uint32_t* pos,
                                   char* value, uint32_t value_limit, uint32_t* value_length)
{
    uint32_t i = *pos + 1;
    uint32_t n = 0;
    for (;;) {
        if (i >= length)
            return ZQERR_INVALID_NLS_PARAM;
        char c = text[i];
        if (c == '\'') {
            // A doubled quote stands for one quote inside the value: 'a''b' yields the three bytes
            // a'b. A single one closes the value.
            if (i + 1 < length && text[i + 1] == '\'') {
                ++i;
            } else {
                ++i;
                break;
            }
        }
        if (n + 1 >= value_limit)
            return ZQERR_INVALID_NLS_PARAM;
        value[n++] = c;
        ++i;
    }
    value[n] = '\0';
    *value_length = n;
    *pos = i;
    return 0;
}

// The value runs to the next blank and may be empty. Names with a blank inside need quotes: an
// unquoted UNITED KINGDOM would give just UNITED.
int32_t nls_get_val_tok_without_quote(const char* text, uint32_t length, uint32_t* pos,
                                      char* value, uint32_t value_limit,
                                      uint32_t* value_length)
{
    uint32_t i = *pos;
    uint32_t n = 0;
    while (i < length && !nls_blank(text[i])) {
        if (text[i] == '\'' || n + 1 >= value_limit)
            return ZQERR_INVALID_NLS_PARAM;
        value[n++] = text[i++];
    }
    value[n] = '\0';
    *value_length = n;
    *pos = i;
    return 0;
}

int32_t nls_get_val_tok(const char* text, uint32_t length, uint32_t* pos, char* value,
                        uint32_t value_limit, uint32_t* value_length)
{
    if (text == nullptr || pos == nullptr || value == nullptr || value_length == nullptr ||
        value_limit == 0)
        return ZQERR_INVALID_NLS_PARAM;
    skip_nls_blanks(text, length, pos);
    const int32_t rc =
        *pos < length && text[*pos] == '\''
            ? nls_get_val_tok_with_quote(text, length, pos, value, value_limit, value_length)
            : nls_get_val_tok_without_quote(text, length, pos, value, value_limit, value_length);
    // Skipping the blanks behind the value lets *pos reach the length after the last pair, which
    // ends the callers' loops.
    if (rc == 0)
        skip_nls_blanks(text, length, pos);
    return rc;
}

// Reads name=value pairs straight into the model, so when a later pair fails the earlier ones
// remain stored. Each of the three names may occur once, and their order is free.
int32_t num_to_char_nls_str_parse(const char* text, uint32_t length, num_fmt* model,
                                  int32_t printing)
{
    if (length > NUM_FMT_NLS_MAX_LEN || model == nullptr || (text == nullptr && length > 0))
        return ZQERR_INVALID_NLS_PARAM;
    bool seen_numeric = false;
    bool seen_iso = false;
    bool seen_local = false;
    uint32_t pos = 0;
    while (pos < length) {
        char name[kNameLimit];
        char value[kValueLimit];
        uint32_t value_length = 0;
        int32_t rc = nls_get_name_tok(text, length, &pos, name, kNameLimit);
        if (rc == 1)
            break;
        if (rc != 0)
            return ZQERR_INVALID_NLS_PARAM;
        if (nls_get_val_tok(text, length, &pos, value, kValueLimit, &value_length) != 0)
            return ZQERR_INVALID_NLS_PARAM;
        const std::string_view n(name);
        if (n.empty()) {
            if (pos >= length)
                break;
            return ZQERR_INVALID_NLS_PARAM;
        }
        if (same_word_ncs(n, "NLS_NUMERIC_CHARACTERS")) {
            // The characters are read from value only after this check has accepted them.
            if (seen_numeric || nls_numeric_character_is_valid(value, value_length, printing) == 0)
                return ZQERR_INVALID_NLS_PARAM;
            seen_numeric = true;
            model->decimal_char = value[0];
            model->group_char = value[1];
        } else if (same_word_ncs(n, "NLS_ISO_CURRENCY")) {
            const char* code = value_length > 0 ? ndec_get_currency(value) : nullptr;
            if (seen_iso || code == nullptr)
                return ZQERR_INVALID_NLS_PARAM;
            seen_iso = true;
            std::memcpy(model->iso_currency, code, NUM_FMT_ISO_CURRENCY_SIZE);
        } else if (same_word_ncs(n, "NLS_CURRENCY")) {
            // The check receives kept by address, so the size test and the copy below use the
            // length it leaves there, not value_length.
            uint32_t kept = value_length;
            if (seen_local || value_length == 0 ||
                nls_get_l_currency_with_check(value, &kept, printing) == 0 ||
                kept > NUM_FMT_L_CURRENCY_MAX)
                return ZQERR_INVALID_NLS_PARAM;
            seen_local = true;
            std::memcpy(model->l_currency, value, kept);
            model->l_currency[kept] = '\0';
        } else {
            return ZQERR_INVALID_NLS_PARAM;
        }
    }
    return 0;
}

int32_t to_char_nls_parse(const char* text, uint32_t length, int32_t printing, int32_t* language,
                          char* decimal_char)
{
    // TO_CHAR of a date-time value reads its names with one byte more room
    // than the number formats do.
    constexpr uint32_t kDateNameLimit = 33;
    if (text == nullptr && length > 0)
        return ZQERR_INVALID_NLS_PARAM;
    // -1 means the parameter was not given. A repeated one is not refused here, and the last value
    // wins.
    int32_t new_language = -1;
    int32_t new_decimal = -1;
    uint32_t pos = 0;
    while (pos < length) {
        char name[kDateNameLimit];
        char value[kValueLimit];
        uint32_t value_length = 0;
        const int32_t rc = nls_get_name_tok(text, length, &pos, name, kDateNameLimit);
        if (rc == 1)
            break;
        if (rc != 0 ||
            nls_get_val_tok(text, length, &pos, value, kValueLimit, &value_length) != 0)
            return ZQERR_INVALID_NLS_PARAM;
        const std::string_view n(name);
        const std::string_view v(value, value_length);
        if (n.empty())
            break;
        if (same_word_ncs(n, "NLS_NUMERIC_CHARACTERS")) {
            if (nls_numeric_character_is_valid(value, value_length, printing) == 0)
                return ZQERR_INVALID_NLS_PARAM;
            // The cast keeps a byte of 0x80 or above from turning negative, which would read as
            // not given in the test at the end.
            new_decimal = static_cast<unsigned char>(value[0]);
        } else if (same_word_ncs(n, "NLS_DATE_LANGUAGE")) {
            // Language 1 stands for both English names and 0 for Simplified Chinese; the latter
            // contains a blank and must be quoted in the text.
            if (same_word_ncs(v, "AMERICAN") || same_word_ncs(v, "ENGLISH"))
                new_language = 1;
            else if (same_word_ncs(v, "SIMPLIFIED CHINESE"))
                new_language = 0;
            else
                return ZQERR_INVALID_NLS_PARAM;
        } else {
            return ZQERR_INVALID_NLS_PARAM;
        }
    }
    // Nothing changes unless the whole text is good.
    if (new_language >= 0 && language != nullptr)
        *language = new_language;
    if (new_decimal >= 0 && decimal_char != nullptr)
        *decimal_char = static_cast<char>(new_decimal);
    return 0;
}

// Settings apply in a fixed order: defaults, the caller's characters, the NLS text, then the
// format. Once *heap is set it belongs to the caller, on failure too, and goes to
// num_fmt_heap_free; the two length errors leave it null.
int32_t num_fmt_compile_for_call(void* session, const char* format, uint32_t format_length,
                                 const char* nls, uint32_t nls_length, int32_t with_nls,
                                 int32_t printing, const char* characters, mem_heap** heap,
                                 num_fmt** model, num_fmt_ctx** ctx, char* group_before)
{
    *heap = nullptr;
    if (format_length > NUM_FMT_MAX_LEN)
        return ZQERR_INVALID_NUMBER_FORMAT;
    if (with_nls != 0 && nls_length > NUM_FMT_NLS_MAX_LEN)
        return ZQERR_INVALID_NLS_PARAM;
    *heap = num_fmt_heap_create();
    num_fmt* m = *heap != nullptr ? num_to_char_fmt_create(*heap) : nullptr;
    if (m == nullptr)
        return ZQERR_OUT_OF_MEMORY;
    if (characters != nullptr && characters[0] != '\0') {
        m->decimal_char = characters[0];
        m->group_char = characters[1];
    }
    if (with_nls != 0 && num_to_char_nls_str_parse(nls, nls_length, m, printing) != 0)
        return ZQERR_INVALID_NLS_PARAM;
    // Saved before the compile, because a literal comma in the format overwrites the model's group
    // character.
    if (group_before != nullptr)
        *group_before = m->group_char;
    *model = m;
    // The characters argument is null on purpose: they were applied above, and applying them again
    // would undo what the NLS text set.
    return xdec_to_char_fmt_parse(session, format, format_length, model, ctx, *heap, nullptr);
}

// One heap holds the model, the context and all groups of a call, so a single free releases them
// together and no pointer into the model may be used after it.
mem_heap* num_fmt_heap_create(void)
{
    return mem_heap_create_low(nullptr, nullptr, nullptr, NUM_FMT_HEAP_SIZE, nullptr, __FILE__,
                               __LINE__, 0);
}

// Accepts null, so a caller can pass on whatever num_fmt_compile_for_call left in *heap without
// testing it.
void num_fmt_heap_free(mem_heap* heap)
{
    if (heap != nullptr)
        mem_heap_free(nullptr, heap);
}

}  // extern "C"
