/*
 * Separator matching of the format-driven parser: how much input the text
 * between two elements consumes (lax, exact or the MySQL rule), the sign a
 * separator hands to the element after it, and which format nodes may be
 * left over once the input has run out.
 */
#include "datefmt/dfm_parse.h"

#include "datefmt/dfm_scan.h"
#include "scalar/zqtime.h"

namespace {

using ziz_dfm::is_blank;
using ziz_dfm::is_digit;
using ziz_dfm::is_letter;

// The cast to unsigned keeps bytes from 0x80 up out of the range, so the bytes of a multibyte
// character are never taken for punctuation and end a lax scan. Tab and line ends fail here too;
// callers ask is_blank for those.
bool is_punct_or_space(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x20 && u <= 0x7E && !is_digit(c) && !is_letter(c);
}

// A state without a model is treated as the DATE form, which has the strictest rule for quoted
// separators.
uint16_t fun_type_of(const zqtime_parse_info* state)
{
    return state->model != nullptr ? state->model->fun_type : DFM_FUN_DATE;
}

}  // namespace

// The answer never passes length, even when pos already lies behind it, so callers may use it as
// an end test.
uint32_t dfm_split_jump_ignore(const char* text, uint32_t length, uint32_t pos)
{
    while (pos < length && is_blank(text[pos]))
        ++pos;
    return pos < length ? pos : length;
}

// Blanks are skipped on both sides before each comparison, so their number and place do not
// matter. Separator " : " on "12 :30" from pos 2: the input skips to ':' at 3, the separator skips
// to its ':' and they match; its last blank is then skipped and pos ends at 4, on '3'. A failure
// leaves *pos as it was.
int32_t dfm_date_check_split_same_for_mysql(const char* sep, uint32_t sep_len, const char* text,
                                            uint32_t length, uint32_t* pos)
{
    uint32_t i = *pos;
    uint32_t j = 0;
    while (i < length) {
        i = dfm_split_jump_ignore(text, length, i);
        if (i >= length) {
            // Input that runs out is accepted only if the rest of the separator is blank.
            if (dfm_split_jump_ignore(sep, sep_len, j) < sep_len)
                return DFM_ERR_LITERAL;
            break;
        }
        j = dfm_split_jump_ignore(sep, sep_len, j);
        // The separator is used up, so the character at i belongs to the next element and is not
        // compared.
        if (j >= sep_len)
            break;
        if (text[i] != sep[j])
            return DFM_ERR_LITERAL;
        ++i;
        ++j;
        if (j >= sep_len)
            break;
    }
    *pos = dfm_split_jump_ignore(text, length, i);
    return 0;
}

// Byte for byte except that ASCII letters match in either case. *pos moves only on a full match.
// An input already at its end gives another code than one that is merely too short or different,
// so callers can tell the two apart.
int32_t dfm_date_check_split_same_for_ora(const char* sep, uint32_t sep_len, const char* text,
                                          uint32_t length, uint32_t* pos)
{
    /* Nothing to compare matches anywhere, also at the end of the input. */
    if (sep_len == 0)
        return 0;
    if (*pos >= length)
        return DFM_ERR_NOT_LONG_ENOUGH;
    // The subtraction cannot wrap, because the test above has shown *pos to be below length.
    if (length - *pos < sep_len)
        return DFM_ERR_LITERAL;
    for (uint32_t k = 0; k < sep_len; ++k) {
        if (ziz_dfm::fold_upper(text[*pos + k]) != ziz_dfm::fold_upper(sep[k]))
            return DFM_ERR_LITERAL;
    }
    *pos += sep_len;
    return 0;
}

// The separator's characters do not count here, only their number, and that is an upper limit: "/"
// accepts the '-' of "-05", and "--" takes just the '/' of "/5". A letter or digit stops the scan,
// so nothing of the next element's text is lost, and a missing separator is no error.
int32_t dfm_date_check_split_lax_for_ora(const char*, uint32_t sep_len, const char* text,
                                         uint32_t length, uint32_t* pos)
{
    uint32_t taken = 0;
    while (taken < sep_len && *pos < length && (is_blank(text[*pos]) || is_punct_or_space(text[*pos]))) {
        ++*pos;
        ++taken;
    }
    return 0;
}

// Tells whether blanks in front of the whole separator are skipped. Only the DATE form in
// compatible mode 2 can refuse, namely when the print text does not begin with a blank. The print
// text is asked because the match text may have had its blanks withheld.
int32_t dfm_date_str_split_jump_prefix_ignore_for_ora(const dfm_split* split, uint16_t fun_type,
                                                      int32_t compatible_mode)
{
    if (fun_type == DFM_FUN_DATE && compatible_mode == 2)
        return split->print_len > 0 && is_blank(split->print_text[0]) ? 1 : 0;
    return 1;
}

// Under DATE a separator with a literal is compared exactly, so blanks in front of its segments
// must stay to be compared too.
int32_t dfm_split_one_seg_reg_prefix_ignore_for_ora(const dfm_split* split, uint16_t fun_type)
{
    return fun_type == DFM_FUN_DATE && split->literal != 0 ? 0 : 1;
}

// Under DATE one literal makes every segment of the separator exact, and the segment number is not
// looked at. Elsewhere each segment goes by its own kind, and a number out of range counts as not
// exact.
int32_t dfm_split_one_seg_need_same_for_ora(const dfm_split* split, uint16_t fun_type,
                                            int32_t segment, int32_t)
{
    if (fun_type == DFM_FUN_DATE)
        return split->literal != 0 ? 1 : 0;
    if (segment < 0 || segment >= split->part_count)
        return 0;
    return split->part_kind[segment] == DFM_PART_QUOTED ? 1 : 0;
}

/* A plain segment that is matched laxly; one right before a quoted segment
   is passed over outside the DATE form. */
int32_t dfm_split_one_seg_normal_need_cmp_for_ora(const zqtime_info*, const dfm_split* split,
                                                  uint16_t fun_type, int32_t segment)
{
    if (dfm_split_one_seg_need_same_for_ora(split, fun_type, segment, 0))
        return 0;
    if (fun_type != DFM_FUN_DATE && segment + 1 < split->part_count &&
        split->part_kind[segment + 1] == DFM_PART_QUOTED)
        return 0;
    return 1;
}

// One segment is handled in a fixed order: optional blanks, then the exact comparison, then the
// segments that are passed over, and the lax scan for what remains. A segment passed over still
// has had its leading blanks skipped.
int32_t dfm_date_check_split_one_seg_for_ora(zqtime_info* info, zqtime_parse_info* state,
                                             const dfm_split* split, int32_t segment, int32_t,
                                             const char* text, uint32_t length, uint32_t* pos)
{
    const uint16_t fun = fun_type_of(state);
    if (dfm_split_one_seg_reg_prefix_ignore_for_ora(split, fun))
        *pos = dfm_split_jump_ignore(text, length, *pos);
    const uint32_t start = split->part_start[segment];
    const uint32_t len = split->part_len[segment];
    // The part must lie inside the match text before a pointer into it is formed.
    if (start + len > split->match_len)
        return DFM_ERR_LITERAL;
    if (dfm_split_one_seg_need_same_for_ora(split, fun, segment, 0))
        return dfm_date_check_split_same_for_ora(split->match_text + start, len, text, length,
                                                 pos);
    if (!dfm_split_one_seg_normal_need_cmp_for_ora(info, split, fun, segment))
        return 0;
    return dfm_date_check_split_lax_for_ora(split->match_text + start, len, text, length, pos);
}

int32_t dfm_date_check_split_for_ora(zqtime_info* info, zqtime_parse_info* state,
                                     const dfm_split* split, int32_t fx, const char* text,
                                     uint32_t length, uint32_t* pos)
{
    // With FX the whole match text is compared in one go, and no blanks are skipped before or
    // after it.
    if (fx)
        return dfm_date_check_split_same_for_ora(split->match_text, split->match_len, text, length,
                                                 pos);
    if (dfm_date_str_split_jump_prefix_ignore_for_ora(split, fun_type_of(state),
                                                      info->compatible_mode))
        *pos = dfm_split_jump_ignore(text, length, *pos);
    for (int32_t seg = 0; seg < split->part_count; ++seg) {
        const int32_t rc = dfm_date_check_split_one_seg_for_ora(info, state, split, seg, fx, text,
                                                                length, pos);
        // *pos may already have moved past earlier segments when a later one fails.
        if (rc < 0)
            return rc;
    }
    *pos = dfm_split_jump_ignore(text, length, *pos);
    return 0;
}

// Runs after the separator was matched and decides who owns a sign next to *pos. consumed counts
// everything the separator took, skipped blanks included, and is compared with the length the
// format wrote.
int32_t dfm_date_check_split_before_next_node(zqtime_info*, zqtime_parse_info* state,
                                              const dfm_split* split, int32_t fx,
                                              const char* text, uint32_t length,
                                              const dfm_node* next_node, uint32_t consumed,
                                              uint32_t* pos)
{
    const uint16_t fun = fun_type_of(state);
    if (fun == DFM_FUN_MYSQL_SEP || next_node == nullptr)
        return 0;
    // A plus sign carries no information, so it is dropped before an element that wants digits;
    // with FX on that element it stays and the element has to deal with it.
    if (*pos < length && text[*pos] == '+') {
        if (dfm_elem_is_need_digit_param(next_node->code) && !next_node->fx)
            ++*pos;
        return 0;
    }
    // Only before the zone minutes is the minus dropped. For other elements it stays in the input
    // as their possible sign.
    if (*pos < length && text[*pos] == '-') {
        if (next_node->code == DFM_TZM && !next_node->fx)
            ++*pos;
        return 0;
    }
    /* A '-' the separator swallowed is the sign of a signed year or zone
       hour, unless the format itself wrote it there. */
    if (fx || split->match_len == 0 || consumed < split->match_len || *pos == 0 ||
        text[*pos - 1] != '-')
        return 0;
    if (next_node->code != DFM_SYYYY && next_node->code != DFM_TZH)
        return 0;
    // When the last segment was compared exactly, the '-' was matched as text of the format and is
    // not a sign.
    if (split->part_count > 0 &&
        dfm_split_one_seg_need_same_for_ora(split, fun, split->part_count - 1, 0))
        return 0;
    // Format "SS TZH" on "30 -08", with a one-blank separator in a TIMESTAMP_TZ model: the blank
    // is skipped, then the lax scan takes '-' as the one allowed character. That makes 2 consumed
    // against a length of 1, so pos steps back and TZH reads "-08". On "30-08" the lengths are
    // equal, but the separator ends in a blank, so '-' is given back as well.
    if (consumed > split->match_len || is_blank(split->match_text[split->match_len - 1]))
        --*pos;
    return 0;
}

int32_t dfm_date_check_split(zqtime_info* info, zqtime_parse_info* state, const dfm_split* split,
                             int32_t fx, const char* text, uint32_t length,
                             const dfm_node* next_node, uint32_t* pos)
{
    // Kept because the sign rule needs the number of characters consumed, and the matchers move
    // *pos.
    const uint32_t start = *pos;
    const int32_t rc =
        fun_type_of(state) == DFM_FUN_MYSQL_SEP
            ? dfm_date_check_split_same_for_mysql(split->match_text, split->match_len, text,
                                                  length, pos)
            : dfm_date_check_split_for_ora(info, state, split, fx, text, length, pos);
    if (rc < 0)
        return rc;
    if (next_node == nullptr)
        return 0;
    return dfm_date_check_split_before_next_node(info, state, split, fx, text, length, next_node,
                                                 *pos - start, pos);
}

// Answers 1 for an element that may go without input once the text has ended. Times of day and FF1
// to FF9 may be left out unless the node carries FX.
int32_t dfm_node_can_ignore(const dfm_node* node, const zqtime_info*)
{
    const uint16_t c = node->code;
    switch (c) {
    case DFM_CC: case DFM_SCC: case DFM_IW: case DFM_I: case DFM_IY: case DFM_IYY:
    case DFM_IYYY: case DFM_Q: case DFM_WW: case DFM_W: case DFM_YEAR: case DFM_SYEAR:
    case DFM_STAR: case DFM_FF0: case DFM_FF: case DFM_FM: case DFM_FX: case DFM_MY_W1:
    case DFM_MY_W2: case DFM_MY_D2: case DFM_MY_HHK: case DFM_MY_HHL:
        return 1;
    case DFM_HH: case DFM_HH24: case DFM_HH12: case DFM_MI: case DFM_AM: case DFM_A_M:
    case DFM_PM: case DFM_P_M: case DFM_SS: case DFM_SSSSS: case DFM_TZH: case DFM_TZM:
        return node->fx ? 0 : 1;
    default:
        if (c >= DFM_FF1 && c <= DFM_FF9)
            return node->fx ? 0 : 1;
        // The other codes from 1 to 70 need input; codes outside that range do not.
        return c >= 1 && c <= 70 ? 0 : 1;
    }
}

// The check applies only to compatible mode 2 with op 1 or 2, and not to the two time types.
// Elsewhere any remaining nodes are accepted and their fields keep the values they had.
int32_t dfm_date_check_remain_node(const dfm_node* node, const zqtime_info* info)
{
    if (info->compatible_mode != 2 || (info->op != 1 && info->op != 2))
        return 0;
    if (info->dtype == NTYPE_TIME || info->dtype == NTYPE_TIME_TZ)
        return 0;
    for (; node != nullptr; node = node->next) {
        if (!dfm_node_can_ignore(node, info))
            return DFM_ERR_NOT_LONG_ENOUGH;
    }
    return 0;
}

// Looks only at the nodes after the current one: in mode 2 a later node under FX turns too few
// digits into an error.
int32_t dfm_date_str_not_enough_for_digit(const zqtime_info* info, const zqtime_parse_info* state)
{
    if (info->compatible_mode != 2 || state->node == nullptr)
        return 0;
    for (const dfm_node* n = state->node->next; n != nullptr; n = n->next) {
        if (n->fx)
            return DFM_ERR_NOT_LONG_ENOUGH;
    }
    return 0;
}
