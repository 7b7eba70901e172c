/* Date-time record forms and packed values read from outside: arbitrary
   bytes through every record reader (writing the value back gives the same
   bytes, padding bits cleared), the packed validators against the
   validators of the in-memory value under a switch and a proleptic mode,
   the text of a valid packed value read back into its fields within the
   buffer's size, and the older 12-byte layout written back unchanged. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "scalar/calc_var.h"
#include "scalar/zqdt.h"
#include "scalar/zqtime.h"
#include "scalar/zqtime_rec.h"

namespace {

struct Form {
    int32_t dtype;
    size_t length;
    size_t pad_byte; /* byte holding the padding bits, or length */
    uint8_t pad_mask;
};

const Form kForms[] = {
    {NTYPE_DATE, 3, 3, 0},         {NTYPE_TIME, 5, 4, 0xE0},
    {NTYPE_TIME_TZ, 7, 4, 0xE0},   {NTYPE_DATETIME, 8, 7, 0xE0},
    {NTYPE_DATETIME2, 9, 8, 0x80}, {NTYPE_DATETIME_TZ, 10, 7, 0xE0},
    {NTYPE_DATETIME2_TZ, 11, 8, 0x80},
};

void check_round_trip(const uint8_t* bytes)
{
    for (const Form& f : kForms) {
        const zqtime v = zqtime_from_rec4(nullptr, bytes, f.dtype, 0, 0);
        uint8_t again[ZQTIME_REC_MAX_LEN + 1];
        std::memset(again, 0xA5, sizeof again);
        FUZZ_CHECK(zqtime_write_to_rec4(nullptr, &v, f.dtype, again, 0, 0) ==
                   static_cast<int32_t>(f.length));
        FUZZ_CHECK(again[f.length] == 0xA5);
        std::vector<uint8_t> expect(bytes, bytes + f.length);
        if (f.pad_byte < f.length)
            expect[f.pad_byte] &= static_cast<uint8_t>(~f.pad_mask);
        FUZZ_CHECK(std::memcmp(again, expect.data(), f.length) == 0);
    }
}

/* The packed validators agree with the value's own checks. */
void check_validators(const uint8_t* bytes)
{
    for (int32_t mode : {0, 3}) {
        global_calc_var.compatible_mode = mode;
        zqtime v{};
        zqdt_decode_fast(bytes, &v);
        const bool empty_date = zqtime_get_year(&v) == 0 && zqtime_get_month(&v) == 0 &&
                                zqtime_get_day(&v) == 0;
        const bool date_ok = empty_date ||
                             zqtime_date_validate(nullptr, zqtime_get_year(&v), zqtime_get_month(&v),
                                                  zqtime_get_day(&v)) == 0;
        FUZZ_CHECK((zqdt_date_validate(nullptr, bytes) == 0) == date_ok);
        const bool time_ok = zqtime_time_validate(zqtime_get_hour(&v), zqtime_get_min(&v),
                                                  zqtime_get_sec(&v), zqtime_get_msec(&v)) == 0;
        FUZZ_CHECK((zqdt_datetime_validate(nullptr, bytes) == 0) == (date_ok && time_ok));

        zqtime v2{};
        zqdt2_decode_fast(bytes, &v2);
        const bool time2_ok = zqtime_time_validate(zqtime_get_hour(&v2), zqtime_get_min(&v2),
                                                   zqtime_get_sec(&v2), zqtime_get_msec(&v2)) == 0;
        FUZZ_CHECK((zqdt2_datetime_validate(nullptr, bytes) == 0) == (date_ok && time2_ok));
    }
    global_calc_var.compatible_mode = 0;
}

/* Every text fits its buffer; a valid value's text reads back as its fields. */
void check_rec_text(const uint8_t* bytes)
{
    for (int32_t nano : {0, 1}) {
        char text[ZQDT_TEXT_SIZE + 8];
        std::memset(text, '#', sizeof text);
        FUZZ_CHECK((nano ? zqdt2_to_char(nullptr, bytes, text) : zqdt_to_char(nullptr, bytes, text)) == 1);
        FUZZ_CHECK(std::memchr(text, '\0', ZQDT_TEXT_SIZE) != nullptr);
        FUZZ_CHECK(text[ZQDT_TEXT_SIZE] == '#');
        const int32_t valid = nano ? zqdt2_datetime_validate(nullptr, bytes)
                                   : zqdt_datetime_validate(nullptr, bytes);
        if (valid != 0)
            continue;
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
        char digits[16] = "";
        const int n = std::sscanf(text, "%d-%d-%d %d:%d:%d.%15[0-9]", &y, &mo, &d, &h, &mi, &s, digits);
        FUZZ_CHECK(n >= 6);
        FUZZ_CHECK(y == zqdt_get_year(bytes) && mo == zqdt_get_month(bytes) && d == zqdt_get_day(bytes));
        FUZZ_CHECK(h == zqdt_get_hour(bytes) && mi == zqdt_get_min(bytes) && s == zqdt_get_sec(bytes));
        /* The trimmed digits padded back to full width give the fraction. */
        std::string f(digits);
        FUZZ_CHECK(f.empty() || f.back() != '0');
        f.resize(nano ? 9 : 6, '0');
        FUZZ_CHECK(std::atol(f.c_str()) == zqdt_get_msec_low(bytes, nano));
    }
}

void check_org(const uint8_t* bytes)
{
    zqtime v{};
    FUZZ_CHECK(zqtime_from_org_fmt(bytes, &v) == ZQTIME_ORG_LEN);
    uint8_t again[ZQTIME_ORG_LEN];
    FUZZ_CHECK(zqtime_to_org_fmt(&v, again) == ZQTIME_ORG_LEN);
    const uint32_t micro = bytes[7] | bytes[8] << 8 | bytes[9] << 16;
    /* Up to 4,294,967 microseconds fit the value's 32-bit nanoseconds. */
    if (micro <= 4294967)
        FUZZ_CHECK(std::memcmp(again, bytes, ZQTIME_ORG_LEN) == 0);
    else
        FUZZ_CHECK(std::memcmp(again, bytes, 7) == 0 && std::memcmp(again + 10, bytes + 10, 2) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t bytes[16] = {};
    std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
    check_round_trip(bytes);
    check_validators(bytes);
    check_rec_text(bytes);
    check_org(bytes);
    return 0;
}
