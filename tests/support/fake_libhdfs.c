/*
 * A stand-in libhdfs over local files for the tests of the shared-file
 * layer. The "default" file system is the folder named by ZIZ_FAKE_HDFS_ROOT;
 * a NULL name connects to the local file system. Like HDFS, written bytes
 * become visible only after hflush or close, and a read stream sees the file
 * length it had when it was opened. ZIZ_FAKE_HDFS_FAIL, a comma-separated
 * list of operation names, makes those operations fail with EIO.
 */
#define _GNU_SOURCE
#include "os/file_hdfs.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* The exported entry points must have the types the library binds. */
#define FAKE_HDFS_SAME_TYPE(fn, type) \
    _Static_assert(__builtin_types_compatible_p(__typeof__(&fn), type), #fn)

/* Closing a file system closes the streams still open on it, as HDFS does. */
struct hdfs_internal {
    char root[PATH_MAX]; /* empty for the local file system */
    /* Guards the open list and the links between its streams, nothing else. Descriptors and
       pending buffers are used without it, so threads that write to one stream must take turns. */
    pthread_mutex_t lock;
    struct hdfsFile_internal* open; /* streams not yet closed */
};

/* One open stream, for reading or for writing but not both. A writer collects bytes in pending
   until a flush; a reader gets nothing beyond visible_length. hdfsOpenFile zeroes the structure,
   so pending starts as NULL with capacity 0. */
struct hdfsFile_internal {
    int fd;
    int writing;
    int64_t visible_length; /* what a read stream may see */
    char* pending;          /* written, not yet flushed */
    size_t pending_length;
    size_t pending_capacity;
    struct hdfsFile_internal* prev;
    struct hdfsFile_internal* next;
};

/* Changed with atomic operations, because streams of different file systems share these counters
   and no single lock covers them. */
static int live_streams;
static int live_connections;
static int last_buffer_size = -1;

/* Tells whether the operation is listed in ZIZ_FAKE_HDFS_FAIL and sets errno if so. The variable
   is read at each call, so a test can change it between two operations. With "write,close", the
   name close is compared with write, which has the same length but other letters, and then matches
   the second entry. */
static int injected(const char* operation)
{
    const char* list = getenv("ZIZ_FAKE_HDFS_FAIL");
    if (list == NULL)
        return 0;
    size_t n = strlen(operation);
    for (const char* p = list; *p != '\0';) {
        const char* end = strchr(p, ',');
        size_t len = end == NULL ? strlen(p) : (size_t)(end - p);
        /* The lengths must agree too, as strncmp over n bytes alone would let an entry such as
           open_readonly match open_read. */
        if (len == n && strncmp(p, operation, n) == 0) {
            errno = EIO;
            return 1;
        }
        if (end == NULL)
            break;
        p = end + 1;
    }
    return 0;
}

/* The local path of a file-system path; 0 when it does not fit. */
static int local_path(hdfsFS fs, const char* path, char* out)
{
    if (fs == NULL || path == NULL) {
        errno = EINVAL;
        return 0;
    }
    int n;
    /* With the root /srv/t, both a/b and /a/b become /srv/t/a/b, as a slash is added only where
       path lacks one. The local file system takes the path as it is. */
    if (fs->root[0] == '\0')
        n = snprintf(out, PATH_MAX, "%s", path);
    else
        n = snprintf(out, PATH_MAX, "%s%s%s", fs->root, path[0] == '/' ? "" : "/", path);
    /* snprintf returns the length the whole result needs, so PATH_MAX or more means that it was
       cut. */
    if (n < 0 || n >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return 0;
    }
    return 1;
}

/* HDFS creates missing parent folders of a new file. */
static void make_parents(const char* full)
{
    char buf[PATH_MAX];
    snprintf(buf, sizeof(buf), "%s", full);
    /* Creates each prefix that ends before a slash: for /srv/t/a/f these are /srv, /srv/t and
       /srv/t/a. The last component is left to the caller. */
    for (char* p = buf + 1; *p != '\0'; ++p) {
        if (*p != '/')
            continue;
        *p = '\0';
        /* Fails harmlessly for a folder that exists; any other failure shows when the caller
           creates its own file or folder. */
        mkdir(buf, 0755);
        *p = '/';
    }
}

/* The name only chooses between the two file systems: NULL gives the local one, any other name the
   folder from the environment. */
hdfsFS hdfsConnect(const char* nn, tPort port)
{
    (void)port;
    if (injected(nn == NULL ? "connect_local" : "connect"))
        return NULL;
    const char* root = "";
    if (nn != NULL) {
        root = getenv("ZIZ_FAKE_HDFS_ROOT");
        /* The length check keeps the copy below within root, final zero byte included. */
        if (root == NULL || root[0] == '\0' || strlen(root) >= PATH_MAX) {
            errno = ECONNREFUSED;
            return NULL;
        }
    }
    hdfsFS fs = calloc(1, sizeof(*fs));
    if (fs == NULL)
        return NULL;
    memcpy(fs->root, root, strlen(root) + 1);
    pthread_mutex_init(&fs->lock, NULL);
    __atomic_add_fetch(&live_connections, 1, __ATOMIC_SEQ_CST);
    return fs;
}

/* Does not touch the list, so the caller unlinks the stream first. Pending bytes are dropped here,
   and a caller that wants them in the file must flush before. */
static void release_stream(hdfsFile file)
{
    close(file->fd);
    free(file->pending);
    free(file);
    __atomic_sub_fetch(&live_streams, 1, __ATOMIC_SEQ_CST);
}

/* Empties the list without the lock, so no other thread may still use the file system or its
   streams. Bytes not flushed before this call never reach their files. */
int hdfsDisconnect(hdfsFS fs)
{
    if (fs == NULL) {
        errno = EINVAL;
        return -1;
    }
    while (fs->open != NULL) {
        hdfsFile file = fs->open;
        /* The next link must be read before release_stream frees the node that holds it. */
        fs->open = file->next;
        release_stream(file);
    }
    pthread_mutex_destroy(&fs->lock);
    free(fs);
    __atomic_sub_fetch(&live_connections, 1, __ATOMIC_SEQ_CST);
    return 0;
}

/* Opens for reading, appending or writing anew. Plain writing creates missing parents and empties
   an existing file at once; appending passes no O_CREAT and so needs a file that exists. */
hdfsFile hdfsOpenFile(hdfsFS fs, const char* path, int flags, int bufferSize,
                      short replication, tSize blocksize)
{
    (void)replication;
    (void)blocksize;
    char full[PATH_MAX];
    if (!local_path(fs, path, full))
        return NULL;
    /* O_RDONLY has no bit of its own to test, so the access mode is masked out and compared as a
       whole. */
    int accmode = flags & O_ACCMODE;
    int append = (flags & O_APPEND) != 0;
    if (accmode == O_RDWR) {
        errno = ENOTSUP;
        return NULL;
    }
    if (injected(accmode == O_RDONLY ? "open_read" : append ? "open_append" : "open_write"))
        return NULL;
    /* Stored only after the refusals above, so a refused open leaves the earlier value in place. */
    __atomic_store_n(&last_buffer_size, bufferSize, __ATOMIC_SEQ_CST);
    int fd;
    if (accmode == O_RDONLY) {
        fd = open(full, O_RDONLY);
    } else if (append) {
        fd = open(full, O_WRONLY | O_APPEND);
    } else {
        make_parents(full);
        fd = open(full, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (fd < 0)
        return NULL;
    struct stat st;
    /* A read-only open succeeds on a folder, so folders have to be turned away here. */
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        errno = EISDIR;
        return NULL;
    }
    hdfsFile file = calloc(1, sizeof(*file));
    if (file == NULL) {
        close(fd);
        return NULL;
    }
    file->fd = fd;
    file->writing = accmode != O_RDONLY;
    /* Fixed at this moment: if the file has 10 bytes now and a writer flushes 5 more, this stream
       still ends at 10, and only a later open sees 15. */
    file->visible_length = st.st_size;
    pthread_mutex_lock(&fs->lock);
    file->next = fs->open;
    if (fs->open != NULL)
        fs->open->prev = file;
    fs->open = file;
    pthread_mutex_unlock(&fs->lock);
    __atomic_add_fetch(&live_streams, 1, __ATOMIC_SEQ_CST);
    return file;
}

/* Moves the pending bytes to the local file. write may take fewer than asked, so the loop
   continues from done until none are left. The buffer keeps its capacity for further writes. */
static int flush_pending(hdfsFile file)
{
    size_t done = 0;
    while (done < file->pending_length) {
        ssize_t n = write(file->fd, file->pending + done, file->pending_length - done);
        if (n < 0)
            return -1;
        done += (size_t)n;
    }
    file->pending_length = 0;
    return 0;
}

/* Flushes a writer, then unlinks and frees the stream. The handle is gone even when the answer is
   -1, so it must not be closed again. An injected close failure skips the flush, and the pending
   bytes are lost. */
int hdfsCloseFile(hdfsFS fs, hdfsFile file)
{
    if (fs == NULL || file == NULL) {
        errno = EBADF;
        return -1;
    }
    int rc = injected("close") ? -1 : 0;
    if (rc == 0 && file->writing)
        rc = flush_pending(file);
    pthread_mutex_lock(&fs->lock);
    if (file->prev != NULL)
        file->prev->next = file->next;
    else
        fs->open = file->next;
    if (file->next != NULL)
        file->next->prev = file->prev;
    pthread_mutex_unlock(&fs->lock);
    release_stream(file);
    return rc;
}

/* Only collects bytes in memory, so errors of the local disk appear at the flush or close and not
   here. It takes the whole length or nothing. */
tSize hdfsWrite(hdfsFS fs, hdfsFile file, const void* buffer, tSize length)
{
    if (fs == NULL || file == NULL || !file->writing || length < 0) {
        errno = EBADF;
        return -1;
    }
    if (injected("write"))
        return -1;
    size_t need = file->pending_length + (size_t)length;
    if (need > file->pending_capacity) {
        /* Doubling keeps reallocations rare over many small writes: a first write of 10 bytes
           allocates 20, 6 more fit, and another 5 need 21 and allocate 42. */
        size_t capacity = need * 2;
        char* grown = realloc(file->pending, capacity);
        if (grown == NULL)
            return -1;
        file->pending = grown;
        file->pending_capacity = capacity;
    }
    memcpy(file->pending + file->pending_length, buffer, (size_t)length);
    file->pending_length = need;
    return length;
}

/* Afterwards a newly opened reader sees the bytes, while readers opened earlier keep their old
   length. */
int hdfsHFlush(hdfsFS fs, hdfsFile file)
{
    if (fs == NULL || file == NULL || !file->writing) {
        errno = EBADF;
        return -1;
    }
    if (injected("hflush"))
        return -1;
    return flush_pending(file);
}

/* Reads within the length seen at open. With 10 visible bytes, a request for 8 at position 6 is
   cut to 4, and one at position 10 or beyond answers 0 for the end of the file. */
tSize hdfsPread(hdfsFS fs, hdfsFile file, tOffset position, void* buffer, tSize length)
{
    if (fs == NULL || file == NULL || file->writing || position < 0 || length < 0) {
        errno = EBADF;
        return -1;
    }
    if (injected("pread"))
        return -1;
    if (position >= file->visible_length)
        return 0;
    int64_t left = file->visible_length - position;
    size_t want = left < length ? (size_t)left : (size_t)length;
    ssize_t n = pread(file->fd, buffer, want, position);
    return n < 0 ? -1 : (tSize)n;
}

/* Answers the whole visible length, as hdfsPread keeps no position to subtract. Larger lengths are
   capped to fit an int. */
int hdfsAvailable(hdfsFS fs, hdfsFile file)
{
    if (fs == NULL || file == NULL || file->writing) {
        errno = EBADF;
        return -1;
    }
    if (injected("available"))
        return -1;
    return file->visible_length > INT_MAX ? INT_MAX : (int)file->visible_length;
}

/* Deletes children before their folder, because rmdir takes only empty folders; without recursive,
   a folder with entries therefore fails. The first failure ends the walk, and what was deleted
   until then stays deleted. */
static int remove_tree(const char* full, int recursive)
{
    struct stat st;
    /* lstat sees a symbolic link itself, so the link is removed and its target is never entered. */
    if (lstat(full, &st) != 0)
        return -1;
    if (!S_ISDIR(st.st_mode))
        return unlink(full);
    if (recursive) {
        DIR* dir = opendir(full);
        if (dir == NULL)
            return -1;
        struct dirent* e;
        int rc = 0;
        while (rc == 0 && (e = readdir(dir)) != NULL) {
            if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
                continue;
            char child[PATH_MAX];
            if (snprintf(child, sizeof(child), "%s/%s", full, e->d_name) >= PATH_MAX)
                rc = -1;
            else
                rc = remove_tree(child, 1);
        }
        closedir(dir);
        if (rc != 0)
            return -1;
    }
    return rmdir(full);
}

int hdfsDelete(hdfsFS fs, const char* path, int recursive)
{
    char full[PATH_MAX];
    if (!local_path(fs, path, full) || injected("delete"))
        return -1;
    return remove_tree(full, recursive) == 0 ? 0 : -1;
}

/* The incomplete build lacks this entry point, so that the loader's
   refusal of such a library can be tested. */
#ifndef ZIZ_FAKE_HDFS_INCOMPLETE
int hdfsExists(hdfsFS fs, const char* path)
{
    char full[PATH_MAX];
    struct stat st;
    if (!local_path(fs, path, full))
        return -1;
    return lstat(full, &st) == 0 ? 0 : -1;
}
#endif

static int by_name(const void* a, const void* b)
{
    return strcmp(((const hdfsFileInfo*)a)->mName, ((const hdfsFileInfo*)b)->mName);
}

void hdfsFreeFileInfo(hdfsFileInfo* infos, int numEntries)
{
    if (infos == NULL)
        return;
    for (int i = 0; i < numEntries; ++i)
        free(infos[i].mName);
    free(infos);
}

/* Names are the entries' paths in the listed file system, sorted; an empty
   folder answers NULL with a count of 0 and errno 0, as libhdfs does. */
hdfsFileInfo* hdfsListDirectory(hdfsFS fs, const char* path, int* numEntries)
{
    char full[PATH_MAX];
    *numEntries = 0;
    if (!local_path(fs, path, full) || injected("list"))
        return NULL;
    /* A path that names a file fails here with errno set, which tells this NULL from the one for
       an empty folder. */
    DIR* dir = opendir(full);
    if (dir == NULL)
        return NULL;
    hdfsFileInfo* infos = NULL;
    int count = 0;
    int capacity = 0;
    struct dirent* e;
    while ((e = readdir(dir)) != NULL) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        char child[PATH_MAX];
        struct stat st;
        /* An entry that vanished since readdir, or whose path is too long, is left out and the
           listing goes on. */
        if (snprintf(child, sizeof(child), "%s/%s", full, e->d_name) >= PATH_MAX ||
            lstat(child, &st) != 0)
            continue;
        if (count == capacity) {
            capacity = capacity == 0 ? 8 : capacity * 2;
            hdfsFileInfo* grown = realloc(infos, (size_t)capacity * sizeof(*infos));
            if (grown == NULL) {
                /* A failed realloc leaves the old array valid, so it must still be freed with the
                   names stored so far. */
                hdfsFreeFileInfo(infos, count);
                closedir(dir);
                errno = ENOMEM;
                return NULL;
            }
            infos = grown;
        }
        hdfsFileInfo* info = &infos[count];
        memset(info, 0, sizeof(*info));
        /* The 2 covers a separator and the final zero byte: /a and b need 2 + 1 + 2 = 5, just
           enough for /a/b. */
        size_t len = strlen(path) + strlen(e->d_name) + 2;
        info->mName = malloc(len);
        if (info->mName == NULL)
            continue;
        int slash = path[0] != '\0' && path[strlen(path) - 1] == '/';
        snprintf(info->mName, len, "%s%s%s", path, slash ? "" : "/", e->d_name);
        info->mKind = S_ISDIR(st.st_mode) ? kObjectKindDirectory : kObjectKindFile;
        info->mLastMod = st.st_mtime;
        info->mLastAccess = st.st_atime;
        info->mSize = S_ISDIR(st.st_mode) ? 0 : st.st_size;
        info->mReplication = 1;
        info->mBlockSize = 134217728;
        info->mPermissions = (short)(st.st_mode & 0777);
        ++count;
    }
    closedir(dir);
    /* Clears errors left by skipped entries, which would make an empty folder look like a failure. */
    errno = 0;
    if (count == 0)
        return NULL;
    qsort(infos, (size_t)count, sizeof(*infos), by_name);
    *numEntries = count;
    return infos;
}

/* Copies the contents but not the mode or times. A short write counts as a failure, and the
   partial destination is left behind. */
static int copy_file(const char* from, const char* to)
{
    int in = open(from, O_RDONLY);
    if (in < 0)
        return -1;
    int out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) {
        close(in);
        return -1;
    }
    char buf[65536];
    ssize_t n;
    int rc = 0;
    while (rc == 0 && (n = read(in, buf, sizeof(buf))) != 0) {
        if (n < 0 || write(out, buf, (size_t)n) != n)
            rc = -1;
    }
    close(in);
    if (close(out) != 0)
        rc = -1;
    return rc;
}

/* Merges into an existing folder: files of the same name are overwritten and others stay. stat
   follows links, so what a link points to is copied. */
static int copy_tree(const char* from, const char* to)
{
    struct stat st;
    if (stat(from, &st) != 0)
        return -1;
    if (!S_ISDIR(st.st_mode))
        return copy_file(from, to);
    if (mkdir(to, 0755) != 0 && errno != EEXIST)
        return -1;
    DIR* dir = opendir(from);
    if (dir == NULL)
        return -1;
    struct dirent* e;
    int rc = 0;
    while (rc == 0 && (e = readdir(dir)) != NULL) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        char a[PATH_MAX];
        char b[PATH_MAX];
        if (snprintf(a, sizeof(a), "%s/%s", from, e->d_name) >= PATH_MAX ||
            snprintf(b, sizeof(b), "%s/%s", to, e->d_name) >= PATH_MAX)
            rc = -1;
        else
            rc = copy_tree(a, b);
    }
    closedir(dir);
    return rc;
}

/* A destination that is an existing folder receives the source by name. */
int hdfsCopy(hdfsFS srcFS, const char* src, hdfsFS dstFS, const char* dst)
{
    char from[PATH_MAX];
    char to[PATH_MAX];
    if (!local_path(srcFS, src, from) || !local_path(dstFS, dst, to) || injected("copy"))
        return -1;
    struct stat st;
    /* Copying /r/a/f to an existing folder /r/out gives /r/out/f. Otherwise the destination is the
       new name itself, and its missing parents are created. */
    if (stat(to, &st) == 0 && S_ISDIR(st.st_mode)) {
        const char* base = strrchr(from, '/');
        base = base == NULL ? from : base + 1;
        char inside[PATH_MAX];
        int n = snprintf(inside, sizeof(inside), "%.*s/%s", PATH_MAX - 2, to, base);
        if (n < 0 || n >= PATH_MAX) {
            errno = ENAMETOOLONG;
            return -1;
        }
        memcpy(to, inside, (size_t)n + 1);
    } else {
        make_parents(to);
    }
    return copy_tree(from, to) == 0 ? 0 : -1;
}

/* For the tests: streams and connections not yet closed, and the buffer
   size of the last open. */
int fake_hdfs_live_streams(void) { return __atomic_load_n(&live_streams, __ATOMIC_SEQ_CST); }
int fake_hdfs_live_connections(void)
{
    return __atomic_load_n(&live_connections, __ATOMIC_SEQ_CST);
}
int fake_hdfs_last_buffer_size(void)
{
    return __atomic_load_n(&last_buffer_size, __ATOMIC_SEQ_CST);
}

/* Checked while compiling, so a signature that drifts from the bound type stops the build. */
FAKE_HDFS_SAME_TYPE(hdfsConnect, hdfs_connect_fn);
FAKE_HDFS_SAME_TYPE(hdfsDisconnect, hdfs_disconnect_fn);
FAKE_HDFS_SAME_TYPE(hdfsOpenFile, hdfs_open_file_fn);
FAKE_HDFS_SAME_TYPE(hdfsCloseFile, hdfs_close_file_fn);
FAKE_HDFS_SAME_TYPE(hdfsDelete, hdfs_delete_fn);
FAKE_HDFS_SAME_TYPE(hdfsPread, hdfs_pread_fn);
FAKE_HDFS_SAME_TYPE(hdfsHFlush, hdfs_hflush_fn);
FAKE_HDFS_SAME_TYPE(hdfsWrite, hdfs_write_fn);
FAKE_HDFS_SAME_TYPE(hdfsCopy, hdfs_copy_fn);
FAKE_HDFS_SAME_TYPE(hdfsAvailable, hdfs_available_fn);
FAKE_HDFS_SAME_TYPE(hdfsListDirectory, hdfs_list_directory_fn);
FAKE_HDFS_SAME_TYPE(hdfsFreeFileInfo, hdfs_free_file_info_fn);
#ifndef ZIZ_FAKE_HDFS_INCOMPLETE
FAKE_HDFS_SAME_TYPE(hdfsExists, hdfs_exists_fn);
#endif
