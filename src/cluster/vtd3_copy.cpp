/* The copy set of the version-3 voting disk: loading the ZCRV copies of
   the newest set from the host's folders, the check that they agree and
   the location of the voting file, opening and closing with the I/O
   engine, and the changes and queries of the set while it runs. */
#include "cluster/vtd3_copy.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "base/clock.h"
#include "base/console.h"
#include "base/event_log.h"
#include "base/path.h"
#include "cluster/vtd1_disk.h"
#include "cluster/vtd3_blk.h"
#include "cluster/vtd_layout.h"
#include "os/file_check.h"
#include "os/file_dir.h"
#include "os/file_open.h"
#include "os/file_rw.h"
#include "os/thread.h"

namespace {

using vtd::kE_Folder;
using vtd::kE_Missing;
using vtd::kE_NotLoaded;
using vtd::kE_Shape;
using vtd::read_at;
using vtd::Sector;

constexpr int32_t kE_Older = -11007;
constexpr int32_t kE_PathTable = -11089;
// Of the codes vtd3_sys_load_disk can return, this is the one load_visit treats as fatal; the
// other negative ones are logged and cost a single candidate.
constexpr int32_t kE_Contradict = -11090;
constexpr int32_t kE_Version = -13218;

bool head_sound(const uint8_t* head)
{
    return vtdsk3_check_chksum(head, ZCRV_HEAD_SUM_AT) != 0;
}
bool head_versioned(const uint8_t* head)
{
    return vtd::get32(head, 8) == ZCRV_HEAD_VERSION && vtd::get32(head, 12) == ZCRV_HEAD_MAGIC;
}

// Runs over all five slots whatever n_copy says, because loading may have filled slots that the
// count does not cover.
void empty_slots()
{
    for (auto& obj : g_vtd_sys.objs)
        vtd3_io_obj_deinit(&obj);
}

// State carried from candidate to candidate over every folder. A best_magic still 0 after the scan
// means that no copy was accepted, and a non-zero stop is the code that ended the scan.
struct LoadScan {
    uint32_t best_magic = 0;
    uint32_t best_generation = 0;
    int32_t stop = 0;
};

bool load_visit(const char* path, void* arg)
{
    auto* scan = static_cast<LoadScan*>(arg);
    const int32_t r = vtd3_sys_load_disk(path, &scan->best_magic, &scan->best_generation);
    if (r == kE_Contradict) {
        scan->stop = r;
        return false;
    }
    // The positive result 100, for a file of another type or a copy of an older generation, is
    // expected during a scan and passes without a report.
    if (r < 0)
        elog_st_report(110, 2, r, path);
    return true;
}

void start_engine(uint32_t timeout, int32_t minority, uint16_t own_group, uint16_t own_ep)
{
    vtd::pool_fill();
    g_vtd_sys.n_group = 0xFFFF;
    // The argument is in seconds and the field in milliseconds: 5 becomes 5000, and 0 selects
    // 60000.
    g_vtd_sys.timeout = timeout != 0 ? timeout * 1000 : 60000;
    g_vtd_sys.minority = minority;
    g_vtd_sys.own_group = own_group;
    g_vtd_sys.own_ep = own_ep;
    os_mutex2_create(&g_vtd_sys.sys_mutex);
    os_mutex2_create(&g_vtd_sys.pool_mutex);
    os_mutex2_create(&g_vtd_sys.link_mutex);
    os_event2_create(&g_vtd_sys.drained);
    // Set before any thread exists, because close_copies watches this count fall to 0 to learn
    // that the threads have gone.
    g_vtd_sys.live_threads = 5;
    for (uintptr_t k = 0; k < 5; ++k) {
        os_mutex2_create(&g_vtd_sys.queue_mutex[k]);
        os_semaphore_create2(&g_vtd_sys.sema[k], 0);
        g_vtd_sys.queues[k] = {};
    }
    vtd::lanes_open();
    // Threads start in a loop of their own, after every queue, mutex and semaphore is ready. The
    // lane number travels as the pointer value itself, so no storage has to outlive the loop.
    for (uintptr_t k = 0; k < 5; ++k)
        os_thread_create(vtd3_pll_io_thread, reinterpret_cast<void*>(k), nullptr,
                         "vtd3_pll_io_thread");
}

/* Moves the own heartbeat 10,000 versions ahead, so that every later
   write of this process is newer than anything an earlier run wrote. */
void move_heartbeat(uint16_t group, uint16_t ep)
{
    uint64_t v = 0;
    // An unreadable heartbeat leaves the counter as it is, and the open still goes on, since
    // nothing is reported back.
    if (vtd3_blk_timestamp_read(group, (uint8_t)ep, &v, 0) != 0)
        return;
    // The counter is set one below the version to be written. With v = 500 it holds 499 before the
    // first flush and 10499 before the second, which makes the step of 10,000.
    __atomic_store_n(&g_vtd_sys.write_counter, v - 1, __ATOMIC_RELEASE);
    vtd3_blk_timestamp_flush(group, (uint8_t)ep, 0, -1, -1, nullptr, nullptr);
    __atomic_store_n(&g_vtd_sys.write_counter, v + 9999, __ATOMIC_RELEASE);
    vtd3_blk_timestamp_flush(group, (uint8_t)ep, 0, -1, -1, nullptr, nullptr);
    elog_report_ex(ELOG_INFO, "VTD tick_count:%u timeout:%u.", zq_get_tick_count(),
                   g_vtd_sys.timeout);
}

}  // namespace

namespace vtd {

int32_t close_copies(void)
{
    g_vtd_sys.n_group = 0xFFFF;
    if (g_vtd_sys.opened == 0)
        return 0;
    // Cleared before the teardown, so that queries testing opened return early instead of entering
    // a mutex about to be freed.
    g_vtd_sys.opened = 0;
    vtd3_pll_io_exit();
    // The wait is bounded: 31 rounds of 100 ms, about 3.1 seconds.
    for (int i = 0; i < 31 && __atomic_load_n(&g_vtd_sys.live_threads, __ATOMIC_ACQUIRE) != 0; ++i)
        os_thread_sleep(100);
    pool_destroy();
    os_mutex2_free(&g_vtd_sys.sys_mutex);
    os_mutex2_free(&g_vtd_sys.pool_mutex);
    os_mutex2_free(&g_vtd_sys.link_mutex);
    os_event2_free(&g_vtd_sys.drained);
    for (int k = 0; k < 5; ++k) {
        os_mutex2_free(&g_vtd_sys.queue_mutex[k]);
        os_semaphore_free(&g_vtd_sys.sema[k]);
    }
    // Slots are emptied after the engine has been told to exit, as its threads work on the handles
    // held there. The copies that vtd3_sys_mod_disk gave up waiting for are no longer in a slot
    // and are closed by the next call.
    empty_slots();
    vtd::retired_close();
    return 0;
}

}  // namespace vtd

extern "C" {

const char* vtd3_mzcrv_type_str_get(int32_t kind)
{
    return kind == 0 ? "ADD_ZCRV" : kind == 1 ? "DEL_ZCRV" : "UNKNOWN";
}

// Opens either kind of disk. A path that has no comma and is not a folder goes to the version-1
// code, as does a null path, which is taken as empty; anything else is a list of folders holding
// ZCRV copies. For those the order is load, check, start the engine, then switch the operations
// table.
int32_t vtd3_sys_open(const char* path, int32_t check, uint16_t own_group, uint16_t own_ep,
                      uint32_t timeout, int32_t minority)
{
    const char* p = path != nullptr ? path : "";
    if (strchr(p, ',') == nullptr && os_path_is_dir(p) == 0) {
        if (strlen(p) > 256)
            return VTD_E_PATH_LONG;
        g_vtd_sys.version = VTD_ASM_VER_SHIFTED;
        vtd::use_v1_ops();
        return vtd_sys_open(p, check);
    }
    if (g_vtd_sys.opened != 0) {
        aq_fprintf_inner(stderr, "VTD sys has been opened!\n");
        return VTD_E_OPENED;
    }
    memset(&g_vtd_sys, 0, sizeof g_vtd_sys);
    // The version-1 table stays chosen until the copy set is fully open, so an open that fails
    // halfway never leaves the version-3 operations in place.
    vtd::use_v1_ops();
    for (auto& obj : g_vtd_sys.objs)
        vtd3_io_obj_init(&obj);
    int32_t r = vtd3_sys_load_disks(p);
    if (r != 0)
        return r;
    // The check reads the first n; the others hold no descriptor.
    os_file_handle handles[5];
    std::fill(std::begin(handles), std::end(handles), OS_FILE_HANDLE_INVALID);
    uint16_t n = 0;
    for (uint16_t k = 0; k < g_vtd_sys.n_copy; ++k) {
        vtd3_io_obj& obj = g_vtd_sys.objs[k];
        // A copy named by the set but not found has a path and no handle. It keeps its slot as
        // failed, while the handles are packed: with slot 1 of three missing, handles holds those
        // of slots 0 and 2 and n is 2.
        if (obj.handle == OS_FILE_HANDLE_INVALID) {
            elog_report_ex(ELOG_WARNING, "vtd3_sys_open set zcrv[%d]'s state to error, disk path: %s",
                           (int)obj.idx, obj.path);
            obj.state = VTD3_ZCRV_FAILED;
            continue;
        }
        handles[n++] = obj.handle;
    }
    uint64_t offsets[5] = {};
    uint32_t version = 0;
    uint32_t au = 0;
    r = vtdsk3_zcrv_check_and_get(n, handles, offsets, nullptr, nullptr, &version, &au);
    if (r != 0) {
        aq_fprintf_inner(stderr, "VTD sys check failed!\n");
        empty_slots();
        return r;
    }
    // The check writes one common offset into each entry, so the first serves all copies,
    // including failed ones. Entry 0 is filled because loading requires more than half of the
    // copies to be open, hence n is at least 1.
    for (uint16_t k = 0; k < g_vtd_sys.n_copy; ++k)
        g_vtd_sys.objs[k].offset = offsets[0];
    g_vtd_sys.version = version;
    g_vtd_sys.au_size = au;
    start_engine(timeout, minority, own_group, own_ep);
    g_vtd_sys.opened = 1;
    for (int k = 0; k < 5; ++k) {
        g_vtd_sys.check_cnt[k] = 0;
        g_vtd_sys.reserved[k] = 60;
    }
    vtd::use_v3_ops();
    // Must follow both the engine start and use_v3_ops, since the heartbeat calls go through the
    // chosen table. The value 0xFFFF means the caller has no group of its own, and no heartbeat is
    // touched.
    if (own_group != 0xFFFF)
        move_heartbeat(own_group, own_ep);
    // The set already counts as open here, so a non-zero result of the header check does not undo
    // the open.
    return check == 1 ? vtd3_hdr_check_checksum() : 0;
}

int32_t vtd3_sys_close(void) { return vtd::close_through_ops(); }

// Fills the slots from up to eight folders, then packs them and tests that enough of the set is
// present. On success the first n_copy slots are the ones in use, which the other loops over the
// set rely on.
int32_t vtd3_sys_load_disks(const char* list)
{
    char copy[8 * 258 + 2];
    snprintf(copy, sizeof copy, "%s", list != nullptr ? list : "");
    char folders[8][257] = {};
    uint32_t count = 0;
    const int32_t r = utl_path_arg_decode(copy, ',', 8, 0, &count, &folders[0][0]);
    if (r != 0)
        return r;
    if (count == 0)
        return VTD_E_IO;
    // Every folder is tested before any is searched, so one bad entry refuses the whole list with
    // no slot changed.
    for (uint32_t i = 0; i < count; ++i) {
        const char* f = folders[i];
        if (f[0] == '\0' || strlen(f) > 256 || f[0] == '+' || os_path_is_dir(f) == 0)
            return kE_Folder;
    }
    LoadScan scan;
    for (uint32_t i = 0; i < count && scan.stop == 0; ++i) {
        char* f = folders[i];
        const size_t len = strlen(f);
        // Drops one trailing slash, so "/data/" becomes "/data"; the length test keeps the root
        // "/" from becoming empty.
        if (len > 1 && f[len - 1] == '/')
            f[len - 1] = '\0';
        if (vtd::list_candidates(f, 255, load_visit, &scan) == -503)
            return -503;
    }
    if (scan.stop != 0)
        return scan.stop;
    if (scan.best_magic == 0)
        return VTD_E_IO;
    g_vtd_sys.generation = scan.best_generation;
    vtd3_io_obj packed[5];
    uint16_t with_path = 0;
    uint16_t open = 0;
    // Moves the slots that have a path to the front in their old order: paths in slots 0, 2 and 3
    // end up in 0, 1 and 2. From here a slot's position and its idx can differ, so a copy is
    // looked up by idx or path.
    for (auto& obj : g_vtd_sys.objs) {
        if (obj.path[0] == '\0')
            continue;
        open += obj.handle != OS_FILE_HANDLE_INVALID ? 1 : 0;
        vtd3_io_obj_copy(&obj, &packed[with_path++]);
    }
    for (uint16_t k = with_path; k < 5; ++k)
        vtd3_io_obj_init(&packed[k]);
    for (int k = 0; k < 5; ++k)
        vtd3_io_obj_copy(&packed[k], &g_vtd_sys.objs[k]);
    // The paths found must match the count in the copy's header, and a strict majority must be
    // open: 2 of 3, 3 of 4 or 3 of 5. Half is not enough, as 4 / 2 = 2 is still refused.
    if (g_vtd_sys.n_copy != with_path || open <= with_path / 2) {
        empty_slots();
        return kE_Missing;
    }
    return 0;
}

// Judges one candidate file and keeps it if it belongs to the newest set seen so far. On success
// the handle passes to the slot; on every other return it is closed. The best pair is updated in
// place, so the candidates may come in any order.
int32_t vtd3_sys_load_disk(const char* path, uint32_t* best_magic, uint32_t* best_generation)
{
    const os_file_handle h = os_file_open_real(path, 0, 0, __FILE__, __LINE__);
    if (h == OS_FILE_HANDLE_INVALID)
        return VTD_E_OPEN;
    auto fail = [h](int32_t code) {
        os_file_close(h);
        return code;
    };
    Sector head;
    if (!read_at(h, 0, head.b, VTD_SECTOR))
        return fail(VTD_E_IO);
    // The checksum comes first, because the fields read below mean nothing in a damaged sector.
    if (!head_sound(head.b))
        return fail(VTD_E_CHECK);
    if (!head_versioned(head.b))
        return fail(kE_Version);
    if (vtd::get16(head.b, 16) != VTD_DISK_TYPE_ZCR)
        return fail(100);
    const uint16_t idx = vtd::get16(head.b, 2);
    // The bound on idx also protects the later indexing of the five slots and of the path table.
    if (vtd::get16(head.b, 0) != 1 || idx > 4)
        return fail(kE_Shape);
    const uint32_t magic = vtd::get32(head.b, 18);
    if (magic < *best_magic)
        return fail(kE_Older);
    Sector au;
    int32_t r = vtd::zcrv_au_header(h, VTD_MIB, head.b, au.b);
    if (r != 0)
        return fail(r);
    vtd::Aligned table(ZCRV_MAX_COPIES * VTD_SECTOR);
    if (!table.ok())
        return fail(-503);
    if (!read_at(h, ZCRV_PATH_TABLE, table.data(), ZCRV_MAX_COPIES * VTD_SECTOR))
        return fail(VTD_E_IO);
    auto entry = [&](int k) {
        char* e = reinterpret_cast<char*>(table.data() + k * VTD_SECTOR);
        // Terminates the path inside its own sector, so that strcmp cannot run on into the next
        // entry.
        e[256] = '\0';
        return e;
    };
    // A copy must lie at the very path its own table gives for its index, so a file duplicated to
    // another place is refused.
    if (strcmp(entry(idx), path) != 0)
        return fail(kE_PathTable);
    const uint32_t generation = vtd::get32(au.b, 6);
    const uint16_t copies = vtd::get16(au.b, 52);
    vtd3_io_obj& slot = g_vtd_sys.objs[idx];
    // Magic outranks generation. With a best pair of 7 and 12, a copy with 8 and 1 or with 7 and
    // 13 starts a new set, 7 and 12 joins the present one, 7 and 11 is closed with 100, and a
    // magic of 6 was already refused above.
    if (magic > *best_magic || generation > *best_generation) {
        *best_magic = magic;
        *best_generation = generation;
        empty_slots();
        // Every slot takes its path from the new table but no handle, so copies never found can be
        // told from slots the set does not use. The offset stays at UINT64_MAX until vtd3_sys_open
        // learns the real one.
        for (uint16_t k = 0; k < 5; ++k)
            vtd3_io_obj_info_set(&g_vtd_sys.objs[k], 0, k, OS_FILE_HANDLE_INVALID,
                                 OS_FILE_HANDLE_INVALID, VTD3_ZCRV_UNUSED, entry(k), UINT64_MAX);
        g_vtd_sys.n_copy = copies;
        vtd3_io_obj_info_set(&slot, 0, idx, h, OS_FILE_HANDLE_INVALID, VTD3_ZCRV_OK, path, UINT64_MAX);
        elog_st_report(107, 5, path, (int)idx, magic, generation, (int)copies);
        return 0;
    }
    if (generation < *best_generation) {
        os_file_close(h);
        elog_st_report(109, 1, path);
        return 100;
    }
    if (strcmp(slot.path, path) != 0)
        return fail(kE_PathTable);
    // Two copies of the same magic and generation that differ in their copy count, or that claim
    // the same index, leave no way to choose between them. All slots are emptied and the scan
    // ends.
    if (g_vtd_sys.n_copy != copies || slot.handle != OS_FILE_HANDLE_INVALID) {
        empty_slots();
        return fail(kE_Contradict);
    }
    vtd3_io_obj_info_set(&slot, 0, idx, h, OS_FILE_HANDLE_INVALID, VTD3_ZCRV_OK, path, UINT64_MAX);
    elog_st_report(108, 2, path, (int)idx);
    return 0;
}

// Reads the whole sector around descriptor x, so buffer must hold VTD_SECTOR bytes. The descriptor
// returned points into that buffer and is valid only as long as it is.
int32_t vtdsk3_read_xdesc_on_disk(os_file_handle handle, uint32_t x, uint8_t* buffer,
                                  uint8_t** descriptor, uint32_t au_size)
{
    const uint64_t at = vtd::xdesc_at(x, au_size);
    if (!read_at(handle, at & ~(uint64_t)(VTD_SECTOR - 1), buffer, VTD_SECTOR))
        return VTD_E_IO;
    uint8_t* d = buffer + at % VTD_SECTOR;
    if (!vtd::xdesc_good(d)) {
        // The calculated value is the low 16 bits of the sum plus 0x1111, wrapped to 16 bits:
        // 0xFFFF gives 0x1110.
        elog_report_ex(ELOG_ERROR, "vtdsk3_read_xdesc_on_disk checksum fail calc chksum:%d read chksum:%d.\n",
                       (int)(((os_file_calc_checksum_strict(d, 30) & 0xFFFFu) + 0x1111u) % 65536u),
                       (int)vtd::get16(d, 30));
        return VTD_E_CHECK;
    }
    *descriptor = d;
    return 0;
}

// Locates the voting file through n open copies. The outputs are written only on success; offsets
// needs room for n entries, while the four pointers after it may each be null.
int32_t vtdsk3_zcrv_check_and_get(uint16_t n, const os_file_handle* handles, uint64_t* offsets,
                                  uint16_t* indexes, uint32_t* generation, uint32_t* version,
                                  uint32_t* au_size)
{
    static constexpr vtd::ZcrvFile kVoteFile = {ZCRV_VOTE_FILE_FIRST, ZCRV_VOTE_DIR_OFFSET, vtdsk3_read_xdesc_on_disk};
    vtd::ZcrvFound found{};
    const int32_t r = vtd::zcrv_locate(n, handles, kVoteFile, &found);
    if (r != 0)
        return r;
    for (uint16_t i = 0; i < n; ++i) {
        offsets[i] = found.offset;
        if (indexes != nullptr)
            indexes[i] = found.index[i];
    }
    if (generation != nullptr)
        *generation = found.generation;
    if (version != nullptr)
        *version = ZCRV_HEAD_VERSION;
    if (au_size != nullptr)
        *au_size = found.au_bytes;
    return 0;
}

// Compares paths character by character, so another spelling of the same file does not match. It
// enters sys_mutex itself, which is why vtd3_sys_mod_disk calls it before taking that mutex.
int32_t vtd3_zcrv_is_exist(const char* path)
{
    if (g_vtd_sys.opened == 0 || path == nullptr)
        return 0;
    int32_t found = 0;
    os_mutex2_enter(&g_vtd_sys.sys_mutex);
    for (uint16_t k = 0; k < g_vtd_sys.n_copy && found == 0; ++k)
        found = strcmp(g_vtd_sys.objs[k].path, path) == 0 ? 1 : 0;
    os_mutex2_exit(&g_vtd_sys.sys_mutex);
    return found;
}

// Adds a copy for kind 0 and removes one for any other value. The counts before and after stay 0
// on every failing return.
int32_t vtd3_sys_mod_disk(int32_t kind, const char* path, uint16_t* before, uint16_t* after)
{
    *before = 0;
    *after = 0;
    if (g_vtd_sys.opened == 0)
        return VTD_E_NOT_OPEN;
    if (kind == 0) {
        if (path == nullptr || strlen(path) > 256)
            return VTD_E_PATH_LONG;
        if (vtd3_zcrv_is_exist(path) != 0) {
            elog_report_ex(ELOG_WARNING, "vtd3_sys_mod_disk disk[%s] already exist.\n", path);
            return VTD_E_MULTI;
        }
        const os_file_handle h = os_file_open_real(path, 0, 0, __FILE__, __LINE__);
        if (h == OS_FILE_HANDLE_INVALID)
            return VTD_E_OPEN;
        uint64_t offset = 0;
        uint16_t idx = 0;
        uint32_t generation = 0;
        uint32_t version = 0;
        // The new file is checked on its own and before sys_mutex is entered, which keeps these
        // disk reads from holding up users of the set.
        int32_t r = vtdsk3_zcrv_check_and_get(1, &h, &offset, &idx, &generation, &version, nullptr);
        if (r == 0 && version != g_vtd_sys.version)
            r = kE_Version;
        if (r != 0) {
            os_file_close(h);
            return r;
        }
        os_mutex2_enter(&g_vtd_sys.sys_mutex);
        // The next slot is taken only once it is empty: a removal that
        // waits for its copy's I/O to drain keeps the copy there, and
        // empties the slot, when its wait ends.
        if (g_vtd_sys.n_copy < 5 && g_vtd_sys.objs[g_vtd_sys.n_copy].state == VTD3_ZCRV_UNUSED
            && g_vtd_sys.generation <= generation) {
            // The slot takes over the handle here; on the other branch it is closed. Adding at
            // position n_copy keeps the used slots contiguous.
            vtd3_io_obj_info_set(&g_vtd_sys.objs[g_vtd_sys.n_copy], 0, idx, h,
                                 OS_FILE_HANDLE_INVALID, VTD3_ZCRV_OK, path, offset);
            *before = g_vtd_sys.n_copy;
            ++g_vtd_sys.n_copy;
            g_vtd_sys.generation = generation;
            *after = g_vtd_sys.n_copy;
            r = 0;
        } else {
            os_file_close(h);
            r = VTD_E_MULTI;
        }
        os_mutex2_exit(&g_vtd_sys.sys_mutex);
        return r;
    }
    os_mutex2_enter(&g_vtd_sys.sys_mutex);
    int found = -1;
    for (int k = 0; k < g_vtd_sys.n_copy && found < 0; ++k)
        if (path != nullptr && strcmp(g_vtd_sys.objs[k].path, path) == 0)
            found = k;
    if (found < 0) {
        os_mutex2_exit(&g_vtd_sys.sys_mutex);
        return kE_NotLoaded;
    }
    *before = g_vtd_sys.n_copy;
    const int last = g_vtd_sys.n_copy - 1;
    vtd3_io_obj removed;
    // Swaps the removed copy with the last one to leave no gap. Removing slot 1 of four puts the
    // copy of slot 3 into slot 1 and the removed one into slot 3, and n_copy drops to 3, so loops
    // over the set no longer reach it.
    vtd3_io_obj_copy(&g_vtd_sys.objs[found], &removed);
    vtd3_io_obj_copy(&g_vtd_sys.objs[last], &g_vtd_sys.objs[found]);
    vtd3_io_obj_copy(&removed, &g_vtd_sys.objs[last]);
    --g_vtd_sys.n_copy;
    // A later add must bring at least this generation: after a removal moves 5 to 6, a file still
    // at 5 is refused.
    ++g_vtd_sys.generation;
    *after = g_vtd_sys.n_copy;
    vtd3_io_obj& slot = g_vtd_sys.objs[last];
    if (slot.pending > 0)
        os_event2_reset(&g_vtd_sys.drained);
    // The copy's I/O is waited for until the time-out; what has not come
    // back by then keeps the copy's handles, which the engine closes when
    // it does.
    const uint32_t start = zq_get_tick_count();
    while (slot.pending > 0) {
        // Passing the time-out is not enough to leave: retire must also accept the copy, otherwise
        // the wait continues.
        if (zq_get_tick_count_interval(start, zq_get_tick_count()) >= g_vtd_sys.timeout && vtd::retire(&slot))
            break;
        // The mutex is released while sleeping so that others can enter it, and pending is read
        // again only after it is retaken. The 100 ms limit makes the time-out be tested regularly
        // even if the event is not set.
        os_mutex2_exit(&g_vtd_sys.sys_mutex);
        os_event2_wait_timeout(&g_vtd_sys.drained, 100);
        os_mutex2_enter(&g_vtd_sys.sys_mutex);
    }
    vtd3_io_obj_deinit(&slot);
    os_mutex2_exit(&g_vtd_sys.sys_mutex);
    return 0;
}

// Marks the copy with this idx as failed without taking it out of the set, so n_copy and the
// generation stay. The result is 0 whether or not such a copy was found.
int32_t vtd3_sys_close_handle(uint16_t idx)
{
    if (g_vtd_sys.opened == 0)
        return 0;
    os_mutex2_enter(&g_vtd_sys.sys_mutex);
    for (uint16_t k = 0; k < g_vtd_sys.n_copy; ++k) {
        vtd3_io_obj& obj = g_vtd_sys.objs[k];
        if (obj.idx != idx || obj.handle == OS_FILE_HANDLE_INVALID)
            continue;
        elog_report_ex(ELOG_WARNING, "vtd3_sys_close_handle set zcrv[%d]'s state to error, disk path: %s",
                       (int)idx, obj.path);
        obj.state = VTD3_ZCRV_FAILED;
        aq_fprintf_inner(stderr, "+++vtd3_sys_close_handle:%d\n", obj.handle);
        // An idle copy has no I/O to drain that would close it.
        if (obj.pending == 0) {
            os_file_close(obj.handle);
            obj.handle = OS_FILE_HANDLE_INVALID;
        }
        break;
    }
    os_mutex2_exit(&g_vtd_sys.sys_mutex);
    return 0;
}

// Returns the state of the copy with this idx, or VTD3_ZCRV_UNUSED if there is none. A non-null
// states needs five bytes and is indexed by idx, not by slot. A match ends the walk at once; with
// an idx no copy carries, the walk covers the whole set.
uint8_t vtd3_get_zcrv_stat(uint8_t* states, uint16_t idx)
{
    if (states != nullptr)
        memset(states, VTD3_ZCRV_UNUSED, 5);
    if (g_vtd_sys.opened == 0)
        return VTD3_ZCRV_UNUSED;
    uint8_t answer = VTD3_ZCRV_UNUSED;
    os_mutex2_enter(&g_vtd_sys.sys_mutex);
    for (uint16_t k = 0; k < g_vtd_sys.n_copy; ++k) {
        const vtd3_io_obj& obj = g_vtd_sys.objs[k];
        if (obj.idx == idx) {
            answer = obj.state;
            break;
        }
        if (states != nullptr && obj.idx < 5)
            states[obj.idx] = obj.state;
    }
    os_mutex2_exit(&g_vtd_sys.sys_mutex);
    return answer;
}

// The caller provides a row for each copy, five at most. Rows follow slot order, which need not be
// idx order.
uint16_t vtd3_get_zcrv_path(char (*paths)[257])
{
    if (g_vtd_sys.opened == 0)
        return 0;
    os_mutex2_enter(&g_vtd_sys.sys_mutex);
    const uint16_t n = g_vtd_sys.n_copy;
    for (uint16_t k = 0; k < n; ++k)
        snprintf(paths[k], 257, "%s", g_vtd_sys.objs[k].path);
    os_mutex2_exit(&g_vtd_sys.sys_mutex);
    return n;
}

vtd3_sys* vtd3_sys_get(void) { return &g_vtd_sys; }
int32_t vtd3_sys_inited(void) { return g_vtd_sys.opened; }
uint32_t vtd3_sys_get_au_size(void) { return g_vtd_sys.au_size; }
// Holds VTD_ASM_VER_SHIFTED after vtd3_sys_open took the version-1 path, and ZCRV_HEAD_VERSION
// once a copy set has been opened.
uint32_t vtd3_sys_get_version(void) { return g_vtd_sys.version; }

}  // extern "C"
