/* Bound application text: arbitrary text bound to number and text columns
   under chosen code pages and switches. Number targets answer only their
   codes, and agree with the integer text reader and with each other (REAL
   is DOUBLE rounded to single); text targets never write past the room,
   CHAR is exactly its declared length, VARCHAR at most it, text copied
   without conversion is the source or a prefix of it, and a CLOB piece
   ends on a whole character. The same bytes taken as UTF-16 text read as
   the number their conversion gives. */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/code_page_ids.h"
#include "client/zpi_con.h"
#include "client/zpi_strings.h"
#include "convert/cnvt_frame.h"
#include "fuzz_bound.h"
#include "fuzz_check.h"
#include "scalar/code_utf16.h"
#include "types/int_text.h"

namespace {

using ziz_fuzz::Bound;
using ziz_fuzz::kFill;

/* The text is NUL-ended behind its length, as applications often pass it. */
Bound bind_text_value(const std::string& text, uint32_t type, uint32_t length, uint64_t room,
           const zpi_zone_info* zone)
{
    std::vector<char> src(text.begin(), text.end());
    src.push_back('\0');
    const zpi_dtype_info info{type, length, 0, nullptr, 0};
    return ziz_fuzz::bind_guarded(src.data(), static_cast<int64_t>(text.size()), 0, info, room,
                                  zone);
}

template <typename T>
T value_of(const Bound& b)
{
    T v;
    std::memcpy(&v, b.dst.data(), sizeof v);
    return v;
}

void check_numbers(const std::string& text, const zpi_zone_info* zone)
{
    int64_t want = 0;
    const int32_t parsed = str2int64_with_blank(text.data(), static_cast<uint32_t>(text.size()),
                                                zone->nls_chars[0], &want);
    const Bound big = bind_text_value(text, 8, 0, 8, zone);
    const Bound i32 = bind_text_value(text, 7, 0, 8, zone);
    const Bound bit = bind_text_value(text, 3, 0, 8, zone);
    if (text.empty()) {
        FUZZ_CHECK(big.rc == 70001 && i32.rc == 70001 && bit.rc == 70001);
        return;
    }
    if (text.size() > 1024 || parsed != 0) {
        FUZZ_CHECK(big.rc == -70011 && i32.rc == -70011 && bit.rc == -70011);
    } else {
        FUZZ_CHECK(big.rc == 70000 && value_of<int64_t>(big) == want);
        FUZZ_CHECK(bit.rc == 70000 && value_of<uint8_t>(bit) == (want != 0 ? 1 : 0));
        if (want >= INT32_MIN && want <= INT32_MAX)
            FUZZ_CHECK(i32.rc == 70000 && value_of<int32_t>(i32) == want);
        else
            FUZZ_CHECK(i32.rc == -70012);
    }
    const Bound dbl = bind_text_value(text, 11, 0, 8, zone);
    const Bound real = bind_text_value(text, 10, 0, 8, zone);
    FUZZ_CHECK(dbl.rc == 70000 || dbl.rc == -70011);
    if (dbl.rc != 70000) {
        FUZZ_CHECK(real.rc == dbl.rc);
        return;
    }
    const double x = value_of<double>(dbl);
    if (std::isfinite(x) && std::fabs(x) >= 0x1.ffffffp127) {
        FUZZ_CHECK(real.rc == -70012);
    } else {
        const float f = value_of<float>(real);
        FUZZ_CHECK(real.rc == 70000);
        FUZZ_CHECK((std::isnan(x) && std::isnan(f)) || f == static_cast<float>(x));
    }
}

void check_text(const std::string& text, zpi_zone_info* zone, uint32_t declared, uint64_t room)
{
    const bool plain = zone->cnvt_info->cnvt_to_svr == 0;
    const Bound chr = bind_text_value(text, 0, declared, room, zone);
    FUZZ_CHECK(chr.rc == 70000 || chr.rc == 70001 || chr.rc == -70005 || chr.rc == -70013);
    if (chr.rc == 70000 && declared != 0)
        FUZZ_CHECK(chr.written == declared);
    const Bound vchr = bind_text_value(text, 2, declared, room, zone);
    FUZZ_CHECK(vchr.rc == 70000 || vchr.rc == 70001 || vchr.rc == -70005 || vchr.rc == -70013);
    if (vchr.rc == 70000) {
        FUZZ_CHECK(vchr.written <= (declared != 0 ? declared : 32767) && vchr.written <= room);
        if (plain && zone->char_trunc != 1)
            FUZZ_CHECK(std::memcmp(vchr.dst.data(), text.data(), vchr.written) == 0);
    }
    const Bound clob = bind_text_value(text, 19, 0, room, zone);
    FUZZ_CHECK(clob.rc == 70000 || clob.rc == 70001 || clob.rc == 70002 || clob.rc == -70013);
    if (clob.rc == 70000 || clob.rc == 70002) {
        FUZZ_CHECK(clob.written <= room && clob.taken <= text.size());
        int64_t chars = 0;
        int64_t bytes = 0;
        const int32_t whole = zpi_cacl_chars(reinterpret_cast<const char*>(clob.dst.data()),
                                             static_cast<int64_t>(clob.written),
                                             zone->cnvt_info->server_code, &chars, &bytes);
        FUZZ_CHECK(whole == 70000 || !plain);
        if (plain && clob.rc == 70002)
            FUZZ_CHECK(clob.taken == clob.written &&
                       std::memcmp(clob.dst.data(), text.data(), clob.written) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    /* Two bytes of settings, then the text. */
    static const int32_t pages[][2] = {{PG_UTF8, PG_UTF8}, {PG_GBK, PG_UTF8}, {PG_UTF8, PG_GBK},
                                       {PG_GBK, PG_GB18030}, {PG_GBK, PG_GBK}};
    const uint8_t pick = data[0];
    const uint8_t shape = data[1];
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    zpi_cnvt_info cnvt{};
    cnvt.client_code = pages[pick % 5][0];
    cnvt.server_code = pages[pick % 5][1];
    cnvt.cnvt_to_svr = zpi_need_cnvt(&cnvt, ZPI_CNVT_DIR_TO_SVR);
    zpi_zone_info zone{};
    std::memcpy(zone.nls_chars, (pick & 0x08) != 0 ? ",." : ".,", 3);
    zone.cnvt_info = &cnvt;
    zone.local_code = cnvt.client_code;
    zone.space_trunc = (pick & 0x10) != 0 ? 0 : 1;
    zone.char_trunc = (pick & 0x20) != 0 ? 1 : 0;
    zone.nul_term = 1;

    if ((pick & 0x40) == 0) {
        check_numbers(text, &zone);
        check_text(text, &zone, shape & 0x0F, 1 + (shape >> 4) * 4);
        return 0;
    }
    /* The bytes as UTF-16 text: numbers read what the text converts to,
       text counts characters used and bytes taken. */
    char local[1024];
    uint64_t chars = 0;
    int64_t consumed = 0;
    int64_t n = 0;
    const int32_t rc = zq_Utf16ToLocal(text.data(), static_cast<int64_t>(text.size()),
                                       cnvt.client_code, local, sizeof local, &chars, &consumed,
                                       &n);
    zone.local_code = PG_UTF16;
    const Bound big = bind_text_value(text, 8, 0, 8, &zone);
    if (text.empty()) {
        FUZZ_CHECK(big.rc == 70001);
    } else if (rc != 0) {
        FUZZ_CHECK(big.rc == -70011);
    } else {
        int64_t want = 0;
        const bool read = str2int64_with_blank(local, static_cast<uint32_t>(n), zone.nls_chars[0],
                                               &want) == 0;
        FUZZ_CHECK(big.rc == (read ? 70000 : -70011));
        if (read)
            FUZZ_CHECK(value_of<int64_t>(big) == want && big.used == text.size());
    }
    const uint32_t declared = shape & 0x0F;
    const uint64_t room = 1 + (shape >> 4) * 4;
    const Bound vchr = bind_text_value(text, 2, declared, room, &zone);
    FUZZ_CHECK(vchr.rc == 70000 || vchr.rc == 70001 || vchr.rc == -70005 || vchr.rc == -70013);
    if (vchr.rc == 70000) {
        FUZZ_CHECK(vchr.written <= room && vchr.taken == text.size());
        FUZZ_CHECK(vchr.used * 2 <= vchr.taken);
    }
    return 0;
}
