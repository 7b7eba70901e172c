/* What a watcher group learns from the watched instance's own files: its
   zq.ini (and through it zqmal.ini and zqarch.ini) is read into the
   process-wide records for the duration of one call, the group keeps
   copies, and the records are emptied again on every path. Also the
   completed start-up commands and the monitor section printed for it. */
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/console.h"
#include "base/event_log.h"
#include "base/ini_para_no.h"
#include "os/file_dir.h"
#include "os/pipe_proc.h"
#include "cluster/dw2_cfg.h"
#include "cluster/cfg_text.h"
#include "instcfg/arch_cfg.h"
#include "instcfg/mal_cfg.h"
#include "instcfg/mpp_cfg.h"
#include "paramfiles/ini_read.h"
#include "params/ini_info.h"
#include "zizorevu/zq_host.h"

namespace {

using ziz_cluster::kBadIni;
using ziz_cluster::kBadValue;

// The array reference fixes N at the field's own size, so a longer value is cut to N - 1
// characters and the result is terminated either way. A null value is stored as the empty string.
template <size_t N>
void dw2i_copy(char (&field)[N], const char* value)
{
    snprintf(field, N, "%s", value != nullptr ? value : "");
}

/* 1 when the command starts the named program itself: the upper-case
   copy has no "SERVICE" and the program's name is followed by the end or
   a blank. */
bool dw2i_starts_program(const char* command, const char* program)
{
    // Just the first 256 characters of the command take part in the test. Both searches run on
    // this upper-case copy, so the program name has to be passed in upper case, as both callers
    // do.
    char upper[257];
    dw2i_copy(upper, command);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    for (char* p = upper; *p != '\0'; p++)
        *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    if (strstr(upper, "SERVICE") != nullptr)
        return false;
    const char* at = strstr(upper, program);
    if (at == nullptr)
        return false;
    // The match guarantees that this index is at most the terminator of upper. For ZQSERVER,
    // "/opt/bin/zqserver" gives '\0' and passes, while "zqserverd" gives 'D' and is refused.
    const char after = at[strlen(program)];
    return after == '\0' || after == ' ';
}

// A command that starts the program itself gets the ini path as one more argument:
// "/opt/bin/zqserver" with "/data/zq.ini" becomes "/opt/bin/zqserver /data/zq.ini", and the flag
// is 1. A service command is copied unchanged with flag 0. The result is cut to out_size,
// terminator included.
void dw2i_complete(const char* configured, const char* program, const char* ini, char* out, size_t out_size,
                   uint16_t* flag)
{
    if (dw2i_starts_program(configured, program)) {
        *flag = 1;
        snprintf(out, out_size, "%s %s", configured, ini);
    } else {
        *flag = 0;
        snprintf(out, out_size, "%s", configured);
    }
}

// Walks the whole list and adds the 0 or 1 of the comparison, so an empty list gives 0. The list
// is read without taking a lock here; callers hold the record through Dw2Borrowed.
uint32_t dw2i_count(const arch_cfg_sys* record, uint16_t type)
{
    uint32_t n = 0;
    for (const arch_cfg* a = record->first; a != nullptr; a = a->next)
        n += a->type == type;
    return n;
}

/* Empties every record the reading filled: the MAL and archive records
   and the live zq.ini values, which belong to the watched instance, not
   to the watcher. */
void dw2i_forget()
{
    // The zeroing has to come last: values still needed by ini_destroy would be gone otherwise,
    // and whatever it leaves in global_ini_info is cleared too.
    ini_destroy();
    memset(static_cast<void*>(&global_ini_info), 0, sizeof global_ini_info);
}

/* The steps every reading of the watched instance shares: zq.ini (with
   the files it names) under the MPP lock, and the MAL and archive settings
   a non-LOCAL watcher needs. On failure nothing stays read. */
int32_t dw2i_read_instance(void* ctx, const dw2_group_cfg* group)
{
    // Tested before any lock or record is set up, so this return has nothing to undo.
    if (group->inst_ini[0] == '\0') {
        aq_fprintf_inner(stderr, "INST_INI has not configured in zqwatcher.ini!\n");
        return kBadIni;
    }
    // On success this lock is still there when the function returns, and the caller must free it
    // once it has read what it needs. The failure paths below free it themselves.
    mpp_cfg_sys_mutex_create();
    // The MAL and archive records start fresh with their locks, so that
    // emptying them is safe whichever step of the reading fails.
    mal_cfg_sys_pre_init();
    arch_cfg_sys_init_env();
    const int32_t rc = ini_read_info(ctx, group->inst_ini, 0);
    if (rc < 0) {
        mpp_cfg_sys_mutex_free();
        dw2i_forget();
        aq_fprintf_inner(stderr, "Read zq.ini(%s) failed, code = %d!\n", group->inst_ini, rc);
        return kBadIni;
    }
    // Refused when both settings are 0. With just one of them set the reading passes, and an empty
    // MAL record is then caught by the n_site test in dw2i_type_checks.
    if (!dw2_type_is_local(group->type) && ini_get_value2(nullptr, INI_PARA_ARCH_INI) == 0 &&
        ini_get_value2(nullptr, INI_PARA_MAL_INI) == 0) {
        mpp_cfg_sys_mutex_free();
        dw2i_forget();
        aq_fprintf_inner(stderr, "zq.ini has not configured arch_ini or mal_ini!\n");
        return kBadIni;
    }
    // The caller now owns what was read and has to empty it, which both callers do by constructing
    // a Dw2Borrowed.
    return 0;
}

/* Step 9's checks of a non-LOCAL group, and the LOCAL one's refusal of
   standby destinations. */
int32_t dw2i_type_checks(const dw2_group_cfg* group, const mal_cfg_sys* mal, const arch_cfg_sys* arch)
{
    // Runs while the records are still filled: it reads the live MPP_INI value as well as the two
    // records passed in, so it must be called before the Dw2Borrowed object goes out of scope.
    if (!dw2_type_is_local(group->type)) {
        if (mal->n_site == 0) {
            aq_fprintf_inner(stderr, "zqmal.ini not configured or MAL_INI in zq.ini not configured\n");
            return kBadValue;
        }
        if (ini_get_value2(nullptr, INI_PARA_MPP_INI) == 1 && dw2i_count(arch, ARCH_TYPE_REALTIME) == 0) {
            aq_fprintf_inner(stderr,
                             "MPP_INI value is 1 in zq.ini, but not configured REALTIME archive in zqarch.ini\n");
            return kBadValue;
        }
        return 0;
    }
    // A LOCAL group may have an empty MAL record, but a single REALTIME or TIMELY entry is enough
    // to refuse it.
    if (dw2i_count(arch, ARCH_TYPE_REALTIME) + dw2i_count(arch, ARCH_TYPE_TIMELY) > 0) {
        aq_fprintf_inner(stderr, "Local zqwatcher's DW_TYPE is LOCAL in zqwatcher.ini, cannot configured REALTIME "
                                 "or TIMELY archive in zqarch.ini, you need modify one of them!\n");
        return kBadValue;
    }
    return 0;
}

/* Holds the archive record's lock and empties every borrowed record when
   the call ends, whichever way. */
class Dw2Borrowed {
public:
    // Construct it only after dw2i_read_instance has succeeded, since a failed reading has already
    // emptied the records.
    Dw2Borrowed() : arch_(arch_cfg_sys_get()) {}
    ~Dw2Borrowed()
    {
        // The archive record is given back first, while it is still filled; dw2i_forget empties it
        // afterwards.
        arch_cfg_sys_release();
        dw2i_forget();
    }
    // A copy would release the record and empty everything a second time in its own destructor.
    Dw2Borrowed(const Dw2Borrowed&) = delete;
    Dw2Borrowed& operator=(const Dw2Borrowed&) = delete;
    // The pointer is good only while this object lives, so anything needed longer has to be copied
    // out.
    arch_cfg_sys* arch() const { return arch_; }

private:
    arch_cfg_sys* arch_;
};

// Appends one "host:port" to out, with "/" in front when out already holds something: "h1:7001"
// grows to "h1:7001/h2:7002". On failure out stays as it was.
int32_t dw2i_address(dw2_group_cfg* group, const char* inst_name, std::string* out)
{
    // Must hold 65 bytes, the limit dw2_cfg_get_ip_port writes with.
    char host[65];
    int32_t port = 0;
    const int32_t rc = dw2_cfg_get_ip_port(group, inst_name, host, &port);
    if (rc < 0)
        return rc;
    char one[96];
    snprintf(one, sizeof one, "%s:%d", host, port);
    if (!out->empty())
        *out += "/";
    *out += one;
    return 0;
}

}  // namespace

extern "C" {

// Returns 0 in either case; a missing command with automatic restart on is reported but is not an
// error, and startup_cmd and svr_cmd_flag then keep their former values. With restart off, an
// empty command goes through dw2i_complete and gives an empty startup_cmd with flag 0.
int32_t dw2_cfg_cmd_str_validate(dw2_group_cfg* group)
{
    if (group->inst_auto_restart == 1 && group->inst_startup_cmd[0] == '\0') {
        aq_fprintf_inner(stderr,
                         "Group(%s) INST_AUTO_RESTART value is 1, but INST_STARTUP_CMD not configured in zqwatcher "
                         "ini file!\n",
                         group->name);
        return 0;
    }
    dw2i_complete(group->inst_startup_cmd, "ZQSERVER", group->inst_ini, group->startup_cmd,
                  sizeof group->startup_cmd, &group->svr_cmd_flag);
    return 0;
}

// This command is optional: when it is empty, zcs_startup_cmd and zcs_cmd_flag are not touched.
int32_t dw2_cfg_zcs_cmd_str_validate(dw2_group_cfg* group)
{
    if (group->zcs_startup_cmd_cfg[0] == '\0')
        return 0;
    dw2i_complete(group->zcs_startup_cmd_cfg, "ZQZCS", group->zcs_ini, group->zcs_startup_cmd,
                  sizeof group->zcs_startup_cmd, &group->zcs_cmd_flag);
    return 0;
}

// Fills the group in stages, copying everything out because the records are emptied on return.
// Fields stored before a later check fails stay in the group, so after a negative result the group
// must not be taken as complete.
int32_t dw2_cfg_set_info_by_ini(void* ctx, dw2_group_cfg* group)
{
    int32_t rc = dw2i_read_instance(ctx, group);
    if (rc < 0)
        return rc;
    group->inst_dw_port = static_cast<int32_t>(ini_get_value2(nullptr, INI_PARA_DW_PORT));
    group->inst_port_num = static_cast<int32_t>(ini_get_value2(nullptr, INI_PARA_PORT_NUM));
    dw2i_copy(group->inst_name, ini_get_str_value(nullptr, INI_PARA_INSTANCE_NAME));
    dw2i_copy(group->system_path, ini_get_str_value(nullptr, INI_PARA_SYSTEM_PATH));
    dw2i_copy(group->system_path_copy, group->system_path);
    // Read while the MPP lock still exists and kept in a local, because dw2_set_tcp_conn_info
    // takes the value as a parameter.
    const uint32_t mpp = ini_get_value2(nullptr, INI_PARA_MPP_INI);
    mpp_cfg_sys_mutex_free();
    // Switching the check off here also keeps service_ip empty further down.
    if (dw2_type_is_local(group->type))
        group->inst_service_ip_check = 0;

    const mal_cfg_sys* mal = mal_cfg_sys_get();
    // From this line on, each return releases the archive record and empties what was read, so no
    // error path needs its own cleanup.
    Dw2Borrowed borrowed;
    const mal_cfg* self = mal_cfg_get_self();
    // Cleared first, so that an address from an earlier call does not remain when the check is off
    // or no own MAL entry exists.
    group->service_ip[0] = '\0';
    if (group->inst_service_ip_check == 1 && self != nullptr)
        dw2i_copy(group->service_ip, self->inst_host);
    if (dw2i_count(borrowed.arch(), ARCH_TYPE_REMOTE) > 0 && group->zcr_ini[0] == '\0') {
        aq_fprintf_inner(stderr, "Local instance is ZSC cluster, need configure ZCR_INI in zqwatcher.ini!\n");
        return kBadIni;
    }
    // A non-LOCAL group that passes has at least one MAL site, so the block below can be skipped
    // only for a LOCAL group.
    rc = dw2i_type_checks(group, mal, borrowed.arch());
    if (rc < 0)
        return rc;
    if (mal->n_site > 0) {
        const mal_cfg* own = mal_cfg_get_by_inst_name(group->inst_name);
        if (own == nullptr) {
            aq_fprintf_inner(stderr, "zqmal.ini not configured self instance(%s)\n", group->inst_name);
            return kBadValue;
        }
        if (own->dw_port == 0) {
            aq_fprintf_inner(stderr, "instance(%s) in zqmal.ini not configured MAL_DW_PORT\n", group->inst_name);
            return kBadValue;
        }
        group->self_mal_dw_port = own->dw_port;
        dw2i_copy(group->self_mal_host, own->mal_host);
    }
    // From here the watcher logs as itself, under the instance it watches.
    elog_dll_hook_init(os_dir_create_without_log, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, os_prcs_get_real_path, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr);
    // The temporary string lives until the end of this statement, so its c_str() is valid
    // throughout the call.
    elog_dll_var_init(1, 0, "zqwatcher", (std::string("zqwatcher_") + group->inst_name).c_str(),
                      static_cast<int32_t>(getpid()), 0);
    if (dw2_type_is_local(group->type)) {
        group->remote_cnt = 0;
        elog_report_ex(ELOG_INFO, "Zqwatcher(%s) is in LOCAL watch type, not need to connect remote zqwatchers.",
                       group->inst_name);
        return 0;
    }
    // May also change group->type, adding the archive type found and, for REALTIME, the MPP
    // setting.
    rc = dw2_set_tcp_conn_info(borrowed.arch(), group, mpp);
    if (rc < 0)
        return rc;
    if (group->remote_cnt == 0)
        elog_report_ex(ELOG_INFO, "Zqwatcher(%s) do not need to connect remote zqwatchers.", group->inst_name);
    return 0;
}

// REALTIME takes precedence: when both kinds are configured, only the REALTIME entries are copied.
// The MAL record must still be filled, since each destination is looked up in it by name.
int32_t dw2_set_tcp_conn_info(arch_cfg_sys* record, dw2_group_cfg* group, uint32_t mpp)
{
    uint16_t wanted;
    if (dw2i_count(record, ARCH_TYPE_REALTIME) > 0) {
        group->type = dw2_cfg_set_arch_type(group->type, ARCH_TYPE_REALTIME);
        group->type = dw2_type_set_mpp(group->type, mpp != 0);
        wanted = ARCH_TYPE_REALTIME;
    } else if (dw2i_count(record, ARCH_TYPE_TIMELY) > 0) {
        group->type = dw2_cfg_set_arch_type(group->type, ARCH_TYPE_TIMELY);
        wanted = ARCH_TYPE_TIMELY;
    } else {
        aq_fprintf_inner(stderr,
                         "Zqwatcher is GLOBAL type, but has not configured REALTIME or TIMELY archive in zqarch.ini\n");
        return kBadValue;
    }
    // The sequence number decides which sites to connect to, and the entry supplies link_magic for
    // choosing the host, so both lookups must succeed.
    const int32_t own_seqno = mal_cfg_get_seqno_by_inst_name(group->inst_name);
    const mal_cfg* own = mal_cfg_get_by_inst_name(group->inst_name);
    if (own_seqno < 0 || own == nullptr) {
        aq_fprintf_inner(stderr, "Self instance(%s) not configured in zqmal.ini\n", group->inst_name);
        return kBadValue;
    }
    uint16_t archs = 0;
    uint16_t remotes = 0;
    for (const arch_cfg* a = record->first; a != nullptr && archs < DW2_ARCH_MAX; a = a->next) {
        if (a->type != wanted)
            continue;
        // Zeroed before filling, so destination slots beyond those configured hold no values from
        // an earlier reading.
        arch_cfg* to = &group->archs[archs++];
        memset(to, 0, sizeof *to);
        dw2i_copy(to->name, a->name);
        to->type = a->type;
        to->inst_cnt = a->inst_cnt;
        for (uint32_t i = 0; i < a->inst_cnt && i < ARCH_CFG_INST_MAX; i++) {
            dw2i_copy(to->inst_names[i], a->inst_names[i]);
            const mal_cfg* site = mal_cfg_get_by_inst_name(a->inst_names[i]);
            if (site == nullptr) {
                aq_fprintf_inner(stderr, "Archive dest(%s) not configured in zqmal.ini\n", a->inst_names[i]);
                return kBadValue;
            }
            dw2i_copy(to->runtime.mal_host[i], site->mal_host);
            dw2i_copy(to->runtime.mal_inst_host[i], site->inst_host);
            to->runtime.mal_dw_port[i] = site->dw_port;
            // Only sites with a higher sequence number are listed, so that one side of each pair
            // opens the connection. With numbers 0, 1 and 2, the watcher of 0 lists 1 and 2, that
            // of 1 lists 2, and that of 2 lists none.
            if (site->seqno > own_seqno && remotes < DW2_REMOTE_MAX) {
                // A site with the same link_magic as this instance is reached by its MAL host, a
                // site with another one by its instance host.
                dw2i_copy(group->remote_hosts[remotes],
                          site->link_magic == own->link_magic ? site->mal_host : site->inst_host);
                group->remote_ports[remotes] = site->dw_port;
                remotes++;
            }
        }
    }
    // The counts are stored only after every copied destination has been found, so an error return
    // leaves the previous counts.
    group->arch_cnt = archs;
    group->remote_cnt = remotes;
    return 0;
}

// The host buffer must have room for 65 bytes. Neither output is written on failure. A port of 0
// is an error for a non-LOCAL group, but a LOCAL one gets it back as a valid result.
int32_t dw2_cfg_get_ip_port(dw2_group_cfg* group, const char* inst_name, char* host, int32_t* port)
{
    const mal_cfg* site = mal_cfg_get_by_inst_name(inst_name);
    if (site == nullptr) {
        aq_fprintf_inner(stderr, "zqmal.ini not configure instance(%s)\n", inst_name);
        return kBadValue;
    }
    if (site->dw_port == 0 && !dw2_type_is_local(group->type)) {
        aq_fprintf_inner(stderr, "instance(%s) in zqmal.ini not configure MAL_DW_PORT\n", inst_name);
        return kBadValue;
    }
    snprintf(host, 65, "%.64s", site->mal_host);
    *port = site->dw_port;
    return 0;
}

int32_t dw2_cfg_group_show_mon_conf(void* ctx, dw2_group_cfg* group)
{
    if (dw2_type_is_local(group->type))
        aq_fprintf_inner(stdout, "Group(%s) zqwatcher type is local, zqmonitor's configuration info may be not full\n",
                         group->name);
    // Printed before the instance is read, so a failed reading still leaves these two lines in the
    // output.
    aq_fprintf_inner(stdout, "[%s]\n", group->name);
    aq_fprintf_inner(stdout, "MON_INST_OGUID          = %d\n", group->inst_oguid);
    int32_t rc = dw2i_read_instance(ctx, group);
    if (rc < 0)
        return rc;
    mpp_cfg_sys_mutex_free();
    char self_name[130];
    dw2i_copy(self_name, ini_get_str_value(nullptr, INI_PARA_INSTANCE_NAME));
    const mal_cfg_sys* mal = mal_cfg_sys_get();
    Dw2Borrowed borrowed;
    // A LOCAL group skips the checks, so archive settings that dw2_cfg_set_info_by_ini would
    // refuse do not stop the printing.
    if (!dw2_type_is_local(group->type)) {
        rc = dw2i_type_checks(group, mal, borrowed.arch());
        if (rc < 0)
            return rc;
    }
    if (mal->n_site > 0) {
        std::string line;
        // The first line joins this instance's address with the first destination of each REMOTE
        // archive, for example "h1:7001/h2:7002". The rc test in the loop stops at the first
        // address that cannot be found.
        rc = dw2i_address(group, self_name, &line);
        for (const arch_cfg* a = borrowed.arch()->first; rc == 0 && a != nullptr; a = a->next)
            if (a->type == ARCH_TYPE_REMOTE)
                rc = dw2i_address(group, a->inst_names[0], &line);
        if (rc < 0)
            return rc;
        aq_fprintf_inner(stdout, "MON_DW_IP               = %s\n", line.c_str());
        for (const arch_cfg* a = borrowed.arch()->first; a != nullptr; a = a->next) {
            // LOCAL and SUBSCRIBE archives give no line, and REMOTE ones are already part of the
            // first. Each remaining archive gets one line with its destinations joined by "/".
            if (a->type == ARCH_TYPE_LOCAL || a->type == ARCH_TYPE_SUBSCRIBE || a->type == ARCH_TYPE_REMOTE)
                continue;
            // Without this, dw2i_address would append to the addresses of the line before.
            line.clear();
            for (uint32_t i = 0; i < a->inst_cnt && i < ARCH_CFG_INST_MAX; i++) {
                rc = dw2i_address(group, a->inst_names[i], &line);
                if (rc < 0)
                    return rc;
            }
            aq_fprintf_inner(stdout, "MON_DW_IP               = %s\n", line.c_str());
        }
    }
    aq_fprintf_inner(stdout, "\n");
    return 0;
}

int32_t dw2_cfg_sys_show_mon_conf(void* ctx)
{
    // Held over the whole walk, so the group list stays put for other holders of this lock. Groups
    // go strictly one after another because each reading uses the same process-wide records.
    os_mutex2_enter(&ziz_cluster::g_dw2_lock);
    for (dw2_group_cfg* g = dw2_cfg_sys.first; g != nullptr; g = g->next)
        dw2_cfg_group_show_mon_conf(ctx, g);
    os_mutex2_exit(&ziz_cluster::g_dw2_lock);
    return 0;
}

}  // extern "C"
