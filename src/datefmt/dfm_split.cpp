/*
 * The separator scan of the format compiler: reads the text between two
 * elements into its print text (what TO_CHAR writes) and its match text in
 * parts (what the parser compares), withholding blanks that the parse types
 * skip in their input and giving them back where a separator is blanks only.
 */
#include <cstring>

#include "datefmt/dfm_model.h"
#include "scalar/mb_string.h"

namespace {

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Space is left out on purpose: blanks have their own branch earlier in the scan, where they may
// be withheld.
bool punctuation(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7F && !letter(c) && !(c >= '0' && c <= '9');
}

/* The texts of one separator as they are built. */
class split_writer {
public:
    // Clearing everything gives zero lengths, no parts and no literal, on which all later steps
    // build.
    explicit split_writer(dfm_split* s) : s_(s) { std::memset(s_, 0, sizeof(*s_)); }

    // True while match text has been added that no part covers yet. Text that was only printed
    // does not count.
    bool pending() const { return s_->match_len > part_begin_; }
    bool has_literal_part() const { return s_->literal != 0; }
    bool match_empty() const { return s_->match_len == 0; }

    bool print(const char* bytes, int32_t n)
    {
        return append(s_->print_text, &s_->print_len, bytes, n);
    }
    bool match(const char* bytes, int32_t n)
    {
        return append(s_->match_text, &s_->match_len, bytes, n);
    }
    // If the match area is full the print text has already grown, so a caller must give up the
    // whole split on false.
    bool both(const char* bytes, int32_t n) { return print(bytes, n) && match(bytes, n); }

    /* Closes what was added since the last close as one part of kind. */
    bool close(uint8_t kind)
    {
        // An empty stretch makes no part, so a pair of quotes with nothing inside neither adds a
        // part nor sets literal here.
        if (!pending())
            return true;
        if (s_->part_count >= DFM_MAX_PARTS)
            return false;
        s_->part_start[s_->part_count] = part_begin_;
        s_->part_len[s_->part_count] = static_cast<uint8_t>(s_->match_len - part_begin_);
        s_->part_kind[s_->part_count] = kind;
        ++s_->part_count;
        // The flag stays set for the rest of the separator, which also means that a second radix
        // character is appended rather than restarting the match text.
        if (kind == DFM_PART_QUOTED)
            s_->literal = 1;
        part_begin_ = s_->match_len;
        return true;
    }

    /* The radix character as a quoted part, alone (restart) or appended. */
    bool radix(char decimal_char, bool restart)
    {
        // A restart forgets the match text so far but leaves the print text alone. For a parse
        // type "-X" with '.' prints "-." and matches only a quoted ".", so the input needs no '-'.
        if (restart) {
            s_->match_len = 0;
            s_->part_count = 0;
            part_begin_ = 0;
        } else if (!close(DFM_PART_PLAIN)) {
            return false;
        }
        return match(&decimal_char, 1) && close(DFM_PART_QUOTED);
    }

    bool spaces(int32_t n)
    {
        for (int32_t i = 0; i < n; ++i)
            if (!match(" ", 1))
                return false;
        return close(DFM_PART_PLAIN);
    }

    // The NUL goes to index length, which can be DFM_TEXT_MAX itself, so each area needs one byte
    // more than that.
    void finish()
    {
        s_->print_text[s_->print_len] = '\0';
        s_->match_text[s_->match_len] = '\0';
    }

private:
    static bool append(char* area, uint8_t* length, const char* bytes, int32_t n)
    {
        // The sum is formed in int and tested before the copy, so the uint8_t length cannot wrap
        // and a refused text leaves the area unchanged.
        if (*length + n > DFM_TEXT_MAX)
            return false;
        std::memcpy(area + *length, bytes, static_cast<size_t>(n));
        *length = static_cast<uint8_t>(*length + n);
        return true;
    }

    dfm_split* s_;
    uint8_t part_begin_ = 0;
};

} // namespace

extern "C" {

// Reads from ctx->pos up to the first character that begins an element and leaves ctx->pos there.
// The order of the tests matters: blanks are handled before quotes, so blanks inside quotes can be
// withheld as well. After a failure the split is only partly built.
int32_t dfm_split_parse_low(dfm_ctx* ctx, dfm* model, dfm_split* split, int32_t* fx,
                            char decimal_char)
{
    split_writer w(split);
    const uint16_t ft = ctx->fun_type;
    const bool multibyte = model->origin == DFM_ORIGIN_ARG || model->origin == DFM_ORIGIN_ARG2;
    const char* text = ctx->text;
    const int32_t end = ctx->length;
    bool quoted = false;
    bool any_quote = false;
    int32_t withheld = 0;            /* blanks kept out of the match text */
    int32_t withheld_after_quote = 0; /* the same since the last double quote */

    while (ctx->pos < end) {
        const int32_t at = ctx->pos;
        const char c = text[at];
        const bool high = (static_cast<unsigned char>(c) & 0x80) != 0;
        if (multibyte && high) {
            const int32_t n = zq_mb_char_get_len_ex(text + at, static_cast<uint32_t>(end - at));
            // A multibyte character is accepted only inside quotes and is copied whole, so that
            // none of its bytes is taken for a quote or a letter. Length 1 falls through to the
            // single-byte tests.
            if (n <= 0 || (n > 1 && !quoted))
                return DFM_ERR_INVALID_FORMAT;
            if (n > 1) {
                if (!w.both(text + at, n))
                    return DFM_ERR_INVALID_FORMAT;
                ctx->pos += n;
                continue;
            }
        }
        if (blank(c)) {
            // The MySQL form withholds every blank. Other parse types do so only at the start of a
            // part, before any FX, and under DATE only while there is no literal. In " - " the
            // first blank is withheld, while the second follows the pending '-' and is matched.
            const bool withhold =
                ft == DFM_FUN_MYSQL_SEP ||
                (dfm_is_parse_type(ft) && ctx->fx_seen == 0 && !w.pending() &&
                 !(ft == DFM_FUN_DATE && w.has_literal_part()));
            if (withhold) {
                if (!w.print(&c, 1))
                    return DFM_ERR_INVALID_FORMAT;
                ++withheld;
                ++withheld_after_quote;
            } else if (!w.both(&c, 1)) {
                return DFM_ERR_INVALID_FORMAT;
            }
            ++ctx->pos;
            continue;
        }
        if (c == '"') {
            // The stretch is closed with the kind it had before the quote, so this must come
            // before quoted is flipped.
            if (!w.close(quoted ? DFM_PART_QUOTED : DFM_PART_PLAIN))
                return DFM_ERR_INVALID_FORMAT;
            quoted = !quoted;
            any_quote = true;
            withheld_after_quote = 0;
            ++ctx->pos;
            continue;
        }
        if (quoted) {
            if (!w.both(&c, 1))
                return DFM_ERR_INVALID_FORMAT;
            ++ctx->pos;
            continue;
        }
        if (punctuation(c)) {
            // After a dot the asterisk begins an element, so the scan stops; elsewhere it is
            // ordinary punctuation.
            if (c == '*' && at > 0 && text[at - 1] == '.')
                break;
            if (!w.both(&c, 1))
                return DFM_ERR_INVALID_FORMAT;
            ++ctx->pos;
            continue;
        }
        const char next = at + 1 < end ? text[at + 1] : '\0';
        // FX adds no text to the separator. From here on fx_seen keeps blanks from being withheld,
        // except in the MySQL form, and it lasts for the separators after this one.
        if ((c == 'F' || c == 'f') && (next == 'X' || next == 'x')) {
            ctx->fx_seen = 1;
            *fx = 1;
            ctx->pos += 2;
            continue;
        }
        if (c == 'X' || c == 'x') {
            if (ft == DFM_FUN_DATE || ft == DFM_FUN_MYSQL_SEP)
                return DFM_ERR_INVALID_FORMAT;
            const bool restart =
                dfm_is_parse_type(ft) && ctx->fx_seen == 0 && !w.has_literal_part();
            if (!w.print(&decimal_char, 1) || !w.radix(decimal_char, restart))
                return DFM_ERR_INVALID_FORMAT;
            ++ctx->pos;
            if (ctx->pos + 1 < end && (text[ctx->pos] == 'F' || text[ctx->pos] == 'f') &&
                (text[ctx->pos + 1] == 'F' || text[ctx->pos + 1] == 'f'))
                break;
            continue;
        }
        break;
    }
    // The format ended inside a quoted text.
    if (quoted)
        return DFM_ERR_INVALID_FORMAT;

    // Must be read before the close, which resets it. If plain text was pending, the separator has
    // something to match and the withheld blanks are not given back.
    const bool was_pending = w.pending();
    if (!w.close(DFM_PART_PLAIN))
        return DFM_ERR_INVALID_FORMAT;
    // Otherwise the blanks return as a plain part. Outside mode 2, the two blanks of "DD  MM" in a
    // TIMESTAMP format leave the match text empty, so both come back. After a quoted "T" followed
    // by one blank the match text is not empty, and only the blank behind the closing quote
    // returns.
    if (!was_pending && withheld > 0) {
        int32_t give = 0;
        if (model->compatible_mode == 2) {
            if (ft == DFM_FUN_TIMESTAMP || ft == DFM_FUN_TIMESTAMP_TZ)
                give = withheld_after_quote;
            else if (w.match_empty())
                give = withheld;
        } else {
            give = w.match_empty() ? withheld : withheld_after_quote;
        }
        if (give > 0 && !w.spaces(give))
            return DFM_ERR_INVALID_FORMAT;
    }
    // Under DATE even empty quotes make the separator literal, so its segments are compared
    // exactly.
    if (ft == DFM_FUN_DATE && any_quote)
        split->literal = 1;
    w.finish();
    return 0;
}

int32_t dfm_split_parse(dfm_ctx* ctx, dfm* model, dfm_node* node, char decimal_char)
{
    int32_t fx = 0;
    const int32_t rc = dfm_split_parse_low(ctx, model, &node->split, &fx, decimal_char);
    // Tests the state of the whole format, not just this separator: an FX met earlier marks this
    // node too.
    if (rc == 0 && ctx->fx_seen != 0)
        node->fx_after = 1;
    return rc;
}

} // extern "C"
