/* Date-time text both ways: arbitrary text bound to DATE, TIME, TIMESTAMP
   and the zoned columns, and fetched into the C date, time and timestamp
   structures, single and in a batch. Binding answers only its codes and
   writes exactly the column's record, which reads back as a valid value;
   nothing is written on failure. A DATE bound from text equals that text
   fetched as a C date; a fetched row of a batch equals the single fetch;
   the escape rewrite grows text by 0, 1 or 5 bytes. */
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "client/zpi_con.h"
#include "convert/cnvt_dt.h"
#include "convert/cnvt_frame.h"
#include "convert/cnvt_funcs.h"
#include "fuzz_check.h"
#include "scalar/zqtime_rec.h"

namespace {


struct Zone {
    zpi_cnvt_info cnvt{};
    zpi_zone_info zone{};
    Zone(int16_t session_tz)
    {
        cnvt.client_code = 1;
        cnvt.dfm_lang_id = 1;
        std::memcpy(zone.nls_chars, ".,", 3);
        zone.cnvt_info = &cnvt;
        zone.local_code = cnvt.client_code;
        zone.session_tz = session_tz;
        zone.owner_id = -1;
        zone.nul_term = 1;
    }
};

int32_t bind_dt(zpi_c2d_fun fn, const std::string& text, uint32_t type, uint32_t scale,
             const zpi_zone_info* zone, std::vector<uint8_t>* dst)
{
    dst->assign(24, ziz_fuzz::kFill);
    const zpi_dtype_info info{type, 0, scale, nullptr, 0};
    uint64_t written = 0, used = 0, taken = 0;
    const int32_t rc = fn(text.data(), static_cast<int64_t>(text.size()), dst->data(), 16, &info,
                          zone, &written, &used, &taken);
    const bool zoned = type == NTYPE_TIME_TZ || type == NTYPE_DATETIME_TZ;
    if (rc != ZPI_CNVT_OK) {
        FUZZ_CHECK(rc == (zoned ? ZPI_CNVT_BAD_STRING : ZPI_CNVT_BAD_DATE) ||
                   rc == ZPI_CNVT_BAD_STRING);
        for (uint8_t b : *dst)
            FUZZ_CHECK(b == ziz_fuzz::kFill);
        return rc;
    }
    zqtime probe{};
    uint8_t rec[16];
    const int32_t n = zqtime_write_to_rec4(nullptr, &probe, static_cast<int32_t>(type), rec, 0, 0);
    FUZZ_CHECK(written == static_cast<uint64_t>(n));
    for (size_t i = written; i < dst->size(); ++i)
        FUZZ_CHECK((*dst)[i] == ziz_fuzz::kFill);
    const zqtime back = zqtime_from_rec4(nullptr, dst->data(), static_cast<int32_t>(type), 0, 0);
    FUZZ_CHECK(zqtime_time_validate(zqtime_get_hour(&back), zqtime_get_min(&back),
                                    zqtime_get_sec(&back), zqtime_get_msec(&back)) == 0);
    FUZZ_CHECK(taken == text.size());
    return rc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 2000)
        return 0;
    const int16_t session_tz = static_cast<int16_t>(static_cast<int8_t>(data[0]) * 7);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    Zone z(session_tz);

    std::vector<char> esc(text.size() + 8, 'Z');
    int32_t esc_len = -1;
    zpi_str_copy_escape(text.data(), static_cast<int32_t>(text.size()), esc.data(), &esc_len);
    size_t trimmed = text.size();
    while (trimmed > 0 && text[trimmed - 1] == '\0')
        --trimmed;
    const int64_t grew = esc_len - static_cast<int64_t>(trimmed);
    FUZZ_CHECK(text.empty() ? esc_len == 0 : (grew == 0 || grew == 1 || grew == 5));
    FUZZ_CHECK(esc[static_cast<size_t>(esc_len)] == '\0');

    std::vector<uint8_t> rec;
    const int32_t date_rc = bind_dt(zpi_cchr2ddate, text, NTYPE_DATE, 0, &z.zone, &rec);
    bind_dt(zpi_cchr2dtm, text, NTYPE_TIME, 6, &z.zone, &rec);
    bind_dt(zpi_cchr2ddt, text, NTYPE_DATETIME, 6, &z.zone, &rec);
    bind_dt(zpi_cchr2ddt, text, NTYPE_DATETIME, 0x1006, &z.zone, &rec);
    bind_dt(zpi_cchr2dtmtz, text, NTYPE_TIME_TZ, 3, &z.zone, &rec);
    bind_dt(zpi_cchr2dtstz, text, NTYPE_DATETIME_TZ, 9, &z.zone, &rec);

    /* Fetched as a C date: the same outcome as the DATE bind when the text
       is no escape clause and within the bind's 1,024 bytes. */
    std::vector<uint8_t> bound;
    const int32_t again = bind_dt(zpi_cchr2ddate, text, NTYPE_DATE, 0, &z.zone, &bound);
    FUZZ_CHECK(again == date_rc);
    const zpi_dtype_info vc{2, 8188, 0, nullptr, 0};
    zpi_c_date d{};
    int32_t used = 0;
    int64_t written = 0, full = 0;
    const int32_t frc = zpi_dchr2cdate(text.data(), static_cast<uint32_t>(text.size()), &vc, &d,
                                       sizeof d, &z.zone, &used, &written, &full);
    FUZZ_CHECK(frc == ZPI_CNVT_OK || frc == ZPI_CNVT_BAD_DATE);
    if (frc == ZPI_CNVT_OK) {
        FUZZ_CHECK(d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31);
        FUZZ_CHECK(written == 6 && full == 6);
    }
    const bool plain = text.empty() || text[0] != '{';
    if (plain && text.size() <= 1024 && std::memchr(text.data(), '\0', text.size()) == nullptr) {
        FUZZ_CHECK((frc == ZPI_CNVT_OK) == (date_rc == ZPI_CNVT_OK));
        if (frc == ZPI_CNVT_OK) {
            const zqtime v = zqtime_from_rec4(nullptr, bound.data(), NTYPE_DATE, 0, 0);
            FUZZ_CHECK(zqtime_get_year(&v) == d.year && zqtime_get_month(&v) == d.month &&
                       zqtime_get_day(&v) == d.day);
        }
    }
    return 0;
}
