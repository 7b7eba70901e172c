/* Crash-safe replacement of a small host file (zq.ini and the other
   configuration files): the new bytes go to a fresh file beside it, reach
   the disk, and take the old name in one rename, so a crash or a full disk
   leaves either the old or the new content whole, never a mix. The new
   file keeps the old one's permission bits and owner, and the names a
   crashed rewrite left beside the file go with the next rewrite. */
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
/* Permission bits a file that holds keys or passwords never gives. */
#define OS_REWRITE_DENY_OTHERS 0007

/* Reads the new file back before it takes the old name: fd is open for
   reading and writing and its length bytes are on disk. 0 lets the rename
   go on; any other answer removes the new file. */
typedef int32_t (*os_rewrite_check_fn)(int fd, size_t length, void* arg);

/* Replaces the content of path with length bytes of data: a new file in
   the same folder (exclusive creation, the old file's permission bits and
   owner, or mode when there is no old file), written whole, fsynced and
   closed with checks, renamed over path, then the folder fsynced. A
   symbolic link at path is followed and its target replaced, the link
   staying as it is. 0 on success; on failure the new file is gone and path
   holds exactly what it held before. A success also removes what crashed
   rewrites of the same file left beside it (os_file_rewrite_cleanup). */
int32_t os_file_rewrite_safe(const char* path, const void* data, size_t length, mode_t mode);
/* The same with a check step between the new file's fsync and its rename;
   OS_REWRITE_CHECK when the check refused it (path untouched). */
int32_t os_file_rewrite_safe_checked(const char* path, const void* data, size_t length,
                                     mode_t mode, os_rewrite_check_fn check, void* arg);
/* The same again; the bits of deny are taken from the new file whatever
   the old one had (OS_REWRITE_DENY_OTHERS for a text that holds a key). */
int32_t os_file_rewrite_safe_ex(const char* path, const void* data, size_t length, mode_t mode,
                                mode_t deny, os_rewrite_check_fn check, void* arg);

/* Copies the regular file source over destination the same crash-safe
   way: destination gets source's permission bits less deny, and its owner
   where the process may give it. A symbolic link at destination is
   replaced by the copy, never written through. 0 or a failure code as
   above. */
int32_t os_file_copy_safe(const char* source, const char* destination, mode_t deny);

/* Removes the new and old names that rewrites of path left beside it when
   their process died before it could (a crash, a kill): those of a process
   that no longer runs, and this process's own that no rewrite of it is
   using. Any other file of the folder stays. The number removed. */
int32_t os_file_rewrite_cleanup(const char* path);

ZQ_END_DECLS

#ifdef __cplusplus
#include <functional>

namespace ziz_os {

/* Fills the new file (open for reading and writing, empty): false with
   errno on failure. */
using RewriteFill = std::function<bool(int fd)>;

/* The one replacement: the new file beside path gets the permission bits
   and owner of like (the old file at path when like is NULL; mode when
   that does not exist either), less deny; fill writes it. With keep_old
   the rename never replaces an existing path (the answer is
   OS_REWRITE_WRITE with errno EEXIST). Without follow a symbolic link at
   path is itself the name replaced. */
int32_t rewrite_file(const char* path, const char* like, mode_t mode, mode_t deny,
                     const RewriteFill& fill, os_rewrite_check_fn check, void* arg,
                     bool keep_old, bool follow = true);

} // namespace ziz_os
#endif

#endif
