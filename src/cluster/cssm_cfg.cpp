/* zqcssm.ini into the caller's record: each key line by its row (range and
   refusal text), the service addresses by the monitor files' address rule,
   and the checks of the whole: 1 to 16 addresses, no two alike. */
#include "cluster/cssm_cfg.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/console.h"
#include "base/path.h"
#include "cluster/cfg_text.h"
#include "cluster/mon_cfg.h"
#include "os/file_copy.h"
#include "paramfiles/ini_files.h"
#include "paramfiles/other_ini_read.h"

namespace {

using ziz_cluster::kBadKey;
using ziz_cluster::kBadValue;
using ziz_cluster::kNoPath;

// The three forms a range can take. With 5~3600, kZeroOneOrRange accepts 0, 1 and 5 but refuses 2
// to 4; with 256~4096, kZeroOrRange accepts 0 and 256 but refuses 255.
enum class CssmRule { kRange, kZeroOneOrRange, kZeroOrRange };

// One integer key: the accepted values, the line printed on refusal and the member that receives
// the value. The member pointer lets a single loop store every such key.
struct CssmRow {
    const char* name;
    CssmRule rule;
    int32_t lo, hi;
    const char* msg;
    int32_t cssm_cfg_sys::*field;
};

// A new integer key needs a row here and must also be known to ini_get_other_ini_array_index,
// because cssm_cfg_sys_add_value refuses unknown names before it looks at this table.
const CssmRow kCssmRows[] = {
    {"CSSM_LOG_INTERVAL", CssmRule::kZeroOneOrRange, 5, 3600,
     "CSSM_LOG_INTERVAL value is invalid(must be 0 or 1 or 5~3600)!\n", &cssm_cfg_sys::log_interval},
    {"CSSM_LOG_FILE_SIZE", CssmRule::kRange, 16, 2048, "CSSM_LOG_FILE_SIZE value is invalid(must between 16~2048)!\n",
     &cssm_cfg_sys::log_file_size},
    {"CSSM_LOG_SPACE_LIMIT", CssmRule::kZeroOrRange, 256, 4096,
     "CSSM_LOG_SPACE_LIMIT value is invalid(must be 0 or 256~4096)!\n", &cssm_cfg_sys::log_space_limit},
    {"CSSM_MESSAGE_CHECK", CssmRule::kRange, 0, 1, "CSSM_MESSAGE_CHECK value is invalid(must be 0 or 1)!\n",
     &cssm_cfg_sys::message_check},
};

bool cssm_in(const CssmRow& r, int64_t v)
{
    switch (r.rule) {
    case CssmRule::kRange: return v >= r.lo && v <= r.hi;
    case CssmRule::kZeroOneOrRange: return v == 0 || v == 1 || (v >= r.lo && v <= r.hi);
    case CssmRule::kZeroOrRange: return v == 0 || (v >= r.lo && v <= r.hi);
    }
    return false;
}

/* A signed decimal of the integer form; out of range reads as -1. */
int64_t cssm_decimal(const char* text, int64_t max)
{
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number. With INT64_MAX as max the comparison can never trigger, and
    // errno alone catches 9223372036854775808. With INT32_MAX the comparison stops 2147483648.
    errno = 0;
    const long long v = strtoll(text, nullptr, 10);
    return errno != 0 || v > max ? -1 : v;
}

}  // namespace

namespace ziz_cluster {

// Adapter to the reader's callback form: record is the cssm_cfg_sys being filled, and the
// remaining arguments are not needed.
int32_t cssm_read_add(void*, void* record, ini_other_cursor*, const char* key, const char* value, const char*)
{
    return cssm_cfg_sys_add_value(static_cast<cssm_cfg_sys*>(record), key, value);
}

}  // namespace ziz_cluster

extern "C" {

int32_t cssm_cfg_split_ip_port(const char* text, char* host, uint16_t* port)
{
    return dwmon_cfg_split_ip_port(text, host, port);
}

int32_t cssm_cfg_sys_add_value(cssm_cfg_sys* sys, const char* key, const char* value)
{
    // A value of 128 characters is accepted and one of 129 refused, before any key is looked at.
    if (sys == nullptr || key == nullptr || value == nullptr || strlen(value) > 128)
        return kBadValue;
    if (ini_get_other_ini_array_index(key) < 0) {
        aq_fprintf_inner(stderr, "Invalid para_name:[%s] or the file contains unrecognized characters!\n", key);
        return kBadKey;
    }
    // Keys match without regard to case. A repeated single-valued key overwrites the earlier
    // value, whereas each CSSM_CSS_IP line adds an address.
    if (strcasecmp(key, "CSSM_OGUID") == 0) {
        if (!ziz_cluster::cfg_is_integer(value))
            return kBadValue;
        const int64_t v = cssm_decimal(value, INT64_MAX);
        if (v < 0) {
            aq_fprintf_inner(stderr, "Invalid CSSM_OGUID value!\n");
            return kBadValue;
        }
        sys->oguid = v;
        return 0;
    }
    if (strcasecmp(key, "CSSM_CSS_IP") == 0) {
        if (sys->n_ip >= CSSM_IP_MAX)
            return kBadValue;
        uint16_t port = 0;
        // The host is written straight into the next free slot, but n_ip advances only after the
        // split succeeds. A refused address is therefore not counted, and the next one reuses its
        // slot.
        if (cssm_cfg_split_ip_port(value, sys->hosts[sys->n_ip], &port) < 0)
            return kBadValue;
        sys->ports[sys->n_ip++] = port;
        return 0;
    }
    if (strcasecmp(key, "CSSM_LOG_PATH") == 0) {
        if (value[0] == '\0' || is_valid_pathname(value, 0) == 0) {
            aq_fprintf_inner(stderr, "CSSM_LOG_PATH is invalid!\n");
            return kBadValue;
        }
        snprintf(sys->log_path, sizeof sys->log_path, "%s", value);
        cut_path_end_dir(sys->log_path);
        return 0;
    }
    for (const CssmRow& r : kCssmRows) {
        if (strcasecmp(key, r.name) != 0)
            continue;
        if (!ziz_cluster::cfg_is_integer(value))
            return kBadValue;
        const int64_t v = cssm_decimal(value, INT32_MAX);
        if (v < 0 || !cssm_in(r, v)) {
            aq_fprintf_inner(stderr, "%s", r.msg);
            return kBadValue;
        }
        sys->*r.field = static_cast<int32_t>(v);
        return 0;
    }
    // Reached by a name that the shared key table knows but this file does not use; it is refused
    // without a message.
    return kBadKey;
}

// Needs the complete record, as neither a missing address nor a duplicate can be judged line by
// line.
int32_t cssm_cfg_sys_validate(cssm_cfg_sys* sys)
{
    if (sys->n_ip < 1 || sys->n_ip > CSSM_IP_MAX) {
        aq_fprintf_inner(stdout, "the number of CSSM_IP must between 1 and 16 in zqcssm.ini!\n");
        return kBadValue;
    }
    // Compares each pair once. Two entries clash only if port and host both match, so one host may
    // appear with several ports, while names differing only in case count as the same host.
    for (uint32_t i = 0; i < sys->n_ip; i++)
        for (uint32_t j = i + 1; j < sys->n_ip; j++)
            if (sys->ports[i] == sys->ports[j] && strcasecmp(sys->hosts[i], sys->hosts[j]) == 0) {
                aq_fprintf_inner(stderr, "Has same CSSM_IP value zqcssm.ini!\n");
                return kBadValue;
            }
    return 0;
}

int32_t cssm_cfg_sys_init(void* ctx, cssm_cfg_sys* sys, const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return kNoPath;
    // Clearing comes first, then the defaults, then the file, so a key missing from the file keeps
    // its default: interval 1, file size 64 and 0 for the rest. An empty path returns before this
    // and leaves the record untouched.
    memset(sys, 0, sizeof *sys);
    sys->log_interval = 1;
    sys->log_file_size = 64;
    // On failure the record keeps whatever lines were accepted before the bad one, so the caller
    // must not use it after a negative return.
    const int32_t rc = ini_read_other_info_for_posix_low(ctx, path, CSSM_FILE_CODE, sys);
    if (rc < 0)
        return rc;
    const int32_t checked = cssm_cfg_sys_validate(sys);
    return checked < 0 ? checked : 0;
}

}  // extern "C"
