/* The MAL link file: the record, its reader operations, the start-up
   reading and the look-ups. Every text of the file is compared without
   regard to case; the record is one fixed block, so reading and adding
   sites allocate nothing. Validation lives in mal_cfg_valid.cpp. */
#include "instcfg/mal_cfg.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "base/console.h"
#include "base/event_log.h"
#include "base/ini_para_no.h"
#include "instcfg/instcfg_local.h"
#include "instcfg/mal_cfg_low.h"
#include "net/ip_text.h"
#include "os/file_open.h"
#include "paramfiles/other_ini_read.h"
#include "params/ini_getters.h"
#include "params/ini_info.h"
#include "params/ini_line.h"

// Holds the process-wide record of link sites and common settings, fills it at start-up and
// answers look-ups on it. mal_cfg_sys_pre_init must run first, as it creates the mutex;
// mal_cfg_sys_init then sets defaults, has the file read through mal_read_create and mal_read_add,
// and validates the result. A section becomes a site row, and later keys go to that row or to the
// common settings. A null record argument means this shared record, which mal_cfg_create and
// mal_cfg_add_value then lock. The mal_cfg_sys_find look-ups take no lock themselves, so the
// locking getters can call them.
mal_cfg_sys g_mal_cfg_sys;

namespace ziz_instcfg {

// Works in place and on the letters a to z alone; digits, underscores and non-ASCII bytes pass
// unchanged.
void upper(char* text)
{
    for (; *text != '\0'; text++)
        if (*text >= 'a' && *text <= 'z')
            *text = static_cast<char>(*text - 'a' + 'A');
}

// The field must hold MAL_CFG_HOST_MAX + 1 bytes. The bracket branch does not test the length; on
// the path from the file, mal_cfg_add_value has already refused a longer value.
void store_host(char* field, const char* value)
{
    const size_t n = strlen(value);
    // A bracketed IPv6 address is kept bare: "[::1]" has n = 5, so three bytes "::1" are copied
    // and the terminator goes to index 3. The n >= 2 test keeps n - 2 from wrapping below zero.
    if (n >= 2 && value[0] == '[' && ipv6_validate(value) != 0) {
        memcpy(field, value + 1, n - 2);
        field[n - 2] = '\0';
    } else {
        snprintf(field, MAL_CFG_HOST_MAX + 1, "%s", value);
    }
}


// The whole text as an unsigned number of automatic base; a text that
// strtoull stops inside (as "08") is no number.
bool auto_number(char* text, uint64_t* out)
{
    if (ini_is_integer(text) == 0)
        return false;
    // strtoull sets errno on overflow but does not reset it on success, so an old value left here
    // would refuse a good number.
    errno = 0;
    char* end = nullptr;
    // Base 0 takes the prefix as the base: "10" gives 10, while "010" is octal and gives 8.
    const unsigned long long v = strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0')
        return false;
    *out = v;
    return true;
}

} // namespace ziz_instcfg

namespace {

using ziz_instcfg::kKeyPlace;
using ziz_instcfg::kDuplicate;
using ziz_instcfg::kBadKey;
using ziz_instcfg::kBadValue;
using ziz_instcfg::kBadSection;
using ziz_instcfg::kFull;
// Returned by mal_cfg_sys_init when reading fails, and when validation fails and the caller gave
// no error buffer.
constexpr int32_t kReadFailed = -994;

// Rows of the shared key table that are MAL keys.
enum MalKey : int32_t {
    // These values are compared with the index that ini_get_other_ini_array_index returns, so they
    // must follow the order of that table; a row inserted there shifts every case of
    // store_site_value after it.
    kInstName = 0,
    kHost = 1,
    kPort = 2,
    kCheckInterval = 3,
    kCombinBufSize = 4,
    kSendThreshold = 5,
    kConnFailInterval = 6,
    kCompressLevel = 7,
    kInstHost = 8,
    kInstPort = 9,
    kLoginTimeout = 10,
    kUthrFlag = 11,
    kBufSize = 12,
    kVpoolSize = 13,
    kSysBufSize = 14,
    kTempPath = 15,
    kLeakCheck = 16,
    kMessageCheck = 17,
    kDwPort = 18,
    kLinkMagic = 19,
    kUseRdma = 20,
    kRdmaNTsk = 21,
    kInstDwPort = 22,
    kCheckTimeout = 23,
    kCheckIp = 24,
    kMsgEncrypt = 25,
    // Must equal the highest MAL row. mal_cfg_add_value refuses rows above it, so a new last key
    // has to raise this too.
    kLastMalKey = 25,
};

// The keys a line before the first section may set.
bool is_global_key(const char* key)
{
    // These keys write to the record and not to a site, so store_site_value can run them with a
    // null site. A key that writes through the site pointer must stay out of this list. Inside a
    // section these keys are accepted as well and still change the common setting.
    static constexpr const char* kGlobals[] = {
        "MAL_CHECK_INTERVAL", "MAL_CONN_FAIL_INTERVAL", "MAL_COMBIN_BUF_SIZE", "MAL_SEND_THRESHOLD",
        "MAL_COMPRESS_LEVEL", "MAL_LOGIN_TIMEOUT",      "MAL_BUF_SIZE",        "MAL_SYS_BUF_SIZE",
        "MAL_VPOOL_SIZE",     "MAL_UTHR_FLAG",          "MAL_TEMP_PATH",       "MAL_LEAK_CHECK",
        "MAL_USE_RDMA",       "MAL_RDMA_N_TSK",         "MAL_MESSAGE_CHECK",   "MAL_CHECK_TIMEOUT",
        "MAL_CHECK_IP",       "MAL_MSG_ENCRYPT",
    };
    for (const char* g : kGlobals)
        if (strcasecmp(g, key) == 0)
            return true;
    return false;
}

bool is_host_key(const char* key)
{
    return strcasecmp(key, "MAL_HOST") == 0 || strcasecmp(key, "MAL_INST_HOST") == 0
        || strcasecmp(key, "MAL_CHECK_IP") == 0;
}

// For these rows 0 means "no port" and is accepted even if the table's minimum is higher.
bool is_port_row(int32_t row)
{
    return row == kPort || row == kInstPort || row == kDwPort || row == kInstDwPort;
}

using ziz_instcfg::store_host;
using ziz_instcfg::upper;

// A zq.ini value taken as the default of a file key, held to the key's
// range: the writer puts the value in the file, and the reader must take
// it back (zq.ini allows buffer sizes the link file refuses).
uint32_t within_key_range(int32_t row, uint32_t value)
{
    const other_ini_info* info = ini_get_other_ini_info_by_index(static_cast<uint32_t>(row));
    if (static_cast<int64_t>(value) > info->max)
        return static_cast<uint32_t>(info->max);
    if (static_cast<int64_t>(value) < info->min)
        return static_cast<uint32_t>(info->min);
    return value;
}

// Reports on both the console and the event log, and hands the code back so that a caller can
// report and return in one statement.
int32_t refuse_value(const char* key, const char* file, int32_t code)
{
    aq_fprintf_inner(stderr, "Value of [%s] is invalid in [%s]!\n", key, file);
    elog_report_ex(ELOG_ERROR, "Value of [%s] is invalid in [%s]!", key, file);
    return code;
}

using ziz_instcfg::auto_number;

// The relaxed atomic store pairs with the relaxed loads of the getters, which read settings
// without the mutex. The cast narrows silently, so the range must have been checked before.
template <typename T>
void put(T* field, uint64_t value)
{
    __atomic_store_n(field, static_cast<T>(value), __ATOMIC_RELAXED);
}

// Expects a checked value: n is the parsed number for an integer key and 0 for a text key, and the
// site may be null only for the keys of is_global_key. It takes no lock; for the shared record
// mal_cfg_add_value already holds it.
int32_t store_site_value(mal_cfg_sys* r, mal_cfg* site, int32_t row, const char* value, uint64_t n,
                       const char* key, const char* file)
{
    switch (row) {
    case kInstName: {
        // The search covers the current site too, so repeating the same MAL_INST_NAME within one
        // section is also a duplicate.
        if (mal_cfg_sys_find_inst(r, value) != nullptr) {
            aq_fprintf_inner(stderr, "MAL_INST_NAME:[%s] is duplicated in [%s]!\n", value, file);
            elog_report_ex(ELOG_ERROR, "MAL_INST_NAME:[%s] is duplicated in [%s]!", value, file);
            return kDuplicate;
        }
        memcpy(site->inst_name, value, strlen(value) + 1);
        upper(site->inst_name);
        // Has to follow the copy, because mal_cfg_is_self compares the name stored in the site.
        if (mal_cfg_is_self(site))
            r->self = site;
        return 0;
    }
    case kHost: store_host(site->mal_host, value); return 0;
    case kInstHost: store_host(site->inst_host, value); return 0;
    case kCheckIp: store_host(r->check_ip, value); return 0;
    case kTempPath: memcpy(r->temp_path, value, strlen(value) + 1); return 0;
    case kPort: site->mal_port = static_cast<uint16_t>(n); return 0;
    case kInstPort: site->inst_port = static_cast<uint16_t>(n); return 0;
    case kDwPort: site->dw_port = static_cast<uint16_t>(n); return 0;
    case kInstDwPort: site->inst_dw_port = static_cast<uint16_t>(n); return 0;
    case kLinkMagic: site->link_magic = static_cast<uint16_t>(n); return 0;
    // An interval of 1 or 2 is raised to 3; 0 is kept as 0.
    case kCheckInterval: put(&r->check_interval, n == 1 || n == 2 ? 3 : n); return 0;
    case kConnFailInterval: put(&r->conn_fail_interval, n); return 0;
    case kCombinBufSize:
        // With RDMA on, the size is forced to 0. Otherwise 0 stays 0 and a small size is raised:
        // 100 becomes 128, while 200 is kept.
        if (r->use_rdma != 0)
            n = 0;
        else if (n > 0 && n < 128)
            n = 128;
        put(&r->combin_buf_size, n);
        return 0;
    case kSendThreshold: put(&r->send_threshold, n); return 0;
    case kCompressLevel: put(&r->compress_level, n); return 0;
    case kLoginTimeout: put(&r->login_timeout, n); return 0;
    case kBufSize: put(&r->buf_size, n); return 0;
    case kSysBufSize: put(&r->sys_buf_size, n); return 0;
    case kVpoolSize: put(&r->vpool_size, n); return 0;
    case kUthrFlag: put(&r->uthr_flag, n); return 0;
    case kLeakCheck: put(&r->leak_check, n); return 0;
    case kUseRdma:
        put(&r->use_rdma, n);
        // Together with the test under kCombinBufSize this makes the order of the two keys
        // irrelevant: RDMA switched on leaves a combine size of 0 whichever line comes first.
        // Switching it off again does not bring an earlier size back.
        if (n != 0)
            put(&r->combin_buf_size, 0);
        return 0;
    case kRdmaNTsk: put(&r->rdma_n_tsk, n); return 0;
    case kMessageCheck: put(&r->message_check, n); return 0;
    case kCheckTimeout: put(&r->check_timeout, n); return 0;
    case kMsgEncrypt: put(&r->msg_encrypt, n); return 0;
    default: return refuse_value(key, file, kBadKey);
    }
}

// Keeps the lock of the process-wide record for a scope; a caller's own
// record is not locked.
class MalHold {
public:
    // Callers pass "record == nullptr" here, or true when they work on the shared record directly.
    explicit MalHold(bool take) : taken_(take)
    {
        if (taken_)
            mal_cfg_sys_enter();
    }
    ~MalHold()
    {
        if (taken_)
            mal_cfg_sys_exit();
    }
    // A copy would leave the mutex a second time in its destructor.
    MalHold(const MalHold&) = delete;
    MalHold& operator=(const MalHold&) = delete;

private:
    bool taken_;
};

using ziz_instcfg::same;

template <typename Pred>
mal_cfg* scan(mal_cfg_sys* r, Pred pred)
{
    // Rows past n_site may hold old data and are not visited. The first match in file order wins,
    // and an empty record gives null.
    for (uint16_t i = 0; i < r->n_site; i++)
        if (pred(r->sites[i]))
            return &r->sites[i];
    return nullptr;
}

} // namespace

namespace ziz_instcfg {

// The reader's operations for file code 1 and the start-up steps.
int32_t mal_read_create(void*, void* record, const char* name, ini_other_cursor* cursor,
                        const char* path)
{
    mal_cfg* site = nullptr;
    const int32_t rc = mal_cfg_create(name, &site, static_cast<mal_cfg_sys*>(record), path);
    // On failure mal_cfg_create has set the site to null, so the cursor does not keep pointing at
    // the previous section and its keys cannot land there.
    cursor->current = site;
    return rc;
}

int32_t mal_read_add(void*, void* record, ini_other_cursor* cursor, const char* key,
                     const char* value, const char* path)
{
    return mal_cfg_add_value(static_cast<mal_cfg_sys*>(record), static_cast<mal_cfg*>(cursor->current),
                             key, value, path);
}

void mal_startup_pre_init(void) { mal_cfg_sys_pre_init(); }

int32_t mal_startup_init(void* ctx, const char* path, int32_t flag, void*)
{
    // Without an error buffer, a failed validation comes back as the general read failure and not
    // as its own code.
    return mal_cfg_sys_init(ctx, path, flag, nullptr);
}

void mal_startup_destroy(void) { mal_cfg_sys_destroy(); }

} // namespace ziz_instcfg

extern "C" {

void mal_cfg_sys_pre_init(void)
{
    // The mutex lies inside the record, so the clearing must come before its creation; clearing
    // later would wipe a live mutex.
    memset(static_cast<void*>(&g_mal_cfg_sys), 0, sizeof g_mal_cfg_sys);
    os_mutex2_create(&g_mal_cfg_sys.mutex);
    g_mal_cfg_sys.config_state = 0;
}

void mal_cfg_sys_set_def_ini(void* ctx)
{
    mal_cfg_sys& r = g_mal_cfg_sys;
    // These run before the file is read, so a key in the file replaces its default and an absent
    // key leaves it standing.
    put(&r.check_interval, 30);
    put(&r.conn_fail_interval, 10);
    put(&r.login_timeout, 15);
    put(&r.uthr_flag, ini_get_value2(ctx, INI_PARA_MAL_UTHR_FLAG));
    put(&r.combin_buf_size, 0);
    put(&r.send_threshold, 2048);
    put(&r.check_timeout, 0);
    r.check_ip[0] = '\0';
    put(&r.sys_buf_size, 0);
    // The two sizes come from zq.ini, whose limits differ from those of the link file, hence the
    // clamping to the range of the file key.
    put(&r.buf_size, within_key_range(kBufSize, ini_get_value2(ctx, INI_PARA_MAIL_BUF_SIZE)));
    put(&r.vpool_size, within_key_range(kVpoolSize, ini_get_value2(ctx, INI_PARA_MAIL_VPOOL_SIZE)));
    put(&r.compress_level, 0);
    r.temp_path[0] = '\0';
    put(&r.leak_check, ini_get_value2(ctx, INI_PARA_MAL_LEAK_CHECK));
    put(&r.message_check, 0);
    put(&r.msg_encrypt, 0);
    put(&r.use_rdma, 0);
    put(&r.rdma_n_tsk, 10);
    put(&r.print_flag, 0);
    put(&r.magic_flag, 0);
}

void mal_cfg_sys_clear(void)
{
    // Only the count and the own-site pointer are reset. The rows keep their bytes but are out of
    // reach, since look-ups stop at n_site, and the common settings keep their values.
    g_mal_cfg_sys.n_site = 0;
    g_mal_cfg_sys.self = nullptr;
}

void mal_cfg_sys_destroy(void)
{
    mal_cfg_sys_enter();
    mal_cfg_sys_clear();
    mal_cfg_sys_exit();
    // The mutex is freed only after it has been left, and no locking function may be called from
    // here until mal_cfg_sys_pre_init runs again.
    os_mutex2_free(&g_mal_cfg_sys.mutex);
}

mal_cfg_sys* mal_cfg_sys_get(void) { return &g_mal_cfg_sys; }
void mal_cfg_sys_enter(void) { os_mutex2_enter(&g_mal_cfg_sys.mutex); }
void mal_cfg_sys_exit(void) { os_mutex2_exit(&g_mal_cfg_sys.mutex); }

void mal_cfg_init(mal_cfg* site, char* name)
{
    memset(site, 0, sizeof *site);
    // Changes the caller's buffer, so the name must be writable; mal_cfg_create passes a copy for
    // this reason.
    upper(name);
    snprintf(site->name, sizeof site->name, "%s", name);
}

int32_t mal_cfg_create(const char* name, mal_cfg** place, mal_cfg_sys* record, const char* file)
{
    // Cleared before any check, so that every failing return leaves null with the caller.
    if (place != nullptr)
        *place = nullptr;
    // The length limit also protects the fixed buffer the name is copied to further down.
    if (name == nullptr || name[0] == '\0' || strlen(name) > MAL_CFG_NAME_MAX) {
        aq_fprintf_inner(stderr, "[subname] is error in %s.\n", file);
        elog_report_ex(ELOG_ERROR, "[subname] is error in %s.", file);
        return kBadSection;
    }
    MalHold hold(record == nullptr);
    mal_cfg_sys* r = record != nullptr ? record : &g_mal_cfg_sys;
    if (mal_cfg_sys_find_mal(r, name) != nullptr) {
        aq_fprintf_inner(stderr, "[%s] is duplicated in %s.\n", name, file);
        elog_report_ex(ELOG_ERROR, "[%s] is duplicated in %s.", name, file);
        return kDuplicate;
    }
    // Tested before the row is touched: sites[n_site] is one past the last row when the record is
    // full.
    if (r->n_site >= MAL_CFG_MAX_SITES) {
        aq_fprintf_inner(stderr, "[%s] is more than %d sites in %s.\n", name, MAL_CFG_MAX_SITES, file);
        elog_report_ex(ELOG_ERROR, "[%s] is more than %d sites in %s.", name, MAL_CFG_MAX_SITES, file);
        return kFull;
    }
    char copy[MAL_CFG_NAME_MAX + 1];
    memcpy(copy, name, strlen(name) + 1);
    mal_cfg* site = &r->sites[r->n_site];
    mal_cfg_init(site, copy);
    // The number equals the row index, and look-ups by number index the array directly with it.
    // The count is raised last, once the row is filled.
    site->seqno = r->n_site;
    r->n_site++;
    if (place != nullptr)
        *place = site;
    return 0;
}

int32_t mal_cfg_add_value(mal_cfg_sys* record, mal_cfg* site, const char* key, const char* value,
                          const char* file)
{
    if (key == nullptr || value == nullptr)
        return kBadValue;
    // A null site means that no section is open. Refusing the other keys here is what lets
    // store_site_value use the site pointer without a test.
    if (site == nullptr && !is_global_key(key)) {
        aq_fprintf_inner(stderr,
                         "Invalid [mal_name] or the file contains unrecognized characters in [%s]!\n",
                         file);
        elog_report_ex(ELOG_ERROR,
                       "Invalid [mal_name] or the file contains unrecognized characters in [%s]!", file);
        return kKeyPlace;
    }
    const size_t len = strlen(value);
    // Host keys have their own limit, all others share the one for names. An empty value is
    // refused, so a key cannot be used to blank a setting.
    if (len == 0 || len > (is_host_key(key) ? MAL_CFG_HOST_MAX : MAL_CFG_NAME_MAX))
        return refuse_value(key, file, kBadValue);
    MalHold hold(record == nullptr);
    mal_cfg_sys* r = record != nullptr ? record : &g_mal_cfg_sys;
    const int32_t row = ini_get_other_ini_array_index(key);
    if (row < 0)
        return refuse_value(key, file, kBadKey);
    const other_ini_info* info = ini_get_other_ini_info_by_index(static_cast<uint32_t>(row));
    uint64_t n = 0;
    // Text keys skip the parsing and keep n at 0.
    if (info->kind == OTHER_INI_KIND_INTEGER) {
        char text[MAL_CFG_NAME_MAX + 1];
        memcpy(text, value, len + 1);
        if (!auto_number(text, &n))
            return refuse_value(key, file, kBadValue);
        const bool unset_port = n == 0 && is_port_row(row);
        // The unsigned comparison comes first: a number above the signed 64-bit range would turn
        // negative in the cast of the second test, but has already been refused by the first.
        if (!unset_port && (n > static_cast<uint64_t>(info->max) || static_cast<int64_t>(n) < info->min))
            return refuse_value(key, file, kBadValue);
    }
    // The table is shared with other files, so a key can be known there and still not belong to
    // the MAL file.
    if (row > kLastMalKey)
        return refuse_value(key, file, kBadKey);
    return store_site_value(r, site, row, value, n, key, file);
}

int32_t mal_cfg_sys_init(void* ctx, const char* path, int32_t check_self, char* err_buf)
{
    mal_cfg_sys& r = g_mal_cfg_sys;
    // Starts from an empty record, so a repeated call does not add to the sites of an earlier one
    // or report them as duplicates.
    r.n_site = 0;
    r.self = nullptr;
    memset(static_cast<void*>(r.sites), 0, sizeof r.sites);
    mal_cfg_sys_set_def_ini(ctx);
    char file[MAL_CFG_PATH_MAX + 1];
    if (path != nullptr && path[0] != '\0') {
        snprintf(file, sizeof file, "%s", path);
    } else {
        // Without a path the file is sought in the configured folder, or in the working directory
        // if that folder is empty.
        const char* folder = ini_get_str_value(ctx, INI_PARA_CONFIG_PATH);
        if (folder[0] == '\0')
            snprintf(file, sizeof file, "zqmal.ini");
        else
            snprintf(file, sizeof file, "%s/zqmal.ini", folder);
    }
    // With the parameter on, reading is tried even if the file is absent. With it off, the file is
    // read only if it exists; otherwise the record keeps its defaults and no sites, and is still
    // validated.
    if (ini_get_value2(ctx, INI_PARA_MAL_INI) != 0 || os_file_is_exist(file) != 0) {
        if (ini_read_other_info_for_posix(ctx, file, 1) < 0) {
            // Drops the sites read before the failing line, so no half-read list stays visible.
            mal_cfg_sys_clear();
            return kReadFailed;
        }
    }
    const int32_t rc = mal_cfg_sys_validate(ctx, check_self, file, err_buf);
    if (rc != 0) {
        mal_cfg_sys_clear();
        aq_fprintf_inner(stderr, "Read %s error.\n", file);
        // A caller with an error buffer gets the exact validation code; others get the general
        // one.
        return err_buf != nullptr ? rc : kReadFailed;
    }
    return 0;
}

/* Look-ups. */

mal_cfg* mal_cfg_sys_find_mal(mal_cfg_sys* record, const char* name)
{
    if (name == nullptr)
        return nullptr;
    // No lock is taken here, even for the shared record; a caller that needs one holds it around
    // the call.
    mal_cfg_sys* r = record != nullptr ? record : &g_mal_cfg_sys;
    return scan(r, [&](const mal_cfg& s) { return same(s.name, name); });
}

mal_cfg* mal_cfg_sys_find_inst(mal_cfg_sys* record, const char* inst_name)
{
    if (inst_name == nullptr)
        return nullptr;
    mal_cfg_sys* r = record != nullptr ? record : &g_mal_cfg_sys;
    return scan(r, [&](const mal_cfg& s) { return same(s.inst_name, inst_name); });
}

mal_cfg* mal_cfg_sys_find_host_port(const char* host, uint16_t port)
{
    if (host == nullptr)
        return nullptr;
    return scan(&g_mal_cfg_sys,
                [&](const mal_cfg& s) { return s.mal_port == port && same(s.mal_host, host); });
}

mal_cfg* mal_cfg_sys_find_inst_host_port(const char* inst_host, uint16_t inst_port)
{
    // Sites that set neither value hold an empty host and port 0, so this pair would match the
    // first such site. An empty host with a real port is still searched.
    if (inst_host == nullptr || (inst_host[0] == '\0' && inst_port == 0))
        return nullptr;
    return scan(&g_mal_cfg_sys, [&](const mal_cfg& s) {
        return s.inst_port == inst_port && same(s.inst_host, inst_host);
    });
}

mal_cfg* mal_cfg_get_by_seqno(uint16_t seqno)
{
    MalHold hold(true);
    // The pointer leads into the static record and remains a valid address after the lock drops,
    // but the row's content may change from then on.
    return seqno < g_mal_cfg_sys.n_site ? &g_mal_cfg_sys.sites[seqno] : nullptr;
}

void mal_cfg_get_info_by_seqno(uint16_t seqno, uint16_t* mal_port, char* mal_host, char* inst_host,
                               uint16_t* link_magic)
{
    *mal_port = 0;
    // The outputs are blanked before the checks, so an unknown number gives zeros and empty texts
    // instead of leaving the caller's old content.
    mal_host[0] = '\0';
    inst_host[0] = '\0';
    *link_magic = 0;
    MalHold hold(true);
    if (seqno >= g_mal_cfg_sys.n_site)
        return;
    const mal_cfg& s = g_mal_cfg_sys.sites[seqno];
    // A site without a link port or host counts as having no information, and even its instance
    // host is left blank.
    if (s.mal_port == 0 || s.mal_host[0] == '\0')
        return;
    *mal_port = s.mal_port;
    // Copies the whole field and not just the text, so the caller's buffers must be as large as
    // the fields of mal_cfg.
    memcpy(mal_host, s.mal_host, sizeof s.mal_host);
    memcpy(inst_host, s.inst_host, sizeof s.inst_host);
    *link_magic = s.link_magic;
}

char* mal_cfg_get_inst_name_by_site(uint16_t seqno)
{
    return seqno < g_mal_cfg_sys.n_site ? g_mal_cfg_sys.sites[seqno].inst_name : nullptr;
}

mal_cfg* mal_cfg_get_by_inst_name(const char* inst_name)
{
    MalHold hold(true);
    return mal_cfg_sys_find_inst(nullptr, inst_name);
}

// The number is read under the lock: the site may move once it drops.
int32_t mal_cfg_get_seqno_by_inst_name(const char* inst_name)
{
    MalHold hold(true);
    const mal_cfg* s = mal_cfg_sys_find_inst(nullptr, inst_name);
    // The 16-bit number is widened to 32 bits, so -1 cannot be mistaken for a site.
    return s != nullptr ? s->seqno : -1;
}

mal_cfg* mal_cfg_get_by_host_name(const char* host, uint16_t port)
{
    MalHold hold(true);
    return mal_cfg_sys_find_host_port(host, port);
}

int32_t mal_cfg_get_seqno_by_mal_info(const char* host, uint16_t port)
{
    MalHold hold(true);
    const mal_cfg* s = mal_cfg_sys_find_host_port(host, port);
    return s != nullptr ? s->seqno : -1;
}

uint16_t mal_cfg_get_seqno_by_inst_info(const char* inst_host, uint16_t inst_port)
{
    if (inst_host == nullptr)
        return MAL_CFG_NO_SITE;
    MalHold hold(true);
    // Scans directly, without the exclusion of mal_cfg_sys_find_inst_host_port, so an empty host
    // with port 0 is searched here. The result is unsigned, so MAL_CFG_NO_SITE takes the place of
    // -1.
    const mal_cfg* s = scan(&g_mal_cfg_sys, [&](const mal_cfg& c) {
        return c.inst_port == inst_port && same(c.inst_host, inst_host);
    });
    return s != nullptr ? s->seqno : MAL_CFG_NO_SITE;
}

int32_t mal_cfg_is_self(const mal_cfg* site)
{
    // A process without an instance name goes by "monitor". Since the own site is marked while the
    // file is read, the instance name must be known before that.
    const char* own = ini_get_instance_name();
    if (own == nullptr || own[0] == '\0')
        own = "monitor";
    return same(site->inst_name, own) ? 1 : 0;
}

// Null until a site with the own instance name has been stored, and again after mal_cfg_sys_clear;
// the getters below test for this.
mal_cfg* mal_cfg_get_self(void) { return g_mal_cfg_sys.self; }

int32_t mal_cfg_get_self_seqno(void)
{
    const mal_cfg* s = g_mal_cfg_sys.self;
    return s != nullptr ? s->seqno : -1;
}

char* mal_cfg_get_self_inst_name(void)
{
    mal_cfg* s = g_mal_cfg_sys.self;
    return s != nullptr ? s->inst_name : nullptr;
}

uint16_t mal_cfg_inst_dw_port_get(void)
{
    const mal_cfg* s = g_mal_cfg_sys.self;
    // A result of 0 covers both a missing own site and a port that is not set.
    return s != nullptr ? s->inst_dw_port : 0;
}

uint16_t mal_cfg_get_n_site(void) { return __atomic_load_n(&g_mal_cfg_sys.n_site, __ATOMIC_RELAXED); }

int32_t mal_cfg_get_site_arr(int32_t only_reachable, int32_t include_self, uint16_t capacity,
                             uint16_t* count, uint16_t* arr)
{
    const mal_cfg_sys& r = g_mal_cfg_sys;
    // The capacity is held against all sites, before any filter: with 3 sites and the own one left
    // out, 2 numbers are written but room for 3 is demanded. On this return the count is not set.
    if (capacity < r.n_site)
        return -523;
    uint16_t n = 0;
    for (uint16_t i = 0; i < r.n_site; i++) {
        const mal_cfg& s = r.sites[i];
        if (&s == r.self && include_self == 0)
            continue;
        // Only the exact value 1 turns this filter on.
        if (only_reachable == 1 && (s.mal_host[0] == '\0' || s.mal_port == 0))
            continue;
        arr[n++] = s.seqno;
    }
    *count = n;
    return 0;
}

int32_t mal_cfg_on_one_site(uint16_t seqno1, uint16_t seqno2)
{
    const mal_cfg_sys& r = g_mal_cfg_sys;
    if (seqno1 >= r.n_site || seqno2 >= r.n_site)
        return 0;
    return same(r.sites[seqno1].mal_host, r.sites[seqno2].mal_host) ? 1 : 0;
}

int32_t mal_cfg_cmp(const mal_cfg* a, const mal_cfg* b)
{
    // Returns 1 for equal, unlike strcmp. The sequence number counts too, so the same site at
    // another position in the file is different.
    return same(a->name, b->name) && same(a->mal_host, b->mal_host) && a->mal_port == b->mal_port
                   && same(a->inst_name, b->inst_name) && same(a->inst_host, b->inst_host)
                   && a->inst_port == b->inst_port && a->inst_dw_port == b->inst_dw_port
                   && a->dw_port == b->dw_port && a->link_magic == b->link_magic
                   && a->seqno == b->seqno
               ? 1
               : 0;
}

// Gives the index within the array and not a site number; an empty array gives MAL_CFG_NO_SITE.
uint16_t mal_cfg_find_pos_by_site(uint16_t n, const uint16_t* arr, uint16_t seqno)
{
    for (uint16_t i = 0; i < n; i++)
        if (arr[i] == seqno)
            return i;
    return MAL_CFG_NO_SITE;
}

/* Global settings. */

#define MAL_GET(fn, type, field) \
    type fn(void) { return __atomic_load_n(&g_mal_cfg_sys.field, __ATOMIC_RELAXED); }
// Setters store the value as given. The range checks and adjustments made for file keys do not
// apply to them.
#define MAL_SET(fn, type, field) \
    void fn(type value) { __atomic_store_n(&g_mal_cfg_sys.field, value, __ATOMIC_RELAXED); }

// A relaxed load gives one whole value without the mutex, but no order between settings: two
// getters called in a row may straddle a change.
MAL_GET(mal_cfg_get_check_interval, uint32_t, check_interval)
MAL_GET(mal_cfg_get_conn_fail_interval, uint32_t, conn_fail_interval)
MAL_GET(mal_cfg_get_login_timeout, uint32_t, login_timeout)
MAL_GET(mal_cfg_get_uthr_flag, uint32_t, uthr_flag)
MAL_GET(mal_cfg_get_combin_buf_size, uint32_t, combin_buf_size)
MAL_GET(mal_cfg_get_send_threshold, uint32_t, send_threshold)
MAL_GET(mal_cfg_get_check_timeout, uint32_t, check_timeout)
MAL_GET(mal_cfg_get_sys_buf_size, uint32_t, sys_buf_size)
MAL_GET(mal_cfg_get_buf_size, uint32_t, buf_size)
MAL_GET(mal_cfg_get_vpool_size, uint32_t, vpool_size)
MAL_GET(mal_cfg_get_compress_level, uint8_t, compress_level)
MAL_GET(mal_cfg_get_leak_check, uint32_t, leak_check)
MAL_SET(mal_cfg_set_leak_check, uint32_t, leak_check)
MAL_GET(mal_cfg_get_message_check, uint8_t, message_check)
MAL_GET(mal_cfg_get_mal_msg_encrypt, uint32_t, msg_encrypt)
MAL_GET(mal_cfg_use_rdma, uint32_t, use_rdma)
MAL_SET(mal_cfg_set_rdma_flag, uint32_t, use_rdma)
MAL_GET(mal_cfg_rdma_n_tsk, uint32_t, rdma_n_tsk)
MAL_SET(mal_cfg_set_rdma_n_tsk, uint32_t, rdma_n_tsk)
MAL_GET(mal_cfg_get_print_flag, uint32_t, print_flag)
MAL_SET(mal_cfg_set_print_flag, uint32_t, print_flag)
MAL_GET(mal_cfg_sys_get_magic_flag, uint32_t, magic_flag)

#undef MAL_GET
#undef MAL_SET

void mal_cfg_get_check_ip(char* out) { memcpy(out, g_mal_cfg_sys.check_ip, sizeof g_mal_cfg_sys.check_ip); }
// Returns the record's own buffer and not a copy; it is an empty text while no path is set.
char* mal_cfg_get_tmp_path(void) { return g_mal_cfg_sys.temp_path; }

} // extern "C"
