/*
 * Year elements of the format-driven parser: how many digits each year
 * element reads (budgets, look-ahead at the separator, FX), how they become
 * a full year under each compatible mode and operation mode (windows, the
 * current century, the RR rule), and the trial match by which Oracle mode
 * lets YY take four digits and YYYY give some up.
 */
#include "datefmt/dfm_parse.h"

#include <initializer_list>

#include "datefmt/dfm_literal.h"
#include "datefmt/dfm_scan.h"
#include "scalar/cur_time.h"
#include "scalar/zqtime.h"

namespace {

using ziz_dfm::digit_run;
using ziz_dfm::is_digit;
using ziz_dfm::quoted_digit_start;

// Both ends are inclusive, and year 0 lies inside the range, so a rule that refuses year 0 has to
// test for it separately.
constexpr int32_t kYearMin = -4712;
constexpr int32_t kYearMax = 9999;

// Short stands for Y, YY and YYY, Grouped for Y,YYY, and Long for whatever else reaches year_rule,
// which is YYYY and SYYYY here. The RR elements have their own rule and do not pass through it.
enum class Kind { Short, Long, Grouped };

/* The year of the local clock, read once per settings record. */
int32_t reference_year(zqtime_info* info, int32_t* year)
{
    // The clock is read on first need and the year kept in info, so later elements read with the
    // same record complete against the same year. A failed read leaves the field unset, and the
    // next call tries again.
    if (info->cur_year == ZQTIME_CUR_YEAR_UNSET) {
        int32_t y = 0, m = 0, d = 0;
        const int32_t rc = zqtime_local_ymd(zq_local_time(), &y, &m, &d);
        if (rc < 0)
            return rc;
        info->cur_year = y;
    }
    *year = info->cur_year;
    return 0;
}

// Values below the pivot go to 20xx and the rest to 19xx: with pivot 70, 69 gives 2069 and 70
// gives 1970. Anything outside 0..99, negative years included, comes back unchanged.
int32_t window(int32_t v, int32_t pivot)
{
    if (v < 0 || v > 99)
        return v;
    return v < pivot ? 2000 + v : 1900 + v;
}

bool in_range(int32_t v)
{
    return v >= kYearMin && v <= kYearMax;
}

/* The MS SQL Server row: two digits through window 50, three refused. */
int32_t mssql_rule(int32_t v, int32_t n, int32_t* year)
{
    // The digit count decides, not the value: "49" gives 2049 and "50" gives 1950, but "0049" was
    // read with four digits and stays year 49.
    if (n <= 2) {
        *year = window(v, 50);
        return 0;
    }
    if (n == 3)
        return DFM_ERR_FAIL_CONVERT;
    if (v == 0)
        return ZQTIME_ERR_YEAR;
    *year = v;
    return 0;
}

// Leading zeros matter here: "50" becomes 2050, while "0050" has more than two digits and stays
// year 50. Zero written with three or four digits is an error, but "00" goes through the window to
// 2000. Negative values leave first, so "-5" is not windowed.
int32_t pg_op1_rule(int32_t v, int32_t n, int32_t* year)
{
    if (v > 99 || v < 0) {
        *year = v;
        return 0;
    }
    if (n <= 2) {
        *year = window(v, 70);
        return 0;
    }
    if (v == 0)
        return ZQTIME_ERR_YEAR;
    *year = v;
    return 0;
}

/* The full year of v read with n digits by element code. */
int32_t year_rule(zqtime_info* info, uint16_t code, int32_t v, int32_t n, int32_t* year)
{
    const Kind kind = code == DFM_Y_YYY ? Kind::Grouped
                      : (code == DFM_Y || code == DFM_YY || code == DFM_YYY) ? Kind::Short
                                                                             : Kind::Long;
    const int32_t mode = info->compatible_mode;
    const int32_t op = info->op;
    // This branch answers before the range and zero checks below. Three digits under a short
    // element split at 520: "519" gives 2519 and "520" gives 1520.
    if (mode == 7 && op == 2) {
        if (kind != Kind::Short || n >= 4)
            *year = v;
        else if (n <= 2)
            *year = window(v, 70);
        else
            *year = v < 520 ? 2000 + v : 1000 + v;
        return 0;
    }
    if (mode == 7 && op == 1) {
        if (!in_range(v))
            return ZQTIME_ERR_YEAR;
        return pg_op1_rule(v, n, year);
    }
    // Op 3 applies in every mode, since mode 7 has returned above only for op 1 and 2. Long
    // elements window one or two digits at 70 and take longer input as written; the other kinds
    // refuse more than two digits.
    if (op == 3) {
        if (kind == Kind::Long) {
            if (n <= 2) {
                *year = window(v, 70);
                return 0;
            }
            if (v == 0)
                return ZQTIME_ERR_YEAR;
            *year = v;
            return 0;
        }
        if (n > 2)
            return ZQTIME_ERR_YEAR;
        *year = window(v, 70);
        return 0;
    }
    // The rules from here on see only values in -4712..9999, so "-4713" read by SYYYY stops here.
    if (!in_range(v))
        return ZQTIME_ERR_YEAR;
    // Only input of exactly two digits is windowed: "24" gives 2024, but "7" stays year 7.
    if (mode == 4 && op == 1) {
        *year = n == 2 && v <= 99 ? window(v, 70) : v;
        return 0;
    }
    if (mode == 3 && op == 1)
        return mssql_rule(v, n, year);
    if (kind == Kind::Long) {
        // Op 1 has already returned for modes 3, 4 and 7, so these mode rows serve the remaining
        // op values. Op 1 in another mode goes straight to the zero check.
        if (op != 1) {
            if (mode == 3)
                return mssql_rule(v, n, year);
            if (mode == 4) {
                *year = n == 2 ? window(v, 70) : v;
                return 0;
            }
            if (mode == 7)
                return pg_op1_rule(v, n, year);
        }
        if (v == 0)
            return ZQTIME_ERR_YEAR;
        *year = v;
        return 0;
    }
    // YY holds more than two digits when a trial or a widened budget let it read them. Those
    // digits are already a full year, so adding the current century would be wrong.
    if (kind == Kind::Grouped || (code == DFM_YY && n > 2)) {
        *year = v;
        return 0;
    }
    int32_t ref = 0;
    const int32_t rc = reference_year(info, &ref);
    if (rc < 0)
        return rc;
    // Integer division drops the low digits of the reference year, and the digits read replace
    // them. With 2024 as reference, Y "7" gives 2027, YY "99" gives 2099 and YYY "999" gives 2999.
    const int32_t unit = code == DFM_YY ? 100 : code == DFM_YYY ? 1000 : 10;
    *year = v + ref / unit * unit;
    return in_range(*year) ? 0 : ZQTIME_ERR_YEAR;
}

// The count is kept beside the value because the year rules treat "24" and "0024" differently, and
// the value alone cannot tell them apart.
struct Digits {
    int32_t value;
    int32_t count;
};

/* Up to n digits at *pos; exact: n of them or -6185. */
int32_t take_year_digits(const char* text, uint32_t length, uint32_t* pos, int32_t n, bool exact,
                         Digits* out)
{
    // Running out of text and meeting a non-digit are separate errors, and the second depends on
    // exact, so the order of these two tests decides which code the caller sees.
    if (*pos >= length)
        return DFM_ERR_NOT_LONG_ENOUGH;
    if (!is_digit(text[*pos]))
        return exact ? DFM_ERR_LENGTH : ZQTIME_ERR_YEAR;
    int32_t v = 0, k = 0;
    // Digits beyond n stay in the text for the next element. The budgets used here are at most 4,
    // so v stays within 9999. *pos has already moved when the exact check below fails.
    while (k < n && *pos < length && is_digit(text[*pos])) {
        v = v * 10 + (text[*pos] - '0');
        ++*pos;
        ++k;
    }
    if (exact && k != n)
        return DFM_ERR_LENGTH;
    out->value = v;
    out->count = k;
    return 0;
}

/* Reads a year's digits with budget n (nominal: the table's budget, for
   the MySQL form), after the look-ahead at the separator that follows. */
int32_t read_year_digits(const zqtime_info* info, const zqtime_parse_info* state,
                         const char* text, uint32_t length, uint32_t* pos, int32_t n,
                         int32_t nominal, bool pg_wide, Digits* out)
{
    // Needs a current node, because the look-ahead uses its separator.
    // dfm_date_get_yyyy_without_node avoids this function for that reason.
    const dfm_node* node = state->node;
    const dfm_split& sep = node->split;
    const uint16_t fun = state->model->fun_type;
    const int32_t mode = info->compatible_mode;
    bool fx = node->fx != 0;
    bool exact_count = false;
    // In these cases the separator look-ahead replaces FX, so the node's flag is dropped. In the
    // other modes the look-ahead is skipped and FX alone decides whether all n digits are
    // required.
    if (fun == DFM_FUN_MYSQL_SEP || mode == 4 || mode == 7 || mode == 3) {
        fx = false;
        bool real;
        // A separator counts as real in this form only if something is left of it after the
        // ignorable characters are skipped. Modes 3 and 7 accept a separator of any non-zero
        // length.
        if (fun == DFM_FUN_MYSQL_SEP || mode == 4)
            real = sep.match_len > 0 &&
                   dfm_split_jump_ignore(sep.match_text, sep.match_len, 0) < sep.match_len &&
                   !quoted_digit_start(sep);
        else
            real = sep.match_len > 0 && !quoted_digit_start(sep);
        const uint32_t run = *pos < length ? digit_run(text, length, *pos) : 0;
        if (real) {
            // In mode 7 a real separator marks where the year ends, so Y, YY and YYY may read up
            // to four digits: "2024-01" under YY-MM takes 2024.
            if (pg_wide && mode == 7)
                n = 4;
            if (run == 0)
                return ZQTIME_ERR_YEAR;
            // A real separator must follow the year, so the whole run of digits has to fit:
            // "20245-01" under YYYY-MM fails with a length error instead of leaving the 5 behind.
            // The MySQL form measures against the nominal budget, so the widening above does not
            // loosen it.
            const int32_t limit = fun == DFM_FUN_MYSQL_SEP ? nominal : n;
            if (static_cast<int32_t>(run) > limit)
                return DFM_ERR_LENGTH;
        } else if (mode == 7 && sep.match_len == 0) {
            // With no separator in the model, only the last element may be short. "202" under
            // YYYYMM is a length error, while "24" under a lone YYYY is read as two digits.
            if (static_cast<int32_t>(run) < n && node->next != nullptr)
                return DFM_ERR_LENGTH;
            exact_count = static_cast<int32_t>(run) >= n;
        }
    }
    return take_year_digits(text, length, pos, n, fx || exact_count, out);
}

int32_t store_year_field(zqtime_info* info, uint16_t code, uint16_t stored, const Digits& d,
                         dfm_date_fields* fields)
{
    int32_t year = 0;
    // The fields are written only after the rule succeeds, so a refused year leaves them as they
    // were.
    const int32_t rc = year_rule(info, code, d.value, d.count, &year);
    if (rc < 0)
        return rc;
    fields->year = year;
    fields->year_elem = static_cast<int16_t>(stored);
    return 0;
}

/* The plain short elements: Y, YYY (and YY without the trial). */
int32_t short_year(zqtime_info* info, zqtime_parse_info* state, const char* text,
                   uint32_t length, uint32_t* pos, dfm_date_fields* fields, uint16_t code,
                   int32_t budget)
{
    Digits d{};
    const int32_t rc =
        read_year_digits(info, state, text, length, pos, budget, budget, true, &d);
    if (rc < 0)
        return rc;
    return store_year_field(info, code, code, d, fields);
}

/* The RR rule around the reference year. */
int32_t rr_rule(zqtime_info* info, int32_t v, int32_t* year)
{
    int32_t ref = 0;
    const int32_t rc = reference_year(info, &ref);
    if (rc < 0)
        return rc;
    // With 2024 as reference, "49" gives 2049 and "50" gives 1950. With 2060, "49" gives 2149 and
    // "50" gives 2050.
    const int32_t c = ref / 100 * 100;
    const int32_t y2 = ref % 100;
    if (v >= 50)
        *year = y2 < 50 ? c - 100 + v : c + v;
    else
        *year = y2 >= 50 ? c + 100 + v : c + v;
    return 0;
}

int32_t rr_year(zqtime_info* info, zqtime_parse_info* state, const char* text, uint32_t length,
                uint32_t* pos, dfm_date_fields* fields, uint16_t code)
{
    const dfm_node* node = state->node;
    // RR is held to two digits under FX, or when the node is flagged as both followed and
    // adjacent. Otherwise it reads up to four, as RRRR does.
    const bool two = code == DFM_RR && (node->fx || (node->rr_followed && node->rr_adjacent));
    const int32_t budget = two ? 2 : 4;
    Digits d{};
    int32_t rc = read_year_digits(info, state, text, length, pos, budget, budget, false, &d);
    if (rc < 0)
        return rc;
    // The reader may return a single digit, since its budget is an upper limit and FX is dropped
    // in some modes. This check makes two digits mandatory.
    if (two && d.count != 2)
        return DFM_ERR_LENGTH;
    int32_t year = d.value;
    // Four digits are a full year even when small: "0024" stays year 24, while "24" and "024" go
    // through the RR rule. "124" is not below 100 and stays as read.
    if (d.count < 4 && d.value < 100) {
        rc = rr_rule(info, d.value, &year);
        if (rc < 0)
            return rc;
    }
    fields->year = year;
    fields->year_elem = static_cast<int16_t>(code);
    return 0;
}

/* ---- The Oracle trial ---- */

/* The chain the trial must match, as its last node. */
const dfm_node* yy_chain_end(const zqtime_parse_info* state, const dfm_date_fields* fields)
{
    // The result is the year node itself when nothing follows it, when a DATE already has its
    // month and day, or when a literal separator follows. The trial then tests only the year and
    // its own separator.
    const dfm_node* yy = state->node;
    const bool date = state->model->fun_type == DFM_FUN_DATE;
    if (yy->next == nullptr || (date && fields->month_given && fields->day_given))
        return yy;
    bool month = fields->month_given != 0;
    bool day = fields->day_given != 0;
    const dfm_node* end = yy;
    if (yy->split.literal)
        return yy;
    for (const dfm_node* n = yy->next; n != nullptr; n = n->next) {
        // The chain stops before the first element that does not qualify, but includes one whose
        // separator is literal. For a DATE it also stops once month and day are covered, so
        // YYMMDDHH24 is tried only as far as DD.
        if (!dfm_elem_is_need_digit_param(n->code))
            break;
        end = n;
        if (n->split.literal)
            break;
        if (n->code == DFM_MM)
            month = true;
        if (n->code == DFM_DD)
            day = true;
        if (date && month && day)
            break;
    }
    return end;
}

// This chain is at most the year, one of MM or DD, and then the other one. Elements whose field is
// already given do not extend it, so YYYYMMDD ends at DD and YYYYMMHH24 at MM.
const dfm_node* yyyy_chain_end(const zqtime_parse_info* state, const dfm_date_fields* fields)
{
    const dfm_node* y = state->node;
    if (y->split.literal)
        return y;
    const dfm_node* a = y->next;
    auto open = [fields](const dfm_node* n) {
        return n != nullptr && ((n->code == DFM_MM && !fields->month_given) ||
                                (n->code == DFM_DD && !fields->day_given));
    };
    if (!open(a))
        return y;
    const dfm_node* b = a->next;
    // The codes must differ, so a repeated MM or DD does not lengthen the chain. A literal
    // separator after the first element also ends it there.
    if (open(b) && b->code != a->code && !a->split.literal)
        return b;
    return a;
}

// What a successful trial reports: the digits the year took, how the separator right after the
// year matched, and the text position behind the last separator tried.
struct Trial {
    int32_t year_digits;
    uint8_t first_check;
    uint32_t end;
};

/* Walks the chain from the year node with a year of at most year_budget
   digits; true when every element of it matched. */
bool run_trial(zqtime_info* info, const zqtime_parse_info* state, const char* text,
               uint32_t length, uint32_t pos, int32_t year_budget, const dfm_node* end,
               Trial* out)
{
    // The trial works on a copy, so its node and separator records do not reach the caller's parse
    // state. Clearing the list makes entry 0 the separator after the year, which first_check
    // relies on.
    zqtime_parse_info copy = *state;
    zqtime_parse_info_clear_n_split(&copy);
    const uint32_t run = digit_run(text, length, pos);
    const int32_t year_digits = static_cast<int32_t>(run) < year_budget
                                    ? static_cast<int32_t>(run)
                                    : year_budget;
    if (year_digits == 0)
        return false;
    uint32_t p = pos + static_cast<uint32_t>(year_digits);
    for (const dfm_node* n = state->node;; n = n->next) {
        if (n != state->node) {
            // A negative width means the element cannot take part in a trial, so the trial fails.
            const int32_t width = dfm_type_get_digit_len_for_year(n->code);
            if (width < 0)
                return false;
            const int32_t got = static_cast<int32_t>(digit_run(text, length, p));
            const int32_t take = got < width ? got : width;
            if (take == 0)
                return false;
            // A short element is accepted if the separator before it consumed text, if the model
            // has none there, or if a fraction lacks just one digit. So "20241" under YY-MM cannot
            // be 2024 and month 1: the model has a separator, the text showed none, and "1" is
            // short.
            if (take < width) {
                const bool prev_took = copy.n_split > 0 &&
                                       copy.split_check[copy.n_split - 1] == DFM_SPLIT_CONSUMED;
                const bool prev_empty = n->prev != nullptr && n->prev->split.match_len == 0;
                const bool fraction = (n->code >= DFM_FF1 && n->code <= DFM_FF9) ||
                                      n->code == DFM_FF;
                if (!prev_took && !prev_empty && !(fraction && width - take <= 1))
                    return false;
            }
            p += static_cast<uint32_t>(take);
        }
        copy.node = n;
        const uint32_t before = p;
        // At the end of the text the separator is not checked and is recorded as empty, so a
        // trailing separator in the model does not fail the trial.
        if (p < length) {
            if (dfm_date_check_split(info, &copy, &n->split, n->fx, text, length, n->next, &p) <
                0)
                return false;
        }
        zqtime_parse_info_set_split_check_type(&copy,
                                               p != before ? DFM_SPLIT_CONSUMED : DFM_SPLIT_EMPTY);
        // The end test comes before the test for exhausted text, because the last chain element
        // may finish the input. Running out earlier means a later element has no digits.
        if (n == end)
            break;
        if (p >= length)
            return false;
    }
    out->year_digits = year_digits;
    out->first_check = copy.n_split > 0 ? copy.split_check[0] : DFM_SPLIT_EMPTY;
    out->end = p;
    return true;
}

/* Reads exactly count digits (count taken from a trial) at *pos. */
Digits take_digits(const char* text, uint32_t* pos, int32_t count)
{
    // No bounds or digit test is made, so the caller must already know that count digits stand at
    // *pos, from a trial or from the length of the run.
    Digits d{0, count};
    for (int32_t k = 0; k < count; ++k)
        d.value = d.value * 10 + (text[(*pos)++] - '0');
    return d;
}

bool split_is_literal(const dfm_split& s)
{
    return s.literal != 0;
}

}  // namespace

// Applies only in mode 2 without FX. DATE models qualify whatever the separator, timestamp models
// unless a literal separator begins with a quoted part, and other function types not at all.
int32_t dfm_check_yy_to_yyyy(const zqtime_info* info, const dfm_node* node, uint16_t fun_type)
{
    if (info->compatible_mode != 2 || node->fx)
        return 0;
    if (fun_type == DFM_FUN_DATE)
        return 1;
    if (fun_type == DFM_FUN_TIMESTAMP || fun_type == DFM_FUN_TIMESTAMP_TZ) {
        const dfm_split& s = node->split;
        return s.literal && s.part_count > 0 && s.part_kind[0] == DFM_PART_QUOTED ? 0 : 1;
    }
    return 0;
}

int32_t dfm_date_set_year_by_y_flag(zqtime_info* info, zqtime_parse_info* state,
                                    const char* text, uint32_t length, uint32_t* pos,
                                    dfm_date_fields* fields)
{
    return short_year(info, state, text, length, pos, fields, DFM_Y, 1);
}

int32_t dfm_date_set_year_by_yyy_flag(zqtime_info* info, zqtime_parse_info* state,
                                      const char* text, uint32_t length, uint32_t* pos,
                                      dfm_date_fields* fields)
{
    return short_year(info, state, text, length, pos, fields, DFM_YYY, 3);
}

int32_t dfm_date_set_year_by_yy_flag(zqtime_info* info, zqtime_parse_info* state,
                                     const char* text, uint32_t length, uint32_t* pos,
                                     dfm_date_fields* fields)
{
    const dfm_node* node = state->node;
    // With fewer than three digits YY could not take more than its usual two, so the trial is
    // skipped. The minimum of three also guarantees the two digits that the fallback below takes.
    const uint32_t run = *pos < length ? digit_run(text, length, *pos) : 0;
    if (dfm_check_yy_to_yyyy(info, node, state->model->fun_type) && run >= 3 &&
        !split_is_literal(node->split)) {
        const dfm_node* end = yy_chain_end(state, fields);
        Trial t{};
        // Four digits are tried first. Under YYMMDD "20240131" matches as 2024, 01, 31. "240131"
        // would give 2401 and 31 with nothing left for DD, so it falls back to 24.
        if (run_trial(info, state, text, length, *pos, 4, end, &t)) {
            state->year_state = DFM_YEAR_YY4;
            const Digits d = take_digits(text, pos, t.year_digits);
            return store_year_field(info, DFM_YY, DFM_YY, d, fields);
        }
        // Two digits are taken even when the second trial fails too, which leaves the mismatch to
        // be reported by the elements that follow.
        const int32_t count =
            run_trial(info, state, text, length, *pos, 2, end, &t) ? t.year_digits : 2;
        state->year_state = DFM_YEAR_YY2;
        const Digits d = take_digits(text, pos, count);
        return store_year_field(info, DFM_YY, DFM_YY, d, fields);
    }
    state->year_state = DFM_YEAR_YY2;
    return short_year(info, state, text, length, pos, fields, DFM_YY, 2);
}

int32_t dfm_date_set_year_by_yyyy_flag(zqtime_info* info, zqtime_parse_info* state,
                                       const char* text, uint32_t length, uint32_t* pos,
                                       dfm_date_fields* fields)
{
    const dfm_node* node = state->node;
    const uint16_t fun = state->model->fun_type;
    const uint32_t run = *pos < length ? digit_run(text, length, *pos) : 0;
    if (info->compatible_mode == 2 && !node->fx &&
        (fun == DFM_FUN_TIMESTAMP || fun == DFM_FUN_TIMESTAMP_TZ) &&
        !quoted_digit_start(node->split) && run >= 3) {
        const dfm_node* end = yyyy_chain_end(state, fields);
        // The longer year wins when both fit. The trials do not move *pos, so if neither matches,
        // the plain read below starts from the same place.
        for (const int32_t budget : {4, 2}) {
            Trial t{};
            if (!run_trial(info, state, text, length, *pos, budget, end, &t))
                continue;
            // When the chain ends the model, everything after it must be ignorable. Otherwise the
            // match left real input unread, and the next budget is tried.
            if (end->next == nullptr && dfm_split_jump_ignore(text, length, t.end) < length)
                continue;
            state->year_state = DFM_YEAR_YYYY_TRIAL;
            const Digits d = take_digits(text, pos, t.year_digits);
            // With no separator consumed after the year, a zoned timestamp uses the YY rule.
            // Outside op 3, two digits then join the current century ("24" gives 2024 with that
            // century), while three or four are kept as read.
            if (fun == DFM_FUN_TIMESTAMP_TZ && t.first_check == DFM_SPLIT_EMPTY)
                return store_year_field(info, DFM_YY, DFM_YY, d, fields);
            return store_year_field(info, DFM_YYYY, DFM_YYYY, d, fields);
        }
    }
    state->year_state = DFM_YEAR_YYYY;
    Digits d{};
    const int32_t rc = read_year_digits(info, state, text, length, pos, 4, 4, false, &d);
    if (rc < 0)
        return rc;
    return store_year_field(info, DFM_YYYY, DFM_YYYY, d, fields);
}

int32_t dfm_date_set_year_by_syyyy_flag(zqtime_info* info, zqtime_parse_info* state,
                                        const char* text, uint32_t length, uint32_t* pos,
                                        dfm_date_fields* fields)
{
    const dfm_node* node = state->node;
    const uint16_t fun = state->model->fun_type;
    bool minus = false;
    const bool plus = *pos < length && text[*pos] == '+';
    if (*pos < length && text[*pos] == '-') {
        minus = true;
        ++*pos;
    } else if (node->fx && info->compatible_mode == 2 &&
               (fun == DFM_FUN_DATE || fun == DFM_FUN_TIMESTAMP || fun == DFM_FUN_TIMESTAMP_TZ)) {
        // Under FX in mode 2, a DATE without a minus must carry a plus, while the timestamp types
        // refuse one: "2024" fails for DATE and "+2024" fails for TIMESTAMP.
        if (fun == DFM_FUN_DATE ? !plus : plus)
            return DFM_ERR_LITERAL;
        if (plus)
            ++*pos;
    } else if (plus) {
        ++*pos;
    }
    Digits d{};
    const int32_t rc = read_year_digits(info, state, text, length, pos, 4, 4, false, &d);
    if (rc < 0)
        return rc;
    // The sign is applied after reading, so it does not count as a digit. year_rule then sees the
    // signed value for its range and zero checks.
    if (minus)
        d.value = -d.value;
    return store_year_field(info, DFM_SYYYY, DFM_SYYYY, d, fields);
}

int32_t dfm_date_set_year_by_rr_flag(zqtime_info* info, zqtime_parse_info* state,
                                     const char* text, uint32_t length, uint32_t* pos,
                                     dfm_date_fields* fields)
{
    return rr_year(info, state, text, length, pos, fields, DFM_RR);
}

int32_t dfm_date_set_year_by_rrrr_flag(zqtime_info* info, zqtime_parse_info* state,
                                       const char* text, uint32_t length, uint32_t* pos,
                                       dfm_date_fields* fields)
{
    return rr_year(info, state, text, length, pos, fields, DFM_RRRR);
}

int32_t dfm_date_set_year_by_ygyyy_flag(zqtime_info* info, zqtime_parse_info* state,
                                        const char* text, uint32_t length, uint32_t* pos,
                                        dfm_date_fields* fields)
{
    int32_t v = 0, digits = 0, commas = 0;
    bool last_comma = false;
    uint32_t p = *pos;
    // The scan takes the whole run of digits and commas, so a fifth digit is an error here and is
    // not left for the next element. *pos moves only after all the checks on the text pass.
    while (p < length && (is_digit(text[p]) || text[p] == ',')) {
        if (text[p] == ',') {
            if (last_comma)
                return DFM_ERR_LITERAL;
            last_comma = true;
            ++commas;
        } else {
            if (++digits > 4)
                return DFM_ERR_LITERAL;
            v = v * 10 + (text[p] - '0');
            last_comma = false;
        }
        ++p;
    }
    if (digits == 0)
        return ZQTIME_ERR_YEAR;
    // Without FX the comma is optional, and "2,024" and "2024" both give 2024. With FX there must
    // be exactly one.
    if (state->node->fx && commas != 1)
        return DFM_ERR_LITERAL;
    *pos = p;
    return store_year_field(info, DFM_Y_YYY, DFM_Y_YYY, Digits{v, digits}, fields);
}

int32_t dfm_date_get_yyyy_without_node(zqtime_info* info, zqtime_parse_info* state,
                                       const char* text, uint32_t length, uint32_t* pos,
                                       dfm_date_fields* fields)
{
    // The node may be null here, so FX is honoured only when there is one, and up to four digits
    // are read with no look-ahead at a separator.
    const bool fx = state->node != nullptr && state->node->fx;
    Digits d{};
    const int32_t rc = take_year_digits(text, length, pos, 4, fx, &d);
    if (rc < 0)
        return rc;
    return store_year_field(info, DFM_YYYY, DFM_YYYY, d, fields);
}
