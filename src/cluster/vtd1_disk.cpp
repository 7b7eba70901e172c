/* The version-1 voting disk: one process-wide shared disk, reached through
   sector reads and writes that retry seven times and then stop the process,
   since a node that cannot reach its voting disk must leave the cluster. */
#include "cluster/vtd1_disk.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/clock.h"
#include "base/console.h"
#include "base/event_log.h"
#include "base/halt.h"
#include "base/random.h"
#include "cluster/vtd_layout.h"
#include "os/file_copy.h"
#include "os/file_dir.h"
#include "os/file_open.h"
#include "os/file_rw.h"
#include "os/os_memory.h"
#include "os/pipe_proc.h"
#include "os/thread.h"

// Doubles as the "disk is open" flag: vtd_read_buf and vtd_write_buf return VTD_E_NOT_OPEN while
// it is invalid, and vtd_sys_open refuses to open a second disk while it is valid.
os_file_handle g_vtd_handle = OS_FILE_HANDLE_INVALID;
// Cached group count from the area header. 0xFFFF means not loaded yet, which makes
// vtd_n_group_get read it from disk; vtd_sys_close puts that marker back so the next disk is read
// afresh.
uint16_t g_n_group = 0xFFFF;
// Set from the handle at open. vtd_write_buf uses it to decide whether a write has to be followed
// by a file flush.
int32_t g_vtd_type = OS_FILE_TYPE_NORMAL;
// Room for 256 path characters plus the terminator, matching the length limit in vtd_sys_open.
char g_vtd_path[257] = {};

namespace {

using vtd::Sector;

// Held around each single read or write attempt on the shared handle, and released between
// attempts. Created by vtd_sys_open and freed by vtd_sys_close.
os_mutex2 g_vtd_spin;
// Guards the read-modify-write of the link sector. It is taken outside g_vtd_spin, because the
// sector calls made under it take that mutex, so code holding g_vtd_spin must not ask for this
// one.
os_mutex2 g_vtd_link_mutex;

constexpr int kAttempts = 7;
constexpr const char* kReadHalt =
    "[!!!ZSC INFO!!!]failed to read voting disk, suggest to check shared storage.";
constexpr const char* kWriteHalt =
    "[!!!ZSC INFO!!!]failed to write voting disk, suggest to check shared storage";

// Start of the voting area, behind the disk head. Offsets built from it leave out the extra shift
// of a VTD_ASM_VER_SHIFTED disk, since vtd_read_buf and vtd_write_buf add that themselves; adding
// it here too would apply it twice.
uint64_t area() { return vtd_asm_head_size; }
// Byte offset of one sector within a node's block: sector 2, for example, lies 1024 bytes past the
// block's start.
uint64_t blk_sector(uint16_t group, uint8_t ep, int sector)
{
    return area() + vtd::v1_blk_at(group, ep) + (uint64_t)sector * VTD_SECTOR;
}
// Same for a group header, where sector 0 holds the eps values, sector 1 the two stas bytes and
// sector 2 the type and count.
uint64_t group_sector(uint16_t group, int sector)
{
    return area() + vtd::v1_group_at(group) + (uint64_t)sector * VTD_SECTOR;
}

int32_t read_sector(uint64_t at, Sector& s) { return vtd_read_buf(at, s.b, VTD_SECTOR); }
int32_t write_sector(uint64_t at, const Sector& s) { return vtd_write_buf(at, s.b, VTD_SECTOR); }

void group_check_failed(uint16_t group, const char* what)
{
    elog_st_report(609, 2, (int)group, what);
}

/* Type and count of a group with their range checks. */
int32_t binfo_read(uint16_t group, uint16_t* type, uint8_t* count)
{
    Sector s;
    int32_t r = read_sector(group_sector(group, 2), s);
    if (r != 0)
        return r;
    const uint16_t t = vtd::get16(s.b, 0);
    const uint8_t n = s.b[2];
    if (t < 2 || t > 4) {
        group_check_failed(group, "group_type");
        return VTD_E_RANGE;
    }
    if (n == 0 || n > VTD_MAX_EPS) {
        group_check_failed(group, "seqno");
        return VTD_E_RANGE;
    }
    if (type != nullptr)
        *type = t;
    if (count != nullptr)
        *count = n;
    return 0;
}

// Declared noreturn, so callers go straight on without an error path; this holds only as long as
// zq_sys_halt does not come back.
[[noreturn]] void group_init_halt(const char* text)
{
    aq_fprintf_inner(stderr, "%s\n", text);
    zq_sys_halt(text, VTD_E_RANGE);
}

}  // namespace

namespace vtd {

// Allocates one sector more than asked so that the start can be moved up to a 512-byte boundary, a
// move of at most 511 bytes. The usable part is zeroed, which blk_to_sectors needs. If the
// allocation fails, data_ stays null, so callers test ok() first.
Aligned::Aligned(uint32_t length)
{
    raw_ = os_malloc((uint64_t)length + VTD_SECTOR);
    data_ = nullptr;
    if (raw_ != nullptr) {
        // Rounds up with a mask, which needs VTD_SECTOR to be a power of two. A raw address of
        // 0x1010 becomes 0x1010 + 0x1FF = 0x120F, and masking gives 0x1200.
        auto a = (reinterpret_cast<uintptr_t>(raw_) + VTD_SECTOR - 1) & ~(uintptr_t)(VTD_SECTOR - 1);
        data_ = reinterpret_cast<uint8_t*>(a);
        memset(data_, 0, length);
    }
}

Aligned::~Aligned()
{
    // The allocator must get back raw_, the address it returned, and not the rounded data_.
    if (raw_ != nullptr)
        os_free(raw_);
}

// An idle request has command 0, a word of all ones and both bytes stored as 255. The 16 data
// bytes are left as they are, because a null data pointer skips the copy.
void reset_req(uint8_t* sector, uint32_t b) { req_put(sector, b, UINT64_MAX, 0, 0, -1, -1, nullptr); }

// An idle response has command 0, code 0 and the value 100.
void reset_res(uint8_t* sector, uint32_t b) { res_put(sector, b, 0, 0, 100, 0); }

// Layout from b: three single bytes, the word in bytes 3 to 10, the list in bytes 11 to 26, 27
// bytes in total. Note that v2 sits before the word and list although it comes after the list in
// the arguments. Null outputs are skipped.
void eps_get(const uint8_t* s, uint32_t b, uint8_t* v0, uint8_t* v1, uint8_t* list, uint8_t* v2,
             uint64_t* word)
{
    if (v0 != nullptr)
        *v0 = s[b + 0];
    if (v1 != nullptr)
        *v1 = s[b + 1];
    if (v2 != nullptr)
        *v2 = s[b + 2];
    if (word != nullptr)
        *word = get64(s, b + 3);
    if (list != nullptr)
        memcpy(list, s + b + 11, 16);
}

// Must mirror the offsets of eps_get. A null list leaves the 16 list bytes of the buffer
// untouched.
void eps_put(uint8_t* s, uint32_t b, uint8_t v0, uint8_t v1, const uint8_t* list, uint8_t v2,
             uint64_t word)
{
    s[b + 0] = v0;
    s[b + 1] = v1;
    s[b + 2] = v2;
    put64(s, b + 3, word);
    if (list != nullptr)
        memcpy(s + b + 11, list, 16);
}

// Layout from b: word 0 to 7, command 8 to 9, argument 10 to 17, byte0 at 18, byte1 at 19, data 20
// to 35. The fields are packed without padding, so they are read one by one and not through a
// struct.
void req_get(const uint8_t* s, uint32_t b, uint64_t* word, int16_t* command, uint64_t* argument,
             int8_t* byte0, int8_t* byte1, uint8_t* data)
{
    if (word != nullptr)
        *word = get64(s, b + 0);
    if (command != nullptr)
        *command = (int16_t)get16(s, b + 8);
    if (argument != nullptr)
        *argument = get64(s, b + 10);
    if (byte0 != nullptr)
        *byte0 = (int8_t)s[b + 18];
    if (byte1 != nullptr)
        *byte1 = (int8_t)s[b + 19];
    if (data != nullptr)
        memcpy(data, s + b + 20, 16);
}

// Writes the layout that req_get reads; the two have to change together, since other nodes read
// these bytes from the shared disk.
void req_put(uint8_t* s, uint32_t b, uint64_t word, int16_t command, uint64_t argument, int8_t byte0,
             int8_t byte1, const uint8_t* data)
{
    put64(s, b + 0, word);
    put16(s, b + 8, (uint16_t)command);
    put64(s, b + 10, argument);
    s[b + 18] = (uint8_t)byte0;
    s[b + 19] = (uint8_t)byte1;
    if (data != nullptr)
        memcpy(s + b + 20, data, 16);
}

// Layout from b: command 0 to 1, code 2 to 3, value 4 to 7, word 8 to 15.
void res_get(const uint8_t* s, uint32_t b, int16_t* command, int16_t* code, int32_t* value,
             uint64_t* word)
{
    if (command != nullptr)
        *command = (int16_t)get16(s, b + 0);
    if (code != nullptr)
        *code = (int16_t)get16(s, b + 2);
    if (value != nullptr)
        *value = (int32_t)get32(s, b + 4);
    if (word != nullptr)
        *word = get64(s, b + 8);
}

void res_put(uint8_t* s, uint32_t b, int16_t command, int16_t code, int32_t value, uint64_t word)
{
    put16(s, b + 0, (uint16_t)command);
    put16(s, b + 2, (uint16_t)code);
    put32(s, b + 4, (uint32_t)value);
    put64(s, b + 8, word);
}

// Decodes a whole block held in memory. b is the offset at which the fields start in most sectors;
// the version-1 calls in this file pass 0. A nonzero b also selects the layout that carries
// info_time and hb_text.
void blk_from_sectors(const uint8_t* blk, uint32_t b, vtd_blk_info* info)
{
    const uint8_t* s = blk;
    info->ep_seq = s[b + 0];
    info->ep_seq2 = s[b + 1];
    memcpy(info->name, s + b + 2, 128);
    info->name[128] = '\0';
    info->guid = get64(s, b + 130);
    // With b nonzero these offsets are absolute and do not move with b. The guid ends at b + 137,
    // so b may be at most 8 before it would run into info_time at 146. With b = 0 the guid fills
    // 130 to 137 and start_value follows at 138.
    if (b != 0) {
        memcpy(&info->info_time, s + 146, sizeof(zqtime));
        info->start_value = get16(s, 154);
        info->pid = get32(s, 158);
    } else {
        info->start_value = get16(s, 138);
        info->pid = get32(s, 142);
    }
    s = blk + VTD_SEC_HEARTBEAT * VTD_SECTOR;
    info->ts = get64(s, 0);
    info->sys_status = (int32_t)get32(s, 8);
    info->vtd_status = (int32_t)get32(s, 12);
    if (b != 0) {
        memcpy(info->hb_text, s + 16, 256);
        info->hb_text[256] = '\0';
    }
    info->crash_over = blk[VTD_SEC_CRASH * VTD_SECTOR + b] == 1 ? 1 : 0;
    s = blk + VTD_SEC_LINK * VTD_SECTOR;
    // Only 0 and 1 count as link states. Anything larger, such as the 255 that
    // vtd_blk_mal_link_lost_flush treats as an unused table, is read as 0.
    for (int i = 0; i < 16; ++i)
        info->link_lost[i] = s[b + i] > 1 ? 0 : s[b + i];
    info->link_value = s[b + 16];
    info->master_ep = blk[VTD_SEC_MASTER * VTD_SECTOR + b];
    info->work_sta = blk[VTD_SEC_WORK * VTD_SECTOR + b];
}

// Encodes a block for writing and expects blk to be zeroed beforehand: name and hb_text are copied
// without terminator or padding, so a shorter name would otherwise keep the tail of the old one.
// It also resets the request and response sectors, so writing a block this way discards any
// command waiting there.
void blk_to_sectors(const vtd_blk_info* info, uint32_t b, uint8_t* blk)
{
    uint8_t* s = blk;
    s[b + 0] = info->ep_seq;
    s[b + 1] = info->ep_seq2;
    memcpy(s + b + 2, info->name, strnlen(info->name, 128));
    put64(s, b + 130, info->guid);
    if (b != 0) {
        memcpy(s + 146, &info->info_time, sizeof(zqtime));
        put16(s, 154, info->start_value);
        put32(s, 158, info->pid);
    } else {
        put16(s, 138, info->start_value);
        put32(s, 142, info->pid);
    }
    s = blk + VTD_SEC_HEARTBEAT * VTD_SECTOR;
    // With a nonzero b the first eight bytes of the heartbeat sector keep what the buffer already
    // held.
    if (b == 0)
        put64(s, 0, info->ts);
    put32(s, 8, (uint32_t)info->sys_status);
    put32(s, 12, (uint32_t)info->vtd_status);
    if (b != 0)
        memcpy(s + 16, info->hb_text, strnlen(info->hb_text, 256));
    reset_req(blk + VTD_SEC_REQ * VTD_SECTOR, b);
    reset_res(blk + VTD_SEC_RES * VTD_SECTOR, b);
    blk[VTD_SEC_CRASH * VTD_SECTOR + b] = info->crash_over;
    s = blk + VTD_SEC_LINK * VTD_SECTOR;
    memcpy(s + b, info->link_lost, 16);
    // Written as 1 whatever link_value holds, so a decoded link_value does not survive a round
    // trip.
    s[b + 16] = 1;
    blk[VTD_SEC_MASTER * VTD_SECTOR + b] = info->master_ep;
    blk[VTD_SEC_WORK * VTD_SECTOR + b] = info->work_sta;
}

// Returns 1 when the node's timestamp on disk changes while being watched, meaning some process is
// writing heartbeats for that node. A 0 means either no change or a failed read. err is written
// only on failure, so the caller should clear it beforehand to tell the two apart.
int32_t check_self_started(ts_reader read, uint8_t ep, uint16_t group, int32_t* err)
{
    uint64_t first = 0;
    int32_t r = read(group, ep, &first);
    if (r != 0) {
        if (err != nullptr)
            *err = r;
        return 0;
    }
    os_thread_sleep(1000);
    // Compares with the first reading after sleeps adding up to 1000, 1500, 2000 and 2500. A
    // timestamp that stands still costs a total sleep of 3000 before the answer 0.
    for (int i = 0; i < 4; ++i) {
        uint64_t now = 0;
        r = read(group, ep, &now);
        if (r != 0) {
            if (err != nullptr)
                *err = r;
            return 0;
        }
        if (now != first)
            return 1;
        os_thread_sleep(500);
    }
    return 0;
}

// Called repeatedly with the same previous, current and counter. Returns 1 while the timestamp
// moves or the number of misses is within timeout, and 0 once it is exceeded. After the call,
// previous holds the last reading and current the new one.
int32_t check_css_active(ts_reader read, uint16_t group, uint8_t ep, uint64_t* previous,
                         uint64_t* current, int32_t counting, uint32_t* counter, uint16_t timeout)
{
    const uint64_t last = *current;
    *current = *previous;
    *previous = last;
    uint64_t now = last;
    int32_t r = read(group, ep, &now);
    if (r != 0) {
        // A failed read is treated as an unchanged timestamp, so it counts as a miss instead of
        // ending the check at once.
        elog_report_ex(ELOG_WARNING, "unable to access VOTE DISK, code=%d", r);
        now = last;
    }
    *current = now;
    if (now != last) {
        *counter = 0;
        return 1;
    }
    // With counting off, a still timestamp is accepted and the counter keeps its value.
    if (counting == 0)
        return 1;
    *counter += 1;
    // The counter counts calls, so the seconds in the messages hold if the caller checks once a
    // second. With a timeout of 30, the 10th miss warns that 20 remain, the 30th still returns 1
    // and the 31st returns 0.
    if (*counter > timeout) {
        elog_report_ex(ELOG_ERROR, "check css is not active, err_cnt(%d) > timeout(%d), halt now!",
                       (int)*counter, (int)timeout);
        return 0;
    }
    if (*counter % 10 == 0)
        elog_report_ex(ELOG_WARNING,
                       "Local CSS has not been detected for about %d seconds, new timestamp:%llu, "
                       "instance may halt after %d seconds",
                       (int)*counter, (unsigned long long)now, (int)(timeout - *counter));
    return 1;
}

// Passes each candidate's full path to visit until visit returns false. Folders starting with
// "/dev" are listed as raw devices, others by their ".asm" files. max is the longest path passed
// on, longer ones being cut, and may be at most 511 because the buffer holds 512. The string is
// reused, so visit must copy what it wants to keep.
int32_t list_candidates(const char* folder, uint32_t max, bool (*visit)(const char*, void*),
                        void* arg)
{
    std::array<char, 512> full{};
    auto emit = [&](const char* name) {
        snprintf(full.data(), (size_t)max + 1, "%s%c%s", folder, '/', name);
        return visit(full.data(), arg);
    };
    if (strncmp(folder, "/dev", 4) == 0) {
        constexpr uint32_t kFirst = 24;
        static_assert(kFirst * OS_RAW_DEV_SLOT_SIZE < 8192);
        Aligned slots(kFirst * OS_RAW_DEV_SLOT_SIZE);
        if (!slots.ok())
            return -503;
        uint32_t found = 0;
        char* names = reinterpret_cast<char*>(slots.data());
        Aligned* more = nullptr;
        // The first call has room for 24 names and its count is taken as the number present. With
        // 30 devices, a second buffer of 30 slots is allocated and the listing is repeated into
        // it.
        if (os_dir_get_raw_dev(folder, names, kFirst, &found) == 0 && found > kFirst) {
            more = new (std::nothrow) Aligned(found * OS_RAW_DEV_SLOT_SIZE);
            if (more == nullptr || !more->ok()) {
                delete more;
                return -503;
            }
            names = reinterpret_cast<char*>(more->data());
            uint32_t again = 0;
            os_dir_get_raw_dev(folder, names, found, &again);
            // The set of devices may change between the two calls. If the second reports 33, only
            // the 30 slots that exist are visited; if it reports 28, only those 28 were filled.
            found = again < found ? again : found;
        }
        for (uint32_t i = 0; i < found; ++i)
            if (!emit(names + (size_t)i * OS_RAW_DEV_SLOT_SIZE))
                break;
        delete more;
        return 0;
    }
    char name[OS_DIR_NAME_SIZE] = {};
    void* dir = os_dir_get_first_file(folder, ".asm", name);
    // A folder that cannot be listed or has no match is not an error: there is just nothing to
    // visit.
    if (dir == nullptr)
        return 0;
    do {
        if (!emit(name))
            break;
    } while (os_dir_get_next_file(dir, folder, ".asm", name) != 0);
    os_dir_close(dir);
    return 0;
}

}  // namespace vtd

extern "C" {

int32_t vtd_read_buf(uint64_t offset, void* buffer, uint32_t length)
{
    if (g_vtd_handle == OS_FILE_HANDLE_INVALID)
        return VTD_E_NOT_OPEN;
    // Must come before the loop, so that the shift is added once and not again on each retry.
    if (g_vtd_ver == VTD_ASM_VER_SHIFTED)
        offset += VTD_MIB;
    // The sleeps between attempts are 1, 2, 4, 8, 16 and 32, 63 in total, and the seventh failure
    // halts. The mutex is free during each sleep, so other threads can use the disk meanwhile.
    uint32_t pause = 1;
    for (int attempt = 1;; ++attempt) {
        os_mutex2_enter(&g_vtd_spin);
        int32_t ok = os_file_read_by_offset(g_vtd_handle, offset, buffer, length);
        os_mutex2_exit(&g_vtd_spin);
        if (ok != 0)
            return 0;
        if (attempt == kAttempts)
            zq_sys_halt(kReadHalt, VTD_E_READ_HALT);
        os_thread_sleep(pause);
        pause = pause < 32 ? pause * 2 : 32;
    }
}

// Takes offsets without the version shift, like vtd_read_buf. Repeated write failures halt the
// process, while a closed disk or a failed flush is returned to the caller.
int32_t vtd_write_buf(uint64_t offset, const void* buffer, uint32_t length)
{
    if (g_vtd_handle == OS_FILE_HANDLE_INVALID)
        return VTD_E_NOT_OPEN;
    if (g_vtd_ver == VTD_ASM_VER_SHIFTED)
        offset += VTD_MIB;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // Storage-server and DFS files take 512-byte pieces; a failed attempt
    // resumes with the piece that failed.
    const bool pieces = !os_handle_is_local(g_vtd_handle);
    uint32_t done = 0;
    uint32_t pause = 1;
    for (int attempt = 1;; ++attempt) {
        os_mutex2_enter(&g_vtd_spin);
        bool ok = true;
        if (pieces) {
            // Each round writes a full sector, so length has to be a multiple of 512; otherwise
            // the last round would read past the end of the buffer.
            while (done < length) {
                if (os_file_write_by_offset(g_vtd_handle, offset + done, bytes + done,
                                            VTD_SECTOR) == 0) {
                    ok = false;
                    break;
                }
                done += VTD_SECTOR;
            }
        } else {
            ok = os_file_write_by_offset(g_vtd_handle, offset, bytes, length) != 0;
        }
        os_mutex2_exit(&g_vtd_spin);
        if (ok)
            break;
        if (attempt == kAttempts)
            zq_sys_halt(kWriteHalt, VTD_E_WRITE);
        os_thread_sleep(pause);
        pause = pause < 32 ? pause * 2 : 32;
    }
    // Raw devices skip this step. For other files the data counts as written only once the flush
    // succeeds, and a failed flush is neither retried nor halted on.
    if (g_vtd_type != OS_FILE_TYPE_RAW && os_file_flush(g_vtd_handle) == 0)
        return VTD_E_WRITE;
    return 0;
}

// Closes the handle and clears the path, but keeps the mutexes and the cached group count. Calling
// it on a closed disk is harmless.
int32_t vtd_close(void)
{
    if (g_vtd_handle != OS_FILE_HANDLE_INVALID) {
        os_file_close(g_vtd_handle);
        g_vtd_handle = OS_FILE_HANDLE_INVALID;
    }
    g_vtd_path[0] = '\0';
    return 0;
}

// Full shutdown, the counterpart of vtd_sys_open. Threads using the disk have to be stopped first:
// the read and write functions test the handle without a lock and then enter g_vtd_spin, which is
// freed here.
int32_t vtd_sys_close(void)
{
    g_n_group = 0xFFFF;
    g_vtd_path[0] = '\0';
    if (g_vtd_handle != OS_FILE_HANDLE_INVALID) {
        vtd_close();
        os_mutex2_free(&g_vtd_spin);
        os_mutex2_free(&g_vtd_link_mutex);
    }
    return 0;
}

// Decides whether later reads and writes are shifted, so it has to run before the first
// vtd_read_buf. It reads true offset 0 straight through the handle, once and without retries, and
// a failure returns VTD_E_IO instead of halting. The argument is ignored.
int32_t vtd_set_disk_version(int32_t)
{
    alignas(512) uint8_t head[VTD_SECTOR];
    os_mutex2_enter(&g_vtd_spin);
    const int32_t ok = os_file_read_by_offset(g_vtd_handle, 0, head, VTD_SECTOR);
    os_mutex2_exit(&g_vtd_spin);
    if (ok == 0)
        return VTD_E_IO;
    // The shifted version is accepted only if magic and checksum also match; otherwise g_vtd_ver
    // stays as it was.
    if (vtd::get32(head, 12) == VTD_ASM_MAGIC && vtdsk3_check_chksum(head, 508) &&
        vtd::get32(head, 8) == VTD_ASM_VER_SHIFTED)
        g_vtd_ver = VTD_ASM_VER_SHIFTED;
    return 0;
}

// Opens the disk and prepares the shared state. The header is verified only when check is 1. If
// the version or checksum step fails, the error is returned with the disk still open, so the
// caller has to close it with vtd_sys_close.
int32_t vtd_sys_open(const char* path, int32_t check)
{
    if (g_vtd_handle != OS_FILE_HANDLE_INVALID) {
        aq_fprintf_inner(stderr, "VOTE DISK (%s) has been opened!\n", path);
        return VTD_E_OPENED;
    }
    if (path == nullptr)
        return VTD_E_NOT_EXIST;
    if (strlen(path) > 256)
        return VTD_E_PATH_LONG;
    if (os_file_is_exist(path) == 0) {
        aq_fprintf_inner(stderr, "VOTE DISK not exist, please check and try again!\n");
        return VTD_E_NOT_EXIST;
    }
    // Done before opening: a second voting disk in the same folder makes it unclear which one the
    // nodes share, so the open is refused.
    if (vtd_check_zcr_vtd_is_multi(path, 2) != 0) {
        aq_fprintf_inner(stderr, "VOTE DISK more than one in load path!\n");
        return VTD_E_MULTI;
    }
    const os_file_handle h = os_file_open_real(path, 0, 0, __FILE__, __LINE__);
    if (h == OS_FILE_HANDLE_INVALID) {
        aq_fprintf_inner(stderr, "VOTE DISK (%s) open failed!\n", path);
        return VTD_E_OPEN;
    }
    g_vtd_handle = h;
    g_vtd_type = os_file_type_via_id(h);
    snprintf(g_vtd_path, sizeof g_vtd_path, "%s", path);
    // Both mutexes must exist before the next step, since vtd_set_disk_version already enters
    // g_vtd_spin.
    os_mutex2_create(&g_vtd_spin);
    os_mutex2_create(&g_vtd_link_mutex);
    int32_t r = vtd_set_disk_version(check);
    if (r == 0 && check == 1)
        r = vtd_hdr_check_checksum();
    return r;
}

// Checks the disk head first and then the header of the voting area. Formats too old to carry the
// checked fields pass with 0, so a 0 does not prove that a checksum was compared.
int32_t vtd_hdr_check_checksum(void)
{
    alignas(512) uint8_t head[VTD_SECTOR];
    int32_t r = vtd_read_buf(0, head, VTD_SECTOR);
    if (r != 0)
        return r;
    if (vtd::get32(head, 8) < VTD_ASM_VER_CHECKED_MIN || vtd::get32(head, 12) != VTD_ASM_MAGIC)
        return 0;
    const uint32_t stored = vtd::get32(head, 508);
    // A stored checksum of 0 means none was written, and the comparison is skipped.
    if (stored != 0 && !vtdsk3_check_chksum(head, 508)) {
        aq_fprintf_inner(stderr, "Check vote disk checksum failed\n");
        return VTD_E_CHECK;
    }
    if (vtd::get16(head, 0) != VTD_DISK_TYPE_VOTE) {
        aq_fprintf_inner(stderr, "Check vote disk group_id:[%d] failed, expected id:[%d].\n",
                         (int)vtd::get16(head, 0), VTD_DISK_TYPE_VOTE);
        return VTD_E_CHECK;
    }
    alignas(512) uint8_t hdr[VTD1_HDR_SIZE];
    r = vtd_read_buf(area(), hdr, VTD1_HDR_SIZE);
    if (r != 0)
        return r;
    // Tested before the header version, so even a header without signature or checksum must have
    // at least one group.
    if (vtd::get16(hdr, 17) == 0) {
        aq_fprintf_inner(stderr, "Vote disk check n_group:[0] failed, please check and try again.\n");
        return VTD_E_CHECK;
    }
    if (vtd::get32(hdr, 5) != VTD1_HDR_VERSION)
        return 0;
    if (!vtd::signature_ok(hdr)) {
        aq_fprintf_inner(stderr, "Vote disk check sig failed, please check and try again.\n");
        return VTD_E_CHECK;
    }
    if (!vtdsk3_check_chksum(hdr, 1020)) {
        aq_fprintf_inner(stderr,
                         "Vote disk check checksum failed, please check and try again.\n");
        return VTD_E_CHECK;
    }
    return 0;
}

// Builds a new header from the cached g_n_group, so the count must have been loaded or set before;
// otherwise the 0xFFFF marker would go to disk. Sealing comes last because the checksum has to
// cover the signature, version and count.
int32_t vtd_hdr_set_checksum(void)
{
    alignas(512) uint8_t hdr[VTD1_HDR_SIZE] = {};
    memcpy(hdr, "VTDSK", 5);
    vtd::put32(hdr, 5, VTD1_HDR_VERSION);
    vtd::put16(hdr, 17, g_n_group);
    vtd::seal(hdr, 1020);
    return vtd_write_buf(area(), hdr, VTD1_HDR_SIZE);
}

// Reads the disk once and then answers from the cache, so a count changed by another node is not
// noticed until the disk is reopened. A null count returns 0 without reading anything.
int32_t vtd_n_group_get(uint16_t* count)
{
    if (count == nullptr)
        return 0;
    if (g_n_group == 0xFFFF) {
        alignas(512) uint8_t hdr[VTD1_HDR_SIZE];
        int32_t r = vtd_read_buf(area(), hdr, VTD1_HDR_SIZE);
        if (r != 0)
            return r;
        g_n_group = vtd::get16(hdr, 17);
    }
    *count = g_n_group;
    return 0;
}

// Writes a header that is zero except for the count, dropping signature, version and checksum;
// vtd_hdr_set_checksum puts them back and therefore runs afterwards. The cache changes only after
// the write succeeded.
int32_t vtd_n_group_set(uint16_t count)
{
    if (count == 0 || count > VTD1_MAX_GROUPS)
        return VTD_E_N_GROUP;
    alignas(512) uint8_t hdr[VTD1_HDR_SIZE] = {};
    vtd::put16(hdr, 17, count);
    int32_t r = vtd_write_buf(area(), hdr, VTD1_HDR_SIZE);
    if (r == 0)
        g_n_group = count;
    return r;
}

// Fills a record with start values in memory and writes nothing to disk. A group outside the count
// halts the process, and an unreadable count is taken as 0, so every group then halts.
int32_t vtd_group_init(uint16_t group, vtd_group_info* record, int32_t strict)
{
    memset(record, 0, sizeof *record);
    uint16_t n = g_n_group;
    if (n == 0xFFFF && vtd_n_group_get(&n) != 0)
        n = 0;
    if (group >= n)
        group_init_halt("vtd_group_init check group seq failed, please check and retry");
    record->group = group;
    // Unless strict is 1, a failed read is tolerated, and type and n_ep keep the zeros from the
    // memset above.
    if (binfo_read(group, &record->type, &record->n_ep) != 0 && strict == 1)
        group_init_halt("vtd_group_init check group info failed, please check and retry");
    record->list0 = 255;
    record->list1 = 0;
    // 255 marks an empty entry here, as it does for ep_seq and master_ep in the blocks below.
    memset(record->list, 255, sizeof record->list);
    record->list2 = 255;
    record->word = 0;
    record->sta0 = record->type == VTD_GROUP_TYPE_CSS ? 0 : 1;
    record->sta1 = 0;
    for (auto& b : record->blks) {
        b.ep_seq = 255;
        b.ep_seq2 = 255;
        b.master_ep = 255;
        b.crash_over = 0;
        b.sys_status = 6;
    }
    return 0;
}

// Reads the type and count first, because the count sets how much to read, then fetches the header
// and all node blocks in one read. The range check in binfo_read also bounds the buffer size and
// the index into blks. On failure the record is left unchanged.
int32_t vtd_group_info_get(uint16_t group, vtd_group_info* record)
{
    uint16_t type = 0;
    uint8_t n = 0;
    int32_t r = binfo_read(group, &type, &n);
    if (r != 0)
        return r;
    const uint32_t length = VTD1_GROUP_HDR_SIZE + n * VTD1_BLK_SIZE;
    vtd::Aligned buf(length);
    if (!buf.ok())
        return -503;
    r = vtd_read_buf(area() + vtd::v1_group_at(group), buf.data(), length);
    if (r != 0)
        return r;
    const uint8_t* g = buf.data();
    record->type = type;
    record->n_ep = n;
    vtd::eps_get(g, 0, &record->list0, &record->list1, record->list, &record->list2, &record->word);
    // Offset 512 is the start of header sector 1, the one vtd_group_stas_read reads.
    record->sta0 = g[512];
    record->sta1 = g[513];
    for (uint8_t e = 0; e < n; ++e)
        vtd::blk_from_sectors(g + VTD1_GROUP_HDR_SIZE + e * VTD1_BLK_SIZE, 0, &record->blks[e]);
    record->group = group;
    return 0;
}

int32_t vtd_group_binfo_read(uint16_t group, vtd_group_info* record, uint8_t* count)
{
    uint16_t type = 0;
    uint8_t n = 0;
    int32_t r = binfo_read(group, &type, &n);
    if (r == 0) {
        if (record != nullptr)
            record->type = type;
        if (count != nullptr)
            *count = n;
    }
    return r;
}

// Stores type and count without a range check; a type outside 2 to 4 or a bad count is rejected
// when binfo_read next reads it.
int32_t vtd_group_binfo_flush(uint16_t group, uint16_t type, uint8_t count)
{
    Sector s;
    vtd::put16(s.b, 0, type);
    s.b[2] = count;
    return write_sector(group_sector(group, 2), s);
}

int32_t vtd_group_eps_read(uint16_t group, uint8_t* value0, uint8_t* value1, uint8_t* list,
                           uint8_t* value2, uint64_t* word)
{
    Sector s;
    int32_t r = read_sector(group_sector(group, 0), s);
    if (r == 0)
        vtd::eps_get(s.b, 0, value0, value1, list, value2, word);
    return r;
}

int32_t vtd_group_eps_flush(uint16_t group, uint8_t value0, uint8_t value1, const uint8_t* list,
                            uint8_t value2, uint64_t word)
{
    Sector s;
    vtd::eps_put(s.b, 0, value0, value1, list, value2, word);
    return write_sector(group_sector(group, 0), s);
}

int32_t vtd_group_stas_read(uint16_t group, uint8_t* s0, uint8_t* s1)
{
    Sector s;
    int32_t r = read_sector(group_sector(group, 1), s);
    if (r != 0)
        return r;
    if (s0 != nullptr)
        *s0 = s.b[0];
    if (s1 != nullptr)
        *s1 = s.b[1];
    return 0;
}

int32_t vtd_group_stas_flush(uint16_t group, uint8_t s0, uint8_t s1)
{
    Sector s;
    s.b[0] = s0;
    s.b[1] = s1;
    return write_sector(group_sector(group, 1), s);
}

// Three separate sector writes that stop at the first error, so a failure can leave the type and
// count new while the eps or stas sector is still old.
int32_t vtd_group_hdr_flush(vtd_group_info* record)
{
    int32_t r = vtd_group_binfo_flush(record->group, record->type, record->n_ep);
    if (r == 0)
        r = vtd_group_eps_flush(record->group, record->list0, record->list1, record->list,
                                record->list2, record->word);
    if (r == 0)
        r = vtd_group_stas_flush(record->group, record->sta0, record->sta1);
    return r;
}

int32_t vtd_blk_info_get(uint16_t group, uint8_t ep, vtd_blk_info* info)
{
    vtd::Aligned blk(VTD1_BLK_SIZE);
    if (!blk.ok())
        return -503;
    int32_t r = vtd_read_buf(blk_sector(group, ep, 0), blk.data(), VTD1_BLK_SIZE);
    if (r == 0)
        vtd::blk_from_sectors(blk.data(), 0, info);
    return r;
}

// Rewrites the node's whole block, including the idle request and response from blk_to_sectors, so
// a command posted by another node in the meantime is lost. The single-sector flushes below avoid
// that.
int32_t vtd_blk_info_flush(uint16_t group, uint8_t ep, vtd_blk_info* info)
{
    vtd::Aligned blk(VTD1_BLK_SIZE);
    if (!blk.ok())
        return -503;
    vtd::blk_to_sectors(info, 0, blk.data());
    return vtd_write_buf(blk_sector(group, ep, 0), blk.data(), VTD1_BLK_SIZE);
}

// Takes over a node's block at startup: reads it, checks that it belongs to ep, gives it a new
// guid and writes it back. guid is set to all ones first, so a caller sees that value if a step
// fails. name, ep_seq2 and vtd_status are carried over from disk.
int32_t vtd_blk_info_init(uint16_t group, uint8_t ep, uint64_t* guid, int32_t sys_status,
                          uint16_t type, uint16_t start_value)
{
    *guid = UINT64_MAX;
    vtd::Aligned blk(VTD1_BLK_SIZE);
    if (!blk.ok())
        return -503;
    int32_t r = vtd_read_buf(blk_sector(group, ep, 0), blk.data(), VTD1_BLK_SIZE);
    if (r != 0)
        return r;
    vtd_blk_info info{};
    vtd::blk_from_sectors(blk.data(), 0, &info);
    if (info.ep_seq != ep)
        return VTD_E_RANGE;
    vtd_guid_ts_gen(info.guid, guid);
    info.guid = *guid;
    // The first heartbeat equals the new guid, which vtd_guid_ts_gen keeps different from the old
    // guid.
    info.ts = *guid;
    info.start_value = start_value;
    info.sys_status = sys_status;
    info.pid = (uint32_t)os_prcs_get_cur_id();
    if (info.vtd_status == VTD_STATUS_SYSHALT)
        os_thread_sleep(2000);
    info.master_ep = 255;
    info.work_sta = 0;
    memset(info.link_lost, 0, sizeof info.link_lost);
    info.crash_over = type == VTD_GROUP_TYPE_DB ? 0 : 1;
    // Clears the old bytes first, since blk_to_sectors copies only the used part of the name.
    memset(blk.data(), 0, VTD1_BLK_SIZE);
    vtd::blk_to_sectors(&info, 0, blk.data());
    return vtd_write_buf(blk_sector(group, ep, 0), blk.data(), VTD1_BLK_SIZE);
}

// Matches the ts_reader type, so it serves as the reader for check_self_started and
// check_css_active. ts is left unchanged on failure.
int32_t vtd_blk_timestamp_read(uint16_t group, uint8_t ep, uint64_t* ts)
{
    Sector s;
    int32_t r = read_sector(blk_sector(group, ep, VTD_SEC_HEARTBEAT), s);
    if (r == 0 && ts != nullptr)
        *ts = vtd::get64(s.b, 0);
    return r;
}

// The node's heartbeat: timestamp and both status values share one sector, so readers get them
// from a single write.
int32_t vtd_blk_timestamp_flush(uint16_t group, uint8_t ep, uint64_t ts, int32_t sys_status,
                                int32_t vtd_status)
{
    Sector s;
    vtd::put64(s.b, 0, ts);
    vtd::put32(s.b, 8, (uint32_t)sys_status);
    vtd::put32(s.b, 12, (uint32_t)vtd_status);
    return write_sector(blk_sector(group, ep, VTD_SEC_HEARTBEAT), s);
}

int32_t vtd_blk_master_ep_read(uint16_t group, uint8_t ep, uint8_t* master)
{
    Sector s;
    int32_t r = read_sector(blk_sector(group, ep, VTD_SEC_MASTER), s);
    if (r == 0 && master != nullptr)
        *master = s.b[0];
    return r;
}

int32_t vtd_blk_master_ep_flush(uint16_t group, uint8_t ep, uint8_t master)
{
    Sector s;
    s.b[0] = master;
    return write_sector(blk_sector(group, ep, VTD_SEC_MASTER), s);
}

int32_t vtd_blk_req_cmd_read(uint16_t group, uint8_t ep, uint64_t* word, int16_t* command,
                             uint64_t* argument, int8_t* byte0, int8_t* byte1, uint8_t* data)
{
    Sector s;
    int32_t r = read_sector(blk_sector(group, ep, VTD_SEC_REQ), s);
    if (r == 0)
        vtd::req_get(s.b, 0, word, command, argument, byte0, byte1, data);
    return r;
}

// Here word comes before ep, unlike in vtd_blk_req_cmd_read. Both are integers, so swapped
// arguments would still compile.
int32_t vtd_blk_req_cmd_flush(uint16_t group, uint64_t word, uint8_t ep, int16_t command,
                              uint64_t argument, int8_t byte0, int8_t byte1, const uint8_t* data)
{
    Sector s;
    vtd::req_put(s.b, 0, word, command, argument, byte0, byte1, data);
    return write_sector(blk_sector(group, ep, VTD_SEC_REQ), s);
}

int32_t vtd_blk_res_cmd_read(uint16_t group, uint8_t ep, int16_t* command, int16_t* code,
                             int32_t* value, uint64_t* word)
{
    Sector s;
    int32_t r = read_sector(blk_sector(group, ep, VTD_SEC_RES), s);
    if (r == 0)
        vtd::res_get(s.b, 0, command, code, value, word);
    return r;
}

int32_t vtd_blk_res_cmd_flush(uint16_t group, uint8_t ep, int16_t command, int16_t code,
                              int32_t value, uint64_t word)
{
    Sector s;
    vtd::res_put(s.b, 0, command, code, value, word);
    return write_sector(blk_sector(group, ep, VTD_SEC_RES), s);
}

int32_t vtd_blk_crash_over_read(uint16_t group, uint8_t ep, uint8_t* flag)
{
    Sector s;
    int32_t r = read_sector(blk_sector(group, ep, VTD_SEC_CRASH), s);
    // Only a stored 1 counts as set; a flag of 2 written by the flush below would read back as 0.
    if (r == 0 && flag != nullptr)
        *flag = s.b[0] == 1 ? 1 : 0;
    return r;
}

int32_t vtd_blk_crash_over_flush(uint16_t group, uint8_t ep, uint8_t flag)
{
    Sector s;
    s.b[0] = flag;
    return write_sector(blk_sector(group, ep, VTD_SEC_CRASH), s);
}

// Marks one link as lost and keeps the other marks. Position 255 clears the whole table, 0 to 15
// sets that entry, and other positions change only the value byte at 16. The mutex spans read and
// write; without it two threads marking links 3 and 5 could each write back a table lacking the
// other's mark.
int32_t vtd_blk_mal_link_lost_flush(uint16_t group, uint8_t ep, uint8_t position, uint8_t value)
{
    os_mutex2_enter(&g_vtd_link_mutex);
    Sector s;
    const uint64_t at = blk_sector(group, ep, VTD_SEC_LINK);
    int32_t r = read_sector(at, s);
    if (r != 0) {
        os_mutex2_exit(&g_vtd_link_mutex);
        return r;
    }
    // A first byte of 255 means the table was never used, so it is zeroed before the first mark
    // goes in.
    if (s.b[0] == 255 || position == 255)
        memset(s.b, 0, 16);
    if (position < 16)
        s.b[position] = 1;
    s.b[16] = value;
    r = write_sector(at, s);
    os_mutex2_exit(&g_vtd_link_mutex);
    return r;
}

int32_t vtd_blk_work_sta_flush(uint16_t group, uint8_t ep, uint8_t, uint8_t status)
{
    Sector s;
    s.b[0] = status;
    return write_sector(blk_sector(group, ep, VTD_SEC_WORK), s);
}

int32_t vtd_check_self_started(uint8_t ep, uint16_t group, int32_t* err)
{
    return vtd::check_self_started(vtd_blk_timestamp_read, ep, group, err);
}

int32_t vtd_check_css_active(uint16_t group, uint8_t ep, uint64_t* previous, uint64_t* current,
                             int32_t counting, uint32_t* counter, uint16_t timeout)
{
    return vtd::check_css_active(vtd_blk_timestamp_read, group, ep, previous, current, counting,
                                 counter, timeout);
}

// Scales the tick count by one random number, adds another and cuts off the fraction. Draws that
// give 0 or the old value are repeated, so the result is nonzero and differs from old.
int32_t vtd_guid_ts_gen(uint64_t old, uint64_t* guid)
{
    uint64_t candidate = 0;
    do {
        const double r1 = utl_rand();
        const double r2 = utl_rand();
        const double t = (double)zq_get_tick_count();
        candidate = (uint64_t)(t * r1 + r2);
    } while (candidate == 0 || candidate == old);
    *guid = candidate;
    return 0;
}

// Recognises a disk by its head: kind 1 asks for VTD_DISK_TYPE_ZCR, kind 2 for VTD_DISK_TYPE_VOTE,
// any other value for either. Files that cannot be opened or read give 0, the same as a file of
// another type. Paths starting with '+' are not examined.
int32_t vtd_file_is_zcr_vote(const char* path, int32_t kind)
{
    if (path == nullptr || path[0] == '+')
        return 0;
    const os_file_handle h = os_file_open_readonly_real(path, 0, __FILE__, __LINE__);
    if (h == OS_FILE_HANDLE_INVALID)
        return 0;
    int32_t answer = 0;
    alignas(512) uint8_t head[1024];
    // Raw devices skip the size test; ordinary files need at least the 1024 bytes read here. The
    // magic is looked at last, once head has been filled.
    if ((os_file_type_via_id(h) == OS_FILE_TYPE_RAW || os_file_size_in_bytes(h) >= 1024) &&
        os_file_read_by_offset(h, 0, head, sizeof head) != 0 &&
        vtd::get32(head, 12) == VTD_ASM_MAGIC) {
        const uint16_t type = vtd::get16(head, 0);
        if (kind == 1)
            answer = type == VTD_DISK_TYPE_ZCR;
        else if (kind == 2)
            answer = type == VTD_DISK_TYPE_VOTE;
        else
            answer = type == VTD_DISK_TYPE_VOTE || type == VTD_DISK_TYPE_ZCR;
    }
    os_file_close(h);
    return answer;
}

// Cuts the path at its last '/' or '\\', whichever comes later, so "/a/b.asm" gives "/a". out must
// hold 257 bytes. It returns 0 with an empty out for a path without separator, one directly under
// the root such as "/x", a bare "+" or "$" prefix, or a parent longer than 256.
int32_t vtd_get_parent_dir(const char* path, char* out)
{
    out[0] = '\0';
    if (path == nullptr)
        return 0;
    const char* slash = strrchr(path, '/');
    const char* back = strrchr(path, '\\');
    const char* sep = back != nullptr && (slash == nullptr || back > slash) ? back : slash;
    if (sep == nullptr || sep == path)
        return 0;
    const size_t n = (size_t)(sep - path);
    if ((n == 1 && (path[0] == '+' || path[0] == '$')) || n > 256)
        return 0;
    memcpy(out, path, n);
    out[n] = '\0';
    return 1;
}

namespace {
struct MultiScan {
    const char* path;
    int32_t kind;
    bool found;
};
bool multi_visit(const char* candidate, void* arg)
{
    auto* scan = static_cast<MultiScan*>(arg);
    // The disk being opened is itself in the folder and is skipped by comparing path text.
    // Returning false after the first other match ends the scan early.
    if (strcmp(candidate, scan->path) != 0 && vtd_file_is_zcr_vote(candidate, scan->kind) != 0)
        scan->found = true;
    return !scan->found;
}
}  // namespace

// Answers 1 if the folder of path holds another disk of this kind. A path without a usable parent
// folder, or a folder that cannot be listed, gives 0.
int32_t vtd_check_zcr_vtd_is_multi(const char* path, int32_t kind)
{
    char folder[257];
    if (vtd_get_parent_dir(path, folder) == 0)
        return 0;
    MultiScan scan{path, kind, false};
    vtd::list_candidates(folder, 256, multi_visit, &scan);
    return scan.found ? 1 : 0;
}

}  // extern "C"
