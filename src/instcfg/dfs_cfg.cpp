/* The DFS configuration file: the reader's section and key operations
   (file code 23), the start-up reading with its defaults and default
   node, and the packed form. The record has no lock: a host reads it
   once at start-up before other threads use it. */
#include "instcfg/dfs_cfg.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "base/byte_order.h"
#include "base/console.h"
#include "base/event_log.h"
#include "base/ini_para_no.h"
#include "instcfg/instcfg_local.h"
#include "instcfg/mal_cfg.h"
#include "instcfg/mal_cfg_low.h"
#include "paramfiles/ini_files.h"
#include "paramfiles/msg_bytes.h"
#include "paramfiles/other_ini_read.h"
#include "params/ini_info.h"

// Process-wide record, all zero until dfs_cfg_sys_init or dfs_cfg_sys_unpack fills it. A node
// count of 0 means nothing is loaded, and dfs_cfg_sys_pack then writes nothing.
dfs_cfg_sys g_dfs_cfg_sys;

namespace {

using ziz_instcfg::kKeyPlace;
using ziz_instcfg::kBadKey;
using ziz_instcfg::kBadValue;
using ziz_instcfg::kBadMessage;

// Values are the indexes ini_get_other_ini_array_index returns for these keys. They must stay
// contiguous, because dfs_cfg_add_value recognises a DFS key by the range kDfsHost to
// kReadCopyNum.
enum DfsRow : int32_t {
    kDfsHost = 273,
    kDfsPort = 274,
    kCopyNum = 275,
    kTrace = 276,
    kHbInterval = 277,
    kSwitchTimes = 278,
    kSwitchInterval = 279,
    kReadCopyNum = 280,
};

// A null record stands for the global one, so the same operations serve both a caller's record and
// the process-wide one.
dfs_cfg_sys* dfs_rec(dfs_cfg_sys* record) { return record != nullptr ? record : &g_dfs_cfg_sys; }

// Leaves n_node at 0, which is how dfs_cfg_sys_init later tells that the file opened no node.
void defaults(dfs_cfg_sys* r)
{
    memset(r, 0, sizeof *r);
    r->copy_num = 3;
    r->trace = 0;
    r->hb_interval = 60;
    r->switch_times = 5;
    r->switch_interval = 2000;
    r->read_copy_num = 1;
}

int32_t print_refusal(const char* text)
{
    aq_fprintf_inner(stderr, "%s", text);
    return kBadValue;
}

// The node a key applies to; an early host or port opens node 0.
int32_t current_node(dfs_cfg_sys* r)
{
    // The node opened here counts like any other: a host given before the first section goes to
    // node 0, and the next dfs_node_create raises n_node to 2, so later keys go to node 1.
    if (r->n_node == 0)
        r->n_node = 1;
    return r->n_node - 1;
}

int32_t store_dfs_value(dfs_cfg_sys* r, int32_t row, const char* value, uint64_t n, const other_ini_info* info)
{
    // The upper bound is compared unsigned and first, so with a non-negative max a huge n is
    // rejected before the signed cast could turn it negative.
    const bool in_range = n <= static_cast<uint64_t>(info->max) && static_cast<int64_t>(n) >= info->min;
    switch (row) {
    case kDfsHost:
        // Checked before the copy so that a long host is refused instead of being cut short by
        // snprintf.
        if (strlen(value) > DFS_CFG_HOST_MAX)
            return print_refusal("Invalid DFS_HOST value!\n");
        snprintf(r->hosts[current_node(r)], DFS_CFG_HOST_MAX + 1, "%s", value);
        return 0;
    case kDfsPort:
        if (!in_range)
            return print_refusal("Invalid DFS_PORT value!\n");
        r->ports[current_node(r)] = static_cast<uint16_t>(n);
        return 0;
    case kCopyNum:
        if (!in_range)
            return print_refusal("Invalid DFS_COPY_NUM value!\n");
        r->copy_num = static_cast<uint16_t>(n);
        return 0;
    case kTrace:
        if (!in_range)
            return print_refusal("Invalid DFS_TRACE value!\n");
        r->trace = static_cast<uint32_t>(n);
        return 0;
    case kHbInterval:
        if (!in_range)
            return print_refusal("Invalid DFS_HB_INTERVAL value!\n");
        r->hb_interval = static_cast<uint32_t>(n);
        return 0;
    case kSwitchTimes:
        if (!in_range)
            return print_refusal("Invalid DFS_SWITCH_TIMES value!\n");
        r->switch_times = static_cast<uint32_t>(n);
        return 0;
    case kSwitchInterval:
        if (!in_range)
            return print_refusal("Invalid DFS_SWITCH_INTERVAL value!\n");
        r->switch_interval = static_cast<uint32_t>(n);
        return 0;
    // Unlike the other numeric keys, an out-of-range value is not refused: it is replaced by 10
    // and reading goes on.
    case kReadCopyNum: r->read_copy_num = in_range ? static_cast<uint32_t>(n) : 10; return 0;
    default: return kBadKey;
    }
}

} // namespace

namespace ziz_instcfg {

int32_t dfs_read_create(void*, void* record, const char* name, ini_other_cursor*, const char*)
{
    return dfs_node_create(static_cast<dfs_cfg_sys*>(record), name);
}

int32_t dfs_read_add(void*, void* record, ini_other_cursor*, const char* key, const char* value, const char*)
{
    return dfs_cfg_add_value(static_cast<dfs_cfg_sys*>(record), key, value);
}

} // namespace ziz_instcfg

extern "C" {

dfs_cfg_sys* dfs_cfg_sys_get(void) { return &g_dfs_cfg_sys; }

// Zeroes the record without restoring the defaults, so it holds no nodes until the next init or
// unpack.
void dfs_cfg_sys_deinit(void) { memset(&g_dfs_cfg_sys, 0, sizeof g_dfs_cfg_sys); }

// Reads the given path, or zqdfs.ini in the configured folder, straight into the global record. A
// negative result from the reader is returned as it is, with the record cleared.
int32_t dfs_cfg_sys_init(const char* path)
{
    char file[MAL_CFG_PATH_MAX + 1];
    if (path != nullptr) {
        if (strlen(path) > MAL_CFG_PATH_MAX)
            return kBadValue;
        memcpy(file, path, strlen(path) + 1);
    } else {
        const char* folder = ini_get_str_value(nullptr, INI_PARA_CONFIG_PATH);
        const int n = folder[0] == '\0' ? snprintf(file, sizeof file, "zqdfs.ini")
                                        : snprintf(file, sizeof file, "%s/zqdfs.ini", folder);
        // snprintf returns the length it needed, so a result of sizeof file or more means the path
        // was truncated; it is refused rather than opening some other file.
        if (n < 0 || static_cast<size_t>(n) >= sizeof file)
            return kBadValue;
    }
    dfs_cfg_sys* r = &g_dfs_cfg_sys;
    // Must precede the read: keys absent from the file keep these values, and the node count
    // starts from 0 on a repeated call.
    defaults(r);
    const int32_t rc = ini_read_other_info_for_posix_low(nullptr, file, 23, r);
    if (rc < 0) {
        // The reader may already have stored some keys, so a half-filled record is wiped.
        dfs_cfg_sys_deinit();
        return rc;
    }
    // Reached with 0 only if no section was created and no host or port was stored.
    if (r->n_node == 0) {
        strcpy(r->hosts[0], "LOCALHOST");
        r->ports[0] = 3333;
        r->n_node = 1;
    }
    return 0;
}

// Opens the next node by raising n_node; host and port keys that follow land in slot n_node - 1.
// The name is only validated, not stored, so a node is known by its position.
int32_t dfs_node_create(dfs_cfg_sys* record, const char* name)
{
    if (name == nullptr || name[0] == '\0' || strlen(name) > 128) {
        aq_fprintf_inner(stderr, "Invalid [zrs_name], empty or length more than 128!\n");
        elog_report_ex(ELOG_ERROR, "Invalid [zrs_name], empty or length more than 128!");
        return kBadValue;
    }
    dfs_cfg_sys* r = dfs_rec(record);
    // Keeps n_node - 1 a valid index into hosts and ports.
    if (r->n_node >= DFS_CFG_MAX_NODES) {
        aq_fprintf_inner(stderr, "Too many RS configured, should not be more than %d\n", DFS_CFG_MAX_NODES);
        elog_report_ex(ELOG_ERROR, "Too many RS configured, should not be more than %d", DFS_CFG_MAX_NODES);
        return kBadValue;
    }
    r->n_node++;
    return 0;
}

// A non-DFS key gives kKeyPlace when record is null, whatever its value. With a record, the value
// is checked first, so a known foreign integer key with a malformed number yields kBadValue, not
// kBadKey.
int32_t dfs_cfg_add_value(dfs_cfg_sys* record, const char* key, const char* value)
{
    if (key == nullptr || value == nullptr)
        return kBadValue;
    const int32_t row = ini_get_other_ini_array_index(key);
    const bool dfs_key = row >= kDfsHost && row <= kReadCopyNum;
    if (!dfs_key && record == nullptr) {
        aq_fprintf_inner(stderr, "Invalid [cfg_name] or the file contains unrecognized characters!\n");
        return kKeyPlace;
    }
    const size_t len = strlen(value);
    // The limit of 128 also guarantees that the value and its terminator fit the 129-byte text
    // buffer below.
    if (len == 0 || len > 128)
        return kBadValue;
    if (row < 0) {
        aq_fprintf_inner(stderr, "Invalid para:[%s]\n", key);
        return kBadKey;
    }
    const other_ini_info* info = ini_get_other_ini_info_by_index(static_cast<uint32_t>(row));
    uint64_t n = 0;
    if (info->kind == OTHER_INI_KIND_INTEGER) {
        char text[129];
        memcpy(text, value, len + 1);
        // A number beyond 64 bits is refused, never narrowed.
        if (!ziz_instcfg::auto_number(text, &n))
            return kBadValue;
    }
    if (!dfs_key)
        return kBadKey;
    return store_dfs_value(dfs_rec(record), row, value, n, info);
}

// Writes a 22-byte head, then per node the host, a zero byte and a 2-byte port. One node LOCALHOST
// takes 9 + 1 + 2 = 12 bytes, 34 in total. Returns 0 when there are no nodes, no buffer, or the
// output did not fit.
uint32_t dfs_cfg_sys_pack(uint8_t* buffer, uint32_t size)
{
    const dfs_cfg_sys& r = g_dfs_cfg_sys;
    if (r.n_node == 0 || buffer == nullptr)
        return 0;
    ziz_paramfiles::MsgOut out(buffer, size);
    out.u16(r.copy_num);
    out.u32(r.trace);
    out.u32(r.hb_interval);
    out.u32(r.switch_times);
    out.u32(r.switch_interval);
    out.u16(r.n_node);
    out.u16(static_cast<uint16_t>(r.read_copy_num));
    for (uint16_t i = 0; i < r.n_node && i < DFS_CFG_MAX_NODES; i++) {
        out.bytes(r.hosts[i], strnlen(r.hosts[i], DFS_CFG_HOST_MAX));
        out.u8(0);
        out.u16(r.ports[i]);
    }
    return out.ok() ? static_cast<uint32_t>(out.size()) : 0;
}

// Decodes into a local record and replaces the global one only after the whole message has passed,
// so a refused message leaves the current configuration untouched. Bytes after the last node are
// ignored.
int32_t dfs_cfg_sys_unpack(const uint8_t* buffer, uint32_t length)
{
    if (buffer == nullptr || length < 22)
        return kBadMessage;
    dfs_cfg_sys r{};
    const uint8_t* p = buffer;
    r.copy_num = zq_get_le16(p);
    r.trace = zq_get_le32(p + 2);
    r.hb_interval = zq_get_le32(p + 6);
    r.switch_times = zq_get_le32(p + 10);
    r.switch_interval = zq_get_le32(p + 14);
    r.n_node = zq_get_le16(p + 18);
    r.read_copy_num = zq_get_le16(p + 20);
    // Must come before the loop, which uses the count from the message to index the fixed arrays.
    if (r.n_node > DFS_CFG_MAX_NODES)
        return kBadMessage;
    uint32_t at = 22;
    for (uint16_t i = 0; i < r.n_node; i++) {
        // The search for the terminator stops at the end of the message or of the host field,
        // whichever is nearer, so an unterminated or overlong host is refused.
        const uint32_t room = length - at < DFS_CFG_HOST_MAX + 1 ? length - at : DFS_CFG_HOST_MAX + 1;
        const void* nul = memchr(buffer + at, 0, room);
        if (nul == nullptr)
            return kBadMessage;
        const uint32_t n = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - (buffer + at));
        // Needs n host bytes, the terminator and two port bytes. This also keeps at within length,
        // so length - at cannot wrap on the next pass; LOCALHOST moves at from 22 to 34.
        if (length - at < n + 3)
            return kBadMessage;
        memcpy(r.hosts[i], buffer + at, n + 1);
        r.ports[i] = zq_get_le16(buffer + at + n + 1);
        at += n + 3;
    }
    g_dfs_cfg_sys = r;
    return 0;
}

} // extern "C"
