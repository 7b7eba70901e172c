/*
 * Small steps that every module of the file layer takes the same way: perror's
 * form through the console switch, an open that survives signals, and a close
 * of a descriptor being given up that keeps the caller's errno.
 */
#ifndef ZIZ_OS_FILE_UTIL_H
#define ZIZ_OS_FILE_UTIL_H

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "os/file_sys.h"

namespace ziz::file {

inline void print_error(const char* text, int error)
{
    aq_fprintf_inner(stderr, "%s: %s\n", text, strerror(error));
}

inline int open_retry(const char* path, int flags, mode_t mode)
{
    int fd;
    do {
        fd = ziz_file_sys.open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

inline void drop(int fd)
{
    int saved = errno;
    ziz_file_sys.close(fd);
    errno = saved;
}

}  // namespace ziz::file

#endif
