/*
 * Text to date-time values with a format model. A model with a fast kind
 * goes to the fixed-layout parsers and its result is final; any other is
 * walked node by node, then era, meridian and the fields a format gives
 * twice are settled. The typed entry points check what the target holds.
 */
#include "datefmt/dfm_to_date.h"

#include "common/err_catalog.h"
#include "datefmt/dfm_check.h"
#include "datefmt/dfm_fast.h"
#include "datefmt/dfm_literal.h"
#include "os/mem_heap.h"
#include "scalar/cur_time.h"

namespace {

using ziz_dfm::kModeMySql;
using ziz_dfm::kModePg;
// With this op, text behind the last node is not examined.
constexpr uint8_t kOpNoLeftover = 3;

using ziz_dfm::zoned_type;

/* Text after the last node. */
int32_t check_leftover(const zqtime_info* info, const zqtime_parse_info* state, const dfm* model,
                       const char* input, uint32_t length, uint32_t pos)
{
    // These two modes tolerate trailing text, except a digit directly at pos when no separator was
    // checked or the last one was recorded as empty. input[pos] needs pos below length, which the
    // caller tests first.
    if (info->compatible_mode == kModeMySql || info->compatible_mode == kModePg) {
        const bool last_empty =
            state->n_split == 0 || state->split_check[state->n_split - 1] == DFM_SPLIT_EMPTY;
        return input[pos] >= '0' && input[pos] <= '9' && last_empty ? DFM_ERR_LEFTOVER : 0;
    }
    // Under FX even trailing blanks are an error; without it they are skipped and only other text
    // counts.
    if (model->last != nullptr && model->last->fx)
        return DFM_ERR_LEFTOVER;
    return dfm_split_jump_ignore(input, length, pos) < length ? DFM_ERR_LEFTOVER : 0;
}

int32_t settle_year(const zqtime_info* info, dfm_date_fields* f)
{
    // In this mode with op 2 a missing year or a year 0 becomes -1 and is marked as signed. The
    // early return means that an era is not applied here.
    if (info->compatible_mode == kModePg && info->op == 2) {
        if (f->year_elem == 0 || f->year == 0) {
            f->year = -1;
            f->year_elem = DFM_SYYYY;
        }
        return 0;
    }
    // The era turns an unsigned year round: 44 with BC becomes -44. A year read by SYYYY carries
    // its own sign and is left alone. The limits are tested on the value as read, before the sign
    // changes.
    if (f->era == DFM_ERA_BC && f->year_elem != DFM_SYYYY) {
        if (f->year < -9999 || f->year > 4712)
            return ZQTIME_ERR_YEAR;
        f->year = -f->year;
    }
    return 0;
}

int32_t settle_hour(uint16_t fun_type, dfm_date_fields* f)
{
    // 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15. Without a meridian 12 means midnight
    // only in the MySQL form. The upper limit is tested first, as adding 12 would hide a bad hour.
    if (f->hour_elem == DFM_HH12) {
        if (f->hour > 12)
            return DFM_ERR_HOUR12;
        if (f->meridian == DFM_AM && f->hour == 12)
            f->hour = 0;
        else if (f->meridian == DFM_PM && f->hour != 12)
            f->hour += 12;
        else if (f->meridian == 0 && fun_type == DFM_FUN_MYSQL_SEP && f->hour == 12)
            f->hour = 0;
    } else if (f->hour_elem == DFM_HH24 && !dfm_is_parse_type(fun_type)) {
        // A function type outside the parse types may combine HH24 with a meridian, but then the
        // hour must fit a 12-hour clock: 3 with PM gives 15, and 15 with PM is refused. Parse
        // types leave an HH24 hour unchanged here.
        if (f->meridian != 0 && f->hour > 12)
            return DFM_ERR_HOUR12;
        if (f->meridian == DFM_PM && f->hour != 12)
            f->hour += 12;
        else if (f->meridian == 0 && f->hour > 23)
            return ZQTIME_ERR_HOUR;
    }
    return 0;
}

// The order counts. The day of the year may replace month and day, so it must come before the
// weekday is compared with them, and the seconds of the day are applied to the hour already
// settled.
int32_t cross_checks(const zqtime_info* info, dfm_date_fields* f)
{
    const int32_t mode = info->compatible_mode;
    int32_t rc = 0;
    // Time types have no date to check, and an unknown target type is not held to one.
    if (info->dtype != NTYPE_TIME && info->dtype != NTYPE_TIME_TZ && info->dtype != NTYPE_UNKNOWN &&
        (rc = dfm_day_check_by_month(mode, f->year, f->month, f->day)) < 0)
        return rc;
    if (f->day_of_year_given && (rc = dfm_day_of_year_adjust_month_day(mode, f)) < 0)
        return rc;
    if (f->weekday_given && (rc = dfm_day_of_week_check(mode, f)) < 0)
        return rc;
    if (f->sec_of_day_given && (rc = dfm_sec_of_day_adjust_time(f)) < 0)
        return rc;
    return 0;
}

/* The date checks of a DATE or TIMESTAMP result after the 1582 move. */
int32_t check_date(const zqtime_info* info, int32_t* year, int32_t* month, int32_t* day)
{
    zqtime_glgl_adjust_day(info->compatible_mode, *year, *month, day);
    return dfm_check_date_or_today(info->compatible_mode, year, month, day);
}

/* The model of a text-format entry point lives in a heap whose first block
   is on the stack and goes before the call returns; a failure is pushed
   under the entry point's name. */
template <class Compile, class Parse>
int32_t with_compiled(void* ctx, const char* name, Compile compile, Parse parse)
{
    alignas(16) char buffer[DFM_HEAP_SIZE];
    mem_heap* heap = mem_heap_create_low2(nullptr, nullptr, nullptr, DFM_HEAP_SIZE, buffer,
                                          __FILE__, __LINE__, 0, 0);
    // Stays the result if the heap cannot be created.
    int32_t rc = ZQERR_OUT_OF_MEMORY;
    if (heap != nullptr) {
        dfm* model = nullptr;
        rc = compile(heap, &model);
        if (rc == 0)
            rc = parse(model);
        // The compiled model goes with the heap, so parse must not leave a pointer to it in
        // anything that outlives the call. The heap is freed after a failed compile as well.
        mem_heap_free(nullptr, heap);
    }
    zqerr_stk_push_failure(ctx, rc, name);
    return rc;
}

}  // namespace

// Walks the model's nodes over the input, collecting everything in f. The seven date and time
// outputs are written only after all checks have passed, so a failure leaves the caller's values
// as they were.
int32_t char_to_date_not_fast(void* ctx, const char* input, uint32_t length, zqtime_info* info,
                              zqtime_parse_info* parse_info, int32_t* year, int32_t* month,
                              int32_t* day, int32_t* hour, int32_t* minute, int32_t* second,
                              int32_t* nanoseconds, int32_t* zone)
{
    const dfm* model = parse_info->model;
    dfm_date_fields f;
    // Fields the format does not mention, or the input does not reach, keep what is set here.
    int32_t rc = zqtime_dfm_default(ctx, &f, info);
    if (rc < 0)
        return rc;
    uint32_t pos = 0;
    // Text of the format before its first element is matched here; the first node is passed along
    // because a sign behind that text may belong to it.
    if ((rc = dfm_date_check_split(info, parse_info, &model->split, model->fx, input, length,
                                   model->first, &pos)) < 0)
        return rc;
    bool all_applied = true;
    for (const dfm_node* node = model->first; node != nullptr; node = node->next) {
        // The input ended early. The nodes from here on are checked as a group, and if they may be
        // missing the loop ends without applying them.
        if (pos >= length) {
            if ((rc = dfm_date_check_remain_node(node, info)) < 0)
                return rc;
            all_applied = false;
            break;
        }
        // Must come before dfm_date_set, since the parse state has to name the node being read;
        // dfm_date_str_not_enough_for_digit, for one, looks ahead from it.
        zqtime_parse_info_set_dfm_node(parse_info, node);
        if ((rc = dfm_date_set(info, parse_info, input, length, &pos, &f)) < 0)
            return rc;
    }
    // If the loop stopped early the input is already used up, so leftover text is a question only
    // when every node was applied.
    if (all_applied && info->op != kOpNoLeftover && pos < length &&
        (rc = check_leftover(info, parse_info, model, input, length, pos)) < 0)
        return rc;
    // Year and hour are settled first because the cross checks work on their final values: the
    // month length and weekday depend on the year after the era is applied.
    if ((rc = settle_year(info, &f)) < 0 || (rc = settle_hour(model->fun_type, &f)) < 0 ||
        (rc = cross_checks(info, &f)) < 0)
        return rc;
    // In the MySQL form a target with a date needs year, month and day all given; defaults are not
    // enough.
    if (model->fun_type == DFM_FUN_MYSQL_SEP && info->dtype != NTYPE_TIME &&
        info->dtype != NTYPE_TIME_TZ && (f.year_elem == 0 || !f.month_given || !f.day_given))
        return ZQTIME_ERR_INVALID_DATETIME;
    // For a type without zone *zone keeps what the caller put there.
    if (zoned_type(info->dtype) && (rc = dfm_date_set_tz(info, zone, &f)) < 0)
        return rc;
    *year = f.year;
    *month = f.month;
    *day = f.day;
    *hour = f.hour;
    *minute = f.minute;
    *second = f.second;
    *nanoseconds = f.fraction;
    return 0;
}

int32_t char_to_date_simple_low(void* ctx, const char* input, uint32_t length, const dfm* model,
                                zqtime_info* info, int32_t* year, int32_t* month, int32_t* day,
                                int32_t* hour, int32_t* minute, int32_t* second,
                                int32_t* nanoseconds, int32_t* zone)
{
    zqtime_parse_info state;
    zqtime_parse_info_init(&state, model);
    // The fast parsers get no zone pointer, so on this road the zone the caller set beforehand is
    // the one that remains.
    if (model->fast_kind != DFM_FAST_NONE)
        return char_to_date_fast(ctx, input, length, info, &state, year, month, day, hour, minute,
                                 second, nanoseconds);
    return char_to_date_not_fast(ctx, input, length, info, &state, year, month, day, hour, minute,
                                 second, nanoseconds, zone);
}

// Parses, then checks and encodes only what the target type holds. The encoder does not check, so
// the validation has to come before it. On a failure value is not written.
int32_t char_to_date_simple_with_alen(void* ctx, const char* input, uint32_t length,
                                      const dfm* model, zqtime_info* info, zqtime* value)
{
    int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ns = 0;
    int32_t zone = ZQTIME_TZ_NONE;
    int32_t rc = char_to_date_simple_low(ctx, input, length, model, info, &y, &mo, &d, &h, &mi, &s,
                                         &ns, &zone);
    if (rc < 0)
        return rc;
    switch (info->dtype) {
    case NTYPE_DATE:
        if ((rc = check_date(info, &y, &mo, &d)) < 0)
            return rc;
        // The time of day is dropped without validation, since a DATE stores none.
        zqtime_encode_without_check(value, y, mo, d, 0, 0, 0, 0, ZQTIME_TZ_NONE);
        return 0;
    case NTYPE_TIME:
        if ((rc = zqtime_time_validate(h, mi, s, ns)) < 0)
            return rc;
        // A time has no date, so the year is the marker ZQTIME_EMPTY_YEAR with month and day 1.
        zqtime_encode_without_check(value, ZQTIME_EMPTY_YEAR, 1, 1, h, mi, s, ns, ZQTIME_TZ_NONE);
        return 0;
    case NTYPE_DATETIME:
    case NTYPE_DATETIME2:
        // With this op and inv the fraction is discarded before the time is validated, so it
        // cannot cause a failure there.
        if (info->op == 2 && info->inv == 1)
            ns = 0;
        if ((rc = check_date(info, &y, &mo, &d)) < 0 ||
            (rc = zqtime_time_validate(h, mi, s, ns)) < 0)
            return rc;
        zqtime_encode_without_check(value, y, mo, d, h, mi, s, ns, ZQTIME_TZ_NONE);
        return 0;
    // Any other type answers 0 and leaves value untouched, so the caller must pass one of the
    // types above.
    default:
        return 0;
    }
}

int32_t char_to_datetime_tz_simple_with_alen(void* ctx, const char* input, uint32_t length,
                                             const dfm* model, zqtime_info* info, zqtime* value)
{
    int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ns = 0;
    // Starts from the zone in info, unlike the entry point without zones. A model with a fast kind
    // has no way to change it, so such a value gets this zone.
    int32_t zone = info->tz;
    int32_t rc = char_to_date_simple_low(ctx, input, length, model, info, &y, &mo, &d, &h, &mi, &s,
                                         &ns, &zone);
    if (rc < 0)
        return rc;
    switch (info->dtype) {
    case NTYPE_TIME_TZ:
        if ((rc = zqtime_time_validate(h, mi, s, ns)) < 0 || (rc = zqtime_tz_validate(zone)) < 0)
            return rc;
        zqtime_encode_without_check(value, ZQTIME_EMPTY_YEAR, 1, 1, h, mi, s, ns, zone);
        return 0;
    case NTYPE_DATETIME_TZ:
    case NTYPE_DATETIME2_TZ:
        // Date, time and zone must all pass before value is written.
        if ((rc = check_date(info, &y, &mo, &d)) < 0 ||
            (rc = zqtime_time_validate(h, mi, s, ns)) < 0 || (rc = zqtime_tz_validate(zone)) < 0)
            return rc;
        zqtime_encode_without_check(value, y, mo, d, h, mi, s, ns, zone);
        return 0;
    // As in the entry point without zones, another type answers 0 with value unchanged.
    default:
        return 0;
    }
}

int32_t zqtime_ltz_from_char_with_fmt(void* ctx, const char* input, uint32_t length,
                                      const dfm* model, zqtime_info* info, zqtime* value,
                                      int32_t precision)
{
    int32_t rc = char_to_datetime_tz_simple_with_alen(ctx, input, length, model, info, value);
    if (rc < 0)
        return rc;
    const int16_t parsed_zone = value->tz;
    zqtime moved;
    // Moves the clock reading from the parsed zone to the zone in info. With info->tz 480 and a
    // parsed zone of 60 it adds 420 minutes, so 10:00 becomes 17:00.
    if ((rc = zqtime_add_by_fmt(ctx, value, ZQTIME_DP_MINUTE, info->tz - parsed_zone, &moved)) < 0)
        return rc;
    // The parsed zone stays on the moved value, so its tz no longer describes the clock reading:
    // that is now in the zone of info.
    moved.tz = parsed_zone;
    *value = moved;
    // Nine fractional digits are all the value can hold in nanoseconds, so there is nothing to
    // round.
    if ((precision & ZQTIME_PREC_DIGITS_MASK) == 9)
        return 0;
    // Bit 0x1000 is cleared from the precision first. Rounding works in place, and value already
    // holds the shifted time if it fails. A positive answer is turned into 0.
    rc = zqtime_round_by_prec(ctx, value, precision & ~0x1000, value);
    return rc < 0 ? rc : 0;
}

int32_t char_to_date(void* ctx, const char* input, uint32_t length, const char* format_text,
                     int32_t data_type, zqtime* value)
{
    zqtime_info info;
    // The info is built from data_type here; the other text-format entry points take the caller's.
    zqtime_info_set(ctx, &info, static_cast<uint16_t>(data_type));
    return with_compiled(
        ctx, "char_to_date",
        [&](mem_heap* heap, dfm** model) {
            return parse_date_fmt(ctx, format_text, heap, data_type, 9, DFM_ORIGIN_ARG, model);
        },
        [&](const dfm* model) {
            return char_to_date_simple_with_alen(ctx, input, length, model, &info, value);
        });
}

// The caller chooses language, code page, radix character and function type. The kind of value
// written follows info->dtype, not function_type, so the two must suit each other.
int32_t char_to_date_with_alen(void* ctx, int32_t language, int32_t code_page, const char* input,
                               uint32_t input_length, const char* format_text,
                               uint32_t format_length, zqtime_info* info, char decimal_character,
                               zqtime* value, uint16_t function_type, uint8_t origin)
{
    return with_compiled(
        ctx, "char_to_date_with_alen",
        [&](mem_heap* heap, dfm** model) {
            return parse_date_fmt_lang_with_len(ctx, format_text, format_length, heap, language,
                                                code_page, 9, decimal_character, function_type,
                                                origin, model);
        },
        [&](const dfm* model) {
            return char_to_date_simple_with_alen(ctx, input, input_length, model, info, value);
        });
}

// The function type is fixed to TIMESTAMP_TZ, and info->dtype has to be one of the zoned types for
// value to be written.
int32_t char_to_datetime_tz_with_alen(void* ctx, int32_t language, int32_t code_page,
                                      const char* input, uint32_t input_length,
                                      const char* format_text, uint32_t format_length,
                                      zqtime_info* info, char decimal_character, uint8_t origin,
                                      zqtime* value)
{
    return with_compiled(
        ctx, "char_to_datetime_tz_with_alen",
        [&](mem_heap* heap, dfm** model) {
            return parse_date_fmt_lang_with_len(ctx, format_text, format_length, heap, language,
                                                code_page, 9, decimal_character,
                                                DFM_FUN_TIMESTAMP_TZ, origin, model);
        },
        [&](const dfm* model) {
            return char_to_datetime_tz_simple_with_alen(ctx, input, input_length, model, info,
                                                        value);
        });
}
