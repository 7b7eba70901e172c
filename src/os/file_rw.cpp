/* Reading, writing, growing, clearing and truncating files of every back-end.
   Local transfers retry failures 100 times 3 ms apart and keep every retried
   piece of a direct transfer 512-aligned; the page-I/O and positional paths
   stop the process when a storage-server connection is lost or the DFS
   fails, while the _normal and _no_halt variants answer instead. */
#include "os/file_rw.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cstddef>

#include "base/console.h"
#include "base/elog_messages.h"
#include "base/event_log.h"
#include "base/halt.h"
#include "os/file_open.h"
#include "os/file_sys.h"
#include "os/os_memory.h"
#include "os/os_settings.h"
#include "os/thread.h"

#include "os/file_util.h"

namespace {

using ziz::file::print_error;

constexpr int32_t kMsgIoHalt = 377;
constexpr int32_t kMsgAsmIoHalt = 623;
constexpr int32_t kMsgAsmDiskFull = 624;

constexpr uint64_t kExtendTail = 8192;
constexpr uint64_t kFillChunk = 32 * 1024;
constexpr uint8_t kFillByte = 0xFA;
constexpr uint64_t kClearChunk = 1024 * 1024;
constexpr uint32_t kMaxPageSize = 32 * 1024;
constexpr uint32_t kIoFlagRead = 0x1;
constexpr uint32_t kIoFlagSync = 0x4;
constexpr long kFuseMagic = 0x65735546;
constexpr long kVxfsMagic = static_cast<long>(0xA501FCF5);
constexpr unsigned long kVxSetExtReserve = 0x56584627;

/* Zeros for the tail written by a fast extension, aligned for direct I/O. */
alignas(4096) const unsigned char kZeroTail[kExtendTail] = {};

bool asm_conn_lost(int32_t code)
{
    return code == OS_ASM_CODE_CONN_LOST1 || code == OS_ASM_CODE_CONN_LOST2;
}

/* The address as the logged "0x%x" field shows it. */
unsigned addr32(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }


void retry_pause() { os_thread_sleep_low(OS_FILE_RETRY_SLEEP_MS); }

bool is_aligned(uint64_t value) { return value % OS_FILE_DIRECT_ALIGN == 0; }

uint32_t load_le32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

/* An os_malloc block with a start rounded up to a multiple of align. */
class AlignedBlock {
public:
    AlignedBlock(uint64_t length, uint64_t align) : raw_(os_malloc(length + align))
    {
        if (raw_ != nullptr) {
            uintptr_t p = reinterpret_cast<uintptr_t>(raw_);
            data_ = reinterpret_cast<unsigned char*>((p + align - 1) / align * align);
        }
    }
    ~AlignedBlock()
    {
        if (raw_ != nullptr)
            os_free(raw_);
    }
    AlignedBlock(const AlignedBlock&) = delete;
    AlignedBlock& operator=(const AlignedBlock&) = delete;

    unsigned char* data() const { return data_; }

private:
    void* raw_;
    unsigned char* data_ = nullptr;
};

/* The part counted of a transfer call that moved a count not on the
   direct-I/O granule while the rest still is: logs it and rounds it down,
   so that the next piece starts aligned. */
int64_t aligned_part(const char* kind, int64_t count, int32_t fd, uint64_t offset, const void* buf,
                     uint64_t remaining)
{
    if (!is_aligned(remaining) || is_aligned(static_cast<uint64_t>(count)))
        return count;
    int saved = errno;
    elog_report_ex(ELOG_INFO,
                   "%s part!\n                                       ret    : %d\n"
                   "                                       fd     : %d\n"
                   "                                       offset : %.lld\n"
                   "                                       buf    : 0x%x\n"
                   "                                       count  : %d",
                   kind, static_cast<int>(count), fd, static_cast<long long>(offset), addr32(buf),
                   static_cast<int>(remaining));
    errno = saved;
    return count / OS_FILE_DIRECT_ALIGN * OS_FILE_DIRECT_ALIGN;
}

/* Loops pread until size bytes or end of file; with align_rule, pieces are
   kept aligned and failures logged. */
int64_t pread_loop(int32_t fd, void* buffer, uint64_t size, uint64_t offset, bool align_rule)
{
    auto* base = static_cast<unsigned char*>(buffer);
    uint64_t done = 0;
    while (done < size) {
        uint64_t remaining = size - done;
        ssize_t r = ziz_file_sys.pread(fd, base + done, remaining, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (align_rule) {
                int saved = errno;
                elog_report_ex(ELOG_ERROR,
                               "pread error! err no: %d, ret: %d, fd: %d, offset: %lld, buf: 0x%x, "
                               "count: %d",
                               saved, static_cast<int>(r), fd,
                               static_cast<long long>(offset + done), addr32(base + done),
                               static_cast<int>(remaining));
                errno = saved;
            }
            return r;
        }
        if (r == 0)
            break;
        int64_t counted = r;
        if (align_rule) {
            counted = aligned_part("pread", r, fd, offset + done, base + done, remaining);
            // A piece that rounds to nothing is the unaligned end of the file:
            // reading it again would answer the same forever.
            if (counted == 0)
                return static_cast<int64_t>(done) + r;
        }
        done += static_cast<uint64_t>(counted);
    }
    return static_cast<int64_t>(done);
}

/* The storage-server error-text buffer handed to every slot call. */
struct AsmErr : os_asm_err_buf {
    AsmErr() { os_asm_err_buf_init(this); }
};

/* Halts when the code says the storage-server connection is lost. */
void halt_if_conn_lost(int32_t code, const char* text, int32_t halt_code)
{
    if (asm_conn_lost(code))
        zq_sys_halt(text, halt_code);
}

/* Formats a text and stops the process with it. */
__attribute__((noreturn, format(printf, 2, 3))) void halt_formatted(int32_t code,
                                                                      const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    zq_sys_halt(text, code);
}

bool handle_is_asm(os_file_handle handle) { return os_handle_is_asm(handle) != 0; }
bool handle_is_dfs(os_file_handle handle) { return os_handle_is_dfs(handle) != 0; }

bool is_raw_device(os_file_handle handle) { return os_file_type_via_id(handle) == OS_FILE_TYPE_RAW; }

/* One pwrite of the whole range; 0 or the reason it failed. */
int32_t pwrite_once_code(int32_t fd, const void* buffer, uint32_t length, uint64_t offset,
                         ssize_t* written)
{
    errno = 0;
    *written = ziz_file_sys.pwrite(fd, buffer, length, static_cast<off_t>(offset));
    if (*written == static_cast<ssize_t>(length))
        return 0;
    // A short count is no success: the caller would believe bytes are on
    // disk that are not.
    return *written < 0 && errno != 0 ? errno : EIO;
}

/* One read or write on a local descriptor, repeated on EINTR; *count gets
   the bytes moved. */
template <typename Transfer>
int32_t sequential_transfer(int32_t fd, const char* failure_format, int32_t* count,
                            Transfer transfer)
{
    *count = 0;
    if (!os_handle_is_local(fd))
        return 0;
    ssize_t r;
    do {
        r = transfer();
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        int saved = errno;
        elog_report_ex(ELOG_ERROR, failure_format, fd, saved, strerror(saved));
        return 0;
    }
    *count = static_cast<int32_t>(r);
    return 1;
}

}  // namespace

extern "C" {

int64_t os_pread_low(int32_t fd, void* buffer, uint64_t size, uint64_t offset)
{
    return pread_loop(fd, buffer, size, offset, false);
}

int64_t os_pread(int32_t fd, void* buffer, uint64_t size, uint64_t offset)
{
    int64_t r = os_pread_low(fd, buffer, size, offset);
    for (int i = 0; r < 0 && i < OS_FILE_RETRY_COUNT; i++) {
        retry_pause();
        r = os_pread_low(fd, buffer, size, offset);
    }
    return r;
}

int64_t os_pread_err(int32_t fd, void* buffer, uint64_t size, uint64_t offset)
{
    return pread_loop(fd, buffer, size, offset, true);
}

int64_t os_pwrite_low(int32_t fd, const void* buffer, uint64_t length, uint64_t offset,
                      int32_t normal_flag)
{
    auto* base = static_cast<const unsigned char*>(buffer);
    uint64_t done = 0;
    while (done < length) {
        uint64_t remaining = length - done;
        ssize_t r =
            ziz_file_sys.pwrite(fd, base + done, remaining, static_cast<off_t>(offset + done));
        // A call that writes nothing would loop here forever.
        if (r <= 0 || static_cast<uint64_t>(r) > remaining) {
            int saved = r == 0 ? EIO : errno;
            elog_report_ex(ELOG_ERROR,
                           "pwrite error! err no: %d, ret: %d, fd: %d, offset: %lld, buf: 0x%x, "
                           "count: %d, desc: %s",
                           saved, static_cast<int>(r), fd, static_cast<long long>(offset + done),
                           addr32(base + done), static_cast<int>(remaining), strerror(saved));
            errno = saved;
            return r;
        }
        int64_t counted = r;
        if (normal_flag == 0)
            counted = aligned_part("pwrite", r, fd, offset + done, base + done, remaining);
        done += static_cast<uint64_t>(counted);
    }
    return static_cast<int64_t>(length);
}

int64_t os_pwrite(int32_t fd, const void* buffer, uint64_t length, uint64_t offset,
                  int32_t normal_flag)
{
    const auto want = static_cast<int64_t>(length);
    int64_t r = os_pwrite_low(fd, buffer, length, offset, normal_flag);
    for (int i = 0; r != want && i < OS_FILE_RETRY_COUNT; i++) {
        if (normal_flag == 1 && errno == ENOSPC)
            break;
        retry_pause();
        r = os_pwrite_low(fd, buffer, length, offset, normal_flag);
    }
    if (r < 0 && errno == EIO) {
        elog_report_ex(ELOG_ERROR,
                       "pwrite error! fd: %d, offset: %lld, buf: 0x%x, count: %d, disk may be not "
                       "mounted, suggest to check shared storage",
                       fd, static_cast<long long>(offset), addr32(buffer),
                       static_cast<int>(length));
        errno = EIO;
    }
    return r;
}

int32_t os_io_low(void* context, os_file_handle handle, uint64_t offset, void* buffer,
                  uint32_t length, uint32_t flags, uint8_t option)
{
    if (handle_is_asm(handle))
        return os_asm_io_low(context, handle, offset, buffer, length, flags, option);
    return os_io_low_real(context, handle, offset, buffer, length, flags, option);
}

int32_t os_io_low_real(void* context, os_file_handle handle, uint64_t offset, void* buffer,
                       uint32_t length, uint32_t flags, uint8_t /*option*/)
{
    const bool read = (flags & kIoFlagRead) != 0;
    errno = 0;
    int64_t r = read ? os_pread(handle, buffer, length, offset)
                     : os_pwrite(handle, buffer, length, offset, 0);
    if (r == static_cast<int64_t>(length))
        return 1;
    int saved = errno;
    elog_st_report(kMsgIoHalt, 7, "os_io_low_real", read ? "read" : "write", saved, handle,
                   static_cast<long long>(offset), addr32(buffer), static_cast<int>(length));
    if (read) {
        if (r < 0 && saved == EIO)
            elog_report_ex(ELOG_ERROR,
                           "os_io_low read error! handle: %d, disk may be not mounted, suggest to "
                           "check shared storage",
                           handle);
        if (global_os_hook.io_failure_notice != nullptr)
            global_os_hook.io_failure_notice(context, OS_IO_NOTICE_READ_FAIL);
        zq_sys_halt("os_io_low read error! disk may be not mounted, suggest to check shared storage",
                    0);
    }
    if (global_os_hook.io_failure_notice != nullptr)
        global_os_hook.io_failure_notice(context, OS_IO_NOTICE_WRITE_FAIL);
    zq_sys_halt("os_io_low write error! disk may be not mounted, suggest to check shared storage",
                0);
}

int32_t os_asm_io_low(void* context, os_file_handle handle, uint64_t offset, void* buffer,
                      uint32_t length, uint32_t flags, uint8_t option)
{
    const bool read = (flags & kIoFlagRead) != 0;
    AsmErr err;
    uint32_t done = 0;
    int32_t last_errno = 0;
    int32_t code;
    if (read)
        code = os_asm_file_async_read_by_offset(context, os_asm_con_get(), handle, 0, offset,
                                                buffer, length, &done, 0, option != 1 ? 1 : 0,
                                                &last_errno, err.text, &err.len);
    else
        code = os_asm_file_async_write_by_offset(context, os_asm_con_get(), handle, 0, offset,
                                                 buffer, length, &done, 0, &last_errno, err.text,
                                                 &err.len);
    if (done == length)
        return 1;
    elog_st_report(kMsgAsmIoHalt, 8, read ? "read" : "write", static_cast<unsigned>(handle),
                   static_cast<long long>(offset), addr32(buffer), static_cast<int>(length),
                   static_cast<int>(done), code, last_errno);
    if (!read && code == OS_ASM_CODE_NO_SPACE)
        elog_st_report(kMsgAsmDiskFull, 0);
    zq_sys_halt("", 0);
}

int32_t os_file_read_by_offset_real(int32_t fd, uint64_t offset, void* buffer, uint32_t length)
{
    errno = 0;
    int64_t r = os_pread(fd, buffer, length, offset);
    if (r == static_cast<int64_t>(length))
        return 1;
    int saved = errno;
    elog_report_ex(saved == ENOMEM ? ELOG_WARNING : ELOG_ERROR,
                   "os_file_read_by_offset [pread] error! handle: %d, offset: %lld, "
                   "bytes_to_read: [%d], bytes_read: %d, buffer:%p, code: %d, desc: %s",
                   fd, static_cast<long long>(offset), static_cast<int>(length),
                   static_cast<int>(r), buffer, saved, strerror(saved));
    if (saved == EIO)
        elog_report_ex(ELOG_ERROR,
                       "os_file_read_by_offset [pread] error! handle: %d, disk may be not mounted, "
                       "suggest to check shared storage",
                       fd);
    print_error("read error in os_file_read_by_offset!", saved);
    return 0;
}

int32_t os_file_read_by_offset_low(void* context, os_file_handle handle, uint64_t offset,
                                   void* buffer, uint32_t length)
{
    if (handle_is_asm(handle)) {
        if (os_asm_conn_is_null())
            return 0;
        AsmErr err;
        int32_t code = os_asm_file_read_by_offset(context, os_asm_con_get(), handle, offset,
                                                  buffer, length, err.text, &err.len);
        if (code >= 0)
            return 1;
        elog_report_ex(ELOG_ERROR,
                       "os_file_read_by_offset->os_asm_file_read_by_offset error! handle: 0x%x, "
                       "[CODE: %d]: %s",
                       static_cast<unsigned>(handle), code, err.text);
        halt_if_conn_lost(code, "os_file_read_by_offset->os_asm_file_read_by_offset error!", 0);
        return 0;
    }
    if (handle_is_dfs(handle)) {
        if (os_dfs_conn_is_null())
            return 0;
        int32_t code = os_dfs_file_read_by_offset(os_dfs_con_get(), handle, offset, buffer,
                                                  length, -1);
        if (code >= 0)
            return 1;
        elog_report_ex(ELOG_ERROR,
                       "os_file_read_by_offset->os_dfs_file_read_by_offset error! handle: 0x%x, "
                       "offset: %lld, %d, [CODE: %d]",
                       static_cast<unsigned>(handle), static_cast<long long>(offset),
                       static_cast<int>(length), code);
        zq_sys_halt("os_file_read_by_offset failed", code);
    }
    return os_file_read_by_offset_real(handle, offset, buffer, length);
}

int32_t os_file_read_by_offset(os_file_handle handle, uint64_t offset, void* buffer,
                               uint32_t length)
{
    return os_file_read_by_offset_low(nullptr, handle, offset, buffer, length);
}

int32_t os_file_bulk_read_by_offset(os_file_handle handle, uint64_t offset, void* buffer,
                                    uint32_t length)
{
    if (handle_is_asm(handle) || !handle_is_dfs(handle))
        return os_file_read_by_offset(handle, offset, buffer, length);
    if (os_dfs_conn_is_null())
        return 0;
    int32_t code = os_dfs_file_bulk_read_by_offset(os_dfs_con_get(), handle, offset, buffer,
                                                   length, -1);
    if (code >= 0)
        return 1;
    elog_report_ex(ELOG_ERROR,
                   "os_file_bulk_read_by_offset->os_dfs_file_bulk_read_by_offset error! handle: "
                   "0x%x, offset: %lld, %d, [CODE: %d]",
                   static_cast<unsigned>(handle), static_cast<long long>(offset),
                   static_cast<int>(length), code);
    zq_sys_halt("os_file_bulk_read_by_offset failed", code);
}

int32_t os_file_nth_copy_read_by_offset(void* context, os_file_handle handle, uint8_t copy_no,
                                        uint64_t offset, void* buffer, uint32_t length)
{
    // Only a storage-server file has copies to choose from.
    if (os_asm_file_nth_copy_read_by_offset == nullptr || !handle_is_asm(handle))
        return os_file_read_by_offset(handle, offset, buffer, length);
    if (os_asm_conn_is_null())
        return 0;
    AsmErr err;
    int32_t code = os_asm_file_nth_copy_read_by_offset(context, os_asm_con_get(), handle,
                                                       copy_no, offset, buffer, length, err.text,
                                                       &err.len);
    if (code >= 0)
        return 1;
    halt_if_conn_lost(code, "os_file_nth_copy_read_by_offset error!", 0);
    return 0;
}

int32_t os_file_read_by_offset_normal_ex(os_file_handle handle, uint64_t offset, void* buffer,
                                         uint32_t length, int64_t* read_length)
{
    if (handle_is_asm(handle)) {
        if (os_asm_conn_is_null())
            return 0;
        AsmErr err;
        int32_t code = os_asm_file_read_by_offset_normal(os_asm_con_get(), handle, offset,
                                                         buffer, length, err.text, &err.len);
        if (code < 0) {
            elog_report_ex(ELOG_ERROR,
                           "os_file_read_by_offset_normal->os_asm_file_read_by_offset error! "
                           "handle: 0x%x, offset: %lld, [CODE: %d]: %s",
                           static_cast<unsigned>(handle), static_cast<long long>(offset), code,
                           err.text);
            halt_if_conn_lost(code,
                              "os_file_read_by_offset_normal->os_asm_file_read_by_offset error!",
                              code);
            return 0;
        }
        *read_length = length;
        return 1;
    }
    if (handle_is_dfs(handle)) {
        if (os_dfs_conn_is_null())
            return 0;
        int32_t code = os_dfs_file_read_by_offset_normal(os_dfs_con_get(), handle, offset,
                                                         buffer, length, -1);
        if (code < 0) {
            elog_report_ex(ELOG_ERROR,
                           "os_file_read_by_offset_normal->os_dfs_file_read_by_offset error! "
                           "handle: 0x%x, offset: %lld, [CODE: %d]",
                           static_cast<unsigned>(handle), static_cast<long long>(offset), code);
            zq_sys_halt("os_file_read_by_offset_normal->os_dfs_file_read_by_offset error! "
                        "code=-6007, zq_sys_halt!!!",
                        code);
        }
        *read_length = length;
        return 1;
    }
    *read_length = os_pread(handle, buffer, length, offset);
    return 1;
}

int32_t os_file_read_by_offset_normal(os_file_handle handle, uint64_t offset, void* buffer,
                                      uint32_t length)
{
    int64_t read_length = 0;
    errno = 0;
    if (!os_file_read_by_offset_normal_ex(handle, offset, buffer, length, &read_length))
        return 0;
    if (read_length == static_cast<int64_t>(length))
        return 1;
    int saved = errno;
    elog_report_ex(ELOG_ERROR, "os_file_read_by_offset_normal error! handle: %d, code: %d, offset: %lld",
                   handle, saved, static_cast<long long>(offset));
    print_error("read error in os_file_read_by_offset_normal!", saved);
    return 0;
}

int32_t os_file_write_by_offset_low(void* context, os_file_handle handle, uint64_t offset,
                                    const void* buffer, uint32_t length, int32_t log_flag)
{
    if (handle_is_asm(handle)) {
        if (os_asm_conn_is_null())
            return 0;
        AsmErr err;
        int32_t code = os_asm_file_write_by_offset(context, os_asm_con_get(), handle, offset,
                                                   buffer, length, err.text, &err.len);
        if (code >= 0)
            return 1;
        if (log_flag == 1)
            elog_report_ex(ELOG_ERROR,
                           "os_file_write_by_offset->os_asm_file_write_by_offset error! handle: "
                           "0x%x, [CODE: %d]: %s",
                           static_cast<unsigned>(handle), code, err.text);
        halt_if_conn_lost(code, "os_file_write_by_offset->os_asm_file_write_by_offset error!", 0);
        return 0;
    }
    if (handle_is_dfs(handle)) {
        if (os_dfs_conn_is_null())
            return 0;
        int32_t code = os_dfs_file_write_by_offset(os_dfs_con_get(), handle, offset, length,
                                                   buffer, 1);
        if (code >= 0)
            return 1;
        halt_formatted(code,
                       "os_file_write_by_offset->os_dfs_file_write_by_offset error! handle: 0x%x, "
                       "offset: %lld, [CODE: %d]",
                       static_cast<unsigned>(handle), static_cast<long long>(offset), code);
    }
    errno = 0;
    int64_t r = os_pwrite(handle, buffer, length, offset, 0);
    if (r == static_cast<int64_t>(length))
        return 1;
    if (log_flag == 1) {
        int saved = errno;
        elog_report_ex(ELOG_ERROR,
                       "os_file_write_by_offset [pwrite] error! handle: %d, offset: %lld, "
                       "bytes_to_write: %d, bytes_writen:%d, code: %d, desc: %s",
                       handle, static_cast<long long>(offset), static_cast<int>(length),
                       static_cast<int>(r), saved, strerror(saved));
        print_error("write error in os_file_write_by_offset!", saved);
    }
    return 0;
}

int32_t os_file_write_by_offset(os_file_handle handle, uint64_t offset, const void* buffer,
                                uint32_t length)
{
    return os_file_write_by_offset_low(nullptr, handle, offset, buffer, length, 1);
}

int32_t os_file_write_by_offset_low_no_halt(os_file_handle handle, uint64_t offset,
                                            const void* buffer, uint32_t length, int32_t log_flag,
                                            uint32_t dfs_flag)
{
    if (handle_is_asm(handle)) {
        if (os_asm_conn_is_null())
            return OS_FILE_NO_CONN_CODE;
        AsmErr err;
        int32_t code = os_asm_file_write_by_offset(nullptr, os_asm_con_get(), handle, offset,
                                                   buffer, length, err.text, &err.len);
        if (code >= 0)
            return 0;
        if (log_flag == 1)
            elog_report_ex(ELOG_ERROR,
                           "os_file_write_by_offset->os_asm_file_write_by_offset error! handle: "
                           "0x%x, [CODE: %d]: %s",
                           static_cast<unsigned>(handle), code, err.text);
        return code;
    }
    if (handle_is_dfs(handle)) {
        if (os_dfs_conn_is_null())
            return OS_FILE_NO_CONN_CODE;
        int32_t code = os_dfs_file_write_by_offset(os_dfs_con_get(), handle, offset, length,
                                                   buffer, dfs_flag);
        return code < 0 ? code : 0;
    }
    ssize_t written = 0;
    int32_t code = pwrite_once_code(handle, buffer, length, offset, &written);
    if (code != 0 && log_flag == 1) {
        elog_report_ex(ELOG_ERROR,
                       "os_file_write_by_offset [pwrite] error! handle: %d, offset: %lld, "
                       "bytes_to_write: %d, bytes_writen:%d, code: %d, desc: %s",
                       handle, static_cast<long long>(offset), static_cast<int>(length),
                       static_cast<int>(written), code, strerror(code));
        print_error("write error in os_file_write_by_offset!", code);
    }
    return code;
}

int32_t os_file_write_by_offset_no_halt(os_file_handle handle, uint64_t offset,
                                        const void* buffer, uint32_t length, uint32_t dfs_flag)
{
    return os_file_write_by_offset_low_no_halt(handle, offset, buffer, length, 1, dfs_flag);
}

int32_t os_file_write_by_offset_normal(os_file_handle handle, uint64_t offset,
                                       const void* buffer, uint32_t length)
{
    if (handle_is_asm(handle)) {
        if (os_asm_conn_is_null())
            return 0;
        AsmErr err;
        int32_t code = os_asm_file_write_by_offset_normal(os_asm_con_get(), handle, offset,
                                                          buffer, length, err.text, &err.len);
        if (code >= 0)
            return 1;
        elog_report_ex(ELOG_ERROR,
                       "os_file_write_by_offset_normal->os_asm_file_write_by_offset error! "
                       "handle: 0x%x, offset: %lld, [CODE: %d]: %s",
                       static_cast<unsigned>(handle), static_cast<long long>(offset), code,
                       err.text);
        halt_if_conn_lost(code,
                          "os_file_write_by_offset_normal->os_asm_file_write_by_offset error!", 0);
        return 0;
    }
    if (handle_is_dfs(handle)) {
        if (os_dfs_conn_is_null())
            return 0;
        int32_t code = os_dfs_file_write_by_offset_normal(os_dfs_con_get(), handle, offset,
                                                          length, buffer, 1);
        if (code >= 0)
            return 1;
        halt_formatted(code,
                       "os_file_write_by_offset_normal->os_dfs_file_write_by_offset error! "
                       "handle: 0x%x, offset: %lld, [CODE: %d]",
                       static_cast<unsigned>(handle), static_cast<long long>(offset), code);
    }
    errno = 0;
    int64_t r = os_pwrite(handle, buffer, length, offset, 1);
    if (r == static_cast<int64_t>(length))
        return 1;
    int saved = errno;
    elog_report_ex(ELOG_ERROR,
                   "os_file_write_by_offset_normal [pwrite] error! handle: %d, offset: %lld, "
                   "bytes_to_write: %d, bytes_written: %d, code: %d, desc: %s",
                   handle, static_cast<long long>(offset), static_cast<int>(length),
                   static_cast<int>(r), saved, strerror(saved));
    print_error("write error in os_file_write_by_offset_normal!", saved);
    return 0;
}

int32_t os_file_read_normal(int32_t fd, void* buffer, uint32_t size, int32_t* length)
{
    return sequential_transfer(fd, "os_file_read_normal error! handle: %d, code: %d, desc: %s",
                               length, [&] { return ziz_file_sys.read(fd, buffer, size); });
}

int32_t os_file_write_normal(int32_t fd, const void* buffer, uint32_t length, int32_t* written)
{
    return sequential_transfer(fd, "os_file_write_normal error! handle: %d, code: %d, desc: %s",
                               written, [&] { return ziz_file_sys.write(fd, buffer, length); });
}

int32_t os_file_flush(os_file_handle handle)
{
    if (handle_is_asm(handle)) {
        if (global_os_var.direct_io != 0 && os_asm_sys_version > OS_ASM_SYS_VERSION_3_BASE)
            return 1;
        if (os_asm_conn_is_null())
            return 0;
        AsmErr err;
        return os_asm_file_flush(os_asm_con_get(), handle, err.text, &err.len);
    }
    if (handle_is_dfs(handle))
        return 1;
    int r = ziz_file_sys.fdatasync(handle);
    if (r == 0 || is_raw_device(handle))
        return 1;
    int saved = errno;
    elog_report_ex(ELOG_ERROR, "os_file_flush error! handle: %d, ret: %d, code: %d, desc: %s",
                   handle, r, saved, strerror(saved));
    aq_fprintf_inner(stderr, "os_file_flush error! handle: %d, ret: %d, code: %d, desc: %s\n",
                     handle, r, saved, strerror(saved));
    return 0;
}

uint64_t os_file_size_in_bytes_low(os_file_handle handle, uint32_t page_size)
{
    if (handle_is_asm(handle)) {
        if (os_asm_conn_is_null())
            return 0;
        alignas(8) unsigned char info[OS_ASM_INFO_REC_SIZE] = {};
        AsmErr err;
        int32_t code = os_asm_file_get_info(os_asm_con_get(), handle, info, err.text,
                                            &err.len);
        if (code >= 0)
            return os_rec_u64(info, OS_ASM_INFO_SIZE_OFF);
        elog_report_ex(ELOG_ERROR,
                       "os_file_size_in_bytes->os_asm_file_get_info error,handle: 0x%x, [CODE:%d] %s",
                       static_cast<unsigned>(handle), code, err.text);
        halt_if_conn_lost(code, "os_file_size_in_bytes->os_asm_file_get_info error!", 0);
        return 0;
    }
    if (handle_is_dfs(handle)) {
        if (os_dfs_conn_is_null())
            return 0;
        alignas(8) unsigned char info[OS_DFS_INFO_REC_SIZE] = {};
        int32_t code = os_dfs_file_get_info(os_dfs_con_get(), handle, info);
        if (code >= 0)
            return os_rec_u64(info, OS_DFS_INFO_SIZE_OFF);
        elog_report_ex(ELOG_ERROR,
                       "os_file_size_in_bytes->os_dfs_file_get_info error,handle: 0x%x, [CODE:%d]",
                       static_cast<unsigned>(handle), code);
        zq_sys_halt("os_file_size_in_bytes->os_dfs_file_get_info error! code=-6007, zq_sys_halt!!!",
                    code);
    }
    if (is_raw_device(handle)) {
        // The header page must hold the size field and fit the buffer.
        if (page_size < OS_FILE_RAW_SIZE_OFFSET + 4 || page_size > kMaxPageSize)
            return 0;
        AlignedBlock page(page_size, OS_FILE_DIRECT_ALIGN);
        if (page.data() == nullptr || !os_file_read_by_offset(handle, 0, page.data(), page_size))
            return 0;
        return static_cast<uint64_t>(load_le32(page.data() + OS_FILE_RAW_SIZE_OFFSET)) * page_size;
    }
    struct stat st {};
    if (ziz_file_sys.fstat(handle, &st) != 0)
        return 0;
    return static_cast<uint64_t>(st.st_size);
}

uint64_t os_file_size_in_bytes(os_file_handle handle)
{
    return os_file_size_in_bytes_low(handle, static_cast<uint32_t>(global_os_var.page_size));
}

int32_t os_file_zq_fallocate(int32_t fd, uint64_t offset, uint64_t length, int32_t* err_no)
{
    int r = ziz_file_sys.posix_fallocate(fd, static_cast<off_t>(offset), static_cast<off_t>(length));
    if (r == 0)
        return 1;
    *err_no = r;
    elog_report_ex(ELOG_ERROR,
                   "os_file_zq_fallocate error! handle: %d, offset: %lld, len: %lld, code: %d, "
                   "desc: %s",
                   fd, static_cast<long long>(offset), static_cast<long long>(length), r,
                   strerror(r));
    print_error("posix_fallocate error in os_file_extend!", r);
    if (r == ENOSPC) {
        ziz_file_sys.ftruncate(fd, static_cast<off_t>(offset));
        aq_fprintf_inner(stderr, "No space left on device!\n");
    }
    return 0;
}

int32_t os_file_is_s3fs(int32_t fd)
{
    struct statfs st {};
    if (ziz_file_sys.fstatfs(fd, &st) != 0) {
        int saved = errno;
        elog_report_ex(ELOG_WARNING, "os_file_is_s3fs [fstatfs] error! handle: %d, code: %d, desc: %s",
                       fd, saved, strerror(saved));
        return 0;
    }
    return st.f_type == kFuseMagic ? 1 : 0;
}

int32_t os_file_extend_fast(void* context, os_file_handle handle, uint64_t offset,
                            uint64_t length)
{
    if (handle_is_asm(handle)) {
        if (os_asm_conn_is_null())
            return 0;
        uint32_t option = global_os_hook.para_value != nullptr &&
                                  global_os_hook.para_value(context, 0, OS_FILE_PARA_ASM_INIT) == 1
                              ? 1
                              : 0;
        AsmErr err;
        int32_t code = os_asm_file_extend(os_asm_con_get(), handle, offset, length, option,
                                          err.text, &err.len);
        if (code >= 0)
            return 1;
        elog_report_ex(ELOG_ERROR, "os_file_extend_fast->os_asm_file_extend len:%d [CODE:%d] %s",
                       static_cast<int>(length), code, err.text);
        halt_if_conn_lost(code, "os_file_extend_fast->os_asm_file_extend error!", 0);
        return 0;
    }
    if (handle_is_dfs(handle)) {
        if (os_dfs_conn_is_null())
            return 0;
        int32_t code = os_dfs_file_extend(os_dfs_con_get(), handle, offset + length);
        if (code >= 0)
            return 1;
        elog_report_print(ELOG_ERROR, "os_file_extend_fast->os_dfs_file_extend: [CODE:%d]\n", code);
        return 0;
    }
    if (is_raw_device(handle))
        return 1;

    const uint64_t end = std::max(offset + length, kExtendTail);
    bool zero_tail = true;
    const bool on_fuse = os_file_is_s3fs(handle) != 0;
    const int32_t fast = global_os_var.fast_extend;
    if (!on_fuse && fast == 1) {
        int32_t err_no = 0;
        if (os_file_zq_fallocate(handle, offset, length, &err_no))
            return 1;
        errno = err_no;
        zero_tail = err_no == EOPNOTSUPP || err_no == EINVAL;
    } else if (!on_fuse && fast != 0) {
        errno = EINVAL;
        zero_tail = false;
    }
    if (zero_tail) {
        // Zeros only over the new part: below the old end lies data.
        const uint64_t start = std::max(end - kExtendTail, offset);
        const uint64_t count = end - start;
        errno = 0;
        if (os_pwrite(handle, kZeroTail, count, start, 0) == static_cast<int64_t>(count))
            return 1;
    }
    int saved = errno;
    elog_report_ex(ELOG_ERROR, "os_file_extend error! handle: %d, offset: %lld, code: %d, desc: %s",
                   handle, static_cast<long long>(end), saved, strerror(saved));
    print_error("write error in os_file_extend!", saved);
    return 0;
}

int32_t os_file_extend(void* context, os_file_handle handle, uint64_t offset, uint64_t length,
                       uint32_t /*value1*/, uint32_t /*value2*/, uint32_t /*value3*/)
{
    return os_file_extend_fast(context, handle, offset, length);
}

int32_t os_file_extend_fast_ex(int32_t fd, uint64_t offset, uint64_t length)
{
    const uint64_t count = std::min<uint64_t>(length, OS_FILE_DIRECT_ALIGN);
    if (count == 0)
        return 1;
    const uint64_t end = offset + length;
    errno = 0;
    if (os_pwrite(fd, kZeroTail, count, end - count, 0) == static_cast<int64_t>(count))
        return 1;
    int saved = errno;
    elog_report_ex(ELOG_ERROR, "os_file_extend [pwrite] error! handle: %d, offset: %lld, code: %d, desc: %s",
                   fd, static_cast<long long>(end), saved, strerror(saved));
    print_error("write error in os_file_extend!", saved);
    return 0;
}

int32_t os_file_extend_normal(void* context, os_file_handle handle, uint64_t offset,
                              uint64_t length, uint32_t kind)
{
    const uint64_t page_size =
        global_os_var.page_size > 0 ? static_cast<uint64_t>(global_os_var.page_size) : OS_FILE_DIRECT_ALIGN;
    AlignedBlock fill(kFillChunk, page_size);
    if (fill.data() == nullptr)
        return 0;
    memset(fill.data(), kFillByte, kFillChunk);

    // Storage-server files of kind 8 are written no further than the end of
    // each allocation unit per chunk.
    uint64_t unit = 0;
    if (handle_is_asm(handle)) {
        if (!os_asm_conn_is_null())
            os_asm_file_extend(os_asm_con_get(), handle, offset, length, 0, nullptr, nullptr);
        if (kind == OS_FILE_EXTEND_KIND_ASM_UNIT) {
            const auto unit1 = static_cast<uint64_t>(std::max(global_os_var.asm_ext_unit1, 0));
            const auto unit2 = static_cast<uint64_t>(std::max(global_os_var.asm_ext_unit2, 0));
            unit = os_asm_sys_version > OS_ASM_SYS_VERSION_3_BASE
                       ? (uint64_t{1024 * 1024} << ((static_cast<uint32_t>(handle) >> 17) & 7)) * unit1
                       : unit1 * unit2;
        }
    }
    const uint64_t end = offset + length;
    for (uint64_t p = offset; p < end;) {
        uint64_t chunk = kFillChunk - p % kFillChunk;
        if (unit != 0)
            chunk = std::min(chunk, unit - p % unit);
        chunk = std::min(chunk, end - p);
        bool ok;
        if (kind == OS_FILE_EXTEND_KIND_BY_OFFSET)
            ok = os_file_write_by_offset(handle, p, fill.data(), static_cast<uint32_t>(chunk)) != 0;
        else
            ok = os_io_low(context, handle, p, fill.data(), static_cast<uint32_t>(chunk), kIoFlagSync,
                           0) != 0;
        if (!ok)
            return 0;
        p += chunk;
    }
    os_file_flush(handle);
    return 1;
}

int32_t os_file_clear(os_file_handle handle, uint64_t from, uint64_t to, int32_t normal_flag)
{
    if (from == to)
        return 1;
    AlignedBlock zeros(kClearChunk, OS_FILE_DIRECT_ALIGN);
    if (zeros.data() == nullptr)
        return 0;
    memset(zeros.data(), 0, kClearChunk);
    int32_t ok = 1;
    for (uint64_t p = from; p < to && ok; ) {
        const auto chunk = static_cast<uint32_t>(std::min(kClearChunk, to - p));
        ok = normal_flag != 0 ? os_file_write_by_offset_normal(handle, p, zeros.data(), chunk)
                              : os_file_write_by_offset(handle, p, zeros.data(), chunk);
        p += chunk;
    }
    return ok;
}

}  // extern "C"

namespace {

/* The texts that tell the two truncations apart. */
struct TruncTexts {
    const char* asm_log;
    const char* asm_halt;
    const char* dfs_halt;
    const char* ftruncate_log;
    const char* ftruncate_perror;
};

constexpr TruncTexts kTrunc = {
    "os_file_trunc->os_asm_file_trunc error.handle: 0x%x, [CODE:%d] %s",
    "os_file_trunc->os_asm_file_trunc error!",
    "os_file_trunc->os_dfs_file_trunc error.handle: 0x%x, [CODE:%d]",
    "os_file_trunc [ftruncate] error! handle: %d, offset: %lld, code: %d, desc: %s",
    "lseek error in os_file_trunc",
};

constexpr TruncTexts kTruncNormal = {
    "os_file_trunc_normal->os_asm_file_trunc error.handle: 0x%x, [CODE:%d] %s",
    "os_file_trunc_normal->os_asm_file_trunc error!",
    "os_file_trunc_normal->os_dfs_file_trunc error.handle: 0x%x, [CODE:%d]",
    "os_file_trunc_normal [SetEndOfFile] error! handle: %d, offset: %lld, code: %d, desc: %s",
    "lseek error in os_file_trunc_normal",
};

enum class TruncStep { Answered, Cut };

/* The steps both truncations share; Cut when the local file was cut and
   flushed, else *answer holds the result. */
TruncStep trunc_common(const TruncTexts& texts, os_file_handle handle, uint64_t length,
                       int32_t clear_normal, int32_t* answer)
{
    *answer = 0;
    if (handle_is_asm(handle)) {
        if (os_asm_conn_is_null())
            return TruncStep::Answered;
        AsmErr err;
        uint64_t word = 0;
        int32_t code = os_asm_file_trunc(os_asm_con_get(), handle, length, &word, err.text,
                                         &err.len);
        if (code >= 0) {
            *answer = 1;
            return TruncStep::Answered;
        }
        elog_report_ex(ELOG_ERROR, texts.asm_log, static_cast<unsigned>(handle), code, err.text);
        halt_if_conn_lost(code, texts.asm_halt, 0);
        return TruncStep::Answered;
    }
    if (handle_is_dfs(handle)) {
        if (os_dfs_conn_is_null())
            return TruncStep::Answered;
        int32_t code = os_dfs_file_trunc(os_dfs_con_get(), handle, length);
        if (code >= 0) {
            *answer = 1;
            return TruncStep::Answered;
        }
        char text[512];
        snprintf(text, sizeof text, texts.dfs_halt, static_cast<unsigned>(handle), code);
        zq_sys_halt(text, code);
    }
    if (is_raw_device(handle))
        return TruncStep::Answered;
    if (global_os_var.zero_fill != 0) {
        uint64_t size = os_file_size_in_bytes(handle);
        if (size > length)
            os_file_clear(handle, length, size, clear_normal);
    }
    if (ziz_file_sys.ftruncate(handle, static_cast<off_t>(length)) != 0) {
        int saved = errno;
        elog_report_ex(ELOG_ERROR, texts.ftruncate_log, handle, static_cast<long long>(length),
                       saved, strerror(saved));
        print_error(texts.ftruncate_perror, saved);
        return TruncStep::Answered;
    }
    os_file_flush(handle);
    *answer = 1;
    return TruncStep::Cut;
}

}  // namespace

extern "C" {

int32_t os_file_trunc(const char* /*source_file*/, os_file_handle handle, uint64_t length,
                      int32_t /*line*/)
{
    int32_t answer = 0;
    if (trunc_common(kTrunc, handle, length, 0, &answer) != TruncStep::Cut)
        return answer;
    struct statfs st {};
    if (ziz_file_sys.fstatfs(handle, &st) != 0) {
        int saved = errno;
        elog_report_ex(ELOG_WARNING, "os_file_trunc [fstatfs] error! handle: %d, code: %d, desc: %s",
                       handle, saved, strerror(saved));
        return 1;
    }
    if (st.f_type == kVxfsMagic) {
        // Clears the extent reservation that VxFS keeps past the new end.
        unsigned char reserve[24] = {};
        if (ziz_file_sys.ioctl(handle, kVxSetExtReserve, reserve) != 0) {
            int saved = errno;
            elog_report_ex(ELOG_WARNING, "os_file_trunc [vx_ioctl] error! handle: %d, code: %d, desc: %s",
                           handle, saved, strerror(saved));
        }
    }
    return 1;
}

int32_t os_file_trunc_normal(os_file_handle handle, uint64_t length)
{
    int32_t answer = 0;
    trunc_common(kTruncNormal, handle, length, 1, &answer);
    return answer;
}

}  // extern "C"
