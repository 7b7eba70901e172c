/* Shared files on HDFS: libhdfs bound at run time, one process-wide
   connection, and open files known to the host by small integer handles
   registered in the share-file table of the I/O system. The host calls these
   operations directly; the ordinary file API does not route to them.
   The libhdfs types below are written from its documented C interface. */
#ifndef ZIZ_OS_FILE_HDFS_H
#define ZIZ_OS_FILE_HDFS_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "base/ini_para_no.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* libhdfs's own types. */
typedef int32_t tSize;
typedef time_t tTime;
typedef int64_t tOffset;
typedef uint16_t tPort;
typedef enum tObjectKind { kObjectKindFile = 'F', kObjectKindDirectory = 'D' } tObjectKind;
typedef struct hdfs_internal* hdfsFS;
typedef struct hdfsFile_internal* hdfsFile;

/* One directory entry; entries of a listing lie 80 bytes apart. */
typedef struct hdfsFileInfo {
    tObjectKind mKind;
    char* mName;
    tTime mLastMod;
    tOffset mSize;
    short mReplication;
    tOffset mBlockSize;
    char* mOwner;
    char* mGroup;
    short mPermissions;
    tTime mLastAccess;
} hdfsFileInfo;

typedef hdfsFS (*hdfs_connect_fn)(const char* nn, tPort port);
typedef int (*hdfs_disconnect_fn)(hdfsFS fs);
typedef hdfsFile (*hdfs_open_file_fn)(hdfsFS fs, const char* path, int flags, int bufferSize,
                                      short replication, tSize blocksize);
typedef int (*hdfs_close_file_fn)(hdfsFS fs, hdfsFile file);
typedef int (*hdfs_delete_fn)(hdfsFS fs, const char* path, int recursive);
typedef tSize (*hdfs_pread_fn)(hdfsFS fs, hdfsFile file, tOffset position, void* buffer,
                               tSize length);
typedef int (*hdfs_hflush_fn)(hdfsFS fs, hdfsFile file);
typedef tSize (*hdfs_write_fn)(hdfsFS fs, hdfsFile file, const void* buffer, tSize length);
typedef int (*hdfs_copy_fn)(hdfsFS srcFS, const char* src, hdfsFS dstFS, const char* dst);
typedef int (*hdfs_available_fn)(hdfsFS fs, hdfsFile file);
typedef hdfsFileInfo* (*hdfs_list_directory_fn)(hdfsFS fs, const char* path, int* numEntries);
typedef void (*hdfs_free_file_info_fn)(hdfsFileInfo* infos, int numEntries);
typedef int (*hdfs_exists_fn)(hdfsFS fs, const char* path);

/* The bound library: its handle, then the entry points. */
typedef struct os_hdfs_func {
    void* handle;
    hdfs_connect_fn hdfsConnect;
    hdfs_disconnect_fn hdfsDisconnect;
    hdfs_open_file_fn hdfsOpenFile;
    hdfs_close_file_fn hdfsCloseFile;
    hdfs_delete_fn hdfsDelete;
    hdfs_pread_fn hdfsPread;
    hdfs_hflush_fn hdfsHFlush;
    hdfs_write_fn hdfsWrite;
    hdfs_copy_fn hdfsCopy;
    hdfs_available_fn hdfsAvailable;
    hdfs_list_directory_fn hdfsListDirectory;
    hdfs_free_file_info_fn hdfsFreeFileInfo;
    hdfs_exists_fn hdfsExists;
} os_hdfs_func;

extern os_hdfs_func hdfs_func;

/* Characters of a registered path; longer paths are refused. */
#define OS_SHARE_PATH_MAX 260
/* Bytes os_dir_file_info_share writes at most into a name buffer, NUL
   included. */
#define OS_SHARE_NAME_BUF_SIZE (OS_SHARE_PATH_MAX + 1)
/* Host parameter with the stream buffer size in MiB. */
#define OS_SHARE_PARA_BUF_SIZE INI_PARA_HLDR_BUF_SIZE

/* 1 when the library is bound and connected, else 0. */
int32_t os_file_init_share(void);
int32_t os_file_check_init_share(void);
void os_file_destroy_share(void);

/* Handles, or -1. */
int32_t os_file_create_share(const char* path);
int32_t os_file_open_real_share(void* context, const char* path, int32_t unused,
                                const char* file_name, int32_t file_line);

/* Bytes read, or -1. */
int32_t os_file_read_share(void* context, int32_t handle, uint64_t offset, void* buffer,
                           uint32_t length);
/* Bytes readable from a fresh read stream (the file length), or -1. */
int64_t os_file_size_in_bytes_share(void* context, int32_t handle);
/* Bytes written and flushed, or -1. The file is appended to: there is no
   offset. */
int32_t os_file_write_share(int32_t handle, uint64_t unused, const void* data, uint32_t length);

/* 1 on success, 0 on failure. */
int32_t os_file_flush_inner_share(hdfsFile stream);
int32_t os_file_flush_share(int32_t handle);
int32_t os_file_close_normal_share(int32_t handle);
int32_t os_file_close_share(int32_t handle);
int32_t os_dir_delete_share(const char* path);
int32_t os_file_delete_share(const char* path);
int32_t os_file_is_exist_share(const char* path);

/* The entries of a folder (count in *count), or NULL; released with
   os_dir_free_list_share. */
hdfsFileInfo* os_dir_get_list_share(const char* path, int32_t* count);
/* Entry index's name into name (at most OS_SHARE_NAME_BUF_SIZE bytes, NUL
   included) and its kind, 'F' or 'D', into *kind; each when given. */
void os_dir_file_info_share(const hdfsFileInfo* entries, int32_t index, char* name,
                            uint8_t* kind);
void os_dir_free_list_share(hdfsFileInfo* entries, int32_t count);

/* Whole trees between HDFS and the local file system; 1 or 0. */
int32_t os_dir_copy_from_share(const char* source, const char* dest, int32_t flag);
int32_t os_dir_copy_to_share(const char* source, const char* dest, int32_t flag);

ZQ_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(hdfsFileInfo) == 80, "libhdfs lays entries 80 bytes apart");
static_assert(offsetof(hdfsFileInfo, mName) == 8);
#endif

#endif
