/* zqradius.ini and zqap.ini: their key operations for the generic reader
   (codes 27 and 28), their start-up entries and getters. Texts that do
   not fit their fields are refused, and no message shows the secret. */
#include "instcfg/small_cfg.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "base/console.h"
#include "instcfg/instcfg_local.h"
#include "instcfg/row_fields.h"
#include "os/file_open.h"
#include "paramfiles/ini_files.h"
#include "paramfiles/other_ini_read.h"
#include "params/ini_line.h"

// Loads the settings of two small ini files into two process-wide records and hands them out
// through getters. Each init function clears its record, checks that the file is there and starts
// the generic reader, whose keys come back through the read_add functions to the add_value
// functions. Those find the key in a small table, case ignored, check the value and store it. No
// lock guards the records, so the loading must be over before other threads read them. The RADIUS
// record also has a loaded flag that its getter tests, while the zqap getters return whatever the
// record holds, zeros before its init.
radius_sys g_radius_sys;
const radius_item g_radius_item_arr[3] = {
    {1, "RADIUS_SERVER", RADIUS_ITEM_SERVER}, {0, "RADIUS_PORT", RADIUS_ITEM_PORT}, {1, "RADIUS_SECRET", RADIUS_ITEM_SECRET}};
zqap_cfg_sys g_zqap_cfg_sys;

namespace {

constexpr int32_t kBadStart = -103;
using ziz_instcfg::kBadKey;
using ziz_instcfg::kBadValue;
constexpr int32_t kNoRadius = -992;

// A text as long as the field is refused, since its terminator would not fit: the server name may
// have 131 characters and the secret 1,027. On refusal dst is unchanged.
bool copy_if_fits(char* dst, size_t size, const char* value)
{
    const size_t n = strlen(value);
    if (n >= size)
        return false;
    memcpy(dst, value, n + 1);
    return true;
}

struct ApKey {
    const char* name;
    // A member pointer, so that one loop can store any key in whichever record it is given.
    uint32_t zqap_cfg_sys::*field;
    uint32_t min;
    uint32_t max;
    // Allows 0 besides the range: AP_LOG_SIZE takes 0 and 64 to 2048, but not 32.
    bool zero_too;
};

constexpr ApKey kApKeys[] = {{"AP_PORT", &zqap_cfg_sys::port, 1024, 65534, false},
                             {"AP_LOG_FLAG", &zqap_cfg_sys::log_flag, 0, 1, false},
                             {"AP_LOG_SIZE", &zqap_cfg_sys::log_size, 64, 2048, true},
                             {"AP_LOG_SWITCH_MODE", &zqap_cfg_sys::log_switch_mode, 0, 2, false}};

} // namespace

namespace ziz_instcfg {

// The record argument is not needed, as the values go straight to g_radius_sys; the init function
// passes null for it.
int32_t radius_read_add(void*, void*, ini_other_cursor*, const char* key, const char* value, const char*)
{
    return radius_cfg_add_value(key, value);
}

int32_t zqap_read_add(void*, void* record, ini_other_cursor*, const char* key, const char* value, const char*)
{
    return zqap_cfg_add_value(static_cast<zqap_cfg_sys*>(record), key, value);
}

} // namespace ziz_instcfg

extern "C" {

int32_t radius_cfg_sys_init(void* ctx)
{
    memset(&g_radius_sys, 0, sizeof g_radius_sys);
    const std::string path = ziz_instcfg::config_file_path(ctx, "zqradius.ini");
    // A missing file is no error: the result is 0, loaded stays 0, and radius_cfg_get_value
    // answers kNoRadius.
    if (os_file_is_exist(path.c_str()) == 0)
        return 0;
    const int32_t r = ini_read_other_info_for_posix_low(ctx, path.c_str(), 27, nullptr);
    if (r < 0) {
        // Keys stored before the failure are wiped, so no half-read server or secret stays behind.
        memset(&g_radius_sys, 0, sizeof g_radius_sys);
        return r;
    }
    // Set last, so the getter gives out values only after the whole file was read.
    g_radius_sys.loaded = 1;
    return r;
}

int32_t radius_cfg_add_value(const char* key, const char* value)
{
    for (const radius_item& item : g_radius_item_arr) {
        if (strcasecmp(item.name, key) != 0)
            continue;
        switch (item.place) {
        case RADIUS_ITEM_SERVER:
            return copy_if_fits(g_radius_sys.server, sizeof g_radius_sys.server, value) ? 0 : kBadValue;
        case RADIUS_ITEM_PORT:
            g_radius_sys.port = static_cast<uint32_t>(strtol(value, nullptr, 10));
            return 0;
        // The table holds three places, so what is left here is the secret.
        default:
            return copy_if_fits(g_radius_sys.secret, sizeof g_radius_sys.secret, value) ? 0 : kBadValue;
        }
    }
    return kBadKey;
}

// Copies the full field however short its text is, so target needs the full size for its kind.
int32_t radius_cfg_get_value(uint32_t kind, void* target)
{
    if (g_radius_sys.loaded == 0)
        return kNoRadius;
    switch (kind) {
    case RADIUS_ITEM_SERVER:
        memcpy(target, g_radius_sys.server, sizeof g_radius_sys.server);
        return 0;
    case RADIUS_ITEM_PORT:
        memcpy(target, &g_radius_sys.port, sizeof g_radius_sys.port);
        return 0;
    case RADIUS_ITEM_SECRET:
        memcpy(target, g_radius_sys.secret, sizeof g_radius_sys.secret);
        return 0;
    default:
        return kBadKey;
    }
}

int32_t zqap_cfg_init(void* ctx, const char* path, uint32_t port)
{
    memset(&g_zqap_cfg_sys, 0, sizeof g_zqap_cfg_sys);
    // The caller's port is the default. It is set before the reading so that AP_PORT in the file
    // can replace it, and it stands alone when no path is given.
    g_zqap_cfg_sys.port = port;
    if (path == nullptr || path[0] == '\0')
        return 0;
    if (!copy_if_fits(g_zqap_cfg_sys.path, sizeof g_zqap_cfg_sys.path, path) || os_file_is_exist(path) == 0) {
        aq_fprintf_inner(stderr, "Invalid parameter ZQAP_INI, zqap_ini file path not exist.\n");
        return kBadKey;
    }
    // The name may stand anywhere in the path and in either case: "/etc/ZQAP.INI" passes,
    // "/etc/ap.ini" does not.
    if (strcasestr(path, "zqap.ini") == nullptr) {
        aq_fprintf_inner(stderr, "Invalid zqap_ini file path.\n");
        return kBadStart;
    }
    const int32_t r = ini_read_other_info_for_posix_low(ctx, path, 28, &g_zqap_cfg_sys);
    if (r < 0)
        aq_fprintf_inner(stderr, "zqap_ini read error! code:%d\n", r);
    return r;
}

int32_t zqap_cfg_add_value(zqap_cfg_sys* record, const char* key, const char* value)
{
    // A null record means the process-wide one.
    zqap_cfg_sys* rec = record != nullptr ? record : &g_zqap_cfg_sys;
    for (const ApKey& k : kApKeys) {
        if (strcasecmp(k.name, key) != 0)
            continue;
        // ini_is_integer is given a writable copy, since value itself is const.
        std::string text = value;
        if (ini_is_integer(text.data()) == 0)
            return kBadValue;
        // Base 0 follows the C prefixes, so a leading 0 means octal. A text of "-1" wraps to a
        // huge number and fails the range test below.
        const unsigned long v = strtoul(text.c_str(), nullptr, 0);
        if (!((v >= k.min && v <= k.max) || (k.zero_too && v == 0)))
            return kBadValue;
        rec->*k.field = static_cast<uint32_t>(v);
        return 0;
    }
    return kBadKey;
}

// Hands out the live record, not a copy, so a write through the pointer is seen by the other
// getters.
zqap_cfg_sys* zqap_cfg_get_sys(void)
{
    return &g_zqap_cfg_sys;
}

uint32_t zqap_cfg_get_port_num(void)
{
    return g_zqap_cfg_sys.port;
}

uint32_t zqap_cfg_get_log_flag(void)
{
    return g_zqap_cfg_sys.log_flag;
}

const char* zqap_cfg_get_zqap_ini(void)
{
    return g_zqap_cfg_sys.path;
}

} // extern "C"
