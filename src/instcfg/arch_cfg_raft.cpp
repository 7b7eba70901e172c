/* The Raft members of the archive configuration: learners and voting
   members added, promoted, replaced and deleted as the group changes,
   addresses and Raft settings updated, member ids and data centers read.
   Several changes render the new file text into a caller's buffer for the
   host to write later; the others rewrite the file themselves. */
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "base/clock.h"
#include "base/event_log.h"
#include "base/validate.h"
#include "instcfg/arch_cfg.h"
#include "instcfg/instcfg_local.h"
#include "os/os_memory.h"
#include "params/ini_getters.h"
#include "params/ini_info.h"

namespace {

using ziz_instcfg::ArchHold;

using ziz_instcfg::kNoMemory;
using ziz_instcfg::kDuplicate;
using ziz_instcfg::kBadValue;
using ziz_instcfg::kDestUsed;
using ziz_instcfg::kBadDest;
using ziz_instcfg::kTooLong;
using ziz_instcfg::kSelf;
using ziz_instcfg::kNotFound;
// Returned when no record has the given destination name; kNoCenter below is for a center id that
// neither this node nor a member has.
constexpr int32_t kNoCenterItem = -968;
using ziz_instcfg::kBadIp;
constexpr int32_t kNoCenter = -3936;
using ziz_instcfg::kUnset16;
using ziz_instcfg::kUnset32;
constexpr int kMsgBadLearnerName = 632;

// Learners count as members here; code that means voting members alone tests for ARCH_TYPE_RAFT
// itself.
bool member(const arch_cfg* a) { return a->type == ARCH_TYPE_RAFT || a->type == ARCH_TYPE_LEARNER; }

// This node's own Raft settings are kept in g_arch_cfg_sys and not in a record of the list, so the
// functions below test for the own name before they search.
bool is_self(const char* name) { return strcasecmp(name, ini_get_instance_name()) == 0; }

// Callers hold the archive lock, so the text shows one consistent state. A null text means that
// the caller wants no rendering.
void render(char* text)
{
    if (text != nullptr)
        arch_cfg_sys_write_to_rec(text);
}

// Called before the first check, so that a refused change leaves an empty text and not the content
// of an earlier one.
void clear_text(char* text)
{
    if (text != nullptr)
        text[0] = '\0';
}

// The record leaves the list before it is destroyed and freed, so no walk can reach freed memory.
// The caller must hold the archive lock and must have read a->next beforehand if it goes on
// walking.
void remove(arch_cfg* a)
{
    ziz_instcfg::arch_unlink(nullptr, a);
    arch_cfg_destroy(a);
    os_free(a);
}

// ARCH_TYPE_NONE stands for either kind of member; another type must match exactly. Names compare
// without case and the first match wins. The result points into the list.
arch_cfg* find_member(const char* name, uint16_t type)
{
    for (arch_cfg* a = g_arch_cfg_sys.first; a != nullptr; a = a->next)
        if ((type == ARCH_TYPE_NONE ? member(a) : a->type == type) && strcasecmp(a->dest, name) == 0)
            return a;
    return nullptr;
}

// Clears the settings of this node only: member records stay, and so does raft_learner. The caller
// holds the archive lock.
void delete_raft_settings(arch_cfg_sys& s)
{
    __atomic_store_n(&s.raft_cnt, 0, __ATOMIC_RELEASE);
    s.self_center_commit = s.self_district_id = s.self_vote_priority = s.xmal_hb_interval = kUnset32;
    s.raft_hb_interval = s.raft_pkg_interval = 0;
    __atomic_store_n(&s.raft_vote_interval, 0, __ATOMIC_RELEASE);
    // With this value arch_cfg_find_dest_id_by_name answers for this node as it does for an
    // unknown name.
    s.raft_self_id = kUnset16;
    s.self_center_id = kUnset16;
    s.xmal_ip[0] = '\0';
    s.xmal_port = 0;
}

// The unset value means "keep what is there", so a setting cannot be returned to unset this way.
template <typename T>
void set_if_given(T* field, T value, T unset)
{
    if (value != unset)
        *field = value;
}

} // namespace

extern "C" {

// Compares a candidate first with this node's settings and then with each record, and returns the
// code of the first conflict or 0. It takes no lock itself; arch_cfg_add_learner_or_raft calls it
// with the lock held, so the answer still holds when the record is linked.
int32_t arch_cfg_validate_raft_info(const char* section, const char* name, const char* ip, uint16_t port, uint16_t id)
{
    const arch_cfg_sys& s = g_arch_cfg_sys;
    if (strlen(name) > 128) {
        elog_report_ex(ELOG_ERROR, "Add learner failed, arch_dest[%s] is too long.\n", name);
        return kTooLong;
    }
    if (is_self(name)) {
        elog_report_ex(ELOG_ERROR, "Add learner failed, arch_dest[%s] can not be self instance.\n", name);
        return kSelf;
    }
    if (strcasecmp(ip, s.xmal_ip) == 0 && port == s.xmal_port) {
        elog_report_ex(ELOG_ERROR, "Add learner[%s] failed, has same ARCH_DEST_IP(%s) and ARCH_DEST_PORT(%d) in "
                                   "zqarch.ini\n",
                       name, ip, port);
        return kBadValue;
    }
    if (id == s.raft_self_id) {
        elog_report_ex(ELOG_ERROR, "Add learner[%s] failed, has same ARCH_DEST_ID(%d) in zqarch.ini\n", name, id);
        return kBadValue;
    }
    for (const arch_cfg* a = s.first; a != nullptr; a = a->next) {
        // Section names must be unique across the whole list, so this test comes before LOCAL
        // records are skipped.
        if (strcasecmp(a->name, section) == 0) {
            elog_report_ex(ELOG_ERROR, "Add learner[%s] failed, has same subname(%s) in zqarch.ini\n", name, section);
            return kDuplicate;
        }
        if (!member(a)) {
            // A Raft member can stand only beside LOCAL records and other members; a record of
            // another type refuses the addition. LOCAL ones are skipped, as the address and id
            // tests below concern members.
            if (a->type != ARCH_TYPE_LOCAL)
                return kBadValue;
            continue;
        }
        if (strcasecmp(a->dest, name) == 0) {
            elog_report_ex(ELOG_ERROR, "Add learner[%s] failed, has same ARCH_DEST(%s) in zqarch.ini\n", name, a->dest);
            return kDestUsed;
        }
        // Only the pair of address and port must be unique, so several members may share a host on
        // different ports.
        if (strcasecmp(a->dest_ip, ip) == 0 && a->dest_port == port) {
            elog_report_ex(ELOG_ERROR, "Add learner[%s] failed, has same ARCH_DEST_IP(%s) and ARCH_DEST_PORT(%d) in "
                                       "zqarch.ini\n",
                           name, ip, port);
            return kBadValue;
        }
        if (a->dest_id == id) {
            elog_report_ex(ELOG_ERROR, "Add learner[%s] failed, has same ARCH_DEST_ID(%d) in zqarch.ini\n", name, id);
            return kBadValue;
        }
    }
    return 0;
}

int32_t arch_cfg_add_learner_or_raft(void* ctx, const char* name, const char* ip, uint16_t port, uint16_t id,
                                     uint16_t center_id, uint32_t district_id, uint32_t center_commit,
                                     uint32_t vote_priority, uint16_t type, arch_cfg** out, char* text)
{
    if (out != nullptr)
        *out = nullptr;
    clear_text(text);
    if (utl_is_valid_db_or_ins_name(name) == 0) {
        elog_st_report(kMsgBadLearnerName, 1, name);
        return kBadDest;
    }
    // Held from the count to the rendering, so that neither the limit nor the duplicate checks can
    // be overtaken by another change before the record is linked.
    ArchHold hold;
    const bool self_learner = __atomic_load_n(&g_arch_cfg_sys.raft_learner, __ATOMIC_ACQUIRE) == 1;
    // This node has no record but takes one place of its own kind, which allows nine of each in
    // all. If it is a learner, 8 other learners and 9 RAFT records fit; if not, 9 learners and 8
    // RAFT records.
    const uint32_t most = type == ARCH_TYPE_LEARNER ? (self_learner ? 8 : 9) : (self_learner ? 9 : 8);
    if (arch_cfg_get_cnt_by_type(type) >= most) {
        if (type == ARCH_TYPE_LEARNER) {
            elog_report_ex(ELOG_ERROR, "Add learner failed, the number of Learner archive is over %u, please check "
                                       "zqarch.ini configuration!",
                           most);
            return -853;
        }
        elog_report_ex(ELOG_ERROR, "Add RAFT failed, the number of raft archive is over %u, please check zqarch.ini "
                                   "configuration!",
                       most);
        return -850;
    }
    char section[ARCH_CFG_NAME_MAX + 1];
    snprintf(section, sizeof section, "ARCHIVE_%s", name);
    int32_t rc = arch_cfg_validate_raft_info(section, name, ip, port, id);
    if (rc < 0)
        return rc;
    // Allocated with os_malloc because the record stays in the global list after the call; remove
    // later releases it with os_free.
    auto* a = static_cast<arch_cfg*>(os_malloc(sizeof(arch_cfg)));
    if (a == nullptr) {
        elog_report_ex(ELOG_ERROR, "Add learner failed, out of memory!");
        return kNoMemory;
    }
    // Tested before the copy below, since snprintf would shorten a long address without notice.
    if (strlen(ip) > ARCH_CFG_IP_MAX) {
        os_free(a);
        elog_report_ex(ELOG_ERROR, "IP length invalid!");
        return kBadIp;
    }
    arch_init(a, section);
    a->type = type;
    snprintf(a->dest, sizeof a->dest, "%s", name);
    snprintf(a->dest_ip, sizeof a->dest_ip, "%s", ip);
    a->dest_port = port;
    a->dest_id = id;
    a->center_id = center_id;
    a->district_id = district_id;
    a->center_commit = center_commit;
    a->vote_priority = vote_priority;
    // The complete record is validated before it is linked, so a refusal leaves the list
    // untouched.
    rc = arch_cfg_validate(ctx, a, 0, 0);
    if (rc < 0) {
        os_free(a);
        return rc;
    }
    ziz_instcfg::arch_link_after(&g_arch_cfg_sys, g_arch_cfg_sys.last, a);
    // The list keeps ownership: the caller may use the record but must not free it, and the
    // pointer ends with the record's removal.
    if (out != nullptr)
        *out = a;
    render(text);
    return rc;
}

// Returns the ids of the records it actually promoted. For this node, an existing RAFT member and
// a learner with id 2, *id_count becomes 1 and ids[0] is 2. The ids array needs room for count
// entries. raft_cnt is not changed here.
int32_t arch_cfg_change_learner_to_raft(uint16_t count, const char (*names)[ARCH_CFG_NAME_MAX], char* text,
                                        uint16_t* id_count, uint16_t* ids)
{
    clear_text(text);
    if (id_count != nullptr)
        *id_count = 0;
    ArchHold hold;
    // Every name is known before anything changes: a promotion is whole.
    for (uint16_t i = 0; i < count; i++) {
        if (!is_self(names[i]) && arch_cfg_find_by_dest_low_without_enter(nullptr, names[i]) == nullptr) {
            elog_report_ex(ELOG_ERROR, "arch_cfg_change_learner_to_raft, new node[%s] not found in arch cfg sys.",
                           names[i]);
            return kNotFound;
        }
    }
    for (uint16_t i = 0; i < count; i++) {
        if (is_self(names[i])) {
            uint32_t learner = 1;
            // The exchange succeeds only from 1 to 0, so the message appears once for a real
            // change and not when the call is repeated.
            if (__atomic_compare_exchange_n(&g_arch_cfg_sys.raft_learner, &learner, 0, false, __ATOMIC_ACQ_REL,
                                            __ATOMIC_ACQUIRE))
                elog_report_ex(ELOG_INFO, "arch_cfg_change_learner_to_raft, set raft_learner to FALSE.");
            continue;
        }
        // Cannot be null: the loop above found the name, and the lock has been held since.
        arch_cfg* a = arch_cfg_find_by_dest_low_without_enter(nullptr, names[i]);
        if (a->type != ARCH_TYPE_LEARNER)
            continue;
        a->type = ARCH_TYPE_RAFT;
        elog_report_ex(ELOG_INFO, "arch_cfg_change_learner_to_raft, set dest[%s]'s arch_type from LEARNER to RAFT.",
                       a->dest);
        if (id_count != nullptr && ids != nullptr)
            ids[(*id_count)++] = a->dest_id;
    }
    render(text);
    return 0;
}

// Only takes away: RAFT records missing from the list of names go, while learners and other types
// stay and listed names without a record are not added. A count of 0 removes every RAFT record.
int32_t arch_cfg_change_to_new(uint16_t count, const char (*names)[ARCH_CFG_NAME_MAX], char* text)
{
    clear_text(text);
    ArchHold hold;
    for (arch_cfg* a = g_arch_cfg_sys.first; a != nullptr;) {
        // Read now because remove frees the record.
        arch_cfg* next = a->next;
        bool listed = false;
        for (uint16_t i = 0; i < count && !listed; i++)
            listed = strcasecmp(a->dest, names[i]) == 0;
        if (a->type == ARCH_TYPE_RAFT && !listed) {
            elog_report_ex(ELOG_INFO, "arch_cfg_change_to_new, delete arch dest[%s]", a->dest);
            remove(a);
        }
        a = next;
    }
    render(text);
    // One of the names is taken to be this node, which has no record, so three names store 2. The
    // test for 0 keeps the unsigned subtraction from wrapping.
    __atomic_store_n(&g_arch_cfg_sys.raft_cnt, count > 0 ? count - 1u : 0u, __ATOMIC_RELEASE);
    return 0;
}

// An unknown name is no error: the call returns 0 and still renders the unchanged configuration.
int32_t arch_cfg_delete_learner(const char* name, uint32_t, char* text)
{
    clear_text(text);
    ArchHold hold;
    if (arch_cfg* a = find_member(name, ARCH_TYPE_LEARNER)) {
        elog_report_ex(ELOG_INFO, "arch_cfg_delete_learner, delete arch dest[%s]", a->dest);
        remove(a);
    }
    render(text);
    return 0;
}

// Changes the list in memory only. It neither renders nor writes the file, and raft_cnt keeps its
// value until it is set again, for example by arch_cfg_set_raft_cnt. An unknown name also returns
// 0.
int32_t arch_cfg_delete_raft(const char* name)
{
    ArchHold hold;
    if (arch_cfg* a = find_member(name, ARCH_TYPE_RAFT)) {
        elog_report_ex(ELOG_INFO, "arch_cfg_delete_raft, delete arch dest[%s]", a->dest);
        remove(a);
    }
    return 0;
}

int32_t arch_cfg_sys_delete_raft_info(void)
{
    ArchHold hold;
    delete_raft_settings(g_arch_cfg_sys);
    return 0;
}

void arch_delete_raft_info(void)
{
    // Cleared ahead of the lock, so the count already reads 0 while the records are being removed.
    __atomic_store_n(&g_arch_cfg_sys.raft_cnt, 0, __ATOMIC_RELEASE);
    {
        // The inner block gives the lock back before arch_cfg_sys_delete_raft_info takes it for
        // itself.
        ArchHold hold;
        for (arch_cfg* a = g_arch_cfg_sys.first; a != nullptr;) {
            arch_cfg* next = a->next;
            if (member(a))
                remove(a);
            a = next;
        }
    }
    arch_cfg_sys_delete_raft_info();
    // The file is written last, when both the records and this node's settings are gone, so one
    // rewrite covers both.
    ArchHold hold;
    arch_cfg_sys_write_to_file();
}

// Recounts from the list, so learners and this node are not included. It has to run after the
// records have changed.
void arch_cfg_set_raft_cnt(void)
{
    ArchHold hold;
    __atomic_store_n(&g_arch_cfg_sys.raft_cnt, arch_cfg_get_cnt_by_type(ARCH_TYPE_RAFT), __ATOMIC_RELEASE);
}

// Addresses change under the archive lock, so that a rewrite or a
// rendering never sees half an address.
int32_t arch_cfg_update_raft_info(const char* name, const char* ip, uint16_t port)
{
    ArchHold hold;
    arch_cfg_sys& s = g_arch_cfg_sys;
    if (is_self(name)) {
        snprintf(s.xmal_ip, sizeof s.xmal_ip, "%s", ip);
        s.xmal_port = port;
        return 0;
    }
    arch_cfg* a = find_member(name, ARCH_TYPE_NONE);
    // An unknown name and an unchanged address both end here with 0. Leaving early keeps addr_tick
    // as it was, so the tick marks a real change of address.
    if (a == nullptr || (strcasecmp(a->dest_ip, ip) == 0 && a->dest_port == port))
        return 0;
    snprintf(a->dest_ip, sizeof a->dest_ip, "%s", ip);
    a->dest_port = port;
    a->addr_tick = zq_get_tick_count();
    return 0;
}

int32_t arch_cfg_sys_update_raft_info(void* ctx, uint32_t raft_hb, uint32_t raft_vote, uint32_t xmal_hb,
                                      const char* xmal_ip, uint16_t xmal_port, uint32_t self_id, uint16_t self_center)
{
    {
        ArchHold hold;
        arch_cfg_sys& s = g_arch_cfg_sys;
        s.raft_hb_interval = raft_hb;
        __atomic_store_n(&s.raft_vote_interval, raft_vote, __ATOMIC_RELEASE);
        s.xmal_hb_interval = xmal_hb;
        // A null address is stored as an empty text.
        snprintf(s.xmal_ip, sizeof s.xmal_ip, "%s", xmal_ip != nullptr ? xmal_ip : "");
        s.xmal_port = xmal_port;
        s.raft_self_id = self_id;
        s.self_center_id = self_center;
    }
    // Validation reads the stored settings, so it comes after the update and outside the lock. A
    // refusal does not bring the former values back: all Raft settings of this node are cleared.
    const int32_t rc = arch_cfg_sys_validate(ctx, 0, 0);
    if (rc < 0)
        arch_cfg_sys_delete_raft_info();
    return rc;
}

// Checks that a name is known and has the wanted type; ARCH_TYPE_NONE accepts either kind of
// member. Nothing is changed, and each refusal is logged with its code.
int32_t arch_cfg_check_raft_dest_validate(const char* name, uint16_t type)
{
    if (strlen(name) > 128) {
        elog_report_ex(ELOG_ERROR, "arch_cfg_check_raft_dest_validate, check dest[%s] too long, code:%d!", name, -3872);
        return -3872;
    }
    if (is_self(name)) {
        // This node has no record to compare, so its own name passes for every type except
        // LEARNER.
        if (type != ARCH_TYPE_LEARNER)
            return 0;
        elog_report_ex(ELOG_ERROR, "arch_cfg_check_raft_dest_validate, arch[%s]'s type[%s] mismatch, code:%d!", name,
                       "LEARNER", -3874);
        return -3874;
    }
    const arch_cfg* a = arch_cfg_find_by_dest_low(name);
    if (a == nullptr) {
        elog_report_ex(ELOG_ERROR, "arch_cfg_check_raft_dest_validate, arch_dest[%s] not exist, code:%d!", name,
                       kNotFound);
        return kNotFound;
    }
    if (type == ARCH_TYPE_NONE) {
        if (member(a))
            return 0;
        elog_report_ex(ELOG_ERROR, "arch_cfg_check_raft_dest_validate, arch[%s]'s arch_type[%s] is invalid, code:%d!",
                       a->name, arch_cfg_get_arch_name_by_type(a->type), -3875);
        return -3875;
    }
    if (type == a->type)
        return 0;
    // The code follows the type that was asked for: -3873 when a learner was wanted, -3874
    // otherwise.
    const int32_t code = type == ARCH_TYPE_LEARNER ? -3873 : -3874;
    elog_report_ex(ELOG_ERROR, "arch_cfg_check_raft_dest_validate, arch[%s]'s type[%s] mismatch, code:%d!", a->name,
                   arch_cfg_get_arch_name_by_type(a->type), code);
    return code;
}

// Returns kUnset16 for a name that belongs to no member, so callers must test for it before using
// the id.
uint16_t arch_cfg_find_dest_id_by_name(const char* name)
{
    if (is_self(name))
        return static_cast<uint16_t>(g_arch_cfg_sys.raft_self_id);
    const arch_cfg* a = find_member(name, ARCH_TYPE_NONE);
    return a != nullptr ? a->dest_id : kUnset16;
}

// The id is the index, so the array needs 32 slots. Slots without a committed center are left
// untouched, and the caller must preset them to tell them apart. Learners are left out.
void arch_cfg_get_raft_center_arr(uint16_t* centers)
{
    ArchHold hold;
    const arch_cfg_sys& s = g_arch_cfg_sys;
    // All three tests matter: the center must be committed and set, and the id must lie within the
    // array, which also excludes an unset id.
    if (s.self_center_commit == 1 && s.self_center_id != kUnset16 && s.raft_self_id < 32)
        centers[s.raft_self_id] = s.self_center_id;
    for (const arch_cfg* a = s.first; a != nullptr; a = a->next)
        if (a->type == ARCH_TYPE_RAFT && a->center_commit == 1 && a->center_id != kUnset16 && a->dest_id < 32)
            centers[a->dest_id] = a->center_id;
}

int32_t arch_cfg_update_raft_center_info(void*, const char* name, uint16_t center_id, uint32_t district_id,
                                         uint32_t center_commit, uint32_t vote_priority)
{
    {
        ArchHold hold;
        arch_cfg_sys& s = g_arch_cfg_sys;
        if (is_self(name)) {
            set_if_given(&s.self_center_id, center_id, kUnset16);
            set_if_given(&s.self_district_id, district_id, kUnset32);
            set_if_given(&s.self_center_commit, center_commit, kUnset32);
            set_if_given(&s.self_vote_priority, vote_priority, kUnset32);
        } else {
            arch_cfg* a = nullptr;
            // Searches by destination name alone, so the first match is used whatever its type.
            for (arch_cfg* b = s.first; b != nullptr && a == nullptr; b = b->next)
                if (strcasecmp(b->dest, name) == 0)
                    a = b;
            // Leaves before the file is written, as nothing has changed.
            if (a == nullptr)
                return kNoCenterItem;
            set_if_given(&a->center_id, center_id, kUnset16);
            set_if_given(&a->district_id, district_id, kUnset32);
            set_if_given(&a->center_commit, center_commit, kUnset32);
            set_if_given(&a->vote_priority, vote_priority, kUnset32);
        }
    }
    // The lock is taken again for the rewrite, which stores the configuration as it stands then,
    // including a change made in between. The file is rewritten even if no setting was given.
    ArchHold hold;
    arch_cfg_sys_write_to_file();
    return 0;
}

uint16_t arch_cfg_get_self_center_id(void)
{
    ArchHold hold;
    return g_arch_cfg_sys.self_center_id;
}

// Sets the commit flag for a whole center: this node if it belongs there, and its RAFT and LEARNER
// records. Asking for the state already in place returns 0 without touching the file.
int32_t arch_cfg_update_raft_center_commit(void*, uint16_t center_id, uint32_t commit)
{
    bool found = false;
    bool changed = false;
    {
        ArchHold hold;
        arch_cfg_sys& s = g_arch_cfg_sys;
        if (s.self_center_id == center_id) {
            found = true;
            changed = s.self_center_commit != commit;
            s.self_center_commit = commit;
        }
        for (arch_cfg* a = s.first; a != nullptr; a = a->next) {
            if (!member(a) || a->center_id != center_id)
                continue;
            found = true;
            // An earlier difference is kept: with members at 0 and 1 and commit 1, the first sets
            // changed and the second must not clear it.
            changed = changed || a->center_commit != commit;
            a->center_commit = commit;
        }
    }
    if (!found)
        return kNoCenter;
    if (changed) {
        ArchHold hold;
        arch_cfg_sys_write_to_file();
    }
    return 0;
}

// Changes the value in memory only; it is not checked here and the file is not written.
void arch_cfg_sys_set_raft_vote_interval(uint32_t value)
{
    ArchHold hold;
    __atomic_store_n(&g_arch_cfg_sys.raft_vote_interval, value, __ATOMIC_RELEASE);
}

// Read without the archive lock; the acquire load pairs with the exchange in
// arch_cfg_change_learner_to_raft, which turns 1 into 0 on promotion.
uint32_t arch_cfg_check_self_is_learner(void) { return __atomic_load_n(&g_arch_cfg_sys.raft_learner, __ATOMIC_ACQUIRE); }

} // extern "C"
