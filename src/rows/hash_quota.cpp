/* Hash-join and hash-aggregation budgets: mutex-guarded counters in
   megabytes, as the sort quota keeps them. Grants are one step under the
   mutex and never wait; returns never take a counter below zero. The
   unlocked readers and the limit updates use relaxed atomics, each being
   one double written whole. */
#include "rows/hash_quota.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

inline double relaxed_load(const double* p)
{
    double v;
    __atomic_load(p, &v, __ATOMIC_RELAXED);
    return v;
}

// Writers hold the mutex, but the info readers do not, so an update made while they may run has to
// be atomic as well.
inline void relaxed_store(double* p, double v)
{
    __atomic_store(p, &v, __ATOMIC_RELAXED);
}

/* A return on one counter, under its mutex. */
void give_back(os_mutex2* mutex, double* counter, double mb)
{
    if (mb == 0)
        return;
    os_mutex2_enter_inline(mutex);
    // Clamps at zero: returning 5 when the counter holds 3 leaves 0, not -2.
    relaxed_store(counter, mb > *counter ? 0 : *counter - mb);
    os_mutex2_exit_inline(mutex);
}

// The cast comes first so that the product is formed in double. 268,435,456 entries of 16 bytes
// are 4096 MB, where a 32-bit product would wrap to 0.
double entries_mb(uint32_t entries, uint32_t size)
{
    return static_cast<double>(entries) * size / kMiB;
}

}  // namespace

extern "C" {

hj_info global_hj_info = {};
hagr_info global_hagr_info = {};

// Sets the fields with plain stores and creates the mutex last, so it has to finish before any
// other thread uses the budget.
int32_t hc_init_hj_buf(uint32_t limit_mb)
{
    global_hj_info.used = 0;
    global_hj_info.used_ht = 0;
    global_hj_info.limit = limit_mb;
    os_mutex2_create(&global_hj_info.mutex);
    return 0;
}

// Takes nothing back. If the new limit is below what is already granted, further requests are
// refused until returns bring the total under it.
int32_t hc_update_hj_buf(uint32_t limit_mb)
{
    os_mutex2_enter_inline(&global_hj_info.mutex);
    relaxed_store(&global_hj_info.limit, limit_mb);
    os_mutex2_exit_inline(&global_hj_info.mutex);
    return 0;
}

// Frees the mutex first and then clears the fields without it, so no other thread may still be
// granting, returning or reading.
int32_t hc_destroy_hj_buf(void)
{
    os_mutex2_free(&global_hj_info.mutex);
    global_hj_info.limit = 0;
    global_hj_info.used = 0;
    global_hj_info.used_ht = 0;
    return 0;
}

int32_t hc_alloc_global_hj_buf(int32_t kind, double mb)
{
    os_mutex2_enter_inline(&global_hj_info.mutex);
    const bool granted = global_hj_info.limit > global_hj_info.used + global_hj_info.used_ht + mb;
    if (granted) {
        double* counter = kind != 0 ? &global_hj_info.used_ht : &global_hj_info.used;
        relaxed_store(counter, *counter + mb);
    }
    os_mutex2_exit_inline(&global_hj_info.mutex);
    return granted ? 1 : 0;
}

// kind and mb have to match the grant. With the wrong kind one counter stays too high while the
// other drops, or is cut off at zero.
void hc_free_global_hj_buf(int32_t kind, double mb)
{
    give_back(&global_hj_info.mutex, kind != 0 ? &global_hj_info.used_ht : &global_hj_info.used,
              mb);
}

// Charges 16 bytes per entry to used, since it passes kind 0: 65,536 entries cost 1 MB. The return
// below must name the same number of entries.
int32_t hc_alloc_global_hj_buf_for_hash_table(uint32_t entries)
{
    return hc_alloc_global_hj_buf(0, entries_mb(entries, 16));
}

void hc_free_global_hj_buf_for_hash_table(uint32_t entries)
{
    hc_free_global_hj_buf(0, entries_mb(entries, 16));
}

// As above but with 8 bytes per entry, so a grant made here must be returned through the function
// that also counts 8.
int32_t hc_alloc_global_hj_buf_for_hash_table5(uint32_t entries)
{
    return hc_alloc_global_hj_buf(0, entries_mb(entries, 8));
}

void hc_free_global_hj_buf_for_hash_table5(uint32_t entries)
{
    hc_free_global_hj_buf(0, entries_mb(entries, 8));
}

// Reads both counters under the mutex, so the pair belongs to one moment.
void hc_get_global_hj_used_size(double* used, double* used_ht)
{
    os_mutex2_enter_inline(&global_hj_info.mutex);
    *used = global_hj_info.used;
    *used_ht = global_hj_info.used_ht;
    os_mutex2_exit_inline(&global_hj_info.mutex);
}

// Takes no mutex, so the two values may come from different moments. Fractions are cut off, 7.9 MB
// showing as 7, and used_ht is not included.
void hc_get_global_hj_info(uint32_t* limit_mb, uint32_t* used_mb)
{
    *limit_mb = static_cast<uint32_t>(relaxed_load(&global_hj_info.limit));
    *used_mb = static_cast<uint32_t>(relaxed_load(&global_hj_info.used));
}

int32_t hc_init_hagr_buf(uint32_t limit_mb)
{
    global_hagr_info.used = 0;
    global_hagr_info.limit = limit_mb;
    os_mutex2_create(&global_hagr_info.mutex);
    return 0;
}

int32_t hc_update_hagr_buf(uint32_t limit_mb)
{
    os_mutex2_enter_inline(&global_hagr_info.mutex);
    relaxed_store(&global_hagr_info.limit, limit_mb);
    os_mutex2_exit_inline(&global_hagr_info.mutex);
    return 0;
}

int32_t hc_destroy_hagr_buf(void)
{
    os_mutex2_free(&global_hagr_info.mutex);
    global_hagr_info.limit = 0;
    global_hagr_info.used = 0;
    return 0;
}

// A request for 0 is granted even when the budget is full. Any other must leave the total strictly
// below the limit: at 96 of 100, 4 is refused and 3.5 granted.
int32_t hc_alloc_global_hagr_buf(double mb)
{
    if (mb == 0)
        return 1;
    os_mutex2_enter_inline(&global_hagr_info.mutex);
    const double n = global_hagr_info.used + mb;
    const bool granted = n < global_hagr_info.limit;
    if (granted)
        relaxed_store(&global_hagr_info.used, n);
    os_mutex2_exit_inline(&global_hagr_info.mutex);
    return granted ? 1 : 0;
}

void hc_free_global_hagr_buf(double mb)
{
    give_back(&global_hagr_info.mutex, &global_hagr_info.used, mb);
}

// Charges 4 bytes per entry, so 262,144 entries cost 1 MB; the matching return uses the same size.
int32_t hc_alloc_global_hagr_buf_for_hash_table6(uint32_t entries)
{
    return hc_alloc_global_hagr_buf(entries_mb(entries, 4));
}

void hc_free_global_hagr_buf_for_hash_table6(uint32_t entries)
{
    hc_free_global_hagr_buf(entries_mb(entries, 4));
}

double hc_get_global_hagr_used_size(void)
{
    os_mutex2_enter_inline(&global_hagr_info.mutex);
    const double used = global_hagr_info.used;
    os_mutex2_exit_inline(&global_hagr_info.mutex);
    return used;
}

// Lock-free like its hash-join counterpart: whole megabytes, with limit and use possibly read at
// different moments.
void hc_get_global_hagr_info(uint32_t* limit_mb, uint32_t* used_mb)
{
    *limit_mb = static_cast<uint32_t>(relaxed_load(&global_hagr_info.limit));
    *used_mb = static_cast<uint32_t>(relaxed_load(&global_hagr_info.used));
}

}  // extern "C"
