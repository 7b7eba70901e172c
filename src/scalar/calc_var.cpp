/*
 * Calculation settings: the process-wide record with its defaults, the host
 * hooks, the readers that let a session's own parameter value win when the
 * host can answer for it, and the start-up initialisers with their follow-up
 * steps in the decimal and multibyte-string modules.
 */
#include "scalar/calc_var.h"

#include <cstddef>

#include "datefmt/dfm_names.h"
#include "scalar/mb_string.h"
#include "scalar/xdec.h"

// Holds the calculation settings as one global record and answers reads of them. Most getters hand
// a parameter number and the matching global word to read_setting, which returns either the
// session's answer or that word; the default time zone is read from the record alone. The start-up
// initialisers store their arguments first and then run the follow-up steps, while the
// single-value setters only store. Session lookup stays off until calc_dll_hook_init has filled
// the hook table. Both globals are written with plain assignments and no lock, so set them up
// before other threads read them.
static_assert(sizeof(calc_var_t) == 15 * 4, "fifteen 32-bit words");
// default_tz and default_tz_pad share word 5: it starts at byte 16 and data_validate follows at
// byte 20, so the two together take four bytes.
static_assert(offsetof(calc_var_t, default_tz) == 4 * 4, "word 5");
static_assert(offsetof(calc_var_t, data_validate) == 5 * 4, "word 6");
static_assert(offsetof(calc_var_t, xdec2double_mode) == 13 * 4, "word 14");
static_assert(offsetof(calc_var_t, ora_date_fmt) == 14 * 4, "word 15");
static_assert(sizeof(calc_hook_t) == 7 * sizeof(void*), "seven pointers");

// The initialisers are positional, so their order must follow the struct's. There are sixteen
// values for fifteen words because the time zone and its pad fill one word. These values hold
// until an initialiser or setter overwrites them.
calc_var_t global_calc_var = {
    CALC_CHAR_CODE_GB18030, /* char_code */
    0,                      /* case_sensitive */
    0,                      /* compatible_mode */
    0,                      /* du6_todate_fmt */
    CALC_DEFAULT_TZ_UNSET,  /* default_tz */
    0,                      /* default_tz_pad */
    0,                      /* data_validate */
    0,                      /* datetime_fast_restrict */
    1,                      /* ifun_datetime_mode */
    1,                      /* decimal_enhanced */
    1,                      /* double_to_dec_mask */
    1,                      /* case_conversion_enhanced */
    0,                      /* time_mode */
    1,                      /* ora_reverse_mode */
    1,                      /* xdec2double_mode */
    0,                      /* ora_date_fmt */
};

// With every pointer null, read_setting falls through to the global word, so the getters work
// before a host has registered.
calc_hook_t global_calc_hook = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

namespace {

/* The session's value wins only when the host has all three query hooks and
   both the session and the host say they can answer. */
int32_t read_setting(void* session, uint32_t para_no, int32_t word)
{
    const calc_hook_t& hook = global_calc_hook;
    // The order matters: the pointers are tested before either query is called through them, and a
    // null session is never passed to the host.
    if (session != nullptr && hook.sess_para_get != nullptr && hook.sess_para_valid != nullptr &&
        hook.para_ready != nullptr && hook.sess_para_valid(session) != 0 &&
        hook.para_ready() != 0) {
        // The host's answer is returned as it is, zero included. With decimal_enhanced at 1
        // globally and a session value of 0, the getter returns 0.
        return hook.sess_para_get(session, para_no);
    }
    return word;
}

/* The steps that derive other modules' state from the words just stored;
   the date-time name tables are built once, a repeated call changes nothing. */
void run_follow_up(void* session)
{
    // These calls must come after the global words are stored, since they work from them. A new
    // initialiser has to keep that order.
    xdec_sys_init(session);
    zqtime_init_date_str();
    zq_init_mb_char_fun(session);
    zq_init_mb_char_fun_ex();
}

} // namespace

extern "C" {

int32_t calc_var_get_compatible_mode(void* session)
{
    return read_setting(session, CALC_PARA_COMPATIBLE_MODE, global_calc_var.compatible_mode);
}

int32_t calc_var_get_oracle_date_fmt(void* session)
{
    return read_setting(session, CALC_PARA_ORA_DATE_FMT, global_calc_var.ora_date_fmt);
}

int32_t calc_var_get_du6_todate_fmt(void* session)
{
    return read_setting(session, CALC_PARA_DU6_TODATE_FMT, global_calc_var.du6_todate_fmt);
}

int32_t calc_var_get_datetime_fast_restrict(void* session)
{
    return read_setting(session, CALC_PARA_DATETIME_FAST_RESTRICT,
                        global_calc_var.datetime_fast_restrict);
}

int32_t calc_var_get_ifun_datetime_mode(void* session)
{
    return read_setting(session, CALC_PARA_IFUN_DATETIME_MODE, global_calc_var.ifun_datetime_mode);
}

int32_t calc_var_get_xdec_enhanced(void* session)
{
    return read_setting(session, CALC_PARA_DECIMAL_ENHANCED, global_calc_var.decimal_enhanced);
}

int32_t calc_var_get_double_to_dec_mask(void* session)
{
    return read_setting(session, CALC_PARA_DOUBLE_TO_DEC_MASK, global_calc_var.double_to_dec_mask);
}

int32_t calc_var_get_case_conversion_enhanced(void* session)
{
    return read_setting(session, CALC_PARA_CASE_CONVERSION_ENHANCED,
                        global_calc_var.case_conversion_enhanced);
}

int32_t calc_var_get_time_mode(void* session)
{
    return read_setting(session, CALC_PARA_TIME_MODE, global_calc_var.time_mode);
}

int32_t calc_var_get_oracle_reverse_mode(void* session)
{
    return read_setting(session, CALC_PARA_ORA_REVERSE_MODE, global_calc_var.ora_reverse_mode);
}

int32_t calc_var_get_data_validate(void* session)
{
    return read_setting(session, CALC_PARA_DATA_VALIDATE, global_calc_var.data_validate);
}

int32_t calc_var_get_xdec2double_mode(void* session)
{
    return read_setting(session, CALC_PARA_XDEC2DOUBLE_MODE, global_calc_var.xdec2double_mode);
}

// Takes no session, so the zone is the same for all callers. The unset marker is translated here
// and stays in the record, which means code reading default_tz directly must handle the marker
// itself.
int32_t calc_var_get_default_tz_minutes(void)
{
    int32_t tz = global_calc_var.default_tz;
    return tz == CALC_DEFAULT_TZ_UNSET ? CALC_DEFAULT_TZ_MINUTES : tz;
}

// Returns the value just stored, not the previous one, and does not run the follow-up steps; the
// three setters below behave the same way. A session value supplied by the host still takes
// precedence over what is stored here.
int32_t calc_dll_set_data_validate(int32_t value)
{
    global_calc_var.data_validate = value;
    return value;
}

int32_t calc_dll_set_datetime_fast_restricts(int32_t value)
{
    global_calc_var.datetime_fast_restrict = value;
    return value;
}

int32_t calc_dll_set_xdec2double_mode(int32_t value)
{
    global_calc_var.xdec2double_mode = value;
    return value;
}

int32_t calc_dll_set_double_to_dec_mask(int32_t value)
{
    global_calc_var.double_to_dec_mask = value;
    return value;
}

// Sets only the first four words. The time zone and the later switches keep what they held,
// whether the defaults or values from an earlier call.
void calc_dll_var_init(void* session, int32_t char_code, int32_t case_sensitive,
                       int32_t compatible_mode, int32_t du6_todate_fmt)
{
    global_calc_var.char_code = char_code;
    global_calc_var.case_sensitive = case_sensitive;
    global_calc_var.compatible_mode = compatible_mode;
    global_calc_var.du6_todate_fmt = du6_todate_fmt;
    run_follow_up(session);
}

void calc_dll_var_init_for_exe(void* session, int32_t char_code, int32_t case_sensitive,
                               int32_t compatible_mode, int32_t du6_todate_fmt,
                               int16_t default_tz, int32_t datetime_fast_restrict,
                               int32_t ifun_datetime_mode, int32_t decimal_enhanced,
                               int32_t double_to_dec_mask, int32_t case_conversion_enhanced,
                               int32_t time_mode, int32_t ora_reverse_mode,
                               int32_t ora_date_fmt)
{
    /* DATA_VALIDATE and XDEC2DOUBLE_MODE are left to their own setters. */
    global_calc_var.char_code = char_code;
    global_calc_var.case_sensitive = case_sensitive;
    global_calc_var.compatible_mode = compatible_mode;
    global_calc_var.du6_todate_fmt = du6_todate_fmt;
    // Passing CALC_DEFAULT_TZ_UNSET here makes calc_var_get_default_tz_minutes report
    // CALC_DEFAULT_TZ_MINUTES again.
    global_calc_var.default_tz = default_tz;
    global_calc_var.datetime_fast_restrict = datetime_fast_restrict;
    global_calc_var.ifun_datetime_mode = ifun_datetime_mode;
    global_calc_var.decimal_enhanced = decimal_enhanced;
    global_calc_var.double_to_dec_mask = double_to_dec_mask;
    global_calc_var.case_conversion_enhanced = case_conversion_enhanced;
    global_calc_var.time_mode = time_mode;
    global_calc_var.ora_reverse_mode = ora_reverse_mode;
    global_calc_var.ora_date_fmt = ora_date_fmt;
    run_follow_up(session);
}

// Replaces all seven entries on each call, so a null argument clears an earlier hook. Leaving out
// any one of the last three turns session lookup off for every getter that uses read_setting.
void calc_dll_hook_init(void* host_ptr1, void* host_ptr2, calc_hash_create_fun_t hash_create,
                        calc_hash_free_fun_t hash_free, calc_sess_para_get_fun_t sess_para_get,
                        calc_sess_para_valid_fun_t sess_para_valid,
                        calc_para_ready_fun_t para_ready)
{
    global_calc_hook.host_ptr1 = host_ptr1;
    global_calc_hook.host_ptr2 = host_ptr2;
    global_calc_hook.hash_create = hash_create;
    global_calc_hook.hash_free = hash_free;
    global_calc_hook.sess_para_get = sess_para_get;
    global_calc_hook.sess_para_valid = sess_para_valid;
    global_calc_hook.para_ready = para_ready;
}

} // extern "C"
