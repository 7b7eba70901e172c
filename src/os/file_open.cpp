/* Opening, creating, closing, locking and deleting files of every back-end.
   Local files go through the file layer's system-call table; storage-server
   and DFS files through the slots the host registered. Reads, writes,
   extension and flushing come from the read/write module. */
#include "os/file_open.h"

#include <errno.h>
#include <stdarg.h>
#include <linux/fs.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <array>
#include <string_view>

#include "base/console.h"
#include "base/event_log.h"
#include "base/path.h"
#include "os/file_rw.h"
#include "os/file_sys.h"
#include "os/os_memory.h"
#include "os/os_settings.h"

#include "os/file_util.h"

namespace {

using ziz::file::drop;
using ziz::file::open_retry;
using ziz::file::print_error;

constexpr int kDirectFlags = O_DIRECT | O_SYNC;
constexpr int kCreateFlags = O_RDWR | O_CREAT | O_EXCL;
/* A raw device's header page is never shorter than this, so that the
   size field fits even under a tiny page size. */
constexpr uint32_t kRawHeaderMin = 512;

bool traced() { return global_os_var.trace_flag == 1; }

/* A failed open or creation: the log always hears of it, standard error
   only of a refused permission. */
__attribute__((format(printf, 2, 3))) void report_open_failure(int error, const char* format, ...)
{
    std::array<char, 1024> text;
    va_list args;
    va_start(args, format);
    vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    if (error == EACCES)
        aq_fprintf_inner(stderr, "%s\n", text.data());
    elog_report_ex(ELOG_ERROR, "%s", text.data());
}

bool fstat_mode(int fd, mode_t* mode)
{
    struct stat st;
    if (ziz_file_sys.fstat(fd, &st) != 0)
        return false;
    *mode = st.st_mode;
    return true;
}

bool asm_init_asked(void* context)
{
    return global_os_hook.para_value != nullptr &&
           global_os_hook.para_value(context, 0, OS_FILE_PARA_ASM_INIT) == 1;
}

/* The storage-server open shared by the open family; names the caller in
   its log line when log is set. */
os_file_handle asm_open(const char* path, const char* caller, bool log)
{
    if (os_asm_conn_is_null())
        return -1;
    os_asm_err_buf err;
    os_asm_err_buf_init(&err);
    int32_t handle = -1;
    int32_t code = os_asm_file_open(os_asm_con_get(), path, &handle, err.text, &err.len);
    if (code < 0) {
        if (log)
            elog_report_ex(ELOG_ERROR, "%s->os_asm_file_open: [path: %s]: [CODE:%d] %s", caller,
                           path, code, err.text);
        return -1;
    }
    return handle;
}

os_file_handle dfs_open(const char* path, const char* caller, bool log)
{
    if (os_dfs_conn_is_null())
        return -1;
    int32_t handle = -1;
    int32_t code = os_dfs_file_open(os_dfs_con_get(), os_dfs_path(path), &handle);
    if (code < 0) {
        if (log)
            elog_report_ex(ELOG_ERROR, "%s->os_dfs_file_open: [path: %s]: [CODE:%d]", caller,
                           path, code);
        return -1;
    }
    return handle;
}

/* The storage-server and DFS creations shared by the create family; the
   caller's name leads the log line of a failure. */
os_file_handle asm_create(const char* path, uint64_t size, uint32_t init, uint16_t placement,
                          uint8_t copies, const char* caller)
{
    if (os_asm_conn_is_null())
        return -1;
    os_asm_err_buf err;
    os_asm_err_buf_init(&err);
    int32_t handle = -1;
    int32_t code = os_asm_file_create(os_asm_con_get(), 1, path, size, &handle, init, placement,
                                      copies, err.text, &err.len);
    if (code < 0) {
        elog_report_ex(ELOG_ERROR, "%s->os_asm_file_create: [path: %s]: [CODE:%d] %s", caller,
                       path, code, err.text);
        return -1;
    }
    return handle;
}

os_file_handle dfs_create(const char* path, uint16_t copies, uint32_t region_mode,
                          const char* caller)
{
    if (os_dfs_conn_is_null())
        return -1;
    int32_t handle = -1;
    int32_t code = os_dfs_file_create(os_dfs_con_get(), os_dfs_path(path), 0, copies,
                                      region_mode, &handle);
    if (code < 0) {
        elog_report_ex(ELOG_ERROR, "%s->os_dfs_file_create: [path: %s]: [CODE:%d]", caller, path,
                       code);
        return -1;
    }
    return handle;
}

/* Texts of the two plain local opens. */
struct NormalOpenTexts {
    const char* name;        /* prefix of the error lines */
    const char* trace_name;  /* prefix of the trace line */
};
constexpr NormalOpenTexts kNormalRw = {"os_file_open_normal_rw", "os_file_open_normal_rw"};
constexpr NormalOpenTexts kNormalRd = {"os_file_open_normal_rd", "os_file_open_normal_ex"};

/* Opens a local regular file without direct I/O; anything else is refused
   after a look at the opened descriptor, so that the file checked is the
   file handed out. */
os_file_handle normal_open_local(const char* path, int flags, const NormalOpenTexts& texts,
                                 bool log)
{
    int fd = open_retry(path, flags, OS_FILE_CREATE_MODE);
    if (fd < 0) {
        int e = errno;
        if (log)
            report_open_failure(e, "%s error! path: '%s', code: %d, desc: %s", texts.name, path, e,
                                strerror(e));
        return -1;
    }
    struct stat st;
    if (ziz_file_sys.fstat(fd, &st) != 0) {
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

/* Keeps descriptors 0, 1 and 2 away from callers: a low descriptor is held
   open while the file is opened again with reopen, so that the next one
   comes from above 2; then every held one is closed. */
template <typename Reopen>
os_file_handle avoid_low_descriptors(os_file_handle fd, const char* format, const char* path,
                                     Reopen reopen)
{
    std::array<int, 3> held{};
    size_t n_held = 0;
    while (fd >= 0 && fd <= 2 && n_held < held.size()) {
        held[n_held++] = fd;
        elog_report_ex(ELOG_INFO, format, fd, path);
        fd = reopen();
    }
    for (size_t i = 0; i < n_held; ++i)
        os_file_close_normal(held[i]);
    return fd;
}

/* Texts of the two sized creations. */
struct CreateTexts {
    const char* name;               /* "os_file_create" or "os_file_create_ex" */
    const char* raw_info;           /* INFO line of a raw device */
    const char* raw_too_small;      /* device smaller than asked, without line end */
};
constexpr CreateTexts kCreate = {
    "os_file_create", "os_file_create_low file: %s is raw",
    "os_file_create_low error! desc: file %s is raw and parameter %lld is bigger than file size %lld"};
constexpr CreateTexts kCreateEx = {
    "os_file_create_ex", "os_file_create_ex file: %s is raw",
    "os_file_create_ex error! desc: file %s is raw and parameter %lld is bigger than file size %lld"};

void log_create_failure(const CreateTexts& texts, const char* path, int e)
{
    report_open_failure(e, "%s error! desc: %s, code: %d, path: %s", texts.name, strerror(e), e,
                        path);
}

/* Writes the raw-device header page: zeros but for the size in pages. */
bool write_raw_header(os_file_handle fd, uint64_t size)
{
    uint32_t page = global_os_var.page_size > 0 ? static_cast<uint32_t>(global_os_var.page_size) : 0;
    uint32_t length = page < kRawHeaderMin ? kRawHeaderMin : page;
    void* block = os_malloc(static_cast<uint64_t>(length) + OS_FILE_DIRECT_ALIGN);
    if (block == nullptr)
        return false;
    auto* header = reinterpret_cast<unsigned char*>(
        (reinterpret_cast<uintptr_t>(block) + OS_FILE_DIRECT_ALIGN - 1) &
        ~static_cast<uintptr_t>(OS_FILE_DIRECT_ALIGN - 1));
    memset(header, 0, length);
    uint32_t pages = page == 0 ? 0 : static_cast<uint32_t>(size / page);
    for (int i = 0; i < 4; ++i)
        header[OS_FILE_RAW_SIZE_OFFSET + i] = static_cast<unsigned char>(pages >> (8 * i));
    bool ok = os_file_write_by_offset(fd, 0, header, length) != 0;
    os_free(block);
    return ok;
}

/* Opens a raw device for a creation, refuses one smaller than size, asks
   for its initialisation and writes its header page. */
os_file_handle create_on_raw(const char* path, uint64_t size, bool data_init,
                             const CreateTexts& texts)
{
    elog_report_ex(ELOG_INFO, texts.raw_info, path);
    int fd = open_retry(path, O_RDWR, OS_FILE_CREATE_MODE);
    if (fd < 0) {
        log_create_failure(texts, path, errno);
        return -1;
    }
    uint64_t device_size = 0;
    if (ziz_file_sys.ioctl(fd, BLKGETSIZE64, &device_size) == 0 && device_size < size) {
        ziz_file_sys.close(fd);
        std::array<char, 1024> line;
        snprintf(line.data(), line.size(), texts.raw_too_small, path,
                 static_cast<long long>(size), static_cast<long long>(device_size));
        aq_fprintf_inner(stderr, "%s\n", line.data());
        elog_report_ex(ELOG_ERROR, "%s", line.data());
        return -1;
    }
    if (data_init && !os_file_data_init(fd, 0, size)) {
        ziz_file_sys.close(fd);
        return -1;
    }
    if (!write_raw_header(fd, size)) {
        ziz_file_sys.close(fd);
        return -1;
    }
    return fd;
}

os_file_handle create_regular(const char* path, bool direct, const CreateTexts& texts)
{
    int fd = open_retry(path, direct ? kCreateFlags | kDirectFlags : kCreateFlags,
                        OS_FILE_CREATE_MODE);
    if (fd < 0) {
        log_create_failure(texts, path, errno);
        return -1;
    }
    mode_t mode = 0;
    if (!fstat_mode(fd, &mode) || !S_ISREG(mode)) {
        drop(fd);
        elog_report_ex(ELOG_ERROR, "%s type error! path : %s", texts.name, path);
        return -1;
    }
    return fd;
}

/* The common end of the sized creations: grow the new file to size, or
   remove it again when it cannot grow. */
template <typename Extend>
os_file_handle finish_sized_create(os_file_handle fd, const char* path, uint64_t size,
                                   Extend extend)
{
    if (size == 0)
        return fd;
    if (extend(fd)) {
        os_file_flush(fd);
        return fd;
    }
    os_file_close(fd);
    os_file_delete(path);
    return -1;
}

struct LockTexts {
    const char* name;
    short type;
    int command;
    bool close_on_failure;
};
constexpr LockTexts kLockWrite = {"os_file_lock_file", F_WRLCK, F_SETLKW, true};
constexpr LockTexts kLockRead = {"os_file_lock_file_share", F_RDLCK, F_SETLKW, true};
constexpr LockTexts kUnlock = {"os_file_unlock_file", F_UNLCK, F_SETLK, false};

int32_t lock_range(os_file_handle handle, uint64_t offset, int32_t length, const LockTexts& texts)
{
    if (!os_handle_is_local(handle))
        return 1;
    struct flock lock {};
    lock.l_type = texts.type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = length;
    int r;
    do {
        r = ziz_file_sys.fcntl_lock(handle, texts.command, &lock);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        int e = errno;
        elog_report_ex(ELOG_ERROR, "%s error! desc: %s, code: %d, handle: %d, offset: %lld, len: %d",
                       texts.name, strerror(e), e, handle, static_cast<long long>(offset), length);
        if (texts.close_on_failure)
            ziz_file_sys.close(handle);
        return 0;
    }
    if (traced())
        elog_report_ex(ELOG_INFO, "%s handle : %d offset : %lld len: %d", texts.name, handle,
                       static_cast<long long>(offset), length);
    return 1;
}

int32_t close_normal_local(os_file_handle handle, bool flush, const char* name)
{
    if (flush)
        os_file_flush(handle);
    if (ziz_file_sys.close(handle) != 0) {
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
    if (ziz_file_sys.lstat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return true;
    os_file_handle fd = normal_open_local(path, O_RDWR | O_NOFOLLOW, kNormalRw, true);
    if (fd < 0)
        return false;
    uint64_t size = os_file_size_in_bytes(fd);
    bool cleared = os_file_clear(fd, 0, size, 0) != 0;
    os_file_close(fd);
    return cleared;
}

}  // namespace

extern "C" {

os_file_handle os_file_open_low_real(const char* path, uint32_t option_bits, uint32_t,
                                     int32_t read_only, const char*, int32_t)
{
    int flags = read_only ? O_RDONLY : O_RDWR;
    if ((option_bits & OS_FILE_OPT_DIRECT) != 0 || global_os_var.direct_io != 0 ||
        os_file_type_via_path(path) == OS_FILE_TYPE_RAW)
        flags |= kDirectFlags;
    /* The file handed out must be the file checked: links are refused by
       the open itself and the type is taken from the descriptor. */
    int fd = open_retry(path, flags | O_NOFOLLOW, OS_FILE_CREATE_MODE);
    if (fd < 0) {
        int e = errno;
        std::array<char, ZQ_PATH_BUF_LEN> dir{};
        utl_cut_path_filename(path, dir.data());
        if (std::string_view(dir.data()) == "/dev")
            return -1;
        if (e == ELOOP) {
            elog_report_ex(ELOG_ERROR, "os_file_open_low_real type error! path : %s", path);
            return -1;
        }
        report_open_failure(e, "os_file_open_low_real error! desc: %s, path: %s, code: %d",
                            strerror(e), path, e);
        return -1;
    }
    mode_t mode = 0;
    if (!fstat_mode(fd, &mode) || S_ISDIR(mode) || S_ISSOCK(mode)) {
        drop(fd);
        elog_report_ex(ELOG_ERROR, "os_file_open_low_real type error! path : %s", path);
        return -1;
    }
    if (traced())
        elog_report_ex(ELOG_INFO, "os_file_open_low_real handle : %d path : %s", fd, path);
    return fd;
}

os_file_handle os_file_open_low(const char* path, uint32_t option_bits, uint32_t unused,
                                int32_t read_only, const char* source_file, int32_t line)
{
    if (os_file_path_is_asm(path))
        return asm_open(path, "os_file_open_low", true);
    if (os_file_path_is_dfs(path))
        return dfs_open(path, "os_file_open_low", true);
    return os_file_open_low_real(path, option_bits, unused, read_only, source_file, line);
}

os_file_handle os_file_open_real(const char* path, uint32_t option_bits, uint32_t unused,
                                 const char* source_file, int32_t line)
{
    os_file_handle h = os_file_open_low(path, option_bits, unused, 0, source_file, line);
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
    return normal_open_local(path, O_RDWR, kNormalRw, log_flag != 0);
}

os_file_handle os_file_open_normal_rd(const char* path, int32_t log_flag)
{
    if (os_file_path_is_asm(path))
        return asm_open(path, "os_file_open_low", log_flag != 0);
    if (os_file_path_is_dfs(path))
        return dfs_open(path, "os_file_open_low", log_flag != 0);
    return normal_open_local(path, O_RDONLY, kNormalRd, log_flag != 0);
}

os_file_handle os_file_open_normal_ex(const char* path) { return os_file_open_normal_rd(path, 1); }

os_file_handle os_file_open_normal_ex_noerr(const char* path)
{
    return os_file_open_normal_rd(path, 0);
}

os_file_handle os_file_open_normal_noerr(const char* path)
{
    os_file_handle h = os_file_open_normal_rw(path, 0);
    return h != -1 ? h : os_file_open_normal_ex_noerr(path);
}

os_file_handle os_file_open_normal(const char* path)
{
    if (os_file_path_is_asm(path))
        return asm_open(path, "os_file_open_normal", true);
    if (os_file_path_is_dfs(path))
        return dfs_open(path, "os_file_open_normal", true);
    auto attempt = [path] {
        os_file_handle h = os_file_open_normal_rw(path, 1);
        return h != -1 ? h : os_file_open_normal_ex(path);
    };
    return avoid_low_descriptors(attempt(), "os_file_open_normal, handle = %d, file_path: %s", path,
                                 attempt);
}

os_file_handle os_file_open_exclusive(const char* path, uint32_t offset, int32_t length,
                                      int32_t* code)
{
    if (code != nullptr)
        *code = 0;
    os_file_handle h = os_file_open_normal(path);
    if (h == -1) {
        if (code != nullptr)
            *code = OS_FILE_EXCL_OPEN_FAILED;
        return -1;
    }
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
    os_file_unlock_file(handle, offset, length);
    return os_file_close_normal(handle);
}

os_file_handle os_file_create_normal_with_copy(const char* path, uint16_t dfs_copies,
                                               uint8_t asm_copies, uint16_t placement)
{
    if (os_file_path_is_asm(path))
        return asm_create(path, 0, 1, placement, asm_copies, "os_file_create_normal");
    if (os_file_path_is_dfs(path))
        return dfs_create(path, dfs_copies, 0, "os_file_create_normal");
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
        int again = open_retry(path, O_RDWR | O_NOFOLLOW, OS_FILE_CREATE_MODE);
        if (again < 0) {
            int e = errno;
            elog_report_ex(ELOG_ERROR, "os_file_create_normal error! desc: %s, code: %d, path: %s",
                           strerror(e), e, path);
            return -1;
        }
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

os_file_handle os_file_create_normal(const char* path)
{
    return os_file_create_normal_with_copy(path, global_os_var.dfs_copy_count, 1, 0);
}

os_file_handle os_file_create_with_copy(void* context, const char* path, uint64_t size,
                                        uint32_t option_bits, int32_t init_flag,
                                        uint16_t dfs_copies, uint32_t no_direct,
                                        uint8_t asm_copies, uint16_t placement)
{
    os_file_handle fd;
    if (os_file_path_is_asm(path)) {
        uint32_t init = asm_init_asked(context) && init_flag != 0 ? 1 : 0;
        return asm_create(path, size, init, placement, asm_copies, "os_file_create_with_init");
    }
    if (os_file_path_is_dfs(path)) {
        uint16_t copies = dfs_copies != 0 ? dfs_copies : global_os_var.dfs_copy_count;
        fd = dfs_create(path, copies, 0, "os_file_create_with_init");
        if (fd < 0)
            return -1;
    } else {
        if (os_file_type_via_path(path) == OS_FILE_TYPE_RAW) {
            fd = create_on_raw(path, size, init_flag == 1, kCreate);
        } else {
            bool direct = (option_bits & OS_FILE_OPT_DIRECT) != 0 || global_os_var.direct_io != 0;
            fd = create_regular(path, direct && no_direct == 0, kCreate);
        }
        if (fd < 0)
            return -1;
        if (traced())
            elog_report_ex(ELOG_INFO, "os_file_create : path: %s, handle: %d", path, fd);
    }
    return finish_sized_create(fd, path, size, [context, size](os_file_handle h) {
        return os_file_extend_fast(context, h, 0, size) != 0;
    });
}

os_file_handle os_file_create_with_init(void* context, const char* path, uint64_t size,
                                        uint32_t option_bits, int32_t init_flag)
{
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
    os_file_handle fd;
    if (os_file_path_is_asm(path))
        return asm_create(path, size, asm_init_asked(context) ? 1 : 0, placement, asm_copies,
                          "os_file_create_ex");
    if (os_file_path_is_dfs(path)) {
        fd = dfs_create(path, dfs_copies, region_mode, "os_file_create_ex");
        if (fd < 0)
            return -1;
    } else {
        if (os_file_type_via_path(path) == OS_FILE_TYPE_RAW)
            fd = create_on_raw(path, size, true, kCreateEx);
        else
            fd = create_regular(path, global_os_var.direct_io != 0, kCreateEx);
        if (fd < 0)
            return -1;
        if (traced())
            elog_report_ex(ELOG_INFO, "os_file_create_ex : handle : %d path : %s", fd, path);
    }
    return finish_sized_create(fd, path, size, [=](os_file_handle h) {
        return os_file_extend(context, h, 0, size, value1, value2, value3) != 0;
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

int32_t os_file_data_init(os_file_handle handle, uint64_t offset, uint64_t length)
{
    if (offset % 512 != 0 || length % 512 != 0 || !os_handle_is_asm(handle) ||
        !os_asm_con_is_local() || os_asm_sys_version <= OS_ASM_SYS_VERSION_3_BASE)
        return 1;
    if (os_asm_conn_is_null())
        return 0;
    os_asm_err_buf err;
    os_asm_err_buf_init(&err);
    int32_t code =
        os_asm_file_data_init(os_asm_con_get(), handle, offset, length, err.text, &err.len);
    if (code < 0) {
        elog_report_ex(ELOG_WARNING, "os_file_data_init error! handle: 0x%x, [CODE: %d]: %s",
                       static_cast<unsigned>(handle), code, err.text);
        return 0;
    }
    return 1;
}

int32_t os_file_data_init_normal(os_file_handle, uint64_t, uint64_t) { return 1; }

int32_t os_file_close_low(int32_t fd)
{
    if (ziz_file_sys.close(fd) != 0) {
        elog_report_ex(ELOG_ERROR, "os_file_close error! code: %d, handle: %d", errno, fd);
        return 0;
    }
    if (traced())
        elog_report_ex(ELOG_INFO, "os_file_close : handle: %d", fd);
    return 1;
}

int32_t os_file_close_with_flush_flag(os_file_handle handle, int32_t flush_flag)
{
    if (os_handle_is_invalid(handle))
        return 0;
    if (flush_flag != 0)
        os_file_flush(handle);
    if (os_handle_is_asm(handle)) {
        if (os_asm_conn_is_null())
            return 0;
        return os_asm_file_close(os_asm_con_get(), handle) >= 0 ? 1 : 0;
    }
    if (os_handle_is_dfs(handle)) {
        if (os_dfs_conn_is_null())
            return 0;
        int32_t code = os_dfs_file_close(os_dfs_con_get(), handle);
        if (code < 0) {
            elog_report_ex(ELOG_ERROR, "os_dfs_file_close [CODE:%d]", code);
            return 0;
        }
        return 1;
    }
    return os_file_close_low(handle);
}

int32_t os_file_close(os_file_handle handle) { return os_file_close_with_flush_flag(handle, 1); }

int32_t os_file_close_real(os_file_handle handle)
{
    if (os_handle_is_invalid(handle))
        return 0;
    os_file_flush(handle);
    if (!os_handle_is_local(handle))
        return 0;
    return os_file_close_low(handle);
}

int32_t os_file_close_normal(os_file_handle handle)
{
    if (!os_handle_is_local(handle))
        return os_file_close(handle);
    return close_normal_local(handle, true, "os_file_close_normal");
}

int32_t os_file_close_normal_ex(os_file_handle handle)
{
    if (!os_handle_is_local(handle))
        return os_file_close(handle);
    return close_normal_local(handle, false, "os_file_close_normal_ex");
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
    return lock_range(handle, offset, length, kUnlock);
}

int32_t os_file_delete(const char* path)
{
    if (os_file_path_is_asm(path)) {
        if (os_asm_conn_is_null())
            return 0;
        os_asm_err_buf err;
        os_asm_err_buf_init(&err);
        int32_t code = os_asm_file_delete(os_asm_con_get(), path, err.text, &err.len);
        if (code < 0) {
            elog_report_ex(ELOG_ERROR, "os_file_delete->os_asm_file_delete error.path: %s, [CODE:%d] %s",
                           path, code, err.text);
            return 0;
        }
        return 1;
    }
    if (os_file_path_is_dfs(path)) {
        if (os_dfs_conn_is_null())
            return 0;
        int32_t code = os_dfs_file_delete(os_dfs_con_get(), nullptr, os_dfs_path(path));
        if (code < 0) {
            elog_report_ex(ELOG_ERROR, "os_file_delete->os_dfs_file_delete error.path: %s, [CODE:%d]",
                           path, code);
            return 0;
        }
        return 1;
    }
    /* A raw device is neither cleared nor removed. */
    if (os_file_type_via_path(path) == OS_FILE_TYPE_RAW) {
        elog_report_ex(ELOG_INFO, "os_file_delete file: %s is raw", path);
        return 1;
    }
    if (global_os_var.zero_fill != 0 && !zero_fill_local(path))
        return 0;
    if (ziz_file_sys.unlink(path) != 0 && errno != ENOENT) {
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

int32_t os_file_is_exist(const char* path)
{
    if (os_file_path_is_asm(path)) {
        if (os_asm_conn_is_null())
            return 0;
        os_asm_err_buf err;
        os_asm_err_buf_init(&err);
        return os_asm_file_is_exist(os_asm_con_get(), path, err.text, &err.len) != 0 ? 1 : 0;
    }
    if (os_file_path_is_dfs(path)) {
        if (os_dfs_conn_is_null())
            return 0;
        return os_dfs_file_is_exist(os_dfs_con_get(), os_dfs_path(path)) != 0 ? 1 : 0;
    }
    struct stat st;
    return ziz_file_sys.stat(path, &st) == 0 ? 1 : 0;
}

int32_t os_file_handle_is_exist(int32_t fd)
{
    if (fd == -1)
        return 0;
    struct stat st;
    return ziz_file_sys.fstat(fd, &st) == 0 && st.st_nlink != 0 ? 1 : 0;
}

int32_t os_file_is_valid(const char* path)
{
    if (os_file_path_is_asm(path) || os_file_path_is_dfs(path))
        return 1;
    struct stat st;
    if (ziz_file_sys.stat(path, &st) != 0)
        return 0;
    return S_ISREG(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? 1 : 0;
}

int32_t os_file_get_page_size(void) { return 4096; }

int32_t zq_get_valid_file_name(const char* path, char* out_path)
{
    if (path == nullptr || out_path == nullptr)
        return 0;
    if (os_file_is_exist(path)) {
        if (out_path == path)
            return 1;
        size_t len = strlen(path);
        if (len > ZQ_PATH_MAX_LEN)
            return 0;
        memcpy(out_path, path, len + 1);
        return 1;
    }
    std::array<char, ZQ_PATH_BUF_LEN> home{};
    if (!get_env_zqhome(home.data()))
        return 0;
    size_t home_len = strlen(home.data());
    std::array<char, 2 * ZQ_PATH_BUF_LEN + 16> candidate{};
    int n = home_len > 0 && home[home_len - 1] == '/'
                ? snprintf(candidate.data(), candidate.size(), "%sbin%s%s", home.data(), "/", path)
                : snprintf(candidate.data(), candidate.size(), "%s%sbin%s%s", home.data(), "/",
                           "/", path);
    if (n < 0 || n > ZQ_PATH_MAX_LEN || !os_file_is_exist(candidate.data()))
        return 0;
    memcpy(out_path, candidate.data(), static_cast<size_t>(n) + 1);
    return 1;
}

}  // extern "C"
