/*
 * Numbers to intervals. An integer count is split by truncating division;
 * a count with fraction digits is taken as a double and its fraction flows
 * down the fields, the microseconds (or months) rounded half up.
 */
#include "scalar/xdec_interval.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "scalar/scalar_local.h"
#include "scalar/xdec_conv.h"
#include "scalar/xdec_text.h"

namespace {

using ziz_scalar::fits32;

constexpr int32_t kErrUnit = -6803; /* "Invalid parameter value" */

enum class Unit { kNone, kYear, kMonth, kDay, kHour, kMinute, kSecond };

bool same_letters(std::string_view a, const char* upper)
{
    const size_t n = std::strlen(upper);
    if (a.size() != n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        char c = a[i];
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        if (c != upper[i]) {
            return false;
        }
    }
    return true;
}

Unit unit_of(const char* text, uint32_t length)
{
    const std::string_view u(text, text == nullptr ? 0 : length);
    constexpr struct {
        const char* name;
        Unit unit;
    } kUnits[] = {{"YEAR", Unit::kYear},   {"MONTH", Unit::kMonth},   {"DAY", Unit::kDay},
                  {"HOUR", Unit::kHour},   {"MINUTE", Unit::kMinute}, {"SECOND", Unit::kSecond}};
    for (const auto& k : kUnits) {
        if (same_letters(u, k.name)) {
            return k.unit;
        }
    }
    return Unit::kNone;
}

/* The count as a signed 64-bit integer within 32 bits, or as a double in
   that range split into its sign and magnitude. */
struct Count {
    bool whole = true;
    int64_t n = 0;
    int sign = 1;
    double magnitude = 0;
};

int32_t read_count(void* session, const xdec* value, Count* c)
{
    if (value->rscale == 0) {
        if (xdec_get_int64(value, &c->n) != 0 || !fits32(c->n)) {
            return IV_ERR_OVERFLOW;
        }
        return 0;
    }
    int32_t err = 0;
    const double d = xdec_get_double(session, value, &err, 0);
    if (err != 0) {
        return err;
    }
    if (!(d <= 2147483647.0 && d >= -2147483648.0)) {
        return IV_ERR_OVERFLOW;
    }
    c->whole = false;
    c->sign = d < 0 ? -1 : 1;
    c->magnitude = std::fabs(d);
    return 0;
}

double frac(double x)
{
    return x - std::trunc(x);
}

int64_t micros_of(double seconds_fraction)
{
    return static_cast<int64_t>(seconds_fraction * 1000000 + 0.5);
}

/* Days, hours, minutes and seconds of a whole count n of the unit, by
   truncating division (signed n gives fields of its sign). */
void split_whole(Unit unit, int64_t n, int64_t* f)
{
    switch (unit) {
    case Unit::kDay:
        f[0] = n;
        break;
    case Unit::kHour:
        f[0] = n / 24;
        f[1] = n % 24;
        break;
    case Unit::kMinute:
        f[0] = n / 1440;
        f[1] = n / 60 - f[0] * 24;
        f[2] = n % 60;
        break;
    default:
        f[0] = n / 86400;
        f[1] = n / 3600 - f[0] * 24;
        f[2] = n / 60 - (n / 3600) * 60;
        f[3] = n % 60;
        break;
    }
}

/* A magnitude with a fraction: the whole count split as above, then the
   fraction flows down from the field below the unit; 64-bit while the
   magnitude may still be 2^31. */
void split_fraction(Unit unit, double c, int64_t* f)
{
    split_whole(unit, static_cast<int64_t>(c), f);
    double rest = frac(c);
    switch (unit) {
    case Unit::kDay:
        rest *= 24;
        f[1] = static_cast<int64_t>(rest);
        rest = frac(rest);
        [[fallthrough]];
    case Unit::kHour:
        rest *= 60;
        f[2] = static_cast<int64_t>(rest);
        rest = frac(rest);
        [[fallthrough]];
    case Unit::kMinute:
        rest *= 60;
        f[3] = static_cast<int64_t>(rest);
        rest = frac(rest);
        [[fallthrough]];
    default:
        f[4] = micros_of(rest);
        break;
    }
}

}  // namespace

extern "C" int32_t xdec_to_ivdt(void* session, const xdec* value, const char* unit,
                                uint32_t unit_length, interval_dt* out)
{
    const Unit u = unit_of(unit, unit_length);
    if (u != Unit::kDay && u != Unit::kHour && u != Unit::kMinute && u != Unit::kSecond) {
        return kErrUnit;
    }
    interval_dt v{0, 0, 0, 0, 0, XDEC_IVDT_QUA};
    if (value->sign != XDEC_SIGN_ZERO) {
        Count c;
        const int32_t rc = read_count(session, value, &c);
        if (rc != 0) {
            return rc;
        }
        int64_t f[5] = {};  /* days, hours, minutes, seconds, microseconds */
        int64_t sign = 1;
        if (c.whole) {
            split_whole(u, c.n, f);
        } else {
            split_fraction(u, c.magnitude, f);
            sign = c.sign;
        }
        v.days = static_cast<int32_t>(sign * f[0]);
        v.hours = static_cast<int32_t>(sign * f[1]);
        v.minutes = static_cast<int32_t>(sign * f[2]);
        v.seconds = static_cast<int32_t>(sign * f[3]);
        v.fraction = static_cast<int32_t>(sign * f[4]);
    }
    const int32_t rc = interval_dt_validate(&v, IV_OWN_WORD);
    if (rc == 0) {
        *out = v;
    }
    return rc;
}

extern "C" int32_t xdec_to_ivym(void* session, const xdec* value, const char* unit,
                                uint32_t unit_length, interval_ym* out)
{
    const Unit u = unit_of(unit, unit_length);
    if (u != Unit::kYear && u != Unit::kMonth) {
        return kErrUnit;
    }
    interval_ym v{0, 0, XDEC_IVYM_QUA};
    if (value->sign != XDEC_SIGN_ZERO) {
        Count c;
        const int32_t rc = read_count(session, value, &c);
        if (rc != 0) {
            return rc;
        }
        if (c.whole) {
            const int32_t n = static_cast<int32_t>(c.n);
            v.years = u == Unit::kYear ? n : n / 12;
            v.months = u == Unit::kYear ? 0 : n % 12;
        } else if (u == Unit::kYear) {
            v.years = static_cast<int32_t>(c.sign * static_cast<int64_t>(c.magnitude));
            v.months = c.sign * static_cast<int32_t>(frac(c.magnitude) * 12 + 0.5);
        } else {
            const int64_t g = static_cast<int64_t>(c.magnitude + 0.5);
            v.years = c.sign * static_cast<int32_t>(g / 12);
            v.months = c.sign * static_cast<int32_t>(g % 12);
        }
    }
    const int32_t rc = interval_ym_validate(&v, IV_OWN_WORD);
    if (rc == 0) {
        *out = v;
    }
    return rc;
}
