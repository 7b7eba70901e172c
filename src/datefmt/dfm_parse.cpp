/*
 * The format-driven date-time parser, one element node at a time: the
 * numeric reader with its per-mode length checks, month and day names,
 * eras and meridians, fractions, the zone, Julian days and the short and
 * long date forms. The year elements have their own module.
 */
#include "datefmt/dfm_parse.h"

#include <cstdio>
#include <cstring>

#include "common/err_catalog.h"
#include "datefmt/dfm_digits.h"
#include "datefmt/dfm_names.h"
#include "datefmt/dfm_scan.h"
#include "scalar/zqtime.h"

namespace {

using ziz_dfm::digit_run;
using ziz_dfm::is_blank;
using ziz_dfm::is_digit;
using ziz_dfm::quoted_digit_start;

// Reads date-time text by walking a compiled format model. The caller prepares a state with
// zqtime_parse_info_init, sets the current node, and calls dfm_date_set for it; read_element picks
// the reader for the node's code, and the separator after the element is then checked. Readers
// share *pos, which moves forward over the text taken, and the field record they fill. Whether
// each separator took text is kept in the state's history, which read_number consults for later
// short fields. Errors are negative codes, and a failed read may leave *pos advanced and some
// fields set.
constexpr int32_t kJulianMax = 5373484; /* 9999-12-31 */
constexpr int32_t kJulianDaysBefore = 1721056;

/* Compares without regard to ASCII case; needs len bytes from pos. */
bool starts_with(const char* text, uint32_t length, uint32_t pos, const char* word, uint32_t len)
{
    // The subtraction is unsigned, so pos must not exceed length. An empty word counts as no
    // match, which keeps a name of length 0 from matching everywhere.
    if (len == 0 || length - pos < len)
        return false;
    for (uint32_t k = 0; k < len; ++k) {
        if (ziz_dfm::fold_upper(text[pos + k]) != ziz_dfm::fold_upper(word[k]))
            return false;
    }
    return true;
}

bool has_non_blank(const dfm_split& s)
{
    for (uint32_t k = 0; k < s.match_len; ++k) {
        if (!is_blank(s.match_text[k]))
            return true;
    }
    return false;
}

// DFM_STAR belongs here too: its digits are read like a fraction, though read_fraction then stores
// 0.
bool is_fraction(uint16_t code)
{
    return (code >= DFM_FF1 && code <= DFM_FF9) || code == DFM_FF || code == DFM_STAR;
}

struct Number {
    uint32_t value;
    int32_t count;
};

/* The numeric reader's look at the digits ahead, by mode; *fx tells
   whether the node's FX flag applies to the read. */
int32_t precheck_number(const zqtime_info* info, const zqtime_parse_info* state,
                        const char* text, uint32_t length, uint32_t pos, int32_t width,
                        int32_t err, bool* fx)
{
    const dfm_node* node = state->node;
    // This is the separator that follows the element. If the format puts one there, the digit run
    // should end with the element, so its length can be judged before anything is read.
    const dfm_split& sep = node->split;
    const uint16_t fun = state->model->fun_type;
    const int32_t mode = info->compatible_mode;
    const bool fraction = is_fraction(node->code);
    const int32_t run = pos < length ? static_cast<int32_t>(digit_run(text, length, pos)) : 0;
    *fx = false;
    if (fun == DFM_FUN_MYSQL_SEP || mode == 4) {
        // With a width of 2, "123-" has a run of 3 and fails here. Where the separator is empty or
        // blank the run is not judged, so adjoining fields can share one: read_number takes its
        // width and leaves the remaining digits to the next node.
        if (has_non_blank(sep) && !quoted_digit_start(sep)) {
            if (run == 0)
                return err;
            if (run > width)
                return DFM_ERR_LENGTH;
        }
    } else if (mode == 7) {
        if (sep.match_len == 0) {
            // With no separator after it, a field can be told from the next one by its width
            // alone, so a short run is refused unless this is the last node.
            if (run < width && node->next != nullptr)
                return DFM_ERR_LENGTH;
        } else if (!quoted_digit_start(sep)) {
            if (run == 0)
                return err;
            // A fraction may show up to nine digits here even when its element is narrower;
            // read_number still takes no more than width.
            if (run > (fraction ? 9 : width))
                return DFM_ERR_LENGTH;
        }
    } else if (mode == 3) {
        if (sep.match_len > 0 && !quoted_digit_start(sep)) {
            if (run == 0)
                return err;
            if (run > width)
                return DFM_ERR_LENGTH;
        }
    } else {
        *fx = node->fx != 0;
    }
    return 0;
}

/* The numeric reader: width digits at most, err for a missing digit. */
int32_t read_number(const zqtime_info* info, const zqtime_parse_info* state, const char* text,
                    uint32_t length, uint32_t* pos, int32_t width, int32_t err, Number* out)
{
    const dfm_node* node = state->node;
    const uint16_t fun = state->model->fun_type;
    const int32_t mode = info->compatible_mode;
    const bool fraction = is_fraction(node->code);
    bool fx = false;
    // This look ahead takes no text, so a failure here leaves *pos where it was.
    const int32_t pre = precheck_number(info, state, text, length, *pos, width, err, &fx);
    if (pre < 0)
        return pre;
    if (*pos >= length)
        return DFM_ERR_NOT_LONG_ENOUGH;
    // Under FX a missing digit is reported as a length error, not as the element's own error.
    if (!is_digit(text[*pos]))
        return fx ? DFM_ERR_LENGTH : err;
    uint32_t v = 0;
    int32_t k = 0;
    while (k < width && *pos < length && is_digit(text[*pos])) {
        // Callers pass widths of 1 to 9, so the largest value is 999999999 and the 32-bit sum
        // cannot overflow.
        v = v * 10 + static_cast<uint32_t>(text[*pos] - '0');
        ++*pos;
        ++k;
    }
    // FX demands the full width: "7" for a two-digit element fails, "07" passes.
    if (fx && k < width)
        return DFM_ERR_LENGTH;
    /* A short field right after a separator that took nothing was probably
       meant to be longer. */
    if (mode == 2 && k < width && node->code != DFM_D && !fraction && state->n_split > 0 &&
        state->split_check[state->n_split - 1] != DFM_SPLIT_CONSUMED) {
        // The format has a separator before this field, but the text showed none, so the short
        // field is an error wherever the text ends.
        if (node->prev != nullptr && node->prev->split.match_len > 0)
            return DFM_ERR_LENGTH;
        // Here the format itself has no separator before the field. For a DATE model whose text
        // has run out, a short field means missing text if more nodes follow.
        if (*pos >= length && fun == DFM_FUN_DATE) {
            if (node->next != nullptr)
                return DFM_ERR_NOT_LONG_ENOUGH;
            if (state->year_state == DFM_YEAR_YY4) {
                int32_t h = state->n_split - 1;
                // Nodes and history entries are stepped back together, entry h being the result
                // for the separator after node p. The walk covers the fields run together with
                // this one and stops at the first separator that took text; a YY among them makes
                // the text too short.
                for (const dfm_node* p = node->prev; p != nullptr && h >= 0; p = p->prev, --h) {
                    if (state->split_check[h] == DFM_SPLIT_CONSUMED)
                        break;
                    if (p->code == DFM_YY)
                        return DFM_ERR_NOT_LONG_ENOUGH;
                }
            }
        }
    }
    out->value = v;
    out->count = k;
    return 0;
}

int32_t read_month(zqtime_info* info, zqtime_parse_info* state, const char* text,
                   uint32_t length, uint32_t* pos, dfm_date_fields* fields)
{
    const int32_t mode = info->compatible_mode;
    // In this mode a numeric month element of an English model also takes a name, so "MAR" gives
    // 3. If no name matches, *pos has not moved and the numeric read below reports the error.
    if (mode == 2 && state->model->lang == DFM_LANG_ENGLISH && *pos < length &&
        !is_digit(text[*pos])) {
        uint32_t matched = 0;
        const int32_t m = zqtime_dfm_get_month_no(DFM_LANG_ENGLISH, state->model->slot,
                                                  text + *pos, length - *pos, &matched);
        if (m > 0) {
            *pos += matched;
            fields->month = m;
            fields->month_given = 1;
            return 0;
        }
    }
    Number n{};
    const int32_t rc = read_number(info, state, text, length, pos, 2, DFM_ERR_MONTH_NAME, &n);
    if (rc < 0)
        return rc;
    int32_t m = static_cast<int32_t>(n.value);
    if (mode == 2) {
        // This mode reports an out-of-range number with the same code as an unknown month name,
        // while the others use ZQTIME_ERR_MONTH.
        if (m < 1 || m > 12)
            return DFM_ERR_MONTH_NAME;
    } else if (m == 0 && mode == 7 && info->op == 2) {
        // A zero month is taken as January for this mode and operation; zqtime_dfm_get_dd_no does
        // the same with a zero day.
        m = 1;
    } else if (m < 1 || m > 12) {
        return ZQTIME_ERR_MONTH;
    }
    fields->month = m;
    fields->month_given = 1;
    return 0;
}

int32_t read_fraction(zqtime_info* info, zqtime_parse_info* state, const char* text,
                      uint32_t length, uint32_t* pos, dfm_date_fields* fields)
{
    const dfm_node* node = state->node;
    const uint16_t code = node->code;
    int32_t width = 9;
    bool unset = false;
    if (code >= DFM_FF1 && code <= DFM_FF9) {
        // The codes of the sized fraction elements are 11 plus their digit count, so code 14 reads
        // three digits.
        width = code - 11;
    } else if (code == DFM_FF) {
        const int16_t msec = state->model->msec;
        // A model with no fraction digits takes no text for FF, and *pos stays in place.
        if (msec == 0) {
            fields->fraction = 0;
            return 0;
        }
        // Outside 0 to 9 the model gives no precision: up to nine digits are taken, and their
        // count decides the scale further down.
        if (msec < 0 || msec > 9)
            unset = true;
        else
            width = msec;
    }
    // FX is worked out here for the same modes as in precheck_number, because a fraction that
    // breaks it is reported as DFM_ERR_LITERAL and not as a length error.
    const bool fx = node->fx != 0 && info->compatible_mode != 3 && info->compatible_mode != 4 &&
                    info->compatible_mode != 7 && state->model->fun_type != DFM_FUN_MYSQL_SEP;
    bool node_fx = false;
    // This has to run before the test for a digit below. Otherwise the modes that insist on digits
    // would get a fraction of 0 where they expect an error.
    const int32_t pre =
        precheck_number(info, state, text, length, *pos, width, ZQTIME_ERR_FRACTION, &node_fx);
    if (pre < 0)
        return pre;
    if (*pos >= length)
        return DFM_ERR_NOT_LONG_ENOUGH;
    // Without FX, or without a set precision, an absent fraction counts as 0 and takes no text.
    if (!is_digit(text[*pos])) {
        if (fx && !unset)
            return DFM_ERR_LITERAL;
        fields->fraction = 0;
        return 0;
    }
    // The numeric reader gets a copy of the state whose node has FX cleared, so that its own width
    // check stays quiet and the one below decides. The model's node is shared and must not be
    // changed; both copies end with this call.
    zqtime_parse_info plain = *state;
    dfm_node relaxed = *node;
    relaxed.fx = 0;
    plain.node = &relaxed;
    Number n{};
    const int32_t rc =
        read_number(info, &plain, text, length, pos, width, ZQTIME_ERR_FRACTION, &n);
    if (rc < 0)
        return rc;
    // With no set precision nine digits are the limit, so a tenth is an error and is not left for
    // the separator check.
    if (unset && *pos < length && is_digit(text[*pos]))
        return DFM_ERR_LITERAL;
    if (fx && n.count != width)
        return DFM_ERR_LITERAL;
    if (code == DFM_STAR) {
        fields->fraction = 0;
        return 0;
    }
    // The element passed on fixes how many digits are kept. With no set precision, three digits
    // read give 11 + 3 = 14, so none are cut; FF in a model with a precision of 6 gives 17.
    const int32_t element = unset ? 11 + n.count : (code == DFM_FF ? 11 + width : code);
    return zqtime_fractional_seconds(n.value, n.count, element, &fields->fraction);
}

int32_t read_era(const zqtime_parse_info* state, const char* text, uint32_t length,
                 uint32_t* pos, dfm_date_fields* fields, bool dotted)
{
    if (*pos >= length || length - *pos < 2)
        return ZQTIME_ERR_INVALID_DATETIME;
    if (state->model->lang == DFM_LANG_ENGLISH) {
        // Either word starts with a letter the other lacks, so the first letter is enough to tell
        // the era once one of them has matched.
        if (starts_with(text, length, *pos, "BC", 2) || starts_with(text, length, *pos, "AD", 2)) {
            fields->era = ziz_dfm::fold_upper(text[*pos]) == 'B' ? DFM_ERA_BC : DFM_ERA_AD;
            *pos += 2;
            return 0;
        }
        // The dotted elements accept both spellings, since the plain one was tried above; the
        // plain elements refuse the dotted form.
        if (dotted && (starts_with(text, length, *pos, "B.C.", 4) ||
                       starts_with(text, length, *pos, "A.D.", 4))) {
            fields->era = ziz_dfm::fold_upper(text[*pos]) == 'B' ? DFM_ERA_BC : DFM_ERA_AD;
            *pos += 4;
            return 0;
        }
        return ZQTIME_ERR_INVALID_DATETIME;
    }
    // Native names have a single spelling, so the dotted flag plays no part from here on.
    const dtfmt_chars* names = zqtime_get_global_dtfmt_chars(state->model->slot);
    if (starts_with(text, length, *pos, names->bc, static_cast<uint32_t>(names->bc_len))) {
        fields->era = DFM_ERA_BC;
        *pos += static_cast<uint32_t>(names->bc_len);
        return 0;
    }
    if (starts_with(text, length, *pos, names->ad, static_cast<uint32_t>(names->ad_len))) {
        fields->era = DFM_ERA_AD;
        *pos += static_cast<uint32_t>(names->ad_len);
        return 0;
    }
    return ZQTIME_ERR_INVALID_DATETIME;
}

int32_t read_meridian(const zqtime_parse_info* state, const char* text, uint32_t length,
                      uint32_t* pos, dfm_date_fields* fields, bool dotted)
{
    // This function type needs the hour to have been read by HH or HH12 already, so the meridian
    // element must come after it in the format.
    if (state->model->fun_type == DFM_FUN_MYSQL_SEP && fields->hour_elem != DFM_HH12)
        return DFM_ERR_INVALID_FORMAT;
    // Guards the unsigned subtraction in starts_with. A position exactly at the end passes and
    // simply finds no match.
    if (*pos > length)
        return ZQTIME_ERR_INVALID_DATETIME;
    if (state->model->lang == DFM_LANG_ENGLISH) {
        // Unlike the era reader, this one wants exactly the spelling of the element: "AM" does not
        // satisfy A.M.
        const char* am = dotted ? "A.M." : "AM";
        const char* pm = dotted ? "P.M." : "PM";
        const uint32_t len = dotted ? 4 : 2;
        if (starts_with(text, length, *pos, am, len) || starts_with(text, length, *pos, pm, len)) {
            fields->meridian = ziz_dfm::fold_upper(text[*pos]) == 'A' ? DFM_AM : DFM_PM;
            *pos += len;
            return 0;
        }
        return ZQTIME_ERR_INVALID_DATETIME;
    }
    const dtfmt_chars* names = zqtime_get_global_dtfmt_chars(state->model->slot);
    const uint32_t len = static_cast<uint32_t>(names->meridian_len);
    if (starts_with(text, length, *pos, names->am, len)) {
        fields->meridian = DFM_AM;
        *pos += len;
        return 0;
    }
    if (starts_with(text, length, *pos, names->pm, len)) {
        fields->meridian = DFM_PM;
        *pos += len;
        return 0;
    }
    return ZQTIME_ERR_INVALID_DATETIME;
}

int32_t read_weekday_name(const zqtime_parse_info* state, const char* text, uint32_t length,
                          uint32_t* pos, dfm_date_fields* fields, bool abbreviated)
{
    uint32_t matched = 0;
    // At or past the end the matcher gets an empty text, and the pointer is held at the end of the
    // buffer so that it cannot run beyond it.
    const uint32_t rest = *pos < length ? length - *pos : 0;
    const char* at = text + (*pos < length ? *pos : length);
    const int32_t d = abbreviated
                          ? zqtime_dfm_get_dy_no(state->model->lang, state->model->slot, at, rest,
                                                 &matched)
                          : zqtime_dfm_get_day_no(state->model->lang, state->model->slot, at,
                                                  rest, &matched);
    if (d == 0)
        return DFM_ERR_WEEKDAY;
    *pos += matched;
    fields->weekday = d;
    fields->weekday_given = 1;
    return 0;
}

/* A one-part separator for the built-in marks of DS and DL. */
dfm_split built_in_split(const char* text, bool quoted)
{
    dfm_split s{};
    const size_t n = std::strlen(text);
    // The length goes into a byte and the text into fixed areas, so longer text is cut at
    // DFM_TEXT_MAX bytes.
    const uint8_t len = static_cast<uint8_t>(n > DFM_TEXT_MAX ? DFM_TEXT_MAX : n);
    std::memcpy(s.print_text, text, len);
    std::memcpy(s.match_text, text, len);
    s.print_len = s.match_len = len;
    s.literal = quoted ? 1 : 0;
    // An empty mark, such as a unit name that is not filled in, yields a separator with no parts.
    s.part_count = len > 0 ? 1 : 0;
    s.part_start[0] = 0;
    s.part_len[0] = len;
    s.part_kind[0] = quoted ? DFM_PART_QUOTED : DFM_PART_PLAIN;
    return s;
}

int32_t read_short_date(zqtime_info* info, zqtime_parse_info* state, const char* text,
                        uint32_t length, uint32_t* pos, dfm_date_fields* fields)
{
    // The parts are read with a private copy of the state, so what they change in it does not
    // reach the caller. Its history is emptied to keep separators before this element out of the
    // short-field check in read_number. The node is still the DS node, so the month and day reads
    // use its FX flag and its following separator.
    zqtime_parse_info own = *state;
    zqtime_parse_info_clear_n_split(&own);
    const dfm_split dash = built_in_split("-", false);
    int32_t rc = dfm_date_set_year_by_rrrr_flag(info, &own, text, length, pos, fields);
    if (rc < 0)
        return rc;
    rc = dfm_date_check_split(info, &own, &dash, 0, text, length, nullptr, pos);
    if (rc < 0)
        return rc;
    rc = read_month(info, &own, text, length, pos, fields);
    if (rc < 0)
        return rc;
    rc = dfm_date_check_split(info, &own, &dash, 0, text, length, nullptr, pos);
    if (rc < 0)
        return rc;
    return zqtime_dfm_get_dd_no(info, &own, text, length, pos, fields);
}

int32_t read_long_date(zqtime_info* info, zqtime_parse_info* state, const char* text,
                       uint32_t length, uint32_t* pos, dfm_date_fields* fields)
{
    // Works like the short form on a private state, but with the native unit names as marks: year,
    // month and day are each followed by their unit, then comes a space and the full weekday name.
    zqtime_parse_info own = *state;
    zqtime_parse_info_clear_n_split(&own);
    // The unit marks come from the native record even if the model's language is English; the
    // weekday name at the end follows the model's language.
    const dtfmt_chars* names = zqtime_get_global_dtfmt_chars(state->model->slot);
    int32_t rc = dfm_date_get_yyyy_without_node(info, &own, text, length, pos, fields);
    if (rc < 0)
        return rc;
    const dfm_split year_mark = built_in_split(names->year_char, true);
    rc = dfm_date_check_split(info, &own, &year_mark, 0, text, length, nullptr, pos);
    if (rc < 0)
        return rc;
    rc = read_month(info, &own, text, length, pos, fields);
    if (rc < 0)
        return rc;
    const dfm_split month_mark = built_in_split(names->month_char, true);
    rc = dfm_date_check_split(info, &own, &month_mark, 0, text, length, nullptr, pos);
    if (rc < 0)
        return rc;
    rc = zqtime_dfm_get_dd_no(info, &own, text, length, pos, fields);
    if (rc < 0)
        return rc;
    // A unit name has at most three bytes before its terminator, so name, space and terminator
    // need five of these six bytes.
    char day_mark[DTFMT_UNIT_SIZE + 2];
    std::snprintf(day_mark, sizeof day_mark, "%s ", names->day_char);
    const dfm_split day_split = built_in_split(day_mark, true);
    rc = dfm_date_check_split(info, &own, &day_split, 0, text, length, nullptr, pos);
    if (rc < 0)
        return rc;
    // The weekday name is required. Text that stops after the day mark is reported as too short,
    // not as a wrong weekday.
    if (*pos >= length)
        return DFM_ERR_NOT_LONG_ENOUGH;
    return read_weekday_name(&own, text, length, pos, fields, false);
}

/* Range check and store of the plain numeric elements. */
int32_t read_numeric_element(zqtime_info* info, zqtime_parse_info* state, const char* text,
                             uint32_t length, uint32_t* pos, dfm_date_fields* fields)
{
    const uint16_t code = state->node->code;
    // The hour limits below are applied just for these function types; with others a two-digit
    // hour is stored as read.
    const bool parse_type = dfm_is_parse_type(state->model->fun_type) != 0;
    Number n{};
    int32_t rc = 0;
    switch (code) {
    case DFM_D:
        rc = read_number(info, state, text, length, pos, 1, DFM_ERR_WEEKDAY, &n);
        if (rc < 0)
            return rc;
        if (n.value < 1 || n.value > 7)
            return DFM_ERR_WEEKDAY;
        fields->weekday = static_cast<int32_t>(n.value);
        fields->weekday_given = 1;
        return 0;
    case DFM_DDD:
        rc = read_number(info, state, text, length, pos, 3, DFM_ERR_DAY_OF_YEAR, &n);
        if (rc < 0)
            return rc;
        // 366 is accepted whatever the year, which may not have been read yet.
        if (n.value < 1 || n.value > 366)
            return DFM_ERR_DAY_OF_YEAR;
        fields->day_of_year = static_cast<int32_t>(n.value);
        fields->day_of_year_given = 1;
        return 0;
    case DFM_HH: case DFM_HH12:
        rc = read_number(info, state, text, length, pos, 2, DFM_ERR_HOUR12, &n);
        if (rc < 0)
            return rc;
        if (parse_type && n.value > 12)
            return DFM_ERR_HOUR12;
        fields->hour = static_cast<int32_t>(n.value);
        fields->hour_elem = DFM_HH12;
        return 0;
    case DFM_HH24:
        rc = read_number(info, state, text, length, pos, 2, ZQTIME_ERR_HOUR, &n);
        if (rc < 0)
            return rc;
        if (parse_type && n.value > 23)
            return ZQTIME_ERR_HOUR;
        fields->hour = static_cast<int32_t>(n.value);
        fields->hour_elem = DFM_HH24;
        return 0;
    case DFM_MI:
        rc = read_number(info, state, text, length, pos, 2, ZQTIME_ERR_MINUTE, &n);
        if (rc < 0)
            return rc;
        if (n.value > 59)
            return ZQTIME_ERR_MINUTE;
        fields->minute = static_cast<int32_t>(n.value);
        fields->minute_given = 1;
        return 0;
    case DFM_SS:
        rc = read_number(info, state, text, length, pos, 2, ZQTIME_ERR_SECOND, &n);
        if (rc < 0)
            return rc;
        if (n.value > 59)
            return ZQTIME_ERR_SECOND;
        fields->second = static_cast<int32_t>(n.value);
        fields->second_given = 1;
        return 0;
    default: /* SSSSS */
        rc = read_number(info, state, text, length, pos, 5, DFM_ERR_LITERAL, &n);
        if (rc < 0)
            return rc;
        // The last second of a day is 23 * 3600 + 59 * 60 + 59 = 86399.
        if (n.value > 86399)
            return DFM_ERR_SEC_OF_DAY;
        // A sixth digit is refused here, because otherwise it would be left over for the separator
        // or the next element.
        if (n.count == 5 && *pos < length && is_digit(text[*pos]))
            return DFM_ERR_LENGTH;
        fields->sec_of_day = static_cast<int32_t>(n.value);
        fields->sec_of_day_given = 1;
        return 0;
    }
}

int32_t read_element(zqtime_info* info, zqtime_parse_info* state, const char* text,
                     uint32_t length, uint32_t* pos, dfm_date_fields* fields)
{
    const uint16_t code = state->node->code;
    // Fractions are sorted out first because they cover a range of codes; the switch handles the
    // single ones.
    if (is_fraction(code))
        return read_fraction(info, state, text, length, pos, fields);
    switch (code) {
    case DFM_D: case DFM_DDD: case DFM_HH: case DFM_HH12: case DFM_HH24: case DFM_MI:
    case DFM_SS: case DFM_SSSSS:
        return read_numeric_element(info, state, text, length, pos, fields);
    case DFM_DD: case DFM_DDTH: case DFM_MY_DD3: case DFM_MY_DD4:
        return zqtime_dfm_get_dd_no(info, state, text, length, pos, fields);
    case DFM_MM: case DFM_MY_MM2:
        return read_month(info, state, text, length, pos, fields);
    case DFM_MONTH: case DFM_MON: {
        uint32_t matched = 0;
        const uint32_t rest = *pos < length ? length - *pos : 0;
        // Spelled-out months use the model's own language, and both the full and the short element
        // go through the same matcher. The position is held at the end of the text as in
        // read_weekday_name.
        const int32_t m = zqtime_dfm_get_month_no(state->model->lang, state->model->slot,
                                                  text + (*pos < length ? *pos : length), rest,
                                                  &matched);
        if (m == 0)
            return DFM_ERR_MONTH_NAME;
        *pos += matched;
        fields->month = m;
        fields->month_given = 1;
        return 0;
    }
    case DFM_DAY:
        return read_weekday_name(state, text, length, pos, fields, false);
    case DFM_DY:
        return read_weekday_name(state, text, length, pos, fields, true);
    case DFM_AD: case DFM_BC:
        return read_era(state, text, length, pos, fields, false);
    case DFM_A_D: case DFM_B_C:
        return read_era(state, text, length, pos, fields, true);
    case DFM_AM: case DFM_PM:
        return read_meridian(state, text, length, pos, fields, false);
    case DFM_A_M: case DFM_P_M:
        return read_meridian(state, text, length, pos, fields, true);
    case DFM_TZH:
        return dfm_date_set_by_tzh_flag(info, state, text, length, pos, fields);
    case DFM_TZM:
        return dfm_date_set_by_tzm_flag(info, state, text, length, pos, fields);
    case DFM_J:
        return dfm_dt_set_JDI(info, text, length, pos, fields);
    case DFM_DS:
        return read_short_date(info, state, text, length, pos, fields);
    case DFM_DL:
        return read_long_date(info, state, text, length, pos, fields);
    case DFM_RR:
        return dfm_date_set_year_by_rr_flag(info, state, text, length, pos, fields);
    case DFM_RRRR:
        return dfm_date_set_year_by_rrrr_flag(info, state, text, length, pos, fields);
    case DFM_Y_YYY:
        return dfm_date_set_year_by_ygyyy_flag(info, state, text, length, pos, fields);
    case DFM_YYYY:
        return dfm_date_set_year_by_yyyy_flag(info, state, text, length, pos, fields);
    case DFM_SYYYY:
        return dfm_date_set_year_by_syyyy_flag(info, state, text, length, pos, fields);
    case DFM_YYY:
        return dfm_date_set_year_by_yyy_flag(info, state, text, length, pos, fields);
    case DFM_YY:
        return dfm_date_set_year_by_yy_flag(info, state, text, length, pos, fields);
    case DFM_Y:
        return dfm_date_set_year_by_y_flag(info, state, text, length, pos, fields);
    default:
        // An element without a reader takes no text and is no error; dfm_to_date_support tells
        // such elements apart beforehand.
        return 0;
    }
}

}  // namespace

void zqtime_parse_info_init(zqtime_parse_info* state, const dfm* model)
{
    std::memset(state, 0, sizeof *state);
    state->model = model;
}

void zqtime_parse_info_clear_n_split(zqtime_parse_info* state)
{
    // Resetting the count is enough, since readers look only at entries below it.
    state->n_split = 0;
}

void zqtime_parse_info_set_dfm_node(zqtime_parse_info* state, const dfm_node* node)
{
    state->node = node;
}

void zqtime_parse_info_set_split_check_type(zqtime_parse_info* state, uint8_t type)
{
    // Once the history is full, further results are dropped, which keeps the write inside the
    // array.
    if (state->n_split < ZQTIME_SPLIT_HISTORY)
        state->split_check[state->n_split++] = type;
}

// Cuts the digits to the element's precision and then scales them to nine places. Surplus digits
// are dropped, not rounded: value 123456 with 6 digits and element 14 becomes 123000, then
// 123000000 nanoseconds. The digit count matters because leading zeros are lost in the value: "05"
// arrives as 5 with 2 digits and gives 50000000.
int32_t zqtime_fractional_seconds(uint32_t value, int32_t digits, int32_t element,
                                  int32_t* nanoseconds)
{
    using ziz_dfm::kPow10;
    if (element == DFM_STAR || value == 0 || digits <= 0) {
        *nanoseconds = 0;
        return 0;
    }
    const int32_t n = element - 11;
    if (n >= 0 && digits > n) {
        // The clamp to 9 keeps the index inside the powers used here. Dividing and multiplying
        // back clears the surplus digits but keeps the number of places, so the scaling below
        // still works from digits.
        const int32_t surplus = digits - n > 9 ? 9 : digits - n;
        value = value / kPow10[surplus] * kPow10[surplus];
    }
    if (digits > 9)
        value /= kPow10[digits - 9 > 9 ? 9 : digits - 9];
    else if (digits < 9)
        value *= kPow10[9 - digits];
    *nanoseconds = static_cast<int32_t>(value);
    return 0;
}

// Answers the digit width of an element, with -1 for one that has no fixed width in this table.
// Sized fractions get theirs from the code less 11, as in read_fraction.
int32_t dfm_type_get_digit_len_for_year(uint16_t element)
{
    switch (element) {
    case DFM_DD: case DFM_HH: case DFM_HH24: case DFM_HH12: case DFM_MI: case DFM_MM:
    case DFM_SS: case DFM_TZH: case DFM_TZM:
        return 2;
    case DFM_SSSSS:
        return 5;
    case DFM_FF:
        return 9;
    default:
        return element >= DFM_FF1 && element <= DFM_FF9 ? element - 11 : -1;
    }
}

// The elements answered with 0 have no case in read_element, which would pass over them without
// taking text.
int32_t dfm_to_date_support(uint16_t element)
{
    switch (element) {
    case DFM_CC: case DFM_SCC: case DFM_IW: case DFM_I: case DFM_IY: case DFM_IYY:
    case DFM_IYYY: case DFM_Q: case DFM_WW: case DFM_W: case DFM_YEAR: case DFM_SYEAR:
        return 0;
    default:
        return 1;
    }
}

int32_t zqtime_dfm_get_dd_no(zqtime_info* info, zqtime_parse_info* state, const char* text,
                             uint32_t length, uint32_t* pos, dfm_date_fields* fields)
{
    Number n{};
    const int32_t rc = read_number(info, state, text, length, pos, 2, ZQTIME_ERR_DAY, &n);
    if (rc < 0)
        return rc;
    int32_t d = static_cast<int32_t>(n.value);
    if (d == 0 && info->compatible_mode == 7 && info->op == 2)
        d = 1;
    // The limit is 31 for every month, since the month may come later in the text; a date like 31
    // April is not caught here.
    if (d < 1 || d > 31)
        return ZQTIME_ERR_DAY;
    fields->day = d;
    fields->day_given = 1;
    return 0;
}

int32_t dfm_date_set_by_tzh_flag(zqtime_info* info, zqtime_parse_info* state, const char* text,
                                 uint32_t length, uint32_t* pos, dfm_date_fields* fields)
{
    uint8_t sign = DFM_TZ_PLUS;
    // The sign is taken before the numeric read, so the width and FX checks count digits alone.
    // Under FX an explicit plus is refused while a minus is still accepted; no sign means plus.
    if (*pos < length && text[*pos] == '+') {
        if (state->node->fx)
            return DFM_ERR_LITERAL;
        ++*pos;
    } else if (*pos < length && text[*pos] == '-') {
        sign = DFM_TZ_MINUS;
        ++*pos;
    }
    Number n{};
    const int32_t rc = read_number(info, state, text, length, pos, 2, ZQTIME_ERR_ZONE, &n);
    if (rc < 0)
        return rc;
    // The sign is kept apart from the value, so this limit holds for both directions, from -14 to
    // +14.
    if (n.value > 14)
        return ZQTIME_ERR_ZONE;
    fields->tzh = static_cast<uint8_t>(n.value);
    fields->tzh_sign = sign;
    return 0;
}

int32_t dfm_date_set_by_tzm_flag(zqtime_info* info, zqtime_parse_info* state, const char* text,
                                 uint32_t length, uint32_t* pos, dfm_date_fields* fields)
{
    // A sign before the minutes is skipped and not stored; the direction of the zone comes from
    // the hour element.
    if (*pos < length && (text[*pos] == '+' || text[*pos] == '-')) {
        if (state->node->fx)
            return DFM_ERR_LITERAL;
        ++*pos;
    }
    Number n{};
    const int32_t rc = read_number(info, state, text, length, pos, 2, ZQTIME_ERR_ZONE, &n);
    if (rc < 0)
        return rc;
    if (n.value >= 60)
        return ZQTIME_ERR_ZONE;
    fields->tzm = static_cast<uint8_t>(n.value);
    fields->tzm_given = 1;
    return 0;
}

int32_t dfm_dt_set_JDI(zqtime_info*, const char* text, uint32_t length, uint32_t* pos,
                       dfm_date_fields* fields)
{
    if (*pos >= length || !is_digit(text[*pos]))
        return ZQERR_INVALID_NUMBER;
    int32_t j = 0;
    // Seven digits are enough for kJulianMax and fit a 32-bit integer; an eighth stays in the
    // text.
    for (int32_t k = 0; k < 7 && *pos < length && is_digit(text[*pos]); ++k)
        j = j * 10 + (text[(*pos)++] - '0');
    /* J 0 would be -4713-12-31, before the first date a value can hold. */
    if (j < 1 || j > kJulianMax)
        return ZQTIME_ERR_DATETIME_OVERFLOW;
    // Turns the Julian day into the day count the calendar routine takes: J 1721057 gives 0, and
    // smaller values give negative counts.
    int32_t n = j - 1 - kJulianDaysBefore;
    /* The day numbers run through the ten days the 1582 reform dropped. */
    if (n >= n_days_of_1582_10_15 - 10)
        n += 10;
    int32_t y = 0, m = 0, d = 0;
    const int32_t rc = zqtime_get_date_by_ndays_from_zero(nullptr, n, &y, &m, &d);
    if (rc < 0)
        return rc;
    fields->year = y;
    fields->month = m;
    fields->day = d;
    return 0;
}

// Handles one node: first the element, then the separator behind it. The state's node must be set
// beforehand; a null node takes nothing and succeeds.
int32_t dfm_date_set(zqtime_info* info, zqtime_parse_info* state, const char* text,
                     uint32_t length, uint32_t* pos, dfm_date_fields* fields)
{
    const dfm_node* node = state->node;
    if (node == nullptr)
        return 0;
    const int32_t rc = read_element(info, state, text, length, pos, fields);
    if (rc < 0)
        return rc;
    // When the text ends with the element, the separator is neither checked nor recorded. It
    // counts as missing just for an FX node in this mode; nodes still to come are the caller's
    // concern.
    if (*pos >= length) {
        if (info->compatible_mode == 2 && node->fx && node->split.match_len > 0)
            return DFM_ERR_NOT_LONG_ENOUGH;
        return 0;
    }
    const uint32_t before = *pos;
    const int32_t sc =
        dfm_date_check_split(info, state, &node->split, node->fx, text, length, node->next, pos);
    if (sc < 0)
        return sc;
    // A result is recorded even if the node has no separator, so that the history stays in step
    // with the nodes when read_number walks back through both.
    zqtime_parse_info_set_split_check_type(state,
                                           *pos != before ? DFM_SPLIT_CONSUMED : DFM_SPLIT_EMPTY);
    return 0;
}
