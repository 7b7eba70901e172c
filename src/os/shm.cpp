/* Shared-memory segments: creation, opening and attaching of the zqshm2 and
   zqshm3 System V segments, their 4,096-byte headers read and written at
   fixed offsets, the process-local descriptors that point into this
   process's mapping, and the lock that serialises access to the areas. */
#include "os/shm.h"

#include <errno.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdio>

#include "base/console.h"
#include "base/event_log.h"
#include "base/halt.h"
#include "base/sys_calls.h"
#include "os/file_util.h"
#include "os/os_memory.h"

// Creates or opens a keyed segment, maps it, and turns the offsets in its header into pointers for
// this process. The system cell must be set up first; create or open then notes the descriptor as
// the current one, and attach maps the segment and runs the set function. In creator mode that
// function computes the layout and writes the header; otherwise it reads the header and refuses
// one that does not fit. Both layouts share the templates below. Locking goes through tables of
// functions, chosen per process in lock2 and lock3, and a failed enter or exit halts the process.
zqshm2_sys* global_shm2_sys = nullptr;
zqshm3_sys* global_shm3_sys = nullptr;

namespace {

using ziz::file::print_error;

/* Header field offsets; each follows the previous one, the header being
   packed. */
constexpr uint32_t kOffSize = 0;
constexpr uint32_t kOffId = 8;
constexpr uint32_t kOffHashOffset = 16;
constexpr uint32_t kOffHashSize = 20;
// Offsets 24 and 28 describe the extent array in zqshm2 and the au array in zqshm3.
constexpr uint32_t kOffArrOffset = 24;
constexpr uint32_t kOffArrSize = 28;
constexpr uint32_t kOffKey = 32;
// An 8-byte value at offset 36 is not aligned to 8, which is why the header is read and written
// with memcpy.
constexpr uint32_t kOffBase = 36;
constexpr uint32_t kOffGroupVersion = 44;
// From here on the fields exist in zqshm3 alone; zqshm2 ends at 52.
constexpr uint32_t kOffEventOffset = 52;
constexpr uint32_t kOffUnused3 = 56;
constexpr uint32_t kOffMutexOffset = 60;
constexpr uint32_t kEndHdr2 = 52;
constexpr uint32_t kEndHdr3 = 64;

// These checks pin the format that separate processes share. Moving a field would make programs
// built with different offsets misread each other's segments.
static_assert(kOffId == kOffSize + 8);
static_assert(kOffHashOffset == kOffId + 8);
static_assert(kOffHashSize == kOffHashOffset + 4);
static_assert(kOffArrOffset == kOffHashSize + 4);
static_assert(kOffArrSize == kOffArrOffset + 4);
static_assert(kOffKey == kOffArrSize + 4);
static_assert(kOffBase == kOffKey + 4);
static_assert(kOffGroupVersion == kOffBase + 8);
static_assert(kEndHdr2 == kOffGroupVersion + 8 && ZQSHM_HDR_SIZE - kEndHdr2 == 4044);
static_assert(kOffEventOffset == kOffGroupVersion + 8);
static_assert(kOffUnused3 == kOffEventOffset + 4);
static_assert(kOffMutexOffset == kOffUnused3 + 4);
static_assert(kEndHdr3 == kOffMutexOffset + 4 && ZQSHM_HDR_SIZE - kEndHdr3 == 4032);
static_assert(sizeof(zqshm2_hdr) == ZQSHM_HDR_SIZE && sizeof(zqshm3_hdr) == ZQSHM_HDR_SIZE);

/* Areas after the header. */
constexpr uint64_t kHashOffset = ZQSHM_HDR_SIZE;
static_assert(sizeof(zq_hash_table) == ZQSHM_HASH_HDR_SIZE);
static_assert(sizeof(zq_hash_cell) == ZQSHM_HASH_CELL_SIZE);
static_assert(offsetof(zq_hash_table, cells) == 8);
static_assert(sizeof(os_mutex2) == 56);
// The area comes to 5,664 bytes, as the offsets checked below show: 101 mutexes of 56 bytes and 8
// bytes more.
static_assert(ZQSHM3_MUTEX_COUNT * sizeof(os_mutex2) + 8 == ZQSHM3_MUTEX_AREA_SIZE);
// Smallest room for entries that a creator accepts after the other areas.
constexpr uint64_t kMinEntryBytes = uint64_t{ZQSHM_MIN_ENTRIES} * ZQSHM_ENTRY_SIZE;
static_assert(kMinEntryBytes == 640000);

/* Offsets of a layout from the prime cell count P. */
constexpr uint64_t extent_offset(uint64_t p) { return 16 * (p + 261); }
// The cells follow the header and the hash table's own 72 bytes, so 101 cells put the event area
// at 4,096 + 72 + 1,616 = 5,784.
constexpr uint64_t event_offset(uint64_t p) { return kHashOffset + ZQSHM_HASH_HDR_SIZE + 16 * p; }
constexpr uint64_t after_event(uint64_t p) { return event_offset(p) + ZQSHM3_EVENT_AREA_SIZE; }
// The mutex area is optional and sits between events and entries. For 101 cells the entries start
// at 113,312 without it and at 118,976 with it.
constexpr uint64_t au_offset(uint64_t p, bool with_mutex_arr)
{
    return after_event(p) + (with_mutex_arr ? ZQSHM3_MUTEX_AREA_SIZE : 0);
}
// For 101 cells this is 16 * 362 = 5,792, which leaves 8 bytes between the last cell and the
// extent array.
static_assert(extent_offset(101) == kHashOffset + ZQSHM_HASH_HDR_SIZE + 16 * 101 + 8);
static_assert(event_offset(0) == 4168);
static_assert(au_offset(0, false) == 111696 && au_offset(0, true) == 117360);

// Copies the bytes of value, so T decides how many are written; callers name the type to keep the
// width equal to the field's.
template <typename T>
void write_hdr(uint8_t* hdr, uint32_t offset, T value)
{
    memcpy(hdr + offset, &value, sizeof value);
}

template <typename T>
T read_hdr(const uint8_t* hdr, uint32_t offset)
{
    T value;
    memcpy(&value, hdr + offset, sizeof value);
    return value;
}

/* What differs between the two layouts' segment operations. */
struct Texts {
    // These are printf formats, and their conversions must match the calls: created takes one long
    // long, attached two, detached and removed an int followed by a long long.
    const char* created;
    const char* attached;
    const char* detached;
    const char* removed;
};

constexpr Texts kTexts2 = {
    "zqshm2_create: shm created success, shm id %lld\n",
    "zqshm2_attach, success, shm id %lld, shm size %lld\n",
    "zqshm2_detach, ret = %d shm id %lld\n",
    "zqshm2_remove, ret = %d, shm id %lld\n",
};

constexpr Texts kTexts3 = {
    "zqshm3_create: shm created success, shm id %lld\n",
    "zqshm3_attach, success, shm id %lld, shm size %lld\n",
    "zqshm3_detach, ret = %d shm id %lld\n",
    "zqshm2_remove, ret = %d, shm id %lld\n",
};

// Takes the global by reference, so one body serves both layouts. A second call finds the cell
// filled and returns 0 without allocating again.
template <typename Sys>
int32_t sys_init(Sys*& cell)
{
    if (cell != nullptr)
        return 0;
    auto* created = static_cast<Sys*>(os_malloc(sizeof(Sys)));
    if (created == nullptr)
        return ZQSHM_ERR_OUT_OF_MEMORY;
    created->current = nullptr;
    cell = created;
    return 0;
}

template <typename Desc>
int32_t detach(Desc* desc, const Texts& texts)
{
    int r = ziz_sys.shmdt(desc->addr);
    elog_report_ex(ELOG_INFO, texts.detached, r, static_cast<long long>(desc->id));
    // The address is cleared only when the detach worked, so that sys_deinit does not unmap the
    // segment twice. The other pointers in the descriptor keep their old values and must not be
    // used after this.
    if (r == 0)
        desc->addr = nullptr;
    return r;
}

template <typename Desc>
int32_t remove(Desc* desc, const Texts& texts)
{
    // IPC_RMID marks the segment for removal; its memory goes when the last process has detached.
    int r = ziz_sys.shmctl(static_cast<int>(desc->id), IPC_RMID, nullptr);
    elog_report_ex(ELOG_INFO, texts.removed, r, static_cast<long long>(desc->id));
    return r;
}

// Lets go of the current segment and frees the cell. The descriptor belongs to the caller and is
// not freed. Failures of detach and remove are logged there and do not change the result of 0.
template <typename Sys>
int32_t sys_deinit(Sys*& cell, int32_t remove_flag, const Texts& texts)
{
    if (cell == nullptr)
        return 0;
    if (auto* desc = cell->current) {
        if (desc->addr != nullptr)
            detach(desc, texts);
        // The id stays valid after the detach, so the removal can follow it. A zero flag leaves
        // the segment for other processes.
        if (remove_flag != 0)
            remove(desc, texts);
    }
    os_free(cell);
    cell = nullptr;
    return 0;
}

/* The segment id, or -1 with errno. Creation is exclusive and both forms
   keep the segment to the owner's user and group. */
int shm_get(uint32_t key, uint64_t size, bool create)
{
    // With both flags a key already in use fails with EEXIST; with neither, a missing segment
    // fails with ENOENT instead of being made.
    int flags = 0660 | (create ? IPC_CREAT | IPC_EXCL : 0);
    return ziz_sys.shmget(static_cast<key_t>(key), size, flags);
}

// Makes the segment and fills the descriptor, but maps nothing: addr stays null until attach. On
// failure the descriptor is left untouched and err, if given, receives the errno.
template <typename Desc, typename Sys>
int32_t create(Sys* cell, Desc* desc, uint32_t key, uint64_t size, uint32_t hash_cells,
               int32_t* err, const Texts& texts, bool nomem_code)
{
    if (cell == nullptr)
        return ZQSHM_ERR_OUT_OF_MEMORY;
    int id = shm_get(key, size, true);
    if (id == -1) {
        // Saved at once, since the calls that follow may change errno.
        int e = errno;
        if (err != nullptr)
            *err = e;
        print_error("shmget", e);
        // Callers that pass nomem_code get a separate code for lack of memory; the others see it
        // as a general creation failure.
        return nomem_code && e == ENOMEM ? ZQSHM_ERR_OUT_OF_MEMORY : ZQSHM_ERR_CREATE;
    }
    memset(desc, 0, sizeof *desc);
    desc->size = size;
    // Holds the requested number of cells, which the set function later turns into a prime.
    desc->hash_tab_size = hash_cells;
    desc->key = key;
    desc->id = id;
    // The cell keeps the pointer, so the descriptor must live until sys_deinit or until another
    // create or open replaces it.
    cell->current = desc;
    elog_report_ex(ELOG_INFO, texts.created, static_cast<long long>(id));
    return 0;
}

// Finds an existing segment by key. The descriptor's hash and array fields stay 0 until attach
// reads them from the header, and the size given here is replaced by the real one then.
template <typename Desc, typename Sys>
int32_t open(Sys* cell, Desc* desc, uint32_t key, uint64_t size, int32_t* err)
{
    if (cell == nullptr)
        return ZQSHM_ERR_OUT_OF_MEMORY;
    int id = shm_get(key, size, false);
    if (id == -1) {
        int e = errno;
        if (err != nullptr)
            *err = e;
        print_error("shmget", e);
        return ZQSHM_ERR_OPEN;
    }
    memset(desc, 0, sizeof *desc);
    desc->size = size;
    desc->key = key;
    desc->id = id;
    cell->current = desc;
    return 0;
}

/* Maps the segment after checking that this user created it; the
   descriptor's size becomes the segment's real size, which bounds every
   offset read from the header. */
template <typename Desc>
int32_t attach_segment(Desc* desc, const Texts& texts)
{
    struct shmid_ds ds;
    // cuid is the creator's user id, which stays fixed, whereas the owner's id can be changed
    // later with IPC_SET.
    if (ziz_sys.shmctl(static_cast<int>(desc->id), IPC_STAT, &ds) != 0 ||
        ds.shm_perm.cuid != geteuid())
        return ZQSHM_ERR_OPEN;
    // The kernel picks the address, so processes may map the segment at different places. That is
    // why the header stores offsets.
    void* addr = ziz_sys.shmat(static_cast<int>(desc->id), nullptr, 0);
    // shmat reports failure with the address -1, not with null.
    if (addr == reinterpret_cast<void*>(-1))
        return ZQSHM_ERR_OPEN;
    desc->addr = static_cast<uint8_t*>(addr);
    desc->size = ds.shm_segsz;
    elog_report_ex(ELOG_INFO, texts.attached, static_cast<long long>(desc->id),
                   static_cast<long long>(desc->size));
    return 0;
}

template <typename Desc>
void copy_hash_header(Desc* desc)
{
    memcpy(&desc->hash_tab_copy, desc->addr + kHashOffset, sizeof desc->hash_tab_copy);
    // The cells pointer copied from the segment is an address of the process that wrote it, so the
    // copy gets one that is valid in this mapping. The shared table itself is left alone.
    desc->hash_tab_copy.cells =
        reinterpret_cast<zq_hash_cell*>(desc->addr + kHashOffset + ZQSHM_HASH_HDR_SIZE);
    desc->hash_tab = reinterpret_cast<zq_hash_table*>(desc->addr + kHashOffset);
}

/* A header that another process wrote must describe this segment before
   any pointer is made from it. */
bool entries_fit(uint64_t offset, uint64_t count, uint64_t size)
{
    // The first test keeps the unsigned subtraction from wrapping. The count must then equal
    // exactly what the creator's own division gives, not merely fit.
    return offset <= size && count == (size - offset) / ZQSHM_ENTRY_SIZE;
}

// Null when the cell was not set up or no segment has been created or opened yet.
template <typename Sys>
auto* current_desc(Sys* cell)
{
    return cell == nullptr ? nullptr : cell->current;
}

/* --- Locks ------------------------------------------------------------ */

[[noreturn]] void halt_errno(const char* format, int e)
{
    // The format must hold a single %d, which takes e.
    char text[96];
    snprintf(text, sizeof text, format, e);
    zq_sys_halt(text, -1);
}

struct LockPrefix {
    const char* prefix;
    const char* enter_failure;
    const char* exit_failure;
};

constexpr LockPrefix kLock2 = {"zqshm2", "zqshm2_mutex_enter failure, errno=%d",
                               "zqshm2_mutex_exit failure, errno=%d"};
constexpr LockPrefix kLock3 = {"zqshm3", "zqshm3_mutex_enter failure, errno=%d",
                               "zqshm3_mutex_exit failure, errno=%d"};

// Mixing n in with XOR gives different keys for different n under one name. If the name's key were
// 0x1200, n = 3 would give 0x1203.
uint32_t sema_key(const char* name, uint32_t n)
{
    return n ^ os_sema2_key_get(name, 0);
}

// Builds the key and the display name, then asks for the semaphore. The result is 1 when this
// process holds it alone, otherwise 0 with the reason in code.
int32_t sema_create(os_sema2* record, const char* name, uint32_t n, int32_t* code)
{
    uint32_t key = sema_key(name, n);
    os_sema2_name_get(record->name, "ZQSHM", static_cast<int32_t>(key));
    return os_sema2_create_low(record, key, code, 0);
}

// Must derive the key in the same way as sema_create, or it would look for a different semaphore.
int32_t sema_open(os_sema2* record, const char* name, uint32_t n, int32_t* code)
{
    uint32_t key = sema_key(name, n);
    os_sema2_name_get(record->name, "ZQSHM", static_cast<int32_t>(key));
    return os_sema2_id_get(record, key, code);
}

void robust_name(os_sema2* record, const char* name, uint32_t n)
{
    uint32_t key = sema_key(name, n);
    // The robust calls receive the record alone, so key and shm_name have to be in place before
    // them.
    record->key = key;
    // The key is printed as a signed number, so 0xFFFFFFFF gives ZQSHM-1. Creator and opener both
    // come through here and so agree on the name.
    snprintf(record->shm_name, sizeof record->shm_name, "ZQSHM%d", static_cast<int32_t>(key));
}

int32_t robust_create(os_sema2* record, const char* name, uint32_t n, int32_t* code)
{
    robust_name(record, name, n);
    return os_sema2_create_low_ex(record, code);
}

int32_t robust_open(os_sema2* record, const char* name, uint32_t n, int32_t* code)
{
    robust_name(record, name, n);
    return os_sema2_id_get_ex(record, code);
}

// Returns with the lock held or not at all: a missing record counts as EINVAL, and an error halts
// the process. Callers therefore have no result to check.
void sema_enter(os_sema2* record, const LockPrefix& lock)
{
    int e = record == nullptr ? EINVAL : os_sema2_p(record);
    if (e != 0)
        halt_errno(lock.enter_failure, e);
}

void sema_exit(os_sema2* record, const LockPrefix& lock)
{
    int e = record == nullptr ? EINVAL : os_sema2_v(record);
    if (e != 0)
        halt_errno(lock.exit_failure, e);
}

void robust_enter(os_sema2* record, const LockPrefix&)
{
    // A record without a mapped mutex is treated like a missing one, before the pointer is used.
    int e = record == nullptr || record->shm_mutex == nullptr
                ? EINVAL
                : pthread_mutex_lock(record->shm_mutex);
    // EOWNERDEAD means that the last holder died with the lock, and that this thread now holds it.
    // Marking the mutex consistent keeps it usable; unlocking without that would make later lock
    // calls fail for good.
    if (e == EOWNERDEAD)
        e = pthread_mutex_consistent(record->shm_mutex);
    if (e != 0)
        halt_errno("zqshm2_mutex_enter_ex failure, errno=%d", e);
}

void robust_exit(os_sema2* record, const LockPrefix&)
{
    int e = record == nullptr || record->shm_mutex == nullptr
                ? EINVAL
                : pthread_mutex_unlock(record->shm_mutex);
    if (e != 0)
        halt_errno("pthread_mutex_unlock failure, errno=%d", e);
}

/* The operations of one lock kind. */
struct LockOps {
    // Both kinds of lock share these signatures, so callers can switch between them through a
    // pointer to the table.
    int32_t (*create)(os_sema2*, const char*, uint32_t, int32_t*);
    int32_t (*open)(os_sema2*, const char*, uint32_t, int32_t*);
    int32_t (*free)(os_sema2*);
    void (*enter)(os_sema2*, const LockPrefix&);
    void (*exit)(os_sema2*, const LockPrefix&);
};

constexpr LockOps kSemaOps = {sema_create, sema_open, os_sema2_free, sema_enter, sema_exit};
constexpr LockOps kRobustOps = {robust_create, robust_open, os_sema2_free_ex, robust_enter,
                                robust_exit};

// The kind in use for zqshm2 in this process, semaphores unless zqshm2_ipc_control_fun_set says
// otherwise. Processes sharing a segment must choose the same kind, or they would not exclude each
// other.
const LockOps* lock2 = &kSemaOps;

// Semaphore and robust locks use record; the mutex-array kind uses mutex_arr and ignores record.
struct Lock3 {
    int32_t type = ZQSHM_LOCK_SEMA;
    os_sema2* record = nullptr;
    os_mutex2* mutex_arr = nullptr;
};

Lock3 lock3;

// Null stands for the mutex-array kind, which has no function table; callers handle it themselves.
const LockOps* lock3_ops()
{
    switch (lock3.type) {
    case ZQSHM_LOCK_SEMA:
        return &kSemaOps;
    case ZQSHM_LOCK_ROBUST:
        return &kRobustOps;
    default:
        return nullptr;
    }
}

}  // namespace

/* --- Header accessors -------------------------------------------------- */

#define ZQSHM_ACCESSOR(layout, name, type, offset)                        \
    void layout##_set_##name(layout##_hdr* hdr, type value)             \
    {                                                                    \
        write_hdr<type>(hdr->bytes, offset, value);                      \
    }                                                                    \
    type layout##_get_##name(const layout##_hdr* hdr)                   \
    {                                                                    \
        return read_hdr<type>(hdr->bytes, offset);                       \
    }

// Each of these lines expands to a setter and a getter, so this one defines zqshm2_set_hdr_size
// and zqshm2_get_hdr_size. A search for the full function names will not find their bodies.
ZQSHM_ACCESSOR(zqshm2, hdr_size, uint64_t, kOffSize)
ZQSHM_ACCESSOR(zqshm2, hdr_id, uint64_t, kOffId)
ZQSHM_ACCESSOR(zqshm2, hdr_key, uint32_t, kOffKey)
ZQSHM_ACCESSOR(zqshm2, hdr_hash_tab_offset, uint32_t, kOffHashOffset)
ZQSHM_ACCESSOR(zqshm2, hdr_hash_tab_size, uint32_t, kOffHashSize)
ZQSHM_ACCESSOR(zqshm2, hdr_extent_arr_offset, uint32_t, kOffArrOffset)
ZQSHM_ACCESSOR(zqshm2, hdr_extent_arr_size, uint32_t, kOffArrSize)
ZQSHM_ACCESSOR(zqshm2, hdr_base, uint64_t, kOffBase)
ZQSHM_ACCESSOR(zqshm2, hdr_group_version, uint64_t, kOffGroupVersion)

ZQSHM_ACCESSOR(zqshm3, hdr_size, uint64_t, kOffSize)
ZQSHM_ACCESSOR(zqshm3, hdr_id, uint64_t, kOffId)
ZQSHM_ACCESSOR(zqshm3, hdr_key, uint32_t, kOffKey)
ZQSHM_ACCESSOR(zqshm3, hdr_hash_tab_offset, uint32_t, kOffHashOffset)
ZQSHM_ACCESSOR(zqshm3, hdr_hash_tab_size, uint32_t, kOffHashSize)
ZQSHM_ACCESSOR(zqshm3, hdr_au_arr_offset, uint32_t, kOffArrOffset)
ZQSHM_ACCESSOR(zqshm3, hdr_au_arr_size, uint32_t, kOffArrSize)
ZQSHM_ACCESSOR(zqshm3, hdr_base, uint64_t, kOffBase)
ZQSHM_ACCESSOR(zqshm3, hdr_group_version, uint64_t, kOffGroupVersion)

#undef ZQSHM_ACCESSOR

void zqshm3_set_event_arr_offset(zqshm3_hdr* hdr, uint32_t value)
{
    write_hdr<uint32_t>(hdr->bytes, kOffEventOffset, value);
}

uint32_t zqshm3_get_hdr_event_arr_offset(const zqshm3_hdr* hdr)
{
    return read_hdr<uint32_t>(hdr->bytes, kOffEventOffset);
}

void zqshm3_set_mutex_arr_offset(zqshm3_hdr* hdr, uint32_t value)
{
    write_hdr<uint32_t>(hdr->bytes, kOffMutexOffset, value);
}

uint32_t zqshm3_get_hdr_mutex_arr_offset(const zqshm3_hdr* hdr)
{
    return read_hdr<uint32_t>(hdr->bytes, kOffMutexOffset);
}

// Writes the fields at offsets 0 to 51 and leaves the rest of the header as it is.
void zqshm2_init_hdr_info(zqshm2_hdr* hdr, uint64_t id, uint64_t size, uint32_t key,
                          uint32_t hash_tab_offset, uint32_t hash_tab_size,
                          uint32_t extent_arr_offset, uint32_t extent_arr_size)
{
    zqshm2_set_hdr_size(hdr, size);
    zqshm2_set_hdr_id(hdr, id);
    zqshm2_set_hdr_hash_tab_offset(hdr, hash_tab_offset);
    zqshm2_set_hdr_hash_tab_size(hdr, hash_tab_size);
    zqshm2_set_hdr_extent_arr_offset(hdr, extent_arr_offset);
    zqshm2_set_hdr_extent_arr_size(hdr, extent_arr_size);
    zqshm2_set_hdr_key(hdr, key);
    // This is the creator's mapping address; another process may have the segment mapped elsewhere
    // and must not follow it.
    zqshm2_set_hdr_base(hdr, reinterpret_cast<uintptr_t>(hdr));
    // Versions start at 1, so the 0 from zqshm2_get_group_version can stand for no segment.
    zqshm2_set_hdr_group_version(hdr, 1);
}

void zqshm3_init_hdr_info(zqshm3_hdr* hdr, uint64_t id, uint64_t size, uint32_t key,
                          uint32_t hash_tab_offset, uint32_t hash_tab_size,
                          uint32_t event_arr_offset, uint32_t mutex_arr_offset,
                          uint32_t au_arr_offset, uint32_t au_arr_size)
{
    zqshm3_set_hdr_size(hdr, size);
    zqshm3_set_hdr_id(hdr, id);
    zqshm3_set_hdr_hash_tab_offset(hdr, hash_tab_offset);
    zqshm3_set_hdr_hash_tab_size(hdr, hash_tab_size);
    zqshm3_set_hdr_au_arr_offset(hdr, au_arr_offset);
    zqshm3_set_hdr_au_arr_size(hdr, au_arr_size);
    zqshm3_set_hdr_key(hdr, key);
    zqshm3_set_hdr_base(hdr, reinterpret_cast<uintptr_t>(hdr));
    zqshm3_set_hdr_group_version(hdr, 1);
    zqshm3_set_event_arr_offset(hdr, event_arr_offset);
    // The word between the two area offsets is written as 0 so that the whole header has defined
    // contents up to its end at 64.
    write_hdr<uint32_t>(hdr->bytes, kOffUnused3, 0);
    zqshm3_set_mutex_arr_offset(hdr, mutex_arr_offset);
}

// Needs a mapped segment. It overwrites the descriptor's size and id with what the header claims,
// so a caller that wants the real size must save it first, as zqshm2_set does.
void zqshm2_get_hdr_info(zqshm2_desc* desc)
{
    const auto* hdr = reinterpret_cast<const zqshm2_hdr*>(desc->addr);
    desc->size = zqshm2_get_hdr_size(hdr);
    desc->id = static_cast<int64_t>(zqshm2_get_hdr_id(hdr));
    desc->hash_tab_offset = zqshm2_get_hdr_hash_tab_offset(hdr);
    desc->hash_tab_size = zqshm2_get_hdr_hash_tab_size(hdr);
    desc->extent_arr_offset = zqshm2_get_hdr_extent_arr_offset(hdr);
    desc->extent_arr_size = zqshm2_get_hdr_extent_arr_size(hdr);
    desc->key = zqshm2_get_hdr_key(hdr);
    desc->base = zqshm2_get_hdr_base(hdr);
    desc->group_version = zqshm2_get_hdr_group_version(hdr);
}

void zqshm3_get_hdr_info(zqshm3_desc* desc)
{
    const auto* hdr = reinterpret_cast<const zqshm3_hdr*>(desc->addr);
    desc->size = zqshm3_get_hdr_size(hdr);
    desc->id = static_cast<int64_t>(zqshm3_get_hdr_id(hdr));
    desc->hash_tab_offset = zqshm3_get_hdr_hash_tab_offset(hdr);
    desc->hash_tab_size = zqshm3_get_hdr_hash_tab_size(hdr);
    desc->event_arr_offset = zqshm3_get_hdr_event_arr_offset(hdr);
    // 0 here means that the creator made no mutex array.
    desc->mutex_arr_offset = zqshm3_get_hdr_mutex_arr_offset(hdr);
    desc->au_arr_offset = zqshm3_get_hdr_au_arr_offset(hdr);
    desc->au_arr_size = zqshm3_get_hdr_au_arr_size(hdr);
    desc->key = zqshm3_get_hdr_key(hdr);
    desc->base = zqshm3_get_hdr_base(hdr);
    desc->group_version = zqshm3_get_hdr_group_version(hdr);
}

/* --- Process-wide cells and segments ----------------------------------- */

int32_t zqshm2_sys_init(void) { return sys_init(global_shm2_sys); }
int32_t zqshm3_sys_init(void) { return sys_init(global_shm3_sys); }

int32_t zqshm2_sys_deinit(int32_t remove_flag)
{
    return sys_deinit(global_shm2_sys, remove_flag, kTexts2);
}

int32_t zqshm3_sys_deinit(int32_t remove_flag)
{
    return sys_deinit(global_shm3_sys, remove_flag, kTexts3);
}

int32_t zqshm2_create(zqshm2_desc* desc, uint32_t key, uint64_t size, uint32_t hash_cells,
                      int32_t, int32_t* err)
{
    // Passing false reports lack of memory as ZQSHM_ERR_CREATE, while zqshm3_create gives it a
    // code of its own.
    return create(global_shm2_sys, desc, key, size, hash_cells, err, kTexts2, false);
}

int32_t zqshm3_create(zqshm3_desc* desc, uint32_t key, uint64_t size, uint32_t hash_cells,
                      int32_t, int32_t* err)
{
    return create(global_shm3_sys, desc, key, size, hash_cells, err, kTexts3, true);
}

int32_t zqshm2_open(zqshm2_desc* desc, uint32_t key, uint64_t size, int32_t* err)
{
    return open(global_shm2_sys, desc, key, size, err);
}

int32_t zqshm3_open(zqshm3_desc* desc, uint32_t key, uint64_t size, int32_t* err)
{
    return open(global_shm3_sys, desc, key, size, err);
}

// Maps the segment and prepares the pointers. The creator has to attach first: until it writes the
// header, a new segment reads as zeros, and its hash table offset of 0 is refused in the other
// mode.
int32_t zqshm2_attach(zqshm2_desc* desc, int32_t, int32_t mode)
{
    int32_t r = attach_segment(desc, kTexts2);
    // When the layout is refused the mapping is undone, so the caller has nothing to detach.
    if (r == 0 && (r = zqshm2_set(desc, mode)) < 0)
        detach(desc, kTexts2);
    return r < 0 ? r : 0;
}

// mutex_flag counts in creator mode alone; other processes learn from the header whether there is
// a mutex array.
int32_t zqshm3_attach(zqshm3_desc* desc, int32_t, int32_t mode, int32_t mutex_flag)
{
    int32_t r = attach_segment(desc, kTexts3);
    if (r == 0 && (r = zqshm3_set(desc, mode, mutex_flag == ZQSHM3_WITH_MUTEX_ARR)) < 0)
        detach(desc, kTexts3);
    return r < 0 ? r : 0;
}

int32_t zqshm2_detach(zqshm2_desc* desc) { return detach(desc, kTexts2); }
int32_t zqshm3_detach(zqshm3_desc* desc) { return detach(desc, kTexts3); }
int32_t zqshm2_remove(zqshm2_desc* desc) { return remove(desc, kTexts2); }
int32_t zqshm3_remove(zqshm3_desc* desc) { return remove(desc, kTexts3); }

// Lays out the segment, or checks the layout that it already has. The mapping must exist, and
// desc->size must be the segment's real size, as attach_segment leaves it.
int32_t zqshm2_set(zqshm2_desc* desc, int32_t mode)
{
    auto* hdr = reinterpret_cast<zqshm2_hdr*>(desc->addr);
    if (mode == ZQSHM_MODE_CREATOR) {
        uint32_t p = zq_hash_find_prime(desc->hash_tab_size);
        uint64_t e = extent_offset(p);
        // Room for the fixed areas and the smallest entry array is required before anything is
        // written. With 101 cells that is 5,792 + 640,000 = 645,792 bytes.
        if (p == 0 || desc->size < e + kMinEntryBytes)
            return ZQSHM_ERR_OUT_OF_MEMORY;
        // Rounds down; bytes too few for a whole entry stay unused at the end.
        auto count = static_cast<uint32_t>((desc->size - e) / ZQSHM_ENTRY_SIZE);
        // Stores the requested cell count and not the prime, so a reader must get the same prime
        // from zq_hash_find_prime to arrive at the same offsets.
        zqshm2_init_hdr_info(hdr, static_cast<uint64_t>(desc->id), desc->size, desc->key,
                             kHashOffset, desc->hash_tab_size, static_cast<uint32_t>(e), count);
        desc->hash_tab_offset = kHashOffset;
        desc->extent_arr_offset = static_cast<uint32_t>(e);
        desc->extent_arr_size = count;
        desc->base = reinterpret_cast<uintptr_t>(desc->addr);
        desc->group_version = 1;
        // This sets the pointer alone; the table's contents are not built here.
        desc->hash_tab = reinterpret_cast<zq_hash_table*>(desc->addr + kHashOffset);
    } else {
        // Kept because the next call replaces desc->size with the header's claim, which then has
        // to be checked against the real size.
        uint64_t mapped = desc->size;
        zqshm2_get_hdr_info(desc);
        uint32_t p = zq_hash_find_prime(desc->hash_tab_size);
        uint64_t e = extent_offset(p);
        // The offsets are worked out afresh and compared, not just tested against a range. The
        // header may claim less than the mapped size but not more.
        if (p == 0 || desc->hash_tab_offset != kHashOffset || desc->extent_arr_offset != e ||
            desc->size > mapped || !entries_fit(e, desc->extent_arr_size, desc->size))
            return ZQSHM_ERR_OPEN;
        copy_hash_header(desc);
    }
    desc->extent_arr = desc->addr + desc->extent_arr_offset;
    return 0;
}

// Does the work of zqshm2_set for a layout with more areas: header, hash table, events, optional
// mutexes, then au entries. with_mutex_arr is used in creator mode and ignored otherwise.
int32_t zqshm3_set(zqshm3_desc* desc, int32_t mode, int32_t with_mutex_arr)
{
    auto* hdr = reinterpret_cast<zqshm3_hdr*>(desc->addr);
    if (mode == ZQSHM_MODE_CREATOR) {
        uint64_t p = zq_hash_find_prime(desc->hash_tab_size);
        uint64_t a = au_offset(p, with_mutex_arr != 0);
        // With 101 cells and a mutex array the least size is 118,976 + 640,000 = 758,976 bytes.
        if (p == 0 || desc->size < a + kMinEntryBytes)
            return ZQSHM_ERR_OUT_OF_MEMORY;
        desc->hash_tab_offset = kHashOffset;
        desc->event_arr_offset = static_cast<uint32_t>(event_offset(p));
        // Offset 0 can mean absent because the header lies there, so no area can start at it.
        desc->mutex_arr_offset = with_mutex_arr != 0 ? static_cast<uint32_t>(after_event(p)) : 0;
        desc->au_arr_offset = static_cast<uint32_t>(a);
        desc->au_arr_size = static_cast<uint32_t>((desc->size - a) / ZQSHM_ENTRY_SIZE);
        zqshm3_init_hdr_info(hdr, static_cast<uint64_t>(desc->id), desc->size, desc->key,
                             kHashOffset, desc->hash_tab_size, desc->event_arr_offset,
                             desc->mutex_arr_offset, desc->au_arr_offset, desc->au_arr_size);
        desc->base = reinterpret_cast<uintptr_t>(desc->addr);
        desc->group_version = 1;
        desc->hash_tab = reinterpret_cast<zq_hash_table*>(desc->addr + kHashOffset);
    } else {
        uint64_t mapped = desc->size;
        zqshm3_get_hdr_info(desc);
        uint64_t p = zq_hash_find_prime(desc->hash_tab_size);
        // Taken from the header, as the mutex area shifts the expected start of the entries by
        // 5,664 bytes.
        bool has_mutex_arr = desc->mutex_arr_offset != 0;
        if (p == 0 || desc->hash_tab_offset != kHashOffset || desc->event_arr_offset != event_offset(p) ||
            (has_mutex_arr && desc->mutex_arr_offset != after_event(p)) ||
            desc->au_arr_offset != au_offset(p, has_mutex_arr) || desc->size > mapped ||
            !entries_fit(desc->au_arr_offset, desc->au_arr_size, desc->size))
            return ZQSHM_ERR_OPEN;
        copy_hash_header(desc);
    }
    desc->event_arr = desc->addr + desc->event_arr_offset;
    // The second event array lies inside the same event area, at a fixed distance from the first.
    desc->event_arr2 = desc->event_arr + ZQSHM3_EVENT_SECOND_OFFSET;
    // Points at the mutexes without initialising them; null when the segment was made without the
    // area.
    desc->mutex_arr = desc->mutex_arr_offset != 0
                          ? reinterpret_cast<os_mutex2*>(desc->addr + desc->mutex_arr_offset)
                          : nullptr;
    desc->au_arr = desc->addr + desc->au_arr_offset;
    return 0;
}

// Reads this process's descriptor and not the header, so a change by another process shows up here
// after zqshm2_get_hdr_info has run again.
uint64_t zqshm2_get_group_version(void)
{
    auto* desc = current_desc(global_shm2_sys);
    return desc == nullptr ? 0 : desc->group_version;
}

uint64_t zqshm3_get_group_version(void)
{
    auto* desc = current_desc(global_shm3_sys);
    return desc == nullptr ? 0 : desc->group_version;
}

// Raises the descriptor's copy and then stores it in the header, and does nothing without a mapped
// segment. These are separate plain steps, so callers must keep one another out.
void zqshm2_inc_group_version(void)
{
    auto* desc = current_desc(global_shm2_sys);
    if (desc == nullptr || desc->addr == nullptr)
        return;
    desc->group_version++;
    zqshm2_set_hdr_group_version(reinterpret_cast<zqshm2_hdr*>(desc->addr), desc->group_version);
}

void zqshm3_inc_group_version(void)
{
    auto* desc = current_desc(global_shm3_sys);
    if (desc == nullptr || desc->addr == nullptr)
        return;
    desc->group_version++;
    zqshm3_set_hdr_group_version(reinterpret_cast<zqshm3_hdr*>(desc->addr), desc->group_version);
}

uint32_t zqshm2_sema_key_get(const char* name, uint32_t n) { return sema_key(name, n); }
uint32_t zqshm3_sema_key_get(const char* name, uint32_t n) { return sema_key(name, n); }

// Splits the three lowest bits into separate flags and returns the low byte. For 0x1A5 the flags
// are 1, 0 and 1, and the result is 0xA5.
uint8_t shm3_au_flag_decode(uint32_t flags, uint8_t* flag0, uint8_t* flag1, uint8_t* flag2)
{
    *flag0 = static_cast<uint8_t>(flags & 1);
    *flag1 = static_cast<uint8_t>((flags >> 1) & 1);
    *flag2 = static_cast<uint8_t>((flags >> 2) & 1);
    return static_cast<uint8_t>(flags & 0xFF);
}

/* --- Locks ------------------------------------------------------------- */

void zqshm2_ipc_control_fun_set(int32_t flag)
{
    // Choose the kind before creating or opening the lock, and do not switch while it is held: the
    // exit would then go to the wrong kind.
    lock2 = flag == 0 ? &kSemaOps : &kRobustOps;
}

// Keeps both pointers without copying what they point to, so record and mutex_arr must stay valid
// while the lock is in use.
void zqshm3_ipc_control_fun_set(int32_t type, os_sema2* record, os_mutex2* mutex_arr)
{
    // An unknown type leaves the earlier settings in force.
    if (type != ZQSHM_LOCK_SEMA && type != ZQSHM_LOCK_ROBUST && type != ZQSHM_LOCK_MUTEX_ARR)
        return;
    lock3.type = type;
    lock3.record = record;
    lock3.mutex_arr = mutex_arr;
}

int32_t zqshm2_mutex_create(os_sema2* record, const char* name, uint32_t n, int32_t* code)
{
    return lock2->create(record, name, n, code);
}

int32_t zqshm2_mutex_open(os_sema2* record, const char* name, uint32_t n, int32_t* code)
{
    return lock2->open(record, name, n, code);
}

int32_t zqshm2_mutex_free(os_sema2* record) { return lock2->free(record); }
void zqshm2_mutex_enter(os_sema2* record) { lock2->enter(record, kLock2); }
void zqshm2_mutex_exit(os_sema2* record) { lock2->exit(record, kLock2); }

// Works on the record passed in, whereas zqshm3_mutex_enter uses the one given to
// zqshm3_ipc_control_fun_set, so both should be the same record.
int32_t zqshm3_mutex_create(os_sema2* record, const char* name, uint32_t n, int32_t* code)
{
    const LockOps* ops = lock3_ops();
    // The mutex array has nothing to create here, so the call returns 0 and leaves code untouched.
    return ops == nullptr ? 0 : ops->create(record, name, n, code);
}

int32_t zqshm3_mutex_open(os_sema2* record, const char* name, uint32_t n, int32_t* code)
{
    const LockOps* ops = lock3_ops();
    return ops == nullptr ? 0 : ops->open(record, name, n, code);
}

int32_t zqshm3_mutex_free(os_sema2* record)
{
    const LockOps* ops = lock3_ops();
    return ops == nullptr ? 0 : ops->free(record);
}

// Maps a pair to one of the 101 mutexes. Dividing by 4 puts neighbouring values of b on one
// stripe: a = 1 with b from 8 to 11 gives stripe 11. Different pairs can meet on a stripe and then
// wait for each other.
uint32_t zqshm3_mutex_stripe(int32_t a, uint32_t b)
{
    uint32_t mixed = (b / 4 + static_cast<uint32_t>(a) * 65536u) ^ 0x62946A4Fu;
    return mixed % ZQSHM3_MUTEX_COUNT;
}

// For semaphore and robust locks the arguments are ignored and one lock covers everything. With
// the mutex array, a and b pick a stripe, or a picks the whole array.
void zqshm3_mutex_enter(int32_t a, uint32_t b)
{
    if (const LockOps* ops = lock3_ops()) {
        ops->enter(lock3.record, kLock3);
        return;
    }
    if (lock3.mutex_arr == nullptr)
        halt_errno("os_mutex_enter failure, code = %d", EINVAL);
    // Callers that want the whole array take the stripes in the same rising order, so two of them
    // cannot each hold a stripe that the other is waiting for.
    if (a == ZQSHM3_ALL_STRIPES) {
        for (uint32_t i = 0; i < ZQSHM3_MUTEX_COUNT; i++)
            os_mutex2_enter_inline(&lock3.mutex_arr[i]);
        return;
    }
    os_mutex2_enter_inline(&lock3.mutex_arr[zqshm3_mutex_stripe(a, b)]);
}

// Must be given the same a and b as the matching enter, since the stripe is worked out again and
// not remembered.
void zqshm3_mutex_exit(int32_t a, uint32_t b)
{
    if (const LockOps* ops = lock3_ops()) {
        ops->exit(lock3.record, kLock3);
        return;
    }
    if (lock3.mutex_arr == nullptr)
        halt_errno("os_mutex_exit failure, code = %d", EINVAL);
    if (a == ZQSHM3_ALL_STRIPES) {
        for (uint32_t i = 0; i < ZQSHM3_MUTEX_COUNT; i++)
            os_mutex2_exit_inline(&lock3.mutex_arr[i]);
        return;
    }
    os_mutex2_exit_inline(&lock3.mutex_arr[zqshm3_mutex_stripe(a, b)]);
}
