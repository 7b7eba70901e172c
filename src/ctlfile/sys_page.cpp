/* Pages 0 and 4 of the system data file and their check code. Every read
   goes to the file and its mirror; the first copy that passes its check is
   the one used. A sliced page keeps each slice's last data word near its
   end, so a check can put the word back (repair the buffer) and a second
   check of the same buffer still passes. */
#include "ctlfile/sys_page.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/byte_order.h"
#include "base/console.h"
#include "base/event_log.h"
#include "base/ini_para_no.h"
#include "common/err_catalog.h"
#include "ctlfile/ctl_content.h"
#include "ctlfile/ctl_store.h"
#include "os/file_check.h"
#include "os/file_open.h"
#include "os/file_rw.h"
#include "params/ini_getters.h"
#include "params/ini_info.h"
#include "params/ini_set.h"
#include <zizorevu/zq_cfg_host.h>

namespace {

// A slice before the last ends in its own 4-byte CRC word, so the CRC covers bytes 0 to 4091 and
// leaves itself out.
constexpr uint32_t kSliceData = SYS_SLICE - 4;  // covered bytes of a slice
// The last slice's CRC word sits 12 bytes before the page end, ahead of the 8-byte tail. Its CRC
// covers bytes 0 to 4083, which takes in the kept words of the other slices but not the tail.
constexpr uint32_t kLastSliceData = SYS_SLICE - 12;
constexpr uint32_t kPageTail = 8;

using Buf = ziz_ctlfile::AlignedBuf;

// The form depends on the low 16 bits of the live policy parameter, so that parameter must match
// the page before a check code is set or tested. A 4096-byte page is a single slice and takes the
// whole-page form whatever the policy.
bool sliced_form(uint32_t size)
{
    const uint32_t policy = ini_get_value2(nullptr, INI_PARA_PAGE_CHKSUM_POLICY) & 0xFFFF;
    return policy == 1 && size > SYS_SLICE;
}

// Place of the word displaced from slice s, for s from 0 to n - 2. With size 8192 and n = 2, slice
// 0 keeps its word at 8176, just below the last slice's CRC at 8180. With size 32768 and n = 8,
// the places run from 32728 to 32752.
uint32_t kept_at(uint32_t size, uint32_t n, uint32_t s) { return size - kPageTail - 4 * (n - s); }

// The message is formatted once and then passed on through "%s", so a percent sign inside a path
// is not taken as a format. Text beyond 1023 characters is cut.
void report(const char* fmt, const char* a, const char* b = nullptr)
{
    char text[1024];
    if (b != nullptr)
        snprintf(text, sizeof text, fmt, a, b);
    else
        snprintf(text, sizeof text, fmt, a);
    elog_report_ex(ELOG_ERROR, "%s", text);
    aq_fprintf_inner(stderr, "%s", text);
}

// Page 4 of the copy that passes its check, into page (size bytes).
int32_t read_valid_page4(void* ctx, const char* path, const char* mirror_path, uint32_t size,
                         uint8_t* page)
{
    // The size sets the allocations, the file offset and the length of the final copy, so it is
    // tested before any of them. Zero is refused too. Nothing is pushed on the error stack here;
    // that is left to the caller.
    if (!ziz_ctlfile::valid_page_size(size))
        return SYS_CODE_BAD_INFO;
    os_file_handle h;
    os_file_handle hm;
    int32_t rc = ini_sysinfo_open_file(ctx, path, mirror_path, &h, &hm);
    if (rc != 0)
        return rc;
    Buf buf(size);
    Buf bufm(size);
    int32_t which = 0;
    rc = ini_sysinfo_page_read(ctx, h, hm, size, &which, buf.p, bufm.p);
    // Both handles are closed before the result is looked at, so a failed read leaves none open.
    ziz_ctlfile::close_pair(h, hm);
    if (rc == 0)
        memcpy(page, which == 0 ? buf.p : bufm.p, size);
    return rc;
}

} // namespace

namespace ziz_ctlfile {

// The largest size accepted equals SYS_PAGE_MAX, so a page of an accepted size fits the buffers
// that callers allocate with that constant. Each accepted size is also a multiple of SYS_SLICE,
// which the slice arithmetic relies on.
bool valid_page_size(uint32_t size)
{
    return size == 4096 || size == 8192 || size == 16384 || size == 32768;
}

// Without a session there is no stack to push on, and the failure is then known only from the
// return code.
void push_error(void* ctx, int32_t code, const char* fn)
{
    if (ctx != nullptr)
        zqerr_stk_push_failure(static_cast<zqenv*>(ctx)->err, code, fn);
}

void close_pair(os_file_handle h, os_file_handle h_mirror)
{
    if (h != OS_FILE_HANDLE_INVALID)
        os_file_close(h);
    if (h_mirror != OS_FILE_HANDLE_INVALID)
        os_file_close(h_mirror);
}

} // namespace ziz_ctlfile

using ziz_ctlfile::close_pair;
using ziz_ctlfile::push_error;

extern "C" {

// Both buffers must hold CTL_PATH_MAX + 1 bytes. With a null info the control content is fetched
// and released here; content passed in stays with the caller on success. When is_zpc_sp() is
// nonzero the result is 0 with both paths empty.
int32_t ini_sysinfo_get_system_path(void* ctx, ctl_info* info, char* path, char* mirror_path)
{
    path[0] = '\0';
    mirror_path[0] = '\0';
    if (is_zpc_sp() != 0)
        return 0;
    const bool own = info == nullptr;
    if (own)
        ctl_info_get(ctx, &info);
    const ctl_fil* f = ctl_find_file_by_id(info, 0, 0);
    if (f == nullptr) {
        elog_report_ex(ELOG_ERROR, "FIL_TS_SYSTEM_ID can not find in ctl file.\n");
        aq_fprintf_inner(stderr, "FIL_TS_SYSTEM_ID can not find in ctl file.\n");
        // The content is released here even when the caller passed it in, so after this failure
        // the caller must not release it again.
        ctl_info_destory(info);
        push_error(ctx, SYS_CODE_NO_FILE, "ini_sysinfo_get_system_path");
        return SYS_CODE_NO_FILE;
    }
    // The paths are copied out before the content they are read from can be released.
    snprintf(path, CTL_PATH_MAX + 1, "%s", f->path);
    snprintf(mirror_path, CTL_PATH_MAX + 1, "%s", f->mirror_path);
    if (own)
        ctl_info_destory(info);
    return 0;
}

// Run this last, after the page's data is final. In the sliced form a second run without
// ini_check_code between them would keep the CRC words in place of the data they displaced. The
// places for the kept words and the last CRC are overwritten, so they must hold no data.
void ini_set_check_code(uint8_t* page, uint32_t size)
{
    if (!sliced_form(size)) {
        zq_put_le32(page + OS_FILE_PAGE_CHECKSUM_OFFSET,
                    os_file_gen_page_checksum(page, OS_FILE_CHECKSUM_CRC32, static_cast<int32_t>(size)));
        return;
    }
    const uint32_t n = size / SYS_SLICE;
    // The data words are saved before the next loop puts CRCs over them. They land inside the last
    // slice, which is why that slice's CRC is computed after everything else.
    for (uint32_t s = 0; s + 1 < n; s++)
        memcpy(page + kept_at(size, n, s), page + s * SYS_SLICE + kSliceData, 4);
    for (uint32_t s = 0; s + 1 < n; s++)
        zq_put_le32(page + s * SYS_SLICE + kSliceData,
                    os_file_gen_page_checksum_new(page + s * SYS_SLICE, OS_FILE_CHECKSUM_CRC32,
                                                  kSliceData));
    uint8_t* last = page + (n - 1) * SYS_SLICE;
    zq_put_le32(last + kLastSliceData,
                os_file_gen_page_checksum_new(last, OS_FILE_CHECKSUM_CRC32, kLastSliceData));
}

// Returns 1 for a page that passes and 0 for one that does not. In the sliced form a pass also
// restores the displaced data words, so the buffer must be writable and its data should be used
// only after the check.
int32_t ini_check_code(uint8_t* page, uint32_t size)
{
    if (ini_get_value2(nullptr, INI_PARA_DFS_INI) != 0)
        return 1;
    if (!sliced_form(size)) {
        const uint32_t stored = zq_get_le32(page + OS_FILE_PAGE_CHECKSUM_OFFSET);
        // In the whole-page form a stored value of 0 passes without a CRC being computed.
        return stored == 0
                       || stored == os_file_gen_page_checksum(page, OS_FILE_CHECKSUM_CRC32,
                                                              static_cast<int32_t>(size))
                   ? 1
                   : 0;
    }
    const uint32_t n = size / SYS_SLICE;
    const uint8_t* last = page + (n - 1) * SYS_SLICE;
    // The last slice goes first because its CRC covers the kept words, and the loop below copies
    // from them or compares with them.
    if (zq_get_le32(last + kLastSliceData)
        != os_file_gen_page_checksum_new(last, OS_FILE_CHECKSUM_CRC32, kLastSliceData))
        return 0;
    // Runs from slice n - 2 down to 0; for a 16384-byte page that is 2, 1, 0.
    for (uint32_t s = n - 1; s-- > 0;) {
        uint8_t* end = page + s * SYS_SLICE + kSliceData;
        const uint8_t* kept = page + kept_at(size, n, s);
        const uint32_t word = zq_get_le32(end);
        // A matching CRC means the word is still displaced, so the data goes back. Otherwise the
        // word must already equal its kept copy, as it does after an earlier check of this buffer.
        // A failure at a lower slice leaves the higher ones already restored.
        if (word == os_file_gen_page_checksum_new(page + s * SYS_SLICE, OS_FILE_CHECKSUM_CRC32,
                                                  kSliceData))
            memcpy(end, kept, 4);
        else if (word != zq_get_le32(kept))
            return 0;
    }
    return 1;
}

// The main file has to exist and open; the mirror is optional. A mirror that has no path or does
// not open leaves its handle invalid and the result is still 0. On failure both handles are
// invalid, so the caller has nothing to close.
int32_t ini_sysinfo_open_file(void* ctx, const char* path, const char* mirror_path,
                              os_file_handle* h, os_file_handle* h_mirror)
{
    *h = OS_FILE_HANDLE_INVALID;
    *h_mirror = OS_FILE_HANDLE_INVALID;
    if (os_file_is_exist(path) == 0) {
        report("%s not exist\n", path);
        push_error(ctx, SYS_CODE_NO_FILE, "ini_sysinfo_open_file");
        return SYS_CODE_NO_FILE;
    }
    *h = os_file_open_real(path, 0, 0, __FILE__, __LINE__);
    if (*h == OS_FILE_HANDLE_INVALID) {
        push_error(ctx, SYS_CODE_IO, "ini_sysinfo_open_file");
        return SYS_CODE_IO;
    }
    if (mirror_path != nullptr && mirror_path[0] != '\0')
        *h_mirror = os_file_open_real(mirror_path, 0, 0, __FILE__, __LINE__);
    return 0;
}

// Reads the same range from both copies and succeeds if at least one read does. The caller must
// look at ok and ok_mirror before using a buffer, since a flag of 0 means its contents do not
// count. An invalid handle counts as a failed read.
int32_t ini_page_read(void* ctx, os_file_handle h, os_file_handle h_mirror, uint32_t size,
                      uint64_t offset, uint8_t* buf, uint8_t* buf_mirror, int32_t* ok,
                      int32_t* ok_mirror)
{
    *ok = h != OS_FILE_HANDLE_INVALID && os_file_read_by_offset(h, offset, buf, size) == 1;
    *ok_mirror = h_mirror != OS_FILE_HANDLE_INVALID
                 && os_file_read_by_offset(h_mirror, offset, buf_mirror, size) == 1;
    if (*ok == 0 && *ok_mirror == 0) {
        push_error(ctx, SYS_CODE_IO, "ini_page_read");
        return SYS_CODE_IO;
    }
    return 0;
}

int32_t ini_sysinfo_page_read(void* ctx, os_file_handle h, os_file_handle h_mirror, uint32_t size,
                              int32_t* which, uint8_t* buf, uint8_t* buf_mirror)
{
    int32_t ok = 0;
    int32_t ok_mirror = 0;
    // Page 4 starts at 4 * size, for example at byte 32768 with 8192-byte pages, so a wrong size
    // reads the wrong place.
    const int32_t rc = ini_page_read(ctx, h, h_mirror, size, uint64_t{SYS_PAGE_NO} * size, buf,
                                     buf_mirror, &ok, &ok_mirror);
    if (rc != 0)
        return rc;
    uint8_t* copies[2] = {buf, buf_mirror};
    const int32_t read[2] = {ok, ok_mirror};
    for (int32_t i = 0; i < 2; i++) {
        if (read[i] == 0)
            continue;
        // The page itself says which form its check code has, and ini_check_code takes the form
        // from the live parameter, so it is set for each copy before that copy is checked. The
        // field at 3313 lies within the first slice's covered bytes, so it can be read before the
        // displaced words are restored. The parameter keeps the value of the last copy tried.
        ini_set_value(INI_PARA_PAGE_CHKSUM_POLICY, zq_get_le16(copies[i] + SYS_P4_CHKSUM_FORM));
        if (ini_check_code(copies[i], size) != 0) {
            *which = i;
            return 0;
        }
    }
    push_error(ctx, SYS_CODE_BAD_PAGE, "ini_sysinfo_page_read");
    return SYS_CODE_BAD_PAGE;
}

// Takes the size from page 0 of this one file, without a mirror or a check code. Unlike
// ini_sysinfo_bp_size_read it refuses a size of 0.
int32_t ini_get_sys_page_size(void* ctx, const char* path, uint32_t* size)
{
    *size = 0;
    if (os_file_is_exist(path) == 0) {
        report("%s not exist!\n", path);
        push_error(ctx, SYS_CODE_NO_FILE, "ini_get_sys_page_size");
        return SYS_CODE_NO_FILE;
    }
    const os_file_handle h = os_file_open_real(path, 0, 0, __FILE__, __LINE__);
    if (h == OS_FILE_HANDLE_INVALID) {
        report("Open file[%s] failed!\n", path);
        push_error(ctx, SYS_CODE_IO, "ini_get_sys_page_size");
        return SYS_CODE_IO;
    }
    // The page size is not known yet, so the largest one is read; the field sits at byte 132
    // whatever the size.
    Buf page(SYS_PAGE_MAX);
    const bool read = page.p != nullptr && os_file_read_by_offset(h, 0, page.p, SYS_PAGE_MAX) == 1;
    os_file_close(h);
    if (!read) {
        report("Read file[%s] failed!\n", path);
        push_error(ctx, SYS_CODE_IO, "ini_get_sys_page_size");
        return SYS_CODE_IO;
    }
    *size = zq_get_le32(page.p + SYS_P0_PAGE_SIZE);
    // The refused value stays in *size, so the caller must go by the return code.
    if (!ziz_ctlfile::valid_page_size(*size)) {
        char text[512];
        snprintf(text, sizeof text, "Invalid page_size[%d] in file[%s]!\n",
                 static_cast<int32_t>(*size), path);
        elog_report_ex(ELOG_ERROR, "%s", text);
        aq_fprintf_inner(stderr, "%s", text);
        push_error(ctx, SYS_CODE_IO, "ini_get_sys_page_size");
        return SYS_CODE_IO;
    }
    return 0;
}

// The outputs are written only on success. A size of 0 counts as success, so a caller must test
// for it before using it as a page size.
int32_t ini_sysinfo_bp_size_read(void* ctx, const char* path, const char* mirror_path,
                                 uint32_t* size, uint16_t* extent, uint16_t* log_page)
{
    os_file_handle h;
    os_file_handle hm;
    int32_t rc = ini_sysinfo_open_file(ctx, path, mirror_path, &h, &hm);
    if (rc != 0)
        return rc;
    Buf buf(SYS_PAGE_MAX);
    Buf bufm(SYS_PAGE_MAX);
    int32_t ok = 0;
    int32_t ok_mirror = 0;
    rc = ini_page_read(ctx, h, hm, SYS_PAGE_MAX, 0, buf.p, bufm.p, &ok, &ok_mirror);
    close_pair(h, hm);
    if (rc != 0)
        return rc;
    // The mirror is used only when the main file could not be read. A main copy that was read but
    // holds an invalid size is an error, with no second try on the mirror.
    const uint8_t* p0 = ok != 0 ? buf.p : bufm.p;
    const uint32_t v = zq_get_le32(p0 + SYS_P0_PAGE_SIZE);
    // 0: the file is not initialised yet.
    if (v != 0 && !ziz_ctlfile::valid_page_size(v)) {
        aq_fprintf_inner(stderr, "System information is invalid,please check %s or its mirror file\n", path);
        elog_st_report(365, 4, path, " or its mirror file", __FILE__, __LINE__);
        push_error(ctx, SYS_CODE_BAD_INFO, "ini_sysinfo_bp_size_read");
        return SYS_CODE_BAD_INFO;
    }
    *size = v;
    *extent = zq_get_le16(p0 + SYS_P0_EXTENT);
    *log_page = zq_get_le16(p0 + SYS_P0_LOG_PAGE);
    return 0;
}

// Besides filling the outputs, a successful call changes live parameters: the magic that goes with
// zpc_mode, RAFT_SHADOW and ZPC_TENANCY. On failure the outputs are left as they were.
int32_t ini_sysinfo_bp_magic_read(void* ctx, const char* path, const char* mirror_path,
                                  uint32_t size, uint32_t* pmnt_magic, uint32_t* db_magic,
                                  uint32_t* zpc_mode, uint32_t* huge_with_delta,
                                  uint32_t* rlog_gen_for_huge, uint32_t* page_check)
{
    Buf page(SYS_PAGE_MAX);
    if (page.p == nullptr)
        return SYS_CODE_IO;
    const int32_t rc = read_valid_page4(ctx, path, mirror_path, size, page.p);
    if (rc != 0)
        return rc;
    const uint8_t* p = page.p;
    *pmnt_magic = zq_get_le32(p + 977);
    *db_magic = zq_get_le32(p + 47);
    *zpc_mode = p[2389];
    *huge_with_delta = p[2374];
    *rlog_gen_for_huge = p[2375];
    *page_check = p[516];
    ini_set_zpc_magic(zq_get_le32(p + 2390));
    ini_set_value(INI_PARA_RAFT_SHADOW, p[2427]);
    ini_set_value(INI_PARA_ZPC_TENANCY, p[2712]);
    return 0;
}

// Chains the steps: control content, system file path, page 0, then page 4. With use_file_size
// set, the size found in page 0 replaces the caller's; otherwise the caller's size locates page 4
// and *page_size still reports the file's.
int32_t ini_sysinfo_read_for_bp(void* ctx, uint32_t size, uint32_t* pmnt_magic,
                                uint32_t* db_magic, uint32_t* zpc_mode,
                                uint32_t* huge_with_delta, uint32_t* rlog_gen_for_huge,
                                uint32_t* page_check, uint32_t* page_size, uint16_t* extent,
                                uint16_t* log_page, int32_t use_file_size, int32_t allow_empty)
{
    static const char* const fn = "ini_sysinfo_read_for_bp";
    *pmnt_magic = *db_magic = *zpc_mode = 0;
    *extent = *log_page = 0;
    ctl_info* info = nullptr;
    int32_t rc = ctl_info_get_low(ctx, &info, 0);
    if (rc != 0) {
        push_error(ctx, rc, fn);
        return rc;
    }
    char path[CTL_PATH_MAX + 1];
    char mirror[CTL_PATH_MAX + 1];
    rc = ini_sysinfo_get_system_path(ctx, info, path, mirror);
    if (rc != 0) { // the content is released already
        push_error(ctx, rc, fn);
        return rc;
    }
    // Only the copied paths are needed from here on.
    ctl_info_destory(info);
    rc = ini_sysinfo_bp_size_read(ctx, path, mirror, page_size, extent, log_page);
    if (rc != 0) {
        push_error(ctx, rc, fn);
        return rc;
    }
    if (use_file_size != 0) {
        size = *page_size;
        // A size of 0 would be refused when page 4 is read, so an uninitialised file ends here
        // with success. huge_with_delta, rlog_gen_for_huge and page_check are not written on this
        // path.
        if (allow_empty != 0 && size == 0) {
            *zpc_mode = 0;
            return 0;
        }
    }
    rc = ini_sysinfo_bp_magic_read(ctx, path, mirror, size, pmnt_magic, db_magic, zpc_mode,
                                   huge_with_delta, rlog_gen_for_huge, page_check);
    // A refused page size pushes nothing further down, so this entry is then the only one on the
    // stack.
    if (rc != 0)
        push_error(ctx, rc, fn);
    return rc;
}

// Returns the mode and its magic without making the magic live, unlike ini_sysinfo_bp_magic_read.
// The page check parameter is still set while page 4 is being read.
int32_t ini_sysinfo_mp_magic_read(void* ctx, const char* path, const char* mirror_path,
                                  uint32_t size, uint32_t* zpc_mode, uint32_t* zpc_magic)
{
    Buf page(SYS_PAGE_MAX);
    if (page.p == nullptr)
        return SYS_CODE_IO;
    const int32_t rc = read_valid_page4(ctx, path, mirror_path, size, page.p);
    if (rc != 0)
        return rc;
    const uint8_t* p = page.p;
    *zpc_mode = p[2389];
    *zpc_magic = zq_get_le32(p + 2390);
    return 0;
}

} // extern "C"
