/* A version-1 voting disk of arbitrary bytes: the storage-disk head and
   the voting area (laid at 4 KiB here) come from the input, then the disk
   is opened with the header check on or off and every record read. The
   disk version is 0 or 4100, every answer is 0 or a code of the tables,
   group types and endpoint counts are in range whenever a read succeeds,
   flags read as 0 or 1 and texts end inside their fields. */
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "cluster/vtd1_disk.h"
#include "cluster/vtd_layout.h"
#include "fuzz_check.h"
#include "fuzz_temp_file.h"

namespace {

constexpr uint32_t kArea = 4096;

/* A folder of its own: no other disk lies beside the file. */
std::string disk_path() { return fuzz_temp::path("fuzz_vtd1", "vote.asm"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int32_t check = in.ConsumeBool() ? 1 : 0;
    const std::string path = disk_path();
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    FUZZ_CHECK(fd >= 0);
    // Room for the largest area on a shifted disk: nothing read fails.
    FUZZ_CHECK(ftruncate(fd, VTD_MIB + kArea + VTD1_HDR_SIZE + 20 * VTD1_GROUP_SIZE) == 0);
    const auto head = in.ConsumeBytes<uint8_t>(512);
    const bool shifted = in.ConsumeBool();
    const auto area = in.ConsumeRemainingBytes<uint8_t>();
    FUZZ_CHECK(pwrite(fd, head.data(), head.size(), 0) == (ssize_t)head.size());
    const off_t at = kArea + (shifted ? VTD_MIB : 0);
    FUZZ_CHECK(pwrite(fd, area.data(), area.size(), at) == (ssize_t)area.size());
    close(fd);

    vtd_asm_head_size_set(kArea);
    vtd_set_disk_version_ex(0);
    const int32_t r = vtd_sys_open(path.c_str(), check);
    FUZZ_CHECK(r == 0 || r == VTD_E_CHECK);
    FUZZ_CHECK(g_vtd_ver == 0 || g_vtd_ver == 4100);
    uint16_t n = 0;
    FUZZ_CHECK(vtd_n_group_get(&n) == 0);
    const int32_t c = vtd_hdr_check_checksum();
    FUZZ_CHECK(c == 0 || c == VTD_E_CHECK);
    for (uint16_t g = 0; g < n && g < VTD1_MAX_GROUPS; ++g) {
        static vtd_group_info rec;
        const int32_t gr = vtd_group_info_get(g, &rec);
        FUZZ_CHECK(gr == 0 || gr == VTD_E_RANGE);
        if (gr != 0)
            continue;
        FUZZ_CHECK(rec.type >= 2 && rec.type <= 4 && rec.n_ep >= 1 && rec.n_ep <= 16);
        for (uint8_t e = 0; e < rec.n_ep; ++e) {
            const vtd_blk_info& b = rec.blks[e];
            FUZZ_CHECK(b.crash_over <= 1);
            for (uint8_t f : b.link_lost)
                FUZZ_CHECK(f <= 1);
            FUZZ_CHECK(memchr(b.name, 0, sizeof b.name) != nullptr);
            uint8_t flag = 9;
            FUZZ_CHECK(vtd_blk_crash_over_read(g, e, &flag) == 0 && flag == b.crash_over);
            uint64_t ts = 0;
            FUZZ_CHECK(vtd_blk_timestamp_read(g, e, &ts) == 0 && ts == b.ts);
        }
    }
    vtd_sys_close();
    vtd_set_disk_version_ex(0);
    return 0;
}
