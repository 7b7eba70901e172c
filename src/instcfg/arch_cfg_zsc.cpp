/* The check that every other node of this instance's ZSC database group has a
   REMOTE archive destination in this instance's archive record. */
#include <stdio.h>
#include <string.h>

#include "base/ini_para_no.h"
#include "cluster/zcr_copy.h"
#include "common/err_catalog.h"
#include "instcfg/arch_cfg.h"
#include "params/ini_info.h"

namespace {

constexpr uint16_t kDbGroupType = 4;
constexpr int32_t kRemoteMissing = -8219;
constexpr int kMaxEndpoints = 16;

// The catalogue text of code in the given language, with one argument when
// the code takes one.
int32_t answer(int32_t code, int32_t lang, int32_t* length, char* text, const char* arg)
{
    if (code == 0 || text == nullptr)
        return code;
    if (arg != nullptr)
        zqerr_get_err_desc_with_langage(code, lang, length, text, 1, arg);
    else
        zqerr_get_err_desc_with_langage(code, lang, length, text, 0);
    return code;
}

// Every endpoint of the list other than this node's has a REMOTE
// destination of its instance; the first that has none names itself.
int32_t check_list(uint8_t count, const uint8_t* list, uint16_t self, char* missing, size_t missing_size)
{
    for (uint8_t i = 0; i < count && i < kMaxEndpoints; ++i) {
        const uint8_t seqno = zcr3_dll_get_ep_seqno_by_zcr_seqno(i, list);
        if (seqno == self)
            continue;
        zcr_ep_info ep{};
        const int32_t r = zcr3_dll_get_ep_info_by_type(kDbGroupType, seqno, &ep);
        if (r != 0)
            return r;
        if (arch_cfg_find_remote_by_inst_name(ep.name) == nullptr) {
            snprintf(missing, missing_size, "%u", (unsigned)seqno);
            return kRemoteMissing;
        }
    }
    return 0;
}

}  // namespace

extern "C" int32_t arch_cfg_remote_all_other_ep_check(void* ctx, int32_t lang, int32_t* length, char* text)
{
    if (ini_get_value2(ctx, INI_PARA_ZSC_NODE) <= 1 || ini_get_value2(ctx, INI_PARA_DFS_INI) == 1)
        return 0;
    uint16_t slot = 0;
    uint16_t self = 0;
    int32_t group = -1;
    int32_t r = zcr3_dll_get_group_seq_by_type(kDbGroupType, ini_get_str_value(ctx, INI_PARA_INSTANCE_NAME), &slot,
                                               &self, &group);
    if (r != 0)
        return answer(r, lang, length, text, nullptr);
    uint8_t n_ok = 0;
    uint8_t ok[kMaxEndpoints] = {};
    uint8_t map[kMaxEndpoints] = {};
    r = zcr3_dll_group_get_ok_ep_arr((uint16_t)group, &n_ok, ok, map);
    if (r != 0)
        return answer(r, lang, length, text, nullptr);
    uint8_t n_err = 0;
    uint8_t err[kMaxEndpoints] = {};
    r = zcr3_dll_group_get_err_ep_arr((uint16_t)group, &n_err, err, map);
    if (r != 0)
        return answer(r, lang, length, text, nullptr);
    char missing[8] = "";
    r = check_list(n_ok, ok, self, missing, sizeof missing);
    if (r == 0)
        r = check_list(n_err, err, self, missing, sizeof missing);
    return answer(r, lang, length, text, r == kRemoteMissing ? missing : nullptr);
}
