/*
 * The library's view of its host, kept in one place so that tests can change
 * it: the table of system calls every module makes (ziz_sys, one entry per
 * call, named after it), the root under which /proc, /sys and /etc are
 * read and the folders that count as the system's temporary folder.
 * Nothing here is exported; production code only reads it.
 */
#ifndef ZIZ_BASE_SYS_CALLS_H
#define ZIZ_BASE_SYS_CALLS_H

/* The file records the calls take come with the table, as callers fill
   and read them. */
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <time.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct addrinfo;
struct ifaddrs;
struct passwd;
struct sembuf;
struct semid_ds;
struct shmid_ds;
struct sysinfo;
struct utsname;

/* Calls of the pthread family answer their error number, as do
   posix_fallocate and getpwuid_r; every other entry answers as its call
   does, setting errno. */
typedef struct ziz_sys_table {
    /* Files and folders. */
    int (*open)(const char* path, int flags, mode_t mode);
    int (*openat)(int dir_fd, const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*pread)(int fd, void* buffer, size_t length, off_t offset);
    ssize_t (*pwrite)(int fd, const void* buffer, size_t length, off_t offset);
    ssize_t (*read)(int fd, void* buffer, size_t length);
    ssize_t (*write)(int fd, const void* buffer, size_t length);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*fsync)(int fd);
    int (*fdatasync)(int fd);
    int (*ftruncate)(int fd, off_t length);
    int (*posix_fallocate)(int fd, off_t offset, off_t length);
    int (*fstat)(int fd, struct stat* st);
    int (*stat)(const char* path, struct stat* st);
    int (*lstat)(const char* path, struct stat* st);
    int (*fstatat)(int dir_fd, const char* path, struct stat* st, int flags);
    int (*unlink)(const char* path);
    int (*unlinkat)(int dir_fd, const char* path, int flags);
    int (*rename)(const char* from, const char* to);
    int (*mkdir)(const char* path, mode_t mode);
    int (*rmdir)(const char* path);
    int (*ioctl)(int fd, unsigned long request, void* argument);
    /* fcntl with a record-lock command. */
    int (*fcntl_lock)(int fd, int command, struct flock* lock);
    int (*statvfs)(const char* path, struct statvfs* st);
    int (*fstatfs)(int fd, struct statfs* st);
    int (*access)(const char* path, int mode);
    DIR* (*opendir)(const char* path);
    DIR* (*fdopendir)(int fd);
    struct dirent* (*readdir)(DIR* dir);
    int (*closedir)(DIR* dir);
    int (*mkfifo)(const char* path, mode_t mode);
    ssize_t (*readlink)(const char* path, char* buffer, size_t size);

    /* Memory: the process heap of the memory layers and the event log. */
    void* (*malloc)(size_t size);
    void (*free)(void* block);
    void* (*mmap)(void* address, size_t length, int protection, int flags, int fd, off_t offset);
    int (*munmap)(void* address, size_t length);

    /* Threads. */
    int (*pthread_attr_init)(pthread_attr_t* attr);
    int (*pthread_attr_setaffinity_np)(pthread_attr_t* attr, size_t size, const cpu_set_t* set);
    int (*pthread_attr_setstacksize)(pthread_attr_t* attr, size_t size);
    int (*pthread_attr_setdetachstate)(pthread_attr_t* attr, int state);
    int (*pthread_create)(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                          void* argument);
    int (*pthread_getattr_np)(pthread_t thread, pthread_attr_t* attr);
    int (*pthread_attr_getaffinity_np)(const pthread_attr_t* attr, size_t size, cpu_set_t* set);

    /* Locks and events, outside the in-line enter and exit steps of the
       lock layer. */
    int (*pthread_mutex_init)(pthread_mutex_t* mutex, const pthread_mutexattr_t* attr);
    int (*pthread_mutex_destroy)(pthread_mutex_t* mutex);
    int (*pthread_mutex_lock)(pthread_mutex_t* mutex);
    int (*pthread_mutex_unlock)(pthread_mutex_t* mutex);
    int (*pthread_mutex_consistent)(pthread_mutex_t* mutex);
    int (*pthread_mutexattr_setpshared)(pthread_mutexattr_t* attr, int shared);
    int (*pthread_mutexattr_setrobust)(pthread_mutexattr_t* attr, int robust);
    int (*pthread_rwlock_init)(pthread_rwlock_t* lock, const pthread_rwlockattr_t* attr);
    int (*pthread_rwlock_destroy)(pthread_rwlock_t* lock);
    int (*pthread_rwlock_rdlock)(pthread_rwlock_t* lock);
    int (*pthread_rwlock_wrlock)(pthread_rwlock_t* lock);
    int (*pthread_rwlock_unlock)(pthread_rwlock_t* lock);
    int (*pthread_cond_init)(pthread_cond_t* cond, const pthread_condattr_t* attr);
    int (*pthread_cond_destroy)(pthread_cond_t* cond);
    int (*pthread_cond_wait)(pthread_cond_t* cond, pthread_mutex_t* mutex);
    int (*pthread_cond_timedwait)(pthread_cond_t* cond, pthread_mutex_t* mutex,
                                  const struct timespec* deadline);
    int (*pthread_cond_signal)(pthread_cond_t* cond);
    int (*pthread_cond_broadcast)(pthread_cond_t* cond);

    /* Clocks and sleeping. */
    int (*clock_gettime)(clockid_t clock, struct timespec* now);
    time_t (*time)(time_t* now);
    /* The local calendar of an instant, and with it the zone's offset
       (tm_gmtoff): the one local-time conversion of the date-time values. */
    struct tm* (*localtime_r)(const time_t* instant, struct tm* fields);
    int (*nanosleep)(const struct timespec* length, struct timespec* left);

    /* System V semaphores (semctl by command) and shared memory. */
    int (*semget)(key_t key, int count, int flags);
    int (*semop)(int id, struct sembuf* ops, size_t count);
    int (*semctl_getval)(int id);
    int (*semctl_stat)(int id, struct semid_ds* ds);
    int (*semctl_rmid)(int id);
    int (*shmget)(key_t key, size_t size, int flags);
    void* (*shmat)(int id, const void* address, int flags);
    int (*shmdt)(const void* address);
    int (*shmctl)(int id, int command, struct shmid_ds* ds);

    /* Machine figures and host identity. */
    int (*sysinfo)(struct sysinfo* info);
    int (*getpwuid_r)(uid_t uid, struct passwd* entry, char* buffer, size_t size,
                      struct passwd** result);
    int (*gethostname)(char* name, size_t size);
    int (*uname)(struct utsname* name);
    int (*getaddrinfo)(const char* node, const char* service, const struct addrinfo* hints,
                       struct addrinfo** result);
    void (*freeaddrinfo)(struct addrinfo* list);

    /* Sockets. fcntl_flags is fcntl with F_GETFL or F_SETFL. */
    int (*socket)(int domain, int type, int protocol);
    int (*connect)(int fd, const struct sockaddr* address, socklen_t length);
    int (*poll)(struct pollfd* fds, nfds_t count, int timeout_ms);
    int (*setsockopt)(int fd, int level, int name, const void* value, socklen_t length);
    ssize_t (*recv)(int fd, void* buffer, size_t length, int flags);
    int (*shutdown)(int fd, int how);
    int (*getpeername)(int fd, struct sockaddr* address, socklen_t* length);
    int (*getsockname)(int fd, struct sockaddr* address, socklen_t* length);
    int (*fcntl_flags)(int fd, int command, int flags);
    /* Listening sockets. */
    int (*bind)(int fd, const struct sockaddr* address, socklen_t length);
    int (*listen)(int fd, int backlog);
    int (*accept)(int fd, struct sockaddr* address, socklen_t* length);
    /* The machine's interface addresses. */
    int (*getifaddrs)(struct ifaddrs** list);
    void (*freeifaddrs)(struct ifaddrs* list);

    /* The environment variables that choose files, folders or libraries:
       a set-user-ID or set-group-ID program gets NULL for each, as the
       system loader ignores LD_LIBRARY_PATH there. */
    char* (*secure_getenv)(const char* name);
} ziz_sys_table;

/* The table every module calls through; it starts out as ziz_sys_default. */
extern ziz_sys_table ziz_sys;
/* The real calls. */
extern const ziz_sys_table ziz_sys_default;

/* Any entry, as SQLite passes its system calls: cast to and from the
   entry's own type. */
typedef void (*ziz_sys_fn)(void);

/* Sets the entry of that name (NULL puts its real call back): 0, or -1 for
   a name that is not in the table. Not to be called while other threads
   may make the call. */
int32_t ziz_sys_set(const char* name, ziz_sys_fn fn);
/* The current entry of that name; NULL for an unknown name. */
ziz_sys_fn ziz_sys_get(const char* name);
/* Puts the real call back in the entry of that name, or in every entry
   for NULL: 0, or -1 for an unknown name. */
int32_t ziz_sys_reset(const char* name);
/* The name of the entry after the one given (the first for NULL); NULL
   after the last. */
const char* ziz_sys_next(const char* name);

/* Longest root prefix, in bytes. */
#define ZIZ_ROOT_MAX 256

/* Puts prefix before every /proc, /sys and /etc file the library reads
   about the machine (figures, CPU counts, the service and locale files), so
   that tests read fixture trees; the /proc entries of a live process stay
   where they are. NULL, "" or "/" is the real root; trailing slashes are
   dropped. 1, or 0 and the real root for a prefix over ZIZ_ROOT_MAX bytes.
   Not to be called while other threads read those files. */
int32_t ziz_root_set(const char* prefix);
/* The prefix; "" for the real root. */
const char* ziz_root_get(void);
/* path (absolute) under the root into out (size bytes): 1, or 0 with an
   empty out when it does not fit. */
int32_t ziz_root_path(const char* path, char* out, size_t size);

/* Longest list of temporary folders, in bytes. */
#define ZIZ_TMP_DIRS_MAX 512

/* Names the folders that count as the system's temporary folder, in which
   the server keeps no data folder: a ':'-separated list of absolute paths
   ("" for none), or NULL for the machine's own (/tmp, /var/tmp and
   $TMPDIR). Tests whose fixtures sit below /tmp name a stand-in, so that
   the rule still judges their paths wherever the clone lies. 1, or 0 and
   the machine's own for a list over ZIZ_TMP_DIRS_MAX bytes. Not to be
   called while other threads judge paths. */
int32_t ziz_tmp_dirs_set(const char* folders);
/* The list set; NULL for the machine's own. */
const char* ziz_tmp_dirs_get(void);

ZQ_END_DECLS

#endif
