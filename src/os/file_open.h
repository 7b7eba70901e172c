/* Giving out file handles and taking them back: opening existing files at
   several strictness levels, creating empty or sized files (local, raw
   device, storage server or DFS), closing with or without a flush, byte-range
   locks, deleting, and the existence and validity tests. Each operation
   dispatches by path or handle to the operating system or a back-end.
   The judged opens of folders and files that only this user or root can
   have put in place (certificates, keys) come with it, from base. */
#ifndef ZIZ_OS_FILE_OPEN_H
#define ZIZ_OS_FILE_OPEN_H

#include <stdint.h>
#include <sys/types.h>

#include "base/file_trust.h"
#include "base/ini_para_no.h"
#include "os/file_base.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Open option bit that forces direct I/O. */
#define OS_FILE_OPT_DIRECT 0x10
/* Mode of every file the layer creates. */
#define OS_FILE_CREATE_MODE 0664
/* Server parameter (host hook slot 6) that asks storage-server creations
   and extensions to initialise their space. */
#define OS_FILE_PARA_ASM_INIT INI_PARA_ZSC_FILE_INIT_ASYNC
/* Codes of os_file_open_exclusive: the file would not open, or not lock. */
#define OS_FILE_EXCL_OPEN_FAILED (-4546)
#define OS_FILE_EXCL_LOCK_FAILED (-6402)

/* Opening; every variant answers a handle or -1. source_file and line name
   the caller. */
os_file_handle os_file_open_low(const char* path, uint32_t option_bits, uint32_t unused,
                                int32_t read_only, const char* source_file, int32_t line);
os_file_handle os_file_open_low_real(const char* path, uint32_t option_bits, uint32_t unused,
                                     int32_t read_only, const char* source_file, int32_t line);
/* Read-write, else read-only. */
os_file_handle os_file_open_real(const char* path, uint32_t option_bits, uint32_t unused,
                                 const char* source_file, int32_t line);
os_file_handle os_file_open_readonly_real(const char* path, uint32_t option_bits,
                                          const char* source_file, int32_t line);
/* Regular local files only, without direct I/O; log_flag 0 keeps failures
   out of the log. */
os_file_handle os_file_open_normal_rw(const char* path, int32_t log_flag);
os_file_handle os_file_open_normal_rd(const char* path, int32_t log_flag);
os_file_handle os_file_open_normal_ex(const char* path);
os_file_handle os_file_open_normal_ex_noerr(const char* path);
os_file_handle os_file_open_normal_noerr(const char* path);
/* Never answers descriptor 0, 1 or 2. */
os_file_handle os_file_open_normal(const char* path);
/* Opens and write-locks [offset, offset + length), waiting for the lock;
   *code is 0, OS_FILE_EXCL_OPEN_FAILED or OS_FILE_EXCL_LOCK_FAILED. */
os_file_handle os_file_open_exclusive(const char* path, uint32_t offset, int32_t length,
                                      int32_t* code);
int32_t os_file_close_exclusive(os_file_handle handle, uint32_t offset, int32_t length);

/* Creating: a new empty file, exclusively; never descriptor 0, 1 or 2. */
os_file_handle os_file_create_normal_with_copy(const char* path, uint16_t dfs_copies,
                                               uint8_t asm_copies, uint16_t placement);
os_file_handle os_file_create_normal(const char* path);
/* A new file of size bytes. dfs_copies 0 takes the default of the
   settings; no_direct other than 0 keeps direct I/O off. */
os_file_handle os_file_create_with_copy(void* context, const char* path, uint64_t size,
                                        uint32_t option_bits, int32_t init_flag,
                                        uint16_t dfs_copies, uint32_t no_direct,
                                        uint8_t asm_copies, uint16_t placement);
os_file_handle os_file_create_with_init(void* context, const char* path, uint64_t size,
                                        uint32_t option_bits, int32_t init_flag);
os_file_handle os_file_create(void* context, const char* path, uint64_t size,
                              uint32_t option_bits);
/* The variant whose extension takes three further values. */
os_file_handle os_file_create_with_copy_ex(void* context, const char* path, uint64_t size,
                                           uint32_t value1, uint32_t value2, uint32_t value3,
                                           uint16_t dfs_copies, uint32_t region_mode,
                                           uint16_t placement, uint8_t asm_copies);
os_file_handle os_file_create_ex(void* context, const char* path, uint64_t size,
                                 uint32_t value1, uint32_t value2, uint32_t value3,
                                 uint16_t placement, uint8_t asm_copies);
os_file_handle os_file_create_ex1(void* context, const char* path, uint64_t size,
                                  uint32_t value1, uint32_t value2, uint32_t value3,
                                  uint16_t dfs_copies, uint32_t region_mode,
                                  uint16_t placement, uint8_t asm_copies);
/* Asks a local storage server to initialise the range; 1 when nothing is
   to be done or it worked. */
int32_t os_file_data_init(os_file_handle handle, uint64_t offset, uint64_t length);
int32_t os_file_data_init_normal(os_file_handle handle, uint64_t offset, uint64_t length);

/* Closing; 1 on success, 0 on failure. */
int32_t os_file_close_low(int32_t fd);
int32_t os_file_close_with_flush_flag(os_file_handle handle, int32_t flush_flag);
int32_t os_file_close(os_file_handle handle);
int32_t os_file_close_real(os_file_handle handle);
int32_t os_file_close_normal(os_file_handle handle);
int32_t os_file_close_normal_ex(os_file_handle handle);

/* Byte-range locks on local descriptors, over [offset, offset + length);
   other handles answer 1 without locking. A failed lock closes the
   descriptor. */
int32_t os_file_lock_file(os_file_handle handle, uint64_t offset, int32_t length);
int32_t os_file_lock_file_share(os_file_handle handle, uint64_t offset, int32_t length);
int32_t os_file_unlock_file(os_file_handle handle, uint64_t offset, int32_t length);
int32_t os_file_unlock_file_share(os_file_handle handle, uint64_t offset, int32_t length);

/* Deleting and testing. */
int32_t os_file_delete(const char* path);
int32_t os_file_is_exist(const char* path);
int32_t os_file_handle_is_exist(int32_t fd);
int32_t os_file_is_valid(const char* path);
int32_t os_file_get_page_size(void);
/* The path itself when it exists, else ZQ_HOME's "bin" folder joined with
   it; out_path holds ZQ_PATH_BUF_LEN bytes and may be path itself. */
int32_t zq_get_valid_file_name(const char* path, char* out_path);

ZQ_END_DECLS

#endif
