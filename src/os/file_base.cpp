/*
 * The base of the file layer: registration of the storage-server and DFS
 * back-end tables, the one connection to each back-end with its start and
 * stop, path and handle kinds, creation times, the redo-log calls of the DFS
 * and the storage-server information pass-throughs.
 */
#include "os/file_base.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <array>

#include "base/console.h"
#include "base/elog_messages.h"
#include "base/event_log.h"
#include "base/halt.h"
#include "base/text_util.h"
#include "os/file_sys.h"
#include "os/os_settings.h"

extern "C" {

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

os_asm_file_au_repair_fn os_asm_file_au_repair;
os_asm_get_file_n_copy_fn os_asm_get_file_n_copy;
os_asm_get_au_rbl_history_fn os_asm_get_au_rbl_history;
os_asm_io_tsk_create_fn os_asm_io_tsk_create;
os_asm_io_tsk_free_real_fn os_asm_io_tsk_free_real;

void* os_buf4_check_code;
uint32_t os_asm_sys_version;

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

/* The storage-server login; settings rather than built-in values, and
   never logged. */
constexpr size_t kLoginTextSize = 129;
char g_asm_user[kLoginTextSize] = "default";
char g_asm_password[kLoginTextSize] = "default";

bool asm_v3() { return os_asm_sys_version > OS_ASM_SYS_VERSION_3_BASE; }

unsigned char* asm_record() { return static_cast<unsigned char*>(global_os_var.asm_con); }

/* The host text of the connection record, cut to its field size. */
std::array<char, OS_ASM_HOST_TEXT_SIZE> record_host(const unsigned char* rec, size_t off)
{
    std::array<char, OS_ASM_HOST_TEXT_SIZE> text{};
    memcpy(text.data(), rec + off, text.size() - 1);
    return text;
}

/* A 65-byte endpoint slot as a terminated text. */
std::array<char, OS_DFS_HOST_SIZE + 1> endpoint_host(const char* hosts, uint16_t i)
{
    std::array<char, OS_DFS_HOST_SIZE + 1> text{};
    memcpy(text.data(), hosts + static_cast<size_t>(i) * OS_DFS_HOST_SIZE, OS_DFS_HOST_SIZE);
    return text;
}

/* Steps 3 and 4 of the storage-server start: the message goes to standard
   error and the log, the back-end is stopped and the code answered. */
int32_t asm_start_failed(const char* step, int32_t code, const char* err)
{
    const char* text = err != nullptr ? err : "";
    aq_fprintf_inner(stderr, "os_asm_env_init->g_os_asm_func.%s: [CODE:%d] %s\n", step, code,
                     text);
    elog_report_ex(ELOG_ERROR, "os_asm_env_init->g_os_asm_func.%s: [CODE:%d] %s", step, code,
                   text);
    os_asm_sys_deinit();
    global_os_var.asm_con = nullptr;
    return code;
}

bool copy_login_text(char* destination, const char* source)
{
    if (source == nullptr)
        return false;
    size_t length = strnlen(source, kLoginTextSize);
    if (length >= kLoginTextSize)
        return false;
    memcpy(destination, source, length + 1);
    return true;
}

}  // namespace

extern "C" {

os_file_type os_file_type_of_stat(const struct stat* st)
{
    if (S_ISBLK(st->st_mode))
        return OS_FILE_TYPE_RAW;
    if (S_ISCHR(st->st_mode) && major(st->st_rdev) == OS_RAW_CHAR_DEV_MAJOR &&
        minor(st->st_rdev) != 0)
        return OS_FILE_TYPE_RAW;
    return OS_FILE_TYPE_NORMAL;
}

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

int32_t os_asm_login_set(const char* user, const char* password)
{
    char new_user[kLoginTextSize];
    char new_password[kLoginTextSize];
    if (!copy_login_text(new_user, user) || !copy_login_text(new_password, password))
        return -1;
    memcpy(g_asm_user, new_user, sizeof g_asm_user);
    memcpy(g_asm_password, new_password, sizeof g_asm_password);
    return 0;
}

int32_t os_asm_env_init(const char* host, uint16_t port, int32_t connect_mode,
                        uint32_t init_value, uint32_t version, uint32_t con_value,
                        os_asm_sys_init_fn init_v2, os_asm_sys_init_fn init_v3, char* err,
                        uint32_t* err_len)
{
    if (global_os_var.asm_con != nullptr) {
        os_asm_free_con(global_os_var.asm_con);
        global_os_var.asm_con = nullptr;
    }
    os_asm_sys_version = version;
    const bool v3 = asm_v3();
    /* The back-end rewrites the length; the non-local text gets the room
       the caller gave. */
    const uint32_t given_len = err_len != nullptr ? *err_len : 0;

    int32_t code = (v3 ? init_v3 : init_v2)(err, err_len, connect_mode, init_value);
    if (code < 0)
        return asm_start_failed("os_asm_sys_init", code, err);

    code = os_asm_alloc_con(&global_os_var.asm_con, err, err_len);
    if (code < 0)
        return asm_start_failed("os_asm_alloc_con", code, err);

    unsigned char* rec = asm_record();
    if (connect_mode != -1 && !v3)
        rec[OS_ASM_CON_MODE_BYTE_OFF_V2] = 2;
    code = os_asm_connect(global_os_var.asm_con, g_asm_user, g_asm_password, host, port,
                          &global_os_var.asm_is_local, err, err_len);
    if (code >= 0) {
        const size_t comm_off = v3 ? OS_ASM_CON_COMM_PORT_OFF_V3 : OS_ASM_CON_COMM_PORT_OFF_V2;
        const size_t host_off = v3 ? OS_ASM_CON_HOST_OFF_V3 : OS_ASM_CON_HOST_OFF_V2;
        const size_t port_off = v3 ? OS_ASM_CON_PORT_OFF_V3 : OS_ASM_CON_PORT_OFF_V2;
        auto rec_host = record_host(rec, host_off);
        elog_report_ex(ELOG_INFO,
                       "os_asm_env_init success(dest host:%s, dest port:%d), conn info: comm "
                       "port:%d, host:%s, port:%d",
                       host, port, os_rec_u16(rec, comm_off), rec_host.data(),
                       os_rec_u16(rec, port_off));
        if (!v3)
            memcpy(rec + OS_ASM_CON_VALUE_OFF_V2, &con_value, sizeof con_value);
        uint32_t words[4] = {0, 0, 0, 0};
        os_get_asmapi_sys_info(nullptr, &global_os_var.asm_ext_unit2,
                               &global_os_var.asm_ext_unit1, &words[0], &words[1], &words[2],
                               &words[3], 0, 0, err, err_len);
        return 0;
    }

    if (code == OS_ASM_CODE_CONNECT_REFUSED1 || code == OS_ASM_CODE_CONNECT_REFUSED2) {
        elog_st_report(101, 3, host, static_cast<int32_t>(port), code);
        if (err != nullptr && err_len != nullptr) {
            *err_len = static_cast<uint32_t>(zq_snprintf(
                err, given_len + 1,
                "Connect to zqasmsvr(%s:%d) failed with code %d, target zqasmsvr is nonlocal, "
                "please check if zcr path and zcr seqno configured right.",
                host, port, code));
        }
        code = OS_ASM_CODE_NONLOCAL;
    } else {
        elog_st_report(102, 4, host, static_cast<int32_t>(port), code,
                       err != nullptr ? err : "");
    }
    os_asm_sys_deinit();
    global_os_var.asm_con = nullptr;
    return code;
}

void os_asm_env_deinit(void)
{
    if (global_os_var.asm_con == nullptr)
        return;
    os_asm_free_con(global_os_var.asm_con);
    os_asm_sys_deinit();
    global_os_var.asm_con = nullptr;
}

void os_asm_conn_set(void* con) { global_os_var.asm_con = con; }

int32_t os_asm_conn_is_null(void) { return global_os_var.asm_con == nullptr; }

int32_t os_asm_con_is_local(void)
{
    return global_os_var.asm_con != nullptr ? global_os_var.asm_is_local : 1;
}

int32_t os_asm_conn_connected(void)
{
    const unsigned char* rec = asm_record();
    if (rec == nullptr)
        return 0;
    const size_t off = asm_v3() ? OS_ASM_CON_CONNECTED_OFF_V3 : OS_ASM_CON_CONNECTED_OFF_V2;
    if (os_rec_u32(rec, off) == 0)
        return 0;
    os_asm_err_buf err;
    os_asm_err_buf_init(&err);
    return os_asm_conn_check(global_os_var.asm_con, err.text, &err.len) >= 0;
}

uint32_t os_asm_sys_ver_get(void) { return os_asm_sys_version; }

void os_asm_sys_ver_set(uint32_t version) { os_asm_sys_version = version; }

void* os_asm_con_get(void) { return global_os_var.asm_con; }

void* os_dfs_con_get(void) { return global_os_var.dfs_con; }

int32_t os_dfs_env_init(uint16_t n, const char* hosts, const uint16_t* ports,
                        uint16_t copy_count, uint32_t a4, uint32_t a5, uint32_t a6, uint32_t a7,
                        const char* s1, const char* s2, const char* s3)
{
    global_os_var.dfs_copy_count = copy_count;
    int32_t code = os_dfs_sys_init(s2, s3, a4, a5, a6, a7, &global_os_var.region_mode,
                                   static_cast<uint32_t>(global_os_var.page_size), s1);
    if (code < 0) {
        for (uint16_t i = 0; i < n; ++i)
            elog_report_ex(ELOG_ERROR,
                           "os_dfs_env_init->g_os_dfs_func.os_dfs_sys_init(%s,%d): [CODE:%d]",
                           endpoint_host(hosts, i).data(), ports[i], code);
        return code;
    }
    code = os_dfs_connect(&global_os_var.dfs_con, n, hosts, ports, 0);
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
    if (global_os_var.dfs_con != nullptr)
        return 0;
    elog_report_ex(ELOG_ERROR, "ZDFS connection not exist, please check startup arguments");
    return 1;
}

int32_t os_file_path_is_asm(const char* path) { return path != nullptr && path[0] == '+'; }

int32_t os_file_path_is_dfs(const char* path)
{
    return path != nullptr && path[0] == '$' && path[1] == '/';
}

int32_t os_file_path_is_asmdisk(const char* path)
{
    if (global_os_var.asm_con == nullptr)
        return 0;
    os_asm_err_buf err;
    os_asm_err_buf_init(&err);
    int32_t answer = os_asm_path_is_asmdisk(global_os_var.asm_con, path, err.text, &err.len);
    if (answer == 0 && err.text[0] != '\0')
        elog_report_ex(ELOG_ERROR, "os_file_path_is_asmdisk error! path: %s, desc :%s", path,
                       err.text);
    return answer;
}

os_file_type os_file_type_via_path(const char* path)
{
    if (os_file_path_is_asm(path))
        return OS_FILE_TYPE_ASM;
    if (os_file_path_is_dfs(path))
        return OS_FILE_TYPE_DFS;
    struct stat st;
    if (path == nullptr || ziz_file_sys.stat(path, &st) != 0)
        return OS_FILE_TYPE_NORMAL;
    return os_file_type_of_stat(&st);
}

os_file_type os_file_type_via_id(os_file_handle handle)
{
    if (handle == OS_FILE_HANDLE_INVALID)
        return OS_FILE_TYPE_INVALID;
    if (handle < 0)
        return OS_FILE_TYPE_ASM;
    if (handle >= OS_FILE_HANDLE_DFS_BIT)
        return OS_FILE_TYPE_DFS;
    struct stat st;
    if (ziz_file_sys.fstat(handle, &st) != 0)
        return OS_FILE_TYPE_NORMAL;
    return os_file_type_of_stat(&st);
}

int32_t os_asm_get_file_create_time(const char* path, uint64_t* time1, uint64_t* time2)
{
    if (global_os_var.asm_con == nullptr)
        return 0;
    alignas(8) unsigned char attr[OS_ASM_ATTR_REC_SIZE] = {};
    os_asm_err_buf err;
    os_asm_err_buf_init(&err);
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

int32_t os_dfs_get_file_create_time(const char* path, uint64_t* time1, uint64_t* time2)
{
    if (os_dfs_conn_is_null())
        return 0;
    alignas(8) unsigned char attr[OS_DFS_ATTR_REC_SIZE] = {};
    if (os_dfs_file_attributes_get(global_os_var.dfs_con, os_dfs_path(path), attr) < 0)
        return 0;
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
    return os_dfs_file_rlog_write_async(global_os_var.dfs_con, buffer, length, first_lsn,
                                        last_lsn);
}

int32_t os_file_rlog_flush_wait(uint64_t lsn, uint32_t timeout_ms, uint64_t* flushed_lsn,
                                int32_t* code)
{
    return os_dfs_file_rlog_flush_wait(global_os_var.dfs_con, lsn, timeout_ms, flushed_lsn,
                                       code);
}

int32_t os_file_get_dfs_ep_lsn(uint64_t* lsn, uint64_t* seq)
{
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

int32_t os_zqasm_get_disk_info(void* p1, uint16_t p2, char* p3, char* p4, uint16_t p5,
                               uint64_t* p6, uint16_t p7, uint8_t* p8, uint16_t p9, char* p10,
                               uint16_t p11, uint32_t* p12, uint32_t* p13, uint32_t* p14,
                               uint64_t* p15, uint64_t* p16, uint32_t* p17, uint32_t* p18,
                               void* p19, char* p20, uint32_t* p21)
{
    int32_t code;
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
    code = os_asm_get_disk_info(p1, p2, p3, p4, p5, p6, p7, p8, p9, nullptr, 0, p12, p14, p15,
                                p16, p17, p18, p19, p20, p21);
    if (code >= 0) {
        if (p13 != nullptr)
            *p13 = UINT32_MAX;
        if (p10 != nullptr)
            memcpy(p10, "NORMAL", sizeof "NORMAL");
        if (p8 != nullptr)
            *p8 = 0;
    }
    return code;
}

}  // extern "C"
