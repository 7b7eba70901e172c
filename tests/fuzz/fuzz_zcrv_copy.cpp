/* A ZCRV copy changed by (offset, bytes) pieces of the input, through the
   candidate load and the copy check. A sound copy of one set is built
   first; each piece lands in one of its structures (head, AU header, path
   table, directory, AU descriptors, anywhere) or at an AU's start. Every
   answer is one of the tables' codes; when the check finds the voting file
   its offset is x times the AU size for an AU x whose descriptor the target
   reads back and finds sound and owned by a voting file. */
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cluster/vtd3_copy.h"
#include "cluster/vtd_layout.h"
#include "fuzz_check.h"
#include "fuzz_temp_file.h"
#include "os/file_check.h"
#include "os/file_open.h"

namespace {

constexpr uint64_t kSize = 18 * VTD_MIB;

/* A folder of its own: no other disk lies beside the file. */
std::string copy_path() { return fuzz_temp::path("fuzz_zcrv", "c0.asm"); }

void put(int fd, uint64_t at, const std::vector<uint8_t>& b)
{
    FUZZ_CHECK(pwrite(fd, b.data(), b.size(), (off_t)at) == (ssize_t)b.size());
}

/* A sound copy 0 of set 0x1234, generation 6, voting file at AU 16. */
void sound_copy(int fd, const std::string& path)
{
    std::vector<uint8_t> head(512);
    vtd::put16(head.data(), 0, 1);
    vtd::put16(head.data(), 2, 0);
    vtd::put32(head.data(), 8, ZCRV_HEAD_VERSION);
    vtd::put32(head.data(), 12, ZCRV_HEAD_MAGIC);
    vtd::put16(head.data(), 16, VTD_DISK_TYPE_ZCR);
    vtd::put32(head.data(), 18, 0x1234);
    vtd::put16(head.data(), 110, 1);
    vtd::seal(head.data(), 252);
    put(fd, 0, head);
    std::vector<uint8_t> au(512);
    vtd::put16(au.data(), 0, VTD_DISK_TYPE_ZCR);
    vtd::put32(au.data(), 2, 0x1234);
    vtd::put32(au.data(), 6, 6);
    vtd::put16(au.data(), 10, 2);
    vtd::put16(au.data(), 44, 1);
    vtd::put16(au.data(), 52, 1);
    vtd::put32(au.data(), 58, 2);
    vtd::seal(au.data(), 508);
    put(fd, VTD_MIB, au);
    std::vector<uint8_t> entry(path.begin(), path.end());
    entry.push_back(0);
    put(fd, ZCRV_PATH_TABLE, entry);
    std::vector<uint8_t> dir(512);
    vtd::put16(dir.data(), 0, 13);
    vtd::put32(dir.data(), 265, 16);
    vtd::seal(dir.data(), 508);
    put(fd, 2 * VTD_MIB + ZCRV_VOTE_DIR_OFFSET, dir);
    std::vector<uint8_t> desc(32);
    vtd::put16(desc.data(), 24, 13);
    vtd::put16(desc.data(), 30, (uint16_t)(((os_file_calc_checksum_strict(desc.data(), 30) & 0xFFFF) + 0x1111) % 65536));
    put(fd, 16 * 32, desc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::string path = copy_path();
    for (auto& obj : vtd3_sys_get()->objs)
        vtd3_io_obj_init(&obj);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(ftruncate(fd, (off_t)kSize) == 0);
    sound_copy(fd, path);
    static const uint64_t kRegions[] = {0, VTD_MIB, ZCRV_PATH_TABLE, 2 * VTD_MIB + ZCRV_VOTE_DIR_OFFSET, 0};
    while (in.remaining_bytes() > 0) {
        const uint8_t where = in.ConsumeIntegral<uint8_t>();
        const uint16_t off = in.ConsumeIntegral<uint16_t>();
        uint64_t at;
        if (where < 5 * 40)
            at = kRegions[where % 5] + off % 3072;
        else
            at = (uint64_t)(where % 18) * VTD_MIB + off % 1024;
        const auto bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(1, 16));
        if (at + bytes.size() <= kSize)
            put(fd, at, bytes);
    }
    close(fd);

    static const std::set<int32_t> kLoadCodes = {0, 100, -4546, -4601, -13217, -13218, -11009, -11007, -11089, -11090};
    uint32_t magic = 0, generation = 0;
    const int32_t load = vtd3_sys_load_disk(path.c_str(), &magic, &generation);
    FUZZ_CHECK(kLoadCodes.count(load) == 1);
    if (load == 0)
        FUZZ_CHECK(magic != 0 || generation != 0);
    for (auto& obj : vtd3_sys_get()->objs)
        vtd3_io_obj_deinit(&obj);

    const os_file_handle h = os_file_open_real(path.c_str(), 0, 0, __FILE__, __LINE__);
    FUZZ_CHECK(h != OS_FILE_HANDLE_INVALID);
    static const std::set<int32_t> kCheckCodes = {0, -4601, -13217, -11055, -11009};
    uint64_t offset = 0;
    uint32_t au = 0;
    const int32_t check = vtdsk3_zcrv_check_and_get(1, &h, &offset, nullptr, nullptr, nullptr, &au);
    FUZZ_CHECK(kCheckCodes.count(check) == 1);
    if (check == 0) {
        FUZZ_CHECK(au != 0 && au % VTD_MIB == 0 && offset % au == 0);
        const uint32_t x = (uint32_t)(offset / au);
        uint8_t buffer[512];
        uint8_t* d = nullptr;
        FUZZ_CHECK(vtdsk3_read_xdesc_on_disk(h, x, buffer, &d, au) == 0);
        FUZZ_CHECK(vtd::xdesc_good(d));
        const uint16_t file = vtd::get16(d, 24);
        FUZZ_CHECK(file >= 13 && file <= 17 && d[26] == 0 && d[27] == 0 && d[28] == 0);
    }
    os_file_close(h);
    return 0;
}
