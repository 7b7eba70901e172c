/* The extensible hash table and the rehash helpers. An extensible table
   takes its header and segments from one kind of memory (pool, region heap
   or memory object) and grows a segment at a time; owners compute bucket
   numbers, link records and split buckets themselves. */
#include "common/ext_hash.h"

#include <string.h>

#include "common/hash_local.h"

namespace {

using ziz_common::floor_log2;
using ziz_common::kHashFile;

constexpr uint32_t kRehashFirstBlock = 1024;

/* Where an extensible table's memory comes from. */
struct Source {
    // Only the pointer that matches kind is used. The creators below set the other one to null,
    // and both are null for pool memory.
    uint32_t kind;
    mem_heap* heap;
    rt_memobj* obj;
};

// Single entry for all three kinds. It answers null on failure, and any kind other than heap or
// memory object falls through to the pool.
void* take(mem_ctx* ctx, const Source& src, uint64_t length, uint32_t line)
{
    switch (src.kind) {
    case DHASH_MEM_HEAP:
        // The heap call takes a 32-bit length, so a larger request has to be refused before the
        // cast could cut it down to a small one.
        if (length > MEM_HEAP_MAX_USED)
            return nullptr;
        return mem_heap_alloc_low(ctx, src.heap, static_cast<uint32_t>(length), 0, kHashFile, line);
    case DHASH_MEM_MEMOBJ:
        return src.obj->alloc(ctx, src.obj->target, length, kHashFile, line);
    default:
        return mem_malloc_ex(ctx, length, kHashFile, line);
    }
}

/* Region heap memory goes only with its heap. */
void give_back(mem_ctx* ctx, const Source& src, void* p)
{
    if (p == nullptr)
        return;
    // A heap source matches neither branch, so nothing happens for it. A memory object without a
    // target or a free function also keeps its memory.
    if (src.kind == DHASH_MEM_POOL)
        mem_free(ctx, p);
    else if (src.kind == DHASH_MEM_MEMOBJ && src.obj->target != nullptr && src.obj->free != nullptr)
        src.obj->free(ctx, src.obj->target, p);
}

Source source_of(const dhash* table)
{
    return Source{table->mem_kind, table->heap, table->memobj};
}

// Number of doublings that lead from 2^depth buckets to the largest power of two not above
// maximum. With depth 16 and maximum 1000000, floor_log2 gives 19 and the answer is 3; a maximum
// at or below the initial size gives 0.
uint16_t allowed_extensions(uint32_t maximum, uint32_t depth)
{
    uint32_t b = maximum < 2 ? 1 : floor_log2(maximum);
    return static_cast<uint16_t>(depth < b ? b - depth : 0);
}

dhash* create(mem_ctx* ctx, const Source& src, uint32_t count, uint32_t maximum)
{
    // The count is raised to the minimum and then rounded down to a power of two. A count of 0
    // becomes 100000, so depth 16 and 65536 buckets; a count of 300000 gives depth 18 and 262144
    // buckets.
    uint32_t want = count > DHASH_MIN_BUCKETS ? count : DHASH_MIN_BUCKETS;
    uint32_t depth = floor_log2(want);
    uint32_t initial = 1u << depth;
    uint16_t allowed = allowed_extensions(maximum, depth);

    auto* table = static_cast<dhash*>(take(ctx, src, sizeof(dhash), __LINE__));
    if (table == nullptr)
        return nullptr;
    memset(table, 0, sizeof(*table));
    auto* ptrs = static_cast<zq_hash_cell**>(
        take(ctx, src, uint64_t{initial} * sizeof(zq_hash_cell*), __LINE__));
    // Each allocation is tried only if the one before it succeeded, so the single check further
    // down covers them all.
    auto* cells = ptrs == nullptr ? nullptr
                                  : static_cast<zq_hash_cell*>(take(
                                        ctx, src, uint64_t{initial} * sizeof(zq_hash_cell), __LINE__));
    uint32_t* aux = nullptr;
    if (cells != nullptr && allowed > 0) {
        // For 3 allowed extensions this is 2^5 + 1 = 33 words. The shift is done in 64 bits, and
        // allowed is at least 1 here, so the exponent cannot go negative. The words are not
        // cleared.
        uint64_t words = (uint64_t{1} << (2 * allowed - 1)) + 1;
        aux = static_cast<uint32_t*>(take(ctx, src, words * sizeof(uint32_t), __LINE__));
    }
    if (cells == nullptr || (allowed > 0 && aux == nullptr)) {
        // aux is missing from this list because it is always null on this path: it is taken last,
        // and only its own failure or an earlier one leads here. The other pointers may be null
        // too, which give_back accepts.
        give_back(ctx, src, cells);
        give_back(ctx, src, ptrs);
        give_back(ctx, src, table);
        return nullptr;
    }
    table->total = initial;
    table->depth = static_cast<uint16_t>(depth);
    table->last_seg = 0;
    table->bounds[0] = 0;
    table->bounds[1] = initial;
    table->cell_ptrs[0] = ptrs;
    table->cells[0] = cells;
    table->mem_kind = src.kind;
    table->heap = src.heap;
    table->memobj = src.obj;
    table->allowed_ext = allowed;
    table->aux = aux;
    table->word = 0;
    // Must come after the bounds, last_seg and both arrays of segment 0 are set, since the reset
    // walks the table through them.
    dhash_reset(table);
    return table;
}

// Adds one segment as large as the whole table: 65536 buckets become 131072, with segment 1
// covering 65536 to 131071 and depth going from 16 to 17. Answers 0, -1 when the table is null or
// may not grow, or -503 when memory runs out. The new bucket pointers do not yet point at their
// cells; the owner sets them while splitting buckets.
int32_t extend(mem_ctx* ctx, dhash* table, bool clear_ptrs)
{
    if (table == nullptr)
        return -1;
    uint32_t seg = table->last_seg + 1u;
    uint32_t s = table->total;
    /* Past 64 segments the arrays end, past 2^31 buckets the count wraps. */
    if (seg >= DHASH_MAX_SEGMENTS || s > 0x80000000u - 1)
        return -1;
    Source src = source_of(table);
    auto* ptrs = static_cast<zq_hash_cell**>(take(ctx, src, uint64_t{s} * sizeof(zq_hash_cell*), __LINE__));
    if (ptrs == nullptr)
        return -503;
    auto* cells = static_cast<zq_hash_cell*>(take(ctx, src, uint64_t{s} * sizeof(zq_hash_cell), __LINE__));
    if (cells == nullptr) {
        give_back(ctx, src, ptrs);
        return -503;
    }
    memset(cells, 0, uint64_t{s} * sizeof(zq_hash_cell));
    if (clear_ptrs)
        memset(ptrs, 0, uint64_t{s} * sizeof(zq_hash_cell*));
    // The table is changed only from here on, after both allocations succeeded, so a failed
    // extension leaves it usable at its old size.
    table->cell_ptrs[seg] = ptrs;
    table->cells[seg] = cells;
    table->bounds[seg] = s;
    table->bounds[seg + 1] = 2 * s;
    table->total = 2 * s;
    table->depth = static_cast<uint16_t>(table->depth + 1);
    table->last_seg = static_cast<uint16_t>(seg);
    return 0;
}

// The source is passed by value because the header that records it is released too. The header
// goes last, as the loop and the aux line still read it.
void free_all(mem_ctx* ctx, dhash* table, const Source& src)
{
    for (uint32_t seg = 0; seg <= table->last_seg && seg < DHASH_MAX_SEGMENTS; ++seg) {
        give_back(ctx, src, table->cells[seg]);
        give_back(ctx, src, table->cell_ptrs[seg]);
    }
    give_back(ctx, src, table->aux);
    give_back(ctx, src, table);
}

/* The new rehash memory goes into the free slot: B when A holds the
   current table's memory. */
void** claim_slot(void** slot_a, void** slot_b, int32_t* in_use)
{
    bool a_busy = *slot_a != nullptr;
    if (in_use != nullptr)
        *in_use = a_busy ? 1 : 2;
    return a_busy ? slot_b : slot_a;
}

// Answers false for a null count or one whose double would not fit in 32 bits; 0x7FFFFFFF is the
// largest accepted.
bool doubled(const uint32_t* n_cells, uint32_t* twice)
{
    if (n_cells == nullptr || *n_cells > 0x7FFFFFFFu)
        return false;
    *twice = 2 * *n_cells;
    return true;
}

}  // namespace

extern "C" {

dhash* dhash_create(mem_ctx* ctx, uint32_t count, uint32_t maximum)
{
    return create(ctx, Source{DHASH_MEM_POOL, nullptr, nullptr}, count, maximum);
}

dhash* dhash_create_in_heap(mem_ctx* ctx, mem_heap* heap, uint32_t count, uint32_t maximum)
{
    if (heap == nullptr)
        return nullptr;
    return create(ctx, Source{DHASH_MEM_HEAP, heap, nullptr}, count, maximum);
}

dhash* dhash_create_in_memobj(mem_ctx* ctx, rt_memobj* obj, uint32_t count, uint32_t maximum)
{
    // Only alloc is required. An object without free is accepted, and then its memory stays with
    // the object when the table is freed.
    if (obj == nullptr || obj->alloc == nullptr)
        return nullptr;
    return create(ctx, Source{DHASH_MEM_MEMOBJ, nullptr, obj}, count, maximum);
}

// Empties every bucket and points each bucket pointer at its own cell. The segments stay, so a
// grown table keeps its size, and linked records are dropped from the chains without being
// released.
void dhash_reset(dhash* table)
{
    if (table == nullptr)
        return;
    for (uint32_t seg = 0; seg <= table->last_seg && seg < DHASH_MAX_SEGMENTS; ++seg) {
        uint32_t n = table->bounds[seg + 1] - table->bounds[seg];
        zq_hash_cell* cells = table->cells[seg];
        memset(cells, 0, uint64_t{n} * sizeof(zq_hash_cell));
        for (uint32_t i = 0; i < n; ++i)
            table->cell_ptrs[seg][i] = &cells[i];
    }
}

int32_t dhash_extend_low_for_normal(mem_ctx* ctx, dhash* table)
{
    return extend(ctx, table, true);
}

int32_t dhash_extend_low_for_heap(mem_ctx* ctx, dhash* table)
{
    // allowed_ext binds only this kind. With a value of 3 the segments 1 to 3 may be added, and
    // the fourth request answers -1.
    if (table == nullptr || table->last_seg >= table->allowed_ext)
        return -1;
    return extend(ctx, table, true);
}

// The pointer array of the new segment is not cleared, so its entries hold no meaningful value
// until the owner writes them.
int32_t dhash_extend_low_for_memobj(mem_ctx* ctx, dhash* table)
{
    return extend(ctx, table, false);
}

int32_t dhash_extend_low(mem_ctx* ctx, dhash* table)
{
    if (table == nullptr)
        return -1;
    switch (table->mem_kind) {
    case DHASH_MEM_HEAP:
        return dhash_extend_low_for_heap(ctx, table);
    case DHASH_MEM_MEMOBJ:
        return dhash_extend_low_for_memobj(ctx, table);
    default:
        return dhash_extend_low_for_normal(ctx, table);
    }
}

// For a table in a region heap this releases nothing; its memory lasts as long as the heap.
void dhash_table_free(mem_ctx* ctx, dhash* table)
{
    if (table != nullptr)
        free_all(ctx, table, source_of(table));
}

// Releases through the given object and ignores the source recorded in the table, so obj has to be
// the one that the table's memory came from.
void dhash_table_free_by_memobj(mem_ctx* ctx, dhash* table, rt_memobj* obj)
{
    if (table == nullptr || obj == nullptr)
        return;
    free_all(ctx, table, Source{DHASH_MEM_MEMOBJ, nullptr, obj});
}

// Does not touch the slots or the in-use mark, so with pool memory the owner keeps track of the
// old and new table itself. The count is updated only on success.
zq_hash_table* dhash2_extend_in_mem(mem_ctx* ctx, uint32_t* n_cells)
{
    uint32_t twice = 0;
    if (!doubled(n_cells, &twice))
        return nullptr;
    zq_hash_table* table = zq_hash_create(ctx, twice, kHashFile, __LINE__);
    if (table != nullptr)
        *n_cells = table->n_cells;
    return table;
}

zq_hash_table* dhash2_extend_in_heap(mem_ctx* ctx, uint32_t* n_cells, void** slot_a,
                                     void** slot_b, int32_t* in_use)
{
    uint32_t twice = 0;
    if (!doubled(n_cells, &twice) || slot_a == nullptr || slot_b == nullptr)
        return nullptr;
    mem_heap* heap =
        mem_heap_create_low(ctx, nullptr, nullptr, kRehashFirstBlock, nullptr, kHashFile, __LINE__, 1);
    if (heap == nullptr)
        return nullptr;
    // The slot is claimed before the table exists, and *in_use changes with it. Old memory may
    // therefore be cleaned only after a non-null answer: after a failure the mark can already name
    // the slot of the table still in use.
    void** slot = claim_slot(slot_a, slot_b, in_use);
    *slot = heap;
    zq_hash_table* table = hash_create_in_heap(ctx, heap, twice);
    if (table == nullptr) {
        // Dropping the heap also drops whatever the failed table had taken from it. Clearing the
        // slot lets the next attempt claim it again.
        mem_heap_free(ctx, heap);
        *slot = nullptr;
        return nullptr;
    }
    *n_cells = table->n_cells;
    return table;
}

zq_hash_table* dhash2_extend_in_memobj(mem_ctx* ctx, uint32_t* n_cells, void** slot_a,
                                       void** slot_b, int32_t* in_use)
{
    uint32_t twice = 0;
    if (!doubled(n_cells, &twice) || slot_a == nullptr || slot_b == nullptr)
        return nullptr;
    rt_memobj* obj =
        rt_memobj_heap_create_fast_ex(ctx, nullptr, kRehashFirstBlock, nullptr, 1, kHashFile, __LINE__);
    if (obj == nullptr)
        return nullptr;
    // If A is occupied, B is overwritten whatever it holds, so the old memory of one rehash must
    // be cleaned before the next begins.
    void** slot = claim_slot(slot_a, slot_b, in_use);
    *slot = obj;
    zq_hash_table* table = hash_create_in_memobj(ctx, obj, twice);
    if (table == nullptr) {
        rt_memobj_destroy(ctx, obj);
        *slot = nullptr;
        return nullptr;
    }
    *n_cells = table->n_cells;
    return table;
}

zq_hash_table* dhash2_extend_low(mem_ctx* ctx, uint32_t* n_cells, void** slot_a, void** slot_b,
                                 int32_t kind, int32_t* in_use)
{
    // These kinds are numbered differently from the DHASH_MEM_ ones: 1 means a region heap there
    // but selects pool memory here.
    switch (kind) {
    case DHASH2_KIND_MEMOBJ:
        return dhash2_extend_in_memobj(ctx, n_cells, slot_a, slot_b, in_use);
    case DHASH2_KIND_HEAP:
        return dhash2_extend_in_heap(ctx, n_cells, slot_a, slot_b, in_use);
    default:
        return dhash2_extend_in_mem(ctx, n_cells);
    }
}

/* The pool kind's old table came from zq_hash_create, so it goes back to
   the pools rather than straight to the operating system. */
void dhash2_clean_old_after_rehash_for_normal(mem_ctx* ctx, void** slot)
{
    if (slot == nullptr || *slot == nullptr)
        return;
    zq_hash_table_free(ctx, static_cast<zq_hash_table*>(*slot));
    *slot = nullptr;
}

void dhash2_clean_old_after_rehash_for_heap(mem_ctx* ctx, void** slot)
{
    if (slot == nullptr || *slot == nullptr)
        return;
    // The old table lies inside this heap, so no pointer to its cells may be used afterwards.
    mem_heap_free(ctx, static_cast<mem_heap*>(*slot));
    *slot = nullptr;
}

void dhash2_clean_old_after_rehash_for_memobj(mem_ctx* ctx, void** slot)
{
    if (slot == nullptr || *slot == nullptr)
        return;
    rt_memobj_destroy(ctx, static_cast<rt_memobj*>(*slot));
    *slot = nullptr;
}

void dhash2_clean_old_after_rehash(mem_ctx* ctx, void** slot_a, void** slot_b, int32_t in_use,
                                   int32_t kind)
{
    // in_use names the slot of the old memory: 1 means the new table went into B, so A is
    // released. On a first rehash with both slots empty it is 2, and cleaning the empty B does
    // nothing.
    void** slot = in_use == 1 ? slot_a : slot_b;
    switch (kind) {
    case DHASH2_KIND_MEMOBJ:
        dhash2_clean_old_after_rehash_for_memobj(ctx, slot);
        break;
    case DHASH2_KIND_HEAP:
        dhash2_clean_old_after_rehash_for_heap(ctx, slot);
        break;
    default:
        dhash2_clean_old_after_rehash_for_normal(ctx, slot);
        break;
    }
}

}  // extern "C"
