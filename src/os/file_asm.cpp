/*
 * The storage-server back-end of the file layer: the slots a host registers,
 * the one connection with its start and stop, the entry points that reach the
 * slots directly, and the kind's table of file operations. Failures name the
 * calling operation and the slot; a lost connection stops the process on the
 * paths that read, write, extend, truncate or size a file.
 */
#include "os/file_asm.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <array>

#include "base/console.h"
#include "base/elog_messages.h"
#include "base/event_log.h"
#include "base/halt.h"
#include "base/text_util.h"
#include "os/file_methods.h"
#include "os/file_remote.h"
#include "os/file_open.h"
#include "os/file_rw.h"
#include "os/os_settings.h"

#include "os/file_util.h"

extern "C" {

// These slots are plain globals and stay null until os_asm_fun_reg fills them. Most callers below
// test the connection rather than the slot, so the host has to register before it calls
// os_asm_env_init or any entry point that uses a slot directly.
os_asm_sys_deinit_fn os_asm_sys_deinit;
os_asm_sys_init_fn os_asm_sys_init;
os_asm_alloc_con_fn os_asm_alloc_con;
os_asm_free_con_fn os_asm_free_con;
os_asm_connect_fn os_asm_connect;
os_asm_file_create_fn os_asm_file_create;
os_asm_file_open_fn os_asm_file_open;
os_asm_file_close_fn os_asm_file_close;
os_asm_file_extend_fn os_asm_file_extend;
os_asm_file_read_by_offset_fn os_asm_file_read_by_offset;
os_asm_file_write_by_offset_fn os_asm_file_write_by_offset;
os_asm_file_data_init_fn os_asm_file_data_init;
os_asm_file_read_by_offset_normal_fn os_asm_file_read_by_offset_normal;
os_asm_file_write_by_offset_normal_fn os_asm_file_write_by_offset_normal;
os_asm_file_async_read_by_offset_fn os_asm_file_async_read_by_offset;
os_asm_file_async_write_by_offset_fn os_asm_file_async_write_by_offset;
os_asm_file_delete_fn os_asm_file_delete;
os_asm_file_trunc_fn os_asm_file_trunc;
os_asm_file_check_overflow_fn os_asm_file_check_overflow;
os_asm_file_get_info_fn os_asm_file_get_info;
os_asm_file_copy_fn os_asm_file_copy;
os_asm_file_rename_fn os_asm_file_rename;
os_asm_dir_delete_fn os_asm_dir_delete;
os_asm_dir_create_fn os_asm_dir_create;
os_asm_dir_get_first_fn os_asm_dir_get_first;
os_asm_dir_get_next_fn os_asm_dir_get_next;
os_asm_dir_close_fn os_asm_dir_close;
os_asm_dhandle_check_fn os_asm_dhandle_check;
os_asm_file_attributes_get_fn os_asm_file_attributes_get;
os_asm_path_is_asmdisk_fn os_asm_path_is_asmdisk;
os_asm_file_is_exist_fn os_asm_file_is_exist;
os_asm_file_flush_fn os_asm_file_flush;
os_asm_conn_check_fn os_asm_conn_check;
os_asm_path_is_valid_fn os_asm_path_is_valid;
os_get_asmapi_sys_info_fn os_get_asmapi_sys_info;
os_asm_disk_info_fn os_asm_disk_info;
os_asm_get_n_group_fn os_asm_get_n_group;
os_asm_get_group_id_arr_fn os_asm_get_group_id_arr;
os_asm_get_group_info_by_id_fn os_asm_get_group_info_by_id;
os_asm_get_file_num_by_group_fn os_asm_get_file_num_by_group;
os_asm_get_disk_id_arr_by_group_fn os_asm_get_disk_id_arr_by_group;
os_asm_get_disk_info_fn os_asm_get_disk_info;
os_asm_get_unused_disk_info_fn os_asm_get_unused_disk_info;
os_asm_get_unused_disk_cnt_fn os_asm_get_unused_disk_cnt;
os_asm_get_file_id_arr_by_group_fn os_asm_get_file_id_arr_by_group;
os_asm_file_nth_copy_read_by_offset_fn os_asm_file_nth_copy_read_by_offset;
os_asm_get_asmmal_ini_fn os_asm_get_asmmal_ini;
os_asm_get_asmmal_sys_fn os_asm_get_asmmal_sys;

// os_asm3_fun_reg fills this second set, so the five can stay null while the slots above are in
// use. The os_asm3_ functions therefore test their slot first and answer OS_ASM3_CODE_NOT_INIT
// when it is null.
os_asm_file_au_repair_fn os_asm_file_au_repair;
os_asm_get_file_n_copy_fn os_asm_get_file_n_copy;
os_asm_get_au_rbl_history_fn os_asm_get_au_rbl_history;
os_asm_io_tsk_create_fn os_asm_io_tsk_create;
os_asm_io_tsk_free_real_fn os_asm_io_tsk_free_real;

void* os_buf4_check_code;
// 0 until os_asm_env_init or os_asm_sys_ver_set stores a version. The value selects the connection
// record's offsets, the shape of the disk-info call and the fill-unit formula, so it must agree
// with the back-end that made the current record.
uint32_t os_asm_sys_version;

}  // extern "C"

namespace {

using ziz::file::addr32;
using ziz::file::kIoFlagRead;
using ziz::file::kMsgFailed;

// Both numbers are reported by os_asm_io_low just before it halts. The first goes out with eight
// arguments and the second with none; the count handed to elog_st_report must match the arguments
// that follow it.
constexpr int32_t kMsgAsmIoHalt = 623;
constexpr int32_t kMsgAsmDiskFull = 624;

/* The storage-server login; settings rather than built-in values, and
   never logged. */
constexpr size_t kLoginTextSize = 129;
// The size of 129 leaves 128 characters and a terminator. os_asm_env_init reads both texts when it
// connects, so a change through os_asm_login_set takes effect at the next start and does not touch
// an open connection.
char g_asm_user[kLoginTextSize] = "default";
char g_asm_password[kLoginTextSize] = "default";

// The comparison is strict: a version equal to OS_ASM_SYS_VERSION_3_BASE still gets the version 2
// layouts and calls.
bool asm_v3() { return os_asm_sys_version > OS_ASM_SYS_VERSION_3_BASE; }

// Null without a connection. The record is handled as raw bytes because its field offsets depend
// on the version; the readers pick the _V2 or _V3 offset through asm_v3.
unsigned char* asm_record() { return static_cast<unsigned char*>(global_os_var.asm_con); }

/* The host text of the connection record, cut to its field size. */
std::array<char, OS_ASM_HOST_TEXT_SIZE> record_host(const unsigned char* rec, size_t off)
{
    // The array starts zeroed and the copy stops one byte short of its end, so the text is
    // terminated even when the field in the record is filled to its last byte.
    std::array<char, OS_ASM_HOST_TEXT_SIZE> text{};
    memcpy(text.data(), rec + off, text.size() - 1);
    return text;
}

/* Steps 3 and 4 of the storage-server start: the message goes to standard
   error and the log, the back-end is stopped and the code answered. */
int32_t asm_start_failed(const char* step, int32_t code, const char* err)
{
    // The caller of os_asm_env_init may pass no error buffer, and a null pointer must not reach a
    // %s conversion.
    const char* text = err != nullptr ? err : "";
    aq_fprintf_inner(stderr, "os_asm_env_init->g_os_asm_func.%s: [CODE:%d] %s\n", step, code,
                     text);
    elog_report_ex(ELOG_ERROR, "os_asm_env_init->g_os_asm_func.%s: [CODE:%d] %s", step, code,
                   text);
    // Clearing the pointer after the stop makes the entry points that test the connection see
    // none, and keeps a later os_asm_env_deinit from stopping the back-end a second time.
    os_asm_sys_deinit();
    global_os_var.asm_con = nullptr;
    return code;
}

// False for a null source and for one with no terminator within 129 bytes; the destination is then
// left as it was. A text of 128 characters fits exactly, one of 129 is refused rather than cut.
bool copy_login_text(char* destination, const char* source)
{
    if (source == nullptr)
        return false;
    // The bounded scan reads at most kLoginTextSize bytes, so a source without a terminator is not
    // followed any further.
    size_t length = strnlen(source, kLoginTextSize);
    if (length >= kLoginTextSize)
        return false;
    memcpy(destination, source, length + 1);
    return true;
}

/* The storage-server error-text buffer handed to every slot call. */
struct AsmErr : os_asm_err_buf {
    // The back-end rewrites the length it is given, so a buffer is initialised before each slot
    // call and not carried over from an earlier one.
    AsmErr() { os_asm_err_buf_init(this); }
};

// Two codes count as a lost connection. Other negative codes are ordinary failures that the
// operations hand back to their callers.
bool asm_conn_lost(int32_t code)
{
    return code == OS_ASM_CODE_CONN_LOST1 || code == OS_ASM_CODE_CONN_LOST2;
}

/* Halts when the code says the storage-server connection is lost. */
void halt_if_conn_lost(int32_t code, const char* text, int32_t halt_code)
{
    // With any other code this returns, and the caller goes on to its normal failure answer.
    // Callers that log do so before this call, since the process does not survive the halt.
    if (asm_conn_lost(code))
        zq_sys_halt(text, halt_code);
}

// Shared by asm_write and asm_write_no_halt, so both log under the same operation name. Each calls
// it for a log_flag of exactly 1; other values keep the failure out of the log.
void log_write_failure(os_file_handle handle, int32_t code, const os_asm_err_buf& err)
{
    elog_report_ex(ELOG_ERROR,
                   "os_file_write_by_offset->os_asm_file_write_by_offset error! handle: 0x%x, "
                   "[CODE: %d]: %s",
                   static_cast<unsigned>(handle), code, err.text);
}

/* A storage-server directory entry record. */
struct AsmEntry {
    // The zero fill matters to asm_next, which starts its walk on an empty record: kind 0 must
    // differ from both OS_ASM_KIND_FILE and OS_ASM_KIND_DIR, or the walk would return an empty
    // name as a match.
    alignas(8) uint8_t bytes[OS_ASM_DIR_ENTRY_SIZE] = {};

    int8_t kind() const { return os_rec_i8(bytes, OS_ASM_DIR_ENTRY_KIND_OFF); }
    void copy_name(char* name) const
    {
        const char* text = reinterpret_cast<const char*>(bytes) + OS_ASM_DIR_ENTRY_NAME_OFF;
        // Two limits apply: the scan may not run past the end of the record, and the result must
        // fit the caller's buffer of OS_DIR_NAME_SIZE bytes with its terminator. A longer name is
        // cut without notice.
        const size_t n = strnlen(text, std::min<size_t>(sizeof bytes - OS_ASM_DIR_ENTRY_NAME_OFF,
                                                        OS_DIR_NAME_SIZE - 1));
        memcpy(name, text, n);
        name[n] = '\0';
    }
};

/* Walks on from the current entry until one of the kind; false at the end
   or when a step fails (code then holds the step's answer). */
bool asm_walk(void* handle, const char* path, const char* suffix, int8_t kind,
              AsmEntry& entry, uint32_t& found, char* name, const char* step_message,
              int32_t* code)
{
    // The current entry is tested before the next is fetched, so the entry delivered by the
    // opening call is not skipped. Looking for a directory in the listing file a, directory b: a
    // does not match, one step fetches b, its name is copied and the walk returns true.
    while (found != 0) {
        if (entry.kind() == kind) {
            entry.copy_name(name);
            return true;
        }
        AsmErr err;
        const int32_t rc = os_asm_dir_get_next(os_asm_con_get(), handle, path, suffix,
                                               entry.bytes, &found, err.text, &err.len);
        if (rc < 0) {
            // A failed step ends the walk but leaves the listing open. Closing it falls to
            // asm_first when the caller has no handle yet, and to the holder of the handle
            // otherwise.
            elog_report_ex(ELOG_ERROR, "%s: [path: %s]: [CODE:%d] %s", step_message, path, rc,
                           err.text);
            if (code != nullptr)
                *code = rc;
            return false;
        }
        // At the regular end the last step's answer, which is not negative here, goes to the
        // caller. A false result with a negative code therefore means failure, and with any other
        // code the end of the listing.
        if (found == 0 && code != nullptr)
            *code = rc;
    }
    return false;
}

/* A storage-server listing opened at its first entry. */
struct AsmListing {
    // One error buffer serves both open and close. close initialises it again, so the text of a
    // failed open has to be read before close is called; found and the entry survive the close.
    os_asm_err_buf err;
    AsmEntry entry;
    uint32_t found = 0;
    void* handle = nullptr;

    int32_t open(const char* path, const char* suffix)
    {
        os_asm_err_buf_init(&err);
        return os_asm_dir_get_first(os_asm_con_get(), path, suffix, &handle, entry.bytes, &found,
                                    err.text, &err.len);
    }
    void close()
    {
        os_asm_err_buf_init(&err);
        os_asm_dir_close(os_asm_con_get(), handle, err.text, &err.len);
    }
};

// Answers an open listing handle, which the caller then owns and must close, with the first
// matching name in the name buffer. Null stands for no connection, a listing that did not open, a
// failed step or no entry of the kind; in each case nothing is left open.
void* asm_first(const char* path, const char* suffix, int8_t kind, char* name,
                const char* first_message, const char* step_message)
{
    if (os_asm_conn_is_null())
        return nullptr;
    AsmListing listing;
    const int32_t rc = listing.open(path, suffix);
    // A listing that did not open is not closed. A null first_message keeps this failure out of
    // the log, which is how the file variant calls it.
    if (rc < 0) {
        if (first_message != nullptr)
            elog_report_ex(ELOG_ERROR, "%s: [path: %s]: [CODE:%d] %s", first_message, path, rc,
                           listing.err.text);
        return nullptr;
    }
    if (asm_walk(listing.handle, path, suffix, kind, listing.entry, listing.found, name,
                 step_message, nullptr))
        return listing.handle;
    // The caller receives null and would have no handle to close, so the listing has to be
    // released here.
    listing.close();
    return nullptr;
}

/* An empty record that matches no kind makes the walk fetch the next entry. */
bool asm_next(void* handle, const char* path, const char* suffix, int8_t kind, char* name,
              int32_t* code, const char* step_message)
{
    // Reset before the connection test, so that a walk without a connection looks like a normal
    // end with code 0 and not like a failure left over from an earlier call.
    if (code != nullptr)
        *code = 0;
    if (os_asm_conn_is_null())
        return false;
    AsmEntry entry;
    // Must not be 0, or the walk would end before its first step. Together with the zeroed entry
    // it makes asm_walk fetch the entry that follows the last one returned.
    uint32_t found = 1;
    return asm_walk(handle, path, suffix, kind, entry, found, name, step_message, code);
}

}  // namespace

extern "C" {

// The position of an argument alone decides its slot, so the host's call and this list have to
// stay in the same order. The values are stored unconditionally: a second call replaces the whole
// set, and a null argument empties its slot.
void os_asm_fun_reg(
    os_asm_sys_deinit_fn f1, os_asm_sys_init_fn f2, os_asm_alloc_con_fn f3,
    os_asm_free_con_fn f4, os_asm_connect_fn f5, os_asm_file_create_fn f6,
    os_asm_file_open_fn f7, os_asm_file_close_fn f8, os_asm_file_extend_fn f9,
    os_asm_file_read_by_offset_fn f10, os_asm_file_write_by_offset_fn f11,
    os_asm_file_data_init_fn f12, os_asm_file_read_by_offset_normal_fn f13,
    os_asm_file_write_by_offset_normal_fn f14, os_asm_file_async_read_by_offset_fn f15,
    os_asm_file_async_write_by_offset_fn f16, os_asm_file_delete_fn f17,
    os_asm_file_trunc_fn f18, os_asm_file_check_overflow_fn f19, os_asm_file_get_info_fn f20,
    os_asm_file_copy_fn f21, os_asm_file_rename_fn f22, os_asm_dir_delete_fn f23,
    os_asm_dir_create_fn f24, os_asm_dir_get_first_fn f25, os_asm_dir_get_next_fn f26,
    os_asm_dir_close_fn f27, os_asm_dhandle_check_fn f28, os_asm_file_attributes_get_fn f29,
    os_asm_path_is_asmdisk_fn f30, os_asm_file_is_exist_fn f31, os_asm_file_flush_fn f32,
    os_asm_conn_check_fn f33, os_asm_path_is_valid_fn f34, os_get_asmapi_sys_info_fn f35,
    os_asm_disk_info_fn f36, os_asm_get_n_group_fn f37, os_asm_get_group_id_arr_fn f38,
    os_asm_get_group_info_by_id_fn f39, os_asm_get_file_num_by_group_fn f40,
    os_asm_get_disk_id_arr_by_group_fn f41, os_asm_get_disk_info_fn f42,
    os_asm_get_unused_disk_info_fn f43, os_asm_get_unused_disk_cnt_fn f44,
    os_asm_get_file_id_arr_by_group_fn f45, os_asm_file_nth_copy_read_by_offset_fn f46,
    os_asm_get_asmmal_ini_fn f47, os_asm_get_asmmal_sys_fn f48)
{
    os_asm_sys_deinit = f1;
    os_asm_sys_init = f2;
    os_asm_alloc_con = f3;
    os_asm_free_con = f4;
    os_asm_connect = f5;
    os_asm_file_create = f6;
    os_asm_file_open = f7;
    os_asm_file_close = f8;
    os_asm_file_extend = f9;
    os_asm_file_read_by_offset = f10;
    os_asm_file_write_by_offset = f11;
    os_asm_file_data_init = f12;
    os_asm_file_read_by_offset_normal = f13;
    os_asm_file_write_by_offset_normal = f14;
    os_asm_file_async_read_by_offset = f15;
    os_asm_file_async_write_by_offset = f16;
    os_asm_file_delete = f17;
    os_asm_file_trunc = f18;
    os_asm_file_check_overflow = f19;
    os_asm_file_get_info = f20;
    os_asm_file_copy = f21;
    os_asm_file_rename = f22;
    os_asm_dir_delete = f23;
    os_asm_dir_create = f24;
    os_asm_dir_get_first = f25;
    os_asm_dir_get_next = f26;
    os_asm_dir_close = f27;
    os_asm_dhandle_check = f28;
    os_asm_file_attributes_get = f29;
    os_asm_path_is_asmdisk = f30;
    os_asm_file_is_exist = f31;
    os_asm_file_flush = f32;
    os_asm_conn_check = f33;
    os_asm_path_is_valid = f34;
    os_get_asmapi_sys_info = f35;
    os_asm_disk_info = f36;
    os_asm_get_n_group = f37;
    os_asm_get_group_id_arr = f38;
    os_asm_get_group_info_by_id = f39;
    os_asm_get_file_num_by_group = f40;
    os_asm_get_disk_id_arr_by_group = f41;
    os_asm_get_disk_info = f42;
    os_asm_get_unused_disk_info = f43;
    os_asm_get_unused_disk_cnt = f44;
    os_asm_get_file_id_arr_by_group = f45;
    os_asm_file_nth_copy_read_by_offset = f46;
    os_asm_get_asmmal_ini = f47;
    os_asm_get_asmmal_sys = f48;
}

void os_asm3_fun_reg(os_asm_file_au_repair_fn f1, os_asm_get_file_n_copy_fn f2,
                     os_asm_get_au_rbl_history_fn f3, os_asm_io_tsk_create_fn f4,
                     os_asm_io_tsk_free_real_fn f5)
{
    os_asm_file_au_repair = f1;
    os_asm_get_file_n_copy = f2;
    os_asm_get_au_rbl_history = f3;
    os_asm_io_tsk_create = f4;
    os_asm_io_tsk_free_real = f5;
}

void os_buf_check_fun_reg(void* value) { os_buf4_check_code = value; }

// Answers 0 when the pair is stored and -1 when either text is null or too long.
int32_t os_asm_login_set(const char* user, const char* password)
{
    // Both texts are checked in local copies before either global changes. If the password is
    // refused, the earlier user and password stay in force as a matching pair.
    char new_user[kLoginTextSize];
    char new_password[kLoginTextSize];
    if (!copy_login_text(new_user, user) || !copy_login_text(new_password, password))
        return -1;
    memcpy(g_asm_user, new_user, sizeof g_asm_user);
    memcpy(g_asm_password, new_password, sizeof g_asm_password);
    return 0;
}

// Runs four steps in a fixed order: initialise the back-end, allocate a connection record,
// connect, then ask for the extent units. Success answers 0 and leaves the connection in
// global_os_var. A failure in the first three steps stops the back-end, clears the connection
// pointer and answers the code, with a refused connection turned into OS_ASM_CODE_NONLOCAL.
int32_t os_asm_env_init(const char* host, uint16_t port, int32_t connect_mode,
                        uint32_t init_value, uint32_t version, uint32_t con_value,
                        os_asm_sys_init_fn init_v2, os_asm_sys_init_fn init_v3, char* err,
                        uint32_t* err_len)
{
    // A repeated start gives up the old connection first, because os_asm_alloc_con overwrites the
    // pointer below. Clearing it at once means no entry point sees the freed record while the new
    // start runs.
    if (global_os_var.asm_con != nullptr) {
        os_asm_free_con(global_os_var.asm_con);
        global_os_var.asm_con = nullptr;
    }
    // Has to be set before anything else: asm_v3 reads it to choose the initialiser and, further
    // down, the record offsets. It keeps the new value even when the start fails.
    os_asm_sys_version = version;
    const bool v3 = asm_v3();
    /* The back-end rewrites the length; the non-local text gets the room
       the caller gave. */
    const uint32_t given_len = err_len != nullptr ? *err_len : 0;

    // The initialiser comes from the arguments, not from the registered os_asm_sys_init slot. One
    // of the two is called, chosen by version, so the other is not touched.
    int32_t code = (v3 ? init_v3 : init_v2)(err, err_len, connect_mode, init_value);
    if (code < 0)
        return asm_start_failed("os_asm_sys_init", code, err);

    code = os_asm_alloc_con(&global_os_var.asm_con, err, err_len);
    if (code < 0)
        return asm_start_failed("os_asm_alloc_con", code, err);

    unsigned char* rec = asm_record();
    // This byte belongs to the version 2 record. It has to be written after the allocation and
    // before the connect; a connect_mode of -1 leaves it as the allocation set it.
    if (connect_mode != -1 && !v3)
        rec[OS_ASM_CON_MODE_BYTE_OFF_V2] = 2;
    // The connect also fills asm_is_local, which os_asm_con_is_local hands out and asm_data_init
    // depends on.
    code = os_asm_connect(global_os_var.asm_con, g_asm_user, g_asm_password, host, port,
                          &global_os_var.asm_is_local, err, err_len);
    if (code >= 0) {
        // The two versions keep these fields at different places in the record, so all three
        // offsets must come from the same version or the log line would show unrelated bytes.
        const size_t comm_off = v3 ? OS_ASM_CON_COMM_PORT_OFF_V3 : OS_ASM_CON_COMM_PORT_OFF_V2;
        const size_t host_off = v3 ? OS_ASM_CON_HOST_OFF_V3 : OS_ASM_CON_HOST_OFF_V2;
        const size_t port_off = v3 ? OS_ASM_CON_PORT_OFF_V3 : OS_ASM_CON_PORT_OFF_V2;
        auto rec_host = record_host(rec, host_off);
        elog_report_ex(ELOG_INFO,
                       "os_asm_env_init success(dest host:%s, dest port:%d), conn info: comm "
                       "port:%d, host:%s, port:%d",
                       host, port, os_rec_u16(rec, comm_off), rec_host.data(),
                       os_rec_u16(rec, port_off));
        // Stored once the connection stands, and for version 2 alone, since the offset has no
        // counterpart in the version 3 record.
        if (!v3)
            memcpy(rec + OS_ASM_CON_VALUE_OFF_V2, &con_value, sizeof con_value);
        // The query is made for the two extent units, which asm_fill_unit later multiplies into a
        // chunk size. Unit 2 comes before unit 1 in the argument list. The four words are outputs
        // the slot expects, and their values are dropped.
        uint32_t words[4] = {0, 0, 0, 0};
        os_get_asmapi_sys_info(nullptr, &global_os_var.asm_ext_unit2,
                               &global_os_var.asm_ext_unit1, &words[0], &words[1], &words[2],
                               &words[3], 0, 0, err, err_len);
        return 0;
    }

    // Either refusal code means that the server at this address does not accept the process. The
    // real code survives in the log line and in the caller's text, while the return value becomes
    // OS_ASM_CODE_NONLOCAL.
    if (code == OS_ASM_CODE_CONNECT_REFUSED1 || code == OS_ASM_CODE_CONNECT_REFUSED2) {
        elog_st_report(101, 3, host, static_cast<int32_t>(port), code);
        if (err != nullptr && err_len != nullptr) {
            *err_len = static_cast<uint32_t>(zq_snprintf(
                err, given_len + 1,
                "Connect to zqasmsvr(%s:%d) failed with code %d, target zqasmsvr is nonlocal, "
                "please check if zcr path and zcr seqno configured right.",
                host, port, code));
        }
        // Replaced last, because the log line and the text above still need the code the server
        // gave.
        code = OS_ASM_CODE_NONLOCAL;
    } else {
        elog_st_report(102, 4, host, static_cast<int32_t>(port), code,
                       err != nullptr ? err : "");
    }
    os_asm_sys_deinit();
    global_os_var.asm_con = nullptr;
    return code;
}

// The connection is freed while the back-end is still running, and the back-end is stopped after
// it. The cleared pointer turns a second call into a no-op.
void os_asm_env_deinit(void)
{
    if (global_os_var.asm_con == nullptr)
        return;
    os_asm_free_con(global_os_var.asm_con);
    os_asm_sys_deinit();
    global_os_var.asm_con = nullptr;
}

// Exchanges the pointer and nothing else: the previous connection is not freed, and the version
// and the local flag stay as they were. A later os_asm_env_deinit frees whatever was set here.
void os_asm_conn_set(void* con) { global_os_var.asm_con = con; }

int32_t os_asm_conn_is_null(void) { return global_os_var.asm_con == nullptr; }

int32_t os_asm_con_is_local(void)
{
    // Without a connection the answer is 1, so a caller that needs a live local server has to test
    // the connection as well, as asm_data_init does.
    return global_os_var.asm_con != nullptr ? global_os_var.asm_is_local : 1;
}

int32_t os_asm_conn_connected(void)
{
    const unsigned char* rec = asm_record();
    if (rec == nullptr)
        return 0;
    // The flag in the record is read first, so a connection already marked as down is answered
    // without a call to the back-end. A non-zero flag is then confirmed by os_asm_conn_check.
    const size_t off = asm_v3() ? OS_ASM_CON_CONNECTED_OFF_V3 : OS_ASM_CON_CONNECTED_OFF_V2;
    if (os_rec_u32(rec, off) == 0)
        return 0;
    AsmErr err;
    return os_asm_conn_check(global_os_var.asm_con, err.text, &err.len) >= 0;
}

uint32_t os_asm_sys_ver_get(void) { return os_asm_sys_version; }

// Changes how an existing connection record is read, so the version set must be the one of the
// back-end that allocated it.
void os_asm_sys_ver_set(uint32_t version) { os_asm_sys_version = version; }

void* os_asm_con_get(void) { return global_os_var.asm_con; }

int32_t os_file_path_is_asmdisk(const char* path)
{
    if (global_os_var.asm_con == nullptr)
        return 0;
    AsmErr err;
    int32_t answer = os_asm_path_is_asmdisk(global_os_var.asm_con, path, err.text, &err.len);
    // 0 can mean a path that is not on the storage server or a check that failed. The code does
    // not tell them apart, so a non-empty error text decides whether a line is logged.
    if (answer == 0 && err.text[0] != '\0')
        elog_report_ex(ELOG_ERROR, "os_file_path_is_asmdisk error! path: %s, desc :%s", path,
                       err.text);
    return answer;
}

// Answers 1 with the times of a file. Without a connection, on a failed query or for a path that
// is not a file it answers 0 and leaves both outputs untouched. Either output may be null when the
// caller needs just the other.
int32_t os_asm_get_file_create_time(const char* path, uint64_t* time1, uint64_t* time2)
{
    if (global_os_var.asm_con == nullptr)
        return 0;
    alignas(8) unsigned char attr[OS_ASM_ATTR_REC_SIZE] = {};
    AsmErr err;
    if (os_asm_file_attributes_get(global_os_var.asm_con, path, attr, err.text, &err.len) < 0)
        return 0;
    if (os_rec_i8(attr, OS_ASM_ATTR_KIND_OFF) != OS_ASM_KIND_FILE)
        return 0;
    if (time1 != nullptr)
        *time1 = os_rec_u64(attr, OS_ASM_ATTR_CTIME1_OFF);
    if (time2 != nullptr)
        *time2 = os_rec_u64(attr, OS_ASM_ATTR_CTIME2_OFF);
    return 1;
}

// This wrapper and the os_zqasm_ ones after it work on the connection the caller passes, not on
// the one in global_os_var. They neither test it nor log; the slot's code and error text go back
// unchanged, and the caller prepares the error buffer and its length.
int32_t os_zqasm_get_asmmal_ini(void* con, void* ini, char* err, uint32_t* err_len)
{
    return os_asm_get_asmmal_ini(con, ini, err, err_len);
}

int32_t os_zqasm_get_asmmal_sys(void* con, void* sys, char* err, uint32_t* err_len)
{
    return os_asm_get_asmmal_sys(con, sys, err, err_len);
}

int32_t os_zqasm_get_n_group(void* con, uint16_t* n_group, char* err, uint32_t* err_len)
{
    return os_asm_get_n_group(con, n_group, err, err_len);
}

int32_t os_zqasm_get_group_id_arr(void* con, uint16_t* ids, uint16_t capacity, uint16_t* n_ids,
                                  char* err, uint32_t* err_len)
{
    return os_asm_get_group_id_arr(con, ids, capacity, n_ids, err, err_len);
}

int32_t os_zqasm_get_group_info_by_id(void* con, uint16_t group_id, void* info, char* err,
                                      uint32_t* err_len)
{
    return os_asm_get_group_info_by_id(con, group_id, info, err, err_len);
}

int32_t os_zqasm_get_file_num_by_group(void* con, uint16_t group_id, uint32_t* n_files,
                                       char* err, uint32_t* err_len)
{
    return os_asm_get_file_num_by_group(con, group_id, n_files, err, err_len);
}

int32_t os_zqasm_get_disk_id_arr_by_group(void* con, uint16_t group_id, uint16_t* ids,
                                          uint16_t capacity, uint16_t* n_ids, char* err,
                                          uint32_t* err_len)
{
    return os_asm_get_disk_id_arr_by_group(con, group_id, ids, capacity, n_ids, err, err_len);
}

int32_t os_zqasm_get_unused_disk_info(void* con, char* paths, uint32_t slot_size,
                                      uint32_t capacity, uint32_t* n_disks, char* err,
                                      uint32_t* err_len)
{
    return os_asm_get_unused_disk_info(con, paths, slot_size, capacity, n_disks, err, err_len);
}

int32_t os_zqasm_get_unused_disk_cnt(void* con, uint32_t* count, char* err, uint32_t* err_len)
{
    return os_asm_get_unused_disk_cnt(con, count, err, err_len);
}

int32_t os_zqasm_get_file_id_arr_by_group(void* con, uint16_t group_id, uint32_t* ids,
                                          uint32_t capacity, uint32_t* n_ids, char* err,
                                          uint32_t* err_len)
{
    return os_asm_get_file_id_arr_by_group(con, group_id, ids, capacity, n_ids, err, err_len);
}

int32_t os_zqasm_get_asmapi_sys_info(void* reserved, int32_t* ext_unit22, int32_t* ext_unit21,
                                     uint32_t* word1, uint32_t* word2, uint32_t* word3,
                                     uint32_t* word4, uint32_t zero1, uint32_t zero2, char* err,
                                     uint32_t* err_len)
{
    return os_get_asmapi_sys_info(reserved, ext_unit22, ext_unit21, word1, word2, word3, word4,
                                  zero1, zero2, err, err_len);
}

// Gives callers one list of 21 parameters over a slot that takes 20 and whose meaning differs by
// version. Values that the running version does not deliver are filled in after a successful call,
// and each of these filled outputs may be null.
int32_t os_zqasm_get_disk_info(void* p1, uint16_t p2, char* p3, char* p4, uint16_t p5,
                               uint64_t* p6, uint16_t p7, uint8_t* p8, uint16_t p9, char* p10,
                               uint16_t p11, uint32_t* p12, uint32_t* p13, uint32_t* p14,
                               uint64_t* p15, uint64_t* p16, uint32_t* p17, uint32_t* p18,
                               void* p19, char* p20, uint32_t* p21)
{
    int32_t code;
    // Version 3 has no place for p14, so it is left out of the call and afterwards takes the value
    // of p12: if *p12 comes back as 7, *p14 becomes 7. p17 and p18 are passed on but then set to
    // 0, whatever the slot stored there.
    if (asm_v3()) {
        code = os_asm_get_disk_info(p1, p2, p3, p4, p5, p6, p7, p8, p9, p10, p11, p12, p13, p15,
                                    p16, p17, p18, p19, p20, p21);
        if (code >= 0) {
            if (p14 != nullptr && p12 != nullptr)
                *p14 = *p12;
            if (p17 != nullptr)
                *p17 = 0;
            if (p18 != nullptr)
                *p18 = 0;
        }
        return code;
    }
    // Version 2 receives p14 in the position where version 3 receives p13, and null with size 0 in
    // place of p10 and p11. That leaves p13 and p10 to be filled below, with UINT32_MAX and a
    // fixed text.
    code = os_asm_get_disk_info(p1, p2, p3, p4, p5, p6, p7, p8, p9, nullptr, 0, p12, p14, p15,
                                p16, p17, p18, p19, p20, p21);
    if (code >= 0) {
        if (p13 != nullptr)
            *p13 = UINT32_MAX;
        // Copies seven bytes with the terminator and does not consult p11, so p10 needs room for
        // at least seven.
        if (p10 != nullptr)
            memcpy(p10, "NORMAL", sizeof "NORMAL");
        if (p8 != nullptr)
            *p8 = 0;
    }
    return code;
}

/* ---- Further storage-server operations (version 3) ---- */

int32_t os_asm3_get_file_n_copy(os_file_handle handle, int16_t* copies, uint8_t* flag)
{
    // The defaults of 0 copies and flag 1 are stored before any test, so both outputs are defined
    // on every early return and after a failed call.
    if (copies != nullptr)
        *copies = 0;
    if (flag != nullptr)
        *flag = 1;
    // Just negative handles are taken to the storage server. For a handle of 0 or above the answer
    // is 0 with the defaults, even when no connection exists.
    if (handle >= 0)
        return 0;
    const uint32_t version = os_asm_sys_ver_get();
    if (version == 0 || os_asm_get_file_n_copy == nullptr || os_asm_conn_is_null())
        return OS_ASM3_CODE_NOT_INIT;
    // The order of the tests separates two cases: version 0, meaning none was set, is an error
    // above, while a set version up to the base is a success that keeps the defaults.
    if (version <= OS_ASM_SYS_VERSION_3_BASE)
        return 0;
    // The slot writes to locals, so the caller's outputs change after a success and keep their
    // defaults when the call fails.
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
    // The slot expects an error text and a code word. Both are dropped here, and the caller gets
    // the return value alone.
    AsmErr err;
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

/* ---- Page I/O and devices ---- */

int32_t os_asm_io_low(void* context, os_file_handle handle, uint64_t offset, void* buffer,
                      uint32_t length, uint32_t flags, uint8_t option)
{
    // The read bit alone decides the direction: a request without it is written, whatever other
    // flags it carries.
    const bool read = (flags & kIoFlagRead) != 0;
    AsmErr err;
    uint32_t done = 0;
    int32_t last_errno = 0;
    int32_t code;
    // The option byte affects reads alone: 1 is passed on as 0 and any other value as 1. The write
    // slot has no such argument.
    if (read)
        code = os_asm_file_async_read_by_offset(context, os_asm_con_get(), handle, 0, offset,
                                                buffer, length, &done, 0, option != 1 ? 1 : 0,
                                                &last_errno, err.text, &err.len);
    else
        code = os_asm_file_async_write_by_offset(context, os_asm_con_get(), handle, 0, offset,
                                                 buffer, length, &done, 0, &last_errno, err.text,
                                                 &err.len);
    // Success is judged by the bytes moved, not by the code. With a length of 8192, done must be
    // 8192; a transfer of 4096 is reported and halts the process. The function therefore answers 1
    // or does not return, and callers have no failure value to handle.
    if (done == length)
        return 1;
    elog_st_report(kMsgAsmIoHalt, 8, read ? "read" : "write", static_cast<unsigned>(handle),
                   static_cast<long long>(offset), addr32(buffer), static_cast<int>(length),
                   static_cast<int>(done), code, last_errno);
    // The second message is added to the first for a write that found no space. Both must go out
    // before the halt.
    if (!read && code == OS_ASM_CODE_NO_SPACE)
        elog_st_report(kMsgAsmDiskFull, 0);
    zq_sys_halt("", 0);
}

int32_t os_disk_info_asm(const char* path, uint64_t* total, uint64_t* free_bytes)
{
    *total = 0;
    *free_bytes = 0;
    // Both outputs are already 0 at this point, so without a connection the caller sees an empty
    // disk and an answer of 0. Otherwise the slot's own code is returned unchanged.
    if (os_asm_conn_is_null())
        return 0;
    return os_asm_disk_info(os_asm_con_get(), path, total, free_bytes);
}

/* ---- Directory listings ---- */

void* os_dir_get_first_sub_dir_asm(const char* path, char* name)
{
    return asm_first(path, nullptr, OS_ASM_KIND_DIR, name,
                     "os_dir_get_first_sub_dir_asm->os_asm_dir_get_first",
                     "os_dir_get_first_sub_dir_asm->os_asm_dir_get_next");
}

// 1 means that name holds another directory. 0 ends the loop, and the caller then looks at code: a
// negative value is a failed step, while other values mark the end. The listing stays open in both
// cases.
int32_t os_dir_get_next_sub_dir_asm(void* handle, const char* path, char* name, int32_t* code)
{
    return asm_next(handle, path, nullptr, OS_ASM_KIND_DIR, name, code,
                    "os_dir_get_next_sub_dir_asm->os_asm_dir_get_next")
               ? 1
               : 0;
}

void* os_dir_get_first_file_asm(const char* path, const char* suffix, char* name)
{
    // The null message means that a path which cannot be listed gives null without a log line,
    // unlike the directory variant. A failure later in the walk is still logged.
    return asm_first(path, suffix, OS_ASM_KIND_FILE, name, nullptr,
                     "os_dir_get_first_file_asm->os_asm_dir_get_next");
}

// The path and suffix go to the back-end again with each step, so the caller has to keep the ones
// it opened the listing with.
int32_t os_dir_get_next_file_asm(void* handle, const char* path, const char* suffix, char* name,
                                 int32_t* code)
{
    return asm_next(handle, path, suffix, OS_ASM_KIND_FILE, name, code,
                    "os_dir_get_next_file_asm->os_asm_dir_get_next")
               ? 1
               : 0;
}

}  // extern "C"

/* ---- The table of file operations ---- */

namespace {

/* The open shared by the open family; names the caller in its log line
   when log is set. */
os_file_handle asm_open(const char* path, const char* caller, bool log)
{
    if (os_asm_conn_is_null())
        return -1;
    AsmErr err;
    int32_t handle = -1;
    int32_t code = os_asm_file_open(os_asm_con_get(), path, &handle, err.text, &err.len);
    // The answer is -1 whatever the slot may have stored in handle. The log flag lets a caller try
    // a path that may not exist without filling the log.
    if (code < 0) {
        if (log)
            elog_report_ex(ELOG_ERROR, "%s->os_asm_file_open: [path: %s]: [CODE:%d] %s", caller,
                           path, code, err.text);
        return -1;
    }
    return handle;
}

/* The creation shared by the create family; the caller's name leads the
   log line of a failure. */
os_file_handle asm_create(const char* path, uint64_t size, uint32_t init, uint16_t placement,
                          uint8_t copies, const char* caller)
{
    if (os_asm_conn_is_null())
        return -1;
    AsmErr err;
    int32_t handle = -1;
    int32_t code = os_asm_file_create(os_asm_con_get(), 1, path, size, &handle, init, placement,
                                      copies, err.text, &err.len);
    // There is no log flag here as there is in asm_open: a failed creation is logged each time,
    // under the name the request carries.
    if (code < 0) {
        elog_report_ex(ELOG_ERROR, "%s->os_asm_file_create: [path: %s]: [CODE:%d] %s", caller,
                       path, code, err.text);
        return -1;
    }
    return handle;
}

/* Whether the host asks creations and extensions to initialise their space. */
bool init_asked(void* context)
{
    // Without the host's hook the answer is no, and a parameter value other than 1 counts as no
    // too.
    return global_os_hook.para_value != nullptr &&
           global_os_hook.para_value(context, 0, OS_FILE_PARA_ASM_INIT) == 1;
}

os_file_handle asm_create_empty(const char* path, const os_file_create_req* req)
{
    // An empty file follows the request's init flag alone, whereas asm_create_sized also needs the
    // host's parameter to agree.
    return asm_create(path, 0, req->init != 0 ? 1 : 0, req->placement, req->asm_copies,
                      req->caller);
}

os_file_handle asm_create_sized(const char* path, const os_file_create_req* req)
{
    // Both sides have to agree: a request with init set still creates uninitialised space when the
    // host's parameter is not 1, and the parameter does nothing for a request without init.
    const uint32_t init = init_asked(req->context) && req->init != 0 ? 1 : 0;
    return asm_create(path, req->size, init, req->placement, req->asm_copies, req->caller);
}

/* Only a local storage server of version 3 initialises ranges. */
int32_t asm_data_init(os_file_handle handle, uint64_t offset, uint64_t length)
{
    // Having nothing to initialise counts as success. A version 2 server answers 1 here even
    // without a connection. On version 3 without a connection os_asm_con_is_local says 1, so the
    // call passes this test and fails at the next one with 0.
    if (!os_asm_con_is_local() || !asm_v3())
        return 1;
    if (os_asm_conn_is_null())
        return 0;
    AsmErr err;
    int32_t code =
        os_asm_file_data_init(os_asm_con_get(), handle, offset, length, err.text, &err.len);
    if (code < 0) {
        elog_report_ex(ELOG_WARNING, "os_file_data_init error! handle: 0x%x, [CODE: %d]: %s",
                       static_cast<unsigned>(handle), code, err.text);
        return 0;
    }
    return 1;
}

int32_t asm_close_file(os_file_handle handle)
{
    if (os_asm_conn_is_null())
        return 0;
    // This slot takes no error buffer, so a failed close shows up as 0 and leaves no log line.
    return os_asm_file_close(os_asm_con_get(), handle) >= 0 ? 1 : 0;
}

int32_t asm_remove_file(const char* path)
{
    if (os_asm_conn_is_null())
        return 0;
    AsmErr err;
    int32_t code = os_asm_file_delete(os_asm_con_get(), path, err.text, &err.len);
    if (code < 0) {
        elog_report_ex(ELOG_ERROR, "os_file_delete->os_asm_file_delete error.path: %s, [CODE:%d] %s",
                       path, code, err.text);
        return 0;
    }
    return 1;
}

int32_t asm_exists(const char* path)
{
    if (os_asm_conn_is_null())
        return 0;
    AsmErr err;
    return os_asm_file_is_exist(os_asm_con_get(), path, err.text, &err.len) != 0 ? 1 : 0;
}

int32_t asm_read(void* context, os_file_handle handle, uint64_t offset, void* buffer,
             uint32_t length)
{
    if (os_asm_conn_is_null())
        return 0;
    AsmErr err;
    int32_t code = os_asm_file_read_by_offset(context, os_asm_con_get(), handle, offset, buffer,
                                              length, err.text, &err.len);
    if (code >= 0)
        return 1;
    elog_report_ex(ELOG_ERROR,
                   "os_file_read_by_offset->os_asm_file_read_by_offset error! handle: 0x%x, "
                   "[CODE: %d]: %s",
                   static_cast<unsigned>(handle), code, err.text);
    // Comes after the log line, because a lost connection ends the process here. Other failures go
    // back to the caller as 0.
    halt_if_conn_lost(code, "os_file_read_by_offset->os_asm_file_read_by_offset error!", 0);
    return 0;
}

int32_t asm_read_bulk(os_file_handle handle, uint64_t offset, void* buffer, uint32_t length)
{
    return asm_read(nullptr, handle, offset, buffer, length);
}

/* The host may leave the copy slot empty: then any copy will do. */
int32_t asm_read_copy(void* context, os_file_handle handle, uint8_t copy_no, uint64_t offset,
                  void* buffer, uint32_t length)
{
    if (os_asm_file_nth_copy_read_by_offset == nullptr)
        return asm_read(nullptr, handle, offset, buffer, length);
    if (os_asm_conn_is_null())
        return 0;
    AsmErr err;
    int32_t code = os_asm_file_nth_copy_read_by_offset(context, os_asm_con_get(), handle,
                                                       copy_no, offset, buffer, length, err.text,
                                                       &err.len);
    if (code >= 0)
        return 1;
    // Unlike asm_read, a failed read of one copy is not logged. The caller learns of it through
    // the 0, unless the connection is lost and the process halts.
    halt_if_conn_lost(code, "os_file_nth_copy_read_by_offset error!", 0);
    return 0;
}

int32_t asm_read_normal(os_file_handle handle, uint64_t offset, void* buffer, uint32_t length,
                    int64_t* read_length)
{
    if (os_asm_conn_is_null())
        return 0;
    AsmErr err;
    int32_t code = os_asm_file_read_by_offset_normal(os_asm_con_get(), handle, offset, buffer,
                                                     length, err.text, &err.len);
    if (code < 0) {
        elog_report_ex(ELOG_ERROR,
                       "os_file_read_by_offset_normal->os_asm_file_read_by_offset error! "
                       "handle: 0x%x, offset: %lld, [CODE: %d]: %s",
                       static_cast<unsigned>(handle), static_cast<long long>(offset), code,
                       err.text);
        // Passes the server's code as the halt code, where the other operations in this table pass
        // 0.
        halt_if_conn_lost(code, "os_file_read_by_offset_normal->os_asm_file_read_by_offset error!",
                          code);
        return 0;
    }
    *read_length = length;
    // The slot reports no byte count, so a success is taken as the full length. On a failure
    // read_length is not written, and the caller must not read it.
    return 1;
}

int32_t asm_write(void* context, os_file_handle handle, uint64_t offset, const void* buffer,
              uint32_t length, int32_t log_flag)
{
    if (os_asm_conn_is_null())
        return 0;
    AsmErr err;
    int32_t code = os_asm_file_write_by_offset(context, os_asm_con_get(), handle, offset, buffer,
                                               length, err.text, &err.len);
    if (code >= 0)
        return 1;
    // The flag silences just the log line. A lost connection halts the process below even when
    // logging is off.
    if (log_flag == 1)
        log_write_failure(handle, code, err);
    halt_if_conn_lost(code, "os_file_write_by_offset->os_asm_file_write_by_offset error!", 0);
    return 0;
}

// The result runs the other way round from asm_write: 0 is success, and a failure gives the
// server's negative code or OS_FILE_NO_CONN_CODE. A lost connection is also returned as a code, so
// the caller has to deal with it. The last parameter is ignored.
int32_t asm_write_no_halt(os_file_handle handle, uint64_t offset, const void* buffer,
                      uint32_t length, int32_t log_flag, uint32_t)
{
    if (os_asm_conn_is_null())
        return OS_FILE_NO_CONN_CODE;
    AsmErr err;
    int32_t code = os_asm_file_write_by_offset(nullptr, os_asm_con_get(), handle, offset, buffer,
                                               length, err.text, &err.len);
    if (code >= 0)
        return 0;
    if (log_flag == 1)
        log_write_failure(handle, code, err);
    return code;
}

int32_t asm_write_normal(os_file_handle handle, uint64_t offset, const void* buffer,
                     uint32_t length)
{
    if (os_asm_conn_is_null())
        return 0;
    AsmErr err;
    int32_t code = os_asm_file_write_by_offset_normal(os_asm_con_get(), handle, offset, buffer,
                                                      length, err.text, &err.len);
    if (code >= 0)
        return 1;
    elog_report_ex(ELOG_ERROR,
                   "os_file_write_by_offset_normal->os_asm_file_write_by_offset error! "
                   "handle: 0x%x, offset: %lld, [CODE: %d]: %s",
                   static_cast<unsigned>(handle), static_cast<long long>(offset), code, err.text);
    halt_if_conn_lost(code, "os_file_write_by_offset_normal->os_asm_file_write_by_offset error!",
                      0);
    return 0;
}

/* Under direct I/O a version-3 file needs no flush. */
int32_t asm_flush(os_file_handle handle)
{
    // Tested ahead of the connection, so in this mode the answer is 1 even when there is none.
    if (global_os_var.direct_io != 0 && asm_v3())
        return 1;
    if (os_asm_conn_is_null())
        return 0;
    AsmErr err;
    return os_asm_file_flush(os_asm_con_get(), handle, err.text, &err.len);
}

uint64_t asm_size(os_file_handle handle, uint32_t)
{
    // A size of 0 is ambiguous for the caller: it can be an empty file, no connection or a failed
    // query. The failed query is the one that leaves a log line.
    if (os_asm_conn_is_null())
        return 0;
    alignas(8) unsigned char info[OS_ASM_INFO_REC_SIZE] = {};
    AsmErr err;
    int32_t code = os_asm_file_get_info(os_asm_con_get(), handle, info, err.text, &err.len);
    if (code >= 0)
        return os_rec_u64(info, OS_ASM_INFO_SIZE_OFF);
    elog_report_ex(ELOG_ERROR,
                   "os_file_size_in_bytes->os_asm_file_get_info error,handle: 0x%x, [CODE:%d] %s",
                   static_cast<unsigned>(handle), code, err.text);
    halt_if_conn_lost(code, "os_file_size_in_bytes->os_asm_file_get_info error!", 0);
    return 0;
}

int32_t asm_extend(void* context, os_file_handle handle, uint64_t offset, uint64_t length)
{
    if (os_asm_conn_is_null())
        return 0;
    // The host's parameter alone decides whether the new space is initialised, since an extension
    // carries no init flag of its own as a creation request does.
    const uint32_t option = init_asked(context) ? 1 : 0;
    AsmErr err;
    int32_t code = os_asm_file_extend(os_asm_con_get(), handle, offset, length, option, err.text,
                                      &err.len);
    if (code >= 0)
        return 1;
    elog_report_ex(ELOG_ERROR, "os_file_extend_fast->os_asm_file_extend len:%d [CODE:%d] %s",
                   static_cast<int>(length), code, err.text);
    halt_if_conn_lost(code, "os_file_extend_fast->os_asm_file_extend error!", 0);
    return 0;
}

/* Extends the file first; fills of kind 8 stay within one allocation unit
   per chunk, whose size depends on the version (and, for version 3, on
   bits 17-19 of the handle). */
uint64_t asm_fill_unit(os_file_handle handle, uint64_t offset, uint64_t length, uint32_t kind)
{
    // Option 0 asks for space without initialisation, because the caller is about to fill the
    // range itself. The result and the error text are not looked at; this function answers nothing
    // but the chunk size.
    if (!os_asm_conn_is_null())
        os_asm_file_extend(os_asm_con_get(), handle, offset, length, 0, nullptr, nullptr);
    // 0 tells the caller that no allocation unit limits its chunks.
    if (kind != OS_FILE_EXTEND_KIND_ASM_UNIT)
        return 0;
    // The units are signed, and a negative one cast straight to 64 bits would become huge: -1
    // would turn into 2^64 - 1. Clamping makes the product 0 instead.
    const auto unit1 = static_cast<uint64_t>(std::max(global_os_var.asm_ext_unit1, 0));
    const auto unit2 = static_cast<uint64_t>(std::max(global_os_var.asm_ext_unit2, 0));
    // For version 3 the three handle bits double a base of 1 MiB up to seven times. Handle
    // 0x80040000 has the value 2 there, giving 4 MiB, and with unit1 at 4 the chunk is 16 MiB.
    // Handles may be negative, so the cast to unsigned comes before the shift. Version 2 ignores
    // the handle and multiplies the two units.
    return asm_v3() ? (uint64_t{1024 * 1024} << ((static_cast<uint32_t>(handle) >> 17) & 7)) * unit1
                    : unit1 * unit2;
}

int32_t asm_truncate(os_file_handle handle, uint64_t length, const os_file_trunc_req* req)
{
    if (os_asm_conn_is_null())
        return 0;
    AsmErr err;
    // An output the slot expects; its value is not used.
    uint64_t word = 0;
    int32_t code = os_asm_file_trunc(os_asm_con_get(), handle, length, &word, err.text, &err.len);
    if (code >= 0)
        return 1;
    // asm_log is the caller's format string. It has to take an unsigned handle, an int code and a
    // text, in this order.
    elog_report_ex(ELOG_ERROR, req->asm_log, static_cast<unsigned>(handle), code, err.text);
    halt_if_conn_lost(code, req->asm_halt, 0);
    return 0;
}

int32_t asm_owns_listing(void* listing)
{
    // The slot may be empty; then no listing is claimed as belonging to the storage server.
    return os_asm_dhandle_check != nullptr && os_asm_dhandle_check(listing) != 0 ? 1 : 0;
}

void asm_close_listing(void* listing) { os_asm_dir_close(os_asm_con_get(), listing, nullptr, nullptr); }

int32_t asm_dir_exists(const char* path)
{
    if (os_asm_conn_is_null())
        return 0;
    AsmErr err;
    alignas(8) uint8_t attr[OS_ASM_ATTR_REC_SIZE] = {};
    if (os_asm_file_attributes_get(os_asm_con_get(), path, attr, err.text, &err.len) < 0)
        return 0;
    // A path that exists but is a file answers 0, just like a path that was not found.
    return os_rec_i8(attr, OS_ASM_ATTR_KIND_OFF) == OS_ASM_KIND_DIR ? 1 : 0;
}

int32_t asm_dir_create(const char* path, int32_t log_flag)
{
    if (os_asm_conn_is_null())
        return 0;
    AsmErr err;
    const int32_t rc = os_asm_dir_create(os_asm_con_get(), 1, path, err.text, &err.len);
    if (rc < 0) {
        // Any non-zero flag logs here, while the write operations ask for exactly 1.
        if (log_flag != 0)
            elog_report_ex(ELOG_ERROR,
                           "os_dir_create_low2->os_asm_dir_create: [path: %s]: [CODE:%d] %s", path,
                           rc, err.text);
        return 0;
    }
    return 1;
}

/* A directory that cannot be listed counts as empty. */
int32_t asm_dir_is_empty(const char* path)
{
    if (os_asm_conn_is_null())
        return 1;
    AsmListing listing;
    const int32_t rc = listing.open(path, nullptr);
    if (rc < 0) {
        elog_report_ex(ELOG_INFO,
                       "os_dir_is_empty_asm->os_asm_dir_get_first: [path: %s]: [code:%d] %s", path,
                       rc, listing.err.text);
        return 1;
    }
    // Closing leaves found as the open set it, so it can still be read below. The listing has no
    // suffix and entries are not checked by kind, so a single subdirectory is enough to make the
    // directory count as not empty.
    listing.close();
    return listing.found == 0 ? 1 : 0;
}

int32_t asm_dir_delete(const char* path)
{
    if (os_asm_conn_is_null())
        return 0;
    AsmErr err;
    const int32_t rc = os_asm_dir_delete(os_asm_con_get(), path, err.text, &err.len);
    if (rc < 0) {
        elog_report_ex(ELOG_ERROR, "os_dir_delete->os_asm_dir_delete error.path:%s, [CODE:%d] %s",
                       path, rc, err.text);
        return 0;
    }
    return 1;
}

int32_t asm_copy(const char* source, const char* destination, int32_t fail_if_exists)
{
    if (os_asm_conn_is_null())
        return 0;
    AsmErr err;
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

int32_t asm_rename_file(const char* old_path, const char* new_path)
{
    if (os_asm_conn_is_null())
        return 0;
    AsmErr err;
    int32_t code = os_asm_file_rename(os_asm_con_get(), old_path, new_path, err.text, &err.len);
    if (code < 0) {
        elog_st_report_print(kMsgFailed, 5, "os_file_rename", old_path, new_path, code, " ");
        return 0;
    }
    return 1;
}

/* Without the host's check every storage-server path passes. */
int32_t asm_path_is_valid(const char* path, int32_t)
{
    // The host's check must answer above 0; a negative code counts as an invalid path, as 0 does.
    return os_asm_path_is_valid == nullptr || os_asm_path_is_valid(path) > 0 ? 1 : 0;
}

int32_t asm_check_overflow(const char* path, uint8_t flag, int64_t size, char* error_text,
                       int32_t* error_length)
{
    if (os_asm_conn_is_null())
        return 0;
    AsmErr err;
    uint32_t answer = 0;
    const int32_t code = os_asm_file_check_overflow(os_asm_con_get(), path, flag,
                                                    static_cast<uint64_t>(size), &answer,
                                                    err.text, &err.len);
    // The text and length are handed over before the code is tested, so the caller has them after
    // a failure too. error_text must have room for the whole err.text array, because all of it is
    // copied whatever the length of the message.
    if (error_text != nullptr) {
        memcpy(error_text, err.text, sizeof err.text);
        error_text[sizeof err.text - 1] = '\0';
    }
    if (error_length != nullptr)
        *error_length = static_cast<int32_t>(err.len);
    if (code < 0) {
        elog_report_ex(ELOG_ERROR,
                       "os_file_check_overflow->os_asm_file_check_overflow error. path:%s, "
                       "[CODE:%d] %s",
                       path, code, err.text);
        return 0;
    }
    // The server's answer is passed on as it stands. An answer of 0 cannot be told from a failed
    // check by the result alone.
    return static_cast<int32_t>(answer);
}

}  // namespace

namespace remote = ziz::file::remote;

// Designated initialisers have to follow the order in which os_file_methods declares its members,
// and a member left out would be null or 0. The remote:: entries are shared helpers; those given
// asm_open, asm_dir_exists or asm_exists as template arguments reach the server through them.
// Having extern "C" on the declaration itself gives this const object external linkage, which a
// plain const at namespace scope lacks.
extern "C" const os_file_methods os_file_asm_methods = {
    .open_low = remote::open_low<asm_open>,
    .open_read = remote::open_read<asm_open>,
    .open_normal = remote::open_normal<asm_open>,
    .create_empty = asm_create_empty,
    .create_sized = asm_create_sized,
    .creates_sized = 1,
    .data_init = asm_data_init,
    .close = asm_close_file,
    .close_real = remote::close_real,
    .close_normal = remote::close_normal,
    .lock = remote::lock,
    .remove = asm_remove_file,
    .exists = asm_exists,
    .is_valid = remote::is_valid,
    .read = asm_read,
    .read_bulk = asm_read_bulk,
    .read_copy = asm_read_copy,
    .read_normal = asm_read_normal,
    .read_hfs = os_file_read_hfs_plain,
    .write = asm_write,
    .write_no_halt = asm_write_no_halt,
    .write_normal = asm_write_normal,
    .read_sequential = remote::read_sequential,
    .write_sequential = remote::write_sequential,
    .page_io = os_asm_io_low,
    .flush = asm_flush,
    .size = asm_size,
    .extend = asm_extend,
    .fill_unit = asm_fill_unit,
    .truncate = asm_truncate,
    .first_sub_dir = os_dir_get_first_sub_dir_asm,
    .next_sub_dir = os_dir_get_next_sub_dir_asm,
    .first_file = os_dir_get_first_file_asm,
    .next_file = os_dir_get_next_file_asm,
    .owns_listing = asm_owns_listing,
    .close_listing = asm_close_listing,
    .dir_exists = asm_dir_exists,
    .dir_create = asm_dir_create,
    .dir_is_empty = asm_dir_is_empty,
    .dir_accessible = remote::dir_accessible,
    .dir_delete = asm_dir_delete,
    .copy = asm_copy,
    .rename = asm_rename_file,
    .name_taken = remote::name_taken<asm_dir_exists, asm_exists>,
    .path_is_valid = asm_path_is_valid,
    .check_overflow = asm_check_overflow,
    .dir_check_overflow = remote::dir_check_overflow,
    .disk_info = os_disk_info_asm,
};
