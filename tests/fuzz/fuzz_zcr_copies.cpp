/* The version-3 registry's copies from arbitrary bytes: one to five copies
   of a block (plain bytes, a group or an endpoint slot, each sealed or
   broken, with a timestamp from a small range so that ties and majorities
   are common; a copy may be missing) through the quorum load, with the
   command flag so that a minority still serves. The buffer is always one
   good copy's block: the first good one for a plain load; for groups and
   endpoints the timestamp that more than half of all copies hold when there
   is one (answer 1), else the newest (answer 0). Then a disk probe over a
   head and an AU header of arbitrary bytes answers what their fields say. */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/sys_calls.h"
#include "cluster/vtd_layout.h"
#include "cluster/zcr_area.h"
#include "cluster/zcr_copy.h"
#include "os/file_open.h"
#include "fuzz_check.h"
#include "fuzz_temp_file.h"

namespace {

constexpr uint32_t kProbeSize = 32 * VTD_MIB;

int zcrc_no_sleep(const struct timespec*, struct timespec*) { return 0; }

/* The copies and the probed disk, in a folder of this run's own. */
const std::string& zcrc_dir() { return fuzz_temp::dir("fuzz_zcr_copies"); }

std::string zcrc_file(int k) { return zcrc_dir() + "/c" + std::to_string(k) + ".asm"; }

void zcrc_write_file(const std::string& path, const std::vector<uint8_t>& bytes, uint64_t size)
{
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(ftruncate(fd, (off_t)size) == 0);
    FUZZ_CHECK(pwrite(fd, bytes.data(), bytes.size(), 0) == (ssize_t)bytes.size());
    close(fd);
}

void zcrc_probe(FuzzedDataProvider& in)
{
    const std::string path = zcrc_file(9);
    std::vector<uint8_t> head = in.ConsumeBytes<uint8_t>(512);
    head.resize(512);
    if (in.ConsumeBool()) {
        vtd::put16(head.data(), 16, VTD_DISK_TYPE_ZCR);
        vtd::put32(head.data(), 12, ZCRV_HEAD_MAGIC);
    }
    const uint16_t au = in.ConsumeIntegralInRange<uint16_t>(0, 40);
    vtd::put16(head.data(), 0, au);
    std::vector<uint8_t> au_hdr = in.ConsumeBytes<uint8_t>(512);
    au_hdr.resize(512);
    zcrc_write_file(path, head, kProbeSize);
    const uint64_t au_bytes = (uint64_t)au * VTD_MIB;
    if (au_bytes != 0 && au_bytes + 512 <= kProbeSize) {
        const int fd = open(path.c_str(), O_RDWR);
        FUZZ_CHECK(fd >= 0 && pwrite(fd, au_hdr.data(), 512, (off_t)au_bytes) == 512);
        close(fd);
    }
    uint32_t magic = 0;
    uint16_t copies = 0xBEEF;
    const bool is_copy = vtd::get16(head.data(), 16) == VTD_DISK_TYPE_ZCR && vtd::get32(head.data(), 12) == ZCRV_HEAD_MAGIC;
    const bool au_readable = au_bytes + 512 <= kProbeSize;
    const int32_t r = zcr3_dll_is_zcrv_asmdisk(path.c_str(), &magic, &copies);
    FUZZ_CHECK(r == (is_copy && au_readable ? 1 : 0));
    FUZZ_CHECK(magic == vtd::get32(head.data(), 18));
    if (r == 1)
        FUZZ_CHECK(copies == (au != 0 ? vtd::get16(au_hdr.data(), 52) : 0));
    unlink(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    ziz_sys.nanosleep = zcrc_no_sleep;
    const int32_t kind = in.ConsumeIntegralInRange<int32_t>(ZCR3_LOAD_PLAIN, ZCR3_LOAD_EP);
    const uint32_t length = kind == ZCR3_LOAD_GROUP ? ZCR_GRP_SIZE
                            : kind == ZCR3_LOAD_EP  ? ZCR_EP_SIZE
                                                    : in.ConsumeIntegralInRange<uint32_t>(1, ZCR_GRP_SIZE);
    const uint32_t ts_at = kind == ZCR3_LOAD_GROUP ? ZCR_GRP_TS_AT : ZCR_EP_TS_AT;
    const uint32_t sum_n = kind == ZCR3_LOAD_GROUP ? ZCR_SUM_AT : zcr::kEpSumV3;
    const uint32_t sum_at = kind == ZCR3_LOAD_GROUP ? ZCR_SUM_AT : ZCR_EP_SUM_AT;
    const uint16_t n = in.ConsumeIntegralInRange<uint16_t>(1, ZCR3_MAX_COPIES);

    std::vector<std::vector<uint8_t>> blocks(n);
    bool present[ZCR3_MAX_COPIES] = {};
    bool good[ZCR3_MAX_COPIES] = {};
    uint64_t ts[ZCR3_MAX_COPIES] = {};
    zcr3_sys& sys = global_zcr3_sys;
    sys = zcr3_sys{};
    for (uint16_t e = 0; e < n; ++e) {
        std::vector<uint8_t>& b = blocks[e];
        b = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 64));
        b.resize(length);
        present[e] = in.ConsumeIntegralInRange<int>(0, 7) != 0;
        if (kind != ZCR3_LOAD_PLAIN) {
            vtd::put64(b.data(), ts_at, in.ConsumeIntegralInRange<uint64_t>(0, 3));
            const int seal = in.ConsumeIntegralInRange<int>(0, 3);
            if (seal != 0)
                zcr::seal(b.data(), sum_n, sum_at);
            if (seal == 3)
                b[in.ConsumeIntegralInRange<uint32_t>(0, sum_n - 1)] ^= 0x40;  // broken after its sum
            ts[e] = vtd::get64(b.data(), ts_at);
        }
        good[e] = present[e] && (kind == ZCR3_LOAD_PLAIN || zcr::block_good(b.data(), sum_n, sum_at));
        zcr3_slot& slot = sys.slots[e];
        slot.handle = OS_FILE_HANDLE_INVALID;
        slot.idx = (int16_t)e;
        if (present[e]) {
            snprintf(slot.path, sizeof slot.path, "%s", zcrc_file(e).c_str());
            zcrc_write_file(slot.path, b, length);
            slot.handle = os_file_open_real(slot.path, 0, 0, __FILE__, __LINE__);
            FUZZ_CHECK(slot.handle != OS_FILE_HANDLE_INVALID);
        }
    }
    for (uint16_t e = n; e < ZCR3_MAX_COPIES; ++e)
        sys.slots[e].handle = OS_FILE_HANDLE_INVALID;
    sys.n_copy = n;
    sys.cmd_flag = 1;

    // Without one good copy the load stops the process: not a case here.
    if (std::count(good, good + n, true) > 0) {
        struct Bufs {
            alignas(512) uint8_t b[ZCR3_MAX_COPIES][ZCR_EP_SIZE];
        };
        static Bufs bufs;
        uint8_t* list[ZCR3_MAX_COPIES];
        for (int e = 0; e < ZCR3_MAX_COPIES; ++e)
            list[e] = bufs.b[e];
        std::vector<uint8_t> buffer(length, 0xA5);
        const int32_t answer = zcr3_load_from_disk_low(buffer.data(), 0, length, kind, list);
        int from = -1;
        for (int e = 0; e < n && from < 0; ++e)
            if (good[e] && blocks[e] == buffer)
                from = e;
        FUZZ_CHECK(from >= 0);
        if (kind == ZCR3_LOAD_PLAIN) {
            FUZZ_CHECK(answer == 1 && blocks[std::find(good, good + n, true) - good] == buffer);
        } else {
            int held_by_most = -1;
            uint64_t newest = 0;
            for (int e = 0; e < n; ++e) {
                if (!good[e])
                    continue;
                newest = std::max(newest, ts[e]);
                int same = 0;
                for (int k = 0; k < n; ++k)
                    same += good[k] && ts[k] == ts[e] ? 1 : 0;
                if (same > n / 2)
                    held_by_most = e;
            }
            if (held_by_most >= 0) {
                FUZZ_CHECK(answer == 1 && ts[from] == ts[held_by_most]);
            } else {
                FUZZ_CHECK(answer == 0 && ts[from] == newest);
            }
        }
    }
    for (uint16_t e = 0; e < n; ++e) {
        if (sys.slots[e].handle != OS_FILE_HANDLE_INVALID)
            os_file_close(sys.slots[e].handle);
        unlink(zcrc_file(e).c_str());
    }
    sys = zcr3_sys{};
    zcrc_probe(in);
    return 0;
}
