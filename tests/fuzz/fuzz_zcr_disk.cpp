/* A version-1 registry disk changed by (place, offset, bytes) pieces of the
   input, each block resealed or not, through the opening, the readers and
   the group writer. A sound disk of two groups and their endpoint slots is
   laid first. Every answer is one of the tables' codes and the message
   fits its room; a refused disk leaves the registry closed; an opened one
   gives records whose counts, maps and texts stay in bounds and whose
   reads agree with the blocks' sums; a group that reads is written back as
   the same record, a second write gives the same bytes, and nothing else
   of the header and the group blocks changes. */
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "base/sys_calls.h"
#include "cluster/vtd_layout.h"
#include "cluster/zcr_area.h"
#include "cluster/zcr_disk.h"
#include "fuzz_check.h"
#include "fuzz_temp_file.h"

namespace {

constexpr uint64_t kAreaAt = 8 * VTD_MIB;
constexpr uint64_t kFileSize = ZCR_IMAGE_SIZE + VTD_MIB;
constexpr uint16_t kGroups = 2;
/* The part of the area whose bytes are compared around the group writes:
   the header and the first 16 group blocks. */
constexpr uint32_t kWatched = ZCR_HDR_SIZE + 16 * ZCR_GRP_SIZE;

/* A folder of its own: no other disk lies beside the file. Each input
   lays a 13 MiB image, in memory where the machine allows. */
std::string zcrd_path() { return fuzz_temp::dir("fuzz_zcr_disk") + "/zcr.asm"; }

int zcrd_no_sleep(const struct timespec*, struct timespec*) { return 0; }
int zcrd_no_sync(int) { return 0; }

void zcrd_put(int fd, uint64_t at, const std::vector<uint8_t>& b)
{
    FUZZ_CHECK(pwrite(fd, b.data(), b.size(), (off_t)at) == (ssize_t)b.size());
}

std::vector<uint8_t> zcrd_get(int fd, uint64_t at, size_t n)
{
    std::vector<uint8_t> b(n);
    FUZZ_CHECK(pread(fd, b.data(), n, (off_t)at) == (ssize_t)n);
    return b;
}

std::vector<uint8_t> zcrd_head(uint32_t version)
{
    std::vector<uint8_t> head(512);
    vtd::put16(head.data(), 0, VTD_DISK_TYPE_ZCR);
    vtd::put32(head.data(), 8, version);
    vtd::put32(head.data(), 12, VTD_ASM_MAGIC);
    vtd::put32(head.data(), 508, os_file_calc_checksum_strict(head.data(), 508));
    return head;
}

/* Places a piece may land in: where the block starts, its length and the
   bytes its sum covers (0: not resealed). */
struct ZcrdPlace {
    uint64_t at;
    uint32_t length;
    uint32_t sum;
};

const ZcrdPlace kZcrdPlaces[] = {
    {0, 512, 0},                                               // the storage-disk head
    {VTD_MIB, 512, 0},                                         // its copy on a disk of version 4100
    {kAreaAt, ZCR_HDR_SIZE, ZCR_SUM_AT},                       // the registry header
    {kAreaAt + 0x1000, ZCR_GRP_SIZE, ZCR_SUM_AT},              // group 0
    {kAreaAt + 0x2000, ZCR_GRP_SIZE, ZCR_SUM_AT},              // group 1
    {kAreaAt + 0x301000, ZCR_EP_SIZE, zcr::kEpSumV3},          // DB slot 0
    {kAreaAt + 0x311000, ZCR_EP_SIZE, zcr::kEpSumV3},          // DB slot 1
    {kAreaAt + 0x101000, ZCR_EP_SIZE, zcr::kEpSumV3},          // CSS slot 0
};

void zcrd_lay(int fd)
{
    zcrd_put(fd, 0, zcrd_head(ZCR_DISK_VER_PLAIN));
    std::vector<uint8_t> hdr(ZCR_HDR_SIZE);
    vtd::put32(hdr.data(), 0, ZCR_SIG);
    vtd::put16(hdr.data(), 4, ZCR_VERSION);
    vtd::put16(hdr.data(), zcr::kHdrNGroup, kGroups);
    memcpy(hdr.data() + zcr::kHdrVtdPath, "/dev/zsc/vote", 13);
    vtd::put64(hdr.data(), zcr::kHdrOguid, 63635);
    zcr::seal(hdr.data(), ZCR_SUM_AT, ZCR_SUM_AT);
    zcrd_put(fd, kAreaAt, hdr);
    const struct {
        uint16_t type;
        const char* name;
        uint8_t n_ep;
    } groups[kGroups] = {{ZCR_GRP_TYPE_DB, "GRP_DB", 2}, {ZCR_GRP_TYPE_CSS, "GRP_CSS", 1}};
    for (uint16_t g = 0; g < kGroups; ++g) {
        zcr_grp_info rec{};
        rec.type = groups[g].type;
        snprintf(rec.name, sizeof rec.name, "%s", groups[g].name);
        rec.n_ep = groups[g].n_ep;
        for (uint8_t e = 0; e < rec.n_ep; ++e)
            rec.ep_arr[e] = e;
        rec.disk_err_cnt = 30;
        std::vector<uint8_t> blk(ZCR_GRP_SIZE);
        zcr::grp_build(&rec, blk.data());
        zcr::seal(blk.data(), ZCR_SUM_AT, ZCR_SUM_AT);
        zcrd_put(fd, kAreaAt + zcr::grp_at(g), blk);
        for (uint8_t e = 0; e < rec.n_ep; ++e) {
            std::vector<uint8_t> ep(ZCR_EP_SIZE);
            vtd::put16(ep.data(), zcr::kEpSeqno, e);
            snprintf(reinterpret_cast<char*>(ep.data() + zcr::kEpName), 128, "%s%u", groups[g].name, e);
            snprintf(reinterpret_cast<char*>(ep.data() + zcr::kEpHost), 128, e == 0 ? "[fe80::1]" : "10.0.0.%u", e);
            vtd::put16(ep.data(), zcr::kEpPort, 5236);
            memcpy(ep.data() + zcr::kEpVip, "192.168.1.10", 12);
            zcr::seal(ep.data(), zcr::kEpSumV3, ZCR_EP_SUM_AT);
            zcrd_put(fd, kAreaAt + (uint64_t)zcr::ep_at(rec.type, e), ep);
        }
    }
}

bool zcrd_ended(const char* text, size_t room) { return memchr(text, 0, room) != nullptr; }

bool zcrd_same(const zcr_grp_info& a, const zcr_grp_info& b)
{
    return a.type == b.type && strcmp(a.name, b.name) == 0 && a.index == b.index && a.n_ep == b.n_ep &&
           memcmp(a.ep_arr, b.ep_arr, a.n_ep) == 0 && memcmp(a.ep_map, b.ep_map, 16) == 0 &&
           a.n_err_ep == b.n_err_ep && memcmp(a.err_ep_arr, b.err_ep_arr, a.n_err_ep) == 0 &&
           a.disk_err_cnt == b.disk_err_cnt;
}

void zcrd_check_group(const zcr_grp_info& g, uint16_t index)
{
    FUZZ_CHECK(g.index == index && g.n_ep <= 16 && g.n_err_ep <= 16 && zcrd_ended(g.name, sizeof g.name));
    for (uint8_t s = 0; s < 16; ++s)
        if (g.ep_map[s] != 0xFF)
            FUZZ_CHECK(g.ep_map[s] < g.n_ep && g.ep_arr[g.ep_map[s]] == s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    // The reader's pauses between attempts pass at once, and the writer's
    // syncs (a file that is thrown away needs no stable storage).
    ziz_sys.nanosleep = zcrd_no_sleep;
    ziz_sys.fdatasync = zcrd_no_sync;
    const std::string path = zcrd_path();
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(ftruncate(fd, (off_t)kFileSize) == 0);
    zcrd_lay(fd);
    const bool shifted = in.ConsumeBool();
    if (shifted) {
        // A disk of version 4100: the head again at 1 MiB, everything after
        // it 1 MiB further.
        zcrd_put(fd, 0, zcrd_head(ZCR_DISK_VER_SHIFTED));
        zcrd_put(fd, VTD_MIB, zcrd_head(ZCR_DISK_VER_SHIFTED));
        auto area = zcrd_get(fd, kAreaAt, ZCR_AREA_SIZE);
        zcrd_put(fd, kAreaAt + VTD_MIB, area);
    }
    while (in.remaining_bytes() > 0) {
        const ZcrdPlace& p = kZcrdPlaces[in.ConsumeIntegralInRange<size_t>(0, std::size(kZcrdPlaces) - 1)];
        const uint32_t off = in.ConsumeIntegralInRange<uint32_t>(0, p.length - 1);
        const bool reseal = in.ConsumeBool();
        auto bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(1, 16));
        if (off + bytes.size() > p.length)
            bytes.resize(p.length - off);
        const uint64_t at = p.at + (shifted && p.at >= kAreaAt ? VTD_MIB : 0);
        zcrd_put(fd, at + off, bytes);
        if (reseal && p.sum != 0) {
            auto blk = zcrd_get(fd, at, p.length);
            zcr::seal(blk.data(), p.sum, p.sum);
            zcrd_put(fd, at, blk);
        }
    }

    static const std::set<int32_t> kOpenCodes = {0, ZCR_E_CHECK, ZCR_E_DISK_VERSION, ZCR_E_VERSION, ZCR_E_SIG,
                                                 ZCR_E_IO};
    uint32_t version = 0;
    char msg[ZCR_MSG_SIZE];
    int32_t msg_len = -1;
    const int32_t r = zcr_sys_init(nullptr, path.c_str(), &version, msg, &msg_len);
    FUZZ_CHECK(kOpenCodes.count(r) == 1);
    FUZZ_CHECK(msg_len >= 0 && (size_t)msg_len == strlen(msg) && msg_len < ZCR_MSG_SIZE);
    FUZZ_CHECK((r == 0) == (msg_len == 0));
    if (r != 0) {
        FUZZ_CHECK(global_zcr_sys.opened == 0 && global_zcr_sys.area == nullptr &&
                   global_zcr_sys.image_raw == nullptr && global_zcr_sys.handle == OS_FILE_HANDLE_INVALID);
        close(fd);
        return 0;
    }
    FUZZ_CHECK(version == ZCR_DISK_VER_PLAIN || version == ZCR_DISK_VER_SHIFTED);
    const uint64_t area_at = kAreaAt + (version == ZCR_DISK_VER_SHIFTED ? VTD_MIB : 0);
    zcr_hdr_info hdr{};
    FUZZ_CHECK(zcr_dll_get_hdr_info(&hdr) == 0);
    FUZZ_CHECK(hdr.sig == ZCR_SIG && hdr.version < ZCR_VER_REFUSED && hdr.n_group == global_zcr_sys.n_group);
    FUZZ_CHECK(zcrd_ended(hdr.vtd_path, sizeof hdr.vtd_path));
    FUZZ_CHECK(hdr.version >= ZCR_VER_MODE || hdr.mode == 0);

    const auto before = zcrd_get(fd, area_at, kWatched);
    std::vector<uint8_t> expected = before;
    for (uint16_t g = 0; g < kGroups + 1; ++g) {
        zcr_grp_info rec{};
        const int32_t gr = zcr_dll_get_grp_info(g, &rec);
        const uint8_t* blk = before.data() + zcr::grp_at(g);
        FUZZ_CHECK(gr == (zcr::block_good(blk, ZCR_SUM_AT, ZCR_SUM_AT) ? 0 : ZCR_E_CHECK));
        if (gr != 0)
            continue;
        zcrd_check_group(rec, g);
        for (uint8_t i = 0; i < rec.n_ep; ++i) {
            zcr_ep_info ep{};
            const int32_t er = zcr_dll_get_ep_info_by_type(rec.type, rec.ep_arr[i], &ep);
            const int64_t at = zcr::ep_at(rec.type, rec.ep_arr[i]);
            FUZZ_CHECK(at >= 0 || er == ZCR_E_RANGE);
            if (at < 0)
                continue;
            const auto slot = zcrd_get(fd, area_at + (uint64_t)at, ZCR_EP_SIZE);
            FUZZ_CHECK(er == (zcr::block_good(slot.data(), zcr::kEpSumV1, ZCR_EP_SUM_AT) ? 0 : ZCR_E_CHECK));
            if (er != 0)
                continue;
            FUZZ_CHECK(ep.slot == rec.ep_arr[i] && zcrd_ended(ep.name, sizeof ep.name) &&
                       zcrd_ended(ep.host, sizeof ep.host) && zcrd_ended(ep.vip, sizeof ep.vip) &&
                       zcrd_ended(ep.vip_netmask, sizeof ep.vip_netmask));
            FUZZ_CHECK((ep.vip[0] == '\0') == (ep.vip_netmask[0] == '\0'));
        }
        // Written back: the same record, and a second write the same bytes.
        FUZZ_CHECK(zcr_dll_set_grp_info(g, &rec) == 0);
        const auto once = zcrd_get(fd, area_at + zcr::grp_at(g), ZCR_GRP_SIZE);
        FUZZ_CHECK(zcr::block_good(once.data(), ZCR_SUM_AT, ZCR_SUM_AT));
        zcr_grp_info again{};
        FUZZ_CHECK(zcr_dll_get_grp_info(g, &again) == 0 && zcrd_same(rec, again));
        FUZZ_CHECK(zcr_dll_set_grp_info(g, &again) == 0);
        FUZZ_CHECK(zcrd_get(fd, area_at + zcr::grp_at(g), ZCR_GRP_SIZE) == once);
        memcpy(expected.data() + zcr::grp_at(g), once.data(), ZCR_GRP_SIZE);
    }
    FUZZ_CHECK(zcrd_get(fd, area_at, kWatched) == expected);
    FUZZ_CHECK(zcr_dll_get_n_group(ZCR_GRP_TYPE_DB) <= hdr.n_group);
    const uint16_t found = zcr_dll_find_group_seqno(ZCR_GRP_TYPE_DB, 0);
    FUZZ_CHECK(found == 0xFFFF || found < hdr.n_group);
    zcr_sys_destroy(nullptr);
    FUZZ_CHECK(global_zcr_sys.opened == 0);
    close(fd);
    return 0;
}
