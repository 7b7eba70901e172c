/* Reading and writing the control file. A read tries every mirror copy and,
   for a checksum that stays wrong, whole passes again before it gives up;
   an ordinary file is replaced crash-safe (new file, read back, rename),
   other back-ends are written in place and read back. Backups carry the
   image's date in their name; pruning counts only names of that form. */
#include "ctlfile/ctl_store.h"
#include "ctlfile/ctl_list.h"

#include <ctype.h>
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <set>
#include <string>

#include "base/console.h"
#include "base/event_log.h"
#include "base/halt.h"
#include "base/ini_para_no.h"
#include "base/path.h"
#include "base/sys_calls.h"
#include "os/file_asm.h"
#include "os/file_copy.h"
#include "os/file_dir.h"
#include "os/file_open.h"
#include "os/file_rewrite.h"
#include "os/file_rw.h"
#include "os/thread.h"
#include "params/ini_info.h"
#include "scalar/cur_time.h"

namespace {

// One call of list_get_retry makes at most six tries with a 500 ms pause between them, so it
// sleeps 5 * 500 = 2,500 ms in total before it halts.
constexpr uint32_t kGetTries = 6;
constexpr uint32_t kGetPauseMs = 500;
// Used by ctl_read_from_file when its halt flag is set: four passes over the copies with three
// pauses of 50 ms between them, then a halt.
constexpr uint32_t kChksumPasses = 4;
constexpr uint32_t kChksumPauseMs = 50;
// Counts repeats, not walks: ctl_info_get_for_backup goes through the list once and then up to
// five more times.
constexpr uint32_t kBackupRestarts = 5;
// "/zq_" + 21 characters of time + ".ctl"
constexpr size_t kSafetyNameRoom = 29;
// 14 digits, an underscore and 6 digits. ctl_get_local_time_str must write exactly this many
// characters, because is_backup_name rejects a name of any other length.
constexpr size_t kTimeStrLen = 21;
// 3 + 21 + 4 = 28 characters. kSafetyNameRoom is one larger, for the slash in front of the name.
constexpr size_t kDatedNameLen = 3 + kTimeStrLen + 4;

// The start-up count and time of the content last passed to ctl_info_flush_low, or set directly.
// They are kept here so that ctl_get_database_startup_info can answer without reading a file. No
// lock is taken around them in this unit.
uint64_t g_startup_cnt;
zqtime g_startup_time;

using Aligned = ziz_ctlfile::AlignedBuf;

// Empty when the path cannot be cut. The write functions then skip creating a directory, and the
// clean-up skips the search beside the file.
std::string dir_of(const char* path)
{
    char dir[ZQ_PATH_BUF_LEN];
    if (utl_cut_path_filename(path, dir) == 0)
        return std::string();
    return dir;
}

bool starts_with_nocase(const char* text, const char* prefix)
{
    return strncasecmp(text, prefix, strlen(prefix)) == 0;
}

// A dated backup's name: "zq_" 14 digits "_" 6 digits ".ctl".
bool is_backup_name(const char* name)
{
    // The length is tested first, so the fixed offsets used below, 3 for the time and 24 for the
    // extension, lie inside the string.
    if (strlen(name) != kDatedNameLen || strncasecmp(name, "zq_", 3) != 0
        || strcasecmp(name + 3 + kTimeStrLen, ".ctl") != 0)
        return false;
    for (size_t i = 0; i < kTimeStrLen; i++) {
        const char c = name[3 + i];
        // Position 14 of the time, which is name[17], must be the underscore; the other 20
        // positions must be digits. The cast to unsigned char is needed because isdigit is
        // undefined for negative char values.
        if (i == 14 ? c != '_' : isdigit(static_cast<unsigned char>(c)) == 0)
            return false;
    }
    return true;
}

/* A write killed while it made a safety copy or a dated backup leaves the
   copy's new file ("zq_<time>.ctl.new<pid>.<n>") under a name no later
   write repeats: the folder is searched for them, and those of processes
   that no longer run go. Finished copies are never touched. */
void remove_dead_copy_temps(const std::string& folder)
{
    DIR* d = ziz_sys.opendir(folder.c_str());
    if (d == nullptr)
        return;
    // Names are gathered first and cleaned after the folder is closed, so no entry is removed
    // while readdir is still walking. The set folds several leftovers of one copy into a single
    // clean-up call.
    std::set<std::string> copies;
    while (const dirent* e = ziz_sys.readdir(d)) {
        const std::string name = e->d_name;
        // Only names longer than 28 characters whose first 28 form a backup name go on. A finished
        // copy is exactly 28 long and so drops out here.
        if (name.size() <= kDatedNameLen || !is_backup_name(name.substr(0, kDatedNameLen).c_str()))
            continue;
        // The four characters right after the dated name decide: "zq_<time>.ctl.new..." yields
        // ".new". The set receives the copy's own path without that suffix, which is what
        // os_file_rewrite_cleanup is given.
        const std::string tag = name.substr(kDatedNameLen, 4);
        if (tag == ".new" || tag == ".old")
            copies.insert(folder + "/" + name.substr(0, kDatedNameLen));
    }
    ziz_sys.closedir(d);
    for (const std::string& copy : copies)
        os_file_rewrite_cleanup(copy.c_str());
}

/* After a successful open or write of path: what crashed writes left of
   their copies beside an ordinary file and in the backup folder. */
void remove_dead_copy_temps_of(void* ctx, const char* path)
{
    if (os_file_type_via_path(path) == OS_FILE_TYPE_NORMAL) {
        const std::string dir = dir_of(path);
        if (!dir.empty())
            remove_dead_copy_temps(dir);
    }
    const char* bak = ini_get_str_value(ctx, INI_PARA_CTL_BAK_PATH);
    if (bak != nullptr && bak[0] != '\0')
        remove_dead_copy_temps(bak);
}

// Matches on the exact text of the path. ctl_collect_bak_files uses it to keep the listed control
// files out of the backups it may later have deleted.
bool is_listed(const ctl_sys* sys, const std::string& path)
{
    for (const ctl_path_node* n = sys->first; n != nullptr; n = n->next)
        if (path == n->path)
            return true;
    return false;
}

/* ---- reading ---- */

enum class Got { ok, failed, chksum };

// Sequential reads until n bytes or the end; the bytes read.
int32_t read_seq(os_file_handle h, uint8_t* buf, uint32_t n)
{
    uint32_t done = 0;
    while (done < n) {
        int32_t got = 0;
        if (os_file_read_normal(h, buf + done, n - done, &got) == 0)
            return -1;
        // End of file is not an error here: the short count goes back, and read_copy compares it
        // with the length it asked for.
        if (got <= 0)
            break;
        done += static_cast<uint32_t>(got);
    }
    return static_cast<int32_t>(done);
}

// The image of one open copy parsed into *out.
Got read_copy(void* ctx, const char* path, os_file_type type, os_file_handle h, uint8_t copy,
              ctl_info** out, bool* closed)
{
    (void)ctx;
    // One block more than the header itself: 2,048 + 512 = 2,560 bytes, zeroed by the constructor
    // and released on every return path.
    Aligned hdr(CTL_HDR_SIZE + CTL_BLOCK);
    if (hdr.p == nullptr)
        return Got::failed;
    const bool normal = type == OS_FILE_TYPE_NORMAL;
    const bool dfs = type == OS_FILE_TYPE_DFS;
    // 0 when the back-end cannot tell; a DFS file is read by its size.
    const uint64_t file_size = os_file_size_in_bytes(h);
    bool hdr_ok;
    if (normal)
        hdr_ok = read_seq(h, hdr.p, CTL_HDR_SIZE) == CTL_HDR_SIZE;
    else if (dfs)
        hdr_ok = file_size >= CTL_HDR_SIZE && os_file_read_by_offset(h, 0, hdr.p, CTL_HDR_SIZE) == 1;
    else
        hdr_ok = os_file_nth_copy_read_by_offset(nullptr, h, copy, 0, hdr.p, CTL_HDR_SIZE) == 1;
    // From here to the close below, a return leaves *closed false, so ctl_read_from_file closes
    // the handle.
    if (!hdr_ok) {
        elog_report_ex(ELOG_ERROR, "ctl_read_from_file fail: read header fail. path: '%s'", path);
        return Got::failed;
    }
    // Nothing is allocated for a body the header or the file cannot hold.
    if (!ziz_ctlfile::image_header_ok(path, hdr.p))
        return Got::failed;
    const uint32_t body_len = ziz_ctlfile::image_body_len(hdr.p);
    // A body of 1,024 bytes needs a file of at least 3,072. A size of 0 passes for the back-ends
    // that cannot report one, but not for DFS. A file longer than needed is accepted.
    if ((file_size != 0 || dfs) && file_size < static_cast<uint64_t>(body_len) + CTL_HDR_SIZE) {
        elog_report_ex(ELOG_ERROR, "ctl_read_from_file fail: length invalid. path: '%s' len: %d",
                       path, static_cast<int32_t>(file_size));
        return Got::failed;
    }
    Aligned body(body_len + CTL_BLOCK);
    if (body.p == nullptr)
        return Got::failed;
    int32_t got;
    if (normal)
        got = read_seq(h, body.p, body_len);
    else if (dfs)
        got = os_file_read_by_offset(h, CTL_HDR_SIZE, body.p, body_len) == 1
                  ? static_cast<int32_t>(body_len) : -1;
    else
        got = os_file_nth_copy_read_by_offset(nullptr, h, copy, CTL_HDR_SIZE, body.p, body_len) == 1
                  ? static_cast<int32_t>(body_len) : -1;
    // A short read and a failed read both end here. The log tells them apart: ret = 0 with
    // len_read = 0 for an error, ret = 1 with the bytes received for a short file.
    if (got != static_cast<int32_t>(body_len)) {
        elog_report_ex(ELOG_ERROR, "ctl_read_from_file '%s' failed, ret = %d, len_read = %d, len = %d",
                       path, got < 0 ? 0 : 1, got < 0 ? 0 : got, static_cast<int32_t>(body_len));
        return Got::failed;
    }
    // Everything needed is in memory by now, so the handle is released before checking and
    // parsing. *closed must be set with it, or the caller would close the handle a second time.
    if (normal)
        os_file_close_normal(h);
    else
        os_file_close(h);
    *closed = true;
    const int8_t calc = ctl_calc_chksum(0, body.p, body_len);
    // Both sides have to be signed 8-bit values to compare equal: a stored byte 0x90 becomes -112,
    // as the calculated sum does. Left as uint8_t it would be 144 and would never match.
    const int8_t stored = static_cast<int8_t>(hdr.p[134]);
    if (calc != stored) {
        elog_report_ex(ELOG_ERROR, "ctl_read_from_file fail: chksum_calc[%d] != chksum[%d]. path: '%s'",
                       calc, stored, path);
        // Kept apart from Got::failed because a wrong sum is the one result for which
        // ctl_read_from_file may repeat whole passes; the other failures are not worth a repeat.
        return Got::chksum;
    }
    const zqtime now = zqtime_now(ctx, 0);
    *out = ziz_ctlfile::image_parse(path, hdr.p, body.p, body_len, &now);
    // On success the parsed content belongs to the caller, who releases it with
    // ctl_info_destory_low, or with ctl_info_destory when the list lock is held as well.
    return *out != nullptr ? Got::ok : Got::failed;
}

/* ---- writing ---- */

struct ReadBack {
    // The flags carry the cause of a refusal out of check_new_file, whose -1 alone does not say
    // whether the file could not be read or came back different. write_normal answers the two
    // cases differently.
    const uint8_t* image;
    uint32_t len;
    bool read_failed = false;
    bool mismatch = false;
};

// Whether the body read back sums to the header byte read back.
bool sums_match(const uint8_t* back, uint32_t len)
{
    const uint32_t body = ziz_ctlfile::image_body_len(back);
    // The length comes from the bytes read back, so it is bounded before it is used for the sum:
    // with len = 3,072 a body of up to 1,024 is summed and anything larger counts as a mismatch.
    // len must be at least CTL_HDR_SIZE, or the unsigned subtraction wraps.
    if (body > len - CTL_HDR_SIZE)
        return false;
    return static_cast<uint8_t>(ctl_calc_chksum(0, back + CTL_HDR_SIZE, body)) == back[134];
}

// Callback for os_file_rewrite_safe_checked: 0 accepts the new file, -1 refuses it. It reads the
// whole file back through the descriptor at explicit offsets and leaves the reason for a refusal
// in the ReadBack passed as arg.
int32_t check_new_file(int fd, size_t length, void* arg)
{
    auto* rb = static_cast<ReadBack*>(arg);
    Aligned back(static_cast<uint32_t>(length));
    if (back.p == nullptr) {
        rb->read_failed = true;
        return -1;
    }
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ziz_sys.pread(fd, back.p + done, length - done, static_cast<off_t>(done));
        // pread may return fewer bytes than asked, hence the loop. Zero means the file ends before
        // length and is treated like a read error.
        if (n <= 0) {
            rb->read_failed = true;
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    if (!sums_match(back.p, rb->len)) {
        rb->mismatch = true;
        return -1;
    }
    return 0;
}

// A wrong sum on data just written stops the server instead of returning a code, so callers need
// no path for it. The log entry comes first because nothing runs after the halt.
[[noreturn]] void halt_write_chksum(const char* path)
{
    elog_report_ex(ELOG_ERROR, "ctl_write_to_file check sum failed. path: '%s'", path);
    zq_sys_halt("ctl_write_to_file check sum failed", -1);
}

// An ordinary file, replaced through a new file that is read back first.
int32_t write_normal(const char* path, const uint8_t* image, uint32_t len)
{
    const std::string dir = dir_of(path);
    // Created only when missing. An existence test and a create call that both return 0 make the
    // write fail before any file is touched.
    if (!dir.empty() && os_dir_is_exist(dir.c_str()) == 0 && os_dir_create(dir.c_str()) == 0) {
        elog_report_ex(ELOG_INFO, "ctl_write_to_file: create directory failed(path: %s)", dir.c_str());
        return CTL_CODE_OPEN_FAILED;
    }
    ReadBack rb{image, len};
    const int32_t rc = os_file_rewrite_safe_checked(path, image, len, 0644, check_new_file, &rb);
    if (rc == 0)
        return 0;
    // The flags are looked at before rc, since a refusal by the callback also arrives as a nonzero
    // rc and would otherwise be logged as a failed write.
    if (rb.mismatch)
        halt_write_chksum(path);
    if (rb.read_failed) {
        elog_report_ex(ELOG_INFO,
            "ctl_write_to_file: os_file_read_by_offset_normal failed when calculate checksum(path: %s, len: %d)",
            path, static_cast<int32_t>(len));
        return -1;
    }
    if (rc == OS_REWRITE_CREATE) {
        elog_report_ex(ELOG_INFO, "ctl_write_to_file: os file create failed(path: %s)", path);
        return CTL_CODE_OPEN_FAILED;
    }
    elog_report_ex(ELOG_INFO,
        "ctl_write_to_file: os_file_write_by_offset_normal failed(path: %s, write_len: %d)", path,
        static_cast<int32_t>(len));
    return CTL_CODE_WRITE_FAILED;
}

// Storage server, raw device or DFS: written in place, flushed, read back.
int32_t write_in_place(void* ctx, const char* path, os_file_type type, const ctl_info* info,
                       const uint8_t* image, uint32_t len)
{
    elog_report_ex(ELOG_INFO, "ctl_write_to_file file: %s", path);
    os_file_handle h;
    // A raw device is opened without asking whether it exists and is never created. Other
    // back-ends open an existing file and create a missing one in the branch below.
    if (type == OS_FILE_TYPE_RAW || os_file_is_exist(path) != 0) {
        h = os_file_open_real(path, 0, 0, __FILE__, __LINE__);
        if (h == OS_FILE_HANDLE_INVALID) {
            elog_report_ex(ELOG_INFO, "ctl_write_to_file: os file open failed(path: %s)", path);
            return CTL_CODE_OPEN_FAILED;
        }
    } else {
        const std::string dir = dir_of(path);
        if (!dir.empty() && os_dir_is_exist(dir.c_str()) == 0 && os_dir_create(dir.c_str()) == 0) {
            elog_report_ex(ELOG_INFO, "ctl_write_to_file: create directory failed(path: %s)",
                           dir.c_str());
            return CTL_CODE_OPEN_FAILED;
        }
        // The initial size is calculated from the content and the number of mirror copies comes
        // from info->n_copy, so n_copy takes effect only when the file is created, not when an
        // existing one is overwritten.
        h = os_file_create_with_copy(ctx, path, ctl_info_len_calc(info), 0, 0, 0, 0,
                                     info->n_copy, 0);
        if (h == OS_FILE_HANDLE_INVALID) {
            elog_report_ex(ELOG_INFO, "ctl_write_to_file: os file create failed(path: %s)", path);
            return CTL_CODE_OPEN_FAILED;
        }
    }
    // Cuts a file on ASM to the new image's length. A failure is only logged and the write goes
    // on, because a reader takes the body length from the header and accepts a longer file.
    if (type == OS_FILE_TYPE_ASM && os_file_trunc(__FILE__, h, len, __LINE__) == 0)
        elog_report_ex(ELOG_INFO, "ctl_write_to_file: os_file_trunc failed(path: %s, offset: %d)",
                       path, static_cast<int32_t>(len));
    if (os_file_write_by_offset(h, 0, image, len) != 1) {
        elog_report_ex(ELOG_INFO,
            "ctl_write_to_file: os_file_write_by_offset failed(path: %s, write_len: %d)", path,
            static_cast<int32_t>(len));
        os_file_close(h);
        return CTL_CODE_WRITE_FAILED;
    }
    // Acknowledged only once on disk: a refused flush is a failed write.
    if (os_file_flush(h) != 1) {
        elog_report_ex(ELOG_INFO, "ctl_write_to_file: os_file_flush failed(path: %s)", path);
        os_file_close(h);
        return CTL_CODE_WRITE_FAILED;
    }
    Aligned back(len);
    // An allocation failure is handled like a failed read: the image is on disk but unverified, so
    // the write is not reported as done.
    if (back.p == nullptr || os_file_read_by_offset(h, 0, back.p, len) != 1) {
        elog_report_ex(ELOG_INFO,
            "ctl_write_to_file: os_file_read_by_offset failed when calculate checksum(path: %s, len: %d)",
            path, static_cast<int32_t>(len));
        os_file_close(h);
        return -1;
    }
    if (!sums_match(back.p, len))
        halt_write_chksum(path);
    // A failed close turns a verified write into a failure, and list_flush then drops the path
    // from the list.
    if (os_file_close(h) == 0) {
        elog_report_ex(ELOG_INFO, "ctl_write_to_file: os_file_close failed(path: %s)", path);
        return -1;
    }
    return 0;
}

// Frees the node and its path, so the caller must fetch n->next beforehand, as list_flush does.
void unlink_node(ctl_sys* sys, ctl_path_node* n)
{
    ziz_ctlfile::list_unlink(n, sys->first, sys->last, sys->n_path);
    free(n->path);
    free(n);
}

} // namespace

namespace ziz_ctlfile {

AlignedBuf::AlignedBuf(uint32_t n)
{
    // aligned_alloc wants a size that is a multiple of the alignment, so n is rounded up to whole
    // blocks: 1 gives 512, 513 gives 1,024. Zero is raised to 1 so that the buffer still has one
    // block. When memory runs out p stays null, which every user has to test.
    const size_t size = round_block(n == 0 ? 1 : n);
    p = static_cast<uint8_t*>(aligned_alloc(CTL_BLOCK, size));
    if (p != nullptr)
        memset(p, 0, size);
}

AlignedBuf::~AlignedBuf() { free(p); }

// Reads the listed files in order until one can be parsed. On success it returns 0 with sys->mutex
// still held, so the content cannot be rewritten under the caller; for the global list
// ctl_info_destory releases both. On failure, which includes an empty list, the mutex is already
// released and *out is null.
int32_t list_get(void* ctx, ctl_sys* sys, ctl_info** out, int32_t halt_flag, bool skip_missing)
{
    *out = nullptr;
    os_mutex2_enter(&sys->mutex);
    for (const ctl_path_node* n = sys->first; n != nullptr; n = n->next) {
        // A missing file is passed over only with halt_flag 0. With the flag set it goes on to
        // ctl_read_from_file, which halts when the open fails.
        if (skip_missing && halt_flag == 0 && os_file_is_exist(n->path) == 0)
            continue;
        if (ctl_read_from_file(ctx, n->path, out, halt_flag) == 0) {
            // Under the lock no rewrite of ours runs: what crashed ones
            // left beside the file goes now.
            if (os_file_type_via_path(n->path) == OS_FILE_TYPE_NORMAL)
                os_file_rewrite_cleanup(n->path);
            remove_dead_copy_temps_of(ctx, n->path);
            return 0;
        }
    }
    os_mutex2_exit(&sys->mutex);
    return CTL_CODE_READ_FAILED;
}

// Returns only with success, and then with the lock held as list_get leaves it. Between tries the
// lock is free, so another thread can use or repair the list during the pause. After the last try
// it halts with halt_text.
int32_t list_get_retry(void* ctx, ctl_sys* sys, ctl_info** out, bool skip_missing,
                       const char* halt_text)
{
    for (uint32_t i = 0; i < kGetTries; i++) {
        if (list_get(ctx, sys, out, 0, skip_missing) == 0)
            return 0;
        if (i + 1 < kGetTries)
            os_thread_sleep_low(kGetPauseMs);
    }
    zq_sys_halt(halt_text, CTL_CODE_READ_FAILED);
}

// Writes the content to each listed file and removes from the list those that fail, so later reads
// and writes no longer use them. Returns the code of the last failure, 0 if there was none, and
// counts the successes in *written. It takes no lock although it unlinks nodes, so the caller must
// hold the list's mutex.
int32_t list_flush(void* ctx, ctl_sys* sys, const ctl_info* info, uint32_t* written)
{
    int32_t code = 0;
    *written = 0;
    ctl_path_node* n = sys->first;
    while (n != nullptr) {
        // Fetched before the write because unlink_node may free n.
        ctl_path_node* next = n->next;
        const int32_t rc = ctl_write_to_file(ctx, n->path, info);
        if (rc == 0) {
            (*written)++;
        } else {
            elog_report_ex(ELOG_INFO, "ctl_write_to_file failed in ctl_info_flush, code: %d, path: %s\n",
                           rc, n->path);
            code = rc;
            unlink_node(sys, n);
        }
        n = next;
    }
    return code;
}

} // namespace ziz_ctlfile

extern "C" {

// Tries the mirror copies in turn and returns at the first that parses. halt_flag decides how
// failure ends: with 0 a code comes back after one pass; otherwise a failed open halts at once,
// and a wrong checksum leads to repeated passes and finally a halt. Failures of other kinds return
// CTL_CODE_READ_FAILED in both modes.
int32_t ctl_read_from_file(void* ctx, const char* path, ctl_info** out, int32_t halt_flag)
{
    *out = nullptr;
    if (path == nullptr || path[0] == '\0')
        return CTL_CODE_READ_FAILED;
    const os_file_type type = os_file_type_via_path(path);
    const bool normal = type == OS_FILE_TYPE_NORMAL;
    for (uint32_t pass = 0;; pass++) {
        bool chksum_failed = false;
        // Starts at one and is raised once the first copy is open, since the number of copies is
        // asked through the handle. An ordinary file keeps one.
        uint32_t n_copy = 1;
        for (uint32_t copy = 0; copy < n_copy; copy++) {
            const os_file_handle h = normal ? os_file_open_normal(path)
                                            : os_file_open_real(path, 0, 0, __FILE__, __LINE__);
            // An open failure ends the call without trying further copies: each copy is reached by
            // opening the same path and differs only in the copy number used for reading.
            if (h == OS_FILE_HANDLE_INVALID) {
                if (halt_flag != 0) {
                    elog_st_report(363, 1, path);
                    zq_sys_halt("ctl_read_from_file open file failed, halt now!!!",
                                CTL_CODE_HALT_OPEN);
                }
                if (type == OS_FILE_TYPE_ASM) {
                    aq_fprintf_inner(stderr,
                        "ctl file:[%s] is on asm file system, please check the zcr_ini parameter is correct or zqasmsvr is active, then try again.\n",
                        path);
                    elog_report_ex(ELOG_ERROR,
                        "ctl file:[%s] is on asm file system, please check the zcr_ini parameter is correct or zqasmsvr is active, then try again.",
                        path);
                }
                return CTL_CODE_OPEN_FAILED;
            }
            if (copy == 0 && (type == OS_FILE_TYPE_ASM || type == OS_FILE_TYPE_RAW
                              || type == OS_FILE_TYPE_DFS)) {
                int16_t copies = 0;
                uint8_t flag = 0;
                if (os_asm3_get_file_n_copy(h, &copies, &flag) >= 0 && copies > 1)
                    n_copy = static_cast<uint32_t>(copies);
            }
            bool closed = false;
            const Got got = read_copy(ctx, path, type, h, static_cast<uint8_t>(copy), out, &closed);
            if (!closed) {
                if (normal)
                    os_file_close_normal(h);
                else
                    os_file_close(h);
            }
            if (got == Got::ok)
                return 0;
            // One wrong sum in a pass is enough to earn another pass, even if a later copy failed
            // differently. Without halt_flag the mark is not set and the function returns after
            // this pass.
            if (got == Got::chksum && halt_flag != 0) {
                elog_report_ex(ELOG_ERROR, "ctl_read_from_file fail: check sum fail. path: '%s'", path);
                chksum_failed = true;
            }
            if (copy + 1 < n_copy)
                elog_report_ex(ELOG_INFO, "Try to read zq.ctl from [%d]th copy.",
                               static_cast<int32_t>(copy + 1));
        }
        if (!chksum_failed)
            return CTL_CODE_READ_FAILED;
        if (pass + 1 >= kChksumPasses)
            zq_sys_halt("ctl_read_from_file fail: check sum failed", CTL_CODE_READ_FAILED);
        os_thread_sleep(kChksumPauseMs);
    }
}

// A single walk through the global list with no retry and no skipping of missing files. Success
// leaves the list locked until ctl_info_destory.
int32_t ctl_info_get_low(void* ctx, ctl_info** out, int32_t halt_flag)
{
    return ziz_ctlfile::list_get(ctx, &global_ctl_sys, out, halt_flag, false);
}

int32_t ctl_info_get(void* ctx, ctl_info** out)
{
    return ziz_ctlfile::list_get_retry(ctx, &global_ctl_sys, out, false,
        "ctl_info_get failed! Check if zq.ctl exists and verify zqserver user has privilege to access it. Maybe can repair it by using backup control file zq.ctl.bak in ctl_path or system_path");
}

// Like ctl_info_get it returns content with the lock held, but it never halts: on failure it
// unlocks and returns a code. The lock is kept through the pauses between walks.
int32_t ctl_info_get_for_backup(void* ctx, ctl_info** out)
{
    *out = nullptr;
    ctl_sys_enter();
    for (uint32_t restart = 0;; restart++) {
        bool ended_missing = false;
        bool any = false;
        for (const ctl_path_node* n = global_ctl_sys.first; n != nullptr; n = n->next) {
            any = true;
            if (os_file_is_exist(n->path) == 0) {
                elog_report_ex(ELOG_WARNING, "ctl_info_get_for_backup, ctl_file[%s] not exist!",
                               n->path);
                ended_missing = true;
                continue;
            }
            // Tracks only the last path of the walk: if that one was missing, the walk is
            // repeated; if it existed but could not be read, the search ends.
            ended_missing = false;
            if (ctl_read_from_file(ctx, n->path, out, 0) == 0)
                return 0;
            elog_report_ex(ELOG_WARNING, "ctl_info_get_for_backup, ctl_file[%s] exist, but failed",
                           n->path);
        }
        if (!any || !ended_missing || restart >= kBackupRestarts)
            break;
        os_thread_sleep_low(10 * ((restart + 1) ^ 2));
    }
    ctl_sys_exit();
    elog_report_ex(ELOG_WARNING, "ctl_info_get_for_backup failed");
    return CTL_CODE_READ_FAILED;
}

// Counterpart of the successful gets on the global list: frees the content and gives up the lock
// they left held. Null returns without unlocking, because a failed get has already done so.
// Content that was read without the lock goes to ctl_info_destory_low instead.
void ctl_info_destory(ctl_info* info)
{
    if (info == nullptr)
        return;
    ctl_info_destory_low(info);
    ctl_sys_exit();
}

// Order matters here: old backups are pruned, the present file is copied aside, the image is built
// and written, and only after success is a new backup added and the copy aside deleted. A failed
// write therefore leaves that copy beside the file for recovery.
int32_t ctl_write_to_file(void* ctx, const char* path, const ctl_info* info)
{
    if (path == nullptr || path[0] == '\0' || info == nullptr)
        return CTL_CODE_OPEN_FAILED;
    const char* bak = ini_get_str_value(ctx, INI_PARA_CTL_BAK_PATH);
    const std::string bak_dir = bak != nullptr ? bak : "";
    // Pruning precedes the new backup, so the folder can hold one more than the configured number
    // afterwards: with 10 to keep, it is cut to 10 and this write makes it 11.
    if (!bak_dir.empty())
        ctl_del_bak_files_if_necessary(ctx, bak_dir.c_str());
    const os_file_type type = os_file_type_via_path(path);

    std::string safety;
    if ((type == OS_FILE_TYPE_NORMAL || type == OS_FILE_TYPE_ASM) && os_file_is_exist(path) != 0) {
        const std::string dir = dir_of(path);
        // The slash and name take 29 characters, so the directory may have at most 256 - 29 = 227.
        // A longer one refuses the write before anything is changed.
        if (dir.size() + kSafetyNameRoom > CTL_PATH_MAX) {
            elog_report_ex(ELOG_ERROR, "path of backup control file %s is too long", dir.c_str());
            return CTL_CODE_PATH_TOO_LONG;
        }
        char stamp[32];
        ctl_get_local_time_str(ctx, stamp);
        safety = dir + "/zq_" + stamp + ".ctl";
        // A failed copy does not stop the write. Clearing the name makes sure that the later
        // delete is not aimed at a file that was not made.
        if (os_file_copy(path, safety.c_str(), 0) == 1)
            elog_st_report(51, 2, path, safety.c_str());
        else
            safety.clear();
    }

    uint8_t* image = nullptr;
    uint32_t len = 0;
    int32_t rc;
    if (!ziz_ctlfile::image_build(info, &image, &len))
        rc = CTL_CODE_WRITE_FAILED;
    else if (type == OS_FILE_TYPE_NORMAL)
        rc = write_normal(path, image, len);
    else
        rc = write_in_place(ctx, path, type, info, image, len);

    if (rc == 0) {
        // Content without a database version or without tablespaces is not backed up. The result
        // of ctl_backup is ignored: the control file is already written, and a missing backup does
        // not undo that.
        if (info->db_version != 0 && info->n_ts != 0 && !bak_dir.empty())
            ctl_backup(ctx, path, bak_dir.c_str(), info->n_copy, image, len);
        if (!safety.empty())
            os_file_delete(safety.c_str());
        remove_dead_copy_temps_of(ctx, path);
    }
    free(image);
    return rc;
}

// Records the start-up values before writing, so they change even if no file can be written. One
// written file is enough for success, since the failed ones have left the list; the failure code
// is returned only when none was written.
int32_t ctl_info_flush_low(void* ctx, const ctl_info* info)
{
    ctl_set_database_startup_info(info->startup_cnt, &info->last_startup_time);
    uint32_t written = 0;
    const int32_t code = ziz_ctlfile::list_flush(ctx, &global_ctl_sys, info, &written);
    return written > 0 ? 0 : code;
}

// For callers that cannot go on without a written control file: a negative code halts the server
// instead of coming back.
int32_t ctl_info_flush(void* ctx, const ctl_info* info)
{
    const int32_t rc = ctl_info_flush_low(ctx, info);
    if (rc < 0) {
        char text[64];
        snprintf(text, sizeof text, "ctl_info_flush failed! code: %d", rc);
        zq_sys_halt(text, rc);
    }
    return rc;
}

// A null time changes only the count and keeps the earlier time.
void ctl_set_database_startup_info(uint64_t count, const zqtime* time)
{
    g_startup_cnt = count;
    if (time != nullptr)
        g_startup_time = *time;
}

void ctl_get_database_startup_info(uint64_t* count, zqtime* time)
{
    if (count != nullptr)
        *count = g_startup_cnt;
    if (time != nullptr)
        *time = g_startup_time;
}

// buf needs at least 22 bytes: 21 characters and the terminator. The fixed width with leading
// zeros makes the text order of two stamps their order in local time, which ctl_collect_bak_files
// relies on to find the oldest backup.
void ctl_get_local_time_str(void* ctx, char* buf)
{
    const zqtime t = zqtime_now(ctx, 6);
    int32_t y, mo, d, h, mi, s, frac;
    int16_t tz;
    zqtime_decode(&t, &y, &mo, &d, &h, &mi, &s, &frac, &tz);
    // Unsigned fields: each takes exactly its width, which the name's form needs.
    const auto u = [](int32_t v, int32_t m) { return static_cast<unsigned>(v < 0 ? 0 : v % m); };
    // The fraction is divided by 1,000 to fit six digits: 123456789 prints as 123456. The modulus
    // caps each field at its width, and negative values print as zeros.
    snprintf(buf, kTimeStrLen + 1, "%04u%02u%02u%02u%02u%02u_%06u", u(y, 10000), u(mo, 100),
             u(d, 100), u(h, 100), u(mi, 100), u(s, 100), u(frac / 1000, 1000000));
}

// Writes the image just stored as a new dated file in bak_dir. Only a path that is too long, a
// folder that cannot be made or a file that cannot be created gives a nonzero result; a write that
// fails later is logged and still returns 0.
int32_t ctl_backup(void* ctx, const char* path, const char* bak_dir, uint8_t n_copy,
                   const uint8_t* image, uint32_t len)
{
    (void)n_copy;
    char base[ZQ_PATH_BUF_LEN];
    utl_cut_path(path, base);
    // Control files whose name begins with "zqtemp", in either case, get no backup, and that
    // counts as success.
    if (starts_with_nocase(base, "zqtemp"))
        return 0;
    char stamp[32];
    ctl_get_local_time_str(ctx, stamp);
    const std::string name = std::string("zq_") + stamp + ".ctl";
    if (strlen(bak_dir) + name.size() + 1 > CTL_PATH_MAX) {
        elog_report_ex(ELOG_ERROR, "path of backup control file %s is too long", bak_dir);
        return CTL_CODE_PATH_TOO_LONG;
    }
    const std::string full = std::string(bak_dir) + "/" + name;
    if (os_dir_is_exist(bak_dir) == 0 && os_dir_create(bak_dir) == 0)
        return -1;
    const int32_t rc = os_file_rewrite_safe(full.c_str(), image, len, 0644);
    if (rc == OS_REWRITE_CREATE)
        return -1;
    if (rc == 0)
        elog_st_report(52, 2, path, full.c_str());
    else
        elog_report_ex(ELOG_INFO, "backup control file %s to file %s failed", path, full.c_str());
    return 0;
}

// Fills the list with the readable backups of dir, sorted by name and so oldest first. The caller
// releases it with ctl_free_bak_files. CTL_BAK_NO_DIR leaves a valid empty list.
int32_t ctl_collect_bak_files(void* ctx, const char* dir, ctl_bak_list* list)
{
    list->count = 0;
    list->first = list->last = nullptr;
    if (dir == nullptr || os_dir_is_exist(dir) == 0)
        return CTL_BAK_NO_DIR;
    char name[OS_DIR_NAME_SIZE];
    void* it = os_dir_get_first_file(dir, ".ctl", name);
    if (it == nullptr)
        return 0;
    do {
        if (!is_backup_name(name))
            continue;
        const std::string full = std::string(dir) + "/" + name;
        // A live control file is never counted, whatever its name.
        if (is_listed(&global_ctl_sys, full) || is_listed(&global_temp_ctl_sys, full))
            continue;
        ctl_info* info = nullptr;
        // Each candidate is read and parsed in full, and one that fails is left out, so it neither
        // counts towards the number to keep nor gets deleted. The halt flag is 0 so that a damaged
        // backup cannot stop the server.
        if (ctl_read_from_file(ctx, full.c_str(), &info, 0) != 0)
            continue;
        ctl_info_destory_low(info);
        auto* e = static_cast<ctl_bak_file*>(calloc(1, sizeof(ctl_bak_file)));
        // Out of memory ends the search with the entries found so far and still returns 0; the
        // later pruning then sees fewer files and deletes fewer.
        if (e == nullptr)
            break;
        snprintf(e->name, sizeof e->name, "%s", name);
        // Insertion into sorted order: at stops at the first entry with a greater name, and the
        // new one goes before it. Null means that it belongs at the end, so its predecessor is
        // list->last.
        ctl_bak_file* at = list->first;
        while (at != nullptr && strcasecmp(at->name, e->name) <= 0)
            at = at->next;
        e->next = at;
        e->prev = at != nullptr ? at->prev : list->last;
        (e->prev != nullptr ? e->prev->next : list->first) = e;
        (at != nullptr ? at->prev : list->last) = e;
        list->count++;
    } while (os_dir_get_next_file(it, dir, ".ctl", name) != 0);
    os_dir_close(it);
    return 0;
}

// Leaves an empty list behind, so a second call does nothing.
void ctl_free_bak_files(ctl_bak_list* list)
{
    while (list->first != nullptr) {
        ctl_bak_file* e = list->first;
        list->first = e->next;
        free(e);
    }
    list->last = nullptr;
    list->count = 0;
}

int32_t ctl_del_bak_files_if_necessary(void* ctx, const char* dir)
{
    ctl_bak_list list;
    if (ctl_collect_bak_files(ctx, dir, &list) == CTL_BAK_NO_DIR)
        return CTL_BAK_NO_DIR;
    const uint32_t keep = ini_get_value2(ctx, INI_PARA_CTL_BAK_NUM);
    // Deletes from the front, the oldest, until keep remain: 5 backups with keep 3 lose the first
    // two. Since count is above keep, list.first is not null here.
    while (keep < list.count) {
        ctl_bak_file* e = list.first;
        const std::string full = std::string(dir) + "/" + e->name;
        // Stops at the first file that cannot be deleted; trying on would meet the same entry
        // again without end. The entry stays linked and is freed with the rest below.
        if (os_file_delete(full.c_str()) == 0)
            break;
        list.first = e->next;
        if (list.first != nullptr)
            list.first->prev = nullptr;
        else
            list.last = nullptr;
        free(e);
        list.count--;
    }
    ctl_free_bak_files(&list);
    return 0;
}

} // extern "C"
