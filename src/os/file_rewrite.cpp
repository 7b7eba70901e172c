/* Crash-safe replacement of a host file through a sibling file and one
   rename. Every system call of the data path goes through the system-call
   table, so tests can fail each step; the old content stays reachable under
   a second name until the folder is on disk, so even the last step can be
   undone. The sibling names carry the process id: a later rewrite can tell
   the names of a dead process from those of a rewrite still running. */
#include "os/file_rewrite.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <utility>

#include "base/sys_calls.h"

namespace {

constexpr int kMaxLinks = 40;
constexpr int kNameTries = 16;
constexpr const char kNewTag[] = ".new";
constexpr const char kOldTag[] = ".old";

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
bool resolve_links(const char* path, std::string* out)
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

/* The sibling names this process's rewrites are using: the clean-up of a
   file never takes them from under a rewrite still running. */
pthread_mutex_t busy_lock = PTHREAD_MUTEX_INITIALIZER;

std::set<std::string>& busy_names()
{
    static auto* names = new std::set<std::string>();
    return *names;
}

class BusyName {
public:
    explicit BusyName(std::string name) : name_(std::move(name))
    {
        pthread_mutex_lock(&busy_lock);
        busy_names().insert(name_);
        pthread_mutex_unlock(&busy_lock);
    }
    ~BusyName()
    {
        pthread_mutex_lock(&busy_lock);
        busy_names().erase(name_);
        pthread_mutex_unlock(&busy_lock);
    }
    BusyName(const BusyName&) = delete;
    BusyName& operator=(const BusyName&) = delete;
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

bool is_busy(const std::string& name)
{
    pthread_mutex_lock(&busy_lock);
    const bool busy = busy_names().count(name) != 0;
    pthread_mutex_unlock(&busy_lock);
    return busy;
}

std::string sibling_name(const std::string& target, const char* tag)
{
    static unsigned counter = 0;
    const unsigned n = __atomic_fetch_add(&counter, 1u, __ATOMIC_RELAXED);
    return target + tag + std::to_string(getpid()) + "." + std::to_string(n);
}

/* An exclusive new name beside target; -1 when none could be created. */
int create_beside(const std::string& target, mode_t mode, std::unique_ptr<BusyName>* held)
{
    for (int i = 0; i < kNameTries; i++) {
        auto name = std::make_unique<BusyName>(sibling_name(target, kNewTag));
        const int fd = ziz_sys.open(name->name().c_str(),
                                    O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0) {
            *held = std::move(name);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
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
   while the folder is not yet on disk; none when the file system has no
   hard links (the rename is then final once made). */
std::unique_ptr<BusyName> keep_old(const std::string& target)
{
    for (int i = 0; i < kNameTries; i++) {
        auto name = std::make_unique<BusyName>(sibling_name(target, kOldTag));
        if (::link(target.c_str(), name->name().c_str()) == 0)
            return name;
        if (errno != EEXIST)
            break;
    }
    return nullptr;
}

/* The process id a sibling name of target carries ("<target>.new<pid>.<n>"
   or ".old"), or 0 for any other name. */
pid_t sibling_pid(const std::string& rest)
{
    if (rest.compare(0, 4, kNewTag) != 0 && rest.compare(0, 4, kOldTag) != 0)
        return 0;
    size_t i = 4;
    uint64_t pid = 0;
    const size_t digits_from = i;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && pid < (1ull << 31))
        pid = pid * 10 + static_cast<uint64_t>(rest[i++] - '0');
    if (i == digits_from || i >= rest.size() || rest[i] != '.' || pid == 0 || pid >= (1ull << 31))
        return 0;
    const size_t count_from = ++i;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9')
        i++;
    return i == count_from || i != rest.size() ? 0 : static_cast<pid_t>(pid);
}

bool process_runs(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

int32_t cleanup_target(const std::string& target)
{
    const std::string folder = folder_of(target);
    const size_t slash = target.rfind('/');
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty())
        return 0;
    DIR* d = ziz_sys.opendir(folder.c_str());
    if (d == nullptr)
        return 0;
    int32_t removed = 0;
    const pid_t self = getpid();
    while (const dirent* e = ziz_sys.readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() <= base.size() || name.compare(0, base.size(), base) != 0)
            continue;
        const pid_t pid = sibling_pid(name.substr(base.size()));
        if (pid == 0)
            continue;
        // The same string the rewrite made the name from.
        const std::string full = target + name.substr(base.size());
        if (pid == self ? is_busy(full) : process_runs(pid))
            continue;
        struct stat st {};
        if (ziz_sys.lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (ziz_sys.unlink(full.c_str()) == 0)
            removed++;
    }
    ziz_sys.closedir(d);
    return removed;
}

struct Attrs {
    mode_t bits;
    bool has_owner;
    uid_t uid;
    gid_t gid;
};

/* The owner where the process may give it (root, or its own groups), then
   the bits: a change of owner may clear set-id bits. */
bool apply_attrs(int fd, const Attrs& a)
{
    if (a.has_owner) {
        struct stat st {};
        if (ziz_sys.fstat(fd, &st) == 0 && (st.st_uid != a.uid || st.st_gid != a.gid)
            && ::fchown(fd, a.uid, a.gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), a.gid) != 0) {
            // Not ours to give: the file stays the process's own.
        }
    }
    return ::fchmod(fd, a.bits) == 0;
}

} // namespace

namespace ziz_os {

int32_t rewrite_file(const char* path, const char* like, mode_t mode, mode_t deny,
                     const RewriteFill& fill, os_rewrite_check_fn check, void* arg, bool no_replace,
                     bool follow)
{
    if (path == nullptr || path[0] == '\0') {
        errno = EINVAL;
        return OS_REWRITE_CREATE;
    }
    std::string target(follow ? "" : path);
    if (follow && !resolve_links(path, &target))
        return OS_REWRITE_CREATE;
    struct stat st {};
    // Unfollowed, a link is the name that exists (and is kept for undoing).
    const bool existed = (follow ? ziz_sys.stat(target.c_str(), &st)
                                 : ziz_sys.lstat(target.c_str(), &st)) == 0;
    struct stat model {};
    Attrs attrs{static_cast<mode_t>(mode & 07777), false, 0, 0};
    if (like != nullptr ? ziz_sys.stat(like, &model) == 0 : existed) {
        const struct stat& m = like != nullptr ? model : st;
        attrs = Attrs{static_cast<mode_t>(m.st_mode & 07777), true, m.st_uid, m.st_gid};
    }
    attrs.bits &= static_cast<mode_t>(~deny & 07777);

    std::unique_ptr<BusyName> fresh;
    // Created without the bits that are to go: the content never shows more.
    const int fd = create_beside(target, attrs.bits & 0700, &fresh);
    if (fd < 0)
        return OS_REWRITE_CREATE;
    bool ok = apply_attrs(fd, attrs);
    ok = ok && fill(fd);
    ok = ok && ziz_sys.fsync(fd) == 0;
    int saved = errno;
    bool refused = false;
    if (ok && check != nullptr) {
        struct stat now {};
        const size_t length = ziz_sys.fstat(fd, &now) == 0 ? static_cast<size_t>(now.st_size) : 0;
        if (check(fd, length, arg) != 0) {
            ok = false;
            refused = true;
            saved = errno;
        }
    }
    if (ziz_sys.close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    std::unique_ptr<BusyName> old;
    if (ok && existed && !no_replace)
        old = keep_old(target);
    if (ok && no_replace) {
        // A name that came meanwhile is kept: the copy fails instead.
        if (::link(fresh->name().c_str(), target.c_str()) != 0) {
            ok = false;
            saved = errno;
        }
    } else if (ok && ziz_sys.rename(fresh->name().c_str(), target.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok || no_replace)
        ziz_sys.unlink(fresh->name().c_str());
    if (!ok) {
        if (old != nullptr)
            ziz_sys.unlink(old->name().c_str());
        errno = saved;
        return refused ? OS_REWRITE_CHECK : OS_REWRITE_WRITE;
    }
    const std::string folder = folder_of(target);
    if (fsync_folder(folder) != 0) {
        saved = errno;
        // Not known to be on disk: the old content takes its name back.
        if (!existed)
            ziz_sys.unlink(target.c_str());
        else if (old != nullptr && ziz_sys.rename(old->name().c_str(), target.c_str()) == 0)
            fsync_folder(folder);
        errno = saved;
        return OS_REWRITE_WRITE;
    }
    if (old != nullptr)
        ziz_sys.unlink(old->name().c_str());
    fresh.reset();
    old.reset();
    cleanup_target(target);
    return 0;
}

} // namespace ziz_os

extern "C" int32_t os_file_rewrite_safe(const char* path, const void* data, size_t length,
                                        mode_t mode)
{
    return os_file_rewrite_safe_ex(path, data, length, mode, 0, nullptr, nullptr);
}

extern "C" int32_t os_file_rewrite_safe_checked(const char* path, const void* data, size_t length,
                                                mode_t mode, os_rewrite_check_fn check, void* arg)
{
    return os_file_rewrite_safe_ex(path, data, length, mode, 0, check, arg);
}

extern "C" int32_t os_file_rewrite_safe_ex(const char* path, const void* data, size_t length,
                                           mode_t mode, mode_t deny, os_rewrite_check_fn check,
                                           void* arg)
{
    if (data == nullptr && length != 0) {
        errno = EINVAL;
        return OS_REWRITE_CREATE;
    }
    const char* bytes = static_cast<const char*>(data);
    return ziz_os::rewrite_file(path, nullptr, mode, deny,
                                [bytes, length](int fd) { return write_all(fd, bytes, length); },
                                check, arg, false);
}

extern "C" int32_t os_file_copy_safe(const char* source, const char* destination, mode_t deny)
{
    if (source == nullptr) {
        errno = EINVAL;
        return OS_REWRITE_CREATE;
    }
    const int src = ziz_sys.open(source, O_RDONLY | O_CLOEXEC, 0);
    if (src < 0)
        return OS_REWRITE_CREATE;
    struct stat st {};
    if (ziz_sys.fstat(src, &st) != 0 || !S_ISREG(st.st_mode)) {
        ziz_sys.close(src);
        errno = EINVAL;
        return OS_REWRITE_CREATE;
    }
    const int32_t rc = ziz_os::rewrite_file(destination, source, 0600, deny, [src](int fd) {
        char block[8192];
        for (;;) {
            const ssize_t n = ziz_sys.read(src, block, sizeof block);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0)
                return true;
            if (!write_all(fd, block, static_cast<size_t>(n)))
                return false;
        }
    }, nullptr, nullptr, false, false);
    const int saved = errno;
    ziz_sys.close(src);
    errno = saved;
    return rc;
}

extern "C" int32_t os_file_rewrite_cleanup(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return 0;
    std::string target;
    if (!resolve_links(path, &target))
        return 0;
    return cleanup_target(target);
}
