/* Server character data fetched into application text: the first bytes
   pick the code pages (and so the answer conversion mode), UTF-16 output,
   CHAR_CHK, the NUL switch and the buffer size; the rest is the value.
   Nothing lands past the buffer; a success ends in its NUL within the
   size and places no more than the full length; an error writes nothing;
   the same value in a one-row batch element of that size gives the same
   bytes and code. */
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/code_page_ids.h"
#include "client/zpi_con.h"
#include "convert/cnvt_frame.h"
#include "convert/conv_fetch_text.h"
#include "fuzz_check.h"
#include "fuzz_one_row.h"

namespace {

constexpr int32_t kPages[][2] = {{PG_UTF8, PG_UTF8}, {PG_GBK, PG_UTF8}, {PG_UTF8, PG_GBK},
                                 {PG_GBK, PG_GB18030}, {PG_UTF8, PG_GB18030}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t sw = data[0];
    const int64_t room = data[1] % 48;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    const int32_t* pages = kPages[(sw & 0x07) % 5];

    zpi_cnvt_info cnvt{};
    cnvt.client_code = pages[0];
    cnvt.server_code = pages[1];
    cnvt.cnvt_from_svr = zpi_need_cnvt(&cnvt, ZPI_CNVT_DIR_FROM_SVR);
    zpi_zone_info zone{};
    zone.nls_chars[0] = '.';
    zone.cnvt_info = &cnvt;
    zone.client_kind = 1;
    zone.local_code = (sw & 0x08) != 0 ? PG_UTF16 : pages[0];
    zone.char_chk = (sw & 0x10) != 0 ? 1 : 0;
    zone.nul_term = (sw & 0x20) != 0 ? 0 : 1;
    const int64_t nul = zone.nul_term == 0 ? 0 : zone.local_code == PG_UTF16 ? 2 : 1;
    const zpi_dtype_info type{2, 100, 0, nullptr, 0};

    std::vector<uint8_t> buf(static_cast<size_t>(room) + ziz_fuzz::kGuard, ziz_fuzz::kFill);
    int32_t used = 0;
    int64_t written = 0, full = 0;
    const int32_t rc = zpi_dtype2ctype(&type, text.data(), static_cast<uint32_t>(text.size()),
                                       ZSQL_C_NCHAR, buf.data(), room, &zone, 1, &used, &written,
                                       &full);
    for (size_t i = static_cast<size_t>(room); i < buf.size(); ++i)
        FUZZ_CHECK(buf[i] == ziz_fuzz::kFill);
    if (rc < 0) {
        for (int64_t i = 0; i < room; ++i)
            FUZZ_CHECK(buf[static_cast<size_t>(i)] == ziz_fuzz::kFill);
    } else {
        FUZZ_CHECK(rc == 70000 || rc == 70004);
        FUZZ_CHECK(written <= full);
        FUZZ_CHECK(used >= 0 && static_cast<size_t>(used) <= text.size());
        if (room >= nul && nul != 0) {
            FUZZ_CHECK(written + nul <= room);
            for (int64_t i = 0; i < nul; ++i)
                FUZZ_CHECK(buf[static_cast<size_t>(written + i)] == 0);
        }
        if (rc == 70000)
            FUZZ_CHECK(written == full || (written == 0 && text.empty()));
    }

    /* One batch row of the same bytes, held without trailing blanks. */
    FuzzStringRow row(colstr{static_cast<uint32_t>(text.size()), 0,
                             reinterpret_cast<const uint8_t*>(text.data())});
    std::vector<uint8_t> elem(static_cast<size_t>(room) + ziz_fuzz::kGuard, ziz_fuzz::kFill);
    int64_t ind = 0, oct = 0, len = 0;
    const zpi_bind_buf bb{elem.data(), static_cast<uint64_t>(room), &ind, &oct, &len};
    FuzzRowErr re;
    const int32_t brc = zpi_dtype2ctype_ex(&type, &row.col, 0, 1, ZSQL_C_NCHAR, &zone, nullptr,
                                           nullptr, &bb, &re.err);
    for (size_t i = static_cast<size_t>(room); i < elem.size(); ++i)
        FUZZ_CHECK(elem[i] == ziz_fuzz::kFill);
    if (room > 0 && brc == 70000) {
        const int32_t row_code = re.flag == 1 ? -1 : re.status == 6 ? 70004 : 70000;
        FUZZ_CHECK((rc < 0) == (row_code < 0));
        if (rc >= 0) {
            FUZZ_CHECK(row_code == rc);
            FUZZ_CHECK(std::memcmp(elem.data(), buf.data(), static_cast<size_t>(room)) == 0);
            FUZZ_CHECK(len == written);
        }
    }
    return 0;
}
