/*
 * The base of the file layer: the file handle and path conventions shared by
 * local files, raw devices, storage-server files and DFS files, and the kind
 * of a path or handle. Which kind's table of file operations serves a path
 * or handle is chosen here too (file_methods.h).
 */
#ifndef ZIZ_OS_FILE_BASE_H
#define ZIZ_OS_FILE_BASE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* A file handle: -1 invalid, other negatives storage-server files, bit 30
   set DFS files, the rest local descriptors. */
typedef int32_t os_file_handle;

#define OS_FILE_HANDLE_INVALID (-1)
#define OS_FILE_HANDLE_DFS_BIT 0x40000000

/* Answers of os_file_type_via_path and os_file_type_via_id. */
enum {
    OS_FILE_TYPE_INVALID = 0,
    OS_FILE_TYPE_ASM = 1,
    OS_FILE_TYPE_RAW = 2,
    OS_FILE_TYPE_NORMAL = 3,
    OS_FILE_TYPE_DFS = 4
};
typedef int32_t os_file_type;

/* Character devices of this major number with a non-zero minor are raw. */
#define OS_RAW_CHAR_DEV_MAJOR 162

/* Names handed back by directory listings: at most 256 characters. */
#define OS_DIR_NAME_SIZE 257

/* Reads a field of a back-end record (host byte order, any alignment). */
static inline uint16_t os_rec_u16(const void* rec, size_t off)
{
    uint16_t v;
    memcpy(&v, (const char*)rec + off, sizeof v);
    return v;
}
static inline uint32_t os_rec_u32(const void* rec, size_t off)
{
    uint32_t v;
    memcpy(&v, (const char*)rec + off, sizeof v);
    return v;
}
static inline uint64_t os_rec_u64(const void* rec, size_t off)
{
    uint64_t v;
    memcpy(&v, (const char*)rec + off, sizeof v);
    return v;
}
static inline int8_t os_rec_i8(const void* rec, size_t off)
{
    return (int8_t)((const unsigned char*)rec)[off];
}

int32_t os_file_path_is_asm(const char* path);
int32_t os_file_path_is_dfs(const char* path);
os_file_type os_file_type_via_path(const char* path);
os_file_type os_file_type_via_id(os_file_handle handle);
/* The raw-device rule applied to a status already read: a block device, or a
   character device of the raw major with a non-zero minor. */
os_file_type os_file_type_of_stat(const struct stat* st);

/* Handle kinds in the order of the handle's definition: -1 first, then other
   negatives, then bit 30, then local. */
static inline int32_t os_handle_is_invalid(os_file_handle h) { return h == OS_FILE_HANDLE_INVALID; }
static inline int32_t os_handle_is_asm(os_file_handle h) { return h < 0 && h != OS_FILE_HANDLE_INVALID; }
static inline int32_t os_handle_is_dfs(os_file_handle h) { return h >= OS_FILE_HANDLE_DFS_BIT; }
static inline int32_t os_handle_is_local(os_file_handle h) { return h >= 0 && h < OS_FILE_HANDLE_DFS_BIT; }

ZQ_END_DECLS

#endif
