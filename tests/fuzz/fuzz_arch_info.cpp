/* A peer's archive-info entries checked against this node's folders (one
   LOCAL and one REMOTE destination): the answer is one of the decoder's
   codes, no byte past the given length is read (the entries sit at the
   end of their own allocation), nothing is kept (the leak check at exit),
   and the same entries answer the same twice. */
#include <cstring>
#include <vector>

#include "base/ini_para_no.h"
#include "fuzz_check.h"
#include "instcfg/arch_cfg.h"
#include "os/mem_obj.h"
#include "params/ini_info.h"

namespace {

bool listed_code(int32_t rc)
{
    for (int32_t code : {0, -503, -974, -1521, -6006})
        if (rc == code)
            return true;
    return false;
}

void own_folders()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    arch_cfg_sys_init_env();
    arch_cfg* a = nullptr;
    arch_cfg_create(nullptr, "L", &a);
    arch_cfg_add_value(nullptr, nullptr, a, "ARCH_TYPE", "LOCAL");
    arch_cfg_add_value(nullptr, nullptr, a, "ARCH_DEST", "/x");
    arch_cfg_create(nullptr, "R", &a);
    arch_cfg_add_value(nullptr, nullptr, a, "ARCH_TYPE", "REMOTE");
    arch_cfg_add_value(nullptr, nullptr, a, "ARCH_DEST", "ZQ_B");
    arch_cfg_add_value(nullptr, nullptr, a, "ARCH_INCOMING_PATH", "/y");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3 || size > 1 << 14)
        return 0;
    own_folders();
    FUZZ_CHECK(arch_cfg_get_local_cnt() == 1 && arch_cfg_get_remote_cnt() == 1);
    const int32_t with_inst = data[0] & 1;
    const uint8_t peer_node = data[1];
    ziz_params::store_u32(zqini_alter_array_1[INI_PARA_ZSC_NODE].value, data[0] >> 1 & 3);
    const std::vector<uint8_t> entries(data + 2, data + size);
    mem_ctx mem{};
    const int32_t rc = arch_cfg_info_decode_and_check(&mem, entries.data(), static_cast<uint32_t>(entries.size()),
                                                      peer_node, with_inst);
    FUZZ_CHECK(listed_code(rc));
    FUZZ_CHECK(arch_cfg_info_decode_and_check(&mem, entries.data(), static_cast<uint32_t>(entries.size()), peer_node,
                                              with_inst) == rc);
    return 0;
}
