/* An in-memory file holding a fuzz input, for readers that take a path:
   the path names the open descriptor, which the scope closes. */
#ifndef ZIZ_TESTS_FUZZ_FUZZ_MEMFD_H
#define ZIZ_TESTS_FUZZ_FUZZ_MEMFD_H

#include <sys/mman.h>
#include <unistd.h>

#include <string>

class FuzzMemFile {
public:
    FuzzMemFile(const char* name, const std::string& bytes) : fd_(memfd_create(name, 0))
    {
        if (fd_ >= 0 && !bytes.empty()
            && write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            close(fd_);
            fd_ = -1;
        }
        if (fd_ >= 0)
            path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~FuzzMemFile()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    FuzzMemFile(const FuzzMemFile&) = delete;
    FuzzMemFile& operator=(const FuzzMemFile&) = delete;
    bool ok() const { return fd_ >= 0; }
    const char* path() const { return path_.c_str(); }

private:
    int fd_;
    std::string path_;
};

#endif
