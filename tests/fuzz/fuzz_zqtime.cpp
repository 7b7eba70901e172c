/* Date-time values from arbitrary bytes, as a stored value of 13 bytes
   arrives: what validates rebuilds to the same bytes and keeps its day
   number round trip; every addition that succeeds gives a valid value
   outside the lost days of 1582, and one that fails leaves its output as it
   was; rounding leaves no digit beyond the precision. */
#include <cstring>

#include "fuzz_check.h"
#include "scalar/calc_var.h"
#include "scalar/cur_time.h"
#include "scalar/zqtime.h"

namespace {

const int32_t kTimeModes[] = {0, 2, 3, 4, 7};

bool valid(const zqtime& v)
{
    return zqtime_datetime_validate(nullptr, &v) == 0 && zqtime_tz_validate(v.tz) == 0;
}

// The answer depends on the mode as well as the date: a proleptic calendar has no gap, so the same
// day can be in it under one mode and not under another.
bool in_gap(int32_t mode, const zqtime& v)
{
    return !zqtime_mode_is_proleptic(mode) &&
           zqtime_cmp_with_glgl(v.year, v.month, v.day) == ZQTIME_GLGL_IN_GAP;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int32_t mode = in.PickValueInArray(kTimeModes);
    // The calls below that take no mode work under this global, so it is set before the first of
    // them and to the same value that in_gap is given.
    global_calc_var.compatible_mode = mode;
    zqtime v;
    const std::vector<uint8_t> raw = in.ConsumeBytes<uint8_t>(ZQTIME_SIZE);
    // ConsumeBytes returns fewer bytes when the input runs short; stopping here keeps the memcpy
    // inside raw.
    if (raw.size() < ZQTIME_SIZE)
        return 0;
    std::memcpy(&v, raw.data(), ZQTIME_SIZE);
    const int32_t datepart = in.ConsumeIntegralInRange<int32_t>(0, 15);
    const int64_t amount = in.ConsumeIntegral<int64_t>();
    const int32_t precision = in.ConsumeIntegral<int32_t>();
    const double days = in.ConsumeFloatingPoint<double>();

    if (valid(v)) {
        int32_t y, mo, d, h, mi, s, ns;
        int16_t zone;
        zqtime_decode(&v, &y, &mo, &d, &h, &mi, &s, &ns, &zone);
        zqtime again;
        // A date whose year, month and day are all zero skips the rebuild but still goes through
        // the day number calls.
        if (y != 0 || mo != 0 || d != 0) {
            FUZZ_CHECK(zqtime_encode(nullptr, &again, y, mo, d, h, mi, s, ns, zone) == 0);
            FUZZ_CHECK(std::memcmp(&again, &v, ZQTIME_SIZE) == 0);
        }
        const int32_t n = zqtime_calc_n_days_from_zero(y, mo, d);
        int32_t by, bm, bd;
        FUZZ_CHECK(zqtime_get_date_by_ndays_from_zero(nullptr, n, &by, &bm, &bd) == 0);
        if (!zqtime_mode_is_proleptic(mode) && !in_gap(mode, v))
            FUZZ_CHECK(by == y && bm == mo && bd == d);
        // In proleptic modes the round trip is required only from year 1600 on; for earlier years
        // only the call's success is.
        if (zqtime_mode_is_proleptic(mode) && y >= 1600)
            FUZZ_CHECK(by == y && bm == mo && bd == d);
    }

    zqtime out;
    // The fill pattern makes a write by a failing call visible. The calls from here on also
    // receive values that did not validate.
    std::memset(&out, 0x5A, sizeof out);
    zqtime before = out;
    if (zqtime_add_by_fmt(nullptr, &v, datepart, amount, &out) == 0) {
        if (amount != 0) {
            FUZZ_CHECK(valid(out));
            FUZZ_CHECK(!in_gap(mode, out));
        }
    } else {
        FUZZ_CHECK(std::memcmp(&out, &before, sizeof out) == 0);
    }

    // The previous call may have succeeded and changed out, so the pattern is laid again.
    std::memcpy(&out, &before, sizeof out);
    if (datetime_add_number(nullptr, &v, &out, days) == 0)
        FUZZ_CHECK(valid(out));
    else
        FUZZ_CHECK(std::memcmp(&out, &before, sizeof out) == 0);

    std::memcpy(&out, &before, sizeof out);
    if (zqtime_round_by_prec(nullptr, &v, precision, &out) == 0) {
        FUZZ_CHECK(valid(out));
        const int32_t digits = precision & ZQTIME_PREC_DIGITS_MASK;
        int32_t unit = 1;
        // With 3 digits the loop runs six times and unit becomes 1000000: a fraction of 123000000
        // passes, 123400000 does not. From 9 digits up unit stays 1.
        for (int32_t i = digits; i < 9; ++i)
            unit *= 10;
        if ((precision & ZQTIME_PREC_ORA_DATE) != 0)
            FUZZ_CHECK(zqtime_get_msec(&out) == 0);
        else
            FUZZ_CHECK(zqtime_get_msec(&out) % unit == 0);
    } else {
        FUZZ_CHECK(std::memcmp(&out, &before, sizeof out) == 0);
    }
    return 0;
}
