/*
 * Small steps that every module of the file layer takes the same way: perror's
 * form through the console switch, an open that survives signals, a close of a
 * descriptor being given up that keeps the caller's errno, and the aligned
 * blocks of direct I/O.
 */
#ifndef ZIZ_OS_FILE_UTIL_H
#define ZIZ_OS_FILE_UTIL_H

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/statvfs.h>

#include "base/console.h"
#include "base/sys_calls.h"
#include "os/os_memory.h"

namespace ziz::file {

inline void print_error(const char* text, int error)
{
    aq_fprintf_inner(stderr, "%s: %s\n", text, strerror(error));
}

inline int open_retry(const char* path, int flags, mode_t mode)
{
    int fd;
    do {
        fd = ziz_sys.open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

inline void drop(int fd)
{
    int saved = errno;
    ziz_sys.close(fd);
    errno = saved;
}

/* The mode of an open descriptor; false when it cannot be read. */
inline bool fstat_mode(int fd, mode_t* mode)
{
    struct stat st;
    if (ziz_sys.fstat(fd, &st) != 0)
        return false;
    *mode = st.st_mode;
    return true;
}

/* The address as the logged "0x%x" fields show it. */
inline unsigned addr32(const void* p)
{
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
}

/* Block size of a statvfs answer: the fragment size is the unit of the
   block counts, with the block size for file systems that leave it 0. */
inline uint64_t statvfs_unit(const struct statvfs& st)
{
    return st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
}

/* Event-log message of a failed operation on a source and a destination
   path. */
constexpr int32_t kMsgFailed = 58;

/* Bit 0 of the page I/O flags: a read, else a write. */
constexpr uint32_t kIoFlagRead = 0x1;

/* Zeros for the tails that extensions write, aligned for direct I/O. */
constexpr uint64_t kZeroTailSize = 8192;
alignas(4096) inline constexpr unsigned char kZeroTail[kZeroTailSize] = {};

/* An os_malloc block with a start rounded up to a multiple of align,
   released on every return path; never empty, even for length 0. */
class AlignedBlock {
public:
    explicit AlignedBlock(uint64_t length, uint64_t align = 1) : raw_(os_malloc(length + align))
    {
        if (raw_ != nullptr) {
            uintptr_t p = reinterpret_cast<uintptr_t>(raw_);
            data_ = reinterpret_cast<unsigned char*>((p + align - 1) / align * align);
        }
    }
    ~AlignedBlock()
    {
        if (raw_ != nullptr)
            os_free(raw_);
    }
    AlignedBlock(const AlignedBlock&) = delete;
    AlignedBlock& operator=(const AlignedBlock&) = delete;

    unsigned char* data() const { return data_; }

private:
    void* raw_;
    unsigned char* data_ = nullptr;
};

}  // namespace ziz::file

#endif
