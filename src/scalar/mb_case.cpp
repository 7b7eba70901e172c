/*
 * Case conversion, reversal, trimming, padding and the NLS character checks
 * on text in the database character set. Every walk steps with the bounded
 * character length of the multibyte string module, and the case pairs are
 * those of its low-level converters, so all string functions agree on what
 * a character and a letter are.
 */
#include "scalar/mb_case.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/err_catalog.h"
#include "common/str_builder.h"
#include "os/mem_temp.h"
#include "scalar/calc_var.h"
#include "scalar/mb_local.h"
#include "scalar/mb_string.h"
#include "scalar/scalar_local.h"

namespace {

using ziz_scalar::at;
using ziz_scalar::kBlank;
using ziz_scalar::step;

using u8 = unsigned char;

/* The longest character of the three sets. */
constexpr uint32_t kMaxCharBytes = 4;

/* Whether a cut tail of tail_len bytes stays within the value: the blanks
   after it must complete it. Answers false (drop the tail) otherwise. */
inline bool blanks_complete(const char* tail, uint32_t tail_len, uint32_t blanks,
                            uint32_t* needed)
{
    *needed = zq_mbstr_get_pad_blank(tail, tail_len);
    return blanks >= *needed;
}

inline void put(uint32_t* out, uint32_t value)
{
    if (out != nullptr) {
        *out = value;
    }
}

/* After a case conversion that stopped at converted bytes of length: keep
   the value when no character is cut or its blanks complete it, else drop
   the cut character and the blanks. */
int32_t settle_cut_tail(int32_t mode, const char* text, uint32_t length, uint32_t blanks,
                        uint32_t converted, uint32_t* out_length, uint32_t* out_blanks)
{
    uint32_t needed = 0;
    if (converted >= length ||
        blanks_complete(text + converted, length - converted, blanks, &needed)) {
        put(out_length, length);
        put(out_blanks, blanks);
        return 0;
    }
    put(out_length, converted);
    put(out_blanks, 0);
    return mode == ZQ_MB_BLANK_MODE_CHECK ? ZQERR_STR_NOT_INTEGRATED : 0;
}

/* Reverses the bytes inside every character of more than one byte, so that
   reversing the whole text afterwards keeps each character's bytes in
   order. A cut last character is handled as one unit. */
void flip_inside_chars(char* text, uint32_t length)
{
    uint32_t i = 0;
    while (i < length) {
        if (at(text, i) < 0x80) {
            ++i;
            continue;
        }
        int32_t l = step(text + i, length - i);
        if (l < 0) {
            l = static_cast<int32_t>(length - i);
        }
        if (l > 1) {
            std::reverse(text + i, text + i + l);
        }
        i += static_cast<uint32_t>(l);
    }
}

/* The part of a text that fits a display width. */
struct Measure {
    uint32_t bytes = 0;
    uint64_t width = 0;
    bool half = false; /* a two-column character straddles the width */
    bool cut = false;  /* the walk met a character cut by the end */
};

Measure measure(const char* text, uint32_t length, uint64_t width, bool one_column)
{
    Measure m;
    while (m.bytes < length && m.width < width) {
        const int32_t l = step(text + m.bytes, length - m.bytes);
        if (l < 0) {
            m.cut = true;
            break;
        }
        const uint64_t columns = (l == 1 || one_column) ? 1 : 2;
        if (m.width + columns > width) {
            m.half = true; /* only a two-column character can overshoot by one */
            break;
        }
        m.width += columns;
        m.bytes += static_cast<uint32_t>(l);
    }
    return m;
}

/* The pieces of a padded result, in bytes. */
struct PadPlan {
    uint32_t text_bytes = 0;
    uint64_t copies = 0;      /* whole copies of the pad, each pad_bytes long */
    uint32_t pad_bytes = 0;
    uint32_t partial = 0;     /* prefix of the pad after the copies */
    bool half = false;        /* a blank for a half column: first (left) or last (right) */
    bool pad_cut = false;     /* a blank in place of a pad character cut by the limit */
    bool text_cut = false;    /* a blank in place of a text character cut by the limit */
};

uint64_t plan_total(const PadPlan& p)
{
    return p.text_bytes + p.copies * p.pad_bytes + p.partial + (p.half ? 1 : 0) +
           (p.pad_cut ? 1 : 0) + (p.text_cut ? 1 : 0);
}

/* The whole characters of s within room bytes; *cut tells whether the room
   ends inside a character of s, whose place a blank then takes. */
uint32_t whole_chars_within(const char* s, uint32_t s_len, uint64_t room, bool* cut)
{
    const uint32_t window = static_cast<uint32_t>(std::min<uint64_t>(room, s_len));
    uint32_t chars = 0;
    uint32_t whole = 0;
    zq_mbget_valid_chars(s, window, &chars, &whole);
    *cut = whole < window;
    return whole;
}

/* The byte limit with the truncate flag: fewer copies, then the whole pad
   characters that fit (or, when the text alone is too long, its whole
   characters). A half column no longer fits. */
void truncate_plan(PadPlan* p, const char* text, const char* pad, uint32_t pad_length,
                   uint32_t limit)
{
    if (p->text_bytes > limit) {
        PadPlan cut;
        cut.text_bytes = whole_chars_within(text, p->text_bytes, limit, &cut.text_cut);
        *p = cut;
        return;
    }
    uint64_t room = limit - p->text_bytes;
    if (p->copies * p->pad_bytes > room) {
        p->copies = room / p->pad_bytes;
    }
    room -= p->copies * p->pad_bytes;
    p->half = false;
    p->partial = whole_chars_within(pad, pad_length, room, &p->pad_cut);
}

int32_t emit_plan(rt_memobj* mobj, zqstr* out, const PadPlan& p, const char* text,
                  const char* pad, bool left)
{
    int32_t rc = 0;
    /* The session is the host's record, not a memory context: the
       builder's memory object does the charging. */
    auto piece = [&](const char* bytes, uint32_t length) {
        if (rc == 0 && length > 0) {
            rc = zqstr_append_with_length(nullptr, mobj, out, bytes, length);
        }
    };
    auto blank_if = [&](bool wanted) {
        if (wanted) {
            piece(&kBlank, 1);
        }
    };
    auto copies = [&]() {
        if (p.pad_bytes == 1 && p.copies > 0) {
            rc = zqstr_append_n_const_char(nullptr, mobj, out, pad[0],
                                           static_cast<uint32_t>(p.copies));
            return;
        }
        for (uint64_t i = 0; i < p.copies && rc == 0; ++i) {
            piece(pad, p.pad_bytes);
        }
    };
    if (left) {
        blank_if(p.half);
        copies();
        piece(pad, p.partial);
        blank_if(p.pad_cut);
        piece(text, p.text_bytes);
        blank_if(p.text_cut);
    } else {
        piece(text, p.text_bytes);
        blank_if(p.text_cut);
        copies();
        piece(pad, p.partial);
        blank_if(p.pad_cut);
        blank_if(p.half);
    }
    return rc;
}

/* Measures text and pad against the width. A character cut by the end of
   either stops the measure under COMPATIBLE_MODE 2 and fails otherwise. */
int32_t plan_padding(void* session, const char* text, uint32_t length, uint32_t width,
                     bool one_column, const char* pad, uint32_t pad_length, PadPlan* plan)
{
    const bool stop_at_cut = calc_var_get_compatible_mode(session) == 2;
    const Measure t = measure(text, length, width, one_column);
    if (t.cut && !stop_at_cut) {
        return ZQERR_STR_NOT_INTEGRATED;
    }
    plan->text_bytes = t.bytes;
    if (t.width == width || t.half) {
        plan->half = t.half;
        return 0;
    }
    const uint64_t w = width - t.width;
    const Measure p = measure(pad, pad_length, w, one_column);
    if (p.cut && !stop_at_cut) {
        return ZQERR_STR_NOT_INTEGRATED;
    }
    if (p.bytes == 0 || p.width == w || p.half) {
        plan->partial = p.bytes;
        plan->half = p.half;
        return 0;
    }
    /* The whole pad fits with room to spare: repeat it, then its prefix. */
    plan->pad_bytes = p.bytes;
    plan->copies = w / p.width;
    const Measure rest = measure(pad, p.bytes, w % p.width, one_column);
    plan->partial = rest.bytes;
    plan->half = rest.half;
    return 0;
}

/* NLS_NUMERIC_CHARACTERS and NLS_CURRENCY checks: the bounded length of the
   set named by word 1, which the slots follow once installed. */
int32_t nls_char_len_ex(const char* text, uint32_t remaining)
{
    switch (global_calc_var.char_code) {
    case CALC_CHAR_CODE_GB18030:
        return zq_gb18030_char_len_ex(text, remaining);
    case CALC_CHAR_CODE_UTF8:
        return zq_utf8_char_len_ex(text, remaining);
    default:
        return zq_korean_char_len_ex(text, remaining);
    }
}

inline bool is_exponent_letter(char c)
{
    return c == 'E' || c == 'e';
}

} // namespace

/* ---- letter case ---- */

void zq_mbsupper_ex(void* session, char* text, uint32_t length)
{
    zq_mbsupper_low(session, text, length, nullptr);
}

void zq_mbslower_ex(void* session, char* text, uint32_t length)
{
    zq_mbslower_low(session, text, length, nullptr);
}

char* zq_mbsupr(void* session, char* text)
{
    if (text != nullptr) {
        zq_mbsupper_low(session, text, static_cast<uint32_t>(std::strlen(text)), nullptr);
    }
    return text;
}

char* zq_mbslwr(void* session, char* text)
{
    if (text != nullptr) {
        zq_mbslower_low(session, text, static_cast<uint32_t>(std::strlen(text)), nullptr);
    }
    return text;
}

int32_t zq_is_mbsupper_charactor(void* session, const char* character, uint32_t length)
{
    if (character == nullptr || length == 0) {
        return 0;
    }
    if (length == 1) {
        const char c = character[0];
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? 1 : 0;
    }
    if (length > kMaxCharBytes || calc_var_get_case_conversion_enhanced(session) == 0) {
        return 0;
    }
    /* Upper-casing a copy applies exactly the pair rows of the set. */
    std::array<char, kMaxCharBytes> copy{};
    std::memcpy(copy.data(), character, length);
    zq_mbsupper_low(session, copy.data(), length, nullptr);
    return std::memcmp(copy.data(), character, length) != 0 ? 1 : 0;
}

int32_t zq_mbsupper_with_blank(void* session, int32_t mode, char* text, uint32_t length,
                               uint32_t blanks, uint32_t* out_length, uint32_t* out_blanks)
{
    uint32_t converted = 0;
    zq_mbsupper_low(session, text, length, &converted);
    return settle_cut_tail(mode, text, length, blanks, converted, out_length, out_blanks);
}

int32_t zq_mbslower_with_blank(void* session, int32_t mode, char* text, uint32_t length,
                               uint32_t blanks, uint32_t* out_length, uint32_t* out_blanks)
{
    return zq_mbslower_with_blank_ex(session, mode, text, length, blanks, out_length, out_blanks,
                                     nullptr);
}

int32_t zq_mbslower_with_blank_ex(void* session, int32_t mode, char* text, uint32_t length,
                                  uint32_t blanks, uint32_t* out_length, uint32_t* out_blanks,
                                  uint32_t* converted)
{
    uint32_t walked = 0;
    zq_mbslower_low(session, text, length, &walked);
    put(converted, walked);
    return settle_cut_tail(mode, text, length, blanks, walked, out_length, out_blanks);
}

/* ---- reversal ---- */

char* zq_mbsrev(char* text)
{
    if (text == nullptr) {
        return nullptr;
    }
    const auto length = static_cast<uint32_t>(std::strlen(text));
    flip_inside_chars(text, length);
    std::reverse(text, text + length);
    return text;
}

char* zq_mbsrev_ex(char* text, uint32_t length)
{
    if (length == 0) {
        return text;
    }
    /* Checked first so that a refused text is left as it was. */
    uint32_t tail = 0;
    zq_mbstrlen_end(text, length, &tail);
    if (tail != 0) {
        return nullptr;
    }
    flip_inside_chars(text, length);
    std::reverse(text, text + length);
    return text;
}

int32_t zq_mbsrev_with_compatible_mode(void* session, char* text, uint32_t length)
{
    if (calc_var_get_compatible_mode(session) == 2 &&
        calc_var_get_oracle_reverse_mode(session) == 0) {
        std::reverse(text, text + length);
        return 0;
    }
    return zq_mbsrev_ex(text, length) == nullptr && length != 0 ? ZQERR_STR_TRUNCATED : 0;
}

/* ---- trimming ---- */

void trim_left_space(const char** text, uint32_t* length)
{
    const char* p = *text;
    uint32_t n = *length;
    while (n > 0 && *p == kBlank) {
        ++p;
        --n;
    }
    *text = p;
    *length = n;
}

void trim_right_space(const char* text, uint32_t* length)
{
    uint32_t n = *length;
    while (n > 0 && text[n - 1] == kBlank) {
        --n;
    }
    *length = n;
}

void trim_left(void* session, const char* set, uint32_t set_length, const char** text,
               uint32_t* length)
{
    if (set_length == 0 || *length == 0) {
        return;
    }
    std::array<u8, ZQ_TRIM_SET_STACK_MAX> stack_lens;
    u8* lens = stack_lens.data();
    if (set_length > ZQ_TRIM_SET_STACK_MAX) {
        lens = static_cast<u8*>(
            mem2_talloc_with_flinfo(nullptr, set_length, nullptr, __FILE__, __LINE__));
    }
    /* A cut last character of the set can match no whole character. */
    uint32_t n_set = 0;
    for (uint32_t i = 0; i < set_length;) {
        const int32_t l = step(set + i, set_length - i);
        if (l < 0) {
            break;
        }
        lens[n_set++] = static_cast<u8>(l);
        i += static_cast<uint32_t>(l);
    }
    /* The session's own case flag lives in the host's record, which this
       library cannot read: the process-wide word decides. */
    const uint32_t flags = global_calc_var.case_sensitive == 1 ? ZQ_MBSNCMP_FLAG_BYTEWISE
                                                               : ZQ_MBSNCMP_FLAG_NCS;
    const char* p = *text;
    uint32_t n = *length;
    while (n > 0) {
        const int32_t l = step(p, n);
        if (l < 0) {
            break;
        }
        bool matched = false;
        uint32_t off = 0;
        for (uint32_t k = 0; k < n_set && !matched; off += lens[k], ++k) {
            matched = lens[k] == static_cast<uint32_t>(l) &&
                      zq_mbsncmp_with_flag_f(session, p, set + off, static_cast<uint32_t>(l),
                                             flags) == 0;
        }
        if (!matched) {
            break;
        }
        p += l;
        n -= static_cast<uint32_t>(l);
    }
    if (lens != stack_lens.data()) {
        mem2_tfree(nullptr, lens);
    }
    *text = p;
    *length = n;
}

/* ---- padding ---- */

int32_t zq_get_lpad_str_low(void* session, rt_memobj* mobj, const char* text, uint32_t length,
                            uint32_t width, int32_t one_column, int32_t truncate,
                            const char* pad, uint32_t pad_length, int32_t is_lob,
                            uint32_t byte_limit, zqstr* out, int32_t left)
{
    PadPlan plan;
    int32_t rc = plan_padding(session, text, length, width, one_column != 0, pad, pad_length,
                              &plan);
    if (rc == 0 && plan_total(plan) > byte_limit) {
        if (is_lob != 0) {
            rc = ZQERR_CLOB_CALC_LEN;
        } else if (truncate != 0) {
            truncate_plan(&plan, text, pad, pad_length, byte_limit);
        } else {
            rc = ZQERR_STR_TRUNCATED;
        }
    }
    if (rc == 0) {
        rc = emit_plan(mobj, out, plan, text, pad, left != 0);
    }
    if (rc != 0) {
        /* Both sides report under the worker's name, as the SQL layer
           expects when it prints the chain behind LPAD or RPAD. */
        zqerr_stk_push(static_cast<zqerr_sess*>(session), rc, "zq_get_lpad_str_low",
                       ZQERR_TYPE_ZQ);
    }
    return rc;
}

int32_t zq_get_lpad_str(void* session, rt_memobj* mobj, const char* text, uint32_t length,
                        uint32_t width, int32_t one_column, int32_t truncate, const char* pad,
                        uint32_t pad_length, int32_t is_lob, uint32_t byte_limit, zqstr* out)
{
    return zq_get_lpad_str_low(session, mobj, text, length, width, one_column, truncate, pad,
                               pad_length, is_lob, byte_limit, out, 1);
}

int32_t zq_get_rpad_str(void* session, rt_memobj* mobj, const char* text, uint32_t length,
                        uint32_t width, int32_t one_column, int32_t truncate, const char* pad,
                        uint32_t pad_length, int32_t is_lob, uint32_t byte_limit, zqstr* out)
{
    return zq_get_lpad_str_low(session, mobj, text, length, width, one_column, truncate, pad,
                               pad_length, is_lob, byte_limit, out, 0);
}

/* ---- blank-padded values ---- */

uint32_t zq_mbstr_get_pad_blank(const char* tail, uint32_t count)
{
    if (count == 0 || count >= kMaxCharBytes) {
        return 0;
    }
    std::array<char, kMaxCharBytes + 3> probe;
    std::memcpy(probe.data(), tail, count);
    std::memset(probe.data() + count, kBlank, 3);
    const uint32_t chars = zq_mbstrlen_ex(probe.data(), count + 3);
    return chars >= 4 ? 0 : 4 - chars;
}

void zq_mbstr_calc_integrated_alen_blank(const char* text, uint32_t length, uint32_t blanks,
                                         uint32_t* out_length, uint32_t* out_blanks)
{
    uint32_t tail = 0;
    zq_mbstrlen_end(text, length, &tail);
    uint32_t needed = 0;
    if (tail == 0 || blanks_complete(text + length - tail, tail, blanks, &needed)) {
        put(out_length, length);
        put(out_blanks, blanks);
    } else {
        put(out_length, length - tail);
        put(out_blanks, 0);
    }
}

int32_t zq_mbstr_get_valid_bytes_with_blank(const char* text, uint32_t length, uint32_t blanks,
                                            uint32_t* out_length, uint32_t* out_blanks,
                                            int32_t mode)
{
    uint32_t kept = 0;
    zq_mbstr_calc_integrated_alen_blank(text, length, blanks, &kept, out_blanks);
    put(out_length, kept);
    return kept < length && mode == ZQ_MB_BLANK_MODE_CHECK ? ZQERR_STR_NOT_INTEGRATED : 0;
}

int32_t zq_mbstr_get_valid_chars_with_blank(const char* text, uint32_t length, uint32_t blanks,
                                            uint32_t* out_length, uint32_t* out_blanks,
                                            uint32_t* out_chars, int32_t mode)
{
    uint32_t tail = 0;
    const uint32_t chars = zq_mbstrlen_end(text, length, &tail);
    uint32_t needed = 0;
    if (tail == 0) {
        put(out_length, length);
        put(out_blanks, blanks);
        put(out_chars, chars);
        return 0;
    }
    if (blanks_complete(text + length - tail, tail, blanks, &needed)) {
        put(out_length, length + needed);
        put(out_blanks, blanks - needed);
        put(out_chars, chars + 1);
        return 0;
    }
    put(out_length, length - tail);
    put(out_blanks, 0);
    put(out_chars, chars);
    return mode == ZQ_MB_BLANK_MODE_CHECK ? ZQERR_STR_NOT_INTEGRATED : 0;
}

const char* zq_mbstr_get_valid_chars_with_blank_copy(const char* text, uint32_t length,
                                                     uint32_t blanks, uint32_t* out_length,
                                                     uint32_t* out_blanks, uint32_t* out_chars,
                                                     char* destination, uint32_t ignored,
                                                     int32_t mode, int32_t* code)
{
    (void)ignored;
    uint32_t kept = 0;
    const int32_t rc = zq_mbstr_get_valid_chars_with_blank(text, length, blanks, &kept,
                                                           out_blanks, out_chars, mode);
    put(out_length, kept);
    if (code != nullptr) {
        *code = rc;
    }
    if (kept <= length) {
        return text;
    }
    std::memcpy(destination, text, length);
    std::memset(destination + length, kBlank, kept - length);
    return destination;
}

char* zq_mbstr_get_valid_chars_with_blank_copy_all(const char* text, uint32_t length,
                                                   uint32_t blanks, uint32_t* out_length,
                                                   uint32_t* out_chars, char* destination,
                                                   uint32_t ignored, int32_t mode,
                                                   int32_t* code)
{
    (void)ignored;
    uint32_t kept = 0;
    uint32_t rest = 0;
    uint32_t chars = 0;
    const int32_t rc =
        zq_mbstr_get_valid_chars_with_blank(text, length, blanks, &kept, &rest, &chars, mode);
    const uint32_t from_text = std::min(kept, length);
    std::memcpy(destination, text, from_text);
    std::memset(destination + from_text, kBlank, kept - from_text + rest);
    put(out_length, kept + rest);
    put(out_chars, chars + rest);
    if (code != nullptr) {
        *code = rc;
    }
    return destination;
}

/* ---- NLS characters ---- */

int32_t nls_str_char_is_valid(char c)
{
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '<' || c == '>' ? 0 : 1;
}

int32_t nls_numeric_character_is_valid(const char* text, uint32_t length, int32_t flag)
{
    if (text == nullptr || length < 2 || length > 75 || text[0] == text[1]) {
        return 0;
    }
    for (uint32_t i = 0; i < 2; ++i) {
        if (nls_char_len_ex(text + i, length - i) != 1) {
            return 0;
        }
        if (flag == 0 && (is_exponent_letter(text[i]) || nls_str_char_is_valid(text[i]) == 0)) {
            return 0;
        }
    }
    return 1;
}

int32_t nls_get_l_currency_with_check(const char* text, uint32_t* length, int32_t flag)
{
    if (text == nullptr || length == nullptr) {
        return 0;
    }
    const uint32_t n = std::min<uint32_t>(*length, ZQ_NLS_CURRENCY_MAX);
    uint32_t taken = 0;
    while (taken < n) {
        const int32_t l = nls_char_len_ex(text + taken, n - taken);
        if (l < 0) {
            break;
        }
        if (l == 1 && flag == 0 && nls_str_char_is_valid(text[taken]) == 0) {
            return 0;
        }
        taken += static_cast<uint32_t>(l);
    }
    if (taken == 0 || (flag == 0 && taken == 1 && is_exponent_letter(text[0]))) {
        return 0;
    }
    *length = taken;
    return 1;
}

int32_t label_check_compose_name_valid(const char* name)
{
    if (name == nullptr) {
        return 1;
    }
    for (const char* p = name; *p != '\0';) {
        const char* next = zq_mbsinc(p);
        if (next == p + 1 && (*p == ',' || *p == ':')) {
            return 0;
        }
        p = next;
    }
    return 1;
}
