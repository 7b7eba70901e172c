/* mp.ini read into the process-wide record (code 24 of the generic
   reader), its message form (little-endian like every form of these
   files, each length checked on the way in), and its replacement and
   rewrite under the zq.ini lock. */
#include "instcfg/mp_cfg.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "base/byte_order.h"
#include "base/console.h"
#include "base/event_log.h"
#include "instcfg/instcfg_local.h"
#include "instcfg/row_fields.h"
#include "net/ip_text.h"
#include "paramfiles/ini_files.h"
#include "paramfiles/msg_bytes.h"
#include "paramfiles/other_ini_read.h"
#include "params/ini_info.h"
#include "params/ini_line.h"

namespace {

using ziz_instcfg::kBadKey;
using ziz_instcfg::kBadValue;
using ziz_instcfg::kDuplicate;
using ziz_instcfg::kBadName;
// For a port that is a number but outside 1024 to 65534: 80 gives this code, while text that is no
// number gives kBadValue.
constexpr int32_t kBadPort = -2129;
using ziz_instcfg::kBadParam;
constexpr int32_t kBadMsg = -6006;
// mp.ini could not be rewritten; the record in memory has already changed by then.
constexpr int32_t kNoCreate = -9728;
// Rows of the shared key table.
constexpr int32_t kHostRow = 281;
constexpr int32_t kPortRow = 282;
constexpr int32_t kTimeoutRow = 283;

// Slots 0 to n_inst - 1 are in use, and the last of them receives the host and port being read.
// The find and get functions hand out pointers into this record without taking the lock.
mp_cfg_sys g_mp;

void clear(mp_cfg_sys* r)
{
    memset(r, 0, sizeof *r);
    // A timeout of 0 would look like a setting, so the unset mark is used; mp_cfg_sys_refresh
    // leaves the key out of the file while the mark stands.
    r->reconn_timeout = MP_TIMEOUT_UNSET;
}

void set_name(mp_inst* inst, const char* name)
{
    size_t i = 0;
    // The cast to unsigned char matters: toupper is undefined for the negative values a plain char
    // may hold. A name longer than the field is cut.
    for (; name[i] != '\0' && i < sizeof inst->name - 1; i++)
        inst->name[i] = static_cast<char>(toupper(static_cast<unsigned char>(name[i])));
    inst->name[i] = '\0';
}

bool integer(const char* value, uint64_t max, uint64_t* out)
{
    // A copy is tested because ini_is_integer takes a writable buffer. The result is stored on
    // success alone.
    std::string t = value;
    if (ini_is_integer(t.data()) == 0)
        return false;
    // strtoull reports overflow through errno and does not clear it on success, so an old error
    // would otherwise refuse a good number.
    errno = 0;
    const unsigned long long v = strtoull(t.c_str(), nullptr, 0);
    if (errno != 0 || v > max)
        return false;
    *out = v;
    return true;
}

} // namespace

namespace ziz_instcfg {

int32_t mp_read_create(void*, void*, const char* name, ini_other_cursor*, const char* path)
{
    // The cursor is not used: the section being read is the last slot of g_mp, which
    // mp_cfg_get_curr_inst finds again for the values.
    return mp_cfg_inst_create(name, path);
}

int32_t mp_read_add(void*, void*, ini_other_cursor*, const char* key, const char* value, const char*)
{
    return mp_cfg_add_value(key, value);
}

int32_t mp_startup_init(void* ctx, const char* path)
{
    return mp_cfg_sys_init(ctx, path);
}

} // namespace ziz_instcfg

extern "C" {

int32_t mp_cfg_sys_init(void* ctx, const char* path)
{
    clear(&g_mp);
    // A given path is cut to 256 characters; without one, mp.ini is looked up through the
    // configuration path.
    const std::string file =
        path != nullptr ? std::string(path).substr(0, 256) : ziz_instcfg::config_file_path(ctx, "mp.ini");
    return ini_read_other_info_for_posix_low(ctx, file.c_str(), 24, nullptr);
}

// Returns the slot itself, not a copy. An unnamed slot ends the search: flag 1 accepts it as the
// match, any other flag gives null.
mp_inst* mp_cfg_find_by_name_ex(mp_cfg_sys* record, const char* name, int32_t flag)
{
    for (uint16_t i = 0; i < record->n_inst; i++) {
        mp_inst* inst = &record->insts[i];
        // An unnamed first instance stands for every later name.
        if (inst->name[0] == '\0')
            return flag == 1 ? inst : nullptr;
        if (strcasecmp(inst->name, name) == 0)
            return inst;
    }
    return nullptr;
}

mp_inst* mp_cfg_find_by_name(const char* name)
{
    return mp_cfg_find_by_name_ex(&g_mp, name, 1);
}

int32_t mp_cfg_inst_create(const char* name, const char* file)
{
    const char* f = file != nullptr ? file : "";
    if (name == nullptr || name[0] == '\0' || strlen(name) > 128) {
        aq_fprintf_inner(stderr, "[subname] is error in %s.\n", f);
        elog_report_ex(ELOG_ERROR, "[subname] is error in %s", f);
        return kBadName;
    }
    if (g_mp.n_inst >= MP_INST_MAX) {
        aq_fprintf_inner(stderr, "Too many mp config in %s.\n", f);
        elog_report_ex(ELOG_ERROR, "Too many mp config in %s", f);
        return kBadParam;
    }
    // The search accepts an unnamed instance for any name. If a host or port came before the first
    // section, a following [A] is therefore refused as a duplicate, so a file has either one
    // unnamed instance or named ones.
    if (mp_cfg_find_by_name(name) != nullptr) {
        aq_fprintf_inner(stderr, "[%s] is duplicated in %s.\n", name, f);
        elog_report_ex(ELOG_ERROR, "[%s] is duplicated in %s", name, f);
        return kDuplicate;
    }
    mp_inst* inst = &g_mp.insts[g_mp.n_inst++];
    memset(inst, 0, sizeof *inst);
    set_name(inst, name);
    return 0;
}

// With no section opened yet, this creates the unnamed instance, so a file can give host and port
// without any section.
mp_inst* mp_cfg_get_curr_inst(void)
{
    if (g_mp.n_inst == 0) {
        memset(&g_mp.insts[0], 0, sizeof g_mp.insts[0]);
        g_mp.n_inst = 1;
    }
    return &g_mp.insts[g_mp.n_inst - 1];
}

int32_t mp_cfg_add_value(const char* key, const char* value)
{
    if (strlen(value) > 256)
        return kBadValue;
    const int32_t row = ini_get_other_ini_array_index(key);
    if (row < 0)
        return kBadKey;
    uint64_t v = 0;
    switch (row) {
    case kTimeoutRow:
        if (!integer(value, MP_TIMEOUT_UNSET, &v))
            return kBadValue;
        // A timeout of 0 is raised to 1, as mp_cfg_sys_decode does for a message.
        g_mp.reconn_timeout = v == 0 ? 1 : static_cast<uint32_t>(v);
        return 0;
    case kHostRow: {
        // The field holds 64 characters.
        if (strlen(value) >= MP_HOST_SIZE + 2)
            return kBadValue;
        char host[MP_HOST_SIZE + 2];
        mp_cfg_ipv6_format(value, static_cast<uint32_t>(strlen(value)), host);
        // The second test catches a long host whose brackets were not removed, before it is copied
        // into the field.
        if (strlen(host) >= MP_HOST_SIZE)
            return kBadValue;
        memcpy(mp_cfg_get_curr_inst()->host, host, strlen(host) + 1);
        return 0;
    }
    case kPortRow:
        if (!integer(value, UINT32_MAX, &v))
            return kBadValue;
        if (v < 1024 || v > 65534)
            return kBadPort;
        mp_cfg_get_curr_inst()->port = static_cast<uint16_t>(v);
        return 0;
    default:
        return kBadKey;
    }
}

mp_inst* mp_cfg_get(uint32_t index)
{
    return index < g_mp.n_inst ? &g_mp.insts[index] : nullptr;
}

uint32_t mp_cfg_get_reconn_timeout(void)
{
    return g_mp.reconn_timeout;
}

mp_cfg_sys* mp_cfg_sys_get(void)
{
    return &g_mp;
}

// Returns the index of the new slot, so 0 is success and failure is negative. It works on the
// caller's record, keeps the name's case, cuts long texts and does not look for duplicates.
int32_t mp_cfg_inst_create2(mp_cfg_sys* record, const char* name, const char* host, uint16_t port)
{
    if (record->n_inst >= MP_INST_MAX)
        return kBadParam;
    mp_inst* inst = &record->insts[record->n_inst];
    memset(inst, 0, sizeof *inst);
    snprintf(inst->name, sizeof inst->name, "%s", name);
    snprintf(inst->host, sizeof inst->host, "%s", host);
    inst->port = port;
    return record->n_inst++;
}

void mp_cfg_sys_get2(void*, mp_cfg_sys* copy)
{
    // The lock keeps a concurrent mp_cfg_sys_refresh from replacing the record halfway through the
    // copy.
    ini_enter();
    memcpy(copy, &g_mp, sizeof *copy);
    ini_leave();
}

int32_t mp_cfg_sys_refresh(void* ctx, const mp_cfg_sys* record, int32_t write)
{
    aq_fprintf_inner(stderr, "mp_cfg_sys_refresh refresh mp.ini\n");
    elog_report_ex(ELOG_INFO, "mp_cfg_sys_refresh refresh mp.ini");
    ini_enter();
    // Memory is replaced before the file is written, and a failed rewrite does not restore it:
    // kNoCreate means new values in memory and no new file. Both steps stay under one lock.
    memcpy(&g_mp, record, sizeof g_mp);
    int32_t r = 0;
    if (write != 0) {
        std::string text;
        char line[512];
        // An unset timeout writes no line, so reading the file back leaves it unset.
        if (g_mp.reconn_timeout < MP_TIMEOUT_UNSET) {
            snprintf(line, sizeof line, "MP_RECONN_TIMEOUT       = %u\n", g_mp.reconn_timeout);
            text += line;
        }
        for (uint16_t i = 0; i < g_mp.n_inst && i < MP_INST_MAX; i++) {
            const mp_inst& m = g_mp.insts[i];
            snprintf(line, sizeof line, "\n[%s]\nMP_HOST                 = %s\nMP_PORT                 = %d\n", m.name,
                     m.host, m.port);
            text += line;
        }
        if (ziz_instcfg::rewrite_row_file(ziz_instcfg::config_file_path(ctx, "mp.ini"), text) != 0)
            r = kNoCreate;
    }
    ini_leave();
    return r;
}

// Writes a 4-byte timeout and a 2-byte count, then per instance the name and host, each after a
// 2-byte length, and a 2-byte port. One instance "A" on host "h1" takes 6 + 3 + 4 + 2 = 15 bytes.
// A result of 0 means no buffer or not enough room.
uint32_t mp_cfg_sys_encode(const mp_cfg_sys* record, uint8_t* buffer, uint32_t size)
{
    if (buffer == nullptr)
        return 0;
    ziz_paramfiles::MsgOut out(buffer, size);
    out.u32(record->reconn_timeout);
    // The count is capped so that a record with a wrong count cannot lead the loop past the array.
    const uint16_t n = record->n_inst <= MP_INST_MAX ? record->n_inst : MP_INST_MAX;
    out.u16(n);
    for (uint16_t i = 0; i < n; i++) {
        const mp_inst& m = record->insts[i];
        for (const char* text : {m.name, m.host}) {
            // The pointer comparison picks the width for the name or the host, and strnlen stops
            // there even if the terminator is missing.
            const uint16_t len = static_cast<uint16_t>(strnlen(text, text == m.name ? 128 : 64));
            out.u16(len);
            out.bytes(text, len);
        }
        out.u16(m.port);
    }
    return out.ok() ? static_cast<uint32_t>(out.size()) : 0;
}

int32_t mp_cfg_sys_decode(mp_cfg_sys* record, const uint8_t* buffer, uint32_t length)
{
    if (length < 6)
        return kBadMsg;
    // The message is decoded into a local record and copied at the end, so a refused message
    // leaves the caller's record unchanged. Zeroing it supplies the terminators of the texts.
    mp_cfg_sys out;
    memset(&out, 0, sizeof out);
    out.reconn_timeout = zq_get_le32(buffer);
    if (out.reconn_timeout == 0)
        out.reconn_timeout = 1;
    out.n_inst = zq_get_le16(buffer + 4);
    if (out.n_inst > MP_INST_MAX)
        return kBadMsg;
    uint32_t at = 6;
    for (uint16_t i = 0; i < out.n_inst; i++) {
        mp_inst& m = out.insts[i];
        char* fields[2] = {m.name, m.host};
        const uint16_t widths[2] = {MP_NAME_SIZE - 1, MP_HOST_SIZE - 1};
        for (int k = 0; k < 2; k++) {
            // Since at never exceeds length, the subtraction cannot wrap, whereas at + 2 could for
            // a very large length.
            if (length - at < 2)
                return kBadMsg;
            const uint16_t len = zq_get_le16(buffer + at);
            // The remaining length is tested before memchr reads the bytes. A zero inside the text
            // is refused because it would shorten the stored string.
            if (len > widths[k] || length - at - 2 < len || memchr(buffer + at + 2, '\0', len) != nullptr)
                return kBadMsg;
            memcpy(fields[k], buffer + at + 2, len);
            at += 2u + len;
        }
        if (length - at < 2)
            return kBadMsg;
        m.port = zq_get_le16(buffer + at);
        at += 2;
        // Port 0 is accepted and stands for an instance without a configured port.
        if (m.port != 0 && (m.port < 1024 || m.port > 65534))
            return kBadMsg;
    }
    // Bytes left after the last instance make the message invalid.
    if (at != length)
        return kBadMsg;
    memcpy(record, &out, sizeof out);
    return 0;
}

// Removes the brackets when a valid IPv6 address is inside and returns 1; otherwise copies the
// text as it is and returns 0. The target needs length + 1 bytes.
int32_t mp_cfg_ipv6_format(const char* text, uint32_t length, char* target)
{
    // The length test comes first, because an empty text would make length - 1 wrap around.
    if (length >= 2 && text[0] == '[' && text[length - 1] == ']') {
        const std::string inner(text + 1, length - 2);
        if (ipv6_validate(inner.c_str()) == 1) {
            memcpy(target, inner.c_str(), inner.size() + 1);
            return 1;
        }
    }
    memcpy(target, text, length);
    target[length] = '\0';
    return 0;
}

} // extern "C"
