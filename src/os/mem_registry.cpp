/*
 * The allocation registry (imon): per-site counts of the live blocks of
 * leak-checked pools, kept in a fixed array of entries chained by site and
 * by pool, and the process's map of source-file names to small numbers.
 * The pool layer calls it through its leak hooks.
 */
#include "os/mem_registry.h"

#include <string.h>
#include <strings.h>

#include "base/console.h"
#include "base/hash_rule.h"
#include "os/mem_pool.h"
#include "os/os_memory.h"

// Counts live blocks per combination of source file, line and pool, and drops a count when its
// blocks are freed or its pool goes. imon_reg_it turns the file name into a number through the
// file-name map, finds or takes an entry, and returns it. The caller hands that pointer back to
// imon_unreg_it together with the generation stored in it. The map and the registry must both be
// set up before anything is counted, and a switch read through the caller's pointer turns counting
// on and off. Entries move between the free list and two hash chains under the registry's mutex.
imon_fmap* g_imon_fmap = nullptr;
imon_regsys* g_regsys = nullptr;
// Current generation, raised by each imon_regsys_init_low and copied into entries as they are
// taken, so that blocks registered before a reset can be told from later ones.
int32_t g_imon_magic = 0;

namespace {

// Rounds up to a multiple of 8, so the array placed after a record starts aligned: 13 becomes 16,
// and 16 stays 16.
constexpr uint64_t align8(uint64_t n) { return (n + 7) & ~uint64_t{7}; }

uint32_t cell_index(const imon_hash& hash, uint32_t fold)
{
    return zq_hash_cell_of(fold, hash.n_cells);
}

// Hashes the line alone, so equal line numbers of different files or pools share a cell. The
// lookup must therefore compare file number and pool as well.
uint32_t site_cell(const imon_hash& hash, uint16_t line) { return cell_index(hash, line); }

// Only the low 32 bits of the address enter the hash. Different pools can meet in one cell, so
// whoever walks the chain must compare the full pointer.
uint32_t pool_cell(const imon_hash& hash, const void* pool)
{
    return cell_index(hash, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pool)));
}

// Reduces any nonzero value to 1 so that the result can be compared with switch_seen; a switch of
// 5 reads as 1. The load is atomic because the switch can change while registrations run.
int32_t switch_now(const imon_regsys* regsys)
{
    return __atomic_load_n(regsys->check_switch, __ATOMIC_RELAXED) != 0 ? 1 : 0;
}

// Appends at the tail while imon_reg_it takes from the head, so a released entry is reused only
// after those already waiting.
void free_list_append(imon_regsys* regsys, imon_entry* entry)
{
    entry->free_next = nullptr;
    entry->free_prev = regsys->free_last;
    if (regsys->free_last != nullptr)
        regsys->free_last->free_next = entry;
    else
        regsys->free_first = entry;
    regsys->free_last = entry;
    regsys->free_len++;
}

void free_list_unlink(imon_regsys* regsys, imon_entry* entry)
{
    if (entry->free_prev != nullptr)
        entry->free_prev->free_next = entry->free_next;
    else
        regsys->free_first = entry->free_next;
    if (entry->free_next != nullptr)
        entry->free_next->free_prev = entry->free_prev;
    else
        regsys->free_last = entry->free_prev;
    entry->free_prev = entry->free_next = nullptr;
    regsys->free_len--;
}

/* Unlinks an entry from the chain of one cell through the given link. */
void chain_unlink(void** cell, imon_entry* entry, imon_entry* imon_entry::*link)
{
    // Walks the addresses of the links rather than the entries, so removing the head of a cell and
    // removing a later entry are the same assignment. An entry that is not in the chain leaves it
    // unchanged.
    for (void** at = cell; *at != nullptr; at = reinterpret_cast<void**>(
                                               &(static_cast<imon_entry*>(*at)->*link))) {
        if (*at == entry) {
            *at = entry->*link;
            entry->*link = nullptr;
            return;
        }
    }
}

// Expects the registry's mutex to be held. The entry's line and pool must still be the ones it was
// chained under, because both cells are computed from them again.
void entry_release(imon_regsys* regsys, imon_entry* entry)
{
    chain_unlink(&regsys->site_hash.cells[site_cell(regsys->site_hash, entry->line)], entry,
                 &imon_entry::site_next);
    chain_unlink(&regsys->pool_hash.cells[pool_cell(regsys->pool_hash, entry->pool)], entry,
                 &imon_entry::pool_next);
    // A zero count marks the entry as unused: imon_regsys_print skips it and imon_unreg_it ignores
    // a late free that still points to it.
    entry->refnum = 0;
    entry->bytes = 0;
    entry->blk_bytes = 0;
    free_list_append(regsys, entry);
}

/* Withdraws a published map or registry and frees its mutex and block. */
template <typename T>
void unpublish(T*& published)
{
    T* record = published;
    if (record == nullptr)
        return;
    published = nullptr;
    os_mutex2_free(&record->mutex);
    // One free is enough, since the record, its array and its hash cells were carved from a single
    // allocation.
    os_free(record);
}

}  // namespace

extern "C" {

// Builds the new map completely before replacing the old one. When the allocation fails it returns
// -1 and the published map stays in place.
int32_t imon_fmap_init(uint16_t capacity)
{
    const uint32_t cells = zq_hash_find_prime(capacity);
    const uint64_t items_at = align8(sizeof(imon_fmap));
    const uint64_t cells_at = items_at + uint64_t{capacity} * sizeof(imon_fitem);
    auto* block = static_cast<uint8_t*>(os_malloc(cells_at + uint64_t{cells} * sizeof(void*)));
    if (block == nullptr)
        return -1;
    auto* fmap = reinterpret_cast<imon_fmap*>(block);
    memset(block, 0, cells_at + uint64_t{cells} * sizeof(void*));
    os_mutex2_create(&fmap->mutex);
    fmap->n_max_fname = capacity;
    fmap->items = reinterpret_cast<imon_fitem*>(block + items_at);
    fmap->hash.n_cells = cells;
    fmap->hash.cells = reinterpret_cast<void**>(block + cells_at);
    unpublish(g_imon_fmap);
    g_imon_fmap = fmap;
    return 0;
}

void imon_fmap_destroy(void) { unpublish(g_imon_fmap); }

// Returns the number of a known name or gives it the next one. It takes no lock itself;
// imon_reg_it calls it with the registry's mutex held. Without a map it returns IMON_FNO_NONE, and
// the block is then not counted.
uint16_t imon_fmap_search_and_insert_if_necessary(imon_fmap* fmap, const char* name)
{
    if (fmap == nullptr)
        return IMON_FNO_NONE;
    if (name == nullptr)
        name = "";
    void** cell = &fmap->hash.cells[cell_index(fmap->hash, zq_hash_get_fold(name))];
    for (auto* item = static_cast<imon_fitem*>(*cell); item != nullptr; item = item->next)
        if (strcasecmp(item->name, name) == 0)
            return item->fno;
    // A full map refuses new names only; those already entered were found by the loop above.
    if (fmap->n_fname >= fmap->n_max_fname)
        return IMON_FNO_NONE;
    imon_fitem* item = &fmap->items[fmap->n_fname];
    // Keeps the pointer and does not copy the text, so the string must live as long as the map.
    // String literals such as __FILE__ do.
    item->name = name;
    item->fno = fmap->n_fname;
    item->next = static_cast<imon_fitem*>(*cell);
    *cell = item;
    // The number is also the index into items, which imon_regsys_print relies on. The first name
    // gets 0 and leaves n_fname at 1.
    return fmap->n_fname++;
}

void imon_fmap_print(void)
{
    imon_fmap* fmap = g_imon_fmap;
    aq_printf_inner("===================== imon_fmap_info =======================\n");
    aq_printf_inner("g_imon_fmap = 0x%llx\n",
                    static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(fmap)));
    if (fmap == nullptr)
        return;
    aq_printf_inner("n_fname         = %d\n", fmap->n_fname);
    aq_printf_inner("n_max_fname     = %d\n", fmap->n_max_fname);
    for (uint16_t i = 0; i < fmap->n_fname; ++i)
        aq_printf_inner("%d: (fno = %d, fname = %s)\n", i, fmap->items[i].fno,
                        fmap->items[i].name);
}

imon_fmap* imon_fmap_get(void) { return g_imon_fmap; }

// Lays out one block as record, entries, site cells and pool cells, in that order. It returns null
// for a missing switch or a failed allocation, and then leaves the published registry alone. The
// switch pointer is kept, so the variable must outlive the registry.
imon_regsys* imon_regsys_init(void* /*context*/, int32_t* check_switch, uint16_t capacity)
{
    if (check_switch == nullptr)
        return nullptr;
    const uint32_t site_cells = zq_hash_find_prime(capacity);
    const uint32_t pool_cells = zq_hash_find_prime(IMON_POOL_CELLS);
    const uint64_t entries_at = align8(sizeof(imon_regsys));
    const uint64_t site_at = entries_at + uint64_t{capacity} * sizeof(imon_entry);
    const uint64_t pool_at = site_at + uint64_t{site_cells} * sizeof(void*);
    const uint64_t total = pool_at + uint64_t{pool_cells} * sizeof(void*);
    auto* block = static_cast<uint8_t*>(os_malloc(total));
    if (block == nullptr)
        return nullptr;
    memset(block, 0, total);
    auto* regsys = reinterpret_cast<imon_regsys*>(block);
    os_mutex2_create(&regsys->mutex);
    regsys->entries = reinterpret_cast<imon_entry*>(block + entries_at);
    regsys->site_hash.n_cells = site_cells;
    regsys->site_hash.cells = reinterpret_cast<void**>(block + site_at);
    regsys->pool_hash.n_cells = pool_cells;
    regsys->pool_hash.cells = reinterpret_cast<void**>(block + pool_at);
    // Needs the entry and cell pointers and both cell counts set beforehand, because it clears the
    // arrays through them.
    imon_regsys_init_low(regsys, capacity);
    regsys->check_switch = check_switch;
    // Starts from the present state, so the first registration does not take it for a change of
    // the switch.
    regsys->switch_seen = switch_now(regsys);
    unpublish(g_regsys);
    g_regsys = regsys;
    return regsys;
}

// Forgets all counts and puts every entry back on the free list. The cells are cleared along with
// the entries, since they would otherwise still lead to entries that are now free. On a registry
// in use the caller holds its mutex, as imon_reg_it does.
int32_t imon_regsys_init_low(imon_regsys* regsys, uint16_t capacity)
{
    memset(regsys->entries, 0, uint64_t{capacity} * sizeof(imon_entry));
    memset(regsys->site_hash.cells, 0, uint64_t{regsys->site_hash.n_cells} * sizeof(void*));
    memset(regsys->pool_hash.cells, 0, uint64_t{regsys->pool_hash.n_cells} * sizeof(void*));
    regsys->reg_max_num = capacity;
    regsys->free_first = regsys->free_last = nullptr;
    /* Counted afresh: every entry is on the free list now. */
    regsys->free_len = 0;
    for (uint16_t i = 0; i < capacity; ++i)
        free_list_append(regsys, &regsys->entries[i]);
    // Makes older blocks stale: one registered in generation 1 no longer matches an entry taken
    // again in generation 2, so its free leaves the new count alone.
    g_imon_magic++;
    return 0;
}

void imon_regsys_destroy(void) { unpublish(g_regsys); }

void imon_regsys_enter(imon_regsys* regsys) { os_mutex2_enter_inline(&regsys->mutex); }

void imon_regsys_leave(imon_regsys* regsys) { os_mutex2_exit_inline(&regsys->mutex); }

imon_regsys* imon_regsys_get(void) { return g_regsys; }

void imon_regsys_print(imon_regsys* regsys)
{
    aq_printf_inner("imon_regsys_info ==>\n");
    aq_printf_inner("imon_regsys = 0x%llx\n",
                    static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(regsys)));
    if (regsys == nullptr)
        return;
    imon_regsys_enter(regsys);
    aq_printf_inner("reg_max_num = %d\n", regsys->reg_max_num);
    aq_printf_inner("free_len    = %d\n", static_cast<int32_t>(regsys->free_len));
    const imon_fmap* fmap = g_imon_fmap;
    for (uint16_t i = 0; i < regsys->reg_max_num; ++i) {
        const imon_entry& e = regsys->entries[i];
        if (e.refnum <= 0)
            continue;
        // The file number is checked against the present map before it is used as an index,
        // because the map can be replaced separately from the registry.
        const char* fname = (fmap != nullptr && e.fno < fmap->n_fname)
                                ? fmap->items[e.fno].name
                                : "";
        aq_printf_inner("(refnum, fname, lineno, bytes, pool) = (%d, %s, %d, %lld, %s)\n",
                        e.refnum, fname, e.line, static_cast<long long>(e.bytes),
                        mem2_pool_get_name(static_cast<mem2_pool*>(e.pool)));
    }
    imon_regsys_leave(regsys);
}

// Returns the entry that counts the block, or null when it is not counted: no registry, switch
// off, no file number, or no free entry. Two blocks of length 100 and blk_size 112 from one site
// and pool give refnum 2, bytes 200 and blk_bytes 224.
void* imon_reg_it(void* handle, mem2_pool* pool, const char* file, uint16_t line,
                  mem2_blk_hdr* /*header*/, uint64_t length, uint64_t blk_size, int32_t extra)
{
    auto* regsys = static_cast<imon_regsys*>(handle);
    if (regsys == nullptr)
        return nullptr;
    // Cheap test without the lock; a difference is confirmed under the mutex, so only one thread
    // handles the change.
    if (switch_now(regsys) != regsys->switch_seen) {
        imon_regsys_enter(regsys);
        const int32_t now = switch_now(regsys);
        if (now != regsys->switch_seen) {
            if (now == 0) {
                // Switching off discards all counts, because frees are not recorded while the
                // switch is off and the old numbers would no longer be true.
                imon_regsys_init_low(regsys, regsys->reg_max_num);
                regsys->switch_seen = 0;
                imon_regsys_leave(regsys);
                return nullptr;
            }
            regsys->switch_seen = 1;
        }
        imon_regsys_leave(regsys);
        if (switch_now(regsys) == 0)
            return nullptr;
    } else if (regsys->switch_seen == 0) {
        return nullptr;
    }

    imon_entry* found = nullptr;
    imon_regsys_enter(regsys);
    // Read again under the mutex, as the switch may have been turned off since the tests above.
    if (switch_now(regsys) != 0) {
        const uint16_t fno = imon_fmap_search_and_insert_if_necessary(g_imon_fmap, file);
        void** cell = &regsys->site_hash.cells[site_cell(regsys->site_hash, line)];
        for (auto* e = static_cast<imon_entry*>(*cell); fno != IMON_FNO_NONE && e != nullptr;
             e = e->site_next) {
            if (e->line == line && e->fno == fno && e->pool == pool) {
                e->refnum++;
                e->bytes += static_cast<int64_t>(length);
                e->blk_bytes += static_cast<int64_t>(blk_size);
                found = e;
                break;
            }
        }
        // Reached for the first live block of this site and pool. With the free list empty the
        // block simply stays uncounted.
        if (found == nullptr && fno != IMON_FNO_NONE && regsys->free_first != nullptr) {
            imon_entry* e = regsys->free_first;
            free_list_unlink(regsys, e);
            e->pool = pool;
            e->fno = fno;
            e->line = line;
            e->line2 = line;
            e->generation = g_imon_magic;
            e->refnum = 1;
            e->bytes = static_cast<int64_t>(length);
            e->blk_bytes = static_cast<int64_t>(blk_size);
            e->extra = extra;
            e->site_next = static_cast<imon_entry*>(*cell);
            *cell = e;
            // The entry joins the pool's chain too, which lets imon_unreg_mem_pool find it without
            // searching the whole array.
            void** pcell = &regsys->pool_hash.cells[pool_cell(regsys->pool_hash, pool)];
            e->pool_next = static_cast<imon_entry*>(*pcell);
            *pcell = e;
            found = e;
        }
    }
    imon_regsys_leave(regsys);
    return found;
}

// Takes back what imon_reg_it added, so length and blk_size must be the values given there. A null
// record, the answer for an uncounted block, is accepted and ignored. The last block of a site
// returns its entry to the free list.
int32_t imon_unreg_it(void* handle, void* record, uint64_t length, uint64_t blk_size,
                      int32_t generation)
{
    auto* regsys = static_cast<imon_regsys*>(handle);
    auto* entry = static_cast<imon_entry*>(record);
    if (regsys == nullptr || entry == nullptr || switch_now(regsys) == 0)
        return 0;
    imon_regsys_enter(regsys);
    /* A block of an older generation, or one whose entry went with its
       pool, is no longer counted. */
    if (switch_now(regsys) != 0 && generation == entry->generation && entry->refnum > 0) {
        entry->refnum--;
        entry->bytes -= static_cast<int64_t>(length);
        entry->blk_bytes -= static_cast<int64_t>(blk_size);
        if (entry->refnum == 0)
            entry_release(regsys, entry);
    }
    imon_regsys_leave(regsys);
    return 0;
}

// Releases every entry of one pool at once, whatever its count, so blocks that go with the pool
// need no separate call.
int32_t imon_unreg_mem_pool(void* handle, mem2_pool* pool)
{
    auto* regsys = static_cast<imon_regsys*>(handle);
    if (regsys == nullptr || pool == nullptr || switch_now(regsys) == 0)
        return 0;
    imon_regsys_enter(regsys);
    void** pcell = &regsys->pool_hash.cells[pool_cell(regsys->pool_hash, pool)];
    auto* e = static_cast<imon_entry*>(*pcell);
    while (e != nullptr) {
        // Saved first, because entry_release clears pool_next.
        imon_entry* next = e->pool_next;
        if (e->pool == pool)
            entry_release(regsys, e);
        e = next;
    }
    imon_regsys_leave(regsys);
    return 0;
}

int32_t imon_leak_check(void* context) { return imon_leak_check_low(context); }

int32_t imon_leak_check_low(void* /*context*/)
{
    imon_regsys* regsys = g_regsys;
    if (regsys != nullptr) {
        imon_regsys_enter(regsys);
        imon_regsys_leave(regsys);
    }
    return 1;
}

void imon_report_flag_set(void) {}

}  // extern "C"
