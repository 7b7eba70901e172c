/* The version-1 cluster registry on one disk. The image of the first
   12 MiB + 4 KiB of the disk is kept in memory; readers reload the block
   they read, and a group write flushes that 4 KiB block alone, so that
   blocks other nodes changed meanwhile are never overwritten from memory.
   A write has reached the disk's stable storage before it answers. */
#include "cluster/zcr_disk.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "base/halt.h"
#include "cluster/vtd1_disk.h"
#include "cluster/vtd_layout.h"
#include "os/file_check.h"
#include "os/file_open.h"
#include "os/file_rw.h"
#include "os/os_memory.h"
#include "os/thread.h"

// Opens a version-1 registry disk, checks its head and header, and serves its groups and endpoints
// out of global_zcr_sys, the state the functions below share. zcr_sys_init has to succeed first,
// and zcr_sys_destroy frees the image and the mutex again. A block reader takes the mutex, reloads
// its block into the area, checks the sum and copies the fields out; a group write builds the
// block in the area, seals it and flushes it. The searches and error-list edits in namespace zcr
// reach groups and endpoints through an Ops table, so the same steps can run over another set of
// readers and writers.
zcr_sys global_zcr_sys = {};

namespace {

constexpr const char* kStorageHalt = "[!!!ZSC INFO!!!]flush zcr file fail, suggest to check shared storage.\n";
/* Storage-server and DFS handles take reads of at most this many bytes. */
constexpr uint32_t kRemotePiece = 32767;

/* The version-1 registry disk's state. */
zcr_sys& Disk() { return global_zcr_sys; }

/* Enters on construction and leaves on destruction. */
struct DiskLock {
    DiskLock() { zcr_sys_enter(); }
    ~DiskLock() { zcr_sys_exit(); }
    DiskLock(const DiskLock&) = delete;
    DiskLock& operator=(const DiskLock&) = delete;
};

// Reads the whole length or answers false; a local handle gets it in one call. On other handles
// the 0xC01000-byte image takes 385 reads: 384 of 32767 bytes and a last one of 4480.
bool read_in_pieces(os_file_handle h, uint64_t at, uint8_t* buffer, uint32_t length)
{
    if (os_handle_is_local(h))
        return os_file_read_by_offset(h, at, buffer, length) != 0;
    for (uint32_t done = 0; done < length;) {
        const uint32_t n = length - done < kRemotePiece ? length - done : kRemotePiece;
        if (os_file_read_by_offset(h, at + done, buffer + done, n) == 0)
            return false;
        done += n;
    }
    return true;
}

// Undoes whatever part of the opening was done, for a refused opening as well as for the destroy,
// hence the tests on the handle and the allocation. It frees image_raw and not area, which points
// inside that allocation, and clearing area makes is_open false.
void release_disk_state()
{
    if (Disk().handle != OS_FILE_HANDLE_INVALID)
        zcr_close_zcr_file();
    if (Disk().image_raw != nullptr)
        os_free(Disk().image_raw);
    os_mutex2_free(&Disk().mutex);
    Disk().image_raw = nullptr;
    Disk().area = nullptr;
}

// The head's last four bytes, 508 to 511, hold the sum of the 508 bytes before them.
bool head_sum_good(const uint8_t* head) { return vtd::get32(head, 508) == os_file_calc_checksum_strict(head, 508); }

// Runs the opening in order and stops at the first refusal, leaving what it has acquired for
// zcr_sys_init to release. The order matters: the image read needs the disk version for its
// offset, and the header reader needs the area pointer.
int32_t open_steps(const char* path, uint32_t* disk_version, char* msg, int32_t* msg_len)
{
    if (path == nullptr || path[0] == '\0')
        return zcr::refuse(msg, msg_len, ZCR_E_EMPTY_PATH, "zcr file path is empty\n");
    if (zcr_open_zcr_file(path) == OS_FILE_HANDLE_INVALID)
        return zcr::refuse(msg, msg_len, ZCR_E_OPEN, "Invalid file path[%s]\n", path);
    // The extra sector leaves room to round the start up to a sector boundary. With 512-byte
    // sectors, an allocation at 0x1010 gives an image at 0x1200, and the full image size still
    // fits behind it.
    Disk().image_raw = os_malloc((uint64_t)ZCR_IMAGE_SIZE + VTD_SECTOR);
    if (Disk().image_raw == nullptr)
        return zcr::refuse(msg, msg_len, ZCR_E_MEMORY, "Server is out of memory\n");
    auto* image = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(Disk().image_raw) + VTD_SECTOR - 1) &
                                             ~(uintptr_t)(VTD_SECTOR - 1));
    snprintf(Disk().path, sizeof Disk().path, "%s", path);

    alignas(512) uint8_t head[VTD_SECTOR];
    if (os_file_read_by_offset(Disk().handle, 0, head, VTD_SECTOR) == 0)
        return zcr::refuse(msg, msg_len, ZCR_E_IO, "Read disk:[%s] failed\n", path);
    const uint32_t version = vtd::get32(head, 8);
    // Versions up to 4097 skip the sum here and are turned away by the version test below, so the
    // caller is told of a version mismatch and not of a bad checksum.
    if (version > 4097 && !head_sum_good(head))
        return zcr::refuse(msg, msg_len, ZCR_E_CHECK, "Check zcr disk:[%s] checksum failed\n", path);
    // A shifted disk has to carry a second good head at 1 MiB, with the disk magic and the same
    // version, before its contents are read from there.
    if (version == ZCR_DISK_VER_SHIFTED) {
        alignas(512) uint8_t copy[VTD_SECTOR];
        if (os_file_read_by_offset(Disk().handle, VTD_MIB, copy, VTD_SECTOR) == 0 || !head_sum_good(copy) ||
            vtd::get32(copy, 12) != VTD_ASM_MAGIC || vtd::get32(copy, 8) != ZCR_DISK_VER_SHIFTED)
            return zcr::refuse(msg, msg_len, ZCR_E_CHECK, "Check zcr disk:[%s] checksum failed\n", path);
    }
    if (version != ZCR_DISK_VER_PLAIN && version != ZCR_DISK_VER_SHIFTED)
        return zcr::refuse(msg, msg_len, ZCR_E_DISK_VERSION,
                      "Check zcr disk:[%s] version mismatched, disk_version:(0x%x) cur_version:(0x%x), please "
                      "reinit zcr.\n",
                      path, version, 0x1004u);
    // Stored before the image is read, because zcr_get_disk_offset picks the start of the registry
    // from it. The caller's copy is set here too, so it is filled even when a later step refuses
    // the disk.
    Disk().disk_version = version;
    if (disk_version != nullptr)
        *disk_version = version;
    if (vtd::get16(head, 0) != VTD_DISK_TYPE_ZCR)
        return zcr::refuse(msg, msg_len, ZCR_E_CHECK, "Check zcr disk:[%s] group_id:[%d] failed, expected id:[%d]\n",
                      path, (int)vtd::get16(head, 0), VTD_DISK_TYPE_ZCR);
    if (!read_in_pieces(Disk().handle, zcr_get_disk_offset(), image, ZCR_IMAGE_SIZE))
        return zcr::refuse(msg, msg_len, ZCR_E_IO, "CRS load ZCR %s metadata fail.\n", path);
    // From here on is_open is true and the block readers work. The area is the image's tail from 8
    // MiB on, 0x401000 bytes long; block offsets count from its start.
    Disk().area = image + ZCR_AREA_IN_IMAGE;

    // The ordinary reader loads the header afresh from the disk and checks its sum, so the version
    // and signature tests below work on checked fields.
    zcr_hdr_info hdr{};
    const int32_t r = zcr_dll_get_hdr_info(&hdr);
    if (r < 0)
        return zcr::refuse(msg, msg_len, r, "ZCR disk check checksum failed, please check and try again.");
    if (hdr.version >= ZCR_VER_REFUSED)
        return zcr::refuse(msg, msg_len, ZCR_E_VERSION,
                      "ZCR version mismatched, server version:0x%x, zcr version:0x%x please check and try again",
                      0x105u, (unsigned)hdr.version);
    if (hdr.sig != ZCR_SIG)
        return zcr::refuse(msg, msg_len, ZCR_E_SIG, "Decode ZCR disk failed");
    // The group searches take their upper bound from this count, and zcr_get_zcr_mode answers from
    // this copy of the mode.
    Disk().n_group = hdr.n_group;
    Disk().mode = hdr.mode;
    return 0;
}

/* Group reads that retry a failing sum, over either version's loader. */
bool range_ok(uint16_t g) { return g < ZCR_MAX_GROUPS; }
// Tests the area and not the opened flag, since open_steps reads the header before zcr_sys_init
// sets that flag.
bool is_open() { return Disk().area != nullptr; }

int32_t v1_get_grp(uint16_t g, zcr_grp_info* info) { return zcr_dll_get_grp_info(g, info); }
int32_t v1_set_grp(uint16_t g, zcr_grp_info* info) { return zcr_dll_set_grp_info(g, info); }
int32_t v1_get_ep(uint16_t type, uint16_t slot, zcr_ep_info* info)
{
    return zcr_dll_get_ep_info_by_type(type, slot, info);
}
uint16_t v1_n_group() { return Disk().n_group; }
// The shared steps hold no lock of their own: each get or set made through this table takes and
// leaves the registry mutex itself.
constexpr zcr::Ops kV1Ops = {v1_get_grp, v1_set_grp, v1_get_ep, v1_n_group};

}  // namespace

namespace zcr {

/* The opening's message: its text into the caller's buffer, answering code. */
int32_t refuse(char* msg, int32_t* msg_len, int32_t code, const char* format, ...)
{
    if (msg != nullptr) {
        va_list ap;
        va_start(ap, format);
        vsnprintf(msg, ZCR_MSG_SIZE, format, ap);
        va_end(ap);
        // Measured from the stored text, as vsnprintf cuts at ZCR_MSG_SIZE - 1 characters but
        // returns the length the uncut message would have had.
        if (msg_len != nullptr)
            *msg_len = (int32_t)strlen(msg);
    }
    return code;
}

// Copies the full 16 bytes whatever the count, so the buffers need that much room. With an empty
// list err_arr is left as it was, and when the group can't be read no output is touched.
int32_t err_ep_arr(const Ops& ops, uint16_t g, uint8_t* n_err, uint8_t* err_arr, uint8_t* map)
{
    zcr_grp_info rec{};
    const int32_t r = ops.get_grp(g, &rec);
    if (r != 0)
        return r;
    *n_err = rec.n_err_ep;
    if (rec.n_err_ep != 0 && err_arr != nullptr)
        memcpy(err_arr, rec.err_ep_arr, 16);
    if (map != nullptr)
        memcpy(map, rec.ep_map, 16);
    return 0;
}

// Lists the group's endpoints that are not on its error list, in group order: ep_arr {0, 1, 2}
// with error list {1} gives ok_arr {0, 2} and n_ok 2. The counts are zeroed before the read, so a
// failing read leaves them at 0; n_ep, ep_arr and map may be null.
int32_t ok_ep_arr(const Ops& ops, uint16_t g, uint8_t* n_ep, uint8_t* n_ok, uint8_t* ok_arr, uint8_t* ep_arr,
                  uint8_t* map)
{
    if (n_ep != nullptr)
        *n_ep = 0;
    *n_ok = 0;
    zcr_grp_info rec{};
    const int32_t r = ops.get_grp(g, &rec);
    if (r != 0)
        return r;
    for (uint8_t i = 0; i < rec.n_ep; ++i) {
        bool in_error = false;
        for (uint8_t k = 0; k < rec.n_err_ep && !in_error; ++k)
            in_error = rec.err_ep_arr[k] == rec.ep_arr[i];
        if (!in_error)
            ok_arr[(*n_ok)++] = rec.ep_arr[i];
    }
    if (n_ep != nullptr)
        *n_ep = rec.n_ep;
    if (ep_arr != nullptr)
        memcpy(ep_arr, rec.ep_arr, 16);
    if (map != nullptr)
        memcpy(map, rec.ep_map, 16);
    return 0;
}

/* The group and the place of its position's seqno on the error list
   (n_err_ep when not listed). */
int32_t err_place(const Ops& ops, uint16_t g, uint8_t position, zcr_grp_info* rec, uint8_t* place)
{
    if (position >= ZCR_MAX_EPS)
        return ZCR_E_RANGE;
    const int32_t r = ops.get_grp(g, rec);
    if (r != 0)
        return r;
    // The error list holds seqnos, not positions, so the position is translated through ep_arr
    // before the search.
    const uint8_t seqno = rec->ep_arr[position];
    *place = 0;
    while (*place < rec->n_err_ep && rec->err_ep_arr[*place] != seqno)
        ++*place;
    return 0;
}

// Answers 0 without writing when the endpoint is already listed, which keeps a seqno from
// appearing twice.
int32_t append_err_ep(const Ops& ops, uint16_t g, uint8_t position)
{
    zcr_grp_info rec{};
    uint8_t k = 0;
    const int32_t r = err_place(ops, g, position, &rec, &k);
    if (r != 0 || k < rec.n_err_ep)
        return r;
    const uint8_t seqno = rec.ep_arr[position];
    if (rec.n_err_ep >= ZCR_MAX_EPS)
        return 0;
    rec.err_ep_arr[rec.n_err_ep++] = seqno;
    return ops.set_grp(g, &rec);
}

int32_t remove_err_ep(const Ops& ops, uint16_t g, uint8_t position)
{
    zcr_grp_info rec{};
    uint8_t k = 0;
    const int32_t r = err_place(ops, g, position, &rec, &k);
    if (r != 0 || k >= rec.n_err_ep)
        return r;
    // Closes the gap and keeps the order. Taking place 1 out of {4, 7, 9} moves one byte to give
    // {4, 9, 9}; the count then drops to 2 and the freed last place is zeroed, leaving {4, 9, 0}.
    memmove(rec.err_ep_arr + k, rec.err_ep_arr + k + 1, (size_t)(rec.n_err_ep - k - 1));
    rec.err_ep_arr[--rec.n_err_ep] = 0;
    return ops.set_grp(g, &rec);
}

int32_t err_ep_clear(const Ops& ops, uint16_t g)
{
    zcr_grp_info rec{};
    int32_t r = ops.get_grp(g, &rec);
    if (r != 0)
        return r;
    rec.n_err_ep = 0;
    // The filler is 0xFF here but 0 in remove_err_ep, and 0 can be a seqno, so the count alone
    // tells where the list ends.
    memset(rec.err_ep_arr, 0xFF, 16);
    return ops.set_grp(g, &rec);
}

// Answers the first group of the type that holds the seqno, or 0xFFFF when there is none. A group
// that can't be read is passed over like one of another type.
uint16_t find_group_seqno(const Ops& ops, uint16_t type, uint8_t seqno)
{
    const uint16_t n = ops.n_group();
    // The second bound keeps a header count above ZCR_MAX_GROUPS from running past the group
    // range; the other searches do the same.
    for (uint16_t g = 0; g < n && g < ZCR_MAX_GROUPS; ++g) {
        zcr_grp_info rec{};
        if (ops.get_grp(g, &rec) != 0 || rec.type != type)
            continue;
        for (uint8_t i = 0; i < rec.n_ep; ++i)
            if (rec.ep_arr[i] == seqno)
                return g;
    }
    return 0xFFFF;
}

// Without a name, or for a type other than ZCR_GRP_TYPE_DB, the first group of the type is the
// answer and slot and seqno stay untouched. With a name, the endpoints of the first database group
// are compared without regard to case. In every failing case group is -1.
int32_t group_seq_by_type(const Ops& ops, uint16_t type, const char* name, uint16_t* slot, uint16_t* seqno,
                          int32_t* group)
{
    *group = -1;
    const uint16_t n = ops.n_group();
    if (n == 0)
        return ZCR_E_NO_GROUP;
    for (uint16_t g = 0; g < n && g < ZCR_MAX_GROUPS; ++g) {
        zcr_grp_info rec{};
        if (ops.get_grp(g, &rec) != 0 || rec.type != type)
            continue;
        if (name == nullptr || type != ZCR_GRP_TYPE_DB) {
            *group = g;
            return 0;
        }
        for (uint8_t i = 0; i < rec.n_ep; ++i) {
            zcr_ep_info ep{};
            const int32_t r = ops.get_ep(ZCR_GRP_TYPE_DB, rec.ep_arr[i], &ep);
            // An endpoint that can't be read ends the search with its own error, so it is not
            // mistaken for a name that is absent.
            if (r != 0)
                return r;
            if (strcasecmp(ep.name, name) == 0) {
                *slot = rec.ep_arr[i];
                *seqno = ep.seqno;
                *group = g;
                return 0;
            }
        }
        // Only the first readable database group is searched; a name missing there answers
        // ZCR_E_NO_GROUP.
        break;
    }
    return ZCR_E_NO_GROUP;
}

// Compares group names without regard to case. On a miss, or with a null name, group is left
// unchanged, unlike in group_seq_by_type.
int32_t group_seq_by_name(const Ops& ops, const char* name, int32_t* group)
{
    const uint16_t n = ops.n_group();
    for (uint16_t g = 0; g < n && g < ZCR_MAX_GROUPS; ++g) {
        zcr_grp_info rec{};
        if (ops.get_grp(g, &rec) == 0 && name != nullptr && strcasecmp(rec.name, name) == 0) {
            *group = g;
            return 0;
        }
    }
    return ZCR_E_NO_NAME;
}

// Starts from the group of the type that holds seqno 0 and tries slots 0 to n_ep - 1. Each
// endpoint is read into info before its name is compared, so info means something only when the
// answer is 0.
int32_t ep_info_by_name(const Ops& ops, uint16_t type, const char* name, zcr_ep_info* info)
{
    const uint16_t g = find_group_seqno(ops, type, 0);
    if (g == 0xFFFF || name == nullptr)
        return ZCR_E_NO_EP;
    zcr_grp_info rec{};
    if (ops.get_grp(g, &rec) != 0)
        return ZCR_E_NO_EP;
    for (uint8_t s = 0; s < rec.n_ep; ++s)
        if (ops.get_ep(type, s, info) == 0 && strcasecmp(info->name, name) == 0)
            return 0;
    return ZCR_E_NO_EP;
}

// Groups that can't be read are not counted, so the result can be lower than the number of groups
// the disk holds.
uint16_t n_group_of_type(const Ops& ops, uint16_t type)
{
    uint16_t count = 0;
    const uint16_t n = ops.n_group();
    for (uint16_t g = 0; g < n && g < ZCR_MAX_GROUPS; ++g) {
        zcr_grp_info rec{};
        if (ops.get_grp(g, &rec) == 0 && rec.type == type)
            ++count;
    }
    return count;
}

}  // namespace zcr

extern "C" {

// A second call while the registry is open answers 0 at once, without looking at the path. When
// msg is given it needs ZCR_MSG_SIZE bytes. On failure the partly opened state is released, so the
// call can be repeated.
int32_t zcr_sys_init(void* ctx, const char* path, uint32_t* disk_version, char* msg, int32_t* msg_len)
{
    (void)ctx;
    if (msg != nullptr)
        msg[0] = '\0';
    if (msg_len != nullptr)
        *msg_len = 0;
    if (Disk().opened)
        return 0;
    os_thread_sleep(10);
    // Runs before the state is reset, so a refusal here has nothing to release.
    if (zcr_check_zcr_vtd_is_multi(ctx, path, 1) != 0)
        return zcr::refuse(msg, msg_len, ZCR_E_MULTI, "Too many zcr disks\n");
    Disk() = zcr_sys{};
    // Marked invalid at once, so that a refusal before the open, such as for an empty path, gives
    // release_disk_state no handle to close.
    Disk().handle = OS_FILE_HANDLE_INVALID;
    // Has to exist before open_steps, whose header read enters it.
    os_mutex2_create(&Disk().mutex);
    os_mutex2_set_level(&Disk().mutex, -51);
    const int32_t r = open_steps(path, disk_version, msg, msg_len);
    if (r != 0) {
        release_disk_state();
        return r;
    }
    Disk().opened = 1;
    return 0;
}

// Frees the area and the mutex without entering the mutex, so other threads must have finished
// with the registry before this is called. Without an open registry it does nothing.
void zcr_sys_destroy(void* ctx)
{
    (void)ctx;
    if (!Disk().opened)
        return;
    release_disk_state();
    Disk().opened = 0;
}

os_file_handle zcr_open_zcr_file(const char* path)
{
    Disk().handle = os_file_open_real(path, 0, 0, __FILE__, __LINE__);
    return Disk().handle;
}

void zcr_close_zcr_file(void)
{
    if (Disk().handle != OS_FILE_HANDLE_INVALID)
        os_file_close(Disk().handle);
    Disk().handle = OS_FILE_HANDLE_INVALID;
}

void zcr_sys_enter(void) { os_mutex2_enter(&Disk().mutex); }
void zcr_sys_exit(void) { os_mutex2_exit(&Disk().mutex); }

uint64_t zcr_get_disk_offset(void) { return Disk().disk_version == ZCR_DISK_VER_SHIFTED ? VTD_MIB : 0; }

// The offset counts from the start of the area: offset 0 lies at 0x800000 on a plain disk and at
// 0x900000 on a shifted one. A failing read halts the server, so callers get no error to handle.
// Those that load into the shared area hold the mutex.
void zcr_load_from_disk(void* buffer, uint32_t offset, uint32_t length)
{
    const uint64_t at = zcr_get_disk_offset() + ZCR_AREA_IN_IMAGE + offset;
    if (!read_in_pieces(Disk().handle, at, static_cast<uint8_t*>(buffer), length)) {
        aq_fprintf_inner(stderr, "zcr_load_from_disk offset %d, length %d fail.\n", (int)offset, (int)length);
        zq_sys_halt(kStorageHalt, ZCR_E_IO);
    }
}

// Writes the bytes as they stand in the area, so the caller has to finish the block there, sum
// included, and keep the mutex until this returns.
void zcr_flush_to_disk(uint32_t offset, uint32_t length)
{
    const uint64_t at = zcr_get_disk_offset() + ZCR_AREA_IN_IMAGE + offset;
    // Synced before the caller is told: an update a power cut can still
    // take away is no update.
    if (os_file_write_by_offset(Disk().handle, at, Disk().area + offset, length) == 0 ||
        os_file_flush(Disk().handle) == 0) {
        aq_fprintf_inner(stderr, "flush offset %d, length %d fail.\n", (int)offset, (int)length);
        zq_sys_halt(kStorageHalt, ZCR_E_IO);
    }
}

// Fills info even when the sum is bad, so its fields count only when 0 is answered. The load, the
// copy and the check share one lock scope, since another load would change the same bytes of the
// area.
int32_t zcr_dll_get_hdr_info(zcr_hdr_info* info)
{
    if (!is_open())
        return ZCR_E_IO;
    bool good;
    {
        DiskLock lock;
        zcr_load_from_disk(Disk().area, 0, ZCR_HDR_SIZE);
        zcr::hdr_fill(Disk().area, info);
        good = zcr::hdr_good(Disk().area);
    }
    snprintf(info->zcr_path, sizeof info->zcr_path, "%.255s", Disk().path);
    return good ? 0 : ZCR_E_CHECK;
}

int32_t zcr_dll_get_vtd_path(char* out)
{
    zcr_hdr_info hdr{};
    const int32_t r = zcr_dll_get_hdr_info(&hdr);
    if (r == 0)
        strcpy(out, hdr.vtd_path);
    return r;
}

// Reads the block up to six times, pausing 1000 ms between reads, so a sum that stays bad takes
// about five seconds to answer ZCR_E_CHECK. info is written only from a block whose sum is good.
int32_t zcr_dll_get_grp_info(uint16_t g, zcr_grp_info* info)
{
    if (!range_ok(g))
        return ZCR_E_RANGE;
    if (!is_open())
        return ZCR_E_IO;
    const uint32_t at = zcr::grp_at(g);
    for (int attempt = 1;; ++attempt) {
        {
            DiskLock lock;
            zcr_load_from_disk(Disk().area + at, at, ZCR_GRP_SIZE);
            if (zcr::block_good(Disk().area + at, ZCR_SUM_AT, ZCR_SUM_AT)) {
                zcr::grp_fill(Disk().area + at, g, info);
                return 0;
            }
        }
        if (attempt == zcr::kGroupAttempts)
            return ZCR_E_CHECK;
        // Reached after the inner scope has released the mutex, so other readers and writers can
        // go on during the pause.
        os_thread_sleep(zcr::kGroupRetryMs);
    }
}

int32_t zcr_dll_set_grp_info(uint16_t g, zcr_grp_info* info)
{
    if (!range_ok(g))
        return ZCR_E_RANGE;
    if (!is_open())
        return ZCR_E_IO;
    const uint32_t at = zcr::grp_at(g);
    DiskLock lock;
    // The order is fixed: the seal sums the block that was just built, and the flush sends the
    // sealed bytes.
    zcr::grp_build(info, Disk().area + at);
    zcr::seal(Disk().area + at, ZCR_SUM_AT, ZCR_SUM_AT);
    zcr_flush_to_disk(at, ZCR_GRP_SIZE);
    return 0;
}

int32_t zcr_dll_get_ep_info_by_type(uint16_t type, uint16_t slot, zcr_ep_info* info)
{
    // ep_at answers a negative offset for a type or slot it does not accept, so this has to be
    // tested before the value is used as an address.
    const int64_t at = zcr::ep_at(type, slot);
    if (at < 0)
        return ZCR_E_RANGE;
    if (!is_open())
        return ZCR_E_IO;
    DiskLock lock;
    uint8_t* ep = Disk().area + at;
    zcr_load_from_disk(ep, (uint32_t)at, ZCR_EP_SIZE);
    if (!zcr::block_good(ep, zcr::kEpSumV1, ZCR_EP_SUM_AT))
        return ZCR_E_CHECK;
    // The layout version comes from the header already in memory, which the opening has loaded;
    // only the endpoint block is read again here.
    zcr::ep_fill(ep, slot, zcr_ctl_hdr_get_ver(Disk().area), info);
    return 0;
}

int32_t zcr_dll_group_get_err_ep_arr(uint16_t g, uint8_t* n_err, uint8_t* err_arr, uint8_t* map)
{
    return zcr::err_ep_arr(kV1Ops, g, n_err, err_arr, map);
}

int32_t zcr_dll_group_get_ok_ep_arr_ex(uint16_t g, uint8_t* n_ep, uint8_t* n_ok, uint8_t* ok_arr,
                                       uint8_t* ep_arr, uint8_t* map)
{
    return zcr::ok_ep_arr(kV1Ops, g, n_ep, n_ok, ok_arr, ep_arr, map);
}

int32_t zcr_dll_group_get_ok_ep_arr(uint16_t g, uint8_t* n_ok, uint8_t* ok_arr, uint8_t* map)
{
    return zcr::ok_ep_arr(kV1Ops, g, nullptr, n_ok, ok_arr, nullptr, map);
}

int32_t zcr_dll_group_append_err_ep(uint16_t g, uint8_t position) { return zcr::append_err_ep(kV1Ops, g, position); }
int32_t zcr_dll_group_remove_err_ep(uint16_t g, uint8_t position) { return zcr::remove_err_ep(kV1Ops, g, position); }
int32_t zcr_dll_group_err_ep_clear(uint16_t g) { return zcr::err_ep_clear(kV1Ops, g); }

uint16_t zcr_dll_find_group_seqno(uint16_t type, uint8_t seqno) { return zcr::find_group_seqno(kV1Ops, type, seqno); }

int32_t zcr_dll_get_group_seq_by_type(uint16_t type, const char* name, uint16_t* slot, uint16_t* seqno,
                                      int32_t* group)
{
    return zcr::group_seq_by_type(kV1Ops, type, name, slot, seqno, group);
}

int32_t zcr_dll_get_group_seq_by_name(const char* name, int32_t* group)
{
    return zcr::group_seq_by_name(kV1Ops, name, group);
}

int32_t zcr_dll_get_ep_info_by_name(uint16_t type, const char* name, zcr_ep_info* info)
{
    return zcr::ep_info_by_name(kV1Ops, type, name, info);
}

uint16_t zcr_dll_get_n_group(uint16_t type) { return zcr::n_group_of_type(kV1Ops, type); }

// Answers from the block in memory without reloading it, so the count is as old as that group's
// last load or write. An invalid group or a closed registry also gives 0.
uint32_t zcr_dll_get_disk_err_cnt(uint16_t g)
{
    if (!range_ok(g) || !is_open())
        return 0;
    DiskLock lock;
    return zcr_grp_get_disk_check_err_count(Disk().area + zcr::grp_at(g));
}

int32_t zcr_dll_get_version(void) { return ZCR_VERSION; }

uint8_t zcr_dll_get_zcr_seqno_by_ep_seqno(uint8_t seqno, const uint8_t* map)
{
    return seqno < ZCR_MAX_EPS ? map[seqno] : 0xFF;
}

uint8_t zcr_dll_get_ep_seqno_by_zcr_seqno(uint8_t position, const uint8_t* arr)
{
    return position < ZCR_MAX_EPS ? arr[position] : 0xFF;
}

uint16_t zcr_get_zcr_mode(void) { return Disk().mode; }
// Changes the copy in memory only; the header on the disk keeps its mode.
void zcr_set_zcr_mode(uint16_t mode) { Disk().mode = mode; }

int32_t zcr_file_is_zcr_vote(const char* path, int32_t kind) { return vtd_file_is_zcr_vote(path, kind); }
int32_t zcr_get_parent_dir(const char* path, char* out) { return vtd_get_parent_dir(path, out); }
int32_t zcr_check_zcr_vtd_is_multi(void* ctx, const char* path, int32_t kind)
{
    (void)ctx;
    return vtd_check_zcr_vtd_is_multi(path, kind);
}

}  // extern "C"
