/* zqgrpmon.ini from arbitrary bytes: what the reading and the checks of
   the whole accept has at most 4 addresses a line, IPv4 hosts unless
   marked IPv6, instances in id order, and its written text reads back into
   a record that writes the same text again. */
#include <cstring>
#include <string>
#include <vector>

#include "cluster/mon_cfg.h"
#include "fuzz_check.h"
#include "paramfiles/other_ini_read.h"

namespace {

int32_t fuzz_gmon_read(const std::string& text)
{
    gmon_cfg_sys_destroy(&g_gmon_cfg_sys);
    memset(&g_gmon_cfg_sys, 0, sizeof g_gmon_cfg_sys);
    g_gmon_cfg_sys.dw_confirm = 1;
    g_gmon_cfg_sys.gmon_restart_interval = 60;
    g_gmon_cfg_sys.log_interval = 1;
    g_gmon_cfg_sys.log_file_size = 64;
    int32_t rc = ziz_paramfiles::read_other_image(nullptr, "zqgrpmon.ini", GMON_FILE_CODE, &g_gmon_cfg_sys,
                                                  text.c_str(), static_cast<uint32_t>(text.size()), nullptr);
    if (rc >= 0)
        rc = gmon_cfg_sys_validate(&g_gmon_cfg_sys, nullptr, 0, nullptr);
    return rc;
}

std::string fuzz_gmon_text()
{
    static std::vector<char> buffer(1 << 22);
    FUZZ_CHECK(gmon_cfg_sys_write_to_rec(buffer.data(), static_cast<uint32_t>(buffer.size())) == 0);
    return buffer.data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (fuzz_gmon_read(text) < 0) {
        gmon_cfg_sys_destroy(&g_gmon_cfg_sys);
        return 0;
    }
    const gmon_cfg_sys* s = gmon_cfg_sys_get();
    FUZZ_CHECK(s->n_grp >= 1 && s->n_grp <= MON_GROUP_MAX);
    for (const gmon_cfg_grp* g = s->grp_first; g != nullptr; g = g->next)
        for (uint32_t l = 0; l < g->n_line; l++)
            FUZZ_CHECK(g->lines[l].n_addr >= 1 && g->lines[l].n_addr <= GMON_DW_IP_ADDRS);
    if (s->inst_num > 1)
        for (const gmon_cfg_inst* i = s->inst_first; i != nullptr && i->next != nullptr; i = i->next)
            FUZZ_CHECK(i->inst_id < i->next->inst_id);
    const std::string written = fuzz_gmon_text();
    FUZZ_CHECK(fuzz_gmon_read(written) == 0);
    FUZZ_CHECK(fuzz_gmon_text() == written);
    gmon_cfg_sys_destroy(&g_gmon_cfg_sys);
    return 0;
}
