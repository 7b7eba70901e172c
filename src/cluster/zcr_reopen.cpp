/* Repair of the voting disk's copy table by the registry: copies whose I/O
   has hung past the time-out are marked failed, failed copies are opened
   again, checked as voting and registry copies, and handed back to their
   slots; and the probe that tells whether a path is a ZCRV copy. Disk I/O
   runs between the two passes under the copy table's lock, never under
   it, and the registry's own mutex is not taken here. */
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "base/clock.h"
#include "base/console.h"
#include "base/event_log.h"
#include "cluster/vtd3_copy.h"
#include "cluster/vtd3_engine.h"
#include "cluster/vtd_layout.h"
#include "cluster/zcr_copy.h"
#include "os/file_base.h"
#include "os/file_open.h"
#include "os/file_rw.h"

namespace {

using vtd::Sector;

constexpr uint32_t kHungGraceMs = 60000;
constexpr uint32_t kSmallFile = 32u * VTD_MIB - 1;

// A copy index whose I/O thread has been busy since a tick at least the
// time-out plus a minute old (and not ahead of now) is hung.
bool hung(uint16_t k, uint32_t now, uint32_t limit)
{
    uint32_t busy = 0;
    if (!vtd::busy_past(k, now, limit, &busy))
        return false;
    elog_report_ex(ELOG_WARNING, "zcr3_zcrv_disk_auto_open nth:%d timeout, %u - %u >= %u.", (int)k, now, busy,
                   limit);
    return true;
}

// The copy opened again and checked as a voting copy and as a registry
// copy; its generation, or false (the handle closed).
bool reopen(const char* path, os_file_handle* out, uint32_t* generation)
{
    const os_file_handle h = os_file_open_real(path, 0, 0, __FILE__, __LINE__);
    if (h == OS_FILE_HANDLE_INVALID)
        return false;
    uint64_t offset = 0, offsets[1] = {0};
    uint16_t index = 0;
    uint32_t version = 0, au = 0, registry_generation = 0;
    if (vtdsk3_zcrv_check_and_get(1, &h, &offset, &index, generation, &version, &au) != 0) {
        elog_report_ex(ELOG_WARNING, "zcr3_zcrv_disk_auto_open open zcrv disk[%s] check vtd failed", path);
        os_file_close(h);
        return false;
    }
    if (zcr3_zcrv_check_and_get(1, &h, offsets, &index, &registry_generation, &version, &au, 0, nullptr) != 0) {
        elog_report_ex(ELOG_WARNING, "zcr3_zcrv_disk_auto_open open zcrv disk[%s] check zcr failed", path);
        os_file_close(h);
        return false;
    }
    elog_report_ex(ELOG_WARNING, "zcr3_zcrv_disk_auto_open open zcrv disk[%s] success", path);
    *out = h;
    return true;
}

} // namespace

extern "C" {

int32_t zcr3_zcrv_disk_auto_open(char (*out_paths)[257])
{
    vtd3_sys& v = g_vtd_sys;
    const uint32_t now = zq_get_tick_count();
    const uint32_t limit = __atomic_load_n(&v.timeout, __ATOMIC_RELAXED) + kHungGraceMs;
    bool is_hung[5];
    for (uint16_t k = 0; k < 5; ++k)
        is_hung[k] = hung(k, now, limit);

    char noted[5][257] = {};
    os_mutex2_enter(&v.sys_mutex);
    for (uint16_t s = 0; s < v.n_copy && s < 5; ++s) {
        vtd3_io_obj& o = v.objs[s];
        if (o.idx > 4)
            continue;
        v.check_cnt[o.idx]++;
        if (o.pending > 0 && is_hung[o.idx] && o.state == VTD3_ZCRV_OK) {
            o.state = VTD3_ZCRV_FAILED;
            elog_report_ex(ELOG_WARNING, "zcr3_zcrv_disk_auto_open set zcrv[%d]'s state to error, disk path: %s",
                           (int)s, o.path);
        } else if (!is_hung[o.idx] && o.spare == OS_FILE_HANDLE_INVALID && o.state == VTD3_ZCRV_FAILED) {
            elog_report_ex(ELOG_WARNING, "zcr3_zcrv_disk_auto_open nth_copy:%d, state:%d, hdl_wait:0x%x, ts_cnt:%d",
                           (int)s, (int)o.state, (unsigned)o.spare, (int)v.check_cnt[o.idx]);
            snprintf(noted[o.idx], sizeof noted[o.idx], "%s", o.path);
        }
    }
    os_mutex2_exit(&v.sys_mutex);

    os_file_handle opened[5];
    uint32_t generation[5] = {};
    for (uint16_t k = 0; k < 5; ++k) {
        opened[k] = OS_FILE_HANDLE_INVALID;
        if (noted[k][0] != '\0' && !reopen(noted[k], &opened[k], &generation[k]))
            opened[k] = OS_FILE_HANDLE_INVALID;
    }

    int32_t count = 0;
    os_mutex2_enter(&v.sys_mutex);
    for (uint16_t k = 0; k < 5; ++k) {
        if (opened[k] == OS_FILE_HANDLE_INVALID || generation[k] != v.generation)
            continue;
        for (uint16_t s = 0; s < v.n_copy && s < 5; ++s) {
            vtd3_io_obj& o = v.objs[s];
            if (strcmp(o.path, noted[k]) != 0 || o.idx != k || o.spare != OS_FILE_HANDLE_INVALID
                || o.state != VTD3_ZCRV_FAILED)
                continue;
            // A slot still draining a failed copy's I/O takes the copy as
            // its spare, which the engine switches to once drained.
            if (o.handle == OS_FILE_HANDLE_INVALID) {
                o.handle = opened[k];
                o.state = VTD3_ZCRV_OK;
            } else {
                o.spare = opened[k];
            }
            opened[k] = OS_FILE_HANDLE_INVALID;
            if (out_paths != nullptr) {
                // The caller's slots hold 256 bytes of a path and its end.
                const size_t n = strnlen(noted[k], 256);
                memcpy(out_paths[count], noted[k], n);
                out_paths[count][n] = '\0';
            }
            ++count;
            break;
        }
    }
    os_mutex2_exit(&v.sys_mutex);
    for (os_file_handle h : opened)
        if (h != OS_FILE_HANDLE_INVALID)
            os_file_close(h);
    return count;
}

int32_t zcr3_dll_is_zcrv_asmdisk(const char* path, uint32_t* out_magic, uint16_t* out_copies)
{
    if (path == nullptr)
        return 0;
    const os_file_handle h = os_file_open_real(path, 0, 0, __FILE__, __LINE__);
    if (h == OS_FILE_HANDLE_INVALID)
        return 0;
    int32_t answer = 0;
    struct stat st {};
    const bool raw = stat(path, &st) == 0 && (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode));
    if (os_handle_is_local(h) && (raw || os_file_size_in_bytes(h) > kSmallFile)) {
        Sector head;
        if (os_file_read_by_offset(h, 0, head.b, VTD_SECTOR) == 0) {
            aq_fprintf_inner(stderr, "read file [%s] error\n", path);
        } else {
            if (out_magic != nullptr)
                *out_magic = vtd::get32(head.b, 18);
            const uint32_t au_bytes = (uint32_t)vtd::get16(head.b, 0) * VTD_MIB;
            Sector au;
            bool au_read = true;
            if (au_bytes != 0 && os_file_read_by_offset(h, au_bytes, au.b, VTD_SECTOR) == 0) {
                aq_fprintf_inner(stderr, "read file [%s] error\n", path);
                au_read = false;
            }
            if (au_read && vtd::get16(head.b, 16) == VTD_DISK_TYPE_ZCR && vtd::get32(head.b, 12) == ZCRV_HEAD_MAGIC) {
                if (out_copies != nullptr)
                    *out_copies = au_bytes != 0 ? vtd::get16(au.b, 52) : 0;
                answer = 1;
            }
        }
    }
    os_file_close(h);
    return answer;
}

} // extern "C"
