/* Opening the version-3 cluster registry: the copies of the newest ZCRV
   set are found in the host's folders, checked against each other and
   against their directory (the registry's files 8 to 12), and the area is
   read from a copy that a majority holds identically. A single plain path
   opens a version-1 disk instead, and every operation then goes there. */
#include "cluster/zcr_copy.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/event_log.h"
#include "base/path.h"
#include "cluster/vtd1_disk.h"
#include "cluster/vtd3_copy.h"
#include "cluster/vtd_layout.h"
#include "cluster/zcr_disk.h"
#include "os/file_check.h"
#include "os/file_dir.h"
#include "os/file_open.h"
#include "os/file_rw.h"
#include "os/os_memory.h"

zcr3_sys global_zcr3_sys = {};

namespace {

using vtd::kE_Folder;
using vtd::kE_Missing;
using vtd::kE_NotLoaded;
using vtd::read_at;
using vtd::Sector;
using zcr::S;

constexpr uint32_t kFirstFile = 8;
constexpr uint32_t kDirEntryAt = 3584;

// Taking the handle by reference and leaving it OS_FILE_HANDLE_INVALID makes a second close
// harmless. Callers build on this: zcr3_sys_reopen_disk closes a copy it rejects and then returns
// the same variable as its failure value.
void close_handle(os_file_handle& h)
{
    if (h != OS_FILE_HANDLE_INVALID)
        os_file_close(h);
    h = OS_FILE_HANDLE_INVALID;
}

// A list with a comma is not plain, and neither is a single folder, so both go through the search
// for copies. Any other text counts as the path of one disk.
bool is_plain_path(const char* path) { return strchr(path, ',') == nullptr && os_path_is_dir(path) == 0; }

/* Splits a ',' list into at most 8 entries of at most 256 chars; false on a
   decoding error. */
bool split(const char* list, char (*out)[257], uint32_t* count)
{
    // A working buffer for eight entries of 256 characters with their separators: 8 * 258 + 2 =
    // 2066 bytes.
    char copy[8 * 258 + 2];
    snprintf(copy, sizeof copy, "%s", list);
    return utl_path_arg_decode(copy, ',', 8, 0, count, &out[0][0]) == 0;
}

// Removes one trailing separator, so "/data/zcr/" becomes "/data/zcr". The n > 1 test keeps a lone
// "/" from turning into an empty path.
void drop_trailing_separator(char* path)
{
    const size_t n = strlen(path);
    if (n > 1 && (path[n - 1] == '/' || path[n - 1] == '\\'))
        path[n - 1] = '\0';
}

// What one search carries from file to file: the best magic and generation seen so far, and the
// caller's arrays that hold the set belonging to them. A set conflict makes the whole search fail,
// not just one file.
struct Scan {
    uint32_t best_magic = 0;
    uint32_t best_generation = 0;
    os_file_handle* handles;
    char (*paths)[257];
    uint16_t* n_copy;
    bool conflict = false;
};

// zcr3_dll_load_disk answers 1 both for a copy it took and for a file it passed over; only 0 means
// a conflict. The flag set here also ends the folder loop in zcr3_dll_load_disks.
bool scan_visit(const char* path, void* arg)
{
    auto* s = static_cast<Scan*>(arg);
    if (zcr3_dll_load_disk(path, &s->best_magic, &s->best_generation, s->handles, s->paths, s->n_copy) == 0)
        s->conflict = true;
    return !s->conflict;
}

// Both mutexes must have been created before this is called, so zcr3_sys_init uses it only after
// that step. It leaves opened alone; a caller that has already set it must clear it too.
void release_state()
{
    for (auto& slot : S().slots)
        close_handle(slot.handle);
    // The block is freed through area_raw because area is an address rounded up inside it and not
    // one that os_malloc returned.
    if (S().area_raw != nullptr)
        os_free(S().area_raw);
    S().area_raw = nullptr;
    S().area = nullptr;
    os_mutex2_free(&S().mutex);
    os_mutex2_free(&S().io_mutex);
}

/* Compares the areas of the copies; the position of the first copy that
   more than half of them hold identically, or -1. */
int32_t choose_copy(uint16_t n, const os_file_handle* handles, uint64_t offset, const uint16_t* idx)
{
    vtd::Aligned a(ZCR_AREA_SIZE), b(ZCR_AREA_SIZE);
    if (!a.ok() || !b.ok())
        return ZCR_E_MEMORY;
    // Each copy is compared only with those after it. That is enough, since the first member of a
    // majority has all the other members behind it. With three copies where 0 differs and 1 and 2
    // agree, j = 0 counts 1 and fails 1 > 1, then j = 1 counts 2 and is returned.
    for (uint16_t j = 0; j < n; ++j) {
        // An unreadable copy adds nothing to the count but still belongs to n, so it weighs
        // against a majority. With n = 3 and one copy unreadable, the other two must be identical.
        if (!read_at(handles[j], offset, a.data(), ZCR_AREA_SIZE))
            continue;
        uint16_t same = 1;
        for (uint16_t k = j + 1; k < n; ++k) {
            if (!read_at(handles[k], offset, b.data(), ZCR_AREA_SIZE))
                continue;
            if (memcmp(a.data(), b.data(), ZCR_AREA_SIZE) == 0)
                ++same;
            else
                elog_report_ex(ELOG_WARNING, "zcr metadata check fail src_disk_id:%d dst_disk_id:%d", (int)idx[j],
                               (int)idx[k]);
        }
        // Strictly more than half is needed: two of two, two of three, three of four. The result
        // is a position in handles; the copy's own number is in idx and is used only for the
        // warning.
        if (same > n / 2)
            return j;
    }
    return -1;
}

}  // namespace

extern "C" {

// Nonzero means the checksum matches, as the callers' negated tests expect.
int32_t zcr3_check_chksum(const void* buffer, uint32_t n) { return vtdsk3_check_chksum(buffer, n); }

uint64_t zcr3_get_old_disk_offset(uint32_t version) { return version == ZCR_DISK_VER_SHIFTED ? VTD_MIB : 0; }

// The reverse of strcmp: 1 for equal paths and 0 otherwise. Case counts here, unlike in the
// duplicate test of zcr3_check_multipath_validate.
int32_t zcr3_path_cmp(const char* a, const char* b) { return strcmp(a, b) == 0 ? 1 : 0; }

// Returns 1 for an acceptable path or list and 0 for a refused one. A plain path is accepted
// without looking at the disk; in a list each entry must be an existing folder and may appear
// once.
int32_t zcr3_check_multipath_validate(const char* list)
{
    if (list == nullptr)
        return 0;
    if (is_plain_path(list))
        return 1;
    char paths[8][257] = {};
    uint32_t count = 0;
    if (!split(list, paths, &count))
        return 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Trimming comes before the comparison, and the earlier entries are already trimmed, so
        // "/a/,/a" is caught as a duplicate. The comparison ignores case, which refuses "/A,/a" as
        // well.
        drop_trailing_separator(paths[i]);
        if (paths[i][0] == '\0' || os_path_is_dir(paths[i]) == 0)
            return 0;
        for (uint32_t k = 0; k < i; ++k)
            if (strcasecmp(paths[i], paths[k]) == 0)
                return 0;
    }
    return 1;
}

// Success is ZCR3_OLD_DISK, not 0, and only then are offset and version written. The version is
// tested before the checksum, so an unknown version gives ZCR_E_DISK_VERSION even when the sum is
// wrong too.
int32_t zcr3_old_zcr_check_and_get(const uint8_t* head, uint64_t* offset, uint32_t* version)
{
    const uint32_t v = vtd::get32(head, 8);
    if (v != ZCR_DISK_VER_PLAIN && v != ZCR_DISK_VER_SHIFTED)
        return ZCR_E_DISK_VERSION;
    if (!zcr3_check_chksum(head, 508) || vtd::get16(head, 0) != VTD_DISK_TYPE_ZCR)
        return ZCR_E_CHECK;
    *version = v;
    *offset = ZCR_AREA_IN_IMAGE + zcr3_get_old_disk_offset(v);
    return ZCR3_OLD_DISK;
}

int32_t zcr3_read_xdesc_on_disk(os_file_handle handle, uint32_t x, uint8_t* buffer, uint8_t** descriptor,
                                uint32_t au_size)
{
    // A descriptor need not start on a sector boundary, so the whole sector around it is read and
    // the remainder locates it in the buffer. With 512-byte sectors, address 1064 is read from
    // 1024 and the descriptor lies 40 bytes in. The returned pointer refers to the caller's
    // buffer, which must hold a full sector and outlive its use.
    const uint64_t at = vtd::xdesc_at(x, au_size);
    if (!read_at(handle, at & ~(uint64_t)(VTD_SECTOR - 1), buffer, VTD_SECTOR))
        return ZCR_E_IO;
    uint8_t* d = buffer + at % VTD_SECTOR;
    if (!vtd::xdesc_good(d)) {
        // These values only inform the log; vtd::xdesc_good has already decided. The sum covers
        // the 30 bytes before the stored value, and adding 0x1111 wraps at 16 bits: 0xF000 gives
        // 0x0111.
        elog_report_ex(ELOG_ERROR, "zcr3_read_xdesc_on_disk checksum fail calc chksum:%d read chksum:%d.\n",
                       (int)(((os_file_calc_checksum_strict(d, 30) & 0xFFFFu) + 0x1111u) % 65536u),
                       (int)vtd::get16(d, 30));
        return ZCR_E_CHECK;
    }
    *descriptor = d;
    return 0;
}

namespace {

// A registry disk of the older layouts: alone it opens as such, among
// ZCRV copies it is refused.
struct OldDisk {
    uint64_t* offsets;
    uint32_t* version;
};

// Called back from vtd::zcrv_locate with a disk's head. kZcrvGoOn lets a head of the newer layout
// pass on to the normal checks; for an older one the result is ZCR3_OLD_DISK or an error.
int32_t old_disk_head(void* arg, uint16_t n, uint16_t, int32_t handle, const uint8_t* head)
{
    auto* o = static_cast<OldDisk*>(arg);
    const uint32_t hv = vtd::get32(head, 8);
    // A head is taken as old if its sum over the ZCRV length does not match, or if it carries the
    // ASM magic with version 4099 or 4100. A damaged ZCRV head therefore also takes this path and
    // must then pass the old-layout checks.
    const bool old = !zcr3_check_chksum(head, ZCRV_HEAD_SUM_AT) ||
                     (vtd::get32(head, 12) == VTD_ASM_MAGIC && (hv == 4099 || hv == 4100));
    if (!old)
        return vtd::kZcrvGoOn;
    if (n != 1)
        return ZCR_E_CHECK;
    int32_t r = zcr3_old_zcr_check_and_get(head, &o->offsets[0], o->version);
    // The shifted layout has a second head 1 MiB into the disk. It must pass the same checks and
    // also name the shifted version; otherwise the disk is refused although its first head was
    // good.
    if (r == ZCR3_OLD_DISK && *o->version == ZCR_DISK_VER_SHIFTED) {
        Sector copy;
        if (!read_at(handle, VTD_MIB, copy.b, VTD_SECTOR))
            return ZCR_E_IO;
        uint32_t copy_version = 0;
        r = zcr3_old_zcr_check_and_get(copy.b, &o->offsets[0], &copy_version);
        if (r == ZCR3_OLD_DISK && copy_version != ZCR_DISK_VER_SHIFTED)
            r = ZCR_E_CHECK;
    }
    return r;
}

} // namespace

// Returns 0 for a ZCRV set, the positive ZCR3_OLD_DISK for a lone older disk, or a negative error,
// so callers must tell r < 0 from r != 0. The handles must be open and packed at the front. chosen
// is a position in that array and stays 0 when no comparison is made.
int32_t zcr3_zcrv_check_and_get(uint16_t n, const os_file_handle* handles, uint64_t* offsets, uint16_t* idx,
                                uint32_t* generation, uint32_t* version, uint32_t* au_size, int32_t compare,
                                uint16_t* chosen)
{
    static constexpr vtd::ZcrvFile kRegistry = {kFirstFile, kDirEntryAt, zcr3_read_xdesc_on_disk};
    if (chosen != nullptr)
        *chosen = 0;
    if (n == 0 || n > ZCR3_MAX_COPIES)
        return ZCR_E_IO;
    // Filled in advance so that an offset that was never resolved cannot pass for a real position
    // such as 0.
    for (uint16_t i = 0; i < n; ++i)
        offsets[i] = UINT64_MAX;
    OldDisk old{offsets, version};
    vtd::ZcrvFound found{};
    const int32_t r = vtd::zcrv_locate(n, handles, kRegistry, &found, old_disk_head, &old);
    if (r != 0)
        return r;
    for (uint16_t i = 0; i < n; ++i)
        offsets[i] = found.offset;
    if (compare == 1 && n > 1) {
        const int32_t j = choose_copy(n, handles, offsets[0], found.index);
        // A plain -1 from choose_copy means that no majority agrees and becomes ZCR_E_CHECK;
        // running out of memory keeps its own code.
        if (j < 0)
            return j == ZCR_E_MEMORY ? j : ZCR_E_CHECK;
        if (chosen != nullptr)
            *chosen = (uint16_t)j;
    }
    // Only the last handle's copy number is reported. It is meaningful mainly for n = 1, which is
    // how zcr3_sys_mod_disk learns the number of the disk it adds.
    if (idx != nullptr)
        *idx = found.index[n - 1];
    if (version != nullptr)
        *version = ZCR3_VERSION;
    if (au_size != nullptr)
        *au_size = found.au_bytes;
    if (generation != nullptr)
        *generation = found.generation;
    return 0;
}

// Examines one candidate file and merges it into the set gathered so far. The result is 1 to go
// on, whether the file was taken or skipped, and 0 if it contradicts the set. A handle that is
// taken belongs to handles from then on; in the other cases it is closed here.
int32_t zcr3_dll_load_disk(const char* path, uint32_t* best_magic, uint32_t* best_generation,
                           os_file_handle* handles, char (*paths)[257], uint16_t* n_copy)
{
    os_file_handle h = os_file_open_real(path, 0, 0, __FILE__, __LINE__);
    if (h == OS_FILE_HANDLE_INVALID)
        return 1;
    auto skip = [&h]() {
        close_handle(h);
        return 1;
    };
    Sector head;
    if (!read_at(h, 0, head.b, VTD_SECTOR) || !vtd::zcrv_head_good(head.b) || vtd::get16(head.b, 0) != 1 ||
        vtd::get16(head.b, 16) != VTD_DISK_TYPE_ZCR)
        return skip();
    const uint32_t magic = vtd::get32(head.b, 18);
    const uint16_t k = vtd::get16(head.b, 2);
    // A lower magic belongs to an older set and is dropped before more is read. The limit on k
    // keeps it a valid index into the path table and the caller's arrays.
    if (magic < *best_magic || k > 4)
        return skip();
    Sector au;
    if (vtd::zcrv_au_header(h, VTD_MIB, head.b, au.b) != 0)
        return skip();
    vtd::Aligned table(ZCR3_MAX_COPIES * VTD_SECTOR);
    if (!table.ok() || !read_at(h, ZCRV_PATH_TABLE, table.data(), ZCR3_MAX_COPIES * VTD_SECTOR))
        return skip();
    auto entry = [&](int e) {
        char* p = reinterpret_cast<char*>(table.data() + e * VTD_SECTOR);
        // Ends the text inside its sector, so a table entry without a terminator cannot run on
        // into the next one.
        p[256] = '\0';
        return p;
    };
    // The table must name, at this copy's own position, the path under which the file was opened.
    // A duplicate of the file under another name is thereby ignored.
    if (strcmp(entry(k), path) != 0)
        return skip();
    const uint32_t generation = vtd::get32(au.b, 6);
    const uint16_t copies = vtd::get16(au.b, 52);
    // The magic ranks above the generation, and lower magics are already gone. With magic 7 and
    // generation 3 as the best so far, 7/4 and 8/1 both replace it, while 7/2 is skipped below.
    if (magic > *best_magic || generation > *best_generation) {
        *best_magic = magic;
        *best_generation = generation;
        // The former set is given up entirely: its handles are closed, and every path comes from
        // the new copy's table. Copies not yet found thus have a path but no handle, which later
        // lets them be counted as missing.
        for (int e = 0; e < ZCR3_MAX_COPIES; ++e) {
            close_handle(handles[e]);
            snprintf(paths[e], 257, "%s", entry(e));
        }
        *n_copy = copies;
        handles[k] = h;
        return 1;
    }
    if (generation < *best_generation)
        return skip();
    // Same magic and generation, so the file must fit the set: the same number of copies, a
    // position not yet filled and the same path there. Otherwise no member can be preferred, and
    // all handles are closed before the conflict is reported.
    if (*n_copy != copies || handles[k] != OS_FILE_HANDLE_INVALID || strcmp(paths[k], path) != 0) {
        for (int e = 0; e < ZCR3_MAX_COPIES; ++e)
            close_handle(handles[e]);
        close_handle(h);
        return 0;
    }
    handles[k] = h;
    return 1;
}

// With handles null this is only a check: the copies are opened in a local array and closed before
// returning. Otherwise the caller owns the open handles on success, and paths are packed at the
// front, where a missing copy keeps its path beside an invalid handle.
int32_t zcr3_dll_load_disks(const char* list, os_file_handle* handles, char (*paths)[257], uint16_t* found,
                            uint16_t* n_copy, uint32_t* generation)
{
    char folders[8][257] = {};
    uint32_t count = 0;
    if (list == nullptr || !split(list, folders, &count))
        return kE_Folder;
    if (count == 0)
        return ZCR_E_IO;
    for (uint32_t i = 0; i < count; ++i)
        if (folders[i][0] == '\0' || strlen(folders[i]) > 256 || os_path_is_dir(folders[i]) == 0 ||
            os_file_path_is_asm(folders[i]) != 0)
            return kE_Folder;
    if (zcr3_check_multipath_validate(list) == 0)
        return kE_Folder;
    os_file_handle own[ZCR3_MAX_COPIES];
    os_file_handle* hs = handles != nullptr ? handles : own;
    for (int e = 0; e < ZCR3_MAX_COPIES; ++e) {
        hs[e] = OS_FILE_HANDLE_INVALID;
        paths[e][0] = '\0';
    }
    Scan scan;
    scan.handles = hs;
    scan.paths = paths;
    scan.n_copy = n_copy;
    for (uint32_t i = 0; i < count && !scan.conflict; ++i) {
        drop_trailing_separator(folders[i]);
        if (vtd::list_candidates(folders[i], 256, scan_visit, &scan) == ZCR_E_MEMORY)
            return ZCR_E_MEMORY;
    }
    if (scan.conflict)
        return ZCR_E_MULTI;
    if (scan.best_magic == 0)
        return ZCR_E_IO;
    *generation = scan.best_generation;
    // Entries with a path move to the front, each keeping its handle.
    uint16_t with_path = 0, open = 0;
    for (int e = 0; e < ZCR3_MAX_COPIES; ++e) {
        if (paths[e][0] == '\0')
            continue;
        // In the check-only form, copies that could not be opened are left out of paths as well,
        // so the caller gets only those present.
        if (handles == nullptr && hs[e] == OS_FILE_HANDLE_INVALID)
            continue;
        open += hs[e] != OS_FILE_HANDLE_INVALID ? 1 : 0;
        // with_path never exceeds e, so a move goes towards the front and overwrites no entry
        // still to be visited. Paths at 0, 2 and 3 end up at 0, 1 and 2. The old handle position
        // is invalidated, or the same handle would be closed twice.
        if (with_path != e) {
            memcpy(paths[with_path], paths[e], 257);
            hs[with_path] = hs[e];
            hs[e] = OS_FILE_HANDLE_INVALID;
        }
        ++with_path;
    }
    for (int e = with_path; e < ZCR3_MAX_COPIES; ++e)
        paths[e][0] = '\0';
    *found = open;
    if (handles == nullptr) {
        for (auto& h : own)
            close_handle(h);
        // A majority of the recorded number of copies must be open: two of three, but also two of
        // two.
        return open > *n_copy / 2 ? 0 : kE_Missing;
    }
    // Here the number of paths must also match the recorded number of copies. Three paths with two
    // open copies are accepted; two paths for three copies are not, even if both are open.
    if (with_path == *n_copy && open > with_path / 2)
        return 0;
    for (int e = 0; e < ZCR3_MAX_COPIES; ++e)
        close_handle(handles[e]);
    elog_report_ex(ELOG_WARNING, "zcr3 load disks load %d fail %d copy %d.", (int)open, (int)(with_path - open),
                   (int)*n_copy);
    return kE_Missing;
}

// Opens the registry once; a further call while it is open returns 0 and changes nothing, not even
// for another path or type. A type other than 0 also selects this server's group and its load
// timeout.
int32_t zcr3_sys_init(void* ctx, const char* path, uint16_t type, uint16_t value, char* msg, int32_t* msg_len)
{
    if (msg != nullptr)
        msg[0] = '\0';
    if (msg_len != nullptr)
        *msg_len = 0;
    if (S().opened)
        return 0;
    if (path == nullptr || path[0] == '\0')
        return zcr::refuse(msg, msg_len, ZCR_E_EMPTY_PATH, "zcr file path is empty\n");
    if (is_plain_path(path)) {
        uint32_t version = 0;
        const int32_t r = zcr_sys_init(ctx, path, &version, msg, msg_len);
        if (r == 0) {
            S().version = version;
            S().opened = 1;
        }
        return r;
    }
    S() = zcr3_sys{};
    os_file_handle handles[ZCR3_MAX_COPIES];
    char paths[ZCR3_MAX_COPIES][257];
    uint16_t found = 0;
    int32_t r = zcr3_dll_load_disks(path, handles, paths, &found, &S().n_copy, &S().generation);
    if (r != 0)
        return zcr::refuse(msg, msg_len, r, "zcr get disk from load dir failed\n");
    // Holds only the open handles, without gaps, as zcr3_zcrv_check_and_get needs. If slots 0 and
    // 2 are open, a chosen value of 1 means slot 2, so the area must be read through list and not
    // through slots.
    os_file_handle list[ZCR3_MAX_COPIES];
    uint16_t n = 0;
    for (int e = 0; e < ZCR3_MAX_COPIES; ++e) {
        zcr3_slot& slot = S().slots[e];
        memcpy(slot.path, paths[e], 257);
        slot.handle = handles[e];
        slot.idx = paths[e][0] != '\0' ? (int16_t)e : (int16_t)-1;
        if (handles[e] != OS_FILE_HANDLE_INVALID)
            list[n++] = handles[e];
    }
    os_mutex2_create(&S().mutex);
    os_mutex2_set_level(&S().mutex, -51);
    os_mutex2_create(&S().io_mutex);
    // The extra 4096 bytes leave room to round the start up to a 4096-byte boundary and still have
    // ZCR_AREA_SIZE bytes after it. An address ending in 0x010 moves up by 0xFF0.
    S().area_raw = os_malloc((uint64_t)ZCR_AREA_SIZE + 4096);
    if (S().area_raw == nullptr) {
        release_state();
        return zcr::refuse(msg, msg_len, ZCR_E_MEMORY, "Server is out of memory\n");
    }
    S().area = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(S().area_raw) + 4095) & ~(uintptr_t)4095);
    uint64_t offsets[ZCR3_MAX_COPIES];
    uint16_t idx = 0, chosen = 0;
    r = zcr3_zcrv_check_and_get(n, list, offsets, &idx, nullptr, &S().version, &S().au_size, 1, &chosen);
    // Each refusal writes its own text, so that the compiler checks every
    // format against its arguments.
    if (r < 0) {
        release_state();
        return zcr::refuse(msg, msg_len, r, "ZCR disk check failed, please check and try again.");
    }
    // ZCR3_OLD_DISK is positive and so gets past the r < 0 test; this limit on the version,
    // 0x3000, turns older layouts away when they were reached through folders.
    if (S().version <= 12288) {
        release_state();
        return zcr::refuse(msg, msg_len, ZCR_E_VERSION, "ZCR path must be a valid dir for ASM %x.", S().version);
    }
    for (auto& slot : S().slots)
        slot.offset = offsets[0];
    if (!read_at(list[chosen], offsets[0], S().area, ZCR_AREA_SIZE)) {
        release_state();
        return zcr::refuse(msg, msg_len, ZCR_E_IO, "CRS load ZCR %s metadata fail.", S().slots[0].path);
    }
    S().cmd_flag = 0;
    S().load_timeout = ZCR3_LOAD_TIMEOUT_MS;
    S().mode = zcr_ctl_hdr_get_zcr_mode(S().area);
    // Set before the header has been checked, so each refusal from here on has to go through
    // release_open, which clears it again along with the resources.
    S().opened = 1;
    zcr_hdr_info hdr{};
    r = zcr3_dll_get_hdr_info(&hdr);
    auto release_open = [&] {
        S().opened = 0;
        release_state();
    };
    if (r < 0) {
        release_open();
        return zcr::refuse(msg, msg_len, r, "ZCR disk check checksum failed, please check and try again.");
    }
    if (hdr.version >= ZCR_VER_REFUSED) {
        release_open();
        return zcr::refuse(msg, msg_len, ZCR_E_VERSION,
                           "ZCR version mismatched, server version:0x%x, zcr version:0x%x please check and try again",
                           0x105u, (unsigned)hdr.version);
    }
    if (hdr.sig != ZCR_SIG) {
        release_open();
        return zcr::refuse(msg, msg_len, ZCR_E_SIG, "Decode ZCR disk failed");
    }
    S().n_group = hdr.n_group;
    if (type != 0) {
        uint16_t slot = 0, seqno = 0;
        int32_t group = -1;
        r = zcr3_dll_get_group_seq_by_type(type, nullptr, &slot, &seqno, &group);
        if (r != 0) {
            release_open();
            return zcr::refuse(msg, msg_len, r, "ZCR get group seq from type %d fail.", (int)type);
        }
        S().own_group = (uint16_t)group;
        S().value = value;
        // The group's disk check count is taken as seconds and stored in milliseconds: 60 gives
        // 60000. Without a type the default ZCR3_LOAD_TIMEOUT_MS stays in force.
        S().load_timeout = zcr_grp_get_disk_check_err_count(S().area + zcr::grp_at((uint32_t)group)) * 1000u;
    }
    return 0;
}

void zcr3_sys_destroy(void* ctx)
{
    if (!S().opened)
        return;
    // A version below ZCR3_VERSION was opened by zcr_sys_init and must be released by its
    // counterpart. The record is cleared last, because the version is needed to choose; afterwards
    // a second call finds opened at 0 and returns.
    if (S().version < ZCR3_VERSION)
        zcr_sys_destroy(ctx);
    else
        release_state();
    S() = zcr3_sys{};
}

// Adds or removes one copy of the open set in memory. before and after are written only on
// success. Both branches take the DiskLock first and the mutex second, the order that
// zcr3_sys_close_handle uses too; reversing it in one place could deadlock.
int32_t zcr3_sys_mod_disk(int32_t remove, const char* path, uint16_t* before, uint16_t* after)
{
    if (!zcr::on_copies() || path == nullptr)
        return ZCR_E_IO;
    if (remove != 0) {
        zcr::DiskLock disk;
        os_mutex2_enter(&S().mutex);
        int32_t r = kE_NotLoaded;
        for (uint16_t e = 0; e < S().n_copy && r != 0; ++e) {
            if (strcmp(S().slots[e].path, path) != 0)
                continue;
            close_handle(S().slots[e].handle);
            // Closes the gap so that the first n_copy slots stay the used ones. Removing slot 1 of
            // three moves slot 2 down, and each slot keeps its idx while it moves. The freed last
            // slot gets an invalid handle explicitly so that a later close passes over it.
            for (uint16_t k = e; k + 1 < ZCR3_MAX_COPIES; ++k)
                S().slots[k] = S().slots[k + 1];
            S().slots[ZCR3_MAX_COPIES - 1] = zcr3_slot{};
            S().slots[ZCR3_MAX_COPIES - 1].handle = OS_FILE_HANDLE_INVALID;
            S().slots[ZCR3_MAX_COPIES - 1].idx = -1;
            *before = S().n_copy;
            *after = --S().n_copy;
            // Raising the generation shuts out copies that still carry the former one: adding
            // demands at least this generation, and zcr3_sys_reopen_disk demands exactly this one.
            ++S().generation;
            r = 0;
        }
        os_mutex2_exit(&S().mutex);
        return r;
    }
    if (strlen(path) > 256)
        return VTD_E_PATH_LONG;
    bool listed = false;
    os_mutex2_enter(&S().mutex);
    for (uint16_t e = 0; e < S().n_copy; ++e)
        listed = listed || strcmp(S().slots[e].path, path) == 0;
    os_mutex2_exit(&S().mutex);
    if (listed || vtd3_zcrv_is_exist(path) != 0) {
        elog_report_ex(ELOG_WARNING, "zcr3_sys_mod_disk disk[%s] already exist.\n", path);
        return ZCR_E_MULTI;
    }
    // The file is opened and checked before the locks are taken, so this disk access does not hold
    // up other users of the set.
    os_file_handle h = os_file_open_real(path, 0, 0, __FILE__, __LINE__);
    if (h == OS_FILE_HANDLE_INVALID)
        return ZCR_E_OPEN;
    uint64_t offset = 0;
    uint16_t idx = 0;
    uint32_t generation = 0, version = 0, au = 0;
    int32_t r = zcr3_zcrv_check_and_get(1, &h, &offset, &idx, &generation, &version, &au, 0, nullptr);
    // An older disk comes back as a positive code, so it is the version comparison that rejects it
    // here.
    if (r >= 0 && version != S().version) {
        elog_report_ex(ELOG_WARNING, "zcr3_sys_mod_disk, path:%s version:%d mismatch sys version:%d", path,
                       (int)version, (int)S().version);
        r = ZCR_E_DISK_VERSION;
    }
    if (r < 0) {
        close_handle(h);
        return r;
    }
    zcr::DiskLock disk;
    os_mutex2_enter(&S().mutex);
    // The new disk must be at least as recent as the set, and its generation becomes the set's
    // own.
    if (S().n_copy < ZCR3_MAX_COPIES && generation >= S().generation) {
        zcr3_slot& slot = S().slots[S().n_copy];
        snprintf(slot.path, sizeof slot.path, "%s", path);
        slot.handle = h;
        slot.offset = offset;
        slot.idx = (int16_t)idx;
        S().generation = generation;
        *before = S().n_copy;
        *after = ++S().n_copy;
        // Marks the handle as handed over to the slot. After the unlock, a handle that is still
        // valid means the disk was not added and must be closed here.
        h = OS_FILE_HANDLE_INVALID;
    }
    os_mutex2_exit(&S().mutex);
    if (h == OS_FILE_HANDLE_INVALID)
        return 0;
    close_handle(h);
    return ZCR_E_MULTI;
}

// Returns an open handle owned by the caller, or OS_FILE_HANDLE_INVALID. The file must be a ZCRV
// copy of exactly the current generation; an older layout is rejected because its code is not 0.
// No slot is changed here.
os_file_handle zcr3_sys_reopen_disk(const char* path)
{
    os_file_handle h = os_file_open_real(path, 0, 0, __FILE__, __LINE__);
    if (h == OS_FILE_HANDLE_INVALID)
        return h;
    uint64_t offset = 0;
    uint32_t generation = 0, version = 0, au = 0;
    if (zcr3_zcrv_check_and_get(1, &h, &offset, nullptr, &generation, &version, &au, 1, nullptr) != 0 ||
        generation != S().generation)
        close_handle(h);
    return h;
}

// Only the handle is closed. The slot keeps its path and n_copy stays the same, so the copy still
// counts as a member of the set. The argument is the slot's idx, which can differ from its
// position after a removal.
void zcr3_sys_close_handle(int16_t idx)
{
    zcr::DiskLock disk;
    os_mutex2_enter(&S().mutex);
    for (auto& slot : S().slots) {
        if (slot.idx != idx)
            continue;
        printf("+++zcr_sys_close_handle:%d\n", (int)slot.handle);
        close_handle(slot.handle);
    }
    os_mutex2_exit(&S().mutex);
}

// The paths are copied out under the mutex, so a removal cannot shift the slots halfway through.
// paths needs room for ZCR3_MAX_COPIES rows of 257 bytes; copies whose handle is closed are listed
// too.
void zcr3_dll_get_disk_path(uint16_t* count, char (*paths)[257])
{
    os_mutex2_enter(&S().mutex);
    *count = S().n_copy;
    for (uint16_t e = 0; e < S().n_copy && e < ZCR3_MAX_COPIES; ++e)
        snprintf(paths[e], 257, "%.256s", S().slots[e].path);
    os_mutex2_exit(&S().mutex);
}

uint32_t zcr3_sys_get_ver(void) { return S().opened ? S().version : 0; }

// Gives -1 when nothing is open, so that it cannot be mistaken for an offset. Older versions have
// the area at a fixed place, while for the copies it is the offset found at opening.
int64_t zcr3_sys_get_zcr_offset(void)
{
    if (!S().opened)
        return -1;
    if (S().version < ZCR3_VERSION)
        return ZCR_AREA_IN_IMAGE;
    return (int64_t)S().slots[0].offset;
}

// The mode has two homes, this record for the copies and the zcr_disk side for a single disk. The
// getter and zcr3_set_zcr_mode choose by the same test, so a value set is read back from the same
// place.
uint16_t zcr3_get_zcr_mode(void) { return zcr::on_copies() ? S().mode : zcr_get_zcr_mode(); }

void zcr3_set_zcr_mode(uint16_t mode)
{
    if (zcr::on_copies())
        S().mode = mode;
    else
        zcr_set_zcr_mode(mode);
}

void zcr3_sys_set_cmd_flag(uint32_t flag) { S().cmd_flag = flag; }

}  // extern "C"
