/* A monitor's configuration: zqmonitor.ini read into the caller's record,
   or the same text as a watcher sends it in a message, and the checks of
   the whole: groups, voting monitor instances, a default instance when none
   is configured, and the broadcast interval settled against the vote. */
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "base/console.h"
#include "cluster/cfg_text.h"
#include "cluster/mon_cfg.h"
#include "cluster/mon_cfg_low.h"
#include "os/os_memory.h"
#include "paramfiles/other_ini_read.h"
#include "params/ini_line.h"

namespace {

using ziz_cluster::kBadValue;
using ziz_cluster::kNoPath;

// Lists the record already holds are dropped without being freed, so a used record must go through
// dwmon_cfg_sys_destroy first. The values 1 and 64 are also those dwmon_file_text leaves out of
// the file, so both places have to change together.
void dwmon_defaults(dwmon_cfg_sys* sys)
{
    memset(sys, 0, sizeof *sys);
    sys->log_interval = 1;
    sys->log_file_size = 64;
}

// Returns kBadValue so that a check can report and leave in one statement. The format may use up
// to two %d; arguments it does not use are ignored.
int32_t dwmon_fail(const char* format, int32_t a = 0, int32_t b = 0)
{
    aq_fprintf_inner(stderr, format, a, b);
    return kBadValue;
}

// Case does not matter in key names, so "mon_host" matches "MON_HOST".
bool dwmon_listed(const char* key, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (strcasecmp(key, n) == 0)
            return true;
    return false;
}

int32_t dwmon_groups_valid(dwmon_cfg_sys* sys)
{
    if (sys->n_grp == 0) {
        aq_fprintf_inner(stdout, "Group num cannot be less than 1 in zqmonitor.ini!\n");
        return kBadValue;
    }
    if (sys->n_grp > MON_GROUP_MAX) {
        aq_fprintf_inner(stdout, "Group num cannot be more than %d in zqmonitor.ini!\n", MON_GROUP_MAX);
        return kBadValue;
    }
    // The list is walked instead of trusting the count, and the first fault found ends the check.
    for (const dwmon_cfg_grp* g = sys->grp_first; g != nullptr; g = g->next) {
        const size_t len = strlen(g->name);
        if (len == 0 || len > MON_NAME_MAX) {
            aq_fprintf_inner(stdout, "Invalid group_name(%s), length must between 1 and %d!\n", g->name, MON_NAME_MAX);
            return kBadValue;
        }
        if (g->n_line == 0) {
            aq_fprintf_inner(stdout, "Group(%s) must configure at least one MON_DW_IP!\n", g->name);
            return kBadValue;
        }
        if (g->n_line > MON_DW_IP_LINES) {
            aq_fprintf_inner(stdout, "Num of MON_DW_IP in group(%s) invalid, cannot be more than %d!", g->name,
                             MON_DW_IP_LINES);
            return kBadValue;
        }
        // Comparing with later groups only covers each pair once: of three groups, 1 with 2 and 3,
        // then 2 with 3.
        for (const dwmon_cfg_grp* o = g->next; o != nullptr; o = o->next)
            if (o->oguid == g->oguid)
                return dwmon_fail("Can not configure same INST_OGUID value in different group!.\n");
    }
    return 0;
}

// Needs at least one instance to succeed, because the own-instance test at the end fails on an
// empty list. The default instance has no host and would be refused here, so
// dwmon_cfg_sys_validate returns before calling this.
int32_t dwmon_insts_valid(dwmon_cfg_sys* sys)
{
    for (const dwmon_cfg_inst* i = sys->inst_first; i != nullptr; i = i->next) {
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
        // Also refuses 0, the value of a port that is not set; 1024 is the lowest accepted.
        if (i->port < 1024) {
            aq_fprintf_inner(stdout, "Invalid MON_PORT in [%s]!\n", i->name);
            return kBadValue;
        }
        for (const dwmon_cfg_inst* o = i->next; o != nullptr; o = o->next) {
            if (o->inst_id == i->inst_id)
                return dwmon_fail("Can not configure same MON_INST_ID value in different inst!.\n");
            // The same port is allowed on different hosts, and the same host with different ports;
            // only the pair must be unique.
            if (o->port == i->port && strcasecmp(o->host, i->host) == 0)
                return dwmon_fail("Can not configure same MON_HOST and MON_PORT value in different inst!.\n");
        }
        // Id 0 is accepted as long as MON_INST_NUM is at most 1; with more voters each needs a
        // nonzero id.
        if (i->inst_id == 0 && sys->inst_num > 1) {
            aq_fprintf_inner(stdout, "Invalid MON_INST_ID in [%s]!\n", i->name);
            return kBadValue;
        }
    }
    bool own = false;
    // The monitor must find itself in the list. With MON_ID left at 0, an instance with id 0
    // satisfies this.
    for (const dwmon_cfg_inst* i = sys->inst_first; i != nullptr && !own; i = i->next)
        own = i->inst_id == sys->mon_id;
    if (!own)
        return dwmon_fail("Invalid MON_ID(%d). No such inst!.\n", sys->mon_id);
    // Catches too many sections, such as three with MON_INST_NUM 2. Too few are caught in
    // dwmon_cfg_sys_validate.
    if (sys->n_inst > sys->inst_num)
        return dwmon_fail("Invalid MON_INST_NUM(%d). There are more instances!.\n", sys->inst_num);
    return 0;
}

/* The routing of a message body's key lines: as in the file, but a key of
   the other kind of section is passed over. */
struct DwmonMsgWalk {
    dwmon_cfg_sys* sys;
    // Name of a section header whose kind is not known yet; the first group or instance key after
    // it decides which of the two is created.
    char pending[INI_NAME_MAX + 1] = {};
    bool has_pending = false;
    int kind = 0;  // of the last section made: 1 group, 2 instance
    dwmon_cfg_grp* group = nullptr;
    dwmon_cfg_inst* inst = nullptr;

    // After "[G1]", MON_INST_OGUID creates group G1 and sets kind to 1; a MON_HOST that follows
    // wants kind 2 and is skipped with 0. Before the first section kind is 0, so both sorts of key
    // are skipped there as well.
    int32_t key(const char* key, const char* value)
    {
        const bool group_key = dwmon_listed(key, {"MON_INST_OGUID", "MON_DW_IP"});
        const bool inst_key = dwmon_listed(key, {"MON_INST_ID", "MON_HOST", "MON_PORT", "MON_VOTE_PRIORITY"});
        // Other keys go straight to the shared routine and leave a waiting section name in place.
        if (!group_key && !inst_key)
            return ziz_cluster::dwmon_add_value_low(sys, group, key, value, true);
        const int want = group_key ? 1 : 2;
        if (has_pending) {
            has_pending = false;
            const int32_t rc = want == 1 ? dwmon_cfg_grp_create(sys, pending, &group, nullptr)
                                         : dwmon_cfg_inst_create(sys, pending, &inst, nullptr);
            if (rc < 0)
                return rc;
            // Set only once creation has succeeded, so a kind of 1 or 2 means that group or inst
            // points to a made section.
            kind = want;
        } else if (kind != want) {
            return 0;
        }
        return want == 1 ? ziz_cluster::dwmon_add_value_low(sys, group, key, value, true)
                         : dwmon_cfg_inst_add_value(sys, inst, key, value);
    }
};

// Returns the first error at once and leaves what was already built in sys; the caller frees it.
// line_no is raised before a line is examined, so on an error it is the number of the offending
// line, counted from 1.
int32_t dwmon_read_message(dwmon_cfg_sys* sys, const char* text, uint32_t length, uint32_t* line_no)
{
    std::unique_ptr<char[]> line(new (std::nothrow) char[INI_LINE_SIZE]);
    std::unique_ptr<char[]> key(new (std::nothrow) char[INI_LINE_SIZE]);
    std::unique_ptr<char[]> value(new (std::nothrow) char[INI_LINE_SIZE]);
    if (!line || !key || !value)
        return -503;
    DwmonMsgWalk walk{sys};
    char name[INI_NAME_MAX + 1];
    uint32_t pos = 0;
    while (pos < length) {
        uint32_t next = length;
        // Offers the reader at most one byte less than the buffer, or what is left of the text if
        // that is shorter.
        const uint32_t room = length - pos < INI_LINE_SIZE - 1 ? length - pos : INI_LINE_SIZE - 1;
        ini_read_line(text, pos, line.get(), room, &next, length);
        // Guarantees progress: if the reader did not move forward, the rest of the text is skipped
        // and the loop ends.
        if (next <= pos)
            next = length;
        pos = next;
        (*line_no)++;
        int32_t rc;
        if (ini_decode_subname(line.get(), name) != 0) {
            const size_t len = strlen(name);
            if (len == 0 || len > MON_NAME_MAX) {
                aq_fprintf_inner(stderr, "Invalid [group_name], empty or length more than 16!\n");
                return kBadValue;
            }
            // Copies the terminator too; pending has the same size as name, so it fits. A second
            // header before any group or instance key replaces the first, and the section without
            // such keys is never created.
            memcpy(walk.pending, name, len + 1);
            walk.has_pending = true;
            continue;
        }
        if (ini_decode_line(line.get(), key.get(), value.get()) == 0) {
            aq_fprintf_inner(stderr, "Invalid config para.\n");
            return kBadValue;
        }
        if ((rc = walk.key(key.get(), value.get())) < 0)
            return rc;
    }
    return 0;
}

/* The record given its defaults, read by read() and checked; emptied
   again on failure. */
template <typename Read>
int32_t dwmon_load(dwmon_cfg_sys* sys, Read read)
{
    // Must come first, since both the index and the reader work on the record it prepares.
    dwmon_defaults(sys);
    ziz_cluster::MonAddrIndex index(sys);
    int32_t rc = read();
    if (rc >= 0)
        rc = dwmon_cfg_sys_validate(sys);
    if (rc < 0) {
        // Also frees a default instance that validation may have added before it failed.
        dwmon_cfg_sys_destroy(sys);
        return rc;
    }
    return 0;
}

}  // namespace

namespace ziz_cluster {

// The text comes from image, already in memory. dwmon_read_back uses this to check a newly written
// file before it takes its final name.
int32_t dwmon_read_image(void* ctx, dwmon_cfg_sys* sys, const char* path, const char* image, uint32_t size)
{
    return dwmon_load(sys, [&] {
        return ziz_paramfiles::read_other_image(ctx, path, DWMON_FILE_CODE, sys, image, size, nullptr);
    });
}

}  // namespace ziz_cluster

extern "C" {

// Does more than check: it may add an instance and change the intervals, so it has to run before
// the record is used or written out.
int32_t dwmon_cfg_sys_validate(dwmon_cfg_sys* sys)
{
    int32_t rc = dwmon_groups_valid(sys);
    if (rc < 0)
        return rc;
    if (sys->n_inst == 0) {
        dwmon_cfg_inst* inst = nullptr;
        // dwmon_supplied recognises this instance by its name MON0, id 0 and empty host, and
        // leaves it out of the written file. A change of the name here has to be made there too.
        if ((rc = dwmon_cfg_inst_create(sys, "MON0", &inst, nullptr)) < 0)
            return rc;
        // With no instance configured, these two replace whatever intervals were read.
        sys->bro_interval = 100;
        sys->vote_interval = 300;
        if (sys->inst_num <= 1)
            return 0;
        return dwmon_fail("MON_INST_NUM(%d) is larger than 1, but total instance number(%d) is less than it!.\n",
                          sys->inst_num, 0);
    }
    if ((rc = dwmon_insts_valid(sys)) < 0)
        return rc;
    if (sys->inst_num <= 1) {
        // The broadcast interval may not exceed the vote interval: 500 against 300 becomes 300.
        // The cast loses nothing, because the vote interval is smaller than the value it replaces.
        if (sys->bro_interval > sys->vote_interval)
            sys->bro_interval = static_cast<uint16_t>(sys->vote_interval);
        return 0;
    }
    // Together with the upper limit in dwmon_insts_valid this makes the number of sections equal
    // to MON_INST_NUM from here on.
    if (sys->n_inst < sys->inst_num)
        return dwmon_fail("MON_INST_NUM(%d) is larger than 1, but total instance number(%d) is less than it!.\n",
                          sys->inst_num, static_cast<int32_t>(sys->n_inst));
    if (sys->dw_confirm == 0)
        return dwmon_fail(
            "Invalid MON_DW_CONFIRM(%d). Current monitor must be in CONFIRM mode if MON_INST_NUM > 1.\n", 0);
    if (sys->vote_interval == 0)
        return dwmon_fail(
            "Invalid MON_VOTE_INTERVAL(%d). MON_VOTE_INTERVAL must configurated if MON_INST_NUM > 1.\n", 0);
    // The vote interval is nonzero by now, so a lowered broadcast interval is nonzero too. Vote
    // 200 with broadcast 500 gives 200, while vote 300 with broadcast 0 is refused.
    if (sys->vote_interval < sys->bro_interval)
        sys->bro_interval = static_cast<uint16_t>(sys->vote_interval);
    else if (sys->bro_interval == 0)
        return dwmon_fail(
            "Invalid MON_BRO_INTERVAL(%d). MON_BRO_INTERVAL must configurated if MON_INST_NUM > 1.\n", 0);
    if (sys->mon_name[0] == '\0')
        return dwmon_fail("Invalid MON_NAME. MON_NAME must configurated if MON_INST_NUM > 1.\n");
    if (sys->hb_interval == 0)
        return dwmon_fail("Invalid MON_HB_INTERVAL. MON_HB_INTERVAL must configurated if MON_INST_NUM > 1.\n");
    return 0;
}

// Frees what the record holds, not the record itself, which stays with the caller.
void dwmon_cfg_sys_destroy(dwmon_cfg_sys* sys)
{
    ziz_cluster::mon_list_free(sys);
}

int32_t dwmon_cfg_sys_init(void* ctx, dwmon_cfg_sys* sys, const char* path)
{
    // Tested before the defaults are set, so a missing path leaves the record untouched.
    if (path == nullptr || path[0] == '\0')
        return kNoPath;
    return dwmon_load(sys, [&] { return ini_read_other_info_for_posix_low(ctx, path, DWMON_FILE_CODE, sys); });
}

int32_t dwmon_cfg_sys_init_by_msg(void*, dwmon_cfg_sys* sys, const char* text, uint32_t length)
{
    dwmon_defaults(sys);
    ziz_cluster::MonAddrIndex index(sys);
    uint32_t line_no = 0;
    int32_t rc = text == nullptr ? kBadValue : dwmon_read_message(sys, text, length, &line_no);
    if (rc >= 0)
        rc = dwmon_cfg_sys_validate(sys);
    if (rc < 0) {
        dwmon_cfg_sys_destroy(sys);
        aq_fprintf_inner(stderr, "Read ini msg error in line %d, code(%d)\n", static_cast<int32_t>(line_no), rc);
        return rc;
    }
    return 0;
}

}  // extern "C"
