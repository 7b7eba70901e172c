/* Received zqnetsvr.ini blocks merged into a configured record: a refused
   block changes nothing (the record packs as before), an accepted one
   packs to the length it announces, and merging it a second time is no
   change. */
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_memfd.h"
#include "instcfg/netsvr_cfg.h"

namespace {

const char kConfig[] = "[NETCFG]\nNETSVR_ID = 0\nNETSVR_NAME = cfg\nNETSVR_ADDR = 10.0.0.1:5000\n"
                       "[NETSVR]\nNETSVR_ID = 1\nNETSVR_NAME = svr_a\nNETSVR_ADDR = 10.0.0.2:5100\n"
                       "[NETSVR]\nNETSVR_ID = 2\nNETSVR_NAME = svr_b\nNETSVR_ADDR = 10.0.0.3:5200\n"
                       "[NETUSR]\nNETSVR_ID = 1\nNETUSR_ID = 10\nNETUSR_NAME = usr_a1\nNETUSR_ADDR = 10.0.1.1:6000\n"
                       "[NETUSR]\nNETSVR_ID = 2\nNETUSR_ID = 20\nNETUSR_NAME = usr_b1\n";

std::vector<uint8_t> pack()
{
    std::vector<uint8_t> out(netsvr_cfg_sys_len_calc_low());
    uint32_t offset = 0;
    netsvr_cfg_sys_pack(out.data(), static_cast<uint32_t>(out.size()), &offset);
    FUZZ_CHECK(offset == out.size());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    {
        const FuzzMemFile file("zqnetsvr.ini", kConfig);
        FUZZ_CHECK(file.ok() && netsvr_cfg_sys_init(nullptr, "SVR_B", file.path()) == 0);
    }
    const std::vector<uint8_t> before = pack();
    // The decoder must not look past the length it is given.
    std::vector<uint8_t> block(data, data + size);
    int32_t changed = -1;
    const int32_t rc = netsvr_cfg_sys_unpack(nullptr, nullptr, block.data(), static_cast<uint32_t>(size), &changed);
    FUZZ_CHECK(rc == 0 || rc == -6006 || rc == -803 || rc == -503);
    FUZZ_CHECK(changed == 0 || changed == 1);
    if (rc == -6006) {
        FUZZ_CHECK(changed == 0);
        FUZZ_CHECK(pack() == before);
    } else if (rc == 0) {
        pack();
        FUZZ_CHECK(netsvr_cfg_sys_unpack(nullptr, nullptr, block.data(), static_cast<uint32_t>(size), &changed) == 0);
        FUZZ_CHECK(changed == 0);
    }
    netsvr_cfg_sys_destroy(nullptr);
    return 0;
}
