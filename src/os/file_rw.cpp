/* Moving bytes in and out of files of every back-end kind: the positional
   primitives on local descriptors, which retry failures 100 times 3 ms apart
   and keep every retried piece of a direct transfer 512-aligned, and the
   operations that pick their kind's table once and call through it: reads,
   writes, halting page I/O, flushing and sizing, growing, clearing and
   truncating. */
#include "os/file_rw.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cstddef>

#include "base/console.h"
#include "base/elog_messages.h"
#include "base/event_log.h"
#include "base/halt.h"
#include "os/file_copy.h"
#include "os/file_methods.h"
#include "base/sys_calls.h"
#include "os/os_settings.h"
#include "os/thread.h"

#include "os/file_util.h"

namespace {

using ziz::file::addr32;
using ziz::file::AlignedBlock;
using ziz::file::kIoFlagRead;
using ziz::file::kZeroTail;
using ziz::file::print_error;

constexpr int32_t kMsgIoHalt = 377;

constexpr uint64_t kFillChunk = 32 * 1024;
constexpr uint8_t kFillByte = 0xFA;
constexpr uint64_t kClearChunk = 1024 * 1024;
constexpr uint32_t kIoFlagSync = 0x4;
constexpr long kFuseMagic = 0x65735546;

void retry_pause() { os_thread_sleep_low(OS_FILE_RETRY_SLEEP_MS); }

bool is_aligned(uint64_t value) { return value % OS_FILE_DIRECT_ALIGN == 0; }

/* The part counted of a transfer call that moved a count not on the
   direct-I/O granule while the rest still is: logs it and rounds it down,
   so that the next piece starts aligned. */
int64_t aligned_part(const char* kind, int64_t count, int32_t fd, uint64_t offset, const void* buf,
                     uint64_t remaining)
{
    // An unaligned remainder is the tail of the transfer, where no rule is left to keep, and an
    // aligned count needs no rounding; both pass unchanged.
    if (!is_aligned(remaining) || is_aligned(static_cast<uint64_t>(count)))
        return count;
    // Callers still look at errno after the transfer, so the logging must not disturb it.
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
    // With 8192 bytes remaining and 5000 moved, 5000 / 512 is 9, so 4608 is counted and the next
    // piece starts there; the 392 bytes beyond it are transferred again. A count below 512 becomes
    // 0.
    return count / OS_FILE_DIRECT_ALIGN * OS_FILE_DIRECT_ALIGN;
}

/* Loops pread until size bytes or end of file; with align_rule, pieces are
   kept aligned and failures logged. */
int64_t pread_loop(int32_t fd, void* buffer, uint64_t size, uint64_t offset, bool align_rule)
{
    // Answers the bytes read, which is less than size only at the end of the file, or the negative
    // result of the failing call. Progress made before a failure is not reported, so a caller that
    // tries again starts from the first byte.
    auto* base = static_cast<unsigned char*>(buffer);
    uint64_t done = 0;
    while (done < size) {
        uint64_t remaining = size - done;
        ssize_t r = ziz_sys.pread(fd, base + done, remaining, static_cast<off_t>(offset + done));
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
        // End of file is no error: the bytes gathered so far are the answer, and the caller must
        // compare them with what it asked for.
        if (r == 0)
            break;
        int64_t counted = r;
        if (align_rule) {
            // Reading 4096 bytes from a 1000-byte file: the first call moves 1000, counted as 512;
            // the second, at 512, moves 488, which rounds to 0, so the answer is 512 + 488 = 1000.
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

// The result is used unchecked by the operations below, so a handle must belong to a kind that has
// a table.
const os_file_methods* of(os_file_handle handle) { return os_file_methods_of_handle(handle); }

}  // namespace

extern "C" {

// One attempt, with neither logging nor alignment of the pieces; os_pread puts the retries around
// it.
int64_t os_pread_low(int32_t fd, void* buffer, uint64_t size, uint64_t offset)
{
    return pread_loop(fd, buffer, size, offset, false);
}

int64_t os_pread(int32_t fd, void* buffer, uint64_t size, uint64_t offset)
{
    int64_t r = os_pread_low(fd, buffer, size, offset);
    // Only a negative result is retried. A short count means the end of the file, which waiting
    // would not change. With 100 retries 3 ms apart, a lasting error comes back after at least 300
    // ms of pauses, with errno from the last attempt.
    for (int i = 0; r < 0 && i < OS_FILE_RETRY_COUNT; i++) {
        retry_pause();
        r = os_pread_low(fd, buffer, size, offset);
    }
    return r;
}

// Makes a single attempt: the aligned and logged variant leaves any retry to its caller.
int64_t os_pread_err(int32_t fd, void* buffer, uint64_t size, uint64_t offset)
{
    return pread_loop(fd, buffer, size, offset, true);
}

// Success is the full length. A failure answers with the result of the call that stopped the loop,
// not with the bytes already written, so part of the range may have changed on disk. A normal_flag
// of 0 asks for aligned pieces.
int64_t os_pwrite_low(int32_t fd, const void* buffer, uint64_t length, uint64_t offset,
                      int32_t normal_flag)
{
    auto* base = static_cast<const unsigned char*>(buffer);
    uint64_t done = 0;
    while (done < length) {
        uint64_t remaining = length - done;
        ssize_t r =
            ziz_sys.pwrite(fd, base + done, remaining, static_cast<off_t>(offset + done));
        // A call that writes nothing would loop here forever.
        if (r <= 0 || static_cast<uint64_t>(r) > remaining) {
            // A zero-byte write sets no errno of its own, so EIO stands in and the callers have a
            // code to report.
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
        // After a partial write of 1000 out of 4096 bytes only 512 are counted. The next piece
        // writes the other 488 again, with the same data at the same place, but from an aligned
        // offset and buffer position.
        if (normal_flag == 0)
            counted = aligned_part("pwrite", r, fd, offset + done, base + done, remaining);
        done += static_cast<uint64_t>(counted);
    }
    return static_cast<int64_t>(length);
}

// Each retry writes the whole range again from its start, which is harmless because the bytes and
// the offset stay the same. Unlike os_pread, anything but the full length is retried.
int64_t os_pwrite(int32_t fd, const void* buffer, uint64_t length, uint64_t offset,
                  int32_t normal_flag)
{
    const auto want = static_cast<int64_t>(length);
    int64_t r = os_pwrite_low(fd, buffer, length, offset, normal_flag);
    for (int i = 0; r != want && i < OS_FILE_RETRY_COUNT; i++) {
        // A normal write reports a full disk at once; the other kind keeps trying, in case space
        // is freed meanwhile.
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
        // Set again because the logging above may have changed it, and callers such as
        // os_io_low_real read errno after the return.
        errno = EIO;
    }
    return r;
}

int32_t os_io_low(void* context, os_file_handle handle, uint64_t offset, void* buffer,
                  uint32_t length, uint32_t flags, uint8_t option)
{
    return of(handle)->page_io(context, handle, offset, buffer, length, flags, option);
}

// The page I/O of local files, where the handle is itself the descriptor. It answers 1 or halts
// the process, so a caller never gets a 0 to handle. A short transfer counts as a failure just as
// an error does.
int32_t os_io_low_real(void* context, os_file_handle handle, uint64_t offset, void* buffer,
                       uint32_t length, uint32_t flags, uint8_t /*option*/)
{
    const bool read = (flags & kIoFlagRead) != 0;
    // Cleared so that a short read, which sets no errno, is reported with code 0 instead of a
    // stale one.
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
        // The notice has to come before the halt, the last step of this path. The hook is
        // optional, hence the NULL test.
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

// Answers 1 only when all length bytes arrived; a read reaching past the end of the file fails
// too. Unlike the page I/O above it logs and answers 0, leaving the decision to the caller.
int32_t os_file_read_by_offset_real(int32_t fd, uint64_t offset, void* buffer, uint32_t length)
{
    errno = 0;
    int64_t r = os_pread(fd, buffer, length, offset);
    if (r == static_cast<int64_t>(length))
        return 1;
    int saved = errno;
    // Running out of memory is logged as a warning, every other code as an error, including the 0
    // of a short read.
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
    return of(handle)->read(context, handle, offset, buffer, length);
}

// Passes no context, so the kind's read must cope with a null one.
int32_t os_file_read_by_offset(os_file_handle handle, uint64_t offset, void* buffer,
                               uint32_t length)
{
    return os_file_read_by_offset_low(nullptr, handle, offset, buffer, length);
}

int32_t os_file_bulk_read_by_offset(os_file_handle handle, uint64_t offset, void* buffer,
                                    uint32_t length)
{
    return of(handle)->read_bulk(handle, offset, buffer, length);
}

int32_t os_file_nth_copy_read_by_offset(void* context, os_file_handle handle, uint8_t copy_no,
                                        uint64_t offset, void* buffer, uint32_t length)
{
    return of(handle)->read_copy(context, handle, copy_no, offset, buffer, length);
}

// Gives the caller the byte count in read_length, so a short read can be told from a failed one;
// os_file_read_by_offset_normal turns a short count into a failure.
int32_t os_file_read_by_offset_normal_ex(os_file_handle handle, uint64_t offset, void* buffer,
                                         uint32_t length, int64_t* read_length)
{
    return of(handle)->read_normal(handle, offset, buffer, length, read_length);
}

int32_t os_file_read_by_offset_normal(os_file_handle handle, uint64_t offset, void* buffer,
                                      uint32_t length)
{
    int64_t read_length = 0;
    errno = 0;
    // A failure of the kind's read is passed on without a message here; only a read that succeeded
    // but came up short is logged below.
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

int32_t os_hfs_file_read(os_file_handle handle, uint64_t offset, void* buffer, uint32_t length)
{
    return of(handle)->read_hfs(handle, offset, buffer, length);
}

// Turns the answer round: 0 is success here and OS_FILE_COPY_CODE_READ is failure, whereas
// os_file_read_by_offset answers nonzero for success.
int32_t os_file_read_hfs_plain(os_file_handle handle, uint64_t offset, void* buffer,
                               uint32_t length)
{
    return os_file_read_by_offset(handle, offset, buffer, length) ? 0 : OS_FILE_COPY_CODE_READ;
}

int32_t os_file_write_by_offset_low(void* context, os_file_handle handle, uint64_t offset,
                                    const void* buffer, uint32_t length, int32_t log_flag)
{
    return of(handle)->write(context, handle, offset, buffer, length, log_flag);
}

// The plain form of a write: no context, and the log flag set to 1.
int32_t os_file_write_by_offset(os_file_handle handle, uint64_t offset, const void* buffer,
                                uint32_t length)
{
    return os_file_write_by_offset_low(nullptr, handle, offset, buffer, length, 1);
}

int32_t os_file_write_by_offset_low_no_halt(os_file_handle handle, uint64_t offset,
                                            const void* buffer, uint32_t length, int32_t log_flag,
                                            uint32_t dfs_flag)
{
    return of(handle)->write_no_halt(handle, offset, buffer, length, log_flag, dfs_flag);
}

int32_t os_file_write_by_offset_no_halt(os_file_handle handle, uint64_t offset,
                                        const void* buffer, uint32_t length, uint32_t dfs_flag)
{
    return os_file_write_by_offset_low_no_halt(handle, offset, buffer, length, 1, dfs_flag);
}

int32_t os_file_write_by_offset_normal(os_file_handle handle, uint64_t offset,
                                       const void* buffer, uint32_t length)
{
    return of(handle)->write_normal(handle, offset, buffer, length);
}

/* The sequential transfers take local descriptors only; -1 moves nothing. */
int32_t os_file_read_normal(int32_t fd, void* buffer, uint32_t size, int32_t* length)
{
    // Tested before the table lookup, since an invalid handle has no kind to look up. The count is
    // set to 0 so that the caller does not read an unset value.
    if (fd == OS_FILE_HANDLE_INVALID) {
        *length = 0;
        return 0;
    }
    return of(fd)->read_sequential(fd, buffer, size, length);
}

int32_t os_file_write_normal(int32_t fd, const void* buffer, uint32_t length, int32_t* written)
{
    if (fd == OS_FILE_HANDLE_INVALID) {
        *written = 0;
        return 0;
    }
    return of(fd)->write_sequential(fd, buffer, length, written);
}

int32_t os_file_flush(os_file_handle handle) { return of(handle)->flush(handle); }

uint64_t os_file_size_in_bytes_low(os_file_handle handle, uint32_t page_size)
{
    return of(handle)->size(handle, page_size);
}

// Supplies the configured page size, which the kind's size operation takes as an argument; use the
// low form for a file with another page size.
uint64_t os_file_size_in_bytes(os_file_handle handle)
{
    return os_file_size_in_bytes_low(handle, static_cast<uint32_t>(global_os_var.page_size));
}

int32_t os_file_zq_fallocate(int32_t fd, uint64_t offset, uint64_t length, int32_t* err_no)
{
    // posix_fallocate returns its error code instead of setting errno, so r itself is logged and
    // stored. On success err_no is left untouched.
    int r = ziz_sys.posix_fallocate(fd, static_cast<off_t>(offset), static_cast<off_t>(length));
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
        // A failed allocation may already have lengthened the file, so it is cut back to offset.
        // Everything from offset on goes, so offset must be the old end: growing a 1 MiB file by 4
        // MiB without room leaves 1 MiB.
        ziz_sys.ftruncate(fd, static_cast<off_t>(offset));
        aq_fprintf_inner(stderr, "No space left on device!\n");
    }
    return 0;
}

// Recognizes the file system by its FUSE type number, so any FUSE mount answers 1. A failed query
// is logged and answers 0, the same as an ordinary file system.
int32_t os_file_is_s3fs(int32_t fd)
{
    struct statfs st {};
    if (ziz_sys.fstatfs(fd, &st) != 0) {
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
    return of(handle)->extend(context, handle, offset, length);
}

int32_t os_file_extend(void* context, os_file_handle handle, uint64_t offset, uint64_t length,
                       uint32_t /*value1*/, uint32_t /*value2*/, uint32_t /*value3*/)
{
    return os_file_extend_fast(context, handle, offset, length);
}

// Grows a file by writing only its last bytes, at most 512; a gap left beyond the old end reads as
// zeros. With offset 8192 and length 1048576 the end is 1056768, and 512 bytes go to 1056256.
// Unlike os_file_zq_fallocate this does not reserve the blocks in between.
int32_t os_file_extend_fast_ex(int32_t fd, uint64_t offset, uint64_t length)
{
    // A growth of less than 512 bytes writes just that many, so nothing before offset is
    // overwritten.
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

// Fills the new range with kFillByte piece by piece, then flushes once. A failed piece ends the
// work with 0, and the pieces written before it stay in the file.
int32_t os_file_extend_normal(void* context, os_file_handle handle, uint64_t offset,
                              uint64_t length, uint32_t kind)
{
    // The buffer is aligned to the page size for direct I/O; when none is configured yet, the
    // 512-byte granule takes its place.
    const uint64_t page_size =
        global_os_var.page_size > 0 ? static_cast<uint64_t>(global_os_var.page_size) : OS_FILE_DIRECT_ALIGN;
    AlignedBlock fill(kFillChunk, page_size);
    if (fill.data() == nullptr)
        return 0;
    memset(fill.data(), kFillByte, kFillChunk);

    // The kind may name a unit that no single write may cross; 0 means there is no such limit.
    const uint64_t unit = of(handle)->fill_unit(handle, offset, length, kind);
    const uint64_t end = offset + length;
    for (uint64_t p = offset; p < end;) {
        // Each piece ends at a 32 KiB boundary of the file, at a unit boundary or at the end,
        // whichever comes first. From 40960 to 106496 without a unit the pieces are 24576, 32768
        // and 8192 bytes, so only the first and the last are short.
        uint64_t chunk = kFillChunk - p % kFillChunk;
        if (unit != 0)
            chunk = std::min(chunk, unit - p % unit);
        chunk = std::min(chunk, end - p);
        bool ok;
        // The two kinds of extension differ in their write path: a plain write by offset, or page
        // I/O with the sync flag, which for a local file halts on failure instead of answering 0.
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

// Writes zeros from from up to, but not including, to, and leaves the flush to the caller. A
// failure stops it with the earlier pieces already cleared.
int32_t os_file_clear(os_file_handle handle, uint64_t from, uint64_t to, int32_t normal_flag)
{
    // An empty range succeeds before the 1 MiB buffer is allocated, so it cannot fail for lack of
    // memory.
    if (from == to)
        return 1;
    AlignedBlock zeros(kClearChunk, OS_FILE_DIRECT_ALIGN);
    if (zeros.data() == nullptr)
        return 0;
    memset(zeros.data(), 0, kClearChunk);
    int32_t ok = 1;
    for (uint64_t p = from; p < to && ok; ) {
        // At most 1 MiB at a time, so the narrowing to 32 bits loses nothing: a range of 2.5 MiB
        // takes two full pieces and one of 524288 bytes.
        const auto chunk = static_cast<uint32_t>(std::min(kClearChunk, to - p));
        ok = normal_flag != 0 ? os_file_write_by_offset_normal(handle, p, zeros.data(), chunk)
                              : os_file_write_by_offset(handle, p, zeros.data(), chunk);
        p += chunk;
    }
    return ok;
}

}  // extern "C"

namespace {

/* The texts and local steps that tell the two truncations apart. */
constexpr os_file_trunc_req kTrunc = {
    "os_file_trunc->os_asm_file_trunc error.handle: 0x%x, [CODE:%d] %s",
    "os_file_trunc->os_asm_file_trunc error!",
    "os_file_trunc->os_dfs_file_trunc error.handle: 0x%x, [CODE:%d]",
    "os_file_trunc [ftruncate] error! handle: %d, offset: %lld, code: %d, desc: %s",
    "lseek error in os_file_trunc",
    0,
    1,
};

// Filled by position, so the order must follow os_file_trunc_req. The last two values are the
// reverse of those in kTrunc. The texts are formats, so their conversions must keep matching the
// arguments the back ends pass.
constexpr os_file_trunc_req kTruncNormal = {
    "os_file_trunc_normal->os_asm_file_trunc error.handle: 0x%x, [CODE:%d] %s",
    "os_file_trunc_normal->os_asm_file_trunc error!",
    "os_file_trunc_normal->os_dfs_file_trunc error.handle: 0x%x, [CODE:%d]",
    "os_file_trunc_normal [SetEndOfFile] error! handle: %d, offset: %lld, code: %d, desc: %s",
    "lseek error in os_file_trunc_normal",
    1,
    0,
};

}  // namespace

extern "C" {

// Ignores the caller's file and line. The work is the same table call as in os_file_trunc_normal;
// only the request passed along, with its texts and two flags, differs.
int32_t os_file_trunc(const char* /*source_file*/, os_file_handle handle, uint64_t length,
                      int32_t /*line*/)
{
    return of(handle)->truncate(handle, length, &kTrunc);
}

int32_t os_file_trunc_normal(os_file_handle handle, uint64_t length)
{
    return of(handle)->truncate(handle, length, &kTruncNormal);
}

}  // extern "C"
