/* The checks of a read archive configuration: each destination by itself
   (folders usable and roomy enough, settings within their ranges, named
   instances and timers known), then the whole list (how many of each type,
   which types may stand together, the Raft settings and members). */
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/console.h"
#include "base/event_log.h"
#include "base/ini_para_no.h"
#include "instcfg/arch_cfg.h"
#include "instcfg/instcfg_local.h"
#include "instcfg/mal_cfg.h"
#include "instcfg/netsvr_cfg.h"
#include "instcfg/timer_cfg.h"
#include "os/file_base.h"
#include "os/file_check.h"
#include "os/file_copy.h"
#include "os/file_dir.h"
#include "os/file_open.h"
#include "os/thread.h"
#include "paramfiles/ini_read.h"
#include "paramfiles/other_ini_read.h"
#include "params/ini_getters.h"
#include "params/ini_info.h"

namespace {

using ziz_instcfg::arch_report;

using ziz_instcfg::kNoSpace;
using ziz_instcfg::kBadKey;
using ziz_instcfg::kBadValue;
using ziz_instcfg::kDestUsed;
using ziz_instcfg::kBadType;
using ziz_instcfg::kBadDest;
using ziz_instcfg::kNoLocal;
using ziz_instcfg::kNoTimer;
// check_each answers this for a TIMELY or REMOTE destination while MPP_INI is 1. The destination
// has passed its own checks by then, so the code speaks of the combination, not of a bad setting.
constexpr int32_t kMppForbids = -848;
using ziz_instcfg::kNoMal;
constexpr int32_t kNoNetsvr = -11211;

using ziz_instcfg::kUnset32;
using ziz_instcfg::kUnset16;
// Counts characters without the closing zero, and the tests use "greater than", so a path of
// exactly 256 characters still passes. The probe buffer in arch_cfg_local_dest_check is sized from
// it too.
constexpr uint32_t kMaxPath = 256;
// The pause comes before each try but the first, so 31 tries with 100 ms between them wait 30 *
// 100 ms, about 3 seconds, before a folder is given up.
constexpr int kProbeTries = 31;
constexpr uint32_t kProbePauseMs = 100;

// Key rows of the shared table whose ranges the Raft texts quote.
constexpr uint32_t kRowXmalHb = 36;
// These numbers index the shared key table and have to follow it when its rows move. They feed the
// ranges printed in messages; no check here compares a value with them.
constexpr uint32_t kRowRaftHb = 37;
constexpr uint32_t kRowRaftVote = 38;
constexpr uint32_t kRowRaftSelfId = 46;

struct Limit {
    uint16_t type;
    uint32_t most;
    int32_t code;
};

using ziz_instcfg::param;

// Callers read min and max straight from the result, so the number passed in must be that of an
// existing row.
const other_ini_info* row(uint32_t no) { return ini_get_other_ini_info_by_index(no); }

// For these two types dest holds a folder. For a REMOTE destination the instance name sits in
// timer_name instead, which is why the checks below read that field as an instance.
bool is_folder_type(uint16_t type) { return type == ARCH_TYPE_LOCAL || type == ARCH_TYPE_REMOTE; }

// Where this is true, the checks neither ask for the IP and port settings of the Raft members and
// of this instance nor compare them.
bool mp_bp_or_bs() { return is_zpc_bp_or_mp_or_bs() != 0; }

// The longest archive file name the destination can get must stay a
// usable path.
int32_t check_sample_name(void* ctx, const arch_cfg* a, std::string* sample)
{
    // The 17 digits and the 0 merely give the name its length. Folder "/arch", archive "A1" and
    // postfix "log" make "/arch/A1_20160808121212123_0.log". A folder too long for the buffer is
    // cut at 1023 characters, still above 256, so the test below refuses it all the same.
    char text[1024];
    snprintf(text, sizeof text, "%s%s%s_%s_%d.%s", a->dest, "/", a->name, "20160808121212123", 0,
             ini_get_str_value(ctx, INI_PARA_LOG_FILE_POSTFIX_NAME));
    if (strlen(text) > kMaxPath || is_valid_pathname(text, 1) == 0) {
        arch_report("ARCH_DEST name %s too long(max %d)\n", a->dest, kMaxPath);
        return kBadDest;
    }
    // Tested for LOCAL and REMOTE alike, whatever force_local says, unlike ASM paths, which that
    // argument governs.
    if (os_file_path_is_dfs(a->dest) != 0) {
        arch_report("DFS path is not supported for ARCH_DEST(%s)\n", a->dest);
        return kBadDest;
    }
    *sample = text;
    return 0;
}

// Shared by LOCAL and REMOTE destinations, although the texts say "Local archive". The first value
// out of range decides the code.
int32_t check_sizes(const arch_cfg* a)
{
    // Zero is a value of its own and passes. Otherwise both ends belong to the range: 1023 is
    // refused, 1024 and 2147483647 are accepted.
    if (a->space_limit != 0 && (a->space_limit < 1024 || a->space_limit > 2147483647u)) {
        arch_report("Local archive [%s] ARCH_SPACE_LIMIT invalid, out of scope(0,1024~2147483647)\n", a->name);
        return -956;
    }
    // Both 0 and 128 are accepted; the value is unsigned, so no lower test is needed.
    if (a->flush_buf_size > 128) {
        arch_report("Local archive [%s] ARCH_FLUSH_BUF_SIZE invalid, out of scope(0,128)\n", a->name);
        return -975;
    }
    if (a->file_size < 64 || a->file_size > 2048) {
        arch_report("Local archive [%s] ARCH_FILE_SIZE invalid, out of scope(64~2048)\n", a->name);
        return -950;
    }
    return 0;
}

// The folder of a LOCAL destination or the incoming folder of a REMOTE
// one: short enough, roomy enough and writable.
int32_t check_folder(void* ctx, const arch_cfg* a, const std::string& sample, int32_t force_local)
{
    // Chooses between message texts and nothing else; both types go through the same three tests.
    const bool local = a->type == ARCH_TYPE_LOCAL;
    if (strlen(a->dest) > kMaxPath) {
        arch_report("ARCH_DEST name %s too long(max %d)\n", a->dest, kMaxPath);
        return kBadDest;
    }
    // The file size counts megabytes, and the shift by 20 turns it into bytes: 64 becomes
    // 67108864. The cast comes first because 2048 << 20 is 2147483648, one more than a signed
    // 32-bit number can hold.
    if (os_file_check_overflow(sample.c_str(), 0, static_cast<int64_t>(a->file_size) << 20) != 0) {
        arch_report(local ? "ARCH_DEST[%s] will be out of space.\n" : "ARCH_DEST name %s will be out of space.\n",
                    a->dest);
        return kNoSpace;
    }
    // This function answers 1 for a usable folder and 0 for a bad one, the reverse of the codes
    // used around it. It may also create the folder and write a probe file there, so a check can
    // leave a new directory behind.
    if (arch_cfg_local_dest_check(ctx, a->dest, force_local) == 0) {
        arch_report(local ? "ARCH_DEST[%s] invalid, check dest directory privilege.\n"
                          : "ARCH_INCOMING_PATH %s invalid or has not directory privilege.\n",
                    a->dest);
        return kBadDest;
    }
    return 0;
}

int32_t check_local(void* ctx, const arch_cfg* a, const std::string& sample, int32_t force_local)
{
    // The folder comes first, so its error wins over a bad size, and the later tests run only
    // while rc is still 0.
    int32_t rc = check_folder(ctx, a, sample, force_local);
    if (rc == 0)
        rc = check_sizes(a);
    // 0, 1 and 2 are accepted. A value other than 1 is still legal but gets reported for the first
    // LOCAL destination in check_each.
    if (rc == 0 && a->hang_flag > 2) {
        arch_report("Local archive [%s] ARCH_HANG_FLAG invalid, out of scope(0,2)\n", a->name);
        rc = -957;
    }
    return rc;
}

int32_t check_remote(void* ctx, const arch_cfg* a, const std::string& sample, int32_t force_local)
{
    // The incoming folder is checked even when ARCH_INI is off; that parameter switches off just
    // the MAL tests below.
    const int32_t rc = check_folder(ctx, a, sample, force_local);
    if (rc != 0)
        return rc;
    const bool arch_ini = param(ctx, INI_PARA_ARCH_INI);
    if (arch_ini && !param(ctx, INI_PARA_MAL_INI)) {
        arch_report("Mal sys not configured, please check MAL_INI in zq.ini\n");
        return kNoMal;
    }
    // For a REMOTE destination timer_name carries the name of the source instance, while dest is
    // the local folder that receives the files.
    const char* inst = a->timer_name;
    if (inst[0] == '\0') {
        arch_report("ARCH_DEST instance name is not configured\n");
        return kBadDest;
    }
    if (strlen(inst) > ARCH_CFG_INST_NAME_MAX) {
        arch_report("ARCH_DEST name %s too long(max %d)\n", inst, ARCH_CFG_INST_NAME_MAX);
        return kBadDest;
    }
    // With ARCH_INI off the name must still be present and short enough, but it is not looked up.
    if (arch_ini && mal_cfg_get_by_inst_name(inst) == nullptr) {
        arch_report("Instance %s cannot find in zqmal.ini\n", inst);
        return kBadDest;
    }
    return check_sizes(a);
}

// Sends the instance list to one of two directories: netsvr when NETSVR_SHM_KEY is set, otherwise
// MAL. The const_cast is there because both functions take a plain pointer, though neither changes
// the record.
int32_t check_instances(void* ctx, const arch_cfg* a, uint16_t type)
{
    // The type is not handed on here, so the host and port that a TIMELY destination needs in MAL
    // are not asked for when netsvr is in use.
    if (param(ctx, INI_PARA_NETSVR_SHM_KEY))
        return arch_cfg_inst_check_in_netsvr(ctx, const_cast<arch_cfg*>(a));
    return arch_cfg_inst_check_in_mal(ctx, const_cast<arch_cfg*>(a), type);
}

// Besides checking, this fills in defaults in the destination, so callers that read wait_apply or
// failover must do so after it has run.
int32_t check_realtime_or_timely(void* ctx, arch_cfg* a)
{
    const uint32_t file_wide = g_arch_cfg_sys.wait_apply;
    // 255 marks an unset value. The destination's own setting wins, then the file-wide one, then
    // the default of the type. With both at 255, TIMELY gets 1 and REALTIME gets 0; with a
    // file-wide 1, an unset REALTIME gets 1.
    if (a->wait_apply == 255)
        a->wait_apply = file_wide != 255 ? file_wide : (a->type == ARCH_TYPE_TIMELY ? 1 : 0);
    // Has to follow the defaulting above, because an inherited 1 counts like a written one: a
    // REALTIME destination with two instances and a file-wide 1 is refused though it sets nothing
    // itself.
    if (a->type == ARCH_TYPE_REALTIME && a->inst_cnt > 1 && a->wait_apply == 1) {
        arch_report("Archive [%s] is REALTIME type, and archive dest is ZSC cluster, not allowed to set "
                    "ARCH_WAIT_APPLY or WAIT_APPLY to 1.\n",
                    a->name);
        return kBadValue;
    }
    // Unset becomes 0 after arch_cfg_validate has seen the raw value. The release store matches
    // the acquire loads made there and in the writer.
    if (a->failover == 255)
        __atomic_store_n(&a->failover, 0, __ATOMIC_RELEASE);
    return check_instances(ctx, a, a->type);
}

// An empty dest can reach this point when the destination has two or more instances. It passes the
// length test, and the names themselves are checked by check_instances.
int32_t check_sync(void* ctx, const arch_cfg* a)
{
    if (strlen(a->dest) > ARCH_CFG_INST_NAME_MAX) {
        aq_fprintf_inner(stderr, "ARCH_DEST name %s too long(max %d)\n", a->dest, ARCH_CFG_INST_NAME_MAX);
        elog_report_ex(ELOG_ERROR, "ARCH_DEST name %s too long(max %d)", a->dest, ARCH_CFG_INST_NAME_MAX);
        return kBadDest;
    }
    // One of the two transports is enough. The refusal needs ARCH_INI on with both MAL_INI and
    // NETSVR_SHM_KEY missing.
    if (param(ctx, INI_PARA_ARCH_INI) && !param(ctx, INI_PARA_MAL_INI) && !param(ctx, INI_PARA_NETSVR_SHM_KEY)) {
        arch_report("Mal sys or Npi sys not configured, MAL_INI not configured in zq.ini or NETSVR_SHM_KEY not "
                    "configured in zq.ini\n");
        return kNoMal;
    }
    // check_instances prefers netsvr when both transports are configured.
    return check_instances(ctx, a, ARCH_TYPE_SYNC);
}

// The timer of an ASYNC or SUBSCRIBE destination, and its send delay.
int32_t check_timer(const arch_cfg* a, const char* kind, int32_t check_timers)
{
    // A missing name is an error even if the caller did not ask for the timer to be looked up.
    if (a->timer_name[0] == '\0') {
        arch_report("Archive [%s] is %s type, but not configured timer ARCH_TIMER_NAME in zqarch.ini.\n", a->name,
                    kind);
        return kBadValue;
    }
    // Just the value 1 turns the lookup on; with another value a name that matches no timer
    // passes.
    if (check_timers == 1 && !ziz_instcfg::arch_timer_exists(a->timer_name)) {
        arch_report("Archive [%s] is %s type, but timer %s not found, please check zqtimer.ini configuration and "
                    "TIMER_INI in zq.ini.\n",
                    a->name, kind, a->timer_name);
        return kNoTimer;
    }
    // 1440 is accepted, 1441 refused. SUBSCRIBE and ASYNC share this limit.
    if (a->send_delay > 1440) {
        arch_report("Archive [%s] is %s type, but ARCH_SEND_DELAY is not valid value in zqarch.ini.\n", a->name,
                    kind);
        return -971;
    }
    return 0;
}

// The unset mark passes, otherwise the value must lie in 0 to most. With most at 18, 18 passes and
// 19 gives kBadValue. The format must take the name and two integers in that order, the lower end
// being printed as 0. Callers pass the mark that fits the field: kUnset16 for 16-bit fields,
// kUnset32 for 32-bit ones.
int32_t check_member_setting(uint32_t value, uint32_t unset, uint32_t most, const char* format, const char* name)
{
    if (value != unset && value > most) {
        arch_report(format, name, 0, static_cast<int>(most));
        return kBadValue;
    }
    return 0;
}

// Looks at the member's own settings and makes no instance lookup. Clashes between members are
// found later, by check_members.
int32_t check_raft_member(const arch_cfg* a)
{
    // The empty test is needed again here, since arch_cfg_validate lets an empty dest through when
    // there are two or more instances.
    if (a->dest[0] == '\0' || strlen(a->dest) > kMaxPath) {
        arch_report("ARCH_DEST name %s is empty or too long(max %d)\n", a->dest, kMaxPath);
        return kBadDest;
    }
    if (!mp_bp_or_bs() && (a->dest_ip[0] == '\0' || a->dest_port == 0)) {
        arch_report("Current database is not in BP mode, need config ARCH_DEST_IP and ARCH_DEST_PORT in "
                    "zqarch.ini, ARCH_NAME is %s\n",
                    a->name);
        return kBadValue;
    }
    const bool learner = a->type == ARCH_TYPE_LEARNER;
    // A RAFT member needs an id from 0 to 31, and the unset mark fails this test as well. A
    // learner is held to it only once it has a center id; without one it may leave dest_id unset.
    if ((!learner || a->center_id != kUnset16) && a->dest_id > 31) {
        arch_report("ARCH_DEST_ID not config or value is invalid in [%s], must between %d and %d.\n", a->name, 0,
                    31);
        return kBadValue;
    }
    // Each step runs only if the ones before it passed, so one message appears for the first bad
    // value. The first three settings go up to 18, the commit setting is 0 or 1.
    int32_t rc = check_member_setting(a->center_id, kUnset16, 18,
                                      learner ? "ARCH_CENTER_ID not value is invalid in [%s], must between %d and %d.\n"
                                              : "ARCH_CENTER_ID value is invalid in [%s], must between %d and %d.\n",
                                      a->name);
    if (rc == 0)
        rc = check_member_setting(a->vote_priority, kUnset32, 18,
                                  "ARCH_VOTE_PRIORITY value is invalid in [%s], must between %d and %d.\n", a->name);
    if (rc == 0)
        rc = check_member_setting(a->district_id, kUnset32, 18,
                                  "ARCH_DISTRICT_ID value is invalid in [%s], must between %d and %d.\n", a->name);
    if (rc == 0)
        rc = check_member_setting(a->center_commit, kUnset32, 1,
                                  "ARCH_CENTER_COMMIT value is invalid in [%s], must between %d and %d.\n", a->name);
    return rc;
}

// A connection text as it may be shown: the password between the first
// '/' and the last '@' is hidden.
std::string shown_login(const char* text)
{
    std::string t(text);
    const size_t slash = t.find('/');
    const size_t at = t.rfind('@');
    if (slash != std::string::npos)
        t.replace(slash + 1, (at != std::string::npos && at > slash ? at : t.size()) - slash - 1, "******");
    return t;
}

int32_t check_subscribe(const arch_cfg* a, int32_t check_timers)
{
    if (a->dest[0] == '\0' || strlen(a->dest) > kMaxPath) {
        // For this type dest is a connection text that can contain a password, so it goes through
        // shown_login before it reaches the console or the log.
        arch_report("ARCH_DEST name %s is empty or too long(max %d)\n", shown_login(a->dest).c_str(), kMaxPath);
        return kBadDest;
    }
    const int32_t rc = check_timer(a, "SUBSCRIBE", check_timers);
    if (rc != 0)
        return rc;
    // 0 stands for a mode that was not set, so a SUBSCRIBE destination must name one of 1 to 3.
    if (a->subscribe_mode < 1 || a->subscribe_mode > 3) {
        arch_report("Archive [%s] is SUBSCRIBE type, but ARCH_SUBSCRIBE_MODE is not valid value in zqarch.ini.\n",
                    a->name);
        return kBadValue;
    }
    // 0 to 1024 are accepted; zero is not treated as missing.
    if (a->threshold_per_second > 1024) {
        arch_report("Archive [%s] is SUBSCRIBE type, but ARCH_THRESHOLD_PER_SECOND is not valid value in "
                    "zqarch.ini.\n",
                    a->name);
        return kBadValue;
    }
    return 0;
}

// The Raft settings this instance needs once RAFT members exist.
int32_t check_raft_settings(const arch_cfg_sys& s)
{
    // Called by check_counts once at least one RAFT member exists. The same exemption as for the
    // members applies: in BP, MP or BS mode the address may be absent.
    if (!mp_bp_or_bs() && (s.xmal_ip[0] == '\0' || s.xmal_port == 0)) {
        arch_report("Current database is not in BP mode, need config XMAL_IP and XMAL_PORT in zqarch.ini!\n");
        return kBadValue;
    }
    // This and the tests for the other intervals and the id ask whether the setting is present at
    // all. The ranges in the texts come from the key table and are not compared here.
    if (s.xmal_hb_interval == kUnset32) {
        arch_report("Please check XMAL_HB_INTERVAL[%d] value, must be configured between %d and %d!\n",
                    static_cast<int>(s.xmal_hb_interval), static_cast<int>(row(kRowXmalHb)->min),
                    static_cast<int>(row(kRowXmalHb)->max));
        return kBadValue;
    }
    // The unset mark of this interval is 0, not kUnset32 as for its neighbours; the writer follows
    // the same rule.
    if (s.raft_hb_interval == 0) {
        arch_report("Please check RAFT_HB_INTERVAL[%d] value, must be configured between %d and %d!\n",
                    static_cast<int>(s.raft_hb_interval), static_cast<int>(row(kRowRaftHb)->min),
                    static_cast<int>(row(kRowRaftHb)->max));
        return kBadValue;
    }
    if (s.raft_vote_interval == kUnset32) {
        arch_report("Please check RAFT_VOTE_INTERVAL value, must be configured between %d and %d and must be at "
                    "least twice as large as the RAFT_HB_INTERVAL value!\n",
                    static_cast<int>(row(kRowRaftVote)->min), static_cast<int>(row(kRowRaftVote)->max));
        return kBadValue;
    }
    // With a heartbeat of 500 a vote interval of 1000 passes and 999 is refused. A vote interval
    // of 0 skips the rule. Doubling with 2ull works in 64 bits, so a large heartbeat cannot wrap
    // around and look small.
    if (s.raft_vote_interval != 0 && s.raft_vote_interval < 2ull * s.raft_hb_interval) {
        arch_report("Please check RAFT_VOTE_INTERVAL[%d] and RAFT_HB_INTERVAL[%d] value, the RAFT_VOTE_INTERVAL "
                    "value must be at least twice as large as the RAFT_HB_INTERVAL value!\n",
                    static_cast<int>(s.raft_vote_interval), static_cast<int>(s.raft_hb_interval));
        return kBadValue;
    }
    if (s.raft_self_id == kUnset16) {
        arch_report("Please check RAFT_SELF_ID[%d] value, must be configured between %d and %d!\n",
                    static_cast<int>(s.raft_self_id), static_cast<int>(row(kRowRaftSelfId)->min),
                    static_cast<int>(row(kRowRaftSelfId)->max));
        return kBadValue;
    }
    return 0;
}

// Counts and combinations of types, in the order the answers take.
int32_t check_counts(arch_cfg_sys& s)
{
    // The counts are read once, up front, and the caller holds the record's lock so that they stay
    // true. Several rules can be broken together; the first test that fails decides the code, so
    // moving a test changes what users see.
    const uint32_t local = arch_cfg_get_local_cnt();
    const uint32_t realtime = arch_cfg_get_realtime_cnt();
    const uint32_t sync = arch_cfg_get_sync_cnt();
    const uint32_t async = arch_cfg_get_async_cnt();
    const uint32_t timely = arch_cfg_get_timely_cnt();
    const uint32_t remote = arch_cfg_get_remote_cnt();
    const uint32_t raft = arch_cfg_get_cnt_by_type(ARCH_TYPE_RAFT);
    const uint32_t learner = arch_cfg_get_cnt_by_type(ARCH_TYPE_LEARNER);
    const uint32_t subscribe = arch_cfg_get_cnt_by_type(ARCH_TYPE_SUBSCRIBE);
    // Eight are allowed and nine refused; the limits below follow the same pattern with their own
    // numbers.
    if (sync > 8)
        return -977;
    if (raft > 0 && sync > 0) {
        arch_report("SYNC archive cannot exist with RAFT\n");
        return -855;
    }
    if (remote > 0 && s.send_policy == 1) {
        arch_report("Cannot configure ARCH_SEND_POLICY as 1 when in ZSC\n");
        return kBadValue;
    }
    if (local > 8)
        return -812;
    // Each remote kind needs at least one LOCAL destination beside it. The test is repeated per
    // type to keep its place among the codes.
    if (sync > 0 && local == 0)
        return kNoLocal;
    if (async > 8)
        return -813;
    if (async > 0 && local == 0)
        return kNoLocal;
    if (realtime > 0) {
        if (realtime > 8)
            return -814;
        if (local == 0)
            return kNoLocal;
        // Settled here, before check_each runs, because check_realtime_or_timely reads the
        // file-wide value to fill in destinations that left theirs unset.
        if (s.wait_apply == 255)
            s.wait_apply = 0;
        if (raft > 0) {
            arch_report("Can not configure realtime and raft arch at the same time\n");
            return kBadValue;
        }
        // REALTIME and TIMELY exclude each other. The branch below can therefore assume that no
        // REALTIME destination exists.
        if (timely > 0)
            return -846;
    } else if (timely > 0) {
        if (timely > 8)
            return -845;
        if (local == 0)
            return kNoLocal;
        // TIMELY has the opposite default to REALTIME, so an unset file-wide value becomes 1 here
        // and 0 above.
        if (s.wait_apply == 255)
            s.wait_apply = 1;
        if (raft > 0) {
            arch_report("Can not configure timely and raft arch at the same time\n");
            return kBadValue;
        }
        if (s.send_policy == 1) {
            arch_report("Can not configure ARCH_SEND_POLICY as 1 for timely archive\n");
            return kBadValue;
        }
    }
    // Either branch rules the other out: RAFT beside REMOTE is refused inside the first, so the
    // Raft settings are looked at only in a list without REMOTE destinations.
    if (remote > 0) {
        if (remote > 3)
            return -847;
        if (local == 0)
            return kNoLocal;
        if (raft > 0) {
            arch_report("Can not configure remote and raft arch at the same time\n");
            return kBadValue;
        }
    } else if (raft > 0) {
        if (local == 0)
            return kNoLocal;
        const int32_t rc = check_raft_settings(s);
        if (rc != 0)
            return rc;
    }
    // Not part of the chain above, since learners may stand beside RAFT members. Nine are
    // accepted, the tenth is refused.
    if (learner > 0) {
        if (learner > 9) {
            aq_fprintf_inner(stderr, "The number of LEARNER archive configurations cannot be more than 9.\n");
            elog_report_ex(ELOG_ERROR, "The number of LEARNER archive configurations cannot be more than 9\n");
            return -853;
        }
        if (local == 0)
            return kNoLocal;
    }
    // A SUBSCRIBE destination tolerates nothing but LOCAL ones beside it. The mixture is tested
    // before the number, so two subscribers next to a SYNC destination give -856, not -858.
    if (subscribe > 0) {
        if (realtime + sync + async + timely + remote + raft + learner > 0)
            return -856;
        if (local == 0)
            return kNoLocal;
        if (subscribe > 1)
            return -858;
    }
    return 0;
}

// Members against each other and against this instance. A learner may
// come without a member id: two unset ids are not the same id.
int32_t check_members(const arch_cfg_sys& s, const std::vector<const arch_cfg*>& members)
{
    // In BP, MP or BS mode addresses may be left empty, and two empty ones with port 0 would look
    // like a duplicate; so they are compared only in the other modes.
    const bool addresses = !mp_bp_or_bs();
    for (size_t i = 0; i < members.size(); i++) {
        const arch_cfg* a = members[i];
        // Starting at i + 1 compares each pair once: three members give the pairs 0-1, 0-2 and
        // 1-2. The tests against this instance follow outside the inner loop, so the last member
        // gets them too.
        for (size_t j = i + 1; j < members.size(); j++) {
            const arch_cfg* b = members[j];
            if (strcasecmp(a->dest, b->dest) == 0) {
                arch_report("Config error,has same ARCH_DEST name %s\n", a->dest);
                return kBadValue;
            }
            if (addresses && strcasecmp(a->dest_ip, b->dest_ip) == 0 && a->dest_port == b->dest_port) {
                arch_report("Config error, has same ARCH_DEST_IP(%s) and ARCH_DEST_PORT(%d)\n", a->dest_ip,
                            a->dest_port);
                return kBadValue;
            }
            // Testing one side for the mark is enough, because equal ids mean that the other side
            // is unset as well.
            if (a->dest_id != kUnset16 && a->dest_id == b->dest_id) {
                arch_report("Config error, has same ARCH_DEST_ID(%d)\n", a->dest_id);
                return kBadValue;
            }
        }
        if (addresses && strcasecmp(s.xmal_ip, a->dest_ip) == 0 && s.xmal_port == a->dest_port) {
            arch_report("Config error, has same XMAL_IP(%s)/XMAL_PORT(%d) with ARCH_DEST_IP(%s)/ARCH_DEST_PORT(%d)\n",
                        s.xmal_ip, s.xmal_port, a->dest_ip, a->dest_port);
            return kBadValue;
        }
        // This instance is a member too, so its own id must not appear among the destinations.
        if (a->dest_id != kUnset16 && s.raft_self_id == a->dest_id) {
            arch_report("Config error, has same ARCH_DEST_ID(%d)\n", a->dest_id);
            return kBadValue;
        }
    }
    return 0;
}

// True as soon as one of the four settings differs from its unset mark. check_each uses it to
// refuse them under ZPC.
bool center_setting(const arch_cfg* a)
{
    return a->center_id != kUnset16 || a->district_id != kUnset32 || a->vote_priority != kUnset32 ||
           a->center_commit != kUnset32;
}

// Every destination by itself and against the later ones.
int32_t check_each(void* ctx, arch_cfg_sys& s, int32_t check_timers, int32_t force_local, int32_t* last)
{
    // The name may be empty, and then the comparison with dest below is skipped.
    const char* self = ini_get_instance_name();
    const bool remotes = arch_cfg_get_remote_cnt() > 0;
    const bool mpp = ini_get_value2(ctx, INI_PARA_MPP_INI) == 1;
    bool first_local = true;
    std::vector<const arch_cfg*> members;
    for (arch_cfg* a = s.first; a != nullptr; a = a->next) {
        *last = arch_cfg_validate(ctx, a, check_timers, force_local);
        // A negative result stops the walk. Another one is kept in *last and overwritten by the
        // next destination, so the caller ends up with that of the final one.
        if (*last < 0)
            return *last;
        if (self[0] != '\0' && strcasecmp(a->dest, self) == 0) {
            arch_report("Config error in [%s], ARCH_DEST cannot be self instance.\n", a->name);
            return kBadValue;
        }
        // Looking at later entries is enough, since earlier ones have already been compared with
        // this one. Folders must differ in their exact spelling; source instances of two REMOTE
        // destinations are compared without regard to case.
        if (is_folder_type(a->type)) {
            for (const arch_cfg* b = a->next; b != nullptr; b = b->next) {
                if (is_folder_type(b->type) && strcmp(a->dest, b->dest) == 0)
                    return kDestUsed;
                if (a->type == ARCH_TYPE_REMOTE && b->type == ARCH_TYPE_REMOTE &&
                    strcasecmp(a->timer_name, b->timer_name) == 0)
                    return kDestUsed;
            }
        }
        if (mpp && (a->type == ARCH_TYPE_TIMELY || a->type == ARCH_TYPE_REMOTE))
            return kMppForbids;
        // A hang flag other than 1 on the first LOCAL destination is reported but is no error;
        // later LOCAL destinations are not reported.
        if (a->type == ARCH_TYPE_LOCAL && first_local) {
            first_local = false;
            if (a->hang_flag != 1)
                elog_st_report(140, 2, a->name, static_cast<int>(a->hang_flag));
        }
        // Gathered for check_members, which runs once the whole list has passed and so compares
        // members already known to be valid by themselves.
        if (a->type == ARCH_TYPE_RAFT || a->type == ARCH_TYPE_LEARNER) {
            members.push_back(a);
            if (is_zpc_sys() != 0 && center_setting(a)) {
                aq_fprintf_inner(stderr, "Config error, cannot configure "
                                         "ARCH_DISTRICT_ID/ARCH_CENTER_ID/ARCH_CENTER_COMMIT/ARCH_VOTE_PRIORITY in "
                                         "ZPC.\n");
                return kBadValue;
            }
        }
        // Must come after arch_cfg_validate, which has replaced an unset wait_apply by the
        // inherited or default value. A list with a REMOTE destination marks this instance as part
        // of a ZSC cluster.
        if (remotes && a->type == ARCH_TYPE_REALTIME && a->wait_apply == 1) {
            arch_report("Archive [%s] is REALTIME type, and self is ZSC cluster, not allowed to set ARCH_WAIT_APPLY "
                        "or WAIT_APPLY to 1.\n",
                        a->name);
            return kBadValue;
        }
    }
    return check_members(s, members);
}

// Relies on the numeric order of the type constants: a new type whose number falls between
// REALTIME and LEARNER counts as a peer without a change here.
bool has_peer_types(const arch_cfg_sys& s)
{
    for (const arch_cfg* a = s.first; a != nullptr; a = a->next)
        if (a->type >= ARCH_TYPE_REALTIME && a->type <= ARCH_TYPE_LEARNER)
            return true;
    return false;
}

} // namespace

namespace ziz_instcfg {

// The found entry is reduced to a bool before the timer configuration is left, so no pointer into
// it escapes. The answer holds for that moment; the timer can be dropped afterwards.
bool arch_timer_exists(const char* name)
{
    ntimer_cfg_sys_enter();
    const bool found = ntimer_cfg_find_by_name(name) != nullptr;
    ntimer_cfg_sys_exit();
    return found;
}

} // namespace ziz_instcfg

extern "C" {

// Returns 1 for a usable folder and 0 for a bad one, including a null or overlong name. The order
// matters: an ASM path is accepted before the tests that need an ordinary directory.
int32_t arch_cfg_check_local_path_validate(const char* folder, int32_t force_local)
{
    if (folder == nullptr || strlen(folder) > kMaxPath)
        return 0;
    // With force_local set the shortcut is off, and an ASM path has to pass as an ordinary
    // directory like the rest.
    if (force_local == 0 && os_file_path_is_asm(folder) != 0)
        return 1;
    if (ini_path_is_os_tmpdir(folder, 0) != 0) {
        aq_fprintf_inner(stderr, "arch_cfg_check_local_path_validate is tmp directory[%s]\n", folder);
        return 0;
    }
    if (os_dir_is_exist(folder) != 0)
        return 1;
    // A missing folder is created on the spot, so a successful check can change the disk.
    return os_dir_create(folder) != 0 ? 1 : 0;
}

int32_t arch_cfg_local_dest_check(void* ctx, const char* folder, int32_t force_local)
{
    if (folder == nullptr || folder[0] == '\0')
        return 0;
    if (arch_cfg_check_local_path_validate(folder, force_local) == 0)
        return 0;
    // No probe is written for an ASM path; its form alone decides.
    if (force_local == 0 && os_file_path_is_asm(folder) != 0)
        return 1;
    // A probe file proves the folder writable; a busy device gets a few
    // seconds before the folder counts as unusable.
    const unsigned process = static_cast<unsigned>(getpid());
    for (int attempt = 0; attempt < kProbeTries; attempt++) {
        if (attempt > 0)
            os_thread_sleep(kProbePauseMs);
        // The folder has at most 256 characters by now. The rest of the name needs at most 34 more
        // (8 hex digits for the process, 11 for the tick), so 64 spare bytes hold it with the
        // closing zero.
        char probe[kMaxPath + 64];
        // Process id and tick count keep the names of two processes, or of two tries, apart. The
        // tick is read anew on each try.
        snprintf(probe, sizeof probe, "%s%s.ARCHIVE_%x_%d.DAT", folder, "/", process,
                 static_cast<int>(zq_get_tick_count()));
        const os_file_handle h = os_file_create_with_init(ctx, probe, 4096, 0, 1);
        if (h == -1)
            continue;
        // Closed before it is deleted, so that no handle stays open. Creating the file is what
        // counts; the outcome of the deletion is not looked at.
        os_file_close(h);
        os_file_delete(probe);
        return 1;
    }
    return 0;
}

// Without ARCH_INI nothing is checked and the answer is 0, as it is for a destination with no
// instances.
int32_t arch_cfg_inst_check_in_mal(void* ctx, arch_cfg* a, uint16_t type)
{
    if (!param(ctx, INI_PARA_ARCH_INI))
        return 0;
    if (!param(ctx, INI_PARA_MAL_INI)) {
        aq_fprintf_inner(stderr, "Mal sys not configured, please check MAL_INI in zq.ini\n");
        return kNoMal;
    }
    // The second bound keeps the loop inside inst_names even if inst_cnt is larger than the array.
    for (uint32_t i = 0; i < a->inst_cnt && i < ARCH_CFG_INST_MAX; i++) {
        const char* inst = a->inst_names[i];
        mal_cfg_sys_enter();
        const mal_cfg* site = mal_cfg_sys_find_inst(nullptr, inst);
        const bool found = site != nullptr;
        // Everything needed from the site is copied into bools between enter and exit, because the
        // entry may change once the MAL configuration is left. The messages are then written
        // without holding it.
        const bool reachable = found && site->inst_host[0] != '\0' && site->inst_port != 0;
        mal_cfg_sys_exit();
        if (!found) {
            arch_report("Instance %s cannot find in zqmal.ini\n", inst);
            return kBadDest;
        }
        // The other types need just a known instance; TIMELY needs its host and port as well.
        if (type == ARCH_TYPE_TIMELY && !reachable) {
            arch_report("Timely arch %s has not configured MAL_INST_HOST or MAL_INST_PORT in zqmal.ini\n", inst);
            return kNoMal;
        }
    }
    return 0;
}

int32_t arch_cfg_inst_check_in_netsvr(void* ctx, arch_cfg* a)
{
    if (!param(ctx, INI_PARA_ARCH_INI))
        return 0;
    if (netsvr_cfg_sys_inited() == 0) {
        arch_report("Netsvr cfg sys not inited\n");
        return kNoNetsvr;
    }
    for (uint32_t i = 0; i < a->inst_cnt && i < ARCH_CFG_INST_MAX; i++) {
        uint16_t server = 0;
        // 0xFFFF means that the name is unknown. The server number is a required output and is not
        // used.
        if (netusr_cfg_find_id_by_name(a->inst_names[i], &server) == 0xFFFF) {
            arch_report("Instance %s cannot find on netsvr\n", a->inst_names[i]);
            return kBadDest;
        }
    }
    return 0;
}

// Used for a whole list by check_each and for a single new destination by the add functions. Rules
// common to several types come first, then the switch hands over to the type's own check. REALTIME
// and TIMELY records are changed on the way, as unset values get their defaults.
int32_t arch_cfg_validate(void* ctx, arch_cfg* a, int32_t check_timers, int32_t force_local)
{
    if (a == nullptr)
        return 0;
    // With two or more instances dest is legitimately empty, because the names are then kept in
    // inst_names alone.
    if (a->dest[0] == '\0' && a->inst_cnt < 2) {
        const char* key = a->type == ARCH_TYPE_REMOTE ? "ARCH_INCOMING_PATH" : "ARCH_DEST";
        aq_fprintf_inner(stderr, "%s not configured in archive %s.\n", key, a->name);
        elog_report_ex(ELOG_ERROR, "%s not configured in archive %s", key, a->name);
        return kBadDest;
    }
    std::string sample;
    if (is_folder_type(a->type)) {
        const int32_t rc = check_sample_name(ctx, a, &sample);
        if (rc != 0)
            return rc;
    }
    if (a->type != ARCH_TYPE_ASYNC && a->type != ARCH_TYPE_SUBSCRIBE && a->send_delay != 0) {
        arch_report("ARCH_SEND_DELAY is only supported for async archive type\n");
        return kBadDest;
    }
    const bool realtime_or_timely = a->type == ARCH_TYPE_REALTIME || a->type == ARCH_TYPE_TIMELY;
    // 255 means not configured. REALTIME and TIMELY turn it into 0 in their own check; other types
    // keep 255 and so pass again when they are checked a second time.
    if (!realtime_or_timely && __atomic_load_n(&a->failover, __ATOMIC_ACQUIRE) != 255) {
        arch_report("Only realtime or timely archive can configure ARCH_FAILOVER\n");
        return kBadKey;
    }
    if (!realtime_or_timely && a->type != ARCH_TYPE_SYNC && a->type != ARCH_TYPE_ASYNC &&
        a->type != ARCH_TYPE_RAFT && a->standby_apply != 0) {
        arch_report("Only realtime/timely/sync/async/raft archive can configure ARCH_STANDBY_APPLY\n");
        return kBadValue;
    }
    switch (a->type) {
    case ARCH_TYPE_LOCAL: return check_local(ctx, a, sample, force_local);
    case ARCH_TYPE_REMOTE: return check_remote(ctx, a, sample, force_local);
    case ARCH_TYPE_REALTIME:
    case ARCH_TYPE_TIMELY: return check_realtime_or_timely(ctx, a);
    case ARCH_TYPE_SYNC: return check_sync(ctx, a);
    case ARCH_TYPE_ASYNC: {
        // The timer is tested before the instances, so its error wins when both are wrong.
        const int32_t rc = check_timer(a, "ASYNC", check_timers);
        return rc != 0 ? rc : check_instances(ctx, a, ARCH_TYPE_ASYNC);
    }
    case ARCH_TYPE_RAFT:
    case ARCH_TYPE_LEARNER: return check_raft_member(a);
    case ARCH_TYPE_SUBSCRIBE: return check_subscribe(a, check_timers);
    default: arch_report("Invalid ARCH_TYPE in archive %s ", a->name); return kBadType;
    }
}

int32_t arch_cfg_sys_validate(void* ctx, int32_t check_timers, int32_t force_local)
{
    // Held until return, on each path, because the list is walked several times and defaults are
    // written into it.
    ziz_instcfg::ArchHold hold;
    arch_cfg_sys& s = g_arch_cfg_sys;
    // Goes first for two reasons: a wrong combination is reported before single settings, and the
    // file-wide wait_apply is settled before the destinations inherit it.
    int32_t rc = check_counts(s);
    if (rc != 0)
        return rc;
    int32_t last = 0;
    rc = check_each(ctx, s, check_timers, force_local, &last);
    if (rc < 0)
        return rc;
    // Done for a list with peers, without RAFT members and without netsvr, which is when peers are
    // reached through MAL. The call has no influence on the result returned here.
    if (has_peer_types(s) && arch_cfg_get_raft_cnt() == 0 && !param(ctx, INI_PARA_NETSVR_SHM_KEY))
        mal_cfg_inst_check_in_arch(ctx);
    // The counterpart of center_setting for this instance's own values.
    if (is_zpc_sys() != 0 && (s.self_center_id != kUnset16 || s.self_district_id != kUnset32 ||
                              s.self_vote_priority != kUnset32 || s.self_center_commit != kUnset32)) {
        aq_fprintf_inner(stderr, "Config error, cannot configure "
                                 "SELF_DISTRICT_ID/SELF_CENTER_ID/SELF_CENTER_COMMIT/SELF_VOTE_PRIORITY in ZPC.\n");
        return kBadValue;
    }
    // A list with neither REALTIME nor TIMELY leaves the value unset up to here. After a
    // successful check readers no longer meet 255.
    if (s.wait_apply == 255)
        s.wait_apply = 0;
    return last;
}

} // extern "C"
