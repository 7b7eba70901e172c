/* Session parameter values. By number the functions trust their caller and
   take no lock; by name they look the parameter up under the parameter lock
   and push their failures on the session's error stack. */
#include "params/ini_sess.h"

#include <string.h>

#include "common/err_catalog.h"
#include "params/cfg_hook.h"

namespace ziz_params {
namespace {

// The codes are negative because lookup and get_checked return either a row number or a code in
// one int32_t. Callers tell the two apart with n < 0.
constexpr int32_t kNotExisted = -837;
constexpr int32_t kBadValue = -838;
constexpr int32_t kNotSession = -842;
constexpr int32_t kOutOfRange = -843;
constexpr int32_t kNotReal = -6803;

// The range test comes first, so is_session is not asked about a number that has no row in the
// table.
bool sess_number(uint32_t number) { return number < INI_PARA_COUNT && is_session(number); }

// Without a ctx there is no error stack to push on, so the failure shows only in the returned
// code.
void push(void* ctx, int32_t code, const char* func)
{
    if (ctx != nullptr)
        zqerr_stk_push(static_cast<zqenv*>(ctx)->err, code, func, ZQERR_TYPE_ZQ);
}

// Copies a session text, cut to the field: a longer text never runs past it.
void put_text(char* field, const char* text)
{
    // Clearing the whole field leaves its last byte zero, and strncpy copies at most one byte less
    // than the field, so the text always ends inside it. A null text leaves the field empty. The
    // text must not point into the field itself, as it would be cleared before the copy.
    memset(field, 0, INI_SESS_TEXT_SIZE);
    if (text != nullptr)
        strncpy(field, text, INI_SESS_TEXT_SIZE - 1);
}

// The row of a session parameter named name, under the lock; a negative
// code (pushed) when there is none.
int32_t lookup(void* ctx, const char* name, const char* func)
{
    // The caller must already hold the parameter lock. An unknown name gives -837, and a known
    // name outside the session class gives -842.
    const int32_t n = ini_get_zqini_array_index(name);
    if (n < 0) {
        push(ctx, kNotExisted, func);
        return kNotExisted;
    }
    if (!is_session(static_cast<uint32_t>(n))) {
        push(ctx, kNotSession, func);
        return kNotSession;
    }
    return n;
}

// Ties the parameter lock to a scope, so that early returns with an error code release it too.
// Copying is deleted because a second object would call ini_leave again for one ini_enter.
struct Locked {
    Locked() { ini_enter(); }
    ~Locked() { ini_leave(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

} // namespace
} // namespace ziz_params

using namespace ziz_params;

extern "C" {

// A null record, a number that is no session parameter or a row of another kind is dropped without
// an error, so callers that must report it check first. Flag 0 also stores the value in
// temp_ini_info; other flags touch the session's record alone.
void ini_set_sess_value_ex(void*, ini_info* sess_ini, uint32_t number, uint32_t value,
                           int32_t flag)
{
    if (sess_ini == nullptr || !sess_number(number) || kind_of(number) != Kind::kU32)
        return;
    store_u32(field_in(sess_ini, number), value);
    if (flag == 0)
        store_u32(zqini_alter_array_1[number].tmp_value, value);
}

void ini_set_sess_value(void* ctx, ini_info* sess_ini, uint32_t number, uint32_t value)
{
    ini_set_sess_value_ex(ctx, sess_ini, number, value, 1);
}

// Here flag comes before value, the reverse of the integer setter. Swapped arguments would still
// compile, since int32_t and double convert to each other.
void ini_set_sess_value_double_ex(void*, ini_info* sess_ini, uint32_t number, int32_t flag,
                                  double value)
{
    // The kind test keeps an eight-byte store from landing on a four-byte field and running over
    // its neighbour.
    if (sess_ini == nullptr || !sess_number(number) || kind_of(number) != Kind::kF64)
        return;
    store_f64(field_in(sess_ini, number), value);
    if (flag == 0)
        store_f64(zqini_alter_array_1[number].tmp_value, value);
}

void ini_set_sess_value_double(void* ctx, ini_info* sess_ini, uint32_t number, double value)
{
    ini_set_sess_value_double_ex(ctx, sess_ini, number, 1, value);
}

void ini_set_sess_value_string_ex(ini_info* sess_ini, uint32_t number, const char* text,
                                  int32_t flag)
{
    // List rows are refused as well: their field holds a pointer to the text, which put_text would
    // overwrite with characters.
    if (sess_ini == nullptr || !sess_number(number) || kind_of(number) != Kind::kText)
        return;
    put_text(static_cast<char*>(field_in(sess_ini, number)), text);
    if (flag == 0)
        put_text(static_cast<char*>(zqini_alter_array_1[number].tmp_value), text);
}

void ini_set_sess_value_string(ini_info* sess_ini, uint32_t number, const char* text)
{
    ini_set_sess_value_string_ex(sess_ini, number, text, 1);
}

uint32_t ini_get_sess_value(ini_info* sess_ini, uint32_t number)
{
    // A refused number and a stored zero both answer 0, so the result alone does not show whether
    // the parameter was read.
    if (sess_ini == nullptr || number >= INI_PARA_COUNT || kind_of(number) != Kind::kU32)
        return 0;
    return load_u32(field_in(sess_ini, number));
}

double ini_get_sess_value_double(ini_info* sess_ini, uint32_t number)
{
    if (sess_ini == nullptr || number >= INI_PARA_COUNT || kind_of(number) != Kind::kF64)
        return 0.0;
    return load_f64(field_in(sess_ini, number));
}

const char* ini_get_sess_value_string(ini_info* sess_ini, uint32_t number)
{
    if (number >= INI_PARA_COUNT)
        return nullptr;
    // The answer points into the session's record and is not a copy, so it lives no longer than
    // that record and changes with it. Without a record, or for other rows, the text comes from
    // the global record.
    if (sess_ini != nullptr && is_session(number) && kind_of(number) == Kind::kText)
        return static_cast<const char*>(field_in(sess_ini, number));
    return text_of(&global_ini_info, number);
}

void ini_set_sess_para_value(uint32_t* out)
{
    if (out == nullptr)
        return;
    Locked hold;
    *out = load_u32(zqini_alter_array_1[INI_PARA_DDL_AUTO_COMMIT].value);
}

int32_t ini_set_sess_ini_para_value(void* ctx, zq_cfg_sess* sess, ini_info* sess_ini,
                                    const char* name, uint32_t value, int32_t flag)
{
    static const char kFunc[] = "ini_set_sess_ini_para_value";
    uint32_t copy = value;
    int32_t answer = 0;
    // The host sees the value first, outside the lock, unless the session
    // is exempt.
    const bool exempt = sess != nullptr && sess->flags != nullptr && sess->flags->ini_hook_exempt;
    // The hook runs before the name is looked up, so it can be handed names that have no row. A
    // negative answer ends the call before the lock is taken.
    if (!exempt && global_cfg_hook.sess_para_set != nullptr) {
        answer = global_cfg_hook.sess_para_set(sess, name, &copy);
        if (answer < 0) {
            push(sess != nullptr ? sess->ctx : ctx, answer, kFunc);
            return answer;
        }
    }
    Locked hold;
    const int32_t n = lookup(ctx, name, kFunc);
    if (n < 0)
        return n;
    const zqini_alterable& r = zqini_alter_array_1[n];
    if ((value < r.min || value > r.max) && !ini_maybe_zero(static_cast<uint32_t>(n), value)) {
        push(ctx, kBadValue, kFunc);
        return kBadValue;
    }
    ini_set_sess_value_ex(ctx, sess_ini, static_cast<uint32_t>(n), copy, flag);
    // A hook's answer above zero is passed on, so success is any result that is not negative, not
    // just 0.
    return answer;
}

int32_t ini_set_sess_ini_para_value_string(void* ctx, ini_info* sess_ini, const char* name,
                                           const char* text, int32_t flag)
{
    static const char kFunc[] = "ini_set_sess_ini_para_value_string";
    Locked hold;
    const int32_t n = lookup(ctx, name, kFunc);
    if (n < 0)
        return n;
    // A session text is refused when it does not fit its field, rather than
    // stored cut.
    if (kind_of(static_cast<uint32_t>(n)) != Kind::kText
        || (text != nullptr && strlen(text) >= INI_SESS_TEXT_SIZE)) {
        push(ctx, kBadValue, kFunc);
        return kBadValue;
    }
    ini_set_sess_value_string_ex(sess_ini, static_cast<uint32_t>(n), text, flag);
    return 0;
}

int32_t ini_set_sess_ini_para_value_double(void* ctx, ini_info* sess_ini, const char* name,
                                           int32_t flag, double value)
{
    static const char kFunc[] = "ini_set_sess_ini_para_value_double";
    Locked hold;
    // The lookup is spelled out here because the kind is tested before the session class: an
    // integer parameter outside the session class gives -6803, where lookup would have answered
    // -842.
    const int32_t n = ini_get_zqini_array_index(name);
    if (n < 0) {
        push(ctx, kNotExisted, kFunc);
        return kNotExisted;
    }
    if (kind_of(static_cast<uint32_t>(n)) != Kind::kF64) {
        push(ctx, kNotReal, kFunc);
        return kNotReal;
    }
    if (!is_session(static_cast<uint32_t>(n))) {
        push(ctx, kNotSession, kFunc);
        return kNotSession;
    }
    const zqini_alterable& r = zqini_alter_array_1[n];
    // Written as a negated "inside" test so that NaN, which fails both comparisons, is refused.
    // With min 0 and max 1, 1.0 passes, while 1.5 and NaN give -843.
    if (!(value >= static_cast<double>(r.min) && value <= static_cast<double>(r.max))) {
        push(ctx, kOutOfRange, kFunc);
        return kOutOfRange;
    }
    ini_set_sess_value_double_ex(ctx, sess_ini, static_cast<uint32_t>(n), flag, value);
    return 0;
}

// The checks every getter by name shares: the row, a session one, of kind.
static int32_t get_checked(void* ctx, const char* name, Kind want, const char* func)
{
    const int32_t n = lookup(ctx, name, func);
    if (n < 0)
        return n;
    const Kind k = kind_of(static_cast<uint32_t>(n));
    // A caller that wants text also accepts a list row, since both are read as characters. Any
    // other mismatch, such as an integer row asked for as a double, gives -838.
    if (k != want && !(want == Kind::kText && k == Kind::kList)) {
        push(ctx, kBadValue, func);
        return kBadValue;
    }
    return n;
}

int32_t ini_get_sess_ini_para_value(void* ctx, ini_info* sess_ini, const char* name,
                                    uint32_t* out)
{
    Locked hold;
    const int32_t n = get_checked(ctx, name, Kind::kU32, "ini_get_sess_ini_para_value");
    if (n < 0)
        return n;
    // A null out still runs the checks, so a call can merely test that name is an integer session
    // parameter.
    if (out != nullptr)
        *out = ini_get_sess_value(sess_ini, static_cast<uint32_t>(n));
    return 0;
}

int32_t ini_get_sess_ini_para_value_double(void* ctx, ini_info* sess_ini, const char* name,
                                           double* out)
{
    Locked hold;
    const int32_t n = get_checked(ctx, name, Kind::kF64, "ini_get_sess_ini_para_value_double");
    if (n < 0)
        return n;
    if (out != nullptr)
        *out = ini_get_sess_value_double(sess_ini, static_cast<uint32_t>(n));
    return 0;
}

int32_t ini_get_sess_ini_para_value_string(void* ctx, ini_info* sess_ini, const char* name,
                                           char* dst)
{
    Locked hold;
    const int32_t n = get_checked(ctx, name, Kind::kText, "ini_get_sess_ini_para_value_string");
    if (n < 0)
        return n;
    // The text may lie in the global record, so it is fetched and used while the lock is held.
    const char* text = ini_get_sess_value_string(sess_ini, static_cast<uint32_t>(n));
    if (dst != nullptr && text != nullptr)
        memcpy(dst, text, strnlen(text, INI_SESS_TEXT_SIZE - 1) + 1);
    return 0;
}

int32_t ini_reset_sess_ini_para_value(void* ctx, ini_info* sess_ini, const char* name)
{
    Locked hold;
    const int32_t n = lookup(ctx, name, "ini_reset_sess_ini_para_value");
    if (n < 0)
        return n;
    const uint32_t number = static_cast<uint32_t>(n);
    // The setters ignore a row of the wrong kind, so each kind needs its own getter and setter
    // pair. The new value is what the getters by number answer for ctx, not the row's def_value,
    // and temp_ini_info stays untouched.
    switch (kind_of(number)) {
    case Kind::kF64:
        ini_set_sess_value_double(ctx, sess_ini, number, ini_get_double_value(ctx, number));
        break;
    case Kind::kText:
    case Kind::kList:
        ini_set_sess_value_string(sess_ini, number, ini_get_str_value(ctx, number));
        break;
    default: ini_set_sess_value(ctx, sess_ini, number, ini_get_value2(ctx, number)); break;
    }
    return 0;
}

} // extern "C"
