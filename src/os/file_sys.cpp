/*
 * The real system calls behind the file layer's replaceable call table.  Thin
 * adapters give variadic and differently typed calls one fixed signature.
 */
#include "os/file_sys.h"

#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Fills a table with pointers to the libc calls, some through adapters, and defines the writable
// table that callers use. Results and errno pass through unchanged, so open_retry can still test
// errno for EINTR after a call.
int sys_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int sys_openat(int dir_fd, const char* path, int flags, mode_t mode)
{
    return ::openat(dir_fd, path, flags, mode);
}
int sys_ioctl(int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }
int sys_fcntl_lock(int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); }
int sys_stat(const char* path, struct stat* st) { return ::stat(path, st); }
int sys_lstat(const char* path, struct stat* st) { return ::lstat(path, st); }
int sys_fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int sys_fstatat(int dir_fd, const char* path, struct stat* st, int flags)
{
    return ::fstatat(dir_fd, path, st, flags);
}
int sys_statvfs(const char* path, struct statvfs* st) { return ::statvfs(path, st); }
int sys_fstatfs(int fd, struct statfs* st) { return ::fstatfs(fd, st); }

}  // namespace

extern "C" {

// Entries match the table's fields by position. stat and lstat, or fsync and fdatasync, have the
// same type, so swapping them would still compile.
const ziz_file_sys_table ziz_file_sys_real = {
    sys_open,      sys_openat,    ::close,     ::pread,        ::pwrite,         ::read,
    ::write,       ::lseek,       ::fsync,     ::fdatasync,    ::ftruncate,      ::posix_fallocate,
    sys_fstat,     sys_stat,      sys_lstat,   sys_fstatat,    ::unlink,         ::unlinkat,
    ::rename,      ::mkdir,       ::rmdir,     sys_ioctl,      sys_fcntl_lock,   sys_statvfs,
    sys_fstatfs,   ::access,      ::opendir,   ::fdopendir,    ::readdir,        ::closedir,
};

// file_sys.h makes ziz_file_sys a macro for ziz_sys, so this defines ziz_sys, a changeable copy
// beside the constant ziz_file_sys_real.
ziz_file_sys_table ziz_file_sys = ziz_file_sys_real;

}
