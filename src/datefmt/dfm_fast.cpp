/*
 * The fast road of the format-driven parser: one routine per fixed layout,
 * the element order fixed at compile time. Year and month go through the
 * element road's readers so that both roads agree on them; day, hour,
 * minute, second and fraction are read here without range checks, which
 * the entry points make for the target type.
 */
#include "datefmt/dfm_fast.h"

#include "datefmt/dfm_check.h"
#include "datefmt/dfm_model.h"
#include "datefmt/dfm_scan.h"
#include "scalar/zqtime.h"

namespace {

// The date elements as template arguments, listed in the order in which they stand in the text.
enum class Part { year, month, day };

using ziz_dfm::is_blank;
using ziz_dfm::is_digit;
using ziz_dfm::is_letter;

/* Characters that may not stop a numeric element: controls other than
   blanks, bytes past '~' and letters. */
bool is_bad_stop(unsigned char c)
{
    // A blank or a punctuation mark may end a number early, so 7- reads as 7, while 7x is refused.
    return (c < 0x20 && !is_blank(c)) || c > 0x7e || is_letter(c);
}
bool is_punct(unsigned char c) { return c >= 0x21 && c <= 0x7e && !is_digit(c) && !is_letter(c); }

/* One parse on the fast road: the text, the position and the fields that
   the element road's year and month readers fill. */
struct Walk {
    zqtime_info* info;
    zqtime_parse_info* state;
    const char* text;
    uint32_t len;
    // The position belongs to the caller, so what has been read stays consumed there even when a
    // later step fails.
    uint32_t* pos;
    // Only year and month are taken from here at the end; the day's value goes straight to the
    // caller's variable.
    dfm_date_fields fields;
};

// A null node means that nothing has been read yet, so the walk starts at the model's first
// element. It must be called once per element, before the element is read: separator_step and
// time_cut_short work on the node that it made current. The layout routines rely on the model
// having as many nodes as they read.
const dfm_node* enter_next(zqtime_parse_info* state)
{
    const dfm_node* node = state->node != nullptr ? state->node->next : state->model->first;
    zqtime_parse_info_set_dfm_node(state, node);
    return node;
}

/* The common case of the fixed layouts, a one-character separator met as
   written with a digit after it, which every matcher of Oracle mode takes
   as just that character; the rest goes to the separator matcher. */
bool single_mark_before_digit(const Walk& w, const dfm_split& split)
{
    // An example is the '-' of 2024-05 when the format has '-' too: the mark matches and the 0
    // after it is a digit. The test of at + 1 also protects the read at the position itself. An
    // exact node, a quoted literal or a longer separator fails the test and takes the general
    // road.
    const uint32_t at = *w.pos;
    return w.info->compatible_mode == 2 && split.match_len == 1 && split.part_count == 1 &&
           split.part_kind[0] == DFM_PART_PLAIN && split.literal == 0 && !w.state->node->fx &&
           at + 1 < w.len && w.text[at] == split.match_text[0] &&
           is_digit(static_cast<unsigned char>(w.text[at + 1]));
}

/* The separator after the current element, with its history entry. */
int32_t separator_step(Walk& w)
{
    const dfm_node* node = w.state->node;
    // Input that ends after the digits is accepted here, and the next element decides whether the
    // text was long enough. Only an exact node in mode 2 insists on its separator. No history
    // entry is made in either case.
    if (*w.pos >= w.len) {
        if (w.info->compatible_mode == 2 && node->fx && node->split.match_len > 0)
            return DFM_ERR_NOT_LONG_ENOUGH;
        return 0;
    }
    // The old position is kept because the history entry depends on whether the matcher moved.
    // read_two uses that entry to judge a single digit in the following element.
    const uint32_t before = *w.pos;
    if (single_mark_before_digit(w, node->split)) {
        ++*w.pos;
        zqtime_parse_info_set_split_check_type(w.state, DFM_SPLIT_CONSUMED);
        return 0;
    }
    const int32_t rc = dfm_date_check_split(w.info, w.state, &node->split, node->fx, w.text, w.len,
                                            node->next, w.pos);
    if (rc < 0)
        return rc;
    zqtime_parse_info_set_split_check_type(w.state,
                                           *w.pos != before ? DFM_SPLIT_CONSUMED : DFM_SPLIT_EMPTY);
    return 0;
}

/* Up to two digits of DD, MI, SS or an hour, with its code for a missing
   value; no range check. */
int32_t read_two(Walk& w, const dfm_node* node, int32_t code, int32_t* value)
{
    // The value is stored only on success, so a failing read leaves the caller's variable alone.
    // The digit limit lets packed text work: from 1230 the first call takes 12 and the next one
    // 30.
    if (*w.pos >= w.len)
        return DFM_ERR_NOT_LONG_ENOUGH;
    int32_t v = 0;
    int32_t n = 0;
    while (n < 2 && *w.pos < w.len && is_digit(static_cast<unsigned char>(w.text[*w.pos]))) {
        v = v * 10 + (w.text[*w.pos] - '0');
        ++n;
        ++*w.pos;
    }
    // The read stopped on some character before two digits. The bad stop is tested before the
    // empty read, so a letter in place of the number gives the length error and not the element's
    // own code; an exact node gives the length error for whatever character stopped it.
    if (n < 2 && *w.pos < w.len) {
        if (is_bad_stop(static_cast<unsigned char>(w.text[*w.pos])) || node->fx)
            return DFM_ERR_LENGTH;
        if (n == 0)
            return code;
    }
    // One digit is enough only where the element's start is clear. An exact node refuses it;
    // otherwise the last history entry tells whether a separator really was consumed in front of
    // it.
    if (n == 1) {
        if (node->fx)
            return DFM_ERR_LENGTH;
        const zqtime_parse_info* s = w.state;
        if (s->n_split > 0 && s->split_check[s->n_split - 1] == DFM_SPLIT_EMPTY) {
            // The first element has no predecessor, so the model's leading separator counts as the
            // one before it. If the format has a separator there but the text matched none of it,
            // the single digit is refused.
            const dfm_split& prev = node->prev != nullptr ? node->prev->split : s->model->split;
            if (prev.match_len > 0)
                return DFM_ERR_LENGTH;
            // Here the format itself has no separator in front, as in packed layouts. For a date
            // model a lone digit at the end of the text, with elements still to come, counts as
            // text cut off in the middle of a number.
            if (*w.pos >= w.len && s->model->fun_type == DFM_FUN_DATE && node->next != nullptr)
                return DFM_ERR_NOT_LONG_ENOUGH;
        }
    }
    *value = v;
    return 0;
}

/* A two-digit element and its separator. */
int32_t two_digit_element(Walk& w, int32_t code, int32_t* value)
{
    // The separator belongs to the node just read, so it is matched before the next node is
    // entered. No range is checked here: 75 passes as a minute.
    const dfm_node* node = enter_next(w.state);
    const int32_t rc = read_two(w, node, code, value);
    return rc < 0 ? rc : separator_step(w);
}

/* Year and month are the element road's; it also matches the separator. */
int32_t road_element(Walk& w)
{
    enter_next(w.state);
    // The end of the text is tested first, so a missing year or month is reported as text too
    // short and the shared reader is not called. Unlike a time part, a date part cannot be left
    // out.
    if (*w.pos >= w.len)
        return DFM_ERR_NOT_LONG_ENOUGH;
    return dfm_date_set(w.info, w.state, w.text, w.len, w.pos, &w.fields);
}

int32_t day_element(Walk& w, int32_t* day)
{
    const int32_t rc = two_digit_element(w, ZQTIME_ERR_DAY, day);
    // Only the flag is set in the shared fields. The day itself goes to the caller's variable and
    // fields.day stays 0.
    if (rc == 0)
        w.fields.day_given = 1;
    return rc;
}

int32_t hour_element(Walk& w, int32_t* hour)
{
    const dfm_node* node = enter_next(w.state);
    // An hour element other than HH24 is held to the 12-hour limit. Hour 13 is therefore valid
    // under HH24 and gives DFM_ERR_HOUR12 otherwise, while 0 passes in both.
    const bool h24 = node->code == DFM_HH24;
    const int32_t code = h24 ? ZQTIME_ERR_HOUR : DFM_ERR_HOUR12;
    int32_t v = 0;
    int32_t rc = read_two(w, node, code, &v);
    // The separator is matched before the range test, so its error wins over a bad hour. *hour is
    // written only when both succeed.
    if (rc == 0)
        rc = separator_step(w);
    if (rc < 0)
        return rc;
    if (v > (h24 ? 23 : 12))
        return code;
    *hour = v;
    return 0;
}

/* A time element that finds the input ended ends the parse, unless a later
   node is exact. 1 when the parse ends, 0 to read on, or a code. */
int32_t time_cut_short(Walk& w)
{
    // The callers must keep the three answers apart: 1 is a proper end of the parse, which they
    // turn into 0, with the unread parts left at the zeros set at their start.
    if (*w.pos < w.len)
        return 0;
    const int32_t rc = dfm_date_str_not_enough_for_digit(w.info, w.state);
    return rc < 0 ? rc : 1;
}

template <Part P>
int32_t date_step(Walk& w, int32_t* day)
{
    // Only the day is read on this road. Choosing the branch at compile time leaves each layout as
    // a fixed chain of calls.
    if constexpr (P == Part::day)
        return day_element(w, day);
    else
        return road_element(w);
}

template <Part A, Part B, Part C>
int32_t date_layout(Walk& w, int32_t* day)
{
    // The first nonzero result stops the chain, so the elements after it are not read and the
    // state's node stays at the one that failed.
    int32_t rc = date_step<A>(w, day);
    if (rc == 0)
        rc = date_step<B>(w, day);
    if (rc == 0)
        rc = date_step<C>(w, day);
    return rc;
}

template <Part A, Part B, Part C>
int32_t date_parser(zqtime_info* info, zqtime_parse_info* state, const char* text, uint32_t len,
                    uint32_t* pos, int32_t* year, int32_t* month, int32_t* day)
{
    *year = *month = *day = 0;
    // Year and month are copied out only after the whole layout has been read, so on failure they
    // stay 0. The day is written as soon as it is read and may already be set when a later element
    // fails.
    Walk w{info, state, text, len, pos, dfm_date_fields{}};
    const int32_t rc = date_layout<A, B, C>(w, day);
    if (rc < 0)
        return rc;
    *year = w.fields.year;
    *month = w.fields.month;
    return 0;
}

/* The punctuation of the trailing time between two numbers: none or one
   mark, two only when the last is '+'. need_one asks for at least one
   character. 1 when the run reaches the end, 0 to read on, or a code. */
int32_t trailing_separator(const char* text, uint32_t len, uint32_t* pos, bool need_one)
{
    // Blanks are skipped without being counted, so the run " - " holds one mark.
    const uint32_t start = *pos;
    int32_t marks = 0;
    while (*pos < len) {
        const unsigned char c = static_cast<unsigned char>(text[*pos]);
        if (is_punct(c))
            ++marks;
        else if (!is_blank(c))
            break;
        ++*pos;
    }
    // A blank alone satisfies need_one, since it is the movement of the position that is tested
    // and not the number of marks.
    if (need_one && *pos == start)
        return DFM_ERR_LITERAL;
    // Two marks pass only if the very last character of the run is '+': ".+" is accepted, "+." and
    // "+ ." are not. Two marks mean at least two characters were read, so looking back one is
    // within bounds. The test comes before the end test, so a bad run at the end of the text is
    // still an error.
    if (marks > 2 || (marks == 2 && text[*pos - 1] != '+'))
        return DFM_ERR_LITERAL;
    return *pos >= len ? 1 : 0;
}

/* Up to max digits; a letter, control or high byte stops with -6185, no
   digit gives code. */
int32_t trailing_number(const char* text, uint32_t len, uint32_t* pos, int32_t max, int32_t code,
                        int32_t* value)
{
    // With max at most 9, as the callers pass it, the largest value is 999999999 and fits an
    // int32_t.
    int32_t v = 0;
    int32_t n = 0;
    while (n < max && *pos < len && is_digit(static_cast<unsigned char>(text[*pos]))) {
        v = v * 10 + (text[*pos] - '0');
        ++n;
        ++*pos;
    }
    // The stopping character is examined only when fewer than max digits were read. After a full
    // number the next character is left to the following step, which is how 1230 can be read as 12
    // and 30 without a mark between them.
    if (n < max && *pos < len && is_bad_stop(static_cast<unsigned char>(text[*pos])))
        return DFM_ERR_LENGTH;
    if (n == 0)
        return code;
    *value = v;
    return 0;
}

/* The fraction of kind 10: no separator after it. */
int32_t fraction_element(Walk& w, int32_t* nanoseconds)
{
    const dfm_node* node = enter_next(w.state);
    const bool star = node->code == DFM_STAR;
    // The codes of FF1 to FF9 are consecutive, so the distance from FF1 gives the number of
    // digits: FF3 is 14 and FF1 is 12, hence 14 - 11 = 3.
    const int32_t max = star ? 9 : node->code - (DFM_FF1 - 1);
    uint32_t value = 0;
    int32_t n = 0;
    while (n < max && *w.pos < w.len && is_digit(static_cast<unsigned char>(w.text[*w.pos]))) {
        value = value * 10 + static_cast<uint32_t>(w.text[*w.pos] - '0');
        ++n;
        ++*w.pos;
    }
    // An exact FFn needs its full number of digits; otherwise fewer are accepted, and none at all
    // means a fraction of zero.
    if (!star && node->fx && n != max)
        return DFM_ERR_LITERAL;
    if (star || n == 0) {
        *nanoseconds = 0;
        return 0;
    }
    // The digit count goes along with the value because the value alone loses leading zeros: 05
    // and 5 are both 5, but differ in scale.
    return zqtime_fractional_seconds(value, n, node->code, nanoseconds);
}

}  // namespace

int32_t char_to_date_fast_01_with_alen(zqtime_info* info, zqtime_parse_info* parse_info,
                                       const char* text, uint32_t len, uint32_t* pos,
                                       int32_t* year, int32_t* month, int32_t* day)
{
    const int32_t rc = date_parser<Part::year, Part::month, Part::day>(info, parse_info, text, len,
                                                                      pos, year, month, day);
    if (rc < 0)
        return rc;
    // The current node is now the last one of the date. Text left after a plain year-month-day
    // format asks for a trailing time, unless fast_restrict is set or that node is exact. The
    // packed kind shares this routine but does not ask, so text left behind it goes to the
    // leftover test in char_to_date_fast.
    if (parse_info->model->fast_kind == DFM_FAST_Y_M_D && *pos < len && info->fast_restrict == 0 &&
        !parse_info->node->fx)
        return DFM_FAST_WANTS_TIME;
    return 0;
}

// The template arguments follow the order in the text, while the output pointers stay year, month,
// day in each of these routines. A new layout changes only the arguments.
int32_t char_to_date_fast_02_with_alen(zqtime_info* info, zqtime_parse_info* parse_info,
                                       const char* text, uint32_t len, uint32_t* pos,
                                       int32_t* year, int32_t* month, int32_t* day)
{
    return date_parser<Part::year, Part::day, Part::month>(info, parse_info, text, len, pos, year,
                                                           month, day);
}

int32_t char_to_date_fast_03_with_alen(zqtime_info* info, zqtime_parse_info* parse_info,
                                       const char* text, uint32_t len, uint32_t* pos,
                                       int32_t* year, int32_t* month, int32_t* day)
{
    return date_parser<Part::month, Part::day, Part::year>(info, parse_info, text, len, pos, year,
                                                           month, day);
}

int32_t char_to_date_fast_04_with_alen(zqtime_info* info, zqtime_parse_info* parse_info,
                                       const char* text, uint32_t len, uint32_t* pos,
                                       int32_t* year, int32_t* month, int32_t* day)
{
    return date_parser<Part::month, Part::year, Part::day>(info, parse_info, text, len, pos, year,
                                                           month, day);
}

int32_t char_to_date_fast_05_with_alen(zqtime_info* info, zqtime_parse_info* parse_info,
                                       const char* text, uint32_t len, uint32_t* pos,
                                       int32_t* year, int32_t* month, int32_t* day)
{
    return date_parser<Part::day, Part::month, Part::year>(info, parse_info, text, len, pos, year,
                                                           month, day);
}

int32_t char_to_date_fast_06_with_alen(zqtime_info* info, zqtime_parse_info* parse_info,
                                       const char* text, uint32_t len, uint32_t* pos,
                                       int32_t* year, int32_t* month, int32_t* day)
{
    return date_parser<Part::day, Part::year, Part::month>(info, parse_info, text, len, pos, year,
                                                           month, day);
}

// It enters the next node itself and also consumes the separator after the hour, so the state must
// still stand on the element before the hour, or on no node if the hour comes first.
int32_t dfm_date_fast_get_hour(zqtime_info* info, zqtime_parse_info* parse_info,
                               const char* text, uint32_t len, uint32_t* pos, int32_t* hour)
{
    Walk w{info, parse_info, text, len, pos, dfm_date_fields{}};
    return hour_element(w, hour);
}

int32_t char_to_date_fast_07_with_alen(zqtime_info* info, zqtime_parse_info* parse_info,
                                       const char* text, uint32_t len, uint32_t* pos,
                                       int32_t* hour, int32_t* minute, int32_t* second)
{
    *hour = *minute = *second = 0;
    Walk w{info, parse_info, text, len, pos, dfm_date_fields{}};
    int32_t rc = hour_element(w, hour);
    // rc is reused for the end test. A positive answer means that the text ended properly and
    // becomes 0, so the text 12 alone can give 12:00:00.
    if (rc < 0 || (rc = time_cut_short(w)) != 0)
        return rc < 0 ? rc : 0;
    rc = two_digit_element(w, ZQTIME_ERR_MINUTE, minute);
    if (rc < 0 || (rc = time_cut_short(w)) != 0)
        return rc < 0 ? rc : 0;
    // No end test follows the last element, as nothing remains to be read. Minute and second have
    // not been range-checked at this point.
    return two_digit_element(w, ZQTIME_ERR_SECOND, second);
}

// The reverse order of layout 07, so the parts that may be missing differ: text that ends after
// the first number sets only the seconds, and minute and hour stay 0.
int32_t char_to_date_fast_08_with_alen(zqtime_info* info, zqtime_parse_info* parse_info,
                                       const char* text, uint32_t len, uint32_t* pos,
                                       int32_t* hour, int32_t* minute, int32_t* second)
{
    *hour = *minute = *second = 0;
    Walk w{info, parse_info, text, len, pos, dfm_date_fields{}};
    int32_t rc = two_digit_element(w, ZQTIME_ERR_SECOND, second);
    if (rc < 0 || (rc = time_cut_short(w)) != 0)
        return rc < 0 ? rc : 0;
    rc = two_digit_element(w, ZQTIME_ERR_MINUTE, minute);
    if (rc < 0 || (rc = time_cut_short(w)) != 0)
        return rc < 0 ? rc : 0;
    return hour_element(w, hour);
}

int32_t char_to_date_fast_09_with_alen(zqtime_info* info, zqtime_parse_info* parse_info,
                                       const char* text, uint32_t len, uint32_t* pos,
                                       int32_t* year, int32_t* month, int32_t* day,
                                       int32_t* hour, int32_t* minute, int32_t* second,
                                       int32_t* nanoseconds)
{
    *year = *month = *day = *hour = *minute = *second = 0;
    // A null pointer says that the layout has no fraction element. It is tested again after the
    // seconds, so that no node is entered that the model does not have.
    if (nanoseconds != nullptr)
        *nanoseconds = 0;
    Walk w{info, parse_info, text, len, pos, dfm_date_fields{}};
    int32_t rc = date_layout<Part::year, Part::month, Part::day>(w, day);
    if (rc < 0)
        return rc;
    *year = w.fields.year;
    *month = w.fields.month;
    // The date has to be complete, but the time may break off before any of its parts, and those
    // not reached keep the zeros from the start.
    if ((rc = time_cut_short(w)) != 0)
        return rc < 0 ? rc : 0;
    if ((rc = hour_element(w, hour)) < 0)
        return rc;
    if ((rc = time_cut_short(w)) != 0)
        return rc < 0 ? rc : 0;
    if ((rc = two_digit_element(w, ZQTIME_ERR_MINUTE, minute)) < 0)
        return rc;
    if ((rc = time_cut_short(w)) != 0)
        return rc < 0 ? rc : 0;
    if ((rc = two_digit_element(w, ZQTIME_ERR_SECOND, second)) < 0)
        return rc;
    // The fraction may be missing even when the layout has one; *nanoseconds then stays 0.
    if (nanoseconds == nullptr || *pos >= len)
        return 0;
    return fraction_element(w, nanoseconds);
}

// Reads a time that the format does not mention, so the numbers and marks follow fixed rules and
// not the model's nodes. The values stay in local variables: a malformed time makes the parse
// fail, but a valid one does not reach the result, where the time remains midnight.
int32_t char_to_date_fast_07_with_alen_no_restrict(zqtime_info* info,
                                                   zqtime_parse_info* parse_info,
                                                   const char* text, uint32_t len,
                                                   uint32_t* pos)
{
    (void)info;
    // No element of the model is current any more. With a null node the leftover test in
    // char_to_date_fast skips its check for an exact node.
    zqtime_parse_info_set_dfm_node(parse_info, nullptr);
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    int32_t fraction = 0;
    int32_t rc = trailing_separator(text, len, pos, false);
    if (rc != 0)
        return rc < 0 ? rc : 0;
    if ((rc = trailing_number(text, len, pos, 2, ZQTIME_ERR_HOUR, &hour)) < 0)
        return rc;
    // The hour is tested at once because the text may end right after it, before
    // zqtime_time_validate is reached.
    if (hour > 23)
        return ZQTIME_ERR_HOUR;
    // When the position is already at the end the second operand is not evaluated and rc still
    // holds the 0 of the successful read, so the return gives 0.
    if (*pos >= len || (rc = trailing_separator(text, len, pos, false)) != 0)
        return rc < 0 ? rc : 0;
    if ((rc = trailing_number(text, len, pos, 2, ZQTIME_ERR_MINUTE, &minute)) < 0)
        return rc;
    if (*pos >= len || (rc = trailing_separator(text, len, pos, false)) != 0)
        return rc < 0 ? rc : 0;
    if ((rc = trailing_number(text, len, pos, 2, ZQTIME_ERR_SECOND, &second)) < 0)
        return rc;
    if ((rc = zqtime_time_validate(hour, minute, second, 0)) < 0)
        return rc;
    // Here at least one character is required, so further digits are not taken for a fraction:
    // 123045678 reads as 12, 30 and 45 and then fails at the 6.
    if (*pos >= len || (rc = trailing_separator(text, len, pos, true)) != 0)
        return rc < 0 ? rc : 0;
    rc = trailing_number(text, len, pos, 9, ZQTIME_ERR_FRACTION, &fraction);
    return rc < 0 ? rc : 0;
}

int32_t char_to_date_fast(void* ctx, const char* text, uint32_t len, zqtime_info* info,
                          zqtime_parse_info* parse_info, int32_t* year, int32_t* month,
                          int32_t* day, int32_t* hour, int32_t* minute, int32_t* second,
                          int32_t* nanoseconds)
{
    const dfm* model = parse_info->model;
    uint32_t pos = 0;
    // The slots are year, month, day, hour, minute, second and nanoseconds. The caller's variables
    // are set from them only at the very end, so a failed parse leaves those untouched.
    int32_t f[7] = {0, 0, 0, 0, 0, 0, 0};
    int32_t rc = 0;
    /* Text that starts with the first element's digits leaves an empty
       leading separator nothing to match. */
    const bool bare_start = model->split.match_len == 0 && !model->fx && len > 0 &&
                            is_digit(static_cast<unsigned char>(text[0]));
    // The leading separator is matched before any node is entered, with the first element passed
    // as the one that follows it.
    if (!bare_start && (rc = dfm_date_check_split(info, parse_info, &model->split, model->fx, text,
                                                  len, model->first, &pos)) < 0)
        return rc;
    // Empty text, or text that holds nothing beyond the leading separator, is refused here for
    // each layout.
    if (pos >= len)
        return DFM_ERR_NOT_LONG_ENOUGH;
    switch (model->fast_kind) {
    case DFM_FAST_Y_M_D:
        rc = char_to_date_fast_01_with_alen(info, parse_info, text, len, &pos, &f[0], &f[1], &f[2]);
        // DFM_FAST_WANTS_TIME is a request and not a result, so it has to be replaced by the
        // outcome of the trailing time before rc is tested below.
        if (rc == DFM_FAST_WANTS_TIME)
            rc = char_to_date_fast_07_with_alen_no_restrict(info, parse_info, text, len, &pos);
        break;
    case DFM_FAST_YMD_PACKED:
        rc = char_to_date_fast_01_with_alen(info, parse_info, text, len, &pos, &f[0], &f[1], &f[2]);
        break;
    case DFM_FAST_Y_D_M:
        rc = char_to_date_fast_02_with_alen(info, parse_info, text, len, &pos, &f[0], &f[1], &f[2]);
        break;
    case DFM_FAST_M_D_Y:
        rc = char_to_date_fast_03_with_alen(info, parse_info, text, len, &pos, &f[0], &f[1], &f[2]);
        break;
    case DFM_FAST_M_Y_D:
        rc = char_to_date_fast_04_with_alen(info, parse_info, text, len, &pos, &f[0], &f[1], &f[2]);
        break;
    case DFM_FAST_D_M_Y:
        rc = char_to_date_fast_05_with_alen(info, parse_info, text, len, &pos, &f[0], &f[1], &f[2]);
        break;
    case DFM_FAST_D_Y_M:
        rc = char_to_date_fast_06_with_alen(info, parse_info, text, len, &pos, &f[0], &f[1], &f[2]);
        break;
    case DFM_FAST_H_MI_S:
    case DFM_FAST_S_MI_H: {
        // A time-only layout takes its date from the base value: the first of the current month,
        // or 1900-01-01 in modes 3 and 7. The defaults' own time part is not used.
        dfm_date_fields defaults;
        if ((rc = zqtime_dfm_default(ctx, &defaults, info)) < 0)
            return rc;
        f[0] = defaults.year;
        f[1] = defaults.month;
        f[2] = defaults.day;
        rc = model->fast_kind == DFM_FAST_H_MI_S
                 ? char_to_date_fast_07_with_alen(info, parse_info, text, len, &pos, &f[3], &f[4],
                                                  &f[5])
                 : char_to_date_fast_08_with_alen(info, parse_info, text, len, &pos, &f[3], &f[4],
                                                  &f[5]);
        break;
    }
    case DFM_FAST_YMD_HMS:
    case DFM_FAST_YMD_PACKED_HMS:
        // Without a fraction element null is passed, so digits after the seconds stay unread and
        // are judged by the leftover test.
        rc = char_to_date_fast_09_with_alen(info, parse_info, text, len, &pos, &f[0], &f[1], &f[2],
                                            &f[3], &f[4], &f[5], nullptr);
        break;
    case DFM_FAST_YMD_HMS_F:
        rc = char_to_date_fast_09_with_alen(info, parse_info, text, len, &pos, &f[0], &f[1], &f[2],
                                            &f[3], &f[4], &f[5], &f[6]);
        break;
    default:
        /* A model without a fast kind never comes here; refuse rather than
           read it with a layout it does not have. */
        return DFM_ERR_INVALID_FORMAT;
    }
    if (rc < 0)
        return rc;
    // Text may remain only if the last element was not exact and dfm_split_jump_ignore can skip
    // all of it up to the end. The node can be null after a trailing time, hence the test before
    // it is used.
    if (pos < len) {
        if (parse_info->node != nullptr && parse_info->node->fx)
            return DFM_ERR_LEFTOVER;
        if (dfm_split_jump_ignore(text, len, pos) < len)
            return DFM_ERR_LEFTOVER;
    }
    *year = f[0];
    *month = f[1];
    *day = f[2];
    *hour = f[3];
    *minute = f[4];
    *second = f[5];
    *nanoseconds = f[6];
    return 0;
}
