/* Questions the host's archive machinery asks of the archive record:
   which destination a text names, the folders and instances to watch
   (lists from the caller's memory object), a snapshot of the file-wide
   settings, and the marks of a configuration change under way. */
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "base/event_log.h"
#include "instcfg/arch_cfg.h"
#include "instcfg/instcfg_local.h"
#include "instcfg/mal_cfg.h"
#include "os/mem_obj.h"
#include "os/os_memory.h"
#include "params/ini_getters.h"

namespace {

using ziz_instcfg::kNoMemory;
constexpr int32_t kChanging = -517;
constexpr int32_t kNoFolder = -715;
// The low eight bits of the change marks, one for each node number 0 to 7; ARCH_CFG_CHANGING is
// the next bit above them, so the two never overlap.
constexpr uint32_t kNodeBits = 0xFFu;

using ziz_instcfg::ArchHold;

// Only the value 1 counts as initialised; another non-zero answer would read as not ready here.
bool arch_inited() { return arch_cfg_sys_get_hasinit() == 1; }

using ziz_instcfg::copy_text;

// Every piece of a '/'-separated list of 2 to 16 names finds the same
// destination.
arch_cfg* find_by_all(const char* text)
{
    const char* cursor = text;
    arch_cfg* found = nullptr;
    int n = 0;
    while (cursor != nullptr) {
        char piece[ARCH_INST_TEXT_SIZE];
        // The count goes up before the piece is read, so a 17th piece is refused without being
        // parsed. The call also moves the cursor on, and a null cursor ends the loop.
        if (++n > ARCH_CFG_INST_MAX || arch_cfg_calc_next_inst_dest(&cursor, piece) != 0)
            return nullptr;
        arch_cfg* a = arch_cfg_find_by_dest_low(piece);
        // An unknown name or one that leads to a second destination spoils the whole text: "A/B"
        // with A in one destination and B in another gives null.
        if (a == nullptr || (found != nullptr && a != found))
            return nullptr;
        found = a;
    }
    // A single name is no list: arch_cfg_find_by_dest has already looked that text up whole before
    // it comes here.
    return n >= 2 ? found : nullptr;
}

// Works for both item types, as the caller passes the addresses of their link fields. next_of_last
// may be null only while the list is empty. The new item's own next is not set here, so it must
// already be null. Adding A then B gives first = A, A.next = B, B.prev = A, last = B and a count
// of 2.
void append_dest(arch_dest_list* list, void* item, void** prev_of_item, void** next_of_last)
{
    *prev_of_item = list->last;
    if (list->last != nullptr)
        *next_of_last = item;
    else
        list->first = item;
    list->last = item;
    list->count++;
}

} // namespace

namespace ziz_instcfg {

// Must get the memory object the items were allocated from. Each linked item has its dest text,
// because add_dest_item links nothing half made; inst is null when the list was asked for without
// instance names.
void arch_free_dest_items(mem_ctx* mem, arch_dest_list* list)
{
    for (auto* i = static_cast<arch_dest_item*>(list->first); i != nullptr;) {
        // Read before the item is freed, since the link lies inside it.
        arch_dest_item* next = i->next;
        mem_free(mem, i->dest);
        if (i->inst != nullptr)
            mem_free(mem, i->inst);
        mem_free(mem, i);
        i = next;
    }
    *list = arch_dest_list{};
}

} // namespace ziz_instcfg

namespace {

using ziz_instcfg::arch_free_dest_items;

// One item with copies of its two texts; false when memory ran out (the
// half-made item is freed).
bool add_dest_item(mem_ctx* mem, arch_dest_list* list, const char* dest, const char* inst)
{
    auto* item = static_cast<arch_dest_item*>(mem_malloc_ex(mem, sizeof(arch_dest_item), __FILE__, __LINE__));
    if (item == nullptr)
        return false;
    *item = arch_dest_item{};
    item->dest = static_cast<char*>(mem_malloc_ex(mem, ARCH_PATH_TEXT_SIZE, __FILE__, __LINE__));
    if (inst != nullptr)
        item->inst = static_cast<char*>(mem_malloc_ex(mem, ARCH_INST_TEXT_SIZE, __FILE__, __LINE__));
    // A missing inst buffer is a failure only when a name was asked for. The item is not linked
    // yet, so the list stays as it was and the caller can still free it whole.
    if (item->dest == nullptr || (inst != nullptr && item->inst == nullptr)) {
        if (item->dest != nullptr)
            mem_free(mem, item->dest);
        if (item->inst != nullptr)
            mem_free(mem, item->inst);
        mem_free(mem, item);
        return false;
    }
    copy_text(item->dest, ARCH_PATH_TEXT_SIZE, dest);
    if (inst != nullptr)
        copy_text(item->inst, ARCH_INST_TEXT_SIZE, inst);
    auto* last = static_cast<arch_dest_item*>(list->last);
    append_dest(list, item, reinterpret_cast<void**>(&item->prev),
                last != nullptr ? reinterpret_cast<void**>(&last->next) : nullptr);
    return true;
}

// A name beyond the 16 slots of the group is dropped without notice. The count must be valid on
// entry, as it picks the slot to write.
void add_name(arch_inst_group* g, const char* name)
{
    if (g->count < ARCH_CFG_INST_MAX)
        copy_text(g->names[g->count++], ARCH_INST_TEXT_SIZE, name);
}

} // namespace

extern "C" {

arch_cfg* arch_cfg_find_by_dest_low(const char* text)
{
    ArchHold hold;
    return arch_cfg_find_by_dest_low_without_enter(nullptr, text);
}

// With subscribe at 1 the text is ignored and may be null. Otherwise the text is tried as a whole
// first, and only a miss is split into names. No lock is taken here, because the look-ups below
// take it themselves.
arch_cfg* arch_cfg_find_by_dest(const char* text, int32_t subscribe)
{
    if (subscribe == 1)
        return arch_cfg_find_subscribe();
    if (text == nullptr)
        return nullptr;
    arch_cfg* a = arch_cfg_find_by_dest_low(text);
    return a != nullptr ? a : find_by_all(text);
}

// For callers that already hold the record's lock; the first SUBSCRIBE destination in file order
// is the answer.
arch_cfg* arch_cfg_find_subscribe_without_enter(void)
{
    for (arch_cfg* a = g_arch_cfg_sys.first; a != nullptr; a = a->next)
        if (a->type == ARCH_TYPE_SUBSCRIBE)
            return a;
    return nullptr;
}

arch_cfg* arch_cfg_find_subscribe(void)
{
    ArchHold hold;
    return arch_cfg_find_subscribe_without_enter();
}

// A REMOTE destination keeps its instance name in timer_name, not in inst_names, and case is
// ignored. No lock is taken, so the caller must keep the list from changing.
arch_cfg* arch_cfg_find_remote_by_inst_name(const char* inst)
{
    if (inst == nullptr)
        return nullptr;
    for (arch_cfg* a = g_arch_cfg_sys.first; a != nullptr; a = a->next)
        if (a->type == ARCH_TYPE_REMOTE && strcasecmp(a->timer_name, inst) == 0)
            return a;
    return nullptr;
}

// Goes from site number to instance name through the MAL configuration, then to the REMOTE
// destination of that name. An empty name is refused first, as it would match a REMOTE destination
// whose timer_name is empty.
arch_cfg* arch_cfg_find_remote_by_mal_seqno(uint16_t seqno)
{
    if (!arch_inited())
        return nullptr;
    const char* inst = mal_cfg_get_inst_name_by_site(seqno);
    return inst == nullptr || inst[0] == '\0' ? nullptr : arch_cfg_find_remote_by_inst_name(inst);
}

// The list is all or nothing: when memory runs out, the items made so far are freed, the list is
// emptied and kNoMemory returned. The walk takes no lock.
int32_t arch_cfg_get_all_remote_dest(mem_ctx* mem, arch_dest_list* list)
{
    *list = arch_dest_list{};
    for (const arch_cfg* a = g_arch_cfg_sys.first; a != nullptr; a = a->next) {
        if (a->type != ARCH_TYPE_REMOTE)
            continue;
        auto* item = static_cast<arch_remote_item*>(mem_malloc_ex(mem, sizeof(arch_remote_item), __FILE__, __LINE__));
        if (item == nullptr) {
            for (auto* i = static_cast<arch_remote_item*>(list->first); i != nullptr;) {
                arch_remote_item* next = i->next;
                mem_free(mem, i);
                i = next;
            }
            *list = arch_dest_list{};
            return kNoMemory;
        }
        memset(static_cast<void*>(item), 0, sizeof *item);
        // Both pointers lead into the item's own arrays, so one mem_free releases everything. A
        // bytewise copy of an item would still point into the old one.
        item->path = item->path_text;
        item->inst = item->inst_text;
        copy_text(item->path_text, sizeof item->path_text, a->dest);
        copy_text(item->inst_text, sizeof item->inst_text, a->timer_name);
        auto* last = static_cast<arch_remote_item*>(list->last);
        append_dest(list, item, reinterpret_cast<void**>(&item->prev),
                    last != nullptr ? reinterpret_cast<void**>(&last->next) : nullptr);
    }
    return 0;
}

// LOCAL folders carry this instance's name and REMOTE ones the name in timer_name; other types are
// left out. With first_local_only at 1, later LOCAL destinations are skipped while every REMOTE
// one stays. A failure leaves an empty list.
int32_t arch_cfg_get_all_local_and_remote_dest(mem_ctx* mem, arch_dest_list* list, int32_t with_inst,
                                               int32_t first_local_only)
{
    *list = arch_dest_list{};
    bool local_seen = false;
    for (const arch_cfg* a = g_arch_cfg_sys.first; a != nullptr; a = a->next) {
        const char* inst = nullptr;
        if (a->type == ARCH_TYPE_LOCAL) {
            if (local_seen && first_local_only == 1)
                continue;
            local_seen = true;
            inst = ini_get_instance_name();
        } else if (a->type == ARCH_TYPE_REMOTE) {
            inst = a->timer_name;
        } else {
            continue;
        }
        // Any with_inst other than 1 passes null, and the item then has no inst text at all.
        if (!add_dest_item(mem, list, a->dest, with_inst == 1 ? inst : nullptr)) {
            arch_free_dest_items(mem, list);
            return kNoMemory;
        }
    }
    return 0;
}

// Appends one path and grows the array by 16 slots when it is full: the first call, at capacity 0,
// allocates 16, and the 17th path moves the array to 32. When that allocation fails, the old
// array, count and capacity stay valid and remain the caller's.
int32_t rarch_cfg_arch_path_arr_fill(mem_ctx* mem, uint32_t* capacity, uint32_t* count,
                                     char (**paths)[ARCH_PATH_TEXT_SIZE], const char* text)
{
    if (*count >= *capacity) {
        const uint32_t grown = *capacity + 16;
        // The product is formed in 64 bits so that a large slot count cannot wrap.
        auto* arr = static_cast<char(*)[ARCH_PATH_TEXT_SIZE]>(
            mem_malloc_ex(mem, uint64_t{grown} * ARCH_PATH_TEXT_SIZE, __FILE__, __LINE__));
        if (arr == nullptr)
            return kNoMemory;
        if (*paths != nullptr) {
            memcpy(arr, *paths, size_t{*count} * ARCH_PATH_TEXT_SIZE);
            mem_free(mem, *paths);
        }
        *paths = arr;
        *capacity = grown;
    }
    copy_text((*paths)[(*count)++], ARCH_PATH_TEXT_SIZE, text);
    return 0;
}

// Gathers the first LOCAL folder and all REMOTE ones in file order. When growing fails, the paths
// gathered so far stay in *paths for the caller to free; with no folder at all, *paths is null and
// the answer is -715.
int32_t rarch_cfg_arch_path_get(mem_ctx* mem, uint32_t* count, char (**paths)[ARCH_PATH_TEXT_SIZE])
{
    uint32_t capacity = 0;
    *count = 0;
    *paths = nullptr;
    bool local_seen = false;
    for (const arch_cfg* a = g_arch_cfg_sys.first; a != nullptr; a = a->next) {
        const bool first_local = a->type == ARCH_TYPE_LOCAL && !local_seen;
        if (a->type == ARCH_TYPE_LOCAL)
            local_seen = true;
        if (!first_local && a->type != ARCH_TYPE_REMOTE)
            continue;
        const int32_t rc = rarch_cfg_arch_path_arr_fill(mem, &capacity, count, paths, a->dest);
        if (rc != 0)
            return rc;
    }
    if (*count == 0) {
        elog_report_ex(ELOG_ERROR, "rarch_cfg_arch_path_get arr_size=0");
        return kNoFolder;
    }
    return 0;
}

// Makes one group for each destination that is not LOCAL, even if it has no names. Neither the
// group count nor the counts inside the groups are reset here, so the caller must zero them and
// provide enough groups.
void arch_cfg_collect_inst_name(uint16_t* group_cnt, arch_inst_group* groups)
{
    ArchHold hold;
    for (const arch_cfg* a = g_arch_cfg_sys.first; a != nullptr; a = a->next) {
        if (a->type == ARCH_TYPE_LOCAL)
            continue;
        arch_inst_group* g = &groups[(*group_cnt)++];
        if (a->type == ARCH_TYPE_REMOTE) {
            add_name(g, a->timer_name);
            continue;
        }
        // The second bound keeps the read inside inst_names, since inst_cnt is a byte and could
        // hold more than 16.
        for (uint32_t i = 0; i < a->inst_cnt && i < ARCH_CFG_INST_MAX; i++)
            add_name(g, a->inst_names[i]);
    }
}

// Nothing limits the number written, so dests needs a slot for each destination of the type.
void arch_cfg_get_arch_arr_by_type(uint16_t type, uint16_t* count, char (*dests)[ARCH_INST_TEXT_SIZE])
{
    arch_cfg_sys* s = arch_cfg_sys_get();
    *count = 0;
    for (const arch_cfg* a = s->first; a != nullptr; a = a->next)
        if (a->type == type)
            copy_text(dests[(*count)++], ARCH_INST_TEXT_SIZE, a->dest);
    arch_cfg_sys_release();
}

int32_t arch_cfg_has_local_or_sync(void)
{
    ArchHold hold;
    for (const arch_cfg* a = g_arch_cfg_sys.first; a != nullptr; a = a->next)
        if (a->type == ARCH_TYPE_LOCAL || a->type == ARCH_TYPE_SYNC)
            return 1;
    return 0;
}

// Asks for a REALTIME, ASYNC or TIMELY destination naming two or more instances; SYNC does not
// count. The walk takes no lock.
int32_t arch_cfg_has_zsc_arch_dest(void)
{
    if (!arch_inited())
        return 0;
    for (const arch_cfg* a = g_arch_cfg_sys.first; a != nullptr; a = a->next)
        if ((a->type == ARCH_TYPE_REALTIME || a->type == ARCH_TYPE_ASYNC || a->type == ARCH_TYPE_TIMELY)
            && a->inst_cnt >= 2)
            return 1;
    return 0;
}

// Without a destination whose standby_apply is 1 the answer is 0. With one, role 1 gives 1 at
// once, while another role needs an ASYNC destination and no REALTIME or TIMELY one: ASYNC alone
// gives 1, ASYNC plus TIMELY gives 0.
int32_t arch_cfg_check_standby_wait(uint16_t role)
{
    arch_cfg_sys* s = arch_cfg_sys_get();
    bool standby = false, async = false, realtime_or_timely = false;
    for (const arch_cfg* a = s->first; a != nullptr; a = a->next) {
        standby = standby || a->standby_apply == 1;
        async = async || a->type == ARCH_TYPE_ASYNC;
        realtime_or_timely = realtime_or_timely || a->type == ARCH_TYPE_REALTIME || a->type == ARCH_TYPE_TIMELY;
    }
    arch_cfg_sys_release();
    return standby && (role == 1 || (async && !realtime_or_timely)) ? 1 : 0;
}

// Returns 1 for equal and 0 for different, the reverse of strcmp. Only the listed settings count:
// two destinations that differ in inst_names or dest_ip, for example, still compare equal. Names
// are compared with case.
int32_t arch_cfg_cmp(const arch_cfg* a, const arch_cfg* b)
{
    return strcmp(a->name, b->name) == 0 && a->type == b->type && a->inst_cnt == b->inst_cnt
           && strcmp(a->dest, b->dest) == 0 && a->space_limit == b->space_limit && a->file_size == b->file_size
           && a->hang_flag == b->hang_flag && a->flush_buf_size == b->flush_buf_size
           && strcmp(a->timer_name, b->timer_name) == 0 && a->node_no == b->node_no
           && a->send_delay == b->send_delay;
}

void arch_cfg_sys_get_info(uint32_t* has_init, uint16_t* arch_cnt, uint32_t* wait_apply, uint16_t* change_marks,
                           uint8_t* raft_self_id, char* xmal_ip, uint16_t* xmal_port, uint32_t* xmal_hb_interval,
                           uint32_t* raft_hb_interval, uint32_t* raft_vote_interval, uint16_t* raft_cnt,
                           uint32_t* reserve_time, uint32_t* local_share, uint32_t* local_share_check,
                           uint32_t* raft_learner, uint8_t* asm_mirror, uint16_t* asm_striping,
                           uint16_t* self_center_id, uint32_t* self_district_id, uint32_t* self_vote_priority,
                           uint32_t* self_center_commit)
{
    const arch_cfg_sys* s = arch_cfg_sys_get();
    // Before initialisation only has_init is written, so the caller must test it before reading
    // any other output.
    if (__atomic_load_n(&s->inited, __ATOMIC_ACQUIRE) == 0) {
        *has_init = 0;
        arch_cfg_sys_release();
        return;
    }
    *has_init = 1;
    *arch_cnt = static_cast<uint16_t>(s->arch_cnt);
    *wait_apply = s->wait_apply;
    *change_marks = s->change_marks;
    *raft_self_id = static_cast<uint8_t>(s->raft_self_id);
    // The size is that of the record's field, so the caller's buffer must hold 65 bytes.
    copy_text(xmal_ip, sizeof s->xmal_ip, s->xmal_ip);
    *xmal_port = s->xmal_port;
    *xmal_hb_interval = s->xmal_hb_interval;
    *raft_hb_interval = s->raft_hb_interval;
    *raft_vote_interval = s->raft_vote_interval;
    *raft_cnt = static_cast<uint16_t>(arch_cfg_get_raft_cnt());
    *reserve_time = s->reserve_time;
    *local_share = s->local_share;
    *local_share_check = s->local_share_check;
    *raft_learner = __atomic_load_n(&s->raft_learner, __ATOMIC_ACQUIRE);
    *asm_mirror = s->asm_mirror;
    *asm_striping = s->asm_striping;
    *self_center_id = s->self_center_id;
    *self_district_id = s->self_district_id;
    *self_vote_priority = s->self_vote_priority;
    *self_center_commit = s->self_center_commit;
    arch_cfg_sys_release();
}

// A change is either whole (node 255) or by nodes, and the two exclude each other. From 0, node 3
// gives 0x108 and node 5 then 0x128; 255 is now refused. From 0, 255 gives 0x100, after which
// every call is refused until a reset. Marking the same node twice succeeds and changes nothing.
int32_t arch_set_cfg_changing(uint8_t node)
{
    ArchHold hold;
    uint16_t& marks = g_arch_cfg_sys.change_marks;
    const bool changing = (marks & ARCH_CFG_CHANGING) != 0;
    if (node == 255 && !changing) {
        marks = static_cast<uint16_t>(marks | ARCH_CFG_CHANGING);
        return 0;
    }
    // Node numbers are 0 to 7; another number has no bit of its own.
    if (node != 255 && node < 8 && (!changing || (marks & kNodeBits) != 0)) {
        marks = static_cast<uint16_t>(marks | ARCH_CFG_CHANGING | (1u << node));
        return 0;
    }
    // The marks are logged in decimal: 256 means a whole change is under way, 264 a change by node
    // 3.
    elog_report_ex(ELOG_INFO, "arch_set_cfg_changing failed, zsc_seqno:%d, arch_cfg_changing:%d", node, marks);
    return kChanging;
}

void arch_reset_cfg_changing(uint8_t node)
{
    ArchHold hold;
    uint16_t& marks = g_arch_cfg_sys.change_marks;
    if (node == 255) {
        marks = 0;
        return;
    }
    if (node < 8)
        marks = static_cast<uint16_t>(marks & ~(1u << node));
    // The changing bit goes with the last node: from 0x128, resetting node 3 leaves 0x120, and
    // resetting node 5 then leaves 0x100, which becomes 0.
    if ((marks & kNodeBits) == 0)
        marks = 0;
}

// The lock covers only the unlinking. Once out of the list the destination cannot be reached by a
// walk, so it is torn down outside the lock. The pointer is dead afterwards.
void arch_cfg_destroy_for_zrs(arch_cfg* arch)
{
    arch_cfg_sys_enter();
    ziz_instcfg::arch_unlink(nullptr, arch);
    arch_cfg_sys_exit();
    arch_cfg_destroy(arch);
    os_free(arch);
}

void arch_cfg_sys_destroy_one_ep(uint16_t node_no)
{
    ArchHold hold;
    for (arch_cfg* a = g_arch_cfg_sys.first; a != nullptr; a = a->next)
        if (a->node_no == node_no) {
            ziz_instcfg::arch_unlink(nullptr, a);
            arch_cfg_destroy(a);
            os_free(a);
            // Only the first destination of the node is removed. Leaving here also keeps the loop
            // from reading next out of freed memory.
            return;
        }
}

} // extern "C"
