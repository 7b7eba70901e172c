/* A fetched BFILE value on arbitrary bytes: the text "dir:file:<id>" the
   server sends is split into a locator, whose names are then handed out
   through buffers of every size. The names stay terminated within their
   fields; a text of the documented form gives back exactly its parts;
   the names handed out are prefixes of the stored ones, terminated within
   the buffer, with the full lengths reported and the cut said by 1. */
#include <cstring>
#include <string>
#include <string_view>

#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_stmt.h"
#include "client/zpi_zone_info.h"
#include "client_ext/zpi_bfile.h"
#include "convert/cnvt_frame.h"
#include "fuzz_check.h"

namespace {

struct BfileWorld {
    zpi_con con{};
    zpi_bfile_locator loc{};
    BfileWorld()
    {
        con.cnvt_info.lang_id = 2;
        con.cnvt_info.client_code = 1;
        con.cnvt_info.server_code = 1;
        zpi_init_bfile(&con, &loc);
    }
};

/* The parts of a text of the documented form: true when it has that form. */
bool model_split(std::string_view s, std::string* dir, std::string* file, uint32_t* id)
{
    const size_t a = s.find(':');
    if (a == std::string_view::npos || a > 128)
        return false;
    const std::string_view rest = s.substr(a + 1);
    const size_t b = rest.find(':');
    if (b == std::string_view::npos || b > 256 || rest.size() - b - 1 != 10)
        return false;
    uint64_t v = 0;
    for (char c : rest.substr(b + 1)) {
        if (c == ' ')
            continue;
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > UINT32_MAX || std::memchr(s.data(), '\0', s.size()) != nullptr)
        return false;
    *dir = std::string(s.substr(0, a));
    *file = std::string(rest.substr(0, b));
    *id = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static BfileWorld* w = new BfileWorld();
    const uint32_t dir_room = data[0] % 140;
    const uint32_t file_room = data[1] * 2u % 270;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    zpi_bfile_locator* loc = &w->loc;
    loc->bfile_id = 0;
    std::memset(loc->dir_name, 0x5A, sizeof loc->dir_name);
    std::memset(loc->file_name, 0x5A, sizeof loc->file_name);
    zpi_zone_info zone{};
    void* handle = loc;
    int32_t used = 0;
    int64_t written = 0;
    int64_t full = 0;
    const int32_t rc = zpi_dbfile2cbfile(text.data(), static_cast<uint32_t>(text.size()), nullptr, &handle,
                                         sizeof handle, &zone, &used, &written, &full);
    FUZZ_CHECK(rc == ZPI_CNVT_OK);
    FUZZ_CHECK(std::memchr(loc->dir_name, '\0', sizeof loc->dir_name) != nullptr);
    FUZZ_CHECK(std::memchr(loc->file_name, '\0', sizeof loc->file_name) != nullptr);

    std::string dir, file;
    uint32_t id = 0;
    if (model_split(text, &dir, &file, &id)) {
        FUZZ_CHECK(dir == loc->dir_name);
        FUZZ_CHECK(file == loc->file_name);
        FUZZ_CHECK(static_cast<uint32_t>(loc->bfile_id) == id);
    }

    uzbyte dbuf[140];
    uzbyte fbuf[270];
    std::memset(dbuf, 0xC3, sizeof dbuf);
    std::memset(fbuf, 0xC3, sizeof fbuf);
    uzint4 dlen = 0;
    uzint4 flen = 0;
    const zreturn got = zpi_bfile_get_name_inner(loc, dir_room > 0 ? dbuf : nullptr, dir_room, &dlen,
                                                 file_room > 0 ? fbuf : nullptr, file_room, &flen);
    const size_t stored_dir = std::strlen(loc->dir_name);
    const size_t stored_file = std::strlen(loc->file_name);
    FUZZ_CHECK(dlen == stored_dir && flen == stored_file);
    const bool cut = dir_room <= stored_dir || file_room <= stored_file;
    FUZZ_CHECK(got == (cut ? ZSQL_SUCCESS_WITH_INFO : ZSQL_SUCCESS));
    if (dir_room > 0) {
        const size_t n = std::strlen(reinterpret_cast<char*>(dbuf));
        FUZZ_CHECK(n < dir_room && std::memcmp(dbuf, loc->dir_name, n) == 0);
        for (uint32_t i = dir_room; i < sizeof dbuf; i++)
            FUZZ_CHECK(dbuf[i] == 0xC3);
    }
    if (file_room > 0) {
        const size_t n = std::strlen(reinterpret_cast<char*>(fbuf));
        FUZZ_CHECK(n < file_room && std::memcmp(fbuf, loc->file_name, n) == 0);
        for (uint32_t i = file_room; i < sizeof fbuf; i++)
            FUZZ_CHECK(fbuf[i] == 0xC3);
    }
    zpi_diag_clear(&loc->diag);
    return 0;
}
