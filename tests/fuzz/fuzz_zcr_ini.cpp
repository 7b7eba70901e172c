/* The two registry configuration texts from arbitrary bytes. The first
   byte chooses: zqzcr_cfg.ini fills its record, whose counts, arrays and
   texts must stay in their fields, and whose validation must answer 0 or 1;
   zqzcr.ini fills the node settings, and every record the file's reading
   accepts is written as text and must read back into the same record. */
#include <cstring>
#include <string>

#include "cluster/zcr_cfg.h"
#include "cluster/zqzcr_ini.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (strlen(text.c_str()) != text.size())
        return 0;
    if ((data[0] & 1) == 0) {
        zcr::cfg_read_text(text.c_str(), nullptr);
        const zcr_cfg_sys* cfg = zcr_cfg_sys_get();
        FUZZ_CHECK(cfg->n_grp_obj <= ZCR_CFG_MAX_GROUPS);
        for (uint32_t g = 0; g < cfg->n_grp_obj; ++g) {
            const zcr_obj* grp = cfg->grps[g];
            FUZZ_CHECK(grp->number == g + 1 && memchr(grp->name, 0, sizeof grp->name) != nullptr);
            FUZZ_CHECK(grp->n_ep_obj <= 16);
            for (uint32_t e = 0; e < grp->n_ep_obj; ++e)
                FUZZ_CHECK(grp->eps[e]->grp == grp && grp->eps[e]->number == e);
        }
        const int32_t v = zcr_cfg_sys_validate(0, (data[0] & 2) != 0 ? 12289 : 0, nullptr);
        FUZZ_CHECK(v == 0 || v == 1);
        zcr_cfg_sys_destroy();
        return 0;
    }
    zqzcr_cfg_sys_destroy();
    zcr::zqzcr_defaults(zqzcr_cfg_sys_get());
    // Only what the reading of the file accepts: both required keys set.
    if (zcr::zqzcr_read_text(text.c_str(), nullptr) != 0 || zqzcr_cfg_sys_get()->zcr_path[0] == '\0' ||
        zqzcr_cfg_sys_get()->seqno > 15 || zqzcr_check_startup_arg() != 0)
        return 0;
    static char written[ZQZCR_REC_SIZE];
    FUZZ_CHECK(zqzcr_cfg_sys_write_to_rec(written) == 0);
    const zqzcr_cfg_sys first = *zqzcr_cfg_sys_get();
    zcr::zqzcr_defaults(zqzcr_cfg_sys_get());
    FUZZ_CHECK(zcr::zqzcr_read_text(written, nullptr) == 0);
    const zqzcr_cfg_sys* again = zqzcr_cfg_sys_get();
    FUZZ_CHECK(strcmp(again->zcr_path, first.zcr_path) == 0 && again->seqno == first.seqno);
    FUZZ_CHECK(again->db_restart_itvl == first.db_restart_itvl && again->auto_open_check == first.auto_open_check);
    FUZZ_CHECK(strcmp(again->db_startup_cmd, first.db_startup_cmd) == 0);
    zqzcr_cfg_sys_destroy();
    return 0;
}
