/* Bound hexadecimal, ROWID and BFILE text, and fetched BFILE values:
   arbitrary text into VARBINARY, BINARY and BLOB gives exactly the bytes
   that a plain digit-pair reading gives, or the code for its fault, and
   never writes past the room; ROWID text that binds reads back to the same
   18 characters, and its old packed word unpacks to the same ROWID; BFILE
   text binds exactly when it has one colon and names of allowed sizes, and
   the bound value fetched into a locator gives back those names; any
   fetched value fills a locator within its fields and reads as text up
   to its id. */
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/code_page_ids.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_handle.h"
#include "client/zpi_stmt.h"
#include "convert/cnvt_frame.h"
#include "fuzz_bound.h"
#include "fuzz_check.h"
#include "fuzz_hex_ref.h"
#include "scalar/hex_text.h"

namespace {

using ziz_fuzz::Bound;
using ziz_fuzz::kFill;
using ziz_fuzz::kGuard;

Bound bind(const std::string& text, int16_t ctype, uint32_t type, uint32_t length,
           uint32_t scale, uint64_t room, const zpi_zone_info* zone)
{
    const zpi_dtype_info info{type, length, scale, nullptr, 0};
    return ziz_fuzz::bind_guarded(text.data(), static_cast<int64_t>(text.size()), ctype, info,
                                  room, zone);
}

bool same_bytes(const uint8_t* a, const void* b, size_t n)
{
    return n == 0 || std::memcmp(a, b, n) == 0;
}

bool has_prefix(const std::string& t)
{
    return t.size() >= 2 && t[0] == '0' && (t[1] | 0x20) == 'x';
}

void check_hex(const std::string& text, const zpi_zone_info* zone, uint32_t declared,
               uint64_t room)
{
    /* BINARY and VARBINARY skip "0x" only before a digit. */
    std::vector<uint8_t> want;
    const bool good = reference_hex(text.size() > 2 && has_prefix(text) ? text.substr(2) : text,
                                    &want);
    const Bound vbin = bind(text, ZSQL_C_NCHAR, 18, declared, 0, room, zone);
    const Bound bin = bind(text, ZSQL_C_NCHAR, 17, declared, 0, room, zone);
    if (text.size() > NBIN_MAX_DIGITS) {
        FUZZ_CHECK(vbin.rc == -70005 && bin.rc == -70005);
    } else if (!good) {
        FUZZ_CHECK(vbin.rc == -70013 && bin.rc == -70013);
    } else if (want.size() > declared || declared > room) {
        FUZZ_CHECK(bin.rc == -70005);
        const bool fits = want.size() <= declared && want.size() <= room;
        FUZZ_CHECK(vbin.rc == (fits ? 70000 : -70005));
    } else {
        FUZZ_CHECK(vbin.rc == 70000 && bin.rc == 70000);
        FUZZ_CHECK(vbin.written == want.size() && bin.written == declared);
        FUZZ_CHECK(same_bytes(vbin.dst.data(), want.data(), want.size()));
        FUZZ_CHECK(same_bytes(bin.dst.data(), want.data(), want.size()));
        for (size_t i = want.size(); i < declared; ++i)
            FUZZ_CHECK(bin.dst[i] == 0);
    }
    /* A BLOB skips "0x" always, and refuses what passes its room. */
    std::vector<uint8_t> blob_want;
    const bool blob_good = reference_hex(has_prefix(text) ? text.substr(2) : text, &blob_want);
    const Bound blob = bind(text, ZSQL_C_NCHAR, 12, 0, 0, room, zone);
    if (!blob_good || blob_want.size() > room) {
        FUZZ_CHECK(blob.rc == -70013);
    } else {
        FUZZ_CHECK(blob.rc == 70000 && blob.written == blob_want.size());
        FUZZ_CHECK(same_bytes(blob.dst.data(), blob_want.data(), blob_want.size()));
    }
}

void check_rowid(const std::string& text, zpi_zone_info* zone)
{
    zone->svr_version = 9;
    const Bound now = bind(text, ZSQL_C_NCHAR, 28, 0, 0, 16, zone);
    if (text.empty()) {
        FUZZ_CHECK(now.rc == 70001);
        return;
    }
    uint8_t bin[ZQRD_BIN_LEN];
    const bool decodes = text.size() == ZQRD_TEXT_LEN &&
                         zqrd_base64_to_zqrd_bin(text.data(), ZQRD_TEXT_LEN, bin, sizeof bin) ==
                             ZQRD_BIN_LEN;
    if (!decodes) {
        FUZZ_CHECK(now.rc == -70011);
        return;
    }
    FUZZ_CHECK(now.rc == 70000 && now.written == ZQRD_BIN_LEN);
    char again[ZQRD_TEXT_LEN + 1] = {};
    zqrd_base64_from_zqrd_bin(now.dst.data(), ZQRD_BIN_LEN, again, sizeof again);
    FUZZ_CHECK(std::memcmp(again, text.data(), ZQRD_TEXT_LEN) == 0);

    zone->svr_version = 8;
    const Bound old = bind(text, ZSQL_C_NCHAR, 28, 0, 0, 16, zone);
    FUZZ_CHECK(old.rc == 70000 || old.rc == -70100);
    if (old.rc != 70000)
        return;
    FUZZ_CHECK(old.written == 8);
    uint64_t word = 0;
    std::memcpy(&word, old.dst.data(), sizeof word);
    uint8_t back[ZQRD_BIN_LEN];
    zqrd_bin_from_old_rowid(zone->rowid_epno_bits, zone->rowid_real_bits,
                            static_cast<uint32_t>(zone->rowid_max_hpno), zone->rowid_max_epno,
                            word, back);
    FUZZ_CHECK(std::memcmp(back, now.dst.data(), ZQRD_BIN_LEN) == 0);
}

void check_bfile(const std::string& text, const zpi_zone_info* zone)
{
    const Bound b = bind(text, ZSQL_C_NCHAR, 2, 512, 6, 600, zone);
    size_t len = text.size();
    while (len > 0 && text[len - 1] == ' ')
        --len;
    const std::string kept = text.substr(0, len);
    const size_t colon = kept.find(':');
    const bool one_colon =
        colon != std::string::npos && kept.find(':', colon + 1) == std::string::npos;
    const size_t dir = colon;
    const size_t file = one_colon ? kept.size() - colon - 1 : 0;
    if (text.size() > 512 || !one_colon || dir > 128 || file > 256) {
        FUZZ_CHECK(b.rc == -70011);
        return;
    }
    if (dir == 0 || file == 0) {
        FUZZ_CHECK(b.rc == 70001);
        return;
    }
    FUZZ_CHECK(b.rc == 70000 && b.written == len);
    FUZZ_CHECK(same_bytes(b.dst.data(), kept.data(), len));

    /* Fetched back into a locator: the same names, no id. Names end at
       their first NUL there. */
    if (std::memchr(kept.data(), '\0', kept.size()) != nullptr)
        return;
    zpi_bfile_locator loc;
    zpi_init_bfile(nullptr, &loc);
    zpi_bfile_locator* slot = &loc;
    const zpi_dtype_info info{2, 512, 6, nullptr, 0};
    int32_t used = 0;
    int64_t written = 0, full = 0;
    FUZZ_CHECK(zpi_dtype2ctype(&info, b.dst.data(), static_cast<uint32_t>(b.written),
                               ZSQL_C_BFILE, &slot, sizeof slot, zone, 0, &used, &written,
                               &full) == 70000);
    FUZZ_CHECK(std::string(loc.dir_name) == kept.substr(0, dir));
    FUZZ_CHECK(std::string(loc.file_name) == kept.substr(colon + 1));
    FUZZ_CHECK(loc.bfile_id == 0);
    zpi_deinit_diag(&loc.diag);
    hhead_bzero(&loc);
}

/* Any fetched value into a locator: names NUL-terminated within their
   fields, and an id only from ten digits or blanks after a second colon. */
void check_fetch(const std::string& value, const zpi_zone_info* zone)
{
    zpi_bfile_locator loc;
    zpi_init_bfile(nullptr, &loc);
    zpi_bfile_locator* slot = &loc;
    const zpi_dtype_info info{2, 512, 6, nullptr, 0};
    int32_t used = 0;
    int64_t written = 0, full = 0;
    FUZZ_CHECK(zpi_dtype2ctype(&info, value.data(), static_cast<uint32_t>(value.size()),
                               ZSQL_C_BFILE, &slot, sizeof slot, zone, 0, &used, &written,
                               &full) == 70000);
    FUZZ_CHECK(std::memchr(loc.dir_name, '\0', sizeof loc.dir_name) != nullptr);
    FUZZ_CHECK(std::memchr(loc.file_name, '\0', sizeof loc.file_name) != nullptr);
    FUZZ_CHECK(used == static_cast<int32_t>(value.size()) && written == 8 && full == 8);
    if (loc.bfile_id != 0)
        FUZZ_CHECK(value.size() >= 11 && value[value.size() - 11] == ':');
    zpi_deinit_diag(&loc.diag);
    hhead_bzero(&loc);

    /* As text: the value up to a second colon (for values of ten bytes or
       more), copied as it stands between equal code pages. */
    size_t keep = value.size();
    const size_t first = value.find(':');
    if (value.size() >= 10 && first != std::string::npos) {
        const size_t second = value.find(':', first + 1);
        if (second != std::string::npos)
            keep = second;
    }
    std::vector<char> text(keep + 1 + kGuard, static_cast<char>(kFill));
    const int32_t rc = zpi_dtype2ctype(&info, value.data(), static_cast<uint32_t>(value.size()),
                                       ZSQL_C_NCHAR, text.data(), static_cast<int64_t>(keep + 1),
                                       zone, 0, &used, &written, &full);
    FUZZ_CHECK(rc == 70000);
    FUZZ_CHECK(written == static_cast<int64_t>(keep) && full == static_cast<int64_t>(keep));
    FUZZ_CHECK(same_bytes(reinterpret_cast<const uint8_t*>(text.data()), value.data(), keep));
    FUZZ_CHECK(text[keep] == '\0' && text[keep + 1] == static_cast<char>(kFill));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t pick = data[0];
    const uint8_t shape = data[1];
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    zpi_cnvt_info cnvt{};
    cnvt.client_code = PG_UTF8;
    cnvt.server_code = PG_UTF8;
    zpi_zone_info zone{};
    zone.cnvt_info = &cnvt;
    zone.local_code = PG_UTF8;
    zone.nul_term = 1;
    zone.owner_id = -1;
    /* A single server's layout, or a cluster's of four nodes. */
    const bool cluster = (pick & 0x01) != 0;
    zone.rowid_max_hpno = cluster ? (1 << 18) - 1 : 0xFFFE;
    zone.rowid_max_epno = cluster ? 3 : 0;
    zone.rowid_epno_bits = cluster ? 2 : 0;
    zone.rowid_real_bits = cluster ? 44 : 48;

    check_hex(text, &zone, shape & 0x0F, (shape >> 4) * 2);
    check_rowid(text, &zone);
    check_bfile(text, &zone);
    check_fetch(text, &zone);
    return 0;
}
