/* Changing one watcher setting while the watcher runs: the eight settings
   an operator may change, their checks (shared with the monitor side), the
   text of the whole file, and its crash-safe rewrite. The change stays in
   memory only when the new file is in place. */
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/text_util.h"
#include "cluster/cfg_text.h"
#include "cluster/dw2_cfg.h"
#include "os/file_copy.h"
#include "os/file_rewrite.h"
#include "params/ini_line.h"
#include "paramfiles/other_ini_read.h"

namespace {

using ziz_cluster::cfg_load_relaxed;
using ziz_cluster::cfg_store_relaxed;

using ziz_cluster::kBadIni;
using ziz_cluster::kBadKey;
using ziz_cluster::kBadValue;
using ziz_cluster::kNoRoom;
// Returned by dw2_cfg_alter when the path is null or fails the configuration file name check.
constexpr int32_t kBadPostfix = -2423;

/* One alterable setting: its bounds and the group field it changes. */
struct Dw2Alterable {
    const char* name;
    uint32_t lo, hi;
    // Getter and setter work in uint32_t so that one table can serve both 16-bit and 32-bit
    // fields. The bounds of each row fit its field, so nothing is lost in the conversion.
    uint32_t (*get)(const dw2_group_cfg*);
    void (*set)(dw2_group_cfg*, uint32_t);
};

#define DW2_ALTERABLE(key, lo, hi, field)                                                              \
    Dw2Alterable{key, lo, hi, [](const dw2_group_cfg* g) { return static_cast<uint32_t>(cfg_load_relaxed(&g->field)); }, \
                 [](dw2_group_cfg* g, uint32_t v) { cfg_store_relaxed(&g->field, v); }}

// Both the check and the change go through this table, so a row added here becomes alterable at
// once. Its field should then also use relaxed loads in dw2_group_text, as the present eight do.
const Dw2Alterable kDw2Alterables[] = {
    DW2_ALTERABLE("INST_ERROR_TIME", 3, 1800, inst_error_time),
    DW2_ALTERABLE("INST_AUTO_RESTART", 0, 1, inst_auto_restart),
    DW2_ALTERABLE("DW_ERROR_TIME", 3, 1800, dw_error_time),
    DW2_ALTERABLE("INST_SERVICE_IP_CHECK", 0, 1, inst_service_ip_check),
    DW2_ALTERABLE("INST_RECOVER_TIME", 3, 86400, inst_recover_time),
    DW2_ALTERABLE("RLOG_SEND_THRESHOLD", 0, 86400, rlog_send_threshold),
    DW2_ALTERABLE("RLOG_APPLY_THRESHOLD", 0, 600000, rlog_apply_threshold),
    DW2_ALTERABLE("DW_RECOVER_MODE", 0, 1, dw_recover_mode),
};

#undef DW2_ALTERABLE

const Dw2Alterable* dw2_alterable(const char* key)
{
    for (const Dw2Alterable& a : kDw2Alterables)
        if (strcasecmp(a.name, key) == 0)
            return &a;
    return nullptr;
}


// Writes one indented line with the key padded to 22 columns, so the equals signs line up. The
// value is quoted by ini_quote_value where the file format needs it. The buffer leaves 570
// characters for the quoted value.
void dw2_line(std::string& out, const char* key, const char* value)
{
    char line[600];
    snprintf(line, sizeof line, "    %-22s= %s\n", key, ziz_params::ini_quote_value(value).c_str());
    out += line;
}

void dw2_line(std::string& out, const char* key, int32_t value)
{
    // Enough for the longest int32_t, "-2147483648", which takes 11 characters and a terminator.
    char number[16];
    snprintf(number, sizeof number, "%d", value);
    dw2_line(out, key, number);
}

// Builds a section from the fields in memory, not from the old file, so comments an operator wrote
// there do not survive a rewrite. Settings whose empty or zero state the reader would refuse are
// left out; the rest are written even when they hold their defaults.
std::string dw2_group_text(const dw2_group_cfg* g)
{
    std::string out = "\n[";
    out += g->name;
    out += "]\n";
    dw2_line(out, "DW_TYPE", dw2_cfg_get_type_name(g->type));
    dw2_line(out, "DW_MODE", dw2_cfg_get_mode_name(g->dw_mode));
    dw2_line(out, "DW_ERROR_TIME", cfg_load_relaxed(&g->dw_error_time));
    dw2_line(out, "INST_ERROR_TIME", cfg_load_relaxed(&g->inst_error_time));
    dw2_line(out, "INST_RECOVER_TIME", cfg_load_relaxed(&g->inst_recover_time));
    // Both paths may be written empty, since the reader's path rows accept an empty value.
    dw2_line(out, "INST_INI", g->inst_ini);
    dw2_line(out, "ZCR_INI", g->zcr_ini);
    // Not configured reads back as not configured: the reader refuses -1.
    if (g->inst_oguid != -1)
        dw2_line(out, "INST_OGUID", g->inst_oguid);
    // The reader refuses an empty command: a group without one writes none.
    if (g->inst_startup_cmd[0] != '\0')
        dw2_line(out, "INST_STARTUP_CMD", g->inst_startup_cmd);
    dw2_line(out, "INST_AUTO_RESTART", cfg_load_relaxed(&g->inst_auto_restart));
    dw2_line(out, "INST_SERVICE_IP_CHECK", cfg_load_relaxed(&g->inst_service_ip_check));
    dw2_line(out, "RLOG_SEND_THRESHOLD", cfg_load_relaxed(&g->rlog_send_threshold));
    dw2_line(out, "RLOG_APPLY_THRESHOLD", cfg_load_relaxed(&g->rlog_apply_threshold));
    out += "\n";
    dw2_line(out, "DW_RECONNECT", g->dw_reconnect);
    dw2_line(out, "DW_FAILOVER_FORCE", g->dw_failover_force);
    dw2_line(out, "DW_SUSPEND_CHECK", g->dw_suspend_check);
    dw2_line(out, "INST_RESTART_CNT", g->inst_restart_cnt);
    dw2_line(out, "DW_LOG_FLAG", g->dw_log_flag);
    dw2_line(out, "DW_RECOVER_MODE", cfg_load_relaxed(&g->dw_recover_mode));
    // The ZSC settings, so that a rewrite keeps them.
    if (g->zcs_startup_cmd_cfg[0] != '\0')
        dw2_line(out, "ZCS_STARTUP_CMD", g->zcs_startup_cmd_cfg);
    if (g->zcs_ini[0] != '\0')
        dw2_line(out, "ZCS_INI", g->zcs_ini);
    // Zero means not configured and lies below the reader's lower bound of 1024, so writing it
    // would make the new file unreadable.
    if (g->zcs_port != 0)
        dw2_line(out, "ZCS_PORT", g->zcs_port);
    return out;
}

}  // namespace

namespace ziz_cluster {

// Groups come out in list order, which is the order they were read in.
std::string dw2_file_text()
{
    std::string text = "#Zqwatcher Configuration file\n";
    for (const dw2_group_cfg* g = dw2_cfg_sys.first; g != nullptr; g = g->next)
        text += dw2_group_text(g);
    return text;
}

}  // namespace ziz_cluster

extern "C" {

// With value_text given, the number is parsed from it and the value argument is ignored; without
// it, value is checked directly. Both outputs are optional and are reset to -1 and 0 first, so a
// refused call does not leave stale results.
int32_t dw2_cfg_check_alter_for_dwmon(const char* key, const char* value_text, uint32_t value,
                                      int32_t* key_index, uint32_t* out_value)
{
    if (key_index != nullptr)
        *key_index = -1;
    if (out_value != nullptr)
        *out_value = 0;
    if (key == nullptr || key[0] == '\0' || strlen(key) >= 128)
        return kBadValue;
    // This index is the key's place in the reader's key list, not in kDw2Alterables, and it is
    // what key_index returns.
    const int32_t index = ini_get_other_ini_array_index(key);
    const Dw2Alterable* row = dw2_alterable(key);
    if (value_text != nullptr) {
        if (value_text[0] == '\0')
            return kBadValue;
        if (index < 0 || row == nullptr)
            return kBadKey;
        if (!ziz_cluster::cfg_is_integer(value_text))
            return kBadValue;
        // Automatic base here: "010" is octal 8, "0x10" is 16.
        errno = 0;
        const unsigned long long v = strtoull(value_text, nullptr, 0);
        // Text too large for 32 bits becomes 0xFFFFFFFF, which is above every upper bound in the
        // table, so the range check below refuses it instead of accepting a wrapped number.
        value = errno != 0 || v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
    } else if (index < 0 || row == nullptr) {
        return kBadKey;
    }
    if (value < row->lo || value > row->hi)
        return kBadValue;
    if (key_index != nullptr)
        *key_index = index;
    if (out_value != nullptr)
        *out_value = value;
    return 0;
}

int32_t dw2_cfg_to_buf(char* buffer, uint32_t size, dw2_group_cfg* group)
{
    // The group is rendered completely before the buffer is touched. No lock is taken here.
    const std::string text = dw2_group_text(group);
    return ziz::append_text(buffer, size, text.data(), text.size()) ? 0 : kNoRoom;
}

// Changes the value in memory, writes the whole file from memory and puts the old value back if
// the write fails. The cheap checks on key, value and path come before the lock. The file goes to
// the path given here, not to the one stored in the record.
int32_t dw2_cfg_alter(const char* path, const char* group_name, const char* key, uint32_t value, char* message)
{
    // Stands in when the caller wants no message, so the branches below can write text without
    // testing for null.
    char ignored[DW2_ALTER_MSG_SIZE];
    char* msg = message != nullptr ? message : ignored;
    const int32_t rc = dw2_cfg_check_alter_for_dwmon(key, nullptr, value, nullptr, nullptr);
    if (rc < 0) {
        snprintf(msg, DW2_ALTER_MSG_SIZE, "Invalid parameter name or parameter value, parameter name: %s value:%d.\n",
                 key != nullptr ? key : "", static_cast<int32_t>(value));
        return rc;
    }
    // A file that is not named as a configuration file is refused before
    // anything is written.
    if (path == nullptr || !os_file_check_postfix(path)) {
        snprintf(msg, DW2_ALTER_MSG_SIZE, "Zqwatcher ini file %s should be postfixed with ini\n",
                 path != nullptr ? path : "");
        return kBadPostfix;
    }
    const Dw2Alterable* row = dw2_alterable(key);
    // Held from the search until the file is in place. This keeps the group from being freed
    // meanwhile and lets concurrent changes follow one another, so a later file also contains the
    // earlier change. Each return below must release it by hand.
    os_mutex2_enter(&ziz_cluster::g_dw2_lock);
    dw2_group_cfg* group = nullptr;
    // The loop ends at the first match. A null group name matches nothing and ends as not found.
    for (dw2_group_cfg* g = dw2_cfg_sys.first; g != nullptr && group == nullptr; g = g->next)
        if (group_name != nullptr && strcasecmp(g->name, group_name) == 0)
            group = g;
    if (group == nullptr) {
        os_mutex2_exit(&ziz_cluster::g_dw2_lock);
        snprintf(msg, DW2_ALTER_MSG_SIZE, "Group(%s)'s configuration info not found!\n",
                 group_name != nullptr ? group_name : "");
        return kBadValue;
    }
    const uint32_t old = row->get(group);
    // The value has to be set before the text is built, because dw2_file_text reads it from the
    // record.
    row->set(group, value);
    const std::string text = ziz_cluster::dw2_file_text();
    const int32_t written = os_file_rewrite_safe(path, text.data(), text.size(), 0644);
    if (written != 0) {
        // Restored before the lock is released, so the next holder sees memory as it was before
        // the call.
        row->set(group, old);
        os_mutex2_exit(&ziz_cluster::g_dw2_lock);
        snprintf(msg, DW2_ALTER_MSG_SIZE, "Open zqwatcher ini file failed, path: %s.\n", path);
        return kBadIni;
    }
    os_mutex2_exit(&ziz_cluster::g_dw2_lock);
    // The message needs only local values and arguments, so it is written after the lock is
    // released.
    snprintf(msg, DW2_ALTER_MSG_SIZE, "Set zqwatcher parameter(%s) from %d to %d success.\n", key,
             static_cast<int32_t>(old), static_cast<int32_t>(value));
    return 0;
}

}  // extern "C"
