/* zqwatcher.ini from arbitrary bytes: every group the reading and the
   plain check accept keeps its name and counts in bounds, and the file the
   online change would write reads back into the same groups. */
#include <cstring>
#include <string>

#include "cluster/dw2_cfg.h"
#include "fuzz_check.h"
#include "paramfiles/other_ini_read.h"

namespace {

int32_t fuzz_dw2_read(const std::string& text)
{
    dw2_cfg_sys_destroy();
    int32_t rc = ziz_paramfiles::read_other_image(nullptr, "zqwatcher.ini", DW2_FILE_CODE, nullptr, text.c_str(),
                                                  static_cast<uint32_t>(text.size()), nullptr);
    if (rc >= 0)
        rc = dw2_cfg_sys_validate(nullptr, 0);
    return rc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (fuzz_dw2_read(text) < 0) {
        dw2_cfg_sys_destroy();
        return 0;
    }
    const dw2_cfg_sys_t* sys = dw2_cfg_sys_get();
    FUZZ_CHECK(sys->group_count >= 1 && sys->group_count <= DW2_GROUP_MAX);
    for (const dw2_group_cfg* g = sys->first; g != nullptr; g = g->next) {
        const size_t len = strlen(g->name);
        FUZZ_CHECK(len >= 1 && len <= DW2_GROUP_NAME_MAX);
        FUZZ_CHECK(g->inst_error_time >= 3 && g->inst_error_time <= 1800);
        FUZZ_CHECK(g->dw_error_time >= 3 && g->dw_error_time <= 1800);
        FUZZ_CHECK(g->inst_recover_time >= 3 && g->inst_recover_time <= 86400);
        FUZZ_CHECK(strlen(g->inst_startup_cmd) <= DW2_VALUE_MAX && strlen(g->inst_ini) <= DW2_VALUE_MAX);
    }
    const std::string written = ziz_cluster::dw2_file_text();
    FUZZ_CHECK(fuzz_dw2_read(written) == 0);
    FUZZ_CHECK(ziz_cluster::dw2_file_text() == written);
    dw2_cfg_sys_destroy();
    return 0;
}
