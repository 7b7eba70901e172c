/* Opening, creating, closing, locking and deleting files of every back-end
   kind. Each operation picks its kind's table once (file_methods.h) and keeps
   what every kind shares: the read-write then read-only order, the defaults
   of the creations, growing a new file to its size, the flush before a close.
   Reads, writes, extension and flushing come from the read/write module. */
#include "os/file_open.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string_view>

#include "base/event_log.h"
#include "base/path.h"
#include "os/file_local.h"
#include "os/file_methods.h"
#include "os/file_rw.h"
#include "base/sys_calls.h"
#include "os/os_settings.h"

#include "os/file_util.h"

namespace {

using ziz::file::drop;
using ziz::file::fstat_mode;
using ziz::file::kDirectFlags;
using ziz::file::open_retry;
using ziz::file::report_open_failure;
using ziz::file::traced;

// Reaches the back-end as the trace member of kCreate. It logs on every call without asking
// traced(), so that decision stays with whoever calls it through the request.
void trace_create(const char* path, os_file_handle handle)
{
    elog_report_ex(ELOG_INFO, "os_file_create : path: %s, handle: %d", path, handle);
}

// The kCreateEx counterpart of trace_create. Its line gives the handle before the path, so the two
// formats need their arguments in different orders.
void trace_create_ex(const char* path, os_file_handle handle)
{
    elog_report_ex(ELOG_INFO, "os_file_create_ex : handle : %d path : %s", handle, path);
}

/* The texts of a sized creation; each call adds its values. */
constexpr os_file_create_req create_texts(const char* caller, const char* local_name,
                                          const char* raw_info, const char* raw_too_small,
                                          void (*trace)(const char*, os_file_handle))
{
    // Value-initialising the request zeroes the members not set below, such as size, context,
    // region_mode and direct, until a creation fills in its own.
    os_file_create_req req{};
    req.caller = caller;
    req.local_name = local_name;
    req.raw_info = raw_info;
    req.raw_too_small = raw_too_small;
    req.trace = trace;
    return req;
}

// A constant pattern: os_file_create_with_copy copies it and fills in the copy, so no value of one
// call can reach the next. The first two names differ because back-end failure lines and local
// error lines use different prefixes.
constexpr os_file_create_req kCreate = create_texts(
    "os_file_create_with_init", "os_file_create", "os_file_create_low file: %s is raw",
    "os_file_create_low error! desc: file %s is raw and parameter %lld is bigger than file "
    "size %lld",
    trace_create);
constexpr os_file_create_req kCreateEx = create_texts(
    "os_file_create_ex", "os_file_create_ex", "os_file_create_ex file: %s is raw",
    "os_file_create_ex error! desc: file %s is raw and parameter %lld is bigger than file "
    "size %lld",
    trace_create_ex);

/* The common end of the sized creations: grow the new file to size, or
   remove it again when it cannot grow. */
template <typename Extend>
os_file_handle finish_sized_create(const os_file_methods* m, os_file_handle fd, const char* path,
                                   uint64_t size, Extend extend)
{
    // Three cases end here: the creation failed and there is nothing to clean up, the back-end has
    // already given the file its size, or an empty file was asked for. In the last two the handle
    // goes back as it came, without the flush below.
    if (fd == OS_FILE_HANDLE_INVALID || m->creates_sized || size == 0)
        return fd;
    // extend is a callable because the two families of creation grow a file differently:
    // os_file_create_with_copy uses os_file_extend_fast, the _ex form os_file_extend with its
    // three extra values. Either must answer true on success.
    if (extend(fd)) {
        os_file_flush(fd);
        return fd;
    }
    // The handle is closed before the name is removed, and the caller gets -1, so a file that
    // could not reach its size is not handed out half grown.
    os_file_close(fd);
    os_file_delete(path);
    return -1;
}

// The last member is close_on_failure. It is 1 for both locking requests, so after a failed lock
// the caller must not use or close the descriptor again. F_SETLKW makes them wait for a
// conflicting lock.
constexpr os_file_lock_req kLockWrite = {"os_file_lock_file", F_WRLCK, F_SETLKW, 1};
constexpr os_file_lock_req kLockRead = {"os_file_lock_file_share", F_RDLCK, F_SETLKW, 1};
// Releasing a range has no conflict to wait for, hence F_SETLK. close_on_failure is 0 so that the
// descriptor outlives a failed unlock and os_file_close_exclusive can still close it.
constexpr os_file_lock_req kUnlock = {"os_file_unlock_file", F_UNLCK, F_SETLK, 0};

/* An invalid handle holds no lock and answers as the other kinds without
   locks do. */
int32_t lock_range(os_file_handle handle, uint64_t offset, int32_t length,
                   const os_file_lock_req& req)
{
    if (handle == OS_FILE_HANDLE_INVALID)
        return 1;
    return os_file_methods_of_handle(handle)->lock(handle, offset, length, &req);
}

// Shared by the two plain closes, which differ in the flush flag and the name for failure lines.
// An invalid handle answers 0 here, whereas lock_range answers 1 for it.
int32_t close_normal(os_file_handle handle, int32_t flush, const char* name)
{
    if (handle == OS_FILE_HANDLE_INVALID)
        return 0;
    return os_file_methods_of_handle(handle)->close_normal(handle, flush, name);
}

}  // namespace

extern "C" {

os_file_handle os_file_open_low_real(const char* path, uint32_t option_bits, uint32_t,
                                     int32_t read_only, const char*, int32_t)
{
    // O_CREAT is not among the flags, so a missing file is an error here and the mode passed to
    // the open has no effect.
    int flags = read_only ? O_RDONLY : O_RDWR;
    // Any one of three things turns on direct, synchronous I/O: the caller's option bit, the
    // global setting, or a path that names a raw device. A caller therefore cannot switch it off
    // by leaving the bit clear.
    if ((option_bits & OS_FILE_OPT_DIRECT) != 0 || global_os_var.direct_io != 0 ||
        os_file_type_via_path(path) == OS_FILE_TYPE_RAW)
        flags |= kDirectFlags;
    /* The file handed out must be the file checked: links are refused by
       the open itself and the type is taken from the descriptor. */
    int fd = open_retry(path, flags | O_NOFOLLOW, OS_FILE_CREATE_MODE);
    if (fd < 0) {
        // errno is saved at once, since the path call below may overwrite it before it is tested
        // and reported.
        int e = errno;
        std::array<char, ZQ_PATH_BUF_LEN> dir{};
        utl_cut_path_filename(path, dir.data());
        // A failed open directly under /dev stays out of the log. For "/dev/sdb" the folder part
        // is "/dev" and the answer is a bare -1; a path in a deeper folder such as "/dev/mapper"
        // is still reported.
        if (std::string_view(dir.data()) == "/dev")
            return -1;
        // With O_NOFOLLOW, a symbolic link as the last path component fails with ELOOP. It is
        // logged as a wrong type, like the directories and sockets refused below, and not as an
        // open failure.
        if (e == ELOOP) {
            elog_report_ex(ELOG_ERROR, "os_file_open_low_real type error! path : %s", path);
            return -1;
        }
        report_open_failure(e, "os_file_open_low_real error! desc: %s, path: %s, code: %d",
                            strerror(e), path, e);
        return -1;
    }
    mode_t mode = 0;
    // A directory can be opened read-only without error, so the open alone does not keep it out.
    // Raw devices pass this test, which is why it does not insist on a regular file. An fstat
    // failure counts as a wrong type, and the descriptor is dropped before returning.
    if (!fstat_mode(fd, &mode) || S_ISDIR(mode) || S_ISSOCK(mode)) {
        drop(fd);
        elog_report_ex(ELOG_ERROR, "os_file_open_low_real type error! path : %s", path);
        return -1;
    }
    if (traced())
        elog_report_ex(ELOG_INFO, "os_file_open_low_real handle : %d path : %s", fd, path);
    return fd;
}

os_file_handle os_file_open_low(const char* path, uint32_t option_bits, uint32_t,
                                int32_t read_only, const char*, int32_t)
{
    // The caller name is fixed here; the unused value, the source file and the line are not passed
    // on to the back-end.
    return os_file_methods_of_path(path)->open_low(path, option_bits, read_only,
                                                   "os_file_open_low");
}

os_file_handle os_file_open_real(const char* path, uint32_t option_bits, uint32_t unused,
                                 const char* source_file, int32_t line)
{
    os_file_handle h = os_file_open_low(path, option_bits, unused, 0, source_file, line);
    // Any failure leads to the second, read-only attempt, not just a refused permission, so a
    // missing file is tried twice. The caller is not told which attempt succeeded and may hold a
    // handle it cannot write through.
    if (h == -1)
        h = os_file_open_low(path, option_bits, unused, 1, source_file, line);
    return h;
}

os_file_handle os_file_open_readonly_real(const char* path, uint32_t option_bits,
                                          const char* source_file, int32_t line)
{
    return os_file_open_low(path, option_bits, 0, 1, source_file, line);
}

os_file_handle os_file_open_normal_rw(const char* path, int32_t log_flag)
{
    // Goes straight to the local open without choosing a table, so a '+' or "$/" prefix has no
    // special meaning here, unlike in os_file_open_normal_rd.
    return ziz::file::open_regular(path, O_RDWR, ziz::file::kOpenReadWrite, log_flag != 0);
}

os_file_handle os_file_open_normal_rd(const char* path, int32_t log_flag)
{
    return os_file_methods_of_path(path)->open_read(path, log_flag, "os_file_open_low");
}

os_file_handle os_file_open_normal_ex(const char* path) { return os_file_open_normal_rd(path, 1); }

os_file_handle os_file_open_normal_ex_noerr(const char* path)
{
    return os_file_open_normal_rd(path, 0);
}

os_file_handle os_file_open_normal_noerr(const char* path)
{
    // The read-write attempt is local, while the read-only one picks its table from the path. A
    // storage-server or DFS file can therefore be opened by the second step alone.
    os_file_handle h = os_file_open_normal_rw(path, 0);
    return h != -1 ? h : os_file_open_normal_ex_noerr(path);
}

os_file_handle os_file_open_normal(const char* path)
{
    return os_file_methods_of_path(path)->open_normal(path, "os_file_open_normal");
}

os_file_handle os_file_open_exclusive(const char* path, uint32_t offset, int32_t length,
                                      int32_t* code)
{
    // code is optional. It is cleared first, so a caller that passes it reads 0 after success and
    // not a value left from an earlier call.
    if (code != nullptr)
        *code = 0;
    os_file_handle h = os_file_open_normal(path);
    if (h == -1) {
        if (code != nullptr)
            *code = OS_FILE_EXCL_OPEN_FAILED;
        return -1;
    }
    // No close is needed on this path: kLockWrite asks for the descriptor to be closed when the
    // lock fails, and a second close could hit a descriptor reused elsewhere in the process.
    if (!os_file_lock_file(h, offset, length)) {
        if (code != nullptr)
            *code = OS_FILE_EXCL_LOCK_FAILED;
        return -1;
    }
    return h;
}

int32_t os_file_close_exclusive(os_file_handle handle, uint32_t offset, int32_t length)
{
    if (handle == -1)
        return 0;
    // offset and length must be those given to os_file_open_exclusive, or the unlock covers
    // another range. Its answer is not used; the result is that of the close, which also flushes.
    os_file_unlock_file(handle, offset, length);
    return os_file_close_normal(handle);
}

os_file_handle os_file_create_normal_with_copy(const char* path, uint16_t dfs_copies,
                                               uint8_t asm_copies, uint16_t placement)
{
    // Members not set here stay zero, so the local texts and the trace callback are null. A
    // create_empty implementation cannot rely on them as create_sized can.
    os_file_create_req req{};
    req.caller = "os_file_create_normal";
    req.asm_copies = asm_copies;
    req.placement = placement;
    req.init = 1;
    req.dfs_copies = dfs_copies;
    return os_file_methods_of_path(path)->create_empty(path, &req);
}

os_file_handle os_file_create_normal(const char* path)
{
    return os_file_create_normal_with_copy(path, global_os_var.dfs_copy_count, 1, 0);
}

os_file_handle os_file_create_with_copy(void* context, const char* path, uint64_t size,
                                        uint32_t option_bits, int32_t init_flag,
                                        uint16_t dfs_copies, uint32_t no_direct,
                                        uint8_t asm_copies, uint16_t placement)
{
    // Works on a copy of the pattern, filled with this call's values. Each kind of back-end takes
    // the members it knows, so all are set without asking which kind the path belongs to.
    os_file_create_req req = kCreate;
    req.context = context;
    req.size = size;
    req.asm_copies = asm_copies;
    req.placement = placement;
    // Any nonzero init_flag asks for initialised space, but raw_init below needs exactly 1. A flag
    // of 2 thus gives init 1 and raw_init 0.
    req.init = init_flag != 0 ? 1 : 0;
    req.dfs_copies = dfs_copies != 0 ? dfs_copies : global_os_var.dfs_copy_count;
    // no_direct overrides both sources of direct I/O: option_bits 0x10 with no_direct 1 gives 0,
    // even when the global setting is on.
    req.direct = ((option_bits & OS_FILE_OPT_DIRECT) != 0 || global_os_var.direct_io != 0) &&
                 no_direct == 0;
    req.raw_init = init_flag == 1 ? 1 : 0;
    const os_file_methods* m = os_file_methods_of_path(path);
    // The table that created the file is passed along, because its creates_sized member decides
    // whether the growth step runs at all.
    return finish_sized_create(m, m->create_sized(path, &req), path, size,
                               [context, size](os_file_handle h) {
                                   return os_file_extend_fast(context, h, 0, size) != 0;
                               });
}

os_file_handle os_file_create_with_init(void* context, const char* path, uint64_t size,
                                        uint32_t option_bits, int32_t init_flag)
{
    // The zeros select the default DFS copy count and leave direct I/O permitted; the 1 and 0
    // after them are one storage-server copy and placement 0.
    return os_file_create_with_copy(context, path, size, option_bits, init_flag, 0, 0, 1, 0);
}

os_file_handle os_file_create(void* context, const char* path, uint64_t size,
                              uint32_t option_bits)
{
    return os_file_create_with_init(context, path, size, option_bits, 1);
}

os_file_handle os_file_create_with_copy_ex(void* context, const char* path, uint64_t size,
                                           uint32_t value1, uint32_t value2, uint32_t value3,
                                           uint16_t dfs_copies, uint32_t region_mode,
                                           uint16_t placement, uint8_t asm_copies)
{
    os_file_create_req req = kCreateEx;
    req.context = context;
    req.size = size;
    req.asm_copies = asm_copies;
    req.placement = placement;
    req.init = 1;
    // Taken as given: a 0 is not replaced by the configured default here, unlike in
    // os_file_create_with_copy. os_file_create_ex passes the setting itself.
    req.dfs_copies = dfs_copies;
    req.region_mode = region_mode;
    // This variant has no option bits, so the global setting alone decides on direct I/O.
    req.direct = global_os_var.direct_io != 0 ? 1 : 0;
    req.raw_init = 1;
    const os_file_methods* m = os_file_methods_of_path(path);
    return finish_sized_create(m, m->create_sized(path, &req), path, size,
                               [=](os_file_handle h) {
                                   return os_file_extend(context, h, 0, size, value1, value2,
                                                         value3) != 0;
                               });
}

os_file_handle os_file_create_ex(void* context, const char* path, uint64_t size,
                                 uint32_t value1, uint32_t value2, uint32_t value3,
                                 uint16_t placement, uint8_t asm_copies)
{
    return os_file_create_with_copy_ex(context, path, size, value1, value2, value3,
                                       global_os_var.dfs_copy_count,
                                       static_cast<uint32_t>(global_os_var.region_mode),
                                       placement, asm_copies);
}

os_file_handle os_file_create_ex1(void* context, const char* path, uint64_t size,
                                  uint32_t value1, uint32_t value2, uint32_t value3,
                                  uint16_t dfs_copies, uint32_t region_mode,
                                  uint16_t placement, uint8_t asm_copies)
{
    return os_file_create_with_copy_ex(context, path, size, value1, value2, value3, dfs_copies,
                                       region_mode, placement, asm_copies);
}

/* Only whole 512-byte units are initialised. */
int32_t os_file_data_init(os_file_handle handle, uint64_t offset, uint64_t length)
{
    // A range that is not aligned is skipped and still answers 1, so success does not prove that
    // anything was initialised. For example, offset 512 with length 1000 leaves a remainder of 488
    // and returns before a table is chosen.
    if (offset % 512 != 0 || length % 512 != 0)
        return 1;
    return os_file_methods_of_handle(handle)->data_init(handle, offset, length);
}

// Does nothing and reports success, whatever the handle or range.
int32_t os_file_data_init_normal(os_file_handle, uint64_t, uint64_t) { return 1; }

int32_t os_file_close_low(int32_t fd)
{
    // A failed close is logged and answered with 0; it is not tried again.
    if (ziz_sys.close(fd) != 0) {
        elog_report_ex(ELOG_ERROR, "os_file_close error! code: %d, handle: %d", errno, fd);
        return 0;
    }
    if (traced())
        elog_report_ex(ELOG_INFO, "os_file_close : handle: %d", fd);
    return 1;
}

int32_t os_file_close_with_flush_flag(os_file_handle handle, int32_t flush_flag)
{
    if (handle == OS_FILE_HANDLE_INVALID)
        return 0;
    // The flush has to come before the close, while the handle is still usable. Its result does
    // not hold back the close and is not part of the answer.
    if (flush_flag != 0)
        os_file_flush(handle);
    return os_file_methods_of_handle(handle)->close(handle);
}

int32_t os_file_close(os_file_handle handle) { return os_file_close_with_flush_flag(handle, 1); }

int32_t os_file_close_real(os_file_handle handle)
{
    if (handle == OS_FILE_HANDLE_INVALID)
        return 0;
    // Flushes whichever kind the handle is, then leaves it to the table whether anything is
    // closed: close_real acts on local descriptors.
    os_file_flush(handle);
    return os_file_methods_of_handle(handle)->close_real(handle);
}

int32_t os_file_close_normal(os_file_handle handle)
{
    return close_normal(handle, 1, "os_file_close_normal");
}

int32_t os_file_close_normal_ex(os_file_handle handle)
{
    // Passes flush 0, the one difference in behaviour from os_file_close_normal.
    return close_normal(handle, 0, "os_file_close_normal_ex");
}

int32_t os_file_lock_file(os_file_handle handle, uint64_t offset, int32_t length)
{
    return lock_range(handle, offset, length, kLockWrite);
}

int32_t os_file_lock_file_share(os_file_handle handle, uint64_t offset, int32_t length)
{
    return lock_range(handle, offset, length, kLockRead);
}

int32_t os_file_unlock_file(os_file_handle handle, uint64_t offset, int32_t length)
{
    return lock_range(handle, offset, length, kUnlock);
}

int32_t os_file_unlock_file_share(os_file_handle handle, uint64_t offset, int32_t length)
{
    // Uses the same request as os_file_unlock_file, since F_UNLCK releases a range whether it was
    // locked for reading or for writing.
    return lock_range(handle, offset, length, kUnlock);
}

int32_t os_file_delete(const char* path)
{
    return os_file_methods_of_path(path)->remove(path);
}

int32_t os_file_is_exist(const char* path)
{
    return os_file_methods_of_path(path)->exists(path);
}

int32_t os_file_handle_is_exist(int32_t fd)
{
    if (fd == -1)
        return 0;
    struct stat st;
    // A file deleted while still open keeps a working descriptor but has a link count of 0, so it
    // counts as gone. A failed fstat also answers 0.
    return ziz_sys.fstat(fd, &st) == 0 && st.st_nlink != 0 ? 1 : 0;
}

int32_t os_file_is_valid(const char* path)
{
    return os_file_methods_of_path(path)->is_valid(path);
}

int32_t os_file_get_page_size(void) { return 4096; }

int32_t zq_get_valid_file_name(const char* path, char* out_path)
{
    if (path == nullptr || out_path == nullptr)
        return 0;
    // An existing path wins over the bin folder. When out_path is path itself the name is already
    // in place, so neither the length test nor the copy is needed.
    if (os_file_is_exist(path)) {
        if (out_path == path)
            return 1;
        size_t len = strlen(path);
        // The length is tested before copying, and len + 1 takes the terminating zero along. A
        // longer name is refused, not cut.
        if (len > ZQ_PATH_MAX_LEN)
            return 0;
        memcpy(out_path, path, len + 1);
        return 1;
    }
    std::array<char, ZQ_PATH_BUF_LEN> home{};
    if (!get_env_zqhome(home.data()))
        return 0;
    size_t home_len = strlen(home.data());
    // The joined name is built in a separate buffer because out_path may be path itself, which is
    // still being read here.
    std::array<char, 2 * ZQ_PATH_BUF_LEN + 16> candidate{};
    // Avoids a doubled slash: a home of "/srv/db" or "/srv/db/" gives "/srv/db/bin/x" for the path
    // "x". The home_len test keeps an empty home from being indexed before its start.
    int n = home_len > 0 && home[home_len - 1] == '/'
                ? snprintf(candidate.data(), candidate.size(), "%sbin%s%s", home.data(), "/", path)
                : snprintf(candidate.data(), candidate.size(), "%s%sbin%s%s", home.data(), "/",
                           "/", path);
    // snprintf answers the full length the text needed, so this test refuses a name too long for
    // out_path before it is copied. On each failure out_path is left untouched.
    if (n < 0 || n > ZQ_PATH_MAX_LEN || !os_file_is_exist(candidate.data()))
        return 0;
    memcpy(out_path, candidate.data(), static_cast<size_t>(n) + 1);
    return 1;
}

}  // extern "C"
