/* The shared-disk layout: the process-wide disk settings, the checksum and
   sector helpers every voting-disk module uses, and the name tables of the
   stored commands, statuses and group types. */
#include "cluster/vtd_layout.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <string_view>

#include "os/file_check.h"
#include "os/file_rw.h"

// Turns stored codes into text, seals and checks sectors, and finds one file inside a set of ZCRV
// copies. The two globals here are plain process-wide settings, changed through their setters.
// zcrv_locate does the longest job: for each copy it reads the head, lets an optional hook see it,
// checks it and then the AU header, and afterwards follows the first copy's directory to the
// file's AU. Its results are complete only when it returns 0.
uint32_t vtd_asm_head_size = VTD_ASM_HEAD_SIZE_DEFAULT;
int32_t g_vtd_ver = 0;

namespace {

/* Command names by value; null entries print "UNKNOW CMD". Values 18 and
   36 exist only in version 3. */
constexpr int kCmdCount = 43;
// A name's position is its stored value: MOD_ZCRV sits at 34, the value of VTD_CMD_MOD_ZCRV. The
// null entries hold the gaps, so a new name must replace the null at its own value and not be
// inserted between others.
constexpr std::array<const char*, kCmdCount> kVtdCmdNames = {
    "NONE", "EP START", "EP EXIT", "CRASH RECV", "ERROR EP ADD", "EP RECV", "EP OPEN",
    "SYS HALT", "SUSPEND EP WORKER THREAD", "RESUME EP WORKER THREAD", "START NOTIFY",
    "EP REAL OPEN", "CMD CLEAR", "EP START2", "CONFIG VIP", "EXTEND_NODE", "ZCR_LOAD",
    "ADJUST MASTER EP", "PRE SUSPEND", nullptr, "EP_CRASH", "EP_CRASH_STEP2", nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "LINK_CHECK", "MOD_ZCRV", "AUTO_RECOVER", "SELF_LINK_CHECK", "CRASH_ROLLBACK",
    "CRASH_WAKEUP", "ONE_NODE_AUTO_RESTART", "TRANSFER_MODE", "RELOCATE_NODE",
    "SET MASTER CSS"};

constexpr std::array<const char*, 12> kStatusNames = {
    "STARTUP", "STARTUP2", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "WORKING", "TO_SHUTDOWN", "SHUTDOWN"};
constexpr std::array<const char*, 6> kStatusNames2 = {"SYSHALT",  "STOP",     "ADD_ZCRV",
                                                      "DEL_ZCRV", "READ_ERR", "WRITE_ERR"};

constexpr std::array<const char*, 8> kEpStatusNames = {
    nullptr, "STARTUP", "AFTER_REDO", "MOUNT", "OPEN", "SUSPEND", "SHUTDOWN", "CRASH_RECV"};

// The caller's buffer must hold 25 bytes: the longest name, "SUSPEND EP WORKER THREAD", has 24
// characters plus the terminator.
char* cmd_name(uint16_t cmd, char* out, bool v3)
{
    const char* name = cmd < kCmdCount ? kVtdCmdNames[cmd] : nullptr;
    if (!v3 && (cmd == 18 || cmd == 36))
        name = nullptr;
    snprintf(out, 25, "%s", name != nullptr ? name : "UNKNOW CMD");
    return out;
}

}  // namespace

namespace vtd {

void seal(uint8_t* p, uint32_t n) { put32(p, n, os_file_calc_checksum_strict(p, n)); }

// The first 8 bytes of each sector are overwritten, so callers must keep them free. A tail shorter
// than a sector stays unstamped: of 1300 bytes, the sectors at 0 and 512 are stamped and the last
// 276 bytes are left alone.
void stamp_sectors(uint8_t* buffer, uint32_t length, uint64_t version)
{
    for (uint32_t at = 0; at + VTD_SECTOR <= length; at += VTD_SECTOR) {
        // The version goes in before the seal because the sum covers bytes 0 to 507.
        put64(buffer + at, 0, version);
        seal(buffer + at, VTD3_SUM_AT);
    }
}

bool sector_good(const uint8_t* sector) { return vtdsk3_check_chksum(sector, VTD3_SUM_AT) != 0; }

// Descriptors are 32 bytes and fill the first AU of each run of n AUs. With 1 MiB AUs n is 32768,
// so AU 32770 has its descriptor 64 bytes into AU 32768. The AU size must be at least 32, as n is
// a divisor.
uint64_t xdesc_at(uint32_t x, uint32_t au_size)
{
    const uint32_t n = au_size / 32;
    return (uint64_t)(x - x % n) * au_size + 32u * (x % n);
}

bool xdesc_good(const uint8_t* descriptor)
{
    const uint32_t sum = os_file_calc_checksum_strict(descriptor, 30) & 0xFFFFu;
    // The stored value is the low 16 bits of the sum plus 0x1111, wrapped: a sum of 0xFFFF is
    // stored as 0x1110.
    return get16(descriptor, 30) == (uint16_t)((sum + 0x1111u) % 65536u);
}

// Looks at five bytes only and needs no terminator; whatever follows them is ignored.
bool signature_ok(const uint8_t* p)
{
    constexpr std::string_view sig = "VTDSK";
    for (size_t i = 0; i < sig.size(); ++i)
        if (toupper(p[i]) != sig[i])
            return false;
    return true;
}

}  // namespace vtd

extern "C" {

uint32_t vtd_asm_head_size_set(uint32_t size)
{
    vtd_asm_head_size = size;
    return vtd_asm_head_size;
}

int32_t vtd_set_disk_version_ex(int32_t version)
{
    g_vtd_ver = version;
    return 0;
}

// The buffer must hold n + 4 bytes, since the stored sum follows the n summed ones.
int32_t vtdsk3_check_chksum(const void* buffer, uint32_t n)
{
    const auto* p = static_cast<const uint8_t*>(buffer);
    return vtd::get32(p, n) == os_file_calc_checksum_strict(p, n) ? 1 : 0;
}

char* vtd_cmd_str_get(uint16_t cmd, char* out) { return cmd_name(cmd, out, false); }

char* vtd3_cmd_str_get(uint16_t cmd, char* out) { return cmd_name(cmd, out, true); }

const char* vtd_status_str_get(int32_t status)
{
    const char* name = nullptr;
    // The two tables meet at 172: status 169 gives entry 9, WORKING, and 175 gives entry 3 of the
    // second table, DEL_ZCRV.
    if (status >= 160 && status < 172)
        name = kStatusNames[status - 160];
    else if (status >= 172 && status <= 177)
        name = kStatusNames2[status - 172];
    return name != nullptr ? name : "UNKNOWN";
}

const char* vtd3_status_str_get(uint8_t status) { return vtd_status_str_get(status); }

const char* vtd_ep_status_to_str(uint8_t status)
{
    const char* name = status < kEpStatusNames.size() ? kEpStatusNames[status] : nullptr;
    return name != nullptr ? name : "INVALID EP STATUS";
}

const char* vtd3_ep_status_to_str(uint8_t status) { return vtd_ep_status_to_str(status); }

const char* vtd_type_str_get(uint16_t type)
{
    switch (type) {
    case 2: return "CSS";
    case 3: return "ASM";
    case 4: return "DB";
    default: return "UNKNOWN";
    }
}

}  // extern "C"

namespace vtd {

namespace {

constexpr int32_t kShape = -11009;

struct Block {
    alignas(512) uint8_t b[VTD_SECTOR] = {};
};

bool read_block(int32_t h, uint64_t at, uint8_t* buffer)
{
    return os_file_read_by_offset(h, at, buffer, VTD_SECTOR) != 0;
}

} // namespace

bool zcrv_head_good(const uint8_t* head)
{
    return vtdsk3_check_chksum(head, ZCRV_HEAD_SUM_AT) != 0 && get32(head, 8) == ZCRV_HEAD_VERSION
        && get32(head, 12) == ZCRV_HEAD_MAGIC;
}

// Leaves the sector in the caller's buffer, from which zcrv_locate then takes the generation and
// the directory's AU.
int32_t zcrv_au_header(int32_t h, uint32_t au_bytes, const uint8_t* head, uint8_t* au)
{
    if (!read_block(h, au_bytes, au))
        return VTD_E_IO;
    if (!vtdsk3_check_chksum(au, 508))
        return VTD_E_CHECK;
    if (get16(au, 10) != 2 || get16(au, 0) != VTD_DISK_TYPE_ZCR || get32(au, 2) != get32(head, 18)
        || get16(au, 44) != get16(head, 0))
        return kShape;
    return 0;
}

int32_t zcrv_locate(uint16_t n, const int32_t* handles, const ZcrvFile& file, ZcrvFound* found, ZcrvHeadHook hook,
                    void* arg)
{
    // Both seen and found->index have room for five copies.
    if (n == 0 || n > 5)
        return VTD_E_IO;
    bool seen[5] = {};
    uint32_t dir_au = 0;
    Block au;
    for (uint16_t i = 0; i < n; ++i) {
        Block head;
        if (!read_block(handles[i], 0, head.b))
            return VTD_E_IO;
        // The hook gets the head before its sum is checked. Whatever it answers other than
        // kZcrvGoOn is returned unchanged, so a 0 ends the call with the file's offset not set.
        if (hook != nullptr) {
            const int32_t r = hook(arg, n, i, handles[i], head.b);
            if (r != kZcrvGoOn)
                return r;
        }
        if (!zcrv_head_good(head.b))
            return VTD_E_CHECK;
        const uint16_t type = get16(head.b, 16);
        const uint16_t k = get16(head.b, 2);
        // Tested before the shape check so that index 0xFFFF on a ZCR disk answers VTD_E_MULTI;
        // the k <= 4 test keeps the lookup in seen within bounds.
        if ((type == VTD_DISK_TYPE_ZCR && k == 0xFFFF) || (k <= 4 && seen[k]))
            return VTD_E_MULTI;
        if (type != VTD_DISK_TYPE_ZCR || k > 4)
            return kShape;
        seen[k] = true;
        found->index[i] = k;
        const uint32_t bytes = (uint32_t)get16(head.b, 0) * VTD_MIB;
        // The first copy sets the AU size that the later ones must match.
        if (bytes == 0 || (i > 0 && bytes != found->au_bytes) || get16(head.b, 110) != 1)
            return kShape;
        found->au_bytes = bytes;
        const int32_t r = zcrv_au_header(handles[i], bytes, head.b, au.b);
        if (r != 0)
            return r;
        const uint32_t g = get32(au.b, 6);
        if (i == 0) {
            found->generation = g;
            // The directory is read from the first copy: its own AU says where.
            dir_au = get32(au.b, 58);
        } else if (g != found->generation) {
            return kShape;
        }
    }
    if (get16(au.b, 56) > 4)
        return kShape;
    const uint32_t au_bytes = found->au_bytes;
    for (uint32_t k = 0; k < 5; ++k) {
        Block entry;
        // Entries take one sector each. With the directory in AU 3, 1 MiB AUs and a directory
        // offset of 6144, entry 2 is at 3145728 + 6144 + 1024 = 3152896.
        const uint64_t at = (uint64_t)dir_au * au_bytes + file.dir_offset + k * VTD_SECTOR;
        if (!read_block(handles[0], at, entry.b))
            return VTD_E_IO;
        // A damaged or foreign entry is passed over, since one good entry of the five is enough; a
        // failed read ends the search instead.
        if (!vtdsk3_check_chksum(entry.b, 508) || get16(entry.b, 0) != file.first_file + k || get16(entry.b, 263) > 4)
            continue;
        const uint32_t x = get32(entry.b, 265);
        Block buffer;
        uint8_t* d = nullptr;
        // A reader that returns 0 must have set d, which is used right after.
        const int32_t r = file.read_xdesc(handles[0], x, buffer.b, &d, au_bytes);
        if (r != 0)
            return r;
        const uint16_t number = get16(d, 24);
        // The descriptor may name any of the file's five numbers, not just the one of this entry.
        if (number < file.first_file || number > file.first_file + 4 || d[26] != 0 || d[27] != 0 || d[28] != 0)
            continue;
        found->offset = (uint64_t)x * au_bytes;
        return 0;
    }
    return VTD_E_CHECK;
}

} // namespace vtd
