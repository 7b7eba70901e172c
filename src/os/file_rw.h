/* Moving bytes in and out of files of every back-end: positional reads and
   writes with their retry and direct-I/O alignment rules, the halting page
   I/O under the asynchronous I/O threads, sequential reads and writes,
   flushing and sizing, and growing, clearing and truncating files. The
   storage server's halting page I/O, os_asm_io_low, is in file_asm.h. */
#ifndef ZIZ_OS_FILE_RW_H
#define ZIZ_OS_FILE_RW_H

#include <stdint.h>

#include "os/file_base.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Local failures are retried this many times, this many ms apart. */
#define OS_FILE_RETRY_COUNT 100
#define OS_FILE_RETRY_SLEEP_MS 3
/* Buffer, offset and length granule of direct I/O. */
#define OS_FILE_DIRECT_ALIGN 512
/* The u32 of a raw device's header page that holds its size in pages. */
#define OS_FILE_RAW_SIZE_OFFSET 140
/* Notices of host hook slot 28 before a failed page read or write stops
   the process. */
#define OS_IO_NOTICE_READ_FAIL 242
#define OS_IO_NOTICE_WRITE_FAIL 243
/* Kinds of os_file_extend_normal: writes through os_file_write_by_offset;
   storage-server chunks kept within one allocation unit. */
#define OS_FILE_EXTEND_KIND_BY_OFFSET 4
#define OS_FILE_EXTEND_KIND_ASM_UNIT 8
/* Answer of the no-halt writes when the back-end has no connection. */
#define OS_FILE_NO_CONN_CODE (-1)

/* Positional primitives on local descriptors. The reads answer the bytes
   read (short at end of file) or the negative result of a failing call;
   the writes answer the length, or the failing call's result. */
int64_t os_pread_low(int32_t fd, void* buffer, uint64_t size, uint64_t offset);
int64_t os_pread(int32_t fd, void* buffer, uint64_t size, uint64_t offset);
int64_t os_pread_err(int32_t fd, void* buffer, uint64_t size, uint64_t offset);
int64_t os_pwrite_low(int32_t fd, const void* buffer, uint64_t length, uint64_t offset,
                      int32_t normal_flag);
int64_t os_pwrite(int32_t fd, const void* buffer, uint64_t length, uint64_t offset,
                  int32_t normal_flag);

/* Halting page I/O: flags bit 0 is a read, else a write; every failure
   stops the process. Answer 1. */
int32_t os_io_low(void* context, os_file_handle handle, uint64_t offset, void* buffer,
                  uint32_t length, uint32_t flags, uint8_t option);
int32_t os_io_low_real(void* context, os_file_handle handle, uint64_t offset, void* buffer,
                       uint32_t length, uint32_t flags, uint8_t option);

/* Positional reads on any back-end; 1 when the whole length was read. */
int32_t os_file_read_by_offset_low(void* context, os_file_handle handle, uint64_t offset,
                                   void* buffer, uint32_t length);
int32_t os_file_read_by_offset_real(int32_t fd, uint64_t offset, void* buffer, uint32_t length);
int32_t os_file_read_by_offset(os_file_handle handle, uint64_t offset, void* buffer,
                               uint32_t length);
int32_t os_file_bulk_read_by_offset(os_file_handle handle, uint64_t offset, void* buffer,
                                    uint32_t length);
int32_t os_file_nth_copy_read_by_offset(void* context, os_file_handle handle, uint8_t copy_no,
                                        uint64_t offset, void* buffer, uint32_t length);
/* Local files: 1 with the bytes read (possibly short) in *read_length. */
int32_t os_file_read_by_offset_normal_ex(os_file_handle handle, uint64_t offset, void* buffer,
                                         uint32_t length, int64_t* read_length);
int32_t os_file_read_by_offset_normal(os_file_handle handle, uint64_t offset, void* buffer,
                                      uint32_t length);
/* A page read for HFS: DFS files through their own slot, with
   OS_HFS_NO_REGION for a missing region and OS_FILE_CODE_NO_SLOT without the
   slot (file_dfs.h); other files 0, or OS_FILE_COPY_CODE_READ on failure. */
int32_t os_hfs_file_read(os_file_handle handle, uint64_t offset, void* buffer, uint32_t length);

/* Positional writes on any back-end; 1 when the whole length was written. */
int32_t os_file_write_by_offset_low(void* context, os_file_handle handle, uint64_t offset,
                                    const void* buffer, uint32_t length, int32_t log_flag);
int32_t os_file_write_by_offset(os_file_handle handle, uint64_t offset, const void* buffer,
                                uint32_t length);
/* Never stop the process: 0 on success, else an errno value (EIO for a
   short write), a back-end code or OS_FILE_NO_CONN_CODE. */
int32_t os_file_write_by_offset_low_no_halt(os_file_handle handle, uint64_t offset,
                                            const void* buffer, uint32_t length,
                                            int32_t log_flag, uint32_t dfs_flag);
int32_t os_file_write_by_offset_no_halt(os_file_handle handle, uint64_t offset,
                                        const void* buffer, uint32_t length, uint32_t dfs_flag);
int32_t os_file_write_by_offset_normal(os_file_handle handle, uint64_t offset,
                                       const void* buffer, uint32_t length);

/* Sequential reads and writes on local descriptors. */
int32_t os_file_read_normal(int32_t fd, void* buffer, uint32_t size, int32_t* length);
int32_t os_file_write_normal(int32_t fd, const void* buffer, uint32_t length, int32_t* written);

int32_t os_file_flush(os_file_handle handle);
/* Bytes in the file; 0 when they cannot be told. */
uint64_t os_file_size_in_bytes_low(os_file_handle handle, uint32_t page_size);
uint64_t os_file_size_in_bytes(os_file_handle handle);

/* Growing: the file is to reach offset + length bytes. */
int32_t os_file_zq_fallocate(int32_t fd, uint64_t offset, uint64_t length, int32_t* err_no);
int32_t os_file_is_s3fs(int32_t fd);
int32_t os_file_extend_fast(void* context, os_file_handle handle, uint64_t offset,
                            uint64_t length);
/* The three further values are accepted and not used. */
int32_t os_file_extend(void* context, os_file_handle handle, uint64_t offset, uint64_t length,
                       uint32_t value1, uint32_t value2, uint32_t value3);
int32_t os_file_extend_fast_ex(int32_t fd, uint64_t offset, uint64_t length);
/* Writes the whole range with the fill byte 0xFA. */
int32_t os_file_extend_normal(void* context, os_file_handle handle, uint64_t offset,
                              uint64_t length, uint32_t kind);

/* Overwrites [from, to) with zeros. */
int32_t os_file_clear(os_file_handle handle, uint64_t from, uint64_t to, int32_t normal_flag);
/* source_file and line name the caller. */
int32_t os_file_trunc(const char* source_file, os_file_handle handle, uint64_t length,
                      int32_t line);
int32_t os_file_trunc_normal(os_file_handle handle, uint64_t length);

ZQ_END_DECLS

#endif
