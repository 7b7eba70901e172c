/*
 * Decimal fitting: the first two bytes are a precision and a scale, the
 * rest a number text for the three text constructors and, when it is one, a
 * stored decimal for the binary reader. What a constructor accepts is a
 * whole record that fits its type unchanged; what it refuses leaves the
 * caller's value alone; the binary reader accepts only what fits as it is.
 * The decimal read, with a unit named by the precision byte, becomes an
 * interval whose fields share one sign, or is refused with its code.
 */
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "scalar/xdec.h"
#include "scalar/xdec_conv.h"
#include "scalar/xdec_fit.h"
#include "scalar/xdec_interval.h"

namespace {

void check_fits(xdec& x, int32_t precision, int32_t scale)
{
    FUZZ_CHECK(x.len >= 1 && x.len <= XDEC_REC_MAX_LEN);
    FUZZ_CHECK(xdec_validate(x.value, x.len) == 0);
    int32_t err = 0;
    FUZZ_CHECK(xdec_check_format(nullptr, &x, precision, scale, &err) == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const int32_t precision = data[0] % 40;
    /* Mostly ordinary scales, sometimes the FLOAT marker. */
    const int32_t scale = data[1] == 0xFF ? XDEC_SCALE_FLOAT : data[1] % 40;
    const char* text = reinterpret_cast<const char*>(data + 2);
    const auto n = static_cast<uint32_t>(size - 2);

    xdec marker;
    xdec_fill_one(&marker);
    using Reader = int32_t (*)(void*, const char*, uint32_t, int32_t, int32_t, char, xdec*);
    for (const Reader read : {Reader{xdec_from_char_with_len_prec}, Reader{xdec_from_char_with_len_prec2},
                              Reader{xdec_from_char_with_len_prec3}}) {
        xdec x = marker;
        const int32_t rc = read(nullptr, text, n, precision, scale, '.', &x);
        if (rc >= 0) {
            FUZZ_CHECK(rc == 0 || rc == 109);
            check_fits(x, precision, scale);
        } else {
            FUZZ_CHECK(std::memcmp(&x, &marker, sizeof x) == 0);
        }
    }

    xdec number;
    if (xdec_from_char(&number, text, n) == 0) {
        static const char* const kUnits[] = {"DAY", "hour", "Minute", "SECOND", "YEAR", "month", "WEEK"};
        const char* unit = kUnits[data[0] % 7];
        const auto unit_len = static_cast<uint32_t>(std::strlen(unit));
        interval_dt dt{};
        int32_t rc = xdec_to_ivdt(nullptr, &number, unit, unit_len, &dt);
        FUZZ_CHECK(rc == 0 || rc == -6803 || rc == -6117);
        if (rc == 0) {
            FUZZ_CHECK(interval_dt_validate(&dt, IV_OWN_WORD) == 0);
            const bool pos = dt.days >= 0 && dt.hours >= 0 && dt.minutes >= 0 && dt.seconds >= 0 && dt.fraction >= 0;
            const bool neg = dt.days <= 0 && dt.hours <= 0 && dt.minutes <= 0 && dt.seconds <= 0 && dt.fraction <= 0;
            FUZZ_CHECK(pos || neg);
        }
        interval_ym ym{};
        rc = xdec_to_ivym(nullptr, &number, unit, unit_len, &ym);
        FUZZ_CHECK(rc == 0 || rc == -6803 || rc == -6117);
        if (rc == 0) {
            FUZZ_CHECK(interval_ym_validate(&ym, IV_OWN_WORD) == 0);
            FUZZ_CHECK((ym.years >= 0 && ym.months >= 0) || (ym.years <= 0 && ym.months <= 0));
        }
    }

    xdec x = marker;
    const int32_t rc = xdec_from_binary_new(nullptr, data + 2, n, precision, scale, &x);
    if (rc == 0) {
        check_fits(x, precision, scale);
        FUZZ_CHECK(x.len == n && std::memcmp(x.value, data + 2, n) == 0);
    } else {
        FUZZ_CHECK(rc == -6151);
        FUZZ_CHECK(std::memcmp(&x, &marker, sizeof x) == 0);
    }
    return 0;
}
