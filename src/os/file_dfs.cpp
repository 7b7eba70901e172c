/*
 * The DFS back-end of the file layer: the slots a host registers, the one
 * connection with its start and stop, the redo log, the copies to, from and
 * within the DFS, the entry points of the further DFS slots, and the kind's
 * table of file operations. DFS paths reach the slots without their '$';
 * every failed read, write, size or truncation stops the process.
 */
#include "os/file_dfs.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <array>

#include "base/elog_messages.h"
#include "base/event_log.h"
#include "base/halt.h"
#include "base/path.h"
#include "base/text_util.h"
#include "os/file_check.h"
#include "os/file_copy.h"
#include "os/file_methods.h"
#include "os/file_remote.h"
#include "os/file_open.h"
#include "os/file_rw.h"
#include "base/sys_calls.h"
#include "os/os_memory.h"
#include "os/os_settings.h"

#include "os/file_util.h"

extern "C" {

// These slots have static storage and start as null until os_dfs_fun_reg fills them. Much of the
// code below calls them without a test, so registration has to come before os_dfs_env_init. The
// functions that do test their slot answer OS_FILE_CODE_NO_SLOT or treat the service as absent.
os_dfs_sys_deinit_fn os_dfs_sys_deinit;
os_dfs_sys_init_fn os_dfs_sys_init;
os_dfs_free_con_fn os_dfs_free_con;
os_dfs_connect_fn os_dfs_connect;
os_dfs_file_create_fn os_dfs_file_create;
os_dfs_file_open_fn os_dfs_file_open;
os_dfs_file_close_fn os_dfs_file_close;
os_dfs_file_extend_fn os_dfs_file_extend;
os_dfs_file_read_by_offset_fn os_dfs_file_read_by_offset;
os_dfs_file_write_by_offset_fn os_dfs_file_write_by_offset;
// The two "normal" slots share their function types with the plain read and write slots but are
// registered separately; dfs_read_normal and dfs_write_normal use them.
os_dfs_file_read_by_offset_fn os_dfs_file_read_by_offset_normal;
os_dfs_file_write_by_offset_fn os_dfs_file_write_by_offset_normal;
os_dfs_file_async_read_by_offset_fn os_dfs_file_async_read_by_offset;
os_dfs_file_async_write_by_offset_fn os_dfs_file_async_write_by_offset;
os_dfs_file_async_wait_fn os_dfs_file_async_wait;
os_dfs_file_delete_fn os_dfs_file_delete;
os_dfs_file_trunc_fn os_dfs_file_trunc;
os_dfs_file_check_overflow_fn os_dfs_file_check_overflow;
os_dfs_file_get_info_fn os_dfs_file_get_info;
os_dfs_dir_delete_fn os_dfs_dir_delete;
os_dfs_dir_create_fn os_dfs_dir_create;
os_dfs_dir_get_first_fn os_dfs_dir_get_first;
os_dfs_dir_get_next_fn os_dfs_dir_get_next;
os_dfs_dir_is_empty_fn os_dfs_dir_is_empty;
os_dfs_dir_close_fn os_dfs_dir_close;
os_dfs_dhandle_check_fn os_dfs_dhandle_check;
os_dfs_file_attributes_get_fn os_dfs_file_attributes_get;
os_dfs_file_is_exist_fn os_dfs_file_is_exist;
os_dfs_file_flush_fn os_dfs_file_flush;
os_dfs_conn_check_fn os_dfs_conn_check;
os_dfs_path_is_valid_fn os_dfs_path_is_valid;
os_get_dfi_sys_info_fn os_get_dfi_sys_info;
os_dfs_rename_fn os_dfs_rename;
os_dfs_file_write_log_fn os_dfs_file_write_log;
os_dfs_get_ep_lsn_fn os_dfs_get_ep_lsn;
os_dfs_add_db_fn os_dfs_add_db;
os_dfs_add_dbf_map_fn os_dfs_add_dbf_map;
os_dfs_file_bulk_read_by_offset_fn os_dfs_file_bulk_read_by_offset;
os_dfs_get_ep_no_fn os_dfs_get_ep_no;
os_dfs_read_log_from_zrs_fn os_dfs_read_log_from_zrs;
os_dfs_check_log_from_zrs_fn os_dfs_check_log_from_zrs;
os_dfs_restore_fun_fn os_dfs_restore_fun;
os_dfs_recover_fun_fn os_dfs_recover_fun;
os_dfs_flush_ep_fn os_dfs_flush_ep;
os_dfs_file_read_for_hfs_fn os_dfs_file_read_for_hfs;
os_dfs_file_read_for_multi_page_fn os_dfs_file_read_for_multi_page;
os_dfs_set_sys_attr_fn os_dfs_set_sys_attr;
os_dfs_reg_res_info_fun_fn os_dfs_reg_res_info_fun;
os_dfs_reset_res_info_fun_fn os_dfs_reset_res_info_fun;
os_dfs_file_rlog_write_async_fn os_dfs_file_rlog_write_async;
os_dfs_file_rlog_flush_wait_fn os_dfs_file_rlog_flush_wait;
os_dfs_adjust_ep_lsn_fn os_dfs_adjust_ep_lsn;

}  // extern "C"

namespace {

using ziz::file::AlignedBlock;
using ziz::file::drop;
using ziz::file::kMsgFailed;
using ziz::file::open_retry;

// This is the sign bit of the 16-bit copy count, so every negative count has it: -1 is 0xFFFF.
// os_dfs_file_copy refuses such counts for a DFS destination, while os_file_copy_local_to_dfs,
// when called directly, takes -1 as the configured count.
constexpr uint16_t kCopiesBadBit = 0x8000;

/* A 65-byte endpoint slot as a terminated text. */
std::array<char, OS_DFS_HOST_SIZE + 1> endpoint_host(const char* hosts, uint16_t i)
{
    // The array is zeroed and one byte longer than a slot, so a host name that fills its slot
    // completely still ends in a NUL. Slots lie back to back: slot i starts at i times
    // OS_DFS_HOST_SIZE.
    std::array<char, OS_DFS_HOST_SIZE + 1> text{};
    memcpy(text.data(), hosts + static_cast<size_t>(i) * OS_DFS_HOST_SIZE, OS_DFS_HOST_SIZE);
    return text;
}

/* Formats a text and stops the process with it. */
__attribute__((noreturn, format(printf, 2, 3))) void halt_formatted(int32_t code,
                                                                      const char* format, ...)
{
    // A longer text is cut to 511 characters and a terminator. Because the function is declared
    // noreturn, callers such as dfs_write can end with it and need no return value.
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    zq_sys_halt(text, code);
}

/* DFS listings: directories (1) or files (0). */
void* dfs_first(const char* path, const char* suffix, uint32_t dirs, char* name,
                const char* message)
{
    // Null covers three outcomes: no connection, an error from the DFS, and a listing with no
    // handle. A caller cannot tell them apart from the answer; only the log shows the first, and
    // the second when a message was given.
    if (os_dfs_conn_is_null())
        return nullptr;
    // The handle starts as the "none" value, so a slot that succeeds without setting it is
    // reported as an empty listing and not as a stray pointer.
    void* handle = OS_DFS_DHANDLE_NONE;
    const int32_t rc = os_dfs_dir_get_first(os_dfs_con_get(), os_dfs_path(path), suffix, dirs,
                                            name, &handle);
    if (rc < 0) {
        // A null message keeps a failure out of the log; os_dir_get_first_file_dfs asks for this.
        if (message != nullptr)
            elog_report_ex(ELOG_ERROR, "%s: [path: %s]: [CODE:%d]", message, path, rc);
        return nullptr;
    }
    return handle == OS_DFS_DHANDLE_NONE ? nullptr : handle;
}

bool dfs_next(void* handle, const char* path, const char* suffix, uint32_t dirs, char* name,
              const char* message)
{
    if (os_dfs_conn_is_null())
        return false;
    const int32_t rc =
        os_dfs_dir_get_next(os_dfs_con_get(), handle, os_dfs_path(path), suffix, dirs, name);
    // Any negative code ends the walk and is logged, and the listing stays open: the caller still
    // has to close it. Unlike in dfs_first, the message is not tested and must be given.
    if (rc < 0) {
        elog_report_ex(ELOG_ERROR, "%s: [path: %s]: [CODE:%d]", message, path, rc);
        return false;
    }
    return true;
}

/* ---- Copies ---- */

/* A DFS file handle closed on every return path. */
class DfsFile {
public:
    // The connection is borrowed and must outlive the object. Only the handle is owned.
    explicit DfsFile(void* dcon) : dcon_(dcon) {}
    // The code of this close is lost. A copy that must know whether its output was closed properly
    // calls close() itself before it returns.
    ~DfsFile() { close(); }
    // Copying is barred because two objects with one handle would close it twice.
    DfsFile(const DfsFile&) = delete;
    DfsFile& operator=(const DfsFile&) = delete;

    /* Opens the file and, when asked, reads its size and DFS file type. */
    int32_t open(const char* path, uint64_t* size = nullptr, uint32_t* type = nullptr)
    {
        // type may be left null only when size is null too, since info writes both. If info fails,
        // the handle stays set and the destructor closes the file.
        int32_t code = keep(os_dfs_file_open(dcon_, path, &handle_));
        return code < 0 || size == nullptr ? code : info(size, type);
    }
    int32_t create(const char* path, uint16_t copies)
    {
        // The region mode is the one that os_dfs_sys_init stored in the global settings, so
        // os_dfs_env_init must have run before a file is created here.
        return keep(os_dfs_file_create(dcon_, path, 0, copies,
                                       static_cast<uint32_t>(global_os_var.region_mode), &handle_));
    }
    int32_t close()
    {
        if (handle_ == OS_FILE_HANDLE_INVALID)
            return 0;
        int32_t code = os_dfs_file_close(dcon_, handle_);
        // The handle is forgotten even if the close failed, so neither the destructor nor a second
        // call tries it again. os_file_copy_local_to_dfs also relies on this to see that a new
        // file must be created.
        handle_ = OS_FILE_HANDLE_INVALID;
        return code;
    }
    os_file_handle handle() const { return handle_; }

private:
    /* The size and the DFS file type of the information record. */
    int32_t info(uint64_t* size, uint32_t* type) const
    {
        // The record is zeroed and aligned to 8 bytes before the slot fills it. Its fields are
        // read by byte offset through os_rec_u64 and os_rec_u32, so no structure layout is
        // assumed.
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
        // A failed open or create may have written to the handle. Resetting it keeps the
        // destructor from closing a file that was never opened.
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
    // With size 2,500,000 and a piece of 1,048,576 the lengths are 1,048,576, 1,048,576 and
    // 402,848. Size 0 makes no call and succeeds. The piece must not be 0, or the loop would not
    // advance, and the buffer must hold min(size, piece) bytes.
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
    // Transfer lengths are 32-bit, so a file above 4,294,967,295 bytes goes back to pieces of 1
    // MiB, as does an empty one. In the other cases the caller's buffer is as large as the whole
    // file.
    return size > 0 && size <= UINT32_MAX ? size : OS_FILE_COPY_DFS_PIECE;
}

// A negative code from the slot counts as absent, so a failed query looks like a missing file to
// the copies.
bool dfs_file_exists(void* dcon, const char* path) { return os_dfs_file_is_exist(dcon, path) > 0; }

/* Two DFS paths that name the same file once their separators agree. */
bool same_dfs_path(const char* a, const char* b)
{
    // The converter works in place, so it is given copies. Paths too long for the buffers are
    // compared just as they stand.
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
    // A DFS path needs both '$' and '/', so a name such as "$data" is local.
    return !os_file_path_is_asm(path) && !os_file_path_is_dfs(path);
}

/* Opens an existing local destination for writing: never through a
   symbolic link, and only a regular file. */
int open_existing_target(const char* path)
{
    // Without O_NONBLOCK, opening a FIFO that has no reader would hang. O_TRUNC is absent on
    // purpose of the order of steps: the old contents stay until the type has been checked, and
    // the caller cuts the file to its new size after copying.
    int fd = open_retry(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    struct stat st;
    // The type is read from the open descriptor and not from the path, so it describes the very
    // file that will be written.
    if (ziz_sys.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        drop(fd);
        return -1;
    }
    return fd;
}

}  // namespace

extern "C" {

// Slots are matched by position only. Some neighbours share a type, for example f9 with f11 and
// f10 with f12, so the compiler would not notice if they were swapped. Position 20 is accepted and
// ignored. Nothing is tested: a null argument leaves its slot null, and a second call replaces the
// whole set.
void os_dfs_fun_reg(
    os_dfs_sys_deinit_fn f1, os_dfs_sys_init_fn f2, os_dfs_free_con_fn f3,
    os_dfs_connect_fn f4, os_dfs_file_create_fn f5, os_dfs_file_open_fn f6,
    os_dfs_file_close_fn f7, os_dfs_file_extend_fn f8, os_dfs_file_read_by_offset_fn f9,
    os_dfs_file_write_by_offset_fn f10, os_dfs_file_read_by_offset_fn f11,
    os_dfs_file_write_by_offset_fn f12, os_dfs_file_async_read_by_offset_fn f13,
    os_dfs_file_async_write_by_offset_fn f14, os_dfs_file_async_wait_fn f15,
    os_dfs_file_delete_fn f16, os_dfs_file_trunc_fn f17, os_dfs_file_check_overflow_fn f18,
    os_dfs_file_get_info_fn f19, void* /*unused20*/, os_dfs_dir_delete_fn f21,
    os_dfs_dir_create_fn f22, os_dfs_dir_get_first_fn f23, os_dfs_dir_get_next_fn f24,
    os_dfs_dir_is_empty_fn f25, os_dfs_dir_close_fn f26, os_dfs_dhandle_check_fn f27,
    os_dfs_file_attributes_get_fn f28, os_dfs_file_is_exist_fn f29,
    os_dfs_file_flush_fn f30, os_dfs_conn_check_fn f31, os_dfs_path_is_valid_fn f32,
    os_get_dfi_sys_info_fn f33, os_dfs_rename_fn f34, os_dfs_file_write_log_fn f35,
    os_dfs_get_ep_lsn_fn f36, os_dfs_add_db_fn f37, os_dfs_add_dbf_map_fn f38,
    os_dfs_file_bulk_read_by_offset_fn f39, os_dfs_get_ep_no_fn f40,
    os_dfs_read_log_from_zrs_fn f41, os_dfs_check_log_from_zrs_fn f42,
    os_dfs_restore_fun_fn f43, os_dfs_recover_fun_fn f44, os_dfs_flush_ep_fn f45,
    os_dfs_file_read_for_hfs_fn f46, os_dfs_file_read_for_multi_page_fn f47,
    os_dfs_set_sys_attr_fn f48, os_dfs_reg_res_info_fun_fn f49,
    os_dfs_reset_res_info_fun_fn f50, os_dfs_file_rlog_write_async_fn f51,
    os_dfs_file_rlog_flush_wait_fn f52, os_dfs_adjust_ep_lsn_fn f53)
{
    os_dfs_sys_deinit = f1;
    os_dfs_sys_init = f2;
    os_dfs_free_con = f3;
    os_dfs_connect = f4;
    os_dfs_file_create = f5;
    os_dfs_file_open = f6;
    os_dfs_file_close = f7;
    os_dfs_file_extend = f8;
    os_dfs_file_read_by_offset = f9;
    os_dfs_file_write_by_offset = f10;
    os_dfs_file_read_by_offset_normal = f11;
    os_dfs_file_write_by_offset_normal = f12;
    os_dfs_file_async_read_by_offset = f13;
    os_dfs_file_async_write_by_offset = f14;
    os_dfs_file_async_wait = f15;
    os_dfs_file_delete = f16;
    os_dfs_file_trunc = f17;
    os_dfs_file_check_overflow = f18;
    os_dfs_file_get_info = f19;
    os_dfs_dir_delete = f21;
    os_dfs_dir_create = f22;
    os_dfs_dir_get_first = f23;
    os_dfs_dir_get_next = f24;
    os_dfs_dir_is_empty = f25;
    os_dfs_dir_close = f26;
    os_dfs_dhandle_check = f27;
    os_dfs_file_attributes_get = f28;
    os_dfs_file_is_exist = f29;
    os_dfs_file_flush = f30;
    os_dfs_conn_check = f31;
    os_dfs_path_is_valid = f32;
    os_get_dfi_sys_info = f33;
    os_dfs_rename = f34;
    os_dfs_file_write_log = f35;
    os_dfs_get_ep_lsn = f36;
    os_dfs_add_db = f37;
    os_dfs_add_dbf_map = f38;
    os_dfs_file_bulk_read_by_offset = f39;
    os_dfs_get_ep_no = f40;
    os_dfs_read_log_from_zrs = f41;
    os_dfs_check_log_from_zrs = f42;
    os_dfs_restore_fun = f43;
    os_dfs_recover_fun = f44;
    os_dfs_flush_ep = f45;
    os_dfs_file_read_for_hfs = f46;
    os_dfs_file_read_for_multi_page = f47;
    os_dfs_set_sys_attr = f48;
    os_dfs_reg_res_info_fun = f49;
    os_dfs_reset_res_info_fun = f50;
    os_dfs_file_rlog_write_async = f51;
    os_dfs_file_rlog_flush_wait = f52;
    os_dfs_adjust_ep_lsn = f53;
}

// Gives null before the start and after the stop, without a log line. os_dfs_conn_is_null is the
// form that reports the missing connection.
void* os_dfs_con_get(void) { return global_os_var.dfs_con; }

int32_t os_dfs_env_init(uint16_t n, const char* hosts, const uint16_t* ports,
                        uint16_t copy_count, uint32_t a4, uint32_t a5, uint32_t a6, uint32_t a7,
                        const char* s1, const char* s2, const char* s3)
{
    // This becomes the default copy count for dfs_copy, for os_dfs_reset_res_info and for
    // local-to-DFS copies called with -1. It is stored before the start is known to succeed.
    global_os_var.dfs_copy_count = copy_count;
    // The texts go in another order than they came: s2 and s3 first, s1 last. page_size must
    // already be set in the global settings, and the slot gets the address of region_mode, which
    // DfsFile::create later passes on.
    int32_t code = os_dfs_sys_init(s2, s3, a4, a5, a6, a7, &global_os_var.region_mode,
                                   static_cast<uint32_t>(global_os_var.page_size), s1);
    if (code < 0) {
        // The slot gives one code for the whole start, so it is logged once for each endpoint.
        // With n equal to 0 nothing is logged and the code alone tells of the failure.
        for (uint16_t i = 0; i < n; ++i)
            elog_report_ex(ELOG_ERROR,
                           "os_dfs_env_init->g_os_dfs_func.os_dfs_sys_init(%s,%d): [CODE:%d]",
                           endpoint_host(hosts, i).data(), ports[i], code);
        return code;
    }
    code = os_dfs_connect(&global_os_var.dfs_con, n, hosts, ports, 0);
    // The system part is already started at this point and is not undone here; os_dfs_env_deinit
    // ends it even when there is no connection.
    if (code < 0) {
        for (uint16_t i = 0; i < n; ++i)
            elog_report_ex(ELOG_ERROR,
                           "os_dfs_env_init->g_os_dfs_func.os_dfs_connect(%s,%d): [CODE:%d]",
                           endpoint_host(hosts, i).data(), ports[i], code);
        return code;
    }
    return 0;
}

void os_dfs_env_deinit(void)
{
    // The connection is freed before the system beneath it is stopped. Clearing the pointer keeps
    // a second call from freeing it again and makes later operations fail in os_dfs_conn_is_null.
    if (global_os_var.dfs_con != nullptr) {
        os_dfs_free_con(global_os_var.dfs_con);
        global_os_var.dfs_con = nullptr;
    }
    /* Also when nothing was registered: a host may stop without a start. */
    if (os_dfs_sys_deinit != nullptr)
        os_dfs_sys_deinit();
}

int32_t os_dfs_conn_is_null(void)
{
    // The usual gate of the operations below: 1 means there is no connection, and the error is
    // already logged, so callers just return their own failure value.
    if (global_os_var.dfs_con != nullptr)
        return 0;
    elog_report_ex(ELOG_ERROR, "ZDFS connection not exist, please check startup arguments");
    return 1;
}

int32_t os_dfs_get_file_create_time(const char* path, uint64_t* time1, uint64_t* time2)
{
    if (os_dfs_conn_is_null())
        return 0;
    alignas(8) unsigned char attr[OS_DFS_ATTR_REC_SIZE] = {};
    if (os_dfs_file_attributes_get(global_os_var.dfs_con, os_dfs_path(path), attr) < 0)
        return 0;
    // Directories are refused, so success means that the path is a file. The two outputs are
    // written only on success, and either may be null.
    if (os_rec_i8(attr, OS_DFS_ATTR_KIND_OFF) == OS_DFS_KIND_DIR)
        return 0;
    if (time1 != nullptr)
        *time1 = os_rec_u64(attr, OS_DFS_ATTR_CTIME1_OFF);
    if (time2 != nullptr)
        *time2 = os_rec_u64(attr, OS_DFS_ATTR_CTIME2_OFF);
    return 1;
}

int32_t os_file_rlog_write(const void* buffer, uint32_t length, uint64_t first_lsn,
                           uint64_t last_lsn, uint64_t argument)
{
    // The answer 0 can only mean that there is no connection. A write that fails stops the process
    // below, so the caller never goes on with a log record that was not written.
    if (os_dfs_conn_is_null())
        return 0;
    int32_t code = os_dfs_file_write_log(global_os_var.dfs_con, buffer, length, first_lsn,
                                         last_lsn, argument);
    if (code >= 0)
        return 1;
    char text[256];
    zq_snprintf(text, sizeof text, "os_dfs_rlog_write error! min_lsn: %lld, max_lsn: %lld, [CODE: %d]",
                static_cast<long long>(first_lsn), static_cast<long long>(last_lsn), code);
    zq_sys_halt(text, code);
}

int32_t os_file_rlog_write_async(const void* buffer, uint32_t length, uint64_t first_lsn,
                                 uint64_t last_lsn)
{
    // Unlike os_file_rlog_write, this neither tests the connection nor stops the process: the
    // slot's code goes back as it is, and the caller has to act on it.
    return os_dfs_file_rlog_write_async(global_os_var.dfs_con, buffer, length, first_lsn,
                                        last_lsn);
}

int32_t os_file_rlog_flush_wait(uint64_t lsn, uint32_t timeout_ms, uint64_t* flushed_lsn,
                                int32_t* code)
{
    // The slot's answer is returned unchanged and the slot fills flushed_lsn and code directly. As
    // in the asynchronous write, the connection is not tested first.
    return os_dfs_file_rlog_flush_wait(global_os_var.dfs_con, lsn, timeout_ms, flushed_lsn,
                                       code);
}

int32_t os_file_get_dfs_ep_lsn(uint64_t* lsn, uint64_t* seq)
{
    // Both lsn and seq must be real addresses, since the log line below reads them. A negative
    // code stops the process, so a return always carries a code of 0 or more.
    int32_t code = os_dfs_adjust_ep_lsn(global_os_var.dfs_con, lsn, seq);
    if (code < 0) {
        char text[128];
        zq_snprintf(text, sizeof text, "os_dfs_get_cur_ep_lsn error! [CODE: %d]", code);
        zq_sys_halt(text, code);
    }
    elog_report_ex(ELOG_INFO, "os_file_get_dfs_ep_lsn success. lsn[%lld] seq[%lld]",
                   static_cast<long long>(*lsn), static_cast<long long>(*seq));
    return code;
}

/* ---- Copies ---- */

int32_t os_dfs_file_copy(void* dcon, const char* source, const char* destination, int16_t copies,
                         int32_t overwrite)
{
    if (source == nullptr || destination == nullptr)
        return OS_FILE_COPY_CODE_BAD_PATH;
    // The kinds of the two paths choose the copy. Two local paths match none and give
    // OS_FILE_COPY_CODE_NO_DFS.
    const bool source_dfs = os_file_path_is_dfs(source) != 0;
    if (os_file_path_is_dfs(destination)) {
        if ((static_cast<uint16_t>(copies) & kCopiesBadBit) != 0)
            return OS_FILE_COPY_CODE_COPIES;
        // Only this copy gets its paths without the '$'. The other two test the path kinds
        // themselves, so they need the full paths and strip the '$' later.
        if (source_dfs)
            return os_file_copy_dfs_to_dfs(dcon, os_dfs_path(source), os_dfs_path(destination),
                                           copies, overwrite);
        return os_file_copy_local_to_dfs(dcon, source, destination, copies, overwrite, 1);
    }
    // The copy count is not tested for its high bit here, because no DFS file is created; it only
    // reaches the bulk read as its last argument.
    if (source_dfs)
        return os_file_copy_dfs_to_local(dcon, source, destination, copies, overwrite, 1);
    return OS_FILE_COPY_CODE_NO_DFS;
}

int32_t os_file_copy_dfs_to_dfs(void* dcon, const char* source, const char* destination,
                                int16_t copies, int32_t overwrite)
{
    if (source == nullptr || destination == nullptr)
        return OS_FILE_COPY_CODE_BAD_PATH;
    if (!dfs_file_exists(dcon, source))
        return OS_FILE_COPY_CODE_NO_SOURCE;
    const bool target_exists = dfs_file_exists(dcon, destination);
    // A file copied onto itself would be emptied before it is read.
    if (target_exists && (overwrite == 0 || same_dfs_path(source, destination)))
        return OS_FILE_COPY_CODE_EXISTS;

    DfsFile in(dcon);
    uint64_t size = 0;
    uint32_t type = 0;
    int32_t code = in.open(source, &size, &type);
    if (code < 0)
        return code;
    // A source smaller than 1 MiB gets a buffer of just its own size. The buffer is obtained
    // before the destination is touched, so lack of memory leaves an existing file whole.
    AlignedBlock buffer(std::min<uint64_t>(size, OS_FILE_COPY_DFS_PIECE));
    if (buffer.data() == nullptr)
        return OS_FILE_COPY_CODE_NO_MEMORY;

    DfsFile out(dcon);
    // An existing destination is emptied and used again, so the copies argument has an effect only
    // when a new file is created.
    if (target_exists) {
        code = out.open(destination);
        if (code >= 0)
            code = os_dfs_file_trunc(dcon, out.handle(), 0);
    } else {
        code = out.create(destination, static_cast<uint16_t>(copies));
    }
    if (code < 0)
        return code;
    // The two slots take their arguments in different orders: the read has the buffer before the
    // length, the write has the length before the buffer.
    code = copy_pieces(
        size, OS_FILE_COPY_DFS_PIECE, buffer.data(),
        [&](uint64_t offset, unsigned char* p, uint32_t length) {
            return os_dfs_file_read_by_offset(dcon, in.handle(), offset, p, length, -1);
        },
        [&](uint64_t offset, unsigned char* p, uint32_t length) {
            return os_dfs_file_write_by_offset(dcon, out.handle(), offset, length, p, 1);
        });
    if (code < 0)
        return code;
    // Closing explicitly lets a failure at close fail the whole copy; the destructor would drop
    // that code. The input is left to its destructor.
    code = out.close();
    return code < 0 ? code : 0;
}

int32_t os_file_copy_dfs_to_local(void* dcon, const char* source, const char* destination,
                                  int16_t copies, int32_t overwrite, int32_t other_types)
{
    // The destination must be local, so "+x" and "$/x" are refused here before the source is even
    // looked up.
    if (source == nullptr || destination == nullptr || !is_local_path(destination) ||
        !is_valid_pathname_raw(destination, 1))
        return OS_FILE_COPY_CODE_BAD_PATH;
    if (!os_file_path_is_dfs(source) || !dfs_file_exists(dcon, os_dfs_path(source)))
        return OS_FILE_COPY_CODE_NO_SOURCE;

    DfsFile in(dcon);
    uint64_t size = 0;
    uint32_t type = 0;
    int32_t code = in.open(os_dfs_path(source), &size, &type);
    if (code < 0)
        return code;
    // The DFS file type sets the piece. A type 4 file of 300,000 bytes moves as 135,168, 135,168
    // and 29,664 bytes; a type 3 file moves at once if its size allows; other types need
    // other_types and use 1 MiB.
    uint64_t piece = OS_FILE_COPY_DFS_PIECE;
    if (type == OS_DFS_FILE_TYPE_PAGED)
        piece = OS_FILE_COPY_DFS_TYPE4_PIECE;
    else if (type == OS_DFS_FILE_TYPE_WHOLE)
        piece = whole_piece(size);
    else if (other_types == 0)
        return OS_FILE_COPY_CODE_TYPE_OPT;

    struct stat st;
    // lstat sees a symbolic link itself, so a dangling link counts as existing. With overwrite
    // set, open_existing_target then refuses the link and the copy answers OS_FILE_COPY_CODE_OPEN.
    const bool target_exists = ziz_sys.lstat(destination, &st) == 0;
    if (target_exists && overwrite == 0)
        return OS_FILE_COPY_CODE_EXISTS;
    // Allocated before the destination is opened or created, so lack of memory neither changes an
    // old file nor leaves a new empty one.
    AlignedBlock buffer(std::min(size, piece));
    if (buffer.data() == nullptr)
        return OS_FILE_COPY_CODE_NO_MEMORY;
    int fd = target_exists ? open_existing_target(destination) : os_file_create_normal(destination);
    if (fd < 0)
        return OS_FILE_COPY_CODE_OPEN;

    code = copy_pieces(
        size, piece, buffer.data(),
        [&](uint64_t offset, unsigned char* p, uint32_t length) {
            return os_dfs_file_bulk_read_by_offset(dcon, in.handle(), offset, p, length, copies);
        },
        [&](uint64_t offset, unsigned char* p, uint32_t length) {
            return os_file_write_by_offset_normal(fd, offset, p, length) ? 0
                                                                          : OS_FILE_COPY_CODE_WRITE;
        });
    // The old file was opened without being emptied. If it had 10,000 bytes and 4,000 were copied,
    // the last 6,000 would remain without this cut. A new file has no such tail.
    if (code >= 0 && target_exists && !os_file_trunc_normal(fd, size))
        code = OS_FILE_COPY_CODE_WRITE;
    // The close stands first in the condition so that it runs even after a failed copy. Its own
    // failure is reported only if no earlier code would be hidden by it.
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
        // The source is only read, so the result of closing it does not matter and is dropped.
        int fd;
        ~CloseOnReturn() { os_file_close_normal(fd); }
    } closer{fd};

    // The size is taken once. It decides the buffer, the number of pieces and the final length, so
    // bytes appended to the source during the copy are left out.
    const uint64_t size = os_file_size_in_bytes(fd);
    const char* target = os_dfs_path(destination);
    // -1 selects the count given to os_dfs_env_init; other values are passed on as they are. The
    // count matters only if the file is created or made anew.
    const uint16_t create_copies = copies == -1 ? global_os_var.dfs_copy_count
                                                : static_cast<uint16_t>(copies);
    // Creating a DFS file needs the other_types leave and a size that is a multiple of 8192:
    // 16,384 passes, 10,000 leaves 1,808 over and is a mismatch, and 0 passes. The option is
    // tested first, so its code wins when both fail.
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
    // There are three cases: a file of type 3 or 4 is written over in place, a file of another
    // type is deleted and made anew, and a missing file is created. The last two must pass
    // new_file_allowed.
    if (dfs_file_exists(dcon, target)) {
        uint32_t type = 0;
        code = out.open(target, &old_size, &type);
        if (code < 0)
            return code;
        if (type == OS_DFS_FILE_TYPE_WHOLE || type == OS_DFS_FILE_TYPE_PAGED) {
            if (overwrite == 0)
                return OS_FILE_COPY_CODE_EXISTS;
            // Only type 3 changes the piece here. Type 4 keeps 1 MiB, although the copy from the
            // DFS to a local file reads that type in smaller pieces.
            if (type == OS_DFS_FILE_TYPE_WHOLE)
                piece = whole_piece(size);
        } else {
            // For these types the option and size codes come before the "exists" code, so a caller
            // without leave to overwrite may still get the mismatch first.
            code = new_file_allowed();
            if (code < 0)
                return code;
            if (overwrite == 0)
                return OS_FILE_COPY_CODE_EXISTS;
            // The deletion is only noted here. It waits until the buffer exists, so lack of memory
            // cannot cost the old file.
            recreate = true;
        }
    } else {
        code = new_file_allowed();
        if (code < 0)
            return code;
    }
    AlignedBlock buffer(std::min(size, piece));
    if (buffer.data() == nullptr)
        return OS_FILE_COPY_CODE_NO_MEMORY;
    if (recreate) {
        // The file must be closed before it is deleted. The close also clears the handle, which
        // leads the test below to create the new file.
        out.close();
        code = os_dfs_file_delete(dcon, nullptr, target);
        if (code < 0)
            return code;
        // The new file starts empty, so the old length must not trigger the truncation after the
        // copy.
        old_size = 0;
    }
    // True both for a file that was missing and for one just deleted. A file of type 3 or 4 is
    // still open from above and is written through that handle.
    if (out.handle() == OS_FILE_HANDLE_INVALID) {
        code = out.create(target, create_copies);
        if (code < 0)
            return code;
    }

    code = copy_pieces(
        size, piece, buffer.data(),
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

/* ---- Further DFS operations ---- */

int32_t os_dfs_add_database(const char* name, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                            uint32_t e)
{
    // This function and the others down to os_dfs_reset_res_info test only that the slot they call
    // was registered. The connection is not tested: os_dfs_con_get passes it on as it is, null
    // included.
    if (os_dfs_add_db == nullptr)
        return OS_FILE_CODE_NO_SLOT;
    return os_dfs_add_db(os_dfs_con_get(), name, a, b, c, d, e);
}

int32_t os_dfs_add_db_file_map(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    if (os_dfs_add_dbf_map == nullptr)
        return OS_FILE_CODE_NO_SLOT;
    // The slot gets d + 1 instead of d: 0 arrives as 1, and the largest 32-bit value wraps to 0.
    return os_dfs_add_dbf_map(os_dfs_con_get(), a, b, c, d + 1);
}

int32_t os_get_dfs_ep_lsn(uint16_t ep_no, uint32_t n, uint64_t* lsn1, uint64_t* lsn2,
                          uint16_t* v1, uint16_t* v2, uint32_t* w1, uint32_t* w2, uint32_t* w3)
{
    if (os_dfs_get_ep_lsn == nullptr)
        return OS_FILE_CODE_NO_SLOT;
    // The slot always gets valid addresses, so callers may pass null for results they do not want.
    // On a negative code none of the caller's variables is changed.
    uint64_t l1 = 0, l2 = 0;
    uint16_t s1 = 0, s2 = 0;
    uint32_t x1 = 0, x2 = 0, x3 = 0;
    int32_t code = os_dfs_get_ep_lsn(os_dfs_con_get(), ep_no, n, &l1, &l2, &s1, &s2, &x1, &x2, &x3);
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
    return os_dfs_read_log_from_zrs(os_dfs_con_get(), a1, a2, a3, buffer, size, length, next);
}

int32_t os_dfs_check_log(uint64_t a1, uint64_t a2, uint32_t* answer)
{
    if (os_dfs_check_log_from_zrs == nullptr)
        return OS_FILE_CODE_NO_SLOT;
    return os_dfs_check_log_from_zrs(os_dfs_con_get(), a1, a2, answer);
}

int32_t os_dfs_restore(const char* path, uint64_t a2, uint32_t a3)
{
    if (os_dfs_restore_fun == nullptr)
        return OS_FILE_CODE_NO_SLOT;
    return os_dfs_restore_fun(os_dfs_con_get(), path, a2, a3);
}

int32_t os_dfs_recover(uint64_t a1, uint64_t a2, uint64_t a3, uint32_t a4, void* a5)
{
    if (os_dfs_recover_fun == nullptr)
        return OS_FILE_CODE_NO_SLOT;
    return os_dfs_recover_fun(os_dfs_con_get(), a1, a2, a3, a4, a5);
}

int32_t os_dfs_ep_flush(uint16_t ep_no, uint64_t value)
{
    // The second slot is needed only when ep_no is 0xFFFF, which asks for the number that belongs
    // to the connection. With ep_no 3, for example, a missing os_dfs_get_ep_no does not matter.
    if (os_dfs_flush_ep == nullptr || (ep_no == 0xFFFF && os_dfs_get_ep_no == nullptr))
        return OS_FILE_CODE_NO_SLOT;
    if (ep_no == 0xFFFF)
        ep_no = os_dfs_get_ep_no(os_dfs_con_get());
    return os_dfs_flush_ep(os_dfs_con_get(), ep_no, value);
}

int32_t os_dfs_set_dfi_page_size(uint32_t size)
{
    if (os_dfs_set_sys_attr == nullptr)
        return OS_FILE_CODE_NO_SLOT;
    // The first argument selects the attribute: 0 here, 1 in os_dfs_set_dfi_read_extra_check_flag.
    // No connection is passed.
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
    // The output byte is written even when the code is negative; it is then 0 unless the slot has
    // set it.
    uint8_t byte = 0;
    int32_t code = os_dfs_reg_res_info_fun(os_dfs_con_get(), n, &byte);
    if (out_byte != nullptr)
        *out_byte = byte;
    return code;
}

int32_t os_dfs_reset_res_info(uint32_t a, uint32_t b, uint32_t c)
{
    if (os_dfs_reset_res_info_fun == nullptr)
        return OS_FILE_CODE_NO_SLOT;
    // The configured copy count is inserted as the third argument, so c arrives as the fourth. The
    // connection is not passed.
    return os_dfs_reset_res_info_fun(a, b, global_os_var.dfs_copy_count, c);
}

os_file_handle os_dfs_file_open_with_format(const char* path, int16_t format)
{
    if (path == nullptr || !os_file_path_is_dfs(path))
        return OS_FILE_HANDLE_INVALID;
    // -3 and -6 both become -6, and -4 and -7 both become -7; other values pass unchanged. The
    // cast keeps the bit pattern, so -6 travels on as 65,530.
    int16_t copies = format;
    if (format == -3 || format == -6)
        copies = -6;
    else if (format == -4 || format == -7)
        copies = -7;
    return os_file_create_normal_with_copy(path, static_cast<uint16_t>(copies), 1, 0);
}

/* ---- Directory listings ---- */

void* os_dir_get_first_sub_dir_dfs(const char* path, char* name)
{
    return dfs_first(path, nullptr, 1, name, "os_dir_get_first_sub_dir_dfs->os_dfs_dir_get_first");
}

int32_t os_dir_get_next_sub_dir_dfs(void* handle, const char* path, char* name)
{
    return dfs_next(handle, path, nullptr, 1, name,
                    "os_dir_get_next_sub_dir_dfs->os_dfs_dir_get_next")
               ? 1
               : 0;
}

void* os_dir_get_first_file_dfs(const char* path, const char* suffix, char* name)
{
    return dfs_first(path, suffix, 0, name, nullptr);
}

int32_t os_dir_get_next_file_dfs(void* handle, const char* path, const char* suffix, char* name)
{
    return dfs_next(handle, path, suffix, 0, name,
                    "os_dir_get_next_file_dfs->os_dfs_dir_get_next")
               ? 1
               : 0;
}

}  // extern "C"

/* ---- The table of file operations ---- */

namespace {

/* The open shared by the open family; names the caller in its log line
   when log is set. */
os_file_handle dfs_open(const char* path, const char* caller, bool log)
{
    // The -1 returned here and on failure equals OS_FILE_HANDLE_INVALID. This function is a
    // template argument of the three open entries in the table, which differ only in their
    // wrapper.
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

/* Empty or sized, a DFS file is created empty: the caller grows it. */
os_file_handle dfs_create(const char* path, const os_file_create_req* req)
{
    if (os_dfs_conn_is_null())
        return -1;
    // The copy count and region mode come from the request and not from the global settings that
    // DfsFile::create reads for the region mode. One function serves both create entries, and
    // creates_sized is 0 in the table to match.
    int32_t handle = -1;
    int32_t code = os_dfs_file_create(os_dfs_con_get(), os_dfs_path(path), 0, req->dfs_copies,
                                      req->region_mode, &handle);
    if (code < 0) {
        elog_report_ex(ELOG_ERROR, "%s->os_dfs_file_create: [path: %s]: [CODE:%d]", req->caller,
                       path, code);
        return -1;
    }
    return handle;
}

int32_t dfs_data_init(os_file_handle, uint64_t, uint64_t) { return 1; }

int32_t dfs_close(os_file_handle handle)
{
    if (os_dfs_conn_is_null())
        return 0;
    int32_t code = os_dfs_file_close(os_dfs_con_get(), handle);
    if (code < 0) {
        elog_report_ex(ELOG_ERROR, "os_dfs_file_close [CODE:%d]", code);
        return 0;
    }
    return 1;
}

int32_t dfs_remove(const char* path)
{
    if (os_dfs_conn_is_null())
        return 0;
    // The null option marks the deletion of a single file; dfs_dir_delete calls the same slot with
    // "-r".
    int32_t code = os_dfs_file_delete(os_dfs_con_get(), nullptr, os_dfs_path(path));
    if (code < 0) {
        elog_report_ex(ELOG_ERROR, "os_file_delete->os_dfs_file_delete error.path: %s, [CODE:%d]",
                       path, code);
        return 0;
    }
    return 1;
}

int32_t dfs_exists(const char* path)
{
    if (os_dfs_conn_is_null())
        return 0;
    return os_dfs_file_is_exist(os_dfs_con_get(), os_dfs_path(path)) != 0 ? 1 : 0;
}

int32_t dfs_read(void*, os_file_handle handle, uint64_t offset, void* buffer, uint32_t length)
{
    if (os_dfs_conn_is_null())
        return 0;
    int32_t code =
        os_dfs_file_read_by_offset(os_dfs_con_get(), handle, offset, buffer, length, -1);
    // The answer 0 means only that the connection is missing, because a failed read does not
    // return. The log line carries the details and the halt text stays fixed.
    if (code >= 0)
        return 1;
    elog_report_ex(ELOG_ERROR,
                   "os_file_read_by_offset->os_dfs_file_read_by_offset error! handle: 0x%x, "
                   "offset: %lld, %d, [CODE: %d]",
                   static_cast<unsigned>(handle), static_cast<long long>(offset),
                   static_cast<int>(length), code);
    zq_sys_halt("os_file_read_by_offset failed", code);
}

int32_t dfs_read_bulk(os_file_handle handle, uint64_t offset, void* buffer, uint32_t length)
{
    if (os_dfs_conn_is_null())
        return 0;
    int32_t code =
        os_dfs_file_bulk_read_by_offset(os_dfs_con_get(), handle, offset, buffer, length, -1);
    // The same contract as dfs_read, through the bulk slot: 1 on success, 0 without a connection,
    // and no return after a failed read.
    if (code >= 0)
        return 1;
    elog_report_ex(ELOG_ERROR,
                   "os_file_bulk_read_by_offset->os_dfs_file_bulk_read_by_offset error! handle: "
                   "0x%x, offset: %lld, %d, [CODE: %d]",
                   static_cast<unsigned>(handle), static_cast<long long>(offset),
                   static_cast<int>(length), code);
    zq_sys_halt("os_file_bulk_read_by_offset failed", code);
}

/* A DFS file has no copies to choose from. */
int32_t dfs_read_copy(void*, os_file_handle handle, uint8_t, uint64_t offset, void* buffer,
                      uint32_t length)
{
    // The copy number is ignored, and the context can be null because dfs_read does not use it.
    return dfs_read(nullptr, handle, offset, buffer, length);
}

int32_t dfs_read_normal(os_file_handle handle, uint64_t offset, void* buffer, uint32_t length,
                        int64_t* read_length)
{
    if (os_dfs_conn_is_null())
        return 0;
    int32_t code =
        os_dfs_file_read_by_offset_normal(os_dfs_con_get(), handle, offset, buffer, length, -1);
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
    // The slot gives no byte count, so success reports the full requested length. read_length must
    // not be null, and it stays untouched when there is no connection.
    return 1;
}

int32_t dfs_read_hfs(os_file_handle handle, uint64_t offset, void* buffer, uint32_t length)
{
    if (os_dfs_file_read_for_hfs == nullptr)
        return OS_FILE_CODE_NO_SLOT;
    // Unlike the other reads, this one hands the slot's code to the caller and does not stop the
    // process. Only the code for a missing region is translated, to the value the file layer uses
    // for it.
    int32_t code = os_dfs_file_read_for_hfs(os_dfs_con_get(), handle, offset, buffer, length, -1);
    return code == OS_DFS_CODE_NO_REGION ? OS_HFS_NO_REGION : code;
}

int32_t dfs_write(void*, os_file_handle handle, uint64_t offset, const void* buffer,
                  uint32_t length, int32_t)
{
    if (os_dfs_conn_is_null())
        return 0;
    int32_t code =
        os_dfs_file_write_by_offset(os_dfs_con_get(), handle, offset, length, buffer, 1);
    // As with the reads, a failed write never returns, so 0 means only that there was no
    // connection. The details go into the halt text itself instead of a separate log line.
    if (code >= 0)
        return 1;
    halt_formatted(code,
                   "os_file_write_by_offset->os_dfs_file_write_by_offset error! handle: 0x%x, "
                   "offset: %lld, [CODE: %d]",
                   static_cast<unsigned>(handle), static_cast<long long>(offset), code);
}

int32_t dfs_write_no_halt(os_file_handle handle, uint64_t offset, const void* buffer,
                          uint32_t length, int32_t, uint32_t dfs_flag)
{
    if (os_dfs_conn_is_null())
        return OS_FILE_NO_CONN_CODE;
    int32_t code =
        os_dfs_file_write_by_offset(os_dfs_con_get(), handle, offset, length, buffer, dfs_flag);
    // Here 0 is success and a negative value is the failure, the reverse of dfs_write and
    // dfs_write_normal, which answer 1 or 0. Positive codes from the slot are turned into 0.
    return code < 0 ? code : 0;
}

int32_t dfs_write_normal(os_file_handle handle, uint64_t offset, const void* buffer,
                         uint32_t length)
{
    if (os_dfs_conn_is_null())
        return 0;
    // The same contract as dfs_write, but through the slot registered for normal writes.
    int32_t code =
        os_dfs_file_write_by_offset_normal(os_dfs_con_get(), handle, offset, length, buffer, 1);
    if (code >= 0)
        return 1;
    halt_formatted(code,
                   "os_file_write_by_offset_normal->os_dfs_file_write_by_offset error! "
                   "handle: 0x%x, offset: %lld, [CODE: %d]",
                   static_cast<unsigned>(handle), static_cast<long long>(offset), code);
}

int32_t dfs_flush(os_file_handle) { return 1; }

uint64_t dfs_size(os_file_handle handle, uint32_t)
{
    if (os_dfs_conn_is_null())
        return 0;
    alignas(8) unsigned char info[OS_DFS_INFO_REC_SIZE] = {};
    int32_t code = os_dfs_file_get_info(os_dfs_con_get(), handle, info);
    // A return of 0 is either an empty file or a missing connection, and only the log tells which.
    // A failed query stops the process, so it is never mistaken for a size.
    if (code >= 0)
        return os_rec_u64(info, OS_DFS_INFO_SIZE_OFF);
    elog_report_ex(ELOG_ERROR,
                   "os_file_size_in_bytes->os_dfs_file_get_info error,handle: 0x%x, [CODE:%d]",
                   static_cast<unsigned>(handle), code);
    zq_sys_halt("os_file_size_in_bytes->os_dfs_file_get_info error! code=-6007, zq_sys_halt!!!",
                code);
}

/* The DFS takes the new end rather than the range. */
int32_t dfs_extend(void*, os_file_handle handle, uint64_t offset, uint64_t length)
{
    if (os_dfs_conn_is_null())
        return 0;
    // With offset 8192 and length 4096 the slot is asked for an end of 12,288. A failure is logged
    // and answered with 0, so unlike a failed write it leaves the decision to the caller.
    int32_t code = os_dfs_file_extend(os_dfs_con_get(), handle, offset + length);
    if (code >= 0)
        return 1;
    elog_report_print(ELOG_ERROR, "os_file_extend_fast->os_dfs_file_extend: [CODE:%d]\n", code);
    return 0;
}

uint64_t dfs_fill_unit(os_file_handle, uint64_t, uint64_t, uint32_t) { return 0; }

int32_t dfs_truncate(os_file_handle handle, uint64_t length, const os_file_trunc_req* req)
{
    if (os_dfs_conn_is_null())
        return 0;
    int32_t code = os_dfs_file_trunc(os_dfs_con_get(), handle, length);
    if (code >= 0)
        return 1;
    char text[512];
    // The halt text comes from the request and serves as the format. It must take exactly an
    // unsigned value, the handle, and then an int, the code. The request is read only when the
    // truncation fails.
    snprintf(text, sizeof text, req->dfs_halt, static_cast<unsigned>(handle), code);
    zq_sys_halt(text, code);
}

int32_t dfs_next_sub_dir(void* listing, const char* path, char* name, int32_t*)
{
    // The table's last parameter has no use for the DFS and is left unwritten, here as in
    // dfs_next_file.
    return os_dir_get_next_sub_dir_dfs(listing, path, name);
}

int32_t dfs_next_file(void* listing, const char* path, const char* suffix, char* name, int32_t*)
{
    return os_dir_get_next_file_dfs(listing, path, suffix, name);
}

int32_t dfs_owns_listing(void* listing)
{
    // os_file_methods_of_listing asks this about listings of every kind, even in a process that
    // never registered the DFS. The null test must therefore come first, and such a process simply
    // answers 0.
    return os_dfs_dhandle_check != nullptr && os_dfs_dhandle_check(listing) != 0 ? 1 : 0;
}

void dfs_close_listing(void* listing) { os_dfs_dir_close(os_dfs_con_get(), listing); }

int32_t dfs_dir_exists(const char* path)
{
    if (os_dfs_conn_is_null())
        return 0;
    alignas(8) uint8_t attr[OS_DFS_ATTR_REC_SIZE] = {};
    // A path whose attributes cannot be read counts as no directory, without a log line. A file
    // answers 0 as well, since its kind differs.
    if (os_dfs_file_attributes_get(os_dfs_con_get(), os_dfs_path(path), attr) < 0)
        return 0;
    return os_rec_i8(attr, OS_DFS_ATTR_KIND_OFF) == OS_DFS_KIND_DIR ? 1 : 0;
}

int32_t dfs_dir_create(const char* path, int32_t log_flag)
{
    if (os_dfs_conn_is_null())
        return 0;
    const int32_t rc = os_dfs_dir_create(os_dfs_con_get(), os_dfs_path(path));
    if (rc < 0) {
        // The flag silences only a refusal by the DFS; a missing connection is logged in any case.
        if (log_flag != 0)
            elog_report_ex(ELOG_ERROR, "os_dir_create_low2->os_dfs_dir_create: [path: %s]: [CODE:%d]",
                           path, rc);
        return 0;
    }
    return 1;
}

int32_t dfs_dir_is_empty(const char* path)
{
    if (os_dfs_conn_is_null())
        return 0;
    uint32_t empty = 0;
    const int32_t rc = os_dfs_dir_is_empty(os_dfs_con_get(), os_dfs_path(path), &empty);
    // Failure and "not empty" both answer 0, so a caller that deletes only empty directories
    // leaves this one alone when the query fails.
    if (rc < 0) {
        elog_report_ex(ELOG_ERROR, "os_dir_is_empty_dfs->dfs_dir_is_empty: [path: %s]: [CODE:%d]",
                       path, rc);
        return 0;
    }
    return empty != 0 ? 1 : 0;
}

int32_t dfs_dir_delete(const char* path)
{
    if (os_dfs_conn_is_null())
        return 0;
    // Directories go through the file deletion slot with the option "-r", not through the separate
    // os_dfs_dir_delete slot.
    const int32_t rc = os_dfs_file_delete(os_dfs_con_get(), "-r", os_dfs_path(path));
    if (rc < 0) {
        elog_report_ex(ELOG_ERROR, "os_dir_delete->os_dfs_dir_delete error.path:%s, [CODE:%d]",
                       path, rc);
        return 0;
    }
    return 1;
}

/* The DFS copies take leave to overwrite: the opposite of the flag. */
int32_t dfs_copy(const char* source, const char* destination, int32_t fail_if_exists)
{
    if (os_dfs_conn_is_null())
        return 0;
    // With fail_if_exists 0 the copy gets overwrite 1; any other value gives 0. The count is cast
    // to 16 signed bits, so a configured count of 0x8000 or more is refused when the destination
    // is on the DFS.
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

int32_t dfs_rename(const char* old_path, const char* new_path)
{
    if (os_dfs_conn_is_null())
        return 0;
    // os_file_rename has already made sure that both paths are DFS paths, so the '$' can be taken
    // off each.
    int32_t code =
        os_dfs_rename(os_dfs_con_get(), os_dfs_path(old_path), os_dfs_path(new_path));
    if (code < 0) {
        elog_st_report_print(kMsgFailed, 5, "os_file_rename", old_path, new_path, code, " ");
        return 0;
    }
    return 1;
}

/* Without the host's check no DFS path passes. */
int32_t dfs_path_is_valid(const char* path, int32_t)
{
    // Neither the flag nor the connection plays a part. A negative code from the host's check
    // counts as invalid, just like 0.
    return os_dfs_path_is_valid != nullptr && os_dfs_path_is_valid(os_dfs_path(path)) > 0 ? 1 : 0;
}

// 0 means that the size fits, so the space test never refuses a DFS file. The error text and its
// length were already cleared by os_file_check_overflow_with_error.
int32_t dfs_check_overflow(const char*, uint8_t, int64_t, char*, int32_t*) { return 0; }

}  // namespace

namespace remote = ziz::file::remote;

extern "C" const os_file_methods os_file_dfs_methods = {
    .open_low = remote::open_low<dfs_open>,
    .open_read = remote::open_read<dfs_open>,
    .open_normal = remote::open_normal<dfs_open>,
    .create_empty = dfs_create,
    .create_sized = dfs_create,
    .creates_sized = 0,
    .data_init = dfs_data_init,
    .close = dfs_close,
    .close_real = remote::close_real,
    .close_normal = remote::close_normal,
    .lock = remote::lock,
    .remove = dfs_remove,
    .exists = dfs_exists,
    .is_valid = remote::is_valid,
    .read = dfs_read,
    .read_bulk = dfs_read_bulk,
    .read_copy = dfs_read_copy,
    .read_normal = dfs_read_normal,
    .read_hfs = dfs_read_hfs,
    .write = dfs_write,
    .write_no_halt = dfs_write_no_halt,
    .write_normal = dfs_write_normal,
    .read_sequential = remote::read_sequential,
    .write_sequential = remote::write_sequential,
    .page_io = os_io_low_real,
    .flush = dfs_flush,
    .size = dfs_size,
    .extend = dfs_extend,
    .fill_unit = dfs_fill_unit,
    .truncate = dfs_truncate,
    .first_sub_dir = os_dir_get_first_sub_dir_dfs,
    .next_sub_dir = dfs_next_sub_dir,
    .first_file = os_dir_get_first_file_dfs,
    .next_file = dfs_next_file,
    .owns_listing = dfs_owns_listing,
    .close_listing = dfs_close_listing,
    .dir_exists = dfs_dir_exists,
    .dir_create = dfs_dir_create,
    .dir_is_empty = dfs_dir_is_empty,
    .dir_accessible = remote::dir_accessible,
    .dir_delete = dfs_dir_delete,
    .copy = dfs_copy,
    .rename = dfs_rename,
    .name_taken = remote::name_taken<dfs_dir_exists, dfs_exists>,
    .path_is_valid = dfs_path_is_valid,
    .check_overflow = dfs_check_overflow,
    .dir_check_overflow = remote::dir_check_overflow,
    .disk_info = os_disk_info_normal,
};
