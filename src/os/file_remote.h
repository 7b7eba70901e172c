/*
 * Entries of the table of file operations that the storage server and the
 * DFS fill alike: neither has descriptors, byte-range locks or access rights
 * of its own, and their three opens differ only in the caller's name and
 * whether a failure is logged.
 */
#ifndef ZIZ_OS_FILE_REMOTE_H
#define ZIZ_OS_FILE_REMOTE_H

#include <stdint.h>

#include "os/file_methods.h"
#include "os/file_open.h"

namespace ziz::file::remote {

/* Open(path, caller, log) is the kind's one open. */
template <os_file_handle (*Open)(const char*, const char*, bool)>
os_file_handle open_low(const char* path, uint32_t, int32_t, const char* caller)
{
    return Open(path, caller, true);
}

template <os_file_handle (*Open)(const char*, const char*, bool)>
os_file_handle open_read(const char* path, int32_t log, const char* caller)
{
    return Open(path, caller, log != 0);
}

template <os_file_handle (*Open)(const char*, const char*, bool)>
os_file_handle open_normal(const char* path, const char* caller)
{
    return Open(path, caller, true);
}

/* A name is taken by a directory or a file of the kind. */
template <int32_t (*DirExists)(const char*), int32_t (*Exists)(const char*)>
int32_t name_taken(const char* path)
{
    return DirExists(path) != 0 || Exists(path) != 0;
}

inline int32_t close_real(os_file_handle) { return 0; }

inline int32_t close_normal(os_file_handle handle, int32_t, const char*)
{
    return os_file_close(handle);
}

inline int32_t lock(os_file_handle, uint64_t, int32_t, const os_file_lock_req*) { return 1; }

inline int32_t is_valid(const char*) { return 1; }

inline int32_t read_sequential(int32_t, void*, uint32_t, int32_t* length)
{
    *length = 0;
    return 0;
}

inline int32_t write_sequential(int32_t, const void*, uint32_t, int32_t* written)
{
    *written = 0;
    return 0;
}

inline int32_t dir_accessible(const char*, uint32_t) { return 1; }

inline int32_t dir_check_overflow(const char*, int64_t) { return 0; }

}  // namespace ziz::file::remote

#endif
