/* The chained hash table: the cell-count rule, the text fold, creation in
   every kind of memory the system has, the group flags that make a sparse
   table quick to iterate, and the small relatives of the table. The table
   holds only chain heads; owners link their own records. */
#include "common/hash_table.h"

#include <string.h>

#include <algorithm>

#include "common/chunk_array.h"
#include "common/hash_local.h"
#include "os/os_memory.h"

namespace {

using ziz_common::floor_log2;
using ziz_common::kHashFile;

// Builds, clears, scans and frees hash tables that get the same header wherever their memory comes
// from. A creator takes its cell count from zq_hash_find_prime or straight from the caller,
// obtains memory and fills in the header, through init_in_block except in a region heap. A table
// must go back through the free function that matches its source. Scans run through scan_from,
// which keeps its position inside the table, so a table carries one scan at a time. Group flags
// are only cleared and read here: an owner linking a record must set its group's flag, or scans
// pass it by.
uint64_t block_size(uint32_t n_cells)
{
    return uint64_t{n_cells} * sizeof(zq_hash_cell) + ZQ_HASH_BLOCK_EXTRA;
}

/* Lays a header over a block whose cells follow it at offset 72. */
zq_hash_table* init_in_block(void* block, uint32_t n_cells, bool reset_counters, bool clear)
{
    auto* table = static_cast<zq_hash_table*>(block);
    // The counters are read before the memset wipes the header, so with reset_counters false the
    // values already in the memory survive. The group fields end up zero, which scan_from takes as
    // a table without flags.
    uint64_t c1 = table->counter1;
    uint64_t c2 = table->counter2;
    memset(table, 0, sizeof(*table));
    if (!reset_counters) {
        table->counter1 = c1;
        table->counter2 = c2;
    }
    table->n_cells = n_cells;
    table->cells = reinterpret_cast<zq_hash_cell*>(static_cast<uint8_t*>(block) + ZQ_HASH_HDR_SIZE);
    if (clear)
        memset(table->cells, 0, uint64_t{n_cells} * sizeof(zq_hash_cell));
    return table;
}

// Rounds group_size down to a power of two so that a shift maps a cell to its group. With 1000
// cells and a group_size of 100 the shift is 6, a group spans 64 cells, and 15 + 1 = 16 groups
// result, the last for cells 960 to 999. The extra group is added even when the cells divide
// evenly. group_size must not be 0.
uint32_t groups_for(uint32_t n_cells, uint32_t group_size, uint32_t* shift)
{
    *shift = floor_log2(group_size);
    return (n_cells >> *shift) + 1;
}

/* A count of no cell (a prime count refused as too large, or an exact 0)
   makes no table: no key would have a cell. */
zq_hash_table* create_in_memobj(mem_ctx* ctx, rt_memobj* obj, uint32_t n_cells,
                                uint32_t group_size, uint32_t line)
{
    if (obj == nullptr || obj->alloc == nullptr || n_cells == 0)
        return nullptr;
    uint32_t shift = 0;
    uint32_t n_groups = group_size != 0 ? groups_for(n_cells, group_size, &shift) : 0;
    // One allocation carries header, cells and flags, so a single free releases them together. The
    // flags take one byte per group and start right behind the last cell.
    void* block = obj->alloc(ctx, obj->target, block_size(n_cells) + n_groups, kHashFile, line);
    if (block == nullptr)
        return nullptr;
    /* A zero-filling heap already hands out cleared memory. */
    bool clear = rt_memobj_is_zero_init(obj) == 0;
    zq_hash_table* table = init_in_block(block, n_cells, true, clear);
    if (n_groups != 0) {
        table->group_flags = reinterpret_cast<uint8_t*>(table->cells + n_cells);
        if (clear)
            memset(table->group_flags, 0, n_groups);
        table->n_groups = n_groups;
        table->cells_per_group = 1u << shift;
        table->group_shift = static_cast<uint16_t>(shift);
        // With a shift of 6 a group has 64 cells of 16 bytes, so this is 1024.
        table->group_bytes = static_cast<uint32_t>(sizeof(zq_hash_cell)) << shift;
    }
    return table;
}

// Takes header and cells as two separate pieces, tied together only by the cells pointer. None of
// the free functions in this file gives memory back to a mem_heap, so the table lives as long as
// the heap keeps it.
zq_hash_table* create_in_heap(mem_ctx* ctx, mem_heap* heap, uint32_t n_cells)
{
    if (heap == nullptr || n_cells == 0)
        return nullptr;
    uint64_t cells_len = uint64_t{n_cells} * sizeof(zq_hash_cell);
    // Tested on the 64-bit length, before the cast to uint32_t further down could cut it short.
    if (cells_len > MEM_HEAP_MAX_USED)
        return nullptr;
    auto* table = static_cast<zq_hash_table*>(
        mem_heap_alloc_low(ctx, heap, sizeof(zq_hash_table), 0, kHashFile, __LINE__));
    if (table == nullptr)
        return nullptr;
    auto* cells = static_cast<zq_hash_cell*>(
        mem_heap_alloc_low(ctx, heap, static_cast<uint32_t>(cells_len), 0, kHashFile, __LINE__));
    if (cells == nullptr)
        return nullptr;
    /* Only a zero-filling heap may skip the clearing. */
    if (!heap->zero_fill) {
        memset(table, 0, sizeof(*table));
        memset(cells, 0, cells_len);
    }
    table->n_cells = n_cells;
    table->cells = cells;
    return table;
}

// Answers a group index, not a cell index, or -1 when no flag from start onwards is set, which
// includes a start beyond the last group.
int32_t next_flagged_group(const zq_hash_table* table, uint32_t start)
{
    for (uint32_t g = start; g < table->n_groups; ++g) {
        if (table->group_flags[g] != 0)
            return static_cast<int32_t>(g);
    }
    return -1;
}

/* The first non-empty cell at or after `from`, skipping groups whose flag
   is clear; records it in the iterator. */
void* scan_from(zq_hash_table* table, uint32_t from)
{
    uint32_t i = from;
    bool flagged = table->cells_per_group != 0 && table->group_flags != nullptr;
    while (i < table->n_cells) {
        // A clear flag lets the scan leap over the rest of the group. With a shift of 6 and i at
        // 70 the group is 1; if group 3 is the next flagged one, i becomes 3 << 6 = 192. The loop
        // condition is tested again after the jump because the last group can begin past the last
        // cell.
        if (flagged && table->group_flags[i >> table->group_shift] == 0) {
            int32_t g = next_flagged_group(table, (i >> table->group_shift) + 1);
            if (g < 0)
                break;
            i = static_cast<uint32_t>(g) << table->group_shift;
            continue;
        }
        if (table->cells[i].head != nullptr) {
            // Only the cell and its chain head are noted; the caller walks the rest of the chain
            // through the records' own links.
            table->itr_cell = i;
            table->itr_rec = table->cells[i].head;
            return table->itr_rec;
        }
        ++i;
    }
    // itr_cell still names the last cell found, so another hash_get_next_cell_v2 looks only behind
    // that cell again.
    table->itr_rec = nullptr;
    return nullptr;
}

void free_by_memobj(mem_ctx* ctx, void* p, rt_memobj* obj)
{
    if (p == nullptr || obj == nullptr || obj->target == nullptr || obj->free == nullptr)
        return;
    obj->free(ctx, obj->target, p);
}

}  // namespace

extern "C" {

// Gives the bytes a caller must provide to hash_create_ex for the same n, since both derive the
// cell count from the same rule.
uint64_t hash_space_calc(uint32_t n, uint32_t* n_cells)
{
    uint32_t cells = zq_hash_find_prime(n);
    if (n_cells != nullptr)
        *n_cells = cells;
    return cells == 0 ? 0 : block_size(cells);
}

// Hands the caller's file and line to mem_malloc_ex in place of kHashFile. The block is released
// with zq_hash_table_free.
zq_hash_table* zq_hash_create(mem_ctx* ctx, uint32_t n, const char* file, uint32_t line)
{
    uint32_t cells = zq_hash_find_prime(n);
    void* block = cells == 0 ? nullptr : mem_malloc_ex(ctx, block_size(cells), file, line);
    return block == nullptr ? nullptr : init_in_block(block, cells, true, true);
}

zq_hash_table* hash_create_from_os(uint32_t n)
{
    uint32_t cells = zq_hash_find_prime(n);
    void* block = cells == 0 ? nullptr : os_malloc(block_size(cells));
    return block == nullptr ? nullptr : init_in_block(block, cells, true, true);
}

zq_hash_table* hash_create_ex(uint32_t n, void* space)
{
    uint32_t cells = zq_hash_find_prime(n);
    return space == nullptr || cells == 0 ? nullptr : init_in_block(space, cells, true, true);
}

// Takes count as it is, without the prime rule, and writes 72 bytes of header plus 16 per cell, so
// 101 cells need 1688 bytes. The cells are cleared, while counter1 and counter2 keep what the
// space held before.
zq_hash_table* hash_create_with_space(void* space, uint32_t count)
{
    return space == nullptr ? nullptr : init_in_block(space, count, false, true);
}

zq_hash_table* hash_create_with_space2(void* space, uint32_t n, uint64_t bytes)
{
    if (space == nullptr)
        return nullptr;
    /* The cell count of k is at least k + 100, so larger k cannot fit. */
    if (bytes < ZQ_HASH_BLOCK_EXTRA + 16 * 101)
        return nullptr;
    // Turns the cells that fit into an upper bound for k: room for 1000 cells gives 900. The check
    // above guarantees room for 101 cells, so the result is at least 1 and cannot wrap.
    uint64_t most = (bytes - ZQ_HASH_BLOCK_EXTRA) / sizeof(zq_hash_cell) - 100;
    auto fits = [bytes](uint32_t k) {
        uint32_t cells = zq_hash_find_prime(k);
        return cells != 0 && block_size(cells) <= bytes;
    };
    /* The largest fitting k: the counts fall into runs on which the cell
       count does not decrease, so the first run from the top whose least
       count fits holds it, found by halving. A few runs are tried at most. */
    for (uint32_t k = most < n ? static_cast<uint32_t>(most) : n; k >= 1;) {
        uint32_t low = std::max(zq_hash_prime_run_start(k), 1u);
        // If even the least count of a run needs too much room, the whole run does, and the search
        // drops to the count just below it. At low = 1 this makes k 0 and ends the loop without a
        // table.
        if (!fits(low)) {
            k = low - 1;
            continue;
        }
        uint32_t high = k;
        while (low < high) {
            // Rounding up is needed for progress: with low 4 and high 5 mid is 5, while rounding
            // down would give 4 and leave low where it was. Throughout, low fits and no count
            // above high in this run does.
            uint32_t mid = low + (high - low + 1) / 2;
            if (fits(mid))
                low = mid;
            else
                high = mid - 1;
        }
        return init_in_block(space, zq_hash_find_prime(low), true, true);
    }
    return nullptr;
}

// Lays a fresh header over cells that keep their chain heads; the counters go back to 0. count
// must be the one the cells were filled under, or keys map to other cells.
zq_hash_table* hash_create_with_space_without_reset(void* space, uint32_t count)
{
    return space == nullptr ? nullptr : init_in_block(space, count, true, false);
}

zq_hash_table* hash_create_in_heap(mem_ctx* ctx, mem_heap* heap, uint32_t n)
{
    return create_in_heap(ctx, heap, zq_hash_find_prime(n));
}

zq_hash_table* hash_create_in_heap_without_prime(mem_ctx* ctx, mem_heap* heap, uint32_t count)
{
    return create_in_heap(ctx, heap, count);
}

// Each memory object creator passes its own __LINE__, so a recorded allocation points to the
// variant that was called and not to the shared helper.
zq_hash_table* hash_create_in_memobj(mem_ctx* ctx, rt_memobj* obj, uint32_t n)
{
    return create_in_memobj(ctx, obj, zq_hash_find_prime(n), 0, __LINE__);
}

zq_hash_table* hash_create_in_memobj_ex(mem_ctx* ctx, rt_memobj* obj, uint32_t n,
                                        int32_t prime_flag)
{
    return create_in_memobj(ctx, obj, prime_flag ? zq_hash_find_prime(n) : n, 0, __LINE__);
}

zq_hash_table* hash_create_in_memobj_after_dhash(mem_ctx* ctx, rt_memobj* obj, uint32_t count)
{
    return create_in_memobj(ctx, obj, count, 0, __LINE__);
}

zq_hash_table* hash_create_in_memobj_v2(mem_ctx* ctx, rt_memobj* obj, uint32_t n,
                                        uint32_t group_size)
{
    return create_in_memobj(ctx, obj, zq_hash_find_prime(n), group_size, __LINE__);
}

zq_hash_table* hash_create_in_memobj_v2_without_prime(mem_ctx* ctx, rt_memobj* obj,
                                                      uint32_t count, uint32_t group_size)
{
    return create_in_memobj(ctx, obj, count, group_size, __LINE__);
}

void zq_hash_table_free(mem_ctx* ctx, zq_hash_table* table)
{
    if (table != nullptr)
        mem_free(ctx, table);
}

void hash_table_free_from_os(zq_hash_table* table)
{
    if (table != nullptr)
        os_free(table);
}

// pool_flag has to repeat where the table came from: non-zero for zq_hash_create, 0 for
// hash_create_from_os.
void hash_table_free_low(mem_ctx* ctx, zq_hash_table* table, int32_t pool_flag)
{
    if (pool_flag)
        zq_hash_table_free(ctx, table);
    else
        hash_table_free_from_os(table);
}

void hash_table_free_by_memobj(mem_ctx* ctx, zq_hash_table* table, rt_memobj* obj)
{
    free_by_memobj(ctx, table, obj);
}

// Drops the chain heads only. The records remain the owner's to release, and group flags and
// counters keep their values.
void zq_hash_reset(zq_hash_table* table)
{
    if (table != nullptr && table->cells != nullptr)
        memset(table->cells, 0, uint64_t{table->n_cells} * sizeof(zq_hash_cell));
}

void hash_reset_arrary_flag(zq_hash_table* table)
{
    if (table != nullptr && table->group_flags != nullptr)
        memset(table->group_flags, 0, table->n_groups);
}

// With group flags only those are cleared, one byte per group instead of 16 per cell. The old
// heads stay in the cells, so code that reads cells directly has to check the flag first, and
// whoever sets a flag again must clear that group's cells before, or a scan returns stale heads.
void hash_reset_v2(zq_hash_table* table)
{
    if (table == nullptr)
        return;
    if (table->group_flags != nullptr && table->cells_per_group != 0)
        hash_reset_arrary_flag(table);
    else
        zq_hash_reset(table);
}

int32_t hash_cell_flag_get_first_nth(zq_hash_table* table)
{
    return hash_cell_get_valid_nth_ctl(table, 0);
}

int32_t hash_cell_get_valid_nth_ctl(zq_hash_table* table, uint32_t start)
{
    if (table == nullptr || table->group_flags == nullptr)
        return -1;
    return next_flagged_group(table, start);
}

// Counts groups, not cells: the total and those whose flag is set. Both are 0 for a table without
// flags.
void hash_get_flag_used_cells(zq_hash_table* table, uint32_t* n_groups, uint32_t* n_set)
{
    uint32_t groups = 0;
    uint32_t set = 0;
    if (table != nullptr && table->group_flags != nullptr) {
        groups = table->n_groups;
        for (uint32_t g = 0; g < groups; ++g)
            set += table->group_flags[g] != 0;
    }
    if (n_groups != nullptr)
        *n_groups = groups;
    if (n_set != nullptr)
        *n_set = set;
}

// Answers the head of the first non-empty chain. hash_get_next_cell_v2 then moves on by cell, not
// by record.
void* hash_get_first_cell_v2(zq_hash_table* table)
{
    if (table == nullptr)
        return nullptr;
    uint32_t from = 0;
    if (table->group_flags != nullptr && table->cells_per_group != 0) {
        int32_t g = hash_cell_flag_get_first_nth(table);
        if (g < 0) {
            table->itr_rec = nullptr;
            return nullptr;
        }
        from = static_cast<uint32_t>(g) << table->group_shift;
    }
    return scan_from(table, from);
}

void* hash_get_next_cell_v2(zq_hash_table* table)
{
    if (table == nullptr)
        return nullptr;
    // Relies on itr_cell from the previous hit, so begin with hash_get_first_cell_v2 and let no
    // other scan of the table run in between.
    return scan_from(table, table->itr_cell + 1);
}

zq_hash_table2* zq_hash_create2(mem_ctx* ctx, uint32_t n)
{
    uint32_t cells = zq_hash_find_prime(n);
    if (cells == 0)
        return nullptr;
    void* block = mem_malloc_ex(ctx, uint64_t{cells} * sizeof(zq_hash_cell2) + 24, kHashFile, __LINE__);
    if (block == nullptr)
        return nullptr;
    auto* table = static_cast<zq_hash_table2*>(block);
    table->n_cells = cells;
    table->pad = 0;
    table->cells = reinterpret_cast<zq_hash_cell2*>(table + 1);
    // n_cells and cells must be set by now, because the reset reads both.
    zq_hash_reset2(table);
    return table;
}

void zq_hash_table_free2(mem_ctx* ctx, zq_hash_table2* table)
{
    if (table != nullptr)
        mem_free(ctx, table);
}

void zq_hash_reset2(zq_hash_table2* table)
{
    if (table != nullptr)
        memset(table->cells, 0, uint64_t{table->n_cells} * sizeof(zq_hash_cell2));
}

// Only the header is filled in. The slots hold whatever alloc hands out, so the owner sets them
// before reading; a count of 0 gives a header with no slots.
zq_hash_arr5* hash_create_in_memobj_with_hash5(mem_ctx* ctx, rt_memobj* obj, uint32_t count)
{
    if (obj == nullptr || obj->alloc == nullptr)
        return nullptr;
    auto* arr = static_cast<zq_hash_arr5*>(
        obj->alloc(ctx, obj->target, uint64_t{count} * sizeof(void*) + 24, kHashFile, __LINE__));
    if (arr == nullptr)
        return nullptr;
    arr->count = count;
    arr->zero = 0;
    arr->elems = reinterpret_cast<void**>(arr + 1);
    return arr;
}

void hash_free5(mem_ctx* ctx, rt_memobj* obj, zq_hash_arr5* arr)
{
    free_by_memobj(ctx, arr, obj);
}

zq_hash_arr6* hash_create_in_memobj_with_hash6(mem_ctx* ctx, rt_memobj* obj, uint32_t count)
{
    if (obj == nullptr || obj->alloc == nullptr)
        return nullptr;
    auto* arr = static_cast<zq_hash_arr6*>(
        obj->alloc(ctx, obj->target, uint64_t{count} * sizeof(uint32_t) + 24, kHashFile, __LINE__));
    if (arr == nullptr)
        return nullptr;
    arr->count = count;
    arr->zero = 0;
    arr->elems = reinterpret_cast<uint32_t*>(arr + 1);
    return arr;
}

void hash_free6(mem_ctx* ctx, rt_memobj* obj, zq_hash_arr6* arr)
{
    free_by_memobj(ctx, arr, obj);
}

zq_hash_table3* hash_create3_ex(mem_ctx* ctx, rt_memobj* obj, uint32_t n, uint32_t per_chunk,
                                uint32_t elem_size, const char* file, uint32_t line)
{
    auto* rec = static_cast<zq_hash_table3*>(mem_malloc_ex(ctx, sizeof(zq_hash_table3), file, line));
    if (rec == nullptr)
        return nullptr;
    // Zeroing first lets one check below cover each failure: if the table could not be made, arr
    // is still null and the lock is not touched.
    memset(rec, 0, sizeof(*rec));
    rec->table = zq_hash_create(ctx, n, file, line);
    if (rec->table != nullptr)
        rec->arr = darr2_create_ex(ctx, obj, per_chunk, elem_size, 1, file, line);
    if (rec->arr == nullptr || pthread_spin_init(&rec->lock, PTHREAD_PROCESS_PRIVATE) != 0) {
        if (rec->arr != nullptr)
            darr2_free(ctx, rec->arr);
        zq_hash_table_free(ctx, rec->table);
        mem_free(ctx, rec);
        return nullptr;
    }
    rec->count = 0;
    return rec;
}

// Frees the record last, since the array, the lock and the table are reached through it. No thread
// may still hold the lock.
void hash_free3(mem_ctx* ctx, zq_hash_table3* table)
{
    if (table == nullptr)
        return;
    darr2_free(ctx, table->arr);
    pthread_spin_destroy(&table->lock);
    zq_hash_table_free(ctx, table->table);
    mem_free(ctx, table);
}

// The flags start as 0xFF, not 0. The extra byte makes index n valid too, and the 64-bit sum keeps
// the largest n from wrapping to 0.
uint8_t* hash_cell_conflict_flag_create(mem_ctx* ctx, rt_memobj* obj, uint32_t n)
{
    if (obj == nullptr || obj->alloc == nullptr)
        return nullptr;
    auto* flags = static_cast<uint8_t*>(obj->alloc(ctx, obj->target, uint64_t{n} + 1, kHashFile, __LINE__));
    if (flags != nullptr)
        memset(flags, 0xFF, uint64_t{n} + 1);
    return flags;
}

}  // extern "C"
