/*
 * Small services of the file layer: data-page checksums (CRC-32 or CRC-32C
 * by the page's checksum kind, with big-endian and DFS forms), the two older
 * whole-buffer sums, the test whether a file of a given size still fits on
 * its device, and the total and free bytes of a device.
 */
#ifndef ZIZ_OS_FILE_CHECK_H
#define ZIZ_OS_FILE_CHECK_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Checksum kind of a page; kinds are compared after truncation to 16 bits. */
typedef uint16_t os_file_checksum_type;

#define OS_FILE_CHECKSUM_CRC32 1       /* CRC-32 */
#define OS_FILE_CHECKSUM_SIMPLE 3      /* simple sum, os_file_gen_checksum only */
#define OS_FILE_CHECKSUM_CRC32C_SKIP 255 /* CRC-32C without the checksum field */

/* Byte offset of the 32-bit checksum field of a page; the last
   OS_FILE_PAGE_TAIL_LEN bytes of a page are not covered. */
#define OS_FILE_PAGE_CHECKSUM_OFFSET 24
#define OS_FILE_PAGE_TAIL_LEN 8

uint32_t os_file_gen_page_checksum(const void* page, uint32_t kind, int32_t length);
uint32_t os_file_gen_page_checksum_bEndian(const void* page, uint32_t kind, int32_t length);
uint32_t os_file_gen_page_checksum_new(const void* buffer, uint32_t kind, uint32_t length);
uint32_t os_file_gen_page_checksum_for_dfs(const void* page, uint32_t unused, int32_t length);

uint32_t os_file_gen_checksum(const void* buffer, uint32_t length, uint32_t kind);
uint32_t os_file_calc_checksum_simple(const void* buffer, uint32_t length, int32_t start);
uint32_t os_file_calc_checksum_strict(const void* buffer, uint32_t length);

/* True when a file of size bytes would not fit where path lies. The error
   text, when given, must hold 512 bytes; it and its length are cleared
   first and filled only by the storage server. */
int32_t os_file_check_overflow_with_error(const char* path, uint8_t flag, int64_t size,
                                          char* error_text, int32_t* error_length);
int32_t os_file_check_overflow(const char* path, int32_t unused, int64_t size);
int32_t os_dir_check_overflow(const char* path, int64_t size);

/* Total and free bytes of the device that holds path (the storage server's
   own answer, os_disk_info_asm, is in file_asm.h). */
int32_t os_disk_info(const char* path, uint64_t* total, uint64_t* free_bytes);
int32_t os_disk_info_normal(const char* path, uint64_t* total, uint64_t* free_bytes);

ZQ_END_DECLS

#endif
