/* Look-ups of the configuration service in the cluster registry. The node
   is known by its site number in zqzcr.ini, never by its instance name. */
#include "cluster/zcr_lookup.h"

#include <cstring>

#include "base/event_log.h"
#include "cluster/zcr_area.h"
#include "cluster/zcr_copy.h"
#include "cluster/zqzcr_ini.h"
#include "common/err_catalog.h"

namespace {

// Both outputs are optional, and r comes back unchanged so that a caller can report a failure and
// return it in one statement.
int32_t report(int32_t r, char* message, int32_t* code)
{
    int32_t length = 0;
    if (message != nullptr)
        zqerr_get_err_desc(r, &length, message, 0);
    if (code != nullptr)
        *code = r;
    return r;
}

}  // namespace

extern "C" {

// A registry without a storage group is a normal answer: 0 is returned with *asm_configured 0, an
// empty host and port -1. If the endpoint cannot be read, *asm_configured is already 1 while host
// and port keep those defaults, so the return value has to be checked first.
int32_t cfg_get_asm_host_from_zcr(void* ctx, const char* instance_name, uint16_t endpoint_index,
                                  int32_t* asm_configured, char* host, int16_t* port, char* message, int32_t* code)
{
    (void)ctx;
    *asm_configured = 0;
    if (host != nullptr)
        host[0] = '\0';
    if (port != nullptr)
        *port = -1;
    if (zcr3_dll_get_n_group(ZCR_GRP_TYPE_ASM) == 0) {
        elog_report_ex(ELOG_WARNING, "cfg_get_asm_host_from_crs(%d,%s): \n [ASM does not configured]\n",
                       (int)endpoint_index, instance_name != nullptr ? instance_name : "");
        return 0;
    }
    *asm_configured = 1;
    zcr_ep_info ep{};
    const int32_t r = zcr3_dll_get_ep_info_by_type(ZCR_GRP_TYPE_ASM, endpoint_index, &ep);
    if (r != 0)
        return report(r, message, code);
    if (host != nullptr)
        strcpy(host, ep.host);
    // A port set in this node's own ini wins over the registry's: with asm_port 0 and lsnr_port
    // 7000 the caller gets 7000, with asm_port 7100 it gets 7100.
    const uint16_t own = zqzcr_cfg_sys_get()->asm_port;
    if (port != nullptr)
        *port = (int16_t)(own != 0 ? own : ep.lsnr_port);
    return 0;
}

// Without a registry path the node counts as a database of one endpoint at position 0, and 0 is
// returned. Those defaults also stay in place when a look-up fails. Otherwise ep_map turns the
// site number into the position in the group, and a site number beyond the map gives 0xFF.
int32_t cfg_get_db_from_zcr_by_instname(const char* instance_name, int16_t* endpoint_count, int16_t* position,
                                        char* message, int32_t* code)
{
    (void)instance_name;
    *endpoint_count = 1;
    *position = 0;
    const zqzcr_cfg_sys* node = zqzcr_cfg_sys_get();
    if (node->zcr_path[0] == '\0')
        return 0;
    const uint16_t g = zcr3_dll_find_group_seqno(ZCR_GRP_TYPE_DB, node->seqno);
    if (g == 0xFFFF)
        return report(ZCR_E_NO_EP, message, code);
    zcr_grp_info rec{};
    const int32_t r = zcr3_dll_get_grp_info(g, &rec);
    if (r != 0)
        return report(r, message, code);
    *endpoint_count = rec.n_ep;
    *position = node->seqno < ZCR_MAX_EPS ? rec.ep_map[node->seqno] : 0xFF;
    return 0;
}

}  // extern "C"
