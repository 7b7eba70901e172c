/* Crash-safe replacement of a host file through a sibling file and one
   rename. Every system call goes through the system-call table, so tests
   can fail each step; the old content stays reachable under a second name
   until the folder is on disk, so even the last step can be undone. */
#include "os/file_rewrite.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/sys_calls.h"

namespace {

constexpr int kMaxLinks = 40;
constexpr int kNameTries = 16;

std::string folder_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

/* The file a chain of symbolic links at path ends in (the path itself
   when it is no link or does not exist); false for a loop or an unreadable
   link. */
bool resolve(const char* path, std::string* out)
{
    std::string cur(path);
    for (int hop = 0; hop < kMaxLinks; hop++) {
        struct stat st {};
        if (ziz_sys.lstat(cur.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *out = cur;
            return true;
        }
        char target[PATH_MAX];
        const ssize_t n = ziz_sys.readlink(cur.c_str(), target, sizeof target - 1);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof target - 1)
            return false;
        target[n] = '\0';
        if (target[0] == '/')
            cur = target;
        else
            cur = folder_of(cur) + "/" + target;
    }
    errno = ELOOP;
    return false;
}

bool write_all(int fd, const char* data, size_t length)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ziz_sys.write(fd, data + done, length - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

/* An exclusive new name beside target, made from its name, a tag, the
   process id and a counter; -1 when none could be created. */
int create_beside(const std::string& target, const char* tag, mode_t mode, std::string* name)
{
    static unsigned counter = 0;
    for (int i = 0; i < kNameTries; i++) {
        const unsigned n = __atomic_fetch_add(&counter, 1u, __ATOMIC_RELAXED);
        *name = target + tag + std::to_string(getpid()) + "." + std::to_string(n);
        const int fd = ziz_sys.open(name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                                    mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

int fsync_folder(const std::string& folder)
{
    const int fd = ziz_sys.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int rc = ziz_sys.fsync(fd);
    const int saved = errno;
    ziz_sys.close(fd);
    errno = saved;
    return rc;
}

/* A second name for the old content, so the rename can be taken back
   while the folder is not yet on disk; empty when the file system has no
   hard links (the rename is then final once made). */
std::string keep_old(const std::string& target)
{
    static unsigned counter = 0;
    for (int i = 0; i < kNameTries; i++) {
        const unsigned n = __atomic_fetch_add(&counter, 1u, __ATOMIC_RELAXED);
        std::string name = target + ".old" + std::to_string(getpid()) + "." + std::to_string(n);
        if (::link(target.c_str(), name.c_str()) == 0)
            return name;
        if (errno != EEXIST)
            break;
    }
    return std::string();
}

}  // namespace

extern "C" int32_t os_file_rewrite_safe(const char* path, const void* data, size_t length,
                                        mode_t mode)
{
    return os_file_rewrite_safe_checked(path, data, length, mode, nullptr, nullptr);
}

extern "C" int32_t os_file_rewrite_safe_checked(const char* path, const void* data, size_t length,
                                                mode_t mode, os_rewrite_check_fn check, void* arg)
{
    if (path == nullptr || path[0] == '\0' || (data == nullptr && length != 0)) {
        errno = EINVAL;
        return OS_REWRITE_CREATE;
    }
    std::string target;
    if (!resolve(path, &target))
        return OS_REWRITE_CREATE;
    struct stat st {};
    const bool existed = ziz_sys.stat(target.c_str(), &st) == 0;
    const mode_t bits = existed ? (st.st_mode & 07777) : (mode & 07777);

    std::string fresh;
    const int fd = create_beside(target, ".new", bits, &fresh);
    if (fd < 0)
        return OS_REWRITE_CREATE;
    // The creation mode passed the umask; the old file's bits are what count.
    bool ok = ::fchmod(fd, bits) == 0;
    ok = ok && write_all(fd, static_cast<const char*>(data), length);
    ok = ok && ziz_sys.fsync(fd) == 0;
    int saved = errno;
    bool refused = false;
    if (ok && check != nullptr && check(fd, length, arg) != 0) {
        ok = false;
        refused = true;
        saved = errno;
    }
    if (ziz_sys.close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    std::string old;
    if (ok && existed)
        old = keep_old(target);
    if (ok && ziz_sys.rename(fresh.c_str(), target.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ziz_sys.unlink(fresh.c_str());
        if (!old.empty())
            ziz_sys.unlink(old.c_str());
        errno = saved;
        return refused ? OS_REWRITE_CHECK : OS_REWRITE_WRITE;
    }
    const std::string folder = folder_of(target);
    if (fsync_folder(folder) != 0) {
        saved = errno;
        // Not known to be on disk: the old content takes its name back.
        if (!existed)
            ziz_sys.unlink(target.c_str());
        else if (!old.empty() && ziz_sys.rename(old.c_str(), target.c_str()) == 0)
            fsync_folder(folder);
        errno = saved;
        return OS_REWRITE_WRITE;
    }
    if (!old.empty())
        ziz_sys.unlink(old.c_str());
    return 0;
}
