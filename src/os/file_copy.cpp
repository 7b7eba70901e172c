/* Whole-file operations of the file layer: copies between any two back-end
   kinds, renames and directory-name swaps, the raw-device listing, path
   checks, mapped and temporary files. A copy or rename picks the table of its
   paths' kind once; the DFS's own copies are the DFS back-end's. Nothing here
   stops the process. */
#include "os/file_copy.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>

#include "base/console.h"
#include "base/elog_messages.h"
#include "base/event_log.h"
#include "base/path.h"
#include "os/file_methods.h"
#include "os/file_open.h"
#include "os/file_rw.h"
#include "base/sys_calls.h"
#include "os/os_settings.h"
#include "os/os_local.h"

#include "os/file_util.h"

namespace {

using ziz_os::kMiB;
using ziz::file::drop;
using ziz::file::kMsgFailed;
using ziz::file::open_retry;

// The number of the try replaces %d, so successive tries in one folder give different names, such
// as tmpABCDEFGXYZPQfilename0 and then tmpABCDEFGXYZPQfilename1.
constexpr const char* kTempDirName = "tmpABCDEFGXYZPQfilename%d";
constexpr int32_t kTempDirTries = 100000;

/* A name is taken when anything at all answers to it, a dangling link
   included. */
bool name_taken(const char* path) { return os_file_methods_of_path(path)->name_taken(path) != 0; }

/* One rename step of a directory swap; a failure is logged with its paths. */
bool exchange_step(const char* from, const char* to)
{
    if (os_file_rename(from, to))
        return true;
    elog_report_ex(ELOG_ERROR, "huge exchange dir name failed! src_path: [%s];  dst_path: [%s]",
                   from, to);
    return false;
}

}  // namespace

extern "C" {

/* ---- Copies ---- */

int32_t os_file_copy(const char* source, const char* destination, int32_t fail_if_exists)
{
    if (source == nullptr || destination == nullptr)
        return 0;
    // Only the value 1 is tested here, but the flag also travels on to the back-end. The DFS copy
    // takes any non-zero value as no leave to overwrite, so 2 passes this test and is still
    // refused there when the destination exists.
    if (fail_if_exists == 1 && os_file_is_exist(destination))
        return 0;
    return os_file_methods_of_paths(source, destination)->copy(source, destination,
                                                               fail_if_exists);
}

/* ---- Renames and directory listings ---- */

int32_t os_file_rename(const char* old_path, const char* new_path)
{
    if (old_path == nullptr || new_path == nullptr)
        return 0;
    const os_file_methods* m = os_file_methods_of_path(old_path);
    // Each kind has one table, so comparing the table addresses compares the kinds. Raw devices
    // and plain files share the local table and do not count as different.
    if (m != os_file_methods_of_path(new_path)) {
        elog_st_report_print(kMsgFailed, 5, "os_file_rename", old_path, new_path,
                             OS_FILE_CODE_BAD_ARG, "different path type");
        return 0;
    }
    return m->rename(old_path, new_path);
}

int32_t os_dir_exchange_name(const char* first, const char* second)
{
    // The temporary name is built in the folder of the first path, so that path must contain a
    // '/'. The second path needs none.
    if (first == nullptr || second == nullptr || strchr(first, '/') == nullptr)
        return 0;
    using PathBuf = std::array<char, OS_DIR_EXCHANGE_PATH_SIZE>;
    PathBuf a{}, b{}, temp{};
    const size_t first_len = strlen(first);
    const size_t second_len = strlen(second);
    if (first_len >= a.size() || second_len >= b.size())
        return 0;
    memcpy(a.data(), first, first_len + 1);
    memcpy(b.data(), second, second_len + 1);
    cut_path_end_dir(a.data());
    cut_path_end_dir(b.data());

    const char* slash = strrchr(a.data(), '/');
    // The length includes the slash: for "/data/db1" the last slash is at index 5 and folder_len
    // is 6, so the first candidate is "/data/tmpABCDEFGXYZPQfilename0".
    const int folder_len = slash == nullptr ? 0 : static_cast<int>(slash - a.data()) + 1;
    int32_t i = 0;
    for (; i < kTempDirTries; i++) {
        int n = snprintf(temp.data(), temp.size(), "%.*s", folder_len, a.data());
        int m = snprintf(temp.data() + n, temp.size() - static_cast<size_t>(n), kTempDirName, i);
        // snprintf answers the length it wanted to write, so a sum of 520 or more means the name
        // was cut. A cut name is refused before anything has been renamed.
        if (m < 0 || static_cast<size_t>(n + m) >= temp.size())
            return 0;
        if (!name_taken(temp.data()))
            break;
    }
    if (i == kTempDirTries)
        return 0;

    if (!exchange_step(a.data(), temp.data()))
        return 0;
    // A pair of different kinds fails at this step, because os_file_rename refuses it. The first
    // directory is then under the temporary name and is moved back.
    if (!exchange_step(b.data(), a.data())) {
        exchange_step(temp.data(), a.data());
        return 0;
    }
    // Now the second directory bears the first name and the second name is free. The undo must run
    // in this order: the first name has to be vacated before the temporary one can return to it.
    if (!exchange_step(temp.data(), b.data())) {
        exchange_step(a.data(), b.data());
        exchange_step(temp.data(), a.data());
        return 0;
    }
    return 1;
}

int32_t os_dir_get_raw_dev(const char* folder, char* slots, uint32_t count, uint32_t* found)
{
    if (found == nullptr)
        return 0;
    *found = 0;
    if (folder == nullptr)
        return 0;
    DIR* dir = ziz_sys.opendir(folder);
    if (dir == nullptr)
        return 0;
    std::array<char, ZQ_PATH_BUF_LEN> full{};
    while (struct dirent* entry = ziz_sys.readdir(dir)) {
        int n = snprintf(full.data(), full.size(), "%s/%s", folder, entry->d_name);
        if (n < 0 || n > ZQ_PATH_MAX_LEN)
            continue;
        if (os_file_type_via_path(full.data()) != OS_FILE_TYPE_RAW)
            continue;
        // Counting goes on after the slots are full, so the caller learns the number needed. With
        // 5 devices and count 3, three names are stored, *found is 5 and the answer is 0. Null
        // slots store nothing but count the same.
        if (*found < count && slots != nullptr) {
            char* slot = slots + static_cast<size_t>(*found) * OS_RAW_DEV_SLOT_SIZE;
            snprintf(slot, OS_RAW_DEV_SLOT_SIZE, "%s", entry->d_name);
        }
        ++*found;
    }
    ziz_sys.closedir(dir);
    return count >= *found ? 1 : 0;
}

int32_t os_file_is_using(const char*) { return 0; }
/* ---- Path checks ---- */

int32_t is_valid_pathname(const char* path, int32_t flag)
{
    if (path == nullptr)
        return 0;
    return os_file_methods_of_path(path)->path_is_valid(path, flag);
}

int32_t os_fil_path_cmp(char* path1, char* path2, int32_t flag)
{
    // Both paths are checked before either is changed, so an invalid one leaves both texts as they
    // were. The answer 0 then looks the same as for two different paths.
    if (!is_valid_pathname(path1, flag) || !is_valid_pathname(path2, flag))
        return 0;
    utl_file_path_dirchar_convert(path1);
    utl_file_path_dirchar_convert(path2);
    return strcmp(path1, path2) == 0 ? 1 : 0;
}

int32_t os_file_check_postfix(const char* name)
{
    if (name == nullptr)
        return 0;
    // Only the text from the last dot counts: "a.log" passes, while "a.log.gz" and "a.LOG" do not.
    const char* dot = strrchr(name, '.');
    if (dot == nullptr)
        return 0;
    return strcmp(dot, ".txt") == 0 || strcmp(dot, ".log") == 0 || strcmp(dot, ".ini") == 0 ? 1
                                                                                            : 0;
}

/* ---- Mapped and temporary files ---- */

void* os_create_mem_map_file(int32_t fd, uint16_t size_mb, int32_t* code)
{
    int32_t ignored;
    int32_t* out = code != nullptr ? code : &ignored;
    if (fd == -1) {
        *out = OS_FILE_CODE_MAP_FAILED;
        return nullptr;
    }
    if (size_mb == 0) {
        *out = OS_FILE_CODE_BAD_ARG;
        return nullptr;
    }
    // The mapping is private, so writes to it never reach the file. It stays valid after fd is
    // closed, and touching pages wholly past the end of the file raises SIGBUS.
    void* map = mmap(nullptr, size_mb * kMiB, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    // Callers test for NULL: a failed mapping is never handed out.
    if (map == MAP_FAILED) {
        *out = OS_FILE_CODE_MAP_FAILED;
        return nullptr;
    }
    *out = 0;
    return map;
}

int32_t os_linux_tmp_file_create(void* context, uint16_t size_mb)
{
    // A nameless file in the temporary folder, as tmpfile makes it, but
    // without a stream that the caller could never release.
    int fd = open_retry(P_tmpdir, O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    // These errors mean that the kernel or the file system of the folder lacks O_TMPFILE. The file
    // from tmpfile has no name left either; duplicating its descriptor keeps it open once the
    // stream is closed.
    if (fd < 0 && (errno == EISDIR || errno == EOPNOTSUPP)) {
        FILE* stream = tmpfile();
        if (stream != nullptr) {
            fd = fcntl(fileno(stream), F_DUPFD_CLOEXEC, 0);
            fclose(stream);
        }
    }
    if (fd < 0)
        return -1;
    if (!os_file_extend_fast(context, fd, 0, size_mb * kMiB)) {
        drop(fd);
        return -1;
    }
    return fd;
}

/* ---- Settings ---- */

int32_t is_zss_env(void) { return global_os_var.zss_env == 1 ? 1 : 0; }

int32_t os_get_n_io_thread(void) { return global_os_var.io_thread_count; }

int32_t os_io_timeout_get(void) { return global_os_var.io_timeout; }

}  // extern "C"
