/* Opening and judging the files and folders that only this user or root
   may have put in place. Every judgement is made on an open descriptor,
   and the caller goes on with that descriptor. */
#include "base/file_trust.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "base/sys_calls.h"

namespace {

int open_retry(const char* path, int flags)
{
    int fd;
    do {
        fd = ziz_sys.open(path, flags, 0);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int openat_retry(int dir_fd, const char* name, int flags)
{
    int fd;
    do {
        fd = ziz_sys.openat(dir_fd, name, flags, 0);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void drop(int fd)
{
    const int saved = errno;
    ziz_sys.close(fd);
    errno = saved;
}

os_trusted untrusted(os_trust why, int err = 0, uid_t owner = 0)
{
    return os_trusted{-1, why, owner, err};
}

/* An open that failed: which refusal its errno stands for. */
os_trusted refused_open(bool folder)
{
    const int e = errno;
    switch (e) {
    case ENOENT:
        return untrusted(os_trust::missing, e);
    case ELOOP:
        return untrusted(os_trust::link, e);
    case ENOTDIR:
        return untrusted(folder ? os_trust::kind : os_trust::failed, e);
    default:
        return untrusted(os_trust::failed, e);
    }
}

/* The judgement of an open descriptor, which it closes unless trusted. */
os_trusted judge(int fd, bool folder, bool sticky_may_share)
{
    struct stat st {};
    if (ziz_sys.fstat(fd, &st) != 0) {
        const int e = errno;
        drop(fd);
        return untrusted(os_trust::failed, e);
    }
    os_trust why = os_trust::ok;
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        why = os_trust::kind;
    else if (st.st_uid != 0 && st.st_uid != ::geteuid())
        why = os_trust::owner;
    else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
             !(sticky_may_share && (st.st_mode & S_ISVTX) != 0))
        why = os_trust::writable;
    if (why != os_trust::ok) {
        drop(fd);
        return untrusted(why, 0, st.st_uid);
    }
    return os_trusted{fd, why, st.st_uid, 0};
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// Non-blocking: a FIFO in the folder must not hold the open.
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

}  // namespace

os_trusted os_open_trusted_folder(const char* path)
{
    const int fd = open_retry(path, kFolderFlags | O_NOFOLLOW);
    if (fd >= 0)
        return judge(fd, true, false);
    os_trusted refused = refused_open(true);
    // The open answers ENOTDIR for a link as for a file; which one it was
    // only words the refusal.
    struct stat st {};
    if (refused.why == os_trust::kind && ziz_sys.lstat(path, &st) == 0 && S_ISLNK(st.st_mode))
        refused.why = os_trust::link;
    return refused;
}

os_trusted os_check_trusted_holder(int folder_fd)
{
    const int fd = openat_retry(folder_fd, "..", kFolderFlags);
    if (fd < 0)
        return refused_open(true);
    os_trusted holder = judge(fd, true, true);
    if (holder.fd >= 0) {
        ziz_sys.close(holder.fd);
        holder.fd = -1;
    }
    return holder;
}

os_trusted os_open_trusted_file(int folder_fd, const char* name)
{
    const int fd = openat_retry(folder_fd, name, kFileFlags);
    return fd < 0 ? refused_open(false) : judge(fd, false, false);
}

os_trusted os_open_trusted_path(const char* path, os_trust_part* part)
{
    os_trust_part ignored;
    if (part == nullptr)
        part = &ignored;
    *part = os_trust_part::file;
    std::string_view full(path);
    const size_t slash = full.rfind('/');
    if (full.empty() || slash + 1 == full.size()) {
        errno = EISDIR;
        return untrusted(os_trust::kind, EISDIR);
    }
    // As long as the system allows: a library's folder may be longer than
    // the paths of the settings.
    char folder[PATH_MAX];
    const char* name = path;
    if (slash == std::string_view::npos) {
        snprintf(folder, sizeof folder, ".");
    } else {
        const size_t len = slash == 0 ? 1 : slash;
        if (len >= sizeof folder) {
            errno = ENAMETOOLONG;
            return untrusted(os_trust::failed, ENAMETOOLONG);
        }
        memcpy(folder, path, len);
        folder[len] = '\0';
        name = path + slash + 1;
    }
    // The folder may be reached through links: what counts is the folder
    // that was opened, which is judged.
    const int dir_fd = open_retry(folder, kFolderFlags);
    if (dir_fd < 0) {
        *part = os_trust_part::folder;
        return refused_open(true);
    }
    const os_trusted dir = judge(dir_fd, true, true);
    if (dir.why != os_trust::ok) {
        *part = os_trust_part::folder;
        return dir;
    }
    const os_trusted file = os_open_trusted_file(dir.fd, name);
    ziz_sys.close(dir.fd);
    return file;
}

void os_trust_words(const os_trusted& t, bool folder, char* out, size_t size)
{
    switch (t.why) {
    case os_trust::missing:
        snprintf(out, size, "does not exist");
        break;
    case os_trust::link:
        snprintf(out, size, "is a symbolic link");
        break;
    case os_trust::kind:
        snprintf(out, size, "is not a %s", folder ? "folder" : "regular file");
        break;
    case os_trust::owner:
        snprintf(out, size, "is owned by another user (uid %lu)",
                 static_cast<unsigned long>(t.owner));
        break;
    case os_trust::writable:
        snprintf(out, size, "is writable by group or others");
        break;
    default:
        snprintf(out, size, "cannot be opened (%s)", strerror(t.err));
        break;
    }
}

bool os_fd_path(int fd, char* out, size_t size)
{
    const int n = snprintf(out, size, "/proc/self/fd/%d", fd);
    struct stat by_fd {};
    struct stat by_name {};
    return n > 0 && static_cast<size_t>(n) < size && ziz_sys.fstat(fd, &by_fd) == 0 &&
           ziz_sys.stat(out, &by_name) == 0 && by_fd.st_dev == by_name.st_dev &&
           by_fd.st_ino == by_name.st_ino;
}
