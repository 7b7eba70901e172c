/* LOB value images on arbitrary bytes. The first byte chooses the reader
   (in row or out of row), whether the row reference is read and the
   protocol (old 8-byte row ids at 8, 12 bytes from 9); the rest is the
   image in a block of exactly its size. An in-row head that is accepted
   lies within the image with its value behind it; an out-of-row image is
   accepted only when it holds every field of its kind; a refused image
   leaves the record as it was; a locator is never filled from a refused
   or in-row image; the prefetch reference of an out-of-row image takes
   the same ids and length as the full reader, and only where it does. */
#include <cstring>
#include <vector>

#include "client/zpi_con.h"
#include "client/zpi_stmt.h"
#include "fuzz_check.h"
#include "statement/zpi_lob_fetch.h"
#include "statement/zpi_lob_lctr.h"

namespace {

struct LobImageWorld {
    zpi_con con{};
    zpi_lob_locator loc{};
    LobImageWorld()
    {
        con.cnvt_info.lang_id = 2;
        con.cnvt_info.client_code = 1;
        con.cnvt_info.server_code = 1;
        con.sess_info.ep_bits = 10;
        con.sess_info.row_bits = 36;
        con.sess_info.max_hp_no = 1024;
        con.sess_info.max_ep_no = 1024;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 70000)
        return 0;
    static LobImageWorld* w = new LobImageWorld();
    const uint8_t choice = data[0];
    const int32_t with_rowid = (choice >> 1) & 1;
    w->con.sess_info.svr_version = (choice & 4) != 0 ? 8 : 21;
    const std::vector<uint8_t> image(data + 1, data + size);
    const auto len = static_cast<uint32_t>(image.size());
    const uint8_t* at = image.empty() ? nullptr : image.data();
    zpi_lob_info info;
    zpi_init_lob_info(&info);
    zpi_lob_info before;
    std::memcpy(&before, &info, sizeof info);
    const uint32_t ref_end = w->con.sess_info.svr_version <= 8 ? 35 : 39;
    if ((choice & 1) == 0) {
        const int32_t head = zpi_read_inrow_lob_info(&w->con, &info, at, len, with_rowid);
        if (head < 0) {
            FUZZ_CHECK(head == -70101);
            FUZZ_CHECK(std::memcmp(&before, &info, sizeof info) == 0);
        } else {
            FUZZ_CHECK(static_cast<uint32_t>(head) == (with_rowid != 0 ? ref_end + 8 : 13u));
            FUZZ_CHECK(info.length >= 0 && static_cast<uint64_t>(head) + static_cast<uint64_t>(info.length) <= len);
            FUZZ_CHECK(info.storage == 1 && info.described == 1);
        }
        return 0;
    }
    const int32_t rc = zpi_read_outrow_lob_info(&w->con, &info, at, len, with_rowid);
    if (rc != 0) {
        FUZZ_CHECK(rc == -70101);
        FUZZ_CHECK(std::memcmp(&before, &info, sizeof info) == 0);
    } else {
        const uint32_t need = image[0] == 2 ? (with_rowid != 0 ? ref_end : 21u) : ref_end + 8;
        FUZZ_CHECK(len >= need);
        FUZZ_CHECK(info.storage == image[0] && info.described == 1);
    }
    zpi_lob_ref ref{};
    const int32_t got_ref = zpi_get_simple_outrow_lob_info(&w->con, at, len, with_rowid, &ref);
    FUZZ_CHECK(got_ref == 0 || got_ref == -70101);
    FUZZ_CHECK((got_ref == 0) == (rc == 0));
    if (got_ref == 0) {
        FUZZ_CHECK(ref.lob_id == info.lob_id && ref.length == info.length);
        FUZZ_CHECK(ref.head_addr_file == info.head_addr_file && ref.head_addr_page_hi == info.head_addr_page_hi &&
                   ref.head_addr_page == info.head_addr_page);
        if (with_rowid != 0)
            FUZZ_CHECK(ref.table_id == info.table_id && ref.column_id == info.column_id);
    }
    /* The locator's own fill reads the row reference always. */
    zpi_init_lob(&w->con, &w->loc);
    const int32_t filled = zpi_fill_loblctr(&w->loc, at, len);
    FUZZ_CHECK(filled == 0 || filled == -1);
    FUZZ_CHECK((filled == 0) == (w->loc.filled == 1));
    if (filled == 0)
        FUZZ_CHECK(image[0] != 1 && len >= (image[0] == 2 ? ref_end : ref_end + 8));
    zpi_deinit_diag(&w->loc.diag);
    return 0;
}
