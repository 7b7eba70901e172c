/*
 * Directories of the file layer: listings with a first/next/close protocol,
 * tests, creation with missing parents and the deletes, each through the
 * table of the path's back-end kind. The local listings and deletes are here;
 * local trees are deleted through descriptors of the directories already
 * opened, so a symbolic link inside the tree is removed, never followed, and
 * a folder swapped for a link mid-walk cannot redirect it.
 */
#include "os/file_dir.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "base/console.h"
#include "base/event_log.h"
#include "base/path.h"
#include "base/text_util.h"
#include "os/file_base.h"
#include "os/file_methods.h"
#include "os/file_rw.h"
#include "base/sys_calls.h"
#include "os/os_settings.h"

namespace {

constexpr mode_t kDirMode = 0775;

/* Local entries are considered only while "dir/name" stays within a path. */
bool fits(const char* dir, const char* name)
{
    return strlen(dir) + strlen(name) + 1 <= ZQ_PATH_MAX_LEN;
}

/* "dir/name" into a path buffer, cut as a bounded print would cut it. */
void join(char* full, const char* dir, const char* name)
{
    size_t used = 0;
    const auto put = [&](const char* part, size_t len) {
        const size_t n = std::min(len, ZQ_PATH_BUF_LEN - 1 - used);
        memcpy(full + used, part, n);
        used += n;
    };
    put(dir, strlen(dir));
    put("/", 1);
    put(name, strlen(name));
    full[used] = '\0';
}

bool is_dot(const char* name)
{
    return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

/* An empty suffix takes every name; otherwise the name must be longer
   than the suffix and end with it, letter case ignored. */
bool name_has_suffix(const char* name, const char* suffix)
{
    if (suffix == nullptr || suffix[0] == '\0')
        return true;
    const size_t n = strlen(name);
    const size_t s = strlen(suffix);
    return n > s && strcasecmp(name + n - s, suffix) == 0;
}

/* Reads on until an entry within the length limit satisfies match. */
template <class Match>
bool next_local(DIR* stream, const char* path, char* name, Match match)
{
    while (struct dirent* e = ziz_sys.readdir(stream)) {
        if (!fits(path, e->d_name))
            continue;
        char full[ZQ_PATH_BUF_LEN];
        join(full, path, e->d_name);
        if (match(e->d_name, full)) {
            strcpy(name, e->d_name);
            return true;
        }
    }
    return false;
}

template <class Match>
void* first_local(const char* path, char* name, Match match)
{
    DIR* stream = ziz_sys.opendir(path);
    if (stream == nullptr)
        return nullptr;
    if (next_local(stream, path, name, match))
        return stream;
    ziz_sys.closedir(stream);
    return nullptr;
}

struct SubDirMatch {
    bool operator()(const char* entry, const char* full) const
    {
        struct stat st;
        return entry[0] != '.' && ziz_sys.stat(full, &st) == 0 && S_ISDIR(st.st_mode);
    }
};

struct FileMatch {
    const char* suffix;
    bool operator()(const char* entry, const char* full) const
    {
        struct stat st;
        return ziz_sys.stat(full, &st) == 0 && S_ISREG(st.st_mode) &&
               name_has_suffix(entry, suffix);
    }
};

/* The local deletes. */

/* A folder opened for a walk, read through its descriptor: each entry
   within the length limit comes with its full path and its own status,
   links not followed. */
class Folder {
public:
    struct Entry {
        const char* name;
        char full[ZQ_PATH_BUF_LEN];
        struct stat st;
        int stat_error;  /* 0 when st holds the entry's status */
    };

    /* Takes fd over. */
    explicit Folder(int fd) : stream_(fd < 0 ? nullptr : ziz_sys.fdopendir(fd))
    {
        if (fd >= 0 && stream_ == nullptr)
            ziz_sys.close(fd);
    }
    ~Folder()
    {
        if (stream_ != nullptr)
            ziz_sys.closedir(stream_);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    bool is_open() const { return stream_ != nullptr; }
    int fd() const { return dirfd(stream_); }
    void rewind() { rewinddir(stream_); }

    bool next(const char* path, Entry& e)
    {
        while (struct dirent* d = ziz_sys.readdir(stream_)) {
            if (!fits(path, d->d_name))
                continue;
            e.name = d->d_name;
            join(e.full, path, d->d_name);
            e.stat_error =
                ziz_sys.fstatat(fd(), d->d_name, &e.st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
            return true;
        }
        return false;
    }

    /* The entry's sub-folder, when it is still the folder the entry saw
       (not swapped for a link or another folder since); -1 otherwise. */
    int open_child(const Entry& e) const
    {
        const int child =
            ziz_sys.openat(fd(), e.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
        if (child < 0)
            return -1;
        struct stat st;
        if (ziz_sys.fstat(child, &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_dev != e.st.st_dev || st.st_ino != e.st.st_ino) {
            ziz_sys.close(child);
            return -1;
        }
        return child;
    }

private:
    DIR* stream_;
};

bool is_raw_mode(const struct stat& st)
{
    return os_file_type_of_stat(&st) == OS_FILE_TYPE_RAW;
}

/* Zero fill before deletion, through a descriptor that cannot be a link. */
bool clear_entry(int dir_fd, const Folder::Entry& e)
{
    const int fd = ziz_sys.openat(dir_fd, e.name, O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ziz_sys.fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              st.st_dev == e.st.st_dev && st.st_ino == e.st.st_ino;
    if (ok)
        ok = os_file_clear(fd, 0, static_cast<uint64_t>(st.st_size), 0) != 0;
    ziz_sys.close(fd);
    return ok;
}

/* The deletion of one entry that is not a folder, as os_file_delete does
   it for a path, but relative to the folder's descriptor: a link is
   removed itself, a raw device is kept. */
bool delete_entry(int dir_fd, const Folder::Entry& e)
{
    if (global_os_var.zero_fill != 0 && S_ISREG(e.st.st_mode) && !clear_entry(dir_fd, e))
        return false;
    if (is_raw_mode(e.st)) {
        elog_report_ex(ELOG_INFO, "os_file_delete file: %s is raw", e.full);
        return true;
    }
    if (ziz_sys.unlinkat(dir_fd, e.name, 0) != 0 && errno != ENOENT) {
        const int code = errno;
        elog_report_ex(ELOG_ERROR, "os_file_delete file error! name: %s, code: %d, desc: %s",
                       e.full, code, strerror(code));
        aq_fprintf_inner(stderr, "%s: %s\n", strerror(code), strerror(code));
        return false;
    }
    if (global_os_var.trace_flag != 0)
        elog_report_ex(ELOG_INFO, "os_file_delete file: %s", e.full);
    return true;
}

/* Deletes what the folder holds. An entry whose status cannot be read is
   reported and left. */
bool delete_contents(int fd, const char* path)
{
    Folder folder(fd);
    if (!folder.is_open())
        return false;
    Folder::Entry e;
    while (folder.next(path, e)) {
        if (e.stat_error != 0) {
            aq_printf_inner("err:%d\n", e.stat_error);
            continue;
        }
        if (!S_ISDIR(e.st.st_mode)) {
            if (!delete_entry(folder.fd(), e))
                return false;
            continue;
        }
        if (is_dot(e.name))
            continue;
        const int child = folder.open_child(e);
        if (child < 0 || !delete_contents(child, e.full))
            return false;
        ziz_sys.unlinkat(folder.fd(), e.name, AT_REMOVEDIR);
    }
    return true;
}

/* Opens a local folder to walk; -1 when it is missing, not a folder or a
   symbolic link. */
int open_top_dir(const char* path)
{
    const int fd = ziz_sys.open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    struct stat st;
    if (ziz_sys.fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        ziz_sys.close(fd);
        return -1;
    }
    return fd;
}

bool path_has_suffix(const char* full, const char* suffix)
{
    return suffix == nullptr || utl_judge_file_postfix_name(full, suffix) != 0;
}

/* The files of one folder whose full path ends with the suffix. */
bool delete_suffix_files(Folder& folder, const char* path, const char* suffix)
{
    Folder::Entry e;
    while (folder.next(path, e)) {
        if (e.stat_error != 0)
            return false;
        if (S_ISDIR(e.st.st_mode) || !path_has_suffix(e.full, suffix))
            continue;
        if (!delete_entry(folder.fd(), e))
            return false;
    }
    return true;
}

/* Sub-folders first, then the folder's own files. */
bool delete_suffix_tree(int fd, const char* path, const char* suffix)
{
    Folder folder(fd);
    if (!folder.is_open())
        return false;
    Folder::Entry e;
    while (folder.next(path, e)) {
        if (e.stat_error != 0) {
            aq_printf_inner("err:%d\n", e.stat_error);
            return false;
        }
        if (!S_ISDIR(e.st.st_mode) || is_dot(e.name))
            continue;
        const int child = folder.open_child(e);
        if (child < 0 || !delete_suffix_tree(child, e.full, suffix))
            return false;
    }
    folder.rewind();
    return delete_suffix_files(folder, path, suffix);
}

} // namespace

extern "C" {

void* os_dir_get_first_sub_dir(const char* path, char* name)
{
    return os_file_methods_of_path(path)->first_sub_dir(path, name);
}

void* os_dir_get_first_sub_dir_os(const char* path, char* name)
{
    return first_local(path, name, SubDirMatch{});
}

int32_t os_dir_get_next_sub_dir_os(DIR* stream, const char* path, char* name)
{
    return next_local(stream, path, name, SubDirMatch{}) ? 1 : 0;
}

int32_t os_dir_get_next_sub_dir(void* handle, const char* path, char* name, int32_t* code)
{
    if (code != nullptr)
        *code = 0;
    return os_file_methods_of_path(path)->next_sub_dir(handle, path, name, code);
}

void* os_dir_get_first_file(const char* path, const char* suffix, char* name)
{
    return os_file_methods_of_path(path)->first_file(path, suffix, name);
}

void* os_dir_get_first_file_os(const char* path, const char* suffix, char* name)
{
    name[0] = '\0';
    return first_local(path, name, FileMatch{suffix});
}

int32_t os_dir_get_next_file_os(DIR* stream, const char* path, const char* suffix, char* name)
{
    return next_local(stream, path, name, FileMatch{suffix}) ? 1 : 0;
}

int32_t os_dir_get_next_file_with_code(void* handle, const char* path, const char* suffix,
                                       char* name, int32_t* code)
{
    if (code != nullptr)
        *code = 0;
    return os_file_methods_of_path(path)->next_file(handle, path, suffix, name, code);
}

int32_t os_dir_get_next_file(void* handle, const char* path, const char* suffix, char* name)
{
    int32_t code = 0;
    return os_dir_get_next_file_with_code(handle, path, suffix, name, &code);
}

void os_dir_close(void* handle)
{
    if (handle == nullptr)
        return;
    os_file_methods_of_listing(handle)->close_listing(handle);
}

int32_t os_dir_is_exist(const char* path)
{
    return os_file_methods_of_path(path)->dir_exists(path);
}

int32_t os_path_is_dir(const char* path)
{
    return os_dir_is_exist(path);
}

int32_t os_dir_create_low(const char* path, int32_t log_flag)
{
    if (ziz_sys.mkdir(path, kDirMode) == 0)
        return 1;
    const int code = errno;
    if (code == EEXIST)
        return os_dir_is_exist(path);
    if (log_flag == 1)
        elog_report_ex(ELOG_ERROR, "os_dir_create_low failed! path: %s, code: %d, desc: %s", path,
                       code, strerror(code));
    return 0;
}

/* log_flag 0 keeps every failure out of the log: the event log itself
   creates its folder through os_dir_create_without_log. */
int32_t os_dir_create_low2(const char* path, int32_t log_flag)
{
    if (path == nullptr)
        return 0;
    return os_file_methods_of_path(path)->dir_create(path, log_flag);
}

int32_t os_dir_create(const char* path)
{
    return os_dir_create_low2(path, 1);
}

int32_t os_dir_create_without_log(const char* path)
{
    return os_dir_create_low2(path, 0);
}

int32_t os_dir_create_ex(const char* path)
{
    if (os_dir_is_exist(path))
        return os_dir_is_empty(path);
    return os_dir_create(path);
}

int32_t os_dir_is_empty(const char* path)
{
    return os_file_methods_of_path(path)->dir_is_empty(path);
}

int32_t os_dir_is_accessible(const char* path, uint32_t mode)
{
    return os_file_methods_of_path(path)->dir_accessible(path, mode);
}

int32_t os_dir_delete_ex(const char* path, const char*, int32_t)
{
    if (!os_dir_is_exist(path))
        return 0;
    return os_file_methods_of_path(path)->dir_delete(path);
}

/* A path that is itself a symbolic link loses the link, not the folder
   it points to. */
int32_t os_dir_delete_low(const char* path)
{
    struct stat st;
    if (ziz_sys.lstat(path, &st) == 0 && S_ISLNK(st.st_mode))
        return ziz_sys.unlink(path) == 0 ? 1 : 0;
    const int fd = open_top_dir(path);
    if (fd < 0)
        return 0;
    if (!delete_contents(fd, path))
        return 0;
    ziz_sys.rmdir(path);
    return 1;
}

int32_t os_file_delete_with_suffix(const char* directory, const char* suffix)
{
    const int fd = open_top_dir(directory);
    if (fd < 0)
        return 0;
    return delete_suffix_tree(fd, directory, suffix) ? 1 : 0;
}

int32_t os_file_delete_with_suffix_low(const char* directory, const char* suffix)
{
    Folder folder(open_top_dir(directory));
    return folder.is_open() && delete_suffix_files(folder, directory, suffix) ? 1 : 0;
}

} // extern "C"
