/* zqwatcher.ini into the process-wide watcher record: one group per
   section, one table row per key with its range, refusal text and code,
   the group checks, the look-ups and the watch type word. The record's
   lock covers reading, destroying, look-ups and the online change. */
#include "cluster/dw2_cfg.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/console.h"
#include "base/event_log.h"
#include "cluster/cfg_text.h"
#include "os/os_memory.h"
#include "paramfiles/ini_files.h"
#include "paramfiles/other_ini_read.h"

// The one watcher record of the process: a doubly linked list of groups in file order, with its
// count and the path it was read from. The groups are heap blocks owned by this list. They are
// added by dw2_group_cfg_create and freed together by dw2_free_all, so a group pointer handed out
// earlier is dead after the next dw2_cfg_sys_init or dw2_cfg_sys_destroy.
dw2_cfg_sys_t dw2_cfg_sys = {};

namespace ziz_cluster {
// Initialised statically, so it needs no set-up call before the first dw2_cfg_sys_init. The
// helpers that walk or change the list, such as dw2_find, dw2_free_all and dw2_validate_all, do
// not take it themselves and rely on their caller holding it.
os_mutex2 g_dw2_lock = {{PTHREAD_MUTEX_INITIALIZER}, 0, {0, 0}, 0};
}  // namespace ziz_cluster

namespace {

using ziz_cluster::g_dw2_lock;

using ziz_cluster::kDupName;
using ziz_cluster::kBadKey;
using ziz_cluster::kBadValue;
constexpr int32_t kTooManyGroups = -9422;

// Holds the record's lock for one scope, so that every early return in the functions below
// releases it. Copying is deleted because a second object would release the same lock twice.
struct Dw2Lock {
    Dw2Lock() { os_mutex2_enter(&g_dw2_lock); }
    ~Dw2Lock() { os_mutex2_exit(&g_dw2_lock); }
    Dw2Lock(const Dw2Lock&) = delete;
    Dw2Lock& operator=(const Dw2Lock&) = delete;
};

// How a refusal is reported: kNone prints nothing, kFixed prints the text as it stands, and kRange
// uses the text as a format with two %d places for lo and hi.
enum class Dw2Msg { kNone, kFixed, kRange };

/* One key of the file. Integer keys carry their bounds; a text key its
   length limit (0: any non-empty text up to the value limit). */
struct Dw2Row {
    const char* name;
    bool text;
    uint32_t lo, hi;
    Dw2Msg msg;
    const char* format;
    int32_t code;
    // Writes a value that has already been checked. It gets both forms, the text and the number,
    // and uses the one that suits the key; for plain text keys the number is 0.
    void (*store)(dw2_group_cfg*, const char*, uint32_t);
};

// N is deduced from the field, so the size limit follows the array's declaration. Longer text is
// cut and still terminated. It accepts only real arrays, since a pointer would not match the
// parameter.
template <size_t N>
void dw2_copy(char (&field)[N], const char* value)
{
    snprintf(field, N, "%s", value);
}

// The lambda captures nothing, which lets it convert to the plain function pointer in Dw2Row. The
// relaxed store pairs with the relaxed loads in the online change, which may touch the same fields
// later.
#define DW2_INT(key, lo, hi, msg, fmt, code, field)                                                  \
    Dw2Row{key, false, lo, hi, msg, fmt, code, [](dw2_group_cfg* g, const char*, uint32_t n) {       \
               ziz_cluster::cfg_store_relaxed(&g->field, n);                                          \
           }}
// An empty path passes, because only the upper length is checked; an empty path field then means
// not configured.
#define DW2_PATH(key, fmt, field)                                                                    \
    Dw2Row{key, true, 0, DW2_PATH_MAX, Dw2Msg::kFixed, fmt, kBadValue,                               \
           [](dw2_group_cfg* g, const char* v, uint32_t) { dw2_copy(g->field, v); }}

// The order of rows does not matter, as dw2_row searches by name. Bounds of settings that can also
// be changed online are repeated in kDw2Alterables and must stay in step with it, or a rewrite
// could produce a file this table refuses. INST_HOST_CHECK must be an integer but is not kept: its
// store does nothing.
const Dw2Row kDw2Rows[] = {
    {"DW_TYPE", true, 0, 0, Dw2Msg::kFixed, "ERROR: DW_TYPE is invalid, must be LOCAL or GLOBAL!\n", kBadKey,
     [](dw2_group_cfg* g, const char*, uint32_t n) {
         // Both fields start equal; the group checks and the rewrite read type, whose upper bits
         // can also carry the archive type and MPP flag.
         g->dw_type = static_cast<uint16_t>(n);
         g->type = static_cast<uint16_t>(n);
     }},
    {"DW_MODE", true, 0, 0, Dw2Msg::kFixed, "ERROR: DW_MODE is invalid, must be AUTO or MANUAL!\n", kBadValue,
     [](dw2_group_cfg* g, const char*, uint32_t n) { g->dw_mode = static_cast<uint16_t>(n); }},
    DW2_INT("INST_OGUID", 0, 2147483647u, Dw2Msg::kFixed, "oguid must between 0 and 2147483647!\n", kBadValue,
            inst_oguid),
    {"INST_STARTUP_CMD", true, 0, 0, Dw2Msg::kFixed, "INST_STARTUP_CMD value is invalid, can not set null\n",
     kBadValue,
     [](dw2_group_cfg* g, const char* v, uint32_t) {
         // Two copies are kept: the rewrite writes inst_startup_cmd back to the file, while
         // startup_cmd has a wider buffer of 514 bytes.
         dw2_copy(g->inst_startup_cmd, v);
         dw2_copy(g->startup_cmd, v);
     }},
    DW2_INT("INST_AUTO_RESTART", 0, 1, Dw2Msg::kFixed, "INST_AUTO_RESTART is invalid, must be 0 or 1!\n", kBadKey,
            inst_auto_restart),
    DW2_INT("DW_ERROR_TIME", 3, 1800, Dw2Msg::kRange, "DW_ERROR_TIME invalid, must between %d and %d!\n", kBadValue,
            dw_error_time),
    DW2_PATH("INST_INI", "INST_INI invalid, path length over 256!\n", inst_ini),
    DW2_PATH("ZCR_INI", "ZCR_INI invalid, path length over 256!\n", zcr_ini),
    DW2_INT("INST_ERROR_TIME", 3, 1800, Dw2Msg::kRange, "INST_ERROR_TIME invalid, must between %d and %d!\n",
            kBadValue, inst_error_time),
    {"INST_HOST_CHECK", false, 0, 0xFFFFFFFFu, Dw2Msg::kNone, nullptr, kBadValue,
     [](dw2_group_cfg*, const char*, uint32_t) {}},
    DW2_INT("INST_SERVICE_IP_CHECK", 0, 1, Dw2Msg::kFixed, "ERROR: INST_SERVICE_IP_CHECK is invalid, must be 0 or 1!\n",
            kBadValue, inst_service_ip_check),
    // Below 3 is raised to 3 before the range is checked.
    DW2_INT("INST_RECOVER_TIME", 3, 86400, Dw2Msg::kFixed, "INST_RECOVER_TIME invalid, must between 3 and 86400(s)!\n",
            kBadValue, inst_recover_time),
    DW2_INT("RLOG_SEND_THRESHOLD", 0, 86400, Dw2Msg::kFixed, "RLOG_SEND_THRESHOLD invalid, must between 0 and 86400!\n",
            kBadValue, rlog_send_threshold),
    DW2_INT("RLOG_APPLY_THRESHOLD", 0, 600000, Dw2Msg::kFixed,
            "RLOG_APPLY_THRESHOLD invalid, must between 0 and 600000!\n", kBadValue, rlog_apply_threshold),
    DW2_INT("DW_RECONNECT", 0, 2, Dw2Msg::kFixed, "DW_RECONNECT invalid, must be 0 or 1 or 2!\n", kBadValue,
            dw_reconnect),
    DW2_INT("DW_FAILOVER_FORCE", 0, 1, Dw2Msg::kFixed, "DW_FAILOVER_FORCE invalid, must be 0 or 1!\n", kBadValue,
            dw_failover_force),
    DW2_INT("DW_SUSPEND_CHECK", 0, 1, Dw2Msg::kFixed, "DW_SUSPEND_CHECK invalid, must be 0 or 1!\n", kBadValue,
            dw_suspend_check),
    DW2_INT("DW_RECOVER_MODE", 0, 1, Dw2Msg::kFixed, "DW_RECOVER_MODE value invalid!\n", kBadValue,
            dw_recover_mode),
    {"ZCS_STARTUP_CMD", true, 0, 0, Dw2Msg::kFixed, "ZCS_STARTUP_CMD value is invalid, can not set null\n", kBadValue,
     [](dw2_group_cfg* g, const char* v, uint32_t) {
         // The same split as for INST_STARTUP_CMD: the _cfg copy is the one the rewrite puts back
         // into the file.
         dw2_copy(g->zcs_startup_cmd_cfg, v);
         dw2_copy(g->zcs_startup_cmd, v);
     }},
    DW2_PATH("ZCS_INI", "ZCS_INI invalid, path length over 256!\n", zcs_ini),
    DW2_INT("ZCS_PORT", 1024, 65534, Dw2Msg::kFixed, "ZCS_PORT invalid!\n", kBadValue, zcs_port),
    DW2_INT("INST_RESTART_CNT", 0, 1024, Dw2Msg::kFixed, "INST_RESTART_CNT value invalid!\n", kBadValue,
            inst_restart_cnt),
    DW2_INT("DW_LOG_FLAG", 0, 1, Dw2Msg::kFixed, "DW_LOG_FLAG must be 0 or 1!\n", kBadValue, dw_log_flag),
};

#undef DW2_INT
#undef DW2_PATH

const Dw2Row* dw2_row(const char* key)
{
    for (const Dw2Row& r : kDw2Rows)
        if (strcasecmp(r.name, key) == 0)
            return &r;
    return nullptr;
}

// Prints the row's refusal and hands back its code, so a caller can refuse and return in one step.
// For DW_ERROR_TIME = 2 the bounds 3 and 1800 are filled into the text.
int32_t dw2_refuse(const Dw2Row& row)
{
    if (row.msg == Dw2Msg::kFixed)
        aq_fprintf_inner(stderr, "%s", row.format);
    else if (row.msg == Dw2Msg::kRange)
        aq_fprintf_inner(stderr, row.format, static_cast<int>(row.lo), static_cast<int>(row.hi));
    return row.code;
}

// Expects a zeroed group and sets just the fields whose default is not zero. A group that leaves
// out DW_TYPE and DW_MODE is therefore LOCAL and MANUAL, as both are 0.
void dw2_defaults(dw2_group_cfg* g, const char* name)
{
    dw2_copy(g->name, name);
    // Marks INST_OGUID as not configured. No file value can collide with it, since the key's range
    // starts at 0.
    g->inst_oguid = -1;
    g->inst_error_time = 15;
    g->dw_error_time = 15;
    g->inst_recover_time = 60;
    g->dw_reconnect = 1;
    g->dw_failover_force = 1;
    g->dw_suspend_check = 1;
}

void dw2_free_all()
{
    dw2_group_cfg* g = dw2_cfg_sys.first;
    while (g != nullptr) {
        // The link must be read before the group is freed.
        dw2_group_cfg* next = g->next;
        os_free(g);
        g = next;
    }
    // Clears the count, both list ends and the path together, so the record is again a valid empty
    // list that can be filled or freed once more.
    memset(&dw2_cfg_sys, 0, sizeof dw2_cfg_sys);
}

// Case is ignored, so "grp1" and "GRP1" name the same group, also for the duplicate check on
// creation. The caller holds the lock.
dw2_group_cfg* dw2_find(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (dw2_group_cfg* g = dw2_cfg_sys.first; g != nullptr; g = g->next)
        if (strcasecmp(g->name, name) == 0)
            return g;
    return nullptr;
}

// Checks the group count, then each group, and stops at the first failure. An empty record is
// refused, and so is a ninth group. With full at 0 the per-group check covers just the name, but
// the limit on ZCR_INI still applies.
int32_t dw2_validate_all(void* ctx, int32_t full)
{
    if (dw2_cfg_sys.group_count == 0)
        return kBadValue;
    if (dw2_cfg_sys.group_count > DW2_GROUP_MAX)
        return kTooManyGroups;
    uint32_t zsc_groups = 0;
    for (dw2_group_cfg* g = dw2_cfg_sys.first; g != nullptr; g = g->next) {
        const int32_t rc = dw2_cfg_group_validate(ctx, g, full);
        if (rc < 0)
            return rc;
        // The counter rises only for groups with a ZCR_INI, because && skips the increment for the
        // others; the second such group is refused.
        if (g->zcr_ini[0] != '\0' && ++zsc_groups > 1) {
            aq_fprintf_inner(stderr,
                             "Can only configure one group in zqwatcher.ini if local instance is ZSC cluster!\n");
            return kBadValue;
        }
    }
    return 0;
}

}  // namespace

namespace ziz_cluster {

int32_t dw2_read_create(void*, void*, const char* name, ini_other_cursor* cursor, const char* path)
{
    dw2_group_cfg* group = nullptr;
    const int32_t rc = dw2_group_cfg_create(name, &group, path);
    // The current group changes only on success; the keys that follow are stored through this
    // pointer by dw2_read_add.
    if (rc == 0)
        cursor->current = group;
    return rc;
}

int32_t dw2_read_add(void*, void*, ini_other_cursor* cursor, const char* key, const char* value, const char*)
{
    // A null current group is passed on as it is; dw2_group_cfg_add_value reports it.
    return dw2_group_cfg_add_value(static_cast<dw2_group_cfg*>(cursor->current), key, value);
}

}  // namespace ziz_cluster

extern "C" {

// Returns 1 when the name equals a reserved word, ignoring case. It also trims the end of the name
// in place, so the argument must be writable and the caller sees the trimmed text.
int32_t dw2_check_include_key_str(char* name)
{
    static const char* const kWords[] = {"version", "global info", "database", "i", "interval", "open info",
                                         "arch send info", "apply stat", "monitor", "state", "mpp", "all",
                                         "force", "auto restart on", "auto restart off", "recover time",
                                         "arch invalid"};
    if (name == nullptr)
        return 0;
    ziz_cluster::cfg_trim_right(name);
    for (const char* w : kWords)
        if (strcasecmp(name, w) == 0)
            return 1;
    return 0;
}

// Checks the name, then appends a zeroed group with defaults to the end of the list. Nothing is
// linked until all checks and the allocation have succeeded, so a failure leaves the record as it
// was. It takes no lock of its own.
int32_t dw2_group_cfg_create(const char* section, dw2_group_cfg** out, const char* file)
{
    const size_t len = section != nullptr ? strlen(section) : 0;
    if (len == 0 || len > DW2_GROUP_NAME_MAX) {
        static const char kText[] =
            "Invalid dw group name, cannot be null and length should be less than 16.\n";
        aq_fprintf_inner(stderr, kText);
        elog_report_ex(ELOG_ERROR, kText);
        return kBadValue;
    }
    // A local copy, because the reserved-word check trims its argument. The length was limited to
    // 16 above, so the text and its terminator fit in 17 bytes; the trimmed form is what gets
    // compared and stored.
    char name[DW2_GROUP_NAME_MAX + 1];
    memcpy(name, section, len + 1);
    if (dw2_check_include_key_str(name)) {
        static const char kText[] =
            "Invalid dw group name[%s], cannot use same string which was used in zqmonitor command.\n";
        aq_fprintf_inner(stderr, kText, name);
        elog_report_ex(ELOG_ERROR, kText, name);
        return kBadValue;
    }
    if (dw2_find(name) != nullptr) {
        aq_fprintf_inner(stderr, "subname [%s] is duplicated in %s.\n", name, file != nullptr ? file : "");
        elog_report_ex(ELOG_ERROR, "subname [%s] is duplicated in %s.\n", name, file != nullptr ? file : "");
        return kDupName;
    }
    auto* g = static_cast<dw2_group_cfg*>(os_malloc(sizeof(dw2_group_cfg)));
    if (g == nullptr)
        return -503;
    memset(g, 0, sizeof *g);
    dw2_defaults(g, name);
    // Appending at the tail keeps the groups in file order, which the rewrite then reproduces.
    g->prev = dw2_cfg_sys.last;
    if (dw2_cfg_sys.last != nullptr)
        dw2_cfg_sys.last->next = g;
    else
        dw2_cfg_sys.first = g;
    dw2_cfg_sys.last = g;
    dw2_cfg_sys.group_count++;
    if (out != nullptr)
        *out = g;
    return 0;
}

// Finds the key's row, checks the value by the row's kind and only then stores it, so a refused
// value leaves the group unchanged.
int32_t dw2_group_cfg_add_value(dw2_group_cfg* group, const char* key, const char* value)
{
    if (group == nullptr) {
        aq_fprintf_inner(stderr, "Invalid [group_name] or the file contains unrecognized characters!\n");
        return kBadValue;
    }
    if (key == nullptr || value == nullptr || strlen(value) > DW2_VALUE_MAX)
        return kBadValue;
    // A key has to be known twice: to the reader's own key list and to kDw2Rows. A new key must be
    // added to both.
    if (ini_get_other_ini_array_index(key) < 0)
        return kBadKey;
    const Dw2Row* row = dw2_row(key);
    if (row == nullptr)
        return kBadKey;
    uint32_t n = 0;
    if (!row->text) {
        if (!ziz_cluster::cfg_is_integer(value))
            return kBadValue;
        // For integer keys the number is range-checked; for the two word keys below, n takes the
        // code of the word instead.
        n = ziz_cluster::cfg_decimal_u32(value);
        if (strcasecmp(row->name, "INST_RECOVER_TIME") == 0 && n < 3)
            n = 3;
        if (n < row->lo || n > row->hi)
            return dw2_refuse(*row);
    } else if (strcasecmp(row->name, "DW_TYPE") == 0) {
        n = dw2_cfg_get_type_by_name(value);
        if (n == DW2_TYPE_UNKNOWN)
            return dw2_refuse(*row);
    } else if (strcasecmp(row->name, "DW_MODE") == 0) {
        n = dw2_cfg_get_dw_mode_by_name(value);
        if (n == DW2_MODE_UNKNOWN)
            return dw2_refuse(*row);
    } else if (row->hi != 0 ? strlen(value) > row->hi : value[0] == '\0') {
        // Reached by the remaining text keys. With hi at 0 the value may not be empty, as for the
        // start commands; otherwise only its length is limited.
        return dw2_refuse(*row);
    }
    row->store(group, value, n);
    return 0;
}

// The name check always runs; the rest needs full. It walks the shared list, so the caller holds
// the lock and the other groups must already be loaded.
int32_t dw2_cfg_group_validate(void* ctx, dw2_group_cfg* group, int32_t full)
{
    const size_t len = strlen(group->name);
    if (len == 0 || len > DW2_GROUP_NAME_MAX) {
        aq_fprintf_inner(stderr, "Invalid group name, length must be less than 16.\n");
        return kBadValue;
    }
    if (!full)
        return 0;
    // This comes before the duplicate search, where two unconfigured groups would both hold -1 and
    // be reported as having the same value.
    if (group->inst_oguid == -1) {
        aq_fprintf_inner(stderr, "INST_OGUID not configured in zqwatcher.ini file.\n");
        return kBadValue;
    }
    for (dw2_group_cfg* g = dw2_cfg_sys.first; g != nullptr; g = g->next)
        if (g != group && g->inst_oguid == group->inst_oguid) {
            aq_fprintf_inner(stderr, "Can not configure same INST_OGUID value in different group!.\n");
            return kBadValue;
        }
    dw2_cfg_cmd_str_validate(group);
    dw2_cfg_zcs_cmd_str_validate(group);
    // This must precede the port checks: the ports and the instance name have no key in
    // zqwatcher.ini and are filled from the instance's own files.
    const int32_t rc = dw2_cfg_set_info_by_ini(ctx, group);
    if (rc < 0)
        return rc;
    // A LOCAL group may do without MAL_DW_PORT, and its instance port is reported as coming from
    // zq.ini rather than zqmal.ini. A port of 0 means not configured.
    const bool local = dw2_type_is_local(group->type) != 0;
    if (!local && group->self_mal_dw_port == 0) {
        aq_fprintf_inner(stderr, "Instance(%s) MAL_DW_PORT has not configured in zqmal.ini\n", group->inst_name);
        return kBadValue;
    }
    if (group->inst_dw_port == 0) {
        aq_fprintf_inner(stderr,
                         local ? "Instance(%s) DW_PORT in zq.ini has not configured\n"
                               : "Instance(%s) MAL_INST_DW_PORT in zqmal.ini has not configured\n",
                         group->inst_name);
        return kBadValue;
    }
    if (group->inst_dw_port == group->self_mal_dw_port) {
        aq_fprintf_inner(stderr, "Instance(%s) DW_PORT(%d) in zq.ini is same with MAL_DW_PORT in zqmal.ini\n",
                         group->inst_name, group->inst_dw_port);
        return kBadValue;
    }
    return 0;
}

int32_t dw2_cfg_sys_validate(void* ctx, int32_t full)
{
    Dw2Lock lock;
    return dw2_validate_all(ctx, full);
}

// Replaces the whole record under one hold of the lock. The old groups go first, so any failure,
// even a bad path, leaves an empty record and not the previous one. The path must not point into
// dw2_cfg_sys.file_path, which is cleared before the path is used.
int32_t dw2_cfg_sys_init(void* ctx, const char* path, int32_t full)
{
    Dw2Lock lock;
    dw2_free_all();
    if (path == nullptr || strlen(path) >= sizeof dw2_cfg_sys.file_path)
        return -140;
    int32_t rc = ini_read_other_info_for_posix(ctx, path, DW2_FILE_CODE);
    if (rc >= 0)
        rc = dw2_validate_all(ctx, full);
    if (rc < 0) {
        dw2_free_all();
        return rc;
    }
    dw2_copy(dw2_cfg_sys.file_path, path);
    return 0;
}

// Takes no lock. The address stays the same for the life of the process, but the contents change
// with each init or destroy.
dw2_cfg_sys_t* dw2_cfg_sys_get(void)
{
    return &dw2_cfg_sys;
}

void dw2_cfg_sys_destroy(void)
{
    Dw2Lock lock;
    dw2_free_all();
}

// The lock covers the search only, not the later use of the returned group.
dw2_group_cfg* dw2_cfg_find_by_name(const char* name)
{
    Dw2Lock lock;
    return dw2_find(name);
}

// REALTIME, MARCH and TIMELY are accepted as other words for GLOBAL. The distinction is not kept,
// so such a group is written back as GLOBAL.
uint16_t dw2_cfg_get_type_by_name(const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return DW2_TYPE_UNKNOWN;
    if (strcasecmp(text, "LOCAL") == 0)
        return DW2_TYPE_LOCAL;
    for (const char* n : {"GLOBAL", "REALTIME", "MARCH", "TIMELY"})
        if (strcasecmp(text, n) == 0)
            return DW2_TYPE_GLOBAL;
    return DW2_TYPE_UNKNOWN;
}

const char* dw2_cfg_get_type_name(uint16_t type)
{
    // Only the low byte is the watch type; 0x0101 with archive bits set still gives GLOBAL.
    switch (type & 0xFF) {
    case DW2_TYPE_GLOBAL: return "GLOBAL";
    case DW2_TYPE_LOCAL: return "LOCAL";
    default: return "UNKNOWN";
    }
}

uint16_t dw2_cfg_get_dw_mode_by_name(const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return DW2_MODE_UNKNOWN;
    if (strcasecmp(text, "AUTO") == 0)
        return DW2_MODE_AUTO;
    if (strcasecmp(text, "MANUAL") == 0)
        return DW2_MODE_MANUAL;
    return DW2_MODE_UNKNOWN;
}

const char* dw2_cfg_get_mode_name(uint16_t mode)
{
    return mode == DW2_MODE_MANUAL ? "MANUAL" : mode == DW2_MODE_AUTO ? "AUTO" : "UNKNOWN";
}

const char* dw2_cfg_get_arch_type_name(uint16_t type)
{
    const uint16_t arch = (type >> 8) & 0xF;
    return arch == ARCH_TYPE_REALTIME ? "REALTIME" : arch == ARCH_TYPE_TIMELY ? "TIMELY" : "UNKNOWN";
}

int32_t dw2_type_is_local(uint16_t type)
{
    return (type & 0xFF) == DW2_TYPE_LOCAL ? 1 : 0;
}

int32_t dw2_type_is_global(uint16_t type)
{
    return (type & 0xFF) == DW2_TYPE_GLOBAL ? 1 : 0;
}

int32_t dw2_type_is_unknown(uint16_t type)
{
    return (type & 0xFF) == DW2_TYPE_UNKNOWN ? 1 : 0;
}

// The archive bits count only for a GLOBAL word; for a LOCAL one the answer is 0 whatever they
// hold.
int32_t dw2_type_is_realtime(uint16_t type)
{
    return dw2_type_is_global(type) && ((type >> 8) & 0xF) == ARCH_TYPE_REALTIME ? 1 : 0;
}

int32_t dw2_type_is_timely(uint16_t type)
{
    return dw2_type_is_global(type) && ((type >> 8) & 0xF) == ARCH_TYPE_TIMELY ? 1 : 0;
}

// Needs a GLOBAL, REALTIME word whose top four bits are exactly 1.
int32_t dw2_type_is_mpp(uint16_t type)
{
    return dw2_type_is_realtime(type) && (type >> 12) == 1 ? 1 : 0;
}

// Adds the archive bits without clearing old ones, so bits 8-11 should be zero beforehand. Type 1
// with archive type 2 gives 0x0201.
uint16_t dw2_cfg_set_arch_type(uint16_t type, uint16_t arch_type)
{
    return static_cast<uint16_t>(type | ((arch_type & 0xF) << 8));
}

// A flag of 0 returns the word unchanged; it does not remove an MPP bit already set.
uint16_t dw2_type_set_mpp(uint16_t type, int32_t flag)
{
    return flag != 0 ? static_cast<uint16_t>(type | (1u << 12)) : type;
}

}  // extern "C"
