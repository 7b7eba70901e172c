/* The MPP site configuration: the record and its lock, the zqmpp.ini
   reader's operations and writer, validation against the MAL sites,
   the reordering of slots by site number, the look-ups, the system state
   checks and the online adding and removing of EPs. The control file
   lives in mpp_ctl.cpp, the hash maps in mpp_hash.cpp. */
#include "instcfg/mpp_cfg.h"

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <memory>

#include "base/console.h"
#include "base/event_log.h"
#include "base/ini_para_no.h"
#include "instcfg/instcfg_local.h"
#include "instcfg/mal_cfg_low.h"
#include "instcfg/mpp_cfg_low.h"
#include "os/file_rewrite.h"
#include "os/mutex.h"
#include "paramfiles/ini_files.h"
#include "paramfiles/other_ini_read.h"
#include "params/ini_getters.h"
#include "params/ini_info.h"
#include "params/ini_line.h"

// Keeps one process-wide record of the EPs and serves look-ups, checks and changes of it. While
// the ini file is read, mpp_cfg_create takes slots in file order and mpp_cfg_add_value fills in
// their keys. mpp_cfg_sys_validate has to run on that layout, before mpp_cfg_sys_adjust moves each
// EP into the slot of its own number. From then on a site number is also a slot index, which the
// look-ups through order and mpp_slot rely on. Online adding and removing change the record under
// the lock, write the control file and put the old values back if that fails.
mpp_cfg_sys g_mpp_cfg_sys;

namespace {

// Has to be created by mpp_cfg_sys_mutex_create before the first enter. The look-ups by name do
// not take it, so code that already holds it can call them.
os_mutex2 mpp_cfg_sys_spin;

using ziz_instcfg::kKeyPlace;
using ziz_instcfg::kNoFile;
constexpr int32_t kNotAllowed = -607;
using ziz_instcfg::kDuplicate;
using ziz_instcfg::kBadKey;
using ziz_instcfg::kBadValue;
using ziz_instcfg::kBadSection;
// Answered by the online add alone; validation reports an instance missing from the MAL
// configuration as kNoInst.
constexpr int32_t kNotInMal = -866;
constexpr int32_t kNoSelf = -900;
constexpr int32_t kMppFull = -901;
constexpr int32_t kBadSite = -902;
// Validation answers this for a repeated site number and for a repeated instance name alike; only
// the second case prints a message.
constexpr int32_t kSameSite = -903;
constexpr int32_t kNoInst = -904;
constexpr int32_t kSameService = -907;
using ziz_instcfg::kSameInst;
constexpr int32_t kNoEp = -909;
constexpr int32_t kBadMap = -911;
constexpr int32_t kNoList = -913;
// The caller's array is too small; the size it needs has already been stored in count.
constexpr int32_t kShort = -523;
constexpr int32_t kNoDdl = -5009;
using ziz_instcfg::kNoMalSite;

// The rows ini_get_other_ini_array_index answers for the two keys of a section; they must follow
// the parameter table if its rows move.
constexpr int kRowSeqNo = 192;
constexpr int kRowInstName = 193;

// Login and hash optimisation by state; a state beyond the tables (a
// damaged control file) allows neither.
constexpr uint8_t kCanLogin[6] = {1, 0, 0, 0, 0, 0};
constexpr uint8_t kCanHashOpt[6] = {1, 0, 0, 0, 0, 0};

// Holds the lock for a scope, so that every early return releases it. Copying is forbidden because
// a second destructor would exit the lock twice.
class MppHold {
public:
    MppHold() { mpp_cfg_sys_enter(); }
    ~MppHold() { mpp_cfg_sys_exit(); }
    MppHold(const MppHold&) = delete;
    MppHold& operator=(const MppHold&) = delete;
};

using ziz_instcfg::same;

using ziz_instcfg::mpp_slot_used;

// The slot named by order entry i of the record.
mpp_cfg* order_slot(mpp_cfg_sys* r, uint16_t i) { return ziz_instcfg::mpp_slot(r, r->order[i]); }

// Visits every slot whether used or not, so it works while slots still stand in file order. Empty
// slots reach the predicate too, which therefore has to reject blank names itself.
template <typename Pred>
mpp_cfg* scan_all(mpp_cfg_sys* r, Pred pred)
{
    for (mpp_cfg& s : r->sites)
        if (pred(s))
            return &s;
    return nullptr;
}

// Visits just the EPs listed in order and takes each number as a slot index, so it needs the
// record after mpp_cfg_sys_adjust. During reading, a first section numbered 2 sits in slot 0 while
// order[0] already points to slot 2.
template <typename Pred>
mpp_cfg* scan_order(mpp_cfg_sys* r, Pred pred)
{
    for (uint16_t i = 0; i < r->n_site && i < MPP_CFG_MAX_SITES; i++) {
        mpp_cfg* s = order_slot(r, i);
        // An order entry beyond the slots is skipped and the scan goes on with the next one.
        if (s != nullptr && pred(*s))
            return s;
    }
    return nullptr;
}

// The field must have MPP_CFG_NAME_MAX + 1 bytes. A longer value would be cut silently, so callers
// check it with name_ok first.
void upper_copy(char* field, const char* value)
{
    snprintf(field, MPP_CFG_NAME_MAX + 1, "%s", value);
    ziz_instcfg::upper(field);
}

// A process without an instance name matches no EP, so self stays unset for it.
bool is_self_name(const char* inst_name)
{
    const char* self = ini_get_instance_name();
    return self != nullptr && self[0] != '\0' && same(inst_name, self);
}

// A decimal text of digits only that fits 16 bits.
bool decimal_u16(const char* value, uint16_t* out)
{
    char text[MPP_CFG_NAME_MAX + 1];
    snprintf(text, sizeof text, "%s", value);
    if (ini_is_integer(text) == 0)
        return false;
    // strtoull sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure here.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = strtoull(text, &end, 10);
    // 65535 passes and 65536 is refused; on refusal out keeps its old value.
    if (errno != 0 || end == text || *end != '\0' || v > 0xFFFF)
        return false;
    *out = static_cast<uint16_t>(v);
    return true;
}

bool name_ok(const char* name)
{
    // A name of exactly MPP_CFG_NAME_MAX bytes is accepted, since the fields have one more byte
    // for the terminator.
    return name != nullptr && name[0] != '\0' && strlen(name) <= MPP_CFG_NAME_MAX;
}


} // namespace

namespace ziz_instcfg {

// Checks the index only: the slot returned may be empty, which callers tell by comparing its
// ep_seqno with the number they asked for.
mpp_cfg* mpp_slot(mpp_cfg_sys* record, uint32_t seqno)
{
    return seqno < MPP_CFG_MAX_SITES ? &record->sites[seqno] : nullptr;
}

bool mpp_file_path(uint32_t folder_para, const char* name, char* buffer)
{
    const char* folder = ini_get_str_value(nullptr, folder_para);
    const int n = folder[0] == '\0' ? snprintf(buffer, MAL_CFG_PATH_MAX + 1, "%s", name)
                                    : snprintf(buffer, MAL_CFG_PATH_MAX + 1, "%s/%s", folder, name);
    // snprintf returns the length it wanted to write, so a larger n means the path was cut. The
    // buffer needs MAL_CFG_PATH_MAX + 1 bytes.
    return n >= 0 && n <= MAL_CFG_PATH_MAX;
}

// Tries the lock and releases it at once, so the answer describes that moment only and reserves
// nothing for the caller.
bool mpp_lock_is_free(void)
{
    if (pthread_mutex_trylock(&mpp_cfg_sys_spin.mutex) != 0)
        return false;
    pthread_mutex_unlock(&mpp_cfg_sys_spin.mutex);
    return true;
}

// Lists the numbers in the sequence of order, not by slot. The list needs room for
// MPP_CFG_MAX_SITES entries, and the slots must already stand by number.
uint16_t mpp_ok_list(const mpp_cfg_sys* r, uint16_t* list)
{
    uint16_t m = 0;
    for (uint16_t i = 0; i < r->n_site && i < MPP_CFG_MAX_SITES; i++) {
        const uint16_t seq = r->order[i];
        if (seq < MPP_CFG_MAX_SITES && r->sites[seq].err_flag == 0)
            list[m++] = seq;
    }
    return m;
}

// Sections follow order, so the first EP, which mpp_cfg_get_master_seqno answers, is still the
// first when the text is read back.
std::string mpp_ini_text(const mpp_cfg_sys* r)
{
    std::string text = "#Zoquen Database MPP Configuration file\n#this is comments\n";
    char line[64];
    bool written[MPP_CFG_MAX_SITES] = {};
    for (uint16_t i = 0; i < r->n_site && i < MPP_CFG_MAX_SITES; i++) {
        // The EP of each order entry wherever its slot is: before the
        // reordering slots stand in file order, afterwards by number. An
        // unchecked record may name one number twice: one section each.
        const mpp_cfg* ep = nullptr;
        for (const mpp_cfg& s : r->sites)
            if (mpp_slot_used(s) && s.ep_seqno == r->order[i] && !written[&s - r->sites]) {
                ep = &s;
                break;
            }
        if (ep == nullptr)
            continue;
        written[ep - r->sites] = true;
        text += "\n[" + std::string(ep->name) + "]\n";
        text += "    mpp_inst_name = " + ziz_params::ini_quote_value(ep->inst_name) + "\n";
        snprintf(line, sizeof line, "    mpp_seq_no    = %u\n", static_cast<unsigned>(ep->ep_seqno));
        text += line;
    }
    return text;
}

int32_t mpp_read_create(void* ctx, void*, const char* name, ini_other_cursor* cursor, const char* path)
{
    mpp_cfg* slot = nullptr;
    const int32_t rc = mpp_cfg_create(ctx, name, &slot, path);
    // mpp_cfg_create nulls the slot before any check, so a refused section leaves the cursor empty
    // and a key line after it gets kKeyPlace.
    cursor->current = slot;
    return rc;
}

int32_t mpp_read_add(void*, void*, ini_other_cursor* cursor, const char* key, const char* value,
                     const char*)
{
    return mpp_cfg_add_value(static_cast<mpp_cfg*>(cursor->current), key, value);
}

void mpp_startup_clear(void) { mpp_cfg_sys_clear(); }

int32_t mpp_startup_init(const char* path, int32_t set_self, int32_t read_mode)
{
    return mpp_cfg_sys_init(path, set_self, static_cast<uint16_t>(read_mode));
}

} // namespace ziz_instcfg

using ziz_instcfg::mpp_slot;

extern "C" {

mpp_cfg_sys* mpp_cfg_sys_get(void) { return &g_mpp_cfg_sys; }
void mpp_cfg_sys_enter(void) { os_mutex2_enter(&mpp_cfg_sys_spin); }
void mpp_cfg_sys_exit(void) { os_mutex2_exit(&mpp_cfg_sys_spin); }
void mpp_cfg_sys_mutex_create(void) { os_mutex2_create(&mpp_cfg_sys_spin); }
void mpp_cfg_sys_mutex_free(void) { os_mutex2_free(&mpp_cfg_sys_spin); }
// Clears the loaded mark only; the slots keep their contents, but mpp_cfg_check_can_login refuses
// from now on.
void mpp_cfg_sys_destroy(void) { g_mpp_cfg_sys.ctl_loaded = 0; }
uint32_t mpp_cfg_has_mppctl(void) { return g_mpp_cfg_sys.ctl_loaded; }

void mpp_cfg_get_ctl_path(char* buffer)
{
    // A path that does not fit gives an empty string rather than a cut one, so callers test the
    // first byte.
    if (!ziz_instcfg::mpp_file_path(INI_PARA_SYSTEM_PATH, "zqmpp.ctl", buffer))
        buffer[0] = '\0';
}

void mpp_cfg_get_ini_path(char* buffer)
{
    if (!ziz_instcfg::mpp_file_path(INI_PARA_CONFIG_PATH, "zqmpp.ini", buffer))
        buffer[0] = '\0';
}

void mpp_cfg_init(mpp_cfg* slot, const char* name)
{
    memset(slot, 0, sizeof *slot);
    snprintf(slot->name, sizeof slot->name, "%s", name != nullptr ? name : "");
    // Zero is a valid site number, so the zeroed slot needs this mark to count as having none.
    slot->ep_seqno = MPP_CFG_NO_SITE;
    slot->err_flag = 0;
}

// Blanks the slots alone: n_site, order, self and the hash maps keep their values.
void mpp_cfg_sys_clear(void)
{
    for (mpp_cfg& s : g_mpp_cfg_sys.sites)
        mpp_cfg_init(&s, "");
}

int32_t mpp_cfg_create(void* ctx, const char* name, mpp_cfg** place, const char* file)
{
    if (place != nullptr)
        *place = nullptr;
    if (!name_ok(name)) {
        aq_fprintf_inner(stderr, "[subname] is invalid in %s\n", file);
        elog_report_ex(ELOG_ERROR, "[subname] is invalid in %s", file);
        return kBadSection;
    }
    MppHold hold;
    mpp_cfg_sys& r = g_mpp_cfg_sys;
    const uint32_t max = ini_get_value2(ctx, INI_PARA_MAX_EP_SITES);
    // n_site is both the count and the index of the next slot. The configured maximum may be lower
    // than the array, so both limits are tested before the slot is used.
    if (r.n_site >= max || r.n_site >= MPP_CFG_MAX_SITES)
        return kMppFull;
    // Looks through all slots because order is not usable yet: it is filled only when a section's
    // mpp_seq_no is read.
    if (mpp_cfg_find_by_service(name) != nullptr) {
        aq_fprintf_inner(stderr, "subname[%s] is duplicated in %s\n", name, file);
        elog_report_ex(ELOG_ERROR, "subname[%s] is duplicated in %s", name, file);
        return kDuplicate;
    }
    mpp_cfg* slot = &r.sites[r.n_site];
    mpp_cfg_init(slot, name);
    r.n_site++;
    if (place != nullptr)
        *place = slot;
    return 0;
}

int32_t mpp_cfg_add_value(mpp_cfg* slot, const char* key, const char* value)
{
    // A key line before the first section has no EP to go to.
    if (slot == nullptr)
        return kKeyPlace;
    if (key == nullptr || value == nullptr)
        return kBadValue;
    MppHold hold;
    mpp_cfg_sys& r = g_mpp_cfg_sys;
    if (!name_ok(value))
        return kBadValue;
    const int32_t row = ini_get_other_ini_array_index(key);
    if (row < 0)
        return kBadKey;
    if (row == kRowSeqNo) {
        uint16_t seq = 0;
        if (!decimal_u16(value, &seq))
            return kBadValue;
        slot->ep_seqno = seq;
        // Belongs to the section created last, so keys have to arrive before the next
        // mpp_cfg_create. Sections numbered 2, 0, 1 give the order 2, 0, 1, with EP 2 as master.
        if (r.n_site != 0)
            r.order[r.n_site - 1] = seq;
        return 0;
    }
    if (row == kRowInstName) {
        // The scan includes this slot, so giving the same name twice within one section is refused
        // as well.
        if (mpp_cfg_find_by_inst_name_ex2(value) != nullptr)
            return kSameInst;
        upper_copy(slot->inst_name, value);
        // self points at the slot, not at the EP's number, so mpp_cfg_sys_adjust has to set it
        // again after moving slots.
        if (is_self_name(slot->inst_name))
            r.self = slot;
        return 0;
    }
    return kBadKey;
}

// Expects the n_site EPs in the first n_site slots, as reading leaves them. With numbers 0 and 2
// already moved to their slots, slot 1 would be blank and EP 2 would not be looked at. It also
// links each EP to its MAL site, and links made before a failure stay.
int32_t mpp_cfg_sys_validate(void)
{
    mpp_cfg_sys& r = g_mpp_cfg_sys;
    if (r.n_site == 0)
        return kNoEp;
    uint8_t seen[MPP_CFG_MAX_SITES] = {};
    const uint16_t n = r.n_site > MPP_CFG_MAX_SITES ? MPP_CFG_MAX_SITES : r.n_site;
    for (uint16_t i = 0; i < n; i++) {
        mpp_cfg& s = r.sites[i];
        if (s.ep_seqno >= MPP_CFG_MAX_SITES)
            return kBadSite;
        if (s.inst_name[0] == '\0')
            return kNoInst;
        s.mal_site = mal_cfg_get_by_inst_name(s.inst_name);
        if (s.mal_site == nullptr) {
            aq_fprintf_inner(stderr, "mpp instance name(%s) not found in mal cfg\n", s.inst_name);
            return kNoInst;
        }
        if (seen[s.ep_seqno] != 0)
            return kSameSite;
        seen[s.ep_seqno] = 1;
        for (uint16_t j = static_cast<uint16_t>(i + 1); j < n; j++)
            if (same(r.sites[j].inst_name, s.inst_name)) {
                aq_fprintf_inner(stderr, "same mpp instance name %s\n", s.inst_name);
                return kSameSite;
            }
    }
    // Every bucket must name a configured EP, so old_hash_map has to be filled before validation.
    for (uint16_t v : r.old_hash_map)
        if (v >= MPP_CFG_MAX_SITES || seen[v] == 0)
            return kBadMap;
    return 0;
}

void mpp_cfg_sys_adjust(void)
{
    mpp_cfg_sys& r = g_mpp_cfg_sys;
    // Read before any swap, because afterwards the slot self points at may hold another EP.
    const uint16_t self_seq = r.self != nullptr ? r.self->ep_seqno : MPP_CFG_NO_SITE;
    for (uint32_t i = 0; i < MPP_CFG_MAX_SITES; i++) {
        // Each swap puts one EP in its final slot, so the loop ends. Numbers 2, 0, 1 become 1, 0,
        // 2 after the first swap and 0, 1, 2 after the second, all while i is 0.
        while (r.sites[i].ep_seqno != MPP_CFG_NO_SITE && r.sites[i].ep_seqno != i
               && r.sites[i].ep_seqno < MPP_CFG_MAX_SITES) {
            const uint16_t to = r.sites[i].ep_seqno;
            // Two EPs of one number would swap for ever; validation
            // refuses them, a tool's unvalidated record stops here.
            if (r.sites[to].ep_seqno == to)
                break;
            const mpp_cfg t = r.sites[i];
            r.sites[i] = r.sites[to];
            r.sites[to] = t;
        }
    }
    if (self_seq != MPP_CFG_NO_SITE)
        r.self = mpp_slot(&r, self_seq);
}

int32_t mpp_cfg_write_to_file(void)
{
    char path[MAL_CFG_PATH_MAX + 1];
    if (!ziz_instcfg::mpp_file_path(INI_PARA_CONFIG_PATH, "zqmpp.ini", path))
        return kBadValue;
    // The text is taken under the lock, the file written after it.
    std::string text;
    {
        MppHold hold;
        text = ziz_instcfg::mpp_ini_text(&g_mpp_cfg_sys);
    }
    return os_file_rewrite_safe(path, text.data(), text.size(), 0644) == 0 ? 0 : kNoFile;
}

uint16_t mpp_cfg_get_n_site(void)
{
    MppHold hold;
    // n_site counts the failed EPs too: five sites with two in error give 3.
    return static_cast<uint16_t>(g_mpp_cfg_sys.n_site - g_mpp_cfg_sys.n_err_site);
}

void mpp_cfg_set_n_site(uint16_t count) { g_mpp_cfg_sys.n_site = count; }

mpp_cfg* mpp_cfg_get_by_ep_seqno(uint16_t seqno) { return mpp_slot(&g_mpp_cfg_sys, seqno); }

mpp_cfg* mpp_cfg_find_by_service(const char* name)
{
    if (name == nullptr)
        return nullptr;
    // Unused slots have an empty name, and the test keeps an empty search text from matching one
    // of them.
    return scan_all(&g_mpp_cfg_sys, [&](const mpp_cfg& s) { return s.name[0] != '\0' && same(s.name, name); });
}

mpp_cfg* mpp_cfg_find_by_inst_name_ex2(const char* name)
{
    if (name == nullptr)
        return nullptr;
    return scan_all(&g_mpp_cfg_sys,
                    [&](const mpp_cfg& s) { return s.inst_name[0] != '\0' && same(s.inst_name, name); });
}

mpp_cfg* mpp_cfg_find_by_service_new(const char* name)
{
    if (name == nullptr)
        return nullptr;
    return scan_order(&g_mpp_cfg_sys, [&](const mpp_cfg& s) { return same(s.name, name); });
}

mpp_cfg* mpp_cfg_find_by_inst_name_ex(mpp_cfg_sys* record, const char* name)
{
    if (name == nullptr)
        return nullptr;
    return scan_order(record != nullptr ? record : &g_mpp_cfg_sys,
                      [&](const mpp_cfg& s) { return same(s.inst_name, name); });
}

mpp_cfg* mpp_cfg_find_by_inst_name(const char* name) { return mpp_cfg_find_by_inst_name_ex(nullptr, name); }

int32_t mpp_cfg_get_self_seqno(void)
{
    const mpp_cfg* self = g_mpp_cfg_sys.self;
    return self != nullptr ? self->ep_seqno : -1;
}

void mpp_cfg_sys_set_self(mpp_cfg* slot) { g_mpp_cfg_sys.self = slot; }

// The master is simply the first order entry, so whatever rearranges order can change it.
uint16_t mpp_cfg_get_master_seqno(void) { return g_mpp_cfg_sys.order[0]; }

int32_t mpp_cfg_get_mal_seqno(uint16_t seqno)
{
    const mpp_cfg* s = mpp_slot(&g_mpp_cfg_sys, seqno);
    return s != nullptr && s->mal_site != nullptr ? s->mal_site->seqno : -1;
}

int32_t mpp_cfg_get_ep_seqno_by_mal_site(uint16_t mal_seqno)
{
    const mal_cfg* mal = mal_cfg_get_by_seqno(mal_seqno);
    if (mal == nullptr)
        return -1;
    // EP numbers and MAL site numbers are separate series; the instance name is what connects
    // them.
    const mpp_cfg* s = mpp_cfg_find_by_inst_name(mal->inst_name);
    return s != nullptr ? s->ep_seqno : -1;
}

uint16_t mpp_cfg_get_phy_mal_site(uint16_t site)
{
    // Only the self marker is translated; any other number is returned unchecked.
    return site == MPP_CFG_SELF_PHY_SITE ? static_cast<uint16_t>(mal_cfg_get_self_seqno()) : site;
}

int32_t mpp_cfg_get_ep_is_ok(uint16_t seqno)
{
    const mpp_cfg* s = mpp_slot(&g_mpp_cfg_sys, seqno);
    // The number comparison rules out empty slots, whose err_flag is 0 as well.
    return s != nullptr && s->ep_seqno == seqno && s->err_flag == 0 ? 1 : 0;
}

uint16_t mpp_cfg_get_next_ok_ep(uint16_t seqno)
{
    const mpp_cfg* s = mpp_slot(&g_mpp_cfg_sys, seqno);
    if (s == nullptr || s->ep_seqno != seqno)
        return MPP_CFG_NO_SITE;
    // Walks upwards and wraps round, never returning to seqno itself. If 0 and 3 are the only
    // healthy EPs, asking from 3 passes the remaining slots and finds 0. The starting EP must
    // exist but may be in error.
    for (uint32_t k = 1; k < MPP_CFG_MAX_SITES; k++) {
        const uint16_t next = static_cast<uint16_t>((seqno + k) % MPP_CFG_MAX_SITES);
        if (mpp_cfg_get_ep_is_ok(next) != 0)
            return next;
    }
    return MPP_CFG_NO_SITE;
}

int32_t mpp_cfg_get_eq_seqno_arr(uint16_t capacity, uint16_t* count, uint16_t* arr, int32_t only_ok)
{
    mpp_cfg_sys& r = g_mpp_cfg_sys;
    // A non-zero read_mode lets a process that is not an EP itself ask for the list. On this
    // refusal count is left untouched.
    if (r.read_mode == 0 && (r.self == nullptr || r.self->err_flag != 0))
        return kNoSelf;
    const uint16_t n = static_cast<uint16_t>(only_ok != 0 ? r.n_site - r.n_err_site : r.n_site);
    *count = n;
    // count is already set, so a caller can learn the size from a failed call and come back with a
    // larger array.
    if (capacity < n)
        return kShort;
    if (n == 0) {
        aq_fprintf_inner(stderr, "No invalid instance in zqmpp.ctl file!\n");
        return kNoList;
    }
    uint16_t k = 0;
    // The result is in slot order, not in the sequence of order. The stop at n keeps the writes
    // within the checked capacity even if the counters and slots disagree.
    for (const mpp_cfg& s : r.sites) {
        if (k >= n)
            break;
        if (mpp_slot_used(s) && (only_ok == 0 || s.err_flag == 0))
            arr[k++] = s.ep_seqno;
    }
    return 0;
}

int32_t mpp_cfg_get_mal_site_arr(uint16_t capacity, uint16_t* count, uint16_t* arr, uint16_t leave_out,
                                 int32_t only_ok)
{
    mpp_cfg_sys& r = g_mpp_cfg_sys;
    if (r.self == nullptr || r.self->err_flag != 0)
        return kNoSelf;
    // One fewer than the EPs counted, as leave_out is expected to be the MAL number of one of
    // them: four EPs with one in error and only_ok set give 2. If it matches none, the loop still
    // stops at n.
    const int32_t total = (only_ok != 0 ? r.n_site - r.n_err_site : r.n_site) - 1;
    const uint16_t n = total > 0 ? static_cast<uint16_t>(total) : 0;
    *count = n;
    if (capacity < n)
        return kShort;
    uint16_t k = 0;
    for (const mpp_cfg& s : r.sites) {
        if (k >= n)
            break;
        if (!mpp_slot_used(s) || (only_ok != 0 && s.err_flag != 0))
            continue;
        if (s.mal_site == nullptr) {
            *count = k;
            return kNoMalSite;
        }
        if (s.mal_site->seqno != leave_out)
            arr[k++] = s.mal_site->seqno;
    }
    return 0;
}

int32_t mpp_cfg_have_in_one_site(void)
{
    mpp_cfg_sys& r = g_mpp_cfg_sys;
    for (uint32_t i = 0; i < MPP_CFG_MAX_SITES; i++) {
        const mpp_cfg& a = r.sites[i];
        if (!mpp_slot_used(a) || a.mal_site == nullptr)
            continue;
        // Starting after i compares each pair once and keeps an EP from matching its own host.
        for (uint32_t j = i + 1; j < MPP_CFG_MAX_SITES; j++) {
            const mpp_cfg& b = r.sites[j];
            if (mpp_slot_used(b) && b.mal_site != nullptr && same(a.mal_site->mal_host, b.mal_site->mal_host))
                return 1;
        }
    }
    return 0;
}

int32_t mpp_cfg_chk_svr(const char* name, uint16_t port)
{
    if (name == nullptr)
        return 0;
    for (const mpp_cfg& s : g_mpp_cfg_sys.sites) {
        if (!mpp_slot_used(s))
            continue;
        // Port 0 means name is an instance or section name. Otherwise it is a host, and host and
        // port must both match within the MAL pair or within the instance pair, not one from each.
        if (port == 0) {
            if (same(name, s.inst_name) || same(name, s.name))
                return 1;
            continue;
        }
        const mal_cfg* m = s.mal_site;
        if (m != nullptr
            && ((same(m->mal_host, name) && m->mal_port == port)
                || (same(m->inst_host, name) && m->inst_port == port)))
            return 1;
    }
    return 0;
}

// Compares names and, on request, the error flag. Site numbers are left to mpp_cfg_sys_is_same,
// which checks them through order.
int32_t mpp_cfg_is_equal(const mpp_cfg* a, const mpp_cfg* b, int32_t with_err_flag)
{
    if (!same(a->name, b->name) || !same(a->inst_name, b->inst_name))
        return 0;
    return with_err_flag == 0 || a->err_flag == b->err_flag ? 1 : 0;
}

int32_t mpp_cfg_sys_is_same(const mpp_cfg_sys* a, const mpp_cfg_sys* b, int32_t with_err_sites)
{
    if (a->n_site != b->n_site || a->failover_flag != b->failover_flag || a->n_site > MPP_CFG_MAX_SITES)
        return 0;
    if (with_err_sites != 0) {
        if (a->n_err_site != b->n_err_site || a->n_err_site > MPP_CFG_MAX_SITES)
            return 0;
        for (uint16_t i = 0; i < a->n_err_site; i++)
            if (a->err_sites[i] != b->err_sites[i])
                return 0;
    }
    for (uint16_t i = 0; i < a->n_site; i++) {
        // Once the entries are equal, the range test on a's also covers b's, so both can index the
        // slots below. The same EPs in another sequence count as different.
        if (a->order[i] != b->order[i] || a->order[i] >= MPP_CFG_MAX_SITES)
            return 0;
        if (mpp_cfg_is_equal(&a->sites[a->order[i]], &b->sites[b->order[i]], with_err_sites) == 0)
            return 0;
    }
    return memcmp(a->hash_map, b->hash_map, sizeof a->hash_map) == 0
                && memcmp(a->old_hash_map, b->old_hash_map, sizeof a->old_hash_map) == 0
            ? 1
            : 0;
}

void mpp_cfg_sys_get_state(uint16_t* state)
{
    MppHold hold;
    *state = g_mpp_cfg_sys.state;
}

void mpp_cfg_sys_set_state(uint16_t state)
{
    MppHold hold;
    g_mpp_cfg_sys.state = state;
}

uint8_t mpp_cfg_sys_get_2pc_flag(void)
{
    MppHold hold;
    return g_mpp_cfg_sys.two_pc_flag;
}

uint8_t mpp_cfg_sys_get_failover_flag(void) { return g_mpp_cfg_sys.failover_flag; }
void mpp_cfg_sys_set_failover_flag(uint8_t flag) { g_mpp_cfg_sys.failover_flag = flag; }

int32_t mpp_cfg_check_can_login(void)
{
    MppHold hold;
    const uint16_t st = g_mpp_cfg_sys.state;
    // Only state 0 with a loaded control file passes. The range test comes before the table is
    // indexed.
    if (g_mpp_cfg_sys.ctl_loaded == 0 || st >= 6 || kCanLogin[st] == 0)
        return kNotAllowed;
    return 0;
}

int32_t mpp_cfg_check_can_ddl(void)
{
    MppHold hold;
    // State 4 alone refuses DDL, so states 1 and 2 allow it although they refuse a login.
    return g_mpp_cfg_sys.state == 4 ? kNoDdl : 0;
}

// Answers 1 for allowed, unlike the login and DDL checks, where 0 means allowed. It does not ask
// whether the control file is loaded.
int32_t mpp_cfg_check_can_hash_opt(void)
{
    MppHold hold;
    const uint16_t st = g_mpp_cfg_sys.state;
    return st < 6 && kCanHashOpt[st] != 0 ? 1 : 0;
}

const char* mpp_cfg_get_status_name(uint16_t state)
{
    switch (state) {
    case 0: return "OK";
    case 1: return "ERROR";
    case 2: return "RECOVERY";
    case 4: return "CORRUPT";
    // State 3 has no name and ends here together with values beyond the tables.
    default: return "UNKNOWN";
    }
}

int32_t mpp_cfg_sys_add(const char* service, const char* inst_name, const char* folder, uint16_t* seqno)
{
    if (!name_ok(service) || !name_ok(inst_name))
        return kBadValue;
    // The MAL lock is released before the MPP lock is taken, so this function never holds both.
    mal_cfg_sys_enter();
    mal_cfg* mal = mal_cfg_sys_find_inst(nullptr, inst_name);
    mal_cfg_sys_exit();
    if (mal == nullptr)
        return kNotInMal;
    if (seqno != nullptr)
        *seqno = MPP_CFG_NO_SITE;
    MppHold hold;
    mpp_cfg_sys& r = g_mpp_cfg_sys;
    // The control file's length field must still carry the payload, or
    // the server could not start again.
    if (r.n_site >= MPP_CFG_MAX_SITES
        || ziz_instcfg::mpp_ctl_payload(r.n_err_site, r.n_site + 1u) > MPP_CTL_PAYLOAD_MAX)
        return kMppFull;
    if (mpp_cfg_find_by_service(service) != nullptr)
        return kSameService;
    if (mpp_cfg_find_by_inst_name(inst_name) != nullptr)
        return kSameInst;
    // The lowest free slot becomes the new site number, so numbers of removed EPs are used again:
    // with 0, 1 and 3 present the new EP is 2, and order gets it at its end.
    uint16_t free_slot = 0;
    while (free_slot < MPP_CFG_MAX_SITES && mpp_slot_used(r.sites[free_slot]))
        free_slot++;
    if (free_slot == MPP_CFG_MAX_SITES)
        return kMppFull;
    // The map and the slot are saved before the first change, since the record is altered in place
    // before the control file is written.
    auto saved_map = std::make_unique<uint16_t[]>(MPP_CFG_HASH_SIZE);
    memcpy(saved_map.get(), r.old_hash_map, sizeof r.old_hash_map);
    mpp_cfg& s = r.sites[free_slot];
    const mpp_cfg saved_slot = s;
    mpp_cfg_init(&s, service);
    upper_copy(s.inst_name, inst_name);
    s.ep_seqno = free_slot;
    s.mal_site = mal;
    // Receives the count without the new EP, so it has to stay ahead of the increment of n_site.
    mpp_cfg_hashmap_add_one_site(free_slot, r.n_site, r.old_hash_map);
    r.order[r.n_site] = free_slot;
    r.n_site++;
    const int32_t rc = mpp_ctl_flush_to_file(folder);
    if (rc != 0) {
        // Decremented first, so that n_site is again the index of the entry appended above.
        r.n_site--;
        r.order[r.n_site] = MPP_CFG_NO_SITE;
        s = saved_slot;
        memcpy(r.old_hash_map, saved_map.get(), sizeof r.old_hash_map);
        return rc;
    }
    if (seqno != nullptr)
        *seqno = free_slot;
    return 0;
}

int32_t mpp_cfg_remove_site(const char* inst_name)
{
    // Searched under the lock too: an online add may be filling a slot.
    MppHold hold;
    mpp_cfg* ep = mpp_cfg_find_by_inst_name(inst_name);
    // The own EP cannot be removed and gets the same answer as an unknown name.
    if (ep == nullptr || ep == g_mpp_cfg_sys.self)
        return kNoInst;
    mpp_cfg_sys& r = g_mpp_cfg_sys;
    // Everything the removal changes, to put back when the control file
    // cannot be rewritten.
    auto saved = std::make_unique<mpp_cfg_sys>();
    saved->n_site = r.n_site;
    saved->n_err_site = r.n_err_site;
    memcpy(saved->err_sites, r.err_sites, sizeof r.err_sites);
    memcpy(saved->order, r.order, sizeof r.order);
    memcpy(saved->old_hash_map, r.old_hash_map, sizeof r.old_hash_map);
    const mpp_cfg saved_slot = *ep;
    // Kept apart because the slot loses its number before the hash map is updated.
    const uint16_t seq = ep->ep_seqno;
    // Fills the gap with the last entry, so the sequence is not kept: removing 4 from 4, 1, 2
    // leaves 2, 1 and, in order, makes 2 the master. A number not in the list changes nothing, as
    // for a healthy EP in err_sites.
    auto drop = [](uint16_t* list, uint16_t* n, uint16_t v) {
        for (uint16_t i = 0; i < *n; i++)
            if (list[i] == v) {
                list[i] = list[*n - 1];
                list[*n - 1] = MPP_CFG_NO_SITE;
                (*n)--;
                return;
            }
    };
    drop(r.err_sites, &r.n_err_site, seq);
    drop(r.order, &r.n_site, seq);
    ep->name[0] = '\0';
    ep->inst_name[0] = '\0';
    ep->ep_seqno = MPP_CFG_NO_SITE;
    ep->err_flag = 0;
    ep->mal_site = nullptr;
    // Runs after both lists are shortened, so the record it gets no longer names the removed EP.
    // If it fails, the control file is not touched.
    int32_t rc = mpp_cfg_hashmap_delete_one_site(&r, seq);
    if (rc == 0)
        rc = mpp_ctl_flush_to_file(nullptr);
    if (rc != 0) {
        // The lists are restored whole, since drop also moved their last entries. The slot itself
        // never moved, so ep still points to the right place.
        r.n_site = saved->n_site;
        r.n_err_site = saved->n_err_site;
        memcpy(r.err_sites, saved->err_sites, sizeof r.err_sites);
        memcpy(r.order, saved->order, sizeof r.order);
        memcpy(r.old_hash_map, saved->old_hash_map, sizeof r.old_hash_map);
        *ep = saved_slot;
    }
    return rc;
}

} // extern "C"
