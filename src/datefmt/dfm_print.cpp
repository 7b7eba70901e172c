/*
 * TO_CHAR with compiled date-time format models. One pass over the model's
 * nodes writes each element from the decoded value; the separators come
 * ready from the compile as print texts. The width table beside it bounds
 * what each element can write, so that a buffer sized by dfm_char_get_len
 * always holds the text.
 */
#include "datefmt/dfm_print.h"

#include <cstring>
#include <string_view>

#include "common/err_catalog.h"
#include "datefmt/dfm_digits.h"
#include "datefmt/dfm_names.h"
#include "os/mem_heap.h"
#include "scalar/calc_var.h"
#include "scalar/zqtime_week.h"

using ziz_dfm::put_int;
using ziz_dfm::put_padded;

namespace {

// These two values are compared with info->compatible_mode and with the result of
// calc_var_get_compatible_mode, so they must stay equal to the mode numbers used there.
constexpr int32_t kModeOracle = 2;
constexpr int32_t kModeSqlServer = 3;
/* FF with its fraction digits unset prints every digit there is. */
constexpr int32_t kFractionDigitsMax = 9;

using ziz_dfm::put;

// s must be a terminated string, because its length is taken by scanning it; the terminator itself
// is not part of the text handed to put.
char* put_text(char* p, const char* s)
{
    return put(p, std::string_view(s));
}

/* A number padded to width, or without leading zeros under FM. */
char* put_num(char* p, uint32_t n, int32_t width, int32_t fm)
{
    // The width is a minimum, so FM asks for 1 instead of skipping the number: month 3 gives "03"
    // normally and "3" under FM, while 12 is the same in both.
    return put_padded(p, n, fm ? 1 : width);
}

// English ordinal ending for a day of the month. The teens are tested first because their last
// digit would mislead the switch: 11 must give "th", while 21 gives "st" and 22 gives "nd".
const char* ordinal_suffix(int32_t day)
{
    if (day >= 11 && day <= 13)
        return "th";
    switch (day % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
    }
}

// Relies on DFM_FF1 to DFM_FF9 being consecutive codes, as do the arithmetic in Printer::element
// and in element_width. DFM_FF and DFM_FF0 lie outside that run as far as this test is concerned
// and are named one by one.
bool is_fraction_code(uint16_t code)
{
    return (code >= DFM_FF1 && code <= DFM_FF9) || code == DFM_FF || code == DFM_FF0;
}

bool is_zone_code(uint16_t code)
{
    return code == DFM_TZH || code == DFM_TZM;
}

/* The elements a value of a time type carries besides the zone. FM and
   the no-fraction code 57 print no field, so they are allowed too. */
bool is_time_code(uint16_t code)
{
    switch (code) {
    case DFM_HH:
    case DFM_HH24:
    case DFM_HH12:
    case DFM_MI:
    case DFM_SS:
    case DFM_AM:
    case DFM_A_M:
    case DFM_PM:
    case DFM_P_M:
    case DFM_FM:
        return true;
    default:
        return is_fraction_code(code);
    }
}

/* The checks of a TO_CHAR model against the value's data type. */
int32_t check_elements(const zqtime_info* info, const dfm* model)
{
    // Models compiled for other function types are accepted unseen.
    if (model->fun_type != DFM_FUN_TO_CHAR && model->fun_type != DFM_FUN_MYSQL)
        return 0;
    // Outside Oracle mode a format with this origin skips the type checks. A zone element on a
    // value without a zone is then caught later, by the ZQTIME_TZ_NONE test in Printer::element,
    // which returns the same code.
    if (info->compatible_mode != kModeOracle && model->origin == DFM_ORIGIN_ARG)
        return 0;
    const int32_t dtype = info->dtype;
    const bool zoned = dtype == NTYPE_TIME_TZ || dtype == NTYPE_DATETIME_TZ ||
                       dtype == NTYPE_DATETIME2_TZ;
    const bool time_only = dtype == NTYPE_TIME || dtype == NTYPE_TIME_TZ;
    // All three conditions are needed: a DATE in another mode, or with another ora_date_fmt, may
    // still be printed with FF elements.
    const bool no_fraction =
        info->compatible_mode == kModeOracle && dtype == NTYPE_DATE && info->ora_date_fmt == 1;
    for (const dfm_node* n = model->first; n != nullptr; n = n->next) {
        // Zone elements are settled before the time-only test, because is_time_code does not list
        // them; without the continue, TZH on a NTYPE_TIME_TZ value would be refused.
        if (is_zone_code(n->code)) {
            if (!zoned)
                return DFM_ERR_INVALID_FORMAT;
            continue;
        }
        if (time_only && !is_time_code(n->code))
            return DFM_ERR_INVALID_FORMAT;
        // DFM_FF0 is left out of this test on purpose of its effect: it prints no digits, so it
        // asks nothing of a value without a fraction.
        if (no_fraction && ((n->code >= DFM_FF1 && n->code <= DFM_FF9) || n->code == DFM_FF))
            return DFM_ERR_INVALID_FORMAT;
    }
    return 0;
}

// State of one output pass. value and f must describe the same moment, since some elements read
// the decoded fields and others pass value to the calendar functions; change one and the other has
// to be decoded again. out is the start of the buffer and lets fraction know whether there is a
// character to take back.
struct Printer {
    void* env;
    const dfm* model;
    zqtime value; /* after the adjustment; the week functions read it */
    dfm_time_fields f;
    char* out;

    int32_t abs_year() const { return f.year < 0 ? -f.year : f.year; }
    // Maps both midnight and noon to 12: hour 0 gives 12, 12 gives 12, 13 gives 1 and 23 gives 11.
    int32_t hour12() const { return f.hour % 12 == 0 ? 12 : f.hour % 12; }
    int32_t weekday() { return zqtime_day_of_week(env, &value); } /* 0 Sunday */

    // Writes the leading digits of the nanoseconds, cut off and not rounded. With nanos 129999999
    // and three digits the division by 1000000 leaves 129; with nanos 5000000 it leaves 5, padded
    // to "005". FM has no effect here, because dropping leading zeros would change the fraction's
    // value. Apart from DFM_FF0, digits must be 1 to 9 to keep the table index in range.
    char* fraction(char* p, const dfm_node* node, uint16_t code, int32_t digits)
    {
        if (dfm_result_need_trunc_ff_for_sqlserver(env, node, code, &f)) {
            /* The '.' the previous separator wrote goes with the fraction. */
            return p > out ? p - 1 : p;
        }
        // This return comes before the division, as DFM_FF0 is passed with zero digits.
        if (code == DFM_FF0)
            return p;
        return put_padded(p, static_cast<uint32_t>(f.nanos) / ziz_dfm::kPow10[9 - digits], digits);
    }

    int32_t element(const dfm_node* node, char** pp);
};

// Writes one element at *pp and moves *pp past it. The error returns come before anything is
// written and leave *pp alone, so the caller can end the text after the last finished piece. The
// buffer must already have room, since no size is checked here.
int32_t Printer::element(const dfm_node* node, char** pp)
{
    char* p = *pp;
    const int32_t fm = node->fm;
    const int32_t lang = model->lang;
    const int32_t slot = model->slot;
    const uint16_t code = node->code;
    switch (code) {
    case DFM_AD:
    case DFM_A_D:
    case DFM_BC:
    case DFM_B_C:
        // Year 0 belongs to neither era, so it is an error and not a choice between the two names.
        if (f.year == 0)
            return ZQTIME_ERR_YEAR;
        p = put_text(p, zqtime_dfm_get_ad_bc(lang, slot, f.year));
        break;
    case DFM_CC:
        p = put_num(p, static_cast<uint32_t>(abs_year() / 100 + 1), 2, fm);
        break;
    case DFM_SCC: {
        const int32_t century = f.year >= 1 ? f.year / 100 + 1 : -f.year / 100 + 1;
        *p++ = f.year >= 1 ? ' ' : '-';
        p = put_padded(p, static_cast<uint32_t>(century), abs_year() < 1000 && !fm ? 2 : 1);
        break;
    }
    case DFM_D:
        // weekday counts from 0 for Sunday, while this element and the name lookups below count
        // from 1, hence the added one.
        p = put_padded(p, static_cast<uint32_t>(weekday() + 1), 1);
        break;
    case DFM_DAY:
        p = put_text(p, zqtime_dfm_get_day(lang, slot, weekday() + 1));
        break;
    case DFM_DY:
        p = put_text(p, zqtime_dfm_get_dy(lang, slot, weekday() + 1));
        break;
    case DFM_DD:
        p = put_num(p, static_cast<uint32_t>(f.day), 2, fm);
        break;
    case DFM_DDD:
        p = put_num(p, static_cast<uint32_t>(zqtime_day_of_year(env, &value)), 3, fm);
        break;
    case DFM_FF:
        // The digit count of a plain FF comes from the model. A count of 3 becomes the code
        // DFM_FF1 + 2 with three digits, and a count of 0 becomes DFM_FF0, which also matters to
        // the SQL Server rule in fraction. Values outside 0 to 9, such as the unset -1, print nine
        // digits.
        if (model->msec == 0)
            p = fraction(p, node, DFM_FF0, 0);
        else if (model->msec > 0 && model->msec <= kFractionDigitsMax)
            p = fraction(p, node, static_cast<uint16_t>(DFM_FF1 + model->msec - 1), model->msec);
        else
            p = fraction(p, node, DFM_FF9, kFractionDigitsMax);
        break;
    case DFM_FF0:
        p = fraction(p, node, DFM_FF0, 0);
        break;
    case DFM_HH:
    case DFM_HH12:
        p = put_num(p, static_cast<uint32_t>(hour12()), 2, fm);
        break;
    case DFM_HH24:
        p = put_num(p, static_cast<uint32_t>(f.hour), 2, fm);
        break;
    case DFM_IW:
        p = put_num(p, static_cast<uint32_t>(zqtime_week(env, &value)), 2, fm);
        break;
    case DFM_I:
    case DFM_IY:
    case DFM_IYY:
    case DFM_IYYY: {
        int32_t y = f.year;
        zqtime_year(env, &value, &y);
        // Needs the codes of I, IY, IYY and IYYY to be consecutive and rising, so that the
        // distance from DFM_I gives the digit count: IYY is two steps on and prints three digits.
        const int32_t digits = code - DFM_I + 1;
        const uint32_t abs_y = static_cast<uint32_t>(y < 0 ? -y : y);
        p = put_num(p, abs_y % ziz_dfm::kPow10[digits], digits, fm);
        break;
    }
    case DFM_Y:
    case DFM_YY:
    case DFM_YYY:
    case DFM_YYYY: {
        // The codes of this family run the other way: Y, YY and YYY descend, so the distance is
        // taken from DFM_Y, and YYYY is handled apart. For year 2024, YYY keeps 2024 % 1000 = 24
        // and prints "024", or "24" under FM.
        const int32_t digits = code == DFM_YYYY ? 4 : DFM_Y - code + 1;
        p = put_num(p, static_cast<uint32_t>(abs_year()) % ziz_dfm::kPow10[digits], digits, fm);
        break;
    }
    case DFM_RR:
        p = put_num(p, static_cast<uint32_t>(abs_year() % 100), 2, fm);
        break;
    case DFM_RRRR:
        p = put_num(p, static_cast<uint32_t>(abs_year() % 10000), 4, fm);
        break;
    // The sign column is written even for positive years, as a space, and FM does not remove it.
    // Year -44 prints "-0044", or "-44" under FM; the fifth character of the width table is this
    // column.
    case DFM_SYYYY:
        *p++ = f.year < 0 ? '-' : ' ';
        p = put_num(p, static_cast<uint32_t>(abs_year() % 10000), 4, fm);
        break;
    case DFM_Y_YYY:
        // The part after the comma keeps its three digits even under FM, otherwise year 2024 would
        // read "2,24" and not "2,024".
        p = put_padded(p, static_cast<uint32_t>(abs_year() / 1000), 1);
        *p++ = ',';
        p = put_padded(p, static_cast<uint32_t>(abs_year() % 1000), 3);
        break;
    case DFM_YEAR:
    case DFM_SYEAR: {
        // The year is spelled out directly into the output and n returns its length. YEAR passes
        // the year without its sign, SYEAR passes it signed.
        int32_t n = 0;
        if (code == DFM_YEAR)
            zqtime_syear_to_str(abs_year(), p, &n, 0);
        else
            zqtime_syear_to_str(f.year, p, &n, 1);
        p += n;
        break;
    }
    case DFM_MI:
        p = put_num(p, static_cast<uint32_t>(f.minute), 2, fm);
        break;
    case DFM_SS:
        p = put_num(p, static_cast<uint32_t>(f.second), 2, fm);
        break;
    case DFM_MM:
        p = put_num(p, static_cast<uint32_t>(f.month), 2, fm);
        break;
    case DFM_MONTH:
        p = put_text(p, zqtime_dfm_get_month(lang, slot, f.month));
        break;
    case DFM_MON:
        p = put_text(p, zqtime_dfm_get_mon(lang, slot, f.month));
        break;
    case DFM_AM:
    case DFM_A_M:
    case DFM_PM:
    case DFM_P_M:
        // The value's hour decides the marker, not the element: a format with PM prints the
        // morning marker for 09:00.
        p = put_text(p, zqtime_dfm_get_am_pm(lang, slot, f.hour < 12 ? 'A' : 'P'));
        break;
    case DFM_Q:
        // Adding 2 before the division rounds up to the quarter: January gives 3 / 3 = 1, April 6
        // / 3 = 2, December 14 / 3 = 4.
        p = put_padded(p, static_cast<uint32_t>((f.month + 2) / 3), 1);
        break;
    case DFM_SSSSS:
        // The largest ordinary time, 23:59:59, gives 82800 + 3540 + 59 = 86399, which fits the
        // five digits.
        p = put_num(p, static_cast<uint32_t>(f.hour * 3600 + f.minute * 60 + f.second), 5, fm);
        break;
    case DFM_WW:
        // Weeks here start on January 1 whatever its weekday: days 1 to 7 are week 1, day 8 is
        // week 2, and day 366 gives 365 / 7 + 1 = 53. W below counts the same way from the first
        // of the month.
        p = put_num(p, static_cast<uint32_t>((zqtime_day_of_year(env, &value) - 1) / 7 + 1), 2, fm);
        break;
    case DFM_W:
        p = put_padded(p, static_cast<uint32_t>((f.day - 1) / 7 + 1), 1);
        break;
    case DFM_DS:
        p = put_padded(p, static_cast<uint32_t>(abs_year()), 1);
        *p++ = '-';
        p = put_num(p, static_cast<uint32_t>(f.month), 2, fm);
        *p++ = '-';
        p = put_num(p, static_cast<uint32_t>(f.day), 2, fm);
        break;
    case DFM_DL: {
        // The marks after year, month and day come from the slot's character table, whereas the
        // day name also depends on the language. FM is not consulted, as the numbers are unpadded
        // anyway.
        const dtfmt_chars* native = zqtime_get_global_dtfmt_chars(slot);
        p = put_padded(p, static_cast<uint32_t>(abs_year()), 1);
        p = put_text(p, native->year_char);
        p = put_padded(p, static_cast<uint32_t>(f.month), 1);
        p = put_text(p, native->month_char);
        p = put_padded(p, static_cast<uint32_t>(f.day), 1);
        p = put_text(p, native->day_char);
        *p++ = ' ';
        p = put_text(p, zqtime_dfm_get_day(lang, slot, weekday() + 1));
        break;
    }
    case DFM_STAR:
        *p++ = '*';
        break;
    case DFM_TZH:
    case DFM_TZM: {
        // Reached when check_elements let the model through without looking at the value's type.
        if (f.zone == ZQTIME_TZ_NONE)
            return DFM_ERR_INVALID_FORMAT;
        // The offset is in minutes and is made positive before it is split, since a negative
        // remainder would turn into a huge unsigned number. An offset of -330 prints "-05" for TZH
        // and "30" for TZM; only TZH carries the sign.
        const int32_t minutes = f.zone < 0 ? -f.zone : f.zone;
        if (code == DFM_TZH) {
            *p++ = f.zone < 0 ? '-' : '+';
            p = put_num(p, static_cast<uint32_t>(minutes / 60), 2, fm);
        } else {
            p = put_num(p, static_cast<uint32_t>(minutes % 60), 2, fm);
        }
        break;
    }
    case DFM_DDTH:
    case DFM_MY_DD4:
        // The two codes differ only in padding: the first of the month gives "01st" for DDTH
        // without FM, and "1st" for DFM_MY_DD4.
        p = put_num(p, static_cast<uint32_t>(f.day), 2, fm || code == DFM_MY_DD4);
        p = put_text(p, ordinal_suffix(f.day));
        break;
    case DFM_J:
        // Under FM the day number is computed and printed unpadded; otherwise dfm_dt2JDI writes
        // the text itself and returns how far to advance.
        p = fm ? put_int(p, zqtime_calc_JDI(f.year, f.month, f.day), 1)
               : p + dfm_dt2JDI(p, f.year, f.month, f.day);
        break;
    case DFM_JSP_LOWER:
    case DFM_JSP_INITIAL:
    case DFM_JSP_UPPER: {
        int32_t n = 0;
        zqtime_jsp_to_str(env, f.year, f.month, f.day, code, p, &n);
        p += n;
        break;
    }
    case DFM_MY_W1:
    case DFM_MY_W2:
        p = put_int(p, zqtime_week_U(env, &value, code == DFM_MY_W1), 2);
        break;
    case DFM_MY_W3:
    case DFM_MY_W4:
        p = put_int(p, zqtime_week_V(env, &value, code == DFM_MY_W3), 2);
        break;
    case DFM_MY_Y2:
    case DFM_MY_Y3:
        p = put_int(p, zqtime_week_X(env, &value, code == DFM_MY_Y2), 4);
        break;
    case DFM_MY_D2:
        // Unlike D above, this element keeps the count from 0 for Sunday.
        p = put_padded(p, static_cast<uint32_t>(weekday()), 1);
        break;
    case DFM_MY_MM2:
        p = put_padded(p, static_cast<uint32_t>(f.month), 1);
        break;
    case DFM_MY_DD3:
        p = put_padded(p, static_cast<uint32_t>(f.day), 1);
        break;
    case DFM_MY_HHK:
        p = put_padded(p, static_cast<uint32_t>(f.hour), 1);
        break;
    case DFM_MY_HHL:
        p = put_padded(p, static_cast<uint32_t>(hour12()), 1);
        break;
    default:
        if (code >= DFM_FF1 && code <= DFM_FF9)
            p = fraction(p, node, code, code - DFM_FF1 + 1);
        /* FM and anything else print nothing. */
        break;
    }
    *pp = p;
    return 0;
}

/* Widest text of an element; the MySQL elements of the TO_CHAR forms of
   the MySQL function types get their true widths, so that a length taken
   from such a model bounds its output too. */
int32_t element_width(int32_t language, int32_t slot, int16_t msec, uint16_t code)
{
    // Each width has to cover the longest text Printer::element can write for the same code, so a
    // new or widened element must be changed in both places. A code missing here counts as zero
    // and would make the computed length too short.
    switch (code) {
    case DFM_AD: case DFM_A_D: case DFM_BC: case DFM_B_C: case DFM_DAY: case DFM_DY: case DFM_DS:
        return 10;
    case DFM_MONTH: case DFM_MON:
        return 9;
    case DFM_AM: case DFM_A_M: case DFM_PM: case DFM_P_M: case DFM_Y_YYY: case DFM_J:
        return 7;
    case DFM_SSSSS: case DFM_SYYYY:
        return 5;
    case DFM_CC: case DFM_SCC: case DFM_IYYY: case DFM_RRRR: case DFM_WW: case DFM_W:
    case DFM_YYYY: case DFM_DDTH:
        return 4;
    case DFM_DDD: case DFM_IW: case DFM_I: case DFM_IYY: case DFM_YYY: case DFM_Y: case DFM_TZH:
        return 3;
    case DFM_D: case DFM_DD: case DFM_HH: case DFM_HH24: case DFM_HH12: case DFM_IY: case DFM_MI:
    case DFM_MM: case DFM_Q: case DFM_RR: case DFM_SS: case DFM_YY: case DFM_TZM:
        return 2;
    case DFM_STAR:
        return 1;
    case DFM_YEAR: case DFM_SYEAR:
        return DFM_SYEAR_WORDS_MAX;
    case DFM_JSP_LOWER: case DFM_JSP_INITIAL: case DFM_JSP_UPPER:
        return DFM_JSP_WORDS_MAX;
    case DFM_FF:
        /* An unset count (-1) reads as 65535: more than the nine digits
           printed, never less. */
        return static_cast<uint16_t>(msec);
    case DFM_DL: {
        const dtfmt_chars* native = zqtime_get_global_dtfmt_chars(slot);
        (void)language;
        // The 19 covers a four-digit year, two digits each for month and day, the space, and ten
        // characters for the day name, the same ten as DAY gets above.
        return 19 + static_cast<int32_t>(std::strlen(native->year_char) +
                                         std::strlen(native->month_char) +
                                         std::strlen(native->day_char));
    }
    case DFM_MY_W1: case DFM_MY_W2: case DFM_MY_W3: case DFM_MY_W4: case DFM_MY_MM2:
    case DFM_MY_DD3: case DFM_MY_HHK: case DFM_MY_HHL:
        return 2;
    case DFM_MY_D2:
        return 1;
    case DFM_MY_DD4:
        return 4;
    case DFM_MY_Y2: case DFM_MY_Y3:
        return 5;
    default:
        if (code >= DFM_FF1 && code <= DFM_FF9)
            return code - DFM_FF1 + 1;
        return 0; /* code 57, FM, FX */
    }
}

// Heap for one compiled model. The caller owns it and must free it, but only after the last use of
// the model compiled into it.
mem_heap* heap_create(void)
{
    return mem_heap_create_low(nullptr, nullptr, nullptr, DFM_HEAP_SIZE, nullptr, __FILE__,
                               __LINE__, 0);
}

}  // namespace

// Returns 1 when, in SQL Server mode, a fraction that follows a lone "." is to vanish together
// with that point. SS.FF3 at 12 seconds then prints "12" for zero nanoseconds and "12.005" for
// 5000000. The test looks at the whole fraction, not at the digits shown: 500 nanoseconds under
// FF3 still print ".000".
int32_t dfm_result_need_trunc_ff_for_sqlserver(void* env, const dfm_node* node, uint16_t code,
                                               const dfm_time_fields* fields)
{
    if (calc_var_get_compatible_mode(env) != kModeSqlServer || node->prev == nullptr)
        return 0;
    // A separator is stored on the node it follows, so the one in front of this element is found
    // on the previous node. A fraction that opens the model has no such node and is left as it is.
    const dfm_split& sep = node->prev->split;
    if (sep.literal != 0 || sep.match_len != 1 || sep.match_text[0] != '.')
        return 0;
    return code == DFM_FF0 || fields->nanos == 0 ? 1 : 0;
}

// Common path of the printing functions. The type checks run before anything is written, so their
// failure leaves out untouched; an element that fails later leaves the text finished so far,
// terminated.
int32_t dfm_char_get_low(void* env, const zqtime_info* info, const zqtime* value,
                         const dfm* model, int32_t adjust, char* out)
{
    const int32_t rc = check_elements(info, model);
    if (rc != 0)
        return rc;
    // The value is copied, so the adjustment below does not reach the caller's value.
    Printer pr{env, model, *value, {}, out};
    if (adjust)
        zqtime_glgl_adjust_ignore(info->compatible_mode, &pr.value);
    // Decoding must follow the adjustment; otherwise the fields and the value read by the week
    // functions could disagree.
    zqtime_decode(&pr.value, &pr.f.year, &pr.f.month, &pr.f.day, &pr.f.hour, &pr.f.minute,
                  &pr.f.second, &pr.f.nanos, &pr.f.zone);
    // The separator that leads the model belongs to the model itself; the others are written in
    // the loop, each after its node's element.
    char* p = put(out, std::string_view(model->split.print_text, model->split.print_len));
    for (const dfm_node* n = model->first; n != nullptr; n = n->next) {
        const int32_t erc = pr.element(n, &p);
        if (erc != 0) {
            *p = '\0';
            return erc;
        }
        p = put(p, std::string_view(n->split.print_text, n->split.print_len));
    }
    *p = '\0';
    return 0;
}

int32_t dfm_char_get(void* env, const zqtime_info* info, const zqtime* value, const dfm* model,
                     char* out)
{
    return dfm_char_get_low(env, info, value, model, 1, out);
}

// Prints the value as it stands, without the adjustment that dfm_char_get applies.
int32_t dfm_char_get_without_adjust(void* env, const zqtime_info* info, const zqtime* value,
                                    const dfm* model, char* out)
{
    return dfm_char_get_low(env, info, value, model, 0, out);
}

int32_t date_to_char_with_nls(void* env, const zqtime_info* info, int32_t language, int32_t slot,
                              const zqtime* value, const char* format_text, uint16_t msec,
                              char decimal_char, uint16_t fun_type, uint8_t origin, char* out)
{
    static constexpr char kName[] = "date_to_char_with_nls";
    // Emptied first, so that a failure of the heap, the compile or the type checks leaves an empty
    // string and not old buffer contents.
    out[0] = '\0';
    mem_heap* heap = heap_create();
    if (heap == nullptr) {
        zqerr_stk_push_failure(env, ZQERR_OUT_OF_MEMORY, kName);
        return ZQERR_OUT_OF_MEMORY;
    }
    dfm* model = nullptr;
    const uint32_t length = format_text == nullptr ? 0 : static_cast<uint32_t>(std::strlen(format_text));
    int32_t rc = parse_date_fmt_lang_with_len(env, format_text, length, heap, language, slot, msec,
                                              decimal_char, fun_type, origin, &model);
    if (rc == 0)
        rc = dfm_char_get(env, info, value, model, out);
    // The model lives no longer than this heap, so the printing has to be done by now; this point
    // is reached on compile and print failures too.
    mem_heap_free(nullptr, heap);
    zqerr_stk_push_failure(env, rc, kName);
    return rc;
}

int32_t date_to_char(void* env, const zqtime_info* info, int32_t language, int32_t slot,
                     const zqtime* value, const char* format_text, uint16_t msec, uint8_t origin,
                     char* out)
{
    return date_to_char_with_nls(env, info, language, slot, value, format_text, msec, '.',
                                 DFM_FUN_TO_CHAR, origin, out);
}

// Adds to *length and does not set it, so the caller must start the sum.
void dfm_get_len_by_dfm_elem(int32_t language, int32_t slot, int16_t msec, const dfm_node* node,
                             int32_t* length)
{
    *length += element_width(language, slot, msec, node->code) + node->split.print_len;
}

// Compiles the format and sums the widest text of its parts; YYYY-MM-DD gives 4 + 1 + 2 + 1 + 2 =
// 10. No value is involved, so a format can get a length here and still be refused for a certain
// data type. On failure *length is not written. The sum covers the text alone, and the printing
// functions also write a terminating zero, so a buffer needs one byte more.
int32_t dfm_char_get_len(void* env, int32_t language, int32_t slot, uint16_t msec,
                         char decimal_char, const char* format_text, int32_t* length)
{
    static constexpr char kName[] = "dfm_char_get_len";
    mem_heap* heap = heap_create();
    if (heap == nullptr) {
        zqerr_stk_push_failure(env, ZQERR_OUT_OF_MEMORY, kName);
        return ZQERR_OUT_OF_MEMORY;
    }
    dfm* model = nullptr;
    const uint32_t text_length = format_text == nullptr ? 0 : static_cast<uint32_t>(std::strlen(format_text));
    const int32_t rc =
        parse_date_fmt_lang_with_len(env, format_text, text_length, heap, language, slot, msec,
                                     decimal_char, DFM_FUN_TO_CHAR, DFM_ORIGIN_ARG, &model);
    if (rc == 0) {
        int32_t total = model->split.print_len;
        // Language, slot and digit count are taken from the model, as in printing, so that both
        // work from the same settings.
        for (const dfm_node* n = model->first; n != nullptr; n = n->next)
            dfm_get_len_by_dfm_elem(model->lang, model->slot, model->msec, n, &total);
        *length = total;
    }
    mem_heap_free(nullptr, heap);
    zqerr_stk_push_failure(env, rc, kName);
    return rc;
}
