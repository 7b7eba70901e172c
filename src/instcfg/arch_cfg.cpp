/* zqarch.ini: the process-wide archive record, the reader's operations
   (file code 2), the start-up reading, the lock, the counters and the
   checks of destination texts as they are read. A caller's own record
   is filled the same way without any lock. */
#include "instcfg/arch_cfg.h"

#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>

#include "base/console.h"
#include "base/event_log.h"
#include "base/ini_para_no.h"
#include "base/login_string.h"
#include "base/path.h"
#include "common/svc_lookup.h"
#include "instcfg/instcfg_local.h"
#include "instcfg/mal_cfg_low.h"
#include "instcfg/row_fields.h"
#include "net/local_addr.h"
#include "os/file_check.h"
#include "os/file_copy.h"
#include "os/file_open.h"
#include "os/os_memory.h"
#include "paramfiles/ini_files.h"
#include "paramfiles/other_ini_read.h"
#include "params/ini_getters.h"
#include "params/ini_info.h"

// Reads archive settings into a doubly linked list of destinations plus file-wide settings, and
// answers counts and lookups from them. The start-up path prepares this record, has the INI reader
// create a destination for each section and add its keys one at a time, then validates the result.
// A null record pointer means this process-wide record and takes its lock; a caller's own record
// passes through the same functions unlocked. Within a section ARCH_TYPE must precede the
// destination, timer name and incoming path, since the type decides how they are checked and
// stored.
arch_cfg_sys g_arch_cfg_sys;

namespace {

using ziz_instcfg::kNoSection;
using ziz_instcfg::kNoFile;
using ziz_instcfg::kNoMemory;
using ziz_instcfg::kDuplicate;
using ziz_instcfg::kBadKey;
using ziz_instcfg::kBadValue;
using ziz_instcfg::kDestUsed;
using ziz_instcfg::kBadDest;
using ziz_instcfg::kNoTimer;
constexpr int32_t kBadSvcPort = -838;
using ziz_instcfg::kTooLong;
using ziz_instcfg::kSelf;
constexpr int32_t kBadDestPath = -958;
constexpr int32_t kTooMany = -961;
constexpr int32_t kRaftOnReread = -2073;

// Rows of the shared key table that are archive keys.
enum ArchKey : int32_t {
    // These numbers are positions in the key table that ini_get_other_ini_array_index searches. A
    // row moved there must be moved here too, or a key would be stored in another key's field.
    kArchType = 26,
    kDest = 27,
    kTimerName = 28,
    kFileSize = 29,
    kSpaceLimit = 30,
    kHangFlag = 31,
    kWaitApplyAll = 32,
    kReserveTime = 33,
    kIncomingPath = 34,
    kFlushBufSize = 35,
    kXmalHb = 36,
    kRaftHb = 37,
    kRaftVote = 38,
    kDestIp = 39,
    kDestPort = 40,
    kXmalIp = 41,
    kXmalPort = 42,
    kLocalShare = 43,
    kLocalShareCheck = 44,
    kSendDelay = 45,
    kRaftSelfId = 46,
    kDestId = 47,
    kRaftLearner = 48,
    kWaitApply = 49,
    kRecoverTime = 50,
    kRaftPkg = 51,
    kSelfCenterId = 52,
    kCenterId = 53,
    kFailover = 54,
    kSubscribeMode = 55,
    kThreshold = 56,
    kRecvPath = 57,
    kStandbyApply = 58,
    kSendPolicy = 59,
    kSelfDistrictId = 60,
    kDistrictId = 61,
    kSelfCenterCommit = 62,
    kCenterCommit = 63,
    kSelfVotePriority = 64,
    kVotePriority = 65,
    kAsmMirror = 284,
    kAsmStriping = 285,
};

// Archive keys sit in two separate stretches of the table, 26 to 65 and 284 to 285. A key from
// between them, say row 100, is known to the table but still refused here with kBadKey by
// arch_cfg_add_value.
bool archive_row(int32_t row) { return (row >= kArchType && row <= kVotePriority) || row == kAsmMirror || row == kAsmStriping; }

// Tells the keys stored in the record from those stored in one destination. These may stand before
// the first section, where no destination exists yet. A row added here also needs its own case in
// store_file_wide, whose default branch writes self_center_commit.
bool file_wide(int32_t row)
{
    switch (row) {
    case kWaitApplyAll:
    case kReserveTime:
    case kLocalShare:
    case kLocalShareCheck:
    case kXmalHb:
    case kRaftHb:
    case kRaftVote:
    case kXmalIp:
    case kXmalPort:
    case kRaftSelfId:
    case kRaftLearner:
    case kAsmMirror:
    case kAsmStriping:
    case kRaftPkg:
    case kSelfCenterId:
    case kSendPolicy:
    case kSelfDistrictId:
    case kSelfVotePriority:
    case kSelfCenterCommit: return true;
    default: return false;
    }
}

// The name is the text matched against ARCH_TYPE. The prefix is what arch_cfg_get_name numbers to
// propose a section name; null means the type gets no proposed name.
struct TypeName {
    const char* name;
    const char* prefix;
};

// Indexed directly by the ARCH_TYPE_ constants, so the order of the rows must follow their values
// and the last row must be the one for ARCH_TYPE_SUBSCRIBE.
constexpr TypeName kArchTypes[] = {
    {"NONE", nullptr},
    {"LOCAL", "ARCHIVE_LOCAL"},
    {"REALTIME", "ARCHIVE_REALTIME"},
    {"SYNC", "ARCHIVE_SYNC"},
    {"ASYNC", "ARCHIVE_ASYNC"},
    {"TIMELY", "ARCH_TIMELY"},
    {"REMOTE", "ARCH_REMOTE"},
    {"RAFT", nullptr},
    {"LEARNER", nullptr},
    {"SUBSCRIBE", "ARCHIVE_SUBSCRIBE"},
};

using ziz_instcfg::arch_report;

// The record's lock, taken only for the process-wide record.
class ArchRecordHold {
public:
    // Follows the same convention as of(): null stands for the process-wide record. Passing the
    // address of g_arch_cfg_sys itself selects that record without locking it, which suits a
    // caller that already holds the lock.
    explicit ArchRecordHold(const arch_cfg_sys* record) : held_(record == nullptr)
    {
        if (held_)
            os_mutex2_enter(&g_arch_cfg_sys.mutex);
    }
    ~ArchRecordHold()
    {
        if (held_)
            os_mutex2_exit(&g_arch_cfg_sys.mutex);
    }
    // A copy would leave the mutex a second time when it is destroyed.
    ArchRecordHold(const ArchRecordHold&) = delete;
    ArchRecordHold& operator=(const ArchRecordHold&) = delete;

private:
    bool held_;
};

// Resolves the record without locking it. A caller working on the process-wide record arranges the
// lock separately, as arch_cfg_create and arch_cfg_add_value do with ArchRecordHold.
arch_cfg_sys& of(arch_cfg_sys* record) { return record != nullptr ? *record : g_arch_cfg_sys; }

using ziz_instcfg::copy_text;

// Pops destinations from the head until none is left, lowering arch_cnt with each one so that it
// ends at zero for a consistent list. File-wide settings stay as they are. The lock is the
// caller's business.
void free_list(arch_cfg_sys& s)
{
    while (s.first != nullptr) {
        arch_cfg* a = s.first;
        s.first = a->next;
        arch_cfg_destroy(a);
        os_free(a);
        s.arch_cnt--;
    }
    s.last = nullptr;
}

void clear_raft_settings(arch_cfg_sys& s)
{
    // The count is stored atomically because arch_cfg_get_raft_cnt loads it without taking the
    // lock.
    __atomic_store_n(&s.raft_cnt, 0, __ATOMIC_RELEASE);
    s.self_center_commit = s.self_district_id = s.self_vote_priority = s.xmal_hb_interval = 0xFFFFFFFFu;
    s.raft_hb_interval = s.raft_vote_interval = s.raft_pkg_interval = 0;
    s.raft_self_id = 65535;
    s.self_center_id = 65535;
    s.xmal_ip[0] = '\0';
    s.xmal_port = 0;
}

// A second reading drops the Raft members and settings it met again,
// in the record only: the file stays as the operator wrote it.
void drop_raft_members(arch_cfg_sys& s)
{
    os_mutex2_enter(&s.mutex);
    for (arch_cfg* a = s.first; a != nullptr;) {
        // Taken before the unlinking, which sets the links of the removed destination to null, and
        // before its block is freed.
        arch_cfg* next = a->next;
        if (a->type == ARCH_TYPE_RAFT || a->type == ARCH_TYPE_LEARNER) {
            ziz_instcfg::arch_unlink(&s, a);
            os_free(a);
        }
        a = next;
    }
    clear_raft_settings(s);
    os_mutex2_exit(&s.mutex);
}

// An integer value of a key row: automatic base, taken as 32 bits, within
// the row's range (0 also for the keys where it means "off").
int32_t row_integer_value(int32_t row, const char* key, const char* value, uint32_t* out)
{
    char text[ARCH_CFG_DEST_MAX + 1];
    copy_text(text, sizeof text, value);
    uint64_t wide = 0;
    if (!ziz_instcfg::auto_number(text, &wide))
        return kBadValue;
    const uint32_t v = static_cast<uint32_t>(wide);
    const other_ini_info* info = ini_get_other_ini_info_by_index(static_cast<uint32_t>(row));
    const bool zero_ok = row == kXmalHb || row == kRaftVote || row == kSpaceLimit;
    // The comparison is made in 64 bits because an unsigned 32-bit value such as 4294967295 does
    // not fit a signed 32-bit integer and would turn negative there.
    if ((v == 0 && zero_ok) || (static_cast<int64_t>(v) >= info->min && static_cast<int64_t>(v) <= info->max)) {
        *out = v;
        return 0;
    }
    arch_report("arch_cfg %s value %s is invalid\n", key, value);
    return kBadValue;
}

// Covers just the three keys that need the type first; another row passed here would be reported
// as ARCH_INCOMING_PATH.
const char* before_type_text(int32_t row)
{
    return row == kDest ? "ARCH_DEST" : row == kTimerName ? "ARCH_TIMER_NAME" : "ARCH_INCOMING_PATH";
}

// The folder of a LOCAL or REMOTE destination: checked, stored without
// one trailing separator.
int32_t store_folder(arch_cfg_sys* record, arch_cfg* a, const char* value)
{
    const int32_t rc = arch_cfg_check_dest_validate(record, value, a->type);
    if (rc < 0)
        return rc;
    copy_text(a->dest, sizeof a->dest, value);
    cut_path_end_dir(a->dest);
    return 0;
}

// Chooses the check and the target field by archive type, so the type must already be set. LOCAL
// keeps a folder, SUBSCRIBE a login string, REMOTE a name, and the remaining types a list of
// instance names separated by slashes.
int32_t store_dest(void* ctx, arch_cfg_sys* record, arch_cfg* a, const char* value)
{
    switch (a->type) {
    case ARCH_TYPE_SUBSCRIBE: {
        std::string text(value);
        const size_t from = text.find_first_not_of(" \t");
        // Blanks at both ends are cut before the check. A value of nothing but blanks becomes an
        // empty text, which arch_cfg_check_subscb_dest refuses with kBadDest.
        text = from == std::string::npos ? std::string() : text.substr(from, text.find_last_not_of(" \t") - from + 1);
        const int32_t rc = arch_cfg_check_subscb_dest(ctx, text.c_str());
        if (rc < 0)
            return rc;
        copy_text(a->dest, sizeof a->dest, text.c_str());
        return 0;
    }
    case ARCH_TYPE_LOCAL: return store_folder(record, a, value);
    case ARCH_TYPE_REMOTE: {
        const int32_t rc = arch_cfg_check_dest_validate(record, value, a->type);
        if (rc < 0)
            return rc;
        // For a REMOTE archive the name goes into timer_name, leaving dest free for the folder
        // that ARCH_INCOMING_PATH gives. names() therefore compares timer_name for this type.
        copy_text(a->timer_name, sizeof a->timer_name, value);
        ziz_instcfg::upper(a->timer_name);
        return 0;
    }
    default: return arch_cfg_inst_dests_validate(record, a, value);
    }
}

// Integer keys arrive already converted and range-checked in v; XMAL_IP is the one key here that
// uses the text. The narrowing casts rely on the range of the key's table row.
int32_t store_file_wide(arch_cfg_sys& s, int32_t row, uint32_t v, const char* value)
{
    switch (row) {
    case kWaitApplyAll: s.wait_apply = v; break;
    case kReserveTime: s.reserve_time = v; break;
    case kLocalShare: s.local_share = v; break;
    case kLocalShareCheck: s.local_share_check = v; break;
    case kXmalHb: s.xmal_hb_interval = v; break;
    case kRaftHb: s.raft_hb_interval = v; break;
    case kRaftVote: s.raft_vote_interval = v; break;
    case kXmalIp:
        if (strlen(value) > ARCH_CFG_IP_MAX) {
            aq_fprintf_inner(stderr, "XMAL_IP value is too long, must be smaller than %d!\n", ARCH_CFG_IP_MAX);
            return kBadValue;
        }
        copy_text(s.xmal_ip, sizeof s.xmal_ip, value);
        break;
    case kXmalPort: s.xmal_port = static_cast<uint16_t>(v); break;
    case kRaftSelfId: s.raft_self_id = v; break;
    case kRaftLearner: __atomic_store_n(&s.raft_learner, v, __ATOMIC_RELEASE); break;
    case kAsmMirror: s.asm_mirror = static_cast<uint8_t>(v); break;
    case kAsmStriping:
        // The table range can only give a lowest and a highest value, so the accepted steps are
        // checked here: 64 passes, while 48 is refused even though it lies between two accepted
        // values.
        if (v != 0 && v != 8 && v != 16 && v != 32 && v != 64 && v != 128 && v != 256) {
            aq_fprintf_inner(stderr, "ARCH_ASM_STRIPING value is invalid(must be 0/8/16/32/64/128/256\n");
            return kBadValue;
        }
        s.asm_striping = static_cast<uint16_t>(v);
        break;
    case kRaftPkg: s.raft_pkg_interval = v; break;
    case kSelfCenterId: s.self_center_id = static_cast<uint16_t>(v); break;
    case kSendPolicy: s.send_policy = v; break;
    case kSelfDistrictId: s.self_district_id = v; break;
    case kSelfVotePriority: s.self_vote_priority = v; break;
    default: s.self_center_commit = v; break;
    }
    return 0;
}

// Stores one key of a section. Integer keys come converted in v, text keys are taken from value
// and checked here. The default branch writes vote_priority, so a new destination key without its
// own case would overwrite that field.
int32_t store_arch_key(void* ctx, arch_cfg_sys* record, arch_cfg* a, int32_t row, uint32_t v, const char* value)
{
    arch_cfg_sys& s = of(record);
    switch (row) {
    case kArchType:
        a->type = arch_cfg_get_arch_type_by_name(value);
        // An unknown type name leaves the destination at ARCH_TYPE_NONE, so later keys that depend
        // on the type are refused as well.
        if (a->type == ARCH_TYPE_NONE)
            return kBadKey;
        // Only RAFT members are counted, not LEARNER ones. The start-up reading looks at this
        // count to notice Raft settings in a repeated reading.
        if (a->type == ARCH_TYPE_RAFT)
            __atomic_add_fetch(&s.raft_cnt, 1, __ATOMIC_ACQ_REL);
        return 0;
    case kDest:
    case kTimerName:
    case kIncomingPath:
        // Without a type there is no way to tell a folder from an instance name or a login string,
        // so these three keys are refused until ARCH_TYPE has been read.
        if (a->type == ARCH_TYPE_NONE) {
            arch_report("%s %s can not config before ARCH_TYPE\n", before_type_text(row), value);
            return kBadKey;
        }
        if (row == kDest)
            return store_dest(ctx, record, a, value);
        if (row == kIncomingPath)
            return store_folder(record, a, value);
        // An ASYNC archive needs a timer, so an empty name is an error for it; the other types may
        // leave the name empty.
        if (a->type == ARCH_TYPE_ASYNC && value[0] == '\0')
            return kNoTimer;
        copy_text(a->timer_name, sizeof a->timer_name, value);
        return 0;
    case kDestIp:
        if (strlen(value) > ARCH_CFG_IP_MAX) {
            aq_fprintf_inner(stderr, "ARCH_DEST_IP value is too long, must be smaller than %d!\n", ARCH_CFG_IP_MAX);
            return kBadValue;
        }
        copy_text(a->dest_ip, sizeof a->dest_ip, value);
        return 0;
    case kRecvPath:
        if (strlen(value) > 64) {
            aq_fprintf_inner(stderr, "ARCH_RECV_PATH is too long!\n");
            return kBadValue;
        }
        copy_text(a->recv_path, sizeof a->recv_path, value);
        return 0;
    case kFileSize: a->file_size = v; return 0;
    case kSpaceLimit: a->space_limit = v; return 0;
    case kHangFlag: a->hang_flag = static_cast<uint16_t>(v); return 0;
    case kFlushBufSize: a->flush_buf_size = v; return 0;
    case kDestPort: a->dest_port = static_cast<uint16_t>(v); return 0;
    case kSendDelay: a->send_delay = v; return 0;
    case kDestId: a->dest_id = static_cast<uint16_t>(v); return 0;
    case kWaitApply: a->wait_apply = v; return 0;
    // The configured interval and the current one start out equal, as they do in arch_init.
    case kRecoverTime: a->recover_time = a->cur_recover_time = v; return 0;
    case kCenterId: a->center_id = static_cast<uint16_t>(v); return 0;
    case kFailover: a->failover = v; return 0;
    case kSubscribeMode: a->subscribe_mode = v; return 0;
    case kThreshold: a->threshold_per_second = v; return 0;
    case kStandbyApply: a->standby_apply = v; return 0;
    case kDistrictId: a->district_id = v; return 0;
    case kCenterCommit: a->center_commit = v; return 0;
    default: a->vote_priority = v; return 0;
    }
}

// Decides whether a destination already uses the given text, ignoring case. The field compared
// depends on where store_dest put the value: dest, timer_name or the list of instance names.
// SUBSCRIBE archives never match, so they take no part in the duplicate check.
bool names(const arch_cfg* a, const char* text)
{
    switch (a->type) {
    case ARCH_TYPE_LOCAL:
    case ARCH_TYPE_RAFT:
    case ARCH_TYPE_LEARNER: return strcasecmp(a->dest, text) == 0;
    case ARCH_TYPE_REMOTE: return strcasecmp(a->timer_name, text) == 0;
    case ARCH_TYPE_REALTIME:
    case ARCH_TYPE_SYNC:
    case ARCH_TYPE_ASYNC:
    case ARCH_TYPE_TIMELY:
        for (uint32_t i = 0; i < a->inst_cnt && i < ARCH_CFG_INST_MAX; i++)
            if (strcasecmp(a->inst_names[i], text) == 0)
                return true;
        return false;
    default: return false;
    }
}

// A port text of at least two decimal digits up to 65535.
bool port_text(const std::string& port, uint32_t* out)
{
    // The limit of five digits keeps the conversion below from overflowing or throwing: at most it
    // sees 99999, which the last comparison then refuses.
    if (port.size() < 2 || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *out = static_cast<uint32_t>(std::stoul(port));
    return *out <= 65535;
}

/* A service-file server item's host or port without the blanks around it. */
std::string trimmed_item(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The port of a service-file server item that names none.
constexpr uint32_t kSvcDefaultPort = 5236;

} // namespace

namespace ziz_instcfg {

// Sends one message to both stderr and the event log. It is formatted once into a fixed buffer, so
// text beyond 1023 characters is cut. The finished line is passed on as an argument to "%s", so
// percent signs inside a configured value are not read as format directives.
void arch_report(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    aq_fprintf_inner(stderr, "%s", line);
    const size_t n = strlen(line);
    // One newline at the end is removed for the event log, after the console has already received
    // it.
    if (n > 0 && line[n - 1] == '\n')
        line[n - 1] = '\0';
    elog_report_ex(ELOG_ERROR, "%s", line);
}

// Called by the reader for a section header. The new destination becomes the cursor's current one,
// and on failure the cursor holds null, so a section key that follows is refused with kNoSection
// instead of landing in the previous section.
int32_t arch_read_create(void*, void* record, const char* name, ini_other_cursor* cursor, const char*)
{
    arch_cfg* a = nullptr;
    const int32_t rc = arch_cfg_create(static_cast<arch_cfg_sys*>(record), name, &a);
    cursor->current = a;
    return rc;
}

int32_t arch_read_add(void* ctx, void* record, ini_other_cursor* cursor, const char* key, const char* value,
                      const char*)
{
    return arch_cfg_add_value(ctx, static_cast<arch_cfg_sys*>(record), static_cast<arch_cfg*>(cursor->current),
                              key, value);
}

int32_t arch_startup_init(void* ctx, const char* path, int32_t check_timer, int32_t force_local)
{
    return arch_cfg_sys_init(ctx, path, check_timer, force_local);
}

void arch_startup_destroy(void) { arch_cfg_sys_destroy(); }

// Takes a destination out of the list without freeing it; the block then belongs to the caller. No
// lock is taken here, so for the process-wide record the caller must hold it, as drop_raft_members
// does.
void arch_unlink(arch_cfg_sys* record, arch_cfg* a)
{
    arch_cfg_sys& s = of(record);
    if (a->prev != nullptr)
        a->prev->next = a->next;
    else
        s.first = a->next;
    if (a->next != nullptr)
        a->next->prev = a->prev;
    else
        s.last = a->prev;
    a->prev = a->next = nullptr;
    s.arch_cnt--;
}

// Sums the SYNC, ASYNC, REALTIME and TIMELY archives. Archives of type REMOTE are not part of the
// sum, whatever the name suggests.
uint32_t arch_startup_remote_cnt(void)
{
    return arch_cfg_get_sync_cnt() + arch_cfg_get_async_cnt() + arch_cfg_get_realtime_cnt()
           + arch_cfg_get_timely_cnt();
}

} // namespace ziz_instcfg

extern "C" {

// Ignores case and accepts MARCH as a second name for REALTIME. A null or unknown name gives
// ARCH_TYPE_NONE, which callers treat as an error.
uint16_t arch_cfg_get_arch_type_by_name(const char* name)
{
    if (name == nullptr)
        return ARCH_TYPE_NONE;
    if (strcasecmp(name, "MARCH") == 0)
        return ARCH_TYPE_REALTIME;
    for (uint16_t t = ARCH_TYPE_LOCAL; t <= ARCH_TYPE_SUBSCRIBE; t++)
        if (strcasecmp(name, kArchTypes[t].name) == 0)
            return t;
    return ARCH_TYPE_NONE;
}

const char* arch_cfg_get_arch_name_by_type(uint16_t type)
{
    return type <= ARCH_TYPE_SUBSCRIBE ? kArchTypes[type].name : "NONE";
}

// Fills the block with the defaults used when a key is absent from the file. The all-ones values
// (255, 65535, 0xFFFFFFFF) differ from zero so that an explicit 0 in the file can still be told
// from a key that was not given.
void arch_init(arch_cfg* a, const char* name)
{
    memset(static_cast<void*>(a), 0, sizeof *a);
    copy_text(a->name, sizeof a->name, name);
    a->inst_cnt = 1;
    a->file_size = 1024;
    a->hang_flag = 1;
    a->flush_buf_size = 2;
    a->state_flag = 1;
    a->dest_id = 65535;
    a->center_id = 65535;
    a->recover_time = a->cur_recover_time = 60;
    a->wait_apply = 255;
    a->failover = 255;
    a->district_id = a->vote_priority = a->center_commit = 0xFFFFFFFFu;
}

// A destination owns nothing beyond its own block.
void arch_cfg_destroy(arch_cfg*) {}

int32_t arch_cfg_create(arch_cfg_sys* record, const char* name, arch_cfg** out)
{
    // Cleared first, so a failed call never leaves an old pointer with the caller.
    if (out != nullptr)
        *out = nullptr;
    if (name == nullptr || strstr(name, "STANDBY_ARCHIVE") != nullptr) {
        printf("Invalid archive name, cannot include 'STANDBY_ARCHIVE'!\n");
        return kBadValue;
    }
    // Held from the duplicate search to the linking; otherwise two threads could both find the
    // name unused and both add it.
    ArchRecordHold hold(record);
    arch_cfg_sys& s = of(record);
    for (const arch_cfg* a = s.first; a != nullptr; a = a->next)
        if (strcasecmp(a->name, name) == 0)
            return kDuplicate;
    auto* a = static_cast<arch_cfg*>(os_malloc(sizeof(arch_cfg)));
    if (a == nullptr)
        return kNoMemory;
    arch_init(a, name);
    // Appended after the last destination, so the list keeps the order in which the sections were
    // read. From here on the record owns the block.
    ziz_instcfg::arch_link_after(&s, s.last, a);
    if (out != nullptr)
        *out = a;
    return 0;
}

// Entry point for one key and value. It finds the key's table row, checks length and number, then
// stores into the record or the destination. The destination may be null only for file-wide keys;
// a key unknown to the table also gives kNoSection in that case, since the section check comes
// first.
int32_t arch_cfg_add_value(void* ctx, arch_cfg_sys* record, arch_cfg* a, const char* key, const char* value)
{
    if (key == nullptr || value == nullptr)
        return kBadValue;
    const int32_t row = ini_get_other_ini_array_index(key);
    if (a == nullptr && !file_wide(row)) {
        aq_fprintf_inner(stderr, "Invalid [arch_name] or the file contains unrecognized characters!\n");
        return kNoSection;
    }
    // A folder may be up to ARCH_CFG_DEST_MAX characters long, other values 128. The longer limit
    // applies only once ARCH_TYPE has been read as LOCAL or REMOTE.
    const bool folder = a != nullptr && (a->type == ARCH_TYPE_LOCAL || a->type == ARCH_TYPE_REMOTE);
    if (strlen(value) > (folder ? ARCH_CFG_DEST_MAX : 128u))
        return kBadValue;
    // Stays held through the storing functions. That is why the duplicate search they use walks
    // the list without entering the lock.
    ArchRecordHold hold(record);
    if (row < 0)
        return kBadKey;
    uint32_t v = 0;
    if (ini_get_other_ini_info_by_index(static_cast<uint32_t>(row))->kind == OTHER_INI_KIND_INTEGER) {
        const int32_t rc = row_integer_value(row, key, value, &v);
        if (rc != 0)
            return rc;
    }
    if (!archive_row(row))
        return kBadKey;
    if (file_wide(row))
        return store_file_wide(of(record), row, v, value);
    return store_arch_key(ctx, record, a, row, v, value);
}

// Clears the whole record and creates its mutex, so it must run before any locking and not over a
// record still in use: the memset would drop the list without freeing it. The all-ones values mark
// settings the file has not given.
void arch_cfg_sys_init_env(void)
{
    arch_cfg_sys& s = g_arch_cfg_sys;
    memset(static_cast<void*>(&s), 0, sizeof s);
    os_mutex2_create(&s.mutex);
    os_mutex2_set_level(&s.mutex, -51);
    s.wait_apply = 255;
    s.xmal_hb_interval = 0xFFFFFFFFu;
    s.raft_vote_interval = 0xFFFFFFFFu;
    s.raft_self_id = 65535;
    s.self_center_id = 65535;
    s.reserve_time = 0xFFFFFFFFu;
    s.local_share = 255;
    s.local_share_check = 255;
    s.asm_mirror = 255;
    s.asm_striping = 65535;
    s.self_district_id = s.self_vote_priority = s.self_center_commit = 0xFFFFFFFFu;
}

// Reads the file into the process-wide record and validates it if asked. With fresh equal to 1 the
// record is first set up, and a failure tears it down again, mutex included. With fresh equal to 0
// the existing record is kept, and only a failed validation empties it. Returns 0 without reading
// when the ARCH_INI parameter is off.
int32_t arch_cfg_sys_init_with_check(void* ctx, const char* path, int32_t check_timer, int32_t validate_mode,
                                     int32_t force_local, int32_t fresh)
{
    if (fresh == 1)
        arch_cfg_sys_init_env();
    if (ini_get_value2(ctx, INI_PARA_ARCH_INI) == 0)
        return 0;
    const std::string file = path != nullptr ? std::string(path) : ziz_instcfg::config_file_path(ctx, "zqarch.ini");
    // Only the default file is created when missing, and it starts out empty. A path given by the
    // caller is left to the reader, which meets a missing file itself.
    if (path == nullptr && os_file_is_exist(file.c_str()) == 0) {
        // Created by its owner only: it may come to name subscribers.
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (fresh == 1)
                arch_cfg_sys_destroy();
            return kNoFile;
        }
        close(fd);
    }
    // The null record makes the reader's operations fill the process-wide record, locking it for
    // each section and key, so the mutex must exist by now.
    const int32_t rc = ini_read_other_info_for_posix_low(ctx, file.c_str(), 2, nullptr);
    if (rc < 0) {
        if (fresh == 1)
            arch_cfg_sys_destroy();
        return rc;
    }
    // Raft members may only come from the first reading. If a repeated one leaves a nonzero count,
    // they are removed again and the call fails before loaded is set or validation starts.
    if (fresh == 0 && __atomic_load_n(&g_arch_cfg_sys.raft_cnt, __ATOMIC_ACQUIRE) != 0) {
        drop_raft_members(g_arch_cfg_sys);
        return kRaftOnReread;
    }
    __atomic_store_n(&g_arch_cfg_sys.loaded, 1, __ATOMIC_RELEASE);
    // Mode 2 validates in every case, mode 1 only while the NETSVR_SHM_KEY parameter is 0, and
    // other modes skip validation and return success.
    const bool validate =
        validate_mode == 2 || (validate_mode == 1 && ini_get_value2(ctx, INI_PARA_NETSVR_SHM_KEY) == 0);
    if (!validate)
        return 0;
    const int32_t checked = arch_cfg_sys_validate(ctx, check_timer, force_local);
    if (checked < 0) {
        if (fresh == 1)
            arch_cfg_sys_destroy();
        else
            arch_cfg_sys_reset();
        aq_fprintf_inner(stderr, "Validate zqarch.ini error, code=%d\n", checked);
    }
    return checked;
}

int32_t arch_cfg_sys_init(void* ctx, const char* path, int32_t check_timer, int32_t force_local)
{
    return arch_cfg_sys_init_with_check(ctx, path, check_timer, 1, force_local, 1);
}

// Frees the mutex along with the list. Afterwards the record must not be locked until
// arch_cfg_sys_init_env has created the mutex again, and no other thread may still be using it.
void arch_cfg_sys_destroy(void)
{
    arch_cfg_sys& s = g_arch_cfg_sys;
    os_mutex2_free(&s.mutex);
    __atomic_store_n(&s.raft_cnt, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&s.loaded, 0, __ATOMIC_RELEASE);
    free_list(s);
}

// Empties the list but keeps the mutex and the file-wide settings, so other threads can go on
// locking the record. Pointers to its destinations taken earlier become invalid.
void arch_cfg_sys_reset(void)
{
    arch_cfg_sys& s = g_arch_cfg_sys;
    os_mutex2_enter(&s.mutex);
    __atomic_store_n(&s.raft_cnt, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&s.loaded, 0, __ATOMIC_RELEASE);
    free_list(s);
    os_mutex2_exit(&s.mutex);
}

uint32_t arch_cfg_sys_get_hasinit(void) { return __atomic_load_n(&g_arch_cfg_sys.inited, __ATOMIC_ACQUIRE); }

void arch_cfg_sys_enter(void) { os_mutex2_enter(&g_arch_cfg_sys.mutex); }
void arch_cfg_sys_exit(void) { os_mutex2_exit(&g_arch_cfg_sys.mutex); }

// Returns with the lock held. Each call must be paired with arch_cfg_sys_release, and pointers
// into the list should not be used after that.
arch_cfg_sys* arch_cfg_sys_get(void)
{
    arch_cfg_sys_enter();
    return &g_arch_cfg_sys;
}

void arch_cfg_sys_release(void) { arch_cfg_sys_exit(); }

// Counts by walking the list each time and takes no lock, so it can be called between
// arch_cfg_sys_enter and arch_cfg_sys_exit, which a caller needs when the list may change.
uint32_t arch_cfg_get_cnt_by_type(uint16_t type)
{
    uint32_t n = 0;
    for (const arch_cfg* a = g_arch_cfg_sys.first; a != nullptr; a = a->next)
        n += a->type == type;
    return n;
}

uint32_t arch_cfg_get_local_cnt(void) { return arch_cfg_get_cnt_by_type(ARCH_TYPE_LOCAL); }
uint32_t arch_cfg_get_realtime_cnt(void) { return arch_cfg_get_cnt_by_type(ARCH_TYPE_REALTIME); }
uint32_t arch_cfg_get_sync_cnt(void) { return arch_cfg_get_cnt_by_type(ARCH_TYPE_SYNC); }
uint32_t arch_cfg_get_async_cnt(void) { return arch_cfg_get_cnt_by_type(ARCH_TYPE_ASYNC); }
uint32_t arch_cfg_get_timely_cnt(void) { return arch_cfg_get_cnt_by_type(ARCH_TYPE_TIMELY); }
uint32_t arch_cfg_get_remote_cnt(void) { return arch_cfg_get_cnt_by_type(ARCH_TYPE_REMOTE); }
// Refuses with -807 only when the role is 2, at least one SYNC archive exists, and there is
// neither a REALTIME nor a TIMELY one beside it. One REALTIME archive next to the SYNC one is
// enough to pass.
int32_t arch_cfg_sys_check_low(uint16_t role)
{
    if (role == 2 && arch_cfg_get_sync_cnt() > 0 && arch_cfg_get_realtime_cnt() == 0 &&
        arch_cfg_get_timely_cnt() == 0) {
        arch_report("Can not configure sync arch on SYNC or ASYNC standby database\n");
        return -807;
    }
    return 0;
}
// Compares the instances of the mail configuration with the archive destinations. It fails only
// when archiving is on and MAL_INI is off; an instance without an archive merely causes a warning,
// and the result stays 0.
int32_t mal_cfg_inst_check_in_arch(void* ctx)
{
    if (ini_get_value2(ctx, INI_PARA_ARCH_INI) == 0)
        return 0;
    if (ini_get_value2(ctx, INI_PARA_MAL_INI) == 0) {
        aq_fprintf_inner(stderr, "Mal sys not configured, please check MAL_INI in zq.ini\n");
        return -9501;
    }
    const std::string self = ini_get_str_value(ctx, INI_PARA_INSTANCE_NAME);
    mal_cfg_sys_enter();
    const mal_cfg_sys* mal = mal_cfg_sys_get();
    for (uint16_t i = 0; i < mal->n_site && i < MAL_CFG_MAX_SITES; ++i) {
        const char* inst = mal->sites[i].inst_name;
        if (strcasecmp(inst, self.c_str()) == 0 || arch_cfg_find_by_dest_low_without_enter(nullptr, inst) != nullptr)
            continue;
        elog_report_ex(ELOG_WARNING,
                       "Instance(%s) not configured in local zqarch.ini, if it is not in data watch system, "
                       "you can ignore this warnning info!",
                       inst);
    }
    mal_cfg_sys_exit();
    return 0;
}

uint32_t arch_cfg_get_raft_cnt(void) { return __atomic_load_n(&g_arch_cfg_sys.raft_cnt, __ATOMIC_ACQUIRE); }
uint32_t arch_cfg_sys_get_raft_hb_interval(void) { return g_arch_cfg_sys.raft_hb_interval; }
uint32_t arch_cfg_get_wait_apply(void) { return g_arch_cfg_sys.wait_apply; }
uint32_t arch_cfg_get_send_policy(void) { return g_arch_cfg_sys.send_policy; }

// Gives 255 and 65535 respectively when the file has set neither key.
void arch_cfg_get_asm_mirror_striping(uint8_t* mirror, uint16_t* striping)
{
    *mirror = g_arch_cfg_sys.asm_mirror;
    *striping = g_arch_cfg_sys.asm_striping;
}

// Proposes the next free section name for a type by adding one to the largest number found after
// its prefix. With ARCHIVE_LOCAL3 and ARCHIVE_LOCAL7 in the list the result is ARCHIVE_LOCAL8;
// with none it is ARCHIVE_LOCAL1. The buffer must hold ARCH_CFG_NAME_MAX + 1 bytes. For a type
// without a prefix it returns 0 and leaves the buffer untouched.
int32_t arch_cfg_get_name(uint16_t type, char* name)
{
    if (type > ARCH_TYPE_SUBSCRIBE || kArchTypes[type].prefix == nullptr)
        return 0;
    const char* prefix = kArchTypes[type].prefix;
    const size_t plen = strlen(prefix);
    uint64_t largest = 0;
    for (const arch_cfg* a = g_arch_cfg_sys.first; a != nullptr; a = a->next) {
        const char* at = strstr(a->name, prefix);
        if (at == nullptr)
            continue;
        char rest[ARCH_CFG_NAME_MAX + 1];
        copy_text(rest, sizeof rest, at + plen);
        uint64_t n = 0;
        if (ziz_instcfg::auto_number(rest, &n) && n > largest)
            largest = n;
    }
    snprintf(name, ARCH_CFG_NAME_MAX + 1, "%s%llu", prefix, static_cast<unsigned long long>(largest + 1));
    return 0;
}

const char* arch_cfg_get_stat_str(uint8_t status)
{
    switch (status) {
    case 0: return "VALID";
    case 1: return "INVALID";
    case 2: return "ASYNC_SEND";
    default: return "UNKNOWN";
    }
}

const char* arch_get_name_by_status(uint8_t status) { return arch_cfg_get_stat_str(status); }

// Checks common to the destination kinds, in order: length, the instance's own name, a text
// already used in the record, and for LOCAL and REMOTE a valid path. It stores nothing and takes
// no lock, because it also runs while arch_cfg_add_value holds it.
int32_t arch_cfg_check_dest_validate(arch_cfg_sys* record, const char* text, uint16_t type)
{
    const bool folder = type == ARCH_TYPE_LOCAL || type == ARCH_TYPE_REMOTE || type == ARCH_TYPE_NONE;
    if (strlen(text) > (folder ? ARCH_CFG_DEST_MAX : 128u))
        return kTooLong;
    if (strcasecmp(text, ini_get_instance_name()) == 0) {
        aq_fprintf_inner(stderr, "archive_dest can not be self instance!\n");
        return kSelf;
    }
    if (arch_cfg_find_by_dest_low_without_enter(record, text) != nullptr)
        return kDestUsed;
    if ((type == ARCH_TYPE_LOCAL || type == ARCH_TYPE_REMOTE) && is_valid_pathname(text, 0) == 0) {
        aq_fprintf_inner(stderr, "%s arch dest path %s Invalid!\n", type == ARCH_TYPE_LOCAL ? "Local" : "Remote",
                         text);
        return kBadDestPath;
    }
    return 0;
}

// Cuts the next name off a list separated by slashes and moves the cursor behind it, or sets it to
// null after the last one. From "A/B" the first call gives "A" and the second gives "B" with a
// null cursor. The piece buffer needs 129 bytes.
int32_t arch_cfg_calc_next_inst_dest(const char** cursor, char* piece)
{
    const char* from = *cursor;
    const char* slash = strchr(from, '/');
    const size_t n = slash != nullptr ? static_cast<size_t>(slash - from) : strlen(from);
    if (n > 128)
        return kTooLong;
    memcpy(piece, from, n);
    piece[n] = '\0';
    *cursor = slash != nullptr ? slash + 1 : nullptr;
    return 0;
}

int32_t arch_cfg_inst_dests_validate(arch_cfg_sys* record, arch_cfg* a, const char* text)
{
    const char* cursor = text;
    uint32_t n = 0;
    while (cursor != nullptr) {
        char piece[129];
        int32_t rc = arch_cfg_calc_next_inst_dest(&cursor, piece);
        if (rc == 0)
            rc = arch_cfg_check_dest_validate(record, piece, a->type);
        if (rc < 0)
            return rc;
        if (strlen(piece) > ARCH_CFG_INST_NAME_MAX) {
            aq_fprintf_inner(stderr, "ARCH_DEST name %s too long(max %d)\n", piece, ARCH_CFG_INST_NAME_MAX);
            return kBadDest;
        }
        // Checked before the copy below, so the write never goes past the last slot of inst_names.
        if (n == ARCH_CFG_INST_MAX)
            return kTooMany;
        ziz_instcfg::upper(piece);
        copy_text(a->inst_names[n++], sizeof a->inst_names[0], piece);
    }
    a->inst_cnt = static_cast<uint8_t>(n);
    // A single name is also kept in dest, where names() looks for RAFT and LEARNER. So "zq1" gives
    // dest "ZQ1", while "zq1/zq2" gives a count of 2 and an empty dest.
    copy_text(a->dest, sizeof a->dest, n == 1 ? a->inst_names[0] : "");
    return 0;
}

// Checks a subscriber's login string. Only the server part matters: with a port it must not point
// back to this instance, and without one it is either localhost or a service name to be looked up.
int32_t arch_cfg_check_subscb_dest(void* ctx, const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return kBadDest;
    char user[UTL_UID_FIELD_SIZE] = "";
    char password[UTL_UID_FIELD_SIZE] = "";
    char server[UTL_UID_FIELD_SIZE] = "";
    utl_uid_ext options;
    utl_init_uid_ext(&options);
    const int32_t parsed = utl_resolve_userid_low(text, user, password, server, &options, nullptr);
    // Nothing below needs the password, so it is wiped before the result is examined and is gone
    // on the error return too.
    explicit_bzero(password, sizeof password);
    if (parsed != 0)
        return kBadValue;
    const std::string host_port(server);
    const size_t colon = host_port.rfind(':');
    if (colon == std::string::npos)
        return strcasecmp(server, "localhost") == 0 ? 0 : arch_cfg_check_subscb_svc(ctx, server);
    uint32_t port = 0;
    if (!port_text(host_port.substr(colon + 1), &port))
        return kBadSvcPort;
    const std::string host = host_port.substr(0, colon);
    // Both conditions are needed: another port on this machine, or the same port on another
    // machine, is a different instance and is accepted.
    if (port == ini_get_value2(ctx, INI_PARA_PORT_NUM) && comm_is_local_ip(host.c_str()) != 0)
        return kSelf;
    return 0;
}

// Looks up a service name and checks each server listed for it. A name that is not found gives
// kBadDest; otherwise the first bad port or reference to this instance decides the result.
int32_t arch_cfg_check_subscb_svc(void* ctx, const char* name)
{
    struct Walk {
        void* ctx;
        int32_t rc;
    } walk{ctx, 0};
    auto each = [](void* arg, const char* servers) {
        auto* w = static_cast<Walk*>(arg);
        const std::string list(servers);
        // The condition start <= size lets the last item through, and stepping past the end then
        // stops the loop. For "a:1,b" (size 5) start goes 0, 4, 6. An error recorded in rc also
        // stops it, so the first error is the one kept.
        for (size_t start = 0; w->rc == 0 && start <= list.size();) {
            size_t comma = list.find(',', start);
            if (comma == std::string::npos)
                comma = list.size();
            const std::string item = list.substr(start, comma - start);
            start = comma + 1;
            const size_t colon = item.find(':');
            const std::string host = trimmed_item(item.substr(0, colon));
            uint32_t port = kSvcDefaultPort;
            if (colon != std::string::npos) {
                const std::string text = trimmed_item(item.substr(colon + 1));
                // Digits only, leading zeros allowed; the value stops
                // growing once it is out of range.
                port = 0;
                for (const char c : text) {
                    // Testing after each digit keeps the number small: it is at most 65535 before
                    // the next step, so multiplying by ten cannot overflow 32 bits. "00080" gives
                    // 80, and "70000" is refused at its last digit.
                    if (c < '0' || c > '9' || (port = port * 10 + uint32_t(c - '0')) > 65535) {
                        w->rc = kBadSvcPort;
                        return;
                    }
                }
            }
            if (port == ini_get_value2(w->ctx, INI_PARA_PORT_NUM) && comm_is_local_ip(host.c_str()) != 0)
                w->rc = kSelf;
        }
    };
    if (name == nullptr || ziz_common::svc_servers_lookup(name, each, &walk) <= 0)
        return kBadDest;
    return walk.rc;
}

// Returns the first destination using the text, or null. The caller provides the locking for the
// process-wide record, and the pointer stays valid only as long as the destination remains in the
// list.
arch_cfg* arch_cfg_find_by_dest_low_without_enter(arch_cfg_sys* record, const char* text)
{
    for (arch_cfg* a = of(record).first; a != nullptr; a = a->next)
        if (names(a, text))
            return a;
    return nullptr;
}

} // extern "C"
