/* Crash-safe replacement of a small host file (zq.ini and the other
   configuration files): the new bytes go to a fresh file beside it, reach
   the disk, and take the old name in one rename, so a crash or a full disk
   leaves either the old or the new content whole, never a mix. */
#ifndef ZIZ_OS_FILE_REWRITE_H
#define ZIZ_OS_FILE_REWRITE_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Failures: the new file could not be created, or a later step failed
   (write, fsync, close, rename, the folder's fsync). errno tells why. */
#define OS_REWRITE_CREATE (-1)
#define OS_REWRITE_WRITE (-2)
/* The check step of a checked rewrite refused the new file. */
#define OS_REWRITE_CHECK (-3)

/* Reads the new file back before it takes the old name: fd is open for
   reading and writing and its length bytes are on disk. 0 lets the rename
   go on; any other answer removes the new file. */
typedef int32_t (*os_rewrite_check_fn)(int fd, size_t length, void* arg);

/* Replaces the content of path with length bytes of data: a new file in
   the same folder (exclusive creation, the old file's permission bits, or
   mode when there is no old file), written whole, fsynced and closed with
   checks, renamed over path, then the folder fsynced. A symbolic link at
   path is followed and its target replaced, the link staying as it is.
   0 on success; on failure the new file is gone and path holds exactly
   what it held before. */
int32_t os_file_rewrite_safe(const char* path, const void* data, size_t length, mode_t mode);
/* The same with a check step between the new file's fsync and its rename;
   OS_REWRITE_CHECK when the check refused it (path untouched). */
int32_t os_file_rewrite_safe_checked(const char* path, const void* data, size_t length,
                                     mode_t mode, os_rewrite_check_fn check, void* arg);

ZQ_END_DECLS

#endif
