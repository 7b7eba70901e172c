/* zqmpp.ctl images read by a tool (no validation): the counts stay in
   their limits and every name is terminated; an accepted file is written
   again from the record, that image must read back and give the same
   bytes, with the header's check byte and length as the layout says. */
#include <cstring>
#include <string>

#include "base/byte_order.h"
#include "base/ini_para_no.h"
#include "fuzz_check.h"
#include "fuzz_memfd.h"
#include "instcfg/mpp_cfg.h"
#include "instcfg/mpp_cfg_low.h"
#include "params/ini_info.h"

namespace {

int32_t read_ctl(const std::string& bytes, uint16_t mode)
{
    const FuzzMemFile file("zqmpp.ctl", bytes);
    if (!file.ok())
        return 1;
    return mpp_cfg_sys_init(file.path(), 0, mode);
}

void check_ctl_record()
{
    const mpp_cfg_sys* r = mpp_cfg_sys_get();
    FUZZ_CHECK(r->n_site <= MPP_CFG_MAX_SITES && r->n_err_site <= MPP_CFG_MAX_SITES);
    for (const mpp_cfg& s : r->sites) {
        FUZZ_CHECK(std::memchr(s.name, '\0', sizeof s.name) != nullptr);
        FUZZ_CHECK(std::memchr(s.inst_name, '\0', sizeof s.inst_name) != nullptr);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    mpp_cfg_sys_mutex_create();
    ziz_params::store_u32(zqini_alter_array_1[INI_PARA_MAX_EP_SITES].value, 1024);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 17 || size < 1)
        return 0;
    // The first byte picks a server's reading (mode 0) or a tool's (2).
    const uint16_t mode = data[0] & 1 ? 2 : 0;
    const int32_t rc = read_ctl(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), mode);
    check_ctl_record();
    FUZZ_CHECK(ziz_instcfg::mpp_lock_is_free());
    FUZZ_CHECK((rc == 0) == (mpp_cfg_has_mppctl() == 1));
    if (rc != 0)
        return 0;
    std::string image;
    if (ziz_instcfg::mpp_ctl_image(mpp_cfg_sys_get(), &image) != 0)
        return 0;
    const uint8_t* h = reinterpret_cast<const uint8_t*>(image.data());
    FUZZ_CHECK(zq_get_le16(h) == image.size() - MPP_CTL_HEADER_SIZE);
    uint8_t x = 0;
    for (int i = 0; i < 9; i++)
        x ^= h[i];
    FUZZ_CHECK(h[9] == x);
    FUZZ_CHECK(read_ctl(image, 2) == 0);
    std::string again;
    FUZZ_CHECK(ziz_instcfg::mpp_ctl_image(mpp_cfg_sys_get(), &again) == 0);
    FUZZ_CHECK(again == image);
    return 0;
}
