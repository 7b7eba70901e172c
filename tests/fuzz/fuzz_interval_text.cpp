/* Interval text from arbitrary bytes, read against an arbitrary type word,
   as bare bodies and as whole literals: what a body reader accepts is
   normalised (one sign, non-leading fields in their unit, the leading one
   within the precision, no field the kind does not carry) and prints as an
   Oracle-style body that reads back to the same value; an accepted literal
   passes the check of its target word and its printed literal reads back
   the same. A failure never writes the output. */
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "scalar/interval_parse.h"
#include "scalar/interval_print.h"

namespace {

bool one_sign(const interval_dt& v)
{
    const int32_t f[5] = {v.days, v.hours, v.minutes, v.seconds, v.fraction};
    bool neg = false, pos = false;
    for (int32_t x : f) {
        neg = neg || x < 0;
        pos = pos || x > 0;
    }
    return !(neg && pos);
}

int64_t mag(int32_t x) { return x < 0 ? -static_cast<int64_t>(x) : x; }

void check_dt_body(const std::string& text, uint32_t qua)
{
    interval_dt v;
    std::memset(&v, 0x5A, sizeof v);
    const interval_dt before = v;
    const int32_t rc = zq_dt_from_char_ex(text.c_str(), &v, qua);
    if (rc != 0) {
        FUZZ_CHECK(std::memcmp(&v, &before, sizeof v) == 0);
        return;
    }
    const uint32_t kind = iv_qua_kind(qua);
    FUZZ_CHECK(kind >= IV_DAY && kind <= IV_SECOND);
    FUZZ_CHECK(one_sign(v));
    FUZZ_CHECK(mag(v.fraction) < 1000000);
    interval_dt zeroed = v;
    interval_set_useless_field_zero(static_cast<int32_t>(kind), &zeroed);
    FUZZ_CHECK(std::memcmp(&zeroed, &v, sizeof v) == 0);
    const int32_t lead_kind = get_lead_qua(static_cast<int32_t>(kind));
    const int64_t lead = lead_kind == IV_DAY ? mag(v.days)
                         : lead_kind == IV_HOUR ? mag(v.hours)
                         : lead_kind == IV_MINUTE ? mag(v.minutes)
                                                  : mag(v.seconds);
    FUZZ_CHECK(lead <= iv_max_lead_of(iv_qua_lead(qua)));
    if (lead_kind < IV_HOUR)
        FUZZ_CHECK(mag(v.hours) <= 23);
    if (lead_kind < IV_MINUTE)
        FUZZ_CHECK(mag(v.minutes) <= 59);
    if (lead_kind < IV_SECOND)
        FUZZ_CHECK(mag(v.seconds) <= 59);

    char body[IV_TEXT_SIZE];
    zq_interval_dt_to_char_oracle(&v, body, 0);
    interval_dt back;
    FUZZ_CHECK(zq_dt_from_char_ex(body, &back, qua) == 0);
    FUZZ_CHECK(interval_dt_cmp(&back, &v) == 0);
}

void check_ym_body(const std::string& text, uint32_t qua)
{
    interval_ym v{77, 77, 77};
    const int32_t rc = zq_ym_from_char_ex(text.c_str(), &v, qua);
    if (rc != 0) {
        FUZZ_CHECK(v.years == 77 && v.months == 77 && v.interval_qua == 77);
        return;
    }
    FUZZ_CHECK(!(v.years < 0 && v.months > 0) && !(v.years > 0 && v.months < 0));
    FUZZ_CHECK(interval_ym_validate(&v, IV_OWN_WORD) == 0 || iv_qua_lead(qua) == 0 ||
               mag(iv_qua_kind(qua) == IV_MONTH ? v.months : v.years) <=
                   iv_max_lead_of(iv_qua_lead(qua)));
    if (iv_qua_kind(qua) == IV_YEAR_TO_MONTH)
        FUZZ_CHECK(mag(v.months) <= 11);
}

/* The printed literal of an accepted value reads back the same, where the
   literal grammar can name the word (leading precision 1..9, fraction 0..6). */
void check_literals(const std::string& text, uint32_t qua)
{
    const bool nameable = iv_qua_lead(qua) >= 1 && iv_qua_lead(qua) <= 9 && iv_qua_frac(qua) <= 6;
    interval_dt dt{1, 2, 3, 4, 5, 6};
    if (zq_interval_cast_string(nullptr, text.c_str(), qua, nullptr, &dt) == 1) {
        /* a target of kind 0 takes the literal's own word */
        FUZZ_CHECK(dt.interval_qua == qua || iv_qua_kind(qua) == 0);
        FUZZ_CHECK(interval_dt_validate(&dt, IV_OWN_WORD) == 0);
        FUZZ_CHECK(one_sign(dt));
        const uint32_t kind = iv_qua_kind(dt.interval_qua);
        if (nameable && kind >= IV_DAY && kind <= IV_SECOND) {
            char literal[IV_TEXT_SIZE];
            zq_interval_dt_to_char(&dt, literal, 0);
            interval_dt back{};
            FUZZ_CHECK(zq_interval_cast_string(nullptr, literal, dt.interval_qua, nullptr, &back) == 1);
            FUZZ_CHECK(interval_dt_cmp(&back, &dt) == 0);
        }
    } else {
        FUZZ_CHECK(dt.days == 1 && dt.interval_qua == 6);
    }
    interval_ym ym{1, 2, 3};
    if (zq_interval_cast_string(nullptr, text.c_str(), qua, &ym, nullptr) == 1) {
        FUZZ_CHECK(interval_ym_validate(&ym, IV_OWN_WORD) == 0);
        if (nameable && iv_qua_kind(qua) <= IV_MONTH) {
            char literal[IV_TEXT_SIZE];
            zq_interval_ym_to_char(&ym, literal, 0);
            interval_ym back{};
            FUZZ_CHECK(zq_interval_cast_string(nullptr, literal, qua, &back, nullptr) == 1);
            FUZZ_CHECK(interval_ym_cmp(&back, &ym) == 0);
        }
    } else {
        FUZZ_CHECK(ym.years == 1 && ym.interval_qua == 3);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const uint32_t kind = in.ConsumeIntegralInRange<uint32_t>(0, 13);
    const uint32_t lead = in.ConsumeIntegralInRange<uint32_t>(0, 10);
    const uint32_t frac = in.ConsumeIntegralInRange<uint32_t>(0, 9);
    const uint32_t qua = iv_qua_make(kind, lead, frac);
    const std::string text = in.ConsumeRemainingBytesAsString();
    const std::string c_text = text.substr(0, text.find('\0'));
    check_dt_body(c_text, qua);
    check_ym_body(c_text, qua);
    check_literals(c_text, qua);
    return 0;
}
