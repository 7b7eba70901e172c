/* Blocks of the cluster registry area from arbitrary bytes: a header, a
   group and an endpoint slot go through the acceptance rules and the record
   fills of both registry versions. Acceptance must equal the sum rule
   computed here (a reflected CRC-16 fed from the last byte, bit 31 set),
   position-map entries are below 16 or 0xFF and point back into the array,
   counts stay within 16 and every text ends inside its field. */
#include <cstring>
#include <vector>

#include "cluster/vtd_layout.h"
#include "cluster/zcr_area.h"
#include "fuzz_check.h"

namespace {

uint32_t strict(const uint8_t* p, uint32_t n)
{
    uint32_t c = 0;
    for (uint32_t i = n; i-- > 0;) {
        c ^= p[i];
        for (int b = 0; b < 8; ++b)
            c = (c & 1) != 0 ? (c >> 1) ^ 0xA001 : c >> 1;
    }
    return c | 0x80000000u;
}

bool accepted(const uint8_t* p, uint32_t n, uint32_t at)
{
    const uint32_t stored = vtd::get32(p, at);
    return stored == 0 || stored == strict(p, n);
}

bool ended(const char* text, size_t room) { return memchr(text, 0, room) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    std::vector<uint8_t> hdr = in.ConsumeBytes<uint8_t>(ZCR_HDR_SIZE);
    std::vector<uint8_t> grp = in.ConsumeBytes<uint8_t>(ZCR_GRP_SIZE);
    std::vector<uint8_t> ep = in.ConsumeRemainingBytes<uint8_t>();
    hdr.resize(ZCR_HDR_SIZE);
    grp.resize(ZCR_GRP_SIZE);
    ep.resize(ZCR_EP_SIZE);

    const uint16_t version = vtd::get16(hdr.data(), 4);
    FUZZ_CHECK(zcr::hdr_good(hdr.data()) == (version < 259 || vtd::get32(hdr.data(), 4092) == strict(hdr.data(), 4092)));
    zcr_hdr_info h{};
    zcr::hdr_fill(hdr.data(), &h);
    FUZZ_CHECK(ended(h.vtd_path, sizeof h.vtd_path));
    FUZZ_CHECK(version >= 260 || h.mode == 0);

    FUZZ_CHECK(zcr::block_good(grp.data(), ZCR_SUM_AT, ZCR_SUM_AT) == accepted(grp.data(), 4092, 4092));
    zcr_grp_info g{};
    zcr::grp_fill(grp.data(), 3, &g);
    FUZZ_CHECK(ended(g.name, sizeof g.name) && g.n_ep <= 16 && g.n_err_ep <= 16 && g.index == 3);
    for (uint8_t s = 0; s < 16; ++s) {
        FUZZ_CHECK(g.ep_map[s] == 0xFF || g.ep_map[s] < 16);
        if (g.ep_map[s] != 0xFF)
            FUZZ_CHECK(g.ep_map[s] < g.n_ep && g.ep_arr[g.ep_map[s]] == s);
    }
    // A group rebuilt from its record reads back the same record.
    std::vector<uint8_t> again(ZCR_GRP_SIZE);
    zcr::grp_build(&g, again.data());
    zcr_grp_info g2{};
    zcr::grp_fill(again.data(), 3, &g2);
    FUZZ_CHECK(g2.type == g.type && strcmp(g2.name, g.name) == 0 && g2.n_ep == g.n_ep &&
               memcmp(g2.ep_arr, g.ep_arr, 16) == 0 && g2.disk_err_cnt == g.disk_err_cnt);

    FUZZ_CHECK(zcr::block_good(ep.data(), zcr::kEpSumV3, ZCR_EP_SUM_AT) == accepted(ep.data(), 65532, 65532));
    FUZZ_CHECK(zcr::block_good(ep.data(), zcr::kEpSumV1, ZCR_EP_SUM_AT) == accepted(ep.data(), 4092, 65532));
    zcr_ep_info e{};
    zcr::ep_fill(ep.data(), 5, version, &e);
    FUZZ_CHECK(ended(e.name, sizeof e.name) && ended(e.host, sizeof e.host) && ended(e.vip, sizeof e.vip) &&
               ended(e.vip_netmask, sizeof e.vip_netmask) && ended(e.asm_load_path, sizeof e.asm_load_path) &&
               ended(e.bak_path, sizeof e.bak_path));
    FUZZ_CHECK(e.vip[0] != '\0' || e.vip_netmask[0] == '\0');
    FUZZ_CHECK(e.vip[0] == '\0' || e.vip_netmask[0] != '\0');
    return 0;
}
