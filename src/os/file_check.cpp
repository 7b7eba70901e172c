/*
 * Page and buffer checksums of the file layer, the free-space test that
 * file creation asks before it grows a file, and device sizes; the space
 * tests go through the table of the path's back-end kind. The CRCs come from
 * the common checksum module; only the page layouts live here.
 */
#include "os/file_check.h"

#include <errno.h>
#include <linux/fs.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <array>

#include "base/checksum.h"
#include "base/event_log.h"
#include "os/file_methods.h"
#include "base/sys_calls.h"

#include "os/file_util.h"

namespace {

using ziz::file::statvfs_unit;

/* The DFS form covers a 36-byte head whose byte 21 and checksum field are
   taken as zeros, then the rest of the page up to its uncovered tail. */
constexpr uint32_t kDfsHeadLen = 36;
constexpr uint32_t kDfsZeroByte = 21;

uint32_t covered_length(int32_t page_length)
{
    return page_length > OS_FILE_PAGE_TAIL_LEN
               ? static_cast<uint32_t>(page_length - OS_FILE_PAGE_TAIL_LEN)
               : 0;
}

} // namespace

extern "C" {

uint32_t os_file_gen_page_checksum(const void* page, uint32_t kind, int32_t length)
{
    const uint32_t n = covered_length(length);
    switch (static_cast<os_file_checksum_type>(kind)) {
    case OS_FILE_CHECKSUM_CRC32:
        return utl_calc_crc32_ex(page, n, OS_FILE_PAGE_CHECKSUM_OFFSET);
    case OS_FILE_CHECKSUM_CRC32C_SKIP:
        return utl_calc_crc32c_fast_ex(page, n, OS_FILE_PAGE_CHECKSUM_OFFSET, 1);
    default:
        return utl_calc_crc32c_fast_ex(page, n, OS_FILE_PAGE_CHECKSUM_OFFSET, 0);
    }
}

uint32_t os_file_gen_page_checksum_bEndian(const void* page, uint32_t kind, int32_t length)
{
    const uint32_t n = covered_length(length);
    switch (static_cast<os_file_checksum_type>(kind)) {
    case OS_FILE_CHECKSUM_CRC32:
        return utl_calc_crc32_ex_bEndian(page, n, OS_FILE_PAGE_CHECKSUM_OFFSET);
    case OS_FILE_CHECKSUM_CRC32C_SKIP:
        return utl_calc_crc32c_fast_ex_bEndian(page, n, OS_FILE_PAGE_CHECKSUM_OFFSET, 1);
    default:
        return utl_calc_crc32c_fast_ex_bEndian(page, n, OS_FILE_PAGE_CHECKSUM_OFFSET, 0);
    }
}

uint32_t os_file_gen_page_checksum_new(const void* buffer, uint32_t kind, uint32_t length)
{
    if (static_cast<os_file_checksum_type>(kind) == OS_FILE_CHECKSUM_CRC32)
        return utl_calc_crc32(buffer, length);
    return utl_calc_crc32c_fast(buffer, length);
}

/* A page shorter than the head and tail is covered only as far as it goes. */
uint32_t os_file_gen_page_checksum_for_dfs(const void* page, uint32_t, int32_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(page);
    const uint32_t page_length = length > 0 ? static_cast<uint32_t>(length) : 0;
    const uint32_t head_length = std::min(page_length, kDfsHeadLen);
    std::array<uint8_t, kDfsHeadLen> head{};
    memcpy(head.data(), bytes, head_length);
    head[kDfsZeroByte] = 0;
    for (uint32_t i = 0; i < 4; ++i)
        head[OS_FILE_PAGE_CHECKSUM_OFFSET + i] = 0;
    const uint32_t c = utl_calc_crc32(head.data(), head_length);
    const uint32_t end = covered_length(length);
    const uint32_t tail_length = end > kDfsHeadLen ? end - kDfsHeadLen : 0;
    return utl_calc_crc32_with_crc(bytes + kDfsHeadLen, tail_length, ~c);
}

uint32_t os_file_gen_checksum(const void* buffer, uint32_t length, uint32_t kind)
{
    if (static_cast<os_file_checksum_type>(kind) == OS_FILE_CHECKSUM_SIMPLE)
        return os_file_calc_checksum_simple(buffer, length, 0);
    return os_file_calc_checksum_strict(buffer, length);
}

/* Byte 0 is read even for an empty buffer, as the stored sums expect. */
uint32_t os_file_calc_checksum_simple(const void* buffer, uint32_t length, int32_t start)
{
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    uint32_t s = static_cast<uint32_t>(start) + bytes[0];
    for (uint64_t i = 8; i < length; i += 8)
        s += bytes[i];
    return s & 0x7FFFFFFFu;
}

/* CRC-16/ARC over the bytes taken from the last to the first. */
uint32_t os_file_calc_checksum_strict(const void* buffer, uint32_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    uint32_t r = 0;
    for (uint32_t i = length; i > 0; --i) {
        r ^= bytes[i - 1];
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 1) != 0 ? (r >> 1) ^ 0xA001u : r >> 1;
        r &= 0xFFFFu;
    }
    return r | 0x80000000u;
}
int32_t os_file_check_overflow_with_error(const char* path, uint8_t flag, int64_t size,
                                          char* error_text, int32_t* error_length)
{
    if (error_text != nullptr)
        error_text[0] = '\0';
    if (error_length != nullptr)
        *error_length = 0;
    if (path == nullptr)
        return 0;
    return os_file_methods_of_path(path)->check_overflow(path, flag, size, error_text,
                                                         error_length);
}

int32_t os_file_check_overflow(const char* path, int32_t, int64_t size)
{
    return os_file_check_overflow_with_error(path, 1, size, nullptr, nullptr);
}

int32_t os_dir_check_overflow(const char* path, int64_t size)
{
    if (path == nullptr)
        return 0;
    return os_file_methods_of_path(path)->dir_check_overflow(path, size);
}

int32_t os_disk_info(const char* path, uint64_t* total, uint64_t* free_bytes)
{
    return os_file_methods_of_path(path)->disk_info(path, total, free_bytes);
}

int32_t os_disk_info_normal(const char* path, uint64_t* total, uint64_t* free_bytes)
{
    *total = 0;
    *free_bytes = 0;
    auto fail = [] {
        elog_report_ex(ELOG_ERROR, "Fail to get disk information. errno is %d", errno);
        return 0;
    };
    struct stat st;
    if (path == nullptr || ziz_sys.stat(path, &st) != 0)
        return fail();
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        const int fd = ziz_sys.open(path, O_RDONLY | O_CLOEXEC, 0);
        if (fd < 0)
            return fail();
        uint64_t bytes = 0;
        const int rc = ziz_sys.ioctl(fd, BLKGETSIZE64, &bytes);
        const int saved = errno;
        ziz_sys.close(fd);
        errno = saved;
        if (rc != 0)
            return fail();
        *total = bytes;
        return 1;
    }
    struct statvfs vfs;
    if (ziz_sys.statvfs(path, &vfs) != 0)
        return fail();
    *total = statvfs_unit(vfs) * vfs.f_blocks;
    *free_bytes = statvfs_unit(vfs) * vfs.f_bfree;
    return 1;
}

} // extern "C"
