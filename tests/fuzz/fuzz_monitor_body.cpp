/* A monitor's configuration as a watcher's message carries it, from
   arbitrary bytes of any length: a refused text leaves no group and no
   instance, an accepted one stays within the bounds of the file. */
#include <cstring>
#include <string>

#include "cluster/mon_cfg.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dwmon_cfg_sys sys;
    const int32_t rc =
        dwmon_cfg_sys_init_by_msg(nullptr, &sys, reinterpret_cast<const char*>(data), static_cast<uint32_t>(size));
    if (rc < 0) {
        FUZZ_CHECK(sys.n_grp == 0 && sys.grp_first == nullptr && sys.n_inst == 0 && sys.inst_first == nullptr);
        return 0;
    }
    FUZZ_CHECK(rc == 0 && sys.n_grp >= 1 && sys.n_grp <= MON_GROUP_MAX && sys.n_inst >= 1);
    // No path reaches the record from a message.
    FUZZ_CHECK(sys.log_path[0] == '\0' && sys.wallet_location[0] == '\0');
    for (const dwmon_cfg_grp* g = sys.grp_first; g != nullptr; g = g->next) {
        FUZZ_CHECK(g->n_line >= 1 && g->n_line <= MON_DW_IP_LINES);
        for (uint32_t l = 0; l < g->n_line; l++)
            FUZZ_CHECK(g->lines[l].n_addr >= 1 && g->lines[l].n_addr <= DWMON_DW_IP_ADDRS);
    }
    for (const dwmon_cfg_inst* i = sys.inst_first; i != nullptr; i = i->next)
        FUZZ_CHECK(strlen(i->host) <= MON_HOST_MAX);
    dwmon_cfg_sys_destroy(&sys);
    return 0;
}
