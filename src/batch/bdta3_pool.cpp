/* The column-data pool (released column data cached per storage class,
   memory given back only when the releasing object's pool is short of
   room) and the registry of the column data made for one owner, freed all
   at once. */
#include "batch/bdta3_pool.h"

#include <cstring>

#include "batch/bdta3.h"
#include "batch/bdta3_funs.h"
#include "batch/bdta3_mem.h"

using ziz_batch::ctx_of;
using ziz_batch::hands_out_cleared;
using ziz_batch::mo_alloc;
using ziz_batch::mo_free;

namespace {

// Column data being released goes onto a list of the pool or straight back to memory, and column
// data being created can be recorded so that one later call frees it. The two halves share no
// state: a pool has a memory object of its own for its nodes, while the registry takes its nodes
// from the memory object the column data came from. No call here takes the pool's mutex, so
// callers that share a pool must serialise their calls themselves.
constexpr const char* kPoolFile = "bdta3_pool.cpp";
constexpr const char* kPoolName = "BDTA COLDATA POOL";
constexpr uint64_t kMiB = 1048576;
constexpr uint64_t kDefaultPoolSize = 8192;
/* Room the releasing object's pool must still have for a release to be
   cached rather than freed. */
constexpr uint64_t kRoomForCaching = 1024;

/* The pool keeps its lists in its own order, which differs from the
   accessor table's for the last three classes. */
constexpr int kListOfClass[BDTA_N_CLASSES] = {
    BDTA_POOL_INT,      BDTA_POOL_INT64, BDTA_POOL_STR,  BDTA_POOL_DEC,
    BDTA_POOL_FLOAT,    BDTA_POOL_DOUBLE, BDTA_POOL_DATETIME, BDTA_POOL_IVYM,
    BDTA_POOL_IVDT,     BDTA_POOL_ROWID, BDTA_POOL_BT_P, BDTA_POOL_MVCC,
};

/* The pool list of a column data's class, or -1 for none. */
int list_of(const coldata* data)
{
    const coldata_funs* f = data->funs;
    if (f < &g_coldata_funs[0] || f >= &g_coldata_funs[BDTA_N_CLASSES])
        return -1;
    // The class is the position of the accessor entry in its table, so the difference of the two
    // addresses is the index. Entry 9 gives list 11 (ROWID), entry 10 gives list 9 and entry 11
    // gives list 10.
    return kListOfClass[f - &g_coldata_funs[0]];
}

void free_data(void* session, rt_memobj* memobj, coldata* data)
{
    // The values go first because their address is read from the header, which the next call
    // frees. String texts held outside the value array are not released here; callers do that
    // beforehand.
    mo_free(session, memobj, data->values);
    mo_free(session, memobj, data);
}

// With halve set, a refused size is retried at half until a size of 1 MiB or less has been refused
// too: 8 MiB is tried as 8, 4, 2 and 1. The pool block is allocated from the new memory object, so
// destroying that object also releases the block.
bdta_coldata_pool* make_pool(void* session, void* owner, int32_t no_lock, uint64_t size,
                             uint32_t sized, bool halve)
{
    mem_ctx* ctx = ctx_of(session);
    rt_memobj* obj = nullptr;
    for (;;) {
        obj = rt_memobj_mem2_pool_create_low(ctx, owner, kPoolName, size, size, size,
                                             no_lock != 0 ? 0 : 1, 0, nullptr, kPoolFile, __LINE__);
        if (obj != nullptr)
            break;
        if (!halve || size <= kMiB)
            return nullptr;
        size /= 2;
    }
    auto* pool = static_cast<bdta_coldata_pool*>(
        mo_alloc(session, obj, sizeof(bdta_coldata_pool), kPoolFile, __LINE__));
    if (pool == nullptr) {
        rt_memobj_destroy(ctx, obj);
        return nullptr;
    }
    // The counts, list heads and mutex_created must start at zero, so the block is cleared unless
    // the object already hands out cleared memory.
    if (!hands_out_cleared(obj))
        std::memset(static_cast<void*>(pool), 0, sizeof *pool);
    pool->memobj = obj;
    pool->sized = sized;
    // A mutex that can't be made doesn't fail the pool; mutex_created stays 0 and the free skips
    // it.
    if (no_lock == 0 && os_mutex2_create(&pool->mutex) >= 0)
        pool->mutex_created = 1;
    return pool;
}

/* Registers new column data; without a node it stays unregistered. */
void reg_add(void* session, rt_memobj* memobj, bdta_reginfo* reg, coldata* data)
{
    // The first 512 entries need no allocation. From the 513th on, each takes a list node linked
    // behind the newest one.
    if (reg->n_arr < BDTA_REGINFO_ARR_SIZE) {
        reg->arr[reg->n_arr++] = data;
        return;
    }
    auto* node = static_cast<bdta_coldata_node*>(
        mo_alloc(session, memobj, sizeof(bdta_coldata_node), kPoolFile, __LINE__));
    if (node == nullptr)
        return;
    node->data = data;
    node->zero = 0;
    node->older = reg->newest;
    node->newer = nullptr;
    if (reg->newest != nullptr)
        reg->newest->newer = node;
    else
        reg->oldest = node;
    reg->newest = node;
    reg->n_nodes++;
}

}  // namespace

extern "C" {

int32_t bdta3_col_data_create(void* session, rt_memobj* memobj, bdta_reginfo* reg,
                              bdta_col* col, uint16_t type, uint32_t capacity)
{
    const int32_t rc = bdta3_col_data_create_low(session, memobj, col, type, capacity);
    if (rc < 0) {
        ziz_batch::push(session, rc, "bdta3_col_data_create");
        return rc;
    }
    if (reg != nullptr)
        reg_add(session, memobj, reg, col->data);
    return 0;
}

// Puts new column data in the slot and in the registry entry that held the old one. The old column
// data is not freed, and the registry no longer reaches it once replaced. A result of -1 can also
// mean that there is no registry or no matching entry; the slot then already holds the new column
// data.
int32_t bdta3_col_data_recreate(void* session, rt_memobj* memobj, bdta_reginfo* reg,
                                bdta_col* col, uint16_t type, uint32_t capacity)
{
    const bdta_col old = *col;
    const int32_t rc = bdta3_col_data_create_low(session, memobj, col, type, capacity);
    if (rc < 0) {
        /* The slot keeps the column data the registry still knows. */
        *col = old;
        return rc;
    }
    coldata* fresh = col->data;
    fresh->recreated = 1;
    if (reg == nullptr)
        return -1;
    for (uint32_t i = 0; i < reg->n_arr; ++i) {
        if (reg->arr[i] == old.data) {
            reg->arr[i] = fresh;
            return 0;
        }
    }
    for (bdta_coldata_node* n = reg->oldest; n != nullptr; n = n->newer) {
        if (n->data == old.data) {
            n->data = fresh;
            return 0;
        }
    }
    return -1;
}

bdta_coldata_pool* bdta3_coldata_pool_create(void* session, int32_t no_lock, uint32_t size_mb)
{
    if (size_mb == 0)
        return make_pool(session, nullptr, no_lock, kDefaultPoolSize, 0, false);
    // The size is widened before the multiplication, since 4096 MiB is already 2^32 bytes and
    // would wrap in 32 bits.
    return make_pool(session, nullptr, no_lock, uint64_t{size_mb} * kMiB, 1, true);
}

bdta_coldata_pool* bdta3_coldata_pool_create_low(void* session, void* owner, int32_t no_lock,
                                                 uint64_t size)
{
    return make_pool(session, owner, no_lock, size, 0, false);
}

void bdta3_coldata_pool_free(void* session, bdta_coldata_pool* pool)
{
    if (pool == nullptr)
        return;
    /* The block lives in the memory object it names. */
    rt_memobj* obj = pool->memobj;
    // The mutex lies inside the pool block, so it has to be freed before the memory object goes.
    // Cached column data was made by other memory objects; destroying this one releases the nodes
    // and the pool block.
    if (pool->mutex_created != 0)
        os_mutex2_free(&pool->mutex);
    rt_memobj_destroy(ctx_of(session), obj);
}

int32_t bdta3_coldata_dealloc_low(void* session, bdta_coldata_pool* pool, rt_memobj* memobj,
                                  coldata* data, uint32_t n_rows)
{
    if (data == nullptr)
        return 0;
    // Texts are released even when the column data is then cached, because the row count is known
    // here and is not kept in the node.
    if (ziz_batch::is_str_class(data->funs))
        bdta3_coldata_str_free(session, memobj, data, n_rows);
    const int list = list_of(data);
    /* Column data goes back to the object that made it: another object's
       free would not know the block. */
    if (list < 0 || pool == nullptr ||
        rt_memobj_has_enough_space(ctx_of(session), memobj, kRoomForCaching, nullptr) == 0) {
        free_data(session, memobj, data);
        return 0;
    }
    bdta_coldata_node* node = pool->spare_first;
    // A spare node is taken from the front before a new one is allocated from the pool's own
    // memory object.
    if (node != nullptr) {
        pool->spare_first = node->older;
        if (pool->spare_first == nullptr)
            pool->spare_last = nullptr;
        else
            pool->spare_first->newer = nullptr;
        pool->n_spare--;
    } else {
        node = static_cast<bdta_coldata_node*>(
            mo_alloc(session, pool->memobj, sizeof(bdta_coldata_node), kPoolFile, __LINE__));
        if (node == nullptr)
            return 0;
    }
    bdta_coldata_list& l = pool->lists[list];
    node->data = data;
    node->zero = 0;
    // Releases are put in front, so first is the latest one and following older leads to earlier
    // releases.
    node->older = l.first;
    node->newer = nullptr;
    if (l.first != nullptr)
        l.first->newer = node;
    else
        l.last = node;
    l.first = node;
    l.count++;
    return 0;
}

int32_t bdta3_coldata_dealloc(bdta_reg_owner* owner, coldata* data)
{
    if (data != nullptr)
        free_data(owner->session, owner->memobj, data);
    return 0;
}

void bdta3_reginfo_free(bdta_reg_owner* owner, bdta_reginfo* reg)
{
    if (reg == nullptr)
        return;
    void* session = owner->session;
    // The nodes and the registry itself are freed to this object, so it must be the one that was
    // passed when the column data was created.
    rt_memobj* memobj = owner->memobj;
    for (uint32_t i = 0; i < reg->n_arr; ++i) {
        coldata* d = reg->arr[i];
        if (d == nullptr)
            continue;
        if (d->str_size != 0)
            bdta3_coldata_str_free(session, memobj, d, 0);
        bdta3_coldata_dealloc(owner, d);
    }
    while (bdta_coldata_node* n = reg->oldest) {
        coldata* d = n->data;
        if (d != nullptr) {
            if (ziz_batch::is_str_class(d->funs))
                bdta3_coldata_str_free(session, memobj, d, 0);
            bdta3_coldata_dealloc(owner, d);
        }
        // The head moves on before the node is freed, as the link is read from that node.
        reg->oldest = n->newer;
        mo_free(session, memobj, n);
    }
    mo_free(session, memobj, reg);
}

}  // extern "C"
