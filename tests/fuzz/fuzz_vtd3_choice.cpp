/* The choice of a sector among one to five copies and the conversion of a
   version-3 endpoint block: the majority rule answers a good slot whose
   version enough good slots carry (or the newest good slot where the kind
   asks for it), the newest rule a good slot with the largest version and
   never one with every bit set; a converted block keeps its flags at 0 or
   1 and its texts inside their fields, and converts back to itself. */
#include <cstring>
#include <vector>

#include "cluster/vtd1_disk.h"
#include "cluster/vtd3_engine.h"
#include "cluster/vtd_layout.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const uint16_t count = in.ConsumeIntegralInRange<uint16_t>(1, 5);
    const uint8_t good = in.ConsumeIntegral<uint8_t>();
    std::vector<std::vector<uint8_t>> copies(5, std::vector<uint8_t>(VTD_SECTOR));
    const uint8_t* sectors[5] = {};
    for (uint16_t k = 0; k < count; ++k) {
        // Versions from a small set, so that copies agree often.
        const uint8_t pick = in.ConsumeIntegral<uint8_t>();
        const uint64_t version = pick == 255 ? UINT64_MAX : pick % 4;
        vtd::put64(copies[k].data(), 0, version);
        vtd::put32(copies[k].data(), VTD3_KIND_AT, (uint32_t)in.ConsumeIntegralInRange<int>(15, 18) % 18);
        vtd::put16(copies[k].data(), 16, in.ConsumeBool() ? VTD_CMD_MOD_ZCRV : 5);
        if ((good >> k & 1) != 0)
            sectors[k] = copies[k].data();
    }
    const uint16_t most = vtd::most_ver(count, sectors);
    const uint16_t max = vtd::max_ver(sectors);
    if (most != VTD3_NO_SLOT) {
        FUZZ_CHECK(most < count && sectors[most] != nullptr);
        const uint64_t v = vtd::get64(sectors[most], 0);
        int carriers = 0;
        uint64_t newest = 0;
        for (auto* s : sectors)
            if (s != nullptr) {
                carriers += vtd::get64(s, 0) == v;
                newest = std::max(newest, vtd::get64(s, 0));
            }
        FUZZ_CHECK(carriers >= count / 2 + 1 || v == newest);
    }
    if (max != VTD3_NO_SLOT) {
        FUZZ_CHECK(max < count && sectors[max] != nullptr);
        const uint64_t v = vtd::get64(sectors[max], 0);
        FUZZ_CHECK(v != UINT64_MAX);
        for (uint16_t k = 0; k < 5; ++k)
            if (sectors[k] != nullptr)
                FUZZ_CHECK(vtd::get64(sectors[k], 0) < v || (vtd::get64(sectors[k], 0) == v && k >= max));
    }
    if (vtd::first_good(sectors) == VTD3_NO_SLOT)
        FUZZ_CHECK(most == VTD3_NO_SLOT && max == VTD3_NO_SLOT);

    std::vector<uint8_t> block = in.ConsumeBytes<uint8_t>(VTD3_BLK_SIZE);
    block.resize(VTD3_BLK_SIZE);
    vtd_blk_info info{};
    vtd::blk_from_sectors(block.data(), 8, &info);
    FUZZ_CHECK(info.crash_over <= 1);
    for (uint8_t f : info.link_lost)
        FUZZ_CHECK(f <= 1);
    FUZZ_CHECK(memchr(info.name, 0, sizeof info.name) != nullptr);
    FUZZ_CHECK(memchr(info.hb_text, 0, sizeof info.hb_text) != nullptr);
    std::vector<uint8_t> again(VTD3_BLK_SIZE);
    vtd::blk_to_sectors(&info, 8, again.data());
    vtd_blk_info back{};
    vtd::blk_from_sectors(again.data(), 8, &back);
    FUZZ_CHECK(strcmp(back.name, info.name) == 0 && strcmp(back.hb_text, info.hb_text) == 0);
    FUZZ_CHECK(back.guid == info.guid && back.pid == info.pid && back.start_value == info.start_value);
    FUZZ_CHECK(memcmp(back.link_lost, info.link_lost, 16) == 0 && back.crash_over == info.crash_over);
    FUZZ_CHECK(back.master_ep == info.master_ep && back.work_sta == info.work_sta);
    FUZZ_CHECK(back.sys_status == info.sys_status && back.vtd_status == info.vtd_status);
    return 0;
}
