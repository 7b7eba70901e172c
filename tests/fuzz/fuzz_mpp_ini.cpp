/* zqmpp.ini images through the generic reader into the MPP record: the
   counts stay in their limits and every name is terminated; an accepted
   image is written back as the file text, which must be accepted again
   and give the same text. */
#include <cstring>
#include <string>

#include "base/ini_para_no.h"
#include "fuzz_check.h"
#include "fuzz_memfd.h"
#include "instcfg/mpp_cfg.h"
#include "instcfg/mpp_cfg_low.h"
#include "paramfiles/other_ini_read.h"
#include "params/ini_info.h"

namespace {

void clear()
{
    mpp_cfg_sys* r = mpp_cfg_sys_get();
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    mpp_cfg_sys_clear();
    for (uint16_t& o : r->order)
        o = MPP_CFG_NO_SITE;
}

int32_t read_mpp(const std::string& bytes)
{
    clear();
    const FuzzMemFile file("zqmpp.ini", bytes);
    if (!file.ok())
        return 1;
    return ini_read_other_info_for_posix(nullptr, file.path(), 3);
}

void check_mpp_record()
{
    const mpp_cfg_sys* r = mpp_cfg_sys_get();
    FUZZ_CHECK(r->n_site <= MPP_CFG_MAX_SITES);
    for (const mpp_cfg& s : r->sites) {
        FUZZ_CHECK(std::memchr(s.name, '\0', sizeof s.name) != nullptr);
        FUZZ_CHECK(std::memchr(s.inst_name, '\0', sizeof s.inst_name) != nullptr);
    }
    for (uint16_t i = r->n_site; i < MPP_CFG_MAX_SITES; i++)
        FUZZ_CHECK(r->sites[i].name[0] == '\0' && r->sites[i].ep_seqno == MPP_CFG_NO_SITE);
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
    if (size > 1 << 15)
        return 0;
    const int32_t rc = read_mpp(std::string(reinterpret_cast<const char*>(data), size));
    check_mpp_record();
    FUZZ_CHECK(ziz_instcfg::mpp_lock_is_free());
    if (rc < 0)
        return 0;
    const std::string text = ziz_instcfg::mpp_ini_text(mpp_cfg_sys_get());
    FUZZ_CHECK(read_mpp(text) >= 0);
    check_mpp_record();
    FUZZ_CHECK(ziz_instcfg::mpp_ini_text(mpp_cfg_sys_get()) == text);
    return 0;
}
