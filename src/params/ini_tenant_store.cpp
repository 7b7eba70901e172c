/* Tenant records in one table (a list in insertion order and a hash of
   4,096 cells by id) and, per record, two lists of value nodes with a hash
   by parameter number each. The table lock and a record's lock are never
   held together; a new tenant is searched again under the table lock
   before it is added, so the table keeps one record per id. */
#include "params/ini_tenant_store.h"

#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "base/console.h"
#include "params/ini_getters.h"
#include "params/ini_info.h"
#include "params/ini_set.h"
#include <zizorevu/zq_cfg_host.h>

namespace {

constexpr uint32_t kSpread = 0x62946a4fu;
// Zeroed at start, so inited is 0 and the searches answer null until ini_tenant_sys_init has run.
tenant_ini_info g_tenants;

// With 4,096 cells only the low 12 bits count: ids 1 and 4097 both land in cell 2638. Keys that
// share a cell are told apart by the searches along the chain.
uint32_t cell(uint32_t key, uint32_t cells) { return (key ^ kSpread) % cells; }

// Any kind other than the file image means the live list. hash_of makes the same test, so a node's
// list and its hash always belong together.
tenant_ini_lst& list_of(tenant_ini* r, uint32_t list_kind)
{
    return list_kind == TENANT_INI_LIST_FILE ? r->file_lst : r->live_lst;
}

tenant_ini_node** hash_of(tenant_ini* r, uint32_t list_kind)
{
    return static_cast<tenant_ini_node**>(list_kind == TENANT_INI_LIST_FILE ? r->file_hash
                                                                            : r->live_hash);
}

/* Stores a value of the kind into the node; false for a text that does
   not fit the node. */
bool put_value(tenant_ini_node* n, uint16_t kind, const void* value)
{
    // From here on a refusal writes nothing, so the node keeps its former value and kind.
    if (value == nullptr)
        return false;
    switch (kind) {
    // Eight bytes are read, so the caller must pass the address of a 64-bit integer even for this
    // kind.
    case TENANT_INI_VALUE_U32: memcpy(&n->int_value, value, sizeof n->int_value); break;
    case TENANT_INI_VALUE_F64: memcpy(&n->real_value, value, sizeof n->real_value); break;
    case TENANT_INI_VALUE_TEXT: {
        const char* t = static_cast<const char*>(value);
        // The bounded search does not run past TENANT_INI_TEXT_SIZE bytes when a text has no
        // terminator. For an accepted text the copy of len + 1 bytes includes the terminator.
        const size_t len = strnlen(t, TENANT_INI_TEXT_SIZE);
        if (len > TENANT_INI_TEXT_MAX)
            return false;
        memcpy(n->str_value, t, len + 1);
        break;
    }
    default: return false;
    }
    // Fields of the former kind keep their old contents, so a reader has to choose the field by
    // value_kind.
    n->value_kind = kind;
    return true;
}

// The hash cells are not touched and would point at freed nodes, so the caller drops the hash as
// well.
void free_nodes(tenant_ini_lst* list)
{
    while (list->first != nullptr) {
        tenant_ini_node* n = list->first;
        list->first = n->next;
        free(n);
    }
    list->last = nullptr;
    list->count = 0;
}

void unlink_record(tenant_ini* r)
{
    // Walks the links rather than the records, so removing the first of a chain needs no separate
    // case. The caller holds the table lock or is alone with the table.
    tenant_ini** at = &g_tenants.hash[cell(r->tenant_id, TENANT_INI_CELLS)];
    while (*at != nullptr && *at != r)
        at = &(*at)->hash_next;
    // A record that is not in the table leaves the list and the count alone, so removing it twice
    // does no harm.
    if (*at == nullptr)
        return;
    *at = r->hash_next;
    (r->prev != nullptr ? r->prev->next : g_tenants.first) = r->next;
    (r->next != nullptr ? r->next->prev : g_tenants.last) = r->prev;
    r->prev = r->next = r->hash_next = nullptr;
    g_tenants.count--;
}

// Puts the record at the head of its chain and the end of the list. It does not look for an equal
// id; the caller searches first, under the same lock.
void link_record(tenant_ini* r)
{
    tenant_ini** head = &g_tenants.hash[cell(r->tenant_id, TENANT_INI_CELLS)];
    r->hash_next = *head;
    *head = r;
    r->prev = g_tenants.last;
    r->next = nullptr;
    (g_tenants.last != nullptr ? g_tenants.last->next : g_tenants.first) = r;
    g_tenants.last = r;
    g_tenants.count++;
}

}  // namespace

extern "C" {

int32_t ini_tenant_sys_init(void*)
{
    if (g_tenants.inited != 0)
        return 0;
    g_tenants.hash = static_cast<tenant_ini**>(calloc(TENANT_INI_CELLS, sizeof(tenant_ini*)));
    if (g_tenants.hash == nullptr) {
        aq_printf_inner("INI_TENANT cache pool init failure\n");
        return -503;
    }
    os_mutex2_create(&g_tenants.lock);
    g_tenants.count = 0;
    g_tenants.first = g_tenants.last = nullptr;
    // Set last with release order: a thread that sees 1 also sees the cells and the created lock.
    __atomic_store_n(&g_tenants.inited, 1u, __ATOMIC_RELEASE);
    return 0;
}

void ini_tenant_sys_deinit(void* ctx)
{
    if (g_tenants.inited == 0)
        return;
    // Cleared first, so searches starting from now on answer null. The records are then unlinked
    // without the table lock, so no other thread may still be working in the table.
    __atomic_store_n(&g_tenants.inited, 0u, __ATOMIC_RELEASE);
    while (g_tenants.first != nullptr) {
        tenant_ini* r = g_tenants.first;
        unlink_record(r);
        // The 1 says that the record is already unlinked; with 0 the call would enter the table
        // lock and search for it again.
        ini_tenant_ini_free(ctx, r, 1);
    }
    free(g_tenants.hash);
    g_tenants.hash = nullptr;
    os_mutex2_free(&g_tenants.lock);
}

tenant_ini_info* ini_tenant_sys_get(void) { return &g_tenants; }
void ini_tenant_sys_enter(void) { os_mutex2_enter(&g_tenants.lock); }
void ini_tenant_sys_leave(void) { os_mutex2_exit(&g_tenants.lock); }

// The caller holds the table lock. The id is cut to 16 bits, so 65537 finds tenant 1.
tenant_ini* ini_find_tenant_ini_low(uint32_t id)
{
    if (__atomic_load_n(&g_tenants.inited, __ATOMIC_ACQUIRE) == 0)
        return nullptr;
    const uint16_t key = static_cast<uint16_t>(id);
    for (tenant_ini* r = g_tenants.hash[cell(key, TENANT_INI_CELLS)]; r != nullptr; r = r->hash_next)
        if (r->tenant_id == key)
            return r;
    return nullptr;
}

// The lock covers the search alone and no use is counted, so the record stays valid only until
// someone frees it.
tenant_ini* ini_find_tenant_ini(uint32_t id)
{
    if (__atomic_load_n(&g_tenants.inited, __ATOMIC_ACQUIRE) == 0)
        return nullptr;
    ini_tenant_sys_enter();
    tenant_ini* r = ini_find_tenant_ini_low(id);
    ini_tenant_sys_leave();
    return r;
}

tenant_ini* ini_tenant_ini_allc(void*, uint32_t id)
{
    auto* r = static_cast<tenant_ini*>(calloc(1, sizeof(tenant_ini)));
    if (r == nullptr)
        return nullptr;
    r->file_hash = calloc(INI_PARA_COUNT, sizeof(tenant_ini_node*));
    r->live_hash = calloc(INI_PARA_COUNT, sizeof(tenant_ini_node*));
    // free accepts null, so one branch serves whichever of the two allocations failed.
    if (r->file_hash == nullptr || r->live_hash == nullptr) {
        free(r->file_hash);
        free(r->live_hash);
        free(r);
        return nullptr;
    }
    r->tenant_id = static_cast<uint16_t>(id);
    ini_tenant_mutex_create(r);
    return r;
}

int32_t ini_tenant_ini_add(tenant_ini* record)
{
    ini_tenant_sys_enter();
    link_record(record);
    ini_tenant_sys_leave();
    return 0;
}

int32_t ini_tenant_ini_remove(tenant_ini* record)
{
    ini_tenant_sys_enter();
    unlink_record(record);
    ini_tenant_sys_leave();
    return 0;
}

// Null with code 0 means that the table is not initialised, null with -503 that memory ran out.
tenant_ini* ini_find_tenant_ini_with_alloc(void* ctx, uint32_t id, int32_t* code)
{
    if (code != nullptr)
        *code = 0;
    if (__atomic_load_n(&g_tenants.inited, __ATOMIC_ACQUIRE) == 0)
        return nullptr;
    if (tenant_ini* r = ini_find_tenant_ini(id))
        return r;
    // Allocated before the table lock is entered, at the price of a record that may turn out not
    // to be needed.
    tenant_ini* fresh = ini_tenant_ini_allc(ctx, id);
    if (fresh == nullptr) {
        if (code != nullptr)
            *code = -503;
        return nullptr;
    }
    // Another caller may have added the same tenant meanwhile: the search
    // and the insertion are one step under the table lock.
    ini_tenant_sys_enter();
    // If two callers ask for tenant 7 at once, both may allocate. The first links its record; the
    // second finds that one here, returns it and frees its own.
    tenant_ini* r = ini_find_tenant_ini_low(id);
    if (r == nullptr) {
        link_record(fresh);
        r = fresh;
        // Null marks that the table now owns the record, so the release below passes it by.
        fresh = nullptr;
    }
    ini_tenant_sys_leave();
    if (fresh != nullptr)
        ini_tenant_ini_free(ctx, fresh, 1);
    return r;
}

void ini_tenant_ini_free(void*, tenant_ini* record, int32_t not_listed)
{
    if (record == nullptr)
        return;
    // Taken out of the table before the record's lock is entered, so that no new search can reach
    // it and the two locks are not nested.
    if (not_listed == 0)
        ini_tenant_ini_remove(record);
    // Waits for a thread still working in the record. The lock must be left again before it is
    // destroyed and the memory released.
    ini_tenant_enter(record);
    free(record->file_hash);
    free(record->live_hash);
    record->file_hash = record->live_hash = nullptr;
    free_nodes(&record->file_lst);
    free_nodes(&record->live_lst);
    ini_tenant_leave(record);
    ini_tenant_mutex_free(record);
    free(record);
}

// The copy is not in the table: it belongs to the caller, who releases it with not_listed set to
// 1. Only the source is locked, as no other thread knows the copy yet.
tenant_ini* ini_tenant_ini_cpy(void* ctx, tenant_ini* record)
{
    if (record == nullptr)
        return nullptr;
    tenant_ini* copy = ini_tenant_ini_allc(ctx, record->tenant_id);
    if (copy == nullptr)
        return nullptr;
    bool ok = true;
    ini_tenant_enter(record);
    for (const tenant_ini_lst* l : {&record->file_lst, &record->live_lst})
        for (const tenant_ini_node* n = l->first; n != nullptr && ok; n = n->next) {
            tenant_ini_node* c = ini_tenant_ini_node_cpy_with_allc(ctx, n);
            ok = c != nullptr;
            if (ok)
                ini_tenant_ini_node_add_low(copy, c);
        }
    ini_tenant_leave(record);
    if (!ok) {
        ini_tenant_ini_free(ctx, copy, 1);
        return nullptr;
    }
    return copy;
}

void ini_tenant_enter(tenant_ini* record) { os_mutex2_enter(&record->lock); }
void ini_tenant_leave(tenant_ini* record) { os_mutex2_exit(&record->lock); }
void ini_tenant_mutex_create(tenant_ini* record) { os_mutex2_create(&record->lock); }
void ini_tenant_mutex_free(tenant_ini* record) { os_mutex2_free(&record->lock); }

// The caller holds the record's lock and must keep it while using the node, which is the one in
// the list and not a copy.
tenant_ini_node* ini_find_tenant_ini_node_low(void*, uint32_t number, uint32_t list_kind,
                                              tenant_ini* record)
{
    if (record == nullptr || number >= INI_PARA_COUNT)
        return nullptr;
    tenant_ini_node** hash = hash_of(record, list_kind);
    if (hash == nullptr)
        return nullptr;
    for (tenant_ini_node* n = hash[cell(number, INI_PARA_COUNT)]; n != nullptr; n = n->hash_next)
        if (n->para_no == number && n->tenant_id == record->tenant_id)
            return n;
    return nullptr;
}

// The lock is left before the node is returned, so its contents are no longer guarded;
// tenant_node_copy takes the value out under the lock instead.
tenant_ini_node* ini_find_tenant_ini_node(void* ctx, uint32_t number, uint32_t list_kind,
                                          tenant_ini* record)
{
    if (record == nullptr)
        return nullptr;
    ini_tenant_enter(record);
    tenant_ini_node* n = ini_find_tenant_ini_node_low(ctx, number, list_kind, record);
    ini_tenant_leave(record);
    return n;
}

}  // extern "C"

// When no node is found, out is left untouched. The copied links still point into the record's
// lists and must not be followed.
bool ziz_params::tenant_node_copy(void* ctx, uint32_t number, uint32_t list_kind,
                                  tenant_ini_node* out)
{
    tenant_ini* record = ini_zqenv_attr_get_tenant_ini(ctx);
    if (record == nullptr)
        return false;
    ini_tenant_enter(record);
    const tenant_ini_node* n = ini_find_tenant_ini_node_low(ctx, number, list_kind, record);
    if (n != nullptr)
        *out = *n;
    ini_tenant_leave(record);
    return n != nullptr;
}

extern "C" {

tenant_ini_node* ini_tenant_ini_node_allc(void*, uint32_t number, uint16_t value_kind,
                                          uint32_t list_kind, const void* value, uint16_t owner)
{
    auto* n = static_cast<tenant_ini_node*>(calloc(1, sizeof(tenant_ini_node)));
    if (n == nullptr)
        return nullptr;
    // A null value, an unknown kind or a text that is too long gives null, just as a lack of
    // memory does.
    if (!put_value(n, value_kind, value)) {
        free(n);
        return nullptr;
    }
    n->para_no = number;
    n->list_kind = list_kind;
    n->tenant_id = owner;
    return n;
}

tenant_ini_node* ini_tenant_ini_node_cpy_with_allc(void*, const tenant_ini_node* node)
{
    if (node == nullptr)
        return nullptr;
    auto* n = static_cast<tenant_ini_node*>(malloc(sizeof(tenant_ini_node)));
    if (n == nullptr)
        return nullptr;
    *n = *node;
    // The copied links would lead into the source's lists, so the copy starts unlinked.
    n->hash_next = n->prev = n->next = nullptr;
    return n;
}

// The node's own list_kind picks the list, and the record owns the node from here on. The caller
// holds the lock and has made sure that the parameter has no node there yet, since the newest one
// would hide the older.
int32_t ini_tenant_ini_node_add_low(tenant_ini* record, tenant_ini_node* node)
{
    tenant_ini_lst& l = list_of(record, node->list_kind);
    node->prev = l.last;
    node->next = nullptr;
    (l.last != nullptr ? l.last->next : l.first) = node;
    l.last = node;
    l.count++;
    tenant_ini_node** head = &hash_of(record, node->list_kind)[cell(node->para_no, INI_PARA_COUNT)];
    node->hash_next = *head;
    *head = node;
    return 0;
}

// The node must be in this record's list: the neighbours and the count are changed without a test.
// With free_it other than 1 the node passes to the caller.
int32_t ini_tenant_ini_node_remove_low(void* ctx, tenant_ini* record, tenant_ini_node* node,
                                       int32_t free_it)
{
    tenant_ini_lst& l = list_of(record, node->list_kind);
    tenant_ini_node** at = &hash_of(record, node->list_kind)[cell(node->para_no, INI_PARA_COUNT)];
    while (*at != nullptr && *at != node)
        at = &(*at)->hash_next;
    if (*at != nullptr)
        *at = node->hash_next;
    (node->prev != nullptr ? node->prev->next : l.first) = node->next;
    (node->next != nullptr ? node->next->prev : l.last) = node->prev;
    l.count--;
    node->hash_next = node->prev = node->next = nullptr;
    if (free_it == 1)
        ini_tenant_ini_node_free_low(ctx, node);
    return 0;
}

void ini_tenant_ini_node_free_low(void*, tenant_ini_node* node) { free(node); }

// Does not unlink, so the node must already be out of the lists.
void ini_tenant_ini_node_free(void* ctx, tenant_ini* record, tenant_ini_node* node)
{
    if (record != nullptr)
        ini_tenant_enter(record);
    ini_tenant_ini_node_free_low(ctx, node);
    if (record != nullptr)
        ini_tenant_leave(record);
}

// Changes the parameter's node or adds one, and returns a separate copy for the caller to free.
// Null does not prove that nothing changed: the value stays stored when only the copy could not be
// allocated.
tenant_ini_node* ini_tenant_mod_ini_mem(void* ctx, uint32_t number, uint16_t value_kind,
                                        uint32_t list_kind, const void* value, tenant_ini* record)
{
    if (record == nullptr || number >= INI_PARA_COUNT)
        return nullptr;
    // Reduced to one of the two kinds before it is stored in a node, so a 7 is kept as 2, the live
    // list.
    const uint32_t kind = list_kind == TENANT_INI_LIST_FILE ? TENANT_INI_LIST_FILE : TENANT_INI_LIST_LIVE;
    tenant_ini_node* copy = nullptr;
    ini_tenant_enter(record);
    tenant_ini_node* n = ini_find_tenant_ini_node_low(ctx, number, kind, record);
    if (n != nullptr) {
        // The value is tried on a local copy and written back whole once accepted. The links
        // travel with it, so the node keeps its place in the list and the chain.
        tenant_ini_node probe = *n;
        if (put_value(&probe, value_kind, value)) {
            *n = probe;
            copy = ini_tenant_ini_node_cpy_with_allc(ctx, n);
        }
    } else {
        n = ini_tenant_ini_node_allc(ctx, number, value_kind, kind, value, record->tenant_id);
        if (n != nullptr) {
            ini_tenant_ini_node_add_low(record, n);
            copy = ini_tenant_ini_node_cpy_with_allc(ctx, n);
        }
    }
    ini_tenant_leave(record);
    return copy;
}

tenant_ini_node* ini_tenant_clear_ini_mem(void* ctx, uint32_t number, uint32_t list_kind,
                                          tenant_ini* record)
{
    if (record == nullptr)
        return nullptr;
    ini_tenant_enter(record);
    tenant_ini_node* n = ini_find_tenant_ini_node_low(ctx, number, list_kind, record);
    tenant_ini_node* copy = nullptr;
    if (n != nullptr) {
        // Copied first, because the removal frees the node. The removal goes ahead even when the
        // copy could not be made, so null does not always mean that there was no value.
        copy = ini_tenant_ini_node_cpy_with_allc(ctx, n);
        ini_tenant_ini_node_remove_low(ctx, record, n, 1);
    }
    ini_tenant_leave(record);
    return copy;
}

tenant_ini* ini_zqenv_attr_get_tenant_ini(void* env)
{
    return env != nullptr ? static_cast<zqenv*>(env)->tenant : nullptr;
}

void ini_zqenv_attr_set_tenant_ini(void* env, uint32_t id)
{
    auto* e = static_cast<zqenv*>(env);
    if (e == nullptr)
        return;
    // Cut before the test for 0, so an id of 65536 also counts as no tenant.
    const uint16_t key = static_cast<uint16_t>(id);
    if (key == 0) {
        e->tenant = nullptr;
        return;
    }
    if (e->tenant != nullptr && e->tenant->tenant_id == key)
        return;
    int32_t code = 0;
    // Without an initialised table or enough memory the environment is left with no tenant, as for
    // id 0.
    e->tenant = ini_find_tenant_ini_with_alloc(env, key, &code);
}

void ini_zqenv_attr_set_sess(void* env, zq_cfg_sess* sess)
{
    auto* e = static_cast<zqenv*>(env);
    if (e == nullptr)
        return;
    // The session is recorded in every case; when the test below returns early, the tenant stays
    // as it was.
    e->sess = sess;
    if (ini_get_zpc_tenancy() == 0 || is_zpc_mp() == 0)
        return;
    // A session without a login names no tenant, and the one of the former session must not stay
    // behind.
    if (sess == nullptr || sess->login == nullptr) {
        e->tenant = nullptr;
        return;
    }
    ini_zqenv_attr_set_tenant_ini(env, sess->login->tenant_id);
}

void ini_zqenv_attr_reset_sess(void* env)
{
    auto* e = static_cast<zqenv*>(env);
    if (e == nullptr)
        return;
    e->sess = nullptr;
    // Only the reference is dropped; the record stays in the table for other environments.
    e->tenant = nullptr;
}

int32_t ini_is_zpc_tenant_forbid_ini(uint32_t number)
{
    // These are row numbers, so they have to be revised whenever rows of the parameter table move.
    static constexpr uint16_t kForbid[] = {
        14,  16,  45,  121, 179, 186, 187, 280, 281, 283, 313, 340, 444, 461, 500, 514, 541,
        550, 551, 552, 553, 554, 555, 556, 557, 574, 577, 582, 586, 587, 588, 589, 599, 609,
        612, 613, 647, 668, 669, 670, 671, 718, 742, 747, 759, 789, 806, 807, 811, 819, 822,
        828, 852, 853, 858, 865, 876, 912, 922, 951, 952, 963, 976, 977, 987, 1080};
    static_assert(sizeof kForbid / sizeof kForbid[0] == 66, "the forbidden list has 66 rows");
    // Number 463, for instance, is refused here through the security list, though kForbid does not
    // name it.
    if (ini_is_secini(number) != 0 || ini_is_zqinit_option_ini(number) != 0)
        return 1;
    for (uint16_t n : kForbid)
        if (n == number)
            return 1;
    return 0;
}

}  // extern "C"
