/* Whole-file operations of the file layer: copies between the local disk,
   the storage server and the DFS, renames and directory-name swaps, the
   raw-device listing, path checks, mapped and temporary files, and the
   fixed entry points that hand the further storage-server and DFS
   operations their connection. Nothing here stops the process. */
#include "os/file_copy.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>

#include "base/console.h"
#include "base/event_log.h"
#include "base/path.h"
#include "os/file_dir.h"
#include "os/file_open.h"
#include "os/file_rw.h"
#include "os/file_sys.h"
#include "os/os_memory.h"
#include "os/os_settings.h"

#include "os/file_util.h"

namespace {

using ziz::file::drop;
using ziz::file::open_retry;
using ziz::file::print_error;

constexpr int32_t kMsgFailed = 58;
constexpr const char* kCopyError = "copy error in os_file_copy!";
constexpr const char* kTempDirName = "tmpABCDEFGXYZPQfilename%d";
constexpr int32_t kTempDirTries = 100000;
constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint16_t kCopiesBadBit = 0x8000;

/* The errno of a failed transfer; a short one without errno is EIO. */
int transfer_error(int64_t result) { return result < 0 && errno != 0 ? errno : EIO; }

/* An os_malloc block released on every return path. */
class OsBlock {
public:
    explicit OsBlock(uint64_t size)
        : p_(static_cast<unsigned char*>(os_malloc(std::max<uint64_t>(size, 1))))
    {
    }
    ~OsBlock()
    {
        if (p_ != nullptr)
            os_free(p_);
    }
    OsBlock(const OsBlock&) = delete;
    OsBlock& operator=(const OsBlock&) = delete;
    unsigned char* get() const { return p_; }

private:
    unsigned char* p_;
};

/* A DFS file handle closed on every return path. */
class DfsFile {
public:
    explicit DfsFile(void* dcon) : dcon_(dcon) {}
    ~DfsFile() { close(); }
    DfsFile(const DfsFile&) = delete;
    DfsFile& operator=(const DfsFile&) = delete;

    /* Opens the file and, when asked, reads its size and DFS file type. */
    int32_t open(const char* path, uint64_t* size = nullptr, uint32_t* type = nullptr)
    {
        int32_t code = keep(os_dfs_file_open(dcon_, path, &handle_));
        return code < 0 || size == nullptr ? code : info(size, type);
    }
    int32_t create(const char* path, uint16_t copies)
    {
        return keep(os_dfs_file_create(dcon_, path, 0, copies,
                                       static_cast<uint32_t>(global_os_var.region_mode), &handle_));
    }
    int32_t close()
    {
        if (handle_ == OS_FILE_HANDLE_INVALID)
            return 0;
        int32_t code = os_dfs_file_close(dcon_, handle_);
        handle_ = OS_FILE_HANDLE_INVALID;
        return code;
    }
    os_file_handle handle() const { return handle_; }

private:
    /* The size and the DFS file type of the information record. */
    int32_t info(uint64_t* size, uint32_t* type) const
    {
        alignas(8) unsigned char rec[OS_DFS_INFO_REC_SIZE] = {};
        int32_t code = os_dfs_file_get_info(dcon_, handle_, rec);
        if (code >= 0) {
            *size = os_rec_u64(rec, OS_DFS_INFO_SIZE_OFF);
            *type = os_rec_u32(rec, OS_DFS_INFO_TYPE_OFF);
        }
        return code;
    }
    int32_t keep(int32_t code)
    {
        if (code < 0)
            handle_ = OS_FILE_HANDLE_INVALID;
        return code;
    }

    void* dcon_;
    os_file_handle handle_ = OS_FILE_HANDLE_INVALID;
};

/* Moves size bytes in pieces: read(offset, buffer, length) then
   write(offset, buffer, length), each answering 0 or a negative code. */
template <typename Read, typename Write>
int32_t copy_pieces(uint64_t size, uint64_t piece, unsigned char* buffer, Read read, Write write)
{
    for (uint64_t offset = 0; offset < size; offset += piece) {
        auto length = static_cast<uint32_t>(std::min(piece, size - offset));
        int32_t code = read(offset, buffer, length);
        if (code < 0)
            return code;
        code = write(offset, buffer, length);
        if (code < 0)
            return code;
    }
    return 0;
}

/* A piece that covers the whole file, while its length fits a transfer. */
uint64_t whole_piece(uint64_t size)
{
    return size > 0 && size <= UINT32_MAX ? size : OS_FILE_COPY_DFS_PIECE;
}

bool dfs_exists(void* dcon, const char* path) { return os_dfs_file_is_exist(dcon, path) > 0; }

/* Two DFS paths that name the same file once their separators agree. */
bool same_dfs_path(const char* a, const char* b)
{
    std::array<char, ZQ_PATH_BUF_LEN> x{}, y{};
    if (strlen(a) > ZQ_PATH_MAX_LEN || strlen(b) > ZQ_PATH_MAX_LEN)
        return strcmp(a, b) == 0;
    strcpy(x.data(), a);
    strcpy(y.data(), b);
    utl_file_path_dirchar_convert(x.data());
    utl_file_path_dirchar_convert(y.data());
    return strcmp(x.data(), y.data()) == 0;
}

bool is_local_path(const char* path)
{
    return !os_file_path_is_asm(path) && !os_file_path_is_dfs(path);
}

/* Opens an existing local destination for writing: never through a
   symbolic link, and only a regular file. */
int open_existing_target(const char* path)
{
    int fd = open_retry(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    struct stat st;
    if (ziz_file_sys.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        drop(fd);
        return -1;
    }
    return fd;
}

/* The local branch of os_file_copy. */
int32_t copy_local(const char* source, const char* destination, int32_t fail_if_exists)
{
    int src = open_retry(source, O_RDONLY | O_CLOEXEC, 0);
    if (src < 0) {
        int e = errno;
        print_error(kCopyError, e);
        elog_report_ex(ELOG_ERROR, "os_file_copy source open error! path: '%s', code: %d, desc: %s",
                       source, e, strerror(e));
        return 0;
    }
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
        int probe = open_retry(destination, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
        if (probe >= 0)
            return refuse_dest(kOpen1, EEXIST, probe);
    }
    struct stat src_st;
    if (ziz_file_sys.fstat(src, &src_st) != 0) {
        int e = errno;
        drop(src);
        print_error(kCopyError, e);
        elog_report_ex(ELOG_ERROR, "os_file_copy source open error! path: '%s', code: %d, desc: %s",
                       source, e, strerror(e));
        return 0;
    }
    // Opening the source itself as the destination would truncate it.
    struct stat dst_st;
    if (ziz_file_sys.stat(destination, &dst_st) == 0 && dst_st.st_dev == src_st.st_dev &&
        dst_st.st_ino == src_st.st_ino)
        return refuse_dest(kOpen2, EINVAL, -1);

    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    if (fail_if_exists != 0)
        flags |= O_EXCL;
    int dst = open_retry(destination, flags, OS_FILE_CREATE_MODE);
    if (dst < 0)
        return refuse_dest(kOpen2, errno, -1);
    if (ziz_file_sys.fstat(dst, &dst_st) != 0)
        return refuse_dest(kOpen2, errno, dst);
    if (!S_ISREG(dst_st.st_mode) && !S_ISBLK(dst_st.st_mode) && !S_ISCHR(dst_st.st_mode))
        return refuse_dest(kOpen2, EINVAL, dst);

    const uint64_t size = S_ISREG(src_st.st_mode) ? static_cast<uint64_t>(src_st.st_size)
                                                  : os_file_size_in_bytes(src);
    std::array<unsigned char, OS_FILE_COPY_BLOCK> block;
    bool ok = true;
    int last_error = 0;
    for (uint64_t offset = 0; offset < size; offset += block.size()) {
        const uint64_t length = std::min<uint64_t>(block.size(), size - offset);
        errno = 0;
        int64_t r = os_pread(src, block.data(), length, offset);
        if (r != static_cast<int64_t>(length)) {
            last_error = transfer_error(r);
            elog_report_ex(ELOG_ERROR,
                           "os_file_copy pread source error! path: '%s', flag: %d, code: %d, "
                           "desc: %s",
                           source, fail_if_exists, last_error, strerror(last_error));
            ok = false;
            break;
        }
        errno = 0;
        r = os_pwrite(dst, block.data(), length, offset, 1);
        if (r != static_cast<int64_t>(length)) {
            last_error = transfer_error(r);
            elog_report_ex(ELOG_ERROR,
                           "os_file_copy pwrite dest error! path: '%s', flag: %d, code: %d, "
                           "desc: %s",
                           destination, fail_if_exists, last_error, strerror(last_error));
            ok = false;
            break;
        }
    }
    if (ziz_file_sys.close(src) != 0) {
        last_error = errno;
        elog_report_ex(ELOG_ERROR,
                       "os_file_copy close source error! path: '%s', code: %d, desc: %s", source,
                       last_error, strerror(last_error));
        ok = false;
    }
    if (ziz_file_sys.close(dst) != 0) {
        last_error = errno;
        elog_report_ex(ELOG_ERROR, "os_file_copy close dest error! path: '%s', code: %d, desc: %s",
                       destination, last_error, strerror(last_error));
        ok = false;
    }
    if (!ok) {
        print_error(kCopyError, last_error);
        return 0;
    }
    return 1;
}

/* A name is taken when anything at all answers to it, a dangling link
   included. */
bool name_taken(const char* path)
{
    if (is_local_path(path)) {
        struct stat st;
        return ziz_file_sys.lstat(path, &st) == 0;
    }
    return os_dir_is_exist(path) != 0 || os_file_is_exist(path) != 0;
}

/* One rename step of a directory swap; a failure is logged with its paths. */
bool exchange_step(const char* from, const char* to)
{
    if (os_file_rename(from, to))
        return true;
    elog_report_ex(ELOG_ERROR, "huge exchange dir name failed! src_path: [%s];  dst_path: [%s]",
                   from, to);
    return false;
}

void* dfs_con() { return global_os_var.dfs_con; }

}  // namespace

extern "C" {

/* ---- Copies ---- */

int32_t os_file_copy(const char* source, const char* destination, int32_t fail_if_exists)
{
    if (source == nullptr || destination == nullptr)
        return 0;
    if (fail_if_exists == 1 && os_file_is_exist(destination))
        return 0;
    if (os_file_path_is_asm(source) || os_file_path_is_asm(destination)) {
        if (os_asm_conn_is_null())
            return 0;
        os_asm_err_buf err;
        os_asm_err_buf_init(&err);
        int32_t code = os_asm_file_copy(os_asm_con_get(), source, destination, fail_if_exists,
                                        err.text, &err.len);
        if (code < 0) {
            elog_report_ex(ELOG_ERROR,
                           "os_file_copy->os_asm_file_copy error.source: %s, dest:%s, "
                           "bFailIfExists:%d, [CODE:%d] %s",
                           source, destination, fail_if_exists, code, err.text);
            return 0;
        }
        return 1;
    }
    if (os_file_path_is_dfs(source) || os_file_path_is_dfs(destination)) {
        if (os_dfs_conn_is_null())
            return 0;
        // The DFS copies take leave to overwrite: the opposite of the flag.
        int32_t code = os_dfs_file_copy(os_dfs_con_get(), source, destination,
                                        static_cast<int16_t>(global_os_var.dfs_copy_count),
                                        fail_if_exists == 0 ? 1 : 0);
        if (code < 0) {
            elog_report_ex(ELOG_ERROR,
                           "os_file_copy->os_dfs_file_copy error.source: %s, dest:%s, "
                           "bFailIfExists:%d, [CODE:%d]",
                           source, destination, fail_if_exists, code);
            return 0;
        }
        return 1;
    }
    return copy_local(source, destination, fail_if_exists);
}

int32_t os_dfs_file_copy(void* dcon, const char* source, const char* destination, int16_t copies,
                         int32_t overwrite)
{
    if (source == nullptr || destination == nullptr)
        return OS_FILE_COPY_CODE_BAD_PATH;
    const bool source_dfs = os_file_path_is_dfs(source) != 0;
    if (os_file_path_is_dfs(destination)) {
        if ((static_cast<uint16_t>(copies) & kCopiesBadBit) != 0)
            return OS_FILE_COPY_CODE_COPIES;
        if (source_dfs)
            return os_file_copy_dfs_to_dfs(dcon, os_dfs_path(source), os_dfs_path(destination),
                                           copies, overwrite);
        return os_file_copy_local_to_dfs(dcon, source, destination, copies, overwrite, 1);
    }
    if (source_dfs)
        return os_file_copy_dfs_to_local(dcon, source, destination, copies, overwrite, 1);
    return OS_FILE_COPY_CODE_NO_DFS;
}

int32_t os_file_copy_dfs_to_dfs(void* dcon, const char* source, const char* destination,
                                int16_t copies, int32_t overwrite)
{
    if (source == nullptr || destination == nullptr)
        return OS_FILE_COPY_CODE_BAD_PATH;
    if (!dfs_exists(dcon, source))
        return OS_FILE_COPY_CODE_NO_SOURCE;
    const bool target_exists = dfs_exists(dcon, destination);
    // A file copied onto itself would be emptied before it is read.
    if (target_exists && (overwrite == 0 || same_dfs_path(source, destination)))
        return OS_FILE_COPY_CODE_EXISTS;

    DfsFile in(dcon);
    uint64_t size = 0;
    uint32_t type = 0;
    int32_t code = in.open(source, &size, &type);
    if (code < 0)
        return code;
    OsBlock buffer(std::min<uint64_t>(size, OS_FILE_COPY_DFS_PIECE));
    if (buffer.get() == nullptr)
        return OS_FILE_COPY_CODE_NO_MEMORY;

    DfsFile out(dcon);
    if (target_exists) {
        code = out.open(destination);
        if (code >= 0)
            code = os_dfs_file_trunc(dcon, out.handle(), 0);
    } else {
        code = out.create(destination, static_cast<uint16_t>(copies));
    }
    if (code < 0)
        return code;
    code = copy_pieces(
        size, OS_FILE_COPY_DFS_PIECE, buffer.get(),
        [&](uint64_t offset, unsigned char* p, uint32_t length) {
            return os_dfs_file_read_by_offset(dcon, in.handle(), offset, p, length, -1);
        },
        [&](uint64_t offset, unsigned char* p, uint32_t length) {
            return os_dfs_file_write_by_offset(dcon, out.handle(), offset, length, p, 1);
        });
    if (code < 0)
        return code;
    code = out.close();
    return code < 0 ? code : 0;
}

int32_t os_file_copy_dfs_to_local(void* dcon, const char* source, const char* destination,
                                  int16_t copies, int32_t overwrite, int32_t other_types)
{
    if (source == nullptr || destination == nullptr || !is_local_path(destination) ||
        !is_valid_pathname_raw(destination, 1))
        return OS_FILE_COPY_CODE_BAD_PATH;
    if (!os_file_path_is_dfs(source) || !dfs_exists(dcon, os_dfs_path(source)))
        return OS_FILE_COPY_CODE_NO_SOURCE;

    DfsFile in(dcon);
    uint64_t size = 0;
    uint32_t type = 0;
    int32_t code = in.open(os_dfs_path(source), &size, &type);
    if (code < 0)
        return code;
    uint64_t piece = OS_FILE_COPY_DFS_PIECE;
    if (type == OS_DFS_FILE_TYPE_PAGED)
        piece = OS_FILE_COPY_DFS_TYPE4_PIECE;
    else if (type == OS_DFS_FILE_TYPE_WHOLE)
        piece = whole_piece(size);
    else if (other_types == 0)
        return OS_FILE_COPY_CODE_TYPE_OPT;

    struct stat st;
    const bool target_exists = ziz_file_sys.lstat(destination, &st) == 0;
    if (target_exists && overwrite == 0)
        return OS_FILE_COPY_CODE_EXISTS;
    OsBlock buffer(std::min(size, piece));
    if (buffer.get() == nullptr)
        return OS_FILE_COPY_CODE_NO_MEMORY;
    int fd = target_exists ? open_existing_target(destination) : os_file_create_normal(destination);
    if (fd < 0)
        return OS_FILE_COPY_CODE_OPEN;

    code = copy_pieces(
        size, piece, buffer.get(),
        [&](uint64_t offset, unsigned char* p, uint32_t length) {
            return os_dfs_file_bulk_read_by_offset(dcon, in.handle(), offset, p, length, copies);
        },
        [&](uint64_t offset, unsigned char* p, uint32_t length) {
            return os_file_write_by_offset_normal(fd, offset, p, length) ? 0
                                                                          : OS_FILE_COPY_CODE_WRITE;
        });
    if (code >= 0 && target_exists && !os_file_trunc_normal(fd, size))
        code = OS_FILE_COPY_CODE_WRITE;
    if (!os_file_close_normal(fd) && code >= 0)
        code = OS_FILE_COPY_CODE_WRITE;
    return code < 0 ? code : 0;
}

int32_t os_file_copy_local_to_dfs(void* dcon, const char* source, const char* destination,
                                  int16_t copies, int32_t overwrite, int32_t other_types)
{
    if (source == nullptr || destination == nullptr || !os_file_path_is_dfs(destination) ||
        !is_valid_pathname(destination, 1))
        return OS_FILE_COPY_CODE_BAD_PATH;
    if (!is_local_path(source) || !os_file_is_exist(source))
        return OS_FILE_COPY_CODE_NO_SOURCE;
    int fd = os_file_open_normal_rd(source, 1);
    if (fd < 0)
        return OS_FILE_COPY_CODE_OPEN;
    // The descriptor is closed on every return below.
    struct CloseOnReturn {
        int fd;
        ~CloseOnReturn() { os_file_close_normal(fd); }
    } closer{fd};

    const uint64_t size = os_file_size_in_bytes(fd);
    const char* target = os_dfs_path(destination);
    const uint16_t create_copies = copies == -1 ? global_os_var.dfs_copy_count
                                                : static_cast<uint16_t>(copies);
    auto new_file_allowed = [&]() -> int32_t {
        if (other_types == 0)
            return OS_FILE_COPY_CODE_TYPE_OPT;
        if (size % OS_FILE_COPY_DFS_UNIT != 0)
            return OS_FILE_COPY_CODE_MISMATCH;
        return 0;
    };

    DfsFile out(dcon);
    uint64_t piece = OS_FILE_COPY_DFS_PIECE;
    uint64_t old_size = 0;
    bool recreate = false;
    int32_t code;
    if (dfs_exists(dcon, target)) {
        uint32_t type = 0;
        code = out.open(target, &old_size, &type);
        if (code < 0)
            return code;
        if (type == OS_DFS_FILE_TYPE_WHOLE || type == OS_DFS_FILE_TYPE_PAGED) {
            if (overwrite == 0)
                return OS_FILE_COPY_CODE_EXISTS;
            if (type == OS_DFS_FILE_TYPE_WHOLE)
                piece = whole_piece(size);
        } else {
            code = new_file_allowed();
            if (code < 0)
                return code;
            if (overwrite == 0)
                return OS_FILE_COPY_CODE_EXISTS;
            recreate = true;
        }
    } else {
        code = new_file_allowed();
        if (code < 0)
            return code;
    }
    OsBlock buffer(std::min(size, piece));
    if (buffer.get() == nullptr)
        return OS_FILE_COPY_CODE_NO_MEMORY;
    if (recreate) {
        out.close();
        code = os_dfs_file_delete(dcon, nullptr, target);
        if (code < 0)
            return code;
        old_size = 0;
    }
    if (out.handle() == OS_FILE_HANDLE_INVALID) {
        code = out.create(target, create_copies);
        if (code < 0)
            return code;
    }

    code = copy_pieces(
        size, piece, buffer.get(),
        [&](uint64_t offset, unsigned char* p, uint32_t length) {
            return os_file_read_by_offset(fd, offset, p, length) ? 0 : OS_FILE_COPY_CODE_READ;
        },
        [&](uint64_t offset, unsigned char* p, uint32_t length) {
            return os_dfs_file_write_by_offset(dcon, out.handle(), offset, length, p, 1);
        });
    // A longer old file would keep a tail that was never copied.
    if (code >= 0 && old_size > size)
        code = os_dfs_file_trunc(dcon, out.handle(), size);
    if (code < 0)
        return code;
    code = out.close();
    return code < 0 ? code : 0;
}

/* ---- Renames and directory listings ---- */

int32_t os_file_rename(const char* old_path, const char* new_path)
{
    if (old_path == nullptr || new_path == nullptr)
        return 0;
    const bool old_dfs = os_file_path_is_dfs(old_path) != 0;
    const bool old_asm = os_file_path_is_asm(old_path) != 0;
    if (old_dfs != (os_file_path_is_dfs(new_path) != 0) ||
        old_asm != (os_file_path_is_asm(new_path) != 0)) {
        elog_st_report_print(kMsgFailed, 5, "os_file_rename", old_path, new_path,
                             OS_FILE_CODE_BAD_ARG, "different path type");
        return 0;
    }
    if (old_dfs || old_asm) {
        int32_t code;
        if (old_dfs) {
            if (os_dfs_conn_is_null())
                return 0;
            code = os_dfs_rename(os_dfs_con_get(), os_dfs_path(old_path), os_dfs_path(new_path));
        } else {
            if (os_asm_conn_is_null())
                return 0;
            os_asm_err_buf err;
            os_asm_err_buf_init(&err);
            code = os_asm_file_rename(os_asm_con_get(), old_path, new_path, err.text, &err.len);
        }
        if (code < 0) {
            elog_st_report_print(kMsgFailed, 5, "os_file_rename", old_path, new_path, code, " ");
            return 0;
        }
        return 1;
    }
    if (ziz_file_sys.rename(old_path, new_path) != 0) {
        int e = errno;
        elog_st_report_print(kMsgFailed, 5, "os_file_rename", old_path, new_path, e, strerror(e));
        return 0;
    }
    return 1;
}

int32_t os_dir_exchange_name(const char* first, const char* second)
{
    if (first == nullptr || second == nullptr || strchr(first, '/') == nullptr)
        return 0;
    using PathBuf = std::array<char, OS_DIR_EXCHANGE_PATH_SIZE>;
    PathBuf a{}, b{}, temp{};
    const size_t first_len = strlen(first);
    const size_t second_len = strlen(second);
    if (first_len >= a.size() || second_len >= b.size())
        return 0;
    memcpy(a.data(), first, first_len + 1);
    memcpy(b.data(), second, second_len + 1);
    cut_path_end_dir(a.data());
    cut_path_end_dir(b.data());

    const char* slash = strrchr(a.data(), '/');
    const int folder_len = slash == nullptr ? 0 : static_cast<int>(slash - a.data()) + 1;
    int32_t i = 0;
    for (; i < kTempDirTries; i++) {
        int n = snprintf(temp.data(), temp.size(), "%.*s", folder_len, a.data());
        int m = snprintf(temp.data() + n, temp.size() - static_cast<size_t>(n), kTempDirName, i);
        if (m < 0 || static_cast<size_t>(n + m) >= temp.size())
            return 0;
        if (!name_taken(temp.data()))
            break;
    }
    if (i == kTempDirTries)
        return 0;

    if (!exchange_step(a.data(), temp.data()))
        return 0;
    if (!exchange_step(b.data(), a.data())) {
        exchange_step(temp.data(), a.data());
        return 0;
    }
    if (!exchange_step(temp.data(), b.data())) {
        exchange_step(a.data(), b.data());
        exchange_step(temp.data(), a.data());
        return 0;
    }
    return 1;
}

int32_t os_dir_get_raw_dev(const char* folder, char* slots, uint32_t count, uint32_t* found)
{
    if (found == nullptr)
        return 0;
    *found = 0;
    if (folder == nullptr)
        return 0;
    DIR* dir = ziz_file_sys.opendir(folder);
    if (dir == nullptr)
        return 0;
    std::array<char, ZQ_PATH_BUF_LEN> full{};
    while (struct dirent* entry = ziz_file_sys.readdir(dir)) {
        int n = snprintf(full.data(), full.size(), "%s/%s", folder, entry->d_name);
        if (n < 0 || n > ZQ_PATH_MAX_LEN)
            continue;
        if (os_file_type_via_path(full.data()) != OS_FILE_TYPE_RAW)
            continue;
        if (*found < count && slots != nullptr) {
            char* slot = slots + static_cast<size_t>(*found) * OS_RAW_DEV_SLOT_SIZE;
            snprintf(slot, OS_RAW_DEV_SLOT_SIZE, "%s", entry->d_name);
        }
        ++*found;
    }
    ziz_file_sys.closedir(dir);
    return count >= *found ? 1 : 0;
}

int32_t os_file_is_using(const char*) { return 0; }

/* ---- Path checks ---- */

int32_t is_valid_pathname(const char* path, int32_t flag)
{
    if (path == nullptr)
        return 0;
    if (os_file_path_is_asm(path))
        return os_asm_path_is_valid == nullptr || os_asm_path_is_valid(path) > 0 ? 1 : 0;
    if (os_file_path_is_dfs(path))
        return os_dfs_path_is_valid != nullptr && os_dfs_path_is_valid(os_dfs_path(path)) > 0 ? 1
                                                                                              : 0;
    return is_valid_pathname_raw(path, flag);
}

int32_t os_fil_path_cmp(char* path1, char* path2, int32_t flag)
{
    if (!is_valid_pathname(path1, flag) || !is_valid_pathname(path2, flag))
        return 0;
    utl_file_path_dirchar_convert(path1);
    utl_file_path_dirchar_convert(path2);
    return strcmp(path1, path2) == 0 ? 1 : 0;
}

int32_t os_file_check_postfix(const char* name)
{
    if (name == nullptr)
        return 0;
    const char* dot = strrchr(name, '.');
    if (dot == nullptr)
        return 0;
    return strcmp(dot, ".txt") == 0 || strcmp(dot, ".log") == 0 || strcmp(dot, ".ini") == 0 ? 1
                                                                                            : 0;
}

/* ---- Mapped and temporary files ---- */

void* os_create_mem_map_file(int32_t fd, uint16_t size_mb, int32_t* code)
{
    int32_t ignored;
    int32_t* out = code != nullptr ? code : &ignored;
    if (fd == -1) {
        *out = OS_FILE_CODE_MAP_FAILED;
        return nullptr;
    }
    if (size_mb == 0) {
        *out = OS_FILE_CODE_BAD_ARG;
        return nullptr;
    }
    void* map = mmap(nullptr, size_mb * kMiB, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    // Callers test for NULL: a failed mapping is never handed out.
    if (map == MAP_FAILED) {
        *out = OS_FILE_CODE_MAP_FAILED;
        return nullptr;
    }
    *out = 0;
    return map;
}

int32_t os_linux_tmp_file_create(void* context, uint16_t size_mb)
{
    // A nameless file in the temporary folder, as tmpfile makes it, but
    // without a stream that the caller could never release.
    int fd = open_retry(P_tmpdir, O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EISDIR || errno == EOPNOTSUPP)) {
        FILE* stream = tmpfile();
        if (stream != nullptr) {
            fd = fcntl(fileno(stream), F_DUPFD_CLOEXEC, 0);
            fclose(stream);
        }
    }
    if (fd < 0)
        return -1;
    if (!os_file_extend_fast(context, fd, 0, size_mb * kMiB)) {
        drop(fd);
        return -1;
    }
    return fd;
}

/* ---- Settings ---- */

int32_t is_zss_env(void) { return global_os_var.zss_env == 1 ? 1 : 0; }

int32_t os_get_n_io_thread(void) { return global_os_var.io_thread_count; }

int32_t os_io_timeout_get(void) { return global_os_var.io_timeout; }

/* ---- Further storage-server operations ---- */

int32_t os_asm3_get_file_n_copy(os_file_handle handle, int16_t* copies, uint8_t* flag)
{
    if (copies != nullptr)
        *copies = 0;
    if (flag != nullptr)
        *flag = 1;
    if (handle >= 0)
        return 0;
    const uint32_t version = os_asm_sys_ver_get();
    if (version == 0 || os_asm_get_file_n_copy == nullptr || os_asm_conn_is_null())
        return OS_ASM3_CODE_NOT_INIT;
    if (version <= OS_ASM_SYS_VERSION_3_BASE)
        return 0;
    int16_t n = 0;
    uint8_t f = 1;
    int32_t code = os_asm_get_file_n_copy(os_asm_con_get(), handle, &n, &f);
    if (code >= 0) {
        if (copies != nullptr)
            *copies = n;
        if (flag != nullptr)
            *flag = f;
    }
    return code;
}

int32_t os_asm3_file_au_repair(const char* path, uint32_t a, uint32_t b)
{
    if (os_asm_file_au_repair == nullptr || os_asm_conn_is_null())
        return OS_ASM3_CODE_NOT_INIT;
    os_asm_err_buf err;
    os_asm_err_buf_init(&err);
    int32_t code = 0;
    return os_asm_file_au_repair(path, os_asm_con_get(), a, b, err.text, &code);
}

int32_t os_asm3_get_au_rbl_history(const char* path, uint32_t a, void* history,
                                   uint32_t capacity, uint32_t* count)
{
    if (os_asm_get_au_rbl_history == nullptr || os_asm_conn_is_null())
        return OS_ASM3_CODE_NOT_INIT;
    return os_asm_get_au_rbl_history(path, os_asm_con_get(), a, history, capacity, count);
}

/* ---- Further DFS operations ---- */

int32_t os_dfs_add_database(const char* name, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                            uint32_t e)
{
    if (os_dfs_add_db == nullptr)
        return OS_FILE_CODE_NO_SLOT;
    return os_dfs_add_db(dfs_con(), name, a, b, c, d, e);
}

int32_t os_dfs_add_db_file_map(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    if (os_dfs_add_dbf_map == nullptr)
        return OS_FILE_CODE_NO_SLOT;
    return os_dfs_add_dbf_map(dfs_con(), a, b, c, d + 1);
}

int32_t os_get_dfs_ep_lsn(uint16_t ep_no, uint32_t n, uint64_t* lsn1, uint64_t* lsn2,
                          uint16_t* v1, uint16_t* v2, uint32_t* w1, uint32_t* w2, uint32_t* w3)
{
    if (os_dfs_get_ep_lsn == nullptr)
        return OS_FILE_CODE_NO_SLOT;
    uint64_t l1 = 0, l2 = 0;
    uint16_t s1 = 0, s2 = 0;
    uint32_t x1 = 0, x2 = 0, x3 = 0;
    int32_t code = os_dfs_get_ep_lsn(dfs_con(), ep_no, n, &l1, &l2, &s1, &s2, &x1, &x2, &x3);
    if (code < 0)
        return code;
    auto put = [](auto* out, auto value) {
        if (out != nullptr)
            *out = value;
    };
    put(lsn1, l1);
    put(lsn2, l2);
    put(v1, s1);
    put(v2, s2);
    put(w1, x1);
    put(w2, x2);
    put(w3, x3);
    return code;
}

int32_t os_dfs_read_log(uint64_t a1, uint64_t a2, uint64_t a3, void* buffer, uint32_t size,
                        uint32_t* length, uint64_t* next)
{
    if (os_dfs_read_log_from_zrs == nullptr)
        return OS_FILE_CODE_NO_SLOT;
    return os_dfs_read_log_from_zrs(dfs_con(), a1, a2, a3, buffer, size, length, next);
}

int32_t os_dfs_check_log(uint64_t a1, uint64_t a2, uint32_t* answer)
{
    if (os_dfs_check_log_from_zrs == nullptr)
        return OS_FILE_CODE_NO_SLOT;
    return os_dfs_check_log_from_zrs(dfs_con(), a1, a2, answer);
}

int32_t os_dfs_restore(const char* path, uint64_t a2, uint32_t a3)
{
    if (os_dfs_restore_fun == nullptr)
        return OS_FILE_CODE_NO_SLOT;
    return os_dfs_restore_fun(dfs_con(), path, a2, a3);
}

int32_t os_dfs_recover(uint64_t a1, uint64_t a2, uint64_t a3, uint32_t a4, void* a5)
{
    if (os_dfs_recover_fun == nullptr)
        return OS_FILE_CODE_NO_SLOT;
    return os_dfs_recover_fun(dfs_con(), a1, a2, a3, a4, a5);
}

int32_t os_dfs_ep_flush(uint16_t ep_no, uint64_t value)
{
    if (os_dfs_flush_ep == nullptr || (ep_no == 0xFFFF && os_dfs_get_ep_no == nullptr))
        return OS_FILE_CODE_NO_SLOT;
    if (ep_no == 0xFFFF)
        ep_no = os_dfs_get_ep_no(dfs_con());
    return os_dfs_flush_ep(dfs_con(), ep_no, value);
}

int32_t os_dfs_set_dfi_page_size(uint32_t size)
{
    if (os_dfs_set_sys_attr == nullptr)
        return OS_FILE_CODE_NO_SLOT;
    return os_dfs_set_sys_attr(0, size);
}

int32_t os_dfs_set_dfi_read_extra_check_flag(uint32_t flag)
{
    if (os_dfs_set_sys_attr == nullptr)
        return OS_FILE_CODE_NO_SLOT;
    return os_dfs_set_sys_attr(1, flag);
}

int32_t os_dfs_reg_res_info(uint32_t n, uint8_t* out_byte)
{
    if (os_dfs_reg_res_info_fun == nullptr)
        return OS_FILE_CODE_NO_SLOT;
    uint8_t byte = 0;
    int32_t code = os_dfs_reg_res_info_fun(dfs_con(), n, &byte);
    if (out_byte != nullptr)
        *out_byte = byte;
    return code;
}

int32_t os_dfs_reset_res_info(uint32_t a, uint32_t b, uint32_t c)
{
    if (os_dfs_reset_res_info_fun == nullptr)
        return OS_FILE_CODE_NO_SLOT;
    return os_dfs_reset_res_info_fun(a, b, global_os_var.dfs_copy_count, c);
}

os_file_handle os_dfs_file_open_with_format(const char* path, int16_t format)
{
    if (path == nullptr || !os_file_path_is_dfs(path))
        return OS_FILE_HANDLE_INVALID;
    int16_t copies = format;
    if (format == -3 || format == -6)
        copies = -6;
    else if (format == -4 || format == -7)
        copies = -7;
    return os_file_create_normal_with_copy(path, static_cast<uint16_t>(copies), 1, 0);
}

int32_t os_hfs_file_read(os_file_handle handle, uint64_t offset, void* buffer, uint32_t length)
{
    if (!os_handle_is_dfs(handle))
        return os_file_read_by_offset(handle, offset, buffer, length) ? 0
                                                                       : OS_FILE_COPY_CODE_READ;
    if (os_dfs_file_read_for_hfs == nullptr)
        return OS_FILE_CODE_NO_SLOT;
    int32_t code = os_dfs_file_read_for_hfs(dfs_con(), handle, offset, buffer, length, -1);
    return code == OS_DFS_CODE_NO_REGION ? OS_HFS_NO_REGION : code;
}

}  // extern "C"
