/* Interval text through the value converters, both ways: fetched into the
   interval structure of every code, and bound into a column of the code's
   kind and fetched back. A fetched structure keeps its code, a sign of 0
   or 1 and no negative zero, fields only where its code has them, its
   later fields within their unit and a whole number of microseconds; a
   failure leaves the code and zeros. Text that binds fetches too, and the
   record fetched back gives the structure the text gives directly. */
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "convert/cnvt_civ.h"
#include "convert/cnvt_funcs.h"
#include "fuzz_check.h"
#include "scalar/interval.h"

namespace {

using FetchFn = int32_t (*)(const void*, uint32_t, const zpi_dtype_info*, void*, int64_t,
                            const zpi_zone_info*, int32_t*, int64_t*, int64_t*);

struct Target {
    uint32_t code;
    FetchFn text;
    FetchFn record;
    bool ym;
};

const Target kIntervalTargets[] = {
    {1, zpi_dchr2civY, zpi_divYM2civY, true},
    {2, zpi_dchr2civM, zpi_divYM2civM, true},
    {3, zpi_dchr2civD, zpi_divDT2civD, false},
    {4, zpi_dchr2civH, zpi_divDT2civH, false},
    {5, zpi_dchr2civMI, zpi_divDT2civMI, false},
    {6, zpi_dchr2civS, zpi_divDT2civS, false},
    {7, zpi_dchr2civYM, zpi_divYM2civYM, true},
    {8, zpi_dchr2civDH, zpi_divDT2civDH, false},
    {9, zpi_dchr2civDMI, zpi_divDT2civDMI, false},
    {10, zpi_dchr2civDS, zpi_divDT2civDS, false},
    {11, zpi_dchr2civHMI, zpi_divDT2civHMI, false},
    {12, zpi_dchr2civHS, zpi_divDT2civHS, false},
    {13, zpi_dchr2civMIS, zpi_divDT2civMIS, false},
};

void check_shape(const zpi_interval_struct& iv, const Target& t, int32_t rc)
{
    FUZZ_CHECK(iv.interval_type == t.code);
    uint8_t raw[28];
    std::memcpy(raw, &iv, sizeof raw);
    FUZZ_CHECK(raw[6] == 0 && raw[7] == 0);
    FUZZ_CHECK(iv.interval_sign == 0 || iv.interval_sign == 1);
    const auto& ds = iv.intval.day_second;
    const auto& ym = iv.intval.year_month;
    if (rc != ZPI_CNVT_OK) {
        for (int i = 4; i < 28; ++i)
            FUZZ_CHECK(raw[i] == 0);
        return;
    }
    if (t.ym) {
        for (int i = 16; i < 28; ++i)
            FUZZ_CHECK(raw[i] == 0);
        if (t.code == 1)
            FUZZ_CHECK(ym.month == 0);
        if (t.code == 2)
            FUZZ_CHECK(ym.year == 0);
        if (t.code == 7)
            FUZZ_CHECK(ym.month < 12);
        return;
    }
    /* Which of day, hour, minute, second each code carries. */
    static const unsigned kHeld[] = {0, 0, 0, 0x1, 0x2, 0x4, 0x8, 0, 0x3, 0x7, 0xF, 0x6, 0xE, 0xC};
    const unsigned held = kHeld[t.code];
    const uint32_t f[4] = {ds.day, ds.hour, ds.minute, ds.second};
    const uint32_t wrap[4] = {0, 24, 60, 60};
    bool lead = true;
    bool any = ds.fraction != 0;
    for (int i = 0; i < 4; ++i) {
        if (!(held & (1u << i))) {
            FUZZ_CHECK(f[i] == 0);
            continue;
        }
        if (!lead)
            FUZZ_CHECK(f[i] < wrap[i]);
        lead = false;
        any = any || f[i] != 0;
    }
    if (!(held & 0x8))
        FUZZ_CHECK(ds.fraction == 0);
    FUZZ_CHECK(ds.fraction < 1000000000u && ds.fraction % 1000 == 0);
    if (iv.interval_sign == 1)
        FUZZ_CHECK(any);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const Target& t = kIntervalTargets[data[0] % 13];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    zpi_zone_info plain{};
    const zpi_zone_info* zone = &plain;

    zpi_interval_struct direct;
    const zpi_dtype_info chr{0, static_cast<uint32_t>(text.size()), 0, nullptr, 0};
    int32_t used = 0;
    int64_t written = 0, full = 0;
    const int32_t rc = t.text(text.data(), static_cast<uint32_t>(text.size()), &chr, &direct, 28,
                              zone, &used, &written, &full);
    FUZZ_CHECK(rc == ZPI_CNVT_OK || rc == ZPI_CNVT_NO_PAIR || rc == ZPI_CNVT_RANGE);
    check_shape(direct, t, rc);

    const int32_t kind = ziz_convert::civ_kind_of_code(t.code);
    const uint32_t qua = zpi_ymdt_get_max_prec(kind);
    const zpi_dtype_info col{t.ym ? 20u : 21u, t.ym ? 12u : 24u, qua, nullptr, 0};
    uint8_t rec[24];
    uint64_t w = 0, u = 0, k = 0;
    const int32_t brc = (t.ym ? zpi_cchr2divYM : zpi_cchr2divDT)(
        text.data(), static_cast<int64_t>(text.size()), rec, sizeof rec, &col, zone, &w, &u, &k);
    FUZZ_CHECK(brc == ZPI_CNVT_OK || brc == ZPI_CNVT_BAD_STRING);
    if (brc != ZPI_CNVT_OK || text.empty())
        return 0;
    FUZZ_CHECK(rc == ZPI_CNVT_OK);
    zpi_interval_struct back;
    FUZZ_CHECK(t.record(rec, static_cast<uint32_t>(w), &col, &back, 28, zone, &used, &written,
                        &full) == ZPI_CNVT_OK);
    FUZZ_CHECK(std::memcmp(&back, &direct, sizeof back) == 0);
    return 0;
}
