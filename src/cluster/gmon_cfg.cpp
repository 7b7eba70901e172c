/* The group monitor's zqgrpmon.ini as a whole: the checks of groups,
   monitor instances and the ports of one host, the effective start-up
   command of each group, a group added or removed while the group monitor
   runs, and the file's text written back. The record's lock covers each of
   these as one step. */
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/console.h"
#include "cluster/cfg_text.h"
#include "cluster/mon_cfg.h"
#include "cluster/mon_cfg_low.h"
#include "os/os_memory.h"
#include "paramfiles/other_ini_read.h"
#include "params/ini_line.h"

namespace {

using ziz_cluster::g_gmon_lock;
using ziz_cluster::kBadValue;
using ziz_cluster::kNoPath;
using ziz_cluster::kNoRoom;

// Given for null or empty text, before any pair is looked for.
constexpr int32_t kBadPair = -1;
// Given when a pair has no '=' or its key is empty or longer than 128 characters.
constexpr int32_t kBadName = -840;

// Holds the record's lock for a scope, so that an early return releases it too. The functions
// below that take it do their work through helpers rather than by calling one another, and so do
// not enter the lock twice.
struct GmonLock {
    GmonLock() { os_mutex2_enter(&g_gmon_lock); }
    ~GmonLock() { os_mutex2_exit(&g_gmon_lock); }
    GmonLock(const GmonLock&) = delete;
    GmonLock& operator=(const GmonLock&) = delete;
};

/* A check's text into the caller's buffer (or nowhere without one). */
int32_t gmon_say(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Returns kBadValue whether or not there is a buffer, so a check can write its text and fail in
// one return statement. A buffer must have room for GMON_MSG_SIZE bytes; longer text is cut to
// fit.
int32_t gmon_say(char* buffer, const char* format, ...)
{
    if (buffer != nullptr) {
        va_list args;
        va_start(args, format);
        vsnprintf(buffer, GMON_MSG_SIZE, format, args);
        va_end(args);
    }
    return kBadValue;
}

// Zeroes the record without freeing anything, so its lists must be freed beforehand. The non-zero
// values here matter to gmon_text as well: it leaves out an interval or file size that equals
// them, so a default changed here must be changed there too.
void gmon_defaults(gmon_cfg_sys* s)
{
    memset(s, 0, sizeof *s);
    s->dw_confirm = 1;
    s->gmon_restart_interval = 60;
    s->log_interval = 1;
    s->log_file_size = 64;
}

// Checks one group by itself and then against the listed groups. The group may be in the list
// already (whole file) or not yet (online addition); the walk skips it by address, so both cases
// work.
int32_t gmon_one_group(gmon_cfg_sys* sys, gmon_cfg_grp* g, char* buf)
{
    const size_t len = strlen(g->name);
    if (len == 0 || len > MON_NAME_MAX)
        return gmon_say(buf, "Invalid group_name(%s), length must between 1 and %d!\n", g->name, MON_NAME_MAX);
    if (g->n_line == 0)
        return gmon_say(buf, "Group(%s) must configure at least one MON_DW_IP!\n", g->name);
    if (g->n_line > MON_DW_IP_LINES)
        return gmon_say(buf, "Num of MON_DW_IP in group(%s) invalid, cannot be more than %d!\n", g->name,
                        MON_DW_IP_LINES);
    // With a single monitor the raft settings are optional: no port or one, no priority or one.
    if (sys->inst_num <= 1) {
        if (g->n_raft_port > 1)
            return gmon_say(buf, "Invalid MON_RAFT_PORT in [%s], MON_INST_NUM is %d!\n", g->name, sys->inst_num);
        if (g->n_raft_prio > 1)
            return gmon_say(buf, "Invalid MON_RAFT_PRIORITY in [%s], MON_INST_NUM is %d!\n", g->name, sys->inst_num);
    } else {
        // With several monitors there is one raft port for each instance, while priorities are
        // given for all ports or left out. For MON_INST_NUM 3 that means 3 ports and either 0 or 3
        // priorities.
        if (g->n_raft_port != sys->inst_num)
            return gmon_say(buf, "Invalid MON_RAFT_PORT in [%s], MON_INST_NUM is %d!\n", g->name, sys->inst_num);
        if (g->n_raft_prio != 0 && g->n_raft_prio != g->n_raft_port)
            return gmon_say(buf, "Invalid MON_RAFT_PRIORITY in [%s], MON_INST_NUM is %d!\n", g->name, sys->inst_num);
        if (g->mon_mid == 0)
            return gmon_say(buf, "Invalid MON_MID in group[%s]. MON_MID must be configurated if MON_INST_NUM > 1!\n",
                            g->name);
    }
    for (const gmon_cfg_grp* o = sys->grp_first; o != nullptr; o = o->next) {
        if (o == g)
            continue;
        if (o->oguid == g->oguid)
            return gmon_say(buf, "Can not configure same INST_OGUID[%d] value in different group!.\n", g->oguid);
        // Zero means that no MON_MID was set, so two groups without one do not clash.
        if (g->mon_mid != 0 && o->mon_mid == g->mon_mid)
            return gmon_say(buf, "Can not configure same MON_MID[%u] value in different group!.\n",
                            static_cast<uint32_t>(g->mon_mid));
        // Equal counts are a rule of the file, and they also keep index k within the ports in use
        // of both groups in the loop below.
        if (o->n_raft_port != g->n_raft_port)
            return gmon_say(buf, "Must configure same number of ports with MON_RAFT_PORT in different group!.\n");
        // Only ports at the same position are compared, since the k-th port of either group
        // belongs to the same k-th instance and so to the same host. Ports at different positions
        // clash only on equal hosts, which gmon_cfg_port_check_conflict looks at.
        for (uint16_t k = 0; k < g->n_raft_port; k++)
            if (o->raft_ports[k] == g->raft_ports[k])
                return gmon_say(buf, "MON_RAFT_PORT in [%s] has been conflicted with which in [%s]!.\n", g->name,
                                o->name);
    }
    return 0;
}

// Runs the checks in an order that later steps depend on: intervals and names, groups, instances,
// then ports. Offline it covers the whole record, ignores group and prints the failure to stderr;
// online it checks just the new group against the record and leaves the text in message.
int32_t gmon_validate_low(gmon_cfg_sys* sys, gmon_cfg_grp* group, int32_t online, char* message)
{
    char own[GMON_MSG_SIZE] = "";
    char* buf = online != 0 ? message : own;
    // Prints what a check left in own and passes the code through. Online, own stays empty and the
    // caller has the text.
    auto print = [&](int32_t rc) {
        if (online == 0 && own[0] != '\0')
            aq_fprintf_inner(stderr, "%s", own);
        return rc;
    };
    if (online == 0) {
        if (sys->inst_num <= 1) {
            if (sys->gmon_port == 0)
                return print(gmon_say(buf, "Must configure GMON_PORT when MON_INST_NUM <= 1.\n"));
            // The broadcast interval is lowered to the vote interval, not refused. With
            // MON_BRO_INTERVAL 10 and MON_VOTE_INTERVAL 4 it becomes 4. The cast loses nothing, as
            // the value is below a 16-bit one.
            if (sys->bro_interval > sys->vote_interval)
                sys->bro_interval = static_cast<uint16_t>(sys->vote_interval);
        } else {
            if (sys->vote_interval == 0)
                return print(gmon_say(
                    buf, "Invalid MON_VOTE_INTERVAL(%d). MON_VOTE_INTERVAL must configurated if MON_INST_NUM > 1.\n",
                    0));
            // The vote interval is known to be non-zero here, so lowering cannot give zero; a zero
            // broadcast interval comes only from the configuration and is refused.
            if (sys->vote_interval < sys->bro_interval)
                sys->bro_interval = static_cast<uint16_t>(sys->vote_interval);
            else if (sys->bro_interval == 0)
                return print(gmon_say(
                    buf, "Invalid MON_BRO_INTERVAL(%d). MON_BRO_INTERVAL must configurated if MON_INST_NUM > 1.\n",
                    0));
        }
        if (sys->mon_name[0] == '\0')
            return print(gmon_say(buf, "MON_NAME must be configured.\n"));
    }
    int32_t rc = gmon_cfg_group_validate(sys, group, online, buf);
    if (rc < 0)
        return print(rc);
    // Must come before the port checks: it may set gmon_port from this monitor's own instance and
    // puts the instances in id order, and both are used below. It prints its own errors, hence the
    // plain return.
    if (online == 0 && (rc = gmon_cfg_inst_validate(sys)) < 0)
        return rc;
    uint32_t count = 0;
    uint16_t ports[GMON_RAFT_MAX + 1];
    char hosts[GMON_RAFT_MAX + 1][65];
    gmon_cfg_inst_ip_arr_get(sys, &count, ports, hosts);
    if (online != 0)
        return gmon_cfg_port_check_conflict(sys, group, count, ports, hosts, buf);
    // The call does more than check: it also fills in the effective start-up command of the group,
    // so it has to run for each group even where no port could clash.
    for (gmon_cfg_grp* g = sys->grp_first; g != nullptr; g = g->next)
        if ((rc = gmon_cfg_port_check_conflict(sys, g, count, ports, hosts, buf)) < 0)
            return print(rc);
    return 0;
}

// Joins numbers with colons, the list form of the raft keys: 7001, 7002 and 7003 give
// "7001:7002:7003". A count of zero gives an empty string.
template <typename T>
std::string gmon_joined(const T* values, uint16_t count)
{
    std::string s;
    for (uint16_t i = 0; i < count; i++)
        s += (i != 0 ? ":" : "") + std::to_string(values[i]);
    return s;
}

// Builds the file's text from the record: global keys first, then a section for each group and
// each instance. Most settings are written only when they differ from their default, so reading
// the text back yields the same values. The caller must hold the lock, as the lists are walked.
std::string gmon_text(const gmon_cfg_sys* s)
{
    std::string out = "#grpmon configuration file\n\n";
    ziz_cluster::mon_line(out, "MON_DW_CONFIRM", s->dw_confirm);
    if (s->log_interval != 1)
        ziz_cluster::mon_line(out, "MON_LOG_INTERVAL", s->log_interval);
    if (s->log_file_size != 64)
        ziz_cluster::mon_line(out, "MON_LOG_FILE_SIZE", s->log_file_size);
    // These settings default to zero in gmon_defaults, so a zero can be left out without loss.
    const struct {
        const char* key;
        int64_t value;
    } when_set[] = {{"MON_LOG_SPACE_LIMIT", s->log_space_limit}, {"MON_LOG_FLAG", s->log_flag},
                    {"MON_INST_NUM", s->inst_num},              {"MON_HB_INTERVAL", s->hb_interval},
                    {"MON_BRO_INTERVAL", s->bro_interval},      {"MON_VOTE_INTERVAL", s->vote_interval},
                    {"MON_ID", s->mon_id}};
    for (const auto& k : when_set)
        if (k.value != 0)
            ziz_cluster::mon_line(out, k.key, k.value);
    ziz_cluster::mon_line(out, "MON_NAME", s->mon_name);
    if (s->takeover_shutdown != 0)
        ziz_cluster::mon_line(out, "MON_TAKEOVER_SHUTDOWN", s->takeover_shutdown);
    if (s->message_check != 0)
        ziz_cluster::mon_line(out, "MON_MESSAGE_CHECK", s->message_check);
    if (s->wallet_location[0] != '\0')
        ziz_cluster::mon_line(out, "MON_WALLET_LOCATION", s->wallet_location);
    if (s->gmon_port != 0)
        ziz_cluster::mon_line(out, "GMON_PORT", s->gmon_port);
    if (s->gmon_log_path[0] != '\0')
        ziz_cluster::mon_line(out, "GMON_LOG_PATH", s->gmon_log_path);
    if (s->gmon_startup_cmd[0] != '\0')
        ziz_cluster::mon_line(out, "GMON_STARTUP_CMD", s->gmon_startup_cmd);
    if (s->gmon_restart_interval != 60)
        ziz_cluster::mon_line(out, "GMON_RESTART_INTERVAL", s->gmon_restart_interval);
    if (s->gmon_log_flag != 0)
        ziz_cluster::mon_line(out, "GMON_LOG_FLAG", s->gmon_log_flag);
    for (const gmon_cfg_grp* g = s->grp_first; g != nullptr; g = g->next) {
        out += "\n[" + std::string(g->name) + "]\n";
        if (g->log_path[0] != '\0')
            ziz_cluster::mon_line(out, "MON_LOG_PATH", g->log_path);
        if (g->mon_mid != 0)
            ziz_cluster::mon_line(out, "MON_MID", g->mon_mid);
        ziz_cluster::mon_line(out, "MON_INST_OGUID", g->oguid);
        for (uint32_t l = 0; l < g->n_line; l++) {
            const gmon_cfg_dw_ip& line = g->lines[l];
            // An IPv6 host gets its brackets back here, because its own colons could not otherwise
            // be told from separating ones.
            const std::string v = ziz_cluster::mon_dw_ip_text(line, GMON_DW_IP_ADDRS, [&](uint32_t a) {
                return line.ipv6[a] != 0 ? "[" + std::string(line.hosts[a]) + "]" : std::string(line.hosts[a]);
            });
            ziz_cluster::mon_line(out, "MON_DW_IP", v.c_str());
        }
        if (g->n_raft_port != 0)
            ziz_cluster::mon_line(out, "MON_RAFT_PORT", gmon_joined(g->raft_ports, g->n_raft_port).c_str());
        if (g->n_raft_prio != 0)
            ziz_cluster::mon_line(out, "MON_RAFT_PRIORITY", gmon_joined(g->raft_prios, g->n_raft_prio).c_str());
        // Writes the command as configured, not eff_startup_cmd; otherwise the arguments added by
        // gmon_cfg_cmd_str_validate would be added again after the next read.
        if (g->startup_cmd[0] != '\0')
            ziz_cluster::mon_line(out, "MON_STARTUP_CMD", g->startup_cmd);
    }
    // With several monitors the sections come out in id order, as gmon_cfg_inst_validate leaves
    // the list, and not in the order of the file that was read.
    for (const gmon_cfg_inst* i = s->inst_first; i != nullptr; i = i->next) {
        out += "\n[" + std::string(i->name) + "]\n";
        if (i->host[0] != '\0')
            ziz_cluster::mon_line(out, "MON_HOST", i->host);
        if (i->inst_id != 0)
            ziz_cluster::mon_line(out, "MON_INST_ID", i->inst_id);
        if (i->vote_priority != 1)
            ziz_cluster::mon_line(out, "MON_VOTE_PRIORITY", i->vote_priority);
        if (i->port != 0)
            ziz_cluster::mon_line(out, "GMON_INST_PORT", i->port);
    }
    return out;
}

}  // namespace

namespace ziz_cluster {

// The key must be in the shared key table, since its row supplies the template. The value is
// passed as an argument to that template, so a percent sign in it is copied as it is.
void mon_line(std::string& out, const char* key, const char* value)
{
    const other_ini_info* row = ini_get_other_ini_info_by_index(static_cast<uint32_t>(ini_get_other_ini_array_index(key)));
    // Quoted where the reader would otherwise cut or unquote it, so that the
    // text reads back as stored (a value of 256 quotes doubles to 514).
    char line[1200];
    snprintf(line, sizeof line, row->line_template, ziz_params::ini_quote_value(value).c_str());
    out += line;
}

// The value is narrowed to 32 bits before it is formatted, so callers must pass numbers that fit
// in an int32_t.
void mon_line(std::string& out, const char* key, int64_t value)
{
    const other_ini_info* row = ini_get_other_ini_info_by_index(static_cast<uint32_t>(ini_get_other_ini_array_index(key)));
    char line[256];
    snprintf(line, sizeof line, row->line_template, static_cast<int32_t>(value));
    out += line;
}

}  // namespace ziz_cluster

extern "C" {

// Offline, checks the number of groups and then each listed group, stopping at the first failure;
// group is not used. Online, checks only the given group.
int32_t gmon_cfg_group_validate(gmon_cfg_sys* sys, gmon_cfg_grp* group, int32_t online, char* message)
{
    if (online == 0) {
        if (sys->n_grp == 0)
            return gmon_say(message, "Group num cannot be less than 1 in zqgrpmon.ini!\n");
        if (sys->n_grp > MON_GROUP_MAX)
            return gmon_say(message, "Group num cannot be more than %d in zqgrpmon.ini!\n", MON_GROUP_MAX);
        for (gmon_cfg_grp* g = sys->grp_first; g != nullptr; g = g->next) {
            const int32_t rc = gmon_one_group(sys, g, message);
            if (rc < 0)
                return rc;
        }
        return 0;
    }
    // The new group is not counted yet, so the limit is tested with >= here and with > above: a
    // file may hold 128 groups, and a 129th is refused when 128 are listed.
    if (sys->n_grp >= MON_GROUP_MAX)
        return gmon_say(message, "Group num cannot be more than %d in zqgrpmon.ini!\n", MON_GROUP_MAX);
    return gmon_one_group(sys, group, message);
}

// Besides checking the instances, this changes the record: gmon_port takes the port of the
// instance whose id is MON_ID, and with several monitors the list is sorted by id. Errors go
// straight to the console, as there is no message buffer.
int32_t gmon_cfg_inst_validate(gmon_cfg_sys* sys)
{
    // The counts must agree, except that a single monitor may do without an instance section:
    // MON_INST_NUM 1 with no section passes, 3 with 2 sections fails.
    if (sys->n_inst != sys->inst_num && !(sys->n_inst == 0 && sys->inst_num == 1)) {
        aq_fprintf_inner(stderr, "Invalid MON_INST_NUM(%d), must equal to the number of instances configured!\n",
                         sys->inst_num);
        return kBadValue;
    }
    for (const gmon_cfg_inst* i = sys->inst_first; i != nullptr; i = i->next) {
        const size_t len = strlen(i->name);
        if (len == 0 || len > MON_NAME_MAX) {
            aq_fprintf_inner(stdout, "Invalid inst_name(%s), length must between 1 and %d!\n", i->name, MON_NAME_MAX);
            return kBadValue;
        }
        const size_t host = strlen(i->host);
        if (host == 0 || host > MON_HOST_MAX) {
            aq_fprintf_inner(stdout, "Invalid MON_HOST in [%s]!\n", i->name);
            return kBadValue;
        }
        if (i->port < 1024) {
            aq_fprintf_inner(stdout, "Invalid GMON_INST_PORT in [%s]!\n", i->name);
            return kBadValue;
        }
        if (i->inst_id == 0) {
            aq_fprintf_inner(stdout, "Invalid MON_INST_ID in [%s]!\n", i->name);
            return kBadValue;
        }
        // Starting after i compares each pair once. Instances may share a host or a port, but not
        // both; host names are compared without regard to case.
        for (const gmon_cfg_inst* o = i->next; o != nullptr; o = o->next) {
            if (o->inst_id == i->inst_id) {
                aq_fprintf_inner(stderr, "Can not configure same MON_INST_ID value in different inst!.\n");
                return kBadValue;
            }
            if (o->port == i->port && strcasecmp(o->host, i->host) == 0) {
                aq_fprintf_inner(stderr,
                                 "Can not configure same MON_HOST and GMON_INST_PORT value in different inst!.\n");
                return kBadValue;
            }
        }
    }
    if (sys->n_inst != 0) {
        const gmon_cfg_inst* own = nullptr;
        for (const gmon_cfg_inst* i = sys->inst_first; i != nullptr && own == nullptr; i = i->next)
            if (i->inst_id == sys->mon_id)
                own = i;
        if (own == nullptr) {
            aq_fprintf_inner(stderr, "Invalid MON_ID(%d). No such inst!.\n", sys->mon_id);
            return kBadValue;
        }
        // Replaces any configured GMON_PORT. The start-up commands and the port checks that follow
        // use this value.
        sys->gmon_port = own->port;
    }
    if (sys->inst_num > 1) {
        // Reordered by id: the k-th instance owns each group's k-th raft port.
        gmon_cfg_inst* order[GMON_RAFT_MAX + 1];
        uint32_t n = 0;
        for (gmon_cfg_inst* i = sys->inst_first; i != nullptr && n < GMON_RAFT_MAX + 1; i = i->next)
            order[n++] = i;
        // Ids are unique by now, so the order is fully determined. Sections with ids 3, 1, 2
        // become 1, 2, 3, and a group's second raft port then belongs to id 2 wherever its section
        // stood.
        std::stable_sort(order, order + n, [](const gmon_cfg_inst* a, const gmon_cfg_inst* b) {
            return a->inst_id < b->inst_id;
        });
        // The list is emptied and its count reset before the same nodes are appended again; no
        // instance is freed or copied.
        sys->inst_first = sys->inst_last = nullptr;
        sys->n_inst = 0;
        for (uint32_t k = 0; k < n; k++)
            ziz_cluster::mon_list_append(sys->inst_first, sys->inst_last, sys->n_inst, order[k]);
    }
    return 0;
}

// Copies ports and hosts in list order, so index k matches the k-th raft port once the instances
// are sorted. Both arrays need room for GMON_RAFT_MAX + 1 entries. Without instance sections the
// count is 0, which the port check takes as one common host.
void gmon_cfg_inst_ip_arr_get(gmon_cfg_sys* sys, uint32_t* count, uint16_t* ports, char (*hosts)[65])
{
    uint32_t n = 0;
    for (const gmon_cfg_inst* i = sys->inst_first; i != nullptr && n < GMON_RAFT_MAX + 1; i = i->next) {
        ports[n] = i->port;
        snprintf(hosts[n], 65, "%.64s", i->host);
        n++;
    }
    *count = n;
}

// Picks the group's own command, else the global one, and fails if both are empty. A command that
// runs zqmonitor directly gets the monitor arguments appended; any other is kept as configured.
// The port comes from the process-wide record, so gmon_port must be final before this runs.
int32_t gmon_cfg_cmd_str_validate(gmon_cfg_grp* group)
{
    const char* source = group->startup_cmd[0] != '\0' ? group->startup_cmd : g_gmon_cfg_sys.gmon_startup_cmd;
    if (source[0] == '\0')
        return kBadValue;
    char upper[257];
    snprintf(upper, sizeof upper, "%s", source);
    for (char* p = upper; *p != '\0'; p++)
        *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    const char* at = strstr(upper, "ZQMONITOR");
    const char after = at != nullptr ? at[strlen("ZQMONITOR")] : 'x';
    // The name must end the command or be followed by a blank, and a command that mentions SERVICE
    // is left alone. "/opt/zqmonitor" gets arguments; "ZqMonitorService start" does not.
    if (strstr(upper, "SERVICE") != nullptr || at == nullptr || (after != '\0' && after != ' ')) {
        group->mon_cmd_flag = 0;
        snprintf(group->eff_startup_cmd, sizeof group->eff_startup_cmd, "%s", source);
        return 0;
    }
    group->mon_cmd_flag = 1;
    snprintf(group->eff_startup_cmd, sizeof group->eff_startup_cmd, "%s MON_TYPE=1 GMON_PORT=%d OGUID=%u", source,
             g_gmon_cfg_sys.gmon_port, static_cast<uint32_t>(group->oguid));
    return 0;
}

// Settles the group's start-up command, then looks for equal ports on equal hosts: within the
// group, against the other groups, and against the monitors' own ports. Raft port k is taken to
// lie on hosts[k], so the arrays must come from the sorted instance list.
int32_t gmon_cfg_port_check_conflict(gmon_cfg_sys* sys, gmon_cfg_grp* group, uint32_t count, const uint16_t* ports,
                                     char (*hosts)[65], char* message)
{
    if (gmon_cfg_cmd_str_validate(group) < 0)
        return gmon_say(message, "Must configure GMON_STARTUP_CMD when MON_STARTUP_CMD is not configured!.\n");
    auto host_of = [&](uint32_t k) -> const char* { return k < count ? hosts[k] : ""; };
    // Without instance sections all ports are on the one host, so equal port numbers alone are a
    // conflict.
    auto same_host = [&](uint32_t a, uint32_t b) { return count == 0 || strcasecmp(host_of(a), host_of(b)) == 0; };
    for (uint32_t i = 0; i < group->n_raft_port; i++)
        for (uint32_t j = i + 1; j < group->n_raft_port; j++)
            if (group->raft_ports[i] == group->raft_ports[j] && same_host(i, j))
                return gmon_say(message, "Can not configure same GMON_RAFT_PORT(%d) in [%s] when MON_HOST(%s) is same too!\n",
                                group->raft_ports[i], group->name, host_of(i));
    for (const gmon_cfg_grp* o = sys->grp_first; o != nullptr; o = o->next) {
        if (o == group)
            continue;
        // Compares all positions, unlike gmon_one_group. If instances 1 and 2 share a host, port
        // 7001 as the first port of one group and the second of another is a conflict; on
        // different hosts it is allowed.
        for (uint32_t k = 0; k < group->n_raft_port; k++)
            for (uint32_t m = 0; m < o->n_raft_port; m++)
                if (group->raft_ports[k] == o->raft_ports[m] && same_host(k, m))
                    return gmon_say(message,
                                    "Can not configure same GMON_RAFT_PORT(%d) in [%s] and [%s] when MON_HOST(%s) is "
                                    "same too!\n",
                                    group->raft_ports[k], group->name, o->name, host_of(k));
    }
    if (sys->inst_num <= 1) {
        // A single instance section supplies the port to compare with; without one it is
        // GMON_PORT.
        const uint16_t own = count == 1 ? ports[0] : sys->gmon_port;
        if (group->n_raft_port > 0 && group->raft_ports[0] == own)
            return gmon_say(message, "Can not configure same GMON_PORT or GMON_INST_PORT with MON_RAFT_PORT value(%d)!\n",
                            sys->gmon_port);
        return 0;
    }
    for (uint32_t k = 0; k < group->n_raft_port; k++)
        for (uint32_t i = 0; i < count; i++)
            if (strcasecmp(hosts[i], host_of(k)) == 0 && ports[i] == group->raft_ports[k])
                return gmon_say(message, "Invalid MON_RAFT_PORT in [%s], conflict with GMON_INST_PORT value(%d)!\n",
                                group->name, group->raft_ports[k]);
    return 0;
}

int32_t gmon_cfg_sys_validate(gmon_cfg_sys* sys, gmon_cfg_grp* group, int32_t online, char* message)
{
    return gmon_validate_low(sys, group, online, message);
}

void gmon_cfg_sys_destroy(gmon_cfg_sys* sys)
{
    GmonLock lock;
    ziz_cluster::mon_list_free(sys);
}

// Loads the file into the process-wide record under one hold of the lock. An empty path is refused
// before the old record is touched; after that the old lists are gone, and a failed read or check
// leaves the record without groups and instances.
int32_t gmon_cfg_sys_init(void* ctx, const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return kNoPath;
    GmonLock lock;
    // The order matters: gmon_defaults zeroes the list pointers, so freeing after it would lose
    // the old nodes.
    ziz_cluster::mon_list_free(&g_gmon_cfg_sys);
    gmon_defaults(&g_gmon_cfg_sys);
    ziz_cluster::MonAddrIndex index(&g_gmon_cfg_sys);
    int32_t rc = ini_read_other_info_for_posix_low(ctx, path, GMON_FILE_CODE, &g_gmon_cfg_sys);
    if (rc >= 0)
        rc = gmon_validate_low(&g_gmon_cfg_sys, nullptr, 0, nullptr);
    if (rc < 0) {
        ziz_cluster::mon_list_free(&g_gmon_cfg_sys);
        return rc;
    }
    return 0;
}

// Cuts the first pair off a line of pairs parted by blanks. In "GROUP_NAME = G1 MON_MID=5" the key
// is GROUP_NAME, the value G1, and rest points to " MON_MID=5"; for the last pair rest is null.
// The text is changed in place, as trailing blanks are cut. key needs 129 bytes and value 513;
// both stay empty on failure.
int32_t gmon_cfg_parse_key_value_str(char* text, char* key, char* value, char** rest)
{
    key[0] = '\0';
    value[0] = '\0';
    *rest = nullptr;
    if (text == nullptr || text[0] == '\0')
        return kBadPair;
    while (*text == ' ')
        text++;
    size_t n = strlen(text);
    while (n > 0 && text[n - 1] == ' ')
        text[--n] = '\0';
    char* eq = strchr(text, '=');
    if (eq == nullptr)
        return kBadName;
    size_t klen = static_cast<size_t>(eq - text);
    while (klen > 0 && text[klen - 1] == ' ')
        klen--;
    if (klen == 0 || klen > 128)
        return kBadName;
    char* start = eq + 1;
    while (*start == ' ')
        start++;
    // A second '=' means that another pair follows, and the word before it is that pair's key, not
    // part of this value. Without one, everything left is the value, blanks included.
    char* next_eq = strchr(start, '=');
    if (next_eq == nullptr) {
        const size_t vlen = strlen(start);
        if (vlen == 0 || vlen > 512)
            return kBadValue;
        memcpy(key, text, klen);
        key[klen] = '\0';
        memcpy(value, start, vlen + 1);
        return 0;
    }
    const size_t span = static_cast<size_t>(next_eq - start);
    if (span <= 3 || span > 512)
        return kBadValue;
    size_t end = span;
    while (end > 0 && start[end - 1] == ' ')
        end--;
    // Walks back over the next key to the blank before it. For "G1 MON_MID=5" end is 10 and blank
    // stops at 3, so the value is the 2 characters before that blank. If no blank is found, value
    // and next key cannot be told apart and the text is refused.
    size_t blank = end;
    while (blank > 0 && start[blank - 1] != ' ')
        blank--;
    if (blank <= 1)
        return kBadValue;
    size_t vlen = blank - 1;
    while (vlen > 0 && start[vlen - 1] == ' ')
        vlen--;
    if (vlen == 0)
        return kBadValue;
    memcpy(key, text, klen);
    key[klen] = '\0';
    memcpy(value, start, vlen);
    value[vlen] = '\0';
    *rest = start + blank - 1;
    return 0;
}

// Builds a group from a line of pairs, GROUP_NAME first and at least one more after it. The group
// joins the list only after its values and the online checks have passed, all under one hold of
// the lock, so a failure leaves the list as it was and out null.
int32_t gmon_cfg_add_grp(gmon_cfg_grp** out, char* text, const char* file, char* message, char* display_name)
{
    char key[129];
    char value[513];
    char* rest = nullptr;
    if (out != nullptr)
        *out = nullptr;
    int32_t rc = gmon_cfg_parse_key_value_str(text, key, value, &rest);
    if (display_name != nullptr) {
        // Filled before the result is tested, so the caller has a name to show for a failure too;
        // it is empty if the text could not be parsed. A long name is cut to 13 characters plus
        // "...", which makes 16 and fits a buffer of MON_NAME_MAX + 1.
        if (strlen(value) > MON_NAME_MAX)
            snprintf(display_name, MON_NAME_MAX + 1, "%.13s...", value);
        else
            memcpy(display_name, value, strlen(value) + 1);
    }
    if (rc < 0 || rest == nullptr)
        return gmon_say(message, "Invalid configuration format.\n");
    if (strcasecmp(key, "GROUP_NAME") != 0)
        return gmon_say(message, "The first configuration item should be GROUP_NAME!\n");
    GmonLock lock;
    gmon_cfg_grp* group = nullptr;
    rc = gmon_cfg_grp_create(&g_gmon_cfg_sys, value, &group, file, message, 1);
    if (rc < 0)
        return rc;
    while (rest != nullptr && rest[0] != '\0') {
        char* from = rest;
        rc = gmon_cfg_parse_key_value_str(from, key, value, &rest);
        if (rc < 0) {
            gmon_say(message, "Invalid configuration format.\n");
            break;
        }
        if ((rc = gmon_cfg_grp_add_value(&g_gmon_cfg_sys, group, key, value, message, 1)) < 0)
            break;
    }
    if (rc >= 0)
        rc = gmon_validate_low(&g_gmon_cfg_sys, group, 1, message);
    if (rc < 0) {
        // The group is not linked yet, so releasing its memory is enough.
        os_free(group);
        return rc;
    }
    ziz_cluster::mon_list_append(g_gmon_cfg_sys.grp_first, g_gmon_cfg_sys.grp_last, g_gmon_cfg_sys.n_grp, group);
    if (out != nullptr)
        *out = group;
    return 0;
}

// Accepts a group that is in the list or one that is not; only a listed one is unlinked and
// counted off. Null is ignored.
void gmon_cfg_grp_free(gmon_cfg_grp* group)
{
    if (group == nullptr)
        return;
    GmonLock lock;
    bool listed = false;
    // The search is by address, so the neighbours and the count are changed only for a group that
    // belongs to this record.
    for (gmon_cfg_grp* g = g_gmon_cfg_sys.grp_first; g != nullptr && !listed; g = g->next)
        listed = g == group;
    if (listed) {
        if (group->prev != nullptr)
            group->prev->next = group->next;
        else
            g_gmon_cfg_sys.grp_first = group->next;
        if (group->next != nullptr)
            group->next->prev = group->prev;
        else
            g_gmon_cfg_sys.grp_last = group->prev;
        g_gmon_cfg_sys.n_grp--;
    }
    os_free(group);
}

// The text is built in full first and copied only if it fits with its terminating zero, so a
// buffer that is too small stays untouched. A text of 100 characters needs a capacity of 101.
int32_t gmon_cfg_sys_write_to_rec(char* buffer, uint32_t capacity)
{
    GmonLock lock;
    const std::string text = gmon_text(&g_gmon_cfg_sys);
    if (buffer == nullptr || text.size() + 1 > capacity)
        return kNoRoom;
    memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

}  // extern "C"
