/* zqarch.ini written back from the record, its backups, and the online
   changes: destinations added or dropped under the record's lock, each
   ending with a crash-safe rewrite of the file. A rewrite that fails
   undoes the change in memory, so that the record and the file agree. */
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <string>

#include "base/console.h"
#include "base/event_log.h"
#include "base/ini_para_no.h"
#include "instcfg/arch_cfg.h"
#include "instcfg/instcfg_local.h"
#include "instcfg/mal_cfg.h"
#include "instcfg/mal_cfg_low.h"
#include "instcfg/timer_cfg.h"
#include "os/file_copy.h"
#include "os/file_open.h"
#include "os/file_rewrite.h"
#include "os/os_memory.h"
#include "params/ini_getters.h"
#include "params/ini_info.h"
#include "params/ini_line.h"

namespace {

using ziz_instcfg::ArchHold;

using ziz_instcfg::kNoFile;
using ziz_instcfg::kNoSpace;
using ziz_instcfg::kNoMemory;
using ziz_instcfg::kBadKey;
using ziz_instcfg::kBadType;
using ziz_instcfg::kBadDest;
using ziz_instcfg::kNoLocal;
using ziz_instcfg::kNoTimer;
// The same code check_counts gives when a SUBSCRIBE destination meets types other than LOCAL.
constexpr int32_t kAlone = -856;
using ziz_instcfg::kNotFound;
using ziz_instcfg::kNoMal;
using ziz_instcfg::kUnset32;
using ziz_instcfg::kUnset16;
// Wide enough for the longest ordinary key, which has 19 characters. ARCH_LOCAL_SHARE_CHECK with
// 22 and ARCH_THRESHOLD_PER_SECOND with 25 would overrun it and get widths of their own below.
constexpr int kKeyWidth = 21;

// Opens each rewritten file. Since the text is built from the record alone, comments that a user
// added to zqarch.ini do not survive a rewrite.
const char kHeader[] = "#Zoquen Database Archive Configuration file\n#this is comments\n\n";

// One key line: a tab, the key padded to its width, "= ", the value and
// the blanks behind it. Three keys keep widths of their own.
void key_line(std::string* out, const char* key, const std::string& value)
{
    int width = kKeyWidth;
    int tail = 8;
    if (strcmp(key, "ARCH_LOCAL_SHARE_CHECK") == 0) {
        width = 23;
        tail = 6;
    } else if (strcmp(key, "ARCH_SUBSCRIBE_MODE") == 0) {
        tail = 7;
    } else if (strcmp(key, "ARCH_THRESHOLD_PER_SECOND") == 0) {
        width = 28;
        tail = 1;
    }
    // The value "LOCAL" for ARCH_TYPE gives a tab, the key with 12 blanks behind it to fill 21
    // columns, "= LOCAL" and 8 blanks. Printing an empty string in a field of width tail is what
    // makes those blanks.
    ziz_instcfg::add(out, "\t%-*s= %s%*s\n", width, key, value.c_str(), tail, "");
}

// Goes through a signed 32-bit number, so a value above 2147483647 would appear as a negative one.
// Settings that need the full unsigned range use unsigned_line.
void signed_line(std::string* out, const char* key, int64_t value)
{
    key_line(out, key, std::to_string(static_cast<int32_t>(value)));
}

void unsigned_line(std::string* out, const char* key, uint32_t value) { key_line(out, key, std::to_string(value)); }

// A text the reader would cut at ";" or "#", or trim, goes quoted.
void text_line(std::string* out, const char* key, const char* value)
{
    key_line(out, key, ziz_params::ini_quote_value(value));
}

// The names "A1" and "B1" give "A1/B1"; no instances give an empty text. The second bound keeps
// the loop within the array.
std::string joined_instances(const arch_cfg* a)
{
    std::string names;
    for (uint32_t i = 0; i < a->inst_cnt && i < ARCH_CFG_INST_MAX; i++) {
        if (i > 0)
            names += '/';
        names += a->inst_names[i];
    }
    return names;
}

// Leaves out a setting that still has its unset mark, so that reading the file back leaves it
// unset again. The marks differ by field: 255, kUnset16, kUnset32, zero or an empty text. A new
// setting must be tested against the mark it is initialised with.
void global_lines(std::string* out, const arch_cfg_sys& s)
{
    auto line = [out](const char* key, const std::string& value) {
        // Global settings are followed by an empty line each, unlike the keys within a section.
        key_line(out, key, value);
        *out += "\n";
    };
    auto u = [](uint32_t v) { return std::to_string(v); };
    auto d = [](int64_t v) { return std::to_string(static_cast<int32_t>(v)); };
    // arch_cfg_sys_validate replaces 255 by 0 or 1, so after a successful check this key is
    // written even if the file did not have it before.
    if (s.wait_apply != 255)
        line("ARCH_WAIT_APPLY", u(s.wait_apply));
    if (s.reserve_time != kUnset32)
        line("ARCH_RESERVE_TIME", u(s.reserve_time));
    if (s.local_share != 255)
        line("ARCH_LOCAL_SHARE", u(s.local_share));
    if (s.local_share_check != 255)
        line("ARCH_LOCAL_SHARE_CHECK", u(s.local_share_check));
    if (s.xmal_hb_interval != kUnset32)
        line("XMAL_HB_INTERVAL", d(s.xmal_hb_interval));
    // Zero is the unset mark here, the same one check_raft_settings tests for.
    if (s.raft_hb_interval != 0)
        line("RAFT_HB_INTERVAL", d(s.raft_hb_interval));
    if (s.raft_vote_interval != kUnset32)
        line("RAFT_VOTE_INTERVAL", d(s.raft_vote_interval));
    if (s.xmal_ip[0] != '\0')
        line("XMAL_IP", ziz_params::ini_quote_value(s.xmal_ip));
    if (s.xmal_port != 0)
        line("XMAL_PORT", d(s.xmal_port));
    if (s.raft_self_id != kUnset16)
        line("RAFT_SELF_ID", d(s.raft_self_id));
    if (s.asm_mirror != 255)
        line("ARCH_ASM_MIRROR", u(s.asm_mirror));
    if (s.asm_striping != kUnset16)
        line("ARCH_ASM_STRIPING", u(s.asm_striping));
    if (s.raft_pkg_interval != 0)
        line("RAFT_PKG_INTERVAL", d(s.raft_pkg_interval));
    if (s.self_center_id != kUnset16)
        line("SELF_CENTER_ID", d(s.self_center_id));
    // Zero is the plain default, so a missing line means the same as a written 0.
    if (s.send_policy != 0)
        line("ARCH_SEND_POLICY", d(s.send_policy));
    if (s.self_vote_priority != kUnset32)
        line("SELF_VOTE_PRIORITY", d(s.self_vote_priority));
    if (s.self_district_id != kUnset32)
        line("SELF_DISTRICT_ID", d(s.self_district_id));
    if (s.self_center_commit != kUnset32)
        line("SELF_CENTER_COMMIT", d(s.self_center_commit));
    // Written for the value 1 alone; without the line the role is simply not stated.
    if (__atomic_load_n(&s.raft_learner, __ATOMIC_ACQUIRE) == 1)
        line("RAFT_LEARNER", "1");
}

// The one section that writes the hang flag; a REMOTE destination has no line for it.
void local_lines(std::string* out, const arch_cfg* a)
{
    text_line(out, "ARCH_TYPE", "LOCAL");
    text_line(out, "ARCH_DEST", a->dest);
    signed_line(out, "ARCH_FILE_SIZE", a->file_size);
    unsigned_line(out, "ARCH_SPACE_LIMIT", a->space_limit);
    unsigned_line(out, "ARCH_FLUSH_BUF_SIZE", a->flush_buf_size);
    unsigned_line(out, "ARCH_HANG_FLAG", a->hang_flag);
    *out += "\n";
}

// Settings the reader would refuse when unset (a failover or a member id
// of all ones) are left out rather than written as their marks.
void peer_lines(std::string* out, const arch_cfg* a)
{
    text_line(out, "ARCH_TYPE", arch_cfg_get_arch_name_by_type(a->type));
    // Built from inst_names rather than dest, because dest is empty for a destination with several
    // instances. A record must therefore have its names filled in even when there is just one.
    text_line(out, "ARCH_DEST", joined_instances(a).c_str());
    switch (a->type) {
    case ARCH_TYPE_REALTIME:
    case ARCH_TYPE_TIMELY: {
        *out += "\n";
        if (a->wait_apply != 255)
            signed_line(out, "WAIT_APPLY", a->wait_apply);
        // Read once into a local, so that the value tested is also the value written if another
        // thread stores in between.
        const uint32_t failover = __atomic_load_n(&a->failover, __ATOMIC_ACQUIRE);
        if (failover != 255)
            signed_line(out, "ARCH_FAILOVER", failover);
        *out += "\n";
        if (a->standby_apply != 0) {
            signed_line(out, "ARCH_STANDBY_APPLY", a->standby_apply);
            *out += "\n";
        }
        break;
    }
    case ARCH_TYPE_SYNC:
        // The key takes its value from cur_recover_time, the field holding the value in force.
        signed_line(out, "ARCH_RECOVER_TIME", a->cur_recover_time);
        *out += "\n";
        if (a->standby_apply != 0)
            signed_line(out, "ARCH_STANDBY_APPLY", a->standby_apply);
        break;
    // ASYNC destinations arrive here; when called through section, the other types have their own
    // writers or cases.
    default:
        text_line(out, "ARCH_TIMER_NAME", a->timer_name);
        signed_line(out, "ARCH_SEND_DELAY", a->send_delay);
        *out += "\n";
        if (a->standby_apply != 0) {
            signed_line(out, "ARCH_STANDBY_APPLY", a->standby_apply);
            *out += "\n";
        }
        break;
    }
}

void remote_lines(std::string* out, const arch_cfg* a)
{
    text_line(out, "ARCH_TYPE", "REMOTE");
    // The fields are crossed for this type: timer_name holds the source instance and becomes
    // ARCH_DEST, while dest holds the folder and becomes ARCH_INCOMING_PATH. Swapping them would
    // write a file that reads back with the two exchanged.
    text_line(out, "ARCH_DEST", a->timer_name);
    text_line(out, "ARCH_INCOMING_PATH", a->dest);
    signed_line(out, "ARCH_FILE_SIZE", a->file_size);
    unsigned_line(out, "ARCH_SPACE_LIMIT", a->space_limit);
    unsigned_line(out, "ARCH_FLUSH_BUF_SIZE", a->flush_buf_size);
    *out += "\n";
}

void raft_lines(std::string* out, const arch_cfg* a)
{
    text_line(out, "ARCH_TYPE", arch_cfg_get_arch_name_by_type(a->type));
    text_line(out, "ARCH_DEST", a->dest);
    // Address and ids can be legitimately absent, for instance in BP mode or for a learner without
    // an id, and then get no line.
    if (a->dest_ip[0] != '\0')
        text_line(out, "ARCH_DEST_IP", a->dest_ip);
    if (a->dest_port != 0)
        signed_line(out, "ARCH_DEST_PORT", a->dest_port);
    if (a->dest_id != kUnset16)
        signed_line(out, "ARCH_DEST_ID", a->dest_id);
    if (a->center_id != kUnset16)
        signed_line(out, "ARCH_CENTER_ID", a->center_id);
    // arch_cfg_validate refuses a standby_apply on a learner, so the key is kept to RAFT members.
    if (a->type == ARCH_TYPE_RAFT && a->standby_apply != 0)
        signed_line(out, "ARCH_STANDBY_APPLY", a->standby_apply);
    if (a->district_id != kUnset32)
        signed_line(out, "ARCH_DISTRICT_ID", a->district_id);
    if (a->vote_priority != kUnset32)
        signed_line(out, "ARCH_VOTE_PRIORITY", a->vote_priority);
    if (a->center_commit != kUnset32)
        signed_line(out, "ARCH_CENTER_COMMIT", a->center_commit);
    *out += "\n";
}

void subscribe_lines(std::string* out, const arch_cfg* a)
{
    text_line(out, "ARCH_TYPE", "SUBSCRIBE");
    // Mode 0 (never set) is no value the reader takes back.
    if (a->subscribe_mode != 0)
        signed_line(out, "ARCH_SUBSCRIBE_MODE", a->subscribe_mode);
    // A connection text that may hold a password, written in full because the file must be able to
    // restore it. The rewrite limits the file to its owner for that reason among others.
    text_line(out, "ARCH_DEST", a->dest);
    text_line(out, "ARCH_TIMER_NAME", a->timer_name);
    signed_line(out, "ARCH_THRESHOLD_PER_SECOND", a->threshold_per_second);
    signed_line(out, "ARCH_SEND_DELAY", a->send_delay);
    *out += "\n";
}

void section(std::string* out, const arch_cfg* a)
{
    // Depends on NONE and SUBSCRIBE being the ends of the range of types. A type outside it gets
    // no text at all, not even its heading.
    if (a->type == ARCH_TYPE_NONE || a->type > ARCH_TYPE_SUBSCRIBE)
        return;
    ziz_instcfg::add(out, "[%s]\n", a->name);
    switch (a->type) {
    case ARCH_TYPE_LOCAL: local_lines(out, a); break;
    case ARCH_TYPE_REMOTE: remote_lines(out, a); break;
    case ARCH_TYPE_RAFT:
    case ARCH_TYPE_LEARNER: raft_lines(out, a); break;
    case ARCH_TYPE_SUBSCRIBE: subscribe_lines(out, a); break;
    default: peer_lines(out, a); break;
    }
}

// Folder "/data" gives "/data/zqarch.ini". With no configured folder the bare name is used, which
// the system resolves against the working directory.
std::string config_file(const char* name)
{
    const char* folder = ini_get_str_value(nullptr, INI_PARA_CONFIG_PATH);
    return folder[0] == '\0' ? std::string(name) : std::string(folder) + "/" + name;
}

// Number 5 gives "zqarch_bak_5.log" in the configuration folder. Making and deleting a backup both
// come through here, so the two agree on the name.
std::string backup_file(int64_t number)
{
    char tail[32];
    snprintf(tail, sizeof tail, "_%lld.log", static_cast<long long>(number));
    return config_file("zqarch_bak") + tail;
}

// Appends to a caller's text of ARCH_CFG_TEXT_SIZE bytes; what would not
// fit whole is left out.
void append_lines(char* text, const std::string& lines)
{
    ziz::append_text(text, ARCH_CFG_TEXT_SIZE, lines.data(), lines.size());
}

// One byte is kept for a closing zero, so a text of ARCH_CFG_TEXT_SIZE - 1 characters is the
// longest that passes. arch_cfg_sys_write_to_rec applies the same limit, so what fits the file
// also fits a caller's buffer.
int32_t rewrite(const std::string& text)
{
    if (text.size() + 1 > ARCH_CFG_TEXT_SIZE)
        return kNoSpace;
    const std::string path = config_file("zqarch.ini");
    // Mode 0600 leaves the file to its owner. Whatever goes wrong during the rewrite is answered
    // as kNoFile.
    return os_file_rewrite_safe(path.c_str(), text.data(), text.size(), 0600) == 0 ? 0 : kNoFile;
}


// Appends the new destination and rewrites the file; a failed rewrite
// takes it out again and frees it.
int32_t store_and_rewrite(arch_cfg* a, arch_cfg** out)
{
    arch_cfg_sys& s = g_arch_cfg_sys;
    // Linked before writing, because the file text is made by walking the list. With an empty list
    // s.last is null and the destination becomes the first.
    ziz_instcfg::arch_link_after(&s, s.last, a);
    const int32_t rc = arch_cfg_sys_write_to_file();
    if (rc != 0) {
        // Taken out of the list before it is destroyed and freed, so that the list does not point
        // at released memory.
        ziz_instcfg::arch_unlink(&s, a);
        arch_cfg_destroy(a);
        os_free(a);
        return rc;
    }
    // The caller receives the list's own entry, not a copy. It must not free it, and the pointer
    // ends with a later drop.
    if (out != nullptr)
        *out = a;
    return 0;
}

// A copy of a caller's prepared destination, named and checked.
int32_t prepared_copy(const arch_cfg* prepared, arch_cfg** copy)
{
    auto* a = static_cast<arch_cfg*>(os_malloc(sizeof(arch_cfg)));
    if (a == nullptr)
        return kNoMemory;
    *a = *prepared;
    // The copy takes over the links of the prepared record, which would point into a foreign list;
    // they are cleared before anything follows them.
    a->prev = a->next = nullptr;
    // The name is made from the type the prepared record carries, because the callers assign
    // theirs after this function returns.
    arch_cfg_get_name(a->type, a->name);
    // Brings dest in line with the instances: one name is copied into it, several leave it empty,
    // which arch_cfg_validate accepts from two instances on. With none the caller's dest is kept.
    if (a->inst_cnt == 1)
        snprintf(a->dest, sizeof a->dest, "%s", a->inst_names[0]);
    else if (a->inst_cnt > 1)
        a->dest[0] = '\0';
    *copy = a;
    return 0;
}

// The common end of the functions adding REALTIME, TIMELY, SYNC and ASYNC destinations. They test
// the counts first and hold the lock, so nothing can be added between their tests and the linking
// here. The prepared record stays the caller's; only the copy enters the list.
int32_t add_prepared(void* ctx, const arch_cfg* prepared, uint16_t type, arch_cfg** out)
{
    arch_cfg* a = nullptr;
    int32_t rc = prepared_copy(prepared, &a);
    if (rc != 0)
        return rc;
    a->type = type;
    // The first 1 demands that a named timer exists, the second turns off the ASM shortcut for
    // folders.
    rc = arch_cfg_validate(ctx, a, 1, 1);
    if (rc < 0) {
        // Not linked yet at this point, so releasing the copy is enough to undo the work.
        os_free(a);
        return rc;
    }
    return store_and_rewrite(a, out);
}

uint32_t count(uint16_t type) { return arch_cfg_get_cnt_by_type(type); }

// Covers the types other than LOCAL that must not stand beside a subscriber, the same seven that
// check_counts adds up. A new peer type belongs in both places.
bool any_peer()
{
    for (uint16_t t : {ARCH_TYPE_REALTIME, ARCH_TYPE_SYNC, ARCH_TYPE_ASYNC, ARCH_TYPE_TIMELY, ARCH_TYPE_REMOTE,
                       ARCH_TYPE_RAFT, ARCH_TYPE_LEARNER})
        if (count(t) > 0)
            return true;
    return false;
}

// Cuts blanks and tabs at both ends and keeps those inside: two blanks, "a b" and a tab give "a b"
// (from position 2, length 4 - 2 + 1 = 3). A null text is treated as empty.
std::string trimmed(const char* text)
{
    std::string t = text != nullptr ? text : "";
    const size_t from = t.find_first_not_of(" \t");
    // A text of nothing but blanks must leave here, since substr with this position would throw.
    if (from == std::string::npos)
        return std::string();
    return t.substr(from, t.find_last_not_of(" \t") - from + 1);
}

using ziz_instcfg::param;

// The MAL site of an instance a changed destination is to reach.
int32_t instance_in_mal(void* ctx, const char* inst)
{
    if (!param(ctx, INI_PARA_MAL_INI) || mal_cfg_get_by_inst_name(inst) == nullptr)
        return kNoMal;
    return 0;
}

// Looks at the instances of the destination as it stands, since a modification is judged against
// where the archive already points. The new type just decides how strict the lookup is.
int32_t modify_peer_instances(void* ctx, const arch_cfg* cur, uint16_t type, bool netsvr_allowed)
{
    if (!param(ctx, INI_PARA_ARCH_INI))
        return 0;
    // A REMOTE destination keeps its single instance in timer_name, so the general check over
    // inst_names would miss it.
    if (cur->type == ARCH_TYPE_REMOTE)
        return instance_in_mal(ctx, cur->timer_name);
    // With netsvr in use the names are looked up for ASYNC alone, and other types pass. SYNC sets
    // netsvr_allowed to false and therefore goes to MAL in any case.
    if (netsvr_allowed && param(ctx, INI_PARA_NETSVR_SHM_KEY))
        return type == ARCH_TYPE_ASYNC ? arch_cfg_inst_check_in_netsvr(ctx, const_cast<arch_cfg*>(cur)) : 0;
    const int32_t rc = arch_cfg_inst_check_in_mal(ctx, const_cast<arch_cfg*>(cur), type);
    return rc < 0 ? rc : 0;
}

// The same limits as for a new destination, but without messages, and the flush buffer is not
// tested.
int32_t modify_sizes(const arch_cfg* n)
{
    if (n->space_limit != 0 && (n->space_limit < 1024 || n->space_limit > 2147483647u))
        return -956;
    if (n->file_size < 64 || n->file_size > 2048)
        return -950;
    return 0;
}

// REALTIME and TIMELY exclude each other; `other` is the excluded type.
int32_t modify_realtime_or_timely(void* ctx, const arch_cfg* cur, uint16_t type, uint16_t other, int32_t too_many)
{
    // The changed destination is itself part of the count. Turning the sole TIMELY one into
    // REALTIME is fine, as the count of 1 is itself; with two, one would remain beside the new
    // REALTIME, giving -846.
    if (cur->type == other ? count(other) > 1 : count(other) > 0)
        return -846;
    // A conversion adds one to the new type, so seven existing ones still leave room for the
    // eighth. A destination that keeps its type adds nothing and skips the test.
    if (cur->type != type && count(type) > 7)
        return too_many;
    return modify_peer_instances(ctx, cur, type, true);
}

int32_t modify_subscribe(void* ctx, arch_cfg* n, const arch_cfg* cur, uint16_t mask, const char* subscription)
{
    if (cur->type != ARCH_TYPE_SUBSCRIBE && count(ARCH_TYPE_SUBSCRIBE) > 1)
        return -858;
    // Without a new connection text the current dest is checked in its place, so a change of
    // another setting still has a destination to test.
    std::string text = trimmed(subscription);
    if (text.empty())
        text = cur->dest;
    int32_t rc = arch_cfg_check_subscb_dest(ctx, text.c_str());
    if (rc < 0)
        return rc;
    // Completes n from the current destination: whatever the statement left out is taken over, and
    // on success the caller finds the full set of values in n.
    if (n->timer_name[0] == '\0')
        snprintf(n->timer_name, sizeof n->timer_name, "%s", cur->timer_name);
    if (!ziz_instcfg::arch_timer_exists(n->timer_name))
        return kNoTimer;
    // The mask tells which settings were given: 0x80 the delay, 0x20 the mode, 0x40 the threshold.
    // A mask of 0x20 keeps the new mode and takes the other two from cur. This must precede the
    // range tests, which would otherwise judge fields nobody filled.
    if ((mask & 0x80) == 0)
        n->send_delay = cur->send_delay;
    if ((mask & 0x20) == 0)
        n->subscribe_mode = cur->subscribe_mode;
    if ((mask & 0x40) == 0)
        n->threshold_per_second = cur->threshold_per_second;
    if (n->send_delay > 1440) {
        ziz_instcfg::arch_report(
            "Archive [%s] is SUBSCRIBE type, but ARCH_SEND_DELAY is not valid value in zqarch.ini.\n", n->name);
        return -971;
    }
    if (n->subscribe_mode < 1 || n->subscribe_mode > 3) {
        ziz_instcfg::arch_report(
            "Archive [%s] is SUBSCRIBE type, but ARCH_SUBSCRIBE_MODE is not valid value in zqarch.ini.\n", n->name);
        return -803;
    }
    if (n->threshold_per_second > 1024) {
        ziz_instcfg::arch_report("Archive [%s] is SUBSCRIBE type, but ARCH_THRESHOLD_PER_SECOND is not valid value "
                                 "in zqarch.ini.\n",
                                 n->name);
        return -803;
    }
    return 0;
}

int32_t modify_remote(void* ctx, arch_cfg* n, const arch_cfg* cur)
{
    // The incoming folder of a clause lands in the timer-or-instance field.
    if (cur->type == ARCH_TYPE_REMOTE) {
        // A REMOTE destination has exactly one source, so one with several instances cannot become
        // or stay one.
        if (cur->inst_cnt > 1)
            return -963;
        // When the folder is not being changed, the current one is taken over; this works because
        // cur is REMOTE and its dest is the incoming folder.
        if (n->timer_name[0] == '\0')
            snprintf(n->timer_name, sizeof n->timer_name, "%s", cur->dest);
        if (n->timer_name[0] == '\0')
            return -964;
    } else {
        // Two existing ones leave room for a third, the limit check_counts also applies.
        if (count(ARCH_TYPE_REMOTE) > 2)
            return -847;
        if (cur->inst_cnt > 1)
            return -963;
        // A destination changing its type has no incoming folder to inherit, so the statement must
        // bring one.
        if (n->timer_name[0] == '\0')
            return -964;
    }
    if (param(ctx, INI_PARA_ARCH_INI)) {
        // Where the instance name sits depends on the current type: timer_name for REMOTE, dest
        // for the others.
        const int32_t rc = instance_in_mal(ctx, cur->type == ARCH_TYPE_REMOTE ? cur->timer_name : cur->dest);
        if (rc != 0)
            return rc;
    }
    // With local sharing at 1 the folder must stay what it is, compared in exact spelling.
    if (g_arch_cfg_sys.local_share == 1 && strcmp(n->timer_name, cur->dest) != 0)
        return -972;
    return modify_sizes(n);
}

} // namespace

extern "C" {

// The buffer must hold ARCH_CFG_TEXT_SIZE bytes. It is emptied first, so after kNoSpace the caller
// finds an empty text and not a part of one.
int32_t arch_cfg_sys_write_to_rec(char* text)
{
    text[0] = '\0';
    std::string out;
    ziz_instcfg::arch_file_text(&out);
    if (out.size() + 1 > ARCH_CFG_TEXT_SIZE)
        return kNoSpace;
    memcpy(text, out.c_str(), out.size() + 1);
    return 0;
}

// Appends to what text already holds, so text must be a terminated string on entry. The line
// buffer is merely emptied and may be null; nothing is passed back through it.
void arch_cfg_write_global_ini(char* text, char* line)
{
    std::string out;
    global_lines(&out, g_arch_cfg_sys);
    if (line != nullptr)
        line[0] = '\0';
    append_lines(text, out);
}

// Writes the key lines without the "[name]" heading, which is left to the caller. Types other than
// REMOTE and LOCAL are treated as peers, so RAFT and SUBSCRIBE need the functions below.
void arch_cfg_write_local_ini(char* text, char* line, arch_cfg* arch)
{
    std::string out;
    if (arch->type == ARCH_TYPE_REMOTE)
        remote_lines(&out, arch);
    else if (arch->type == ARCH_TYPE_LOCAL)
        local_lines(&out, arch);
    else
        peer_lines(&out, arch);
    if (line != nullptr)
        line[0] = '\0';
    append_lines(text, out);
}

void arch_cfg_write_raft_ini(char* text, char* line, arch_cfg* arch)
{
    std::string out;
    raft_lines(&out, arch);
    if (line != nullptr)
        line[0] = '\0';
    append_lines(text, out);
}

// The text includes the connection with its password unhidden, so the caller's buffer is not fit
// for display or logs.
void arch_cfg_write_subscribe_ini(char* text, char* line, arch_cfg* arch)
{
    std::string out;
    subscribe_lines(&out, arch);
    if (line != nullptr)
        line[0] = '\0';
    append_lines(text, out);
}

// Goes through section, so each destination comes with its heading, unlike in
// arch_cfg_write_local_ini.
void arch_cfg_write_all_local_ini(char* text, char* line)
{
    std::string out;
    for (const arch_cfg* a = g_arch_cfg_sys.first; a != nullptr; a = a->next)
        if (a->type == ARCH_TYPE_LOCAL)
            section(&out, a);
    if (line != nullptr)
        line[0] = '\0';
    append_lines(text, out);
}

// Takes no lock itself; the callers here hold it while the list is read. A result other than 0
// tells them to undo their change.
int32_t arch_cfg_sys_write_to_file(void)
{
    std::string out;
    ziz_instcfg::arch_file_text(&out);
    return rewrite(out);
}

// Writes a given text as it is, without checking it or touching the record in memory. Lock the
// record with 1 unless it is already held. A null text produces an empty file.
int32_t arch_cfg_sys_write_by_rec(const char* text, int32_t take_lock)
{
    if (take_lock == 1)
        arch_cfg_sys_enter();
    const int32_t rc = rewrite(text != nullptr ? text : "");
    if (take_lock == 1)
        arch_cfg_sys_exit();
    return rc;
}

int32_t arch_file_gen_bak(int64_t number)
{
    const std::string from = config_file("zqarch.ini");
    const std::string to = backup_file(number);
    // The copy function reports failure with 0, the opposite of the codes returned from here.
    if (os_file_copy(from.c_str(), to.c_str(), 1) == 0) {
        elog_report_ex(ELOG_ERROR, "arch_file_gen_bak, os_file_copy failed!");
        return -1;
    }
    // A backup may name a subscriber with its password: its owner's alone.
    chmod(to.c_str(), 0600);
    return 0;
}

int32_t arch_file_delete_bak(int64_t number)
{
    if (os_file_delete(backup_file(number).c_str()) == 0) {
        elog_report_ex(ELOG_ERROR, "arch_file_delete_bak, os_file_delete failed!");
        return -1;
    }
    return 0;
}

// A longer text is cut to fit the field, and a null one empties it. Length has to be checked by
// the caller beforehand.
void arch_cfg_set_dest(arch_cfg* arch, const char* text)
{
    snprintf(arch->dest, sizeof arch->dest, "%s", text != nullptr ? text : "");
}

int32_t arch_cfg_add_local(void* ctx, const char* folder, uint32_t space_limit, uint32_t file_size, uint16_t hang_flag,
                           uint32_t flush_buf_size, arch_cfg** out)
{
    // Cleared before the first test, so each early return leaves the caller with null rather than
    // an old pointer.
    if (out != nullptr)
        *out = nullptr;
    // Covers the count, the checks, the linking and the rewrite together. If it were released in
    // between, two callers could both see seven LOCAL destinations and end up with nine.
    ArchHold hold;
    int32_t rc = arch_cfg_check_dest_validate(nullptr, folder, ARCH_TYPE_LOCAL);
    if (rc < 0)
        return rc;
    // Answers 0 for an unusable folder. A missing one is created here, and it stays even if a
    // later step fails.
    if (arch_cfg_check_local_path_validate(folder, 1) == 0)
        return kBadDest;
    const uint32_t locals = count(ARCH_TYPE_LOCAL);
    if (locals >= 8)
        return -812;
    auto* a = static_cast<arch_cfg*>(os_malloc(sizeof(arch_cfg)));
    if (a == nullptr)
        return kNoMemory;
    arch_init(a, "");
    arch_cfg_get_name(ARCH_TYPE_LOCAL, a->name);
    a->type = ARCH_TYPE_LOCAL;
    arch_cfg_set_dest(a, folder);
    a->hang_flag = hang_flag;
    a->space_limit = space_limit;
    a->file_size = static_cast<uint16_t>(file_size);
    a->flush_buf_size = flush_buf_size;
    rc = arch_cfg_validate(ctx, a, 1, 1);
    if (rc < 0) {
        os_free(a);
        return rc;
    }
    // The same report check_each makes for the first LOCAL destination; with no other present, the
    // new one will be the first.
    if (locals == 0 && a->hang_flag != 1)
        elog_st_report(140, 2, a->name, static_cast<int>(a->hang_flag));
    return store_and_rewrite(a, out);
}

// The unnamed argument is ignored; the hang flag is set to 1 below. The inst buffer must be
// writable, as its text is turned to upper case.
int32_t arch_cfg_add_remote(void* ctx, const char* folder, char* inst, uint32_t space_limit, uint32_t file_size,
                            uint32_t, uint32_t flush_buf_size, arch_cfg** out)
{
    if (out != nullptr)
        *out = nullptr;
    ArchHold hold;
    // The tests follow the rules of check_counts, but on the list before the addition: three
    // existing ones already fill the limit, hence ">=" here against ">" there.
    if (count(ARCH_TYPE_LOCAL) == 0)
        return kNoLocal;
    if (count(ARCH_TYPE_REMOTE) >= 3)
        return -847;
    if (count(ARCH_TYPE_SUBSCRIBE) > 0)
        return kAlone;
    if (strcasecmp(inst, ini_get_instance_name()) == 0) {
        aq_fprintf_inner(stderr, "archive_dest can not be self instance!\n");
        return -952;
    }
    int32_t rc = arch_cfg_check_dest_validate(nullptr, inst, ARCH_TYPE_REMOTE);
    if (rc < 0)
        return rc;
    // Stricter than the test in check_each: case is ignored, so "/Arch" and "/arch" count as the
    // same folder. It covers LOCAL and REMOTE destinations, since both own their folder.
    for (const arch_cfg* b = g_arch_cfg_sys.first; b != nullptr; b = b->next)
        if ((b->type == ARCH_TYPE_LOCAL || b->type == ARCH_TYPE_REMOTE) && strcasecmp(b->dest, folder) == 0)
            return -962;
    if (arch_cfg_check_local_path_validate(folder, 1) == 0)
        return kBadDest;
    auto* a = static_cast<arch_cfg*>(os_malloc(sizeof(arch_cfg)));
    if (a == nullptr)
        return kNoMemory;
    arch_init(a, "");
    arch_cfg_get_name(ARCH_TYPE_REMOTE, a->name);
    a->type = ARCH_TYPE_REMOTE;
    a->hang_flag = 1;
    a->file_size = static_cast<uint16_t>(file_size);
    a->space_limit = space_limit;
    a->flush_buf_size = flush_buf_size;
    // The folder goes into dest and the instance into timer_name, the layout that
    // arch_cfg_validate and remote_lines expect for this type.
    arch_cfg_set_dest(a, folder);
    ziz_instcfg::upper(inst);
    snprintf(a->timer_name, sizeof a->timer_name, "%s", inst);
    rc = arch_cfg_validate(ctx, a, 1, 1);
    if (rc < 0) {
        os_free(a);
        return rc;
    }
    return store_and_rewrite(a, out);
}

// Adds a REALTIME destination. The LOCAL test comes first, so a list without one answers kNoLocal
// whatever else is wrong.
int32_t arch_cfg_add_march(void* ctx, const arch_cfg* prepared, arch_cfg** out)
{
    if (out != nullptr)
        *out = nullptr;
    ArchHold hold;
    if (count(ARCH_TYPE_LOCAL) == 0)
        return kNoLocal;
    if (count(ARCH_TYPE_TIMELY) > 0)
        return -846;
    if (count(ARCH_TYPE_SUBSCRIBE) > 0)
        return kAlone;
    if (count(ARCH_TYPE_REALTIME) >= 8)
        return -814;
    return add_prepared(ctx, prepared, ARCH_TYPE_REALTIME, out);
}

// The mirror image of arch_cfg_add_march: here an existing REALTIME destination is the obstacle,
// and the limit of eight has its own code.
int32_t arch_cfg_add_timely(void* ctx, const arch_cfg* prepared, arch_cfg** out)
{
    if (out != nullptr)
        *out = nullptr;
    ArchHold hold;
    if (count(ARCH_TYPE_LOCAL) == 0)
        return kNoLocal;
    if (count(ARCH_TYPE_REALTIME) > 0)
        return -846;
    if (count(ARCH_TYPE_SUBSCRIBE) > 0)
        return kAlone;
    if (count(ARCH_TYPE_TIMELY) >= 8)
        return -845;
    return add_prepared(ctx, prepared, ARCH_TYPE_TIMELY, out);
}

int32_t arch_cfg_add_sync(void* ctx, const arch_cfg* prepared, uint16_t role, arch_cfg** out)
{
    if (out != nullptr)
        *out = nullptr;
    ArchHold hold;
    if (count(ARCH_TYPE_SUBSCRIBE) > 0)
        return kAlone;
    if (count(ARCH_TYPE_RAFT) > 0)
        return -855;
    // In role 2 a SYNC destination needs a REALTIME or TIMELY one beside it. In other roles the
    // test does not apply.
    if (role == 2 && count(ARCH_TYPE_REALTIME) == 0 && count(ARCH_TYPE_TIMELY) == 0) {
        ziz_instcfg::arch_report("Can not configure sync arch on SYNC or ASYNC standby database\n");
        return kBadType;
    }
    if (count(ARCH_TYPE_LOCAL) == 0)
        return kNoLocal;
    if (count(ARCH_TYPE_SYNC) >= 8)
        return -977;
    return add_prepared(ctx, prepared, ARCH_TYPE_SYNC, out);
}

int32_t arch_cfg_add_timer(void* ctx, const arch_cfg* prepared, arch_cfg** out)
{
    if (out != nullptr)
        *out = nullptr;
    ArchHold hold;
    if (count(ARCH_TYPE_LOCAL) == 0)
        return kNoLocal;
    if (count(ARCH_TYPE_SUBSCRIBE) > 0)
        return kAlone;
    // Tested ahead of the count, so a missing timer is reported even when eight ASYNC destinations
    // exist. The check in add_prepared looks it up again.
    if (!ziz_instcfg::arch_timer_exists(prepared->timer_name))
        return kNoTimer;
    if (count(ARCH_TYPE_ASYNC) >= 8)
        return -813;
    return add_prepared(ctx, prepared, ARCH_TYPE_ASYNC, out);
}

int32_t arch_cfg_add_subscribe(void* ctx, const arch_cfg* prepared, const char* connection, arch_cfg** out)
{
    ArchHold hold;
    if (count(ARCH_TYPE_LOCAL) == 0)
        return kNoLocal;
    // Tested before the number of subscribers, as in check_counts, so a mixed list answers kAlone.
    if (any_peer())
        return kAlone;
    if (count(ARCH_TYPE_SUBSCRIBE) > 0)
        return -858;
    const std::string text = trimmed(connection);
    int32_t rc = arch_cfg_check_subscb_dest(ctx, text.c_str());
    if (rc < 0)
        return rc;
    arch_cfg* a = nullptr;
    rc = prepared_copy(prepared, &a);
    if (rc != 0)
        return rc;
    a->type = ARCH_TYPE_SUBSCRIBE;
    // Must follow prepared_copy, which can overwrite dest with an instance name. The trimmed text
    // is stored, the same one that was checked above.
    arch_cfg_set_dest(a, text.c_str());
    rc = arch_cfg_validate(ctx, a, 1, 1);
    if (rc < 0) {
        os_free(a);
        return rc;
    }
    return store_and_rewrite(a, out);
}

int32_t arch_cfg_drop_low(arch_cfg* arch)
{
    ArchHold hold;
    arch_cfg_sys& s = g_arch_cfg_sys;
    // Searches by address without reading through the caller's pointer, so one that is no longer
    // in the list ends as kNotFound.
    arch_cfg* found = s.first;
    while (found != nullptr && found != arch)
        found = found->next;
    if (found == nullptr)
        return kNotFound;
    // Remembered before unlinking so that a failed rewrite can restore the old order: if B is
    // dropped from A, B, C, it goes back behind A. A null prev means the front.
    arch_cfg* prev = found->prev;
    ziz_instcfg::arch_unlink(&s, found);
    const int32_t rc = arch_cfg_sys_write_to_file();
    if (rc != 0) {
        ziz_instcfg::arch_link_after(&s, prev, found);
        return rc;
    }
    // Freed after the file has been written, since the undo above still needs the entry.
    arch_cfg_destroy(found);
    os_free(found);
    return 0;
}

// The lock is taken inside arch_cfg_drop_low, which searches for the entry again; if another
// thread removed it meanwhile, the answer is kNotFound.
int32_t arch_cfg_drop(const char* text)
{
    arch_cfg* a = arch_cfg_find_by_dest(text, 0);
    if (a == nullptr)
        return kNotFound;
    return arch_cfg_drop_low(a);
}

// Judges a change without applying it: n holds the new values, cur the destination as it stands,
// mask the settings given. For ASYNC, REMOTE and SUBSCRIBE, missing values in n are filled in from
// cur. It takes no lock, so the caller has to keep the list still.
int32_t arch_cfg_validate_for_modify(void* ctx, arch_cfg* n, const arch_cfg* cur, uint16_t mask,
                                     const char* subscription)
{
    if (n == nullptr)
        return 0;
    if ((mask & 0x10) != 0) {
        // Bit 0x100 says that the type itself is being changed. Turning SYNC into REALTIME
        // together with bit 0x10 is accepted, while bit 0x10 alone on a SYNC destination gives
        // kBadKey.
        const uint16_t type = (mask & 0x100) != 0 ? n->type : cur->type;
        if (type != ARCH_TYPE_REALTIME && type != ARCH_TYPE_TIMELY)
            return kBadKey;
    }
    // Branches on n even when the mask has no type bit, so the caller must have filled in n->type
    // with the type to end up with.
    switch (n->type) {
    case ARCH_TYPE_LOCAL:
        if (cur->type != ARCH_TYPE_LOCAL && count(ARCH_TYPE_LOCAL) > 7)
            return -812;
        if (cur->inst_cnt > 1)
            return -963;
        return modify_sizes(n);
    case ARCH_TYPE_REALTIME: return modify_realtime_or_timely(ctx, cur, ARCH_TYPE_REALTIME, ARCH_TYPE_TIMELY, -814);
    case ARCH_TYPE_TIMELY: return modify_realtime_or_timely(ctx, cur, ARCH_TYPE_TIMELY, ARCH_TYPE_REALTIME, -845);
    case ARCH_TYPE_SYNC:
        if (cur->type != ARCH_TYPE_SYNC && count(ARCH_TYPE_SYNC) > 7)
            return -977;
        return modify_peer_instances(ctx, cur, ARCH_TYPE_SYNC, false);
    case ARCH_TYPE_ASYNC: {
        if (cur->type != ARCH_TYPE_ASYNC && count(ARCH_TYPE_ASYNC) > 7)
            return -813;
        const int32_t rc = modify_peer_instances(ctx, cur, ARCH_TYPE_ASYNC, true);
        if (rc != 0)
            return rc;
        if (n->timer_name[0] == '\0') {
            // The timer can be inherited unless the current type is REMOTE, whose timer_name holds
            // an instance. Taking that over would look up an instance name among the timers.
            if (cur->type == ARCH_TYPE_REMOTE || cur->timer_name[0] == '\0') {
                aq_fprintf_inner(stderr, "Archive type is ASYNC, but not configured timer.\n");
                return -955;
            }
            snprintf(n->timer_name, sizeof n->timer_name, "%s", cur->timer_name);
        }
        return ziz_instcfg::arch_timer_exists(n->timer_name) ? 0 : kNoTimer;
    }
    case ARCH_TYPE_REMOTE: return modify_remote(ctx, n, cur);
    case ARCH_TYPE_SUBSCRIBE: return modify_subscribe(ctx, n, cur, mask, subscription);
    default: return kBadType;
    }
}

} // extern "C"

namespace ziz_instcfg {

// Puts a behind prev, or at the front when prev is null. The caller holds the lock, and a must not
// be in a list already.
void arch_link_after(arch_cfg_sys* s, arch_cfg* prev, arch_cfg* a)
{
    a->prev = prev;
    // Read before prev->next is redirected below; the other way round the rest of the list would
    // be lost. With A, C and prev at A, a gets C as its next, then C and A are pointed at it.
    a->next = prev != nullptr ? prev->next : s->first;
    if (a->next != nullptr)
        a->next->prev = a;
    else
        s->last = a;
    if (prev != nullptr)
        prev->next = a;
    else
        s->first = a;
    // Kept in step with the list, so entries should be linked through here and not by hand.
    s->arch_cnt++;
}

void arch_file_text(std::string* out, const arch_cfg_sys* record)
{
    // A null record means the global one. Passing another lets the text be made from a record that
    // is not in force.
    const arch_cfg_sys& s = record != nullptr ? *record : g_arch_cfg_sys;
    *out = kHeader;
    global_lines(out, s);
    // Sections follow the order of the list, which is why a failed drop restores the old position.
    for (const arch_cfg* a = s.first; a != nullptr; a = a->next)
        section(out, a);
}

} // namespace ziz_instcfg
