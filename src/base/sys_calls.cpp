/*
 * The system-call table, the root prefix and the temporary folders behind
 * sys_calls.h. The table is constant-initialised with the real calls, thin
 * adapters giving the variadic and overloaded ones a fixed type; a name
 * index reaches each entry by the name of its call.
 */
#include "base/sys_calls.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <pwd.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <string_view>
#include <type_traits>

namespace {

// open is variadic in C, while the table entry has one fixed type, so the mode is passed on every
// call. The kernel looks at it only when the flags ask for a new file.
int sys_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int sys_openat(int dir_fd, const char* path, int flags, mode_t mode)
{
    return ::openat(dir_fd, path, flags, mode);
}
int sys_ioctl(int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }
// fcntl takes a pointer or an int as its third argument depending on the command. The two adapters
// split it by that type, so a caller picks the entry that matches its command.
int sys_fcntl_lock(int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); }
int sys_fcntl_flags(int fd, int command, int flags) { return ::fcntl(fd, command, flags); }
int sys_stat(const char* path, struct stat* st) { return ::stat(path, st); }
int sys_lstat(const char* path, struct stat* st) { return ::lstat(path, st); }
int sys_fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int sys_fstatat(int dir_fd, const char* path, struct stat* st, int flags)
{
    return ::fstatat(dir_fd, path, st, flags);
}
int sys_statvfs(const char* path, struct statvfs* st) { return ::statvfs(path, st); }
int sys_fstatfs(int fd, struct statfs* st) { return ::fstatfs(fd, st); }
int sys_sysinfo(struct sysinfo* info) { return ::sysinfo(info); }
// semctl is split by command, since its fourth argument varies. The semaphore number is fixed at
// 0, so this reads the first semaphore of the set and no other.
int sys_semctl_getval(int id) { return ::semctl(id, 0, GETVAL); }
int sys_semctl_stat(int id, struct semid_ds* ds) { return ::semctl(id, 0, IPC_STAT, ds); }
// IPC_RMID ignores the semaphore number and removes the whole set.
int sys_semctl_rmid(int id) { return ::semctl(id, 0, IPC_RMID); }

}  // namespace

// Every entry: the name of its call and the real call, in the order of the
// table. The defaults and the name index are both made from this list.
#define ZIZ_SYS_CALLS(X) \
    X(open, sys_open) \
    X(openat, sys_openat) \
    X(close, ::close) \
    X(pread, ::pread) \
    X(pwrite, ::pwrite) \
    X(read, ::read) \
    X(write, ::write) \
    X(lseek, ::lseek) \
    X(fsync, ::fsync) \
    X(fdatasync, ::fdatasync) \
    X(ftruncate, ::ftruncate) \
    X(posix_fallocate, ::posix_fallocate) \
    X(fstat, sys_fstat) \
    X(stat, sys_stat) \
    X(lstat, sys_lstat) \
    X(fstatat, sys_fstatat) \
    X(unlink, ::unlink) \
    X(unlinkat, ::unlinkat) \
    X(rename, ::rename) \
    X(mkdir, ::mkdir) \
    X(rmdir, ::rmdir) \
    X(ioctl, sys_ioctl) \
    X(fcntl_lock, sys_fcntl_lock) \
    X(statvfs, sys_statvfs) \
    X(fstatfs, sys_fstatfs) \
    X(access, ::access) \
    X(opendir, ::opendir) \
    X(fdopendir, ::fdopendir) \
    X(readdir, ::readdir) \
    X(closedir, ::closedir) \
    X(mkfifo, ::mkfifo) \
    X(readlink, ::readlink) \
    X(malloc, ::malloc) \
    X(free, ::free) \
    X(mmap, ::mmap) \
    X(munmap, ::munmap) \
    X(pthread_attr_init, ::pthread_attr_init) \
    X(pthread_attr_setaffinity_np, ::pthread_attr_setaffinity_np) \
    X(pthread_attr_setstacksize, ::pthread_attr_setstacksize) \
    X(pthread_attr_setdetachstate, ::pthread_attr_setdetachstate) \
    X(pthread_create, ::pthread_create) \
    X(pthread_getattr_np, ::pthread_getattr_np) \
    X(pthread_attr_getaffinity_np, ::pthread_attr_getaffinity_np) \
    X(pthread_mutex_init, ::pthread_mutex_init) \
    X(pthread_mutex_destroy, ::pthread_mutex_destroy) \
    X(pthread_mutex_lock, ::pthread_mutex_lock) \
    X(pthread_mutex_unlock, ::pthread_mutex_unlock) \
    X(pthread_mutex_consistent, ::pthread_mutex_consistent) \
    X(pthread_mutexattr_setpshared, ::pthread_mutexattr_setpshared) \
    X(pthread_mutexattr_setrobust, ::pthread_mutexattr_setrobust) \
    X(pthread_rwlock_init, ::pthread_rwlock_init) \
    X(pthread_rwlock_destroy, ::pthread_rwlock_destroy) \
    X(pthread_rwlock_rdlock, ::pthread_rwlock_rdlock) \
    X(pthread_rwlock_wrlock, ::pthread_rwlock_wrlock) \
    X(pthread_rwlock_unlock, ::pthread_rwlock_unlock) \
    X(pthread_cond_init, ::pthread_cond_init) \
    X(pthread_cond_destroy, ::pthread_cond_destroy) \
    X(pthread_cond_wait, ::pthread_cond_wait) \
    X(pthread_cond_timedwait, ::pthread_cond_timedwait) \
    X(pthread_cond_signal, ::pthread_cond_signal) \
    X(pthread_cond_broadcast, ::pthread_cond_broadcast) \
    X(clock_gettime, ::clock_gettime) \
    X(time, ::time) \
    X(localtime_r, ::localtime_r) \
    X(nanosleep, ::nanosleep) \
    X(semget, ::semget) \
    X(semop, ::semop) \
    X(semctl_getval, sys_semctl_getval) \
    X(semctl_stat, sys_semctl_stat) \
    X(semctl_rmid, sys_semctl_rmid) \
    X(shmget, ::shmget) \
    X(shmat, ::shmat) \
    X(shmdt, ::shmdt) \
    X(shmctl, ::shmctl) \
    X(sysinfo, sys_sysinfo) \
    X(getpwuid_r, ::getpwuid_r) \
    X(gethostname, ::gethostname) \
    X(uname, ::uname) \
    X(getaddrinfo, ::getaddrinfo) \
    X(freeaddrinfo, ::freeaddrinfo) \
    X(socket, ::socket) \
    X(connect, ::connect) \
    X(poll, ::poll) \
    X(setsockopt, ::setsockopt) \
    X(recv, ::recv) \
    X(shutdown, ::shutdown) \
    X(getpeername, ::getpeername) \
    X(getsockname, ::getsockname) \
    X(fcntl_flags, sys_fcntl_flags) \
    X(bind, ::bind) \
    X(listen, ::listen) \
    X(accept, ::accept) \
    X(getifaddrs, ::getifaddrs) \
    X(freeifaddrs, ::freeifaddrs) \
    X(secure_getenv, ::secure_getenv)

extern "C" {

/* Both tables are spelled from the list: a copy of the first would not be a
   constant initializer for every compiler. */
#define ZIZ_SYS_DEFAULT(call, real) .call = real,
// constinit makes the compiler fill the table, so a static constructor in another source file can
// already call through it. C++20 wants designated initialisers in declaration order, hence the
// list must follow the member order of ziz_sys_table.
constinit const ziz_sys_table ziz_sys_default = {ZIZ_SYS_CALLS(ZIZ_SYS_DEFAULT)};
// The one copy that changes. Its entries are plain pointers without atomics or a lock, which is
// why they may be replaced only while no other thread makes the call.
constinit ziz_sys_table ziz_sys = {ZIZ_SYS_CALLS(ZIZ_SYS_DEFAULT)};
#undef ZIZ_SYS_DEFAULT

}  // extern "C"

namespace {

/* Reads and writes one entry in its own type. */
template <auto Member>
struct Entry {
    // The member pointer is a template argument, so each entry gets its own get and set pair with
    // one common signature. That lets entries of different types sit in a single array.
    static ziz_sys_fn get() { return reinterpret_cast<ziz_sys_fn>(ziz_sys.*Member); }
    static void set(ziz_sys_fn fn)
    {
        using Fn = std::remove_reference_t<decltype(ziz_sys.*Member)>;
        // The cast back to the entry's own type checks nothing: fn must really have that
        // signature, because calling a function through another type is undefined.
        ziz_sys.*Member = fn != nullptr ? reinterpret_cast<Fn>(fn) : ziz_sys_default.*Member;
    }
};

struct Named {
    // Made from a string literal, so it ends in a NUL and lives as long as the program.
    // ziz_sys_next relies on both when it hands out data().
    std::string_view name;
    ziz_sys_fn (*get)();
    void (*set)(ziz_sys_fn fn);
};

#define ZIZ_SYS_NAMED(call, real) \
    Named{#call, Entry<&ziz_sys_table::call>::get, Entry<&ziz_sys_table::call>::set},
// The array deduces its size from the list, and its order is the order in which ziz_sys_next
// walks.
constexpr std::array kIndex = {ZIZ_SYS_CALLS(ZIZ_SYS_NAMED)};
#undef ZIZ_SYS_NAMED

// Compares each pair of names once. The quadratic cost is paid by the compiler, as the only use is
// the assertion below.
constexpr bool names_unique()
{
    for (size_t i = 0; i < kIndex.size(); ++i)
        for (size_t j = i + 1; j < kIndex.size(); ++j)
            if (kIndex[i].name == kIndex[j].name)
                return false;
    return true;
}

// Every entry of the table is a function pointer and has a name of its own.
static_assert(sizeof(ziz_sys_table) == kIndex.size() * sizeof(ziz_sys_fn),
              "an entry of ziz_sys_table is missing from the name index");
// With names A, B, A in the index, find would stop at the first A, so a walk with ziz_sys_next
// would go from B back to A and not end.
static_assert(names_unique(), "a name is in the index twice");

// Linear search for the whole name, case included. The answer points into kIndex itself, which is
// what allows ziz_sys_next to step to the neighbouring element.
const Named* find(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (const Named& entry : kIndex)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

char g_root[ZIZ_ROOT_MAX + 1] = "";
// The temporary folders a test named; unset, the machine's own count.
char g_tmp_dirs[ZIZ_TMP_DIRS_MAX + 1] = "";
// Tells an empty list, meaning that no folder counts, from no list at all. The buffer is "" in
// both cases.
bool g_tmp_dirs_named = false;

}  // namespace

extern "C" {

int32_t ziz_sys_set(const char* name, ziz_sys_fn fn)
{
    const Named* entry = find(name);
    if (entry == nullptr)
        return -1;
    // A null fn goes through as it is; Entry::set turns it into the real call. Reset by name uses
    // this same path.
    entry->set(fn);
    return 0;
}

ziz_sys_fn ziz_sys_get(const char* name)
{
    const Named* entry = find(name);
    return entry != nullptr ? entry->get() : nullptr;
}

int32_t ziz_sys_reset(const char* name)
{
    if (name == nullptr) {
        // Copies the whole struct, so replacements made under any name are undone at once.
        ziz_sys = ziz_sys_default;
        return 0;
    }
    return ziz_sys_set(name, nullptr);
}

const char* ziz_sys_next(const char* name)
{
    if (name == nullptr)
        return kIndex.front().name.data();
    const Named* entry = find(name);
    // An unknown name ends the walk just as the last name does, so a caller cannot tell the two
    // apart from the answer.
    if (entry == nullptr || entry == &kIndex.back())
        return nullptr;
    // The last element was ruled out above, so entry[1] is inside the array. Starting from NULL
    // the walk gives "open", then "openat", and so on to "secure_getenv".
    return entry[1].name.data();
}

int32_t ziz_root_set(const char* prefix)
{
    // Cleared before any check, so that a refused prefix leaves the real root and not the previous
    // one.
    g_root[0] = '\0';
    if (prefix == nullptr)
        return 1;
    size_t length = strlen(prefix);
    // The length is tested before slashes are dropped: 256 bytes followed by a slash are refused,
    // although the stripped prefix would fit.
    if (length > ZIZ_ROOT_MAX)
        return 0;
    // "/fix//" is kept as "/fix" and "/" as "". The path appended later brings its own leading
    // slash, so none may remain here.
    while (length > 0 && prefix[length - 1] == '/')
        --length;
    memcpy(g_root, prefix, length);
    g_root[length] = '\0';
    return 1;
}

const char* ziz_root_get(void) { return g_root; }

int32_t ziz_root_path(const char* path, char* out, size_t size)
{
    if (out == nullptr || size == 0)
        return 0;
    // Emptied before the remaining checks, so each later failure leaves a valid empty string.
    out[0] = '\0';
    if (path == nullptr)
        return 0;
    size_t root = strlen(g_root);
    size_t length = strlen(path);
    // Equality fails too, because the NUL needs a byte: "/fix" with "/etc/hosts" is 14 characters
    // and needs a size of 15.
    if (root + length >= size)
        return 0;
    memcpy(out, g_root, root);
    // No separator is put between the parts, so path must start with a slash. The extra byte
    // copied is its terminator.
    memcpy(out + root, path, length + 1);
    return 1;
}

int32_t ziz_tmp_dirs_set(const char* folders)
{
    // Both the flag and the text are cleared first; a list that is too long therefore ends in the
    // unset state, not with the old list.
    g_tmp_dirs_named = false;
    g_tmp_dirs[0] = '\0';
    if (folders == nullptr)
        return 1;
    const size_t length = strlen(folders);
    if (length > ZIZ_TMP_DIRS_MAX)
        return 0;
    memcpy(g_tmp_dirs, folders, length + 1);
    g_tmp_dirs_named = true;
    return 1;
}

const char* ziz_tmp_dirs_get(void) { return g_tmp_dirs_named ? g_tmp_dirs : nullptr; }

}  // extern "C"
