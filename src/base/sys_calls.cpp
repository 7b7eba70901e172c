/*
 * The system-call table and the root prefix behind sys_calls.h. The table
 * is constant-initialised with the real calls, thin adapters giving the
 * variadic and overloaded ones a fixed type; a name index reaches each
 * entry by the name of its call.
 */
#include "base/sys_calls.h"

#include <fcntl.h>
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
#include <unistd.h>

#include <array>
#include <string_view>
#include <type_traits>

namespace {

int sys_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int sys_openat(int dir_fd, const char* path, int flags, mode_t mode)
{
    return ::openat(dir_fd, path, flags, mode);
}
int sys_ioctl(int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }
int sys_fcntl_lock(int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); }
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
int sys_semctl_getval(int id) { return ::semctl(id, 0, GETVAL); }
int sys_semctl_stat(int id, struct semid_ds* ds) { return ::semctl(id, 0, IPC_STAT, ds); }
int sys_semctl_rmid(int id) { return ::semctl(id, 0, IPC_RMID); }

}  // namespace

extern "C" {

constinit const ziz_sys_table ziz_sys_default = {
    .open = sys_open,
    .openat = sys_openat,
    .close = ::close,
    .pread = ::pread,
    .pwrite = ::pwrite,
    .read = ::read,
    .write = ::write,
    .lseek = ::lseek,
    .fsync = ::fsync,
    .fdatasync = ::fdatasync,
    .ftruncate = ::ftruncate,
    .posix_fallocate = ::posix_fallocate,
    .fstat = sys_fstat,
    .stat = sys_stat,
    .lstat = sys_lstat,
    .fstatat = sys_fstatat,
    .unlink = ::unlink,
    .unlinkat = ::unlinkat,
    .rename = ::rename,
    .mkdir = ::mkdir,
    .rmdir = ::rmdir,
    .ioctl = sys_ioctl,
    .fcntl_lock = sys_fcntl_lock,
    .statvfs = sys_statvfs,
    .fstatfs = sys_fstatfs,
    .access = ::access,
    .opendir = ::opendir,
    .fdopendir = ::fdopendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
    .mkfifo = ::mkfifo,
    .readlink = ::readlink,
    .malloc = ::malloc,
    .free = ::free,
    .mmap = ::mmap,
    .munmap = ::munmap,
    .pthread_attr_init = ::pthread_attr_init,
    .pthread_attr_setaffinity_np = ::pthread_attr_setaffinity_np,
    .pthread_attr_setstacksize = ::pthread_attr_setstacksize,
    .pthread_attr_setdetachstate = ::pthread_attr_setdetachstate,
    .pthread_create = ::pthread_create,
    .pthread_getattr_np = ::pthread_getattr_np,
    .pthread_attr_getaffinity_np = ::pthread_attr_getaffinity_np,
    .pthread_mutex_init = ::pthread_mutex_init,
    .pthread_mutex_destroy = ::pthread_mutex_destroy,
    .pthread_mutex_lock = ::pthread_mutex_lock,
    .pthread_mutex_unlock = ::pthread_mutex_unlock,
    .pthread_mutex_consistent = ::pthread_mutex_consistent,
    .pthread_mutexattr_setpshared = ::pthread_mutexattr_setpshared,
    .pthread_mutexattr_setrobust = ::pthread_mutexattr_setrobust,
    .pthread_rwlock_init = ::pthread_rwlock_init,
    .pthread_rwlock_destroy = ::pthread_rwlock_destroy,
    .pthread_rwlock_rdlock = ::pthread_rwlock_rdlock,
    .pthread_rwlock_wrlock = ::pthread_rwlock_wrlock,
    .pthread_rwlock_unlock = ::pthread_rwlock_unlock,
    .pthread_cond_init = ::pthread_cond_init,
    .pthread_cond_destroy = ::pthread_cond_destroy,
    .pthread_cond_wait = ::pthread_cond_wait,
    .pthread_cond_timedwait = ::pthread_cond_timedwait,
    .pthread_cond_signal = ::pthread_cond_signal,
    .pthread_cond_broadcast = ::pthread_cond_broadcast,
    .clock_gettime = ::clock_gettime,
    .time = ::time,
    .nanosleep = ::nanosleep,
    .semget = ::semget,
    .semop = ::semop,
    .semctl_getval = sys_semctl_getval,
    .semctl_stat = sys_semctl_stat,
    .semctl_rmid = sys_semctl_rmid,
    .shmget = ::shmget,
    .shmat = ::shmat,
    .shmdt = ::shmdt,
    .shmctl = ::shmctl,
    .sysinfo = sys_sysinfo,
    .getpwuid_r = ::getpwuid_r,
    .gethostname = ::gethostname,
    .getaddrinfo = ::getaddrinfo,
    .freeaddrinfo = ::freeaddrinfo,
};

constinit ziz_sys_table ziz_sys = ziz_sys_default;

}  // extern "C"

namespace {

/* Reads and writes one entry in its own type. */
template <auto Member>
struct Entry {
    static ziz_sys_fn get() { return reinterpret_cast<ziz_sys_fn>(ziz_sys.*Member); }
    static void set(ziz_sys_fn fn)
    {
        using Fn = std::remove_reference_t<decltype(ziz_sys.*Member)>;
        ziz_sys.*Member = fn != nullptr ? reinterpret_cast<Fn>(fn) : ziz_sys_default.*Member;
    }
};

struct Named {
    std::string_view name;
    ziz_sys_fn (*get)();
    void (*set)(ziz_sys_fn fn);
};

#define ZIZ_SYS_ENTRY(call) \
    Named { #call, Entry<&ziz_sys_table::call>::get, Entry<&ziz_sys_table::call>::set }

constexpr std::array kIndex = {
    ZIZ_SYS_ENTRY(open),
    ZIZ_SYS_ENTRY(openat),
    ZIZ_SYS_ENTRY(close),
    ZIZ_SYS_ENTRY(pread),
    ZIZ_SYS_ENTRY(pwrite),
    ZIZ_SYS_ENTRY(read),
    ZIZ_SYS_ENTRY(write),
    ZIZ_SYS_ENTRY(lseek),
    ZIZ_SYS_ENTRY(fsync),
    ZIZ_SYS_ENTRY(fdatasync),
    ZIZ_SYS_ENTRY(ftruncate),
    ZIZ_SYS_ENTRY(posix_fallocate),
    ZIZ_SYS_ENTRY(fstat),
    ZIZ_SYS_ENTRY(stat),
    ZIZ_SYS_ENTRY(lstat),
    ZIZ_SYS_ENTRY(fstatat),
    ZIZ_SYS_ENTRY(unlink),
    ZIZ_SYS_ENTRY(unlinkat),
    ZIZ_SYS_ENTRY(rename),
    ZIZ_SYS_ENTRY(mkdir),
    ZIZ_SYS_ENTRY(rmdir),
    ZIZ_SYS_ENTRY(ioctl),
    ZIZ_SYS_ENTRY(fcntl_lock),
    ZIZ_SYS_ENTRY(statvfs),
    ZIZ_SYS_ENTRY(fstatfs),
    ZIZ_SYS_ENTRY(access),
    ZIZ_SYS_ENTRY(opendir),
    ZIZ_SYS_ENTRY(fdopendir),
    ZIZ_SYS_ENTRY(readdir),
    ZIZ_SYS_ENTRY(closedir),
    ZIZ_SYS_ENTRY(mkfifo),
    ZIZ_SYS_ENTRY(readlink),
    ZIZ_SYS_ENTRY(malloc),
    ZIZ_SYS_ENTRY(free),
    ZIZ_SYS_ENTRY(mmap),
    ZIZ_SYS_ENTRY(munmap),
    ZIZ_SYS_ENTRY(pthread_attr_init),
    ZIZ_SYS_ENTRY(pthread_attr_setaffinity_np),
    ZIZ_SYS_ENTRY(pthread_attr_setstacksize),
    ZIZ_SYS_ENTRY(pthread_attr_setdetachstate),
    ZIZ_SYS_ENTRY(pthread_create),
    ZIZ_SYS_ENTRY(pthread_getattr_np),
    ZIZ_SYS_ENTRY(pthread_attr_getaffinity_np),
    ZIZ_SYS_ENTRY(pthread_mutex_init),
    ZIZ_SYS_ENTRY(pthread_mutex_destroy),
    ZIZ_SYS_ENTRY(pthread_mutex_lock),
    ZIZ_SYS_ENTRY(pthread_mutex_unlock),
    ZIZ_SYS_ENTRY(pthread_mutex_consistent),
    ZIZ_SYS_ENTRY(pthread_mutexattr_setpshared),
    ZIZ_SYS_ENTRY(pthread_mutexattr_setrobust),
    ZIZ_SYS_ENTRY(pthread_rwlock_init),
    ZIZ_SYS_ENTRY(pthread_rwlock_destroy),
    ZIZ_SYS_ENTRY(pthread_rwlock_rdlock),
    ZIZ_SYS_ENTRY(pthread_rwlock_wrlock),
    ZIZ_SYS_ENTRY(pthread_rwlock_unlock),
    ZIZ_SYS_ENTRY(pthread_cond_init),
    ZIZ_SYS_ENTRY(pthread_cond_destroy),
    ZIZ_SYS_ENTRY(pthread_cond_wait),
    ZIZ_SYS_ENTRY(pthread_cond_timedwait),
    ZIZ_SYS_ENTRY(pthread_cond_signal),
    ZIZ_SYS_ENTRY(pthread_cond_broadcast),
    ZIZ_SYS_ENTRY(clock_gettime),
    ZIZ_SYS_ENTRY(time),
    ZIZ_SYS_ENTRY(nanosleep),
    ZIZ_SYS_ENTRY(semget),
    ZIZ_SYS_ENTRY(semop),
    ZIZ_SYS_ENTRY(semctl_getval),
    ZIZ_SYS_ENTRY(semctl_stat),
    ZIZ_SYS_ENTRY(semctl_rmid),
    ZIZ_SYS_ENTRY(shmget),
    ZIZ_SYS_ENTRY(shmat),
    ZIZ_SYS_ENTRY(shmdt),
    ZIZ_SYS_ENTRY(shmctl),
    ZIZ_SYS_ENTRY(sysinfo),
    ZIZ_SYS_ENTRY(getpwuid_r),
    ZIZ_SYS_ENTRY(gethostname),
    ZIZ_SYS_ENTRY(getaddrinfo),
    ZIZ_SYS_ENTRY(freeaddrinfo),
};

#undef ZIZ_SYS_ENTRY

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
static_assert(names_unique(), "a name is in the index twice");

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

}  // namespace

extern "C" {

int32_t ziz_sys_set(const char* name, ziz_sys_fn fn)
{
    const Named* entry = find(name);
    if (entry == nullptr)
        return -1;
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
    if (entry == nullptr || entry == &kIndex.back())
        return nullptr;
    return entry[1].name.data();
}

int32_t ziz_root_set(const char* prefix)
{
    g_root[0] = '\0';
    if (prefix == nullptr)
        return 1;
    size_t length = strlen(prefix);
    if (length > ZIZ_ROOT_MAX)
        return 0;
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
    out[0] = '\0';
    if (path == nullptr)
        return 0;
    size_t root = strlen(g_root);
    size_t length = strlen(path);
    if (root + length >= size)
        return 0;
    memcpy(out, g_root, root);
    memcpy(out + root, path, length + 1);
    return 1;
}

}  // extern "C"
