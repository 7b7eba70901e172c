/* Blocks of the version-3 cluster registry on its copies: the quorum load
   that takes what a majority of copies hold (by timestamp for groups and
   endpoints), leaving out a copy whose block fails its sum; the flush of
   one block, through the voting disk's engine while it runs (bounded by its
   time-out) and otherwise copy after copy, each synced, which answers only
   once a majority of copies hold it durably; and the readers and writers,
   each of which answers as its version-1 twin while the registry is a
   version-1 disk. Disk work runs under the registry's disk lock, never
   under the mutex that the readers of the area in memory take. */
#include <cstdio>
#include <cstring>

#include "base/clock.h"
#include "base/console.h"
#include "base/event_log.h"
#include "base/halt.h"
#include "cluster/vtd3_copy.h"
#include "cluster/vtd3_engine.h"
#include "cluster/vtd_layout.h"
#include "cluster/zcr_copy.h"
#include "cluster/zcr_disk.h"
#include "os/file_open.h"
#include "os/file_rw.h"
#include "os/thread.h"

namespace {

using zcr::S;

constexpr uint32_t kLoadMax = 65536;
/* The pause between two quorum reads that found no majority. */
constexpr uint32_t kLoadRetryMs = 10;

struct Lock {
    Lock() { os_mutex2_enter(&S().mutex); }
    ~Lock() { os_mutex2_exit(&S().mutex); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

/* Whether a copy's block may take part in the vote. */
bool block_sound(const uint8_t* block, uint32_t length, int32_t kind)
{
    if (kind == ZCR3_LOAD_GROUP && length >= ZCR_GRP_SIZE)
        return zcr::block_good(block, ZCR_SUM_AT, ZCR_SUM_AT);
    if (kind == ZCR3_LOAD_EP && length >= ZCR_EP_SIZE)
        return zcr::block_good(block, zcr::kEpSumV3, ZCR_EP_SUM_AT);
    return true;
}

/* The quorum rule over the copies read: stops the process without enough
   good copies (unless the command flag takes one), else the first good copy
   for plain loads and the timestamp majority, or the newest, for blocks;
   the copy taken goes to *taken. */
int32_t choose(int32_t kind, uint8_t** bufs, const bool* good, uint16_t n_good, uint16_t n, uint16_t* taken)
{
    if (n_good <= n / 2 && (S().cmd_flag == 0 || n_good == 0))
        zq_sys_halt("zcr_load_from_disk fail.\n", ZCR_E_IO);
    if (kind == ZCR3_LOAD_PLAIN) {
        for (uint16_t e = 0; e < n; ++e)
            if (good[e]) {
                *taken = e;
                return 1;
            }
    }
    const uint32_t ts_at = kind == ZCR3_LOAD_GROUP ? ZCR_GRP_TS_AT : ZCR_EP_TS_AT;
    uint64_t ts[ZCR3_MAX_COPIES] = {};
    bool counted[ZCR3_MAX_COPIES] = {};
    int newest = -1;
    for (uint16_t e = 0; e < n; ++e) {
        if (!good[e])
            continue;
        ts[e] = vtd::get64(bufs[e], ts_at);
        if (newest < 0 || ts[e] > ts[newest])
            newest = e;
    }
    for (uint16_t j = 0; j < n; ++j) {
        if (!good[j] || counted[j])
            continue;
        uint16_t same = 1;
        for (uint16_t k = j + 1; k < n; ++k)
            if (good[k] && !counted[k] && ts[k] == ts[j]) {
                counted[k] = true;
                ++same;
            }
        if (same > n / 2) {
            *taken = j;
            return 1;
        }
    }
    *taken = (uint16_t)newest;
    return 0;
}

/* One quorum read of length bytes at offset in the area into bufs; the
   copy taken goes to *taken. */
int32_t quorum_read(uint32_t offset, uint32_t length, int32_t kind, uint8_t** bufs, uint16_t* taken)
{
    const uint16_t n = S().n_copy;
    if (n == 0 || length > kLoadMax)
        zq_sys_halt("zcr_load_from_disk fail.\n", ZCR_E_IO);
    bool good[ZCR3_MAX_COPIES] = {};
    uint16_t n_good = 0;
    if (vtd3_sys_inited() != 0) {
        // The voting disk's engine reads every copy at once; its copies
        // hold the area at the first copy's offset.
        int32_t ok[ZCR3_MAX_COPIES] = {};
        uint16_t count = 0;
        void* dest[ZCR3_MAX_COPIES];
        for (int e = 0; e < ZCR3_MAX_COPIES; ++e)
            dest[e] = bufs[e];
        vtd3_pll_read_exec_ex(S().slots[0].offset + offset, dest, length, ok, &count);
        for (uint16_t e = 0; e < count && e < ZCR3_MAX_COPIES; ++e) {
            good[e] = ok[e] != 0 && block_sound(bufs[e], length, kind);
            n_good += good[e] ? 1 : 0;
        }
        return choose(kind, bufs, good, n_good, count, taken);
    }
    for (uint16_t e = 0; e < n && e < ZCR3_MAX_COPIES; ++e) {
        zcr3_slot& slot = S().slots[e];
        if (slot.handle == OS_FILE_HANDLE_INVALID)
            slot.handle = zcr3_sys_reopen_disk(slot.path);
        if (slot.handle == OS_FILE_HANDLE_INVALID)
            continue;
        if (os_file_read_by_offset(slot.handle, slot.offset + offset, bufs[e], length) == 0) {
            elog_report_ex(ELOG_WARNING, "zcr_load_from_disk handle %p, offset %d, length %d fail.\n",
                           (void*)(intptr_t)slot.handle, (int)offset, (int)length);
            os_file_close(slot.handle);
            slot.handle = OS_FILE_HANDLE_INVALID;
            continue;
        }
        good[e] = block_sound(bufs[e], length, kind);
        n_good += good[e] ? 1 : 0;
    }
    return choose(kind, bufs, good, n_good, n, taken);
}

/* The read buffers of one load, on the caller's stack. */
struct LoadBufs {
    alignas(512) uint8_t b[ZCR3_MAX_COPIES][kLoadMax];
    uint8_t* list[ZCR3_MAX_COPIES];
    LoadBufs()
    {
        for (int e = 0; e < ZCR3_MAX_COPIES; ++e)
            list[e] = b[e];
    }
};

/* Quorum reads until one finds a majority, within the load time-out (a
   single one with the command flag). */
int32_t load_timed(uint32_t offset, uint32_t length, int32_t kind, uint8_t** bufs, uint16_t* taken)
{
    if (S().cmd_flag != 0)
        return quorum_read(offset, length, kind, bufs, taken);
    const uint32_t start = zq_get_tick_count();
    for (;;) {
        if ((uint32_t)(zq_get_tick_count() - start) >= S().load_timeout)
            zq_sys_halt("zcr_load_from_disk timeout.", ZCR_E_IO);
        if (quorum_read(offset, length, kind, bufs, taken) == 1)
            return 1;
        os_thread_sleep(kLoadRetryMs);
    }
}

/* Brings one block of the area in memory up to what the copies hold: read
   under the disk lock, which the caller holds, and copied in under the
   mutex only. */
void reload_block(uint32_t at, uint32_t length, int32_t kind)
{
    LoadBufs bufs;
    uint16_t taken = 0;
    load_timed(at, length, kind, bufs.list, &taken);
    Lock lock;
    memcpy(S().area + at, bufs.list[taken], length);
}

int32_t v3_get_grp(uint16_t g, zcr_grp_info* info) { return zcr3_dll_get_grp_info(g, info); }
int32_t v3_set_grp(uint16_t g, zcr_grp_info* info) { return zcr3_dll_set_grp_info(g, info); }
int32_t v3_get_ep(uint16_t type, uint16_t slot, zcr_ep_info* info)
{
    return zcr3_dll_get_ep_info_by_type(type, slot, info);
}
uint16_t v3_n_group() { return S().n_group; }
constexpr zcr::Ops kV3Ops = {v3_get_grp, v3_set_grp, v3_get_ep, v3_n_group};

}  // namespace

extern "C" {

int32_t zcr3_load_from_disk_low(void* buffer, uint32_t offset, uint32_t length, int32_t kind, uint8_t** bufs)
{
    uint16_t taken = 0;
    const int32_t r = quorum_read(offset, length, kind, bufs, &taken);
    memcpy(buffer, bufs[taken], length);
    return r;
}

int32_t zcr3_load_from_disk(void* buffer, uint32_t offset, uint32_t length, int32_t kind)
{
    LoadBufs bufs;
    uint16_t taken = 0;
    const int32_t r = load_timed(offset, length, kind, bufs.list, &taken);
    memcpy(buffer, bufs.list[taken], length);
    return r;
}

void zcr3_flush_to_disk(uint32_t offset, uint32_t length)
{
    // The engine waits no longer than its time-out and answers once a
    // majority of the copies hold the block; a hung copy is left behind.
    if (vtd3_sys_inited() != 0) {
        if (vtd3_pll_write_exec(VTD3_IO_WRITE_LOW, S().slots[0].offset + offset, S().area + offset, length) == 0)
            zq_sys_halt("[!!!ZSC INFO!!!]flush zcr file fail, suggest to check shared storage.\n", ZCR_E_IO);
        return;
    }
    // Copy after copy: each write has ended before the next begins, so a
    // torn write damages one copy at most.
    uint16_t n_good = 0;
    for (uint16_t e = 0; e < S().n_copy && e < ZCR3_MAX_COPIES; ++e) {
        zcr3_slot& slot = S().slots[e];
        if (slot.handle == OS_FILE_HANDLE_INVALID)
            slot.handle = zcr3_sys_reopen_disk(slot.path);
        if (slot.handle == OS_FILE_HANDLE_INVALID)
            continue;
        // A copy whose disk does not make the block durable holds it no
        // more than one that refused the write.
        if (os_file_write_by_offset(slot.handle, slot.offset + offset, S().area + offset, length) == 0 ||
            os_file_flush(slot.handle) == 0) {
            aq_fprintf_inner(stderr, "zcr_flush_to_disk handle %p, flush offset %d, length %d fail.\n",
                             (void*)(intptr_t)slot.handle, (int)offset, (int)length);
            elog_report_ex(ELOG_WARNING, "zcr_flush_to_disk handle %p, flush offset %d, length %d fail.\n",
                           (void*)(intptr_t)slot.handle, (int)offset, (int)length);
            os_file_close(slot.handle);
            slot.handle = OS_FILE_HANDLE_INVALID;
            continue;
        }
        ++n_good;
    }
    if (n_good <= S().n_copy / 2)
        zq_sys_halt("flush zcr file fail.\n", ZCR_E_IO);
}

int32_t zcr3_dll_get_hdr_info(zcr_hdr_info* info)
{
    if (!zcr::on_copies())
        return zcr_dll_get_hdr_info(info);
    bool good;
    {
        Lock lock;
        zcr::hdr_fill(S().area, info);
        if (info->version >= ZCR_VER_MODE)
            info->mode = S().mode;
        good = zcr::hdr_good(S().area);
        snprintf(info->zcr_path, sizeof info->zcr_path, "%.255s", S().slots[0].path);
    }
    return good ? 0 : ZCR_E_CHECK;
}

int32_t zcr3_dll_get_vtd_path(char* out)
{
    zcr_hdr_info hdr{};
    const int32_t r = zcr3_dll_get_hdr_info(&hdr);
    if (r == 0)
        strcpy(out, hdr.vtd_path);
    return r;
}

int32_t zcr3_dll_get_grp_info_ex(uint16_t g, zcr_grp_info* info, int32_t reload)
{
    if (!zcr::on_copies())
        return zcr_dll_get_grp_info(g, info);
    if (g >= ZCR_MAX_GROUPS)
        return ZCR_E_RANGE;
    const uint32_t at = zcr::grp_at(g);
    for (int attempt = 1;; ++attempt) {
        uint32_t stored = 0, computed = 0;
        {
            zcr::DiskLock disk(reload == 1);
            if (reload == 1)
                reload_block(at, ZCR_GRP_SIZE, ZCR3_LOAD_GROUP);
            Lock lock;
            uint8_t* blk = S().area + at;
            if (zcr::block_good(blk, ZCR_SUM_AT, ZCR_SUM_AT)) {
                zcr::grp_fill(blk, g, info);
                return 0;
            }
            stored = zcr_grp_get_checksum(blk);
            computed = zcr::sum(blk, ZCR_SUM_AT);
        }
        elog_report_ex(ELOG_WARNING, "zcr_dll_get_grp_info checksum1:%d checksum2:%d", (int)stored, (int)computed);
        if (attempt == zcr::kGroupAttempts)
            return ZCR_E_CHECK;
        os_thread_sleep(zcr::kGroupRetryMs);
    }
}

int32_t zcr3_dll_get_grp_info(uint16_t g, zcr_grp_info* info) { return zcr3_dll_get_grp_info_ex(g, info, 0); }

int32_t zcr3_dll_set_grp_info(uint16_t g, zcr_grp_info* info)
{
    if (!zcr::on_copies())
        return zcr_dll_set_grp_info(g, info);
    if (g >= ZCR_MAX_GROUPS)
        return ZCR_E_RANGE;
    const uint32_t at = zcr::grp_at(g);
    // The block changes under both locks; the flush holds only the disk
    // lock, which every other writer of the area takes first, so readers
    // of memory never wait for a disk.
    zcr::DiskLock disk;
    {
        Lock lock;
        uint8_t* blk = S().area + at;
        zcr::grp_build(info, blk);
        info->timestamp += 1;
        zcr3_grp_set_timestamp(blk, info->timestamp);
        zcr::seal(blk, ZCR_SUM_AT, ZCR_SUM_AT);
    }
    zcr3_flush_to_disk(at, ZCR_GRP_SIZE);
    return 0;
}

int32_t zcr3_dll_get_ep_info_by_type_ex(uint16_t type, uint16_t slot, zcr_ep_info* info, int32_t reload)
{
    if (!zcr::on_copies())
        return zcr_dll_get_ep_info_by_type(type, slot, info);
    const int64_t at = zcr::ep_at(type, slot);
    if (at < 0)
        return ZCR_E_RANGE;
    zcr::DiskLock disk(reload == 1);
    if (reload == 1)
        reload_block((uint32_t)at, ZCR_EP_SIZE, ZCR3_LOAD_EP);
    Lock lock;
    uint8_t* ep = S().area + at;
    if (!zcr::block_good(ep, zcr::kEpSumV3, ZCR_EP_SUM_AT))
        return ZCR_E_CHECK;
    zcr::ep_fill(ep, slot, zcr_ctl_hdr_get_ver(S().area), info);
    return 0;
}

int32_t zcr3_dll_get_ep_info_by_type(uint16_t type, uint16_t slot, zcr_ep_info* info)
{
    return zcr3_dll_get_ep_info_by_type_ex(type, slot, info, 0);
}

int32_t zcr3_dll_group_get_ok_ep_arr_ex(uint16_t g, uint8_t* n_ep, uint8_t* n_ok, uint8_t* ok_arr,
                                        uint8_t* ep_arr, uint8_t* map, int32_t reload)
{
    if (!zcr::on_copies())
        return zcr_dll_group_get_ok_ep_arr_ex(g, n_ep, n_ok, ok_arr, ep_arr, map);
    if (reload == 1) {
        zcr_grp_info rec{};
        const int32_t r = zcr3_dll_get_grp_info_ex(g, &rec, 1);
        if (r != 0)
            return r;
    }
    return zcr::ok_ep_arr(kV3Ops, g, n_ep, n_ok, ok_arr, ep_arr, map);
}

int32_t zcr3_dll_group_get_ok_ep_arr(uint16_t g, uint8_t* n_ok, uint8_t* ok_arr, uint8_t* map)
{
    return zcr3_dll_group_get_ok_ep_arr_ex(g, nullptr, n_ok, ok_arr, nullptr, map, 0);
}

int32_t zcr3_dll_group_get_err_ep_arr(uint16_t g, uint8_t* n_err, uint8_t* err_arr, uint8_t* map)
{
    return zcr::on_copies() ? zcr::err_ep_arr(kV3Ops, g, n_err, err_arr, map)
                            : zcr_dll_group_get_err_ep_arr(g, n_err, err_arr, map);
}

int32_t zcr3_dll_group_append_err_ep(uint16_t g, uint8_t position)
{
    return zcr::on_copies() ? zcr::append_err_ep(kV3Ops, g, position) : zcr_dll_group_append_err_ep(g, position);
}

int32_t zcr3_dll_group_remove_err_ep(uint16_t g, uint8_t position)
{
    return zcr::on_copies() ? zcr::remove_err_ep(kV3Ops, g, position) : zcr_dll_group_remove_err_ep(g, position);
}

int32_t zcr3_dll_group_err_ep_clear(uint16_t g)
{
    return zcr::on_copies() ? zcr::err_ep_clear(kV3Ops, g) : zcr_dll_group_err_ep_clear(g);
}

uint16_t zcr3_dll_find_group_seqno(uint16_t type, uint8_t seqno)
{
    return zcr::on_copies() ? zcr::find_group_seqno(kV3Ops, type, seqno) : zcr_dll_find_group_seqno(type, seqno);
}

int32_t zcr3_dll_get_group_seq_by_type(uint16_t type, const char* name, uint16_t* slot, uint16_t* seqno,
                                       int32_t* group)
{
    return zcr::on_copies() ? zcr::group_seq_by_type(kV3Ops, type, name, slot, seqno, group)
                            : zcr_dll_get_group_seq_by_type(type, name, slot, seqno, group);
}

int32_t zcr3_dll_get_group_seq_by_name(const char* name, int32_t* group)
{
    return zcr::on_copies() ? zcr::group_seq_by_name(kV3Ops, name, group) : zcr_dll_get_group_seq_by_name(name, group);
}

int32_t zcr3_dll_get_ep_info_by_name(uint16_t type, const char* name, zcr_ep_info* info)
{
    return zcr::on_copies() ? zcr::ep_info_by_name(kV3Ops, type, name, info)
                            : zcr_dll_get_ep_info_by_name(type, name, info);
}

uint16_t zcr3_dll_get_n_group(uint16_t type)
{
    return zcr::on_copies() ? zcr::n_group_of_type(kV3Ops, type) : zcr_dll_get_n_group(type);
}

uint32_t zcr3_dll_get_disk_err_cnt(uint16_t g)
{
    if (!zcr::on_copies())
        return zcr_dll_get_disk_err_cnt(g);
    if (g >= ZCR_MAX_GROUPS)
        return 0;
    Lock lock;
    return zcr_grp_get_disk_check_err_count(S().area + zcr::grp_at(g));
}

int32_t zcr3_dll_get_version(void) { return ZCR_VERSION; }

uint8_t zcr3_dll_get_ep_seqno_by_zcr_seqno(uint8_t position, const uint8_t* arr)
{
    return zcr_dll_get_ep_seqno_by_zcr_seqno(position, arr);
}

}  // extern "C"
