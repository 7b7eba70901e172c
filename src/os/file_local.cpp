/*
 * The local-file back-end of the file layer: its table of file operations over
 * the operating system's calls (through the system-call table).
 * Raw devices are local files with device rules of their own, and those rules
 * live here: direct I/O, a header page that holds the size, nothing to grow,
 * cut or remove, no free-space check.
 */
#include "os/file_local.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <linux/fs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>

#include "base/console.h"
#include "base/elog_messages.h"
#include "base/event_log.h"
#include "base/path.h"
#include "os/file_check.h"
#include "os/file_copy.h"
#include "os/file_dir.h"
#include "os/file_methods.h"
#include "os/file_open.h"
#include "os/file_rewrite.h"
#include "os/file_rw.h"
#include "base/sys_calls.h"
#include "os/os_settings.h"

#include "os/file_util.h"

namespace ziz::file {

// The text is formatted once into a fixed 1024-byte buffer, so a longer message is cut, not
// overrun. The error number comes in as an argument because formatting and logging may change
// errno. Only EACCES is also shown on stderr; the event log gets each failure.
void report_open_failure(int error, const char* format, ...)
{
    std::array<char, 1024> text;
    va_list args;
    va_start(args, format);
    vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    if (error == EACCES)
        aq_fprintf_inner(stderr, "%s\n", text.data());
    // The finished text goes in as an argument of "%s", so a percent sign inside a path is not
    // read as a format directive.
    elog_report_ex(ELOG_ERROR, "%s", text.data());
}

// Opens path and hands the descriptor to the caller, who must close it, or returns -1 with nothing
// left to close. The log flag silences failure messages only; the trace line at the end depends on
// traced() alone.
os_file_handle open_regular(const char* path, int flags, const PlainOpenTexts& texts, bool log)
{
    int fd = open_retry(path, flags, OS_FILE_CREATE_MODE);
    if (fd < 0) {
        // errno is copied before anything else runs, since the logging calls below may overwrite
        // it.
        int e = errno;
        if (log)
            report_open_failure(e, "%s error! path: '%s', code: %d, desc: %s", texts.name, path, e,
                                strerror(e));
        return -1;
    }
    // The type is read from the open descriptor and not from the path, so the answer is about the
    // very object that was opened, even if the name has been given to another one since.
    struct stat st;
    if (ziz_sys.fstat(fd, &st) != 0) {
        int e = errno;
        if (log) {
            aq_fprintf_inner(stderr, "%s stat error! path: '%s', code: %d, desc: %s\n",
                             texts.name, path, e, strerror(e));
            elog_report_ex(ELOG_ERROR, "%s error! path: '%s', code: %d, desc: %s", texts.name,
                           path, e, strerror(e));
        }
        drop(fd);
        return -1;
    }
    // A successful open does not prove a regular file: a directory, for one, can be opened with
    // O_RDONLY.
    if (!S_ISREG(st.st_mode)) {
        if (log)
            elog_report_ex(ELOG_ERROR, "%s error! path: '%s', ISREG(%d)", texts.name, path,
                           static_cast<int>(st.st_mode));
        drop(fd);
        return -1;
    }
    if (traced())
        elog_report_ex(ELOG_INFO, "%s handle : %d path : %s", texts.trace_name, fd, path);
    return fd;
}

}  // namespace ziz::file

namespace {

using ziz::file::AlignedBlock;
using ziz::file::drop;
using ziz::file::fstat_mode;
using ziz::file::kDirectFlags;
using ziz::file::kMsgFailed;
using ziz::file::kOpenReadWrite;
using ziz::file::open_regular;
using ziz::file::open_retry;
using ziz::file::PlainOpenTexts;
using ziz::file::print_error;
using ziz::file::kZeroTail;
using ziz::file::kZeroTailSize;
using ziz::file::report_open_failure;
using ziz::file::statvfs_unit;
using ziz::file::traced;

// O_EXCL makes the open fail with EEXIST when the name is already taken, even by a symbolic link.
// A creation therefore never picks up or overwrites an existing file.
constexpr int kCreateFlags = O_RDWR | O_CREAT | O_EXCL;
/* A raw device's header page is never shorter than this, so that the
   size field fits even under a tiny page size. */
constexpr uint32_t kRawHeaderMin = 512;
/* A raw device's header page is read into a buffer of at most this size. */
constexpr uint32_t kMaxPageSize = 32 * 1024;
constexpr const char* kCopyError = "copy error in os_file_copy!";
// Compared with the f_type that fstatfs reports; local_truncate sends kVxSetExtReserve only when
// the two match.
constexpr long kVxfsMagic = static_cast<long>(0xA501FCF5);
constexpr unsigned long kVxSetExtReserve = 0x56584627;

constexpr PlainOpenTexts kOpenRead = {"os_file_open_normal_rd", "os_file_open_normal_ex"};

// Serves the operations that know just a name, before anything is open; is_raw_device answers the
// same question for an open handle.
bool is_raw_path(const char* path) { return os_file_type_via_path(path) == OS_FILE_TYPE_RAW; }

bool is_raw_device(os_file_handle handle) { return os_file_type_via_id(handle) == OS_FILE_TYPE_RAW; }

/* ---- Opening, creating and closing ---- */

os_file_handle local_open_low(const char* path, uint32_t option_bits, int32_t read_only,
                              const char*)
{
    return os_file_open_low_real(path, option_bits, 0, read_only, nullptr, 0);
}

os_file_handle local_open_read(const char* path, int32_t log, const char*)
{
    return open_regular(path, O_RDONLY, kOpenRead, log != 0);
}

/* Keeps descriptors 0, 1 and 2 away from callers: a low descriptor is held
   open while the file is opened again with reopen, so that the next one
   comes from above 2; then every held one is closed. */
template <typename Reopen>
os_file_handle avoid_low_descriptors(os_file_handle fd, const char* format, const char* path,
                                     Reopen reopen)
{
    // Three places are enough, as only 0, 1 and 2 are ever held. The system gives out the lowest
    // free number, so each held one must stay open until the end: closed inside the loop, it would
    // come straight back. With 0 free and 1 and 2 in use, the first open gives 0, it is held,
    // reopen gives 3, then 0 is closed and 3 returned.
    std::array<int, 3> held{};
    size_t n_held = 0;
    while (fd >= 0 && fd <= 2 && n_held < held.size()) {
        held[n_held++] = fd;
        // The format must take an int and then a string, in this order.
        elog_report_ex(ELOG_INFO, format, fd, path);
        fd = reopen();
    }
    // Reached also when reopen fails: the loop ends on the negative value, the held descriptors
    // are still closed, and the caller gets -1.
    for (size_t i = 0; i < n_held; ++i)
        os_file_close_normal(held[i]);
    return fd;
}

os_file_handle local_open_normal(const char* path, const char*)
{
    if (path == nullptr)
        return -1;
    // Tries os_file_open_normal_rw first and os_file_open_normal_ex only when that gives -1. The
    // same lambda makes the first open and each repeat, so a repeat may also end in either of the
    // two.
    auto attempt = [path] {
        os_file_handle h = os_file_open_normal_rw(path, 1);
        return h != -1 ? h : os_file_open_normal_ex(path);
    };
    return avoid_low_descriptors(attempt(), "os_file_open_normal, handle = %d, file_path: %s", path,
                                 attempt);
}

// Creates a new file and fails if the name is taken. The request argument is not used. On success
// the handle is above 2, which may mean that the file was opened a second time by name after the
// creating open.
os_file_handle local_create_empty(const char* path, const os_file_create_req*)
{
    int fd = open_retry(path, kCreateFlags, OS_FILE_CREATE_MODE);
    if (fd < 0) {
        int e = errno;
        report_open_failure(e, "os_file_create_normal error! desc: %s, code: %d, path: %s",
                            strerror(e), e, path);
        return -1;
    }
    mode_t mode = 0;
    if (!fstat_mode(fd, &mode) || !S_ISREG(mode)) {
        print_error("open error in os_file_create_normal!", errno);
        drop(fd);
        elog_report_ex(ELOG_ERROR, "os_file_create_normal error! path: '%s', ISREG(%d)", path,
                       static_cast<int>(mode));
        return -1;
    }
    /* The repeated open takes the file just created: read-write, and never
       through a link put in its place. */
    auto reopen = [path] {
        // O_CREAT and O_EXCL are left out because the first open has already made the file, and
        // asking for it exclusively again would fail with EEXIST. Without O_CREAT the mode
        // argument has no effect.
        int again = open_retry(path, O_RDWR | O_NOFOLLOW, OS_FILE_CREATE_MODE);
        if (again < 0) {
            int e = errno;
            elog_report_ex(ELOG_ERROR, "os_file_create_normal error! desc: %s, code: %d, path: %s",
                           strerror(e), e, path);
            return -1;
        }
        // The type is tested again because this open went by name, and the name may lead to
        // another object than the one created above.
        mode_t again_mode = 0;
        if (!fstat_mode(again, &again_mode) || !S_ISREG(again_mode)) {
            drop(again);
            elog_report_ex(ELOG_ERROR, "os_file_create_normal error! path: '%s', ISREG(%d)",
                           path, static_cast<int>(again_mode));
            return -1;
        }
        return again;
    };
    fd = avoid_low_descriptors(fd, "os_file_create_normal_with_copy, handle = %d, file_path: %s",
                               path, reopen);
    if (fd >= 0 && traced())
        elog_report_ex(ELOG_INFO, "os_file_create_normal : handle : 0x%x, path: %s",
                       static_cast<unsigned>(fd), path);
    return fd;
}

// Callers pass errno straight after the failed open, before another call can change it. The
// message starts with the operation name held in the request.
void log_create_failure(const os_file_create_req* req, const char* path, int e)
{
    report_open_failure(e, "%s error! desc: %s, code: %d, path: %s", req->local_name, strerror(e),
                        e, path);
}

/* Writes the raw-device header page: zeros but for the size in pages. */
bool write_raw_header(os_file_handle fd, uint64_t size)
{
    // A page size of zero or less counts as 0 here; the header is then 512 bytes long and its page
    // count is 0. With a page size of 8192 the header is one whole page.
    uint32_t page = global_os_var.page_size > 0 ? static_cast<uint32_t>(global_os_var.page_size) : 0;
    uint32_t length = page < kRawHeaderMin ? kRawHeaderMin : page;
    // Direct I/O needs an aligned buffer, hence AlignedBlock and not a plain array. A null data
    // pointer is tested before use.
    AlignedBlock block(length, OS_FILE_DIRECT_ALIGN);
    unsigned char* header = block.data();
    if (header == nullptr)
        return false;
    memset(header, 0, length);
    // The test for 0 avoids a division by zero. The division drops a partial page: 20000 bytes
    // with 8192-byte pages are recorded as 2 pages.
    uint32_t pages = page == 0 ? 0 : static_cast<uint32_t>(size / page);
    // The count is stored lowest byte first whatever the host's byte order, and load_le32 reads it
    // back the same way. For 1 GiB in 8192-byte pages the count is 131072, or 0x00020000, and the
    // four bytes are 00 00 02 00.
    for (int i = 0; i < 4; ++i)
        header[OS_FILE_RAW_SIZE_OFFSET + i] = static_cast<unsigned char>(pages >> (8 * i));
    return os_file_write_by_offset(fd, 0, header, length) != 0;
}

/* Opens a raw device for a creation, refuses one smaller than size, asks
   for its initialisation and writes its header page. */
os_file_handle create_on_raw(const char* path, const os_file_create_req* req)
{
    elog_report_ex(ELOG_INFO, req->raw_info, path);
    // There is no O_CREAT here: the device node must exist already, and a mistyped device path
    // does not leave an ordinary file behind.
    int fd = open_retry(path, O_RDWR, OS_FILE_CREATE_MODE);
    if (fd < 0) {
        log_create_failure(req, path, errno);
        return -1;
    }
    uint64_t device_size = 0;
    // Only a device known to be too small is refused; if its size cannot be asked, the creation
    // goes on. A device of exactly the requested size is accepted.
    if (ziz_sys.ioctl(fd, BLKGETSIZE64, &device_size) == 0 && device_size < req->size) {
        ziz_sys.close(fd);
        std::array<char, 1024> line;
        // The format in the request must take a string and two long long values: first the size
        // asked for, then the size of the device.
        snprintf(line.data(), line.size(), req->raw_too_small, path,
                 static_cast<long long>(req->size), static_cast<long long>(device_size));
        aq_fprintf_inner(stderr, "%s\n", line.data());
        elog_report_ex(ELOG_ERROR, "%s", line.data());
        return -1;
    }
    // From here on each failure closes the descriptor before returning -1, so the caller never has
    // one to clean up.
    if (req->raw_init != 0 && !os_file_data_init(fd, 0, req->size)) {
        ziz_sys.close(fd);
        return -1;
    }
    // The initialisation is asked for from offset 0, a range that takes in the header page, so the
    // header must be written after it.
    if (!write_raw_header(fd, req->size)) {
        ziz_sys.close(fd);
        return -1;
    }
    return fd;
}

// Makes a new file, with kDirectFlags added when direct is set. The size in the request is not
// used here, so the file starts out empty.
os_file_handle create_regular(const char* path, bool direct, const os_file_create_req* req)
{
    int fd = open_retry(path, direct ? kCreateFlags | kDirectFlags : kCreateFlags,
                        OS_FILE_CREATE_MODE);
    if (fd < 0) {
        log_create_failure(req, path, errno);
        return -1;
    }
    mode_t mode = 0;
    if (!fstat_mode(fd, &mode) || !S_ISREG(mode)) {
        drop(fd);
        elog_report_ex(ELOG_ERROR, "%s type error! path : %s", req->local_name, path);
        return -1;
    }
    return fd;
}

// The path alone decides the route: an existing device is opened and given a header, any other
// name must be new. Both routes return a handle owned by the caller, or -1 after closing what they
// opened. The request's trace callback runs only on success and only while tracing is on.
os_file_handle local_create_sized(const char* path, const os_file_create_req* req)
{
    os_file_handle fd = is_raw_path(path) ? create_on_raw(path, req)
                                          : create_regular(path, req->direct != 0, req);
    if (fd < 0)
        return -1;
    if (traced())
        req->trace(path, fd);
    return fd;
}

// Reports success without touching the handle or the range.
int32_t local_data_init(os_file_handle, uint64_t, uint64_t) { return 1; }

// Does whatever the request's type and command say, so the same function can take or release a
// lock, waiting or not. By the rules of fcntl a length of 0 reaches to the end of the file,
// however far it grows.
int32_t local_lock(os_file_handle handle, uint64_t offset, int32_t length,
                   const os_file_lock_req* req)
{
    struct flock lock {};
    lock.l_type = req->type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = length;
    int r;
    // A signal can interrupt a waiting lock call with EINTR; that is no refusal, so the call is
    // simply made again.
    do {
        r = ziz_sys.fcntl_lock(handle, req->command, &lock);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        int e = errno;
        elog_report_ex(ELOG_ERROR, "%s error! desc: %s, code: %d, handle: %d, offset: %lld, len: %d",
                       req->name, strerror(e), e, handle, static_cast<long long>(offset), length);
        // With close_on_failure set, the handle is gone when 0 is returned, and the caller must
        // neither use it nor close it again. Without it the caller still owns the handle.
        if (req->close_on_failure != 0)
            ziz_sys.close(handle);
        return 0;
    }
    if (traced())
        elog_report_ex(ELOG_INFO, "%s handle : %d offset : %lld len: %d", req->name, handle,
                       static_cast<long long>(offset), length);
    return 1;
}

int32_t local_close_normal(os_file_handle handle, int32_t flush, const char* name)
{
    // The flush has to come before the close, which takes the descriptor away. Its result does not
    // affect the return value; only the close does.
    if (flush != 0)
        os_file_flush(handle);
    // The close is not repeated on EINTR: Linux has released the number even then, and a second
    // close could hit a descriptor that another thread has just been given.
    if (ziz_sys.close(handle) != 0) {
        int e = errno;
        print_error("close error in os_file_close_normal!", e);
        elog_report_ex(ELOG_ERROR, "%s error! code: %d, handle: %d", name, e, handle);
        return 0;
    }
    if (traced())
        elog_report_ex(ELOG_INFO, "%s : handle: %d", name, handle);
    return 1;
}

/* Overwrites a local file with zeros before it is removed. A symbolic link
   holds no data of its own, so its target is left alone; the open refuses
   a link that appears in the meantime. */
bool zero_fill_local(const char* path)
{
    struct stat st;
    // lstat looks at the name itself and does not follow a link. Anything but a regular file
    // counts as done, and so does a missing name, which lets local_remove go on to its unlink.
    if (ziz_sys.lstat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return true;
    os_file_handle fd = open_regular(path, O_RDWR | O_NOFOLLOW, kOpenReadWrite, true);
    if (fd < 0)
        return false;
    // The size is taken from the open file, and the range from 0 up to it is cleared. The handle
    // is closed whether or not the clearing worked, and only then is the result returned.
    uint64_t size = os_file_size_in_bytes(fd);
    bool cleared = os_file_clear(fd, 0, size, 0) != 0;
    os_file_close(fd);
    return cleared;
}

/* A raw device is neither cleared nor removed. */
int32_t local_remove(const char* path)
{
    // This test must stay first: it keeps both the zero fill and the unlink away from the device.
    // The caller is told of success though nothing was removed.
    if (is_raw_path(path)) {
        elog_report_ex(ELOG_INFO, "os_file_delete file: %s is raw", path);
        return 1;
    }
    // The clearing comes before the unlink because it opens the file by name. If it fails, the
    // file stays in place and 0 is returned.
    if (global_os_var.zero_fill != 0 && !zero_fill_local(path))
        return 0;
    // A file that is already gone counts as removed, so deleting the same name twice succeeds both
    // times.
    if (ziz_sys.unlink(path) != 0 && errno != ENOENT) {
        int e = errno;
        elog_report_ex(ELOG_ERROR, "os_file_delete file error! name: %s, code: %d, desc: %s", path,
                       e, strerror(e));
        print_error(strerror(e), e);
        return 0;
    }
    if (global_os_var.trace_flag != 0)
        elog_report_ex(ELOG_INFO, "os_file_delete file: %s", path);
    return 1;
}

// Follows links, so a link whose target is missing does not exist here, though local_name_taken
// reports its name as used. Any stat failure, such as a folder that may not be searched, also
// gives 0.
int32_t local_exists(const char* path)
{
    struct stat st;
    return ziz_sys.stat(path, &st) == 0 ? 1 : 0;
}

// Accepts what can hold data as a file or raw device: regular files, character devices and block
// devices. Directories, pipes and sockets give 0.
int32_t local_is_valid(const char* path)
{
    struct stat st;
    if (ziz_sys.stat(path, &st) != 0)
        return 0;
    return S_ISREG(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? 1 : 0;
}

/* ---- Reading and writing ---- */

int32_t local_read(void*, os_file_handle handle, uint64_t offset, void* buffer, uint32_t length)
{
    // This function, local_read_bulk and local_read_copy all end in the same positioned read; they
    // differ only in the arguments that their table entries require, and the extra ones are
    // ignored.
    return os_file_read_by_offset_real(handle, offset, buffer, length);
}

int32_t local_read_bulk(os_file_handle handle, uint64_t offset, void* buffer, uint32_t length)
{
    return os_file_read_by_offset_real(handle, offset, buffer, length);
}

int32_t local_read_copy(void*, os_file_handle handle, uint8_t, uint64_t offset, void* buffer,
                        uint32_t length)
{
    return os_file_read_by_offset_real(handle, offset, buffer, length);
}

/* A short read is the caller's to judge. */
int32_t local_read_normal(os_file_handle handle, uint64_t offset, void* buffer, uint32_t length,
                          int64_t* read_length)
{
    *read_length = os_pread(handle, buffer, length, offset);
    // The result is 1 even if the read failed, so *read_length is the only place where a caller
    // can see an error or a short read.
    return 1;
}

void log_pwrite_failure(const char* name, os_file_handle handle, uint64_t offset,
                        uint32_t length, int64_t written, int error)
{
    elog_report_ex(ELOG_ERROR,
                   "%s [pwrite] error! handle: %d, offset: %lld, bytes_to_write: %d, "
                   "bytes_writen:%d, code: %d, desc: %s",
                   name, handle, static_cast<long long>(offset), static_cast<int>(length),
                   static_cast<int>(written), error, strerror(error));
}

// Returns 1 only if the whole length was written. A failure gives 0, and it is logged only when
// log_flag is exactly 1.
int32_t local_write(void*, os_file_handle handle, uint64_t offset, const void* buffer,
                    uint32_t length, int32_t log_flag)
{
    // Cleared first because a short write need not set errno, and the message would otherwise show
    // a code left by some earlier call.
    errno = 0;
    int64_t r = os_pwrite(handle, buffer, length, offset, 0);
    if (r == static_cast<int64_t>(length))
        return 1;
    if (log_flag == 1) {
        int saved = errno;
        log_pwrite_failure("os_file_write_by_offset", handle, offset, length, r, saved);
        print_error("write error in os_file_write_by_offset!", saved);
    }
    return 0;
}

/* One pwrite of the whole range; 0 or the reason it failed. */
int32_t pwrite_once_code(int32_t fd, const void* buffer, uint32_t length, uint64_t offset,
                         ssize_t* written)
{
    // Asked for 8192 bytes, a write that moves 4096 gives EIO, one that fails with ENOSPC gives
    // ENOSPC, and a full one gives 0. EINTR is not retried here but returned like any other code.
    errno = 0;
    *written = ziz_sys.pwrite(fd, buffer, length, static_cast<off_t>(offset));
    if (*written == static_cast<ssize_t>(length))
        return 0;
    // A short count is no success: the caller would believe bytes are on
    // disk that are not.
    return *written < 0 && errno != 0 ? errno : EIO;
}

// The return value runs the other way from local_write: 0 is success and anything else is an errno
// code. The code is returned whether or not it was logged.
int32_t local_write_no_halt(os_file_handle handle, uint64_t offset, const void* buffer,
                            uint32_t length, int32_t log_flag, uint32_t)
{
    ssize_t written = 0;
    int32_t code = pwrite_once_code(handle, buffer, length, offset, &written);
    if (code != 0 && log_flag == 1) {
        log_pwrite_failure("os_file_write_by_offset", handle, offset, length, written, code);
        print_error("write error in os_file_write_by_offset!", code);
    }
    return code;
}

// Returns 1 or 0 like local_write, but has no log flag: each failure goes to the event log and to
// print_error.
int32_t local_write_normal(os_file_handle handle, uint64_t offset, const void* buffer,
                           uint32_t length)
{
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

/* One read or write on a local descriptor, repeated on EINTR; *count gets
   the bytes moved. */
template <typename Transfer>
int32_t sequential_transfer(int32_t fd, const char* failure_format, int32_t* count,
                            Transfer transfer)
{
    *count = 0;
    // Moves data at the descriptor's own file position, unlike the calls above that name an
    // offset. A short count is a success here: the caller has to compare *count with what it asked
    // for, and a read at the end of the file returns 1 with a count of 0.
    ssize_t r;
    do {
        // EINTR means that nothing was moved yet, so the repeat neither skips nor doubles any
        // bytes.
        r = transfer();
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        int saved = errno;
        // The caller's format must take the descriptor, the error code and its text, in this
        // order. *count was set to 0 before the transfer, so it is defined on this path too.
        elog_report_ex(ELOG_ERROR, failure_format, fd, saved, strerror(saved));
        return 0;
    }
    *count = static_cast<int32_t>(r);
    return 1;
}

int32_t local_read_sequential(int32_t fd, void* buffer, uint32_t size, int32_t* length)
{
    return sequential_transfer(fd, "os_file_read_normal error! handle: %d, code: %d, desc: %s",
                               length, [&] { return ziz_sys.read(fd, buffer, size); });
}

int32_t local_write_sequential(int32_t fd, const void* buffer, uint32_t length, int32_t* written)
{
    return sequential_transfer(fd, "os_file_write_normal error! handle: %d, code: %d, desc: %s",
                               written, [&] { return ziz_sys.write(fd, buffer, length); });
}

/* A raw device that refuses the flush is not a failure. */
int32_t local_flush(os_file_handle handle)
{
    // fdatasync writes the data and the metadata needed to read it back, such as a changed size,
    // but may leave out timestamps.
    int r = ziz_sys.fdatasync(handle);
    // The device type is looked up only after a failed flush, so the usual case costs one system
    // call.
    if (r == 0 || is_raw_device(handle))
        return 1;
    int saved = errno;
    elog_report_ex(ELOG_ERROR, "os_file_flush error! handle: %d, ret: %d, code: %d, desc: %s",
                   handle, r, saved, strerror(saved));
    aq_fprintf_inner(stderr, "os_file_flush error! handle: %d, ret: %d, code: %d, desc: %s\n",
                     handle, r, saved, strerror(saved));
    return 0;
}

// Puts the value together byte by byte, so p needs no alignment and the host's byte order does not
// matter: 00 00 02 00 gives 131072. Each byte is widened first, because a byte of 128 or more
// shifted left by 24 would not fit a signed int.
uint32_t load_le32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

/* A raw device's size is the page count in its header page. */
uint64_t local_size(os_file_handle handle, uint32_t page_size)
{
    // For a device the caller's page_size must be the one in force when write_raw_header stored
    // the count, as the result is their product. 0 stands for an empty file and for each kind of
    // failure, so callers cannot tell these apart.
    if (is_raw_device(handle)) {
        // The header page must hold the size field and fit the buffer.
        if (page_size < OS_FILE_RAW_SIZE_OFFSET + 4 || page_size > kMaxPageSize)
            return 0;
        // Device reads are done with an aligned buffer, and the whole page is read although only
        // four bytes of it are used.
        AlignedBlock page(page_size, OS_FILE_DIRECT_ALIGN);
        if (page.data() == nullptr || !os_file_read_by_offset(handle, 0, page.data(), page_size))
            return 0;
        // The count is widened before the multiplication. 1048576 pages of 8192 bytes are 8 GiB,
        // which would not fit in 32 bits.
        return static_cast<uint64_t>(load_le32(page.data() + OS_FILE_RAW_SIZE_OFFSET)) * page_size;
    }
    struct stat st {};
    if (ziz_sys.fstat(handle, &st) != 0)
        return 0;
    return static_cast<uint64_t>(st.st_size);
}

/* A raw device has its size already; other files get the space reserved
   (fast extension) or the tail up to the new end written with zeros. */
int32_t local_extend(void*, os_file_handle handle, uint64_t offset, uint64_t length)
{
    if (is_raw_device(handle))
        return 1;

    // The end is never below kZeroTailSize, so the subtraction further down cannot go below zero.
    // A very small file may therefore grow past the length asked for: with T for that size, offset
    // 0 and length T/4 still give an end of T.
    const uint64_t end = std::max(offset + length, kZeroTailSize);
    // Chooses between writing zeros and giving up. It stays true with fast extension at 0 and for
    // handles that os_file_is_s3fs recognises, whatever the setting. With the setting at 1 it
    // depends on why the reservation failed; any other value is refused with EINVAL.
    bool zero_tail = true;
    const bool on_fuse = os_file_is_s3fs(handle) != 0;
    const int32_t fast = global_os_var.fast_extend;
    if (!on_fuse && fast == 1) {
        int32_t err_no = 0;
        if (os_file_zq_fallocate(handle, offset, length, &err_no))
            return 1;
        errno = err_no;
        // Zeros are written only when the file system cannot reserve space at all. Other errors,
        // such as a full disk, must be reported: writing just the tail could succeed and leave a
        // hole with no space behind it.
        zero_tail = err_no == EOPNOTSUPP || err_no == EINVAL;
    } else if (!on_fuse && fast != 0) {
        errno = EINVAL;
        zero_tail = false;
    }
    if (zero_tail) {
        // Zeros only over the new part: below the old end lies data.
        const uint64_t start = std::max(end - kZeroTailSize, offset);
        // At most kZeroTailSize bytes, here T. With offset 10T and length 4T, the end is 14T and
        // only 13T to 14T is written; the gap before it reads as zeros. With offset 10T and length
        // T/2, the start is held at 10T and T/2 bytes are written, leaving the data below the
        // offset alone.
        const uint64_t count = end - start;
        errno = 0;
        if (os_pwrite(handle, kZeroTail, count, start, 0) == static_cast<int64_t>(count))
            return 1;
    }
    // Each way to this point has set errno: from the reservation's err_no, from the refused
    // setting, or from the write, before which it was cleared.
    int saved = errno;
    // The offset in this message is the new end of the file, not the offset passed in.
    elog_report_ex(ELOG_ERROR, "os_file_extend error! handle: %d, offset: %lld, code: %d, desc: %s",
                   handle, static_cast<long long>(end), saved, strerror(saved));
    print_error("write error in os_file_extend!", saved);
    return 0;
}

uint64_t local_fill_unit(os_file_handle, uint64_t, uint64_t, uint32_t) { return 0; }

/* A raw device is never cut. A cut file is flushed, and os_file_trunc
   also clears the extent reservation that VxFS keeps past the new end. */
int32_t local_truncate(os_file_handle handle, uint64_t length, const os_file_trunc_req* req)
{
    // Reported as a failure, unlike local_extend, which tells the caller that a device is fine as
    // it is.
    if (is_raw_device(handle))
        return 0;
    // The clearing must come before the cut, since the bytes past the new end can no longer be
    // reached through the file afterwards. Cutting 100 bytes down to 40 clears 40 to 100; if the
    // file is not longer than length, there is nothing to clear.
    if (global_os_var.zero_fill != 0) {
        uint64_t size = os_file_size_in_bytes(handle);
        if (size > length)
            os_file_clear(handle, length, size, req->clear_normal);
    }
    if (ziz_sys.ftruncate(handle, static_cast<off_t>(length)) != 0) {
        int saved = errno;
        // The request supplies this format, which must take the handle, a long long length, the
        // error code and its text.
        elog_report_ex(ELOG_ERROR, req->ftruncate_log, handle, static_cast<long long>(length),
                       saved, strerror(saved));
        print_error(req->ftruncate_perror, saved);
        return 0;
    }
    os_file_flush(handle);
    // The cut itself is done by now, so whatever goes wrong below is only a warning and the result
    // stays 1.
    if (req->vxfs_reserve == 0)
        return 1;
    struct statfs st {};
    if (ziz_sys.fstatfs(handle, &st) != 0) {
        int saved = errno;
        elog_report_ex(ELOG_WARNING, "os_file_trunc [fstatfs] error! handle: %d, code: %d, desc: %s",
                       handle, saved, strerror(saved));
        return 1;
    }
    // The request number belongs to one file system's driver, so it is not sent to any other.
    if (st.f_type == kVxfsMagic) {
        unsigned char reserve[24] = {};
        if (ziz_sys.ioctl(handle, kVxSetExtReserve, reserve) != 0) {
            int saved = errno;
            elog_report_ex(ELOG_WARNING, "os_file_trunc [vx_ioctl] error! handle: %d, code: %d, desc: %s",
                           handle, saved, strerror(saved));
        }
    }
    return 1;
}

/* ---- Directories ---- */

int32_t local_next_sub_dir(void* listing, const char* path, char* name, int32_t*)
{
    return os_dir_get_next_sub_dir_os(static_cast<DIR*>(listing), path, name);
}

int32_t local_next_file(void* listing, const char* path, const char* suffix, char* name, int32_t*)
{
    return os_dir_get_next_file_os(static_cast<DIR*>(listing), path, suffix, name);
}

/* Every listing the other kinds do not claim is a local stream. */
int32_t local_owns_listing(void*) { return 1; }

// The pointer is taken to be a DIR stream, just as in local_next_sub_dir and local_next_file. It
// must not be used or closed again after this.
void local_close_listing(void* listing) { ziz_sys.closedir(static_cast<DIR*>(listing)); }

int32_t local_dir_exists(const char* path)
{
    // stat follows links, so a link to a directory counts as a directory.
    struct stat st;
    return ziz_sys.stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

/* Every '/' after the first character ends a parent to create. */
bool create_local_parents(const char* path, int32_t log_flag)
{
    // For "/a/b/c" this tries "/a", then "/a/b", and last the full path. The search starts at
    // index 1 so that the root's own slash does not yield an empty parent.
    const std::string whole(path);
    for (size_t slash = whole.find('/', 1); slash != std::string::npos;
         slash = whole.find('/', slash + 1)) {
        std::string parent = whole.substr(0, slash);
        if (os_dir_is_exist(parent.c_str()))
            continue;
        // Doubled slashes give a parent that ends in one: "a//b" yields "a" and then "a/". The
        // trailing separator is taken off before the folder is created.
        if (!parent.empty() && (parent.back() == '/' || parent.back() == '\\'))
            parent.pop_back();
        // The first failure ends the work; parents created up to then are left in place.
        if (!os_dir_create_low(parent.c_str(), log_flag))
            return false;
    }
    // The last folder is not tested for existence first, so for one that is already there the
    // result is whatever os_dir_create_low reports.
    return os_dir_create_low(path, log_flag) != 0;
}

int32_t local_dir_create(const char* path, int32_t log_flag)
{
    return create_local_parents(path, log_flag) ? 1 : 0;
}

/* A folder that will not open counts as empty. */
int32_t local_dir_is_empty(const char* path)
{
    DIR* stream = ziz_sys.opendir(path);
    if (stream == nullptr)
        return 1;
    bool empty = true;
    while (struct dirent* e = ziz_sys.readdir(stream)) {
        // Every directory lists itself and its parent, so those two names do not count. The first
        // other name settles the answer and ends the loop.
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    ziz_sys.closedir(stream);
    return empty ? 1 : 0;
}

/* Bit 0 asks for read access, bit 1 for write access. */
int32_t local_dir_accessible(const char* path, uint32_t mode)
{
    // access tests with the real user and group, not the effective ones. Each requested right must
    // be granted: mode 3 needs both, while mode 0 tests nothing and gives 1 even for a missing
    // path.
    if ((mode & 1u) != 0 && ziz_sys.access(path, R_OK) != 0)
        return 0;
    if ((mode & 2u) != 0 && ziz_sys.access(path, W_OK) != 0)
        return 0;
    return 1;
}

/* ---- Whole files and paths ---- */

/* The errno of a failed transfer; a short one without errno is EIO. */
int transfer_error(int64_t result) { return result < 0 && errno != 0 ? errno : EIO; }

// Checks the destination before writing to it, then takes one of two routes: a device is written
// in place, anything else goes through rewrite_file. Both use copy_into for the bytes. The source
// descriptor stays open throughout and is closed on each way out.
int32_t local_copy(const char* source, const char* destination, int32_t fail_if_exists)
{
    int src = open_retry(source, O_RDONLY | O_CLOEXEC, 0);
    if (src < 0) {
        int e = errno;
        print_error(kCopyError, e);
        elog_report_ex(ELOG_ERROR, "os_file_copy source open error! path: '%s', code: %d, desc: %s",
                       source, e, strerror(e));
        return 0;
    }
    // The common exit for a refused destination: it closes what is open, logs, and returns 0 as
    // the result of the whole copy. The error code arrives by value, so the closing cannot disturb
    // it. The format must take a string, two ints and a string.
    auto refuse_dest = [&](const char* format, int e, int dst) {
        if (dst >= 0)
            drop(dst);
        drop(src);
        print_error(kCopyError, e);
        elog_report_ex(ELOG_ERROR, format, destination, fail_if_exists, e, strerror(e));
        return 0;
    };
    constexpr const char* kOpen1 =
        "os_file_copy dest open[1] error! path: '%s', flag: %d, code: %d, desc: %s";
    constexpr const char* kOpen2 =
        "os_file_copy dest open[2] error! path: '%s', flag: %d, code: %d, desc: %s";
    if (fail_if_exists != 0) {
        // O_NONBLOCK keeps the probe from hanging on a pipe that has no writer. A successful open
        // proves that the name exists; the same demand is passed on to rewrite_file for names that
        // the probe could not open.
        int probe = open_retry(destination, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
        if (probe >= 0)
            return refuse_dest(kOpen1, EEXIST, probe);
    }
    struct stat src_st;
    if (ziz_sys.fstat(src, &src_st) != 0) {
        int e = errno;
        drop(src);
        print_error(kCopyError, e);
        elog_report_ex(ELOG_ERROR, "os_file_copy source open error! path: '%s', code: %d, desc: %s",
                       source, e, strerror(e));
        return 0;
    }
    // Opening the source itself as the destination would truncate it.
    struct stat dst_st;
    // Device and inode numbers identify a file whatever its name, and stat follows links, so a
    // hard link or a symbolic link to the source is caught as well as the same path.
    if (ziz_sys.stat(destination, &dst_st) == 0 && dst_st.st_dev == src_st.st_dev &&
        dst_st.st_ino == src_st.st_ino)
        return refuse_dest(kOpen2, EINVAL, -1);
    // dst_st is filled again, now for the name itself and not for what a link leads to. The tests
    // below and the choice of route depend on this second result.
    const bool dst_exists = ziz_sys.lstat(destination, &dst_st) == 0;
    if (dst_exists && S_ISLNK(dst_st.st_mode))
        return refuse_dest(kOpen2, ELOOP, -1);
    if (dst_exists && !S_ISREG(dst_st.st_mode) && !S_ISBLK(dst_st.st_mode) && !S_ISCHR(dst_st.st_mode))
        return refuse_dest(kOpen2, EINVAL, -1);

    // st_size gives no usable length for a device, so that case asks the file layer. The size is
    // fixed here: bytes appended later are not copied, and a source that shrinks gives a short
    // read, which fails the copy.
    const uint64_t size = S_ISREG(src_st.st_mode) ? static_cast<uint64_t>(src_st.st_size)
                                                  : os_file_size_in_bytes(src);
    // Stays 0 until a step fails. The code after rewrite_file uses this to tell a failed block,
    // already logged, from a failure in finishing the file.
    int last_error = 0;
    // One block moved whole, or the failed step logged with its path.
    auto moved = [&](int64_t r, uint64_t length, const char* step, const char* path) {
        // A block counts only if its whole length went; a short one is a failure with the code
        // EIO, or errno if the result was negative.
        if (r == static_cast<int64_t>(length))
            return true;
        last_error = transfer_error(r);
        elog_report_ex(ELOG_ERROR, "os_file_copy %s error! path: '%s', flag: %d, code: %d, desc: %s",
                       step, path, fail_if_exists, last_error, strerror(last_error));
        return false;
    };
    // Works by explicit offsets, so neither descriptor's position matters. With a block size of B
    // and a source of 2.5B, the rounds move B, B and B/2. An empty source takes no round and
    // succeeds.
    auto copy_into = [&](int dst) {
        std::array<unsigned char, OS_FILE_COPY_BLOCK> block;
        for (uint64_t offset = 0; offset < size; offset += block.size()) {
            const uint64_t length = std::min<uint64_t>(block.size(), size - offset);
            // Cleared so that transfer_error cannot pick up a code from an earlier call.
            errno = 0;
            if (!moved(os_pread(src, block.data(), length, offset), length, "pread source", source))
                return false;
            errno = 0;
            if (!moved(os_pwrite(dst, block.data(), length, offset, 1), length, "pwrite dest",
                       destination))
                return false;
        }
        return true;
    };
    bool ok = true;
    if (dst_exists && !S_ISREG(dst_st.st_mode)) {
        // A device is written in place.
        int dst = open_retry(destination, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
        if (dst < 0)
            return refuse_dest(kOpen2, errno, -1);
        ok = copy_into(dst);
        // The close is checked because a delayed write error may show up only here, after each
        // block seemed to succeed.
        if (ziz_sys.close(dst) != 0) {
            last_error = errno;
            elog_report_ex(ELOG_ERROR, "os_file_copy close dest error! path: '%s', code: %d, desc: %s",
                           destination, last_error, strerror(last_error));
            ok = false;
        }
    } else {
        // A file is replaced whole, with the source's mode and owner: a
        // copy never shows its bytes to more readers than the source did.
        const int32_t rc = ziz_os::rewrite_file(destination, source, OS_FILE_CREATE_MODE, 0,
                                                copy_into, nullptr, nullptr, fail_if_exists != 0);
        // This code is handled as a destination that could not be opened: the source is closed and
        // the reason logged with errno. Other failures go on below, where the source still has to
        // be closed.
        if (rc == OS_REWRITE_CREATE)
            return refuse_dest(kOpen2, errno, -1);
        if (rc != 0) {
            // A nonzero value means that a failed block has been logged with its own code, which
            // must not be overwritten here.
            if (last_error == 0) {
                // The bytes went; finishing the destination failed.
                last_error = errno;
                elog_report_ex(ELOG_ERROR,
                               "os_file_copy close dest error! path: '%s', code: %d, desc: %s",
                               destination, last_error, strerror(last_error));
            }
            ok = false;
        }
    }
    // Closed after a failed copy too. A failure here makes the result 0 even if all the bytes
    // arrived.
    if (ziz_sys.close(src) != 0) {
        last_error = errno;
        elog_report_ex(ELOG_ERROR,
                       "os_file_copy close source error! path: '%s', code: %d, desc: %s", source,
                       last_error, strerror(last_error));
        ok = false;
    }
    // The failures after the destination was opened meet here, so the user sees one message with
    // the last error, while the event log has one entry for each failed step.
    if (!ok) {
        print_error(kCopyError, last_error);
        return 0;
    }
    return 1;
}

int32_t local_rename(const char* old_path, const char* new_path)
{
    // rename replaces an existing target file in one step and moves nothing between file systems:
    // there it fails with EXDEV, and no copy is tried in its place.
    if (ziz_sys.rename(old_path, new_path) != 0) {
        int e = errno;
        elog_st_report_print(kMsgFailed, 5, "os_file_rename", old_path, new_path, e, strerror(e));
        return 0;
    }
    return 1;
}

/* A dangling link takes a name too. */
int32_t local_name_taken(const char* path)
{
    struct stat st;
    return ziz_sys.lstat(path, &st) == 0 ? 1 : 0;
}

bool fsid_is_zero(const struct statvfs& st) { return st.f_fsid == 0; }

/* The test shared by the file and directory checks: a raw device is never
   checked, a folder whose figures cannot be read never overflows. */
int32_t local_overflow(const char* path, const char* statvfs_path, int64_t size,
                       bool unknown_is_fit)
{
    // A result of 1 means that size does not fit; 0 means that it fits or that nothing can be
    // said. The path decides whether this is a raw device, while the figures come from
    // statvfs_path.
    if (is_raw_path(path)) {
        elog_report_ex(ELOG_ERROR, "os_file_check_overflow error! file: %s is raw", path);
        return 0;
    }
    struct statvfs st;
    if (ziz_sys.statvfs(statvfs_path, &st) != 0)
        return 0;
    // File systems that do not know their free space may report all ones, or zero blocks together
    // with a zero id. Only the file check lets these pass; the directory check takes zero free
    // blocks as a full disk.
    if (unknown_is_fit &&
        (st.f_bavail == static_cast<fsblkcnt_t>(-1) || (st.f_bavail == 0 && fsid_is_zero(st))))
        return 0;
    // The product is formed in 128 bits so that a huge block count cannot wrap round to a small
    // number. With a unit of 4096 and 1000 free blocks, 4096000 bytes are available: that size
    // still fits, 5000000 gives 1, and a negative size never overflows.
    const unsigned __int128 available =
        static_cast<unsigned __int128>(statvfs_unit(st)) * st.f_bavail;
    return size >= 0 && available < static_cast<unsigned __int128>(size) ? 1 : 0;
}

int32_t local_check_overflow(const char* path, uint8_t, int64_t size, char*, int32_t*)
{
    // The file may not exist yet, and statvfs needs a path that does, so the folder is asked. If
    // no folder can be cut from the path, the answer is 0.
    char folder[ZQ_PATH_BUF_LEN];
    if (!utl_cut_path_filename(path, folder))
        return 0;
    return local_overflow(path, folder, size, true);
}

int32_t local_dir_check_overflow(const char* path, int64_t size)
{
    return local_overflow(path, path, size, false);
}

}  // namespace

// The functions in the unnamed namespace are reached from other sources through this table. The
// extern keeps the const object visible to the linker, as a namespace-level const would otherwise
// be local to this source. C++ requires the initialisers to stand in the order of the struct's
// fields, so a new entry must go in at its declared place.
extern "C" const os_file_methods os_file_local_methods = {
    .open_low = local_open_low,
    .open_read = local_open_read,
    .open_normal = local_open_normal,
    .create_empty = local_create_empty,
    .create_sized = local_create_sized,
    .creates_sized = 0,
    .data_init = local_data_init,
    .close = os_file_close_low,
    .close_real = os_file_close_low,
    .close_normal = local_close_normal,
    .lock = local_lock,
    .remove = local_remove,
    .exists = local_exists,
    .is_valid = local_is_valid,
    .read = local_read,
    .read_bulk = local_read_bulk,
    .read_copy = local_read_copy,
    .read_normal = local_read_normal,
    .read_hfs = os_file_read_hfs_plain,
    .write = local_write,
    .write_no_halt = local_write_no_halt,
    .write_normal = local_write_normal,
    .read_sequential = local_read_sequential,
    .write_sequential = local_write_sequential,
    .page_io = os_io_low_real,
    .flush = local_flush,
    .size = local_size,
    .extend = local_extend,
    .fill_unit = local_fill_unit,
    .truncate = local_truncate,
    .first_sub_dir = os_dir_get_first_sub_dir_os,
    .next_sub_dir = local_next_sub_dir,
    .first_file = os_dir_get_first_file_os,
    .next_file = local_next_file,
    .owns_listing = local_owns_listing,
    .close_listing = local_close_listing,
    .dir_exists = local_dir_exists,
    .dir_create = local_dir_create,
    .dir_is_empty = local_dir_is_empty,
    .dir_accessible = local_dir_accessible,
    .dir_delete = os_dir_delete_low,
    .copy = local_copy,
    .rename = local_rename,
    .name_taken = local_name_taken,
    .path_is_valid = is_valid_pathname_raw,
    .check_overflow = local_check_overflow,
    .dir_check_overflow = local_dir_check_overflow,
    .disk_info = os_disk_info_normal,
};
