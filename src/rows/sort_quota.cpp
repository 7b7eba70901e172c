/* Sort work-buffer quota: one mutex-guarded pair of counters in megabytes.
   A grant is one step under the mutex and never waits; returns never take
   used below zero. */
#include "rows/sort_quota.h"

extern "C" {

sort_info global_sort_info = {};

int32_t sort_init_global_sort_buf(uint32_t limit_mb)
{
    global_sort_info.used = 0;
    global_sort_info.limit = limit_mb;
    os_mutex2_create(&global_sort_info.mutex);
    return 0;
}

int32_t sort_update_global_sort_buf(uint32_t limit_mb)
{
    double limit = limit_mb;
    os_mutex2_enter_inline(&global_sort_info.mutex);
    __atomic_store(&global_sort_info.limit, &limit, __ATOMIC_RELAXED);
    os_mutex2_exit_inline(&global_sort_info.mutex);
    return 0;
}

int32_t sort_deinit_global_sort_buf(void)
{
    global_sort_info.used = 0;
    global_sort_info.limit = 0;
    os_mutex2_free(&global_sort_info.mutex);
    return 0;
}

int32_t sort_alloc_global_sort_buf(double mb)
{
    os_mutex2_enter_inline(&global_sort_info.mutex);
    const double n = global_sort_info.used + mb;
    const bool granted = n < global_sort_info.limit;
    if (granted)
        global_sort_info.used = n;
    os_mutex2_exit_inline(&global_sort_info.mutex);
    return granted ? 1 : 0;
}

void sort_free_global_sort_buf(double mb)
{
    if (mb == 0)
        return;
    os_mutex2_enter_inline(&global_sort_info.mutex);
    global_sort_info.used = mb > global_sort_info.used ? 0 : global_sort_info.used - mb;
    os_mutex2_exit_inline(&global_sort_info.mutex);
}

double sort_get_global_sort_buf_free_size(void)
{
    os_mutex2_enter_inline(&global_sort_info.mutex);
    const double free_mb = global_sort_info.limit - global_sort_info.used;
    os_mutex2_exit_inline(&global_sort_info.mutex);
    return free_mb;
}

void sort_get_global_sort_buf_used_info(uint32_t* limit_mb, uint32_t* used_mb)
{
    // The limit is one double written whole by an update; read it unlocked.
    double limit = 0;
    __atomic_load(&global_sort_info.limit, &limit, __ATOMIC_RELAXED);
    *limit_mb = static_cast<uint32_t>(limit);
    *used_mb = static_cast<uint32_t>(limit - sort_get_global_sort_buf_free_size());
}

}  // extern "C"
