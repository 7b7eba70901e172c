/*
 * The system calls of the file layer, reached through one replaceable table so
 * that tests can make any of them fail (EIO, ENOSPC, a short transfer) without
 * touching the process's real C library.  Production code always calls through
 * ziz_file_sys; the table starts out holding the real calls.
 */
#ifndef ZIZ_OS_FILE_SYS_H
#define ZIZ_OS_FILE_SYS_H

#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

typedef struct ziz_file_sys_table {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*openat)(int dir_fd, const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*pread)(int fd, void* buffer, size_t length, off_t offset);
    ssize_t (*pwrite)(int fd, const void* buffer, size_t length, off_t offset);
    ssize_t (*read)(int fd, void* buffer, size_t length);
    ssize_t (*write)(int fd, const void* buffer, size_t length);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*fsync)(int fd);
    int (*fdatasync)(int fd);
    int (*ftruncate)(int fd, off_t length);
    /* Answers 0 or an errno value, as posix_fallocate does. */
    int (*posix_fallocate)(int fd, off_t offset, off_t length);
    int (*fstat)(int fd, struct stat* st);
    int (*stat)(const char* path, struct stat* st);
    int (*lstat)(const char* path, struct stat* st);
    int (*fstatat)(int dir_fd, const char* path, struct stat* st, int flags);
    int (*unlink)(const char* path);
    int (*unlinkat)(int dir_fd, const char* path, int flags);
    int (*rename)(const char* from, const char* to);
    int (*mkdir)(const char* path, mode_t mode);
    int (*rmdir)(const char* path);
    int (*ioctl)(int fd, unsigned long request, void* argument);
    int (*fcntl_lock)(int fd, int command, struct flock* lock);
    int (*statvfs)(const char* path, struct statvfs* st);
    int (*fstatfs)(int fd, struct statfs* st);
    int (*access)(const char* path, int mode);
    DIR* (*opendir)(const char* path);
    DIR* (*fdopendir)(int fd);
    struct dirent* (*readdir)(DIR* dir);
    int (*closedir)(DIR* dir);
} ziz_file_sys_table;

/* The table every file operation calls through. */
extern ziz_file_sys_table ziz_file_sys;

/* The real system calls, for restoring the table after a test. */
extern const ziz_file_sys_table ziz_file_sys_real;

ZQ_END_DECLS

#endif
