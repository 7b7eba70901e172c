/*
 * The DFS back-end of the file layer: the slots a host registers for its DFS
 * client, the one connection with its start and stop, the redo log, the
 * copies to, from and within the DFS, and the entry points that reach the
 * further DFS slots. Its table of file operations (file_methods.h) is the
 * only way the other modules reach it.
 */
#ifndef ZIZ_OS_FILE_DFS_H
#define ZIZ_OS_FILE_DFS_H

#include <stddef.h>
#include <stdint.h>

#include "os/file_base.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Records that the DFS fills: the byte offsets the library reads and the
   sizes of the buffers the library hands over. */
#define OS_DFS_INFO_SIZE_OFF 528           /* u64 file size */
#define OS_DFS_INFO_TYPE_OFF 536           /* u32 DFS file type */
#define OS_DFS_INFO_REC_SIZE 1024
#define OS_DFS_ATTR_KIND_OFF 8             /* signed byte: 2 directory */
#define OS_DFS_ATTR_CTIME1_OFF 544
#define OS_DFS_ATTR_CTIME2_OFF 552
#define OS_DFS_ATTR_REC_SIZE 1024
#define OS_DFS_KIND_DIR 2

/* DFS endpoint host names are 65-byte slots. */
#define OS_DFS_HOST_SIZE 65
/* The DFS directory handle that means "no entry". */
#define OS_DFS_DHANDLE_NONE ((void*)(intptr_t)-1)

/* ---- DFS slots: dcon is the DFS connection; DFS paths come without their
   '$'; a negative answer is a failure code. ---- */
typedef void (*os_dfs_sys_deinit_fn)(void);
typedef int32_t (*os_dfs_sys_init_fn)(const char* s2, const char* s3, uint32_t a4, uint32_t a5,
                                      uint32_t a6, uint32_t a7, int32_t* out_area,
                                      uint32_t page_size, const char* s1);
typedef void (*os_dfs_free_con_fn)(void* dcon);
/* hosts: n slots of OS_DFS_HOST_SIZE bytes; ports: n values. */
typedef int32_t (*os_dfs_connect_fn)(void** dcon_field, uint16_t n, const char* hosts,
                                     const uint16_t* ports, int32_t zero);
typedef int32_t (*os_dfs_file_create_fn)(void* dcon, const char* path, int32_t zero,
                                         uint16_t copies, uint32_t region_mode,
                                         int32_t* handle);
typedef int32_t (*os_dfs_file_open_fn)(void* dcon, const char* path, int32_t* handle);
typedef int32_t (*os_dfs_file_close_fn)(void* dcon, int32_t handle);
typedef int32_t (*os_dfs_file_extend_fn)(void* dcon, int32_t handle, uint64_t new_end);
/* The last value is -1 from the library (a copy count for bulk reads). */
typedef int32_t (*os_dfs_file_read_by_offset_fn)(void* dcon, int32_t handle, uint64_t offset,
                                                 void* buffer, uint32_t length, int32_t copy);
typedef int32_t (*os_dfs_file_write_by_offset_fn)(void* dcon, int32_t handle, uint64_t offset,
                                                  uint32_t length, const void* buffer,
                                                  uint32_t flag);
typedef int32_t (*os_dfs_file_async_read_by_offset_fn)(void* dcon, int32_t handle,
                                                       uint64_t offset, void* buffer,
                                                       uint32_t length, void* request);
typedef int32_t (*os_dfs_file_async_write_by_offset_fn)(void* dcon, int32_t handle,
                                                        uint64_t offset, const void* buffer,
                                                        uint32_t length, void* request);
typedef int32_t (*os_dfs_file_async_wait_fn)(void* dcon, void* request, uint32_t timeout_ms);
/* option: NULL for a file, "-r" for a directory tree. */
typedef int32_t (*os_dfs_file_delete_fn)(void* dcon, const char* option, const char* path);
typedef int32_t (*os_dfs_file_trunc_fn)(void* dcon, int32_t handle, uint64_t length);
typedef int32_t (*os_dfs_file_check_overflow_fn)(void* dcon, const char* path, uint64_t size,
                                                 uint32_t* answer);
typedef int32_t (*os_dfs_file_get_info_fn)(void* dcon, int32_t handle, void* info);
typedef int32_t (*os_dfs_dir_delete_fn)(void* dcon, const char* path);
typedef int32_t (*os_dfs_dir_create_fn)(void* dcon, const char* path);
/* dirs: 1 lists directories, 0 files; name gets OS_DIR_NAME_SIZE bytes at
   most; *dhandle is OS_DFS_DHANDLE_NONE when there is no entry. */
typedef int32_t (*os_dfs_dir_get_first_fn)(void* dcon, const char* path, const char* suffix,
                                           uint32_t dirs, char* name, void** dhandle);
typedef int32_t (*os_dfs_dir_get_next_fn)(void* dcon, void* dhandle, const char* path,
                                          const char* suffix, uint32_t dirs, char* name);
typedef int32_t (*os_dfs_dir_is_empty_fn)(void* dcon, const char* path, uint32_t* empty);
typedef void (*os_dfs_dir_close_fn)(void* dcon, void* dhandle);
typedef int32_t (*os_dfs_dhandle_check_fn)(void* dhandle);
typedef int32_t (*os_dfs_file_attributes_get_fn)(void* dcon, const char* path, void* attr);
typedef int32_t (*os_dfs_file_is_exist_fn)(void* dcon, const char* path);
typedef int32_t (*os_dfs_file_flush_fn)(void* dcon, int32_t handle);
typedef int32_t (*os_dfs_conn_check_fn)(void* dcon);
typedef int32_t (*os_dfs_path_is_valid_fn)(const char* path);
typedef int32_t (*os_get_dfi_sys_info_fn)(void* dcon, void* info);
typedef int32_t (*os_dfs_rename_fn)(void* dcon, const char* old_path, const char* new_path);
typedef int32_t (*os_dfs_file_write_log_fn)(void* dcon, const void* buffer, uint32_t length,
                                            uint64_t first_lsn, uint64_t last_lsn,
                                            uint64_t argument);
typedef int32_t (*os_dfs_get_ep_lsn_fn)(void* dcon, uint16_t ep_no, uint32_t n,
                                        uint64_t* lsn1, uint64_t* lsn2, uint16_t* v1,
                                        uint16_t* v2, uint32_t* w1, uint32_t* w2,
                                        uint32_t* w3);
typedef int32_t (*os_dfs_add_db_fn)(void* dcon, const char* name, uint32_t a, uint32_t b,
                                    uint32_t c, uint32_t d, uint32_t e);
typedef int32_t (*os_dfs_add_dbf_map_fn)(void* dcon, uint32_t a, uint32_t b, uint32_t c,
                                         uint32_t d);
typedef int32_t (*os_dfs_file_bulk_read_by_offset_fn)(void* dcon, int32_t handle,
                                                      uint64_t offset, void* buffer,
                                                      uint32_t length, int32_t copy);
typedef uint16_t (*os_dfs_get_ep_no_fn)(void* dcon);
typedef int32_t (*os_dfs_read_log_from_zrs_fn)(void* dcon, uint64_t a1, uint64_t a2,
                                               uint64_t a3, void* buffer, uint32_t size,
                                               uint32_t* length, uint64_t* next);
typedef int32_t (*os_dfs_check_log_from_zrs_fn)(void* dcon, uint64_t a1, uint64_t a2,
                                                uint32_t* answer);
typedef int32_t (*os_dfs_restore_fun_fn)(void* dcon, const char* path, uint64_t a2,
                                         uint32_t a3);
typedef int32_t (*os_dfs_recover_fun_fn)(void* dcon, uint64_t a1, uint64_t a2, uint64_t a3,
                                         uint32_t a4, void* a5);
typedef int32_t (*os_dfs_flush_ep_fn)(void* dcon, uint16_t ep_no, uint64_t value);
typedef int32_t (*os_dfs_file_read_for_hfs_fn)(void* dcon, int32_t handle, uint64_t offset,
                                               void* buffer, uint32_t length, int32_t copy);
typedef int32_t (*os_dfs_file_read_for_multi_page_fn)(void* dcon, int32_t handle,
                                                      uint64_t offset, void* buffer,
                                                      uint32_t length, uint32_t n_pages);
typedef int32_t (*os_dfs_set_sys_attr_fn)(uint32_t attr, uint32_t value);
typedef int32_t (*os_dfs_reg_res_info_fun_fn)(void* dcon, uint32_t n, uint8_t* out_byte);
typedef int32_t (*os_dfs_reset_res_info_fun_fn)(uint32_t a, uint32_t b, uint16_t copies,
                                                uint32_t c);
/* The four values of os_file_rlog_write_async and os_file_rlog_flush_wait
   pass through unchanged. */
typedef int32_t (*os_dfs_file_rlog_write_async_fn)(void* dcon, const void* buffer,
                                                   uint32_t length, uint64_t first_lsn,
                                                   uint64_t last_lsn);
typedef int32_t (*os_dfs_file_rlog_flush_wait_fn)(void* dcon, uint64_t lsn,
                                                  uint32_t timeout_ms, uint64_t* flushed_lsn,
                                                  int32_t* code);
typedef int32_t (*os_dfs_adjust_ep_lsn_fn)(void* dcon, uint64_t* lsn, uint64_t* seq);

/* The DFS slots, by argument position of os_dfs_fun_reg (20 is not kept). */
extern os_dfs_sys_deinit_fn os_dfs_sys_deinit;                                  /* 1 */
extern os_dfs_sys_init_fn os_dfs_sys_init;                                      /* 2 */
extern os_dfs_free_con_fn os_dfs_free_con;                                      /* 3 */
extern os_dfs_connect_fn os_dfs_connect;                                        /* 4 */
extern os_dfs_file_create_fn os_dfs_file_create;                                /* 5 */
extern os_dfs_file_open_fn os_dfs_file_open;                                    /* 6 */
extern os_dfs_file_close_fn os_dfs_file_close;                                  /* 7 */
extern os_dfs_file_extend_fn os_dfs_file_extend;                                /* 8 */
extern os_dfs_file_read_by_offset_fn os_dfs_file_read_by_offset;                /* 9 */
extern os_dfs_file_write_by_offset_fn os_dfs_file_write_by_offset;              /* 10 */
extern os_dfs_file_read_by_offset_fn os_dfs_file_read_by_offset_normal;         /* 11 */
extern os_dfs_file_write_by_offset_fn os_dfs_file_write_by_offset_normal;       /* 12 */
extern os_dfs_file_async_read_by_offset_fn os_dfs_file_async_read_by_offset;    /* 13 */
extern os_dfs_file_async_write_by_offset_fn os_dfs_file_async_write_by_offset;  /* 14 */
extern os_dfs_file_async_wait_fn os_dfs_file_async_wait;                        /* 15 */
extern os_dfs_file_delete_fn os_dfs_file_delete;                                /* 16 */
extern os_dfs_file_trunc_fn os_dfs_file_trunc;                                  /* 17 */
extern os_dfs_file_check_overflow_fn os_dfs_file_check_overflow;                /* 18 */
extern os_dfs_file_get_info_fn os_dfs_file_get_info;                            /* 19 */
extern os_dfs_dir_delete_fn os_dfs_dir_delete;                                  /* 21 */
extern os_dfs_dir_create_fn os_dfs_dir_create;                                  /* 22 */
extern os_dfs_dir_get_first_fn os_dfs_dir_get_first;                            /* 23 */
extern os_dfs_dir_get_next_fn os_dfs_dir_get_next;                              /* 24 */
extern os_dfs_dir_is_empty_fn os_dfs_dir_is_empty;                              /* 25 */
extern os_dfs_dir_close_fn os_dfs_dir_close;                                    /* 26 */
extern os_dfs_dhandle_check_fn os_dfs_dhandle_check;                            /* 27 */
extern os_dfs_file_attributes_get_fn os_dfs_file_attributes_get;                /* 28 */
extern os_dfs_file_is_exist_fn os_dfs_file_is_exist;                            /* 29 */
extern os_dfs_file_flush_fn os_dfs_file_flush;                                  /* 30 */
extern os_dfs_conn_check_fn os_dfs_conn_check;                                  /* 31 */
extern os_dfs_path_is_valid_fn os_dfs_path_is_valid;                            /* 32 */
extern os_get_dfi_sys_info_fn os_get_dfi_sys_info;                              /* 33 */
extern os_dfs_rename_fn os_dfs_rename;                                          /* 34 */
extern os_dfs_file_write_log_fn os_dfs_file_write_log;                          /* 35 */
extern os_dfs_get_ep_lsn_fn os_dfs_get_ep_lsn;                                  /* 36 */
extern os_dfs_add_db_fn os_dfs_add_db;                                          /* 37 */
extern os_dfs_add_dbf_map_fn os_dfs_add_dbf_map;                                /* 38 */
extern os_dfs_file_bulk_read_by_offset_fn os_dfs_file_bulk_read_by_offset;      /* 39 */
extern os_dfs_get_ep_no_fn os_dfs_get_ep_no;                                    /* 40 */
extern os_dfs_read_log_from_zrs_fn os_dfs_read_log_from_zrs;                    /* 41 */
extern os_dfs_check_log_from_zrs_fn os_dfs_check_log_from_zrs;                  /* 42 */
extern os_dfs_restore_fun_fn os_dfs_restore_fun;                                /* 43 */
extern os_dfs_recover_fun_fn os_dfs_recover_fun;                                /* 44 */
extern os_dfs_flush_ep_fn os_dfs_flush_ep;                                      /* 45 */
extern os_dfs_file_read_for_hfs_fn os_dfs_file_read_for_hfs;                    /* 46 */
extern os_dfs_file_read_for_multi_page_fn os_dfs_file_read_for_multi_page;      /* 47 */
extern os_dfs_set_sys_attr_fn os_dfs_set_sys_attr;                              /* 48 */
extern os_dfs_reg_res_info_fun_fn os_dfs_reg_res_info_fun;                      /* 49 */
extern os_dfs_reset_res_info_fun_fn os_dfs_reset_res_info_fun;                  /* 50 */
extern os_dfs_file_rlog_write_async_fn os_dfs_file_rlog_write_async;            /* 51 */
extern os_dfs_file_rlog_flush_wait_fn os_dfs_file_rlog_flush_wait;              /* 52 */
extern os_dfs_adjust_ep_lsn_fn os_dfs_adjust_ep_lsn;                            /* 53 */


void os_dfs_fun_reg(
    os_dfs_sys_deinit_fn f1, os_dfs_sys_init_fn f2, os_dfs_free_con_fn f3,
    os_dfs_connect_fn f4, os_dfs_file_create_fn f5, os_dfs_file_open_fn f6,
    os_dfs_file_close_fn f7, os_dfs_file_extend_fn f8, os_dfs_file_read_by_offset_fn f9,
    os_dfs_file_write_by_offset_fn f10, os_dfs_file_read_by_offset_fn f11,
    os_dfs_file_write_by_offset_fn f12, os_dfs_file_async_read_by_offset_fn f13,
    os_dfs_file_async_write_by_offset_fn f14, os_dfs_file_async_wait_fn f15,
    os_dfs_file_delete_fn f16, os_dfs_file_trunc_fn f17, os_dfs_file_check_overflow_fn f18,
    os_dfs_file_get_info_fn f19, void* unused20, os_dfs_dir_delete_fn f21,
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
    os_dfs_file_rlog_flush_wait_fn f52, os_dfs_adjust_ep_lsn_fn f53);

/* ---- DFS connection. ---- */
/* hosts: n slots of OS_DFS_HOST_SIZE bytes; 0 on success, else the code. */
int32_t os_dfs_env_init(uint16_t n, const char* hosts, const uint16_t* ports,
                        uint16_t copy_count, uint32_t a4, uint32_t a5, uint32_t a6, uint32_t a7,
                        const char* s1, const char* s2, const char* s3);
void os_dfs_env_deinit(void);
/* True when there is no DFS connection; then logs at ERROR. */
int32_t os_dfs_conn_is_null(void);

/* The path handed to the DFS back-end: without its '$'. */
static inline const char* os_dfs_path(const char* path) { return path + 1; }

/* The DFS connection (NULL when absent). */
void* os_dfs_con_get(void);
int32_t os_dfs_get_file_create_time(const char* path, uint64_t* time1, uint64_t* time2);

/* ---- Redo log on the DFS. ---- */
int32_t os_file_rlog_write(const void* buffer, uint32_t length, uint64_t first_lsn,
                           uint64_t last_lsn, uint64_t argument);
int32_t os_file_rlog_write_async(const void* buffer, uint32_t length, uint64_t first_lsn,
                                 uint64_t last_lsn);
int32_t os_file_rlog_flush_wait(uint64_t lsn, uint32_t timeout_ms, uint64_t* flushed_lsn,
                                int32_t* code);
int32_t os_file_get_dfs_ep_lsn(uint64_t* lsn, uint64_t* seq);



/* ---- Copies to, from and within the DFS. ---- */
/* Paths with their "$" (os_file_copy_dfs_to_dfs: without it); overwrite
   other than 0 lets an existing destination be replaced. 0 or a negative
   code (OS_FILE_COPY_CODE_*, file_copy.h); a back-end code passes through
   unchanged. */
int32_t os_dfs_file_copy(void* dcon, const char* source, const char* destination, int16_t copies,
                         int32_t overwrite);
int32_t os_file_copy_dfs_to_dfs(void* dcon, const char* source, const char* destination,
                                int16_t copies, int32_t overwrite);
int32_t os_file_copy_dfs_to_local(void* dcon, const char* source, const char* destination,
                                  int16_t copies, int32_t overwrite, int32_t other_types);
/* copies -1 takes the DFS copy count of the settings. */
int32_t os_file_copy_local_to_dfs(void* dcon, const char* source, const char* destination,
                                  int16_t copies, int32_t overwrite, int32_t other_types);

/* ---- Further DFS operations: the DFS connection goes first. ---- */
/* A DFS region that does not exist, and the answer of os_hfs_file_read
   for it. */
#define OS_DFS_CODE_NO_REGION (-14534)
#define OS_HFS_NO_REGION 100
/* Answer of a forwarding operation whose slot the host left empty. */
#define OS_FILE_CODE_NO_SLOT (-1)

int32_t os_dfs_add_database(const char* name, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                            uint32_t e);
/* The fourth value reaches the DFS plus 1. */
int32_t os_dfs_add_db_file_map(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
/* Outputs that are NULL are skipped; nothing is copied on failure. */
int32_t os_get_dfs_ep_lsn(uint16_t ep_no, uint32_t n, uint64_t* lsn1, uint64_t* lsn2,
                          uint16_t* v1, uint16_t* v2, uint32_t* w1, uint32_t* w2, uint32_t* w3);
int32_t os_dfs_read_log(uint64_t a1, uint64_t a2, uint64_t a3, void* buffer, uint32_t size,
                        uint32_t* length, uint64_t* next);
int32_t os_dfs_check_log(uint64_t a1, uint64_t a2, uint32_t* answer);
int32_t os_dfs_restore(const char* path, uint64_t a2, uint32_t a3);
int32_t os_dfs_recover(uint64_t a1, uint64_t a2, uint64_t a3, uint32_t a4, void* a5);
/* ep_no 0xFFFF stands for the own endpoint. */
int32_t os_dfs_ep_flush(uint16_t ep_no, uint64_t value);
int32_t os_dfs_set_dfi_page_size(uint32_t size);
int32_t os_dfs_set_dfi_read_extra_check_flag(uint32_t flag);
int32_t os_dfs_reg_res_info(uint32_t n, uint8_t* out_byte);
/* The DFS copy count of the settings goes in as third value. */
int32_t os_dfs_reset_res_info(uint32_t a, uint32_t b, uint32_t c);
/* A new DFS file for a format: -3 and -6 make copy count -6, -4 and -7
   make -7, others the format itself. Other paths answer -1. */
os_file_handle os_dfs_file_open_with_format(const char* path, int16_t format);

/* Directory listings (os_dir_get_first_sub_dir and its kin, file_dir.h). */
void* os_dir_get_first_sub_dir_dfs(const char* path, char* name);
int32_t os_dir_get_next_sub_dir_dfs(void* handle, const char* path, char* name);
void* os_dir_get_first_file_dfs(const char* path, const char* suffix, char* name);
int32_t os_dir_get_next_file_dfs(void* handle, const char* path, const char* suffix,
                                 char* name);

ZQ_END_DECLS

#endif
