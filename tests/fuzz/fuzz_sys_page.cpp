/* System pages of every size through the check code and the settings
   record: the first byte picks the page size and the check form, the rest
   fills the page. A check that passes once passes again on the buffer it
   repaired; a page given its check code passes and gets its slice words
   back; the record never holds more than its fields allow. */
#include <cstring>
#include <vector>

#include "base/byte_order.h"
#include "base/ini_para_no.h"
#include "ctlfile/sys_info.h"
#include "fuzz_check.h"
#include "params/ini_default.h"
#include "params/ini_info.h"
#include "params/ini_set.h"

namespace {

constexpr uint32_t kSizes[4] = {4096, 8192, 16384, 32768};

void ready_page()
{
    static bool done = false;
    if (!done) {
        ini_mutex_create();
        ini_set_default_value_low(&global_ini_info, 0);
        done = true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    ready_page();
    const uint32_t page_size = kSizes[data[0] & 3];
    const uint32_t form = (data[0] >> 2) & 1;
    std::vector<uint8_t> page(page_size, 0);
    memcpy(page.data(), data + 1, size - 1 < page_size ? size - 1 : page_size);
    ini_set_value(INI_PARA_PAGE_CHKSUM_POLICY, form);
    ini_set_value(INI_PARA_DFS_INI, 0);

    std::vector<uint8_t> tested = page;
    if (ini_check_code(tested.data(), page_size) == 1) {
        std::vector<uint8_t> again = tested;
        FUZZ_CHECK(ini_check_code(again.data(), page_size) == 1);
        FUZZ_CHECK(again == tested);
    }

    std::vector<uint8_t> sealed = page;
    ini_set_check_code(sealed.data(), page_size);
    FUZZ_CHECK(ini_check_code(sealed.data(), page_size) == 1);
    if (form == 1 && page_size > 4096) {
        for (uint32_t s = 0; s + 1 < page_size / 4096; s++)
            FUZZ_CHECK(memcmp(&sealed[s * 4096 + 4092], &page[s * 4096 + 4092], 4) == 0);
    }

    std::vector<uint8_t> p4(4096, 0);
    memcpy(p4.data(), page.data(), page_size < 4096 ? page_size : 4096);
    ini_sysinfo2 rec;
    memset(&rec, 0, sizeof rec);
    const int32_t rc = ini_fill_sysinfo2(nullptr, &rec, p4.data());
    FUZZ_CHECK(rc == 0 || rc == SYS_CODE_BAD_INFO);
    if (rc == 0) {
        FUZZ_CHECK(rec.page_tail_size != 0);
        FUZZ_CHECK(strnlen(rec.ext_crypto_name, sizeof rec.ext_crypto_name) < sizeof rec.ext_crypto_name);
        FUZZ_CHECK(rec.page_check_id == 0 || rec.page_check == 2);
        FUZZ_CHECK(zq_get_le16(&p4[671]) == 0);  // no host gives keys here
    } else {
        FUZZ_CHECK(rec.svr_key_len == 0 && rec.db_key_len == 0 && rec.block_key_len == 0);
    }
    return 0;
}
